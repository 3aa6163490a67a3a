// Every menu the program defines, opened the way the user opens it (the
// icon's press, a right click on a list, a tool button's arrow, the menu
// bar): each shows all its entries and takes room on the screen.

#include "dbgsvrtrace.h"
#include "uMainMonitor.h"

#include "apptest.h"
#include "monitortest.h"
#include "tracetest.h"
#include "xmlhttpcaller.h"
#include "xmltreegrid.h"

#include "comctrls.h"
#include "guitest.h"
#include "menus.h"

#include "appfolder.h"

#include "waiting.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {

// What the user should see: the visible items' captions, "-" for a line.
std::vector<std::string> Captions(const TMenuItem& Parent)
{
    std::vector<std::string> Out;
    for (int I = 0; I < Parent.Count(); ++I) {
        const TMenuItem* Item = Parent.Items(I);
        if (Item->Visible())
            Out.push_back(Item->IsLine() ? std::string("-") : Item->Caption());
    }
    return Out;
}

// What the shown menu lists: its visible entries' texts without the
// shortcut, "-" for a separator (which must have no text of its own).
std::vector<std::string> Entries(const QMenu& Menu)
{
    std::vector<std::string> Out;
    for (const QAction* A : Menu.actions()) {
        if (!A->isVisible())
            continue;
        if (A->isSeparator()) {
            EXPECT_TRUE(A->text().isEmpty());
            Out.push_back("-");
            continue;
        }
        Out.push_back(A->text().section('\t', 0, 0).toStdString());
    }
    return Out;
}

// The menu is open on the screen, lists the items' captions and gives each
// entry a place of its own inside it; the same for each sub-menu.
void ExpectShownWithItsEntries(QMenu* Menu, const TMenuItem& Items, const std::string& Name)
{
    SCOPED_TRACE(Name);
    ASSERT_NE(Menu, nullptr);
    EXPECT_TRUE(Menu->isVisible());
    const std::vector<std::string> Expected = Captions(Items);
    ASSERT_FALSE(Expected.empty());
    EXPECT_EQ(Entries(*Menu), Expected);
    int Height = 0;
    for (QAction* A : Menu->actions()) {
        if (!A->isVisible())
            continue;
        const QRect Place = Menu->actionGeometry(A);
        EXPECT_FALSE(Place.isEmpty()) << A->text().toStdString();
        EXPECT_TRUE(Menu->rect().contains(Place)) << A->text().toStdString();
        Height += Place.height();
    }
    EXPECT_GE(Menu->height(), Height);
    EXPECT_GT(Menu->width(), 40);
    for (int I = 0; I < Items.Count(); ++I) {
        const TMenuItem* Item = Items.Items(I);
        if (!Item->Visible() || Item->Count() == 0)
            continue;
        QMenu* Sub = Item->QtAction()->menu();
        ASSERT_NE(Sub, nullptr) << Item->Caption();
        Sub->popup(Menu->mapToGlobal(Menu->actionGeometry(Item->QtAction()).topRight()));
        ExpectShownWithItsEntries(Sub, *Item, Name + " > " + Item->Caption());
        Sub->close();
    }
}

// A screenshot of the open menu for a person to look at.
void Shoot(QMenu* Menu, const std::string& Name)
{
    const QImage Image = Menu->grab().toImage();
    std::filesystem::create_directories(MONITOR_ARTEFACTS_DIR);
    Image.save(QString::fromStdString(std::string(MONITOR_ARTEFACTS_DIR) + "/menu-" + Name + ".png"));
}

void ExpectPopupOpen(TPopupMenu* Menu, const std::string& Name)
{
    ASSERT_TRUE(Menu->IsOpen()) << Name;
    Shoot(Menu->QtMenu(), Name);
    ExpectShownWithItsEntries(Menu->QtMenu(), *Menu->Items(), Name);
    Menu->CloseMenu();
    EXPECT_FALSE(Menu->IsOpen()) << Name;
}

TEST(ProgramMenus, TheIconsMenuOpensWithItsEntriesOnEitherButton)
{
    StandIn().Reset();
    TSettingsScope Settings;
    TFakeNotificationArea Area;
    TScriptedDialogs Dialogs;
    SetApplicationFolder(Settings.Root());
    auto Form = std::make_unique<TMainForm>(nullptr);
    for (unsigned Mouse : {WM_LBUTTONDOWN, WM_RBUTTONDOWN}) {
        ASSERT_TRUE(Area.Press(Form->Handle(), 0, Mouse));
        Application->ProcessMessages();
        ExpectPopupOpen(Form->PopupMenu1, "tray");
    }
    // The hidden recorder entry takes no room; the console entries show
    // whether enabled or not.
    EXPECT_EQ(Captions(*Form->PopupMenu1->Items()),
              (std::vector<std::string>{"Authentification", "-", "Trace", "Profiler", "Automate", "-", "Quitter"}));
    Form.reset();
    SetApplicationFolder("");
}

