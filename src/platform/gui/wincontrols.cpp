// Windowed controls: TWinControl with its children, focus, keys, scroll bars and caret; the controls that paint.

#include "controls.h"

#include "controls_p.h"
#include "dragdrop.h"
#include "forms.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>

namespace {

// A scroll bar that keeps its last picture: a repaint of its whole control
// (an editor's, on every keystroke) draws the bar again only when something
// it shows has changed. Under the mouse or pressed it paints as usual.
class TScrollBarWidget : public QScrollBar
{
public:
    using QScrollBar::QScrollBar;

protected:
    // With the bar at rest, the style option Qt would paint from now is compared with the one
    // behind the kept picture. Only a difference, or no picture, makes the style draw again, into
    // the image; the widget itself then just receives a copy of it.
    void paintEvent(QPaintEvent* Event) override
    {
        // Hover and press highlights depend on where the pointer is, which the kept option does
        // not record. Dropping the picture makes the first paint after the pointer leaves draw
        // afresh.
        if (underMouse() || isSliderDown() || QWidget::mouseGrabber() == this) {
            FPicture = QImage();
            QScrollBar::paintEvent(Event);
            return;
        }
        QStyleOptionSlider Option;
        initStyleOption(&Option);
        // Every part is drawn and none as active, because the branch above has already taken the
        // hovered and pressed cases.
        Option.subControls = QStyle::SC_All;
        Option.activeSubControls = QStyle::SC_None;
        const qreal Ratio = devicePixelRatio();
        if (FPicture.isNull() || !Shows(Option, Ratio)) {
            // The image is sized in device pixels: a 16 by 200 bar at ratio 1.5 needs 24 by 300.
            // Setting the ratio on the image lets the style go on drawing in logical coordinates.
            FPicture = QImage(Option.rect.size() * Ratio, QImage::Format_ARGB32_Premultiplied);
            FPicture.setDevicePixelRatio(Ratio);
            // A new QImage holds undefined pixels, and a style need not cover the whole rectangle,
            // so it is cleared first.
            FPicture.fill(Qt::transparent);
            QPainter P(&FPicture);
            style()->drawComplexControl(QStyle::CC_ScrollBar, &Option, &P, this);
            P.end();
            FShown = Option;
            FRatio = Ratio;
            FStyle = style();
        }
        QPainter P(this);
        P.drawImage(0, 0, FPicture);
    }

private:
    // Whatever can change the look of the resting bar has to be compared here, or a stale picture
    // stays on screen. The state field covers, for example, a bar being disabled.
    bool Shows(const QStyleOptionSlider& O, qreal Ratio) const
    {
        const QStyleOptionSlider& K = FShown;
        return Ratio == FRatio && style() == FStyle && O.rect == K.rect && O.state == K.state &&
               O.direction == K.direction && O.palette == K.palette && O.minimum == K.minimum &&
               O.maximum == K.maximum && O.orientation == K.orientation && O.sliderPosition == K.sliderPosition &&
               O.sliderValue == K.sliderValue && O.singleStep == K.singleStep && O.pageStep == K.pageStep &&
               O.upsideDown == K.upsideDown;
    }

    QImage FPicture;
    QStyleOptionSlider FShown;
    qreal FRatio = 0;
    // Kept only to be compared by address with the current style, never to be called through.
    const QStyle* FStyle = nullptr;
};

} // namespace

// One scroll bar of a control: FBars[1] is the vertical one, FBars[0] the horizontal. Shown
// records what was asked for, because Qt calls a widget invisible while its parent is hidden, and
// the layout must not depend on that.
struct TWinControl::TBar
{
    std::unique_ptr<QScrollBar> Bar;
    // Kept as the caller gave it, since its Max counts the page and Qt's maximum does not. Its Pos
    // is the last position the program set, not that of a thumb being dragged.
    TScrollInfo Info;
    bool Shown = false;
};

