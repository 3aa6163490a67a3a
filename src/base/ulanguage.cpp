/*
 * Formats and parses numbers, currency amounts, dates and times by one set of separators, names
 * and patterns, and derives edit masks and blank texts from the same patterns. Formatting and
 * parsing methods hand lsFormatSettings to the run-time functions, and those settings are filled
 * from the globals, from another settings record or from the system language object. That object
 * and a default settings object live in two global pointers: the unit's start function creates
 * them, its end function frees them, and whatever goes through SystemLanguage() needs the unit
 * started. Separators are mostly edited in UTF-32, so that one outside ASCII, such as a no-break
 * space, is still a single character.
 */
#include "ulanguage.h"

#include "winlanguage.h"

#include "format.h"
#include "sysutils.h"
#include "ustring.h"
#include "fmtsettings.h"

#include <memory>
#include <utility>

TabsSystemLanguage* GlbSystemLanguage = nullptr;
TLocalSettings* GlbLocalSettings = nullptr;

namespace {

constexpr char32_t NoBreakSpace = 0x00A0;

// The -1 matters: an LCID of 0 would make the constructor ask SystemLanguage(), which is still
// null here and would trip its assertion. Both objects stay in unique_ptrs until both exist, so an
// exception on the way frees what was built and leaves both globals null.
void InitializeULanguage()
{
    auto LocalSettings = std::make_unique<TLocalSettings>(-1);
    LocalSettings->FromGlobals();
    auto SystemLanguage = std::make_unique<TwinSystemLanguage>();
    GlbLocalSettings = LocalSettings.release();
    GlbSystemLanguage = SystemLanguage.release();
}

// Each global is set to null before its object is destroyed, so code reached from a destructor
// finds null rather than a half-destroyed object. Running this twice, or after a failed start,
// deletes null, which does nothing.
void FinalizeULanguage()
{
    delete std::exchange(GlbLocalSettings, nullptr);
    delete std::exchange(GlbSystemLanguage, nullptr);
}

TabsSystemLanguage& SystemLanguage()
{
    Assert(GlbSystemLanguage != nullptr, "ulanguage unit not started");
    return *GlbSystemLanguage;
}

// ASCII digits only; digits of other scripts count as ordinary characters and are dropped or
// skipped by the callers.
bool IsDigit(char32_t C)
{
    return C >= U'0' && C <= U'9';
}

// Copies just the fields named here; whatever else To holds keeps its value. FromSettings,
// FromGlobals and ToGlobals all go through this list, so a field added here travels in all three
// directions.
void CopySubset(const TFormatSettings& From, TFormatSettings& To)
{
    To.ThousandSeparator = From.ThousandSeparator;
    To.DecimalSeparator = From.DecimalSeparator;
    To.DateSeparator = From.DateSeparator;
    To.ShortDateFormat = From.ShortDateFormat;
    To.LongDateFormat = From.LongDateFormat;
    To.TimeSeparator = From.TimeSeparator;
    To.TimeAMString = From.TimeAMString;
    To.TimePMString = From.TimePMString;
    To.ShortTimeFormat = From.ShortTimeFormat;
    To.LongTimeFormat = From.LongTimeFormat;
    To.ShortDayNames = From.ShortDayNames;
    To.LongDayNames = From.LongDayNames;
    To.ShortMonthNames = From.ShortMonthNames;
    To.LongMonthNames = From.LongMonthNames;
}

void RemoveAll(std::u32string& Text, char32_t C)
{
    std::erase(Text, C);
}

// The thousand separator out of a number text; a no-break space separator
// was often typed as an ordinary blank, so blanks go too.
void RemoveThousandSeparators(std::u32string& Text, char32_t Separator)
{
    // 0 stands for no separator, so the text is left as it is.
    if (Separator == 0)
        return;
    RemoveAll(Text, Separator);
    if (Separator == NoBreakSpace)
        RemoveAll(Text, U' ');
}

// Later occurrences stay, so a text with two such separators keeps the second one and is left for
// the parser to judge.
void ReplaceFirst(std::u32string& Text, char32_t From, char32_t To)
{
    if (const std::size_t P = Text.find(From); P != std::u32string::npos)
        Text[P] = To;
}

// Doubles the first of Letters found (searched letter by letter) when it
// stands alone before Separator, so that a mask gives the field two digits.
// A single letter ending the pattern needs two digits as well.
void DoubleFirstLetter(std::u32string& Pattern, std::u32string_view Letters, char32_t Separator)
{
    // The order of Letters decides, not the position in the pattern, and the search ends at the
    // first letter present even if nothing is doubled. With separator '/', "d/M/yyyy" and "dDjJ"
    // give "dd/M/yyyy", while "dd/MM/yyyy" stays unchanged because the first d is followed by
    // another d.
    for (char32_t Letter : Letters) {
        const std::size_t P = Pattern.find(Letter);
        if (P == std::u32string::npos)
            continue;
        if (P + 1 == Pattern.size() || Pattern[P + 1] == Separator)
            Pattern.insert(P, 1, Letter);
        return;
    }
}

void EraseFirst(std::u32string& Text, std::u32string_view Part)
{
    if (const std::size_t P = Text.find(Part); P != std::u32string::npos)
        Text.erase(P, Part.size());
}

// The number of a run of digits, Default when it is empty or too large.
int NumberOr(const std::u32string& Digits, int Default)
{
    // The digits come from DigitsOf and carry no sign, so a parsed value is zero or more.
    int Value = 0;
    return !Digits.empty() && TryStrToInt(Utf32ToUtf8(Digits), Value) ? Value : Default;
}

std::u32string DigitsOf(std::u32string_view S)
{
    std::u32string Result;
    for (char32_t C : S)
        if (IsDigit(C))
            Result += C;
    return Result;
}

// Builds a FormatFloat pattern: 2 decimals with thousands give ",0.00", and 0 decimals give ",0"
// without a point. A negative count ends in a bare point, as in ",0.".
std::string DecimalsPattern(int Decimals, bool Thousands)
{
    std::string Result = Thousands ? ",0" : "0";
    if (Decimals == 0)
        return Result;
    Result += '.';
    if (Decimals > 0)
        Result.append(static_cast<std::size_t>(Decimals), '0');
    return Result;
}

} // namespace

