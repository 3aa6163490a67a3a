#pragma once

// The format-settings record: how numbers, currency, dates and times are
// written and read. The process record stands in for a French user's locale
// and is made by the sysutils unit at start-up; no subsystem changes it.

#include "units.h"

#include <array>
#include <cstdint>
#include <string>

struct TFormatSettings
{
    std::string CurrencyString;
    std::uint8_t CurrencyFormat = 0;
    std::uint8_t CurrencyDecimals = 0;
    char32_t DateSeparator = 0;
    char32_t TimeSeparator = 0;
    char32_t ListSeparator = 0;
    std::string ShortDateFormat;
    std::string LongDateFormat;
    std::string TimeAMString;
    std::string TimePMString;
    std::string ShortTimeFormat;
    std::string LongTimeFormat;
    std::array<std::string, 12> ShortMonthNames;  // [0] is January
    std::array<std::string, 12> LongMonthNames;
    std::array<std::string, 7> ShortDayNames;     // [0] is Sunday
    std::array<std::string, 7> LongDayNames;
    char32_t ThousandSeparator = 0;
    char32_t DecimalSeparator = 0;
    std::uint16_t TwoDigitYearCenturyWindow = 0;
    std::uint8_t NegCurrFormat = 0;
};

// The settings of French (France), 1036.
TFormatSettings FrenchFormatSettings();
// The settings of English (United States), 1033.
TFormatSettings EnglishUSFormatSettings();

// The process-wide record (French). Valid while the sysutils unit runs.
TFormatSettings& FormatSettings();

extern const TUnit UnitSysUtils;