namespace {

constexpr TPropInfo WinControlProps[] = {
    Property<&TWinControl::TabOrder, &TWinControl::SetTabOrder>("TabOrder", TypeInfoInteger).WithDefault(-1),
    Property<&TWinControl::TabStop, &TWinControl::SetTabStop>("TabStop", TypeInfoBoolean),
    EventProperty<&TWinControl::OnKeyDown>("OnKeyDown", TypeInfoKeyEvent),
    EventProperty<&TWinControl::OnKeyUp>("OnKeyUp", TypeInfoKeyEvent),
    EventProperty<&TWinControl::OnKeyPress>("OnKeyPress", TypeInfoKeyPressEvent),
    EventProperty<&TWinControl::OnEnter>("OnEnter", TypeInfoNotifyEvent),
    EventProperty<&TWinControl::OnExit>("OnExit", TypeInfoNotifyEvent),
};

} // namespace

constinit const TClassInfo TWinControl::ClassInfo =
    MakeClassInfo<TWinControl>("TWinControl", &TControl::ClassInfo, WinControlProps);

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

// The value needs storing only when it is the control's own; one that follows the parent is taken
// from there again. Instance must be a TWinControl, as the cast is unchecked.
bool Ctl3DStored(const TObject* Instance)
{
    return !static_cast<const TWinControl*>(Instance)->ParentCtl3D();
}

// Setting the value directly ends the following of the parent. When ParentChanged makes the call,
// FTakingParent is set and the link survives.
void TWinControl::SetCtl3D(bool Value)
{
    if (Value == FCtl3D)
        return;
    FCtl3D = Value;
    if (!FTakingParent)
        FParentCtl3D = false;
    Ctl3DChanged();
    TellChildren();
}

// Turning this on takes the parent's value at once; turning it off leaves the current value in
// place.
void TWinControl::SetParentCtl3D(bool Value)
{
    FParentCtl3D = Value;
    if (Value)
        ParentChanged();
}

void TWinControl::Ctl3DChanged() {}

void TWinControl::ParentChanged()
{
    TControl::ParentChanged();
    if (!FParentCtl3D || !Parent())
        return;
    // The flag is put back on an exception too. Left set, it would make a later direct SetCtl3D
    // keep following the parent.
    const bool Was = std::exchange(FTakingParent, true);
    try {
        SetCtl3D(Parent()->Ctl3D());
    } catch (...) {
        FTakingParent = Was;
        throw;
    }
    FTakingParent = Was;
}

TWinControl::~TWinControl()
{
    DetachWidget();
    // Children go first, while this control's widget still holds theirs.
    while (!FControls.empty()) {
        // The loop ends only because RemoveControl takes the child off the list. It also unhooks
        // the child's widget, so that Qt does not delete it along with this control's widget.
        TControl* Child = FControls.back();
        RemoveControl(Child);
        delete Child;
    }
    DestroyHandle();
    // The caret and the bars are children of the control's widget but owned here. They must go
    // before that widget, or Qt would delete them with it and their owners would delete them a
    // second time.
    FCaret.reset();
    for (auto& B : FBars)
        B.reset();
}

QWidget* TWinControl::ClientWidget() const
{
    return Widget();
}

void TWinControl::InsertControl(TControl* Control)
{
    FControls.push_back(Control);
    Control->FParent = this;
    if (QWidget* W = Control->Widget()) {
        // Qt hides a widget when its parent changes, so its bounds and visibility are applied
        // again after the move.
        W->setParent(ClientWidget());
        Control->ApplyBounds();
        W->setVisible(Control->Visible());
    }
    const TRect R = ClientRect();
    // The distances to the right and bottom edges are measured now for AlignControls to restore
    // later. In a client area 300 wide, a control at 200 with width 80 gets an FAnchorRight of 20.
    Control->FAnchorRight = R.Width() - (Control->Left() + Control->Width());
    Control->FAnchorBottom = R.Height() - (Control->Top() + Control->Height());
    ControlInserted(Control);
    if (Control->Align() != alNone)
        Realign();
}

void TWinControl::ControlInserted(TControl*) {}

void TWinControl::Loaded()
{
    TControl::Loaded();
    Realign();
}

void TWinControl::ControlRemoving(TControl*) {}

