/*
 * Checks TRFC1123, which reads date texts into GMT or local TDateTime values and writes local
 * times as GMT text. Results are compared as text to the second, which avoids comparing
 * floating-point fractions of a day. The tests on local time keep a TTimeZone for Europe/Paris
 * alive to the end, since their expected values hold only in that zone.
 */
#include "rfc1123.h"
#include "tzscope.h"

#include "datetime.h"
#include "fmtsettings.h"
#include "sysutils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

std::string Text(TDateTime Value)
{
    return FormatDateTime("yyyy-mm-dd hh:nn:ss", Value, EnglishUSFormatSettings());
}

TDateTime At(int Year, int Month, int Day, int Hour, int Min, int Sec = 0)
{
    // Adding the time works for dates from 1899-12-30 on. Before that a TDateTime is negative and
    // its fraction still counts forward from midnight, so a plain sum would be wrong.
    return EncodeDate(Year, Month, Day) + EncodeTime(Hour, Min, Sec, 0);
}

TEST(RFC1123, ReadsTheThreeFormsAndTheirOffsets)
{
    // An offset is taken off to reach GMT: 08:49:37 -0130 becomes 10:19:37. A zone such as EST or
    // an offset out of range such as +2500 leaves the time as written. Two-digit years turn at 80:
    // 79 is read as 2079, 80 as 1980.
    const struct { std::string_view Source, GMT; } Cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", "1994-11-06 08:49:37"},
        {"Sunday, 06-Nov-94 08:49:37 GMT", "1994-11-06 08:49:37"},
        {"Sun Nov  6 08:49:37 1994", "1994-11-06 08:49:37"},
        {"  sun, 06 nov 1994 08:49:37 gmt\r\n", "1994-11-06 08:49:37"},
        {"Sun, 06 Nov 1994 08:49:37 +0100", "1994-11-06 07:49:37"},
        {"Sun, 06 Nov 1994 08:49:37 -0130", "1994-11-06 10:19:37"},
        {"Sunday, 06-Nov-94 23:30:00 -0100", "1994-11-07 00:30:00"},
        {"Sun, 06 Nov 1994 08:49:37 EST", "1994-11-06 08:49:37"},
        {"Sun, 06 Nov 1994 08:49:37 +2500", "1994-11-06 08:49:37"},
        {"06 Nov 1994", "1994-11-06 00:00:00"},
        {"06 Nov 79 12:00:00", "2079-11-06 12:00:00"},
        {"06 Nov 80 12:00:00", "1980-11-06 12:00:00"},
        {"06 Nov 99 12:00:00", "1999-11-06 12:00:00"},
        {"06 Nov 100 12:00:00", "0100-11-06 12:00:00"},
        // Before 1899-12-30 the offset still moves the time the right way.
        {"Tue, 06 Nov 1894 08:49:37 +0100", "1894-11-06 07:49:37"},
        {"Tue, 06 Nov 1894 00:30:00 +0100", "1894-11-05 23:30:00"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Source);
        EXPECT_EQ(Text(TRFC1123::ToGMTDatetime(C.Source)), C.GMT);
    }
}

TEST(RFC1123, UnreadableTextGivesZero)
{
    // Zero is the only sign of failure; nothing is raised. A well-formed date that does not exist,
    // such as 30 February, counts as unreadable too.
    for (const std::string_view Source : {"", "   ", "30 Feb 2001", "garbage", "Sun, 06 Xyz 1994 08:49:37 GMT"}) {
        SCOPED_TRACE(Source);
        EXPECT_EQ(TRFC1123::ToGMTDatetime(Source), 0.0);
        EXPECT_EQ(TRFC1123::ToLocalDatetime(Source), 0.0);
    }
}

TEST(RFC1123, ConvertsToAndFromLocalTime)
{
    const TTimeZone Zone("Europe/Paris");
    // Paris is one hour ahead of GMT in winter and two in summer. The last case crosses midnight
    // and so changes day, month and year.
    const struct { TDateTime Local; std::string_view Written; } Cases[] = {
        {At(1994, 11, 6, 8, 49, 37), "Sun, 06 Nov 1994 07:49:37 GMT"},
        {At(2020, 7, 1, 12, 0), "Wed, 01 Jul 2020 10:00:00 GMT"},
        {At(2020, 1, 1, 0, 30), "Tue, 31 Dec 2019 23:30:00 GMT"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Written);
        EXPECT_EQ(TRFC1123::FromLocalDatetime(C.Local), C.Written);
        EXPECT_EQ(Text(TRFC1123::ToLocalDatetime(C.Written)), Text(C.Local));
    }
}

TEST(RFC1123, WritingATimeTheClocksSkipRaises)
{
    const TTimeZone Zone("Europe/Paris");
    try {
        // On that night the clocks in Paris go from 02:00 straight to 03:00, so 02:30 corresponds
        // to no GMT time.
        TRFC1123::FromLocalDatetime(At(2020, 3, 29, 2, 30));
        FAIL() << "no exception";
    } catch (const EConvertError& E) {
        EXPECT_EQ(
            E.Message(),
            "L'heure locale 2020-03-29 02:30:00 n'existe pas : les horloges la sautent dans le fuseau horaire local.");
    }
}

} // namespace
