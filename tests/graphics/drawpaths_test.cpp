/*
 * Builds outlines with TdrawPath and inspects the resulting QPainterPath, its bounds and the pen
 * position. A figure is opened with BeginPathFigure, MoveTo places the pen, and each segment
 * starts at the pen and moves it to its own end. Text uses a position, anchor and baseline shift
 * of its own, set before AddText. The arc tests concentrate on radii that are too small, zero or
 * far out of range, where the path must still end at the target with finite coordinates.
 */
#include "gdipdraw.h"

#include "drawtest.h"

#include <QPainterPath>

#include <gtest/gtest.h>

#include <cmath>

namespace {

TGPRectF BoundsOf(const TGPGraphicsPath& P)
{
    TGPRectF B;
    P.GetBounds(B);
    return B;
}

// Whether the path passes within Tolerance of (X, Y).
bool PassesThrough(const TGPGraphicsPath& P, double X, double Y, double Tolerance = 0.05)
{
    // Tests 1001 points along the path, both ends included. On the half circle of length 157 used
    // below, neighbours are about 0.16 apart, so a tolerance near 0.1 is needed to be sure of a
    // hit; a much smaller one could fall between two samples.
    const QPainterPath& Q = P.QtPath();
    for (int I = 0; I <= 1000; ++I) {
        const QPointF Pt = Q.pointAtPercent(I / 1000.0);
        if (std::hypot(Pt.x() - X, Pt.y() - Y) <= Tolerance)
            return true;
    }
    return false;
}

TEST(DrawPaths, ArcToExamples)
{
    // The chord of 100 is exactly twice the radius, so both arcs are half circles and the sweep
    // flag alone picks the side. With y growing downwards, true passes above the chord.
    const struct { bool Sweep; double MidY; } Cases[] = {{true, -50}, {false, 50}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Sweep);
        TdrawPath P;
        P.BeginPathFigure();
        P.MoveTo(MakePointF(0, 0));
        P.ArcTo(MakePointF(100, 0), 50, 50, 0, false, C.Sweep);
        EXPECT_TRUE(PassesThrough(P, 50, C.MidY, 0.1));
        // The wide tolerance makes this strict: nothing may come even near the mirrored point.
        EXPECT_FALSE(PassesThrough(P, 50, -C.MidY, 1));
        EXPECT_FLOAT_EQ(P.penPos().X, 100);
        const TGPRectF B = BoundsOf(P);
        EXPECT_NEAR(B.Height, 50, 0.1);
        EXPECT_NEAR(B.Width, 100, 0.1);
    }
}

TEST(DrawPaths, ArcToEnlargesSmallRadii)
{
    TdrawPath P;
    P.BeginPathFigure();
    P.MoveTo(MakePointF(0, 0));
    // A radius of 10 cannot span 100, so it is scaled up to 50, the smallest that can. The result
    // is the half circle of the previous test.
    P.ArcTo(MakePointF(100, 0), 10, 10, 0, false, true);
    EXPECT_TRUE(PassesThrough(P, 50, -50, 0.1));
    EXPECT_TRUE(PassesThrough(P, 50 - 50 * std::sqrt(0.5), -50 * std::sqrt(0.5), 0.1)); // centred between the points
}

TEST(DrawPaths, ArcToDegenerateCases)
{
    TdrawPath Line;
    Line.BeginPathFigure();
    Line.MoveTo(MakePointF(0, 0));
    // One zero radius is enough to turn the arc into a line: a move and a line make the two
    // elements.
    Line.ArcTo(MakePointF(30, 40), 0, 20, 0, false, true);
    EXPECT_EQ(Line.QtPath().elementCount(), 2);
    EXPECT_FLOAT_EQ(Line.penPos().Y, 40);
    TdrawPath Same;
    Same.MoveTo(MakePointF(5, 5));
    // An arc back to its own start adds nothing, and the MoveTo before it does not count as
    // content either.
    Same.ArcTo(MakePointF(5, 5), 10, 10, 0, false, true);
    EXPECT_TRUE(Same.IsEmpty());
}

