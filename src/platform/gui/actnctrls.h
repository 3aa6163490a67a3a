#pragma once

// The framework's action controls: the menu item of a popup, the buttons of
// a toolbar and a main-menu bar, the expand button at the foot of a popup,
// the drop-down button, the toolbar's scroll buttons, the customize popup's
// add/remove item and the combo control of a list action.

#include "actnman.h"
#include "actnutils.h"

class TCustomActionPopupMenu;
class TCustomListAction;

// A row of a popup: glyph column, caption, shortcut, sub-menu arrow.
class TCustomMenuItem : public TCustomActionControl
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TCustomMenuItem(TComponent* AOwner);
    ~TCustomMenuItem() override;

    void CalcBounds() override;
    void CalcLayout() override;

protected:
    void DrawBackground(TRect& PaintRect) override;
    bool ShowsSubMenuArrow() const override;
    unsigned TextFlags() const override;
};

// A toolbar button: glyph, else caption.
class TCustomActionButton : public TCustomActionControl
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TCustomActionControl::TCustomActionControl;
};

// A button of a main-menu bar: its caption, opening its item's popup.
class TCustomMenuButton : public TCustomActionButton
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TCustomMenuButton(TComponent* AOwner);
    ~TCustomMenuButton() override;

    void CalcBounds() override;
};

// At the foot of a popup holding unused items: a click shows them.
class TCustomMenuExpandBtn : public TCustomActionControl
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TCustomMenuExpandBtn(TComponent* AOwner);
    ~TCustomMenuExpandBtn() override;

    void CalcBounds() override;

protected:
    void Paint() override;
};

// A toolbar button with a drop-down part that opens its item's children.
// A click on that part, or anywhere on a button whose item has no action,
// opens them; a click on the rest runs the action.
class TCustomDropDownButton : public TCustomActionButton
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TCustomDropDownButton(TComponent* AOwner);
    ~TCustomDropDownButton() override;

    bool DroppedDown() const { return FDroppedDown; }
    void SetDroppedDown(bool Value);
    // The popup the drop-down part opens: the style's popup for the bar,
    // or the plain popup menu where that is a customize popup.
    virtual TClass GetPopupClass();
    // Opens the popup of the item's children below the button and tracks
    // it until it closes; DroppedDown meanwhile.
    void DropDown();
    // The popup while dropped down; nullptr otherwise.
    TCustomActionPopupMenu* DropDownMenu() const { return FDropDownMenu; }
    void CalcBounds() override;
    void CalcLayout() override;

    // The width of the drop-down part.
    static constexpr int DropDownWidth = 11;

protected:
    void DrawBackground(TRect& PaintRect) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;

private:
    bool FDroppedDown = false;
    TCustomActionPopupMenu* FDropDownMenu = nullptr;
    // Set while DropDown tracks: freed meanwhile, the button says so there.
    bool* FGone = nullptr;
};

// A button at one end of a toolbar whose buttons do not fit.
class TCustomToolScrollBtn : public TCustomActionControl
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TCustomToolScrollBtn(TComponent* AOwner);
    ~TCustomToolScrollBtn() override;

    TScrollDirection Direction() const { return FDirection; }
    void SetDirection(TScrollDirection Value);
    void CalcBounds() override;

protected:
    void Paint() override;

private:
    TScrollDirection FDirection = sdRight;
};

// An entry of a customize popup standing for one toolbar button: a click
// shows or hides that button.
class TCustomAddRemoveItem : public TCustomMenuItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TCustomAddRemoveItem(TComponent* AOwner);
    ~TCustomAddRemoveItem() override;

    // The button's control; nullptr while the button is hidden.
    TCustomActionControl* ActionControl() const;
    void SetActionControl(TCustomActionControl* Value);
    // The button's item and bar (a hidden button has no control).
    void SetButton(TActionClientItem* Item, TCustomActionBar* Bar);
    TActionClientItem* ButtonItem() const { return FButtonItem; }
    // Shows or hides the button it stands for.
    void Click() override;
    void CalcBounds() override;
    void CalcLayout() override;

    // The column of the check that tells a shown button, before the glyph
    // column: the caption starts after both.
    static constexpr int CheckColumn = 20;

private:
    // A hidden button has no control: the item is what is kept.
    TActionClientItem* FButtonItem = nullptr;
    TCustomActionBar* FButtonBar = nullptr;
};

// The control of an item whose action is a list action: the chosen text
// with a drop-down arrow.
class TCustomComboControl : public TCustomActionControl
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TCustomComboControl(TComponent* AOwner);
    ~TCustomComboControl() override;

    // The item's list action; nullptr when it has none.
    TCustomListAction* ListAction() const;
    // The chosen text; empty when none is chosen.
    std::string Text() const;
    void CalcBounds() override;

protected:
    void Paint() override;
};
