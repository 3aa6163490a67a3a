// The data tree view: its stored properties, selection and geometry, notifications, dragging and multi-selection.

#include "dbtreeview.h"

#include "menus.h"

#include "gdelays.h"

#include "imglist.h"

#include "streams.h"
#include "ustring.h"
#include "classes.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include <QGuiApplication>

// ================================================================ TdbCustomTreeView

constinit const TClassInfo TdbCustomTreeView::ClassInfo =
    MakeClassInfo<TdbCustomTreeView>("TdbCustomTreeView", &TNativeTreeView::ClassInfo);
namespace {
// A set default is written as a bit mask: 1 << msControlSelect is the set holding that one member,
// so a view left at that style counts as unchanged.
constexpr auto TreeViewProps = dbtree_detail::WithSharedProps(std::array{
    Property<&TdbCustomTreeView::MultiSelect, &TdbCustomTreeView::SetMultiSelect>("MultiSelect", TypeInfoBoolean)
        .WithDefault(0),
    Property<&TdbCustomTreeView::MultiSelectStyle, &TdbCustomTreeView::SetMultiSelectStyle>(
        "MultiSelectStyle", dbtree_detail::MultiSelectStyleType)
        .WithDefault(1 << msControlSelect),
    Property<&TdbCustomTreeView::AutoDragScroll, &TdbCustomTreeView::SetAutoDragScroll>("AutoDragScroll",
                                                                                         TypeInfoBoolean)
        .WithDefault(0),
});
} // namespace

// The property table is attached here and not to the custom class, whose own ClassInfo carries
// none.
constinit const TClassInfo TdbTreeView::ClassInfo =
    MakeClassInfo<TdbTreeView>("TdbTreeView", &TdbCustomTreeView::ClassInfo, TreeViewProps);

const TUnit UnitDbTreeView = {"dbtreeview", [] { RegisterClass(&TdbTreeView::ClassInfo); },
                              [] { UnRegisterClass(&TdbTreeView::ClassInfo); }, {&UnitClasses}};

// The fields start at their declared values without passing through the setters, so style, edge
// and row height are pushed to the native control once at the end.
TdbCustomTreeView::TdbCustomTreeView(TComponent* AOwner)
    : TNativeTreeView(AOwner), FItems(std::make_unique<TdbTreeNodes>(this)),
      FDragImageList(std::make_unique<TDragImageList>(nullptr, 32, 32))
{
    SetParentFont(true);
    SetParentShowHint(true);
    SetParentCtl3D(true);
    UpdateStyle();
    UpdateEdge();
    SetRowHeight();
}

TdbCustomTreeView::~TdbCustomTreeView()
{
    // Set before the window goes: from here on SelChanging and SelChanged stay silent, and
    // DestroyWnd neither detaches nodes nor records the indent.
    FDestroying = true;
    // Done here, while this class's overrides still apply, so that the items still holding nodes
    // can report them through DeleteItemNotify.
    DestroyHandle();
    // Nodes waiting for a window that never came.
    for (const TSavedNode& S : std::exchange(FSavedNodes, {}))
        delete S.Node;
    // The base must let go of the list before it is deleted, or it would keep a dangling pointer.
    // A list supplied from outside is left alone.
    if (StateImages() == FCheckImages)
        TNativeTreeView::SetStateImages(nullptr);
    delete std::exchange(FCheckImages, nullptr);
}

// An item's param holds its node pointer. A param of zero makes the method ask the control; item 0
// with param 0 gives null, and so does an item whose param DetachNodes has cleared.
TdbTreeNode* TdbCustomTreeView::NodeOfItem(HTREEITEM Item, LPARAM Param) const
{
    if (!Param && Item)
        Param = GetItemParam(Item);
    return reinterpret_cast<TdbTreeNode*>(Param);
}

// Rebuilds the whole style word from the fields, so a setter only stores its value and calls this.
// FReadOnly, FHideSelection and FToolTips work in reverse: the style bit is added when the field
// is false.
void TdbCustomTreeView::UpdateStyle()
{
    unsigned S = 0;
    if (FShowLines)
        S |= TVS_HASLINES;
    if (FShowRoot)
        S |= TVS_LINESATROOT;
    if (FShowButtons)
        S |= TVS_HASBUTTONS;
    if (!FReadOnly)
        S |= TVS_EDITLABELS;
    if (!FHideSelection)
        S |= TVS_SHOWSELALWAYS;
    if (FRowSelect)
        S |= TVS_FULLROWSELECT;
    if (!FToolTips)
        S |= TVS_NOTOOLTIPS;
    if (FHotTrack)
        S |= TVS_TRACKSELECT;
    // Native drag detection stays off until the drag mode is automatic.
    if (DragMode() != dmAutomatic)
        S |= TVS_DISABLEDRAGDROP;
    if (UseRightToLeftReading())
        S |= TVS_RTLREADING;
    SetStyle(S);
    // The mirrored layout set here is why the hit tests pass their x through MirrorX first.
    SetExStyle(UseRightToLeftReading() ? WS_EX_LAYOUTRTL | WS_EX_RTLREADING : 0);
}

// Reading direction is one of the inputs of UpdateStyle, so the style is rebuilt after the base
// has taken the new mode.
void TdbCustomTreeView::BiDiModeChanged()
{
    TNativeTreeView::BiDiModeChanged();
    UpdateStyle();
}

void TdbCustomTreeView::SetBorderStyle(TFormBorderStyle Value)
{
    // Values other than bsNone collapse to bsSingle before the comparison, so assigning another
    // bordered kind to a view that already has a border does not recreate the window.
    if (Value != bsNone)
        Value = bsSingle;
    if (Value == FBorderStyle)
        return;
    FBorderStyle = Value;
    UpdateEdge();
    RecreateWnd();
}

void TdbCustomTreeView::Ctl3DChanged()
{
    TNativeTreeView::Ctl3DChanged();
    UpdateEdge();
    // Without a border EdgeStyle gives ceNone whatever Ctl3D says, so the window need not be
    // rebuilt.
    if (FBorderStyle == bsSingle)
        RecreateWnd();
}

TClientEdge TdbCustomTreeView::EdgeStyle() const
{
    if (FBorderStyle != bsSingle)
        return ceNone;
    return Ctl3D() ? ceSunken : ceSingle;
}

void TdbCustomTreeView::SetShowLines(bool Value)
{
    FShowLines = Value;
    UpdateStyle();
}

void TdbCustomTreeView::SetShowRoot(bool Value)
{
    FShowRoot = Value;
    UpdateStyle();
}

void TdbCustomTreeView::SetShowButtons(bool Value)
{
    FShowButtons = Value;
    UpdateStyle();
}

void TdbCustomTreeView::SetReadOnly(bool Value)
{
    FReadOnly = Value;
    UpdateStyle();
}

void TdbCustomTreeView::SetHideSelection(bool Value)
{
    FHideSelection = Value;
    UpdateStyle();
}

void TdbCustomTreeView::SetRowSelect(bool Value)
{
    FRowSelect = Value;
    UpdateStyle();
}

void TdbCustomTreeView::SetToolTips(bool Value)
{
    FToolTips = Value;
    UpdateStyle();
}

void TdbCustomTreeView::SetHotTrack(bool Value)
{
    FHotTrack = Value;
    UpdateStyle();
}

// stData sorts at once only when OnCompare is set, because CompareNodes would otherwise fall back
// to the text. Changing to stNone keeps the order the nodes have now.
void TdbCustomTreeView::SetSortType(TSortType Value)
{
    if (Value == FSortType)
        return;
    FSortType = Value;
    if (Value == stText || Value == stBoth || (Value == stData && OnCompare))
        AlphaSort();
}

