/*
 * Loads, draws, converts and saves small pictures and checks sizes, classes, single pixels and
 * exception messages. PictureFiles supplies a temporary folder for tests that need a renamed copy
 * or save something; WhitePage supplies a target whose untouched pixels stay white, so
 * transparency can be told from colour. TTestGraphic and TProgressLog carry the registration test,
 * in which a class is registered for an extension, loaded through TPicture and unregistered again.
 * The last test patches header fields of a good bitmap file in memory and expects the loader to
 * refuse them.
 */
#include "graphics.h"
#include "resources.h"

#include "streams.h"

#include "testfiles.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// A file copied under another name into a fresh temporary folder.
class PictureFiles : public testing::Test
{
protected:
    // Returns the full path of the copy, so a test can load the same bytes under an extension of
    // its choice.
    std::string CopyAs(const char* Source, const char* Name)
    {
        const std::string Target = FFolder.File(Name);
        std::filesystem::copy_file(FixturePath(Source), Target, std::filesystem::copy_options::overwrite_existing);
        return Target;
    }
    std::string PathOf(const char* Name) const { return FFolder.File(Name); }

    TTempFolder FFolder;
};

// Draws a graphic at (0, 0) of a white 20 x 20 image and reads pixels back.
class WhitePage
{
public:
    // FCanvas takes the address of FImage, so FImage must stay declared before it. RGB32 has no
    // alpha, so the pixels read back are opaque colours.
    WhitePage() : FImage(20, 20, QImage::Format_RGB32), FCanvas(&FImage) { FImage.fill(Qt::white); }
    TCanvas& Canvas() { return FCanvas; }
    TColor Pixels(int X, int Y) { return FCanvas.Pixels(X, Y); }

private:
    QImage FImage;
    TCanvas FCanvas;
};

TEST(Pictures, PictureLoadsByExtension)
{
    // Each row names the class that the extension should select, the size, and three points with
    // their colours. Classes are compared by the address of their description.
    const struct { const char* File; TClass Class; int Width, Height; TPoint Points[3]; TColor Colors[3]; } Cases[] = {
        {"red-blue.bmp", &TBitmap::ClassInfo, 4, 2, {{0, 0}, {3, 0}, {2, 1}}, {clRed, clBlue, clLime}},
        // Transparent pixels leave the page white.
        {"alpha.png", &TPngImage::ClassInfo, 3, 3, {{0, 0}, {2, 0}, {1, 1}}, {clLime, clBlue, clWhite}},
        {"blue-corner.ico", &TIcon::ClassInfo, 16, 16, {{0, 0}, {12, 3}, {15, 15}}, {clBlue, clWhite, clRed}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.File);
        TPicture Picture;
        Picture.LoadFromFile(FixturePath(C.File));
        ASSERT_NE(Picture.Graphic(), nullptr);
        EXPECT_EQ(Picture.Graphic()->ClassType(), C.Class);
        EXPECT_EQ(Picture.Width(), C.Width);
        EXPECT_EQ(Picture.Height(), C.Height);
        WhitePage Page;
        Page.Canvas().Draw(0, 0, Picture.Graphic());
        for (int I = 0; I < 3; ++I)
            EXPECT_EQ(Page.Pixels(C.Points[I].X, C.Points[I].Y), C.Colors[I]) << I;
    }
}

TEST_F(PictureFiles, ExtensionsIgnoreLetterCase)
{
    TPicture Picture;
    Picture.LoadFromFile(CopyAs("alpha.png", "ALPHA.PNG"));
    EXPECT_EQ(Picture.Graphic()->ClassType(), &TPngImage::ClassInfo);
}

TEST(Pictures, UnknownExtensionRaises)
{
    const struct { const char* File; const char* Message; } Cases[] = {
        {"picture.xyz", "Unknown picture file extension (.xyz)"},
        {"noextension", "Unknown picture file extension (.)"},
    };
    // These names do not go through FixturePath, and the error expected is the one about the
    // extension, not one about a missing file. A name without a dot is reported as (.).
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.File);
        TPicture Picture;
        try {
            Picture.LoadFromFile(C.File);
            FAIL() << "no exception";
        } catch (const EInvalidGraphic& E) {
            EXPECT_EQ(E.Message(), C.Message);
        }
        // A failed load leaves a new picture without a graphic.
        EXPECT_EQ(Picture.Graphic(), nullptr);
    }
}

