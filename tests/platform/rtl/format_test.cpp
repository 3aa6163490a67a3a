/*
 * Checks the conversions between values and text: Format directives, number pictures, integer and
 * hexadecimal texts, floating-point texts and the fixed-point Currency. Most tests fill a table of
 * cases and run one loop of expectations over it. Conversions that must fail go through
 * ConvertErrorOf, so the exact message is compared as well. Calls that pass no settings rely on
 * the process-wide ones being French (decimal comma, no-break space between thousands, euro sign
 * at the end), so a test that changed FormatSettings() would break the others. English results
 * come from settings passed explicitly.
 */
#include "format.h"

#include "sysutils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Joined to the digits with + in the tables, because a hex escape swallows each hex digit after
// it: "\xA0" followed directly by 234 would be read as one oversized escape.
const std::string Nbsp = "\xC2\xA0";  // the French thousand separator
const std::string Euro = "\xE2\x82\xAC";

// Runs Call and hands back the text of the EConvertError it raises. An exception of another type
// is not caught here and fails the running test.
template <class F>
std::string ConvertErrorOf(F&& Call)
{
    try {
        Call();
    } catch (const EConvertError& E) {
        return E.Message();
    }
    // This text matches no expected message, so a call that wrongly succeeds shows up plainly in
    // the failed comparison.
    return "(no EConvertError)";
}

} // namespace