// One and a half times the font height, rounded up in integer arithmetic: 12 gives 37 / 2 = 18,
// and 13 gives 40 / 2 = 20.
int TdbCustomTreeView::RowHeightFor(int FontHeight) const
{
    return (FontHeight * 3 + 1) / 2;
}

void TdbCustomTreeView::SetRowHeight()
{
    // A font height can be negative, the sign telling only how the size is measured, so its
    // magnitude is used: -11 gives rows of 17.
    SetItemHeight(RowHeightFor(std::abs(Font().Height())));
}

void TdbCustomTreeView::PaintColors(const TdbTreeNode* Node, TColor& Background, TColor& Text)
{
    Background = ColorToRGB(Node->BkColor());
    Text = Node->Color();
}

// ---------------------------------------------------------------- selection and geometry

TdbTreeNode* TdbCustomTreeView::Selected() const
{
    // RClickNotify sets FRClickNode just while the context menu is handled. Code run from that
    // menu thus sees the clicked node as selected although the caret has not moved.
    if (FRClickNode && FRightClickSelect)
        return FRClickNode;
    return HandleAllocated() ? NodeOfItem(GetNextItem(0, TVGN_CARET)) : nullptr;
}

// A node selects itself; null takes the caret away from whatever node has it. Without a window,
// null does nothing.
void TdbCustomTreeView::SetSelected(TdbTreeNode* Value)
{
    if (Value)
        Value->SetSelected(true);
    else if (HandleAllocated())
        SelectItem(TVGN_CARET, 0);
}

TdbTreeNode* TdbCustomTreeView::TopItem() const
{
    return HandleAllocated() ? NodeOfItem(TNativeTreeView::TopItem()) : nullptr;
}

void TdbCustomTreeView::SetTopItem(TdbTreeNode* Value)
{
    if (Value && HandleAllocated())
        SelectItem(TVGN_FIRSTVISIBLE, Value->ItemId());
}

TdbTreeNode* TdbCustomTreeView::DropTarget() const
{
    if (!HandleAllocated())
        return nullptr;
    // A drag that left the control keeps reporting the node it highlighted.
    TdbTreeNode* Node = NodeOfItem(GetNextItem(0, TVGN_DROPHILITE));
    return Node ? Node : FLastDropTarget;
}

void TdbCustomTreeView::SetDropTarget(TdbTreeNode* Value)
{
    if (Value)
        Value->SetDropTarget(true);
    else if (HandleAllocated())
        SelectItem(TVGN_DROPHILITE, 0);
}

// The flags of the hit are dropped here. Callers that care which part of the row was hit, such as
// ClickNotify, also ask GetHitTestInfoAt.
TdbTreeNode* TdbCustomTreeView::GetNodeAt(int X, int Y)
{
    unsigned Flags = 0;
    const HTREEITEM Item = HitTest({MirrorX(X), Y}, Flags);
    return Item ? NodeOfItem(Item) : nullptr;
}

THitTests TdbCustomTreeView::GetHitTestInfoAt(int X, int Y)
{
    unsigned Flags = 0;
    HitTest({MirrorX(X), Y}, Flags);
    THitTests Result;
    if (Flags & TVHT_ABOVE)
        Result.Include(htAbove);
    if (Flags & TVHT_BELOW)
        Result.Include(htBelow);
    if (Flags & TVHT_NOWHERE)
        Result.Include(htNowhere);
    // TVHT_ONITEM is the union of the icon, label and state icon bits, so a hit on the label
    // yields both htOnItem and htOnLabel. A hit on the button, the indent or the space to the
    // right does not count as htOnItem, which PressHandled relies on.
    if (Flags & TVHT_ONITEM)
        Result.Include(htOnItem);
    if (Flags & TVHT_ONITEMBUTTON)
        Result.Include(htOnButton);
    if (Flags & TVHT_ONITEMICON)
        Result.Include(htOnIcon);
    if (Flags & TVHT_ONITEMINDENT)
        Result.Include(htOnIndent);
    if (Flags & TVHT_ONITEMLABEL)
        Result.Include(htOnLabel);
    if (Flags & TVHT_ONITEMRIGHT)
        Result.Include(htOnRight);
    if (Flags & TVHT_ONITEMSTATEICON)
        Result.Include(htOnStateIcon);
    if (Flags & TVHT_TOLEFT)
        Result.Include(htToLeft);
    if (Flags & TVHT_TORIGHT)
        Result.Include(htToRight);
    return Result;
}

void TdbCustomTreeView::FullExpand()
{
    // Only the top-level nodes are walked; the true argument takes each one's subtree along.
    for (TdbTreeNode* N = FItems->GetFirstNode(); N; N = N->GetNextSibling())
        N->Expand(true);
}

void TdbCustomTreeView::FullCollapse()
{
    for (TdbTreeNode* N = FItems->GetFirstNode(); N; N = N->GetNextSibling())
        N->Collapse(true);
}

// With a handler the result is its alone, and Compare starts at 0, so a handler that sets nothing
// declares the two nodes equal. Data reaches the handler but plays no part in the text comparison.
int TdbCustomTreeView::CompareNodes(TdbTreeNode* Node1, TdbTreeNode* Node2, std::int32_t Data)
{
    if (OnCompare) {
        std::int32_t Compare = 0;
        OnCompare(this, Node1, Node2, Data, Compare);
        return Compare;
    }
    return AnsiCompareStr(Node1->Text(), Node2->Text());
}

bool TdbCustomTreeView::CustomSort(TTVSortProc SortProc, std::int32_t Data, bool iSortItems)
{
    if (!HandleAllocated())
        return false;
    // Items carry their node pointers as params, so the control's callback only has to cast them
    // back. A null SortProc selects CompareNodes.
    const TTVCompareProc Compare = [this, SortProc](LPARAM A, LPARAM B, LPARAM D) {
        auto* N1 = reinterpret_cast<TdbTreeNode*>(A);
        auto* N2 = reinterpret_cast<TdbTreeNode*>(B);
        const auto Sort = static_cast<std::int32_t>(D);
        return SortProc ? SortProc(N1, N2, Sort) : CompareNodes(N1, N2, Sort);
    };
    const bool Result = SortChildrenCB(TVI_ROOT, Compare, Data);
    // The first sort covers the top level only. GetNext is read after a node's children were
    // sorted, so the walk goes on in the new order. The returned result speaks for the top level
    // alone.
    if (iSortItems)
        for (TdbTreeNode* N = FItems->GetFirstNode(); N; N = N->GetNext())
            if (N->GetFirstChild())
                N->CustomSort(SortProc, Data);
    return Result;
}

bool TdbCustomTreeView::AlphaSort()
{
    if (!HandleAllocated())
        return false;
    const bool Result = CustomSort(nullptr, 0, true);
    for (TdbTreeNode* N = FItems->GetFirstNode(); N; N = N->GetNext())
        if (N->GetFirstChild())
            N->AlphaSort();
    return Result;
}

// ---------------------------------------------------------------- text form

void TdbCustomTreeView::LoadFromFile(std::string_view FileName)
{
    // The stream closes its file on leaving the scope, also when reading throws.
    TFileStream Stream(FileName, fmOpenRead);
    LoadFromStream(Stream);
}

void TdbCustomTreeView::LoadFromStream(TStream& Stream)
{
    // The adapter lives only for this call and works directly on FItems, which stays owned by the
    // view.
    TdbTreeStrings Lines(FItems.get());
    Lines.LoadFromStream(Stream);
}

