#include "uMainMonitor.h"

#include "apptest.h"
#include "cancelledcalls.h"
#include "dlgAutoServ.h"
#include "dlgcodeprofiler.h"
#include "httpLogin.h"
#include "monitortest.h"
#include "profselection.h"
#include "xmlhttpcaller.h"

#include "gdelays.h"
#include "uparsers.h"

#include "ipcclient.h"
#include "xmlrpcprs.h"

#include "utranslate.h"

#include "rscmngr.h"

#include "callrunner.h"
#include "comctrls.h"
#include "extctrls.h"
#include "guitest.h"
#include "menus.h"
#include "stdctrls.h"

#include "appfolder.h"
#include "waiting.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace {

// The console the tests wire into the trace entry: it records the address
// and each caller it is given, and makes one call when it closes.
class TTestConsole : public TConsoleForm
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TTestConsole(TComponent* AOwner) : TConsoleForm(AOwner)
    {
        // The OnClose line names its handler as text; it has to match the name under which
        // TestConsoleMethods publishes FormClose.
        InitializeForm("object TestConsole: TTestConsole\n  Caption = 'Test'\n  OnClose = FormClose\nend\n");
    }
    ~TTestConsole() override { ++Freed; }

    void SetServerURL(std::string_view Value) override { URL = Value; }
    // Counts each hand-over, even of the same caller, so a test can tell that a menu choice bound
    // the console again.
    void SetXMLRPCHttpRequest(TXMLRPCHttpRequest* Value) override
    {
        Caller = Value;
        ++Rebinds;
    }
    // Needs a caller to have been set, since it calls through it without a check. A failed call is
    // swallowed so that closing goes on, and caFree has the form destroyed rather than hidden,
    // which the Freed counter then shows.
    void FormClose(TObject*, TCloseAction& Action)
    {
        // The last call of a console, as the profiler clears its profile.
        Caller->Clear();
        Caller->Request()->SetMethodCall("trace.stoptrace");
        try {
            Caller->XMLCall(URL);
        } catch (const std::exception&) {
        }
        Action = caFree;
    }

    // Only counts, so tests can require that the end of a session is told exactly once.
    void DoSessionEnded() override { ++Ended; }
    // A call of the console, as its refresh makes it.
    void Refresh()
    {
        // The caller is one object used for call after call, so it is cleared before the next
        // method is set. An exception from XMLCall is left to whoever runs the refresh.
        Caller->Clear();
        Caller->Request()->SetMethodCall("trace.threads");
        Caller->XMLCall(URL);
    }

    std::string URL;
    // Not owned: the main form replaces its caller when the session changes and passes the new one
    // through SetXMLRPCHttpRequest.
    TXMLRPCHttpRequest* Caller = nullptr;
    int Rebinds = 0;
    int Ended = 0;
    // Static, so it can still be read once the console is gone. It is not reset between tests;
    // compare it with a value taken beforehand.
    static inline int Freed = 0;
};

constexpr TMethodEntry TestConsoleMethods[] = {PublishedHandler<&TTestConsole::FormClose>("FormClose")};
// constinit makes the compiler reject an initialiser that would have to run at start-up, so the
// class record is complete before any dynamic initialisation uses it.
constinit const TClassInfo TTestConsole::ClassInfo =
    MakeClassInfo<TTestConsole>("TTestConsole", &TConsoleForm::ClassInfo, {}, TestConsoleMethods);

TConsoleForm* MakeTestConsole(TComponent* Owner)
{
    return new TTestConsole(Owner);
}

std::vector<std::string> LoggedMethods()
{
    std::vector<std::string> Methods;
    for (const auto& E : StandIn().Log())
        Methods.push_back(E["method"].get<std::string>());
    return Methods;
}

int Count(const std::vector<std::string>& Methods, std::string_view Method)
{
    return static_cast<int>(std::count(Methods.begin(), Methods.end(), Method));
}

