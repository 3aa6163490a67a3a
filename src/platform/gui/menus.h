#pragma once

// Menus: items with "&" captions, "-" separators, shortcuts, check marks
// and sub-menus, in a form's menu bar or a popup menu; and the action that
// menu items and buttons share.

#include "controls.h"
#include "messages.h"

#include "classes.h"
#include "methods.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QActionGroup;
class QMenu;
class QMenuBar;
class QObject;
class TMenu;
class TCustomAction;
class TCustomImageList;
class TActionManager;

enum TMenuItemAutoFlag : std::uint8_t { maAutomatic, maManual, maParent };
// The owner-draw events: kept and copied, never called by these menus.
using TMenuDrawItemEvent = TMethod<void(TObject* Sender, TCanvas* ACanvas, const TRect& ARect, bool Selected)>;
using TAdvancedMenuDrawItemEvent =
    TMethod<void(TObject* Sender, TCanvas* ACanvas, const TRect& ARect, unsigned State)>;
using TMenuMeasureItemEvent = TMethod<void(TObject* Sender, TCanvas* ACanvas, int& Width, int& Height)>;

class TMenuItem : public TComponent
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TMenuItem(TComponent* AOwner);
    ~TMenuItem() override;

    const std::string& Caption() const { return FCaption; }
    void SetCaption(std::string_view Value);
    bool IsLine() const { return FCaption == "-"; }
    bool Checked() const { return FChecked; }
    void SetChecked(bool Value);
    bool RadioItem() const { return FRadioItem; }
    void SetRadioItem(bool Value);
    int GroupIndex() const { return FGroupIndex; }
    void SetGroupIndex(int Value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value);
    TShortCut ShortCut() const { return FShortCut; }
    void SetShortCut(TShortCut Value);
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int Value);
    const std::string& Hint() const { return FHint; }
    void SetHint(std::string_view Value) { FHint = Value; }
    // A number no other item of the process has; the popup-menu list runs
    // the item's click by it.
    unsigned Command() const { return FCommand; }
    // Kept and copied only.
    int HelpContext() const { return FHelpContext; }
    void SetHelpContext(int Value) { FHelpContext = Value; }
    TMenuItemAutoFlag AutoHotkeys() const { return FAutoHotkeys; }
    void SetAutoHotkeys(TMenuItemAutoFlag Value) { FAutoHotkeys = Value; }
    TMenuItemAutoFlag AutoLineReduction() const { return FAutoLineReduction; }
    void SetAutoLineReduction(TMenuItemAutoFlag Value) { FAutoLineReduction = Value; }
    bool Default() const { return FDefault; }
    void SetDefault(bool Value) { FDefault = Value; }
    TCustomImageList* SubMenuImages() const { return FSubMenuImages; }
    void SetSubMenuImages(TCustomImageList* Value);
    TCustomAction* Action() const { return FAction; }
    // The menu the item is in; nullptr outside one.
    TMenu* GetParentMenu() const;
    void SetAction(TCustomAction* Value);

    // Sub-items.
    int Count() const { return static_cast<int>(FItems.size()); }
    TMenuItem* Items(int Index) const;
    void Add(TMenuItem* Item);
    void Insert(int Index, TMenuItem* Item);
    void Remove(TMenuItem* Item);
    // Frees the sub-item at Index.
    void Delete(int Index);
    // Frees every sub-item.
    void Clear();
    int IndexOf(const TMenuItem* Item) const;
    TMenuItem* Parent() const { return FParent; }
    int MenuIndex() const { return FParent ? FParent->IndexOf(this) : -1; }
    // The sub-item with that caption, "&" ignored; nullptr when none.
    TMenuItem* Find(std::string_view ACaption) const;

    // Runs the action or OnClick, as choosing the item does; an item with
    // a sub-menu runs it when the sub-menu opens.
    virtual void Click();

    TNotifyEvent OnClick;
    TMenuDrawItemEvent OnDrawItem;
    TAdvancedMenuDrawItemEvent OnAdvancedDrawItem;
    TMenuMeasureItemEvent OnMeasureItem;

    QAction* QtAction() const { return FQtAction.get(); }
    QMenu* QtMenu() const { return FQtMenu.get(); }

    bool HasParent() const override { return true; }
    TComponent* GetParentComponent() const override;
    void SetParentComponent(TComponent* Value) override;
    void GetChildren(const TGetChildProc& Proc, TComponent* Root) override;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    friend class TMenu;
    friend class TPopupMenu;
    friend class TCustomAction;
    void UpdateAction();
    void RefreshIcons();
    void EnsureSubMenu();
    // A new sub-menu in place of the empty one, unless it is showing.
    void RenewSubMenu();
    void ActionChanged();
    // Unchecks the checked radio items of this item's group among its siblings.
    void TurnSiblingsOff();
    void JoinRadioGroup();
    void LeaveRadioGroup();
    // Answers whether an enabled item under this one took the shortcut.
    bool DispatchShortCut(TShortCut Value);

    std::string FCaption;
    bool FChecked = false;
    bool FRadioItem = false;
    int FGroupIndex = 0;
    bool FEnabled = true;
    bool FVisible = true;
    TShortCut FShortCut = 0;
    int FImageIndex = -1;
    std::string FHint;
    unsigned FCommand;
    int FHelpContext = 0;
    TMenuItemAutoFlag FAutoHotkeys = maParent;
    TMenuItemAutoFlag FAutoLineReduction = maParent;
    bool FDefault = false;
    bool FOpening = false;                  // the sub-menu is about to show
    TCustomImageList* FSubMenuImages = nullptr;
    TCustomAction* FAction = nullptr;
    TMenuItem* FParent = nullptr;
    TMenu* FMenu = nullptr;                 // set on the root item only
    std::vector<TMenuItem*> FItems;         // freed with this item
    // The sub-items' radio groups by group index; they outlive the sub-items,
    // which the destructor frees first.
    std::map<int, std::unique_ptr<QActionGroup>> FRadioGroups;
    std::unique_ptr<QMenu> FQtMenu;         // the sub-menu, once there are sub-items
    std::unique_ptr<QMenu> FSpentMenu;      // the one RenewSubMenu replaced last
    std::unique_ptr<QAction> FQtAction;
    std::unique_ptr<QObject> FGuard;        // context of the Qt connections
};

