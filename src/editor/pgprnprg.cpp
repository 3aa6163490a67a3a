/*
 * Lays out a print progress window from a form description kept as text. The constructor ties each
 * component named in that text to the field it is paired with, so the spellings must agree, and
 * then translates the form. A caller may afterwards shrink the window for a job that offers no
 * cancelling.
 */
#include "pgprnprg.h"

#include "comctrls.h"
#include "extctrls.h"
#include "stdctrls.h"

#include "utranslate.h"

namespace {

constexpr char PrnPrgDlgText[] = R"(object PPPrnPrgDlg: TPPPrnPrgDlg
  Left = 0
  Top = 0
  BorderIcons = []
  BorderStyle = bsDialog
  Caption = 'Print Progress'
  ClientHeight = 133
  ClientWidth = 293
  Position = poScreenCenter
  object Bevel1: TBevel
    Left = 8
    Top = 8
    Width = 277
    Height = 57
    Shape = bsFrame
  end
  object lblStatus: TLabel
    Left = 20
    Top = 20
    Width = 249
    Height = 13
    Alignment = taCenter
    Caption = 'lblStatus'
  end
  object lblPageNumber: TLabel
    Left = 20
    Top = 40
    Width = 253
    Height = 13
    Alignment = taCenter
    Caption = 'lblPageNumber'
  end
  object ProgBar: TProgressBar
    Left = 8
    Top = 76
    Width = 277
    Height = 13
    Max = 10
    Step = 1
    TabOrder = 0
  end
  object btnCancel: TButton
    Left = 109
    Top = 100
    Width = 75
    Height = 25
    Cancel = True
    Caption = '&Cancel'
    Default = True
    ModalResult = 2
    TabOrder = 1
  end
end
)";

} // namespace

constinit const TClassInfo TPPPrnPrgDlg::ClassInfo =
    MakeClassInfo<TPPPrnPrgDlg>("TPPPrnPrgDlg", &TForm::ClassInfo, {});

TPPPrnPrgDlg::TPPPrnPrgDlg(TComponent* AOwner) : TForm(AOwner)
{
    InitializeForm(PrnPrgDlgText, {Field(Bevel1, "Bevel1"), Field(lblStatus, "lblStatus"),
                                   Field(lblPageNumber, "lblPageNumber"), Field(ProgBar, "ProgBar"),
                                   Field(btnCancel, "btnCancel")});
    TranslateForm(this);
}

// The progress bar ends at 76 + 13 = 89, so a height of 98 leaves 9 pixels under it. The height
// follows the screen: 96 pixels per inch give 98, 144 give 147.
void TPPPrnPrgDlg::HideCancelButton()
{
    btnCancel->SetEnabled(false);
    btnCancel->SetVisible(false);
    // The designed height without the button's row, at the screen's scale.
    SetClientHeight(PixelsPerInch() * 98 / 96);
}
