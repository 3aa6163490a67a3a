#include "ustring.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

// "a", U+1F600 (a surrogate pair in UTF-16), "b".
const std::string Smiley = "a\xF0\x9F\x98\x80" "b";

} // namespace

TEST(Utf16, CountsCodeUnitsOfASupplementaryCharacterAsTwo)
{
    EXPECT_EQ(Utf16Length(Smiley), 4u);
    EXPECT_EQ(CodePointCount(Smiley), 3u);
    EXPECT_EQ(Utf16Length("\xC3\xA9t\xC3\xA9"), 3u);
    EXPECT_EQ(Utf16Length(""), 0u);
}

// Runs of ASCII are counted by words: every length and place of a
// non-ASCII character, malformed bytes included, counts as the sum of its
// parts.
TEST(Utf16, LengthOfAsciiRunsAroundOtherCharacters)
{
    const std::pair<std::string, std::size_t> Others[] = {
        {"\xC3\xA9", 1}, {"\xF0\x9F\x98\x80", 2}, {"\xE2\x82\xAC", 1}, {"\x80", 1}, {"\xF0\x9F", 1}};
    for (const auto& [Other, Units] : Others)
        for (std::size_t Before = 0; Before < 20; ++Before)
            for (std::size_t After = 0; After < 20; After += 3) {
                const std::string Text = std::string(Before, 'a') + Other + std::string(After, 'b');
                EXPECT_EQ(Utf16Length(Text), Before + Units + After) << Before << " " << After;
                EXPECT_EQ(Utf16Length(std::string(Before, 'a')), Before);
            }
}

// Counts and cuts in code points agree at every length and place of a
// non-ASCII character among runs of ASCII, malformed bytes included.
TEST(Utf8, CodePointsCountedAndCutAroundAsciiRuns)
{
    const std::string Others[] = {"\xC3\xA9", "\xF0\x9F\x98\x80", "\xE2\x82\xAC", "\x80", "\xF0\x9F"};
    for (const std::string& Other : Others)
        for (std::size_t Before = 0; Before < 20; ++Before)
            for (std::size_t After = 0; After < 20; After += 3) {
                SCOPED_TRACE(testing::Message() << Before << " " << After);
                const std::string Text = std::string(Before, 'a') + Other + std::string(After, 'b');
                EXPECT_EQ(CodePointCount(Text), Before + 1 + After);
                EXPECT_EQ(CodePointToByteOffset(Text, Before), Before);
                EXPECT_EQ(CodePointToByteOffset(Text, Before + 1), Before + Other.size());
                EXPECT_EQ(CodePointToByteOffset(Text, Before + 1 + After), Text.size());
                EXPECT_EQ(CodePointToByteOffset(Text, Before + 2 + After), Text.size());
                EXPECT_EQ(CodePointToByteOffset(Text, 0), 0u);
            }
    EXPECT_EQ(CodePointToByteOffset(Smiley, 1), 1u);
    EXPECT_EQ(CodePointToByteOffset(Smiley, 2), 5u);
    EXPECT_EQ(CodePointToByteOffset("", 3), 0u);
}

TEST(Utf16, CopyNeverSplitsASurrogatePair)
{
    struct Case { std::size_t Index, Count; const char* Expected; };
    const Case Cases[] = {
        {0, 1, "a"},
        {0, 2, "a"},                        // the cut goes through the pair: it is left out
        {0, 3, "a\xF0\x9F\x98\x80"},
        {1, 2, "\xF0\x9F\x98\x80"},
        {2, 2, "b"},                        // starting inside the pair drops it
        {2, 1, ""},
        {1, 1, ""},
        {3, 10, "b"},
        {4, 1, ""},
        {9, 1, ""},
        {0, SIZE_MAX, "a\xF0\x9F\x98\x80" "b"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Index << "," << C.Count);
        const std::string Cut = Utf16Copy(Smiley, C.Index, C.Count);
        EXPECT_EQ(Cut, C.Expected);
        EXPECT_TRUE(IsValidUtf8(Cut));
    }
    EXPECT_EQ(Utf16ToByteOffset(Smiley, 1), 1u);
    EXPECT_EQ(Utf16ToByteOffset(Smiley, 2), 1u);
    EXPECT_EQ(Utf16ToByteOffset(Smiley, 3), 5u);
    EXPECT_EQ(Utf16ToByteOffset(Smiley, 99), 6u);
}

