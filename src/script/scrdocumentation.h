#pragma once

// Documentation of scriptable classes: one object per class, listed
// process-wide, whose descendants supply the member texts; the list turns
// them into registered items for a caller's callback.

#include "scrinterfaces.h"
#include "scritems.h"

#include "interfaces.h"
#include "units.h"

#include <string>
#include <string_view>
#include <vector>

// Counted; each one is listed in glbScriptDocumentationList, which holds a
// reference on it, from its construction on.
class TIntfDocumentation : public TInterfacedObject, public virtual IscrEnumDocumentation
{
public:
    // Each constructor raises when the list does not exist.
    TIntfDocumentation(TScriptDocEntry iEntry, std::string_view iDocName, std::string_view iClassName,
                       std::string_view iWikiName, std::string_view iWikiPostfix, std::string_view iClassTitle);
    // The documentation name is the class name.
    TIntfDocumentation(TScriptDocEntry iEntry, std::string_view iClassName, std::string_view iWikiName,
                       std::string_view iWikiPostfix, std::string_view iClassTitle);
    // The wiki name is the documentation name; no wiki postfix.
    TIntfDocumentation(TScriptDocEntry iEntry, std::string_view iDocName, std::string_view iClassName,
                       std::string_view iClassTitle);
    // Documentation and wiki names are the class name; no wiki postfix.
    TIntfDocumentation(TScriptDocEntry iEntry, std::string_view iClassName, std::string_view iClassTitle);
    ~TIntfDocumentation() override;

    TScriptDocEntry scrEntry() const { return FEntry; }
    std::string scrName() { return GetscrName(); }
    const std::string& scrClassName() const { return faClassName; }
    std::string scrWikiName() { return GetscrWikiName(); }
    std::string scrWikiPostfix() { return GetscrWikiPostfix(); }
    std::string scrTitle() { return GetscrTitle(); }

    virtual std::string GetscrName() { return FName; }
    virtual std::string GetscrTitle() { return FTitle; }
    virtual std::string GetscrWikiName() { return fWikiName; }
    virtual std::string GetscrWikiPostfix() { return fWikiPostfix; }

    // One new item per member text, held while the callback runs: a callback
    // that keeps one takes its own reference.
    virtual void enumMemberProperties(TObject* obj, const TscrEnumMembersCallBack& iCallBack);
    virtual void enumMemberMethods(TObject* obj, const TscrEnumMembersCallBack& iCallBack);
    // Properties first, then methods.
    virtual void enumMembers(TObject* obj, const TscrEnumMembersCallBack& iCallBack);

    // Nothing here; descendants call iCallBack once per documented text.
    void enumMethods(TObject* obj, const TscrEnumMethodsCallBack& iCallBack) override;
    void enumProperties(TObject* obj, const TscrEnumPropertiesCallBack& iCallBack) override;

    // The code name of a documented text.
    static std::string PropertyCodeName(std::string_view iSignature);
    static std::string MethodCodeName(std::string_view iSignature);

private:
    void Register();
    void PropertyText(TObject* obj, std::string_view iSignature, TMethodParamStyle iParamStyle);
    void MethodText(TObject* obj, std::string_view iSignature);

    TScriptDocEntry FEntry;
    std::string FName;
    std::string faClassName;
    std::string fWikiName;
    std::string fWikiPostfix;
    std::string FTitle;
    TscrEnumMembersCallBack fcbEnumMembers;
};

// In order of creation, one reference on each.
class TintfDocumentationList : public TObject
{
public:
    explicit TintfDocumentationList(int iCapacity = 0);
    ~TintfDocumentationList() override;
    TintfDocumentationList(const TintfDocumentationList&) = delete;
    TintfDocumentationList& operator=(const TintfDocumentationList&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    void Add(TIntfDocumentation* Documentation);
    TIntfDocumentation* getintfDocumentation(int index) const;
    // The earliest entry of that class name, ASCII case ignored.
    TIntfDocumentation* Find(std::string_view iClassName) const;
    // Nothing when no entry has the class name.
    void enumMembers(std::string_view iClassName, TObject* obj, const TscrEnumMembersCallBack& iCallBack) const;
    void enumMemberMethods(std::string_view iClassName, TObject* obj, const TscrEnumMembersCallBack& iCallBack) const;
    void enumMemberProperties(std::string_view iClassName, TObject* obj,
                              const TscrEnumMembersCallBack& iCallBack) const;

private:
    std::vector<TIntfPtr<TIntfDocumentation>> FItems;
};

extern TintfDocumentationList* glbScriptDocumentationList;

// Makes glbScriptDocumentationList; started right after UnitScrManager.
extern const TUnit UnitScrDocumentation;
