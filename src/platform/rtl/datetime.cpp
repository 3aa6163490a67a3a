/*
 * Encodes, decodes, formats, parses and zone-converts date-times held as a double: whole days from
 * 1899-12-30 plus a fraction for the time of day. Nearly all reading of such a value goes through
 * SplitDateTime, which yields an integer day and millisecond, and the calendar arithmetic then
 * works on day numbers counted from 1970. Formatting walks a picture string with TDateFormatter;
 * parsing moves a TDateScanner over the text, date first and then time. Before day 0 the fraction
 * still counts forwards in time, so plain addition or subtraction of two values is wrong there and
 * the split and join helpers are needed.
 */
#include "datetime.h"
#include "format.h"
#include "platformtexts.h"

#include "sysutils.h"
#include "ustring.h"

#include <array>
#include <cmath>
#include <ctime>

namespace {

constexpr std::int64_t MSecsPerDay64 = MSecsPerDay;
// Day numbers of 0001-01-01 and 9999-12-31.
constexpr std::int64_t MinDay = 1 - DateDelta;
constexpr std::int64_t MaxDay = 2958465;

// Days from 1970-01-01 of a proleptic Gregorian date (March-based eras of
// 400 years, so leap days fall at the end of each computed year).
constexpr std::int64_t DaysFromCivil(std::int64_t Year, int Month, int Day)
{
    // January and February belong to the March-based year that began the spring before.
    Year -= Month <= 2 ? 1 : 0;
    // Division truncates towards zero, so a negative year is moved down first to get the floor.
    const std::int64_t Era = (Year >= 0 ? Year : Year - 399) / 400;
    const std::int64_t YearOfEra = Year - Era * 400;
    // (153 * M + 2) / 5 is the number of days before month M counted from March: 0, 31, 61, 92 and
    // so on.
    const std::int64_t DayOfYear = (153 * (Month > 2 ? Month - 3 : Month + 9) + 2) / 5 + Day - 1;
    const std::int64_t DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
    // 719468 is the distance from 0000-03-01 to 1970-01-01. For 1970-01-01 the year is 1969, so
    // Era is 4, YearOfEra 369, DayOfYear 306 and DayOfEra 135080, and 4 * 146097 + 135080 - 719468
    // is 0.
    return Era * 146097 + DayOfEra - 719468;
}

// Inverse of DaysFromCivil, built on the same March-based years. For day 0 it gets DayOfEra
// 135080, YearOfEra 369, DayOfYear 306 and MonthIndex 10, which reads back as 1970-01-01.
constexpr void CivilFromDays(std::int64_t Days, int& Year, int& Month, int& Day)
{
    Days += 719468;
    const std::int64_t Era = (Days >= 0 ? Days : Days - 146096) / 146097;
    const std::int64_t DayOfEra = Days - Era * 146097;
    // Takes the leap days out before dividing by 365; without the corrections the last days of a
    // leap cycle would land in the next year.
    const std::int64_t YearOfEra =
        (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
    const std::int64_t DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
    const std::int64_t MonthIndex = (5 * DayOfYear + 2) / 153;
    Day = static_cast<int>(DayOfYear - (153 * MonthIndex + 2) / 5 + 1);
    Month = static_cast<int>(MonthIndex < 10 ? MonthIndex + 3 : MonthIndex - 9);
    Year = static_cast<int>(YearOfEra + Era * 400 + (Month <= 2 ? 1 : 0));
}

// These checks tie the calendar formula to the day constants, so a change to either that breaks
// the match stops the build.
static_assert(DaysFromCivil(1899, 12, 30) == -UnixDateDelta);
static_assert(DaysFromCivil(1, 1, 1) + UnixDateDelta == MinDay);
static_assert(DaysFromCivil(9999, 12, 31) + UnixDateDelta == MaxDay);

// A date-time as a day number and the milliseconds into that day.
struct TDayTime
{
    std::int64_t Day = 0;
    std::int64_t MSec = 0;
};

bool SplitDateTime(TDateTime Value, TDayTime& Result)
{
    // Written as a negated conjunction so that NaN, which fails both comparisons, is refused too.
    // It also keeps the cast to an integer within range.
    if (!(Value > static_cast<double>(MinDay - 1) && Value < static_cast<double>(MaxDay + 1)))
        return false;
    // Taking the integer part off is exact, so the fraction keeps its precision.
    const double Whole = std::trunc(Value);
    Result.Day = static_cast<std::int64_t>(Whole);
    Result.MSec = std::llround(std::fabs(Value - Whole) * MSecsPerDay);
    // Rounding can reach a full 86400000 ms, which is midnight of the next day; on the last day
    // allowed this carry makes the final test fail.
    if (Result.MSec == MSecsPerDay64) {
        // The time of day runs forwards on either side of day 0.
        ++Result.Day;
        Result.MSec = 0;
    }
    return Result.Day >= MinDay && Result.Day <= MaxDay;
}

// Counterpart of SplitDateTime: below day 0 the time of day is subtracted, so day -1 at 06:00
// gives -1.25.
TDateTime JoinDateTime(std::int64_t Day, std::int64_t MSec)
{
    const double Fraction = static_cast<double>(MSec) / MSecsPerDay;
    const double Whole = static_cast<double>(Day);
    return Day < 0 ? Whole - Fraction : Whole + Fraction;
}

// Milliseconds on a linear scale, day 0 at its midnight being 0.
std::int64_t ToLinearMSecs(const TDayTime& DT)
{
    return DT.Day * MSecsPerDay64 + DT.MSec;
}

// Needs a floor division, as MSec must not be negative for JoinDateTime. With -64800000 the plain
// quotient is day 0 and the remainder -64800000, corrected to day -1 and 21600000 ms, which is
// 06:00.
TDateTime FromLinearMSecs(std::int64_t MSecs)
{
    std::int64_t Day = MSecs / MSecsPerDay64;
    std::int64_t MSec = MSecs % MSecsPerDay64;
    if (MSec < 0) {
        --Day;
        MSec += MSecsPerDay64;
    }
    return JoinDateTime(Day, MSec);
}

// std::tm counts years from 1900 and months from 0, hence the two corrections.
TDateTime DateFromTm(const std::tm& Tm)
{
    return static_cast<double>(DaysFromCivil(Tm.tm_year + 1900LL, Tm.tm_mon + 1, Tm.tm_mday) +
                               UnixDateDelta);
}

std::int64_t MSecOfDayFromTm(const std::tm& Tm)
{
    // A leap second (only in zones that count them) is folded into the one before.
    const int Sec = Tm.tm_sec > 59 ? 59 : Tm.tm_sec;
    return ((Tm.tm_hour * 60LL + Tm.tm_min) * 60 + Sec) * 1000;
}

// --- text helpers -----------------------------------------------------------

void AppendNumber(std::string& Out, std::int64_t Value, int MinDigits)
{
    // Digits are produced lowest first and copied out backwards; 24 places exceed the 20 that a
    // 64-bit number can need.
    std::array<char, 24> Digits{};
    std::size_t Count = 0;
    const bool Negative = Value < 0;
    // Unsigned negation also covers the lowest 64-bit value.
    std::uint64_t Rest = Negative ? 0 - static_cast<std::uint64_t>(Value) : static_cast<std::uint64_t>(Value);
    do {
        Digits[Count++] = static_cast<char>('0' + Rest % 10);
        Rest /= 10;
    } while (Rest != 0);
    if (Negative)
        Out += '-';
    for (std::size_t I = Count; I < static_cast<std::size_t>(MinDigits); ++I)
        Out += '0';
    while (Count > 0)
        Out += Digits[--Count];
}

void AppendUtf8(std::string& Out, char32_t C)
{
    // A zero code point adds nothing, so a separator set to 0 disappears from formatted output.
    if (C == 0)
        return;
    // Surrogates and values past U+10FFFF have no UTF-8 form and become U+FFFD.
    if ((C >= 0xD800 && C <= 0xDFFF) || C > 0x10FFFF)
        C = 0xFFFD;
    if (C < 0x80) {
        Out += static_cast<char>(C);
    } else if (C < 0x800) {
        // Two-byte example: U+00E9 gives 0xC3 from its upper bits and 0xA9 from its lower six.
        Out += static_cast<char>(0xC0 | (C >> 6));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
        Out += static_cast<char>(0xE0 | (C >> 12));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (C >> 18));
        Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    }
}

std::string Utf8Of(char32_t C)
{
    // Empty for a zero code point, and SkipMark refuses an empty mark, so such a separator never
    // matches when parsing.
    std::string S;
    AppendUtf8(S, C);
    return S;
}

// --- formatting -------------------------------------------------------------

enum class TAmPmKind { None, AmPm, AP, Settings };

// The am/pm specifier at the start of Text, and its length.
TAmPmKind AmPmAt(std::string_view Text, std::size_t& Length)
{
    // Letter case is ignored here; AppendAmPm picks up the case from the picture itself. Length is
    // set only when a specifier is found.
    if (StartsSameText("am/pm", Text)) {
        Length = 5;
        return TAmPmKind::AmPm;
    }
    if (StartsSameText("a/p", Text)) {
        Length = 3;
        return TAmPmKind::AP;
    }
    if (StartsSameText("ampm", Text)) {
        Length = 4;
        return TAmPmKind::Settings;
    }
    return TAmPmKind::None;
}

// Where the text quoted from Format[Start] ends (past its closing quote, or
// the end of Format when it is not closed).
std::size_t QuotedEnd(std::string_view Format, std::size_t Start)
{
    const std::size_t Close = Format.find(Format[Start], Start + 1);
    return Close == std::string_view::npos ? Format.size() : Close + 1;
}

// Looks ahead over the whole picture because an hour may come before the am/pm mark that puts it
// on the twelve-hour clock. Quoted text is stepped over, so a literal such as 'a/p' does not
// count.
bool HasAmPm(std::string_view Format)
{
    for (std::size_t I = 0; I < Format.size();) {
        if (Format[I] == '\'' || Format[I] == '"') {
            I = QuotedEnd(Format, I);
            continue;
        }
        std::size_t Length = 0;
        if (AmPmAt(Format.substr(I), Length) != TAmPmKind::None)
            return true;
        ++I;
    }
    return false;
}

std::size_t RunLength(std::string_view Format, std::size_t Start, std::size_t Max)
{
    // Counts a repeated letter without regard to case, at most Max. What remains of a longer run
    // starts a new specifier: seven d's are read as six and then one. Start must lie inside
    // Format.
    const char Letter = UpCase(Format[Start]);
    std::size_t Count = 1;
    while (Count < Max && Start + Count < Format.size() && UpCase(Format[Start + Count]) == Letter)
        ++Count;
    return Count;
}

// Splits the value once in the constructor and then appends to FOut as it walks a picture. It
// keeps a reference to the settings, so they must outlive the formatter.
class TDateFormatter
{
public:
    TDateFormatter(TDateTime Value, const TFormatSettings& Settings) : FSettings(Settings)
    {
        TDayTime DT;
        // An unusable value leaves the fields at zero: numbers print as zeros, and names are left
        // out.
        if (!SplitDateTime(Value, DT))
            return;
        CivilFromDays(DT.Day - UnixDateDelta, FYear, FMonth, FDay);
        // Yields 1 for Sunday to 7 for Saturday; day 0 gives 6 + 1 = 7. The second + 7 brings the
        // negative remainder of an early day back into range: day -10 gives -4, then 3, then 4 for
        // Wednesday.
        FDayOfWeek = static_cast<int>(((DT.Day + 6) % 7 + 7) % 7) + 1;
        FMSecOfDay = DT.MSec;
        FHour = static_cast<int>(DT.MSec / 3600000);
        FMin = static_cast<int>(DT.MSec / 60000 % 60);
        FSec = static_cast<int>(DT.MSec / 1000 % 60);
        FMSec = static_cast<int>(DT.MSec % 1000);
    }

