/*
 * Shows a plain menu's item tree as a styled popup that is built for one display and deleted after
 * it. TActnPopupMenu::Popup creates the styled popup, ties it to a fresh action bar and has
 * LoadMenu mirror the top level; DoPopup mirrors a sub-menu when it opens. An entry finds its menu
 * item through the address kept in the entry's tag, so a free notification must overwrite that tag
 * before a dead address can be read. A chosen entry posts the item's command instead of calling
 * its handler. Assign copies another popup menu's tree into this menu.
 */
#include "actnpopupext.h"

#include "rscmngr.h"
#include "stylemanager.h"

#include "utranslate.h"

#include "actnthemes.h"
#include "messages.h"

#include "format.h"
#include "sysutils.h"

#include <memory>
#include <vector>

namespace {

constexpr TTypeInfo ComponentType = MakeClassType("TComponent", &TComponent::ClassInfo);

constexpr TPropInfo ActnPopupMenuProps[] = {
    Property<&TActnPopupMenu::ImageList, &TActnPopupMenu::SetImageList>("ImageList", ComponentType),
};

// The tag of an entry whose menu item was freed while the popup showed; 0
// stays the sub-menu placeholder's.
constexpr std::intptr_t FreedItemTag = -1;

// Turns an entry's tag back into its menu item. Both special tags give nullptr: FreedItemTag by
// the test, the placeholder's 0 by the cast, so callers need one null check.
TMenuItem* MenuItemOf(const TActionClientItem* Client)
{
    if (!Client || Client->Tag() == FreedItemTag)
        return nullptr;
    return reinterpret_cast<TMenuItem*>(Client->Tag());
}

// Item is compared by address and not dereferenced, since it may be half destroyed when this runs.
// The recursion also reaches sub-menus that were already filled.
void ForgetMenuItem(TActionClients& Clients, const TComponent* Item)
{
    for (int I = 0; I < Clients.Count(); ++I) {
        TActionClientItem* Client = Clients.ActionClients(I);
        if (Client->Tag() == reinterpret_cast<std::intptr_t>(Item))
            Client->SetTag(FreedItemTag);
        if (Client->HasItems())
            ForgetMenuItem(Client->Items(), Item);
    }
}

} // namespace

constinit const TClassInfo TCustomActionPopupMenuEx::ClassInfo =
    MakeClassInfo<TCustomActionPopupMenuEx>("TCustomActionPopupMenuEx", &TOfficeStylePopupMenu::ClassInfo);
constinit const TClassInfo TMenuAction::ClassInfo =
    MakeClassInfo<TMenuAction>("TMenuAction", &TCustomAction::ClassInfo);
constinit const TClassInfo TActnPopupMenu::ClassInfo =
    MakeClassInfo<TActnPopupMenu>("TActnPopupMenu", &TPopupMenu::ClassInfo, ActnPopupMenuProps);
constinit const TClassInfo TBasePopupMenu::ClassInfo =
    MakeClassInfo<TBasePopupMenu>("TBasePopupMenu", &TActnPopupMenu::ClassInfo);

// Styled popup

TCustomActionPopupMenuEx::TCustomActionPopupMenuEx(TComponent* AOwner) : TOfficeStylePopupMenu(AOwner) {}

TCustomActionPopupMenuEx::~TCustomActionPopupMenuEx() = default;

TClass TCustomActionPopupMenuEx::GetSubMenuClass() { return &TOfficeStylePopupMenu::ClassInfo; }

// Mirrors one level of AMenu; deeper levels wait for DoPopup. Nothing is cleared first, so a
// caller refilling a sub-menu must empty Clients itself.
void TCustomActionPopupMenuEx::LoadMenu(TActionClients* Clients, TMenuItem* AMenu)
{
    Clients->SetAutoHotKeys(false);
    for (int I = 0; I < AMenu->Count(); ++I) {
        TMenuItem* Item = AMenu->Items(I);
        TActionClientItem* Client = Clients->Add();
        Client->SetCaption(Item->Caption());
        Client->SetTag(reinterpret_cast<std::intptr_t>(Item));
        // The item may be freed while the popup shows (by a click handler
        // filling a sub-menu, say): its entry must then let go of it.
        if (FMenuItems.insert(Item).second)
            Item->FreeNotification(this);
        Client->SetAction(Item->Action());
        // Left untagged, the placeholder keeps tag 0, by which DoPopup knows a sub-menu that is
        // not loaded yet. A hidden item gets none.
        if (Item->Count() > 0 && Item->Visible())
            Client->Items().Add();  // a placeholder: the entry shows as a sub-menu
        // Separators, items without a caption and items with an action of their own get no
        // TMenuAction; the last keep the action set above.
        if (!Item->Caption().empty() && !Item->Action() && !Item->IsLine()) {
            auto* Action = new TMenuAction(this, Item);
            if (ActionManager())
                ActionManager()->AddAction(Action);
            // The action carries the item's own tag, while the entry's tag is taken by the item's
            // address.
            Action->SetTag(Item->Tag());
            Action->SetImageIndex(Item->ImageIndex());
            Action->SetVisible(Item->Visible());
            Action->SetChecked(Item->Checked());
            Action->SetCaption(Item->Caption());
            Action->SetShortCut(Item->ShortCut());
            Action->SetEnabled(Item->Enabled());
            Client->SetAction(Action);
            Client->SetImageIndex(Item->ImageIndex());
            Client->SetShortCut(Item->ShortCut());
        }
        // Set again after the action is attached, so that the item's own values stand whatever the
        // attachment put in the entry.
        Client->SetCaption(Item->Caption());
        Client->SetShortCut(Item->ShortCut());
        Client->SetHelpContext(Item->HelpContext());
        Client->SetImageIndex(Item->ImageIndex());
        Client->SetVisible(Item->Visible());
    }
}