class MainForm : public testing::Test
{
protected:
    // The factory and the application folder are set before the form is constructed, as the form
    // takes its resource directory from that folder. Building the form first would leave it with
    // another directory.
    void SetUp() override
    {
        StandIn().Reset();
        Address = StandIn().Base() + "/app";
        ConsoleFactories[ckTrace] = &MakeTestConsole;
        SetApplicationFolder(Settings.Root());
        Form = std::make_unique<TMainForm>(nullptr);
    }
    void TearDown() override
    {
        // The form goes first, while the factory, the folder and the fakes are still in place,
        // because its destruction closes consoles and may call the server. For a test that has
        // already reset it, this does nothing.
        Form.reset();
        ConsoleFactories[ckTrace] = nullptr;
        SetApplicationFolder("");
    }

    TSettingsScope Settings;
    TFakeNotificationArea Area;
    TScriptedDialogs Dialogs;
    std::string Address;
    // Declared last, so even without TearDown it would be destroyed before the settings, the
    // notification area and the dialogs it works with.
    std::unique_ptr<TMainForm> Form;
};

TEST_F(MainForm, StartsWithItsIconAndTheConsoleEntriesDisabled)
{
    ASSERT_EQ(Area.Icons().size(), 1u);
    EXPECT_EQ(Area.Icons()[0].CallbackMessage, 0x0401u);
    EXPECT_EQ(Area.Icons()[0].Tip, "Moniteur");
    EXPECT_TRUE(Form->mLogin->Enabled());
    EXPECT_FALSE(Form->miTrace->Enabled());
    EXPECT_FALSE(Form->miProfiler->Enabled());
    EXPECT_FALSE(Form->miAutomate->Enabled());
    EXPECT_FALSE(Form->miRecorder->Visible());
    EXPECT_TRUE(Form->miExit->Enabled());
    // With no resources.txt in the application folder, the default directory below that folder is
    // used.
    EXPECT_EQ(GlbResourceManager->Directory(), Settings.Root() + "/resources/default/");
}

TEST_F(MainForm, PressesOnTheIconOpenTheMenu)
{
    const struct { unsigned Mouse; bool Opens; } Cases[] = {
        {WM_LBUTTONDOWN, true}, {WM_RBUTTONDOWN, true}, {WM_LBUTTONUP, false},
        {WM_RBUTTONUP, false}, {WM_LBUTTONDBLCLK, false}, {WM_MOUSEMOVE, false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Mouse);
        ASSERT_TRUE(Area.Press(Form->Handle(), 0, C.Mouse));
        // The press is delivered as a message, so the menu's state is read only after the queue
        // has been processed.
        Application->ProcessMessages();
        EXPECT_EQ(Form->PopupMenu1->IsOpen(), C.Opens);
        // Closed after each case; a menu left open by a button-down would make the following
        // button-up cases look as if they had opened it.
        Form->PopupMenu1->CloseMenu();
    }
}

