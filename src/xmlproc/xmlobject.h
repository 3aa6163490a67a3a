#pragma once

// Model objects that a design tool creates, documents and stores as XML
// elements (TxmlObject), their status history (TxmlStatus), their document
// notes (TDocumentInfo, TDocumentFileInfo) and the named collections that
// hold them (TxmlObjects). Writing is allowed in design mode only, and the
// authoring fields are read in design mode only.

#include "dsgnobject.h"

#include "scrinterfaces.h"

#include "uq7tools.h"

#include "datetime.h"
#include "methods.h"
#include "sets.h"
#include "units.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TxmlItem;
class TxmlObject;
class TxmlObjects;
class TxmlObjectTag;
class TxmlObjectMetaInfo;
class TXMLAnnotateItem;
class TStringList;

enum TxmlAccess : std::uint8_t { xmlPublic, xmlProtected, xmlPrivate, xmlPublished };
enum TSecureOption : std::uint8_t { soSecure, soSealed };
using TSecureOptions = TSet<TSecureOption, 8>;
enum TxmlStatusType : std::uint8_t { xmlstModele, xmlstCode, xmlstTest, xmlstDoc };

inline constexpr std::string_view AccessNames[] = {"public", "protected", "private", "published"};

// ---------------------------------------------------------------- the class table

// A model-object class: a class reference whose objects are made through
// the two constructors (owner and name, owner and element) of this table.
using TxmlObjectClass = TClass;

struct TxmlObjectClassRec
{
    TxmlObjectClass Class = nullptr;
    TxmlObject* (*CreateNamed)(TObject* iOwner, std::string_view iName) = nullptr;
    // Class functions of tag classes (nullptr: the base's answer).
    bool (*SupportObject)(TxmlObject* iObject) = nullptr;
    std::string (*GroupLabel)() = nullptr;
    int (*RepositoryType)() = nullptr;
};

// Adds or replaces the record of its class.
void RegisterXmlObjectClass(const TxmlObjectClassRec& Rec);
// The record of Class; nullptr when it was not registered.
const TxmlObjectClassRec* FindXmlObjectClass(TxmlObjectClass Class);

template <class T>
void RegisterXmlObjectClass()
{
    TxmlObjectClassRec Rec;
    Rec.Class = &T::ClassInfo;
    Rec.CreateNamed = [](TObject* iOwner, std::string_view iName) -> TxmlObject* { return new T(iOwner, iName); };
    if constexpr (requires(TxmlObject* O) { T::SupportObject(O); })
        Rec.SupportObject = [](TxmlObject* O) -> bool { return T::SupportObject(O); };
    if constexpr (requires { T::GroupLabel(); })
        Rec.GroupLabel = []() -> std::string { return std::string(T::GroupLabel()); };
    if constexpr (requires { T::RepositoryType(); })
        Rec.RepositoryType = []() -> int { return T::RepositoryType(); };
    RegisterXmlObjectClass(Rec);
}

// Create (owner, name) of Class, then its OwnerSet hook. Raises
// EInvalidCast "Invalid class typecast" for a class not in the table.
TxmlObject* CreateXmlObject(TxmlObjectClass Class, TObject* iOwner, std::string_view iName);
// Create (owner, element): the same, then LoadFromXML (iXMLItem).
TxmlObject* CreateXmlObject(TxmlObjectClass Class, TObject* iOwner, TxmlItem* iXMLItem);

// ---------------------------------------------------------------- status

class TxmlStatus : public TObject
{
public:
    // From a "Statut" element (nullptr: empty); the date is now unless the
    // element's parses with the global format settings.
    explicit TxmlStatus(TxmlItem* iXMLItem = nullptr);
    // Copies name, author, date, type and comment; not isNew.
    explicit TxmlStatus(const TxmlStatus* iStatus);

    // A "Statut" element under iRoot.
    TxmlItem* SaveToXML(TxmlItem* iRoot) const;
    // Name, type, author and comment equal; the date is not compared.
    bool SameAs(const TxmlStatus* st) const;
    bool isNewComment() const { return fisNew && !fComment.empty(); }

