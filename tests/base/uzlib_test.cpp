/*
 * Checks compression and decompression against zlib itself, then the limit set on how much a
 * decompression may produce. Compress and Decompress wrap the stream functions so that tests can
 * compare plain strings, with or without the four-byte marker before the zlib data. The tests of
 * the bound run the same data through each entry of Roads, because memory, buffer, file and stream
 * input are read differently but must obey the same limit. That limit is global, so tests change
 * it only within a TInflateBoundScope.
 */
#include "uzlib.h"

#include "testutil.h"
#include "zlibbomb.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <functional>

namespace {

std::string Marker()
{
    // The size is given explicitly, so a zero byte in the marker would not cut it short.
    return std::string(reinterpret_cast<const char*>(CompressedStreamMarker.data()), CompressedStreamMarker.size());
}

std::string Compress(std::string_view Bytes, bool WithMarker)
{
    TMemoryStream Source, Dest;
    Fill(Source, Bytes, static_cast<std::int64_t>(Bytes.size())); // the whole source, whatever its position
    CompressStream(Source, Dest, WithMarker);
    return Contents(Dest);
}

std::string Decompress(std::string_view Bytes)
{
    TMemoryStream Source, Dest;
    // The source is left at its end, so a result proves that DecompressStream starts from the
    // first byte by itself.
    Fill(Source, Bytes, static_cast<std::int64_t>(Bytes.size()));
    DecompressStream(Source, Dest);
    return Contents(Dest);
}

// zlib's own one-call functions, as the independent peer.
std::string ZlibUncompress(std::string_view Bytes, std::size_t Size)
{
    // The caller must know the uncompressed size: zlib's one-call function does not grow its
    // output and reports an error when the room is too small.
    std::string Out(Size, '\0');
    uLongf OutSize = Size;
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(Out.data()), &OutSize,
                         reinterpret_cast<const Bytef*>(Bytes.data()), Bytes.size()),
              Z_OK);
    // OutSize now holds the length really made, so a result that is too short shows up in the
    // comparison.
    Out.resize(OutSize);
    return Out;
}

std::string ZlibCompress(std::string_view Bytes)
{
    // compressBound gives the worst case, so compress2 cannot run out of room; the unused rest is
    // cut off afterwards.
    std::string Out(compressBound(Bytes.size()), '\0');
    uLongf OutSize = Out.size();
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(Out.data()), &OutSize,
                        reinterpret_cast<const Bytef*>(Bytes.data()), Bytes.size(), Z_DEFAULT_COMPRESSION),
              Z_OK);
    Out.resize(OutSize);
    return Out;
}

// Gives pseudo-random bytes that hardly compress and are the same on every run. The 32-bit product
// wraps around by design, and the top byte is taken because the low bits of such a generator
// repeat after a short period.
std::string Sample(std::size_t Size)
{
    std::string Bytes(Size, '\0');
    std::uint32_t X = 12345;
    for (auto& B : Bytes) {
        X = X * 1103515245 + 12345;
        B = static_cast<char>(X >> 24);
    }
    return Bytes;
}

TEST(CompressStream, RoundTripsWithAndWithoutMarkerAgainstZlib)
{
    // The last two change how much they expand halfway, so that the room
    // guessed from the start falls short or overshoots.
    const std::string Cases[] = {"",
                                 "x",
                                 "hello hello hello hello",
                                 Sample(70000),
                                 std::string(300000, 'r'),
                                 Sample(400000) + std::string(5000000, 'z'),
                                 std::string(5000000, 'z') + Sample(400000)};
    for (const std::string& Data : Cases) {
        SCOPED_TRACE(Data.size());
        const std::string Plain = Compress(Data, false);
        const std::string Marked = Compress(Data, true);
        // The marker is a pure prefix: the zlib data after it is the same, byte for byte.
        EXPECT_EQ(Marked, Marker() + Plain);
        // Each direction is checked against zlib alone, so that a fault shared by both of our
        // functions cannot hide in the round trip.
        EXPECT_EQ(ZlibUncompress(Plain, Data.size()), Data);
        EXPECT_EQ(Decompress(Plain), Data);
        EXPECT_EQ(Decompress(Marked), Data);
        EXPECT_EQ(Decompress(ZlibCompress(Data)), Data);
    }
}

