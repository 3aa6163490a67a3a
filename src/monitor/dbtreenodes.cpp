// The data tree's nodes: fields, navigation, check states and stream form; the node list and its strings.

#include "dbtreeview.h"

#include "encoding.h"
#include "format.h"
#include "storedforms.h"
#include "streams.h"
#include "ustring.h"

#include <utility>

namespace {

// Color() reports this grey while a node is disabled; the node's own FColor is kept underneath and
// shows again once it is enabled.
constexpr TColor DisabledColor = 0x808080;
// The node record before its text: four image indexes, the raw Data value,
// the child count and the text length.
constexpr std::size_t RecordHead = 29;
// After the text.
constexpr std::size_t RecordFiller = 4;

// Shared failure for bad indexes and impossible levels. Being noreturn, it lets callers use a
// pointer straight after the null check that calls it.
[[noreturn]] void TreeError()
{
    throw EdbTreeViewError("");
}

// Appends the value low byte first, whatever the host's byte order: 0x01020304 goes out as 04 03
// 02 01. The shifts work on the unsigned form, so -1 becomes four FF bytes.
void PutInt32(std::string& Buffer, std::int32_t Value)
{
    const auto U = static_cast<std::uint32_t>(Value);
    for (int I = 0; I < 4; ++I)
        Buffer.push_back(static_cast<char>((U >> (8 * I)) & 0xFF));
}

// The inverse of PutInt32. P must have four readable bytes; callers check the length beforehand.
std::int32_t GetInt32(const unsigned char* P)
{
    const std::uint32_t U = std::uint32_t(P[0]) | (std::uint32_t(P[1]) << 8) | (std::uint32_t(P[2]) << 16) |
                            (std::uint32_t(P[3]) << 24);
    return static_cast<std::int32_t>(U);
}

std::int32_t ReadInt32(TStream& Stream)
{
    unsigned char B[4];
    Stream.ReadBuffer(B, 4);
    return GetInt32(B);
}

void WriteInt32(TStream& Stream, std::int32_t Value)
{
    std::string B;
    PutInt32(B, Value);
    Stream.WriteBuffer(B.data(), B.size());
}

} // namespace

// ================================================================ TdbTreeNode

constinit const TClassInfo TdbTreeNode::ClassInfo = MakeClassInfo<TdbTreeNode>("TdbTreeNode", &TPersistent::ClassInfo);

TdbTreeNode::TdbTreeNode(TdbTreeNodes* AOwner) : FOwner(AOwner) {}

// FDeleting is set first, so a Delete() that arrives through the notices below does not destroy
// the node a second time. A node without an item, such as one whose insertion failed, skips the
// native part altogether.
TdbTreeNode::~TdbTreeNode()
{
    FDeleting = true;
    TreeView()->ForgetNode(this);
    if (FItemId) {
        TdbCustomTreeView* T = TreeView();
        TdbTreeNode* P = Parent();
        // The parent is tidied while this item still exists, because OnlyChild() asks the control
        // for siblings. A parent that is itself being destroyed is left alone.
        if (P && !P->FDeleting && OnlyChild()) {
            P->Collapse(false);
            P->SetHasChildren(false);
        }
        // The item's deletion notice reports this node and its subtree and
        // frees the descendants' nodes.
        T->DeleteItem(FItemId);
    }
    FData = nullptr;
    FFields.reset();
}

TdbCustomTreeView* TdbTreeNode::TreeView() const
{
    return FOwner->Owner();
}

HWND TdbTreeNode::Handle() const
{
    return TreeView()->Handle();
}

// The same control as TreeView(), seen through its base class, for calls that work on raw items.
TNativeTreeView* TdbTreeNode::Native() const
{
    return FOwner->Owner();
}

TdbTreeNode* TdbTreeNode::NodeOf(HTREEITEM Item) const
{
    return TreeView()->NodeOfItem(Item);
}

// Without an item there is no native state to ask, so each state getter built on this answers
// false for such a node.
bool TdbTreeNode::State(unsigned Mask) const
{
    return FItemId && Native()->GetItemState(FItemId, Mask) != 0;
}

void TdbTreeNode::SetState(unsigned Mask, bool Value)
{
    if (FItemId)
        Native()->SetItemState(FItemId, Value ? Mask : 0, Mask);
}

// The text lives in FText; the item is only marked as a text callback, so the control asks for it
// when it needs it. In a view sorted by text the change may move the node among its siblings,
// hence the resort.
void TdbTreeNode::SetText(std::string_view Value)
{
    FText = Value;
    if (FItemId)
        Native()->SetItemText(FItemId, {}, /*TextCallback=*/true);
    const TSortType S = TreeView()->SortType();
    if (S == stText || S == stBoth)
        ReSort();
}

// Data gives an order only through the OnCompare handler, so without one there is nothing to sort
// again.
void TdbTreeNode::SetData(void* Value)
{
    FData = Value;
    const TSortType S = TreeView()->SortType();
    if ((S == stData || S == stBoth) && TreeView()->OnCompare)
        ReSort();
}

// Reorders the level this node is on: the parent's children, or through the view for a node
// without a parent. While ReadData is loading it does nothing, as sorting then would disturb the
// stream's order and cost a sort per record; ReadData sorts at the end instead.
void TdbTreeNode::ReSort()
{
    if (FOwner->FReading)
        return;
    if (TdbTreeNode* P = Parent())
        P->AlphaSort();
    else
        TreeView()->AlphaSort();
}

// The first image also becomes the selected image while that one is still -1, so a node given one
// image keeps it when selected. Writing the callback markers to the item makes the control ask for
// its images again.
void TdbTreeNode::SetImageIndex(int Value)
{
    FImageIndex = Value;
    if (FSelectedIndex == -1)
        SetSelectedIndex(Value);
    if (FItemId)
        Native()->SetItemImages(FItemId, I_IMAGECALLBACK, I_IMAGECALLBACK);
}

void TdbTreeNode::SetSelectedIndex(int Value)
{
    FSelectedIndex = Value;
    if (FItemId)
        Native()->SetItemImages(FItemId, I_IMAGECALLBACK, I_IMAGECALLBACK);
}

