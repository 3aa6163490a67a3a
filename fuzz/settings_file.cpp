// The per-user settings file "monitor.xml" as the program reads it at start
// (a file an earlier version wrote with names the parser does not read is
// read again with them escaped), then a profile saved over it as another
// program may have left it.

#include "fuzzutil.h"

#include "configxml.h"

#include "xmldocmapper.h"

#include "fmtsettings.h"
#include "strlists.h"

#include <cstdlib>
#include <filesystem>

namespace {

std::string* SettingsFile = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string Temp = std::filesystem::path(FuzzFile("", ".xml")).parent_path().string() + "/temp";
    ::setenv("MONITEUR_TEMP_DIR", Temp.c_str(), 1);
    FuzzStartUnits({&UnitSysUtils, &UnitXmlDocMapper});
    SettingsFile = new std::string(GetMonitorSettingsFolder() + "monitor.xml");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    std::string_view Rest = FuzzText(Data, Size);
    const bool SavedOver = FuzzChoice(Rest, 2) == 1;
    std::filesystem::copy_file(FuzzFile(Rest, ".xml"), *SettingsFile,
                               std::filesystem::copy_options::overwrite_existing);
    FuzzRun([&] {
        TXmlConfig Config;
        TStringList Names;
        Config.ReadSections("profiler", Names);
        Config.LoadString("login\\lasturl");
        if (!SavedOver)
            return;
        Config.SaveString("profiler\\d\xC3\xA9" "cision\\units", "caf\xC3\xA9");
        Config.DeleteKey("login");
        Config.Save();
    });
    return 0;
}
