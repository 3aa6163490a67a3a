/*
 * Tests the image list and the bitmap that take their pictures from named resources, found among
 * the program's bitmaps or in the resource manager's directory. A test writes small pictures with
 * bands of known colours into a temporary folder, points the manager at it, names a resource, and
 * then draws onto a white page to read single pixels back. The manager is global and its lists
 * follow a change of directory, so the folder helper restores the former directory when a test
 * ends. Other tests cover writing to and reading from stored forms, overlays, icons for file
 * types, size limits, glyph layout and tiling.
 */
#include "rscctrls.h"

#include "graphics.h"

#include "classes.h"
#include "storedforms.h"
#include "streams.h"
#include "sysutils.h"

#include "testfiles.h"

#include <QIcon>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

// Image folders for one test; the manager's folders are put back after.
class TImageFolder
{
public:
    TImageFolder() : FDirectory(GlbResourceManager->Directory()) {}
    ~TImageFolder()
    {
        // Setting the directory can throw, and an exception leaving a destructor ends the program.
        // The temporary folder is a member, so it is removed only after this body has run.
        try {
            GlbResourceManager->SetDirectory(FDirectory);
        } catch (const std::exception&) {
        }
    }
    // A copy would put the directory back a second time.
    TImageFolder(const TImageFolder&) = delete;
    TImageFolder& operator=(const TImageFolder&) = delete;

    std::string Path(const std::string& Relative) const { return FRoot + "/" + Relative; }
    // Columns of the given colours, each Band pixels wide (or rows, when
    // Rows), H high.
    void Picture(const std::string& Relative, int W, int H, std::vector<TColor> Colors, int Band, bool Rows = false) const
    {
        // Creates the subfolder, such as "a" for "a/red.png", since saving an image does not.
        fs::create_directories(fs::path(Path(Relative)).parent_path());
        QImage Image(W, H, QImage::Format_RGB32);
        for (int Y = 0; Y < H; ++Y)
            for (int X = 0; X < W; ++X) {
                // The band number picks the colour and wraps around: with four colours and a band
                // of 2, column 5 is in band 2 and gets the third colour, and column 8 would start
                // again with the first.
                const TColor C = Colors[static_cast<std::size_t>(((Rows ? Y : X) / Band) % static_cast<int>(Colors.size()))];
                Image.setPixel(X, Y, qRgb(GetRValue(C), GetGValue(C), GetBValue(C)));
            }
        // The name's ending decides the format: BMP for ".bmp", otherwise PNG.
        Image.save(QString::fromStdString(Path(Relative)), Relative.ends_with(".bmp") ? "BMP" : "PNG");
    }
    void Text(const std::string& Relative, const std::string& Content) const
    {
        fs::create_directories(fs::path(Path(Relative)).parent_path());
        // The temporary stream is closed at the end of the statement, so the file is complete on
        // return. Binary mode keeps the content byte for byte.
        std::ofstream(Path(Relative), std::ios::binary | std::ios::trunc) << Content;
    }

private:
    std::string FDirectory;
    TTempFolder FTemp;
    // Must stay below FTemp: members are initialized in the order of declaration, and this one
    // reads the folder's path.
    std::string FRoot = FTemp.Path();
};

class TPage
{
public:
    // The page starts out white, so a pixel still white after drawing was masked or not reached.
    TPage(int W, int H) : FBitmap(W, H)
    {
        FBitmap.Canvas().Brush().SetColor(clWhite);
        FBitmap.Canvas().FillRect(TRect(0, 0, W, H));
    }
    TCanvas& Canvas() { return FBitmap.Canvas(); }
    TColor Pixel(int X, int Y) { return FBitmap.Canvas().Pixels(X, Y); }

private:
    TBitmap FBitmap;
};