// Overlay images count from 1 in the control and 0 means none, so the index is shifted up by one:
// -1 gives 0 and shows nothing, 2 gives 3. Four bits are available, so 15 wraps round to 0.
void TdbTreeNode::SetOverlayIndex(int Value)
{
    FOverlayIndex = Value;
    if (FItemId)
        Native()->SetItemState(FItemId, IndexToOverlayMask((static_cast<unsigned>(Value) + 1u) & 0xF), TVIS_OVERLAYMASK);
}

// Unlike the overlay, the index is used unshifted: 0 is the control's own value for no state
// image, and negative values are turned into it. The field keeps the value as given, while the
// item gets its low four bits.
void TdbTreeNode::SetStateIndex(int Value)
{
    FStateIndex = Value;
    if (FItemId)
        Native()->SetItemState(FItemId, IndexToStateImageMask(Value < 0 ? 0 : static_cast<unsigned>(Value) & 0xF),
                               TVIS_STATEIMAGEMASK);
}

// The stored colour is not touched by disabling, so callers that need the shown colour must come
// through here and not read FColor.
TColor TdbTreeNode::Color() const
{
    return FEnabled ? FColor : DisabledColor;
}

void TdbTreeNode::SetColor(TColor Value)
{
    // clDefault stays a marker: the extended view paints it in the control's colours.
    const TColor V = Value == clDefault ? Value : ColorToRGB(Value);
    if (V == FColor)
        return;
    FColor = V;
    TreeView()->Invalidate();
}

void TdbTreeNode::SetBkColor(TColor Value)
{
    const TColor V = Value == clDefault ? Value : ColorToRGB(Value);
    if (V == FBkColor)
        return;
    FBkColor = V;
    TreeView()->Invalidate();
}

// Disabling folds the node, hides its expand button and hands focus and selection to a neighbour.
void TdbTreeNode::SetEnabled(bool Value)
{
    if (Value == FEnabled)
        return;
    FEnabled = Value;
    if (Value) {
        SetHasChildren(true);
        TreeView()->Invalidate();
        return;
    }
    // Both states are read before the collapse, since folding a branch can make the control move
    // its selection.
    const bool WasFocused = Focused();
    const bool WasSelected = Selected();
    Collapse(true);
    SetHasChildren(false);
    // The heir is the parent, else the previous sibling, else the next one. A lone root has none
    // and keeps its focus and selection.
    TdbTreeNode* Heir = Parent();
    if (!Heir)
        Heir = GetPrevSibling();
    if (!Heir)
        Heir = GetNextSibling();
    if (WasFocused && Heir)
        Heir->SetFocused(true);
    if (WasSelected && Heir)
        Heir->SetSelected(true);
    TreeView()->Invalidate();
}

// The type doubles as the image index for a node that has no image yet. The selected image is then
// set as well, even if it already had a value, so both pictures match the type.
void TdbTreeNode::SetNodeType(int Value)
{
    FNodeType = Value;
    if (FImageIndex == -1) {
        SetImageIndex(Value);
        SetSelectedIndex(Value);
    }
}

bool TdbTreeNode::Selected() const
{
    return State(TVIS_SELECTED);
}

// The caret item carries the selection here, so selecting a node moves the caret to it.
void TdbTreeNode::SetSelected(bool Value)
{
    if (!FItemId)
        return;
    if (Value == Selected()) {
        TdbCustomTreeView* T = TreeView();
        if (T->MultiSelect() && T->SelectionCount() > 1)
            T->Select(this, {});
        return;
    }
    // Deselecting clears the caret only if this item holds it; otherwise another node would lose
    // its selection.
    if (Value)
        Native()->SelectItem(TVGN_CARET, FItemId);
    else if (Native()->GetNextItem(0, TVGN_CARET) == FItemId)
        Native()->SelectItem(TVGN_CARET, 0);
}

bool TdbTreeNode::Focused() const
{
    return State(TVIS_FOCUSED);
}

void TdbTreeNode::SetFocused(bool Value)
{
    SetState(TVIS_FOCUSED, Value);
}

bool TdbTreeNode::Cut() const
{
    return State(TVIS_CUT);
}

void TdbTreeNode::SetCut(bool Value)
{
    SetState(TVIS_CUT, Value);
}

bool TdbTreeNode::DropTarget() const
{
    return State(TVIS_DROPHILITED);
}

// Works like the selection: the control has a single drop highlight, and clearing it from a node
// that does not hold it leaves the holder alone.
void TdbTreeNode::SetDropTarget(bool Value)
{
    if (!FItemId)
        return;
    if (Value)
        Native()->SelectItem(TVGN_DROPHILITE, FItemId);
    else if (Native()->GetNextItem(0, TVGN_DROPHILITE) == FItemId)
        Native()->SelectItem(TVGN_DROPHILITE, 0);
}

bool TdbTreeNode::Expanded() const
{
    return State(TVIS_EXPANDED);
}

void TdbTreeNode::SetExpanded(bool Value)
{
    if (Value)
        Expand(false);
    else
        Collapse(false);
}

// Reads the item's child flag, which draws the expand button, and not the actual children. The two
// can differ: the flag may be set before any child exists, so use Count() or GetFirstChild() to
// learn what is really there.
bool TdbTreeNode::HasChildren() const
{
    return FItemId && Native()->ItemHasChildren(FItemId);
}

void TdbTreeNode::SetHasChildren(bool Value)
{
    if (FItemId)
        Native()->SetItemChildren(FItemId, Value ? 1 : 0);
}

// ---------------------------------------------------------------- navigation

TdbTreeNode* TdbTreeNode::Parent() const
{
    return FItemId ? NodeOf(Native()->GetNextItem(FItemId, TVGN_PARENT)) : nullptr;
}

// Counts direct children by walking them, so the cost grows with their number; keep the result
// rather than calling this in a loop condition.
int TdbTreeNode::Count() const
{
    int N = 0;
    for (TdbTreeNode* C = GetFirstChild(); C; C = C->GetNextSibling())
        ++N;
    return N;
}

int TdbTreeNode::Index() const
{
    int N = 0;
    for (TdbTreeNode* C = GetPrevSibling(); C; C = C->GetPrevSibling())
        ++N;
    return N;
}

// The position in pre-order over the whole tree. The count starts at -1 and includes the node
// itself, so the first root gets 0 and its first child 1. It steps back through every node before
// this one, which is slow in a large tree.
int TdbTreeNode::AbsoluteIndex() const
{
    int N = -1;
    for (const TdbTreeNode* C = this; C; C = C->GetPrev())
        ++N;
    return N;
}

