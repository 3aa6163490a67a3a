/*
 * Keeps trees of menu items in step with Qt actions and menus, and lets a shared action push its
 * state into the items attached to it. Item setters change plain fields, which UpdateAction copies
 * to the item's QAction; a user's choice comes back through Qt's signals to Click, which runs the
 * action or OnClick. Each menu owns a hidden root item that heads its tree: a main menu rebuilds
 * its bar when the top level changes, while a popup shows the root's own sub-menu. Items are also
 * listed by number in a process-wide table, through which WM_COMMAND messages reach them.
 */
#include "menus.h"

#include "actnman.h"
#include "controls_p.h"
#include "dialogs.h"
#include "imglist.h"
#include "forms.h"

#include "format.h"
#include "sysutils.h"
#include "ustring.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>
#include <unordered_map>

// Each marker is skipped and the character after it copied unseen, so a doubled marker leaves one:
// "&File" gives "File" and "A&&B" gives "A&B". A marker at the very end has nothing to mark and is
// dropped: "Save&" gives "Save".
std::string StripHotkey(std::string_view Caption)
{
    std::string Text;
    for (std::size_t I = 0; I < Caption.size(); ++I) {
        if (Caption[I] == '&' && I + 1 < Caption.size())
            ++I;
        else if (Caption[I] == '&')
            continue;
        Text += Caption[I];
    }
    return Text;
}

// ---------------------------------------------------------------- TMenuItem

namespace {

constexpr TTypeInfo ShortCutType = MakeOrdinalType(tkInteger, "TShortCut", 0, 65535);
constexpr TTypeInfo ActionType = MakeClassType("TCustomAction", &TCustomAction::ClassInfo);

// The defaults repeat the initial values of the fields in menus.h, such as -1 for ImageIndex;
// change the two together.
constexpr TPropInfo MenuItemProps[] = {
    Property<&TMenuItem::Action, &TMenuItem::SetAction>("Action", ActionType),
    Property<&TMenuItem::Caption, &TMenuItem::SetCaption>("Caption", TypeInfoString),
    Property<&TMenuItem::Checked, &TMenuItem::SetChecked>("Checked", TypeInfoBoolean).WithDefault(0),
    Property<&TMenuItem::Enabled, &TMenuItem::SetEnabled>("Enabled", TypeInfoBoolean).WithDefault(1),
    Property<&TMenuItem::GroupIndex, &TMenuItem::SetGroupIndex>("GroupIndex", TypeInfoInteger).WithDefault(0),
    Property<&TMenuItem::Hint, &TMenuItem::SetHint>("Hint", TypeInfoString),
    Property<&TMenuItem::ImageIndex, &TMenuItem::SetImageIndex>("ImageIndex", TypeInfoInteger).WithDefault(-1),
    Property<&TMenuItem::RadioItem, &TMenuItem::SetRadioItem>("RadioItem", TypeInfoBoolean).WithDefault(0),
    Property<&TMenuItem::ShortCut, &TMenuItem::SetShortCut>("ShortCut", ShortCutType).WithDefault(0),
    Property<&TMenuItem::Visible, &TMenuItem::SetVisible>("Visible", TypeInfoBoolean).WithDefault(1),
    EventProperty<&TMenuItem::OnClick>("OnClick", TypeInfoNotifyEvent),
};

// The living items by command. Made with the first item and freed with the
// last, so no static object outlives the program's items.
unsigned NextCommand = 1;
std::unordered_map<unsigned, TMenuItem*>* ItemsByCommand = nullptr;

// Gives the item the next free number. Zero is skipped when the counter wraps, so no item ever has
// command 0.
unsigned AddCommand(TMenuItem* Item)
{
    if (!ItemsByCommand)
        ItemsByCommand = new std::unordered_map<unsigned, TMenuItem*>;
    // Numbers are not reused while an item holds them, even after wrapping.
    while (NextCommand == 0 || ItemsByCommand->contains(NextCommand))
        ++NextCommand;
    const unsigned Command = NextCommand++;
    ItemsByCommand->emplace(Command, Item);
    return Command;
}

void RemoveCommand(unsigned Command)
{
    if (!ItemsByCommand)
        return;
    ItemsByCommand->erase(Command);
    if (ItemsByCommand->empty()) {
        delete ItemsByCommand;
        ItemsByCommand = nullptr;
    }
}

} // namespace

