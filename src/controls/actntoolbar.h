#pragma once

// Styled toolbars of the system's own: containers that lay their child
// controls out in rows of one button height, wrapping them onto further rows
// or pushing them into an overflow popup; a cool bar that stacks toolbars in
// rows; a toolbar with a grip that can drag its window and a footer that
// lists what did not fit. Everything paints with six styles, one per button
// state, read from the current theme of the style manager.

#include "gstyles.h"
#include "stylemanager.h"

#include "controls.h"
#include "forms.h"
#include "stdctrls.h"

#include "interfaces.h"
#include "units.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TActnCustomToolBar;
class TCustomActionTheme;
class TChangeLink;

enum TButtonState : std::uint8_t { bsUp, bsOver, bsDown, bsFocused, bsDisabled, bsChecked };
constexpr int ButtonStateCount = 6;

enum TEdgeBorder : std::uint8_t { ebLeft, ebTop, ebRight, ebBottom };
using TEdgeBorders = TSet<TEdgeBorder, 4>;

// The style a state takes when the theme has no rule for its selector, and
// the selector's format ("%s" is the container's style name).
RogStyle DefaultButtonStyle(TButtonState State);
const char* ButtonStyleSelector(TButtonState State);

// A control that a container lays out by its own rules.
class IToolBarControl : public virtual IInterface
{
public:
    virtual void ToolStyleChanged(TStyleManager* Sender) = 0;
    virtual void ImagesChanged(TActnCustomToolBar* Sender) = 0;
    // The control's top inside a row band RowOffset below the row's top.
    virtual int GetControlTop(int RowOffset) = 0;
    virtual int GetControlHeight(int ButtonHeight, double CaptionFactor) = 0;
    // The width the control asks for.
    virtual int GetControlWidth(int ButtonHeight, double CaptionFactor) = 0;
    // Whether the control takes the row's spare width.
    virtual bool GetAutoWidth() = 0;
};

// A toolbar placed in a container.
class IToolBarToolBar : public virtual IInterface
{
public:
    virtual int GetRow() = 0;
    virtual void SetAutoSize(bool Value) = 0;
};

class IToolBarButton : public virtual IInterface
{
public:
    virtual bool GetEnabled() = 0;
    virtual void SetEnabled(bool Value) = 0;
    virtual std::string GetHint() = 0;
    virtual void SetHint(std::string_view Value) = 0;
    virtual std::string GetCaption() = 0;
    virtual void SetCaption(std::string_view Value) = 0;
};

// Registered with the style manager for its life when there is one;
// without a manager it keeps its default styles.
class TActnToolBarContainer : public TCustomControl, public IControlStyleNotify
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TActnToolBarContainer(TComponent* AOwner);
    ~TActnToolBarContainer() override;

    // Components are freed by their owner: the count is not used.
    int _AddRef() override { return -1; }
    int _Release() override { return -1; }

    TogStyle* getStyle(TButtonState State) const { return fStyles[State].get(); }
    // Copies Style into the state's style.
    void setStyle(TButtonState State, TogStyle* Style);

    int ButtonCount() const { return static_cast<int>(fButtons.size()); }
    TControl* getButton(int Index) const { return fButtons[static_cast<std::size_t>(Index)]; }

    int ButtonHeight() const { return fButtonHeight; }
    void SetButtonHeight(int Value);
    // The caption factor of the last layout, in tenths from 1 down to 0.
    double AllowCaption() const { return fAllowCaption; }
    bool Wrapable() const { return fWrapable; }
    void SetWrapable(bool Value) { DoSetWrapable(Value); }
    bool ReverseOrder() const { return fReverseOrder; }
    void SetReverseOrder(bool Value);
    void SetBiDiMode(TBiDiMode Value) override;

    void BeginUpdate();
    void EndUpdate();
    // Like BeginUpdate and EndUpdate, without the size adjustment: the bar
    // keeps its look while some of its controls are lent to the overflow
    // popup.
    void HoldLayout() { ++fUpdating; }
    void ReleaseLayout();
    // Moves a listed control to Index (kept inside the list), then lays
    // out again.
    void SetButtonIndex(TControl* Control, int Index);
    int IndexOfButton(const TControl* Control) const;
    // The layout, a repaint and the platform's resize handling (OnResize).
    void ResizeStep();

    // Called by the style manager: the styles again from its current theme.
    void ControlStyleChanged(TStyleManager* Sender) override;
    // The six styles from Theme, as the style manager's change does.
    void LoadStyles(TCustomActionTheme* Theme, TStyleManager* Sender);
    virtual void UpdateLayout();
    // Lays out the row, answering whether it placed any control.
    bool LayoutRow(int Row, int& Y);
    virtual void MeasureRow(int Row, int& AWidth, int& AHeight, int MaxWidth, double CaptionFactor);
    bool IsButtonInRow(TControl* Control, int Row) const;

    void Loaded() override;
    void SetParent(TWinControl* Value) override;
    // A size change while hidden reports no resize until shown: the layout
    // follows at once all the same.
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;

