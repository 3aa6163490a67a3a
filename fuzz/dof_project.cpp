// The profiler's project files of the server's sources: the first byte
// chooses the kind (".dproj", ".dof", ".cfg"); the folders read from it are
// then searched for a unit. The registry is one of this process's own, and
// empty.

#include "fuzzutil.h"

#include "udoffile.h"

#include "xmldocmapper.h"

#include "classes.h"
#include "fmtsettings.h"
#include "variants.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string Registry = (std::filesystem::temp_directory_path() /
                                  ("fuzz-dof-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(Registry);
    ::setenv("MONITEUR_REGISTRY_DIR", Registry.c_str(), 1);
    FuzzStartUnits({&UnitSysUtils, &UnitClasses, &UnitVariants, &UnitXmlDocMapper});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    std::string_view Input = FuzzText(Data, Size);
    static constexpr const char* Extensions[] = {".dproj", ".dof", ".cfg"};
    const int Kind = FuzzChoice(Input, 3);
    const std::string Name = FuzzFile(Input, Extensions[Kind]);
    FuzzRun([&] {
        TdofFile Dof(Name);
        Dof.FindUnit("unit1.pas");
    });
    return 0;
}
