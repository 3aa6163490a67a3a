/*
 * Tests drawing on bitmaps: filling and stroking paths, opacity, filters, clipping, transforms,
 * PNG files, and copying one bitmap onto another or onto a canvas. Most tests call BeginDraw, set
 * a pen or brush, draw a rectangle through the shared helper and then read single pixels just
 * inside and outside the expected edges. A path is painted when it is ended, so pen, brush, clip
 * and filter have to be set before that. A pixel value of 0 stands for untouched, fully
 * transparent ground.
 */
#include "gdipdraw.h"

#include "drawtest.h"

#include "streams.h"

#include "testfiles.h"

#include <QDir>
#include <QImage>
#include <QRegion>

#include <gtest/gtest.h>

namespace {

// Alpha is the top byte, followed by red, green and blue, so these three are opaque and differ
// from an untouched pixel, even Black.
constexpr ARGB Red = 0xFFFF0000, Black = 0xFF000000, Blue = 0xFF0000FF;

// A rectangle path on the bitmap, finished with Mode.
void DrawRect(TdrawBitmap& B, double X, double Y, double W, double H, TPathModes Mode)
{
    B.BeginPath(Mode);
    TdrawPath& P = B.Path();
    P.BeginPathFigure();
    P.Rectangle(MakePointF(X, Y), MakePointF(X + W, Y), MakePointF(X + W, Y + H), MakePointF(X, Y + H));
    TGPRectF Bounds;
    // The figure is closed only here, which gives the stroke its fourth side; the caller's modes
    // are passed on unchanged.
    B.EndPath(Mode + TPathModes{epmCloseFigure}, nullptr, Bounds);
}

TEST(DrawBitmap, FillBeforeStrokeAndNoFillWithoutBrush)
{
    TdrawBitmap B(50, 50);
    B.BeginDraw();
    B.pen().SetColor(Black);
    B.pen().SetWidth(4);
    // The rectangle spans 10 to 40 and the pen of width 4 is centred on its edge, covering 8 to
    // 12. Pixel 10 is therefore stroked, while 25 could only be reached by a fill.
    DrawRect(B, 10, 10, 30, 30, {epmFill, epmStroke});
    EXPECT_EQ(B.getAPixel(25, 25), 0u); // no brush: only stroked
    EXPECT_EQ(B.getAPixel(10, 25), Black);

    TdrawBitmap F(50, 50);
    F.BeginDraw();
    F.pen().SetColor(Black);
    F.pen().SetWidth(4);
    F.Setbrush(std::make_unique<TdrawSolidBrush>(Red));
    DrawRect(F, 10, 10, 30, 30, {epmFill, epmStroke});
    EXPECT_EQ(F.getAPixel(25, 25), Red);
    EXPECT_EQ(F.getAPixel(11, 25), Black); // the stroke lies over the fill
}

TEST(DrawBitmap, UnvisibledPaintsNothingNotEvenOnBackgrounds)
{
    TdrawBitmap B(30, 30);
    B.BeginDraw();
    B.Setbrush(std::make_unique<TdrawSolidBrush>(Red));
    B.EnableBackground();
    ASSERT_NE(B.BackGround(), nullptr);
    // The same rectangle is drawn twice, first with empUnVisibled and then without, so the mode
    // alone accounts for the difference.
    DrawRect(B, 0, 0, 20, 20, {epmFill, empUnVisibled});
    EXPECT_EQ(B.getAPixel(5, 5), 0u);
    EXPECT_EQ(B.BackGround()->getAPixel(5, 5), 0u);
    DrawRect(B, 0, 0, 20, 20, {epmFill});
    EXPECT_EQ(B.getAPixel(5, 5), Red);
    EXPECT_EQ(B.BackGround()->getAPixel(5, 5), Red); // every open background gets the same painting
    B.DisableBackground();
    EXPECT_EQ(B.BackGround(), nullptr);
    B.DisableBackground(); // nothing on an empty stack
}

TEST(DrawBitmap, Opacities)
{
    TdrawBitmap B(30, 30);
    EXPECT_EQ(B.groupOpacity(), 0); // BeginDraw must run first
    B.BeginDraw();
    B.SetgroupOpacity(0.5);
    B.SetgroupOpacity(0.5);
    // Group opacities multiply: 0.5 times 0.5 is 0.25.
    EXPECT_DOUBLE_EQ(B.groupOpacity(), 0.25);
    // The global opacity is limited to 1, so 2 is stored as 1.
    B.SetglobalOpacity(2);
    EXPECT_DOUBLE_EQ(B.globalOpacity(), 1);

    TdrawBitmap G(30, 30);
    G.BeginDraw();
    G.SetglobalOpacity(0.5);
    G.pen().SetColor(Black);
    G.pen().SetWidth(2);
    DrawRect(G, 5, 5, 10, 10, {epmStroke});
    // Painting writes the opacity into the pen itself: 255 halved is 127.5, rounded to 128. A
    // caller that reuses a pen has to set its colour again, or it fades further with each path, as
    // the next drawing shows.
    EXPECT_EQ(G.pen().Color() >> 24, 128u);
    EXPECT_NEAR(AlphaOf(G.getAPixel(5, 10)), 128, 1);
    DrawRect(G, 5, 5, 10, 10, {epmStroke}); // the same pen halves again
    EXPECT_EQ(G.pen().Color() >> 24, 64u);
}

TEST(DrawBitmap, PathFinishedBeforeBeginDrawPaintsNothing)
{
    TdrawBitmap B(30, 30);
    B.pen().SetColor(Black);
    B.pen().SetWidth(4);
    B.Setbrush(std::make_unique<TdrawSolidBrush>(Red));
    // Pen and brush are both set, so only the missing BeginDraw can keep the bitmap empty.
    DrawRect(B, 5, 5, 20, 20, {epmFill, epmStroke});
    for (int Y = 0; Y < 30; ++Y)
        for (int X = 0; X < 30; ++X)
            ASSERT_EQ(B.getAPixel(X, Y), 0u);
}

TEST(DrawBitmap, FilterServesOnePath)
{
    TdrawBitmap B(40, 40);
    B.BeginDraw();
    B.Setbrush(std::make_unique<TdrawSolidBrush>(Red));
    auto F = std::make_unique<TdrawFilter>();
    auto& Flood = F->Add<TdrawFilterCmdFlood>();
    Flood.floodColor = Blue;
    Flood.floodOpacity = 1;
    // The bitmap takes over the filter here, so the flood is set up beforehand.
    B.AddFilter(std::move(F));
    DrawRect(B, 10, 10, 10, 10, {epmFill});
    EXPECT_EQ(B.getAPixel(15, 15), Blue); // the filter's result in place of the path
    EXPECT_EQ(B.getAPixel(25, 25), 0u);
    DrawRect(B, 22, 22, 10, 10, {epmFill});
    EXPECT_EQ(B.getAPixel(25, 25), Red); // the next path is painted as it is
}

TEST(DrawBitmap, DrawBitmapIntoTheClipRectangle)
{
    TdrawBitmap Small(20, 20);
    for (int Y = 0; Y < 20; ++Y)
        for (int X = 0; X < 20; ++X)
            Small.setAPixel(X, Y, Red);
    TdrawBitmap B(100, 100);
    // The 20 by 20 source is stretched to this rectangle, which covers pixels 10 to 59 both ways.
    // Without a clip rectangle, as with Whole below, the entire bitmap is the target.
    B.SetclipRect(MakeRectF(10, 10, 50, 50));
    B.drawBitmap(Small);
    EXPECT_EQ(B.getAPixel(10, 10), Red);
    EXPECT_EQ(B.getAPixel(59, 59), Red);
    EXPECT_EQ(B.getAPixel(60, 30), 0u);
    EXPECT_EQ(B.getAPixel(9, 30), 0u);
    TdrawBitmap Whole(40, 40);
    Whole.drawBitmap(Small);
    EXPECT_EQ(Whole.getAPixel(39, 39), Red);
}

TEST(DrawBitmap, RendererAtHalfOpacity)
{
    TdrawBitmap Small(10, 10);
    for (int Y = 0; Y < 10; ++Y)
        for (int X = 0; X < 10; ++X)
            Small.setAPixel(X, Y, Red);
    TGPBitmap Target(60, 60);
    {
        TdrawRender R(Target);
        EXPECT_EQ(R.Quality(), drawQualityHigh);
        // Drawn at its own size, the source covers 20 to 29 across and 30 to 39 down. Half of
        // alpha 255 is about 128, and the red channel stays 255 because pixels are read back
        // without alpha multiplied in.
        R.drawBitmap(Small, 20, 30, 0.5);
    }
    EXPECT_NEAR(AlphaOf(PixelOf(Target, 20, 30)), 128, 1);
    EXPECT_NEAR(AlphaOf(PixelOf(Target, 29, 39)), 128, 1);
    EXPECT_EQ(RedOf(PixelOf(Target, 25, 35)), 255);
    EXPECT_EQ(PixelOf(Target, 19, 30), 0u);
    EXPECT_EQ(PixelOf(Target, 30, 40), 0u);
    TGPBitmap Opaque(60, 60);
    TdrawRender Full(Opaque);
    Full.drawBitmap(Small, 3, 4, 1);
    EXPECT_EQ(PixelOf(Opaque, 3, 4), Red);
}

TEST(DrawBitmap, RendererOnACanvas)
{
    TdrawBitmap Small(4, 4);
    for (int Y = 0; Y < 4; ++Y)
        for (int X = 0; X < 4; ++X)
            Small.setAPixel(X, Y, Blue);
    QImage Image(20, 20, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so it has to be cleared before the checks for
    // transparent ones mean anything.
    Image.fill(Qt::transparent);
    TCanvas Canvas(&Image);
    {
        TdrawRender R(Canvas);
        R.drawBitmap(Small, 2, 3, 1);
    }
    Canvas.Release();
    // QImage::pixel returns the same alpha, red, green, blue order as ARGB, so the values compare
    // directly. The 4 by 4 source at (2, 3) ends at (5, 6).
    EXPECT_EQ(Image.pixel(2, 3), Blue);
    EXPECT_EQ(Image.pixel(5, 6), Blue);
    EXPECT_EQ(qAlpha(Image.pixel(6, 7)), 0);
    EXPECT_EQ(qAlpha(Image.pixel(1, 3)), 0);
}

TEST(DrawBitmap, RendererQualityTable)
{
    TGPBitmap Target(4, 4);
    TdrawRender R(Target);
    // Each quality sets four modes together. High and very high differ only in the interpolation.
    const struct { TdrawQuality Q; TGPSmoothingMode S; TGPPixelOffsetMode P; TGPInterpolationMode I; TGPTextRenderingHint T; } Rows[] = {
        {drawQualityLow, SmoothingModeNone, PixelOffsetModeNone, InterpolationModeLowQuality, TextRenderingHintSingleBitPerPixel},
        {drawQualityHigh, SmoothingModeAntiAlias, PixelOffsetModeHighQuality, InterpolationModeHighQuality, TextRenderingHintAntiAlias},
        {drawQualityVeryHigh, SmoothingModeAntiAlias, PixelOffsetModeHighQuality, InterpolationModeHighQualityBicubic, TextRenderingHintAntiAlias}};
    for (const auto& Row : Rows) {
        R.SetQuality(Row.Q);
        EXPECT_EQ(R.Quality(), Row.Q);
        EXPECT_EQ(R.GetSmoothingMode(), Row.S);
        EXPECT_EQ(R.GetPixelOffsetMode(), Row.P);
        EXPECT_EQ(R.GetInterpolationMode(), Row.I);
        EXPECT_EQ(R.GetTextRenderingHint(), Row.T);
    }
}

TEST(DrawBitmap, SaveToPng)
{
    const TTempFolder Dir;
    TdrawBitmap B(8, 8);
    B.setAPixel(1, 1, 0x80FF0000);
    // A missing folder is reported by the return value; it is not created.
    EXPECT_FALSE(B.SaveToPng(Dir.File("missing/out.png")));
    const std::string Name = Dir.File("out.png");
    ASSERT_TRUE(B.SaveToPng(Name));
    TdrawBitmap Back(Name);
    EXPECT_EQ(Back.Width(), 8);
    // Half-transparent red must come back exactly, alpha included.
    EXPECT_EQ(Back.getAPixel(1, 1), 0x80FF0000u);
}

TEST(DrawBitmap, UndecodableBytesGiveAnInvalidBitmap)
{
    TMemoryStream Bytes;
    // The length is the 12 bytes of the text without its closing zero.
    Bytes.WriteBuffer("\x89PNG garbage", 12);
    // Writing leaves the position at the end, so it is moved back for the bitmap to read from the
    // start.
    Bytes.SetPosition(0);
    TdrawBitmap Bad(Bytes);
    EXPECT_EQ(Bad.Width(), 0);
    EXPECT_EQ(Bad.Height(), 0);
    EXPECT_NE(Bad.GetLastStatus(), TStatus::Ok);
    Bad.BeginDraw();
    Bad.Setbrush(std::make_unique<TdrawSolidBrush>(Red));
    DrawRect(Bad, 0, 0, 5, 5, {epmFill}); // nothing to draw on, nothing raised
    EXPECT_EQ(Bad.getAPixel(1, 1), 0u);
    TdrawBitmap Target(10, 10);
    // An invalid bitmap is also accepted as a source, and the target stays as it was.
    Target.drawBitmap(Bad);
    TdrawRender R(Target);
    R.drawBitmap(Bad, 0, 0, 0.5);
    EXPECT_EQ(Target.getAPixel(1, 1), 0u);
    EXPECT_FALSE(Bad.SaveToPng("/tmp/never-written.png"));
}

TEST(DrawBitmap, RegionBitmapCollectsRegions)
{
    TRegionBitmap B(100, 100);
    B.BeginDraw();
    DrawRect(B, 10, 10, 20, 20, {epmFill});
    DrawRect(B, 50, 50, 20, 20, {epmFill});
    // An invisible path adds nothing to the region, so the union expected below has two squares
    // and not three.
    DrawRect(B, 80, 80, 10, 10, {epmFill, empUnVisibled});
    EXPECT_EQ(B.getAPixel(15, 15), 0u); // nothing painted
    auto H = B.Region().GetHRGN(B.Graphics());
    ASSERT_TRUE(H);
    EXPECT_EQ(*H, QRegion(10, 10, 20, 20) + QRegion(50, 50, 20, 20));

    TRegionBitmap C(100, 100);
    C.BeginDraw();
    C.clip().BeginPathFigure();
    // The clip covers x from 0 to 20 and the rectangle runs from 10 to 30, so a strip 10 wide is
    // left, starting at 20. Here the clip path is taken away from the region, while on a plain
    // bitmap it is the part that is kept.
    C.clip().Rectangle(MakePointF(0, 0), MakePointF(20, 0), MakePointF(20, 100), MakePointF(0, 100));
    DrawRect(C, 10, 10, 20, 20, {epmFill});
    auto Cut = C.Region().GetHRGN(C.Graphics());
    EXPECT_EQ(*Cut, QRegion(20, 10, 10, 20)); // the clip path's area is cut out
    TRegionBitmap E(100, 100);
    E.BeginDraw();
    E.clip(); // an empty clip path removes nothing
    DrawRect(E, 10, 10, 20, 20, {epmFill});
    EXPECT_EQ(*E.Region().GetHRGN(E.Graphics()), QRegion(10, 10, 20, 20));
}

TEST(DrawBitmap, ClipPathAndTransform)
{
    TdrawBitmap B(40, 40);
    B.BeginDraw();
    B.Setbrush(std::make_unique<TdrawSolidBrush>(Red));
    B.clip().BeginPathFigure();
    B.clip().Rectangle(MakePointF(0, 0), MakePointF(20, 0), MakePointF(20, 40), MakePointF(0, 40));
    // Only the part inside the clip path, left of x 20, is painted: 15 is red and 25 stays empty.
    DrawRect(B, 10, 10, 20, 20, {epmFill});
    EXPECT_EQ(B.getAPixel(15, 15), Red);
    EXPECT_EQ(B.getAPixel(25, 15), 0u);
    TMatrix M(2, 0, 0, 2, 1, 1);
    B.setTransform(M);
    TMatrix Back;
    B.getTransform(Back);
    EXPECT_EQ(Back.AsText(), "matrix(2.00 0.00 0.00 2.00 1.00 1.00)");
    // The new bitmap takes over size and transform but not the pixels: (15, 15) is red in B and
    // empty here.
    auto Like = TdrawBitmap::CreateLike(B);
    TMatrix LikeM;
    Like->getTransform(LikeM);
    EXPECT_EQ(LikeM.AsText(), M.AsText());
    EXPECT_EQ(Like->Width(), 40);
    EXPECT_EQ(Like->getAPixel(15, 15), 0u);
}

TEST(DrawBitmap, HeldHdcIsReleasedByBeginPath)
{
    TdrawBitmap B(20, 20);
    B.BeginDraw();
    TCanvas* C = B.getHDC();
    ASSERT_NE(C, nullptr);
    EXPECT_EQ(B.getHDC(), C); // taken once and kept
    C->SetPixels(1, 1, clRed);
    B.Setbrush(std::make_unique<TdrawSolidBrush>(Blue));
    // BeginPath inside the helper gives the canvas back, so C is not used after this. The pixel
    // set through it must survive next to the new rectangle.
    DrawRect(B, 5, 5, 5, 5, {epmFill});
    EXPECT_EQ(B.getAPixel(1, 1), Red);
    EXPECT_EQ(B.getAPixel(7, 7), Blue);
}

} // namespace