    void Append(std::string_view Format, int Depth);
    const std::string& Text() const { return FOut; }

private:
    void AppendName(const std::string* Names, std::size_t Count, int Index)
    {
        // Index counts from 1; 0, the mark of an unusable value, adds no name.
        if (Index >= 1 && static_cast<std::size_t>(Index) <= Count)
            FOut += Names[Index - 1];
    }
    void AppendAmPm(TAmPmKind Kind, std::string_view Written);

    const TFormatSettings& FSettings;
    std::string FOut;
    int FYear = 0, FMonth = 0, FDay = 0, FDayOfWeek = 0;
    int FHour = 0, FMin = 0, FSec = 0, FMSec = 0;
    // Kept whole so that the c specifier can tell midnight, when it prints the date alone.
    std::int64_t FMSecOfDay = 0;
};

void TDateFormatter::AppendAmPm(TAmPmKind Kind, std::string_view Written)
{
    // Uses the 24-hour value, so midnight counts as morning and noon does not.
    const bool Morning = FHour < 12;
    switch (Kind) {
    case TAmPmKind::AmPm:
        // "am/pm" in the letter case written.
        FOut += Morning ? Written.substr(0, 2) : Written.substr(3, 2);
        return;
    case TAmPmKind::AP:
        // The two letters of "a/p" stand at positions 0 and 2, with the slash between.
        FOut += Morning ? Written[0] : Written[2];
        return;
    case TAmPmKind::Settings:
        FOut += Morning ? FSettings.TimeAMString : FSettings.TimePMString;
        return;
    case TAmPmKind::None:
        return;
    }
}

// Walks the picture once, copying what it does not recognise. Specifiers that stand for a settings
// format call Append again on that format, which writes to the same FOut but has its own
// TwelveHour and AfterHour; an am/pm mark in one picture therefore does not affect hours in
// another.
void TDateFormatter::Append(std::string_view Format, int Depth)
{
    // Settings formats are expanded inside one another; one that names itself
    // must not recurse for ever.
    if (Depth > 3)
        return;
    const bool TwelveHour = HasAmPm(Format);
    // Set by an hour and cleared by the next specifier, while separators and literals leave it
    // alone. "hh:mm" thus prints minutes, but the mm in "mm:ss" is the month because no hour comes
    // before it.
    bool AfterHour = false;  // m and mm mean minutes while set
    std::size_t I = 0;
    while (I < Format.size()) {
        const char C = Format[I];
        const char Upper = UpCase(C);
        if (C == '\'' || C == '"') {
            // An unclosed quote runs to the end of the picture.
            const std::size_t Close = Format.find(C, I + 1);
            const std::size_t End = Close == std::string_view::npos ? Format.size() : Close;
            FOut.append(Format.substr(I + 1, End - I - 1));
            // Steps past the closing quote when there is one; an unclosed quote has already used
            // up the picture.
            I = End == Format.size() ? End : End + 1;
            continue;
        }
        if (C == '/') {
            AppendUtf8(FOut, FSettings.DateSeparator);
            ++I;
            continue;
        }
        if (C == ':') {
            AppendUtf8(FOut, FSettings.TimeSeparator);
            ++I;
            continue;
        }
        if (Upper == 'A') {
            std::size_t Length = 0;
            const TAmPmKind Kind = AmPmAt(Format.substr(I), Length);
            // An A that starts no am/pm specifier falls through to the switch and is copied as a
            // literal.
            if (Kind != TAmPmKind::None) {
                AppendAmPm(Kind, Format.substr(I, Length));
                I += Length;
                AfterHour = false;
                continue;
            }
        }
        std::size_t Count = 1;
        bool Specifier = true;
        switch (Upper) {
        case 'C':
            Append(FSettings.ShortDateFormat, Depth + 1);
            // At exactly midnight only the date is written, without the blank or the time.
            if (FMSecOfDay != 0) {
                FOut += ' ';
                Append(FSettings.LongTimeFormat, Depth + 1);
            }
            break;
        case 'D':
            Count = RunLength(Format, I, 6);
            switch (Count) {
            case 1:
            case 2:
                AppendNumber(FOut, FDay, static_cast<int>(Count));
                break;
            case 3:
                AppendName(FSettings.ShortDayNames.data(), 7, FDayOfWeek);
                break;
            case 4:
                AppendName(FSettings.LongDayNames.data(), 7, FDayOfWeek);
                break;
            case 5:
                Append(FSettings.ShortDateFormat, Depth + 1);
                break;
            // Six letters, the cap given to RunLength.
            default:
                Append(FSettings.LongDateFormat, Depth + 1);
                break;
            }
            break;
        case 'M':
            Count = RunLength(Format, I, 4);
            if (Count <= 2 && AfterHour)
                AppendNumber(FOut, FMin, static_cast<int>(Count));
            else if (Count <= 2)
                AppendNumber(FOut, FMonth, static_cast<int>(Count));
            else if (Count == 3)
                AppendName(FSettings.ShortMonthNames.data(), 12, FMonth);
            else
                AppendName(FSettings.LongMonthNames.data(), 12, FMonth);
            break;
        case 'Y':
            Count = RunLength(Format, I, 4);
            // One or two letters print the last two digits, so 2005 gives "05"; three or four
            // print at least four.
            if (Count <= 2)
                AppendNumber(FOut, FYear % 100, 2);
            else
                AppendNumber(FOut, FYear, 4);
            break;
        case 'H': {
            Count = RunLength(Format, I, 2);
            int Hour = FHour;
            // Hours 0 and 12 both show as 12, and 13 shows as 1.
            if (TwelveHour) {
                Hour %= 12;
                if (Hour == 0)
                    Hour = 12;
            }
            AppendNumber(FOut, Hour, static_cast<int>(Count));
            // Advances here and skips the common end of the loop, which would clear AfterHour
            // again.
            I += Count;
            AfterHour = true;
            continue;
        }
        case 'N':
            Count = RunLength(Format, I, 2);
            AppendNumber(FOut, FMin, static_cast<int>(Count));
            break;
        case 'S':
            Count = RunLength(Format, I, 2);
            AppendNumber(FOut, FSec, static_cast<int>(Count));
            break;
        case 'Z':
            Count = RunLength(Format, I, 3);
            // A single z prints 7 ms as "7"; two or three z's print "007".
            AppendNumber(FOut, FMSec, Count == 1 ? 1 : 3);
            break;
        case 'T':
            Count = RunLength(Format, I, 2);
            Append(Count == 1 ? FSettings.ShortTimeFormat : FSettings.LongTimeFormat, Depth + 1);
            break;
        default:
            Specifier = false;
            FOut += C;
            break;
        }
        // Count is still 1 for a literal or a c, so just that one character is consumed.
        I += Count;
        if (Specifier)
            AfterHour = false;
    }
}

// --- reading ----------------------------------------------------------------

class TDateScanner
{
public:
    // Keeps a view and not a copy, so the text must outlive the scanner.
    explicit TDateScanner(std::string_view Text) : FText(Text) {}

