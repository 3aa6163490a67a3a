#pragma once

// The platform's tree-view primitive, for controls that keep their own
// node objects beside its items: item handles with a parent, children and
// an application value; texts and images asked for on demand; state bits;
// item rectangles and hit tests; sorting through a callback; label editing;
// and notifications a descendant answers by overriding them. It paints the
// rows itself on its canvas.

#include "controls.h"
#include "dragdrop.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class QLineEdit;
class TCustomImageList;

// An item handle: never reused, 0 for none.
using HTREEITEM = std::uintptr_t;
constexpr HTREEITEM TVI_ROOT = ~std::uintptr_t(0) - 0xFFFF;
constexpr HTREEITEM TVI_FIRST = ~std::uintptr_t(0) - 0xFFFE;
constexpr HTREEITEM TVI_LAST = ~std::uintptr_t(0) - 0xFFFD;
constexpr HTREEITEM TVI_SORT = ~std::uintptr_t(0) - 0xFFFC;

// Item states.
constexpr unsigned TVIS_FOCUSED = 0x0001;
constexpr unsigned TVIS_SELECTED = 0x0002;
constexpr unsigned TVIS_CUT = 0x0004;
constexpr unsigned TVIS_DROPHILITED = 0x0008;
constexpr unsigned TVIS_BOLD = 0x0010;
constexpr unsigned TVIS_EXPANDED = 0x0020;
constexpr unsigned TVIS_EXPANDEDONCE = 0x0040;
constexpr unsigned TVIS_OVERLAYMASK = 0x0F00;
constexpr unsigned TVIS_STATEIMAGEMASK = 0xF000;
constexpr unsigned IndexToOverlayMask(unsigned I) { return I << 8; }
constexpr unsigned IndexToStateImageMask(unsigned I) { return I << 12; }

// Styles.
constexpr unsigned TVS_HASBUTTONS = 0x0001;
constexpr unsigned TVS_HASLINES = 0x0002;
constexpr unsigned TVS_LINESATROOT = 0x0004;
constexpr unsigned TVS_EDITLABELS = 0x0008;
constexpr unsigned TVS_DISABLEDRAGDROP = 0x0010;
constexpr unsigned TVS_SHOWSELALWAYS = 0x0020;
constexpr unsigned TVS_RTLREADING = 0x0040;
// Without it, a label cut by the control's edge shows whole in a tool tip.
constexpr unsigned TVS_NOTOOLTIPS = 0x0080;
// The item under the pointer is underlined in the hot-tracking colour.
constexpr unsigned TVS_TRACKSELECT = 0x0200;
constexpr unsigned TVS_FULLROWSELECT = 0x1000;

// Extended styles: right-to-left reading, and a mirrored layout whose x
// runs from the right edge of the client area.
constexpr unsigned WS_EX_RTLREADING = 0x00002000;
constexpr unsigned WS_EX_LAYOUTRTL = 0x00400000;

// What GetNextItem and SelectItem walk to or set.
enum : unsigned {
    TVGN_ROOT = 0x0, TVGN_NEXT = 0x1, TVGN_PREVIOUS = 0x2, TVGN_PARENT = 0x3, TVGN_CHILD = 0x4,
    TVGN_FIRSTVISIBLE = 0x5, TVGN_NEXTVISIBLE = 0x6, TVGN_PREVIOUSVISIBLE = 0x7, TVGN_DROPHILITE = 0x8,
    TVGN_CARET = 0x9, TVGN_LASTVISIBLE = 0xA
};
enum : unsigned { TVE_COLLAPSE = 0x1, TVE_EXPAND = 0x2, TVE_TOGGLE = 0x3 };
// Why the selection changed.
enum : unsigned { TVC_UNKNOWN = 0x0, TVC_BYMOUSE = 0x1, TVC_BYKEYBOARD = 0x2 };

// Hit-test codes.
constexpr unsigned TVHT_NOWHERE = 0x0001;
constexpr unsigned TVHT_ONITEMICON = 0x0002;
constexpr unsigned TVHT_ONITEMLABEL = 0x0004;
constexpr unsigned TVHT_ONITEMINDENT = 0x0008;
constexpr unsigned TVHT_ONITEMBUTTON = 0x0010;
constexpr unsigned TVHT_ONITEMRIGHT = 0x0020;
constexpr unsigned TVHT_ONITEMSTATEICON = 0x0040;
constexpr unsigned TVHT_ONITEM = TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON;
constexpr unsigned TVHT_ABOVE = 0x0100;
constexpr unsigned TVHT_BELOW = 0x0200;
constexpr unsigned TVHT_TORIGHT = 0x0400;
constexpr unsigned TVHT_TOLEFT = 0x0800;

