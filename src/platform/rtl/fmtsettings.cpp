/*
 * Builds the French and the US English format records and owns the process-wide one. Starting the
 * unit allocates a French record and stopping it frees that record; between the two,
 * FormatSettings hands out a reference to it. The two builder functions return fresh values and
 * work without the unit.
 */
#include "fmtsettings.h"

#include "sysutils.h"

namespace {

// Null except between InitializeSysUtils and FinalizeSysUtils, which is what FormatSettings
// checks.
TFormatSettings* GlbFormatSettings = nullptr;

void InitializeSysUtils()
{
    GlbFormatSettings = new TFormatSettings(FrenchFormatSettings());
}

void FinalizeSysUtils()
{
    delete GlbFormatSettings;
    // Cleared so that a use after shutdown meets the assertion instead of freed memory.
    GlbFormatSettings = nullptr;
}

} // namespace

const TUnit UnitSysUtils = {"sysutils", &InitializeSysUtils, &FinalizeSysUtils};

TFormatSettings FrenchFormatSettings()
{
    TFormatSettings S;
    S.CurrencyString = "\u20AC";
    // An index into PositiveCurrencyFormats in format.cpp, where 3 is "1 $"; NegCurrFormat
    // likewise picks entry 8, "-1 $", from the negative table.
    S.CurrencyFormat = 3;      // "1 €"
    S.NegCurrFormat = 8;       // "-1 €"
    S.CurrencyDecimals = 2;
    S.DateSeparator = U'/';
    S.TimeSeparator = U':';
    S.ListSeparator = U';';
    S.ShortDateFormat = "dd/MM/yyyy";
    S.LongDateFormat = "dddd d MMMM yyyy";
    S.TimeAMString = "";
    S.TimePMString = "";
    S.ShortTimeFormat = "HH:mm";
    S.LongTimeFormat = "HH:mm:ss";
    S.ShortMonthNames = {"janv.", "f\u00E9vr.", "mars", "avr.", "mai", "juin",
                         "juil.", "ao\u00FBt", "sept.", "oct.", "nov.", "d\u00E9c."};
    S.LongMonthNames = {"janvier", "f\u00E9vrier", "mars", "avril", "mai", "juin",
                        "juillet", "ao\u00FBt", "septembre", "octobre", "novembre", "d\u00E9cembre"};
    S.ShortDayNames = {"dim.", "lun.", "mar.", "mer.", "jeu.", "ven.", "sam."};
    S.LongDayNames = {"dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"};
    // A no-break space keeps a number on one line. It takes two bytes in UTF-8, so it has to be
    // encoded as a string when written and cannot be treated as one char.
    S.ThousandSeparator = U'\u00A0';
    S.DecimalSeparator = U',';
    S.TwoDigitYearCenturyWindow = 50;
    return S;
}

TFormatSettings EnglishUSFormatSettings()
{
    TFormatSettings S;
    S.CurrencyString = "$";
    // Both formats are entry 0 of their tables, so a negative amount gets parentheses and no minus
    // sign.
    S.CurrencyFormat = 0;      // "$1"
    S.NegCurrFormat = 0;       // "($1)"
    S.CurrencyDecimals = 2;
    S.DateSeparator = U'/';
    S.TimeSeparator = U':';
    S.ListSeparator = U',';
    S.ShortDateFormat = "M/d/yyyy";
    S.LongDateFormat = "dddd, MMMM d, yyyy";
    S.TimeAMString = "AM";
    S.TimePMString = "PM";
    S.ShortTimeFormat = "h:mm AMPM";
    S.LongTimeFormat = "h:mm:ss AMPM";
    S.ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    S.LongMonthNames = {"January", "February", "March", "April", "May", "June",
                        "July", "August", "September", "October", "November", "December"};
    S.ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    S.LongDayNames = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    S.ThousandSeparator = U',';
    S.DecimalSeparator = U'.';
    S.TwoDigitYearCenturyWindow = 50;
    return S;
}

TFormatSettings& FormatSettings()
{
    Assert(GlbFormatSettings != nullptr, "sysutils unit not started");
    // The reference stays valid until FinalizeSysUtils deletes the record, so it should not be
    // kept beyond that.
    return *GlbFormatSettings;
}