const TUnit UnitULanguage = {"ulanguage", &InitializeULanguage, &FinalizeULanguage, {&UnitSysUtils}};

int LanguageExt2Id(std::string_view Ext)
{
    return TabsSystemLanguage::LanguageExt2Id(Ext);
}

std::string LanguageId2Name(int LCID)
{
    return TabsSystemLanguage::LanguageId2Name(LCID);
}

std::string LanguageId2Ext(int LCID)
{
    return TabsSystemLanguage::LanguageId2Ext(LCID);
}

// An LCID of 0 means the system's language: the number is replaced by sysLCID and the system's
// formats are copied, which needs the unit started. For any other LCID only the number is stored,
// and the formats wait for one of the From methods or Assign.
TLocalSettings::TLocalSettings(int ALCID) : LCID(ALCID)
{
    if (ALCID != 0)
        return;
    const TabsSystemLanguage& System = SystemLanguage();
    LCID = System.sysLCID;
    FromSettings(System.sysFormatSettings);
}

TLocalSettings::~TLocalSettings() = default;

void TLocalSettings::Assign(const TObject* Source)
{
    // A null source or an object of another type gives a null cast and is ignored without an
    // error, so the target keeps its old settings.
    const auto* Other = dynamic_cast<const TLocalSettings*>(Source);
    if (!Other || Other == this)
        return;
    LCID = Other->LCID;
    lsFormatSettings = Other->lsFormatSettings;
}

void TLocalSettings::FromSettings(const TFormatSettings& Settings)
{
    CopySubset(Settings, lsFormatSettings);
}

// Changes the formats only; LCID keeps its value and need not match the globals afterwards.
void TLocalSettings::FromGlobals()
{
    CopySubset(::FormatSettings(), lsFormatSettings);
}

