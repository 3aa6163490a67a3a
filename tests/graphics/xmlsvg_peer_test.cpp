// Generated pictures drawn by rsvg-convert and by us, side by side: filtered
// elements of every kind under every kind of transformation, and the
// rectangles and hit tests of elements in nested viewports.

#include "xmlsvg.h"

#include "svgcompare.h"

#include "xmldocstore.h"

#include "graphics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int PictureWidth = 120;
constexpr int PictureHeight = 100;
// Regions and subregions become whole pixels by rounding their place and
// size (the peer rounds them outwards): their edges may stand two pixels
// apart. At most 36 of the 12,000 pixels may find no match within that.
constexpr int EdgeReach = 2;
constexpr double MaxShareBeyondTheEdges = 0.003;

// A picture file beside the image the pictures show: rsvg-convert reads
// images only from the picture's own folder.
std::string WritePicture(const fs::path& Folder, const std::string& Name, const std::string& Svg)
{
    const std::string File = (Folder / (Name + ".svg")).string();
    std::ofstream(File, std::ios::binary) << Svg;
    return File;
}

// A 20 by 16 image, green on its left half and blue on its right, so that
// a picture moved, stretched or turned over shows.
void WriteHalvesPng(const fs::path& Folder)
{
    TdrawBitmap B(20, 16);
    for (int Y = 0; Y < 16; ++Y)
        for (int X = 0; X < 20; ++X)
            B.setAPixel(X, Y, X < 10 ? 0xFF00A000u : 0xFF0000C0u);
    ASSERT_TRUE(B.SaveToPng((Folder / "halves.png").string()));
}

// The names of the pictures that differ, a line each, for a failure's message.
std::string Listed(const std::vector<std::string>& Failed)
{
    std::string All;
    for (const std::string& F : Failed)
        All += "  " + F + "\n";
    return All;
}

// Whether our rendering of File matches rsvg-convert's; both pictures and
// their difference are left in the folder when it does not.
bool MatchesPeer(const std::string& File, int W, int H)
{
    const std::string Base = File.substr(0, File.size() - 4);
    TPeerRenderings Both;
    if (!RenderBesidePeer(File, W, H, Both))
        return false;
    TdrawBitmap Difference(W, H);
    if (ShareDifferentBeyond(EdgeReach, *Both.Ours, *Both.Peer, Difference) > MaxShareBeyondTheEdges) {
        Difference.SaveToPng(Base + ".diff.png");
        return false;
    }
    fs::remove(File);
    fs::remove(Base + ".peer.png");
    fs::remove(Base + ".ours.png");
    return true;
}

// ---------------------------------------------------------------- filtered elements

// The kinds of element a filter is set on, each drawn about (10, 10) to
// (40, 34) of its own units. "%F" stands for the filter attribute, "%I" for
// the id a use element gives.
struct TFilteredKind
{
    const char* Name;
    const char* Element;
    bool Turns; // drawn under the turning placements too
    // false: a use element of an image keeps the image's own place (see
    // UseOfAContainerDropsItsPosition)
    bool Used;
};

const TFilteredKind FilteredKinds[] = {
    {"rect", R"(<rect %I x="10" y="10" width="30" height="24" fill="teal" %F/>)", true, true},
    {"path", R"(<path %I d="M10 10 H40 L28 34 H10 Z" fill="orange" %F/>)", true, true},
    {"text", R"(<text %I x="10" y="32" font-family="DejaVu Sans" font-size="22" fill="purple" %F>Hi</text>)", true,
     true},
    {"g",
     R"(<g %I %F><rect x="10" y="10" width="14" height="24" fill="teal"/>)"
     R"~(<circle cx="29" cy="20" r="8" fill="orange" transform="translate(3 2)"/></g>)~",
     true, true},
    {"use", R"(<use %I xlink:href="#inner" x="4" y="3" %F/>)", true, true},
    {"image",
     R"(<image %I x="10" y="10" width="30" height="24" preserveAspectRatio="none" xlink:href="halves.png" %F/>)", true,
     false},
};

// Where the filtered element stands. "%E" is the element.
struct TPlacement
{
    const char* Name;
    const char* Body;
    bool Turns;
    bool Uneven = false; // scales one axis more than the other
};

const TPlacement Placements[] = {
    {"plain", "%E", false},
    {"own-translate", "%E transform=\"translate(40 30)\"", false},
    {"own-rotate", "%E transform=\"rotate(30 25 22) translate(20 15)\"", true},
    {"own-scale", "%E transform=\"translate(15 10) scale(1.6 1.3)\"", false, true},
    {"parent-translate", "<g transform=\"translate(50 40)\">%E</g>", false},
    {"parent-turn-scale", "<g transform=\"translate(30 5) rotate(25 30 30) scale(1.3)\">%E</g>", true},
    {"parent-of-parent", "<g transform=\"translate(20 10)\"><g transform=\"scale(1.2 1.5)\">%E</g></g>", false, true},
    {"nested-viewport",
     "<svg x=\"20\" y=\"15\" width=\"90\" height=\"70\" viewBox=\"0 0 50 40\" preserveAspectRatio=\"none\">%E</svg>",
     false, true},
    {"viewport-in-group",
     "<g transform=\"translate(8 6)\"><svg x=\"12\" y=\"8\" width=\"75\" height=\"60\" viewBox=\"5 5 50 40\">"
     "<g transform=\"translate(4 2)\">%E</g></svg></g>",
     false},
    {"use-position", "<use xlink:href=\"#target\" x=\"45\" y=\"35\"/>", false},
    {"use-transformed", "<use xlink:href=\"#target\" x=\"20\" y=\"10\" transform=\"scale(1.4 1.2)\"/>", false, true},
    {"use-turned", "<use xlink:href=\"#target\" x=\"30\" y=\"5\" transform=\"rotate(20 40 40)\"/>", true},
    {"use-in-viewport",
     "<svg x=\"10\" y=\"10\" width=\"100\" height=\"80\" viewBox=\"0 0 60 50\"><use xlink:href=\"#target\" x=\"10\" "
     "y=\"6\"/></svg>",
     false},
};

// The filter's units: its region and its primitives' subregions in the
// element's bounding box or in its user units. Every filter takes the
// source graphic (moved, in user units) and lays a flood of part of its
// region over it; the flood starts from a transparent picture, as our
// primitives keep their input outside their subregion.
struct TFilterUnits
{
    const char* Name;
    const char* Filter;
    // The peer floods far beyond a subregion in bounding box units of a
    // turned element (past the filter region itself): those are not
    // compared.
    bool BoxPrimitives;
};

const TFilterUnits FilterUnitKinds[] = {
    {"box-box",
     R"(<filter id="f" color-interpolation-filters="sRGB" x="-0.1" y="-0.2" width="1.3" height="1.5" primitiveUnits="objectBoundingBox">)"
     R"(<feFlood flood-opacity="0" result="clear"/>)"
     R"(<feFlood in="clear" flood-color="navy" flood-opacity="0.7" x="-0.05" y="0.1" width="0.5" height="1" result="fl"/>)"
     R"(<feMerge><feMergeNode in="SourceGraphic"/><feMergeNode in="fl"/></feMerge></filter>)",
     true},
    {"box-user",
     R"(<filter id="f" color-interpolation-filters="sRGB" x="-0.1" y="-0.2" width="1.3" height="1.5">)"
     R"(<feFlood flood-opacity="0" result="clear"/>)"
     R"(<feFlood in="clear" flood-color="navy" flood-opacity="0.7" x="8" y="14" width="18" height="24" result="fl"/>)"
     R"(<feOffset in="SourceGraphic" dx="7" dy="5" result="of"/>)"
     R"(<feMerge><feMergeNode in="of"/><feMergeNode in="fl"/></feMerge></filter>)",
     false},
    {"user-box",
     R"(<filter id="f" color-interpolation-filters="sRGB" filterUnits="userSpaceOnUse" x="5" y="4" width="42" height="34" primitiveUnits="objectBoundingBox">)"
     R"(<feFlood flood-opacity="0" result="clear"/>)"
     R"(<feFlood in="clear" flood-color="navy" flood-opacity="0.7" x="0.2" y="-0.1" width="0.5" height="0.7" result="fl"/>)"
     R"(<feMerge><feMergeNode in="SourceGraphic"/><feMergeNode in="fl"/></feMerge></filter>)",
     true},
    {"user-user",
     R"(<filter id="f" color-interpolation-filters="sRGB" filterUnits="userSpaceOnUse" x="5" y="4" width="42" height="34">)"
     R"(<feFlood flood-opacity="0" result="clear"/>)"
     R"(<feFlood in="clear" flood-color="navy" flood-opacity="0.7" x="8" y="14" width="18" height="24" result="fl"/>)"
     R"(<feOffset in="SourceGraphic" dx="7" dy="5" result="of"/>)"
     R"(<feMerge><feMergeNode in="of"/><feMergeNode in="fl"/></feMerge></filter>)",
     false},
};

// A text's glyphs are not drawn alike by two renderers, nor is its box
// measured alike: its filter floods user units only, hiding the glyphs.
const char* const TextFilter =
    R"(<filter id="f" color-interpolation-filters="sRGB" filterUnits="userSpaceOnUse" x="5" y="4" width="42" height="34">)"
    R"(<feFlood flood-opacity="0" result="clear"/>)"
    R"(<feFlood in="clear" flood-color="navy" x="8" y="14" width="18" height="24"/></filter>)";

std::string Replaced(std::string Text, std::string_view Mark, std::string_view By)
{
    for (std::size_t At = Text.find(Mark); At != std::string::npos; At = Text.find(Mark, At + By.size()))
        Text.replace(At, Mark.size(), By);
    return Text;
}

// The element with its filter and id, and with the attributes a placement
// gives it ("%E transform=..." puts them inside the element's tag).
std::string PlacedElement(const TFilteredKind& Kind, const TPlacement& Place, bool InDefinitions)
{
    std::string Element = Replaced(Kind.Element, "%F", "filter=\"url(#f)\"");
    Element = Replaced(Element, "%I", InDefinitions ? "id=\"target\"" : "");
    std::string Body = Place.Body;
    const std::size_t Mark = Body.find("%E");
    if (Mark != std::string::npos && Body.compare(Mark, 3, "%E ") == 0) {
        // Attributes after the mark belong to the element itself.
        const std::string Extra = Body.substr(Mark + 2);
        const std::size_t Close = Element.find('>');
        const std::size_t SelfClose = Element.rfind("/>", Close);
        const std::size_t At = SelfClose != std::string::npos && SelfClose + 1 == Close ? SelfClose : Close;
        Element.insert(At, Extra + " ");
        Body = Body.substr(0, Mark) + "%E";
    }
    return Body.find("%E") == std::string::npos ? Body : Replaced(Body, "%E", Element);
}

std::string FilteredPicture(const TFilteredKind& Kind, const TPlacement& Place, const TFilterUnits& Units)
{
    const bool ByUse = std::string_view(Place.Body).find("#target") != std::string_view::npos;
    std::string Defs = std::string(std::string_view(Kind.Name) == "text" ? TextFilter : Units.Filter) +
                       R"(<rect id="inner" x="6" y="7" width="30" height="24" fill="teal"/>)";
    std::string Body;
    if (ByUse) {
        Defs += PlacedElement(Kind, {"", "%E", false}, true);
        Body = Place.Body;
    } else {
        Body = PlacedElement(Kind, Place, false);
    }
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" +
           std::to_string(PictureWidth) + "\" height=\"" + std::to_string(PictureHeight) + "\"><defs>" + Defs +
           "</defs>" + Body + "</svg>";
}

} // namespace

