#pragma once

// Numbered window messages. A window handle names a message target while it
// lives; a message posted to a handle is delivered later, in posting order,
// on the user-interface thread, and one sent is delivered at once. Handles
// are never reused, so a message that outlives its window is dropped.

#include "osthread.h"
#include "units.h"

#include <cstdint>

using HWND = std::uintptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

struct TMessage
{
    unsigned Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;
};

constexpr unsigned WM_NULL = 0x0000;
constexpr unsigned WM_DESTROY = 0x0002;
constexpr unsigned WM_SIZE = 0x0005;
constexpr unsigned WM_SETFOCUS = 0x0007;
constexpr unsigned WM_KILLFOCUS = 0x0008;
constexpr unsigned WM_PAINT = 0x000F;
constexpr unsigned WM_CLOSE = 0x0010;
constexpr unsigned WM_KEYDOWN = 0x0100;
constexpr unsigned WM_KEYUP = 0x0101;
constexpr unsigned WM_CHAR = 0x0102;
constexpr unsigned WM_COMMAND = 0x0111;
constexpr unsigned WM_TIMER = 0x0113;
constexpr unsigned WM_HSCROLL = 0x0114;
constexpr unsigned WM_VSCROLL = 0x0115;
constexpr unsigned WM_MOUSEMOVE = 0x0200;
constexpr unsigned WM_LBUTTONDOWN = 0x0201;
constexpr unsigned WM_LBUTTONUP = 0x0202;
constexpr unsigned WM_LBUTTONDBLCLK = 0x0203;
constexpr unsigned WM_RBUTTONDOWN = 0x0204;
constexpr unsigned WM_RBUTTONUP = 0x0205;
constexpr unsigned WM_RBUTTONDBLCLK = 0x0206;
constexpr unsigned WM_MBUTTONDOWN = 0x0207;
constexpr unsigned WM_MBUTTONUP = 0x0208;
constexpr unsigned WM_MBUTTONDBLCLK = 0x0209;
constexpr unsigned WM_MOUSEWHEEL = 0x020A;
constexpr unsigned WM_USER = 0x0400;
// The class library's own messages, above the numbers windows use.
constexpr unsigned CM_BASE = 0xB000;
constexpr unsigned CM_RELEASE = CM_BASE + 33;

// Scroll requests (the low word of WM_HSCROLL and WM_VSCROLL's WParam).
constexpr unsigned SB_LINEUP = 0;
constexpr unsigned SB_LINELEFT = 0;
constexpr unsigned SB_LINEDOWN = 1;
constexpr unsigned SB_LINERIGHT = 1;
constexpr unsigned SB_PAGEUP = 2;
constexpr unsigned SB_PAGELEFT = 2;
constexpr unsigned SB_PAGEDOWN = 3;
constexpr unsigned SB_PAGERIGHT = 3;
constexpr unsigned SB_THUMBPOSITION = 4;
constexpr unsigned SB_THUMBTRACK = 5;
constexpr unsigned SB_TOP = 6;
constexpr unsigned SB_LEFT = 6;
constexpr unsigned SB_BOTTOM = 7;
constexpr unsigned SB_RIGHT = 7;
constexpr unsigned SB_ENDSCROLL = 8;

constexpr unsigned LoWord(std::uintptr_t V) { return static_cast<unsigned>(V & 0xFFFF); }
constexpr unsigned HiWord(std::uintptr_t V) { return static_cast<unsigned>((V >> 16) & 0xFFFF); }
constexpr LPARAM MakeLParam(unsigned Lo, unsigned Hi)
{
    return static_cast<LPARAM>((Lo & 0xFFFF) | ((Hi & 0xFFFF) << 16));
}

// What a window handle delivers its messages to.
class IWindowTarget
{
public:
    virtual void WindowProc(TMessage& Message) = 0;

protected:
    ~IWindowTarget() = default;
};

// A new handle delivering to Target, until DeallocateHWnd. User-interface
// thread only.
HWND AllocateHWnd(IWindowTarget* Target);
// Ends the handle: messages still queued for it are dropped.
void DeallocateHWnd(HWND Handle);
// Whether Handle names a live window; any thread.
bool IsWindow(HWND Handle);
// The target of a live handle; nullptr when none. User-interface thread only.
IWindowTarget* WindowTarget(HWND Handle);

// Queues the message for Handle's target; any thread. False when Handle
// names no live window (nothing is queued).
bool PostMessage(HWND Handle, unsigned Msg, WPARAM WParam, LPARAM LParam);
// Delivers the message at once and answers its Result; 0 when Handle names
// no live window. User-interface thread only.
LRESULT SendMessage(HWND Handle, unsigned Msg, WPARAM WParam, LPARAM LParam);


// The message queue's unit.
extern const TUnit UnitMessages;
