/*
 * Measures how much stack is left while calls nest, on the test's own thread and on stacks of a
 * chosen size that RunOnStack provides. Descend uses up stack in known steps, and its callback
 * samples StackLeft and StackLow at each level and decides when to stop.
 */
#include "stackguard.h"

#include "sysutils.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>

namespace {

constexpr std::size_t OneMegabyte = 1024 * 1024;

// Calls itself, a kilobyte of stack a level, until Done answers true.
void Descend(const std::function<bool()>& Done)
{
    // Volatile keeps the array in the frame, and the write after the call keeps the recursion from
    // becoming a loop that uses no stack.
    volatile char Pad[1024];
    Pad[0] = 0;
    if (!Done())
        Descend(Done);
    Pad[1] = Pad[0];
}

TEST(StackGuard, LeftShrinksAsCallsNest)
{
    const std::size_t Top = StackLeft();
    std::size_t Deeper = 0;
    int Levels = 0;
    Descend([&] {
        Deeper = StackLeft();
        return ++Levels == 64;
    });
    EXPECT_LT(Deeper, Top);
    // Sixty-four levels of 1024 bytes, less one for slack: at least 64512 bytes.
    EXPECT_GE(Top - Deeper, 63 * 1024u);
    EXPECT_FALSE(StackLow(TStackReserve::Outer));
}

TEST(StackGuard, ReadsTheStackOfEachThread)
{
    std::size_t Left = 0;
    bool Low = true;
    RunOnStack(OneMegabyte, [&] {
        Left = StackLeft();
        Low = StackLow(TStackReserve::Outer);
    });
    EXPECT_LT(Left, OneMegabyte);
    EXPECT_GT(Left, OneMegabyte - 64 * 1024);
    EXPECT_FALSE(Low);
}

TEST(StackGuard, OuterWalksStopBeforeTheWalksTheyCall)
{
    const std::size_t Outer = StackReserveBytes(TStackReserve::Outer);
    const std::size_t Nested = StackReserveBytes(TStackReserve::Nested);
    EXPECT_GT(Outer, Nested);
    std::size_t OuterStop = 0, NestedStop = 0;
    RunOnStack(OneMegabyte, [&] {
        Descend([&] {
            // Keeps the first low reading only; the descent goes on to the nested limit.
            if (!OuterStop && StackLow(TStackReserve::Outer))
                OuterStop = StackLeft();
            if (StackLow(TStackReserve::Nested))
                NestedStop = StackLeft();
            return NestedStop != 0;
        });
    });
    EXPECT_LT(OuterStop, Outer);
    EXPECT_GE(OuterStop, Nested);
    EXPECT_LT(NestedStop, Nested);
    // A level takes little more than a kilobyte, so the first reading under the limit lies close
    // below it.
    EXPECT_GT(NestedStop, Nested - 4096);
}

TEST(StackGuard, RunOnStackRaisesWhatTheWorkRaised)
{
    try {
        RunOnStack(OneMegabyte, [] { throw EConvertError("bad"); });
        FAIL();
    } catch (const EConvertError& E) {
        EXPECT_EQ(E.Message(), "bad");
    }
}

} // namespace
