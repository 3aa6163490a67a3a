#include "configxml.h"

#include "apptest.h"

#include "xmldocstore.h"
#include "xmldocument.h"

#include "fileutil.h"
#include "strlists.h"
#include "sysutils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

void WriteFile(const std::string& Name, std::string_view Text)
{
    std::filesystem::create_directories(std::filesystem::path(Name).parent_path());
    std::ofstream(Name, std::ios::binary) << Text;
}

std::string ReadFile(const std::string& Name)
{
    std::ifstream In(Name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
}

TEST(XmlConfig, MissingFileGivesRootAndOnlySaveWritesIt)
{
    TSettingsScope Scope;
    EXPECT_EQ(GlbXmlConfig->LoadString("login\\lasturl"), "");
    EXPECT_FALSE(FileExists(Scope.SettingsFile()));
    ASSERT_EQ(GlbXmlConfig->Document().Count(), 1);
    EXPECT_EQ(GlbXmlConfig->Document().Items(0)->ItemName(), "root");
    EXPECT_EQ(GlbXmlConfig->ActiveKey(), "\\login\\lasturl");

    GlbXmlConfig->SaveString("login\\lasturl", "http://srv/app");
    GlbXmlConfig->Save();
    Scope.Reload();
    EXPECT_EQ(GlbXmlConfig->LoadString("login\\lasturl"), "http://srv/app");
    struct stat Folder{};
    ASSERT_EQ(stat((Scope.Root() + "/temp/Tarvel").c_str(), &Folder), 0);
    EXPECT_EQ(Folder.st_mode & 0777, 0700u);
}

TEST(XmlConfig, KeyWalkEdgeCases)
{
    TSettingsScope Scope;
    WriteFile(Scope.SettingsFile(),
              "<settings><login><urls>a</urls><lasturl>b</lasturl></login><profiler/></settings>");
    Scope.Reload();
    const struct { std::string_view Key, Value; } Cases[] = {
        {"login\\urls", "a"},          // another top element serves as the root
        {"LOGIN\\URLS", "a"},          // ASCII case
        {"login\\login\\urls", "a"},   // a part naming the element reached stays on it
        {"login\\\\urls", "a"},        // a doubled separator
        {"\\login\\lasturl", "b"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Key);
        EXPECT_EQ(GlbXmlConfig->LoadString(C.Key), C.Value);
    }
    TStringList Sections;
    GlbXmlConfig->ReadSections("profiler", Sections);
    EXPECT_EQ(Sections.Count(), 0);
    GlbXmlConfig->SaveString("profiler\\sel1\\units", "u");
    GlbXmlConfig->SaveString("profiler\\sel2\\units", "v");
    Sections.Add("kept");
    GlbXmlConfig->ReadSections("profiler", Sections);
    EXPECT_EQ(Sections.CommaText(), "kept,sel1,sel2");
}

TEST(XmlConfig, StringListsKeepTheirLines)
{
    TSettingsScope Scope;
    TStringList Urls;
    Urls.Add("http://a/app");
    Urls.Add("http://b/app");
    GlbXmlConfig->SaveStrings("login\\urls", Urls);
    GlbXmlConfig->Save();
    Scope.Reload();
    TStringList Read;
    GlbXmlConfig->LoadStrings("login\\urls", Read);
    EXPECT_EQ(Read.CommaText(), "http://a/app,http://b/app");
}

TEST(XmlConfig, DamagedFileIsIgnoredAtStart)
{
    TSettingsScope Scope;
    WriteFile(Scope.SettingsFile(), "<root><login><urls>x</urls></lo");
    EXPECT_NO_THROW(Scope.Reload());
    EXPECT_NO_THROW(GlbXmlConfig->LoadString("login\\lasturl"));
}

TEST(XmlConfig, FailedSaveRaisesAndKeepsThePreviousFile)
{
    TSettingsScope Scope;
    GlbXmlConfig->SaveString("login\\lasturl", "http://first/app");
    GlbXmlConfig->Save();
    const std::string Before = ReadFile(Scope.SettingsFile());
    ASSERT_FALSE(Before.empty());

    // A folder where the new file goes: the write fails even for root.
    std::filesystem::create_directories(Scope.SettingsFile() + ".new");
    GlbXmlConfig->SaveString("login\\lasturl", "http://second/app");
    EXPECT_THROW(GlbXmlConfig->Save(), Exception);
    EXPECT_EQ(ReadFile(Scope.SettingsFile()), Before);
}

} // namespace
