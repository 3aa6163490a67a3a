// The JSON parser over a text: whatever tree results (a partial one when the
// text is refused) is then written, so the writer walks it too.

#include "fuzzutil.h"

#include "rpcstruct.h"

#include "fmtsettings.h"
#include "variants.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartUnits({&UnitSysUtils, &UnitVariants});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    std::string_view Text = FuzzText(Data, Size);
    TRpcResult Doc;
    FuzzRun([&] { Doc.LoadFromString(Text); });
    FuzzRun([&] { Doc.SaveAsJson(false); });
    FuzzRun([&] { TRpcStruct::CreateFromString(Text); });
    return 0;
}
