// Rich text as notes and messages carry it: the first byte chooses the
// reader alone (paragraphs, their plain text, written back and read again)
// or the whole way through the rich editor to plain text.

#include "fuzzutil.h"

#include "richcoolbar.h"
#include "richrtf.h"

#include "ustring.h"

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
    switch (FuzzChoice(Input, 3)) {
    case 0: {
        const std::vector<TRtfParagraph> Paragraphs = ReadRtf(Input);
        RtfParagraphsToText(Paragraphs);
        ReadRtf(WriteRtf(Paragraphs));
        break;
    }
    case 1: FuzzRun([&] { RtfToPlainText(Input); }); break;
    default: {
        // The input as a font name: whatever it holds comes back as written.
        TRtfFormat Format;
        Format.FontName = SanitizeUtf8(Input);
        const std::vector<TRtfParagraph> Back = ReadRtf(WriteRtf({{{{"x", Format}}}}));
        if (Back.size() != 1 || Back[0].Runs.size() != 1 || Back[0].Runs[0].Format.FontName != Format.FontName)
            std::abort();
        break;
    }
    }
    return 0;
}
