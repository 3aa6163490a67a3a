#include "iso8601.h"
#include "utranslate.h"

#include "datemath_p.h"
#include "rfc1123.h"
#include "varconv.h"

#include "format.h"
#include "sysutils.h"
#include "ustring.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace {

// What DateTimeToISO8601 writes for the null date.
constexpr std::string_view NullDateTimeText = "1899-12-30T00:00:00.000Z";

TFormatSettings DotSettings()
{
    TFormatSettings Settings;
    Settings.DecimalSeparator = U'.';
    return Settings;
}

int Decimal(std::string_view S)
{
    int Value = 0;
    if (!TryDecimal(S, Value))
        throw EConvertError("'" + std::string(S) + "' is not a valid integer value");
    return Value;
}

std::string Digits(std::int64_t Value, int Count)
{
    return Format("%.*d", {Count, Value});
}

std::string_view Before(std::string_view S, std::size_t P)
{
    return P == std::string_view::npos ? S : S.substr(0, P);
}

std::string Without(std::string_view S, char C)
{
    std::string Result;
    for (const char Ch : S) {
        if (Ch != C)
            Result += Ch;
    }
    return Result;
}

// Characters From (0-based) to From + Count of S, or fewer where S ends.
std::string_view Copy(std::string_view S, std::size_t From, std::size_t Count)
{
    return From >= S.size() ? std::string_view() : S.substr(From, Count);
}

bool TryTimeOfDay(std::string_view Text, TDateTime& Value)
{
    Text = Before(Text, Text.find('-'));
    int Hours = 0, Minutes = 0, Seconds = 0;
    std::string_view Rest = Text;
    // hh:mm without seconds: the last field is the minutes, and a fraction
    // is of a minute, as ISO 8601 reads it ("10:30" is half past ten).
    bool LastIsMinutes = false;
    const std::size_t FirstColon = Rest.find(':');
    if (FirstColon != std::string_view::npos) {
        if (!TryDecimal(Rest.substr(0, FirstColon), Hours))
            return false;
        Rest.remove_prefix(FirstColon + 1);
        const std::size_t SecondColon = Rest.find(':');
        if (SecondColon != std::string_view::npos) {
            if (!TryDecimal(Rest.substr(0, SecondColon), Minutes))
                return false;
            Rest.remove_prefix(SecondColon + 1);
        } else {
            LastIsMinutes = true;
        }
    }
    int& Last = LastIsMinutes ? Minutes : Seconds;
    double Fraction = 0;
    const std::size_t Dot = Rest.find('.');
    if (Dot != std::string_view::npos) {
        if (!TryDecimal(Rest.substr(0, Dot), Last))
            return false;
        // Any number of decimals, one included: "15.5" is half a second.
        const std::string_view Decimals = Rest.substr(Dot + 1);
        if (Decimals.empty() || !std::all_of(Decimals.begin(), Decimals.end(), IsAsciiDigit<char>))
            return false;
        double Read = 0;
        if (!TryStrToFloat("0." + std::string(Decimals), Read, DotSettings()))
            return false;
        Fraction = LastIsMinutes ? Read * 60 : Read;
    } else if (Rest.size() >= 2 && !TryDecimal(Rest, Last)) {
        return false;
    }
    TDateTime Time = 0;
    if (!TryEncodeTime(Hours, Minutes, Seconds, 0, Time))
        return false;
    Value = Time + Fraction / SecsPerDay;
    return true;
}

// Refuses a value outside years 1 to 9999 (or not finite): it has no text in
// these forms, and writing it as zeros would pass a wrong date on as valid.
void CheckWritable(TDateTime dt)
{
    int Year = 0, Month = 0, Day = 0;
    DecodeDate(dt, Year, Month, Day);
    if (Year == 0)
        throw EConvertError(Format(TranslateString("'%s' n'est pas une valeur de date et heure valide."),
                                   {FloatToStr(dt, DotSettings())}));
}

