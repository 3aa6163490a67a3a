#include "mrewsync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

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
    const bool InBeforeRelease = ReaderIn;
    Lock.EndWrite();
    Reader.join();
    EXPECT_FALSE(InBeforeRelease);
    EXPECT_TRUE(ReaderIn);
}

TEST(MREWSection, WritersExcludeReadersAndEachOther)
{
    TMREWSection Lock;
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
