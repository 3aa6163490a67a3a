#include "nodearena.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

// A freed node's bytes stay poisoned until its page goes, so that the
// sanitizer sees a node used after it was freed as it would on the heap.
void PoisonFreedNode([[maybe_unused]] void* Node, [[maybe_unused]] std::size_t Size)
{
#if defined(__SANITIZE_ADDRESS__)
    __asan_poison_memory_region(Node, Size);
#endif
}

// Below the allocator's threshold for mapping pages on their own.
constexpr std::size_t ArenaPageSize = 64 * 1024 - 64;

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

// Each node is preceded by its page (nullptr for a node of its own).
constexpr std::size_t NodeHead = sizeof(TArenaPage*);

thread_local TNodeArena* CurrentArena = nullptr;

// Takes Count off the page's count; the last one frees the page.
void ReleasePage(char* Page, std::int64_t Count = 1)
{
    auto* Head = reinterpret_cast<TArenaPage*>(Page);
    if (Head->Live.fetch_sub(Count, std::memory_order_acq_rel) == Count) {
        Head->~TArenaPage();
        std::free(Page);
    }
}

// The frees held back while a TBulkFree is open: Count nodes of Page.
struct TPendingFrees
{
    int Depth = 0;
    char* Page = nullptr;
    std::int64_t Count = 0;
};
thread_local TPendingFrees PendingFrees;

void FlushPendingFrees(TPendingFrees& P) noexcept
{
    if (P.Page)
        ReleasePage(std::exchange(P.Page, nullptr), std::exchange(P.Count, 0));
}

} // namespace

TNodeArena::TBulkFree::TBulkFree() noexcept
{
    ++PendingFrees.Depth;
}

TNodeArena::TBulkFree::~TBulkFree()
{
    TPendingFrees& P = PendingFrees;
    if (--P.Depth == 0)
        FlushPendingFrees(P);
}

TNodeArena::TNodeArena() : FPrevious(CurrentArena)
{
    CurrentArena = this;
}

TNodeArena::~TNodeArena()
{
    if (FPage)
        ReleasePage(FPage, ArenaHold - FCarved);
    CurrentArena = FPrevious;
}

void* TNodeArena::Allocate(std::size_t Bytes)
{
    if (!FPage || FUsed + Bytes > ArenaPageSize) {
        char* Page = static_cast<char*>(std::malloc(ArenaPageSize));
        if (!Page)
            throw std::bad_alloc();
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
    std::memcpy(Block, &FPage, NodeHead);
    return Block + NodeHead;
}

void* TNodeArena::NewNode(std::size_t Size)
{
    const std::size_t Bytes = NodeHead + ((Size + NodeHead - 1) & ~(NodeHead - 1));
    if (TNodeArena* Arena = CurrentArena; Arena && Bytes <= ArenaPageSize / 16)
        return Arena->Allocate(Bytes);
    char* Block = static_cast<char*>(std::malloc(Bytes));
    if (!Block)
        throw std::bad_alloc();
    std::memset(Block, 0, NodeHead);
    return Block + NodeHead;
}

void TNodeArena::FreeNode(void* Block, std::size_t Size) noexcept
{
    if (!Block)
        return;
    char* Start = static_cast<char*>(Block) - NodeHead;
    char* Page;
    std::memcpy(&Page, Start, NodeHead);
    if (!Page) {
        std::free(Start);
        return;
    }
    PoisonFreedNode(Block, Size);
    TPendingFrees& P = PendingFrees;
    if (!P.Depth) {
        ReleasePage(Page);
        return;
    }
    if (P.Page != Page) {
        FlushPendingFrees(P);
        P.Page = Page;
    }
    ++P.Count;
}
