/*
 * Turns Variant values into text, numbers and booleans, and text back into variants and sets. The
 * converters first sort the type code into a TValueKind through KindOf and then switch on it, so a
 * new type code is added there. Two text forms exist: VariantToString writes for display, with
 * dates in the format settings in force, while SerializeVariant writes a locale-free form that
 * UnserializeVariant reads back, given the type code, which the text does not carry.
 * UnserializeVariant raises on a number it can't read, whereas the VariantTo functions mostly fall
 * back to 0 or false.
 */
#include "varconv.h"

#include "custvariants.h"
#include "iso8601.h"
#include "ureldate.h"
#include "ustrtocurr.h"

#include "datetime.h"
#include "format.h"
#include "sysutils.h"
#include "ustring.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

// IsFloatText hands its copy of the format settings to this hook before it looks at separators;
// nullptr leaves them as they are.
TFormatSettingsHook GlbFormatSettingsHook = nullptr;

namespace {

enum class TValueKind { Integer, Currency, Float, Date, String, Boolean, Custom, Other };

TValueKind KindOf(const Variant& V)
{
    // Tested before the type code, so a custom variant is Custom whatever code it carries.
    if (V.IsCustom())
        return TValueKind::Custom;
    switch (V.VarType()) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varUInt64:
        return TValueKind::Integer;
    case varCurrency:
        return TValueKind::Currency;
    case varSingle:
    case varDouble:
        return TValueKind::Float;
    case varDate:
        return TValueKind::Date;
    case varOleStr:
    case varString:
    case varUString:
        return TValueKind::String;
    case varBoolean:
        return TValueKind::Boolean;
    // Null, empty and other unlisted codes end here; the converters then give an empty text, 0 or
    // false.
    default:
        return TValueKind::Other;
    }
}

// Only the decimal separator is set; the other fields keep the defaults of a new TFormatSettings.
TFormatSettings DotFormat()
{
    TFormatSettings Settings;
    Settings.DecimalSeparator = U'.';
    return Settings;
}

// Keeps the low 32 bits of the reference. With 64-bit pointers two objects can share them, so the
// result can't be turned back into a reference.
std::uint32_t ReferenceBits(const Variant& V)
{
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(V.VPointer()));
}

std::string IntegerText(const Variant& V)
{
    // Values above 9223372036854775807 do not fit the signed road, so the unsigned type has its
    // own.
    if (V.VarType() == varUInt64)
        return std::to_string(V.AsUInt64());
    return std::to_string(V.AsInt64());
}

// Wraps instead of saturating or raising: 4294967297 gives 1 and 2147483648 gives -2147483648.
std::int32_t Low32(std::int64_t Value)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(Value));
}

// Works on the scaled integer, so no precision is lost through a double. With a scale of 10000,
// 2.5 is 25000: Whole is 2, Rest is exactly half and 2 is even, so it stays 2. 3.5 goes to 4, and
// -3.5 has Whole -3 and Rest -5000 and goes to -4.
std::int64_t RoundHalfEven(Currency Value)
{
    std::int64_t Whole = Value.Value / Currency::Scale;
    const std::int64_t Rest = Value.Value % Currency::Scale;
    const std::int64_t Half = Currency::Scale / 2;
    const std::int64_t Magnitude = Rest < 0 ? -Rest : Rest;
    if (Magnitude > Half || (Magnitude == Half && Whole % 2 != 0))
        Whole += Rest < 0 ? -1 : 1;
    return Whole;
}

// Follows the rounding mode in force; under the default one 2.5 gives 2 and 3.5 gives 4. The range
// test is written as a negated condition so that NaN, which fails every comparison, raises too
// instead of reaching a cast with an undefined result.
std::int64_t RoundHalfEven(double Value)
{
    const double Rounded = std::nearbyint(Value);
    // 2^63 is the first double beyond the 64-bit range.
    if (!(Rounded >= -9223372036854775808.0 && Rounded < 9223372036854775808.0))
        throw EInvalidOp("Invalid floating point operation");
    return static_cast<std::int64_t>(Rounded);
}

[[noreturn]] void RaiseNotInteger(std::string_view Text)
{
    throw EConvertError("'" + std::string(Text) + "' is not a valid integer value");
}

[[noreturn]] void RaiseNotFloat(std::string_view Text)
{
    throw EConvertError("'" + std::string(Text) + "' is not a valid floating point value");
}

