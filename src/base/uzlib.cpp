#include "uzlib.h"

#include <zlib.h>

#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr std::size_t PieceSize = 65536;
constexpr std::size_t CopyPieceSize = 61440;

// zlib's own text for a failure, as the message of the error.
std::string ZLibMessage(const z_stream& Z, int Code)
{
    return Z.msg ? Z.msg : zError(Code);
}

uInt ChunkSize(std::size_t Count)
{
    return static_cast<uInt>(std::min<std::size_t>(Count, std::numeric_limits<uInt>::max()));
}

} // namespace

void CompressStream(TStream& Source, TStream& Dest, bool WithMarker)
{
    if (WithMarker)
        Dest.WriteBuffer(CompressedStreamMarker.data(), CompressedStreamMarker.size());

    z_stream Z{};
    int Code = deflateInit(&Z, Z_DEFAULT_COMPRESSION);
    if (Code != Z_OK)
        throw EZCompressionError(ZLibMessage(Z, Code));
    std::vector<Bytef> In(PieceSize), Out(PieceSize);
    try {
        Source.SetPosition(0);
        int Flush = Z_NO_FLUSH;
        do {
            const std::size_t Count = Source.Read(In.data(), In.size());
            Flush = Count == 0 ? Z_FINISH : Z_NO_FLUSH;
            Z.next_in = In.data();
            Z.avail_in = static_cast<uInt>(Count);
            do {
                Z.next_out = Out.data();
                Z.avail_out = static_cast<uInt>(Out.size());
                Code = deflate(&Z, Flush);
                if (Code == Z_STREAM_ERROR)
                    throw EZCompressionError(ZLibMessage(Z, Code));
                Dest.WriteBuffer(Out.data(), Out.size() - Z.avail_out);
            } while (Z.avail_out == 0);
        } while (Flush != Z_FINISH);
    } catch (...) {
        deflateEnd(&Z);
        throw;
    }
    deflateEnd(&Z);
}

void DecompressStream(TStream& Source, TStream& Dest)
{
    if (!IsCompressedStream(Source))
        Source.SetPosition(0);
    else
        Source.SetPosition(static_cast<std::int64_t>(CompressedStreamMarker.size()));
    TDecompressionStreamEx Decompressor(Source);
    Decompressor.CopyToStream(Dest);
}

bool IsCompressedStream(TStream& Stream)
{
    std::array<std::uint8_t, 4> Head{};
    Stream.SetPosition(0);
    const std::size_t Count = Stream.Read(Head.data(), Head.size());
    Stream.SetPosition(0);
    return Count == Head.size() && Head == CompressedStreamMarker;
}

struct TDecompressionStreamEx::TState
{
    explicit TState(TStream& ASource) : Source(ASource), In(PieceSize) {}
    TStream& Source;
    z_stream Z{};
    std::vector<Bytef> In;
    bool Ended = false;
    std::int64_t Position = 0;
};

TDecompressionStreamEx::TDecompressionStreamEx(TStream& Source) : FState(std::make_unique<TState>(Source))
{
    const int Code = inflateInit(&FState->Z);
    if (Code != Z_OK)
        throw EZDecompressionError(ZLibMessage(FState->Z, Code));
}

TDecompressionStreamEx::~TDecompressionStreamEx()
{
    inflateEnd(&FState->Z);
}

std::size_t TDecompressionStreamEx::Read(void* Buffer, std::size_t Count)
{
    TState& S = *FState;
    z_stream& Z = S.Z;
    auto* Out = static_cast<Bytef*>(Buffer);
    std::size_t Done = 0;
    while (Done < Count && !S.Ended) {
        if (Z.avail_in == 0) {
            const std::size_t Got = S.Source.Read(S.In.data(), S.In.size());
            if (Got == 0)
                throw EZDecompressionError("Unexpected end of compressed data");
            Z.next_in = S.In.data();
            Z.avail_in = static_cast<uInt>(Got);
        }
        Z.next_out = Out + Done;
        Z.avail_out = ChunkSize(Count - Done);
        const uInt Before = Z.avail_out;
        const int Code = inflate(&Z, Z_NO_FLUSH);
        Done += Before - Z.avail_out;
        if (Code == Z_STREAM_END) {
            S.Ended = true;
            break;
        }
        if (Code != Z_OK && Code != Z_BUF_ERROR)
            throw EZDecompressionError(ZLibMessage(Z, Code));
    }
    S.Position += static_cast<std::int64_t>(Done);
    return Done;
}

std::size_t TDecompressionStreamEx::Write(const void*, std::size_t)
{
    throw EZDecompressionError("Invalid stream operation");
}

std::int64_t TDecompressionStreamEx::Seek(std::int64_t Offset, TSeekOrigin Origin)
{
    if (Offset == 0 && Origin == soFromCurrent)
        return FState->Position;
    throw EZDecompressionError("Invalid stream operation");
}

std::int64_t TDecompressionStreamEx::CopyToStream(TStream& Dest)
{
    std::vector<char> Piece(CopyPieceSize);
    std::int64_t Total = 0;
    for (;;) {
        const std::size_t Count = Read(Piece.data(), Piece.size());
        if (Count == 0)
            return Total;
        Dest.WriteBuffer(Piece.data(), Count);
        Total += static_cast<std::int64_t>(Count);
    }
}