// Overwrites process-wide settings, so code that formats by the globals is affected too, not just
// users of this object.
void TLocalSettings::ToGlobals() const
{
    CopySubset(lsFormatSettings, ::FormatSettings());
}

// Looks the formats up by the current LCID, so LCID has to be set before the call.
void TLocalSettings::FromOperatingSystem()
{
    GetLocaleFormatSettings(LCID, lsFormatSettings);
}

void TLocalSettings::GetLocaleFormatSettings(int ALCID, TFormatSettings& Settings)
{
    SystemLanguage().GetLocaleFormatSettings(ALCID, Settings);
}

bool TLocalSettings::RightToLeft() const
{
    return SystemLanguage().LanguageId2RTL(LCID);
}

// Reduces the short date format to its order of fields: runs of D, M and Y become "DD", "MM" and
// "YYYY", other characters are dropped, and DateSeparator is put back between fields. With
// separator '.', "d.M.yy" becomes "DD.MM.YYYY"; with a separator of 0 the fields are joined
// directly.
std::string TLocalSettings::NormalizedShortDateFormat() const
{
    const std::u32string Format = Utf8ToUtf32(AnsiUpperCase(lsFormatSettings.ShortDateFormat));
    std::u32string Result;
    bool First = true;
    for (std::size_t I = 0; I < Format.size();) {
        const char32_t C = Format[I];
        if (C != U'D' && C != U'M' && C != U'Y') {
            ++I;
            continue;
        }
        // Takes the whole run as one field, so "yy" and "yyyy" both yield a single "YYYY". This is
        // also what advances I, since the for statement has no step of its own.
        while (I < Format.size() && Format[I] == C)
            ++I;
        if (!First && lsFormatSettings.DateSeparator != 0)
            Result += lsFormatSettings.DateSeparator;
        First = false;
        Result += C == U'Y' ? U"YYYY" : std::u32string(2, C);
    }
    return Utf32ToUtf8(Result);
}

std::string TLocalSettings::FormatDecimals(int Decimals, bool Thousands) const
{
    return DecimalsPattern(Decimals, Thousands);
}

// The leading :: is required: inside the class the plain name finds the member functions, which
// hide the global function taking settings. The same holds for the other wrappers that share a
// name with the function they call.
std::string TLocalSettings::FormatFloat(std::string_view Pattern, double Value) const
{
    return ::FormatFloat(Pattern, Value, lsFormatSettings);
}

std::string TLocalSettings::FormatNumeric(std::string_view Pattern, double Value) const
{
    return ::FormatFloat(Pattern, Value, lsFormatSettings);
}

// Grouping is always on in this overload; use FormatDecimals with the pattern overload to print
// without thousand separators.
std::string TLocalSettings::FormatNumeric(int Decimals, double Value) const
{
    return ::FormatFloat(DecimalsPattern(Decimals, /*Thousands=*/true), Value, lsFormatSettings);
}

std::string TLocalSettings::FormatDouble(int Decimals, double Value) const
{
    return FormatNumeric(Decimals, Value);
}

std::string TLocalSettings::FormatCurrency(std::string_view Pattern, Currency Value) const
{
    return FormatCurr(Pattern, Value, lsFormatSettings);
}

std::string TLocalSettings::FormatCurrency(int Decimals, Currency Value) const
{
    return FormatCurrency(Decimals, Value, lsFormatSettings);
}

std::string TLocalSettings::FormatCurrency(int Decimals, Currency Value, const TFormatSettings& Settings)
{
    return FormatCurr(DecimalsPattern(Decimals, /*Thousands=*/true), Value, Settings);
}

std::string TLocalSettings::FormatDatetime(std::string_view Pattern, TDateTime Value) const
{
    return FormatDateTime(Pattern, Value, lsFormatSettings);
}

std::string TLocalSettings::FloatToStr(double Value) const
{
    return ::FloatToStr(Value, lsFormatSettings);
}

double TLocalSettings::StrToFloat(std::string_view S) const
{
    return ::StrToFloat(S, lsFormatSettings);
}