// Fills a sub-menu at its first opening. A first child with tag 0 is the placeholder; a loaded
// child holds an address or -1, so a second opening returns early and neither runs OnClick nor
// loads again.
void TCustomActionPopupMenuEx::DoPopup(TCustomActionControl* Item)
{
    TOfficeStylePopupMenu::DoPopup(Item);
    TActionClientItem* Client = Item ? Item->ActionClient() : nullptr;
    if (!Client || !Client->HasItems() || Client->Items().ActionClients(0)->Tag() != 0)
        return;
    TMenuItem* MenuItem = MenuItemOf(Client);
    if (!MenuItem)
        return;
    // The handler may fill the sub-menu now, or free the item itself: its
    // sub-menu then stays empty.
    if (MenuItem->OnClick)
        MenuItem->OnClick(MenuItem);
    // Read afresh: had the handler freed the item, Notification would have changed the tag to -1
    // and this gives nullptr, where the old pointer would dangle.
    MenuItem = MenuItemOf(Client);
    Client->Items().Clear();
    if (MenuItem)
        LoadMenu(&Client->Items(), MenuItem);
}

// Action only has to be non-null; the item comes from the chosen entry. What is queued is the
// item's command number, not its address, so no pointer has to outlive the popup.
void TCustomActionPopupMenuEx::ExecAction(TCustomAction* Action)
{
    TMenuItem* MenuItem = MenuItemOf(ChosenItem());
    if (!Action || !MenuItem)
        return;
    // The click runs once the styled popup has gone, as a plain menu's does.
    PostMessage(PopupListWindow(), WM_COMMAND, MenuItem->Command(), 0);
}

// Erasing the address limits the tree walk to components that were given an entry, and lets a
// later item allocated at the same address register anew.
void TCustomActionPopupMenuEx::Notification(TComponent* AComponent, TOperation Operation)
{
    TOfficeStylePopupMenu::Notification(AComponent, Operation);
    // Told when no more than the component of the item is left: known by
    // its address.
    if (Operation == opRemove && FMenuItems.erase(AComponent) > 0 && ActionClient())
        ForgetMenuItem(*ActionClient(), AComponent);
}

// Menu action

TMenuAction::TMenuAction(TComponent* AOwner, TMenuItem* AMenuItem) : TCustomAction(AOwner), FMenuItem(AMenuItem)
{
    if (FMenuItem)
        FMenuItem->FreeNotification(this);
}

TMenuAction::~TMenuAction() = default;

void TMenuAction::Notification(TComponent* AComponent, TOperation Operation)
{
    TCustomAction::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent && AComponent == FMenuItem)
        FMenuItem = nullptr;
}

bool TMenuAction::Execute()
{
    if (FMenuItem && FMenuItem->OnClick)
        FMenuItem->OnClick(FMenuItem);
    return true;
}

// Popup menu

TActnPopupMenu::TActnPopupMenu(TComponent* AOwner)
    : TPopupMenu(AOwner), FActionManager(new TClientActionManager(this))
{
    if (auto* Win = dynamic_cast<TWinControl*>(AOwner))
        SetBiDiMode(Win->BiDiMode());
}

TActnPopupMenu::~TActnPopupMenu() { SetImages(nullptr); }

void TActnPopupMenu::SetImageList(TComponent* Value)
{
    // The cross-cast looks for the interface on the component; one without it is treated like
    // null, which also withdraws the former list.
    auto* List = dynamic_cast<IImageList*>(Value);
    if (fImageList)
        fImageList->RemoveFreeNotification(this);
    fImageList = List ? Value : nullptr;
    if (fImageList)
        fImageList->FreeNotification(this);
    FActionManager->SetImageList(List);
}

