#include "gdelays.h"

#include "sysutils.h"

#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// The delay threads of the process: those waiting, and those done but not
// yet joined. A thread touches the lists only while the unit is not stopping.
struct TDelayRegistry
{
    std::mutex Lock;
    std::condition_variable Wake;
    bool Stopping = false;
    std::list<std::thread> Running;
    std::list<std::thread> Finished;
};

TDelayRegistry* GlbDelays = nullptr;

void JoinAll(std::list<std::thread>& Threads)
{
    for (std::thread& T : Threads) {
        if (T.joinable())
            T.join();
    }
    Threads.clear();
}

void InitializeGDelays()
{
    GlbDelays = new TDelayRegistry;
}

void FinalizeGDelays()
{
    TDelayRegistry* Registry = GlbDelays;
    if (!Registry)
        return;
    std::list<std::thread> Threads;
    {
        std::scoped_lock Guard(Registry->Lock);
        Registry->Stopping = true;
        Threads.splice(Threads.end(), Registry->Running);
        Threads.splice(Threads.end(), Registry->Finished);
    }
    Registry->Wake.notify_all();
    JoinAll(Threads);
    delete std::exchange(GlbDelays, nullptr);
}

} // namespace

const TUnit UnitGDelays = {"gdelays", &InitializeGDelays, &FinalizeGDelays};

void TDelayThread::Create(std::uint32_t iDelay, HWND iWnd, unsigned iMsg, WPARAM iwParam, LPARAM iLParam)
{
    TDelayRegistry* Registry = GlbDelays;
    if (!Registry)
        throw Exception("The delay threads' unit is not started");
    std::unique_ptr<TDelayThread> Thread(new TDelayThread(iDelay, iWnd, iMsg, iwParam, iLParam));
    std::list<std::thread> Done;
    {
        std::scoped_lock Guard(Registry->Lock);
        if (Registry->Stopping)
            return;
        // Threads that finished since the last start are joined here, so the
        // list stays short.
        Done.splice(Done.end(), Registry->Finished);
        Registry->Running.emplace_back();
        Registry->Running.back() = std::thread([Self = std::move(Thread), Registry] { Self->Execute(Registry); });
    }
    JoinAll(Done);
}

void TDelayThread::Execute(void* Owner)
{
    auto* Registry = static_cast<TDelayRegistry*>(Owner);
    std::unique_lock Guard(Registry->Lock);
    const bool Stopped =
        Registry->Wake.wait_for(Guard, std::chrono::milliseconds(FDelay), [Registry] { return Registry->Stopping; });
    if (Stopped)
        return;
    // Posted under the lock: once finalisation has begun nothing is posted.
    PostMessage(FHwnd, FMsg, FwParam, FlParam);
    const std::thread::id Me = std::this_thread::get_id();
    for (auto It = Registry->Running.begin(); It != Registry->Running.end(); ++It) {
        if (It->get_id() == Me) {
            Registry->Finished.splice(Registry->Finished.end(), Registry->Running, It);
            break;
        }
    }
}
