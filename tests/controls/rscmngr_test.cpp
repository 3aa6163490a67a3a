/*
 * Checks the process-wide resource manager, which turns picture names into files or resources, and
 * the managed resources that hold the resulting items. TImageTree writes real pictures and text
 * files to a temporary folder, and a test points GlbResourceManager at it. Names then run through
 * the search folders to items, and items are drawn on a TPage whose pixels are read back. The
 * manager is shared between tests, so TImageTree restores its folders, while a test that registers
 * a translator or changes the toolbar size undoes that itself. A final table covers the
 * accelerator letters of captions.
 */
#include "rscmngr.h"

#include "xmlsvg.h"

#include "graphics.h"

#include "strlists.h"
#include "sysutils.h"

#include "testfiles.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A temporary tree of image folders; the manager's folders are put back
// afterwards.
class TImageTree
{
public:
    TImageTree() : FDirectory(GlbResourceManager->Directory()) {}
    // Runs before FTemp is destroyed, so the manager has left the temporary folder by the time
    // that folder goes. SetDirectory reloads the resources and can throw when a picture fails; an
    // exception leaving a destructor would end the program, hence the catch.
    ~TImageTree()
    {
        try {
            GlbResourceManager->SetSaveDirectory("");
            GlbResourceManager->SetDirectory(FDirectory);
        } catch (const std::exception&) {
        }
    }
    TImageTree(const TImageTree&) = delete;
    TImageTree& operator=(const TImageTree&) = delete;

    // Plain joining keeps what the caller wrote: "two/" keeps its closing slash, and an empty name
    // gives the root with a slash after it.
    std::string Path(const std::string& Relative) const { return FRoot + "/" + Relative; }
    void Folder(const std::string& Relative) const { fs::create_directories(Path(Relative)); }
    void Text(const std::string& Relative, const std::string& Content) const
    {
        fs::create_directories(fs::path(Path(Relative)).parent_path());
        std::ofstream(Path(Relative), std::ios::binary | std::ios::trunc) << Content;
    }
    // A picture of one colour, or of two: Color on the left half, Other on the
    // right.
    void Png(const std::string& Relative, int W, int H, TColor Color) const
    {
        fs::create_directories(fs::path(Path(Relative)).parent_path());
        QImage Image(W, H, QImage::Format_ARGB32);
        Image.fill(QColor(GetRValue(Color), GetGValue(Color), GetBValue(Color)));
        // The format follows the name: ".bmp" is written as BMP and everything else as PNG,
        // including a name with no extension such as "a/plain".
        Image.save(QString::fromStdString(Path(Relative)), Relative.ends_with(".bmp") ? "BMP" : "PNG");
    }
    void Svg(const std::string& Relative, TColor Color) const
    {
        // The rectangle covers the whole 16 by 16 area, so a test can sample a pixel well inside
        // it and expect the fill colour.
        Text(Relative, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
                       "<rect x=\"0\" y=\"0\" width=\"16\" height=\"16\" fill=\"" +
                           ColorToHtmlText(Color) + "\"/></svg>");
    }

private:
    static std::string ColorToHtmlText(TColor C)
    {
        // Room for '#', six hex digits and the closing zero: clRed becomes "#FF0000".
        char Buffer[8];
        std::snprintf(Buffer, sizeof(Buffer), "#%02X%02X%02X", GetRValue(C), GetGValue(C), GetBValue(C));
        return Buffer;
    }
    std::string FDirectory;
    TTempFolder FTemp;
    // Initialised from FTemp, so it has to stay declared after it: members are built in the order
    // of their declaration.
    std::string FRoot = FTemp.Path();
};

