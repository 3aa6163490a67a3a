// Files as the code editor opens them: the first byte chooses the syntax
// (each of the editor's languages but XML, whose reader has its own target;
// "DFMB" is a stored form in its binary or resource notation, shown as
// text). The text is loaded, scanned by the syntax and painted.

#include "fuzzutil.h"

#include "sysprinters.h"
#include "ueditor.h"
#include "uparsers.h"

#include "clipbrd.h"
#include "forms.h"
#include "graphics.h"
#include "guiunits.h"
#include "messages.h"
#include "prnspool.h"

#include "classes.h"
#include "fmtsettings.h"
#include "streams.h"

#include <QApplication>
#include <QWidget>

#include <cstdlib>

namespace {

TCusEditor* Edit = nullptr;  // made once, lives as long as the process

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int Argc = 1;
    static char Name[] = "fuzz_code_editor";
    static char* Argv[] = {Name, nullptr};
    new QApplication(Argc, Argv);  // lives as long as the process
    FuzzStartUnits({&UnitSysUtils, &UnitClasses, &UnitGraphics, &UnitMessages, &UnitForms, &UnitPrnSpool,
                    &UnitUParsers, &UnitSysPrinters, &UnitClipbrd, &UnitControls, &UnitUEditor});
    auto* Form = new TForm(nullptr);
    Form->SetBounds(0, 0, 420, 320);
    Edit = new TCusEditor(Form);
    Edit->SetParent(Form);
    Edit->SetBounds(0, 0, 400, 300);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    static constexpr TKnownParser Syntaxes[] = {prsUnknown, prsPAS, prsJava, prsJS,  prsCPP,
                                                prsDFM,     prsDFMB, prsSQL, prsVB,  prsHTML, prsQRExpr};
    std::string_view Input = FuzzText(Data, Size);
    const TKnownParser Syntax = Syntaxes[FuzzChoice(Input, static_cast<int>(std::size(Syntaxes)))];
    TMemoryStream Stream;
    FuzzFill(Stream, Input);
    FuzzRun([&] { Edit->LoadFromStream(Stream, Syntax); });
    Edit->Widget()->grab();
    return 0;
}
