/*
 * Checks the conversions between date-time values and ISO 8601 texts, extended and basic, and the
 * arithmetic on durations. Tests whose results depend on local time declare a TTimeZone object
 * before their first conversion. Values are built with At and mostly compared through Text, to the
 * millisecond. Besides fixed tables, some tests hand the same texts to Python's datetime and
 * compare the readings one by one, and written durations are validated against an XML Schema, so
 * the run depends on those outside tools as well.
 */
#include "iso8601.h"
#include "datemath_p.h"
#include "tzscope.h"
#include "varconv.h"

#include "peer.h"
#include "testfiles.h"

#include "datetime.h"
#include "fmtsettings.h"
#include "format.h"
#include "sysutils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// Comparing rendered texts hides the rounding of values held as fractions of a day, and the fixed
// format settings keep the result independent of the machine's locale.
std::string Text(TDateTime Value)
{
    return FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", Value, EnglishUSFormatSettings());
}

// Before 1899-12-30 the whole part of a value counts days backwards while the fraction still
// counts the time of day forwards, so the time is subtracted from a negative date. 1899-12-29
// 18:00 is -1 - 0.75 = -1.75; adding would give -0.25, which stands for 06:00 on 1899-12-30.
TDateTime At(int Year, int Month, int Day, int Hour = 0, int Min = 0, int Sec = 0, int MSec = 0)
{
    const TDateTime Date = EncodeDate(Year, Month, Day);
    const TDateTime Time = EncodeTime(Hour, Min, Sec, MSec);
    return Date < 0 ? Date - Time : Date + Time;
}

// Catches EConvertError alone, so an exception of another type leaves the helper and fails the
// test. A call that returns normally is reported as well, but the test goes on.
template <class F>
void ExpectConvertError(F&& Call, std::string_view Message)
{
    try {
        Call();
        ADD_FAILURE() << "no exception";
    } catch (const EConvertError& E) {
        EXPECT_EQ(E.Message(), Message);
    }
}

// --- extended forms -----------------------------------------------------------

TEST(ISO8601, ReadsDatesTimesAndZonesInParis)
{
    const TTimeZone Zone("Europe/Paris");
    // A zone in the text is taken off to reach UTC, then the Paris offset is added: 10:30 at
    // -05:30 is 16:00 UTC, so 17:00 in Paris. A text without a zone keeps its time as written.
    // 1899-12-29 with a time gives zero because that day stands for null.
    const struct { std::string_view Source, Local; } Cases[] = {
        {"2020-01-05T10:30:00Z", "2020-01-05 11:30:00.000"},
        {"2020-07-05T10:30:00Z", "2020-07-05 12:30:00.000"},
        {"2020-01-05T10:30:00+02:00", "2020-01-05 09:30:00.000"},
        {"2020-01-05T10:30:00-05:30", "2020-01-05 17:00:00.000"},
        {"2020-01-05T10:30:00+0530", "2020-01-05 06:00:00.000"},
        {"2020-01-05T10:30:00+05", "2020-01-05 06:30:00.000"},
        {"2020-01-05T23:30:00-01:00", "2020-01-06 01:30:00.000"},
        {"2020-01-05T10:30:00", "2020-01-05 10:30:00.000"},
        {"2020-01-05T10:30:15.50Z", "2020-01-05 11:30:15.500"},
        {"2020-01-05T10:30:15.123", "2020-01-05 10:30:15.123"},
        // Decimals of a second, however many.
        {"2020-01-05T10:30:15.5", "2020-01-05 10:30:15.500"},
        {"2020-01-05T10:30:15.0625Z", "2020-01-05 11:30:15.063"},
        {"10:30:00", "1899-12-30 10:30:00.000"},
        {"2020-01-05", "2020-01-05 00:00:00.000"},
        {"2020-01-05 10:30:00", "2020-01-05 10:30:00.000"},
        {"", "1899-12-30 00:00:00.000"},
        // Before 1899-12-30 the time of day still counts forwards.
        {"1800-01-01T06:00:00", "1800-01-01 06:00:00.000"},
        {"1899-12-29T06:00:00", "1899-12-30 00:00:00.000"},
        // Glibc gives Paris its local mean time (+0:09:21) before 1911.
        {"1899-12-30T10:00:00.000Z", "1899-12-30 10:09:21.000"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Source);
        EXPECT_EQ(Text(ISO8601ToDateTime(C.Source)), C.Local);
    }
}

TEST(ISO8601, BothNullFormsReadAsZero)
{
    const TTimeZone Zone("Europe/Paris");
    for (const std::string_view Source :
         {"1899-12-29", "1899-12-29T00:00:00Z", "1899-12-29T12:34:56.000+02:00", "1899-12-30T00:00:00.000Z"}) {
        SCOPED_TRACE(Source);
        // The comparison is exact because null must be 0.0 itself. The UTC form also shows that no
        // zone is applied to it: converted to Paris like other texts, it would read 00:09:21. For
        // 1899-12-29 the time and the zone are ignored.
        EXPECT_EQ(ISO8601ToDateTime(Source), 0.0);
    }
    EXPECT_TRUE(IsISO8601ZeroDate("1899-12-29T10:00:00"));
    // IsISO8601ZeroDate recognises the 1899-12-29 form only, although ISO8601ToDateTime reads both
    // forms as zero.
    EXPECT_FALSE(IsISO8601ZeroDate("1899-12-30T00:00:00.000Z"));
    // Our own null comes back as null.
    EXPECT_EQ(ISO8601ToDateTime(DateTimeToISO8601(0, true)), 0.0);
    EXPECT_EQ(ISO8601ToDateTime(DateTimeToISO8601(0, false)), 0.0);
}

