/*
 * Checks how SVG filter elements become drawing commands, and what those commands do to the
 * pixels. A test builds a small document from a string or a temporary file, then takes one or both
 * of two paths. The first turns a filter element into a command list and compares its types, order
 * and parsed values. The second draws the document and samples pixels of its bitmap at points
 * chosen well inside or outside an edge. The bitmap is only read after a drawing call, and the
 * built commands are only read while the filter holding them is alive.
 */
#include "xmlsvg.h"

#include "drawtest.h"

#include "xmldocstore.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The body is wrapped in a root element that declares the SVG and xlink namespaces, so snippets
// may use xlink:href without declaring it. Attributes go unchanged into the root's start tag,
// which is where a test sets the size or viewBox that percentages and drawing depend on. Nothing
// is escaped, so both arguments must already be well-formed XML text.
std::unique_ptr<TsvgDocument> LoadSvg(std::string_view Body, std::string_view Attributes = "")
{
    auto Doc = std::make_unique<TsvgDocument>(nullptr);
    LoadfromString(*Doc, "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' " +
                             std::string(Attributes) + ">" + std::string(Body) + "</svg>");
    return Doc;
}

// Gives null both for an id that is not found and for an element that is not a filter, because the
// cast fails in either case. The caller owns the filter it gets. Most tests use the result without
// a null check, so a renamed id in their markup crashes the test instead of failing an
// expectation.
std::unique_ptr<TdrawFilter> FilterOf(TsvgDocument& Doc, std::string_view Id)
{
    auto* F = dynamic_cast<TsvgFilterElement*>(Doc.getElementById(Id));
    return F ? F->BuildFilter() : nullptr;
}

// The cast doubles as the type check: a command of another class gives null. The pointer belongs
// to the filter, so the filter has to be kept in a variable for as long as the command is read.
template <class T>
T* Command(const TdrawFilter& F, int Index)
{
    return dynamic_cast<T*>(F.getItem(Index));
}

} // namespace

TEST(SvgFilters, ReferencesUnitsAndRegion)
{
    // Filter b has no region of its own and takes everything but its primitive units from a, while
    // c stands alone. The viewBox is 200 wide, which gives the percentage in a something to be
    // measured against.
    auto Doc = LoadSvg("<filter id='a' filterUnits='userSpaceOnUse' x='10%' y='2' width='50' height='20'>"
                       "<feOffset dx='1'/></filter>"
                       "<filter id='b' xlink:href='#a' primitiveUnits='OBJECTBOUNDINGBOX'><feFlood/></filter>"
                       "<filter id='c' x='-10%' width='120%'/>",
                       "viewBox='0 0 200 100'");
    auto B = FilterOf(*Doc, "b");
    // The commands of the referenced filter come first and the filter's own follow: the offset of
    // a at 0, then the flood of b at 1.
    ASSERT_EQ(B->Count(), 2);
    EXPECT_NE(Command<TdrawFilterCmdOffset>(*B, 0), nullptr);
    EXPECT_NE(Command<TdrawFilterCmdFlood>(*B, 1), nullptr);
    EXPECT_EQ(B->filterUnits, userSpaceOnUse);
    // The attribute is written in capitals, so this also holds the keyword match to ignoring
    // letter case.
    EXPECT_EQ(B->primitiveUnits, objectBoundingBox);
    // With userSpaceOnUse a percentage is taken of the viewBox: 10 % of 200 is 20.
    EXPECT_DOUBLE_EQ(B->x, 20);
    EXPECT_DOUBLE_EQ(B->width, 50);
    auto C = FilterOf(*Doc, "c");
    // In bounding box units, which c has by default, a percentage becomes a plain fraction of the
    // box: -10 % is -0.1 and 120 % is 1.2.
    EXPECT_DOUBLE_EQ(C->x, -0.1);
    EXPECT_DOUBLE_EQ(C->width, 1.2);
    // What a filter of its own does not say spreads 10 % beyond the element.
    EXPECT_DOUBLE_EQ(C->y, -0.1);
    // The default size covers the box and a tenth on both sides: 0.1 + 1 + 0.1 = 1.2.
    EXPECT_DOUBLE_EQ(C->height, 1.2);
}

