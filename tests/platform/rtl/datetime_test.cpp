/*
 * Checks the date and time functions, in which a moment is a double: whole days from 1899-12-30
 * plus the time as a fraction of a day. The tests go from encoding and decoding through formatting
 * with pictures to reading text back, and end with conversions between local time and UTC. Values
 * before day 0 are tested throughout, because there the fraction still counts the time forward
 * while the number is negative. Most expectations go through At, which builds such values, and
 * Iso, which prints them in a fixed form. The time zone tests change the zone of the whole
 * process, so their fixture sets it again around each test.
 */
#include "datetime.h"

#include "fmtsettings.h"
#include "sysutils.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace {

// A call that raises nothing is reported without ending the test, so the remaining rows still run.
// Exceptions of another type are not caught here and fail the test.
template <class F>
void ExpectConvertError(F&& Call, std::string_view Message)
{
    try {
        Call();
        ADD_FAILURE() << "no EConvertError";
    } catch (const EConvertError& E) {
        EXPECT_EQ(E.Message(), Message);
    }
}

TDateTime At(int Year, int Month, int Day, int Hour = 0, int Min = 0, int Sec = 0, int MSec = 0)
{
    // Before day 0 the time of day counts towards zero.
    const TDateTime DatePart = EncodeDate(Year, Month, Day);
    const TDateTime TimePart = EncodeTime(Hour, Min, Sec, MSec);
    // For 1899-12-29 06:00 the date is -1 and the time 0.25, so the value is -1 - 0.25 = -1.25.
    // Adding would give -0.75, which reads as 18:00 on day 0.
    return DatePart < 0 ? DatePart - TimePart : DatePart + TimePart;
}

std::string Iso(TDateTime Value)
{
    // The picture and settings are fixed, so the text does not depend on the settings of the
    // process.
    return FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", Value, EnglishUSFormatSettings());
}

int ThisYear()
{
    int Year = 0, Month = 0, Day = 0;
    DecodeDate(Date(), Year, Month, Day);
    return Year;
}

const double NaN = std::numeric_limits<double>::quiet_NaN();

// --- calendar ------------------------------------------------------------------

TEST(Calendar, LeapYearsAndMonthLengths)
{
    // Years that divide by 100 are leap years only if they also divide by 400: 2000 is one, 1900
    // is not.
    const struct { int Year; bool Leap; } Years[] = {
        {1600, true}, {1700, false}, {1900, false}, {2000, true}, {2023, false}, {2024, true}, {2100, false}};
    for (const auto& C : Years) {
        SCOPED_TRACE(C.Year);
        EXPECT_EQ(IsLeapYear(C.Year), C.Leap);
        EXPECT_EQ(DaysInAMonth(C.Year, 2), C.Leap ? 29 : 28);
    }
    EXPECT_EQ(DaysInAMonth(2021, 1), 31);
    EXPECT_EQ(DaysInAMonth(2021, 4), 30);
    EXPECT_EQ(DaysInAMonth(2021, 12), 31);
    // A month outside 1 to 12 gives 0 days instead of an error.
    EXPECT_EQ(DaysInAMonth(2021, 13), 0);
}

TEST(Calendar, EncodeDateCountsDaysFrom18991230)
{
    // 25569 is the start of Unix time. The first and last dates of the calendar, -693593 and
    // 2958465, are the limits that the range tests below step over by one day.
    const struct { int Year, Month, Day; double Value; } Cases[] = {
        {1899, 12, 30, 0},       {1899, 12, 31, 1},         {1900, 1, 1, 2},  {1899, 12, 29, -1},
        {1970, 1, 1, 25569},     {2000, 2, 29, 36585},      {1, 1, 1, -693593}, {9999, 12, 31, 2958465},
        {1600, 2, 29, -109512},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Year << '-' << C.Month << '-' << C.Day);
        // Whole days are exact in a double, so comparing without a tolerance is right.
        EXPECT_EQ(EncodeDate(C.Year, C.Month, C.Day), C.Value);
        int Year = 0, Month = 0, Day = 0;
        DecodeDate(C.Value, Year, Month, Day);
        EXPECT_EQ(Year, C.Year);
        EXPECT_EQ(Month, C.Month);
        EXPECT_EQ(Day, C.Day);
    }
}

