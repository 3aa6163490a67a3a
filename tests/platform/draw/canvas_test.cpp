/*
 * Draws with TCanvas and reads the pixels back to pin down which ones an operation touches, above
 * all that right and bottom edges and line ends are left out. The ImageCanvas tests share a
 * fixture that gives them a fresh 24 by 24 white image with a canvas attached; some refill the
 * image between steps so that earlier drawing cannot satisfy a later check. The Canvas tests set
 * up their own device instead: an image, a recorded page, one opened on demand, or none. Pen,
 * brush, font and pen position live in the canvas and last from call to call within a test.
 */
#include "graphics.h"

#include "sysutils.h"

#include <QImage>
#include <QPainter>
#include <QPicture>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// A white image with a canvas on it.
class ImageCanvas : public testing::Test
{
protected:
    ImageCanvas() : FImage(24, 24, QImage::Format_RGB32), FCanvas(&FImage) { FImage.fill(Qt::white); }

    // The pixels of row Y from X0 to X1 inclusive, '#' for Colour and '.'
    // for anything else.
    std::string Row(int Y, int X0, int X1, TColor Colour = clBlack)
    {
        // One character a pixel, so the first character stands for column X0, not for column 0.
        std::string S;
        for (int X = X0; X <= X1; ++X)
            S += FCanvas.Pixels(X, Y) == Colour ? '#' : '.';
        return S;
    }

    // Keep this order: FCanvas is built on the address of FImage, and members are destroyed in
    // reverse, so the canvas goes before the image it draws on.
    QImage FImage;
    TCanvas FCanvas;
};

TEST_F(ImageCanvas, LineToLeavesItsEndPointAndMovesThePen)
{
    FCanvas.MoveTo(2, 3);
    FCanvas.LineTo(8, 3);
    // Columns 2 to 7 are painted; column 8, the end point, stays white until the next line starts
    // there.
    EXPECT_EQ(Row(3, 0, 10), "..######...");
    EXPECT_EQ(FCanvas.PenPos(), Point(8, 3));

    // The next line starts where the last one ended, and paints that point.
    FCanvas.LineTo(8, 7);
    for (int Y = 3; Y < 7; ++Y)
        EXPECT_EQ(FCanvas.Pixels(8, Y), clBlack) << Y;
    EXPECT_EQ(FCanvas.Pixels(8, 7), clWhite);
}

TEST_F(ImageCanvas, LinesInEveryDirectionLeaveTheirEndPoints)
{
    // Left, up, both diagonals and a shallow slope, because a rule for the end point that holds to
    // the right and down may fail in another direction.
    const struct { TPoint From, To; } Cases[] = {
        {{10, 10}, {4, 10}}, {{10, 10}, {10, 4}}, {{4, 4}, {12, 12}}, {{12, 4}, {4, 12}}, {{3, 5}, {15, 9}}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::to_string(C.To.X) + "," + std::to_string(C.To.Y));
        // Wipes the previous line, so that a black pixel at either end can come from this one
        // alone.
        FImage.fill(Qt::white);
        FCanvas.MoveTo(C.From.X, C.From.Y);
        FCanvas.LineTo(C.To.X, C.To.Y);
        EXPECT_EQ(FCanvas.Pixels(C.From.X, C.From.Y), clBlack);
        EXPECT_EQ(FCanvas.Pixels(C.To.X, C.To.Y), clWhite);
    }
}

TEST_F(ImageCanvas, FillRectLeavesRightAndBottomEdges)
{
    FCanvas.Brush().SetColor(clRed);
    FCanvas.FillRect(Rect(2, 2, 6, 5));
    // Rect(2, 2, 6, 5) covers columns 2 to 5 and rows 2 to 4; column 6 and row 5 are already
    // outside.
    EXPECT_EQ(Row(2, 0, 7, clRed), "..####..");
    EXPECT_EQ(Row(4, 0, 7, clRed), "..####..");
    EXPECT_EQ(Row(5, 0, 7, clRed), "........");
    EXPECT_EQ(FCanvas.Pixels(1, 3), clWhite);
}

TEST_F(ImageCanvas, ClearBrushFillsNothing)
{
    FCanvas.Brush().SetStyle(bsClear);
    FCanvas.FillRect(Rect(0, 0, 10, 10));
    EXPECT_EQ(FCanvas.Pixels(5, 5), clWhite);
}

