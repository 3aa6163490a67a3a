/*
 * Writes project files of several kinds into a temporary folder, builds a TdofFile from each, and
 * compares its folder list and unit lookups with expected values. Environment keys come from a
 * registry folder named by MONITEUR_REGISTRY_DIR, which the fixture redirects before each test
 * body and puts back after it. Tests that need an environment therefore write their keys first,
 * then the project file, and construct the TdofFile last. Later tests turn to lookup: letter case,
 * the folder that relative entries start from, and which names are looked up.
 */
#include "udoffile.h"

#include "standin.h"

#include "registry.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A machine hive of its own for each test, so the environment keys one test
// writes are not seen by the next.
class DofFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The text is copied into a string at once, because a later setenv or unsetenv may
        // invalidate the pointer getenv returned; null, for an unset variable, becomes an empty
        // string.
        const char* Old = std::getenv("MONITEUR_REGISTRY_DIR");
        FOldRegistry = Old ? Old : "";
        ::setenv("MONITEUR_REGISTRY_DIR", FRegistry.Path().c_str(), 1);
    }
    void TearDown() override
    {
        // Empty stands for "was not set", so the variable is removed instead of being left behind
        // with an empty value.
        if (FOldRegistry.empty())
            ::unsetenv("MONITEUR_REGISTRY_DIR");
        else
            ::setenv("MONITEUR_REGISTRY_DIR", FOldRegistry.c_str(), 1);
    }

    // The failed ASSERT_TRUE returns from this helper alone: the test is marked failed, but its
    // body runs on without the value.
    static void WriteMachineValue(const std::string& Key, const std::string& Name, const std::string& Value)
    {
        TRegistry Reg;
        Reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(Reg.OpenKey(Key, /*CanCreate=*/true));
        Reg.WriteString(Name, Value);
    }

    // Answers the absolute path of the file written. The stream is a temporary, closed at the end
    // of its statement, so the text is on disk before a TdofFile opens it.
    std::string WriteFile(const std::string& Relative, const std::string& Text)
    {
        fs::path Path = fs::path(FFiles.Path()) / Relative;
        fs::create_directories(Path.parent_path());
        std::ofstream(Path) << Text;
        return Path.string();
    }

    static std::vector<std::string> Lines(const TdofFile& Dof)
    {
        std::vector<std::string> Result;
        for (int I = 0; I < Dof.Count(); ++I)
            Result.push_back(Dof.Strings(I));
        return Result;
    }

    TTempFolder FRegistry;
    TTempFolder FFiles;
    std::string FOldRegistry;
};

TEST_F(DofFileTest, DofGivesItsOwnFolderThenTheRootDirMacroThenRelativeFolders)
{
    WriteMachineValue("\\Software\\Borland\\Delphi\\7.0", "RootDir", "C:\\Tools");
    std::string Dof = WriteFile("Src/Server.dof", "[Directories]\nSearchPath=$(DELPHI)\\Lib;..\\Common\n");
    TdofFile File(Dof);
    EXPECT_EQ(File.Delphi(), "7.0");
    EXPECT_EQ(File.RootDir(), "C:\\Tools");
    // The own folder is expected wholly in lower case, temporary path included, and with forward
    // slashes. Search path entries keep their backslashes and gain a final one: "$(DELPHI)\Lib"
    // gives "C:\Tools\lib\", where the text put in for the macro keeps its capitals.
    std::string Own = FFiles.Path() + "/src/";
    for (char& C : Own)
        C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    EXPECT_EQ(Lines(File), (std::vector<std::string>{Own, "C:\\Tools\\lib\\", "..\\common\\"}));
}

// Both a Delphi 6.0 and a BDS 5.0 key exist, and the BDS one is taken. The .cfg has no -U line, so
// both folders come from the library value: "$(DELPHI)\Lib;;X\Y;" has two empty parts, which add
// nothing.
TEST_F(DofFileTest, FirstEnvironmentKeyThatOpensWinsAndAddsItsLibraryPath)
{
    WriteMachineValue("\\Software\\Borland\\Delphi\\6.0", "RootDir", "D:\\Old");
    WriteMachineValue("\\Software\\Borland\\BDS\\5.0", "RootDir", "C:\\Bds");
    WriteMachineValue("\\Software\\Borland\\Delphi\\BDS 5.0\\Library", "Serach Path", "$(DELPHI)\\Lib;;X\\Y;");
    std::string Cfg = WriteFile("p.cfg", "-$A+\n");
    TdofFile File(Cfg);
    EXPECT_EQ(File.Delphi(), "BDS 5.0");
    EXPECT_EQ(Lines(File), (std::vector<std::string>{"C:\\Bds\\lib\\", "x\\y\\"}));
}