// "color-interpolation-filters" of each primitive: its own, else its
// filter's, else that of the elements above; linearRGB when none says
// "sRGB" or "auto", whatever the letter case; a value of neither kind is
// passed over.
TEST(SvgFilters, ColourSpaceOfEachPrimitive)
{
    auto Doc = LoadSvg("<filter id='a'><feFlood/><feOffset color-interpolation-filters='sRGB'/>"
                       "<feBlend color-interpolation-filters='AUTO'/></filter>"
                       "<g color-interpolation-filters='srgb'><filter id='b'><feFlood/>"
                       "<feOffset color-interpolation-filters='linearRGB'/><feMerge color-interpolation-filters='x'/>"
                       "</filter><filter id='c' color-interpolation-filters='linearRGB'><feFlood/></filter></g>");
    // Lists the LinearRGB flag of each command in order. A missing filter gives an empty list, so
    // the comparison fails cleanly without a null being used.
    const auto Spaces = [&](std::string_view Id) {
        std::vector<bool> Linear;
        const auto F = FilterOf(*Doc, Id);
        for (int I = 0; F && I < F->Count(); ++I)
            Linear.push_back(F->getItem(I)->LinearRGB());
        return Linear;
    };
    // The flood finds no setting anywhere and falls to linearRGB; the other two carry their own
    // sRGB and auto, both of which count as not linear.
    EXPECT_EQ(Spaces("a"), (std::vector<bool>{true, false, false}));
    // The flood inherits srgb from the group around the filter, and the offset's own linearRGB
    // overrides it. The merge has the unknown value x, which is skipped, so the group's srgb
    // applies again.
    EXPECT_EQ(Spaces("b"), (std::vector<bool>{false, true, false}));
    // The filter's own value is nearer than the group's srgb and wins.
    EXPECT_EQ(Spaces("c"), (std::vector<bool>{true}));
}

TEST(SvgFilters, CyclesEnd)
{
    // Three kinds of loop: two filters that reference each other, a filter that references itself,
    // and a feImage that shows the very group whose rectangle uses that filter. The first two
    // would recur while building the commands, the third only while drawing.
    auto Doc = LoadSvg("<filter id='a' xlink:href='#b'><feOffset/></filter><filter id='b' xlink:href='#a'><feFlood/>"
                       "</filter><filter id='s' xlink:href='#s'><feFlood/></filter>"
                       "<g id='outer'><rect id='r' width='10' height='10' filter='url(#img)'/></g>"
                       "<filter id='img'><feImage xlink:href='#outer'/></filter>",
                       "width='20' height='20'");
    // Each filter on the loop contributes its primitives once: the offset and the flood make 2,
    // and the filter pointing at itself keeps just its own flood.
    EXPECT_EQ(FilterOf(*Doc, "a")->Count(), 2);
    EXPECT_EQ(FilterOf(*Doc, "s")->Count(), 1);
    // The feImage loop is only entered here. With no canvas given, the picture is still rendered
    // into the document's own bitmap, which is what the next check reads.
    Doc->Draw(nullptr, TRect(0, 0, 20, 20));
    EXPECT_NE(Doc->Bitmap(), nullptr);
}

TEST(SvgFilters, SelfIncludingFileThroughFeImageEnds)
{
    const TTempFolder Temp;
    const fs::path Dir = Temp.Path();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the document loads the file. The picture has to exist on disk because its feImage names the
    // file itself by a relative path.
    std::ofstream((Dir / "self.svg").string())
        << "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='10' "
           "height='10'><filter id='f'><feImage xlink:href='self.svg'/></filter>"
           "<rect width='10' height='10' filter='url(#f)'/></svg>";
    TsvgDocument Doc(nullptr);
    LoadfromFile(Doc, (Dir / "self.svg").string(), false);
    EXPECT_TRUE(Doc.ExportToPng((Dir / "o.png").string(), 10, 10));
}

