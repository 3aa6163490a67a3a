#pragma once

// The application object and the screen: the message loop, the main form,
// the one place where exceptions from event handlers end, the cursor.

#include "callrunner.h"
#include "controls.h"
#include "dialogs.h"
#include "messages.h"

#include "classes.h"
#include "sysutils.h"
#include "units.h"

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

class QApplication;
class QCursor;
class QIcon;
class QEventLoop;
class TCustomForm;
class TMainMenu;
class TButton;
using HICON = const QIcon*;

class TApplication : public TComponent
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TApplication(TComponent* AOwner);
    ~TApplication() override;

    // Makes sure the platform's application exists (a test makes its own).
    void Initialize();

    const std::string& Title() const { return FTitle; }
    void SetTitle(std::string_view Value);
    // Whether Run shows the main form; a tray program keeps it hidden.
    bool ShowMainForm() const { return FShowMainForm; }
    void SetShowMainForm(bool Value) { FShowMainForm = Value; }
    // The first form created through CreateForm; closing it ends Run.
    TCustomForm* MainForm() const { return FMainForm; }
    void SetMainForm(TCustomForm* Value) { FMainForm = Value; }
    // Creates a form owned by the application into Reference; the first
    // becomes the main form.
    template <class T>
    void CreateForm(T*& Reference)
    {
        Reference = new T(this);
        if (!FMainForm)
            FMainForm = Reference;
    }
    // The icon the notification area shows for the program.
    HICON Icon() const { return FIcon; }
    // Loads the icon from an image file or a program resource path
    // (":/name"); raises EInvalidOperation "Cannot read icon %s".
    void LoadIcon(std::string_view FileName);

    // Runs the message loop until Terminate; at once when already terminated.
    void Run();
    // Ends the message loop (from a handler) or makes the next Run return.
    void Terminate();
    bool Terminated() const { return FTerminated; }
    // Handles every pending event and posted message, then returns.
    void ProcessMessages();

    // Where an exception from an event handler ends: OnException when set,
    // else the error box with the exception's message. EAbort is silent.
    void HandleException(const std::exception& E) noexcept;
    // The error box the default handling shows.
    void ShowException(const std::exception& E);
    // Replaces the default handling (not owned; nullptr restores it).
    class IExceptionHandler
    {
    public:
        virtual void ApplicationException(const std::exception& E) = 0;

    protected:
        ~IExceptionHandler() = default;
    };
    void SetOnException(IExceptionHandler* Handler) { FOnException = Handler; }

private:
    void ShowMainFormIfAsked();

    std::string FTitle = "Moniteur";
    bool FShowMainForm = true;
    bool FTerminated = false;
    bool FRunning = false;
    TCustomForm* FMainForm = nullptr;
    IExceptionHandler* FOnException = nullptr;
    QApplication* FOwnApp = nullptr;
    HICON FIcon = nullptr;  // owned
    friend class TCustomForm;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;
};

// The cursors: the standard shapes from 0 down to crSizeAll, the program's
// own at any other number.
using TCursor = int;
constexpr TCursor crDefault = 0;
constexpr TCursor crNone = -1;
constexpr TCursor crArrow = -2;
constexpr TCursor crCross = -3;
constexpr TCursor crIBeam = -4;
constexpr TCursor crSizeNESW = -6;
constexpr TCursor crSizeNS = -7;
constexpr TCursor crSizeNWSE = -8;
constexpr TCursor crSizeWE = -9;
constexpr TCursor crUpArrow = -10;
constexpr TCursor crHourGlass = -11;
constexpr TCursor crDrag = -12;
constexpr TCursor crNoDrop = -13;
constexpr TCursor crHSplit = -14;
constexpr TCursor crVSplit = -15;
constexpr TCursor crMultiDrag = -16;
constexpr TCursor crSQLWait = -17;
constexpr TCursor crNo = -18;
constexpr TCursor crAppStart = -19;
constexpr TCursor crHelp = -20;
constexpr TCursor crHandPoint = -21;
constexpr TCursor crSizeAll = -22;

// The Qt cursor of Cursor: a standard shape, or a custom one set through
// TScreen::SetCursors (the arrow when that index holds none).
QCursor QtCursorOf(TCursor Cursor);

class TScreen
{
public:
    TScreen();
    ~TScreen();
    TScreen(const TScreen&) = delete;
    TScreen& operator=(const TScreen&) = delete;

