// The JSON parser over a text: whatever tree results (a partial one when the
// text is refused) is then written, so the writer walks it too.

#include "fuzzutil.h"

#include "rpcstruct.h"

#include "fmtsettings.h"
#include "variants.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartUnits({&UnitSysUtils, &UnitVariants});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    std::string_view Text = FuzzText(Data, Size);
    TRpcResult Doc;
    bool Read = false;
    FuzzRun([&] {
        Doc.LoadFromString(Text);
        Read = true;
    });
    FuzzRun([&] { Doc.SaveAsJson(false); });
    if (Read) {
        // What is written reads back as the same tree: no value is lost on
        // the way, NUL and no-break space included.
        std::string Written = Doc.SaveAsJson(true);
        TRpcResult Back;
        Back.LoadFromString(Written);
        if (Back.SaveAsJson(true) != Written)
            std::abort();
    }
    FuzzRun([&] { TRpcStruct::CreateFromString(Text); });
    return 0;
}
