#pragma once

// Small helpers shared by the tests of this library.

#include "fmtsettings.h"
#include "strlists.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The bytes of a fixture file in data/.
inline std::string Fixture(std::string_view Name)
{
    std::ifstream File(std::string(TEST_DATA_DIR) + "/" + std::string(Name), std::ios::binary);
    if (!File)
        throw std::runtime_error("missing fixture " + std::string(Name));
    return std::string(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

// The items of a string list.
inline std::vector<std::string> Items(const TStrings& List)
{
    std::vector<std::string> Result;
    for (int I = 0; I < List.Count(); ++I)
        Result.push_back(List.Strings(I));
    return Result;
}

// A string list holding Lines.
inline void SetLines(TStringList& List, std::initializer_list<std::string_view> Lines)
{
    List.Clear();
    for (const std::string_view Line : Lines)
        List.Add(Line);
}

// Puts other process-wide format settings in force for a scope.
class TFormatSettingsScope
{
public:
    explicit TFormatSettingsScope(const TFormatSettings& Settings) : FSaved(FormatSettings())
    {
        FormatSettings() = Settings;
    }
    ~TFormatSettingsScope() { FormatSettings() = FSaved; }
    TFormatSettingsScope(const TFormatSettingsScope&) = delete;
    TFormatSettingsScope& operator=(const TFormatSettingsScope&) = delete;

private:
    TFormatSettings FSaved;
};

// A fresh folder under the temporary folder, removed with its content.
class TTempDir
{
public:
    TTempDir()
    {
        std::string Template = (std::filesystem::temp_directory_path() / "moniteur-test-XXXXXX").string();
        if (!mkdtemp(Template.data()))
            throw std::runtime_error("mkdtemp failed");
        FPath = Template;
    }
    ~TTempDir() { std::filesystem::remove_all(FPath); }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::filesystem::path& Path() const { return FPath; }
    std::string File(std::string_view Name) const { return (FPath / Name).string(); }

private:
    std::filesystem::path FPath;
};
