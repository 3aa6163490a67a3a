#pragma once

// The data tree view of the monitor: a tree control whose every row is a
// node object of its own (colours, font styles, an enabled state, a node
// type, named text fields and a three-state check box) over the platform's
// tree-view primitive, with sorting, an indented text form and a binary node
// stream that also carries the nodes across a re-creation of the window.
// The native item holds the shape and the item states; the node holds the
// rest, and lives exactly as long as its item.

#include "clientedge.h"
#include "forms.h"
#include "imglist.h"
#include "treeprim.h"

#include "graphics.h"

#include "classes.h"
#include "strlists.h"
#include "sysutils.h"
#include "units.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TCustomImageList;
class TPopupMenu;
class TStream;
class TdbCustomTreeView;
class TdbTreeNodes;

RTL_DECLARE_EXCEPTION(EdbTreeViewError, Exception);
RTL_DECLARE_EXCEPTION(EOutOfResources, EOutOfMemory);

enum TCheckStatus : std::uint8_t { csNone, csHalfChecked, csChecked };
enum TtvDefaultaddMode : std::uint8_t { tvdaLast, tvdaSort };
enum TSortType : std::uint8_t { stNone, stData, stText, stBoth };
enum THitTest : std::uint8_t {
    htAbove, htBelow, htNowhere, htOnItem, htOnButton, htOnIcon, htOnIndent, htOnLabel, htOnRight,
    htOnStateIcon, htToLeft, htToRight
};
using THitTests = TSet<THitTest, 12>;
enum TMultiSelectStyles : std::uint8_t { msControlSelect, msShiftSelect, msVisibleOnly, msSiblingOnly };
using TMultiSelectStyle = TSet<TMultiSelectStyles, 4>;
enum TNodeAttachMode : std::uint8_t { naAdd, naAddFirst, naAddChild, naAddChildFirst, naInsert };

class TdbTreeNode;

using TTVChangingEvent = TMethod<void(TObject* Sender, TdbTreeNode* Node, bool& AllowChange)>;
using TTVChangedEvent = TMethod<void(TObject* Sender, TdbTreeNode* Node)>;
using TTVEditingEvent = TMethod<void(TObject* Sender, TdbTreeNode* Node, bool& AllowEdit)>;
using TTVEditedEvent = TMethod<void(TObject* Sender, TdbTreeNode* Node, std::string& S)>;
using TTVExpandingEvent = TMethod<void(TObject* Sender, TdbTreeNode* Node, bool& AllowExpansion)>;
using TTVCollapsingEvent = TMethod<void(TObject* Sender, TdbTreeNode* Node, bool& AllowCollapse)>;
using TTVExpandedEvent = TMethod<void(TObject* Sender, TdbTreeNode* Node)>;
using TTVCompareEvent =
    TMethod<void(TObject* Sender, TdbTreeNode* Node1, TdbTreeNode* Node2, std::int32_t Data, std::int32_t& Compare)>;
using TTVCheckChangeEvent = TMethod<void(TObject* Sender, TdbTreeNode* Node)>;

// Below, equal to or above zero, as a sort answers.
using TTVSortProc = int (*)(TdbTreeNode* Node1, TdbTreeNode* Node2, std::int32_t Data);

// The delayed-drag message a data tree view posts to itself while something
// is dragged over it: WParam the action, LParam the node of actions 2 and 3.
constexpr unsigned WM_DBDELAYEDDRAG = 0x0590;
enum : WPARAM { ddScrollUp = 0, ddScrollDown = 1, ddCollapse = 2, ddExpand = 3 };

// The short-lived timer of drag scrolling: a thread that waits, posts one
// message to a window and ends, touching nothing else; a window gone
// meanwhile simply gets nothing. The threads are those of the delay-thread
// unit, whose finalisation ends the waiting ones before the message queue
// goes.
class TdbDelayThread
{
public:
    static void Create(std::uint32_t iDelay, HWND iWnd, unsigned iMsg, WPARAM iwParam, LPARAM iLParam);

    // Takes the waiting over (tests): Starter gets each request in place of
    // a thread; nullptr brings the threads back. Answers the previous one.
    using TStarter = void (*)(std::uint32_t iDelay, HWND iWnd, unsigned iMsg, WPARAM iwParam, LPARAM iLParam);
    static TStarter SetStarter(TStarter Value);

private:
    static inline TStarter FStarter = nullptr;
};

