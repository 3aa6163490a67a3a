#pragma once

// Controls over Qt widgets: TControl (position, size, alignment, visibility,
// text, colour, font, hint, mouse events) and TWinControl (child controls,
// focus, keys, the window handle that receives numbered messages, window
// scroll bars, the caret). A control's widget belongs to the control; a
// windowed control frees its child controls before its own widget goes.

#include "messages.h"

#include "graphics.h"
#include "types.h"

#include "classes.h"
#include "methods.h"
#include "typinfo.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QKeyEvent;
class QObject;
class QWidget;
class QScrollBar;
class TWinControl;
class TPopupMenu;
class TCustomForm;
class TControlEvents;
class TDragObject;
class TDragImageList;
class TDragControlObject;
struct TDragDriver;

enum TAlign : std::uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
enum TAnchorKind : std::uint8_t { akLeft, akTop, akRight, akBottom };
using TAnchors = TSet<TAnchorKind, 4>;
enum TMouseButton : std::uint8_t { mbLeft, mbRight, mbMiddle };

using TMouseEvent = TMethod<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = TMethod<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
// Key is a virtual-key code; a handler may change it, and 0 consumes it.
using TKeyEvent = TMethod<void(TObject* Sender, std::uint16_t& Key, TShiftState Shift)>;
// Key is the typed character; 0 consumes it.
using TKeyPressEvent = TMethod<void(TObject* Sender, char32_t& Key)>;
using TMouseWheelEvent =
    TMethod<void(TObject* Sender, TShiftState Shift, int WheelDelta, TPoint MousePos, bool& Handled)>;
using TContextPopupEvent = TMethod<void(TObject* Sender, TPoint MousePos, bool& Handled)>;

// Drag and drop between the program's controls (dragdrop.h drives it).
// Manual: the control's code calls BeginDrag; automatic: a left press does.
enum TDragMode : std::uint8_t { dmManual, dmAutomatic };
enum TDragState : std::uint8_t { dsDragEnter, dsDragLeave, dsDragMove };
// A handler may supply its own drag object; the control's own is used otherwise.
using TStartDragEvent = TMethod<void(TObject* Sender, TDragObject*& DragObject)>;
// Source is the dragged control (or the caller's drag object); X and Y are
// in the target's client coordinates.
using TDragOverEvent =
    TMethod<void(TObject* Sender, TObject* Source, int X, int Y, TDragState State, bool& Accept)>;
using TDragDropEvent = TMethod<void(TObject* Sender, TObject* Source, int X, int Y)>;
// Target is nullptr when the drag was cancelled or dropped where nobody accepted.
using TEndDragEvent = TMethod<void(TObject* Sender, TObject* Target, int X, int Y)>;

// Virtual-key codes.
enum : std::uint16_t {
    VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12,
    VK_PAUSE = 0x13, VK_CAPITAL = 0x14, VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22,
    VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28,
    VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_F1 = 0x70, VK_F2 = 0x71, VK_F3 = 0x72, VK_F4 = 0x73,
    VK_F5 = 0x74, VK_F6 = 0x75, VK_F7 = 0x76, VK_F8 = 0x77, VK_F9 = 0x78, VK_F10 = 0x79, VK_F11 = 0x7A,
    VK_F12 = 0x7B, VK_NUMLOCK = 0x90, VK_OEM_102 = 0xE2
};

// A shortcut: a virtual-key code with scShift, scCtrl and scAlt bits.
using TShortCut = std::uint16_t;
constexpr TShortCut scShift = 0x2000;
constexpr TShortCut scCtrl = 0x4000;
constexpr TShortCut scAlt = 0x8000;
TShortCut ShortCut(std::uint16_t Key, TShiftState Shift);
// "Ctrl+S", "F5", "Shift+Ctrl+Del"; 0 for an empty or unknown text.
TShortCut TextToShortCut(std::string_view Text);
std::string ShortCutToText(TShortCut Value);

// The reading order and alignment of a control: left to right, right to
// left, or right to left for reading only (with or without alignment).
enum TBiDiMode : std::uint8_t { bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign, bdRightToLeftReadingOnly };

