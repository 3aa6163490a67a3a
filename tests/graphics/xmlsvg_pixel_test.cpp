// Renderings of the SVG fixtures compared with the references that an
// independent renderer made from the same files (data/svg/make-references).

#include "xmlsvg.h"

#include "svgcompare.h"

#include "xmldocstore.h"

#include "testfiles.h"

#include "graphics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <numeric>
#include <string>

namespace fs = std::filesystem;

namespace {

const std::string FixtureDir = std::string(TEST_DATA_DIR) + "/svg/";

// The document rendered at its size, compared as rendered; the PNG written
// next to the references for a person to look at.
void ExpectMatchesReference(const std::string& Name, TsvgDocument& Doc)
{
    TdrawBitmap Reference(FixtureDir + Name + ".ref.png");
    ASSERT_GT(Reference.Width(), 0);
    ASSERT_EQ(Doc.Width(), Reference.Width());
    ASSERT_EQ(Doc.Height(), Reference.Height());
    const fs::path Out = ArtefactsFolder();
    const std::string Rendered = (Out / (Name + ".png")).string();
    ASSERT_TRUE(Doc.ExportToPng(Rendered, Doc.Width(), Doc.Height()));
    ASSERT_NE(Doc.Bitmap(), nullptr);
    TdrawBitmap Difference(Reference.Width(), Reference.Height());
    const TComparison C = Compare(*Doc.Bitmap(), Reference, Difference);
    const bool Passed = C.Matches();
    EXPECT_LE(C.DifferentShare, MaxDifferentShare);
    EXPECT_LT(C.MeanDelta, MaxMeanDelta);
    if (Passed) {
        fs::remove(Rendered);
        return;
    }
    Difference.SaveToPng((Out / (Name + ".diff.png")).string());
}

void ExpectMatchesReference(const std::string& Name)
{
    SCOPED_TRACE(Name);
    TsvgDocument Doc(nullptr);
    LoadfromFile(Doc, FixtureDir + Name + ".svg", false);
    ExpectMatchesReference(Name, Doc);
}

} // namespace

TEST(SvgPixels, StructureFixturesMatchTheReferences)
{
    for (const char* Name : {"viewbox-meet", "viewbox-max-meet", "viewbox-slice", "viewbox-none", "nested-svg",
                             "group-transforms", "use-group", "use-symbol", "switch-display"})
        ExpectMatchesReference(Name);
}

// A viewport is fitted in its own units, and the fitted area's corners are
// then carried into the bitmap: under a rotation an image covers the place
// where SVG paints the turned picture (stretched between the mapped
// corners, not turned, which a picture of one colour does not show).
TEST(SvgPixels, RotatedImageFillsItsMappedCorners)
{
    TsvgDocument Doc(nullptr);
    LoadfromString(Doc, "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                        "width='100' height='100'><g transform='rotate(90 50 50)'><image id='i' x='20' y='40' "
                        "width='20' height='20' xlink:href='" + FixtureDir + "red.png'/></g></svg>");
    ASSERT_TRUE(Doc.ExportToPng((ArtefactsFolder() / "rotated.png").string(), 100, 100));
    // The corners (20, 40) and (40, 60) map to (60, 20) and (40, 40).
    EXPECT_EQ(Doc.Bitmap()->getAPixel(45, 30), 0xFFFF0000u);
    EXPECT_EQ(Doc.Bitmap()->getAPixel(55, 25), 0xFFFF0000u);
    EXPECT_EQ(Doc.Bitmap()->getAPixel(64, 30) >> 24, 0u);
    EXPECT_EQ(Doc.Bitmap()->getAPixel(30, 50) >> 24, 0u);
}

// The comparison itself tells renderings apart: another fixture's
// rendering, compared as rendered, against a reference that was read whole.
TEST(SvgPixels, AnotherFixturesReferenceDoesNotMatch)
{
    TdrawBitmap Reference(FixtureDir + "paint-paths.ref.png");
    ASSERT_EQ(Reference.Width(), 120);
    ASSERT_EQ(Reference.Height(), 80);
    TsvgDocument Doc(nullptr);
    LoadfromFile(Doc, FixtureDir + "paint-shapes.svg", false);
    Doc.RenderBitmap(120, 80);
    ASSERT_NE(Doc.Bitmap(), nullptr);
    TdrawBitmap Difference(120, 80);
    const TComparison C = Compare(*Doc.Bitmap(), Reference, Difference);
    EXPECT_GT(C.DifferentShare, MaxDifferentShare);
    // A read back from a file of its own gives the same pixels.
    const std::string Written = (ArtefactsFolder() / "control.png").string();
    ASSERT_TRUE(Doc.ExportToPng(Written, 120, 80));
    TdrawBitmap Read(Written);
    TdrawBitmap Same(120, 80);
    EXPECT_EQ(Compare(Read, *Doc.Bitmap(), Same).MeanDelta, 0);
    fs::remove(Written);
}

TEST(SvgPixels, PaintingFixturesMatchTheReferences)
{
    for (const char* Name : {"paint-shapes", "paint-paths", "paint-strokes", "paint-opacity", "paint-linear",
                             "paint-radial", "paint-clip-style"})
        ExpectMatchesReference(Name);
}

TEST(SvgPixels, FilterFixturesMatchTheReferences)
{
    for (const char* Name : {"filter-shadow", "filter-flood-offset", "filter-color", "filter-composite", "filter-blur",
                             "filter-merge", "filter-image-svg", "filter-image-inner", "filter-huge-numbers"})
        ExpectMatchesReference(Name);
}

