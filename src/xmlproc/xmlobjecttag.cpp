/*
 * Attaches tags to model objects, writes and reads them as XML, and keeps the registry that picks
 * a tag class for a group and an object. On saving, SaveTagToXML lets the tag build its element,
 * which records the tag class and the class and path of its source; ItemSaved adds the tag's own
 * content. On loading, LoadTagFromXML looks the recorded class name up in the registry and creates
 * the object from the item. The registry is a global list made and deleted by the unit functions,
 * so a tag class must be registered before its elements are loaded.
 */
#include "xmlobjecttag.h"

#include "xmlescape.h"
#include "xmlitem.h"

#include "format.h"
#include "strlists.h"
#include "sysutils.h"
#include "typinfo.h"
#include "xmlobject.h"

#include <utility>

TxmlTagEntryList* TagEntries = nullptr;

constinit const TClassInfo TxmlObjectTag::ClassInfo =
    MakeClassInfo<TxmlObjectTag>("TxmlObjectTag", &TxmlObject::ClassInfo);
constinit const TClassInfo TxmlObjectTagProfile::ClassInfo =
    MakeClassInfo<TxmlObjectTagProfile>("TxmlObjectTagProfile", &TxmlObjectTag::ClassInfo);

// ---------------------------------------------------------------- tags

void TxmlObjectTag::SetSource(TxmlObject* Value)
{
    fOwner = Value;
    if (!Value) {
        fSourceClass.clear();
        fSourceName.clear();
        return;
    }
    fSourceClass = Value->ClassName();
    fSourceName = Value->GetPathName();
    // The name is set last, so whoever is notified of the renaming already sees the new owner,
    // class and path. Clearing the source, by contrast, leaves the tag's name as it was.
    SetName(Value->Name());
}

void TxmlObjectTag::LoadFromXML(TxmlItem* iXMLItem)
{
    TxmlObject::LoadFromXML(iXMLItem);
    // The base class is called even without an item; only the tag's own part needs one.
    if (!iXMLItem)
        return;
    fSourceClass = iXMLItem->getAttValue("SourceClass");
    fSourceName = iXMLItem->getAttValue("SourceName");
    if (TxmlItem* Content = iXMLItem->FindSelfItem(ClassName()))
        LoadTagContent(Content);
}

void TxmlObjectTag::ItemSaved(TxmlItem* Item)
{
    // The child is named by the tag's class, which is how LoadFromXML finds it again. It is added
    // even when SaveTagContent writes nothing.
    SaveTagContent(new TxmlItem(Item, ClassName()));
}

// The source's name comes first, then its path without the leading part, then the tag's own name.
// An unnamed source with the path "Model.Sales.Order" gives "Sales.Order"; a path without a dot is
// taken whole.
std::string TxmlObjectTag::TagElementName() const
{
    std::string Name = fName;
    if (TxmlObject* From = Source()) {
        const std::string SourceName = From->Name();
        const std::string Path = From->GetPathName();
        if (!SourceName.empty())
            Name = SourceName;
        else if (!Path.empty())
            Name = Path.find('.') == std::string::npos ? Path : Path.substr(Path.find('.') + 1);
    }
    // Names are free text ("1", "Customer Info", "a&b"); the element keeps
    // its class's name rather than make a file no reader takes. The name
    // itself travels in "Nom" and "SourceName".
    return IsXmlNCName(Name) ? Name : xmlElementName();
}

TxmlItem* TxmlObjectTag::CreateXMLItem(TComponent* iRoot)
{
    TxmlItem* Item = TxmlObject::CreateXMLItem(iRoot);
    Item->SetItemName(TagElementName());
    TxmlObject* From = Source();
    // LoadTagFromXML needs "TagClass" to choose the class. The two source attributes describe the
    // present source, not the recorded strings, and are left out when there is none.
    Item->AddAttribute("TagClass", std::string(ClassName()));
    if (From) {
        Item->AddAttribute("SourceClass", std::string(From->ClassName()));
        Item->AddAttribute("SourceName", From->GetPathName());
    }
    return Item;
}

void TxmlObjectTag::SaveTagContent(TxmlItem*) {}
void TxmlObjectTag::LoadTagContent(TxmlItem*) {}

// ---------------------------------------------------------------- tag handling of model objects

void TxmlObject::LoadTagFromXML(TxmlItem* itm)
{
    const std::string ClassName = itm ? itm->getAttValue("TagClass") : std::string();
    const TxmlObjectClass TagClass = TagEntries ? TagEntries->FindTagClass(ClassName) : nullptr;
    if (!TagClass)
        throw Exception(Format("Tag class %s not registered", {ClassName}));
    // The pointer keeps the new object until the cast has succeeded, so the exception below frees
    // it; it is released just before SetTag receives the tag.
    std::unique_ptr<TxmlObject> Loaded(CreateXmlObject(TagClass, this, itm));
    auto* Tag = dynamic_cast<TxmlObjectTag*>(Loaded.get());
    if (!Tag)
        throw EInvalidCast("Invalid class typecast");
    Loaded.release();
    SetTag(Tag);
    TagLoaded(itm);
}

