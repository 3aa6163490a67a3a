#pragma once

// The editor's find and replace dialog, with its search and replacement
// histories. One instance serves every editor until the program ends.

#include "forms.h"

#include <string>
#include <string_view>

class TButton;
class TCheckBox;
class TComboBox;
class TRadioButton;

class TdlgEdtFindForm : public TForm
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TdlgEdtFindForm(TComponent* aOwner);
    ~TdlgEdtFindForm() override;

    // Reading gives the box's text; writing a value that is not blank puts
    // it at the top of the history and selects it.
    std::string Text() const;
    void SetText(std::string_view Value);
    std::string ReplaceText() const;
    void SetReplaceText(std::string_view Value);
    void SetisReplace(bool Value);
    bool MatchCase() const;
    void SetMatchCase(bool Value);
    bool WholeWord() const;
    void SetWholeWord(bool Value);
    bool ConfirmReplace() const;
    void SetConfirmReplace(bool Value);
    bool Backward() const;
    void SetBackward(bool Value);
    bool FromTop() const;
    void SetFromTop(bool Value);
    bool InSelection() const;
    void SetInSelection(bool Value);

    void btnOKClick(TObject* Sender);

    TComboBox* cbText = nullptr;
    TComboBox* cbReplace = nullptr;
    TCheckBox* chkMatchCase = nullptr;
    TCheckBox* chkWholeWord = nullptr;
    TCheckBox* chkConfirmReplace = nullptr;
    TRadioButton* rbForward = nullptr;
    TRadioButton* rbBackward = nullptr;
    TRadioButton* rbAllText = nullptr;
    TRadioButton* rbSelText = nullptr;
    TRadioButton* rbFromCursor = nullptr;
    TRadioButton* rbFromTop = nullptr;
    TButton* btnOK = nullptr;
    TButton* btnCancel = nullptr;
};

// The shared dialog, made on first use with the application as owner.
TdlgEdtFindForm* EdtFindForm();