TEST(Calendar, InvalidDatesAreRefused)
{
    const struct { int Year, Month, Day; } Cases[] = {
        {0, 1, 1},     {10000, 1, 1}, {-1, 1, 1},    {2021, 0, 1},   {2021, 13, 1},  {2021, 1, 0},
        {2021, 1, 32}, {2021, 4, 31}, {2021, 2, 29}, {1900, 2, 29}, {2100, 2, 29},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Year << '-' << C.Month << '-' << C.Day);
        // The value 42 shows that a refused date leaves the caller's variable alone. The same
        // pattern is used for times and for reading text.
        TDateTime Value = 42;
        EXPECT_FALSE(TryEncodeDate(C.Year, C.Month, C.Day, Value));
        EXPECT_EQ(Value, 42);
        ExpectConvertError([&] { EncodeDate(C.Year, C.Month, C.Day); }, "Invalid argument to date encode");
    }
}

TEST(Calendar, EncodeTimeIsTheFractionOfTheDay)
{
    EXPECT_EQ(EncodeTime(0, 0, 0, 0), 0.0);
    EXPECT_EQ(EncodeTime(6, 0, 0, 0), 0.25);
    EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
    // The last millisecond of a day is 86399999 of 86400000, so a valid time stays below 1 and
    // cannot spill into the next day.
    EXPECT_EQ(EncodeTime(23, 59, 59, 999), 86399999.0 / 86400000.0);

    const struct { int Hour, Min, Sec, MSec; } Invalid[] = {
        {24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0}, {0, 0, 0, -1}};
    for (const auto& C : Invalid) {
        SCOPED_TRACE(testing::Message() << C.Hour << ':' << C.Min << ':' << C.Sec << '.' << C.MSec);
        TDateTime Value = 42;
        EXPECT_FALSE(TryEncodeTime(C.Hour, C.Min, C.Sec, C.MSec, Value));
        EXPECT_EQ(Value, 42);
        ExpectConvertError([&] { EncodeTime(C.Hour, C.Min, C.Sec, C.MSec); }, "Invalid argument to time encode");
    }
}

TEST(Calendar, DecodeReadsTheTimeOfDayOfNegativeValuesTowardsZero)
{
    // The whole part picks the day and the size of the fraction picks the time: -1.75 is day -1 at
    // 0.75, or 18:00. Both 0.25 and -0.25 therefore mean 06:00 on day 0. The two nearly whole
    // values miss midnight by less than a microsecond, so rounding to milliseconds must carry into
    // the date.
    const struct { double Value; const char* Text; } Cases[] = {
        {-1.25, "1899-12-29 06:00:00.000"},
        {-1.75, "1899-12-29 18:00:00.000"},
        {-0.25, "1899-12-30 06:00:00.000"},
        {-693593.5, "0001-01-01 12:00:00.000"},
        {1.5, "1899-12-31 12:00:00.000"},
        // Within half a millisecond of the next midnight: that midnight, on
        // either side of day 0.
        {0.99999999999, "1899-12-31 00:00:00.000"},
        {-1.99999999999, "1899-12-30 00:00:00.000"},
        {2958465 + 86399999.0 / 86400000.0, "9999-12-31 23:59:59.999"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Value);
        EXPECT_EQ(Iso(C.Value), C.Text);
    }
    int Hour = 0, Min = 0, Sec = 0, MSec = 0;
    DecodeTime(At(2024, 2, 29, 23, 59, 59, 999), Hour, Min, Sec, MSec);
    EXPECT_EQ(Hour, 23);
    EXPECT_EQ(Min, 59);
    EXPECT_EQ(Sec, 59);
    EXPECT_EQ(MSec, 999);
}

TEST(Calendar, ValuesOutsideTheCalendarDecodeToZeros)
{
    // -693594 and 2958466 are one day outside either end. NaN, infinity and 1e300 do not fit an
    // integer, so the range has to be checked before the value is converted to one.
    for (const double Value : {NaN, std::numeric_limits<double>::infinity(), -693594.0, 2958466.0, 1e300}) {
        SCOPED_TRACE(Value);
        // Starting at 1 proves that the zeros are written by the call and are not left over.
        int Year = 1, Month = 1, Day = 1, Week = 1;
        EXPECT_FALSE(DecodeDateFully(Value, Year, Month, Day, Week));
        EXPECT_EQ(Year + Month + Day + Week, 0);
        EXPECT_EQ(DayOfWeek(Value), 0);
        // With month and weekday 0 there is no name to look up, so the names come out empty while
        // the numbers are padded zeros.
        EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn [mmm] [ddd]", Value, EnglishUSFormatSettings()),
                  "0000-00-00 00:00 [] []");
    }
}

