#include "nodearena.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_set>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#if defined(NODE_ARENA_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace {

// A freed node's bytes stay poisoned until its page goes, so that the
// sanitizer sees a node used after it was freed as it would on the heap.
void PoisonFreedNode([[maybe_unused]] void* Node, [[maybe_unused]] std::size_t Size)
{
#if defined(NODE_ARENA_ASAN)
    __asan_poison_memory_region(Node, Size);
#endif
}

// Pages are aligned to their size, so that a node finds its page from its
// own address, without a pointer of its own.
constexpr std::size_t ArenaPageSize = TNodeArena::PageSize;

// While the arena fills a page it holds it with a large count, so that
// carving a node takes no locked step (which would wait for the stores to
// the nodes before it): freeing a node takes one off, and the arena settles
// the count (its nodes less the hold) when it moves on.
constexpr std::int64_t ArenaHold = std::int64_t(1) << 40;

// The head of a page: its nodes, plus the arena's hold while it fills it.
struct TArenaPage
{
    std::atomic<std::int64_t> Live{ArenaHold};
};

#if defined(NODE_ARENA_ASAN)

// Under the sanitizer the pages come from the heap, so that its leak check
// sees them and what their nodes hold. A register of their numbers (not of
// their addresses, which would keep a lost page alive to the check) tells a
// page's node from a node of its own.
class TPageRange
{
public:
    bool Holds(const void* Block) const
    {
        std::lock_guard<std::mutex> Lock(FLock);
        return FNumbers.count(reinterpret_cast<std::uintptr_t>(Block) / ArenaPageSize) != 0;
    }

    // Nothing is kept: each page goes back to the heap.
    void AllowOpening() noexcept {}
    TNodeArena::TPageCounts Counts()
    {
        std::lock_guard<std::mutex> Lock(FLock);
        return {FNumbers.size(), 0, 0, FOpened, 0, 0};
    }
    void SetIdleDelay(unsigned) {}
    void GiveBackAll() noexcept {}
    void Begin() noexcept {}
    void End() noexcept {}

    char* Acquire()
    {
        void* Page = std::aligned_alloc(ArenaPageSize, ArenaPageSize);
        if (!Page)
            return nullptr;
        try {
            std::lock_guard<std::mutex> Lock(FLock);
            FNumbers.insert(reinterpret_cast<std::uintptr_t>(Page) / ArenaPageSize);
            ++FOpened;
        } catch (...) {
            std::free(Page);
            return nullptr;
        }
        return static_cast<char*>(Page);
    }

    void Release(char* Page) noexcept
    {
        {
            std::lock_guard<std::mutex> Lock(FLock);
            FNumbers.erase(reinterpret_cast<std::uintptr_t>(Page) / ArenaPageSize);
        }
        __asan_unpoison_memory_region(Page, ArenaPageSize);
        std::free(Page);
    }

private:
    mutable std::mutex FLock;
    std::unordered_set<std::uintptr_t> FNumbers;
    std::size_t FOpened = 0;
};

#else

