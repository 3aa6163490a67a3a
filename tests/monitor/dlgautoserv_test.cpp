#include "dlgAutoServ.h"

#include "automatemonitor.h"
#include "automaterecords.h"
#include "dlgaddserver.h"

#include "ipc_cst.h"
#include "ipcclient.h"
#include "ipc_client.h"
#include "ipc_streamutils.h"
#include "rpc_cli_register.h"
#include "xmlrpcprs.h"
#include "xmlhttpcaller.h"

#include "utranslate.h"

#include "callrunner.h"
#include "comctrls.h"
#include "extctrls.h"
#include "guitest.h"
#include "stdctrls.h"

#include "appfolder.h"

#include "fmtsettings.h"
#include "interfaces.h"
#include "streams.h"
#include "strlists.h"
#include "ustring.h"

#include "apptest.h"
#include "cancelledcalls.h"
#include "monitortest.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Builds one section of the server list. For example ("Auto", "Srv", 8090) gives a section named
// IPCKey followed by "Auto", with tcpAddress=Srv and tcpPort=8090. The text ends with a line
// break, so sections can be put one after another.
std::string TcpSection(std::string_view Service, std::string_view Address, int Port)
{
    return "[" + std::string(IPCKey) + std::string(Service) + "]\nipcMode=ipcTCP\ntcpAddress=" +
           std::string(Address) + "\ntcpPort=" + std::to_string(Port) + "\n";
}

// Runs Script on the add-server dialog once it shows modally; a dialog the
// script leaves open is cancelled.
void WhenDialogShows(std::function<void(Tdlgaddipcclient&)> Script)
{
    // Opening the window blocks inside the dialog's modal loop, so the script has to come from a
    // timer which that loop serves. The timer belongs to qApp and outlives this function: whatever
    // Script captures by reference must still exist when the dialog shows.
    auto* Poll = new QTimer(qApp);
    QObject::connect(Poll, &QTimer::timeout, Poll, [Poll, Script] {
        for (int I = 0; I < Screen->FormCount(); ++I) {
            auto* Dialog = dynamic_cast<Tdlgaddipcclient*>(Screen->Forms(I));
            // A dialog that exists but is not modal yet is left for a later tick, so the script
            // runs only while the modal loop waits for a result.
            if (!Dialog || !Dialog->Modal())
                continue;
            // Stopped before the script runs: the script may let events run, and another tick
            // would then start it a second time. Deletion is deferred because this code is running
            // inside the timer's own signal.
            Poll->stop();
            Poll->deleteLater();
            RunHandler([&] { Script(*Dialog); });
            // Without a result the modal loop would go on waiting and the test would hang.
            if (Dialog->ModalResult() == mrNone)
                Dialog->SetModalResult(mrCancel);
            return;
        }
    });
    Poll->start(20);
}

// While it lives, presses "Annuler" in the first progress window that
// shows, and notes when.
class TCancelFirstProgress
{
public:
    // The callback given to FStop keeps a pointer to this object, so an instance has to stay where
    // it was built for as long as a progress window may show.
    TCancelFirstProgress()
        : FStop([this](TCustomForm& Progress) {
              // Noted before the click, so the time Since() gives includes the handling of the
              // click itself.
              Clicked = std::chrono::steady_clock::now();
              ClickFromMouse(FindControl<TButton>(&Progress, "btnCancel"));
          })
    {
    }
    bool Ran() const { return FStop.Ran(); }
    // How long the call went on after "Annuler".
    std::chrono::steady_clock::duration Since() const { return std::chrono::steady_clock::now() - Clicked; }

    // Has a meaning only once Ran() is true; until then it is the clock's epoch. It is declared
    // before FStop, so it exists before the callback can run and is destroyed after it.
    std::chrono::steady_clock::time_point Clicked;

private:
    TOnCallProgress FStop;
};

// Lets events run for about Ms milliseconds.
void ProcessFor(int Ms)
{
    // Each turn handles the waiting events and then sleeps 10 ms: 3000 gives 300 turns, 50 gives
    // 5, and anything below 10 gives none. The time spent in the handlers comes on top, so the
    // wait may last longer than asked.
    for (int I = 0; I < Ms / 10; ++I) {
        Application->ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Every row of a report list, its columns joined.
std::string RowsText(TListView& List)
{
    // A row with caption "a" and sub-items "b" and "c" becomes "a|b|c" and a line break; an empty
    // list gives an empty text. Two such texts compare a whole list before and after a refresh.
    std::string Text;
    for (int I = 0; I < List.Items()->Count(); ++I) {
        TListItem* Row = List.Items()->Item(I);
        Text += Row->Caption();
        for (int J = 0; J < Row->SubItems()->Count(); ++J)
            Text += "|" + Row->SubItems()->Strings(J);
        Text += "\n";
    }
    return Text;
}

int Sent(int Command)
{
    int N = 0;
    for (const auto& E : StandIn().Log())
        if (E["transport"] == "ipc-tcp" && E["command"] == Command)
            ++N;
    return N;
}

class AutomateWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        StandIn().Reset();
        // Sent() counts from this point, and several tests require the log to be empty after a
        // binding.
        StandIn().Control("DELETE", "/_control/log");
        // Configure writes its file under this same root, so the folder is set before any unit
        // starts.
        SetApplicationFolder(Settings.Root());
    }
    void TearDown() override
    {
        // The window goes first, while the server list it was bound through still exists; only
        // then is the configuration unit stopped.
        if (TfrmAutoServ* Open = AutomateServerForm())
            delete Open;
        // A zero mark means Configure was not called, or that the test stopped the unit itself, so
        // there is nothing to stop.
        if (FConfigMark)
            StopUnits(FConfigMark);
        SetApplicationFolder("");
        StandIn().Reset();
    }
    // The server list read from a "clientvexa.ini" holding Ini.
    void Configure(const std::string& Ini)
    {
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete before the unit starts and reads it.
        std::ofstream(Settings.Root() + "/clientvexa.ini") << Ini;
        FConfigMark = StartUnits({&UnitIpcClientConfig});
    }
    // The stand-in's automation service as the configured "127.0.0.1.auto".
    TfrmAutoServ* OpenOnStandIn()
    {
        Configure(TcpSection("auto", "127.0.0.1", StandIn().IpcPort()));
        ShowAutomateServer("http://127.0.0.1/auto", nullptr, false);
        return AutomateServerForm();
    }
    // The text of the first status panel. The window must be open, as the form is used without a
    // check.
    std::string Status() const { return AutomateServerForm()->StatusBar1->Panels()->Items(0)->Text(); }

    TSettingsScope Settings;
    TScriptedDialogs Dialogs;
    // The value StartUnits returned, needed by StopUnits. A test that configures a second time
    // stops the first unit and zeroes this beforehand; otherwise the first mark would be
    // overwritten and lost.
    std::size_t FConfigMark = 0;
};

} // namespace

// A section that matches the address is enough to bind: the scheme may be in capitals, and of the
// path "/Auto/x" only the first part names the service, which gives "Srv.Auto".
TEST_F(AutomateWindow, BindsAConfiguredServiceWithoutNetworkOrDialog)
{
    Configure(TcpSection("Auto", "Srv", 8090));
    ShowAutomateServer("HTTP://Srv/Auto/x", nullptr, false);
    TfrmAutoServ* Form = AutomateServerForm();
    ASSERT_NE(nullptr, Form);
    EXPECT_EQ("Srv.Auto", Form->AutomateMonitor()->ServerName());
    EXPECT_TRUE(StandIn().Log().empty()) << "no request of any kind";
    EXPECT_EQ("Activité du serveur d'automate", Form->Caption());
    EXPECT_EQ(Form->tsMessages, Form->PageControl1->ActivePage());
    // Binding alone starts no polling; the timer waits for the refresh button, and would then tick
    // once a second.
    EXPECT_FALSE(Form->TimerRefresh->Enabled());
    EXPECT_EQ(1000u, Form->TimerRefresh->Interval());
}