// One named text value of a node.
struct TdbNodeField
{
    std::string Name;
    std::string Value;
};

class TdbTreeNode : public TPersistent
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TdbTreeNode(TdbTreeNodes* AOwner);
    // Deletes the native item and with it the subtree.
    ~TdbTreeNode() override;

    TdbTreeNodes* Owner() const { return FOwner; }
    TdbCustomTreeView* TreeView() const;
    HWND Handle() const;
    HTREEITEM ItemId() const { return FItemId; }
    bool Deleting() const { return FDeleting; }

    const std::string& Text() const { return FText; }
    void SetText(std::string_view Value);
    void* Data() const { return FData; }
    void SetData(void* Value);
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int Value);
    int SelectedIndex() const { return FSelectedIndex; }
    void SetSelectedIndex(int Value);
    int OverlayIndex() const { return FOverlayIndex; }
    void SetOverlayIndex(int Value);
    int StateIndex() const { return FStateIndex; }
    void SetStateIndex(int Value);
    // Grey while the node is disabled.
    TColor Color() const;
    void SetColor(TColor Value);
    TColor BkColor() const { return FBkColor; }
    void SetBkColor(TColor Value);
    TFontStyles FontStyles() const { return FFontStyles; }
    void SetFontStyles(TFontStyles Value) { FFontStyles = Value; }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    int NodeType() const { return FNodeType; }
    void SetNodeType(int Value);
    int NextAction() const { return FNextAction; }
    void SetNextAction(int Value) { FNextAction = Value; }
    int Menu() const { return FMenu; }
    void SetMenu(int Value) { FMenu = Value; }
    TPopupMenu* PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(TPopupMenu* Value) { FPopupMenu = Value; }
    TCheckStatus CheckStatus() const { return FCheckStatus; }
    void SetCheckStatus(TCheckStatus Value);

    bool Selected() const;
    void SetSelected(bool Value);
    bool Focused() const;
    void SetFocused(bool Value);
    bool Cut() const;
    void SetCut(bool Value);
    bool DropTarget() const;
    void SetDropTarget(bool Value);
    bool Expanded() const;
    void SetExpanded(bool Value);
    bool HasChildren() const;
    void SetHasChildren(bool Value);

    TdbTreeNode* Parent() const;
    int Count() const;
    int Index() const;
    int AbsoluteIndex() const;
    int Level() const;
    bool IsVisible() const;
    // A negative index gives the first child; past the last raises.
    TdbTreeNode* Item(int Index) const;
    void SetItem(int Index, TdbTreeNode* Value);

    TdbTreeNode* GetFirstChild() const;
    TdbTreeNode* GetLastChild() const;
    TdbTreeNode* GetNextSibling() const;
    TdbTreeNode* GetPrevSibling() const;
    TdbTreeNode* GetNextChild(TdbTreeNode* Value) const;
    TdbTreeNode* GetPrevChild(TdbTreeNode* Value) const;
    TdbTreeNode* GetNext() const;
    TdbTreeNode* GetPrev() const;
    TdbTreeNode* GetNextVisible() const;
    TdbTreeNode* GetPrevVisible() const;
    bool HasAsParent(const TdbTreeNode* Value) const;
    int IndexOf(const TdbTreeNode* Value) const;

    void Expand(bool Recurse);
    void Collapse(bool Recurse);
    void MakeVisible();
    bool EditText();
    void EndEdit(bool Cancel);
    TRect DisplayRect(bool TextOnly) const;
    bool AlphaSort();
    bool CustomSort(TTVSortProc SortProc, std::int32_t Data);
    // Frees the node unless it is already going.
    void Delete();
    void DeleteChildren();
    void MoveTo(TdbTreeNode* Destination, TNodeAttachMode Mode);
    void Assign(const TPersistent* Source) override;

    // Fields: names compared without regard to the case of ASCII letters.
    int AddField(std::string_view Name, std::string_view Value);
    std::string FieldByName(std::string_view Name) const;
    std::string ChangeFieldByName(std::string_view Name, std::string_view NewValue);
    // Empty at or past the count; a negative index raises EListError.
    std::string getField(int Index) const;
    void SetField(int Index, std::string_view Value);
    int FieldCount() const { return FFields ? static_cast<int>(FFields->size()) : 0; }
    void ClearFields();
    TdbTreeNode* GetFirstChildByFieldByName(std::string_view Name, std::string_view Value) const;
    TdbTreeNode* GetFirstChildByText(std::string_view Value) const;

    // Stores the status, shows its box and tells the control; touches no
    // other node.
    virtual void ApplyCheckStatus(TCheckStatus Value);

