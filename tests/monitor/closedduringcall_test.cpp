// The program's windows that call the server, each closed by the window
// system (its title bar's button, Alt+F4) at three moments of a call that
// fails in four ways. Whichever window and handler made the call, the
// program lives on: a window closed before the progress window shows goes
// once the call's failure was told, one closed while it shows stays (its
// close does nothing then), and one whose failure is told closes as ever
// afterwards.

#include "apptest.h"
#include "cancelledcalls.h"

#include "dbgsvrtrace.h"
#include "dlgAutoServ.h"
#include "dlgcodeprofiler.h"
#include "profselection.h"
#include "uMainMonitor.h"

#include "gdelays.h"
#include "uparsers.h"

#include "ipcclient.h"

#include "callrunner.h"
#include "comctrls.h"
#include "extctrls.h"
#include "guitest.h"
#include "menus.h"

#include "appfolder.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>

namespace {

enum TFailure { fEndlessBody, fSessionEnded, fErrorStatus, fReset };
enum TMoment { mBeforeProgress, mDuringProgress, mAfterTheFailure };
enum TWindowKind { wkConsole, wkProfiler, wkAutomate, wkLogin };

struct TRow
{
    const char* Name;
    TWindowKind Kind;
    // The console's or the automation window's tab.
    const char* Tab;
    // The HTTP method, or the automation command, whose call fails.
    const char* Method;
    int Command;
    // Whether the failure is told in an error box rather than in the window.
    bool Box;
};

constexpr TRow Rows[] = {
    {"ConsoleServerSessionsF5", wkConsole, "tsServerSessions", "trace.serversessions", -1, true},
    {"ConsoleMsgsF5", wkConsole, "tsMsgs", "trace.refreshtrace", -1, true},
    {"ConsoleExplorerRefreshButton", wkConsole, "tsExplorer", "trace.instances", -1, false},
    {"ProfilerProfileButton", wkProfiler, nullptr, "profiler.clear", -1, true},
    {"AutomateNotifier", wkAutomate, nullptr, nullptr, 2, false},
    {"AutomateTasksRefresh", wkAutomate, "tsTasks", nullptr, 3, true},
    {"LoginConnexion", wkLogin, nullptr, "info.login", -1, true},
};

constexpr const char* FailureNames[] = {"EndlessBody", "SessionEnded", "ErrorStatus", "Reset"};
constexpr const char* MomentNames[] = {"BeforeProgress", "DuringProgress", "AfterTheFailure"};

// What the stand-in does to every call of the row's method or command. The
// automation service has no session: the program's session is told ended
// by the service's refusal of that code.
nlohmann::json FaultOf(const TRow& R, TFailure F)
{
    nlohmann::json Fault;
    if (R.Kind == wkAutomate) {
        Fault = {{"command", R.Command}};
        switch (F) {
        case fEndlessBody: Fault["kind"] = "ipc-endless"; break;
        case fSessionEnded:
            Fault.update({{"kind", "ipc-negative-result"}, {"result", -1000}, {"message", "La session a expiré."}});
            break;
        case fErrorStatus:
            Fault.update({{"kind", "ipc-negative-result"}, {"result", -7}, {"message", "Refusé par le serveur"}});
            break;
        case fReset: Fault["kind"] = "reset"; break;
        }
    } else {
        Fault = {{"method", R.Method}};
        switch (F) {
        case fEndlessBody: Fault["kind"] = "endless-body"; break;
        case fSessionEnded: Fault["kind"] = "session-end"; break;
        case fErrorStatus:
            Fault.update({{"kind", "error-status"}, {"status", 5}, {"message", "Refusé par le serveur"}});
            break;
        case fReset: Fault["kind"] = "reset"; break;
        }
    }
    // Every try: a transport that tries again meets it again.
    Fault["count"] = -1;
    return Fault;
}

// Lets events run for about Ms milliseconds.
void RunEventsFor(int Ms)
{
    const auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
    while (std::chrono::steady_clock::now() < End) {
        Application->ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Runs Step once, from the wait of the next call: Delay ms after it began,
// or as soon as its progress window shows.
class TDuringTheCall
{
public:
    TDuringTheCall(bool AtTheProgressWindow, int Delay, std::function<void()> Step)
        : FStep(std::move(Step)), FPoll(std::make_unique<QTimer>())
    {
        QObject::connect(FPoll.get(), &QTimer::timeout, FPoll.get(), [this, AtTheProgressWindow, Delay] {
            if (!CallRunning()) {
                FSince = {};
                return;
            }
            const auto Now = std::chrono::steady_clock::now();
            if (FSince == std::chrono::steady_clock::time_point{})
                FSince = Now;
            const bool Due = AtTheProgressWindow ? CallProgressForm() && CallProgressForm()->Widget()->isVisible()
                                                 : Now - FSince >= std::chrono::milliseconds(Delay);
            if (!Due)
                return;
            FPoll->stop();
            Ran = true;
            RunHandler(FStep);
        });
        FPoll->start(5);
    }
    bool Ran = false;

private:
    std::function<void()> FStep;
    std::unique_ptr<QTimer> FPoll;
    std::chrono::steady_clock::time_point FSince;
};

class WindowClosedDuringItsCall : public testing::TestWithParam<std::tuple<int, TFailure, TMoment>>
{
protected:
    void SetUp() override
    {
        FUnits = StartUnits({&UnitUParsers, &UnitGDelays, &UnitIpcClientConfig, &UnitDbgSvrTrace, &UnitDlgCodeProfiler,
                             &UnitDlgAutoServ});
        StandIn().Reset();
        SetApplicationFolder(Settings.Root());
        Program = std::make_unique<TMainForm>(nullptr);
    }
    void TearDown() override
    {
        StandIn().Thaw();
        StandIn().Control("DELETE", "/_control/faults");
        Program.reset();
        RunEventsFor(10);
        StopUnits(FUnits);
        SetApplicationFolder("");
    }

    void LogIn()
    {
        const std::string Address = StandIn().Base() + "/app";
        WhenLoginShows([Address](TfrmHttpLogin& D) { ::LogIn(D, Address); });
        Program->mLoginClick(Program->mLogin);
    }

    // The row's window, open in the logged-in program (none for the login:
    // its dialog comes with the action).
    TCustomForm* Open(const TRow& R)
    {
        if (R.Kind == wkLogin)
            return nullptr;
        LogIn();
        EXPECT_TRUE(Program->miTrace->Enabled());
        switch (R.Kind) {
        case wkConsole: {
            auto* Console = dynamic_cast<TdbgTraceForm*>(Program->Console(ckTrace));
            Console->PageControl1->SetActivePage(FindControl<TTabSheet>(Console, R.Tab));
            EXPECT_TRUE(TakeTheKeyboard(*Console));
            return Console;
        }
        case wkProfiler: {
            ChooseMenuItem(Program->miProfiler);
            TCodeProfilerForm* Profiler = CodeProfilerForm();
            CheckUnitsLike(*Profiler->Treeview, "dbquery");
            return Profiler;
        }
        case wkAutomate: {
            ChooseMenuItem(Program->miAutomate);
            TfrmAutoServ* Automate = AutomateServerForm();
            if (R.Tab)
                Automate->PageControl1->SetActivePage(FindControl<TTabSheet>(Automate, R.Tab));
            return Automate;
        }
        case wkLogin: break;
        }
        return nullptr;
    }

    // The open window of the row's kind, or nullptr.
    TCustomForm* Current(const TRow& R) const
    {
        switch (R.Kind) {
        case wkConsole: return Program->Console(ckTrace);
        case wkProfiler: return CodeProfilerForm();
        case wkAutomate: return AutomateServerForm();
        case wkLogin: return Login;
        }
        return nullptr;
    }

    // The user's action that makes the call, Arm run just before it.
    void Act(const TRow& R, TCustomForm* Window, const std::function<void()>& Arm)
    {
        switch (R.Kind) {
        case wkConsole:
            Arm();
            if (std::string_view(R.Tab) == "tsExplorer")
                ClickControl(FindControl<TControl>(Window, "btnRefresh"));
            else
                PressKeyFromKeyboard(VK_F5);
            return;
        case wkProfiler:
            Arm();
            ClickControl(static_cast<TCodeProfilerForm*>(Window)->btnProfile);
            return;
        case wkAutomate: {
            auto* Automate = static_cast<TfrmAutoServ*>(Window);
            Arm();
            if (!R.Tab) {
                ClickControl(Automate->tbNotify);
                return;
            }
            // Its refresh is a timer's: it runs until the failure stops it.
            Automate->TimerRefresh->SetInterval(20);
            QPointer<QWidget> Guard(Automate->Widget());
            ClickControl(Automate->btnRefresh);
            EXPECT_TRUE(ProcessUntil(
                [&] { return !Guard || (!AutomateServerForm()->TimerRefresh->Enabled() && !CallRunning()); }));
            return;
        }
        case wkLogin: {
            const std::string Address = StandIn().Base() + "/app";
            WhenLoginShows([this, Address, Arm](TfrmHttpLogin& D) {
                Login = &D;
                D.cbURL->SetText(Address);
                D.cbURLExit(D.cbURL);
                D.edUserName->SetText("admin");
                D.edUserNameExit(D.edUserName);
                D.edPassword->SetText("admin");
                Arm();
                ClickControl(D.bbConnect);
                RunEventsFor(20);
                Login = nullptr;
            });
            Program->mLoginClick(Program->mLogin);
            return;
        }
        }
    }

    TSettingsScope Settings;
    TFakeNotificationArea Area;
    std::unique_ptr<TMainForm> Program;
    TCustomForm* Login = nullptr;

private:
    std::size_t FUnits = 0;
};

TEST_P(WindowClosedDuringItsCall, TheProgramLivesOnAndTheWindowGoesAfterTheFailureWasTold)
{
    const auto [Index, Failure, Moment] = GetParam();
    const TRow& R = Rows[Index];
    TCustomForm* Window = Open(R);
    ASSERT_TRUE(R.Kind == wkLogin || Window);
    QPointer<QWidget> Shown(Window ? Window->Widget() : nullptr);
    // Who is closed: the window, or the login dialog once it shows.
    const auto Close = [&] {
        if (TCustomForm* Form = Current(R))
            CloseFromWindowSystem(*Form);
    };
    bool AliveUnderTheBox = true;
    TAnsweredErrorBoxes Boxes([&](TCustomForm&, TWinControl& Ok) {
        // What runs while a person reads the box runs now.
        RunEventsFor(100);
        if (Moment == mAfterTheFailure)
            Close(); // blocked by the box: nothing
        RunEventsFor(20);
        AliveUnderTheBox = R.Kind == wkLogin ? Login != nullptr && Login->Visible() : Shown && Shown->isVisible();
        ClickControl(&Ok);
    });
    std::unique_ptr<TDuringTheCall> During;
    // However slow the machine, the stand-in goes on at last.
    QTimer Unfreeze;
    Unfreeze.setSingleShot(true);
    QObject::connect(&Unfreeze, &QTimer::timeout, &Unfreeze, [] { StandIn().Thaw(); });
    StandIn().Control("DELETE", "/_control/log");
    Act(R, Window, [&] {
        StandIn().Inject(FaultOf(R, Failure));
        // The call waits until the step of the moment has run.
        StandIn().Freeze();
        Unfreeze.start(60000);
        if (Moment == mAfterTheFailure)
            During = std::make_unique<TDuringTheCall>(false, 50, [] { StandIn().Thaw(); });
        else
            During = std::make_unique<TDuringTheCall>(Moment == mDuringProgress, 50, [&] {
                Close();
                StandIn().Thaw();
            });
    });
    StandIn().Thaw();
    ASSERT_TRUE(During);
    EXPECT_TRUE(During->Ran);
    StandIn().Control("DELETE", "/_control/faults");
    RunEventsFor(100);

    // The program is alive, and so is its main window.
    EXPECT_TRUE(Program->Widget() != nullptr);
    EXPECT_TRUE(Program->mLogin->Enabled());
    EXPECT_EQ(Boxes.Errors().size(), R.Box ? 1u : 0u) << ::testing::PrintToString(Boxes.Errors());
    if (R.Box) {
        EXPECT_TRUE(AliveUnderTheBox) << "nothing of the window goes under its error box";
    }
    const bool Profiler = R.Kind == wkProfiler;
    // A session the server ended closes the profiler, which can do nothing
    // without one.
    const bool GoesOfItself = Profiler && Failure == fSessionEnded;
    switch (Moment) {
    case mBeforeProgress: EXPECT_EQ(Current(R), nullptr) << "closed once the failure was told"; break;
    case mDuringProgress:
    case mAfterTheFailure:
        if (GoesOfItself || R.Kind == wkLogin) {
            EXPECT_EQ(Current(R), nullptr);
            break;
        }
        ASSERT_NE(Current(R), nullptr) << "its close during the wait did nothing";
        EXPECT_TRUE(Current(R)->Visible());
        CloseFromWindowSystem(*Current(R));
        RunEventsFor(50);
        EXPECT_EQ(Current(R), nullptr) << "closed as ever once the failure was told";
        break;
    }
    EXPECT_FALSE(Shown) << "freed";
    if (R.Kind == wkLogin) {
        EXPECT_FALSE(Program->miTrace->Enabled()) << "nobody logged in";
    }

    // It goes on as a program: a login works.
    if (R.Kind == wkLogin || Failure == fSessionEnded)
        LogIn();
    EXPECT_TRUE(Program->miTrace->Enabled());
}

std::string CaseName(const testing::TestParamInfo<std::tuple<int, TFailure, TMoment>>& Info)
{
    const auto [Index, Failure, Moment] = Info.param;
    return std::string(Rows[Index].Name) + "_" + FailureNames[Failure] + "_" + MomentNames[Moment];
}

INSTANTIATE_TEST_SUITE_P(Matrix, WindowClosedDuringItsCall,
                         testing::Combine(testing::Range(0, static_cast<int>(std::size(Rows))),
                                          testing::Values(fEndlessBody, fSessionEnded, fErrorStatus, fReset),
                                          testing::Values(mBeforeProgress, mDuringProgress, mAfterTheFailure)),
                         CaseName);

} // namespace