    std::size_t Pos() const { return FPos; }
    void SetPos(std::size_t Value) { FPos = Value; }

    void SkipBlanks()
    {
        while (FPos < FText.size() && FText[FPos] == ' ')
            ++FPos;
    }

    // Leaves the blanks consumed even when it returns false, and TryStrToDateTime then reads the
    // time from that position.
    bool AtEndAfterBlanks()
    {
        SkipBlanks();
        return FPos == FText.size();
    }

    // Skips Mark (blanks before it allowed) when it comes next.
    bool SkipMark(std::string_view Mark)
    {
        // Remembers the position so that a failed match also gives back the blanks it skipped.
        const std::size_t Start = FPos;
        SkipBlanks();
        if (!Mark.empty() && FText.substr(FPos).starts_with(Mark)) {
            FPos += Mark.size();
            return true;
        }
        FPos = Start;
        return false;
    }

    // One to four decimal digits after optional blanks.
    bool ReadNumber(int& Value, int& Digits)
    {
        // Digits reports how many digits were written, leading zeros included, which lets ScanDate
        // tell 24 from 0024. A fifth digit fails the read, and the position is not put back on
        // failure.
        SkipBlanks();
        Value = 0;
        Digits = 0;
        while (FPos < FText.size() && FText[FPos] >= '0' && FText[FPos] <= '9') {
            if (++Digits > 4)
                return false;
            Value = Value * 10 + (FText[FPos] - '0');
            ++FPos;
        }
        return Digits > 0;
    }

