// Format with a format string from outside against a fixed argument list of
// every kind, in the process's settings and in the French ones.

#include "fuzzutil.h"

#include "currency.h"
#include "fmtsettings.h"
#include "format.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartUnits({&UnitSysUtils});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const std::string_view Fmt = FuzzText(Data, Size);
    static const int Marker = 0;
    const TVarRec Args[] = {42, -7, 3.25, std::string_view("texte"), 'c', 1234567890123LL, &Marker, true,
                            Currency::FromUnits(12345)};
    FuzzRun([&] { Format(Fmt, Args); });
    FuzzRun([&] { Format(Fmt, Args, FrenchFormatSettings()); });
    FuzzRun([&] { Format(Fmt, std::span<const TVarRec>()); });
    return 0;
}
