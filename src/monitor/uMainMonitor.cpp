/*
 * Runs the monitor from a notification icon whose menu logs on to a server and opens the consoles,
 * one window per kind. The main form owns the session's HTTP caller and lends it to the trace and
 * profiler windows. FCurrentURL carries the state: it is empty while logged out. A session ends by
 * Logout, or by the caller's expiry event, which a timer turns into SessionEnded once no call is
 * running; both swap the caller for a fresh one. At shutdown the consoles close first, then comes
 * the logout, and the caller goes last.
 */
#include "uMainMonitor.h"

#include "httpLogin.h"
#include "xmlhttpcaller.h"

#include "rscmngr.h"
#include "utranslate.h"

#include "xmlrpcprs.h"

#include "uq7cst.h"

#include "callrunner.h"
#include "extctrls.h"
#include "menus.h"

#include "appfolder.h"

#include "fileutil.h"

#include <utility>

// Indexed by TConsoleKind. An entry left empty makes ShowConsole return without a window for that
// kind.
TConsoleFactory ConsoleFactories[ckConsoleKinds] = {};

namespace {

// The object names must match the Field list in the constructor, and the handler names the
// MainMethods table. The console items start disabled until EnableConsoles runs after a login.
constexpr char MainFormText[] = R"(object MainForm: TMainForm
  Left = 0
  Top = 0
  Width = 200
  Height = 100
  Caption = 'Moniteur'
  OnCreate = FormCreate
  OnDestroy = FormDestroy
  object PopupMenu1: TPopupMenu
    object mLogin: TMenuItem
      Caption = 'Authentification'
      OnClick = mLoginClick
    end
    object N2: TMenuItem
      Caption = '-'
    end
    object miTrace: TMenuItem
      Caption = 'Trace'
      Enabled = False
      OnClick = miTraceClick
    end
    object miProfiler: TMenuItem
      Caption = 'Profiler'
      Enabled = False
      OnClick = miProfilerClick
    end
    object miAutomate: TMenuItem
      Caption = 'Automate'
      Enabled = False
      OnClick = miAutomateClick
    end
    object miRecorder: TMenuItem
      Caption = 'Enregistreur'
      Enabled = False
      OnClick = miRecorderClick
    end
    object N1: TMenuItem
      Caption = '-'
    end
    object miExit: TMenuItem
      Caption = 'Quitter'
      OnClick = miExitClick
    end
  end
end
)";

} // namespace

// A resources.txt beside the program replaces the default folder altogether, even when it is
// empty. Its lines are joined by ";": "a", "b" on two lines give "a;b", with or without carriage
// returns.
std::string ResourceFolders()
{
    const std::string ListFile = ApplicationFolder() + "resources.txt";
    if (FileExists(ListFile)) {
        std::string Text;
        ReadFileContent(ListFile, Text);  // an unreadable list names no folder
        std::string Joined;
        std::size_t Start = 0;
        bool First = true;
        // A line break at the end of the file adds no entry, as Start then equals the size; a
        // blank line in between does add an empty one.
        while (Start < Text.size()) {
            std::size_t End = Text.find('\n', Start);
            if (End == std::string::npos)
                End = Text.size();
            std::string Line = Text.substr(Start, End - Start);
            if (!Line.empty() && Line.back() == '\r')
                Line.pop_back();
            if (!First)
                Joined += ';';
            Joined += Line;
            First = false;
            Start = End + 1;
        }
        return Joined;
    }
    std::string Folder = GetResourcesPath() + "default";
    // Folder ends in "default" or longer text here, so it is not empty and back() is valid.
    if (Folder.back() != '/')
        Folder += '/';
    return Folder;
}

void SetupResourceFolders()
{
    GlbResourceManager->SetDirectory(ResourceFolders());
}

// ---------------------------------------------------------------- TConsoleForm

void TConsoleForm::SessionEnded() { EndSession(SessionEndedText); }

void TConsoleForm::LoggedOut() { EndSession(LoggedOutText); }

// The note is set before DoSessionEnded so that the window's own handling can already show it.
void TConsoleForm::EndSession(const char* Why)
{
    FNoSessionNote = TranslateString(Why);
    DoSessionEnded();
}

void TConsoleForm::SessionStarted()
{
    FNoSessionNote.clear();
    DoSessionStarted();
}

// ---------------------------------------------------------------- TMainForm

TMainForm::TMainForm(TComponent* AOwner) : TForm(AOwner)
{
    InitializeForm(MainFormText, {Field(PopupMenu1, "PopupMenu1"), Field(mLogin, "mLogin"),
                                  Field(miTrace, "miTrace"), Field(miProfiler, "miProfiler"),
                                  Field(miAutomate, "miAutomate"), Field(miRecorder, "miRecorder"),
                                  Field(miExit, "miExit")});
}

// Called here while the object is still a whole TMainForm; by the time the base destructor runs,
// this class's members are gone.
TMainForm::~TMainForm()
{
    BeforeDestruction();
}