    // Skips Mark, compared without regard to ASCII case, when it comes next.
    bool SkipWordNoCase(std::string_view Mark)
    {
        // An empty mark has to fail, or an am or pm text left blank in the settings would match
        // everywhere.
        if (Mark.empty() || !StartsSameText(Mark, FText.substr(FPos)))
            return false;
        FPos += Mark.size();
        return true;
    }

private:
    std::string_view FText;
    std::size_t FPos = 0;
};

enum class TDateOrder { DMY, MDY, YMD };

TDateOrder DateOrderOf(std::string_view ShortDateFormat)
{
    // The first d, m or y outside quotes decides: "dd/mm/yyyy" gives DMY. A format with none of
    // them counts as MDY.
    for (std::size_t I = 0; I < ShortDateFormat.size();) {
        const char C = ShortDateFormat[I];
        if (C == '\'' || C == '"') {
            I = QuotedEnd(ShortDateFormat, I);
            continue;
        }
        switch (UpCase(C)) {
        case 'D':
            return TDateOrder::DMY;
        case 'M':
            return TDateOrder::MDY;
        case 'Y':
            return TDateOrder::YMD;
        default:
            ++I;
        }
    }
    return TDateOrder::MDY;
}

int CurrentYear()
{
    int Year = 0, Month = 0, Day = 0;
    DecodeDate(Date(), Year, Month, Day);
    return Year;
}

int ExpandTwoDigitYear(int Year, int Window)
{
    // Places a two-digit year in the hundred years that begin Window years before the current one.
    // With 2024 and a window of 50 the base is 1974: 80 becomes 1980, while 30 first becomes 1930
    // and then 2030. A window of 0 keeps the century of the current year.
    const int CenturyBase = CurrentYear() - Window;
    Year += CenturyBase / 100 * 100;
    if (Window > 0 && Year < CenturyBase)
        Year += 100;
    return Year;
}

// Reads two or three numbers split by the date separator, assigns them in the order of the short
// date format and lets TryEncodeDate check the result. It stops after the third number, so a time
// that follows is left for the caller.
bool ScanDate(TDateScanner& Scanner, const TFormatSettings& Settings, TDateTime& Value)
{
    const std::string Separator = Utf8Of(Settings.DateSeparator);
    std::array<int, 3> Numbers{};
    std::array<int, 3> Digits{};
    if (!Scanner.ReadNumber(Numbers[0], Digits[0]))
        return false;
    std::size_t Count = 1;
    while (Count < 3 && Scanner.SkipMark(Separator)) {
        if (!Scanner.ReadNumber(Numbers[Count], Digits[Count]))
            return false;
        ++Count;
    }
    // One number alone is not a date; this is what makes TryStrToDateTime try "10:30" as a time.
    if (Count < 2)
        return false;

    int Year = 0, Month = 0, Day = 0, YearDigits = 4;
    const TDateOrder Order = DateOrderOf(Settings.ShortDateFormat);
    // Without a year the current one is taken, and both MDY and YMD then put the month first.
    if (Count == 2) {
        Year = CurrentYear();
        if (Order == TDateOrder::DMY) {
            Day = Numbers[0];
            Month = Numbers[1];
        } else {
            Month = Numbers[0];
            Day = Numbers[1];
        }
    } else {
        switch (Order) {
        case TDateOrder::DMY:
            Day = Numbers[0];
            Month = Numbers[1];
            Year = Numbers[2];
            YearDigits = Digits[2];
            break;
        case TDateOrder::MDY:
            Month = Numbers[0];
            Day = Numbers[1];
            Year = Numbers[2];
            YearDigits = Digits[2];
            break;
        case TDateOrder::YMD:
            Year = Numbers[0];
            YearDigits = Digits[0];
            Month = Numbers[1];
            Day = Numbers[2];
            break;
        }
        // Goes by the digits written and not by the value, so 0024 stays the year 24.
        if (YearDigits <= 2)
            Year = ExpandTwoDigitYear(Year, Settings.TwoDigitYearCenturyWindow);
    }
    return TryEncodeDate(Year, Month, Day, Value);
}

// 0 when no mark follows, 1 for AM, 2 for PM.
int ScanAmPm(TDateScanner& Scanner, const TFormatSettings& Settings)
{
    // The texts from the settings are tried before the plain AM and PM, which are accepted under
    // any settings.
    Scanner.SkipBlanks();
    if (Scanner.SkipWordNoCase(Settings.TimeAMString))
        return 1;
    if (Scanner.SkipWordNoCase(Settings.TimePMString))
        return 2;
    if (Scanner.SkipWordNoCase("AM"))
        return 1;
    if (Scanner.SkipWordNoCase("PM"))
        return 2;
    return 0;
}

// Reads an hour, then optional minutes and seconds, then an optional am/pm mark. Number ranges are
// left to TryEncodeTime, which sees the hour after its conversion to 24 hours.
bool ScanTime(TDateScanner& Scanner, const TFormatSettings& Settings, TDateTime& Value)
{
    const std::string Separator = Utf8Of(Settings.TimeSeparator);
    int Hour = 0, Min = 0, Sec = 0, Digits = 0;
    if (!Scanner.ReadNumber(Hour, Digits))
        return false;
    bool HasMinutes = false;
    if (Scanner.SkipMark(Separator)) {
        if (!Scanner.ReadNumber(Min, Digits))
            return false;
        HasMinutes = true;
        if (Scanner.SkipMark(Separator) && !Scanner.ReadNumber(Sec, Digits))
            return false;
    }
    const int AmPm = ScanAmPm(Scanner, Settings);
    // A bare number is refused as a time, but "10 PM" is enough.
    if (!HasMinutes && AmPm == 0)
        return false;
    if (AmPm != 0) {
        if (Hour > 12)
            return false;
        // 12 AM is hour 0 and 12 PM stays 12; other PM hours gain 12, so 1 PM becomes 13.
        if (AmPm == 1 && Hour == 12)
            Hour = 0;
        else if (AmPm == 2 && Hour < 12)
            Hour += 12;
    }
    return TryEncodeTime(Hour, Min, Sec, 0, Value);
}

TDateTime CombineDateAndTime(TDateTime DatePart, TDateTime TimePart)
{
    // Before day 0 the time is subtracted, as in JoinDateTime: day -1 with 0.25 is -1.25, which is
    // 06:00 of that day.
    return DatePart < 0 ? DatePart - TimePart : DatePart + TimePart;
}

std::string QuotedMessage(std::string_view S, std::string_view What)
{
    std::string Message = "'";
    Message.append(S);
    Message += "' is not a valid ";
    Message.append(What);
    return Message;
}

// Fixed year-month-day layout whatever the settings say, used to quote the reading in zone errors.
// Milliseconds are left out.
std::string IsoText(const TDayTime& DT)
{
    int Year = 0, Month = 0, Day = 0;
    CivilFromDays(DT.Day - UnixDateDelta, Year, Month, Day);
    std::string S;
    AppendNumber(S, Year, 4);
    S += '-';
    AppendNumber(S, Month, 2);
    S += '-';
    AppendNumber(S, Day, 2);
    S += ' ';
    AppendNumber(S, DT.MSec / 3600000, 2);
    S += ':';
    AppendNumber(S, DT.MSec / 60000 % 60, 2);
    S += ':';
    AppendNumber(S, DT.MSec / 1000 % 60, 2);
    return S;
}

TDayTime SplitForZone(TDateTime Value)
{
    TDayTime DT;
    if (!SplitDateTime(Value, DT))
        throw EConvertError(PlatformText("Valeur de date et heure invalide pour un changement de fuseau horaire."));
    return DT;
}

// The local zone's offset from UTC, in seconds, at a UTC instant.
bool LocalOffsetAt(std::time_t Instant, long& Offset, bool& Daylight)
{
    // Offset is positive east of UTC, so local time is UTC plus Offset. An unknown daylight flag,
    // which is negative, counts as standard time.
    std::tm Tm{};
    if (localtime_r(&Instant, &Tm) == nullptr)
        return false;
    Offset = Tm.tm_gmtoff;
    Daylight = Tm.tm_isdst > 0;
    return true;
}

} // namespace