protected:
    virtual void ButtonOverflow(TControl* Control);
    virtual void DoSetWrapable(bool Value);
    virtual int GetUsableWidth();
    virtual int GetInsertIndex(TControl* Control);
    virtual std::string GetStyleName() const { return "toolbar"; }
    virtual int GetTopMargin() { return 0; }
    virtual int GetBottomMargin() { return 0; }
    // The footer keeps its place at the row's far end (the left one right
    // to left) whatever the row holds.
    virtual bool IsEndControl(TControl*) const { return false; }

    void Paint() override;
    void Resize() override;
    void CreateWnd() override;
    // WM_USER + 1 sets the height from its first parameter.
    void WndProc(TMessage& Message) override;
    void BiDiModeChanged() override {}
    void ParentBiDiModeChanged() override {}
    void ControlInserted(TControl* Control) override;
    void ControlRemoving(TControl* Control) override;
    // Every child is placed by the bar's own rules: a child shown, hidden,
    // realigned or given other bounds lays the bar out again.
    void AlignControls(TRect& Rect) override;
    void ControlBoundsChanged(TControl* Control) override;
    // The first step of every layout, before any row is placed.
    virtual void StartLayout() {}
    // The list walked in layout order.
    std::vector<TControl*>& Buttons() { return fButtons; }
    void InvalidateAll();
    bool LayingOut() const { return fLayingOut; }
    // Whether UpdateLayout would lay the controls out now.
    bool CanLayOut() const { return HandleAllocated() && fUpdating == 0 && !fLayingOut; }

private:
    void RegisterWithStyleManager();
    void UnregisterFromStyleManager();

    std::array<std::unique_ptr<TogStyle>, ButtonStateCount> fStyles;
    std::vector<TControl*> fButtons;
    int fButtonHeight = 22;
    double fAllowCaption = 1;
    bool fWrapable = true;
    bool fReverseOrder = false;
    int fUpdating = 0;
    bool fLayingOut = false;
    bool fRegistered = false;
};

class TActnCustomCoolBar : public TActnToolBarContainer
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TActnCustomCoolBar(TComponent* AOwner);
    ~TActnCustomCoolBar() override;

    TComponent* Images() const { return fImages; }
    // Nil, or a component implementing IImageList; anything else raises
    // Exception "IImageList expected" and the list stays.
    void SetImages(TComponent* Value);
    TComponent* DisabledImages() const { return fDisabledImages; }
    void SetDisabledImages(TComponent* Value);
    int Border() const { return fBorder; }
    void SetBorder(int Value);

    virtual TClass GetToolBarClass() const;
    // A toolbar of iClass (GetToolBarClass when nullptr) owned by this bar's
    // owner and placed on it.
    virtual TActnCustomToolBar* CreateToolBar(TClass iClass);

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;
    int GetTopMargin() override { return fBorder; }
    int GetBottomMargin() override { return 2 * fBorder; }

private:
    TComponent* fImages = nullptr;
    TComponent* fDisabledImages = nullptr;
    int fBorder = 2;
};

class TMyToolMover;
class TMyToolFooter;
class TMyToolButton;

