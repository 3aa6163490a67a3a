#pragma once

// The XML Schema model. A schema is held as an XML document whose elements
// are objects of the classes below: the parser asks the schema document for
// each element's class, so parsing a schema file builds the model directly.
// Every property is an attribute of the element, read and written on every
// use; names ("ref", "type", "base") stay text and are resolved by the
// look-ups on every use. The only stored links are TXMLTypeDef's
// RedefinedType and the documents that references hold.
//
// Findings go to a caller-supplied context as text, never as exceptions.
//
// Schemas may include and import each other and a faulty schema may derive a
// type from itself or nest a group in itself: every recursive look-up and
// walk keeps the chain it is in and ends where it would loop.

#include "xmldocument.h"
#include "xmlitem.h"

#include "fileutil.h"
#include "interfaces.h"
#include "lists.h"
#include "methods.h"
#include "sets.h"
#include "strlists.h"
#include "units.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TXMLAnnotation;
class TXMLAppInfo;
class TXMLDocumentation;
class TXMLSchemaDef;
class TXMLSchemaItem;
class TXMLTypeDef;
class TXMLSimpleTypeDef;
class TXMLComplexTypeDef;
class TXMLElementDef;
class TXMLAttributeDef;
class TXMLElementGroup;
class TXMLAttributeGroup;
class TXMLSchemaImport;
class TXMLSchemaInclude;
class TXMLTypeRestriction;
class TXMLElementDerivator;
class TXMLContentNode;
class TXMLElementCompositor;
class TxmlSchemaDocument;
class TxmlSchemaDefList;
class TxmlAttributeDefList;
class TxmlElementDefList;

// The namespaces the model knows.
inline constexpr std::string_view XmlSchemaNS2001 = "http://www.w3.org/2001/XMLSchema";
inline constexpr std::string_view XmlSchemaNS2000 = "http://www.w3.org/2000/10/XMLSchema";
inline constexpr std::string_view XmlSchemaNS1999 = "http://www.w3.org/1999/XMLSchema";
inline constexpr std::string_view XmlSchemaInstanceNS2001 = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr std::string_view XmlSchemaInstanceNS2000 = "http://www.w3.org/2000/10/XMLSchema-instance";
inline constexpr std::string_view XmlSchemaInstanceNS1999 = "http://www.w3.org/1999/XMLSchema-instance";
inline constexpr std::string_view XmlSerializationNS2003 = "http://schemas.microsoft.com/2003/10/Serialization/";

// What a schema without "targetNamespace" answers as its target namespace.
inline constexpr std::string_view NoTargetNameSpace = "Schema_has_no_targetNameSpace";

// How deep generation nests instance elements before it stops descending.
inline constexpr int SchemaMaxGenerationDepth = 64;
// The most definitions one generation visits: two references of an element
// to itself double the instance at each level down to the depth above.
inline constexpr int SchemaMaxGenerationSteps = 100000;

// The most items a model building walk (BuildModel) enters: a reference is
// walked in full wherever it stands, so a lattice of references would walk
// without end. Past it the walk announces nothing more and gives the
// context one message saying so (ModelCutText), as a dump ends at
// TIStrings::MaxBytes.
inline constexpr std::int64_t SchemaMaxModelSteps = std::int64_t(1) << 24;
// That message.
std::string ModelCutText();

// How deep a chain of schema references or of nested groups and base types
// may go before a walk gives up on it.
inline constexpr int SchemaMaxNesting = 32;

enum TFormChoice { fcQualified, fcUnqualified };
enum TBlockType { cbExtension, cbRestriction, cbSubstitution };
using TBlockTypes = TSet<TBlockType, 3>;
enum TCompositorType { ctAll, ctChoice, ctSequence, ctGroup };
enum TContentModel { cmNone, cmSimple, cmComplex };
enum TDerivationMethod { dmNone, dmExtension, dmRestriction, dmList, dmUnion, dmAnnotation };

using TxmlSchemaDefClass = TClass;
using TXMLAppInfoClass = TClass;
using TXMLElementCompositorClass = TClass;

using TXMLSchemaListNotify = TMethod<void(TObject* Sender, TListNotification Action, TXMLSchemaItem* iObject)>;
// Supplies the document a reference names (Owner: the referring document).
using TResolveReferenceFct = TMethod<TxmlDocument*(TComponent* Owner, TClass iClass, std::string_view ihref)>;

// The enumeration name of a derivation method ("dmRestriction").
std::string DerivationMethodName(TDerivationMethod Method);

// ---------------------------------------------------------------- contexts

// Receives every message the model reports.
class ISchemaContext : public virtual IInterface
{
public:
    static constexpr TGUID IID = {0x6c1e0a10, 0x3f52, 0x4b0e, {0x9a, 0x21, 0x51, 0x0d, 0x7e, 0x2b, 0x64, 0x01}};
    virtual void AddMessage(std::string_view Text) = 0;
};

class ISchemaValidate : public virtual ISchemaContext
{
public:
    static constexpr TGUID IID = {0x6c1e0a10, 0x3f52, 0x4b0e, {0x9a, 0x21, 0x51, 0x0d, 0x7e, 0x2b, 0x64, 0x02}};
    virtual void ValidateValue(std::string_view Name, TXMLTypeDef* TypeDef, TxmlItem* Element, int Index,
                               std::string_view Value) = 0;
    virtual void EnterElement(std::string_view Name, TXMLTypeDef* TypeDef, TxmlItem* Element, bool& Descend) = 0;
    virtual void LeaveElement() = 0;
};

class ISchemaGenerate : public virtual ISchemaContext
{
public:
    static constexpr TGUID IID = {0x6c1e0a10, 0x3f52, 0x4b0e, {0x9a, 0x21, 0x51, 0x0d, 0x7e, 0x2b, 0x64, 0x03}};
    virtual int GetOptions() = 0;
    virtual void Reserved() = 0;
    virtual void GetValue(std::string_view Name, TXMLTypeDef* TypeDef, int Index, std::string& Value) = 0;
    virtual void ChooseType(TXMLSchemaItem* Item, TXMLTypeDef* TypeDef, int Reserved, TXMLTypeDef*& Chosen) = 0;
    virtual int GetOccurrenceCount(std::string_view Name) = 0;
    virtual void BeginRepeatedElement(TXMLSchemaItem* Item, TXMLSchemaItem* Owner, TxmlItem* Node, int Index,
                                      bool& Descend) = 0;
    virtual void BeginElement(TXMLSchemaItem* Item, TXMLSchemaItem* Owner, TxmlItem* Node, bool& Descend) = 0;
    virtual void EndElement() = 0;
};

