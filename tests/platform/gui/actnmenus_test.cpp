/*
 * Drives popup menus, the main menu bar and toolbars with simulated keys and mouse, and checks
 * what opens, what is selected and which actions run. An open popup runs its own event loop and
 * blocks the caller, so a script is queued first, runs inside that loop and has to close the menu
 * before the opening call returns. Scripts therefore save what they see, and the checks after the
 * call look at the state left behind. The fixture supplies a small item tree, a popup that logs
 * its hooks, and a counter of executed actions.
 */
#include "actnmenus.h"

#include "actncolormaps.h"
#include "actnlists.h"
#include "forms.h"
#include "guitest.h"
#include "menus.h"
#include "messages.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Records the hooks a popup runs.
class TRecPopup : public TCustomActionPopupMenu
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TCustomActionPopupMenu::TCustomActionPopupMenu;

    // Points at the fixture's vector, which SetUp provides. The hooks use it without a check, so
    // it has to be set before a popup runs.
    static std::vector<std::string>* Log;
    // An item to hide just before its popup shows, or null to leave the items alone.
    static TActionClientItem* HideBeforeShow;
    // Caption of a child to add when a sub-menu is about to open; empty adds nothing.
    static std::string AddOnPopup;

protected:
    // Runs before the sub-menu of Item builds its controls, so a child added here already appears
    // in the sub-menu that is opening.
    void DoPopup(TCustomActionControl* Item) override
    {
        Log->push_back("popup " + Item->Caption());
        if (!AddOnPopup.empty() && Item->ActionClient())
            Item->ActionClient()->Items().Add()->SetCaption(AddOnPopup);
    }
    void ExecAction(TCustomAction* Action) override
    {
        // A null action means the menu closed without a choice. It is logged as "exec none", so a
        // cancelled menu can be told from one whose hook did not run.
        Log->push_back(std::string("exec ") + (Action ? Action->Caption() : "none"));
        // The base class does the actual executing; without this call the log would fill but the
        // action counter would stay empty.
        TCustomActionPopupMenu::ExecAction(Action);
    }
    void VisibleChanging() override
    {
        // Acts only in the popup that shows the item's own collection, so other popups leave the
        // item untouched.
        if (HideBeforeShow && HideBeforeShow->Collection() == ActionClient())
            HideBeforeShow->SetVisible(false);
    }
};

std::vector<std::string>* TRecPopup::Log = nullptr;
TActionClientItem* TRecPopup::HideBeforeShow = nullptr;
std::string TRecPopup::AddOnPopup;

constinit const TClassInfo TRecPopup::ClassInfo =
    MakeClassInfo<TRecPopup>("TRecPopup", &TCustomActionPopupMenu::ClassInfo);

// Runs Script once, in whichever loop is running when Ready first holds
// (the popups of a menu loop each run a loop of the same depth).
void RunWhen(std::function<bool()> Ready, std::function<void()> Script)
{
    auto* Runner = new QTimer;
    // A zero interval fires whenever the running event loop is idle, so Ready is tried again and
    // again, also inside nested menu loops.
    Runner->setInterval(0);
    QObject::connect(Runner, &QTimer::timeout, Runner, [Runner, Ready = std::move(Ready), Script = std::move(Script)] {
        if (!Ready())
            return;
        // Stopped before Script starts, because the script may run loops of its own in which the
        // timer would fire again. Deletion is put off, since the running lambda and the Script it
        // holds belong to this timer's connection.
        Runner->stop();
        Runner->deleteLater();
        Script();
    });
    Runner->start();
}