void TActnPopupMenu::Notification(TComponent* AComponent, TOperation Operation)
{
    TPopupMenu::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent && AComponent == fImageList)
        SetImageList(nullptr);
    if (Operation == opRemove && AComponent == FActionManager)
        FActionManager = nullptr;
}

void TActnPopupMenu::Popup(int X, int Y)
{
    if (FPopupMenu || !FActionManager)
        return;
    // Runs before the items are read, so a handler can still add, hide or rename them for this
    // display.
    if (OnPopup)
        OnPopup(this);
    FPopupMenu = new TCustomActionPopupMenuEx(nullptr);
    // Whatever happens below, the styled popup goes and the menu is ready
    // for the next Popup.
    struct TGuard
    {
        TCustomActionPopupMenuEx*& Popup;
        // The member is nulled before the delete starts, so MenuActive already answers false while
        // the styled popup is being destroyed.
        ~TGuard() { delete std::exchange(Popup, nullptr); }
    } Guard{FPopupMenu};
    FPopupMenu->SetColorMap(CurrentColorMap());
    FActionManager->ActionBars().Clear();
    FPopupMenu->SetBiDiMode(BiDiMode());
    FPopupMenu->SetDesignable(false);
    FPopupMenu->SetPopupActionBar(this);
    FActionManager->SetImages(Images());
    TActionBarItem* Bar = FActionManager->ActionBars().Add();
    Bar->SetActionBar(FPopupMenu);
    FPopupMenu->SetOrientation(boTopToBottom);
    Bar->SetAutoSize(false);
    if (!FPopupMenu->ActionClient())
        throw Exception(
            Format(TranslateString("La propriété ActionManager de %s n'a pas été affectée"), {Name()}));
    FPopupMenu->ActionClient()->Clear();
    FPopupMenu->LoadMenu(FPopupMenu->ActionClient(), Items());
    FPopupMenu->RecreateControls();
    FPopupMenu->Popup(X, Y);
}

namespace {

// Copies depth first; Owner owns the copies of all levels, while each is placed under its own
// Target. A menu with items A and B assigned from itself takes a list of two and ends with four
// items.
void CopyItems(TComponent* Owner, const TMenuItem* Source, TMenuItem* Target)
{
    // The sub-items as they stand: a menu assigned from itself copies each
    // of its items once, never the copies it is making.
    std::vector<const TMenuItem*> Items;
    Items.reserve(static_cast<std::size_t>(Source->Count()));
    for (int I = 0; I < Source->Count(); ++I)
        Items.push_back(Source->Items(I));
    for (const TMenuItem* From : Items) {
        auto* To = new TMenuItem(Owner);
        To->SetCaption(From->Caption());
        To->SetHint(From->Hint());
        To->SetShortCut(From->ShortCut());
        To->SetTag(From->Tag());
        To->SetAction(From->Action());
        To->SetAutoHotkeys(From->AutoHotkeys());
        To->SetAutoLineReduction(From->AutoLineReduction());
        To->SetChecked(From->Checked());
        To->SetDefault(From->Default());
        To->SetEnabled(From->Enabled());
        To->SetGroupIndex(From->GroupIndex());
        To->SetHelpContext(From->HelpContext());
        To->SetImageIndex(From->ImageIndex());
        To->SetRadioItem(From->RadioItem());
        To->SetSubMenuImages(From->SubMenuImages());
        To->SetVisible(From->Visible());
        To->OnClick = From->OnClick;
        To->OnDrawItem = From->OnDrawItem;
        To->OnAdvancedDrawItem = From->OnAdvancedDrawItem;
        To->OnMeasureItem = From->OnMeasureItem;
        Target->Add(To);
        CopyItems(Owner, From, To);
    }
}

} // namespace

// A source that is no popup menu, null included, goes to the base class. Of a TActnPopupMenu
// source, only what TPopupMenu holds is taken: its ImageList stays behind.
void TActnPopupMenu::Assign(const TPersistent* Source)
{
    const auto* From = dynamic_cast<const TPopupMenu*>(Source);
    if (!From) {
        TPopupMenu::Assign(Source);
        return;
    }
    OnPopup = From->OnPopup;
    OnChange = From->OnChange;
    SetImages(From->Images());
    SetAutoPopup(From->AutoPopup());
    SetAlignment(From->Alignment());
    SetHelpContext(From->HelpContext());
    SetTrackButton(From->TrackButton());
    SetAutoHotkeys(From->AutoHotkeys());
    SetParentBiDiMode(From->ParentBiDiMode());
    SetOwnerDraw(From->OwnerDraw());
    CopyItems(this, From->Items(), Items());
}
