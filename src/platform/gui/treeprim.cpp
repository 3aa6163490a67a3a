/*
 * Keeps a tree of items in a map keyed by handle, joined by parent, child and sibling handles, and
 * shows it as a scrolling list of rows of one height. An item has a row when all its ancestors are
 * expanded; rows are numbered from the first root, and FTopRow is the one at the top of the
 * window. Mouse and keys are turned into an item, then into SetCaret, Expand or EditLabel, which
 * ask one virtual hook before acting and tell another afterwards. Inserting, deleting, expanding
 * and sorting raise FGeneration, which outdates the remembered row lookup, while FShownCount is
 * adjusted or marked stale. Hooks may change the tree, so a handle is the thing to keep across
 * one, with the item looked up again after it.
 */
#include "treeprim.h"

#include "controls_p.h"
#include "dialogs.h"
#include "forms.h"

#include "imglist.h"
#include "ustring.h"

#include <QLineEdit>
#include <QPalette>

#include <algorithm>
#include <cstdlib>

namespace {

// Space for the expand button and the lines left of an item's images.
constexpr int ImageGap = 3;

} // namespace

constinit const TClassInfo TNativeTreeView::ClassInfo =
    MakeClassInfo<TNativeTreeView>("TNativeTreeView", &TCustomControl::ClassInfo);

TNativeTreeView::TNativeTreeView(TComponent* AOwner) : TCustomControl(AOwner), FEditCanvas(std::make_unique<TCanvas>())
{
    SetColor(clWindow);
    SetBounds(0, 0, 121, 97);
    SetTabStop(true);
    SetWantAllKeys(false);
}

// The editor is a Qt child of the control's widget and is destroyed by Qt, so the pointer is just
// dropped here, not deleted.
TNativeTreeView::~TNativeTreeView()
{
    DetachWidget();
    FEditor = nullptr;
}

void TNativeTreeView::SetStyle(unsigned Value)
{
    FStyle = Value;
    Invalidate();
}

// A real change ends an open label edit and throws its text away; setting the same value again
// leaves the edit open.
void TNativeTreeView::SetExStyle(unsigned Value)
{
    if (Value == FExStyle)
        return;
    FExStyle = Value;
    EndEditLabelNow(true);
    Invalidate();
}

// Swaps the two sides as well as moving them, so Left stays the smaller. In a client width of 200,
// 10..50 becomes 150..190. Applying it twice gives the first rectangle back.
TRect TNativeTreeView::MirrorRect(const TRect& R) const
{
    if (!Mirrored())
        return R;
    const int W = ClientWidth();
    return Rect(W - R.Right, R.Top, W - R.Left, R.Bottom);
}

// Gives null for 0 and for handles already deleted. The pointer is good only while the item lives,
// so callers that run a hook ask again afterwards.
TNativeTreeView::TItem* TNativeTreeView::Find(HTREEITEM Item)
{
    auto It = FItems.find(Item);
    return It == FItems.end() ? nullptr : &It->second;
}

const TNativeTreeView::TItem* TNativeTreeView::Find(HTREEITEM Item) const
{
    auto It = FItems.find(Item);
    return It == FItems.end() ? nullptr : &It->second;
}

// Puts Item behind After among Parent's children, or first when After is 0. With children A and B,
// linking X after A sets A.Next and B.Prev to X, and B stays last. After must be a child of the
// same Parent; Item's own children are not touched.
void TNativeTreeView::Link(HTREEITEM Item, HTREEITEM Parent, HTREEITEM After)
{
    TItem& I = FItems.at(Item);
    I.Parent = Parent;
    I.Prev = After;
    HTREEITEM& First = FirstChildOf(Parent);
    HTREEITEM& Last = LastChildOf(Parent);
    // Read before After's Next is overwritten below, or the rest of the siblings would be lost.
    I.Next = After ? FItems.at(After).Next : First;
    if (After)
        FItems.at(After).Next = Item;
    else
        First = Item;
    if (I.Next)
        FItems.at(I.Next).Prev = Item;
    else
        Last = Item;
}

// Closes the gap between the siblings and corrects the parent's first or last child where Item was
// at an end. Item keeps its Parent and its children, so a whole subtree can be cut off in one
// step.
void TNativeTreeView::Unlink(HTREEITEM Item)
{
    TItem& I = FItems.at(Item);
    if (I.Prev)
        FItems.at(I.Prev).Next = I.Next;
    else
        FirstChildOf(I.Parent) = I.Next;
    if (I.Next)
        FItems.at(I.Next).Prev = I.Prev;
    else
        LastChildOf(I.Parent) = I.Prev;
    I.Next = 0;
    I.Prev = 0;
}

// Counts the ancestors: a root is at level 0, its child at 1.
int TNativeTreeView::Level(HTREEITEM Item) const
{
    int L = 0;
    for (const TItem* I = Find(Item); I && I->Parent; I = Find(I->Parent))
        ++L;
    return L;
}

// Looks at the ancestors' expanded bits, not at the scroll position: an item far below the window
// still counts as visible. The item's own expanded bit plays no part, and a root is visible
// whatever its state.
bool TNativeTreeView::IsItemVisible(HTREEITEM Item) const
{
    const TItem* I = Find(Item);
    if (!I)
        return false;
    for (HTREEITEM P = I->Parent; P; P = FItems.at(P).Parent)
        if (!(FItems.at(P).State & TVIS_EXPANDED))
            return false;
    return true;
}

// Steps to the following row: into an expanded item first, otherwise to the next sibling of the
// item or of its nearest ancestor that has one. With A expanded over B and C, then root D, the
// walk is A, B, C, D. A Root other than 0 keeps the walk inside that subtree: with Root A, C is
// followed by 0.
HTREEITEM TNativeTreeView::NextShown(HTREEITEM Item, HTREEITEM Root) const
{
    const TItem* I = &FItems.at(Item);
    if ((I->State & TVIS_EXPANDED) && I->FirstChild)
        return I->FirstChild;
    for (HTREEITEM H = Item; H && H != Root; H = FItems.at(H).Parent)
        if (const HTREEITEM Next = FItems.at(H).Next)
            return Next;
    return 0;
}

// The reverse of NextShown. A first child is preceded by its parent; otherwise the row above is
// the last open descendant of the previous sibling. The first root gives 0.
HTREEITEM TNativeTreeView::PrevShown(HTREEITEM Item) const
{
    const TItem& I = FItems.at(Item);
    if (!I.Prev)
        return I.Parent;
    HTREEITEM H = I.Prev;
    for (const TItem* P = &FItems.at(H); (P->State & TVIS_EXPANDED) && P->LastChild; P = &FItems.at(H))
        H = P->LastChild;
    return H;
}

// Counts the rows under Item as if it were expanded, since Item's own bit is not tested. Expand
// relies on this to count before it changes the bit, and DeleteItem tests the bit itself.
int TNativeTreeView::RowsBelow(HTREEITEM Item) const
{
    int Rows = 0;
    for (HTREEITEM H = FItems.at(Item).FirstChild; H; H = NextShown(H, Item))
        ++Rows;
    return Rows;
}

// ---------------------------------------------------------------- items