// Builds the item list Open, separator, Hidden (not visible), Recent with the child First, and
// Quit. The popup shows Items directly, without an entry in a manager's list of bars.
class ActionPopups : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The hook settings are static and survive from one test to the next, so each is set
        // afresh here.
        TRecPopup::Log = &Log;
        TRecPopup::HideBeforeShow = nullptr;
        TRecPopup::AddOnPopup.clear();
        SetShadowsEnabled(true);
        Manager = std::make_unique<TActionManager>(nullptr);
        Menu = std::make_unique<TRecPopup>(nullptr);
        Menu->SetActionManager(Manager.get());
        Menu->SetActionClient(&Items);
        Open = AddAction("Open");
        Items.Add()->SetCaption("-");
        Hidden = Items.Add();
        Hidden->SetCaption("Hidden");
        Hidden->SetVisible(false);
        Recent = Items.Add();
        Recent->SetCaption("Recent");
        TActionClientItem* First = Recent->Items().Add();
        First->SetCaption("First");
        First->SetAction(MakeAction("First"));
        Quit = AddAction("Quit");
    }
    void TearDown() override
    {
        // The menu goes first, while the items and actions it refers to still exist; the actions
        // follow, and the items go with the fixture itself.
        Menu.reset();
        for (TAction* A : Actions)
            delete A;
        // One of the tests turns shadows off for the whole process, so they are turned on again
        // for the tests that follow.
        SetShadowsEnabled(true);
    }
    // Makes an action that adds its caption to Counter.Ran when executed. It has no owner; the
    // Actions list keeps it until TearDown deletes it.
    TAction* MakeAction(const std::string& Caption)
    {
        auto* A = new TAction(nullptr);
        A->SetCaption(Caption);
        A->OnExecute = TNotifyEvent(&Counter, &TCounter::Count);
        Actions.push_back(A);
        return A;
    }
    // The item gets no caption of its own, as it takes the one of its action.
    TActionClientItem* AddAction(const std::string& Caption)
    {
        TActionClientItem* Item = Items.Add();
        Item->SetAction(MakeAction(Caption));
        return Item;
    }
    // Gives an empty text when nothing is selected, so a script can record the selection without
    // testing for null.
    std::string Selected(TCustomActionPopupMenu* M) const { return M->Selection() ? M->Selection()->Caption() : ""; }
    // The innermost open popup. Call it only from a script inside the loop, because PopupStack is
    // null while the menu is closed.
    TCustomActionPopupMenu* Top() const { return Menu->PopupStack()->back(); }

    struct TCounter : TObject
    {
        void Count(TObject* Sender) { Ran.push_back(static_cast<TCustomAction*>(Sender)->Caption()); }
        std::vector<std::string> Ran;
    } Counter;
    std::vector<std::string> Log;
    std::vector<TAction*> Actions;
    TActionClients Items;
    std::unique_ptr<TActionManager> Manager;
    std::unique_ptr<TRecPopup> Menu;
    TActionClientItem* Open = nullptr;
    TActionClientItem* Hidden = nullptr;
    TActionClientItem* Recent = nullptr;
    TActionClientItem* Quit = nullptr;
};

TEST_F(ActionPopups, ArrowsSkipSeparatorsAndHiddenItemsEnterRunsOnce)
{
    std::vector<std::string> Seen;
    // Queued before Popup is called, because Popup returns only once the menu has closed. The last
    // key of the script does the closing.
    RunInNextLoop([&] {
        EXPECT_EQ(Menu->PopupStack()->size(), 1u);
        EXPECT_EQ(Menu->RootMenu(), Menu.get());
        PressKey(Menu.get(), VK_DOWN);
        Seen.push_back(Selected(Menu.get()));
        PressKey(Menu.get(), VK_DOWN);
        Seen.push_back(Selected(Menu.get()));
        PressKey(Menu.get(), VK_DOWN);
        Seen.push_back(Selected(Menu.get()));
        // Quit is the last item, so this step wraps round to Open, and the Up after it wraps back
        // to Quit. The second Down had already jumped from Open over the separator and Hidden to
        // Recent.
        PressKey(Menu.get(), VK_DOWN);
        Seen.push_back(Selected(Menu.get()));
        PressKey(Menu.get(), VK_UP);
        Seen.push_back(Selected(Menu.get()));
        PressKey(Menu.get(), VK_RETURN);
    });
    EXPECT_EQ(Menu->PopupStack(), nullptr);
    Menu->Popup(100, 100);
    EXPECT_EQ(Seen, (std::vector<std::string>{"Open", "Recent", "Quit", "Open", "Quit"}));
    EXPECT_EQ(Counter.Ran, std::vector<std::string>{"Quit"});
    // Exactly one entry: Enter closes the menu and runs the action a single time, and no sub-menu
    // hook was called on the way.
    EXPECT_EQ(Log, std::vector<std::string>{"exec Quit"});
    EXPECT_FALSE(Menu->Widget()->isVisible());
    EXPECT_EQ(Menu->PopupStack(), nullptr);
}