TEST(Calendar, DayOfWeekCountsFromSunday)
{
    // Sunday is 1 and Saturday 7. Day 0 was a Saturday and day -1 a Friday, so the remainder of a
    // negative day number has to be brought back into range: in C++ -1 % 7 is -1.
    const struct { TDateTime Value; int Week; bool Leap; } Cases[] = {
        {EncodeDate(1899, 12, 30), 7, false}, {EncodeDate(1899, 12, 31), 1, false},
        {EncodeDate(1899, 12, 29), 6, false}, {-1.25, 6, false},
        {EncodeDate(2021, 3, 7), 1, false},   {EncodeDate(2024, 2, 29), 5, true},
        {EncodeDate(1, 1, 1), 2, false},      {EncodeDate(2000, 1, 1) + 0.75, 7, true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Value);
        EXPECT_EQ(DayOfWeek(C.Value), C.Week);
        int Year = 0, Month = 0, Day = 0, Week = 0;
        // The return value tells whether the year is a leap year, not whether the call worked, so
        // false is also the normal answer for 2021.
        EXPECT_EQ(DecodeDateFully(C.Value, Year, Month, Day, Week), C.Leap);
        EXPECT_EQ(Week, C.Week);
    }
}

TEST(Calendar, MilliSecondsBetweenMeasuresRealTimeOnBothSidesOfDayZero)
{
    const TDateTime Start = At(2021, 1, 1);
    const TDateTime End = At(2021, 1, 2, 2, 3, 4, 500);
    // One day is 86400000 ms, and 2:03:04.500 adds 7200000 + 180000 + 4000 + 500, which makes
    // 93784500. The order of the arguments does not change the sign.
    EXPECT_EQ(MilliSecondsBetween(End, Start), 93784500);
    EXPECT_EQ(MilliSecondsBetween(Start, End), 93784500);
    // 1899-12-29 06:00 to 1899-12-30 06:00 is one day, not the 1.5 of the raw values.
    EXPECT_EQ(MilliSecondsBetween(-1.25, 0.25), 86400000);
}

TEST(Clock, TodayIsAMidnightAndTimeIsAFractionOfADay)
{
    const TDateTime Today = Date();
    EXPECT_EQ(Today, std::trunc(Today));
    EXPECT_GT(Today, EncodeDate(2020, 1, 1));
    const TDateTime TimeOfDay = Time();
    EXPECT_GE(TimeOfDay, 0.0);
    EXPECT_LT(TimeOfDay, 1.0);
}

// --- formatting -----------------------------------------------------------------

struct TFormatCase
{
    const char* Format;
    const char* Text;
};

void ExpectFormats(TDateTime Value, const TFormatSettings& Settings, std::initializer_list<TFormatCase> Cases)
{
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Format);
        EXPECT_EQ(FormatDateTime(C.Format, Value, Settings), C.Text);
    }
}

TEST(FormatDateTime, EnglishSettings)
{
    // Day, month, minute and second have one digit and the milliseconds two, so padded and
    // unpadded fields give different text. An empty picture means the same as "c", the short date
    // followed by the long time.
    ExpectFormats(At(2021, 3, 7, 14, 5, 9, 45), EnglishUSFormatSettings(), {
        {"d/m/yy", "7/3/21"},
        {"dd/mm/yyyy", "07/03/2021"},
        {"ddd, dddd", "Sun, Sunday"},
        {"mmm mmmm", "Mar March"},
        {"ddddd", "3/7/2021"},
        {"dddddd", "Sunday, March 7, 2021"},
        {"h:n:s.z", "14:5:9.45"},
        {"hh:nn:ss.zzz", "14:05:09.045"},
        {"DD/MM/YYYY HH:NN:SS", "07/03/2021 14:05:09"},
        {"c", "3/7/2021 2:05:09 PM"},
        {"", "3/7/2021 2:05:09 PM"},
        {"t", "2:05 PM"},
        {"tt", "2:05:09 PM"},
        {"ddd, dd mmm yyyy hh:nn:ss 'GMT'", "Sun, 07 Mar 2021 14:05:09 GMT"},
    });
}