HTREEITEM TNativeTreeView::InsertItem(HTREEITEM Parent, HTREEITEM InsertAfter, const TTVItem& Item)
{
    // The top level is stored as parent 0; TVI_ROOT is only a caller's name for it.
    if (Parent == TVI_ROOT)
        Parent = 0;
    if (Parent && !Find(Parent))
        return 0;
    HTREEITEM After = 0;
    if (InsertAfter == TVI_LAST) {
        After = LastChildOf(Parent);
    } else if (InsertAfter != TVI_FIRST && InsertAfter != TVI_SORT) {
        // An InsertAfter that is unknown or belongs to another parent refuses the insertion,
        // before anything has been created.
        const TItem* A = Find(InsertAfter);
        if (!A || A->Parent != Parent)
            return 0;
        After = InsertAfter;
    }
    TItem New;
    New.Text = Item.Text;
    New.TextCallback = Item.TextCallback;
    New.Image = Item.Image;
    New.SelectedImage = Item.SelectedImage;
    New.Children_ = Item.Children;
    New.Param = Item.Param;
    // Only bits named in the mask are taken. Selected and focused are left out because they go
    // with the caret, which SetCaret moves.
    New.State = Item.State & Item.StateMask & ~(TVIS_SELECTED | TVIS_FOCUSED);

    // Handles count up and are not given out again on deletion, so an old handle finds nothing
    // rather than another item.
    const HTREEITEM Handle = ++FLastHandle;
    FItems.emplace(Handle, std::move(New));
    if (InsertAfter == TVI_SORT) {
        // The platform's own order: by text, ignoring case, after equal ones;
        // a text given on demand is asked for once the item exists.
        FItems.at(Handle).Parent = Parent;
        const std::string Text = GetItemText(Handle);
        // Stops at the first sibling with a greater text, so the place is right when the siblings
        // are already in order: "b" goes between "a" and "c". With "c" before "a" it would stop at
        // once and go first.
        for (HTREEITEM S = FirstChildOf(Parent); S && AnsiCompareText(GetItemText(S), Text) <= 0; S = FItems.at(S).Next)
            After = S;
    }
    Link(Handle, Parent, After);
    ++FGeneration;
    // The new item has no children yet and adds one row at most: a root adds it, a child only when
    // its parent is expanded and itself has a row. A stale count is left alone, as it will be
    // recounted in full.
    if (!FShownStale && (!Parent || ((FItems.at(Parent).State & TVIS_EXPANDED) && IsItemVisible(Parent))))
        ++FShownCount;
    // A child gives its parent the expand button, as on the platform; taking
    // the button away again is the owner's choice (SetItemChildren).
    if (TItem* P = Find(Parent); P && P->Children_ != I_CHILDRENCALLBACK)
        P->Children_ = 1;
    UpdateScrollBar();
    Invalidate();
    return Handle;
}

void TNativeTreeView::DeleteTree(HTREEITEM Root)
{
    // Each item is told before its children, as the platform does, and goes
    // after them; a walk rather than a call per level, for trees of any
    // depth. The children are taken as they are when their turn comes:
    // a notification may add or delete items meanwhile.
    std::vector<std::pair<HTREEITEM, bool>> Stack{{Root, false}};
    // The flag beside each handle says whether its notification has gone out. For R with child A:
    // R is told, A is pushed and told, A is erased, then R comes up again, now without children,
    // and is erased.
    while (!Stack.empty()) {
        const HTREEITEM H = Stack.back().first;
        TItem* I = Find(H);
        if (!I) {
            Stack.pop_back();
            continue;
        }
        if (!Stack.back().second) {
            Stack.back().second = true;
            DeleteItemNotify(H, I->Param);
            // The notification may have deleted this very item, so the pointer from before it
            // can't be used.
            I = Find(H);
            if (!I) {
                Stack.pop_back();
                continue;
            }
        }
        // One child at a time is enough: once it is erased, its next sibling has become
        // FirstChild. The stack therefore grows with the depth of the tree, not with its width.
        if (I->FirstChild) {
            Stack.emplace_back(I->FirstChild, false);
            continue;
        }
        Stack.pop_back();
        // DeleteItem has already unlinked the root of the deletion. Unlinking it again, with both
        // sibling links at 0, would set its parent's first and last child to 0 and lose the
        // remaining siblings.
        if (H != Root)
            Unlink(H);
        // From here on each field that names the item is cleared, so that none of them holds a
        // dead handle.
        if (FCaret == H)
            FCaret = 0;
        if (FDropHilite == H)
            FDropHilite = 0;
        if (FHotItem == H)
            FHotItem = 0;
        if (FTipItem == H)
            FTipItem = 0;
        if (FPressedItem == H)
            FPressedItem = 0;
        // Done while the item is still in the map, so EndLabelEdit is still told, with a null text
        // for the cancelled edit.
        if (FEditItem == H)
            EndEditLabelNow(true);
        FItems.erase(H);
    }
}

bool TNativeTreeView::DeleteItem(HTREEITEM Item)
{
    if (Item == TVI_ROOT || Item == 0) {
        // The roots are gathered first because deleting one erases the Next link the loop would
        // follow. A root that a notification removes in the meantime is simply not found when its
        // turn comes.
        std::vector<HTREEITEM> Roots;
        for (HTREEITEM R = FFirstRoot; R; R = FItems.at(R).Next)
            Roots.push_back(R);
        for (HTREEITEM R : Roots)
            DeleteItem(R);
        return true;
    }
    TItem* I = Find(Item);
    if (!I)
        return false;
    // Counted before Unlink, while the links and expanded bits still describe what is on show. An
    // expanded item with three plain children takes 4 rows away.
    int Rows = 0;
    if (!FShownStale && IsItemVisible(Item))
        Rows = 1 + ((I->State & TVIS_EXPANDED) ? RowsBelow(Item) : 0);
    const HTREEITEM OldCaret = FCaret;
    Unlink(Item);
    // Remembered to notice whether a notification inserted, deleted or expanded something;
    // DeleteTree itself doesn't raise the generation.
    const std::uint64_t Mine = ++FGeneration;
    DeleteTree(Item);
    // A notification that changed the tree meanwhile makes the rows recount.
    if (FGeneration != Mine)
        FShownStale = true;
    else
        FShownCount -= Rows;
    // Sent once the whole subtree is gone, when the caret was inside it. SelChanging isn't asked,
    // as there is nothing left to refuse.
    if (OldCaret && !FCaret)
        SelChanged(OldCaret, 0, TVC_UNKNOWN);
    // Keeps the top row inside the shorter list; an empty tree gives 0.
    FTopRow = std::clamp(FTopRow, 0, std::max(GetVisibleCount() - 1, 0));
    UpdateScrollBar();
    Invalidate();
    return true;
}

