/*
 * Reads the monotonic clock and scales tick differences: 2,500,000 ticks give 2.5 ms.
 */
#include "cputimer.h"

#include "osclock.h"

namespace {

constexpr double MsPerTick = 1e-6;

} // namespace

std::int64_t ReadCpuTicks()
{
    return MonotonicNanoseconds();
}

double CpuTicksToMs(std::int64_t Ticks)
{
    return static_cast<double>(Ticks) * MsPerTick;
}