class ISchemaBuildModel : public virtual ISchemaContext
{
public:
    static constexpr TGUID IID = {0x6c1e0a10, 0x3f52, 0x4b0e, {0x9a, 0x21, 0x51, 0x0d, 0x7e, 0x2b, 0x64, 0x04}};
    virtual bool AcceptType(TXMLTypeDef* TypeDef) = 0;
    virtual void DeclareRestriction(TXMLTypeDef* TypeDef) = 0;
    virtual void DeclareExtension(TXMLTypeDef* TypeDef) = 0;
    virtual void DeclareComplexType(TXMLTypeDef* TypeDef) = 0;
    virtual void DeclareElement(TXMLTypeDef* TypeDef, TXMLElementDef* ElementDef) = 0;
    virtual void DeclareAttribute(TXMLTypeDef* TypeDef, TXMLAttributeDef* AttributeDef) = 0;
    virtual void DeclareGlobalElement(TXMLElementDef* ElementDef) = 0;
    virtual void Reserved() = 0;
    virtual bool AcceptNameSpace(std::string_view NameSpace) = 0;
    virtual void BeginSchema(TXMLSchemaDef* SchemaDef) = 0;
    virtual void EndSchema(TXMLSchemaDef* SchemaDef) = 0;
};

// Told of component changes under an appinfo or a compositor, so that an
// editor built on the model can follow them.
class ISchemaNotificationSink : public virtual IInterface
{
public:
    static constexpr TGUID IID = {0x6c1e0a10, 0x3f52, 0x4b0e, {0x9a, 0x21, 0x51, 0x0d, 0x7e, 0x2b, 0x64, 0x05}};
    virtual void SchemaNotification(TComponent* AComponent, TOperation Operation) = 0;
};

// ---------------------------------------------------------------- lists

// A list of schema items, compared by Name without regard to ASCII case.
class TXMLSchemaItemList : public TList
{
public:
    explicit TXMLSchemaItemList(TComponent* AOwner);

    TComponent* Owner() const { return fOwner; }
    TDuplicates Duplicates() const { return fDuplicates; }
    void SetDuplicates(TDuplicates Value) { fDuplicates = Value; }
    bool Sorted() const { return fSorted; }
    // True sorts the list first.
    void SetSorted(bool Value);
    int NotifyEvent() const { return fNotifyEvent; }
    void SetNotifyEvent(int Value) { fNotifyEvent = Value; }
    TXMLSchemaListNotify OnChange;

    TXMLSchemaItem* getItem(int Index) const { return static_cast<TXMLSchemaItem*>(Items(Index)); }
    // Sorted: at its place, by the duplicates policy (ignore answers the
    // existing index, error raises "Duplicate Object"); unsorted: appended.
    int Add(TXMLSchemaItem* Item);
    // -1 when absent.
    int FindItem(TXMLSchemaItem* Item) const;
    // nullptr when absent.
    TXMLSchemaItem* FindItem(std::string_view Name) const;

protected:
    virtual void Init() {}
    void Notify(void* Item, TListNotification Action) override;

private:
    // The first index whose item does not sort before Name; Found when equal.
    int Search(std::string_view Name, bool& Found) const;

    TComponent* fOwner;
    TDuplicates fDuplicates = dupAccept;
    bool fSorted = false;
    int fNotifyEvent = 0;
};

class TxmlAttributeDefList : public TList
{
public:
    int Add(TXMLAttributeDef* Item) { return TList::Add(Item); }
    TXMLAttributeDef* getItem(int Index) const { return static_cast<TXMLAttributeDef*>(Items(Index)); }
};

class TxmlElementDefList : public TList
{
public:
    int Add(TXMLElementDef* Item) { return TList::Add(Item); }
    TXMLElementDef* getItem(int Index) const { return static_cast<TXMLElementDef*>(Items(Index)); }
};

// Indented text lines for the dump: two blanks a level.
class TIStrings : public TStringList
{
public:
    // The text a dump holds at most, indentation included. A reference is
    // written out in full wherever it stands, so a long chain or a lattice
    // of references would write without end: past this the dump ends with
    // one line that says so (DumpCutText).
    static constexpr std::size_t MaxBytes = std::size_t(128) << 20;

    void PushIndent(int iCount) { fIndent.append(static_cast<std::size_t>(std::max(iCount, 0)), ' '); }
    // Removes the first iCount characters (all of them when fewer).
    void PopIndent(int iCount);
    // Adds the indentation followed by S; once the dump is full, nothing
    // (and -1).
    int Add(std::string_view S) override;
    int Push(std::string_view S);
    int Pop(std::string_view S);
    const std::string& Indent() const { return fIndent; }
    // Whether the dump reached MaxBytes: the walk writes nothing more.
    bool Full() const { return FFull; }
    // The last line of a dump cut at MaxBytes.
    static std::string DumpCutText();

private:
    std::string fIndent;
    std::size_t FBytes = 0;
    bool FFull = false;
};

// The items a walk is inside, so that it stops where it would go round.
class TSchemaChain
{
public:
    // MaxDepth bounds chains that a cycle check alone would not end soon
    // enough (schema references); nesting inside one document is already
    // bounded by the parser.
    explicit TSchemaChain(int MaxDepth = SchemaMaxNesting) : FMaxDepth(MaxDepth) {}
    bool Contains(const void* Item) const;
    // Also when the thread's stack runs low before MaxDepth.
    bool TooDeep() const;
    // Enters Item unless it is already on the chain or the chain is too
    // deep; answers whether it entered.
    bool Enter(const void* Item);
    void Leave() { FItems.pop_back(); }

private:
    int FMaxDepth;
    std::vector<const void*> FItems;
};

// ---------------------------------------------------------------- nodes

// An element that may carry an "annotation" child.
class TXMLAnnotateItem : public TxmlItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TxmlItem::TxmlItem;

    TXMLAnnotation* Annotation() const;
    std::string Documentation();
    void SetDocumentation(std::string_view Value);

    virtual std::string GetDocSource() const { return {}; }
    virtual std::string GetLanguage() const { return "en"; }

    TXMLAppInfo* FindApplicationInfo(std::string_view iSource) const;
    TXMLAppInfo* AddApplicationInfo(TXMLAppInfoClass iClass, std::string_view iSource);
    TXMLAppInfo* AddApplicationInfo(std::string_view iSource);
    void DeleteApplicationInfo(std::string_view iSource);
    TXMLDocumentation* FindDocumentation(std::string_view iLanguage, std::string_view iSource) const;
    TXMLDocumentation* AddDocumentation(std::string_view iLanguage, std::string_view iSource,
                                        std::string_view iText);
    void DeleteDocumentation(std::string_view iLanguage, std::string_view iSource);

protected:
    TXMLAnnotation* AddAnnotation();
};

