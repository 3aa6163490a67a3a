#include "nodearena.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_set>
#include <utility>

#include <sys/mman.h>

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

    char* Acquire()
    {
        void* Page = std::aligned_alloc(ArenaPageSize, ArenaPageSize);
        if (!Page)
            return nullptr;
        try {
            std::lock_guard<std::mutex> Lock(FLock);
            FNumbers.insert(reinterpret_cast<std::uintptr_t>(Page) / ArenaPageSize);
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

    void Trim() noexcept {}

private:
    mutable std::mutex FLock;
    std::unordered_set<std::uintptr_t> FNumbers;
};

#else

// The pages come from one range of addresses reserved at the first arena:
// a node is in a page when its address is in the range, else it is a node
// of its own from the heap. The range is reserved without access, so that it
// takes no memory and counts against no commit limit; pages are opened for
// reading and writing a batch at a time as arenas first take them. A page
// that goes is kept for the next one; past a few, its memory goes back to
// the system.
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
            void* Range = mmap(nullptr, Bytes + ArenaPageSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                               -1, 0);
            if (Range == MAP_FAILED)
                continue;
            void* Free = mmap(nullptr, Pages * sizeof(std::uint32_t), PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (Free == MAP_FAILED) {
                munmap(Range, Bytes + ArenaPageSize);
                continue;
            }
            const auto At = reinterpret_cast<std::uintptr_t>(Range);
            FBase = reinterpret_cast<char*>((At + ArenaPageSize - 1) & ~std::uintptr_t(ArenaPageSize - 1));
            FPages = Pages;
            FFree = static_cast<std::uint32_t*>(Free);
            return;
        }
    }
    TPageRange(const TPageRange&) = delete;
    TPageRange& operator=(const TPageRange&) = delete;

    bool Holds(const void* Block) const
    {
        return reinterpret_cast<std::uintptr_t>(Block) - reinterpret_cast<std::uintptr_t>(FBase) <
               FPages * ArenaPageSize;
    }

    // A page, nullptr when the range is spent or the system opens no more
    // of it. A page without memory gets it in one call, not in a fault for
    // each 4 KB: new pages by the megabyte, as arenas take them one after
    // the other.
    char* Acquire()
    {
        char* Page = nullptr;
        char* Populate = nullptr;
        std::size_t PopulateBytes = 0;
        {
            std::lock_guard<std::mutex> Lock(FLock);
            if (FFreeCount) {
                Page = FBase + std::size_t(FFree[--FFreeCount]) * ArenaPageSize;
                if (FUntrimmed)
                    --FUntrimmed;  // it kept its memory
                else
                    Populate = Page, PopulateBytes = ArenaPageSize;
            } else if (FUsed < FPages) {
                // Opened under the lock: no page of the batch is handed out
                // before it can be written.
                if (FUsed >= FOpened) {
                    if (FOpenRefused)
                        return nullptr;
                    const std::size_t Batch = std::min(FPages - FOpened, OpenBatch);
                    if (mprotect(FBase + FOpened * ArenaPageSize, Batch * ArenaPageSize, PROT_READ | PROT_WRITE) != 0) {
                        FOpenRefused = true;
                        return nullptr;
                    }
                    Populate = FBase + FOpened * ArenaPageSize;
                    PopulateBytes = Batch * ArenaPageSize;
                    FOpened += Batch;
                }
                Page = FBase + FUsed++ * ArenaPageSize;
            }
        }
        // Outside the lock; where the system cannot, the pages fault in as before.
        if (Populate)
            madvise(Populate, PopulateBytes, MADV_POPULATE_WRITE);
        return Page;
    }

    // The page goes back to the range, keeping its memory for the next
    // arena, up to a bound.
    void Release(char* Page) noexcept
    {
        std::lock_guard<std::mutex> Lock(FLock);
        FFree[FFreeCount++] = static_cast<std::uint32_t>((Page - FBase) / ArenaPageSize);
        ++FUntrimmed;
        if (FUntrimmed >= HeldPages)
            TrimLocked();
    }

    // Gives the memory of the pages that went since the last trim back to
    // the system, but for the few kept. The next parse may try to open
    // pages again, as memory may have been freed since a refusal.
    void Trim() noexcept
    {
        std::lock_guard<std::mutex> Lock(FLock);
        TrimLocked();
        FOpenRefused = false;
    }