// Year, month and day as ISO8601ToDate reads them; false for a field that
// is not a number or fields that give no date (a day of one character is
// not read, so it gives none either).
bool TryDateOfText(std::string_view Text, TDateTime& Value)
{
    int Year = 0, Month = 0, Day = 0;
    std::string_view Rest = Text;
    const std::size_t FirstDash = Rest.find('-');
    if (FirstDash != std::string_view::npos) {
        if (!TryDecimal(Rest.substr(0, FirstDash), Year))
            return false;
        Rest.remove_prefix(FirstDash + 1);
        const std::size_t SecondDash = Rest.find('-');
        if (SecondDash != std::string_view::npos) {
            if (!TryDecimal(Rest.substr(0, SecondDash), Month))
                return false;
            Rest.remove_prefix(SecondDash + 1);
        }
    }
    if (Rest.size() >= 2 && !TryDecimal(Rest, Day))
        return false;
    return TryEncodeDate(Year, Month, Day, Value);
}

[[noreturn]] void RefuseDateTime(std::string_view Text)
{
    throw EConvertError("'" + std::string(Text) + "' is not a valid date and time");
}

int BasicField(std::string_view S, std::size_t From, std::size_t Count)
{
    const std::string_view Field = Copy(S, From, Count);
    return Field.empty() ? 0 : Decimal(Field);
}

} // namespace

// --- extended forms -----------------------------------------------------------

std::string DateTimeToISO8601(TDateTime dt, bool WithMs)
{
    if (dt == 0)
        return std::string(NullDateTimeText);
    CheckWritable(dt);
    const TDateTime UTC = LocalDateTimeToUTC(dt);
    return DateToISO8601(UTC) + "T" + TimeToISO8601(UTC, WithMs) + "Z";
}

std::string DateTimeToISO8601Local(TDateTime dt, bool WithMs)
{
    return DateToISO8601(dt) + "T" + TimeToISO8601(dt, WithMs);
}

std::string DateToISO8601(TDateTime dt)
{
    CheckWritable(dt);
    int Year = 0, Month = 0, Day = 0;
    DecodeDate(dt, Year, Month, Day);
    return Digits(Year, 4) + "-" + Digits(Month, 2) + "-" + Digits(Day, 2);
}

std::string TimeToISO8601(TDateTime dt, bool WithMs)
{
    CheckWritable(dt);
    int Hour = 0, Min = 0, Sec = 0, MSec = 0;
    DecodeTime(dt, Hour, Min, Sec, MSec);
    std::string Text = Digits(Hour, 2) + ":" + Digits(Min, 2) + ":" + Digits(Sec, 2);
    if (WithMs)
        Text += "." + Digits(MSec, 3);
    return Text;
}