    bool isNew() const { return fisNew; }
    void SetisNew(bool Value) { fisNew = Value; }
    const std::string& Name() const { return FName; }
    void SetName(std::string_view Value) { FName = Value; }
    const std::string& Author() const { return FAuthor; }
    void SetAuthor(std::string_view Value) { FAuthor = Value; }
    TxmlStatusType StatusType() const { return FType; }
    void SetStatusType(TxmlStatusType Value) { FType = Value; }
    TDateTime Date() const { return FDate; }
    void SetDate(TDateTime Value) { FDate = Value; }
    const std::string& Comment() const { return fComment; }
    void SetComment(std::string_view Value) { fComment = Value; }

private:
    bool fisNew = false;
    std::string FName;
    std::string FAuthor;
    TxmlStatusType FType = xmlstModele;
    TDateTime FDate = 0;
    std::string fComment;
};

// Told when a model object it watches is unloaded.
class TxmlObjectRef : public TObject
{
public:
    virtual void ObjectUnLoaded(TxmlObject* iObject);
};

// ---------------------------------------------------------------- interfaces

class INoteAndDocumentSupport : public virtual IInterface
{
public:
    virtual int DocumentCount() const = 0;
    virtual TxmlObject* getDocument(int Index) const = 0;
};

class ICrossRefSupport : public virtual IInterface
{
public:
    virtual int RunTimeUsedByCount() const = 0;
    virtual std::string getUsedBy(int Index) const = 0;
    virtual int RunTimeUseCount() const = 0;
    virtual std::string getUse(int Index) const = 0;
};

class IVisibilityObject : public virtual IInterface
{
public:
    virtual TObject* GetVisibilityObject() = 0;
    virtual TxmlAccess Access() const = 0;
    virtual void SetAccess(TxmlAccess Value) = 0;
};

// A short summary of an object for people, rendered through a stylesheet.
class IxslHint : public virtual IInterface
{
public:
    virtual std::string GetHintStyleSheet() = 0;
    virtual std::string Hint(std::string_view iStyleSheet) = 0;
};

// A class reference of TxmlObjectMetaInfo: makes the metadata object of a
// model object. Compared by address.
struct TxmlObjectMetaInfoClassInfo
{
    const char* ClassName = "";
    TxmlObjectMetaInfo* (*Create)(TxmlObject* iOwner) = nullptr;
};
using TxmlObjectMetaInfoClass = const TxmlObjectMetaInfoClassInfo*;

// ---------------------------------------------------------------- model objects

