// The sectioned preference text (a user's preferences as the server keeps
// them, key files imported by hand): "[a\b]" sections nest, "name=value"
// lines below. The text is read, looked up and written back.

#include "fuzzutil.h"

#include "unodeinifile.h"

#include "classes.h"
#include "fmtsettings.h"
#include "strlists.h"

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
    return 0;
}