// Draws one image on a fresh page of the list's size, so a transparent pixel reads as clWhite and
// not as a colour of its own.
TColor ImagePixel(TCustomImageList& List, int Index, int X, int Y)
{
    TPage P(List.Width(), List.Height());
    List.Draw(P.Canvas(), 0, 0, Index, true);
    return P.Pixel(X, Y);
}

class TTestForm : public TComponent
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TComponent::TComponent;
    // Hands the writer the components owned by Root. The image list is not a visual child, so this
    // is how it gets into the stored form.
    void GetChildren(const TGetChildProc& Proc, TComponent* Root) override
    {
        for (int I = 0; I < ComponentCount(); ++I)
            if (Components(I)->Owner() == Root)
                Proc(Components(I));
    }
};
// The name given here, not the C++ class name, is the one that stands in the form text.
constinit const TClassInfo TTestForm::ClassInfo = MakeClassInfo<TTestForm>("TRscTestForm", &TComponent::ClassInfo);

std::string FormText(TComponent* Root)
{
    // The form is written in binary first and then converted, so tests can search the stored
    // properties as text.
    TMemoryStream Stream;
    WriteComponent(Stream, Root);
    return ObjectBinaryToText(std::string_view(Stream.Memory(), static_cast<std::size_t>(Stream.Size())));
}

constexpr TColor Yellow = RGB(255, 255, 0);

// ---------------------------------------------------------------------------

TEST(ResourceImageList, ProgramBitmapStripGivesSquareImages)
{
    TResourceImageList List(nullptr);
    List.Resource()->SetResourceName("strip16");
    ASSERT_EQ(List.Count(), 4);
    EXPECT_EQ(List.Width(), 16);
    EXPECT_EQ(ImagePixel(List, 2, 8, 8), clBlue);
    EXPECT_EQ(ImagePixel(List, 3, 8, 8), Yellow);
    EXPECT_EQ(ImagePixel(List, 1, 0, 0), clWhite); // the magenta corner is masked

    // Program bitmaps of different heights: only the second one's images.
    List.Resource()->SetResourceName("STRIP16,tall24");
    // The strip is 16 high and the second bitmap 24; their images cannot share a list, and the
    // later name wins.
    EXPECT_EQ(List.Count(), 2);
    EXPECT_EQ(List.Height(), 24);
    EXPECT_EQ(ImagePixel(List, 0, 5, 5), RGB(0, 255, 255));
    EXPECT_EQ(ImagePixel(List, 1, 5, 5), RGB(128, 0, 128));

    List.Resource()->SetResourceName("nonesuch");
    // An unknown name empties the list; the former images are not kept.
    EXPECT_EQ(List.Count(), 0);
}

TEST(ResourceImageList, FilesOfEveryFormat)
{
    TImageFolder Folder;
    Folder.Picture("a/red.png", 16, 16, {clRed}, 16);
    Folder.Picture("a/blue.bmp", 32, 16, {clBlue, clLime}, 16);
    Folder.Text("a/yellow.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
                                "<rect width=\"16\" height=\"16\" fill=\"#FFFF00\"/></svg>");
    GlbResourceManager->SetDirectory(Folder.Path("a"));
    TResourceImageList List(nullptr);
    // Names are separated by commas, and "blue" is found as blue.bmp without its ending. The
    // images follow the order of the names: one red, two from the bitmap, one from the SVG, 4 in
    // all.
    List.Resource()->SetResourceName("red.png,blue,yellow.svg");
    ASSERT_EQ(List.Count(), 4);
    EXPECT_EQ(ImagePixel(List, 0, 8, 8), clRed);
    EXPECT_EQ(ImagePixel(List, 1, 8, 8), clBlue);
    EXPECT_EQ(ImagePixel(List, 2, 8, 8), clLime);
    EXPECT_EQ(ImagePixel(List, 3, 8, 8), Yellow);

    Folder.Text("a/bad.png", "damaged");
    // A damaged file raises an exception and is not skipped, even though the name before it loads.
    EXPECT_THROW(List.Resource()->SetResourceName("red.png,bad.png"), Exception);
}

