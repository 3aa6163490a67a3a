/*
 * Feeds HTML lines to the tokenizer and compares the tokens with listings of the form line:column
 * Kind [text], where lines count from 1 and columns from 0. What a line leaves open, such as a
 * comment, a tag or a script, is carried to the next one in the parser's range. The tests
 * therefore check single lines, whole runs of lines, and a range saved and put back. The rest
 * covers the colouring of a canvas and the choice of a parser by kind or file name.
 */
#include "uparsers.h"

#include "tokenlist.h"

#include "graphics.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Listing = std::vector<std::string>;

TEST(HtmlParser, EdgeCases)
{
    // One parser takes all the cases in turn, so a case that ends inside a tag must not change the
    // listing of the next one.
    const struct
    {
        std::string_view Text;
        Listing Tokens;
    } Cases[] = {
        {"<TABLE border=\"1\">",
         {"1:0 Symbol [<]", "1:1 Key [TABLE]", "1:6 Space [ ]", "1:7 Identifier [border]", "1:13 Symbol [=]",
          "1:14 Value [\"1\"]", "1:17 Symbol [>]"}},
        {"<xyz>", {"1:0 Symbol [<]", "1:1 UndefKey [xyz]", "1:4 Symbol [>]"}},
        {"<zzzzzzzzzz>", {"1:0 Symbol [<]", "1:1 Identifier [zzzzzzzzzz]", "1:11 Symbol [>]"}},
        {"<h1>", {"1:0 Symbol [<]", "1:1 Key [h1]", "1:3 Symbol [>]"}},
        {"<h7>", {"1:0 Symbol [<]", "1:1 UndefKey [h7]", "1:3 Symbol [>]"}},
        {"</TD>", {"1:0 Symbol [<]", "1:1 Key [/TD]", "1:4 Symbol [>]"}},
        {"<!doctype html>",
         {"1:0 Symbol [<]", "1:1 Key [!doctype]", "1:9 Space [ ]", "1:10 Identifier [html]", "1:14 Symbol [>]"}},
        {"a &amp; b", {"1:0 Text [a ]", "1:2 Ampersand [&amp;]", "1:7 Text [ b]"}},
        {"&AMP;x", {"1:0 Text []", "1:0 Ampersand [&AMP;]", "1:5 Text [x]"}},
        {"a & b", {"1:0 Text [a & b]"}},
        {"&divide x", {"1:0 Text []", "1:0 Ampersand [&divide]", "1:7 Text [ x]"}},
        {"&ldots;&#9;", {"1:0 Text []", "1:0 Ampersand [&ldots;]", "1:7 Text []", "1:7 Ampersand [&#9;]"}},
        {"<td width=50%>",
         {"1:0 Symbol [<]", "1:1 Key [td]", "1:3 Space [ ]", "1:4 Identifier [width]", "1:9 Symbol [=]",
          "1:10 Value [50%]", "1:13 Symbol [>]"}},
        {"<a href=x/>",
         {"1:0 Symbol [<]", "1:1 Key [a]", "1:2 Space [ ]", "1:3 Identifier [href]", "1:7 Symbol [=]",
          "1:8 Value [x/]", "1:10 Symbol [>]"}},
        // A tab is not taken by the blanks before it; it starts a space token.
        {"<p \t x>", {"1:0 Symbol [<]", "1:1 Key [p]", "1:2 Space [ ]", "1:3 Space [\t ]", "1:5 Identifier [x]",
                      "1:6 Symbol [>]"}},
        {"<p \"q\">", {"1:0 Symbol [<]", "1:1 Key [p]", "1:2 Space [ ]", "1:3 String [\"q\"]", "1:6 Symbol [>]"}},
        // "&" starting no entity inside a tag: an empty token, then text.
        {"<p &x>", {"1:0 Symbol [<]", "1:1 Key [p]", "1:2 Space [ ]", "1:3 Space []", "1:3 Text [&x>]"}},
        {"<% x %> y", {"1:0 ASP [<%]", "1:2 ASP [ x %>]", "1:7 Text [ y]"}},
        {"<!--x--> y", {"1:0 Comment [<!--]", "1:4 Comment [x-->]", "1:8 Text [ y]"}},
        {"", {}},
    };
    THTMLParser Parser;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(ListLines(Parser, SplitLines(C.Text)), C.Tokens);
    }
}

TEST(HtmlParser, CharactersBeyondAscii)
{
    // Columns count characters, not bytes: the quoted value at column 9 holds two characters in
    // five bytes, and with its quotes the next token starts at column 13. In the last case the
    // bytes C5 81 are U+0141, whose low byte 0x41 is the letter A; it must still give an empty key
    // followed by an identifier.
    const struct
    {
        std::string_view Text;
        Listing Tokens;
    } Cases[] = {
        {"<p title=\"\xC3\xA9\xE6\xBC\xA2\">\xC3\xA9\xE6\xBC\xA2 &eacute;",
         {"1:0 Symbol [<]", "1:1 Key [p]", "1:2 Space [ ]", "1:3 Identifier [title]", "1:8 Symbol [=]",
          "1:9 Value [\"\xC3\xA9\xE6\xBC\xA2\"]", "1:13 Symbol [>]", "1:14 Text [\xC3\xA9\xE6\xBC\xA2 ]",
          "1:17 Ampersand [&eacute;]"}},
        {"<a b=\xE6\xBC\xA2>",
         {"1:0 Symbol [<]", "1:1 Key [a]", "1:2 Space [ ]", "1:3 Identifier [b]", "1:4 Symbol [=]",
          "1:5 Value [\xE6\xBC\xA2]", "1:6 Symbol [>]"}},
        // A character above 255 is no tag letter, whatever its low byte.
        {"<\xE6\xBC\xA2>", {"1:0 Symbol [<]", "1:1 UndefKey []", "1:1 Identifier [\xE6\xBC\xA2]", "1:2 Symbol [>]"}},
        {"<\xC5\x81>", {"1:0 Symbol [<]", "1:1 UndefKey []", "1:1 Identifier [\xC5\x81]", "1:2 Symbol [>]"}},
    };
    THTMLParser Parser;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(ListLines(Parser, SplitLines(C.Text)), C.Tokens);
    }
}

