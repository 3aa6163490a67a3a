// The compressed-stream readers: the whole-stream decompression (marker or
// not) and the decompressing stream read in pieces.

#include "fuzzutil.h"

#include "uzlib.h"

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
    const int Choice = FuzzChoice(Input, 2);
    TMemoryStream Source;
    FuzzFill(Source, Input);
    TMemoryStream Dest;
    if (Choice == 0) {
        FuzzRun([&] { IsCompressedStream(Source); });
        FuzzRun([&] { DecompressStream(Source, Dest); });
        return 0;
    }
    FuzzRun([&] {
        TDecompressionStreamEx Reader(Source);
        Reader.CopyToStream(Dest);
    });
    return 0;
}
