#pragma once

// A fresh current folder holding a fixture sheet as "xp.css", with the style
// manager made anew there, so that its theme reads that sheet; afterwards
// the folder goes and the style manager is made anew once more.

#include "stylemanager.h"

#include "testfiles.h"

#include <filesystem>
#include <optional>
#include <string>

class TThemeFolder
{
public:
    explicit TThemeFolder(const std::string& Sheet = "flat.css")
    {
        std::filesystem::copy_file(std::filesystem::path(TEST_DATA_DIR) / Sheet, "xp.css");
        UnitStyleManager.Finalize();
        UnitStyleManager.Initialize();
    }
    ~TThemeFolder()
    {
        // Out of the folder before the manager is made anew.
        FFolder.reset();
        UnitStyleManager.Finalize();
        UnitStyleManager.Initialize();
    }
    TThemeFolder(const TThemeFolder&) = delete;
    TThemeFolder& operator=(const TThemeFolder&) = delete;

    const std::filesystem::path& Path() const { return FPath; }

private:
    std::optional<TCurrentTempFolder> FFolder{std::in_place};
    std::filesystem::path FPath = FFolder->Path();
};