// An image index that the control asks for on demand.
constexpr int I_IMAGECALLBACK = -1;
// Children: none, some, or asked on demand.
constexpr int I_CHILDRENCALLBACK = -1;

// Parts of an item asked for or given (TTVItem::Mask).
constexpr unsigned TVIF_TEXT = 0x0001;
constexpr unsigned TVIF_IMAGE = 0x0002;
constexpr unsigned TVIF_PARAM = 0x0004;
constexpr unsigned TVIF_STATE = 0x0008;
constexpr unsigned TVIF_SELECTEDIMAGE = 0x0020;
constexpr unsigned TVIF_CHILDREN = 0x0040;

// An item as inserted, or as asked for on demand (GetDispInfo).
struct TTVItem
{
    unsigned Mask = 0;
    HTREEITEM Item = 0;
    unsigned State = 0;
    unsigned StateMask = 0;
    std::string Text;
    bool TextCallback = false;  // insert: the text is asked for when needed
    int Image = 0;
    int SelectedImage = 0;
    int Children = 0;
    LPARAM Param = 0;
};

// Where items are painted: the canvas with the colours and font the next
// item's text will take (a control may change them while asked for text).
enum : unsigned { CDDS_PREPAINT = 0x1, CDDS_ITEMPREPAINT = 0x10001 };

using TTVCompareProc = std::function<int(LPARAM Param1, LPARAM Param2, LPARAM Sort)>;

// The label editor's colour request, reflected to the tree before the editor
// paints: WParam is the editor's canvas (a TCanvas*, set to the tree's font
// and colour), whose brush and font colours the editor then paints with.
constexpr unsigned CN_CTLCOLOREDIT = 0xBC00 + 0x0133;