class TraceMenus : public TraceFormTest
{
protected:
    // Shows the tab and refreshes it, as the user does before a right click.
    void Refresh(const char* Sheet)
    {
        for (int I = 0; I < Form->PageControl1->PageCount(); ++I)
            if (Form->PageControl1->Pages(I)->Name() == Sheet)
                Form->PageControl1->SetActivePageIndex(I);
        Form->btnRefreshClick(nullptr);
        Application->ProcessMessages();
    }

    TSettingsScope Settings;
    TScriptedDialogs Dialogs;
};

TEST_F(TraceMenus, EachRightClickMenuOpensWithItsEntries)
{
    struct TCase
    {
        const char* Sheet;
        TControl* Control;
        TPopupMenu* Menu;
        const char* Name;
    };
    const TCase Cases[] = {
        {"tsServerSessions", Form->lvServerSessions, Form->pmServerSessions, "pmServerSessions"},
        {"tsRights", Form->lvRights, Form->pmRights, "pmRights"},
        {"tsExceptions", Form->lsExceptions, Form->pmExceptions, "pmExceptions"},
        {"tsdatabases", Form->DataBaseTreeView, Form->pmPrepQuery, "pmPrepQuery"},
    };
    for (const TCase& C : Cases) {
        Refresh(C.Sheet);
        ContextMenuRequestAt(C.Control, 30, 25);
        Application->ProcessMessages();
        ExpectPopupOpen(C.Menu, C.Name);
    }
}

TEST_F(TraceMenus, TheToolButtonsDropDownsOpenWithTheCategories)
{
    for (auto [Button, Menu, Name] : {std::tuple{Form->btnFilters, Form->pmFilters, "pmFilters"},
                                      std::tuple{Form->btnFind, Form->pmShowMe, "pmShowMe"}}) {
        ASSERT_EQ(Menu->Items()->Count(), 23) << Name;
        // The arrow opens the menu in a loop of its own.
        RunInNextLoop([Menu = Menu, Name = Name] { ExpectPopupOpen(Menu, Name); });
        static_cast<QToolButton*>(Button->Widget())->showMenu();
        EXPECT_FALSE(Menu->IsOpen());
    }
}

TEST_F(TraceMenus, TheMenuBarsTraceMenuOpensWithItsEntriesAndTheSessionsSubMenu)
{
    QMenuBar* Bar = Form->MainMenu1->QtMenuBar();
    ASSERT_NE(Bar, nullptr);
    Bar->setActiveAction(Form->dbTrace1->QtAction());
    Application->ProcessMessages();
    QMenu* Menu = Form->dbTrace1->QtAction()->menu();
    ASSERT_NE(Menu, nullptr);
    // Opening it asked the server for its sessions: the start entry lists
    // them as radio items.
    ASSERT_GT(Form->miStartTrace->Count(), 1);
    for (int I = 0; I < Form->miStartTrace->Count(); ++I) {
        const QAction* A = Form->miStartTrace->Items(I)->QtAction();
        EXPECT_TRUE(A->isCheckable());
        ASSERT_NE(A->actionGroup(), nullptr);
        EXPECT_TRUE(A->actionGroup()->isExclusive() ||
                    A->actionGroup()->exclusionPolicy() == QActionGroup::ExclusionPolicy::ExclusiveOptional);
    }
    Shoot(Menu, "trace");
    ExpectShownWithItsEntries(Menu, *Form->dbTrace1, "Trace");
    Menu->close();
}

// Lets events run until Done, at most Limit; answers Done.
bool RunUntil(const std::function<bool()>& Done, std::chrono::milliseconds Limit = std::chrono::seconds(10))
{
    return WaitUntil(
        [&] {
            Application->ProcessMessages();
            return Done();
        },
        Limit);
}

void CloseMenus()
{
    while (QWidget* Popup = QApplication::activePopupWidget()) {
        Popup->close();
        Application->ProcessMessages();
    }
}