TEST(ResourceImageList, APictureFileLargerThanAStripIsRefused)
{
    TImageFolder Folder;
    // Only the declared size varies; the drawing stays tiny, so a refusal can come only from width
    // and height.
    const auto Svg = [](const char* Width, const char* Height) {
        return std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"") + Width + "\" height=\"" + Height +
               "\"><rect width=\"16\" height=\"16\" fill=\"#FFFF00\"/></svg>";
    };
    Folder.Text("a/huge.svg", Svg("100000", "100000"));
    Folder.Text("a/long.svg", Svg("1048577", "16"));  // one column past 4096 by 4096
    Folder.Text("a/strip.svg", Svg("65536", "16"));
    TResourceImageList List(nullptr);
    for (const char* Name : {"huge.svg", "long.svg"}) {
        SCOPED_TRACE(Name);
        // LoadFromFile takes a full path, so this test leaves the manager's directory alone.
        EXPECT_THROW(List.LoadFromFile(TResType::rtBitmap, Folder.Path(std::string("a/") + Name), clDefault),
                     EInvalidGraphic);
        EXPECT_EQ(List.Count(), 0);
    }
    // A long strip within the bound: 4096 glyphs of 16 by 16.
    EXPECT_TRUE(List.LoadFromFile(TResType::rtBitmap, Folder.Path("a/strip.svg"), clDefault));
    // 65536 columns divided into squares of 16.
    EXPECT_EQ(List.Count(), 4096);
}

TEST(ResourceImageList, OverlaysSurviveReloadsAndWriting)
{
    // Declared before the form, so the form and its list are gone before the directory is switched
    // back.
    TImageFolder Folder;
    Folder.Picture("a/pair.png", 32, 16, {clRed, clBlue}, 16);
    Folder.Picture("b/pair.png", 32, 16, {clLime, Yellow}, 16);
    GlbResourceManager->SetDirectory(Folder.Path("a"));
    auto Form = std::make_unique<TTestForm>(nullptr);
    auto* List = new TResourceImageList(Form.get());
    List->SetName("Images");
    List->Resource()->SetResourceName("pair.png");
    // Image 1 of the strip becomes overlay 1.
    List->Overlay(1, 1);
    auto OverlayColour = [List] {
        TPage P(16, 16);
        // Image 0 is drawn with overlay 1 over it. The overlay is opaque here, so the pixel shows
        // the colour of image 1, not that of image 0.
        List->DrawOverlay(P.Canvas(), 0, 0, 0, 1);
        return P.Pixel(8, 8);
    };
    EXPECT_EQ(OverlayColour(), clBlue);

    // The list is not touched: the change of directory alone makes it load the other pair.png, and
    // the overlay must then refer to the new image 1.
    GlbResourceManager->SetDirectory(Folder.Path("b"));
    EXPECT_EQ(OverlayColour(), Yellow);

    const std::string Text = FormText(Form.get());
    // Only the resource name is stored. Image data in the form would duplicate what the name
    // already loads.
    EXPECT_EQ(Text.find("Bitmap"), std::string::npos) << Text;
    EXPECT_NE(Text.find("Resource.ResourceName = 'pair.png'"), std::string::npos) << Text;
    // Leaving the images out of the stream must not take them out of the live list.
    EXPECT_EQ(List->Count(), 2);
    EXPECT_EQ(OverlayColour(), Yellow);
}

