// Compositors and groups, references to other schema documents, the schema
// definition with its lists and look-ups, the schema documents and the
// registry.

#include "xmlschemas.h"
#include "xmlschemas_p.h"

#include "xmldocmapper.h"
#include "xmldocstore.h"

#include "format.h"
#include "sysutils.h"
#include "typinfo.h"
#include "ustring.h"

#include <algorithm>
#include <utility>

using namespace xmlschemas_detail;

// The parent named in each of these records has to match the C++ base class: the getters below
// select children by class record and then use static_cast without a further check.
constinit const TClassInfo TXMLCompositor::ClassInfo =
    MakeClassInfo<TXMLCompositor>("TXMLCompositor", &TXMLSchemaItem::ClassInfo);
constinit const TClassInfo TXMLElementCompositor::ClassInfo =
    MakeClassInfo<TXMLElementCompositor>("TXMLElementCompositor", &TXMLCompositor::ClassInfo);
constinit const TClassInfo TXMLAll::ClassInfo = MakeClassInfo<TXMLAll>("TXMLAll", &TXMLElementCompositor::ClassInfo);
constinit const TClassInfo TXMLChoice::ClassInfo =
    MakeClassInfo<TXMLChoice>("TXMLChoice", &TXMLElementCompositor::ClassInfo);
constinit const TClassInfo TXMLSequence::ClassInfo =
    MakeClassInfo<TXMLSequence>("TXMLSequence", &TXMLElementCompositor::ClassInfo);
constinit const TClassInfo TXMLGroupItem::ClassInfo =
    MakeClassInfo<TXMLGroupItem>("TXMLGroupItem", &TXMLElementCompositor::ClassInfo);
constinit const TClassInfo TXMLElementGroup::ClassInfo =
    MakeClassInfo<TXMLElementGroup>("TXMLElementGroup", &TXMLCompositor::ClassInfo);
constinit const TClassInfo TXMLAttributeGroup::ClassInfo =
    MakeClassInfo<TXMLAttributeGroup>("TXMLAttributeGroup", &TXMLSchemaItem::ClassInfo);
constinit const TClassInfo TXMLSchemaDocRef::ClassInfo =
    MakeClassInfo<TXMLSchemaDocRef>("TXMLSchemaDocRef", &TXMLSchemaItem::ClassInfo);
constinit const TClassInfo TXMLSchemaInclude::ClassInfo =
    MakeClassInfo<TXMLSchemaInclude>("TXMLSchemaInclude", &TXMLSchemaDocRef::ClassInfo);
// A redefine is a kind of include, so TXMLSchemaDef lists it among its includes and the local
// look-ups search the schema it refers to.
constinit const TClassInfo TXMLSchemaRedefine::ClassInfo =
    MakeClassInfo<TXMLSchemaRedefine>("TXMLSchemaRedefine", &TXMLSchemaInclude::ClassInfo);
constinit const TClassInfo TXMLSchemaImport::ClassInfo =
    MakeClassInfo<TXMLSchemaImport>("TXMLSchemaImport", &TXMLSchemaDocRef::ClassInfo);
constinit const TClassInfo TXMLSchemaDef::ClassInfo =
    MakeClassInfo<TXMLSchemaDef>("TXMLSchemaDef", &TXMLAnnotateItem::ClassInfo);
constinit const TClassInfo TxmlRedefineSchemaDef::ClassInfo =
    MakeClassInfo<TxmlRedefineSchemaDef>("TxmlRedefineSchemaDef", &TXMLSchemaDef::ClassInfo);
constinit const TClassInfo TxmlSchemaDocument::ClassInfo =
    MakeClassInfo<TxmlSchemaDocument>("TxmlSchemaDocument", &TxmlDocument::ClassInfo);
constinit const TClassInfo TxmlRedefineSchemaDocument::ClassInfo =
    MakeClassInfo<TxmlRedefineSchemaDocument>("TxmlRedefineSchemaDocument", &TxmlSchemaDocument::ClassInfo);
constinit const TClassInfo TxmlSchemaInstanceDocument::ClassInfo =
    MakeClassInfo<TxmlSchemaInstanceDocument>("TxmlSchemaInstanceDocument", &TxmlDocument::ClassInfo);

// Exists from InitializeXmlSchemas to FinalizeXmlSchemas, hence the null checks in the look-ups.
// It holds pointers to schemas and does not own their documents.
TxmlSchemaDefList* SchemaRegistry = nullptr;

// ---------------------------------------------------------------- compositors

int TXMLCompositor::ElementDefCount() const
{
    return CountOfClass(this, &TXMLElementDef::ClassInfo);
}

TXMLElementDef* TXMLCompositor::getElementDef(int Index) const
{
    return static_cast<TXMLElementDef*>(NthChildOfClass(this, &TXMLElementDef::ClassInfo, Index));
}

int TXMLCompositor::ElementGroupCount() const
{
    return CountOfClass(this, &TXMLElementGroup::ClassInfo);
}

TXMLElementGroup* TXMLCompositor::getElementGroup(int Index) const
{
    return static_cast<TXMLElementGroup*>(NthChildOfClass(this, &TXMLElementGroup::ClassInfo, Index));
}

int TXMLCompositor::ElementCompositorCount() const
{
    return CountOfClass(this, &TXMLElementCompositor::ClassInfo);
}

TXMLElementCompositor* TXMLCompositor::getElementCompositor(int Index) const
{
    return static_cast<TXMLElementCompositor*>(NthChildOfClass(this, &TXMLElementCompositor::ClassInfo, Index));
}

// Looks at direct children only and compares the name exactly; elements inside nested compositors
// or groups are reached through GetElementList instead.
TXMLElementDef* TXMLCompositor::FindElement(std::string_view iName) const
{
    for (int I = 0; I < Count(); ++I) {
        auto* E = dynamic_cast<TXMLElementDef*>(Items(I));
        if (E && E->Name() == iName)
            return E;
    }
    return nullptr;
}

// A compositor with nothing to save in it is left out of the saved file, so no empty group or
// sequence element is written.
bool TXMLCompositor::GetCanSave() const
{
    return TXMLSchemaItem::GetCanSave() && ItemToSaveCount() > 0;
}

void TXMLCompositor::GetElementList(TxmlElementDefList& ls) const
{
    // One chain serves the whole descent and is passed by reference through nested compositors and
    // groups, so its depth limit applies to the full path and not to each level anew.
    TSchemaChain Chain(XmlMaxNestingDepth);
    CollectElements(ls, Chain);
}

// The list does not follow document order: elements of nested compositors come first, then the
// direct ones, then those of child groups. A sequence holding A, a choice of B and C, and D gives
// B, C, A, D. A group reference is a compositor too, so its elements arrive in the first pass.
void TXMLCompositor::CollectElements(TxmlElementDefList& ls, TSchemaChain& Chain) const
{
    // Refusal by the chain ends this branch quietly, and what was collected so far stays in the
    // list. Each successful Enter needs its Leave, or the entry would still count against siblings
    // visited later.
    if (!Chain.Enter(this))
        return;
    for (int I = 0; I < Count(); ++I)
        if (auto* C = dynamic_cast<TXMLElementCompositor*>(Items(I)))
            C->CollectElements(ls, Chain);
    for (int I = 0; I < Count(); ++I)
        if (auto* E = dynamic_cast<TXMLElementDef*>(Items(I)))
            ls.Add(E);
    for (int I = 0; I < Count(); ++I)
        if (auto* G = dynamic_cast<TXMLElementGroup*>(Items(I)))
            G->CollectElements(ls, Chain);
    Chain.Leave();
}

int TXMLElementCompositor::MaxOccurs() const
{
    return ReadOccurs(this, "maxOccurs", /*UnboundedIsMinusOne=*/false);
}

// One is the default of XML Schema, so it is given as an empty value instead of being spelled out.
// -1 stands for no upper limit and becomes "unbounded"; 5 becomes "5".
void TXMLElementCompositor::SetMaxOccurs(int Value)
{
    if (Value == 1)
        setAttValue("maxOccurs", "");
    else if (Value == -1)
        setAttValue("maxOccurs", "unbounded");
    else
        setAttValue("maxOccurs", std::to_string(Value));
}

int TXMLElementCompositor::MinOccurs() const
{
    return ReadOccurs(this, "minOccurs", /*UnboundedIsMinusOne=*/false);
}

void TXMLElementCompositor::SetMinOccurs(int Value)
{
    setAttValue("minOccurs", Value == 1 ? std::string() : std::to_string(Value));
}

