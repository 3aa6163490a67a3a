#pragma once

// The operating system's locale services, addressed by Windows locale id
// (LCID) as the rest of the system addresses languages. The data comes from
// ICU's CLDR locales; the answers take the shape the Windows locale functions
// gave (pattern letters, separators, currency format codes).

#include "fmtsettings.h"

#include <array>
#include <string>
#include <string_view>

using TLocaleDigits = std::array<char32_t, 10>;

// The locale id named by LANG (language[_territory][.codeset][@modifier]),
// 0 when LANG is unset, names the C or POSIX locale, or names no locale that
// has an id with a sublanguage.
int LocaleIdOfEnvironment();

// The locale id of a glibc locale name, by the same rules.
int LocaleIdOfName(std::string_view Name);

// Fills Settings with the locale's formats, Gregorian calendar and Latin
// digits. False, Settings untouched, when the id names no locale.
bool LocaleFormatSettings(int LCID, TFormatSettings& Settings);

// Whether the locale's script is written from right to left; false for an
// unknown id.
bool LocaleRightToLeft(int LCID);

// The characters of the digits 0 to 9 in the locale's native numbering
// system; false when the id is unknown or the system has no ten digits.
bool LocaleNativeDigits(int LCID, TLocaleDigits& Digits);

// The locale's digit substitution, coded as Windows did: 1 (none) when the
// locale writes Latin digits by default, 2 (native) when it writes its
// native digits; -1 for an unknown id. Context substitution (0) is never
// answered: it depends on the surrounding text, which ICU does not model.
int LocaleDigitSubstitution(int LCID);

// A CLDR date or time pattern in the runtime's picture letters ("dd/MM/y"
// gives dd/MM/yyyy, "h:mm a" gives h:mm AMPM). Eras, time zones, week
// numbers and bidirectional marks are left out; literal text is quoted.
std::string PictureOfCldrPattern(std::string_view Pattern);

// The Windows currency format codes of a CLDR currency pattern: the positive
// layout (0 "$1", 1 "1$", 2 "$ 1", 3 "1 $") and the negative one (0 to 15).
struct TCurrencyLayout
{
    int CurrencyFormat = 0;
    int NegCurrFormat = 0;
};
TCurrencyLayout CurrencyLayoutOfCldrPattern(std::string_view Pattern);
