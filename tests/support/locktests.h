#pragma once

// The tests every read-write lock of the house passes: its type has
// BeginRead/EndRead/BeginWrite/EndWrite. A test file includes this once and
// instantiates the suite for its lock:
//
//   INSTANTIATE_TYPED_TEST_SUITE_P(SharedRWLock, ReadWriteLock, TSharedRWLock);

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

template <class TLock>
class ReadWriteLock : public testing::Test
{};

TYPED_TEST_SUITE_P(ReadWriteLock);

TYPED_TEST_P(ReadWriteLock, WritersExcludeReadersAndEachOther)
{
    TypeParam Lock;
    std::atomic<int> Readers{0};
    std::atomic<int> Writers{0};
    std::atomic<int> Faults{0};
    std::vector<std::thread> Threads;
    for (int T = 0; T < 6; ++T) {
        Threads.emplace_back([&, Writer = T % 3 == 0] {
            for (int I = 0; I < 2000; ++I) {
                if (Writer) {
                    Lock.BeginWrite();
                    if (Writers.fetch_add(1) != 0 || Readers.load() != 0)
                        ++Faults;
                    Writers.fetch_sub(1);
                    Lock.EndWrite();
                    continue;
                }
                Lock.BeginRead();
                Readers.fetch_add(1);
                if (Writers.load() != 0)
                    ++Faults;
                Readers.fetch_sub(1);
                Lock.EndRead();
            }
        });
    }
    for (auto& T : Threads)
        T.join();
    EXPECT_EQ(Faults.load(), 0);
}

REGISTER_TYPED_TEST_SUITE_P(ReadWriteLock, WritersExcludeReadersAndEachOther);