TEST(SvgFilters, PrimitiveTable)
{
    // One filter holds every primitive, and the checks below address them by position. Adding or
    // moving a primitive here shifts the index of each one after it. Child elements such as
    // feFuncR and feMergeNode take no index of their own.
    auto Doc = LoadSvg(
        "<filter id='f'>"
        "<feBlend in='SourceAlpha' in2='r1' mode='multiply' result='x'/>"
        "<feColorMatrix type='saturate' values='0.5'/>"
        "<feComponentTransfer><feFuncR type='table' tableValues='0 0.5 1'/><feFuncA type='linear' slope='2' "
        "intercept='0.1'/><feFuncR type='gamma' amplitude='3' exponent='2' offset='0.2'/></feComponentTransfer>"
        "<feComposite operator='arithmetic' in2='BackgroundImage' k1='1' k2='2' k3='3' k4='4'/>"
        "<feConvolveMatrix order='5' kernelMatrix='1 2 3' divisor='2' bias='0.5' targetX='1.7' edgeMode='wrap' "
        "preserveAlpha='true'/>"
        "<feConvolveMatrix/>"
        "<feFlood flood-color='red' flood-opacity='0.5'/>"
        "<feGaussianBlur stdDeviation='2.7'/>"
        "<feGaussianBlur stdDeviation='0.5 3'/>"
        "<feMerge><feMergeNode in='a'/><feMergeNode/><feMergeNode in='c'/><other in='d'/></feMerge>"
        "<feOffset dx='3' dy='-2' x='1' y='2' width='3' height='4'/>"
        "<feTestPattern patternWidth='2' patternHeight='1' pixels='300 -4 7'/>"
        "<feTurbulence/><feImage xlink:href='missing.png'/></filter>");
    auto F = FilterOf(*Doc, "f");
    // A fatal check, since the indices up to 13 below are only valid with all 14 commands present.
    ASSERT_EQ(F->Count(), 14);

    auto* Blend = Command<TdrawFilterCmdBlend>(*F, 0);
    ASSERT_NE(Blend, nullptr);
    EXPECT_EQ(Blend->aIn(), fsSourceAlpha);
    // r1 is no predefined input name, so it is taken as a reference to another primitive's result,
    // and the name itself is kept beside the kind.
    EXPECT_EQ(Blend->aIn2, fsFilterId);
    EXPECT_EQ(Blend->aIn2Id, "r1");
    EXPECT_EQ(Blend->aMode, fbmultiply);
    EXPECT_EQ(Blend->aResult(), "x");

    auto* Color = Command<TdrawFilterCmdColor>(*F, 1);
    EXPECT_EQ(Color->aType, fctsaturate);
    ASSERT_EQ(Color->ValuesCount(), 1);
    EXPECT_DOUBLE_EQ(Color->getValues(0), 0.5);
    EXPECT_EQ(Color->aIn(), fsDefault);

    auto* Transfer = Command<TdrawFilterCmdComponentTransfer>(*F, 2);
    EXPECT_EQ(Transfer->FuncR().aType, fctgamma);  // the later child wins
    EXPECT_DOUBLE_EQ(Transfer->FuncR().amplitude, 3);
    EXPECT_DOUBLE_EQ(Transfer->FuncR().offset, 0.2);
    EXPECT_EQ(Transfer->FuncA().aType, fctlinear);
    EXPECT_DOUBLE_EQ(Transfer->FuncA().slope, 2);
    EXPECT_DOUBLE_EQ(Transfer->FuncA().intercept, 0.1);
    // No feFuncG child is given, and a channel without one is passed through unchanged.
    EXPECT_EQ(Transfer->FuncG().aType, fctidentity);

    auto* Composite = Command<TdrawFilterCmdComposite>(*F, 3);
    EXPECT_EQ(Composite->aOperator, foArithmetic);
    EXPECT_EQ(Composite->aIn2, fsBackgroundImage);
    EXPECT_DOUBLE_EQ(Composite->k4, 4);

    auto* Convolve = Command<TdrawFilterCmdConvolveMatrix>(*F, 4);
    // A single number in order sets both columns and rows.
    EXPECT_EQ(Convolve->OrderX(), 5);
    EXPECT_EQ(Convolve->OrderY(), 5);
    // The three given numbers fill the start of the first row, the column being the first
    // argument. The remaining cells of the 5 by 5 kernel read as 0.
    EXPECT_DOUBLE_EQ(Convolve->getKernel(2, 0), 3);
    EXPECT_DOUBLE_EQ(Convolve->getKernel(3, 0), 0);
    EXPECT_DOUBLE_EQ(Convolve->Divisor(), 2);
    EXPECT_DOUBLE_EQ(Convolve->Bias, 0.5);
    // The fraction is cut off, not rounded: 1.7 becomes 1.
    EXPECT_EQ(Convolve->TargetX, 1);
    EXPECT_EQ(Convolve->edgeMode, emwrap);
    EXPECT_TRUE(Convolve->preserveAlpha);
    auto* Plain = Command<TdrawFilterCmdConvolveMatrix>(*F, 5);
    EXPECT_EQ(Plain->OrderX(), 3);
    EXPECT_EQ(Plain->OrderY(), 3);
    EXPECT_EQ(Plain->edgeMode, emnone);
    EXPECT_FALSE(Plain->preserveAlpha);

    auto* Flood = Command<TdrawFilterCmdFlood>(*F, 6);
    // The colour stays fully opaque, because flood-opacity is held in a field of its own and not
    // multiplied into the alpha.
    EXPECT_EQ(Flood->floodColor, 0xFFFF0000u);
    EXPECT_DOUBLE_EQ(Flood->floodOpacity, 0.5);

    auto* Blur = Command<TdrawFilterCmdGaussianBlur>(*F, 7);
    // One number serves both axes and loses its fraction: 2.7 becomes 2 for X and Y.
    EXPECT_EQ(Blur->stdDeviationX, 2);
    EXPECT_EQ(Blur->stdDeviationY, 2);
    auto* Blur2 = Command<TdrawFilterCmdGaussianBlur>(*F, 8);
    EXPECT_EQ(Blur2->stdDeviationX, 0);  // 0.5 does not blur
    EXPECT_EQ(Blur2->stdDeviationY, 3);

    auto* Merge = Command<TdrawFilterCmdMerge>(*F, 9);
    // Input names are joined by commas in document order. A node without an input leaves an empty
    // entry, so its place is kept, and a child that is not a feMergeNode adds nothing.
    EXPECT_EQ(Merge->aInS, "a,,c");

    auto* Offset = Command<TdrawFilterCmdOffset>(*F, 10);
    EXPECT_DOUBLE_EQ(Offset->dx, 3);
    EXPECT_DOUBLE_EQ(Offset->dy, -2);
    EXPECT_DOUBLE_EQ(Offset->x(), 1);
    EXPECT_DOUBLE_EQ(Offset->height(), 4);

    auto* Pattern = Command<TdrawFilterCmdTestPattern>(*F, 11);
    // Pixel values are limited to 0 to 255: 300 becomes 255 and -4 becomes 0. The pattern is 2 by
    // 1, so the third number has no cell.
    EXPECT_EQ(Pattern->getPixels(0, 0), 255);
    EXPECT_EQ(Pattern->getPixels(1, 0), 0);

    auto* Turbulence = F->getItem(12);
    // feTurbulence still takes its place in the list, as a command of the base class. The class is
    // compared exactly because a cast to the base would also accept every derived command.
    EXPECT_EQ(Turbulence->ClassType(), &TdrawFilterCmd::ClassInfo);
    // The missing picture does not prevent the command from being built.
    EXPECT_NE(Command<TdrawFilterCmdImage>(*F, 13), nullptr);
}