// The pages come from one range of addresses reserved at the first arena:
// a node is in a page when its address is in the range, else it is a node
// of its own from the heap. The range is reserved without access, so that it
// takes no memory and counts against no commit limit; pages are opened for
// reading and writing a batch at a time as arenas first take them.
//
// A page that goes keeps its memory ("kept") for the next one taken, up to a
// bound that follows the recent peak of pages in use. What is kept goes in
// two stages. Once the pages were left alone for the idle delay (or past the
// bound), it is offered to the system (MADV_FREE): the system takes it only
// when it needs memory, and a page taken again before that needs no fault.
// Memory the system has had free for a while may go back to a hypervisor,
// which then makes the next touch cost several ms per MB, and on some hosts
// even a page offered and taken back costs that much on its first write
// (300 ms for the 160 MB of a large trace): the idle delay is long enough
// (30 s) that a user reading a list before refreshing it does not pay it.
// What was offered goes back for good (MADV_DONTNEED) once no page took it
// for a long delay (two to four idle delays), or at once when the machine
// runs short of memory. Those
// waits need a clock that runs while the process does nothing: a thread of
// the range's own, started with the first page kept, which sleeps without a
// timeout while nothing is kept or offered and otherwise wakes once per idle
// delay. Checking on the next page taken or freed would never give back the
// memory of a process that went quiet, and the range lies below any event
// loop. The thread touches nothing but the range, which is never destroyed,
// so a program that ends without stopping it is sound; UnitNodeArena's end
// stops and joins it.
class TPageRange
{
public:
    TPageRange()
    {
        // Smaller when the process is given less address space; none at all
        // leaves every node on the heap.
        for (int Try = 0; Try < RangeTries; ++Try) {
            const std::size_t Bytes = std::size_t(1) << (LargestRangeShift - 4 * Try);
            const std::size_t Pages = Bytes / ArenaPageSize;
            void* Range = mmap(nullptr, Bytes + BatchBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                               -1, 0);
            if (Range == MAP_FAILED)
                continue;
            void* Free = mmap(nullptr, Pages * sizeof(std::uint32_t), PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (Free == MAP_FAILED) {
                munmap(Range, Bytes + BatchBytes);
                continue;
            }
            const auto At = reinterpret_cast<std::uintptr_t>(Range);
            FBase = reinterpret_cast<char*>((At + BatchBytes - 1) & ~std::uintptr_t(BatchBytes - 1));
            FPages = Pages;
            FFree = static_cast<std::uint32_t*>(Free);
            // A batch is aligned to the size of a large page, which a system
            // that gives them to all may give it whole. None is asked for
            // (MADV_HUGEPAGE): a large page takes a free 2 MB block, the very
            // memory a hypervisor reclaims from a guest, and touching it
            // again costs ms per MB. Measured so, 160 MB touched first took
            // 580-720 ms asking against 74-81 not, and the XSLT identity run
            // 1.6 s against 1.2; parses and grid fills were no faster asking.
            // A batch gets its memory in one call, so few faults are saved.
            break;
        }
        const long Physical = sysconf(_SC_PHYS_PAGES), SystemPage = sysconf(_SC_PAGESIZE);
        if (SystemPage > 0)
            FSystemPages = ArenaPageSize / std::size_t(SystemPage);
        if (Physical > 0 && SystemPage > 0)
            FCeiling = std::clamp<std::size_t>(std::size_t(Physical) / 8 * std::size_t(SystemPage) / ArenaPageSize,
                                               FloorPages, CeilingPages);
        // A fork taken while another thread holds the lock would leave it
        // held for good in the child.
        pthread_atfork(&BeforeFork, &AfterForkInParent, &AfterForkInChild);
    }
    TPageRange(const TPageRange&) = delete;
    TPageRange& operator=(const TPageRange&) = delete;

    bool Holds(const void* Block) const
    {
        return reinterpret_cast<std::uintptr_t>(Block) - reinterpret_cast<std::uintptr_t>(FBase) <
               FPages * ArenaPageSize;
    }

    // A page, nullptr when the range is spent or the system opens no more
    // of it. A kept page first, as it needs nothing, then an offered one,
    // which needs nothing unless the system took its memory; a page without
    // memory gets it in one call, not in a fault for each 4 KB: new pages by
    // the batch, as arenas take them one after the other.
    char* Acquire()
    {
        char* Page = nullptr;
        char* Populate = nullptr;
        std::size_t PopulateBytes = 0;
        {
            std::lock_guard<std::mutex> Lock(FLock);
            if (FFreeCount) {
                Page = FBase + std::size_t(FFree[--FFreeCount]) * ArenaPageSize;
                if (FKept) {
                    --FKept;
                } else if (FOffered) {
                    FOfferedLow = std::min(FOfferedLow, --FOffered);
                    if (!Resident(Page)) {
                        Populate = Page, PopulateBytes = ArenaPageSize;
                        ++FRefilled;
                    }
                } else {
                    Populate = Page, PopulateBytes = ArenaPageSize;
                    ++FRefilled;
                }
            } else if (FUsed < FPages) {
                // Opened under the lock: no page of the batch is handed out
                // before it can be written.
                if (FUsed >= FOpened) {
                    if (FOpenRefused.load(std::memory_order_relaxed))
                        return nullptr;
                    const std::size_t Batch = std::min(FPages - FOpened, OpenBatch);
                    if (mprotect(FBase + FOpened * ArenaPageSize, Batch * ArenaPageSize, PROT_READ | PROT_WRITE) != 0) {
                        FOpenRefused.store(true, std::memory_order_relaxed);
                        return nullptr;
                    }
                    Populate = FBase + FOpened * ArenaPageSize;
                    PopulateBytes = Batch * ArenaPageSize;
                    FOpened += Batch;
                }
                Page = FBase + FUsed++ * ArenaPageSize;
            } else {
                return nullptr;
            }
            ++FInUse;
            ++FActivity;
            FPeak = std::max(FPeak, FInUse);
        }
        // Outside the lock; where the system cannot, the pages fault in as before.
        if (Populate)
            madvise(Populate, PopulateBytes, MADV_POPULATE_WRITE);
        return Page;
    }

    // The page goes back to the range, keeping its memory for the next one
    // taken, up to the bound; past it, memory is offered, and once the unit
    // ended, given back.
    void Release(char* Page) noexcept
    {
        bool Start = false;
        {
            std::lock_guard<std::mutex> Lock(FLock);
            FFree[FFreeCount++] = static_cast<std::uint32_t>((Page - FBase) / ArenaPageSize);
            --FInUse;
            ++FActivity;
            ++FKept;
            if (FEnded) {
                GiveBackLocked(FKept + FOffered);
            } else if (const std::size_t Bound = KeepBound(); FKept > Bound) {
                // A batch more than needed, so that a tree freed past the
                // bound offers its pages in runs rather than one by one.
                OfferLocked(std::min(FKept, FKept - Bound + OpenBatch));
            } else if (FKept == 1) {
                // Under the lock: the unit's end may take the thread away.
                if (FGiveBack)
                    FGiveBack->Wake.notify_one();
                else
                    Start = !FEnded;
            }
        }
        if (Start)
            StartGiveBack();
    }

    // After a refusal to open more of the range, the next arena may try
    // again, as memory may have been freed since.
    void AllowOpening() noexcept
    {
        if (FOpenRefused.load(std::memory_order_relaxed))
            FOpenRefused.store(false, std::memory_order_relaxed);
    }

    TNodeArena::TPageCounts Counts()
    {
        std::lock_guard<std::mutex> Lock(FLock);
        return {FInUse, FKept, FOffered, FUsed, FRefilled, FGivenBack};
    }

    void SetIdleDelay(unsigned Milliseconds)
    {
        std::lock_guard<std::mutex> Lock(FLock);
        FIdleDelay = std::chrono::milliseconds(std::max(1u, Milliseconds));
        if (FGiveBack)
            FGiveBack->Wake.notify_one();
    }

    void GiveBackAll() noexcept
    {
        std::unique_lock<std::mutex> Lock(FLock);
        GiveBackInSteps(Lock);
    }

    // The unit's start and end: pages are kept while it runs (and before,
    // in a program that does not list it).
    void Begin() noexcept
    {
        std::lock_guard<std::mutex> Lock(FLock);
        FEnded = false;
    }

    void End() noexcept
    {
        TGiveBack* GiveBack = nullptr;
        {
            std::lock_guard<std::mutex> Lock(FLock);
            FEnded = true;
            GiveBack = std::exchange(FGiveBack, nullptr);
            if (GiveBack)
                GiveBack->Stop = true;
        }
        if (GiveBack) {
            GiveBack->Wake.notify_one();
            GiveBack->Thread.join();
            delete GiveBack;
        }
        GiveBackAll();
    }

private:
    // The sizes tried for the range, a sixteenth of the one before each
    // time: 64 GB, 4 GB, 256 MB where pointers have 64 bits; 256, 16 and
    // 1 MB where they have 32.
    static constexpr int RangeTries = 3;
    static constexpr int LargestRangeShift = sizeof(void*) >= 8 ? 36 : 28;
    static_assert(LargestRangeShift < static_cast<int>(sizeof(std::size_t) * 8) &&
                  LargestRangeShift - 4 * (RangeTries - 1) >= 16);

    // New pages are opened and given memory so many at a time: 2 MB, the
    // size of a large page.
    static constexpr std::size_t OpenBatch = 32;
    static constexpr std::size_t BatchBytes = OpenBatch * ArenaPageSize;
    // Pages kept whatever the recent peak (4 MB), and at most (1 GB, or an
    // eighth of the machine's memory when that is less).
    static constexpr std::size_t FloorPages = 64;
    static constexpr std::size_t CeilingPages = std::size_t(1) << (sizeof(void*) >= 8 ? 14 : 10);
    // An idle give-back holds the lock for so many pages at a time (32 MB),
    // so that a thread taking a page waits little.
    static constexpr std::size_t GiveBackStep = 512;
    // Offered pages go back for good once left so many idle delays.
    static constexpr unsigned LongDelayRounds = 2;

    // The thread that gives kept pages back.
    struct TGiveBack
    {
        std::condition_variable Wake;
        std::thread Thread;
        bool Stop = false;
    };

    // The peak of pages in use over the current and the last idle delay.
    std::size_t KeepBound() const
    {
        if (FEnded)
            return 0;
        return std::min(FCeiling, std::max({FloorPages, FPeak, FLastPeak}));
    }

    // Whether all of the page's memory is there (one check of the system's
    // page tables, no fault).
    bool Resident(char* Page) const noexcept
    {
        unsigned char In[ArenaPageSize / 4096];
        if (!FSystemPages || FSystemPages > sizeof(In) || mincore(Page, ArenaPageSize, In) != 0)
            return false;
        return std::all_of(In, In + FSystemPages, [](unsigned char C) { return C & 1; });
    }

    // The free list holds, from its bottom: pages given back, FOffered
    // offered, FKept kept. Each stage takes the pages at the bottom of the
    // one above it, those that went first, in runs of neighbouring pages in
    // one call each, as a tree frees its pages in about the order it took
    // them. Under the lock, so that no page is handed out while its memory
    // goes.
    void AdviseLocked(std::size_t From, std::size_t Count, int Advice) noexcept
    {
        std::size_t Start = 0, Run = 0;
        const auto Flush = [&] {
            if (Run && madvise(FBase + Start * ArenaPageSize, Run * ArenaPageSize, Advice) != 0 &&
                Advice == MADV_FREE)
                // A system without it: the page faults in when taken again.
                madvise(FBase + Start * ArenaPageSize, Run * ArenaPageSize, MADV_DONTNEED);
        };
        for (std::size_t I = From; I < From + Count; ++I) {
            const std::size_t Page = FFree[I];
            if (Run && Page == Start + Run) {
                ++Run;
                continue;
            }
            if (Run && Page + 1 == Start) {
                Start = Page;
                ++Run;
                continue;
            }
            Flush();
            Start = Page;
            Run = 1;
        }
        Flush();
    }

    // The Count kept pages that went first are offered.
    void OfferLocked(std::size_t Count) noexcept
    {
        AdviseLocked(FFreeCount - FKept, Count, MADV_FREE);
        FKept -= Count;
        FOffered += Count;
    }

    // The Count offered or kept pages that went first go back: the offered
    // ones, then the kept ones.
    void GiveBackLocked(std::size_t Count) noexcept
    {
        AdviseLocked(FFreeCount - FKept - FOffered, Count, MADV_DONTNEED);
        const std::size_t Offered = std::min(Count, FOffered);
        FOffered -= Offered;
        FOfferedLow = std::min(FOfferedLow, FOffered);
        FKept -= Count - Offered;
        FGivenBack += Count;
    }

    // Everything offered and kept goes back (with Kept false, offered pages
    // only, up to Count), a step at a time, letting others take the lock
    // between steps.
    void GiveBackInSteps(std::unique_lock<std::mutex>& Lock, bool Kept = true,
                         std::size_t Count = SIZE_MAX) noexcept
    {
        while (Count) {
            const std::size_t Step = std::min({Kept ? FKept + FOffered : FOffered, Count, GiveBackStep});
            if (!Step)
                break;
            GiveBackLocked(Step);
            Count -= Step;
            Lock.unlock();
            Lock.lock();
        }
    }

    // Everything kept is offered, likewise.
    void OfferInSteps(std::unique_lock<std::mutex>& Lock) noexcept
    {
        while (FKept) {
            OfferLocked(std::min(FKept, GiveBackStep));
            Lock.unlock();
            Lock.lock();
        }
    }

    // False when no thread could be had.
    bool StartGiveBack() noexcept
    {
        auto* GiveBack = new (std::nothrow) TGiveBack;
        if (!GiveBack)
            return false;
        std::lock_guard<std::mutex> Lock(FLock);
        if (FGiveBack || FEnded) {
            delete GiveBack;
            return true;
        }
        try {
            // It waits for this lock before it looks at anything.
            GiveBack->Thread = std::thread([this, GiveBack] { RunGiveBack(*GiveBack); });
        } catch (...) {
            // Without a thread the kept pages stay within their bound.
            delete GiveBack;
            return false;
        }
        FGiveBack = GiveBack;
        return true;
    }

    // Wakes once per idle delay while pages are kept or offered. When memory
    // runs short, everything kept or offered goes back. When no page was
    // taken or freed since the last wake (so for between one and two
    // delays), everything kept is offered; otherwise the peak of the delay
    // just past becomes the last one, and what is kept past the bound this
    // leaves is offered. Every LongDelayRounds wakes, the offered pages that
    // none took since the last such wake (the bottom FOfferedLow) go back.
    void RunGiveBack(TGiveBack& Self) noexcept
    {
        std::unique_lock<std::mutex> Lock(FLock);
        while (!Self.Stop) {
            if (!FKept && !FOffered) {
                FRounds = 0;
                FOfferedLow = 0;
                Self.Wake.wait(Lock);
                continue;
            }
            const std::uint64_t Seen = FActivity;
            const auto Delay = FIdleDelay;
            Self.Wake.wait_until(Lock, std::chrono::steady_clock::now() + Delay,
                                 [&] { return Self.Stop || FIdleDelay != Delay; });
            if (Self.Stop || FIdleDelay != Delay || (!FKept && !FOffered))
                continue;
            const std::size_t Held = FKept + FOffered;
            Lock.unlock();
            const bool Short = MemoryIsShort(Held);
            Lock.lock();
            if (Short) {
                GiveBackInSteps(Lock);
                continue;
            }
            if (FActivity == Seen) {
                OfferInSteps(Lock);
            } else {
                FLastPeak = std::exchange(FPeak, FInUse);
                if (const std::size_t Bound = KeepBound(); FKept > Bound)
                    OfferLocked(FKept - Bound);
            }
            if (++FRounds >= LongDelayRounds) {
                GiveBackInSteps(Lock, /*Kept=*/false, FOfferedLow);
                FRounds = 0;
                FOfferedLow = FOffered;
            }
        }
    }

    // Whether the system has less memory left to give than a sixteenth of
    // all it has, or less than what is kept and offered here.
    static bool MemoryIsShort(std::size_t Kept) noexcept
    {
        char Text[4096];
        const int File = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
        if (File < 0)
            return false;
        const ssize_t Read = read(File, Text, sizeof(Text) - 1);
        close(File);
        if (Read <= 0)
            return false;
        Text[Read] = '\0';
        const auto Field = [&Text](const char* Name) -> unsigned long long {
            const char* At = std::strstr(Text, Name);
            return At ? std::strtoull(At + std::strlen(Name), nullptr, 10) : 0;
        };
        const unsigned long long TotalKb = Field("MemTotal:"), AvailableKb = Field("MemAvailable:");
        if (!TotalKb || !AvailableKb)
            return false;
        return AvailableKb < TotalKb / 16 || AvailableKb < Kept * (ArenaPageSize / 1024);
    }

    static void BeforeFork() noexcept;
    static void AfterForkInParent() noexcept;
    static void AfterForkInChild() noexcept;

    char* FBase = nullptr;
    std::size_t FPages = 0, FUsed = 0, FFreeCount = 0;
    std::size_t FOpened = 0;  // the pages below this one may be read and written
    // The system refused to open more: until the next arena, new nodes go
    // to the heap without asking again for each one.
    std::atomic<bool> FOpenRefused{false};
    // The pages that went, by number; the top FKept of them keep their
    // memory, the FOffered below them have it offered.
    std::uint32_t* FFree = nullptr;
    std::size_t FKept = 0, FOffered = 0;
    // The fewest offered since the last long-delay wake, of FRounds wakes ago.
    std::size_t FOfferedLow = 0;
    unsigned FRounds = 0;
    std::size_t FInUse = 0;
    std::size_t FPeak = 0, FLastPeak = 0;  // of FInUse, over this idle delay and the last
    std::size_t FCeiling = CeilingPages;
    std::size_t FSystemPages = 0;  // of the system's, in a page
    std::size_t FRefilled = 0, FGivenBack = 0;
    std::uint64_t FActivity = 0;  // counts pages taken and freed
    std::chrono::milliseconds FIdleDelay{TNodeArena::DefaultIdleDelay};
    TGiveBack* FGiveBack = nullptr;
    bool FEnded = false;
    std::mutex FLock;
};

#endif

TPageRange& Pages()
{
    // Never destroyed: nodes may still go while the process ends.
    static TPageRange& Range = *new TPageRange;
    return Range;
}

#if !defined(NODE_ARENA_ASAN)

void TPageRange::BeforeFork() noexcept
{
    Pages().FLock.lock();
}

void TPageRange::AfterForkInParent() noexcept
{
    Pages().FLock.unlock();
}

// The child has no give-back thread, only the parent's record of it, left
// as it is (its condition possibly counting a waiter that is not there).
// While nothing is kept, the child's next kept page starts one. What the
// child keeps or has offered from the parent, and the parent may give back
// soon, would stay
// with it for good without one: a thread is started for it now, or where
// none can be had, the child gives it all back at once.
void TPageRange::AfterForkInChild() noexcept
{
    TPageRange& Range = Pages();
    Range.FGiveBack = nullptr;
    const bool Kept = (Range.FKept != 0 || Range.FOffered != 0) && !Range.FEnded;
    Range.FLock.unlock();
    if (Kept && !Range.StartGiveBack())
        Range.GiveBackAll();
}

#endif

// Takes Count off the page's count; the last one gives the page back.
void ReleasePage(char* Page, std::int64_t Count = 1)
{
    auto* Head = reinterpret_cast<TArenaPage*>(Page);
    if (Head->Live.fetch_sub(Count, std::memory_order_acq_rel) == Count) {
        Head->~TArenaPage();
        Pages().Release(Page);
    }
}

// The page the thread's last arena was filling when it closed, with the
// arena's hold on it: the thread's next arena carries on in it. A thread that
// ends lets it go.
struct TThreadPage
{
    char* Page = nullptr;
    std::size_t Used = 0;
    std::int64_t Carved = 0;

