/*
 * Handles path text, files and folders, a lock between processes, GUIDs and random numbers. The
 * path functions work on text without touching the disk, apart from ExpandFileName, which asks for
 * the current folder. ForceDirectories expands its argument and passes it to ForceFolders. The
 * file functions are thin layers over POSIX calls; ReplaceFileContent resolves links first and
 * then swaps in a finished copy, and its writers are expected to hold a TFileLock meanwhile. The
 * random functions share one engine per thread, which starts from the default seed until Randomize
 * runs on that thread.
 */
#include "fileutil.h"
#include "platformtexts.h"

#include "datetime.h"
#include "sysutils.h"
#include "ustring.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Finds the point that starts the extension, or npos. The search is for either character of the
// set "./", so a slash met first from the right means the last name has no point: "a.b/c" stops at
// the slash. A leading point counts, so ".profile" is all extension.
std::size_t LastExtensionDot(std::string_view FileName)
{
    const std::size_t I = FileName.find_last_of("./");
    if (I == std::string_view::npos || FileName[I] != '.')
        return std::string_view::npos;
    return I;
}

} // namespace

std::string ExtractFileExt(std::string_view FileName)
{
    const std::size_t I = LastExtensionDot(FileName);
    if (I == std::string_view::npos)
        return {};
    return std::string(FileName.substr(I));
}

std::string ExtractFileName(std::string_view FileName)
{
    const std::size_t I = FileName.rfind(PathDelim);
    // Without a delimiter the whole text is the name; a text ending in "/" gives an empty name.
    return std::string(I == std::string_view::npos ? FileName : FileName.substr(I + 1));
}

std::string ExtractFilePath(std::string_view FileName)
{
    const std::size_t I = FileName.rfind(PathDelim);
    if (I == std::string_view::npos)
        return {};
    // Keeps the delimiter, so this text followed by ExtractFileName's gives FileName back.
    return std::string(FileName.substr(0, I + 1));
}

std::string ExtractFileDir(std::string_view FileName)
{
    const std::size_t I = FileName.rfind(PathDelim);
    if (I == std::string_view::npos)
        return {};
    // For "/etc" the folder is the root; cutting before the delimiter would leave an empty text.
    if (I == 0)
        return std::string(1, PathDelim);
    return std::string(FileName.substr(0, I));
}

std::string ChangeFileExt(std::string_view FileName, std::string_view Extension)
{
    const std::size_t I = LastExtensionDot(FileName);
    // Cuts before the last point: "a.tar.gz" with ".zip" becomes "a.tar.zip". A name without an
    // extension simply gets Extension appended.
    std::string Result(I == std::string_view::npos ? FileName : FileName.substr(0, I));
    Result += Extension;
    return Result;
}

std::string IncludeTrailingPathDelimiter(std::string_view Path)
{
    std::string Result(Path);
    // An empty Path also gets the delimiter and comes back as "/".
    if (Result.empty() || Result.back() != PathDelim)
        Result += PathDelim;
    return Result;
}

std::string ExcludeTrailingPathDelimiter(std::string_view Path)
{
    // The size test protects the root "/". One delimiter goes per call, so "a//" becomes "a/".
    if (Path.size() > 1 && Path.back() == PathDelim)
        Path.remove_suffix(1);
    return std::string(Path);
}

