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
    std::vector<std::string> Texts{Extra};
    const std::string Dir = std::string(TEST_DATA_DIR) + "/svg/";
    for (const char* Name : {"viewbox-slice.svg", "nested-svg.svg", "group-transforms.svg", "use-group.svg",
                             "use-symbol.svg", "switch-display.svg"}) {
        std::ifstream In(Dir + Name, std::ios::binary);
        std::stringstream S;
        S << In.rdbuf();
        Texts.push_back(S.str());
    }
    return Texts;
}

void LoadAndRender(const std::string& Text)
{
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
        for (std::size_t N = 0; N <= Text.size(); ++N)
            LoadAndRender(Text.substr(0, N));
        for (std::size_t I = 0; I < Text.size(); ++I)
            for (char M : Mutations) {
                std::string Changed = Text;
                Changed[I] = M;
                LoadAndRender(Changed);
            }
    }
}

} // namespace