struct TProjectCase {
    const char* Name;
    const char* FileName;
    const char* Text;
    std::vector<std::string> Folders;
};

TEST_F(DofFileTest, ProjectFilesWithoutEnvironment)
{
    // Folders leaves out the own folder that a .dof lists first. In the p.cfg row the first -U
    // line gives two folders and the second adds none; q.cfg shows that "-u" in lower case is not
    // taken for it. In b.dproj the first conditional group ends the search, though a later one has
    // a path.
    const TProjectCase Cases[] = {
        {"search path with empty parts", "a.dof", "[Directories]\nSearchPath=One;;Two;\n", {"one\\", "two\\"}},
        {"blank part skipped, others untrimmed", "b.dof", "[Directories]\nSearchPath=A; ;B \n", {"a\\", "b\\"}},
        {"no search path", "c.dof", "[Other]\nX=1\n", {}},
        {"cfg first -U line, two folders", "p.cfg", "-$A+\n-U\"C:\\Src\\Lib;..\\Units\"\n-U\"Later\"\n",
         {"c:\\src\\lib\\", "..\\units\\"}},
        {"cfg without such a line", "q.cfg", "-u\"lower\"\n-I\"x\"\n", {}},
        {"dproj first conditional group holds the path", "a.dproj",
         "<Project><PropertyGroup><DCC_UnitSearchPath>Ignored</DCC_UnitSearchPath></PropertyGroup>"
         "<PropertyGroup Condition=\"x\"><DCC_UnitSearchPath> Src\\A;Src\\B </DCC_UnitSearchPath></PropertyGroup>"
         "</Project>",
         {"src\\a\\", "src\\b\\"}},
        {"dproj first conditional group without path", "b.dproj",
         "<Project><PropertyGroup Condition=\"x\"><Other>1</Other></PropertyGroup>"
         "<PropertyGroup Condition=\"y\"><DCC_UnitSearchPath>Late</DCC_UnitSearchPath></PropertyGroup>"
         "</Project>",
         {}},
        {"unknown kind", "notes.txt", "-U\"x\"\n", {}},
    };
    for (const TProjectCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TdofFile File(WriteFile(Case.FileName, Case.Text));
        EXPECT_EQ(File.Delphi(), "");
        std::vector<std::string> Got = Lines(File);
        if (std::string(Case.FileName).ends_with(".dof")) {
            // Erasing from an empty vector is undefined, so an empty list must stop the test here.
            ASSERT_FALSE(Got.empty());
            Got.erase(Got.begin());  // the file's own folder
        }
        EXPECT_EQ(Got, Case.Folders);
    }
}

TEST_F(DofFileTest, UnreadableProjectFileRaises)
{
    for (const char* Name : {"missing.dproj", "missing.cfg"}) {
        SCOPED_TRACE(Name);
        EXPECT_ANY_THROW(TdofFile File(FFiles.Path() + "/" + Name));
    }
}

// Folder order outranks an exact name: Three holds "unit1.pas" letter for letter, yet Two comes
// earlier and its "Unit1.PAS" is the answer. A unit found nowhere comes back as the name that was
// asked for.
TEST_F(DofFileTest, FindUnitAnswersTheFirstFolderHoldingTheFile)
{
    WriteFile("One/x.pas", "");
    WriteFile("Two/Unit1.PAS", "two");
    WriteFile("Three/unit1.pas", "three");
    std::string Root = FFiles.Path();
    std::string Cfg = WriteFile("p.cfg", "-U\"" + Root + "\\one;" + Root + "\\two;" + Root + "\\three\"\n");
    TdofFile File(Cfg);
    ASSERT_EQ(File.Count(), 3);

    bool Found = false;
    std::string Path = File.FindUnit("unit1.pas", &Found);
    EXPECT_TRUE(Found);
    EXPECT_EQ(Path, Root + "/Two/Unit1.PAS");  // folder and file found in another letter case

    EXPECT_EQ(File.FindUnit("missing.pas", &Found), "missing.pas");
    EXPECT_FALSE(Found);
}

// The working directory moved for a scope, as where the program was started.
class TWorkingDirectory
{
public:
    // FOld is initialised before the body changes the directory, so it holds the place to return
    // to.
    explicit TWorkingDirectory(const fs::path& Folder) : FOld(fs::current_path()) { fs::current_path(Folder); }
    ~TWorkingDirectory() { fs::current_path(FOld); }
    TWorkingDirectory(const TWorkingDirectory&) = delete;
    TWorkingDirectory& operator=(const TWorkingDirectory&) = delete;

private:
    fs::path FOld;
};

