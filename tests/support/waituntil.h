#pragma once

// Waiting for another thread's work without a sleep of fixed length: the
// condition is looked at every millisecond until it holds or the bound,
// generous so that a loaded machine does not fail the test, has passed.

#include <chrono>
#include <thread>

// Whether Done() came to hold within Bound.
template <class F>
bool WaitUntil(F Done, std::chrono::milliseconds Bound = std::chrono::seconds(30))
{
    const auto Deadline = std::chrono::steady_clock::now() + Bound;
    while (!Done()) {
        if (std::chrono::steady_clock::now() >= Deadline)
            return Done();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