class TControl : public TComponent
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TControl(TComponent* AOwner);
    ~TControl() override;

    TWinControl* Parent() const { return FParent; }
    virtual void SetParent(TWinControl* Value);

    int Left() const { return FLeft; }
    void SetLeft(int Value) { SetBounds(Value, FTop, FWidth, FHeight); }
    int Top() const { return FTop; }
    void SetTop(int Value) { SetBounds(FLeft, Value, FWidth, FHeight); }
    int Width() const { return FWidth; }
    void SetWidth(int Value) { SetBounds(FLeft, FTop, Value, FHeight); }
    int Height() const { return FHeight; }
    void SetHeight(int Value) { SetBounds(FLeft, FTop, FWidth, Value); }
    virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    TRect BoundsRect() const { return Bounds(FLeft, FTop, FWidth, FHeight); }
    // The area inside the borders, at (0, 0).
    virtual TRect ClientRect() const;
    int ClientWidth() const { return ClientRect().Width(); }
    void SetClientWidth(int Value);
    int ClientHeight() const { return ClientRect().Height(); }
    void SetClientHeight(int Value);

    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign Value);
    TAnchors Anchors() const { return FAnchors; }
    void SetAnchors(TAnchors Value) { FAnchors = Value; }

    bool Visible() const { return FVisible; }
    virtual void SetVisible(bool Value);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Visible and every parent up to the form visible.
    bool Showing() const;
    bool Enabled() const { return FEnabled; }
    virtual void SetEnabled(bool Value);

    // Caption and Text are one property, shown as the control shows text.
    const std::string& Caption() const { return FCaption; }
    void SetCaption(std::string_view Value);
    const std::string& Text() const { return FCaption; }
    void SetText(std::string_view Value) { SetCaption(Value); }

    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    TFont& Font() { return *FFont; }
    void SetFont(const TFont& Value) { FFont->Assign(&Value); }
    // The font's stored properties (Font.Name, Font.Height, ...).
    TPersistent* StoredFont() const;
    const std::string& Hint() const { return FHint; }
    void SetHint(std::string_view Value);
    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool Value);
    TPopupMenu* PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(TPopupMenu* Value);
    int Cursor() const { return FCursor; }
    void SetCursor(int Value);
    TBiDiMode BiDiMode() const { return FBiDiMode; }
    // A control given a mode of its own stops following its parent.
    virtual void SetBiDiMode(TBiDiMode Value);
    // While true the control takes its parent's mode (and does when set).
    bool ParentBiDiMode() const { return FParentBiDiMode; }
    void SetParentBiDiMode(bool Value);
    bool UseRightToLeftReading() const { return FBiDiMode != bdLeftToRight; }
    // While one of these holds the control takes its parent's colour, font
    // or hint switch, and follows it; giving the control a colour, a font or
    // a hint switch of its own turns the matching one off.
    bool ParentColor() const { return FParentColor; }
    void SetParentColor(bool Value);
    bool ParentFont() const { return FParentFont; }
    void SetParentFont(bool Value);
    bool ParentShowHint() const { return FParentShowHint; }
    void SetParentShowHint(bool Value);

    TPoint ClientToScreen(TPoint P) const;
    TPoint ScreenToClient(TPoint P) const;
    void Invalidate();
    void Repaint();
    void Update();
    void BringToFront();
    void SendToBack();
    // Runs OnClick, as a user's click does.
    virtual void Click();
    // An accelerator character that the focused control did not take (or a
    // letter typed with Alt), offered to the form's visible, enabled
    // controls in turn; answers whether this control handled it.
    virtual bool DialogChar(char32_t Key);

    // The widget that shows the control.
    QWidget* Widget() const { return FWidget.get(); }
    // The form holding the control; nullptr outside one.
    TCustomForm* ParentForm() const;

    bool HasParent() const override { return true; }
    TComponent* GetParentComponent() const override;
    void SetParentComponent(TComponent* Value) override;

    // The mouse, captured by the control until every button is released.
    bool MouseCapture() const;
    void SetMouseCapture(bool Value);

    TDragMode DragMode() const { return FDragMode; }
    virtual void SetDragMode(TDragMode Value) { FDragMode = Value; }
    // The cursor over a control that accepts the drag.
    int DragCursor() const { return FDragCursor; }
    void SetDragCursor(int Value) { FDragCursor = Value; }
    // Begins dragging this control: at once, or once the pressed mouse has
    // moved more than Threshold pixels (-1: the platform's threshold).
    // Nothing while another drag is going on.
    void BeginDrag(bool Immediate, int Threshold = -1);
    // Drops where the pointer is (Drop) or cancels.
    void EndDrag(bool Drop);
    bool Dragging() const;
    // Something was dropped on the control.
    virtual void DragDrop(TObject* Source, int X, int Y);

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;
    TMouseWheelEvent OnMouseWheel;
    TNotifyEvent OnResize;
    TContextPopupEvent OnContextPopup;
    TStartDragEvent OnStartDrag;
    TDragOverEvent OnDragOver;
    TDragDropEvent OnDragDrop;
    TEndDragEvent OnEndDrag;

