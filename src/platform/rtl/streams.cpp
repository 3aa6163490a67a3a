/*
 * Moves bytes between memory, operating-system files and encoded text behind one positioned
 * interface. The base class builds sizing, all-or-nothing transfers and chunked copying from the
 * virtual Read, Write and Seek. Memory streams load and save files by opening a file stream and
 * passing the bytes through those same calls. File streams get their handle from FileOpen or
 * FileCreate, which first open the file, then claim its share mode through locks, and only after
 * that let the content be touched. The locks live with the handle, so closing it ends the claim.
 */
#include "streams.h"

#include "encoding.h"
#include "fileutil.h"
#include "sysutils.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// ---------------------------------------------------------------- TStream

TStream::~TStream() = default;

// Finds the size by seeking to the end and then puts the position back. THandleStream relies on
// this version, while TMemoryStream answers from its own count.
std::int64_t TStream::Size()
{
    const std::int64_t Pos = Seek(0, soFromCurrent);
    const std::int64_t Result = Seek(0, soFromEnd);
    Seek(Pos, soFromBeginning);
    return Result;
}

void TStream::SetSize(std::int64_t) {}

void TStream::ReadBuffer(void* Buffer, std::size_t Count)
{
    if (Count != 0 && Read(Buffer, Count) != Count)
        throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, std::size_t Count)
{
    // Skipping a zero Count lets an empty memory stream, whose block may be null, be saved without
    // a call to Write.
    if (Count != 0 && Write(Buffer, Count) != Count)
        throw EWriteError("Stream write error");
}

std::int64_t TStream::CopyFrom(TStream& Source, std::int64_t Count)
{
    if (Count == 0) {
        // Rewinding matters because Size counts from the start of Source, not from its position.
        Source.SetPosition(0);
        Count = Source.Size();
    }
    if (Count < 0)
        return 0;
    constexpr std::size_t ChunkSize = 64 * 1024;
    // The buffer is no larger than the copy needs. A copy of 150000 bytes runs as blocks of 65536,
    // 65536 and 18928.
    std::vector<char> Chunk(static_cast<std::size_t>(std::min<std::int64_t>(Count, ChunkSize)));
    std::int64_t Left = Count;
    while (Left > 0) {
        const auto N = static_cast<std::size_t>(std::min<std::int64_t>(Left, ChunkSize));
        Source.ReadBuffer(Chunk.data(), N);
        WriteBuffer(Chunk.data(), N);
        Left -= static_cast<std::int64_t>(N);
    }
    return Count;
}

// ---------------------------------------------------------------- TMemoryStream

std::string ReadToEnd(TStream& Stream)
{
    const std::int64_t Rest = Stream.Size() - Stream.Position();
    std::string Data(Rest > 0 ? static_cast<std::size_t>(Rest) : 0, '\0');
    if (!Data.empty())
        Data.resize(Stream.Read(Data.data(), Data.size()));
    return Data;
}

TMemoryStream::~TMemoryStream()
{
    std::free(FData);
}

void TMemoryStream::Reserve(std::size_t Capacity)
{
    if (Capacity <= FCapacity)
        return;
    // Doubling wins for small steps and the request wins for large ones: from a capacity of 100,
    // asking for 101 gives 200 and asking for 500 gives 500.
    const std::size_t NewCapacity = std::max(Capacity, FCapacity * 2);
    // realloc leaves the old block alive when it fails, so FData and FCapacity change only after
    // the check and the stream keeps its content.
    void* Grown = std::realloc(FData, NewCapacity);
    if (!Grown)
        throw std::bad_alloc();
    FData = static_cast<char*>(Grown);
    FCapacity = NewCapacity;
}

std::size_t TMemoryStream::Read(void* Buffer, std::size_t Count)
{
    const auto Size = static_cast<std::int64_t>(FSize);
    if (FPosition < 0 || FPosition >= Size)
        return 0;
    const auto N = std::min(Count, static_cast<std::size_t>(Size - FPosition));
    std::memcpy(Buffer, FData + FPosition, N);
    FPosition += static_cast<std::int64_t>(N);
    return N;
}

std::size_t TMemoryStream::Write(const void* Buffer, std::size_t Count)
{
    if (FPosition < 0 || Count == 0)
        return 0;
    const auto Start = static_cast<std::size_t>(FPosition);
    const std::size_t End = Start + Count;
    // With 4 bytes held and the position at 10, writing 3 bytes gives an End of 13: bytes 4 to 9
    // are zeroed and the size becomes 13.
    if (End > FSize) {
        // Geometric growth keeps many small writes linear.
        Reserve(End);
        // A gap left by a position past the end reads as zeros.
        if (Start > FSize)
            std::memset(FData + FSize, 0, Start - FSize);
        FSize = End;
    }
    std::memcpy(FData + Start, Buffer, Count);
    FPosition = static_cast<std::int64_t>(End);
    return Count;
}