TEST(ResourceImageList, StoredFormInTextNotation)
{
    TImageFolder Folder;
    Folder.Picture("a/pair.png", 32, 16, {clRed, clBlue}, 16);
    GlbResourceManager->SetDirectory(Folder.Path("a"));
    RegisterClass(&TTestForm::ClassInfo);
    // The colour 255 has only its low byte set, which is the red part of a TColor, so the mask
    // equals clRed.
    const std::string Source = "object Form: TRscTestForm\n"
                               "  object Images: TResourceImageList\n"
                               "    Resource.MaskColor = 255\n"
                               "    Resource.ResourceName = 'pair.png'\n"
                               "  end\n"
                               "end\n";
    const std::string Binary = ObjectTextToBinary(Source);
    TMemoryStream Stream;
    Stream.WriteBuffer(Binary.data(), Binary.size());
    // Reading starts at the current position, which is at the end after the write.
    Stream.SetPosition(0);
    auto Form = std::make_unique<TTestForm>(nullptr);
    ReadComponent(Stream, Form.get());
    auto* List = dynamic_cast<TResourceImageList*>(Form->FindComponent("Images"));
    ASSERT_NE(List, nullptr);
    EXPECT_EQ(List->Resource()->MaskColor(), 255);
    ASSERT_EQ(List->Count(), 2);
    // The mask read from the form has to be in effect when the picture loads: the red image
    // becomes fully transparent and the white page shows through.
    EXPECT_EQ(ImagePixel(*List, 0, 8, 8), clWhite); // red is the mask colour
    EXPECT_EQ(ImagePixel(*List, 1, 8, 8), clBlue);

    const std::string Written = FormText(Form.get());
    EXPECT_NE(Written.find("Resource.MaskColor = 255"), std::string::npos) << Written;
    EXPECT_EQ(Written.find("Bitmap"), std::string::npos) << Written;
    EXPECT_EQ(List->Count(), 2);
}

TEST(ResourceImageList, ImageListInterface)
{
    TResourceImageList List(nullptr);
    List.SetWidth(48);
    List.Resource()->SetNumGlyphs(3);
    IImageList* Images = Supports<IImageList>(static_cast<TComponent*>(&List));
    ASSERT_NE(Images, nullptr);
    // 48 wide with 3 glyphs makes 16 per glyph, so glyph 2 spans columns 32 to 48.
    EXPECT_EQ(Images->getElementRect(2, 0, ""), TRect(32, 0, 48, 16));
    EXPECT_EQ(Images->GetNumGlyphs(), 3);
    EXPECT_EQ(Images->GetImageWidth(), 48);
    EXPECT_EQ(Images->getElementById(0, 0, ""), nullptr);
    EXPECT_EQ(Images->GetResource(), List.Resource());
    List.Resource()->SetNumGlyphs(0); // counts as one glyph
    // One glyph takes the full width of 48. Index 1 is not clamped here, so its rectangle lies
    // just past the image.
    EXPECT_EQ(Images->getElementRect(1, 0, ""), TRect(48, 0, 96, 16));
}

TEST(ResourceImageList, ExtensionAndFileIcons)
{
    // A fixed icon theme from the test data keeps the results independent of the desktop's own
    // theme.
    QIcon::setThemeSearchPaths({QString::fromUtf8(TEST_DATA_DIR "/icons")});
    QIcon::setThemeName(QStringLiteral("fixture"));
    TImageFolder Folder;
    Folder.Text("a/one.txt", "1");
    Folder.Text("a/two.txt", "2");
    TResourceImageList List(nullptr);
    const int Text = List.ExtensionImageIndex(".txt");
    ASSERT_EQ(Text, 0);
    // Case does not matter, and a repeated extension returns the image already added, so the count
    // stays at 1.
    EXPECT_EQ(List.ExtensionImageIndex(".TXT"), 0);
    EXPECT_EQ(List.Count(), 1);
    EXPECT_EQ(ImagePixel(List, 0, 8, 8), RGB(0, 128, 0));
    EXPECT_EQ(List.ExtensionImageIndex(".EXE"), -1);
    EXPECT_EQ(List.ExtensionImageIndex(".ico"), -1);
    EXPECT_EQ(List.ExtensionImageIndex(".zzqq"), -1); // no icon in the theme
    // The refused extensions added nothing to the list.
    EXPECT_EQ(List.Count(), 1);

    TResourceImageList Files(nullptr);
    const int One = Files.FileNameImageIndex(Folder.Path("a/one.txt"));
    EXPECT_EQ(One, 0);
    // Files with the same extension share one image even though their names and contents differ.
    EXPECT_EQ(Files.FileNameImageIndex(Folder.Path("a/two.txt")), One);
    EXPECT_EQ(Files.Count(), 1);
}