HTREEITEM TNativeTreeView::GetNextItem(HTREEITEM Item, unsigned Code) const
{
    // These codes don't depend on Item, so they are answered before it is looked up and work with
    // 0.
    switch (Code) {
    case TVGN_ROOT: return FFirstRoot;
    case TVGN_CARET:
        return FCaret;
    case TVGN_DROPHILITE:
        return FDropHilite;
    case TVGN_FIRSTVISIBLE: return ItemAtRow(FTopRow);
    // This is the last row of the whole tree, found by following last children through expanded
    // items; it may lie below the window.
    case TVGN_LASTVISIBLE: {
        HTREEITEM H = FLastRoot;
        while (H && (FItems.at(H).State & TVIS_EXPANDED) && FItems.at(H).LastChild)
            H = FItems.at(H).LastChild;
        return H;
    }
    default:
        break;
    }
    if (Item == TVI_ROOT && Code == TVGN_CHILD)
        return FFirstRoot;
    const TItem* I = Find(Item);
    if (!I)
        return 0;
    switch (Code) {
    case TVGN_PARENT:
        return I->Parent;
    case TVGN_CHILD: return I->FirstChild;
    case TVGN_NEXT: return I->Next;
    case TVGN_PREVIOUS: return I->Prev;
    // An item hidden under a collapsed ancestor has no row, and so no neighbours among the rows.
    case TVGN_NEXTVISIBLE: return IsItemVisible(Item) ? NextShown(Item) : 0;
    case TVGN_PREVIOUSVISIBLE: return IsItemVisible(Item) ? PrevShown(Item) : 0;
    default:
        return 0;
    }
}

HTREEITEM TNativeTreeView::GetLastChildItem(HTREEITEM Parent) const
{
    if (Parent == TVI_ROOT || Parent == 0)
        return FLastRoot;
    const TItem* I = Find(Parent);
    return I ? I->LastChild : 0;
}

// Counts the rows of the whole tree, not those that fit in the window. The count is kept between
// calls and walked afresh only when marked stale.
int TNativeTreeView::GetVisibleCount() const
{
    if (FShownStale) {
        int Rows = 0;
        for (HTREEITEM H = FFirstRoot; H; H = NextShown(H))
            ++Rows;
        FShownCount = Rows;
        FShownStale = false;
    }
    return FShownCount;
}

HTREEITEM TNativeTreeView::ItemAtRow(int Row) const
{
    if (Row < 0)
        return 0;
    HTREEITEM H = FFirstRoot;
    int At = 0;
    // Walks down the rows go on from the last row looked up.
    if (FRowCacheGeneration == FGeneration && FRowCacheItem && FRowCacheRow <= Row) {
        H = FRowCacheItem;
        At = FRowCacheRow;
    }
    for (; H && At < Row; ++At)
        H = NextShown(H);
    // A row past the end gives 0 and leaves the last good lookup in place.
    if (H) {
        FRowCacheGeneration = FGeneration;
        FRowCacheRow = Row;
        FRowCacheItem = H;
    }
    return H;
}

// Walks from the first root, so the cost grows with the row number. Hidden and unknown items give
// -1.
int TNativeTreeView::RowOf(HTREEITEM Item) const
{
    if (!IsItemVisible(Item))
        return -1;
    int Row = 0;
    for (HTREEITEM H = FFirstRoot; H; H = NextShown(H), ++Row)
        if (H == Item)
            return Row;
    return -1;
}

// Item 0 takes the caret away. SelChanging may refuse, and then nothing changes; otherwise the
// bits are moved from the old item to the new one, the new one is brought into view, and
// SelChanged is told last, when the state is complete.
void TNativeTreeView::SetCaret(HTREEITEM Item, unsigned Action)
{
    if (Item == FCaret)
        return;
    if (!SelChanging(FCaret, Item, Action))
        return;
    const HTREEITEM Old = FCaret;
    if (TItem* O = Find(Old))
        O->State &= ~(TVIS_SELECTED | TVIS_FOCUSED);
    FCaret = Item;
    if (TItem* N = Find(Item))
        N->State |= TVIS_SELECTED | TVIS_FOCUSED;
    EnsureVisible(Item);
    Invalidate();
    SelChanged(Old, Item, Action);
}

// Moves the caret without asking or telling the hooks and without scrolling or expanding. A handle
// that is no longer in the tree leaves no caret.
void TNativeTreeView::RestoreCaret(HTREEITEM Item)
{
    if (TItem* O = Find(FCaret))
        O->State &= ~(TVIS_SELECTED | TVIS_FOCUSED);
    FCaret = Find(Item) ? Item : 0;
    if (TItem* N = Find(FCaret))
        N->State |= TVIS_SELECTED | TVIS_FOCUSED;
    Invalidate();
}

// Item 0 clears the caret or the drop target, while TVGN_FIRSTVISIBLE needs an item that has a
// row.
bool TNativeTreeView::SelectItem(unsigned Code, HTREEITEM Item)
{
    if (Item && !Find(Item))
        return false;
    switch (Code) {
    case TVGN_CARET:
        SetCaret(Item, TVC_UNKNOWN);
        return true;
    case TVGN_DROPHILITE:
        // The old target loses its bit first, so that two rows are not highlighted when the target
        // moves.
        if (TItem* O = Find(FDropHilite))
            O->State &= ~TVIS_DROPHILITED;
        FDropHilite = Item;
        if (TItem* N = Find(Item))
            N->State |= TVIS_DROPHILITED;
        Invalidate();
        return true;
    case TVGN_FIRSTVISIBLE: {
        const int Row = RowOf(Item);
        if (Row < 0)
            return false;
        // ScrollTo limits the row, so an item near the end may not reach the top: with 50 rows and
        // 10 in the window, asking for row 45 puts row 40 there.
        ScrollTo(Row);
        return true;
    }
    default:
        return false;
    }
}

// True means that this call changed the state. An unknown item, a state already as wanted, a
// refusal by ItemExpanding, or a handler that did the work itself all give false.
bool TNativeTreeView::Expand(HTREEITEM Item, unsigned Code)
{
    TItem* I = Find(Item);
    if (!I)
        return false;
    const bool Expanded = I->State & TVIS_EXPANDED;
    bool Want = Expanded;
    // The low two bits hold the action; other bits in Code are ignored.
    switch (Code & 0x3) {
    case TVE_EXPAND: Want = true; break;
    case TVE_COLLAPSE: Want = false; break;
    case TVE_TOGGLE: Want = !Expanded; break;
    default: return false;
    }
    if (Want == Expanded)
        return false;
    const unsigned Action = Want ? TVE_EXPAND : TVE_COLLAPSE;
    if (!ItemExpanding(Item, Action))
        return false;
    I = Find(Item);  // the handler may have added children
    if (!I)
        return false;
    if (Want == static_cast<bool>(I->State & TVIS_EXPANDED))
        return false; // the handler did it already
    // The rows change only when the item itself has one. RowsBelow doesn't test the item's own
    // bit, so the same count serves to add when expanding and to subtract when collapsing.
    if (!FShownStale && IsItemVisible(Item)) {
        const int Rows = RowsBelow(Item);
        FShownCount += Want ? Rows : -Rows;
    }
    // TVIS_EXPANDEDONCE stays set after a collapse, so it tells whether the item has ever been
    // opened.
    if (Want)
        I->State |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
    else
        I->State &= ~TVIS_EXPANDED;
    // Raised before ItemExpanded runs, so that a handler looking up rows doesn't get one
    // remembered from the old shape.
    ++FGeneration;
    ItemExpanded(Item, Action);
    // A collapse can leave the top row beyond the new end of the list.
    FTopRow = std::clamp(FTopRow, 0, std::max(GetVisibleCount() - 1, 0));
    UpdateScrollBar();
    Invalidate();
    return true;
}