// Any node of a schema.
class TXMLSchemaNode : public TXMLAnnotateItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXMLAnnotateItem::TXMLAnnotateItem;

    TXMLSchemaDef* SchemaDef() const;
    TxmlSchemaDocument* SchemaDocument() const;
    std::string id() const { return AttributeValue("id"); }
    void Setid(std::string_view Value) { setAttValue("id", Value); }
    std::string GetLanguage() const override;

    // The first child of Class (or a descendant class), their count, the
    // N-th of them.
    TxmlItem* FirstChildOfClass(TClass Class) const;
    int ChildCountOfClass(TClass Class) const;
    TxmlItem* ChildOfClass(TClass Class, int N) const;

    TXMLTypeDef* FindDataType(std::string_view iQName) const;
    TXMLTypeDef* FindDataType(std::string_view iNameSpaceURI, std::string_view iLocalName) const;
    void SetTypeRefAttribute(std::string_view iName, std::string_view iQName);
    void SetTypeAttribute(std::string_view iName, TXMLTypeDef* iType);
    // A prefix bound to iNameSpaceURI in this node's scope ('' for the
    // default namespace), declared on the schema element when none is.
    std::string TypeRefPrefix(std::string_view iNameSpaceURI);

    // Reports Msg with Code and the node's path when Condition fails;
    // answers Condition, or not StopOnError.
    bool SchemaCheck(bool Condition, std::string_view Code, std::string_view Msg, ISchemaContext* Ctx,
                     bool StopOnError);
    std::string SchemaPath() const;

    // The text that names the node in messages and dumps.
    std::string GetCaption() const override;
    virtual std::string GetOccursText() const { return {}; }
    virtual void ContentToStrings(TXMLSchemaNode* iOwner, TIStrings& iStrings);
    virtual void ToStrings(TIStrings& iStrings);
    virtual int Validate(TxmlItem* iElement, ISchemaValidate* iCtx, int iIndex);
    virtual bool Generate(TxmlBase* iNode, ISchemaGenerate* iCtx, TXMLSchemaItem* iOwner);
    virtual void BuildModel(ISchemaBuildModel* iCtx, TXMLTypeDef* iType);
    bool GenerateType(TxmlBase* iNode, ISchemaGenerate* iCtx) { return Generate(iNode, iCtx, nullptr); }

    // Walks mark the nodes they are inside, with the instance node they
    // work on: a node entered again for the same instance node is a cycle
    // of the schema (a group in itself, a type derived from itself).
    // TSchemaInside enters and leaves for a walk.
    bool EnterFor(const TxmlBase* Instance);
    void LeaveFor() { FInside.pop_back(); }

private:
    std::vector<const TxmlBase*> FInside;
};

class TXMLAnnotation : public TXMLSchemaNode
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXMLSchemaNode::TXMLSchemaNode;
    bool GetCanSave() const override;
};

class TXMLAppInfo : public TXMLSchemaNode
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXMLSchemaNode::TXMLSchemaNode;
    std::string Source() const { return AttributeValue("source"); }
    void SetSource(std::string_view Value) { setAttValue("source", Value); }
    bool GetCanSave() const override;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;
};

class TXMLDocumentation : public TXMLSchemaNode
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXMLSchemaNode::TXMLSchemaNode;
};

// A node that may be named or refer to a named one.
class TXMLSchemaItem : public TXMLSchemaNode
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXMLSchemaNode::TXMLSchemaNode;

    std::string Name() const { return AttributeValue("name"); }
    // The attribute "name" stands for the component's name too.
    void SetName(std::string_view Value) override;
    std::string RefName() const { return AttributeValue("ref"); }
    // Always written, even empty.
    void SetRefName(std::string_view Value);
    bool IsRef() const { return !RefName().empty(); }
    TXMLSchemaItem* RefItem() const;
    virtual void SetRefItem(TXMLSchemaItem* Value);
    bool IsGlobal() const;
    std::string TargetNameSpace() const;
    bool HasAnnotation() const { return Annotation() != nullptr; }
    void RemoveAnnotation();

    virtual bool CanRename(std::string_view) { return true; }
    virtual void NameChanged(std::string_view, std::string_view) {}

    std::string GetCaption() const override;
    void ItemLoaded() override;
    // Through "ref" when it has one.
    void ToStrings(TIStrings& iStrings) override;
};

// ---------------------------------------------------------------- elements and attributes

// Whether the item's "maxOccurs" is "unbounded", white space around it aside.
bool IsUnboundedOccurs(const TxmlItem& Item);

class TXMLTypedSchemaItem : public TXMLSchemaItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXMLSchemaItem::TXMLSchemaItem;

    std::string DataTypeName() const { return AttributeValue("type"); }
    void SetDataTypeName(std::string_view Value);
    TXMLTypeDef* DataType() const { return GetDataType(); }
    TXMLTypeDef* TypeDef() const { return GetDataType(); }
    void SetDataType(TXMLTypeDef* Value);
    TXMLTypeDef* AnonymousDataTypeNode() const;
    bool isAnonymousDataType() const { return AnonymousDataTypeNode() != nullptr; }
    void RemoveTypeInfo();
    std::string Default_() const { return AttributeValue("default"); }
    void SetDefault_(std::string_view Value) { setAttValue("default", Value); }
    std::string Fixed() const { return AttributeValue("fixed"); }
    void SetFixed(std::string_view Value) { setAttValue("fixed", Value); }
    TFormChoice Form() const;
    void SetForm(TFormChoice Value);
    int MaxOccurs() const { return GetMaxOccurs(); }
    int MinOccurs() const { return GetMinOccurs(); }
    bool HaveToGenerate() const;
    TXMLTypeDef* GetInstanceDatatype(ISchemaContext* iCtx);

    virtual TXMLTypeDef* GetDataType() const;
    virtual void DataTypeChanging(std::string_view) {}
    virtual void DataTypeChanged(std::string_view) {}
    virtual int GetMaxOccurs() const { return 1; }
    virtual int GetMinOccurs() const { return 1; }
    virtual bool IsRepeating() const { return false; }
    virtual TxmlItem* CreateInstanceNode(TxmlBase* iNode, ISchemaGenerate* iCtx, TXMLTypeDef* iType,
                                         std::string_view iValue);
    virtual bool GetInstanceValue(TxmlItem* iElement, ISchemaContext* iCtx, std::string& Value);
    virtual int ValidateInstance(TxmlItem* iElement, ISchemaValidate* iCtx, int iIndex);
    virtual std::string GetAnonymousTypeName() const;
    virtual bool IsModelRepeating() const;

    int Validate(TxmlItem* iElement, ISchemaValidate* iCtx, int iIndex) override;
    void ContentToStrings(TXMLSchemaNode* iOwner, TIStrings& iStrings) override;
    // Whether the last instance node made is still there.
    bool Generate(TxmlBase* iNode, ISchemaGenerate* iCtx, TXMLSchemaItem* iOwner) override;
    bool GenerateElement(TxmlBase* iNode, ISchemaGenerate* iCtx) { return Generate(iNode, iCtx, nullptr); }

    void ItemLoaded() override;
};

class TXMLAttributeDef : public TXMLTypedSchemaItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXMLTypedSchemaItem::TXMLTypedSchemaItem;

    // "optional" when absent.
    std::string Use() const;
    void SetUse(std::string_view Value) { setAttValue("use", Value); }
    // Global, or its form is qualified: its instances are in the target
    // namespace.
    bool IsQualified() const;

    std::string GetCaption() const override;
    TxmlItem* CreateInstanceNode(TxmlBase* iNode, ISchemaGenerate* iCtx, TXMLTypeDef* iType,
                                 std::string_view iValue) override;
    bool GetInstanceValue(TxmlItem* iElement, ISchemaContext* iCtx, std::string& Value) override;
    int ValidateInstance(TxmlItem* iElement, ISchemaValidate* iCtx, int iIndex) override;
    void BuildModel(ISchemaBuildModel* iCtx, TXMLTypeDef* iType) override;
};