// Integer texts as the platform reads them, over the whole unsigned range.
std::uint64_t StrToUInt64(std::string_view Text)
{
    std::string_view S = Text;
    // Blanks are skipped in front only; for a decimal text, one at the end is refused by the end
    // test below.
    while (!S.empty() && S.front() == ' ')
        S.remove_prefix(1);
    const bool Hex = !S.empty() && (S[0] == '$' || S[0] == 'x' || S[0] == 'X' || S.starts_with("0x") ||
                                    S.starts_with("0X"));
    if (Hex) {
        // The digits give the value's bits.
        std::int64_t Bits = 0;
        if (!TryStrToInt64(S, Bits))
            RaiseNotInteger(Text);
        // The cast keeps the bit pattern, so a text whose bits read as -1 gives
        // 18446744073709551615.
        return static_cast<std::uint64_t>(Bits);
    }
    if (!S.empty() && S[0] == '+')
        S.remove_prefix(1);
    std::uint64_t Value = 0;
    const auto [End, Error] = std::from_chars(S.data(), S.data() + S.size(), Value);
    // The end test refuses trailing characters, as in "12a", and Error catches
    // 18446744073709551616, one past the range. The first-digit test refuses "-1", and "++1" too,
    // since a single plus was removed above.
    if (S.empty() || S[0] < '0' || S[0] > '9' || Error != std::errc() || End != S.data() + S.size())
        RaiseNotInteger(Text);
    return Value;
}

// The single letters must be capitals while the words match in any case: "o" is false, "oui" is
// true. This covers what VariantToString and SerializeVariant write for true; other texts, the
// empty one included, mean false.
bool TextMeansTrue(std::string_view Text)
{
    return Text == "1" || Text == "O" || Text == "Y" || UpperCase(Text) == "TRUE" || UpperCase(Text) == "YES" ||
           UpperCase(Text) == "OUI";
}

} // namespace

bool VarIsInt64(const Variant& V)
{
    return V.VarType() == varInt64;
}

// Booleans count as ordinals unless ExcludeBoolean is set; currencies, floats and dates do not
// count.
bool VarIsOrdinalNotBoolean(const Variant& V, bool ExcludeBoolean)
{
    const TValueKind Kind = KindOf(V);
    return Kind == TValueKind::Integer || (Kind == TValueKind::Boolean && !ExcludeBoolean);
}

bool VarIsCurrency(const Variant& V)
{
    return V.VarType() == varCurrency;
}

bool VarIsDate(const Variant& V)
{
    return V.VarType() == varDate;
}

bool VarIsBoolean(const Variant& V)
{
    return V.VarType() == varBoolean;
}

bool IsStringVarType(TVarType Code)
{
    return Code == varOleStr || Code == varString || Code == varUString;
}

// Numbers take a dot whatever the locale, but dates follow FormatSettings(), so the date texts are
// for display and not for UnserializeVariant.
std::string VariantToString(const Variant& V, bool BoolAsWords)
{
    switch (KindOf(V)) {
    case TValueKind::Integer:
        return IntegerText(V);
    case TValueKind::Currency:
        return CurrToStrDot(V.AsCurrency());
    case TValueKind::Float:
        return FloatToStrDot(V.AsDouble());
    case TValueKind::Date: {
        const double Value = V.AsDate();
        // A fraction means a time of day: 45000.5 shows date and time, 45000 the date alone, so a
        // value at exactly midnight shows no time.
        if (Value != std::trunc(Value))
            return DateTimeToStr(Value, FormatSettings());
        return DateToStr(Value, FormatSettings());
    }
    case TValueKind::String:
        return V.AsString();
    case TValueKind::Boolean:
        if (BoolAsWords)
            return V.AsBoolean() ? "True" : "False";
        // Both VariantToBoolean and TextMeansTrue read "O" as true and "N" as false.
        return V.AsBoolean() ? "O" : "N";
    case TValueKind::Custom:
        return Format("%x", {ReferenceBits(V)});
    case TValueKind::Other:
        break;
    }
    return {};
}