private:
    friend class TdbTreeNodes;
    friend class TdbCustomTreeView;
    friend class TExtTreeNode;

    TNativeTreeView* Native() const;
    TdbTreeNode* NodeOf(HTREEITEM Item) const;
    bool State(unsigned Mask) const;
    void SetState(unsigned Mask, bool Value);
    void ReSort();
    void InternalMove(HTREEITEM ParentItem, HTREEITEM After);
    void PassCheckDown();
    // The node after this one in pre-order without leaving Root's subtree.
    TdbTreeNode* NextUnder(const TdbTreeNode* Root) const;
    // Whether this is its parent's only child.
    bool OnlyChild() const;
    // The node's own record of the node stream; reading answers the number
    // of children that follow it.
    void WriteRecord(TStream& Stream) const;
    std::int32_t ReadRecord(TStream& Stream);
    // What every node kind's Assign copies: text, data, image indexes and
    // item states; each value is read before it is written.
    void AssignNodeState(const TdbTreeNode& Source);

    TdbTreeNodes* FOwner;
    std::string FText;
    void* FData = nullptr;
    HTREEITEM FItemId = 0;
    int FImageIndex = -1;
    int FSelectedIndex = 0;
    int FOverlayIndex = -1;
    int FStateIndex = -1;
    bool FDeleting = false;
    TColor FColor = clBlack;
    TColor FBkColor = clWindow;
    TFontStyles FFontStyles;
    std::unique_ptr<std::vector<TdbNodeField>> FFields;
    int FNodeType = -1;
    int FNextAction = 0;
    int FMenu = 0;
    TPopupMenu* FPopupMenu = nullptr;
    bool FEnabled = true;
    TCheckStatus FCheckStatus = csNone;
};

class TdbTreeNodes : public TPersistent
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TdbTreeNodes(TdbCustomTreeView* AOwner);
    ~TdbTreeNodes() override;

    TdbCustomTreeView* Owner() const { return FOwner; }
    HWND Handle() const;
    // 0 while the control has no window.
    int Count() const;

    TdbTreeNode* AddChildFirst(TdbTreeNode* Node, std::string_view S);
    TdbTreeNode* AddChildObjectFirst(TdbTreeNode* Node, std::string_view S, void* Ptr);
    TdbTreeNode* AddChild(TdbTreeNode* Node, std::string_view S);
    TdbTreeNode* AddChildObject(TdbTreeNode* Node, std::string_view S, void* Ptr);
    TdbTreeNode* AddExtChild(TdbTreeNode* Node, int NodeType, std::string_view S);
    TdbTreeNode* AddFirst(TdbTreeNode* Node, std::string_view S);
    TdbTreeNode* AddObjectFirst(TdbTreeNode* Node, std::string_view S, void* Ptr);
    TdbTreeNode* Add(TdbTreeNode* Node, std::string_view S);
    TdbTreeNode* AddObject(TdbTreeNode* Node, std::string_view S, void* Ptr);
    TdbTreeNode* Insert(TdbTreeNode* Node, std::string_view S);
    TdbTreeNode* InsertObject(TdbTreeNode* Node, std::string_view S, void* Ptr);
    // Last on the top level, without parent bookkeeping or check set-up.
    TdbTreeNode* FastAdd(std::string_view S, void* Ptr);

    TdbTreeNode* GetFirstNode() const;
    // The last node of the top level; nullptr when the tree is empty.
    TdbTreeNode* GetLastRoot() const;
    TdbTreeNode* GetNode(HTREEITEM ItemId) const;
    // Raises EdbTreeViewError for a negative index or past the end.
    TdbTreeNode* GetNodeFromIndex(int Index) const;
    void Delete(TdbTreeNode* Node);
    void Clear();
    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return FUpdateCount; }
    TtvDefaultaddMode DefaultAddMode() const { return FAddMode; }
    void SetDefaultAddMode(TtvDefaultaddMode Value) { FAddMode = Value; }
    // Through the node stream.
    void Assign(const TPersistent* Source) override;
    // The field of Node or of its nearest ancestor of that node type.
    std::string FieldByName(TdbTreeNode* Node, int NodeType, std::string_view Name) const;

    // The node stream: the shape as it is read, in the order of the stream,
    // to any depth the stream holds.
    void WriteData(TStream& Stream) const;
    void ReadData(TStream& Stream);
    // The stored property "Data".
    void DefineProperties(TFiler& Filer) override;

