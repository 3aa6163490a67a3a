// The stored-form reader in its three notations: text (converted to the
// binary notation and back), binary (to text, and read into a component) and
// resource (the 16-bit resource header, then the binary notation).

#include "fuzzutil.h"

#include "classes.h"
#include "fmtsettings.h"
#include "storedforms.h"
#include "streams.h"
#include "variants.h"

#include <memory>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartUnits({&UnitSysUtils, &UnitVariants, &UnitClasses});
    return 0;
}

namespace {

void ReadInto(std::string_view Binary, bool Resource)
{
    TMemoryStream Stream;
    FuzzFill(Stream, Binary);
    std::unique_ptr<TComponent> Root(new TComponent(nullptr));
    if (Resource)
        ReadComponentRes(Stream, Root.get());
    else
        ReadComponent(Stream, Root.get());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    std::string_view Input = FuzzText(Data, Size);
    switch (FuzzChoice(Input, 3)) {
    case 0:
        FuzzRun([&] {
            const std::string Binary = ObjectTextToBinary(Input);
            ObjectBinaryToText(Binary);
            ReadInto(Binary, /*Resource=*/false);
        });
        break;
    case 1:
        FuzzRun([&] { ObjectBinaryToText(Input); });
        FuzzRun([&] { ReadInto(Input, /*Resource=*/false); });
        break;
    default:
        FuzzRun([&] { ReadInto(Input, /*Resource=*/true); });
        break;
    }
    return 0;
}
