// Base64 decoding in each compression mode: none, automatic (by the marker),
// and zlib with or without the marker. Bytes decoded without compression
// must come back from their encoding, with and without line breaks.

#include "fuzzutil.h"

#include "encode.h"

#include "fmtsettings.h"
#include "streams.h"

#include <cstdlib>
#include <string>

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
    bool Decoded = false;
    FuzzRun([&] {
        Base64ToStream(Input, Out, Mode);
        Decoded = true;
    });
    if (!Decoded || Mode != b64None)
        return 0;
    const std::string Bytes(Out.Memory(), static_cast<std::size_t>(Out.Size()));
    for (const int LineLength : {0, 5, 76}) {
        Out.SetPosition(0);
        const std::string Text = StreamToBase64(Out, LineLength, b64None);
        TMemoryStream Again;
        Base64ToStream(Text, Again, b64None);
        if (std::string(Again.Memory(), static_cast<std::size_t>(Again.Size())) != Bytes)
            std::abort();
    }
    return 0;
}