// The refused scheme must surface as an exception from the opening call and leave no half-bound
// window behind, since later calls find the window through AutomateServerForm().
TEST_F(AutomateWindow, ASecureAddressIsRefusedAndTheWindowCloses)
{
    Configure("");
    const std::string URL = "https://127.0.0.1/auto";
    try {
        ShowAutomateServer(URL, nullptr, false);
        // Reached only if no exception came; it records the failure and leaves the test.
        FAIL() << "bound";
    } catch (const Exception& E) {
        EXPECT_EQ("Invalid URL " + URL, E.Message());
    }
    EXPECT_EQ(nullptr, AutomateServerForm());
}

// With nothing configured, the server is found by asking the web address for its services
// document. The name then keeps the web port: host, colon, port, then ".app".
TEST_F(AutomateWindow, BindsThroughTheServicesDocumentThenStartsAndStops)
{
    Configure("");
    const std::string Host = "127.0.0.1:" + std::to_string(StandIn().HttpPort());
    ShowAutomateServer(StandIn().Base() + "/app", nullptr, false);
    TfrmAutoServ* Form = AutomateServerForm();
    ASSERT_NE(nullptr, Form);
    EXPECT_EQ(Host + ".app", Form->AutomateMonitor()->ServerName());
    // The log holds requests of several transports, so both the transport and the method are
    // compared; one matching entry is enough.
    bool Fetched = false;
    for (const auto& E : StandIn().Log())
        Fetched = Fetched || (E["transport"] == "http" && E["method"] == "info.services");
    EXPECT_TRUE(Fetched);

    Form->tbStartClick(Form->tbStart);
    EXPECT_EQ(TranslateString("Démarré"), Status());
    Form->tbStopClick(Form->tbStop);
    EXPECT_EQ(TranslateString("Arrêté"), Status());
    // One click, one request: a command sent twice would fail here even though the status line
    // looked right.
    EXPECT_EQ(1, Sent(0));
    EXPECT_EQ(1, Sent(1));
}

TEST_F(AutomateWindow, TheDialogAddsTheServiceOrTheWindowCloses)
{
    Configure("");
    const std::string Host = "127.0.0.1:" + std::to_string(StandIn().HttpPort());
    // Without a services document and with the dialog closed as it came.
    StandIn().Inject({{"method", "info.services"}, {"kind", "http-status"}, {"status", 500}, {"count", -1}});
    // Filled from inside the modal dialog and checked after the opening call has returned, which
    // is why they are declared out here.
    std::string Server, Service;
    WhenDialogShows([&](Tdlgaddipcclient& D) {
        Server = D.edtServer->Text();
        Service = D.edtService->Text();
        GrabToPng(&D, std::string(MONITOR_ARTEFACTS_DIR) + "/automate-add-server.png");
        ClickControl(D.Button2);
    });
    try {
        // The address goes on after the service, yet the dialog must offer "app" alone, the first
        // part of the path.
        ShowAutomateServer(StandIn().Base() + "/app/more", nullptr, false);
        FAIL() << "bound";
    } catch (const Exception& E) {
        // Closing the dialog without adding anything turns into this error, which names the server
        // and the service that could not be bound.
        EXPECT_EQ(Format(TranslateString("Le serveur %s.%s n'est pas configurable"), {Host, "app"}), E.Message());
    }
    EXPECT_EQ(Host, Server);
    EXPECT_EQ("app", Service);
    EXPECT_EQ(nullptr, AutomateServerForm());

    // A port that is not a number adds nothing; the stand-in's port binds.
    const int Before = GlbServerList->Servers()->Count();
    // No list can hold -1 servers, so the comparison below fails if the script did not run.
    int AfterBadPort = -1;
    std::string Listed;
    WhenDialogShows([&](Tdlgaddipcclient& D) {
        D.edtPort->SetText("abc");
        // Calling the handler directly lets the conversion error reach EXPECT_THROW. The count
        // read right after shows that the port was rejected before the list was touched.
        EXPECT_THROW(D.Button1Click(D.Button1), EConvertError);
        AfterBadPort = GlbServerList->Servers()->Count();
        // The same open dialog is corrected and used again: a refused entry must not prevent the
        // next one. Button1Click leaves the dialog open, so the listing can be read before Button2
        // closes it.
        D.edtServer->SetText(Host);
        D.edtPort->SetText(std::to_string(StandIn().IpcPort()));
        D.Button1Click(D.Button1);
        Listed = D.ListBox->Items()->Text();
        ClickControl(D.Button2);
    });
    ShowAutomateServer(StandIn().Base() + "/app", nullptr, false);
    EXPECT_EQ(Before, AfterBadPort);
    ASSERT_NE(nullptr, AutomateServerForm());
    EXPECT_EQ(Host + ".app", AutomateServerForm()->AutomateMonitor()->ServerName());
    // Searching backwards from position 0 can only match at position 0, so a result of 0 means
    // "starts with". The same test is used further down for messages and statuses.
    EXPECT_EQ(0u, Listed.rfind("Liste des services :", 0)) << Listed;
    EXPECT_NE(std::string::npos, Listed.find("tcpPort=" + std::to_string(StandIn().IpcPort()))) << Listed;
}

TEST_F(AutomateWindow, TheDialogBindsAnAddressWithAPort)
{
    // The web port is only part of the server's name here. The port the window connects to is the
    // one typed in edtPort, so a name ending in the HTTP port still reaches the inter-process
    // service.
    const std::string Host = "127.0.0.1:" + std::to_string(StandIn().HttpPort());
    // The server as the dialog offers it (the web address's host and port),
    // or with the port taken away: the window binds and reaches the service.
    const struct { const char* Name; std::function<void(TEdit&)> Server; std::string Bound; } Cases[] = {
        {"as offered", [](TEdit&) {}, Host},
        {"without the port", [](TEdit& E) { E.SetText("127.0.0.1"); }, "127.0.0.1"},
        {"with blanks around", [&](TEdit& E) { E.SetText(" " + Host + " "); }, Host},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Each case needs an empty server list, or the entry added by the case before would bind
        // without a dialog. The mark is zeroed as it is taken, so TearDown does not stop the same
        // unit twice if the case ends early.
        if (FConfigMark)
            StopUnits(std::exchange(FConfigMark, 0));
        Configure("");
        StandIn().Inject({{"method", "info.services"}, {"kind", "http-status"}, {"status", 500}, {"count", -1}});
        WhenDialogShows([&](Tdlgaddipcclient& D) {
            // The case is captured by reference, which holds because the script runs inside the
            // ShowAutomateServer call of the same turn.
            C.Server(*D.edtServer);
            D.edtPort->SetText(std::to_string(StandIn().IpcPort()));
            D.Button1Click(D.Button1);
            ClickControl(D.Button2);
        });
        ShowAutomateServer(StandIn().Base() + "/app", nullptr, false);
        TfrmAutoServ* Form = AutomateServerForm();
        ASSERT_NE(nullptr, Form);
        EXPECT_EQ(C.Bound + ".app", Form->AutomateMonitor()->ServerName());
        Form->Show();
        ClickControl(Form->tbStart);
        EXPECT_EQ("Démarré", Status());
        ClickControl(Form->tbStop);
        EXPECT_EQ("Arrêté", Status());
        EXPECT_TRUE(Dialogs.Errors().empty());
        // The window is removed before the next turn stops the configuration, the same order as in
        // TearDown. The reset then drops the fault that made the services request fail.
        delete Form;
        StandIn().Reset();
    }
}