constinit const TClassInfo TMenuItem::ClassInfo =
    MakeClassInfo<TMenuItem>("TMenuItem", &TComponent::ClassInfo, MenuItemProps);

TMenuItem::TMenuItem(TComponent* AOwner)
    : TComponent(AOwner), FCommand(AddCommand(this)), FQtAction(std::make_unique<QAction>()),
      FGuard(std::make_unique<QObject>())
{
    // FGuard is the context of the connection, so destroying it disconnects this lambda, which
    // holds a bare pointer to the item.
    QObject::connect(FQtAction.get(), &QAction::triggered, FGuard.get(), [this] {
        RunEvent(this, [this] {
            // The check mark is the program's to set, not the click's (nor
            // its radio group's, which unchecks the siblings).
            if (FParent && FRadioItem)
                for (TMenuItem* I : FParent->FItems)
                    I->FQtAction->setChecked(I->FChecked);
            FQtAction->setChecked(FChecked);
            // An item with sub-items gets its Click from the sub-menu's aboutToShow instead. The
            // marks are restored before Click, so what the handler sets is not overwritten here.
            if (FItems.empty())
                Click();
        });
    });
}

TMenuItem::~TMenuItem()
{
    // The number goes first, so a command message can no longer find an item that is being taken
    // apart.
    RemoveCommand(FCommand);
    SetSubMenuImages(nullptr);
    // The sub-items go while this item is still whole: each one's destructor calls Remove here,
    // which uses FItems, FQtMenu and FMenu.
    Clear();
    if (FParent)
        FParent->Remove(this);
    // Takes the item off the action's client list; otherwise the action's next Change would call a
    // destroyed item.
    SetAction(nullptr);
    // Ends the Qt connections before the action and menus that send the signals are destroyed.
    FGuard.reset();
    FQtAction.reset();
    FQtMenu.reset();
    FSpentMenu.reset();
}

void TMenuItem::SetSubMenuImages(TCustomImageList* Value)
{
    if (Value == FSubMenuImages)
        return;
    if (FSubMenuImages)
        FSubMenuImages->RemoveFreeNotification(this);
    FSubMenuImages = Value;
    if (Value)
        Value->FreeNotification(this);
}

// Only the image list needs clearing here. An action that is destroyed detaches its items itself,
// through SetAction(nullptr).
void TMenuItem::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FSubMenuImages)
        FSubMenuImages = nullptr;
}

TMenuItem* FindMenuItemByCommand(unsigned Command)
{
    if (!ItemsByCommand)
        return nullptr;
    const auto At = ItemsByCommand->find(Command);
    return At == ItemsByCommand->end() ? nullptr : At->second;
}

// Raises EListError outside 0 to Count() - 1, and so does Delete, which looks its item up here.
TMenuItem* TMenuItem::Items(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw EListError(Format("List index out of bounds (%d)", {Index}));
    return FItems[static_cast<std::size_t>(Index)];
}

void TMenuItem::SetCaption(std::string_view Value)
{
    if (Value == FCaption)
        return;
    FCaption = Value;
    UpdateAction();
}

void TMenuItem::SetChecked(bool Value)
{
    if (Value == FChecked)
        return;
    FChecked = Value;
    if (Value)
        TurnSiblingsOff();
    UpdateAction();
}

void TMenuItem::SetRadioItem(bool Value)
{
    FRadioItem = Value;
    if (Value && FChecked)
        TurnSiblingsOff();
    UpdateAction();
}

void TMenuItem::SetGroupIndex(int Value)
{
    if (Value == FGroupIndex)
        return;
    FGroupIndex = Value;
    if (FRadioItem && FChecked)
        TurnSiblingsOff();
    UpdateAction();
}

// Only items with the same parent and the same GroupIndex compete: checking one in group 1 clears
// the checked one in group 1 and leaves group 2 alone. It does nothing for an item that is not a
// radio item or has no parent.
void TMenuItem::TurnSiblingsOff()
{
    if (!FRadioItem || !FParent)
        return;
    for (TMenuItem* I : FParent->FItems)
        if (I != this && I->FRadioItem && I->FGroupIndex == FGroupIndex && I->FChecked) {
            I->FChecked = false;
            I->UpdateAction();
        }
}