TEST_F(ActionPopups, RightOpensSubMenuAfterTheHookLeftAndEscapeCloseOneLevel)
{
    // Recent starts with one child; the hook adds this second one while the sub-menu is being
    // opened.
    TRecPopup::AddOnPopup = "Added";
    RunInNextLoop([&] {
        // Two steps down reach Recent, by way of Open, and Right then opens its sub-menu.
        PressKey(Menu.get(), VK_DOWN);
        PressKey(Menu.get(), VK_DOWN);
        PressKey(Menu.get(), VK_RIGHT);
        ASSERT_EQ(Menu->PopupStack()->size(), 2u);
        TCustomActionPopupMenu* Sub = Top();
        EXPECT_EQ(Log, std::vector<std::string>{"popup Recent"});
        EXPECT_EQ(Sub->ParentMenu(), Menu.get());
        EXPECT_EQ(Sub->RootMenu(), Menu.get());
        EXPECT_EQ(Sub->ParentControl(), Recent->Control());
        EXPECT_EQ(Recent->ChildActionBar(), Sub);
        // First and the child added by the hook make two controls, which shows that the hook ran
        // before the controls were built.
        ASSERT_EQ(Sub->ControlCount(), 2);
        EXPECT_EQ(Sub->ActionControls(1)->Caption(), "Added");
        // A sub-menu opened by key has its first item selected at once, whereas the root starts
        // with no selection.
        EXPECT_EQ(Selected(Sub), "First");
        // Left closes the sub-menu only; the root keeps Recent selected, so the next Right opens
        // it again.
        PressKey(Sub, VK_LEFT);
        EXPECT_EQ(Menu->PopupStack()->size(), 1u);
        EXPECT_EQ(Recent->ChildActionBar(), nullptr);
        PressKey(Menu.get(), VK_RIGHT);
        EXPECT_EQ(Menu->PopupStack()->size(), 2u);
        // The first Escape takes the stack from 2 to 1, and the second one closes the root and
        // lets Popup return.
        PressKey(Top(), VK_ESCAPE);
        EXPECT_EQ(Menu->PopupStack()->size(), 1u);
        PressKey(Menu.get(), VK_ESCAPE);
    });
    Menu->Popup(100, 100);
    EXPECT_TRUE(Counter.Ran.empty());
    // A cancelled menu still passes through ExecAction, with a null action.
    EXPECT_EQ(Log.back(), "exec none");
}

TEST_F(ActionPopups, HoverOpensAndClickChoosesInTheSubMenu)
{
    RunInNextLoop([&] {
        // Moving the mouse over Recent is enough: its sub-menu is open by the time the call
        // returns, without a click or a delay.
        MouseMoveAt(Recent->Control(), 3, 3);
        ASSERT_EQ(Menu->PopupStack()->size(), 2u);
        EXPECT_TRUE(Recent->Control()->MouseSelected());
        TCustomActionPopupMenu* Sub = Top();
        // A click in the sub-menu closes both levels, so Popup returns without any further key.
        ClickControlAt(Sub->ActionControls(0), 3, 3);
    });
    Menu->Popup(100, 100);
    EXPECT_EQ(Counter.Ran, std::vector<std::string>{"First"});
    EXPECT_EQ(Log, (std::vector<std::string>{"popup Recent", "exec First"}));
}

TEST_F(ActionPopups, ClickOutsideClosesEverythingAndRunsNothing)
{
    TForm Other(nullptr);
    // Placed well away from the menu at 100, 100, so that the click lands outside both popups.
    Other.SetBounds(400, 400, 100, 100);
    Other.Show();
    RunInNextLoop([&] {
        PressKey(Menu.get(), VK_DOWN);
        PressKey(Menu.get(), VK_DOWN);
        PressKey(Menu.get(), VK_RIGHT);
        // One click outside closes both levels together, unlike Left and Escape, which close one
        // at a time.
        ClickControlAt(&Other, 5, 5);
    });
    Menu->Popup(100, 100);
    EXPECT_TRUE(Counter.Ran.empty());
    EXPECT_EQ(Log.back(), "exec none");
}

