#pragma once

// The notification-area icon: added, changed and removed through
// Shell_NotifyIcon with the window and callback message that receive its
// mouse events, as the shell's own mouse messages (WM_LBUTTONDOWN, ...) in
// the message's LParam and the icon's identifier in its WParam.

#include "messages.h"

#include "units.h"

#include <cstdint>
#include <string>

class QIcon;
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
// each icon shows in a small window of its own (the icon and the tip) whose
// left or right press sends the owner the icon's mouse messages; closing
// that window from the desktop does nothing, deleting the icon removes it.
bool NotificationAreaAvailable();

class QWidget;
// The stand-in window of an icon of the desktop's area, or nullptr when
// the icon is in the real area (or missing).
QWidget* NotificationStandInWindow(HWND Wnd, unsigned ID);

// The area in use; installs another (not owned; nullptr restores the
// desktop's) and answers the one it replaces.
INotificationArea& NotificationArea();
INotificationArea* SetNotificationArea(INotificationArea* Area);

extern const TUnit UnitShellApi;
