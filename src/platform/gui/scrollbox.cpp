/*
 * Scrolls the children of a box by moving them, with one TControlScrollBar per direction holding
 * range and position. Scroll messages pass from WndProc through ScrollMessage to SetPosition,
 * which clamps the value, has the box shift its children, refreshes the shown bar and then calls
 * ScrollPositionChanged. Changes of range, visibility or size go through UpdateScrollBars instead,
 * which decides which bars show and clamps both positions again. Bar and box call each other: the
 * box owns the bars, and each bar keeps a plain pointer back.
 */
#include "scrollbox.h"

#include "typinfo.h"

#include <algorithm>

#include <QFrame>

// TControlScrollBar

namespace {

constexpr TPropInfo ControlScrollBarProps[] = {
    Property<&TControlScrollBar::Increment, &TControlScrollBar::SetIncrement>("Increment", TypeInfoInteger)
        .WithDefault(8),
    Property<&TControlScrollBar::Range, &TControlScrollBar::SetRange>("Range", TypeInfoInteger).WithDefault(0),
    Property<&TControlScrollBar::Position, &TControlScrollBar::SetPosition>("Position", TypeInfoInteger)
        .WithDefault(0),
    Property<&TControlScrollBar::Tracking, &TControlScrollBar::SetTracking>("Tracking", TypeInfoBoolean)
        .WithDefault(false),
    Property<&TControlScrollBar::Visible, &TControlScrollBar::SetVisible>("Visible", TypeInfoBoolean)
        .WithDefault(true),
};

}  // namespace

constinit const TClassInfo TControlScrollBar::ClassInfo =
    MakeClassInfo<TControlScrollBar>("TControlScrollBar", &TPersistent::ClassInfo, ControlScrollBarProps);

TControlScrollBar::TControlScrollBar(TScrollBox* AControl, TScrollBarKind AKind) : FControl(AControl), FKind(AKind)
{
}

int TControlScrollBar::ClientExtent() const
{
    // The extent beside the bars: a shown bar takes its room from the other
    // direction's client extent.
    const TRect R = FControl->ClientRect();
    return FKind == sbHorizontal ? R.Width() : R.Height();
}

// Range 500 in an extent of 200 gives 300; content that fits gives 0, so it cannot be scrolled.
int TControlScrollBar::MaxPosition() const
{
    return std::max(0, FRange - ClientExtent());
}

// Whether the bar is shown now, whereas Visible only permits it: Update also needs the range to
// exceed the extent.
bool TControlScrollBar::IsScrollBarVisible() const
{
    return FControl->ScrollBarVisible(FKind == sbHorizontal ? SB_HORZ : SB_VERT);
}

void TControlScrollBar::SetRange(int Value)
{
    Value = std::max(0, Value);
    if (Value == FRange)
        return;
    FRange = Value;
    FControl->UpdateScrollBars();
}

void TControlScrollBar::SetVisible(bool Value)
{
    if (Value == FVisible)
        return;
    FVisible = Value;
    FControl->UpdateScrollBars();
}

void TControlScrollBar::SetPosition(int Value)
{
    Value = std::clamp(Value, 0, MaxPosition());
    if (Value == FPosition)
        return;
    // Children move against the position: going from 0 to 40 gives -40, which shifts them left or
    // up.
    const int Delta = FPosition - Value;
    FPosition = Value;
    if (FKind == sbHorizontal)
        FControl->ScrollBy(Delta, 0);
    else
        FControl->ScrollBy(0, Delta);
    Update();
    FControl->ScrollPositionChanged();
}

void TControlScrollBar::Update()
{
    const int Bar = FKind == sbHorizontal ? SB_HORZ : SB_VERT;
    const int Extent = ClientExtent();
    const bool Show = FVisible && FRange > Extent;
    if (!Show) {
        // Asked first, so that a bar already hidden is not hidden again.
        if (FControl->ScrollBarVisible(Bar))
            FControl->ShowScrollBar(Bar, false);
        return;
    }
    TScrollInfo Info;
    Info.Min = 0;
    // Max is inclusive. With range 500 and extent 200, Max 499 and Page 200 put the last position
    // at 499 - 200 + 1 = 300 by the Win32 rule, the same as MaxPosition.
    Info.Max = FRange - 1;
    Info.Page = static_cast<unsigned>(std::max(1, Extent));
    Info.Pos = FPosition;
    FControl->SetScrollInfo(Bar, Info);
}

// TScrollBox

