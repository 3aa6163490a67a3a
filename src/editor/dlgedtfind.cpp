/*
 * Runs the editor's find and replace dialog from a form description held as text. The constructor
 * builds the controls from that text and binds them to the members. The getters and setters then
 * work directly on those controls, so no second copy of the options exists. SetisReplace switches
 * between finding and replacing, and the OK handler reads that mode back from the replacement box.
 * The instance EdtFindForm hands out stays alive between uses, so the histories build up in its
 * two combo boxes.
 */
#include "dlgedtfind.h"

#include "stdctrls.h"

#include "utranslate.h"

#include "ustring.h"

namespace {

// Control names and the OnClick name here must match the strings in the constructor's field list
// and in FindMethods. The Cancel button closes the dialog through its own ModalResult, while OK
// has none and leaves that to btnOKClick.
constexpr char FindFormText[] = R"(object dlgEdtFindForm: TdlgEdtFindForm
  Left = 0
  Top = 0
  BorderStyle = bsDialog
  Caption = 'Recherche'
  ClientHeight = 276
  ClientWidth = 376
  Position = poScreenCenter
  ActiveControl = cbText
  object Label1: TLabel
    Left = 8
    Top = 12
    Width = 80
    Height = 13
    Caption = '&Rechercher'
  end
  object cbText: TComboBox
    Left = 96
    Top = 8
    Width = 272
    Height = 21
    TabOrder = 0
  end
  object Label2: TLabel
    Left = 8
    Top = 40
    Width = 80
    Height = 13
    Caption = 'Rempl&acer :'
  end
  object cbReplace: TComboBox
    Left = 96
    Top = 36
    Width = 272
    Height = 21
    Enabled = False
    TabOrder = 1
  end
  object GroupBox2: TGroupBox
    Left = 8
    Top = 68
    Width = 176
    Height = 88
    Caption = 'Options'
    TabOrder = 2
    object chkMatchCase: TCheckBox
      Left = 8
      Top = 18
      Width = 160
      Height = 17
      Caption = 'Diff'#233'rence MAJ/Min'
      TabOrder = 0
    end
    object chkWholeWord: TCheckBox
      Left = 8
      Top = 40
      Width = 160
      Height = 17
      Caption = 'Mot entier'
      TabOrder = 1
    end
    object chkConfirmReplace: TCheckBox
      Left = 8
      Top = 62
      Width = 160
      Height = 17
      Caption = 'Confirmer les remplacements'
      TabOrder = 2
    end
  end
  object GroupBox4: TGroupBox
    Left = 192
    Top = 68
    Width = 176
    Height = 88
    Caption = 'Direction'
    TabOrder = 3
    object rbForward: TRadioButton
      Left = 8
      Top = 22
      Width = 160
      Height = 17
      Caption = 'En a&vant'
      Checked = True
      TabOrder = 0
    end
    object rbBackward: TRadioButton
      Left = 8
      Top = 50
      Width = 160
      Height = 17
      Caption = 'En a&rri'#232're'
      TabOrder = 1
    end
  end
  object GroupBox3: TGroupBox
    Left = 8
    Top = 164
    Width = 176
    Height = 68
    Caption = 'Port'#233'e'
    TabOrder = 4
    object rbAllText: TRadioButton
      Left = 8
      Top = 20
      Width = 160
      Height = 17
      Caption = '&Globale'
      Checked = True
      TabOrder = 0
    end
    object rbSelText: TRadioButton
      Left = 8
      Top = 42
      Width = 160
      Height = 17
      Caption = 'Texte &s'#233'lection'#233
      TabOrder = 1
    end
  end
  object GroupBox1: TGroupBox
    Left = 192
    Top = 164
    Width = 176
    Height = 68
    Caption = 'Origine'
    TabOrder = 5
    object rbFromCursor: TRadioButton
      Left = 8
      Top = 20
      Width = 160
      Height = 17
      Caption = 'Depuis le curseur'
      Checked = True
      TabOrder = 0
    end
    object rbFromTop: TRadioButton
      Left = 8
      Top = 42
      Width = 160
      Height = 17
      Caption = 'Toute la port'#233'e'
      TabOrder = 1
    end
  end
  object btnOK: TButton
    Left = 208
    Top = 244
    Width = 75
    Height = 25
    Caption = 'OK'
    Default = True
    TabOrder = 6
    OnClick = btnOKClick
  end
  object btnCancel: TButton
    Left = 292
    Top = 244
    Width = 75
    Height = 25
    Cancel = True
    Caption = 'Annuler'
    ModalResult = 2
    TabOrder = 7
  end
end
)";

// Not an owning pointer: EdtFindForm sets it and the form's destructor clears it.
TdlgEdtFindForm* GlbEdtFindForm = nullptr;

void PutOnTop(TComboBox* Box, std::string_view Value)
{
    // Only the test is trimmed; a value such as " foo " goes in with its spaces. A blank value
    // leaves both the list and the box's current text as they were.
    if (Trim(Value).empty())
        return;
    Box->Items()->Insert(0, Value);
    Box->SetItemIndex(0);
}