TEST(Utf16, ConvertsBothWaysAndReplacesLoneSurrogates)
{
    const std::u16string Units = Utf8ToUtf16(Smiley);
    EXPECT_EQ(Units, (std::u16string{u'a', 0xD83D, 0xDE00, u'b'}));
    EXPECT_EQ(Utf16ToUtf8(Units), Smiley);
    EXPECT_EQ(Utf16ToUtf8(std::u16string{u'x', 0xD83D, u'y'}), "x\xEF\xBF\xBDy");
    EXPECT_EQ(Utf16ToUtf8(std::u16string{0xDE00}), "\xEF\xBF\xBD");
    EXPECT_EQ(CodePointToUtf8(0xD800), "\xEF\xBF\xBD");
    EXPECT_EQ(CodePointToUtf8(0x20AC), "\xE2\x82\xAC");
}

TEST(Utf8, DecodesMalformedSequencesAsReplacementCharacters)
{
    struct Case { std::string Input; std::u32string Expected; };
    const Case Cases[] = {
        {"A\xC3\xA9", U"A\u00E9"},
        {"\x80", U"\uFFFD"},                       // stray continuation byte
        {"\xC3", U"\uFFFD"},                       // truncated
        {"\xC0\xAF", U"\uFFFD\uFFFD"},             // overlong
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},   // encoded surrogate
        {"\xE2\x82x", U"\uFFFDx"},                 // missing final byte
        {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
        {"\xEF\xBF\xBD", U"\uFFFD"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Input);
        std::u32string Decoded;
        for (std::size_t P = 0; P < C.Input.size();)
            Decoded += NextCodePoint(C.Input, P);
        EXPECT_EQ(Decoded, C.Expected);
    }
    EXPECT_TRUE(IsValidUtf8("\xEF\xBF\xBD" "\xF0\x9F\x98\x80"));
    EXPECT_FALSE(IsValidUtf8("a\xC3"));
    EXPECT_FALSE(IsValidUtf8("\xF0\x9F\x98x"));  // three bytes of a four-byte form
    EXPECT_EQ(SanitizeUtf8("a\xC3" "b"), "a\xEF\xBF\xBD" "b");
}

TEST(Compare, OrdersByUtf16CodeUnits)
{
    // U+1F600 is D83D DE00 in UTF-16, below U+FFFD, though its UTF-8 bytes sort after.
    EXPECT_LT(CompareStr("\xF0\x9F\x98\x80", "\xEF\xBF\xBD"), 0);
    EXPECT_GT(CompareStr("\xEF\xBF\xBD", "\xF0\x9F\x98\x80"), 0);
    EXPECT_LT(CompareStr("x\xF0\x9F\x98\x80", "x\xEE\x80\x80"), 0);
    EXPECT_LT(CompareStr("\xED\x9F\xBF", "\xF0\x9F\x98\x80"), 0);  // U+D7FF is before the pair
    EXPECT_EQ(CompareStr("abc", "abc"), 0);
    EXPECT_LT(CompareStr("ab", "abc"), 0);
    EXPECT_LT(CompareStr("B", "a"), 0);
    EXPECT_LT(AnsiCompareStr("\xF0\x9F\x98\x80", "\xEF\xBF\xBD"), 0);
}

TEST(Compare, TextIgnoresAsciiCaseOnly)
{
    EXPECT_EQ(CompareText("Hello", "hELLO"), 0);
    EXPECT_TRUE(SameText("Traceconf.INI", "traceconf.ini"));
    EXPECT_FALSE(SameText("\xC3\xA9", "\xC3\x89"));  // é, É
    EXPECT_NE(CompareText("\xC3\xA9", "\xC3\x89"), 0);
    // Letters fold to upper case, so "_" sorts after them.
    EXPECT_LT(CompareText("a", "_"), 0);
    EXPECT_LT(CompareText("abc", "ABCD"), 0);
}

TEST(Compare, AnsiTextFoldsUnicodeCase)
{
    EXPECT_EQ(AnsiCompareText("\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"), 0);  // été, ÉTÉ
    EXPECT_TRUE(AnsiSameText("\xC5\x93uvre", "\xC5\x92UVRE"));              // œuvre, ŒUVRE
    EXPECT_TRUE(AnsiSameText("\xD0\xBC\xD0\xB8\xD1\x80", "\xD0\x9C\xD0\x98\xD0\xA0"));  // мир, МИР
    EXPECT_TRUE(AnsiSameText("\xCF\x83\xCE\xBF\xCF\x82", "\xCE\xA3\xCE\x9F\xCE\xA3"));  // σος, ΣΟΣ
    EXPECT_GT(AnsiCompareText("\xC3\xA9", "F"), 0);  // é (U+00E9) after f
    EXPECT_LT(AnsiCompareText("e", "\xC3\x89"), 0);
    EXPECT_FALSE(AnsiSameText("e", "\xC3\xA9"));
}