class TxmlObject : public TDsgnObject, public INoteAndDocumentSupport, public ICrossRefSupport,
                   public IVisibilityObject, public virtual IscrExecute, public virtual IscrCompile,
                   public IxslHint
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    // Owner and name, stored without notification. The owner is not the
    // component's owner and is not owned. Objects made through
    // CreateXmlObject also get the OwnerSet hook and their loading.
    TxmlObject(TObject* iOwner, std::string_view iName);
    // Announces event 2, then frees the status list, the run-time lists, the
    // notes, the referer list and the tag.
    ~TxmlObject() override;

    // From another TxmlObject only (else the base's refusal). Assigning an
    // object from itself changes nothing.
    void Assign(const TPersistent* Source) override;

    TObject* Owner() const { return fOwner; }
    // The owner when it is a model object.
    TxmlObject* Parent() const;
    // UnLoaded, the new owner, Loaded.
    virtual void ChangeOwner(TObject* iOwner);
    void Loaded() override;
    // Tells the referers, last registered first.
    virtual void UnLoaded();
    void AddUnLoadNotification(TxmlObjectRef* iRef);
    void RemoveUnLoadNotification(TxmlObjectRef* iRef);
    // Reaches the top of the chain of owning model objects.
    virtual void Changed();

    std::string GetDisplayName() const override { return fName; }
    // When different: stores, Changed, Notify (4, 0) and OnNameChange. In a
    // collection, the entry moves to the new name first; a name another of
    // its objects holds raises the list's duplicate error and changes
    // nothing.
    void SetDisplayName(std::string_view Value) override;
    virtual std::string DisplayName() const;
    virtual std::string FullName() const;
    virtual std::string GetPathName() const;

    TxmlAccess Access() const override { return fAccess; }
    void SetAccess(TxmlAccess Value) override;
    TObject* GetVisibilityObject() override { return this; }
    bool isPublished() const { return fPublished; }
    virtual void SetisPublished(bool Value);
    virtual TSecureOptions SecureOptions() const;
    // Stores without Changed.
    virtual void SetSecureOptions(TSecureOptions Value);
    virtual bool IsSecureOption(int Index) const;
    void SetSecureOption(int Index, bool Value);
    bool isSecure() const { return IsSecureOption(soSecure); }
    void SetisSecure(bool Value) { SetSecureOption(soSecure, Value); }
    bool isSealed() const { return IsSecureOption(soSealed); }
    void SetisSealed(bool Value) { SetSecureOption(soSealed, Value); }
    // The member names joined by ","; an empty text clears the set.
    std::string sSecureOptions() const;
    void SetsSecureOptions(std::string_view Value);

    const std::string& Description() const { return fDescription; }
    // When different: stores, dates it today (dd/mm/yy), signs it with the
    // current user and adds a "Modification" status; no Changed.
    virtual void SetDescription(std::string_view Value);
    const std::string& Documentation() const { return fDocumentation; }
    virtual void SetDocumentation(std::string_view Value);
    // Stores the description alone.
    void AssignDescription(std::string_view Value) { fDescription = Value; }
    std::string DescriptionAsText() const;
    std::string DocumentationAsText() const;
    const std::string& Author() const { return fAuthor; }
    const std::string& DateModif() const { return fDateModif; }
    // 0 without a readable date text (dd/mm/yy or dd/mm/yyyy).
    TDateTime DateModifAsDateTime() const;
    TDateTime DateModification() const { return DateModifAsDateTime(); }
    virtual bool CanChange() const;
    bool Temporary() const { return fTemporary; }
    void SetTemporary(bool Value) { fTemporary = Value; }
    std::intptr_t IntegerTag() const { return TComponent::Tag(); }
    void SetIntegerTag(std::intptr_t Value) { TComponent::SetTag(Value); }
    TxmlObjectTag* Tag() const { return fTag.get(); }
    // Frees the previous tag and makes this object the new one's source.
    void SetTag(TxmlObjectTag* Value);

    int StatusCount() const;
    TxmlStatus* getStatus(int Index) const;
    // A new entry: new, now, by the current user.
    TxmlStatus* AddStatus();

    int DocumentCount() const override;
    TxmlObject* getDocument(int Index) const override;
    TxmlObjects* Documents() const { return fDocuments.get(); }
    TxmlObject* FindDocument(std::string_view iName) const;
    // Replaces any other note of the same name; a note already held stays.
    void AddDocument(TxmlObject* di);
    // The note of that name, or a new TDocumentInfo with that description.
    TxmlObject* AddDocument(std::string_view iName, std::string_view iDescription);
    // Frees the note; the collection goes with its last note.
    void RmvDocument(TxmlObject* di);
    void RmvDocument(std::string_view iName);

    int RunTimeUsedByCount() const override;
    int RunTimeUseCount() const override;
    std::string getUsedBy(int Index) const override;
    std::string getUse(int Index) const override;
    void ClearRunTimeInformations();
    // A text already listed (letter case ignored) is not added again.
    void AddRunTimeUsedBy(std::string_view iInfo);
    void AddRunTimeUse(std::string_view iInfo);

    // The class name in lower case.
    virtual std::string getXSLName() const;
    virtual std::string xmlElementName() const;
    virtual void RegisterDocumentClasses(TxmlObjects* Collection);

    virtual void LoadFromXML(TxmlItem* iXMLItem);
    // Raises outside design mode; else a new element under iRoot.
    virtual TxmlItem* CreateXMLItem(TComponent* iRoot);
    // Raises "Tag class %s not registered" for an unknown "TagClass"; the
    // object then keeps its tag.
    virtual void LoadTagFromXML(TxmlItem* itm);
    virtual void SaveTagToXML(TComponent* iRoot);

    // ---- script access: six read-only properties, named in capitals
    // The class of the metadata object (TxmlObjectMetaInfo here).
    virtual TxmlObjectMetaInfoClass MetaInfoClass() const;
    // Made on first use, of MetaInfoClass; owned.
    virtual TxmlObjectMetaInfo* MetaInstance();
    virtual IscrCompile* IntfMetaCompile();
    virtual IscrExecute* IntfMetaExecute();
    // Lists nothing.
    void scrEnumMembers(TObject* obj, const TscrEnumMembersCallBack& iCallBack) override;
    // "NAME", "FULLNAME", "DESCRIPTION", "DOCUMENTATION", "AUTHOR",
    // "DATEMODIFICATION", compared exactly.
    bool scrHasProperty(TObject* Data, std::string_view iPropName) override;
    std::string scrHasMethod(TObject* Data, std::string_view iMethodName) override;
    TIntfPtr<IscrCompile> scrHasInterface(TObject* Data, std::string_view iPropName, bool asMethod) override;
    // Changes nothing: every property is read-only.
    void scrSetProperty(TObject* Sender, std::string_view iPropName, const Variant& Value) override;
    // Unassigned for any other name.
    Variant scrGetProperty(TObject* Sender, std::string_view iPropName) override;
    Variant scrExecMethod(TObject* Sender, std::string_view iMethodName, std::span<const Variant> Args) override;

    // ---- hints
    // The text of "hint_" + getXSLName + ".xsl" in the program's "xsl"
    // folder, else of "hint_default.xsl" there; a missing default raises
    // EFOpenError.
    std::string GetHintStyleSheet() override;
    // Attributes "name", "date", "author" (also when empty), children
    // "title" and "description" (plain text).
    virtual void FillHintXML(TxmlItem* Item);
    // The object's summary through iStyleSheet, or GetHintStyleSheet when it
    // is empty. Nothing is cached; failures propagate.
    std::string Hint(std::string_view iStyleSheet) override;
    // Adds the documentation in French when there is some.
    virtual void AnnotateSchema(TXMLAnnotateItem* Annotation);

    // Hooks, empty here.
    virtual void TagSaved(TComponent* Item);
    virtual void TagLoaded(TxmlItem* Item);
    virtual void ItemSaved(TxmlItem* Item);
    virtual void OwnerSet(TObject* iOwner);

    TNotifyEvent OnNameChange;

