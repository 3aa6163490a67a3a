/*
 * Builds the panel, bevel, splitter and timer on Qt's frames, labels and timers, and describes
 * their properties in tables that their ClassInfo objects carry. The bevel and timer setters store
 * a value and then call one private update method, which derives the Qt state from the fields, so
 * the order in which those properties arrive does not matter. The splitter works across three
 * mouse handlers instead: the press records the target and its size, moves compute from that
 * record, and the release ends the drag. RegisterExtControls passes the classes to
 * RegisterClasses.
 */
#include "extctrls.h"

#include "controls_p.h"
#include "forms.h"

#include <QFrame>
#include <QLabel>
#include <QTimer>

#include <algorithm>

namespace {

// The array holds names without values, so each name has to stand at the position of its
// enumerator: bvRaised is 2 in TBevelCut and the third name here.
constexpr const char* BevelCutNames[] = {"bvNone", "bvLowered", "bvRaised", "bvSpace"};
constexpr TTypeInfo BevelCutType = MakeEnumType("TBevelCut", BevelCutNames);
constexpr const char* BevelShapeNames[] = {"bsBox", "bsFrame", "bsTopLine", "bsBottomLine", "bsLeftLine",
                                           "bsRightLine", "bsSpacer"};
constexpr TTypeInfo BevelShapeType = MakeEnumType("TBevelShape", BevelShapeNames);
constexpr const char* BevelStyleNames[] = {"bsLowered", "bsRaised"};
constexpr TTypeInfo BevelStyleType = MakeEnumType("TBevelStyle", BevelStyleNames);

constexpr const char* AlignmentNames[] = {"taLeftJustify", "taRightJustify", "taCenter"};
constexpr TTypeInfo AlignmentType = MakeEnumType("TAlignment", AlignmentNames);

// The defaults equal the initial values of the fields in the class (bvRaised outside, bvNone
// inside, taCenter); a change to one side needs the same change on the other.
constexpr TPropInfo PanelProps[] = {
    Property<&TPanel::Alignment, &TPanel::SetAlignment>("Alignment", AlignmentType).WithDefault(taCenter),
    Property<&TPanel::BevelInner, &TPanel::SetBevelInner>("BevelInner", BevelCutType).WithDefault(bvNone),
    Property<&TPanel::BevelOuter, &TPanel::SetBevelOuter>("BevelOuter", BevelCutType).WithDefault(bvRaised),
};
constexpr TPropInfo BevelProps[] = {
    Property<&TBevel::Shape, &TBevel::SetShape>("Shape", BevelShapeType).WithDefault(bsBox),
    Property<&TBevel::Style, &TBevel::SetStyle>("Style", BevelStyleType).WithDefault(bsLowered),
};
constexpr TPropInfo SplitterProps[] = {
    Property<&TSplitter::MinSize, &TSplitter::SetMinSize>("MinSize", TypeInfoInteger).WithDefault(30),
    EventProperty<&TSplitter::OnMoved>("OnMoved", TypeInfoNotifyEvent),
};
// An ordinal type of its own, because Interval is unsigned and its range runs to UINT32_MAX.
constexpr TTypeInfo CardinalType = MakeOrdinalType(tkInteger, "Cardinal", 0, UINT32_MAX);
constexpr TPropInfo TimerProps[] = {
    Property<&TTimer::Enabled, &TTimer::SetEnabled>("Enabled", TypeInfoBoolean).WithDefault(1),
    Property<&TTimer::Interval, &TTimer::SetInterval>("Interval", CardinalType).WithDefault(1000),
    EventProperty<&TTimer::OnTimer>("OnTimer", TypeInfoNotifyEvent),
};

} // namespace

// ---------------------------------------------------------------- TPanel

constinit const TClassInfo TPanel::ClassInfo = MakeClassInfo<TPanel>("TPanel", &TWinControl::ClassInfo, PanelProps);

TPanel::TPanel(TComponent* AOwner) : TWinControl(AOwner)
{
    // The label is a child of the frame, so Qt deletes it with the frame. FCaptionLabel is set
    // before SetWidget and SetBounds because Resize and CaptionChanged use it without a null
    // check.
    auto* F = new QFrame;
    F->setAutoFillBackground(true);
    auto* L = new QLabel(F);
    L->setAlignment(Qt::AlignCenter);
    // Lets clicks on the caption through to the frame beneath; otherwise the label would get the
    // mouse events meant for the panel.
    L->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Puts the caption at the bottom of the stacking order, so other children of the frame are
    // drawn over it.
    L->lower();
    FCaptionLabel = L;
    SetWidget(F);
    SetBounds(0, 0, 185, 41);
    UpdateFrame();
    ColorChanged();
}

