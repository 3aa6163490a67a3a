// The data tree view's two stored forms: the first byte chooses the binary
// node stream (as a stored form's "Data" property carries it) or the text
// form (one node a line, its level in leading tabs or blanks). What was read
// is written back as a node stream.

#include "fuzzutil.h"

#include "dbtreeview.h"

#include "forms.h"
#include "graphics.h"
#include "guiunits.h"
#include "messages.h"
#include "resources.h"

#include "classes.h"
#include "fmtsettings.h"
#include "streams.h"
#include "variants.h"

#include <QApplication>

#include <cstdlib>

namespace {

TdbTreeView* Tree = nullptr;  // made once, lives as long as the process

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int Argc = 1;
    static char Name[] = "fuzz_dbtree_nodes";
    static char* Argv[] = {Name, nullptr};
    new QApplication(Argc, Argv);  // lives as long as the process
    FuzzStartUnits({&UnitSysUtils, &UnitClasses, &UnitVariants, &UnitGraphics, &UnitResources, &UnitMessages,
                    &UnitForms, &UnitControls});
    auto* Form = new TForm(nullptr);
    Form->SetBounds(0, 0, 300, 200);
    Tree = new TdbTreeView(Form);
    Tree->SetParent(Form);
    Tree->SetBounds(0, 0, 300, 200);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    std::string_view Input = FuzzText(Data, Size);
    const int Kind = FuzzChoice(Input, 2);
    Tree->Items().Clear();
    TMemoryStream Stream;
    FuzzFill(Stream, Input);
    FuzzRun([&] {
        if (Kind == 0)
            Tree->Items().ReadData(Stream);
        else
            Tree->LoadFromStream(Stream);
    });
    TMemoryStream Nodes;
    Tree->Items().WriteData(Nodes);
    return 0;
}
