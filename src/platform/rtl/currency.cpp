/*
 * Converts Currency to and from whole numbers, doubles and text, and adds, subtracts and negates
 * it. The Try forms return false on bad input and leave Result as it was, whereas FromDouble and
 * the arithmetic throw. TryFromText works in integers alone: it collects the digits first and
 * scales them to units afterwards, so no binary rounding comes in.
 */
#include "currency.h"

#include "sysutils.h"
#include "ustring.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

[[noreturn]] void RaiseOverflow()
{
    throw EInvalidOp("Invalid floating point operation");
}

std::size_t SkipBlanks(std::string_view S, std::size_t P)
{
    while (P < S.size() && S[P] == ' ')
        ++P;
    return P;
}

// Appends Digit to Magnitude; false when the result would exceed Limit.
bool AppendDigit(std::uint64_t& Magnitude, int Digit, std::uint64_t Limit)
{
    // Tests before multiplying, since the product itself could wrap: the new value fits exactly
    // when Magnitude is at most (Limit - Digit) / 10 rounded down.
    if (Magnitude > (Limit - Digit) / 10)
        return false;
    Magnitude = Magnitude * 10 + Digit;
    return true;
}

} // namespace

Currency Currency::FromInt64(std::int64_t Amount)
{
    std::int64_t Units = 0;
    if (__builtin_mul_overflow(Amount, Scale, &Units))
        RaiseOverflow();
    return Currency{Units};
}

bool Currency::TryFromDouble(double Amount, Currency& Result)
{
    if (!std::isfinite(Amount))
        return false;
    // nearbyint rounds half to even in the default rounding mode.
    const double Units = std::nearbyint(Amount * Scale);
    // The upper bound is 2^63 and excluded, because INT64_MAX has no exact double. The test also
    // catches a product that overflowed to infinity, and it must precede the cast, which is
    // undefined outside the range.
    if (Units < -9223372036854775808.0 || Units >= 9223372036854775808.0)
        return false;
    Result.Value = static_cast<std::int64_t>(Units);
    return true;
}

Currency Currency::FromDouble(double Amount)
{
    Currency Result;
    if (TryFromDouble(Amount, Result))
        return Result;
    // The amount in the shortest text that reads back as the same double.
    char Buffer[32];
    const auto End = std::to_chars(Buffer, Buffer + sizeof(Buffer), Amount).ptr;
    throw EConvertError("'" + std::string(Buffer, End) + "' is not a valid currency value");
}

std::string Currency::ToText(char32_t DecimalSeparator) const
{
    const bool Negative = Value < 0;
    // Negating as unsigned covers INT64_MIN, whose magnitude 2^63 has no signed form.
    const std::uint64_t Magnitude = Negative ? 0 - static_cast<std::uint64_t>(Value) : static_cast<std::uint64_t>(Value);
    std::string Result = Negative ? "-" : "";
    Result += IntToStr(Magnitude / Scale);
    std::uint64_t Fraction = Magnitude % Scale;
    if (Fraction == 0)
        return Result;
    int Digits = 4;
    while (Fraction % 10 == 0) {
        Fraction /= 10;
        --Digits;
    }
    AppendCodePoint(Result, DecimalSeparator);
    const std::string Text = IntToStr(Fraction);
    // Puts back the zeros between separator and digits: 10500 units leave Fraction 500, cut to 5
    // with Digits at 2, so one zero is added and the text is 1.05.
    Result.append(static_cast<std::size_t>(Digits) - Text.size(), '0');
    Result += Text;
    return Result;
}

