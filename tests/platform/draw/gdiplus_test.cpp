#include "gdiplus.h"
#include "graphics.h"

#include "streams.h"

#include "testfiles.h"

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QPainterPath>
#include <QPainter>
#include <QRegion>
#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

namespace {

int Alpha(ARGB C) { return int(C >> 24); }
int Red(ARGB C) { return int((C >> 16) & 0xFF); }
int Green(ARGB C) { return int((C >> 8) & 0xFF); }
int Blue(ARGB C) { return int(C & 0xFF); }

// A transparent bitmap with a graphics whose pixel centres sit at half
// coordinates, so that probes read exact geometry.
class Surface
{
public:
    Surface(int W = 100, int H = 100, bool AntiAlias = false) : Bitmap(W, H), Graphics(Bitmap)
    {
        Graphics.SetPixelOffsetMode(PixelOffsetModeHighQuality);
        Graphics.SetSmoothingMode(AntiAlias ? SmoothingModeAntiAlias : SmoothingModeNone);
    }
    ARGB At(int X, int Y)
    {
        ARGB C = 0xDEADBEEF;
        Bitmap.GetPixel(X, Y, C);
        return C;
    }
    bool Painted(int X, int Y) { return Alpha(At(X, Y)) != 0; }
    // '#' painted, '.' not, for pixels X0..X1 of row Y.
    std::string Row(int Y, int X0, int X1)
    {
        std::string S;
        for (int X = X0; X <= X1; ++X)
            S += Painted(X, Y) ? '#' : '.';
        return S;
    }
    void Stroke(TGPPen& Pen, const TGPGraphicsPath& Path) { EXPECT_EQ(Graphics.DrawPath(Pen, Path), TStatus::Ok); }

