/*
 * Implements the element node of an XML tree: its owned nodes, attributes, texts, copies, string
 * value and namespace declarations. A node that enters or leaves an element reaches Notification,
 * which calls NodeInserted or NodeRemoved; these keep the list of all nodes, the lists by kind,
 * the name indexes and the flags in step, so other methods just create and free nodes. Look-ups
 * read those lists, through a lazily built index once a list is long. A rename needs ChildRenaming
 * before it and ChildRenamed after it, since index keys view the names. Namespace methods search
 * from an element up its owners.
 */
#include "xmlitem.h"
#include "utranslate.h"

#include "xmldocument.h"
#include "xmlescape.h"

#include "encode.h"

#include "streams.h"
#include "sysutils.h"
#include "typinfo.h"
#include "ustring.h"
#include "lists.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>

// The address of such a record identifies a class: exact-class tests compare ClassType() with it,
// and InheritsFrom follows the parent given here. constinit has them ready before any run-time
// initialisation can ask for them.
constinit const TClassInfo TxmlItem::ClassInfo = MakeClassInfo<TxmlItem>("TxmlItem", &TxmlQualifiedBase::ClassInfo);
constinit const TClassInfo TxmlJsonArray::ClassInfo =
    MakeClassInfo<TxmlJsonArray>("TxmlJsonArray", &TxmlItem::ClassInfo);
constinit const TClassInfo TxmlJsonStruct::ClassInfo =
    MakeClassInfo<TxmlJsonStruct>("TxmlJsonStruct", &TxmlItem::ClassInfo);
constinit const TClassInfo TxmlPrologue::ClassInfo =
    MakeClassInfo<TxmlPrologue>("TxmlPrologue", &TxmlItem::ClassInfo);

namespace {

// Lists shorter than this are searched directly; longer ones get an index.
constexpr std::size_t IndexThreshold = 16;

// Cuts at the first colon alone: "ns:a" gives "a", "a" stays "a" and "a:b:c" gives "b:c". The
// result views the characters of Name and lives no longer than they do.
std::string_view LocalPart(std::string_view Name)
{
    auto P = Name.find(':');
    return P == std::string_view::npos ? Name : Name.substr(P + 1);
}

struct TCaseHash
{
    // Letters are folded before they are mixed in, so "ID" and "id" hash alike. The map needs
    // this: keys that TCaseEqual calls equal must have equal hashes, or a look-up would miss them.
    std::size_t operator()(std::string_view S) const noexcept
    {
        std::size_t H = 1469598103934665603ull;
        for (char C : S)
            H = (H ^ static_cast<unsigned char>(LowCase(C))) * 1099511628211ull;
        return H;
    }
};

// The index's key test, which TCaseHash agrees with.
struct TCaseEqual
{
    bool operator()(std::string_view A, std::string_view B) const noexcept { return SameText(A, B); }
};

// Out of line: the accessors that raise it are flattened.
[[noreturn, gnu::noinline, gnu::cold]] void IndexError(int Index)
{
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

// Kept in lower case, because IsHtmlVoidElement lowers the element's name before it compares.
constexpr std::array<std::string_view, 13> HtmlVoidElements = {
    "area", "base", "basefont", "br", "col", "frame", "hr", "img", "input", "isindex", "link", "meta", "param"};

} // namespace

// The first node of each name in a list (ASCII case ignored), by qualified
// and by local name. Keys are views into the names of the nodes they lead
// to: the index goes before such a node's name changes or the node leaves.
class TxmlNameIndex
{
public:
    using TMap = std::unordered_map<std::string_view, TxmlQualifiedBase*, TCaseHash, TCaseEqual>;

    // Fills the map asked for on its first use and leaves the other alone, so a list searched by
    // qualified name alone never pays for the local names.
    TMap& Map(const TxmlKindList& List, bool ByLocal)
    {
        TMap& M = ByLocal ? FByLocal : FByName;
        // The flag is needed beside the map: a list whose nodes all lack names gives a map that is
        // built and still empty.
        bool& Built = ByLocal ? FLocalBuilt : FNameBuilt;
        if (!Built) {
            M.reserve(static_cast<std::size_t>(List.Count()));
            // The pass follows list order and emplace does not replace an existing key, so the
            // first node of a name becomes its entry. Nodes without a name are left out, which is
            // why FindInList searches the list itself for an empty key.
            for (TxmlBase* Node : List) {
                auto* Q = static_cast<TxmlQualifiedBase*>(Node);
                if (!Q->QName().empty())
                    M.emplace(ByLocal ? LocalPart(Q->QName()) : std::string_view(Q->QName()), Q);
            }
            Built = true;
        }
        return M;
    }

    // Node now carries its name: it becomes the entry of that name unless a
    // node before it in List has the same name.
    void Named(const TxmlKindList& List, TxmlQualifiedBase* Node)
    {
        // A map not built yet is skipped below: the pass in Map will meet this node in its place.
        if (Node->QName().empty())
            return;
        if (FNameBuilt)
            Put(FByName, List, Node, Node->QName());
        if (FLocalBuilt)
            Put(FByLocal, List, Node, LocalPart(Node->QName()));
    }

    // Whether Node is the entry of its name Name in either map.
    bool IsEntry(TxmlQualifiedBase* Node, std::string_view Name) const
    {
        // Name is passed apart from Node, but it must be the name under which the node was
        // indexed; asked after a rename, the old entry would not be found.
        if (Name.empty())
            return false;
        if (FNameBuilt)
            if (auto It = FByName.find(Name); It != FByName.end() && It->second == Node)
                return true;
        if (FLocalBuilt)
            if (auto It = FByLocal.find(LocalPart(Name)); It != FByLocal.end() && It->second == Node)
                return true;
        return false;
    }

private:
    // Settles which of two nodes with one name is the entry: the one that stands first in List.
    // With "a" at position 5 as the entry, a node at 2 renamed to "A" takes over, while one at 9
    // changes nothing.
    static void Put(TMap& M, const TxmlKindList& List, TxmlQualifiedBase* Node, std::string_view Key)
    {
        auto [It, Added] = M.emplace(Key, Node);
        if (Added || It->second == Node)
            return;
        if (List.IndexOf(Node) < List.IndexOf(It->second)) {
            // Erased and added again rather than given a new value: the old key views the name of
            // the node that loses the entry, and the new one must view the name of Node.
            M.erase(It);
            M.emplace(Key, Node);
        }
    }