// Asks the QAction for its group instead of going through FParent, because Remove has already
// cleared FParent when it calls this.
void TMenuItem::LeaveRadioGroup()
{
    if (QActionGroup* Group = FQtAction->actionGroup())
        Group->removeAction(FQtAction.get());
}

void TMenuItem::JoinRadioGroup()
{
    if (!FRadioItem || !FParent) {
        LeaveRadioGroup();
        return;
    }
    // Qt draws the items of an exclusive group as radio items; whether one
    // is checked stays the program's to say, so none has to be.
    auto& Group = FParent->FRadioGroups[FGroupIndex];
    // Groups are made when first needed and belong to the parent, so all siblings with one
    // GroupIndex share a group.
    if (!Group) {
        Group = std::make_unique<QActionGroup>(nullptr);
        Group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    }
    // Differs after a change of GroupIndex or for a new radio item; otherwise the action is
    // already in its group and stays there.
    if (FQtAction->actionGroup() != Group.get()) {
        LeaveRadioGroup();
        Group->addAction(FQtAction.get());
    }
}

void TMenuItem::SetEnabled(bool Value)
{
    if (Value == FEnabled)
        return;
    FEnabled = Value;
    UpdateAction();
}

void TMenuItem::SetVisible(bool Value)
{
    if (Value == FVisible)
        return;
    FVisible = Value;
    UpdateAction();
}

void TMenuItem::SetShortCut(TShortCut Value)
{
    if (Value == FShortCut)
        return;
    FShortCut = Value;
    UpdateAction();
}

// Copies the item's whole state to its QAction, so callers can change several fields first and
// call it once. It reads FParent, for the radio group and for the menu's images, so Insert sets
// FParent before calling it.
void TMenuItem::UpdateAction()
{
    QAction* A = FQtAction.get();
    A->setSeparator(IsLine());
    // The shortcut is shown after a tab; the form dispatches it itself, so
    // that of two items sharing one the first in menu order takes it. A
    // separator has no text: styles draw a separator's text beside its line.
    QString Text = IsLine() ? QString() : ToQString(BoxText(FCaption));
    if (FShortCut && !IsLine())
        Text += '\t' + ToQString(ShortCutToText(FShortCut));
    A->setText(Text);
    JoinRadioGroup();
    // Qt shows a check mark only on a checkable action, so a plain item is checkable just while it
    // is checked. Radio items stay checkable to keep their look when unchecked.
    A->setCheckable(FChecked || FRadioItem);
    A->setChecked(FChecked);
    A->setEnabled(FEnabled);
    A->setVisible(FVisible);
    A->setStatusTip(ToQString(FHint));
    const TMenu* Menu = GetParentMenu();
    // The pictures come from the menu at the top of the tree; an item outside a menu has no list
    // to take one from.
    A->setIcon(QtIconOf(Menu ? Menu->Images() : nullptr, FImageIndex));
}

void TMenuItem::SetImageIndex(int Value)
{
    if (Value == FImageIndex)
        return;
    FImageIndex = Value;
    UpdateAction();
}

// Updates every item below this one, at any depth, since each icon depends on the image list of
// the menu they share.
void TMenuItem::RefreshIcons()
{
    for (TMenuItem* I : FItems) {
        I->UpdateAction();
        I->RefreshIcons();
    }
}

// Climbs to the root, the only item whose FMenu is set. The answer is nullptr when the topmost
// item belongs to no menu.
TMenu* TMenuItem::GetParentMenu() const
{
    const TMenuItem* I = this;
    while (I->FParent)
        I = I->FParent;
    return I->FMenu;
}

// Makes the sub-menu on first need. The item owns it, as QAction::setMenu takes no ownership.
void TMenuItem::EnsureSubMenu()
{
    if (FQtMenu)
        return;
    FQtMenu = std::make_unique<QMenu>();
    QObject::connect(FQtMenu.get(), &QMenu::aboutToShow, FGuard.get(), [this] {
        RunEvent(this, [this] {
            // Marks the sub-menu as opening while the handler runs, so a handler that empties and
            // refills it does not make RenewSubMenu replace the menu Qt is about to show.
            FOpening = true;
            struct TOpened {
                TMenuItem* Item;
                // Runs in a destructor so the mark is cleared even if the handler throws.
                ~TOpened() { Item->FOpening = false; }
            } Opened{this};
            Click();
        });
    });
    FQtAction->setMenu(FQtMenu.get());
}

