// The sectioned preference text (a user's preferences as the server keeps
// them, key files imported by hand): "[a\b]" sections nest, "name=value"
// lines below. The text is read, looked up and written back. Then each line
// is written as a value name: a name the store accepts reads back, after a
// save and a reload, as it was written.

#include "fuzzutil.h"

#include "unodeinifile.h"

#include "classes.h"
#include "fmtsettings.h"
#include "strlists.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartUnits({&UnitSysUtils, &UnitClasses});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    TStringList Lines;
    Lines.SetText(FuzzText(Data, Size));
    TnodeIniFile Ini("");
    FuzzRun([&] {
        Ini.SetStrings(Lines);
        Ini.ReadString("a\\b", "n", "");
        TStringList Found;
        Ini.ReadSections(Found);
        Ini.ReadSubSections("a", Found, true);
        Ini.ReadSectionValues("a\\b", Found);
        TStringList Out;
        Ini.GetStrings(Out);
    });

    TnodeIniFile Written("");
    std::vector<std::string> Accepted;
    for (int I = 0; I < Lines.Count() && I < 64; ++I) {
        FuzzRun([&] {
            Written.WriteString("s", Lines.Strings(I), std::to_string(I));
            Accepted.push_back(Lines.Strings(I));
        });
    }
    TStringList Text;
    Written.GetStrings(Text);
    TnodeIniFile Reloaded("");
    Reloaded.SetStrings(Text);
    for (const std::string& Name : Accepted)
        if (Reloaded.ReadString("s", Name, "\x01missing") != Written.ReadString("s", Name, "\x02missing"))
            std::abort();
    return 0;
}