// Unreadable text gives 0, which the caller cannot tell from a typed "0"; use TryStrToFloat where
// that matters.
double TLocalSettings::StrToFloatNE(std::string_view S) const
{
    double Value = 0;
    return TryStrToFloat(S, Value) ? Value : 0;
}

bool TLocalSettings::TryStrToFloat(std::string_view S, double& Value) const
{
    return ::TryStrToFloat(S, Value, lsFormatSettings);
}

// Parses a normalized copy, so a number typed with the other convention is accepted as well, and
// the caller's text is not changed. NormalizeToLocales describes how the separators are read.
bool TLocalSettings::TryStrToFloatN(std::string_view S, double& Value) const
{
    std::string Text(S);
    NormalizeToLocales(Text);
    return TryStrToFloat(Text, Value);
}

bool TLocalSettings::StrIsFloat(std::string_view S) const
{
    double Value = 0;
    return TryStrToFloat(S, Value);
}

Currency TLocalSettings::StrToCurr(std::string_view S) const
{
    return ::StrToCurr(S, lsFormatSettings);
}

// Unreadable text gives a default Currency instead of an error, just as StrToFloatNE gives 0.
Currency TLocalSettings::StrToCurrNE(std::string_view S) const
{
    Currency Value;
    return TryStrToCurr(S, Value) ? Value : Currency{};
}

bool TLocalSettings::TryStrToCurr(std::string_view S, Currency& Value) const
{
    return ::TryStrToCurr(S, Value, lsFormatSettings);
}

bool TLocalSettings::TryStrToCurrN(std::string_view S, Currency& Value) const
{
    std::string Text(S);
    NormalizeToLocales(Text);
    return TryStrToCurr(Text, Value);
}

bool TLocalSettings::StrIsCurr(std::string_view S) const
{
    Currency Value;
    return TryStrToCurr(S, Value);
}

TDateTime TLocalSettings::StrToDate(std::string_view S) const
{
    return ::StrToDate(S, lsFormatSettings);
}

TDateTime TLocalSettings::StrToDatetime(std::string_view S) const
{
    return ::StrToDateTime(S, lsFormatSettings);
}

bool TLocalSettings::TryStrToDate(std::string_view S, TDateTime& Value) const
{
    return ::TryStrToDate(S, Value, lsFormatSettings);
}

bool TLocalSettings::TryStrToTime(std::string_view S, TDateTime& Value) const
{
    return ::TryStrToTime(S, Value, lsFormatSettings);
}

bool TLocalSettings::StrIsDate(std::string_view S) const
{
    TDateTime Value = 0;
    return TryStrToDate(S, Value);
}

bool TLocalSettings::StrIsTime(std::string_view S) const
{
    TDateTime Value = 0;
    return TryStrToTime(S, Value);
}

