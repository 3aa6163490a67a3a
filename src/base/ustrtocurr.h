#pragma once

// Reading currency amounts from text exactly, without passing through binary
// floating point, so that "0.1" is exactly 1000 units.

#include "currency.h"
#include "fmtsettings.h"

#include <string>
#include <string_view>

// Reads Text (UTF-8, or UTF-16 code units) as an amount: blanks (code 32
// only) around, an optional sign, digits, Settings' decimal separator and
// fraction digits, an optional exponent ("E" or "e", optional sign, digits)
// that scales the whole amount. A digit is needed on one side of the
// separator at least ("12." and ".5" are amounts, "." is none), and one in
// the exponent ("1e" is none). Digits beyond the fourth decimal are cut off, not rounded. A
// character of code 0 ends the text. Returns false for any other text or an
// amount beyond the 64-bit fixed-point range; Value is then unchanged.
bool TextToCurrExact(std::string_view Text, Currency& Value, const TFormatSettings& Settings);
bool TextToCurrExact(std::u16string_view Text, Currency& Value, const TFormatSettings& Settings);

// As TextToCurrExact; raises EConvertError "'%s' is not a valid floating
// point value" when S is no amount.
Currency StrToCurrExact(std::string_view S, const TFormatSettings& Settings);
