/*
 * Prints a list of text lines through the preview's printer, one printed line per list entry, and
 * then shows the current page and the page count.
 */
#include "uedtprn.h"

#include "pageprnt.h"

#include "stdctrls.h"

#include "strlists.h"

#include <string>

constinit const TClassInfo TDlgEditorPrint::ClassInfo =
    MakeClassInfo<TDlgEditorPrint>("TDlgEditorPrint", &TDlgCustomPrint::ClassInfo);

TDlgEditorPrint::TDlgEditorPrint(TComponent* AOwner, std::string_view ATitle, const TStrings* ALines)
    : TDlgCustomPrint(AOwner, ATitle), FLines(ALines)
{
    BuildWindow();
}

void TDlgEditorPrint::FillPrinter()
{
    Prn->BeginDoc();
    const int Count = FLines->Count();
    for (int I = 0; I < Count; ++I)
        Prn->WriteLine(FLines->Strings(I));
    Prn->NewLine();
    Prn->EndDoc();
    // Read after EndDoc, when the whole text has been written.
    lblPage->SetCaption(std::to_string(Prn->PageNumber()) + " / " + std::to_string(Prn->PageCount()));
}