// A root is at level 0, and each parent above a node adds one.
int TdbTreeNode::Level() const
{
    int N = 0;
    for (TdbTreeNode* P = Parent(); P; P = P->Parent())
        ++N;
    return N;
}

bool TdbTreeNode::IsVisible() const { return FItemId && Native()->IsItemVisible(FItemId); }

// Walks from the first child, so reading all children by index takes quadratic time; follow
// GetNextSibling() instead. An index past the end, or a node without children, raises the tree
// error rather than returning null.
TdbTreeNode* TdbTreeNode::Item(int Index) const
{
    // A negative index stops at the first child: the walk only counts down.
    TdbTreeNode* C = GetFirstChild();
    while (C && Index > 0) {
        C = C->GetNextSibling();
        --Index;
    }
    if (!C)
        TreeError();
    return C;
}

// Overwrites the contents of the child at that index with those of Value; no node is replaced or
// moved, and pointers to both stay good.
void TdbTreeNode::SetItem(int Index, TdbTreeNode* Value)
{
    Item(Index)->Assign(Value);
}

TdbTreeNode* TdbTreeNode::GetFirstChild() const
{
    return FItemId ? NodeOf(Native()->GetNextItem(FItemId, TVGN_CHILD)) : nullptr;
}

TdbTreeNode* TdbTreeNode::GetLastChild() const
{
    return FItemId ? NodeOf(Native()->GetLastChildItem(FItemId)) : nullptr;
}

TdbTreeNode* TdbTreeNode::GetNextSibling() const
{
    return FItemId ? NodeOf(Native()->GetNextItem(FItemId, TVGN_NEXT)) : nullptr;
}

TdbTreeNode* TdbTreeNode::GetPrevSibling() const
{
    return FItemId ? NodeOf(Native()->GetNextItem(FItemId, TVGN_PREVIOUS)) : nullptr;
}

TdbTreeNode* TdbTreeNode::GetNextChild(TdbTreeNode* Value) const
{
    return Value ? Value->GetNextSibling() : nullptr;
}

TdbTreeNode* TdbTreeNode::GetPrevChild(TdbTreeNode* Value) const
{
    return Value ? Value->GetPrevSibling() : nullptr;
}

// One pre-order step: first child, else the next sibling of the nearest node on the way up that
// has one. Collapsed branches are entered too. Null means this was the last node of the tree.
TdbTreeNode* TdbTreeNode::GetNext() const
{
    if (TdbTreeNode* C = GetFirstChild())
        return C;
    for (const TdbTreeNode* N = this; N; N = N->Parent())
        if (TdbTreeNode* S = N->GetNextSibling())
            return S;
    return nullptr;
}

// Like GetNext(), but the climb ends at Root before its siblings are looked at, so a walk started
// at or below Root stays in that subtree. From a childless Root the answer is null at once.
TdbTreeNode* TdbTreeNode::NextUnder(const TdbTreeNode* Root) const
{
    if (TdbTreeNode* C = GetFirstChild())
        return C;
    for (const TdbTreeNode* N = this; N && N != Root; N = N->Parent())
        if (TdbTreeNode* S = N->GetNextSibling())
            return S;
    return nullptr;
}

bool TdbTreeNode::OnlyChild() const { return FItemId && !GetPrevSibling() && !GetNextSibling(); }

// The reverse of GetNext(): the deepest last descendant of the previous sibling, or the parent
// when there is no such sibling. For siblings A (with children x and y) and B, the node before B
// is y.
TdbTreeNode* TdbTreeNode::GetPrev() const
{
    TdbTreeNode* S = GetPrevSibling();
    if (!S)
        return Parent();
    while (TdbTreeNode* L = S->GetLastChild())
        S = L;
    return S;
}

// The control answers this query properly only for an item that is itself visible, hence the
// check.
TdbTreeNode* TdbTreeNode::GetNextVisible() const
{
    if (!IsVisible())
        return nullptr;
    return NodeOf(Native()->GetNextItem(FItemId, TVGN_NEXTVISIBLE));
}

TdbTreeNode* TdbTreeNode::GetPrevVisible() const
{
    return FItemId ? NodeOf(Native()->GetNextItem(FItemId, TVGN_PREVIOUSVISIBLE)) : nullptr;
}

// The search starts at the node itself, so a node counts as its own parent here. MoveTo relies on
// that to refuse a move onto the node being moved.
bool TdbTreeNode::HasAsParent(const TdbTreeNode* Value) const
{
    if (!Value)
        return false;
    for (const TdbTreeNode* N = this; N; N = N->Parent())
        if (N == Value)
            return true;
    return false;
}

int TdbTreeNode::IndexOf(const TdbTreeNode* Value) const
{
    int I = 0;
    for (TdbTreeNode* C = GetFirstChild(); C; C = C->GetNextSibling(), ++I)
        if (C == Value)
            return I;
    return -1;
}

// ---------------------------------------------------------------- operations

void TdbTreeNode::Expand(bool Recurse)
{
    if (!Recurse) {
        if (FItemId)
            Native()->Expand(FItemId, TVE_EXPAND);
        return;
    }
    for (TdbTreeNode* N = this; N; N = N->NextUnder(this))
        N->Expand(false);
}

void TdbTreeNode::Collapse(bool Recurse)
{
    if (!Recurse) {
        if (FItemId)
            Native()->Expand(FItemId, TVE_COLLAPSE);
        return;
    }
    for (TdbTreeNode* N = this; N; N = N->NextUnder(this))
        N->Collapse(false);
}

void TdbTreeNode::MakeVisible()
{
    if (FItemId)
        Native()->EnsureVisible(FItemId);
}

// The control returns the handle of its edit box, or null if editing did not start.
bool TdbTreeNode::EditText()
{
    return FItemId && Native()->EditLabel(FItemId) != nullptr;
}

void TdbTreeNode::EndEdit(bool Cancel)
{
    Native()->EndEditLabelNow(Cancel);
}

// The control gives no rectangle for an item that is not visible, such as one in a collapsed
// branch; the caller then gets an all-zero rectangle.
TRect TdbTreeNode::DisplayRect(bool TextOnly) const
{
    TRect R{};
    if (!FItemId || !Native()->GetItemRect(FItemId, TextOnly, R))
        return TRect{};
    return R;
}

