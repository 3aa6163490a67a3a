/*
 * Checks pens and brushes partly through their properties and the platform objects they create,
 * and partly by painting onto a TestSurface and reading pixels back. A pen strokes with its own
 * colour or with a brush it owns; gradient brushes turn their stops and limits into platform
 * gradients from the shape's bounds and an optional matrix. Opacity is the recurring rule: setting
 * it on a pen or brush changes the stored alpha, but a pen fades its brush only for the duration
 * of a stroke. Gradient colours are mostly compared with a tolerance, as pixels are sampled at
 * their centres.
 */
#include "gdipdraw.h"

#include "drawtest.h"

#include "sysutils.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr ARGB Red = 0xFFFF0000, Blue = 0xFF0000FF;

TEST(DrawPens, DashPatternReachesThePlatformDividedByTheWidth)
{
    TdrawSolidPen Pen;
    Pen.SetColor(0xFF000000);
    Pen.SetWidth(2);
    Pen.setdashArray(1, 2); // grows the array
    Pen.setdashArray(0, 4);
    Pen.SetdashOffset(3);
    EXPECT_EQ(Pen.dashArrayCount(), 2);
    // Reading past the end gives 0 and, unlike setting, does not grow the array.
    EXPECT_EQ(Pen.getdashArray(5), 0);
    const auto GP = Pen.GPPen(nullptr);
    EXPECT_EQ(GP->GetDashStyle(), DashStyleCustom);
    // The platform measures dashes in pen widths, so 4 and 2 become 4 / 2 = 2 and 2 / 2 = 1.
    EXPECT_EQ(GP->GetDashPattern(), (std::vector<float>{2, 1}));
    EXPECT_EQ(Pen.getdashArray(0), 4); // the pen's own lengths stay

    TestSurface S(40, 10);
    // Without smoothing a pixel is either painted or untouched, so the row can be read as dashes
    // and gaps.
    S.Graphics.SetSmoothingMode(SmoothingModeNone);
    TdrawPath Line;
    Line.MoveTo(MakePointF(0, 5));
    Line.LineTo(MakePointF(40, 5));
    // The earlier offset of 3 would start the row inside the pattern instead of at a full dash.
    Pen.SetdashOffset(0);
    Pen.DrawPath(S.Graphics, Line, {}, nullptr);
    std::string Row;
    for (int X = 0; X < 12; ++X)
        Row += AlphaOf(S.At(X, 5)) ? '#' : '.';
    EXPECT_EQ(Row, "####..####..");

    // Lengths cannot be divided by a width of 0, so the pen falls back to a solid line although
    // its dash array is still filled.
    Pen.SetWidth(0);
    EXPECT_EQ(Pen.GPPen(nullptr)->GetDashStyle(), DashStyleSolid);
}

TEST(DrawPens, CapsAndJoinsByText)
{
    TdrawSolidPen Pen;
    EXPECT_EQ(Pen.sLineCap(), "butt");
    EXPECT_EQ(Pen.sLineJoin(), "miter");
    // Names are matched without regard to case and set both ends at once. An unknown name such as
    // "triangle" is ignored and the previous cap stays.
    Pen.SetsLineCap("ROUND");
    EXPECT_EQ(Pen.StartCap(), 2);
    EXPECT_EQ(Pen.EndCap(), 2);
    Pen.SetsLineCap("triangle");
    EXPECT_EQ(Pen.sLineCap(), "round");
    Pen.SetsLineCap("Square");
    EXPECT_EQ(Pen.sLineCap(), "square");
    Pen.SetsLineJoin("BeVeL");
    EXPECT_EQ(Pen.sLineJoin(), "bevel");
    Pen.SetsLineJoin("mitre");
    EXPECT_EQ(Pen.sLineJoin(), "bevel");
    Pen.SetsLineJoin("round");
    EXPECT_EQ(Pen.LineJoin(), 2);
    Pen.miterLimit = 9;
    Pen.setdashArray(0, 1);
    // Puts the miter limit back to 4 and empties the dash array.
    Pen.Reset();
    EXPECT_EQ(Pen.miterLimit, 4);
    EXPECT_EQ(Pen.dashArrayCount(), 0);
    EXPECT_EQ(Pen.sLineJoin(), "round"); // the join in effect stays
}

