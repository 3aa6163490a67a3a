// The ini-file reader, from a file (a byte-order mark chooses the encoding,
// else the 8-bit code page), then every section and value read back.

#include "fuzzutil.h"

#include "fmtsettings.h"
#include "inifiles.h"
#include "strlists.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartUnits({&UnitSysUtils});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    FuzzRun([&] {
        TMemIniFile Ini(FuzzFile(FuzzText(Data, Size), ".ini"));
        TStringList Sections;
        Ini.ReadSections(Sections);
        for (int I = 0; I < Sections.Count(); ++I) {
            TStringList Keys;
            Ini.ReadSection(Sections.Strings(I), Keys);
            for (int K = 0; K < Keys.Count(); ++K) {
                Ini.ReadInteger(Sections.Strings(I), Keys.Strings(K), 0);
                Ini.ReadBool(Sections.Strings(I), Keys.Strings(K), false);
            }
        }
    });
    return 0;
}