TEST(Pictures, ContentThatIsNotItsFormatRaises)
{
    const struct { const char* File; TGraphic* Graphic; const char* Message; } Cases[] = {
        {"alpha.png", new TBitmap, "Bitmap image is not valid"},
        {"red-blue.bmp", new TPngImage, "PNG image is not valid"},
        {"red-blue.bmp", new TIcon, "Icon image is not valid"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Message);
        // The table holds raw pointers; each pass takes ownership of its own. The graphic is
        // loaded directly, so no extension picks the class and the content itself has to be
        // refused.
        std::unique_ptr<TGraphic> Graphic(C.Graphic);
        try {
            Graphic->LoadFromFile(FixturePath(C.File));
            FAIL() << "no exception";
        } catch (const EInvalidGraphic& E) {
            EXPECT_EQ(E.Message(), C.Message);
        }
    }
}

// A picture class of the tests' own, registered for ".tst" files; it
// reports its loading as progress.
class TTestGraphic : public TBitmap
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    // The closing notification comes after the base class has loaded, because Width and Height
    // describe the new image only then: 4 x 2 for the fixture.
    void LoadFromStream(TStream& Stream) override
    {
        Progress(this, psStarting, 0, false, Rect(0, 0, 0, 0), "loading");
        TBitmap::LoadFromStream(Stream);
        Progress(this, psEnding, 100, true, Rect(0, 0, Width(), Height()), "");
    }
};

// Records progress notifications.
class TProgressLog : public TObject
{
public:
    void Progress(TObject* Sender, TProgressStage Stage, std::uint8_t Percent, bool RedrawNow, const TRect& R,
                  const std::string& Msg)
    {
        Senders.push_back(Sender);
        Stages.push_back(Stage);
        Percents.push_back(Percent);
        (void)RedrawNow;
        LastRect = R;
        Messages.push_back(Msg);
    }
    std::vector<TObject*> Senders;
    std::vector<TProgressStage> Stages;
    std::vector<int> Percents;
    std::vector<std::string> Messages;
    TRect LastRect;
};
// Initialised at compile time, so the description is ready before any code registers or compares
// it.
constinit const TClassInfo TTestGraphic::ClassInfo =
    MakeClassInfo<TTestGraphic>("TTestGraphic", &TBitmap::ClassInfo);

TEST_F(PictureFiles, FormatsRegisterAndUnregister)
{
    const std::string File = CopyAs("red-blue.bmp", "picture.tst");
    // Registered in lower case without a dot and looked up in upper case with one: both forms must
    // lead to the same entry.
    TPicture::RegisterFileFormat("tst", "Test pictures", &TTestGraphic::ClassInfo);
    EXPECT_EQ(TPicture::GraphicClassOfExtension(".TST"), &TTestGraphic::ClassInfo);
    TPicture Picture;
    TProgressLog Log;
    Picture.OnProgress = MakeMethod(&Log, &TProgressLog::Progress);
    Picture.LoadFromFile(File);
    EXPECT_EQ(Picture.Graphic()->ClassType(), &TTestGraphic::ClassInfo);
    EXPECT_EQ(Picture.Width(), 4);
    // The picture passes its graphic's progress on, sender included.
    ASSERT_EQ(Log.Stages.size(), 2u);
    EXPECT_EQ(Log.Stages[0], psStarting);
    EXPECT_EQ(Log.Messages[0], "loading");
    EXPECT_EQ(Log.Percents[1], 100);
    EXPECT_EQ(Log.LastRect, Rect(0, 0, 4, 2));
    EXPECT_EQ(Log.Senders[1], Picture.Graphic());

    // Registration is static and outlives this test's picture, so the class has to be removed
    // again. The same file, unchanged, is then refused like one with an unknown extension.
    TPicture::UnregisterGraphicClass(&TTestGraphic::ClassInfo);
    EXPECT_EQ(TPicture::GraphicClassOfExtension("tst"), nullptr);
    EXPECT_THROW(Picture.LoadFromFile(File), EInvalidGraphic);
    // The other formats stay.
    EXPECT_EQ(TPicture::GraphicClassOfExtension("bmp"), &TBitmap::ClassInfo);

    try {
        // TPicture has a class description but is not a graphic class. The call must raise before
        // it enters txt, which the lookup after it confirms.
        TPicture::RegisterFileFormat("txt", "Not a picture", &TPicture::ClassInfo);
        FAIL() << "no exception";
    } catch (const EInvalidGraphicOperation& E) {
        EXPECT_EQ(E.Message(), "Only picture classes can be registered as picture formats");
    }
    EXPECT_EQ(TPicture::GraphicClassOfExtension("txt"), nullptr);
}