TEST(SvgFilters, FilterReachesTheBitmapAndPassesInputsThrough)
{
    // A flood over the region of a rectangle; feTurbulence and a missing
    // feImage file change nothing on their own.
    auto Doc = LoadSvg("<filter id='flood' filterUnits='userSpaceOnUse' x='0' y='0' width='10' height='10' "
                       "color-interpolation-filters='sRGB'><feFlood flood-color='#00ff00'/></filter>"
                       "<filter id='pass' filterUnits='userSpaceOnUse' x='10' y='0' width='10' height='10'>"
                       "<feTurbulence/></filter>"
                       "<rect width='10' height='10' fill='red' filter='url(#flood)'/>"
                       "<g filter='url(#pass)'><rect x='10' width='10' height='10' fill='blue'/></g>",
                       "width='20' height='10'");
    Doc->Draw(nullptr, TRect(0, 0, 20, 10));
    // The source rectangle is red, so green here can only come from the flood that replaced it.
    ExpectColorNear(Doc->Bitmap()->getAPixel(5, 5), 0xFF00FF00);
    ExpectColorNear(Doc->Bitmap()->getAPixel(15, 5), 0xFF0000FF);
}

TEST(SvgFilters, FeImageDrawsAnElementOfTheDocument)
{
    // The source rectangle stands in defs and is not drawn by itself, and the filtered one is red.
    // A green pixel therefore shows that feImage fetched the element by its id.
    auto Doc = LoadSvg("<defs><rect id='src' x='0' y='0' width='10' height='10' fill='#00ff00'/></defs>"
                       "<filter id='f' filterUnits='userSpaceOnUse' x='0' y='0' width='10' height='10'>"
                       "<feImage xlink:href='#src'/></filter>"
                       "<rect width='10' height='10' fill='red' filter='url(#f)'/>",
                       "width='10' height='10'");
    Doc->Draw(nullptr, TRect(0, 0, 10, 10));
    ExpectColorNear(Doc->Bitmap()->getAPixel(5, 5), 0xFF00FF00);
}