TEST_F(AutomateWindow, AServerThatIsNotAHostAndPortIsRefusedNamingTheField)
{
    Configure("");
    // The dialog is used without being shown, and its service and port are valid, so the server
    // field is the only one that can be refused.
    auto Dialog = std::make_unique<Tdlgaddipcclient>(nullptr);
    Dialog->edtService->SetText("app");
    Dialog->edtPort->SetText("8095");
    const int Before = GlbServerList->Servers()->Count();
    for (const char* Server : {"", "127.0.0.1:80:90", "http://127.0.0.1:80", "127.0.0.1:", "127.0.0.1:abc",
                               "127.0.0.1:99999", ":80", "srv/app", "jean@srv"}) {
        // Nine forms are refused, among them an empty text, a scheme, a path, a user name, and a
        // port that is missing, not a number or above 65535.
        SCOPED_TRACE(Server);
        Dialog->edtServer->SetText(Server);
        try {
            Dialog->Button1Click(Dialog->Button1);
            // Records the failure without leaving the loop, so the remaining values are still
            // tried.
            ADD_FAILURE() << "added";
        } catch (const EConvertError& E) {
            // The message must begin with the field's label, so that the user knows which of the
            // fields to correct.
            EXPECT_EQ(0u, E.Message().rfind(TranslateString("Serveur : "), 0)) << E.Message();
        }
    }
    EXPECT_EQ(Before, GlbServerList->Servers()->Count());
    // A host alone, or a host and a port, is added.
    for (const char* Server : {"srv-01.example", "srv_2:8080"}) {
        Dialog->edtServer->SetText(Server);
        Dialog->Button1Click(Dialog->Button1);
    }
    EXPECT_EQ(Before + 2, GlbServerList->Servers()->Count());
    // New servers are added at the end, so the last item is the "srv_2:8080" of the loop above.
    TIPCServerConfig* Added = GlbServerList->Servers()->getItem(GlbServerList->Servers()->Count() - 1);
    EXPECT_EQ("srv_2:8080", Added->HostName());
    EXPECT_EQ("srv_2", Added->Configuration().Values("tcpAddress"));
    // The 8080 typed with the host stays in the name only: the address is cut to "srv_2", and the
    // port to connect to is the 8095 of the port field.
    EXPECT_EQ("8095", Added->Configuration().Values("tcpPort"));
}

TEST_F(AutomateWindow, TheDialogOffersTheHostWithoutUserOrPassword)
{
    Configure("");
    const std::string Host = "127.0.0.1:" + std::to_string(StandIn().HttpPort());
    StandIn().Inject({{"method", "info.services"}, {"kind", "http-status"}, {"status", 500}, {"count", -1}});
    std::string Server;
    // Only the server field is read before the dialog is closed; what counts is that the
    // credentials in the address are cut off before the text reaches a visible field.
    WhenDialogShows([&](Tdlgaddipcclient& D) {
        Server = D.edtServer->Text();
        ClickControl(D.Button2);
    });
    try {
        ShowAutomateServer("http://jean:S3cret-pw@" + Host + "/app", nullptr, false);
        FAIL() << "bound";
    } catch (const Exception& E) {
        // The error raised after the dialog is closed names the server, so it is a second place
        // where the password could show.
        EXPECT_EQ(E.Message().find("S3cret-pw"), std::string::npos) << E.Message();
    }
    EXPECT_EQ(Host, Server);
}

TEST_F(AutomateWindow, CommandsShowTheirResult)
{
    // The order of the clicks matters, as each answer depends on the state the last one left: a
    // second start is reported as already done, and a notification is accepted only between the
    // start and the stop.
    TfrmAutoServ* Form = OpenOnStandIn();
    ASSERT_NE(nullptr, Form);
    ClickControl(Form->tbStart);
    EXPECT_EQ("Démarré", Status());
    ClickControl(Form->tbStart);
    EXPECT_EQ("Le serveur d'automate est déjà démarré.", Status());
    ClickControl(Form->tbNotify);
    EXPECT_EQ("OK", Status());
    ClickControl(Form->tbStop);
    EXPECT_EQ("Arrêté", Status());
    ClickControl(Form->tbNotify);
    EXPECT_EQ("Le serveur d'automate est arrêté : notification refusée.", Status());
}

TEST_F(AutomateWindow, RefreshTogglesTheTimerAndFillsTheVisibleTab)
{
    TfrmAutoServ* Form = OpenOnStandIn();
    ASSERT_NE(nullptr, Form);
    Form->Show();
    ClickControl(Form->btnRefresh);
    EXPECT_TRUE(Form->TimerRefresh->Enabled());
    EXPECT_TRUE(Form->btnRefresh->Down());
    // The second click comes before the first one-second tick, so switching on and off again sends
    // no request.
    ClickControl(Form->btnRefresh);
    EXPECT_FALSE(Form->TimerRefresh->Enabled());
    EXPECT_FALSE(Form->btnRefresh->Down());
    EXPECT_EQ(0, Form->lvAutomateMessages->Items()->Count()) << "nothing before the first tick";
    EXPECT_EQ(0, Sent(4));

    // No message at all: nothing selected.
    StandIn().Inject({{"kind", "ipc-reply"}, {"command", 4}, {"payload", "AAAAAAAAAAA="}, {"count", -1}});
    ClickControl(Form->btnRefresh);
    // The logged request shows that a tick took place, so the empty list below is the result of a
    // refresh and not of waiting too little.
    ASSERT_TRUE(ProcessUntil([] { return Sent(4) >= 1; }));
    EXPECT_EQ(0, Form->lvAutomateMessages->Items()->Count());
    EXPECT_EQ(nullptr, Form->lvAutomateMessages->Selected());
    // The automatic refresh is still running: from here on its ticks get the service's real
    // answers.
    StandIn().Control("DELETE", "/_control/faults");

    // The service's own messages, the last one selected.
    ASSERT_TRUE(Form->AutomateMonitor()->Start());
    ASSERT_TRUE(Form->AutomateMonitor()->Notify());
    ASSERT_TRUE(ProcessUntil([&] { return Form->lvAutomateMessages->Items()->Count() >= 3; }));
    EXPECT_EQ(0, Sent(3)) << "only the visible tab";
    TListItems& Rows = *Form->lvAutomateMessages->Items();
    // Row 0 is compared with the monitor's own first message, which ties the columns down: the
    // caption is the time, then come level, sender and text.
    TautoMessage* First = Form->AutomateMonitor()->getMessage(0);
    EXPECT_EQ(FormatDateTime("c", First->aDateTime(), FormatSettings()), Rows.Item(0)->Caption());
    EXPECT_EQ(First->sLevel(), Rows.Item(0)->SubItems()->Strings(0));
    EXPECT_EQ(First->aSender(), Rows.Item(0)->SubItems()->Strings(1));
    EXPECT_EQ(First->aMessage(), Rows.Item(0)->SubItems()->Strings(2));
    // Every row is looked at, so the check does not depend on where the start message stands among
    // the others.
    bool Started = false;
    for (int I = 0; I < Rows.Count(); ++I)
        Started = Started || (Rows.Item(I)->SubItems()->Strings(0) == "Normal" &&
                              Rows.Item(I)->SubItems()->Strings(1) == "TAutomateServer" &&
                              Rows.Item(I)->SubItems()->Strings(2) == "Serveur d'automate démarré");
    EXPECT_TRUE(Started);
    EXPECT_EQ(Rows.Item(Rows.Count() - 1), Form->lvAutomateMessages->Selected());
    Painted(Form, "automate-messages.png");

    // The tasks once their tab shows.
    Form->PageControl1->SetActivePage(Form->tsTasks);
    ASSERT_TRUE(ProcessUntil([&] { return Form->ListView1->Items()->Count() == 3; }));
    TListItem* Task = Form->ListView1->Items()->Item(0);
    EXPECT_EQ("Relances & impayés", Task->Caption());
    EXPECT_EQ("dupont", Task->SubItems()->Strings(0));
    EXPECT_EQ(TimeToStr(Form->AutomateMonitor()->getTask(0)->LastExecution(), FormatSettings()),
              Task->SubItems()->Strings(1));
    Painted(Form, "automate-tasks.png");
}