// A complex type may prescribe the class of its elements, but only a compositor directly below it
// asks; one nested in another compositor gets the general element class.
TClass TXMLElementCompositor::GetElementDefClass(std::string_view, std::string_view) const
{
    if (auto* Type = dynamic_cast<TXMLComplexTypeDef*>(ItemParent()))
        return Type->GetElementDefClass();
    return &TXMLElementDef::ClassInfo;
}

TXMLElementDef* TXMLElementCompositor::AddElement(std::string_view iName, std::string_view iTypeName)
{
    // The child takes this compositor's namespace URI, so it belongs to the same schema vocabulary
    // as its parent. The class comes from GetElementDefClass, and one that is not an element
    // definition raises the exception below.
    auto* E = dynamic_cast<TXMLElementDef*>(
        NewChild(this, GetElementDefClass(iName, iTypeName), "element", NameSpaceURI()));
    if (!E)
        throw EInvalidCast("Invalid class typecast");
    E->SetName(iName);
    E->SetDataTypeName(iTypeName);
    return E;
}

// Differs from the form above in linking the type object itself. A null type is allowed: the class
// is then chosen with an empty type name, and SetDataType is called with null.
TXMLElementDef* TXMLElementCompositor::AddElement(std::string_view iName, TXMLTypeDef* iType)
{
    auto* E = dynamic_cast<TXMLElementDef*>(
        NewChild(this, GetElementDefClass(iName, iType ? iType->Name() : std::string()), "element", NameSpaceURI()));
    if (!E)
        throw EInvalidCast("Invalid class typecast");
    E->SetName(iName);
    E->SetDataType(iType);
    return E;
}

void TXMLElementCompositor::Notification(TComponent* AComponent, TOperation Operation)
{
    TXMLCompositor::Notification(AComponent, Operation);
    // Notifications can concern components owned elsewhere; only those owned by this compositor
    // are passed on to the parent.
    if (!AComponent || AComponent->Owner() != this)
        return;
    if (auto* Sink = dynamic_cast<ISchemaNotificationSink*>(ItemParent())) {
        // Holds a reference to the sink during the call, so that the interface is not released
        // while it handles the notification.
        TIntfPtr<ISchemaNotificationSink> Hold(Sink);
        Sink->SchemaNotification(AComponent, Operation);
    }
}

// An unresolved reference gives null, while one that resolves to another kind of item throws.
// CollectElements treats both cases alike and adds nothing.
TXMLElementGroup* TXMLGroupItem::Ref() const
{
    TXMLSchemaItem* Item = RefItem();
    if (!Item)
        return nullptr;
    auto* Group = dynamic_cast<TXMLElementGroup*>(Item);
    if (!Group)
        throw EInvalidCast("Invalid class typecast");
    return Group;
}

void TXMLGroupItem::SetRef(TXMLElementGroup* Value)
{
    // Only the name is stored, not the pointer, so the group is looked up again by Ref(). Renaming
    // the group later does not change the reference; null clears it.
    SetRefName(Value ? Value->Name() : std::string());
}

void TXMLGroupItem::CollectElements(TxmlElementDefList& ls, TSchemaChain& Chain) const
{
    // An item that is not a reference is collected like any other compositor. For a reference the
    // work passes to the group it names, with the same chain, and the item's own children are not
    // visited.
    if (!IsRef()) {
        TXMLElementCompositor::CollectElements(ls, Chain);
        return;
    }
    if (auto* Group = dynamic_cast<TXMLElementGroup*>(RefItem()))
        Group->CollectElements(ls, Chain);
}

// The content is the first compositor among the children; further ones are not considered here.
TXMLElementCompositor* TXMLElementGroup::ContentNode() const
{
    return static_cast<TXMLElementCompositor*>(NthChildOfClass(this, &TXMLElementCompositor::ClassInfo, 0));
}

TXMLElementGroup* TXMLElementGroup::Ref() const
{
    TXMLSchemaItem* Item = RefItem();
    if (!Item)
        return nullptr;
    auto* Group = dynamic_cast<TXMLElementGroup*>(Item);
    if (!Group)
        throw EInvalidCast("Invalid class typecast");
    return Group;
}

void TXMLElementGroup::SetRef(TXMLElementGroup* Value)
{
    SetRefName(Value ? Value->Name() : std::string());
}

void TXMLElementGroup::CollectElements(TxmlElementDefList& ls, TSchemaChain& Chain) const
{
    if (!IsRef()) {
        TXMLCompositor::CollectElements(ls, Chain);
        return;
    }
    if (auto* Group = dynamic_cast<TXMLElementGroup*>(RefItem()))
        Group->CollectElements(ls, Chain);
}

TXMLAttributeGroup* TXMLAttributeGroup::Ref() const
{
    TXMLSchemaItem* Item = RefItem();
    if (!Item)
        return nullptr;
    auto* Group = dynamic_cast<TXMLAttributeGroup*>(Item);
    if (!Group)
        throw EInvalidCast("Invalid class typecast");
    return Group;
}

void TXMLAttributeGroup::SetRef(TXMLAttributeGroup* Value)
{
    SetRefName(Value ? Value->Name() : std::string());
}

int TXMLAttributeGroup::AttributeDefCount() const
{
    return CountOfClass(this, &TXMLAttributeDef::ClassInfo);
}

TXMLAttributeDef* TXMLAttributeGroup::getAttributeDef(int Index) const
{
    return static_cast<TXMLAttributeDef*>(NthChildOfClass(this, &TXMLAttributeDef::ClassInfo, Index));
}

int TXMLAttributeGroup::AttributeGroupCount() const
{
    return CountOfClass(this, &TXMLAttributeGroup::ClassInfo);
}

TXMLAttributeGroup* TXMLAttributeGroup::getAttributeGroup(int Index) const
{
    return static_cast<TXMLAttributeGroup*>(NthChildOfClass(this, &TXMLAttributeGroup::ClassInfo, Index));
}

// Collects the attributes of this group and of the groups it contains or refers to, using one
// chain for the whole descent as TXMLCompositor::GetElementList does for elements.
void TXMLAttributeGroup::GetAttributeList(TxmlAttributeDefList& ls) const
{
    TSchemaChain Chain(XmlMaxNestingDepth);
    CollectAttributes(ls, Chain);
}

// Direct attributes come before those of nested groups, whatever the document order: attribute a,
// a group holding b, and attribute c give a, c, b.
void TXMLAttributeGroup::CollectAttributes(TxmlAttributeDefList& ls, TSchemaChain& Chain) const
{
    if (!Chain.Enter(this))
        return;
    // A reference has its content elsewhere, so only the group it names is visited. This branch
    // returns early and therefore has to leave the chain itself.
    if (IsRef()) {
        if (auto* Group = dynamic_cast<TXMLAttributeGroup*>(RefItem()))
            Group->CollectAttributes(ls, Chain);
        Chain.Leave();
        return;
    }
    for (int I = 0; I < Count(); ++I)
        if (auto* A = dynamic_cast<TXMLAttributeDef*>(Items(I)))
            ls.Add(A);
    for (int I = 0; I < Count(); ++I)
        if (auto* G = dynamic_cast<TXMLAttributeGroup*>(Items(I)))
            G->CollectAttributes(ls, Chain);
    Chain.Leave();
}

// ---------------------------------------------------------------- references

TXMLSchemaDocRef::~TXMLSchemaDocRef() = default;

// The referring document chooses the class for the documents it pulls in, so a specialised schema
// document can have its includes and imports loaded as its own kind.
TClass TXMLSchemaDocRef::GetDocumentClass() const
{
    auto* Doc = dynamic_cast<TxmlSchemaDocument*>(Document());
    return Doc ? Doc->GetDocRefClass() : &TxmlSchemaDocument::ClassInfo;
}

// Makes a newly loaded schema known to the referring document unless one with the same target
// namespace is there already. An included schema with the namespace of its includer is thus not
// added; look-ups reach it through the include instead.
void TXMLSchemaDocRef::InternalDocumentLoaded(TxmlSchemaDocument* Doc)
{
    auto* Referring = dynamic_cast<TxmlSchemaDocument*>(Document());
    TXMLSchemaDef* Loaded = Doc ? Doc->Schema() : nullptr;
    if (!Referring || !Loaded)
        return;
    const std::string Ns = Loaded->TargetNamespace();
    for (int I = 0; I < Referring->SchemaCount(); ++I)
        if (Referring->getSchemaDef(I)->TargetNamespace() == Ns)
            return;
    Referring->AddSchemaDef(Loaded);
}

// Asking whether the reference is resolved may load the document, as GetSchemaRef resolves on
// demand.
bool TXMLSchemaDocRef::GetisResolved()
{
    return GetSchemaRef() != nullptr;
}

TXMLSchemaDef* TXMLSchemaDocRef::GetSchemaRef()
{
    return ResolveLocation();
}