    TGPBitmap Bitmap;
    TGPGraphics Graphics;
};

std::unique_ptr<TGPGraphicsPath> MakeRect(float X, float Y, float W, float H)
{
    auto P = std::make_unique<TGPGraphicsPath>();
    P->AddLine(X, Y, X + W, Y);
    P->AddLine(X + W, Y, X + W, Y + H);
    P->AddLine(X + W, Y + H, X, Y + H);
    P->CloseFigure();
    return P;
}

// ---------------------------------------------------------------------------
// The four properties

TEST(GdiPlus, RefusedOperationOnlyRecordsAStatus)
{
    TGPMatrix M(1, 2, 2, 4, 5, 6);
    EXPECT_EQ(M.Invert(), TStatus::InvalidParameter);
    EXPECT_EQ(M.GetLastStatus(), TStatus::InvalidParameter);
    float E[6];
    M.GetElements(E);
    EXPECT_EQ(E[0], 1);
    EXPECT_EQ(E[3], 4);
    EXPECT_EQ(E[5], 6);
}

TEST(GdiPlus, NewBitmapIsTransparentBlack)
{
    TGPBitmap B(7, 5);
    ASSERT_EQ(B.GetLastStatus(), TStatus::Ok);
    for (int Y = 0; Y < 5; ++Y)
        for (int X = 0; X < 7; ++X) {
            ARGB C = 1;
            B.GetPixel(X, Y, C);
            EXPECT_EQ(C, 0u);
        }
}

TEST(GdiPlus, SegmentsOfOneFigureJoin)
{
    TGPGraphicsPath Joined;
    Joined.AddLine(0, 0, 10, 0);
    Joined.AddLine(10, 10, 0, 10);
    const auto Polygons = Joined.QtPath().toSubpathPolygons();
    ASSERT_EQ(Polygons.size(), 1);
    EXPECT_EQ(Polygons[0].size(), 4); // the gap from (10, 0) to (10, 10) is bridged

    TGPGraphicsPath Started;
    Started.AddLine(0, 0, 10, 0);
    Started.StartFigure();
    Started.AddLine(10, 10, 0, 10);
    EXPECT_EQ(Started.QtPath().toSubpathPolygons().size(), 2);

    TGPGraphicsPath Closed;
    Closed.AddLine(0, 0, 10, 0);
    Closed.CloseFigure();
    Closed.AddLine(10, 10, 0, 10);
    EXPECT_EQ(Closed.QtPath().toSubpathPolygons().size(), 2);
}

TEST(GdiPlus, LockedDataIsNotPremultiplied)
{
    TGPBitmap B(4, 4);
    B.SetPixel(1, 2, 0x80FF4020);
    TGPBitmapData D;
    ASSERT_EQ(B.LockBits({0, 0, 4, 4}, ImageLockModeRead, PixelFormat32bppARGB, D), TStatus::Ok);
    const auto* Row = reinterpret_cast<const std::uint32_t*>(static_cast<const char*>(D.Scan0) + 2 * D.Stride);
    EXPECT_EQ(Row[1], 0x80FF4020u);
    B.UnlockBits(D);
}

// The premultiplied lock hands out what drawing left, and what is written
// through it reads back straight.
TEST(GdiPlus, PremultipliedLocks)
{
    TGPBitmap B(4, 4);
    B.SetPixel(1, 2, 0x80FF4020);
    TGPBitmapData D;
    ASSERT_EQ(B.LockBits({0, 0, 4, 4}, ImageLockModeRead | ImageLockModeWrite, PixelFormat32bppPARGB, D), TStatus::Ok);
    EXPECT_EQ(D.PixelFormat, PixelFormat32bppPARGB);
    auto* Row = reinterpret_cast<std::uint32_t*>(static_cast<char*>(D.Scan0) + 2 * D.Stride);
    EXPECT_EQ(Row[1], 0x80802010u);
    Row[2] = 0x40400000u; // red at a quarter
    B.UnlockBits(D);
    ARGB C = 0;
    B.GetPixel(2, 2, C);
    EXPECT_EQ(C, 0x40FF0000u);
    Surface S(4, 2);
    S.Graphics.FillPath(TGPSolidBrush(0x800000FF), *MakeRect(0, 0, 4, 2));
    ASSERT_EQ(S.Bitmap.LockBits({1, 0, 1, 1}, ImageLockModeRead, PixelFormat32bppPARGB, D), TStatus::Ok);
    EXPECT_EQ(*static_cast<const std::uint32_t*>(D.Scan0), 0x80000080u);
    S.Bitmap.UnlockBits(D);
}

// ---------------------------------------------------------------------------
// Matrices

TEST(GdiPlus, MatrixMultiplyPrepends)
{
    TGPMatrix M(1, 0, 0, 1, 10, 20);
    M.Multiply(TGPMatrix(2, 0, 0, 2, 0, 0));
    TGPPointF P{1, 1};
    M.TransformPoints(&P, 1);
    EXPECT_FLOAT_EQ(P.X, 12);
    EXPECT_FLOAT_EQ(P.Y, 22);
    EXPECT_FALSE(M.IsIdentity());
    M.Reset();
    EXPECT_TRUE(M.IsIdentity());
}

TEST(GdiPlus, MatrixInvert)
{
    TGPMatrix M(2, 0, 0, 4, 10, 20);
    ASSERT_EQ(M.Invert(), TStatus::Ok);
    TGPPointF P{12, 24};
    M.TransformPoints(&P, 1);
    EXPECT_FLOAT_EQ(P.X, 1);
    EXPECT_FLOAT_EQ(P.Y, 1);
}

// ---------------------------------------------------------------------------
// Paths

TEST(GdiPlus, ArcEndsAtTheBottomOfItsCircle)
{
    TGPGraphicsPath P;
    P.AddArc({0, 0, 100, 100}, 0, 90);
    const QPointF End = P.QtPath().currentPosition();
    EXPECT_NEAR(End.x(), 50, 1e-3);
    EXPECT_NEAR(End.y(), 100, 1e-3);
    const QPointF Start = P.QtPath().elementAt(0);
    EXPECT_NEAR(Start.x(), 100, 1e-3);
    EXPECT_NEAR(Start.y(), 50, 1e-3);
}

TEST(GdiPlus, EllipseInsideAReversedRectangleLeavesAHoleUnderWinding)
{
    Surface S;
    TGPGraphicsPath P(FillModeWinding);
    // Counter-clockwise on screen; the ellipse runs clockwise.
    P.AddLine(0, 0, 0, 100);
    P.AddLine(0, 100, 100, 100);
    P.AddLine(100, 100, 100, 0);
    P.CloseFigure();
    P.AddEllipse({20, 20, 60, 60});
    TGPSolidBrush Brush(0xFF000000);
    S.Graphics.FillPath(Brush, P);
    EXPECT_FALSE(S.Painted(50, 50));
    EXPECT_TRUE(S.Painted(5, 50));
    EXPECT_TRUE(S.Painted(50, 95));
}

TEST(GdiPlus, BoundsAreTight)
{
    TGPGraphicsPath P;
    P.AddBezier({0, 0}, {0, 100}, {100, 100}, {100, 0});
    TGPRectF B;
    P.GetBounds(B);
    EXPECT_NEAR(B.Height, 75, 1e-3); // the curve's extent, not its control points'
    EXPECT_NEAR(B.Width, 100, 1e-3);
}

TEST(GdiPlus, WidenedLineIsTheLinePlusMinusHalfTheWidth)
{
    TGPGraphicsPath P;
    P.AddLine(10, 50, 90, 50);
    TGPPen Pen(0xFF000000, 10);
    ASSERT_EQ(P.Widen(Pen, 0.25f), TStatus::Ok);
    TGPRectF B;
    P.GetBounds(B);
    EXPECT_NEAR(B.X, 10, 1e-3);
    EXPECT_NEAR(B.Y, 45, 1e-3);
    EXPECT_NEAR(B.Width, 80, 1e-3);
    EXPECT_NEAR(B.Height, 10, 1e-3);
}

TEST(GdiPlus, StringOutlineSitsOnItsBaseline)
{
    TGPFontFamily Family("DejaVu Sans");
    ASSERT_EQ(Family.GetLastStatus(), TStatus::Ok);
    QFont Reference(QString::fromStdString(Family.Family()));
    Reference.setPixelSize(1000);
    Reference.setHintingPreference(QFont::PreferNoHinting);
    const QFontMetricsF Metrics(Reference);
    const double Ascent = Metrics.ascent() / 10;
    const double CapHeight = Metrics.capHeight() / 10;

    TGPGraphicsPath P;
    ASSERT_EQ(P.AddString("H", Family, FontStyleRegular, 100, {20, 30}), TStatus::Ok);
    TGPRectF B;
    P.GetBounds(B);
    EXPECT_NEAR(B.Y + B.Height, 30 + Ascent, 0.5);
    EXPECT_NEAR(B.Height, CapHeight, 1.0);

    TGPGraphicsPath U;
    U.AddString("H", Family, FontStyleUnderline, 100, {20, 30});
    TGPRectF UB;
    U.GetBounds(UB);
    EXPECT_GT(UB.Y + UB.Height, 30 + Ascent + 1); // the bar lies under the baseline

    TGPGraphicsPath Half;
    Half.AddString("H", Family, FontStyleRegular, 50.5f, {0, 0});
    TGPRectF HB;
    Half.GetBounds(HB);
    EXPECT_NEAR(HB.Height, CapHeight * 0.505, 0.5);
}

TEST(GdiPlus, EmptyFamilyAddsNothing)
{
    TGPFontFamily Family("");
    EXPECT_EQ(Family.GetLastStatus(), TStatus::FontFamilyNotFound);
    TGPGraphicsPath P;
    EXPECT_EQ(P.AddString("H", Family, 0, 100, {0, 0}), TStatus::FontFamilyNotFound);
    EXPECT_TRUE(P.IsEmpty());
    TGPFontFamily Substituted("Verdana");
    EXPECT_EQ(Substituted.GetLastStatus(), TStatus::Ok);
    EXPECT_FALSE(Substituted.Family().empty());
}

// ---------------------------------------------------------------------------
// Regions

TEST(GdiPlus, RegionOperationsProbedOnPixels)
{
    const auto A = MakeRect(10, 10, 40, 40);
    const auto B = MakeRect(30, 30, 40, 40);
    TGPSolidBrush Brush(0xFF000000);
    struct Case { const char* Name; int Op; bool InA, InB, InBoth; } Cases[] = {
        {"union", 0, true, true, true}, {"intersect", 1, false, false, true}, {"exclude", 2, true, false, false}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        Surface S;
        TGPRegion R(*A);
        if (C.Op == 0)
            R.Union(*B);
        else if (C.Op == 1)
            R.Intersect(*B);
        else
            R.Exclude(*B);
        S.Graphics.FillRegion(Brush, R);
        EXPECT_EQ(S.Painted(15, 15), C.InA);
        EXPECT_EQ(S.Painted(65, 65), C.InB);
        EXPECT_EQ(S.Painted(40, 40), C.InBoth);
        EXPECT_FALSE(S.Painted(80, 15));
    }
    TGPRegion Empty;
    EXPECT_TRUE(Empty.IsEmpty());
    Empty.Union(*A);
    EXPECT_FALSE(Empty.IsEmpty());
}

TEST(GdiPlus, HrgnFollowsTheWorldTransform)
{
    Surface S;
    S.Graphics.SetTransform(TGPMatrix(2, 0, 0, 3, 0, 0));
    TGPRegion R(*MakeRect(1, 1, 2, 3));
    const auto H = R.GetHRGN(S.Graphics);
    ASSERT_TRUE(H);
    EXPECT_EQ(H->boundingRect(), QRect(2, 3, 4, 9));
    EXPECT_EQ(*H, QRegion(2, 3, 4, 9));
}

TEST(GdiPlus, FillsMeetingAlongACutLeaveNoSeam)
{
    Surface S(30, 10, /*AntiAlias=*/true);
    TGPSolidBrush Brush(0xFF336699);
    S.Graphics.FillRegion(Brush, TGPRegion(*MakeRect(0, 0, 10.5f, 10)));
    S.Graphics.FillRegion(Brush, TGPRegion(*MakeRect(10.5f, 0, 9.5f, 10)));
    for (int X = 0; X < 20; ++X)
        EXPECT_EQ(Alpha(S.At(X, 5)), 255) << X;
}

// ---------------------------------------------------------------------------
// Pens

TEST(GdiPlus, CapsReachPastTheLineEnd)
{
    TGPGraphicsPath Line;
    Line.AddLine(10, 10, 30, 10);
    struct Case { TGPLineCap Cap; bool Past, Corner; } Cases[] = {
        {LineCapFlat, false, false}, {LineCapSquare, true, true}, {LineCapRound, true, false}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(int(C.Cap));
        Surface S;
        TGPPen Pen(0xFF000000, 6);
        Pen.SetStartCap(C.Cap);
        Pen.SetEndCap(C.Cap);
        S.Stroke(Pen, Line);
        EXPECT_TRUE(S.Painted(29, 10));
        EXPECT_EQ(S.Painted(31, 10), C.Past);
        EXPECT_EQ(S.Painted(32, 12), C.Corner);
        EXPECT_FALSE(S.Painted(34, 10));
    }
}

TEST(GdiPlus, JoinsAndTheMiterLimit)
{
    TGPGraphicsPath Corner;
    Corner.AddLine(10, 50, 50, 50);
    Corner.AddLine(50, 50, 50, 10);
    struct Case { TGPLineJoin Join; float Limit; bool Near, Tip; } Cases[] = {
        {LineJoinMiter, 10, true, true}, {LineJoinBevel, 10, false, false}, {LineJoinRound, 10, true, false},
        {LineJoinMiter, 1.5f, true, true}, {LineJoinMiter, 1.4f, false, false}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::to_string(C.Join) + " " + std::to_string(C.Limit));
        Surface S;
        TGPPen Pen(0xFF000000, 10);
        Pen.SetLineJoin(C.Join);
        Pen.SetMiterLimit(C.Limit);
        S.Stroke(Pen, Corner);
        EXPECT_TRUE(S.Painted(51, 52));
        EXPECT_EQ(S.Painted(53, 53), C.Near);
        EXPECT_EQ(S.Painted(54, 54), C.Tip);
    }
}