TEST_F(AutomateWindow, AFailingTaskRefreshShowsOneErrorAndStops)
{
    TfrmAutoServ* Form = OpenOnStandIn();
    ASSERT_NE(nullptr, Form);
    Form->Show();
    // The tab is chosen before the refresh starts, so the first tick already asks for the tasks
    // and meets the fault.
    Form->PageControl1->SetActivePage(Form->tsTasks);
    StandIn().Inject({{"kind", "ipc-negative-result"}, {"command", 3}, {"result", -1003},
                      {"message", "Le serveur Brontel est arrêté."}, {"count", -1}});
    ClickControl(Form->btnRefresh);
    ASSERT_TRUE(ProcessUntil([&] { return !Dialogs.Errors().empty(); }));
    EXPECT_FALSE(Form->TimerRefresh->Enabled());
    EXPECT_FALSE(Form->btnRefresh->Down());
    // Three more seconds of events bring no second box.
    ProcessFor(3000);
    EXPECT_EQ(std::vector<std::string>{"Le serveur Brontel est arrêté."}, Dialogs.Errors());
    EXPECT_EQ(1, Sent(3));

    // "Actualiser" starts it again.
    StandIn().Control("DELETE", "/_control/faults");
    ClickControl(Form->btnRefresh);
    EXPECT_TRUE(Form->TimerRefresh->Enabled());
    EXPECT_TRUE(Form->btnRefresh->Down());
    ASSERT_TRUE(ProcessUntil([&] { return Form->ListView1->Items()->Count() == 3; }));
    // Still the one box from before: the successful refresh added none.
    EXPECT_EQ(1u, Dialogs.Errors().size());
}

TEST_F(AutomateWindow, AnnulerStopsTheAutomaticRefreshOfAFrozenServer)
{
    TfrmAutoServ* Form = OpenOnStandIn();
    ASSERT_NE(nullptr, Form);
    Form->Show();
    // The request in the window's words, and the inter-process address it goes to.
    const std::string Where = "127.0.0.1:" + std::to_string(StandIn().IpcPort()) + ", service auto";
    const struct { TTabSheet* Tab; int Command; std::string Text; } Cases[] = {
        {Form->tsMessages, 4, "Messages - " + Where},
        {Form->tsTasks, 3, "Tâches - " + Where},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        Form->PageControl1->SetActivePage(C.Tab);
        const int Before = Sent(C.Command);
        {
            // Destroyed in reverse order: the watcher for progress windows goes first, then the
            // server thaws.
            TFrozenStandIn Frozen;
            TCancelProgress Cancel;
            ClickControl(Form->btnRefresh);
            // Both conditions are needed: the text is noted while the call is still running, and
            // the timer and button are checked once it has ended.
            ASSERT_TRUE(ProcessUntil([&] { return !Cancel.Texts.empty() && !CallRunning(); }));
            EXPECT_FALSE(Form->TimerRefresh->Enabled());
            EXPECT_FALSE(Form->btnRefresh->Down());
            // The screen stays free: no progress window comes back.
            ProcessFor(2000);
            EXPECT_EQ(std::vector<std::string>{C.Text}, Cancel.Texts);
        }
        EXPECT_TRUE(Dialogs.Errors().empty()) << "a cancelled refresh is silent";

        // Once the server answers again, "Actualiser" starts the refresh
        // again: two requests at least besides the one the frozen server
        // may still log, as it reads it once thawed.
        ClickControl(Form->btnRefresh);
        EXPECT_TRUE(Form->TimerRefresh->Enabled());
        EXPECT_TRUE(Form->btnRefresh->Down());
        ASSERT_TRUE(ProcessUntil([&] { return Sent(C.Command) >= Before + 3; }));
        // Switched off so that the next case starts with the button up; its first click would
        // otherwise stop the refresh instead of starting it.
        ClickControl(Form->btnRefresh);
        EXPECT_FALSE(Form->TimerRefresh->Enabled());
    }
    EXPECT_EQ(3, Form->ListView1->Items()->Count());
}

TEST_F(AutomateWindow, AnUnreadableMessageReplyIsOneRowAndTheRefreshGoesOn)
{
    TfrmAutoServ* Form = OpenOnStandIn();
    ASSERT_NE(nullptr, Form);
    Form->Show();
    // The result 0 and a count of three, without any record.
    StandIn().Inject({{"kind", "ipc-reply"}, {"command", 4}, {"payload", "AAAAAAMAAAA="}, {"count", -1}});
    ClickControl(Form->btnRefresh);
    // A second request proves that the timer survived the first failure. The single row expected
    // below also shows that a repeated failure replaces its row and does not pile up.
    ASSERT_TRUE(ProcessUntil([] { return Sent(4) >= 2; }));
    TListItems& Rows = *Form->lvAutomateMessages->Items();
    ASSERT_EQ(1, Rows.Count());
    // The failure takes the place of a message in the same columns: a code as level, the monitor's
    // method as sender, and the error as text.
    EXPECT_EQ("-5", Rows.Item(0)->SubItems()->Strings(0));
    EXPECT_EQ(0u, Rows.Item(0)->SubItems()->Strings(1).rfind("TAutomateMonitor.", 0));
    EXPECT_EQ("Stream read error", Rows.Item(0)->SubItems()->Strings(2));
    EXPECT_TRUE(Dialogs.Errors().empty());
    EXPECT_TRUE(Form->TimerRefresh->Enabled()) << "the failure is shown in the list, as any failed message refresh";
    Painted(Form, "automate-unreadable-messages.png");
}

TEST_F(AutomateWindow, ASlowCallShowsProgressAndAnnulerSaysItWasCancelled)
{
    TfrmAutoServ* Form = OpenOnStandIn();
    ASSERT_NE(nullptr, Form);
    Form->Show();
    ClickControl(Form->tbStart);
    ASSERT_EQ("Démarré", Status());
    // The reply of the notification comes late; "Annuler" ends the wait.
    StandIn().Inject({{"kind", "ipc-delay"}, {"command", 2}, {"seconds", 20}});
    {
        TCancelProgress Cancel;
        // The click returns only when the call is over, so the texts and the status can be checked
        // without waiting.
        ClickControl(Form->tbNotify);
        EXPECT_EQ(std::vector<std::string>{"Notifier - 127.0.0.1:" + std::to_string(StandIn().IpcPort()) +
                                           ", service auto"},
                  Cancel.Texts);
    }
    EXPECT_EQ(TranslateString("Annulé : le serveur peut encore exécuter la commande"), Status());
    // A cancelled call is not recorded as an error of the monitor; the status line alone tells of
    // it.
    EXPECT_EQ("", Form->AutomateMonitor()->LastError());
    EXPECT_TRUE(Dialogs.Errors().empty()) << "a cancelled call raises no box";
    // The next command, another click from the event loop, runs over a new
    // connection.
    Application->ProcessMessages();
    ClickControl(Form->tbStop);
    EXPECT_EQ("Arrêté", Status());
}

TEST_F(AutomateWindow, ACancelledCommandOfAFrozenServerSaysItMayStillBeCarriedOut)
{
    TfrmAutoServ* Form = OpenOnStandIn();
    ASSERT_NE(nullptr, Form);
    Form->Show();
    // "Arrêter" last: the stop the thawed server carries out would race
    // with the next case's start.
    const struct { const char* Name; TToolButton* Button; int Command; } Cases[] = {
        {"Notifier", Form->tbNotify, 2},
        {"Arrêter", Form->tbStop, 1},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // A new action: the event loop's turn ends the last case's cancel.
        Application->ProcessMessages();
        // In the second case the server is already started and says so; the notification that
        // follows replaces that text, so both cases begin from "OK".
        ClickControl(Form->tbStart);
        ClickControl(Form->tbNotify);
        ASSERT_EQ("OK", Status()) << "an earlier result that must not stay";
        // Counted after the notification above, which uses command 2 itself. In the first case one
        // is already logged, so only a second proves that the cancelled request was sent.
        const int Before = Sent(C.Command);
        {
            TFrozenStandIn Frozen;
            TCancelProgress Cancel;
            ClickControl(C.Button);
            EXPECT_EQ(1u, Cancel.Texts.size());
        }
        EXPECT_EQ(TranslateString("Annulé : le serveur peut encore exécuter la commande"), Status());
        EXPECT_TRUE(Dialogs.Errors().empty());
        // Thawed, the server reads the request that was sent, as the status said.
        EXPECT_TRUE(ProcessUntil([&] { return Sent(C.Command) > Before; }));
    }
    Painted(Form, "automate-cancelled-command.png");
}

