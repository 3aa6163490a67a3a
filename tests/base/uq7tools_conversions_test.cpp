/*
 * Checks the conversions between Variant values and text, integers, floats and booleans, along
 * with the number and set helpers beside them. Display and reading of user text follow the process
 * settings, whereas SerializeVariant and UnserializeVariant use a fixed notation with a dot, so
 * stored values do not depend on the locale. Serialised text does not carry its type: the type
 * code has to be kept with it and handed back when reading. Most tests run a table of inputs and
 * expected results, and failures that must raise go through ExpectError.
 */
#include "uq7tools.h"

#include "datetime.h"
#include "sysutils.h"
#include "typinfo.h"
#include "variants.h"

#include "peer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Adds nothing to its base; an instance is needed just for the type code it provides.
class TTestKind : public TCustomVariantType
{
};

// Runs the call and requires an exception of type TError. As the catch also accepts derived
// classes, the class name is compared too, to pin down the exact one. An exception of another type
// is not caught here and fails the test through the framework.
template <class TError, class F>
void ExpectError(F&& Call, std::string_view ClassName, std::string_view Message)
{
    try {
        Call();
        ADD_FAILURE() << "no exception";
    } catch (const TError& E) {
        EXPECT_EQ(std::string_view(E.ClassName()), ClassName);
        EXPECT_EQ(E.Message(), Message);
    }
}

// A TDateTime counts days, with the time as a fraction of a day, so date and time are simply
// added.
TDateTime At(int Year, int Month, int Day, int Hour = 0, int Min = 0, int Sec = 0, int MSec = 0)
{
    return EncodeDate(Year, Month, Day) + EncodeTime(Hour, Min, Sec, MSec);
}

// The process settings are French: "," decimal separator, no-break space
// between thousands, dd/MM/yyyy dates.