TEST_F(ActionPopups, PlacementStaysInsideTheWorkArea)
{
    const TScreen::TArea Area = Screen->WorkArea();
    // The four points try different sides: just inside the bottom right corner, where the menu
    // would run over both edges; beyond the top left; beyond the right edge; and below the bottom.
    // With Area.Right at 1000, the first starts at 998 and leaves 2 pixels of width.
    const std::vector<TPoint> Points{{Area.Right - 2, Area.Bottom - 2}, {Area.Left - 50, Area.Top - 50},
                                     {Area.Right + 100, Area.Top + 10}, {Area.Left + 5, Area.Bottom + 40}};
    for (const TPoint P : Points) {
        TRect Where{};
        RunInNextLoop([&] {
            // Taken while the menu is open, since the placement is made for this showing.
            Where = Menu->BoundsRect();
            PressKey(Menu.get(), VK_ESCAPE);
        });
        Menu->Popup(P.X, P.Y);
        EXPECT_GE(Where.Left, Area.Left);
        EXPECT_GE(Where.Top, Area.Top);
        EXPECT_LE(Where.Right, Area.Right);
        EXPECT_LE(Where.Bottom, Area.Bottom);
        // An unset rectangle is all zeros and could pass the four checks above, so a real width
        // shows that the script ran.
        EXPECT_GT(Where.Right - Where.Left, 0);
    }
}

TEST_F(ActionPopups, BorderShadowsAndHidingWhileTracking)
{
    std::filesystem::create_directories(GUI_ARTEFACTS_DIR);
    // Filled in while the menu is open and compared after it has closed, together with the
    // shadow's state.
    TColor Corner = clNone, Inside = clNone;
    bool ShadowWhileOpen = false;
    RunInNextLoop([&] {
        ShadowWhileOpen = Menu->Shadow().Visible();
        auto Image = GrabImage(Menu.get());
        GrabToPng(Menu.get(), std::string(GUI_ARTEFACTS_DIR) + "/actnmenus_popup.png");
        Corner = Image->Canvas().Pixels(0, 0);
        // Three pixels in from the bottom right corner lies inside the border, so this picks up
        // the menu's background and not its frame.
        Inside = Image->Canvas().Pixels(Menu->Width() - 3, Menu->Height() - 3);
        // Hidden and shown again, the popup goes on tracking.
        Menu->Hide();
        Menu->Widget()->hide();
        Menu->Show();
        Menu->Widget()->show();
        // Down and Enter still work after the menu was hidden and shown, so neither step ended the
        // tracking loop; Open must be the action that runs.
        PressKey(Menu.get(), VK_DOWN);
        PressKey(Menu.get(), VK_RETURN);
    });
    Menu->Popup(100, 100);
    EXPECT_TRUE(ShadowWhileOpen);
    EXPECT_FALSE(Menu->Shadow().Visible());
    EXPECT_EQ(Corner, ColorToRGB(Menu->ColorMap()->FrameTopLeftOuter()));
    EXPECT_EQ(Inside, ColorToRGB(Menu->ColorMap()->MenuColor()));
    EXPECT_EQ(Counter.Ran, std::vector<std::string>{"Open"});

    // Uses the same popup again, so the switch has to be looked at on each showing and not just
    // once when the menu is made.
    SetShadowsEnabled(false);
    RunInNextLoop([&] {
        ShadowWhileOpen = Menu->Shadow().Visible();
        PressKey(Menu.get(), VK_ESCAPE);
    });
    Menu->Popup(100, 100);
    EXPECT_FALSE(ShadowWhileOpen);
}

TEST_F(ActionPopups, StepBeforeShowingMayHideItemsWithoutRoom)
{
    // The first showing, with Quit in place, gives the height to compare the second one with.
    int Tall = 0;
    RunInNextLoop([&] {
        Tall = Menu->Height();
        PressKey(Menu.get(), VK_ESCAPE);
    });
    Menu->Popup(100, 100);
    // Set between the two showings, so only the second one hides Quit, in VisibleChanging.
    TRecPopup::HideBeforeShow = Quit;
    int Short = 0;
    RunInNextLoop([&] {
        Short = Menu->Height();
        PressKey(Menu.get(), VK_ESCAPE);
    });
    Menu->Popup(100, 100);
    EXPECT_LT(Short, Tall);
    // Quit still has a control, as the controls are built before the hook runs; it is merely
    // hidden, and the layout after the hook gives it no room.
    EXPECT_FALSE(Quit->Control()->Visible());
}