void TdbCustomTreeView::SaveToFile(std::string_view FileName)
{
    // fmCreate empties a file that already exists, so its old contents are gone before the first
    // line is written.
    TFileStream Stream(FileName, fmCreate);
    SaveToStream(Stream);
}

void TdbCustomTreeView::SaveToStream(TStream& Stream)
{
    TdbTreeStrings Lines(FItems.get());
    Lines.SaveToStream(Stream);
}

// ---------------------------------------------------------------- check states

void TdbCustomTreeView::SetEnableCheckStatus(bool Value)
{
    FEnableCheckStatus = Value;
    if (!Value) {
        // Ownership has to be settled before the images are cleared, as the comparison would fail
        // afterwards. A list from outside is detached but not deleted.
        const bool Own = FCheckImages && StateImages() == FCheckImages;
        TNativeTreeView::SetStateImages(nullptr);
        if (Own)
            delete std::exchange(FCheckImages, nullptr);
    } else if (!StateImages()) {
        // A state image list set by the caller is kept; the built-in one is made only when there
        // is none. It has no owner component, so this class must delete it itself.
        if (!FCheckImages) {
            FCheckImages = new TCustomImageList(nullptr, 16, 16);
            FCheckImages->GetInstRes(TResType::rtBitmap, "WZTREE", 16, {}, clFuchsia);
        }
        TNativeTreeView::SetStateImages(FCheckImages);
    }
    // Every node to none, each once: passing the status down and recounting
    // the parents at each node would only set none again, a subtree's and a
    // sibling list's worth of times.
    if (HandleAllocated())
        for (TdbTreeNode* N = FItems->GetFirstNode(); N; N = N->GetNext())
            N->ApplyCheckStatus(csNone);
    Invalidate();
}

void TdbCustomTreeView::SetImages(TCustomImageList* Value)
{
    // Asks the list to announce its own destruction, on which Notification drops the reference.
    if (Value)
        Value->FreeNotification(this);
    TNativeTreeView::SetImages(Value);
}

void TdbCustomTreeView::SetStateImages(TCustomImageList* Value)
{
    // The built-in check list needs no such notice, since the view deletes it itself and detaches
    // it first.
    if (Value && Value != FCheckImages)
        Value->FreeNotification(this);
    TNativeTreeView::SetStateImages(Value);
}

void TdbCustomTreeView::Notification(TComponent* AComponent, TOperation Operation)
{
    TNativeTreeView::Notification(AComponent, Operation);
    if (Operation != opRemove)
        return;
    // Two separate tests, because one list may serve as both normal and state images and then both
    // references must go.
    if (AComponent == Images())
        TNativeTreeView::SetImages(nullptr);
    if (AComponent == StateImages())
        TNativeTreeView::SetStateImages(nullptr);
}

TdbTreeNode* TdbCustomTreeView::CreateNode()
{
    return new TdbTreeNode(FItems.get());
}

void TdbCustomTreeView::DoCheckChange(TdbTreeNode* Node)
{
    if (OnCheckChange)
        OnCheckChange(this, Node);
}

// ---------------------------------------------------------------- notifications

bool TdbCustomTreeView::DoEditing(TdbTreeNode* Node)
{
    // Starts as true, so an action without a handler is allowed and a handler has to refuse
    // explicitly. DoChanging, DoCollapsing and DoExpanding follow the same rule.
    bool Allow = true;
    if (OnEditing)
        OnEditing(this, Node, Allow);
    return Allow;
}

bool TdbCustomTreeView::DoChanging(TdbTreeNode* Node)
{
    bool Allow = true;
    if (OnChanging)
        OnChanging(this, Node, Allow);
    return Allow;
}

bool TdbCustomTreeView::DoCollapsing(TdbTreeNode* Node)
{
    bool Allow = true;
    if (OnCollapsing)
        OnCollapsing(this, Node, Allow);
    return Allow;
}

bool TdbCustomTreeView::DoExpanding(TdbTreeNode* Node)
{
    bool Allow = true;
    if (OnExpanding)
        OnExpanding(this, Node, Allow);
    return Allow;
}

void TdbCustomTreeView::DoChange(TdbTreeNode* Node)
{
    // Tells PressHandled that the selection rule has already been applied, so that one click does
    // not run it twice. With Ctrl held, a second run would undo the first toggle.
    FSelChanged = true;
    // ssLeft is added because ApplySelectClick ignores calls without it; caret moves made from the
    // keyboard thus follow the same Shift and Ctrl rules. OnChange comes afterwards and sees the
    // updated list.
    if (FMultiSelect)
        ApplySelectClick(Selected(), KeysHeld() + TShiftState{ssLeft});
    if (OnChange)
        OnChange(this, Node);
}

void TdbCustomTreeView::DoCollapsed(TdbTreeNode* Node)
{
    if (OnCollapsed)
        OnCollapsed(this, Node);
}

// S is passed by reference: what the handler leaves in it is the text EndLabelEdit stores.
void TdbCustomTreeView::DoEdited(TdbTreeNode* Node, std::string& S)
{
    if (OnEdited)
        OnEdited(this, Node, S);
}

void TdbCustomTreeView::DoExpanded(TdbTreeNode* Node)
{
    if (OnExpanded)
        OnExpanded(this, Node);
}

void TdbCustomTreeView::GetDispInfo(TTVItem& Item)
{
    TdbTreeNode* Node = NodeOfItem(Item.Item, Item.Param);
    if (!Node)
        return;
    if (Item.Mask & TVIF_TEXT) {
        Item.Text = Node->Text();
        // The canvas is set between CustomDraw and the end of Paint. Text requests at other times
        // get the string only and touch no font or brush.
        if (FDrawCanvas) {
            TCanvas& C = *FDrawCanvas;
            // Painted highlighted: the selection where it shows, or the drop target.
            if (Item.State & TVIS_SELECTED) {
                // Assign copies the font's colour too, so the highlight colour must be set after
                // it.
                C.Font().Assign(&Font());
                C.Brush().SetColor(clHighlight);
                C.Font().SetColor(clHighlightText);
            } else {
                TColor Background = 0;
                TColor Text = 0;
                PaintColors(Node, Background, Text);
                C.Brush().SetColor(Background);
                // The font's style change must neither resize rows nor repaint,
                // nor end the following of the parent's font.
                FDrawing = true;
                // The node's style is put on the control's own font for a moment, copied to the
                // canvas and then taken back. FDrawing makes FontChanged return early meanwhile.
                const bool Following = ParentFont();
                const TFontStyles Saved = Font().Style();
                Font().SetStyle(Node->FontStyles());
                C.Font().Assign(&Font());
                Font().SetStyle(Saved);
                if (Following && !ParentFont())
                    SetParentFont(true);
                FDrawing = false;
                // Set last, since the Assign above brought the control's font colour with it.
                C.Font().SetColor(Text);
            }
        }
    }
    if (Item.Mask & TVIF_IMAGE) {
        // The handler gets just the node, so its answer travels through the node's ImageIndex,
        // which is read afterwards. The selected image below works alike.
        if (OnGetImageIndex)
            OnGetImageIndex(this, Node);
        Item.Image = Node->ImageIndex();
    }
    if (Item.Mask & TVIF_SELECTEDIMAGE) {
        if (OnGetSelectedIndex)
            OnGetSelectedIndex(this, Node);
        Item.SelectedImage = Node->SelectedIndex();
    }
}

bool TdbCustomTreeView::SelChanging(HTREEITEM, HTREEITEM New, unsigned)
{
    // While the view is being destroyed or its items are moved to a new window, changes pass
    // without asking OnChanging, as they are not the user's.
    if (FDestroying || FRecreating)
        return true;
    return DoChanging(NodeOfItem(New));
}