    // The cursor shown over every window of the program while it is not
    // crDefault (the hourglass while a call blocks).
    TCursor Cursor() const { return FCursor; }
    void SetCursor(TCursor Value);
    // Registers a custom cursor (at a number that is no standard shape) from
    // an image file or program resource with its hot spot; an image that
    // cannot be read, or a standard number, raises EInvalidOperation
    // "Cannot read cursor %s".
    void SetCursorImage(TCursor Index, std::string_view FileName, int HotX, int HotY);
    // Registers the program's cursor resource Name (image and hot spot) as
    // cursor Index; raises as SetCursorImage.
    void SetCursorResource(TCursor Index, std::string_view Name);
    bool HasCursor(TCursor Index) const;

    // The primary screen's area not taken by panels and task bars.
    struct TArea
    {
        int Left = 0, Top = 0, Right = 0, Bottom = 0;
    };
    TArea WorkArea() const;
    int Width() const;
    int Height() const;

    // The form that has the focus; nullptr when none of ours has it.
    TCustomForm* ActiveForm() const;
    // Every existing form, in creation order.
    int FormCount() const { return static_cast<int>(FForms.size()); }
    TCustomForm* Forms(int Index) const { return FForms[static_cast<std::size_t>(Index)]; }

private:
    friend class TCustomForm;
    friend QCursor QtCursorOf(TCursor Cursor);
    void AddCustomCursor(TCursor Index, const QCursor& Cursor);
    void AddForm(TCustomForm* Form);
    void RemoveForm(TCustomForm* Form);

    struct TCustomCursor;
    TCursor FCursor = crDefault;
    std::vector<TCustomForm*> FForms;
    std::vector<TCustomCursor*> FCustomCursors;  // owned
};

extern TApplication* Application;
extern TScreen* Screen;

// Reports an exception that a handler let out; never raises.
void HandleHandlerException(const std::exception& E) noexcept;

// Every slot, event override and timer callback runs through here, so no
// exception crosses Qt, as an action or a step of the one in progress
// (TCallActionScope).
template <class F>
void RunHandler(F&& Handler) noexcept
{
    const TCallActionScope Action;
    try {
        Handler();
    } catch (const std::exception& E) {
        HandleHandlerException(E);
    } catch (...) {
        HandleHandlerException(Exception("Unknown exception"));
    }
}

// ---------------------------------------------------------------- forms

enum TFormBorderStyle : std::uint8_t { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TPosition : std::uint8_t {
    poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter,
    poMainFormCenter, poOwnerFormCenter
};
// How far a second program's windows stand from the first one's, in
// pixels down and right (ProgramPlace); a third's twice as far.
constexpr int ProgramPlaceStep = 48;

enum TCloseAction : std::uint8_t { caNone, caHide, caFree, caMinimize };
enum TWindowState : std::uint8_t { wsNormal, wsMinimized, wsMaximized };
enum TBorderIcon : std::uint8_t { biSystemMenu, biMinimize, biMaximize, biHelp };
using TBorderIcons = TSet<TBorderIcon, 4>;

using TCloseEvent = TMethod<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = TMethod<void(TObject* Sender, bool& CanClose)>;

// A stored field of a form: the component of that name read from the
// description lands in the form's member.
struct TFormField
{
    const char* Name;
    void* Slot;
    bool (*Assign)(void* Slot, TComponent* Component);
};

template <class T>
TFormField Field(T*& Slot, const char* Name)
{
    return {Name, &Slot, [](void* S, TComponent* C) {
                T* Typed = dynamic_cast<T*>(C);
                *static_cast<T**>(S) = Typed;
                return Typed != nullptr;
            }};
}

// A window: a top-level control read from its stored description, shown
// modelessly (Show) or modally (ShowModal, ended by ModalResult).
class TCustomForm : public TWinControl
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TCustomForm(TComponent* AOwner);
    ~TCustomForm() override;

    // Reads the form from its stored description (text notation), fills
    // the fields, then runs OnCreate. A field whose component is missing or
    // of another class raises EComponentError "Component %s not found".
    void InitializeForm(std::string_view Description, std::initializer_list<TFormField> Fields = {});
    // Runs OnDestroy once. A form whose OnDestroy handler uses the form's
    // own members calls it first thing in its destructor.
    void BeforeDestruction();

    TFormBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TFormBorderStyle Value);
    // The title bar's buttons; without biSystemMenu it has none.
    TBorderIcons BorderIcons() const { return FBorderIcons; }
    void SetBorderIcons(TBorderIcons Value);
    TPosition Position() const { return FPosition; }
    void SetPosition(TPosition Value) { FPosition = Value; }
    TWindowState WindowState() const { return FWindowState; }
    // Kept until the form is shown when it is hidden.
    void SetWindowState(TWindowState Value);
    // The logical resolution of the screen the form is on.
    int PixelsPerInch() const;
    bool KeyPreview() const { return FKeyPreview; }
    void SetKeyPreview(bool Value) { FKeyPreview = Value; }
    TMainMenu* Menu() const { return FMenu; }
    void SetMenu(TMainMenu* Value);
    TWinControl* ActiveControl() const { return FActiveControl; }
    void SetActiveControl(TWinControl* Value);

    void SetVisible(bool Value) override;
    void Show();
    // Runs the form modally until ModalResult is set; answers it.
    TModalResult ShowModal();
    bool Modal() const { return FModalLoop != nullptr; }
    // A form shown modelessly while a modal window runs takes no input (the
    // modal window blocks every other one). With ModalAboveModal, showing
    // the form then makes it modal in its turn for as long as it shows: its
    // buttons work, and the windows below wait. Shown with no modal window
    // up, it stays modeless.
    bool ModalAboveModal() const { return FModalAboveModal; }
    void SetModalAboveModal(bool Value) { FModalAboveModal = Value; }
    TModalResult ModalResult() const { return FModalResult; }
    void SetModalResult(TModalResult Value);
    // Asks OnCloseQuery, then closes with OnClose's action; closing the
    // main form ends the application.
    void Close();
    bool CloseQuery();
    // Frees the form once the current handler has returned, and once no
    // handler below a dialog's or an error box's loop may hold it.
    void Release();
    // Closes the form once the action in progress has ended: a window that
    // must go because of what its handler met goes after the handler and
    // its error box, never under them.
    void CloseAfterAction();
    void BringToFront();

    // Runs the first enabled item with that shortcut in the form's menus;
    // answers whether one ran.
    virtual bool IsShortCut(TShortCut Value);
    // Enter and Escape: the default and cancel buttons; a button that has
    // the focus (Receiver) takes Enter itself.
    bool DialogKey(std::uint16_t Key, TWinControl* Receiver);

    QWidget* ClientWidget() const override;
    TRect ClientRect() const override;

    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    TCloseEvent OnClose;
    TCloseQueryEvent OnCloseQuery;
    TNotifyEvent OnDestroy;

    // A key that reached a control of this form while KeyPreview is on.
    void PreviewKeyDown(std::uint16_t& Key, TShiftState Shift) { KeyDown(Key, Shift); }
    void PreviewKeyUp(std::uint16_t& Key, TShiftState Shift) { KeyUp(Key, Shift); }
    void PreviewKeyPress(char32_t& Key) { KeyPress(Key); }

protected:
    // A release posted before the form's destruction began does not free it
    // again when a handler of OnDestroy runs a local loop, and one delivered
    // in a loop that a handler runs (an error box's) waits for every handler
    // to end; WM_SYSCOMMAND with SC_MAXIMIZE maximises the form.
    void WndProc(TMessage& Message) override;
    void Resize() override;
    void CaptionChanged() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    virtual void DoCreate();
    virtual void DoShow();
    virtual void DoHide();
    virtual void DoClose(TCloseAction& Action);
    friend class TFormWidget;
    // The window's own close request.
    bool UserClose();

private:
    void LayoutFrame();
    void PlaceOnShow();
    void ShowInState();
    void UpdateWindowFlags();
    // The border styles whose window the user cannot resize.
    bool FixedSize() const;
    int MenuBarHeight() const;
    TButton* FindButton(bool Default) const;

    TFormBorderStyle FBorderStyle = bsSizeable;
    TBorderIcons FBorderIcons = {biSystemMenu, biMinimize, biMaximize};
    TPosition FPosition = poDesigned;
    TWindowState FWindowState = wsNormal;
    bool FKeyPreview = false;
    bool FModalAboveModal = false;
    bool FDestroyed = false;
    bool FShowing = false;
    // Whether a designed place was moved apart from another program's.
    bool FPlacedApart = false;
    TMainMenu* FMenu = nullptr;
    TWinControl* FActiveControl = nullptr;
    TModalResult FModalResult = mrNone;
    QEventLoop* FModalLoop = nullptr;
    std::unique_ptr<QWidget> FClient;
};

class TForm : public TCustomForm
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TCustomForm::TCustomForm;
};

// RunHandler for a component's own event: nothing once the component (or
// the form owning it) is being destroyed.
template <class F>
void RunEvent(const TComponent* Component, F&& Handler) noexcept
{
    if (Component->HasState(csDestroying))
        return;
    RunHandler(std::forward<F>(Handler));
}

// The application's unit: Application and Screen.
extern const TUnit UnitForms;
