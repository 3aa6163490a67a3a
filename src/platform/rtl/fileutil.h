#pragma once

// File names and files: the parts of a path, full paths, existence, folders,
// modification times; GUIDs; the runtime's random numbers.

#include "datetime.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

inline constexpr char PathDelim = '/';

// The extension with its point ("" when there is none); a point in a folder
// name is not an extension.
std::string ExtractFileExt(std::string_view FileName);
// The part after the last path delimiter.
std::string ExtractFileName(std::string_view FileName);
// The folder part, with its trailing delimiter.
std::string ExtractFilePath(std::string_view FileName);
// The folder part without its trailing delimiter (except for the root).
std::string ExtractFileDir(std::string_view FileName);
// FileName with its extension replaced by Extension (which holds its point,
// or is empty to drop the extension).
std::string ChangeFileExt(std::string_view FileName, std::string_view Extension);
std::string IncludeTrailingPathDelimiter(std::string_view Path);
// Drops one trailing delimiter, except from the root "/".
std::string ExcludeTrailingPathDelimiter(std::string_view Path);
// The absolute form of FileName, relative to the current folder, with "."
// and ".." resolved in the text (symbolic links are not followed).
std::string ExpandFileName(std::string_view FileName);

// Whether FileName names an existing file that is not a folder.
bool FileExists(std::string_view FileName);
bool DirectoryExists(std::string_view Directory);
// Creates one folder; false when it could not be made (or exists).
bool CreateDir(std::string_view Directory);
// Creates a folder and every missing folder above it; true when it exists
// afterwards.
bool ForceDirectories(std::string_view Directory);
// Creates Directory and every missing folder above it, outermost first, as
// `mkdir -p` does; the new folders get Mode (less the umask). Answers 0 when
// the folder exists afterwards, else the errno of the step that failed (a
// parent's refused permission, not the missing child it left), with that
// step's folder in FailedFolder when given.
int ForceFolders(std::string_view Directory, unsigned Mode, std::string* FailedFolder = nullptr);
// Replaces the content of FileName with Bytes through a new file in the same
// folder renamed over it, so that a reader meets the old content or the new,
// never a part. The file keeps its permission bits; a new one is made for
// its owner only. A symbolic link stays: its target is replaced. Answers 0,
// or the errno of the step that failed, the old file then left as it was. Writers of one file serialise through
// TFileLock, else the last rename wins.
int ReplaceFileContent(const std::string& FileName, std::string_view Bytes);
// Reads the whole of FileName into Bytes. Answers 0, or the errno of the step
// that failed (ENOENT when the file is missing, EFBIG when it holds more than
// Limit bytes), Bytes then empty.
int ReadFileContent(const std::string& FileName, std::string& Bytes,
                    std::size_t Limit = std::numeric_limits<std::size_t>::max());
bool DeleteFile(std::string_view FileName);
bool RenameFile(std::string_view OldName, std::string_view NewName);
// The local modification time of a file; false when the file does not exist.
bool FileAge(std::string_view FileName, TDateTime& DateTime);

// An exclusive lock held for the object's life on the lock file FileName +
// ".lock" (made for its owner only when missing), so that the read, change
// and write of FileName by threads and processes take turns. The lock file
// stays: the data file is replaced by renames, so it cannot carry the lock
// itself.
class TFileLock
{
public:
    explicit TFileLock(std::string_view FileName);
    ~TFileLock();
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

    bool Locked() const { return FFd >= 0; }
    // Why the lock could not be taken (an errno value); 0 when Locked.
    int Error() const { return FError; }

private:
    int FFd = -1;
    int FError = 0;
};

// The operating system's text for an error code (an errno value, or
// ErrorSharingViolation).
std::string SysErrorMessage(int ErrorCode);

struct TGUID
{
    std::uint32_t D1 = 0;
    std::uint16_t D2 = 0;
    std::uint16_t D3 = 0;
    std::array<std::uint8_t, 8> D4{};

    friend bool operator==(const TGUID&, const TGUID&) = default;
};

// A new random (version 4) GUID.
TGUID CreateGUID();
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal digits.
std::string GUIDToString(const TGUID& Guid);
// The GUID written as GUIDToString writes it (digits in either case);
// anything else raises EConvertError.
TGUID StringToGUID(std::string_view S);

// A pseudo-random integer in 0 .. Range-1 (0 when Range is not positive),
// from the runtime's generator. Each thread has its own generator, started
// from the same fixed seed until Randomize.
int Random(int Range);
// A pseudo-random number in [0, 1).
double Random();
// Seeds the calling thread's generator from the system's random source.
void Randomize();