private:
    friend class TdbTreeNode;
    friend class TdbCustomTreeView;
    enum TAddKind { akAdd, akAddFirst, akInsert, akFast };

    TdbTreeNode* InternalAdd(TdbTreeNode* Node, std::string_view S, void* Ptr, bool AsChild, TAddKind Kind);

    TdbCustomTreeView* FOwner;
    int FUpdateCount = 0;
    TtvDefaultaddMode FAddMode = tvdaLast;
    // While a stream is read the siblings are sorted once at the end.
    bool FReading = false;
};

// The indented-text view of a node collection: one line a node.
class TdbTreeStrings : public TStrings
{
public:
    explicit TdbTreeStrings(TdbTreeNodes* AOwner) : FOwner(AOwner) {}

    int Add(std::string_view S) override;
    void Insert(int Index, std::string_view S) override;
    void Delete(int Index) override;
    void Clear() override;

protected:
    std::string Get(int Index) const override;
    int GetCount() const override;
    TObject* GetObject(int Index) const override;
    void PutObject(int Index, TObject* AObject) override;
    void SetUpdateState(bool Updating) override;

private:
    // The node of a line, stepping on from the last one found.
    TdbTreeNode* NodeAt(int Index, int& Level) const;

    TdbTreeNodes* FOwner;
    // Lines read and added one after the other cost one step each: the
    // last line found and the last node added, valid while the tree's shape
    // is as it was then.
    mutable std::uint64_t FCursorGeneration = ~std::uint64_t(0);
    mutable int FCursorIndex = 0;
    mutable TdbTreeNode* FCursorNode = nullptr;
    mutable int FCursorLevel = 0;
    std::uint64_t FLastGeneration = ~std::uint64_t(0);
    TdbTreeNode* FLastNode = nullptr;
    int FLastLevel = 0;
};