TEST_F(ActionPopups, UnusedItemsWaitForTheExpandButton)
{
    // An unused item is left out at first, and the menu offers an expand button in its place.
    Quit->SetUnused(true);
    RunInNextLoop([&] {
        ASSERT_NE(Menu->ExpandButton(), nullptr);
        EXPECT_FALSE(Quit->Control()->Visible());
        const int Before = Menu->Height();
        ClickControlAt(Menu->ExpandButton(), 2, 2);
        EXPECT_TRUE(Menu->Expanded());
        EXPECT_EQ(Menu->ExpandButton(), nullptr);
        // Quit's control is fetched anew after the click, so the test does not depend on the old
        // control surviving the expansion.
        ASSERT_NE(Quit->Control(), nullptr);
        EXPECT_TRUE(Quit->Control()->Visible());
        // Expanding adds Quit's row but takes away the button's, so the height need not grow; the
        // margin of 10 pixels only rules out a clear shrinking.
        EXPECT_GT(Menu->Height(), Before - 10);
        PressKey(Menu.get(), VK_ESCAPE);
    });
    Menu->Popup(100, 100);
}

TEST_F(ActionPopups, FreedWhileTracking)
{
    // A sub-menu freed with its root while open leaves nothing behind. It
    // asserts nothing: a freed menu still reached shows only under the
    // AddressSanitizer build.
    RunInNextLoop([&] {
        PressKey(Menu.get(), VK_DOWN);
        PressKey(Menu.get(), VK_DOWN);
        PressKey(Menu.get(), VK_RIGHT);
        PressKey(Menu.get(), VK_ESCAPE);
        PressKey(Menu.get(), VK_ESCAPE);
    });
    Menu->Popup(100, 100);
    // Lets the events left over from closing the menus run while the root still exists; the second
    // call does the same after the root is gone.
    QApplication::processEvents();
    Menu.reset();
    QApplication::processEvents();
}

// Counts the action-menu messages that reach it.
class TCountingPopup : public TCustomActionPopupMenu
{
public:
    using TCustomActionPopupMenu::TCustomActionPopupMenu;
    static int Received;

protected:
    // Counts first and then passes the message on, so the popup behaves as usual.
    void WndProc(TMessage& Message) override
    {
        if (Message.Msg >= 46082 && Message.Msg <= 46084)
            ++Received;
        TCustomActionPopupMenu::WndProc(Message);
    }
};

int TCountingPopup::Received = 0;

TEST(ActionPopupMessages, QueuedMessagesNeverReachAFreedPopup)
{
    TCountingPopup::Received = 0;
    auto Live = std::make_unique<TCountingPopup>(nullptr);
    // Posting only queues the message. It arrives during processEvents, and this live popup shows
    // that the counter works before the freed one is tried.
    EXPECT_TRUE(PostMessage(Live->Handle(), 46082, 0, 0));
    QApplication::processEvents();
    EXPECT_EQ(TCountingPopup::Received, 1);

    auto* Going = new TCountingPopup(nullptr);
    for (unsigned Msg = 46082; Msg <= 46084; ++Msg)
        PostMessage(Going->Handle(), Msg, 0, 0);
    // Three messages are still queued for this popup when it is deleted. Delivering them would
    // take the counter from 1 to 4, so a final value of 1 means they were dropped.
    delete Going;
    QApplication::processEvents();
    EXPECT_EQ(TCountingPopup::Received, 1);
}

TEST(ActionBarStyles, PlatformStylesHandOutTheFrameworksClasses)
{
    TCustomActionToolBar ToolBar(nullptr);
    TCustomActionMainMenuBar MenuBar(nullptr);
    // Both platform styles must give the same classes. The popup and control classes depend on the
    // kind of bar: a toolbar gets the customizing popup and action buttons, a menu bar the plain
    // popup and menu buttons. The null item stands for a control without children of its own.
    for (TActionBarStyleEx* Style : {XPStyle, StandardStyle}) {
        EXPECT_EQ(Style->GetPopupClass(&ToolBar), &TCustomizeActionBar::ClassInfo);
        EXPECT_EQ(Style->GetPopupClass(&MenuBar), &TCustomActionPopupMenu::ClassInfo);
        EXPECT_EQ(Style->GetAddRemoveItemClass(&ToolBar), &TCustomAddRemoveItem::ClassInfo);
        EXPECT_EQ(Style->GetScrollBtnClass(), &TCustomToolScrollBtn::ClassInfo);
        EXPECT_EQ(Style->GetControlClass(&MenuBar, nullptr), &TCustomMenuButton::ClassInfo);
        EXPECT_EQ(Style->GetControlClass(&ToolBar, nullptr), &TCustomActionButton::ClassInfo);
    }
}

