/*
 * Checks TRegistry, which keeps registry keys and typed values in one text file per root key,
 * under a folder taken from the environment. The fixture points that folder into a temporary one,
 * so a test starts with no store. Tests write through one access mode and read back through
 * another, or place a hive file by hand and then open it. The others check the folder choice,
 * damaged files and a store without write permission, the last in a child process.
 */
#include "registry.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Reads in binary mode, so comparisons before and after are byte for byte. A file that cannot be
// opened gives an empty string.
std::string ReadFile(const fs::path& Path)
{
    std::ifstream In(Path, std::ios::binary);
    std::ostringstream Out;
    Out << In.rdbuf();
    return Out.str();
}

// Each test gets its own registry folder.
class Registry : public testing::Test
{
protected:
    // The variable is process-wide, so it must be set before a test opens a key, and TearDown
    // removes it before the next test.
    void SetUp() override { ::setenv("MONITEUR_REGISTRY_DIR", FFolder.c_str(), 1); }
    void TearDown() override { ::unsetenv("MONITEUR_REGISTRY_DIR"); }

    // Must stay declared before FFolder: members are initialised in this order and FFolder's
    // initialiser calls FTemp.
    TTempFolder FTemp;
    std::string FFolder = FTemp.File("store");
};

} // namespace

TEST_F(Registry, ValuesReadBackByTypeWhateverTheirNameCase)
{
    {
        // This writer is destroyed at the end of the block, so the reads below cannot be answered
        // from its memory.
        TRegistry Reg;
        ASSERT_TRUE(Reg.OpenKey("\\SOFTWARE\\Tarvel\\Brontel", true));
        Reg.WriteString("Text", "first");
        Reg.WriteString("", "default value");
        Reg.WriteInteger("Negative", -5);
        // The length is given because the first byte is zero, which would end a plain C string at
        // once.
        Reg.WriteBinaryData("Blob", std::string("\0\xFF\x01", 3));
        Reg.WriteString("text", "replaced");  // same value, other case
    }
    TRegistry Reg;
    ASSERT_TRUE(Reg.OpenKeyReadOnly("software\\TARVEL\\brontel"));
    EXPECT_EQ(Reg.CurrentPath(), "SOFTWARE\\Tarvel\\Brontel");  // as created
    EXPECT_EQ(Reg.ReadString("TEXT"), "replaced");
    EXPECT_EQ(Reg.ReadString(""), "default value");
    EXPECT_EQ(Reg.ReadInteger("negative"), -5);
    EXPECT_EQ(Reg.ReadBinaryData("Blob"), std::string("\0\xFF\x01", 3));
    EXPECT_EQ(Reg.GetDataType("Blob"), rdBinary);
    EXPECT_EQ(Reg.GetDataType("Negative"), rdInteger);
    // Asking for the type of a missing value is an answer, not an error, unlike reading it as a
    // number.
    EXPECT_EQ(Reg.GetDataType("Missing"), rdUnknown);

    // Any byte survives the file, and an existing key opens for writing.
    ASSERT_TRUE(Reg.OpenKey("\\SOFTWARE\\Tarvel\\Brontel\\", false));
    EXPECT_EQ(Reg.CurrentPath(), "SOFTWARE\\Tarvel\\Brontel");
    // Tab, line break and percent sign have a meaning in the hive file: field separator, end of
    // record and start of an escape. They must be escaped on writing, and "100%25" must come back
    // as it is, not shortened to "100%".
    Reg.WriteString("Text", "tab\there\r\nnew line 100%25 \xE2\x82\xAC");
    ASSERT_TRUE(Reg.OpenKeyReadOnly("\\SOFTWARE\\Tarvel\\Brontel"));
    EXPECT_EQ(Reg.ReadString("Text"), "tab\there\r\nnew line 100%25 \xE2\x82\xAC");
}