TEST_F(MainForm, LoginOpensTheConsoleAndASecondOneRebindsIt)
{
    // Logged out: no logout is sent; a cancelled dialog leaves the entries off.
    WhenLoginShows([](TfrmHttpLogin& D) { ClickControl(D.bbCancel); });
    Form->mLoginClick(Form->mLogin);
    EXPECT_EQ(Count(LoggedMethods(), "info.logout"), 0);
    EXPECT_FALSE(Form->miTrace->Enabled());

    // A local copy, since a lambda cannot capture a data member by value under its own name; the
    // callback then does not depend on the fixture.
    const std::string A = Address;
    WhenLoginShows([A](TfrmHttpLogin& D) { LogIn(D, A); });
    Form->mLoginClick(Form->mLogin);
    ASSERT_TRUE(Form->miTrace->Enabled());
    EXPECT_TRUE(Form->miProfiler->Enabled());
    EXPECT_TRUE(Form->miAutomate->Enabled());
    EXPECT_EQ(Form->CurrentURL(), Address + "/server/rpc.vexa/");
    // No menu entry has been chosen: the login itself opened the trace console.
    auto* Console = dynamic_cast<TTestConsole*>(Form->Console(ckTrace));
    ASSERT_NE(Console, nullptr);
    EXPECT_EQ(Console->Caller, Form->XMLRPCHttpRequest());
    EXPECT_EQ(Console->URL, Form->CurrentURL());
    const std::string FirstSession = Form->XMLRPCHttpRequest()->SessionID();
    EXPECT_FALSE(FirstSession.empty());

    // A second login logs out, hands the console the new caller, and a
    // cancelled dialog leaves the program logged out.
    StandIn().Control("DELETE", "/_control/log");
    // Kept for comparing addresses only; it must not be dereferenced after the next login, which
    // replaces the caller.
    TXMLRPCHttpRequest* Old = Form->XMLRPCHttpRequest();
    WhenLoginShows([](TfrmHttpLogin& D) { ClickControl(D.bbCancel); });
    Form->mLoginClick(Form->mLogin);
    const auto Methods = LoggedMethods();
    ASSERT_EQ(Count(Methods, "info.logout"), 1);
    // The log was emptied just before, so entry 0 is the first call of the second login: the
    // logout, still carrying the first session's id.
    EXPECT_EQ(StandIn().Log()[0]["sid"], FirstSession);
    EXPECT_NE(Form->XMLRPCHttpRequest(), Old);
    EXPECT_EQ(Console->Caller, Form->XMLRPCHttpRequest());
    EXPECT_EQ(Form->XMLRPCHttpRequest()->SessionID(), "");
    EXPECT_FALSE(Form->miTrace->Enabled());
    EXPECT_EQ(Form->Console(ckTrace), Console);  // it keeps showing its last data

    // Logging in again brings up the same console, bound to the new caller.
    WhenLoginShows([A](TfrmHttpLogin& D) { LogIn(D, A); });
    Form->mLoginClick(Form->mLogin);
    // The same console object survives a logout and a login; only its caller changes, which is why
    // consoles must not keep a caller of their own.
    EXPECT_EQ(Form->Console(ckTrace), Console);
    EXPECT_EQ(Console->Caller, Form->XMLRPCHttpRequest());
    EXPECT_NE(Form->XMLRPCHttpRequest()->SessionID(), FirstSession);
}

