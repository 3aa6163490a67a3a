#include "dlgAutoServ.h"

#include "automatemonitor.h"
#include "automaterecords.h"
#include "dlgaddserver.h"

#include "ipc_client.h"

#include "utranslate.h"

#include "callrunner.h"
#include "comctrls.h"
#include "extctrls.h"

#include "datetime.h"
#include "fmtsettings.h"
#include "format.h"
#include "strlists.h"
#include "sysutils.h"
#include "urlpassword.h"
#include "ustring.h"

#include <memory>
#include <optional>
#include <utility>

namespace {

TfrmAutoServ* GlbAutoServ = nullptr;

constexpr char AutoServForm[] = R"(object frmAutoServ: TfrmAutoServ
  Left = 0
  Top = 0
  Caption = 'Activit'#233' du serveur d''automate'
  ClientHeight = 420
  ClientWidth = 631
  Position = poScreenCenter
  OnClose = FormClose
  OnCreate = FormCreate
  OnDestroy = FormDestroy
  object ToolBar1: TToolBar
    Left = 0
    Top = 0
    Width = 631
    Height = 26
    ShowCaptions = True
    ButtonWidth = 70
    object btnRefresh: TToolButton
      Left = 0
      Top = 0
      Hint = 'Actualiser la liste'
      Caption = 'Actualiser'
      ShowHint = True
      OnClick = btnRefreshClick
    end
    object ToolButton1: TToolButton
      Left = 70
      Top = 0
      Style = tbsSeparator
    end
    object tbStart: TToolButton
      Left = 78
      Top = 0
      Hint = 'D'#233'marrer le serveur'
      Caption = 'D'#233'marrer'
      ShowHint = True
      OnClick = tbStartClick
    end
    object tbStop: TToolButton
      Left = 148
      Top = 0
      Hint = 'Arr'#234'ter le serveur '
      Caption = 'Arr'#234'ter'
      ShowHint = True
      OnClick = tbStopClick
    end
    object tbNotify: TToolButton
      Left = 218
      Top = 0
      Hint = 'Force le serveur a v'#233'rifier les t'#226'ches '#224' executer'
      Caption = 'Notifier'
      ShowHint = True
      OnClick = tbNotifyClick
    end
  end
  object StatusBar1: TStatusBar
    Left = 0
    Top = 401
    Width = 631
    Height = 19
    Panels = <
      item
        Width = 50
      end>
  end
  object PageControl1: TPageControl
    Left = 0
    Top = 26
    Width = 631
    Height = 375
    ActivePage = tsMessages
    Align = alClient
    object tsMessages: TTabSheet
      Caption = 'Messages'
      object lvAutomateMessages: TListView
        Left = 0
        Top = 0
        Width = 623
        Height = 347
        Align = alClient
        ViewStyle = vsReport
        RowSelect = True
        ReadOnly = True
        Columns = <
          item
            Caption = 'Date'
            Width = 150
          end
          item
            Caption = 'Type'
          end
          item
            Caption = 'Source'
            Width = 100
          end
          item
            Caption = 'Message'
            Width = 400
          end>
      end
    end
    object tsTasks: TTabSheet
      Caption = 'T'#226'ches'
      object ListView1: TListView
        Left = 0
        Top = 0
        Width = 623
        Height = 347
        Align = alClient
        ViewStyle = vsReport
        RowSelect = True
        ReadOnly = True
        Columns = <
          item
            Caption = 'T'#226'che'
            Width = 150
          end
          item
            Caption = 'Utilisateur'
            Width = 150
          end
          item
            Caption = 'D'#233'marrage'
            Width = 150
          end>
      end
    end
  end
  object TimerRefresh: TTimer
    Enabled = False
    Interval = 1000
    OnTimer = TimerRefreshTimer
  end
end
)";

// Runs one inter-process exchange through the call runner, its progress
// window naming the request in the window's own words and where it goes:
// "Annuler" ends whatever carries it (TCP, HTTP forwarding, the services
// document's HTTP request), as the runner cancels every transfer of its
// worker thread.
template <class F>
void RunAutomateCall(std::string_view Request, std::string_view Where, F&& Work)
{
    TCallWait Wait;
    Wait.What = CallText(Request, Where);
    RunCall(Work, Wait);
}

// What the status bar says of a refresh the user cancelled (of a command:
// CommandCancelledText).
constexpr char RefreshCancelledText[] = "Actualisation annulée";

// A command the service refused, raised in its call: the refusal is the
// call's failure, which the status line tells.
RTL_DECLARE_EXCEPTION(ECommandRefused, Exception);

bool Configured(const std::string& Host, const std::string& Service)
{
    return ClientReadServerConfig(Host, Service) != nullptr;
}