std::int64_t TMemoryStream::Seek(std::int64_t Offset, TSeekOrigin Origin)
{
    // There is no range check here: a position past the end is legal, gives nothing to Read, and
    // becomes a gap at the next non-empty Write.
    switch (Origin) {
    case soFromBeginning:
        FPosition = Offset;
        break;
    case soFromCurrent:
        FPosition += Offset;
        break;
    case soFromEnd:
        FPosition = static_cast<std::int64_t>(FSize) + Offset;
        break;
    }
    return FPosition;
}

void TMemoryStream::SetSize(std::int64_t NewSize)
{
    if (NewSize < 0)
        NewSize = 0;
    const auto Size = static_cast<std::size_t>(NewSize);
    if (Size > FSize) {
        Reserve(Size);
        std::memset(FData + FSize, 0, Size - FSize);
    }
    FSize = Size;
    if (FPosition > NewSize)
        FPosition = NewSize;
}

char* TMemoryStream::Extend(std::size_t Count)
{
    Reserve(FSize + Count);
    // Taken after Reserve, as growing may move the block.
    char* Start = FData + FSize;
    FSize += Count;
    return Start;
}

void TMemoryStream::Clear()
{
    std::free(FData);
    FData = nullptr;
    FSize = FCapacity = 0;
    FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& Stream)
{
    Stream.SetPosition(0);
    const std::int64_t Count = Stream.Size();
    SetSize(0);
    if (Count > 0) {
        const auto N = static_cast<std::size_t>(Count);
        char* Room = Extend(N);
        const std::size_t Got = Stream.Read(Room, N);
        if (Got != N) {
            // Extend left the new room uncleared, so the part that was not read is zeroed before
            // raising; the size stays at the full N.
            std::memset(Room + Got, 0, N - Got);
            FPosition = 0;
            throw EReadError("Stream read error");
        }
    }
    FPosition = 0;
}