TDateTime ISO8601ToDateTime(std::string_view Text)
{
    // Peers write the null date as 1899-12-29; our own writer gives day 0 at
    // midnight UTC, which must not come back shifted by the local offset.
    if (IsISO8601ZeroDate(Text) || Text == NullDateTimeText)
        return 0;

    std::string_view DatePart, Rest;
    const std::size_t T = Text.find('T');
    if (T != std::string_view::npos) {
        DatePart = Text.substr(0, T);
        Rest = Text.substr(T + 1);
    } else if (Text.find(':') != std::string_view::npos && Text.find('-') == std::string_view::npos) {
        Rest = Text;
    } else if (Text.size() >= 10) {
        // A blank may stand for the "T", as other writers put it; anything
        // else after the date is refused rather than dropped.
        DatePart = Text.substr(0, 10);
        if (Text.size() > 10) {
            if (Text[10] != ' ' || Text.size() == 11)
                RefuseDateTime(Text);
            Rest = Text.substr(11);
        }
    } else if (!Text.empty() && Text != "0") {
        RefuseDateTime(Text); // too short for a date, and no time: nothing of it reads
    }

    std::string_view Zone;
    const std::size_t Z = Rest.find('Z');
    if (Z != std::string_view::npos) {
        if (Z + 1 != Rest.size())
            RefuseDateTime(Text); // the zone ends the text
        Zone = "Z";
        Rest = Rest.substr(0, Z);
    }
    for (const char Sign : {'-', '+'}) {
        const std::size_t P = Rest.find(Sign);
        if (P == std::string_view::npos)
            continue;
        Zone = Rest.substr(P);
        Rest = Rest.substr(0, P);
    }

    // A date or a time that is written but gives none (2023-02-29, month
    // 13, hour 25) is refused: read as 0, it would pass for 1899-12-30.
    TDateTime Date = 0, Time = 0;
    if (!DatePart.empty() && DatePart != "0" && !TryDateOfText(DatePart, Date))
        RefuseDateTime(Text);
    if (!Rest.empty() && !TryTimeOfDay(Rest, Time))
        RefuseDateTime(Text);
    const TDateTime Local = CombineDateTime(Date, Time);
    const TDateTime Result = IncDateTimeDays(Local, -ISO8601ZoneToOffset(Zone));
    const TDateTime Value = Zone.empty() ? Result : UTCToLocalDateTime(Result);
    // An instant near either end of the calendar may fall outside it once
    // taken to local time: no date holds it.
    int Year = 0, Month = 0, Day = 0;
    DecodeDate(Value, Year, Month, Day);
    if (Year == 0)
        RefuseDateTime(Text);
    return Value;
}

TDateTime ISO8601ToDate(std::string_view Text)
{
    if (Text.empty() || Text == "0")
        return 0;
    TDateTime Value = 0;
    return TryDateOfText(Text, Value) ? Value : 0;
}

TDateTime ISO8601ToTime(std::string_view Text)
{
    TDateTime Value = 0;
    if (Text.empty() || !TryTimeOfDay(Text, Value))
        return 0;
    return Value;
}

double ISO8601ZoneToOffset(std::string_view Zone)
{
    if (Zone.empty() || Zone == "Z")
        return 0;
    if (Zone[0] != '+' && Zone[0] != '-')
        return 0;
    const double Sign = Zone[0] == '-' ? -1 : 1;
    const std::string_view Text = Zone.substr(1);
    int Hours = 0, Minutes = 0;
    const std::size_t Colon = Text.find(':');
    if (Colon == std::string_view::npos && Text.size() == 4) {
        Hours = Decimal(Text.substr(0, 2));
        Minutes = Decimal(Text.substr(2, 2));
    } else if (Colon == std::string_view::npos && Text.size() == 2) {
        Hours = Decimal(Text);
    } else {
        if (Colon != std::string_view::npos)
            Hours = Decimal(Text.substr(0, Colon));
        const std::string_view MinuteText = Colon == std::string_view::npos ? Text : Text.substr(Colon + 1);
        if (MinuteText.size() >= 2)
            Minutes = Decimal(MinuteText);
    }
    return Sign * EncodeTime(Hours, Minutes, 0, 0);
}

bool IsISO8601ZeroDate(std::string_view Text)
{
    return Text.substr(0, 10) == "1899-12-29";
}

// --- compact forms ------------------------------------------------------------

std::string DateToISO8601Basic(TDateTime dt)
{
    CheckWritable(dt);
    int Year = 0, Month = 0, Day = 0;
    DecodeDate(dt, Year, Month, Day);
    return Digits(Year, 4).substr(0, 4) + Digits(Month, 2).substr(0, 2) + Digits(Day, 2).substr(0, 2);
}

std::string TimeToISO8601Basic(TDateTime dt)
{
    CheckWritable(dt);
    int Hour = 0, Min = 0, Sec = 0, MSec = 0;
    DecodeTime(dt, Hour, Min, Sec, MSec);
    std::string Text = MSec != 0 ? Format(".%.4d", {MSec * 10}) : std::string();
    if (Sec != 0 || MSec != 0)
        Text = Digits(Sec, 2) + Text;
    if (Min != 0 || Sec != 0 || MSec != 0)
        Text = Digits(Min, 2) + Text;
    return Digits(Hour, 2) + Text;
}

