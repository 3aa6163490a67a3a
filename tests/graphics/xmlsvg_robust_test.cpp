/*
 * Feeds damaged SVG text to the loader, the renderer, the path parsers and the animation code.
 * Each test takes valid input, cuts it at each length and replaces each byte in turn, and hands
 * the result to a helper that builds a fresh document and swallows the expected exceptions. No
 * values are asserted: a test passes when its loops run to the end, and an exception of an
 * unexpected type escapes the helper and fails it.
 */
#include "xmlsvg.h"

#include "xmldocstore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The structure fixtures and a document with style sheets, references and
// units: every truncation and a fixed set of byte changes, loaded and
// rendered, must end in a rendering or one of the house's exceptions (the XML
// parser's, EConvertError, EcssParser, the transform messages), never a
// crash or a hang.
const char* const Extra =
    "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='40' "
    "height='30' viewBox='0 0 40 30'><style>g { fill: red } .c { opacity: 0.5 }</style>"
    "<defs><clipPath id='c'><use xlink:href='#g'/></clipPath></defs>"
    "<g id='g' class='c' clip-path='url(#c)' opacity='0.5' stroke='blue' stroke-dasharray='1 2' "
    "transform='translate(1,2) rotate(3)'><use xlink:href='#g' x='10%' y='2mm'/></g>"
    "<switch><g systemLanguage='fr'/><svg width='50%' height='20' preserveAspectRatio='xMaxYMin slice'/>"
    "</switch></svg>";

constexpr char Mutations[] = {'<', '>', '"', '\'', '/', '#', '(', ')', '%', '-', '.', '9', '\0', '\xFF'};

std::vector<std::string> Sources()
{
    // Extra points back at itself: g contains a use of g, and its clip path c uses g again.
    // Rendering it has to end in spite of these cycles.
    std::vector<std::string> Texts{Extra};
    const std::string Dir = std::string(TEST_DATA_DIR) + "/svg/";
    for (const char* Name : {"viewbox-slice.svg", "nested-svg.svg", "group-transforms.svg", "use-group.svg",
                             "use-symbol.svg", "switch-display.svg", "paint-shapes.svg", "paint-paths.svg",
                             "paint-strokes.svg", "paint-linear.svg", "paint-radial.svg", "paint-clip-style.svg"}) {
        std::ifstream In(Dir + Name, std::ios::binary);
        std::stringstream S;
        S << In.rdbuf();
        Texts.push_back(S.str());
    }
    return Texts;
}

void LoadAndRender(const std::string& Text)
{
    // A new document each time, so that nothing left by one damaged text reaches the next. A throw
    // skips the later steps: text that does not parse is neither rendered nor pressed on.
    TsvgDocument Doc(nullptr);
    try {
        LoadfromString(Doc, Text);
        Doc.RenderBitmap(40, 30);
        Doc.DispatchMouse(svgMousePress, {}, MakePointF(5, 5));
    } catch (const Exception&) {
        // Documented outcome for a damaged document.
    }
}

TEST(SvgRobustness, TruncationsAndMutationsEnd)
{
    for (const std::string& Text : Sources()) {
        SCOPED_TRACE(Text.substr(0, 60));
        // Runs from the empty text to the whole, undamaged one. The changes below then add 14 runs
        // for each byte, so a longer fixture quickly costs time.
        for (std::size_t N = 0; N <= Text.size(); ++N)
            LoadAndRender(Text.substr(0, N));
        for (std::size_t I = 0; I < Text.size(); ++I)
            for (char M : Mutations) {
                // Copied from the intact text each time, so at most one byte differs; the length
                // stays the same, even for a zero byte.
                std::string Changed = Text;
                Changed[I] = M;
                LoadAndRender(Changed);
            }
    }
}

// Path data and points lists on their own: every truncation and change of
// a byte ends in a path or EConvertError.
const char* const PathData[] = {
    "M 10 10 20 20 30 30 m 10 10 5 0 0 5 Z",
    "M0,0 C 10,0 20,10 20,20 S 30,40 40,40 s 5,5 10,0 c1 2 3 4 5 6",
    "M 10 10 A 5 5 0 1 0 20 20 a 5 3 30 0 1 10 -5 A0 0 0 0 0 1 1",
    "M0 0 Q 10 10 20 0 T 40 0 q 1 1 2 2 t 3 3 L10-5.5e1 H 3 h-1 V 2 v 1.5 z l 5 5",
};

