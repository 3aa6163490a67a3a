#pragma once

// Streams: a byte sequence with a position. TStream fixes the operations;
// TMemoryStream keeps the bytes in one block of memory, THandleStream and
// TFileStream work on an operating-system file, TStringStream holds text in a
// chosen encoding.

#include "object.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TEncoding;

enum TSeekOrigin { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };

class TStream : public TObject
{
public:
    ~TStream() override;

    // Reads up to Count bytes at the position and advances it; returns the
    // number read, less than Count at the end of the stream.
    virtual std::size_t Read(void* Buffer, std::size_t Count) = 0;
    // Writes Count bytes at the position and advances it; returns the number
    // written.
    virtual std::size_t Write(const void* Buffer, std::size_t Count) = 0;
    // Moves the position and returns the new one.
    virtual std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) = 0;

    std::int64_t Position() { return Seek(0, soFromCurrent); }
    void SetPosition(std::int64_t Value) { Seek(Value, soFromBeginning); }
    virtual std::int64_t Size();
    // Streams that cannot change their size ignore the request.
    virtual void SetSize(std::int64_t NewSize);

    // Read and Write that raise EReadError or EWriteError unless the whole
    // Count bytes moved.
    void ReadBuffer(void* Buffer, std::size_t Count);
    void WriteBuffer(const void* Buffer, std::size_t Count);

    // Copies Count bytes from Source's position to this stream's position.
    // A Count of 0 copies the whole of Source, from its start. Returns the
    // number of bytes copied; a short Source raises EReadError.
    std::int64_t CopyFrom(TStream& Source, std::int64_t Count);
};

// The bytes from Stream's position to its end, fewer when the stream gives
// fewer; the position moves past them.
std::string ReadToEnd(TStream& Stream);

class TMemoryStream : public TStream
{
public:
    TMemoryStream() = default;
    ~TMemoryStream() override;
    TMemoryStream(const TMemoryStream&) = delete;
    TMemoryStream& operator=(const TMemoryStream&) = delete;

    std::size_t Read(void* Buffer, std::size_t Count) override;
    std::size_t Write(const void* Buffer, std::size_t Count) override;
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(FSize); }
    std::int64_t Size() const { return static_cast<std::int64_t>(FSize); }
    // Grows or shrinks the bytes (new bytes are zero); a position past the
    // new end moves back to it.
    void SetSize(std::int64_t NewSize) override;
    // Grows the bytes by Count at the end without clearing them and answers
    // where the new ones start, for a writer that fills them in place (and
    // gives back with SetSize what it did not fill). The position stays.
    char* Extend(std::size_t Count);

    // The bytes themselves, valid until the size changes.
    char* Memory() { return FData; }
    const char* Memory() const { return FData; }

    void Clear();
    // Replaces the content with the whole of Stream (from its start) and
    // leaves the position at 0.
    void LoadFromStream(TStream& Stream);
    void LoadFromFile(std::string_view FileName);
    // Writes the whole content to Stream at its position.
    void SaveToStream(TStream& Stream) const;
    void SaveToFile(std::string_view FileName) const;

private:
    // Room for at least Capacity bytes, growing geometrically; the allocator
    // extends a block in place when it can, and new room is not cleared.
    void Reserve(std::size_t Capacity);

    char* FData = nullptr;  // from malloc
    std::size_t FSize = 0;
    std::size_t FCapacity = 0;
    std::int64_t FPosition = 0;
};

// Text held as bytes in an encoding (the 8-bit code page when none is given),
// positioned at its start.
class TStringStream : public TMemoryStream
{
public:
    explicit TStringStream(std::string_view Text = {}, const TEncoding* Encoding = nullptr);

    const TEncoding& Encoding() const { return *FEncoding; }
    // The whole content decoded to UTF-8.
    std::string DataString() const;
    // Reads Count bytes (all to the end when negative) at the position and
    // decodes them.
    std::string ReadString(std::int64_t Count);
    // Encodes Text and writes it at the position.
    void WriteString(std::string_view Text);

private:
    const TEncoding* FEncoding;
};

// An operating-system file handle (a POSIX file descriptor).
using THandle = int;
inline constexpr THandle INVALID_HANDLE_VALUE = -1;

// File modes: the access in the low bits, the share mode in the low byte's
// high half; create ignores the access and opens for reading and writing.
inline constexpr unsigned fmCreate = 0xFF00;
inline constexpr unsigned fmOpenRead = 0x0000;
inline constexpr unsigned fmOpenWrite = 0x0001;
inline constexpr unsigned fmOpenReadWrite = 0x0002;
inline constexpr unsigned fmShareCompat = 0x0000;
inline constexpr unsigned fmShareExclusive = 0x0010;
inline constexpr unsigned fmShareDenyWrite = 0x0020;
inline constexpr unsigned fmShareDenyRead = 0x0030;
inline constexpr unsigned fmShareDenyNone = 0x0040;

// Opens an existing file with an access and share mode. Returns the handle,
// or INVALID_HANDLE_VALUE with Error set to the errno value, or to
// ErrorSharingViolation when another open handle's share mode refuses it.
THandle FileOpen(std::string_view FileName, unsigned Mode, int& Error);
// Creates or empties a file for reading and writing, sharing it as the low
// byte of Mode says (0xFF or compatibility mode: exclusive). Rights are the
// permission bits of a new file (0: read and write for all, less the umask).
// A file that another handle's share mode protects is left untouched.
THandle FileCreate(std::string_view FileName, unsigned Mode, unsigned Rights, int& Error);
void FileClose(THandle Handle);

// A stream over a file handle that it does not own.
class THandleStream : public TStream
{
public:
    explicit THandleStream(THandle Handle) : FHandle(Handle) {}
    ~THandleStream() override;
    THandleStream(const THandleStream&) = delete;
    THandleStream& operator=(const THandleStream&) = delete;

    THandle Handle() const { return FHandle; }

    std::size_t Read(void* Buffer, std::size_t Count) override;
    std::size_t Write(const void* Buffer, std::size_t Count) override;
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(std::int64_t NewSize) override;

protected:
    THandle FHandle;
};

// A stream over a named file, opened (or created with fmCreate) in the given
// mode. Failures raise EFOpenError or EFCreateError, carrying the error code
// that FileOpen and FileCreate report.
class TFileStream : public THandleStream
{
public:
    TFileStream(std::string_view FileName, unsigned Mode, unsigned Rights = 0);
    ~TFileStream() override;

    const std::string& FileName() const { return FFileName; }

protected:
    // Takes over a handle already opened on FileName (for streams that open
    // the file their own way).
    TFileStream(std::string_view FileName, THandle Handle);

private:
    std::string FFileName;
};
