/*
 * Pins down the text and ordering rules behind the profiler's result list without a window or a
 * server. Small XML replies are turned into rows of ready-padded, comma-decimal texts, and the
 * comparison tests then work on such texts rather than on numbers. Sorting depends on a column and
 * direction held outside the rows, which is why the sorting test resets that state at both ends.
 * The remaining tests cover the pattern matching and the profile names as plain functions.
 */
#include "profresults.h"

#include "xmldocstore.h"
#include "xmldocument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The document is destroyed on return, so the rows must hold texts of their own and never point
// into it.
std::vector<TProfiledRow> RowsOf(const char* Reply)
{
    TxmlDocument Doc(nullptr);
    LoadfromString(Doc, Reply);
    return MakeProfiledRows(Doc.DocumentElement());
}

// "12" is 8 short of 10 and gets 9 blanks, making 11 characters; a text of exactly 10 still gets
// one blank, and only a longer one is left as it is.
TEST(ProfilerResults, PadLeftPutsOneBlankMoreThanTheShortfall)
{
    EXPECT_EQ(PadLeft("12", 10), std::string(9, ' ') + "12");
    EXPECT_EQ(PadLeft("1234567890", 10), " 1234567890");
    EXPECT_EQ(PadLeft("12345678901", 10), "12345678901");
    EXPECT_EQ(PadLeft("", 3), "    ");
}

TEST(ProfilerResults, RowsInReplyOrderInTheDefaultNumberFormat)
{
    // The percentages are shares of the summed selftickcount: 12300000 + 87700000 + 0 = 100000000,
    // so the first row is 12,30 %. The third row's "nope" adds nothing to that sum. Times are the
    // tick counts divided by 1000000, so 12300000 reads 12,3000.
    auto Rows = RowsOf("<r>"
                       "<f function=\"TA.Open\" selftickcount=\"12300000\" tickcount=\"20000000\" callcount=\"9\" "
                       "address=\"4198400\"/>"
                       "<f function=\"TB.Close\" selftickcount=\"87700000\" tickcount=\"x\" callcount=\"12\"/>"
                       "<f function=\"TC.Free\" selftickcount=\"nope\"/>"
                       "</r>");
    ASSERT_EQ(Rows.size(), 3u);
    EXPECT_EQ(Rows[0].Caption, "TA.Open");
    EXPECT_EQ(Rows[0].Percent, "   12,30 %");
    EXPECT_EQ(Rows[0].SelfMs, "    12,3000");
    EXPECT_EQ(Rows[0].Count, "          9");
    EXPECT_EQ(Rows[0].Ms, "    20,0000");
    EXPECT_EQ(Rows[0].Address, "4198400");
    EXPECT_EQ(Rows[1].Percent, "   87,70 %");
    EXPECT_EQ(Rows[1].Ms, "     0,0000");  // not an integer counts 0
    EXPECT_EQ(Rows[1].Address, "0");
    EXPECT_EQ(Rows[2].Percent, "    0,00 %");
    EXPECT_EQ(Rows[2].Count, "          0");
}

TEST(ProfilerResults, ZeroTotalGivesZeroPercentEverywhere)
{
    auto Rows = RowsOf("<r><f function=\"a\" selftickcount=\"0\"/><f function=\"b\"/></r>");
    ASSERT_EQ(Rows.size(), 2u);
    // With nothing to divide by, the text is a bare 0 without decimals, unlike the "0,00 %" of a
    // zero row in a non-zero total.
    for (const TProfiledRow& Row : Rows)
        EXPECT_EQ(Row.Percent, "       0 %");
    EXPECT_TRUE(MakeProfiledRows(nullptr).empty());
}

TEST(ProfilerResults, ColumnComparisons)
{
    // Names compare without regard to letter case, the numeric columns by value to within one
    // unit, and a text that is no number counts as equal. The address column does not order rows.
    struct TCase {
        TProfilerColumn Column;
        std::string A;
        std::string B;
        int Sign;
    } Cases[] = {
        {pcName, "topen", "TClose", 1},
        {pcName, "TOpen", "topen", 0},
        {pcCount, PadLeft("9", 10), PadLeft("12", 10), -1},
        {pcPercent, "   12,30 %", "   12,90 %", 0},  // less than one apart
        {pcPercent, "   12,30 %", "   13,40 %", -1},
        {pcPercent, "       0 %", "   99,00 %", -1},
        {pcPercent, "   abc %", "   99,00 %", 0},
        {pcSelfMs, "    5,9000", "    5,0000", 0},
        {pcMs, "   15,0000", "    5,0000", 1},
        {pcAddress, "1", "2", 0},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.A + " / " + Case.B);
        // Only the sign of the result is part of the contract, so it is reduced to -1, 0 or 1
        // before comparing.
        int Result = CompareProfiledTexts(Case.Column, Case.A, Case.B);
        EXPECT_EQ((Result > 0) - (Result < 0), Case.Sign);
    }
}