std::string DateTimeToISO8601Basic(TDateTime dt, bool WithTime)
{
    if (!WithTime)
        return DateToISO8601Basic(dt);
    return DateToISO8601Basic(dt) + "T" + TimeToISO8601Basic(dt);
}

TDateTime ISO8601BasicToDate(std::string_view Text)
{
    const std::string S = Without(Text, '-');
    return EncodeDate(Decimal(Copy(S, 0, 4)), Decimal(Copy(S, 4, 2)), Decimal(Copy(S, 6, 2)));
}

TDateTime ISO8601BasicToTime(std::string_view Text)
{
    const std::string S = Without(Text, ':');
    const int Hour = BasicField(S, 0, 2);
    const int Min = BasicField(S, 2, 2);
    const int Sec = BasicField(S, 4, 2);
    int MSec = 0;
    if (S.size() >= 7) {
        // Decimals of a second: ".5" is half a second, so short fractions
        // are completed on the right.
        std::string Fraction = S.substr(7);
        if (Fraction.size() < 4)
            Fraction.append(4 - Fraction.size(), '0');
        MSec = Decimal(Fraction.substr(0, 4)) / 10;
    }
    return EncodeTime(Hour, Min, Sec, MSec);
}

TDateTime ISO8601BasicToDateTime(std::string_view Text)
{
    const std::string_view S = TrimView(Text);
    std::size_t Split = S.find('T');
    if (Split == std::string_view::npos)
        Split = S.find(' ');
    if (Split == std::string_view::npos)
        return ISO8601BasicToDate(S);
    return CombineDateTime(ISO8601BasicToDate(TrimRightView(S.substr(0, Split))),
                           ISO8601BasicToTime(TrimLeftView(S.substr(Split + 1))));
}

// --- time zones and other conversions -------------------------------------------

TDateTime LocalDateTimeToUTC(TDateTime dt)
{
    return LocalToUTC(dt);
}

TDateTime UTCToLocalDateTime(TDateTime dt)
{
    return UTCToLocal(dt);
}

TDateTime SecondsToDays(std::uint32_t n)
{
    return static_cast<double>(n) / SecsPerDay;
}

std::string DateTimeToRFC1123(TDateTime dt)
{
    if (dt <= 0)
        return {};
    return TRFC1123::FromLocalDatetime(dt);
}

TDateTime RFC1123ToDateTime(std::string_view Text)
{
    return TRFC1123::ToLocalDatetime(Text);
}

// --- durations ------------------------------------------------------------------