// The history gains the box's text unless it already heads the list.
void Remember(TComboBox* Box)
{
    const std::string Value = Box->Text();
    // Only the head is compared. With the list foo, bar and the text "bar", the list becomes bar,
    // foo, bar.
    if (Box->Items()->Count() > 0 && Box->Items()->Strings(0) == Value)
        return;
    Box->Items()->Insert(0, Value);
    Box->SetItemIndex(0);
}

constexpr TMethodEntry FindMethods[] = {
    PublishedHandler<&TdlgEdtFindForm::btnOKClick>("btnOKClick"),
};

} // namespace

constinit const TClassInfo TdlgEdtFindForm::ClassInfo =
    MakeClassInfo<TdlgEdtFindForm>("TdlgEdtFindForm", &TForm::ClassInfo, {}, FindMethods);

TdlgEdtFindForm::TdlgEdtFindForm(TComponent* aOwner) : TForm(aOwner)
{
    // The control members are null until this call has bound them, so nothing may use them
    // earlier.
    InitializeForm(FindFormText,
                   {Field(cbText, "cbText"), Field(cbReplace, "cbReplace"), Field(chkMatchCase, "chkMatchCase"),
                    Field(chkWholeWord, "chkWholeWord"), Field(chkConfirmReplace, "chkConfirmReplace"),
                    Field(rbForward, "rbForward"), Field(rbBackward, "rbBackward"), Field(rbAllText, "rbAllText"),
                    Field(rbSelText, "rbSelText"), Field(rbFromCursor, "rbFromCursor"), Field(rbFromTop, "rbFromTop"),
                    Field(btnOK, "btnOK"), Field(btnCancel, "btnCancel")});
    // Has to follow the loading, since before it the form has no controls whose captions could be
    // translated.
    TranslateForm(this);
}

TdlgEdtFindForm::~TdlgEdtFindForm()
{
    // The test keeps the destruction of some other instance from clearing the shared pointer.
    if (GlbEdtFindForm == this)
        GlbEdtFindForm = nullptr;
}

std::string TdlgEdtFindForm::Text() const
{
    return cbText->Text();
}

void TdlgEdtFindForm::SetText(std::string_view Value)
{
    PutOnTop(cbText, Value);
}

std::string TdlgEdtFindForm::ReplaceText() const
{
    return cbReplace->Text();
}

void TdlgEdtFindForm::SetReplaceText(std::string_view Value)
{
    PutOnTop(cbReplace, Value);
}

// Also resets the confirmation box to Value, so a caller that wants replacing without confirmation
// must call SetConfirmReplace(false) after this.
void TdlgEdtFindForm::SetisReplace(bool Value)
{
    cbReplace->SetEnabled(Value);
    chkConfirmReplace->SetVisible(Value);
    chkConfirmReplace->SetChecked(Value);
}

bool TdlgEdtFindForm::MatchCase() const { return chkMatchCase->Checked(); }
void TdlgEdtFindForm::SetMatchCase(bool Value) { chkMatchCase->SetChecked(Value); }
bool TdlgEdtFindForm::WholeWord() const { return chkWholeWord->Checked(); }
void TdlgEdtFindForm::SetWholeWord(bool Value) { chkWholeWord->SetChecked(Value); }
bool TdlgEdtFindForm::ConfirmReplace() const { return chkConfirmReplace->Checked(); }
void TdlgEdtFindForm::SetConfirmReplace(bool Value) { chkConfirmReplace->SetChecked(Value); }
bool TdlgEdtFindForm::Backward() const { return rbBackward->Checked(); }

// Checks the wanted button instead of unchecking the other, because a radio group clears the rest
// itself. Each pair has its own group box, so direction, scope and origin don't disturb one
// another.
void TdlgEdtFindForm::SetBackward(bool Value)
{
    (Value ? rbBackward : rbForward)->SetChecked(true);
}

bool TdlgEdtFindForm::FromTop() const { return rbFromTop->Checked(); }

void TdlgEdtFindForm::SetFromTop(bool Value)
{
    (Value ? rbFromTop : rbFromCursor)->SetChecked(true);
}

bool TdlgEdtFindForm::InSelection() const { return rbSelText->Checked(); }

void TdlgEdtFindForm::SetInSelection(bool Value)
{
    (Value ? rbSelText : rbAllText)->SetChecked(true);
}

// The histories grow only here, so a cancelled dialog adds nothing to them.
void TdlgEdtFindForm::btnOKClick(TObject*)
{
    Remember(cbText);
    // Enabled serves as the mode flag set by SetisReplace; a plain search leaves the replacement
    // history alone.
    if (cbReplace->Enabled())
        Remember(cbReplace);
    SetModalResult(mrOk);
}

TdlgEdtFindForm* EdtFindForm()
{
    // If the form has been destroyed, its destructor has nulled the pointer and a new one is made
    // here, with empty histories.
    if (GlbEdtFindForm == nullptr)
        GlbEdtFindForm = new TdlgEdtFindForm(Application);
    return GlbEdtFindForm;
}