bool TdbTreeNode::AlphaSort()
{
    return CustomSort(nullptr, 0);
}

// Sorts the direct children and does not descend. The values the control passes are the items'
// params, which InternalAdd and InternalMove set to node pointers, so they can be cast back.
// Without a SortProc the view's CompareNodes decides.
bool TdbTreeNode::CustomSort(TTVSortProc SortProc, std::int32_t Data)
{
    if (!FItemId)
        return false;
    TdbCustomTreeView* T = TreeView();
    return T->SortChildrenCB(
        FItemId,
        [T, SortProc](LPARAM A, LPARAM B, LPARAM D) {
            auto* N1 = reinterpret_cast<TdbTreeNode*>(A);
            auto* N2 = reinterpret_cast<TdbTreeNode*>(B);
            const auto Sort = static_cast<std::int32_t>(D);
            return SortProc ? SortProc(N1, N2, Sort) : T->CompareNodes(N1, N2, Sort);
        },
        Data);
}

// The guard makes a repeated call during destruction harmless. Otherwise the node is gone on
// return, and pointers to it and its descendants must not be used.
void TdbTreeNode::Delete()
{
    if (!FDeleting)
        delete this;
}

// Takes the first child afresh each time, since the deleted one can no longer lead to its sibling.
void TdbTreeNode::DeleteChildren()
{
    while (TdbTreeNode* C = GetFirstChild())
        C->Delete();
}

// Native items cannot be moved between parents, so a new item is made, the children are moved
// under it and the old item is deleted. The node object stays the same, and callers' pointers to
// it remain good; its item handle changes.
void TdbTreeNode::InternalMove(HTREEITEM ParentItem, HTREEITEM After)
{
    TNativeTreeView* T = Native();
    const HTREEITEM Old = FItemId;
    // The old item is cut off from the node first. Its deletion below sends a notice carrying the
    // param, and with the pointer still in place that notice would concern a node that lives on.
    T->SetItemParam(Old, 0);
    TTVItem Item;
    Item.Mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
    Item.TextCallback = true;
    Item.Image = I_IMAGECALLBACK;
    Item.SelectedImage = I_IMAGECALLBACK;
    Item.Param = reinterpret_cast<LPARAM>(this);
    const HTREEITEM New = T->InsertItem(ParentItem, After, Item);
    // Nothing else has changed yet, so giving the old item its param back undoes the attempt.
    if (!New) {
        T->SetItemParam(Old, reinterpret_cast<LPARAM>(this));
        throw EOutOfResources("");
    }
    // Last to first, each as first child: the order stays.
    std::vector<TdbTreeNode*> Children;
    // The children are listed before any is moved, because each move deletes the child's old item
    // and with it the link to the next. Children A, B, C are then moved as C, B, A and end up as
    // A, B, C.
    for (HTREEITEM C = T->GetNextItem(Old, TVGN_CHILD); C; C = T->GetNextItem(C, TVGN_NEXT))
        Children.push_back(NodeOf(C));
    for (auto It = Children.rbegin(); It != Children.rend(); ++It)
        if (*It)
            (*It)->InternalMove(New, TVI_FIRST);
    T->DeleteItem(Old);
    // From here on the setters reach the new item. Assigning the node to itself writes its stored
    // text, images and indexes to that item, which started with callback markers alone.
    FItemId = New;
    Assign(this);
}

// Moves the node with its subtree. A null Destination means the root level. The change events are
// taken off meanwhile, since swapping items and restoring the selection would fire them, and both
// the normal and the failing path put them back.
void TdbTreeNode::MoveTo(TdbTreeNode* Destination, TNodeAttachMode Mode)
{
    TdbCustomTreeView* T = TreeView();
    const TTVChangingEvent SavedChanging = T->OnChanging;
    const TTVChangedEvent SavedChange = T->OnChange;
    T->OnChanging = {};
    T->OnChange = {};
    try {
        // A destination inside the moved subtree, or the node itself, would make the branch its
        // own ancestor; such a move is quietly ignored.
        if (FItemId && !(Destination && Destination->HasAsParent(this))) {
            TdbTreeNode* NewParent = nullptr;
            if (Mode == naAddChild || Mode == naAddChildFirst)
                NewParent = Destination;
            else if (Destination)
                NewParent = Destination->Parent();
            HTREEITEM After = FOwner->DefaultAddMode() == tvdaSort ? TVI_SORT : TVI_LAST;
            if (Mode == naAddFirst || Mode == naAddChildFirst) {
                After = TVI_FIRST;
            } else if (Mode == naInsert) {
                // Inserting before Destination means inserting after its previous sibling. If that
                // sibling is the moved node itself, its old item still exists when the new one is
                // inserted, so the place stays right.
                TdbTreeNode* Prev = Destination ? Destination->GetPrevSibling() : nullptr;
                After = Prev ? Prev->FItemId : TVI_FIRST;
            }
            // Read before the move, because both live in the old item, which InternalMove deletes.
            const bool HadChildren = HasChildren();
            const bool WasSelected = Selected();
            TdbTreeNode* OldParent = Parent();
            if (OldParent && OnlyChild()) {
                OldParent->Collapse(false);
                OldParent->SetHasChildren(false);
            }
            InternalMove(NewParent ? NewParent->FItemId : TVI_ROOT, After);
            SetHasChildren(HadChildren);
            SetSelected(WasSelected);
        }
    } catch (...) {
        T->OnChanging = SavedChanging;
        T->OnChange = SavedChange;
        throw;
    }
    T->OnChanging = SavedChanging;
    T->OnChange = SavedChange;
}

void TdbTreeNode::Assign(const TPersistent* Source)
{
    const auto* S = dynamic_cast<const TdbTreeNode*>(Source);
    if (!S) {
        TPersistent::Assign(Source);
        return;
    }
    AssignNodeState(*S);
    SetColor(S->Color());
    SetBkColor(S->BkColor());
    SetFontStyles(S->FontStyles());
}

