// Rich text as notes and messages carry it: the first byte chooses the
// reader alone (paragraphs, their plain text, written back and read again)
// or the whole way through the rich editor to plain text.

#include "fuzzutil.h"

#include "richcoolbar.h"
#include "richrtf.h"

#include "forms.h"
#include "guiunits.h"
#include "messages.h"

#include "classes.h"
#include "fmtsettings.h"

#include <QApplication>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int Argc = 1;
    static char Name[] = "fuzz_rtf_reader";
    static char* Argv[] = {Name, nullptr};
    new QApplication(Argc, Argv);  // lives as long as the process
    FuzzStartUnits({&UnitSysUtils, &UnitClasses, &UnitMessages, &UnitForms, &UnitControls});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    std::string_view Input = FuzzText(Data, Size);
    if (FuzzChoice(Input, 2) == 0) {
        const std::vector<TRtfParagraph> Paragraphs = ReadRtf(Input);
        RtfParagraphsToText(Paragraphs);
        ReadRtf(WriteRtf(Paragraphs));
    } else {
        FuzzRun([&] { RtfToPlainText(Input); });
    }
    return 0;
}
