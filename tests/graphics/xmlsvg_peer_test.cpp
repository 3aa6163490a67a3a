// Generated pictures drawn by rsvg-convert and by us, side by side: filtered
// elements of every kind under every kind of transformation, and the
// rectangles and hit tests of elements in nested viewports.

#include "xmlsvg.h"

#include "svgcompare.h"

#include "xmldocstore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

// Whether our rendering of File matches rsvg-convert's; both pictures and
// their difference are left in the folder when it does not.
bool MatchesPeer(const std::string& File, int W, int H)
{
    const std::string Base = File.substr(0, File.size() - 4);
    if (!RenderWithPeer(File, W, H, Base + ".peer.png"))
        return false;
    TdrawBitmap Reference(Base + ".peer.png");
    TsvgDocument Doc(nullptr);
    LoadfromFile(Doc, File, false);
    if (!Doc.ExportToPng(Base + ".ours.png", W, H) || !Doc.Bitmap())
        return false;
    TdrawBitmap Difference(W, H);
    if (ShareDifferentBeyond(EdgeReach, *Doc.Bitmap(), Reference, Difference) > MaxShareBeyondTheEdges) {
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
};

const TPlacement Placements[] = {
    {"plain", "%E", false},
    {"own-translate", "%E transform=\"translate(40 30)\"", false},
    {"own-rotate", "%E transform=\"rotate(30 25 22) translate(20 15)\"", true},
    {"own-scale", "%E transform=\"translate(15 10) scale(1.6 1.3)\"", false},
    {"parent-translate", "<g transform=\"translate(50 40)\">%E</g>", false},
    {"parent-turn-scale", "<g transform=\"translate(30 5) rotate(25 30 30) scale(1.3)\">%E</g>", true},
    {"parent-of-parent", "<g transform=\"translate(20 10)\"><g transform=\"scale(1.2 1.5)\">%E</g></g>", false},
    {"nested-viewport",
     "<svg x=\"20\" y=\"15\" width=\"90\" height=\"70\" viewBox=\"0 0 50 40\" preserveAspectRatio=\"none\">%E</svg>",
     false},
    {"viewport-in-group",
     "<g transform=\"translate(8 6)\"><svg x=\"12\" y=\"8\" width=\"75\" height=\"60\" viewBox=\"5 5 50 40\">"
     "<g transform=\"translate(4 2)\">%E</g></svg></g>",
     false},
    {"use-position", "<use xlink:href=\"#target\" x=\"45\" y=\"35\"/>", false},
    {"use-transformed", "<use xlink:href=\"#target\" x=\"20\" y=\"10\" transform=\"scale(1.4 1.2)\"/>", false},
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
                                << [&] {
                                       std::string All;
                                       for (const std::string& F : Failed)
                                           All += "  " + F + "\n";
                                       return All;
                                   }();
}