// Sends one text through two parsers, path data and the points list of a polygon, each in its own
// try so that a failure of the first does not skip the second. Only EConvertError is accepted.
void BuildBoth(const std::string& Text)
{
    TdrawPath Path;
    try {
        BuildSvgPathData(Path, Text);
    } catch (const EConvertError&) {
    }
    TsvgDocument Doc(nullptr);
    LoadfromString(Doc, "<svg xmlns='http://www.w3.org/2000/svg'><polygon id='p'/></svg>");
    TsvgElement* Polygon = Doc.getElementById("p");
    // Set after loading, so the raw bytes, zero included, reach the element without passing the
    // XML parser.
    Polygon->SetAttribute("points", Text);
    TdrawPath Points;
    try {
        Polygon->BuildPath(Points, nullptr);
    } catch (const EConvertError&) {
    }
}

TEST(SvgRobustness, PathDataAndPointsEnd)
{
    constexpr char Changes[] = {'M', 'z', 'A', 'a', 'C', 'S', '-', '.', 'e', ',', ' ', '9', '\0'};
    for (const char* Source : PathData) {
        const std::string Text(Source);
        SCOPED_TRACE(Text);
        for (std::size_t N = 0; N <= Text.size(); ++N)
            BuildBoth(Text.substr(0, N));
        for (std::size_t I = 0; I < Text.size(); ++I)
            for (char C : Changes) {
                std::string Changed = Text;
                Changed[I] = C;
                BuildBoth(Changed);
            }
    }
}

// Filter and animation attributes: each value truncated and changed byte by
// byte, put in its place, rendered and stepped, ends in a rendering or one of
// the house's exceptions.
struct TAttributeCase
{
    const char* Template;  // "@" stands for the value
    const char* Value;
};

// RenderAndStep finds its subjects by id: a filter must be named f and an animation a, begun by
// onclick. Only the first @ is replaced.
const TAttributeCase AttributeCases[] = {
    {"<filter id='f'><feConvolveMatrix order='3' kernelMatrix='@'/></filter>", "1 2 1 2 4 2 1 2 1"},
    {"<filter id='f'><feGaussianBlur stdDeviation='@'/></filter>", "2.5 4mm"},
    {"<filter id='f'><feColorMatrix type='matrix' values='@'/></filter>", "1 0 0 0 0 0 1 0 0 0 0 0 1 0 0 0 0 0 1 0"},
    {"<filter id='f'><feComponentTransfer><feFuncR type='table' tableValues='@'/></feComponentTransfer></filter>",
     "0 0.5 1"},
    {"<animate id='a' attributeName='x' values='@' keyTimes='0;0.5;1' dur='100' begin='onclick'/>", "0;10.5;3e1"},
    {"<animate id='a' attributeName='x' values='0;10;30' keyTimes='@' dur='100' begin='onclick'/>", "0;0.5;1"},
    {"<animate id='a' attributeName='x' from='0' to='10' dur='@' begin='onclick'/>", "1.5s"},
    {"<animateTransform id='a' attributeName='transform' type='rotate' values='@' dur='100' begin='onclick'/>",
     "0 5 5;90 5 5"},
};

void RenderAndStep(const std::string& Body)
{
    TsvgDocument Doc(nullptr);
    try {
        LoadfromString(Doc, "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='20'><rect id='r' width='10' "
                            "height='10' filter='url(#f)'>" + Body + "</rect></svg>");
        Doc.RenderBitmap(20, 20);
        auto* A = dynamic_cast<TsvgAnimatedElement*>(Doc.getElementById("a"));
        // The filter cases hold no element a and are finished once rendered.
        if (!A)
            return;
        // The resolution is set before the click that begins the animation, and the step is then
        // made by hand, so the test waits for no timer.
        A->SetResolutionMS(1000000);
        Doc.getElementById("r")->FireEvent(svgonClick);
        A->Step();
    } catch (const Exception&) {
    }
}

TEST(SvgRobustness, FilterAndAnimationAttributesEnd)
{
    // No quote, ampersand or angle bracket is among them, so the value cannot break out of its
    // attribute.
    constexpr char Changes[] = {';', ' ', '-', '.', 'e', 's', '%', '9', '\0', '\xFF'};
    for (const TAttributeCase& C : AttributeCases) {
        const std::string Template(C.Template);
        const std::size_t At = Template.find('@');
        const std::string Value(C.Value);
        SCOPED_TRACE(Template);
        const auto With = [&](const std::string& V) { return Template.substr(0, At) + V + Template.substr(At + 1); };
        for (std::size_t N = 0; N <= Value.size(); ++N)
            RenderAndStep(With(Value.substr(0, N)));
        for (std::size_t I = 0; I < Value.size(); ++I)
            for (char M : Changes) {
                std::string Changed = Value;
                // With the value 1.5s, a 9 at index 1 gives 195s and a % at index 3 gives 1.5%.
                Changed[I] = M;
                RenderAndStep(With(Changed));
            }
    }
}

} // namespace
