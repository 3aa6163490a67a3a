/*
 * Keeps the top-level nodes of an XML document in step with component ownership and answers
 * look-ups over them. Creating a node with the document as owner, or freeing it, reaches
 * Notification, which alone adds to or erases from the element and prologue lists; Clear and
 * Assign rely on that instead of editing the lists themselves. Namespace queries go through one
 * designated element that may sit at any depth, so it is checked again each time it is asked for.
 * Entities live in a vector in declaration order plus an index by name, with removed entries
 * compacted late. After a write, AfterWrite decides from counts taken earlier whether the tree
 * still has to be walked.
 */
#include "xmldocument.h"

#include "xmldocstore.h"
#include "xmlescape.h"
#include "xmlprs.h"
#include "xmlwriter.h"

#include "fileutil.h"
#include "storedforms.h"
#include "sysutils.h"
#include "typinfo.h"
#include "ustring.h"

#include <algorithm>
#include <utility>

// Both class records are constant-initialised, so static initialisers in other source files may
// use them whatever order those run in.
constinit const TClassInfo TxmlDocument::ClassInfo =
    MakeClassInfo<TxmlDocument>("TxmlDocument", &TxmlBase::ClassInfo);
constinit const TClassInfo TxmlFragment::ClassInfo =
    MakeClassInfo<TxmlFragment>("TxmlFragment", &TxmlDocument::ClassInfo);

TxmlDocument::TxmlDocument(TComponent* AOwner) : TxmlBase(AOwner) {}

TxmlDocument::~TxmlDocument()
{
    // The owned nodes go with the base classes; their removal notices find
    // no list any more.
    FItems.clear();
    FPrologues.clear();
    // Withdraws the free notification registered on the element, so that it keeps no reference to
    // a document being destroyed.
    SetNameSpaceElement(nullptr);
    // Gives back this document's share of the process-wide FExcluding; without it
    // AnyExcludeNameSpaces would stay true after the document is gone.
    ClearExcludeNameSpaces();
}

void TxmlDocument::DefineProperties(TFiler& Filer)
{
    TxmlBase::DefineProperties(Filer);
    Filer.DefineBinaryProperty(
        "xmldata", [this](TStream& Stream) { ReadXmlData(*this, Stream); },
        [this](TStream& Stream) { WriteXmlData(*this, Stream); }, BinaryStored());
}

void TxmlDocument::GetChildren(const TGetChildProc& Proc, TComponent* Root)
{
    // With the content already in "xmldata", reporting the nodes as children too would store them
    // twice.
    if (BinaryStored())
        return;
    TxmlBase::GetChildren(Proc, Root);
}

TxmlItem* TxmlDocument::Items(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return static_cast<TxmlItem*>(FItems[static_cast<std::size_t>(Index)]);
}

TxmlItem* TxmlDocument::DocumentElement() const
{
    return FItems.empty() ? nullptr : static_cast<TxmlItem*>(FItems.front());
}

// Runs on insertion and removal of components. The namespace element is compared before the
// ownership test because it may belong to a nested element; everything after that test concerns
// direct children alone.
void TxmlDocument::Notification(TComponent* AComponent, TOperation Operation)
{
    // The namespace element going, wherever it sits: the free notice comes
    // while it is still whole, before its owner hears of it.
    if (Operation == opRemove && AComponent && static_cast<TComponent*>(fNameSpaceElement) == AComponent)
        fNameSpaceElement = nullptr;
    TxmlBase::Notification(AComponent, Operation);
    if (!AComponent || AComponent->Owner() != this)
        return;
    auto* Node = XmlNodeAs<TxmlBase>(AComponent);
    if (!Node)
        return;
    // Signalled before the list kind is looked at, so nodes that belong to neither list count as a
    // change of the tree as well.
    TreeChanged();
    if (Node->ListKind() == TxmlListKind::Prologue) {
        if (Operation == opInsert)
            FPrologues.push_back(Node);
        else
            std::erase(FPrologues, Node);
        return;
    }
    if (Node->ListKind() != TxmlListKind::Element)
        return;
    if (Operation == opInsert) {
        // Count() is read before the push, so it is the position the node is about to take: the
        // fourth element gets hint 3.
        Node->FListHint = Count();
        FItems.push_back(Node);
        return;
    }
    const int I = IndexOfNode(Node);
    if (I < 0)
        return;
    // Elements behind the erased one keep hints that are now one too high. They are not renumbered
    // here; IndexOfNode checks a hint before trusting it and repairs it when asked.
    FItems.erase(FItems.begin() + I);
    // Covers the designated element leaving as part of this node's subtree, as well as being the
    // node itself.
    if (fNameSpaceElement && (static_cast<TxmlBase*>(fNameSpaceElement) == Node || IsOwnedBy(fNameSpaceElement, Node)))
        SetNameSpaceElement(nullptr);
}