// Lenient reading that always yields three numbers: a part that is missing, has no digits or is
// out of range is replaced by today's. Day ends up in 1 to 31 and Month in 1 to 12, but the
// combination is not checked, so 31 February can come out; ShortDateFormatStringToDate deals with
// that.
void TLocalSettings::DecodeShortDateFormatString(std::string_view S, int& Day, int& Month, int& Year) const
{
    int TodayYear = 0, TodayMonth = 0, TodayDay = 0;
    DecodeDate(Date(), TodayYear, TodayMonth, TodayDay);

    // Walk the format and the text together: each day, month or year field
    // of the format takes the text up to the next date separator.
    const std::u32string Format = Utf8ToUtf32(lsFormatSettings.ShortDateFormat);
    const std::u32string Text = Utf8ToUtf32(S);
    const char32_t Separator = lsFormatSettings.DateSeparator;
    enum { DayPart, MonthPart, YearPart, PartCount };
    std::u32string Parts[PartCount];
    std::size_t I = 0, J = 0;
    // With format "dd.MM.yyyy", separator '.' and text "5.3.24", the parts become "5", "3" and
    // "24". If the text ends early the remaining parts stay empty, so "5" alone means the 5th of
    // the current month and year.
    while (I < Format.size() && J < Text.size()) {
        int Part = 0;
        switch (Format[I]) {
        case U'd': case U'D': case U'j': case U'J': Part = DayPart; break;
        case U'm': case U'M': Part = MonthPart; break;
        case U'y': case U'Y': Part = YearPart; break;
        // A character that starts no field is skipped in the format only, without using up any
        // text; the continue goes on with the while loop.
        default: ++I; continue;
        }
        const std::size_t Start = J;
        while (J < Text.size() && Text[J] != Separator)
            ++J;
        Parts[Part] = Text.substr(Start, J - Start);
        if (J < Text.size())
            ++J;
        // In the format a '/' ends a field as well, since it may stand there as the placeholder
        // for the actual separator. The text is split at the actual separator alone.
        while (I < Format.size() && Format[I] != Separator && Format[I] != U'/')
            ++I;
        if (I < Format.size())
            ++I;
    }

    const std::u32string DayDigits = DigitsOf(Parts[DayPart]);
    const std::u32string MonthDigits = DigitsOf(Parts[MonthPart]);
    const std::u32string YearDigits = DigitsOf(Parts[YearPart]);
    // Judged by the digits as typed, because the number no longer shows how many there were. Only
    // these years get a century; any other length is taken literally.
    const bool TwoDigitYear = YearDigits.size() == 2 || YearDigits == U"0000";

    Day = NumberOr(DayDigits, TodayDay);
    if (Day == 0 || Day >= 32)
        Day = TodayDay;
    Month = NumberOr(MonthDigits, TodayMonth);
    if (Month == 0 || Month > 12)
        Month = TodayMonth;
    Year = NumberOr(YearDigits, TodayYear);
    // The century turns at 60: "59" becomes 2059, "60" becomes 1960, and "0000" becomes 2000.
    if (TwoDigitYear && Year < 1900)
        Year += Year >= 60 ? 1900 : 2000;
    if (TwoDigitYear && Year > 2060)
        Year = 2060;
}

// Turns loosely typed text into a date without reporting failure. Fraction is the part of a day
// added to whichever date results, so 0.5 means noon.
TDateTime TLocalSettings::ShortDateFormatStringToDate(std::string_view S, double Fraction) const
{
    int Day = 0, Month = 0, Year = 0;
    DecodeShortDateFormatString(S, Day, Month, Year);
    TDateTime Value = 0;
    if (TryEncodeDate(Year, Month, Day, Value))
        return Value + Fraction;
    // A day past the month's end: one step down, then the first.
    Day = Day >= 31 ? 30 : Day == 30 ? 29 : Day == 29 ? 28 : 1;
    // 31 April becomes 30 April, and 29 February 2023 becomes the 28th. 30 February 2023 is tried
    // as the 29th, which fails too, and so ends as 1 February.
    if (TryEncodeDate(Year, Month, Day, Value) || TryEncodeDate(Year, Month, 1, Value))
        return Value + Fraction;
    // Month is already within 1 to 12, so this is reached only when the year itself cannot be
    // encoded.
    return Date() + Fraction;
}

// Reduces typed text to digits, minus signs and the decimal separator, then strips leading zeros.
// With '.' as thousand and ',' as decimal separator, "0012.345,6" becomes "12345,6"; ",5" becomes
// "0,5", and "000" or an empty text becomes "0".
void TLocalSettings::AdjustCurrencySeparators(std::string& Text) const
{
    const char32_t Decimal = lsFormatSettings.DecimalSeparator;
    const char32_t Thousand = lsFormatSettings.ThousandSeparator;
    std::u32string Result;
    for (char32_t C : Utf8ToUtf32(Text)) {
        // A comma or point that is not the thousand separator is taken as a decimal separator. A
        // thousand separator passes unchanged and is then dropped by the filter below.
        if ((C == U',' && Thousand != U',') || (C == U'.' && Thousand != U'.'))
            C = Decimal;
        if (IsDigit(C) || C == U'-' || (C == Decimal && C != 0))
            Result += C;
    }
    const std::size_t FirstKept = Result.find_first_not_of(U'0');
    Result.erase(0, FirstKept == std::u32string::npos ? Result.size() : FirstKept);
    const bool NeedsZero = Result.empty() || Result.front() == Decimal;
    Text = (NeedsZero ? "0" : "") + Utf32ToUtf8(Result);
}