// Each kind of filtered element, in each placement, with each kind of
// filter units, drawn as rsvg-convert draws it: the filter region and the
// primitives' subregions follow the element into device space.
TEST(SvgPeer, FilteredElementsUnderTransformationsMatchThePeer)
{
    const fs::path Folder = ArtefactsFolder();
    WriteHalvesPng(Folder);
    std::vector<std::string> Failed;
    int Cases = 0;
    for (const TFilteredKind& Kind : FilteredKinds)
        for (const TPlacement& Place : Placements) {
            if ((Place.Turns && !Kind.Turns) ||
                (!Kind.Used && std::string_view(Place.Body).find("#target") != std::string_view::npos))
                continue;
            for (const TFilterUnits& Units : FilterUnitKinds) {
                if (Place.Turns && Units.BoxPrimitives)
                    continue;
                // A text has a filter of its own, in user units.
                if (std::string_view(Kind.Name) == "text" && std::string_view(Units.Name) != "user-user")
                    continue;
                const std::string Name = std::string(Kind.Name) + "-" + Place.Name + "-" + Units.Name;
                const std::string File = WritePicture(Folder, Name, FilteredPicture(Kind, Place, Units));
                ++Cases;
                if (!MatchesPeer(File, PictureWidth, PictureHeight))
                    Failed.push_back(Name);
            }
        }
    EXPECT_GT(Cases, 180);
    EXPECT_TRUE(Failed.empty()) << Failed.size() << " of " << Cases << " differ from the peer (pictures in "
                                << Folder.string() << "):\n"
                                << Listed(Failed);
}

// ---------------------------------------------------------------- filter images

namespace {

// The pictures a filter image shows, and the subregions: the filter
// region, user units of the picture's own shape, and the element's
// bounding box. An SVG picture keeps its shape, centred; a raster picture
// is stretched to the subregion where the peer keeps its shape in the
// bitmap's pixels: it is compared where the two are one, in a subregion of
// its shape that stays so in the bitmap.
struct TFilterImage
{
    const char* Name;
    const char* Href;
    const char* UserSubregion;
    const char* BoxSubregion;
    bool Raster;
};

const TFilterImage FilterImages[] = {
    {"square-svg", "square.svg", R"(x="12" y="8" width="20" height="20")", R"(x="0.1" y="0" width="0.6" height="0.9")",
     false},
    {"wide-svg", "wide.svg", R"(x="12" y="8" width="30" height="15")", R"(x="0.1" y="0.2" width="0.8" height="0.5")",
     false},
    {"png", "halves.png", R"(x="12" y="8" width="25" height="20")", R"(x="0" y="0.1" width="0.8" height="0.9")", true},
};

} // namespace

// Pictures of other SVG files and raster pictures in a filter image: fitted
// to the primitive's subregion wherever the element stands.
TEST(SvgPeer, FilterImagesFitTheirSubregion)
{
    const fs::path Folder = ArtefactsFolder();
    WriteHalvesPng(Folder);
    std::ofstream((Folder / "square.svg").string(), std::ios::binary)
        << R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" viewBox="0 0 10 10">)"
           R"(<rect width="4" height="10" fill="blue"/><rect x="6" width="4" height="10" fill="green"/></svg>)";
    std::ofstream((Folder / "wide.svg").string(), std::ios::binary)
        << R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20" viewBox="0 0 20 10">)"
           R"(<rect width="8" height="10" fill="blue"/><circle cx="15" cy="5" r="5" fill="green"/></svg>)";
    std::vector<std::string> Failed;
    int Cases = 0;
    for (const TFilterImage& Image : FilterImages)
        for (const char* Subregion : {"", Image.UserSubregion, Image.BoxSubregion})
            for (const TPlacement& Place : Placements) {
                if (Place.Turns || (Image.Raster && (Place.Uneven || Subregion != Image.UserSubregion)))
                    continue;
                const bool Box = Subregion == Image.BoxSubregion;
                const std::string Filter = std::string(R"(<filter id="f" x="0" y="0" width="1.2" height="1.1")") +
                                           (Box ? R"( primitiveUnits="objectBoundingBox")" : "") +
                                           R"(><feImage xlink:href=")" + Image.Href + "\" " + Subregion + "/></filter>";
                const TFilteredKind Kind{"rect", R"(<rect %I x="10" y="6" width="30" height="24" fill="red" %F/>)",
                                         true, true};
                const TFilterUnits Units{"", Filter.c_str(), Box};
                const std::string Name = std::string(Image.Name) + "-" +
                                         (Subregion[0] == 0 ? "region"
                                          : Box             ? "box"
                                                            : "user") +
                                         "-" + Place.Name;
                const std::string File = WritePicture(Folder, Name, FilteredPicture(Kind, Place, Units));
                ++Cases;
                if (!MatchesPeer(File, PictureWidth, PictureHeight))
                    Failed.push_back(Name);
            }
    EXPECT_GT(Cases, 60);
    EXPECT_TRUE(Failed.empty()) << Failed.size() << " of " << Cases << " differ from the peer (pictures in "
                                << Folder.string() << "):\n"
                                << Listed(Failed);
}

// ---------------------------------------------------------------- sizes

// Shapes of negative and zero sizes and radii, and strokes of negative and
// zero widths, each kind drawn as rsvg-convert draws it (a shape of no size
// is not drawn, a negative radius counts as none or as the other, an
// invalid width is left out).
TEST(SvgPeer, NegativeAndZeroSizesMatchThePeer)
{
    const char* const Shapes[] = {
        R"(<rect x="30" y="5" width="-20" height="20" fill="red"/>)",
        R"(<rect x="5" y="25" width="20" height="-20" fill="red" stroke="black"/>)",
        R"(<rect x="5" y="5" width="0" height="20" fill="red" stroke="black"/>)",
        R"(<rect x="5" y="5" width="20" height="0" fill="red" stroke="black" stroke-width="4"/>)",
        R"(<rect x="5" y="5" width="-20" height="-20" fill="red" stroke="black"/>)",
        R"(<rect x="5" y="5" width="30" height="20" rx="-5" fill="green"/>)",
        R"(<rect x="5" y="5" width="30" height="20" ry="-5" fill="green"/>)",
        R"(<rect x="5" y="5" width="30" height="20" rx="-5" ry="6" fill="green"/>)",
        R"(<rect x="5" y="5" width="30" height="20" rx="6" ry="-5" fill="green"/>)",
        R"(<rect x="5" y="5" width="30" height="20" rx="-5" ry="-5" fill="green" stroke="black"/>)",
        R"(<rect x="5" y="5" width="30" height="20" rx="40" fill="green"/>)",
        R"(<circle cx="20" cy="15" r="-10" fill="red" stroke="black"/>)",
        R"(<circle cx="20" cy="15" r="0" fill="red" stroke="black" stroke-width="4"/>)",
        R"(<ellipse cx="20" cy="15" rx="-10" ry="8" fill="blue"/>)",
        R"(<ellipse cx="20" cy="15" rx="10" ry="-8" fill="blue"/>)",
        R"(<ellipse cx="20" cy="15" rx="-10" ry="-8" fill="red" stroke="black"/>)",
        R"(<ellipse cx="20" cy="15" rx="0" ry="8" fill="red" stroke="black"/>)",
        R"(<ellipse cx="20" cy="15" ry="8" fill="blue"/>)",
        R"(<ellipse cx="20" cy="15" rx="12" fill="blue"/>)",
        R"(<line x1="5" y1="5" x2="35" y2="25" stroke="black" stroke-width="-3"/>)",
        R"(<line x1="5" y1="5" x2="35" y2="25" stroke="black" stroke-width="0"/>)",
        R"(<polyline points="5 5 35 5 20 25" fill="none" stroke="black" stroke-width="-4"/>)",
        R"(<path d="M5 5 L35 25" stroke="black" stroke-width="-2"/>)",
        R"(<rect x="5" y="5" width="30" height="20" fill="green" stroke="black" stroke-width="-6"/>)",
        R"(<g stroke-width="5"><rect x="8" y="8" width="24" height="14" fill="green" stroke="black" stroke-width="-6"/></g>)",
        R"(<rect x="5" y="5" width="30" height="20" fill="none" stroke="black" stroke-width="3" stroke-dasharray="-4 2"/>)",
    };
    const fs::path Folder = ArtefactsFolder();
    std::vector<std::string> Failed;
    int Index = 0;
    for (const char* Shape : Shapes) {
        const std::string Name = "size-" + std::to_string(Index++);
        const std::string File = WritePicture(
            Folder, Name,
            std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="30">)") + Shape + "</svg>");
        if (!MatchesPeer(File, 40, 30))
            Failed.push_back(Name + ": " + Shape);
    }
    EXPECT_TRUE(Failed.empty()) << Failed.size() << " differ from the peer (pictures in " << Folder.string() << "):\n"
                                << Listed(Failed);
}