// Two spellings of one file, such as "proj/../common/b.pas" and "common/b.pas", become equal here.
// The weak form accepts a path that does not exist, so a failed lookup shows as a mismatch and not
// as an exception.
std::string Canonical(const std::string& Path)
{
    return fs::weakly_canonical(Path).string();
}

TEST_F(DofFileTest, RelativeProjectFoldersAreReadFromTheProjectFilesFolder)
{
    const std::string Root = FFiles.Path();
    WriteFile("proj/src/a.pas", "project");
    WriteFile("common/b.pas", "");
    // Where the program runs, the same relative folders hold other files.
    WriteFile("elsewhere/src/a.pas", "elsewhere");
    // This file exists under the directory the lookup runs from; a search that started there would
    // find it, and the last lookup below would fail.
    WriteFile("elsewhere/src/c.pas", "");
    const struct { const char* Name; const char* Text; } Projects[] = {
        {"proj/p.dof", "[Directories]\nSearchPath=Src;..\\Common\n"},
        {"proj/p.dproj", "<Project><PropertyGroup Condition=\"x\">"
                         "<DCC_UnitSearchPath>src;..\\common</DCC_UnitSearchPath></PropertyGroup></Project>"},
        {"proj/p.cfg", "-U\"src;..\\common\"\n"},
    };
    for (const auto& P : Projects) {
        WriteFile(P.Name, P.Text);
        // Named absolutely, and relative to where it was opened from.
        for (const bool Relative : {false, true}) {
            SCOPED_TRACE(std::string(P.Name) + (Relative ? " relative" : " absolute"));
            // Held by pointer because the object must outlive the scope in which it is opened: it
            // is built with Root as working directory and searched from "elsewhere".
            std::unique_ptr<TdofFile> File;
            {
                TWorkingDirectory OpenedFrom(Root);
                File = std::make_unique<TdofFile>(Relative ? std::string(P.Name) : Root + "/" + P.Name);
            }
            TWorkingDirectory Away(Root + "/elsewhere");
            bool Found = false;
            EXPECT_EQ(Canonical(File->FindUnit("a.pas", &Found)), Canonical(Root + "/proj/src/a.pas"));
            EXPECT_TRUE(Found);
            EXPECT_EQ(Canonical(File->FindUnit("b.pas", &Found)), Canonical(Root + "/common/b.pas"));
            EXPECT_TRUE(Found);
            EXPECT_EQ(File->FindUnit("c.pas", &Found), "c.pas");  // a folder the project does not list
            EXPECT_FALSE(Found);
        }
    }
}

TEST_F(DofFileTest, FindUnitLooksUpOnlyABareName)
{
    // Every bare name of the table is a file of the listed folder, and so is
    // "a", where a NUL would end "a\0b".
    for (const char* Name : {"x.pas", "a", "caf\xC3\xA9.pas", "a b.pas", "a\xC2\xA0.pas"})
        WriteFile(std::string("One/") + Name, "");
    // A real file beside One, so "../x.pas" would reach something if the name were joined to the
    // folder unchecked.
    WriteFile("x.pas", "");
    std::string Root = FFiles.Path();
    TdofFile File(WriteFile("p.cfg", "-U\"" + Root + "\\one\"\n"));
    using namespace std::string_literals;
    // The s suffix keeps embedded NULs: "a\0b"s has three characters, where a plain literal would
    // end after "a". In UTF-8, C2 85 and C2 9F are control characters and are refused, while C2
    // A0, the no-break space, is accepted.
    const struct { std::string Name; bool Bare; } Cases[] = {
        {"../x.pas", false}, {"/etc/x.pas", false}, {"a\\b.pas", false}, {"..", false}, {"c:x.pas", false},
        {"", false},
        {"a\0b"s, false}, {"a\0"s, false}, {"\0a"s, false},
        {"a\tb.pas", false}, {"b.pas\n", false}, {"\rb.pas", false}, {"a\x1F.pas", false}, {"a\x7F.pas", false},
        {"a\xC2\x85.pas", false}, {"a\xC2\x9F.pas", false},
        {"x.pas", true}, {"caf\xC3\xA9.pas", true}, {"a b.pas", true}, {"a\xC2\xA0.pas", true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::PrintToString(C.Name));
        EXPECT_EQ(TdofFile::IsBareUnitName(C.Name), C.Bare);
        // Starts as the opposite of the expected answer, so FindUnit has to write the flag in both
        // outcomes.
        bool Found = !C.Bare;
        EXPECT_EQ(File.FindUnit(C.Name, &Found), C.Bare ? Root + "/One/" + C.Name : C.Name);
        EXPECT_EQ(Found, C.Bare);
    }
}

} // namespace