class TMenu : public TComponent
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TMenu(TComponent* AOwner);
    ~TMenu() override;

    TMenuItem* Items() const { return FItems.get(); }
    // The pictures of the items' ImageIndex.
    TCustomImageList* Images() const { return FImages; }
    void SetImages(TCustomImageList* Value);
    // The first enabled, visible item in menu order with that shortcut runs;
    // answers whether one did.
    bool IsShortCut(TShortCut Value);
    // The item at any depth with that name or command; nullptr when none.
    TMenuItem* FindItemByName(std::string_view Name) const;

    void GetChildren(const TGetChildProc& Proc, TComponent* Root) override;
    TComponent* GetChildParent() override { return this; }

protected:
    // The top-level items were changed.
    virtual void ItemsChanged() {}
    void Notification(TComponent* AComponent, TOperation Operation) override;
    friend class TMenuItem;

private:
    std::unique_ptr<TMenuItem> FItems;
    TCustomImageList* FImages = nullptr;
};

class TMainMenu : public TMenu
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TMainMenu(TComponent* AOwner);
    ~TMainMenu() override;

    // The bar shown at the top of the form that uses this menu.
    QMenuBar* QtMenuBar() const;

protected:
    void ItemsChanged() override;

private:
    std::unique_ptr<QMenuBar> FBar;
};

enum TPopupAlignment : std::uint8_t { paLeft, paRight, paCenter };
enum TTrackButton : std::uint8_t { tbRightButton, tbLeftButton };