class TXMLElementDef : public TXMLTypedSchemaItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXMLTypedSchemaItem::TXMLTypedSchemaItem;

    TXMLTypeDef* GetDataType() const override;
    std::string SubstitutionGroup() const { return AttributeValue("substitutionGroup"); }
    void SetSubstitutionGroup(std::string_view Value) { setAttValue("substitutionGroup", Value); }
    bool isSubstitutionOf(std::string_view iNameSpaceURI, std::string_view iName) const;
    int SubstituateElementCount() const;
    TXMLElementDef* getSubstituateElement(int Index) const;
    TBlockTypes block() const { return ReadBlockTypes("block"); }
    void Setblock(TBlockTypes Value) { WriteBlockTypes("block", Value); }
    TBlockTypes Final() const { return ReadBlockTypes("final"); }
    void SetFinal(TBlockTypes Value) { WriteBlockTypes("final", Value); }
    bool Abstract_() const { return AttributeValue("abstract") == "true"; }
    void SetAbstract_(bool Value) { setAttValue("abstract", Value ? "true" : ""); }
    bool Nillable() const { return AttributeValue("nillable") == "true"; }
    void SetNillable(bool Value) { setAttValue("nillable", Value ? "true" : ""); }
    bool Unbounded() const { return IsUnboundedOccurs(*this); }
    void SetUnbounded(bool Value) { setAttValue("maxOccurs", Value ? "unbounded" : ""); }
    void SetMaxOccurs(int Value);
    void SetMinOccurs(int Value);
    TXMLComplexTypeDef* AddAnonymousComplexType();
    TXMLSimpleTypeDef* AddAnonymousSimpleType();
    using TXMLTypedSchemaItem::Validate;
    void Validate(ISchemaValidate* iCtx);

    int GetMaxOccurs() const override;
    int GetMinOccurs() const override;
    bool IsRepeating() const override { return Unbounded() || GetMaxOccurs() > 1; }
    std::string GetCaption() const override;
    bool GetInstanceValue(TxmlItem* iElement, ISchemaContext* iCtx, std::string& Value) override;
    int ValidateInstance(TxmlItem* iElement, ISchemaValidate* iCtx, int iIndex) override;
    std::string GetOccursText() const override;
    void BuildModel(ISchemaBuildModel* iCtx, TXMLTypeDef* iType) override;
    TxmlItem* CreateInstanceNode(TxmlBase* iNode, ISchemaGenerate* iCtx, TXMLTypeDef* iType,
                                 std::string_view iValue) override;

private:
    TBlockTypes ReadBlockTypes(std::string_view Name) const;
    void WriteBlockTypes(std::string_view Name, TBlockTypes Value);
};

// ---------------------------------------------------------------- types

class TXMLTypeDef : public TXMLSchemaItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXMLSchemaItem::TXMLSchemaItem;

    TXMLTypeDef* RedefinedType() const { return fRedefinedType; }
    void SetRedefinedType(TXMLTypeDef* Value) { fRedefinedType = Value; }
    bool IsAnonymous() const { return Name().empty(); }
    bool InheritsFrom(TXMLTypeDef*) const { return true; }
    using TObject::InheritsFrom;
    TXMLTypeDef* BaseType() const { return GetBaseType(); }
    void SetBaseType(TXMLTypeDef* Value) { DoSetBaseType(Value); }
    std::string BaseTypeName() const { return GetBaseTypeName(); }
    void SetBaseTypeName_(std::string_view Value) { SetBaseTypeName(Value); }

    virtual Variant ReservedValue() const;
    virtual int ReservedCount() const { return 0; }
    virtual TXMLTypeDef* GetBaseType() const;
    virtual std::string GetBaseTypeName() const { return {}; }
    virtual void SetBaseTypeName(std::string_view) {}
    virtual void DoSetBaseType(TXMLTypeDef* Value);
    virtual bool CheckValue(const Variant&, ISchemaContext*) { return true; }
    virtual bool IsBuiltInType() const = 0;
    virtual void CheckGeneratedValue(std::string_view) {}
    virtual std::string GetModelName() const;
    virtual bool IsComplex() const { return false; }
    virtual std::string GetSampleValue(ISchemaGenerate* iCtx);
    virtual bool IsTextOnly() const;

private:
    TXMLTypeDef* fRedefinedType = nullptr;
};

class TXMLSimpleTypeDef : public TXMLTypeDef
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXMLTypeDef::TXMLTypeDef;

    TXMLTypeRestriction* RestrictionNode() const;
    TDerivationMethod DerivationMethod() const;
    bool IsRestriction() const;
    TXMLTypeRestriction* AddRestriction(TXMLTypeDef* iBaseType);
    TXMLTypeRestriction* AddRestriction(std::string_view iBaseTypeName);
    TXMLTypeRestriction* FindRestriction(std::string_view iBaseTypeName) const;
    virtual TClass GetRestrictionDefClass() const;

    TXMLTypeDef* GetBaseType() const override;
    std::string GetBaseTypeName() const override;
    void SetBaseTypeName(std::string_view Value) override;
    void DoSetBaseType(TXMLTypeDef* Value) override;
    bool IsBuiltInType() const override;
    bool IsTextOnly() const override { return true; }
    void CheckGeneratedValue(std::string_view aValue) override;
    bool Generate(TxmlBase* iNode, ISchemaGenerate* iCtx, TXMLSchemaItem* iOwner) override;
    void ToStrings(TIStrings& iStrings) override { ContentToStrings(this, iStrings); }
    void ContentToStrings(TXMLSchemaNode* iOwner, TIStrings& iStrings) override;
    void BuildModel(ISchemaBuildModel* iCtx, TXMLTypeDef* iType) override;
    std::string GetSampleValue(ISchemaGenerate* iCtx) override;
};

class TXMLElementDerivator : public TXMLSchemaNode
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXMLSchemaNode::TXMLSchemaNode;

    std::string BaseName() const { return AttributeValue("base"); }
    void SetBaseName(std::string_view Value) { SetTypeRefAttribute("base", Value); }
    TXMLTypeDef* BaseType() const { return FindDataType(BaseName()); }
    void SetBaseType(TXMLTypeDef* Value) { SetTypeAttribute("base", Value); }
    virtual TDerivationMethod DerivationMethod() const { return dmNone; }
    // Raises "unsupported derivator" for a method that makes no element.
    static TXMLElementDerivator* CreateDerivator(TxmlItem* iParent, TDerivationMethod Method);
    // Its compositors, attribute definitions and attribute groups, in order.
    bool Generate(TxmlBase* iNode, ISchemaGenerate* iCtx, TXMLSchemaItem* iOwner) override;
};