void TxmlDocument::SetNameSpaceElement(TxmlItem* Value)
{
    // Returning here also keeps the same element from being registered for its free notice a
    // second time.
    if (Value == fNameSpaceElement)
        return;
    if (fNameSpaceElement)
        RemoveFreeNotification(fNameSpaceElement);
    fNameSpaceElement = Value;
    if (Value)
        Value->FreeNotification(this);
}

// A getter that may change state: an element found outside the document is forgotten and its free
// notice withdrawn.
TxmlItem* TxmlDocument::GetNameSpaceElement() const
{
    // Insertions and removals are not passed down a tree, so an element
    // taken out with a subtree holding it is found out here, when asked.
    if (fNameSpaceElement && !IsOwnedBy(fNameSpaceElement, this))
        const_cast<TxmlDocument*>(this)->SetNameSpaceElement(nullptr);
    return fNameSpaceElement;
}

void TxmlDocument::NoNameSpaceElement() const
{
    throw Exception("Document has no nameSpaceElement");
}

std::string TxmlDocument::GetNameSpaceURI() const
{
    // Answers from the first top-level element, not from the designated namespace element, so it
    // works without one and gives an empty string for an empty document.
    TxmlItem* Root = DocumentElement();
    return Root ? Root->NameSpaceURI() : std::string();
}

std::string TxmlDocument::FindNameSpaceID(std::string_view Uri) const
{
    TxmlItem* E = NameSpaceElement();
    if (!E)
        NoNameSpaceElement();
    return E->FindNameSpaceID(Uri, false);
}

std::string TxmlDocument::FindNameSpaceURI(std::string_view Prefix) const
{
    TxmlItem* E = NameSpaceElement();
    if (!E)
        NoNameSpaceElement();
    return E->FindNameSpaceURI(Prefix, false);
}

std::string TxmlDocument::AllocNameSpaceID(std::string_view Root, std::string_view Uri)
{
    TxmlItem* E = NameSpaceElement();
    if (!E)
        NoNameSpaceElement();
    return E->AllocNameSpaceID(Root, Uri, anlInTheNameSpaceElement);
}

std::string TxmlDocument::GetQualifiedName(std::string_view Uri, std::string_view LocalName)
{
    TxmlItem* E = NameSpaceElement();
    if (!E)
        NoNameSpaceElement();
    // May add a declaration to the namespace element when the URI has no prefix yet. A prefix "p"
    // with local name "item" gives "p:item"; an empty prefix gives the bare "item".
    const std::string Prefix = E->AllocNameSpaceID({}, Uri, anlInTheNameSpaceElement);
    return Prefix.empty() ? std::string(LocalName) : Prefix + ":" + std::string(LocalName);
}

bool TxmlDocument::HasNameSpace(std::string_view Uri) const
{
    TxmlItem* E = NameSpaceElement();
    return E && E->FindNameSpaceAttribute(Uri, false);
}

void TxmlDocument::AddExcludeNameSpace(std::string_view Uri)
{
    if (!fExcludeNameSpaces) {
        fExcludeNameSpaces = std::make_unique<std::vector<std::string>>();
        // Counts documents, not URIs: three URIs added to one document raise it by one, matching
        // the single decrement in ClearExcludeNameSpaces. Relaxed order is enough for a counter
        // that publishes no other data.
        FExcluding.fetch_add(1, std::memory_order_relaxed);
    }
    fExcludeNameSpaces->emplace_back(Uri);
}

