#pragma once

// The test kit: scripted dialogs that record what they were shown, a fake
// notification area whose icons a test presses, and helpers that find,
// click and type into controls and grab windows into images.

#include "controls.h"
#include "dialogs.h"
#include "evtsounds.h"
#include "prnspool.h"
#include "shellapi.h"

#include "format.h"
#include "sysutils.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Records every dialog and answers from queues; an empty queue answers as
// a user cancelling. Installs itself for its lifetime.
class TScriptedDialogs final : public IDialogService
{
public:
    TScriptedDialogs();
    ~TScriptedDialogs() override;
    TScriptedDialogs(const TScriptedDialogs&) = delete;
    TScriptedDialogs& operator=(const TScriptedDialogs&) = delete;

    struct TShown
    {
        std::string Kind;  // "message", "dialog", "query", "file", "error"
        std::string Title;
        std::string Text;
    };
    const std::vector<TShown>& Shown() const { return FShown; }
    // The texts of the error boxes shown, in order.
    std::vector<std::string> Errors() const;
    void Clear() { FShown.clear(); }

    std::deque<TModalResult> Answers;            // for MessageDlg
    std::deque<std::string> Queries;             // accepted InputQuery values
    std::deque<std::string> Files;               // accepted file dialogs' names
    std::vector<TFileDialogRequest> FileRequests;  // what the file dialogs were asked

    void ShowMessage(std::string_view Title, std::string_view Message) override;
    TModalResult MessageDlg(std::string_view Title, std::string_view Message, TMsgDlgType Type,
                            TMsgDlgButtons Buttons) override;
    bool InputQuery(std::string_view Caption, std::string_view Prompt, std::string& Value) override;
    bool FileDialog(TFileDialogRequest& Request) override;
    void ShowException(std::string_view Title, std::string_view Message) override;

private:
    IDialogService* FPrevious;
    std::vector<TShown> FShown;
};

// Error boxes as real modal windows with an "OK" button (the default one),
// which Answer closes as a person would: a key, a click. Installs itself for
// its lifetime; the other dialogs answer as cancelled.
class TAnsweredErrorBoxes final : public IDialogService
{
public:
    using TAnswer = std::function<void(TCustomForm& Box, TWinControl& Ok)>;
    explicit TAnsweredErrorBoxes(TAnswer Answer);
    ~TAnsweredErrorBoxes() override;
    TAnsweredErrorBoxes(const TAnsweredErrorBoxes&) = delete;
    TAnsweredErrorBoxes& operator=(const TAnsweredErrorBoxes&) = delete;

    // The texts of the boxes shown, in order.
    const std::vector<std::string>& Errors() const { return FErrors; }

    void ShowMessage(std::string_view, std::string_view) override {}
    TModalResult MessageDlg(std::string_view, std::string_view, TMsgDlgType, TMsgDlgButtons) override
    {
        return mrCancel;
    }
    bool InputQuery(std::string_view, std::string_view, std::string&) override { return false; }
    bool FileDialog(TFileDialogRequest&) override { return false; }
    void ShowException(std::string_view Title, std::string_view Message) override;

private:
    TAnswer FAnswer;
    IDialogService* FPrevious;
    std::vector<std::string> FErrors;
};

// A notification area that keeps its icons in memory; Press sends an
// icon's owner the mouse messages a user's press would. Installs itself
// for its lifetime.
class TFakeNotificationArea final : public INotificationArea
{
public:
    explicit TFakeNotificationArea(bool Available = true);
    ~TFakeNotificationArea() override;
    TFakeNotificationArea(const TFakeNotificationArea&) = delete;
    TFakeNotificationArea& operator=(const TFakeNotificationArea&) = delete;

    struct TIcon
    {
        HWND Wnd = 0;
        unsigned ID = 0;
        unsigned CallbackMessage = 0;
        bool HasIcon = false;
        std::string Tip;
    };
    const std::vector<TIcon>& Icons() const { return FIcons; }

    // Posts Mouse (WM_LBUTTONDOWN, ...) to the icon's window with its
    // callback message; false when no such icon.
    bool Press(HWND Wnd, unsigned ID, unsigned Mouse);

    bool Available() const override { return FAvailable; }
    bool Add(const TNotifyIconData& Data) override;
    bool Modify(const TNotifyIconData& Data) override;
    bool Delete(const TNotifyIconData& Data) override;

private:
    TIcon* Find(const TNotifyIconData& Data);

    INotificationArea* FPrevious;
    bool FAvailable;
    std::vector<TIcon> FIcons;
};

