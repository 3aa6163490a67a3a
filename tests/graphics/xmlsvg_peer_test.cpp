// Generated pictures drawn by rsvg-convert and by us, side by side: filtered
// elements of every kind under every kind of transformation, and the
// rectangles and hit tests of elements in nested viewports.

#include "xmlsvg.h"

#include "svgcompare.h"

#include "xmldocstore.h"

#include "graphics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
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
    bool Turns; // false: our images, as our nested viewports, are not turned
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
     R"(<image %I x="10" y="10" width="30" height="24" preserveAspectRatio="none" xlink:href="halves.png" %F/>)", false,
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
            bool Holds = false;
            for (TxmlItem* A = E; A && !Holds; A = A->ItemParent())
                Holds = A == Hit;
            EXPECT_TRUE(Holds) << Hit->ItemName() << " " << Hit->id() << " answered at " << X << ", " << Y;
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
