#pragma once

// The standard controls: label, button, edit, memo, combo box, list box,
// check box, radio button, group box.

#include "controls.h"
#include "dialogs.h"

#include "strlists.h"

#include <memory>
#include <string>
#include <string_view>

enum TAlignment : std::uint8_t { taLeftJustify, taRightJustify, taCenter };

class TLabel : public TControl
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TLabel(TComponent* AOwner);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool Value);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment Value);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool Value) { FTransparent = Value; }

protected:
    void CaptionChanged() override;

private:
    bool FWordWrap = false;
    bool FTransparent = false;
    TAlignment FAlignment = taLeftJustify;
};

class TButton : public TWinControl
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TButton(TComponent* AOwner);
    // Enter in the form clicks the default button, Escape the cancel one.
    bool Default() const { return FDefault; }
    void SetDefault(bool Value);
    bool Cancel() const { return FCancel; }
    void SetCancel(bool Value) { FCancel = Value; }
    // Clicking sets the form's ModalResult to this, when not mrNone.
    TModalResult ModalResult() const { return FModalResult; }
    void SetModalResult(TModalResult Value) { FModalResult = Value; }
    // The picture beside the caption: an image file or program resource.
    void LoadGlyph(std::string_view FileName);
    bool HasGlyph() const;

    void Click() override;

protected:
    void CaptionChanged() override;
    bool ClicksOnRelease() const override { return false; }

private:
    bool FDefault = false;
    bool FCancel = false;
    TModalResult FModalResult = mrNone;
};

// A button with a glyph.
class TBitBtn : public TButton
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TButton::TButton;
};

class TEdit : public TWinControl
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TEdit(TComponent* AOwner);
    // Shown for each typed character when not 0.
    char PasswordChar() const { return FPasswordChar; }
    void SetPasswordChar(char Value);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value);
    int MaxLength() const { return FMaxLength; }
    void SetMaxLength(int Value);
    void SelectAll();

    TNotifyEvent OnChange;

protected:
    void CaptionChanged() override;
    bool ClicksOnRelease() const override { return false; }

private:
    char FPasswordChar = 0;
    bool FReadOnly = false;
    int FMaxLength = 0;
    bool FSyncing = false;
};

enum TScrollStyle : std::uint8_t { ssNone, ssHorizontal, ssVertical, ssBoth };

class TMemo : public TWinControl
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TMemo(TComponent* AOwner);
    ~TMemo() override;
    TStrings* Lines() const { return FLines.get(); }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool Value);
    TScrollStyle ScrollBars() const { return FScrollBars; }
    void SetScrollBars(TScrollStyle Value);
    // Enter starts a new line rather than pressing the window's default
    // button.
    bool WantReturns() const { return FWantReturns; }
    void SetWantReturns(bool Value) { FWantReturns = Value; }
    bool WantsKey(std::uint16_t Key) const override;

    TNotifyEvent OnChange;

private:
    void LinesChanged();
    void TextEdited();

    std::unique_ptr<TStringList> FLines;
    bool FReadOnly = false;
    bool FWantReturns = true;
    bool FWordWrap = true;
    TScrollStyle FScrollBars = ssNone;
    bool FSyncing = false;
};

enum TComboBoxStyle : std::uint8_t { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };

class TComboBox : public TWinControl
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TComboBox(TComponent* AOwner);
    ~TComboBox() override;
    TStrings* Items() const { return FItems.get(); }
    TComboBoxStyle Style() const { return FStyle; }
    void SetStyle(TComboBoxStyle Value);
    int ItemIndex() const;
    void SetItemIndex(int Value);
    bool Sorted() const { return FItems->Sorted(); }
    void SetSorted(bool Value) { FItems->SetSorted(Value); }
    int DropDownCount() const { return FDropDownCount; }
    void SetDropDownCount(int Value);
    bool DroppedDown() const;
    void SetDroppedDown(bool Value);
    // While the user types in the box, the entries that begin with the text
    // drop down under it, the typing going on in the box. The list closes up
    // when the box loses the focus, before the box's OnExit runs.
    bool AutoDropDown() const { return FAutoDropDown; }
    void SetAutoDropDown(bool Value);
    // The list closes up once an entry is chosen: Qt's lists always do, so
    // the value is only kept.
    bool AutoCloseUp() const { return FAutoCloseUp; }
    void SetAutoCloseUp(bool Value) { FAutoCloseUp = Value; }

    TNotifyEvent OnChange;
    TNotifyEvent OnSelect;
    TNotifyEvent OnDropDown;
    TNotifyEvent OnCloseUp;

protected:
    void CaptionChanged() override;
    void DoExit() override;
    // The list that drops down while typing is a window of its own: it
    // takes the box's font too.
    void FontChanged() override;
    bool ClicksOnRelease() const override { return false; }

private:
    void ItemsChanged();
    void ApplyCompletion();

    std::unique_ptr<TStringList> FItems;
    TComboBoxStyle FStyle = csDropDown;
    int FDropDownCount = 8;
    bool FSyncing = false;
    bool FAutoDropDown = false;
    bool FAutoCloseUp = false;
};

class TListBox : public TWinControl
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TListBox(TComponent* AOwner);
    ~TListBox() override;
    TStrings* Items() const { return FItems.get(); }
    int ItemIndex() const;
    void SetItemIndex(int Value);
    bool MultiSelect() const { return FMultiSelect; }
    void SetMultiSelect(bool Value);
    bool Selected(int Index) const;
    void SetSelected(int Index, bool Value);
    int SelCount() const;
    bool Sorted() const { return FItems->Sorted(); }
    void SetSorted(bool Value) { FItems->SetSorted(Value); }

protected:
    bool ClicksOnRelease() const override { return false; }

private:
    void ItemsChanged();

    std::unique_ptr<TStringList> FItems;
    bool FMultiSelect = false;
    bool FSyncing = false;
};

enum TCheckBoxState : std::uint8_t { cbUnchecked, cbChecked, cbGrayed };

class TCheckBox : public TWinControl
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TCheckBox(TComponent* AOwner);
    // Changing it runs OnClick, as the platform's check box does.
    bool Checked() const { return FState == cbChecked; }
    void SetChecked(bool Value) { SetState(Value ? cbChecked : cbUnchecked); }
    TCheckBoxState State() const { return FState; }
    void SetState(TCheckBoxState Value);
    bool AllowGrayed() const { return FAllowGrayed; }
    void SetAllowGrayed(bool Value);

protected:
    void CaptionChanged() override;
    bool ClicksOnRelease() const override { return false; }

private:
    TCheckBoxState FState = cbUnchecked;
    bool FAllowGrayed = false;
};

class TRadioButton : public TWinControl
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TRadioButton(TComponent* AOwner);
    // Checking one unchecks the others of the same parent; runs OnClick.
    bool Checked() const { return FChecked; }
    void SetChecked(bool Value);

protected:
    void CaptionChanged() override;
    bool ClicksOnRelease() const override { return false; }

private:
    bool FChecked = false;
};

class TGroupBox : public TWinControl
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TGroupBox(TComponent* AOwner);

protected:
    void CaptionChanged() override;
};

// The classes of this unit, for stored forms.
void RegisterStdControls();