TEST_F(AutomateWindow, ACancelledRefreshKeepsTheRowsAndSaysSo)
{
    TfrmAutoServ* Form = OpenOnStandIn();
    ASSERT_NE(nullptr, Form);
    Form->Show();
    // The start and the notification give the service messages to list, so that the message case
    // reaches its three rows.
    ClickControl(Form->tbStart);
    ClickControl(Form->tbNotify);
    ASSERT_EQ("OK", Status());
    const struct { TTabSheet* Tab; TListView* List; } Cases[] = {
        {Form->tsMessages, Form->lvAutomateMessages},
        {Form->tsTasks, Form->ListView1},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Tab->Caption());
        Form->PageControl1->SetActivePage(C.Tab);
        ClickControl(Form->btnRefresh);
        ASSERT_TRUE(ProcessUntil([&] { return C.List->Items()->Count() >= 3; }));
        // Stops the automatic refresh again. With no call running, the text taken next cannot
        // change until the frozen refresh is started.
        ClickControl(Form->btnRefresh);
        ASSERT_FALSE(CallRunning());
        const std::string Shown = RowsText(*C.List);
        {
            TFrozenStandIn Frozen;
            TCancelProgress Cancel;
            ClickControl(Form->btnRefresh);
            ASSERT_TRUE(ProcessUntil([&] { return !Cancel.Texts.empty() && !CallRunning(); }));
        }
        EXPECT_FALSE(Form->TimerRefresh->Enabled());
        // The whole text is compared, so a row that is lost, doubled or moved would be noticed,
        // not only a different count.
        EXPECT_EQ(Shown, RowsText(*C.List)) << "the rows the server gave last stay";
        EXPECT_EQ(TranslateString("Actualisation annulée"), Status());
        EXPECT_TRUE(Dialogs.Errors().empty());
    }
}

TEST_F(AutomateWindow, APasswordInTheAddressIsShownNowhere)
{
    Configure("");
    const std::string Host = "127.0.0.1:" + std::to_string(StandIn().HttpPort());
    const std::string Secret = "S3cret-pw";
    // Gathers each text the user could read, from errors, status, rows and boxes, so that one loop
    // at the end searches them all.
    std::vector<std::string> Shown;
    // An address with a password binds through the services document to the
    // server named without user or password; nothing the window shows holds it.
    try {
        ShowAutomateServer("http://jean:" + Secret + "@" + Host + "/app", nullptr, false);
    } catch (const Exception& E) {
        // An error is no failure at this point; its text is one more that must not hold the
        // password.
        Shown.push_back(E.Message());
    }
    if (TfrmAutoServ* Form = AutomateServerForm()) {
        Form->Show();
        ClickControl(Form->tbStart);
        Shown.push_back(Status());
        ClickControl(Form->btnRefresh);
        ASSERT_TRUE(ProcessUntil([&] { return Form->lvAutomateMessages->Items()->Count() > 0; }));
        ClickControl(Form->btnRefresh);
        TListItem* Row = Form->lvAutomateMessages->Items()->Item(0);
        // Sub-items 1 and 2 are the sender and the text of the message.
        Shown.push_back(Row->SubItems()->Strings(1));
        Shown.push_back(Row->SubItems()->Strings(2));
        Painted(Form, "automate-password-address.png");
    }
    for (const std::string& Error : Dialogs.Errors())
        Shown.push_back(Error);
    // With nothing gathered, the loop below would pass without having checked anything.
    ASSERT_FALSE(Shown.empty());
    for (const std::string& Text : Shown)
        EXPECT_EQ(Text.find(Secret), std::string::npos) << Text;
    EXPECT_EQ(1, Sent(0)) << "the server's automation service is reached";

    // The refused scheme names the address without its password too.
    try {
        ShowAutomateServer("https://jean:" + Secret + "@" + Host + "/app", nullptr, false);
        FAIL() << "bound";
    } catch (const Exception& E) {
        EXPECT_EQ("Invalid URL https://jean@" + Host + "/app", E.Message());
    }
}

TEST_F(AutomateWindow, EveryCallOfATricklingServerEndsWithOneAnnulerWhateverCarriesIt)
{
    // The stand-in sends its reply one byte a second: each byte restarts a
    // read time-out, so only "Annuler" ends the call, within a second.
    using namespace std::chrono_literals;
    Configure(TcpSection("auto", "127.0.0.1", StandIn().IpcPort()));
    // Each case pairs a fault that slows down one kind of transport with a call that uses it.
    // "/unknown" is absent from the configuration, so opening it makes the services request that
    // the first fault meets.
    const struct { const char* Name; nlohmann::json Fault; std::function<void()> Call; } Cases[] = {
        {"the services check (HTTP)", {{"method", "info.services"}, {"kind", "trickle"}},
         [] { ShowAutomateServer(StandIn().Base() + "/unknown", nullptr, false); }},
        {"a command (inter-process TCP)", {{"kind", "ipc-trickle"}, {"command", 0}},
         [] {
             ShowAutomateServer("http://127.0.0.1/auto", nullptr, false);
             AutomateServerForm()->tbStartClick(AutomateServerForm()->tbStart);
             // A cancelled command does not throw; it writes to the status line. It is turned into
             // EAbort here so that the four cases can be judged by the same outcome.
             if (AutomateServerForm()->StatusBar1->Panels()->Items(0)->Text() ==
                 TranslateString("Annulé : le serveur peut encore exécuter la commande"))
                 throw EAbort("Appel annulé");
         }},
        {"a forwarded request (HTTP forwarding)", {{"method", "ipc"}, {"kind", "trickle"}},
         [] {
             RunCall(
                 [] {
                     TIntfPtr<IInterface> Made = CreateRCPClient(StandIn().Base() + "/app/ipc?request=11&command=3");
                     // The request number 11 and the command 3 appear both in the address and in
                     // the call. The streams live in this function, so they outlast the request
                     // that fills them.
                     TParamStream In(false);
                     In.WriteInteger(3);
                     TMemoryStream Out, Err;
                     TStream* O = &Out;
                     TStream* E = &Err;
                     Supports<IAbsClient>(Made.Get())->Request(11, &In, O, E, 0, 0);
                 },
                 {"ipc", {}, {}, "Appel annulé"});
         }},
        {"a trace call (HTTP)", {{"method", "trace.refreshtrace"}, {"kind", "trickle"}},
         [] {
             TXMLRPCHttpRequest Caller;
             Caller.Request()->SetMethodCall("trace.refreshtrace");
             Caller.XMLCall(StandIn().Base() + "/app/server/rpc.vexa/");
         }},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Removes the slow reply of the case before, which could otherwise hold up a request of
        // this one.
        StandIn().Control("DELETE", "/_control/faults");
        StandIn().Inject(C.Fault);
        // Made anew for each case, as it presses the button only in the first window. If the call
        // went on behind a second one, nobody would press there and the time limit below would be
        // passed.
        TCancelFirstProgress Cancel;
        std::string Outcome = "not ended";
        // One action, as a click is.
        RunHandler([&] {
            try {
                C.Call();
                Outcome = "done";
            } catch (const EAbort&) {
                // Caught ahead of the general Exception, so that a cancel is told apart from a
                // failure, whose message becomes the outcome.
                Outcome = "cancelled";
            } catch (const Exception& E) {
                Outcome = E.Message();
            }
        });
        EXPECT_EQ("cancelled", Outcome);
        // Checked before the time is measured: without a click, Since() would count from the
        // clock's epoch.
        ASSERT_TRUE(Cancel.Ran()) << "no progress window";
        // Measured once the call has returned, so this bounds how long it ran on after the click.
        EXPECT_LT(Cancel.Since(), 1s);
        EXPECT_FALSE(CallRunning());
        if (TfrmAutoServ* Open = AutomateServerForm())
            delete Open;
    }
}