bool TNativeTreeView::EnsureVisible(HTREEITEM Item)
{
    if (!Find(Item))
        return false;
    // Goes through Expand for each closed ancestor, so the expanding hooks run here too.
    for (HTREEITEM P = Find(Item)->Parent; P; P = Find(P)->Parent)
        if (!(Find(P)->State & TVIS_EXPANDED))
            Expand(P, TVE_EXPAND);
    const int Row = RowOf(Item);
    // Scrolls no further than needed: a row above the window goes to the top, one below it to the
    // bottom. With 10 rows in the window, row 12 makes row 3 the top one.
    if (Row < FTopRow)
        ScrollTo(Row);
    else if (Row >= FTopRow + RowsInWindow())
        ScrollTo(Row - RowsInWindow() + 1);
    return true;
}

unsigned TNativeTreeView::GetItemState(HTREEITEM Item, unsigned Mask) const
{
    const TItem* I = Find(Item);
    return I ? I->State & Mask : 0;
}

// Selected, expanded and drop-highlighted have effects beyond the bit, so they go through
// SetCaret, Expand and SelectItem and are taken out of Mask. What remains is written directly. The
// item is looked up again after each of these, as hooks may have deleted it.
void TNativeTreeView::SetItemState(HTREEITEM Item, unsigned State, unsigned Mask)
{
    TItem* I = Find(Item);
    if (!I)
        return;
    if (Mask & TVIS_SELECTED) {
        // Selecting through the state moves the caret, as on the platform.
        if (State & TVIS_SELECTED)
            SetCaret(Item, TVC_UNKNOWN);
        else if (FCaret == Item)
            SetCaret(0, TVC_UNKNOWN);
        Mask &= ~(TVIS_SELECTED | TVIS_FOCUSED);
        I = Find(Item);
    }
    if (Mask & TVIS_EXPANDED) {
        Expand(Item, State & TVIS_EXPANDED ? TVE_EXPAND : TVE_COLLAPSE);
        Mask &= ~TVIS_EXPANDED;
        I = Find(Item);
    }
    if (Mask & TVIS_DROPHILITED) {
        if (State & TVIS_DROPHILITED)
            SelectItem(TVGN_DROPHILITE, Item);
        else if (FDropHilite == Item)
            SelectItem(TVGN_DROPHILITE, 0);
        Mask &= ~TVIS_DROPHILITED;
        I = Find(Item);
    }
    if (!I)
        return;
    // Bits outside Mask keep their value: a Mask of TVIS_STATEIMAGEMASK with a State of 2 << 12
    // changes the state image to 2 and nothing else.
    I->State = (I->State & ~Mask) | (State & Mask);
    Invalidate();
}

// Sets the bit alone, without moving the caret or running the selection hooks, so several items
// can show as selected at once.
void TNativeTreeView::SetItemSelectedBit(HTREEITEM Item, bool Value)
{
    TItem* I = Find(Item);
    if (!I)
        return;
    if (Value)
        I->State |= TVIS_SELECTED;
    else
        I->State &= ~TVIS_SELECTED;
    Invalidate();
}

LPARAM TNativeTreeView::GetItemParam(HTREEITEM Item) const
{
    const TItem* I = Find(Item);
    return I ? I->Param : 0;
}

void TNativeTreeView::SetItemParam(HTREEITEM Item, LPARAM Param)
{
    if (TItem* I = Find(Item))
        I->Param = Param;
}

// With TextCallback set the stored text isn't used: ItemText asks GetDispInfo at each reading.
void TNativeTreeView::SetItemText(HTREEITEM Item, std::string_view Text, bool TextCallback)
{
    TItem* I = Find(Item);
    if (!I)
        return;
    I->Text = Text;
    I->TextCallback = TextCallback;
    Invalidate();
}

std::string TNativeTreeView::GetItemText(HTREEITEM Item)
{
    const TItem* I = Find(Item);
    return I ? ItemText(Item, I->State) : std::string();
}

// State is passed on to GetDispInfo, so an answer can depend on it. GetItemText gives the stored
// state, while Paint gives the state the row is drawn in.
std::string TNativeTreeView::ItemText(HTREEITEM Item, unsigned State)
{
    const TItem* I = Find(Item);
    if (!I)
        return {};
    if (!I->TextCallback)
        return I->Text;
    TTVItem Info;
    Info.Mask = TVIF_TEXT;
    Info.Item = Item;
    Info.Param = I->Param;
    Info.State = State;
    GetDispInfo(Info);
    return Info.Text;
}

void TNativeTreeView::SetItemImages(HTREEITEM Item, int Image, int SelectedImage)
{
    if (TItem* I = Find(Item)) {
        I->Image = Image;
        I->SelectedImage = SelectedImage;
        Invalidate();
    }
}

void TNativeTreeView::SetItemChildren(HTREEITEM Item, int Children)
{
    if (TItem* I = Find(Item)) {
        I->Children_ = Children;
        Invalidate();
    }
}

// Returns the stored value, which may be I_CHILDRENCALLBACK; ItemHasChildren is the one that
// resolves it.
int TNativeTreeView::GetItemChildren(HTREEITEM Item) const
{
    const TItem* I = Find(Item);
    return I ? I->Children_ : 0;
}

// Goes by the declared value, not by the links, so an item can show an expand button before its
// children have been inserted.
bool TNativeTreeView::ItemHasChildren(HTREEITEM Item)
{
    const TItem* I = Find(Item);
    if (!I)
        return false;
    if (I->Children_ != I_CHILDRENCALLBACK)
        return I->Children_ > 0;
    TTVItem Info;
    Info.Mask = TVIF_CHILDREN;
    Info.Item = Item;
    Info.Param = I->Param;
    GetDispInfo(Info);
    return Info.Children > 0;
}

// ---------------------------------------------------------------- geometry

int TNativeTreeView::RowsInWindow() const
{
    // Whole rows only, and at least 1 so that paging moves in a tiny window: 97 pixels with rows
    // of 16 give 6.
    return std::max(ClientHeight() / std::max(FItemHeight, 1), 1);
}

// The left edge as laid out left to right; callers mirror it. At level 1 with lines, an indent of
// 19 and images 16 wide, it is 2 * 19 + 16 + 3 = 57. HitTest and Paint add up the same parts and
// must change together with this.
int TNativeTreeView::LabelLeft(HTREEITEM Item) const
{
    const bool AtRoot = FStyle & (TVS_LINESATROOT | TVS_HASLINES);
    int X = (Level(Item) + (AtRoot ? 1 : 0)) * FIndent;
    if (FStateImages && GetItemState(Item, TVIS_STATEIMAGEMASK))
        X += FStateImages->Width();
    if (FImages)
        X += FImages->Width() + ImageGap;
    return X;
}

// Measures on a throwaway one-pixel image, so it works outside painting. The 4 extra pixels match
// the label width in Paint, whose text starts 2 pixels in.
int TNativeTreeView::LabelWidth(HTREEITEM Item)
{
    TCanvas Measure;
    QImage Device(1, 1, QImage::Format_RGB32);
    Measure.SetDevice(&Device);
    Measure.Font().Assign(&Font());
    if (GetItemState(Item, TVIS_BOLD))
        Measure.Font().SetStyle({fsBold});
    const int W = Measure.TextWidth(BoxText(GetItemText(Item))) + 4;
    // Device is destroyed before Measure, so the canvas has to let go of it first.
    Measure.SetDevice(nullptr);
    return W;
}

