#pragma once

// The cancel of a call whose transfer runs on a thread of its own. The
// thread is bound to one TCallCancel for the time of the call; whoever waits
// for the call cancels it from another thread, once, and every transfer the
// thread runs ends at once, that one and any it starts later (a retry, a
// second request, another transport), whatever carries it. A transport
// holds a TCancelHook for the time of each blocking step: how to end the
// step from another thread.

#include <functional>
#include <mutex>
#include <vector>

class TCancelHook;

class TCallCancel
{
public:
    TCallCancel() = default;
    TCallCancel(const TCallCancel&) = delete;
    TCallCancel& operator=(const TCallCancel&) = delete;

    // From any thread: ends the hooked steps now and every later one at its
    // start. Never raises; a second cancel changes nothing.
    void Cancel() noexcept;
    bool Cancelled() const noexcept;

    // Binds the calling thread to Cancel until it goes; the binding it
    // replaces comes back then.
    class TBinding
    {
    public:
        explicit TBinding(TCallCancel& Cancel) noexcept;
        ~TBinding();
        TBinding(const TBinding&) = delete;
        TBinding& operator=(const TBinding&) = delete;

    private:
        TCallCancel* FOuter;
    };

private:
    friend class TCancelHook;
    mutable std::mutex FLock;  // guards FCancelled and FHooks; a hook's abort runs under it
    bool FCancelled = false;
    std::vector<TCancelHook*> FHooks;
};

// Whether the call the calling thread works for was cancelled; false on a
// thread bound to none.
bool CallCancelled() noexcept;

// For its lifetime, the calling thread's cancel runs Abort (from the
// cancelling thread). Made after the cancel, it runs Abort at once, on this
// thread. Abort must end the blocking step without waiting for this thread
// and must not take a lock this thread holds while it makes or drops a hook.
// Nothing happens on a thread bound to no cancel.
class TCancelHook
{
public:
    explicit TCancelHook(std::function<void()> Abort);
    ~TCancelHook();
    TCancelHook(const TCancelHook&) = delete;
    TCancelHook& operator=(const TCancelHook&) = delete;

private:
    friend class TCallCancel;
    std::function<void()> FAbort;
    TCallCancel* FCancel;
};