TEST(VariantConversions, DisplayText)
{
    // Currency counts ten-thousandths, so 125000 shows as 12.5. Numbers are shown with a dot
    // despite the French settings, while dates follow those settings, and one at midnight shows no
    // time. Booleans are True and False as words, otherwise O and N.
    const struct { Variant Value; bool BoolAsWords; std::string_view Text; } Cases[] = {
        {Variant(42), false, "42"},
        {Variant(static_cast<short>(-7)), false, "-7"},
        {Variant(-5LL), false, "-5"},
        {Variant(UINT64_MAX), false, "18446744073709551615"},
        {Variant(Currency{125000}), false, "12.5"},
        {Variant(1.5), false, "1.5"},
        {Variant(0.25f), false, "0.25"},
        {Variant::FromDate(At(2020, 1, 5)), false, "05/01/2020"},
        {Variant::FromDate(At(2020, 1, 5, 10, 30)), false, "05/01/2020 10:30:00"},
        {Variant("abc"), false, "abc"},
        {Variant(true), true, "True"},
        {Variant(false), true, "False"},
        {Variant(true), false, "O"},
        {Variant(false), false, "N"},
        {Variant::Null(), false, ""},
        {Variant(), false, ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(VariantToString(C.Value, C.BoolAsWords), C.Text);
    }
}

TEST(VariantConversions, CustomKindsShowTheirReference)
{
    // Declared before V so that it is destroyed after it: V carries a type code that belongs to
    // this object.
    TTestKind Kind;
    Variant V;
    // The pointer is just a number and nothing lies behind it. The conversions show its value in
    // hexadecimal and must not follow it.
    V.SetCustom(Kind.VarType(), reinterpret_cast<void*>(std::uintptr_t(0x12ABCDEF)));
    EXPECT_EQ(VariantToString(V, false), "12ABCDEF");
    EXPECT_EQ(SerializeVariant(V), "12ABCDEF");
    EXPECT_EQ(VariantToInteger(V), 0x12ABCDEF);
    EXPECT_FALSE(VarIsOrdinalNotBoolean(V, false));
    // Makes V let go of the made-up pointer before it is destroyed.
    V.ForgetCustom();

    // The object kind of the system, holding a reference it does not own.
    Variant O;
    O.SetCustom(varObject, reinterpret_cast<void*>(std::uintptr_t(0xABC0)));
    EXPECT_EQ(VariantToString(O, true), "ABC0");
    EXPECT_EQ(SerializeVariant(O), "ABC0");
    EXPECT_EQ(VariantToInteger(O), 0xABC0);
    // Only the text and integer conversions give the reference; as a float it is 0 and as a
    // boolean it is false, although it is not null.
    EXPECT_EQ(VariantToFloat(O), 0);
    EXPECT_FALSE(VariantToBoolean(O));
}

TEST(VariantConversions, IntegerValue)
{
    // Halves go to the even neighbour, for floats and currency alike: 2.5 gives 2, 3.5 gives 4,
    // and -3.5001, being past the half, gives -4. Dates are cut towards zero instead, so 2.75
    // gives 2 and -1.5 gives -1. A 64-bit value keeps its low 32 bits, which turns 0x100000005
    // into 5. Text that is not an integer gives 0, and a leading $ means hexadecimal.
    const struct { Variant Value; std::int32_t Integer; } Cases[] = {
        {Variant(2.5), 2},
        {Variant(3.5), 4},
        {Variant(-2.5), -2},
        {Variant(2.6), 3},
        {Variant(Currency{25000}), 2},
        {Variant(Currency{35000}), 4},
        {Variant(Currency{-35001}), -4},
        {Variant(0x100000005LL), 5},
        {Variant::FromDate(2.75), 2},
        {Variant::FromDate(-1.5), -1},
        {Variant("12"), 12},
        {Variant("12a"), 0},
        {Variant("$1F"), 31},
        {Variant(true), 1},
        {Variant(false), 0},
        {Variant::Null(), 0},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(VariantToString(C.Value, true));
        EXPECT_EQ(VariantToInteger(C.Value), C.Integer);
    }
    // A float far too large for an integer raises, unlike the 64-bit integer above, which is cut
    // down without an error.
    ExpectError<EInvalidOp>([] { VariantToInteger(Variant(1e300)); }, "EInvalidOp",
                            "Invalid floating point operation");
}

TEST(VariantConversions, FloatValue)
{
    // Text is tried as a number with the process's decimal comma, then as a date, and gives 0 when
    // it is neither; 31 February does not exist, so it gives 0 as well. A boolean is 0 even when
    // true, whereas VariantToInteger gives 1 for it.
    const struct { Variant Value; double Float; } Cases[] = {
        {Variant(7), 7},
        {Variant(Currency{15000}), 1.5},
        {Variant("1,5"), 1.5},
        {Variant("1e3"), 1000},
        // Not a number: read as a date.
        {Variant("2020-01-05"), At(2020, 1, 5)},
        {Variant("05/01/2020"), At(2020, 1, 5)},
        {Variant("~3 jours"), -(100000 + 16 + 80 * 369)},
        {Variant("31/02/2020"), 0},
        {Variant("abc"), 0},
        {Variant(""), 0},
        {Variant(true), 0},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(VariantToString(C.Value, true));
        EXPECT_EQ(VariantToFloat(C.Value), C.Float);
    }
    // A number text that the process settings cannot read.
    ExpectError<EConvertError>([] { VariantToFloat(Variant("1.5")); }, "EConvertError",
                               "'1.5' is not a valid floating point value");
    // Both of these texts pass as numbers in the FloatText table, so they are not tried as dates;
    // the failed reading is raised rather than turned into 0.
    ExpectError<EConvertError>([] { VariantToFloat(Variant("1 000,25")); }, "EConvertError",
                               "'1 000,25' is not a valid floating point value");
}

TEST(VariantConversions, BooleanValue)
{
    // The words are matched with their case, so "Yes" is true and "yes" is false. Numbers are true
    // when not zero, without rounding: Currency{1} is 0.0001 and still true. A date is false
    // whatever its value.
    const struct { Variant Value; bool Boolean; } Cases[] = {
        {Variant("Oui"), true},  {Variant("Yes"), true},  {Variant("yes"), false},      {Variant("true"), true},
        {Variant("1"), true},    {Variant("0"), false},   {Variant(""), false},         {Variant(2), true},
        {Variant(0.0), false},   {Variant(Currency{1}), true}, {Variant::FromDate(5), false}, {Variant(true), true},
        {Variant::Null(), false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(VariantToString(C.Value, true));
        EXPECT_EQ(VariantToBoolean(C.Value), C.Boolean);
    }
}

TEST(VariantConversions, SerialisesWhateverTheLocale)
{
    // The smallest 64-bit number is written as a subtraction because its digits without the sign
    // do not fit a long long. Dates are written in ISO form down to the millisecond, and text
    // passes through unchanged.
    const struct { Variant Value; std::string_view Text; } Cases[] = {
        {Variant(1.5), "1.5"},
        {Variant(-9223372036854775807LL - 1), "-9223372036854775808"},
        {Variant(UINT64_MAX), "18446744073709551615"},
        {Variant(Currency{125000}), "12.5"},
        {Variant::FromDate(At(2020, 1, 5, 10, 30, 15, 250)), "2020-01-05T10:30:15.250"},
        {Variant("a,b"), "a,b"},
        {Variant(true), "true"},
        {Variant(false), "false"},
        {Variant::Null(), ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(SerializeVariant(C.Value), C.Text);
    }
}

TEST(VariantConversions, UnserialisesByTypeCode)
{
    // The type of the result can differ from the code: the small integer codes give an ordinary
    // integer without narrowing, so varByte with "300" stays 300. Empty text is zero for floats,
    // currency and dates. Boolean words are matched in any case, but the single letter must be a
    // capital O. An unknown code gives a byte of 0 instead of an error.
    const struct { TVarType Code; std::string_view Text; Variant Value; } Cases[] = {
        {varUString, "abc", Variant("abc")},
        {varOleStr, "abc", Variant("abc")},
        {varInteger, "12", Variant(12)},
        {varSmallint, "-3", Variant(-3)},
        {varByte, "300", Variant(300)},
        {varLongWord, "$10", Variant(16)},
        // 64-bit codes keep their whole range.
        {varInt64, "9223372036854775807", Variant(9223372036854775807LL)},
        {varInt64, "-9223372036854775808", Variant(-9223372036854775807LL - 1)},
        {varUInt64, "18446744073709551615", Variant(UINT64_MAX)},
        {varUInt64, "$FFFFFFFFFFFFFFFF", Variant(UINT64_MAX)},
        {varDouble, "1.5", Variant(1.5)},
        {varSingle, "", Variant(0.0)},
        {varCurrency, "", Variant(Currency{0})},
        {varCurrency, "0.1", Variant(Currency{1000})},
        {varDate, "", Variant::FromDate(0)},
        {varDate, "2020-01-05T10:30:15.250", Variant::FromDate(At(2020, 1, 5, 10, 30, 15, 250))},
        {varBoolean, "oui", Variant(true)},
        {varBoolean, "YES", Variant(true)},
        {varBoolean, "O", Variant(true)},
        {varBoolean, "o", Variant(false)},
        {varBoolean, "no", Variant(false)},
        {999, "anything", Variant(static_cast<unsigned char>(0))},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::to_string(C.Code) + " " + std::string(C.Text));
        const Variant V = UnserializeVariant(C.Code, C.Text);
        // The type is compared separately, since VarSameValue looks at the values and can find two
        // numbers of different types equal.
        EXPECT_EQ(V.VarType(), C.Value.VarType());
        EXPECT_TRUE(VarSameValue(V, C.Value));
    }
    // Compares as integers, because at the ends of the range a detour through a double would lose
    // the last digits.
    EXPECT_EQ(UnserializeVariant(varInt64, "9223372036854775807").AsInt64(), INT64_MAX);
    EXPECT_EQ(UnserializeVariant(varUInt64, "18446744073709551615").AsUInt64(), UINT64_MAX);

    // Empty text is an error for integers, unlike for the float codes. The long numbers lie one
    // past the largest signed and unsigned 64-bit values. The first pair is spelled out in full
    // because it fixes the element type that the braced ones convert to.
    for (const auto& [Code, Text] : {std::pair<TVarType, std::string_view>{varInteger, ""},
                                     {varInteger, "1.5"},
                                     {varInt64, "9223372036854775808"},
                                     {varUInt64, "-1"},
                                     {varUInt64, "18446744073709551616"}}) {
        SCOPED_TRACE(Text);
        ExpectError<EConvertError>([&] { UnserializeVariant(Code, Text); }, "EConvertError",
                                   "'" + std::string(Text) + "' is not a valid integer value");
    }
    // Numbers that do not read, or lie beyond their type, are refused rather
    // than read as 0.
    for (const auto& [Code, Text] : {std::pair<TVarType, std::string_view>{varDouble, "abc"},
                                     {varDouble, "1e999"},
                                     {varSingle, "1.5x"},
                                     {varDouble, "1,5"},
                                     {varCurrency, "abc"},
                                     {varCurrency, "1e999"},
                                     {varCurrency, "922337203685477.5808"},
                                     {varCurrency, "-922337203685477.5809"}}) {
        // The two long amounts are one ten-thousandth outside what a 64-bit count of units can
        // hold, at either end. "1,5" is refused because stored numbers take a dot, whatever the
        // process settings.
        SCOPED_TRACE(Text);
        ExpectError<EConvertError>([&] { UnserializeVariant(Code, Text); }, "EConvertError",
                                   "'" + std::string(Text) + "' is not a valid floating point value");
    }
}

// The value of each text as Python's Decimal reads it, in ten-thousandths.
std::vector<std::string> DecimalUnits(const std::vector<std::string>& Texts)
{
    // scaleb(4) moves the decimal point four places, so "12.5" prints 125000. A precision of 60
    // digits leaves room to spare for the 19 digits an amount can have, so nothing is rounded. One
    // line comes back per text, in the same order.
    return PythonLines("import sys, decimal\n"
                       "decimal.getcontext().prec = 60\n"
                       "for t in sys.argv[1:]:\n"
                       "    print(int(decimal.Decimal(t).scaleb(4)))\n",
                       Texts);
}

TEST(VariantConversions, CurrencyComesBackExactly)
{
    // Raw counts of ten-thousandths, from one end of the 64-bit range to the other. The largest
    // ones have more digits than a double can hold, so a conversion that passed through one would
    // come back changed.
    const std::int64_t Units[] = {INT64_MAX, INT64_MIN, 1234567890123456, -1234567890123456,  1,    -1,
                                  0,         10000,     125000,           999999999999999999, -5000};
    std::vector<std::string> Written, Expected;
    for (const std::int64_t U : Units) {
        const std::string Text = SerializeVariant(Variant(Currency{U}));
        SCOPED_TRACE(Text);
        Written.push_back(Text);
        Expected.push_back(std::to_string(U));
        const Variant Back = UnserializeVariant(varCurrency, Text);
        EXPECT_EQ(Back.VarType(), varCurrency);
        // Compares the counts themselves; comparing as floating point could hide a difference in
        // the last digits.
        EXPECT_EQ(Back.AsCurrency().Value, U);
    }
    EXPECT_EQ(Written[2], "123456789012.3456");
    EXPECT_EQ(Written[0], "922337203685477.5807");
    // Python's Decimal reads what we write to the same amount, and what it
    // writes (four decimals kept, or an exponent) reads back to it too.
    EXPECT_EQ(DecimalUnits(Written), Expected);
    const std::vector<std::string> PythonTexts = {
        "922337203685477.5807", "-922337203685477.5808", "0E-4", "1.0000", "-0.0001", "1.2345E+3", "123456789012.3456"};
    const std::int64_t PythonUnits[] = {INT64_MAX, INT64_MIN, 0, 10000, -1, 12345000, 1234567890123456};
    // Confirms the expected counts with Decimal first, so that the loop below measures our reader
    // against numbers already checked.
    EXPECT_EQ(DecimalUnits(PythonTexts), (std::vector<std::string>{"9223372036854775807", "-9223372036854775808", "0",
                                                                   "10000", "-1", "12345000", "1234567890123456"}));
    for (std::size_t I = 0; I < PythonTexts.size(); ++I) {
        SCOPED_TRACE(PythonTexts[I]);
        EXPECT_EQ(UnserializeVariant(varCurrency, PythonTexts[I]).AsCurrency().Value, PythonUnits[I]);
    }
}

TEST(VariantConversions, SerialisedValuesComeBack)
{
    // The 1850 date lies before day zero of TDateTime, 30 December 1899, so its value is negative
    // and also has a time part.
    const Variant Values[] = {Variant(-12), Variant(INT64_MIN), Variant(UINT64_MAX), Variant(0.1),
                              Variant::FromDate(At(1850, 3, 4, 5, 6, 7, 8)), Variant(true), Variant("x y")};
    for (const Variant& V : Values) {
        SCOPED_TRACE(SerializeVariant(V));
        const Variant Back = UnserializeVariant(V.VarType(), SerializeVariant(V));
        // Compares the two serialised texts rather than the values, so it is the stored form that
        // has to be stable from one pass to the next.
        EXPECT_EQ(SerializeVariant(Back), SerializeVariant(V));
    }
}

TEST(TextConversions, DotNumbers)
{
    // FloatToStrDot keeps 15 significant digits, so 123456789012345678 ends in ...346E17, and it
    // turns to an exponent for very small and very large values.
    const struct { double Value; std::string_view Text; } Floats[] = {
        {1.5, "1.5"}, {0.1, "0.1"}, {-0.00001, "-1E-5"}, {1e20, "1E20"}, {123456789012345678.0, "1.23456789012346E17"},
        {100, "100"},
    };
    for (const auto& C : Floats) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(FloatToStrDot(C.Value), C.Text);
        // The expected value comes from the text and not from Value, because a number cut to 15
        // digits does not read back to the original.
        EXPECT_EQ(StrToFloatDot(C.Text), std::stod(std::string(C.Text)));
    }
    EXPECT_EQ(CurrToStrDot(Currency{125000}), "12.5");
    EXPECT_EQ(CurrToStrDot(Currency{-1}), "-0.0001");
    // StrToFloatDot answers unreadable text with 0, where UnserializeVariant raises an error.
    EXPECT_EQ(StrToFloatDot("1,5"), 0);
    EXPECT_EQ(StrToFloatDot("abc"), 0);

    // Decimals past the fourth are cut off, not rounded: "1.99999" gives 19999. Outer spaces are
    // accepted. A comma, empty text and an amount beyond the currency range, such as 1E15, give 0.
    const struct { std::string_view Text; std::int64_t Units; } Amounts[] = {
        {"0.1", 1000}, {" 12.5 ", 125000}, {"1.99999", 19999}, {"1.5E2", 1500000}, {"12,5", 0}, {"", 0},
        {"1E15", 0},
    };
    for (const auto& C : Amounts) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(StrToCurrDot(C.Text).Value, C.Units);
    }
    EXPECT_EQ(StrToIntDefault("12", 7), 12);
    EXPECT_EQ(StrToIntDefault("x", 7), 7);
    // The $ prefix is read as hexadecimal, so $10 is 16 and the default is not used.
    EXPECT_EQ(StrToIntDefault("$10", 7), 16);
}