class TActnCustomToolBar : public TActnToolBarContainer, public IToolBarToolBar, public IToolBarControl
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TActnCustomToolBar(TComponent* AOwner);
    ~TActnCustomToolBar() override;

    // Its own list; without one (and not while being written) its cool
    // bar's.
    TComponent* Images() const;
    void SetImages(TComponent* Value);
    TComponent* DisabledImages() const { return fDisabledImages; }
    void SetDisabledImages(TComponent* Value);
    int Row() const { return fRow; }
    void SetRow(int Value);
    TEdgeBorders EdgeBorders() const { return fEdgeBorders; }
    void SetEdgeBorders(TEdgeBorders Value) { fEdgeBorders = Value; }
    bool Flat() const { return fFlat; }
    void SetFlat(bool Value) { fFlat = Value; }
    // Reads always true; writing reaches every child control.
    void SetEnabled(bool Value) override;
    bool MoveWindow() const;
    void SetMoveWindow(bool Value);
    TMyToolMover* ToolMover() const { return fToolMover; }
    TMyToolFooter* Footer() const { return fFooter; }

    // Frees every child but the grip and the footer, last first.
    void Clear();
    TMyToolButton* AddButton();
    int CountButtons(TClass iClass) const;

    TRect ClientRect() const override;
    void SetVisible(bool Value) override;
    void GetChildren(const TGetChildProc& Proc, TComponent* Root) override;

    TNotifyEvent OnVisibleChange;

    // IToolBarToolBar
    int GetRow() override { return fRow; }
    void SetAutoSize(bool Value) override { TWinControl::SetAutoSize(Value); }
    // IToolBarControl
    void ToolStyleChanged(TStyleManager*) override {}
    void ImagesChanged(TActnCustomToolBar*) override {}
    int GetControlTop(int RowOffset) override { return RowOffset; }
    int GetControlHeight(int, double) override { return ButtonHeight(); }
    int GetControlWidth(int AButtonHeight, double CaptionFactor) override;
    bool GetAutoWidth() override { return false; }

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;
    void Paint() override;
    void Resize() override;
    void ButtonOverflow(TControl* Control) override;
    void DoSetWrapable(bool Value) override;
    int GetUsableWidth() override;
    int GetInsertIndex(TControl* Control) override;
    bool IsEndControl(TControl* Control) const override;
    void ControlRemoving(TControl* Control) override;
    // Every layout lists the overflow anew: controls freed, hidden, resized
    // or fitting again leave the footer, which shows only while something
    // overflows.
    void StartLayout() override;

private:
    void ImageListChange(TObject* Sender);
    void SendImagesChanged();

    TMyToolMover* fToolMover = nullptr;
    int fRow = 0;
    TEdgeBorders fEdgeBorders;
    bool fFlat = false;
    TMyToolFooter* fFooter = nullptr;
    TComponent* fImages = nullptr;
    TComponent* fDisabledImages = nullptr;
    // One link per list: a link reports for the last list it joined.
    std::unique_ptr<TChangeLink> FImageChangeLink;
    std::unique_ptr<TChangeLink> FDisabledImageChangeLink;
};

// ---------------------------------------------------------------------------
// Controls on the toolbars

enum TMyToolButtonStyle : std::uint8_t { tbsButton, tbsCheck, tbsDropDown, tbsSeparator, tbsDivider };