// Read each value before writing it: a node assigns itself after a move.
void TdbTreeNode::AssignNodeState(const TdbTreeNode& Source)
{
    SetText(std::string(Source.Text()));
    SetData(Source.Data());
    SetImageIndex(Source.ImageIndex());
    SetSelectedIndex(Source.SelectedIndex());
    SetStateIndex(Source.StateIndex());
    SetOverlayIndex(Source.OverlayIndex());
    SetFocused(Source.Focused());
    SetDropTarget(Source.DropTarget());
    SetCut(Source.Cut());
    SetHasChildren(Source.HasChildren());
}

// ---------------------------------------------------------------- fields

int TdbTreeNode::AddField(std::string_view Name, std::string_view Value)
{
    if (!FFields)
        FFields = std::make_unique<std::vector<TdbNodeField>>();
    FFields->push_back({std::string(Name), std::string(Value)});
    return static_cast<int>(FFields->size()) - 1;
}

// A missing field and a field with an empty value both give an empty string, so the result does
// not tell them apart.
std::string TdbTreeNode::FieldByName(std::string_view Name) const
{
    if (FFields)
        for (const TdbNodeField& F : *FFields)
            if (SameText(F.Name, Name))
                return F.Value;
    return {};
}

// Returns the previous value. A name that is not there is not added; use AddField for that.
std::string TdbTreeNode::ChangeFieldByName(std::string_view Name, std::string_view NewValue)
{
    if (FFields)
        for (TdbNodeField& F : *FFields)
            if (SameText(F.Name, Name))
                return std::exchange(F.Value, std::string(NewValue));
    return {};
}

// A negative index raises a list error, while one past the end reads as empty, so callers may ask
// for fields a node does not have. SetField follows the same rule and ignores writes past the end.
std::string TdbTreeNode::getField(int Index) const
{
    if (Index < 0)
        throw EListError(Format("List index out of bounds (%d)", {Index}));
    if (Index >= FieldCount())
        return {};
    return (*FFields)[static_cast<std::size_t>(Index)].Value;
}

void TdbTreeNode::SetField(int Index, std::string_view Value)
{
    if (Index < 0)
        throw EListError(Format("List index out of bounds (%d)", {Index}));
    if (Index >= FieldCount())
        return;
    (*FFields)[static_cast<std::size_t>(Index)].Value = Value;
}

void TdbTreeNode::ClearFields()
{
    if (FFields)
        FFields->clear();
}

// Looks at direct children only. As a missing field reads as empty, searching for an empty Value
// also finds a child that lacks the field.
TdbTreeNode* TdbTreeNode::GetFirstChildByFieldByName(std::string_view Name, std::string_view Value) const
{
    for (TdbTreeNode* C = GetFirstChild(); C; C = C->GetNextSibling())
        if (SameText(C->FieldByName(Name), Value))
            return C;
    return nullptr;
}

TdbTreeNode* TdbTreeNode::GetFirstChildByText(std::string_view Value) const
{
    for (TdbTreeNode* C = GetFirstChild(); C; C = C->GetNextSibling())
        if (SameText(C->Text(), Value))
            return C;
    return nullptr;
}

// ---------------------------------------------------------------- check states

void TdbTreeNode::ApplyCheckStatus(TCheckStatus Value)
{
    FCheckStatus = Value;
    SetStateIndex(static_cast<int>(Value) + 1);
    TreeView()->DoCheckChange(this);
}

void TdbTreeNode::PassCheckDown()
{
    // The subtree in pre-order, parents before their children.
    for (TdbTreeNode* C = GetFirstChild(); C; C = C->NextUnder(this)) {
        C->ApplyCheckStatus(FCheckStatus);
        TreeView()->Invalidate();
    }
}

// The status goes down to the whole subtree first, then the ancestors are worked out from the
// bottom up. Each ancestor needs only its direct children, as those have been settled by then.
void TdbTreeNode::SetCheckStatus(TCheckStatus Value)
{
    ApplyCheckStatus(Value);
    PassCheckDown();
    // Every ancestor recounts its children and is told, changed or not.
    for (TdbTreeNode* P = Parent(); P; P = P->Parent()) {
        int N = 0;
        int Checked = 0;
        int Half = 0;
        for (TdbTreeNode* C = P->GetFirstChild(); C; C = C->GetNextSibling()) {
            ++N;
            Checked += C->FCheckStatus == csChecked;
            Half += C->FCheckStatus == csHalfChecked;
        }
        // With three children, all checked gives checked, one or two checked gives half-checked,
        // and none gives none. A single half-checked child is enough to make the parent
        // half-checked.
        TCheckStatus S = csNone;
        if (N > 0 && Checked == N)
            S = csChecked;
        else if (Half > 0 || (Checked > 0 && Checked < N))
            S = csHalfChecked;
        P->ApplyCheckStatus(S);
    }
}

// ---------------------------------------------------------------- node stream

void TdbTreeNode::WriteRecord(TStream& Stream) const
{
    std::string Text = Utf8ToAnsi(FText);
    // The length is stored in one byte, so the ANSI text is cut at 255 bytes.
    if (Text.size() > 255)
        Text.resize(255);
    std::string B;
    // The size does not count its own four bytes: a five-byte text gives 29 + 5 + 4 = 38.
    PutInt32(B, static_cast<std::int32_t>(RecordHead + Text.size() + RecordFiller));
    PutInt32(B, FImageIndex);
    PutInt32(B, FSelectedIndex);
    PutInt32(B, FStateIndex);
    PutInt32(B, FOverlayIndex);
    // The pointer is stored as a 64-bit number in two halves, so the record has the same shape in
    // 32-bit and 64-bit programs. The value means something only while the object it points to
    // exists.
    const auto Raw = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(FData));
    PutInt32(B, static_cast<std::int32_t>(Raw & 0xFFFFFFFFu));
    PutInt32(B, static_cast<std::int32_t>(Raw >> 32));
    PutInt32(B, Count());
    B.push_back(static_cast<char>(Text.size()));
    B += Text;
    B.append(RecordFiller, '\0');
    Stream.WriteBuffer(B.data(), B.size());
}

