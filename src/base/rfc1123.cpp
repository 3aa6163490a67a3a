#include "rfc1123.h"

#include "datemath_p.h"
#include "varconv.h"

#include "format.h"
#include "sysutils.h"
#include "ustring.h"

#include <array>
#include <string>

namespace {

constexpr std::array<std::string_view, 7> DayNames = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
constexpr std::array<std::string_view, 12> MonthNames = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// 1 to 7 when the first three characters name a day, else 0.
int DayIndex(std::string_view S)
{
    const std::string Upper = UpperCase(S.substr(0, 3));
    for (std::size_t I = 0; I < DayNames.size(); ++I) {
        if (Upper == DayNames[I])
            return static_cast<int>(I) + 1;
    }
    return 0;
}

// 1 to 12 when the whole piece names a month, else 0.
int MonthIndex(std::string_view S)
{
    const std::string Upper = UpperCase(S);
    for (std::size_t I = 0; I < MonthNames.size(); ++I) {
        if (Upper == MonthNames[I])
            return static_cast<int>(I) + 1;
    }
    return 0;
}

// The text before the first Delimiter; with Delete, S keeps only what
// follows it (nothing when there is no delimiter).
std::string CutBefore(std::string& S, std::string_view Delimiter, bool Delete)
{
    const std::size_t P = S.find(Delimiter);
    if (P == std::string::npos) {
        std::string Piece = S;
        if (Delete)
            S.clear();
        return Piece;
    }
    std::string Piece = S.substr(0, P);
    if (Delete)
        S.erase(0, P + Delimiter.size());
    return Piece;
}

void TrimLeftBlanks(std::string& S)
{
    const std::size_t First = S.find_first_not_of(' ');
    S.erase(0, First == std::string::npos ? S.size() : First);
}

int IntOr(std::string_view S, int Default)
{
    return StrToIntDef(S, Default);
}

// The zone written at the start of Rest, as a fraction of a day: "+hhmm" or
// "-hhmm"; anything else (zone names included) is 0.
double ZoneOffset(std::string_view Rest)
{
    if (Rest.size() < 5)
        return 0;
    const std::string_view Zone = TrimView(Rest).substr(0, 5);
    if (Zone.size() < 5 || (Zone[0] != '+' && Zone[0] != '-'))
        return 0;
    int Hours = 0, Minutes = 0;
    TDateTime Offset = 0;
    if (!TryDecimal(Zone.substr(1, 2), Hours) || !TryDecimal(Zone.substr(3, 2), Minutes) ||
        !TryEncodeTime(Hours, Minutes, 0, 0, Offset))
        return 0;
    return Zone[0] == '-' ? -Offset : Offset;
}

// Reads the date and time at the start of S, leaving the zone in S. False
// (S holding what was left when reading stopped) when they cannot be read.
bool ReadDateTime(std::string& S, TDateTime& Value)
{
    S = std::string(TrimView(S));
    if (S.empty())
        return false;
    try {
        if (DayIndex(S) != 0) {
            CutBefore(S, " ", true);
            TrimLeftBlanks(S);
        }
        const std::size_t Dash = S.find('-');
        const std::size_t Blank = S.find(' ');
        const std::string Separator = Dash != std::string::npos && Dash >= 1 && Dash < Blank ? "-" : " ";

        int Day = 1, Month = 0;
        const auto ReadDay = [&] {
            if (!TryDecimal(CutBefore(S, Separator, true), Day))
                Day = 1;
            TrimLeftBlanks(S);
        };
        const auto ReadMonth = [&] {
            Month = MonthIndex(CutBefore(S, Separator, true));
            TrimLeftBlanks(S);
        };
        if (MonthIndex(CutBefore(S, Separator, false)) != 0) {
            ReadMonth();
            ReadDay();
        } else {
            ReadDay();
            ReadMonth();
        }

        // asctime puts the time before the year.
        std::string Piece = CutBefore(S, " ", true);
        int Year = IntOr(Piece, 1900);
        if (Year == 1900) {
            Year = IntOr(S, 1900);
            S = Piece;
        }
        if (Year < 80)
            Year += 2000;
        else if (Year < 100)
            Year += 1900;

        Value = EncodeDate(Year, Month, Day);
        if (S.find(':') != std::string::npos) {
            std::string Time = CutBefore(S, " ", true);
            const int Hour = IntOr(CutBefore(Time, ":", true), 0);
            const int Min = IntOr(CutBefore(Time, ":", true), 0);
            const int Sec = IntOr(Time, 0);
            Value = CombineDateTime(Value, EncodeTime(Hour, Min, Sec, 0));
        }
        TrimLeftBlanks(S);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

} // namespace

TDateTime TRFC1123::ToGMTDatetime(std::string_view S)
{
    std::string Rest(S);
    TDateTime Value = 0;
    if (!ReadDateTime(Rest, Value))
        Value = 0;
    return IncDateTimeDays(Value, -ZoneOffset(Rest));
}

TDateTime TRFC1123::ToLocalDatetime(std::string_view S)
{
    std::string Rest(S);
    TDateTime Value = 0;
    const bool Read = ReadDateTime(Rest, Value);
    const TDateTime GMT = IncDateTimeDays(Read ? Value : 0, -ZoneOffset(Rest));
    if (!Read)
        return GMT;
    try {
        return UTCToLocal(GMT);
    } catch (const EConvertError&) {
        // Only the first day of year 1, moved back by its zone, is out of reach.
        return GMT;
    }
}

std::string TRFC1123::FromLocalDatetime(TDateTime V)
{
    return FormatDateTime("ddd, dd mmm yyyy hh:nn:ss", LocalToUTC(V), EnglishUSFormatSettings()) + " GMT";
}