TEST_F(ImageCanvas, FrameRectAndRectangleStayInsideTheirRectangle)
{
    // FrameRect paints its one-pixel frame in the brush colour and leaves the inside alone; the
    // pen plays no part.
    FCanvas.Brush().SetColor(clBlue);
    FCanvas.FrameRect(Rect(1, 1, 6, 6));
    EXPECT_EQ(Row(1, 0, 7, clBlue), ".#####..");
    EXPECT_EQ(Row(3, 0, 7, clBlue), ".#...#..");
    EXPECT_EQ(Row(5, 0, 7, clBlue), ".#####..");
    EXPECT_EQ(Row(6, 0, 7, clBlue), "........");

    FCanvas.Brush().SetColor(clLime);
    // Rectangle draws its outline with the pen, black here, and fills the inside with the brush.
    // Right 15 and bottom 14 are excluded, so the outline runs over columns 10 to 14 and rows 10
    // to 13. The strings start at column 9, hence their leading dot.
    FCanvas.Rectangle(10, 10, 15, 14);
    EXPECT_EQ(Row(10, 9, 16), ".#####..");
    EXPECT_EQ(Row(11, 9, 16, clLime), "..###...");
    EXPECT_EQ(Row(13, 9, 16), ".#####..");
    EXPECT_EQ(Row(14, 9, 16), "........");
}

TEST_F(ImageCanvas, StyledThinPensFollowTheirPattern)
{
    FCanvas.Pen().SetStyle(psDot);
    FCanvas.Brush().SetStyle(bsClear);
    FCanvas.Rectangle(0, 0, 12, 8);
    EXPECT_EQ(Row(0, 0, 12), "###...###..#."); // three on, three off; the right edge starts at 11
    EXPECT_EQ(FCanvas.Pixels(11, 1), clBlack);  // the right edge is column 11
    EXPECT_EQ(FCanvas.Pixels(4, 4), clWhite);   // a clear brush leaves the inside

    // A clear pen paints nothing, but LineTo must still move the pen position.
    FCanvas.Pen().SetStyle(psClear);
    FCanvas.MoveTo(0, 10);
    FCanvas.LineTo(10, 10);
    EXPECT_EQ(Row(10, 0, 10), "...........");
    EXPECT_EQ(FCanvas.PenPos(), Point(10, 10));
}

TEST_F(ImageCanvas, WidePenHasRoundEnds)
{
    FCanvas.Pen().SetWidth(5);
    FCanvas.MoveTo(6, 12);
    FCanvas.LineTo(16, 12);
    // The round end reaches half the width beyond the start, but not at the
    // corners of a square end.
    EXPECT_EQ(FCanvas.Pixels(4, 12), clBlack);
    EXPECT_EQ(FCanvas.Pixels(4, 10), clWhite);
    // Width 5 around row 12 covers rows 10 to 14, two on either side of the centre.
    EXPECT_EQ(FCanvas.Pixels(10, 10), clBlack);
    EXPECT_EQ(FCanvas.Pixels(10, 14), clBlack);
}

TEST_F(ImageCanvas, ClipRectLimitsDrawing)
{
    // With no clip set, ClipRect reports the whole image.
    EXPECT_EQ(FCanvas.ClipRect(), Rect(0, 0, 24, 24));
    FCanvas.SetClipRect(Rect(4, 4, 8, 8));
    EXPECT_EQ(FCanvas.ClipRect(), Rect(4, 4, 8, 8));
    FCanvas.Brush().SetColor(clRed);
    FCanvas.FillRect(Rect(0, 0, 24, 24));
    // The fill asked for the whole image, but only columns 4 to 7 turn red; the string starts at
    // column 2.
    EXPECT_EQ(Row(5, 2, 9, clRed), "..####..");
    FCanvas.ResetClipRect();
    FCanvas.FillRect(Rect(0, 0, 24, 24));
    EXPECT_EQ(FCanvas.Pixels(0, 0), clRed);
}

TEST_F(ImageCanvas, PixelsReadAndWrite)
{
    FCanvas.SetPixels(3, 4, RGB(10, 20, 30));
    EXPECT_EQ(FCanvas.Pixels(3, 4), RGB(10, 20, 30));
    // A system colour is written as its RGB value.
    FCanvas.SetPixels(5, 5, clBtnShadow);
    EXPECT_EQ(FCanvas.Pixels(5, 5), ColorToRGB(clBtnShadow));
    // Outside the image Pixels returns -1 instead of raising. Column 24 is the first one past the
    // right edge.
    EXPECT_EQ(FCanvas.Pixels(-1, 0), -1);
    EXPECT_EQ(FCanvas.Pixels(24, 0), -1);
}

