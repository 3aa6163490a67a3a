#pragma once

// A fresh current folder holding a fixture sheet as "xp.css", with the style
// manager made anew there, so that its theme reads that sheet; afterwards
// the folder goes and the style manager is made anew once more.

#include "stylemanager.h"

#include <filesystem>
#include <string>
#include <unistd.h>

class TThemeFolder
{
public:
    explicit TThemeFolder(const std::string& Sheet = "flat.css") : FPrevious(std::filesystem::current_path())
    {
        std::string Pattern = (std::filesystem::temp_directory_path() / "themes-XXXXXX").string();
        FPath = mkdtemp(Pattern.data());
        std::filesystem::current_path(FPath);
        std::filesystem::copy_file(std::filesystem::path(TEST_DATA_DIR) / Sheet, "xp.css");
        UnitStyleManager.Finalize();
        UnitStyleManager.Initialize();
    }
    ~TThemeFolder()
    {
        std::error_code Ignored;
        std::filesystem::current_path(FPrevious, Ignored);
        std::filesystem::remove_all(FPath, Ignored);
        UnitStyleManager.Finalize();
        UnitStyleManager.Initialize();
    }
    TThemeFolder(const TThemeFolder&) = delete;
    TThemeFolder& operator=(const TThemeFolder&) = delete;

    const std::filesystem::path& Path() const { return FPath; }

private:
    std::filesystem::path FPrevious;
    std::filesystem::path FPath;
};