TEST_F(TraceMenus, AfterAFailedOpeningWhoseEmptySubMenuWasPointedAtTheNextOpeningListsTheSessions)
{
    QMenuBar* Bar = Form->MainMenu1->QtMenuBar();
    QMenu* Trace = Form->dbTrace1->QtMenu();
    // The first opening's calls fail: its start entry is empty. The user
    // points at it, closes the menu and opens it again.
    StandIn().Inject({{"method", "trace.tracestarted"}, {"kind", "http-status"}, {"status", 500}});
    StandIn().Inject({{"method", "trace.serversessions"}, {"kind", "http-status"}, {"status", 500}});
    for (const bool Fails : {true, false}) {
        SCOPED_TRACE(Fails ? "failed opening" : "next opening");
        Bar->setActiveAction(Form->dbTrace1->QtAction());
        ASSERT_TRUE(RunUntil([&] { return Trace->isVisible(); }));
        const QPoint At = Trace->actionGeometry(Form->miStartTrace->QtAction()).center();
        QMouseEvent Move(QEvent::MouseMove, At, Trace->mapToGlobal(At), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(Trace, &Move);
        QMenu* Start = Form->miStartTrace->QtAction()->menu();
        if (Fails) {
            EXPECT_EQ(0, Form->miStartTrace->Count());
            RunUntil([&] { return Start && Start->isVisible(); }, std::chrono::milliseconds(600));
        } else {
            ASSERT_GT(Form->miStartTrace->Count(), 1);
            ASSERT_NE(Start, nullptr);
            ASSERT_TRUE(RunUntil([&] { return Start->isVisible(); })) << "the sessions do not show";
            Shoot(Start, "trace-start-after-failed-opening");
            ExpectShownWithItsEntries(Start, *Form->miStartTrace, "Démarrer la trace");
        }
        CloseMenus();
    }
    EXPECT_TRUE(Dialogs.Errors().empty());
}

TEST_F(TraceMenus, TheTraceMenuTheDropDownsAndTheListsMenusOpenByKeyboard)
{
    ASSERT_TRUE(TakeTheKeyboard(*Form));
    QMenu* Trace = Form->dbTrace1->QtMenu();
    for (const auto& [Name, Key, Shift] :
         {std::tuple{"Alt+T", std::uint16_t('T'), TShiftState{ssAlt}}, std::tuple{"F10", std::uint16_t(VK_F10), TShiftState{}}}) {
        SCOPED_TRACE(Name);
        ASSERT_TRUE(TakeTheKeyboard(*Form));
        PressKeyFromKeyboard(Key, Shift);
        ASSERT_TRUE(RunUntil([&] { return Trace->isVisible(); })) << "the Trace menu does not open";
        EXPECT_GT(Form->miStartTrace->Count(), 0) << "its opening asked for the sessions";
        // The keyboard goes on in it: Down to "Démarrer la trace ...", Right opens its sessions.
        PressKeyFromKeyboard(VK_DOWN);
        PressKeyFromKeyboard(VK_RIGHT);
        QMenu* Start = Form->miStartTrace->QtAction()->menu();
        EXPECT_TRUE(RunUntil([&] { return Start && Start->isVisible(); })) << "the sessions do not open";
        // Escape closes the sessions, the menu, and leaves the menu bar.
        for (int I = 0; I < 3; ++I)
            PressKeyFromKeyboard(VK_ESCAPE);
        CloseMenus();
    }

    // The search box, then Tab to the search button; Down, Alt+Down and F4
    // open a drop-down button's menu, Tab back to "Filtres" too.
    Form->edtFind->SetFocus();
    ASSERT_TRUE(RunUntil([&] { return Form->edtFind->Focused(); }));
    PressKeyFromKeyboard(VK_TAB);
    QWidget* Find = Form->btnFind->Widget();
    ASSERT_TRUE(RunUntil([&] { return Find->hasFocus(); })) << "Tab does not reach the search button";
    for (auto [Button, Menu, Key, Shift] :
         {std::tuple{Form->btnFind, Form->pmShowMe, std::uint16_t(VK_F4), TShiftState{}},
          std::tuple{Form->btnFind, Form->pmShowMe, std::uint16_t(VK_DOWN), TShiftState{ssAlt}},
          std::tuple{Form->btnFilters, Form->pmFilters, std::uint16_t(VK_DOWN), TShiftState{}}}) {
        SCOPED_TRACE(Button->Name());
        ASSERT_TRUE(TakeTheKeyboard(*Form));
        Button->Widget()->setFocus();
        ASSERT_TRUE(RunUntil([&] { return Button->Widget()->hasFocus(); }));
        bool Opened = false;
        RunInNextLoop([&, Menu = Menu] {
            Opened = Menu->IsOpen();
            Menu->CloseMenu();
        });
        PressKeyFromKeyboard(Key, Shift);
        Application->ProcessMessages();
        EXPECT_TRUE(Opened);
    }

    // Shift+F10 in a list opens its menu, as the Menu key does.
    Refresh("tsServerSessions");
    ASSERT_GT(Form->lvServerSessions->Items()->Count(), 0);
    ASSERT_TRUE(TakeTheKeyboard(*Form));
    Form->lvServerSessions->SetFocus();
    Form->lvServerSessions->SetSelected(Form->lvServerSessions->Items()->Item(0));
    ASSERT_TRUE(RunUntil([&] { return Form->lvServerSessions->Focused(); }));
    PressKeyFromKeyboard(VK_F10, {ssShift});
    EXPECT_TRUE(RunUntil([&] { return Form->pmServerSessions->IsOpen(); }));
    Shoot(Form->pmServerSessions->QtMenu(), "server-sessions-by-shift-f10");
    CloseMenus();
    EXPECT_TRUE(Dialogs.Errors().empty());
}

TEST_F(TraceMenus, TheStatusLineSpeaksOfTheTabItWasWrittenFor)
{
    Refresh("tsThreads");
    ASSERT_NE("", Form->StatusBar->SimpleText());
    // The user picks another tab.
    auto* Tabs = static_cast<QTabWidget*>(Form->PageControl1->Widget());
    for (int I = 0; I < Form->PageControl1->PageCount(); ++I)
        if (Form->PageControl1->Pages(I)->Name() == "tsDump")
            Tabs->setCurrentWidget(Form->PageControl1->Pages(I)->Widget());
    Application->ProcessMessages();
    EXPECT_EQ("", Form->StatusBar->SimpleText());
}

} // namespace