void TdbCustomTreeView::SelChanged(HTREEITEM, HTREEITEM New, unsigned)
{
    if (!FDestroying && !FRecreating)
        DoChange(NodeOfItem(New));
}

// Actions other than TVE_EXPAND are treated as a collapse, here and in ItemExpanded.
bool TdbCustomTreeView::ItemExpanding(HTREEITEM Item, unsigned Action)
{
    TdbTreeNode* Node = NodeOfItem(Item);
    return Action == TVE_EXPAND ? DoExpanding(Node) : DoCollapsing(Node);
}

void TdbCustomTreeView::ItemExpanded(HTREEITEM Item, unsigned Action)
{
    TdbTreeNode* Node = NodeOfItem(Item);
    if (Action == TVE_EXPAND)
        DoExpanded(Node);
    else
        DoCollapsed(Node);
}

// The path by which a deleted item takes its node along. Items emptied by DetachNodes have a param
// of 0, yield no node here and so leave theirs alive.
void TdbCustomTreeView::DeleteItemNotify(HTREEITEM, LPARAM Param)
{
    TdbTreeNode* Node = NodeOfItem(0, Param);
    if (!Node)
        return;
    // The native item is already going, so the link is cut before Delete gets the node, which then
    // counts as one without an item.
    Node->FItemId = 0;
    FItems->Delete(Node);
}

bool TdbCustomTreeView::BeginLabelEdit(HTREEITEM Item)
{
    // A press that turned into a drag must not open the label editor as well; the next left press
    // clears the flag.
    if (FDragged)
        return false;
    return DoEditing(NodeOfItem(Item));
}

void TdbCustomTreeView::EndLabelEdit(HTREEITEM Item, const std::string* Text)
{
    // A cancelled edit changes nothing.
    if (!Text)
        return;
    // ForgetNode sets watched pointers to null when their node goes, which makes the check after
    // the handler possible.
    TNodeWatch Node(*this, NodeOfItem(Item));
    std::string S = *Text;
    DoEdited(Node.Node(), S);
    // The handler may have deleted the node.
    if (Node.Node())
        Node.Node()->SetText(S);
}

void TdbCustomTreeView::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    // Click, right-click and drag notifications come without a position, so their handlers use
    // this point.
    FClickPoint = {X, Y};
    if (Button == mbRight)
        FRClicked = false;
    if (Button == mbLeft) {
        FDragged = false;
        FDragNode = nullptr;
    }
    // The native control changes its selection first, and that change
    // reads the keys of this press; the multi-selection rule follows
    // (PressHandled), and OnMouseDown last, so that it sees the selection
    // the press made.
    FInPress = true;
    // KeysHeld returns these keys during the press instead of the live keyboard state, which may
    // have changed by the time the event is handled.
    FPressShift = Shift;
    try {
        TNativeTreeView::MouseDown(Button, Shift, X, Y);
    } catch (...) {
        // Left set after an exception, the flag would make KeysHeld go on answering with the keys
        // of this press.
        FInPress = false;
        throw;
    }
    FInPress = false;
}

void TdbCustomTreeView::PressHandled(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    // Cleared as soon as the native part of the press is over, so that later selection changes
    // read the live keys again.
    FInPress = false;
    if (Button != mbLeft || !FMultiSelect || Shift.Contains(ssDouble))
        return;
    // If DoChange has run, the rule is already applied. If the caret stayed, a hit on the item
    // still counts, as when Ctrl+click toggles the node that already has the caret. A press
    // elsewhere only brings the highlights back in line with the list.
    if (FSelChanged)
        FSelChanged = false;
    else if (GetHitTestInfoAt(X, Y).Contains(htOnItem))
        ApplySelectClick(Selected(), Shift + TShiftState{ssLeft});
    else
        ValidateSelection();
}

void TdbCustomTreeView::DoEnter()
{
    // Several rows can be highlighted at once and their look depends on the focus, so the whole
    // view is repainted, not just the caret row.
    if (FMultiSelect)
        Invalidate();
    TNativeTreeView::DoEnter();
}

void TdbCustomTreeView::DoExit()
{
    TNativeTreeView::DoExit();
    if (FMultiSelect)
        Invalidate();
}

void TdbCustomTreeView::KeyDown(std::uint16_t& Key, TShiftState Shift)
{
    // The base runs first, so a key handler may change or clear Key before it is tested for Space.
    TNativeTreeView::KeyDown(Key, Shift);
    // Space ticks or unticks the focused node's box, as a click on it does.
    if (Key != VK_SPACE || !FEnableCheckStatus || Shift.Contains(ssCtrl) || Shift.Contains(ssAlt))
        return;
    // Only csChecked turns into csNone; the other states become csChecked.
    if (TdbTreeNode* Node = Selected())
        Node->SetCheckStatus(Node->CheckStatus() == csChecked ? csNone : csChecked);
    // Zero marks the key as used. Space is swallowed even when no node is selected.
    Key = 0;
}

void TdbCustomTreeView::ClickNotify()
{
    // Uses the point of the press, and reacts only on the state icon, so clicks on the label or
    // button leave the check alone.
    TdbTreeNode* Node = GetNodeAt(FClickPoint.X, FClickPoint.Y);
    if (!Node || !GetHitTestInfoAt(FClickPoint.X, FClickPoint.Y).Contains(htOnStateIcon))
        return;
    Node->SetCheckStatus(Node->CheckStatus() == csChecked ? csNone : csChecked);
}

void TdbCustomTreeView::BeginDragNotify(HTREEITEM Item)
{
    // Set before the drag mode is tested, so BeginLabelEdit refuses after a drag gesture in manual
    // mode too.
    FDragged = true;
    FDragNode = NodeOfItem(Item);
    if (DragMode() != dmAutomatic || Dragging())
        return;
    SetFocus();
    // The node under the press gets focus and selection before the drag begins, so handlers of the
    // drag find it selected.
    if (TdbTreeNode* Node = GetNodeAt(FClickPoint.X, FClickPoint.Y)) {
        Node->SetFocused(true);
        Node->SetSelected(true);
    }
    // False asks for a drag that starts only once the mouse has moved far enough, not at once.
    BeginDrag(false);
    if (!KeepsDragNode())
        FDragNode = nullptr;
}

bool TdbCustomTreeView::RClickNotify()
{
    FRClicked = true;
    FRClickNode = nullptr;
    // False leaves the click to the default handling; true below reports that the menu was dealt
    // with here.
    if (!FRightClickSelect)
        return false;
    // Held for the length of the popup so that Selected answers with this node, and cleared right
    // after so that it returns to the caret.
    FRClickNode = GetNodeAt(FClickPoint.X, FClickPoint.Y);
    bool Handled = false;
    DoContextPopup(FClickPoint, Handled);
    FRClickNode = nullptr;
    return true;
}