class TXMLTypeExtension : public TXMLElementDerivator
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXMLElementDerivator::TXMLElementDerivator;
    TDerivationMethod DerivationMethod() const override { return dmExtension; }
    int ElementCompositorCount() const;
    TXMLElementCompositor* getElementCompositor(int Index) const;
    int AttributeDefCount() const;
    TXMLAttributeDef* getAttributeDef(int Index) const;
    int AttributeGroupCount() const;
    TXMLAttributeGroup* getAttributeGroup(int Index) const;
    int Validate(TxmlItem* iElement, ISchemaValidate* iCtx, int iIndex) override;
    void ContentToStrings(TXMLSchemaNode* iOwner, TIStrings& iStrings) override;
    void BuildModel(ISchemaBuildModel* iCtx, TXMLTypeDef* iType) override;
};

class TXMLTypeRestriction : public TXMLElementDerivator
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXMLElementDerivator::TXMLElementDerivator;
    TDerivationMethod DerivationMethod() const override { return dmRestriction; }
    int EnumerationCount() const;
    class TXMLRestrictionDef* getEnumeration(int Index) const;
    class TXMLRestrictionDef* AddEnumeration(std::string_view iValue);
    void CheckGeneratedValue(std::string_view) {}
    std::string GetSampleValue(ISchemaGenerate* iCtx);
    int ElementCompositorCount() const;
    TXMLElementCompositor* getElementCompositor(int Index) const;
    int AttributeDefCount() const;
    TXMLAttributeDef* getAttributeDef(int Index) const;
};

class TXMLTypeList : public TXMLElementDerivator
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXMLElementDerivator::TXMLElementDerivator;
    TDerivationMethod DerivationMethod() const override { return dmList; }
    std::string ItemType() const { return AttributeValue("itemType"); }
    void SetItemType(std::string_view Value) { setAttValue("itemType", Value); }
    // Raises EInvalidCast when the item type is complex.
    TXMLSimpleTypeDef* SimpleTypeNode() const;
    void SetSimpleTypeNode(TXMLSimpleTypeDef* Value);
};

class TXMLTypeUnion : public TXMLElementDerivator
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXMLElementDerivator::TXMLElementDerivator;
    TDerivationMethod DerivationMethod() const override { return dmUnion; }
    std::string MemberTypes() const { return AttributeValue("memberTypes"); }
    void SetMemberTypes(std::string_view Value) { setAttValue("memberTypes", Value); }
    // Member types are not resolved.
    int MemberTypeCount() const { return 0; }
    TXMLSimpleTypeDef* getMember(int) const { return nullptr; }
};

class TXMLContentNode : public TXMLSchemaNode
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXMLSchemaNode::TXMLSchemaNode;

    virtual TContentModel ContentModel() const;
    TXMLElementDerivator* DerivatorNode() const;
    TXMLTypeExtension* ExtensionNode() const;
    TXMLTypeRestriction* RestrictionNode() const;
    TDerivationMethod DerivationMethod() const;
    void SetDerivationMethod(TDerivationMethod Value);
    TXMLTypeDef* BaseType() const;
    void SetBaseType(TXMLTypeDef* Value);
    std::string BaseTypeName() const;
    void SetBaseTypeName(std::string_view Value);
};

class TXMLSimpleContent : public TXMLContentNode
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXMLContentNode::TXMLContentNode;
    TContentModel ContentModel() const override { return cmSimple; }
};

class TXMLComplexContent : public TXMLContentNode
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXMLContentNode::TXMLContentNode;
    TContentModel ContentModel() const override { return cmComplex; }
    TXMLElementCompositor* CompositorNode() const;
};

class TXMLComplexTypeDef : public TXMLTypeDef
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXMLTypeDef::TXMLTypeDef;

    TXMLContentNode* ContentNode() const;
    TXMLElementDerivator* DerivatorNode() const;
    TContentModel ContentModel() const;
    TDerivationMethod DerivationMethod() const;
    void SetDerivationMethod(TDerivationMethod Value);
    bool Abstract_() const { return AttributeValue("abstract") == "true"; }
    void SetAbstract_(bool Value) { setAttValue("abstract", Value ? "true" : ""); }
    bool Mixed() const { return AttributeValue("mixed") == "true"; }
    void SetMixed(bool Value) { setAttValue("mixed", Value ? "true" : ""); }
    int ElementCompositorCount() const;
    TXMLElementCompositor* getElementCompositor(int Index) const;
    int AttributeDefCount() const;
    TXMLAttributeDef* getAttributeDef(int Index) const;
    int AttributeGroupCount() const;
    TXMLAttributeGroup* getAttributeGroup(int Index) const;
    virtual TClass GetElementDefClass() const;
    void GetElementList(TxmlElementDefList& ls) const;
    void GetAttributeList(TxmlAttributeDefList& ls) const;
    void CollectElements(TxmlElementDefList& ls, TSchemaChain& Chain) const;
    void CollectAttributes(TxmlAttributeDefList& ls, TSchemaChain& Chain) const;
    TXMLElementCompositor* AddElementComposition(TCompositorType iType);
    TXMLElementCompositor* FindElementComposition(TXMLElementCompositorClass iClass) const;
    TXMLElementCompositor* FindElementComposition(TCompositorType iType) const;

    TXMLTypeDef* GetBaseType() const override;
    std::string GetBaseTypeName() const override;
    void SetBaseTypeName(std::string_view Value) override;
    // Written with the prefix of the type's namespace, so that the base is
    // found again (its bare name would be read in the default namespace).
    void DoSetBaseType(TXMLTypeDef* Value) override;
    bool IsBuiltInType() const override { return false; }
    bool IsComplex() const override { return true; }
    // Simple content: a value of the type it derives from, within the
    // restriction's facets.
    std::string GetSampleValue(ISchemaGenerate* iCtx) override;
    bool IsTextOnly() const override { return ContentModel() == cmSimple; }
    int Validate(TxmlItem* iElement, ISchemaValidate* iCtx, int iIndex) override;
    void ToStrings(TIStrings& iStrings) override;
    void ContentToStrings(TXMLSchemaNode* iOwner, TIStrings& iStrings) override;
    void BuildModel(ISchemaBuildModel* iCtx, TXMLTypeDef* iType) override;
    bool Generate(TxmlBase* iNode, ISchemaGenerate* iCtx, TXMLSchemaItem* iOwner) override;
};

// A facet: its "value" is stored, not enforced.
class TXMLRestrictionDef : public TXMLSchemaNode
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXMLSchemaNode::TXMLSchemaNode;
    std::string Value() const { return AttributeValue("value"); }
    // Always written.
    void SetValue(std::string_view Value) { AddAttribute("value", Value); }
};

#define XMLSCHEMA_FACET(Name)                                                                                  \
    class Name : public TXMLRestrictionDef                                                                     \
    {                                                                                                          \
    public:                                                                                                    \
        static const TClassInfo ClassInfo;                                                                     \
        TClass ClassType() const override { return &ClassInfo; }                                               \
        using TXMLRestrictionDef::TXMLRestrictionDef;                                                          \
    }