TEST(HtmlParser, ConstructsSpanningLines)
{
    THTMLParser Parser;
    EXPECT_EQ(ListLines(Parser, ReadLines(FixturePath("tokens/multiline.html"))),
              (Listing{"1:0 Comment [<!--]", "1:4 Comment [ one]",  //
                       "2:0 Comment [two]",                          //
                       "3:0 Comment [three -->]",                    //
                       "4:0 ASP [<%]", "4:2 ASP [ a]",               //
                       "5:0 ASP [b %>]",                             //
                       "6:0 Symbol [<]", "6:1 Key [script]", "6:7 Space [ ]", "6:8 Identifier [type]",
                       "6:12 Symbol [=]", "6:13 Value [\"x\"]",  //
                       "7:0 Symbol [>]", "7:1 Text [var x = 1;]",  //
                       "8:0 Text [y = 2;]", "8:6 Symbol [<]", "8:7 Key [/script]", "8:14 Symbol [>]"}));
    // The closing script tag on the last line has to bring the range back from script to plain
    // text.
    EXPECT_EQ(Parser.Range(), rsText);
}

TEST(HtmlParser, ScriptStateTravelsWithTheRange)
{
    const std::vector<std::string> Lines = ReadLines(FixturePath("tokens/multiline.html"));
    THTMLParser InOrder;
    // The first seven lines end just inside the script element, which gives the range that the
    // second parser must reach by another way.
    ListLines(InOrder, std::vector<std::string>(Lines.begin(), Lines.begin() + 7));
    const TParserRange Expected = InOrder.GetRange();

    THTMLParser Parser;
    Listing Unused;
    Parser.ReSetRange();
    ListLine(Parser, 6, Lines[5], Unused);
    const TParserRange InTag = Parser.GetRange();
    // A closing tag elsewhere leaves the SCRIPT element in the tokenizer.
    Parser.ReSetRange();
    ListLine(Parser, 99, "</p>", Unused);
    // Without the element in the range, the ">" that follows would lead into plain text and not
    // into the script.
    Parser.SetRange(InTag);
    Listing Got;
    ListLine(Parser, 7, Lines[6], Got);
    EXPECT_EQ(Got, (Listing{"7:0 Symbol [>]", "7:1 Text [var x = 1;]"}));
    EXPECT_EQ(Parser.Range(), rsScript);
    EXPECT_EQ(Parser.GetRange(), Expected);
}

TEST(HtmlParser, NextColoursTheCanvasAndGetTokenDoesNot)
{
    TCanvas Canvas;
    THTMLParser Parser;
    Parser.SetCanvas(&Canvas, 0x123456, 0x654321);
    Parser.ReSetRange();
    // SetLine already reads the first token, the "<"; a single Next therefore arrives at "b".
    Parser.SetLine("<b>x");
    EXPECT_EQ(Canvas.Font().Color(), 0x123456);  // tkSymbol: the editor's text colour
    Parser.Next();
    EXPECT_EQ(Canvas.Font().Style(), TFontStyles{fsBold});  // tkKey
    // Cleared by hand, so that a GetToken that applied the key's style would show up as bold
    // again.
    Canvas.Font().SetStyle(TFontStyles());
    EXPECT_EQ(Parser.GetToken(), "b");
    EXPECT_EQ(Canvas.Font().Style(), TFontStyles());
}

TEST(HtmlParser, LineStartingWithAnAmpersandInATagIsTokenized)
{
    THTMLParser Parser;
    EXPECT_EQ(ListLines(Parser, {"<a href=", "&x y", "z"}),
              (Listing{"1:0 Symbol [<]", "1:1 Key [a]", "1:2 Space [ ]", "1:3 Identifier [href]", "1:7 Symbol [=]",
                       "2:0 Unknown []", "2:0 Text [&x y]",  //
                       "3:0 Text [z]"}));
}

TEST(HtmlParser, ChosenByKindAndFile)
{
    EXPECT_EQ(CreateParser(prsHTML)->ParserType(), prsHTML);
    EXPECT_EQ(CreateParser(prsXML)->ParserType(), prsXML);
    // The second name has its extension in capitals: the choice must ignore case.
    EXPECT_EQ(CreateParserForFile("a.html")->ParserType(), prsHTML);
    EXPECT_EQ(CreateParserForFile("a.XML")->ParserType(), prsXML);
}

} // namespace