class TPopupMenu : public TMenu
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TPopupMenu(TComponent* AOwner);
    ~TPopupMenu() override;

    // Opens the menu at the screen point, after OnPopup; returns at once, the
    // chosen item's OnClick runs later from the loop.
    virtual void Popup(int X, int Y);
    // Whether the menu is open.
    bool IsOpen() const;
    // Closes the menu without a choice.
    void CloseMenu();
    // The control whose context request opened the menu.
    TComponent* PopupComponent() const { return FPopupComponent; }
    void SetPopupComponent(TComponent* Value) { FPopupComponent = Value; }
    bool AutoPopup() const { return FAutoPopup; }
    void SetAutoPopup(bool Value) { FAutoPopup = Value; }
    // The menu's layout direction.
    TBiDiMode BiDiMode() const { return FBiDiMode; }
    void SetBiDiMode(TBiDiMode Value);
    // Kept and copied only.
    bool ParentBiDiMode() const { return FParentBiDiMode; }
    void SetParentBiDiMode(bool Value) { FParentBiDiMode = Value; }
    TPopupAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TPopupAlignment Value) { FAlignment = Value; }
    TTrackButton TrackButton() const { return FTrackButton; }
    void SetTrackButton(TTrackButton Value) { FTrackButton = Value; }
    TMenuItemAutoFlag AutoHotkeys() const { return FAutoHotkeys; }
    void SetAutoHotkeys(TMenuItemAutoFlag Value) { FAutoHotkeys = Value; }
    bool OwnerDraw() const { return FOwnerDraw; }
    void SetOwnerDraw(bool Value) { FOwnerDraw = Value; }
    int HelpContext() const { return FHelpContext; }
    void SetHelpContext(int Value) { FHelpContext = Value; }

    TNotifyEvent OnPopup;
    // Kept and copied only.
    TNotifyEvent OnChange;

    QMenu* QtMenu() const;

private:
    TComponent* FPopupComponent = nullptr;
    bool FAutoPopup = true;
    TBiDiMode FBiDiMode = bdLeftToRight;
    bool FParentBiDiMode = true;
    TPopupAlignment FAlignment = paLeft;
    TTrackButton FTrackButton = tbRightButton;
    TMenuItemAutoFlag FAutoHotkeys = maAutomatic;
    bool FOwnerDraw = false;
    int FHelpContext = 0;
};

// The process's popup-menu list: a window that takes WM_COMMAND with an
// item's Command in WParam and runs that item's click when the message is
// delivered; a number that names no living item does nothing. Made on first
// use, ended with the controls unit.
HWND PopupListWindow();
// The living item with that Command; nullptr when none.
TMenuItem* FindMenuItemByCommand(unsigned Command);
void FreePopupList();

// An action: what a menu item or button runs, with the caption, state and
// shortcut its clients show.
class TCustomAction : public TComponent
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TCustomAction(TComponent* AOwner);
    ~TCustomAction() override;

    const std::string& Caption() const { return FCaption; }
    void SetCaption(std::string_view Value);
    bool Checked() const { return FChecked; }
    void SetChecked(bool Value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value);
    const std::string& Hint() const { return FHint; }
    void SetHint(std::string_view Value);
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int Value);
    TShortCut ShortCut() const { return FShortCut; }
    void SetShortCut(TShortCut Value);
    // The action manager holding the action; nullptr when none. Setting it
    // moves the action from its manager to Value.
    TActionManager* ActionManager() const { return FActionManager; }
    void SetActionManager(TActionManager* Value);
    // The image list ImageIndex points into: the manager's images.
    TCustomImageList* Images() const;

    // Runs OnExecute; answers whether a handler ran.
    virtual bool Execute();
    // Runs OnUpdate, which sets the state the clients show.
    virtual bool Update();

    TNotifyEvent OnExecute;
    TNotifyEvent OnUpdate;

protected:
    // Tells the clients to show the new state.
    virtual void Change();

private:
    friend class TMenuItem;
    friend class TActionManager;
    TActionManager* FActionManager = nullptr;
    std::string FCaption;
    bool FChecked = false;
    bool FEnabled = true;
    bool FVisible = true;
    std::string FHint;
    int FImageIndex = -1;
    TShortCut FShortCut = 0;
    std::vector<TMenuItem*> FClients;
};

class TAction : public TCustomAction
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TCustomAction::TCustomAction;
};

// The caption without its "&" markers ("&&" is one "&").
std::string StripHotkey(std::string_view Caption);