TEST(ISO8601, WritesUTCAndLocalForms)
{
    const TTimeZone Zone("Europe/Paris");
    // A zero value is a special case of the UTC form: it is written without a zone shift and with
    // milliseconds even when WithMs is false. The local form of zero follows the flag.
    const struct { TDateTime Value; bool WithMs; std::string_view UTC, Local; } Cases[] = {
        {At(2020, 1, 5, 10, 30), false, "2020-01-05T09:30:00Z", "2020-01-05T10:30:00"},
        {At(2020, 7, 5, 10, 30, 15, 250), true, "2020-07-05T08:30:15.250Z", "2020-07-05T10:30:15.250"},
        {At(2020, 1, 1, 0, 30), true, "2019-12-31T23:30:00.000Z", "2020-01-01T00:30:00.000"},
        // The repeated hour when clocks go back is taken as standard time.
        {At(2020, 10, 25, 2, 30), false, "2020-10-25T01:30:00Z", "2020-10-25T02:30:00"},
        {0, false, "1899-12-30T00:00:00.000Z", "1899-12-30T00:00:00"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.UTC);
        EXPECT_EQ(DateTimeToISO8601(C.Value, C.WithMs), C.UTC);
        EXPECT_EQ(DateTimeToISO8601Local(C.Value, C.WithMs), C.Local);
        // The way back for zero is checked in BothNullFormsReadAsZero.
        if (C.Value != 0) {
            EXPECT_EQ(Text(ISO8601ToDateTime(C.UTC)), Text(C.Value));
        }
    }
    EXPECT_EQ(DateToISO8601(At(812, 3, 4)), "0812-03-04");
    EXPECT_EQ(TimeToISO8601(At(1800, 1, 1, 6, 5, 4, 3), true), "06:05:04.003");
}

TEST(ISO8601, ATimeTheClocksSkipRaises)
{
    const TTimeZone Zone("Europe/Paris");
    ExpectConvertError(
        [] { DateTimeToISO8601(At(2020, 3, 29, 2, 30), true); },
        "L'heure locale 2020-03-29 02:30:00 n'existe pas : les horloges la sautent dans le fuseau horaire local.");
    // The skipped hour includes its start and excludes its end: 02:00 raises, while 03:00 is the
    // first local time that exists again and equals 01:00 UTC.
    ExpectConvertError(
        [] { LocalDateTimeToUTC(At(2020, 3, 29, 2, 0)); },
        "L'heure locale 2020-03-29 02:00:00 n'existe pas : les horloges la sautent dans le fuseau horaire local.");
    EXPECT_EQ(Text(LocalDateTimeToUTC(At(2020, 3, 29, 3, 0))), "2020-03-29 01:00:00.000");
    EXPECT_EQ(Text(UTCToLocalDateTime(At(2020, 3, 29, 1, 0))), "2020-03-29 03:00:00.000");
}

TEST(ISO8601, RefusesDatesAndTimesThatAreNone)
{
    const TTimeZone Zone("Europe/Paris");
    for (const std::string_view Source :
         {"2023-02-29T10:00:00Z", "2020-13-01T10:00:00", "2020-04-31", "2020-01-05T25:00:00+01:00",
          "2020-01-05T10:60:00", "2020-01-05T10:00:60Z", "2020-1-5", "2020-01-05Tab:00:00", "2020-01-05T10:00:00.Z",
          "2020-01-05x10:30:00"}) {
        SCOPED_TRACE(Source);
        // The message quotes the whole text, whichever field is at fault.
        ExpectConvertError([&] { ISO8601ToDateTime(Source); },
                           "'" + std::string(Source) + "' is not a valid date and time");
    }
    // The readers of a date or a time alone never raise.
    EXPECT_EQ(ISO8601ToDate("2023-02-29"), 0);
    EXPECT_EQ(ISO8601ToTime("25:00:00"), 0);
}

TEST(ISO8601, ReadsTimesAlone)
{
    // A text that cannot be read gives zero, which is also midnight, so the result alone does not
    // tell the two apart. A numeric offset after the seconds is dropped without shifting the time,
    // and a lone number counts as seconds.
    const struct { std::string_view Source, Time; } Cases[] = {
        {"10:30:15", "1899-12-30 10:30:15.000"},
        {"10:30:15.50", "1899-12-30 10:30:15.500"},
        {"10:30:15.5", "1899-12-30 10:30:15.500"},
        {"10:30:15-05:00", "1899-12-30 10:30:15.000"},
        {"45", "1899-12-30 00:00:45.000"},
        // The zone is for ISO8601ToDateTime alone to remove.
        {"10:30:00Z", "1899-12-30 00:00:00.000"},
        {"24:00:00", "1899-12-30 00:00:00.000"},
        {"10:60:00", "1899-12-30 00:00:00.000"},
        {"ab:30:00", "1899-12-30 00:00:00.000"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Source);
        EXPECT_EQ(Text(ISO8601ToTime(C.Source)), C.Time);
    }
    EXPECT_EQ(Text(ISO8601ToDate("0")), "1899-12-30 00:00:00.000");
    EXPECT_EQ(Text(ISO8601ToDate("2020-02-30")), "1899-12-30 00:00:00.000");
}

