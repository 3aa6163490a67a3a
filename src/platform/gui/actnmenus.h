#pragma once

// The action bars that open and track popups: the popup menu, the main-menu
// bar, the toolbar with its scroll buttons and customize popup, and the
// customize bar.
//
// A root popup's Popup runs a nested loop that takes every key and mouse
// event of the program until the menus close; sub-menus open on Right, a
// click or hovering, and the chosen item's action runs once, after the
// menus have closed, through the root's ExecAction.

#include "actnctrls.h"

#include <memory>
#include <vector>

class TShadowWindow;
class TPopupTracker;

class TCustomActionPopupMenu : public TCustomActionBar
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TCustomActionPopupMenu(TComponent* AOwner);
    ~TCustomActionPopupMenu() override;

    // Shows the popup at the screen point and tracks until it closes.
    void Popup(int X, int Y);
    // Closes this popup and the sub-menus opened from it; a root closes
    // the whole menu.
    void CloseMenu();

    TCustomActionPopupMenu* ParentMenu() const { return FParentMenu; }
    void SetParentMenu(TCustomActionPopupMenu* Value) { FParentMenu = Value; }
    TControl* ParentControl() const { return FParentControl; }
    void SetParentControl(TControl* Value) { FParentControl = Value; }
    // A root popup is its own root.
    TCustomActionPopupMenu* RootMenu() const;
    // The open popups, root first; nullptr until a popup opens.
    const std::vector<TCustomActionPopupMenu*>* PopupStack() const;
    // The selected control; nullptr when none.
    TCustomActionControl* Selection() const;
    void SelectControl(TCustomActionControl* Control, bool ByMouse = false);
    // Whether the unused items are shown (after the expand button).
    bool Expanded() const { return FExpanded; }
    void Expand();
    TCustomActionControl* ExpandButton() const { return FExpandButton; }
    TShadowWindow& Shadow() { return *FShadow; }

    // The border's width on every side of the client area.
    static constexpr int BorderWidth = 2;

    void RecreateControls() override;
    TClass DefaultControlClass(TActionClientItem* AnItem) const override;

protected:
    // The class of the sub-menus this popup opens.
    virtual TClass GetSubMenuClass();
    // Before the sub-menu of Item pops up, at any depth: the root's is
    // asked, so that the menu that built the items may fill them. The
    // sub-menu's controls are made after.
    virtual void DoPopup(TCustomActionControl* Item);
    // Runs the chosen item's action (Execute).
    virtual void ExecAction(TCustomAction* Action);
    // The item chosen, while ExecAction runs; nullptr otherwise.
    TActionClientItem* ChosenItem() const { return FChosenItem; }
    // Before the popup becomes visible.
    virtual void VisibleChanging();
    // The border in window coordinates, around the client area.
    virtual void NCPaint(TCanvas& Canvas, const TRect& WindowRect);
    virtual void ShowShadow();
    virtual void HideShadow();
    virtual TClass GetExpandBtnClass();
    // Against the parent menu or control (or at the popup point), inside
    // the work area.
    virtual void PositionPopup(TCustomActionBar* AParent, TCustomActionControl* ParentItem);
    // The steps before showing, in this order.
    virtual void CreatePopupWindow();
    virtual void SetupSize();
    virtual void ActivateUnderParent();

    void Paint() override;
    void ArrangeControls() override;

private:
    friend class TPopupTracker;
    friend class TCustomActionMainMenuBar;
    void ShowPopup();
    void HidePopup();
    TCustomActionPopupMenu* OpenSubMenu(TCustomActionControl* Item);
    void CloseSubMenus();
    void MoveSelection(int Step);
    void Choose(TCustomActionControl* Item);

    TCustomActionPopupMenu* FParentMenu = nullptr;
    TControl* FParentControl = nullptr;
    TCustomActionPopupMenu* FSubMenu = nullptr;   // owned, while open
    TPoint FPopupPoint{};
    bool FExpanded = false;
    TCustomActionControl* FExpandButton = nullptr;  // owned
    TActionClientItem* FChosenItem = nullptr;
    std::unique_ptr<TShadowWindow> FShadow;
    std::unique_ptr<TPopupTracker> FTracker;       // the root's, while tracking
};

// Menu buttons in a row; a click enters the menu loop.
class TCustomActionMainMenuBar : public TCustomActionBar
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TCustomActionMainMenuBar(TComponent* AOwner);
    ~TCustomActionMainMenuBar() override;

    bool InMenuLoop() const { return FInMenuLoop; }
    // The popup open from a button; nullptr when none.
    TCustomActionPopupMenu* OpenPopup() const { return FPopup; }
    // Opens the popup of Button and tracks until the loop ends.
    void TrackMenu(TCustomActionControl* Button);

    TClass DefaultControlClass(TActionClientItem* AnItem) const override;

protected:
    void ControlMouseDown(TCustomActionControl* Button) override;

private:
    friend class TPopupTracker;
    bool FInMenuLoop = false;
    TCustomActionPopupMenu* FPopup = nullptr;
    TCustomActionControl* FPendingSwitch = nullptr;
};

// Buttons in a row, scroll buttons when they do not fit, and a button at
// the end that opens the customize popup.
class TCustomActionToolBar : public TCustomActionBar
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TCustomActionToolBar(TComponent* AOwner);
    ~TCustomActionToolBar() override;

    // The scroll buttons; nullptr while every button fits.
    TCustomToolScrollBtn* ScrollButton(bool Forward) const { return Forward ? FScrollNext : FScrollPrev; }
    int FirstShown() const { return FFirstShown; }
    void Scroll(int Step);
    TCustomActionControl* CustomizeButton() const { return FCustomize; }
    // Makes the customize popup (of the style's popup class); the caller
    // shows it with Popup.
    TCustomActionPopupMenu* MakeCustomizePopup();
    // The customize popup while it is open; nullptr otherwise.
    TCustomActionPopupMenu* CustomizePopup() const { return FCustomizePopup; }

    void RecreateControls() override;
    TClass DefaultControlClass(TActionClientItem* AnItem) const override;

protected:
    void ArrangeControls() override;
    void ControlClick(TCustomActionControl* Control) override;

private:
    void ClearExtras();
    TCustomToolScrollBtn* FScrollPrev = nullptr;  // owned
    TCustomToolScrollBtn* FScrollNext = nullptr;  // owned
    TCustomActionControl* FCustomize = nullptr;   // owned
    TCustomActionPopupMenu* FCustomizePopup = nullptr;
    int FFirstShown = 0;
};

// The bar of a toolbar's customize popup: one add/remove item per button
// under its additional-items entry.
class TCustomizeActionBar : public TCustomActionPopupMenu
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TCustomizeActionBar(TComponent* AOwner);
    ~TCustomizeActionBar() override;

    // The toolbar customized (the root's, for a sub-menu).
    TCustomActionToolBar* ToolBar() const;
    void SetToolBar(TCustomActionToolBar* Value);
    // The root's entry holding the add/remove items.
    TActionClientItem* AdditionalItems() const;
    virtual TClass GetAddRemoveItemClass();
    void RecreateControls() override;

protected:
    TClass ControlClassFor(TActionClientItem* AnItem) override;

private:
    bool ListsButtons() const;
    TActionClients FItems;
    TActionClientItem* FAdditional = nullptr;
    TCustomActionToolBar* FToolBar = nullptr;
};