TEST(TextConversions, IntegerText)
{
    // True means decimal digits with at most a sign in front and a value within 32 bits. The range
    // is judged by value and not by length, so ten digits with leading zeros pass while 2147483648
    // does not. Hexadecimal text is refused, though StrToIntDefault reads it.
    const struct { std::string_view Text; bool Ok; } Cases[] = {
        {"", false},          {"+", false},          {"-", false},         {"+ 1", false},       {" 1", false},
        {"1a", false},        {"$10", false},        {"12", true},         {"-12", true},        {"+7", true},
        {"2147483647", true}, {"2147483648", false}, {"-2147483648", true}, {"-2147483649", false},
        {"0000000012", true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(IsIntegerText(C.Text), C.Ok);
    }
}

// Changes just the two separators and leaves the other settings as they were passed in.
void QuoteThousands(TFormatSettings& Settings)
{
    Settings.DecimalSeparator = U'.';
    Settings.ThousandSeparator = U'\'';
}

TEST(TextConversions, FloatText)
{
    // The check is looser than the conversion: dot and comma both pass, even in one text, and so
    // do spaces between digits or after the sign. An exponent needs digits on both sides and must
    // be whole. A true result therefore does not promise that the process settings can read the
    // text.
    const struct { std::string_view Text; bool Ok; } Cases[] = {
        {"1,5", true},  {"1.5", true},  {"1 000,25", true}, {"1\u00A0000,25", true}, {"1e5", true}, {"-1,5", true},
        {"- 1", true},  {"+1E-3", true}, {"1,2.3", true},    {"1e", false},          {"e5", false}, {"1x", false},
        {"", false},    {"-", false},    {"- ", false},      {"E", false},           {".", false},  {"1e1.5", false},
        {"1'000", false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(IsFloatText(C.Text), C.Ok);
    }

    // The calling thread's settings, when a higher layer gives them.
    GlbFormatSettingsHook = &QuoteThousands;
    EXPECT_TRUE(IsFloatText("1'000.5"));
    // The thousands separator is not held to groups of three and may even come straight after the
    // sign.
    EXPECT_TRUE(IsFloatText("-'1"));
    // With the hook in place the no-break space is no longer the separator, so text accepted in
    // the table above is now refused.
    EXPECT_FALSE(IsFloatText("1\u00A0000"));
    // The hook is a global pointer, so left in place it would change the result of later tests.
    GlbFormatSettingsHook = nullptr;
}

constexpr const char* LetterNames[] = {"a", "b", "c", "d"};
constexpr TTypeInfo LetterType = MakeEnumType("TLetter", LetterNames);
constexpr TTypeInfo LettersType = MakeSetType("TLetters", LetterType);

TEST(TextConversions, SetText)
{
    // Bit N stands for the Nth name counted from 0, so 0b101 gives a and c. The brackets are a
    // separate choice and appear even around an empty set.
    const struct { std::uint64_t Bits; bool Brackets; std::string_view Text; } Cases[] = {
        {0, true, "[]"}, {0, false, ""}, {0b101, false, "a,c"}, {0b1111, true, "[a,b,c,d]"}, {0b1000, true, "[d]"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(SetToText(&LettersType, C.Bits, C.Brackets), C.Text);
    }
    // Without a type there are no names to write, and the result is empty even with brackets asked
    // for. TextToSet treats a missing type as an error instead.
    EXPECT_EQ(SetToText(nullptr, 0b1, true), "");

    // Commas and spaces both separate names, brackets are optional and case is ignored. A name the
    // type does not have, such as x, is skipped without an error.
    const struct { std::string_view Text; std::uint64_t Bits; } Words[] = {
        {"[a, b,c]", 0b111}, {" [ d ,x] ", 0b1000}, {"b c", 0b110}, {"", 0}, {"[]", 0}, {"[A,b]", 0b11},
    };
    for (const auto& C : Words) {
        SCOPED_TRACE(C.Text);
        // Starts with bits that belong to none of the four names, so a result that was merely
        // added to the old value would show.
        std::uint64_t Bits = 0xFF00;
        TextToSet(&LettersType, C.Text, Bits);
        EXPECT_EQ(Bits, C.Bits);
    }

    std::uint64_t Bits = 0;
    // The two directions word the same mistake differently, and each message is compared in full.
    ExpectError<Exception>([] { SetToText(&TypeInfoInteger, 0, false); }, "Exception",
                           "Le type Integer n'est pas a set type");
    ExpectError<Exception>([&] { TextToSet(nullptr, "a", Bits); }, "Exception", "Le type n'est pas defini.");
    ExpectError<Exception>([&] { TextToSet(&TypeInfoInteger, "a", Bits); }, "Exception",
                           "Le type Integer n'est pas un type \"set\"");
}

} // namespace