// Python's datetime reads each text as the UTC instant of a text with a
// zone, the time as written of one without, as days from 1899-12-30 on a
// linear scale; "refused" when it raises.
std::vector<std::string> PythonDays(const std::vector<std::string>& Texts)
{
    return PythonLines("import sys, datetime as d\n"
                       "base = d.datetime(1899, 12, 30)\n"
                       "for t in sys.argv[1:]:\n"
                       "    try:\n"
                       "        v = d.datetime.fromisoformat(t)\n"
                       "        if v.tzinfo: v = v.astimezone(d.timezone.utc).replace(tzinfo=None)\n"
                       "    except (ValueError, OverflowError):\n"
                       "        print('refused'); continue\n"
                       "    print(repr((v - base) / d.timedelta(days=1)))\n",
                       Texts);
}

// Reads each text in UTC, as Python does, and compares: a refusal with a
// refusal, an instant with the same instant to the millisecond (Python
// keeps microseconds; a date-time taken to local time keeps milliseconds).
void ExpectReadAsPython(const std::vector<std::string>& Texts, const std::string& Trace = {})
{
    const TTimeZone Zone("UTC");
    const std::vector<std::string> Python = PythonDays(Texts);
    // Results are matched by index, so a script that stopped early must end the check here.
    ASSERT_EQ(Python.size(), Texts.size());
    for (std::size_t I = 0; I < Texts.size(); ++I) {
        SCOPED_TRACE(Trace + Texts[I]);
        std::string Ours;
        double Days = 0;
        try {
            // Without this step dates before 1899-12-30 that carry a time would differ from
            // Python's scale: -1.75 has to become -0.25 first.
            Days = DateTimeToLinearDays(ISO8601ToDateTime(Texts[I]));
        } catch (const EConvertError&) {
            Ours = "refused";
        }
        // Ours stays empty when the text was read, so a refusal by one side alone compares unequal
        // and fails. The continue also keeps std::stod away from the word "refused", on which it
        // would throw.
        if (Python[I] == "refused" || !Ours.empty()) {
            EXPECT_EQ(Ours, Python[I]);
            continue;
        }
        // The tolerance is one millisecond expressed in days, about 1.16e-8.
        EXPECT_NEAR(Days, std::stod(Python[I]), 1e-3 / SecsPerDay);
    }
}

TEST(ISO8601, FractionsAndImpossibleFieldsAsPythonReadsThem)
{
    // Valid and impossible neighbours stand together: 2000-02-29 exists and 1900-02-29 does not,
    // since a century year is a leap year only when divisible by 400. The first half hour of year
    // 1 at +01:00 falls before the calendar in UTC, which Python reports as an OverflowError.
    ExpectReadAsPython({
        "2020-01-05T10:00:00.5Z", "2020-01-05T10:00:00.05", "2020-01-05T10:00:00.25+01:00",
        "2020-01-05T10:00:00.1234567", "2020-01-05T10:00:00.999", "2020-01-05T10:00:00.",
        "2020-01-05T10:00:00.5x", "2023-02-29T10:00:00Z", "2024-02-29T10:00:00Z", "1900-02-29T00:00:00",
        "2000-02-29T00:00:00", "2020-13-01T10:00:00", "2020-00-10T10:00:00", "2020-04-31T10:00:00",
        "2020-06-30T10:00:00", "2020-01-32T10:00:00", "2020-01-00T10:00:00", "2020-01-05T25:00:00",
        "2020-01-05T24:00:00", "2020-01-05T10:60:00", "2020-01-05T10:00:60", "2020-01-05T23:59:59.9999999",
        "2020-1-5", "2020-01-5T10:00:00", "2020-ab-05T10:00:00", "2023-02-29", "2020-01-05T10:00:00+24:00",
        "0000-01-01T00:00:00", "0001-01-01T00:30:00+01:00",
        // A blank for the "T"; nothing may follow the date or the zone.
        "2020-01-05 10:30:00", "2020-01-05 10:30:00.5+01:00", "2020-01-05 ",
        "2020-01-05junk", "2020-01-05T10:30:00Zjunk", "2020-01-05T10:30:00ZZ",
    });
}