// ---------------------------------------------------------------------------

const std::vector<TColor> Four = {clRed, clLime, clBlue, Yellow};

TEST(ResourceBitmap, ANewBitmapHasTheDefaultSize)
{
    TResourceBitmap Bitmap(nullptr);
    EXPECT_EQ(Bitmap.Width(), 32);
    EXPECT_EQ(Bitmap.Picture().Width(), 32);
    EXPECT_EQ(Bitmap.Picture().Height(), 32);
}

TEST(ResourceBitmap, GlyphsThroughTheImageList)
{
    TImageFolder Folder;
    // Four colours in bands of 2 fill the 8 columns exactly, so each glyph has one colour;
    // down.png does the same in rows.
    Folder.Picture("a/across.png", 8, 4, Four, 2);
    Folder.Picture("a/down.png", 4, 8, Four, 2, true);
    GlbResourceManager->SetDirectory(Folder.Path("a"));

    TResourceBitmap Across(nullptr);
    Across.SetWidth(8);
    Across.SetHeight(4);
    Across.SetNumGlyphs(4);
    // Zero glyphs per row means no limit: the four stand side by side, each 8 / 4 = 2 wide.
    Across.SetNumGlyphHorz(0);
    Across.SetTransparent(false);
    Across.Resource()->SetResourceName("across.png");
    TCustomImageList* List = Across.ImageList();
    ASSERT_EQ(List->Count(), 4);
    EXPECT_EQ(List->Width(), 2);
    for (int I = 0; I < 4; ++I)
        EXPECT_EQ(ImagePixel(*List, I, 1, 2), Four[static_cast<std::size_t>(I)]) << I;

    TResourceBitmap Down(nullptr);
    Down.SetWidth(4);
    Down.SetHeight(8);
    Down.SetNumGlyphs(4);
    Down.SetNumGlyphVert(0);
    // Now the height is divided, 8 / 4 = 2 rows for each glyph.
    Down.SetGlyphOrientation(goVertical);
    Down.SetTransparent(false);
    Down.Resource()->SetResourceName("down.png");
    TCustomImageList* Vertical = Down.ImageList();
    ASSERT_EQ(Vertical->Count(), 4);
    EXPECT_EQ(Vertical->Height(), 2);
    EXPECT_EQ(ImagePixel(*Vertical, 3, 2, 1), Yellow);

    // Two glyphs per row: glyph 2 is below glyph 0, outside the picture.
    TResourceBitmap Rows(nullptr);
    Rows.SetWidth(8);
    Rows.SetHeight(4);
    Rows.SetNumGlyphs(4);
    Rows.SetNumGlyphHorz(2);
    Rows.SetTransparent(false);
    Rows.Resource()->SetResourceName("across.png");
    EXPECT_EQ(Rows.ImageList()->Width(), 2);
    EXPECT_EQ(ImagePixel(*Rows.ImageList(), 1, 1, 1), clLime);
    // Glyph 2 would start at row 4 of a picture with 4 rows, so nothing is copied and the image
    // stays black; with transparency off it is drawn that way.
    EXPECT_EQ(ImagePixel(*Rows.ImageList(), 2, 1, 1), clBlack);
}