// The server restarted: the first call of a console meets a session it no
// longer knows. Its refusal shows; once the box is closed the program shows
// itself logged out: the console entries disabled, the console told, a new
// caller without a session, and no logout sent. A new login works as ever.
TEST_F(MainForm, ASessionTheServerEndedLeavesTheProgramLoggedOut)
{
    const std::string A = Address;
    WhenLoginShows([A](TfrmHttpLogin& D) { LogIn(D, A); });
    Form->mLoginClick(Form->mLogin);
    auto* Console = dynamic_cast<TTestConsole*>(Form->Console(ckTrace));
    ASSERT_NE(Console, nullptr);
    ASSERT_TRUE(Form->miTrace->Enabled());
    TXMLRPCHttpRequest* Old = Form->XMLRPCHttpRequest();

    StandIn().Reset();  // a restart: no session survives it
    StandIn().Control("DELETE", "/_control/log");
    // Starts false, so the test also fails if the box never appears and the callback never runs.
    bool LoggedInUnderTheBox = false;
    {
        // While the box is open, messages are processed 20 times with 10 ms pauses, about 200 ms
        // in all. A logout posted too early would get its chance to run in that time and be caught
        // by the flag.
        TAnsweredErrorBoxes Boxes([&](TCustomForm&, TWinControl& Ok) {
            for (int I = 0; I < 20; ++I) {
                Application->ProcessMessages();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            LoggedInUnderTheBox = Form->miTrace->Enabled() && Console->Ended == 0;
            ClickControl(&Ok);
        });
        // Refresh lets the refusal out as an exception; run as a handler, it ends in an error box
        // instead of ending the test.
        RunHandler([&] { Console->Refresh(); });
        EXPECT_EQ(Boxes.Errors(), std::vector<std::string>{"La session a expiré."});
    }
    EXPECT_TRUE(LoggedInUnderTheBox) << "nothing changes under the refusal's box";
    // The change to logged out arrives through the message queue after the box has closed, so the
    // wait has to process messages itself.
    ASSERT_TRUE(WaitUntil([&] {
        Application->ProcessMessages();
        return !Form->miTrace->Enabled();
    }));
    EXPECT_FALSE(Form->miProfiler->Enabled());
    EXPECT_FALSE(Form->miAutomate->Enabled());
    EXPECT_TRUE(Form->mLogin->Enabled());
    EXPECT_EQ(Form->CurrentURL(), "");
    EXPECT_EQ(Console->Ended, 1);
    EXPECT_NE(Form->XMLRPCHttpRequest(), Old);
    EXPECT_EQ(Console->Caller, Form->XMLRPCHttpRequest());
    EXPECT_EQ(Form->XMLRPCHttpRequest()->SessionID(), "");
    EXPECT_EQ(Count(LoggedMethods(), "info.logout"), 0);
    EXPECT_EQ(Form->Console(ckTrace), Console) << "it stays open, emptied";

    // Logging in again: the entries come back, nothing ends the new session.
    WhenLoginShows([A](TfrmHttpLogin& D) { LogIn(D, A); });
    Form->mLoginClick(Form->mLogin);
    // Gives a late notice from the old session about 100 ms to arrive. If it were applied to the
    // new session, the entries would go off again and Ended would rise to 2.
    for (int I = 0; I < 10; ++I) {
        Application->ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(Form->miTrace->Enabled());
    EXPECT_FALSE(Form->CurrentURL().empty());
    EXPECT_EQ(Console->Ended, 1);
    EXPECT_NO_THROW(Console->Refresh());
}

// Left logged out (a new login cancelled), or with the session the server
// ended, an open console has no session to call with, and says why until a
// login; the reason the server gave stays when a login is then cancelled.
TEST_F(MainForm, AConsoleOfALoggedOutProgramHasNoSessionUntilALogin)
{
    const std::string A = Address;
    WhenLoginShows([A](TfrmHttpLogin& D) { LogIn(D, A); });
    Form->mLoginClick(Form->mLogin);
    auto* Console = dynamic_cast<TTestConsole*>(Form->Console(ckTrace));
    ASSERT_NE(Console, nullptr);
    EXPECT_TRUE(Console->HasSession());

    WhenLoginShows([](TfrmHttpLogin& D) { ClickControl(D.bbCancel); });
    Form->mLoginClick(Form->mLogin);
    EXPECT_FALSE(Console->HasSession());
    EXPECT_EQ(Console->NoSessionNote(), TranslateString(LoggedOutText));
    EXPECT_EQ(Console->Ended, 1);

    WhenLoginShows([A](TfrmHttpLogin& D) { LogIn(D, A); });
    Form->mLoginClick(Form->mLogin);
    EXPECT_TRUE(Console->HasSession());
    EXPECT_EQ(Console->NoSessionNote(), "");

    // Called directly, with no refusal from the server, so only the form's own handling is
    // exercised.
    Form->SessionEnded();
    ASSERT_EQ(Console->NoSessionNote(), TranslateString(SessionEndedText));
    WhenLoginShows([](TfrmHttpLogin& D) { ClickControl(D.bbCancel); });
    Form->mLoginClick(Form->mLogin);
    EXPECT_EQ(Console->NoSessionNote(), TranslateString(SessionEndedText));
    // One end came from the first cancelled login and one from SessionEnded. The last cancelled
    // login found the program already logged out and adds none, which also keeps the server's
    // reason in the note.
    EXPECT_EQ(Console->Ended, 2);
}

// The server restarted while the profiler and the automation window were
// open beside the console. The profiler, which can do nothing without a
// session, goes as when its opening fails, asking nothing more; the
// automation window empties its lists, stops its refresh and says that the
// session ended, until a new login.
TEST_F(MainForm, ASessionTheServerEndedClosesTheProfilerAndEmptiesTheAutomationWindow)
{
    // The units are started before the windows that use them are opened; the mark is handed to
    // StopUnits at the end.
    const std::size_t Mark =
        StartUnits({&UnitUParsers, &UnitGDelays, &UnitIpcClientConfig, &UnitDlgCodeProfiler, &UnitDlgAutoServ});
    const std::string A = Address;
    WhenLoginShows([A](TfrmHttpLogin& D) { LogIn(D, A); });
    Form->mLoginClick(Form->mLogin);
    auto* Console = dynamic_cast<TTestConsole*>(Form->Console(ckTrace));
    ASSERT_NE(Console, nullptr);
    ChooseMenuItem(Form->miProfiler);
    ASSERT_NE(CodeProfilerForm(), nullptr);
    ASSERT_GT(SelectionUnitCount(*CodeProfilerForm()->Treeview), 0);
    ChooseMenuItem(Form->miAutomate);
    TfrmAutoServ* Auto = AutomateServerForm();
    ASSERT_NE(Auto, nullptr);
    ClickControl(Auto->tbStart);
    ASSERT_EQ(Auto->StatusBar1->Panels()->Items(0)->Text(), "Démarré");
    ClickControl(Auto->btnRefresh);
    // The list must hold something before the restart, or finding it empty afterwards would prove
    // nothing.
    ASSERT_TRUE(ProcessUntil([&] { return Auto->lvAutomateMessages->Items()->Count() > 0; }));

    StandIn().Reset(); // a restart: no session survives it
    StandIn().Control("DELETE", "/_control/log");
    RunHandler([&] { Console->Refresh(); });
    EXPECT_EQ(Dialogs.Errors(), std::vector<std::string>{"La session a expiré."});
    ASSERT_TRUE(ProcessUntil([&] { return !Form->miTrace->Enabled() && CodeProfilerForm() == nullptr; }));
    EXPECT_EQ(Form->Console(ckProfiler), nullptr);
    // The log was cleared after the restart, so a profiler call found here was made without a
    // valid session.
    for (const std::string& Method : LoggedMethods())
        EXPECT_FALSE(Method.starts_with("profiler.")) << Method << ": asked after the session ended";
    // Compared by pointer before Auto is used again: if the window had been freed, the reads below
    // would go through a dangling pointer.
    ASSERT_EQ(Form->Console(ckAutomate), Auto) << "it stays open, emptied";
    EXPECT_EQ(Auto->lvAutomateMessages->Items()->Count(), 0);
    EXPECT_EQ(Auto->ListView1->Items()->Count(), 0);
    EXPECT_FALSE(Auto->TimerRefresh->Enabled());
    EXPECT_FALSE(Auto->btnRefresh->Down());
    const std::string Ended = TranslateString(SessionEndedText);
    EXPECT_EQ(Auto->StatusBar1->Panels()->Items(0)->Text(), Ended);
    Painted(Auto, "automate-session-ended.png");

    // A new login: the note no longer holds; the profiler opens anew.
    WhenLoginShows([A](TfrmHttpLogin& D) { LogIn(D, A); });
    Form->mLoginClick(Form->mLogin);
    ASSERT_TRUE(Form->miAutomate->Enabled());
    EXPECT_EQ(Auto->StatusBar1->Panels()->Items(0)->Text(), "");
    ChooseMenuItem(Form->miProfiler);
    ASSERT_NE(CodeProfilerForm(), nullptr);
    EXPECT_GT(SelectionUnitCount(*CodeProfilerForm()->Treeview), 0);
    // The form and its windows go before their units are stopped; TearDown then finds the pointer
    // already empty.
    Form.reset();
    StopUnits(Mark);
}

// A logout that fails, whatever the failure, goes on without a word: the
// keys typed while it ran reach their field. A failure shown in a box drops
// them: they were typed for what would have followed a call that went
// through.
TEST_F(MainForm, KeysTypedDuringAFailedLogoutStillAct)
{
    const std::string A = Address;
    // Six kinds of failure, each run once on the logout and once on a console's refresh, twelve
    // turns in all. The kinds range from refusals in proper form to replies that cannot be read,
    // as none of them may make a logout show a box.
    const struct { const char* Name; nlohmann::json Fault; } Failures[] = {
        {"refused", {{"kind", "error-status"}, {"status", 5}, {"message", "Refusé"}}},
        {"a fault", {{"kind", "fault"}, {"message", "Refusé"}}},
        {"an empty 200", {{"kind", "http-status"}, {"status", 200}, {"body", ""}}},
        {"an error page", {{"kind", "http-status"}, {"status", 500}, {"body", "<html>panne</html>"}}},
        {"malformed", {{"kind", "malformed"}}},
        {"truncated", {{"kind", "truncated"}}},
    };
    for (const auto& F : Failures) {
        for (const bool Logout : {true, false}) {
            SCOPED_TRACE(std::string(F.Name) + (Logout ? ", the logout" : ", a console's refresh"));
            // Logs in only when the previous turn left no session: a logout turn ends one, while a
            // failed refresh may leave it in use.
            if (Form->CurrentURL().empty()) {
                WhenLoginShows([A](TfrmHttpLogin& D) { LogIn(D, A); });
                Form->mLoginClick(Form->mLogin);
            }
            auto* Console = dynamic_cast<TTestConsole*>(Form->Console(ckTrace));
            ASSERT_NE(Console, nullptr);
            // Boxes from earlier turns are forgotten, so the size checked below counts this call
            // alone.
            Dialogs.Clear();
            TTypingForm Typing(nullptr);
            Typing.Show();
            ASSERT_TRUE(TakeTheKeyboard(Typing));
            Typing.Edit1->SetFocus();
            nlohmann::json Fault = F.Fault;
            // The fault is tied to one method, so the other calls of the turn are answered
            // normally.
            Fault["method"] = Logout ? "info.logout" : "trace.threads";
            StandIn().Inject(Fault);
            // The call waits on the stopped stand-in while the user types.
            ASSERT_TRUE(TypeDuringTheCall("abc", [&] { Logout ? Form->Logout() : Console->Refresh(); }));
            // For the logout, no box appears and "abc" reaches the field; for the refresh, one box
            // appears and the field stays empty.
            EXPECT_EQ(Dialogs.Errors().size(), Logout ? 0u : 1u);
            EXPECT_EQ(Typing.Edit1->Text(), Logout ? "abc" : "");
            // Removes a fault that was not used up, which would otherwise hit the same method in a
            // later turn.
            StandIn().Control("DELETE", "/_control/faults");
        }
    }
}

// The order matters because the console's closing call needs the session: trace.stoptrace has to
// reach the server before info.logout ends it. The log is emptied after the login, so it holds the
// calls of the shutdown and nothing else.
TEST_F(MainForm, ShutdownClosesConsolesThenLogsOutThenRemovesTheIcon)
{
    const std::string A = Address;
    WhenLoginShows([A](TfrmHttpLogin& D) { LogIn(D, A); });
    Form->mLoginClick(Form->mLogin);
    ASSERT_NE(Form->Console(ckTrace), nullptr);
    StandIn().Control("DELETE", "/_control/log");
    const int FreedBefore = TTestConsole::Freed;

    Form.reset();
    EXPECT_EQ(LoggedMethods(), (std::vector<std::string>{"trace.stoptrace", "info.logout"}));
    EXPECT_EQ(TTestConsole::Freed, FreedBefore + 1);
    EXPECT_TRUE(Area.Icons().empty());
}

TEST_F(MainForm, ConsoleClosedByTheUserIsFreedAndMadeAgain)
{
    const std::string A = Address;
    WhenLoginShows([A](TfrmHttpLogin& D) { LogIn(D, A); });
    Form->mLoginClick(Form->mLogin);
    TConsoleForm* First = Form->Console(ckTrace);
    ASSERT_NE(First, nullptr);
    First->Close();
    // Closing does not free the console on the spot; after the queue has been processed the form
    // no longer lists it, and First must not be used again.
    Application->ProcessMessages();
    EXPECT_EQ(Form->Console(ckTrace), nullptr);
    Form->miTraceClick(Form->miTrace);
    EXPECT_NE(Form->Console(ckTrace), nullptr);
}

TEST_F(MainForm, AMinimisedConsoleChosenAgainComesBackAsItWas)
{
    const std::string A = Address;
    WhenLoginShows([A](TfrmHttpLogin& D) { LogIn(D, A); });
    Form->mLoginClick(Form->mLogin);
    auto* Console = dynamic_cast<TTestConsole*>(Form->Console(ckTrace));
    ASSERT_NE(Console, nullptr);
    // The normal case has to come first: the loop never takes the maximised state away, so a
    // window maximised in an earlier case would still be so here.
    const struct { const char* Name; bool Maximised; } Cases[] = {{"normal", false}, {"maximised", true}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        if (C.Maximised)
            Console->Widget()->showMaximized();
        // Qt adds the minimised state to the present one, so a maximised window remembers that it
        // was maximised.
        Console->Widget()->showMinimized();
        ASSERT_TRUE(Console->Widget()->isMinimized());
        // Taken just before the menu choice: choosing the entry hands the caller to an existing
        // console again, exactly once.
        const int Rebinds = Console->Rebinds;
        ChooseMenuItem(Form->miTrace);
        Application->ProcessMessages();
        EXPECT_EQ(Form->Console(ckTrace), Console);
        EXPECT_FALSE(Console->Widget()->isMinimized());
        EXPECT_EQ(Console->Widget()->isMaximized(), C.Maximised);
        EXPECT_TRUE(Console->Widget()->isVisible());
        EXPECT_EQ(Console->Rebinds, Rebinds + 1);
    }
}

TEST(MainFormWindow, ClosingTheIconsWindowQuitsAsQuitterDoes)
{
    if (QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "the desktop has a notification area";
    TSettingsScope Settings;
    SetApplicationFolder(Settings.Root());
    auto Form = std::make_unique<TMainForm>(nullptr);
    // The handle is saved because the form is already destroyed when the window is looked up the
    // last time.
    const HWND Wnd = Form->Handle();
    QWidget* Window = NotificationStandInWindow(Wnd, 0);
    ASSERT_NE(Window, nullptr);
    Application->SetMainForm(Form.get());
    EXPECT_FALSE(Application->Terminated());
    Window->close();
    Application->ProcessMessages();
    // The message loop ends; the main form's end then removes the window.
    EXPECT_TRUE(Application->Terminated());
    // The application must not keep a pointer to a main form that the next line destroys.
    Application->SetMainForm(nullptr);
    Form.reset();
    EXPECT_EQ(NotificationStandInWindow(Wnd, 0), nullptr);
    SetApplicationFolder("");
}

TEST(MainFormWindow, TheIconsWindowOpensTheMenuFromTheKeyboard)
{
    if (QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "the desktop has a notification area";
    TSettingsScope Settings;
    SetApplicationFolder(Settings.Root());
    auto Form = std::make_unique<TMainForm>(nullptr);
    QWidget* Window = NotificationStandInWindow(Form->Handle(), 0);
    ASSERT_NE(Window, nullptr);
    const struct { const char* Name; int Key; Qt::KeyboardModifiers Mods; } Cases[] = {
        {"Enter", Qt::Key_Return, Qt::NoModifier},
        {"Space", Qt::Key_Space, Qt::NoModifier},
        {"menu key", Qt::Key_Menu, Qt::NoModifier},
        {"Shift+F10", Qt::Key_F10, Qt::ShiftModifier},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // A stack object will do, as sendEvent delivers at once and does not take ownership;
        // postEvent would need one allocated on the heap.
        QKeyEvent Press(QEvent::KeyPress, C.Key, C.Mods);
        QApplication::sendEvent(Window, &Press);
        Application->ProcessMessages();
        EXPECT_TRUE(Form->PopupMenu1->IsOpen());
        // Without this the menu opened by the first key would still be open, and the remaining
        // keys would pass without doing anything.
        Form->PopupMenu1->CloseMenu();
    }
    Form.reset();
    SetApplicationFolder("");
}

TEST(ResourceFolders, ReadFromResourcesTxtElseTheDefaultFolder)
{
    TTempFolder Folder;
    SetApplicationFolder(Folder.Path());
    // Lines are joined with semicolons and lose their CR: "a", an empty line and "b" give "a;;b",
    // and the last line end adds no part. An empty file gives an empty list, whereas a missing one
    // gives the default folder.
    const struct { const char* Name; const char* File; std::string Folders; } Cases[] = {
        {"two lines", "/srv/res1\n/srv/res2\n", "/srv/res1;/srv/res2"},
        {"an empty line kept", "a\r\n\r\nb\r\n", "a;;b"},
        {"empty file", "", ""},
        {"no file", nullptr, Folder.Path() + "/resources/default/"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string List = Folder.Path() + "/resources.txt";
        // Clears the file of the previous case; removing one that is not there is no error. The
        // "no file" case relies on this.
        std::filesystem::remove(List);
        // A null File creates nothing, while an empty string still creates an empty file. Binary
        // mode writes the line ends exactly as given in the table.
        if (C.File)
            std::ofstream(List, std::ios::binary) << C.File;
        EXPECT_EQ(ResourceFolders(), C.Folders);
    }
    SetApplicationFolder("");
}

} // namespace