void TdbCustomTreeView::DoContextPopup(TPoint MousePos, bool& Handled)
{
    if (UseRightToLeftReading()) {
        // Only the menu of the node under the point, at the point.
        TdbTreeNode* Node = GetNodeAt(MousePos.X, MousePos.Y);
        TPopupMenu* Menu = Node ? Node->PopupMenu() : nullptr;
        if (!Menu || !Menu->AutoPopup())
            return;
        SetMouseCapture(false);
        const TPoint P = ClientToScreen(MousePos);
        Menu->SetPopupComponent(this);
        Menu->Popup(P.X, P.Y);
        Handled = true;
        return;
    }
    OnContextPopup(this, MousePos, Handled);
    if (Handled)
        return;
    TdbTreeNode* Node = Selected();
    // The node's own menu takes precedence over the view's. During RClickNotify, Selected is the
    // clicked node, not the caret node.
    TPopupMenu* Menu = Node && Node->PopupMenu() ? Node->PopupMenu() : PopupMenu();
    if (!Menu)
        return;
    const TPoint P = ClientToScreen(MousePos);
    // Must be set before Popup, as the menu's handlers use it to learn which control the menu was
    // opened for.
    Menu->SetPopupComponent(this);
    Menu->Popup(P.X, P.Y);
    Handled = true;
}

// Keeps the canvas of the current painting for GetDispInfo. The pointer is borrowed, which is why
// Paint clears it as soon as the base has finished.
void TdbCustomTreeView::CustomDraw(unsigned, HTREEITEM, TCanvas& Canvas)
{
    FDrawCanvas = &Canvas;
}

void TdbCustomTreeView::Paint()
{
    TNativeTreeView::Paint();
    FDrawCanvas = nullptr;
}

void TdbCustomTreeView::FontChanged()
{
    if (FDrawing)
        return;
    SetRowHeight();
    Invalidate();
}

void TdbCustomTreeView::ColorChanged()
{
    TNativeTreeView::ColorChanged();
    RecreateWnd();
}

// ---------------------------------------------------------------- dragging

namespace {

// The edge zones where a drag scrolls, and the waits of drag scrolling.
constexpr int TopScrollZone = 30;
constexpr int BottomScrollZone = 50;
constexpr std::uint32_t ScrollDelay = 300;
constexpr std::uint32_t ExpandDelay = 600;

} // namespace

// A starter that is set takes the place of the thread entirely and gets the same arguments; it
// must then see to the delayed message itself.
void TdbDelayThread::Create(std::uint32_t iDelay, HWND iWnd, unsigned iMsg, WPARAM iwParam, LPARAM iLParam)
{
    if (FStarter) {
        FStarter(iDelay, iWnd, iMsg, iwParam, iLParam);
        return;
    }
    TDelayThread::Create(iDelay, iWnd, iMsg, iwParam, iLParam);
}

// Hands back the previous starter, so a caller can put it back later.
TdbDelayThread::TStarter TdbDelayThread::SetStarter(TStarter Value)
{
    return std::exchange(FStarter, Value);
}

void TdbCustomTreeView::SetDragMode(TDragMode Value)
{
    TNativeTreeView::SetDragMode(Value);
    // TVS_DISABLEDRAGDROP depends on the drag mode, so the style has to follow.
    UpdateStyle();
}

void TdbCustomTreeView::DoStartDrag(TDragObject*& DragObject)
{
    TNativeTreeView::DoStartDrag(DragObject);
    FLastDropTarget = nullptr;
    TdbTreeNode* Node = FDragNode;
    // A drag started in code, or one whose node BeginDragNotify has already dropped, has no node
    // yet; the one under the mouse pointer is taken.
    if (!Node) {
        const TPoint P = ScreenToClient(MouseCursorPos());
        Node = GetNodeAt(P.X, P.Y);
    }
    FDragNode = KeepsDragNode() ? Node : nullptr;
    if (!Node)
        return;
    const std::unique_ptr<TBitmap> Image = CreateDragImage(Node->ItemId());
    if (!Image)
        return;
    // The new picture replaces the list's images whatever their size.
    FDragImageList->Clear();
    FDragImageList->SetWidth(Image->Width());
    FDragImageList->SetHeight(Image->Height());
    FDragImageList->Add(Image.get(), nullptr);
    // Picture 0 is the one just added; 2, 2 is the point within it that stays under the pointer.
    FDragImageList->SetDragImage(0, 2, 2);
}

void TdbCustomTreeView::DoEndDrag(TObject* Target, int X, int Y)
{
    TNativeTreeView::DoEndDrag(Target, X, Y);
    FLastDropTarget = nullptr;
}

TDragImageList* TdbCustomTreeView::GetDragImages()
{
    // An empty list is reported as null, so a drag without a picture offers no image.
    return FDragImageList->Count() > 0 ? FDragImageList.get() : nullptr;
}

void TdbCustomTreeView::MouseMove(TShiftState Shift, int X, int Y)
{
    FLastMouseX = X;
    FLastMouseY = Y;
    TNativeTreeView::MouseMove(Shift, X, Y);
}

void TdbCustomTreeView::WndProc(TMessage& Message)
{
    // The delayed steps are this view's own messages and do not reach the base.
    if (Message.Msg == WM_DBDELAYEDDRAG) {
        DelayedDrag(Message.WParam, Message.LParam);
        return;
    }
    TNativeTreeView::WndProc(Message);
    // The base handles the drag message first, and only one it answered with a nonzero result is
    // followed up here.
    if (Message.Msg != CM_DRAG || !Message.Result)
        return;
    const auto* Rec = reinterpret_cast<const TDragRec*>(Message.LParam);
    switch (Message.WParam) {
    // The target is saved before the highlight is removed, because DropTarget would have nothing
    // to return afterwards. The drag picture is hidden around the change so that repainting the
    // row does not leave traces of it.
    case dmDragLeave:
        Rec->Source->HideDragImage();
        FLastDropTarget = DropTarget();
        SetDropTarget(nullptr);
        Rec->Source->ShowDragImage();
        return;
    case dmDragMove: {
        const TPoint P = ScreenToClient(Rec->Pos);
        DoDragOver(P.X, P.Y);
        return;
    }
    // After a drop there is no remembered target left to report.
    case dmDragDrop:
        FLastDropTarget = nullptr;
        return;
    default:
        return;
    }
}

// A null node changes nothing, so moving over empty space leaves the last node highlighted.
// Comparing with DropTarget alone is not enough, since it also returns the remembered node when no
// row is highlighted.
void TdbCustomTreeView::HighlightDropNode(TdbTreeNode* Node)
{
    // The node highlighted before the drag left counts as not highlighted.
    if (!Node || (Node == DropTarget() && Node != FLastDropTarget))
        return;
    FLastDropTarget = nullptr;
    TDragObject* Drag = CurrentDragObject();
    if (Drag)
        Drag->HideDragImage();
    SetDropTarget(Node);
    if (Drag)
        Drag->ShowDragImage();
}

void TdbCustomTreeView::DoDragOver(int X, int Y)
{
    // Drag moves arrive through CM_DRAG, so the position DelayedDrag checks has to be recorded
    // here as well as in MouseMove.
    FLastMouseX = X;
    FLastMouseY = Y;
    TdbTreeNode* Node = GetNodeAt(X, Y);
    HighlightDropNode(Node);
    if (!FAutoDragScroll)
        return;
    // A button takes precedence over the scroll zones: hovering on one near the edge expands or
    // collapses and does not scroll.
    if (Node && GetHitTestInfoAt(X, Y).Contains(htOnButton)) {
        RequestDelay(ExpandDelay, Node->Expanded() ? ddCollapse : ddExpand, Node);
        return;
    }
    // In a view 200 high, y below 30 scrolls up and y above 150 scrolls down. In a low view the
    // zones overlap and up wins: at height 60, y = 20 lies in both.
    if (Y < TopScrollZone)
        RequestDelay(ScrollDelay, ddScrollUp, nullptr);
    else if (Y > Height() - BottomScrollZone)
        RequestDelay(ScrollDelay, ddScrollDown, nullptr);
}