// Finds or loads the document behind schemaLocation. It tries the schemas the referring document
// knows, then the chain of documents that own it, and loads only when neither has the URL.
// Failures do not leave this method as exceptions of type Exception; their text is kept in
// fResolveMsg and the result is null.
TXMLSchemaDef* TXMLSchemaDocRef::ResolveLocation()
{
    // Both outcomes are remembered: a found document is returned again, and a failure with a
    // message is not tried again. An empty location or a missing schema document leaves neither
    // mark, so a later call starts afresh.
    if (fDocument || !fResolveMsg.empty())
        return fDocument ? fDocument->Schema() : nullptr;
    const std::string Location = SchemaLocation();
    auto* Referring = dynamic_cast<TxmlSchemaDocument*>(Document());
    if (Location.empty() || !Referring)
        return nullptr;
    try {
        // The location is made absolute first, because documents are compared by URL and the same
        // relative location means different files from different folders.
        const std::string Url = TranslateURI(ReferrerOf(*Referring), Location);
        for (int I = 0; I < Referring->SchemaCount(); ++I) {
            TXMLSchemaDef* S = Referring->getSchemaDef(I);
            auto* Doc = dynamic_cast<TxmlSchemaDocument*>(S->Document());
            if (Doc && Doc->DocumentURL() == Url) {
                // A document found here is shared, not owned: fOwnsDocument stays false, so the
                // error path below does not free it.
                fDocument = Doc;
                return fDocument->Schema();
            }
        }
        // Schemas may include or import each other: a location that is the
        // referring document's own, or that of a document that loaded it,
        // is that document, not one more copy.
        int Depth = 0;
        for (TComponent* C = Referring; C; C = C->Owner()) {
            auto* Doc = dynamic_cast<TxmlSchemaDocument*>(C);
            if (!Doc)
                continue;
            // Counts the schema documents on the owner chain, the referring one included. A
            // document loaded by the top one gives a depth of 2. The count works because each
            // loaded document is owned by the document that refers to it.
            ++Depth;
            if (Doc->DocumentURL() == Url) {
                fDocument = Doc;
                return fDocument->Schema();
            }
        }
        // Checked after the search for a known URL, so a reference back to a document already on
        // the chain still resolves at the limit; only loading one more is refused.
        if (Depth > SchemaMaxNesting) {
            fResolveMsg = Format("Schema references nested deeper than %d: %s", {SchemaMaxNesting, Location});
            return nullptr;
        }
        TxmlDocument* Loaded = nullptr;
        // A handler on the referring document replaces the standard loading entirely. It receives
        // the location as written, not the absolute URL.
        if (Referring->OnResolveReference)
            Loaded = Referring->OnResolveReference(Referring, GetDocumentClass(), Location);
        else
            Loaded = ResolveDocument(ReferrerOf(*Referring), Referring, GetDocumentClass(), Location).Document;
        auto* SchemaDoc = dynamic_cast<TxmlSchemaDocument*>(Loaded);
        // A document of another class is freed at once, since it has not been stored anywhere the
        // handler below would find it.
        if (!SchemaDoc) {
            if (Loaded)
                Loaded->Free();
            throw EInvalidCast("Invalid class typecast");
        }
        fDocument = SchemaDoc;
        // Both fields are set before InternalDocumentLoaded because that call can throw, as the
        // redefine form does. The handler below then finds the document and frees it.
        fOwnsDocument = true;
        InternalDocumentLoaded(SchemaDoc);
    }
    catch (const Exception& E) {
        fResolveMsg = E.Message();
        if (fOwnsDocument && fDocument)
            fDocument->Free();
        fDocument = nullptr;
        fOwnsDocument = false;
    }
    return fDocument ? fDocument->Schema() : nullptr;
}

// With AutoLoadImport the referenced document is loaded as soon as this item has been read;
// otherwise loading waits until something asks for the schema. A failure does not stop the
// reading, as it is only recorded.
void TXMLSchemaDocRef::ItemLoaded()
{
    auto* Referring = dynamic_cast<TxmlSchemaDocument*>(Document());
    if (Referring && Referring->AutoLoadImport())
        GetSchemaRef();
    TXMLSchemaItem::ItemLoaded();
}

bool TXMLSchemaInclude::GetisResolved()
{
    GetSchemaRef();
    return LoadedDocument() && LoadedDocument()->Schema();
}

// The class is fixed here, whatever the referring document prefers, because InternalDocumentLoaded
// accepts only a schema of the class that this document type creates.
TClass TXMLSchemaRedefine::GetDocumentClass() const
{
    return &TxmlRedefineSchemaDocument::ClassInfo;
}

// Puts the redefinitions in force: for each type child, the type of that name in the loaded schema
// is told of its replacement and its place in the type list is given to the child. Children that
// are not types are skipped, as are types the loaded schema does not know.
void TXMLSchemaRedefine::InternalDocumentLoaded(TxmlSchemaDocument* Doc)
{
    auto* Loaded = dynamic_cast<TxmlRedefineSchemaDef*>(Doc ? Doc->Schema() : nullptr);
    if (!Loaded)
        throw EInvalidCast("Invalid class typecast");
    Loaded->SetSchemaRedefine(this);
    for (int I = 0; I < Count(); ++I) {
        auto* Child = dynamic_cast<TXMLTypeDef*>(Items(I));
        if (!Child)
            continue;
        TXMLTypeDef* Old = Loaded->FindLocalDataType(Child->Name());
        if (!Old)
            continue;
        Old->SetRedefinedType(Child);
        // The old type is simple or complex and so stands in at most one of the two lists; either
        // list may be missing. If FindLocalDataType found the type in a schema included by the
        // loaded one, neither list has it, and only SetRedefinedType takes effect.
        for (TXMLSchemaItemList* List : {Loaded->SimpleTypeList(), Loaded->ComplexTypeList()}) {
            const int Index = List ? List->IndexOf(Old) : -1;
            if (Index < 0)
                continue;
            List->SetItems(Index, Child);
            break;
        }
    }
}

// The registry comes first, so a registered schema is used even when the import gives a location.
// Next the location is resolved, and only an import without one searches the referring document's
// schemas by namespace.
TXMLSchemaDef* TXMLSchemaImport::GetSchemaRef()
{
    const std::string Ns = nameSpace();
    if (SchemaRegistry)
        if (TXMLSchemaDef* S = SchemaRegistry->FindSchemaDef(Ns))
            return S;
    if (!SchemaLocation().empty())
        return ResolveLocation();
    auto* Referring = dynamic_cast<TxmlSchemaDocument*>(Document());
    if (!Referring)
        return nullptr;
    for (int I = 0; I < Referring->SchemaCount(); ++I)
        if (SameText(Referring->getSchemaDef(I)->TargetNamespace(), Ns))
            return Referring->getSchemaDef(I);
    return nullptr;
}

// ---------------------------------------------------------------- TXMLSchemaDef

TXMLSchemaDef::TXMLSchemaDef(TComponent* AOwner) : TXMLAnnotateItem(AOwner) {}

TXMLSchemaDef::~TXMLSchemaDef() = default;

int TXMLSchemaDef::CountOf(TListKind Kind) const
{
    // Children waiting to be classified are listed first, or they would be missing from the count.
    // The cast is needed because counting is const while the lists are filled late.
    const_cast<TXMLSchemaDef*>(this)->FlushPending();
    return fLists[Kind] ? fLists[Kind]->Count() : 0;
}

TXMLSchemaItem* TXMLSchemaDef::ItemOf(TListKind Kind, int Index) const
{
    // The range check goes through CountOf, which also flushes pending children and gives 0 for a
    // missing list. Past this line the list therefore exists and the index is valid.
    if (Index < 0 || Index >= CountOf(Kind))
        return nullptr;
    return fLists[Kind]->getItem(Index);
}

TXMLElementDef* TXMLSchemaDef::getElement(int Index) const
{
    return static_cast<TXMLElementDef*>(ItemOf(lkElements, Index));
}

TXMLAttributeDef* TXMLSchemaDef::getAttribute_(int Index) const
{
    return static_cast<TXMLAttributeDef*>(ItemOf(lkAttributes, Index));
}

TXMLSimpleTypeDef* TXMLSchemaDef::getSimpleTypeDef(int Index) const
{
    return dynamic_cast<TXMLSimpleTypeDef*>(ItemOf(lkSimpleTypes, Index));
}

TXMLComplexTypeDef* TXMLSchemaDef::getComplexTypeDef(int Index) const
{
    return dynamic_cast<TXMLComplexTypeDef*>(ItemOf(lkComplexTypes, Index));
}

