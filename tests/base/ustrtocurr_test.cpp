/*
 * Checks the conversion of text to a fixed-point amount held as a 64-bit integer in units of
 * 1/10000. One form reports failure through its result, the other raises. Tables give the exact
 * units or expect a refusal, and Python's decimal module then serves as an independent second
 * opinion on a mixed list. The settings passed to each call decide which decimal separator is
 * accepted.
 */
#include "ustrtocurr.h"

#include "sysutils.h"

#include "peer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace std::string_view_literals;

// Names the separator explicitly so that the expected results do not depend on any default.
TFormatSettings Dot()
{
    TFormatSettings Settings;
    Settings.DecimalSeparator = U'.';
    return Settings;
}

TEST(StrToCurr, ReadsAmountsExactly)
{
    // Cutting comes after scaling: "12345E-8" is 0.00012345, or 1.2345 units, and gives 1. The two
    // limits differ by one unit because the negative range of a 64-bit integer reaches one
    // further. A zero amount stays zero whatever its exponent.
    const struct { std::string_view Source; std::int64_t Units; } Cases[] = {
        {" 12.5 ", 125000},
        {"-0.0001", -1},
        {"+7", 70000},
        {"0.1", 1000},
        {"12.", 120000},
        {".5", 5000},
        // Digits beyond the fourth decimal are cut off, towards zero.
        {"0.12345", 1234},
        {"1.99999", 19999},
        {"-1.99999", -19999},
        // The exponent scales the whole amount.
        {"1.5E2", 1500000},
        {"1.5e+2", 1500000},
        {"15E-1", 15000},
        {"12345E-8", 1},
        {"-25e-1", -25000},
        {"0E99999999", 0},
        {"9E14", 9000000000000000000},
        {"922337203685477.5807", INT64_MAX},
        {"-922337203685477.5808", INT64_MIN},
        // A character of code 0 ends the text.
        {"12.5\0garbage"sv, 125000},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Source);
        Currency Value;
        // Stops at the first text that is refused, since Value would then hold nothing worth
        // comparing.
        ASSERT_TRUE(TextToCurrExact(C.Source, Value, Dot()));
        EXPECT_EQ(Value.Value, C.Units);
    }
}

TEST(StrToCurr, RefusesWhatIsNoAmount)
{
    // Blanks around an amount are accepted but a tab is not, nor is a blank inside the number. An
    // exponent mark needs at least one digit before it and one after it.
    const std::string_view Cases[] = {
        "", "   ", "-", "+", "12,5", "\t1", "1 2", "1x", "1.2.3", "- 1", "1E2E3", "0x10",
        // No digit, or an exponent without one.
        ".", "E", "e5", ".e1", "-.", "1e", "1E", "1e+", "1e-", "1.e", "-1e", "1e ", "1e+ 2",
        // Beyond the 64-bit fixed-point range.
        "922337203685477.5808", "-922337203685477.5809", "1E15", "99999999999999999999", "1E99999999",
    };
    for (const std::string_view Source : Cases) {
        SCOPED_TRACE(Source);
        // The 42 is a marker: a refused text must leave the caller's value as it was.
        Currency Value{42};
        EXPECT_FALSE(TextToCurrExact(Source, Value, Dot()));
        EXPECT_EQ(Value.Value, 42);
    }
}

// Python's decimal reads the same texts: the amount in units of 1/10000 cut
// toward zero, or a refusal.
TEST(StrToCurr, ReadsAsPythonsDecimalReads)
{
    // Texts on which the two readers differ by design stay out of this list. Python strips a
    // leading tab, for example, while this reader refuses it.
    const std::vector<std::string> Texts = {
        "1e", "1e+", "1e-", "1.e", "e5", "E", ".", ".e1", "1.", ".5", "-.5", "+7", " 12.5 ", "1e2", "1.5E2",
        "15E-1", "12345E-8", "-25e-1", "0e0", "1E+0", "1.e2", "-0.0001", "0.12345", "1e 2", "1 e2", "--1", "+-1",
        "9E14", "1E15", "922337203685477.5807", "-922337203685477.5808", "922337203685477.5808", "00012.50",
    };
    const std::vector<std::string> Python =
        PythonLines("import sys, decimal\n"
                    "for t in sys.argv[1:]:\n"
                    "    try:\n"
                    "        d = decimal.Decimal(t)\n"
                    "    except decimal.InvalidOperation:\n"
                    "        print('refused'); continue\n"
                    "    u = int((d * 10000).to_integral_value(rounding=decimal.ROUND_DOWN))\n"
                    "    print(u if -2**63 <= u < 2**63 else 'refused')\n",
                    Texts);
    // Each text yields one line, so the counts must agree before the loop indexes both lists.
    ASSERT_EQ(Python.size(), Texts.size());
    for (std::size_t I = 0; I < Texts.size(); ++I) {
        SCOPED_TRACE(Texts[I]);
        Currency Value;
        const bool Read = TextToCurrExact(Texts[I], Value, Dot());
        EXPECT_EQ(Read ? std::to_string(Value.Value) : "refused", Python[I]);
    }
}

TEST(StrToCurr, UsesTheSettingsDecimalSeparator)
{
    TFormatSettings Comma;
    Comma.DecimalSeparator = U',';
    Currency Value;
    EXPECT_TRUE(TextToCurrExact("12,5", Value, Comma));
    EXPECT_EQ(Value.Value, 125000);
    EXPECT_FALSE(TextToCurrExact("12.5", Value, Comma));

    // The UTF-16 form must follow the same separator rule as the UTF-8 one.
    EXPECT_TRUE(TextToCurrExact(u"-3,25"sv, Value, Comma));
    EXPECT_EQ(Value.Value, -32500);
    EXPECT_FALSE(TextToCurrExact(u"3.25"sv, Value, Comma));

    TFormatSettings Momayyez;
    Momayyez.DecimalSeparator = U'\u066B';
    // This separator takes two bytes in UTF-8, so a comparison byte by byte with a single
    // character would miss it.
    EXPECT_TRUE(TextToCurrExact("1\u066B5", Value, Momayyez));
    EXPECT_EQ(Value.Value, 15000);
}

TEST(StrToCurr, StrToCurrExactRaisesOnBadText)
{
    EXPECT_EQ(StrToCurrExact("0.3", Dot()).Value, 3000);
    try {
        StrToCurrExact("12,5", Dot());
        FAIL() << "no exception";
    } catch (const EConvertError& E) {
        EXPECT_EQ(E.Message(), "'12,5' is not a valid floating point value");
    }
}

} // namespace