TEST(ProfilerResults, EachColumnKeepsItsOwnDirectionFirstClickDescending)
{
    ResetProfilerSort();
    auto Rows = RowsOf("<r><f function=\"b\" callcount=\"12\"/><f function=\"a\" callcount=\"9\"/>"
                       "<f function=\"c\" callcount=\"100\"/></r>");
    // Sorts the same rows in place, so each step starts from the order the previous one left; the
    // stable sort keeps that order among equal rows.
    auto Order = [&Rows] {
        std::stable_sort(Rows.begin(), Rows.end(),
                         [](const TProfiledRow& A, const TProfiledRow& B) { return CompareProfiledRows(A, B) < 0; });
        std::string Names;
        for (const TProfiledRow& Row : Rows)
            Names += Row.Caption;
        return Names;
    };
    ProfilerColumnClicked(pcCount);
    EXPECT_EQ(ProfilerSortColumn(), pcCount);
    EXPECT_EQ(Order(), "cba");
    ProfilerColumnClicked(pcCount);
    EXPECT_EQ(Order(), "abc");  // 9 before 12 ascending
    ProfilerColumnClicked(pcName);
    EXPECT_EQ(Order(), "cba");
    ProfilerColumnClicked(pcCount);  // Count kept its ascending flag: now descending
    EXPECT_EQ(Order(), "cba");
    ResetProfilerSort();
}

TEST(ProfilerResults, MatchesLike)
{
    // A pattern must cover the whole text, and letter case counts. The long runs of "a" make the
    // matcher retry many splits between the "%" signs, once with a match at the end and once
    // without.
    struct TCase {
        const char* Text;
        const char* Pattern;
        bool Match;
    } Cases[] = {
        {"uq7utils", "uq7%", true},
        {"uq7", "uq7%", true},
        {"Uq7utils", "uq7%", false},
        {"xuq7", "uq7%", false},
        {"abcparser", "%parser", true},
        {"parserparser", "%parser", true},  // "%" takes as much as the rest needs
        {"banana", "%a", true},
        {"banana", "%n", false},
        {"ba", "%a", true},
        {"abc", "a_c", true},
        {"ac", "a_c", false},
        {"ab", "a__", false},  // "_" is one character each
        {"abc", "a__", true},
        {"abcd", "ab__", true},
        {"abc", "ab__", false},
        {"abc", "ab%_", true},  // "%_": at least one more character
        {"ab", "ab%_", false},
        {"abc", "a%%c", true},
        {"abxc", "a_%c", true},
        {"abc", "abc", true},
        {"abcd", "abc", false},
        {"a%b", "a%b", true},
        {"ümlaut", "_mlaut", true},  // "_" is a character, not a byte
        {"aXbXc", "%X%c", true},
        {"aaaaaaaaaaaaaaaaaaab", "%a%a%a%a%a%ab", true},
        {"aaaaaaaaaaaaaaaaaaaa", "%a%a%a%a%a%ab", false},
        {"", "", true},
        {"", "%", true},
        {"", "_", false},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(std::string(Case.Text) + " like " + Case.Pattern);
        EXPECT_EQ(MatchesLike(Case.Text, Case.Pattern), Case.Match);
    }
}

TEST(ProfilerResults, ProfileNamesAreElementNames)
{
    for (const char* Good : {"sel1", "Nuit_de_batch", "a-b.c", "_x", "\xC3\xA9t\xC3\xA9"}) {
        SCOPED_TRACE(Good);
        EXPECT_TRUE(IsValidProfileName(Good));
    }
    // The colon is refused although XML allows it in names, where it marks a namespace prefix. The
    // last two are a multiplication sign, which is no name character, and a UTF-8 sequence cut
    // after its first byte.
    for (const char* Bad : {"", "a b", "a<b", "1sel", "-x", "a\\b", "ns:sel", "a&b", "x\xC3\x97y", "\xC3"}) {
        SCOPED_TRACE(Bad);
        EXPECT_FALSE(IsValidProfileName(Bad));
    }
}

} // namespace