TXMLElementGroup* TXMLSchemaDef::getElementGroup(int Index) const
{
    return static_cast<TXMLElementGroup*>(ItemOf(lkElementGroups, Index));
}

TXMLAttributeGroup* TXMLSchemaDef::getAttributeGroup(int Index) const
{
    return static_cast<TXMLAttributeGroup*>(ItemOf(lkAttributeGroups, Index));
}

TXMLSchemaImport* TXMLSchemaDef::getImport(int Index) const
{
    return static_cast<TXMLSchemaImport*>(ItemOf(lkImports, Index));
}

TXMLSchemaInclude* TXMLSchemaDef::getInclude(int Index) const
{
    return static_cast<TXMLSchemaInclude*>(ItemOf(lkIncludes, Index));
}

// Numbers the simple types first and the complex ones after them. With 2 simple and 3 complex
// types, index 1 is the second simple type and index 3 the second complex one; an index outside 0
// to 4 gives null.
TXMLTypeDef* TXMLSchemaDef::getDataTypeDef(int Index) const
{
    const int Simple = SimpleTypeDefCount();
    if (Index < Simple)
        return static_cast<TXMLTypeDef*>(ItemOf(lkSimpleTypes, Index));
    return static_cast<TXMLTypeDef*>(ItemOf(lkComplexTypes, Index - Simple));
}

// Keeps the lists by kind in step with the children. Only element nodes owned directly by the
// schema count; other nodes and deeper descendants are ignored.
void TXMLSchemaDef::Notification(TComponent* AComponent, TOperation Operation)
{
    TXMLAnnotateItem::Notification(AComponent, Operation);
    if (!AComponent || AComponent->Owner() != this)
        return;
    auto* Node = dynamic_cast<TxmlBase*>(AComponent);
    if (!Node || Node->ListKind() != TxmlListKind::Element)
        return;
    if (Operation == opInsert)
        ItemInserted(Node);
    else
        ItemRemoved(Node);
}

// A child that reports a name can usually be classified by now, so waiting children are listed
// here without waiting for the next count.
void TXMLSchemaDef::ChildRenamed(TxmlQualifiedBase* Child)
{
    TXMLAnnotateItem::ChildRenamed(Child);
    FlushPending();
}

void TXMLSchemaDef::FlushPending()
{
    // A child made with this schema as its owner is heard of before its
    // class is complete; it is listed once it is.
    if (FPending.empty())
        return;
    std::vector<TxmlBase*> Pending;
    // The waiting list is emptied before the loop because ItemInserted may put a node that is
    // still incomplete back into FPending, which must not be the vector being walked.
    Pending.swap(FPending);
    for (TxmlBase* Node : Pending)
        ItemInserted(Node);
}

// Sorts a child into the list of its kind and announces the change. The list is made when its
// first item arrives, so a null entry in fLists means that the schema has no item of that kind.
void TXMLSchemaDef::ItemInserted(TxmlBase* Node)
{
    auto* Item = dynamic_cast<TXMLSchemaItem*>(Node);
    if (!Item) {
        // A node that is not even a TxmlItem is still under construction and is kept for later.
        // One that is a TxmlItem but no schema item is complete and belongs in no list.
        if (!dynamic_cast<TxmlItem*>(Node))
            FPending.push_back(Node);
        return;
    }
    // Schema items of other kinds, such as annotations, match none of the tests and stay unlisted.
    // A redefine passes the include test through its base class.
    TListKind Kind;
    if (dynamic_cast<TXMLSimpleTypeDef*>(Item))
        Kind = lkSimpleTypes;
    else if (dynamic_cast<TXMLComplexTypeDef*>(Item))
        Kind = lkComplexTypes;
    else if (dynamic_cast<TXMLElementGroup*>(Item))
        Kind = lkElementGroups;
    else if (dynamic_cast<TXMLAttributeGroup*>(Item))
        Kind = lkAttributeGroups;
    else if (dynamic_cast<TXMLElementDef*>(Item))
        Kind = lkElements;
    else if (dynamic_cast<TXMLAttributeDef*>(Item))
        Kind = lkAttributes;
    else if (dynamic_cast<TXMLSchemaImport*>(Item))
        Kind = lkImports;
    else if (dynamic_cast<TXMLSchemaInclude*>(Item))
        Kind = lkIncludes;
    else
        return;
    auto& List = fLists[Kind];
    if (!List) {
        List = std::make_unique<TXMLSchemaItemList>(this);
        ListCreated(List.get());
    }
    List->Add(Item);
    if (!isUpdating())
        Changed(List->NotifyEvent(), 2, Item);
}

void TXMLSchemaDef::ItemRemoved(TxmlBase* Node)
{
    // A node can be removed before it was ever classified; left in FPending, it would be a
    // dangling pointer at the next flush.
    std::erase(FPending, Node);
    // By identity: a node being freed no longer tells its class.
    for (auto& List : fLists) {
        if (!List)
            continue;
        // The casts only convert the pointer for comparison, and the node is not used as a schema
        // item. This is why the search runs through all lists instead of choosing one by class.
        const int Index = List->IndexOf(static_cast<TXMLSchemaItem*>(static_cast<TxmlItem*>(Node)));
        if (Index < 0)
            continue;
        // The event number is read first, because the list is deleted below when its last item
        // goes.
        const int Event = List->NotifyEvent();
        List->Delete(Index);
        if (List->Count() == 0)
            List.reset();
        if (!isUpdating())
            Changed(Event, 3, Node);
        return;
    }
}

// A schema without targetNamespace answers with the constant NoTargetNameSpace and not with an
// empty string. Code that must recognise the missing attribute reads the attribute itself, as
// FindNameSpaceSchemaIn does.
std::string TXMLSchemaDef::TargetNamespace() const
{
    const std::string Ns = AttributeValue("targetNamespace");
    return Ns.empty() ? std::string(NoTargetNameSpace) : Ns;
}

void TXMLSchemaDef::SetTargetNamespace(std::string_view Prefix, std::string_view URI)
{
    // An empty URI gets no prefix, since XML namespaces do not allow a prefix to be bound to an
    // empty name.
    if (!URI.empty())
        AllocNameSpaceID(Prefix, URI, anlInThisElement);
    AddAttribute("targetNamespace", URI);
}

TFormChoice TXMLSchemaDef::AttributeFormDefault() const
{
    // Only the exact text "qualified" counts; a missing attribute or another value reads as
    // unqualified, the default of XML Schema. The setter accordingly gives an empty value for
    // unqualified.
    return AttributeValue("attributeFormDefault") == "qualified" ? fcQualified : fcUnqualified;
}

void TXMLSchemaDef::SetAttributeFormDefault(TFormChoice Value)
{
    setAttValue("attributeFormDefault", Value == fcQualified ? "qualified" : "");
}

TFormChoice TXMLSchemaDef::ElementFormDefault() const
{
    return AttributeValue("elementFormDefault") == "qualified" ? fcQualified : fcUnqualified;
}

void TXMLSchemaDef::SetElementFormDefault(TFormChoice Value)
{
    setAttValue("elementFormDefault", Value == fcQualified ? "qualified" : "");
}

// Prepares an empty schema element. The prefixes are declared before SetNameSpaceURI puts the
// element into the schema namespace, and the Add methods later pass that namespace on to the
// children they create.
void TXMLSchemaDef::Init(std::string_view iTargetNameSpace)
{
    AddNameSpaceDeclaration("xsd", XmlSchemaNS2001);
    AddNameSpaceDeclaration("xsi", XmlSchemaInstanceNS2001);
    SetTargetNamespace("tns", iTargetNameSpace);
    SetNameSpaceURI(XmlSchemaNS2001);
}

TXMLSimpleTypeDef* TXMLSchemaDef::AddSimpleType(std::string_view iName)
{
    // The class comes from SimpleTypeDefClass, so a schema class that answers otherwise gets its
    // own type objects here. A class that is not a simple type definition raises the exception
    // below.
    auto* T = dynamic_cast<TXMLSimpleTypeDef*>(NewChild(this, SimpleTypeDefClass(), "simpleType", NameSpaceURI()));
    if (!T)
        throw EInvalidCast("Invalid class typecast");
    T->SetName(iName);
    return T;
}

TXMLComplexTypeDef* TXMLSchemaDef::AddComplexType(std::string_view iName)
{
    auto* T = dynamic_cast<TXMLComplexTypeDef*>(NewChild(this, ComplexTypeDefClass(), "complexType", NameSpaceURI()));
    if (!T)
        throw EInvalidCast("Invalid class typecast");
    T->SetName(iName);
    return T;
}

