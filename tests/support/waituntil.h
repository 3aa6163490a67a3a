#pragma once

// Waiting for what another thread or process brings about, without a fixed
// sleep: the condition is asked again and again until it holds.

#include <chrono>
#include <functional>
#include <thread>

// Until Done answers true, or Limit has gone by (a bound for a test that
// fails, never a pace); answers Done's last word.
inline bool WaitUntil(const std::function<bool()>& Done,
                      std::chrono::milliseconds Limit = std::chrono::seconds(10))
{
    const auto Deadline = std::chrono::steady_clock::now() + Limit;
    while (!Done()) {
        if (std::chrono::steady_clock::now() > Deadline)
            return Done();
        std::this_thread::yield();
    }
    return true;
}
