// The date readers: ISO 8601 (extended and basic), RFC 1123, relative dates,
// the combined reader, and StrToDate and StrToDateTime under the French
// settings. Each is given the whole input.

#include "fuzzutil.h"

#include "iso8601.h"
#include "ureldate.h"

#include "datetime.h"
#include "fmtsettings.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartUnits({&UnitSysUtils, &UnitURelDate});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const std::string_view Text = FuzzText(Data, Size);
    const TFormatSettings French = FrenchFormatSettings();
    FuzzRun([&] { ISO8601ToDateTime(Text); });
    FuzzRun([&] { ISO8601ToDate(Text); });
    FuzzRun([&] { ISO8601ToTime(Text); });
    FuzzRun([&] { ISO8601ZoneToOffset(Text); });
    FuzzRun([&] { ISO8601BasicToDateTime(Text); });
    FuzzRun([&] { RFC1123ToDateTime(Text); });
    FuzzRun([&] {
        TRelativeDate R;
        ParseRelativeDate(R, Text);
        RelativeDateValue(R);
    });
    FuzzRun([&] { RelativeDateTextToDateTime(Text); });
    FuzzRun([&] { StrToDateTimeEx(Text); });
    FuzzRun([&] { StrToDate(Text, French); });
    FuzzRun([&] { StrToDateTime(Text, French); });
    return 0;
}