void TMenuItem::RenewSubMenu()
{
    // Not the menu of a popup or a bar, nor one on its way to the screen.
    if (FMenu || !FQtMenu || FOpening || FQtMenu->isVisible())
        return;
    // The spent menu is kept until the next renewal: Qt may still point at
    // it from the menu that last showed it.
    QObject::disconnect(FQtMenu.get(), nullptr, FGuard.get(), nullptr);
    // The move leaves FQtMenu null, which is what makes EnsureSubMenu build and connect a new menu
    // and attach it to the action.
    FSpentMenu = std::move(FQtMenu);
    EnsureSubMenu();
}

void TMenuItem::Add(TMenuItem* Item)
{
    // For an item already in this parent, Count() still includes it here; Insert clamps the index
    // again after taking it out.
    Insert(Count(), Item);
}

void TMenuItem::Insert(int Index, TMenuItem* Item)
{
    if (!Item)
        return;
    if (Item->FParent)
        Item->FParent->Remove(Item);
    // Clamped after the item has left its old parent, which may be this one: moving an item of
    // three to index 3 leaves two, so the index becomes 2, the new end.
    Index = std::clamp(Index, 0, Count());
    FItems.insert(FItems.begin() + Index, Item);
    Item->FParent = this;
    Item->UpdateAction();
    if (FMenu)
        FMenu->ItemsChanged();
    // A menu bar lists its top-level items itself; a popup's root holds
    // them in its own sub-menu, as any item does.
    if (FMenu && !FQtMenu)
        return;
    // Qt 6.4 leaves a sub-menu that was shown empty once empty for good,
    // whatever goes into it later: the items come into a new one.
    if (FItems.size() == 1)
        RenewSubMenu();
    EnsureSubMenu();
    // The action now following the new one, or nullptr to append. Inserting X at 1 into A, B gives
    // A, X, B, and X goes before B.
    QAction* Before = Index + 1 < Count() ? FItems[static_cast<std::size_t>(Index) + 1]->QtAction() : nullptr;
    FQtMenu->insertAction(Before, Item->QtAction());
}

// Detaches the item without freeing it, and ignores an item that is not a direct sub-item. The
// item's own destructor also comes through here.
void TMenuItem::Remove(TMenuItem* Item)
{
    auto It = std::find(FItems.begin(), FItems.end(), Item);
    if (It == FItems.end())
        return;
    FItems.erase(It);
    Item->FParent = nullptr;
    Item->LeaveRadioGroup();
    if (FQtMenu)
        FQtMenu->removeAction(Item->QtAction());
    if (FMenu)
        FMenu->ItemsChanged();
}

void TMenuItem::Delete(int Index)
{
    delete Items(Index);
}

void TMenuItem::Clear()
{
    // Each deleted item removes itself from FItems in its destructor, so the loop ends without an
    // erase here.
    while (!FItems.empty())
        delete FItems.back();
}

int TMenuItem::IndexOf(const TMenuItem* Item) const
{
    auto It = std::find(FItems.begin(), FItems.end(), Item);
    return It == FItems.end() ? -1 : static_cast<int>(It - FItems.begin());
}

// Looks at direct sub-items only and returns the first match, so "Open" finds an item captioned
// "&Open".
TMenuItem* TMenuItem::Find(std::string_view ACaption) const
{
    const std::string Wanted = StripHotkey(ACaption);
    for (TMenuItem* I : FItems)
        if (SameText(StripHotkey(I->Caption()), Wanted))
            return I;
    return nullptr;
}

void TMenuItem::Click()
{
    // On an item without sub-items the action takes the place of OnClick. With sub-items OnClick
    // runs even if an action is set, so it can prepare the sub-menu as it opens.
    if (FAction && FItems.empty()) {
        FAction->Execute();
        return;
    }
    OnClick(this);
}

TComponent* TMenuItem::GetParentComponent() const
{
    // The hidden root is never named as a parent: top-level items report the menu itself.
    // SetParentComponent reverses this by adding to the menu's root.
    if (FParent && FParent->FMenu)
        return FParent->FMenu;
    return FParent;
}