bool IsLeapYear(int Year)
{
    return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0);
}

int DaysInAMonth(int Year, int Month)
{
    constexpr std::array<int, 12> Days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Month is checked before it indexes the array; a bad month gives 0 days.
    if (Month < 1 || Month > 12)
        return 0;
    return Month == 2 && IsLeapYear(Year) ? 29 : Days[Month - 1];
}

// Value is written only on success. 1970-01-01 gives UnixDateDelta, day 25569.
bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Value)
{
    if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > DaysInAMonth(Year, Month))
        return false;
    Value = static_cast<double>(DaysFromCivil(Year, Month, Day) + UnixDateDelta);
    return true;
}

TDateTime EncodeDate(int Year, int Month, int Day)
{
    TDateTime Value = 0;
    if (!TryEncodeDate(Year, Month, Day, Value))
        throw EConvertError("Invalid argument to date encode");
    return Value;
}

bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Value)
{
    // 24:00 and second 60 are refused, which keeps the result below one whole day.
    if (Hour < 0 || Hour >= HoursPerDay || Min < 0 || Min > 59 || Sec < 0 || Sec > 59 || MSec < 0 ||
        MSec > 999)
        return false;
    const std::int64_t Total = ((Hour * 60LL + Min) * 60 + Sec) * 1000 + MSec;
    Value = static_cast<double>(Total) / MSecsPerDay;
    return true;
}

TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec)
{
    TDateTime Value = 0;
    if (!TryEncodeTime(Hour, Min, Sec, MSec, Value))
        throw EConvertError("Invalid argument to time encode");
    return Value;
}

void DecodeDate(TDateTime Value, int& Year, int& Month, int& Day)
{
    // Three zeros report a value out of range; year 0 cannot come from a usable value, since the
    // first accepted day is in year 1.
    Year = Month = Day = 0;
    TDayTime DT;
    if (SplitDateTime(Value, DT))
        CivilFromDays(DT.Day - UnixDateDelta, Year, Month, Day);
}

// Returns whether the year is a leap year, not whether decoding worked; a value out of range gives
// false and zeros.
bool DecodeDateFully(TDateTime Value, int& Year, int& Month, int& Day, int& WeekDay)
{
    DecodeDate(Value, Year, Month, Day);
    WeekDay = DayOfWeek(Value);
    return Year != 0 && IsLeapYear(Year);
}

void DecodeTime(TDateTime Value, int& Hour, int& Min, int& Sec, int& MSec)
{
    // A value out of range gives the same zeros as midnight, so the caller cannot tell them apart
    // here.
    Hour = Min = Sec = MSec = 0;
    TDayTime DT;
    if (!SplitDateTime(Value, DT))
        return;
    Hour = static_cast<int>(DT.MSec / 3600000);
    Min = static_cast<int>(DT.MSec / 60000 % 60);
    Sec = static_cast<int>(DT.MSec / 1000 % 60);
    MSec = static_cast<int>(DT.MSec % 1000);
}