void TMainForm::FormCreate(TObject*)
{
    miRecorder->SetVisible(false);
    FSessionEnd = new TTimer(this);
    FSessionEnd->SetEnabled(false);
    FSessionEnd->SetInterval(50);
    FSessionEnd->OnTimer = MakeMethod(this, &TMainForm::SessionEndTimer);
    FXMLRPCHttpRequest = NewCaller();
    FTrayIconData.Wnd = Handle();
    FTrayIconData.uID = 0;
    FTrayIconData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    FTrayIconData.uCallbackMessage = WM_TRAYICON;
    FTrayIconData.hIcon = Application->Icon();
    FTrayIconData.szTip = Application->Title();
    // The result is kept so that FormDestroy removes the icon just when it was really added.
    FIconAdded = Shell_NotifyIcon(NIM_ADD, &FTrayIconData);
    SetupResourceFolders();
}

void TMainForm::FormDestroy(TObject*)
{
    // Lets the cleanup run once even if it is asked for twice. The flag is also set before the
    // logout, so an expiry reported during that call no longer starts the timer.
    if (std::exchange(FShutDown, true))
        return;
    CloseConsoles();
    Logout();
    if (FIconAdded)
        Shell_NotifyIcon(NIM_DELETE, &FTrayIconData);
    FIconAdded = false;
    FXMLRPCHttpRequest.reset();
}

void TMainForm::CloseConsoles()
{
    for (int K = 0; K < ckConsoleKinds; ++K) {
        TConsoleForm* Form = FConsoles[K];
        if (!Form)
            continue;
        // Close may lead to the window being freed, in which case Notification has already emptied
        // the slot; that is why the slot, and not Form, is tested before the delete.
        RunHandler([&] { Form->Close(); });
        // Closing asks for the window to be freed later; at the end there is
        // no later.
        if (FConsoles[K])
            delete FConsoles[K];
        FConsoles[K] = nullptr;
    }
}

void TMainForm::WndProc(TMessage& Message)
{
    if (Message.Msg == WM_TRAYICON) {
        TrayMessage(Message);
        return;
    }
    TForm::WndProc(Message);
}

void TMainForm::TrayMessage(const TMessage& Message)
{
    if (Message.LParam != WM_LBUTTONDOWN && Message.LParam != WM_RBUTTONDOWN)
        return;
    // No menu, and so no call, while a call is waited for.
    if (CallRunning())
        return;
    // Without the foreground, Windows would leave the popup menu open when the user clicks
    // elsewhere.
    SetForegroundWindow(Handle());
    // At the cursor, or at the icon's window when the keyboard asked.
    const TPoint P = NotificationMenuPoint(FTrayIconData.Wnd, FTrayIconData.uID);
    PopupMenu1->Popup(P.X, P.Y);
    // The empty message forces a task switch back to this window, so that the menu also behaves
    // when it is opened again right away.
    PostMessage(Handle(), WM_NULL, 0, 0);
}

// Windows registered by FreeNotification in ShowConsole are reported here when they are destroyed.
// Emptying the slot keeps FConsoles free of dangling pointers and lets the next ShowConsole make a
// new window.
void TMainForm::Notification(TComponent* AComponent, TOperation Operation)
{
    TForm::Notification(AComponent, Operation);
    if (Operation != opRemove)
        return;
    for (TConsoleForm*& Form : FConsoles)
        if (Form == AComponent)
            Form = nullptr;
}

// Does nothing when no session is open. A failed call is dropped, and the URL and caller are reset
// all the same, so the form ends up logged out either way.
void TMainForm::Logout()
{
    if (FCurrentURL.empty())
        return;
    // The server may be gone; the next login or the end goes on, and the
    // keys typed meanwhile with them.
    const TUntoldCallFailures Untold;
    try {
        FXMLRPCHttpRequest->Clear();
        FXMLRPCHttpRequest->Request()->SetMethodCall("info.logout");
        FXMLRPCHttpRequest->XMLCall(FCurrentURL);
    } catch (const std::exception&) {
    }
    FCurrentURL.clear();
    ReplaceCaller();
}

void TMainForm::ReplaceCaller()
{
    // The new session starts without an id; no window keeps the old caller.
    auto Fresh = NewCaller();
    // The windows get the new caller before the assignment below destroys the old one. The
    // automate console is left out, as ShowConsole gives it no caller either.
    for (int K : {ckTrace, ckProfiler})
        if (FConsoles[K])
            FConsoles[K]->SetXMLRPCHttpRequest(Fresh.get());
    FXMLRPCHttpRequest = std::move(Fresh);
    // An end of session met on the way (by the logout) is over with it.
    FSessionEnd->SetEnabled(false);
}

std::unique_ptr<TXMLRPCHttpRequest> TMainForm::NewCaller()
{
    auto Caller = std::make_unique<TXMLRPCHttpRequest>();
    Caller->OnSessionExpired = MakeMethod(this, &TMainForm::CallerSessionExpired);
    return Caller;
}