void TMemoryStream::LoadFromFile(std::string_view FileName)
{
    TFileStream Stream(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(Stream);
}

void TMemoryStream::SaveToStream(TStream& Stream) const
{
    Stream.WriteBuffer(FData, FSize);
}

void TMemoryStream::SaveToFile(std::string_view FileName) const
{
    // fmCreate has a low byte of 0, the compatibility share mode, so an exclusive claim is asked
    // for until Stream goes out of scope.
    TFileStream Stream(FileName, fmCreate);
    SaveToStream(Stream);
}

// ---------------------------------------------------------------- TStringStream

TStringStream::TStringStream(std::string_view Text, const TEncoding* Encoding)
    : FEncoding(Encoding != nullptr ? Encoding : &TEncoding::Default())
{
    WriteString(Text);
    SetPosition(0);
}

std::string TStringStream::DataString() const
{
    return FEncoding->GetString(std::string_view(Memory(), static_cast<std::size_t>(Size())));
}

std::string TStringStream::ReadString(std::int64_t Count)
{
    const std::int64_t Pos = Position();
    const std::int64_t Left = std::max<std::int64_t>(Size() - Pos, 0);
    // Count is in bytes of the encoding, not in characters; a request beyond the end is cut to
    // what is left.
    if (Count < 0 || Count > Left)
        Count = Left;
    if (Count == 0)
        return {};
    std::string Result = FEncoding->GetString(std::string_view(Memory() + Pos, static_cast<std::size_t>(Count)));
    Seek(Count, soFromCurrent);
    return Result;
}

void TStringStream::WriteString(std::string_view Text)
{
    const std::string Bytes = FEncoding->GetBytes(Text);
    WriteBuffer(Bytes.data(), Bytes.size());
}

// ---------------------------------------------------------------- file sharing

// Share modes are kept between open handles of a file with open-file-
// description locks on single bytes far beyond any data: a shared lock on a
// byte says that some handle has read access, write access, or denies reading
// or writing to others. An opener checks, under an exclusive flock that all
// openers take, that no one denies what it asks and no one holds what it
// denies, then takes its own shared locks. The locks go when the handle is
// closed, in this process or any other, as the original platform's share
// modes did.
namespace {

// Locks may lie past the end of a file, so the file never has to be anywhere near this large.
constexpr off_t ShareLockBase = 0x7FFFFFFFFFFFFF00;
constexpr off_t LockHasRead = ShareLockBase;
constexpr off_t LockHasWrite = ShareLockBase + 1;
constexpr off_t LockDeniesRead = ShareLockBase + 2;
constexpr off_t LockDeniesWrite = ShareLockBase + 3;

struct TShareRequest
{
    bool Read;
    bool Write;
    bool DenyRead;
    bool DenyWrite;
};

// Asks whether an exclusive lock on Byte could be placed. A shared lock held through another open
// file description stands in the way, while locks held through Fd itself do not count.
bool LockedByOthers(int Fd, off_t Byte)
{
    // The braces also zero l_pid, which the open-file-description lock commands require.
    struct flock L{};
    L.l_type = F_WRLCK;
    L.l_whence = SEEK_SET;
    L.l_start = Byte;
    L.l_len = 1;
    if (fcntl(Fd, F_OFD_GETLK, &L) != 0)
        return false;
    return L.l_type != F_UNLCK;
}

void HoldSharedLock(int Fd, off_t Byte)
{
    struct flock L{};
    L.l_type = F_RDLCK;
    L.l_whence = SEEK_SET;
    L.l_start = Byte;
    L.l_len = 1;
    // A handle opened for writing only cannot hold a shared lock (a file
    // writable but not readable by this user); it then goes unregistered.
    fcntl(Fd, F_OFD_SETLK, &L);
}

// 0 when the share modes allow the handle, else ErrorSharingViolation.
int ClaimShare(int Fd, const TShareRequest& R)
{
    int Status;
    // flock makes the check and the registering below one step among openers; without it two
    // openers could both find nothing held and then both register conflicting claims. A signal
    // only interrupts the wait, so the call is repeated.
    while ((Status = flock(Fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    // A file system without locks cannot enforce sharing: allow.
    if (Status != 0)
        return 0;
    // Each request is checked against the opposite fact. If one handle reads and denies writing, a
    // second that wants to write finds LockDeniesWrite held, and a second that wants to deny
    // reading finds LockHasRead held; both are refused.
    const bool Denied = (R.Read && LockedByOthers(Fd, LockDeniesRead))
                        || (R.Write && LockedByOthers(Fd, LockDeniesWrite))
                        || (R.DenyRead && LockedByOthers(Fd, LockHasRead))
                        || (R.DenyWrite && LockedByOthers(Fd, LockHasWrite));
    if (!Denied) {
        if (R.Read)
            HoldSharedLock(Fd, LockHasRead);
        if (R.Write)
            HoldSharedLock(Fd, LockHasWrite);
        if (R.DenyRead)
            HoldSharedLock(Fd, LockDeniesRead);
        if (R.DenyWrite)
            HoldSharedLock(Fd, LockDeniesWrite);
    }
    // Ends only the turn among openers; the byte locks stay until the handle is closed.
    flock(Fd, LOCK_UN);
    return Denied ? ErrorSharingViolation : 0;
}

// The share part of a mode; an unknown value is taken as exclusive.
void SetDenials(unsigned Mode, TShareRequest& R)
{
    // The mask drops the access bits: fmOpenReadWrite with fmShareDenyWrite is 0x22, which leaves
    // 0x20.
    switch (Mode & 0xF0) {
    case fmShareDenyWrite:
        R.DenyWrite = true;
        return;
    case fmShareDenyRead:
        R.DenyRead = true;
        return;
    case fmShareDenyNone:
        return;
    default: // compatibility, exclusive
        R.DenyRead = true;
        R.DenyWrite = true;
        return;
    }
}

int OpenFile(const std::string& Name, int Flags, mode_t Rights, int& Error)
{
    int Fd;
    // O_CLOEXEC keeps a program started by this process from inheriting the descriptor, and with
    // it the share locks.
    while ((Fd = open(Name.c_str(), Flags | O_CLOEXEC, Rights)) < 0 && errno == EINTR) {
    }
    if (Fd < 0) {
        Error = errno;
        return INVALID_HANDLE_VALUE;
    }
    struct stat St;
    // A directory can be opened for reading like a file, so it has to be turned away here.
    if (fstat(Fd, &St) == 0 && S_ISDIR(St.st_mode)) {
        close(Fd);
        Error = EISDIR;
        return INVALID_HANDLE_VALUE;
    }
    return Fd;
}

} // namespace

THandle FileOpen(std::string_view FileName, unsigned Mode, int& Error)
{
    Error = 0;
    TShareRequest R{};
    int Flags;
    switch (Mode & 3) {
    case fmOpenRead:
        Flags = O_RDONLY;
        R.Read = true;
        break;
    case fmOpenWrite:
        Flags = O_WRONLY;
        R.Write = true;
        break;
    case fmOpenReadWrite:
        Flags = O_RDWR;
        R.Read = true;
        R.Write = true;
        break;
    default:
        Error = EINVAL;
        return INVALID_HANDLE_VALUE;
    }
    SetDenials(Mode, R);
    const std::string Name(FileName);
    int Fd = INVALID_HANDLE_VALUE;
    // A handle for writing is opened for reading too when allowed, so that
    // it can take part in share checks.
    if (Flags == O_WRONLY) {
        // A failure of this first try is not reported, as the plain write-only open below decides
        // the outcome. R still asks only for write access, so the extra read access is not
        // registered.
        int Ignored = 0;
        Fd = OpenFile(Name, O_RDWR, 0, Ignored);
    }
    if (Fd < 0)
        Fd = OpenFile(Name, Flags, 0, Error);
    if (Fd < 0)
        return INVALID_HANDLE_VALUE;
    Error = 0;
    if (const int ShareError = ClaimShare(Fd, R)) {
        close(Fd);
        Error = ShareError;
        return INVALID_HANDLE_VALUE;
    }
    return Fd;
}

THandle FileCreate(std::string_view FileName, unsigned Mode, unsigned Rights, int& Error)
{
    Error = 0;
    TShareRequest R{true, true, false, false};
    if ((Mode & 0xFF) == 0xFF) {
        R.DenyRead = true;
        R.DenyWrite = true;
    } else {
        SetDenials(Mode, R);
    }
    // Not truncated at open: a file that another handle protects must keep
    // its content.
    const int Fd = OpenFile(std::string(FileName), O_RDWR | O_CREAT, Rights == 0 ? 0666 : Rights, Error);
    if (Fd < 0)
        return INVALID_HANDLE_VALUE;
    if (const int ShareError = ClaimShare(Fd, R)) {
        close(Fd);
        Error = ShareError;
        return INVALID_HANDLE_VALUE;
    }
    if (ftruncate(Fd, 0) != 0) {
        // Saved before close, which can set errno itself.
        Error = errno;
        close(Fd);
        return INVALID_HANDLE_VALUE;
    }
    return Fd;
}

void FileClose(THandle Handle)
{
    if (Handle >= 0)
        close(Handle);
}

// ---------------------------------------------------------------- THandleStream

THandleStream::~THandleStream() = default;

std::size_t THandleStream::Read(void* Buffer, std::size_t Count)
{
    std::size_t Done = 0;
    // One read may give less than asked, so the loop goes on until Count is met, the end is
    // reached or an error occurs. An error ends it just as the end of the file does, and
    // ReadBuffer then raises because the count is short.
    while (Done < Count) {
        const ssize_t N = read(FHandle, static_cast<char*>(Buffer) + Done, Count - Done);
        if (N < 0 && errno == EINTR)
            continue;
        if (N <= 0)
            break;
        Done += static_cast<std::size_t>(N);
    }
    return Done;
}

std::size_t THandleStream::Write(const void* Buffer, std::size_t Count)
{
    std::size_t Done = 0;
    while (Done < Count) {
        const ssize_t N = write(FHandle, static_cast<const char*>(Buffer) + Done, Count - Done);
        if (N < 0 && errno == EINTR)
            continue;
        if (N <= 0)
            break;
        Done += static_cast<std::size_t>(N);
    }
    return Done;
}

std::int64_t THandleStream::Seek(std::int64_t Offset, TSeekOrigin Origin)
{
    int Whence = SEEK_SET;
    if (Origin == soFromCurrent)
        Whence = SEEK_CUR;
    else if (Origin == soFromEnd)
        Whence = SEEK_END;
    return lseek(FHandle, Offset, Whence);
}

void THandleStream::SetSize(std::int64_t NewSize)
{
    const std::int64_t Pos = Position();
    if (ftruncate(FHandle, NewSize) != 0)
        throw EOSError(SysErrorMessage(errno), errno);
    // ftruncate leaves the file offset alone, so a position past the new end is pulled back here.
    if (Pos > NewSize)
        SetPosition(NewSize);
}

// ---------------------------------------------------------------- TFileStream

TFileStream::TFileStream(std::string_view FileName, unsigned Mode, unsigned Rights)
    : THandleStream(INVALID_HANDLE_VALUE), FFileName(FileName)
{
    int Error = 0;
    // The high byte picks creation, and the low byte still carries the share mode: fmCreate with
    // fmShareDenyWrite is 0xFF20.
    if ((Mode & 0xFF00) == fmCreate) {
        FHandle = FileCreate(FileName, Mode, Rights, Error);
        if (FHandle < 0)
            throw EFCreateError("Cannot create file \"" + ExpandFileName(FileName) + "\". " + SysErrorMessage(Error),
                                Error);
        return;
    }
    FHandle = FileOpen(FileName, Mode, Error);
    if (FHandle < 0)
        throw EFOpenError("Cannot open file \"" + ExpandFileName(FileName) + "\". " + SysErrorMessage(Error), Error);
}

TFileStream::TFileStream(std::string_view FileName, THandle Handle) : THandleStream(Handle), FFileName(FileName) {}

TFileStream::~TFileStream()
{
    FileClose(FHandle);
}
