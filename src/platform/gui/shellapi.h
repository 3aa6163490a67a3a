#pragma once

// The notification-area icon: added, changed and removed through
// Shell_NotifyIcon with the window and callback message that receive its
// mouse events, as the shell's own mouse messages (WM_LBUTTONDOWN, ...) in
// the message's LParam and the icon's identifier in its WParam.

#include "messages.h"
#include "types.h"

#include "units.h"

#include <cstdint>
#include <string>
#include <string_view>

class QIcon;
class TIcon;
using HICON = const QIcon*;

constexpr unsigned NIM_ADD = 0;
constexpr unsigned NIM_MODIFY = 1;
constexpr unsigned NIM_DELETE = 2;

constexpr unsigned NIF_MESSAGE = 0x1;
constexpr unsigned NIF_ICON = 0x2;
constexpr unsigned NIF_TIP = 0x4;

struct TNotifyIconData
{
    unsigned cbSize = sizeof(TNotifyIconData);
    HWND Wnd = 0;
    unsigned uID = 0;
    unsigned uFlags = 0;
    unsigned uCallbackMessage = 0;
    HICON hIcon = nullptr;  // not owned; copied when the icon is set
    std::string szTip;
};

// Where icons are shown: the desktop's notification area, or a test's fake.
class INotificationArea
{
public:
    virtual ~INotificationArea() = default;
    // Whether the desktop shows icons at all.
    virtual bool Available() const = 0;
    // Each answers false when refused (an existing or a missing icon, no area).
    virtual bool Add(const TNotifyIconData& Data) = 0;
    virtual bool Modify(const TNotifyIconData& Data) = 0;
    virtual bool Delete(const TNotifyIconData& Data) = 0;
};

// Adds, changes or removes the icon named by Data's window and identifier;
// NIF_ flags say which of message, icon and tip are given. False when the
// area refuses or is missing.
bool Shell_NotifyIcon(unsigned Message, const TNotifyIconData* Data);

// Whether icons can be shown. Where the desktop has no notification area,
// each icon shows in a small window of its own (the icon and the tip), in
// the bottom-right corner of the work area and above no other window, whose
// left or right press sends the owner the icon's mouse messages; closing
// that window from the desktop sends the owner WM_CLOSE (the window stays
// while the icon does), deleting the icon removes it.
bool NotificationAreaAvailable();

class QWidget;
// The stand-in window of an icon of the desktop's area, or nullptr when
// the icon is in the real area (or missing).
QWidget* NotificationStandInWindow(HWND Wnd, unsigned ID);
// Where a menu asked for through the icon opens: at the cursor, or at the
// stand-in window when a key pressed in it asked for the menu.
TPoint NotificationMenuPoint(HWND Wnd, unsigned ID);
// The folder in which the stand-in windows of the user's programs that share
// a display take their places side by side (one lock file per place), and
// the programs their own places (ProgramPlace); by default the user's
// runtime folder, none on an offscreen display. Empty: the windows of this
// program alone stand side by side, and the program takes place 0. The
// program's place is given back, to be taken again in the new folder.
void SetStandInPlaceFolder(std::string_view Folder);
// The program's place among the user's programs on the display: 0 for the
// first, 1 for a second started while the first runs, and so on, so that
// their windows can stand apart; taken at the first ask and held until the
// program ends, however it ends. 0 where places are not shared, or when the
// lock files cannot be had.
int ProgramPlace();

// The area in use; installs another (not owned; nullptr restores the
// desktop's) and answers the one it replaces.
INotificationArea& NotificationArea();
INotificationArea* SetNotificationArea(INotificationArea* Area);

// The small (16 x 16) icon of the files of an extension (with its dot),
// from the desktop's conventions: the type of the extension in the shared
// MIME database, its icon from the icon theme (the type's icon name, else its
// generic one). An extension the database does not know takes a generic icon
// by its family (documents, programs, help, settings and text, scripts,
// libraries, fonts), else the icon of an unknown file. False when the theme
// has none.
bool GetExtensionSmallIcon(std::string_view Ext, TIcon& Icon);
// The small icon the desktop shows for a file; false when none.
bool GetFileSmallIcon(std::string_view FileName, TIcon& Icon);
// Opens documents with the program associated with them (the shell's
// "open" verb): the desktop's by default, a test's recorder instead.
class IShellOpener
{
public:
    virtual ~IShellOpener() = default;
    // FileName is a local file name, never read as an address. False when
    // the desktop refuses.
    virtual bool OpenFile(std::string_view FileName) = 0;
};

// Opens FileName through the opener in use; false without one (the unit
// not started) or when it refuses.
bool ShellOpenFile(std::string_view FileName);
// Installs Opener (not owned; nullptr restores the desktop's) and answers
// the one it replaces.
IShellOpener* SetShellOpener(IShellOpener* Opener);

extern const TUnit UnitShellApi;