// The host by which the configuration knows the service of a web address's
// host: that host, else the host without the port of the web address,
// since the service is reached over TCP on a port of its own; none when
// neither is known.
std::optional<std::string> ConfiguredHost(const std::string& Host, const std::string& Service)
{
    if (Configured(Host, Service))
        return Host;
    const std::size_t Colon = Host.rfind(':');
    if (Colon == std::string::npos || Colon == 0 || Colon + 1 == Host.size() || Host.find('@', Colon) != std::string::npos)
        return std::nullopt;
    if (Host.find_first_not_of("0123456789", Colon + 1) != std::string::npos)
        return std::nullopt;
    const std::string Bare = Host.substr(0, Colon);
    if (Configured(Bare, Service))
        return Bare;
    return std::nullopt;
}

// Where the requests to a bound service name go: the TCP address and port
// that the client configuration gives it ("127.0.0.1:8095, service auto"),
// not the web address it was bound from; the name itself when it names no
// TCP address.
std::string CalledAddress(std::string_view ServerName)
{
    const std::size_t Dot = ServerName.rfind('.');
    const std::string_view Host = Dot == std::string_view::npos ? std::string_view() : ServerName.substr(0, Dot);
    const std::string_view Service = Dot == std::string_view::npos ? ServerName : ServerName.substr(Dot + 1);
    const std::unique_ptr<TStringList> Settings = ClientReadServerConfig(Host, Service);
    if (!Settings || Settings->Values("tcpAddress").empty())
        return std::string(ServerName);
    return Format("%s:%s, service %s", {Settings->Values("tcpAddress"), Settings->Values("tcpPort"), Service});
}

} // namespace

TfrmAutoServ::TfrmAutoServ(TComponent* AOwner) : TConsoleForm(AOwner)
{
    InitializeForm(AutoServForm,
                   {Field(ToolBar1, "ToolBar1"), Field(btnRefresh, "btnRefresh"), Field(tbStart, "tbStart"),
                    Field(tbStop, "tbStop"), Field(tbNotify, "tbNotify"), Field(StatusBar1, "StatusBar1"),
                    Field(PageControl1, "PageControl1"), Field(tsMessages, "tsMessages"), Field(tsTasks, "tsTasks"),
                    Field(lvAutomateMessages, "lvAutomateMessages"), Field(ListView1, "ListView1"),
                    Field(TimerRefresh, "TimerRefresh")});
}

TfrmAutoServ::~TfrmAutoServ()
{
    BeforeDestruction();
    if (GlbAutoServ == this)
        GlbAutoServ = nullptr;
}

void TfrmAutoServ::FormCreate(TObject*)
{
    glbAutomateMonitor = std::make_unique<TAutomateMonitor>();
}

void TfrmAutoServ::FormDestroy(TObject*)
{
    TimerRefresh->SetEnabled(false);
    glbAutomateMonitor.reset();
}

void TfrmAutoServ::FormClose(TObject*, TCloseAction& Action)
{
    StopRefresh();
    Action = caFree;
    if (GlbAutoServ == this)
        GlbAutoServ = nullptr;
}

void TfrmAutoServ::SetServerURL(std::string_view Value)
{
    if (!StartsSameText("http://", Value))
        throw Exception(Format("Invalid URL %s", {URLWithoutPassword(Value)}));
    const std::string_view Rest = Value.substr(7);
    // The path begins after the host, which follows a password that may hold "/" itself.
    std::size_t UserStart = 0, Colon = 0, At = 0;
    const std::size_t HostStart = FindURLPassword(Rest, UserStart, Colon, At) ? At + 1 : 0;
    // The host and the service end where the path, the query or the
    // fragment goes on: "app?mail=a@b" names the service "app".
    constexpr std::string_view Ends = "/?#";
    const std::size_t HostEnd = Rest.find_first_of(Ends, HostStart);
    // The service is the server's: a user name (the history of addresses
    // keeps "jean@" once it has left the password out) names none of it.
    const std::string_view Authority = Rest.substr(HostStart, HostEnd - HostStart);
    const std::string Host(Authority.substr(Authority.rfind('@') + 1));
    std::string Service;
    if (HostEnd != std::string_view::npos && Rest[HostEnd] == '/') {
        const std::string_view After = Rest.substr(HostEnd + 1);
        Service = std::string(After.substr(0, After.find_first_of(Ends)));
    }

    std::optional<std::string> Bound = ConfiguredHost(Host, Service);
    if (!Bound) {
        // Only whether the services document could be had counts.
        RunAutomateCall("Liste des services", "http://" + Host, [&] {
            if (ClientCheckServerConfig(Host, Service, /*iOnlyPing=*/true))
                Bound = Host;
        });
    }
    if (!Bound) {
        {
            auto Dialog = std::make_unique<Tdlgaddipcclient>(this);
            // Its web port stays: the dialog adds the service under the
            // host as offered, and reaches it on the host alone.
            Dialog->edtServer->SetText(Host);
            Dialog->edtService->SetText(Service);
            Dialog->ShowModal();
        }
        Bound = ConfiguredHost(Host, Service);
        if (!Bound)
            throw Exception(
                Format(TranslateString("Le serveur %s.%s n'est pas configurable"), {Host, Service}));
    }
    glbAutomateMonitor->SetServerName(*Bound + "." + Service);
}