TEST(DrawPens, GroupOpacityChangesTheColoursForGood)
{
    TdrawSolidPen Pen;
    Pen.SetColor(0xFF102030);
    Pen.SetGroupOpacity(0.5);
    EXPECT_EQ(Pen.Color(), 0x80102030u); // 127.5 rounds to the even 128
    Pen.SetGroupOpacity(0.5);
    // Group opacity multiplies the alpha already stored, so repeated calls add up: 255 to 128 to
    // 64. Setting it twice by mistake fades twice.
    EXPECT_EQ(Pen.Color(), 0x40102030u);
    TdrawSolidBrush Brush(0xFF000000);
    Brush.SetGroupOpacity(0.5);
    EXPECT_EQ(Brush.Color() >> 24, 128u);
    TdrawlinearGradientBrush Gradient({Red, Blue}, {0, 1}, "");
    Gradient.SetGroupOpacity(0.5);
    Gradient.SetGroupOpacity(0.5);
    EXPECT_EQ(Gradient.StopColor(1), 0x400000FFu);
    // SetOpacity replaces the alpha instead of multiplying it: 0.2 * 255 = 51, whatever the group
    // opacity left behind.
    Pen.SetOpacity(0.2);
    EXPECT_EQ(Pen.Color() >> 24, 51u);
    EXPECT_NEAR(Pen.Opacity(), 0.2, 1e-9);
    Pen.SetOpacity(2); // not limited: 510 keeps its low 8 bits
    EXPECT_EQ(Pen.Color() >> 24, 254u);
}

TEST(DrawBrushes, StopLimit)
{
    TdrawlinearGradientBrush B;
    // The limit is 257 stops, so dividing by 256 spreads the offsets from 0 to exactly 1.
    for (int I = 0; I < MaxGradientStops; ++I)
        B.AddStop(Red, I / 256.0);
    EXPECT_EQ(B.StopCount(), 257);
    try {
        B.AddStop(Blue, 1);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "Too much stop points");
    }
    // The refused stop must not have been stored before the exception.
    EXPECT_EQ(B.StopCount(), 257);
}

TEST(DrawBrushes, OneStopPaintsItsColourNoStopPaintsNothing)
{
    auto Shape = RectPath(10, 10, 50, 30);
    TGPRectF Bounds;
    Shape->GetBounds(Bounds);
    TestSurface One;
    // With a single stop its offset of 0.3 has no effect: the whole shape takes the colour.
    TdrawlinearGradientBrush Single({Red}, {0.3}, "");
    Single.FillPath(One.Graphics, *Shape, Bounds, nullptr);
    EXPECT_EQ(One.At(12, 12), Red);
    EXPECT_EQ(One.At(58, 38), Red);
    EXPECT_EQ(One.At(70, 20), 0u);
    TestSurface None;
    TdrawlinearGradientBrush Empty;
    Empty.FillPath(None.Graphics, *Shape, Bounds, nullptr);
    EXPECT_EQ(None.At(30, 20), 0u);
    TdrawRadialGradientBrush EmptyRadial;
    // Without stops there is no platform brush at all, so callers of GPBrush have to allow for
    // null.
    EXPECT_EQ(EmptyRadial.GPBrush(Bounds, nullptr), nullptr);
}

TEST(DrawBrushes, PadGradientPaintsTheEndsInTheEndColours)
{
    auto Shape = RectPath(0, 0, 100, 20);
    TGPRectF Bounds;
    Shape->GetBounds(Bounds);
    TestSurface S(120, 30);
    TdrawlinearGradientBrush B({Red, Blue}, {0, 1}, "");
    // The limits are fractions of the bounds here, so the gradient runs from x = 25 to x = 75 and
    // the quarters on either side are padding.
    B.setLinearLimits(MakePointF(0.25, 0), MakePointF(0.75, 0));
    B.FillPath(S.Graphics, *Shape, Bounds, nullptr);
    // The padding is compared exactly, since it must be the plain stop colour with no trace of
    // blending.
    for (int X = 0; X < 25; ++X)
        EXPECT_EQ(S.At(X, 10), Red) << X;
    for (int X = 75; X < 100; ++X)
        EXPECT_EQ(S.At(X, 10), Blue) << X;
    // The centre of pixel 50 lies at (50.5 - 25) / 50 = 0.51 of the way, nearly an even mix of
    // both colours.
    ExpectColorNear(S.At(50, 10), 0xFF800080, 6);
    EXPECT_LT(RedOf(S.At(60, 10)), RedOf(S.At(40, 10)));
    // No seam at the cuts and nothing outside the shape.
    for (int Y = 0; Y < 20; ++Y)
        for (int X = 0; X < 100; ++X)
            ASSERT_EQ(AlphaOf(S.At(X, Y)), 255) << X << "," << Y;
    EXPECT_EQ(S.At(105, 10), 0u);
    EXPECT_EQ(S.At(50, 25), 0u);
}

