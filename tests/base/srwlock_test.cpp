#include "srwlock.h"

#include "locktests.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Spins until Done answers true; the deadline only keeps a broken lock from
// hanging the run.
template <class F>
bool WaitFor(F Done)
{
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Done()) {
        if (std::chrono::steady_clock::now() > Deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace

TEST(SharedRWLock, ReadersShareTheLockWhileAWriterWaits)
{
    // Each reader stays inside until all have arrived: that can only happen
    // when they hold the lock together. A writer asks for the lock meanwhile
    // and must find no reader inside once it gets it.
    constexpr int ReaderCount = 4;
    TSharedRWLock Lock;
    std::atomic<int> Arrived{0};
    std::atomic<int> Inside{0};
    std::atomic<int> SawAll{0};
    std::atomic<bool> WriterAsking{false};
    std::atomic<bool> WriterIn{false};
    std::atomic<int> SawWriterInside{0};
    std::vector<std::thread> Readers;
    for (int T = 0; T < ReaderCount; ++T) {
        Readers.emplace_back([&] {
            Lock.BeginRead();
            ++Inside;
            ++Arrived;
            if (WaitFor([&] { return Arrived.load() == ReaderCount; }))
                ++SawAll;
            WaitFor([&] { return WriterAsking.load(); });
            std::this_thread::yield();
            if (WriterIn)
                ++SawWriterInside;
            --Inside;
            Lock.EndRead();
        });
    }
    EXPECT_TRUE(WaitFor([&] { return Arrived.load() == ReaderCount; }));
    int ReadersWhenWriterIn = -1;
    std::thread Writer([&] {
        WriterAsking = true;
        Lock.BeginWrite();
        WriterIn = true;
        ReadersWhenWriterIn = Inside.load();
        WriterIn = false;
        Lock.EndWrite();
    });
    for (auto& T : Readers)
        T.join();
    Writer.join();

    EXPECT_EQ(SawAll.load(), ReaderCount);
    EXPECT_EQ(SawWriterInside.load(), 0);
    EXPECT_EQ(ReadersWhenWriterIn, 0);
}

INSTANTIATE_TYPED_TEST_SUITE_P(SharedRWLock, ReadWriteLock, TSharedRWLock);