TEST(FormatDateTime, MonthLettersAfterHoursAreMinutes)
{
    // A literal or a space between hours and "mm" keeps the minute meaning, but another field ends
    // it: in "hh d mm" the day comes between, so "mm" is the month. In "hh:nn mm" the minutes are
    // already written. Three letters name the month even right after the hours.
    ExpectFormats(At(2021, 3, 7, 14, 5, 9, 45), EnglishUSFormatSettings(), {
        {"hh:mm", "14:05"},
        {"h:m", "14:5"},
        {"HH:MM:ss", "14:05:09"},
        {"hh'h'mm", "14h05"},
        {"hh mm", "14 05"},
        {"mm/dd hh:mm", "03/07 14:05"},
        {"hh d mm", "14 7 03"},
        {"hh:mmm", "14:Mar"},
        {"hh:nn mm", "14:05 03"},
    });
}

TEST(FormatDateTime, LiteralsAndSeparators)
{
    // An unclosed quote runs to the end of the picture, and an empty pair of quotes writes
    // nothing. Characters that are no field, such as W and #, are copied.
    ExpectFormats(At(2021, 3, 7, 14, 5, 9), EnglishUSFormatSettings(), {
        {"'d' \"m\" d", "d m 7"},
        {"yyyy-mm-dd\"T\"hh:nn:ss", "2021-03-07T14:05:09"},
        {"hh \"o'clock\"", "14 o'clock"},
        {"dd 'unclosed", "07 unclosed"},
        {"W# dd", "W# 07"},
        {"''dd", "07"},
    });
    TFormatSettings Dotted = FrenchFormatSettings();
    Dotted.DateSeparator = U'.';
    // This separator takes two bytes in UTF-8, so it must be written as a character and not as a
    // single byte. An unquoted slash or colon in a picture stands for the separator of the
    // settings, while a quoted one stays as it is.
    Dotted.TimeSeparator = U'\u00B7';
    ExpectFormats(At(2021, 3, 7, 14, 5, 9), Dotted, {
        {"dd/mm/yyyy hh:nn", "07.03.2021 14\u00B705"},
        {"dd'/'mm", "07/03"},
        {"c", "07.03.2021 14\u00B705\u00B709"},
    });
}

TEST(FormatDateTime, AmPmMakesHoursTwelveHour)
{
    const TFormatSettings English = EnglishUSFormatSettings();
    // The marker also changes hours written before it or after it, so the picture has to be
    // searched for one before the first hour is written. A marker inside quotes does not count.
    // "am/pm" keeps the case of the picture, and "ampm" takes the text from the settings.
    ExpectFormats(At(2021, 3, 7, 14, 5), English, {
        {"h:mm am/pm", "2:05 pm"},
        {"h:mm AM/PM", "2:05 PM"},
        {"hh:mm A/p", "02:05 p"},
        {"h:mm ampm", "2:05 PM"},
        {"am/pm h:mm", "pm 2:05"},
        {"h:mm 'am/pm'", "14:05 am/pm"},
    });
    // Hours 0 and 12 are both written as 12, which a plain remainder by 12 would turn into 0.
    const struct { int Hour, Min; const char* Text; } Hours[] = {
        {0, 30, "12:30 AM"}, {11, 59, "11:59 AM"}, {12, 0, "12:00 PM"}, {23, 0, "11:00 PM"}};
    for (const auto& C : Hours) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(FormatDateTime("h:mm AM/PM", EncodeTime(C.Hour, C.Min, 0, 0), English), C.Text);
    }
}

TEST(FormatDateTime, FrenchSettings)
{
    const TFormatSettings French = FrenchFormatSettings();
    ExpectFormats(At(2021, 3, 7, 14, 5, 9), French, {
        {"c", "07/03/2021 14:05:09"},
        {"ddddd", "07/03/2021"},
        {"dddddd", "dimanche 7 mars 2021"},
        {"t", "14:05"},
        {"HH:mm", "14:05"},
        {"ddd d MMM yyyy", "dim. 7 mars 2021"},
    });
    // The names contain letters beyond ASCII and the short forms end with their own period, both
    // taken from the settings as they are.
    ExpectFormats(At(2024, 2, 29, 9, 0), French, {
        {"dddd d mmmm", "jeudi 29 f\u00E9vrier"},
        {"ddd d mmm", "jeu. 29 f\u00E9vr."},
    });
    // The process settings are the French ones.
    EXPECT_EQ(FormatDateTime("dddddd", At(2021, 8, 1)), "dimanche 1 ao\u00FBt 2021");
}

