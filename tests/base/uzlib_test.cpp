#include "uzlib.h"

#include "testutil.h"

#include <gtest/gtest.h>

#include <zlib.h>

namespace {

std::string Marker()
{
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
    Fill(Source, Bytes, static_cast<std::int64_t>(Bytes.size()));
    DecompressStream(Source, Dest);
    return Contents(Dest);
}

// zlib's own one-call functions, as the independent peer.
std::string ZlibUncompress(std::string_view Bytes, std::size_t Size)
{
    std::string Out(Size, '\0');
    uLongf OutSize = Size;
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(Out.data()), &OutSize,
                         reinterpret_cast<const Bytef*>(Bytes.data()), Bytes.size()),
              Z_OK);
    Out.resize(OutSize);
    return Out;
}

std::string ZlibCompress(std::string_view Bytes)
{
    std::string Out(compressBound(Bytes.size()), '\0');
    uLongf OutSize = Out.size();
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(Out.data()), &OutSize,
                        reinterpret_cast<const Bytef*>(Bytes.data()), Bytes.size(), Z_DEFAULT_COMPRESSION),
              Z_OK);
    Out.resize(OutSize);
    return Out;
}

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
        EXPECT_EQ(Marked, Marker() + Plain);
        EXPECT_EQ(ZlibUncompress(Plain, Data.size()), Data);
        EXPECT_EQ(Decompress(Plain), Data);
        EXPECT_EQ(Decompress(Marked), Data);
        EXPECT_EQ(Decompress(ZlibCompress(Data)), Data);
    }
}

TEST(CompressStream, EmptySourceWithMarkerGivesMarkerAndEmptyZlibStream)
{
    const std::string Bytes = Compress("", true);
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
        Fill(In, Compress(Data, WithMarker), 3);
        Fill(Out, "head", 4);
        DecompressStream(In, Out);
        EXPECT_EQ(Contents(Out), "head" + Data);
        EXPECT_EQ(Out.Position(), static_cast<std::int64_t>(4 + Data.size()));
        TMemoryStream Middle;
        Fill(Middle, "head", 2);
        DecompressStream(In, Middle);
        EXPECT_EQ(Contents(Middle), "he" + Data);
    }
    TMemoryStream Out;
    const std::string Packed = Compress(Data, true);
    DecompressBuffer(Packed.data(), Packed.size(), Out);
    EXPECT_EQ(Contents(Out), Data);
}

TEST(DecompressStream, FaultyDataRaises)
{
    const std::string Good = Compress(Sample(5000), false);
    const struct { std::string_view Name; std::string Bytes; std::string_view Message; } Cases[] = {
        {"not zlib", "plain text, not compressed", "incorrect header check"},
        {"marker, then not zlib", Marker() + "plain text", "incorrect header check"},
        {"truncated", Good.substr(0, Good.size() / 2), "Unexpected end of compressed data"},
        {"empty", "", "Unexpected end of compressed data"},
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
        Fill(Stream, C.Bytes, static_cast<std::int64_t>(C.Bytes.size()));
        EXPECT_EQ(IsCompressedStream(Stream), C.Compressed);
        EXPECT_EQ(Stream.Position(), 0);
    }
}

TEST(DecompressionStreamEx, CopyToStreamReturnsTheByteCount)
{
    const std::string Data = Sample(200000);  // several 61440-byte pieces
    TMemoryStream Source, Dest;
    Fill(Source, Compress(Data, false));
    TDecompressionStreamEx Decompressor(Source);
    EXPECT_EQ(Decompressor.CopyToStream(Dest), static_cast<std::int64_t>(Data.size()));
    EXPECT_EQ(Contents(Dest), Data);
    EXPECT_EQ(Decompressor.Position(), static_cast<std::int64_t>(Data.size()));
    EXPECT_THROW(Decompressor.Write("x", 1), EZDecompressionError);
}

} // namespace