class QObject;
class TCustomForm;
class TMenuItem;

// The component of that name owned by Root; raises EComponentError
// "Component %s not found" when there is none of class T.
template <class T = TControl>
T* FindControl(TComponent* Root, std::string_view Name)
{
    T* C = dynamic_cast<T*>(Root->FindComponent(Name));
    if (!C)
        throw EComponentError(Format("Component %s not found", {std::string(Name)}));
    return C;
}

// A left click at the control's centre (or at X, Y), as the mouse gives it.
void ClickControl(TControl* Control);
void ClickControlAt(TControl* Control, int X, int Y, TMouseButton Button = mbLeft);
// The same click with the keys of Keys (ssShift, ssCtrl, ssAlt) held.
void ClickControlAt(TControl* Control, int X, int Y, TMouseButton Button, TShiftState Keys);
void DoubleClickControlAt(TControl* Control, int X, int Y);
// The halves of a click, for drags: a press at (X, Y), moves, a release.
void MousePressAt(TControl* Control, int X, int Y, TMouseButton Button = mbLeft);
void MouseReleaseAt(TControl* Control, int X, int Y, TMouseButton Button = mbLeft);
// A press and its release taking the window system's path, as a real mouse
// gives them: between the two the program sees the button held
// (QGuiApplication::mouseButtons). Control's window must be shown.
void MouseHoldAt(TControl* Control, int X, int Y, TMouseButton Button = mbLeft);
void MouseLetGoAt(TControl* Control, int X, int Y, TMouseButton Button = mbLeft);
// The mouse moved to (X, Y) of Control with the buttons of Held (ssLeft,
// ssRight, ssMiddle) down: a hover without them, a drag with them. The first
// move onto a control tells it the mouse entered.
void MouseMoveAt(TControl* Control, int X, int Y, TShiftState Held = {});
// The mouse left Control.
void MouseLeave(TControl* Control);
// The wheel turned at (X, Y) of Control by Notches (positive away from the
// user, 120 units each), as the mouse gives it.
void MouseWheelAt(TControl* Control, int X, int Y, int Notches);
// A context-menu request at (X, Y) of Control, as a right click or the menu
// key gives it.
void ContextMenuRequestAt(TControl* Control, int X, int Y);
// A key press and release with the focus on Control (the focused one
// when Control is nullptr).
void PressKey(TWinControl* Control, std::uint16_t Key, TShiftState Shift = {});
// A key pressed with the focus on Control whose release comes ReleaseAfterMs
// later, as a person's does when the press starts something that lasts (a
// server call): the release then arrives while it runs. Returns once the
// press has been handled and the release sent.
void PressKeySlowly(TWinControl* Control, std::uint16_t Key, int ReleaseAfterMs);
// Each character of Text typed into Control.
void TypeText(TWinControl* Control, std::string_view Text);
// A key press and release taking the window system's path, as the keyboard
// gives them: they reach the list or menu open, if one is, else the focus
// of the window that has the keyboard.
void PressKeyFromKeyboard(std::uint16_t Key, TShiftState Shift = {});
// Each character of Text typed on the keyboard, as PressKeyFromKeyboard.
void TypeFromKeyboard(std::string_view Text);
// A left click at the control's centre taking the window system's path, as
// the mouse gives it: an open list or menu takes it, if one is.
void ClickFromMouse(TControl* Control);
// Activates Form's window and waits until it has the keyboard, as a person
// waits for a window to come up before typing; false when it does not.
bool TakeTheKeyboard(TCustomForm& Form);
// What the title bar's close button or Alt+F4 sends Form's window: the
// window system's close request, which goes nowhere while a modal window
// blocks it.
void CloseFromWindowSystem(TCustomForm& Form);

// Runs Step, once, from the wait of a server call as soon as its progress
// window shows, as a person sees it come up before pressing a key. Watches
// for as long as it lives.
class TOnCallProgress final
{
public:
    explicit TOnCallProgress(std::function<void(TCustomForm& Progress)> Step);
    ~TOnCallProgress();
    TOnCallProgress(const TOnCallProgress&) = delete;
    TOnCallProgress& operator=(const TOnCallProgress&) = delete;
    bool Ran() const { return FRan; }

private:
    std::function<void(TCustomForm&)> FStep;
    std::unique_ptr<QObject> FPoll;
    bool FRan = false;
};
// Chooses a menu item as the user would.
void ChooseMenuItem(TMenuItem* Item);
// Runs Form modally; Script runs once the modal loop has started and must
// end it (a click, ModalResult). Answers the modal result.
TModalResult RunModal(TCustomForm& Form, std::function<void()> Script);
// Runs Script once the next nested event loop has started (a popup's
// tracking loop, a modal form): the call that starts the loop follows this
// one. Script must end that loop or let it end.
void RunInNextLoop(std::function<void()> Script);
// Writes the control's window as a PNG image; answers whether it was written.
bool GrabToPng(TControl* Control, std::string_view FileName);
// The image GrabToPng writes, for pixel checks.
std::unique_ptr<TBitmap> GrabImage(TControl* Control);

