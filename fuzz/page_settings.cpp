// A page set-up read back from a text store: "name=value" lines with an
// orientation, four margins, border flags, friendly header and footer codes
// and a title, applied to a page printer, which then lays out a page. The
// same lines are then printed as a caller's text and table lines, with the
// colour and style tokens they may hold.

#include "fuzzutil.h"

#include "pageprnt.h"
#include "sysprinters.h"

#include "forms.h"
#include "guitest.h"
#include "guiunits.h"
#include "messages.h"
#include "prnspool.h"

#include "classes.h"
#include "graphics.h"
#include "strlists.h"

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int Argc = 1;
    static char Name[] = "fuzz_page_settings";
    static char* Argv[] = {Name, nullptr};
    new QApplication(Argc, Argv);  // lives as long as the process
    // No print server is asked: a fake service with a printer printing
    // into the process's own temporary folder.
    const std::string Folder = (std::filesystem::temp_directory_path() /
                                ("fuzz-page-settings-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(Folder);
    auto* Service = new TFakePrintService(Folder);  // lives as long as the process
    Service->AddPrinter("Fuzz");
    Service->DefaultName = "Fuzz";
    FuzzStartUnits({&UnitSysUtils, &UnitClasses, &UnitGraphics, &UnitMessages, &UnitForms, &UnitPrnSpool,
                    &UnitSysPrinters, &UnitControls, &UnitPagePrnt});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    TPagePrinter Printer(nullptr);
    TStringList List;
    FuzzRun([&] { List.SetText(FuzzText(Data, Size)); });
    FuzzRun([&] { Printer.ListToParam(&List); });
    FuzzRun([&] {
        Printer.BeginDoc();
        Printer.WriteLine("text");
        Printer.EndDoc();
    });
    FuzzRun([&] {
        Printer.BeginDoc();
        for (int I = 0; I < List.Count(); ++I) {
            Printer.WriteLine(List.Strings(I));
            Printer.WriteTableLine(List.Strings(I), I % 2 == 0);
        }
        Printer.EndDoc();
    });
    FuzzRun([&] { Printer.ParamToList(&List); });
    return 0;
}
