#include "ustrtocurr.h"

#include "sysutils.h"
#include "ustring.h"

#include <cstdint>
#include <string>

namespace {

// The amount's digits with the position of its decimal point; the value is
// only formed at the end, so that an exponent can move the point first.
struct TDecimalText
{
    std::string Digits;
    std::int64_t PointPosition = 0;  // digits before the point
    bool Negative = false;
};

// Exponents are capped well beyond any amount that fits, so a long run of
// exponent digits cannot overflow and still gives the right verdict.
constexpr std::int64_t MaxExponent = 100000;

template <class TChar>
class TAmountReader
{
public:
    TAmountReader(std::basic_string_view<TChar> Text, std::basic_string_view<TChar> Separator)
        : FText(Text), FSeparator(Separator)
    {
        // A character of code 0 ends the text.
        const std::size_t End = FText.find(TChar(0));
        if (End != FText.npos)
            FText = FText.substr(0, End);
    }

    bool Read(TDecimalText& Result)
    {
        SkipBlanks();
        if (AtEnd())
            return false;
        Result.Negative = ReadSign();
        if (AtEnd())
            return false;
        while (IsDigit())
            Result.Digits += static_cast<char>(FText[FPos++]);
        Result.PointPosition = static_cast<std::int64_t>(Result.Digits.size());
        if (!FSeparator.empty() && FText.substr(FPos, FSeparator.size()) == FSeparator) {
            FPos += FSeparator.size();
            while (IsDigit())
                Result.Digits += static_cast<char>(FText[FPos++]);
        }
        // A number has a digit: ".", "e5" and "-" are none.
        if (Result.Digits.empty())
            return false;
        if (!AtEnd() && (FText[FPos] == TChar('E') || FText[FPos] == TChar('e'))) {
            ++FPos;
            const bool NegativeExponent = ReadSign();
            // An exponent has a digit too: "1e" and "1e+" are cut numbers.
            if (!IsDigit())
                return false;
            std::int64_t Exponent = 0;
            while (IsDigit()) {
                Exponent = Exponent * 10 + (FText[FPos++] - TChar('0'));
                if (Exponent > MaxExponent)
                    Exponent = MaxExponent;
            }
            Result.PointPosition += NegativeExponent ? -Exponent : Exponent;
        }
        SkipBlanks();
        return AtEnd();
    }

private:
    bool AtEnd() const { return FPos >= FText.size(); }
    bool IsDigit() const { return !AtEnd() && FText[FPos] >= TChar('0') && FText[FPos] <= TChar('9'); }

    void SkipBlanks()
    {
        while (!AtEnd() && FText[FPos] == TChar(' '))
            ++FPos;
    }

    bool ReadSign()
    {
        if (AtEnd())
            return false;
        if (FText[FPos] == TChar('+')) {
            ++FPos;
            return false;
        }
        if (FText[FPos] == TChar('-')) {
            ++FPos;
            return true;
        }
        return false;
    }

    std::basic_string_view<TChar> FText;
    std::basic_string_view<TChar> FSeparator;
    std::size_t FPos = 0;
};

// The amount in units of 1/10000, digits beyond the fourth decimal cut off.
bool ToCurrency(const TDecimalText& Text, Currency& Value)
{
    const std::uint64_t Limit = Text.Negative ? std::uint64_t(INT64_MAX) + 1 : std::uint64_t(INT64_MAX);
    const std::int64_t UnitDigits = Text.PointPosition + 4;
    std::uint64_t Units = 0;
    for (std::int64_t I = 0; I < UnitDigits; ++I) {
        const std::size_t Index = static_cast<std::size_t>(I);
        const unsigned Digit = Index < Text.Digits.size() ? static_cast<unsigned>(Text.Digits[Index] - '0') : 0;
        if (Units > (Limit - Digit) / 10)
            return false;
        Units = Units * 10 + Digit;
    }
    Value.Value = Text.Negative ? static_cast<std::int64_t>(0 - Units) : static_cast<std::int64_t>(Units);
    return true;
}

template <class TChar>
bool ReadAmount(std::basic_string_view<TChar> Text, std::basic_string_view<TChar> Separator, Currency& Value)
{
    TDecimalText Decimal;
    if (!TAmountReader<TChar>(Text, Separator).Read(Decimal))
        return false;
    return ToCurrency(Decimal, Value);
}

} // namespace

bool TextToCurrExact(std::string_view Text, Currency& Value, const TFormatSettings& Settings)
{
    const std::string Separator =
        Settings.DecimalSeparator == 0 ? std::string() : CodePointToUtf8(Settings.DecimalSeparator);
    return ReadAmount<char>(Text, Separator, Value);
}

bool TextToCurrExact(std::u16string_view Text, Currency& Value, const TFormatSettings& Settings)
{
    // A separator outside the basic plane cannot be one UTF-16 unit: none then.
    std::u16string Separator;
    if (Settings.DecimalSeparator != 0 && Settings.DecimalSeparator < 0x10000)
        Separator += static_cast<char16_t>(Settings.DecimalSeparator);
    return ReadAmount<char16_t>(Text, Separator, Value);
}

Currency StrToCurrExact(std::string_view S, const TFormatSettings& Settings)
{
    Currency Value;
    if (!TextToCurrExact(S, Value, Settings))
        throw EConvertError("'" + std::string(S) + "' is not a valid floating point value");
    return Value;
}
