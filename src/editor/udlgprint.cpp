/*
 * Drives a page printer from a preview window. The form text names the event handlers, the method
 * table ties those names to member functions, and BuildWindow loads the form before it fills the
 * zoom list and the pages. The page handlers change the page number and then call FormShow, which
 * works out the page label and the state of the two page buttons. A chosen zoom reaches the page
 * printer at once, while the list's text is rewritten a moment later by the timer. The keyboard
 * uses the same page handlers as the buttons, so both obey the same limits.
 */
#include "udlgprint.h"

#include "pageprnt.h"

#include "comctrls.h"
#include "extctrls.h"
#include "stdctrls.h"

#include "utranslate.h"

#include <charconv>
#include <string>

namespace {

// The object names must agree with the Field list in BuildWindow, and the handler names with the
// strings in CustomPrintMethods. The timer starts disabled; ZoomListClick switches it on.
constexpr char CustomPrintText[] = R"(object DlgCustomPrint: TDlgCustomPrint
  Left = 0
  Top = 0
  Width = 494
  Height = 361
  Caption = 'Tarvel Brontel'
  KeyPreview = True
  Position = poScreenCenter
  OnKeyUp = FormKeyUp
  OnShow = FormShow
  object Prn: TPagePrinter
    Left = 0
    Top = 30
    Width = 494
    Height = 331
    HorzScrollBar.Increment = 16
    HorzScrollBar.Tracking = True
    VertScrollBar.Increment = 16
    VertScrollBar.Tracking = True
    Align = alClient
    Font.Height = -13
    Font.Name = 'Courier New'
    DefaultColWidth = 1
    FriendlyHeader = '&l&i&rPage &p'
    FriendlyFooter = '&l&d&r&t'
    GradientBackground = False
    MarginBottom = 1
    MarginLeft = 1
    MarginRight = 1
    MarginTop = 1
    PaperSize = A4
    PageBorderOffset = 0.0625
    PageBorders = [pbTop, pbBottom]
    TableFormat = '<1|^-1|>1'
    TableGrid = True
    ZoomPercent = 100
  end
  object Panel1: TPanel
    Left = 0
    Top = 0
    Width = 494
    Height = 30
    Align = alTop
    BevelOuter = bvNone
    TabOrder = 1
    object lblPage: TLabel
      Left = 216
      Top = 8
      Width = 60
      Height = 13
      Caption = 'Page'
    end
    object btnPrint: TButton
      Left = 4
      Top = 3
      Width = 75
      Height = 25
      Caption = '&Imprimer'
      TabOrder = 0
      OnClick = btnPrintClick
    end
    object ZoomList: TComboBox
      Left = 86
      Top = 5
      Width = 121
      Height = 21
      TabOrder = 1
      OnClick = ZoomListClick
      OnKeyPress = ZoomListKeyPress
    end
    object btnPrevPage: TButton
      Left = 284
      Top = 3
      Width = 75
      Height = 25
      Caption = '&Pr'#233'c'#233'dente'
      TabOrder = 2
      OnClick = btnPrevPageClick
    end
    object btnNextPage: TButton
      Left = 364
      Top = 3
      Width = 75
      Height = 25
      Caption = '&Suivante'
      TabOrder = 3
      OnClick = btnNextPageClick
    end
  end
  object ZoomTimer: TTimer
    Enabled = False
    Interval = 50
    OnTimer = ZoomTimerTimer
  end
end
)";

// A handler named in the form text needs an entry here under the same spelling.
constexpr TMethodEntry CustomPrintMethods[] = {
    PublishedHandler<&TDlgCustomPrint::FormShow>("FormShow"),
    PublishedHandler<&TDlgCustomPrint::btnNextPageClick>("btnNextPageClick"),
    PublishedHandler<&TDlgCustomPrint::btnPrevPageClick>("btnPrevPageClick"),
    PublishedHandler<&TDlgCustomPrint::ZoomListClick>("ZoomListClick"),
    PublishedHandler<&TDlgCustomPrint::ZoomListKeyPress>("ZoomListKeyPress"),
    PublishedHandler<&TDlgCustomPrint::ZoomTimerTimer>("ZoomTimerTimer"),
    PublishedHandler<&TDlgCustomPrint::btnPrintClick>("btnPrintClick"),
    PublishedHandler<&TDlgCustomPrint::FormKeyUp>("FormKeyUp"),
};

// Runs before the form's base is built: without a printer there is no window.
TComponent* RequirePrinter(TComponent* AOwner)
{
    if (SharedPrinter()->PrinterName().empty())
        throw Exception(TranslateString("Définissez une imprimante par défaut avant d'exécuter cette fonction."));
    return AOwner;
}

// A whole number from 1 up, the whole text; 0 for anything else.
int ReadZoom(std::string_view Text)
{
    int Value = 0;
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    // from_chars stops at the first character that is no digit, so "75" gives 75 while "75 %"
    // leaves End before the end of the text and gives 0. "-5" parses and fails the range test; a
    // number too large for an int sets Error.
    if (Error != std::errc() || End != Text.data() + Text.size() || Value < 1)
        return 0;
    return Value;
}

} // namespace