std::string ExpandFileName(std::string_view FileName)
{
    if (FileName.empty())
        return {};
    std::string Full;
    if (FileName.front() != PathDelim) {
        std::vector<char> Cwd(4096);
        // ERANGE means the folder's path did not fit, so the buffer doubles and the call is
        // repeated. On another error, such as a current folder that was removed, the name goes
        // back unexpanded.
        while (getcwd(Cwd.data(), Cwd.size()) == nullptr) {
            if (errno != ERANGE)
                return std::string(FileName);
            Cwd.resize(Cwd.size() * 2);
        }
        Full = Cwd.data();
        Full += PathDelim;
    }
    Full += FileName;

    // The parts are views into Full, which must therefore stay unchanged until Result has been
    // built.
    std::vector<std::string_view> Parts;
    std::string_view Rest(Full);
    while (!Rest.empty()) {
        const std::size_t Slash = Rest.find(PathDelim);
        const std::string_view Part = Rest.substr(0, Slash);
        // The test for npos is needed because npos + 1 wraps to 0, which would start again from
        // the first part and loop forever.
        Rest = Slash == std::string_view::npos ? std::string_view() : Rest.substr(Slash + 1);
        if (Part.empty() || Part == ".")
            continue;
        if (Part == "..") {
            // With no part left to drop, ".." at the root stays at the root.
            if (!Parts.empty())
                Parts.pop_back();
            continue;
        }
        Parts.push_back(Part);
    }
    std::string Result;
    for (const std::string_view Part : Parts) {
        Result += PathDelim;
        Result += Part;
    }
    // A trailing delimiter survives: in "/home", "x/../y/" gives "/home/y/". When no part is left
    // the result is "/". Full cannot be empty here, so back() is valid.
    const bool TrailingDelim = Full.back() == PathDelim;
    if (Result.empty() || TrailingDelim)
        Result += PathDelim;
    return Result;
}

bool FileExists(std::string_view FileName)
{
    struct stat St;
    // stat follows symbolic links, so a link whose target is missing counts as not existing.
    // Devices and pipes do count.
    return stat(std::string(FileName).c_str(), &St) == 0 && !S_ISDIR(St.st_mode);
}