// The control is unlinked but not deleted; that stays with the caller. ControlRemoving runs first,
// while the control is still in the list and still has its parent.
void TWinControl::RemoveControl(TControl* Control)
{
    ControlRemoving(Control);
    std::erase(FControls, Control);
    Control->FParent = nullptr;
    if (QWidget* W = Control->Widget()) {
        W->hide();
        W->setParent(nullptr);
    }
}

// Only controls owned by Root are reported, so a child that belongs to some other component is
// passed over.
void TWinControl::GetChildren(const TGetChildProc& Proc, TComponent* Root)
{
    for (TControl* C : FControls)
        if (C->Owner() == Root)
            Proc(C);
}

// Asking for the handle creates it on first use; code that only wants to know whether one exists
// must test FHandle.
HWND TWinControl::Handle()
{
    if (!FHandle)
        CreateWnd();
    return FHandle;
}

void TWinControl::CreateWnd()
{
    FHandle = AllocateHWnd(this);
}

void TWinControl::DestroyWnd()
{
    // FHandle is cleared before the release call runs, so anything that looks at it meanwhile
    // already finds 0.
    DeallocateHWnd(std::exchange(FHandle, 0));
}

void TWinControl::DestroyHandle()
{
    if (FHandle)
        DestroyWnd();
}

// A control without a handle is left alone: the next call of Handle creates one anyway.
void TWinControl::RecreateWnd()
{
    if (!FHandle)
        return;
    DestroyHandle();
    HandleNeeded();
}

void TWinControl::WindowProc(TMessage& Message)
{
    WndProc(Message);
}

void TWinControl::WndProc(TMessage& Message)
{
    switch (Message.Msg) {
    case CM_RELEASE:
        // The control is destroyed inside its own method. Nothing after this may touch a member,
        // and that includes an override once its inherited call returns; WindowProc and Perform
        // use only the message afterwards.
        delete this;
        return;
    case CM_DRAG:
        DragMsg(Message);
        return;
    default:
        return;
    }
}

// The message is handled before the call returns. Result starts at 0, so a message nobody answers
// yields 0.
LRESULT TWinControl::Perform(unsigned Msg, WPARAM WParam, LPARAM LParam)
{
    TMessage Message{Msg, WParam, LParam, 0};
    WindowProc(Message);
    return Message.Result;
}

void TWinControl::SetTabOrder(int Value)
{
    FTabOrder = Value;
}

void TWinControl::SetTabStop(bool Value)
{
    FTabStop = Value;
}

// Focus may sit on an inner widget of the control, so descendants count too. The FindControlOf
// test then rules out a focused child control, which lies inside this widget but is a control of
// its own.
bool TWinControl::Focused() const
{
    const QWidget* F = QApplication::focusWidget();
    return F && Widget() && (F == Widget() || Widget()->isAncestorOf(F)) && FindControlOf(F) == this;
}

// One hidden or disabled control anywhere up the parent chain is enough to refuse the focus.
bool TWinControl::CanFocus() const
{
    for (const TControl* C = this; C; C = C->Parent())
        if (!C->Visible() || !C->Enabled())
            return false;
    return true;
}

void TWinControl::SetFocus()
{
    if (!Widget())
        return;
    // Qt gives the keyboard only to a widget in the active window, hence the activation first.
    Widget()->activateWindow();
    Widget()->setFocus(Qt::OtherFocusReason);
}

bool TWinControl::NavigationKey(std::uint16_t, TShiftState)
{
    return false;
}

void TWinControl::KeyDown(std::uint16_t& Key, TShiftState Shift)
{
    // Key is passed by reference, so a handler's change to it reaches the caller.
    OnKeyDown(this, Key, Shift);
}

void TWinControl::KeyUp(std::uint16_t& Key, TShiftState Shift)
{
    OnKeyUp(this, Key, Shift);
}

void TWinControl::KeyPress(char32_t& Key)
{
    OnKeyPress(this, Key);
}

void TWinControl::DoEnter()
{
    OnEnter(this);
}

void TWinControl::DoExit()
{
    OnExit(this);
}

void TWinControl::Resize()
{
    LayoutScrollBars();
    // Children are laid out here only when they sit directly on the control's own widget.
    if (ClientWidget() == Widget())
        Realign();
    TControl::Resize();
}

