#pragma once

// The application object and the screen: the message loop, the main form,
// the one place where exceptions from event handlers end, the cursor.

#include "messages.h"

#include "sysutils.h"
#include "units.h"

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

class QApplication;
class QCursor;
class TCustomForm;

class TApplication
{
public:
    TApplication();
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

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
};

// The cursors: the standard shapes below 0, the program's own from 1 up.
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
    // Registers a custom cursor (Index > 0) from an image file or program
    // resource with its hot spot; an image that cannot be read raises
    // EInvalidOperation "Cannot read cursor %s".
    void SetCursorImage(TCursor Index, std::string_view FileName, int HotX, int HotY);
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
// exception crosses Qt.
template <class F>
void RunHandler(F&& Handler) noexcept
{
    try {
        Handler();
    } catch (const std::exception& E) {
        HandleHandlerException(E);
    } catch (...) {
        HandleHandlerException(Exception("Unknown exception"));
    }
}

// The application's unit: Application and Screen.
extern const TUnit UnitForms;