TEST(Compare, AnsiSameTextAgreesWithAnsiCompareText)
{
    struct TCase
    {
        const char* A;
        const char* B;
        bool Same;
    };
    const TCase Cases[] = {
        {"", "", true},
        {"Name", "nAME", true},
        {"Name", "Names", false},
        {"Names", "Name", false},
        {"name", "game", false},
        {"@", "`", false},  // a case's distance apart, but not letters
        {"[x", "{x", false},
        {"ab\xC3\xA9", "AB\xC3\x89", true},  // abé, ABÉ
        {"ab\xC3\xA9", "AB\xC3\x89x", false},
        {"ab\xC3\xA9", "ac\xC3\xA9", false},
        {"\xFF", "\xFF", true},  // not UTF-8: the same bytes still match
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(std::string(C.A) + " / " + C.B);
        EXPECT_EQ(AnsiSameText(C.A, C.B), C.Same);
        EXPECT_EQ(AnsiSameText(C.B, C.A), C.Same);
        EXPECT_EQ(AnsiCompareText(C.A, C.B) == 0, C.Same);
    }
    // Where a wider character meets ASCII letters of another length, the
    // answer is the full comparison's, whatever the case tables hold.
    const std::pair<const char*, const char*> Mixed[] = {
        {"\xE2\x84\xAA", "k"},  // the Kelvin sign
        {"\xE2\x84\xAA", "K"},
        {"ma\xC5\xBF", "MAS"},  // long s
        {"x\xC3\x9F", "xss"},   // sharp s
    };
    for (const auto& [A, B] : Mixed) {
        SCOPED_TRACE(std::string(A) + " / " + B);
        EXPECT_EQ(AnsiSameText(A, B), AnsiCompareText(A, B) == 0);
        EXPECT_EQ(AnsiSameText(B, A), AnsiCompareText(B, A) == 0);
    }
}

TEST(Compare, AsciiAndWiderCharactersMixedAfterACommonStart)
{
    // Each comparison agrees with the one of the same texts' code points.
    struct TCase
    {
        const char* A;
        const char* B;
        int Str, Text, AnsiText;
    };
    const TCase Cases[] = {
        {"fill-opacity", "fill", 1, 1, 1},
        {"fill_", "fillA", 1, 1, -1},             // "_" between the cases: after upper, before lower
        {"ab\xC3\xA9", "abZ", 1, 1, 1},            // é after any ASCII
        {"xY\xC3\x89", "xy\xC3\xA9", -1, -1, 0},  // xYÉ, xyé: one under Unicode folding only
        {"k\xF0\x9F\x98\x80", "k\xEF\xBF\xBD", -1, -1, -1},  // a pair before U+FFFD
        {"stroke", "STROKE-width", 1, -1, -1},
    };
    const auto Sign = [](int V) { return (V > 0) - (V < 0); };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(std::string(C.A) + " / " + C.B);
        EXPECT_EQ(Sign(CompareStr(C.A, C.B)), C.Str);
        EXPECT_EQ(Sign(CompareStr(C.B, C.A)), -C.Str);
        EXPECT_EQ(Sign(CompareText(C.A, C.B)), C.Text);
        EXPECT_EQ(Sign(AnsiCompareText(C.A, C.B)), C.AnsiText);
        EXPECT_EQ(Sign(AnsiCompareText(C.B, C.A)), -C.AnsiText);
    }
}

TEST(Case, MapsLettersOfTheCoveredScripts)
{
    EXPECT_EQ(UpperCase("abc\xC3\xA9z"), "ABC\xC3\xA9Z");                  // ASCII only
    EXPECT_EQ(LowerCase("ABC\xC3\x89Z"), "abc\xC3\x89z");
    EXPECT_EQ(AnsiUpperCase("\xC3\xA9t\xC3\xA9 \xC3\xBF \xC5\x93"), "\xC3\x89T\xC3\x89 \xC5\xB8 \xC5\x92");  // été ÿ œ
    EXPECT_EQ(AnsiLowerCase("\xC3\x89T\xC3\x89 \xC5\xB8 \xC5\x92"), "\xC3\xA9t\xC3\xA9 \xC3\xBF \xC5\x93");
    EXPECT_EQ(AnsiUpperCase("\xCE\xB1\xCF\x82\xCE\xAC"), "\xCE\x91\xCE\xA3\xCE\x86");  // αςά
    EXPECT_EQ(AnsiUpperCase("\xD1\x91\xD0\xB6"), "\xD0\x81\xD0\x96");                  // ёж
    EXPECT_EQ(AnsiUpperCase("\xC4\x85\xC5\x82\xC5\xBE"), "\xC4\x84\xC5\x81\xC5\xBD");  // ąłž
    EXPECT_EQ(AnsiUpperCase("\xC3\x9F\xF0\x9F\x98\x80"), "\xC3\x9F\xF0\x9F\x98\x80");  // ß and emoji kept
}

