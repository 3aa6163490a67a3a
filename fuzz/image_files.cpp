// Image files as resource image lists read them from the folders of the
// installation: the first byte chooses the kind and the file's extension
// (a bitmap strip from a bitmap, PNG, icon or SVG picture, or an icon or
// cursor file); the picture is read, drawn and cut into the list's images.

#include "fuzzutil.h"

#include "rscctrls.h"
#include "rscmngr.h"
#include "xmlcss.h"
#include "xmlsvg.h"

#include "forms.h"
#include "graphics.h"
#include "guiunits.h"
#include "imglist.h"
#include "messages.h"
#include "resources.h"

#include "xmldocmapper.h"

#include "classes.h"
#include "fmtsettings.h"
#include "variants.h"

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string Temp = (std::filesystem::temp_directory_path() /
                              ("fuzz-img-" + std::to_string(::getpid()))).string();
    ::setenv("MONITEUR_TEMP_DIR", Temp.c_str(), 1);
    static int Argc = 1;
    static char Name[] = "fuzz_image_files";
    static char* Argv[] = {Name, nullptr};
    new QApplication(Argc, Argv);  // lives as long as the process
    FuzzStartUnits({&UnitSysUtils, &UnitClasses, &UnitVariants, &UnitXmlDocMapper, &UnitGraphics, &UnitResources,
                    &UnitImgList, &UnitXmlCss, &UnitXmlSvg, &UnitMessages, &UnitForms, &UnitControls, &UnitRscMngr,
                    &UnitRscCtrls});
    // As in svg_document: a tenth of the renderer's bound on referenced
    // elements, which under the sanitizers takes seconds to reach.
    SetSvgReferenceBudget(10000);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    struct TKind
    {
        TResType Type;
        const char* Extension;
    };
    static constexpr TKind Kinds[] = {{TResType::rtBitmap, ".bmp"}, {TResType::rtBitmap, ".png"},
                                      {TResType::rtBitmap, ".ico"}, {TResType::rtBitmap, ".svg"},
                                      {TResType::rtIcon, ".ico"},   {TResType::rtCursor, ".cur"}};
    std::string_view Input = FuzzText(Data, Size);
    const TKind& Kind = Kinds[FuzzChoice(Input, 6)];
    const std::string File = FuzzFile(Input, Kind.Extension);
    TResourceImageList List(nullptr);
    List.SetWidth(16);
    List.SetHeight(16);
    FuzzRun([&] { List.LoadFromFile(Kind.Type, File, clDefault); });
    return 0;
}
