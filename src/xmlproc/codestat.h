#pragma once

// Process-wide counters of model-code activity: methods called, rules
// applied, derivations computed, instances allocated and released. Any
// thread counts without a lock; readers take a copy and subtract two copies
// to get the activity of an interval.

#include "object.h"
#include "units.h"

#include <array>
#include <cstdint>

enum TCodeStatType : std::uint8_t { cstMethod, cstRule, cstDerivation, cstAllocInstance, cstReleaseInstance };

inline constexpr std::size_t CodeStatTypeCount = 5;

// Indexed by TCodeStatType; each counter wraps around at the 32-bit limit.
using TCodeStatCounters = std::array<std::int32_t, CodeStatTypeCount>;

struct TCodeStatDatas
{
    TCodeStatCounters Counters{};
};

class TCodeStatistics : public TObject
{
public:
    // One atomic increment of the counter of typ.
    void Hit(TCodeStatType typ);

    // Copied counter by counter: a copy taken while other threads count may
    // mix counters read at slightly different moments.
    TCodeStatCounters GlbCounters() const;
    void SetGlbCounters(const TCodeStatCounters& Value);

private:
    // Mutable: reading a counter that other threads increment is an atomic
    // load, which needs a non-const object.
    mutable TCodeStatDatas FDatas;
};

void ClearCodeStatCounters(TCodeStatCounters& counters);
// result := a - b, counter by counter, wrapping as the counters do.
void DiffCodeStatCounters(TCodeStatCounters& result, const TCodeStatCounters& a, const TCodeStatCounters& b);

extern TCodeStatistics* CodeStatistics;

// Makes and frees CodeStatistics.
extern const TUnit UnitCodeStat;
