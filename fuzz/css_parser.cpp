// Style sheets as themes and SVG documents carry them: a sheet loaded into a
// document's rules, its rules looked up and written back; and a style
// attribute's declarations parsed into one rule. The first byte chooses.

#include "fuzzutil.h"

#include "xmlcss.h"

#include "classes.h"
#include "fmtsettings.h"
#include "variants.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartUnits({&UnitSysUtils, &UnitVariants, &UnitClasses, &UnitXmlCss});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    std::string_view Input = FuzzText(Data, Size);
    const int Choice = FuzzChoice(Input, 2);
    TStringList Lines;
    if (Choice == 0) {
        TcssDocument Doc;
        FuzzRun([&] { Doc.LoadFromString(Input); });
        FuzzRun([&] {
            Doc.Find("rect#a.b");
            Doc.Match("b", "rect", "a");
            Doc.SaveToStrings(Lines);
        });
    } else {
        TcssPropertyList Rule;
        FuzzRun([&] { Rule.AddFromString(Input); });
        FuzzRun([&] {
            Rule.getValue("fill", Variant());
            Rule.SaveToStrings(Lines);
        });
    }
    return 0;
}