void TxmlDocument::ClearExcludeNameSpaces()
{
    if (!fExcludeNameSpaces)
        return;
    fExcludeNameSpaces.reset();
    FExcluding.fetch_sub(1, std::memory_order_relaxed);
}

bool TxmlDocument::ExcludeNameSpace(std::string_view Uri) const
{
    if (!fExcludeNameSpaces)
        return false;
    // URIs are compared without regard to ASCII case, and a URI added twice is simply held twice.
    return std::any_of(fExcludeNameSpaces->begin(), fExcludeNameSpaces->end(),
                       [Uri](const std::string& U) { return SameText(U, Uri); });
}

std::string TxmlDocument::GetAsString() const
{
    std::string Result;
    for (TxmlBase* Node : FItems)
        Result += Node->GetAsString();
    return Result;
}

IxNode* TxmlDocument::getxNodeItem(int Index) const
{
    // Unlike Items, an index out of range answers nullptr instead of raising.
    if (Index < 0 || Index >= Count())
        return nullptr;
    return FItems[static_cast<std::size_t>(Index)];
}

int TxmlDocument::IndexOfChild(const TxmlItem* Item) const
{
    return IndexOfNode(const_cast<TxmlItem*>(Item));
}

// Tries the position remembered in the node, then falls back to a linear search. A wrong hint
// therefore costs time, not correctness, and a node that is not in the list costs a full scan and
// answers -1.
int TxmlDocument::IndexOfNode(IxNode* Node) const
{
    const auto* Object = dynamic_cast<const TxmlBase*>(Node);
    if (!Object)
        return -1;
    const int N = Count();
    // A reference into the node, so the assignment in the search below stores the position found.
    // After the first of three elements is removed, the last still has hint 2, which is no longer
    // below N; the scan finds it at 1 and records that.
    int& Hint = Object->FListHint;
    if (Hint >= 0 && Hint < N && FItems[static_cast<std::size_t>(Hint)] == Object)
        return Hint;
    for (int I = 0; I < N; ++I)
        if (FItems[static_cast<std::size_t>(I)] == Object)
            return Hint = I;
    return -1;
}

// ---- look-ups

namespace {

std::string_view BeforeDot(std::string_view Name)
{
    // Without a dot, find gives npos and substr keeps the whole name; "a.b.c" gives "a".
    return Name.substr(0, Name.find('.'));
}

} // namespace

TxmlItem* TxmlDocument::FindItem(std::string_view Name, bool byLocalName) const
{
    const std::string_view Head = BeforeDot(Name);
    for (TxmlBase* Node : FItems)
        if (TxmlItem* Found = static_cast<TxmlItem*>(Node)->FindItem(Head, byLocalName))
            return Found;
    return nullptr;
}

// Looks at the top-level elements themselves without descending, and compares the whole of Name,
// dots included, where RootByName cuts it first.
TxmlItem* TxmlDocument::FindSelfItem(std::string_view Name, bool byLocalName) const
{
    for (TxmlBase* Node : FItems) {
        auto* Item = static_cast<TxmlItem*>(Node);
        const std::string N = byLocalName ? ExtractLocalName(Item->ItemName()) : Item->ItemName();
        if (SameText(N, Name))
            return Item;
    }
    return nullptr;
}

TxmlItem* TxmlDocument::RootByName(std::string_view Name) const
{
    const std::string_view Head = BeforeDot(Name);
    for (TxmlBase* Node : FItems)
        if (SameText(static_cast<TxmlItem*>(Node)->ItemName(), Head))
            return static_cast<TxmlItem*>(Node);
    return nullptr;
}

std::string TxmlDocument::ItemsText(std::string_view Name) const
{
    TxmlItem* Item = ItemsByName(Name);
    if (!Item)
        return {};
    const std::size_t Dot = Name.find('.');
    if (Dot == std::string_view::npos)
        return Item->Text();
    // Everything after the first dot is the attribute name: "elt.att" asks for "att", and "a.b.c"
    // asks element a for "b.c".
    return Item->AttributeValue(Name.substr(Dot + 1));
}