void TWinControl::Realign()
{
    // A control being read is laid out once, when the whole tree is there.
    if (FAligning || HasState(csLoading))
        return;
    // Setting the children's bounds can lead back here; the flag makes such a nested call return
    // at once. It is cleared on an exception as well, or the control would never lay out its
    // children again.
    FAligning = true;
    try {
        TRect R = ClientRect();
        AlignControls(R);
    } catch (...) {
        FAligning = false;
        throw;
    }
    FAligning = false;
}

// The first visible and enabled child that takes the key ends the search. The search goes depth
// first, since a child with children of its own runs this same loop.
bool TWinControl::DialogChar(char32_t Key)
{
    // By index: a handler may free controls behind the one that ran.
    for (std::size_t I = 0; I < FControls.size(); ++I) {
        TControl* C = FControls[I];
        if (C->Visible() && C->Enabled() && C->DialogChar(Key))
            return true;
    }
    return false;
}

void TWinControl::SetAutoSize(bool Value)
{
    if (Value == FAutoSize)
        return;
    FAutoSize = Value;
    if (Value)
        AdjustSize();
}

void TWinControl::AdjustSize()
{
    if (!FAutoSize || HasState(csLoading))
        return;
    const TAlign A = Align();
    // A side that the alignment dictates is not free to follow the contents: alTop and alBottom
    // fix the width, alLeft and alRight the height, and alClient both.
    const bool FreeWidth = A == alNone || A == alLeft || A == alRight;
    const bool FreeHeight = A == alNone || A == alTop || A == alBottom;
    if (!FreeWidth && !FreeHeight)
        return;
    int Right = 0, Bottom = 0;
    bool Any = false;
    for (const TControl* C : FControls) {
        if (!C->Visible())
            continue;
        Any = true;
        Right = std::max(Right, C->Left() + C->Width());
        Bottom = std::max(Bottom, C->Top() + C->Height());
    }
    // With no visible child there is nothing to measure, and the control keeps its size instead of
    // shrinking to nothing.
    if (!Any)
        return;
    const TRect Client = ClientRect();
    // The difference between outer and client width is kept around the contents. With a width of
    // 200, a client width of 190 and the rightmost child ending at 150, the new width is 160.
    const int W = FreeWidth ? Width() - Client.Width() + Right : Width();
    const int H = FreeHeight ? Height() - Client.Height() + Bottom : Height();
    SetBounds(Left(), Top(), W, H);
}

// R is the space still free, and each aligned control cuts its strip from it. In 200 by 100, an
// alTop control 20 high takes the full width, an alLeft one 50 wide then gets the 80 below it, and
// alClient the remaining 150 by 80. Controls with the same alignment stack from the edge in list
// order.
void TWinControl::AlignControls(TRect& R)
{
    constexpr TAlign Order[] = {alTop, alBottom, alLeft, alRight, alClient};
    for (TAlign A : Order) {
        for (TControl* C : FControls) {
            if (C->Align() != A || !C->Visible())
                continue;
            switch (A) {
            case alTop:
                C->SetBounds(R.Left, R.Top, R.Width(), C->Height());
                // The height is read again after SetBounds, so R shrinks by what the control
                // really ended up with.
                R.Top += C->Height();
                break;
            case alBottom:
                C->SetBounds(R.Left, R.Bottom - C->Height(), R.Width(), C->Height());
                R.Bottom -= C->Height();
                break;
            case alLeft:
                C->SetBounds(R.Left, R.Top, C->Width(), R.Height());
                R.Left += C->Width();
                break;
            case alRight:
                C->SetBounds(R.Right - C->Width(), R.Top, C->Width(), R.Height());
                R.Right -= C->Width();
                break;
            default:
                // R is not reduced here, so several alClient controls all get the same rectangle.
                C->SetBounds(R.Left, R.Top, R.Width(), R.Height());
                break;
            }
        }
    }
    // Anchored controls keep their distances to the right and bottom edges.
    const TRect Client = ClientRect();
    for (TControl* C : FControls) {
        if (C->Align() != alNone)
            continue;
        const TAnchors A = C->Anchors();
        int L = C->Left(), T = C->Top(), W = C->Width(), H = C->Height();
        // Both side anchors stretch the control; the right one alone moves it. With FAnchorRight
        // 20 and a client width grown to 400, a control at 200 anchored on both sides becomes 180
        // wide, while one 80 wide anchored right only moves to 300. The vertical case below works
        // the same way.
        if (A.Contains(akRight)) {
            if (A.Contains(akLeft))
                W = Client.Width() - C->FAnchorRight - L;
            else
                L = Client.Width() - C->FAnchorRight - W;
        }
        if (A.Contains(akBottom)) {
            if (A.Contains(akTop))
                H = Client.Height() - C->FAnchorBottom - T;
            else
                T = Client.Height() - C->FAnchorBottom - H;
        }
        C->SetBounds(L, T, W, H);
    }
}