class TdbCustomTreeView : public TNativeTreeView
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TdbCustomTreeView(TComponent* AOwner);
    ~TdbCustomTreeView() override;

    TdbTreeNodes& Items() { return *FItems; }
    // The collection as stored forms reach it.
    TdbTreeNodes* ItemsObject() const { return FItems.get(); }

    bool ShowLines() const { return FShowLines; }
    void SetShowLines(bool Value);
    bool ShowRoot() const { return FShowRoot; }
    void SetShowRoot(bool Value);
    bool ShowButtons() const { return FShowButtons; }
    void SetShowButtons(bool Value);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value);
    bool HideSelection() const { return FHideSelection; }
    void SetHideSelection(bool Value);
    bool RowSelect() const { return FRowSelect; }
    void SetRowSelect(bool Value);
    bool ToolTips() const { return FToolTips; }
    void SetToolTips(bool Value);
    bool HotTrack() const { return FHotTrack; }
    void SetHotTrack(bool Value);
    bool RightClickSelect() const { return FRightClickSelect; }
    void SetRightClickSelect(bool Value) { FRightClickSelect = Value; }
    TSortType SortType() const { return FSortType; }
    void SetSortType(TSortType Value);
    TtvDefaultaddMode DefaultAddMode() const { return FItems->DefaultAddMode(); }
    void SetDefaultAddMode(TtvDefaultaddMode Value) { FItems->SetDefaultAddMode(Value); }
    void SetIndent(int Value) { TNativeTreeView::SetIndent(Value); }
    // A border, bsSingle, or none, bsNone; with the three-dimensional look
    // (Ctl3D) a sunken edge takes the border's place.
    TFormBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TFormBorderStyle Value);
    // Lists of the caller's; a list that is freed is taken off the control.
    void SetImages(TCustomImageList* Value);
    void SetStateImages(TCustomImageList* Value);

    TdbTreeNode* Selected() const;
    void SetSelected(TdbTreeNode* Value);
    TdbTreeNode* CurrentNode() const { return Selected(); }
    TdbTreeNode* TopItem() const;
    void SetTopItem(TdbTreeNode* Value);
    TdbTreeNode* DropTarget() const;
    void SetDropTarget(TdbTreeNode* Value);
    TdbTreeNode* GetNodeAt(int X, int Y);
    THitTests GetHitTestInfoAt(int X, int Y);
    TdbTreeNode* GetNode(HTREEITEM ItemId) const { return FItems->GetNode(ItemId); }
    // The node a native drag began from, until the drag starts.
    TdbTreeNode* DragNode() const { return FDragNode; }
    // Automatic: the platform's drag detection on the items begins drags.
    void SetDragMode(TDragMode Value) override;
    // While something is dragged over the control, scrolling near the top
    // and bottom edges, and opening or closing the node whose expand button
    // the pointer rests on.
    bool AutoDragScroll() const { return FAutoDragScroll; }
    void SetAutoDragScroll(bool Value) { FAutoDragScroll = Value; }
    // The dragged node's picture (32 x 32 until a drag makes one).
    TDragImageList* DragImageList() const { return FDragImageList.get(); }
    // The pointer's last position over the control, in client coordinates.
    int LastMouseX() const { return FLastMouseX; }
    int LastMouseY() const { return FLastMouseY; }
    bool IsEditing() const { return EditControl() != nullptr; }
    void FullExpand();
    void FullCollapse();
    bool AlphaSort();
    bool CustomSort(TTVSortProc SortProc, std::int32_t Data, bool iSortItems);

    void LoadFromFile(std::string_view FileName);
    void LoadFromStream(TStream& Stream);
    void SaveToFile(std::string_view FileName);
    void SaveToStream(TStream& Stream);

    bool EnableCheckStatus() const { return FEnableCheckStatus; }
    void SetEnableCheckStatus(bool Value);

    // Multi-selection: an ordered list beside the caret, position 0 the
    // primary, each listed node carrying the native selected bit.
    bool MultiSelect() const { return FMultiSelect; }
    void SetMultiSelect(bool Value);
    TMultiSelectStyle MultiSelectStyle() const { return FMultiSelectStyle; }
    void SetMultiSelectStyle(TMultiSelectStyle Value);
    int SelectionCount() const { return static_cast<int>(FSelection.size()); }
    TdbTreeNode* GetSelection(int Index) const { return FSelection.at(static_cast<std::size_t>(Index)); }
    // Copies the list into AList; answers Selected.
    TdbTreeNode* GetSelections(std::vector<TdbTreeNode*>& AList) const;

    // Makes every node that an add, insert or load creates.
    virtual TdbTreeNode* CreateNode();
    virtual void DoCheckChange(TdbTreeNode* Node);
    // A click's rule on Node, as with the left button and Shift's keys.
    virtual void Select(TdbTreeNode* Node, TShiftState Shift);
    // Makes the nodes (those not being deleted) the selection, in order.
    virtual void Select(std::vector<TdbTreeNode*> Nodes);
    virtual void Deselect(TdbTreeNode* Node);
    // Adds Node behind the primary; raises without multi-selection.
    virtual void Subselect(TdbTreeNode* Node, bool Validate);
    virtual void ClearSelection(bool KeepPrimary);
    // A node to select once the selected nodes are gone.
    virtual TdbTreeNode* FindNextToSelect();

    TTVEditingEvent OnEditing;
    TTVEditedEvent OnEdited;
    TTVExpandedEvent OnExpanded;
    TTVExpandingEvent OnExpanding;
    TTVExpandedEvent OnCollapsed;
    TTVCollapsingEvent OnCollapsing;
    TTVChangingEvent OnChanging;
    TTVChangedEvent OnChange;
    TTVCompareEvent OnCompare;
    TTVExpandedEvent OnDeletion;
    TTVExpandedEvent OnGetImageIndex;
    TTVExpandedEvent OnGetSelectedIndex;
    TTVCheckChangeEvent OnCheckChange;

