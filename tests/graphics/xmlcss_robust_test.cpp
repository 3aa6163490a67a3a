/*
 * Feeds damaged style sheets to the CSS parser by both of its entries, a whole document and a bare
 * declaration list. No result is compared: a run passes when each parse ends in the permitted way.
 */
#include "xmlcss.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Edge-case texts and a theme-like sheet: every truncation and a fixed set
// of byte changes must end in rules or EcssParser, never a crash or a hang.
const char* const Corpus[] = {
    "a{}",
    "rect { fill: red; stroke: blue }",
    "x { margin: 1px 2px, 3 } x { w: 10em; v: .5em; u: +2; t: -2; c: #FF00aa; d: $1F }",
    "x { c: rgb(1, (2), 3) url(a) } x { f: \"a\"\"b\" 'c''d' } x { a: menu.color }",
    "a b > c + d, e.f#i:first-child, [x=\"y\"] {} [x~=y] {}",
    "/* c */ a { b: \"x/* in */y\" } @media print { a { b: c } } /* open",
    ".menu { color: #000000; background: #F0F0F0 }\n"
    ".menu.selected { color: #FFFFFF; background: #316AC5; frame: .menu.color }\n"
    "toolbar#main > button.big:first-child { font: \"Tahoma\" 8pt; gradient: #FFFFFF, #D0D0D0 }\n"
    "popup + separator, * { width: 1 px; opacity: 0.5 }\n",
};

// Besides the grammar's own delimiters these include a zero byte and two bytes that break UTF-8:
// 0xFF never occurs in it, and 0xC3 needs a following byte.
constexpr char Mutations[] = {'{', '}', '"', '\'', ';', ':', '(', ')', '.', '#', '/', '*', '\0', '\n', '\xFF', '\xC3'};

// A document may raise EcssParser but must then have filled ErrInfos. AddFromString stands outside
// the try, so an exception from it fails the test.
void ParseBoth(const std::string& Text)
{
    TcssDocument Doc;
    try {
        Doc.LoadFromString(Text);
    } catch (const EcssParser&) {
        EXPECT_FALSE(Doc.ErrInfos().empty());
    }
    TcssPropertyList Rule;
    Rule.AddFromString(Text);
}

TEST(CssRobustness, TruncationsAndMutationsEnd)
{
    for (const char* Source : Corpus) {
        const std::string Text(Source);
        SCOPED_TRACE(Text);
        // The bound includes N equal to the size, so the undamaged text is parsed as well as the
        // empty one.
        for (std::size_t N = 0; N <= Text.size(); ++N)
            ParseBoth(Text.substr(0, N));
        for (std::size_t I = 0; I < Text.size(); ++I) {
            for (char M : Mutations) {
                std::string Changed = Text;
                Changed[I] = M;
                ParseBoth(Changed);
            }
            std::string Removed = Text;
            Removed.erase(I, 1);
            ParseBoth(Removed);
        }
    }
}

} // namespace