TEST(ActionMainMenuBar, ClickEntersTheLoopMovingSwitchesEscapeLeaves)
{
    TForm Form(nullptr);
    Form.SetBounds(50, 50, 300, 200);
    TActionManager Manager(&Form);
    auto* Bar = new TCustomActionMainMenuBar(&Form);
    Bar->SetParent(&Form);
    TActionBarItem* Entry = Manager.ActionBars().Add();
    TActionClientItem* File = Entry->Items().Add();
    File->SetCaption("&File");
    File->Items().Add()->SetCaption("Open");
    TActionClientItem* Edit = Entry->Items().Add();
    Edit->SetCaption("&Edit");
    Edit->Items().Add()->SetCaption("Copy");
    Entry->SetActionBar(Bar);
    Form.Show();
    ASSERT_EQ(Bar->ControlCount(), 2);
    EXPECT_EQ(Bar->ActionControls(0)->ClassType(), &TCustomMenuButton::ClassInfo);

    std::vector<std::string> Seen;
    // True once the bar's popup is tracking and its first control has the given caption. This
    // tells the File popup from the Edit popup even though both are reached through the same
    // OpenPopup call.
    auto Showing = [&](const char* Caption) {
        TCustomActionPopupMenu* P = Bar->OpenPopup();
        return P && P->PopupStack() && P->ControlCount() > 0 && P->ActionControls(0)->Caption() == Caption;
    };
    // Both scripts are set up before the click, which returns only when the menu loop has ended.
    // Each waits for its own popup, so their order follows from the menus and not from timing.
    RunWhen([&] { return Showing("Open"); },
            [&] {
                EXPECT_TRUE(Bar->InMenuLoop());
                EXPECT_EQ(File->ChildActionBar(), Bar->OpenPopup());
                Seen.push_back("Open");
                // Moving over Edit while File is open swaps the popups inside the same menu loop;
                // the second script is then ready to run.
                MouseMoveAt(Edit->Control(), 3, 3);
            });
    RunWhen([&] { return Showing("Copy"); },
            [&] {
                EXPECT_TRUE(Bar->InMenuLoop());
                Seen.push_back("Copy");
                // Escape in the popup ends the whole menu loop, not just this popup, so the click
                // below returns and the bar is back in its idle state.
                PressKey(Bar->OpenPopup(), VK_ESCAPE);
            });
    ClickControlAt(File->Control(), 3, 3);
    EXPECT_FALSE(Bar->InMenuLoop());
    EXPECT_EQ(Bar->OpenPopup(), nullptr);
    EXPECT_EQ(File->ChildActionBar(), nullptr);
    EXPECT_EQ(Edit->ChildActionBar(), nullptr);
    EXPECT_EQ(Seen, (std::vector<std::string>{"Open", "Copy"}));
    Entry->SetActionBar(nullptr);
}

