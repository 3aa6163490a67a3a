// The schema unit's start and end around a caller that unregisters a
// built-in schema: in this binary, whose suites start and stop their units.

#include "xmlschemas.h"

#include "xmldocmapper.h"

#include "sysutils.h"
#include "units.h"
#include "variants.h"

#include <gtest/gtest.h>

// A built-in schema a caller unregisters is the caller's to free: the unit's
// end frees the ones it still holds, not that one (AddressSanitizer sees a
// second free), and the next start registers all four again.
TEST(XmlSchemaUnit, AnUnregisteredBuiltInSchemaIsFreedByItsCaller)
{
    const std::string_view Namespaces[] = {XmlSchemaNS1999, XmlSerializationNS2003, XmlSchemaNS2001};
    for (std::size_t Taken = 1; Taken <= std::size(Namespaces); ++Taken) {
        SCOPED_TRACE(Taken);
        TUnitsScope Units({&UnitSysUtils, &UnitVariants, &UnitXmlDocMapper, &UnitXmlSchemas});
        ASSERT_NE(SchemaRegistry, nullptr);
        const int Before = SchemaRegistry->Count();
        for (std::size_t I = 0; I < Taken; ++I) {
            TxmlSchemaDocument* Doc = SchemaRegistry->UnRegisterSchema(Namespaces[I]);
            ASSERT_NE(Doc, nullptr);
            EXPECT_EQ(SchemaRegistry->FindSchemaDef(Namespaces[I]), nullptr);
            Doc->Free();
        }
        EXPECT_EQ(SchemaRegistry->Count(), Before - static_cast<int>(Taken));
    }
    TUnitsScope Again({&UnitSysUtils, &UnitVariants, &UnitXmlDocMapper, &UnitXmlSchemas});
    for (const std::string_view Ns : Namespaces)
        EXPECT_NE(SchemaRegistry->FindSchemaDef(Ns), nullptr) << Ns;
}