XMLSCHEMA_FACET(TXMLRestrictionDefEnumeration);
XMLSCHEMA_FACET(TXMLRestrictionDefFractionDigits);
XMLSCHEMA_FACET(TXMLRestrictionDefLength);
XMLSCHEMA_FACET(TXMLRestrictionDefMaxExclusive);
XMLSCHEMA_FACET(TXMLRestrictionDefMaxInclusive);
XMLSCHEMA_FACET(TXMLRestrictionDefMaxLength);
XMLSCHEMA_FACET(TXMLRestrictionDefMinExclusive);
XMLSCHEMA_FACET(TXMLRestrictionDefMinInclusive);
XMLSCHEMA_FACET(TXMLRestrictionDefMinLength);
XMLSCHEMA_FACET(TXMLRestrictionDefPattern);
XMLSCHEMA_FACET(TXMLRestrictionDefTotalDigits);
XMLSCHEMA_FACET(TXMLRestrictionDefWhiteSpace);
#undef XMLSCHEMA_FACET

// ---------------------------------------------------------------- compositors and groups

class TXMLCompositor : public TXMLSchemaItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXMLSchemaItem::TXMLSchemaItem;

    int ElementDefCount() const;
    TXMLElementDef* getElementDef(int Index) const;
    int ElementGroupCount() const;
    TXMLElementGroup* getElementGroup(int Index) const;
    int ElementCompositorCount() const;
    TXMLElementCompositor* getElementCompositor(int Index) const;
    TXMLElementDef* FindElement(std::string_view iName) const;
    bool GetCanSave() const override;

    virtual TCompositorType CompositorType() const = 0;
    void GetElementList(TxmlElementDefList& ls) const;
    // Nested compositors, own elements, element groups; ends at a group it
    // is already inside.
    virtual void CollectElements(TxmlElementDefList& ls, TSchemaChain& Chain) const;
    int Validate(TxmlItem* iElement, ISchemaValidate* iCtx, int iIndex) override;
    void ToStrings(TIStrings& iStrings) override;
    void ContentToStrings(TXMLSchemaNode* iOwner, TIStrings& iStrings) override;
    void BuildModel(ISchemaBuildModel* iCtx, TXMLTypeDef* iType) override;
    bool Generate(TxmlBase* iNode, ISchemaGenerate* iCtx, TXMLSchemaItem* iOwner) override;

private:
    // One occurrence of what it holds; a choice stops at the first
    // alternative that produced an element.
    void GenerateContent(TxmlBase* iNode, ISchemaGenerate* iCtx);
};

class TXMLElementCompositor : public TXMLCompositor
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXMLCompositor::TXMLCompositor;

    bool Unbounded() const { return IsUnboundedOccurs(*this); }
    void SetUnbounded(bool Value) { setAttValue("maxOccurs", Value ? "unbounded" : ""); }
    int MaxOccurs() const;
    void SetMaxOccurs(int Value);
    int MinOccurs() const;
    void SetMinOccurs(int Value);
    bool IsRepeating() const { return Unbounded() || MaxOccurs() > 1; }
    virtual TClass GetElementDefClass(std::string_view iName, std::string_view iType) const;
    TXMLElementDef* AddElement(std::string_view iName, std::string_view iTypeName);
    TXMLElementDef* AddElement(std::string_view iName, TXMLTypeDef* iType);

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;
};

class TXMLAll : public TXMLElementCompositor
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXMLElementCompositor::TXMLElementCompositor;
    TCompositorType CompositorType() const override { return ctAll; }
};

class TXMLChoice : public TXMLElementCompositor
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXMLElementCompositor::TXMLElementCompositor;
    TCompositorType CompositorType() const override { return ctChoice; }
};

class TXMLSequence : public TXMLElementCompositor
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXMLElementCompositor::TXMLElementCompositor;
    TCompositorType CompositorType() const override { return ctSequence; }
};

// "group" inside a type: a reference to an element group.
class TXMLGroupItem : public TXMLElementCompositor
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXMLElementCompositor::TXMLElementCompositor;
    TCompositorType CompositorType() const override { return ctGroup; }
    // Raises EInvalidCast when "ref" names another kind of item.
    TXMLElementGroup* Ref() const;
    void SetRef(TXMLElementGroup* Value);
    void CollectElements(TxmlElementDefList& ls, TSchemaChain& Chain) const override;
    int Validate(TxmlItem* iElement, ISchemaValidate* iCtx, int iIndex) override;
    void ToStrings(TIStrings& iStrings) override;
    void BuildModel(ISchemaBuildModel* iCtx, TXMLTypeDef* iType) override;
    bool Generate(TxmlBase* iNode, ISchemaGenerate* iCtx, TXMLSchemaItem* iOwner) override;
};

// "group" at the top of a schema.
class TXMLElementGroup : public TXMLCompositor
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXMLCompositor::TXMLCompositor;
    TCompositorType CompositorType() const override { return ctGroup; }
    TXMLElementCompositor* ContentNode() const;
    TXMLElementGroup* Ref() const;
    void SetRef(TXMLElementGroup* Value);
    void CollectElements(TxmlElementDefList& ls, TSchemaChain& Chain) const override;
    int Validate(TxmlItem* iElement, ISchemaValidate* iCtx, int iIndex) override;
    void ToStrings(TIStrings& iStrings) override;
    void BuildModel(ISchemaBuildModel* iCtx, TXMLTypeDef* iType) override;
    bool Generate(TxmlBase* iNode, ISchemaGenerate* iCtx, TXMLSchemaItem* iOwner) override;
};

class TXMLAttributeGroup : public TXMLSchemaItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXMLSchemaItem::TXMLSchemaItem;
    TXMLAttributeGroup* Ref() const;
    void SetRef(TXMLAttributeGroup* Value);
    int AttributeDefCount() const;
    TXMLAttributeDef* getAttributeDef(int Index) const;
    int AttributeGroupCount() const;
    TXMLAttributeGroup* getAttributeGroup(int Index) const;
    void GetAttributeList(TxmlAttributeDefList& ls) const;
    void CollectAttributes(TxmlAttributeDefList& ls, TSchemaChain& Chain) const;
    int Validate(TxmlItem* iElement, ISchemaValidate* iCtx, int iIndex) override;
    void ToStrings(TIStrings& iStrings) override;
    void ContentToStrings(TXMLSchemaNode* iOwner, TIStrings& iStrings) override;
    void BuildModel(ISchemaBuildModel* iCtx, TXMLTypeDef* iType) override;
    bool Generate(TxmlBase* iNode, ISchemaGenerate* iCtx, TXMLSchemaItem* iOwner) override;
};

// ---------------------------------------------------------------- references to other schemas

class TXMLSchemaDocRef : public TXMLSchemaItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXMLSchemaItem::TXMLSchemaItem;
    ~TXMLSchemaDocRef() override;

    std::string SchemaLocation() const { return AttributeValue("schemaLocation"); }
    void SetSchemaLocation(std::string_view Value) { setAttValue("schemaLocation", Value); }
    TXMLSchemaDef* SchemaRef() { return GetSchemaRef(); }
    bool isResolved() { return GetisResolved(); }
    const std::string& ResolveMsg() const { return fResolveMsg; }
    // The referenced document once found or loaded.
    TxmlSchemaDocument* LoadedDocument() const { return fDocument; }

    virtual TClass GetDocumentClass() const;
    virtual void InternalDocumentLoaded(TxmlSchemaDocument* Doc);
    virtual bool GetisResolved();
    virtual TXMLSchemaDef* GetSchemaRef();

    void ItemLoaded() override;