TEST(ResourceBitmap, APictureFileLargerThan4096By4096StaysBlank)
{
    TImageFolder Folder;
    Folder.Text("a/huge.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20000\" height=\"20000\">"
                              "<rect width=\"16\" height=\"16\" fill=\"#FFFF00\"/></svg>");
    GlbResourceManager->SetDirectory(Folder.Path("a"));
    TResourceBitmap Bitmap(nullptr);
    Bitmap.SetWidth(8);
    Bitmap.SetHeight(4);
    Bitmap.SetTransparent(false);
    Bitmap.Resource()->SetResourceName("huge.svg");
    // Unlike the image list, which throws, the bitmap takes the name without an exception and has
    // no pixels to give.
    EXPECT_EQ(Bitmap.getPixel(0, 0), clDefault);
}

TEST(ResourceBitmap, DrawBitmapClampsTheIndexAndGetPixel)
{
    TImageFolder Folder;
    Folder.Picture("a/across.png", 8, 4, Four, 2);
    GlbResourceManager->SetDirectory(Folder.Path("a"));
    TResourceBitmap Bitmap(nullptr);
    Bitmap.SetWidth(8);
    Bitmap.SetHeight(4);
    Bitmap.SetNumGlyphs(4);
    Bitmap.SetNumGlyphHorz(0);
    Bitmap.SetTransparent(false);
    TPage Blank(10, 10);
    // Drawing without a picture is allowed and leaves the page untouched.
    Bitmap.DrawBitmap(Blank.Canvas(), 0, 0, 0); // no picture yet
    EXPECT_EQ(Blank.Pixel(0, 0), clWhite);
    EXPECT_EQ(Bitmap.getPixel(0, 0), clDefault);

    Bitmap.Resource()->SetResourceName("across.png");
    // With four glyphs the valid indexes are 0 to 3: -5 is raised to 0, while 4 and 9 are lowered
    // to 3.
    const struct { int Index; TColor Color; } Cases[] = {{-5, clRed}, {0, clRed}, {2, clBlue}, {4, Yellow}, {9, Yellow}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Index);
        TPage P(10, 10);
        Bitmap.DrawBitmap(P.Canvas(), 3, 3, C.Index);
        EXPECT_EQ(P.Pixel(3, 3), C.Color);
        // A glyph is 2 by 4, so drawn at (3, 3) it covers columns 3 and 4 and rows 3 to 6. This is
        // its last pixel, and column 5 must stay white.
        EXPECT_EQ(P.Pixel(4, 6), C.Color);
        EXPECT_EQ(P.Pixel(5, 3), clWhite);
    }
    EXPECT_EQ(Bitmap.getPixel(0, 0), clRed);
    EXPECT_EQ(Bitmap.getPixel(7, 3), Yellow);
    // Coordinates outside the picture return clDefault and raise nothing.
    EXPECT_EQ(Bitmap.getPixel(8, 0), clDefault);
    EXPECT_EQ(Bitmap.getPixel(-1, 0), clDefault);

    Bitmap.SetNumGlyphs(0); // counts as one glyph
    TPage Whole(10, 10);
    // With a single glyph the index 3 is clamped to 0 and the whole width is drawn, so column 7
    // shows the last band.
    Bitmap.DrawBitmap(Whole.Canvas(), 0, 0, 3);
    EXPECT_EQ(Whole.Pixel(7, 0), Yellow);
}

TEST(ResourceBitmap, OffsetCutsThePicture)
{
    TImageFolder Folder;
    Folder.Picture("a/across.png", 8, 4, Four, 2);
    GlbResourceManager->SetDirectory(Folder.Path("a"));
    TResourceBitmap Bitmap(nullptr);
    // Columns 2 to 5 of the picture remain: pixel 0 is column 2, in the lime band, and pixel 3 is
    // column 5, in the blue one. getPixel and DrawBitmap both count from the offset.
    Bitmap.SetOffsetX(2);
    Bitmap.SetWidth(4);
    Bitmap.SetHeight(4);
    Bitmap.SetTransparent(false);
    Bitmap.Resource()->SetResourceName("across.png");
    EXPECT_EQ(Bitmap.getPixel(0, 0), clLime);
    EXPECT_EQ(Bitmap.getPixel(3, 0), clBlue);
    TPage P(10, 10);
    Bitmap.DrawBitmap(P.Canvas(), 0, 0, 0);
    EXPECT_EQ(P.Pixel(0, 0), clLime);
    EXPECT_EQ(P.Pixel(3, 3), clBlue);
}

