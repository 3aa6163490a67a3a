/*
 * Checks the atomic counters, the critical section functions and the main-thread test. The counter
 * functions differ in what they answer: SyncIncrement and SyncDecrement give the value after the
 * change, SyncAdd64 the one before it.
 */
#include "syssync.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

TEST(SysSync, CountersAnswerTheNewValue)
{
    // At the ends of the range the counters wrap round: the largest value plus one gives the
    // smallest, and the smallest minus one the largest.
    const struct { std::int32_t From, Incremented, Decremented; } Cases[] = {
        {-1, 0, -2},
        {0, 1, -1},
        {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min(),
         std::numeric_limits<std::int32_t>::max() - 1},
        {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min() + 1,
         std::numeric_limits<std::int32_t>::max()},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.From);
        std::int32_t Counter = C.From;
        EXPECT_EQ(SyncIncrement(Counter), C.Incremented);
        EXPECT_EQ(Counter, C.Incremented);
        Counter = C.From;
        EXPECT_EQ(SyncDecrement(Counter), C.Decremented);
        EXPECT_EQ(Counter, C.Decremented);
    }
}

TEST(SysSync, Add64AnswersTheValueBefore)
{
    // Too large for 32 bits, so a value cut short on the way would show. Adding 0 serves as a
    // plain read.
    std::int64_t Value = std::int64_t(1) << 40;
    EXPECT_EQ(SyncAdd64(Value, 0), std::int64_t(1) << 40);
    EXPECT_EQ(Value, std::int64_t(1) << 40);
    EXPECT_EQ(SyncAdd64(Value, -5), std::int64_t(1) << 40);
    EXPECT_EQ(Value, (std::int64_t(1) << 40) - 5);
}

TEST(SysSync, CountersLoseNothingUnderContention)
{
    // Plain integers, so only the functions protect them. A lost update would leave less than 4 *
    // 10000 = 40000, or less than three times that in Total.
    std::int32_t Counter = 0;
    std::int64_t Total = 0;
    std::vector<std::thread> Threads;
    for (int T = 0; T < 4; ++T) {
        Threads.emplace_back([&] {
            for (int I = 0; I < 10000; ++I) {
                SyncIncrement(Counter);
                SyncAdd64(Total, 3);
            }
        });
    }
    for (auto& T : Threads)
        T.join();
    EXPECT_EQ(Counter, 40000);
    EXPECT_EQ(Total, 120000);
}

TEST(SysSync, CriticalSectionIsReentrantAndExcludesOthers)
{
    TOSCriticalSection CS;
    ASSERT_TRUE(InitCriticalSection(nullptr, 7, CS, 1024));
    LockCriticalSection(CS);
    EXPECT_TRUE(TryLockCriticalSection(CS));  // the holder enters again

    // Starts as true, so that the false below must come from the other thread's failed attempt.
    bool OtherEntered = true;
    std::thread([&] { OtherEntered = TryLockCriticalSection(CS); }).join();
    EXPECT_FALSE(OtherEntered);

    // Two entries need two exits; after just one the section would still be held and the next
    // thread refused.
    UnlockCriticalSection(CS);
    UnlockCriticalSection(CS);
    std::thread([&] {
        OtherEntered = TryLockCriticalSection(CS);
        // A section belongs to the thread that entered it, so the thread must leave it itself
        // before it ends.
        if (OtherEntered)
            UnlockCriticalSection(CS);
    }).join();
    EXPECT_TRUE(OtherEntered);
    DoneCriticalSection(CS);
}

TEST(SysSync, OnlyTheStartingThreadIsMain)
{
    EXPECT_TRUE(IsMainThread());
    bool Main = true;
    std::uint32_t Id = CurrentThreadId();
    std::thread([&] {
        Main = IsMainThread();
        Id = CurrentThreadId();
    }).join();
    EXPECT_FALSE(Main);
    EXPECT_NE(Id, CurrentThreadId());
}