void TdbCustomTreeView::RequestDelay(std::uint32_t Delay, WPARAM Action, TdbTreeNode* Node)
{
    // One delay per action and node: each drag move in a zone would
    // otherwise start another chain of steps, and the scrolling would speed
    // up with every move of the mouse.
    const std::pair<WPARAM, LPARAM> Key{Action, reinterpret_cast<LPARAM>(Node)};
    if (std::find(FPendingDelays.begin(), FPendingDelays.end(), Key) != FPendingDelays.end())
        return;
    FPendingDelays.push_back(Key);
    TdbDelayThread::Create(Delay, Handle(), WM_DBDELAYEDDRAG, Key.first, Key.second);
}

void TdbCustomTreeView::DelayedDrag(WPARAM Action, LPARAM NodeParam)
{
    const auto It = std::find(FPendingDelays.begin(), FPendingDelays.end(), std::pair{Action, NodeParam});
    // The entry goes before the step runs. Otherwise the step's own RequestDelay would find it
    // still pending, and scrolling would stop after one line.
    if (It != FPendingDelays.end())
        FPendingDelays.erase(It);
    // Late messages do nothing: each step checks the drag and the pointer's
    // last position again.
    TDragObject* Drag = CurrentDragObject();
    if (!Drag || !DragActive())
        return;
    Drag->HideDragImage();
    switch (Action) {
    case ddScrollUp:
        // Each step asks for the next while the pointer stays in the zone, so scrolling goes on
        // with the mouse held still and ends once it has left.
        if (FLastMouseY < TopScrollZone) {
            Perform(WM_VSCROLL, SB_LINEUP, 0);
            RequestDelay(ScrollDelay, ddScrollUp, nullptr);
        }
        break;
    case ddScrollDown:
        if (FLastMouseY > Height() - BottomScrollZone) {
            Perform(WM_VSCROLL, SB_LINEDOWN, 0);
            RequestDelay(ScrollDelay, ddScrollDown, nullptr);
        }
        break;
    case ddCollapse:
    case ddExpand: {
        // Compared before use: the node may have gone meanwhile.
        TdbTreeNode* Node = GetNodeAt(FLastMouseX, FLastMouseY);
        if (!Node || reinterpret_cast<LPARAM>(Node) != NodeParam ||
            !GetHitTestInfoAt(FLastMouseX, FLastMouseY).Contains(htOnButton))
            break;
        // The action was chosen when the delay began, so the node's state is tested again; a node
        // already in the wanted state is left as it is.
        if (Action == ddCollapse && Node->Expanded())
            Node->Collapse(false);
        else if (Action == ddExpand && !Node->Expanded())
            Node->Expand(false);
        break;
    }
    default:
        break;
    }
    Drag->ShowDragImage();
}

// ---------------------------------------------------------------- window

void TdbCustomTreeView::CreateWnd()
{
    TNativeTreeView::CreateWnd();
    if (!FSavedNodes.empty())
        ReattachNodes();
    // A negative value means that no indent has been recorded, and the new window keeps its own.
    if (FSavedIndent >= 0)
        SetIndent(FSavedIndent);
    SetRowHeight();
}

void TdbCustomTreeView::DestroyWnd()
{
    if (!FDestroying) {
        // With nodes saved they outlive the window and are taken up again by CreateWnd; otherwise
        // they go with their items below.
        if (FSaveNodes && FItems->Count() > 0)
            DetachNodes();
        FSavedIndent = Indent();
    }
    // Detached nodes are not reported: they stay as they are.
    FRecreating = !FSavedNodes.empty();
    // Items are deleted while the window still exists, so that DeleteItemNotify can release the
    // nodes still attached to them.
    DeleteItem(TVI_ROOT);
    FRecreating = false;
    // The messages on their way go to the old window and are dropped.
    FPendingDelays.clear();
    TNativeTreeView::DestroyWnd();
}

void TdbCustomTreeView::DetachNodes()
{
    // Caret and drop highlight are read from the control itself: Selected could answer with a
    // right-clicked node, and DropTarget with a remembered one.
    FSavedCaret = NodeOfItem(GetNextItem(0, TVGN_CARET));
    FSavedTop = TopItem();
    FSavedDrop = NodeOfItem(GetNextItem(0, TVGN_DROPHILITE));
    FSavedNodes.clear();
    FSavedNodes.reserve(static_cast<std::size_t>(GetCount()));
    // Pre-order, children pushed last to first; each item lets go of its node.
    std::vector<std::pair<HTREEITEM, int>> Stack;
    const auto PushChildren = [&](HTREEITEM Parent, int Index) {
        // The stack returns the last entry first, so pushing backwards visits children in order.
        // For roots A and B, with A1 under A, the list becomes A (parent -1), A1 (parent 0), B
        // (parent -1). A parent thus has a lower index than its children, which ReattachNodes
        // depends on.
        for (HTREEITEM C = GetLastChildItem(Parent); C; C = GetNextItem(C, TVGN_PREVIOUS))
            Stack.emplace_back(C, Index);
    };
    PushChildren(TVI_ROOT, -1);
    while (!Stack.empty()) {
        const auto [Item, Parent] = Stack.back();
        Stack.pop_back();
        TdbTreeNode* Node = NodeOfItem(Item);
        // All state bits and the children flag are kept, so expansion, check image and button can
        // be given back to the new item.
        FSavedNodes.push_back({Node, Parent, GetItemState(Item, ~0u), GetItemChildren(Item)});
        if (Node)
            Node->FItemId = 0;
        // With its param at 0 the old item no longer leads to the node, so deleting the item does
        // not delete the node.
        SetItemParam(Item, 0);
        PushChildren(Item, static_cast<int>(FSavedNodes.size()) - 1);
    }
}

void TdbCustomTreeView::ReattachNodes()
{
    // The member is emptied at once, so the view no longer counts as having nodes waiting for a
    // window.
    const std::vector<TSavedNode> Saved = std::exchange(FSavedNodes, {});
    std::vector<HTREEITEM> Items(Saved.size(), 0);
    // Keeps SelChanging and SelChanged quiet while inserting and selecting; the user has changed
    // nothing.
    FRecreating = true;
    for (std::size_t I = 0; I < Saved.size(); ++I) {
        const TSavedNode& S = Saved[I];
        if (!S.Node)
            continue;
        // The parent stands earlier in the list, so its new item is already known. If it could not
        // be inserted its entry is 0, and this node is given up as well.
        const HTREEITEM Parent = S.Parent < 0 ? TVI_ROOT : Items[static_cast<std::size_t>(S.Parent)];
        TTVItem Item;
        Item.Mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_STATE | TVIF_CHILDREN;
        // Text and images are not stored in the item but asked for through GetDispInfo when
        // needed.
        Item.TextCallback = true;
        Item.Image = I_IMAGECALLBACK;
        Item.SelectedImage = I_IMAGECALLBACK;
        Item.Param = reinterpret_cast<LPARAM>(S.Node);
        Item.State = S.State;
        Item.StateMask = ~0u;
        Item.Children = S.Children;
        // In the order they were: a sorted control is not sorted again.
        Items[I] = Parent ? InsertItem(Parent, TVI_LAST, Item) : 0;
        if (!Items[I]) {
            // Its parent's place is gone: it goes as a node without an item.
            FItems->Delete(S.Node);
            continue;
        }
        S.Node->FItemId = Items[I];
        if (S.State & TVIS_FOCUSED)
            SetItemState(Items[I], TVIS_FOCUSED, TVIS_FOCUSED);
        // Additional selected nodes get only their highlight bit. The caret node is left to
        // RestoreCaret, as there can be only one.
        if ((S.State & TVIS_SELECTED) && S.Node != FSavedCaret)
            SetItemSelectedBit(Items[I], true);
    }
    RestoreCaret(FSavedCaret ? FSavedCaret->ItemId() : 0);
    if (FSavedDrop && FSavedDrop->ItemId())
        SelectItem(TVGN_DROPHILITE, FSavedDrop->ItemId());
    // Last of the three, so that the scroll position holds whatever placing the caret and the drop
    // highlight did to it.
    if (FSavedTop && FSavedTop->ItemId())
        SetTopItem(FSavedTop);
    FSavedCaret = FSavedTop = FSavedDrop = nullptr;
    FRecreating = false;
}

