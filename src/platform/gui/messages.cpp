/*
 * Maps numeric window handles to message targets and carries messages to them. PostMessage queues
 * a copy on Pump and Deliver finds the target when the event loop reaches it, while SendMessage
 * calls the target within the caller's own call. Both depend on the Windows table, which exists
 * between InitializeMessages and FinalizeMessages.
 */
#include "messages.h"

#include "forms.h"

#include <QCoreApplication>
#include <QObject>

#include <mutex>
#include <unordered_map>

namespace {

struct TWindowTable
{
    std::mutex Lock;
    std::unordered_map<HWND, IWindowTarget*> Targets;
    HWND LastHandle = 0;
    // Lives on the user-interface thread: queued deliveries run there.
    QObject Pump;
};

TWindowTable* Windows = nullptr;

// The lock ends before the target is called, so a WindowProc may itself allocate, post or free
// handles; the mutex is not recursive.
IWindowTarget* TargetOf(HWND Handle)
{
    if (!Windows)
        return nullptr;
    std::scoped_lock Lock(Windows->Lock);
    auto It = Windows->Targets.find(Handle);
    return It == Windows->Targets.end() ? nullptr : It->second;
}

void Deliver(HWND Handle, TMessage& Message)
{
    // Looked up at delivery: the window may have gone since the post.
    IWindowTarget* Target = TargetOf(Handle);
    if (!Target)
        return;
    RunHandler([&] { Target->WindowProc(Message); });
}

void InitializeMessages()
{
    Windows = new TWindowTable;
}

void FinalizeMessages()
{
    // Windows is null before the table goes, and Qt discards the events still queued for Pump.
    delete std::exchange(Windows, nullptr);
}

} // namespace

HWND AllocateHWnd(IWindowTarget* Target)
{
    std::scoped_lock Lock(Windows->Lock);
    // The first handle is 1, leaving 0 to mean no window.
    const HWND Handle = ++Windows->LastHandle;
    Windows->Targets.emplace(Handle, Target);
    return Handle;
}

void DeallocateHWnd(HWND Handle)
{
    if (!Windows || Handle == 0)
        return;
    std::scoped_lock Lock(Windows->Lock);
    Windows->Targets.erase(Handle);
}

IWindowTarget* WindowTarget(HWND Handle)
{
    return TargetOf(Handle);
}

bool IsWindow(HWND Handle)
{
    return TargetOf(Handle) != nullptr;
}

bool PostMessage(HWND Handle, unsigned Msg, WPARAM WParam, LPARAM LParam)
{
    if (!IsWindow(Handle))
        return false;
    const TMessage Message{Msg, WParam, LParam, 0};
    // Queued events keep their posting order and may be posted from any thread.
    QMetaObject::invokeMethod(
        &Windows->Pump,
        [Handle, Message] {
            // The lambda's capture is const, but WindowProc needs a message it can write to; a
            // posted message's Result is discarded.
            TMessage Copy = Message;
            Deliver(Handle, Copy);
        },
        Qt::QueuedConnection);
    return true;
}

LRESULT SendMessage(HWND Handle, unsigned Msg, WPARAM WParam, LPARAM LParam)
{
    IWindowTarget* Target = TargetOf(Handle);
    if (!Target)
        return 0;
    TMessage Message{Msg, WParam, LParam, 0};
    // Called without RunHandler, so an exception from the target reaches the sender.
    Target->WindowProc(Message);
    return Message.Result;
}

const TUnit UnitMessages = {"messages", &InitializeMessages, &FinalizeMessages};