TEST(Pictures, BitmapResourceWithZeroFieldHeader)
{
    // The bitmap file that a resource image list builds: "BM", twelve zero
    // bytes, then the resource.
    std::string File(14, '\0');
    File[0] = 'B';
    File[1] = 'M';
    File += LoadProgramResource("WZTREE", rkBitmap);
    TMemoryStream Stream;
    Stream.WriteBuffer(File.data(), File.size());
    Stream.SetPosition(0);
    TBitmap Bitmap;
    Bitmap.LoadFromStream(Stream);
    EXPECT_EQ(Bitmap.Width(), 64);
    EXPECT_EQ(Bitmap.Height(), 16);
    EXPECT_EQ(Bitmap.PixelFormat(), pf4bit);
    TCanvas& C = Bitmap.Canvas();
    // The strip is four 16 x 16 images side by side, so x is 16 * image + column: 32 + 11 is
    // column 11 of image 2.
    EXPECT_EQ(C.Pixels(5, 5), clFuchsia);            // image 0 is empty
    EXPECT_EQ(C.Pixels(16 + 2, 2), clWhite);         // outer top-left edge
    EXPECT_EQ(C.Pixels(16 + 13, 12), clSilver);      // outer bottom-right edge
    EXPECT_EQ(C.Pixels(16 + 3, 3), clGray);          // inner edge
    EXPECT_EQ(C.Pixels(16 + 6, 6), clFuchsia);       // none: clear inside
    EXPECT_EQ(C.Pixels(32 + 4, 4), clFuchsia);       // half: clear above the diagonal
    EXPECT_EQ(C.Pixels(32 + 11, 10), clBlue);        // and blue below it
    EXPECT_EQ(C.Pixels(48 + 4, 4), clBlue);          // checked: blue throughout

    TBitmap Named;
    Named.LoadFromResourceName("WZTREE");
    // QImage compares contents, so both routes must give the same pixels and not merely the same
    // size.
    EXPECT_EQ(Named.Image(), Bitmap.Image());
}

TEST(Pictures, TransparentBitmapLeavesItsTransparentColour)
{
    TBitmap Bitmap(4, 4);
    Bitmap.Canvas().Brush().SetColor(clFuchsia);
    Bitmap.Canvas().FillRect(Rect(0, 0, 4, 4));
    Bitmap.Canvas().SetPixels(1, 1, clRed);
    Bitmap.Canvas().SetPixels(2, 2, clLime);
    EXPECT_EQ(Bitmap.TransparentColor(), clFuchsia); // the bottom-left pixel
    Bitmap.SetTransparent(true);
    WhitePage Page;
    Page.Canvas().Draw(0, 0, &Bitmap);
    EXPECT_EQ(Page.Pixels(0, 0), clWhite);
    EXPECT_EQ(Page.Pixels(1, 1), clRed);

    // Naming a colour switches the mode to tmFixed: fuchsia is now drawn like any other colour and
    // red is left out. A second page is needed, because the first already holds the earlier
    // drawing.
    Bitmap.SetTransparentColor(clRed);
    EXPECT_EQ(Bitmap.TransparentMode(), tmFixed);
    WhitePage Page2;
    Page2.Canvas().Draw(0, 0, &Bitmap);
    EXPECT_EQ(Page2.Pixels(0, 0), clFuchsia);
    EXPECT_EQ(Page2.Pixels(1, 1), clWhite);

    // The mask has index 1 where a pixel has the colour passed in. It goes by that argument and
    // not by the transparent colour, so the red pixel gives 0.
    const QImage Mask = Bitmap.CreateMask(clLime);
    EXPECT_EQ(Mask.pixelIndex(2, 2), 1);
    EXPECT_EQ(Mask.pixelIndex(1, 1), 0);
}

TEST(Pictures, PixelsChangedDirectlyAndThroughTheCanvasAgree)
{
    TBitmap Bitmap(4, 4);
    Bitmap.Canvas().SetPixels(0, 0, clRed);
    // Writes alternate between the canvas and the image, so a canvas that held on to an old copy
    // of the pixels would lose one of the three. qRgb takes red, green and blue in that order,
    // which makes this clBlue.
    Bitmap.Image().setPixel(1, 1, qRgb(0, 0, 255));
    Bitmap.Canvas().SetPixels(2, 2, clLime);
    EXPECT_EQ(Bitmap.Canvas().Pixels(0, 0), clRed);
    EXPECT_EQ(Bitmap.Canvas().Pixels(1, 1), clBlue);
    EXPECT_EQ(Bitmap.Canvas().Pixels(2, 2), clLime);
    EXPECT_EQ(qGreen(Bitmap.Image().pixel(2, 2)), 255);
}