// Scroll bars.

void TWinControl::ShowScrollBar(int Bar, bool Show)
{
    // Any value other than SB_VERT means the horizontal bar. The widget is made on the first show,
    // so hiding a bar that was never shown costs nothing.
    auto& B = FBars[Bar == SB_VERT ? 1 : 0];
    if (!B) {
        if (!Show)
            return;
        B = std::make_unique<TBar>();
        B->Bar = std::make_unique<TScrollBarWidget>(Bar == SB_VERT ? Qt::Vertical : Qt::Horizontal, Widget());
        QScrollBar* S = B->Bar.get();
        const int Which = Bar;
        QObject::connect(S, &QScrollBar::actionTriggered, S,
                         [this, Which](int Action) { RunEvent(this, [&] { ScrollBarAction(Which, Action); }); });
        // Qt has no action code for letting go of the thumb, so -1 stands for it in
        // ScrollBarAction.
        QObject::connect(S, &QScrollBar::sliderReleased, S,
                         [this, Which] { RunEvent(this, [&] { ScrollBarAction(Which, -1); }); });
    }
    B->Shown = Show;
    B->Bar->setVisible(Show);
    LayoutScrollBars();
}

bool TWinControl::ScrollBarVisible(int Bar) const
{
    const auto& B = FBars[Bar == SB_VERT ? 1 : 0];
    return B && B->Shown;
}

// Giving a range also shows the bar, creating it when needed.
void TWinControl::SetScrollInfo(int Bar, const TScrollInfo& Info, bool)
{
    ShowScrollBar(Bar, true);
    auto& B = *FBars[Bar == SB_VERT ? 1 : 0];
    B.Info = Info;
    QScrollBar* S = B.Bar.get();
    // Signals are held back so that a position set by the program does not come back to the
    // control as scrolling by the user.
    const QSignalBlocker Quiet(S);
    // The platform's range counts the page; Qt's maximum is where the page starts.
    const int Page = static_cast<int>(Info.Page);
    // Min 0, Max 99 and Page 10 give a Qt maximum of 90, where the last page covers 90 to 99. A
    // page of 0 or 1 leaves 99, and a page larger than the range leaves only Min.
    S->setRange(Info.Min, std::max(Info.Min, Info.Max - std::max(Page - 1, 0)));
    S->setPageStep(std::max(Page, 1));
    S->setValue(Info.Pos);
}

TScrollInfo TWinControl::GetScrollInfo(int Bar) const
{
    const auto& B = FBars[Bar == SB_VERT ? 1 : 0];
    return B ? B->Info : TScrollInfo();
}

void TWinControl::SetScrollPos(int Bar, int Pos)
{
    auto& B = FBars[Bar == SB_VERT ? 1 : 0];
    if (!B)
        return;
    // Info keeps the position as given, while Qt bounds its own copy to the range.
    B->Info.Pos = Pos;
    const QSignalBlocker Quiet(B->Bar.get());
    B->Bar->setValue(Pos);
}

int TWinControl::GetScrollPos(int Bar) const
{
    return GetScrollInfo(Bar).Pos;
}

void TWinControl::EnableScrollBar(int Bar, bool Enable)
{
    auto& B = FBars[Bar == SB_VERT ? 1 : 0];
    if (B)
        B->Bar->setEnabled(Enable);
}