TEST(GdiPlus, DashPatterns)
{
    TGPGraphicsPath Line;
    Line.AddLine(0, 5, 60, 5);
    struct Case { std::vector<float> Pattern; float Offset; TStatus Status; const char* Row; } Cases[] = {
        {{2, 1}, 0, TStatus::Ok, "####..####..####"},
        {{1}, 0, TStatus::Ok, "##..##..##..##.."},
        {{0, 0}, 0, TStatus::InvalidParameter, "################"},
        {{2, -1}, 0, TStatus::InvalidParameter, "################"},
        {{2, 1}, 3, TStatus::Ok, "#..####..####..#"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Row);
        Surface S;
        TGPPen Pen(0xFF000000, 2);
        EXPECT_EQ(Pen.SetDashPattern(C.Pattern.data(), int(C.Pattern.size())), C.Status);
        Pen.SetDashOffset(C.Offset);
        S.Stroke(Pen, Line);
        EXPECT_EQ(S.Row(5, 0, 15), C.Row);
    }
    TGPPen Odd(0xFF000000, 1);
    const float Three[3] = {1, 2, 3};
    Odd.SetDashPattern(Three, 3);
    EXPECT_EQ(Odd.GetDashPattern(), (std::vector<float>{1, 2, 3, 1, 2, 3}));
}

// A pattern repeated more than MaxStrokeDashes times along the path is not
// cut: the stroke is solid, painted at the pattern's share of dash, so a
// fine pattern along a huge path costs what a plain stroke does.
TEST(GdiPlus, DashesPastTheBoundStrokeSolidAtTheirShare)
{
    const float Pattern[2] = {2, 1}; // two thirds dash
    const struct
    {
        float Radius;
        float Coverage;
    } Cases[] = {{100, 1}, {1e4f, 2.0f / 3}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Radius);
        TGPGraphicsPath Circle;
        Circle.AddEllipse({-C.Radius, -C.Radius, 2 * C.Radius, 2 * C.Radius});
        TGPPen Pen(0xFF000000, 0.1f);
        Pen.SetDashPattern(Pattern, 2);
        float Coverage = 0;
        const QPainterPath Outline = Pen.StrokeOutline(Circle.QtPath(), nullptr, &Coverage);
        EXPECT_FLOAT_EQ(Coverage, C.Coverage);
        // Dashed, each dash is a figure of its own; solid, the ring is two.
        const double Dashes = 2 * M_PI * C.Radius / 0.3;
        if (C.Coverage == 1)
            EXPECT_GT(Outline.toSubpathPolygons().size(), Dashes * 0.9);
        else
            EXPECT_LE(Outline.elementCount(), 200);
    }
    // Through a graphics that shows the huge circle 1024 times magnified,
    // dashes are counted where it crosses the bitmap: they are 24 pixels
    // long there, and stay dashes.
    Surface S(48, 32, /*AntiAlias=*/true);
    S.Graphics.SetTransform(TGPMatrix(1024, 0, 0, 1024, 0, 0));
    TGPGraphicsPath Circle;
    Circle.AddEllipse({24.0f / 1024 - 1e4f, 16.0f / 1024, 2e4f, 2e4f});
    TGPPen Pen(0xFF000000, 12.0f / 1024);
    Pen.SetDashPattern(Pattern, 2);
    TGPStrokeMemo Memo;
    for (int Twice = 0; Twice < 2; ++Twice) { // the second from the memo
        const std::uint64_t Before = StrokeDashesMade();
        EXPECT_EQ(S.Graphics.DrawPath(Pen, Circle, &Memo), TStatus::Ok);
        EXPECT_LE(StrokeDashesMade() - Before, 10u);
    }
    EXPECT_EQ(Alpha(S.At(24, 0)), 0);
    EXPECT_EQ(Alpha(S.At(24, 31)), 0);
    int Dash = 0, Gap = 0;
    for (int X = 0; X < 48; ++X) {
        Dash += Alpha(S.At(X, 16)) == 255;
        Gap += Alpha(S.At(X, 16)) == 0;
    }
    EXPECT_GE(Dash, 20);
    EXPECT_GE(Gap, 8);
}

// Within a dash a curve stays a curve, so the stroke's outline has no join
// at each line it is measured by; it is drawn as the same curve given as
// thousands of lines is, dash ends included.
TEST(GdiPlus, DashedCurvesAreDrawnAsTheirLines)
{
    const TGPPointF Curves[][4] = {{{10, 100}, {60, -40}, {140, 240}, {190, 60}},
                                   {{190, 60}, {210, -20}, {30, 10}, {20, 180}}};
    const struct
    {
        const char* Name;
        int Curves;
        float Width;
        std::vector<float> Pattern;
        float Scale; // of the graphics
    } Cases[] = {{"one curve, long dashes", 1, 3, {4, 2}, 1},
                 {"two curves, a dash over their meeting", 2, 2, {7, 1.5f}, 1},
                 {"short dashes, wide pen", 2, 6, {0.5f, 0.5f}, 1},
                 {"magnified eight times", 2, 2.0f / 8, {7, 1.5f}, 8}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TGPGraphicsPath Curved, Lines;
        for (int K = 0; K < C.Curves; ++K) {
            TGPPointF P[4];
            for (int I = 0; I < 4; ++I)
                P[I] = {Curves[K][I].X / C.Scale, Curves[K][I].Y / C.Scale};
            Curved.AddBezier(P[0], P[1], P[2], P[3]);
            constexpr int Steps = 4000;
            TGPPointF Before = P[0];
            for (int I = 1; I <= Steps; ++I) {
                const float U = float(I) / Steps, V = 1 - U;
                const TGPPointF After{
                    V * V * V * P[0].X + 3 * V * V * U * P[1].X + 3 * V * U * U * P[2].X + U * U * U * P[3].X,
                    V * V * V * P[0].Y + 3 * V * V * U * P[1].Y + 3 * V * U * U * P[2].Y + U * U * U * P[3].Y};
                Lines.AddLine(Before.X, Before.Y, After.X, After.Y);
                Before = After;
            }
        }
        TGPPen Pen(0xFF000000, C.Width);
        ASSERT_EQ(Pen.SetDashPattern(C.Pattern.data(), int(C.Pattern.size())), TStatus::Ok);
        const QPainterPath Outline = Pen.StrokeOutline(Curved.QtPath());
        const QPainterPath LinesOutline = Pen.StrokeOutline(Lines.QtPath());
        EXPECT_LT(Outline.elementCount() * 4, LinesOutline.elementCount());
        Surface A(200, 200, /*AntiAlias=*/true), B(200, 200, /*AntiAlias=*/true);
        A.Graphics.SetTransform(TGPMatrix(C.Scale, 0, 0, C.Scale, 0, 0));
        B.Graphics.SetTransform(TGPMatrix(C.Scale, 0, 0, C.Scale, 0, 0));
        ASSERT_EQ(A.Graphics.DrawPath(Pen, Curved), TStatus::Ok);
        ASSERT_EQ(B.Graphics.DrawPath(Pen, Lines), TStatus::Ok);
        int Worst = 0, Painted = 0;
        for (int Y = 0; Y < 200; ++Y)
            for (int X = 0; X < 200; ++X) {
                Worst = std::max(Worst, std::abs(int(Alpha(A.At(X, Y))) - int(Alpha(B.At(X, Y)))));
                Painted += Alpha(B.At(X, Y)) == 255;
            }
        EXPECT_GT(Painted, 200);
        // Edges within a fifth of a pixel of each other.
        EXPECT_LE(Worst, 51);
    }
}

TGPGraphicsPath& TracedSquare(TGPGraphicsPath& Path, float X, float Y, float Side, int Times)
{
    for (int I = 0; I < Times; ++I) {
        Path.AddLine(X, Y, X + Side, Y);
        Path.AddLine(X + Side, Y, X + Side, Y + Side);
        Path.AddLine(X + Side, Y + Side, X, Y + Side);
        Path.AddLine(X, Y + Side, X, Y);
    }
    return Path;
}