// Pads with zeros or cuts, without rounding: for 2 decimals "5" becomes "5.00" and "1.239" becomes
// "1.23". Zero or negative Decimals remove the separator and what follows it.
void TLocalSettings::AdjustDecimals(std::string& Text, int Decimals) const
{
    const char32_t Decimal = lsFormatSettings.DecimalSeparator;
    if (Decimal == 0)
        return;
    std::u32string Result = Utf8ToUtf32(Text);
    const std::size_t Point = Result.find(Decimal);
    const std::size_t After = Point == std::u32string::npos ? 0 : Result.size() - Point - 1;
    const auto Wanted = static_cast<std::size_t>(Decimals > 0 ? Decimals : 0);
    if (Decimals > 0 && After < Wanted) {
        if (Point == std::u32string::npos)
            Result += Decimal;
        Result.append(Wanted - After, U'0');
    } else if (Decimals > 0 && After > Wanted) {
        // Point is valid here: without a separator After is 0, which cannot exceed Wanted.
        Result.resize(Point + 1 + Wanted);
    } else if (Decimals <= 0 && Point != std::u32string::npos) {
        Result.resize(Point);
    }
    Text = Utf32ToUtf8(Result);
}

void TLocalSettings::InsertThousandSeparators(std::string& Text) const
{
    const char32_t Thousand = lsFormatSettings.ThousandSeparator;
    if (Thousand == 0)
        return;
    std::u32string Result = Utf8ToUtf32(Text);
    // Text that already holds a separator is taken as grouped, so a second call changes nothing.
    if (Result.find(Thousand) != std::u32string::npos)
        return;
    const bool Signed = !Result.empty() && (Result.front() == U'-' || Result.front() == U'+');
    std::size_t Position = Result.find(lsFormatSettings.DecimalSeparator);
    if (Position == std::u32string::npos || lsFormatSettings.DecimalSeparator == 0)
        Position = Result.size();
    // Groups of three from the decimal point leftwards; never between the
    // sign and the first digit.
    while (Position > 3) {
        // Working leftwards keeps Position valid, as each insertion moves only the characters to
        // its right. "-1234567.5" starts at 8, gets separators at 5 and 2 and becomes
        // "-1,234,567.5"; "-123456" gets one at 4 and stops at 1, behind the sign.
        Position -= 3;
        if (Position == 1 && Signed)
            break;
        Result.insert(Position, 1, Thousand);
    }
    Text = Utf32ToUtf8(Result);
}

void TLocalSettings::DeleteThousandSeparators(std::string& Text) const
{
    std::u32string Result = Utf8ToUtf32(Text);
    RemoveThousandSeparators(Result, lsFormatSettings.ThousandSeparator);
    Text = Utf32ToUtf8(Result);
}

void TLocalSettings::NormalizeToLocales(std::string& Text) const
{
    NormalizeToLocales(Text, lsFormatSettings);
}

