#include "uq7dbg.h"

#include "dbgtest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

class TCountingListener : public TObject
{
public:
    void Notify(TObject*, TdbgItem* Msg)
    {
        // Walks links under the lock the manager holds while notifying.
        if (Msg->StartOfThis())
            Ends.fetch_add(1, std::memory_order_relaxed);
        Seen.fetch_add(1, std::memory_order_relaxed);
    }
    std::atomic<int> Seen{0};
    std::atomic<int> Ends{0};
};

} // namespace

// Meant to run under ThreadSanitizer too (MONITEUR_TSAN).
TEST(DbgMsgThreads, ConcurrentLoggingKeepsTheChainConsistent)
{
    TAppFolderScope Folder;
    Folder.WriteTraceConf(50);
    TdbgMsgManager Manager;
    TCountingListener Listener;

    constexpr int Threads = 8;
    constexpr int PerThread = 2000;
    const std::uint32_t Codes[] = {0x80, 0x80 | dbgStart, 0x40, 0x80 | dbgEnd, 0x80 | dbgStart | dbgEnd,
                                   0x20, 0x80 | dbgEnd | 0x8};
    std::atomic<bool> Done{false};

    const auto Register = [&] {
        Manager.RegisterListener(&Listener, 0xFFFFFFFF, TdbgMsgEvent(&Listener, &TCountingListener::Notify));
    };
    // Registered until it has seen a message, so a busy machine that starves
    // the registrar cannot leave it with nothing seen.
    Register();
    std::thread Registrar([&] {
        while (Listener.Seen.load() == 0 && !Done.load())
            std::this_thread::yield();
        while (!Done.load()) {
            Manager.UnregisterListener(&Listener);
            std::this_thread::yield();
            Register();
            std::this_thread::yield();
        }
        Manager.UnregisterListener(&Listener);
    });
    std::vector<std::thread> Loggers;
    for (int T = 0; T < Threads; ++T)
        Loggers.emplace_back([&, T] {
            const std::string Source = "thread " + std::to_string(T);
            for (int I = 0; I < PerThread; ++I) {
                Manager.dbgMsg(nullptr, Source, Codes[(I + T) % std::size(Codes)], "message");
                if (I % 64 == 0) {
                    // Readers walk the chain under the lock while others log.
                    Manager.Lock();
                    int Walked = 0;
                    for (TdbgItem* Item = Manager.First(); Item; Item = Item->NextVisible())
                        ++Walked;
                    EXPECT_LE(Walked, Manager.Count());
                    Manager.Unlock();
                }
            }
        });
    for (auto& L : Loggers)
        L.join();
    Done = true;
    Registrar.join();

    ExpectConsistentChain(Manager);
    EXPECT_GT(Listener.Seen.load(), 0);

    // Without a listener the idle limit holds again once the open blocks close.
    for (int I = 0; I < Threads * PerThread; ++I)
        Manager.dbgMsg(nullptr, "closer", 0x80 | dbgEnd, "close");
    for (int I = 0; I < 60; ++I)
        Manager.dbgMsg(nullptr, "tail", 0x80, "tail");
    EXPECT_EQ(Manager.Count(), 51);
    ExpectConsistentChain(Manager);
}