TEST(FormatDateTime, DateTimeToStrLeavesOutMidnight)
{
    const TFormatSettings French = FrenchFormatSettings();
    EXPECT_EQ(DateTimeToStr(At(2021, 3, 7), French), "07/03/2021");
    // One millisecond after midnight the time is written although it shows as zeros, since it is
    // left out just for an exact midnight.
    EXPECT_EQ(DateTimeToStr(At(2021, 3, 7, 0, 0, 0, 1), French), "07/03/2021 00:00:00");
    EXPECT_EQ(DateTimeToStr(At(2021, 3, 7, 14, 5, 9), French), "07/03/2021 14:05:09");
    EXPECT_EQ(DateTimeToStr(At(2021, 3, 7, 14, 5, 9), EnglishUSFormatSettings()), "3/7/2021 2:05:09 PM");
    EXPECT_EQ(DateToStr(At(2021, 3, 7, 14, 5, 9), French), "07/03/2021");
    EXPECT_EQ(TimeToStr(At(2021, 3, 7, 14, 5, 9), French), "14:05:09");
    EXPECT_EQ(DateTimeToStr(-1.25, French), "29/12/1899 06:00:00");
    EXPECT_EQ(DateTimeToStr(At(2021, 3, 7)), "07/03/2021");
}

TEST(FormatDateTime, SettingsThatNameThemselvesStop)
{
    // "ddddd" stands for the short date format and "tt" for the long time format, so these
    // settings refer to themselves. The expansion has to stop, and the test bounds the length
    // instead of fixing the text.
    TFormatSettings Looping = FrenchFormatSettings();
    Looping.ShortDateFormat = "ddddd";
    Looping.LongTimeFormat = "tt";
    const std::string Text = FormatDateTime("c", At(2021, 3, 7, 14, 5, 9), Looping);
    EXPECT_LT(Text.size(), 16u);
    // An empty settings format writes nothing; only an empty picture means "c".
    TFormatSettings Empty = FrenchFormatSettings();
    Empty.ShortDateFormat.clear();
    EXPECT_EQ(FormatDateTime("ddddd|", At(2021, 3, 7), Empty), "|");
}

// --- reading --------------------------------------------------------------------

struct TDateCase
{
    const char* Text;
    int Year, Month, Day;
};

void ExpectDates(const TFormatSettings& Settings, std::initializer_list<TDateCase> Cases)
{
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(StrToDate(C.Text, Settings), EncodeDate(C.Year, C.Month, C.Day));
    }
}

// Checks both forms on the same text: the one that answers false and keeps the value, and the one
// that raises with the text quoted in its message.
void ExpectBadDates(const TFormatSettings& Settings, std::initializer_list<const char*> Texts)
{
    for (const char* Text : Texts) {
        SCOPED_TRACE(Text);
        TDateTime Value = 42;
        EXPECT_FALSE(TryStrToDate(Text, Value, Settings));
        EXPECT_EQ(Value, 42);
        ExpectConvertError([&] { StrToDate(Text, Settings); }, std::string("'") + Text + "' is not a valid date");
    }
}

TEST(StrToDate, FrenchDayMonthYear)
{
    const TFormatSettings French = FrenchFormatSettings();
    // Spaces around the numbers are allowed. A year of three digits is taken literally, so "021"
    // is the year 21, and the century window applies to shorter years.
    ExpectDates(French, {
        {"07/03/2021", 2021, 3, 7},
        {"7/3/2021", 2021, 3, 7},
        {" 07 / 03 / 2021 ", 2021, 3, 7},
        {"29/02/2024", 2024, 2, 29},
        {"01/01/0001", 1, 1, 1},
        {"31/12/9999", 9999, 12, 31},
        {"07/03/021", 21, 3, 7},
    });
    // Text left over after a complete date makes the whole text invalid, as does a separator with
    // nothing after it or a year of five digits.
    ExpectBadDates(French, {"32/01/2021", "29/02/2021", "00/01/2021", "07/13/2021", "2021", "07-03-2021",
                            "07/03/2021x", "07/03/2021 10:00", "", "07/03/", "07/03/02021", "07/03/2021/1"});
    EXPECT_EQ(StrToDate("07/03/2021"), EncodeDate(2021, 3, 7));
}

TEST(StrToDate, EnglishMonthDayYear)
{
    const TFormatSettings English = EnglishUSFormatSettings();
    ExpectDates(English, {
        {"3/7/2021", 2021, 3, 7},
        {"12/31/1999", 1999, 12, 31},
        {"02/29/2024", 2024, 2, 29},
    });
    // The order comes from the settings and is not guessed: 13 in the month place is refused, not
    // swapped with the day.
    ExpectBadDates(English, {"13/1/2021", "31/12/1999", "3.7.2021"});
}