TEST(CompressStream, EmptySourceWithMarkerGivesMarkerAndEmptyZlibStream)
{
    const std::string Bytes = Compress("", true);
    // No source bytes still make a complete zlib stream, which is why this decompresses to nothing
    // while an input of no bytes at all raises an error.
    EXPECT_EQ(Bytes, Marker() + ZlibCompress(""));
    EXPECT_EQ(Decompress(Bytes), "");
}

TEST(CompressStream, WritesAtTheDestinationsPosition)
{
    TMemoryStream Source, Dest;
    Fill(Source, "data");
    Fill(Dest, "head", 4);
    CompressStream(Source, Dest, true);
    const std::string Bytes = Contents(Dest);
    // Four bytes of "head" are kept and the four of the marker follow, so the zlib data starts at
    // offset 8.
    EXPECT_EQ(Bytes.substr(0, 8), "head" + Marker());
    EXPECT_EQ(Decompress(Bytes.substr(4)), "data");

    TMemoryStream Out;
    Fill(Out, "xy", 2);
    TMemoryStream In;
    Fill(In, Bytes.substr(4));
    DecompressStream(In, Out);
    EXPECT_EQ(Contents(Out), "xydata");
}

// Into a memory stream at its end the output is appended in place; at
// another position it overwrites from there, as any stream write does.
TEST(DecompressStream, WritesAtTheDestinationsPosition)
{
    const std::string Data = Sample(200000);
    for (const bool WithMarker : {false, true}) {
        TMemoryStream In, Out;
        // The source stands at 3, inside its data; the position is ignored and reading starts at
        // the beginning.
        Fill(In, Compress(Data, WithMarker), 3);
        Fill(Out, "head", 4);
        DecompressStream(In, Out);
        EXPECT_EQ(Contents(Out), "head" + Data);
        // The position ends up just after the output, at 4 + 200000 = 200004, ready for the next
        // write.
        EXPECT_EQ(Out.Position(), static_cast<std::int64_t>(4 + Data.size()));
        TMemoryStream Middle;
        // From position 2 the output replaces "ad", so only "he" is left. In is used a second time
        // without being rewound.
        Fill(Middle, "head", 2);
        DecompressStream(In, Middle);
        EXPECT_EQ(Contents(Middle), "he" + Data);
    }
    TMemoryStream Out;
    const std::string Packed = Compress(Data, true);
    // The buffer version recognises the marker too.
    DecompressBuffer(Packed.data(), Packed.size(), Out);
    EXPECT_EQ(Contents(Out), Data);
}

TEST(DecompressStream, FaultyDataRaises)
{
    const std::string Good = Compress(Sample(5000), false);
    // Data that is not zlib gives zlib's own message: "pl" read as a header is 0x706C = 28780,
    // which leaves 12 when divided by 31, and a valid header leaves 0. Input that ends too early
    // gives the unit's French message, and no input at all counts as that.
    const struct { std::string_view Name; std::string Bytes; std::string_view Message;
    } Cases[] = {
        {"not zlib", "plain text, not compressed", "incorrect header check"},
        {"marker, then not zlib", Marker() + "plain text", "incorrect header check"},
        {"truncated", Good.substr(0, Good.size() / 2), "Fin inattendue des données compressées."},
        {"empty", "", "Fin inattendue des données compressées."},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        try {
            Decompress(C.Bytes);
            FAIL() << "no exception";
        } catch (const Exception& E) {
            EXPECT_STREQ(E.ClassName(), "EZDecompressionError");
            EXPECT_TRUE(E.InheritsFrom("EZLibError"));
            EXPECT_EQ(E.Message(), C.Message);
        }
    }
}