protected:
    TObject* fOwner;
    std::unique_ptr<std::vector<TxmlObjectRef*>> fRefererList;
    std::unique_ptr<TxmlObjectTag> fTag;
    std::unique_ptr<std::vector<std::unique_ptr<TxmlStatus>>> fStatus;
    std::string fName;
    std::string fDescription;
    std::string fDocumentation;
    std::string fAuthor;
    std::string fDateModif;
    TxmlAccess fAccess = xmlPublic;
    TSecureOptions fSecureOptions;
    bool fPublished = false;
    bool fTemporary = false;
    std::unique_ptr<TStringList> fRunTimeUsedBy;
    std::unique_ptr<TStringList> fRunTimeUse;
    std::unique_ptr<TxmlObjects> fDocuments;
    std::unique_ptr<TxmlObjectMetaInfo> fMetaInfo;

private:
    friend class TxmlObjects;

    void RecordDocumentation(std::string& Field, std::string_view Value);
    TxmlObjects& EnsureDocuments();
    std::unique_ptr<TxmlObjects> NewDocuments();

    // The collection holding this object, which keys it by name; not owned.
    TxmlObjects* fCollection = nullptr;
};

// A document note.
class TDocumentInfo : public TxmlObject
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    TDocumentInfo(TObject* iOwner, std::string_view iName) : TxmlObject(iOwner, iName) {}

    std::string xmlElementName() const override { return "Document"; }
    void ItemSaved(TxmlItem* Item) override;
    // The parent's note of that name.
    TxmlObject* FindParentDocument(std::string_view iName) const;
};

// A note naming a file.
class TDocumentFileInfo : public TDocumentInfo
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    TDocumentFileInfo(TObject* iOwner, std::string_view iName) : TDocumentInfo(iOwner, iName) {}

    void Assign(const TPersistent* Source) override;
    std::string xmlElementName() const override { return "DocumentFichier"; }
    void ItemSaved(TxmlItem* Item) override;
    void LoadFromXML(TxmlItem* iXMLItem) override;

    const std::string& FileName() const { return fFileName; }
    // Stores the full path; Changed when it differs.
    void SetFileName(std::string_view Value);

private:
    std::string fFileName;
};

// ---------------------------------------------------------------- script metadata

// What a script sees of a model object's class: the same six properties
// about its owner, and the members documented under "TMetaInfo". Freed by
// its owner, never by an interface.
class TxmlObjectMetaInfo : public TdummyInterfacedObject, public virtual IscrExecute, public virtual IscrCompile
{
public:
    static const TxmlObjectMetaInfoClassInfo MetaClass;

    explicit TxmlObjectMetaInfo(TxmlObject* iOwner) : fOwner(iOwner) {}