TEST(StrToDate, YearFirstFormats)
{
    TFormatSettings Iso = FrenchFormatSettings();
    // Reading takes the order of year, month and day from this format, so changing it and the
    // separator is enough to read the year first.
    Iso.ShortDateFormat = "yyyy-MM-dd";
    Iso.DateSeparator = U'-';
    ExpectDates(Iso, {{"2021-03-07", 2021, 3, 7}, {"2021-3-7", 2021, 3, 7}});
    ExpectBadDates(Iso, {"07-03-2021", "2021/03/07"});
}

TEST(StrToDate, MissingYearIsThisYear)
{
    // The year comes from the clock, because the functions under test fill it in from today's
    // date.
    const int Year = ThisYear();
    EXPECT_EQ(StrToDate("07/03", FrenchFormatSettings()), EncodeDate(Year, 3, 7));
    EXPECT_EQ(StrToDate("3/7", EnglishUSFormatSettings()), EncodeDate(Year, 3, 7));
}

TEST(StrToDate, TwoDigitYearsFallInTheCenturyWindow)
{
    // With a window of 50, a two-digit year is the one in [this year - 50,
    // this year + 49] that ends with those digits.
    const int Year = ThisYear();
    TFormatSettings French = FrenchFormatSettings();
    // These are the two ends of the window and the current year. In 2024 the window is 1974 to
    // 2073, so "74" gives 1974, "73" gives 2073 and "24" gives 2024.
    const struct { int Digits, Expected; } Cases[] = {
        {(Year - 50) % 100, Year - 50}, {(Year + 49) % 100, Year + 49}, {Year % 100, Year}};
    for (const auto& C : Cases) {
        // Digits below 10 get a leading zero, so 5 is written "05" and stays a two-digit year.
        const std::string Text = std::string("07/03/") + (C.Digits < 10 ? "0" : "") + std::to_string(C.Digits);
        SCOPED_TRACE(Text);
        EXPECT_EQ(StrToDate(Text, French), EncodeDate(C.Expected, 3, 7));
    }
    // Without a window the year stays in the current century.
    French.TwoDigitYearCenturyWindow = 0;
    // Year / 100 * 100 drops the last two digits: 2024 becomes 2000, and "99" then means 2099,
    // even though that lies far ahead.
    EXPECT_EQ(StrToDate("07/03/99", French), EncodeDate(Year / 100 * 100 + 99, 3, 7));
    EXPECT_EQ(StrToDate("07/03/9", French), EncodeDate(Year / 100 * 100 + 9, 3, 7));
}

TEST(StrToTime, HoursMinutesSecondsAndMarks)
{
    // The rows hold for both settings, so the AM and PM marks are also understood with the French
    // ones. An hour alone is enough with a mark, as in "3 pm", but "14" by itself is refused
    // below.
    const struct { const char* Text; int Hour, Min, Sec; } Cases[] = {
        {"14:05", 14, 5, 0},   {"14:05:09", 14, 5, 9}, {" 9:5 ", 9, 5, 0},   {"2:05 PM", 14, 5, 0},
        {"2:05:09pm", 14, 5, 9}, {"12:00 am", 0, 0, 0}, {"12:30 PM", 12, 30, 0}, {"3 pm", 15, 0, 0},
        {"0:00", 0, 0, 0},     {"23:59:59", 23, 59, 59},
    };
    for (const TFormatSettings& Settings : {FrenchFormatSettings(), EnglishUSFormatSettings()}) {
        for (const auto& C : Cases) {
            SCOPED_TRACE(C.Text);
            EXPECT_EQ(StrToTime(C.Text, Settings), EncodeTime(C.Hour, C.Min, C.Sec, 0));
        }
    }
    // With a mark the hour must fit a twelve-hour clock, so "13:00 PM" is an error and not 13:00.
    for (const char* Text : {"25:00", "14", "14:60", "14:05:60", "13:00 PM", "14:05:09:01", "14h05", "", "14:05 XM"}) {
        SCOPED_TRACE(Text);
        TDateTime Value = 42;
        EXPECT_FALSE(TryStrToTime(Text, Value, FrenchFormatSettings()));
        EXPECT_EQ(Value, 42);
        ExpectConvertError([&] { StrToTime(Text, FrenchFormatSettings()); },
                           std::string("'") + Text + "' is not a valid time");
    }
    TFormatSettings Marked = FrenchFormatSettings();
    // Marks from the settings work as well and ignore case: "Soir" matches "soir" and adds 12 to
    // 8, giving 20:15.
    Marked.TimeAMString = "matin";
    Marked.TimePMString = "soir";
    EXPECT_EQ(StrToTime("8:15 Soir", Marked), EncodeTime(20, 15, 0, 0));
    EXPECT_EQ(StrToTime("14:05"), EncodeTime(14, 5, 0, 0));
}