class TNativeTreeView : public TCustomControl
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TNativeTreeView(TComponent* AOwner);
    ~TNativeTreeView() override;

    unsigned Style() const { return FStyle; }
    void SetStyle(unsigned Value);
    unsigned ExStyle() const { return FExStyle; }
    void SetExStyle(unsigned Value);
    // With a mirrored layout, item rectangles and hit tests are in the
    // control's own coordinates, whose x runs from the right edge of the
    // client area; these turn a client x or rectangle into them and back.
    bool Mirrored() const { return (FExStyle & WS_EX_LAYOUTRTL) != 0; }
    int MirrorX(int X) const { return Mirrored() ? ClientWidth() - 1 - X : X; }
    TRect MirrorRect(const TRect& R) const;

    // Inserts under Parent (TVI_ROOT for the top) after InsertAfter (an
    // item, TVI_FIRST, TVI_LAST or TVI_SORT by text); 0 when Parent or
    // InsertAfter names no item of this tree.
    HTREEITEM InsertItem(HTREEITEM Parent, HTREEITEM InsertAfter, const TTVItem& Item);
    // Deletes the item and its children (TVI_ROOT: every item), telling
    // DeleteItemNotify of each.
    bool DeleteItem(HTREEITEM Item);
    HTREEITEM GetNextItem(HTREEITEM Item, unsigned Code) const;
    // The last child of Parent (0 or TVI_ROOT: the last top item); 0 when
    // none.
    HTREEITEM GetLastChildItem(HTREEITEM Parent) const;
    bool SelectItem(unsigned Code, HTREEITEM Item);
    bool Expand(HTREEITEM Item, unsigned Code);
    bool EnsureVisible(HTREEITEM Item);
    int GetCount() const { return static_cast<int>(FItems.size()); }
    int GetVisibleCount() const;
    // Whether every ancestor of the item is expanded (it has a row).
    bool IsItemVisible(HTREEITEM Item) const;
    // Counts the changes of shape, order and expansion: a walk remembered
    // at one count still holds while the count is the same.
    std::uint64_t Generation() const { return FGeneration; }

    unsigned GetItemState(HTREEITEM Item, unsigned Mask) const;
    void SetItemState(HTREEITEM Item, unsigned State, unsigned Mask);
    // The selected bit alone, the caret staying where it is: how a
    // multi-selection highlights its other items.
    void SetItemSelectedBit(HTREEITEM Item, bool Value);
    LPARAM GetItemParam(HTREEITEM Item) const;
    void SetItemParam(HTREEITEM Item, LPARAM Param);
    // Text given, or asked for on demand when TextCallback.
    void SetItemText(HTREEITEM Item, std::string_view Text, bool TextCallback = false);
    std::string GetItemText(HTREEITEM Item);
    void SetItemImages(HTREEITEM Item, int Image, int SelectedImage);
    // The expand button follows this count (an inserted child sets it to 1;
    // 0 hides the button even while children exist).
    void SetItemChildren(HTREEITEM Item, int Children);
    bool ItemHasChildren(HTREEITEM Item);
    // The count as set (I_CHILDRENCALLBACK when asked on demand).
    int GetItemChildren(HTREEITEM Item) const;
    bool IsItem(HTREEITEM Item) const { return FItems.count(Item) != 0; }

    // The item's row, or (TextOnly) its label; false when it does not show.
    bool GetItemRect(HTREEITEM Item, bool TextOnly, TRect& Rect);
    HTREEITEM HitTest(TPoint Point, unsigned& Flags);

    bool SortChildren(HTREEITEM Parent, bool Recurse);
    bool SortChildrenCB(HTREEITEM Parent, const TTVCompareProc& Compare, LPARAM Sort, bool Recurse = false);

    int ItemHeight() const { return FItemHeight; }
    void SetItemHeight(int Value);
    int Indent() const { return FIndent; }
    void SetIndent(int Value);
    HTREEITEM TopItem() const { return GetNextItem(0, TVGN_FIRSTVISIBLE); }

    TCustomImageList* Images() const { return FImages; }
    void SetImages(TCustomImageList* Value);
    TCustomImageList* StateImages() const { return FStateImages; }
    void SetStateImages(TCustomImageList* Value);

    // Label editing: an editor over the item's label whose keys reach this
    // control's key handling first; Enter ends it, Escape cancels.
    QLineEdit* EditLabel(HTREEITEM Item);
    bool EndEditLabelNow(bool Cancel);
    QLineEdit* EditControl() const { return FEditor; }
    HTREEITEM EditingItem() const { return FEditItem; }
    // The canvas of the editor's colour requests; it lives with the control.
    TCanvas& EditCanvas() { return *FEditCanvas; }
    // The editor is about to paint: asks the window procedure for its colours.
    void EditColorRequest();

    // Stops painting while many items change.
    void SetRedraw(bool Value);
    // Puts the caret on Item (0: none) as it was before the items were
    // rebuilt: no notification, no expanding, no scrolling.
    void RestoreCaret(HTREEITEM Item);
    // The item under the pointer while hot tracking; 0 when none.
    HTREEITEM HotItem() const { return FHotItem; }

    // The picture dragged for an item: its image and label, one row high;
    // nullptr when Item names no item.
    std::unique_ptr<TBitmap> CreateDragImage(HTREEITEM Item);

protected:
    // Notifications; the defaults answer as the platform's control does.
    virtual void GetDispInfo(TTVItem& Item);
    virtual bool SelChanging(HTREEITEM Old, HTREEITEM New, unsigned Action);
    virtual void SelChanged(HTREEITEM Old, HTREEITEM New, unsigned Action);
    virtual bool ItemExpanding(HTREEITEM Item, unsigned Action);
    virtual void ItemExpanded(HTREEITEM Item, unsigned Action);
    virtual void DeleteItemNotify(HTREEITEM Item, LPARAM Param);
    virtual bool BeginLabelEdit(HTREEITEM Item);
    // Text is nullptr for a cancelled edit.
    virtual void EndLabelEdit(HTREEITEM Item, const std::string* Text);
    virtual void ClickNotify();
    // A left press on Item moved beyond the drag threshold (unless the
    // style has TVS_DISABLEDRAGDROP).
    virtual void BeginDragNotify(HTREEITEM Item);
    virtual void DblClickNotify();
    // Answers whether the right click was handled (no context menu then).
    virtual bool RClickNotify();
    virtual void CustomDraw(unsigned Stage, HTREEITEM Item, TCanvas& Canvas);
    // A press that the native control has handled (its selection moved),
    // before the class library's mouse-down handling and OnMouseDown.
    virtual void PressHandled(TMouseButton, TShiftState, int, int) {}

    void Paint() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseLeave() override;
    void DblClick() override;
    void KeyDown(std::uint16_t& Key, TShiftState Shift) override;
    void WndProc(TMessage& Message) override;
    void Resize() override;
    bool DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) override;
    bool ClicksOnRelease() const override { return false; }

