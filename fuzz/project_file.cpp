// The source-folder lookup over a project file's bytes: the first byte
// chooses the kind (".dof" read as an ini file, ".cfg" as lines, ".dproj"
// as XML); the folders found are then searched for a unit file. No
// development environment is installed in the registry the target reads.

#include "fuzzutil.h"

#include "udoffile.h"

#include "xmldocmapper.h"

#include "fmtsettings.h"

#include <cstdlib>
#include <filesystem>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A machine hive of the process's own, empty.
    const std::string Hive = std::filesystem::path(FuzzFile("", ".hive")).parent_path().string() + "/registry";
    std::filesystem::create_directories(Hive);
    ::setenv("MONITEUR_REGISTRY_DIR", Hive.c_str(), 1);
    FuzzStartUnits({&UnitSysUtils, &UnitXmlDocMapper});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    std::string_view Rest = FuzzText(Data, Size);
    constexpr const char* Extensions[] = {".dof", ".cfg", ".dproj"};
    const std::string File = FuzzFile(Rest, Extensions[FuzzChoice(Rest, 3)]);
    FuzzRun([&] {
        TdofFile Dof(File);
        Dof.FindUnit("unit.pas");
    });
    return 0;
}
