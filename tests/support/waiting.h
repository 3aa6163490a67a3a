#pragma once

// Waiting for what another thread or process does, in tests: a condition
// polled until it holds, and a one-shot signal. Never a fixed sleep, which a
// loaded machine can outrun. Each wait is bounded, so that a fault of the
// code under test fails the test instead of hanging it.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

inline constexpr std::chrono::milliseconds DefaultWaitLimit = std::chrono::seconds(30);

// Polls Condition until it holds; false when Limit passes first.
bool WaitUntil(const std::function<bool()>& Condition, std::chrono::milliseconds Limit = DefaultWaitLimit);

// Set once by one thread, awaited by others.
class TSignal
{
public:
    void Set();
    bool IsSet() const;
    // Waits until set; false when Limit passes first.
    bool Wait(std::chrono::milliseconds Limit = DefaultWaitLimit) const;

private:
    mutable std::mutex FLock;
    mutable std::condition_variable FChanged;
    bool FSet = false;
};
