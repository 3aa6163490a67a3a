#pragma once

// zlib compression of whole streams (RFC 1950 format, default level, 32 KiB
// window), with an optional 4-byte marker in front of the compressed data so
// that a reader can recognise a compressed stream by its first bytes.

#include "streams.h"
#include "sysutils.h"

#include <array>
#include <cstdint>
#include <memory>

inline constexpr std::array<std::uint8_t, 4> CompressedStreamMarker = {0xD0, 0xDF, 0xFD, 0x0D};

RTL_DECLARE_EXCEPTION(EZLibError, Exception);
RTL_DECLARE_EXCEPTION(EZCompressionError, EZLibError);
RTL_DECLARE_EXCEPTION(EZDecompressionError, EZLibError);

// Writes, at Dest's position, the marker when WithMarker is true, then the
// compressed form of the whole of Source (from position 0 to its end).
void CompressStream(TStream& Source, TStream& Dest, bool WithMarker);

// The most bytes one decompression may make, as much as the client keeps of
// a server's reply (256 MiB): a few hundred kilobytes of compressed data, in
// a stored document, a base64 text or a reply, could otherwise claim
// gigabytes. Every decompression below holds to it, read as it starts; past
// it the decompression raises EZDecompressionError "Les données
// décompressées dépassent %d Mo" as soon as it is passed. 0 or less restores
// the default.
inline constexpr std::int64_t DefaultInflateBound = std::int64_t(256) * 1024 * 1024;
std::int64_t InflateBound();
void SetInflateBound(std::int64_t Bytes);

// Decompresses Source from position 0, skipping the marker when it is there,
// and writes the result at Dest's position. Data that is not in the zlib
// format, or that ends early, raises EZDecompressionError, as does data that
// makes more than InflateBound bytes; a memory stream written at its end is
// then left as it was, another keeps what was written.
void DecompressStream(TStream& Source, TStream& Dest);

// DecompressStream over Size bytes in memory, read where they stand.
void DecompressBuffer(const void* Data, std::size_t Size, TStream& Dest);

// Whether the stream's first 4 bytes are the marker; the position is set
// back to 0 in both cases.
bool IsCompressedStream(TStream& Stream);

// A read-only stream of the decompressed form of the zlib data that starts at
// Source's position. Only the position can be asked (Seek(0, soFromCurrent)).
// A read that would take the stream past InflateBound bytes (as it was when
// the stream was made) raises EZDecompressionError.
class TDecompressionStreamEx : public TStream
{
public:
    explicit TDecompressionStreamEx(TStream& Source);
    ~TDecompressionStreamEx() override;
    TDecompressionStreamEx(const TDecompressionStreamEx&) = delete;
    TDecompressionStreamEx& operator=(const TDecompressionStreamEx&) = delete;

    std::size_t Read(void* Buffer, std::size_t Count) override;
    // Raises EZDecompressionError "Invalid stream operation".
    std::size_t Write(const void* Buffer, std::size_t Count) override;
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;

    // Reads the decompressed data to its end in pieces of 61440 bytes,
    // writes it to Dest and returns the number of bytes.
    std::int64_t CopyToStream(TStream& Dest);

private:
    struct TState;
    std::unique_ptr<TState> FState;
};