// ---------------------------------------------------------------- multi-selection

void TdbCustomTreeView::ForgetNode(TdbTreeNode* Node)
{
    // The node is only compared here, not read, so this also works while it is being destroyed. A
    // nulled watch tells a waiting caller such as EndLabelEdit that its node has gone.
    for (TdbTreeNode** Watch : FWatches)
        if (*Watch == Node)
            *Watch = nullptr;
    std::erase(FSelection, Node);
    if (FShiftAnchor == Node)
        FShiftAnchor = nullptr;
    if (FRClickNode == Node)
        FRClickNode = nullptr;
    if (FDragNode == Node)
        FDragNode = nullptr;
    if (FLastDropTarget == Node)
        FLastDropTarget = nullptr;
    // A late message for a node that went does nothing.
    const auto Param = reinterpret_cast<LPARAM>(Node);
    // Scroll requests are stored with 0 in place of a node and therefore stay.
    std::erase_if(FPendingDelays, [Param](const auto& P) { return P.second == Param; });
}

TShiftState TdbCustomTreeView::KeysHeld() const
{
    // During a press the keys of the mouse event count, at other times those held now. Only Shift
    // and Ctrl are passed on; callers add ssLeft themselves.
    const TShiftState Keys = FInPress ? FPressShift : ShiftStateOf(QGuiApplication::keyboardModifiers(), 0);
    TShiftState Result;
    if (Keys.Contains(ssShift))
        Result.Include(ssShift);
    if (Keys.Contains(ssCtrl))
        Result.Include(ssCtrl);
    return Result;
}

int TdbCustomTreeView::ListIndex(const TdbTreeNode* Node) const
{
    const auto It = std::find(FSelection.begin(), FSelection.end(), Node);
    return It == FSelection.end() ? -1 : static_cast<int>(It - FSelection.begin());
}

// The first entry of FSelection is the primary node. Duplicates are not tested here, so callers
// check ListIndex or an empty list first. In single-selection mode just the native highlight is
// set and the list stays as it is.
void TdbCustomTreeView::AddSelection(TdbTreeNode* Node, int Position)
{
    if (!Node || Node->Deleting())
        return;
    if (FMultiSelect) {
        // The position is clamped into the list: with three entries, -3 becomes 0 and 9 becomes 3,
        // the end.
        const auto At = std::min(static_cast<std::size_t>(std::max(Position, 0)), FSelection.size());
        FSelection.insert(FSelection.begin() + static_cast<std::ptrdiff_t>(At), Node);
    }
    SetItemSelectedBit(Node->ItemId(), true);
}

// Index must lie within the list; it is not checked. Erasing shifts later entries down, which is
// why callers that remove several go from the end to the start.
void TdbCustomTreeView::RemoveSelection(int Index)
{
    if (!FMultiSelect)
        return;
    TdbTreeNode* Node = FSelection[static_cast<std::size_t>(Index)];
    SetItemSelectedBit(Node->ItemId(), false);
    FSelection.erase(FSelection.begin() + Index);
}

void TdbCustomTreeView::SelectOnly(TdbTreeNode* Node)
{
    // From {A, B, C} with B as Node, C goes, B is skipped and A goes, leaving {B}. A null node
    // matches no entry, so the list is emptied.
    if (FMultiSelect)
        for (int I = SelectionCount() - 1; I >= 0; --I)
            if (FSelection[static_cast<std::size_t>(I)] != Node)
                RemoveSelection(I);
    // The caret is moved only when it is elsewhere, which avoids a needless change notification.
    if (Node != Selected() && (!Node || !Node->Deleting()))
        SetSelected(Node);
    // The list is tested again because the notification of the caret move may already have filled
    // it.
    if (Node && !Node->Deleting() && FSelection.empty())
        AddSelection(Node, 0);
}

void TdbCustomTreeView::ToggleSelectNode(TdbTreeNode* Node)
{
    if (!FMultiSelectStyle.Contains(msControlSelect)) {
        SelectOnly(Node);
        return;
    }
    // The caret moves to the node even if the toggle then removes it from the selection.
    if (Node != Selected() && (!Node || !Node->Deleting()))
        SetSelected(Node);
    // Looked up only after the caret has moved, as the change notification can alter the list.
    const int I = ListIndex(Node);
    if (I < 0)
        AddSelection(Node, 0);
    else
        RemoveSelection(I);
}

void TdbCustomTreeView::RangeSelectNode(TdbTreeNode* Node, bool Backward, bool Deselect)
{
    // Without msShiftSelect, or without a usable node, a range click acts as a plain one.
    if (!FMultiSelectStyle.Contains(msShiftSelect) || !Node || Node->Deleting()) {
        SelectOnly(Node);
        return;
    }
    const bool VisibleOnly = FMultiSelectStyle.Contains(msVisibleOnly);
    std::vector<TdbTreeNode*> Range;
    // With no anchor, or with the anchor as the node itself, the range stays empty, and the last
    // step selects the node by itself.
    if (FShiftAnchor && FShiftAnchor != Node) {
        TdbTreeNode* N = FShiftAnchor;
        Range.push_back(N);
        while (N != Node) {
            if (Backward)
                N = VisibleOnly ? N->GetPrevVisible() : N->GetPrev();
            else
                N = VisibleOnly ? N->GetNextVisible() : N->GetNext();
            // The walk can run out before reaching the node, for instance when only visible nodes
            // are followed and it is hidden. The nodes passed so far then form the range.
            if (!N)
                break;
            Range.push_back(N);
        }
    }
    // With anchor B, node D and list {B, X}, the range is B, C, D. X is removed, then C and D are
    // each put in front, giving {D, C, B}.
    if (Deselect)
        for (int I = SelectionCount() - 1; I >= 0; --I)
            if (std::find(Range.begin(), Range.end(), FSelection[static_cast<std::size_t>(I)]) == Range.end())
                RemoveSelection(I);
    for (TdbTreeNode* N : Range)
        if (ListIndex(N) < 0)
            AddSelection(N, 0);
    const int I = ListIndex(Node);
    // The clicked node must end up first as the primary one. Moving it within the list leaves its
    // highlight untouched.
    if (I > 0) {
        FSelection.erase(FSelection.begin() + I);
        FSelection.insert(FSelection.begin(), Node);
    } else if (I < 0) {
        AddSelection(Node, 0);
    }
}

void TdbCustomTreeView::ValidateSelection()
{
    if (!FMultiSelect || FSelection.empty())
        return;
    // The primary is fetched before the loop and, being at index 0, examined last, so its parent
    // stays the measure for msSiblingOnly throughout.
    TdbTreeNode* Primary = FSelection.front();
    TdbTreeNode* PrimaryParent = Primary->Parent();
    for (int I = SelectionCount() - 1; I >= 0; --I) {
        TdbTreeNode* N = FSelection[static_cast<std::size_t>(I)];
        // Entries that break a style rule are dropped. Those that stay get their highlight back if
        // the native control cleared it, as happens when it moves the caret.
        const bool Drop = N->Deleting() || (FMultiSelectStyle.Contains(msVisibleOnly) && !N->IsVisible()) ||
                          (FMultiSelectStyle.Contains(msSiblingOnly) && N->Parent() != PrimaryParent);
        if (Drop)
            RemoveSelection(I);
        else if (!N->Selected())
            SetItemSelectedBit(N->ItemId(), true);
    }
}