TEST(Pictures, StretchDrawFillsTheRectangle)
{
    TBitmap Bitmap;
    Bitmap.LoadFromFile(FixturePath("red-blue.bmp"));
    WhitePage Page;
    // 4 x 2 pixels over 8 x 8 make each source pixel 2 wide and 4 high: (7, 0) comes from (3, 0)
    // and (2, 7) from (1, 1). Right and bottom are exclusive, so (8, 8) stays white.
    Page.Canvas().StretchDraw(Rect(0, 0, 8, 8), &Bitmap);
    EXPECT_EQ(Page.Pixels(0, 0), clRed);
    EXPECT_EQ(Page.Pixels(7, 0), clBlue);
    EXPECT_EQ(Page.Pixels(2, 7), clBlack);
    EXPECT_EQ(Page.Pixels(8, 8), clWhite);
}

TEST(Pictures, ConversionToTwentyFourBits)
{
    TPngImage Png;
    Png.LoadFromFile(FixturePath("alpha.png"));
    EXPECT_TRUE(Png.Transparent());
    TBitmap Bitmap;
    Bitmap.Assign(&Png);
    EXPECT_EQ(Bitmap.PixelFormat(), pf32bit);
    EXPECT_TRUE(Bitmap.Image().hasAlphaChannel());
    // Assign kept the PNG's alpha in 32 bits; this step drops the channel, while the opaque corner
    // keeps its colour.
    Bitmap.SetPixelFormat(pf24bit);
    EXPECT_FALSE(Bitmap.Image().hasAlphaChannel());
    EXPECT_EQ(Bitmap.Canvas().Pixels(0, 0), clLime);

    // The way pictures become 24-bit bitmaps: drawn onto one.
    TBitmap Drawn;
    Drawn.SetPixelFormat(pf24bit);
    Drawn.SetSize(6, 6);
    Drawn.Canvas().Brush().SetColor(clWhite);
    // The white must be there before the picture. 3 x 3 over 6 x 6 doubles each pixel, so (2, 2)
    // comes from the transparent (1, 1) and shows what was filled in here.
    Drawn.Canvas().FillRect(Rect(0, 0, 6, 6));
    Drawn.Canvas().StretchDraw(Rect(0, 0, 6, 6), &Png);
    EXPECT_EQ(Drawn.Canvas().Pixels(0, 0), clLime);
    EXPECT_EQ(Drawn.Canvas().Pixels(2, 2), clWhite);
}

TEST_F(PictureFiles, SaveAndLoadKeepThePixels)
{
    TBitmap Bitmap(5, 3);
    Bitmap.Canvas().Brush().SetColor(clNavy);
    Bitmap.Canvas().FillRect(Rect(0, 0, 5, 3));
    Bitmap.Canvas().SetPixels(4, 2, clYellow);
    Bitmap.SaveToFile(PathOf("saved.bmp"));
    TPicture Picture;
    Picture.LoadFromFile(PathOf("saved.bmp"));
    EXPECT_EQ(Picture.Bitmap()->Canvas().Pixels(4, 2), clYellow);
    EXPECT_EQ(Picture.Bitmap()->Canvas().Pixels(0, 0), clNavy);

    TPngImage Png;
    Png.LoadFromFile(FixturePath("alpha.png"));
    Png.SaveToFile(PathOf("saved.png"));
    TPngImage Again;
    Again.LoadFromFile(PathOf("saved.png"));
    EXPECT_EQ(qAlpha(Again.Image().pixel(1, 1)), 0);
    // A half-transparent pixel must survive as well; a mask that knows only on and off would pass
    // the check above but not this one.
    EXPECT_EQ(qAlpha(Again.Image().pixel(2, 2)), 128);

    TIcon Icon;
    Icon.LoadFromFile(FixturePath("blue-corner.ico"));
    Icon.SaveToFile(PathOf("saved.ico"));
    // Compares the lengths of the two files, not their bytes.
    EXPECT_EQ(std::filesystem::file_size(PathOf("saved.ico")),
              std::filesystem::file_size(FixturePath("blue-corner.ico")));
}

// Counts change notifications.
class TCounter : public TObject
{
public:
    void Changed(TObject* Sender)
    {
        ++Count;
        Last = Sender;
    }
    int Count = 0;
    TObject* Last = nullptr;
};

