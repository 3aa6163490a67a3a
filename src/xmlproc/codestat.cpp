/*
 * Counts events by type in one global object that exists from the unit's initialisation to its
 * finalisation. An interval is measured by copying the counters before and after it and
 * subtracting the copies.
 */
#include "codestat.h"

#include "syssync.h"

#include <atomic>
#include <utility>

TCodeStatistics* CodeStatistics = nullptr;

void TCodeStatistics::Hit(TCodeStatType typ)
{
    SyncIncrement(FDatas.Counters[typ]);
}

TCodeStatCounters TCodeStatistics::GlbCounters() const
{
    TCodeStatCounters Copy;
    // Each load is atomic, the set is not: a hit during the loop may show in a later entry while
    // one made before it is missing from an earlier entry.
    for (std::size_t I = 0; I < CodeStatTypeCount; ++I)
        Copy[I] = std::atomic_ref<std::int32_t>(FDatas.Counters[I]).load(std::memory_order_relaxed);
    return Copy;
}

void TCodeStatistics::SetGlbCounters(const TCodeStatCounters& Value)
{
    for (std::size_t I = 0; I < CodeStatTypeCount; ++I)
        std::atomic_ref<std::int32_t>(FDatas.Counters[I]).store(Value[I], std::memory_order_relaxed);
}

void ClearCodeStatCounters(TCodeStatCounters& counters)
{
    counters.fill(0);
}

// The later reading is a: with b at 2147483647 and a at -2147483648 the result is 1.
void DiffCodeStatCounters(TCodeStatCounters& result, const TCodeStatCounters& a, const TCodeStatCounters& b)
{
    // In unsigned arithmetic, so that an interval across the wrap still
    // gives its true count.
    for (std::size_t I = 0; I < CodeStatTypeCount; ++I)
        result[I] = static_cast<std::int32_t>(static_cast<std::uint32_t>(a[I]) - static_cast<std::uint32_t>(b[I]));
}

namespace {

void InitializeCodeStat()
{
    CodeStatistics = new TCodeStatistics;
}

void FinalizeCodeStat()
{
    // The pointer is already null when the destructor runs, and a repeated call deletes null,
    // which does nothing.
    delete std::exchange(CodeStatistics, nullptr);
}

} // namespace

constinit const TUnit UnitCodeStat = {"codestat", &InitializeCodeStat, &FinalizeCodeStat};