namespace {

// The number written just before the first Designator of Part: the character
// in front of the designator with the run of digits (and, for seconds,
// points) before it. False when there is a designator but no such number.
bool NumberBefore(std::string_view Part, char Designator, bool WithPoint, std::string_view& Number,
                  bool& Present)
{
    const std::size_t P = Part.find(Designator);
    Present = P != std::string_view::npos;
    if (!Present)
        return true;
    if (P == 0)
        return false;
    std::size_t Start = P - 1;
    while (Start > 0 && (IsAsciiDigit(Part[Start - 1]) || (WithPoint && Part[Start - 1] == '.')))
        --Start;
    Number = Part.substr(Start, P - Start);
    return true;
}

bool ReadComponent(std::string_view Part, char Designator, std::int32_t& Value)
{
    std::string_view Number;
    bool Present = false;
    if (!NumberBefore(Part, Designator, /*WithPoint=*/false, Number, Present))
        return false;
    int Read = 0;
    if (Present && !TryDecimal(Number, Read))
        return false;
    Value = Present ? Read : 0;
    return true;
}

bool ReadSeconds(std::string_view Part, double& Value)
{
    std::string_view Number;
    bool Present = false;
    if (!NumberBefore(Part, 'S', /*WithPoint=*/true, Number, Present))
        return false;
    Value = 0;
    if (!Present)
        return true;
    for (const char C : Number) {
        if (!IsAsciiDigit(C) && C != '.')
            return false;
    }
    return TryStrToFloat(Number, Value, DotSettings());
}

// The up to 15 significant digits of Value in plain decimals, never with an
// exponent: an XML Schema duration has none ("1E-5S" would read as 5
// seconds). Values that are not finite keep the general form.
std::string PlainDecimal(double Value)
{
    if (!std::isfinite(Value))
        return FloatToStr(Value, DotSettings());
    // "-d.dddde-xx": the digits, and where the point goes.
    char Buffer[64];
    const auto Written = std::to_chars(Buffer, Buffer + sizeof Buffer, Value, std::chars_format::scientific, 14);
    const std::string General(Buffer, Written.ptr);
    const std::size_t E = General.find('e');
    std::string Digits;
    for (std::size_t I = 0; I < E; ++I)
        if (IsAsciiDigit(General[I]))
            Digits += General[I];
    int Point = 1 + std::stoi(General.substr(E + 1));
    while (Digits.size() > 1 && Digits.back() == '0')
        Digits.pop_back();
    std::string Text = Value < 0 ? "-" : "";
    if (Point <= 0)
        return Text + "0." + std::string(static_cast<std::size_t>(-Point), '0') + Digits;
    if (static_cast<std::size_t>(Point) >= Digits.size())
        return Text + Digits + std::string(static_cast<std::size_t>(Point) - Digits.size(), '0');
    return Text + Digits.substr(0, static_cast<std::size_t>(Point)) + "." +
           Digits.substr(static_cast<std::size_t>(Point));
}

// Moves a date by whole months on the calendar; a day past the end of the
// new month becomes its last day, and the time of day stays as it was.
TDateTime AddMonths(TDateTime dt, std::int64_t Months)
{
    const double Day = std::trunc(dt);
    const double TimeOfDay = std::fabs(dt - Day);
    int Year = 0, Month = 0, DayOfMonth = 0;
    DecodeDate(Day, Year, Month, DayOfMonth);
    const std::int64_t Total = static_cast<std::int64_t>(Year) * 12 + (Month - 1) + Months;
    std::int64_t NewYear = Total / 12;
    std::int64_t NewMonth = Total % 12;
    if (NewMonth < 0) {
        --NewYear;
        NewMonth += 12;
    }
    if (NewYear < 1 || NewYear > 9999)
        throw EConvertError("Invalid argument to date encode");
    const int Y = static_cast<int>(NewYear), M = static_cast<int>(NewMonth) + 1;
    const int D = DayOfMonth < DaysInAMonth(Y, M) ? DayOfMonth : DaysInAMonth(Y, M);
    return CombineDateTime(EncodeDate(Y, M, D), TimeOfDay);
}

} // namespace

std::string TDuration::EncodeDuration(std::int32_t sig, std::int32_t yy, std::int32_t mo, std::int32_t ww,
                                      std::int32_t dd, std::int32_t hh, std::int32_t mm, double ss)
{
    std::string Text = sig > 0 ? "P" : "-P";
    const auto Append = [&Text](std::int32_t Value, char Designator) {
        if (Value == 0)
            return;
        Text += std::to_string(Value);
        Text += Designator;
    };
    Append(yy, 'Y');
    Append(mo, 'M');
    Append(ww, 'W');
    Append(dd, 'D');
    if (hh == 0 && mm == 0 && ss == 0)
        return Text;
    Text += 'T';
    Append(hh, 'H');
    Append(mm, 'M');
    if (ss != 0)
        Text += PlainDecimal(ss) + "S";
    return Text;
}

std::string TDuration::EncodeDuration(const TDurationRec& rec)
{
    return EncodeDuration(rec.Sig, rec.Years, rec.Months, rec.Weeks, rec.Days, rec.Hours, rec.Minutes,
                          rec.Seconds);
}