// Random texts, valid and not: every field in and out of its range, leap
// days, fractions of one to seven digits, each form of zone.
TEST(ISO8601, GeneratedTextsReadAsPythonReadsThem)
{
    // The fixed seed repeats the same texts from run to run with one standard library; another may
    // map the engine's numbers to ranges differently. Adding or removing a draw below changes the
    // texts that follow it.
    constexpr unsigned Seed = 165;
    std::mt19937 Random(Seed);
    const auto Pick = [&Random](int Low, int High) { return std::uniform_int_distribution<int>(Low, High)(Random); };
    const auto Chance = [&Pick](int Percent) { return Pick(1, 100) <= Percent; };
    const auto Two = [](int V) { return Format("%.2d", {V}); };
    std::vector<std::string> Texts;
    for (int I = 0; I < 400; ++I) {
        const int Year = Chance(85) ? Pick(1900, 2100) : Pick(1, 9999);
        const int Month = Chance(92) ? Pick(1, 12) : (Chance(50) ? 0 : 13);
        // Of all days drawn, 70% are 1 to 28, 27% are 29 to 31 whatever the month, which yields
        // dates such as 30 February, and 3% are 0 or 32, outside any month.
        int Day = Chance(70) ? Pick(1, 28) : Chance(90) ? Pick(29, 31) : (Chance(50) ? 0 : 32);
        if (Year == 1899 && Month == 12 && Day == 29)
            Day = 28; // the null date of peers: 0 on purpose
        std::string Text = Format("%.4d-", {Year}) + Two(Month) + "-" + Two(Day);
        if (Chance(10)) {
            Texts.push_back(Text);
            continue;
        }
        Text += "T" + Two(Chance(94) ? Pick(0, 23) : Pick(24, 25)) + ":" + Two(Chance(96) ? Pick(0, 59) : 60);
        if (Chance(85)) {
            Text += ":" + Two(Chance(96) ? Pick(0, 59) : 60);
            if (Chance(60)) {
                Text += ".";
                // The number of digits is drawn once, when the loop starts. Seven digits go beyond
                // the microseconds Python keeps, which the tolerance in ExpectReadAsPython
                // absorbs.
                for (int Digits = Pick(1, 7); Digits > 0; --Digits)
                    Text += static_cast<char>('0' + Pick(0, 9));
            }
        }
        // About 30% of these texts end in "Z", 45% (65% of the remaining 70%) carry an offset, and
        // the rest have no zone, so they are compared as written.
        if (Chance(30))
            Text += "Z";
        else if (Chance(65)) {
            const std::string Hours = Two(Chance(95) ? Pick(0, 23) : Pick(24, 25));
            const std::string Minutes = Two(15 * Pick(0, 3));
            Text += Chance(50) ? "+" : "-";
            const int Form = Pick(0, 2);
            Text += Form == 0 ? Hours + ":" + Minutes : Form == 1 ? Hours + Minutes : Hours;
        }
        Texts.push_back(Text);
    }
    ExpectReadAsPython(Texts, "seed " + std::to_string(Seed) + ": ");
}

// What Python's datetime reads from each text: the UTC instant of a text
// with a zone, the time as written of one without, as "yyyy-mm-dd
// hh:nn:ss.zzz" (a time alone on 1899-12-30).
std::vector<std::string> PythonReadings(const std::vector<std::string>& Texts)
{
    // Nothing is caught here, unlike in PythonDays, so the texts passed in must be valid. "%f"
    // prints six digits and the slice drops the last three: 250000 becomes 250, the precision of
    // Text.
    return PythonLines("import sys, datetime as d\n"
                       "for t in sys.argv[1:]:\n"
                       "    if 'T' in t:\n"
                       "        v = d.datetime.fromisoformat(t)\n"
                       "        if v.tzinfo: v = v.astimezone(d.timezone.utc)\n"
                       "    else:\n"
                       "        v = d.datetime.combine(d.date(1899, 12, 30), d.time.fromisoformat(t))\n"
                       "    print(v.strftime('%Y-%m-%d %H:%M:%S.%f')[:-3])\n",
                       Texts);
}

TEST(ISO8601, HoursAndMinutesAsPythonReadsThem)
{
    const TTimeZone Zone("Europe/Paris");
    const std::vector<std::string> Texts = {
        "2020-01-05T10:30Z",
        "2020-07-05T10:30Z",
        "2020-01-05T10:30+02:00",
        "2020-01-05T23:45-01:00",
        "2020-01-05T10:30",
        "2020-01-05T10:30:15Z",
        "2020-01-05T10:30:15.250+05:30",
        "10:30",
        "00:05",
        "23:59",
        "10:30:15",
    };
    const std::vector<std::string> Python = PythonReadings(Texts);
    ASSERT_EQ(Python.size(), Texts.size());
    for (std::size_t I = 0; I < Texts.size(); ++I) {
        const std::string& Source = Texts[I];
        SCOPED_TRACE(Source);
        // The searches start past the date, whose own hyphens would otherwise pass for a negative
        // offset: "T" is at index 10 and the time starts at 11. Times alone are shorter than that,
        // so they count as having no zone.
        const bool WithZone =
            Source.find_first_of("Z+", 10) != std::string::npos || Source.find('-', 11) != std::string::npos;
        const TDateTime Read =
            Source.find('T') != std::string::npos ? ISO8601ToDateTime(Source) : ISO8601ToTime(Source);
        // A text with a zone was read into Paris time and has to go back to UTC to match Python:
        // 23:45 at -01:00 is 00:45 UTC on the next day, read as 01:45 and turned back into 00:45.
        EXPECT_EQ(Text(WithZone ? LocalDateTimeToUTC(Read) : Read), Python[I]);
    }
    // ISO 8601's fraction of the last field: of a minute after hh:mm.
    EXPECT_EQ(Text(ISO8601ToTime("10:30.50")), "1899-12-30 10:30:30.000");
    EXPECT_EQ(Text(ISO8601ToTime("10:60")), "1899-12-30 00:00:00.000");
}