TXMLElementDef* TXMLSchemaDef::AddElement(std::string_view iName, TXMLTypeDef* iType)
{
    auto* E = dynamic_cast<TXMLElementDef*>(NewChild(this, &TXMLElementDef::ClassInfo, "element", NameSpaceURI()));
    if (!E)
        throw EInvalidCast("Invalid class typecast");
    E->SetName(iName);
    if (iType)
        E->SetDataType(iType);
    return E;
}

TXMLComplexTypeDef* TXMLSchemaDef::AddExtensionType(std::string_view iName, std::string_view iExtName)
{
    TXMLComplexTypeDef* T = AddComplexType(iName);
    T->SetDerivationMethod(dmExtension);
    // The base is found by qualified name: "xsd:string" is looked up in the schema bound to xsd,
    // and a name without prefix in this schema and its includes. An unknown base throws, because
    // an extension cannot do without one.
    TXMLTypeDef* Base = FindDataType(iExtName);
    if (!Base)
        throw Exception("Data type \"" + std::string(iExtName) + "\" not found in schema");
    T->SetBaseType(Base);
    return T;
}

// Counts the elements of this schema that can stand in for the given head element and, if ls is
// given, appends them to it without clearing it. Included and imported schemas are not searched.
int TXMLSchemaDef::GetSubsitutionGroup(std::string_view iHeadNameSpaceURI, std::string_view iHeadName,
                                       std::vector<TXMLElementDef*>* ls) const
{
    int Count = 0;
    for (int I = 0; I < ElementCount(); ++I) {
        TXMLElementDef* E = getElement(I);
        if (!E->isSubstitutionOf(iHeadNameSpaceURI, iHeadName))
            continue;
        ++Count;
        if (ls)
            ls->push_back(E);
    }
    return Count;
}

// Builds the whole list at each call, so a loop over the index repeats the search every time;
// GetSubsitutionGroup with a vector does it once. An index out of range gives null.
TXMLElementDef* TXMLSchemaDef::GetSubsitutionGroupElement(std::string_view iHeadNameSpaceURI,
                                                          std::string_view iHeadName, int Index) const
{
    std::vector<TXMLElementDef*> ls;
    GetSubsitutionGroup(iHeadNameSpaceURI, iHeadName, &ls);
    return Index >= 0 && Index < static_cast<int>(ls.size()) ? ls[static_cast<std::size_t>(Index)] : nullptr;
}

TClass TXMLSchemaDef::ElementDefClass() const
{
    return &TXMLElementDef::ClassInfo;
}

TClass TXMLSchemaDef::RestrictionDefClass() const
{
    return &TXMLRestrictionDefEnumeration::ClassInfo;
}

TClass TXMLSchemaDef::ComplexTypeDefClass() const
{
    return &TXMLComplexTypeDef::ClassInfo;
}

TClass TXMLSchemaDef::SimpleTypeDefClass() const
{
    return &TXMLSimpleTypeDef::ClassInfo;
}

// Parent and attributes are ignored here, and the general class is returned. While a file is read,
// GetItemClassInContext arrives here through the document's method of the same name, so a schema
// class can choose by context.
TClass TXMLSchemaDef::GetElementDefClass(TxmlBase*, const std::vector<std::string>&) const
{
    return ElementDefClass();
}

TClass TXMLSchemaDef::GetRestrictionDefClass(TxmlBase*, const std::vector<std::string>&) const
{
    return RestrictionDefClass();
}

TClass TXMLSchemaDef::GetSimpleTypeDefClass(TxmlBase*, const std::vector<std::string>&) const
{
    return SimpleTypeDefClass();
}

TClass TXMLSchemaDef::GetComplexTypeDefClass(TxmlBase*, const std::vector<std::string>&) const
{
    return ComplexTypeDefClass();
}

// Searches this schema alone, without its includes. The generic kind walks the children directly
// and so finds named items of every sort; the others use the lists by kind.
TXMLSchemaItem* TXMLSchemaDef::FindOwn(TLocalKind Kind, std::string_view Name) const
{
    switch (Kind) {
    case lfItem:
        for (int I = 0; I < Count(); ++I) {
            auto* Item = dynamic_cast<TXMLSchemaItem*>(Items(I));
            if (Item && Item->Name() == Name)
                return Item;
        }
        return nullptr;
    case lfElement:
        for (int I = 0; I < ElementCount(); ++I)
            if (ExtractLocalName(getElement(I)->Name()) == Name)
                return getElement(I);
        return nullptr;
    case lfDataType:
        for (int I = 0; I < DataTypeDefCount(); ++I)
            if (TXMLTypeDef* T = getDataTypeDef(I); T && T->Name() == Name)
                return T;
        return nullptr;
    case lfElementGroup:
        for (int I = 0; I < ElementGroupCount(); ++I)
            if (getElementGroup(I)->Name() == Name)
                return getElementGroup(I);
        return nullptr;
    case lfAttributeGroup:
        for (int I = 0; I < AttributeGroupCount(); ++I)
            if (getAttributeGroup(I)->Name() == Name)
                return getAttributeGroup(I);
        return nullptr;
    }
    return nullptr;
}

// Searches the schema itself, then its includes depth first, so an own definition hides an
// included one and an earlier include a later one. Asking an include for its schema may load the
// document.
TXMLSchemaItem* TXMLSchemaDef::FindLocal(TLocalKind Kind, std::string_view Name, TSchemaChain& Chain) const
{
    // An empty name is refused before the chain is entered, as unnamed items would otherwise match
    // it. Keep this order: after a successful Enter, every way out must pass Leave.
    if (Name.empty() || !Chain.Enter(this))
        return nullptr;
    TXMLSchemaItem* Found = FindOwn(Kind, Name);
    for (int I = 0; !Found && I < IncludeCount(); ++I)
        if (TXMLSchemaDef* S = getInclude(I)->SchemaRef())
            Found = S->FindLocal(Kind, Name, Chain);
    Chain.Leave();
    return Found;
}

TXMLSchemaItem* TXMLSchemaDef::FindLocalItem(std::string_view LocalName) const
{
    // Each public look-up starts with a fresh chain, so a search does not depend on one made
    // before. The result can be cast statically because FindOwn returns only items of the
    // requested kind.
    TSchemaChain Chain;
    return FindLocal(lfItem, LocalName, Chain);
}

TXMLElementDef* TXMLSchemaDef::FindLocalElement(std::string_view LocalName) const
{
    TSchemaChain Chain;
    return static_cast<TXMLElementDef*>(FindLocal(lfElement, LocalName, Chain));
}

TXMLTypeDef* TXMLSchemaDef::FindLocalDataType(std::string_view LocalName) const
{
    TSchemaChain Chain;
    return static_cast<TXMLTypeDef*>(FindLocal(lfDataType, LocalName, Chain));
}

TXMLElementGroup* TXMLSchemaDef::FindLocalElementGroup(std::string_view LocalName) const
{
    TSchemaChain Chain;
    return static_cast<TXMLElementGroup*>(FindLocal(lfElementGroup, LocalName, Chain));
}

TXMLAttributeGroup* TXMLSchemaDef::FindLocalAttributeGroup(std::string_view LocalName) const
{
    TSchemaChain Chain;
    return static_cast<TXMLAttributeGroup*>(FindLocal(lfAttributeGroup, LocalName, Chain));
}

TXMLSchemaDef* TXMLSchemaDef::FindNameSpaceSchemaIn(std::string_view aNameSpace, TSchemaChain& Chain) const
{
    if (!Chain.Enter(this))
        return nullptr;
    TXMLSchemaDef* Found = nullptr;
    // A schema without target namespace answers to the empty string as well as to the constant
    // that TargetNamespace gives for it.
    if (aNameSpace == TargetNamespace() || (aNameSpace.empty() && AttributeValue("targetNamespace").empty()))
        Found = const_cast<TXMLSchemaDef*>(this);
    // The registry is asked before the imports, so a registered schema is found without loading
    // any document. Imports are then followed depth first, each starting with its own namespace.
    if (!Found && SchemaRegistry)
        Found = SchemaRegistry->FindSchemaDef(aNameSpace);
    for (int I = 0; !Found && I < ImportCount(); ++I)
        if (TXMLSchemaDef* S = getImport(I)->SchemaRef())
            Found = S->FindNameSpaceSchemaIn(aNameSpace, Chain);
    Chain.Leave();
    return Found;
}

TXMLSchemaDef* TXMLSchemaDef::FindNameSpaceSchema(std::string_view aNameSpace) const
{
    TSchemaChain Chain;
    return FindNameSpaceSchemaIn(aNameSpace, Chain);
}