// When both bars show, each stops short of the corner they would share. In a widget of 200 by 100
// with bars 16 thick, the vertical one is 84 high and the horizontal one 184 wide.
void TWinControl::LayoutScrollBars()
{
    if (!Widget())
        return;
    const int W = Widget()->width();
    const int H = Widget()->height();
    const bool V = ScrollBarVisible(SB_VERT);
    const bool Hz = ScrollBarVisible(SB_HORZ);
    const int VW = V ? FBars[1]->Bar->sizeHint().width() : 0;
    const int HH = Hz ? FBars[0]->Bar->sizeHint().height() : 0;
    if (V)
        FBars[1]->Bar->setGeometry(W - VW, 0, VW, H - HH);
    if (Hz)
        FBars[0]->Bar->setGeometry(0, H - HH, W - VW, HH);
}

// The bars lie on the control's own widget, so their thickness is taken off here. It must come
// from the same size hints LayoutScrollBars uses, or children would slide under a bar or leave a
// gap.
TRect TWinControl::ClientRect() const
{
    TRect R = TControl::ClientRect();
    if (ScrollBarVisible(SB_VERT))
        R.Right -= FBars[1]->Bar->sizeHint().width();
    if (ScrollBarVisible(SB_HORZ))
        R.Bottom -= FBars[0]->Bar->sizeHint().height();
    return R;
}

// Turns what the user did on a Qt bar into the platform's scroll message, which the control
// answers by choosing the new position itself.
void TWinControl::ScrollBarAction(int Bar, int Action)
{
    auto& B = *FBars[Bar == SB_VERT ? 1 : 0];
    QScrollBar* S = B.Bar.get();
    unsigned Code = SB_ENDSCROLL;
    int Pos = S->sliderPosition();
    switch (Action) {
    case QAbstractSlider::SliderSingleStepAdd: Code = SB_LINEDOWN; break;
    case QAbstractSlider::SliderSingleStepSub: Code = SB_LINEUP; break;
    case QAbstractSlider::SliderPageStepAdd: Code = SB_PAGEDOWN; break;
    case QAbstractSlider::SliderPageStepSub: Code = SB_PAGEUP; break;
    case QAbstractSlider::SliderToMinimum: Code = SB_TOP; break;
    case QAbstractSlider::SliderToMaximum: Code = SB_BOTTOM; break;
    case QAbstractSlider::SliderMove: Code = SB_THUMBTRACK; break;
    case -1: Code = SB_THUMBPOSITION; break;
    default: return;
    }
    // The control moves the bar itself, through SetScrollPos.
    if (Code != SB_THUMBTRACK && Code != SB_THUMBPOSITION) {
        // Qt has already moved its slider for a line or page step but not yet taken that as the
        // value. Putting it back matters because Qt adopts the slider's position once this handler
        // returns: from 10 with a page of 5 it would land on 15, whatever the control decided.
        S->setSliderPosition(B.Info.Pos);
        Pos = B.Info.Pos;
    }
    Perform(Bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL, static_cast<WPARAM>(MakeLParam(Code, static_cast<unsigned>(Pos))), 0);
}

// The caret.

void TWinControl::CreateCaret(int Width, int Height)
{
    if (!Widget())
        return;
    FCaret = std::make_unique<QWidget>(Widget());
    // Clicks on the caret go through to the control beneath it.
    FCaret->setAttribute(Qt::WA_TransparentForMouseEvents);
    FCaret->setAutoFillBackground(true);
    QPalette P = FCaret->palette();
    P.setColor(QPalette::Window, Qt::black);
    FCaret->setPalette(P);
    // A width or height of 0 still gives a caret one pixel thick.
    FCaret->resize(std::max(Width, 1), std::max(Height, 1));
    FCaret->hide();
    FCaretShown = false;
}

void TWinControl::SetCaretPos(int X, int Y)
{
    if (FCaret)
        FCaret->move(X, Y);
}

TPoint TWinControl::CaretPos() const
{
    return FCaret ? TPoint(FCaret->x(), FCaret->y()) : TPoint();
}

