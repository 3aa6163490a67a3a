#pragma once

// ISO 8601 dates and times, XML Schema durations, and the forwarding of
// RFC 1123 texts. Dates travel between the system, its server and its
// documents in these forms whatever the locale.

#include "datetime.h"
#include "object.h"

#include <cstdint>
#include <string>
#include <string_view>

// --- extended forms -----------------------------------------------------------

// dt in UTC as "yyyy-mm-ddThh:nn:ss[.zzz]Z"; 0 is "1899-12-30T00:00:00.000Z"
// whatever WithMs. Raises EConvertError for a local time the clocks skip.
std::string DateTimeToISO8601(TDateTime dt, bool WithMs);
// dt as it stands, without a zone.
std::string DateTimeToISO8601Local(TDateTime dt, bool WithMs);
std::string DateToISO8601(TDateTime dt);
std::string TimeToISO8601(TDateTime dt, bool WithMs);

// A date, a time, or both joined by "T", with an optional zone ("Z", "+hh:mm",
// "+hhmm", "+hh", or "-"); a text with a zone is converted to local time,
// one without is local already. A text beginning "1899-12-29", or exactly
// "1899-12-30T00:00:00.000Z" (what DateTimeToISO8601 writes for 0), is 0.
// A fraction of the last field may have any number of digits. A malformed
// zone, or a date or time that is written but is no date or time (a field
// that is no number, 2023-02-29, month 13, hour 25, a day of one digit), or
// a text too short for a date without a time ("2020-1-5"), raises
// EConvertError; an empty text and "0" are 0.
TDateTime ISO8601ToDateTime(std::string_view Text);
// 0 for any text they cannot read.
TDateTime ISO8601ToDate(std::string_view Text);
TDateTime ISO8601ToTime(std::string_view Text);
// The signed offset as a fraction of a day; raises EConvertError for
// non-numeric fields, hours above 23 or minutes above 59.
double ISO8601ZoneToOffset(std::string_view Zone);
// Whether Text begins "1899-12-29", the null date that peers write.
bool IsISO8601ZeroDate(std::string_view Text);

// --- compact forms ------------------------------------------------------------

// "yyyymmdd".
std::string DateToISO8601Basic(TDateTime dt);
// "hh", "hhnn", "hhnnss" or "hhnnss.zzz0": trailing zero parts left out.
std::string TimeToISO8601Basic(TDateTime dt);
std::string DateTimeToISO8601Basic(TDateTime dt, bool WithTime);
// These raise EConvertError for non-numeric fields or impossible values.
TDateTime ISO8601BasicToDate(std::string_view Text);
TDateTime ISO8601BasicToTime(std::string_view Text);
TDateTime ISO8601BasicToDateTime(std::string_view Text);

// --- time zones and other conversions -------------------------------------------

// Local time of the process's zone to UTC; a repeated hour takes standard
// time, a skipped one raises EConvertError.
TDateTime LocalDateTimeToUTC(TDateTime dt);
TDateTime UTCToLocalDateTime(TDateTime dt);

TDateTime SecondsToDays(std::uint32_t n);
// The RFC 1123 text of a local date-time; empty when dt <= 0.
std::string DateTimeToRFC1123(TDateTime dt);
// The local date-time of an RFC 1123 text.
TDateTime RFC1123ToDateTime(std::string_view Text);

// --- durations ------------------------------------------------------------------

struct TDurationRec
{
    std::int32_t Sig = 0;  // +1 or -1
    std::int32_t Years = 0;
    std::int32_t Months = 0;
    std::int32_t Weeks = 0;
    std::int32_t Days = 0;
    std::int32_t Hours = 0;
    std::int32_t Minutes = 0;
    double Seconds = 0;
};

// An XML Schema duration ("P1Y2M3W4DT5H6M7.5S", "-P1D").
class TDuration : public TObject
{
public:
    std::int32_t Sig() const { return data.Sig; }
    void SetSig(std::int32_t Value) { data.Sig = Value; }
    std::int32_t Years() const { return data.Years; }
    void SetYears(std::int32_t Value) { data.Years = Value; }
    std::int32_t Months() const { return data.Months; }
    void SetMonths(std::int32_t Value) { data.Months = Value; }
    std::int32_t Weeks() const { return data.Weeks; }
    void SetWeeks(std::int32_t Value) { data.Weeks = Value; }
    std::int32_t Days() const { return data.Days; }
    void SetDays(std::int32_t Value) { data.Days = Value; }
    std::int32_t Hours() const { return data.Hours; }
    void SetHours(std::int32_t Value) { data.Hours = Value; }
    std::int32_t Minutes() const { return data.Minutes; }
    void SetMinutes(std::int32_t Value) { data.Minutes = Value; }
    double Seconds() const { return data.Seconds; }
    void SetSeconds(double Value) { data.Seconds = Value; }
    std::string AsString() const { return EncodeDuration(data); }
    // An unreadable text leaves every field 0 and Sig +1.
    void SetAsString(std::string_view Value) { DecodeDuration(Value, data); }

    // "P" for sig > 0, "-P" otherwise (sig 0 included), then the non-zero
    // fields with their designators; seconds in up to 15 significant digits.
    static std::string EncodeDuration(std::int32_t sig, std::int32_t yy, std::int32_t mo, std::int32_t ww,
                                      std::int32_t dd, std::int32_t hh, std::int32_t mm, double ss);
    static std::string EncodeDuration(const TDurationRec& rec);
    // False, with every field 0 and sig +1, when a number cannot be read.
    // Designators are matched in upper case; the digits just before each
    // count ("P1.5Y" is 5 years). An empty text is a zero duration.
    static bool DecodeDuration(std::string_view text, std::int32_t& sig, std::int32_t& yy, std::int32_t& mo,
                               std::int32_t& ww, std::int32_t& dd, std::int32_t& hh, std::int32_t& mm, double& ss);
    static bool DecodeDuration(std::string_view text, TDurationRec& rec);
    // The text decoded and written again; an unreadable text gives "P".
    static std::string DurationToString(std::string_view text);
    static std::string StringToDuration(std::string_view text);

    // dt moved by the duration (back when Sig < 0): years and months on the
    // calendar (a day beyond the new month's end becomes its last day, the
    // time of day kept), then weeks as 7 days, days, hours, minutes, seconds.
    static TDateTime AddToDateTime(TDateTime dt, const TDurationRec& rec);
    static TDateTime AddToDateTime(TDateTime dt, std::string_view text);
    TDateTime AddToDateTime(TDateTime dt) const { return AddToDateTime(dt, data); }

    // The interval between two date-times in days, hours, minutes and
    // seconds (to the millisecond); Sig is -1 when dtEnd is before dtStart.
    static void DiffDateTimeToDuration(TDateTime dtStart, TDateTime dtEnd, TDurationRec& rec);
    static std::string DiffDateTimeToDuration(TDateTime dtStart, TDateTime dtEnd);

    TDurationRec data;
};