int TxmlDocument::PopulateItems(std::string_view Name, std::vector<TxmlItem*>& List) const
{
    const TxmlItem* First = ItemsByName(Name);
    if (!First)
        return 0;
    // List may already hold entries, which stay and are not counted: a list of 2 that grows to 5
    // answers 3.
    const std::size_t Before = List.size();
    // An element without a parent element is a top-level one, whose siblings are in FItems.
    if (const TxmlItem* Parent = First->ItemParent()) {
        for (int I = 0; I < Parent->Count(); ++I)
            if (SameText(Parent->Items(I)->ItemName(), Name))
                List.push_back(Parent->Items(I));
    } else {
        for (TxmlBase* Node : FItems)
            if (SameText(static_cast<TxmlItem*>(Node)->ItemName(), Name))
                List.push_back(static_cast<TxmlItem*>(Node));
    }
    return static_cast<int>(List.size() - Before);
}

bool TxmlDocument::Scan(const TxmlScanEvent& Callback)
{
    bool Result = false;
    // Indexed, with the size read on each turn, because the callback may add or remove top-level
    // elements and so invalidate an iterator.
    for (std::size_t I = 0; I < FItems.size(); ++I) {
        Result = static_cast<TxmlItem*>(FItems[I])->Scan(Callback);
        if (!Result)
            break;
    }
    return Result;
}

TxmlPrologue* TxmlDocument::Prologues(int Index) const
{
    if (Index < 0 || Index >= PrologueCount())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return static_cast<TxmlPrologue*>(FPrologues[static_cast<std::size_t>(Index)]);
}

TxmlPrologue* TxmlDocument::FindPrologue(std::string_view Name) const
{
    // Prologue names are matched exactly, case included, unlike the element look-ups.
    for (TxmlBase* Node : FPrologues)
        if (static_cast<TxmlPrologue*>(Node)->ItemName() == Name)
            return static_cast<TxmlPrologue*>(Node);
    return nullptr;
}

// ---- properties

const TEncoding& TxmlDocument::EncodingType() const
{
    return EncodingFromName(fEncoding);
}

void TxmlDocument::SetModified(bool Value)
{
    if (fModified == Value)
        return;
    fModified = Value;
    DoChange();
}

void TxmlDocument::DoChange()
{
    if (OnChange)
        OnChange(this);
}

void TxmlDocument::SetDTDContent(std::string_view Value)
{
    // Stored before parsing, so the parser works on the document's own copy, and a text with a
    // syntax error remains readable in DTDContent.
    fDTDContent = Value;
    TxmlParser Parser(this);
    try {
        Parser.ParseDTDContent(fDTDContent);
    } catch (const EParser&) {
        FErrInfos = Parser.ErrInfos();
        throw;
    }
}

// ---- entities

int TxmlDocument::IndexOfEntity(std::string_view Name) const
{
    const auto It = fEntityIndex.find(Name);
    return It == fEntityIndex.end() ? -1 : static_cast<int>(It->second);
}

// Moves the live entries down over the removed ones, keeping their order. Const because it changes
// positions but not what a caller sees as the entity list.
void TxmlDocument::CompactEntities() const
{
    if (fRemovedEntities == 0)
        return;
    std::size_t To = 0;
    for (std::size_t I = 0; I < fEntities.size(); ++I) {
        const auto It = fEntityIndex.find(fEntities[I].first);
        // An entry is live only if the index leads back to this very position. If "a" was removed
        // and declared again, the slots are a, b, a with the index giving 2 for "a": slot 0 is
        // dropped, b moves to 0 and the second a to 1.
        if (It == fEntityIndex.end() || It->second != I)
            continue;
        It->second = To;
        if (To != I)
            fEntities[To] = std::move(fEntities[I]);
        ++To;
    }
    fEntities.resize(To);
    fRemovedEntities = 0;
}

const std::string& TxmlDocument::EntityNames(int Index) const
{
    if (Index < 0 || Index >= EntityCount())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    // Index counts live entries, while slots may include removed ones; compacting makes the two
    // agree. The reference returned holds until the entity list next changes.
    CompactEntities();
    return fEntities[static_cast<std::size_t>(Index)].first;
}

const std::string& TxmlDocument::EntityValues(int Index) const
{
    if (Index < 0 || Index >= EntityCount())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    CompactEntities();
    return fEntities[static_cast<std::size_t>(Index)].second;
}