    ~TThreadPage()
    {
        if (Page)
            ReleasePage(Page, ArenaHold - Carved);
    }
};

thread_local TThreadPage GThreadPage;

} // namespace

constinit thread_local TNodeArena* TNodeArena::FCurrent = nullptr;
constinit thread_local TNodeArena::TPendingFrees TNodeArena::FPending;

bool TNodeArena::OnPage(const void* Block) noexcept
{
    return Pages().Holds(Block);
}

TNodeArena::TPageCounts TNodeArena::PageCounts() noexcept
{
    return Pages().Counts();
}

void TNodeArena::SetIdleDelay(unsigned Milliseconds) noexcept
{
    Pages().SetIdleDelay(Milliseconds);
}

void TNodeArena::GiveBackKept() noexcept
{
    Pages().GiveBackAll();
}

void TNodeArena::FlushPendingFrees() noexcept
{
    TPendingFrees& P = FPending;
    if (P.Page)
        ReleasePage(std::exchange(P.Page, nullptr), std::exchange(P.Count, 0));
}

TNodeArena::TBulkFree::TBulkFree() noexcept
{
    ++FPending.Depth;
}

TNodeArena::TBulkFree::~TBulkFree()
{
    if (--FPending.Depth == 0)
        FlushPendingFrees();
}