    TxmlObject* Owner() const { return fOwner; }
    IscrCompile* IntfCompile() { return this; }

    // Asks glbScriptDocumentationList for the members of "TMetaInfo".
    void scrEnumMembers(TObject* obj, const TscrEnumMembersCallBack& iCallBack) override;
    bool scrHasProperty(TObject* Data, std::string_view iPropName) override;
    std::string scrHasMethod(TObject* Data, std::string_view iMethodName) override;
    TIntfPtr<IscrCompile> scrHasInterface(TObject* Data, std::string_view iPropName, bool asMethod) override;
    void scrSetProperty(TObject* Sender, std::string_view iPropName, const Variant& Value) override;
    Variant scrGetProperty(TObject* Sender, std::string_view iPropName) override;
    Variant scrExecMethod(TObject* Sender, std::string_view iMethodName, std::span<const Variant> Args) override;

private:
    TxmlObject* fOwner;
};

// ---------------------------------------------------------------- collections

class TxmlObjectClassMapper : public TObject
{
public:
    TxmlObjectClassMapper(std::string_view AItemName, TxmlObjectClass AItemClass)
        : FItemName(AItemName), FItemClass(AItemClass)
    {
    }
    const std::string& ItemName() const { return FItemName; }
    TxmlObjectClass ItemClass() const { return FItemClass; }

private:
    std::string FItemName;
    TxmlObjectClass FItemClass;
};

class TxmlObjectClassMapperList : public TObject
{
public:
    void Add(std::string_view iItemName, TxmlObjectClass iItemClass);
    // The class of the last mapper of that name (ASCII case ignored).
    TxmlObjectClass Find(std::string_view iItemName) const;
    void Clear() { FItems.clear(); }
    int Count() const { return static_cast<int>(FItems.size()); }
    const TxmlObjectClassMapper& Items(int Index) const { return *FItems[static_cast<std::size_t>(Index)]; }

private:
    std::vector<std::unique_ptr<TxmlObjectClassMapper>> FItems;
};

// Model objects sorted by name (letter case ignored), owned, told to the
// owner under one event number: 2 added, 3 removed, 4 loaded, 5 unloaded.
class TxmlObjects : public TStringListCmpText
{
public:
    TxmlObjects(TDsgnObject* aOwner, int iDsgnEvent, std::string_view iItemName, TxmlObjectClass iItemClass);
    ~TxmlObjects() override;

    using TStringListCmpText::Add;
    using TStringListCmpText::Assign;
    using TStringListCmpText::Find;

    TxmlObject* getItem(int Index) const;
    TxmlObject* Find(std::string_view iName) const;
    // Names an unnamed object with the smallest free positive number. A
    // name already present raises the list's duplicate error and the caller
    // keeps the object.
    int Add(TxmlObject* iXMLObject);
    // Deletes, tells the owner, unloads and frees the object; nothing when
    // it is not in the collection.
    void Remove(TxmlObject* iXMLObject);
    // Frees every object, telling nobody.
    void Clear() override;
    // Moves the entry of iXMLObject, held here, to NewName; raises the
    // duplicate error when another object holds that name.
    void RenameItem(TxmlObject* iXMLObject, std::string_view NewName);
    void Loaded();
    void UnLoaded();
    // Copies of each object of Source, made with iOwner.
    void Assign(TObject* iOwner, const TxmlObjects& Source);

    TxmlObjectClassMapperList& ClassMapper() { return *fMapper; }

    virtual void LoadTagFromXML(TxmlItem* itm);
    virtual void SaveTagToXML(TComponent* iRoot);
    // Mapper by mapper, in document order within each.
    virtual void LoadFromXMLItem(TObject* iOwner, TxmlItem* iXMLItem);
    // In list order, leaving temporary objects out.
    virtual void SaveToXMLItem(TComponent* it);

private:
    friend class TxmlObject;

    void NotifyOwner(int iAction, TObject* iObject);
    // The index of iXMLObject's entry, or -1.
    int IndexOfItem(const TxmlObject* iXMLObject) const;
    // Drops the entry of an object being freed elsewhere.
    void Forget(TxmlObject* iXMLObject);

    TDsgnObject* FOwner;
    int FDsgnEvent;
    std::unique_ptr<TxmlObjectClassMapperList> fMapper;
};

// The class table with the classes of this unit.
extern const TUnit UnitXmlObject;
