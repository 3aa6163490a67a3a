#include "osclock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

TEST(OsClock, CountsNanosecondsOfTheSteadyClock)
{
    // Both read the same monotonic clock, so a bracketed span can only be
    // at least the sleep and at most what the outer readings saw.
    const auto Outer0 = std::chrono::steady_clock::now();
    const std::int64_t T0 = MonotonicNanoseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const std::int64_t T1 = MonotonicNanoseconds();
    const auto Outer1 = std::chrono::steady_clock::now();

    EXPECT_GE(T1 - T0, 2'000'000);
    EXPECT_LE(T1 - T0, std::chrono::duration_cast<std::chrono::nanoseconds>(Outer1 - Outer0).count());
}