protected:
    // Location resolution: a schema of the referring document with that URL,
    // the referring document or one above it, else a load.
    TXMLSchemaDef* ResolveLocation();

private:
    TxmlSchemaDocument* fDocument = nullptr;
    bool fOwnsDocument = false;
    std::string fResolveMsg;
};

class TXMLSchemaInclude : public TXMLSchemaDocRef
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXMLSchemaDocRef::TXMLSchemaDocRef;
    void InternalDocumentLoaded(TxmlSchemaDocument*) override {}
    bool GetisResolved() override;
};

class TXMLSchemaRedefine : public TXMLSchemaInclude
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXMLSchemaInclude::TXMLSchemaInclude;
    TClass GetDocumentClass() const override;
    void InternalDocumentLoaded(TxmlSchemaDocument* Doc) override;
};

class TXMLSchemaImport : public TXMLSchemaDocRef
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXMLSchemaDocRef::TXMLSchemaDocRef;
    std::string nameSpace() const { return AttributeValue("namespace"); }
    void SetnameSpace(std::string_view Value) { setAttValue("namespace", Value); }
    TXMLSchemaDef* GetSchemaRef() override;
};

// ---------------------------------------------------------------- schema definition

class TXMLSchemaDef : public TXMLAnnotateItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TXMLSchemaDef(TComponent* AOwner);
    ~TXMLSchemaDef() override;

    bool IsLegacyFormat() const { return FLegacyFormat; }

    int ElementCount() const { return CountOf(lkElements); }
    TXMLElementDef* getElement(int Index) const;
    int AttributeCount() const { return CountOf(lkAttributes); }
    TXMLAttributeDef* getAttribute_(int Index) const;
    int SimpleTypeDefCount() const { return CountOf(lkSimpleTypes); }
    TXMLSimpleTypeDef* getSimpleTypeDef(int Index) const;
    int ComplexTypeDefCount() const { return CountOf(lkComplexTypes); }
    TXMLComplexTypeDef* getComplexTypeDef(int Index) const;
    int ElementGroupCount() const { return CountOf(lkElementGroups); }
    TXMLElementGroup* getElementGroup(int Index) const;
    int AttributeGroupCount() const { return CountOf(lkAttributeGroups); }
    TXMLAttributeGroup* getAttributeGroup(int Index) const;
    int ImportCount() const { return CountOf(lkImports); }
    TXMLSchemaImport* getImport(int Index) const;
    int IncludeCount() const { return CountOf(lkIncludes); }
    TXMLSchemaInclude* getInclude(int Index) const;
    int DataTypeDefCount() const { return SimpleTypeDefCount() + ComplexTypeDefCount(); }
    TXMLTypeDef* getDataTypeDef(int Index) const;

    std::string TargetNamespace() const;
    void SetTargetNamespace(std::string_view Prefix, std::string_view URI);
    std::string TargetNSPrefix() const { return {}; }
    std::string Version() const { return AttributeValue("version"); }
    void SetVersion(std::string_view Value) { AddAttribute("version", Value); }
    TFormChoice AttributeFormDefault() const;
    void SetAttributeFormDefault(TFormChoice Value);
    TFormChoice ElementFormDefault() const;
    void SetElementFormDefault(TFormChoice Value);

    void Init(std::string_view iTargetNameSpace);
    TXMLSimpleTypeDef* AddSimpleType(std::string_view iName);
    TXMLComplexTypeDef* AddComplexType(std::string_view iName);
    TXMLElementDef* AddElement(std::string_view iName, TXMLTypeDef* iType = nullptr);
    // Raises "Data type "<name>" not found in schema" when the base is
    // missing; the new type stays.
    TXMLComplexTypeDef* AddExtensionType(std::string_view iName, std::string_view iExtName);

    int GetSubsitutionGroup(std::string_view iHeadNameSpaceURI, std::string_view iHeadName,
                            std::vector<TXMLElementDef*>* ls) const;
    TXMLElementDef* GetSubsitutionGroupElement(std::string_view iHeadNameSpaceURI, std::string_view iHeadName,
                                               int Index) const;

    virtual TClass ElementDefClass() const;
    virtual TClass RestrictionDefClass() const;
    virtual TClass ComplexTypeDefClass() const;
    virtual TClass SimpleTypeDefClass() const;
    virtual TClass GetElementDefClass(TxmlBase* Parent, const std::vector<std::string>& Attributes) const;
    virtual TClass GetRestrictionDefClass(TxmlBase* Parent, const std::vector<std::string>& Attributes) const;
    virtual TClass GetSimpleTypeDefClass(TxmlBase* Parent, const std::vector<std::string>& Attributes) const;
    virtual TClass GetComplexTypeDefClass(TxmlBase* Parent, const std::vector<std::string>& Attributes) const;
    virtual void ListCreated(TXMLSchemaItemList*) {}
    virtual TXMLSchemaItem* FindLocalItem(std::string_view LocalName) const;
    virtual TXMLElementDef* FindLocalElement(std::string_view LocalName) const;
    virtual TXMLTypeDef* FindLocalDataType(std::string_view LocalName) const;
    virtual TXMLElementGroup* FindLocalElementGroup(std::string_view LocalName) const;
    virtual TXMLAttributeGroup* FindLocalAttributeGroup(std::string_view LocalName) const;

    TXMLSchemaDef* FindNameSpaceSchema(std::string_view aNameSpace) const;
    TXMLSchemaDef* FindNameSpaceSchemaGlobal(std::string_view aNameSpace) const;
    TXMLSchemaDef* FindSchemaOf(std::string_view iQName) const;
    TXMLSchemaItem* FindGlobal(std::string_view iQName) const;
    TXMLElementGroup* FindElementGroup(std::string_view iName) const;
    TXMLAttributeGroup* FindAttributeGroup(std::string_view iName) const;
    TXMLTypeDef* FindDataType(std::string_view iName) const;
    TXMLElementDef* FindElement(std::string_view iNameSpaceURI, std::string_view iLocalName) const;
    TXMLTypeDef* FindDataType(std::string_view iNameSpaceURI, std::string_view iLocalName) const;

    TxmlSchemaDocument* SchemaDocument() const;
    std::string GetLanguage() const override { return "en"; }
    bool Generate(TXMLSchemaNode* iElement, TxmlBase* iNode, ISchemaGenerate* iCtx);
    void BuildModel(ISchemaBuildModel* iCtx);
    void ToStrings(TIStrings& ls);

    // Which of the lists an item of a redefined schema is in (used by
    // redefinition, which swaps a type in its list).
    TXMLSchemaItemList* SimpleTypeList() const { return fLists[lkSimpleTypes].get(); }
    TXMLSchemaItemList* ComplexTypeList() const { return fLists[lkComplexTypes].get(); }

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;
    void ChildRenamed(TxmlQualifiedBase* Child) override;