// Adds the other schemas of the document when neither this schema nor its imports know the
// namespace. The document calls the plain FindNameSpaceSchema on each of them, so the search does
// not come back here.
TXMLSchemaDef* TXMLSchemaDef::FindNameSpaceSchemaGlobal(std::string_view aNameSpace) const
{
    if (TXMLSchemaDef* S = FindNameSpaceSchema(aNameSpace))
        return S;
    TxmlSchemaDocument* Doc = SchemaDocument();
    return Doc ? Doc->FindNameSpaceSchema(aNameSpace) : nullptr;
}

// Chooses the schema by the prefix of a qualified name. "tns:Order" leads to the schema of the URI
// bound to tns; "Order" stays in this schema, whatever the default namespace is. An empty name
// gives null.
TXMLSchemaDef* TXMLSchemaDef::FindSchemaOf(std::string_view iQName) const
{
    if (iQName.empty())
        return nullptr;
    const std::string Prefix = ExtractNameSpaceID(iQName);
    if (Prefix.empty())
        return const_cast<TXMLSchemaDef*>(this);
    return FindNameSpaceSchemaGlobal(FindNameSpaceURI(Prefix, true));
}

TXMLSchemaItem* TXMLSchemaDef::FindGlobal(std::string_view iQName) const
{
    // The schema is chosen by the prefix, and the rest of the name is searched there and in its
    // includes. The look-ups by kind below follow the same two steps.
    TXMLSchemaDef* S = FindSchemaOf(iQName);
    return S ? S->FindLocalItem(ExtractLocalName(iQName)) : nullptr;
}

TXMLElementGroup* TXMLSchemaDef::FindElementGroup(std::string_view iName) const
{
    TXMLSchemaDef* S = FindSchemaOf(iName);
    return S ? S->FindLocalElementGroup(ExtractLocalName(iName)) : nullptr;
}

TXMLAttributeGroup* TXMLSchemaDef::FindAttributeGroup(std::string_view iName) const
{
    TXMLSchemaDef* S = FindSchemaOf(iName);
    return S ? S->FindLocalAttributeGroup(ExtractLocalName(iName)) : nullptr;
}

TXMLTypeDef* TXMLSchemaDef::FindDataType(std::string_view iName) const
{
    TXMLSchemaDef* S = FindSchemaOf(iName);
    return S ? S->FindLocalDataType(ExtractLocalName(iName)) : nullptr;
}

TXMLElementDef* TXMLSchemaDef::FindElement(std::string_view iNameSpaceURI, std::string_view iLocalName) const
{
    TXMLSchemaDef* S = FindNameSpaceSchemaGlobal(iNameSpaceURI);
    return S ? S->FindLocalElement(iLocalName) : nullptr;
}

TXMLTypeDef* TXMLSchemaDef::FindDataType(std::string_view iNameSpaceURI, std::string_view iLocalName) const
{
    TXMLSchemaDef* S = FindNameSpaceSchemaGlobal(iNameSpaceURI);
    return S ? S->FindLocalDataType(iLocalName) : nullptr;
}

TxmlSchemaDocument* TXMLSchemaDef::SchemaDocument() const
{
    return OutermostSchemaDocument(this);
}

bool TXMLSchemaDef::Generate(TXMLSchemaNode* iElement, TxmlBase* iNode, ISchemaGenerate* iCtx)
{
    // Holds a reference to the context during generation, so it is not released while nodes still
    // use it.
    TIntfPtr<ISchemaGenerate> Hold(iCtx);
    return iElement && iElement->Generate(iNode, iCtx, nullptr);
}

// ---------------------------------------------------------------- TxmlSchemaDocument

TxmlSchemaDocument::TxmlSchemaDocument(TComponent* AOwner) : TxmlDocument(AOwner) {}

TxmlSchemaDocument::~TxmlSchemaDocument()
{
    // The list may hold schemas of documents this one owns, freed with it.
    fSchemaList.reset();
    fSchema = nullptr;
}

// Makes a document with an initialised, empty schema. Both classes are optional: without
// DocumentClass a plain schema document is made, and without iClass the document names the schema
// class.
TxmlSchemaDocument* TxmlSchemaDocument::CreateSchema(TComponent* aOwner, std::string_view iTargetNameSpace,
                                                     TxmlSchemaDefClass iClass, TClass DocumentClass)
{
    TxmlSchemaDocument* Doc = nullptr;
    if (DocumentClass) {
        Doc = dynamic_cast<TxmlSchemaDocument*>(DocumentClass->CreateInstance(aOwner));
        if (!Doc)
            throw EInvalidCast("Invalid class typecast");
    } else {
        Doc = new TxmlSchemaDocument(aOwner);
    }
    // The schema is created without owner and inserted afterwards, so the document hears of an
    // object whose class is complete. Until then the pointer owns it and frees it if the cast
    // fails.
    TxmlPtr<TxmlItem> Schema(TxmlItem::CreateOfClass(iClass ? iClass : Doc->GetSchemaDefClass(), nullptr, "schema"));
    auto* Def = dynamic_cast<TXMLSchemaDef*>(Schema.get());
    if (!Def) {
        Doc->Free();
        throw EInvalidCast("Invalid class typecast");
    }
    Doc->InsertComponent(Schema.release());
    Def->Init(iTargetNameSpace);
    // Called last, so that a document reacting to the new schema finds it inserted and its
    // namespaces declared.
    Doc->SchemaCreated();
    return Doc;
}

int TxmlSchemaDocument::SchemaCount() const
{
    // Schemas still waiting for their class are taken in first. A single schema needs no list, so
    // the count comes from fSchema until a second one makes AddSchemaDef create it.
    const_cast<TxmlSchemaDocument*>(this)->TakePending();
    if (fSchemaList)
        return fSchemaList->Count();
    return fSchema ? 1 : 0;
}

TXMLSchemaDef* TxmlSchemaDocument::getSchemaDef(int Index) const
{
    const_cast<TxmlSchemaDocument*>(this)->TakePending();
    if (fSchemaList)
        return Index >= 0 && Index < fSchemaList->Count() ? fSchemaList->getSchema(Index) : nullptr;
    return Index == 0 ? fSchema : nullptr;
}

// The first schema goes into fSchema alone; the second creates the list, which then receives both,
// so fSchema remains the main schema and also stands first in the list. Schemas of referenced
// documents arrive here too, so not every entry is owned by this document.
void TxmlSchemaDocument::AddSchemaDef(TXMLSchemaDef* iSchema)
{
    if (!iSchema)
        return;
    if (!fSchema && !fSchemaList) {
        fSchema = iSchema;
        return;
    }
    if (!fSchemaList) {
        fSchemaList = std::make_unique<TxmlSchemaDefList>();
        fSchemaList->Add(fSchema);
    }
    fSchemaList->Add(iSchema);
}

// When the main schema goes, the first one left in the list takes its place. The list itself is
// kept, even when it becomes empty.
void TxmlSchemaDocument::RemoveSchemaDef(TXMLSchemaDef* iSchema)
{
    if (fSchemaList) {
        fSchemaList->Remove(iSchema);
        if (fSchema == iSchema)
            fSchema = fSchemaList->Count() > 0 ? fSchemaList->getSchema(0) : nullptr;
        return;
    }
    if (fSchema == iSchema)
        fSchema = nullptr;
}

void TxmlSchemaDocument::Notification(TComponent* AComponent, TOperation Operation)
{
    TxmlDocument::Notification(AComponent, Operation);
    if (!AComponent || AComponent->Owner() != this)
        return;
    auto* Node = dynamic_cast<TxmlBase*>(AComponent);
    if (!Node || Node->ListKind() != TxmlListKind::Element)
        return;
    if (Operation == opInsert) {
        // The schema may be announced while its base classes are still being constructed, when the
        // cast fails. It then waits in FPending until TakePending can recognise it.
        if (auto* S = dynamic_cast<TXMLSchemaDef*>(Node))
            AddSchemaDef(S);
        else if (!dynamic_cast<TxmlItem*>(Node))
            FPending.push_back(Node);
        return;
    }
    // A node freed before it was recognised must leave the waiting list, or TakePending would
    // touch it later.
    std::erase(FPending, Node);
    // By identity: a node being freed no longer tells its class.
    if (fSchemaList) {
        for (int I = 0; I < fSchemaList->Count(); ++I)
            if (static_cast<TxmlBase*>(fSchemaList->getSchema(I)) == Node) {
                // The loop has to end here, because the removal shifts the entries behind this
                // index.
                RemoveSchemaDef(fSchemaList->getSchema(I));
                return;
            }
        return;
    }
    if (fSchema && static_cast<TxmlBase*>(fSchema) == Node)
        fSchema = nullptr;
}