// The blur works on premultiplied colour: a coloured shape's blurred edge
// keeps its colour and fades only in its alpha, darkened by nothing.
TEST(SvgFilters, BlurOfAColouredShapeKeepsItsColourAtTheEdge)
{
    auto Doc = LoadSvg("<filter id='b' filterUnits='userSpaceOnUse' x='0' y='0' width='40' height='40'>"
                       "<feGaussianBlur stdDeviation='3'/></filter>"
                       "<g filter='url(#b)'><rect width='40' height='40' opacity='0'/>"
                       "<rect x='10' y='10' width='20' height='20' fill='#ff0000'/></g>",
                       "width='40' height='40'");
    Doc->Draw(nullptr, TRect(0, 0, 40, 40));
    // The square starts at x = 10, so this pixel lies just outside it and is covered by the blur
    // alone. Averaging colours without weighting them by alpha would mix in the transparent
    // surroundings and pull the red down along with the alpha.
    const ARGB Edge = Doc->Bitmap()->getAPixel(9, 20);
    EXPECT_GT(AlphaOf(Edge), 0);
    EXPECT_LT(AlphaOf(Edge), 255);
    EXPECT_GE(RedOf(Edge), 250);
}

// A region in bounding box units holds the box of what the element draws,
// the children's boxes mapped into its units: a disc of radius 10 turned by
// 45 degrees about its centre gives a square of 28.3, slanted by 30 degrees
// a box 31.5 wide. (rsvg-convert 2.54 bounds the disc in pixels and that
// box again in the disc's units: 40 and 46.)
TEST(SvgFilters, RegionOfATurnedElementIsItsMappedBox)
{
    struct TCase
    {
        const char* Turn;
        std::vector<std::pair<int, int>> Flooded, Clear;
    };
    // The turned disc's region runs from 30 - 14.1 = 15.9 to 44.1 both ways, so 16 and 43 are
    // flooded while 13 and 47 are clear; the point 17, 17 tells the square from a diamond. The
    // slanted one runs from 14.2 to 45.8 across but keeps its height, 20 to 40. The probes keep a
    // small distance from these edges, so a change of geometry means working them out anew.
    const TCase Cases[] = {
        {"rotate(45 30 30)",
         {{30, 30}, {16, 30}, {43, 30}, {30, 16}, {17, 17}},
         {{13, 30}, {47, 30}, {30, 13}, {30, 47}}},
        {"translate(30 30) skewX(30) translate(-30 -30)",
         {{30, 30}, {15, 30}, {44, 30}, {30, 21}, {30, 38}},
         {{12, 30}, {48, 30}, {30, 18}, {30, 41}}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Turn);
        // The region is exactly the bounding box, with no margin, and the flood fills all of it,
        // so the painted area shows the box. The filter sits on the outer group and the transform
        // on the inner one, which makes the box pass through a mapping.
        auto Doc = LoadSvg("<filter id='f' x='0' y='0' width='1' height='1'><feFlood flood-color='#00ff00'/>"
                           "</filter><g filter='url(#f)'><g transform='" +
                               std::string(C.Turn) + "'><circle cx='30' cy='30' r='10'/></g></g>",
                           "width='60' height='60'");
        Doc->Draw(nullptr, TRect(0, 0, 60, 60));
        for (const auto& [X, Y] : C.Flooded)
            ExpectColorNear(Doc->Bitmap()->getAPixel(X, Y), 0xFF00FF00);
        for (const auto& [X, Y] : C.Clear)
            EXPECT_EQ(AlphaOf(Doc->Bitmap()->getAPixel(X, Y)), 0) << X << ", " << Y;
    }
}