TEST(StrToDateTime, DateTimeOrBoth)
{
    const TFormatSettings French = FrenchFormatSettings();
    EXPECT_EQ(StrToDateTime("07/03/2021 14:05:09", French), At(2021, 3, 7, 14, 5, 9));
    EXPECT_EQ(StrToDateTime("07/03/2021", French), At(2021, 3, 7));
    // A time alone gives just the fraction of a day, which is that time on day 0.
    EXPECT_EQ(StrToDateTime("14:05", French), EncodeTime(14, 5, 0, 0));
    // Before day 0 the time is taken off the date: -1 - 0.25 = -1.25, the same rule as in At.
    EXPECT_EQ(StrToDateTime("29/12/1899 06:00", French), -1.25);
    EXPECT_EQ(StrToDateTime("3/7/2021 2:05 PM", EnglishUSFormatSettings()), At(2021, 3, 7, 14, 5));
    EXPECT_EQ(StrToDateTime("07/03/2021 14:05"), At(2021, 3, 7, 14, 5));
    // One bad half spoils the whole text: a valid date with an impossible hour is not read as the
    // date alone.
    for (const char* Text : {"07/03/2021 25:00", "07/03/2021 14:05 x", "x", "", "32/03/2021 14:05"}) {
        SCOPED_TRACE(Text);
        TDateTime Value = 42;
        EXPECT_FALSE(TryStrToDateTime(Text, Value, French));
        EXPECT_EQ(Value, 42);
        ExpectConvertError([&] { StrToDateTime(Text, French); },
                           std::string("'") + Text + "' is not a valid date and time");
    }
}

TEST(StrToDateTime, ReadsWhatDateTimeToStrWrites)
{
    for (const TFormatSettings& Settings : {FrenchFormatSettings(), EnglishUSFormatSettings()}) {
        // The values have whole seconds because the written text carries no milliseconds. They
        // include a midnight, whose text has no time, and one value before day 0.
        for (const TDateTime Value : {At(2021, 3, 7), At(2021, 3, 7, 14, 5, 9), At(1999, 12, 31, 0, 0, 1), -1.25}) {
            const std::string Text = DateTimeToStr(Value, Settings);
            SCOPED_TRACE(Text);
            EXPECT_EQ(StrToDateTime(Text, Settings), Value);
        }
    }
}

// --- local time and UTC ---------------------------------------------------------

class LocalTime : public testing::Test
{
protected:
    void SetUp() override { SetZone("Europe/Paris"); }
    // The zone goes back to Paris and not to what the environment held before, so tests that run
    // later see Paris.
    void TearDown() override { SetZone("Europe/Paris"); }
    static void SetZone(const char* Zone)
    {
        setenv("TZ", Zone, 1);
        // Makes the C library read TZ again, since a changed variable alone need not take effect.
        tzset();
    }
};

