#pragma once

// Tags: small model objects that keep tool-specific information about
// their source object and are saved as elements of their own naming their
// tag class and their source; and the registry of tag classes by group.

#include "xmlobject.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TStrings;

class TxmlObjectTag : public TxmlObject
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    TxmlObjectTag(TObject* iOwner, std::string_view iName) : TxmlObject(iOwner, iName) {}

    // Class functions; a descendant declares its own to answer otherwise.
    static bool SupportObject(TxmlObject*) { return true; }

    std::string xmlElementName() const override { return "xmlObjectTag"; }

    // The owner, as a model object.
    TxmlObject* Source() const { return Parent(); }
    // The owner becomes Value; its class and path name are recorded and the
    // tag takes its name (with the notifications of a renaming).
    void SetSource(TxmlObject* Value);
    const std::string& SourceClass() const { return fSourceClass; }
    const std::string& SourceName() const { return fSourceName; }
    // Kept for the tag's user; nothing here reads it.
    TxmlItem* xmlItem() const { return fxmlItem; }
    void SetxmlItem(TxmlItem* Value) { fxmlItem = Value; }

    void LoadFromXML(TxmlItem* iXMLItem) override;
    // The element is named after the source (its name, else its path name
    // after the first "."), else after the tag; a name that is no XML name
    // leaves it "xmlObjectTag".
    TxmlItem* CreateXMLItem(TComponent* iRoot) override;
    void ItemSaved(TxmlItem* Item) override;

    // The tag's own content, in the child named by its class; nothing here.
    virtual void SaveTagContent(TxmlItem* Item);
    virtual void LoadTagContent(TxmlItem* Item);

private:
    std::string TagElementName() const;

    std::string fSourceClass;
    std::string fSourceName;
    TxmlItem* fxmlItem = nullptr;
};

// A tag class that describes its group for a tool's choice list. Its class
// functions GroupLabel (a string) and RepositoryType (an integer: the kind
// of repository the group works on) are declared by each concrete profile
// and reached through its record in the class table.
class TxmlObjectTagProfile : public TxmlObjectTag
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    TxmlObjectTagProfile(TObject* iOwner, std::string_view iName) : TxmlObjectTag(iOwner, iName) {}

    std::string RepositoryClass() const { return GetRepositoryClass(); }
    virtual std::string GetRepositoryClass() const = 0;
};

class TxmlTagEntry : public TObject
{
public:
    TxmlTagEntry(std::string_view AGroupName, TxmlObjectClass AObjectClass, TxmlObjectClass ATagClass)
        : fGroupName(AGroupName), fObjectClass(AObjectClass), fTagClass(ATagClass)
    {
    }
    const std::string& GroupName() const { return fGroupName; }
    TxmlObjectClass ObjectClass() const { return fObjectClass; }
    TxmlObjectClass TagClass() const { return fTagClass; }

private:
    std::string fGroupName;
    TxmlObjectClass fObjectClass;
    TxmlObjectClass fTagClass;
};

// Tag classes by group; names compare exactly. A tag class is registered in
// the model-object class table as well, which makes its objects.
class TxmlTagEntryList : public TObject
{
public:
    // iClass may be nullptr.
    void Add(std::string_view iGroupName, TxmlObjectClass iClass, TxmlObjectClass iTagClass);
    // The first entry of the group without object class.
    TxmlObjectClass Find(std::string_view iGroupName) const;
    // The entry of exactly iClass, else of an ancestor of it.
    TxmlObjectClass Find(std::string_view iGroupName, TxmlObjectClass iClass) const;
    // As the class form, skipping tag classes that refuse the object;
    // without object, the group's entry without object class.
    TxmlObjectClass Find(std::string_view iGroupName, TxmlObject* iObject) const;
    TxmlObjectClass FindObjectClass(std::string_view iTagClassName) const;
    TxmlObjectClass FindTagClass(std::string_view iTagClassName) const;
    // Counts the entries without object class and lists the label of each
    // profile among them, with its class reference in the object slot.
    int EnumGroups(TStrings* iList) const;
    void Clear() { FEntries.clear(); }
    int Count() const { return static_cast<int>(FEntries.size()); }

private:
    std::vector<std::unique_ptr<TxmlTagEntry>> FEntries;
};

// The registry, empty until a tag class registers.
extern TxmlTagEntryList* TagEntries;

// Makes TagEntries; starts after the schema unit, at the end of the XML
// processing units.
extern const TUnit UnitXmlObjectTags;