void TMenuItem::SetParentComponent(TComponent* Value)
{
    if (auto* M = dynamic_cast<TMenu*>(Value))
        M->Items()->Add(this);
    else if (auto* I = dynamic_cast<TMenuItem*>(Value))
        I->Add(this);
}

void TMenuItem::GetChildren(const TGetChildProc& Proc, TComponent* Root)
{
    // Passes on only the sub-items owned by Root; those with another owner are skipped.
    for (TMenuItem* I : FItems)
        if (I->Owner() == Root)
            Proc(I);
}

void TMenuItem::SetAction(TCustomAction* Value)
{
    if (Value == FAction)
        return;
    if (FAction) {
        std::erase(FAction->FClients, this);
        FAction->RemoveFreeNotification(this);
    }
    FAction = Value;
    // Without a new action the item keeps the caption and state it last copied.
    if (!Value)
        return;
    // Setting the same action twice returned early above, so an item stands in the client list
    // once.
    Value->FClients.push_back(this);
    Value->FreeNotification(this);
    ActionChanged();
}

void TMenuItem::ActionChanged()
{
    if (!FAction)
        return;
    // Writes the fields directly rather than through the setters, so the QAction is updated once
    // and not once per property.
    FCaption = FAction->Caption();
    FChecked = FAction->Checked();
    FEnabled = FAction->Enabled();
    FVisible = FAction->Visible();
    FHint = FAction->Hint();
    FImageIndex = FAction->ImageIndex();
    FShortCut = FAction->ShortCut();
    UpdateAction();
}

// Searches depth first, each item before its own sub-items. A hidden or disabled item is passed
// over with everything below it, so shortcuts in a disabled sub-menu do not run.
bool TMenuItem::DispatchShortCut(TShortCut Value)
{
    for (TMenuItem* I : FItems) {
        if (!I->Visible() || !I->Enabled())
            continue;
        if (I->ShortCut() == Value) {
            // Returns straight after the click, since the handler may change FItems while this
            // loop is walking it. The answer is true even if the action declined to run.
            I->Click();
            return true;
        }
        if (I->DispatchShortCut(Value))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------- TMenu

namespace {
constexpr TTypeInfo ImageListType = MakeClassType("TCustomImageList", &TCustomImageList::ClassInfo);
constexpr TPropInfo MenuProps[] = {
    Property<&TMenu::Images, &TMenu::SetImages>("Images", ImageListType),
};
} // namespace

constinit const TClassInfo TMenu::ClassInfo = MakeClassInfo<TMenu>("TMenu", &TComponent::ClassInfo, MenuProps);

TMenu::TMenu(TComponent* AOwner) : TComponent(AOwner), FItems(std::make_unique<TMenuItem>(nullptr))
{
    // Marks the root, which is how its items find their menu and how changes at the top level
    // reach ItemsChanged.
    FItems->FMenu = this;
}

TMenu::~TMenu()
{
    // Removing the items calls ItemsChanged, but by now the derived parts are gone and the call
    // ends in the empty TMenu version, so a main menu's destroyed bar is not touched.
    FItems->Clear();
    FItems.reset();
}

void TMenu::SetImages(TCustomImageList* Value)
{
    if (Value == FImages)
        return;
    if (FImages)
        FImages->RemoveFreeNotification(this);
    FImages = Value;
    if (Value)
        Value->FreeNotification(this);
    FItems->RefreshIcons();
}

void TMenu::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FImages) {
        // Cleared before the refresh, so the items drop their pictures instead of reading from the
        // list that is going away.
        FImages = nullptr;
        FItems->RefreshIcons();
    }
}

bool TMenu::IsShortCut(TShortCut Value)
{
    // Items without a shortcut hold 0, so a search for 0 would click the first of them.
    return Value != 0 && FItems->DispatchShortCut(Value);
}

namespace {

// Tests each item before its sub-items, so the first match in menu order wins when names repeat.
TMenuItem* FindByName(const TMenuItem* Item, std::string_view Name)
{
    for (int I = 0; I < Item->Count(); ++I) {
        TMenuItem* Sub = Item->Items(I);
        if (SameText(Sub->Name(), Name))
            return Sub;
        if (TMenuItem* Found = FindByName(Sub, Name))
            return Found;
    }
    return nullptr;
}

} // namespace