protected:
    // The fields behind Visible and Caption, set without their side effects
    // (a widget that changed them itself reports back).
    void SetVisibleField(bool Value) { FVisible = Value; }
    void StoreCaption(std::string_view Value) { FCaption = Value; }
    // The widget is made by the descendant's constructor.
    void SetWidget(QWidget* Widget);
    // Stops the widget's signals and events from reaching the control; the
    // first thing a destructor does, as freeing children and items makes Qt
    // report changes to a control that is going.
    void DetachWidget();
    // The widgets whose mouse events belong to the control (a view's viewport).
    void WatchWidget(QWidget* Widget);

    virtual void CaptionChanged();
    // The control's own mode changed: the widget's layout direction
    // follows and every child hears ParentBiDiModeChanged.
    virtual void BiDiModeChanged();
    // The parent's mode changed (or the control got a parent): a control
    // that follows its parent takes the parent's mode.
    virtual void ParentBiDiModeChanged();
    // The parent's colour, font, hint switch or look changed (or the control
    // got a parent): takes those its switches say it follows.
    virtual void ParentChanged();
    virtual void ColorChanged();
    virtual void FontChanged();
    void FontChange(TObject* Sender);
    void Notification(TComponent* AComponent, TOperation Operation) override;

    virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void MouseMove(TShiftState Shift, int X, int Y);
    virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
    // The pointer left the control.
    virtual void MouseLeave();
    virtual void DblClick();
    // Answers whether the wheel was handled.
    virtual bool DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos);
    // The popup menu opens when nobody handles the request.
    virtual void DoContextPopup(TPoint MousePos, bool& Handled);
    virtual void Resize();
    // Whether a left-button release inside the control is a click (controls
    // that click by their own rules answer false).
    virtual bool ClicksOnRelease() const;
    void DefineProperties(TFiler& Filer) override;

    // Dragging: the drag begins, something is dragged over the control (the
    // default accepts when OnDragOver is set and says so), the drag ended.
    virtual void DoStartDrag(TDragObject*& DragObject);
    virtual void DragOver(TObject* Source, int X, int Y, TDragState State, bool& Accept);
    virtual void DoEndDrag(TObject* Target, int X, int Y);
    // The images shown at the pointer while this control is dragged.
    virtual TDragImageList* GetDragImages();
    // Whether a left press in automatic drag mode begins a drag; a control
    // that detects drags by its own rules answers false and gets the press.
    virtual bool DragOnPress() const { return true; }
    // The drag message's default handling (CM_DRAG, see dragdrop.h).
    void DragMsg(TMessage& Message);
    friend class TControlEvents;
    friend struct TDragDriver;
    friend class TDragControlObject;

    std::unique_ptr<QWidget> FWidget;