TEST(ISO8601, ValuesOutsideTheCalendarAreRefused)
{
    const TTimeZone Zone("Europe/Paris");
    // The last two values lie exactly one day outside the years 1 to 9999. NaN compares false with
    // any bound, so a check that only asks whether a value is too low or too high would let it
    // through.
    const double Beyond[] = {1e300,
                             -1e300,
                             std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             At(9999, 12, 31) + 1,
                             At(1, 1, 1) - 1};
    for (const double Value : Beyond) {
        SCOPED_TRACE(Value);
        EXPECT_THROW(DateToISO8601(Value), EConvertError);
        // The date must be in range even though only the time of day is written.
        EXPECT_THROW(TimeToISO8601(Value, true), EConvertError);
        EXPECT_THROW(DateTimeToISO8601(Value, true), EConvertError);
        EXPECT_THROW(DateTimeToISO8601Local(Value, false), EConvertError);
        EXPECT_THROW(DateTimeToISO8601Basic(Value, true), EConvertError);
        EXPECT_THROW(SerializeVariant(Variant::FromDate(Value)), EConvertError);
    }
    ExpectConvertError([] { DateToISO8601(1e300); }, "'1E300' n'est pas une valeur de date et heure valide.");
    // Local time in Paris is an hour ahead in winter: the last half hour of
    // the calendar in UTC has no local date.
    ExpectConvertError([] { ISO8601ToDateTime("9999-12-31T23:30:00Z"); },
                       "'9999-12-31T23:30:00Z' is not a valid date and time");
    EXPECT_EQ(Text(ISO8601ToDateTime("9999-12-31T22:30:00Z")), "9999-12-31 23:30:00.000");
    // Both ends of the calendar are written and read back.
    for (const TDateTime Value : {At(9999, 12, 31, 23, 59, 59, 999), At(1, 1, 1)}) {
        SCOPED_TRACE(Text(Value));
        const std::string Serialised = SerializeVariant(Variant::FromDate(Value));
        EXPECT_EQ(Text(UnserializeVariant(varDate, Serialised).AsDate()), Text(Value));
    }
}

TEST(ISO8601, ReadsZoneOffsetsAndRefusesBadOnes)
{
    // Offsets are returned as fractions of a day, hence the division by 1440 minutes: +05:30 is
    // 330 / 1440, about 0.229. A text that starts with neither a sign nor "Z" gives 0 and raises
    // nothing.
    const struct { std::string_view Zone; int Minutes; } Cases[] = {
        {"", 0}, {"Z", 0}, {"+05:30", 330}, {"+0530", 330}, {"+05", 300}, {"-05:30", -330}, {"-0100", -60}, {"x05", 0},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Zone);
        EXPECT_DOUBLE_EQ(ISO8601ZoneToOffset(C.Zone), C.Minutes / 1440.0);
    }
    ExpectConvertError([] { ISO8601ZoneToOffset("+25:00"); }, "Invalid argument to time encode");
    ExpectConvertError([] { ISO8601ZoneToOffset("+05:60"); }, "Invalid argument to time encode");
    ExpectConvertError([] { ISO8601ZoneToOffset("+ab:00"); }, "'ab' is not a valid integer value");
    const TTimeZone Zone("Europe/Paris");
    // A bad zone keeps its own message here instead of the one that quotes the whole text. It is
    // still an EConvertError, so ExpectReadAsPython counts it as refused.
    ExpectConvertError([] { ISO8601ToDateTime("2020-01-05T10:30:00+25:00"); }, "Invalid argument to time encode");
}

// --- compact forms ------------------------------------------------------------

TEST(ISO8601, WritesAndReadsTheBasicForm)
{
    // The time is cut after its last field that is not zero, but the hour always stays and a zero
    // between two fields is kept: 10:00:05 is "100005". Milliseconds are written as four decimals,
    // so 7 ms becomes ".0070" and reads back as 7 ms.
    const struct { TDateTime Value; std::string_view Time; } Cases[] = {
        {At(2020, 1, 5), "00"},
        {At(2020, 1, 5, 10), "10"},
        {At(2020, 1, 5, 10, 30), "1030"},
        {At(2020, 1, 5, 10, 0, 5), "100005"},
        {At(2020, 1, 5, 10, 30, 15, 250), "103015.2500"},
        {At(2020, 1, 5, 0, 0, 0, 7), "000000.0070"},
        {At(1800, 6, 7, 23, 59, 59, 999), "235959.9990"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Time);
        EXPECT_EQ(TimeToISO8601Basic(C.Value), C.Time);
        // The flag chooses whether the time part is written at all, not the milliseconds as in
        // DateTimeToISO8601. With false, 10:00 on 2020-01-05 leaves just "20200105".
        const std::string Whole = DateTimeToISO8601Basic(C.Value, true);
        EXPECT_EQ(Whole, DateToISO8601Basic(C.Value) + "T" + std::string(C.Time));
        EXPECT_EQ(Text(ISO8601BasicToDateTime(Whole)), Text(C.Value));
    }
    EXPECT_EQ(DateToISO8601Basic(At(812, 3, 4)), "08120304");
    EXPECT_EQ(DateTimeToISO8601Basic(At(2020, 1, 5, 10), false), "20200105");
}