    // Both maps hold plain pointers and views and own nothing; the nodes belong to the element.
    TMap FByName, FByLocal;
    bool FNameBuilt = false, FLocalBuilt = false;
};

namespace {

// IndexSlot() answers the list's index holder, made when first needed.
template <class TIndexSlot>
TxmlQualifiedBase* FindInList(const TxmlKindList& List, TIndexSlot IndexSlot, std::string_view Name, bool ByLocal)
{
    // By local name the prefix of the searched name is dropped too, so "x:a" finds "y:a".
    const std::string_view Key = ByLocal ? LocalPart(Name) : Name;
    // The plain pass gives the same answer as the index: the first node of the name in list order,
    // letter case aside.
    if (static_cast<std::size_t>(List.Count()) < IndexThreshold || Key.empty()) {
        for (TxmlBase* Node : List) {
            auto* Q = static_cast<TxmlQualifiedBase*>(Node);
            if (SameText(ByLocal ? LocalPart(Q->QName()) : std::string_view(Q->QName()), Key))
                return Q;
        }
        return nullptr;
    }
    // The slot is asked for only here, so elements with short lists never create their extras for
    // the sake of an index.
    std::unique_ptr<TxmlNameIndex>& Index = IndexSlot();
    if (!Index)
        Index = std::make_unique<TxmlNameIndex>();
    auto& Map = Index->Map(List, ByLocal);
    auto It = Map.find(Key);
    return It == Map.end() ? nullptr : It->second;
}

} // namespace

// Here, where the name index is complete.
TxmlBase::TExtras::TExtras() = default;
TxmlBase::TExtras::~TExtras() = default;

// Answers null when no index exists and creates nothing. Upkeep code relies on this: without an
// index there is nothing to keep current.
TxmlNameIndex* TxmlItem::NameIndex(bool Attributes) const
{
    TExtras* E = ExtrasIf();
    return E ? (Attributes ? E->AttNames : E->ItemNames).get() : nullptr;
}

// Dropping is enough to stay correct, since the next search of a long list builds the index again
// from the list as it then stands.
void TxmlItem::DropNameIndex(bool Attributes)
{
    if (TExtras* E = ExtrasIf())
        (Attributes ? E->AttNames : E->ItemNames).reset();
}

// Reads without creating the extras, unlike GetNotifyList, so it can be asked of any element at no
// cost in memory.
bool TxmlItem::GetHasNotifyList() const
{
    const TExtras* E = ExtrasIf();
    return E && E->NotifyList;
}

// ---------------------------------------------------------------- construction

TxmlItem::TxmlItem(TComponent* AOwner) : TxmlItem(AOwner, TxmlListKind::Element) {}

TxmlItem::TxmlItem(TComponent* AOwner, TxmlListKind Kind) : TxmlQualifiedBase(AOwner, Kind)
{
    // Set on every element and used as its mark: AddNamesBelow, FindNameSpaceURI and the lines
    // below cast an owner to TxmlItem on the strength of this flag alone, without looking at its
    // class.
    SetStateFlag(csOwnerUpdating, true);
    // Made under an element that is not updating and kept a current answer,
    // its owners' answer is that one: a tree built downwards (a
    // transformation's result) then answers at its new nodes without a walk.
    const TComponent* O = Owner();
    if (O && O->HasState(csOwnerUpdating) && !O->HasState(csUpdating)) {
        const std::uint64_t Kept = static_cast<const TxmlItem*>(O)->FOwnersAnswer.load(std::memory_order_relaxed);
        // The kept value holds an epoch above its lowest bit: in epoch 5 both 10 and 11 are
        // current, while 9 belongs to epoch 4 and is ignored. It is copied whole, so the lowest
        // bit comes along with its epoch.
        if (Kept >> 1 == FKeptAnswersEpoch.load(std::memory_order_relaxed))
            FOwnersAnswer.store(Kept, std::memory_order_relaxed);
    }
}

// The node enters its owner while still nameless, in the base constructor; the name comes
// afterwards, and only then can the owner count and index it.
TxmlItem::TxmlItem(TComponent* AOwner, std::string_view ItemName) : TxmlItem(AOwner)
{
    SetQName(ItemName);
}

// The owner must be set before the prefix is sought, since the search for a declaration climbs the
// owners. The URI comes before the root here, while AllocNameSpaceID takes the root first. With
// prefix "ns0" the item "a" is named "ns0:a"; an empty prefix leaves "a".
TxmlItem::TxmlItem(TComponent* AOwner, std::string_view ItemName, std::string_view nsURI,
                   std::string_view nsRootID)
    : TxmlItem(AOwner)
{
    const std::string Prefix = AllocNameSpaceID(nsRootID, nsURI, anlInTheNameSpaceElement);
    SetQName(Prefix.empty() ? std::string(ItemName) : Prefix + ":" + std::string(ItemName));
}

TxmlPrologue::TxmlPrologue(TComponent* AOwner, std::string_view ItemName) : TxmlPrologue(AOwner)
{
    SetQName(ItemName);
}

// The order matters: handlers are told first, while their list still exists, then the indexes go,
// whose keys view the names of child nodes that the base classes are about to free.
TxmlItem::~TxmlItem()
{
    // What it kept (csOwnerUpdating) is read no more: the base class frees
    // the children once this node is out of its owner, and a walk up from a
    // node without owner reads nothing.
    try {
        // Most elements have no handlers: no call for them.
        if (TxmlItem::GetHasNotifyList())
            Notify(2, 0, nullptr);
    }
    catch (...) {
        // A destructor never throws; the handlers' trouble stays theirs.
    }
    // The owned nodes go with the base classes, once the lists are gone:
    // their removal notices reach this node as a plain node by then.
    if (TExtras* E = ExtrasIf()) {
        // Once these are reset, NameIndex answers null and no later step can reach a key whose
        // name has been freed.
        E->ItemNames.reset();
        E->AttNames.reset();
        E->NotifyList.reset();
    }
}

// Makes a node from a run-time class. A null class means TxmlItem, and a class that does not
// descend from it raises EInvalidCast before anything is created. AOwner may be null, as for the
// snapshot in Assign; the caller then holds the node.
TxmlItem* TxmlItem::CreateOfClass(TClass Class, TComponent* AOwner, std::string_view ItemName)
{
    if (!Class)
        Class = &TxmlItem::ClassInfo;
    if (!Class->InheritsFrom(&TxmlItem::ClassInfo))
        throw EInvalidCast("Invalid class typecast");
    auto* Item = XmlNodeAs<TxmlItem>(XmlNewNode(Class, AOwner));
    if (!Item)
        throw EInvalidCast("Invalid class typecast");
    // Named last, when the node already sits in its owner, so the owner learns the name through
    // the renaming steps.
    Item->SetQName(ItemName);
    return Item;
}

// ---------------------------------------------------------------- ownership upkeep

void TxmlItem::Notification(TComponent* AComponent, TOperation Operation)
{
    TxmlQualifiedBase::Notification(AComponent, Operation);
    // Notices can concern components owned elsewhere, and only direct children belong in the
    // lists. A removal therefore has to be announced while the owner link still stands, or the
    // node would stay listed here.
    if (!AComponent || AComponent->Owner() != this)
        return;
    // Owned components that are no XML nodes are left to the base class.
    auto* Node = XmlNodeAs<TxmlBase>(AComponent);
    if (!Node)
        return;
    if (Operation == opInsert)
        NodeInserted(Node);
    else
        NodeRemoved(Node);
}

// Run for every node put into an element: the lists' own steps are kept inside.
[[gnu::flatten]] void TxmlItem::NodeInserted(TxmlBase* Node)
{
    TreeChanged();
    // FNodes keeps nodes of all kinds in their common order, and the switch adds the node to the
    // list of its kind as well. The two must agree: copying and string values walk FNodes, while
    // counts and look-ups use the lists by kind.
    FNodes.Add(Node);
    switch (Node->ListKind()) {
    case TxmlListKind::Attribute:
        FAttList.Add(Node);
        // A node still being constructed has no name yet: it is classified
        // and indexed when it gets one.
        if (!Node->FInserting) {
            const auto* A = static_cast<TxmlAttribute*>(Node);
            // These flags are raised here and not lowered by NodeRemoved, so a set flag means that
            // a search is worthwhile, not that such an attribute is still present.
            FNameSpaceAtts = FNameSpaceAtts || A->isNameSpace();
            FSpaceAtts = FSpaceAtts || XmlIsSpaceAttributeName(A->QName());
        }
        if (TxmlNameIndex* Index = NameIndex(true); Index && !Node->FInserting)
            Index->Named(FAttList, static_cast<TxmlQualifiedBase*>(Node));
        break;
    case TxmlListKind::Text:
        fTextList.FItems.Add(Node);
        // Stays set after the texts are gone; it serves TextLineCount as a quick answer for
        // elements that never held any.
        FHadText = true;
        break;
    case TxmlListKind::Element:
    case TxmlListKind::Prologue:
        FItemList.Add(Node);
        // A node still being constructed has neither name nor elements yet.
        if (!Node->FInserting) {
            const auto* Item = static_cast<const TxmlItem*>(Node);
            // The child's own name bits are joined with those gathered below it, so a whole
            // subtree put in at once is counted in a single climb.
            AddNamesBelow(QNameBits(Item->QName()) | Item->FNamesBelow);
            if (TxmlNameIndex* Index = NameIndex(false))
                Index->Named(FItemList, static_cast<TxmlQualifiedBase*>(Node));
        }
        break;
    case TxmlListKind::None:
        break;
    }
    // During an update nobody is told of single nodes; the lists and indexes above are kept
    // current all the same.
    if (!isUpdating())
        Changed(0, 2, Node);
}

// Makes room before a known number of attributes is added, so the lists need not grow step by
// step. It changes capacity only, and a count of zero or less does nothing.
void TxmlItem::ReserveNodes(int Attributes)
{
    if (Attributes <= 0)
        return;
    // One place more than the attributes need is kept for a further node: with 3 components and 2
    // attributes to come, room is made for 6.
    const auto Count = static_cast<std::uint32_t>(ComponentCount() + Attributes + 1);
    ReserveComponents(static_cast<int>(Count));
    FNodes.Reserve(Count);
    FAttList.Reserve(static_cast<std::uint32_t>(FAttList.Count() + Attributes));
}

void TxmlItem::ReserveContent(int Elements, int Texts)
{
    // A single node gains nothing from reserving, so the lists are left to grow by themselves.
    if (Elements + Texts < 2)
        return;
    // The common lists take elements and texts together while each kind's own list takes its
    // share: an element with 1 component expecting 2 elements and 3 texts gets room for 6 in all,
    // with 2 and 3 more in the kind lists.
    const auto Count = static_cast<std::uint32_t>(ComponentCount() + Elements + Texts);
    ReserveComponents(static_cast<int>(Count));
    FNodes.Reserve(Count);
    FItemList.Reserve(static_cast<std::uint32_t>(FItemList.Count() + Elements));
    fTextList.FItems.Reserve(static_cast<std::uint32_t>(fTextList.FItems.Count() + Texts));
}

void TxmlItem::ReserveLike(const TxmlItem& Source)
{
    // A few nodes at most: a large element copied alone again and again
    // leaves no large room unused each time; beyond, the lists grow.
    constexpr int Most = 16;
    // Each figure is capped by itself: a source with 40 nodes, of which 3 are attributes, 30
    // elements and 7 texts, gives room for 16 nodes, 3 attributes, 16 elements and 7 texts.
    const int Nodes = std::min(Source.NodeCount(), Most);
    if (Nodes < 2)
        return;
    const auto Count = static_cast<std::uint32_t>(ComponentCount() + Nodes);
    ReserveComponents(static_cast<int>(Count));
    FNodes.Reserve(Count);
    FAttList.Reserve(static_cast<std::uint32_t>(FAttList.Count() + std::min(Source.AttributesCount(), Most)));
    FItemList.Reserve(static_cast<std::uint32_t>(FItemList.Count() + std::min(Source.Count(), Most)));
    fTextList.FItems.Reserve(
        static_cast<std::uint32_t>(fTextList.FItems.Count() + std::min(Source.TextItemCount(), Most)));
}

// Mirrors NodeInserted, but the name bits, the attribute flags and FHadText stay as they are: they
// may promise more than is left, which costs a search and no wrong answer.
void TxmlItem::NodeRemoved(TxmlBase* Node)
{
    TreeChanged();
    FNodes.Remove(Node);
    switch (Node->ListKind()) {
    case TxmlListKind::Attribute:
        // Any attribute that really was in the list takes the index with it, whether it was an
        // entry or not; elements below are checked more closely, so that removing a later namesake
        // keeps their index.
        if (FAttList.Remove(Node))
            DropNameIndex(true);
        break;
    case TxmlListKind::Text:
        fTextList.FItems.Remove(Node);
        break;
    case TxmlListKind::Element:
    case TxmlListKind::Prologue:
        // Only the entry of a name leaves the index stale: the next node of
        // that name is unknown.
        if (TxmlNameIndex* Index = NameIndex(false); FItemList.Remove(Node) && Index &&
                                                     Index->IsEntry(static_cast<TxmlQualifiedBase*>(Node),
                                                                    static_cast<TxmlQualifiedBase*>(Node)->QName()))
            DropNameIndex(false);
        break;
    case TxmlListKind::None:
        break;
    }
    if (!isUpdating())
        Changed(0, 3, Node);
}

// Runs before the name changes: IsEntry must still find the child under its old name, and the
// key's characters must still be there to compare.
void TxmlItem::ChildRenaming(TxmlQualifiedBase* Child)
{
    // Index keys view the names of the nodes they lead to: the entry of a
    // node about to be renamed goes, and with it the whole index, since the
    // next node of the old name is unknown.
    const bool IsAttribute = Child->ListKind() == TxmlListKind::Attribute;
    if (TxmlNameIndex* Index = NameIndex(IsAttribute); Index && Index->IsEntry(Child, Child->QName()))
        DropNameIndex(IsAttribute);
}

// Second half of a rename, run when the new name is in place. The bits of the old name stay in the
// filter, since another element below may share them.
void TxmlItem::ChildRenamed(TxmlQualifiedBase* Child)
{
    const TxmlListKind Kind = Child->ListKind();
    const bool IsAttribute = Kind == TxmlListKind::Attribute;
    if (Kind == TxmlListKind::Element || Kind == TxmlListKind::Prologue)
        AddNamesBelow(QNameBits(Child->QName()));
    // An index that outlived ChildRenaming takes the new name at once, and the child becomes its
    // entry if no node before it has that name.
    if (TxmlNameIndex* Index = NameIndex(IsAttribute))
        Index->Named(IsAttribute ? FAttList : FItemList, Child);
}

// ---------------------------------------------------------------- child elements

// The positional accessors sit in every walk: the list's own accessors are
// kept inside them whatever else this unit holds.
[[gnu::flatten]] TxmlItem* TxmlItem::Items(int Index) const
{
    // A bad index raises EListError here, as it does in Nodes and Attributes; getxNodeItem answers
    // null instead.
    if (Index < 0 || Index >= Count())
        IndexError(Index);
    return static_cast<TxmlItem*>(FItemList[Index]);
}

[[gnu::flatten]] TxmlBase* TxmlItem::Nodes(int Index) const
{
    if (Index < 0 || Index >= NodeCount())
        IndexError(Index);
    return FNodes[Index];
}

// Asks each child element afresh, so the count follows whatever CanSave answers at that moment.
int TxmlItem::ItemToSaveCount() const
{
    int N = 0;
    for (TxmlBase* Node : FItemList)
        N += static_cast<TxmlItem*>(Node)->CanSave() ? 1 : 0;
    return N;
}

int TxmlItem::GetItemCountOfClass(TClass Class) const
{
    int N = 0;
    for (TxmlBase* Node : FItemList)
        N += Node->InheritsFrom(Class) ? 1 : 0;
    return N;
}

// N counts from 0 and only among children of the class or its descendants: among children of
// classes A, B, A, asking for A with N = 1 gives the third child. Null means there are not that
// many.
TxmlItem* TxmlItem::GetItemOfClass(TClass Class, int N) const
{
    for (TxmlBase* Node : FItemList) {
        if (!Node->InheritsFrom(Class))
            continue;
        // Reached for matching children only, so the others do not use up N.
        if (N-- == 0)
            return static_cast<TxmlItem*>(Node);
    }
    return nullptr;
}

void TxmlItem::ClearItems()
{
    // Freeing a child sends the removal notice that takes it out of FItemList; that is what ends
    // the loop. An iterator over the list would not survive this, so the last element is read anew
    // each time. ClearAttributes and ClearText work the same way.
    while (!FItemList.Empty())
        FItemList.Back()->Free();
}

// Null both for a node without owner and for one whose owner is not an element, so climbing loops
// end there without a test of their own.
TxmlItem* TxmlItem::ItemParent() const
{
    return XmlNodeAs<TxmlItem>(Owner());
}

void TxmlItem::AddNamesBelow(std::uint64_t Bits)
{
    // An element's filter holds its children's: from the first one up that
    // has the bits, every one above has them. The owners that are elements
    // carry csOwnerUpdating, which tells them without their class.
    for (TComponent* C = this; C && C->HasState(csOwnerUpdating); C = C->Owner()) {
        auto* Item = static_cast<TxmlItem*>(C);
        // The early return keeps insertion cheap: with 0110 already in the filter, adding 0010
        // stops here at once, while 1000 is new, is added and carried on to the next owner.
        if ((Item->FNamesBelow & Bits) == Bits)
            return;
        Item->FNamesBelow |= Bits;
    }
}

// Position among the owner's elements, not among all its nodes: a text before the element does not
// count. Without an owner the answer is -1.
int TxmlItem::ItemIndex() const
{
    TxmlBase* O = OwnerNode();
    return O ? O->IndexOfChild(this) : -1;
}

TxmlItem* TxmlItem::First() const
{
    return FItemList.Empty() ? nullptr : static_cast<TxmlItem*>(FItemList.Front());
}

// Skips texts and comments, since it steps through the parent's element list. Null stands for the
// last element as well as for one without a parent element.
TxmlItem* TxmlItem::NextSibling() const
{
    TxmlItem* Parent = ItemParent();
    if (!Parent)
        return nullptr;
    int I = Parent->IndexOfChild(this);
    if (I < 0 || I + 1 >= Parent->Count())
        return nullptr;
    return Parent->Items(I + 1);
}

// The check precedes every change, so a refused move leaves the tree as it was. A null parent
// passes the loop untouched and merely detaches the element.
void TxmlItem::ChangeParent(TxmlBase* NewParent)
{
    // Under itself the subtree would own itself: unreachable, and every walk
    // up its owners would never end.
    for (TComponent* C = NewParent; C; C = C->Owner())
        if (C == this)
            throw EInvalidOperation(TranslateString("Impossible de déplacer un élément sous lui-même."));
    if (NewParent) {
        NewParent->InsertComponent(this);
        return;
    }
    if (TComponent* O = Owner())
        O->RemoveComponent(this);
}

void TxmlItem::MoveItem(int Index, TxmlItem* Item)
{
    // An item that is no child of this element, a target out of range and a move to the present
    // place all do nothing, without an error.
    int Current = IndexOfChild(Item);
    if (Current < 0 || Current == Index || Index < 0 || Index >= Count())
        return;
    TreeChanged();
    FItemList.Move(Current, Index);
    const int Target = std::clamp(Index, 0, FNodes.Count() - 1);
    FNodes.Move(FNodes.IndexOf(Item), Target);
    // A new order can change which element of a name comes first, and the index holds the first
    // one.
    DropNameIndex(false);
}

void TxmlItem::ExchangeItems(int I, int J)
{
    TxmlBase* A = FItemList[I];
    TxmlBase* B = FItemList[J];
    TreeChanged();
    FItemList.Exchange(I, J);
    FNodes.Exchange(FNodes.IndexOf(A), FNodes.IndexOf(B));
}

void TxmlItem::SortChildren()
{
    if (Count() < 2)
        return;
    // Dropped once for the whole sort, since ExchangeItems leaves the index alone and the first
    // element of a name may end up being another.
    DropNameIndex(false);
    QuickSortRange(
        0, Count() - 1, [this](int I, int J) { return CompareItems(Items(I), Items(J)); },
        [this](int I, int J) { ExchangeItems(I, J); });
}

// Puts a newly added last child in its place by binary search, which takes the elements before it
// to be in CompareItems order already.
void TxmlItem::SortLastChild()
{
    const int N = Count();
    if (N < 2)
        return;
    TxmlItem* Last = Items(N - 1);
    int Lo = 0, Hi = N - 2;
    // Finds the first element not smaller than the last one. With keys 1, 3, 5, 7 and a last 4,
    // Mid goes 1, 2, and Lo stops at 2: 4 goes before 5. A last child equal to others is placed
    // before them.
    while (Lo <= Hi) {
        const int Mid = (Lo + Hi) / 2;
        if (CompareItems(Items(Mid), Last) < 0)
            Lo = Mid + 1;
        else
            Hi = Mid - 1;
    }
    // Lo reaches N - 1 only if every other element is smaller; the last child is then in place and
    // nothing is announced or dropped.
    if (Lo >= N - 1)
        return;
    TxmlItem* AtPlace = Items(Lo);
    // Read before the move: the last child must take the place that this element has among all
    // nodes, texts included.
    const int NodeTarget = FNodes.IndexOf(AtPlace);
    TreeChanged();
    FItemList.Move(N - 1, Lo);
    FNodes.Move(FNodes.IndexOf(Last), NodeTarget);
    DropNameIndex(false);
}

// ---------------------------------------------------------------- look-ups

TxmlItem* TxmlItem::FindSelfItem(std::string_view Name, bool byLocalName) const
{
    // The element itself comes first, then its direct children and nothing deeper. FindItem is the
    // one that searches the whole subtree.
    if (byLocalName ? SameText(LocalPart(fQName), LocalPart(Name)) : SameText(fQName, Name))
        return const_cast<TxmlItem*>(this);
    return static_cast<TxmlItem*>(FindInList(
        FItemList, [this]() -> std::unique_ptr<TxmlNameIndex>& { return Extras().ItemNames; }, Name, byLocalName));
}

// Walks the subtree in document order, itself included, with a stack of its own instead of
// recursion, so depth costs heap and not call stack. For a holding b and d, with c in b, the order
// is a, b, c, d.
TxmlItem* TxmlItem::FindItem(std::string_view Name, bool byLocalName) const
{
    const std::string_view Key = byLocalName ? LocalPart(Name) : Name;
    std::vector<const TxmlItem*> Stack{this};
    while (!Stack.empty()) {
        const TxmlItem* Item = Stack.back();
        Stack.pop_back();
        if (SameText(byLocalName ? LocalPart(Item->fQName) : std::string_view(Item->fQName), Key))
            return const_cast<TxmlItem*>(Item);
        // Pushed from last to first, so that the first child is on top and is visited next.
        for (int I = Item->FItemList.Count(); I-- > 0;)
            Stack.push_back(static_cast<const TxmlItem*>(Item->FItemList[I]));
    }
    return nullptr;
}

// Never answers null: what FindSelfItem does not find is created as the last child. Since that
// search starts with the element itself, asking for its own name returns this element. Class
// matters only for a new child.
TxmlItem* TxmlItem::GetChildItem(std::string_view Name, TClass Class)
{
    if (TxmlItem* Found = FindSelfItem(Name, false))
        return Found;
    return CreateOfClass(Class, this, Name);
}

// Walks like FindItem. The attribute's name is matched as in getAttByName, its value letter for
// letter.
TxmlItem* TxmlItem::FindItemByID(std::string_view idName, std::string_view idValue) const
{
    std::vector<const TxmlItem*> Stack{this};
    while (!Stack.empty()) {
        const TxmlItem* Item = Stack.back();
        Stack.pop_back();
        const TxmlAttribute* Att = Item->getAttByName(idName);
        // A missing attribute reads as an empty value, so an empty idValue stops at the first
        // element that lacks the attribute or has it blank.
        if ((Att ? std::string_view(Att->Value()) : std::string_view()) == idValue)
            return const_cast<TxmlItem*>(Item);
        for (int I = Item->FItemList.Count(); I-- > 0;)
            Stack.push_back(static_cast<const TxmlItem*>(Item->FItemList[I]));
    }
    return nullptr;
}

// Unlike FindItem it looks at direct children only and compares with letter case. The name is
// tested first, so the namespace is worked out only for children that could match.
TxmlItem* TxmlItem::FindChildItem(std::string_view nsURI, std::string_view localName) const
{
    for (TxmlBase* Node : FItemList) {
        auto* Item = static_cast<TxmlItem*>(Node);
        if (LocalPart(Item->fQName) == localName && Item->NameSpaceURI() == nsURI)
            return Item;
    }
    return nullptr;
}

namespace {

// Adds to List without clearing it and returns how many were added: a list that grows from 3
// entries to 5 gives 2. The pointers stay owned by the tree.
template <class Match>
int Populate(const TxmlItem* Root, std::vector<TxmlItem*>& List, bool Recurse, Match Matches)
{
    const std::size_t Before = List.size();
    // The two modes differ at the root: without Recurse only its direct children are tested, with
    // it the root itself is tested as well.
    if (!Recurse) {
        for (int I = 0; I < Root->Count(); ++I)
            if (Matches(Root->Items(I)))
                List.push_back(Root->Items(I));
        return static_cast<int>(List.size() - Before);
    }
    std::vector<TxmlItem*> Stack{const_cast<TxmlItem*>(Root)};
    while (!Stack.empty()) {
        TxmlItem* Item = Stack.back();
        Stack.pop_back();
        if (Matches(Item))
            List.push_back(Item);
        for (int I = Item->Count(); I-- > 0;)
            Stack.push_back(Item->Items(I));
    }
    return static_cast<int>(List.size() - Before);
}

} // namespace

int TxmlItem::PopulateItems(std::string_view Name, std::vector<TxmlItem*>& List, bool Recurse) const
{
    return Populate(this, List, Recurse, [Name](const TxmlItem* I) { return SameText(I->QName(), Name); });
}

int TxmlItem::PopulateItems(TClass Class, std::vector<TxmlItem*>& List, bool Recurse) const
{
    return Populate(this, List, Recurse, [Class](const TxmlItem* I) { return I->InheritsFrom(Class); });
}

// Takes the first match in the subtree. An element that is missing and one that is blank both give
// an empty string.
std::string TxmlItem::ItemsText(std::string_view Name) const
{
    const TxmlItem* Item = FindItem(Name, false);
    return Item ? Item->Text() : std::string();
}

void TxmlItem::SetItemsText(std::string_view Name, std::string_view Value)
{
    TxmlItem* Item = FindItem(Name, false);
    // A name found nowhere in the subtree is created directly under this element, which owns it
    // from then on; no pointer needs to be kept.
    if (!Item)
        Item = new TxmlItem(this, Name);
    Item->SetText(Value);
}

// Visits the subtree in document order until the callback answers false; the result tells whether
// the walk got to its end. Without a callback it is false.
bool TxmlItem::Scan(const TxmlScanEvent& Callback)
{
    if (!Callback)
        return false;
    std::vector<TxmlItem*> Stack{this};
    while (!Stack.empty()) {
        TxmlItem* Item = Stack.back();
        Stack.pop_back();
        // Children are read after the callback, so the ones it adds to Item are visited too. The
        // stack holds plain pointers: the callback must not free Item or an element still waiting
        // there.
        if (!Callback(Item, Item))
            return false;
        for (int I = Item->Count(); I-- > 0;)
            Stack.push_back(Item->Items(I));
    }
    return true;
}

// ---------------------------------------------------------------- attributes

[[gnu::flatten]] TxmlAttribute* TxmlItem::Attributes(int Index) const
{
    if (Index < 0 || Index >= AttributesCount())
        IndexError(Index);
    return static_cast<TxmlAttribute*>(FAttList[Index]);
}

namespace {

TxmlAttribute* ExactIn(const TxmlKindList& List, std::string_view Name)
{
    for (TxmlBase* Node : List)
        if (static_cast<TxmlAttribute*>(Node)->QName() == Name)
            return static_cast<TxmlAttribute*>(Node);
    return nullptr;
}

} // namespace

// Letter case is ignored, but an exact name wins. With "Id" then "ID" present, "ID" finds the
// second, while "iD" matches neither exactly and gives the first.
TxmlAttribute* TxmlItem::getAttByName(std::string_view Name) const
{
    auto* First = static_cast<TxmlAttribute*>(FindInList(
        FAttList, [this]() -> std::unique_ptr<TxmlNameIndex>& { return Extras().AttNames; }, Name, false));
    if (!First || First->QName() == Name)
        return First;
    TxmlAttribute* Exact = ExactIn(FAttList, Name);
    return Exact ? Exact : First;
}

TxmlAttribute* TxmlItem::FindAttributeExactly(std::string_view Name) const
{
    // Through the index when there is one: the first of the name, letter
    // case aside, is nearly always the one.
    if (static_cast<std::size_t>(FAttList.Count()) >= IndexThreshold) {
        // getAttByName prefers the exact name, so if its answer is spelt differently, no attribute
        // is spelt exactly so.
        TxmlAttribute* First = getAttByName(Name);
        return First && First->QName() == Name ? First : nullptr;
    }
    return ExactIn(FAttList, Name);
}

// An empty value means removal here; to keep an attribute with an empty value, AddAttribute must
// be called directly.
void TxmlItem::setAttValue(std::string_view Name, std::string_view Value)
{
    if (Value.empty())
        DeleteAttribute(Name);
    else
        AddAttribute(Name, Value);
}

// The default stands in for a missing attribute only; one that is present but empty gives an empty
// string.
std::string TxmlItem::GetAttribute(std::string_view Name, std::string_view Default) const
{
    const TxmlAttribute* Att = getAttByName(Name);
    return std::string(Att ? std::string_view(Att->Value()) : Default);
}

// Sets the value of the attribute with exactly this name, or adds one. The quick way below is
// taken only for the plain attribute class in an element where nobody listens; otherwise the
// attribute is created inside the element, then named and valued there.
TxmlAttribute* TxmlItem::AddAttribute(std::string_view Name, std::string_view Value)
{
    // Exactly: "a" then "A" are two attributes, as the parser reads them.
    TxmlAttribute* Att = FindAttributeExactly(Name);
    if (!Att) {
        const TClass Class = GetXmlAttributeClass();
        if (Class == &TxmlAttribute::ClassInfo && HearsChangesAlone()) {
            // Named and valued before it goes in: the element hears of it
            // once, and the tree's change is counted as it goes in.
            TxmlPtr<TxmlAttribute> Made(new TxmlAttribute(nullptr));
            if (Name.find('=') == std::string_view::npos) {
                Made->fQName.assign(Name);
                // Writing fQName directly passes by SetQName, so the namespace kind is set by
                // hand. It has to be right before InsertComponent, because NodeInserted reads
                // isNameSpace to raise FNameSpaceAtts.
                Made->NameSpaceKindChanged(Name);
            } else {
                Made->SetQName(Name);
            }
            Made->fValue.assign(Value);
            InsertComponent(Made.get());
            return Made.release();
        }
        Att = XmlNodeAs<TxmlAttribute>(XmlNewNode(Class, this));
        if (!Att)
            throw EInvalidCast("Invalid class typecast");
    }
    Att->SetQName(Name);
    Att->SetValue(Value);
    return Att;
}

// This overload is needed for string literals: C++ prefers turning a char pointer into bool over
// building a string_view, so without it the value "x" would be stored as "true". A null pointer
// counts as an empty value.
TxmlAttribute* TxmlItem::AddAttribute(std::string_view Name, const char* Value)
{
    return AddAttribute(Name, std::string_view(Value ? Value : ""));
}

TxmlAttribute* TxmlItem::AddAttribute(std::string_view Name, const std::string& Value)
{
    return AddAttribute(Name, std::string_view(Value));
}

TxmlAttribute* TxmlItem::AddAttribute(std::string_view Name, bool Value)
{
    return AddAttribute(Name, std::string_view(Value ? "true" : "false"));
}

TxmlAttribute* TxmlItem::AddAttribute(std::string_view Name, int Value)
{
    // The temporary string lives until the call returns, so the view passed on stays valid.
    return AddAttribute(Name, std::string_view(std::to_string(Value)));
}

TxmlAttribute* TxmlItem::AddAttribute(std::string_view Name, const Variant& Value)
{
    return AddAttribute(Name, std::string_view(VarToStr(Value)));
}

// An index out of range is ignored, whereas Attributes raises an error for it.
void TxmlItem::DeleteAttribute(int Index)
{
    if (Index >= 0 && Index < AttributesCount())
        Attributes(Index)->Free();
}

// Finds its attribute as getAttByName does: the exact name first, then the first one that differs
// in letter case only.
void TxmlItem::DeleteAttribute(std::string_view Name)
{
    if (TxmlAttribute* Att = getAttByName(Name))
        Att->Free();
}

void TxmlItem::ClearAttributes()
{
    while (!FAttList.Empty())
        FAttList.Back()->Free();
}

// Joins the attributes in list order with single blanks, as in a="1" b="2", with none at either
// end.
std::string TxmlItem::sAttributes() const
{
    std::string Result;
    for (TxmlBase* Node : FAttList) {
        auto* Att = static_cast<TxmlAttribute*>(Node);
        if (!Result.empty())
            Result += ' ';
        Result.append(Att->QName()).append("=\"").append(Att->Value()).append("\"");
    }
    return Result;
}

// Adds to the attributes already here; CopyTree clears them first. The copies get this element's
// attribute class, not the source's.
void TxmlItem::CopyAttributes(const TxmlItem& Source)
{
    // Copying onto itself would add to the very list being walked.
    if (&Source == this)
        return;
    const TClass AttClass = GetXmlAttributeClass();
    ReserveNodes(Source.AttributesCount());
    for (TxmlBase* Node : Source.FAttList) {
        const auto& Att = *static_cast<const TxmlAttribute*>(Node);
        auto* Copy = XmlNodeAs<TxmlAttribute>(XmlNewNode(AttClass, this));
        if (!Copy)
            throw EInvalidCast("Invalid class typecast");
        // A class may give its attributes a name or value when made.
        if (Copy->fQName.empty() && Copy->fValue.empty())
            Copy->AssignToNew(Att);
        else
            Copy->Assign(&Att);
    }
}

// Brings over the namespace declarations alone, and only those not declared here under exactly
// that name, so a prefix already bound in this element keeps its URI.
void TxmlItem::AssignNameSpaces(const TxmlItem* Item)
{
    if (!Item)
        return;
    for (TxmlBase* Node : Item->FAttList) {
        auto* Att = static_cast<TxmlAttribute*>(Node);
        if (!Att->isNameSpace() || FindAttributeExactly(Att->QName()))
            continue;
        auto* Copy = XmlNodeAs<TxmlAttribute>(XmlNewNode(GetXmlAttributeClass(), this));
        if (!Copy)
            throw EInvalidCast("Invalid class typecast");
        Copy->SetQName(Att->QName());
        Copy->SetValue(Att->Value());
    }
}

// The class that new attributes get. AddAttribute takes its quick way only while this answers the
// plain class.
TClass TxmlItem::GetXmlAttributeClass() const
{
    return &TxmlAttribute::ClassInfo;
}

// ---------------------------------------------------------------- text

std::string TxmlItem::Text() const
{
    // Most elements in a walk may hold no text, so an empty list answers without building
    // anything.
    if (fTextList.Count() == 0)
        return {};
    std::string Result = fTextList.Text();
    // Stored forms keep the text without its surrounding blanks.
    return HasState(csWriting) ? Trim(Result) : Result;
}

// Replaces every node in the text list, comments included, by one text, or by none for an empty
// value. Value must not view a text of this element, since that is freed before it is read.
void TxmlItem::SetText(std::string_view Value)
{
    ClearText();
    if (!Value.empty())
        AddText(Value);
}

// As SetText, but the value is kept as markup: TextValue decodes it when it holds an "&".
void TxmlItem::SetRawText(std::string_view Value)
{
    ClearText();
    if (!Value.empty())
        AddRawText(Value);
}

// The exact class is required because a derived one may react to its nodes being set step by step;
// handlers may do so too. Only when neither applies can a node be finished outside and put in at
// once.
bool TxmlItem::HearsChangesAlone() const
{
    return ClassType() == &TxmlItem::ClassInfo && !TxmlItem::GetHasNotifyList();
}

// Shared by the four Add methods, which differ in the node class alone. Both ways end with the
// node owned by this element; the returned pointer is for use, not for freeing.
template <class TText>
TText* TxmlItem::NewText(std::string_view Text)
{
    // An updating element (a parse fills them) hears nothing anyway.
    if (HasState(csUpdating) || !HearsChangesAlone())
        return new TText(this, Text);
    // Made with its text, then put in: the element hears of it once.
    TxmlPtr<TText> Node(new TText(nullptr, Text));
    InsertComponent(Node.get());
    return Node.release();
}

TxmlText* TxmlItem::AddText(std::string_view Text) { return NewText<TxmlText>(Text); }

TxmlRawText* TxmlItem::AddRawText(std::string_view Text) { return NewText<TxmlRawText>(Text); }

TxmlCData* TxmlItem::AddCData(std::string_view Text) { return NewText<TxmlCData>(Text); }

TxmlComment* TxmlItem::AddComment(std::string_view Text) { return NewText<TxmlComment>(Text); }

void TxmlItem::ClearText()
{
    while (!fTextList.FItems.Empty())
        fTextList.FItems.Back()->Free();
}

int TxmlItem::TextLineCount() const
{
    return FHadText ? fTextList.LineCount() : 0;
}

// Looks at this element's own attribute only; a setting on an owner has no effect here. The flag
// spares the search for elements that never had such an attribute.
bool TxmlItem::PreservesSpace() const
{
    if (!FSpaceAtts)
        return false;
    const TxmlAttribute* Space = getAttByName("xml:space");
    return Space && Space->Value() == "preserve";
}

std::string TxmlItem::TrimText() const
{
    std::string T = Text();
    if (PreservesSpace())
        return T;
    // These are the codes of backspace, tab, line feed, carriage return and blank; other control
    // characters stay.
    auto IsBlank = [](char C) { return C == 8 || C == 9 || C == 10 || C == 13 || C == 32; };
    // The second loop stops at B, so a text made of blanks alone gives an empty string and the
    // length never goes below zero.
    std::size_t B = 0, E = T.size();
    while (B < E && IsBlank(T[B]))
        ++B;
    while (E > B && IsBlank(T[E - 1]))
        --E;
    return T.substr(B, E - B);
}

// Means "nothing to read" rather than "no characters": one ASCII letter, digit or underscore makes
// it false, while "--" or blanks alone count as empty.
bool TxmlItem::TextEmpty() const
{
    const std::string T = Text();
    return std::none_of(T.begin(), T.end(), [](char C) {
        return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '_';
    });
}

void TxmlItem::BinaryEncode(TStream& Stream, bool Compress)
{
    // The whole stream, whatever its position.
    Stream.SetPosition(0);
    SetText(EncodeStreamToBase64(Stream, 0, Compress));
}

void TxmlItem::BinaryDecode(TStream& Stream)
{
    DecodeBase64ToStream(Text(), Stream);
}

// ---------------------------------------------------------------- copying

void TxmlItem::AssignContent(const TxmlItem* Source)
{
    // A source without a name leaves this element's name as it is.
    if (!Source->fQName.empty())
        SetQName(Source->fQName);
    SetText(Trim(Source->Text()));
    SetData(Source->Data());
}

// Makes this element a copy of Item; null and the element itself are ignored. WithChildren also
// replaces the child elements and texts, otherwise the source's joined and trimmed text is taken.
void TxmlItem::Assign(const TxmlItem* Item, bool WithChildren)
{
    if (!Item || Item == this)
        return;
    XmlCheckWalkDepth(*Item, "copié");
    // Copying an ancestor into its own subtree would never end: the copy
    // goes through a free-standing snapshot.
    if (WithChildren && IsOwnedBy(this, Item)) {
        // The snapshot has no owner, so it is no ancestor of this element and the second Assign
        // goes straight to CopyTree. The first one fills a fresh element outside the source, so it
        // does not come back here either.
        TxmlPtr<TxmlItem> Snapshot(CreateOfClass(Item->ClassType(), nullptr, {}));
        Snapshot->Assign(Item, true);
        Assign(Snapshot.get(), true);
        return;
    }
    // The source may lie in the subtree about to be cleared: the reference
    // keeps it, detached, until the copy is done.
    TIntfPtr<IxNode> Keep(const_cast<TxmlItem*>(Item));
    CopyTree(*Item, WithChildren);
}

// Does the copying once Assign has ruled out that the source contains this element. The source
// must be another element, since attributes and texts here are freed on the way.
void TxmlItem::CopyTree(const TxmlItem& Item, bool WithChildren)
{
    XmlCheckWalkDepth(Item, "copié");
    // Sets one joined text as well. It stays when children are not wanted; with them it is cleared
    // below, and the source's text nodes are copied one by one instead.
    AssignContent(&Item);
    ClearAttributes();
    CopyAttributes(Item);
    if (WithChildren) {
        // Texts, comments and elements in their order: the copy reads and
        // writes as its source.
        ClearText();
        ClearItems();
        for (int I = 0; I < Item.FNodes.Count(); ++I) {
            TxmlBase* Node = Item.FNodes[I];
            const TxmlListKind Kind = Node->ListKind();
            // Attributes have been copied above, and prologue nodes are not carried over.
            if (Kind != TxmlListKind::Text && Kind != TxmlListKind::Element)
                continue;
            // Each copy has the class of its source node, so derived elements and the different
            // sorts of text survive.
            TObject* Copy = XmlNewNode(Node->ClassType(), this);
            // A new child below a copy that is not inside its source cannot
            // hold its own source either: no owner is looked up again, which
            // would cost a deep tree its depth at every level.
            if (Kind == TxmlListKind::Element) {
                if (auto* CopyItem = XmlNodeAs<TxmlItem>(Copy))
                    CopyItem->CopyTree(*static_cast<TxmlItem*>(Node), true);
            } else if (auto* CopyText = XmlNodeAs<TxmlText>(Copy)) {
                CopyText->CopyNodeData(Node);
            }
        }
    }
    // Runs after the children have been copied, so the marks left by building this level are
    // lowered last.
    ItemLoaded();
}

void TxmlItem::CopyNodeData(TxmlBase* Source)
{
    TxmlQualifiedBase::CopyNodeData(Source);
    if (Source)
        SetData(Source->Data());
}

// ---------------------------------------------------------------- hooks

std::string TxmlItem::GetJsonValue() const
{
    return JsonQuoteValue(Text());
}

// A clean element is left unwritten: the walks after a load or a write
// pass every element.
void TxmlItem::ItemLoaded()
{
    if (Dirty())
        SetStateFlag(csDesigning, false);
}

void TxmlItem::ItemSaved()
{
    if (Dirty())
        SetStateFlag(csDesigning, false);
}

// Letter case is ignored, but the whole name is compared: "BR" is one, "x:br" is not.
bool TxmlItem::IsHtmlVoidElement() const
{
    const std::string Lower = LowerCase(fQName);
    return std::find(HtmlVoidElements.begin(), HtmlVoidElements.end(), Lower) != HtmlVoidElements.end();
}

// All elements count as equal here, so sorting has no order to follow unless a class supplies its
// own.
int TxmlItem::CompareItems(TxmlItem*, TxmlItem*)
{
    return 0;
}

void TxmlItem::WalkSubtreeSilently(void (TxmlItem::*Hook)())
{
    // The update of the top element is enough: through it every element
    // below reports isUpdating, and none of them is written for it.
    const bool WasUpdating = HasState(csUpdating);
    NotifyBeginUpdate();
    try {
        RunHookBelow(Hook);
    }
    catch (...) {
        if (!WasUpdating)
            NotifyEndUpdate();
        throw;
    }
    if (!WasUpdating)
        NotifyEndUpdate();
}

// Children come before their parent, so when an element's hook runs, everything below it has been
// handled. The recursion goes as deep as the tree.
void TxmlItem::RunHookBelow(void (TxmlItem::*Hook)())
{
    for (int I = 0; I < Count(); ++I)
        Items(I)->RunHookBelow(Hook);
    (this->*Hook)();
}

void TxmlItem::DoItemLoaded()
{
    WalkSubtreeSilently(&TxmlItem::ItemLoaded);
}

void TxmlItem::DoItemSaved()
{
    WalkSubtreeSilently(&TxmlItem::ItemSaved);
}

// ---------------------------------------------------------------- notification and node view

TxmlEventHandlerList* TxmlItem::GetNotifyList()
{
    // Creates the list on first request. From then on GetHasNotifyList is true and AddAttribute
    // and NewText take their step-by-step way, so code that merely wants to know should ask
    // GetHasNotifyList.
    TExtras& E = Extras();
    if (!E.NotifyList)
        E.NotifyList = std::make_unique<TxmlEventHandlerList>();
    return E.NotifyList.get();
}

int TxmlItem::IndexOfChild(const TxmlItem* Item) const
{
    if (!Item)
        return -1;
    return FItemList.IndexOf(Item);
}

// Counts among all nodes, texts and attributes included, unlike IndexOfChild. Null and nodes of
// another implementation fail the cast and give -1.
int TxmlItem::IndexOfNode(IxNode* Node) const
{
    const auto* Object = dynamic_cast<const TxmlBase*>(Node);
    if (!Object)
        return -1;
    return FNodes.IndexOf(Object);
}

namespace {

// What TrimText removes from an element's own text: nothing under
// xml:space="preserve", every character up to 32 while the element is
// written into a stored form (where Text is trimmed so), else blanks, tabs
// and line ends.
enum class TOwnTrim : std::uint8_t { None, Blanks, Controls };

TOwnTrim OwnTrimOf(const TxmlItem& Item)
{
    // Writing is tested first, so xml:space="preserve" does not hold back the trimming of a stored
    // form.
    if (Item.HasState(csWriting))
        return TOwnTrim::Controls;
    return Item.PreservesSpace() ? TOwnTrim::None : TOwnTrim::Blanks;
}

bool IsTrimmed(char C, TOwnTrim Trim)
{
    // The cast matters where char is signed: bytes above 127, as in accented UTF-8 letters, would
    // be negative and be trimmed as controls.
    if (Trim == TOwnTrim::Controls)
        return static_cast<unsigned char>(C) <= 32;
    return C == 8 || C == 9 || C == 10 || C == 13 || C == 32;
}

// What Node adds to a string value: markup reads as its decoded text.
std::string_view TextValue(const TxmlText& Node, std::string& Decoded)
{
    // The result views either the node's own text or Decoded, so the caller has to keep both alive
    // while using it. Without an "&" there is nothing to decode and no copy is made.
    const std::string& Text = Node.Text();
    if (Node.ClassType() != &TxmlRawText::ClassInfo || Text.find('&') == std::string::npos)
        return Text;
    Decoded = Node.GetAsString();
    return Decoded;
}

// Appends the value of Node, less its leading trimmed characters when it
// opens a run of own texts (Out still ends where the run starts).
void AppendOwnText(std::string& Out, const TxmlText& Node, TOwnTrim Trim, bool Opening)
{
    // Opening can hold for several nodes in turn: after a text of blanks alone, nothing has been
    // appended, so the next text still opens the run and loses its leading blanks as well.
    std::string Decoded;
    std::string_view Text = TextValue(Node, Decoded);
    if (Trim != TOwnTrim::None && Opening) {
        std::size_t First = 0;
        while (First < Text.size() && IsTrimmed(Text[First], Trim))
            ++First;
        Text.remove_prefix(First);
    }
    Out.append(Text);
}

// From marks the start of the own texts, so the cut never reaches into the value of a child
// element or into what the caller had in Out before.
void TrimOwnTail(std::string& Out, std::size_t From, TOwnTrim Trim)
{
    if (Trim == TOwnTrim::None)
        return;
    std::size_t End = Out.size();
    while (End > From && IsTrimmed(Out[End - 1], Trim))
        --End;
    Out.resize(End);
}

} // namespace

// Value of an element without child elements, equal to its texts joined and then trimmed as one.
// Out is only added to.
void TxmlItem::AppendLeafValue(std::string& Out) const
{
    const int Count = fTextList.Count();
    if (Count == 0)
        return;
    const TOwnTrim Trim = OwnTrimOf(*this);
    // Most hold one plain text: trimmed before it is appended.
    if (Count == 1) {
        const auto* Node = static_cast<const TxmlText*>(fTextList.FItems[0]);
        if (Node->GetNodeType() == xnComment)
            return;
        std::string_view Text = Node->Text();
        std::string Decoded;
        if (Node->ClassType() == &TxmlRawText::ClassInfo)
            Text = TextValue(*Node, Decoded);
        if (Trim != TOwnTrim::None) {
            std::size_t First = 0, End = Text.size();
            while (First < End && IsTrimmed(Text[First], Trim))
                ++First;
            while (End > First && IsTrimmed(Text[End - 1], Trim))
                --End;
            Text = Text.substr(First, End - First);
        }
        Out.append(Text);
        return;
    }
    // With several nodes the tail can be trimmed only at the end, because which text comes last is
    // not known before; comments add nothing.
    const std::size_t Start = Out.size();
    for (TxmlBase* Node : fTextList.FItems)
        if (const auto* Text = static_cast<const TxmlText*>(Node); Text->GetNodeType() != xnComment)
            AppendOwnText(Out, *Text, Trim, Out.size() == Start);
    TrimOwnTail(Out, Start, Trim);
}

std::string TxmlItem::GetAsString() const
{
    std::string Result;
    AppendStringValue(Result);
    return Result;
}

// Joins the texts of the subtree in document order, trimming each run of own texts between child
// elements. For a holding " x ", b with " y ", then " z ", Out grows to "x", "xy" and "xyz".
void TxmlItem::AppendStringValue(std::string& Out) const
{
    XmlCheckWalkDepth(*this, "lu");
    // Most elements hold texts alone.
    if (FItemList.Empty()) {
        AppendLeafValue(Out);
        return;
    }
    // One walk of the owned nodes; elements of other classes are asked for
    // their own value (a class may give another).
    struct TFrame
    {
        TxmlBase* const* Next;
        TxmlBase* const* End;
        std::size_t Run;  // where the own texts since the last child element start
        TOwnTrim Trim;
    };
    std::vector<TFrame> Stack;
    const auto Enter = [&](const TxmlItem& Item) {
        // Without own texts there is nothing to trim, which saves looking up xml:space.
        const TOwnTrim Trim = Item.fTextList.Count() == 0 ? TOwnTrim::None : OwnTrimOf(Item);
        // The frame points straight into the node list, so no node may be added to or taken from
        // an element while it is being walked.
        TxmlBase* const* Begin = Item.FNodes.begin();
        Stack.push_back({Begin, Item.FNodes.end(), Out.size(), Trim});
    };
    Enter(*this);
    while (!Stack.empty()) {
        TFrame& Top = Stack.back();
        if (Top.Next == Top.End) {
            TrimOwnTail(Out, Top.Run, Top.Trim);
            Stack.pop_back();
            // The finished child's value must stay untouched by its parent's trimming, so the
            // parent's next run starts behind it.
            if (!Stack.empty())
                Stack.back().Run = Out.size();
            continue;
        }
        TxmlBase* Node = *Top.Next++;
        switch (Node->ListKind()) {
        case TxmlListKind::Text:
            if (const auto* Text = static_cast<const TxmlText*>(Node); Text->GetNodeType() != xnComment)
                AppendOwnText(Out, *Text, Top.Trim, Out.size() == Top.Run);
            break;
        case TxmlListKind::Element:
            // A child element ends the run before it, so the blanks in front of the child go now,
            // before its value follows.
            TrimOwnTail(Out, Top.Run, Top.Trim);
            if (Node->ClassType() == &TxmlItem::ClassInfo) {
                const auto* Item = static_cast<const TxmlItem*>(Node);
                if (!Item->FItemList.Empty()) {
                    // Pushing may move the stack's storage and leave Top dangling, so the case
                    // ends here without using it again; the run is reset when the child's frame is
                    // popped.
                    Enter(*Item);
                    break;
                }
                Item->AppendLeafValue(Out);
                Top.Run = Out.size();
            } else {
                Out += Node->GetAsString();
                Top.Run = Out.size();
            }
            break;
        default:
            break;
        }
    }
}

IxNode* TxmlItem::getxNodeItem(int Index) const
{
    if (Index < 0 || Index >= NodeCount())
        return nullptr;
    return FNodes[Index];
}

TxmlDocument* TxmlItem::GetDocument() const
{
    for (TComponent* C = Owner(); C; C = C->Owner())
        if (auto* Doc = XmlNodeAs<TxmlDocument>(C))
            return Doc;
    return nullptr;
}

// ---------------------------------------------------------------- namespaces

TxmlItem* TxmlItem::FindDefaultNameSpaceElement(bool Recurse) const
{
    // The nearest element with an attribute named exactly "xmlns", whatever its value; without
    // Recurse only this element is looked at.
    for (const TxmlItem* Item = this; Item; Item = Recurse ? Item->ItemParent() : nullptr)
        for (TxmlBase* Node : Item->FAttList)
            if (static_cast<TxmlAttribute*>(Node)->QName() == "xmlns")
                return const_cast<TxmlItem*>(Item);
    return nullptr;
}

// The nearest element with a match decides. Within it the last matching attribute wins, and a
// targetNameSpace attribute counts like a prefixed declaration. URIs are compared without regard
// to letter case.
TxmlAttribute* TxmlItem::FindPrefixedNameSpaceAttribute(std::string_view Uri, bool Recurse) const
{
    for (const TxmlItem* Item = this; Item; Item = Recurse ? Item->ItemParent() : nullptr) {
        TxmlAttribute* Found = nullptr;
        for (TxmlBase* Node : Item->FAttList) {
            auto* Att = static_cast<TxmlAttribute*>(Node);
            const std::string_view Name = Att->QName();
            if ((Name.starts_with("xmlns:") || SameText(Name, "targetNameSpace")) && SameText(Att->Value(), Uri))
                Found = Att;
        }
        if (Found)
            return Found;
    }
    return nullptr;
}

TxmlAttribute* TxmlItem::FindNameSpaceAttribute(std::string_view Uri, bool Recurse) const
{
    // A prefixed declaration is preferred even when it stands further up than a default one.
    if (TxmlAttribute* Att = FindPrefixedNameSpaceAttribute(Uri, Recurse))
        return Att;
    // Only the nearest "xmlns" is compared: it hides those further up, so a matching one above it
    // is not in force here.
    TxmlItem* Default = FindDefaultNameSpaceElement(Recurse);
    if (!Default)
        return nullptr;
    TxmlAttribute* Att = nullptr;
    for (TxmlBase* Node : Default->FAttList)
        if (static_cast<TxmlAttribute*>(Node)->QName() == "xmlns") {
            Att = static_cast<TxmlAttribute*>(Node);
            break;
        }
    return Att && SameText(Att->Value(), Uri) ? Att : nullptr;
}

std::string TxmlItem::FindNameSpaceID(std::string_view Uri, bool Recurse) const
{
    TxmlAttribute* Att = FindNameSpaceAttribute(Uri, Recurse);
    return Att ? Att->AsNameSpaceID() : std::string();
}

// Resolves a prefix, the nearest declaration winning. An empty iID asks for the default namespace
// and "tns" also for the target namespace; other prefixes match without regard to letter case. An
// undeclared one gives an empty string.
std::string TxmlItem::FindNameSpaceURI(std::string_view iID, bool iRecurse) const
{
    // Up the owners that are elements (they carry csOwnerUpdating): most
    // of them never declared a namespace and are passed at once.
    for (const TComponent* C = this; C && C->HasState(csOwnerUpdating); C = iRecurse ? C->Owner() : nullptr) {
        const auto* Item = static_cast<const TxmlItem*>(C);
        if (!Item->FNameSpaceAtts)
            continue;
        for (TxmlBase* Node : Item->FAttList) {
            auto* Att = static_cast<TxmlAttribute*>(Node);
            switch (Att->NameSpaceIdType()) {
            case nsidDefault:
                if (iID.empty())
                    return Att->Value();
                break;
            case nsidTargetNameSpace:
                if (iID == "tns")
                    return Att->Value();
                break;
            case nsidName:
                if (SameText(Att->AsNameSpaceID(), iID))
                    return Att->Value();
                break;
            case nsidNone:
                break;
            }
        }
    }
    return {};
}

std::string TxmlItem::FindTargetNameSpace(bool iRecurse) const
{
    return FindNameSpaceURI("tns", iRecurse);
}

// Reuses a declaration in reach before making one, so repeated calls with one URI do not pile up
// attributes. An empty result means that names go without a prefix.
std::string TxmlItem::AllocNameSpaceID(std::string_view iRoot, std::string_view iNameSpace,
                                       TAllocNameSpaceOption iOptions)
{
    if (TxmlAttribute* Att = FindNameSpaceAttribute(iNameSpace, true))
        return Att->AsNameSpaceID();
    return DeclareNewNameSpace(iRoot, iNameSpace, iOptions);
}

// Root decides the prefix: empty asks for a generated one, "." for the default namespace without
// prefix, anything else is used as given. Option decides which element gets the declaration.
std::string TxmlItem::DeclareNewNameSpace(std::string_view Root, std::string_view Uri, TAllocNameSpaceOption Option)
{
    TxmlItem* Target = nullptr;
    switch (Option) {
    case anlInThisElement:
        Target = this;
        break;
    case anlInTheDefaultElement:
        Target = FindDefaultNameSpaceElement(true);
        // This element already has an "xmlns". Declaring "." there would replace its value and
        // move the unprefixed names below it, so a generated prefix is used instead.
        if (Target && Root == ".")
            Root = {};
        break;
    case anlInTheNameSpaceElement:
        if (TxmlDocument* Doc = GetDocument())
            Target = Doc->NameSpaceElement();
        break;
    }
    // With no document, no namespace element or no default declaration above, the declaration goes
    // on this element.
    if (!Target)
        Target = this;
    std::string Prefix;
    if (Root.empty()) {
        // A generated prefix that the target already declares would rebind
        // the nodes using it: the next free number is taken.
        for (int N = Target->AttributesCount();; ++N) {
            Prefix = "ns" + std::to_string(N);
            if (!Target->HasAttribute("xmlns:" + Prefix))
                break;
        }
    }
    else if (Root != ".") {
        Prefix = Root;
    }
    Target->AddNameSpaceDeclaration(Prefix, Uri);
    return Prefix;
}

TxmlAttribute* TxmlItem::AddNameSpaceDeclaration(std::string_view Prefix, std::string_view Uri)
{
    return AddAttribute(Prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(Prefix), Uri);
}

std::string TxmlItem::GetQualifiedName(std::string_view iNameSpaceURI, std::string_view iElementName)
{
    // A declaration made for the name goes on the document's namespace element when there is one,
    // so later names elsewhere can share it. Asking for a name may thus change the tree.
    TxmlItem* Declaring = this;
    if (TxmlDocument* Doc = GetDocument())
        if (TxmlItem* NsElement = Doc->NameSpaceElement())
            Declaring = NsElement;
    const std::string Prefix = Declaring->AllocNameSpaceID({}, iNameSpaceURI, anlInTheNameSpaceElement);
    return Prefix.empty() ? std::string(iElementName) : Prefix + ":" + std::string(iElementName);
}

void TxmlItem::SetDefaultNameSpace(std::string_view Uri, bool thisNotDefaultNS)
{
    const std::string Current = NameSpaceURI();
    if (Current == Uri)
        return;
    // The element must keep its namespace when the default changes, so it gets a prefix for the
    // present one first. This comes before the new "xmlns", which could overwrite the declaration
    // still needed for the search.
    if (!Current.empty()) {
        std::string Id = FindNameSpaceID(Current, true);
        if (Id.empty())
            Id = AllocNameSpaceID({}, Current, anlInTheNameSpaceElement);
        // No prefix was found because the present namespace is itself the default. With
        // thisNotDefaultNS a prefix is generated for it; otherwise the element stays unprefixed
        // and follows the new default.
        if (Id.empty() && thisNotDefaultNS)
            Id = DeclareNewNameSpace({}, Current, anlInTheNameSpaceElement);
        SetNameSpaceID(Id);
    }
    AddNameSpaceDeclaration({}, Uri);
}

std::string TxmlItem::NameSpaceURIOfQName(std::string_view QName) const
{
    auto P = QName.find(':');
    // A name without a prefix is given this element's own namespace; "ns0:a" is resolved by
    // looking up "ns0".
    if (P == std::string_view::npos)
        return NameSpaceURI();
    return FindNameSpaceURI(QName.substr(0, P), true);
}

std::string TxmlItem::GetAttribute(std::string_view Uri, std::string_view Name, std::string_view Default) const
{
    // Without a URI or attributes the default is returned before any owner is searched.
    if (Uri.empty() || FAttList.Empty())
        return std::string(Default);
    for (TxmlBase* Node : FAttList) {
        auto* Att = static_cast<TxmlAttribute*>(Node);
        const std::string_view QName = Att->QName();
        // Local names are compared with letter case, unlike the look-up by qualified name.
        if (LocalPart(QName) != Name)
            continue;
        if (auto P = QName.find(':'); P != std::string_view::npos) {
            if (FindNameSpaceURI(QName.substr(0, P), true) == Uri)
                return Att->Value();
            continue;
        }
        // An attribute without a prefix is accepted if the nearest element with an "xmlns" itself
        // declares Uri; otherwise the search goes on with the next attribute.
        TxmlItem* Default_ = FindDefaultNameSpaceElement(true);
        if (Default_ && Default_->FindNameSpaceAttribute(Uri, false))
            return GetAttribute(Name, Default);
    }
    return std::string(Default);
}

// May add a namespace declaration as well as the attribute. For a new URI and the prefix "ns1",
// "id" is stored as "ns1:id"; an empty prefix leaves the plain name.
TxmlAttribute* TxmlItem::AddAttribute(std::string_view Uri, std::string_view Name, std::string_view Value)
{
    const std::string Prefix = AllocNameSpaceID({}, Uri, anlInTheNameSpaceElement);
    return AddAttribute(Prefix.empty() ? std::string(Name) : Prefix + ":" + std::string(Name), Value);
}
