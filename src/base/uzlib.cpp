#include "uzlib.h"

#include "utranslate.h"

#include "format.h"

// The input of inflate is never written to: say so, so memory may be read in place.
#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr std::size_t PieceSize = 65536;
constexpr std::size_t CopyPieceSize = 61440;
// Decompressing into a memory stream: the first room, and the most that is
// made room for on a guess from the rate seen so far.
constexpr std::size_t FirstRoom = 256 * 1024;
constexpr std::size_t MaxGuessedRoom = std::size_t(64) << 20;

// zlib's own text for a failure, as the message of the error.
std::string ZLibMessage(const z_stream& Z, int Code)
{
    return Z.msg ? Z.msg : zError(Code);
}

uInt ChunkSize(std::size_t Count)
{
    return static_cast<uInt>(std::min<std::size_t>(Count, std::numeric_limits<uInt>::max()));
}

bool StartsWithMarker(const std::uint8_t* Data, std::size_t Size)
{
    return Size >= CompressedStreamMarker.size() &&
           std::memcmp(Data, CompressedStreamMarker.data(), CompressedStreamMarker.size()) == 0;
}

std::atomic<std::int64_t> GlbInflateBound{DefaultInflateBound};

[[noreturn]] void RefuseInflated(std::uint64_t Limit)
{
    const std::uint64_t MiB = 1024 * 1024;
    throw EZDecompressionError(Format(TranslateString("Les données décompressées dépassent %d Mo"),
                                      {static_cast<std::int64_t>((Limit + MiB - 1) / MiB)}));
}

// One inflation of zlib data, what it makes counted against the bound in
// force when it starts: every decompression goes through one, so that the
// bound holds on each road to it.
class TInflater
{
public:
    TInflater() : FLimit(static_cast<std::uint64_t>(InflateBound()))
    {
        const int Code = inflateInit(&FZ);
        if (Code != Z_OK)
            throw EZDecompressionError(ZLibMessage(FZ, Code));
    }
    ~TInflater() { inflateEnd(&FZ); }
    TInflater(const TInflater&) = delete;
    TInflater& operator=(const TInflater&) = delete;

    z_stream& Z() { return FZ; }

    // The part of Wanted bytes of room worth giving the next step: one byte
    // past the bound is enough to see the data go past it.
    std::size_t Room(std::size_t Wanted) const
    {
        return FLimit - FMade < Wanted ? static_cast<std::size_t>(FLimit - FMade + 1) : Wanted;
    }

    // Inflates into at most Room(Wanted) bytes at Out, sets Made to what
    // was made and returns zlib's code; raises once the bound is passed.
    int Step(Bytef* Out, std::size_t Wanted, std::size_t& Made)
    {
        if (FMade > FLimit)
            RefuseInflated(FLimit);
        FZ.next_out = Out;
        FZ.avail_out = ChunkSize(Room(Wanted));
        const uInt Before = FZ.avail_out;
        const int Code = inflate(&FZ, Z_NO_FLUSH);
        Made = Before - FZ.avail_out;
        FMade += Made;
        if (FMade > FLimit)
            RefuseInflated(FLimit);
        return Code;
    }

private:
    z_stream FZ{};
    const std::uint64_t FLimit;
    std::uint64_t FMade = 0;
};