void TxmlSchemaDocument::ChildRenamed(TxmlQualifiedBase* Child)
{
    TxmlDocument::ChildRenamed(Child);
    TakePending();
}

void TxmlSchemaDocument::TakePending()
{
    if (FPending.empty())
        return;
    std::vector<TxmlBase*> Pending;
    // Swapped out first, as nodes that are still incomplete go back into FPending during the loop.
    Pending.swap(FPending);
    for (TxmlBase* Node : Pending) {
        if (auto* S = dynamic_cast<TXMLSchemaDef*>(Node))
            AddSchemaDef(S);
        else if (!dynamic_cast<TxmlItem*>(Node))
            FPending.push_back(Node);
    }
}

// Forgets the schemas of the previous content before new content is read, so that the schema
// element of the new file becomes the main one instead of being added behind an old one.
void TxmlSchemaDocument::BeforeLoad()
{
    TxmlDocument::BeforeLoad();
    fSchema = nullptr;
    fSchemaList.reset();
    FPending.clear();
}

TClass TxmlSchemaDocument::GetDocRefClass() const
{
    return &TxmlSchemaDocument::ClassInfo;
}

TClass TxmlSchemaDocument::GetSchemaDefClass() const
{
    return &TXMLSchemaDef::ClassInfo;
}

// The choice belongs to the schema once there is one; before that the standard class is used. The
// three methods below work the same way for their kinds.
TClass TxmlSchemaDocument::GetElementDefClass(TxmlBase* Parent, const std::vector<std::string>& Attributes) const
{
    TXMLSchemaDef* S = Schema();
    return S ? S->GetElementDefClass(Parent, Attributes) : &TXMLElementDef::ClassInfo;
}

TClass TxmlSchemaDocument::GetRestrictionDefClass(TxmlBase* Parent, const std::vector<std::string>& Attributes) const
{
    TXMLSchemaDef* S = Schema();
    return S ? S->GetRestrictionDefClass(Parent, Attributes) : &TXMLRestrictionDefEnumeration::ClassInfo;
}

TClass TxmlSchemaDocument::GetSimpleTypeDefClass(TxmlBase* Parent, const std::vector<std::string>& Attributes) const
{
    TXMLSchemaDef* S = Schema();
    return S ? S->GetSimpleTypeDefClass(Parent, Attributes) : &TXMLSimpleTypeDef::ClassInfo;
}

TClass TxmlSchemaDocument::GetComplexTypeDefClass(TxmlBase* Parent, const std::vector<std::string>& Attributes) const
{
    TXMLSchemaDef* S = Schema();
    return S ? S->GetComplexTypeDefClass(Parent, Attributes) : &TXMLComplexTypeDef::ClassInfo;
}

bool TxmlSchemaDocument::isSchemaNameSpaceURI(std::string_view iURI)
{
    return iURI == XmlSchemaNS2001 || iURI == XmlSchemaNS2000 || iURI == XmlSchemaNS1999;
}

// Compares the namespace of the schema element itself, that is the version of the schema language,
// and not the target namespace. GetItemClassInContext uses it to tell schema tags from foreign
// ones.
TXMLSchemaDef* TxmlSchemaDocument::FindSchemaDefByNS(std::string_view aURI) const
{
    for (int I = 0; I < SchemaCount(); ++I)
        if (SameText(getSchemaDef(I)->NameSpaceURI(), aURI))
            return getSchemaDef(I);
    return nullptr;
}

TXMLElementDef* TxmlSchemaDocument::FindElement(std::string_view iNameSpaceURI, std::string_view iLocalName) const
{
    for (int I = 0; I < SchemaCount(); ++I)
        if (TXMLElementDef* E = getSchemaDef(I)->FindElement(iNameSpaceURI, iLocalName))
            return E;
    return nullptr;
}

// Must stay with the plain form of the schema look-up: the global form calls this method and the
// two would call each other without end.
TXMLSchemaDef* TxmlSchemaDocument::FindNameSpaceSchema(std::string_view aNameSpace) const
{
    for (int I = 0; I < SchemaCount(); ++I)
        if (TXMLSchemaDef* S = getSchemaDef(I)->FindNameSpaceSchema(aNameSpace))
            return S;
    return nullptr;
}

TXMLTypeDef* TxmlSchemaDocument::FindDataType(std::string_view iNameSpaceURI, std::string_view iTypeName) const
{
    for (int I = 0; I < SchemaCount(); ++I)
        if (TXMLTypeDef* T = getSchemaDef(I)->FindDataType(iNameSpaceURI, iTypeName))
            return T;
    // Last resort for types in a registered namespace that none of the document's schemas leads
    // to.
    if (SchemaRegistry)
        if (TXMLSchemaDef* S = SchemaRegistry->FindSchemaDef(iNameSpaceURI))
            return S->FindLocalDataType(iTypeName);
    return nullptr;
}

namespace {

// The value of the "name=value" text named Name among the start tag's
// attributes; Found tells whether it is there.
std::string PendingAttribute(const std::vector<std::string>& Attributes, std::string_view Name, bool& Found)
{
    for (const std::string& Att : Attributes) {
        // Splits at the first equals sign only, so a value containing one stays whole:
        // "source=a=b" gives "a=b" for "source".
        const std::size_t Eq = Att.find('=');
        if (Eq == std::string::npos || std::string_view(Att).substr(0, Eq) != Name)
            continue;
        Found = true;
        return Att.substr(Eq + 1);
    }
    Found = false;
    return {};
}

struct TSchemaTag
{
    std::string_view Name;
    const TClassInfo* Class;  // nullptr: chosen by the schema
};

// Maps the tags whose class does not depend on context. Those that do (group, element,
// enumeration, simpleType and complexType) are handled before the table is searched. Tags given as
// TxmlItem are kept as plain items and so appear in none of the schema's lists.
constexpr TSchemaTag SchemaTags[] = {
    {"all", &TXMLAll::ClassInfo},
    {"annotation", &TXMLAnnotation::ClassInfo},
    {"any", &TxmlItem::ClassInfo},
    {"anyAttribute", &TxmlItem::ClassInfo},
    {"appinfo", &TXMLAppInfo::ClassInfo},
    {"attribute", &TXMLAttributeDef::ClassInfo},
    {"attributeGroup", &TXMLAttributeGroup::ClassInfo},
    {"choice", &TXMLChoice::ClassInfo},
    {"complexContent", &TXMLComplexContent::ClassInfo},
    {"documentation", &TXMLDocumentation::ClassInfo},
    {"extension", &TXMLTypeExtension::ClassInfo},
    {"field", &TxmlItem::ClassInfo},
    {"fractionDigits", &TXMLRestrictionDefFractionDigits::ClassInfo},
    {"import", &TXMLSchemaImport::ClassInfo},
    {"include", &TXMLSchemaInclude::ClassInfo},
    {"key", &TxmlItem::ClassInfo},
    {"keyref", &TxmlItem::ClassInfo},
    {"length", &TXMLRestrictionDefLength::ClassInfo},
    {"list", &TXMLTypeList::ClassInfo},
    {"maxExclusive", &TXMLRestrictionDefMaxExclusive::ClassInfo},
    {"maxInclusive", &TXMLRestrictionDefMaxInclusive::ClassInfo},
    {"maxLength", &TXMLRestrictionDefMaxLength::ClassInfo},
    {"minExclusive", &TXMLRestrictionDefMinExclusive::ClassInfo},
    {"minInclusive", &TXMLRestrictionDefMinInclusive::ClassInfo},
    {"minLength", &TXMLRestrictionDefMinLength::ClassInfo},
    {"notation", &TxmlItem::ClassInfo},
    {"pattern", &TXMLRestrictionDefPattern::ClassInfo},
    {"redefine", &TXMLSchemaRedefine::ClassInfo},
    {"restriction", &TXMLTypeRestriction::ClassInfo},
    {"schema", &TXMLSchemaDef::ClassInfo},
    {"selector", &TxmlItem::ClassInfo},
    {"sequence", &TXMLSequence::ClassInfo},
    {"simpleContent", &TXMLSimpleContent::ClassInfo},
    {"totalDigits", &TXMLRestrictionDefTotalDigits::ClassInfo},
    {"union", &TXMLTypeUnion::ClassInfo},
    {"unique", &TxmlItem::ClassInfo},
    {"whiteSpace", &TXMLRestrictionDefWhiteSpace::ClassInfo},
};

} // namespace