TNodeArena::TNodeArena() : FPrevious(FCurrent)
{
    FCurrent = this;
    TThreadPage& Left = GThreadPage;
    if (Left.Page) {
        FPage = std::exchange(Left.Page, nullptr);
        FUsed = Left.Used;
        FCarved = Left.Carved;
    }
}

TNodeArena::~TNodeArena()
{
    FCurrent = FPrevious;
    if (FPage) {
        // Of two arenas of a thread that close with room left, the one
        // closing first leaves its page to the thread.
        TThreadPage& Left = GThreadPage;
        if (!Left.Page && FUsed < ArenaPageSize) {
            Left.Page = FPage;
            Left.Used = FUsed;
            Left.Carved = FCarved;
        } else {
            ReleasePage(FPage, ArenaHold - FCarved);
        }
    }
    if (!FPrevious)
        Pages().AllowOpening();
}

void* TNodeArena::Allocate(std::size_t Bytes)
{
    if (!FPage || FUsed + Bytes > ArenaPageSize) {
        char* Page = Pages().Acquire();
        if (!Page)
            return nullptr;
        new (Page) TArenaPage;
        if (FPage)
            ReleasePage(FPage, ArenaHold - FCarved);
        FPage = Page;
        FUsed = sizeof(TArenaPage);
        FCarved = 0;
    }
    char* Block = FPage + FUsed;
    FUsed += Bytes;
    ++FCarved;
    return Block;
}

