/*
 * Moves text between strings and streams, splits text, and opens files that another process may be
 * holding. The file helpers go through TFileStreamRetry, whose constructor gets its handle from a
 * retry loop, so loading and saving wait in the same way. The reference-counted stream is filled
 * by the same writer as other streams and frees itself when its count falls to 0.
 */
#include "ustrhlp.h"

#include "encoding.h"
#include "fileutil.h"
#include "strlists.h"
#include "sysutils.h"
#include "ustring.h"

#include <chrono>
#include <thread>
#include <vector>

namespace {

// The last attempt is not followed by a wait, so a file that stays locked fails after 100 pauses,
// about 10 seconds, during which the calling thread is blocked.
constexpr int RetryAttempts = 101;
constexpr auto RetryDelay = std::chrono::milliseconds(100);

} // namespace

std::string ReadStringFromStream(TStream& Stream, std::int64_t Size, const TEncoding* Encoding)
{
    if (Size == -1) {
        // This is the size of the whole stream, not what remains after the current position.
        Size = Stream.Size();
        Assert(Size < 0x7FFFFFFF, "stream size not supported");
    }
    if (Size <= 0)
        return {};
    std::string Bytes(static_cast<std::size_t>(Size), '\0');
    // A stream shorter than Size (Size -1 away from the start) yields only
    // what it holds, never a zero-filled tail.
    Bytes.resize(Stream.Read(Bytes.data(), Bytes.size()));
    return DecodeText(Bytes, Encoding);
}

void WriteStringToStream(TStream& Stream, std::string_view S, const TEncoding* Encoding)
{
    const TEncoding& Target = Encoding ? *Encoding : TEncoding::Default();
    // Valid UTF-8 bound for an encoding that keeps it is written as it stands, without a converted
    // copy. Other text goes through GetBytes.
    if (Target.KeepsUtf8() && IsValidUtf8(S)) {
        if (!S.empty())
            Stream.WriteBuffer(S.data(), S.size());
        return;
    }
    const std::string Bytes = Target.GetBytes(S);
    if (!Bytes.empty())
        Stream.WriteBuffer(Bytes.data(), Bytes.size());
}

int SplitString(std::string_view S, char32_t Sep, TStrings& Strings)
{
    const std::string Separator = CodePointToUtf8(Sep);
    std::size_t Start = 0;
    // "a;;b;" adds "a", "" and "b": after the last separator Start equals the size and the loop
    // ends. An empty S adds nothing. Strings is not cleared, so the count returned includes
    // entries it already had.
    while (Start < S.size()) {
        const std::size_t Found = S.find(Separator, Start);
        if (Found == std::string_view::npos) {
            Strings.Add(S.substr(Start));
            break;
        }
        Strings.Add(S.substr(Start, Found - Start));
        Start = Found + Separator.size();
    }
    return Strings.Count();
}

namespace {

// Opens or creates the file, waiting out sharing violations; returns the
// handle or raises the stream error for the last failure.
THandle OpenRetry(std::string_view FileName, unsigned Mode, unsigned Rights)
{
    const bool Create = Mode >= fmCreate;
    int Error = 0;
    for (int Attempt = 1;; ++Attempt) {
        const THandle Handle =
            Create ? FileCreate(FileName, Mode, Rights, Error) : FileOpen(FileName, Mode, Error);
        if (Handle != INVALID_HANDLE_VALUE)
            return Handle;
        // Only a sharing violation is worth waiting for; another error, such as a missing file, is
        // reported at once.
        if (Error != ErrorSharingViolation || Attempt == RetryAttempts)
            break;
        std::this_thread::sleep_for(RetryDelay);
    }
    const std::string Name = ExpandFileName(FileName);
    if (Create)
        throw EFCreateError("Create file " + Name + " error " + SysErrorMessage(Error), Error);
    throw EFOpenError("Open file " + Name + " error " + SysErrorMessage(Error), Error);
}

} // namespace

// OpenRetry runs before the base constructor, so a failed open raises before there is a stream to
// clean up.
TFileStreamRetry::TFileStreamRetry(std::string_view FileName, unsigned Mode, unsigned Rights)
    : TFileStream(FileName, OpenRetry(FileName, Mode, Rights))
{
}

void LoadFromFileRetry(TMemoryStream& Stream, std::string_view FileName)
{
    TFileStreamRetry File(FileName, fmOpenRead | fmShareDenyWrite);
    Stream.LoadFromStream(File);
}

void SaveToFileRetry(TMemoryStream& Stream, std::string_view FileName)
{
    TFileStreamRetry File(FileName, fmCreate);
    Stream.SaveToStream(File);
}

TRefCountStream* TRefCountStream::CreateFromString(std::string_view S)
{
    auto* Stream = new TRefCountStream;
    try {
        WriteStringToStream(*Stream, S);
    } catch (...) {
        // The new stream starts with a count of 1, so this release frees it. On success that
        // reference passes to the caller, who must release it.
        Stream->_Release();
        throw;
    }
    return Stream;
}

TRefCountStream::~TRefCountStream() = default;

std::int32_t TRefCountStream::_AddRef()
{
    return FRefCount.fetch_add(1) + 1;
}

std::int32_t TRefCountStream::_Release()
{
    // The count is kept in a local because the object may be gone by the time it is returned. The
    // decrement is atomic, so when several threads release together just one of them sees 0 and
    // deletes.
    const std::int32_t Count = FRefCount.fetch_sub(1) - 1;
    if (Count == 0)
        delete this;
    return Count;
}