TEST_F(AutomateWindow, ATenMegabyteRefusalShowsBoundedInTheStatusLineAndAMessageRow)
{
    TfrmAutoServ* Form = OpenOnStandIn();
    ASSERT_NE(nullptr, Form);
    Form->Show();
    const std::string Unit = "Trop long. ";
    // The unit is 11 bytes long, so a million of them make a text of 11,000,000 bytes.
    const int Times = 1000000;
    StandIn().Inject({{"kind", "ipc-negative-result"}, {"command", 0}, {"message", Unit}, {"repeat", Times}});
    ClickControl(Form->tbStart);
    // The whole text stays with the client; the status line holds, and
    // paints, a bounded part of it.
    EXPECT_EQ(Unit.size() * Times, Form->AutomateMonitor()->LastError().size());
    const std::string Shown = Status();
    // Counted in code points and not bytes, because the closing note holds accented letters that
    // take two bytes each.
    EXPECT_LE(CodePointCount(Shown), static_cast<std::size_t>(MaxBoxChars));
    EXPECT_EQ(0u, Shown.rfind("Trop long. Trop long.", 0));
    EXPECT_TRUE(Shown.ends_with(" caractères de plus)")) << Shown.substr(Shown.size() - 40);
    Painted(Form, "automate-huge-refusal-status.png");

    // A refused message refresh is one row: its text whole in the item, a
    // bounded part of it in the list's row.
    StandIn().Inject({{"kind", "ipc-negative-result"}, {"command", 4}, {"message", Unit}, {"repeat", Times}});
    // The handler is called directly for exactly one refresh; the timer itself stays off, so no
    // later tick can replace the row.
    Form->TimerRefreshTimer(Form->TimerRefresh);
    TListItems& Rows = *Form->lvAutomateMessages->Items();
    ASSERT_EQ(1, Rows.Count());
    EXPECT_EQ(Unit.size() * Times, Rows.Item(0)->SubItems()->Strings(2).size());
    // Goes below the list wrapper to the Qt row, as the item's full text and the text handed to
    // the widget differ here.
    const QTreeWidgetItem* Row = static_cast<QTreeWidget*>(Form->lvAutomateMessages->Widget())->topLevelItem(0);
    ASSERT_NE(Row, nullptr);
    // The caption is column 0, so sub-item 2, the message, is column 3.
    EXPECT_LE(Row->text(3).size(), MaxBoxChars);
    EXPECT_TRUE(Row->text(3).startsWith("Trop long. Trop long."));
    Painted(Form, "automate-huge-refusal-row.png");
}

TEST_F(AutomateWindow, AnAddressWithAUserNameBindsTheServerWithoutIt)
{
    // As the history of addresses offers it once the password is left out.
    Configure("");
    const std::string Host = "127.0.0.1:" + std::to_string(StandIn().HttpPort());
    // The user name is dropped before the server is named, so the same server is bound as from the
    // address without it.
    ShowAutomateServer("http://jean@" + Host + "/app", nullptr, false);
    TfrmAutoServ* Form = AutomateServerForm();
    ASSERT_NE(nullptr, Form);
    EXPECT_EQ(Host + ".app", Form->AutomateMonitor()->ServerName());
    Form->Show();
    ClickControl(Form->tbStart);
    EXPECT_EQ("Démarré", Status());
    ClickControl(Form->tbStop);
    EXPECT_EQ("Arrêté", Status());
    EXPECT_TRUE(Dialogs.Errors().empty());
}

TEST_F(AutomateWindow, ClosingStopsTheTimerAndFreesTheWindow)
{
    TfrmAutoServ* Form = OpenOnStandIn();
    ASSERT_NE(nullptr, Form);
    Form->Show();
    // The timer is running when the window closes, so a tick that outlived the window would have
    // the chance to show.
    ClickControl(Form->btnRefresh);
    Form->Close();
    // The events run once before the check, which gives a deferred deletion its turn. The window
    // opened next must be a new one with its timer off.
    Application->ProcessMessages();
    EXPECT_EQ(nullptr, AutomateServerForm());
    ShowAutomateServer("http://127.0.0.1/auto", nullptr, false);
    ASSERT_NE(nullptr, AutomateServerForm());
    EXPECT_FALSE(AutomateServerForm()->TimerRefresh->Enabled());
}

TEST_F(AutomateWindow, ItsOwnRefreshNeverSwallowsTheUsersCommand)
{
    // Every list refresh takes 0.3 s; each click on a command lands while
    // one waits for the service, and every one is sent once it has returned.
    TfrmAutoServ* Form = OpenOnStandIn();
    ASSERT_NE(nullptr, Form);
    Form->Show();
    ClickControl(Form->tbStart);
    ASSERT_EQ("Démarré", Status());
    StandIn().Inject({{"kind", "ipc-delay"}, {"command", 4}, {"seconds", 0.3}, {"count", -1}});
    // Sooner than every second, for a quicker test; the refresh is the same.
    Form->TimerRefresh->SetInterval(50);
    const struct { const char* Name; TToolButton* Button; int Command; } Cases[] = {
        {"Notifier", Form->tbNotify, 2},
        {"Arrêter", Form->tbStop, 1},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const int Before = Sent(C.Command);
        ClickControl(Form->btnRefresh);
        ASSERT_TRUE(Form->TimerRefresh->Enabled());
        int Clicked = 0;
        // Starts at the present count, so a refresh that was logged before the polling began is
        // not taken for a new one.
        int ClickedIn = Sent(4);
        // Declared after the values its callback refers to, so it is destroyed before they are.
        // The callback's context is qApp, which outlives the loop, so it is the timer's end that
        // stops the calls.
        QTimer Poll;
        QObject::connect(&Poll, &QTimer::timeout, qApp, [&] {
            // A refresh the service has just received is waited for.
            if (Clicked == 10 || !CallRunning())
                return;
            // Allows one click per refresh: if the last click came at a count of 6, the next waits
            // for 7. At a poll every 20 ms and a reply held for 300 ms there are about 15 looks at
            // each refresh, enough to click while it still waits.
            const int Refreshes = Sent(4);
            if (Refreshes == ClickedIn)
                return;
            ClickedIn = Refreshes;
            ++Clicked;
            RunHandler([&] { ClickFromMouse(C.Button); });
        });
        Poll.start(20);
        // Waits for the clicks and for the requests: the tenth command may still be held back by a
        // refresh when the tenth click has been made.
        EXPECT_TRUE(ProcessUntil([&] { return Clicked == 10 && Sent(C.Command) - Before == 10; }));
        Poll.stop();
        ClickControl(Form->btnRefresh);  // kept, too, when a refresh runs
        EXPECT_TRUE(ProcessUntil([&] { return !Form->TimerRefresh->Enabled() && !CallRunning(); }));
        EXPECT_EQ(Clicked, 10);
        // Checked again once all calls are over: a command that was sent twice could arrive after
        // the first wait ended.
        EXPECT_EQ(Sent(C.Command) - Before, 10);
        EXPECT_TRUE(Dialogs.Errors().empty());
    }
}

