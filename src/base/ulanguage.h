#pragma once

// Locale settings: a locale id with its own copy of the format settings,
// and the formatting, parsing and number-text helpers that use that copy
// rather than the process-wide one. The unit also makes the language
// layer's process-wide objects, GlbSystemLanguage and GlbLocalSettings.

#include "syslanguage.h"

#include "currency.h"
#include "datetime.h"
#include "fmtsettings.h"
#include "object.h"
#include "units.h"

#include <string>
#include <string_view>

class TLocalSettings : public TObject
{
public:
    // 0 takes the system's default locale and a copy of its formats (the
    // subset below); any other id is stored alone and the record stays
    // empty until FromSettings, FromGlobals or FromOperatingSystem fills it.
    explicit TLocalSettings(int ALCID);
    ~TLocalSettings() override;

    int LCID;                         // -1 for GlbLocalSettings
    TFormatSettings lsFormatSettings;

    // From another TLocalSettings: its id and whole record; nothing from
    // any other object.
    virtual void Assign(const TObject* Source);

    // The copies cover separators, date and time formats, AM and PM strings
    // and day and month names; currency fields stay as they are.
    void FromSettings(const TFormatSettings& Settings);
    void FromGlobals();
    void ToGlobals() const;
    // The whole record from the operating system's data for LCID.
    void FromOperatingSystem();
    static void GetLocaleFormatSettings(int ALCID, TFormatSettings& Settings);

    // Whether the locale is written from right to left, as the operating
    // system says.
    bool RightToLeft() const;
    // The short date format as DD, MM and YYYY runs joined by the date
    // separator: d/M/yy gives DD/MM/YYYY.
    std::string NormalizedShortDateFormat() const;

    // ",0.00" style patterns: "0" or ",0", then "." and Decimals zeros
    // (a negative count gives the "." alone).
    std::string FormatDecimals(int Decimals, bool Thousands) const;
    std::string FormatFloat(std::string_view Pattern, double Value) const;
    std::string FormatNumeric(std::string_view Pattern, double Value) const;
    std::string FormatNumeric(int Decimals, double Value) const;
    std::string FormatDouble(int Decimals, double Value) const;
    std::string FormatCurrency(std::string_view Pattern, Currency Value) const;
    std::string FormatCurrency(int Decimals, Currency Value) const;
    static std::string FormatCurrency(int Decimals, Currency Value, const TFormatSettings& Settings);
    std::string FormatDatetime(std::string_view Pattern, TDateTime Value) const;
    std::string FloatToStr(double Value) const;

    // StrTo... raise EConvertError; ...NE give 0; the N forms normalise the
    // text first (NormalizeToLocales).
    double StrToFloat(std::string_view S) const;
    double StrToFloatNE(std::string_view S) const;
    bool TryStrToFloat(std::string_view S, double& Value) const;
    bool TryStrToFloatN(std::string_view S, double& Value) const;
    bool StrIsFloat(std::string_view S) const;
    Currency StrToCurr(std::string_view S) const;
    Currency StrToCurrNE(std::string_view S) const;
    bool TryStrToCurr(std::string_view S, Currency& Value) const;
    bool TryStrToCurrN(std::string_view S, Currency& Value) const;
    bool StrIsCurr(std::string_view S) const;
    TDateTime StrToDate(std::string_view S) const;
    TDateTime StrToDatetime(std::string_view S) const;
    bool TryStrToDate(std::string_view S, TDateTime& Value) const;
    bool TryStrToTime(std::string_view S, TDateTime& Value) const;
    bool StrIsDate(std::string_view S) const;
    bool StrIsTime(std::string_view S) const;

    // Reads day, month and year from a text typed after the short date
    // format; a missing or impossible part is today's.
    void DecodeShortDateFormatString(std::string_view S, int& Day, int& Month, int& Year) const;
    // The decoded date (its day lowered to fit the month) plus Fraction;
    // today plus Fraction when no date results.
    TDateTime ShortDateFormatStringToDate(std::string_view S, double Fraction) const;

    // Number texts as typed: editing helpers that work with the record's
    // decimal and thousand separators.
    void AdjustCurrencySeparators(std::string& Text) const;
    void AdjustDecimals(std::string& Text, int Decimals) const;
    void InsertThousandSeparators(std::string& Text) const;
    void DeleteThousandSeparators(std::string& Text) const;
    // A number typed in either convention ("1,234.56" or "1.234,56") in the
    // record's convention; a single "," or "." is the decimal separator.
    void NormalizeToLocales(std::string& Text) const;
    static void NormalizeToLocales(std::string& Text, const TFormatSettings& Settings);
    // As NormalizeToLocales, with "." as decimal separator whatever the record.
    void NormalizeToPoint(std::string& Text) const;
    static void NormalizeToPoint(std::string& Text, const TFormatSettings& Settings);

    // Edit-mask helpers. FormatName "t" is the short time format, "tt" the
    // long time format, anything else the short date format.
    // Every position but the separators becomes Blank: __/__/____.
    std::string BlankFormat(std::string_view FormatName, char32_t Blank) const;
    // Every position but the separators is a required digit: !99/99/9999;1;_.
    std::string DatetimeFormatToMask(std::string_view FormatName) const;

private:
    std::u32string DerivedPattern(std::string_view FormatName) const;
};

// The language table through GlbSystemLanguage: 0 or empty when not listed.
int LanguageExt2Id(std::string_view Ext);
std::string LanguageId2Name(int LCID);
std::string LanguageId2Ext(int LCID);

// Valid while the ulanguage unit runs. GlbSystemLanguage is a
// TwinSystemLanguage; GlbLocalSettings holds the process's format settings
// as they were when the unit started.
extern TabsSystemLanguage* GlbSystemLanguage;
extern TLocalSettings* GlbLocalSettings;

// Needs the sysutils unit.
extern const TUnit UnitULanguage;
