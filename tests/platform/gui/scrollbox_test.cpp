/*
 * Checks how a scroll box derives its bars and positions from the ranges it is given. A range
 * larger than the view shows a bar, the position is held between 0 and MaxPosition, and the
 * children move against it. Scroll messages go through Perform, as the system would deliver them,
 * and are judged by the position they leave.
 */
#include "scrollbox.h"

#include "messages.h"

#include "classes.h"

#include <gtest/gtest.h>

namespace {

// Counts the notifications, so a test can tell one move from several.
struct TScrolled : TScrollBox
{
    using TScrollBox::TScrollBox;
    int Changes = 0;
    void ScrollPositionChanged() override { ++Changes; }
};

TEST(ScrollBox, BarsShowWhenTheRangeExceedsTheView)
{
    TScrolled Box(nullptr);
    Box.SetBounds(0, 0, 200, 150);
    EXPECT_FALSE(Box.HorzScrollBar()->IsScrollBarVisible());
    Box.HorzScrollBar()->SetRange(500);
    EXPECT_TRUE(Box.HorzScrollBar()->IsScrollBarVisible());
    EXPECT_FALSE(Box.VertScrollBar()->IsScrollBarVisible());
    // The horizontal bar takes its height from the client area, while the width stays 200, so the
    // largest position is 500 - 200 = 300.
    EXPECT_LT(Box.ClientHeight(), 150);
    EXPECT_EQ(Box.HorzScrollBar()->MaxPosition(), 500 - 200);
    Box.HorzScrollBar()->SetRange(100);
    EXPECT_FALSE(Box.HorzScrollBar()->IsScrollBarVisible());
    EXPECT_EQ(Box.ClientHeight(), 150);
}

TEST(ScrollBox, PositionsAreClampedAndMoveTheChildren)
{
    TScrolled Box(nullptr);
    Box.SetBounds(0, 0, 200, 150);
    auto* Child = new TPaintBox(nullptr);
    Child->SetParent(&Box);
    Child->SetBounds(10, 20, 600, 600);
    Box.HorzScrollBar()->SetRange(600);
    Box.VertScrollBar()->SetRange(600);
    Box.HorzScrollBar()->SetPosition(50);
    // Set at 10 and scrolled by 50, the child stands at 10 - 50 = -40.
    EXPECT_EQ(Child->Left(), -40);
    EXPECT_EQ(Box.Changes, 1);
    Box.VertScrollBar()->SetPosition(10000);
    EXPECT_EQ(Box.VertScrollBar()->Position(), Box.VertScrollBar()->MaxPosition());
    EXPECT_EQ(Child->Top(), 20 - Box.VertScrollBar()->Position());
    Box.HorzScrollBar()->SetPosition(-5);
    EXPECT_EQ(Box.HorzScrollBar()->Position(), 0);
    EXPECT_EQ(Child->Left(), 10);
    // A smaller range pulls the position back.
    Box.VertScrollBar()->SetRange(200);
    EXPECT_EQ(Box.VertScrollBar()->Position(), Box.VertScrollBar()->MaxPosition());
}

// The steps build on each other: each Send starts from the position the one before has left.
TEST(ScrollBox, ScrollMessagesStepAndTrack)
{
    TScrolled Box(nullptr);
    Box.SetBounds(0, 0, 200, 150);
    TControlScrollBar* Bar = Box.HorzScrollBar();
    Bar->SetRange(1000);
    Bar->SetIncrement(16);
    const auto Send = [&](unsigned Code, unsigned Pos = 0) {
        // The scroll code goes into the low word of WParam and the thumb position into the high
        // word, which leaves 16 bits for the position.
        Box.Perform(WM_HSCROLL, static_cast<WPARAM>(MakeLParam(Code, Pos)), 0);
        return Bar->Position();
    };
    EXPECT_EQ(Send(SB_LINEDOWN), 16);
    EXPECT_EQ(Send(SB_LINEUP), 0);
    EXPECT_EQ(Send(SB_PAGEDOWN), Box.ClientWidth());
    EXPECT_EQ(Send(SB_BOTTOM), Bar->MaxPosition());
    EXPECT_EQ(Send(SB_TOP), 0);
    // The thumb moves the view while dragged only with tracking.
    EXPECT_EQ(Send(SB_THUMBTRACK, 300), 0);
    EXPECT_EQ(Send(SB_THUMBPOSITION, 300), 300);
    Bar->SetTracking(true);
    EXPECT_EQ(Send(SB_THUMBTRACK, 120), 120);
}

TEST(ScrollBox, IsRegisteredForStoredForms)
{
    EXPECT_EQ(GetClass("TScrollBox"), &TScrollBox::ClassInfo);
}

} // namespace
