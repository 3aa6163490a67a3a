/*
 * Tests how an XML syntax parser cuts lines into tokens, and how its state crosses from one line
 * to the next. Text is turned into a listing with one string per token, and that listing is
 * compared with the expected one. Between lines the state is a range: it is read when a line has
 * been tokenized to its end and set again before the next line, or reset for the first. The last
 * test uses this to repaint a single line out of order.
 */
#include "uparsers.h"

#include "tokenlist.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Listing = std::vector<std::string>;

// The sum of the fold marks of each line, as the editor counts them.
std::vector<int> FoldSums(TAbstractParser& Parser, const std::vector<std::string>& Lines)
{
    std::vector<int> Sums;
    for (std::size_t I = 0; I < Lines.size(); ++I) {
        // Read before SetLine, so this is the state that the previous line ended in. The first
        // line has no predecessor and starts from a reset, which also lets a parser that has been
        // used before be passed in.
        const TParserRange Range = I == 0 ? 0 : Parser.GetRange();
        if (I == 0)
            Parser.ReSetRange();
        else
            Parser.SetRange(Range);
        int Sum = 0;
        // A begin mark counts 1 and no mark 0; whatever other mark there is counts -1.
        for (Parser.SetLine(Lines[I]); !Parser.GetEol(); Parser.Next())
            Sum += Parser.Collapsable() == CollapseBegin ? 1 : Parser.Collapsable() == CollapseNone ? 0 : -1;
        Sums.push_back(Sum);
    }
    return Sums;
}

TEST(XmlParser, EdgeCases)
{
    const struct
    {
        std::string_view Text;
        // Each entry is line:column, the token kind, an optional fold mark and the text in
        // brackets. Lines count from 1 and columns from 0. Columns count characters, not bytes: in
        // the last case the two- and three-byte characters take columns 6 and 7, so the slash is
        // at 9 and not at 12.
        Listing Tokens;
    } Cases[] = {
        {"<a x=\"1\" y='2'>",
         {"1:0 Identifier + [<]", "1:1 Key [a]", "1:2 Key2 [ x]", "1:4 String [=\"1\"]", "1:8 Key2 [ y]",
          "1:10 String [='2']", "1:14 Unknown [>]"}},
        {"</a>", {"1:0 Identifier - [<]", "1:1 Key [/a]", "1:3 Unknown [>]"}},
        {"<?xml version=\"1.0\"?>",
         {"1:0 Identifier [<]", "1:1 Key [?xml]", "1:5 Key2 [ version]", "1:13 String [=\"1.0\"]",
          "1:19 Unknown [?>]"}},
        {"<b/>", {"1:0 Identifier + [<]", "1:1 Key [b]", "1:2 Unknown x [/>]"}},
        {"<!-- a > b -->", {"1:0 Comment [<!-- a >]", "1:8 Unknown [ b -->]"}},
        {"<p>", {"1:0 Identifier + [<]", "1:1 Key [p]", "1:2 Unknown [>]"}},
        {"<ab>", {"1:0 Identifier + [<]", "1:1 Key [ab]", "1:3 Unknown [>]"}},
        {"<a>text</a>",
         {"1:0 Identifier + [<]", "1:1 Key [a]", "1:2 Unknown [>]", "1:3 Identifier - [text<]", "1:8 Key [/a]",
          "1:10 Unknown [>]"}},
        {"<a b=\"x\"\"y\">",
         {"1:0 Identifier + [<]", "1:1 Key [a]", "1:2 Key2 [ b]", "1:4 String [=\"x\"\"y\"]", "1:11 Unknown [>]"}},
        {"<t a='\xC3\xA9\xE6\xBC\xA2'/>",
         {"1:0 Identifier + [<]", "1:1 Key [t]", "1:2 Key2 [ a]", "1:4 String [='\xC3\xA9\xE6\xBC\xA2']",
          "1:9 Unknown x [/>]"}},
    };
    // One parser serves all the cases, so a listing must not depend on the case before it.
    TXMLSyntaxParser Parser;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(ListLines(Parser, SplitLines(C.Text)), C.Tokens);
    }
}

