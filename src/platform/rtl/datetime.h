#pragma once

// Dates and times. A TDateTime counts days from 1899-12-30: the integer part
// is the day, the fraction the time of day. For days before 1899-12-30 the
// fraction is still the time of day, counted from the integer part towards
// zero, so -1.25 is 1899-12-29 06:00; such values are not linear, which is
// why arithmetic across time zones and intervals goes through the functions
// below rather than through plain subtraction.
//
// Calendar dates are proleptic Gregorian, years 1 to 9999. Functions that
// read the clock or the local time zone use the process's zone (TZ); a
// change of TZ takes effect after tzset().

#include "fmtsettings.h"

#include <cstdint>
#include <string>
#include <string_view>

using TDateTime = double;

inline constexpr int HoursPerDay = 24;
inline constexpr int MinsPerDay = 24 * 60;
inline constexpr int SecsPerDay = MinsPerDay * 60;
inline constexpr int MSecsPerDay = SecsPerDay * 1000;
// Days from 0001-01-01 (counted as day 1) to 1899-12-30.
inline constexpr int DateDelta = 693594;
// Days from 1899-12-30 to 1970-01-01.
inline constexpr int UnixDateDelta = 25569;

bool IsLeapYear(int Year);
// 28 to 31; 0 for a month outside 1..12.
int DaysInAMonth(int Year, int Month);

// The Try forms leave Value alone and return false for an invalid date or
// time; the others raise EConvertError.
bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Value);
TDateTime EncodeDate(int Year, int Month, int Day);
bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Value);
TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec);

// Decoding rounds to the nearest millisecond (23:59:59.9996 is the next day's
// midnight). A value outside years 1 to 9999, or not finite, decodes to zeros.
void DecodeDate(TDateTime Value, int& Year, int& Month, int& Day);
// As DecodeDate, with the day of the week (1 = Sunday); returns whether the
// year is a leap year.
bool DecodeDateFully(TDateTime Value, int& Year, int& Month, int& Day, int& WeekDay);
void DecodeTime(TDateTime Value, int& Hour, int& Min, int& Sec, int& MSec);
// 1 = Sunday ... 7 = Saturday; 0 for a value outside years 1 to 9999.
int DayOfWeek(TDateTime Value);

// The local date and time, to the millisecond; today at midnight; the time
// of day alone.
TDateTime Now();
TDateTime Date();
TDateTime Time();

// The whole milliseconds between two date-times, whichever comes first.
std::int64_t MilliSecondsBetween(TDateTime ANow, TDateTime AThen);

// Writes a date-time by a picture: d dd ddd dddd ddddd (short date) dddddd
// (long date), m mm mmm mmmm, yy yyyy, h hh, n nn, s ss, z zzz, am/pm a/p
// ampm, c (short date and long time, the time left out at midnight), t
// (short time), tt (long time), "/" and ":" for the date and time
// separators, text between single or double quotes as written. Letters in
// either case; m or mm after h or hh, with only literals between, is the
// minute; an am/pm specifier anywhere in a picture makes its hours 12-hour.
// An empty picture is "c". The first form uses the process settings.
std::string FormatDateTime(std::string_view Format, TDateTime Value);
std::string FormatDateTime(std::string_view Format, TDateTime Value, const TFormatSettings& Settings);

// The short date; the long time; the short date and long time, without the
// time at midnight.
std::string DateToStr(TDateTime Value);
std::string DateToStr(TDateTime Value, const TFormatSettings& Settings);
std::string TimeToStr(TDateTime Value);
std::string TimeToStr(TDateTime Value, const TFormatSettings& Settings);
std::string DateTimeToStr(TDateTime Value);
std::string DateTimeToStr(TDateTime Value, const TFormatSettings& Settings);

// Reads a date as two or three numbers split by the date separator, in the
// order of d, m and y in the short date format; without a year, the current
// one; a year of one or two digits falls in the window of
// TwoDigitYearCenturyWindow years before the current one. A time is hours
// and minutes, and optionally seconds, split by the time separator, with an
// optional AM/PM mark after it (the settings' strings, or "AM" and "PM", in
// either case); hours alone are read when the mark is there. A date and time
// is a date, a time, or a date followed by a time. Blanks around the parts
// are allowed. The Try forms return false where the others raise
// EConvertError.
TDateTime StrToDate(std::string_view S);
TDateTime StrToDate(std::string_view S, const TFormatSettings& Settings);
bool TryStrToDate(std::string_view S, TDateTime& Value);
bool TryStrToDate(std::string_view S, TDateTime& Value, const TFormatSettings& Settings);
TDateTime StrToTime(std::string_view S);
TDateTime StrToTime(std::string_view S, const TFormatSettings& Settings);
bool TryStrToTime(std::string_view S, TDateTime& Value);
bool TryStrToTime(std::string_view S, TDateTime& Value, const TFormatSettings& Settings);
TDateTime StrToDateTime(std::string_view S);
TDateTime StrToDateTime(std::string_view S, const TFormatSettings& Settings);
bool TryStrToDateTime(std::string_view S, TDateTime& Value);
bool TryStrToDateTime(std::string_view S, TDateTime& Value, const TFormatSettings& Settings);

// Converts between local time in the process's zone and UTC, milliseconds
// kept. A local time inside a gap (skipped when the clocks go forward)
// raises EConvertError; a repeated local time (when the clocks go back)
// takes the standard, later, offset. A value outside years 1 to 9999, or
// not finite, raises EConvertError.
TDateTime LocalToUTC(TDateTime Value);
TDateTime UTCToLocal(TDateTime Value);
