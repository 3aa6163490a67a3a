// The compressed-stream readers: the whole-stream decompression (marker or
// not), which reads memory in place and writes straight into a memory stream
// at its end, against the decompressing stream read in pieces. Both must
// give the same bytes, or both refuse the data.

#include "fuzzutil.h"

#include "uzlib.h"

#include "fmtsettings.h"
#include "streams.h"

#include <algorithm>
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
    // Written at the end of what a stream holds, or over it from its start.
    const bool AtEnd = FuzzChoice(Input, 2) == 0;
    TMemoryStream Source;
    FuzzFill(Source, Input);

    TMemoryStream Whole;
    FuzzFill(Whole, "head");
    Whole.SetPosition(AtEnd ? 4 : 0);
    bool WholeRefused = true;
    FuzzRun([&] {
        DecompressStream(Source, Whole);
        WholeRefused = false;
    });

    TMemoryStream Pieces;
    bool PiecesRefused = true;
    FuzzRun([&] {
        Source.SetPosition(IsCompressedStream(Source) ? static_cast<std::int64_t>(CompressedStreamMarker.size()) : 0);
        TDecompressionStreamEx Reader(Source);
        Reader.CopyToStream(Pieces);
        PiecesRefused = false;
    });

    if (WholeRefused != PiecesRefused)
        std::abort();
    if (WholeRefused)
        return 0;
    const std::string Out(Pieces.Memory(), static_cast<std::size_t>(Pieces.Size()));
    const std::string Expected = AtEnd ? "head" + Out : Out + std::string("head").substr(std::min<std::size_t>(Out.size(), 4));
    if (std::string(Whole.Memory(), static_cast<std::size_t>(Whole.Size())) != Expected)
        std::abort();
    return 0;
}