private:
    void ApplyBounds();
    // Each child hears ParentChanged.
    void TellChildren();

    TWinControl* FParent = nullptr;
    int FLeft = 0;
    int FTop = 0;
    int FWidth = 0;
    int FHeight = 0;
    TAlign FAlign = alNone;
    TAnchors FAnchors{akLeft, akTop};
    bool FVisible = true;
    bool FEnabled = true;
    bool FShowHint = false;
    std::string FCaption;
    std::string FHint;
    TColor FColor = clBtnFace;
    int FCursor = 0;
    TBiDiMode FBiDiMode = bdLeftToRight;
    bool FParentBiDiMode = true;
    bool FParentColor = false;
    bool FParentFont = false;
    bool FParentShowHint = false;
    bool FTakingParent = false;  // the values being set come from the parent
    std::unique_ptr<TFont> FFont;
    std::unique_ptr<TPersistent> FStoredFont;
    TPopupMenu* FPopupMenu = nullptr;
    TDragMode FDragMode = dmManual;
    int FDragCursor = -12;  // crDrag
    std::unique_ptr<TControlEvents> FEvents;

    friend class TWinControl;
    // The anchored distances to the parent's right and bottom edges.
    int FAnchorRight = 0;
    int FAnchorBottom = 0;
};

// Scroll bars of a window (SB_HORZ, SB_VERT).
constexpr int SB_HORZ = 0;
constexpr int SB_VERT = 1;

// The system's measures: the width of a vertical scroll bar and the height
// of a horizontal one, as the style draws them; 0 for any other index.
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYHSCROLL = 3;
int GetSystemMetrics(int Index);

struct TScrollInfo
{
    int Min = 0;
    int Max = 0;
    unsigned Page = 0;
    int Pos = 0;
};

class TWinControl : public TControl, public IWindowTarget
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TWinControl(TComponent* AOwner);
    ~TWinControl() override;

    int ControlCount() const { return static_cast<int>(FControls.size()); }
    TControl* Controls(int Index) const { return FControls[static_cast<std::size_t>(Index)]; }
    // The widget that child controls are placed in.
    virtual QWidget* ClientWidget() const;

    // The window handle: made on first use, gone with the control.
    HWND Handle();
    bool HandleAllocated() const { return FHandle != 0; }
    void HandleNeeded() { Handle(); }
    // A new handle in place of the old one (messages for the old one drop).
    void RecreateWnd();
    void DestroyHandle();

    // Messages reach WndProc; a descendant handles its own numbers and
    // passes the rest on.
    void WindowProc(TMessage& Message) override;
    LRESULT Perform(unsigned Msg, WPARAM WParam, LPARAM LParam);

    int TabOrder() const { return FTabOrder; }
    void SetTabOrder(int Value);
    bool TabStop() const { return FTabStop; }
    void SetTabStop(bool Value);
    bool Focused() const;
    bool CanFocus() const;
    void SetFocus();

    // The three-dimensional look of the control's edge; while ParentCtl3D
    // holds the control takes its parent's, and setting it turns that off.
    bool Ctl3D() const { return FCtl3D; }
    void SetCtl3D(bool Value);
    bool ParentCtl3D() const { return FParentCtl3D; }
    void SetParentCtl3D(bool Value);

    // Whether the control takes every key, Tab and arrows included.
    bool WantAllKeys() const { return FWantAllKeys; }
    void SetWantAllKeys(bool Value) { FWantAllKeys = Value; }
    // Whether the control takes Key itself where its window would use it:
    // Enter for the default button, Escape for the cancel one, Ctrl+Tab and
    // Ctrl+PageDown for the next page.
    virtual bool WantsKey(std::uint16_t /*Key*/) const { return FWantAllKeys; }

    // Window scroll bars, shown beside the client area on request.
    void ShowScrollBar(int Bar, bool Show);
    void SetScrollInfo(int Bar, const TScrollInfo& Info, bool Redraw = true);
    TScrollInfo GetScrollInfo(int Bar) const;
    void SetScrollPos(int Bar, int Pos);
    int GetScrollPos(int Bar) const;
    void EnableScrollBar(int Bar, bool Enable);
    bool ScrollBarVisible(int Bar) const;

    // The caret of this control: one per control, as the platform's.
    void CreateCaret(int Width, int Height);
    void SetCaretPos(int X, int Y);
    TPoint CaretPos() const;
    void ShowCaret();
    void HideCaret();
    void DestroyCaret();
    bool CaretVisible() const;

    // Lays the child controls out by Align and Anchors.
    void Realign();
    // Offers the character to each visible, enabled child in turn.
    bool DialogChar(char32_t Key) override;

    // With AutoSize the control takes the extent of its visible children in
    // the directions its alignment leaves free: the height under alTop and
    // alBottom, the width under alLeft and alRight, both under alNone.
    bool AutoSize() const { return FAutoSize; }
    virtual void SetAutoSize(bool Value);
    // The size-adjustment step; nothing without AutoSize or visible children.
    virtual void AdjustSize();
    // The client area without the window scroll bars.
    TRect ClientRect() const override;

    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TKeyPressEvent OnKeyPress;
    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;

    TComponent* GetChildParent() override { return this; }
    void GetChildren(const TGetChildProc& Proc, TComponent* Root) override;
    void Loaded() override;