TEST(IsCompressedStream, LooksAtTheFirstFourBytesAndRewinds)
{
    const struct { std::string_view Name; std::string Bytes; bool Compressed; } Cases[] = {
        {"marked", Marker() + "rest", true},
        {"marker only", Marker(), true},
        {"unmarked zlib", Compress("abc", false), false},
        {"three marker bytes", Marker().substr(0, 3), false},
        {"empty", "", false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TMemoryStream Stream;
        // The stream starts at its end, so the position 0 checked below is the function's own
        // doing, even when there are fewer than four bytes to look at.
        Fill(Stream, C.Bytes, static_cast<std::int64_t>(C.Bytes.size()));
        EXPECT_EQ(IsCompressedStream(Stream), C.Compressed);
        EXPECT_EQ(Stream.Position(), 0);
    }
}

TEST(DecompressionStreamEx, CopyToStreamReturnsTheByteCount)
{
    // 200000 bytes make three full pieces and a last one of 15680, so the count has to add up over
    // several turns.
    const std::string Data = Sample(200000);  // several 61440-byte pieces
    TMemoryStream Source, Dest;
    Fill(Source, Compress(Data, false));
    TDecompressionStreamEx Decompressor(Source);
    EXPECT_EQ(Decompressor.CopyToStream(Dest), static_cast<std::int64_t>(Data.size()));
    EXPECT_EQ(Contents(Dest), Data);
    // The position counts decompressed bytes, not those read from the source.
    EXPECT_EQ(Decompressor.Position(), static_cast<std::int64_t>(Data.size()));
    EXPECT_THROW(Decompressor.Write("x", 1), EZDecompressionError);
}

// Sets the decompression bound for a test and restores the default after it.
class TInflateBoundScope
{
public:
    explicit TInflateBoundScope(std::int64_t Bytes) { SetInflateBound(Bytes); }
    // Runs as well when a failed assertion leaves the test early; otherwise the small bound would
    // stay in force for the tests after it.
    ~TInflateBoundScope() { SetInflateBound(0); }
    // A copy would reset the bound when it went away, while the original is still in use.
    TInflateBoundScope(const TInflateBoundScope&) = delete;
    TInflateBoundScope& operator=(const TInflateBoundScope&) = delete;
};

// Each road to a decompression, writing at the end of a memory stream that
// holds "before": from memory in place, from a file read in pieces, through
// the decompressing stream read whole and in small reads.
struct TRoad
{
    std::string_view Name;
    std::function<void(const std::string& Packed, TMemoryStream& Dest)> Run;
};

// The roads keep a reference to Folder, so it must outlive the returned vector.
std::vector<TRoad> Roads(const TTempFolder& Folder)
{
    const auto FromFile = [&Folder](const std::string& Packed, auto&& Read) {
        // Each run overwrites the same file; the stream on it is closed when this helper returns,
        // before the next run writes.
        const std::string Name = Folder.Write("packed", Packed);
        TFileStream File(Name, fmOpenRead);
        Read(File);
    };
    return {
        {"memory",
         [](const std::string& Packed, TMemoryStream& Dest) {
             TMemoryStream Source;
             Fill(Source, Packed);
             DecompressStream(Source, Dest);
         }},
        {"buffer",
         [](const std::string& Packed, TMemoryStream& Dest) { DecompressBuffer(Packed.data(), Packed.size(), Dest); }},
        {"file",
         [FromFile](const std::string& Packed, TMemoryStream& Dest) {
             FromFile(Packed, [&Dest](TStream& File) { DecompressStream(File, Dest); });
         }},
        {"stream, copied",
         [FromFile](const std::string& Packed, TMemoryStream& Dest) {
             FromFile(Packed, [&Dest](TStream& File) {
                 // The decompressing stream starts where the source stands, so the marker is
                 // stepped over here, which DecompressStream does by itself.
                 File.SetPosition(IsCompressedStream(File) ? 4 : 0);
                 TDecompressionStreamEx Reader(File);
                 Reader.CopyToStream(Dest);
             });
         }},
        {"stream, small reads",
         [FromFile](const std::string& Packed, TMemoryStream& Dest) {
             FromFile(Packed, [&Dest](TStream& File) {
                 File.SetPosition(IsCompressedStream(File) ? 4 : 0);
                 TDecompressionStreamEx Reader(File);
                 char Piece[1000];
                 // A read of zero bytes is the end of the data; the last piece may be shorter than
                 // 1000 bytes, so the count returned is what gets written.
                 while (const std::size_t Count = Reader.Read(Piece, sizeof Piece))
                     Dest.WriteBuffer(Piece, Count);
             });
         }},
    };
}

TEST(DecompressionBound, EveryRoadMakesUpToTheBoundAndRefusesPastIt)
{
    const std::int64_t Bound = 1 << 20;
    TInflateBoundScope Scope(Bound);
    // 1048476 random bytes and 100 equal ones make exactly 1048576, the bound. One more "z" is
    // then the smallest excess there can be.
    const std::string Data = Sample(static_cast<std::size_t>(Bound) - 100) + std::string(100, 'z');
    TTempFolder Folder;
    for (const TRoad& Road : Roads(Folder)) {
        for (const bool WithMarker : {false, true}) {
            SCOPED_TRACE(testing::Message() << Road.Name << (WithMarker ? ", marked" : ""));
            TMemoryStream AtBound;
            Fill(AtBound, "before", 6);
            Road.Run(Compress(Data, WithMarker), AtBound);
            EXPECT_EQ(Contents(AtBound), "before" + Data);
            TMemoryStream Past;
            Fill(Past, "before", 6);
            try {
                Road.Run(Compress(Data + "z", WithMarker), Past);
                // Records the failure without leaving the test, so the other roads are still run.
                ADD_FAILURE() << "no exception";
            } catch (const EZDecompressionError& E) {
                EXPECT_EQ(E.Message(), "Les donn\u00E9es d\u00E9compress\u00E9es d\u00E9passent 1 Mo");
            }
            // Cut short, the data is refused too. The roads that write the
            // stream themselves leave it as it was.
            const std::string Packed = Compress(Data, WithMarker);
            TMemoryStream Cut;
            Fill(Cut, "before", 6);
            EXPECT_THROW(Road.Run(Packed.substr(0, Packed.size() / 2), Cut), EZDecompressionError);
            // The two stream roads hand pieces over as they come, so part of the output may
            // already be in the destination when the error is raised.
            if (!Road.Name.starts_with("stream")) {
                EXPECT_EQ(Contents(Past), "before");
                EXPECT_EQ(Contents(Cut), "before");
            }
        }
    }
    // The bound in force when a decompressing stream is made holds for it.
    const std::string Packed = Compress(Data + "z", false);
    TMemoryStream Source, Dest;
    Fill(Source, Packed);
    TDecompressionStreamEx Reader(Source);
    // The raised bound would admit this data, so the refusal shows that the reader kept the bound
    // it was made with.
    SetInflateBound(2 * Bound);
    EXPECT_THROW(Reader.CopyToStream(Dest), EZDecompressionError);
    // A refused stream stays refused.
    char Byte = 0;
    EXPECT_THROW(Reader.Read(&Byte, 1), EZDecompressionError);
}

TEST(DecompressionBound, ABombIsRefusedOnEveryRoadWithinTwiceTheBound)
{
    const std::int64_t Bound = std::int64_t(48) << 20;
    TInflateBoundScope Scope(Bound);
    const std::string Bomb = Marker() + ZlibZeroBomb(512);
    TTempFolder Folder;
    for (const TRoad& Road : Roads(Folder)) {
        SCOPED_TRACE(Road.Name);
        ResetPeakMemory();
        // Memory is measured as growth from here, so what the process and the bomb already hold
        // does not count.
        const std::int64_t Before = ResidentKiB();
        {
            TMemoryStream Dest;
            EXPECT_THROW(Road.Run(Bomb, Dest), EZDecompressionError);
        }
        // The peak is a high-water mark, so it still shows the destination's memory after the
        // block above has freed it.
        const std::int64_t Peak = PeakResidentKiB() - Before;
        // The limits are in KiB: for 48 MiB the peak must pass 24576 and stay under 98304. The
        // lower one proves that output was really produced before the refusal, since a bomb turned
        // away at once would pass the upper one for nothing.
        EXPECT_GT(Peak, Bound / 1024 / 2) << "the bound was not reached";
#if !defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer copies a block that grows and keeps the old one in
        // quarantine: a stream written piece by piece then holds each of its
        // sizes at once.
        EXPECT_LT(Peak, 2 * Bound / 1024);
#endif
    }
}

} // namespace