// Inflates the zlib data of Size bytes at In, without copying it, and writes
// the result at Dest's position: straight into its memory when Dest is a
// memory stream written at its end. Whatever follows the data's end is
// ignored; data that ends early or is not zlib data raises, as does data
// that makes more than the bound (a memory stream then keeps none of it).
void Inflate(const std::uint8_t* In, std::size_t Size, TStream& Dest)
{
    TInflater Inflater;
    z_stream& Z = Inflater.Z();
    auto* Memory = dynamic_cast<TMemoryStream*>(&Dest);
    const bool Direct = Memory && Memory->Position() == Memory->Size();
    const std::int64_t Start = Direct ? Memory->Size() : 0;
    // Whatever ends the inflation but its end gives back what it made.
    struct TRestore
    {
        TMemoryStream* Memory;
        std::int64_t Start;
        ~TRestore()
        {
            if (Memory)
                Memory->SetSize(Start);
        }
    } Restore{Direct ? Memory : nullptr, Start};
    std::vector<Bytef> Piece(Direct ? 0 : CopyPieceSize);
    const std::size_t Total = Size;
    for (;;) {
        if (Z.avail_in == 0) {
            if (Size == 0)
                throw EZDecompressionError(TranslateString("Fin inattendue des données compressées."));
            Z.next_in = In;
            Z.avail_in = ChunkSize(Size);
            In += Z.avail_in;
            Size -= Z.avail_in;
        }
        Bytef* Out = Piece.data();
        std::size_t Room = Piece.size();
        std::int64_t At = 0;
        if (Direct) {
            // A first piece shows how much the data expands; then room for
            // what the rest should make at that rate, and at least as much
            // as was made (so that growth stays geometric). Each new room
            // may move what was made, so there are few; inflate fills them,
            // they are not cleared first.
            At = Memory->Size();
            const auto Made = static_cast<std::size_t>(At - Start);
            const std::size_t Consumed = Total - Size - Z.avail_in;
            Room = std::max(PieceSize, Made);
            if (Made == 0)
                Room = std::max(PieceSize, std::min(Total * 2, FirstRoom));
            else if (Consumed > 0)
                Room = std::max(Room, static_cast<std::size_t>(std::min<double>(
                                          static_cast<double>(Made) * static_cast<double>(Total - Consumed) /
                                                  static_cast<double>(Consumed) * 1.125 +
                                              static_cast<double>(PieceSize),
                                          static_cast<double>(MaxGuessedRoom))));
            Room = Inflater.Room(Room);
            Out = reinterpret_cast<Bytef*>(Memory->Extend(Room));
        }
        std::size_t Made = 0;
        const int Code = Inflater.Step(Out, Room, Made);
        if (Direct) {
            Memory->SetSize(At + static_cast<std::int64_t>(Made));
            Memory->SetPosition(At + static_cast<std::int64_t>(Made));
        } else if (Made > 0) {
            Dest.WriteBuffer(Out, Made);
        }
        if (Code == Z_STREAM_END) {
            Restore.Memory = nullptr;
            return;
        }
        if (Code != Z_OK && Code != Z_BUF_ERROR)
            throw EZDecompressionError(ZLibMessage(Z, Code));
    }
}

} // namespace

std::int64_t InflateBound() { return GlbInflateBound.load(std::memory_order_relaxed); }

void SetInflateBound(std::int64_t Bytes)
{
    GlbInflateBound.store(Bytes > 0 ? Bytes : DefaultInflateBound, std::memory_order_relaxed);
}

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
    if (auto* Memory = dynamic_cast<TMemoryStream*>(&Source)) {
        const auto Size = static_cast<std::size_t>(Memory->Size());
        Memory->SetPosition(Memory->Size());
        DecompressBuffer(Memory->Memory(), Size, Dest);
        return;
    }
    if (!IsCompressedStream(Source))
        Source.SetPosition(0);
    else
        Source.SetPosition(static_cast<std::int64_t>(CompressedStreamMarker.size()));
    // A memory stream written at its end keeps none of a refused
    // decompression, as on the road above.
    auto* Memory = dynamic_cast<TMemoryStream*>(&Dest);
    const std::int64_t Start = Memory && Memory->Position() == Memory->Size() ? Memory->Size() : -1;
    TDecompressionStreamEx Decompressor(Source);
    try {
        Decompressor.CopyToStream(Dest);
    } catch (...) {
        if (Start >= 0)
            Memory->SetSize(Start);
        throw;
    }
}

void DecompressBuffer(const void* Data, std::size_t Size, TStream& Dest)
{
    const auto* Bytes = static_cast<const std::uint8_t*>(Data);
    if (StartsWithMarker(Bytes, Size)) {
        Bytes += CompressedStreamMarker.size();
        Size -= CompressedStreamMarker.size();
    }
    Inflate(Bytes, Size, Dest);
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
    TInflater Inflater;
    std::vector<Bytef> In;
    bool Ended = false;
    std::int64_t Position = 0;
};

TDecompressionStreamEx::TDecompressionStreamEx(TStream& Source) : FState(std::make_unique<TState>(Source)) {}

TDecompressionStreamEx::~TDecompressionStreamEx() = default;

std::size_t TDecompressionStreamEx::Read(void* Buffer, std::size_t Count)
{
    TState& S = *FState;
    z_stream& Z = S.Inflater.Z();
    auto* Out = static_cast<Bytef*>(Buffer);
    std::size_t Done = 0;
    while (Done < Count && !S.Ended) {
        if (Z.avail_in == 0) {
            const std::size_t Got = S.Source.Read(S.In.data(), S.In.size());
            if (Got == 0)
                throw EZDecompressionError(TranslateString("Fin inattendue des données compressées."));
            Z.next_in = S.In.data();
            Z.avail_in = static_cast<uInt>(Got);
        }
        std::size_t Made = 0;
        const int Code = S.Inflater.Step(Out + Done, Count - Done, Made);
        Done += Made;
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
