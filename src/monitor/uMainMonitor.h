#pragma once

// The program's hidden main window: its notification-area icon and popup
// menu, the one shared HTTP caller, the login and logout, the console
// windows it owns and the order in which the program ends.

#include "forms.h"
#include "shellapi.h"

#include <memory>
#include <string>

class TMenuItem;
class TPopupMenu;
class TTimer;
class TXMLRPCHttpRequest;

// A console window opened from the icon's menu: one at a time per kind,
// owned by the main form, freed when the user closes it.
class TConsoleForm : public TForm
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TForm::TForm;

    // The server's base service address; a window that cannot bind to it raises.
    virtual void SetServerURL(std::string_view) {}
    // The shared caller, handed on again whenever it is replaced.
    virtual void SetXMLRPCHttpRequest(TXMLRPCHttpRequest*) {}
    // The server ended the session: nothing shown may pass for what the
    // server holds now, and the window calls nothing until a login, saying
    // why (SessionEndedText) meanwhile.
    void SessionEnded();
    // The user logged out and no login followed: the same, said so
    // (LoggedOutText).
    void LoggedOut();
    // A login opened a new session: the window calls the server again, and
    // the note of an ended session no longer holds.
    void SessionStarted();
    // Whether the window may call the server: false from the end of a
    // session to the next login.
    bool HasSession() const { return FNoSessionNote.empty(); }
    // Why it may not (translated); empty while it may.
    const std::string& NoSessionNote() const { return FNoSessionNote; }

protected:
    // The window empties what it showed of the ended session and says
    // NoSessionNote.
    virtual void DoSessionEnded() {}
    virtual void DoSessionStarted() {}

private:
    void EndSession(const char* Why);

    std::string FNoSessionNote;
};

// What a console's status line says of a write the user cancelled: it had
// been sent, and a server that was only slow carries it out all the same.
inline constexpr char CommandCancelledText[] = "Annulé : le serveur peut encore exécuter la commande";

// What a console's status line says once the server has ended the session:
// what it showed was emptied with it.
inline constexpr char SessionEndedText[] = "Session terminée par le serveur : reconnectez-vous (Authentification)";

// What it says once the user has logged out without logging in again.
inline constexpr char LoggedOutText[] = "Déconnecté : reconnectez-vous (Authentification)";

enum TConsoleKind { ckTrace, ckProfiler, ckAutomate, ckConsoleKinds };

// Makes the console of a kind; each console's unit fills its slot when it
// starts. An empty slot makes the menu entry open nothing.
using TConsoleFactory = TConsoleForm* (*)(TComponent* Owner);
extern TConsoleFactory ConsoleFactories[ckConsoleKinds];

constexpr unsigned WM_TRAYICON = WM_USER + 1;

class TMainForm : public TForm
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TMainForm(TComponent* AOwner);
    ~TMainForm() override;

    const std::string& CurrentURL() const { return FCurrentURL; }
    TXMLRPCHttpRequest* XMLRPCHttpRequest() const { return FXMLRPCHttpRequest.get(); }
    // The open console of a kind, or nullptr.
    TConsoleForm* Console(TConsoleKind Kind) const { return FConsoles[Kind]; }
    const TNotifyIconData& TrayIconData() const { return FTrayIconData; }

    TPopupMenu* PopupMenu1 = nullptr;
    TMenuItem* mLogin = nullptr;
    TMenuItem* miTrace = nullptr;
    TMenuItem* miProfiler = nullptr;
    TMenuItem* miAutomate = nullptr;
    TMenuItem* miRecorder = nullptr;
    TMenuItem* miExit = nullptr;

    void FormCreate(TObject* Sender);
    void FormDestroy(TObject* Sender);
    void mLoginClick(TObject* Sender);
    void miTraceClick(TObject* Sender);
    void miProfilerClick(TObject* Sender);
    void miAutomateClick(TObject* Sender);
    void miRecorderClick(TObject* Sender);
    void miExitClick(TObject* Sender);

    // Sends "info.logout" when a session is open (failures ignored) and
    // replaces the caller, handing the new one to the open consoles first.
    void Logout();
    // What the program does once the server has ended the session (a
    // restart, the session's end): shows itself logged out, as after a
    // cancelled login, and empties the consoles of the old session's data.
    // Nothing is sent; the caller is replaced as Logout replaces it.
    void SessionEnded();
    // Opens the console of a kind (or brings it forward), bound to the
    // current address and caller.
    void ShowConsole(TConsoleKind Kind);

protected:
    void WndProc(TMessage& Message) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    void TrayMessage(const TMessage& Message);
    void CloseConsoles();
    // Hands a new caller to the consoles and frees the old one.
    void ReplaceCaller();
    // Makes a caller of the program's, its end of session watched.
    std::unique_ptr<TXMLRPCHttpRequest> NewCaller();
    void CallerSessionExpired(TObject* Sender);
    void SessionEndTimer(TObject* Sender);
    // Sets the console entries to the login state.
    void EnableConsoles(bool LoggedOn);

    std::string FCurrentURL;
    std::unique_ptr<TXMLRPCHttpRequest> FXMLRPCHttpRequest;
    TNotifyIconData FTrayIconData;
    bool FIconAdded = false;
    bool FShutDown = false;
    TConsoleForm* FConsoles[ckConsoleKinds] = {};
    // Waits for the event loop's top to show the end of a session: until
    // then a call or a dialog may still hold what it changes.
    TTimer* FSessionEnd = nullptr;
};

// Points the image resource manager at the folders of "resources.txt"
// beside the program, else at its "resources/default/" folder.
void SetupResourceFolders();
// The folder list that SetupResourceFolders sets.
std::string ResourceFolders();