void TPanel::CaptionChanged()
{
    // The cast holds because the constructor stores nothing but a QLabel in this field.
    static_cast<QLabel*>(FCaptionLabel)->setText(ToQString(Caption()));
    FCaptionLabel->setGeometry(0, 0, Width(), Height());
}

void TPanel::Resize()
{
    // The caption spans the panel at whatever size it takes.
    FCaptionLabel->setGeometry(0, 0, Width(), Height());
    TWinControl::Resize();
}

void TPanel::ColorChanged()
{
    TWinControl::ColorChanged();
}

void TPanel::SetAlignment(TAlignment Value)
{
    FAlignment = Value;
    // Anything but left or right is centred. The vertical flag is added back at the end because
    // QLabel's setAlignment replaces both directions at once.
    Qt::Alignment Across = Qt::AlignHCenter;
    if (Value == taLeftJustify)
        Across = Qt::AlignLeft;
    else if (Value == taRightJustify)
        Across = Qt::AlignRight;
    static_cast<QLabel*>(FCaptionLabel)->setAlignment(Across | Qt::AlignVCenter);
}

void TPanel::SetBevelOuter(TBevelCut Value)
{
    FBevelOuter = Value;
    UpdateFrame();
}

void TPanel::SetBevelInner(TBevelCut Value)
{
    FBevelInner = Value;
    UpdateFrame();
}

// A QFrame draws one bevel, so the outer cut wins and the inner one counts only when the outer is
// bvNone. With bvNone outside and bvLowered inside the frame is sunken; with bvRaised outside and
// bvLowered inside it is raised.
void TPanel::UpdateFrame()
{
    auto* F = static_cast<QFrame*>(Widget());
    if (FBevelOuter == bvNone && FBevelInner == bvNone) {
        F->setFrameStyle(QFrame::NoFrame);
        return;
    }
    const TBevelCut Cut = FBevelOuter != bvNone ? FBevelOuter : FBevelInner;
    F->setFrameStyle(QFrame::Panel | (Cut == bvLowered ? QFrame::Sunken : QFrame::Raised));
}

// ---------------------------------------------------------------- TBevel

constinit const TClassInfo TBevel::ClassInfo = MakeClassInfo<TBevel>("TBevel", &TControl::ClassInfo, BevelProps);

TBevel::TBevel(TComponent* AOwner) : TControl(AOwner)
{
    SetWidget(new QFrame);
    SetBounds(0, 0, 50, 50);
    UpdateFrame();
}

void TBevel::SetShape(TBevelShape Value)
{
    FShape = Value;
    UpdateFrame();
}

void TBevel::SetStyle(TBevelStyle Value)
{
    FStyle = Value;
    UpdateFrame();
}

// Combines the shape and the shadow in the single value setFrameStyle takes. bsBox and bsFrame
// share the default branch, and bsSpacer draws nothing, so the style has no effect on it.
void TBevel::UpdateFrame()
{
    auto* F = static_cast<QFrame*>(Widget());
    const int Shadow = FStyle == bsLowered ? QFrame::Sunken : QFrame::Raised;
    switch (FShape) {
    case bsTopLine: case bsBottomLine: F->setFrameStyle(QFrame::HLine | Shadow); break;
    case bsLeftLine: case bsRightLine: F->setFrameStyle(QFrame::VLine | Shadow); break;
    case bsSpacer: F->setFrameStyle(QFrame::NoFrame); break;
    default: F->setFrameStyle(QFrame::Box | Shadow); break;
    }
}

// ---------------------------------------------------------------- TSplitter

constinit const TClassInfo TSplitter::ClassInfo =
    MakeClassInfo<TSplitter>("TSplitter", &TControl::ClassInfo, SplitterProps);

TSplitter::TSplitter(TComponent* AOwner) : TControl(AOwner)
{
    SetWidget(new QWidget);
    SetBounds(0, 0, 3, 100);
    SetAlign(alLeft);
    SetCursor(crHSplit);
}