TEST(DrawPaths, ArcToThatOverflowsAddsTheStraightLine)
{
    // Squaring 1e300 or 1e200 exceeds the range of a double, and squaring 1e-300 gives 0. The 3e38
    // targets are close to the largest float, about 3.4e38.
    const struct { TGPPointF To; double R; } Cases[] = {
        {{100, 0}, 1e300}, {{3e38f, 3e38f}, 1}, {{100, 100}, 1e-300}, {{-3e38f, 1}, 1e200}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.R);
        TdrawPath P;
        P.BeginPathFigure();
        P.MoveTo(MakePointF(0, 0));
        P.ArcTo(C.To, C.R, C.R, 30, true, false);
        // The pen reaches the target even on the fallback, so a following segment would join
        // correctly.
        EXPECT_FLOAT_EQ(P.penPos().X, C.To.X);
        EXPECT_FLOAT_EQ(P.penPos().Y, C.To.Y);
        const TGPRectF B = BoundsOf(P);
        EXPECT_TRUE(std::isfinite(B.X) && std::isfinite(B.Width) && std::isfinite(B.Height));
        // Each element is tested as well as the bounds, because a NaN can drop out of the
        // comparisons that find a minimum or maximum.
        for (int I = 0; I < P.QtPath().elementCount(); ++I) {
            const auto E = P.QtPath().elementAt(I);
            EXPECT_TRUE(std::isfinite(E.x) && std::isfinite(E.y));
        }
    }
}

TEST(DrawPaths, RoundRectClampsItsRadius)
{
    TdrawPath Wide, Clamped;
    Wide.BeginPathFigure();
    // The horizontal radius is limited to half the width, 100 / 2 = 50; the vertical 10 is below
    // 50 / 2 and stays. Both paths must then be identical.
    Wide.RoundRect(MakeRectF(0, 0, 100, 50), 80, 10);
    Clamped.BeginPathFigure();
    Clamped.RoundRect(MakeRectF(0, 0, 100, 50), 50, 10);
    EXPECT_TRUE(Wide.QtPath() == Clamped.QtPath());
    EXPECT_FLOAT_EQ(Wide.penPos().X, 0);
    EXPECT_FLOAT_EQ(Wide.penPos().Y, 10);
    const TGPRectF B = BoundsOf(Wide);
    EXPECT_NEAR(B.Width, 100, 1e-3);
    EXPECT_NEAR(B.Height, 50, 1e-3);
    EXPECT_EQ(Wide.QtPath().toSubpathPolygons().size(), 1); // one open figure
    TdrawPath Square;
    Square.BeginPathFigure();
    // With one radius zero the corners are square: a move and four lines, five elements.
    Square.RoundRect(MakeRectF(0, 0, 10, 10), 0, 5);
    EXPECT_EQ(Square.QtPath().elementCount(), 5);
}

TEST(DrawPaths, TextAnchorsAndBaselineShift)
{
    // The anchor and shift have to be set before AddText, which places the outline by them.
    const auto Text = [](TdrawTextAnchor Anchor, TdrawTextBaselineShift Shift, double Value) {
        auto P = std::make_unique<TdrawPath>();
        P->SetfontFamily("DejaVu Sans");
        P->SetfontSize(40);
        P->SetTextPos(MakePointF(200, 100));
        P->SetTextAnchor(Anchor);
        P->SetTextBaselineShift(Shift);
        P->SetTextBaselineShiftValue(Value);
        P->AddText("Hello");
        return P;
    };
    const auto Start = Text(tastart, bsbaseline, 0);
    const auto End = Text(taend, bsbaseline, 0);
    const TGPRectF SB = BoundsOf(*Start), EB = BoundsOf(*End);
    // Guards the anchor checks, which an empty outline would pass by comparing 0 with 0.
    ASSERT_GT(SB.Width, 50);
    // Moved left by its measured width (the outline keeps its side bearing).
    EXPECT_NEAR(EB.X + EB.Width, SB.X, 0.01);
    const auto Middle = Text(tamiddle, bsbaseline, 0);
    EXPECT_NEAR(BoundsOf(*Middle).X + BoundsOf(*Middle).Width / 2, SB.X, 0.01);
    const auto Shifted = Text(tastart, bsvaluePerCent, 50);
    // A positive shift raises the text, so Y gets smaller. The percentage is taken of the
    // outline's height, not of the font size of 40.
    EXPECT_NEAR(SB.Y - BoundsOf(*Shifted).Y, SB.Height / 2, 0.01);
    const auto ByValue = Text(tastart, bsvalue, 7);
    EXPECT_NEAR(SB.Y - BoundsOf(*ByValue).Y, 7, 0.01);
    EXPECT_FLOAT_EQ(Start->TextPos().X, 200); // AddText does not move the text position
    Start->AdjustTextPos();
    // Advances by the measured width, so that further text would follow on.
    EXPECT_NEAR(Start->TextPos().X, 200 + SB.Width, 0.01);
}