TEST_F(Registry, OpenCreatesOnlyWhenAskedWithParents)
{
    TRegistry Reg;
    EXPECT_FALSE(Reg.OpenKey("\\A\\B\\C", false));
    EXPECT_FALSE(Reg.OpenKeyReadOnly("\\A\\B\\C"));
    // Failed opens must leave nothing on disk, not even the folder.
    EXPECT_FALSE(fs::exists(FFolder));

    ASSERT_TRUE(Reg.OpenKey("\\A\\B\\C", true));
    // Creating C also created A and A\B, so each opens by itself. The leading backslash is
    // optional.
    EXPECT_TRUE(Reg.OpenKeyReadOnly("A\\B"));
    EXPECT_TRUE(Reg.OpenKeyReadOnly("\\A"));
    EXPECT_TRUE(Reg.OpenKeyReadOnly("\\"));
    // An empty name between two backslashes is refused even when creation is asked for. The
    // failure also closes the root key opened just before, so a later write cannot land in the
    // wrong key.
    EXPECT_FALSE(Reg.OpenKey("\\A\\\\B", true));
    EXPECT_FALSE(Reg.KeyOpen());
}

TEST_F(Registry, HivesAreSeparateFiles)
{
    TRegistry Reg;
    // The root key decides which file is used, so it has to be set before the open. The same path
    // is then looked up in two other hives, where it must not exist.
    Reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(Reg.OpenKey("\\SOFTWARE\\X", true));
    Reg.WriteString("Where", "machine");
    Reg.SetRootKey(HKEY_CURRENT_USER);
    EXPECT_FALSE(Reg.OpenKeyReadOnly("\\SOFTWARE\\X"));
    Reg.SetRootKey(HKEY_CLASSES_ROOT);
    EXPECT_FALSE(Reg.OpenKeyReadOnly("\\SOFTWARE\\X"));

    EXPECT_EQ(HiveFileName(HKEY_LOCAL_MACHINE), FFolder + "/HKEY_LOCAL_MACHINE.hive");
    EXPECT_EQ(HiveFileName(HKEY_CURRENT_USER), FFolder + "/HKEY_CURRENT_USER.hive");
    EXPECT_EQ(HiveFileName(HKEY_CLASSES_ROOT), FFolder + "/HKEY_CLASSES_ROOT.hive");
    EXPECT_TRUE(fs::exists(HiveFileName(HKEY_LOCAL_MACHINE)));
    // Looking for a key in a hive that has no file must not create that file.
    EXPECT_FALSE(fs::exists(HiveFileName(HKEY_CURRENT_USER)));
    // A new hive holds secrets: its owner alone may read it.
    EXPECT_EQ(fs::status(HiveFileName(HKEY_LOCAL_MACHINE)).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(Registry, ReadsWrongTypesAndMissingValuesAsErrors)
{
    TRegistry Reg;
    ASSERT_TRUE(Reg.OpenKey("\\K", true));
    Reg.WriteInteger("Number", 1);
    Reg.WriteString("Text", "1");
    // A missing string reads as empty, while a missing number or binary value raises, as the table
    // below shows.
    EXPECT_EQ(Reg.ReadString("Missing"), "");

    // The reads return different types, so each is wrapped in a function that drops its result.
    // What counts is the message: a wrong type and a missing value are told apart.
    const struct { const char* Trace; std::function<void()> Read; const char* Message; } Cases[] = {
        {"string of a number", [&] { Reg.ReadString("Number"); }, "Invalid data type for 'Number'"},
        {"number of a string", [&] { Reg.ReadInteger("Text"); }, "Invalid data type for 'Text'"},
        {"binary of a string", [&] { Reg.ReadBinaryData("Text"); }, "Invalid data type for 'Text'"},
        {"missing number", [&] { Reg.ReadInteger("Missing"); }, "Failed to get data for 'Missing'"},
        {"missing binary", [&] { Reg.ReadBinaryData("Missing"); }, "Failed to get data for 'Missing'"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Trace);
        try {
            C.Read();
            ADD_FAILURE() << "no exception";
        } catch (const ERegistryException& E) {
            EXPECT_EQ(E.Message(), C.Message);
            EXPECT_STREQ(E.ClassName(), "ERegistryException");
        }
    }
}

TEST_F(Registry, WriteNeedsAKeyOpenWithFullAccess)
{
    TRegistry Reg;
    ASSERT_TRUE(Reg.OpenKey("\\K", true));
    Reg.WriteString("Kept", "yes");
    // Opening the same key again for reading replaces the full access of the first open, so the
    // write below has to fail.
    ASSERT_TRUE(Reg.OpenKeyReadOnly("\\K"));
    try {
        Reg.WriteString("Name", "x");
        ADD_FAILURE() << "no exception";
    } catch (const ERegistryException& E) {
        EXPECT_EQ(E.Message(), "Failed to set data for 'Name'");
    }
    Reg.CloseKey();
    // A write with no key open raises the same exception class as one through a read-only key.
    EXPECT_THROW(Reg.WriteInteger("Name", 1), ERegistryException);
    ASSERT_TRUE(Reg.OpenKeyReadOnly("\\K"));
    // The refused writes left no trace, and the earlier value is still there.
    EXPECT_FALSE(Reg.ValueExists("Name"));
    EXPECT_TRUE(Reg.ValueExists("Kept"));
}

TEST_F(Registry, ReadsAHandWrittenHive)
{
    fs::create_directories(FFolder);
    // copy_file does not create folders, so the store folder has to be made first.
    fs::copy_file(TEST_DATA_DIR "/hand-written.hive", HiveFileName(HKEY_CURRENT_USER));
    TRegistry Reg;
    ASSERT_TRUE(Reg.OpenKeyReadOnly("\\SOFTWARE\\Tarvel"));
    EXPECT_EQ(Reg.ReadString("Name"), "line one\nline two");
    EXPECT_EQ(Reg.ReadInteger("Count"), -1);
    EXPECT_EQ(Reg.ReadBinaryData("Blob"), std::string("\x00\xFF\x10", 3));
    ASSERT_TRUE(Reg.OpenKeyReadOnly("\\SOFTWARE\\Tarvel\\Sub"));
    EXPECT_EQ(Reg.ReadString(""), "default");

    // Rewriting keeps every value.
    ASSERT_TRUE(Reg.OpenKey("\\SOFTWARE\\Tarvel", false));
    // Adding one value must carry over the ones that were read from the file, including those this
    // test did not write itself.
    Reg.WriteString("Added", "new");
    ASSERT_TRUE(Reg.OpenKeyReadOnly("\\SOFTWARE\\Tarvel"));
    EXPECT_EQ(Reg.ReadString("Name"), "line one\nline two");
    EXPECT_EQ(Reg.ReadInteger("Count"), -1);
    EXPECT_EQ(Reg.ReadString("Added"), "new");
}

TEST_F(Registry, DamagedHiveIsNeitherReadNorOverwritten)
{
    fs::create_directories(FFolder);
    // A sound file starts with the header line, then has "key" lines, each followed by type, name
    // and data separated by tabs. Each case breaks one rule: 4294967296 is 2^32, one more than 32
    // bits hold, "%4" lacks its second hex digit, and "abc" is one and a half bytes.
    const struct { const char* Trace; const char* Content; } Cases[] = {
        {"no header", "key\tK\n"},
        {"unknown type", "moniteur-registry\t1\nkey\tK\nREG_QWORD\tV\t1\n"},
        {"value before any key", "moniteur-registry\t1\nREG_SZ\tV\tx\n"},
        {"bad number", "moniteur-registry\t1\nkey\tK\nREG_DWORD\tV\t4294967296\n"},
        {"bad escape", "moniteur-registry\t1\nkey\tK\nREG_SZ\tV\tx%4\n"},
        {"odd hex", "moniteur-registry\t1\nkey\tK\nREG_BINARY\tV\tabc\n"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Trace);
        const std::string File = HiveFileName(HKEY_CURRENT_USER);
        // The temporary stream closes at the end of this statement, so the content is on disk
        // before the registry opens it. Truncating removes the previous case.
        std::ofstream(File, std::ios::binary | std::ios::trunc) << C.Content;
        TRegistry Reg;
        EXPECT_FALSE(Reg.OpenKeyReadOnly("K"));
        // Asking to create the key must fail too, because writing a fresh hive would destroy what
        // can still be recovered by hand from the damaged one.
        EXPECT_FALSE(Reg.OpenKey("K", true));
        EXPECT_EQ(ReadFile(File), C.Content);
    }
}

TEST(RegistryFolder, ComesFromTheEnvironment)
{
    const char* Saved[] = {std::getenv("MONITEUR_REGISTRY_DIR"), std::getenv("XDG_CONFIG_HOME"),
                           std::getenv("HOME")};
    // The texts are copied because later setenv calls may invalidate what getenv returned. After
    // that, Saved serves just to tell a variable that was unset from one that was set, even to an
    // empty text.
    const std::string Keep[] = {Saved[0] ? Saved[0] : "", Saved[1] ? Saved[1] : "", Saved[2] ? Saved[2] : ""};
    // A null entry unsets the variable. The registry variable wins, then the configuration folder,
    // then the home folder. An empty registry variable counts as unset and a relative
    // configuration path is passed over, so the last row falls through to the home folder. The
    // result ends in one slash whether or not the variable did.
    const struct { const char *Dir, *Config, *Home, *Folder; } Cases[] = {
        {"/reg", "/cfg", "/home/u", "/reg/"},
        {"/reg/", nullptr, nullptr, "/reg/"},
        {nullptr, "/cfg", "/home/u", "/cfg/moniteur/registry/"},
        {"", "relative", "/home/u", "/home/u/.config/moniteur/registry/"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Folder);
        const char* Names[] = {"MONITEUR_REGISTRY_DIR", "XDG_CONFIG_HOME", "HOME"};
        const char* Values[] = {C.Dir, C.Config, C.Home};
        for (int I = 0; I < 3; ++I)
            Values[I] ? ::setenv(Names[I], Values[I], 1) : ::unsetenv(Names[I]);
        EXPECT_EQ(RegistryFolder(), C.Folder);
    }
    const char* Names[] = {"MONITEUR_REGISTRY_DIR", "XDG_CONFIG_HOME", "HOME"};
    for (int I = 0; I < 3; ++I)
        Saved[I] ? ::setenv(Names[I], Keep[I].c_str(), 1) : ::unsetenv(Names[I]);
}

namespace {

// Runs in a child process: a user who may read the store but not write it.
// Root may write anything, so root gives its rights up first.
[[noreturn]] void CheckReadOnlyStore()
{
    // The order matters: once the user id is given up, the process may no longer change its
    // groups. Exit code 3 tells a failure to drop the rights from a failed check, which gives 1.
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
        std::_Exit(3);
    TRegistry Reg;
    // The read-only open has to come after the failing ones, because the two reads need the key it
    // leaves open. An existing key is refused for full access as well, not just a new one.
    bool Ok = !Reg.OpenKey("\\SOFTWARE\\X", false) && !Reg.OpenKey("\\SOFTWARE\\X", true) &&
              !Reg.OpenKey("\\SOFTWARE\\New", true) && Reg.OpenKeyReadOnly("\\SOFTWARE\\X") &&
              Reg.ReadString("Name") == "value" && Reg.ReadInteger("Flag") == 1;
    // Ends without running destructors or exit handlers, so the child does not do clean-up that
    // belongs to the parent.
    std::_Exit(Ok ? 0 : 1);
}

} // namespace

TEST_F(Registry, StoreTheUserCannotWriteStillReads)
{
    {
        TRegistry Reg;
        ASSERT_TRUE(Reg.OpenKey("\\SOFTWARE\\X", true));
        Reg.WriteString("Name", "value");
        Reg.WriteInteger("Flag", 1);
    }
    const std::string File = HiveFileName(HKEY_CURRENT_USER);
    const std::string Before = ReadFile(File);
    const fs::perms ReadOnlyFolder = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    // Read and execute rights let the child, possibly under another user id, reach the file
    // through both folders. Without write rights on the folder it can neither create a file there
    // nor replace one by renaming.
    fs::permissions(fs::path(FFolder).parent_path(), ReadOnlyFolder);
    fs::permissions(FFolder, ReadOnlyFolder);
    fs::permissions(File, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    // The check runs in a child because dropping root rights cannot be undone and would affect the
    // tests that follow.
    EXPECT_EXIT(CheckReadOnlyStore(), testing::ExitedWithCode(0), "");

    EXPECT_EQ(ReadFile(File), Before);
    // Deleting the hive file needs write access to its folder, so the owner gets it back for the
    // clean-up.
    fs::permissions(FFolder, fs::perms::owner_all);
}
