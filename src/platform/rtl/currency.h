#pragma once

// The runtime's currency type: a 64-bit signed fixed-point number with four
// decimals, held as the amount times 10000. Arithmetic and text conversion
// are exact; only the conversion from a double rounds (half to even, as the
// floating-point unit rounded on store).

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

struct Currency
{
    std::int64_t Value = 0;  // units of 1/10000

    static constexpr std::int64_t Scale = 10000;

    static constexpr Currency FromUnits(std::int64_t Units) { return Currency{Units}; }
    // Whole amounts; raises EInvalidOp beyond the range.
    static Currency FromInt64(std::int64_t Amount);
    // Rounds Amount to four decimals, half to even; raises EConvertError
    // "'%s' is not a valid currency value" for a value out of range or not a number.
    static Currency FromDouble(double Amount);
    static bool TryFromDouble(double Amount, Currency& Result);

    double ToDouble() const { return static_cast<double>(Value) / Scale; }

    // The exact decimal text, without trailing zeros ("12.5", "-0.0001", "3").
    std::string ToText(char32_t DecimalSeparator = U'.') const;
    // Reads an exact decimal text: blanks around, an optional sign, digits
    // with at most one DecimalSeparator, an optional exponent ("1.5E2").
    // Digits beyond the fourth decimal round half to even. False for any
    // other text or a value out of range.
    static bool TryFromText(std::string_view Text, Currency& Result, char32_t DecimalSeparator = U'.');

    friend constexpr auto operator<=>(Currency A, Currency B) = default;
    friend constexpr bool operator==(Currency A, Currency B) = default;

    // Exact; raise EInvalidOp on overflow.
    friend Currency operator+(Currency A, Currency B);
    friend Currency operator-(Currency A, Currency B);
    Currency operator-() const;
    Currency& operator+=(Currency B) { return *this = *this + B; }
    Currency& operator-=(Currency B) { return *this = *this - B; }
};

inline constexpr Currency MaxCurrency{INT64_MAX};
inline constexpr Currency MinCurrency{INT64_MIN};