// ---------------------------------------------------------------- images

// Raster images after clipped elements and nested viewports, and images
// larger than the viewport that holds them: each is cut by that viewport
// and by no clip an earlier element left.
TEST(SvgPeer, ImagesAreClippedByTheirViewportOnly)
{
    const fs::path Folder = ArtefactsFolder();
    WriteHalvesPng(Folder);
    const std::string Image = R"~(xlink:href="halves.png" preserveAspectRatio="none")~";
    const std::string Pictures[] = {
        // overflowing a nested viewport, before and after a shape in it
        R"~(<svg x="10" y="10" width="30" height="30"><image x="10" y="10" width="40" height="40" )~" + Image +
            "/></svg>",
        R"~(<svg x="10" y="10" width="30" height="30"><rect width="5" height="5"/><image x="10" y="10" width="40" )~"
        R"~(height="40" )~" +
            Image + "/></svg>",
        // in a viewport in a viewport, overflowing the inner one
        R"~(<svg x="5" y="5" width="60" height="50" viewBox="0 0 30 25"><svg x="5" y="5" width="10" height="10">)~"
        R"~(<image x="2" y="2" width="20" height="20" )~" +
            Image + "/></svg></svg>",
        // after a clipped element and after a nested viewport
        R"~(<defs><clipPath id="c"><rect width="5" height="5"/></clipPath></defs>)~"
        R"~(<rect width="40" height="40" fill="teal" clip-path="url(#c)"/><image x="20" y="20" width="40" height="30" )~" +
            Image + "/>",
        R"~(<svg x="70" y="5" width="10" height="10"><rect width="20" height="20"/></svg>)~"
        R"~(<image x="20" y="20" width="40" height="30" )~" +
            Image + "/>",
        // scaled by a view box and moved by a group
        R"~(<g transform="translate(10 5)"><svg width="80" height="60" viewBox="0 0 40 30">)~"
        R"~(<image x="30" y="15" width="20" height="20" )~" +
            Image + "/></svg></g>",
    };
    std::vector<std::string> Failed;
    int Index = 0;
    for (const std::string& Body : Pictures) {
        const std::string Name = "image-" + std::to_string(Index++);
        const std::string File =
            WritePicture(Folder, Name,
                         R"~(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )~"
                         R"~(width="100" height="80">)~" +
                             Body + "</svg>");
        if (!MatchesPeer(File, 100, 80))
            Failed.push_back(Name + ": " + Body);
    }
    EXPECT_TRUE(Failed.empty()) << Failed.size() << " differ from the peer (pictures in " << Folder.string() << "):\n"
                                << Listed(Failed);
}

// ---------------------------------------------------------------- bounds and hit tests

namespace {

// Colours far apart, one for each drawn element of a picture; the last is
// the rectangle of the nested document.
const char* const Palette[] = {"#e6194b", "#3cb44b", "#ffe119", "#4363d8", "#f58231", "#911eb4",
                               "#46f0f0", "#f032e6", "#bcf60c", "#fabebe", "#008080", "#9a6324",
                               "#800000", "#aaffc3", "#808000", "#000075", "#ff8000"};
constexpr int PaletteSize = static_cast<int>(std::size(Palette)) - 1;
const char* const DeepColour = Palette[PaletteSize];
const char* const RasterColour = "#7f00ff";
constexpr std::string_view DeepId = "deep";

struct TBox
{
    double X, Y, W, H;
};

std::string Number(double V)
{
    char Text[32];
    std::snprintf(Text, sizeof(Text), "%.3f", V);
    return Text;
}

// Pictures of groups, nested viewports with their view boxes and
// alignments, use elements and an image of another SVG file, nested in one
// another at random, with an element of its own colour in each leaf.
class TNestingGenerator
{
public:
    explicit TNestingGenerator(unsigned Seed) : FRandom(Seed) {}

    std::string Picture(int Width, int Height)
    {
        FElements.clear();
        FImage = false;
        FRaster = false;
        const TBox View{0, 0, 120 + double(Pick(5)) * 20, 100 + double(Pick(5)) * 20};
        const std::string Body = Content(3, View);
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" +
               std::to_string(Width) + "\" height=\"" + std::to_string(Height) + "\" viewBox=\"0 0 " + Number(View.W) +
               " " + Number(View.H) + "\" preserveAspectRatio=\"" + Alignment() +
               "\"><defs><rect id=\"cell\" width=\"10\" height=\"10\"/></defs>" + Body + "</svg>";
    }
    // The ids of the drawn elements, each with its colour.
    const std::vector<std::pair<std::string, std::string>>& Elements() const { return FElements; }

private:
    int Pick(int N) { return static_cast<int>(FRandom() % static_cast<unsigned>(N)); }
    double Between(double A, double B) { return A + (B - A) * double(FRandom() % 1001) / 1000; }

    const char* Alignment()
    {
        static const char* const Kinds[] = {"xMidYMid meet", "none", "xMinYMax meet", "xMaxYMin meet", "xMinYMin meet"};
        return Kinds[Pick(static_cast<int>(std::size(Kinds)))];
    }

    std::string Content(int Depth, const TBox& B)
    {
        if (Depth == 0 || static_cast<int>(FElements.size()) >= PaletteSize - 2)
            return Leaf(B);
        switch (Pick(4)) {
        case 0: { // a group, moved and scaled
            const double SX = std::array{0.5, 0.8, 1.25, 2.0}[static_cast<std::size_t>(Pick(4))];
            const double SY = Pick(2) ? SX : SX * 1.5;
            return "<g transform=\"translate(" + Number(B.X) + " " + Number(B.Y) + ") scale(" + Number(SX) + " " +
                   Number(SY) + ")\">" + Content(Depth - 1, {0, 0, B.W / SX, B.H / SY}) + "</g>";
        }
        case 1: { // a nested viewport onto a view box of its own
            // Viewports are whole units wide and high, as containers read
            // their sizes.
            const TBox Port{B.X + B.W * 0.05, B.Y + B.H * 0.05, std::floor(B.W * 0.9), std::floor(B.H * 0.9)};
            const TBox View{Between(-20, 20), Between(-20, 20), Between(30, 200), Between(30, 200)};
            return "<svg x=\"" + Number(Port.X) + "\" y=\"" + Number(Port.Y) + "\" width=\"" + Number(Port.W) +
                   "\" height=\"" + Number(Port.H) + "\" viewBox=\"" + Number(View.X) + " " + Number(View.Y) + " " +
                   Number(View.W) + " " + Number(View.H) + "\" preserveAspectRatio=\"" + Alignment() + "\">" +
                   Content(Depth - 1, View) + "</svg>";
        }
        default: { // two halves side by side or one above the other
            if (Pick(2))
                return Content(Depth - 1, {B.X, B.Y, B.W / 2, B.H}) +
                       Content(Depth - 1, {B.X + B.W / 2, B.Y, B.W / 2, B.H});
            return Content(Depth - 1, {B.X, B.Y, B.W, B.H / 2}) +
                   Content(Depth - 1, {B.X, B.Y + B.H / 2, B.W, B.H / 2});
        }
        }
    }

    // An element in the middle of the box, well inside it.
    std::string Leaf(const TBox& B)
    {
        const std::string Id = "e" + std::to_string(FElements.size());
        const std::string Colour = Palette[FElements.size()];
        const double Side = std::min(B.W, B.H) * 0.5;
        const double CX = B.X + B.W / 2, CY = B.Y + B.H / 2;
        const std::string Fill = "\" fill=\"" + Colour + "\"";
        std::string Text;
        int Kind = Pick(6);
        if ((Kind == 4 && FImage) || (Kind == 5 && FRaster))
            Kind = 0;
        switch (Kind) {
        case 0:
            Text = "<rect id=\"" + Id + "\" x=\"" + Number(B.X + B.W * 0.2) + "\" y=\"" + Number(B.Y + B.H * 0.2) +
                   "\" width=\"" + Number(B.W * 0.6) + "\" height=\"" + Number(B.H * 0.6) + Fill + "/>";
            break;
        case 1:
            Text = "<circle id=\"" + Id + "\" cx=\"" + Number(CX) + "\" cy=\"" + Number(CY) + "\" r=\"" +
                   Number(Side * 0.6) + Fill + "/>";
            break;
        case 2: // turned about its centre, its corners still inside the box
            Text = "<rect id=\"" + Id + "\" x=\"" + Number(CX - Side / 2) + "\" y=\"" + Number(CY - Side / 2) +
                   "\" width=\"" + Number(Side) + "\" height=\"" + Number(Side * 0.7) + "\" transform=\"rotate(" +
                   Number(Between(10, 80)) + " " + Number(CX) + " " + Number(CY) + ")" + Fill + "/>";
            break;
        case 3: // a use element placing and sizing a cell of 10 by 10
            Text = "<use id=\"" + Id + "\" xlink:href=\"#cell\" x=\"" + Number((CX - Side / 2) * 10 / Side) +
                   "\" y=\"" + Number((CY - Side / 2) * 10 / Side) + "\" transform=\"scale(" + Number(Side / 10) + ")" +
                   Fill + "/>";
            break;
        case 5: // a raster picture of one colour, stretched over its viewport
            FRaster = true;
            FElements.emplace_back(Id, RasterColour);
            return "<image id=\"" + Id + "\" x=\"" + Number(B.X + B.W * 0.2) + "\" y=\"" + Number(B.Y + B.H * 0.2) +
                   "\" width=\"" + Number(std::floor(B.W * 0.6)) + "\" height=\"" + Number(std::floor(B.H * 0.6)) +
                   "\" preserveAspectRatio=\"none\" xlink:href=\"solid.png\"/>";
        default: // an image of another picture, its rectangle followed inside
            FImage = true;
            FElements.emplace_back(std::string(DeepId), DeepColour);
            return "<image x=\"" + Number(B.X + B.W * 0.1) + "\" y=\"" + Number(B.Y + B.H * 0.1) + "\" width=\"" +
                   Number(std::floor(B.W * 0.8)) + "\" height=\"" + Number(std::floor(B.H * 0.8)) +
                   "\" preserveAspectRatio=\"none\" xlink:href=\"inner.svg\"/>";
        }
        FElements.emplace_back(Id, Colour);
        return Text;
    }

    std::mt19937 FRandom;
    std::vector<std::pair<std::string, std::string>> FElements;
    bool FImage = false;
    bool FRaster = false;
};

// The pixels of one colour at least MinAlpha covered, and the rectangle
// around them: a turned rectangle's corner covers little of its pixel.
struct TPainted
{
    int Pixels = 0;
    TRect Bounds;
};

TPainted PaintedIn(TdrawBitmap& B, const std::string& Colour, int MinAlpha)
{
    const ARGB Wanted = 0xFF000000u | static_cast<ARGB>(std::stoul(Colour.substr(1), nullptr, 16));
    TPainted P;
    P.Bounds = TRect(B.Width(), B.Height(), -1, -1);
    for (int Y = 0; Y < B.Height(); ++Y)
        for (int X = 0; X < B.Width(); ++X) {
            const ARGB C = B.getAPixel(X, Y);
            if (int(C >> 24) < MinAlpha)
                continue;
            bool Same = true;
            for (int Shift : {0, 8, 16})
                Same = Same && std::abs(int((C >> Shift) & 0xFF) - int((Wanted >> Shift) & 0xFF)) <= 12;
            if (!Same)
                continue;
            ++P.Pixels;
            P.Bounds.Left = std::min(P.Bounds.Left, X);
            P.Bounds.Top = std::min(P.Bounds.Top, Y);
            P.Bounds.Right = std::max(P.Bounds.Right, X + 1);
            P.Bounds.Bottom = std::max(P.Bounds.Bottom, Y + 1);
        }
    return P;
}

class TClickLog : public TObject
{
public:
    void OnDoc(TsvgElement* Sender, TsvgEvent Event, int, int)
    {
        if (Event == svgonClick)
            ++Clicks[Sender];
    }
    std::map<const TsvgElement*, int> Clicks;
};

// Whether Hit is E or one of its ancestors.
bool HeldBy(TxmlItem* E, const TsvgElement* Hit)
{
    for (TxmlItem* A = E; A; A = A->ItemParent())
        if (A == Hit)
            return true;
    return false;
}

bool Near(int A, int B) { return std::abs(A - B) <= 1; }

bool Near(const TRect& A, const TRect& B)
{
    return Near(A.Left, B.Left) && Near(A.Top, B.Top) && Near(A.Right, B.Right) && Near(A.Bottom, B.Bottom);
}

std::string RectText(const TRect& R)
{
    return "(" + std::to_string(R.Left) + ", " + std::to_string(R.Top) + ", " + std::to_string(R.Right) + ", " +
           std::to_string(R.Bottom) + ")";
}

} // namespace

// Elements at every depth of nested viewports, view boxes, groups, use
// elements and an image of another picture: the rectangle the document
// gives, the one the top element gives (in the bitmap's pixels, carried to
// the canvas), and where the peer paints the element agree; a hit test in
// the element's middle answers it or the ancestor holding it, whose own
// rectangle holds the point; a click there reaches it and no other.
TEST(SvgPeer, BoundsAndHitTestsAgreeAtEveryDepth)
{
    const fs::path Folder = ArtefactsFolder();
    std::ofstream((Folder / "inner.svg").string(), std::ios::binary)
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"50\" height=\"40\" viewBox=\"0 0 50 40\" "
           "preserveAspectRatio=\"none\">"
           "<rect id=\"deep\" x=\"10\" y=\"8\" width=\"30\" height=\"24\" fill=\""
        << DeepColour << "\"/></svg>";
    {
        TdrawBitmap Solid(8, 8);
        for (int Y = 0; Y < 8; ++Y)
            for (int X = 0; X < 8; ++X)
                Solid.setAPixel(X, Y, 0xFF000000u | static_cast<ARGB>(std::stoul(RasterColour + 1, nullptr, 16)));
        ASSERT_TRUE(Solid.SaveToPng((Folder / "solid.png").string()));
    }
    constexpr int Width = 240, Height = 200;
    int Checked = 0;
    for (unsigned Seed = 1; Seed <= 60; ++Seed) {
        TNestingGenerator Generator(Seed);
        const std::string Svg = Generator.Picture(Width, Height);
        const std::string Name = "nesting-" + std::to_string(Seed);
        SCOPED_TRACE(Name);
        const std::string File = WritePicture(Folder, Name, Svg);
        // The canvas is larger than the picture, and the picture class
        // renders at twice the picture's size: rectangles and points pass
        // through both mappings.
        const int CanvasWidth = Width * 3 / 2, CanvasHeight = Height * 3 / 2;
        const std::string PeerPng = (Folder / (Name + ".peer.png")).string();
        ASSERT_TRUE(RenderWithPeer(File, CanvasWidth, CanvasHeight, PeerPng));
        TdrawBitmap Peer(PeerPng);
        TsvgDocument Doc(nullptr);
        LoadfromFile(Doc, File, false);
        Doc.SetInterpolationFactor(Seed % 2 ? 1 : 2);
        TClickLog Log;
        Doc.OnEvent = TsvgEventNotify(&Log, &TClickLog::OnDoc);
        TBitmap Canvas;
        Canvas.SetSize(CanvasWidth, CanvasHeight);
        Doc.Draw(&Canvas.Canvas(), TRect(0, 0, CanvasWidth, CanvasHeight));
        ASSERT_NE(Doc.CanvasTransform(), nullptr);
        bool Failed = false;
        for (const auto& [Id, Colour] : Generator.Elements()) {
            SCOPED_TRACE(Id);
            // The peer draws the picture of another file as a raster image
            // scaled up, and scales raster images, their edges blurred over
            // some pixels: half covered is where they stand.
            const TPainted Painted = PaintedIn(Peer, Colour, Id == DeepId || Colour == RasterColour ? 128 : 32);
            // Too small to tell where its edges are.
            if (Painted.Pixels < 30)
                continue;
            ++Checked;
            TsvgElement* E = Doc.getElementById(Id);
            ASSERT_NE(E, nullptr);
            const TRect Ours = Doc.getElementRect(Id);
            EXPECT_TRUE(Near(Ours, Painted.Bounds))
                << RectText(Ours) << " where the peer paints " << RectText(Painted.Bounds);
            TGPRectF Top;
            ASSERT_TRUE(Doc.svg()->getElementRect(Id, Top));
            TMatrix Canvased;
            Canvased.Assign(*Doc.CanvasTransform());
            const TGPRectF OnCanvas = Canvased.Apply(Top);
            const TRect FromTop(static_cast<int>(std::lround(OnCanvas.X)), static_cast<int>(std::lround(OnCanvas.Y)),
                                static_cast<int>(std::lround(double(OnCanvas.X) + OnCanvas.Width)),
                                static_cast<int>(std::lround(double(OnCanvas.Y) + OnCanvas.Height)));
            EXPECT_TRUE(Near(FromTop, Ours))
                << RectText(FromTop) << " from the top element, " << RectText(Ours) << " from the document";
            Failed = Failed || !Near(Ours, Painted.Bounds) || !Near(FromTop, Ours);
            if (Id == DeepId)
                continue; // hit tests stop at the image that shows another document
            const int X = (Painted.Bounds.Left + Painted.Bounds.Right) / 2;
            const int Y = (Painted.Bounds.Top + Painted.Bounds.Bottom) / 2;
            TsvgElement* Hit = Doc.getElementAtXY(X, Y);
            ASSERT_NE(Hit, nullptr) << "at " << X << ", " << Y;
            EXPECT_TRUE(HeldBy(E, Hit)) << Hit->ItemName() << " " << Hit->id() << " answered at " << X << ", " << Y;
            const TRect HitRect = Doc.getElementRect(Hit);
            EXPECT_TRUE(HitRect.Left <= X + 1 && X - 1 <= HitRect.Right && HitRect.Top <= Y + 1 &&
                        Y - 1 <= HitRect.Bottom)
                << RectText(HitRect) << " does not hold " << X << ", " << Y;
            // The clicks on the generated elements: this one's goes up by
            // one, no other's moves.
            const auto ClicksOnElements = [&] {
                std::vector<int> Counts;
                for (const auto& Element : Generator.Elements())
                    Counts.push_back(Log.Clicks[Doc.getElementById(Element.first)]);
                return Counts;
            };
            std::vector<int> Expected = ClicksOnElements();
            for (std::size_t I = 0; I < Generator.Elements().size(); ++I)
                Expected[I] += Generator.Elements()[I].first == Id;
            Doc.MouseMove({}, X, Y);
            Doc.MouseDown({}, X, Y);
            Doc.MouseUp({}, X, Y);
            EXPECT_EQ(ClicksOnElements(), Expected) << "a click at " << X << ", " << Y;
        }
        if (Failed)
            Doc.ExportToPng((Folder / (Name + ".ours.png")).string(), CanvasWidth, CanvasHeight);
        else
            fs::remove(File), fs::remove(PeerPng);
    }
    EXPECT_GT(Checked, 150);
}

// ---------------------------------------------------------------- transforms, viewports and clips probed

namespace {

// A picture of 100 by 100 and the pixels where a transform lost on the way
// to a nested viewport, or a clip taken in the wrong units, showed.
struct TProbedPicture
{
    const char* Name;
    const char* Body;
    std::vector<std::pair<int, int>> Probes;
};

const char* const ProbedDefinitions =
    R"~(<defs><clipPath id="disc"><circle cx="50" cy="50" r="20"/></clipPath>)~"
    R"~(<clipPath id="left"><rect width="50" height="100"/></clipPath>)~"
    R"~(<rect id="plate" width="100" height="100" fill="green"/>)~"
    R"~(<filter id="flood" filterUnits="userSpaceOnUse" x="0" y="0" width="100" height="100" )~"
    R"~(color-interpolation-filters="sRGB"><feFlood flood-color="orange"/></filter>)~"
    R"~(<filter id="box" x="0" y="0" width="1" height="1" color-interpolation-filters="sRGB">)~"
    R"~(<feFlood flood-color="teal"/></filter>)~"
    R"~(<filter id="down" filterUnits="userSpaceOnUse" x="0" y="0" width="100" height="100" )~"
    R"~(color-interpolation-filters="sRGB"><feOffset dy="35"/><feMerge><feMergeNode/>)~"
    R"~(<feMergeNode in="SourceGraphic"/></feMerge></filter></defs>)~";

const TProbedPicture ProbedPictures[] = {
    // Every transform reaches a nested viewport's content and its clip.
    {"viewport-turned",
     R"~(<g transform="rotate(30 50 50)"><svg x="20" y="20" width="60" height="60" viewBox="0 0 10 10">)~"
     R"~(<rect width="10" height="10" fill="blue"/></svg></g>)~",
     {{57, 13}, {35, 28}, {72, 40}}},
    {"viewport-slanted-overflowing",
     R"~(<g transform="translate(50 50) skewX(30) translate(-50 -50)"><svg x="30" y="30" width="40" height="40">)~"
     R"~(<rect x="-50" y="-50" width="200" height="200" fill="blue"/></svg></g>)~",
     {{66, 35}, {34, 65}, {72, 33}, {23, 47}}},
    {"viewports-nested-under-a-matrix",
     R"~(<g transform="matrix(0.8 0.4 -0.3 0.9 20 5)"><svg x="10" y="10" width="60" height="50" viewBox="0 0 30 20" )~"
     R"~(preserveAspectRatio="xMidYMid slice"><g transform="rotate(-20 15 10)"><svg x="5" y="2" width="20" )~"
     R"~(height="16" viewBox="0 0 10 10" preserveAspectRatio="none"><rect width="10" height="10" fill="blue"/>)~"
     R"~(<circle cx="5" cy="5" r="6" fill="orange"/></svg></g></svg></g>)~",
     {{30, 33}, {49, 35}, {61, 51}}},
    {"use-of-a-group-holding-a-viewport",
     R"~(<defs><g id="port"><svg width="40" height="40" viewBox="0 0 10 10"><rect width="10" height="10" )~"
     R"~(fill="blue"/></svg></g></defs><use xlink:href="#port" x="30" y="20" transform="rotate(15 50 40)"/>)~",
     {{50, 40}, {35, 30}, {62, 29}}},
    {"use-of-an-element-in-a-moved-group",
     R"~(<g transform="translate(50 50)"><g id="tooth"><rect x="-5" y="-40" width="10" height="15" fill="blue"/>)~"
     R"~(</g><use xlink:href="#tooth" transform="rotate(90)"/></g>)~",
     {{82, 50}, {85, 48}}},
    // Dashes along all that a viewport shows of a view box it magnifies
    // and moves.
    {"dashes-in-a-sliced-viewport",
     R"~(<svg width="100" height="100" viewBox="0 0 50 25" preserveAspectRatio="xMaxYMin slice">)~"
     R"~(<path d="M0 20 H50" stroke="blue" stroke-width="2" stroke-dasharray="3 2"/></svg>)~",
     {{6, 80}, {16, 80}, {46, 80}, {86, 80}, {96, 80}}},
    // Clip paths in the user units of the element naming them.
    {"clip-on-a-viewport",
     R"~(<svg x="20" y="20" width="60" height="60" clip-path="url(#disc)"><use xlink:href="#plate"/></svg>)~",
     {{50, 50}, {35, 50}, {72, 50}}},
    {"clip-on-a-viewport-with-a-view-box",
     R"~(<svg x="20" y="20" width="60" height="60" viewBox="0 0 10 10" clip-path="url(#disc)">)~"
     R"~(<rect width="10" height="10" fill="blue"/></svg>)~",
     {{50, 50}, {35, 50}}},
    {"clip-on-a-moved-group",
     R"~(<g transform="translate(30 0)" clip-path="url(#disc)"><use xlink:href="#plate"/></g>)~",
     {{50, 50}, {72, 50}}},
    {"clip-on-a-moved-shape",
     R"~(<rect transform="translate(30 0)" clip-path="url(#disc)" width="100" height="100" fill="blue"/>)~",
     {{50, 50}, {72, 50}}},
    {"clip-on-a-placed-use",
     R"~(<use xlink:href="#plate" x="30" y="10" clip-path="url(#disc)"/>)~",
     {{50, 50}, {72, 50}}},
    {"clips-nested",
     R"~(<g clip-path="url(#disc)"><rect x="25" width="100" height="100" fill="blue" )~"
     R"~(clip-path="url(#left)"/></g>)~",
     {{45, 25}, {39, 10}}},
    {"clip-around-a-turned-viewport",
     R"~(<g transform="rotate(20 50 50)" clip-path="url(#disc)"><svg x="20" y="20" width="60" height="60">)~"
     R"~(<use xlink:href="#plate"/></svg></g>)~",
     {{50, 50}, {46, 38}}},
    {"clip-on-an-image",
     R"~(<image x="10" y="10" width="80" height="80" preserveAspectRatio="none" xlink:href="halves.png" )~"
     R"~(clip-path="url(#disc)"/>)~",
     {{20, 50}, {49, 14}}},
    // The box of a nested viewport is that of what it draws, past the
    // viewport too.
    {"box-of-a-viewport",
     R"~(<g filter="url(#box)"><svg x="20" y="20" width="60" height="60" viewBox="0 0 16 16">)~"
     R"~(<rect x="-4" y="4" width="8" height="4"/><rect x="6" y="8" width="2" height="4"/></svg></g>)~",
     {{10, 40}, {25, 25}, {60, 60}, {70, 40}}},
    // A filter's result stays inside the viewports and clips around it.
    {"filter-in-a-clipped-group",
     R"~(<g clip-path="url(#disc)"><g filter="url(#flood)"><rect x="40" y="40" width="20" height="20"/></g></g>)~",
     {{10, 10}, {50, 50}, {50, 25}}},
    {"filter-in-a-turned-viewport",
     R"~(<g transform="rotate(30 50 50)"><svg x="30" y="30" width="40" height="40"><g filter="url(#flood)">)~"
     R"~(<rect width="10" height="10"/></g></svg></g>)~",
     {{65, 26}, {36, 41}, {76, 57}}},
    // A filter is given its element whole: the clips around it, its own
    // too, cut what it makes (the strip above the disc shows moved into
    // it), an image's viewport what it is given.
    {"clip-around-a-filtered-group",
     R"~(<g clip-path="url(#disc)"><g filter="url(#down)"><rect width="100" height="30" fill="blue"/></g></g>)~",
     {{50, 55}, {50, 45}, {50, 28}, {50, 68}}},
    {"clip-on-a-filtered-group",
     R"~(<g clip-path="url(#disc)" filter="url(#down)"><rect width="100" height="30" fill="blue"/></g>)~",
     {{50, 55}, {50, 45}, {50, 28}}},
    {"clip-around-a-filtered-image",
     R"~(<g clip-path="url(#disc)"><image width="80" x="10" height="30" preserveAspectRatio="none" )~"
     R"~(xlink:href="halves.png" filter="url(#down)"/></g>)~",
     {{40, 55}, {60, 55}, {40, 28}}},
    {"filtered-viewport-past-its-bounds",
     R"~(<svg x="10" width="80" height="60" filter="url(#down)"><rect width="100" height="30" fill="blue"/></svg>)~",
     {{50, 10}, {50, 45}, {50, 62}, {50, 70}}},
    {"clip-on-a-filtered-viewport",
     R"~(<svg x="10" width="80" height="60" clip-path="url(#disc)" filter="url(#down)">)~"
     R"~(<rect width="100" height="30" fill="blue"/></svg>)~",
     {{50, 55}, {50, 45}, {50, 28}}},
    {"filtered-image-past-its-viewport",
     R"~(<image x="30" width="40" height="20" preserveAspectRatio="xMidYMid slice" xlink:href="halves.png" )~"
     R"~(filter="url(#down)"/>)~",
     {{50, 10}, {50, 24}, {50, 45}, {50, 58}}},
};

// Premultiplied channels of two pixels within MaxChannelDelta.
bool SamePixel(ARGB A, ARGB B)
{
    const auto Channels = [](ARGB C) {
        const int Alpha = static_cast<int>(C >> 24);
        return std::array<int, 4>{Alpha, static_cast<int>(((C >> 16) & 0xFF) * Alpha / 255),
                                  static_cast<int>(((C >> 8) & 0xFF) * Alpha / 255),
                                  static_cast<int>((C & 0xFF) * Alpha / 255)};
    };
    const std::array<int, 4> X = Channels(A), Y = Channels(B);
    for (std::size_t I = 0; I < 4; ++I)
        if (std::abs(X[I] - Y[I]) > MaxChannelDelta)
            return false;
    return true;
}

std::string PixelText(ARGB C)
{
    char Text[16];
    std::snprintf(Text, sizeof(Text), "%08X", C);
    return Text;
}

} // namespace

// Transforms of every kind above nested viewports, use elements and clip
// paths on each kind of element, drawn as rsvg-convert draws them: the
// pixels where the faults showed, and the whole pictures beyond
// anti-aliasing.
TEST(SvgPeer, TransformsReachViewportsAndClipsTheirElementsUnits)
{
    const fs::path Folder = ArtefactsFolder();
    WriteHalvesPng(Folder);
    std::vector<std::string> Failed;
    for (const TProbedPicture& P : ProbedPictures) {
        SCOPED_TRACE(P.Name);
        const std::string Svg = std::string(R"~(<svg xmlns="http://www.w3.org/2000/svg" )~") +
                                R"~(xmlns:xlink="http://www.w3.org/1999/xlink" width="100" height="100">)~" +
                                ProbedDefinitions + P.Body + "</svg>";
        const std::string File = WritePicture(Folder, P.Name, Svg);
        const std::string PeerPng = (Folder / (std::string(P.Name) + ".peer.png")).string();
        ASSERT_TRUE(RenderWithPeer(File, 100, 100, PeerPng));
        TdrawBitmap Peer(PeerPng);
        TsvgDocument Doc(nullptr);
        LoadfromFile(Doc, File, false);
        Doc.RenderBitmap(100, 100);
        ASSERT_NE(Doc.Bitmap(), nullptr);
        for (const auto& [X, Y] : P.Probes)
            EXPECT_TRUE(SamePixel(Doc.Bitmap()->getAPixel(X, Y), Peer.getAPixel(X, Y)))
                << "at " << X << ", " << Y << ": " << PixelText(Doc.Bitmap()->getAPixel(X, Y)) << " where the peer has "
                << PixelText(Peer.getAPixel(X, Y));
        if (!MatchesPeer(File, 100, 100))
            Failed.push_back(P.Name);
    }
    EXPECT_TRUE(Failed.empty()) << Failed.size() << " differ from the peer (pictures in " << Folder.string() << "):\n"
                                << Listed(Failed);
}

// Elements in nested viewports under turned, slanted and moved groups and a
// use element: the rectangle the document gives holds what the peer paints
// of the element (a use element's, the box of the turned viewport it
// draws), the hit test at its middle answers it (or an ancestor holding the
// point, or the use element drawing it) and a click there reaches that
// element; where the element would lie were the turn lost, the peer paints
// nothing and the hit test does not answer it.
TEST(SvgPeer, BoundsAndHitTestsFollowTurnedViewports)
{
    struct TCase
    {
        const char* Name;
        const char* Body;
        const char* Clicked; // the element the click at the middle reaches
        std::optional<std::pair<int, int>> Lost;
    };
    const TCase Cases[] = {
        {"turned",
         R"~(<g transform="rotate(40 100 100)"><svg x="40" y="40" width="120" height="120" viewBox="0 0 60 60">)~"
         R"~(<rect id="e" x="35" y="5" width="20" height="12" fill="#e6194b"/></svg></g>)~",
         "e", std::pair{130, 62}},
        {"slanted",
         R"~(<g transform="translate(100 100) skewY(35) translate(-100 -100)"><svg x="40" y="40" width="120" )~"
         R"~(height="120"><g transform="rotate(10 60 60)"><rect id="e" x="80" y="10" width="30" height="20" )~"
         R"~(fill="#e6194b"/></g></svg></g>)~",
         "e", std::pair{141, 62}},
        {"used",
         R"~(<defs><g id="t"><svg width="80" height="80" viewBox="0 0 40 40"><circle id="e" cx="30" cy="8" r="7" )~"
         R"~(fill="#e6194b"/></svg></g></defs><use id="u" xlink:href="#t" x="60" y="60" )~"
         R"~(transform="rotate(-60 100 100)"/>)~",
         "u", std::nullopt},
    };
    const fs::path Folder = ArtefactsFolder();
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string File = WritePicture(
            Folder, C.Name,
            std::string(R"~(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )~") +
                R"~(width="200" height="200">)~" + C.Body + "</svg>");
        const std::string PeerPng = (Folder / (std::string(C.Name) + ".peer.png")).string();
        ASSERT_TRUE(RenderWithPeer(File, 200, 200, PeerPng));
        TdrawBitmap Peer(PeerPng);
        const TPainted Painted = PaintedIn(Peer, "#e6194b", 128);
        ASSERT_GT(Painted.Pixels, 100);
        TsvgDocument Doc(nullptr);
        LoadfromFile(Doc, File, false);
        TClickLog Log;
        Doc.OnEvent = TsvgEventNotify(&Log, &TClickLog::OnDoc);
        TBitmap Canvas;
        Canvas.SetSize(200, 200);
        Doc.Draw(&Canvas.Canvas(), TRect(0, 0, 200, 200));
        TsvgElement* E = Doc.getElementById("e");
        TsvgElement* Clicked = Doc.getElementById(C.Clicked);
        ASSERT_NE(E, nullptr);
        ASSERT_NE(Clicked, nullptr);
        const TRect Ours = Doc.getElementRect(Clicked);
        // The box of a turned shape's own box stands wider than the box of
        // its painting, and holds it.
        EXPECT_TRUE(Ours.Left <= Painted.Bounds.Left + 1 && Ours.Top <= Painted.Bounds.Top + 1 &&
                    Ours.Right >= Painted.Bounds.Right - 1 && Ours.Bottom >= Painted.Bounds.Bottom - 1 &&
                    (Clicked != E || (Ours.Width() <= Painted.Bounds.Width() * 3 / 2 + 2 &&
                                      Ours.Height() <= Painted.Bounds.Height() * 3 / 2 + 2)))
            << RectText(Ours) << " where the peer paints " << RectText(Painted.Bounds);
        const int X = (Painted.Bounds.Left + Painted.Bounds.Right) / 2;
        const int Y = (Painted.Bounds.Top + Painted.Bounds.Bottom) / 2;
        TsvgElement* Hit = Doc.getElementAtXY(X, Y);
        ASSERT_NE(Hit, nullptr) << "at " << X << ", " << Y;
        EXPECT_TRUE(HeldBy(Clicked, Hit)) << Hit->ItemName() << " answered at " << X << ", " << Y;
        Doc.MouseMove({}, X, Y);
        Doc.MouseDown({}, X, Y);
        Doc.MouseUp({}, X, Y);
        EXPECT_EQ(Log.Clicks[Clicked], 1);
        if (!C.Lost)
            continue;
        const auto [LostX, LostY] = *C.Lost;
        EXPECT_EQ(Peer.getAPixel(LostX, LostY), 0u);
        EXPECT_NE(Doc.getElementAtXY(LostX, LostY), Clicked) << "at " << LostX << ", " << LostY;
    }
}

// ---------------------------------------------------------------- generated pictures of icons

namespace {

// The installed icon theme and the repository's own icons.
const char* const IconFolders[] = {"/usr/share/icons/Adwaita/scalable", MONITEUR_ICONS_DIR};

// An icon, ready to be drawn as a nested viewport of a picture.
struct TThemeIcon
{
    std::string Name;
    double ViewBox[4] = {0, 0, 0, 0};
    // The root's attributes that its content needs (namespaces, inherited
    // presentation attributes), and its content.
    std::string Attributes;
    std::string Body;
    bool Filtered = false;
    bool Turns = false; // turns or slants some of its content
};

// A start tag of an SVG text: its name, its attributes in order, and where
// it stands.
struct TTag
{
    std::string Name;
    std::vector<std::pair<std::string, std::string>> Attributes;
    std::size_t Start = 0, End = 0;

    const std::string* Attribute(std::string_view Wanted) const
    {
        for (const auto& [Key, Value] : Attributes)
            if (Key == Wanted)
                return &Value;
        return nullptr;
    }
};

// The start tags of Text, read by a plain scan (comments, instructions and
// end tags passed over).
std::vector<TTag> StartTags(std::string_view Text)
{
    std::vector<TTag> Tags;
    const auto Space = [](char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; };
    for (std::size_t At = Text.find('<'); At != std::string_view::npos; At = Text.find('<', At)) {
        if (Text.compare(At, 4, "<!--") == 0) {
            At = Text.find("-->", At);
            continue;
        }
        if (At + 1 >= Text.size() || Text[At + 1] == '/' || Text[At + 1] == '?' || Text[At + 1] == '!') {
            At = Text.find('>', At);
            continue;
        }
        TTag Tag;
        Tag.Start = At;
        std::size_t P = At + 1;
        while (P < Text.size() && !Space(Text[P]) && Text[P] != '>' && Text[P] != '/')
            Tag.Name += Text[P++];
        while (P < Text.size() && Text[P] != '>') {
            if (Space(Text[P]) || Text[P] == '/') {
                ++P;
                continue;
            }
            std::string Name;
            while (P < Text.size() && !Space(Text[P]) && Text[P] != '=' && Text[P] != '>')
                Name += Text[P++];
            while (P < Text.size() && Space(Text[P]))
                ++P;
            if (P >= Text.size() || Text[P] != '=')
                continue;
            ++P;
            while (P < Text.size() && Space(Text[P]))
                ++P;
            if (P >= Text.size() || (Text[P] != '"' && Text[P] != '\''))
                continue;
            const std::size_t Close = Text.find(Text[P], P + 1);
            if (Close == std::string_view::npos)
                break;
            Tag.Attributes.emplace_back(Name, std::string(Text.substr(P + 1, Close - P - 1)));
            P = Close + 1;
        }
        Tag.End = std::min(P + 1, Text.size());
        At = Tag.End;
        Tags.push_back(std::move(Tag));
    }
    return Tags;
}

// Whether Value names a colour the README lists as not drawn.
bool ColourNotDrawn(std::string_view Value)
{
    if (Value.find("rgba(") != std::string_view::npos || Value.find("hsl") != std::string_view::npos)
        return true;
    for (std::size_t At = Value.find('#'); At != std::string_view::npos; At = Value.find('#', At + 1)) {
        std::size_t Digits = 0;
        while (At + 1 + Digits < Value.size() && std::isxdigit(static_cast<unsigned char>(Value[At + 1 + Digits])))
            ++Digits;
        if (Digits == 8)
            return true;
    }
    return false;
}

// What the icons may not use: the features the README lists as not drawn
// (text is left out too), and clip paths, masks and opacities of their own
// that the pictures' own would meet.
bool UsesWhatIsNotCompared(const std::vector<TTag>& Tags)
{
    static const std::string_view NotDrawn[] = {"text",  "tspan",  "mask",          "pattern", "marker", "image",
                                                "style", "clipPath", "switch", "foreignObject", "symbol"};
    static const std::string_view OwnEffects[] = {"mask", "marker-start", "marker-mid", "marker-end", "clip-path"};
    for (const TTag& Tag : Tags) {
        if (std::find(std::begin(NotDrawn), std::end(NotDrawn), Tag.Name) != std::end(NotDrawn))
            return true;
        for (const auto& [Name, Value] : Tag.Attributes) {
            std::string Compact;
            for (const char C : Value)
                if (C != ' ')
                    Compact += C;
            if (std::find(std::begin(OwnEffects), std::end(OwnEffects), Name) != std::end(OwnEffects) ||
                ColourNotDrawn(Value) || (Name == "style" && Compact.find("display:none") != std::string::npos) ||
                ((Tag.Name == "g" || Tag.Name == "use" || Tag.Name == "svg") &&
                 (Name == "opacity" || (Name == "style" && Compact.find("opacity") != std::string::npos))) ||
                (Tag.Name == "rect" && (Name == "rx" || Name == "ry") && Compact == "0") ||
                (Name == "d" && Value.find_first_of("QqTt") != std::string::npos))
                return true;
        }
        // A filter of the icon's own: its region given and its colours in sRGB.
        if (Tag.Name == "filter") {
            for (const char* Needed : {"x", "y", "width", "height"})
                if (!Tag.Attribute(Needed))
                    return true;
            const std::string* Colours = Tag.Attribute("color-interpolation-filters");
            if (!Colours || *Colours != "sRGB")
                return true;
        }
    }
    return false;
}

std::vector<double> Numbers(std::string Text)
{
    for (char& C : Text)
        if (C == ',' || (C >= 'a' && C <= 'z') || C == '%')
            C = ' ';
    std::vector<double> Values;
    std::istringstream In(Text);
    std::string Token;
    while (In >> Token)
        Values.push_back(std::strtod(Token.c_str(), nullptr));
    return Values;
}

std::optional<TThemeIcon> ReadIcon(const fs::path& File)
{
    std::ifstream In(File, std::ios::binary);
    const std::string Text((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    const std::vector<TTag> Tags = StartTags(Text);
    const auto Root = std::find_if(Tags.begin(), Tags.end(), [](const TTag& T) { return T.Name == "svg"; });
    const std::size_t End = Text.rfind("</svg>");
    if (Root == Tags.end() || End == std::string::npos || End < Root->End || UsesWhatIsNotCompared(Tags))
        return std::nullopt;
    TThemeIcon Icon;
    Icon.Name = File.stem().string();
    Icon.Body = Text.substr(Root->End, End - Root->End);
    std::vector<double> Size;
    for (const auto& [Name, Value] : Root->Attributes) {
        if (Name == "viewBox") {
            const std::vector<double> Box = Numbers(Value);
            if (Box.size() != 4)
                return std::nullopt;
            std::copy(Box.begin(), Box.end(), Icon.ViewBox);
        } else if (Name == "width" || Name == "height") {
            Size.push_back(std::strtod(Value.c_str(), nullptr));
        } else if (Name != "x" && Name != "y" && Name != "preserveAspectRatio" && Name != "version" &&
                   Name != "xmlns" && Name != "id" && Name != "xmlns:xlink" && Value.find('"') == std::string::npos) {
            Icon.Attributes += " " + Name + "=\"" + Value + "\"";
        }
    }
    if (Icon.ViewBox[2] == 0 && Size.size() == 2) {
        Icon.ViewBox[2] = Size[0];
        Icon.ViewBox[3] = Size[1];
    }
    if (!(Icon.ViewBox[2] > 0 && Icon.ViewBox[3] > 0))
        return std::nullopt;
    Icon.Filtered = std::any_of(Tags.begin(), Tags.end(), [](const TTag& T) { return T.Name == "filter"; });
    Icon.Turns = std::any_of(Tags.begin(), Tags.end(), [](const TTag& T) {
        for (const char* Name : {"transform", "gradientTransform"})
            if (const std::string* Value = T.Attribute(Name))
                for (const char* Turn : {"rotate", "skew", "matrix"})
                    if (Value->find(Turn) != std::string::npos)
                        return true;
        return false;
    });
    return Icon;
}

std::vector<TThemeIcon> ReadIcons()
{
    std::vector<fs::path> Files;
    for (const char* Folder : IconFolders) {
        std::error_code Error;
        for (auto It = fs::recursive_directory_iterator(Folder, Error); !Error && It != fs::end(It);
             It.increment(Error))
            if (It->path().extension() == ".svg")
                Files.push_back(It->path());
    }
    std::sort(Files.begin(), Files.end());
    std::vector<TThemeIcon> Icons;
    for (const fs::path& File : Files)
        if (std::optional<TThemeIcon> Icon = ReadIcon(File))
            Icons.push_back(std::move(*Icon));
    return Icons;
}

std::string Replaced(std::string Text, std::string_view Mark, std::string_view By);

// Ids of the icon given a prefix of their own, in their references too, so
// that icons drawn side by side keep to theirs.
std::string WithOwnIds(std::string Text, const std::string& Prefix)
{
    std::vector<std::string> Ids;
    for (const TTag& Tag : StartTags(Text))
        if (const std::string* Id = Tag.Attribute("id"); Id && !Id->empty())
            Ids.push_back(*Id);
    for (const std::string& I : Ids)
        for (const char* Form : {"id=\"%\"", "id='%'", "url(#%)", "\"#%\"", "'#%'"})
            Text = Replaced(Text, Replaced(Form, "%", I), Replaced(Form, "%", Prefix + I));
    return Text;
}

// Pictures of 100 by 100 made of icons under random transformations of
// every kind: groups turned, slanted, scaled and moved by every form of the
// transform list, nested viewports with their view boxes and alignments,
// use elements, clip paths on each of those, and, when asked, filters.
class TIconPictureGenerator
{
public:
    static constexpr int Size = 100;

    TIconPictureGenerator(const std::vector<TThemeIcon>& Icons, unsigned Seed, bool Filters)
        : FIcons(Icons), FRandom(Seed), FFilters(Filters)
    {}

    std::string Picture()
    {
        std::string Body;
        const int Count = 1 + Pick(2);
        for (int I = 0; I < Count; ++I) {
            const double Side = Between(40, 65);
            const TBox Box{Between(5, Size - 5 - Side), Between(5, Size - 5 - Side), Side, Side};
            // A picture with filters has one at least.
            Body += FFilters && I == 0 ? "<g" + Filter(Box) + ">" + Placed(Pick(3), Box) + "</g>"
                                       : Placed(1 + Pick(3), Box);
        }
        // The peer (rsvg-convert 2.54) takes a shape's bounding box from
        // cairo's extents, which bound the shape in the bitmap and then
        // bound that box back in the shape's units: under a turn or a slant
        // the box grows (a circle's doubles at 45 degrees). Where a filter
        // paints its whole region, its edges show, and so do those of the
        // regions of the filters around it: in a picture that turns or
        // slants anything, where the two boxes part, the regions are then
        // in user units.
        const bool Fills = std::any_of(FRegions.begin(), FRegions.end(), [](const auto& R) { return R.second.Fills; });
        for (const auto& [Mark, Regions] : FRegions)
            FDefs = Replaced(FDefs, Mark, FTurned && Fills ? Regions.User : Regions.Chosen);
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" +
               std::to_string(Size) + "\" height=\"" + std::to_string(Size) + "\"><defs>" + FDefs + "</defs>" + Body +
               "</svg>";
    }
    // Whether the picture holds a filter (the generator's or an icon's).
    bool Filtered() const { return FFiltered; }
    const std::string& Icons() const { return FNames; }

private:
    int Pick(int N) { return static_cast<int>(FRandom() % static_cast<unsigned>(N)); }
    double Between(double A, double B) { return A + (B - A) * double(FRandom() % 1001) / 1000; }
    std::string NewId(const char* Kind) { return Kind + std::to_string(FIds++); }

    const char* Alignment()
    {
        static const char* const Kinds[] = {"xMidYMid meet",  "none",           "xMinYMax meet",
                                            "xMaxYMin slice", "xMidYMid slice", "xMinYMin meet"};
        return Kinds[Pick(static_cast<int>(std::size(Kinds)))];
    }

    // A transform list about the box's middle, of one form or another.
    std::string Transform(const TBox& B)
    {
        const double X = B.X + B.W / 2, Y = B.Y + B.H / 2;
        const std::string CX = Number(X), CY = Number(Y);
        const std::string About = "translate(" + CX + " " + CY + ") ";
        const std::string Back = " translate(" + Number(-X) + " " + Number(-Y) + ")";
        const int Kind = Pick(7);
        // All but a scale and a move turn or slant.
        FTurned = FTurned || (Kind != 3 && Kind != 4);
        switch (Kind) {
        case 0: return "rotate(" + Number(Between(-170, 170)) + " " + CX + " " + CY + ")";
        case 1: return About + "skewX(" + Number(Between(-35, 35)) + ")" + Back;
        case 2: return About + "skewY(" + Number(Between(-35, 35)) + ")" + Back;
        case 3: return About + "scale(" + Number(Between(0.6, 1.3)) + " " + Number(Between(0.6, 1.3)) + ")" + Back;
        case 4: return "translate(" + Number(Between(-8, 8)) + " " + Number(Between(-8, 8)) + ")";
        case 5: {
            const double A = Between(-3, 3), S = Between(0.7, 1.2);
            return About + "matrix(" + Number(S * std::cos(A)) + " " + Number(S * std::sin(A) + Between(-0.2, 0.2)) +
                   " " + Number(-S * std::sin(A)) + " " + Number(S * std::cos(A)) + " " + Number(Between(-5, 5)) + " " +
                   Number(Between(-5, 5)) + ")" + Back;
        }
        default:
            return About + "rotate(" + Number(Between(-90, 90)) + ") scale(" + Number(Between(0.7, 1.2)) + ") skewX(" +
                   Number(Between(-20, 20)) + ")" + Back;
        }
    }

    // A clip path in the units of the element naming it, over part of B.
    std::string ClipPath(const TBox& B)
    {
        const std::string Id = NewId("c");
        const double CX = B.X + B.W / 2, CY = B.Y + B.H / 2;
        std::string Shape;
        switch (Pick(4)) {
        case 0:
            Shape = "<circle cx=\"" + Number(CX) + "\" cy=\"" + Number(CY) + "\" r=\"" +
                    Number(Between(0.3, 0.5) * std::min(B.W, B.H)) + "\"/>";
            break;
        case 1:
            Shape = "<rect x=\"" + Number(B.X + Between(0, 0.3) * B.W) + "\" y=\"" +
                    Number(B.Y + Between(0, 0.3) * B.H) + "\" width=\"" + Number(Between(0.4, 0.7) * B.W) +
                    "\" height=\"" + Number(Between(0.4, 0.7) * B.H) + "\"/>";
            break;
        case 2:
            Shape = "<ellipse cx=\"" + Number(CX) + "\" cy=\"" + Number(CY) + "\" rx=\"" +
                    Number(Between(0.25, 0.5) * B.W) + "\" ry=\"" + Number(Between(0.2, 0.4) * B.H) + "\"/>";
            break;
        default:
            Shape = "<polygon points=\"" + Number(B.X) + "," + Number(B.Y + B.H * Between(0, 0.4)) + " " +
                    Number(B.X + B.W) + "," + Number(B.Y) + " " + Number(B.X + B.W * Between(0.5, 1)) + "," +
                    Number(B.Y + B.H) + "\"/>";
            break;
        }
        FDefs += "<clipPath id=\"" + Id + "\">" + Shape + "</clipPath>";
        return " clip-path=\"url(#" + Id + ")\"";
    }

    // A filter of a few primitives, its region about B.
    std::string Filter(const TBox& B)
    {
        FFiltered = true;
        const std::string Id = NewId("f");
        const std::string InBox = R"( x="-0.25" y="-0.25" width="1.5" height="1.5")";
        const std::string InUserUnits = " filterUnits=\"userSpaceOnUse\" x=\"" + Number(B.X - B.W / 4) + "\" y=\"" +
                                        Number(B.Y - B.H / 4) + "\" width=\"" + Number(B.W * 1.5) + "\" height=\"" +
                                        Number(B.H * 1.5) + "\"";
        TRegions& Region = FRegions["%R" + Id + "%"];
        Region.Chosen = Pick(2) ? InBox : InUserUnits;
        Region.User = InUserUnits;
        const std::string Colour = std::array{"gold", "teal", "#3060d0", "crimson"}[static_cast<std::size_t>(Pick(4))];
        const std::string Blur = "<feGaussianBlur stdDeviation=\"" + Number(Between(0.5, 2.5)) + "\"";
        const std::string Offset =
            "<feOffset dx=\"" + Number(Between(-4, 4)) + "\" dy=\"" + Number(Between(-4, 4)) + "\"";
        const std::string Flood =
            "<feFlood flood-color=\"" + Colour + "\" flood-opacity=\"" + Number(Between(0.4, 1)) + "\" result=\"fl\"/>";
        std::string Primitives;
        switch (Pick(6)) {
        case 0: // a blur
            Primitives = Blur + "/>";
            break;
        case 1: // a drop shadow
            Primitives = Offset + " in=\"SourceAlpha\" result=\"o\"/>" + Blur + " in=\"o\" result=\"b\"/>" +
                         "<feMerge><feMergeNode in=\"b\"/><feMergeNode in=\"SourceGraphic\"/></feMerge>";
            break;
        case 2: { // a flood composed with the element
            static const char* const Operators[] = {"in", "atop", "over", "xor", "out"};
            const int Operator = Pick(static_cast<int>(std::size(Operators)));
            // Over, xor and out keep the flood where the element is not.
            Region.Fills = Operator >= 2;
            Primitives =
                Flood + "<feComposite in=\"fl\" in2=\"SourceGraphic\" operator=\"" + Operators[Operator] + "\"/>";
            break;
        }
        case 3: // a coloured glow under the element
            Primitives = Flood + "<feComposite in=\"fl\" in2=\"SourceAlpha\" operator=\"in\" result=\"c\"/>" + Blur +
                         " in=\"c\" result=\"b\"/><feMerge><feMergeNode in=\"b\"/><feMergeNode "
                         "in=\"SourceGraphic\"/></feMerge>";
            break;
        case 4: // arithmetic, the flood's share kept everywhere
            Region.Fills = true;
            Primitives = Flood + "<feComposite in=\"SourceGraphic\" in2=\"fl\" operator=\"arithmetic\" k1=\"" +
                         Number(Between(0, 0.5)) + "\" k2=\"" + Number(Between(0.3, 1)) + "\" k3=\"" +
                         Number(Between(0, 0.5)) + "\" k4=\"0\"/>";
            break;
        default: // moved and merged over itself
            Primitives = Offset + " result=\"o\"/><feMerge><feMergeNode in=\"o\"/><feMergeNode "
                                  "in=\"SourceGraphic\"/></feMerge>";
            break;
        }
        FDefs +=
            "<filter id=\"" + Id + "\" color-interpolation-filters=\"sRGB\"%R" + Id + "%>" + Primitives + "</filter>";
        return " filter=\"url(#" + Id + ")\"";
    }

    // What draws about box B of the current units, Depth levels of
    // structure above an icon.
    std::string Placed(int Depth, const TBox& B)
    {
        if (Depth == 0) {
            const TThemeIcon& Icon = FIcons[static_cast<std::size_t>(Pick(static_cast<int>(FIcons.size())))];
            FFiltered = FFiltered || Icon.Filtered;
            FTurned = FTurned || Icon.Turns;
            FNames += (FNames.empty() ? "" : " ") + Icon.Name;
            const std::string Prefix = NewId("i") + "-";
            return "<svg x=\"" + Number(B.X) + "\" y=\"" + Number(B.Y) + "\" width=\"" + Number(B.W) + "\" height=\"" +
                   Number(B.H) + "\" viewBox=\"" + Number(Icon.ViewBox[0]) + " " + Number(Icon.ViewBox[1]) + " " +
                   Number(Icon.ViewBox[2]) + " " + Number(Icon.ViewBox[3]) + "\" preserveAspectRatio=\"" + Alignment() +
                   "\"" + WithOwnIds(Icon.Attributes, Prefix) + ">" + WithOwnIds(Icon.Body, Prefix) + "</svg>";
        }
        const bool Clipped = Pick(3) == 0;
        switch (Pick(FFilters ? 5 : 4)) {
        case 0: // a group, transformed
        case 1:
            return "<g transform=\"" + Transform(B) + "\"" + (Clipped ? ClipPath(B) : "") + ">" + Placed(Depth - 1, B) +
                   "</g>";
        case 2: { // a nested viewport onto a view box of other units
            const double Scale = Between(0.5, 2);
            const TBox View{Between(-20, 20), Between(-20, 20), B.W * Scale * Between(0.8, 1.25),
                            B.H * Scale * Between(0.8, 1.25)};
            // The clip path of a viewport is in the units it is given in.
            return "<svg x=\"" + Number(B.X) + "\" y=\"" + Number(B.Y) + "\" width=\"" + Number(B.W) + "\" height=\"" +
                   Number(B.H) + "\" viewBox=\"" + Number(View.X) + " " + Number(View.Y) + " " + Number(View.W) + " " +
                   Number(View.H) + "\" preserveAspectRatio=\"" + Alignment() + "\"" + (Clipped ? ClipPath(B) : "") +
                   ">" +
                   Placed(Depth - 1, {View.X + View.W * 0.05, View.Y + View.H * 0.05, View.W * 0.9, View.H * 0.9}) +
                   "</svg>";
        }
        case 3: { // a use element of a group drawn about the origin
            const std::string Id = NewId("u");
            const std::string Target = "<g id=\"" + Id + "\">" + Placed(Depth - 1, {0, 0, B.W, B.H}) + "</g>";
            FDefs += Target;
            return "<use xlink:href=\"#" + Id + "\" x=\"" + Number(B.X) + "\" y=\"" + Number(B.Y) + "\"" +
                   (Pick(2) ? " transform=\"" + Transform(B) + "\"" : "") +
                   (Clipped ? ClipPath({0, 0, B.W, B.H}) : "") + "/>";
        }
        default: // a filtered group
            return "<g" + Filter(B) + ">" + Placed(Depth - 1, B) + "</g>";
        }
    }

    // A filter's region, in its bounding box or in user units as picked,
    // and in user units; whether the filter paints all of its region.
    struct TRegions
    {
        std::string Chosen, User;
        bool Fills = false;
    };

    const std::vector<TThemeIcon>& FIcons;
    std::mt19937 FRandom;
    bool FFilters;
    bool FFiltered = false;
    bool FTurned = false;
    // The regions of the filters, by the mark standing for them.
    std::map<std::string, TRegions> FRegions;
    std::string FDefs;
    std::string FNames;
    int FIds = 0;
};

} // namespace

// Pictures generated from the installed icon theme and the repository's
// icons, under random transformations, nested viewports, use elements, clip
// paths and filters, each drawn by rsvg-convert and by us at the same size:
// the share of the pictures that differ beyond anti-aliasing stays under 5 %,
// with and without filters.
TEST(SvgPeer, GeneratedIconPicturesMatchThePeer)
{
    constexpr int PicturesEach = 150;
    constexpr double MaxShareDiffering = 0.05;
    const std::vector<TThemeIcon> Icons = ReadIcons();
    ASSERT_GT(Icons.size(), 20u);
    const fs::path Folder = ArtefactsFolder();
    for (const fs::directory_entry& Old : fs::directory_iterator(Folder))
        fs::remove(Old.path());
    std::vector<std::string> Failed[2];
    int Cases[2] = {0, 0};
    for (unsigned Seed = 1; Seed <= 2 * PicturesEach; ++Seed) {
        TIconPictureGenerator Generator(Icons, Seed, Seed % 2 == 0);
        const std::string Svg = Generator.Picture();
        const std::string Name = "icons-" + std::to_string(Seed);
        const std::string File = WritePicture(Folder, Name, Svg);
        const int Kind = Generator.Filtered() ? 1 : 0;
        ++Cases[Kind];
        if (!MatchesPeer(File, TIconPictureGenerator::Size, TIconPictureGenerator::Size))
            Failed[Kind].push_back(Name + " (" + Generator.Icons() + ")");
    }
    const auto Share = [&](int Kind) { return Cases[Kind] ? double(Failed[Kind].size()) / Cases[Kind] : 0.0; };
    std::printf("Generated icon pictures that differ from rsvg-convert: %zu of %d without filters (%.1f %%), %zu of %d "
                "with filters (%.1f %%)\n",
                Failed[0].size(), Cases[0], 100 * Share(0), Failed[1].size(), Cases[1], 100 * Share(1));
    RecordProperty("DifferingWithoutFilters", std::to_string(Failed[0].size()) + "/" + std::to_string(Cases[0]));
    RecordProperty("DifferingWithFilters", std::to_string(Failed[1].size()) + "/" + std::to_string(Cases[1]));
    EXPECT_GT(Cases[0], PicturesEach / 2);
    EXPECT_GT(Cases[1], PicturesEach / 2);
    EXPECT_LE(Share(0), MaxShareDiffering) << "without filters (pictures in " << Folder.string() << "):\n"
                                           << Listed(Failed[0]);
    EXPECT_LE(Share(1), MaxShareDiffering) << "with filters (pictures in " << Folder.string() << "):\n"
                                           << Listed(Failed[1]);
}
