// SVG path data (the "d" attribute) replayed onto a drawing path, whose
// bounds are then measured.

#include "fuzzutil.h"

#include "xmlsvg.h"

#include "fmtsettings.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartUnits({&UnitSysUtils});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const std::string_view Text = FuzzText(Data, Size);
    TdrawPath Path;
    FuzzRun([&] { BuildSvgPathData(Path, Text); });
    TGPRectF Bounds;
    Path.GetBounds(Bounds);
    return 0;
}
