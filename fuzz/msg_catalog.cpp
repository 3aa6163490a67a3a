// The message-catalog readers: the text notation (".DUT"), the resource form
// (".DUB"), the line format (".DUK"), the binary form, and the numbered
// exchange files of translators (header and items).

#include "fuzzutil.h"

#include "systhread.h"
#include "ulanguage.h"
#include "uq7msg.h"
#include "uq7tools.h"

#include "classes.h"
#include "fmtsettings.h"
#include "streams.h"
#include "variants.h"

#include <memory>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartUnits({&UnitSysUtils, &UnitVariants, &UnitClasses, &UnitSysThread, &UnitUq7Tools, &UnitULanguage});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    std::string_view Input = FuzzText(Data, Size);
    const int Choice = FuzzChoice(Input, 6);
    std::unique_ptr<TQ7Msgs> Msgs(new TQ7Msgs(nullptr));
    TMemoryStream Stream;
    FuzzFill(Stream, Input);
    switch (Choice) {
    case 0:
        Msgs->LoadFromFile(FuzzFile(Input, ".DUT"));
        break;
    case 1:
        Msgs->LoadFromFile(FuzzFile(Input, ".DUB"));
        break;
    case 2:
        Msgs->LoadFromFile(FuzzFile(Input, ".DUK"));
        break;
    case 3:
        Msgs->LoadFromStreamEx(Stream, /*Text=*/false);
        break;
    case 4: {
        std::string Version;
        int Count = 0;
        FuzzRun([&] { TQ7Msgs::ParseTextHeader(Stream, Version, Count); });
        break;
    }
    default:
        FuzzRun([&] { Msgs->ImportNative(Stream); });
        break;
    }
    // Whatever was read must stand lookups, which never fail (a catalog
    // holding anything but messages is refused), and a write.
    for (const char* Looked : {"Fichier", "", "a", "zzzz", "\xE2\x82\xAC"}) {
        std::string Text = Looked;
        Msgs->Translate(Text);
    }
    TMemoryStream Out;
    Msgs->SaveToStreamEx(Out, /*Text=*/true);
    return 0;
}