protected:
    virtual void WndProc(TMessage& Message);
    virtual void CreateWnd();
    virtual void DestroyWnd();

    // A key that moves between the parts of a window (Ctrl+Tab, ...), from
    // this control or one inside it that does not want it; answers whether
    // it was taken. Before the focused control's own key handling, as a
    // shortcut is.
    virtual bool NavigationKey(std::uint16_t Key, TShiftState Shift);
    // Keys: answer true when the key was consumed.
    virtual void KeyDown(std::uint16_t& Key, TShiftState Shift);
    virtual void KeyUp(std::uint16_t& Key, TShiftState Shift);
    virtual void KeyPress(char32_t& Key);
    virtual void DoEnter();
    virtual void DoExit();
    void Resize() override;
    virtual void AlignControls(TRect& Rect);
    // A child control was placed in this one, or is about to leave it.
    virtual void ControlInserted(TControl* Control);
    virtual void ControlRemoving(TControl* Control);
    // A child's bounds changed other than by this control's alignment; an
    // aligned child realigns the control instead.
    virtual void ControlBoundsChanged(TControl* /*Control*/) {}
    // The look changed: a control that draws its edge by it updates it.
    virtual void Ctl3DChanged();
    void ParentChanged() override;

private:
    friend class TControl;
    friend class TControlEvents;
    friend class TCustomForm;
    friend bool DispatchKeyPress(TWinControl* Control, QKeyEvent* Event);
    friend bool DispatchKeyRelease(TWinControl* Control, QKeyEvent* Event);
    void InsertControl(TControl* Control);
    void RemoveControl(TControl* Control);
    void ScrollBarAction(int Bar, int Action);
    void LayoutScrollBars();

    std::vector<TControl*> FControls;  // not owned, but freed with this control
    HWND FHandle = 0;
    int FTabOrder = -1;
    bool FTabStop = false;
    bool FWantAllKeys = false;
    bool FCtl3D = true;
    bool FParentCtl3D = false;
    bool FAligning = false;
    bool FAutoSize = false;
    struct TBar;
    std::unique_ptr<TBar> FBars[2];
    std::unique_ptr<QWidget> FCaret;
    bool FCaretShown = false;
};

// A control with a canvas that paints itself through Paint.
class TCustomControl : public TWinControl
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TCustomControl(TComponent* AOwner);
    ~TCustomControl() override;

    // Valid during Paint only.
    TCanvas& Canvas() { return *FCanvas; }

    TNotifyEvent OnPaint;

protected:
    virtual void Paint();
    friend class TPaintWidget;
    void PaintWidget(QWidget* Device);
    // For a control whose Paint covers every pixel it is asked for: its
    // window is then not filled with its colour first.
    void SetOpaquePaint(bool Value) { FOpaquePaint = Value; }

private:
    std::unique_ptr<TCanvas> FCanvas;
    bool FOpaquePaint = false;
};

// A control without focus or window handle of its own that paints through
// Paint on its canvas and takes mouse input (action controls, tool buttons).
class TGraphicControl : public TControl
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TGraphicControl(TComponent* AOwner);
    ~TGraphicControl() override;

    // Valid during Paint only.
    TCanvas& Canvas() { return *FCanvas; }

protected:
    virtual void Paint();
    friend class TGraphicWidget;
    void PaintWidget(QWidget* Device);

private:
    std::unique_ptr<TCanvas> FCanvas;
};

// A graphic control (shapes, images, painted boxes) painted by OnPaint.
class TPaintBox : public TCustomControl
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TCustomControl::TCustomControl;
};

// The stored properties of a font (Font.Name, Font.Height, ...), written
// through to Font, for a component that stores fonts of its own.
std::unique_ptr<TPersistent> NewStoredFont(TFont* Font);