TEST(ActionToolBar, ScrollButtonsAndCustomizePopup)
{
    TForm Form(nullptr);
    Form.SetBounds(50, 50, 300, 200);
    TActionManager Manager(&Form);
    auto* Bar = new TCustomActionToolBar(&Form);
    Bar->SetParent(&Form);
    Bar->SetBounds(0, 0, 120, 26);
    TActionBarItem* Entry = Manager.ActionBars().Add();
    // Automatic sizing is off so that the bar stays 120 pixels wide and can run out of room when
    // more buttons come.
    Entry->SetAutoSize(false);
    for (int I = 0; I < 3; ++I)
        Entry->Items().Add()->SetImageIndex(I);  // no images: plain buttons
    Entry->SetActionBar(Bar);
    Form.Show();
    ASSERT_EQ(Bar->ControlCount(), 3);
    EXPECT_EQ(Bar->ScrollButton(true), nullptr);

    for (int I = 0; I < 5; ++I)
        Entry->Items().Add()->SetCaption("Button " + std::to_string(I));
    // With five captioned buttons added to the first three, eight no longer fit, so the rebuild
    // brings a scroll button at each end.
    Bar->RecreateControls();
    ASSERT_NE(Bar->ScrollButton(true), nullptr);
    ASSERT_NE(Bar->ScrollButton(false), nullptr);
    EXPECT_FALSE(Bar->ActionControls(7)->Visible());
    // Scrolls by one button: the first shown goes from index 0 to 1, and button 0 is hidden
    // although its control remains.
    Bar->Scroll(1);
    EXPECT_EQ(Bar->FirstShown(), 1);
    EXPECT_FALSE(Bar->ActionControls(0)->Visible());

    // The customize popup lists one add/remove item per button.
    TActionClientItem* Second = Entry->Items().ActionClients(1);
    RunInNextLoop([&] {
        auto* Root = dynamic_cast<TCustomizeActionBar*>(Bar->CustomizePopup());
        ASSERT_NE(Root, nullptr);
        EXPECT_EQ(Root->ActionControls(0)->ActionClient(), Root->AdditionalItems());
        // Down selects the entry for the additional items, and Right opens its sub-menu, which
        // holds the eight toggles.
        PressKey(Root, VK_DOWN);
        PressKey(Root, VK_RIGHT);
        auto* Sub = Root->PopupStack()->back();
        ASSERT_EQ(Sub->ControlCount(), 8);
        auto* Toggle = dynamic_cast<TCustomAddRemoveItem*>(Sub->ActionControls(1));
        ASSERT_NE(Toggle, nullptr);
        EXPECT_EQ(Sub->ActionControls(1)->ActionClient()->ParentItem(), Root->AdditionalItems());
        // The toggles follow the order of the bar's items, so the one at index 1 belongs to
        // Second.
        EXPECT_EQ(Toggle->ButtonItem(), Second);
        // Choosing an add/remove item leaves the menu open for the next.
        ClickControlAt(Toggle, 3, 3);
        EXPECT_FALSE(Second->Visible());
        ASSERT_EQ(Root->PopupStack()->size(), 2u);
        EXPECT_EQ(Root->PopupStack()->back(), Sub);
        EXPECT_TRUE(Sub->Widget()->isVisible());
        ASSERT_EQ(Sub->Selection(), Sub->ActionControls(0));
        // The selection is on the toggle at index 0, so Enter hides the first button. The click on
        // the same toggle then shows it again, and the menu stays open through both.
        PressKey(Sub, VK_RETURN);
        EXPECT_FALSE(Entry->Items().ActionClients(0)->Visible());
        ClickControlAt(Sub->ActionControls(0), 3, 3);
        EXPECT_TRUE(Entry->Items().ActionClients(0)->Visible());
        EXPECT_EQ(Root->PopupStack()->size(), 2u);
        // Choices leave this menu open, so it takes one Escape for the sub-menu and one for the
        // root to let the outer click return.
        PressKey(Sub, VK_ESCAPE);
        PressKey(Root, VK_ESCAPE);
    });
    ClickControlAt(Bar->CustomizeButton(), 2, 2);
    EXPECT_EQ(Bar->CustomizePopup(), nullptr);
    EXPECT_FALSE(Second->Visible());
    // Hiding Second through the menu also rebuilt the bar: the item has no control left, not just
    // a hidden one.
    EXPECT_EQ(Second->Control(), nullptr);
    // Makes the popup without showing it. The caller owns the result, hence the unique_ptr.
    std::unique_ptr<TCustomActionPopupMenu> Again(Bar->MakeCustomizePopup());
    auto* Customize = static_cast<TCustomizeActionBar*>(Again.get());
    // A toggle used outside any menu: SetButton tells it which item and bar to act on, and Click
    // then shows Second and gets it a control again.
    TCustomAddRemoveItem Toggle(nullptr);
    Toggle.SetButton(Second, Bar);
    Toggle.Click();
    EXPECT_TRUE(Second->Visible());
    EXPECT_NE(Second->Control(), nullptr);
    // Lists all eight buttons, whether they are visible or not; otherwise a hidden one could not
    // be brought back.
    EXPECT_EQ(Customize->AdditionalItems()->Items().Count(), 8);
    Entry->SetActionBar(nullptr);
}