// Numbers past the 32-bit range build commands kept within it: the picture
// is drawn, its other elements as given.
TEST(SvgFilters, NumbersPastTheIntegerRangeAreKeptWithinIt)
{
    auto Doc = LoadSvg("<filter id='f'><feGaussianBlur stdDeviation='3e9 -3e9'/>"
                       "<feConvolveMatrix order='3e9 5' targetX='-1e12' targetY='1e300'/>"
                       "<feTestPattern patternWidth='1e10' patternHeight='2' pixels='0 255'/></filter>"
                       "<rect width='10' height='10' fill='#00FF00'/>"
                       "<rect x='20' width='10' height='10' fill='red' filter='url(#f)'/>",
                       "width='40' height='20'");
    auto F = FilterOf(*Doc, "f");
    ASSERT_EQ(F->Count(), 3);
    const auto* Blur = Command<TdrawFilterCmdGaussianBlur>(*F, 0);
    EXPECT_EQ(Blur->stdDeviationX, 2147483647);
    // The smallest int is written as a difference because 2147483648 does not fit an int, so its
    // negation would not be an int constant.
    EXPECT_EQ(Blur->stdDeviationY, -2147483647 - 1);
    const auto* Convolve = Command<TdrawFilterCmdConvolveMatrix>(*F, 1);
    EXPECT_EQ(Convolve->OrderX(), 2147483647);
    EXPECT_EQ(Convolve->OrderY(), 5);
    EXPECT_EQ(Convolve->TargetX, -2147483647 - 1);
    EXPECT_EQ(Convolve->TargetY, 2147483647);
    EXPECT_EQ(Command<TdrawFilterCmdTestPattern>(*F, 2)->PatternWidth(), 2147483647);
    // The pattern that cannot be made ends its filter: the filtered element
    // is not painted, the rest is.
    Doc->RenderBitmap(40, 20);
    ASSERT_NE(Doc->Bitmap(), nullptr);
    EXPECT_EQ(Doc->Bitmap()->getAPixel(5, 5), 0xFF00FF00u);
    EXPECT_EQ(Doc->Bitmap()->getAPixel(25, 5), 0u);
}