TEST(DrawBrushes, ZeroLengthPadVectorPaintsTheLastColour)
{
    auto Shape = RectPath(0, 0, 100, 20);
    TGPRectF Bounds;
    Shape->GetBounds(Bounds);
    TestSurface S(120, 30);
    TdrawlinearGradientBrush B({Red, Blue}, {0, 1}, "");
    // Both limits coincide, so there is no direction to blend along, and every point counts as
    // past the end.
    B.setLinearLimits(MakePointF(0.5, 0), MakePointF(0.5, 0));
    B.FillPath(S.Graphics, *Shape, Bounds, nullptr);
    EXPECT_EQ(S.At(10, 10), Blue);
    EXPECT_EQ(S.At(90, 10), Blue);
}

TEST(DrawBrushes, RepeatAndReflect)
{
    auto Shape = RectPath(0, 0, 100, 20);
    TGPRectF Bounds;
    Shape->GetBounds(Bounds);
    // The vector covers only the left half. From x = 50, repeat starts again at red and ends near
    // blue, whereas reflect runs back from blue to red. The colours are read at x = 50 and x = 99.
    const struct { TdrawLinearWrapMode Mode; ARGB At55, At95; } Cases[] = {
        {wmrepeat, Red, Blue}, {wmreflect, Blue, Red}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(int(C.Mode));
        TestSurface S(120, 30);
        TdrawlinearGradientBrush B({Red, Blue}, {0, 1}, "");
        B.setLinearLimits(MakePointF(0, 0), MakePointF(0.5, 0));
        B.SetWrapMode(C.Mode);
        B.FillPath(S.Graphics, *Shape, Bounds, nullptr);
        ExpectColorNear(S.At(50, 10), C.At55, 12);
        ExpectColorNear(S.At(99, 10), C.At95, 12);
    }
}

TEST(DrawBrushes, UserSpaceGradientFollowsTheMatrix)
{
    auto Shape = RectPath(0, 0, 50, 10);
    TGPRectF Bounds;
    Shape->GetBounds(Bounds);
    const TMatrix Scale(2, 0, 0, 1, 0, 0);
    // Bounds was taken before this, so it is still in the shape's own units, while the outline is
    // now 100 wide.
    Shape->Transform(Scale);
    TestSurface S(120, 30);
    TdrawlinearGradientBrush B({Red, Blue}, {0, 1}, "");
    B.SetLimitsMode(userSpaceOnUse);
    B.setLinearLimits(MakePointF(0, 0), MakePointF(50, 0));
    B.FillPath(S.Graphics, *Shape, Bounds, &Scale);
    ExpectColorNear(S.At(0, 5), Red, 4);
    ExpectColorNear(S.At(99, 5), Blue, 4); // the vector of 50 user units spans 100 pixels
    // The brush still holds the matrix it was filled with.
    EXPECT_TRUE(B.BrushMatrix().Coefs()[0] == 2);
}

TEST(DrawBrushes, RadialStopsReversedWithForcedEnds)
{
    TdrawRadialGradientBrush B({Red, Blue}, {0.2, 0.8}, "");
    auto Shape = RectPath(0, 0, 100, 100);
    TGPRectF Bounds;
    Shape->GetBounds(Bounds);
    // This call builds the platform lists read below. They run from the edge to the centre, so the
    // stops are reversed: 0.8 and 0.2 turn into 0.2 and 0.8, and the ends are then moved to 0 and
    // 1.
    ASSERT_TRUE(B.GPBrush(Bounds, nullptr));
    EXPECT_EQ(B.PlatformColors(), (std::vector<ARGB>{Blue, Red}));
    EXPECT_EQ(B.PlatformPositions(), (std::vector<float>{0, 1}));

    TestSurface S(120, 120);
    B.FillPath(S.Graphics, *Shape, Bounds, nullptr);
    ExpectColorNear(S.At(50, 50), Red, 4);  // the centre
    // The point is about 67 from the centre, beyond the radius of 50.
    ExpectColorNear(S.At(2, 2), Blue, 0);    // outside the circle: the last colour (pad)
    // At about 46.5 of 50 some red is still mixed in, hence the wide tolerance.
    ExpectColorNear(S.At(50, 3), Blue, 40);  // near the edge
    EXPECT_EQ(S.At(110, 50), 0u);
}