int DayOfWeek(TDateTime Value)
{
    TDayTime DT;
    // 0 marks an unusable value, outside the 1 to 7 of real days.
    if (!SplitDateTime(Value, DT))
        return 0;
    // Day 0, 1899-12-30, was a Saturday.
    return static_cast<int>(((DT.Day + 6) % 7 + 7) % 7) + 1;
}

TDateTime Now()
{
    std::timespec TimeSpec{};
    // Seconds and fraction come from a single clock reading, so the milliseconds belong to the
    // second shown.
    std::timespec_get(&TimeSpec, TIME_UTC);
    std::tm Tm{};
    if (localtime_r(&TimeSpec.tv_sec, &Tm) == nullptr)
        return 0;
    const std::int64_t MSec = MSecOfDayFromTm(Tm) + TimeSpec.tv_nsec / 1000000;
    return DateFromTm(Tm) + static_cast<double>(MSec) / MSecsPerDay;
}

TDateTime Date()
{
    const std::time_t Instant = std::time(nullptr);
    std::tm Tm{};
    if (localtime_r(&Instant, &Tm) == nullptr)
        return 0;
    return DateFromTm(Tm);
}

TDateTime Time()
{
    const TDateTime Value = Now();
    return Value - std::trunc(Value);
}

std::int64_t MilliSecondsBetween(TDateTime ANow, TDateTime AThen)
{
    TDayTime A, B;
    if (!SplitDateTime(ANow, A) || !SplitDateTime(AThen, B))
        return 0;
    // Compares on the linear scale because the doubles do not run evenly around day 0: -1.25 and
    // 0.25 differ by 1.5 as numbers, yet are 06:00 on two successive days, 86400000 ms apart.
    const std::int64_t Difference = ToLinearMSecs(A) - ToLinearMSecs(B);
    return Difference < 0 ? -Difference : Difference;
}

std::string FormatDateTime(std::string_view Format, TDateTime Value)
{
    return FormatDateTime(Format, Value, FormatSettings());
}

std::string FormatDateTime(std::string_view Format, TDateTime Value, const TFormatSettings& Settings)
{
    TDateFormatter Formatter(Value, Settings);
    // An empty picture is treated as "c", the short date and, unless it is midnight, the long
    // time.
    Formatter.Append(Format.empty() ? "c" : Format, 0);
    return Formatter.Text();
}

std::string DateToStr(TDateTime Value)
{
    return DateToStr(Value, FormatSettings());
}

std::string DateToStr(TDateTime Value, const TFormatSettings& Settings)
{
    // Five d's select the short date format of the settings.
    return FormatDateTime("ddddd", Value, Settings);
}

std::string TimeToStr(TDateTime Value)
{
    return TimeToStr(Value, FormatSettings());
}

std::string TimeToStr(TDateTime Value, const TFormatSettings& Settings)
{
    return FormatDateTime("tt", Value, Settings);
}

std::string DateTimeToStr(TDateTime Value)
{
    return DateTimeToStr(Value, FormatSettings());
}

std::string DateTimeToStr(TDateTime Value, const TFormatSettings& Settings)
{
    return FormatDateTime("c", Value, Settings);
}

bool TryStrToDate(std::string_view S, TDateTime& Value)
{
    return TryStrToDate(S, Value, FormatSettings());
}

bool TryStrToDate(std::string_view S, TDateTime& Value, const TFormatSettings& Settings)
{
    TDateScanner Scanner(S);
    TDateTime Result = 0;
    // The text must be used up but for trailing blanks. Value is written only after that, so a
    // failed read leaves it alone.
    if (!ScanDate(Scanner, Settings, Result) || !Scanner.AtEndAfterBlanks())
        return false;
    Value = Result;
    return true;
}

TDateTime StrToDate(std::string_view S)
{
    return StrToDate(S, FormatSettings());
}

TDateTime StrToDate(std::string_view S, const TFormatSettings& Settings)
{
    TDateTime Value = 0;
    if (!TryStrToDate(S, Value, Settings))
        throw EConvertError(QuotedMessage(S, "date"));
    return Value;
}

bool TryStrToTime(std::string_view S, TDateTime& Value)
{
    return TryStrToTime(S, Value, FormatSettings());
}

bool TryStrToTime(std::string_view S, TDateTime& Value, const TFormatSettings& Settings)
{
    TDateScanner Scanner(S);
    TDateTime Result = 0;
    if (!ScanTime(Scanner, Settings, Result) || !Scanner.AtEndAfterBlanks())
        return false;
    Value = Result;
    return true;
}

TDateTime StrToTime(std::string_view S)
{
    return StrToTime(S, FormatSettings());
}

TDateTime StrToTime(std::string_view S, const TFormatSettings& Settings)
{
    TDateTime Value = 0;
    if (!TryStrToTime(S, Value, Settings))
        throw EConvertError(QuotedMessage(S, "time"));
    return Value;
}

