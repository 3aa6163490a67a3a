#pragma once

// Storage for the many small nodes a parse makes (XML nodes, RPC values,
// debug messages). While a TNodeArena is open on a thread, the nodes made
// there are carved one after the other from pages of 64 KB instead of being
// allocated one by one. A page counts its nodes and goes with the last of
// them, whatever thread frees it: a node that outlives its document keeps
// only its page. The page an arena was filling when it closed stays with the
// thread, and its next arena carries on in it: a small document (an icon, a
// short reply) takes no page of its own.
//
// Pages that go keep their memory for the next ones, which take them without
// a fault; a process that works through one document after another touches
// fresh memory only when it needs more at once than before. What is kept is
// bounded by the recent peak of pages in use (at least 4 MB, at most 1 GB or
// an eighth of the machine's memory). Once no page was taken or freed for
// half a minute (DefaultIdleDelay), what is kept is offered to the system,
// which takes it only when it needs memory: until then the next pages still
// take it without a fault. What stays offered one to two minutes more, and
// all of it when the machine runs short of memory, goes back to the system. A thread of the
// range's own, started with the first page kept, waits for that (see
// UnitNodeArena).
//
// The pages lie in one range of addresses reserved once, without access, and
// opened 2 MB (a large page) at a time as they are first used; where no range
// can be had, or no more of it opened, nodes come from the heap. Arenas nest.
// Under AddressSanitizer every page comes from the heap and goes back to it,
// and a freed node's bytes are poisoned until its page goes.

#include "units.h"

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
    // Whether an arena is open on this thread: NewNode then carves.
    static bool IsOpen() noexcept { return FCurrent != nullptr; }

    // What the pages of the process are doing, in pages.
    struct TPageCounts
    {
        std::size_t InUse = 0;      // holding nodes, or being filled
        std::size_t Kept = 0;       // gone, their memory kept for the next ones
        std::size_t Offered = 0;    // gone, their memory the system's to take when it needs it
        std::size_t Opened = 0;     // ever given memory for the first time
        std::size_t Refilled = 0;   // given memory again after theirs went back (or was taken)
        std::size_t GivenBack = 0;  // whose memory went back to the system (not counting offers)
    };
    static TPageCounts PageCounts() noexcept;
    // How long the pages must have been left alone before what is kept is
    // offered (DefaultIdleDelay ms; tests shorten it); what is offered goes
    // back after two to four of these.
    static constexpr unsigned DefaultIdleDelay = 30000;
    static void SetIdleDelay(unsigned Milliseconds) noexcept;
    // Gives the memory of every kept or offered page back to the system now.
    static void GiveBackKept() noexcept;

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
    // FPage is held with a large count while it is filled (see the .cpp).
    char* FPage = nullptr;
    std::size_t FUsed = 0;
    std::int64_t FCarved = 0;  // nodes carved from FPage
};

// Its end stops the thread that gives kept pages back (it is started with
// the first page kept, unit or not) and gives them back; pages that go after
// it give their memory back at once. A program lists it first, with the
// units of the runtime.
extern const TUnit UnitNodeArena;
