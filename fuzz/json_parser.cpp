// The JSON parser over a text: whatever tree results (a partial one when the
// text is refused) is then written, so the writer walks it too.

#include "fuzzutil.h"

#include "rpcstruct.h"

#include "fmtsettings.h"
#include "variants.h"

#include <cstdlib>
#include <string>

namespace {

// The JSON writer puts a blank for a NUL and for a no-break space: texts
// holding either are not expected to come back as they were.
bool LossyText(std::string_view S) { return S.find('\0') != S.npos || S.find("\xC2\xA0") != S.npos; }

bool HoldsLossyText(TRpcBase* N)
{
    if (auto* Text = dynamic_cast<TRpcString*>(N))
        return LossyText(Text->Value());
    if (auto* Struct = dynamic_cast<TRpcStruct*>(N)) {
        for (int I = 0; I < Struct->Count(); ++I)
            if (LossyText(Struct->GetNames(I)) || HoldsLossyText(Struct->GetValueIndex(I)))
                return true;
    } else if (auto* Array = dynamic_cast<TRpcBaseArray*>(N)) {
        for (int I = 0; I < Array->ValueCount(); ++I)
            if (HoldsLossyText(Array->GetValue(I)))
                return true;
    }
    return false;
}

} // namespace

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
    if (Read && !(Doc.HasParams() && HoldsLossyText(Doc.Params()))) {
        // What is written reads back as the same tree: no value is lost on the way.
        std::string Written = Doc.SaveAsJson(true);
        TRpcResult Back;
        Back.LoadFromString(Written);
        if (Back.SaveAsJson(true) != Written)
            std::abort();
    }
    FuzzRun([&] { TRpcStruct::CreateFromString(Text); });
    return 0;
}