// Records the files opened with the shell's "open" verb instead of opening
// them. Installs itself for its lifetime.
class TRecordingShellOpener final : public IShellOpener
{
public:
    TRecordingShellOpener();
    ~TRecordingShellOpener() override;
    TRecordingShellOpener(const TRecordingShellOpener&) = delete;
    TRecordingShellOpener& operator=(const TRecordingShellOpener&) = delete;

    bool OpenFile(std::string_view FileName) override;

    std::vector<std::string> Opened;
    bool Result = true;

private:
    IShellOpener* FPrevious;
};

// Records the event sounds asked for ("stop", "play <name>") instead of
// playing them. Installs itself for its lifetime.
class TRecordingEventSounds final : public IEventSounds
{
public:
    TRecordingEventSounds();
    ~TRecordingEventSounds();
    TRecordingEventSounds(const TRecordingEventSounds&) = delete;
    TRecordingEventSounds& operator=(const TRecordingEventSounds&) = delete;

    void Stop() override;
    void Play(std::string_view Name) override;

    std::vector<std::string> Asked;

private:
    IEventSounds* FPrevious;
};

// A print service that prints into PDF files: each job becomes
// "job-<n>.pdf" in the output folder, written with QPdfWriter at the
// configured resolution and paper (an aborted job leaves no PDF). Printers,
// the default's answer and refusing drivers are set by the test. Installs
// itself for its lifetime; contact with a print server never happens.
class TFakePrintService final : public IPrintService
{
public:
    explicit TFakePrintService(std::string OutputFolder);
    ~TFakePrintService() override;
    TFakePrintService(const TFakePrintService&) = delete;
    TFakePrintService& operator=(const TFakePrintService&) = delete;

    struct TPrinter
    {
        std::string Name;
        bool RefuseOpen = false;
        bool RefuseDeviceMode = false;
        bool RefuseIC = false;
        bool RefuseDC = false;
        // The driver's settings.
        TDeviceMode Mode{DM_COPIES | DM_ORIENTATION | DM_PAPERSIZE | DM_COLLATE, DMORIENT_PORTRAIT, DMPAPER_A4, 1};
    };
    struct TJob
    {
        std::string Printer;
        std::string Title;
        int Pages = 0;
        short Copies = 1;
        short Orientation = DMORIENT_PORTRAIT;
        short PaperSize = DMPAPER_A4;
        bool Aborted = false;
        bool Ended = false;
        std::string FileName;  // the PDF once the document ended
    };

    std::vector<TPrinter> Printers;
    // The default's answer: DefaultName with dpaFound.
    TDefaultPrinterAnswer DefaultAnswer = dpaFound;
    std::string DefaultName;
    int DefaultError = 5;
    int Resolution = 300;
    // The printable page's offsets from the paper's edges, in millimetres.
    double OffsetLeftMm = 5, OffsetTopMm = 5, OffsetRightMm = 5, OffsetBottomMm = 5;
    std::vector<std::string> Fonts = {"DejaVu Sans", "Liberation Serif"};
    // Every job begun, in order.
    std::vector<TJob> Jobs;
    // Called when a page starts, with the job and its new page count.
    std::function<void(const TJob& Job)> OnPage;

    TPrinter& AddPrinter(std::string_view Name);
    const std::string& OutputFolder() const { return FOutputFolder; }

    std::vector<std::string> PrinterNames() override;
    TDefaultPrinterAnswer DefaultPrinter(std::string& Name, int& ErrorCode) override;
    std::unique_ptr<IPrinterHandle> OpenPrinter(std::string_view Name) override;
    std::unique_ptr<IPrintContext> CreateIC(std::string_view Name, const TDeviceMode* Mode) override;
    std::unique_ptr<IPrintJob> CreateDC(std::string_view Name, const TDeviceMode* Mode) override;

private:
    TPrinter* Find(std::string_view Name);

    IPrintService* FPrevious;
    std::string FOutputFolder;
};
