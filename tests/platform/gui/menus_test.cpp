/*
 * Exercises menus, pop-up menus, drop-down tool buttons and menu sounds through real Qt widgets
 * and events. A form loaded from text rebuilds one sub-menu in its click handler, and the first
 * tests open it by mouse or keyboard and pump events until it is visible. Further tests use pop-up
 * menus built in code to check command numbers, posted commands, item order, radio groups and
 * stored settings. Opening is asynchronous, so tests wait on a condition, and they close open
 * menus before the next round starts.
 */
#include "menus.h"

#include "comctrls.h"
#include "evtsounds.h"
#include "forms.h"
#include "guitest.h"
#include "imglist.h"
#include "messages.h"
#include "stdctrls.h"

#include "units.h"

#include "waiting.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Gives OnClick a method to call. The senders are kept as bare pointers for comparison, and the
// log must outlive the items that point to it.
class TClickLog : public TObject
{
public:
    void Click(TObject* Sender) { Senders.push_back(Sender); }
    std::vector<TObject*> Senders;
};

// A window with a menu bar whose "Trace" rebuilds its "Start" sub-menu each
// time it opens, from what a server answers (nothing when it fails); a
// list with a right-click menu and a drop-down button.
class TRebuiltMenuForm : public TForm
{
public:
    // Defined after the class, because its method table takes the address of miTraceClick.
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TRebuiltMenuForm(TComponent* AOwner) : TForm(AOwner)
    {
        InitializeForm(R"(object RebuiltMenuForm: TRebuiltMenuForm
  Left = 40
  Top = 40
  Width = 320
  Height = 200
  Menu = MainMenu1
  object ToolBar1: TToolBar
    object btnFilters: TToolButton
      Caption = 'Filtres'
      Style = tbsDropDown
    end
  end
  object ListBox1: TListBox
    Left = 8
    Top = 40
    Width = 200
    Height = 80
    PopupMenu = PopupMenu1
  end
  object MainMenu1: TMainMenu
    object miTrace: TMenuItem
      Caption = '&Trace'
      OnClick = miTraceClick
      object miStart: TMenuItem
        Caption = 'D'#233'marrer la trace ...'
      end
      object miStop: TMenuItem
        Caption = 'Arr'#234'ter la trace'
      end
    end
  end
  object PopupMenu1: TPopupMenu
    object miCopy: TMenuItem
      Caption = 'Copier'
    end
  end
  object pmFilters: TPopupMenu
    object miOne: TMenuItem
      Caption = 'Un'
    end
  end
end
)",
                       {Field(MainMenu1, "MainMenu1"), Field(miTrace, "miTrace"), Field(miStart, "miStart"),
                        Field(ListBox1, "ListBox1"), Field(PopupMenu1, "PopupMenu1"), Field(pmFilters, "pmFilters"),
                        Field(btnFilters, "btnFilters")});
        // The form text names no drop-down menu for the button, so the link is made here, once
        // InitializeForm has filled both pointers.
        btnFilters->SetDropdownMenu(pmFilters);
        ListBox1->Items()->SetText("un\ndeux\n");
    }
    TMainMenu* MainMenu1 = nullptr;
    TMenuItem* miTrace = nullptr;
    TMenuItem* miStart = nullptr;
    TListBox* ListBox1 = nullptr;
    TPopupMenu* PopupMenu1 = nullptr;
    TPopupMenu* pmFilters = nullptr;
    TToolButton* btnFilters = nullptr;
    // How many items the next opening lists; 0 plays the failing server.
    int Sessions = 0;
    void miTraceClick(TObject*)
    {
        // Without clearing first, entries of earlier openings would pile up and the count would no
        // longer equal Sessions.
        miStart->Clear();
        for (int I = 0; I < Sessions; ++I) {
            auto* Item = new TMenuItem(this);
            Item->SetCaption("session " + std::to_string(I));
            miStart->Add(Item);
        }
    }
};

// The name must match the OnClick value in the form text, which is how the loaded item finds its
// handler.
constexpr TMethodEntry RebuiltMenuMethods[] = {PublishedHandler<&TRebuiltMenuForm::miTraceClick>("miTraceClick")};
// Constant initialization puts the class data in place before any dynamic initializer runs, so
// start-up order does not matter.
constinit const TClassInfo TRebuiltMenuForm::ClassInfo =
    MakeClassInfo<TRebuiltMenuForm>("TRebuiltMenuForm", &TForm::ClassInfo, {}, RebuiltMenuMethods);