// Rewrites a typed number so that it has no grouping and uses the decimal separator of Settings.
// With ',' for thousands and '.' for decimals, "1,234.56" and "1.234,56" both become "1234.56". A
// comma or point without the other separator is read as the decimal one, so "1,5" becomes "1.5"
// and "1,234" becomes "1.234".
void TLocalSettings::NormalizeToLocales(std::string& Text, const TFormatSettings& Settings)
{
    const char32_t Thousand = Settings.ThousandSeparator;
    const char32_t Decimal = Settings.DecimalSeparator;
    std::u32string Result = Utf8ToUtf32(Text);

    // Which convention the text was typed in: thousands before the decimal
    // point is ours, the other way round is the other one.
    enum { Plain, OwnGrouping, OtherConvention } Kind = Plain;
    if (Thousand != 0) {
        std::size_t A = Result.find(Thousand);
        // An ordinary blank counts as the no-break space here, matching what
        // RemoveThousandSeparators deletes.
        if (A == std::u32string::npos && Thousand == NoBreakSpace)
            A = Result.find(U' ');
        const std::size_t B = Decimal == 0 ? std::u32string::npos : Result.find(Decimal);
        if (A != std::u32string::npos && B != std::u32string::npos)
            Kind = A < B ? OwnGrouping : OtherConvention;
        else if (A != std::u32string::npos && Thousand == NoBreakSpace)
            Kind = OwnGrouping;
    }
    if (Kind == OwnGrouping)
        RemoveThousandSeparators(Result, Thousand);
    else if (Kind == OtherConvention)
        RemoveAll(Result, Decimal);

    // Grouping has to be gone by now, because only the first comma or point is converted and a
    // leftover thousand separator would be taken for the decimal one.
    if (Decimal != 0 && Decimal != U',')
        ReplaceFirst(Result, U',', Decimal);
    if (Decimal != 0 && Decimal != U'.')
        ReplaceFirst(Result, U'.', Decimal);
    Text = Utf32ToUtf8(Result);
}

void TLocalSettings::NormalizeToPoint(std::string& Text) const
{
    NormalizeToPoint(Text, lsFormatSettings);
}

void TLocalSettings::NormalizeToPoint(std::string& Text, const TFormatSettings& Settings)
{
    NormalizeToLocales(Text, Settings);
    // Searching bytes is enough: in UTF-8 a comma byte cannot be part of a longer character.
    if (const std::size_t P = Text.find(','); P != std::string::npos)
        Text[P] = '.';
}

// "t" selects the short time format and "tt" the long one, in exactly this spelling; any other
// name selects the short date. BlankFormat and DatetimeFormatToMask both start from this result,
// so their texts match position by position.
std::u32string TLocalSettings::DerivedPattern(std::string_view FormatName) const
{
    const TFormatSettings& S = lsFormatSettings;
    if (FormatName != "t" && FormatName != "tt") {
        std::u32string Pattern = Utf8ToUtf32(S.ShortDateFormat);
        DoubleFirstLetter(Pattern, U"dDjJ", S.DateSeparator);
        DoubleFirstLetter(Pattern, U"M", S.DateSeparator);
        return Pattern;
    }
    std::u32string Pattern = Utf8ToUtf32(FormatName == "t" ? S.ShortTimeFormat : S.LongTimeFormat);
    EraseFirst(Pattern, U"AM");
    EraseFirst(Pattern, U"PM");
    // Blanks must go before the doubling, which needs the letter to stand last or right before the
    // separator. "h:m AMPM" shrinks to "h:m" and then becomes "hh:mm".
    RemoveAll(Pattern, U' ');
    DoubleFirstLetter(Pattern, U"hH", S.TimeSeparator);
    DoubleFirstLetter(Pattern, U"mM", S.TimeSeparator);
    return Pattern;
}

// Both separators are kept whichever pattern was chosen, and everything else becomes Blank:
// "d/M/yyyy" with '_' gives "__/__/____" when '/' is the date separator.
std::string TLocalSettings::BlankFormat(std::string_view FormatName, char32_t Blank) const
{
    std::u32string Pattern = DerivedPattern(FormatName);
    for (char32_t& C : Pattern)
        if (C != lsFormatSettings.DateSeparator && C != lsFormatSettings.TimeSeparator)
            C = Blank;
    return Utf32ToUtf8(Pattern);
}

// Replaces the same positions as BlankFormat, but with 9, and adds the mask's prefix and suffix:
// "d/M/yyyy" with separator '/' gives "!99/99/9999;1;_".
std::string TLocalSettings::DatetimeFormatToMask(std::string_view FormatName) const
{
    std::u32string Pattern = DerivedPattern(FormatName);
    for (char32_t& C : Pattern)
        if (C != lsFormatSettings.DateSeparator && C != lsFormatSettings.TimeSeparator)
            C = U'9';
    return "!" + Utf32ToUtf8(Pattern) + ";1;_";
}