bool TNativeTreeView::GetItemRect(HTREEITEM Item, bool TextOnly, TRect& R)
{
    const int Row = RowOf(Item);
    if (Row < 0)
        return false;
    // Relative to the top row, so rows above the window get a negative Top: with rows of 16 and
    // top row 3, row 5 starts at 32 and row 2 at -16.
    const int Top = (Row - FTopRow) * FItemHeight;
    R = Rect(0, Top, ClientWidth(), Top + FItemHeight);
    if (TextOnly) {
        R.Left = LabelLeft(Item);
        R.Right = R.Left + LabelWidth(Item);
    }
    return true;
}

// Expects a point in left-to-right layout, which is why the mouse handlers mirror X first. Outside
// the window the flags may combine, such as above and to the left, and no item is returned.
HTREEITEM TNativeTreeView::HitTest(TPoint P, unsigned& Flags)
{
    Flags = 0;
    if (P.Y < 0) Flags |= TVHT_ABOVE;
    if (P.Y >= ClientHeight()) Flags |= TVHT_BELOW;
    if (P.X < 0) Flags |= TVHT_TOLEFT;
    if (P.X >= ClientWidth()) Flags |= TVHT_TORIGHT;
    if (Flags)
        return 0;
    const HTREEITEM Item = ItemAtRow(FTopRow + P.Y / std::max(FItemHeight, 1));
    if (!Item) {
        Flags = TVHT_NOWHERE;
        return 0;
    }
    const bool AtRoot = FStyle & (TVS_LINESATROOT | TVS_HASLINES);
    const int Indent = (Level(Item) + (AtRoot ? 1 : 0)) * FIndent;
    int X = Indent;
    // At level 1 with lines and an indent of 19, Indent is 38 and the button answers from 19 to
    // 37.
    if (P.X < Indent) {
        // The last indent step holds the expand button.
        const bool OnButton = (FStyle & TVS_HASBUTTONS) && AtRoot && P.X >= Indent - FIndent && ItemHasChildren(Item);
        Flags = OnButton ? TVHT_ONITEMBUTTON : TVHT_ONITEMINDENT;
        return Item;
    }
    if (FStateImages && GetItemState(Item, TVIS_STATEIMAGEMASK)) {
        if (P.X < X + FStateImages->Width()) {
            Flags = TVHT_ONITEMSTATEICON;
            return Item;
        }
        X += FStateImages->Width();
    }
    if (FImages) {
        if (P.X < X + FImages->Width() + ImageGap) {
            Flags = TVHT_ONITEMICON;
            return Item;
        }
        X += FImages->Width() + ImageGap;
    }
    // The label ends where its text does; the rest of the row counts as right of the item, even
    // when the full row is highlighted.
    Flags = P.X < X + LabelWidth(Item) ? TVHT_ONITEMLABEL : TVHT_ONITEMRIGHT;
    return Item;
}

// At least 1, because Paint steps down the window by this height and would not get on with 0.
void TNativeTreeView::SetItemHeight(int Value)
{
    FItemHeight = std::max(Value, 1);
    UpdateScrollBar();
    Invalidate();
}

void TNativeTreeView::SetIndent(int Value)
{
    FIndent = std::max(Value, 0);
    Invalidate();
}

void TNativeTreeView::SetImages(TCustomImageList* Value)
{
    FImages = Value;
    Invalidate();
}

void TNativeTreeView::SetStateImages(TCustomImageList* Value)
{
    FStateImages = Value;
    Invalidate();
}

// While off, the widget doesn't paint and UpdateScrollBar does nothing; turning it on catches up
// with both. Calls are not counted, so a single true ends several false ones.
void TNativeTreeView::SetRedraw(bool Value)
{
    FRedraw = Value;
    Widget()->setUpdatesEnabled(Value);
    if (Value) {
        UpdateScrollBar();
        Invalidate();
    }
}