void TdbCustomTreeView::ApplySelectClick(TdbTreeNode* Node, TShiftState Shift)
{
    // Moving the caret below triggers DoChange, which calls this method again; the flag stops that
    // inner call from applying the click a second time.
    if (FSelecting || !Shift.Contains(ssLeft))
        return;
    FSelecting = true;
    try {
        // The anchor lasts through successive Shift clicks, so each of them measures its range
        // from the same node.
        if (!Shift.Contains(ssShift))
            FShiftAnchor = nullptr;
        const bool Ctrl = Shift.Contains(ssCtrl);
        if (!FMultiSelect || !Node) {
            SelectOnly(Node);
        } else if (Shift.Contains(ssShift)) {
            // When called from DoChange, the caret is already on the new node, but the front of
            // the list is still the old primary, where the range has to start.
            if (!FShiftAnchor && !FSelection.empty())
                FShiftAnchor = FSelection.front();
            if (!FShiftAnchor) {
                TdbTreeNode* First = FItems->GetFirstNode();
                // With nothing selected the range starts at the focused node, provided it is found
                // among the visible ones.
                if (First && First->IsVisible())
                    for (TdbTreeNode* N = First; N; N = N->GetNextVisible())
                        if (N->Focused()) {
                            FShiftAnchor = N;
                            break;
                        }
            }
            const bool Backward = FShiftAnchor && Node->AbsoluteIndex() < FShiftAnchor->AbsoluteIndex();
            // Shift alone replaces the selection with the range. Shift with Ctrl adds the range to
            // it, unless msControlSelect is missing from the style.
            RangeSelectNode(Node, Backward, Ctrl ? !FMultiSelectStyle.Contains(msControlSelect) : true);
        } else if (Ctrl) {
            ToggleSelectNode(Node);
        } else {
            // A plain click on a node already in the list keeps the others and makes it primary,
            // so a group survives the press that starts dragging it: clicking C in {A, B, C} gives
            // {C, A, B}.
            const int I = ListIndex(Node);
            if (I < 0) {
                SelectOnly(Node);
            } else if (I > 0) {
                FSelection.erase(FSelection.begin() + I);
                FSelection.insert(FSelection.begin(), Node);
            }
        }
        ValidateSelection();
    } catch (...) {
        // If the flag stayed set after an exception, further clicks would be ignored.
        FSelecting = false;
        throw;
    }
    FSelecting = false;
}

void TdbCustomTreeView::SetMultiSelect(bool Value)
{
    // The list is cut down before the flag changes, because RemoveSelection does nothing once
    // FMultiSelect is false.
    if (!Value)
        SelectOnly(Selected());
    FMultiSelect = Value;
    ValidateSelection();
}

void TdbCustomTreeView::SetMultiSelectStyle(TMultiSelectStyle Value)
{
    if (Value == FMultiSelectStyle)
        return;
    FMultiSelectStyle = Value;
    // A stricter style takes effect at once: nodes it no longer permits leave the selection.
    ValidateSelection();
}

TdbTreeNode* TdbCustomTreeView::GetSelections(std::vector<TdbTreeNode*>& AList) const
{
    AList = FSelection;
    // The caret node need not be in the list: a Ctrl+click that removes a node leaves the caret on
    // it.
    return Selected();
}

void TdbCustomTreeView::Select(TdbTreeNode* Node, TShiftState Shift)
{
    ApplySelectClick(Node, Shift + TShiftState{ssLeft});
}

void TdbCustomTreeView::Select(std::vector<TdbTreeNode*> Nodes)
{
    // Nodes was passed by value, so null and dying entries can be dropped without touching the
    // caller's list.
    std::erase_if(Nodes, [](const TdbTreeNode* N) { return !N || N->Deleting(); });
    if (Nodes.empty()) {
        ClearSelection(false);
        ValidateSelection();
        return;
    }
    if (Nodes.front() != Selected())
        SetSelected(Nodes.front());
    if (FMultiSelect)
        for (int I = SelectionCount() - 1; I >= 0; --I)
            if (std::find(Nodes.begin(), Nodes.end(), FSelection[static_cast<std::size_t>(I)]) == Nodes.end())
                RemoveSelection(I);
    // This sets the highlights, but each node is inserted in front, which reverses their order.
    for (TdbTreeNode* N : Nodes)
        if (ListIndex(N) < 0)
            AddSelection(N, 0);
    // Puts the list into the order asked for, with the first node as primary.
    FSelection = Nodes;
    ValidateSelection();
}

void TdbCustomTreeView::Deselect(TdbTreeNode* Node)
{
    // The test matters, since toggling a node that is not listed would select it.
    if (ListIndex(Node) >= 0)
        ToggleSelectNode(Node);
}

void TdbCustomTreeView::Subselect(TdbTreeNode* Node, bool Validate)
{
    if (!FMultiSelect)
        throw EdbTreeViewError("Le mode multis\xC3\xA9lection doit \xC3\xAAtre activ\xC3\xA9 pour cette fonction.");
    if (!Node || Node->Deleting())
        return;
    // Position 1 places the node just behind the primary, which stays first; in an empty list the
    // clamp makes it the first.
    if (ListIndex(Node) < 0)
        AddSelection(Node, 1);
    // Without this step a node that breaks a style rule stays listed until the next validation.
    if (Validate)
        ValidateSelection();
}

void TdbCustomTreeView::ClearSelection(bool KeepPrimary)
{
    // Stops at index 1, so the primary remains. If it is not to be kept, the caret change below
    // comes back through DoChange to SelectOnly(nullptr), which removes it too.
    if (FMultiSelect)
        for (int I = SelectionCount() - 1; I >= 1; --I)
            RemoveSelection(I);
    if (!KeepPrimary)
        SetSelected(nullptr);
}

TdbTreeNode* TdbCustomTreeView::FindNextToSelect()
{
    const std::vector<TdbTreeNode*> Listed = FSelection;
    const auto IsListed = [&Listed](const TdbTreeNode* N) {
        return std::find(Listed.begin(), Listed.end(), N) != Listed.end();
    };
    // A node is free if neither it nor an ancestor is listed, so it would remain if the listed
    // nodes went with their subtrees.
    const auto Free = [&IsListed](const TdbTreeNode* N) {
        for (const TdbTreeNode* P = N; P; P = P->Parent())
            if (IsListed(P))
                return false;
        return true;
    };
    // Tries the following siblings, then the preceding ones, then climbs to the parent. Among A,
    // B, C with B and C selected and the caret on B, C is not free and A is returned. If all three
    // are selected, their parent is next, provided it is not selected itself.
    for (TdbTreeNode* Candidate = Selected(); Candidate; Candidate = Candidate->Parent()) {
        if (!Candidate->Selected())
            return Candidate;
        for (TdbTreeNode* S = Candidate->GetNextSibling(); S; S = S->GetNextSibling())
            if (Free(S))
                return S;
        for (TdbTreeNode* S = Candidate->GetPrevSibling(); S; S = S->GetPrevSibling())
            if (Free(S))
                return S;
    }
    // Reached when there is no caret node, or when neither the ancestors nor their siblings offer
    // a node that is free.
    return nullptr;
}