private:
    // The shape is linked as the platform keeps it: every step to a
    // parent, child or sibling costs the same whatever the sibling count.
    struct TItem
    {
        HTREEITEM Parent = 0;
        HTREEITEM FirstChild = 0;
        HTREEITEM LastChild = 0;
        HTREEITEM Next = 0;
        HTREEITEM Prev = 0;
        unsigned State = 0;
        std::string Text;
        bool TextCallback = false;
        int Image = 0;
        int SelectedImage = 0;
        int Children_ = 0;
        LPARAM Param = 0;
    };

    TItem* Find(HTREEITEM Item);
    const TItem* Find(HTREEITEM Item) const;
    HTREEITEM& FirstChildOf(HTREEITEM Parent) { return Parent ? FItems.at(Parent).FirstChild : FFirstRoot; }
    HTREEITEM& LastChildOf(HTREEITEM Parent) { return Parent ? FItems.at(Parent).LastChild : FLastRoot; }
    // Links Item under Parent (0: the top) after After (0: first).
    void Link(HTREEITEM Item, HTREEITEM Parent, HTREEITEM After);
    void Unlink(HTREEITEM Item);
    int Level(HTREEITEM Item) const;
    // The row after Item, staying inside Root's subtree (0: the whole tree);
    // Item must show or be a child of an expanded Root.
    HTREEITEM NextShown(HTREEITEM Item, HTREEITEM Root = 0) const;
    HTREEITEM PrevShown(HTREEITEM Item) const;
    // The rows under Item when it is expanded.
    int RowsBelow(HTREEITEM Item) const;
    HTREEITEM ItemAtRow(int Row) const;
    int RowOf(HTREEITEM Item) const;
    void DeleteTree(HTREEITEM Item);
    void SortList(HTREEITEM Parent, const std::function<bool(HTREEITEM, HTREEITEM)>& Less, bool Recurse);
    // The text as a row painted with that state asks for it.
    std::string ItemText(HTREEITEM Item, unsigned State);
    // Hot tracking and tool tips follow the pointer.
    void TrackPointer(int X, int Y);
    void SetCaret(HTREEITEM Item, unsigned Action);
    void UpdateScrollBar();
    void ScrollTo(int Top);
    int LabelLeft(HTREEITEM Item) const;
    int LabelWidth(HTREEITEM Item);
    int RowsInWindow() const;

    std::unordered_map<HTREEITEM, TItem> FItems;
    HTREEITEM FFirstRoot = 0;
    HTREEITEM FLastRoot = 0;
    HTREEITEM FLastHandle = 0;
    std::uint64_t FGeneration = 0;
    // The rows, kept as items come and go; recounted when a notification
    // changed the tree in the middle of a change.
    mutable int FShownCount = 0;
    mutable bool FShownStale = false;
    // The last row looked up, for walks down the rows.
    mutable std::uint64_t FRowCacheGeneration = ~std::uint64_t(0);
    mutable int FRowCacheRow = 0;
    mutable HTREEITEM FRowCacheItem = 0;
    HTREEITEM FHotItem = 0;
    // The tool tip shows this item's label; 0 when the control's hint shows.
    HTREEITEM FTipItem = 0;
    HTREEITEM FCaret = 0;
    HTREEITEM FDropHilite = 0;
    int FTopRow = 0;
    unsigned FStyle = TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT;
    unsigned FExStyle = 0;
    int FItemHeight = 17;
    int FIndent = 19;
    bool FRedraw = true;
    TCustomImageList* FImages = nullptr;
    TCustomImageList* FStateImages = nullptr;
    QLineEdit* FEditor = nullptr;  // a child of the control's widget
    std::unique_ptr<TCanvas> FEditCanvas;
    HTREEITEM FEditItem = 0;
    HTREEITEM FPressedItem = 0;  // a drag may begin from it
    TPoint FPressPoint;
};
