/*
 * Bounds waits on other threads, by polling a condition or by a flag under a mutex.
 */
#include "waiting.h"

#include <thread>

bool WaitUntil(const std::function<bool()>& Condition, std::chrono::milliseconds Limit)
{
    const auto End = std::chrono::steady_clock::now() + Limit;
    // Asked before the clock is read, so even a zero Limit checks once.
    while (!Condition()) {
        if (std::chrono::steady_clock::now() >= End)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void TSignal::Set()
{
    {
        std::lock_guard Guard(FLock);
        FSet = true;
    }
    FChanged.notify_all();
}

bool TSignal::IsSet() const
{
    std::lock_guard Guard(FLock);
    return FSet;
}

bool TSignal::Wait(std::chrono::milliseconds Limit) const
{
    std::unique_lock Guard(FLock);
    // The predicate covers a Set that came before the wait, and spurious wake-ups.
    return FChanged.wait_for(Guard, Limit, [this] { return FSet; });
}