TEST_F(ImageCanvas, TextBackgroundIsTransparentWithAClearBrush)
{
    FCanvas.Brush().SetColor(clYellow);
    FCanvas.TextOut(0, 0, "i");
    // The corner pixel lies in the text's cell but not on the letter, so it shows whether the
    // background was painted with the brush.
    EXPECT_EQ(FCanvas.Pixels(0, 0), clYellow);
    // TextOut leaves the pen at the end of the text, ready for more text on the same line.
    EXPECT_EQ(FCanvas.PenPos(), Point(FCanvas.TextWidth("i"), 0));

    FImage.fill(Qt::white);
    FCanvas.Brush().SetStyle(bsClear);
    FCanvas.TextOut(0, 0, "i");
    EXPECT_EQ(FCanvas.Pixels(0, 0), clWhite);
}

TEST_F(ImageCanvas, TextRectClipsTheText)
{
    FCanvas.Font().SetColor(clBlack);
    FCanvas.Font().SetHeight(-20);
    // A white background cannot be told from the image, so any other colour right of column 3
    // would be part of a letter that escaped the rectangle.
    FCanvas.Brush().SetColor(clWhite);
    FCanvas.TextRect(Rect(0, 0, 4, 24), 0, 0, "MMMM");
    for (int Y = 0; Y < 24; ++Y)
        for (int X = 4; X < 24; ++X)
            ASSERT_EQ(FCanvas.Pixels(X, Y), clWhite) << X << "," << Y;
}

