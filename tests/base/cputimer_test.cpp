#include "cputimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

TEST(CpuTimer, ConvertsTicksToMilliseconds)
{
    const struct { std::int64_t Ticks; double Ms; } Cases[] = {
        {0, 0.0}, {1'000'000, 1.0}, {200'000'000, 200.0}, {-2'500'000, -2.5}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Ticks);
        EXPECT_DOUBLE_EQ(CpuTicksToMs(C.Ticks), C.Ms);
    }
}

TEST(CpuTimer, MeasuresASpanNoLongerThanTheSteadyClockSaw)
{
    // A calibrated factor that comes out high would stretch every span; with
    // the monotonic clock a bracketed span lies between the sleep and the
    // steady clock's outer readings.
    const auto Outer0 = std::chrono::steady_clock::now();
    const std::int64_t T0 = ReadCpuTicks();
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    const std::int64_t T1 = ReadCpuTicks();
    const auto Outer1 = std::chrono::steady_clock::now();

    using TMs = std::chrono::duration<double, std::milli>;
    EXPECT_GE(CpuTicksToMs(T1 - T0), 3.0);
    EXPECT_LE(CpuTicksToMs(T1 - T0), TMs(Outer1 - Outer0).count());
}