private:
    // The sizes tried for the range, a sixteenth of the one before each
    // time: 64 GB, 4 GB, 256 MB where pointers have 64 bits; 256, 16 and
    // 1 MB where they have 32.
    static constexpr int RangeTries = 3;
    static constexpr int LargestRangeShift = sizeof(void*) >= 8 ? 36 : 28;
    static_assert(LargestRangeShift < static_cast<int>(sizeof(std::size_t) * 8) &&
                  LargestRangeShift - 4 * (RangeTries - 1) >= 16);

    // Pages kept with their memory past a trim: 4 MB.
    static constexpr std::size_t KeptPages = 64;
    // Pages that went hold their memory until an arena closes (a parse
    // reuses them without faulting them in again, and a tree freed before
    // the process ends costs no system call), up to 256 MB.
    static constexpr std::size_t HeldPages = 4096;

    // Under the lock, so that no page is handed out while its memory goes:
    // runs of neighbouring pages in one call, as a tree frees its pages in
    // about the order it took them.
    void TrimLocked() noexcept
    {
        const std::size_t From = std::max(KeptPages, FFreeCount - std::min(FUntrimmed, FFreeCount));
        FUntrimmed = 0;
        std::size_t Start = 0, Count = 0;
        for (std::size_t I = From; I < FFreeCount; ++I) {
            const std::size_t Page = FFree[I];
            if (Count && Page == Start + Count) {
                ++Count;
                continue;
            }
            if (Count && Page + 1 == Start) {
                Start = Page;
                ++Count;
                continue;
            }
            if (Count)
                madvise(FBase + Start * ArenaPageSize, Count * ArenaPageSize, MADV_DONTNEED);
            Start = Page;
            Count = 1;
        }
        if (Count)
            madvise(FBase + Start * ArenaPageSize, Count * ArenaPageSize, MADV_DONTNEED);
    }

    // New pages are opened and given memory so many at a time: 1 MB.
    static constexpr std::size_t OpenBatch = 16;

    char* FBase = nullptr;
    std::size_t FPages = 0, FUsed = 0, FFreeCount = 0;
    std::size_t FOpened = 0;  // the pages below this one may be read and written
    // The system refused to open more: until the next trim, new nodes go to
    // the heap without asking again for each one.
    bool FOpenRefused = false;
    std::size_t FUntrimmed = 0;  // pages at the top of FFree whose memory is still held
    std::uint32_t* FFree = nullptr;  // the pages that went, by number
    std::mutex FLock;
};

#endif

TPageRange& Pages()
{
    // Never destroyed: nodes may still go while the process ends.
    static TPageRange& Range = *new TPageRange;
    return Range;
}

// Takes Count off the page's count; the last one gives the page back.
void ReleasePage(char* Page, std::int64_t Count = 1)
{
    auto* Head = reinterpret_cast<TArenaPage*>(Page);
    if (Head->Live.fetch_sub(Count, std::memory_order_acq_rel) == Count) {
        Head->~TArenaPage();
        Pages().Release(Page);
    }
}

} // namespace

constinit thread_local TNodeArena* TNodeArena::FCurrent = nullptr;
constinit thread_local TNodeArena::TPendingFrees TNodeArena::FPending;

bool TNodeArena::OnPage(const void* Block) noexcept
{
    return Pages().Holds(Block);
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
}

TNodeArena::~TNodeArena()
{
    if (FPage)
        ReleasePage(FPage, ArenaHold - FCarved);
    FCurrent = FPrevious;
    // The pages that went before and that this parse did not take back
    // give their memory back now.
    if (!FPrevious)
        Pages().Trim();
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