// Filtered elements moved, scaled and turned by their own transform, a
// group's and a use element's position: regions, subregions and offsets
// follow them, and one moved off the picture draws nothing.
TEST(SvgPixels, TransformedFilterFixtureMatchesTheReference) { ExpectMatchesReference("filter-transformed"); }

// Images after a clipped element and after a nested viewport; shapes of
// negative size.
TEST(SvgPixels, ImageAndSizeFixturesMatchTheReferences)
{
    for (const char* Name : {"image-after-clip", "negative-sizes"})
        ExpectMatchesReference(Name);
}

namespace {

// The columns of row Y painted more than half opaque, as '#' and '.'.
std::string PaintedColumns(TdrawBitmap& B, int Y)
{
    std::string Row;
    for (int X = 0; X < B.Width(); ++X)
        Row += (B.getAPixel(X, Y) >> 24) > 127 ? '#' : '.';
    return Row;
}

} // namespace

// Dash patterns as the independent renderer draws them: from the picture's
// edge, odd and longer arrays, offsets forward, backward and past the
// pattern, across corners, along a curve, round closed figures (whose dash
// over the start is one, joined) and empty dashes drawn as dots by round
// caps. The lines' painted columns must be the reference's, column for
// column.
TEST(SvgPixels, DashesMatchTheReference)
{
    ExpectMatchesReference("paint-dashes");
    TdrawBitmap Reference(FixtureDir + "paint-dashes.ref.png");
    TsvgDocument Doc(nullptr);
    LoadfromFile(Doc, FixtureDir + "paint-dashes.svg", false);
    Doc.RenderBitmap(Reference.Width(), Reference.Height());
    ASSERT_NE(Doc.Bitmap(), nullptr);
    for (const int Y : {10, 25, 40, 55, 70, 85, 100, 115, 130}) {
        SCOPED_TRACE(Y);
        EXPECT_EQ(PaintedColumns(*Doc.Bitmap(), Y), PaintedColumns(Reference, Y));
    }
    // Across the curve and the dots the edges are shaded: a column may tip
    // the other way at each end of a dash.
    for (const int Y : {170, 250}) {
        SCOPED_TRACE(Y);
        const std::string Ours = PaintedColumns(*Doc.Bitmap(), Y), Theirs = PaintedColumns(Reference, Y);
        EXPECT_LE(std::inner_product(Ours.begin(), Ours.end(), Theirs.begin(), 0, std::plus<>(), std::not_equal_to<>()),
                  2);
    }
    // "20 10" from the left edge is dashed, and "20 10 5" is "20 10 5 20 10 5".
    EXPECT_EQ(PaintedColumns(Reference, 10).substr(0, 60), std::string(20, '#') + std::string(10, '.') +
                                                               std::string(20, '#') + std::string(10, '.'));
    EXPECT_EQ(PaintedColumns(Reference, 25).substr(0, 60), std::string(5, '.') + std::string(20, '#') +
                                                               std::string(10, '.') + std::string(5, '#') +
                                                               std::string(20, '.'));
}

// A style sheet and an image named relative to the file reach the picture
// class as they reach a document: loaded by the picture, by a picture
// holder, copied into another picture or holder, and assigned to itself.
TEST(SvgPixels, RelativeReferencesThroughThePictureClass)
{
    const std::string File = FixtureDir + "picture-relative.svg";
    ExpectMatchesReference("picture-relative");
    TsvgGraphic Loaded;
    Loaded.LoadFromFile(File);
    TPicture Holder;
    Holder.LoadFromFile(File);
    auto* Held = dynamic_cast<TsvgGraphic*>(Holder.Graphic());
    ASSERT_NE(Held, nullptr);
    TsvgGraphic Copy;
    Copy.Assign(&Loaded);
    TPicture HeldCopy;
    HeldCopy.Assign(&Holder);
    auto* HeldCopied = dynamic_cast<TsvgGraphic*>(HeldCopy.Graphic());
    ASSERT_NE(HeldCopied, nullptr);
    TsvgGraphic Itself;
    Itself.LoadFromFile(File);
    Itself.Assign(&Itself);
    EXPECT_FALSE(Itself.Empty());
    // A document handed to a picture: one loaded from the file, one read
    // from its text with the file's address set afterwards, a picture's
    // own, and a copy of a picture given its document so.
    TsvgDocument Source(nullptr);
    LoadfromFile(Source, File, false);
    TsvgGraphic Given;
    Given.SetDocument(&Source);
    TsvgDocument Read(nullptr);
    LoadfromString(Read, ReadFixture("svg/picture-relative.svg"));
    Read.SetDocumentURL(File);
    TsvgGraphic GivenRead;
    GivenRead.SetDocument(&Read);
    TsvgGraphic GivenPicture;
    GivenPicture.SetDocument(&Loaded.Document());
    TsvgGraphic GivenItself;
    GivenItself.LoadFromFile(File);
    GivenItself.SetDocument(&GivenItself.Document());
    EXPECT_FALSE(GivenItself.Empty());
    TsvgGraphic GivenCopy;
    GivenCopy.Assign(&Given);
    TsvgGraphic GivenReadCopy;
    GivenReadCopy.Assign(&GivenRead);
    for (const auto& [What, Graphic] : {std::pair<const char*, TsvgGraphic*>{"loaded", &Loaded},
                                        {"held", Held},
                                        {"copy", &Copy},
                                        {"held copy", HeldCopied},
                                        {"itself", &Itself},
                                        {"given", &Given},
                                        {"given, read", &GivenRead},
                                        {"given a picture's", &GivenPicture},
                                        {"given its own", &GivenItself},
                                        {"copy of given", &GivenCopy},
                                        {"copy of given, read", &GivenReadCopy}}) {
        SCOPED_TRACE(What);
        ExpectMatchesReference("picture-relative", Graphic->Document());
    }
}