// Every entry of a pattern is dashed, however many there are, and what the
// bound counts is what is cut: 32 entries of 1e-5 and one of 1000 (then the
// whole again, the count being odd) repeat 2,000 times along a line 1e9
// long, a million times along a circle; 999 and one, likewise.
TEST(GdiPlus, DashPatternsOfAnyLengthAreCutAsTheBoundCounts)
{
    // The two entries past the first 32 make the dash of 40 at 32 (in
    // widths of 2).
    std::vector<float> Long(32, 0.5f);
    Long.push_back(20);
    Long.push_back(4);
    TGPGraphicsPath Line;
    Line.AddLine(0, 5, 100, 5);
    Surface Row;
    TGPPen LongPen(0xFF000000, 2);
    LongPen.SetDashPattern(Long.data(), int(Long.size()));
    Row.Stroke(LongPen, Line);
    EXPECT_EQ(Row.Row(5, 28, 75), "#.#." + std::string(40, '#') + "....");

    TGPFontFamily Family("DejaVu Sans");
    ASSERT_EQ(Family.GetLastStatus(), TStatus::Ok);
    const struct
    {
        const char* Name;
        int Fine;
    } Patterns[] = {{"33 entries", 32}, {"1,000 entries", 999}};
    for (const auto& P : Patterns) {
        std::vector<float> Pattern(std::size_t(P.Fine), 1e-5f);
        Pattern.push_back(1000);
        const struct
        {
            const char* Name;
            std::function<void(TGPGraphicsPath&)> Make;
        } Shapes[] = {
            {"circle", [](TGPGraphicsPath& G) { G.AddEllipse({20, 20, 160, 160}); }},
            {"text", [&](TGPGraphicsPath& G) { G.AddString("Dashes gg", Family, FontStyleRegular, 60, {5, 5}); }},
        };
        for (const auto& Shape : Shapes) {
            SCOPED_TRACE(std::string(P.Name) + ", " + Shape.Name);
            TGPGraphicsPath Path;
            Shape.Make(Path);
            TGPPen Pen(0xFF000000, 4);
            // The pattern is in widths: fine entries of 4e-5 units.
            ASSERT_EQ(Pen.SetDashPattern(Pattern.data(), int(Pattern.size())), TStatus::Ok);
            Surface S(200, 200, /*AntiAlias=*/true);
            TGPStrokeMemo Memo;
            const std::uint64_t Before = StrokeDashesMade();
            EXPECT_EQ(S.Graphics.DrawPath(Pen, Path, &Memo), TStatus::Ok);
            const std::uint64_t Dashes = StrokeDashesMade() - Before;
            // Each figure starts with the fine entries; the long gap follows.
            EXPECT_LE(Dashes, std::uint64_t(MaxStrokeDashes) + 1);
            float Coverage = 0;
            const QPainterPath Outline = Pen.StrokeOutline(Path.QtPath(), nullptr, &Coverage);
            EXPECT_LE(Outline.elementCount(), 40 * (Dashes + 100));
            EXPECT_LE(TGPStrokeMemo::ElementsKept(), MaxStrokeMemoElements);
        }
    }
    // A line 1e9 long with the 33 entries: two million dashes along it, but
    // those past the bound are not cut.
    std::vector<float> Pattern(32, 1e-5f);
    Pattern.push_back(1000);
    TGPGraphicsPath Far;
    Far.AddLine(0, 0, 1e9f, 0);
    TGPPen Pen(0xFF000000, 1);
    Pen.SetDashPattern(Pattern.data(), int(Pattern.size()));
    const std::uint64_t Before = StrokeDashesMade();
    float Coverage = 0;
    const QPainterPath Outline = Pen.StrokeOutline(Far.QtPath(), nullptr, &Coverage);
    EXPECT_LE(StrokeDashesMade() - Before, std::uint64_t(MaxStrokeDashes) + 1);
    EXPECT_LE(Outline.elementCount(), 20);
    EXPECT_NEAR(Coverage, 0.5, 1e-3); // the 1000 is a dash, then a gap
}

// What dashing costs beside its dashes is bounded by the path, not by the
// pattern: a zigzag of N lines, all but the first far below the view, with a
// pattern of 4,096 entries, takes a few steps a line; twice the lines, twice
// the steps. Each line once walked the pattern entry by entry.
TEST(GdiPlus, DashWorkOutsideTheViewIsLinearInThePath)
{
    std::vector<float> Pattern;
    for (int I = 0; I < 4096; ++I)
        Pattern.push_back(I % 2 == 0 ? 0.3f + 0.01f * float(I % 7) : 0.2f);
    const auto Steps = [&](int Lines) {
        TGPGraphicsPath Zigzag;
        Zigzag.AddLine(0, 10, 100, 10);
        for (int I = 0; I < Lines; ++I)
            Zigzag.AddLine(float(I % 2 == 0 ? 100 : 0), 1000, float(I % 2 == 0 ? 0 : 100), 1000);
        Surface S;
        TGPPen Pen(0xFF000000, 1);
        EXPECT_EQ(Pen.SetDashPattern(Pattern.data(), int(Pattern.size())), TStatus::Ok);
        const std::uint64_t Before = StrokeDashSteps();
        EXPECT_EQ(S.Graphics.DrawPath(Pen, Zigzag), TStatus::Ok);
        EXPECT_NE(S.Row(10, 0, 99).find('#'), std::string::npos);
        return StrokeDashSteps() - Before;
    };
    const std::uint64_t Some = Steps(20000), Twice = Steps(40000);
    // The first line's 100 units hold about 400 entries; each line below
    // costs its step or two.
    EXPECT_LE(Some, 1000u + 2 * 20000u);
    EXPECT_LE(Twice, 1000u + 2 * 40000u);
    EXPECT_GE(Twice, Some);
}

// Dashes are counted at the device's scale over what reaches it: 24,000
// dashes of 4 pixels (a square traced 300 times) and a dashed circle whose
// radius is 4,000 pixels stay dashes, whether painted in a colour or widened
// for a gradient.
TEST(GdiPlus, DashesThatCanBeSeenStayDashes)
{
    const float Pattern[2] = {2, 2}; // 4 and 4 pixels at width 2
    const struct
    {
        const char* Name;
        float Scale;
        std::function<void(TGPGraphicsPath&)> Make;
        int Y;          // a row along the dashes
        int MaxDashes;  // cut for the stroke
    } Cases[] = {
        {"square traced 300 times", 1, [](TGPGraphicsPath& P) { TracedSquare(P, 20, 20, 160, 300); }, 20, 30000},
        {"zoomed circle of radius 400,000", 100,
         [](TGPGraphicsPath& P) { P.AddEllipse({1.0f - 4000, 0.2f, 8000, 8000}); }, 20, 200},
    };
    for (const auto& C : Cases) {
        for (const bool Widened : {false, true}) {
            SCOPED_TRACE(std::string(C.Name) + (Widened ? ", widened" : ""));
            Surface S(200, 200, /*AntiAlias=*/true);
            S.Graphics.SetTransform(TGPMatrix(C.Scale, 0, 0, C.Scale, 0, 0));
            TGPGraphicsPath Path;
            C.Make(Path);
            TGPPen Pen(0xFF000000, 2 / C.Scale);
            Pen.SetDashPattern(Pattern, 2);
            const std::uint64_t Before = StrokeDashesMade();
            if (Widened) {
                float Coverage = 0;
                ASSERT_EQ(Path.Widen(Pen, 0.25f, &S.Graphics, &Coverage), TStatus::Ok);
                EXPECT_EQ(Coverage, 1);
                TGPSolidBrush Brush(0xFF000000);
                EXPECT_EQ(S.Graphics.FillPath(Brush, Path), TStatus::Ok);
            } else {
                EXPECT_EQ(S.Graphics.DrawPath(Pen, Path), TStatus::Ok);
            }
            EXPECT_LE(StrokeDashesMade() - Before, std::uint64_t(C.MaxDashes));
            // Along the row, runs of 4 painted and 4 clear pixels.
            int Dash = 0, Gap = 0;
            for (int X = 40; X < 160; ++X) {
                Dash += Alpha(S.At(X, C.Y)) == 255;
                Gap += Alpha(S.At(X, C.Y)) == 0;
            }
            EXPECT_GE(Dash, 40);
            EXPECT_GE(Gap, 40);
        }
    }
}

