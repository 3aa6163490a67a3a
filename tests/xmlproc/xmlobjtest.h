#pragma once

// The fixture of the model-object tests: the session units (for the
// current user and design mode), the model-object class table and the tag
// registry, started for each suite; each test leaves no user bound.

#include "xmlobject.h"
#include "xmlobjecttag.h"

#include "securitycontext.h"
#include "uq7glb.h"

#include "systhread.h"
#include "ulanguage.h"
#include "uq7cst.h"
#include "uq7tools.h"
#include "utranslate.h"
#include "xmldocmapper.h"
#include "xmldocstore.h"
#include "xmldocument.h"
#include "xmlitem.h"

#include "classes.h"
#include "units.h"
#include "variants.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>

class ModelTest : public testing::Test
{
public:
    static void SetUpTestSuite()
    {
        Mark = StartUnits({&UnitSysUtils, &UnitClasses, &UnitVariants, &UnitSysThread, &UnitUq7Tools,
                           &UnitULanguage, &UnitUq7cst, &UnitUTranslate, &UnitXmlDocMapper, &UnitSecurityContext,
                           &UnitUq7Glb, &UnitXmlObject, &UnitXmlObjectTags});
    }
    static void TearDownTestSuite() { StopUnits(Mark); }

protected:
    void TearDown() override
    {
        while (GlbUserContexts->Count() > 0)
            GlbUserContexts->FreeContext(GlbUserContexts->getItem(0));
        FreeThreadCtx();
        TagEntries->Clear();
    }

    // Binds a user with design mode on or off to the calling thread.
    TGlbUserContext* BindUser(bool Design, std::string_view Name = "ann")
    {
        TGlbUserContext* User = GlbUserContexts->Add(++Session);
        User->SetGlbUserName(Name);
        User->SetGlbDesignMode(Design);
        return User;
    }

    // The document's text without the XML declaration.
    static std::string Xml(TxmlDocument& Doc)
    {
        std::string Text = SaveToString(Doc, TxmlFormatOptions{xfoOmitXMLDeclaration});
        while (!Text.empty() && (Text.back() == '\n' || Text.back() == '\r'))
            Text.pop_back();
        return Text;
    }
    static std::unique_ptr<TxmlDocument> Parse(std::string_view Text)
    {
        auto Doc = std::make_unique<TxmlDocument>(nullptr);
        LoadfromString(*Doc, Text);
        return Doc;
    }

    inline static std::size_t Mark = 0;
    inline static std::uint32_t Session = 100;
};