TEST_F(AutomateWindow, AHostAloneGivesTheEmptyService)
{
    // No such host answers a services document: the dialog opens.
    Configure("");
    // A text the dialog would not offer, which tells "the service field was empty" from "the
    // script did not run".
    std::string Service = "unset";
    WhenDialogShows([&](Tdlgaddipcclient& D) {
        Service = D.edtService->Text();
        D.edtPort->SetText(std::to_string(StandIn().IpcPort()));
        D.Button1Click(D.Button1);
        ClickControl(D.Button2);
    });
    ShowAutomateServer("http://Srv", nullptr, false);
    EXPECT_EQ("", Service);
    ASSERT_NE(nullptr, AutomateServerForm());
    // The dot stays although no service follows it, so a server without a service still has a name
    // of the usual form.
    EXPECT_EQ("Srv.", AutomateServerForm()->AutomateMonitor()->ServerName());
}

TEST_F(AutomateWindow, TheServiceAndTheHostEndWhereTheQueryOrTheFragmentBegins)
{
    Configure(TcpSection("app", "Srv", 8090));
    // Any dialog asking for a server the address did not name is closed.
    int Asked = 0;
    std::string Server, Service;
    // Keeps running for the whole test, unlike the helper that stops at the first dialog, because
    // here the number of dialogs is itself a result.
    QTimer Closer;
    QObject::connect(&Closer, &QTimer::timeout, qApp, [&] {
        for (int I = 0; I < Screen->FormCount(); ++I) {
            auto* D = dynamic_cast<Tdlgaddipcclient*>(Screen->Forms(I));
            // A dialog that already has a result may still be on its way out; without this check a
            // later tick would count it again.
            if (D && D->Modal() && D->ModalResult() == mrNone) {
                ++Asked;
                Server = D->edtServer->Text();
                Service = D->edtService->Text();
                D->SetModalResult(mrCancel);
            }
        }
    });
    Closer.start(20);
    // The five addresses must all come down to host "Srv" and service "app". In "/app?next=/a/b"
    // the slashes after the question mark belong to the query, so the service is "app" and not
    // something from further on.
    for (const char* URL : {"http://Srv/app?mail=a@b", "http://Srv/app#top", "http://Srv/app?next=/a/b",
                            "http://jean@Srv/app?mail=a@b", "http://Srv/app/more?q#f"}) {
        SCOPED_TRACE(URL);
        EXPECT_NO_THROW(ShowAutomateServer(URL, nullptr, false));
        ASSERT_NE(nullptr, AutomateServerForm());
        EXPECT_EQ("Srv.app", AutomateServerForm()->AutomateMonitor()->ServerName());
    }
    EXPECT_EQ(0, Asked);
    EXPECT_TRUE(StandIn().Log().empty()) << "each bound from the configuration";

    // A query's "@" names no user: the host stays the server's.
    EXPECT_THROW(ShowAutomateServer("http://Srv?mail=a@b", nullptr, false), Exception);
    // This address has no service, so the configured one does not match and the dialog opens.
    // Closing it makes the call throw, and the server it offered shows that the host ended at the
    // question mark.
    EXPECT_EQ(1, Asked);
    EXPECT_EQ("Srv", Server);
    EXPECT_EQ("", Service);
}

TEST_F(AutomateWindow, AFailureInTheStatusLineGoesOnceTheServiceAnswersARefresh)
{
    TfrmAutoServ* Form = OpenOnStandIn();
    ASSERT_NE(nullptr, Form);
    Form->Show();
    StandIn().Inject(
        {{"kind", "ipc-negative-result"}, {"command", 0}, {"message", "Trop long. "}, {"repeat", 1000000}});
    // Leaves a command's failure in the status line, the text whose stay and removal the next
    // steps follow.
    ClickControl(Form->tbStart);
    ASSERT_EQ(0u, Status().rfind("Trop long.", 0));
    // A refused refresh tells nothing new of the service.
    StandIn().Inject({{"kind", "ipc-negative-result"}, {"command", 4}, {"message", "Refusé"}});
    Form->TimerRefreshTimer(Form->TimerRefresh);
    EXPECT_FALSE(Form->AutomateMonitor()->MessagesAnswered());
    EXPECT_EQ(0u, Status().rfind("Trop long.", 0));

    // The server started again: the first refresh it answers takes the old error away.
    ASSERT_TRUE(StandIn().Restart());
    // Up to three tries, as a refresh begun on the connection from before the restart may fail;
    // the loop ends at the first one answered.
    for (int I = 0; I < 3 && !Form->AutomateMonitor()->MessagesAnswered(); ++I)
        Form->TimerRefreshTimer(Form->TimerRefresh);
    ASSERT_TRUE(Form->AutomateMonitor()->MessagesAnswered());
    EXPECT_EQ("", Status());
    Painted(Form, "automate-status-after-restart.png");

    // A command's result stays across refreshes, on either tab.
    ClickControl(Form->tbStart);
    ASSERT_EQ("Démarré", Status());
    // One refresh on each tab, both answered: success clears a failure but leaves a result such as
    // "Démarré" alone.
    Form->TimerRefreshTimer(Form->TimerRefresh);
    Form->PageControl1->SetActivePage(Form->tsTasks);
    Form->TimerRefreshTimer(Form->TimerRefresh);
    EXPECT_EQ("Démarré", Status());
    // A failure goes after a task refresh too.
    StandIn().Inject({{"kind", "ipc-negative-result"}, {"command", 2}, {"message", "Refusé"}});
    ClickControl(Form->tbNotify);
    ASSERT_NE(std::string::npos, Status().find("Refusé"));
    // The task tab is still the active one, so it is a task refresh that clears the failure here.
    Form->TimerRefreshTimer(Form->TimerRefresh);
    EXPECT_EQ("", Status());
    EXPECT_TRUE(Dialogs.Errors().empty());
}

// A refresh the service refuses takes a command's result away: the status
// line never says "OK" while the list shows the refusal.
TEST_F(AutomateWindow, ARefusedRefreshTakesTheCommandsResultAway)
{
    TfrmAutoServ* Form = OpenOnStandIn();
    ASSERT_NE(nullptr, Form);
    Form->Show();
    ClickControl(Form->tbStart);
    // Tab is a pointer to a member of the window, applied to the form in the loop. Boxes is the
    // number of error boxes expected: a failed message refresh shows as a row in its list, a
    // failed task refresh in a box.
    const struct { const char* Name; TTabSheet* TfrmAutoServ::*Tab; nlohmann::json Fault; std::size_t Boxes; }
        Cases[] = {
            {"messages refused", &TfrmAutoServ::tsMessages,
             {{"kind", "ipc-negative-result"}, {"command", 4}, {"message", "Journal fermé"}}, 0},
            {"messages unreadable", &TfrmAutoServ::tsMessages, {{"kind", "ipc-short"}, {"command", 4}}, 0},
            {"tasks refused", &TfrmAutoServ::tsTasks,
             {{"kind", "ipc-negative-result"}, {"command", 3}, {"message", "Tâches fermées"}}, 1},
        };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // The boxes are counted for each case alone.
        Dialogs.Clear();
        Form->PageControl1->SetActivePage(Form->*C.Tab);
        ClickControl(Form->tbNotify);
        ASSERT_EQ("OK", Status());
        // Injected without a count, the fault meets one request only, so the second refresh of the
        // case is answered normally.
        StandIn().Inject(C.Fault);
        RunHandler([&] { Form->TimerRefreshTimer(Form->TimerRefresh); });
        EXPECT_EQ(Dialogs.Errors().size(), C.Boxes);
        EXPECT_NE("OK", Status());
        EXPECT_NE("", Status());
        if (C.Boxes > 0) {
            // The status line repeats the failure where it was shown: the text of the box for the
            // tasks, the text column of the single row for the messages.
            EXPECT_EQ(Dialogs.Errors()[0], Status());
        } else {
            ASSERT_EQ(Form->lvAutomateMessages->Items()->Count(), 1);
            EXPECT_EQ(Form->lvAutomateMessages->Items()->Item(0)->SubItems()->Strings(2), Status());
        }
        // Answered again: the failure goes.
        RunHandler([&] { Form->TimerRefreshTimer(Form->TimerRefresh); });
        EXPECT_EQ("", Status());
    }
    Painted(Form, "automate-refresh-refused.png");
}

