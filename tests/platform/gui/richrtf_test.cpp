/*
 * Checks that RTF is read into paragraphs of formatted runs and written back without loss. The
 * reader tests feed literal documents to ReadRtf and compare either the joined text or the format
 * of single runs. The writer tests go through WriteRtf and back through ReadRtf, so a failure
 * there may lie on either side. Expected texts are UTF-8, whatever code page or escape the input
 * uses. Damaged input has to give the text that can still be read, not an error.
 */
#include "richrtf.h"

#include "ustring.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// Joins the paragraphs with CR LF and no break after the last one, so a closing \par adds nothing
// to the expected texts.
std::string Text(std::string_view Rtf)
{
    return RtfParagraphsToText(ReadRtf(Rtf));
}

// Each case is a whole document with the text that must remain once tables, hidden groups and
// control words are gone.
TEST(RtfReader, PlainTextOfTheDocument)
{
    const struct { const char* Name; std::string Rtf; std::string Text; } Cases[] = {
        {"tables skipped",
         R"({\rtf1\ansi\deff0{\fonttbl{\f0\fswiss Arial;}{\f1 Courier New;}}{\colortbl;\red255\green0\blue0;})"
         R"({\stylesheet{\s0 Normal;}}{\info{\title T}{\author A}}{\*\generator gen;}Hello\par})",
         "Hello"},
        {"paragraphs, lines, tabs", R"({\rtf1 one\par two\line three\tab four\par})", "one\r\ntwo\r\nthree\tfour"},
        {"code page 1252", R"({\rtf1\ansi caf\'e9 \'80})", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"unicode with skip", R"({\rtf1\uc1 price \u8364? and \u-3903?})", "price \xE2\x82\xAC and \xEF\x83\x81"},
        {"skip count 2", R"({\rtf1\uc2\u8364\'80\'80x})", "\xE2\x82\xACx"},
        {"surrogate pair", R"({\rtf1\u-10179?\u-8704?})", "\xF0\x9F\x98\x80"},
        {"lone surrogate", R"({\rtf1 a\u-10179?b})", "a\xEF\xBF\xBD" "b"},
        {"code page 1251", R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8})", "\xD0\x9F\xD1\x80\xD0\xB8"},
        {"nested groups", R"({\rtf1 a{\b b{\i c}}d})", "abcd"},
        {"binary data", "{\\rtf1 a{\\*\\pict\\bin4 }}}{}b}", "ab"},
        {"bin outside skip", "{\\rtf1 x\\bin3 {{{y}", "xy"},
        {"field result", R"({\rtf1 see {\field{\*\fldinst HYPERLINK "http://x"}{\fldrslt site}} now})", "see site now"},
        {"field without star", R"({\rtf1 {\field{\fldinst PAGE}{\fldrslt 7}}})", "7"},
        {"escapes", R"({\rtf1 \{a\}\\b})", "{a}\\b"},
        {"unbalanced close", R"({\rtf1 a}}}b})", "ab"},
        {"cut off", R"({\rtf1 {\b bold te)", "bold te"},
        {"cut off in a control word", R"({\rtf1 ok\par\u)", "ok"},
        {"huge bin count", "{\\rtf1 a\\bin999999999 xyz", "a"},
        {"huge parameter", R"({\rtf1 \fs99999999999999 a\u99999999999 bc})", "a\xEF\xBF\xBD" "c"},
        {"raw control bytes", std::string("{\\rtf1 a\0\x01" "b}", 12), "ab"},
        {"raw UTF-8", "{\\rtf1 caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80}",
         "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"raw UTF-8 beside a code page", "{\\rtf1\\ansicpg1251 \\'cf\xC3\xA9}", "\xD0\x9F\xC3\xA9"},
        {"raw UTF-8 as the skipped fallback", "{\\rtf1\\uc1\\u233\xC3\xA9!}", "\xC3\xA9!"},
        {"malformed raw bytes", "{\\rtf1 a\xE9" "b\xC3}", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string T = Text(C.Rtf);
        EXPECT_EQ(T, C.Text);
        // Checked apart from the comparison, so that a trace tells wrong text from broken
        // encoding.
        EXPECT_TRUE(IsValidUtf8(T));
    }
}

// A reader that called itself for each group would need 100000 nested calls here, so the open
// groups have to be kept in memory of its own. The second document never closes its groups, and
// its text must come out all the same.
TEST(RtfReader, DeepNestingUsesNoCStack)
{
    std::string Rtf = "{\\rtf1 ";
    Rtf.append(100000, '{');
    Rtf += "deep";
    Rtf.append(100000, '}');
    Rtf += " end}";
    EXPECT_EQ(Text(Rtf), "deep end");
    std::string Open = "{\\rtf1 ";
    Open.append(100000, '{');
    Open += "never closed";
    EXPECT_EQ(Text(Open), "never closed");
}

// Formatting set inside a group ends with the group, while \f0 and \fs20 stand outside and hold
// for the runs that follow. A run begins where the format changes, which makes four in the first
// paragraph.
TEST(RtfReader, FormattedRuns)
{
    const auto Paragraphs = ReadRtf(R"({\rtf1{\fonttbl{\f0 Arial;}{\f1 DejaVu Serif;}}{\colortbl;\red0\green0\blue255;})"
                                    R"(\f0\fs20 plain {\b bold}{\i\cf1 blue}{\f1\ul\strike u}\par second})");
    ASSERT_EQ(Paragraphs.size(), 2u);
    const auto& Runs = Paragraphs[0].Runs;
    ASSERT_EQ(Runs.size(), 4u);
    EXPECT_EQ(Runs[0].Text, "plain ");
    EXPECT_EQ(Runs[0].Format.FontName, "Arial");
    // \fs counts half points, so 20 is a 10 point font.
    EXPECT_EQ(Runs[0].Format.HalfPoints, 20);
    EXPECT_TRUE(Runs[1].Format.Bold);
    EXPECT_TRUE(Runs[2].Format.Italic);
    // The lone ";" at the start of the color table is entry 0, which makes blue entry 1, the one
    // \cf1 picks.
    EXPECT_EQ(Runs[2].Format.Color, clBlue);
    EXPECT_EQ(Runs[3].Format.FontName, "DejaVu Serif");
    EXPECT_TRUE(Runs[3].Format.Underline);
    EXPECT_TRUE(Runs[3].Format.StrikeOut);
    // Bold was set in an earlier group and must not leak into this one.
    EXPECT_FALSE(Runs[3].Format.Bold);
}

TEST(RtfReader, FontNamesInEveryForm)
{
    const auto Paragraphs = ReadRtf("{\\rtf1{\\fonttbl{\\f0 Caf\\'e9 Sans;}{\\f1 \\u937?mega;}"
                                    "{\\f2 \xE6\x97\xA5\xE6\x9C\xAC Mincho;}{\\f3 A\\'3b B\\{\\};}"
                                    "{\\f4\\fswiss Arial;}}"
                                    "{\\f0 a}{\\f1 b}{\\f2 c}{\\f3 d}{\\f4 e}}");
    ASSERT_EQ(Paragraphs.size(), 1u);
    const auto& Runs = Paragraphs[0].Runs;
    ASSERT_EQ(Runs.size(), 5u);
    EXPECT_EQ(Runs[0].Format.FontName, "Caf\xC3\xA9 Sans");
    EXPECT_EQ(Runs[1].Format.FontName, "\xCE\xA9mega");
    EXPECT_EQ(Runs[2].Format.FontName, "\xE6\x97\xA5\xE6\x9C\xAC Mincho");
    EXPECT_EQ(Runs[3].Format.FontName, "A; B{}");
    EXPECT_EQ(Runs[4].Format.FontName, "Arial");
}

// Font names of letters from several scripts (the euro sign, Latin-1
// letters and others that Windows-1252 has, C1 controls, Greek, Cyrillic,
// CJK, emoji), digits, blanks anywhere (at the ends too), control
// characters, and the table's own marks.
std::string RandomFontName(std::mt19937& Random)
{
    // A range is picked first and a character within it second, so a single mark such as ";" comes
    // up as often as the whole CJK range, one time in twenty. The blank is listed twice to double
    // its share. The range from "{" to "}" also takes in "|".
    static constexpr std::pair<char32_t, char32_t> Ranges[] = {
        {'A', 'Z'},       {'a', 'z'},     {'0', '9'},     {0x80, 0xFF},     {0x152, 0x153},
        {0x20AC, 0x20AC}, {0x391, 0x3C9}, {0x410, 0x44F}, {0x4E00, 0x4E80}, {0x1F600, 0x1F64F},
        {' ', ' '},       {' ', ' '},     {0, 0x1F},      {0x7F, 0x7F},     {';', ';'},
        {'{', '}'},       {'\\', '\\'},   {'?', '?'},     {'-', '-'},       {'\'', '\''}};
    // Both bounds are included, hence the - 1.
    std::uniform_int_distribution<std::size_t> Pick(0, std::size(Ranges) - 1);
    // At least one character, so an empty name does not come up here.
    std::uniform_int_distribution<int> Length(1, 12);
    std::string Name;
    for (int I = Length(Random); I > 0; --I) {
        const auto [Low, High] = Ranges[Pick(Random)];
        AppendCodePoint(Name, std::uniform_int_distribution<char32_t>(Low, High)(Random));
    }
    return Name;
}

// Writes two one-letter runs that differ only in font name and expects both names back byte for
// byte, blanks and control characters included. The fixed seed makes a failing round come up again
// on the next run.
TEST(RtfWriter, EveryFontNameComesBackAsWritten)
{
    std::mt19937 Random(9041);
    for (int Round = 0; Round < 3000; ++Round) {
        TRtfFormat First, Second;
        First.FontName = RandomFontName(Random);
        Second.FontName = RandomFontName(Random);
        // Names that are nothing but blanks, and blanks around others.
        if (Round % 7 == 0)
            First.FontName = std::string(static_cast<std::size_t>(Round % 3 + 1), ' ');
        // Round 5 takes the random name, puts one blank before it and two after; the reader may
        // trim none of them.
        if (Round % 5 == 0)
            Second.FontName = " " + Second.FontName + "  ";
        const std::vector<TRtfParagraph> Source = {{{{"a", First}, {"b", Second}}}};
        const std::string Rtf = WriteRtf(Source);
        // Shows the written RTF when a check below fails, since random names are hard to tell from
        // the round alone.
        SCOPED_TRACE(Rtf);
        const auto Back = ReadRtf(Rtf);
        ASSERT_EQ(Back.size(), 1u);
        // If both names happen to be equal, the two runs have the same format and come back as
        // one.
        ASSERT_EQ(Back[0].Runs.size(), First.FontName == Second.FontName ? 1u : 2u);
        EXPECT_EQ(Back[0].Runs[0].Format.FontName, First.FontName);
        EXPECT_EQ(Back[0].Runs.back().Format.FontName, Second.FontName);
    }
}

// Raw blanks at the ends of a name are dropped, but blanks written as \'20 belong to it. So
// "\'20Arial\'20 ;" gives " Arial ", and in "A \'20" the raw blank lies inside the name and stays,
// giving "A" with two blanks. Groups marked \* inside an entry add nothing to the name. An entry
// without a number is passed over and must not change the font before it.
TEST(RtfReader, FontNamesEndWithTheirEntry)
{
    // What other writers put in a font table: entries with and without
    // ";", alternative names and panose data, the old table without entry
    // groups, blanks and line breaks around names.
    const struct
    {
        const char* Name;
        std::string Table;
        std::vector<std::string> Fonts; // of \f0, \f1, \f2
    } Cases[] = {
        {"no ; before }", "{\\f0 Arial}{\\f1 Times New Roman;}{\\f2 Courier}", {"Arial", "Times New Roman", "Courier"}},
        {"alternative name and panose",
         "{\\f0\\froman\\fcharset0\\fprq2{\\*\\panose 02020603050405020304}Times New Roman{\\*\\falt Times};}"
         "{\\f1\\fbidi \\fswiss\\fcharset0 Arial}{\\f2\\fnil Symbol{\\*\\falt Wingdings}}",
         {"Times New Roman", "Arial", "Symbol"}},
        {"old table without entry groups",
         "\\f0\\fswiss Arial;\\f1 Courier New;\\f2 Tahoma",
         {"Arial", "Courier New", "Tahoma"}},
        {"blanks and line breaks around",
         "{\\f0  Arial ;}\r\n{\\f1 \r\n Courier\tNew\t}{\\f2\\fnil\r\nTahoma\r\n}",
         {"Arial", "Courier\tNew", "Tahoma"}},
        {"blanks written as bytes",
         "{\\f0 \\'20Arial\\'20 ;}{\\f1 \\'20\\'09;}{\\f2 A \\'20}",
         {" Arial ", " \t", "A  "}},
        {"an entry without a number", "{\\f0 Arial;}{Stray;}{\\f1 Courier}{\\f2 ;}", {"Arial", "Courier", ""}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const auto Paragraphs = ReadRtf("{\\rtf1{\\fonttbl" + C.Table + "}{\\f0 a}{\\f1 b}{\\f2 c}}");
        ASSERT_EQ(Paragraphs.size(), 1u);
        std::vector<std::string> Fonts;
        // Takes one name per character, not per run, so the list lines up with the letters a, b
        // and c even if neighbours with equal formats were joined into one run.
        for (const TRtfRun& Run : Paragraphs[0].Runs)
            for (std::size_t I = 0; I < Run.Text.size(); ++I)
                Fonts.push_back(Run.Format.FontName);
        EXPECT_EQ(Fonts, C.Fonts);
        EXPECT_EQ(RtfParagraphsToText(Paragraphs), "abc");
    }
}

TEST(RtfWriter, RoundTrip)
{
    TRtfFormat Bold;
    Bold.Bold = true;
    TRtfFormat Styled;
    Styled.Italic = true;
    Styled.Underline = true;
    Styled.StrikeOut = true;
    Styled.HalfPoints = 30;
    Styled.Color = RGB(1, 2, 3);
    Styled.FontName = "DejaVu Sans";
    const std::vector<TRtfParagraph> Source = {
        {{{"caf\xC3\xA9 {x} \\ ", TRtfFormat()}, {"bold", Bold}}},
        {{{"\xE2\x82\xAC \xE2\x98\x83 \xF0\x9F\x98\x80\tline\nbreak", Styled}}},
    };
    const std::string Rtf = WriteRtf(Source);
    EXPECT_NE(Rtf.find("caf\\'e9"), std::string::npos) << Rtf;
    EXPECT_NE(Rtf.find("\\'80"), std::string::npos) << Rtf;     // the euro sign is in Windows-1252
    EXPECT_NE(Rtf.find("\\u9731?"), std::string::npos) << Rtf;  // the snowman is not
    const auto Back = ReadRtf(Rtf);
    // The "\n" inside the second text is a line break, not a new paragraph, so there are still
    // two.
    ASSERT_EQ(Back.size(), 2u);
    ASSERT_EQ(Back[0].Runs.size(), 2u);
    // The text ends in a blank, which must survive in front of the next run's control words.
    EXPECT_EQ(Back[0].Runs[0].Text, Source[0].Runs[0].Text);
    EXPECT_EQ(Back[0].Runs[1].Format, Bold);
    ASSERT_EQ(Back[1].Runs.size(), 1u);
    EXPECT_EQ(Back[1].Runs[0].Text, Source[1].Runs[0].Text);
    EXPECT_EQ(Back[1].Runs[0].Format, Styled);
}

} // namespace