// A white bitmap to draw on. A pixel that still reads clWhite was left untouched by the drawing,
// which is how tests find the edges of a picture.
class TPage
{
public:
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

class TChangeCounter : public TObject
{
public:
    void Changed(TObject*) { ++Count; }
    int Count = 0;
};

// Copies the manager's search folders in search order, so a test can compare the whole list at
// once.
std::vector<std::string> Folders()
{
    std::vector<std::string> Result;
    for (int I = 0; I < GlbResourceManager->DirectoryCount(); ++I)
        Result.push_back(GlbResourceManager->getDirectories(I));
    return Result;
}

TEST(ResourceManager, SearchFoldersWithTheirSubFolders)
{
    TImageTree Tree;
    // The cache folders in either letter case and ".svn" are expected to be left out of the list,
    // while "x", "A" and "b" are taken in.
    for (const char* F : {"one/cache", "one/CACHE", "one/.svn", "one/x", "two/b", "two/A", "c"})
        Tree.Folder(F);
    Tree.Text("one/file", "not a folder");
    // Empty parts between semicolons are dropped, and "two/" and "one" both come back with exactly
    // one closing slash. A folder is followed directly by its own subfolders, sorted, before the
    // next part of the list.
    GlbResourceManager->SetDirectory(";" + Tree.Path("one") + ";;" + Tree.Path("two/") + ";" + Tree.Path("c"));
    EXPECT_EQ(Folders(), (std::vector<std::string>{Tree.Path("one/"), Tree.Path("one/x/"), Tree.Path("two/"),
                                                   Tree.Path("two/A/"), Tree.Path("two/b/"), Tree.Path("c/")}));
    TStringList Infos;
    GlbResourceManager->GetInfos(Infos);
    // One heading line and the six folders checked above.
    EXPECT_EQ(Infos.Count(), 7);
    EXPECT_EQ(Infos.Strings(0), "Directories");

    // A single-character part relative to the current folder.
    const fs::path Previous = fs::current_path();
    // The part "c" is relative, so the current folder must be the tree's root while SetDirectory
    // runs. The check uses EXPECT, not ASSERT, so a failure still reaches the line that puts the
    // current folder back before the tree is deleted.
    fs::current_path(Tree.Path(""));
    GlbResourceManager->SetDirectory(Tree.Path("one") + ";c");
    EXPECT_EQ(Folders().back(), "c/");
    fs::current_path(Previous);
}

// Answers for the name "virtual" and leaves the outputs alone for other names, so those stay
// unresolved. The counter shows how often the manager had to ask.
class TTestTranslator : public TResourceNameTranslator
{
public:
    void Translate(std::string& Result, TResManagedType, std::string_view ResourceName, TResourceSource& ResSource,
                   std::uintptr_t& ResHandle, TResourceItemList*) override
    {
        ++Calls;
        if (ResourceName != "virtual")
            return;
        Result = "from translator";
        ResSource = rscResource;
        ResHandle = 7;
    }
    int Calls = 0;
};

// Walks a table of names through the manager's lookup. With the toolbar size at 24, "tb" as a
// toolbar picture finds tb24.bmp, while the same name as a bitmap finds tb.bmp. Files in
// subfolders are found by bare name or by a path, where a backslash counts as a separator.
TEST(ResourceManager, Resolution)
{
    TImageTree Tree;
    Tree.Png("a/tb24.bmp", 2, 2, clRed);
    Tree.Png("a/tb.bmp", 2, 2, clRed);
    Tree.Png("a/plain", 2, 2, clRed);
    Tree.Png("a/sub/deep.png", 2, 2, clRed);
    GlbResourceManager->SetDirectory(Tree.Path("a"));
    GlbResourceManager->SetToolBarSize(rtToolBar24);
    TTestTranslator Translator;
    GlbResourceManager->RegisterTranslator(&Translator);
    // The second registration of the same translator must have no effect; the call count further
    // down would show a double entry.
    GlbResourceManager->RegisterTranslator(&Translator);
    const struct { TResManagedType Type; const char* Name; std::string Result; TResourceSource Source; } Cases[] = {
        {rtToolBar, "tb", Tree.Path("a/tb24.bmp"), rscFile},
        {rtBitmap, "tb", Tree.Path("a/tb.bmp"), rscFile},
        {rtBitmap, "plain", Tree.Path("a/plain"), rscFile},
        {rtBitmap, "deep.png", Tree.Path("a/sub/deep.png"), rscFile},
        {rtBitmap, "sub\\deep.png", Tree.Path("a/sub/deep.png"), rscFile},
        {rtBitmap, "virtual", "from translator", rscResource},
        {rtBitmap, "none", "", rscResource},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // The result, the source and the handle start with values the lookup should not return, so
        // an output that was not written cannot pass for a correct one. For "none" this proves
        // that the result is emptied and the source set to rscResource.
        std::string Result = "stale";
        TResourceSource Source = C.Source == rscFile ? rscResource : rscFile;
        std::uintptr_t Handle = 99;
        GlbResourceManager->Translator(Result, C.Type, C.Name, Source, Handle, nullptr);
        EXPECT_EQ(Result, C.Result);
        EXPECT_EQ(Source, C.Source);
    }
    // Two lookups follow but the count may rise by one: "tb" is found as a file without asking the
    // translator, and "none" asks it once.
    const int Calls = Translator.Calls;
    EXPECT_TRUE(GlbResourceManager->ResourceExists(rtBitmap, "tb"));
    EXPECT_FALSE(GlbResourceManager->ResourceExists(rtBitmap, "none"));
    EXPECT_EQ(Translator.Calls, Calls + 1); // registered once
    // The translator is a local variable, so it has to be taken out of the manager before the test
    // ends. Afterwards "virtual" is unknown and the count stands still.
    GlbResourceManager->UnregisterTranslator(&Translator);
    EXPECT_FALSE(GlbResourceManager->ResourceExists(rtBitmap, "virtual"));
    EXPECT_EQ(Translator.Calls, Calls + 1);

    TManagedResource Owner(nullptr);
    std::string Result;
    TResourceSource Source = rscFile;
    std::uintptr_t Handle = 0;
    // With an item list passed in, the lookup also adds an item. A name that is not found still
    // gets one, which keeps the asked name in ResName and has an empty Name.
    GlbResourceManager->Translator(Result, rtBitmap, "none", Source, Handle, &Owner.Items());
    ASSERT_EQ(Owner.Count(), 1);
    EXPECT_EQ(Owner.getItem(0)->ResName(), "none");
    EXPECT_EQ(Owner.getItem(0)->Name(), "");
    // TImageTree restores folders but not the toolbar size, so the size is set back by hand for
    // later tests.
    GlbResourceManager->SetToolBarSize(rtToolBar16);
}

TEST(ResourceManager, NameLists)
{
    TImageTree Tree;
    Tree.Png("a/one.png", 2, 2, clRed);
    // Two names are left from this text: comment lines, the blank line and the line starting with
    // '-' are skipped, and the spaces around "two" are trimmed.
    Tree.Text("a/list.txt", "#\r\n# Imagelist list\r\none.png\r\n   two  \r\n-three\r\n\r\n");
    Tree.Text("a/empty.txt", "# nothing\n");
    GlbResourceManager->SetDirectory(Tree.Path("a"));

    TManagedResource Listed(nullptr);
    Listed.SetName("list");
    // The folder holds list.txt, which bears the resource's name, so the names given here are not
    // used.
    Listed.SetResourceName("ignored,names");
    ASSERT_EQ(Listed.Count(), 2);
    EXPECT_EQ(Listed.getItem(0)->ResName(), "one.png");
    EXPECT_EQ(Listed.getItem(0)->Name(), Tree.Path("a/one.png"));
    EXPECT_TRUE(Listed.getItem(0)->isFile());
    // A name without a matching file keeps its place in the list as an item that is not a file.
    // Dropping it would shift the index of the items after it.
    EXPECT_EQ(Listed.getItem(1)->ResName(), "two");
    EXPECT_FALSE(Listed.getItem(1)->isFile());

    TManagedResource Empty(nullptr);
    Empty.SetName("empty");
    Empty.SetResourceName("one.png"); // the list file decides, even empty
    EXPECT_EQ(Empty.Count(), 0);

    // Without a name there is no list file to look for, so the comma-separated names themselves
    // make the items.
    TManagedResource Plain(nullptr);
    Plain.SetResourceName("one.png,two");
    EXPECT_EQ(Plain.Count(), 2);
    TManagedResource Single(nullptr);
    Single.SetResourceName("one.png");
    EXPECT_EQ(Single.Count(), 1);

    TManagedResource Saved(nullptr);
    Saved.SetName("saved");
    Saved.SetResourceName("one.png,b\xC3\xA9");
    // Creates the missing folders and writes one list per named resource that is alive at this
    // moment. Plain and Single have no name and must not leave a file called ".txt".
    GlbResourceManager->SetSaveDirectory(Tree.Path("save/deep"));
    ASSERT_TRUE(fs::exists(Tree.Path("save/deep/saved.txt")));
    EXPECT_TRUE(fs::exists(Tree.Path("save/deep/list.txt")));
    EXPECT_FALSE(fs::exists(Tree.Path("save/deep/.txt")));
    std::ifstream In(Tree.Path("save/deep/saved.txt"), std::ios::binary);
    const std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    // The list is written with CRLF line ends in a single-byte encoding: the two UTF-8 bytes C3 A9
    // become the one byte E9. Reading the list back below must turn E9 into C3 A9 again.
    EXPECT_EQ(Bytes, "#\r\n# Imagelist saved\r\n# Extension \r\n# NumGlyphs 1\r\n#\r\none.png\r\nb\xE9\r\n");
    GlbResourceManager->SetSaveDirectory("");

    GlbResourceManager->SetDirectory(Tree.Path("save/deep"));
    TManagedResource Back(nullptr);
    Back.SetName("saved");
    // No resource name is set on this object, so the reload has the list file as its one source of
    // names.
    Back.Reload();
    ASSERT_EQ(Back.Count(), 2);
    EXPECT_EQ(Back.getItem(0)->ResName(), "one.png");
    EXPECT_EQ(Back.getItem(1)->ResName(), "b\xC3\xA9");
}

TEST(ResourceManager, ComposedAndPatternNames)
{
    TImageTree Tree;
    Tree.Png("a/red.png", 8, 8, clRed);
    Tree.Png("a/blue.png", 4, 4, clBlue);
    Tree.Png("a/pat/b.png", 2, 2, clBlue);
    Tree.Png("a/pat/A.png", 2, 2, clRed);
    Tree.Png("a/pat/c.bmp", 2, 2, clRed);
    GlbResourceManager->SetDirectory(Tree.Path("a"));

    TManagedResource Composed(nullptr);
    // A plus sign joins pictures into one item, where a comma would make two. The item's Name then
    // holds both paths with a semicolon between them.
    Composed.SetResourceName("red.png+blue.png");
    ASSERT_EQ(Composed.Count(), 1);
    TResourceItem* Item = Composed.getItem(0);
    EXPECT_EQ(Item->Name(), Tree.Path("a/red.png") + ";" + Tree.Path("a/blue.png"));
    Item->UpdateGraphics(0, 0);
    EXPECT_EQ(Item->Count(), 2);
    TPage P(20, 20);
    // Both parts are drawn from (2, 2), the later one on top. Blue is 4 wide and covers 2 to 5,
    // red is 8 wide and covers 2 to 9, so (3, 3) is blue, (8, 8) red and (10, 10) still white.
    Item->draw(P.Canvas(), 2, 2, true);
    EXPECT_EQ(P.Pixel(3, 3), clBlue);
    EXPECT_EQ(P.Pixel(8, 8), clRed);
    EXPECT_EQ(P.Pixel(10, 10), clWhite);

    TManagedResource Missing(nullptr);
    Missing.SetResourceName("nothing+blue.png");
    Missing.getItem(0)->UpdateGraphics(0, 0);
    TPage M(60, 60);
    Missing.getItem(0)->draw(M.Canvas(), 0, 0, true);
    EXPECT_NE(M.Pixel(24, 24), clWhite); // the diagonal
    EXPECT_NE(M.Pixel(40, 40), clWhite);
    EXPECT_EQ(M.Pixel(40, 10), clWhite);
    EXPECT_EQ(M.Pixel(1, 1), clBlue); // the second part over it

    TManagedResource Pattern(nullptr);
    Pattern.SetRelativePath("pat");
    Pattern.SetExtension(".png");
    // The star collects the files of the relative folder that have the set extension, so c.bmp is
    // left out. The matches become parts of one item in sorted order, not separate items.
    Pattern.SetResourceName("*");
    ASSERT_EQ(Pattern.Count(), 1);
    EXPECT_EQ(Pattern.getItem(0)->Name(), Tree.Path("a/pat/A.png") + ";" + Tree.Path("a/pat/b.png"));
}

// The manager's cache holds the graphics returned here, so the test compares pointers and frees
// nothing.
TEST(ResourceManager, FindGraphicCachesByNameAndSize)
{
    TImageTree Tree;
    Tree.Png("a/red.png", 8, 8, clRed);
    fs::copy_file(fs::path(TEST_DATA_DIR) / "blue-corner.ico", Tree.Path("a/icon.ico"));
    Tree.Svg("a/square.svg", clRed);
    Tree.Svg("a/blocked.svg", clRed);
    Tree.Folder("a/blocked.svg.png"); // no copy can be written there
    Tree.Text("a/bad.png", "not a picture");
    GlbResourceManager->SetDirectory(Tree.Path("a"));
    TResourceManager& M = *GlbResourceManager;

    TGraphic* Red = M.FindGraphic(Tree.Path("a/red.png"), 16, 16, false, true);
    // The two flags are swapped and the same object still comes back: they are not part of the
    // cache key. Another size does make another entry.
    EXPECT_EQ(M.FindGraphic(Tree.Path("a/red.png"), 16, 16, true, false), Red);
    EXPECT_NE(M.FindGraphic(Tree.Path("a/red.png"), 8, 8, true, true), Red);
    // The key is the path followed by width and height, so 16 by 16 adds "1616".
    EXPECT_EQ(M.IndexOf(Tree.Path("a/red.png") + "1616", 16, 16, true), 0);

    // An icon is turned into a 24-bit bitmap of the requested size.
    TGraphic* Icon = M.FindGraphic(Tree.Path("a/icon.ico"), 20, 20, true, true);
    auto* Bitmap = dynamic_cast<TBitmap*>(Icon);
    ASSERT_NE(Bitmap, nullptr);
    EXPECT_EQ(Bitmap->PixelFormat(), pf24bit);
    EXPECT_EQ(Bitmap->Width(), 20);

    TGraphic* Square = M.FindGraphic(Tree.Path("a/square.svg"), 16, 16, true, true);
    ASSERT_NE(dynamic_cast<TsvgGraphic*>(Square), nullptr);
    EXPECT_EQ(Square->Width(), 16);
    // Loading an SVG leaves a PNG copy beside it. For blocked.svg a folder already sits under the
    // copy's name, so the copy cannot be written, and the picture must be returned all the same.
    EXPECT_TRUE(fs::exists(Tree.Path("a/square.svg.png")));
    TGraphic* Blocked = M.FindGraphic(Tree.Path("a/blocked.svg"), 16, 16, true, true);
    ASSERT_NE(Blocked, nullptr);
    EXPECT_EQ(Blocked->Width(), 16);

    EXPECT_THROW(M.FindGraphic(Tree.Path("a/bad.png"), 16, 16, true, true), Exception);

    TGraphic* Missing = M.FindGraphic("", 16, 16, true, true);
    ASSERT_NE(dynamic_cast<TsvgGraphic*>(Missing), nullptr);
    EXPECT_EQ(Missing->Width(), 48);
}

TEST(ResourceManager, DisabledSvgIsDrawnAtFortyPerCent)
{
    TImageTree Tree;
    Tree.Svg("a/square.svg", clRed);
    Tree.Png("a/red.png", 16, 16, clRed);
    GlbResourceManager->SetDirectory(Tree.Path("a"));
    TManagedResource Resource(nullptr);
    Resource.SetResourceName("square.svg,red.png");
    for (int I = 0; I < 2; ++I)
        Resource.getItem(I)->UpdateGraphics(16, 16);
    // Four pictures in a grid: the SVG in the top row, the PNG below, disabled on the left and
    // enabled on the right. The PNG is drawn at full strength in both states; the fading applies
    // to the SVG.
    TPage P(40, 40);
    Resource.getItem(0)->draw(P.Canvas(), 0, 0, false);
    Resource.getItem(0)->draw(P.Canvas(), 20, 0, true);
    Resource.getItem(1)->draw(P.Canvas(), 0, 20, false);
    Resource.getItem(1)->draw(P.Canvas(), 20, 20, true);
    // 40 per cent of red over white: 153 in green and blue, give or take the
    // renderer's rounding of the alpha.
    const TColor Faded = P.Pixel(8, 8);
    EXPECT_EQ(GetRValue(Faded), 255);
    EXPECT_NEAR(GetGValue(Faded), 153, 1);
    EXPECT_NEAR(GetBValue(Faded), 153, 1);
    EXPECT_EQ(P.Pixel(28, 8), clRed);
    EXPECT_EQ(P.Pixel(8, 28), clRed);
    EXPECT_EQ(P.Pixel(28, 28), clRed);
}

// A resource that makes its links and fetches its pictures on every reload,
// as the image lists do.
class TFetchingResource : public TObject
{
public:
    TFetchingResource() : Resource(nullptr)
    {
        Resource.SetPreload(true);
        Resource.SetOnChange(TNotifyEvent(this, &TFetchingResource::Reloaded));
    }
    void Reloaded(TObject*)
    {
        // Counted before the pictures are fetched, so a reload that throws below is counted too.
        // The exception leaves through the change handler into whoever started the reload.
        ++Reloads;
        for (int I = 0; I < Resource.Count(); ++I)
            Resource.getItem(I)->UpdateGraphics(8, 8);
    }
    TManagedResource Resource;
    int Reloads = 0;
};

TEST(ResourceManager, EveryResourceReloadsWhenOneFails)
{
    TImageTree Tree;
    Tree.Png("a/bad.png", 8, 8, clRed);
    Tree.Png("a/good.png", 8, 8, clRed);
    Tree.Text("b/bad.png", "damaged");
    Tree.Png("b/good.png", 8, 8, clBlue);
    GlbResourceManager->SetDirectory(Tree.Path("a"));
    // Declared after the tree, so both are gone when the tree restores the manager's folders, and
    // the failing one cannot disturb that step.
    TFetchingResource Failing, Sound;
    Failing.Resource.SetResourceName("bad.png");
    Sound.Resource.SetResourceName("good.png");
    ASSERT_EQ(Sound.Reloads, 1);

    // The damaged picture's exception still reaches the caller, but not before the other resource
    // has reloaded: its count goes from 1 to 2 and it draws the blue picture of the new folder.
    EXPECT_THROW(GlbResourceManager->SetDirectory(Tree.Path("b")), Exception);
    EXPECT_EQ(Sound.Reloads, 2);
    TPage P(10, 10);
    Sound.Resource.getItem(0)->draw(P.Canvas(), 0, 0, true);
    EXPECT_EQ(P.Pixel(4, 4), clBlue);

    // Clearing the cache frees the pictures: links fetch them again.
    GlbResourceManager->Clear();
    TPage Q(10, 10);
    Sound.Resource.getItem(0)->draw(Q.Canvas(), 0, 0, true);
    EXPECT_EQ(Q.Pixel(4, 4), clBlue);
    EXPECT_THROW(GlbResourceManager->Refresh(), Exception);
    // Clear caused no reload of its own; the step from 2 to 3 comes from Refresh, which again
    // finishes the round and then throws.
    EXPECT_EQ(Sound.Reloads, 3);
}

TEST(ResourceManager, DrawErrorsNameTheItem)
{
    TImageTree Tree;
    Tree.Text("a/bad.png", "damaged");
    GlbResourceManager->SetDirectory(Tree.Path("a"));
    TManagedResource Resource(nullptr);
    Resource.SetResourceName("bad.png");
    // Preload is off here, so the damaged file is not noticed at this call; the error comes up
    // when the item is drawn.
    Resource.getItem(0)->UpdateGraphics(8, 8);
    TPage P(10, 10);
    try {
        Resource.getItem(0)->draw(P.Canvas(), 0, 0, true);
        FAIL() << "no exception";
    } catch (const Exception& E) {
        // Just the start of the message is compared, because the text of the underlying error
        // follows the colon.
        EXPECT_TRUE(E.Message().starts_with("TResourceItem.draw " + Tree.Path("a/bad.png") + " :")) << E.Message();
    }
}

TEST(ResourceManager, EnumeratorNeedsOneFolderWithSeparator)
{
    TImageTree Tree;
    for (const char* F : {"a/one.bmp", "a/two256.bmp", "a/three.png"})
        Tree.Png(F, 2, 2, clRed);
    std::vector<std::string> Names;
    auto Collect = [&Names](const std::string& N) { Names.push_back(N); };
    GlbResourceManager->SetDirectory(Tree.Path("a/"));
    GlbResourceManager->Enumerator(Collect);
    // The names come without their extension. "two256" and the PNG file are passed over.
    EXPECT_EQ(Names, std::vector<std::string>{"one"});
    Names.clear();
    GlbResourceManager->SetDirectory(Tree.Path("a"));
    GlbResourceManager->Enumerator(Collect);
    // Without the closing slash in the folder setting the enumeration finds nothing, while
    // PopulateNames works with the same setting and counts both bitmaps.
    EXPECT_TRUE(Names.empty());
    TStringList Found;
    GlbResourceManager->PopulateNames("*.bmp", Found);
    EXPECT_EQ(Found.Count(), 2);
}

// Asserts nothing: a resource reaching a freed manager shows only under the
// AddressSanitizer build.
TEST(ResourceManager, ResourcesOutsideTheManagersLife)
{
    // Made before the manager: never registered, so its end reaches nothing.
    std::unique_ptr<TResourceManager> Saved(std::exchange(GlbResourceManager, nullptr));
    auto Early = std::make_unique<TManagedResource>(nullptr);
    GlbResourceManager = Saved.release();
    Early.reset();
    // Walks the registered resources, so a leftover pointer to the freed one would be used here.
    GlbResourceManager->Refresh();

    // Freed after the manager's end, as the application's forms are: a
    // manager of its own stands in, so the process-wide one stays.
    TResourceManager* Process = std::exchange(GlbResourceManager, new TResourceManager);
    auto Late = std::make_unique<TManagedResource>(nullptr);
    Late->SetResourceName("x");
    // The exchange clears the global pointer before the manager's destructor runs, so during and
    // after that destructor the resource finds no manager to reach.
    delete std::exchange(GlbResourceManager, nullptr);
    Late.reset();
    GlbResourceManager = Process;
    GlbResourceManager->Refresh();
}

// A doubled ampersand stands for the character itself, and the last single one wins: "A&b&c" gives
// "c". In "&&&x" the first two form a pair and the third marks "x". A marked letter of several
// bytes is returned whole.
TEST(CaptionAccel, Table)
{
    const struct { const char* Caption; const char* Accel; } Cases[] = {
        {"&File", "F"}, {"&&Save", ""}, {"A&b&c", "c"}, {"Fin&", ""}, {"&\xC3\xA9t\xC3\xA9", "\xC3\xA9"},
        {"No accel", ""}, {"&&&x", "x"}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Caption);
        EXPECT_EQ(CaptionAccelChar(C.Caption), C.Accel);
    }
    EXPECT_TRUE(IsCaptionAccel("f", "&File"));
    EXPECT_TRUE(IsCaptionAccel("F", "&file"));
    EXPECT_FALSE(IsCaptionAccel("i", "&File"));
    // Here the key and the caption's accelerator are both empty, and that must not count as a
    // match.
    EXPECT_FALSE(IsCaptionAccel("", "File"));
}

} // namespace