namespace {

constexpr TTypeInfo ControlScrollBarType = MakeClassType("TControlScrollBar", &TControlScrollBar::ClassInfo);

// The bars have no setter: the box creates them and keeps them for its lifetime, and only their
// own properties change.
constexpr TPropInfo ScrollBoxProps[] = {
    Property<&TScrollBox::HorzScrollBar, nullptr>("HorzScrollBar", ControlScrollBarType),
    Property<&TScrollBox::VertScrollBar, nullptr>("VertScrollBar", ControlScrollBarType),
};

}  // namespace

constinit const TClassInfo TScrollBox::ClassInfo =
    MakeClassInfo<TScrollBox>("TScrollBox", &TWinControl::ClassInfo, ScrollBoxProps);

TScrollBox::TScrollBox(TComponent* AOwner)
    : TWinControl(AOwner),
      FHorzScrollBar(std::make_unique<TControlScrollBar>(this, sbHorizontal)),
      FVertScrollBar(std::make_unique<TControlScrollBar>(this, sbVertical))
{
    auto* F = new QFrame;
    // The frame is the viewport's Qt parent and deletes it.
    F->setAutoFillBackground(true);
    // The children live in a viewport that leaves the bars uncovered.
    FViewport = new QWidget(F);
    FViewport->lower();
    SetWidget(F);
    SetBounds(0, 0, 185, 41);
}

TScrollBox::~TScrollBox() = default;

QWidget* TScrollBox::ClientWidget() const
{
    return FViewport;
}

// Changes the children's own Left and Top and leaves the bars' positions alone; SetPosition is
// what keeps the two in step.
void TScrollBox::ScrollBy(int DeltaX, int DeltaY)
{
    if (DeltaX == 0 && DeltaY == 0)
        return;
    for (int I = 0; I < ControlCount(); ++I) {
        TControl* C = Controls(I);
        C->SetBounds(C->Left() + DeltaX, C->Top() + DeltaY, C->Width(), C->Height());
    }
}

void TScrollBox::UpdateScrollBars()
{
    // Showing one bar narrows the other direction, so the first pass may
    // change what the second needs; two passes settle it.
    for (int Pass = 0; Pass < 2; ++Pass) {
        FHorzScrollBar->Update();
        FVertScrollBar->Update();
    }
    // A smaller view may have left the position beyond its end.
    FHorzScrollBar->SetPosition(FHorzScrollBar->Position());
    // Setting the present position clamps it anew: at 300 with range 500, an extent growing from
    // 200 to 350 lowers the maximum to 150, and the children move back by 150.
    FVertScrollBar->SetPosition(FVertScrollBar->Position());
}

void TScrollBox::Resize()
{
    // The bars come first, because which of them show decides the client size the viewport is
    // given.
    UpdateScrollBars();
    const TRect R = ClientRect();
    FViewport->setGeometry(0, 0, R.Width(), R.Height());
    TWinControl::Resize();
}

// Called by SetPosition once children and bar are up to date, and only if the position changed.
void TScrollBox::ScrollPositionChanged()
{
}

void TScrollBox::ScrollMessage(TControlScrollBar& Bar, unsigned Code, int ThumbPos)
{
    const int Client = Bar.ClientExtent();
    switch (Code) {
    case SB_LINEUP: Bar.SetPosition(Bar.Position() - Bar.Increment()); break;
    case SB_LINEDOWN: Bar.SetPosition(Bar.Position() + Bar.Increment()); break;
    case SB_PAGEUP: Bar.SetPosition(Bar.Position() - Client); break;
    case SB_PAGEDOWN: Bar.SetPosition(Bar.Position() + Client); break;
    case SB_TOP: Bar.SetPosition(0); break;
    case SB_BOTTOM: Bar.SetPosition(Bar.MaxPosition()); break;
    case SB_THUMBTRACK:
        // Without Tracking the content stays put during the drag and moves on SB_THUMBPOSITION.
        if (Bar.Tracking())
            Bar.SetPosition(ThumbPos);
        break;
    case SB_THUMBPOSITION: Bar.SetPosition(ThumbPos); break;
    default: break;
    }
}

void TScrollBox::WndProc(TMessage& Message)
{
    switch (Message.Msg) {
    case WM_HSCROLL:
        ScrollMessage(*FHorzScrollBar, LoWord(Message.WParam), static_cast<int>(HiWord(Message.WParam)));
        return;
    case WM_VSCROLL:
        ScrollMessage(*FVertScrollBar, LoWord(Message.WParam), static_cast<int>(HiWord(Message.WParam)));
        return;
    default:
        TWinControl::WndProc(Message);
    }
}