TEST(ActionToolBar, DropDownButtonOpensItsChildrenBelowIt)
{
    struct TRan : TObject
    {
        void Count(TObject* Sender) { Names.push_back(static_cast<TCustomAction*>(Sender)->Caption()); }
        std::vector<std::string> Names;
    } Ran;
    auto MakeAction = [&](const char* Caption) {
        auto A = std::make_unique<TAction>(nullptr);
        A->SetCaption(Caption);
        A->OnExecute = TNotifyEvent(&Ran, &TRan::Count);
        return A;
    };
    // Declared before the form and the manager, so the actions outlive the items that refer to
    // them.
    auto Go = MakeAction("Go"), Inner = MakeAction("Inner"), Other = MakeAction("Other");
    TForm Form(nullptr);
    Form.SetBounds(50, 50, 300, 200);
    TActionManager Manager(&Form);
    auto* Bar = new TCustomActionToolBar(&Form);
    Bar->SetParent(&Form);
    Bar->SetBounds(0, 0, 300, 26);
    TActionBarItem* Entry = Manager.ActionBars().Add();
    Entry->SetAutoSize(false);
    TActionClientItem* More = Entry->Items().Add();
    More->SetCaption("More");
    More->Items().Add()->SetAction(Inner.get());
    TActionClientItem* WithAction = Entry->Items().Add();
    WithAction->SetAction(Go.get());
    WithAction->Items().Add()->SetAction(Other.get());
    Entry->SetActionBar(Bar);
    Form.Show();
    // Both items have children, so the toolbar gives them drop-down buttons in place of plain
    // action buttons.
    auto* Drop = dynamic_cast<TCustomDropDownButton*>(More->Control());
    auto* GoDrop = dynamic_cast<TCustomDropDownButton*>(WithAction->Control());
    ASSERT_NE(Drop, nullptr);
    ASSERT_NE(GoDrop, nullptr);

    // Without an action, a click anywhere opens the children below the
    // button, in a plain popup (the style's toolbar popup customizes).
    RunInNextLoop([&] {
        TCustomActionPopupMenu* P = Drop->DropDownMenu();
        ASSERT_NE(P, nullptr);
        EXPECT_TRUE(Drop->DroppedDown());
        EXPECT_EQ(P->ClassType(), &TCustomActionPopupMenu::ClassInfo);
        EXPECT_EQ(P->ParentControl(), Drop);
        EXPECT_EQ(More->ChildActionBar(), P);
        // The popup's top left corner is the button's bottom left corner, converted to screen
        // coordinates.
        EXPECT_EQ(P->Top(), Drop->ClientToScreen({0, Drop->Height()}).Y);
        EXPECT_EQ(P->Left(), Drop->ClientToScreen({0, 0}).X);
        ASSERT_EQ(P->ControlCount(), 1);
        ClickControlAt(P->ActionControls(0), 3, 3);
    });
    // Returns after the popup has closed, so the script above has already chosen Inner and the
    // links between button, item and popup must be gone.
    ClickControlAt(Drop, 3, 3);
    EXPECT_FALSE(Drop->DroppedDown());
    EXPECT_EQ(Drop->DropDownMenu(), nullptr);
    EXPECT_EQ(More->ChildActionBar(), nullptr);
    EXPECT_EQ(Ran.Names, std::vector<std::string>{"Inner"});

    // With an action, the button part runs it and the arrow part opens.
    ClickControlAt(GoDrop, 3, 3);
    EXPECT_EQ(Ran.Names, (std::vector<std::string>{"Inner", "Go"}));
    bool Opened = false;
    RunInNextLoop([&] {
        // Saved in a variable because the popup is gone again by the time the click returns.
        Opened = GoDrop->DroppedDown() && GoDrop->DropDownMenu();
        PressKey(GoDrop->DropDownMenu(), VK_ESCAPE);
    });
    // Three pixels from the right edge lies in the arrow part. Escape leaves the list of run
    // actions at two names, so opening did not run Go a second time.
    ClickControlAt(GoDrop, GoDrop->Width() - 3, 3);
    EXPECT_TRUE(Opened);
    EXPECT_FALSE(GoDrop->DroppedDown());
    EXPECT_EQ(Ran.Names.size(), 2u);
    Entry->SetActionBar(nullptr);
}

} // namespace