// Dashes are cut by what the clip leaves, wherever the transform takes the
// path: a clip set in pixels holds the dashes of a magnified and moved line
// across its whole width, not where its rectangle would lie in the line's
// units.
TEST(GdiPlus, DashesFollowTheClipUnderATransform)
{
    Surface S(100, 100, /*AntiAlias=*/true);
    ASSERT_EQ(S.Graphics.SetClip(TGPRectF{0, 60, 100, 40}), TStatus::Ok);
    S.Graphics.SetTransform(TGPMatrix(4, 0, 0, 4, -100, 0));
    TGPGraphicsPath Line;
    Line.AddLine(0, 20, 50, 20);
    TGPPen Pen(0xFF000000, 1);
    const float Pattern[2] = {3, 2}; // 12 pixels and 8 from x = -100
    Pen.SetDashPattern(Pattern, 2);
    S.Stroke(Pen, Line);
    EXPECT_EQ(S.Row(80, 0, 99), std::string("############........############........############........"
                                            "############........############........"));
}

// The outlines that all memos keep together stay within their bound: past
// it a stroke is cut anew each time, and drawn the same.
TEST(GdiPlus, StrokeMemosKeepOutlinesWithinTheirBound)
{
    const float Pattern[2] = {1, 1}; // 2 pixels and 2
    TGPGraphicsPath Path;
    TracedSquare(Path, 10, 10, 80, 300); // 24,000 dashes
    std::vector<std::unique_ptr<TGPStrokeMemo>> Memos;
    for (int I = 0; I < 40; ++I) {
        Surface S;
        TGPPen Pen(0xFF000000, 2);
        Pen.SetDashPattern(Pattern, 2);
        Memos.push_back(std::make_unique<TGPStrokeMemo>());
        for (int Twice = 0; Twice < 2; ++Twice)
            EXPECT_EQ(S.Graphics.DrawPath(Pen, Path, Memos.back().get()), TStatus::Ok);
        EXPECT_LE(TGPStrokeMemo::ElementsKept(), MaxStrokeMemoElements);
        EXPECT_TRUE(S.Painted(10, 10));
        EXPECT_FALSE(S.Painted(12, 10));
        EXPECT_FALSE(S.Painted(11, 8));
    }
    EXPECT_GT(TGPStrokeMemo::ElementsKept(), MaxStrokeMemoElements / 2);
    Memos.clear();
    EXPECT_EQ(TGPStrokeMemo::ElementsKept(), 0);
}

TEST(GdiPlus, PenTransformShapesTheNibOnly)
{
    Surface S;
    TGPPen Pen(0xFF000000, 2);
    EXPECT_EQ(Pen.SetTransform(TGPMatrix(0, 0, 0, 0, 0, 0)), TStatus::InvalidParameter);
    Pen.SetTransform(TGPMatrix(3, 0, 0, 1, 0, 0));
    TGPGraphicsPath Vertical;
    Vertical.AddLine(20, 0, 20, 40);
    S.Stroke(Pen, Vertical);
    EXPECT_EQ(S.Row(20, 15, 25), "..######...");
    TGPGraphicsPath Horizontal;
    Horizontal.AddLine(40, 50, 80, 50);
    S.Stroke(Pen, Horizontal);
    EXPECT_TRUE(S.Painted(60, 49));
    EXPECT_TRUE(S.Painted(60, 50));
    EXPECT_FALSE(S.Painted(60, 51));
    EXPECT_FALSE(S.Painted(60, 48));
}

TEST(GdiPlus, PenOfWidthZeroPaintsNothing)
{
    Surface S;
    TGPPen Pen(0xFF000000, 0);
    S.Stroke(Pen, *MakeRect(10, 10, 50, 50));
    for (int I = 0; I < 100; ++I)
        EXPECT_FALSE(S.Painted(I, 10) || S.Painted(10, I));
}

// ---------------------------------------------------------------------------
// Gradients

ARGB FillWith(const TGPBrush& Brush, int X, int Y = 5)
{
    Surface S(200, 10);
    S.Graphics.FillPath(Brush, *MakeRect(0, 0, 200, 10));
    return S.At(X, Y);
}

void ExpectColor(ARGB Actual, ARGB Expected, int Tolerance = 4)
{
    EXPECT_NEAR(Alpha(Actual), Alpha(Expected), Tolerance);
    EXPECT_NEAR(Red(Actual), Red(Expected), Tolerance);
    EXPECT_NEAR(Green(Actual), Green(Expected), Tolerance);
    EXPECT_NEAR(Blue(Actual), Blue(Expected), Tolerance);
}

TEST(GdiPlus, LinearGradientStops)
{
    constexpr ARGB Red = 0xFFFF0000, Blue = 0xFF0000FF, Green = 0xFF00FF00, White = 0xFFFFFFFF;
    {
        TGPLinearGradientBrush B({0, 0}, {200, 0}, Red, Blue);
        B.SetWrapMode(WrapModeClamp);
        ExpectColor(FillWith(B, 0), Red);
        ExpectColor(FillWith(B, 100), 0xFF800080, 6);
        ExpectColor(FillWith(B, 199), Blue);
    }
    {
        TGPLinearGradientBrush B({0, 0}, {200, 0}, Red, Blue);
        const ARGB Colors[4] = {Red, Green, Blue, White};
        const float Positions[4] = {0, 0.25f, 0.5f, 1};
        ASSERT_EQ(B.SetInterpolationColors(Colors, Positions, 4), TStatus::Ok);
        ExpectColor(FillWith(B, 50), Green, 6);
        ExpectColor(FillWith(B, 100), Blue, 6);
        ExpectColor(FillWith(B, 150), 0xFF8080FF, 6);
    }
    {
        // Stops inside 0..1: the ends pad with the end colours.
        TGPLinearGradientBrush B({0, 0}, {200, 0}, Red, Blue);
        B.SetWrapMode(WrapModeClamp);
        const ARGB Colors[2] = {Red, Blue};
        const float Positions[2] = {0.2f, 0.8f};
        B.SetInterpolationColors(Colors, Positions, 2);
        ExpectColor(FillWith(B, 20), Red);
        ExpectColor(FillWith(B, 180), Blue);
        ExpectColor(FillWith(B, 100), 0xFF800080, 6);
    }
    {
        // Positions beyond 0..1 count as the nearer end.
        TGPLinearGradientBrush B({0, 0}, {200, 0}, Red, Blue);
        const ARGB Colors[2] = {Red, Blue};
        const float Positions[2] = {-0.5f, 1.5f};
        B.SetInterpolationColors(Colors, Positions, 2);
        ExpectColor(FillWith(B, 0), Red);
        ExpectColor(FillWith(B, 199), Blue);
        const float One[1] = {0};
        EXPECT_EQ(B.SetInterpolationColors(Colors, One, 1), TStatus::InvalidParameter);
    }
    {
        TGPLinearGradientBrush B({50, 0}, {50, 0}, Red, Blue);
        ExpectColor(FillWith(B, 10), Blue);
        ExpectColor(FillWith(B, 150), Blue);
    }
}

TEST(GdiPlus, LinearGradientWrapAndTransform)
{
    constexpr ARGB Red = 0xFFFF0000, Blue = 0xFF0000FF;
    TGPLinearGradientBrush Tile({0, 0}, {100, 0}, Red, Blue);
    Tile.SetWrapMode(WrapModeTile);
    ExpectColor(FillWith(Tile, 101), Red, 8);
    ExpectColor(FillWith(Tile, 198), Blue, 8);
    TGPLinearGradientBrush Flip({0, 0}, {100, 0}, Red, Blue);
    Flip.SetWrapMode(WrapModeTileFlipX);
    ExpectColor(FillWith(Flip, 101), Blue, 8);
    ExpectColor(FillWith(Flip, 198), Red, 8);
    TGPLinearGradientBrush Scaled({0, 0}, {100, 0}, Red, Blue);
    Scaled.SetWrapMode(WrapModeClamp);
    Scaled.MultiplyTransform(TGPMatrix(2, 0, 0, 1, 0, 0));
    ExpectColor(FillWith(Scaled, 100), 0xFF800080, 6);
}