// The caller owns the picture, which holds the item's normal image and its label; an unknown item
// gives null.
std::unique_ptr<TBitmap> TNativeTreeView::CreateDragImage(HTREEITEM Item)
{
    const TItem* I = Find(Item);
    if (!I)
        return nullptr;
    const std::string Text = BoxText(GetItemText(Item));
    const int ImageWidth = FImages ? FImages->Width() + ImageGap : 0;
    auto Image = std::make_unique<TBitmap>(ImageWidth + LabelWidth(Item), FItemHeight);
    TCanvas& C = Image->Canvas();
    C.Brush().SetColor(Color());
    C.FillRect(Rect(0, 0, Image->Width(), Image->Height()));
    int Index = I->Image;
    if (Index == I_IMAGECALLBACK) {
        TTVItem Info;
        Info.Mask = TVIF_IMAGE;
        Info.Item = Item;
        Info.Param = I->Param;
        Info.State = I->State;
        GetDispInfo(Info);
        Index = Info.Image;
    }
    if (FImages && Index >= 0)
        FImages->Draw(C, 0, (FItemHeight - FImages->Height()) / 2, Index);
    C.Font().Assign(&Font());
    C.Brush().SetStyle(bsClear);
    TRect TextRect = Rect(ImageWidth + 2, 0, Image->Width(), FItemHeight);
    C.DrawText(Text, TextRect, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    return Image;
}

// ---------------------------------------------------------------- sorting

void TNativeTreeView::SortList(HTREEITEM Parent, const std::function<bool(HTREEITEM, HTREEITEM)>& Less, bool Recurse)
{
    // Parents still to be sorted wait in a list instead of a recursive call, so deep trees don't
    // use up the stack. Parent 0 stands for the roots.
    std::vector<HTREEITEM> Parents{Parent};
    std::vector<HTREEITEM> List;
    while (!Parents.empty()) {
        const HTREEITEM P = Parents.back();
        Parents.pop_back();
        if (P && !Find(P))
            continue; // the comparison took it away
        List.clear();
        for (HTREEITEM C = FirstChildOf(P); C; C = FItems.at(C).Next)
            List.push_back(C);
        // Stable, so children that compare equal keep their present order. Less must be a strict
        // ordering, false for equal items, as the standard sort requires.
        std::stable_sort(List.begin(), List.end(), Less);
        // Relinked in the new order: a comparison may not change the shape.
        FirstChildOf(P) = 0;
        // Both ends are emptied before relinking: the first Link then finds no following sibling,
        // and each later one appends behind After.
        LastChildOf(P) = 0;
        HTREEITEM After = 0;
        for (HTREEITEM C : List) {
            // An item that the comparison deleted is still in List and is passed over.
            if (!Find(C))
                continue;
            Link(C, P, After);
            After = C;
            if (Recurse && FItems.at(C).FirstChild)
                Parents.push_back(C);
        }
    }
    // Sorting moves rows without changing how many there are, so the count stands and only the
    // remembered lookup is outdated.
    ++FGeneration;
}

bool TNativeTreeView::SortChildren(HTREEITEM Parent, bool Recurse)
{
    if (Parent != TVI_ROOT && Parent != 0 && !Find(Parent))
        return false;
    SortList(
        Parent == TVI_ROOT ? 0 : Parent,
        [this](HTREEITEM A, HTREEITEM B) { return AnsiCompareText(GetItemText(A), GetItemText(B)) < 0; }, Recurse);
    Invalidate();
    return true;
}

bool TNativeTreeView::SortChildrenCB(HTREEITEM Parent, const TTVCompareProc& Compare, LPARAM Sort, bool Recurse)
{
    if ((Parent != TVI_ROOT && Parent != 0 && !Find(Parent)) || !Compare)
        return false;
    // The callback gets the items' Param values, not their handles; a negative result puts the
    // first before the second.
    SortList(
        Parent == TVI_ROOT ? 0 : Parent,
        [&](HTREEITEM A, HTREEITEM B) { return Compare(FItems.at(A).Param, FItems.at(B).Param, Sort) < 0; }, Recurse);
    Invalidate();
    return true;
}

// ---------------------------------------------------------------- label editing

namespace {

// Sends the editor's keys to the tree's own key handling first.
class TEditorKeys final : public QObject
{
public:
    explicit TEditorKeys(TNativeTreeView* Tree) : FTree(Tree) {}
    bool eventFilter(QObject*, QEvent* Event) override
    {
        // The colours are asked for just before the editor draws itself; returning false lets the
        // drawing go on.
        if (Event->type() == QEvent::Paint) {
            RunEvent(FTree, [&] { FTree->EditColorRequest(); });
            return false;
        }
        if (Event->type() != QEvent::KeyPress)
            return false;
        auto* K = static_cast<QKeyEvent*>(Event);
        bool Consumed = false;
        RunEvent(FTree, [&] {
            // Enter keeps the text and Escape drops it. Both count as consumed, so the key reaches
            // neither the editor nor DeliverKey.
            if (K->key() == Qt::Key_Return || K->key() == Qt::Key_Enter) {
                FTree->EndEditLabelNow(false);
                Consumed = true;
                return;
            }
            if (K->key() == Qt::Key_Escape) {
                FTree->EndEditLabelNow(true);
                Consumed = true;
                return;
            }
        });
        // The tree's own handling, once: the editor's parents see the key
        // as already handled.
        return Consumed || DeliverKey(FTree, K);
    }

private:
    TNativeTreeView* FTree;
};

} // namespace

QLineEdit* TNativeTreeView::EditLabel(HTREEITEM Item)
{
    if (!Find(Item) || !(FStyle & TVS_EDITLABELS))
        return nullptr;
    // An edit still open elsewhere is finished with its text kept, before the new one is asked
    // for.
    EndEditLabelNow(false);
    if (!BeginLabelEdit(Item))
        return nullptr;
    // The item needs a row before its rectangle can be taken, so closed ancestors are opened and
    // the row scrolled into view first.
    EnsureVisible(Item);
    TRect R;
    if (!GetItemRect(Item, true, R))
        return nullptr;
    FEditItem = Item;
    FEditor = new QLineEdit(Widget());
    FEditor->setText(ToQString(GetItemText(Item)));
    FEditor->selectAll();
    // Leaves room to type: a label 30 wide gets an editor of 70, and one of 10 gets the minimum of
    // 60.
    const int EditWidth = std::max(R.Width() + 40, 60);
    R = MirrorRect(R);
    // The editor grows away from the item's images, to the left when mirrored.
    FEditor->setGeometry(Mirrored() ? R.Right - EditWidth : R.Left, R.Top, EditWidth, R.Height());
    auto* Keys = new TEditorKeys(this);
    // Owned by the editor, so the filter goes when the editor does.
    Keys->setParent(FEditor);
    FEditor->installEventFilter(Keys);
    FEditor->show();
    FEditor->setFocus();
    return FEditor;
}

// Runs at each paint of the editor. A handler of the message may change the canvas's font and
// brush colours, and just those two colours are carried over to the editor. WParam holds a pointer
// to the canvas, not a device context.
void TNativeTreeView::EditColorRequest()
{
    if (!FEditor)
        return;
    // A fresh context for every request, as the platform's editor gets.
    TCanvas& C = *FEditCanvas;
    C.Font().Assign(&Font());
    C.Brush().SetColor(Color());
    Perform(CN_CTLCOLOREDIT, reinterpret_cast<WPARAM>(&C), 0);
    QPalette Colors = FEditor->palette();
    const QColor Base = QtColorOf(C.Brush().Color());
    const QColor Text = QtColorOf(C.Font().Color());
    // Set only on a change: a new palette repaints the editor.
    if (Colors.color(QPalette::Base) == Base && Colors.color(QPalette::Text) == Text)
        return;
    Colors.setColor(QPalette::Base, Base);
    Colors.setColor(QPalette::Text, Text);
    FEditor->setPalette(Colors);
}

// Returns whether an editor was open.
bool TNativeTreeView::EndEditLabelNow(bool Cancel)
{
    if (!FEditor)
        return false;
    // Both fields are cleared before anything else happens, so a hook or focus change that comes
    // back here finds no editor and returns at once.
    QLineEdit* Editor = std::exchange(FEditor, nullptr);
    const HTREEITEM Item = std::exchange(FEditItem, 0);
    const std::string Text = FromQString(Editor->text());
    Editor->hide();
    // This can be running inside the editor's own event filter, so Qt deletes the editor later,
    // from the event loop.
    Editor->deleteLater();
    // A null text tells EndLabelEdit that the edit was cancelled. Nothing is told when the item
    // has gone in the meantime.
    if (Find(Item))
        EndLabelEdit(Item, Cancel ? nullptr : &Text);
    SetFocus();
    return true;
}

// ---------------------------------------------------------------- notifications

void TNativeTreeView::GetDispInfo(TTVItem&) {}

// Answering false keeps the caret where it is.
bool TNativeTreeView::SelChanging(HTREEITEM, HTREEITEM, unsigned)
{
    return true;
}

void TNativeTreeView::SelChanged(HTREEITEM, HTREEITEM, unsigned) {}

// Answering false leaves the item as it was. The action is TVE_EXPAND or TVE_COLLAPSE; a toggle
// has been resolved by then.
bool TNativeTreeView::ItemExpanding(HTREEITEM, unsigned)
{
    return true;
}

void TNativeTreeView::ItemExpanded(HTREEITEM, unsigned) {}

void TNativeTreeView::DeleteItemNotify(HTREEITEM, LPARAM) {}

// Answering false stops EditLabel before an editor is created.
bool TNativeTreeView::BeginLabelEdit(HTREEITEM)
{
    return true;
}

// Stores the new text by default. An override that wants to refuse a text can leave this call out.
void TNativeTreeView::EndLabelEdit(HTREEITEM Item, const std::string* Text)
{
    if (Text)
        SetItemText(Item, *Text);
}

void TNativeTreeView::ClickNotify() {}

void TNativeTreeView::DblClickNotify() {}

void TNativeTreeView::BeginDragNotify(HTREEITEM) {}

// True means the click has been dealt with; false lets MouseDown go on to the context menu.
bool TNativeTreeView::RClickNotify()
{
    return false;
}

void TNativeTreeView::CustomDraw(unsigned, HTREEITEM, TCanvas&) {}

// ---------------------------------------------------------------- painting and input

void TNativeTreeView::Paint()
{
    TCanvas& C = Canvas();
    CustomDraw(CDDS_PREPAINT, 0, C);
    const bool AtRoot = FStyle & (TVS_LINESATROOT | TVS_HASLINES);
    // Without the focus the selection shows only when asked to; while a
    // drag shows its drop target, that target alone is highlighted.
    const bool ShowSelection = (Focused() || (FStyle & TVS_SHOWSELALWAYS)) && !FDropHilite;
    HTREEITEM Next = ItemAtRow(FTopRow);
    // Goes on while a row's top is inside the window, so a row cut off by the bottom edge is drawn
    // too.
    for (int Top = 0; Next && Top < ClientHeight(); Top += FItemHeight) {
        const HTREEITEM H = Next;
        const TItem& I = FItems.at(H);
        const bool Selected = (I.State & TVIS_SELECTED) && ShowSelection;
        const bool Hilite = Selected || (I.State & TVIS_DROPHILITED);
        const bool Hot = (FStyle & TVS_TRACKSELECT) && H == FHotItem;
        // Set afresh for each row, since the row before may have left it bold, underlined or in
        // another colour.
        C.Font().Assign(&Font());
        if (I.State & TVIS_BOLD)
            C.Font().SetStyle({fsBold});
        C.Font().SetColor(Hilite ? clHighlightText : Font().Color());
        C.Brush().SetColor(Hilite ? clHighlight : Color());
        C.Brush().SetStyle(bsSolid);
        // The hook runs after the row's default colours and font are set and before they are used,
        // so what it changes takes effect.
        CustomDraw(CDDS_ITEMPREPAINT, H, C);
        // Asking may set the canvas's colours and font: it is told the state
        // the row is painted in. A row shows a bounded text.
        const std::string Text = BoxText(ItemText(H, (I.State & ~TVIS_SELECTED) | (Hilite ? TVIS_SELECTED : 0u)));
        if (!Find(H))
            break; // the answer deleted the item
        // Taken after the hooks have run for this row, so it follows the links as they left them.
        Next = NextShown(H);
        if (Hot) {
            C.Font().SetStyle(C.Font().Style() + TFontStyles{fsUnderline});
            if (!Hilite)
                C.Font().SetColor(clHotLight);
        }
        const int Indent = (Level(H) + (AtRoot ? 1 : 0)) * FIndent;
        int X = Indent;
        if ((FStyle & TVS_HASBUTTONS) && AtRoot && ItemHasChildren(H)) {
            // A small box with a minus or plus sign, the same both ways round.
            const int CX = MirrorX(Indent - FIndent / 2);
            const int CY = Top + FItemHeight / 2;
            TPen Saved;
            Saved.Assign(&C.Pen());
            C.Pen().SetColor(clGray);
            // The brush holds the row's background, perhaps set by CustomDraw, and the label is
            // filled with it further down, so it is put back after the box.
            const TColor BrushColor = C.Brush().Color();
            C.Brush().SetColor(Color());
            C.Rectangle(CX - 4, CY - 4, CX + 5, CY + 5);
            C.Pen().SetColor(clBlack);
            C.MoveTo(CX - 2, CY);
            C.LineTo(CX + 3, CY);
            // The upright stroke turns the minus into a plus for a collapsed item.
            if (!(I.State & TVIS_EXPANDED)) {
                C.MoveTo(CX, CY - 2);
                C.LineTo(CX, CY + 3);
            }
            C.Pen().Assign(&Saved);
            C.Brush().SetColor(BrushColor);
        }
        // The state image number sits in the bits from 12 up, and 0 means none. It is passed on
        // unchanged, so number 2 draws image 2 of the list.
        const unsigned StateImage = (I.State & TVIS_STATEIMAGEMASK) >> 12;
        if (FStateImages && StateImage) {
            FStateImages->Draw(C, MirrorRect(Rect(X, 0, X + FStateImages->Width(), 0)).Left,
                               Top + (FItemHeight - FStateImages->Height()) / 2, static_cast<int>(StateImage));
            X += FStateImages->Width();
        }
        if (FImages) {
            // Goes by Selected rather than Hilite, so a drop target is highlighted but keeps its
            // normal image.
            int Image = Selected ? I.SelectedImage : I.Image;
            if (Image == I_IMAGECALLBACK) {
                TTVItem Info;
                Info.Mask = Selected ? TVIF_SELECTEDIMAGE : TVIF_IMAGE;
                Info.Item = H;
                Info.Param = I.Param;
                Info.State = I.State;
                GetDispInfo(Info);
                Image = Selected ? Info.SelectedImage : Info.Image;
            }
            const int ImageX = MirrorRect(Rect(X, 0, X + FImages->Width(), 0)).Left;
            // A negative index draws nothing, yet X still moves on below, so labels stay in line.
            if (Image >= 0)
                FImages->Draw(C, ImageX, Top + (FItemHeight - FImages->Height()) / 2, Image, Enabled());
            // Overlays are numbered from 1 in the bits from 8 up, with 0 for none, hence the 1
            // taken off for the enumeration.
            const unsigned Overlay = (I.State & TVIS_OVERLAYMASK) >> 8;
            if (Overlay && Image >= 0)
                FImages->DrawOverlay(C, ImageX, Top + (FItemHeight - FImages->Height()) / 2, Image,
                                     static_cast<TOverlay>(Overlay - 1));
            X += FImages->Width() + ImageGap;
        }
        const int W = C.TextWidth(Text) + 4;
        // With full-row selection the fill runs from the label to the window's edge; otherwise it
        // covers just the text and its margins.
        TRect Label = MirrorRect((FStyle & TVS_FULLROWSELECT) ? Rect(X, Top, ClientWidth(), Top + FItemHeight)
                                                              : Rect(X, Top, X + W, Top + FItemHeight));
        C.FillRect(Label);
        C.Brush().SetStyle(bsClear);
        TRect TextRect = MirrorRect(Rect(X + 2, Top, X + W, Top + FItemHeight));
        unsigned Format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
        if (FStyle & TVS_RTLREADING)
            Format |= DT_RTLREADING;
        C.DrawText(Text, TextRect, Format);
        if (H == FCaret && Focused())
            C.FrameRect(Label);
    }
}

void TNativeTreeView::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (!Focused())
        SetFocus();
    unsigned Flags = 0;
    const HTREEITEM Item = HitTest({MirrorX(X), Y}, Flags);
    FPressedItem = 0;
    // Remembers where a single left press on an item began; MouseMove decides later whether it
    // becomes a drag.
    if (Button == mbLeft && !Shift.Contains(ssDouble) && Item && (Flags & TVHT_ONITEM)) {
        FPressedItem = Item;
        FPressPoint = {X, Y};
    }
    if (Button == mbLeft && !Shift.Contains(ssDouble)) {
        // The expand button toggles the item without moving the caret; a press on the item or to
        // its right moves the caret.
        if (Item && (Flags & TVHT_ONITEMBUTTON))
            Expand(Item, TVE_TOGGLE);
        else if (Item && (Flags & (TVHT_ONITEM | TVHT_ONITEMRIGHT)))
            SetCaret(Item, TVC_BYMOUSE);
    }
    PressHandled(Button, Shift, X, Y);
    TCustomControl::MouseDown(Button, Shift, X, Y);
    // The second press of a double click reports no click here; DblClick handles it.
    if (Shift.Contains(ssDouble))
        return;
    if (Button == mbLeft)
        ClickNotify();
    if (Button == mbRight && !RClickNotify()) {
        bool Handled = false;
        DoContextPopup({X, Y}, Handled);
    }
}