// A refused refresh shows its refusal in place of an earlier note (a
// cancelled refresh), which would tell something else; a command's failure,
// which the list does not contradict, stays.
TEST_F(AutomateWindow, ARefusedRefreshReplacesANoteButNotACommandsFailure)
{
    TfrmAutoServ* Form = OpenOnStandIn();
    ASSERT_NE(nullptr, Form);
    Form->Show();
    // Injects a refusal for one message refresh and runs that refresh at once. The assertion
    // inside leaves only this function and not the test, though it still records the failure.
    const auto Refused = [&] {
        StandIn().Inject({{"kind", "ipc-negative-result"}, {"command", 4}, {"message", "Journal fermé"}});
        RunHandler([&] { Form->TimerRefreshTimer(Form->TimerRefresh); });
        ASSERT_FALSE(Form->AutomateMonitor()->MessagesAnswered());
    };
    {
        TFrozenStandIn Frozen;
        TCancelProgress Cancel;
        ClickControl(Form->btnRefresh);
        ASSERT_TRUE(ProcessUntil([&] { return !Cancel.Texts.empty() && !CallRunning(); }));
    }
    // The stand-in has answered the cancelled refresh: the next fault is the next one's.
    ASSERT_TRUE(ProcessUntil([] { return Sent(4) >= 1; }));
    ASSERT_EQ(TranslateString("Actualisation annulée"), Status());
    Refused();
    EXPECT_NE(std::string::npos, Status().find("Journal fermé")) << Status();

    // A notification to a stopped server is refused, which puts a command's own failure in the
    // status line before the refresh is refused again.
    ClickControl(Form->tbStop);
    ClickControl(Form->tbNotify);
    const std::string CommandFailed = Status();
    ASSERT_NE(std::string::npos, CommandFailed.find("notification refusée")) << CommandFailed;
    Refused();
    EXPECT_EQ(CommandFailed, Status());
    EXPECT_TRUE(Dialogs.Errors().empty());
}

// The server ended the session (or the user left it): the rows and the
// last command's result were the ended session's server's. The lists empty,
// the automatic refresh stops, and the status line says why until a new
// login; meanwhile no command, refresh or automatic refresh is sent, and
// the line keeps saying why.
TEST_F(AutomateWindow, ASessionTheServerEndedEmptiesTheWindowAndSaysSo)
{
    TfrmAutoServ* Form = OpenOnStandIn();
    ASSERT_NE(nullptr, Form);
    Form->Show();
    ClickControl(Form->tbStart);
    // The tasks come first, so both lists are filled and the message tab ends up as the active
    // one.
    for (TTabSheet* Tab : {Form->tsTasks, Form->tsMessages}) {
        Form->PageControl1->SetActivePage(Tab);
        RunHandler([&] { Form->TimerRefreshTimer(Form->TimerRefresh); });
    }
    // The rows must be there beforehand, or the empty lists expected later would prove nothing.
    ASSERT_GT(Form->lvAutomateMessages->Items()->Count(), 0);
    ASSERT_GT(Form->ListView1->Items()->Count(), 0);
    ClickControl(Form->btnRefresh);
    ASSERT_TRUE(Form->TimerRefresh->Enabled());
    const struct
    {
        const char* Name;
        std::function<void()> End;
        std::string Status;
    } Ends[] = {
        {"the server ended the session", [&] { Form->SessionEnded(); }, TranslateString(SessionEndedText)},
        {"the user logged out", [&] { Form->LoggedOut(); }, TranslateString(LoggedOutText)},
    };
    const struct
    {
        const char* Name;
        std::function<void()> Then;
    } Tries[] = {
        {"Démarrer", [&] { ClickControl(Form->tbStart); }},
        {"Arrêter", [&] { ClickControl(Form->tbStop); }},
        {"Notifier", [&] { ClickControl(Form->tbNotify); }},
        {"Actualiser", [&] { ClickControl(Form->btnRefresh); }},
        {"the refresh's tick, messages",
         [&] {
             // The tab is chosen within the attempt, so each of the two ticks is tried with its
             // own list visible.
             Form->PageControl1->SetActivePage(Form->tsMessages);
             RunHandler([&] { Form->TimerRefreshTimer(Form->TimerRefresh); });
         }},
        {"the refresh's tick, tasks",
         [&] {
             Form->PageControl1->SetActivePage(Form->tsTasks);
             RunHandler([&] { Form->TimerRefreshTimer(Form->TimerRefresh); });
         }},
    };
    for (const auto& E : Ends) {
        SCOPED_TRACE(E.Name);
        RunHandler(E.End);
        EXPECT_EQ(Form->lvAutomateMessages->Items()->Count(), 0);
        EXPECT_EQ(Form->ListView1->Items()->Count(), 0);
        EXPECT_FALSE(Form->TimerRefresh->Enabled());
        EXPECT_FALSE(Form->btnRefresh->Down());
        EXPECT_EQ(E.Status, Status());
        Painted(Form, "automate-session-ended.png");
        // Emptied after the session has ended, so the check after the attempts covers them alone.
        StandIn().Control("DELETE", "/_control/log");
        for (const auto& T : Tries) {
            SCOPED_TRACE(T.Name);
            T.Then();
            // Five turns of the event loop, so that a request started by the attempt has time to
            // be sent and logged.
            ProcessFor(50);
            EXPECT_EQ(E.Status, Status());
            EXPECT_FALSE(Form->TimerRefresh->Enabled());
        }
        EXPECT_TRUE(StandIn().Log().empty()) << StandIn().Log().dump();
        Form->SessionStarted();
        EXPECT_EQ("", Status());
        // The server was started before the session ended, and the stop attempted meanwhile was
        // not sent, so the notification is still accepted.
        ClickControl(Form->tbNotify);
        EXPECT_EQ("OK", Status());
    }
    // A new login leaves any other status as it is.
    ASSERT_EQ("OK", Status());
    Form->SessionStarted();
    EXPECT_EQ("OK", Status());
    EXPECT_TRUE(Dialogs.Errors().empty());
}

// A command the service refuses shows its refusal: the keys typed while it
// ran were meant for what would have followed its success, and are not
// acted on. Those typed during a command that went through are.
TEST_F(AutomateWindow, KeysTypedDuringARefusedCommandAreNotActedOn)
{
    TfrmAutoServ* Form = OpenOnStandIn();
    ASSERT_NE(nullptr, Form);
    Form->Show();
    for (const bool Refused : {true, false}) {
        SCOPED_TRACE(Refused ? "refused" : "answered");
        // Made anew in each turn, so its edit starts empty and holds only the keys of that turn's
        // call.
        TTypingForm Typing(nullptr);
        Typing.Show();
        // The typed keys go to the window that has the keyboard; without it the empty edit of the
        // refused case would prove nothing.
        ASSERT_TRUE(TakeTheKeyboard(Typing));
        Typing.Edit1->SetFocus();
        if (Refused)
            StandIn().Inject({{"kind", "ipc-negative-result"}, {"command", 2}, {"message", "Refusé"}});
        ASSERT_TRUE(TypeDuringTheCall("abc", [&] { Form->tbNotifyClick(Form->tbNotify); }));
        EXPECT_EQ(Refused ? "Refusé" : "OK", Status());
        EXPECT_EQ(Refused ? "" : "abc", Typing.Edit1->Text());
        // Needed for the second turn: the first one's refusal comes from the fault, but a real
        // notification is accepted only by a started server.
        ClickControl(Form->tbStart);
    }
}