private:
    enum TListKind {
        lkSimpleTypes, lkComplexTypes, lkElementGroups, lkAttributeGroups, lkElements, lkAttributes, lkImports,
        lkIncludes, lkCount
    };
    enum TLocalKind { lfItem, lfElement, lfDataType, lfElementGroup, lfAttributeGroup };

    int CountOf(TListKind Kind) const;
    TXMLSchemaItem* ItemOf(TListKind Kind, int Index) const;
    void ItemInserted(TxmlBase* Node);
    void ItemRemoved(TxmlBase* Node);
    void FlushPending();
    TXMLSchemaItem* FindLocal(TLocalKind Kind, std::string_view Name, TSchemaChain& Chain) const;
    void BuildModelIn(ISchemaBuildModel* iCtx, TSchemaChain& Chain);
    void ToStringsIn(TIStrings& ls, TSchemaChain& Chain);
    TXMLSchemaItem* FindOwn(TLocalKind Kind, std::string_view Name) const;
    TXMLSchemaDef* FindNameSpaceSchemaIn(std::string_view aNameSpace, TSchemaChain& Chain) const;

    bool FLegacyFormat = false;
    std::unique_ptr<TXMLSchemaItemList> fLists[lkCount];
    std::vector<TxmlBase*> FPending;  // inserted while still being made
};

class TxmlRedefineSchemaDef : public TXMLSchemaDef
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXMLSchemaDef::TXMLSchemaDef;
    TXMLSchemaRedefine* SchemaRedefine() const { return fSchemaRedefine; }
    void SetSchemaRedefine(TXMLSchemaRedefine* Value) { fSchemaRedefine = Value; }

private:
    TXMLSchemaRedefine* fSchemaRedefine = nullptr;
};

// ---------------------------------------------------------------- documents

class TxmlSchemaDocument : public TxmlDocument
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TxmlSchemaDocument(TComponent* AOwner);
    ~TxmlSchemaDocument() override;
    // A document with its "schema" element (of iClass, else
    // GetSchemaDefClass) initialised for iTargetNameSpace.
    static TxmlSchemaDocument* CreateSchema(TComponent* aOwner, std::string_view iTargetNameSpace,
                                            TxmlSchemaDefClass iClass = nullptr, TClass DocumentClass = nullptr);

    TXMLSchemaDef* Schema() const { return getSchemaDef(0); }
    TXMLSchemaDef* SchemaDef() const { return getSchemaDef(0); }
    int SchemaCount() const;
    TXMLSchemaDef* getSchemaDef(int Index) const;
    void AddSchemaDef(TXMLSchemaDef* iSchema);
    void RemoveSchemaDef(TXMLSchemaDef* iSchema);

    bool SaveAnnotations() const { return fSaveAnnotations; }
    void SetSaveAnnotations(bool Value) { fSaveAnnotations = Value; }
    bool SaveAppInfos() const { return fSaveAppInfos; }
    void SetSaveAppInfos(bool Value) { fSaveAppInfos = Value; }
    bool AutoLoadImport() const { return fAutoLoadImport; }
    void SetAutoLoadImport(bool Value) { fAutoLoadImport = Value; }
    TResolveReferenceFct OnResolveReference;

    virtual void SchemaCreated() {}
    virtual TClass GetDocRefClass() const;
    virtual TClass GetSchemaDefClass() const;
    virtual TClass GetElementDefClass(TxmlBase* Parent, const std::vector<std::string>& Attributes) const;
    virtual TClass GetRestrictionDefClass(TxmlBase* Parent, const std::vector<std::string>& Attributes) const;
    virtual TClass GetSimpleTypeDefClass(TxmlBase* Parent, const std::vector<std::string>& Attributes) const;
    virtual TClass GetComplexTypeDefClass(TxmlBase* Parent, const std::vector<std::string>& Attributes) const;

    static bool isSchemaNameSpaceURI(std::string_view iURI);
    TXMLSchemaDef* FindSchemaDefByNS(std::string_view aURI) const;
    TXMLElementDef* FindElement(std::string_view iNameSpaceURI, std::string_view iLocalName) const;
    TXMLSchemaDef* FindNameSpaceSchema(std::string_view aNameSpace) const;
    TXMLTypeDef* FindDataType(std::string_view iNameSpaceURI, std::string_view iTypeName) const;
    // Checks the instance element against the global element of its name.
    void Validate(TxmlItem* iElement, ISchemaValidate* iCtx);
    void BuildModel(ISchemaBuildModel* iCtx);
    virtual void ToStrings(TIStrings& ls);

    TxmlItem* GetNameSpaceElement() const override { return Schema(); }
    TClass GetItemClassInContext(TxmlBase* Parent, std::string_view Name,
                                 const std::vector<std::string>& Attributes) const override;
    void BeforeLoad() override;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;
    void ChildRenamed(TxmlQualifiedBase* Child) override;

private:
    void TakePending();

    TXMLSchemaDef* fSchema = nullptr;
    std::unique_ptr<TxmlSchemaDefList> fSchemaList;
    bool fSaveAnnotations = true;
    bool fSaveAppInfos = true;
    bool fAutoLoadImport = false;
    std::vector<TxmlBase*> FPending;
};

class TxmlRedefineSchemaDocument : public TxmlSchemaDocument
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TxmlSchemaDocument::TxmlSchemaDocument;
    TClass GetSchemaDefClass() const override;
};

// A schema-instance document: a plain XML document of its own class.
class TxmlSchemaInstanceDocument : public TxmlDocument
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TxmlDocument::TxmlDocument;
};

// ---------------------------------------------------------------- registry

// Target namespaces with their schema definitions; owns neither. Unsorted,
// duplicates kept, namespaces compared without regard to letter case, in
// every script (AnsiSameText).
class TxmlSchemaDefList
{
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    const std::string& getNameSpace(int Index) const { return FItems.at(static_cast<std::size_t>(Index)).first; }
    TXMLSchemaDef* getSchema(int Index) const { return FItems.at(static_cast<std::size_t>(Index)).second; }
    void Add(TXMLSchemaDef* iSchema);
    void Insert(int Index, TXMLSchemaDef* iSchema);
    void Remove(TXMLSchemaDef* iSchema);
    TXMLSchemaDef* FindSchemaDef(std::string_view iNameSpaceURI) const;
    // Parses iSchema into a new document without owner and registers its
    // schema; a parse error raises and registers nothing. The caller frees
    // the document after unregistering it.
    TxmlSchemaDocument* RegisterSchema(std::string_view iSchema);
    // The document of the schema registered for the namespace, taken out of
    // the list; nullptr when none. The caller frees it, a built-in one too:
    // the unit then leaves it alone at its end.
    TxmlSchemaDocument* UnRegisterSchema(std::string_view iNameSpaceURI);

private:
    std::vector<std::pair<std::string, TXMLSchemaDef*>> FItems;
};

extern TxmlSchemaDefList* SchemaRegistry;

// Makes SchemaRegistry with the built-in schemas registered in it, and
// registers the schema document classes for their namespaces and for
// ".xsd" and ".xsi" (after UnitXmlDocMapper). A built-in text that does not
// parse raises out of the start.
extern const TUnit UnitXmlSchemas;