TEST(Trim, RemovesControlCharactersAndSpaces)
{
    EXPECT_EQ(Trim(" \t\r\n x y \x01"), "x y");
    EXPECT_EQ(TrimLeft("  x "), "x ");
    EXPECT_EQ(TrimRight("  x \n"), "  x");
    EXPECT_EQ(Trim("\xC2\xA0x"), "\xC2\xA0x");  // a no-break space is a character, not a blank
    EXPECT_EQ(Trim("   "), "");
}

TEST(Trim, ViewKeepsTheSameCharacters)
{
    for (std::string_view S : {" \t\r\n x y \x01", "\xC2\xA0x", "   ", "", "x"}) {
        SCOPED_TRACE(S);
        EXPECT_EQ(TrimView(S), Trim(S));
    }
    const std::string_view S = "  ab ";
    EXPECT_EQ(TrimView(S).data(), S.data() + 2);  // a view of the text, not a copy
}

TEST(HexNibble, DigitsOfEitherCaseOnly)
{
    const struct { char C; int Value; } Cases[] = {
        {'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
        {'g', -1}, {'G', -1}, {'/', -1}, {':', -1}, {'@', -1}, {'`', -1}, {' ', -1}, {'\0', -1}, {'\xC3', -1}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(static_cast<int>(C.C));
        EXPECT_EQ(HexNibble(C.C), C.Value);
    }
}

TEST(Replace, HonoursAllAndIgnoreCase)
{
    EXPECT_EQ(StringReplace("a-b-c", "-", "+"), "a+b-c");
    EXPECT_EQ(StringReplace("a-b-c", "-", "+", {rfReplaceAll}), "a+b+c");
    EXPECT_EQ(StringReplace("Abc abc", "ABC", "x", {rfReplaceAll, rfIgnoreCase}), "x x");
    EXPECT_EQ(StringReplace("\xC3\x89t\xC3\xA9", "\xC3\xA9", "e", {rfReplaceAll, rfIgnoreCase}), "ete");
    EXPECT_EQ(StringReplace("aaa", "aa", "b", {rfReplaceAll}), "ba");
    EXPECT_EQ(StringReplace("abc", "", "x", {rfReplaceAll}), "abc");
}

TEST(Search, FindsAndTestsPrefixesAndSuffixes)
{
    EXPECT_EQ(Pos("lo", "hello lo"), 3u);
    EXPECT_EQ(Pos("lo", "hello lo", 4), 6u);
    EXPECT_EQ(Pos("x", "hello"), std::string::npos);
    EXPECT_EQ(Pos("", "hello"), std::string::npos);
    EXPECT_TRUE(StartsText("HTTP://", "http://host"));
    EXPECT_FALSE(StartsText("http://host/", "http://host"));
    EXPECT_TRUE(EndsText(".XML", "file.xml"));
    EXPECT_TRUE(EndsText("\xC3\x89", "caf\xC3\xA9"));
    EXPECT_FALSE(EndsText("xfile.xml", "file.xml"));
    EXPECT_TRUE(StartsStr("ab", "abc"));
    EXPECT_FALSE(EndsStr("C", "abc"));
}

TEST(Quoting, DoublesAndUndoublesTheQuote)
{
    EXPECT_EQ(QuotedStr("l'eau"), "'l''eau'");
    EXPECT_EQ(AnsiQuotedStr("say \"hi\"", '"'), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(AnsiDequotedStr("'l''eau'", '\''), "l'eau");
    EXPECT_EQ(AnsiDequotedStr("'abc' tail", '\''), "abc");
    EXPECT_EQ(AnsiDequotedStr("'open", '\''), "open");
    EXPECT_EQ(AnsiDequotedStr("plain", '\''), "plain");
    EXPECT_EQ(AnsiDequotedStr("''", '\''), "");
}

TEST(IntToStr, WritesAnyIntegerType)
{
    EXPECT_EQ(IntToStr(-42), "-42");
    EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(IntToStr(4294967295u), "4294967295");
}