// The shift state of Qt's modifiers and buttons.
TShiftState ShiftStateOf(unsigned QtModifiers, unsigned QtButtons);
// The virtual-key code of a Qt key; 0 when none.
std::uint16_t VirtualKeyOf(int QtKey);
// As above, the digit row named by its key's position (the X server's
// keycodes 10 to 19) whatever the layout and Shift make of it: Shift+1 gives
// "!" on a US keyboard and the digits need Shift on a French one, yet
// Ctrl+Shift+1 is the key "1".
std::uint16_t VirtualKeyOf(int QtKey, unsigned NativeScanCode);

// The windowed control of a window handle; nullptr when none.
TWinControl* FindWinControl(HWND Handle);
// The mouse cursor's position on the screen.
TPoint GetCursorPos();
// Brings the window of Handle's form forward and activates it; false when
// Handle names no control.
bool SetForegroundWindow(HWND Handle);

// The control whose widget W is (or is inside); nullptr when none.
TControl* FindControlOf(const QObject* W);

// Stored-property helper: an event member published by name.
namespace gui_detail {
template <class M>
struct TFieldOf;
template <class C, class E>
struct TFieldOf<E C::*>
{
    using Class = C;
    using Event = E;
};
template <auto Field>
TMethodBase GetEventField(const TObject* O)
{
    using C = typename TFieldOf<decltype(Field)>::Class;
    return static_cast<const C*>(O)->*Field;
}
template <auto Field>
void SetEventField(TObject* O, const TMethodBase& V)
{
    using C = typename TFieldOf<decltype(Field)>::Class;
    using E = typename TFieldOf<decltype(Field)>::Event;
    static_cast<C*>(O)->*Field = E::FromBase(V);
}

template <class MP>
struct THandlerOf;
template <class C, class R, class... A>
struct THandlerOf<R (C::*)(A...)>
{
    using Class = C;
};
template <auto M>
TMethodBase BindHandler(TObject* O)
{
    using C = typename THandlerOf<decltype(M)>::Class;
    return MakeMethod(static_cast<C*>(O), M);
}
} // namespace gui_detail

// A form's handler that stored descriptions may name, of any event's shape:
// PublishedHandler<&TForm1::ListView1Compare>("ListView1Compare").
template <auto M>
constexpr TMethodEntry PublishedHandler(const char* Name)
{
    return TMethodEntry{Name, &gui_detail::BindHandler<M>};
}

template <auto Field>
constexpr TPropInfo EventProperty(const char* Name, const TTypeInfo& Type)
{
    TPropInfo P;
    P.Name = Name;
    P.PropType = &Type;
    P.GetMethod = &gui_detail::GetEventField<Field>;
    P.SetMethod = &gui_detail::SetEventField<Field>;
    return P;
}

// The stored test of a control's Ctl3D: a look taken from the parent goes
// with the parent.
bool Ctl3DStored(const TObject* Instance);

inline constexpr TTypeInfo TypeInfoMouseEvent = MakeMethodType("TMouseEvent");
inline constexpr TTypeInfo TypeInfoMouseMoveEvent = MakeMethodType("TMouseMoveEvent");
inline constexpr TTypeInfo TypeInfoKeyEvent = MakeMethodType("TKeyEvent");
inline constexpr TTypeInfo TypeInfoKeyPressEvent = MakeMethodType("TKeyPressEvent");
inline constexpr TTypeInfo TypeInfoMouseWheelEvent = MakeMethodType("TMouseWheelEvent");
inline constexpr TTypeInfo TypeInfoContextPopupEvent = MakeMethodType("TContextPopupEvent");
inline constexpr const char* AlignNames[] = {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient",
                                             "alCustom"};
inline constexpr TTypeInfo TypeInfoAlign = MakeEnumType("TAlign", AlignNames);
inline constexpr const char* AnchorNames[] = {"akLeft", "akTop", "akRight", "akBottom"};
inline constexpr TTypeInfo TypeInfoAnchorKind = MakeEnumType("TAnchorKind", AnchorNames);
inline constexpr TTypeInfo TypeInfoAnchors = MakeSetType("TAnchors", TypeInfoAnchorKind);