class TMyToolButton : public TGraphicControl, public IToolBarButton, public IToolBarControl
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TMyToolButton(TComponent* AOwner);
    ~TMyToolButton() override;

    // bsDisabled while disabled.
    TButtonState State() const;
    // Ignored while the button is down.
    void SetState(TButtonState Value);
    int ImageIndex() const { return fImageIndex; }
    void SetImageIndex(int Value);
    TMyToolButtonStyle Style() const { return fStyle; }
    void SetStyle(TMyToolButtonStyle Value);
    bool FixedWidth() const { return fFixedWidth; }
    void SetFixedWidth(bool Value);
    bool ShowCaption() const { return fShowCaption; }
    void SetShowCaption(bool Value);
    bool Down() const { return fState == bsChecked; }
    // For tbsCheck buttons only.
    void SetDown(bool Value);

    // The toolbar it sits on (also from the overflow popup). Raises
    // Exception "ToolBar has no parent" or "ToolBar parent class %s mismatch".
    TActnCustomToolBar* Toolbar() const;
    virtual void SetToolbar(TActnCustomToolBar* Value);
    virtual TogStyle* GetDrawStyle() const;
    virtual bool IsEnabled() const { return Enabled(); }
    virtual bool HasDropDown() const { return PopupMenu() != nullptr; }
    virtual void doDropDownMenu();

    void Click() override;
    bool DialogChar(char32_t Key) override;
    void SetVisible(bool Value) override;

    // IInterface: not counted.
    int _AddRef() override { return 1; }
    int _Release() override { return 1; }
    // IToolBarButton
    bool GetEnabled() override { return Enabled(); }
    void SetEnabled(bool Value) override { TControl::SetEnabled(Value); }
    std::string GetHint() override { return Hint(); }
    void SetHint(std::string_view Value) override { TControl::SetHint(Value); }
    std::string GetCaption() override { return Caption(); }
    void SetCaption(std::string_view Value) override { TControl::SetCaption(Value); }
    // IToolBarControl
    void ToolStyleChanged(TStyleManager*) override {}
    void ImagesChanged(TActnCustomToolBar*) override { Invalidate(); }
    int GetControlTop(int RowOffset) override { return RowOffset; }
    int GetControlHeight(int AButtonHeight, double) override { return AButtonHeight; }
    int GetControlWidth(int AButtonHeight, double CaptionFactor) override;
    bool GetAutoWidth() override { return false; }

protected:
    void Paint() override;
    void CaptionChanged() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseLeave() override;

private:
    void LayoutChanged();
    bool OverArrow(int X) const;
    void PaintImage(TRect& R);

    TButtonState fState = bsUp;
    int fImageIndex = -1;
    TMyToolButtonStyle fStyle = tbsButton;
    bool fFixedWidth = false;
    bool fShowCaption = false;
    bool fDisableClick = false;
};

class TMyToolEdit : public TEdit, public IToolBarControl
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TMyToolEdit(TComponent* AOwner);

    bool AutoWidth() const { return fAutoWidth; }
    // Both lay the container out again when they change.
    void SetAutoWidth(bool Value);
    int MinWidth() const { return fDesignWidth; }
    void SetMinWidth(int Value);
    // MinWidth while being written; writing also sets MinWidth.
    int Width() const;
    void SetWidth(int Value);

    int _AddRef() override { return 1; }
    int _Release() override { return 1; }
    void ToolStyleChanged(TStyleManager*) override {}
    void ImagesChanged(TActnCustomToolBar*) override {}
    int GetControlTop(int RowOffset) override { return RowOffset + 1; }
    int GetControlHeight(int AButtonHeight, double) override { return AButtonHeight - 2; }
    int GetControlWidth(int, double) override { return fDesignWidth; }
    bool GetAutoWidth() override { return fAutoWidth; }

private:
    bool fAutoWidth = true;
    int fDesignWidth = 0;
};

class TMyToolComboBox : public TComboBox, public IToolBarControl
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TMyToolComboBox(TComponent* AOwner);

    bool AutoWidth() const { return fAutoWidth; }
    // Both lay the container out again when they change.
    void SetAutoWidth(bool Value);
    int MinWidth() const { return fDesignWidth; }
    void SetMinWidth(int Value);
    // MinWidth while being written; writing sets MinWidth only while loading
    // or designing.
    int Width() const;
    void SetWidth(int Value);

    int _AddRef() override { return 1; }
    int _Release() override { return 1; }
    void ToolStyleChanged(TStyleManager*) override {}
    void ImagesChanged(TActnCustomToolBar*) override {}
    int GetControlTop(int RowOffset) override { return RowOffset + 1; }
    int GetControlHeight(int AButtonHeight, double) override { return AButtonHeight - 2; }
    int GetControlWidth(int, double) override { return fDesignWidth; }
    bool GetAutoWidth() override { return fAutoWidth; }

private:
    bool fAutoWidth = false;
    int fDesignWidth = 0;
};