TEST(GdiPlus, PathGradientOnAnEllipse)
{
    TGPGraphicsPath Circle;
    Circle.AddEllipse({0, 0, 100, 100});
    constexpr ARGB Red = 0xFFFF0000, Blue = 0xFF0000FF;
    const ARGB Colors[2] = {Red, Blue};
    const float Positions[2] = {0, 1};
    const auto Square = MakeRect(0, 0, 150, 150);
    {
        TGPPathGradientBrush B(Circle);
        B.SetInterpolationColors(Colors, Positions, 2);
        B.SetCenterPoint({30, 50});
        Surface S(150, 150, true);
        S.Graphics.FillPath(B, *Square);
        ExpectColor(S.At(30, 50), Blue, 12);
        ExpectColor(S.At(97, 50), Red, 24);
        EXPECT_EQ(S.At(130, 130), 0u); // clamp: nothing outside
        EXPECT_EQ(S.At(2, 2), 0u);
    }
    {
        TGPPathGradientBrush B(Circle);
        B.SetInterpolationColors(Colors, Positions, 2);
        B.SetWrapMode(WrapModeTile);
        Surface S(150, 150, true);
        S.Graphics.FillPath(B, *Square);
        EXPECT_EQ(Alpha(S.At(130, 130)), 255); // rings beyond the boundary
    }
    TGPPathGradientBrush Refused(*MakeRect(0, 0, 10, 10));
    EXPECT_EQ(Refused.GetLastStatus(), TStatus::NotImplemented);
}

// ---------------------------------------------------------------------------
// Bitmaps

TEST(GdiPlus, PixelWrittenThroughALockIsReadBackAndDrawnBlended)
{
    TGPBitmap B(3, 3);
    TGPBitmapData D;
    ASSERT_EQ(B.LockBits({1, 1, 2, 2}, ImageLockModeWrite, PixelFormat32bppARGB, D), TStatus::Ok);
    EXPECT_EQ(D.Width, 2);
    EXPECT_EQ(D.PixelFormat, PixelFormat32bppARGB);
    *static_cast<std::uint32_t*>(D.Scan0) = 0x80FF0000;
    B.UnlockBits(D);
    ARGB C = 0;
    B.GetPixel(1, 1, C);
    EXPECT_EQ(C, 0x80FF0000u);

    TGPBitmap White(3, 3);
    TGPGraphics G(White);
    TGPSolidBrush Brush(0xFFFFFFFF);
    G.FillPath(Brush, *MakeRect(0, 0, 3, 3));
    G.DrawImage(B, 0, 0);
    White.GetPixel(1, 1, C);
    ExpectColor(C, 0xFFFF7F7F, 2);
}

// Drawing, reading the pixels and drawing again leaves what Qt leaves on a
// straight ARGB32 image, also where translucent edges overlap.
TEST(GdiPlus, PixelsReadBetweenDrawingsAreThoseOfStraightArgb)
{
    QImage Reference(24, 24, QImage::Format_ARGB32);
    Reference.fill(0);
    TGPBitmap B(24, 24);
    TGPGraphics G(B);
    G.SetSmoothingMode(SmoothingModeAntiAlias);
    G.SetPixelOffsetMode(PixelOffsetModeHighQuality);
    const struct
    {
        TGPRectF Ellipse;
        ARGB Color;
    } Shapes[] = {{{1.3f, 2.1f, 17.4f, 15.2f}, 0x5A20C040}, {{6.7f, 5.2f, 16.1f, 17.9f}, 0x33FF1080},
                  {{3.1f, 8.4f, 9.2f, 12.6f}, 0xC00A50F0}};
    for (const auto& Shape : Shapes) {
        TGPGraphicsPath Path;
        Path.AddEllipse(Shape.Ellipse);
        TGPSolidBrush Brush(Shape.Color);
        ASSERT_EQ(G.FillPath(Brush, Path), TStatus::Ok);
        QPainter P(&Reference);
        P.setRenderHint(QPainter::Antialiasing);
        P.fillPath(Path.QtPath(), QColor::fromRgba(Shape.Color));
        P.end();
        for (int Y = 0; Y < 24; ++Y)
            for (int X = 0; X < 24; ++X) {
                ARGB C = 0;
                B.GetPixel(X, Y, C);
                ASSERT_EQ(C, Reference.pixel(X, Y)) << X << "," << Y;
            }
    }
}

TEST(GdiPlus, RefusedLocks)
{
    TGPBitmap B(10, 10);
    TGPBitmapData D;
    EXPECT_EQ(B.LockBits({0, 0, 0, 5}, ImageLockModeRead, PixelFormat32bppARGB, D), TStatus::InvalidParameter);
    EXPECT_EQ(B.LockBits({5, 5, 6, 2}, ImageLockModeRead, PixelFormat32bppARGB, D), TStatus::InvalidParameter);
    EXPECT_EQ(B.LockBits({-1, 0, 2, 2}, ImageLockModeRead, PixelFormat32bppARGB, D), TStatus::InvalidParameter);
    EXPECT_EQ(B.LockBits({0, 0, 2, 2}, ImageLockModeRead, 0x21808, D), TStatus::InvalidParameter);
    ASSERT_EQ(B.LockBits({0, 0, 2, 2}, ImageLockModeRead, PixelFormat32bppARGB, D), TStatus::Ok);
    TGPBitmapData Second;
    EXPECT_EQ(B.LockBits({0, 0, 2, 2}, ImageLockModeRead, PixelFormat32bppARGB, Second), TStatus::WrongState);
    EXPECT_EQ(B.UnlockBits(D), TStatus::Ok);
    EXPECT_EQ(B.UnlockBits(D), TStatus::WrongState);
}

TEST(GdiPlus, InvalidBitmapsRefuseEverything)
{
    for (auto [W, H] : {std::pair{20000, 10}, {0, 10}, {-5, 5}, {10000, 10000}}) {
        TGPBitmap B(W, H);
        EXPECT_EQ(B.GetLastStatus(), TStatus::InvalidParameter);
        EXPECT_EQ(B.GetWidth(), 0);
        TGPGraphics G(B);
        TGPSolidBrush Brush(0xFF000000);
        EXPECT_NE(G.FillPath(Brush, *MakeRect(0, 0, 5, 5)), TStatus::Ok);
        TGPBitmapData D;
        EXPECT_NE(B.LockBits({0, 0, 1, 1}, ImageLockModeRead, PixelFormat32bppARGB, D), TStatus::Ok);
        ARGB C;
        EXPECT_NE(B.GetPixel(0, 0, C), TStatus::Ok);
        TGPBitmap Target(4, 4);
        TGPGraphics TG(Target);
        EXPECT_NE(TG.DrawImage(B, 0, 0), TStatus::Ok);
    }
}

TEST(GdiPlus, BitmapsFromFilesAndStreams)
{
    const TTempFolder Dir;
    QImage Source(4, 3, QImage::Format_ARGB32);
    Source.fill(QColor(200, 40, 10, 255));
    struct Case { const char* Format; int Tolerance; } Cases[] = {{"png", 0}, {"bmp", 0}, {"jpg", 12}, {"ico", 0}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Format);
        const QString Name = QString::fromStdString(Dir.File(std::string("sample.") + C.Format));
        ASSERT_TRUE(Source.save(Name, C.Format));
        TGPBitmap FromFile(Name.toStdString());
        ASSERT_EQ(FromFile.GetLastStatus(), TStatus::Ok);
        EXPECT_EQ(FromFile.GetWidth(), 4);
        EXPECT_EQ(FromFile.GetHeight(), 3);
        ARGB Pixel = 0;
        FromFile.GetPixel(2, 1, Pixel);
        ExpectColor(Pixel, 0xFFC8280A, C.Tolerance);

        TFileStream Stream(Name.toStdString(), fmOpenRead);
        TGPBitmap FromStream(Stream);
        ASSERT_EQ(FromStream.GetLastStatus(), TStatus::Ok);
        FromStream.GetPixel(2, 1, Pixel);
        ExpectColor(Pixel, 0xFFC8280A, C.Tolerance);
    }
    TMemoryStream Garbage;
    Garbage.WriteBuffer("not an image at all", 19);
    Garbage.SetPosition(0);
    TGPBitmap Bad(Garbage);
    EXPECT_EQ(Bad.GetLastStatus(), TStatus::UnknownImageFormat);
    EXPECT_EQ(Bad.GetWidth(), 0);
    TGPBitmap Missing(Dir.File("none.png"));
    EXPECT_EQ(Missing.GetLastStatus(), TStatus::FileNotFound);
}