TEST(Pictures, ChangesReachThePicture)
{
    // The counters are declared before the objects that call them, so they are destroyed after
    // them.
    TCounter GraphicChanges, PictureChanges;
    TPicture Picture;
    Picture.OnChange = MakeMethod(&PictureChanges, &TCounter::Changed);
    // Asking an empty picture for its bitmap creates one, and that already counts as a change. The
    // new size and the pixel then add one each.
    TBitmap* Bitmap = Picture.Bitmap();
    EXPECT_EQ(PictureChanges.Count, 1);
    Bitmap->SetSize(2, 2);
    EXPECT_EQ(PictureChanges.Count, 2);
    Bitmap->Canvas().SetPixels(0, 0, clRed);
    EXPECT_EQ(PictureChanges.Count, 3);
    // The picture reports a change with itself as the sender, unlike progress, where the graphic
    // stays the sender.
    EXPECT_EQ(PictureChanges.Last, &Picture);

    TBitmap Own;
    Own.OnChange = MakeMethod(&GraphicChanges, &TCounter::Changed);
    Own.SetSize(3, 3);
    Own.Canvas().FillRect(Rect(0, 0, 1, 1));
    EXPECT_EQ(GraphicChanges.Count, 2);
    EXPECT_EQ(GraphicChanges.Last, &Own);
    EXPECT_TRUE(Own.Modified());
}

TEST(Pictures, SettingAGraphicCopiesIntoANewInstanceOfItsClass)
{
    TIcon Icon;
    Icon.LoadFromFile(FixturePath("blue-corner.ico"));
    const std::unique_ptr<TGraphic> Fresh = Icon.NewInstance();
    EXPECT_EQ(Fresh->ClassType(), &TIcon::ClassInfo);
    EXPECT_TRUE(Fresh->Empty());

    TPicture Picture;
    // The picture makes its own copy, so the icon stays with the caller; here it is a local that
    // nobody else may delete.
    Picture.SetGraphic(&Icon);
    ASSERT_NE(Picture.Graphic(), nullptr);
    EXPECT_NE(Picture.Graphic(), &Icon);
    EXPECT_EQ(Picture.Graphic()->ClassType(), &TIcon::ClassInfo);
    EXPECT_EQ(Picture.Width(), 16);
    Picture.Assign(nullptr);
    EXPECT_EQ(Picture.Graphic(), nullptr);
}

TEST(Pictures, IconSizeCannotChange)
{
    TIcon Icon;
    Icon.LoadFromFile(FixturePath("blue-corner.ico"));
    EXPECT_TRUE(Icon.Transparent());
    try {
        Icon.SetWidth(32);
        FAIL() << "no exception";
    } catch (const EInvalidGraphicOperation& E) {
        EXPECT_EQ(E.Message(), "Cannot change the size of an icon");
    }
}

} // namespace

TEST(Pictures, BitmapRowsMustAllBeInTheFile)
{
    TMemoryStream Whole;
    Whole.LoadFromFile(FixturePath("red-blue.bmp"));
    const std::string Bytes(static_cast<const char*>(Whole.Memory()), static_cast<std::size_t>(Whole.Size()));
    // Returns a copy of the file with the four bytes from At replaced, lowest byte first as bitmap
    // headers store them. 0x00800004 at 18 writes 04 00 80 00, which turns the width 4 into
    // 8388612.
    const auto Patched = [&](std::size_t At, std::uint32_t Value) {
        std::string B = Bytes;
        for (int I = 0; I < 4; ++I)
            B[At + static_cast<std::size_t>(I)] = static_cast<char>((Value >> (8 * I)) & 0xFF);
        return B;
    };
    // Byte 10 holds the start of the pixels, 18 the width and 22 the height. A negative height
    // means rows stored from the top down, so -3 asks for three rows where the file has two.
    const struct { const char* Case; std::string Bytes; bool Loads; } Cases[] = {
        {"whole", Bytes, true},
        {"a width of millions", Patched(18, 0x00800004), false},
        {"more rows than there are", Patched(22, 100000), false},
        {"top-down rows, more than there are", Patched(22, static_cast<std::uint32_t>(-3)), false},
        {"the last byte cut", Bytes.substr(0, Bytes.size() - 1), false},
        {"pixels said to start past the end", Patched(10, 1000), false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Case);
        TMemoryStream Stream;
        Stream.WriteBuffer(C.Bytes.data(), C.Bytes.size());
        Stream.SetPosition(0);
        TBitmap Bitmap;
        if (C.Loads) {
            Bitmap.LoadFromStream(Stream);
            EXPECT_EQ(Bitmap.Width(), 4);
            EXPECT_EQ(Bitmap.Height(), 2);
        } else {
            EXPECT_THROW(Bitmap.LoadFromStream(Stream), EInvalidGraphic);
        }
    }
}