TMenuItem* TMenu::FindItemByName(std::string_view Name) const
{
    return FindByName(FItems.get(), Name);
}

void TMenu::GetChildren(const TGetChildProc& Proc, TComponent* Root)
{
    FItems->GetChildren(Proc, Root);
}

// ---------------------------------------------------------------- TMainMenu

constinit const TClassInfo TMainMenu::ClassInfo = MakeClassInfo<TMainMenu>("TMainMenu", &TMenu::ClassInfo);

TMainMenu::TMainMenu(TComponent* AOwner) : TMenu(AOwner), FBar(std::make_unique<QMenuBar>()) {}

TMainMenu::~TMainMenu()
{
    // The bar may sit in a form's window: it goes before the items' actions.
    FBar.reset();
}

QMenuBar* TMainMenu::QtMenuBar() const
{
    return FBar.get();
}

// Rebuilds the whole bar from the item list, which keeps their order equal after any insertion or
// removal. Clearing the bar only takes the actions out; the items own them.
void TMainMenu::ItemsChanged()
{
    FBar->clear();
    for (int I = 0; I < Items()->Count(); ++I)
        FBar->addAction(Items()->Items(I)->QtAction());
}

// ---------------------------------------------------------------- TPopupMenu

namespace {

constexpr TPropInfo PopupMenuProps[] = {
    Property<&TPopupMenu::AutoPopup, &TPopupMenu::SetAutoPopup>("AutoPopup", TypeInfoBoolean).WithDefault(1),
    EventProperty<&TPopupMenu::OnPopup>("OnPopup", TypeInfoNotifyEvent),
};

} // namespace

constinit const TClassInfo TPopupMenu::ClassInfo =
    MakeClassInfo<TPopupMenu>("TPopupMenu", &TMenu::ClassInfo, PopupMenuProps);

TPopupMenu::TPopupMenu(TComponent* AOwner) : TMenu(AOwner)
{
    // Made at once, so QtMenu() has a menu even before the first item, and Insert puts top-level
    // items into it. RenewSubMenu leaves a root's menu alone, so it stays the same one for the
    // popup's life.
    Items()->EnsureSubMenu();
    // The root's sub-menu is the popup: opening it is no click of the root.
    QObject::disconnect(Items()->FQtMenu.get(), &QMenu::aboutToShow, nullptr, nullptr);
}

TPopupMenu::~TPopupMenu() = default;

QMenu* TPopupMenu::QtMenu() const
{
    return Items()->QtMenu();
}

void TPopupMenu::Popup(int X, int Y)
{
    // Runs before the menu opens, so the handler can still add, remove or change items for this
    // showing.
    OnPopup(this);
    QtMenu()->popup(QPoint(X, Y));
}

void TPopupMenu::SetBiDiMode(TBiDiMode Value)
{
    FBiDiMode = Value;
    // Every mode other than bdLeftToRight lays the menu out from right to left.
    QtMenu()->setLayoutDirection(Value == bdLeftToRight ? Qt::LeftToRight : Qt::RightToLeft);
}

bool TPopupMenu::IsOpen() const
{
    return QtMenu()->isVisible();
}

void TPopupMenu::CloseMenu()
{
    QtMenu()->hide();
}

// ---------------------------------------------------------------- TCustomAction

namespace {

constexpr TPropInfo ActionProps[] = {
    Property<&TCustomAction::Caption, &TCustomAction::SetCaption>("Caption", TypeInfoString),
    Property<&TCustomAction::Checked, &TCustomAction::SetChecked>("Checked", TypeInfoBoolean).WithDefault(0),
    Property<&TCustomAction::Enabled, &TCustomAction::SetEnabled>("Enabled", TypeInfoBoolean).WithDefault(1),
    Property<&TCustomAction::Hint, &TCustomAction::SetHint>("Hint", TypeInfoString),
    Property<&TCustomAction::ImageIndex, &TCustomAction::SetImageIndex>("ImageIndex", TypeInfoInteger).WithDefault(-1),
    Property<&TCustomAction::ShortCut, &TCustomAction::SetShortCut>("ShortCut", ShortCutType).WithDefault(0),
    Property<&TCustomAction::Visible, &TCustomAction::SetVisible>("Visible", TypeInfoBoolean).WithDefault(1),
    EventProperty<&TCustomAction::OnExecute>("OnExecute", TypeInfoNotifyEvent),
    EventProperty<&TCustomAction::OnUpdate>("OnUpdate", TypeInfoNotifyEvent),
};

} // namespace

