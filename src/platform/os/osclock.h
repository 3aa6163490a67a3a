#pragma once

// The monotonic clock: never set back, unaffected by changes of the wall-clock
// time, counting from an arbitrary origin.

#include <cstdint>

// Nanoseconds on the monotonic clock.
std::int64_t MonotonicNanoseconds();
