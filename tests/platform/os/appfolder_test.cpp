/*
 * Checks where the program believes it is installed and where it keeps temporary files. The first
 * tests compare ModuleFileName and ApplicationFolder with the path Linux reports for the running
 * executable. The others steer UserTempFolder through environment variables that TScopedEnv sets
 * and restores, with folders that vanish after the test.
 */
#include "appfolder.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string ExecutablePath()
{
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

class AppFolder : public testing::Test
{
protected:
    // The folder is global to the process, so it is reset even when a test stops early.
    void TearDown() override { SetApplicationFolder(""); }
};

} // namespace

TEST_F(AppFolder, DefaultsToTheExecutablesFolder)
{
    const std::string Exe = ExecutablePath();
    EXPECT_EQ(ModuleFileName(), Exe);
    // The + 1 keeps the final slash: "/x/y" gives "/x/".
    EXPECT_EQ(ApplicationFolder(), Exe.substr(0, Exe.rfind('/') + 1));
}

TEST_F(AppFolder, SetFolderMovesTheModuleAndEmptyRestores)
{
    const std::string Exe = ExecutablePath();
    const std::string ExeName = Exe.substr(Exe.rfind('/') + 1);
    // With or without a final slash, the folder must come out with exactly one.
    const struct { const char* Given; const char* Folder; } Cases[] = {
        {"/opt/moniteur", "/opt/moniteur/"}, {"/opt/moniteur/", "/opt/moniteur/"}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Given);
        SetApplicationFolder(C.Given);
        EXPECT_EQ(ApplicationFolder(), C.Folder);
        EXPECT_EQ(ModuleFileName(), std::string(C.Folder) + ExeName);
    }
    SetApplicationFolder("");
    EXPECT_EQ(ModuleFileName(), Exe);
}

namespace {

// Sets an environment variable for a scope, restoring the former value.
class TScopedEnv
{
public:
    TScopedEnv(const char* Name, const char* Value) : FName(Name)
    {
        if (const char* Old = std::getenv(Name)) {
            FHad = true;
            // Copied, because a later setenv may invalidate the pointer getenv returned.
            FOld = Old;
        }
        if (Value)
            ::setenv(Name, Value, 1);
        else
            ::unsetenv(Name);
    }
    ~TScopedEnv()
    {
        if (FHad)
            ::setenv(FName, FOld.c_str(), 1);
        else
            ::unsetenv(FName);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
    const char* FName;
    bool FHad = false;
    std::string FOld;
};

} // namespace

TEST(UserTempFolder, HonoursTheVariableAndMakesThePrivateFolder)
{
    const TTempFolder Folder;
    const std::filesystem::path Base = Folder.Path();
    // Neither "a" nor "b" exists yet, so both levels have to be created.
    const std::string Wanted = (Base / "a" / "b").string();
    TScopedEnv Env("MONITEUR_TEMP_DIR", Wanted.c_str());
    EXPECT_EQ(UserTempFolder(), Wanted + "/");
    ASSERT_TRUE(std::filesystem::is_directory(Wanted));
    struct stat St{};
    ASSERT_EQ(::stat(Wanted.c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 0777, 0700u);
}

TEST(UserTempFolder, DefaultsUnderTheCacheFolder)
{
    const TTempFolder Folder;
    const std::filesystem::path Base = Folder.Path();
    // Removed first, so that a value set on the machine can't hide the defaults.
    TScopedEnv Temp("MONITEUR_TEMP_DIR", nullptr);
    {
        TScopedEnv Cache("XDG_CACHE_HOME", Base.string().c_str());
        EXPECT_EQ(UserTempFolder(), (Base / "moniteur" / "temp").string() + "/");
        EXPECT_TRUE(std::filesystem::is_directory(Base / "moniteur" / "temp"));
    }
    {
        TScopedEnv Cache("XDG_CACHE_HOME", nullptr);
        TScopedEnv Home("HOME", Base.string().c_str());
        EXPECT_EQ(UserTempFolder(), (Base / ".cache" / "moniteur" / "temp").string() + "/");
    }
}
