/*
 * Ends blocking work from another thread. Each thread holds a pointer to its current cancel; hooks
 * made on that thread join its list, and Cancel runs their aborts.
 */
#include "callcancel.h"

#include <algorithm>
#include <utility>

namespace {

// Constant-initialised, with nothing to destroy.
thread_local TCallCancel* ThreadCancel = nullptr;

} // namespace

void TCallCancel::Cancel() noexcept
{
    std::scoped_lock Guard(FLock);
    if (FCancelled)
        return;
    FCancelled = true;
    for (TCancelHook* Hook : FHooks)
        Hook->FAbort();
}

bool TCallCancel::Cancelled() const noexcept
{
    std::scoped_lock Guard(FLock);
    return FCancelled;
}

TCallCancel::TBinding::TBinding(TCallCancel& Cancel) noexcept : FOuter(std::exchange(ThreadCancel, &Cancel)) {}

TCallCancel::TBinding::~TBinding()
{
    ThreadCancel = FOuter;
}

bool CallCancelled() noexcept
{
    return ThreadCancel && ThreadCancel->Cancelled();
}

TCancelHook::TCancelHook(std::function<void()> Abort) : FAbort(std::move(Abort)), FCancel(ThreadCancel)
{
    if (!FCancel)
        return;
    std::scoped_lock Guard(FCancel->FLock);
    // Flag and list share one lock, so a hook is either listed when Cancel walks the list or sees
    // the flag here.
    if (FCancel->FCancelled) {
        FAbort();
        return;
    }
    FCancel->FHooks.push_back(this);
}

TCancelHook::~TCancelHook()
{
    if (!FCancel)
        return;
    // Waits out a running Cancel, which may still call FAbort.
    std::scoped_lock Guard(FCancel->FLock);
    std::erase(FCancel->FHooks, this);
}
