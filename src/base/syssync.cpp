/*
 * Puts the init and done calls, which have nothing to do for a recursive mutex, and the atomic
 * counters behind plain functions.
 */
#include "syssync.h"

#include "osthread.h"

#include <atomic>

bool InitCriticalSection(TOSCriticalSection&, unsigned)
{
    return true;
}

bool InitCriticalSection(TObject*, TOSCriticalSection& CS, unsigned SpinCount)
{
    return InitCriticalSection(CS, SpinCount);
}

bool InitCriticalSection(TObject*, int, TOSCriticalSection& CS, unsigned SpinCount)
{
    return InitCriticalSection(CS, SpinCount);
}

// The mutex goes with the record that embeds it.
void DoneCriticalSection(TOSCriticalSection&)
{
}

void DoneCriticalSection(TObject*, TOSCriticalSection& CS)
{
    DoneCriticalSection(CS);
}

std::int32_t SyncIncrement(std::int32_t& Counter)
{
    // Wraps at the ends of the range as the processor's locked add does.
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(std::atomic_ref<std::int32_t>(Counter).fetch_add(1)) + 1u);
}

std::int32_t SyncDecrement(std::int32_t& Counter)
{
    // fetch_sub returns the old value, so one is taken off again, in unsigned arithmetic:
    // -2147483648 gives 2147483647 without signed overflow.
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(std::atomic_ref<std::int32_t>(Counter).fetch_sub(1)) - 1u);
}

// While threads share Value, other accesses to it must be atomic too.
std::int64_t SyncAdd64(std::int64_t& Value, std::int64_t Delta)
{
    return std::atomic_ref<std::int64_t>(Value).fetch_add(Delta);
}

std::uint32_t CurrentThreadId()
{
    return GetCurrentThreadId();
}