// Lets events run until Done, at most Limit; answers Done.
bool RunUntil(const std::function<bool()>& Done, std::chrono::milliseconds Limit = DefaultWaitLimit)
{
    // The messages are processed before each check, since the awaited state comes about only
    // through events.
    return WaitUntil(
        [&] {
            Application->ProcessMessages();
            return Done();
        },
        Limit);
}

// The pointer moved over Action's entry in Menu, as a person points at it.
void PointAt(QMenu* Menu, QAction* Action)
{
    // The event needs the point twice, in the menu's own coordinates and in global ones.
    const QPoint At = Menu->actionGeometry(Action).center();
    QMouseEvent Move(QEvent::MouseMove, At, Menu->mapToGlobal(At), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(Menu, &Move);
}

void CloseMenus()
{
    // Nested menus are closed one at a time. The active popup is asked for again in each turn,
    // because closing one can take others with it.
    while (QWidget* Popup = QApplication::activePopupWidget()) {
        Popup->close();
        Application->ProcessMessages();
    }
}

TEST(MenuBar, ASubMenuLeftEmptyAndPointedAtShowsTheItemsOfTheNextOpening)
{
    TRebuiltMenuForm Form(nullptr);
    Form.Show();
    QMenuBar* Bar = Form.MainMenu1->QtMenuBar();
    // The first opening fails: the sub-menu stays empty, and is pointed at;
    // the next ones list what the server answers.
    for (const int Sessions : {0, 3, 0, 2}) {
        SCOPED_TRACE(Sessions);
        Form.Sessions = Sessions;
        Bar->setActiveAction(Form.miTrace->QtAction());
        QMenu* Trace = Form.miTrace->QtMenu();
        ASSERT_TRUE(RunUntil([&] { return Trace->isVisible(); }));
        // The click handler must have run by the time the menu is visible, so the count is already
        // that of this round.
        ASSERT_EQ(Form.miStart->Count(), Sessions);
        PointAt(Trace, Form.miStart->QtAction());
        // Fetched again in each round, since rebuilding the items may change the QMenu; with no
        // items it may be null.
        QMenu* Start = Form.miStart->QtAction()->menu();
        if (Sessions == 0) {
            // Empty, as the server said nothing; whatever Qt shows of it.
            RunUntil([&] { return Start && Start->isVisible(); }, std::chrono::milliseconds(600));
            EXPECT_TRUE(!Start || Start->actions().empty());
        } else {
            ASSERT_NE(Start, nullptr);
            ASSERT_TRUE(RunUntil([&] { return Start->isVisible(); })) << "the sessions' sub-menu does not open";
            EXPECT_EQ(Start->actions().size(), Sessions);
            // At least 10 pixels an entry: three sessions need more than 30. A menu that kept its
            // empty size would fail here.
            EXPECT_GT(Start->height(), Sessions * 10) << "the sub-menu shows no entries";
            EXPECT_GT(Start->width(), 40);
        }
        CloseMenus();
    }
}

TEST(MenuBar, F10AndAltWithTheUnderlinedLetterOpenTheFirstMenu)
{
    TRebuiltMenuForm Form(nullptr);
    // One session makes the handler's work visible: the count of 1 below proves that the opening
    // by key went through OnClick.
    Form.Sessions = 1;
    Form.Show();
    ASSERT_TRUE(TakeTheKeyboard(Form));
    const struct { const char* Name; std::uint16_t Key; TShiftState Shift; } Cases[] = {
        {"F10", VK_F10, {}}, {"Alt+T", 'T', {ssAlt}}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Taken again for each key, as the menu of the round before held the keyboard.
        ASSERT_TRUE(TakeTheKeyboard(Form));
        PressKeyFromKeyboard(C.Key, C.Shift);
        QMenu* Trace = Form.miTrace->QtMenu();
        EXPECT_TRUE(RunUntil([&] { return Trace->isVisible(); })) << "the menu does not open";
        EXPECT_EQ(Form.miStart->Count(), 1) << "its opening ran";
        // The keyboard goes on in it: Escape closes it.
        PressKeyFromKeyboard(VK_ESCAPE);
        // Sent a second time in case one Escape leaves part of the menu active; CloseMenus then
        // ends whatever is still up.
        PressKeyFromKeyboard(VK_ESCAPE);
        CloseMenus();
    }
}

TEST(ContextMenus, ShiftF10OpensTheFocusedControlsMenuAsTheMenuKeyDoes)
{
    TRebuiltMenuForm Form(nullptr);
    Form.Show();
    ASSERT_TRUE(TakeTheKeyboard(Form));
    const struct { const char* Name; std::uint16_t Key; TShiftState Shift; } Cases[] = {
        {"Shift+F10", VK_F10, {ssShift}}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        Form.ListBox1->SetFocus();
        Form.ListBox1->SetItemIndex(1);
        PressKeyFromKeyboard(C.Key, C.Shift);
        EXPECT_TRUE(RunUntil([&] { return Form.PopupMenu1->IsOpen(); }));
        // The component that had the focus is recorded as the source, though no mouse position
        // pointed at it.
        EXPECT_EQ(Form.PopupMenu1->PopupComponent(), Form.ListBox1);
        CloseMenus();
    }
}

TEST(ToolButtons, ADropDownButtonOpensItsMenuFromTheKeyboard)
{
    TRebuiltMenuForm Form(nullptr);
    Form.Show();
    ASSERT_TRUE(TakeTheKeyboard(Form));
    auto* Button = static_cast<QToolButton*>(Form.btnFilters->Widget());
    EXPECT_TRUE(Button->focusPolicy() & Qt::TabFocus) << "Tab reaches it";
    for (const auto& [Name, Key, Shift] : {std::tuple{"Down", VK_DOWN, TShiftState{}},
                                           std::tuple{"Alt+Down", VK_DOWN, TShiftState{ssAlt}},
                                           std::tuple{"F4", VK_F4, TShiftState{}}}) {
        SCOPED_TRACE(Name);
        ASSERT_TRUE(TakeTheKeyboard(Form));
        Button->setFocus();
        // Focus can arrive a few events later, and a key sent before that would miss the button.
        ASSERT_TRUE(RunUntil([&] { return Button->hasFocus(); }));
        // Set by the callback while the menu is up. The callback is queued before the key is
        // pressed, because the menu's loop holds up the code below until something closes it, and
        // the callback does that.
        bool Opened = false;
        // The menu runs a loop of its own until closed.
        RunInNextLoop([&] {
            Opened = Form.pmFilters->IsOpen();
            Form.pmFilters->CloseMenu();
        });
        PressKeyFromKeyboard(Key, Shift);
        Application->ProcessMessages();
        EXPECT_TRUE(Opened);
        EXPECT_FALSE(Form.pmFilters->IsOpen());
    }
}

TEST(MenuItemCommand, EachItemHasItsOwnNumberFoundWhileItLives)
{
    TPopupMenu Menu(nullptr);
    std::set<unsigned> Seen;
    std::vector<TMenuItem*> Items;
    for (int I = 0; I < 5; ++I) {
        auto* Item = new TMenuItem(&Menu);
        Menu.Items()->Add(Item);
        Items.push_back(Item);
        // Inserting a number that was seen before answers false, so this checks uniqueness against
        // all earlier items.
        EXPECT_TRUE(Seen.insert(Item->Command()).second);
        EXPECT_EQ(FindMenuItemByCommand(Item->Command()), Item);
    }
    // The menu's invisible root item has a number too, and it must differ from those of the five
    // entries.
    EXPECT_FALSE(Seen.contains(Menu.Items()->Command()));
    // Read before the delete, as the item cannot be asked afterwards.
    const unsigned Gone = Items[2]->Command();
    delete Items[2];
    EXPECT_EQ(FindMenuItemByCommand(Gone), nullptr);
    EXPECT_EQ(FindMenuItemByCommand(0), nullptr);
}

TEST(PopupList, ACommandMessageClicksTheLivingItemOnly)
{
    TClickLog Log;
    TPopupMenu Menu(nullptr);
    auto* Item = new TMenuItem(&Menu);
    Item->SetCaption("Run");
    Item->OnClick = TNotifyEvent(&Log, &TClickLog::Click);
    Menu.Items()->Add(Item);
    const HWND Window = PopupListWindow();
    ASSERT_TRUE(IsWindow(Window));
    // Asking again gives the same window, so a handle kept by a caller stays usable.
    EXPECT_EQ(PopupListWindow(), Window);
    ASSERT_TRUE(PostMessage(Window, WM_COMMAND, Item->Command(), 0));
    EXPECT_TRUE(Log.Senders.empty());  // delivered later, from the loop
    Application->ProcessMessages();
    ASSERT_EQ(Log.Senders.size(), 1u);
    EXPECT_EQ(Log.Senders[0], Item);
    const unsigned Command = Item->Command();
    // Posted while the item lives but delivered after its deletion: the number is looked up on
    // delivery, finds nothing, and no freed item is clicked.
    PostMessage(Window, WM_COMMAND, Command, 0);
    delete Item;
    Application->ProcessMessages();
    EXPECT_EQ(Log.Senders.size(), 1u);
    // SendMessage delivers at once, so no message loop has to run before the check.
    SendMessage(Window, WM_COMMAND, 123456789, 0);  // names nothing
    EXPECT_EQ(Log.Senders.size(), 1u);
}

TEST(PopupMenuItems, AShownPopupHoldsItsTopLevelItemsInOrderAndHasASize)
{
    TPopupMenu Menu(nullptr);
    const char* Captions[] = {"&Authentification", "-", "Trace", "Quitter"};
    for (const char* Caption : Captions) {
        auto* Item = new TMenuItem(&Menu);
        Item->SetCaption(Caption);
        Menu.Items()->Add(Item);
    }
    auto* First = new TMenuItem(&Menu);
    First->SetCaption("Avant");
    // Inserting at 0 moves the others down by one, so index 3 below is "Trace" and no longer
    // "Quitter".
    Menu.Items()->Insert(0, First);
    auto* Sub = new TMenuItem(&Menu);
    Sub->SetCaption("Sous");
    Menu.Items()->Items(3)->Add(Sub);

    // The Qt actions are there before the menu is shown, in the order of the items.
    const QList<QAction*> Actions = Menu.QtMenu()->actions();
    ASSERT_EQ(Actions.size(), 5);
    EXPECT_EQ(Actions[0]->text(), "Avant");
    EXPECT_EQ(Actions[1]->text(), "&Authentification");
    EXPECT_TRUE(Actions[2]->isSeparator());
    EXPECT_TRUE(Actions[2]->text().isEmpty());  // a separator shows no "-"
    ASSERT_NE(Actions[3]->menu(), nullptr);
    EXPECT_EQ(Actions[3]->menu()->actions().size(), 1);

    Menu.Popup(10, 10);
    ASSERT_TRUE(Menu.IsOpen());
    EXPECT_GT(Menu.QtMenu()->width(), 10);
    EXPECT_GT(Menu.QtMenu()->height(), 10);
    Menu.CloseMenu();

    delete First;
    // With "Avant" deleted, index 0 is "&Authentification". Taking it out leaves the separator,
    // "Trace" and "Quitter", hence 3.
    Menu.Items()->Remove(Menu.Items()->Items(0));
    EXPECT_EQ(Menu.QtMenu()->actions().size(), 3);
}

TEST(PopupMenuItems, RadioItemsOfOneGroupAreExclusiveAndDrawnAsRadios)
{
    TClickLog Log;
    TPopupMenu Menu(nullptr);
    std::vector<TMenuItem*> Items;
    for (int I = 0; I < 4; ++I) {
        auto* Item = new TMenuItem(&Menu);
        Item->SetCaption("S");
        Item->SetRadioItem(true);
        // Items 0 to 2 share group 0 and item 3 is alone in group 1.
        Item->SetGroupIndex(I < 3 ? 0 : 1);
        Item->OnClick = TNotifyEvent(&Log, &TClickLog::Click);
        Menu.Items()->Add(Item);
        Items.push_back(Item);
    }
    ASSERT_NE(Items[0]->QtAction()->actionGroup(), nullptr);
    EXPECT_EQ(Items[0]->QtAction()->actionGroup(), Items[2]->QtAction()->actionGroup());
    EXPECT_NE(Items[0]->QtAction()->actionGroup(), Items[3]->QtAction()->actionGroup());
    EXPECT_TRUE(Items[0]->QtAction()->isCheckable());

    Items[0]->SetChecked(true);
    Items[3]->SetChecked(true);
    // Checking item 1 clears item 0 of the same group, and item 3 keeps its mark.
    Items[1]->SetChecked(true);
    EXPECT_FALSE(Items[0]->Checked());
    EXPECT_TRUE(Items[1]->Checked());
    EXPECT_TRUE(Items[3]->Checked());  // another group
    EXPECT_FALSE(Items[0]->QtAction()->isChecked());
    EXPECT_TRUE(Items[1]->QtAction()->isChecked());

    // Choosing an item leaves the marks to the program.
    Items[2]->QtAction()->trigger();
    Application->ProcessMessages();
    ASSERT_EQ(Log.Senders.size(), 1u);
    // Qt checks a checkable action by itself when it is triggered, so the mark has to be put back
    // to item 1 after the click.
    EXPECT_FALSE(Items[2]->QtAction()->isChecked());
    EXPECT_TRUE(Items[1]->QtAction()->isChecked());

    Menu.Items()->Remove(Items[1]);
    // A removed item must leave its Qt group as well, or it would go on taking part in the
    // exclusive choice.
    EXPECT_EQ(Items[1]->QtAction()->actionGroup(), nullptr);
    delete Items[1];
}

TEST(PopupMenuSettings, OnlyTheBidiModeActs)
{
    TPopupMenu Menu(nullptr);
    EXPECT_EQ(Menu.BiDiMode(), bdLeftToRight);
    EXPECT_EQ(Menu.QtMenu()->layoutDirection(), Qt::LeftToRight);
    // Set and then set back, so the Qt layout direction is seen to follow in both directions.
    Menu.SetBiDiMode(bdRightToLeft);
    EXPECT_EQ(Menu.QtMenu()->layoutDirection(), Qt::RightToLeft);
    Menu.SetBiDiMode(bdLeftToRight);
    EXPECT_EQ(Menu.QtMenu()->layoutDirection(), Qt::LeftToRight);
    // The rest is kept for copies.
    Menu.SetAlignment(paCenter);
    Menu.SetTrackButton(tbLeftButton);
    Menu.SetOwnerDraw(true);
    EXPECT_EQ(Menu.Alignment(), paCenter);
    EXPECT_EQ(Menu.TrackButton(), tbLeftButton);
    EXPECT_TRUE(Menu.OwnerDraw());
}

TEST(MenuItemSettings, SubMenuImagesLetGoOfAFreedList)
{
    TMenuItem Item(nullptr);
    // Without an owner the list belongs to the unique_ptr alone, and reset destroys it while the
    // item still refers to it.
    auto Images = std::make_unique<TCustomImageList>(nullptr, 16, 16);
    Item.SetSubMenuImages(Images.get());
    EXPECT_EQ(Item.SubMenuImages(), Images.get());
    Images.reset();
    EXPECT_EQ(Item.SubMenuImages(), nullptr);
}

TEST(EventSounds, TheMenuSoundStopsThePlayingOneFirst)
{
    {
        // The recorder lives in a block of its own, so it is gone before the desktop's sounds are
        // tried below.
        TRecordingEventSounds Sounds;
        PlayMenuPopupSound();
        PlayMenuPopupSound();
        EXPECT_EQ(Sounds.Asked,
                  (std::vector<std::string>{"stop", "play menu-popup", "stop", "play menu-popup"}));
    }
    // The desktop's sounds without a sound server: silence, no failure.
    const std::size_t Mark = StartUnits({&UnitEventSounds});
    EXPECT_NO_THROW(PlayMenuPopupSound());
    EXPECT_NO_THROW(PlayMenuPopupSound());
    // The mark limits the stop to what was started here, unlike the bare call that ends the whole
    // run. Playing after the stop must still do no harm.
    StopUnits(Mark);
    EXPECT_NO_THROW(PlayMenuPopupSound());
}

} // namespace