// Fills this node from one record and returns the number of child records that follow it; the
// caller must create and read those.
std::int32_t TdbTreeNode::ReadRecord(TStream& Stream)
{
    const std::int32_t Size = ReadInt32(Stream);
    const std::int64_t Left = Stream.Size() - Stream.Position();
    // The size is held against what is left in the stream before the buffer is allocated, so a
    // damaged size cannot ask for a huge block. The filler is not required, and extra bytes after
    // the text are skipped.
    if (Size < static_cast<std::int32_t>(RecordHead) || Size > Left)
        throw EReadError("Stream read error");
    std::string B(static_cast<std::size_t>(Size), '\0');
    Stream.ReadBuffer(B.data(), B.size());
    const auto* P = reinterpret_cast<const unsigned char*>(B.data());
    const std::size_t L = P[28];
    // The text length comes from the record itself and must fit inside it.
    if (RecordHead + L > B.size())
        throw EReadError("Stream read error");
    const std::uint64_t Raw = std::uint64_t(static_cast<std::uint32_t>(GetInt32(P + 16))) |
                              (std::uint64_t(static_cast<std::uint32_t>(GetInt32(P + 20))) << 32);
    SetText(AnsiToUtf8(std::string_view(B).substr(RecordHead, L)));
    SetImageIndex(GetInt32(P));
    SetSelectedIndex(GetInt32(P + 4));
    SetStateIndex(GetInt32(P + 8));
    SetOverlayIndex(GetInt32(P + 12));
    SetData(reinterpret_cast<void*>(static_cast<std::uintptr_t>(Raw)));
    return GetInt32(P + 24);
}

// ================================================================ TdbTreeNodes

constinit const TClassInfo TdbTreeNodes::ClassInfo =
    MakeClassInfo<TdbTreeNodes>("TdbTreeNodes", &TPersistent::ClassInfo);

TdbTreeNodes::TdbTreeNodes(TdbCustomTreeView* AOwner) : FOwner(AOwner) {}

TdbTreeNodes::~TdbTreeNodes() = default;

HWND TdbTreeNodes::Handle() const
{
    return FOwner->Handle();
}

// Asking for the count does not create the window: without a handle the tree counts as empty.
int TdbTreeNodes::Count() const
{
    return FOwner->HandleAllocated() ? FOwner->GetCount() : 0;
}

// The common path of all the add methods. Node is the parent if AsChild is set, otherwise a
// sibling whose parent is used; null means the root level. The node is created and filled first,
// then linked to a native item whose param points back to it.
TdbTreeNode* TdbTreeNodes::InternalAdd(TdbTreeNode* Node, std::string_view S, void* Ptr, bool AsChild, TAddKind Kind)
{
    FOwner->HandleNeeded();
    TdbTreeNode* N = FOwner->CreateNode();
    TdbTreeNode* ParentNode = AsChild ? Node : (Node ? Node->Parent() : nullptr);
    if (Kind == akFast)
        ParentNode = nullptr;
    try {
        N->SetData(Ptr);
        N->SetText(S);
        TTVItem Item;
        Item.Mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
        Item.TextCallback = true;
        Item.Image = I_IMAGECALLBACK;
        Item.SelectedImage = I_IMAGECALLBACK;
        Item.Param = reinterpret_cast<LPARAM>(N);
        HTREEITEM After = TVI_LAST;
        switch (Kind) {
        case akAddFirst:
            After = TVI_FIRST;
            break;
        case akAdd:
            After = FAddMode == tvdaSort ? TVI_SORT : TVI_LAST;
            break;
        // Placing before Node means placing after its previous sibling, or first if it has none.
        case akInsert: {
            TdbTreeNode* Prev = Node ? Node->GetPrevSibling() : nullptr;
            After = Prev ? Prev->FItemId : TVI_FIRST;
            break;
        }
        case akFast:
            break;
        }
        const HTREEITEM Id = FOwner->InsertItem(ParentNode ? ParentNode->FItemId : TVI_ROOT, After, Item);
        if (!Id)
            throw EOutOfResources("");
        N->FItemId = Id;
    } catch (...) {
        // FItemId is still null here, so the destructor frees the node without deleting an item.
        delete N;
        throw;
    }
    // A fast add is a plain append at the root: no parent to update and no check status, and the
    // add mode plays no part.
    if (Kind == akFast)
        return N;
    if (ParentNode) {
        ParentNode->SetHasChildren(true);
        FOwner->Invalidate();
    }
    // A node added under a checked parent starts checked, so the parent's status stays true
    // without a recount. Inserted nodes do not pass through here and get no status.
    if ((Kind == akAdd || Kind == akAddFirst) && FOwner->EnableCheckStatus())
        N->ApplyCheckStatus(ParentNode && ParentNode->CheckStatus() == csChecked ? csChecked : csNone);
    return N;
}

TdbTreeNode* TdbTreeNodes::AddChildFirst(TdbTreeNode* Node, std::string_view S)
{
    return InternalAdd(Node, S, nullptr, true, akAddFirst);
}

TdbTreeNode* TdbTreeNodes::AddChildObjectFirst(TdbTreeNode* Node, std::string_view S, void* Ptr)
{
    return InternalAdd(Node, S, Ptr, true, akAddFirst);
}

TdbTreeNode* TdbTreeNodes::AddChild(TdbTreeNode* Node, std::string_view S)
{
    return InternalAdd(Node, S, nullptr, true, akAdd);
}

TdbTreeNode* TdbTreeNodes::AddChildObject(TdbTreeNode* Node, std::string_view S, void* Ptr)
{
    return InternalAdd(Node, S, Ptr, true, akAdd);
}

TdbTreeNode* TdbTreeNodes::AddExtChild(TdbTreeNode* Node, int NodeType, std::string_view S)
{
    TdbTreeNode* N = AddChild(Node, S);
    N->SetNodeType(NodeType);
    N->SetNextAction(NodeType);
    return N;
}

TdbTreeNode* TdbTreeNodes::AddFirst(TdbTreeNode* Node, std::string_view S)
{
    return InternalAdd(Node, S, nullptr, false, akAddFirst);
}

TdbTreeNode* TdbTreeNodes::AddObjectFirst(TdbTreeNode* Node, std::string_view S, void* Ptr)
{
    return InternalAdd(Node, S, Ptr, false, akAddFirst);
}

TdbTreeNode* TdbTreeNodes::Add(TdbTreeNode* Node, std::string_view S)
{
    return InternalAdd(Node, S, nullptr, false, akAdd);
}

TdbTreeNode* TdbTreeNodes::AddObject(TdbTreeNode* Node, std::string_view S, void* Ptr)
{
    return InternalAdd(Node, S, Ptr, false, akAdd);
}

