#include "osclock.h"

#include <time.h>

std::int64_t MonotonicNanoseconds()
{
    timespec Now{};
    ::clock_gettime(CLOCK_MONOTONIC, &Now);
    return static_cast<std::int64_t>(Now.tv_sec) * 1'000'000'000 + Now.tv_nsec;
}
