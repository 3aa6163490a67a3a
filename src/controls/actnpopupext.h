#pragma once

// A popup menu declared and filled like any other, shown as a styled
// action-bar popup in the style manager's current theme. The styled popup
// is built from the plain items on every Popup and lives only while the
// menu is shown; a chosen item's click runs afterwards, through the
// popup-menu list's command message.

#include "officectrls.h"

#include "menus.h"

#include <unordered_set>

class TActnPopupMenu;
class TClientActionManager;

// The styled popup a TActnPopupMenu shows.
class TCustomActionPopupMenuEx : public TOfficeStylePopupMenu
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TCustomActionPopupMenuEx(TComponent* AOwner);
    ~TCustomActionPopupMenuEx() override;

    // The menu that built this popup.
    TActnPopupMenu* PopupActionBar() const { return FPopupActionBar; }
    void SetPopupActionBar(TActnPopupMenu* Value) { FPopupActionBar = Value; }

    // Appends one client item per sub-item of AMenu; items with sub-items
    // get a placeholder child, filled when their sub-menu opens.
    void LoadMenu(TActionClients* Clients, TMenuItem* AMenu);

protected:
    TClass GetSubMenuClass() override;
    void DoPopup(TCustomActionControl* Item) override;
    void ExecAction(TCustomAction* Action) override;
    // A menu item freed while shown: its entries stay, standing for nothing.
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    TActnPopupMenu* FPopupActionBar = nullptr;
    // The menu items its entries stand for, each asked to tell of its end.
    std::unordered_set<const TComponent*> FMenuItems;
};

// The action of a menu item without one: runs the item's OnClick.
class TMenuAction : public TCustomAction
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TMenuAction(TComponent* AOwner, TMenuItem* AMenuItem = nullptr);
    ~TMenuAction() override;

    // nullptr once the item is freed.
    TMenuItem* MenuItem() const { return FMenuItem; }
    // Calls the item's OnClick with the item as sender; answers true.
    bool Execute() override;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    TMenuItem* FMenuItem;
};

class TActnPopupMenu : public TPopupMenu
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    // Takes a windowed owner's bidirectional mode.
    explicit TActnPopupMenu(TComponent* AOwner);
    ~TActnPopupMenu() override;

    // Shows the styled popup at the screen point and returns when it closes;
    // ignored while one is shown. OnPopup runs first.
    void Popup(int X, int Y) override;
    // The styled popup while the menu is shown; nullptr otherwise.
    TCustomActionPopupMenuEx* PopupMenu() const { return FPopupMenu; }
    bool MenuActive() const { return FPopupMenu != nullptr; }
    TClientActionManager* ActionManager() const { return FActionManager; }

    // Only a component implementing IImageList is kept (and handed to the
    // action manager); any other value clears both.
    TComponent* ImageList() const { return fImageList; }
    void SetImageList(TComponent* Value);

    // From a popup menu: its settings and a copy of its item tree after
    // this menu's own items.
    void Assign(const TPersistent* Source) override;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    TCustomActionPopupMenuEx* FPopupMenu = nullptr;
    TClientActionManager* FActionManager;  // a child component
    TComponent* fImageList = nullptr;
};

// Registered for stored forms; no behaviour of its own.
class TBasePopupMenu : public TActnPopupMenu
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TActnPopupMenu::TActnPopupMenu;
};