TEST(DrawPaths, TextRectCentres)
{
    TdrawPath P;
    P.SetfontFamily("Verdana");
    P.AddTextRect(MakeRectF(0, 0, 200, 40), "Hi", tamiddle);
    // The font size comes from the rectangle's height, and the anchor passed in stays set on the
    // path.
    EXPECT_DOUBLE_EQ(P.fontSize(), 40);
    EXPECT_EQ(P.TextAnchor(), tamiddle);
    const TGPRectF B = BoundsOf(P);
    TdrawPath Left;
    Left.SetfontFamily("Verdana");
    Left.AddTextRect(MakeRectF(0, 0, 200, 40), "Hi", tastart);
    // Centring starts the text at 100 minus half its width, but the outline keeps its side
    // bearing, so its middle is off 100 by that amount. The left-aligned text starts at 0, so its
    // X is the bearing.
    EXPECT_NEAR(B.X + B.Width / 2, 100 + BoundsOf(Left).X, 0.01);
    EXPECT_GT(B.Y, 0);
    EXPECT_LT(B.Y + B.Height, 42);
    TdrawPath NoFamily;
    NoFamily.SetfontSize(20);
    // Without a font family nothing is added, and no exception is raised.
    NoFamily.AddText("x");
    EXPECT_TRUE(NoFamily.IsEmpty());
}

TEST(DrawPaths, FontStyleFlags)
{
    // Bold starts between fw500 and fw600, and oblique counts as italic. Overline and blink have
    // no platform flag and contribute nothing.
    EXPECT_EQ(DrawFontStyleFlags(fwbold, fsitalic, tdnone), FontStyleBold | FontStyleItalic);
    EXPECT_EQ(DrawFontStyleFlags(fw500, fsnormal, tdunderline), FontStyleUnderline);
    EXPECT_EQ(DrawFontStyleFlags(fw600, fsoblique, tdlinethrough), FontStyleBold | FontStyleItalic | FontStyleStrikeout);
    EXPECT_EQ(DrawFontStyleFlags(fwlighter, fsnormal, tdoverline), 0);
    EXPECT_EQ(DrawFontStyleFlags(fwbolder, fsnormal, tdblink), FontStyleBold);
}

TEST(DrawPaths, LinesJoinWithinAFigure)
{
    TdrawPath P;
    P.BeginPathFigure();
    P.MoveTo(MakePointF(0, 0));
    P.LineTo(MakePointF(10, 0));
    P.MoveTo(MakePointF(10, 10)); // no new figure: the next segment joins
    P.LineTo(MakePointF(0, 10));
    EXPECT_EQ(P.QtPath().toSubpathPolygons().size(), 1);
    P.BeginPathFigure();
    P.MoveTo(MakePointF(50, 50));
    P.PolyBezierTo(MakePointF(60, 40), MakePointF(70, 60), MakePointF(80, 50));
    EXPECT_EQ(P.QtPath().toSubpathPolygons().size(), 2);
    EXPECT_FLOAT_EQ(P.penPos().X, 80);
    // The ellipse leaves the pen at the end of the curve.
    P.Ellipse(MakeRectF(0, 0, 4, 4));
    EXPECT_FLOAT_EQ(P.penPos().X, 80);
}

} // namespace