void TNativeTreeView::MouseMove(TShiftState Shift, int X, int Y)
{
    // The drag begins once the pointer is beyond the threshold in either direction, so a shaky
    // click doesn't start one. Taking the pressed item out allows one start per press.
    if (FPressedItem && Shift.Contains(ssLeft) &&
        (std::abs(X - FPressPoint.X) > DragThreshold || std::abs(Y - FPressPoint.Y) > DragThreshold)) {
        const HTREEITEM Item = std::exchange(FPressedItem, 0);
        if (!(FStyle & TVS_DISABLEDRAGDROP) && Find(Item))
            BeginDragNotify(Item);
    }
    TrackPointer(X, Y);
    TCustomControl::MouseMove(Shift, X, Y);
}

void TNativeTreeView::MouseLeave()
{
    // A negative X stands for no item, which clears the hot row and the label's tool tip.
    TrackPointer(-1, -1);
    TCustomControl::MouseLeave();
}

void TNativeTreeView::TrackPointer(int X, int Y)
{
    unsigned Flags = 0;
    HTREEITEM Item = X < 0 ? 0 : HitTest({MirrorX(X), Y}, Flags);
    if (!(Flags & TVHT_ONITEM))
        Item = 0;
    const HTREEITEM Hot = (FStyle & TVS_TRACKSELECT) ? Item : 0;
    if (Hot != FHotItem) {
        FHotItem = Hot;
        Invalidate();
    }
    // A label that the control's edge cuts, or that shows shortened, shows
    // whole in the tool tip; elsewhere the control's own hint shows.
    HTREEITEM Tip = 0;
    std::string Text;
    if (Item && !(FStyle & TVS_NOTOOLTIPS)) {
        Text = GetItemText(Item);
        if (LabelLeft(Item) + LabelWidth(Item) > ClientWidth() || BoxText(Text) != Text)
            Tip = Item;
    }
    // The tool tip is set only when the item it belongs to changes, not at each move of the mouse.
    if (Tip == FTipItem)
        return;
    FTipItem = Tip;
    Widget()->setToolTip(Tip ? ToQString(Text) : ShowHint() ? ToQString(Hint()) : QString());
}