// Finds the neighbour by exact edges: with alLeft, a control at Left 0 and Width 120 matches a
// splitter at Left 120, and a gap of one pixel is no match. The first match in the parent's order
// is taken; without a parent, or with another alignment, the answer is nullptr.
TControl* TSplitter::FindTarget() const
{
    if (!Parent())
        return nullptr;
    // The neighbour: the control aligned to the same side whose edge touches the splitter's.
    for (int I = 0; I < Parent()->ControlCount(); ++I) {
        TControl* C = Parent()->Controls(I);
        if (C == this || C->Align() != Align() || !C->Visible())
            continue;
        switch (Align()) {
        case alLeft: if (C->Left() + C->Width() == Left()) return C; break;
        case alRight: if (C->Left() == Left() + Width()) return C; break;
        case alTop: if (C->Top() + C->Height() == Top()) return C; break;
        case alBottom: if (C->Top() == Top() + Height()) return C; break;
        default: break;
        }
    }
    return nullptr;
}

void TSplitter::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TControl::MouseDown(Button, Shift, X, Y);
    if (Button != mbLeft)
        return;
    FTarget = FindTarget();
    if (!FTarget)
        return;
    FDragging = true;
    // Kept in screen coordinates because the splitter itself moves when its target is resized,
    // which would shift client coordinates under a resting pointer.
    FDownPos = ClientToScreen({X, Y});
    FStartSize = Align() == alLeft || Align() == alRight ? FTarget->Width() : FTarget->Height();
}

// Each move starts again from the size at the press, so clamping leaves no error behind. With
// alLeft, a start width of 200 and a pointer 40 pixels to the left, the width becomes 160; at 180
// pixels to the left it would be 20 and is raised to the default minimum of 30.
void TSplitter::MouseMove(TShiftState Shift, int X, int Y)
{
    TControl::MouseMove(Shift, X, Y);
    if (!FDragging || !FTarget)
        return;
    const TPoint P = ClientToScreen({X, Y});
    int Size = FStartSize;
    switch (Align()) {
    case alLeft: Size += P.X - FDownPos.X; break;
    // The target lies on the far side of the splitter here, so moving right makes it narrower;
    // alBottom reverses the sign for the same reason.
    case alRight: Size -= P.X - FDownPos.X; break;
    case alTop: Size += P.Y - FDownPos.Y; break;
    case alBottom: Size -= P.Y - FDownPos.Y; break;
    default: return;
    }
    Size = std::max(Size, FMinSize);
    if (Align() == alLeft || Align() == alRight)
        FTarget->SetWidth(Size);
    else
        FTarget->SetHeight(Size);
}

void TSplitter::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TControl::MouseUp(Button, Shift, X, Y);
    if (!FDragging)
        return;
    // Cleared before the handler runs, so that mouse moves arriving while OnMoved is at work no
    // longer resize the target.
    FDragging = false;
    OnMoved(this);
}

// ---------------------------------------------------------------- TTimer

constinit const TClassInfo TTimer::ClassInfo = MakeClassInfo<TTimer>("TTimer", &TComponent::ClassInfo, TimerProps);

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner), FTimer(std::make_unique<QTimer>())
{
    // The QTimer is also the context object of the connection, which therefore ends with it; the
    // captured this stays valid because the timer is a member of the component.
    QObject::connect(FTimer.get(), &QTimer::timeout, FTimer.get(), [this] {
        const TCallActionScope Action(TCallActionScope::akTimer);
        RunEvent(this, [this] { OnTimer(this); });
    });
    // Enabled is true and Interval 1000 from the start, so a timer made in code can run without
    // any setter being called.
    UpdateTimer();
}

// Defined here, where QTimer is a complete type; the header only declares it, and the unique_ptr
// needs the full type to delete it.
TTimer::~TTimer() = default;

void TTimer::SetInterval(unsigned Value)
{
    if (Value == FInterval)
        return;
    FInterval = Value;
    UpdateTimer();
}

void TTimer::SetEnabled(bool Value)
{
    if (Value == FEnabled)
        return;
    FEnabled = Value;
    UpdateTimer();
}

void TTimer::Loaded()
{
    TComponent::Loaded();
    // Setters called during reading leave the timer stopped because of csLoading, so it is started
    // here, after the base has handled the end of loading.
    UpdateTimer();
}

void TTimer::UpdateTimer()
{
    // Stopping first covers each case that must not run. The test for a positive interval matters
    // because a QTimer with interval 0 fires on every pass of the event loop.
    FTimer->stop();
    // A timer runs only with an interval and not while its form is being read.
    if (FEnabled && FInterval > 0 && !HasState(csLoading))
        FTimer->start(static_cast<int>(FInterval));
}

void RegisterExtControls()
{
    RegisterClasses({&TPanel::ClassInfo, &TBevel::ClassInfo, &TSplitter::ClassInfo, &TTimer::ClassInfo,
                     &TPaintBox::ClassInfo});
}