void TfrmAutoServ::RunCommand(const TToolButton* Button, bool (TAutomateMonitor::*Command)(), std::string_view Done)
{
    // Without a session no command goes: the status line says why.
    if (!HasSession())
        return;
    const std::string Before = glbAutomateMonitor->LastError();
    try {
        RunAutomateCall(Button->Caption(), CalledAddress(glbAutomateMonitor->ServerName()), [&] {
            if (!(glbAutomateMonitor.get()->*Command)())
                throw ECommandRefused(glbAutomateMonitor->LastError());
        });
    } catch (const EAbort&) {
        // The command did not fail; but it had been sent, and a server that
        // was only slow carries it out all the same: the earlier result
        // would tell a lie.
        glbAutomateMonitor->RestoreLastError(Before);
        SetStatus(skDone, TranslateString(CommandCancelledText));
        return;
    } catch (const ECommandRefused& E) {
        SetStatus(skCommandFailure, E.Message());
        return;
    }
    SetStatus(skDone, TranslateString(Done));
}

void TfrmAutoServ::SetStatus(TStatusKind Kind, const std::string& Text)
{
    if (!HasSession() && Kind != skNoSession)
        return;
    StatusBar1->Panels()->Items(0)->SetText(Kind == skNone ? std::string() : Text);
    FStatusKind = Kind;
}

void TfrmAutoServ::RefreshFailed(const std::string& Error)
{
    // A command's result ("OK"), an earlier note (a cancelled refresh) would
    // stand against the failure the list shows; a command's failure, which
    // the list does not contradict, stays.
    if (FStatusKind != skCommandFailure)
        SetStatus(skFailure, Error);
}

void TfrmAutoServ::DoSessionEnded()
{
    // The rows and the last command's result were the ended session's
    // server's; the automatic refresh ends with the session it ran in.
    StopRefresh();
    lvAutomateMessages->Items()->Clear();
    ListView1->Items()->Clear();
    SetStatus(skNoSession, NoSessionNote());
}

void TfrmAutoServ::DoSessionStarted()
{
    if (FStatusKind == skNoSession)
        SetStatus(skNone);
}

void TfrmAutoServ::RefreshAnswered()
{
    // A failure shown, or a cancelled refresh, no longer tells the service's state.
    if (FStatusKind == skRefreshCancelled || FStatusKind == skFailure || FStatusKind == skCommandFailure)
        SetStatus(skNone);
}

void TfrmAutoServ::tbStartClick(TObject*)
{
    RunCommand(tbStart, &TAutomateMonitor::Start, "Démarré");
}

void TfrmAutoServ::tbStopClick(TObject*)
{
    RunCommand(tbStop, &TAutomateMonitor::Stop, "Arrêté");
}

void TfrmAutoServ::tbNotifyClick(TObject*)
{
    RunCommand(tbNotify, &TAutomateMonitor::Notify, "OK");
}

void TfrmAutoServ::btnRefreshClick(TObject*)
{
    // Without a session the automatic refresh does not start.
    if (!HasSession()) {
        StopRefresh();
        return;
    }
    TimerRefresh->SetEnabled(!TimerRefresh->Enabled());
    btnRefresh->SetDown(TimerRefresh->Enabled());
}

void TfrmAutoServ::StopRefresh()
{
    TimerRefresh->SetEnabled(false);
    btnRefresh->SetDown(false);
}

void TfrmAutoServ::TimerRefreshTimer(TObject*)
{
    // The runner's wait runs timers: no call starts inside another. Without
    // a session none starts at all.
    if (CallRunning() || !HasSession())
        return;
    try {
        if (PageControl1->ActivePage() == tsMessages)
            RefreshMessageList();
        else if (PageControl1->ActivePage() == tsTasks)
            RefreshTaskList();
    } catch (...) {
        // A refresh the user cancelled or that failed ends the automatic
        // refresh: the next tick would only bring the wait or the error back,
        // a second later, for good. "Actualiser" starts it again.
        StopRefresh();
        throw;
    }
}

void TfrmAutoServ::RunRefresh(const TTabSheet* Tab, TListView* List, void (TAutomateMonitor::*Refresh)())
{
    try {
        RunAutomateCall(Tab->Caption(), CalledAddress(glbAutomateMonitor->ServerName()),
                        [&] { (glbAutomateMonitor.get()->*Refresh)(); });
    } catch (const EAbort&) {
        // The server answered nothing: the rows it gave last stay, and
        // the status no longer stands for the last thing done.
        SetStatus(skRefreshCancelled, TranslateString(RefreshCancelledText));
        throw;
    } catch (const std::exception& E) {
        List->Items()->Clear();
        RefreshFailed(E.what());
        throw;
    } catch (...) {
        List->Items()->Clear();
        throw;
    }
}