bool Currency::TryFromText(std::string_view Text, Currency& Result, char32_t DecimalSeparator)
{
    const std::string Separator = CodePointToUtf8(DecimalSeparator);
    std::size_t P = SkipBlanks(Text, 0);
    bool Negative = false;
    if (P < Text.size() && (Text[P] == '+' || Text[P] == '-'))
        Negative = Text[P++] == '-';

    std::string Digits;  // the mantissa's significant digits
    int FractionDigits = 0;
    bool SawDigit = false;
    bool SawSeparator = false;
    while (P < Text.size()) {
        if (IsAsciiDigit(Text[P])) {
            SawDigit = true;
            // Leading zeros stay out of Digits but still count as fraction digits: 0.05 gives
            // Digits "5" and FractionDigits 2, hence Shift 2 and 500 units.
            if (!(Digits.empty() && Text[P] == '0'))
                Digits += Text[P];
            if (SawSeparator)
                ++FractionDigits;
            ++P;
            continue;
        }
        if (!SawSeparator && Text.substr(P, Separator.size()) == Separator) {
            SawSeparator = true;
            P += Separator.size();
            continue;
        }
        break;
    }
    if (!SawDigit)
        return false;

    long Exponent = 0;
    if (P < Text.size() && (Text[P] == 'E' || Text[P] == 'e')) {
        ++P;
        bool NegativeExponent = false;
        if (P < Text.size() && (Text[P] == '+' || Text[P] == '-'))
            NegativeExponent = Text[P++] == '-';
        if (P >= Text.size() || !IsAsciiDigit(Text[P]))
            return false;
        // Exponent digits are all consumed but stop counting once the value reaches 100000, so a
        // long exponent cannot overflow.
        for (; P < Text.size() && IsAsciiDigit(Text[P]); ++P)
            if (Exponent < 100000)
                Exponent = Exponent * 10 + (Text[P] - '0');
        if (NegativeExponent)
            Exponent = -Exponent;
    }
    if (SkipBlanks(Text, P) != Text.size())
        return false;

    // The negative side reaches one unit further than the positive one.
    const std::uint64_t Limit = Negative ? std::uint64_t(1) << 63 : INT64_MAX;
    // Units = Digits x 10^Shift.
    const long Shift = Exponent - FractionDigits + 4;
    // Kept is the number of leading digits that form whole units: 1.23456 has six digits and Shift
    // -1, so 12345 is kept and the dropped 6 rounds it to 12346. It goes negative for tiny
    // amounts, and the loop is then skipped.
    const long Kept = static_cast<long>(Digits.size()) + std::min(Shift, 0L);
    std::uint64_t Magnitude = 0;
    for (long I = 0; I < Kept; ++I)
        if (!AppendDigit(Magnitude, Digits[static_cast<std::size_t>(I)] - '0', Limit))
            return false;
    // Zero skips the padding, as it would never reach Limit and a large exponent would only spin
    // the loop.
    if (!Digits.empty() && Shift > 0)
        for (long I = 0; I < Shift; ++I)
            if (!AppendDigit(Magnitude, 0, Limit))
                return false;
    if (Kept < static_cast<long>(Digits.size())) {
        // Round the dropped digits half to even; when every digit is dropped
        // the amount is below half a unit.
        int Dropped = 0;
        bool Rest = true;
        if (Kept >= 0) {
            const auto First = static_cast<std::size_t>(Kept);
            Dropped = Digits[First] - '0';
            Rest = Digits.find_first_not_of('0', First + 1) != std::string::npos;
        }
        // An exact tie goes to the even neighbour: 1.00005 stays at 10000 units, 1.00015 moves
        // from 10001 to 10002.
        if (Dropped > 5 || (Dropped == 5 && (Rest || Magnitude % 2 == 1))) {
            if (Magnitude == Limit)
                return false;
            ++Magnitude;
        }
    }
    Result.Value = Negative ? static_cast<std::int64_t>(0 - Magnitude) : static_cast<std::int64_t>(Magnitude);
    return true;
}

Currency operator+(Currency A, Currency B)
{
    Currency Result;
    if (__builtin_add_overflow(A.Value, B.Value, &Result.Value))
        RaiseOverflow();
    return Result;
}

Currency operator-(Currency A, Currency B)
{
    Currency Result;
    if (__builtin_sub_overflow(A.Value, B.Value, &Result.Value))
        RaiseOverflow();
    return Result;
}

Currency Currency::operator-() const
{
    // INT64_MIN has no positive counterpart in 64 bits.
    if (Value == INT64_MIN)
        RaiseOverflow();
    return Currency{-Value};
}
