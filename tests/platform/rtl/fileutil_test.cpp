/*
 * Exercises file name handling, file and folder operations, GUID text and random numbers against
 * the real file system. Tests that touch files work in their own TTempFolder and read results back
 * through separate calls such as stat, ReadFileBytes or FolderNames. ForceFolders,
 * ReplaceFileContent and ReadFileContent return 0 or an errno value, while the older style of call
 * answers true or false. Two tests fork a child process, one to confine a resource limit and one
 * to compete for a lock, and collect its outcome through the exit status.
 */
#include "fileutil.h"

#include "sysutils.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <filesystem>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(FileNames, SplitIntoFolderNameAndExtension)
{
    const struct
    {
        const char* Name;
        const char* Path;
        const char* Dir;
        const char* File;
        const char* Ext;
    } Cases[] = {
        {"/home/u/report.tar.gz", "/home/u/", "/home/u", "report.tar.gz", ".gz"},
        {"/home/u.d/readme", "/home/u.d/", "/home/u.d", "readme", ""},
        {"name.txt", "", "", "name.txt", ".txt"},
        {"/top", "/", "/", "top", ""},
        {"dir/", "dir/", "dir", "", ""},
        {"", "", "", "", ""},
    };
    // The extension runs from the last dot of the name part, so report.tar.gz gives .gz and the
    // dot in the folder u.d does not count. The path keeps its final slash and the folder drops
    // it, except for the root, which stays "/".
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(ExtractFilePath(C.Name), C.Path);
        EXPECT_EQ(ExtractFileDir(C.Name), C.Dir);
        EXPECT_EQ(ExtractFileName(C.Name), C.File);
        EXPECT_EQ(ExtractFileExt(C.Name), C.Ext);
    }
}

TEST(FileNames, ChangeTheExtension)
{
    EXPECT_EQ(ChangeFileExt("/a/b.txt", ".ini"), "/a/b.ini");
    EXPECT_EQ(ChangeFileExt("/a.d/b", ".ini"), "/a.d/b.ini");
    EXPECT_EQ(ChangeFileExt("b.tar.gz", ""), "b.tar");
}

TEST(FileNames, AddAndDropTheTrailingDelimiter)
{
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/a/"), "/a");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/a"), "/a");
    // The root keeps its slash, since removing it would leave an empty name.
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
}

TEST(FileNames, ExpandAgainstTheCurrentFolder)
{
    char Cwd[4096];
    ASSERT_NE(getcwd(Cwd, sizeof Cwd), nullptr);
    // In the root folder getcwd gives "/", and appending "/x.txt" to that would expect two
    // slashes, so the prefix is empty there.
    const std::string Here = std::string(Cwd) == "/" ? "" : Cwd;
    EXPECT_EQ(ExpandFileName("x.txt"), Here + "/x.txt");
    EXPECT_EQ(ExpandFileName("/a/./b/../c//d"), "/a/c/d");
    EXPECT_EQ(ExpandFileName("/a/b/"), "/a/b/");
    // Going up from the root stays at the root.
    EXPECT_EQ(ExpandFileName("/../.."), "/");
    // An empty name stays empty and does not become the current folder.
    EXPECT_EQ(ExpandFileName(""), "");
}

TEST(Files, ExistCreateRenameAndDelete)
{
    const TTempFolder Temp;
    const std::string& Root = Temp.Path();
    const std::string Deep = Root + "/a/b/c";
    EXPECT_FALSE(DirectoryExists(Deep));
    EXPECT_TRUE(ForceDirectories(Deep + "/"));
    EXPECT_TRUE(DirectoryExists(Deep));
    EXPECT_TRUE(ForceDirectories(Deep));
    // CreateDir fails on a folder that exists, whereas ForceDirectories just above counts it as
    // success.
    EXPECT_FALSE(CreateDir(Deep));
    EXPECT_FALSE(ForceDirectories(""));

    const std::string File = Deep + "/f.txt";
    // The unnamed stream is destroyed at the end of the statement, so the file is written and
    // closed before the checks that follow.
    std::ofstream(File) << "x";
    EXPECT_TRUE(FileExists(File));
    EXPECT_FALSE(FileExists(Deep));
    EXPECT_FALSE(DirectoryExists(File));
    // A file where a folder should go.
    EXPECT_FALSE(ForceDirectories(File + "/sub"));

    const std::string Other = Deep + "/g.txt";
    std::ofstream(Other) << "y";
    EXPECT_FALSE(RenameFile(File, Other)) << "an existing target is kept";
    EXPECT_TRUE(DeleteFile(Other));
    EXPECT_TRUE(RenameFile(File, Other));
    EXPECT_FALSE(FileExists(File));
    EXPECT_TRUE(FileExists(Other));
    EXPECT_TRUE(DeleteFile(Other));
    EXPECT_FALSE(DeleteFile(Other));
}

