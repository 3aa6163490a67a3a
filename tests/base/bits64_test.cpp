/*
 * Checks that AtomicSetBit and AtomicClearBit report the bit's former value as they change it, in
 * a single thread and then with eight threads contending for the same 256 bits.
 */
#include "bits64.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <latch>
#include <thread>
#include <vector>

TEST(Bits64, SetAndClearAnswerThePreviousValue)
{
    std::uint64_t Map[2] = {0, 0};
    EXPECT_EQ(AtomicSetBit(64, Map), 0);
    EXPECT_EQ(Map[0], 0u);
    EXPECT_EQ(Map[1], 1u);  // bit 64 is bit 0 of the second word
    EXPECT_EQ(AtomicSetBit(64, Map), 1);
    EXPECT_EQ(Map[1], 1u);

    EXPECT_EQ(AtomicSetBit(63, Map), 0);
    EXPECT_EQ(Map[0], std::uint64_t(1) << 63);
    EXPECT_EQ(TestBit(63, Map), 1);
    EXPECT_EQ(TestBit(62, Map), 0);

    EXPECT_EQ(AtomicClearBit(63, Map), 1);
    EXPECT_EQ(AtomicClearBit(63, Map), 0);
    EXPECT_EQ(Map[0], 0u);
    EXPECT_EQ(TestBit(64, Map), 1);
}

TEST(Bits64, OneWinnerPerBitAmongRacingThreads)
{
    constexpr int Bits = 256;
    constexpr int ThreadCount = 8;
    std::uint64_t Map[Bits / 64] = {};
    std::atomic<int> Winners[Bits] = {};
    // Holds the threads back until the eighth arrives, so that their loops overlap instead of
    // running one after the other.
    std::latch Start(ThreadCount);

    std::vector<std::thread> Threads;
    for (int T = 0; T < ThreadCount; ++T) {
        Threads.emplace_back([&] {
            Start.arrive_and_wait();
            for (int B = 0; B < Bits; ++B)
                if (AtomicSetBit(B, Map) == 0)
                    ++Winners[B];
        });
    }
    for (auto& T : Threads)
        T.join();

    // A count of 2 would mean that two threads both read the bit as 0 before either had set it.
    for (int B = 0; B < Bits; ++B) {
        SCOPED_TRACE(B);
        EXPECT_EQ(Winners[B].load(), 1);
    }
    for (std::uint64_t Word : Map)
        EXPECT_EQ(Word, ~std::uint64_t(0));
}
