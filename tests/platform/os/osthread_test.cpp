/*
 * Checks that thread ids tell the main thread from others and two started threads from each other.
 */
#include "osthread.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

TEST(OsThread, MainThreadIsTheOneThatStartedTheProgram)
{
    // GoogleTest runs the tests on the thread that entered main().
    EXPECT_EQ(GetCurrentThreadId(), GetMainThreadId());

    std::uint32_t Other = 0;
    // Joining before the read makes the thread's plain write to Other visible here without an
    // atomic.
    std::thread([&] { Other = GetCurrentThreadId(); }).join();
    EXPECT_NE(Other, 0u);
    EXPECT_NE(Other, GetMainThreadId());
}

TEST(OsThread, LiveThreadsHaveDistinctIds)
{
    std::uint32_t A = 0;
    std::uint32_t B = 0;
    std::thread TA([&] { A = GetCurrentThreadId(); });
    std::thread TB([&] { B = GetCurrentThreadId(); });
    TA.join();
    TB.join();
    EXPECT_NE(A, B);
}