bool TDuration::DecodeDuration(std::string_view text, std::int32_t& sig, std::int32_t& yy, std::int32_t& mo,
                               std::int32_t& ww, std::int32_t& dd, std::int32_t& hh, std::int32_t& mm,
                               double& ss)
{
    TDurationRec rec;
    const bool Result = DecodeDuration(text, rec);
    sig = rec.Sig;
    yy = rec.Years;
    mo = rec.Months;
    ww = rec.Weeks;
    dd = rec.Days;
    hh = rec.Hours;
    mm = rec.Minutes;
    ss = rec.Seconds;
    return Result;
}

bool TDuration::DecodeDuration(std::string_view text, TDurationRec& rec)
{
    rec = TDurationRec{};
    rec.Sig = 1;
    if (text.empty())
        return true;
    TDurationRec Read;
    Read.Sig = text[0] == '-' ? -1 : 1;
    const std::size_t T = text.find('T');
    const std::string_view DatePart = Before(text, T);
    const std::string_view TimePart = T == std::string_view::npos ? std::string_view() : text.substr(T + 1);
    const bool Ok = ReadComponent(DatePart, 'Y', Read.Years) && ReadComponent(DatePart, 'M', Read.Months) &&
                    ReadComponent(DatePart, 'W', Read.Weeks) && ReadComponent(DatePart, 'D', Read.Days) &&
                    ReadComponent(TimePart, 'H', Read.Hours) && ReadComponent(TimePart, 'M', Read.Minutes) &&
                    ReadSeconds(TimePart, Read.Seconds);
    if (!Ok)
        return false;
    rec = Read;
    return true;
}

std::string TDuration::DurationToString(std::string_view text)
{
    TDurationRec rec;
    DecodeDuration(text, rec);
    return EncodeDuration(rec);
}

std::string TDuration::StringToDuration(std::string_view text)
{
    return DurationToString(text);
}

TDateTime TDuration::AddToDateTime(TDateTime dt, const TDurationRec& rec)
{
    const int Sign = rec.Sig < 0 ? -1 : 1;
    TDateTime Result = dt;
    if (rec.Years != 0)
        Result = AddMonths(Result, Sign * static_cast<std::int64_t>(rec.Years) * 12);
    if (rec.Months != 0)
        Result = AddMonths(Result, Sign * static_cast<std::int64_t>(rec.Months));
    const double Days = 7.0 * rec.Weeks + rec.Days + rec.Hours / 24.0 + rec.Minutes / 1440.0 +
                        rec.Seconds / SecsPerDay;
    if (Days == 0)
        return Result;
    return IncDateTimeDays(Result, Sign * Days);
}

TDateTime TDuration::AddToDateTime(TDateTime dt, std::string_view text)
{
    TDurationRec rec;
    DecodeDuration(text, rec);
    return AddToDateTime(dt, rec);
}

void TDuration::DiffDateTimeToDuration(TDateTime dtStart, TDateTime dtEnd, TDurationRec& rec)
{
    const std::int64_t Interval = MilliSecondsBetween(dtStart, dtEnd);
    const std::int64_t S = Interval / 1000, M = S / 60, H = M / 60;
    rec = TDurationRec{};
    rec.Sig = Interval != 0 && DateTimeToLinearDays(dtEnd) < DateTimeToLinearDays(dtStart) ? -1 : 1;
    rec.Days = static_cast<std::int32_t>(H / 24);
    rec.Hours = static_cast<std::int32_t>(H % 24);
    rec.Minutes = static_cast<std::int32_t>(M % 60);
    rec.Seconds = static_cast<double>(S % 60) + static_cast<double>(Interval % 1000) / 1000;
}

std::string TDuration::DiffDateTimeToDuration(TDateTime dtStart, TDateTime dtEnd)
{
    TDurationRec rec;
    DiffDateTimeToDuration(dtStart, dtEnd, rec);
    return EncodeDuration(rec);
}