TEST(GdiPlus, FilesGetTheirColourProfileAppliedStreamsDoNot)
{
    const TTempFolder Dir;
    QImage Source(2, 2, QImage::Format_ARGB32);
    Source.fill(QColor(100, 150, 200));
    Source.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    const QString Name = QString::fromStdString(Dir.File("adobe.png"));
    ASSERT_TRUE(Source.save(Name, "png"));
    QImage Expected = Source.convertedToColorSpace(QColorSpace(QColorSpace::SRgb));
    TGPBitmap FromFile(Name.toStdString());
    ARGB Pixel = 0;
    FromFile.GetPixel(0, 0, Pixel);
    ExpectColor(Pixel, Expected.pixel(0, 0), 1);
    EXPECT_NE(Red(Pixel), 100);
    TFileStream Stream(Name.toStdString(), fmOpenRead);
    TGPBitmap FromStream(Stream);
    FromStream.GetPixel(0, 0, Pixel);
    EXPECT_EQ(Pixel, 0xFF6496C8u);
}

TEST(GdiPlus, PngSavedAndReloadedKeepsAlpha)
{
    const TTempFolder Dir;
    TGPBitmap B(5, 5);
    B.SetPixel(2, 3, 0x40102030);
    const std::string Name = Dir.File("alpha.png");
    ASSERT_EQ(B.Save(Name, "image/png"), TStatus::Ok);
    TGPBitmap Back(Name);
    ARGB C = 0;
    Back.GetPixel(2, 3, C);
    EXPECT_EQ(C, 0x40102030u);
    EXPECT_NE(B.Save(Dir.File("missing/alpha.png"), "image/png"), TStatus::Ok);
    EXPECT_EQ(B.Save(Name, "image/gif"), TStatus::UnknownImageFormat);
}

// ---------------------------------------------------------------------------
// Graphics

TEST(GdiPlus, SmoothingNoneLeavesOnlyOpaqueAndClearAlongADiagonal)
{
    for (bool AntiAlias : {false, true}) {
        Surface S(40, 40, AntiAlias);
        TGPGraphicsPath Triangle;
        Triangle.AddLine(0, 0, 40, 0);
        Triangle.AddLine(40, 0, 0, 33);
        TGPSolidBrush Brush(0xFF000000);
        S.Graphics.FillPath(Brush, Triangle);
        int Partial = 0;
        for (int Y = 0; Y < 40; ++Y)
            for (int X = 0; X < 40; ++X) {
                const int A = Alpha(S.At(X, Y));
                Partial += A != 0 && A != 255;
            }
        if (AntiAlias)
            EXPECT_GT(Partial, 0);
        else
            EXPECT_EQ(Partial, 0);
    }
}

TEST(GdiPlus, PixelOffsetModes)
{
    TGPSolidBrush Brush(0xFF000000);
    Surface High(4, 4, true);
    High.Graphics.FillPath(Brush, *MakeRect(1, 1, 1, 1));
    EXPECT_EQ(Alpha(High.At(1, 1)), 255);
    EXPECT_EQ(Alpha(High.At(2, 2)), 0);
    Surface None(4, 4, true);
    None.Graphics.SetPixelOffsetMode(PixelOffsetModeNone);
    None.Graphics.FillPath(Brush, *MakeRect(1, 1, 1, 1));
    EXPECT_NEAR(Alpha(None.At(1, 1)), 64, 2);
    EXPECT_NEAR(Alpha(None.At(2, 2)), 64, 2);
}

TEST(GdiPlus, HighQualityDownscaleAverages)
{
    TGPBitmap Checker(16, 16);
    for (int Y = 0; Y < 16; ++Y)
        for (int X = 0; X < 16; ++X)
            Checker.SetPixel(X, Y, (X + Y) % 2 ? 0xFFFFFFFF : 0xFF000000);
    TGPBitmap Half(8, 8);
    TGPGraphics G(Half);
    G.SetInterpolationMode(InterpolationModeHighQuality);
    G.SetPixelOffsetMode(PixelOffsetModeHighQuality);
    ASSERT_EQ(G.DrawImage(Checker, {0, 0, 8, 8}, {0, 0, 16, 16}), TStatus::Ok);
    for (int Y = 0; Y < 8; ++Y)
        for (int X = 0; X < 8; ++X) {
            ARGB C = 0;
            Half.GetPixel(X, Y, C);
            EXPECT_EQ(Alpha(C), 255);
            EXPECT_NEAR(Red(C), 128, 2);
        }
}

TEST(GdiPlus, ColorMatrix)
{
    TGPBitmap Opaque(2, 2);
    for (int I = 0; I < 4; ++I)
        Opaque.SetPixel(I % 2, I / 2, 0xFFFF0000);
    TGPColorMatrix Half{};
    for (int I = 0; I < 5; ++I)
        Half.m[I][I] = 1;
    Half.m[3][3] = 0.5f;
    TGPImageAttributes Attributes;
    Attributes.SetColorMatrix(Half);
    TGPBitmap Target(2, 2);
    TGPGraphics G(Target);
    G.DrawImage(Opaque, {0, 0, 2, 2}, {0, 0, 2, 2}, &Attributes);
    ARGB C = 0;
    Target.GetPixel(1, 1, C);
    EXPECT_NEAR(Alpha(C), 128, 1);
    EXPECT_EQ(Red(C), 255);

    // Red into blue, alpha halved, through the general path.
    TGPColorMatrix Swap{};
    Swap.m[0][2] = 1;
    Swap.m[3][3] = 0.5f;
    Swap.m[4][0] = 0.2f;
    Attributes.SetColorMatrix(Swap);
    TGPBitmap Swapped(2, 2);
    TGPGraphics SG(Swapped);
    SG.DrawImage(Opaque, {0, 0, 2, 2}, {0, 0, 2, 2}, &Attributes);
    Swapped.GetPixel(0, 0, C);
    ExpectColor(C, 0x803300FF, 2);
}

TEST(GdiPlus, GraphicsOnACanvasRestoresThePainter)
{
    QImage Image(40, 40, QImage::Format_ARGB32_Premultiplied);
    Image.fill(Qt::transparent);
    TCanvas Canvas(&Image);
    QPainter& P = Canvas.Painter();
    P.translate(10, 0);
    P.setClipRect(QRect(0, 0, 20, 40));
    const QTransform Before = P.worldTransform();
    {
        TGPGraphics G(Canvas);
        G.SetTransform(TGPMatrix(2, 0, 0, 2, 1, 1));
        G.SetClip(TGPRectF{0, 0, 5, 5});
        G.SetSmoothingMode(SmoothingModeAntiAlias);
        TGPSolidBrush Brush(0xFFFF0000);
        ASSERT_EQ(G.FillPath(Brush, *MakeRect(0, 0, 100, 100)), TStatus::Ok);
    }
    EXPECT_EQ(P.worldTransform(), Before);
    EXPECT_TRUE(P.hasClipping());
    EXPECT_FALSE(P.testRenderHint(QPainter::Antialiasing));
    Canvas.Release();
    // Painted within the canvas's offset and its own clip: x 10 + 0..10, y 0..10.
    EXPECT_EQ(qAlpha(Image.pixel(12, 5)), 255);
    EXPECT_EQ(qAlpha(Image.pixel(22, 5)), 0);
    EXPECT_EQ(qAlpha(Image.pixel(12, 15)), 0);
    EXPECT_EQ(qAlpha(Image.pixel(5, 5)), 0);
}

TEST(GdiPlus, HeldHdcMakesTheGraphicsBusy)
{
    TGPBitmap B(10, 10);
    TGPGraphics G(B);
    TGPSolidBrush Brush(0xFF000000);
    TCanvas* Canvas = G.GetHDC();
    ASSERT_TRUE(Canvas);
    EXPECT_EQ(G.FillPath(Brush, *MakeRect(0, 0, 5, 5)), TStatus::ObjectBusy);
    EXPECT_EQ(G.GetHDC(), nullptr);
    Canvas->SetPixels(8, 8, clRed);
    EXPECT_EQ(G.ReleaseHDC(Canvas), TStatus::Ok);
    EXPECT_EQ(G.FillPath(Brush, *MakeRect(0, 0, 5, 5)), TStatus::Ok);
    ARGB C = 0;
    B.GetPixel(8, 8, C);
    EXPECT_EQ(C, 0xFFFF0000u);
    B.GetPixel(2, 2, C);
    EXPECT_EQ(C, 0xFF000000u);
}

