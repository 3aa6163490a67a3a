// Base64 decoding in each compression mode: none, automatic (by the marker),
// and zlib with or without the marker.

#include "fuzzutil.h"

#include "encode.h"

#include "fmtsettings.h"
#include "streams.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartUnits({&UnitSysUtils});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    std::string_view Input = FuzzText(Data, Size);
    const auto Mode = static_cast<Tb64Compression>(FuzzChoice(Input, 4));
    TMemoryStream Out;
    FuzzRun([&] { Base64ToStream(Input, Out, Mode); });
    return 0;
}
