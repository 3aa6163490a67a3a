#pragma once

// String and stream helpers: reading a whole text from a stream with
// byte-order-mark detection and writing one without a mark, splitting a text
// at a separator, a file stream that waits out sharing violations, and a
// memory stream whose life follows a reference count.

#include "streams.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

class TEncoding;
class TStrings;

// Reads Size bytes from the stream's position (Size -1: the stream's whole
// size, which must be below 2^31 - 1 bytes) and decodes them: with no
// Encoding, a UTF-8 or UTF-16 mark chooses the encoding, else the 8-bit code
// page; a given Encoding skips its own mark. Only the bytes actually read are
// decoded. Size 0 or below gives "" without reading.
std::string ReadStringFromStream(TStream& Stream, std::int64_t Size, const TEncoding* Encoding = nullptr);

// Writes S in Encoding (the 8-bit code page when null), without a mark.
void WriteStringToStream(TStream& Stream, std::string_view S, const TEncoding* Encoding = nullptr);

inline std::string StreamReadString(TStream& Stream, std::int64_t Size, const TEncoding* Encoding = nullptr)
{
    return ReadStringFromStream(Stream, Size, Encoding);
}

inline void StreamWriteString(TStream& Stream, std::string_view S, const TEncoding* Encoding = nullptr)
{
    WriteStringToStream(Stream, S, Encoding);
}

// Appends to Strings the parts of S between Sep characters (every separator
// ends a part; a trailing one adds no empty part) and returns Strings' count.
int SplitString(std::string_view S, char32_t Sep, TStrings& Strings);

// A file stream that waits out sharing violations: up to 101 attempts,
// 100 ms apart; any other failure ends the attempts at once. The last failure
// raises EFOpenError "Open file %s error %s" or, with fmCreate,
// EFCreateError "Create file %s error %s" (full path, system error text).
class TFileStreamRetry : public TFileStream
{
public:
    TFileStreamRetry(std::string_view FileName, unsigned Mode, unsigned Rights = 0);
};

// Loads the whole file into Stream (read access, others may only read).
void LoadFromFileRetry(TMemoryStream& Stream, std::string_view FileName);
// Writes the whole of Stream to the file, created afresh.
void SaveToFileRetry(TMemoryStream& Stream, std::string_view FileName);

// A memory stream freed by its last _Release. Its creator holds the first
// reference; each further holder takes one with _AddRef. The destructor is
// not public: only _Release may free the stream.
class TRefCountStream : public TMemoryStream
{
public:
    TRefCountStream() = default;
    // A stream holding S in the 8-bit code page, positioned at its end.
    static TRefCountStream* CreateFromString(std::string_view S);

    // Both return the new count; _Release frees the stream at 0.
    std::int32_t _AddRef();
    std::int32_t _Release();
    std::int32_t RefCount() const { return FRefCount.load(); }

protected:
    ~TRefCountStream() override;

private:
    // Stands in for the runtime's SyncIncrement/SyncDecrement counters.
    std::atomic<std::int32_t> FRefCount{1};
};
