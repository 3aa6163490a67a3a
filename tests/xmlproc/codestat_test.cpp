/*
 * Checks the hit counters, first through the shared CodeStatistics object and then on local
 * TCodeStatistics instances. The fixture starts UnitCodeStat once for the suite and stops it after
 * the last test. Each test copies the counters, adds hits and takes the difference of two copies.
 */
#include "codestat.h"

#include "units.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <thread>

namespace {

class CodeStat : public testing::Test
{
public:
    static void SetUpTestSuite() { Mark = StartUnits({&UnitCodeStat}); }
    static void TearDownTestSuite() { StopUnits(Mark); }

protected:
    // Set when the units start and handed back to StopUnits; static because the suite hooks run
    // without a fixture object.
    inline static std::size_t Mark = 0;
};

TEST_F(CodeStat, HitsFromTwoThreadsAreAllCounted)
{
    ASSERT_NE(CodeStatistics, nullptr);
    // The shared counters may already hold hits, so only the difference from this copy is
    // compared.
    const TCodeStatCounters Before = CodeStatistics->GlbCounters();
    auto Count = [] {
        for (int I = 0; I < 100000; ++I)
            CodeStatistics->Hit(cstMethod);
    };
    std::thread First(Count), Second(Count);
    First.join();
    Second.join();
    TCodeStatCounters Diff;
    DiffCodeStatCounters(Diff, CodeStatistics->GlbCounters(), Before);
    EXPECT_EQ(Diff, (TCodeStatCounters{200000, 0, 0, 0, 0}));
}

TEST_F(CodeStat, TheDifferenceOfTwoCopiesIsTheHitsInBetween)
{
    TCodeStatistics Stats;
    // Counted before the copy, so cstRule ends at 2 in total but 1 in the difference.
    Stats.Hit(cstRule);
    const TCodeStatCounters Before = Stats.GlbCounters();
    const struct
    {
        TCodeStatType Type;
        int Hits;
    } Hits[] = {{cstMethod, 3}, {cstRule, 1}, {cstDerivation, 0}, {cstAllocInstance, 5}, {cstReleaseInstance, 2}};
    for (const auto& H : Hits)
        for (int I = 0; I < H.Hits; ++I)
            Stats.Hit(H.Type);
    TCodeStatCounters Diff;
    DiffCodeStatCounters(Diff, Stats.GlbCounters(), Before);
    EXPECT_EQ(Diff, (TCodeStatCounters{3, 1, 0, 5, 2}));
    EXPECT_EQ(Stats.GlbCounters(), (TCodeStatCounters{3, 2, 0, 5, 2}));

    ClearCodeStatCounters(Diff);
    EXPECT_EQ(Diff, (TCodeStatCounters{}));
}

TEST_F(CodeStat, CountersWrapAtTheLimitAndStillGiveTheInterval)
{
    constexpr std::int32_t Max = std::numeric_limits<std::int32_t>::max();
    TCodeStatistics Stats;
    // Three hits go from Max - 1 through Max and the minimum to the minimum + 1; the wrapped
    // difference is still 3.
    Stats.SetGlbCounters({Max - 1, 0, 0, 0, -1});
    const TCodeStatCounters Before = Stats.GlbCounters();
    for (int I = 0; I < 3; ++I)
        Stats.Hit(cstMethod);
    Stats.Hit(cstReleaseInstance);
    const TCodeStatCounters After = Stats.GlbCounters();
    EXPECT_EQ(After[cstMethod], std::numeric_limits<std::int32_t>::min() + 1);
    EXPECT_EQ(After[cstReleaseInstance], 0);
    TCodeStatCounters Diff;
    DiffCodeStatCounters(Diff, After, Before);
    EXPECT_EQ(Diff, (TCodeStatCounters{3, 0, 0, 0, 1}));
}

} // namespace