protected:
    virtual bool DoEditing(TdbTreeNode* Node);
    virtual bool DoChanging(TdbTreeNode* Node);
    virtual bool DoCollapsing(TdbTreeNode* Node);
    virtual bool DoExpanding(TdbTreeNode* Node);
    virtual void DoChange(TdbTreeNode* Node);
    virtual void DoCollapsed(TdbTreeNode* Node);
    virtual void DoEdited(TdbTreeNode* Node, std::string& S);
    virtual void DoExpanded(TdbTreeNode* Node);

    void CreateWnd() override;
    void DestroyWnd() override;
    // Right-to-left reading mirrors the layout: hit tests, drag positions
    // and context-menu positions then take x against the control's width.
    void BiDiModeChanged() override;
    void Ctl3DChanged() override;
    // The edge for the border style and the look.
    virtual TClientEdge EdgeStyle() const;
    void FontChanged() override;
    void ColorChanged() override;
    void Paint() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void PressHandled(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void KeyDown(std::uint16_t& Key, TShiftState Shift) override;
    void WndProc(TMessage& Message) override;
    void DoEnter() override;
    void DoExit() override;

    void GetDispInfo(TTVItem& Item) override;
    bool SelChanging(HTREEITEM Old, HTREEITEM New, unsigned Action) override;
    void SelChanged(HTREEITEM Old, HTREEITEM New, unsigned Action) override;
    bool ItemExpanding(HTREEITEM Item, unsigned Action) override;
    void ItemExpanded(HTREEITEM Item, unsigned Action) override;
    void DeleteItemNotify(HTREEITEM Item, LPARAM Param) override;
    bool BeginLabelEdit(HTREEITEM Item) override;
    void EndLabelEdit(HTREEITEM Item, const std::string* Text) override;
    void ClickNotify() override;
    void BeginDragNotify(HTREEITEM Item) override;
    bool RClickNotify() override;
    void CustomDraw(unsigned Stage, HTREEITEM Item, TCanvas& Canvas) override;
    void DoContextPopup(TPoint MousePos, bool& Handled) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

    // Dragging: the items' own drag detection begins drags, the start makes
    // the drag image of the dragged node, and a drag over the control moves
    // the drop highlight (DoDragOver, at the pointer's client position).
    bool DragOnPress() const override { return false; }
    void DoStartDrag(TDragObject*& DragObject) override;
    void DoEndDrag(TObject* Target, int X, int Y) override;
    TDragImageList* GetDragImages() override;
    virtual void DoDragOver(int X, int Y);
    // Whether the drag node stays set once a drag started from it.
    virtual bool KeepsDragNode() const { return false; }
    // Moves the drop highlight to Node unless it has it already.
    void HighlightDropNode(TdbTreeNode* Node);

    // Holds a node across a handler: Node() answers nullptr once it went.
    class TNodeWatch
    {
    public:
        TNodeWatch(TdbCustomTreeView& Tree, TdbTreeNode* Node) : FTree(Tree), FNode(Node)
        {
            Tree.FWatches.push_back(&FNode);
        }
        ~TNodeWatch() { std::erase(FTree.FWatches, &FNode); }
        TNodeWatch(const TNodeWatch&) = delete;
        TNodeWatch& operator=(const TNodeWatch&) = delete;
        TdbTreeNode* Node() const { return FNode; }

    private:
        TdbCustomTreeView& FTree;
        TdbTreeNode* FNode;
    };

    // The default comparison: OnCompare, else the texts case-sensitively.
    int CompareNodes(TdbTreeNode* Node1, TdbTreeNode* Node2, std::int32_t Data);
    // The row height for a font of that many pixels.
    virtual int RowHeightFor(int FontHeight) const;
    // The colours an unselected node is painted in, as RGB values.
    virtual void PaintColors(const TdbTreeNode* Node, TColor& Background, TColor& Text);

private:
    friend class TdbTreeNode;
    friend class TdbTreeNodes;
    friend class TExtCustomTreeView;

    void UpdateStyle();
    void UpdateEdge() { SetClientEdge(*this, EdgeStyle()); }
    void SetRowHeight();
    TdbTreeNode* NodeOfItem(HTREEITEM Item, LPARAM Param = 0) const;
    // A node going: no list keeps it.
    void ForgetNode(TdbTreeNode* Node);
    // Starts a delay for the delayed-drag message unless the same one is
    // waiting already.
    void RequestDelay(std::uint32_t Delay, WPARAM Action, TdbTreeNode* Node);
    void DelayedDrag(WPARAM Action, LPARAM NodeParam);

    int ListIndex(const TdbTreeNode* Node) const;
    void AddSelection(TdbTreeNode* Node, int Position);
    void RemoveSelection(int Index);
    void SelectOnly(TdbTreeNode* Node);
    void ToggleSelectNode(TdbTreeNode* Node);
    void RangeSelectNode(TdbTreeNode* Node, bool Backward, bool Deselect);
    void ValidateSelection();
    void ApplySelectClick(TdbTreeNode* Node, TShiftState Shift);
    // Shift and Ctrl as held now.
    TShiftState KeysHeld() const;

    std::unique_ptr<TdbTreeNodes> FItems;
    TCanvas* FDrawCanvas = nullptr;
    bool FShowLines = true;
    bool FShowRoot = true;
    bool FShowButtons = true;
    bool FReadOnly = false;
    bool FHideSelection = true;
    bool FRowSelect = false;
    bool FToolTips = false;
    bool FHotTrack = false;
    bool FRightClickSelect = false;
    TFormBorderStyle FBorderStyle = bsSingle;
    TSortType FSortType = stNone;
    // Window re-creation keeps the node objects themselves, with their
    // place, item states and everything they carry; they wait here, in
    // pre-order, while the control has no window.
    struct TSavedNode
    {
        TdbTreeNode* Node;
        int Parent; // index in the list, -1 for the top
        unsigned State;
        int Children;
    };
    void DetachNodes();
    void ReattachNodes();
    std::vector<TSavedNode> FSavedNodes;
    TdbTreeNode* FSavedCaret = nullptr;
    TdbTreeNode* FSavedTop = nullptr;
    TdbTreeNode* FSavedDrop = nullptr;
    bool FRecreating = false;
    int FSavedIndent = -1;
    bool FSaveNodes = true;
    // Nodes held across a handler: ForgetNode clears the slot of a node
    // that goes.
    std::vector<TdbTreeNode**> FWatches;
    bool FDestroying = false;
    bool FDragged = false;
    TdbTreeNode* FDragNode = nullptr;
    TdbTreeNode* FLastDropTarget = nullptr;
    int FLastMouseX = 0;
    int FLastMouseY = 0;
    bool FAutoDragScroll = false;
    std::unique_ptr<TDragImageList> FDragImageList;
    // The delayed-drag messages on their way: action and node.
    std::vector<std::pair<WPARAM, LPARAM>> FPendingDelays;
    TdbTreeNode* FRClickNode = nullptr;
    bool FRClicked = false;
    TPoint FClickPoint;
    bool FDrawing = false;
    bool FEnableCheckStatus = false;
    bool FMultiSelect = false;
    TMultiSelectStyle FMultiSelectStyle{msControlSelect};
    std::vector<TdbTreeNode*> FSelection;
    TdbTreeNode* FShiftAnchor = nullptr;
    bool FSelecting = false;
    bool FSelChanged = false;
    bool FInPress = false;
    TShiftState FPressShift;
    TCustomImageList* FCheckImages = nullptr;  // owned: the check boxes it made itself
};