void TxmlObject::SaveTagToXML(TComponent* iRoot)
{
    if (!fTag) {
        TagSaved(iRoot);
        return;
    }
    TagSaved(fTag->CreateXMLItem(iRoot));
}

// ---------------------------------------------------------------- registry

namespace {

// A tag class without a record, or whose record has no SupportObject function, accepts every
// object.
bool Supports(TxmlObjectClass TagClass, TxmlObject* Object)
{
    const TxmlObjectClassRec* Rec = FindXmlObjectClass(TagClass);
    return !Rec || !Rec->SupportObject || Rec->SupportObject(Object);
}

} // namespace

// Duplicates are not refused. The searches take the first match, so registration order decides
// between them.
void TxmlTagEntryList::Add(std::string_view iGroupName, TxmlObjectClass iClass, TxmlObjectClass iTagClass)
{
    FEntries.push_back(std::make_unique<TxmlTagEntry>(iGroupName, iClass, iTagClass));
}

TxmlObjectClass TxmlTagEntryList::Find(std::string_view iGroupName) const
{
    for (const auto& E : FEntries)
        if (E->GroupName() == iGroupName && !E->ObjectClass())
            return E->TagClass();
    return nullptr;
}

TxmlObjectClass TxmlTagEntryList::Find(std::string_view iGroupName, TxmlObjectClass iClass) const
{
    // The whole list is searched for the exact class before ancestors are tried, so an entry for a
    // base class registered earlier does not hide one for iClass itself. Among ancestors the first
    // registered wins, not the nearest. A null iClass matches nothing.
    for (const auto& E : FEntries)
        if (E->GroupName() == iGroupName && E->ObjectClass() && E->ObjectClass() == iClass)
            return E->TagClass();
    for (const auto& E : FEntries)
        if (E->GroupName() == iGroupName && E->ObjectClass() && iClass && iClass->InheritsFrom(E->ObjectClass()))
            return E->TagClass();
    return nullptr;
}

TxmlObjectClass TxmlTagEntryList::Find(std::string_view iGroupName, TxmlObject* iObject) const
{
    if (!iObject)
        return Find(iGroupName);
    const TClass Class = iObject->ClassType();
    // An entry that refuses the object does not end the search: a later entry for the same class,
    // or one for an ancestor, may still accept it.
    for (const auto& E : FEntries)
        if (E->GroupName() == iGroupName && E->ObjectClass() == Class && Supports(E->TagClass(), iObject))
            return E->TagClass();
    for (const auto& E : FEntries)
        if (E->GroupName() == iGroupName && E->ObjectClass() && Class->InheritsFrom(E->ObjectClass()) &&
            Supports(E->TagClass(), iObject))
            return E->TagClass();
    return nullptr;
}

// The result is null both for an unknown name and for an entry registered without object class.
TxmlObjectClass TxmlTagEntryList::FindObjectClass(std::string_view iTagClassName) const
{
    for (const auto& E : FEntries)
        if (E->TagClass() && E->TagClass()->ClassName == iTagClassName)
            return E->ObjectClass();
    return nullptr;
}

TxmlObjectClass TxmlTagEntryList::FindTagClass(std::string_view iTagClassName) const
{
    for (const auto& E : FEntries)
        if (E->TagClass() && E->TagClass()->ClassName == iTagClassName)
            return E->TagClass();
    return nullptr;
}

// The count covers every entry without object class, the list only profiles with a label: three
// such entries with one labelled profile give 3 and add one line. A null iList just counts.
int TxmlTagEntryList::EnumGroups(TStrings* iList) const
{
    int Count = 0;
    for (const auto& E : FEntries) {
        if (E->ObjectClass())
            continue;
        ++Count;
        if (!E->TagClass() || !E->TagClass()->InheritsFrom(&TxmlObjectTagProfile::ClassInfo))
            continue;
        const TxmlObjectClassRec* Rec = FindXmlObjectClass(E->TagClass());
        if (!Rec || !Rec->GroupLabel || !iList)
            continue;
        // The class reference travels in the object slot, as the list's
        // users expect it.
        iList->AddObject(Rec->GroupLabel(),
                         reinterpret_cast<TObject*>(const_cast<TClassInfo*>(E->TagClass())));
    }
    return Count;
}

// ---------------------------------------------------------------- unit

namespace {

void InitializeXmlObjectTags()
{
    TagEntries = new TxmlTagEntryList;
    RegisterXmlObjectClass<TxmlObjectTag>();
}

void FinalizeXmlObjectTags()
{
    // The global is cleared before the list is deleted, so nothing reached from the destructor
    // sees a dying registry.
    delete std::exchange(TagEntries, nullptr);
}

} // namespace

const TUnit UnitXmlObjectTags = {"xmlobjecttags", InitializeXmlObjectTags, FinalizeXmlObjectTags, {&UnitXmlObject}};