// Shapes magnified far past a 48 x 32 bitmap, each reaching into it along a
// horizontal edge whose row is known: only what meets the bitmap is cut
// finely, and the edge stays where it is. Coordinates are device pixels over
// 1024, which floats hold exactly.
TEST(GdiPlus, HugeMagnifiedShapesCutOnlyWhatMeetsTheBitmap)
{
    constexpr float Scale = 1024;
    auto U = [](double Device) { return static_cast<float>(Device / Scale); };
    auto Circle = [&](double CY, double R) {
        auto P = std::make_unique<TGPGraphicsPath>();
        P->AddEllipse({U(24 - R), U(CY - R), U(2 * R), U(2 * R)});
        return P;
    };
    auto Arch = [&] {
        // Its top, at t = 1/2, is (24, 16).
        auto P = std::make_unique<TGPGraphicsPath>();
        P->AddBezier({U(24 - 2e6), U(16 + 3e6)}, {U(24 - 2e6), U(16 - 1e6)}, {U(24 + 2e6), U(16 - 1e6)},
                     {U(24 + 2e6), U(16 + 3e6)});
        P->CloseFigure();
        return P;
    };
    TGPFontFamily Family("DejaVu Sans");
    ASSERT_EQ(Family.GetLastStatus(), TStatus::Ok);
    // The first glyph's outline passes through the bitmap.
    auto Text = [&] {
        const std::string Gs(457, 'g');
        TGPGraphicsPath Placed;
        Placed.AddString(Gs, Family, FontStyleRegular, U(1e8), {0, 0});
        QPointF On;
        for (int I = 0; I + 2 < Placed.QtPath().elementCount(); ++I)
            if (Placed.QtPath().elementAt(I).type == QPainterPath::CurveToElement) {
                On = Placed.QtPath().elementAt(I + 2);
                break;
            }
        auto P = std::make_unique<TGPGraphicsPath>();
        P->AddString(Gs, Family, FontStyleRegular, U(1e8),
                     {static_cast<float>(U(24) - On.x()), static_cast<float>(U(16) - On.y())});
        return P;
    };
    const struct
    {
        const char* Name;
        std::function<std::unique_ptr<TGPGraphicsPath>()> Make;
        float PenWidth;                                 // 0: filled
        int ClearTo, PaintedFrom, PaintedTo, ClearFrom; // rows; -1: none
    } Cases[] = {
        {"disc", [&] { return Circle(16 + 1e7, 1e7); }, 0, 14, 17, 31, -1},
        {"thin ring", [&] { return Circle(16 + 1e7, 1e7); }, U(12), 8, 11, 20, 23},
        {"ring wider than its disc", [&] { return Circle(16 + 1.5e7, 1e7); }, U(1e7), 14, 17, 31, -1},
        {"arch", Arch, 0, 14, 17, 31, -1},
        {"text", Text, 0, -1, -1, -1, -1},
        {"outlined text", Text, U(12), -1, -1, -1, -1},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        Surface S(48, 32, /*AntiAlias=*/true);
        S.Graphics.SetTransform(TGPMatrix(Scale, 0, 0, Scale, 0, 0));
        const auto Path = C.Make();
        const std::uint64_t Before = DeviceLinesMade();
        if (C.PenWidth > 0) {
            TGPPen Pen(0xFF000000, C.PenWidth);
            S.Stroke(Pen, *Path);
        } else {
            TGPSolidBrush Brush(0xFF000000);
            EXPECT_EQ(S.Graphics.FillPath(Brush, *Path), TStatus::Ok);
        }
        // A line for each curve, and a few hundred for what meets the bitmap;
        // cutting every curve whole took up to 512 lines each.
        const QPainterPath Drawn = C.PenWidth > 0 ? TGPPen(0, C.PenWidth).StrokeOutline(Path->QtPath())
                                                  : Path->QtPath();
        std::uint64_t Curves = 0;
        for (int I = 0; I < Drawn.elementCount(); ++I)
            Curves += Drawn.elementAt(I).type == QPainterPath::CurveToElement;
        const std::uint64_t Lines = DeviceLinesMade() - Before;
        EXPECT_GE(Lines, Curves);
        EXPECT_LE(Lines, Curves + 500);
        for (int Y = 0; Y < 32; ++Y)
            for (int X = 0; X < 48; ++X) {
                const int A = Alpha(S.At(X, Y));
                const bool Clear = Y <= C.ClearTo || (C.ClearFrom >= 0 && Y >= C.ClearFrom);
                const bool Painted = C.PaintedFrom >= 0 && Y >= C.PaintedFrom && Y <= C.PaintedTo;
                ASSERT_TRUE(!Clear || A == 0) << X << ", " << Y << ": " << A;
                ASSERT_TRUE(!Painted || A == 255) << X << ", " << Y << ": " << A;
            }
    }
}

TEST(GdiPlus, StatusNames)
{
    const struct { TStatus Status; const char* Name; } Cases[] = {
        {TStatus::Ok, "Ok"}, {TStatus::GenericError, "GenericError"},
        {TStatus::InvalidParameter, "InvalidParameter"}, {TStatus::OutOfMemory, "OutOfMemory"},
        {TStatus::ObjectBusy, "ObjectBusy"}, {TStatus::NotImplemented, "NotImplemented"},
        {TStatus::WrongState, "WrongState"}, {TStatus::Win32Error, "Win32Error"},
        {TStatus::FileNotFound, "FileNotFound"}, {TStatus::AccessDenied, "AccessDenied"},
        {TStatus::UnknownImageFormat, "UnknownImageFormat"}, {TStatus::FontFamilyNotFound, "FontFamilyNotFound"}};
    for (const auto& C : Cases)
        EXPECT_STREQ(StatusName(C.Status), C.Name);
}

} // namespace

// A fill of more than 96 spans (a disc 256 pixels high, its outline, a
// region) starts no pool work: each is painted while Qt's global pool has
// its one thread held, which pool work would wait behind. Translucent, as
// Qt's raster engine paints opaque solid spans without its pool anyway.
TEST(GdiPlus, LargeFillsStartNoPoolWork)
{
    if (!GdiFillsOnPaintingThread)
        GTEST_SKIP() << "this build takes Qt's plain path: its fills may use Qt's pool";
    QThreadPool* Pool = QThreadPool::globalInstance();
    ASSERT_NE(Pool, nullptr);
    const int SavedMax = Pool->maxThreadCount();
    Pool->setMaxThreadCount(1);
    TGPGraphicsPath Disc;
    Disc.AddEllipse({10, 10, 256, 256});
    const TGPRegion Region(Disc);
    TGPSolidBrush Brush(0x802060C0);
    TGPPen Pen(0x802060C0, 12);
    const std::function<TStatus(TGPGraphics&)> Fills[] = {
        [&](TGPGraphics& G) { return G.FillPath(Brush, Disc); },
        [&](TGPGraphics& G) { return G.DrawPath(Pen, Disc); },
        [&](TGPGraphics& G) { return G.FillRegion(Brush, Region); },
    };
    for (std::size_t I = 0; I < std::size(Fills); ++I) {
        SCOPED_TRACE(I);
        QSemaphore Held, Release;
        Pool->start([&] {
            Held.release();
            Release.acquire();
        });
        Held.acquire();
        // Should the fill wait for the pool, the watchdog lets the held
        // thread go after a long while, and says so.
        std::atomic<bool> Done{false}, Waited{false};
        std::thread Watchdog([&] {
            for (int Tick = 0; Tick < 300 && !Done; ++Tick)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!Done) {
                Waited = true;
                Release.release();
            }
        });
        TGPBitmap Bitmap(300, 300);
        {
            TGPGraphics G(Bitmap);
            G.SetSmoothingMode(SmoothingModeAntiAlias);
            EXPECT_EQ(Fills[I](G), TStatus::Ok);
        }
        Done = true;
        Watchdog.join();
        if (!Waited)
            Release.release();
        Pool->waitForDone();
        EXPECT_FALSE(Waited) << "the fill waited for work handed to the pool";
        ARGB C = 0;
        Bitmap.GetPixel(I == 1 ? 12 : 138, 138, C);
        EXPECT_EQ(Alpha(C), 0x80);
    }
    Pool->setMaxThreadCount(SavedMax);
}