void TNativeTreeView::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (Button == mbLeft)
        FPressedItem = 0;
    TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TNativeTreeView::DblClick()
{
    DblClickNotify();
    TCustomControl::DblClick();
    // Looked at last, because the hooks before it may have moved the caret or deleted its item.
    if (FCaret)
        Expand(FCaret, TVE_TOGGLE);
}

void TNativeTreeView::KeyDown(std::uint16_t& Key, TShiftState Shift)
{
    // The inherited handling goes first and may set Key to 0 to keep the tree from acting on it.
    TCustomControl::KeyDown(Key, Shift);
    if (!Key || FEditor)
        return;
    // Without a caret the keys work from the first root, and Down selects that root itself rather
    // than the row after it.
    const HTREEITEM Current = FCaret ? FCaret : GetNextItem(0, TVGN_ROOT);
    HTREEITEM Target = 0;
    switch (Key) {
    case VK_UP: Target = GetNextItem(Current, TVGN_PREVIOUSVISIBLE); break;
    case VK_DOWN: Target = FCaret ? GetNextItem(Current, TVGN_NEXTVISIBLE) : Current; break;
    case VK_HOME: Target = GetNextItem(0, TVGN_ROOT); break;
    case VK_END: Target = GetNextItem(0, TVGN_LASTVISIBLE); break;
    // Right opens a collapsed item and, pressed again, goes to its first child; Left closes an
    // expanded item, then goes to its parent.
    case VK_RIGHT:
        if (Current && !GetItemState(Current, TVIS_EXPANDED) && ItemHasChildren(Current))
            Expand(Current, TVE_EXPAND);
        else
            Target = GetNextItem(Current, TVGN_CHILD);
        break;
    case VK_LEFT:
        if (Current && GetItemState(Current, TVIS_EXPANDED))
            Expand(Current, TVE_COLLAPSE);
        else
            Target = GetNextItem(Current, TVGN_PARENT);
        break;
    case VK_F2:
        if (FCaret)
            EditLabel(FCaret);
        Key = 0;
        return;
    default:
        return;
    }
    if (Target)
        SetCaret(Target, TVC_BYKEYBOARD);
    // The key counts as handled even when there was nowhere to go, such as Up on the first row.
    Key = 0;
}

void TNativeTreeView::WndProc(TMessage& Message)
{
    if (Message.Msg != WM_VSCROLL) {
        TCustomControl::WndProc(Message);
        return;
    }
    const int Page = RowsInWindow();
    int Top = FTopRow;
    switch (LoWord(Message.WParam)) {
    case SB_LINEUP: --Top; break;
    case SB_LINEDOWN: ++Top; break;
    case SB_PAGEUP: Top -= Page; break;
    case SB_PAGEDOWN: Top += Page; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: Top = static_cast<int>(HiWord(Message.WParam)); break;
    case SB_TOP: Top = 0; break;
    // One past the last row on purpose: ScrollTo brings it back to the last full page.
    case SB_BOTTOM: Top = GetVisibleCount(); break;
    default: return;
    }
    ScrollTo(Top);
}

bool TNativeTreeView::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos)
{
    if (TCustomControl::DoMouseWheel(Shift, WheelDelta, MousePos))
        return true;
    // A usual wheel notch of 120 moves 120 / 40 = 3 rows, upwards when positive.
    ScrollTo(FTopRow - WheelDelta / 40);
    return true;
}

void TNativeTreeView::Resize()
{
    TCustomControl::Resize();
    UpdateScrollBar();
}

void TNativeTreeView::ScrollTo(int Top)
{
    // The last row stops at the bottom of the window: 30 rows with 10 in the window allow a top
    // row of 0 to 20.
    const int Max = std::max(GetVisibleCount() - RowsInWindow(), 0);
    Top = std::clamp(Top, 0, Max);
    if (Top == FTopRow)
        return;
    FTopRow = Top;
    UpdateScrollBar();
    Invalidate();
}

void TNativeTreeView::UpdateScrollBar()
{
    // Skipped while redrawing is off, so that many insertions in a row don't each update the bar;
    // SetRedraw(true) makes up for it.
    if (!FRedraw)
        return;
    const int Count = GetVisibleCount();
    const int Page = RowsInWindow();
    // Everything fits, so there is nothing to scroll and the first row returns to the top.
    if (Count <= Page) {
        if (ScrollBarVisible(SB_VERT))
            ShowScrollBar(SB_VERT, false);
        FTopRow = 0;
        return;
    }
    // The range is given in rows with the page included: for 30 rows and a page of 10 it is 0 to
    // 29, and the thumb stops at 20, the same limit as in ScrollTo.
    SetScrollInfo(SB_VERT, {0, Count - 1, static_cast<unsigned>(Page), FTopRow});
}