// Starts the timer and does no more, because ending the session here would destroy the caller that
// is still running this event. Events from an already replaced caller are ignored by the Sender
// test.
void TMainForm::CallerSessionExpired(TObject* Sender)
{
    // Told from inside the call, whose window shows the refusal first.
    if (Sender == FXMLRPCHttpRequest.get() && !FCurrentURL.empty() && !FShutDown)
        FSessionEnd->SetEnabled(true);
}

void TMainForm::SessionEndTimer(TObject*)
{
    // The timer stays enabled on this return, so the test is made again at the next tick, 50 ms
    // later.
    if (CallRunning() || InNestedAction())
        return;
    FSessionEnd->SetEnabled(false);
    SessionEnded();
}

// Once the URL is cleared a second call returns at once, so the consoles are told a single time
// per session.
void TMainForm::SessionEnded()
{
    if (FCurrentURL.empty())
        return;
    // No "info.logout": the server knows the session no more.
    FCurrentURL.clear();
    ReplaceCaller();
    EnableConsoles(false);
    for (TConsoleForm* Form : FConsoles)
        if (Form)
            Form->SessionEnded();
}

void TMainForm::EnableConsoles(bool LoggedOn)
{
    miTrace->SetEnabled(LoggedOn);
    miProfiler->SetEnabled(LoggedOn);
    miAutomate->SetEnabled(LoggedOn);
    miRecorder->SetEnabled(LoggedOn);
}

// Opens the window of a kind or brings the present one forward, and hands it the current URL and
// caller each time, since both may have changed since it was last shown.
void TMainForm::ShowConsole(TConsoleKind Kind)
{
    if (!FConsoles[Kind]) {
        if (!ConsoleFactories[Kind])
            return;
        FConsoles[Kind] = ConsoleFactories[Kind](this);
        FConsoles[Kind]->FreeNotification(this);
    }
    TConsoleForm* Form = FConsoles[Kind];
    // A window that cannot take the URL is destroyed, even one that was open before. The slot is
    // emptied first so that it does not point at a window being deleted.
    try {
        Form->SetServerURL(FCurrentURL);
    } catch (...) {
        FConsoles[Kind] = nullptr;
        delete Form;
        throw;
    }
    if (Kind != ckAutomate)
        Form->SetXMLRPCHttpRequest(FXMLRPCHttpRequest.get());
    Form->Show();
    Form->BringToFront();
}

// The old session is left before the dialog opens, so cancelling the login does not return to it:
// the menu items are disabled and the open consoles are told.
void TMainForm::mLoginClick(TObject*)
{
    Logout();
    FCurrentURL.clear();
    std::string URL;
    const bool LoggedOn = ExecuteHttpLogin(FXMLRPCHttpRequest.get(), URL);
    if (LoggedOn)
        FCurrentURL = URL;
    EnableConsoles(LoggedOn);
    if (!LoggedOn) {
        // Left logged out: an open console no longer has a session to call
        // with. One whose session the server ended keeps saying so.
        for (TConsoleForm* Form : FConsoles)
            if (Form && Form->HasSession())
                Form->LoggedOut();
        return;
    }
    for (TConsoleForm* Form : FConsoles)
        if (Form)
            Form->SessionStarted();
    miTraceClick(miTrace);
}

void TMainForm::miTraceClick(TObject*)
{
    ShowConsole(ckTrace);
}

void TMainForm::miProfilerClick(TObject*)
{
    ShowConsole(ckProfiler);
}

void TMainForm::miAutomateClick(TObject*)
{
    ShowConsole(ckAutomate);
}

void TMainForm::miRecorderClick(TObject*) {}

void TMainForm::miExitClick(TObject*)
{
    Close();
}

namespace {

// Links the handler names written in MainFormText to the methods; a handler added to the form text
// needs its entry here too.
constexpr TMethodEntry MainMethods[] = {
    PublishedHandler<&TMainForm::FormCreate>("FormCreate"),
    PublishedHandler<&TMainForm::FormDestroy>("FormDestroy"),
    PublishedHandler<&TMainForm::mLoginClick>("mLoginClick"),
    PublishedHandler<&TMainForm::miTraceClick>("miTraceClick"),
    PublishedHandler<&TMainForm::miProfilerClick>("miProfilerClick"),
    PublishedHandler<&TMainForm::miAutomateClick>("miAutomateClick"),
    PublishedHandler<&TMainForm::miRecorderClick>("miRecorderClick"),
    PublishedHandler<&TMainForm::miExitClick>("miExitClick"),
};

} // namespace

constinit const TClassInfo TMainForm::ClassInfo =
    MakeClassInfo<TMainForm>("TMainForm", &TForm::ClassInfo, {}, MainMethods);
constinit const TClassInfo TConsoleForm::ClassInfo =
    MakeClassInfo<TConsoleForm>("TConsoleForm", &TForm::ClassInfo);