TdbTreeNode* TdbTreeNodes::Insert(TdbTreeNode* Node, std::string_view S)
{
    return InternalAdd(Node, S, nullptr, false, akInsert);
}

TdbTreeNode* TdbTreeNodes::InsertObject(TdbTreeNode* Node, std::string_view S, void* Ptr)
{
    return InternalAdd(Node, S, Ptr, false, akInsert);
}

TdbTreeNode* TdbTreeNodes::FastAdd(std::string_view S, void* Ptr)
{
    return InternalAdd(nullptr, S, Ptr, false, akFast);
}

TdbTreeNode* TdbTreeNodes::GetFirstNode() const
{
    return FOwner->HandleAllocated() ? FOwner->NodeOfItem(FOwner->GetNextItem(0, TVGN_ROOT)) : nullptr;
}

TdbTreeNode* TdbTreeNodes::GetLastRoot() const
{
    return FOwner->HandleAllocated() ? FOwner->NodeOfItem(FOwner->GetLastChildItem(TVI_ROOT)) : nullptr;
}

TdbTreeNode* TdbTreeNodes::GetNode(HTREEITEM ItemId) const
{
    return FOwner->NodeOfItem(ItemId);
}

// Counts in pre-order from the first root, so the cost grows with the index. Negative and too
// large indexes raise the tree error.
TdbTreeNode* TdbTreeNodes::GetNodeFromIndex(int Index) const
{
    if (Index < 0)
        TreeError();
    TdbTreeNode* N = GetFirstNode();
    for (; N && Index > 0; --Index)
        N = N->GetNext();
    if (!N)
        TreeError();
    return N;
}

// A node with an item goes through its own Delete(); the rest handles one that has none.
void TdbTreeNodes::Delete(TdbTreeNode* Node)
{
    if (Node->ItemId()) {
        Node->Delete();
        return;
    }
    // The node is marked as going before it is reported, so that a handler
    // that deletes it only makes the Delete that follows do nothing; a node
    // whose destruction reports it is freed by that destruction.
    const bool Going = Node->FDeleting;
    Node->FDeleting = true;
    FOwner->OnDeletion(this, Node);
    if (!Going)
        delete Node;
}

// Deleting the root item removes all items at once, and their deletion notices free the nodes.
// Without a window there are no items to remove.
void TdbTreeNodes::Clear()
{
    if (!FOwner->HandleAllocated())
        return;
    BeginUpdate();
    FOwner->DeleteItem(TVI_ROOT);
    EndUpdate();
}

// Calls nest: painting stops at the first BeginUpdate and resumes at the matching last EndUpdate.
// With two begins, the first end only lowers the count from 2 to 1.
void TdbTreeNodes::BeginUpdate()
{
    if (FUpdateCount++ == 0)
        FOwner->SetRedraw(false);
}

// An end without a begin is ignored, so the count cannot go below zero.
void TdbTreeNodes::EndUpdate()
{
    if (FUpdateCount == 0 || --FUpdateCount > 0)
        return;
    FOwner->SetRedraw(true);
    FOwner->Invalidate();
}

// Copies through the stream form, so the copy has just what a record holds. Data goes over as a
// raw pointer value, and both trees then refer to the same objects.
void TdbTreeNodes::Assign(const TPersistent* Source)
{
    const auto* S = dynamic_cast<const TdbTreeNodes*>(Source);
    if (!S) {
        TPersistent::Assign(Source);
        return;
    }
    if (S == this)
        return;
    Clear();
    TMemoryStream Stream;
    S->WriteData(Stream);
    Stream.SetPosition(0);
    ReadData(Stream);
}

// Searches from Node upwards for the nearest node of that type and answers from it alone: if that
// node lacks the field the result is empty, even if one higher up has it.
std::string TdbTreeNodes::FieldByName(TdbTreeNode* Node, int NodeType, std::string_view Name) const
{
    for (TdbTreeNode* N = Node; N; N = N->Parent())
        if (N->NodeType() == NodeType)
            return N->FieldByName(Name);
    return {};
}

// Writes the number of roots, then all nodes in pre-order. With the child count in each record
// that is enough to rebuild the nesting.
void TdbTreeNodes::WriteData(TStream& Stream) const
{
    std::int32_t N = 0;
    for (TdbTreeNode* C = GetFirstNode(); C; C = C->GetNextSibling())
        ++N;
    WriteInt32(Stream, N);
    for (TdbTreeNode* C = GetFirstNode(); C; C = C->GetNext())
        C->WriteRecord(Stream);
}

void TdbTreeNodes::ReadData(TStream& Stream)
{
    Clear();
    const std::int32_t N = ReadInt32(Stream);
    // The nodes go where the stream has them, whatever the add mode, and a
    // sorted control sorts them once they are all there. The nesting is
    // walked, not recursed: each record is at least its size and head, so
    // the stream's length bounds the work.
    const TtvDefaultaddMode Mode = FAddMode;
    FAddMode = tvdaLast;
    FReading = true;
    BeginUpdate();
    // Runs on success and on failure alike, so a broken stream cannot leave painting off,
    // resorting blocked or the add mode changed. Nodes read before the failure stay in the tree.
    const auto Done = [&] {
        EndUpdate();
        FReading = false;
        FAddMode = Mode;
    };
    try {
        std::vector<std::pair<TdbTreeNode*, std::int32_t>> Open; // nodes and the children still to come
        for (std::int32_t I = 0; I < N; ++I) {
            TdbTreeNode* Top = Add(nullptr, {});
            Open.emplace_back(Top, Top->ReadRecord(Stream));
            while (!Open.empty()) {
                // For a root R with children A and B, where A has a child a, the list goes (R,2),
                // then (R,1)(A,1), then (R,1)(A,0)(a,0). The finished a and A are popped, and B is
                // read under R. A negative count ends a node just as zero does.
                if (Open.back().second <= 0) {
                    Open.pop_back();
                    continue;
                }
                --Open.back().second;
                TdbTreeNode* Child = AddChild(Open.back().first, {});
                Open.emplace_back(Child, Child->ReadRecord(Stream));
            }
        }
    } catch (...) {
        Done();
        throw;
    }
    Done();
    const TSortType Sort = FOwner->SortType();
    if (Sort == stText || Sort == stBoth || (Sort == stData && FOwner->OnCompare))
        FOwner->AlphaSort();
}