// Results beyond 32 bits wrap through Low32: the float 4294967298 gives 2. A float that is NaN or
// beyond 64 bits raises EInvalidOp instead.
std::int32_t VariantToInteger(const Variant& V)
{
    switch (KindOf(V)) {
    case TValueKind::Integer:
        return Low32(V.VarType() == varUInt64 ? static_cast<std::int64_t>(V.AsUInt64()) : V.AsInt64());
    case TValueKind::Currency:
        return Low32(RoundHalfEven(V.AsCurrency()));
    case TValueKind::Float:
        return Low32(RoundHalfEven(V.AsDouble()));
    case TValueKind::Date:
        // Truncated, not rounded, so that a time in the afternoon stays on its day: 45000.75 gives
        // 45000.
        return Low32(static_cast<std::int64_t>(std::trunc(V.AsDate())));
    case TValueKind::String:
        return StrToIntDef(V.AsString(), 0);
    case TValueKind::Boolean:
        return V.AsBoolean() ? 1 : 0;
    case TValueKind::Custom:
        return static_cast<std::int32_t>(ReferenceBits(V));
    case TValueKind::Other:
        break;
    }
    return 0;
}

double VariantToFloat(const Variant& V)
{
    switch (KindOf(V)) {
    case TValueKind::Integer:
        return V.VarType() == varUInt64 ? static_cast<double>(V.AsUInt64()) : static_cast<double>(V.AsInt64());
    case TValueKind::Currency:
        return V.AsCurrency().ToDouble();
    case TValueKind::Float:
        return V.AsDouble();
    case TValueKind::Date:
        return V.AsDate();
    case TValueKind::String: {
        const std::string Text = V.AsString();
        // The number reading comes first, and a text is tried as a date only when IsFloatText
        // refuses it. The try below covers the date reading alone, so an exception from StrToFloat
        // reaches the caller.
        if (IsFloatText(Text))
            return StrToFloat(Text, FormatSettings());
        if (Text.empty())
            return 0;
        try {
            return StrToDateTimeEx(Text);
        } catch (const Exception&) {
            return 0;
        }
    }
    // Booleans land here as well: true gives 0, while VariantToInteger gives 1.
    default:
        return 0;
    }
}

bool VariantToBoolean(const Variant& V)
{
    switch (KindOf(V)) {
    case TValueKind::Integer:
        return V.VarType() == varUInt64 ? V.AsUInt64() != 0 : V.AsInt64() != 0;
    case TValueKind::Currency:
        // Compares the scaled integer, so the smallest non-zero amount is already true.
        return V.AsCurrency().Value != 0;
    case TValueKind::Float:
        return V.AsDouble() != 0;
    case TValueKind::String: {
        const std::string Text = V.AsString();
        // Looser than TextMeansTrue: a capital O or Y in front is enough, whatever follows.
        // Lower-case "oui" is false here.
        return (!Text.empty() && (Text[0] == 'O' || Text[0] == 'Y')) || UpperCase(Text) == "TRUE" || Text == "1";
    }
    case TValueKind::Boolean:
        return V.AsBoolean();
    default:
        return false;
    }
}

// The caller must keep the type code beside the text, since "1" could come from an integer, a
// float or a string. Custom values are written as reference bits, from which the value can't be
// rebuilt.
std::string SerializeVariant(const Variant& V)
{
    switch (KindOf(V)) {
    case TValueKind::Integer:
        return IntegerText(V);
    case TValueKind::Currency:
        // Exactly, to the fourth decimal: through a double of 15 digits the
        // largest amounts would not come back.
        return CurrToStrDot(V.AsCurrency());
    case TValueKind::Float:
        return FloatToStrDot(V.AsDouble());
    case TValueKind::Date: {
        const double Value = V.AsDate();
        // The time is written even at midnight, unlike in VariantToString, and with milliseconds.
        return DateToISO8601(Value) + "T" + TimeToISO8601(Value, /*WithMs=*/true);
    }
    case TValueKind::String:
        return V.AsString();
    case TValueKind::Boolean:
        return V.AsBoolean() ? "true" : "false";
    case TValueKind::Custom:
        return Format("%x", {ReferenceBits(V)});
    case TValueKind::Other:
        break;
    }
    return {};
}