// Chooses the class for an element about to be created while a file is read. It works out the
// element's namespace first and applies the schema classes only if that is the namespace of a
// schema element in this document; foreign elements get the general class.
TClass TxmlSchemaDocument::GetItemClassInContext(TxmlBase* Parent, std::string_view Name,
                                                 const std::vector<std::string>& Attributes) const
{
    const std::string Local = ExtractLocalName(Name);
    // Before the schema exists there is nothing to compare namespaces with, so the root is
    // recognised by its local name alone, ignoring case.
    if (!Schema())
        return SameText(Local, "schema") ? GetSchemaDefClass() : &TxmlItem::ClassInfo;
    auto* ParentItem = dynamic_cast<TxmlItem*>(Parent);
    const std::string Prefix = ExtractNameSpaceID(Name);
    bool Found = false;
    // The element does not exist yet, so a namespace it declares on itself is visible only among
    // the attributes of its start tag. These come first, as a declaration on the element overrides
    // an inherited one; for "xsd:element" the attribute sought is "xmlns:xsd".
    std::string Uri = PendingAttribute(Attributes, Prefix.empty() ? std::string("xmlns") : "xmlns:" + Prefix, Found);
    if (!Found && ParentItem)
        Uri = Prefix.empty() ? ParentItem->NameSpaceURI() : ParentItem->FindNameSpaceURI(Prefix, true);
    if (!FindSchemaDefByNS(Uri))
        return GetItemClass(Name);
    // The same tag has two meanings: directly below the schema it defines a group, elsewhere it
    // uses one inside a content model.
    if (Local == "group")
        return dynamic_cast<TXMLSchemaDef*>(Parent) ? &TXMLElementGroup::ClassInfo : &TXMLGroupItem::ClassInfo;
    if (Local == "element")
        return GetElementDefClass(Parent, Attributes);
    if (Local == "enumeration")
        return GetRestrictionDefClass(Parent, Attributes);
    if (Local == "simpleType")
        return GetSimpleTypeDefClass(Parent, Attributes);
    if (Local == "complexType")
        return GetComplexTypeDefClass(Parent, Attributes);
    for (const TSchemaTag& Tag : SchemaTags)
        if (Tag.Name == Local)
            return Tag.Class;
    return GetItemClass(Name);
}

// Gives the loaded schema the class that TXMLSchemaRedefine::InternalDocumentLoaded requires; with
// the ordinary class that method would throw.
TClass TxmlRedefineSchemaDocument::GetSchemaDefClass() const
{
    return &TxmlRedefineSchemaDef::ClassInfo;
}

// ---------------------------------------------------------------- TxmlSchemaDefList

void TxmlSchemaDefList::Add(TXMLSchemaDef* iSchema)
{
    // The namespace is recorded at this moment and not followed afterwards, so a schema whose
    // target namespace changes later is still found under the old one. The schema must not be
    // null.
    FItems.emplace_back(iSchema->TargetNamespace(), iSchema);
}

void TxmlSchemaDefList::Insert(int Index, TXMLSchemaDef* iSchema)
{
    // The index is limited to the list: -3 inserts at the front, and 10 in a list of two appends
    // at the end.
    const std::size_t At = std::min(static_cast<std::size_t>(std::max(Index, 0)), FItems.size());
    FItems.emplace(FItems.begin() + static_cast<std::ptrdiff_t>(At), iSchema->TargetNamespace(), iSchema);
}

// Goes by the schema and not by its namespace, and removes only its first entry. An unknown schema
// is ignored.
void TxmlSchemaDefList::Remove(TXMLSchemaDef* iSchema)
{
    for (auto It = FItems.begin(); It != FItems.end(); ++It)
        if (It->second == iSchema) {
            FItems.erase(It);
            return;
        }
}

TXMLSchemaDef* TxmlSchemaDefList::FindSchemaDef(std::string_view iNameSpaceURI) const
{
    // Case is ignored, and the first match wins, so a schema inserted at the front takes
    // precedence over others of the same namespace.
    for (const auto& [Ns, Schema] : FItems)
        if (AnsiSameText(Ns, iNameSpaceURI))
            return Schema;
    return nullptr;
}

// Loads a schema from its text and returns the document, which the caller must keep and free; the
// list only points to the schema inside it. If loading throws, the document is freed. A text
// without schema still returns its document but registers nothing.
TxmlSchemaDocument* TxmlSchemaDefList::RegisterSchema(std::string_view iSchema)
{
    TxmlPtr<TxmlSchemaDocument> Doc(new TxmlSchemaDocument(nullptr));
    LoadfromString(*Doc, iSchema);
    if (TXMLSchemaDef* S = Doc->Schema())
        Add(S);
    return Doc.release();
}

namespace {

// The documents of the built-in schemas while the unit holds them: one a
// caller unregisters is the caller's to free from then on.
TxmlSchemaDocument* BuiltInDocuments[BuiltInSchemaCount] = {};

} // namespace

TxmlSchemaDocument* TxmlSchemaDefList::UnRegisterSchema(std::string_view iNameSpaceURI)
{
    for (auto It = FItems.begin(); It != FItems.end(); ++It) {
        if (!AnsiSameText(It->first, iNameSpaceURI))
            continue;
        TXMLSchemaDef* S = It->second;
        FItems.erase(It);
        auto* Doc = dynamic_cast<TxmlSchemaDocument*>(S->Document());
        // A built-in document handed to the caller is struck from the array, or FreeBuiltInSchemas
        // would free it a second time. The array entry is taken by reference so that it can be
        // cleared.
        for (TxmlSchemaDocument*& BuiltIn : BuiltInDocuments)
            if (BuiltIn && BuiltIn == Doc)
                BuiltIn = nullptr;
        return Doc;
    }
    return nullptr;
}

// ---------------------------------------------------------------- unit

namespace {

// Takes each built-in schema the unit still holds out of the registry and
// frees its document. By the schema itself, not its namespace: a schema a
// caller registered for the same namespace stays the caller's.
void FreeBuiltInSchemas()
{
    for (TxmlSchemaDocument*& Doc : BuiltInDocuments) {
        // The slot is cleared before the document is freed, so a second call finds nothing to do.
        // Slots never filled, as after a failed start, are skipped.
        TxmlSchemaDocument* Held = std::exchange(Doc, nullptr);
        if (!Held)
            continue;
        // The registry entry must go while the schema still exists, as it points into the document
        // freed next.
        if (SchemaRegistry && Held->Schema())
            SchemaRegistry->Remove(Held->Schema());
        Held->Free();
    }
}

void InitializeXmlSchemas()
{
    // The registry has to exist before the built-in schemas are loaded: they are registered in it,
    // and an import inside one looks there for schemas registered earlier.
    SchemaRegistry = new TxmlSchemaDefList;
    // The escapes in the titles are the UTF-8 bytes of "é". A hex escape takes in every hex digit
    // that follows, so the literal would have to be split if the next letter were one of a to f.
    glbXMLDocumentMapper->RegisterDocumentClass(
        &TxmlSchemaDocument::ClassInfo, XmlSchemaNS2001, "Sch\xC3\xA9ma 2001", ".xsd",
        "<?xml version=\"1.0\"?>\r\n<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\r\n</xsd:schema>");
    glbXMLDocumentMapper->RegisterDocumentClass(&TxmlSchemaDocument::ClassInfo, XmlSchemaNS2000, "Sch\xC3\xA9ma 2000",
                                                "", "");
    glbXMLDocumentMapper->RegisterDocumentClass(&TxmlSchemaDocument::ClassInfo, XmlSchemaNS1999, "Sch\xC3\xA9ma 1999",
                                                "", "");
    glbXMLDocumentMapper->RegisterDocumentClass(
        &TxmlSchemaInstanceDocument::ClassInfo, XmlSchemaInstanceNS2001, "Sch\xC3\xA9ma Instance", ".xsi",
        "<?xml version=\"1.0\"?>\r\n<xsi:root xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\r\n</xsi:root>");
    try {
        for (int I = 0; I < BuiltInSchemaCount; ++I)
            BuiltInDocuments[I] = SchemaRegistry->RegisterSchema(BuiltInSchemaText(I));
    }
    catch (...) {
        // Schemas loaded before the failure are freed and the registry is removed, so a failed
        // start leaves no half-filled registry; the exception then goes on to the caller.
        FreeBuiltInSchemas();
        delete std::exchange(SchemaRegistry, nullptr);
        throw;
    }
}

void FinalizeXmlSchemas()
{
    // The documents go before the registry, because FreeBuiltInSchemas still takes their entries
    // out of it.
    FreeBuiltInSchemas();
    delete std::exchange(SchemaRegistry, nullptr);
}

} // namespace

// The document mapper is named as a dependency because InitializeXmlSchemas registers its document
// classes there without checking for null.
const TUnit UnitXmlSchemas = {"xmlschemas", &InitializeXmlSchemas, &FinalizeXmlSchemas, {&UnitXmlDocMapper}};