bool DirectoryExists(std::string_view Directory)
{
    struct stat St;
    return stat(std::string(Directory).c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

bool CreateDir(std::string_view Directory)
{
    return mkdir(std::string(Directory).c_str(), 0777) == 0;
}

bool ForceDirectories(std::string_view Directory)
{
    // Expanding first takes ".." out of the text, so ForceFolders does not create a folder merely
    // to step back out of it.
    return !Directory.empty() && ForceFolders(ExpandFileName(Directory), 0777) == 0;
}

int ForceFolders(std::string_view Directory, unsigned Mode, std::string* FailedFolder)
{
    std::string Path(Directory);
    // Without trailing slashes the last step is the wanted folder itself. The size test keeps "/".
    while (Path.size() > 1 && Path.back() == '/')
        Path.pop_back();
    struct stat St;
    // Answers at once for a folder that exists, which covers the root, and gives ENOENT for an
    // empty name.
    if (Path.empty() || (stat(Path.c_str(), &St) == 0 && S_ISDIR(St.st_mode)))
        return Path.empty() ? ENOENT : 0;
    // Starting at 1 passes over a leading slash, so no step is empty: "/a/b" tries "/a" and then
    // "/a/b".
    for (std::size_t End = Path.find('/', 1);; End = Path.find('/', End + 1)) {
        const bool Last = End == std::string::npos;
        const std::string Step = Path.substr(0, Last ? Path.size() : End);
        // "a//b" walks "a" once.
        if (!Last && Path[End - 1] == '/')
            continue;
        if (mkdir(Step.c_str(), static_cast<mode_t>(Mode)) != 0) {
            // Saved before stat below can overwrite errno.
            const int Error = errno;
            // Made meanwhile by another process, or there all along: go on. A
            // file in the way fails at the next step, as "Not a directory".
            const bool Folder = stat(Step.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
            // Whatever mkdir reported, an existing folder is good enough. If the last step is
            // blocked by a file, EEXIST itself is the answer.
            if (!Folder && (Last || Error != EEXIST)) {
                if (FailedFolder)
                    *FailedFolder = Step;
                return Error;
            }
        }
        if (Last)
            return 0;
    }
}

namespace {

// The file FileName stands for: a symbolic link followed to its target (a
// relative target read from the link's folder), so that the link stays and
// its target gets the new content, as editors do. Answers 0, or ELOOP for
// links that go round or run too deep.
int FollowLinks(const std::string& FileName, std::string& Target)
{
    constexpr int MaxLinks = 40;  // as the kernel allows
    Target = FileName;
    for (int Link = 0; Link < MaxLinks; ++Link) {
        struct stat St;
        // lstat looks at the link itself, where stat would already have followed it. A failure
        // also ends the walk with 0, so a target that does not exist yet can be created by the
        // caller.
        if (lstat(Target.c_str(), &St) != 0 || !S_ISLNK(St.st_mode))
            return 0;  // the file, or a name not made yet
        std::string Points(PATH_MAX, '\0');
        const ssize_t N = readlink(Target.c_str(), Points.data(), Points.size());
        // readlink cuts a long target without an error, so a completely filled buffer is refused
        // as possibly incomplete.
        if (N <= 0 || static_cast<std::size_t>(N) >= Points.size())
            return N < 0 ? errno : ENAMETOOLONG;
        Points.resize(static_cast<std::size_t>(N));
        if (Points.front() != '/') {
            const std::size_t Slash = Target.rfind('/');
            // A link "/etc/a" pointing to "b/c" leads to "/etc/b/c". A Target without a slash
            // needs no prefix.
            Points.insert(0, Slash == std::string::npos ? std::string() : Target.substr(0, Slash + 1));
        }
        Target = std::move(Points);
    }
    return ELOOP;
}

} // namespace

int ReplaceFileContent(const std::string& LinkOrFile, std::string_view Bytes)
{
    std::string FileName;
    if (const int Error = FollowLinks(LinkOrFile, FileName))
        return Error;
    // Built from the resolved name, so the new file lies in the target's own folder; rename cannot
    // cross file systems.
    std::string TempName = FileName + ".XXXXXX";
    // mkostemp writes the chosen name into TempName, which the later rename and unlink rely on.
    const int Fd = mkostemp(TempName.data(), O_CLOEXEC);
    if (Fd < 0)
        return errno;
    struct stat Old;
    // Takes the old file's permission bits, or 0600 when there is no old file.
    const mode_t Mode = stat(FileName.c_str(), &Old) == 0 ? (Old.st_mode & 07777) : 0600;
    int Error = 0;
    // write may accept just a part, so the loop drops what was written and goes on. An interrupted
    // call is repeated, and a write of zero bytes becomes EIO, since it would otherwise loop
    // without progress.
    while (!Bytes.empty() && Error == 0) {
        const ssize_t N = write(Fd, Bytes.data(), Bytes.size());
        if (N > 0)
            Bytes.remove_prefix(static_cast<std::size_t>(N));
        else if (N == 0)
            Error = EIO;
        else if (errno != EINTR)
            Error = errno;
    }
    // The data must be on disk before the rename; otherwise a crash could leave the name pointing
    // at a file with missing content.
    if (Error == 0 && (fchmod(Fd, Mode) != 0 || fsync(Fd) != 0))
        Error = errno;
    // close can report a late write error. An earlier error is kept, as it names the first step
    // that failed.
    if (close(Fd) != 0 && Error == 0)
        Error = errno;
    if (Error == 0 && std::rename(TempName.c_str(), FileName.c_str()) != 0)
        Error = errno;
    if (Error != 0) {
        // Reached with the rename not done, so the old file is still in place and the temporary
        // one has to go.
        unlink(TempName.c_str());
        return Error;
    }
    // The rename itself reaches the disk with its folder.
    const std::size_t Slash = FileName.rfind('/');
    const std::string Folder = Slash == std::string::npos ? "." : FileName.substr(0, Slash + 1);
    const int Dir = open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // By now the new content stands under its name, so the outcome of this step does not change
    // the answer.
    if (Dir >= 0) {
        fsync(Dir);
        close(Dir);
    }
    return 0;
}

int ReadFileContent(const std::string& FileName, std::string& Bytes, std::size_t Limit)
{
    Bytes.clear();
    const int Fd = open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0)
        return errno;
    int Error = 0;
    struct stat St;
    // The size is used for regular files alone, to refuse a large one before reading and to
    // reserve memory once.
    if (fstat(Fd, &St) == 0 && S_ISREG(St.st_mode)) {
        if (static_cast<std::uint64_t>(St.st_size) > Limit)
            Error = EFBIG;
        else
            Bytes.reserve(static_cast<std::size_t>(St.st_size));
    }
    // The size is only a hint: the file may grow, and some report none.
    char Buffer[65536];
    while (Error == 0) {
        const ssize_t N = read(Fd, Buffer, sizeof Buffer);
        if (N == 0)
            break;
        if (N < 0) {
            if (errno != EINTR)
                Error = errno;
        } else if (static_cast<std::size_t>(N) > Limit - Bytes.size()) {
            // Comparing N with the room left avoids a sum that could overflow under the default
            // Limit. Bytes never exceeds Limit, so the subtraction cannot wrap.
            Error = EFBIG;
        } else {
            Bytes.append(Buffer, static_cast<std::size_t>(N));
        }
    }
    close(Fd);
    if (Error != 0)
        Bytes.clear();
    return Error;
}

TFileLock::TFileLock(std::string_view FileName)
{
    const std::string LockName = std::string(FileName) + ".lock";
    // O_CLOEXEC keeps a program started by this process from inheriting the descriptor, which
    // would hold the lock after this object is gone.
    FFd = open(LockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (FFd < 0) {
        FError = errno;
        return;
    }
    // Waits until the present holder lets go, and resumes after a signal. The lock belongs to this
    // open of the file, so a thread that already holds a TFileLock for the same name would wait
    // for itself.
    while (flock(FFd, LOCK_EX) != 0) {
        if (errno == EINTR)
            continue;
        FError = errno;
        close(FFd);
        // Makes Locked() false and keeps the destructor from closing the descriptor again.
        FFd = -1;
        return;
    }
}

TFileLock::~TFileLock()
{
    // Closing the descriptor releases the lock.
    if (FFd >= 0)
        close(FFd);
}

bool DeleteFile(std::string_view FileName)
{
    // Removes a symbolic link itself and leaves its target; a folder is refused.
    return unlink(std::string(FileName).c_str()) == 0;
}

bool RenameFile(std::string_view OldName, std::string_view NewName)
{
    const std::string From(OldName);
    const std::string To(NewName);
    // As on the original platform, an existing target is not replaced.
    if (renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL and ENOSYS mean that the flag or the call is not supported here. Other errors, EEXIST
    // among them, are final.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // The file system cannot refuse atomically: check, then rename.
    struct stat St;
    // lstat makes a link with a missing target count as an existing name too.
    if (lstat(To.c_str(), &St) == 0)
        return false;
    return std::rename(From.c_str(), To.c_str()) == 0;
}

bool FileAge(std::string_view FileName, TDateTime& DateTime)
{
    struct stat St;
    if (stat(std::string(FileName).c_str(), &St) != 0)
        return false;
    std::tm Local{};
    if (localtime_r(&St.st_mtim.tv_sec, &Local) == nullptr)
        return false;
    // tm_year counts from 1900 and tm_mon from 0. A leap second can give 60, which is held at 59.
    // Nanoseconds divided by a million give 0 to 999 milliseconds.
    DateTime = EncodeDate(Local.tm_year + 1900, Local.tm_mon + 1, Local.tm_mday)
               + EncodeTime(Local.tm_hour, Local.tm_min, std::min(Local.tm_sec, 59),
                            static_cast<int>(St.st_mtim.tv_nsec / 1000000));
    return true;
}

std::string SysErrorMessage(int ErrorCode)
{
    if (ErrorCode == ErrorSharingViolation)
        return "The process cannot access the file because it is being used by another process";
    char Buffer[256];
    // This strerror_r returns the text's address, which need not be Buffer, so its result is used.
    // The text is copied into the string before Buffer goes away.
    return strerror_r(ErrorCode, Buffer, sizeof Buffer);
}

TGUID CreateGUID()
{
    std::array<std::uint8_t, 16> Bytes{};
    std::size_t Got = 0;
    while (Got < Bytes.size()) {
        // A call may deliver fewer bytes than asked, so Got marks where the next one continues.
        const ssize_t N = getrandom(Bytes.data() + Got, Bytes.size() - Got, 0);
        if (N < 0) {
            if (errno == EINTR)
                continue;
            throw EOSError(PlatformText("Impossible de créer un GUID : ") + SysErrorMessage(errno), errno);
        }
        Got += static_cast<std::size_t>(N);
    }
    TGUID G;
    // The first byte is the most significant, the same order StringToGUID uses, so writing and
    // reading agree.
    G.D1 = static_cast<std::uint32_t>(Bytes[0]) << 24 | static_cast<std::uint32_t>(Bytes[1]) << 16
           | static_cast<std::uint32_t>(Bytes[2]) << 8 | Bytes[3];
    G.D2 = static_cast<std::uint16_t>(Bytes[4] << 8 | Bytes[5]);
    // Version 4 (random), variant 1 (RFC 4122).
    G.D3 = static_cast<std::uint16_t>(((Bytes[6] & 0x0F) | 0x40) << 8 | Bytes[7]);
    for (std::size_t I = 0; I < 8; ++I)
        G.D4[I] = Bytes[8 + I];
    // Keeps six random bits and sets the top two to 10: 0xFF becomes 0xBF. The fourth group of the
    // text thus starts with 8, 9, A or B.
    G.D4[0] = static_cast<std::uint8_t>((G.D4[0] & 0x3F) | 0x80);
    return G;
}

std::string GUIDToString(const TGUID& Guid)
{
    // 32 digits, four hyphens and two braces make 38 characters, plus the terminating zero.
    char Buffer[39];
    std::snprintf(Buffer, sizeof Buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(Guid.D1), static_cast<unsigned>(Guid.D2), static_cast<unsigned>(Guid.D3),
                  Guid.D4[0], Guid.D4[1], Guid.D4[2], Guid.D4[3], Guid.D4[4], Guid.D4[5], Guid.D4[6], Guid.D4[7]);
    return Buffer;
}

TGUID StringToGUID(std::string_view S)
{
    // Builds the exception without throwing it, so that each check below throws at its own place.
    const auto Invalid = [S] { return EConvertError("'" + std::string(S) + "' is not a valid GUID value"); };
    if (S.size() != 38 || S.front() != '{' || S.back() != '}')
        throw Invalid();
    // Hexadecimal digits between the braces, hyphens at their fixed places.
    std::array<std::uint8_t, 16> Bytes{};
    std::size_t Nibbles = 0;
    for (std::size_t I = 1; I < 37; ++I) {
        // These are positions in S, counted with the opening brace at 0. The 32 positions left
        // hold the digits of 16 bytes.
        if (I == 9 || I == 14 || I == 19 || I == 24) {
            if (S[I] != '-')
                throw Invalid();
            continue;
        }
        const int D = HexNibble(S[I]);
        if (D < 0)
            throw Invalid();
        // The first digit of a pair moves up when the second arrives: "4B" gives 0x04, then 0x4B.
        // The version and variant bits are not checked.
        Bytes[Nibbles / 2] = static_cast<std::uint8_t>(Bytes[Nibbles / 2] << 4 | D);
        ++Nibbles;
    }
    TGUID G;
    G.D1 = static_cast<std::uint32_t>(Bytes[0]) << 24 | static_cast<std::uint32_t>(Bytes[1]) << 16
           | static_cast<std::uint32_t>(Bytes[2]) << 8 | Bytes[3];
    G.D2 = static_cast<std::uint16_t>(Bytes[4] << 8 | Bytes[5]);
    G.D3 = static_cast<std::uint16_t>(Bytes[6] << 8 | Bytes[7]);
    for (std::size_t I = 0; I < 8; ++I)
        G.D4[I] = Bytes[8 + I];
    return G;
}

namespace {

// Trivially destructible, so no destructor runs at thread or process exit.
std::mt19937& Generator()
{
    // One engine per thread needs no lock, but a Randomize on one thread leaves the others
    // unchanged.
    thread_local std::mt19937 Engine;
    return Engine;
}

} // namespace

int Random(int Range)
{
    if (Range <= 0)
        return 0;
    // Both bounds are inclusive, hence Range - 1.
    std::uniform_int_distribution<int> Dist(0, Range - 1);
    return Dist(Generator());
}

double Random()
{
    // A 32-bit draw over 2^32 never reaches 1.
    return static_cast<double>(Generator()()) / 4294967296.0;
}

void Randomize()
{
    std::uint32_t Seed = 0;
    // If the system source does not deliver the full four bytes, the clock in seconds serves as
    // the seed.
    if (getrandom(&Seed, sizeof Seed, 0) != sizeof Seed)
        Seed = static_cast<std::uint32_t>(std::time(nullptr));
    Generator().seed(Seed);
}