// VarType picks the reader, not the exact type of the result: varByte and varInteger both give a
// variant made from what StrToInt returns, and varSingle one made from a double.
Variant UnserializeVariant(TVarType VarType, std::string_view Text)
{
    if (IsStringVarType(VarType))
        return Variant(Text);
    switch (VarType) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
        return Variant(StrToInt(Text));
    case varInt64:
        return Variant(static_cast<long long>(StrToInt64(Text)));
    case varUInt64:
        // An empty text raises here, whereas floats, currencies and dates take it as 0.
        return Variant(static_cast<unsigned long long>(StrToUInt64(Text)));
    case varSingle:
    case varDouble: {
        // A number that does not read is refused, as integers are, rather
        // than passed on as 0; an empty text stays 0.
        double Value = 0;
        if (!Text.empty() && !TryStrToFloat(Text, Value, DotFormat()))
            RaiseNotFloat(Text);
        return Variant(Value);
    }
    case varCurrency: {
        Currency Value;
        if (!Text.empty() && !TextToCurrExact(Text, Value, DotFormat()))
            RaiseNotFloat(Text);
        return Variant(Value);
    }
    case varDate:
        return Variant::FromDate(Text.empty() ? 0 : ISO8601ToDateTime(Text));
    case varBoolean:
        return Variant(TextMeansTrue(Text));
    // Codes without a reader give a byte 0 whatever the text, so a null variant does not come back
    // as null.
    default:
        return Variant(static_cast<unsigned char>(0));
    }
}

std::string FloatToStrDot(double Value)
{
    return FloatToStr(Value, DotFormat());
}

std::string CurrToStrDot(Currency Value)
{
    return CurrToStr(Value, DotFormat());
}

// An unreadable text gives 0, which the caller can't tell from a real "0"; UnserializeVariant
// calls TryStrToFloat itself for that reason. StrToCurrDot behaves the same way.
double StrToFloatDot(std::string_view S)
{
    double Value = 0;
    return TryStrToFloat(S, Value, DotFormat()) ? Value : 0;
}

Currency StrToCurrDot(std::string_view S)
{
    Currency Value;
    return TextToCurrExact(S, Value, DotFormat()) ? Value : Currency();
}

bool IsIntegerText(std::string_view S)
{
    if (S.empty())
        return false;
    const std::size_t First = S[0] == '+' || S[0] == '-' ? 1 : 0;
    if (First == S.size())
        return false;
    for (std::size_t I = First; I < S.size(); ++I) {
        if (S[I] < '0' || S[I] > '9')
            return false;
    }
    int Value = 0;
    // Up to nine characters give at most 999999999, which fits 32 bits, so the parse is skipped.
    // From ten on, the sign included, TryStrToInt decides: "2147483647" passes and "2147483648"
    // does not.
    return S.size() < 10 || TryStrToInt(S, Value);
}

// Reads an optional sign and decimal digits, with no blanks or hexadecimal. Value is written only
// on success.
bool TryDecimal(std::string_view S, int& Value)
{
    if (S.empty())
        return false;
    const bool Negative = S[0] == '-';
    std::size_t I = S[0] == '+' || S[0] == '-' ? 1 : 0;
    if (I == S.size())
        return false;
    std::int64_t Result = 0;
    for (; I < S.size(); ++I) {
        if (S[I] < '0' || S[I] > '9')
            return false;
        Result = Result * 10 + (S[I] - '0');
        // Checked after each digit, so the 64-bit Result can't overflow however long the text is.
        // The bound is on the magnitude, so -2147483647 is the lowest value accepted.
        if (Result > INT32_MAX)
            return false;
    }
    Value = static_cast<int>(Negative ? -Result : Result);
    return true;
}