TEST(ResourceBitmap, TilesInBothOrientations)
{
    TImageFolder Folder;
    Folder.Picture("a/across.png", 8, 4, Four, 2);
    Folder.Picture("a/down.png", 4, 8, Four, 2, true);
    GlbResourceManager->SetDirectory(Folder.Path("a"));

    TResourceBitmap Across(nullptr);
    Across.SetWidth(8);
    Across.SetHeight(4);
    Across.Resource()->SetResourceName("across.png");
    TPage P(30, 12);
    // The two numbers are the texture position at the rectangle's top left corner. The picture
    // repeats every 8 columns and 4 rows, and the pixels just outside the rectangle have to stay
    // white.
    Across.DrawTiles(P.Canvas(), 3, 1, TRect(0, 0, 20, 10));
    EXPECT_EQ(P.Pixel(0, 0), clLime);  // texture column 3
    EXPECT_EQ(P.Pixel(5, 0), clRed);   // column 8, the next copy
    EXPECT_EQ(P.Pixel(19, 9), Yellow); // column 3 + 19 = 22, 6 in its copy
    EXPECT_EQ(P.Pixel(20, 0), clWhite);
    EXPECT_EQ(P.Pixel(0, 10), clWhite);

    TResourceBitmap Down(nullptr);
    Down.SetWidth(4);
    Down.SetHeight(8);
    Down.SetTextureOrientation(toVertical);
    Down.Resource()->SetResourceName("down.png");
    TPage Q(12, 30);
    Down.DrawTiles(Q.Canvas(), 1, 5, TRect(0, 0, 10, 20));
    EXPECT_EQ(Q.Pixel(0, 0), clBlue);  // texture row 5
    EXPECT_EQ(Q.Pixel(0, 3), clRed);   // row 8: the next copy
    EXPECT_EQ(Q.Pixel(9, 19), clRed);  // row 5 + 19 = 24, 0 in its copy
    EXPECT_EQ(Q.Pixel(10, 0), clWhite);

    TResourceBitmap Empty(nullptr);
    // With no width there is no tile to repeat, so both calls must return without drawing, and
    // without dividing by the width.
    Empty.SetWidth(0);
    TPage R(4, 4);
    Empty.DrawTiles(R.Canvas(), 0, 0, TRect(0, 0, 4, 4));
    Empty.DrawBitmap(R.Canvas(), 0, 0, 0);
    EXPECT_EQ(R.Pixel(1, 1), clWhite);
}

TEST(ResourceBitmap, AssignCopiesTheLayout)
{
    TResourceBitmap Source(nullptr), Target(nullptr);
    Source.SetOffsetX(3);
    Source.SetWidth(10);
    Source.SetNumGlyphs(2);
    Source.SetNumGlyphHorz(5);
    Source.SetGlyphOrientation(goVertical);
    Source.SetTransparent(false);
    Target.Assign(&Source);
    EXPECT_EQ(Target.OffsetX(), 3);
    EXPECT_EQ(Target.Width(), 10);
    EXPECT_EQ(Target.NumGlyphs(), 2);
    // The source has 5, but the target keeps its default of 1.
    EXPECT_EQ(Target.NumGlyphHorz(), 1); // not copied
    EXPECT_EQ(Target.GlyphOrientation(), goVertical);
    EXPECT_FALSE(Target.Transparent());
    TFont Font;
    // A font is no bitmap, and an unsuitable source has to be refused with an exception.
    EXPECT_THROW(Target.Assign(&Font), EConvertError);
}

} // namespace