TEST(ISO8601, ReadsBasicTexts)
{
    // The reader takes more than the writer produces: hyphens and colons, blanks around the text,
    // a blank for the "T" and an hour of one digit.
    const struct { std::string_view Source, Value; } Cases[] = {
        {"20200105", "2020-01-05 00:00:00.000"},
        {"2020-01-05", "2020-01-05 00:00:00.000"},
        {" 20200105 1030 ", "2020-01-05 10:30:00.000"},
        {"2020-01-05T10:30:15", "2020-01-05 10:30:15.000"},
        {"20200105T103015.25", "2020-01-05 10:30:15.250"},
        // A short fraction is tenths or hundredths of a second.
        {"20200105T103015.5", "2020-01-05 10:30:15.500"},
        {"20200105T103015.12345", "2020-01-05 10:30:15.123"},
        {"20200105T1", "2020-01-05 01:00:00.000"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Source);
        EXPECT_EQ(Text(ISO8601BasicToDateTime(C.Source)), C.Value);
    }
    // These readers raise where ISO8601ToDate and ISO8601ToTime return zero, and for a field that
    // is no number the message quotes that field, not the whole text.
    ExpectConvertError([] { ISO8601BasicToDate("2020AB05"); }, "'AB' is not a valid integer value");
    ExpectConvertError([] { ISO8601BasicToDate("20200230"); }, "Invalid argument to date encode");
    ExpectConvertError([] { ISO8601BasicToDate("2020"); }, "'' is not a valid integer value");
    ExpectConvertError([] { ISO8601BasicToTime("2500"); }, "Invalid argument to time encode");
    ExpectConvertError([] { ISO8601BasicToTime("1030x5"); }, "'x5' is not a valid integer value");
}

// --- other conversions -----------------------------------------------------------

TEST(ISO8601, ForwardsRFC1123Texts)
{
    const TTimeZone Zone("Europe/Paris");
    // Zero and negative values give an empty text, so dates before 1899-12-30 are not written in
    // this form. Later values go from local time to GMT: noon in the Paris summer is 10:00.
    EXPECT_EQ(DateTimeToRFC1123(0), "");
    EXPECT_EQ(DateTimeToRFC1123(-1.5), "");
    EXPECT_EQ(DateTimeToRFC1123(At(2020, 7, 1, 12)), "Wed, 01 Jul 2020 10:00:00 GMT");
    EXPECT_EQ(Text(RFC1123ToDateTime("Wed, 01 Jul 2020 10:00:00 GMT")), "2020-07-01 12:00:00.000");
    EXPECT_EQ(SecondsToDays(43200), 0.5);
}

// --- durations ------------------------------------------------------------------

TEST(Duration, EncodesFields)
{
    // The record lists sign, years, months, weeks, days, hours, minutes and seconds. Fields that
    // are zero are left out, and "T" appears only when a time field follows. A sign of 0 is
    // written like -1, and values are not carried over, so 90 minutes stay "PT90M".
    const struct { TDurationRec Rec; std::string_view Text; } Cases[] = {
        {{1, 0, 0, 0, 0, 0, 0, 0}, "P"},
        {{1, 1, 2, 0, 3, 4, 5, 6.5}, "P1Y2M3DT4H5M6.5S"},
        {{-1, 0, 0, 0, 1, 0, 0, 0}, "-P1D"},
        {{0, 0, 0, 0, 1, 0, 0, 0}, "-P1D"},
        {{1, 0, 0, 2, 0, 0, 0, 0}, "P2W"},
        {{1, 0, 0, 0, 0, 0, 0, 0.1}, "PT0.1S"},
        {{1, 0, 0, 0, 0, 0, 90, 0}, "PT90M"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(TDuration::EncodeDuration(C.Rec), C.Text);
    }
    EXPECT_EQ(TDuration::EncodeDuration(1, 1, 0, 0, 0, 0, 0, 1.25), "P1YT1.25S");
}

TEST(Duration, SecondsInPlainDecimalsAsXmlSchemaReadsThem)
{
    // The xs:duration type allows digits and a decimal point but no exponent, so 1e-5 has to be
    // spelt out. The last case shows that 15 significant digits are kept: 123456789012345678 is
    // written as 123456789012346000.
    const struct { double Seconds; std::string_view Text; } Cases[] = {
        {1e-5, "PT0.00001S"},          {0.0001, "PT0.0001S"},         {0.00012345, "PT0.00012345S"},
        {1.5e-7, "PT0.00000015S"},     {1e-12, "PT0.000000000001S"},  {6.5, "PT6.5S"},
        {123456.789, "PT123456.789S"}, {1e15, "PT1000000000000000S"}, {123456789012345678.0, "PT123456789012346000S"},
    };
    const TTempFolder Folder;
    const std::string Schema = Folder.Write("duration.xsd", "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
                                                            "<xs:element name='d' type='xs:duration'/></xs:schema>");
    std::vector<std::string> Instances;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        TDurationRec Rec{1, 0, 0, 0, 0, 0, 0, C.Seconds};
        const std::string Written = TDuration::EncodeDuration(Rec);
        EXPECT_EQ(Written, C.Text);
        Instances.push_back(Folder.Write(std::to_string(Instances.size()) + ".xml", "<d>" + Written + "</d>"));
        TDurationRec Back;
        ASSERT_TRUE(TDuration::DecodeDuration(Written, Back));
        // The substring strips "PT" and "S", leaving "6.5" from "PT6.5S". The expected number
        // comes from the text, not from C.Seconds, because rounding to 15 digits changes the
        // largest value.
        EXPECT_EQ(Back.Seconds, std::stod(std::string(C.Text.substr(2, C.Text.size() - 3))));
    }
    const std::vector<bool> Verdicts = XmllintVerdicts(Schema, Instances);
    for (std::size_t I = 0; I < Verdicts.size(); ++I)
        EXPECT_TRUE(Verdicts[I]) << Cases[I].Text;
    // Ten microseconds added are not ten seconds.
    const TDateTime From = At(2020, 1, 1, 10);
    // Ten microseconds are too short to show in Text but are about 1.2e-10 of a day, well above
    // the step between doubles near 43831, the value of this date. So the texts must agree while
    // the result is still greater.
    const TDateTime To = TDuration::AddToDateTime(From, TDuration::EncodeDuration(1, 0, 0, 0, 0, 0, 0, 1e-5));
    EXPECT_EQ(Text(To), Text(From));
    EXPECT_GT(To, From);
}

