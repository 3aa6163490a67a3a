// An SVG document loaded from outside bytes and rendered: the element
// factory, the style resolution with its style sheets, lengths, transforms,
// references (use, clip paths, images by data URI) and the viewports; then
// mouse input over the rendering.

#include "fuzzutil.h"

#include "xmlcss.h"
#include "xmlsvg.h"

#include "xmldocmapper.h"
#include "xmldocstore.h"

#include "classes.h"
#include "fmtsettings.h"
#include "graphics.h"

#include <QGuiApplication>

#include <cstdlib>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Data URIs are decoded through files of the user's temporary folder.
    const std::string Temp = (std::filesystem::temp_directory_path() /
                              ("fuzz-svg-" + std::to_string(::getpid()))).string();
    ::setenv("MONITEUR_TEMP_DIR", Temp.c_str(), 1);
    static int Argc = 1;
    static char Name[] = "fuzz_svg_document";
    static char* Argv[] = {Name, nullptr};
    new QGuiApplication(Argc, Argv);  // lives as long as the process
    FuzzStartUnits({&UnitSysUtils, &UnitClasses, &UnitXmlDocMapper, &UnitGraphics, &UnitXmlCss, &UnitXmlSvg});
    // A few bytes of references to references reach the renderer's bound,
    // whose elements take seconds under the sanitizers: a tenth of it
    // still follows every kind of reference.
    SetSvgReferenceBudget(10000);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    TsvgDocument Doc(nullptr);
    FuzzRun([&] { LoadfromString(Doc, FuzzText(Data, Size)); });
    FuzzRun([&] { Doc.RenderBitmap(48, 32); });
    FuzzRun([&] {
        Doc.DispatchMouse(svgMouseMove, {}, MakePointF(10, 10));
        Doc.DispatchMouse(svgMousePress, {}, MakePointF(10, 10));
        Doc.DispatchMouse(svgMouseRelease, {}, MakePointF(10, 10));
    });
    return 0;
}