constinit const TClassInfo TCustomAction::ClassInfo =
    MakeClassInfo<TCustomAction>("TCustomAction", &TComponent::ClassInfo, ActionProps);
constinit const TClassInfo TAction::ClassInfo = MakeClassInfo<TAction>("TAction", &TCustomAction::ClassInfo);

TCustomAction::TCustomAction(TComponent* AOwner) : TComponent(AOwner) {}

TCustomAction::~TCustomAction()
{
    // SetAction(nullptr) erases the client from FClients, so the list shrinks to empty and no item
    // is left pointing at this action.
    while (!FClients.empty())
        FClients.back()->SetAction(nullptr);
}

void TCustomAction::SetChecked(bool Value)
{
    // An unchanged value stops here in this and the following setters, so clients are updated only
    // for a real change.
    if (FChecked == Value)
        return;
    FChecked = Value;
    Change();
}

void TCustomAction::SetEnabled(bool Value)
{
    if (FEnabled == Value)
        return;
    FEnabled = Value;
    Change();
}

void TCustomAction::SetVisible(bool Value)
{
    if (FVisible == Value)
        return;
    FVisible = Value;
    Change();
}

void TCustomAction::SetImageIndex(int Value)
{
    if (FImageIndex == Value)
        return;
    FImageIndex = Value;
    Change();
}

void TCustomAction::SetShortCut(TShortCut Value)
{
    if (FShortCut == Value)
        return;
    FShortCut = Value;
    Change();
}

void TCustomAction::SetCaption(std::string_view Value)
{
    if (FCaption == Value)
        return;
    FCaption = Value;
    Change();
}

void TCustomAction::SetHint(std::string_view Value)
{
    if (FHint == Value)
        return;
    FHint = Value;
    Change();
}

// Does not write FActionManager itself; that is left to the managers' RemoveAction and AddAction,
// the old one leaving before the new one joins.
void TCustomAction::SetActionManager(TActionManager* Value)
{
    if (FActionManager == Value)
        return;
    if (FActionManager)
        FActionManager->RemoveAction(this);
    if (Value)
        Value->AddAction(this);
}

// Menu items do not draw from this list: they look up the copied ImageIndex in their own menu's
// images.
TCustomImageList* TCustomAction::Images() const { return FActionManager ? FActionManager->Images() : nullptr; }

bool TCustomAction::Execute()
{
    // OnUpdate runs first, so it can still enable or disable the action for this very call;
    // FEnabled is tested only afterwards.
    Update();
    if (!FEnabled || !OnExecute)
        return false;
    OnExecute(this);
    return true;
}

bool TCustomAction::Update()
{
    if (!OnUpdate)
        return false;
    OnUpdate(this);
    return true;
}

// Runs through the clients without changing the list, as ActionChanged only copies state into each
// item.
void TCustomAction::Change()
{
    for (TMenuItem* C : FClients)
        C->ActionChanged();
}

// ---------------------------------------------------------------- popup-menu list

namespace {

// Turns a command number back into a click. The item is looked up when the message arrives, so one
// freed after the message was posted is simply not found.
class TPopupList final : public IWindowTarget
{
public:
    void WindowProc(TMessage& Message) override
    {
        if (Message.Msg != WM_COMMAND)
            return;
        if (TMenuItem* Item = FindMenuItemByCommand(static_cast<unsigned>(Message.WParam)))
            Item->Click();
    }
};

// Initialised at compile time, so it is ready however early the window is asked for.
constinit TPopupList PopupList;
HWND PopupListHandle = 0;

} // namespace

HWND PopupListWindow()
{
    if (!PopupListHandle)
        PopupListHandle = AllocateHWnd(&PopupList);
    return PopupListHandle;
}

void FreePopupList()
{
    if (PopupListHandle)
        DeallocateHWnd(PopupListHandle);
    // Zeroed so that a second call does nothing and a later PopupListWindow makes a new window
    // instead of returning the freed handle.
    PopupListHandle = 0;
}