TEST(Format, WritesDirectivesWithWidthsAndPrecisions)
{
    const TFormatSettings En = EnglishUSFormatSettings();
    // Actual is computed while the table is being filled, so a Format call that throws ends the
    // test before the first comparison.
    struct Case { std::string Expected; std::string Actual; };
    // Hexadecimal output follows the argument's type: -1 as int gives 8 digits, as 64-bit integer
    // 16. A half is rounded on the decimal digits: 2.675 gives 2,68 although the nearest double
    // lies slightly below it. A value that rounds to zero loses its sign, as -0.001 does. An index
    // also moves the running position, so "%0:s %s" goes on with argument 1. A width taken through
    // * may be negative and then aligns left. Currency holds ten-thousandths, so 12345000 is
    // 1234,50.
    const Case Cases[] = {
        {"a - b", Format("%s - %s", {"a", std::string("b")})},
        {"x", Format("%S", {"x"})},
        {"42 -7", Format("%d %D", {42, -7})},
        {"0042 -0042", Format("%.4d %.4d", {42, -42})},
        {"   42|42   |", Format("%5d|%-5d|", {42, 42})},
        {"FF FF", Format("%x %X", {255, 255})},
        {"     ABC", Format("%8x", {0xABC})},
        {"00000ABC", Format("%.8X", {0xABC})},
        {"0A", Format("%.2x", {10})},
        {"%E9", Format("%%%.2x", {0xE9})},
        {"FFFFFFFF", Format("%x", {-1})},
        {"FFFFFFFFFFFFFFFF", Format("%x", {std::int64_t(-1)})},
        {"4294967295", Format("%u", {-1})},
        {"18446744073709551615", Format("%d", {UINT64_MAX})},
        {"9223372036854775807", Format("%d", {INT64_MAX})},
        {"1,50 2,000  3,14", Format("%f %.3f %5.2f", {1.5, 2.0, 3.14159})},
        {"3 -3 0,00", Format("%.0f %.0f %f", {2.5, -2.5, -0.001})},
        {"2,68", Format("%.2f", {2.675})},
        {"1" + Nbsp + "234" + Nbsp + "567,89", Format("%n", {1234567.891})},
        {"1" + Nbsp + "234,50 " + Euro, Format("%m", {Currency{12345000}})},
        {"-5,00 " + Euro, Format("%m", {-5.0})},
        {"1,23450000000000E+003", Format("%e", {1234.5})},
        {"0,5", Format("%g", {0.5})},
        {"12,3456", Format("%.4f", {Currency{123456}})},
        {"a", Format("%.1s", {"abc"})},
        {"a", Format("%.2s", {"a\xF0\x9F\x98\x80" "b"})},  // never half a surrogate pair
        {"    \xC3\xA9|", Format("%5s|", {"\xC3\xA9"})},      // width in characters
        {"b a", Format("%1:s %0:s", {"a", "b"})},
        {"a b a", Format("%0:s %s %0:s", {"a", "b"})},
        {"   42", Format("%*d", {5, 42})},
        {"42   |", Format("%*d|", {-5, 42})},
        {" |", Format("%*s|", {-1, ""})},
        {"   42", Format("%*d", {std::size_t(5), 42})},
        {"0000000000001234", Format("%p", {reinterpret_cast<const void*>(0x1234)})},
        {"100%", Format("100%%", {})},
        {"c", Format("%s", {'c'})},
        {"1.50 1,234.50 ($5.00)", Format("%.2f %n %m", {1.5, 1234.5, -5.0}, En)},
        {"Invalid OID (31): x", Format("Invalid OID (%d): %s", {31, "x"})},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(C.Actual, C.Expected);
}

TEST(Format, RaisesOnMismatchesMissingArgumentsAndBadDirectives)
{
    // Only its address is used, as a pointer argument that %s must refuse.
    int Local = 0;
    struct Case { std::string Fmt; std::vector<TVarRec> Args; };
    // Types are matched strictly, with no conversion between integer, floating-point, boolean,
    // Currency and text arguments. A directive that ends before its type letter is refused too, as
    // is a width argument that is text. The message quotes the whole format, not just the
    // directive at fault.
    const Case Invalid[] = {
        {"%d", {"x"}},
        {"%x", {1.5}},
        {"%s", {1}},
        {"%s", {true}},
        {"%d", {true}},
        {"%f", {1}},             // an integer is not a floating-point argument
        {"%s", {&Local}},
        {"%p", {1}},
        {"%d", {Currency{1}}},
        {"%", {1}},
        {"%-", {1}},
        {"%5", {1}},
        {"%z", {1}},
        {"%:d", {1}},
        {"%*d", {"5", 1}},
        {"%99999999d", {1}},     // padding beyond reason
        {"%.*s", {1000000, "x"}},
    };
    for (const Case& C : Invalid) {
        SCOPED_TRACE(C.Fmt);
        EXPECT_EQ(ConvertErrorOf([&] { Format(C.Fmt, C.Args, FormatSettings()); }),
                  "Format '" + C.Fmt + "' invalid or incompatible with argument");
    }
    // Directives that are well formed but run out of arguments. "%2:s" asks for a third argument
    // where only 0 and 1 exist, and "%*d" uses up its single 5 as the width, which leaves nothing
    // to print.
    const Case Missing[] = {
        {"%d %d", {1}},
        {"%s", {}},
        {"%2:s", {"a", "b"}},
        {"%*d", {5}},
    };
    for (const Case& C : Missing) {
        SCOPED_TRACE(C.Fmt);
        // The arguments come as a vector here, so the table can hold lists of different lengths,
        // an empty one included.
        EXPECT_EQ(ConvertErrorOf([&] { Format(C.Fmt, C.Args, FormatSettings()); }),
                  "No argument for format '" + C.Fmt + "'");
    }
}

TEST(FloatToStr, WritesTheGeneralForm)
{
    const TFormatSettings En = EnglishUSFormatSettings();
    struct Case { double Value; const char* French; const char* English; };
    // Values are cut to 15 significant digits, which hides binary noise: 0.1 + 0.2 is
    // 0.30000000000000004 and prints as 0,3. The same rounding carries 999999999999999.9 up to
    // 1E15. Plain notation covers 0.0001 up to 15 integer digits; 0.00001 and 1e15 are the first
    // values on either side to get an exponent. Negative zero prints without its sign.
    const Case Cases[] = {
        {0.0, "0", "0"},
        {-0.0, "0", "0"},
        {1.5, "1,5", "1.5"},
        {-2.25, "-2,25", "-2.25"},
        {100, "100", "100"},
        {0.1 + 0.2, "0,3", "0.3"},
        {1.0 / 3, "0,333333333333333", "0.333333333333333"},
        {2.0 / 3, "0,666666666666667", "0.666666666666667"},
        {0.0001, "0,0001", "0.0001"},
        {0.00001, "1E-5", "1E-5"},
        {1e-6, "1E-6", "1E-6"},
        {-1.5e-10, "-1,5E-10", "-1.5E-10"},
        {123456789012345.0, "123456789012345", "123456789012345"},
        {1e15, "1E15", "1E15"},
        {999999999999999.9, "1E15", "1E15"},
        {1.5e20, "1,5E20", "1.5E20"},
        {1e100, "1E100", "1E100"},
        {1234567.125, "1234567,125", "1234567.125"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN", "NAN"},
        {-std::numeric_limits<double>::infinity(), "-INF", "-INF"},
    };
    for (const Case& C : Cases) {
        // The English text names the row in a failure, since the loop itself gives no hint which
        // value was tried.
        SCOPED_TRACE(C.English);
        EXPECT_EQ(FloatToStr(C.Value), C.French);
        EXPECT_EQ(FloatToStr(C.Value, En), C.English);
    }
}

TEST(FloatToStrF, WritesEachForm)
{
    const TFormatSettings En = EnglishUSFormatSettings();
    // Precision counts significant digits, so 1.2345 becomes 1.235 with 4. The last number is the
    // least count of exponent digits: 2 gives E+03, and 0 on the next line gives E-4.
    EXPECT_EQ(FloatToStrF(1234.5, ffExponent, 4, 2, En), "1.235E+03");
    EXPECT_EQ(FloatToStrF(-0.00012, ffExponent, 3, 0, En), "-1.20E-4");
    EXPECT_EQ(FloatToStrF(1234.567, ffFixed, 15, 2, En), "1234.57");
    // The precision applies before the decimals: 3 significant digits leave 1.23, which is then
    // filled with zeros to 5 decimals.
    EXPECT_EQ(FloatToStrF(1.23456789, ffFixed, 3, 5, En), "1.23000");
    EXPECT_EQ(FloatToStrF(1234567.891, ffNumber, 15, 1, En), "1,234,567.9");
    // The integer part has 21 digits, more than the precision of 15, so the fixed form gives way
    // to the general one.
    EXPECT_EQ(FloatToStrF(1e20, ffFixed, 15, 2, En), "1E20");
    // The sign's place comes from the settings: brackets in the English ones, a leading minus in
    // the French ones two lines below.
    EXPECT_EQ(FloatToStrF(-1234.5, ffCurrency, 15, 2, En), "($1,234.50)");
    EXPECT_EQ(FloatToStrF(1234.5, ffCurrency, 15, 2), "1" + Nbsp + "234,50 " + Euro);
    // With no decimals, the half in 1234.5 is rounded away from zero, to 1235.
    EXPECT_EQ(FloatToStrF(-1234.5, ffCurrency, 15, 0), "-1" + Nbsp + "235 " + Euro);
    // In the general form the last argument pads the exponent, here to three digits.
    EXPECT_EQ(FloatToStrF(1e-6, ffGeneral, 15, 3), "1E-006");
}

TEST(FormatFloat, FollowsPictures)
{
    const TFormatSettings En = EnglishUSFormatSettings();
    // The expected texts are std::string, not const char*, because some rows are put together with
    // Nbsp at run time.
    struct Case { const char* Picture; double Value; std::string French; std::string English; };
    // Sections separated by semicolons serve positive, negative and zero values, and the choice is
    // made after rounding: -0.001 under "0.00" is zero and takes the third section. Without a
    // third one, -0.2 under "0;(0)" takes the first and shows no brackets. An empty negative
    // section falls back on the first with a minus sign. Quoted semicolons do not split. The
    // percent sign is plain text and multiplies nothing. E+ writes the sign of a positive
    // exponent, E- leaves it out. An empty picture, or a value as large as 1e20, gives the general
    // form.
    const Case Cases[] = {
        {"0.00", 1.5, "1,50", "1.50"},
        {"#,##0.00", 1234567.891, "1" + Nbsp + "234" + Nbsp + "567,89", "1,234,567.89"},
        {"#,##0", 999.5, "1" + Nbsp + "000", "1,000"},
        {"#,##0", -12, "-12", "-12"},
        {"0", 2.5, "3", "3"},
        {"0", -2.5, "-3", "-3"},
        {"0.00", 2.675, "2,68", "2.68"},
        {"0.##", 1.5, "1,5", "1.5"},
        {"0.##", 2, "2", "2"},
        {"0.0#", 2, "2,0", "2.0"},
        {"#.##", 0.5, ",5", ".5"},
        {"#", 0, "", ""},
        {"000", 7, "007", "007"},
        {"000", 12345, "12345", "12345"},
        {"00-00", 1234, "12-34", "12-34"},
        {"0.00;(0.00);'zero'", -1.5, "(1,50)", "(1.50)"},
        {"0.00;(0.00);'zero'", 0, "zero", "zero"},
        {"0.00;(0.00);'zero'", -0.001, "zero", "zero"},
        {"0.00;;zero", -1.5, "-1,50", "-1.50"},
        {"0;(0)", -0.2, "0", "0"},
        {"0.00", -0.001, "0,00", "0.00"},
        {"0.0%", 12.5, "12,5%", "12.5%"},
        {"0.00E+00", 1234.5, "1,23E+03", "1.23E+03"},
        {"0.00E-00", 1234.5, "1,23E03", "1.23E03"},
        {"0.00E-00", 0.00012, "1,20E-04", "1.20E-04"},
        {"0.###E+0", 1234.5, "1,235E+3", "1.235E+3"},
        {"'Total: '0.00", 5, "Total: 5,00", "Total: 5.00"},
        {"\"x;y\"0", 5, "x;y5", "x;y5"},
        {"0.00 \xE2\x82\xAC", 3, "3,00 \xE2\x82\xAC", "3.00 \xE2\x82\xAC"},
        {"", 1.5, "1,5", "1.5"},
        {"0", 1e20, "1E20", "1E20"},
    };
    for (const Case& C : Cases) {
        // Several rows share a picture, so the value is needed to tell them apart.
        SCOPED_TRACE(testing::Message() << C.Picture << " " << C.Value);
        EXPECT_EQ(FormatFloat(C.Picture, C.Value), C.French);
        EXPECT_EQ(FormatFloat(C.Picture, C.Value, En), C.English);
    }
}

TEST(FormatCurr, FormatsExactAmounts)
{
    const TFormatSettings En = EnglishUSFormatSettings();
    // Currency{12345} is 12345 ten-thousandths, that is 1.2345.
    EXPECT_EQ(FormatCurr("0.0000", Currency{12345}), "1,2345");
    EXPECT_EQ(FormatCurr("#,##0.00", Currency{123456789}), "12" + Nbsp + "345,68");
    // A comma anywhere before the decimals turns grouping on, even with no digit place in front of
    // it.
    EXPECT_EQ(FormatCurr(",0.00", Currency{-123456789}, En), "-12,345.68");
    // 922337203685477.5807 has 19 significant digits, more than a double can carry. The exact
    // cents show that the amount is formatted without passing through one.
    EXPECT_EQ(FormatCurr("0.00", MaxCurrency, En), "922337203685477.58");
    EXPECT_EQ(FormatCurr("0.00", MinCurrency, En), "-922337203685477.58");
    EXPECT_EQ(FormatCurr("", Currency{15000}), "1,5");
}

TEST(StrToInt, ReadsDecimalAndHexadecimalTexts)
{
    struct Case { const char* Text; int Expected; };
    // Leading spaces are skipped. Hexadecimal digits fill the 32 bits as they are, so $FFFFFFFF is
    // -1, while decimal texts must lie in the signed range.
    const Case Valid[] = {
        {"42", 42}, {"  42", 42}, {"-42", -42}, {"+7", 7}, {"007", 7},
        {"$FF", 255}, {"x1F", 31}, {"X1f", 31}, {"0x10", 16}, {"0X10", 16}, {" $a", 10},
        {"$FFFFFFFF", -1}, {"2147483647", 2147483647}, {"-2147483648", INT32_MIN},
    };
    for (const Case& C : Valid) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(StrToInt(C.Text), C.Expected);
    }
    // Trailing spaces, tabs and a sign before a hexadecimal prefix are refused. A prefix without
    // digits is no number, and $100000000 needs a 33rd bit.
    const char* Invalid[] = {
        "", " ", "42 ", "4 2", "\t5", "1.5", "abc", "-", "2147483648", "-2147483649",
        "-$10", "+0x10", "$", "0x", "x", "$100000000", "$G",
    };
    for (const char* Text : Invalid) {
        SCOPED_TRACE(Text);
        int Value = 99;
        // The three entry points must agree on each bad text: one answers false, one gives the
        // default, one raises with the text quoted unchanged.
        EXPECT_FALSE(TryStrToInt(Text, Value));
        EXPECT_EQ(StrToIntDef(Text, -5), -5);
        EXPECT_EQ(ConvertErrorOf([&] { StrToInt(Text); }), "'" + std::string(Text) + "' is not a valid integer value");
    }
    EXPECT_EQ(StrToInt64("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(StrToInt64("2147483648"), 2147483648LL);
    // The 64-bit reading follows the same rule: sixteen F digits fill all the bits and give -1.
    EXPECT_EQ(StrToInt64("$FFFFFFFFFFFFFFFF"), -1);
    EXPECT_EQ(StrToInt64Def("9223372036854775808", 3), 3);
}

TEST(IntToHex, WritesUpperCaseDigits)
{
    EXPECT_EQ(IntToHex(255, 4), "00FF");
    // The digit count is a minimum, so nothing is cut off: asking for 2 still writes all 8 digits
    // of a 32-bit -1.
    EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFF");
    EXPECT_EQ(IntToHex(std::int64_t(-1), 1), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(IntToHex(0xABCDEFu, 0), "ABCDEF");
}

TEST(BinToHex, WritesTwoDigitsAByteInOrder)
{
    // The length is given because the first byte is zero; without it the string would end there
    // and be empty.
    const std::string Bytes("\x00\x0F\xA5\xFF", 4);
    EXPECT_EQ(BinToHex(Bytes), "000FA5FF");
    EXPECT_EQ(BinToHex(Bytes, /*LowerDigits=*/true), "000fa5ff");
    EXPECT_EQ(BinToHex(""), "");
}

TEST(StrToFloat, ReadsWithTheSettingsDecimalSeparator)
{
    const TFormatSettings En = EnglishUSFormatSettings();
    // A null Settings stands for the process-wide French ones, which the loops below put in its
    // place.
    struct Case { const char* Text; const TFormatSettings* Settings; double Expected; };
    // Unlike integers, these texts may have spaces on both sides, and digits may be missing on one
    // side of the comma. The largest double is still read, and 1e-400, too small for a double,
    // quietly becomes 0.
    const Case Valid[] = {
        {"1,5", nullptr, 1.5}, {" 1,5 ", nullptr, 1.5}, {"-2,5e3", nullptr, -2500}, {",5", nullptr, 0.5},
        {"5,", nullptr, 5}, {"+1E2", nullptr, 100}, {"1.5", &En, 1.5}, {"1,6e308", nullptr, 1.6e308},
        {"-1,71e308", nullptr, -1.71e308}, {"1,7976931348623157e308", nullptr, 1.7976931348623157e308},
        {"1e-400", nullptr, 0}, {"0", nullptr, 0},
    };
    for (const Case& C : Valid) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(StrToFloat(C.Text, C.Settings ? *C.Settings : FormatSettings()), C.Expected);
    }
    struct Bad { const char* Text; const TFormatSettings* Settings; };
    // Thousand separators are refused even when they are the settings' own, as are names such as
    // inf and nan. Overflow is an error, unlike underflow: 1,7976931348623159e308 is just beyond
    // the largest double.
    const Bad Invalid[] = {
        {"1.5", nullptr}, {"1,5", &En}, {"", nullptr}, {" ", nullptr}, {"abc", nullptr}, {"1" "\xC2\xA0" "000", nullptr},
        {"1 000", nullptr}, {"1e", nullptr}, {"1e+", nullptr}, {",", nullptr}, {"-", nullptr}, {"inf", nullptr},
        {"nan", nullptr}, {"1e400", nullptr}, {"1,8e308", nullptr}, {"-1,7976931348623159e308", nullptr}, {"1,5x", nullptr},
    };
    for (const Bad& C : Invalid) {
        SCOPED_TRACE(C.Text);
        const TFormatSettings& S = C.Settings ? *C.Settings : FormatSettings();
        double Value = 7;
        EXPECT_FALSE(TryStrToFloat(C.Text, Value, S));
        // A failed try must leave the caller's variable as it was.
        EXPECT_EQ(Value, 7);
        EXPECT_EQ(StrToFloatDef(C.Text, -1, S), -1);
        EXPECT_EQ(ConvertErrorOf([&] { StrToFloat(C.Text, S); }),
                  "'" + std::string(C.Text) + "' is not a valid floating point value");
    }
}

TEST(Currency, ReadsTextExactlyWithBankersRounding)
{
    struct Case { const char* Text; std::int64_t Units; };
    // Digits beyond the fourth decimal are rounded half to even. 0,00005 is 0.5 unit and gives 0,
    // and 0,00015 is 1.5 units and gives 2. 0,000151 is past the half and goes up regardless, and
    // 1,99995 is 19999.5 units and gives 20000. The two extreme amounts must come out exact to the
    // last unit.
    const Case Valid[] = {
        {"12,5", 125000}, {" -0,0001 ", -1}, {"0,1", 1000}, {"0,00005", 0}, {"0,00015", 2},
        {"0,000151", 2}, {"1,5E2", 1500000}, {"922337203685477,5807", INT64_MAX},
        {"-922337203685477,5808", INT64_MIN}, {"1,99995", 20000},
    };
    for (const Case& C : Valid) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(StrToCurr(C.Text).Value, C.Units);
    }
    // The first text is one unit above the largest amount and must fail rather than wrap round to
    // a negative one.
    for (const char* Text : {"922337203685477,5808", "1.5", "", "1,5,5", "x"}) {
        SCOPED_TRACE(Text);
        Currency Value;
        EXPECT_FALSE(TryStrToCurr(Text, Value));
        EXPECT_EQ(ConvertErrorOf([&] { StrToCurr(Text); }),
                  "'" + std::string(Text) + "' is not a valid floating point value");
    }
    EXPECT_EQ(StrToCurr("1.25", EnglishUSFormatSettings()).Value, 12500);
}

TEST(Currency, ConvertsAndCountsExactly)
{
    EXPECT_EQ(FloatToCurr(1.5).Value, 15000);
    EXPECT_EQ(FloatToCurr(0.00005).Value, 0);    // 0.5 unit: half to even
    // 12.5 units go down to the even 12, while the 13.5 units of the next line go up to 14.
    EXPECT_EQ(FloatToCurr(0.00125).Value, 12);
    EXPECT_EQ(FloatToCurr(0.00135).Value, 14);
    EXPECT_EQ(FloatToCurr(-0.00135).Value, -14);
    EXPECT_EQ(ConvertErrorOf([] { FloatToCurr(1e300); }), "'1e+300' is not a valid currency value");
    // Only the end of the message is compared, which leaves open how NaN itself is written.
    EXPECT_EQ(ConvertErrorOf([] { FloatToCurr(std::nan("")); }).find("is not a valid currency value") != std::string::npos,
              true);

    EXPECT_EQ(CurrToStr(Currency{125000}), "12,5");
    EXPECT_EQ(CurrToStr(Currency{-1}), "-0,0001");
    EXPECT_EQ(CurrToStr(Currency{30000}, EnglishUSFormatSettings()), "3");
    // ToText takes no settings and writes a dot even while the process-wide settings use a comma.
    EXPECT_EQ(MinCurrency.ToText(), "-922337203685477.5808");

    // FromInt64 takes whole amounts, so A holds 20000 units, while the braces on the next line
    // take raw units: B is 0.5.
    const Currency A = Currency::FromInt64(2);
    const Currency B{5000};
    EXPECT_EQ((A + B).Value, 25000);
    EXPECT_EQ((A - B).Value, 15000);
    EXPECT_EQ((-B).Value, -5000);
    EXPECT_LT(B, A);
    EXPECT_DOUBLE_EQ((A + B).ToDouble(), 2.5);
    EXPECT_THROW(MaxCurrency + Currency{1}, EInvalidOp);
    // The negative range reaches one unit further than the positive one, so the smallest amount
    // has no opposite and negating it must raise.
    EXPECT_THROW(-MinCurrency, EInvalidOp);
}