// The painted strip at a toolbar's edge: the grip and the footer.
class TMyToolTip : public TGraphicControl, public IToolBarControl
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TMyToolTip(TComponent* AOwner);

    TButtonState State() const { return fState; }
    void SetState(TButtonState Value);
    // Its parent as a toolbar; nullptr on any other parent.
    TActnCustomToolBar* Toolbar() const;
    virtual int GetTipWidth() const { return 10; }

    int _AddRef() override { return 1; }
    int _Release() override { return 1; }
    void ToolStyleChanged(TStyleManager*) override {}
    void ImagesChanged(TActnCustomToolBar*) override { Invalidate(); }
    int GetControlTop(int RowOffset) override { return RowOffset; }
    int GetControlHeight(int AButtonHeight, double) override { return AButtonHeight; }
    int GetControlWidth(int, double) override { return GetTipWidth(); }
    bool GetAutoWidth() override { return false; }

protected:
    void Paint() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseLeave() override;

private:
    TButtonState fState = bsUp;
};

// Drags the top-level form of its parent with the mouse.
class TWinMoverController : public TComponent
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TWinMoverController(TComponent* AOwner);

    TWinControl* Parent() const { return fParent; }
    void SetParent(TWinControl* Value);
    bool Enabled() const { return fEnabled; }
    void SetEnabled(bool Value) { fEnabled = Value; }
    bool Dragging() const { return FinResize; }

    // X and Y are in the parent's client coordinates.
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    void MouseMove(TShiftState Shift, int X, int Y);
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
    // The pointer left the control that forwards to the controller.
    void MouseLeave();

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    bool Active() const { return fEnabled && fParent; }
    void MoveForm(int X, int Y);

    TWinControl* fParent = nullptr;
    bool fEnabled = false;
    bool FinResize = false;
    int fdx = 0;
    int fdy = 0;
};

class TMyToolMover : public TMyToolTip
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TMyToolMover(TComponent* AOwner);

    bool MoveWindow() const { return fMover->Enabled(); }
    void SetMoveWindow(bool Value) { fMover->SetEnabled(Value); }
    TWinMoverController* Mover() const { return fMover; }
    void SetParent(TWinControl* Value) override;

protected:
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseLeave() override;

private:
    TWinMoverController* fMover;  // owned by the grip
};

class TMyToolFooter : public TMyToolTip
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TMyToolFooter(TComponent* AOwner);
    ~TMyToolFooter() override;

    int GetTipWidth() const override { return 15; }
    // The overflow list; a control freed while listed leaves it at once.
    const std::vector<TControl*>& Controls() const { return fControls; }
    void Clear() { fControls.clear(); }
    // Only controls implementing IToolBarControl, each once.
    void AddControl(TControl* ctrl);
    void RemoveControl(TControl* ctrl);
    // Opens the overflow popup when the list is not empty.
    void Click() override;

protected:
    void Paint() override;

private:
    std::vector<TControl*> fControls;  // not owned
};

// The overflow popup: the listed controls, one under the other, lent by
// their toolbar while it is shown.
class TMyToolForm : public TCustomForm
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    TMyToolForm(TComponent* Owner, TPoint iOrigin, const std::vector<TControl*>& ls);
    ~TMyToolForm() override;

    TWinControl* SaveParent() const { return fSaveParent; }
    // Paints the frame; called by the client area's paint.
    virtual void Paint(TCanvas& Canvas);

protected:
    void CreateWnd() override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void KeyDown(std::uint16_t& Key, TShiftState Shift) override;
    void DoClose(TCloseAction& Action) override;
    void ControlRemoving(TControl* Control) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    void Lend();
    void GiveBack();

    TPoint fOrigin;
    TWinControl* fSaveParent = nullptr;
    std::vector<TControl*> fList;  // not owned
    // Where each listed control sat in its container's list, -1 when
    // unknown; the container is held from any layout while they are lent.
    std::vector<int> fPlaces;
    TActnToolBarContainer* fHeldBar = nullptr;
    bool fLent = false;
    std::unique_ptr<QObject> fPainter;
};

// Registers the tool edit, combo box and button for stored forms.
extern const TUnit UnitActnToolBar;
