#include "appfolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

std::string ExecutablePath()
{
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

class AppFolder : public testing::Test
{
protected:
    void TearDown() override { SetApplicationFolder(""); }
};

} // namespace

TEST_F(AppFolder, DefaultsToTheExecutablesFolder)
{
    const std::string Exe = ExecutablePath();
    EXPECT_EQ(ModuleFileName(), Exe);
    EXPECT_EQ(ApplicationFolder(), Exe.substr(0, Exe.rfind('/') + 1));
}

TEST_F(AppFolder, SetFolderMovesTheModuleAndEmptyRestores)
{
    const std::string Exe = ExecutablePath();
    const std::string ExeName = Exe.substr(Exe.rfind('/') + 1);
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