TEST_F(LocalTime, ParisToUTC)
{
    // Paris is one hour ahead of UTC in winter and two in summer. In 2021 the clocks jumped from
    // 02:00 to 03:00 on 28 March, so 01:59:59.999 and 03:00 local are one millisecond apart in
    // UTC. On 31 October they went back from 03:00 to 02:00, so times from 02:00 up to 03:00 occur
    // twice.
    const struct { TDateTime Local; const char* Utc; } Cases[] = {
        {At(2021, 1, 15, 12, 0, 0, 123), "2021-01-15 11:00:00.123"},
        {At(2021, 7, 15, 12, 0), "2021-07-15 10:00:00.000"},
        {At(2021, 1, 1, 0, 30), "2020-12-31 23:30:00.000"},
        {At(2021, 3, 28, 1, 59, 59, 999), "2021-03-28 00:59:59.999"},
        {At(2021, 3, 28, 3, 0), "2021-03-28 01:00:00.000"},
        {At(2021, 10, 31, 1, 30), "2021-10-30 23:30:00.000"},
        // The repeated hour takes winter time.
        {At(2021, 10, 31, 2, 0), "2021-10-31 01:00:00.000"},
        {At(2021, 10, 31, 2, 30), "2021-10-31 01:30:00.000"},
        {At(2021, 10, 31, 3, 0), "2021-10-31 02:00:00.000"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(Iso(C.Local));
        EXPECT_EQ(Iso(LocalToUTC(C.Local)), C.Utc);
    }
}

TEST_F(LocalTime, UTCToParis)
{
    // The last two rows are an hour apart in UTC but give the same local time. Going back with
    // LocalToUTC therefore yields the second of them.
    const struct { TDateTime Utc; const char* Local; } Cases[] = {
        {At(2021, 1, 15, 11, 0, 0, 123), "2021-01-15 12:00:00.123"},
        {At(2021, 7, 15, 22, 30), "2021-07-16 00:30:00.000"},
        {At(2021, 3, 28, 0, 59, 59, 999), "2021-03-28 01:59:59.999"},
        {At(2021, 3, 28, 1, 0), "2021-03-28 03:00:00.000"},
        {At(2021, 10, 31, 0, 30), "2021-10-31 02:30:00.000"},
        {At(2021, 10, 31, 1, 30), "2021-10-31 02:30:00.000"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(Iso(C.Utc));
        EXPECT_EQ(Iso(UTCToLocal(C.Utc)), C.Local);
    }
}

TEST_F(LocalTime, TheSpringGapDoesNotExist)
{
    // Times from 02:00 up to, but not including, 03:00 were skipped that day. The second check
    // takes the very first skipped moment, and 03:00 itself is valid in the table above.
    ExpectConvertError(
        [] { LocalToUTC(At(2021, 3, 28, 2, 30)); },
        "L'heure locale 2021-03-28 02:30:00 n'existe pas : les horloges la sautent dans le fuseau horaire local.");
    ExpectConvertError(
        [] { LocalToUTC(At(2021, 3, 28, 2, 0)); },
        "L'heure locale 2021-03-28 02:00:00 n'existe pas : les horloges la sautent dans le fuseau horaire local.");
}

TEST_F(LocalTime, DatesBeforeDayZeroKeepTheirTimeOfDay)
{
    // Paris kept its local mean time, 0:09:21 ahead of UTC, until 1911.
    const TDateTime Utc = LocalToUTC(-1.25);
    // 06:00:00 less 0:09:21 is 05:50:39, so offsets must be applied to the second and not rounded
    // to minutes.
    EXPECT_EQ(Iso(Utc), "1899-12-29 05:50:39.000");
    EXPECT_EQ(UTCToLocal(Utc), -1.25);
    // Adding 0:09:21 to 23:55:00 passes midnight into day 0, where the time is no longer
    // subtracted from the day, so the sum cannot be made on the raw double.
    EXPECT_EQ(Iso(UTCToLocal(At(1899, 12, 29, 23, 55))), "1899-12-30 00:04:21.000");
}

TEST_F(LocalTime, OtherZonesAndInvalidValues)
{
    SetZone("UTC");
    // UTC has no clock changes, so the time that is missing in Paris passes through unchanged.
    EXPECT_EQ(LocalToUTC(At(2021, 3, 28, 2, 30)), At(2021, 3, 28, 2, 30));
    SetZone("America/New_York");
    // This is the repeated hour in New York. Winter time, five hours behind UTC, is chosen again,
    // so 01:30 becomes 06:30. In July the difference is four hours.
    EXPECT_EQ(Iso(LocalToUTC(At(2021, 11, 7, 1, 30))), "2021-11-07 06:30:00.000");
    EXPECT_EQ(Iso(LocalToUTC(At(2021, 7, 1, 12, 0))), "2021-07-01 16:00:00.000");
    ExpectConvertError(
        [] { LocalToUTC(At(2021, 3, 14, 2, 30)); },
        "L'heure locale 2021-03-14 02:30:00 n'existe pas : les horloges la sautent dans le fuseau horaire local.");
    ExpectConvertError([] { LocalToUTC(NaN); },
                       "Valeur de date et heure invalide pour un changement de fuseau horaire.");
    // 1e9 days is far beyond 2958465, the last day of the calendar, and is refused with the same
    // message as NaN.
    ExpectConvertError([] { UTCToLocal(1e9); },
                       "Valeur de date et heure invalide pour un changement de fuseau horaire.");
}

} // namespace