TEST(Files, ForceFoldersMakesParentsAndNamesTheStepThatFailed)
{
    TTempFolder Temp;
    const std::string File = Temp.Write("file", "x");
    // The rows run in order: the second relies on the folders made by the first. Failed names the
    // step that was refused, so a file on the way reports file/sub, the first folder that could
    // not be made, and neither the file itself nor the full path. It is empty on success and for
    // an empty name.
    const struct
    {
        const char* Name;
        std::string Path;
        int Error;
        std::string Failed;
    } Cases[] = {
        {"three new levels", Temp.File("a/b//c/"), 0, ""},
        {"made already", Temp.File("a/b"), 0, ""},
        {"a file on the way", File + "/sub/deeper", ENOTDIR, File + "/sub"},
        {"a file in its place", File, EEXIST, File},
        {"no name", "", ENOENT, ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::string Failed;
        EXPECT_EQ(ForceFolders(C.Path, 0700, &Failed), C.Error);
        EXPECT_EQ(Failed, C.Failed);
    }
    struct stat St{};
    ASSERT_EQ(stat(Temp.File("a/b/c").c_str(), &St), 0);
    // The mode 0700 has no group or other bits, so a umask that clears just those leaves it
    // unchanged.
    EXPECT_EQ(St.st_mode & 0777, 0700u);
}

// The names in Folder, sorted.
std::set<std::string> FolderNames(const std::string& Folder)
{
    // Directory iteration leaves out "." and "..", so comparing the whole set also shows that no
    // extra file, such as a temporary, stayed behind.
    std::set<std::string> Names;
    for (const auto& Entry : std::filesystem::directory_iterator(Folder))
        Names.insert(Entry.path().filename().string());
    return Names;
}

TEST(Files, ReplaceFileContentKeepsThePermissionsOrTheOldFile)
{
    TTempFolder Temp;
    const std::string Name = Temp.File("settings.xml");
    ASSERT_EQ(ReplaceFileContent(Name, "first"), 0);
    EXPECT_EQ(ReadFileBytes(Name), "first");
    struct stat St{};
    ASSERT_EQ(stat(Name.c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 07777, 0600u) << "a new file is its owner's only";

    // 0640 differs from the 0600 given to a new file, so the later check can tell kept permissions
    // from fresh ones.
    ASSERT_EQ(chmod(Name.c_str(), 0640), 0);
    ASSERT_EQ(ReplaceFileContent(Name, "second"), 0);
    EXPECT_EQ(ReadFileBytes(Name), "second");
    ASSERT_EQ(stat(Name.c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 07777, 0640u);

    // A write cut short (a file-size limit refuses root too), in a child so
    // that the limit stays there: the old file stays, no temporary is left.
    const pid_t Child = fork();
    if (Child == 0) {
        // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with
        // EFBIG, which the function can then report.
        signal(SIGXFSZ, SIG_IGN);
        // Four bytes are fewer than the 22 of the new content, so the write cannot complete.
        const rlimit Limit{4, 4};
        setrlimit(RLIMIT_FSIZE, &Limit);
        // The errno value travels as the exit status. _exit runs no destructors, so the child does
        // not destroy its copy of Temp while the parent still uses the folder.
        _exit(ReplaceFileContent(Name, "a longer third content"));
    }
    int Status = 0;
    ASSERT_EQ(waitpid(Child, &Status, 0), Child);
    // WEXITSTATUS has a meaning only after a normal exit, so this must hold first.
    ASSERT_TRUE(WIFEXITED(Status));
    EXPECT_EQ(WEXITSTATUS(Status), EFBIG);
    EXPECT_EQ(ReadFileBytes(Name), "second");
    EXPECT_EQ(FolderNames(Temp.Path()), std::set<std::string>{"settings.xml"});

    EXPECT_EQ(ReplaceFileContent(Temp.File("missing/x"), "y"), ENOENT);
}

TEST(Files, ReplaceFileContentWritesThroughSymbolicLinks)
{
    TTempFolder Temp;
    ASSERT_TRUE(ForceDirectories(Temp.File("real")));
    Temp.Write("real/settings.xml", "old");
    // A relative link target is resolved from the folder holding the link, not from the current
    // folder.
    ASSERT_EQ(symlink("real/settings.xml", Temp.File("relative").c_str()), 0);
    ASSERT_EQ(symlink(Temp.File("relative").c_str(), Temp.File("chain").c_str()), 0);
    ASSERT_EQ(symlink("real/made.xml", Temp.File("dangling").c_str()), 0);
    // This link points to itself, so following it never reaches a file and ends in ELOOP.
    ASSERT_EQ(symlink("loop", Temp.File("loop").c_str()), 0);
    const struct { const char* Link; const char* Target; } Cases[] = {
        {"relative", "real/settings.xml"},
        {"chain", "real/settings.xml"},
        {"dangling", "real/made.xml"},  // its target is made
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Link);
        // The link's own name serves as the content, so each pass writes something different. The
        // first two rows share a target, and chain must replace the text that relative left there.
        ASSERT_EQ(ReplaceFileContent(Temp.File(C.Link), C.Link), 0);
        EXPECT_EQ(ReadFileBytes(Temp.File(C.Target)), C.Link);
        struct stat St{};
        // lstat looks at the link itself; stat would follow it and report the target.
        ASSERT_EQ(lstat(Temp.File(C.Link).c_str(), &St), 0);
        EXPECT_TRUE(S_ISLNK(St.st_mode)) << "the link stays a link";
    }
    EXPECT_EQ(ReplaceFileContent(Temp.File("loop"), "x"), ELOOP);
    // made.xml comes from the dangling link, and the exact set shows that no temporary was left
    // beside the targets.
    EXPECT_EQ(FolderNames(Temp.File("real")), (std::set<std::string>{"made.xml", "settings.xml"}));
}

TEST(Files, ReadFileContentAnswersTheBytesOrWhyNot)
{
    TTempFolder Temp;
    // The length is given because the text holds zero bytes, at which a plain literal would be cut
    // short.
    const std::string WithNuls("a\0b\0\0c\n", 7);
    const std::string Large(200000, 'x');  // more than one read
    Temp.Write("empty", "");
    Temp.Write("nuls", WithNuls);
    Temp.Write("large", Large);
    Temp.Write("plain", "content");
    ASSERT_TRUE(ForceDirectories(Temp.File("folder")));
    struct TCase
    {
        const char* Name;
        std::size_t Limit;
        int Error;
        std::string Bytes;
    };
    const std::size_t None = std::numeric_limits<std::size_t>::max();
    // The limit is inclusive: the seven bytes of nuls pass with a limit of 7 and give EFBIG with
    // 6, and an empty file passes with a limit of 0.
    const TCase Cases[] = {
        {"missing", None, ENOENT, ""},
        {"plain/below", None, ENOTDIR, ""},
        {"folder", None, EISDIR, ""},
        {"empty", None, 0, ""},
        {"empty", 0, 0, ""},
        {"nuls", None, 0, WithNuls},
        {"nuls", 7, 0, WithNuls},
        {"nuls", 6, EFBIG, ""},
        {"large", None, 0, Large},
        {"large", Large.size() - 1, EFBIG, ""},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(std::string(C.Name) + " limit " + std::to_string(C.Limit));
        // Starting with text in Bytes shows that a failed read empties it and a successful one
        // replaces it, without appending.
        std::string Bytes = "left over";
        EXPECT_EQ(ReadFileContent(Temp.File(C.Name), Bytes, C.Limit), C.Error);
        EXPECT_EQ(Bytes, C.Bytes);
    }

    // Unreadable by permission; root reads it all the same.
    const std::string Locked = Temp.Write("locked", "secret");
    ASSERT_EQ(chmod(Locked.c_str(), 0), 0);
    std::string Bytes;
    if (geteuid() != 0) {
        EXPECT_EQ(ReadFileContent(Locked, Bytes), EACCES);
        EXPECT_EQ(Bytes, "");
    }
}

TEST(Files, FileLockLetsOneProcessAtATimeChangeAFile)
{
    TTempFolder Temp;
    const std::string Counter = Temp.Write("counter", "0");
    // Each adds one, Rounds times, by reading and writing the whole file:
    // without the lock, the two overwrite each other's counts.
    constexpr int Rounds = 100;
    const auto AddRounds = [&] {
        for (int I = 0; I < Rounds; ++I) {
            // The lock lasts for one pass of the loop and is released as the pass ends, which
            // gives the other process its turn. It must be taken before the read: if both read 5,
            // both would write 6 and one count would be lost.
            TFileLock Lock(Counter);
            if (!Lock.Locked())
                return false;
            const int Value = std::stoi(ReadFileBytes(Counter));
            if (ReplaceFileContent(Counter, std::to_string(Value + 1)) != 0)
                return false;
        }
        return true;
    };
    const pid_t Child = fork();
    if (Child == 0)
        _exit(AddRounds() ? 0 : 1);
    // The parent runs its rounds before waiting for the child, so that the two can overlap and
    // contend for the lock.
    EXPECT_TRUE(AddRounds());
    int Status = 0;
    ASSERT_EQ(waitpid(Child, &Status, 0), Child);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
    // Two processes with 100 rounds each must reach 200; a lost update would leave less.
    EXPECT_EQ(ReadFileBytes(Counter), std::to_string(2 * Rounds));
    // The lock uses a file of its own beside the counter, and that file remains after the locks
    // are released.
    EXPECT_TRUE(FileExists(Counter + ".lock"));

    TFileLock Refused(Temp.File("missing/file"));
    EXPECT_FALSE(Refused.Locked());
    EXPECT_EQ(Refused.Error(), ENOENT);
}

TEST(Files, AgeIsTheLocalModificationTime)
{
    const TTempFolder Temp;
    const std::string& Root = Temp.Path();
    const std::string File = Root + "/f";
    std::ofstream(File) << "x";
    // 2024-07-01 12:30:15 UTC is 14:30:15 in Paris (summer time).
    const char* OldTZ = std::getenv("TZ");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    const std::string SavedTZ = OldTZ ? OldTZ : "";
    setenv("TZ", "Europe/Paris", 1);
    // tzset makes the C library read the changed TZ, and is called again once the old value is
    // back.
    tzset();
    // The first entry is the access time and the second the modification time.
    const timespec Times[2] = {{1719837015, 0}, {1719837015, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, File.c_str(), Times, 0), 0);
    double Age = 0;
    ASSERT_TRUE(FileAge(File, Age));
    // Days are counted from 1899-12-30, which makes 2024-07-01 day 45474. The time is a fraction
    // of a day: 14:30:15 is 52215 seconds, or about 0.6043.
    const double Expected = 45474 + (14 * 3600 + 30 * 60 + 15) / 86400.0;
    EXPECT_NEAR(Age, Expected, 1e-9);
    EXPECT_FALSE(FileAge(Root + "/missing", Age));
    // An unset TZ is removed again instead of being set to an empty string, which is a different
    // state.
    if (OldTZ)
        setenv("TZ", SavedTZ.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(Guids, RoundTripThroughText)
{
    const TGUID G = CreateGUID();
    const std::string Text = GUIDToString(G);
    // 32 hex digits, four hyphens and two braces make 38 characters.
    ASSERT_EQ(Text.size(), 38u);
    // With the brace at index 0, index 15 is the first digit of the third group, which holds the
    // version, and index 20 is the first of the fourth, whose top bits 10 allow 8, 9, A or B.
    EXPECT_EQ(Text[15], '4') << "version 4";
    EXPECT_NE(std::string("89AB").find(Text[20]), std::string::npos) << "RFC 4122 variant";
    EXPECT_EQ(StringToGUID(Text), G);
    EXPECT_NE(CreateGUID(), G);

    const TGUID Known = StringToGUID("{00112233-4455-6677-8899-aabbccddeeff}");
    EXPECT_EQ(Known.D1, 0x00112233u);
    EXPECT_EQ(Known.D2, 0x4455);
    EXPECT_EQ(Known.D3, 0x6677);
    // D4 holds the last two groups as bytes in the order they are written, from 88 to FF.
    EXPECT_EQ(Known.D4[0], 0x88);
    EXPECT_EQ(Known.D4[7], 0xFF);
    // Lower-case digits are accepted, but the text produced is in upper case.
    EXPECT_EQ(GUIDToString(Known), "{00112233-4455-6677-8899-AABBCCDDEEFF}");
}

TEST(Guids, MalformedTextRaisesAConversionError)
{
    // In turn: empty, one digit short, the right length of 38 but without braces, a plus sign in
    // place of a hyphen, and a letter that is not a hex digit.
    for (const char* Bad : {"", "{00112233-4455-6677-8899-aabbccddeef}", "00112233-4455-6677-8899-aabbccddeeff00",
                            "{00112233-4455-6677-8899+aabbccddeeff}", "{0011223G-4455-6677-8899-aabbccddeeff}"}) {
        SCOPED_TRACE(Bad);
        try {
            StringToGUID(Bad);
            // Reached just when no exception was thrown. An exception of another type leaves the
            // test body and is reported by the framework as a failure.
            ADD_FAILURE() << "accepted";
        } catch (const EConvertError& E) {
            EXPECT_EQ(E.Message(), "'" + std::string(Bad) + "' is not a valid GUID value");
        }
    }
}

TEST(RandomNumbers, StayInTheirRange)
{
    Randomize();
    std::set<int> Seen;
    for (int I = 0; I < 1000; ++I) {
        const int R = Random(10);
        ASSERT_GE(R, 0);
        ASSERT_LT(R, 10);
        Seen.insert(R);
        const double F = Random();
        ASSERT_GE(F, 0.0);
        ASSERT_LT(F, 1.0);
    }
    // With even odds, the chance that 1000 draws miss one of ten values is about 1 in 10 to the
    // 45th, so this does not fail by bad luck.
    EXPECT_EQ(Seen.size(), 10u);
    // A range of zero or below answers 0.
    EXPECT_EQ(Random(0), 0);
    EXPECT_EQ(Random(-3), 0);
}
