// TextToCurrExact over UTF-8 text and over UTF-16 code units, in the French
// and the US settings.

#include "fuzzutil.h"

#include "ustrtocurr.h"

#include "fmtsettings.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartUnits({&UnitSysUtils});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const std::string_view Text = FuzzText(Data, Size);
    std::u16string Wide(Size / 2, u'\0');
    if (!Wide.empty())
        std::memcpy(Wide.data(), Data, Wide.size() * 2);
    for (const TFormatSettings& Settings : {FrenchFormatSettings(), EnglishUSFormatSettings()}) {
        Currency Value;
        FuzzRun([&] { TextToCurrExact(Text, Value, Settings); });
        FuzzRun([&] { TextToCurrExact(std::u16string_view(Wide), Value, Settings); });
    }
    return 0;
}