void TxmlDocument::AddEntity(std::string_view Name, std::string_view Value)
{
    const int I = IndexOfEntity(Name);
    if (Value.empty()) {
        if (I < 0)
            return;
        fEntityIndex.erase(fEntityIndex.find(Name));
        // The name has to stay in the slot, since CompactEntities looks it up to tell that the
        // entry is dead.
        fEntities[static_cast<std::size_t>(I)].second.clear();
        ++fRemovedEntities;
        // Compacts once more than half of the slots are dead: with 10 slots, the sixth removal
        // triggers it and the fifth does not. The cost of moving entries is thus spread over many
        // removals.
        if (fRemovedEntities * 2 > fEntities.size())
            CompactEntities();
        return;
    }
    DeclareEntity(Name, Value);
}

void TxmlDocument::DeclareEntity(std::string_view Name, std::string_view Value)
{
    if (const int I = IndexOfEntity(Name); I >= 0) {
        // A repeated declaration replaces the value and keeps the original place; a name removed
        // earlier is no longer in the index and gets a new slot at the end.
        fEntities[static_cast<std::size_t>(I)].second = Value;
        return;
    }
    fEntities.emplace_back(std::string(Name), std::string(Value));
    fEntityIndex.emplace(fEntities.back().first, fEntities.size() - 1);
}

std::string TxmlDocument::FindEntityByName(std::string_view Name) const
{
    std::string Value;
    // The answer is dropped, so an undeclared name and one declared empty both give an empty
    // string; FindEntity tells them apart.
    FindEntity(Name, Value);
    return Value;
}

bool TxmlDocument::FindEntity(std::string_view Name, std::string& Value) const
{
    // Cleared first, so a handler that leaves Value alone counts as giving no answer and the
    // declared entities are tried next.
    Value.clear();
    if (OnFIndEntity) {
        OnFIndEntity(const_cast<TxmlDocument*>(this), Name, Value);
        if (!Value.empty())
            return true;
    }
    const int I = IndexOfEntity(Name);
    if (I < 0)
        return false;
    Value = fEntities[static_cast<std::size_t>(I)].second;
    return true;
}

void TxmlDocument::ReplaceEntities(std::string& Text) const
{
    // With no entity and no handler, nothing could be replaced, so the scan is saved.
    if (EntityCount() == 0 && !OnFIndEntity)
        return;
    std::size_t From = 0;
    for (;;) {
        const std::size_t Amp = Text.find('&', From);
        if (Amp == std::string::npos)
            return;
        const std::size_t Semi = Text.find(';', Amp + 1);
        if (Semi == std::string::npos) {
            From = Amp + 1;
            continue;
        }
        const std::string Value = FindEntityByName(std::string_view(Text).substr(Amp + 1, Semi - Amp - 1));
        if (Value.empty()) {
            From = Semi + 1;
            continue;
        }
        Text.replace(Amp, Semi - Amp + 1, Value);
        // Continues behind the inserted text, so a value that contains its own reference cannot
        // loop forever. In "x&co;y" with the value "abc", Amp is 1, the text becomes "xabcy" and
        // the search resumes at 4.
        From = Amp + Value.size();
    }
}

// ---- element classes

TClass TxmlDocument::GetItemClass(std::string_view) const
{
    return &TxmlItem::ClassInfo;
}

TClass TxmlDocument::GetItemClassInContext(TxmlBase*, std::string_view Name, const std::vector<std::string>&) const
{
    // Parent and attributes are ignored here; a derived class can override this for a choice by
    // context, or GetItemClass for one by name alone.
    return GetItemClass(Name);
}

// ---- life cycle

void TxmlDocument::Clear()
{
    // Resets what belongs to the content. File name, URL, encoding, stored-form flags, format
    // options and excluded namespaces survive, and the media type becomes empty rather than its
    // initial default.
    FDoctypeType = dtSystem;
    FDoctypePublicID.clear();
    FDomain.clear();
    fMediaType.clear();
    FDTD.clear();
    fDTDContent.clear();
    FErrInfos.clear();
    fEntities.clear();
    fEntityIndex.clear();
    fRemovedEntities = 0;
    // Each Free must reach Notification, which erases the node from the list; otherwise the loop
    // would not end. Freeing from the back spares moving the remaining entries.
    while (!FItems.empty())
        FItems.back()->Free();
    while (!FPrologues.empty())
        FPrologues.back()->Free();
    DoChange();
}