// The last argument says whether there is anything to store, so an empty tree writes no Data
// property.
void TdbTreeNodes::DefineProperties(TFiler& Filer)
{
    Filer.DefineBinaryProperty(
        "Data", [this](TStream& S) { ReadData(S); }, [this](TStream& S) { WriteData(S); }, Count() > 0);
}

// ================================================================ TdbTreeStrings

namespace {

// The last node in pre-order: the last root, followed down through last children. A line added as
// text continues from it.
TdbTreeNode* LastNode(const TdbTreeNodes& Nodes)
{
    TdbTreeNode* N = Nodes.GetLastRoot();
    if (!N)
        return nullptr;
    while (TdbTreeNode* C = N->GetLastChild())
        N = C;
    return N;
}

} // namespace

// Turns one line of indented text into a node. Each leading tab or space is one level, and the
// level is judged against the last node of the tree. The result is the node count before the
// addition; a line holding just the character 0x1A adds nothing.
int TdbTreeStrings::Add(std::string_view S)
{
    const int Result = GetCount();
    if (S.size() == 1 && S[0] == '\x1A')
        return Result;
    std::size_t Level = 0;
    while (Level < S.size() && (S[Level] == '\t' || S[Level] == ' '))
        ++Level;
    const std::string_view Text = S.substr(Level);
    const int L = static_cast<int>(Level);
    const TNativeTreeView& Tree = *FOwner->Owner();
    TdbTreeNode* Prev = nullptr;
    int PrevLevel = 0;
    // Finding the last node and its level takes a walk, so they are remembered between calls,
    // which keeps loading many lines quick. A different generation means the remembered node may
    // be out of date, and it is looked up again.
    if (FLastNode && FLastGeneration == Tree.Generation()) {
        Prev = FLastNode;
        PrevLevel = FLastLevel;
    } else {
        Prev = LastNode(*FOwner);
        PrevLevel = Prev ? Prev->Level() : 0;
    }
    TdbTreeNode* Parent = nullptr;
    int NewLevel = L;
    if (!Prev || L > PrevLevel) {
        // A line may go at most one level deeper than the one before: after level 1, level 2 is a
        // child and level 3 is an error. In an empty tree a single indent is accepted and the node
        // still becomes a root at level 0.
        if (L - PrevLevel > 1)
            TreeError();
        Parent = Prev;
        NewLevel = Prev ? PrevLevel + 1 : 0;
    } else {
        TdbTreeNode* N = Prev;
        // Climbs once to leave Prev and once more per level given up. From level 2 to a line at
        // level 1 that is two steps, ending at the level 0 node, the new parent; for level 0 it
        // ends at null, which means a root.
        for (int Step = PrevLevel; Step >= L; --Step) {
            if (!N)
                TreeError();
            N = N->Parent();
        }
        Parent = N;
    }
    // Dropped before the add, so that a failing add leaves no outdated node behind.
    FLastNode = nullptr;
    TdbTreeNode* New = FOwner->AddChild(Parent, Text);
    // Appended last, the new node is the last in pre-order; a sorted
    // control may have put it elsewhere.
    if (FOwner->DefaultAddMode() == tvdaLast && FOwner->Owner()->SortType() == stNone) {
        FLastNode = New;
        FLastLevel = NewLevel;
        // Taken after the add, so that the addition itself does not count as a change at the next
        // call.
        FLastGeneration = Tree.Generation();
    }
    return Result;
}

// Goes in as a sibling just before the node at Index, and tabs in S stay part of the text. Index
// must name an existing node, so this cannot append.
void TdbTreeStrings::Insert(int Index, std::string_view S)
{
    FOwner->Insert(FOwner->GetNodeFromIndex(Index), S);
}

void TdbTreeStrings::Delete(int Index)
{
    FOwner->GetNodeFromIndex(Index)->Delete();
}

void TdbTreeStrings::Clear()
{
    FOwner->Clear();
}

TdbTreeNode* TdbTreeStrings::NodeAt(int Index, int& Level) const
{
    const std::uint64_t Generation = FOwner->Owner()->Generation();
    TdbTreeNode* N = nullptr;
    if (FCursorNode && FCursorGeneration == Generation && Index >= FCursorIndex) {
        N = FCursorNode;
        Level = FCursorLevel;
        for (int I = FCursorIndex; N && I < Index; ++I) {
            // One step in pre-order, keeping count of the level.
            if (TdbTreeNode* C = N->GetFirstChild()) {
                N = C;
                ++Level;
                continue;
            }
            TdbTreeNode* Next = nullptr;
            // Each climb to a parent lowers the level by one, and the sibling found there shares
            // that level. From a last child at level 2 whose parent has a next sibling, the walk
            // ends on that sibling at level 1.
            for (const TdbTreeNode* M = N; M && !Next; M = M->Parent(), --Level)
                if ((Next = M->GetNextSibling()))
                    break;
            N = Next;
        }
        if (!N)
            TreeError();
    } else {
        N = FOwner->GetNodeFromIndex(Index);
        Level = N->Level();
    }
    // Stored only after the node was found; a failed lookup leaves the earlier position in place.
    FCursorGeneration = Generation;
    FCursorIndex = Index;
    FCursorNode = N;
    FCursorLevel = Level;
    return N;
}

// Gives the text with one tab per level, the form Add reads back.
std::string TdbTreeStrings::Get(int Index) const
{
    int Level = 0;
    const TdbTreeNode* N = NodeAt(Index, Level);
    return std::string(static_cast<std::size_t>(Level), '\t') + N->Text();
}

int TdbTreeStrings::GetCount() const
{
    return FOwner->Count();
}

// Data is an untyped pointer, so the cast holds only for nodes whose Data was stored as a TObject
// pointer, as PutObject does.
TObject* TdbTreeStrings::GetObject(int Index) const
{
    return static_cast<TObject*>(FOwner->GetNodeFromIndex(Index)->Data());
}

void TdbTreeStrings::PutObject(int Index, TObject* AObject)
{
    FOwner->GetNodeFromIndex(Index)->SetData(AObject);
}

void TdbTreeStrings::SetUpdateState(bool Updating)
{
    if (Updating)
        FOwner->BeginUpdate();
    else
        FOwner->EndUpdate();
}
