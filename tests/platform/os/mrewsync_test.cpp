/*
 * Checks that a thread writing under TMREWSection may nest further reads and writes, and runs the
 * typed ReadWriteLock tests on it.
 */
#include "mrewsync.h"

#include "locktests.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(MREWSection, WriterMayTakeTheLockAgain)
{
    TMREWSection Lock;
    Lock.BeginWrite();
    Lock.BeginRead();
    Lock.BeginWrite();
    Lock.EndWrite();
    Lock.EndRead();

    // Still held once: another thread's reader waits until the last EndWrite.
    std::atomic<bool> ReaderIn{false};
    std::thread Reader([&] {
        Lock.BeginRead();
        ReaderIn = true;
        Lock.EndRead();
    });
    // Sampled while the first BeginWrite is still held; the checks follow the join.
    const bool InBeforeRelease = ReaderIn;
    Lock.EndWrite();
    Reader.join();
    EXPECT_FALSE(InBeforeRelease);
    EXPECT_TRUE(ReaderIn);
}

INSTANTIATE_TYPED_TEST_SUITE_P(MREWSection, ReadWriteLock, TMREWSection);