constinit const TClassInfo TDlgCustomPrint::ClassInfo =
    MakeClassInfo<TDlgCustomPrint>("TDlgCustomPrint", &TForm::ClassInfo, {}, CustomPrintMethods);

// RequirePrinter is evaluated as the base's argument, so its exception leaves before TForm or
// FTitle is constructed.
TDlgCustomPrint::TDlgCustomPrint(TComponent* AOwner, std::string_view ATitle)
    : TForm(RequirePrinter(AOwner)), FTitle(ATitle)
{
}

void TDlgCustomPrint::BuildWindow()
{
    // This sets the component pointers, so it has to come before the lines below that use them.
    InitializeForm(CustomPrintText, {Field(Prn, "Prn"), Field(Panel1, "Panel1"), Field(btnPrint, "btnPrint"),
                                     Field(ZoomList, "ZoomList"), Field(lblPage, "lblPage"),
                                     Field(btnPrevPage, "btnPrevPage"), Field(btnNextPage, "btnNextPage"),
                                     Field(ZoomTimer, "ZoomTimer")});
    TranslateForm(this);
    Prn->SetTitle(FTitle);
    TStrings* Items = ZoomList->Items();
    Items->Clear();
    for (const char* Entry : {"150 %", "125 %", "100 %", "75 %", "50 %", "25 %"})
        Items->Add(Entry);
    Items->Add(TranslateString("Ajuster en largeur"));
    Items->Add(TranslateString("Ajuster en hauteur"));
    Items->Add(TranslateString("Pleine page"));
    // Index 3 is "75 %". The handler is called directly to apply that zoom before the document is
    // written.
    ZoomList->SetItemIndex(3);
    ZoomListClick(ZoomList);
    FillPrinter();
    // Posted rather than sent: the window is maximised once messages are processed, after the
    // descendant's constructor has gone on.
    PostMessage(Handle(), WM_SYSCOMMAND, SC_MAXIMIZE, 0);
}

void TDlgCustomPrint::FormShow(TObject*)
{
    lblPage->SetCaption(std::to_string(Prn->PageNumber()) + " / " + std::to_string(Prn->PageCount()));
    btnNextPage->SetEnabled(Prn->PageNumber() < Prn->PageCount());
    btnPrevPage->SetEnabled(Prn->PageNumber() > 1);
}

void TDlgCustomPrint::btnNextPageClick(TObject*)
{
    // Page Down arrives here even while the button is disabled, so the limit is tested again.
    if (Prn->PageNumber() >= Prn->PageCount())
        return;
    Prn->SetPageNumber(Prn->PageNumber() + 1);
    FormShow(this);
}

void TDlgCustomPrint::btnPrevPageClick(TObject*)
{
    if (Prn->PageNumber() < 2)
        return;
    Prn->SetPageNumber(Prn->PageNumber() - 1);
    FormShow(this);
}

void TDlgCustomPrint::ZoomListClick(TObject*)
{
    // The order must match the entries added in BuildWindow: 0 to 5 are percentages, 6 to 8 the
    // fitting zooms. With no entry selected the index is -1 and the zoom stays.
    constexpr int Percents[] = {150, 125, 100, 75, 50, 25};
    const int Index = ZoomList->ItemIndex();
    if (Index >= 0 && Index < 6)
        Prn->SetZoomPercent(Percents[Index]);
    else if (Index == 6)
        Prn->ZoomToWidth();
    else if (Index == 7)
        Prn->ZoomToHeight();
    else if (Index == 8)
        Prn->ZoomToFit();
    ZoomTimer->SetEnabled(true);
}

void TDlgCustomPrint::ZoomListKeyPress(TObject*, char32_t& Key)
{
    if (Key != U'\r')
        return;
    Key = 0;
    // A zoom below 1 % would give an empty page that the fitting zooms
    // divide by.
    if (const int Percent = ReadZoom(ZoomList->Text()))
        Prn->SetZoomPercent(Percent);
}

void TDlgCustomPrint::ZoomTimerTimer(TObject*)
{
    // Switched off first, so one click gives one rewrite.
    ZoomTimer->SetEnabled(false);
    ZoomList->SetText(std::to_string(Prn->ZoomPercent()) + "%");
}

void TDlgCustomPrint::btnPrintClick(TObject*)
{
    if (Prn->PageCount() > 0 && !Prn->Print())
        MessageDlg(TranslateString("Impression interrompue."), mtInformation, TMsgDlgButtons{mbOK});
}

void TDlgCustomPrint::FormKeyUp(TObject*, std::uint16_t& Key, TShiftState)
{
    // The form sees these keys before the focused control because KeyPreview is set in the form
    // text.
    switch (Key) {
    case VK_ESCAPE: Close(); break;
    case VK_PRIOR: btnPrevPageClick(this); break;
    case VK_NEXT: btnNextPageClick(this); break;
    default: break;
    }
}