TEST_F(ImageCanvas, DrawTextCalcRectMeasuresWithoutDrawing)
{
    // R is both input and output: it starts empty at (2, 3), and DT_CALCRECT makes it as large as
    // the text. The return value is the height.
    TRect R = Rect(2, 3, 2, 3);
    const int Height = FCanvas.DrawText("Hello", R, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(R.Width(), FCanvas.TextWidth("Hello"));
    EXPECT_EQ(R.Height(), Height);
    EXPECT_GT(Height, 0);
    for (int X = 0; X < 24; ++X)
        ASSERT_EQ(FCanvas.Pixels(X, 5), clWhite);
}

TEST_F(ImageCanvas, DrawTextPlacesAndMeasuresByItsFlags)
{
    const struct { const char* Text; unsigned Format; const char* Measured; } Cases[] = {
        {"A&B", DT_SINGLELINE, "AB"},               // "&" marks the accelerator
        {"A&&B", DT_SINGLELINE, "A&B"},             // "&&" is an ampersand
        {"A&B", DT_SINGLELINE | DT_NOPREFIX, "A&B"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        TRect R = Rect(0, 0, 0, 0);
        // DT_CALCRECT only measures, so the width shows which characters count once the ampersands
        // have been interpreted.
        FCanvas.DrawText(C.Text, R, C.Format | DT_CALCRECT);
        EXPECT_EQ(R.Width(), FCanvas.TextWidth(C.Measured));
    }

    // Centred on one line: the text keeps away from the rectangle's edges.
    FCanvas.Brush().SetStyle(bsClear);
    FCanvas.Font().SetHeight(-8);
    TRect R = Rect(0, 0, 24, 24);
    FCanvas.DrawText("I", R, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    // 24 is one past the last pixel. If nothing is drawn, both stay there and the upper bounds
    // below fail, so an empty image cannot pass.
    int Left = 24, Top = 24;
    for (int Y = 0; Y < 24; ++Y)
        for (int X = 0; X < 24; ++X)
            if (FCanvas.Pixels(X, Y) != clWhite) {
                Left = std::min(Left, X);
                Top = std::min(Top, Y);
            }
    // Ranges rather than exact positions, since the shape of the letter depends on the font; the
    // middle of the image is 12.
    EXPECT_GE(Left, 8);
    EXPECT_LT(Left, 14);
    EXPECT_GE(Top, 5);
    EXPECT_LT(Top, 14);
}

TEST_F(ImageCanvas, CopyRectCopiesPixels)
{
    QImage Source(8, 8, QImage::Format_RGB32);
    Source.fill(Qt::white);
    TCanvas SourceCanvas(&Source);
    SourceCanvas.SetPixels(1, 1, clRed);
    // Both rectangles are 4 by 4, so nothing is scaled: the red pixel at (1, 1) lands at (10 + 1,
    // 10 + 1).
    FCanvas.CopyRect(Rect(10, 10, 14, 14), SourceCanvas, Rect(0, 0, 4, 4));
    EXPECT_EQ(FCanvas.Pixels(11, 11), clRed);
    EXPECT_EQ(FCanvas.Pixels(10, 10), clWhite);

    // Within one canvas.
    FCanvas.CopyRect(Rect(0, 0, 4, 4), FCanvas, Rect(10, 10, 14, 14));
    EXPECT_EQ(FCanvas.Pixels(1, 1), clRed);
}

TEST(Canvas, DeviceMetricsOfAnImage)
{
    QImage Image(480, 240, QImage::Format_RGB32);
    TCanvas Canvas(&Image);
    const TDeviceMetrics M = Canvas.Metrics();
    EXPECT_EQ(M.HorzRes, 480);
    EXPECT_EQ(M.VertRes, 240);
    EXPECT_EQ(M.LogPixelsX, 96);
    EXPECT_EQ(M.LogPixelsY, 96);
    EXPECT_EQ(M.HorzSize, 127); // 480 pixels at 96 per inch are 127 mm
    EXPECT_EQ(M.VertSize, 64);  // 63.5 mm
}

TEST(Canvas, ScreenMetrics)
{
    const TDeviceMetrics M = ScreenMetrics();
    // The values depend on the machine that runs the test, so just their sign is checked.
    EXPECT_GT(M.HorzRes, 0);
    EXPECT_GT(M.VertRes, 0);
    EXPECT_GT(M.HorzSize, 0);
    EXPECT_GT(M.VertSize, 0);
    EXPECT_GT(M.LogPixelsX, 0);
    EXPECT_GT(M.LogPixelsY, 0);
}

TEST(Canvas, ImageWithoutResolutionStillReports96)
{
    QImage Image(96, 96, QImage::Format_RGB32);
    Image.setDotsPerMeterX(0);
    Image.setDotsPerMeterY(0);
    TCanvas Canvas(&Image);
    EXPECT_EQ(Canvas.Metrics().LogPixelsX, 96);
    // 96 pixels at 96 per inch are one inch, 25.4 mm, rounded to 25.
    EXPECT_EQ(Canvas.Metrics().HorzSize, 25);
}

TEST(Canvas, DrawsOnARecordedPage)
{
    QPicture Page;
    {
        // The inner block destroys the canvas before the page is played back, since a QPicture has
        // to be finished before it is replayed.
        TCanvas Canvas(&Page);
        Canvas.Brush().SetColor(clRed);
        Canvas.FillRect(Rect(0, 0, 10, 10));
        // A recorded page has no pixels to read.
        EXPECT_EQ(Canvas.Pixels(1, 1), -1);
    }
    QImage Image(20, 20, QImage::Format_RGB32);
    Image.fill(Qt::white);
    QPainter Painter(&Image);
    Painter.drawPicture(0, 0, Page);
    Painter.end();
    // The mask removes the alpha byte. QImage keeps red in the high byte, so red is 0xFF0000 here,
    // while the TColor clRed is 0x0000FF.
    EXPECT_EQ(Image.pixel(9, 9) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(Image.pixel(10, 10) & 0xFFFFFF, 0xFFFFFFu);
}

// A canvas that opens its device when first needed, as a printer's does.
class TOnDemandCanvas : public TCanvas
{
public:
    ~TOnDemandCanvas() override { Release(); } // the device goes before the base
    int Opened = 0;

protected:
    // Called when an operation needs a device and none is set; it has to supply one through
    // SetDevice. Opened counts the calls, so a test can tell whether the device is kept for later
    // operations.
    void CreateHandle() override
    {
        ++Opened;
        FPage.fill(Qt::white);
        SetDevice(&FPage);
    }

private:
    // Destroyed before the TCanvas part of the object, which is why the destructor above must call
    // Release while the image still exists.
    QImage FPage{10, 10, QImage::Format_RGB32};
};

TEST(Canvas, DeviceIsOpenedOnDemand)
{
    TOnDemandCanvas Canvas;
    // Asking for the device does not open it.
    EXPECT_EQ(Canvas.Device(), nullptr);
    // Measuring text is enough to open the device, before anything is drawn.
    EXPECT_GT(Canvas.TextWidth("ab"), 0);
    EXPECT_EQ(Canvas.Opened, 1);
    Canvas.Brush().SetColor(clRed);
    Canvas.FillRect(Rect(0, 0, 2, 2));
    EXPECT_EQ(Canvas.Pixels(1, 1), clRed);
    EXPECT_EQ(Canvas.Opened, 1);
}

TEST(Canvas, DrawingWithoutADeviceRaises)
{
    TCanvas Canvas;
    try {
        Canvas.FillRect(Rect(0, 0, 1, 1));
        FAIL() << "no exception";
    } catch (const EInvalidOperation& E) {
        EXPECT_EQ(E.Message(), "Canvas does not allow drawing");
    }
}

} // namespace