// Checks characters, not grammar: the count and order of separators are not tested, so "1,2.3"
// passes. In "-1 234,5e3" the exponent "3" is an integer text and the mantissa "-1 234,5" holds
// only a sign, digits and separators, so the answer is true.
bool IsFloatText(std::string_view S)
{
    TFormatSettings Settings = FormatSettings();
    if (GlbFormatSettingsHook != nullptr)
        GlbFormatSettingsHook(Settings);

    std::size_t Mark = S.find('e');
    if (Mark == std::string_view::npos)
        Mark = S.find('E');
    const std::string_view Mantissa = S.substr(0, Mark);
    // An exponent mark with nothing after it, as in "1e", fails because IsIntegerText refuses an
    // empty text.
    if (Mark != std::string_view::npos && !IsIntegerText(S.substr(Mark + 1)))
        return false;
    if (Mantissa.empty())
        return false;

    // Compared as a code point, since a thousands separator such as the no-break space takes
    // several bytes in UTF-8. 0 means no separator and must not match a null character.
    const auto IsThousands = [&Settings](char32_t C) {
        return Settings.ThousandSeparator != 0 && C == Settings.ThousandSeparator;
    };
    std::size_t Pos = 0;
    if (Mantissa[0] == '+' || Mantissa[0] == '-') {
        ++Pos;
        if (Pos == Mantissa.size())
            return false;
        std::size_t Next = Pos;
        const char32_t C = NextCodePoint(Mantissa, Next);
        if (IsThousands(C) || C == U' ') {
            Pos = Next;
            if (Pos == Mantissa.size())
                return false;
        }
    }
    bool HasDigit = false;
    while (Pos < Mantissa.size()) {
        // NextCodePoint moves Pos forward, which is what ends this loop.
        const char32_t C = NextCodePoint(Mantissa, Pos);
        if (C >= U'0' && C <= U'9') {
            HasDigit = true;
            continue;
        }
        const bool Separator = C == U'.' || C == U',' || C == U' ' || IsThousands(C) ||
                               (Settings.DecimalSeparator != 0 && C == Settings.DecimalSeparator);
        if (!Separator)
            return false;
    }
    // Separators without any digit, such as ".", are not a number.
    return HasDigit;
}

std::int32_t StrToIntDefault(std::string_view S, std::int32_t Default)
{
    return StrToIntDef(S, Default);
}

std::string SetToText(const TTypeInfo* SetTypeInfo, std::uint64_t SetData, bool Brackets)
{
    if (SetTypeInfo == nullptr)
        return {};
    if (SetTypeInfo->Kind != tkSet || SetTypeInfo->CompType == nullptr)
        throw Exception(Format("Le type %s n'est pas a set type", {SetTypeInfo->Name}));
    const TTypeInfo& Element = *SetTypeInfo->CompType;
    std::string Text;
    // Bit N stands for ordinal N, not for an offset from MinValue: with elements A, B and C from
    // 0, the value 5 gives "A,C". The limits 0 and 64 keep the shift defined, and set bits outside
    // the element range are left out.
    for (std::int64_t Ordinal = Element.MinValue; Ordinal <= Element.MaxValue && Ordinal < 64; ++Ordinal) {
        if (Ordinal < 0 || (SetData & (std::uint64_t(1) << Ordinal)) == 0)
            continue;
        if (!Text.empty())
            Text += ',';
        Text += GetEnumName(Element, Ordinal);
    }
    return Brackets ? "[" + Text + "]" : Text;
}

void TextToSet(const TTypeInfo* SetTypeInfo, std::string_view Text, std::uint64_t& SetData)
{
    if (SetTypeInfo == nullptr)
        throw Exception("Le type n'est pas defini.");
    if (SetTypeInfo->Kind != tkSet || SetTypeInfo->CompType == nullptr)
        throw Exception(Format("Le type %s n'est pas un type \"set\"", {SetTypeInfo->Name}));
    const TTypeInfo& Element = *SetTypeInfo->CompType;
    // Cleared only after the type checks, so a refused type leaves the caller's value untouched.
    SetData = 0;
    std::size_t Pos = 0;
    // Opening brackets are skipped only here; a later one would become part of a name.
    while (Pos < Text.size() && (Text[Pos] == ' ' || Text[Pos] == '['))
        ++Pos;
    const auto IsSeparator = [](char C) { return C == ' ' || C == ',' || C == ']'; };
    while (Pos < Text.size()) {
        while (Pos < Text.size() && IsSeparator(Text[Pos]))
            ++Pos;
        const std::size_t Start = Pos;
        while (Pos < Text.size() && !IsSeparator(Text[Pos]))
            ++Pos;
        // Reached when separators ran to the end of the text, as with the closing bracket; the
        // outer loop then stops.
        if (Pos == Start)
            continue;
        // For "[A, C]" with A as 0 and C as 2, the names set bits 0 and 2 and SetData becomes 5. A
        // name whose ordinal falls outside 0 to 63 is passed over without an error.
        const std::int64_t Ordinal = GetEnumValue(Element, Text.substr(Start, Pos - Start));
        if (Ordinal >= 0 && Ordinal < 64)
            SetData |= std::uint64_t(1) << Ordinal;
    }
}