std::string TxmlDocument::GetIdRef()
{
    // Clear leaves the counter alone, so an identifier is not handed out again when the same
    // document object is reloaded.
    return "id" + std::to_string(++fIdRefCount);
}

void TxmlDocument::AfterLoad()
{
    for (std::size_t I = 0; I < FItems.size(); ++I)
        static_cast<TxmlItem*>(FItems[I])->DoItemLoaded();
    DoChange();
}

void TxmlDocument::AfterWrite()
{
    SetDirty(false);
    // A walk that would only find clean elements of TxmlItem's ItemSaved
    // is left out: on a large tree it costs as much as the write.
    const TSettledWrite Settled = std::exchange(FSettledWrite, {});
    const TSettledWrite Now = SettledNow();
    // Skips the hooks when neither count has moved since the write began. The record was taken out
    // by the exchange, so it serves one AfterWrite at most; without one, Kept is false and the
    // walk takes place.
    if (Settled.Kept && Settled.Tree == Now.Tree && Settled.Dirty == Now.Dirty)
        return;
    for (std::size_t I = 0; I < FItems.size(); ++I)
        static_cast<TxmlItem*>(FItems[I])->DoItemSaved();
}

void TxmlDocument::WriteDocument(TStream& Stream, const TEncoding* Encoding, bool NoPreamble)
{
    XmlWriteDocument(*this, Stream, Encoding, NoPreamble);
}

std::string TxmlDocument::GetCaption() const
{
    return FFileName.empty() ? std::string("<no filename>") : ExtractFileName(FFileName);
}

void TxmlDocument::Assign(const TxmlDocument* Source)
{
    // Source has to be another document, since this empties the target before anything is read.
    // Entities, prologue items and the internal DTD subset are cleared here and not copied
    // afterwards.
    Clear();
    FisSecure = Source->FisSecure;
    FisCompressed = Source->FisCompressed;
    fEncoding = Source->fEncoding;
    FDomain = Source->FDomain;
    FDTD = Source->FDTD;
    FDoctypeType = Source->FDoctypeType;
    FDoctypePublicID = Source->FDoctypePublicID;
    for (int I = 0; I < Source->Count(); ++I) {
        const TxmlItem* Item = Source->Items(I);
        // Being created with this document as owner is what enters the copy in FItems, through
        // Notification, so there is no separate step to add it.
        TxmlItem* Copy = TxmlItem::CreateOfClass(Item->ClassType(), this, Item->ItemName());
        Copy->Assign(Item, /*WithChildren=*/true);
    }
}

// ---- fragments

TxmlFragment::~TxmlFragment()
{
    fText = nullptr;  // freed with the owned nodes
}

std::string TxmlFragment::Text() const
{
    return fText ? fText->Text() : std::string();
}

void TxmlFragment::SetText(std::string_view Value)
{
    if (Value.empty()) {
        if (fText)
            std::exchange(fText, nullptr)->Free();
        return;
    }
    if (!fText)
        fText = new TxmlText(this);
    // Decoded once on the way in: "a &lt; b" is held as "a < b".
    fText->SetText(XmlDecodeEntities(Value));
}

void TxmlFragment::AppendText(std::string_view Value)
{
    // Going through SetText creates the node on first use, and an empty value still creates none.
    if (!fText) {
        SetText(Value);
        return;
    }
    fText->AppendText(XmlDecodeEntities(Value));
}

IxNode* TxmlFragment::getxNodeItem(int Index) const
{
    // The text node takes the index just after the last element: with two elements it is 2.
    // Without a text node that index falls through to the base class, which answers nullptr.
    if (Index == Count() && fText)
        return fText;
    return TxmlDocument::getxNodeItem(Index);
}

std::string TxmlFragment::GetAsString() const
{
    return TxmlDocument::GetAsString() + Text();
}