// The control with its stored properties and events made public.
class TdbTreeView : public TdbCustomTreeView
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TdbCustomTreeView::TdbCustomTreeView;
};

// Registers TdbTreeView for stored forms.
extern const TUnit UnitDbTreeView;

// The stored properties and events that both published tree views have;
// each adds its own after them.
namespace dbtree_detail {

inline constexpr const char* SortTypeNames[] = {"stNone", "stData", "stText", "stBoth"};
inline constexpr TTypeInfo SortTypeType = MakeEnumType("TSortType", SortTypeNames);
inline constexpr const char* BorderStyleNames[] = {"bsNone", "bsSingle"};
inline constexpr TTypeInfo BorderStyleType = MakeEnumType("TBorderStyle", BorderStyleNames);
inline constexpr const char* MultiSelectNames[] = {"msControlSelect", "msShiftSelect", "msVisibleOnly",
                                                   "msSiblingOnly"};
inline constexpr TTypeInfo MultiSelectStylesType = MakeEnumType("TMultiSelectStyles", MultiSelectNames);
inline constexpr TTypeInfo MultiSelectStyleType = MakeSetType("TMultiSelectStyle", MultiSelectStylesType);
inline constexpr TTypeInfo TreeNodesType = MakeClassType("TdbTreeNodes", &TdbTreeNodes::ClassInfo);
inline constexpr TTypeInfo ImageListType = MakeClassType("TCustomImageList", &TCustomImageList::ClassInfo);
inline constexpr TTypeInfo ChangingType = MakeMethodType("TTVChangingEvent");
inline constexpr TTypeInfo ChangedType = MakeMethodType("TTVChangedEvent");
inline constexpr TTypeInfo EditingType = MakeMethodType("TTVEditingEvent");
inline constexpr TTypeInfo EditedType = MakeMethodType("TTVEditedEvent");
inline constexpr TTypeInfo ExpandingType = MakeMethodType("TTVExpandingEvent");
inline constexpr TTypeInfo CollapsingType = MakeMethodType("TTVCollapsingEvent");
inline constexpr TTypeInfo ExpandedType = MakeMethodType("TTVExpandedEvent");
inline constexpr TTypeInfo CompareType = MakeMethodType("TTVCompareEvent");


using V = TdbCustomTreeView;
inline constexpr std::array SharedProps = {
    Property<&V::ShowButtons, &V::SetShowButtons>("ShowButtons", TypeInfoBoolean).WithDefault(1),
    Property<&V::BorderStyle, &V::SetBorderStyle>("BorderStyle", BorderStyleType).WithDefault(bsSingle),
    Property<&V::ShowLines, &V::SetShowLines>("ShowLines", TypeInfoBoolean).WithDefault(1),
    Property<&V::ShowRoot, &V::SetShowRoot>("ShowRoot", TypeInfoBoolean).WithDefault(1),
    Property<&V::ReadOnly, &V::SetReadOnly>("ReadOnly", TypeInfoBoolean).WithDefault(0),
    Property<&V::HideSelection, &V::SetHideSelection>("HideSelection", TypeInfoBoolean).WithDefault(1),
    Property<&TNativeTreeView::Indent, &V::SetIndent>("Indent", TypeInfoInteger),
    Property<&V::ItemsObject, nullptr>("Items", TreeNodesType),
    Property<&TControl::ParentColor, &TControl::SetParentColor>("ParentColor", TypeInfoBoolean).WithDefault(0),
    Property<&TWinControl::ParentCtl3D, &TWinControl::SetParentCtl3D>("ParentCtl3D", TypeInfoBoolean)
        .WithDefault(1),
    Property<&TWinControl::Ctl3D, &TWinControl::SetCtl3D>("Ctl3D", TypeInfoBoolean)
        .WithDefault(1)
        .StoredBy(&Ctl3DStored),
    Property<&V::SortType, &V::SetSortType>("SortType", SortTypeType).WithDefault(stNone),
    Property<&TControl::ParentFont, &TControl::SetParentFont>("ParentFont", TypeInfoBoolean).WithDefault(1),
    Property<&TControl::ParentShowHint, &TControl::SetParentShowHint>("ParentShowHint", TypeInfoBoolean)
        .WithDefault(1),
    Property<&TNativeTreeView::Images, &V::SetImages>("Images", ImageListType),
    Property<&TNativeTreeView::StateImages, &V::SetStateImages>("StateImages", ImageListType),
    EventProperty<&V::OnEditing>("OnEditing", EditingType),
    EventProperty<&V::OnEdited>("OnEdited", EditedType),
    EventProperty<&V::OnExpanded>("OnExpanded", ExpandedType),
    EventProperty<&V::OnExpanding>("OnExpanding", ExpandingType),
    EventProperty<&V::OnCollapsed>("OnCollapsed", ExpandedType),
    EventProperty<&V::OnCollapsing>("OnCollapsing", CollapsingType),
    EventProperty<&V::OnChanging>("OnChanging", ChangingType),
    EventProperty<&V::OnChange>("OnChange", ChangedType),
    EventProperty<&V::OnCompare>("OnCompare", CompareType),
    EventProperty<&V::OnDeletion>("OnDeletion", ExpandedType),
    EventProperty<&V::OnGetImageIndex>("OnGetImageIndex", ExpandedType),
    EventProperty<&V::OnGetSelectedIndex>("OnGetSelectedIndex", ExpandedType),
};

// The shared properties followed by Own.
template <std::size_t N>
constexpr std::array<TPropInfo, SharedProps.size() + N> WithSharedProps(const std::array<TPropInfo, N>& Own)
{
    std::array<TPropInfo, SharedProps.size() + N> All{};
    std::size_t I = 0;
    for (const TPropInfo& P : SharedProps)
        All[I++] = P;
    for (const TPropInfo& P : Own)
        All[I++] = P;
    return All;
}

} // namespace dbtree_detail