// Calls are not counted as the platform counts them: one ShowCaret undoes any number of HideCaret
// calls.
void TWinControl::ShowCaret()
{
    if (!FCaret)
        return;
    FCaret->show();
    FCaret->raise();
    FCaretShown = true;
}

void TWinControl::HideCaret()
{
    if (!FCaret)
        return;
    FCaret->hide();
    FCaretShown = false;
}

void TWinControl::DestroyCaret()
{
    FCaret.reset();
    FCaretShown = false;
}

bool TWinControl::CaretVisible() const
{
    return FCaret && FCaretShown;
}

// ---------------------------------------------------------------- TCustomControl

constinit const TClassInfo TCustomControl::ClassInfo =
    MakeClassInfo<TCustomControl>("TCustomControl", &TWinControl::ClassInfo);
constinit const TClassInfo TPaintBox::ClassInfo = MakeClassInfo<TPaintBox>("TPaintBox", &TCustomControl::ClassInfo);

TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner), FCanvas(std::make_unique<TCanvas>())
{
    auto* W = new TPaintWidget(this);
    W->setFocusPolicy(Qt::StrongFocus);
    W->setMouseTracking(true);
    // Qt will not erase the background for this widget, so PaintWidget fills it, or Paint must
    // cover it.
    W->setAttribute(Qt::WA_OpaquePaintEvent);
    SetWidget(W);
}

TCustomControl::~TCustomControl()
{
    // The widget lives on while the base destructors run, so it is cut off from the control before
    // the canvas and the rest go.
    static_cast<TPaintWidget*>(Widget())->Detach();
}

void TCustomControl::Paint()
{
    OnPaint(this);
}

// The canvas is tied to the widget only for the length of one paint, and let go on an exception
// too. Brush and font are set anew each time, because the last Paint may have left others.
void TCustomControl::PaintWidget(QWidget* Device)
{
    FCanvas->SetDevice(Device);
    FCanvas->Brush().SetColor(Color());
    FCanvas->Brush().SetStyle(bsSolid);
    FCanvas->Font().Assign(&Font());
    try {
        // A control that sets FOpaquePaint has to cover its whole client area itself, since
        // nothing else clears it.
        if (!FOpaquePaint)
            FCanvas->FillRect(ClientRect());
        Paint();
    } catch (...) {
        FCanvas->SetDevice(nullptr);
        throw;
    }
    FCanvas->SetDevice(nullptr);
}

void TPaintWidget::paintEvent(QPaintEvent*)
{
    if (FControl)
        RunEvent(FControl, [&] { FControl->PaintWidget(this); });
}

// Answering false tells Qt that the focus did not move, and Tab then arrives as an ordinary key
// press.
bool TPaintWidget::focusNextPrevChild(bool Next)
{
    // A control that takes every key keeps Tab for itself.
    if (FControl && FControl->WantAllKeys())
        return false;
    return QWidget::focusNextPrevChild(Next);
}

// ---------------------------------------------------------------- TGraphicControl

constinit const TClassInfo TGraphicControl::ClassInfo =
    MakeClassInfo<TGraphicControl>("TGraphicControl", &TControl::ClassInfo);

// Unlike TCustomControl, the widget takes no focus and is not marked opaque, so what lies behind
// shows wherever Paint draws nothing.
TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner), FCanvas(std::make_unique<TCanvas>())
{
    auto* W = new TGraphicWidget(this);
    W->setFocusPolicy(Qt::NoFocus);
    W->setMouseTracking(true);
    SetWidget(W);
}

TGraphicControl::~TGraphicControl()
{
    static_cast<TGraphicWidget*>(Widget())->Detach();
}

void TGraphicControl::Paint() {}

// No background is filled here, which keeps the unpainted parts see-through.
void TGraphicControl::PaintWidget(QWidget* Device)
{
    FCanvas->SetDevice(Device);
    FCanvas->Font().Assign(&Font());
    try {
        Paint();
    } catch (...) {
        FCanvas->SetDevice(nullptr);
        throw;
    }
    FCanvas->SetDevice(nullptr);
}

void TGraphicWidget::paintEvent(QPaintEvent*)
{
    if (FControl)
        RunEvent(FControl, [&] { FControl->PaintWidget(this); });
}