// Every number a filter reads, far past the 32-bit range either way: the
// picture is drawn, the rest of it whole, whatever becomes of the filtered
// element.
TEST(SvgFilters, HugeNumbersInAnyAttributeLeaveTheRestDrawn)
{
    // Each entry is the content of one filter, with %N standing for the number under test wherever
    // it appears.
    const char* const Filters[] = {
        "<feGaussianBlur stdDeviation='%N'/>",
        "<feGaussianBlur stdDeviation='2 %N'/>",
        "<feOffset dx='%N' dy='3'/>",
        "<feOffset dx='2' dy='%N'/>",
        "<feFlood flood-color='blue' flood-opacity='%N'/>",
        "<feConvolveMatrix order='%N' kernelMatrix='1'/>",
        "<feConvolveMatrix order='3 %N' kernelMatrix='1'/>",
        "<feConvolveMatrix kernelMatrix='0 0 0 0 %N 0 0 0 0'/>",
        "<feConvolveMatrix kernelMatrix='0 0 0 0 1 0 0 0 0' divisor='%N' bias='%N'/>",
        "<feConvolveMatrix kernelMatrix='0 0 0 0 1 0 0 0 0' targetX='%N' targetY='1'/>",
        "<feConvolveMatrix kernelMatrix='0 0 0 0 1 0 0 0 0' targetX='1' targetY='%N'/>",
        "<feColorMatrix type='matrix' values='%N 0 0 0 0 0 1 0 0 0 0 0 1 0 0 0 0 0 1 %N'/>",
        "<feColorMatrix type='saturate' values='%N'/>",
        "<feColorMatrix type='hueRotate' values='%N'/>",
        "<feComponentTransfer><feFuncR type='linear' slope='%N' intercept='%N'/>"
        "<feFuncG type='gamma' amplitude='%N' exponent='%N' offset='%N'/>"
        "<feFuncB type='table' tableValues='0 %N 1'/><feFuncA type='discrete' tableValues='%N 1'/>"
        "</feComponentTransfer>",
        "<feComposite in2='SourceGraphic' operator='arithmetic' k1='%N' k2='%N' k3='%N' k4='%N'/>",
        "<feTestPattern patternWidth='%N' patternHeight='2' pixels='0 255'/>",
        "<feTestPattern patternWidth='2' patternHeight='%N' pixels='0 255'/>",
        "<feFlood flood-color='blue' x='%N' y='0' width='10' height='10'/>",
        "<feFlood flood-color='blue' x='0' y='0' width='%N' height='%N'/>",
        "<feMorphology radius='%N'/><feTurbulence baseFrequency='%N' numOctaves='%N'/>"
        "<feDisplacementMap scale='%N'/>",
        "<feImage xlink:href='#mark' x='%N' width='%N'/>",
    };
    // Attributes for the filter element itself. The empty one keeps the default region, and the
    // last only changes the units the primitives' numbers are read in.
    const char* const Regions[] = {"", "x='%N'", "width='%N' height='%N'",
                                   "filterUnits='userSpaceOnUse' x='%N' y='0' width='%N' height='%N'",
                                   "primitiveUnits='objectBoundingBox'"};
    // The search goes on behind the inserted text, so a replacement is never scanned again and the
    // loop ends whatever N holds.
    const auto With = [](std::string Text, std::string_view N) {
        for (std::size_t At = Text.find("%N"); At != std::string::npos; At = Text.find("%N", At + N.size()))
            Text.replace(At, 2, N);
        return Text;
    };
    // Every number meets every region and every filter: 7 x 5 x 22 = 770 documents. The values
    // straddle several limits, with 3e9 past a 32-bit integer and 3.5e38 past the largest
    // single-precision float.
    for (const char* N : {"3e9", "-3e9", "1e10", "-1e12", "3.5e38", "1e300", "-1e300"})
        for (const char* Region : Regions)
            for (const char* Filter : Filters) {
                // The trace holds the expanded attributes and primitives, which is what identifies
                // the failing combination among the hundreds.
                SCOPED_TRACE(With(std::string(Region) + " " + Filter, N));
                auto Doc = LoadSvg("<defs><rect id='mark' width='4' height='4' fill='blue'/></defs>"
                                   "<filter id='f' " +
                                       With(Region, N) + ">" + With(Filter, N) +
                                       "</filter>"
                                       "<rect width='10' height='10' fill='#00FF00'/>"
                                       "<rect x='20' width='10' height='10' fill='red' filter='url(#f)'/>"
                                       "<rect x='35' width='5' height='10' fill='#00FF00'/>",
                                   "width='40' height='20'");
                ASSERT_NO_THROW(Doc->RenderBitmap(40, 20));
                ASSERT_NE(Doc->Bitmap(), nullptr);
                EXPECT_EQ(Doc->Bitmap()->getAPixel(5, 5), 0xFF00FF00u);
                // This rectangle comes after the filtered one in the document, so it shows that
                // drawing went on past the filter. The area from x = 20 to 30 is left unchecked on
                // purpose.
                EXPECT_EQ(Doc->Bitmap()->getAPixel(37, 5), 0xFF00FF00u);
            }
}