void TfrmAutoServ::RefreshMessageList()
{
    RunRefresh(tsMessages, lvAutomateMessages, &TAutomateMonitor::RefreshMessages);
    if (glbAutomateMonitor->MessagesAnswered())
        RefreshAnswered();
    else if (glbAutomateMonitor->MessageCount() > 0)
        RefreshFailed(glbAutomateMonitor->getMessage(0)->aMessage());
    TListItems& Rows = *lvAutomateMessages->Items();
    Rows.BeginUpdate();
    try {
        Rows.Clear();
        for (int I = 0; I < glbAutomateMonitor->MessageCount(); ++I) {
            const TautoMessage& M = *glbAutomateMonitor->getMessage(I);
            TListItem* Row = Rows.Add();
            Row->SetCaption(FormatDateTime("c", M.aDateTime(), FormatSettings()));
            Row->SubItems()->Add(M.sLevel());
            Row->SubItems()->Add(M.aSender());
            Row->SubItems()->Add(M.aMessage());
        }
    } catch (...) {
        Rows.EndUpdate();
        throw;
    }
    Rows.EndUpdate();
    if (Rows.Count() == 0)
        return;
    TListItem* Last = Rows.Item(Rows.Count() - 1);
    lvAutomateMessages->SetSelected(Last);
    Last->MakeVisible();
}

void TfrmAutoServ::RefreshTaskList()
{
    RunRefresh(tsTasks, ListView1, &TAutomateMonitor::RefreshTasks);
    RefreshAnswered();
    TListItems& Rows = *ListView1->Items();
    Rows.BeginUpdate();
    try {
        Rows.Clear();
        for (int I = 0; I < glbAutomateMonitor->TaskCount(); ++I) {
            const TautoExecuteParameters& T = *glbAutomateMonitor->getTask(I);
            TListItem* Row = Rows.Add();
            Row->SetCaption(T.TaskCaption());
            Row->SubItems()->Add(T.User());
            Row->SubItems()->Add(TimeToStr(T.LastExecution(), FormatSettings()));
        }
    } catch (...) {
        Rows.EndUpdate();
        throw;
    }
    Rows.EndUpdate();
}

TfrmAutoServ* AutomateServerForm()
{
    return GlbAutoServ;
}

void ShowAutomateServer(std::string_view URL, TXMLRPCHttpRequest*, bool Modal)
{
    if (!GlbAutoServ)
        GlbAutoServ = new TfrmAutoServ(Application ? Application->MainForm() : nullptr);
    TfrmAutoServ* Form = GlbAutoServ;
    try {
        Form->SetServerURL(URL);
    } catch (...) {
        GlbAutoServ = nullptr;
        delete Form;
        throw;
    }
    if (Modal)
        Form->ShowModal();
    else {
        Form->Show();
        Form->BringToFront();
    }
}

namespace {

constexpr TMethodEntry AutoServMethods[] = {
    PublishedHandler<&TfrmAutoServ::FormCreate>("FormCreate"),
    PublishedHandler<&TfrmAutoServ::FormClose>("FormClose"),
    PublishedHandler<&TfrmAutoServ::FormDestroy>("FormDestroy"),
    PublishedHandler<&TfrmAutoServ::tbStartClick>("tbStartClick"),
    PublishedHandler<&TfrmAutoServ::tbStopClick>("tbStopClick"),
    PublishedHandler<&TfrmAutoServ::tbNotifyClick>("tbNotifyClick"),
    PublishedHandler<&TfrmAutoServ::btnRefreshClick>("btnRefreshClick"),
    PublishedHandler<&TfrmAutoServ::TimerRefreshTimer>("TimerRefreshTimer"),
};

TConsoleForm* NewAutoServ(TComponent* Owner)
{
    auto* Form = new TfrmAutoServ(Owner);
    GlbAutoServ = Form;
    return Form;
}

void InitializeDlgAutoServ() { ConsoleFactories[ckAutomate] = &NewAutoServ; }

void FinalizeDlgAutoServ() { ConsoleFactories[ckAutomate] = nullptr; }

} // namespace

constinit const TClassInfo TfrmAutoServ::ClassInfo =
    MakeClassInfo<TfrmAutoServ>("TfrmAutoServ", &TConsoleForm::ClassInfo, {}, AutoServMethods);

const TUnit UnitDlgAutoServ = {"dlgAutoServ", &InitializeDlgAutoServ, &FinalizeDlgAutoServ};