TEST(Duration, DecodesTexts)
{
    // An "M" means months before the "T" and minutes after it. Text without any designator is
    // accepted as an empty duration, so true does not mean that a duration was found. A designator
    // without digits, or a number that is too large, fails.
    const struct { std::string_view Text; bool Ok; TDurationRec Rec; } Cases[] = {
        {"P1Y2M3W4DT5H6M7.5S", true, {1, 1, 2, 3, 4, 5, 6, 7.5}},
        {"PT5H", true, {1, 0, 0, 0, 0, 5, 0, 0}},
        {"-P1DT30M", true, {-1, 0, 0, 0, 1, 0, 30, 0}},
        {"P2M", true, {1, 0, 2, 0, 0, 0, 0, 0}},
        {"PT2M", true, {1, 0, 0, 0, 0, 0, 2, 0}},
        // Only the digits just before a designator count.
        {"P1.5Y", true, {1, 5, 0, 0, 0, 0, 0, 0}},
        {"", true, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"xyz", true, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"PY", false, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"-P1YM", false, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"PT1..5S", false, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"P99999999999D", false, {1, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        // The starting values differ from the expected ones, which shows that decoding sets the
        // whole record. On failure it is reset too: "-P1YM" keeps neither its sign nor the year
        // already read.
        TDurationRec Rec{-1, 9, 9, 9, 9, 9, 9, 9};
        EXPECT_EQ(TDuration::DecodeDuration(C.Text, Rec), C.Ok);
        EXPECT_EQ(Rec.Sig, C.Rec.Sig);
        EXPECT_EQ(Rec.Years, C.Rec.Years);
        EXPECT_EQ(Rec.Months, C.Rec.Months);
        EXPECT_EQ(Rec.Weeks, C.Rec.Weeks);
        EXPECT_EQ(Rec.Days, C.Rec.Days);
        EXPECT_EQ(Rec.Hours, C.Rec.Hours);
        EXPECT_EQ(Rec.Minutes, C.Rec.Minutes);
        EXPECT_EQ(Rec.Seconds, C.Rec.Seconds);
    }
}

TEST(Duration, NormalisesTexts)
{
    // Texts are normalised by decoding and encoding again, so zero fields and trailing zeros
    // vanish, and a text that fails to decode ends up as the empty duration "P".
    const struct { std::string_view Source, Normal; } Cases[] = {
        {"xyz", "P"}, {"P0D", "P"}, {"PY", "P"}, {"P1.5Y", "P5Y"}, {"-P1DT2H", "-P1DT2H"}, {"PT0H0M7.50S", "PT7.5S"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Source);
        EXPECT_EQ(TDuration::DurationToString(C.Source), C.Normal);
        EXPECT_EQ(TDuration::StringToDuration(C.Source), C.Normal);
    }
}

TEST(Duration, AddsOnTheCalendar)
{
    // Years and months move the date first, and a day the target month lacks becomes that month's
    // last day. P1Y13M from 2020-01-31 is one move of 25 months to February 2022, so the 28th.
    // Hours may exceed a day: PT36H is one day and twelve hours.
    const struct { TDateTime From; std::string_view Duration; TDateTime To; } Cases[] = {
        {At(2020, 1, 31), "P1M", At(2020, 2, 29)},
        {At(2019, 1, 31), "P1M", At(2019, 2, 28)},
        {At(2020, 1, 30, 8, 15), "P1M", At(2020, 2, 29, 8, 15)},
        {At(2020, 2, 29), "-P1Y", At(2019, 2, 28)},
        {At(2020, 2, 29), "P4Y", At(2024, 2, 29)},
        {At(2020, 3, 31), "-P1M", At(2020, 2, 29)},
        {At(2020, 5, 31), "P1M", At(2020, 6, 30)},
        {At(2020, 12, 31, 10, 15), "P2M", At(2021, 2, 28, 10, 15)},
        {At(2020, 1, 31), "-P2M", At(2019, 11, 30)},
        {At(2020, 1, 31), "P1Y13M", At(2022, 2, 28)},
        {At(2020, 1, 1), "P1W", At(2020, 1, 8)},
        {At(2020, 1, 1), "PT36H", At(2020, 1, 2, 12)},
        {At(2020, 1, 1), "-P1DT1H1M1.5S", At(2019, 12, 30, 22, 58, 58, 500)},
        // Across 1899-12-30, where the time of day counts the other way.
        {At(1899, 12, 31, 6), "-P2D", At(1899, 12, 29, 6)},
        {At(1899, 12, 29, 18), "PT12H", At(1899, 12, 30, 6)},
        {At(1800, 1, 31, 6), "P1M", At(1800, 2, 28, 6)},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Duration);
        // Adding on the raw value would go wrong across 1899-12-30: 1899-12-31 06:00 is 1.25, and
        // 1.25 - 2 = -0.75 stands for 18:00 on 1899-12-30, while the right answer, 06:00 on
        // 1899-12-29, is -1.25.
        EXPECT_EQ(Text(TDuration::AddToDateTime(C.From, C.Duration)), Text(C.To));
    }
    // A sign of 0 adds, though the text of such a record starts "-P".
    EXPECT_EQ(Text(TDuration::AddToDateTime(At(2020, 1, 1), TDurationRec{0, 0, 0, 0, 1, 0, 0, 0})),
              Text(At(2020, 1, 2)));
}

TEST(Duration, MeasuresIntervals)
{
    const TDateTime Start = At(2020, 1, 1, 10);
    const TDateTime End = At(2020, 1, 2, 12, 3, 4, 500);
    TDurationRec Rec;
    TDuration::DiffDateTimeToDuration(Start, End, Rec);
    EXPECT_EQ(Rec.Sig, 1);
    // A difference is given in days and smaller units only. Years and months vary in length, and
    // leaving them at zero lets AddToDateTime lead back from one end to the other, as checked
    // below.
    EXPECT_EQ(Rec.Years, 0);
    EXPECT_EQ(Rec.Months, 0);
    EXPECT_EQ(Rec.Weeks, 0);
    EXPECT_EQ(Rec.Days, 1);
    EXPECT_EQ(Rec.Hours, 2);
    EXPECT_EQ(Rec.Minutes, 3);
    EXPECT_EQ(Rec.Seconds, 4.5);
    EXPECT_EQ(TDuration::DiffDateTimeToDuration(Start, End), "P1DT2H3M4.5S");

    // An end before the start gives the same fields with the sign -1.
    TDuration::DiffDateTimeToDuration(End, Start, Rec);
    EXPECT_EQ(Rec.Sig, -1);
    EXPECT_EQ(Rec.Days, 1);
    EXPECT_EQ(Rec.Seconds, 4.5);
    EXPECT_EQ(TDuration::DiffDateTimeToDuration(End, Start), "-P1DT2H3M4.5S");
    EXPECT_EQ(Text(TDuration::AddToDateTime(End, Rec)), Text(Start));

    // The two values are -1.75 and 0.25, so plain subtraction would give two days instead of
    // twelve hours.
    EXPECT_EQ(TDuration::DiffDateTimeToDuration(At(1899, 12, 29, 18), At(1899, 12, 30, 6)), "PT12H");
    EXPECT_EQ(TDuration::DiffDateTimeToDuration(Start, Start), "P");
}

TEST(Duration, InstanceHoldsARecord)
{
    // A new instance has the sign 0, which is written as a minus, so it reads "-P" until a text or
    // a sign is set.
    TDuration Duration;
    EXPECT_EQ(Duration.Sig(), 0);
    EXPECT_EQ(Duration.AsString(), "-P");
    Duration.SetAsString("P1DT12H");
    EXPECT_EQ(Duration.Sig(), 1);
    EXPECT_EQ(Duration.Days(), 1);
    EXPECT_EQ(Duration.Hours(), 12);
    EXPECT_EQ(Text(Duration.AddToDateTime(At(2020, 1, 1))), Text(At(2020, 1, 2, 12)));
    // A setter changes its own field and leaves the others, so the day and the twelve hours set
    // from the text remain.
    Duration.SetSig(-1);
    Duration.SetSeconds(0.25);
    EXPECT_EQ(Duration.AsString(), "-P1DT12H0.25S");
    // A text that fails to decode raises nothing but replaces the whole record, so the earlier
    // sign, day, hours and seconds are gone.
    Duration.SetAsString("PY");
    EXPECT_EQ(Duration.AsString(), "P");
}

} // namespace