void* TNodeArena::NewNodeElsewhere(std::size_t Size)
{
    const std::size_t Bytes = (Size + 7) & ~std::size_t(7);
    if (TNodeArena* Arena = FCurrent; Arena && Bytes <= ArenaPageSize / 16)
        if (void* Block = Arena->Allocate(Bytes))
            return Block;
    void* Block = std::malloc(Bytes);
    if (!Block)
        throw std::bad_alloc();
    return Block;
}

void TNodeArena::FreeNodeElsewhere(void* Block, std::size_t Size) noexcept
{
    if (!Block)
        return;
    if (!Pages().Holds(Block)) {
        std::free(Block);
        return;
    }
    char* Page = reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(Block) & ~std::uintptr_t(ArenaPageSize - 1));
    PoisonFreedNode(Block, Size);
    TPendingFrees& P = FPending;
    if (!P.Depth) {
        ReleasePage(Page);
        return;
    }
    if (P.Page != Page) {
        FlushPendingFrees();
        P.Page = Page;
    }
    ++P.Count;
}

// ---------------------------------------------------------------- unit

namespace {

void InitializeNodeArena()
{
    Pages().Begin();
}

void FinalizeNodeArena()
{
    Pages().End();
}

} // namespace

const TUnit UnitNodeArena = {"nodearena", &InitializeNodeArena, &FinalizeNodeArena};