// The line from (10, 50) to (90, 50) stroked with Pen onto S.
void StrokeLine(TdrawSolidPen& Pen, TestSurface& S)
{
    TdrawPath Line;
    Line.MoveTo(MakePointF(10, 50));
    Line.LineTo(MakePointF(90, 50));
    TGPRectF Bounds;
    // The bounds are those of the bare line, 80 wide with no height; the pen's width is not in
    // them. A gradient brush has to cope with such flat bounds.
    Line.GetBounds(Bounds);
    Pen.DrawPath(S.Graphics, Line, Bounds, nullptr);
}

TEST(DrawBrushes, PenWithAGradientBrushFillsItsOutline)
{
    TdrawSolidPen Pen;
    Pen.SetWidth(10);
    Pen.SetColor(0xFF000000);
    // The pen takes ownership of the brush and strokes with its colours, so the black set above
    // does not show.
    Pen.Setbrush(std::make_unique<TdrawlinearGradientBrush>(std::vector<ARGB>{Red, Blue}, std::vector<double>{0, 1},
                                                            ""));
    TestSurface S;
    StrokeLine(Pen, S);
    ExpectColorNear(S.At(10, 50), Red, 6);
    ExpectColorNear(S.At(89, 50), Blue, 6);
    // A width of 10 covers 5 on either side of y = 50, so y = 60 is clear of the stroke.
    EXPECT_EQ(S.At(50, 60), 0u);
}

// The pen's opacity reaches the brush it strokes with, for that stroke
// only: the brush keeps its colours, and a second stroke fades no further.
TEST(DrawBrushes, PenOpacityFadesItsBrushForTheStroke)
{
    const ARGB White = 0xFFFFFFFF;
    // Alpha is the product of both factors, rounded at each step: 255 * 0.5 gives 128, and 128 *
    // 0.5 gives 64. Equal white stops leave alpha as the only thing that varies.
    const struct { const char* Name; double Opacity; double Group; int Alpha; } Cases[] = {
        {"opaque", 1, 1, 255},
        {"opacity", 0.5, 1, 128},
        {"group opacity", 1, 0.5, 128},
        {"both", 0.5, 0.5, 64},
        {"none", 0, 1, 0},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        for (bool Radial : {false, true}) {
            TdrawSolidPen Pen;
            Pen.SetWidth(10);
            Pen.SetColor(0xFF000000);
            Pen.SetOpacity(C.Opacity);
            // This has to follow SetOpacity, which overwrites the alpha. In the reverse order the
            // "both" case would end at 128 instead of 64.
            Pen.SetGroupOpacity(C.Group);
            if (Radial)
                Pen.Setbrush(std::make_unique<TdrawRadialGradientBrush>(std::vector<ARGB>{White, White},
                                                                        std::vector<double>{0, 1}, ""));
            else
                Pen.Setbrush(std::make_unique<TdrawlinearGradientBrush>(std::vector<ARGB>{White, White},
                                                                        std::vector<double>{0, 1}, ""));
            // Each stroke gets a new surface, so the second does not build up on the first. If the
            // fade stayed in the brush, the second stroke of a half-opaque pen would read 64
            // instead of 128.
            for (int Stroke = 0; Stroke < 2; ++Stroke) {
                TestSurface S;
                StrokeLine(Pen, S);
                EXPECT_NEAR(AlphaOf(S.At(50, 50)), C.Alpha, 1);
                EXPECT_EQ(S.At(50, 60), 0u);
                auto* G = dynamic_cast<TdrawGradientBrush*>(Pen.brush());
                ASSERT_NE(G, nullptr);
                EXPECT_EQ(G->StopColor(0), White);
                EXPECT_EQ(G->StopColor(1), White);
            }
        }
    }
    // A solid brush is faded alike.
    TdrawSolidPen Pen;
    Pen.SetWidth(10);
    // Alpha given as part of the pen's colour fades the brush just as SetOpacity does.
    Pen.SetColor(0x80000000);
    Pen.Setbrush(std::make_unique<TdrawSolidBrush>(White));
    TestSurface S;
    StrokeLine(Pen, S);
    EXPECT_NEAR(AlphaOf(S.At(50, 50)), 128, 1);
    EXPECT_EQ(static_cast<TdrawSolidBrush*>(Pen.brush())->Color(), White);
}

} // namespace