bool TryStrToDateTime(std::string_view S, TDateTime& Value)
{
    return TryStrToDateTime(S, Value, FormatSettings());
}

// Tries a date first and falls back to a lone time, read again from the start, only if no date
// could be read. Once a date is found, whatever follows has to be a complete time or the text is
// refused.
bool TryStrToDateTime(std::string_view S, TDateTime& Value, const TFormatSettings& Settings)
{
    TDateScanner Scanner(S);
    TDateTime DatePart = 0;
    if (ScanDate(Scanner, Settings, DatePart)) {
        if (Scanner.AtEndAfterBlanks()) {
            Value = DatePart;
            return true;
        }
        TDateTime TimePart = 0;
        if (!ScanTime(Scanner, Settings, TimePart) || !Scanner.AtEndAfterBlanks())
            return false;
        Value = CombineDateAndTime(DatePart, TimePart);
        return true;
    }
    return TryStrToTime(S, Value, Settings);
}

TDateTime StrToDateTime(std::string_view S)
{
    return StrToDateTime(S, FormatSettings());
}

TDateTime StrToDateTime(std::string_view S, const TFormatSettings& Settings)
{
    TDateTime Value = 0;
    if (!TryStrToDateTime(S, Value, Settings))
        throw EConvertError(QuotedMessage(S, "date and time"));
    return Value;
}

// Solves for an instant whose local reading is Value, since the offset depends on the very instant
// being sought. It gathers the offsets in use around the reading, tries each and keeps those that
// lead back to it.
TDateTime LocalToUTC(TDateTime Value)
{
    const TDayTime DT = SplitForZone(Value);
    // The wall-clock reading taken as if it were UTC; the real instant is
    // this less the zone's offset at that instant.
    const std::int64_t Wall = (DT.Day - UnixDateDelta) * SecsPerDay + DT.MSec / 1000;

    // Every offset the zone uses within a day either way of the reading; one
    // transition near it shows up as two different offsets.
    std::array<long, 5> Offsets{};
    // Five probes give at most five different offsets, so the array cannot overflow.
    std::size_t OffsetCount = 0;
    for (const std::int64_t Probe : {-86400, -43200, 0, 43200, 86400}) {
        long Offset = 0;
        bool Daylight = false;
        if (!LocalOffsetAt(static_cast<std::time_t>(Wall + Probe), Offset, Daylight))
            continue;
        bool Known = false;
        for (std::size_t I = 0; I < OffsetCount; ++I)
            Known = Known || Offsets[I] == Offset;
        if (!Known)
            Offsets[OffsetCount++] = Offset;
    }

    // An offset is right when the instant it gives shows this very reading.
    bool Found = false, FoundStandard = false;
    std::int64_t Instant = 0;
    for (std::size_t I = 0; I < OffsetCount; ++I) {
        const std::int64_t Candidate = Wall - Offsets[I];
        long Offset = 0;
        bool Daylight = false;
        // Take a zone at +1 h that moves to +2 h at 01:00 UTC. The skipped reading 02:30 yields
        // 01:30 and 00:30 UTC, where the real offsets are +2 h and +1 h, so neither candidate
        // passes.
        if (!LocalOffsetAt(static_cast<std::time_t>(Candidate), Offset, Daylight) || Offset != Offsets[I])
            continue;
        // A repeated reading takes standard time; failing that, the later instant.
        const bool Standard = !Daylight;
        // When that zone returns to +1 h at 01:00 UTC, 02:30 occurs twice, at 00:30 UTC in
        // daylight time and at 01:30 UTC in standard time; the second is taken.
        const bool Better = !Found || (Standard && !FoundStandard) ||
                            (Standard == FoundStandard && Candidate > Instant);
        if (Better) {
            Instant = Candidate;
            FoundStandard = Standard;
        }
        Found = true;
    }
    if (!Found)
        throw EConvertError(Format(PlatformText("L'heure locale %s n'existe pas : les horloges la sautent dans le "
                                                "fuseau horaire local."),
                                   {IsoText(DT)}));
    // Moves the instant back to the day 0 scale and restores the milliseconds that the search in
    // whole seconds left out.
    return FromLinearMSecs((Instant + static_cast<std::int64_t>(UnixDateDelta) * SecsPerDay) * 1000 +
                           DT.MSec % 1000);
}

TDateTime UTCToLocal(TDateTime Value)
{
    const TDayTime DT = SplitForZone(Value);
    const std::int64_t Instant = (DT.Day - UnixDateDelta) * SecsPerDay + DT.MSec / 1000;
    long Offset = 0;
    bool Daylight = false;
    // One lookup is enough in this direction, because a UTC instant has just one local reading.
    if (!LocalOffsetAt(static_cast<std::time_t>(Instant), Offset, Daylight))
        throw EConvertError(Format(PlatformText("Le fuseau horaire local ne peut pas convertir %s."), {IsoText(DT)}));
    // The shift is done in linear milliseconds so that crossing midnight or day 0 carries
    // correctly.
    return FromLinearMSecs(ToLinearMSecs(DT) + static_cast<std::int64_t>(Offset) * 1000);
}
