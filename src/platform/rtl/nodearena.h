#pragma once

// Storage for the many small nodes a parse makes (XML nodes, RPC values).
// While a TNodeArena is open on a thread, the nodes made there are carved
// one after the other from pages of 64 KB instead of being allocated one by
// one. A page counts its nodes and goes with the last of them, whatever
// thread frees it: a node that outlives its document keeps only its page.
// Pages that go keep their memory for the next arena, which gives back the
// memory of those it did not take when it closes (at most 256 MB wait so).
// The pages lie in one range of addresses reserved once, without access, and
// opened a megabyte at a time as they are first used; where no range can be
// had, or no more of it opened, nodes come from the heap. Arenas nest. Under
// AddressSanitizer a freed node's bytes are poisoned until its page goes.

#include <cstddef>
#include <cstdint>

// GCC names AddressSanitizer with a macro, clang as a feature.
#if defined(__SANITIZE_ADDRESS__)
#define NODE_ARENA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NODE_ARENA_ASAN 1
#endif
#endif

class TNodeArena
{
public:
    TNodeArena();
    ~TNodeArena();
    TNodeArena(const TNodeArena&) = delete;
    TNodeArena& operator=(const TNodeArena&) = delete;

    // A node's storage: from the thread's open arena when there is one and
    // the node is small, else from the heap. For a class's operator new.
    // A node holds nothing of the arena's: its page is known from its address.
    // Inline while the page has room: a parse makes millions of nodes.
    static void* NewNode(std::size_t Size)
    {
        const std::size_t Bytes = (Size + 7) & ~std::size_t(7);
        TNodeArena* Arena = FCurrent;
        if (Arena && Arena->FPage && Arena->FUsed + Bytes <= PageSize && Bytes <= PageSize / 16) {
            char* Block = Arena->FPage + Arena->FUsed;
            Arena->FUsed += Bytes;
            ++Arena->FCarved;
            return Block;
        }
        return NewNodeElsewhere(Size);
    }
    // Gives back what NewNode gave, Size being what it was asked for. For a
    // class's sized operator delete. Inline for the next node of the page a
    // tree being freed is on (under the sanitizer, each node is poisoned).
    static void FreeNode(void* Block, std::size_t Size) noexcept
    {
#if !defined(NODE_ARENA_ASAN)
        TPendingFrees& P = FPending;
        if (P.Page && P.Page == reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(Block) & ~(PageSize - 1))) {
            ++P.Count;
            return;
        }
#endif
        FreeNodeElsewhere(Block, Size);
    }

    // While one is open on a thread, the nodes freed there are taken off
    // their pages' counts in one step per run of nodes from one page, when
    // the outermost closes: for a tree freeing its nodes one by one.
    class TBulkFree
    {
    public:
        TBulkFree() noexcept;
        ~TBulkFree();
        TBulkFree(const TBulkFree&) = delete;
        TBulkFree& operator=(const TBulkFree&) = delete;
    };

    // Whether a block that NewNode gave lies on a page rather than on the heap.
    static bool OnPage(const void* Block) noexcept;

    // Pages are aligned to their size.
    static constexpr std::size_t PageSize = 64 * 1024;

private:
    // constinit: read directly, without the call that a thread-local made
    // at run time needs.
    static constinit thread_local TNodeArena* FCurrent;
    // The frees held back while a TBulkFree is open: Count nodes of Page.
    struct TPendingFrees
    {
        int Depth = 0;
        char* Page = nullptr;
        std::int64_t Count = 0;
    };
    static constinit thread_local TPendingFrees FPending;

    static void* NewNodeElsewhere(std::size_t Size);
    static void FreeNodeElsewhere(void* Block, std::size_t Size) noexcept;
    static void FlushPendingFrees() noexcept;
    void* Allocate(std::size_t Bytes);

    TNodeArena* FPrevious;
    char* FPage = nullptr;
    std::size_t FUsed = 0;
    std::int64_t FCarved = 0;  // nodes carved from FPage
};
