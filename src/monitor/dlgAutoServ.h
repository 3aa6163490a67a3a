#pragma once

// The automation window: starts, stops and notifies the automation service
// of the server the monitor is logged into, and shows its messages and
// scheduled tasks, refreshed every second while "Actualiser" is down (a
// refresh cancelled or failed releases it). It talks to the service over the
// inter-process protocol through its own client, each call through the call
// runner; a call the user cancelled is said in the status bar, a command's
// with the warning that the server may still carry it out.

#include "uMainMonitor.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TAutomateMonitor;
class TListView;
class TPageControl;
class TStatusBar;
class TTabSheet;
class TTimer;
class TToolBar;
class TToolButton;
class TXMLRPCHttpRequest;

class TfrmAutoServ : public TConsoleForm
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TfrmAutoServ(TComponent* AOwner);
    ~TfrmAutoServ() override;

    // Binds the window to the server address: the configured service, else
    // the one the server's services document gives, else the one the user
    // adds in the add-server dialog. The configured service of the address's
    // host without its web port serves too. Raises when none can be had.
    void SetServerURL(std::string_view Value) override;
    TAutomateMonitor* AutomateMonitor() const { return glbAutomateMonitor.get(); }

    TToolBar* ToolBar1 = nullptr;
    TToolButton* btnRefresh = nullptr;
    TToolButton* tbStart = nullptr;
    TToolButton* tbStop = nullptr;
    TToolButton* tbNotify = nullptr;
    TStatusBar* StatusBar1 = nullptr;
    TPageControl* PageControl1 = nullptr;
    TTabSheet* tsMessages = nullptr;
    TTabSheet* tsTasks = nullptr;
    TListView* lvAutomateMessages = nullptr;
    TListView* ListView1 = nullptr;
    TTimer* TimerRefresh = nullptr;

    void FormCreate(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void FormDestroy(TObject* Sender);
    void tbStartClick(TObject* Sender);
    void tbStopClick(TObject* Sender);
    void tbNotifyClick(TObject* Sender);
    void btnRefreshClick(TObject* Sender);
    void TimerRefreshTimer(TObject* Sender);

protected:
    // The lists emptied, the automatic refresh stopped and the status line
    // saying why, until a new login: without a session nothing is sent.
    void DoSessionEnded() override;
    void DoSessionStarted() override;

private:
    // What the status line shows, held with its text: a note that a later
    // event ends is known by its kind, never read back from the line.
    enum TStatusKind {
        skNone,
        skDone,             // a command's result, or its cancel
        skRefreshCancelled, // ended by the next refresh the service answers
        skFailure,          // a refresh's failure: likewise
        skCommandFailure,   // likewise, and a failed refresh leaves it
        skNoSession,        // why nothing is sent, until a login
    };
    // Runs the list command of a tab through the call runner. A cancel is
    // said in the status bar and raised again, the list left as it was; a
    // failure empties the list, shows in the status bar and is raised again.
    void RunRefresh(const TTabSheet* Tab, TListView* List, void (TAutomateMonitor::*Refresh)());
    void RefreshMessageList();
    void RefreshTaskList();
    // Runs the command of a tool button; the status panel shows Done
    // translated, or the error, or that the user cancelled it.
    void RunCommand(const TToolButton* Button, bool (TAutomateMonitor::*Command)(), std::string_view Done);
    void StopRefresh();
    // Shows Text in the status panel as a status of Kind; without a session
    // the panel keeps saying why until a login.
    void SetStatus(TStatusKind Kind, const std::string& Text = {});
    // After a refresh the service answered: a failure shown no longer tells
    // the service's state.
    void RefreshAnswered();
    // After a refresh the service refused or that failed, its Error.
    void RefreshFailed(const std::string& Error);

    std::unique_ptr<TAutomateMonitor> glbAutomateMonitor;
    TStatusKind FStatusKind = skNone;
};

// The open automation window, or nullptr.
TfrmAutoServ* AutomateServerForm();

// Opens the automation window bound to the server address (or binds the
// open one again and brings it up). A binding failure frees the window and
// raises. The caller is accepted and not used: the window does not talk HTTP.
void ShowAutomateServer(std::string_view URL, TXMLRPCHttpRequest* Caller, bool Modal);

extern const TUnit UnitDlgAutoServ;
