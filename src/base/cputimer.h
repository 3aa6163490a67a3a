#pragma once

// The tick timer: cheap readings of a monotonic counter to bracket short
// operations, and their conversion to milliseconds.
//
// The counter is the monotonic clock in nanoseconds, so the conversion factor
// is exact and needs no calibration at start-up.

#include <cstdint>

// The counter's current value.
std::int64_t ReadCpuTicks();

// A counter difference in milliseconds.
double CpuTicksToMs(std::int64_t Ticks);
