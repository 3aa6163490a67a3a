/*
 * Records a small page into a metafile, plays it onto white bitmaps and compares where the dark
 * pixels land. RecordPage draws a frame and a line of text on a 1000 x 800 page; WhiteImage makes
 * the target, and InkBox reduces a region of it to the box around its ink. Frame and text are
 * measured separately, with row 300 between them, so a shift or a wrong scale shows up as a
 * changed box. The last test looks at the saved file instead of pixels.
 */
#include "metafile.h"

#include "streams.h"
#include "testfiles.h"

#include <QImage>
#include <QPicture>

#include <gtest/gtest.h>

#include <memory>

namespace {

// 300 / 0.0254 is 11811.02; the 3780 used further down is 96 / 0.0254, rounded up.
constexpr int DotsPerMeterAt300 = 11811;

// A white image of Width by Height at Dpi.
std::unique_ptr<TBitmap> WhiteImage(int Width, int Height, int DotsPerMeter)
{
    auto B = std::make_unique<TBitmap>(Width, Height);
    B->Image().setDotsPerMeterX(DotsPerMeter);
    B->Image().setDotsPerMeterY(DotsPerMeter);
    B->Canvas().Brush().SetColor(clWhite);
    B->Canvas().FillRect(TRect{0, 0, Width, Height});
    return B;
}

bool Dark(TBitmap& B, int X, int Y)
{
    const TColor C = B.Canvas().Pixels(X, Y);
    return C != -1 && (C & 0xFF) < 128;
}

// The ink's bounding box; Left is -1 without ink.
TRect InkBox(TBitmap& B, const TRect& Area)
{
    TRect Box{-1, -1, -1, -1};
    for (int Y = Area.Top; Y < Area.Bottom; ++Y)
        for (int X = Area.Left; X < Area.Right; ++X) {
            if (!Dark(B, X, Y))
                continue;
            // The first dark pixel replaces the -1 corners, which would otherwise win each later
            // minimum. Dark columns 100 to 399 give Left 100 and Right 400, one past the ink.
            if (Box.Left == -1)
                Box = TRect{X, Y, X + 1, Y + 1};
            Box.Left = std::min(Box.Left, X);
            Box.Top = std::min(Box.Top, Y);
            Box.Right = std::max(Box.Right, X + 1);
            Box.Bottom = std::max(Box.Bottom, Y + 1);
        }
    return Box;
}

// A page recorded at 300 pixels per inch: a frame and a line of text.
std::unique_ptr<TMetafile> RecordPage()
{
    auto M = std::make_unique<TMetafile>();
    M->SetWidth(1000);
    M->SetHeight(800);
    TMetafileCanvas C(M.get(), 300);
    C.Font().SetName("Courier New");
    C.Font().SetSize(10);
    // 10 points at 300 pixels per inch are 10 * 300 / 72 = 41.67, so 42 pixels. An ASSERT cannot
    // stand here, because it returns without a value.
    EXPECT_EQ(C.Font().Height(), -42);
    C.Brush().SetStyle(bsClear);
    C.Pen().SetColor(clBlack);
    C.Rectangle(100, 100, 400, 200);
    C.TextOut(100, 400, "HHHH");
    EXPECT_EQ(C.TextWidth("HHHH"), 100);
    return M;
}

TEST(Metafile, PlaysAtItsRecordedPixelsWhateverTheTargetResolution)
{
    auto M = RecordPage();
    // Drawn directly at 300 pixels per inch, for comparison.
    auto Direct = WhiteImage(1000, 800, DotsPerMeterAt300);
    Direct->Canvas().Font().SetName("Courier New");
    Direct->Canvas().Font().SetPixelsPerInch(300);
    Direct->Canvas().Font().SetSize(10);
    Direct->Canvas().Brush().SetStyle(bsClear);
    Direct->Canvas().TextOut(100, 400, "HHHH");
    const TRect Expected = InkBox(*Direct, TRect{0, 300, 1000, 800});
    // Without ink both boxes would be -1 and blank pages would compare equal below.
    ASSERT_NE(Expected.Left, -1);

    for (int DotsPerMeter : {DotsPerMeterAt300, 3780}) {
        SCOPED_TRACE(DotsPerMeter);
        auto B = WhiteImage(1000, 800, DotsPerMeter);
        M->Play(B->Canvas(), 0, 0);
        B->Canvas().Release();
        EXPECT_EQ(InkBox(*B, TRect{0, 0, 1000, 300}), (TRect{100, 100, 400, 200}));
        EXPECT_EQ(InkBox(*B, TRect{0, 300, 1000, 800}), Expected);
    }
}

TEST(Metafile, StretchesOverARectangleAndMapsCoordinates)
{
    auto M = RecordPage();
    auto B = WhiteImage(500, 400, 3780);
    // Half the size halves the frame's 100,100,400,200 to 50,50,200,100. The text moves up to row
    // 200, outside the 150 rows measured.
    B->Canvas().StretchDraw(TRect{0, 0, 500, 400}, M.get());
    B->Canvas().Release();
    EXPECT_EQ(InkBox(*B, TRect{0, 0, 500, 150}), (TRect{50, 50, 200, 100}));

    // Logical coordinates scaled to half their size.
    auto Half = std::make_unique<TMetafile>();
    Half->SetWidth(1000);
    Half->SetHeight(800);
    {
        TMetafileCanvas C(Half.get(), 300);
        // 2000 x 1600 logical units cover 1000 x 800 pixels, so 200 becomes 100 and 800 becomes
        // 400. The far edges get a pixel of tolerance, since the last column, 799, halves to
        // 399.5.
        C.SetMapping(2000, 1600, 1000, 800);
        C.Brush().SetStyle(bsClear);
        C.Rectangle(200, 200, 800, 400);
    }
    auto H = WhiteImage(1000, 800, DotsPerMeterAt300);
    Half->Play(H->Canvas(), 0, 0);
    H->Canvas().Release();
    const TRect Box = InkBox(*H, TRect{0, 0, 1000, 800});
    EXPECT_EQ(Box.Left, 100);
    EXPECT_EQ(Box.Top, 100);
    EXPECT_NEAR(Box.Right, 400, 1);
    EXPECT_NEAR(Box.Bottom, 200, 1);
}

TEST(Metafile, SavesInThePictureFormatAndIsNeverLoaded)
{
    auto M = RecordPage();
    const TTempFolder Folder;
    const std::string Name = Folder.File("page.pic");
    M->SaveToFile(Name);
    QPicture Read;
    ASSERT_TRUE(Read.load(QString::fromStdString(Name)));
    // The bounds are the page size, not the smaller box around the ink.
    EXPECT_EQ(Read.boundingRect(), QRect(0, 0, 1000, 800));
    TMemoryStream S;
    EXPECT_THROW(M->LoadFromStream(S), EInvalidGraphicOperation);
}

} // namespace