TEST(XmlParser, CommentOverThreeLines)
{
    TXMLSyntaxParser Parser;
    EXPECT_EQ(ListLines(Parser, ReadLines(FixturePath("tokens/comment.xml"))),
              (Listing{"1:0 Comment [<!-- one]", "2:0 Comment [two]", "3:0 Comment [three -->]"}));
}

TEST(XmlParser, AttributeValueAcrossLines)
{
    TXMLSyntaxParser Parser;
    EXPECT_EQ(ListLines(Parser, ReadLines(FixturePath("tokens/value-across.xml"))),
              (Listing{"1:0 Identifier + [<]", "1:1 Key [a]", "1:2 Key2 [ x]", "1:4 String [=\"1]",  //
                       "2:0 String [2\"]", "2:2 Unknown [>]",                                          //
                       "3:0 Identifier - [<]", "3:1 Key [/a]", "3:3 Unknown [>]"}));
}

TEST(XmlParser, TagAcrossLinesAndFoldSums)
{
    const std::vector<std::string> Lines = ReadLines(FixturePath("tokens/tag-across.xml"));
    TXMLSyntaxParser Parser;
    // The /> that ends a tag begun on an earlier line is marked -, whereas in the edge cases a tag
    // closed on its own line has x.
    EXPECT_EQ(ListLines(Parser, Lines),
              (Listing{"1:0 Identifier + [<]", "1:1 Key [a]", "1:2 Key2 [ x]", "1:4 String [=\"1\"]",  //
                       "2:0 Key2 [   y]", "2:4 String [=\"2\"]", "2:8 Unknown - [/>]",                  //
                       "3:0 Identifier + [<]", "3:1 Key [b]",                                            //
                       "4:0 Key2 [   z]", "4:4 String [=\"3\"]", "4:8 Unknown [>]",                      //
                       "5:0 Identifier - [<]", "5:1 Key [/b]", "5:3 Unknown [>]"}));
    EXPECT_EQ(FoldSums(Parser, Lines), (std::vector<int>{1, -1, 1, 0, -1}));
}

// A line's tokens depend only on its text and the range at its start, not
// on the line tokenized last.
TEST(XmlParser, StateTravelsWithTheRange)
{
    const struct
    {
        const char* File;
        int Line;              // 0-based, the line to repaint
        // Tokenized just before the repaint. The texts with an open quote would turn the repainted
        // line into a String if the parser kept state outside the range.
        std::string_view Unrelated;
    } Cases[] = {
        {"tag-across.xml", 1, "<c/>"},
        {"tag-across.xml", 1, "<d x='open"},
        {"tag-across.xml", 3, "<e>"},
        {"value-across.xml", 1, "<d x='open"},
        {"comment.xml", 1, "<f g=\"h\">"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::string(C.File) + " " + std::string(C.Unrelated));
        const std::vector<std::string> Lines = ReadLines(FixturePath(std::string("tokens/") + C.File));
        TXMLSyntaxParser InOrder;
        const Listing All = ListLines(InOrder, Lines);
        Listing Expected;
        const std::string Prefix = std::to_string(C.Line + 1) + ":";
        for (const std::string& T : All) {
            if (T.starts_with(Prefix))
                Expected.push_back(T);
        }

        TXMLSyntaxParser Parser;
        Listing Unused;
        TParserRange Range = 0;
        for (int I = 0; I < C.Line; ++I) {
            if (I == 0)
                Parser.ReSetRange();
            else
                Parser.SetRange(Range);
            ListLine(Parser, I + 1, Lines[static_cast<std::size_t>(I)], Unused);
            // After the loop this is the state at the end of the line before C.Line, which is the
            // one the repaint must start from.
            Range = Parser.GetRange();
        }
        Parser.ReSetRange();
        ListLine(Parser, 99, C.Unrelated, Unused);
        // Must follow the unrelated line, whose end state it replaces.
        Parser.SetRange(Range);
        Listing Got;
        ListLine(Parser, C.Line + 1, Lines[static_cast<std::size_t>(C.Line)], Got);
        EXPECT_EQ(Got, Expected);
    }
}

} // namespace
