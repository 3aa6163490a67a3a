#include "nodearena.h"

#include "waiting.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t Page = TNodeArena::PageSize;

std::uintptr_t PageOf(const void* Node)
{
    return reinterpret_cast<std::uintptr_t>(Node) & ~std::uintptr_t(Page - 1);
}

// A "Vm...:" line of /proc/self/status, in bytes.
std::uint64_t StatusBytes(const std::string& Field)
{
    std::ifstream Status("/proc/self/status");
    std::string Line;
    while (std::getline(Status, Line))
        if (Line.rfind(Field, 0) == 0)
            return std::strtoull(Line.c_str() + Field.size(), nullptr, 10) * 1024;
    return 0;
}

// The permissions ("rw-p", "---p") of the mapping that starts at Start, or
// that holds Address; "" when there is none.
std::string MappingAt(std::uintptr_t Address, bool Starting)
{
    std::ifstream Maps("/proc/self/maps");
    std::string Line;
    while (std::getline(Maps, Line)) {
        std::istringstream Fields(Line);
        std::string Range, Perms;
        Fields >> Range >> Perms;
        const std::uintptr_t From = std::stoull(Range.substr(0, Range.find('-')), nullptr, 16);
        const std::uintptr_t To = std::stoull(Range.substr(Range.find('-') + 1), nullptr, 16);
        if (Starting ? From == Address : From <= Address && Address < To)
            return Perms + " " + std::to_string(To);
    }
    return "";
}

// Whether any of the page's memory is resident.
bool Resident(std::uintptr_t PageStart)
{
    const long SystemPage = sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> In(Page / static_cast<std::size_t>(SystemPage));
    if (mincore(reinterpret_cast<void*>(PageStart), Page, In.data()) != 0)
        return true;
    for (unsigned char C : In)
        if (C & 1)
            return true;
    return false;
}

// Makes nodes of 4 KB in an arena until they fill Count pages of their own,
// writing to each, then frees them all; answers those pages, in the order
// they were taken. (The page the arena carries on in and the one it leaves
// to the thread are not among them.)
std::vector<std::uintptr_t> FillAndFree(std::size_t Count)
{
    constexpr std::size_t NodeSize = 4096;
    std::vector<void*> Nodes;
    std::vector<std::uintptr_t> Used;
    {
        TNodeArena Arena;
        Nodes.push_back(TNodeArena::NewNode(NodeSize));
        const std::uintptr_t Start = PageOf(Nodes[0]);
        while (Used.size() <= Count) {
            void* Node = TNodeArena::NewNode(NodeSize);
            static_cast<char*>(Node)[0] = 1;
            if (PageOf(Node) != Start && (Used.empty() || Used.back() != PageOf(Node)))
                Used.push_back(PageOf(Node));
            Nodes.push_back(Node);
        }
        Used.pop_back();
    }
    for (void* Node : Nodes)
        TNodeArena::FreeNode(Node, NodeSize);
    return Used;
}

// Keeps the idle delay long for a test, so that nothing kept goes while it
// looks, and puts the usual one back at its end.
class TLongIdleDelay
{
public:
    TLongIdleDelay() { TNodeArena::SetIdleDelay(3600 * 1000); }
    ~TLongIdleDelay() { TNodeArena::SetIdleDelay(TNodeArena::DefaultIdleDelay); }
};

// The exit codes of NodeOnPageUnder.
constexpr int NodeOnAPage = 10, NodeOnTheHeap = 20;

// In a new process (the range is made once per process): the address space
// limited to Limit bytes, where a node made in an arena lies; the node must
// serve either way.
int NodeOnPageUnder(rlim_t Limit)
{
    const rlimit R{Limit, Limit};
    if (setrlimit(RLIMIT_AS, &R) != 0)
        return 1;
    TNodeArena Arena;
    auto* Node = static_cast<char*>(TNodeArena::NewNode(40));
    for (int I = 0; I < 40; ++I)
        Node[I] = static_cast<char>(I);
    const bool OnPage = TNodeArena::OnPage(Node);
    TNodeArena::FreeNode(Node, 40);
    return OnPage ? NodeOnAPage : NodeOnTheHeap;
}

// In a new process: once the range is made, private writable memory limited
// to a few megabytes more; nodes are made until one lies on the heap, as
// they must once the system opens no more of the range.
int HeapNodeOnceNoMoreOpens()
{
    TNodeArena Arena;
    std::vector<void*> Nodes{TNodeArena::NewNode(1024)};
    if (!TNodeArena::OnPage(Nodes.back()))
        return 1;
    const rlim_t Limit = StatusBytes("VmData:") + (std::uint64_t(5) << 19);
    const rlimit R{Limit, Limit};
    if (setrlimit(RLIMIT_DATA, &R) != 0)
        return 1;
    while (TNodeArena::OnPage(Nodes.back()) && Nodes.size() < 100000)
        Nodes.push_back(TNodeArena::NewNode(1024));
    const bool OnHeap = !TNodeArena::OnPage(Nodes.back());
    for (void* Node : Nodes)
        TNodeArena::FreeNode(Node, 1024);
    return OnHeap && Nodes.size() > 1000 ? NodeOnTheHeap : NodeOnAPage;
}

} // namespace

TEST(NodeArena, AnArenaCarvesSmallNodesFromPagesAndLeavesTheRestToTheHeap)
{
    void* Outside = TNodeArena::NewNode(40);
    EXPECT_FALSE(TNodeArena::OnPage(Outside)) << "no arena open";
    {
        TNodeArena Arena;
        void* A = TNodeArena::NewNode(40);
        void* B = TNodeArena::NewNode(24);
        void* Large = TNodeArena::NewNode(Page / 16 + 1);
        EXPECT_TRUE(TNodeArena::OnPage(A));
        EXPECT_EQ(PageOf(A), PageOf(B));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(B) - reinterpret_cast<std::uintptr_t>(A), 40u);
        EXPECT_FALSE(TNodeArena::OnPage(Large));
        // A node outside the range goes back to the heap whatever is open.
        TNodeArena::FreeNode(Outside, 40);
        TNodeArena::FreeNode(Large, Page / 16 + 1);
        TNodeArena::FreeNode(B, 24);
        TNodeArena::FreeNode(A, 40);
    }
    int OnStack = 0;
    EXPECT_FALSE(TNodeArena::OnPage(&OnStack));
    EXPECT_FALSE(TNodeArena::OnPage(nullptr));
}

TEST(NodeArena, APageIsTakenAgainOnceItsLastNodeWent)
{
#if defined(NODE_ARENA_ASAN)
    GTEST_SKIP() << "under AddressSanitizer each page comes from the heap";
#endif
    TLongIdleDelay Delay;
    constexpr std::size_t NodeSize = 1024;
    std::vector<void*> OnFirst;
    void* Kept;
    std::uintptr_t First;
    {
        // The first page filled, a node on the second, which stays with
        // the thread when the arena closes.
        TNodeArena Arena;
        OnFirst.push_back(TNodeArena::NewNode(NodeSize));
        First = PageOf(OnFirst[0]);
        while (PageOf(OnFirst.back()) == First)
            OnFirst.push_back(TNodeArena::NewNode(NodeSize));
        Kept = OnFirst.back();
        OnFirst.pop_back();
    }
    const std::uintptr_t Second = PageOf(Kept);
    // A page with a node left is not taken again.
    for (std::size_t I = 1; I < OnFirst.size(); ++I)
        TNodeArena::FreeNode(OnFirst[I], NodeSize);
    std::vector<void*> Next;
    {
        TNodeArena Arena;
        do
            Next.push_back(TNodeArena::NewNode(NodeSize));
        while (PageOf(Next.back()) == Second);
        EXPECT_NE(PageOf(Next.back()), First) << "the first page still holds a node";
    }
    TNodeArena::FreeNode(OnFirst[0], NodeSize);
    {
        // The first page's last node went: it comes first.
        TNodeArena Arena;
        do
            Next.push_back(TNodeArena::NewNode(NodeSize));
        while (PageOf(Next.back()) != First && Next.size() < 1000);
        EXPECT_EQ(PageOf(Next.back()), First) << "the page that went last comes first";
    }
    TNodeArena::FreeNode(Kept, NodeSize);
    for (void* Node : Next)
        TNodeArena::FreeNode(Node, NodeSize);
}

TEST(NodeArena, TheNextArenaOfAThreadCarriesOnInThePageTheLastLeft)
{
    void* A;
    void* B;
    {
        TNodeArena Arena;
        A = TNodeArena::NewNode(40);
    }
    {
        // A small document takes no page of its own.
        TNodeArena Arena;
        B = TNodeArena::NewNode(24);
    }
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(B) - reinterpret_cast<std::uintptr_t>(A), 40u);
    TNodeArena::FreeNode(A, 40);
    TNodeArena::FreeNode(B, 24);

    // A thread that ends lets its page go with its last node.
    const std::size_t InUse = TNodeArena::PageCounts().InUse;
    std::thread([] {
        TNodeArena Arena;
        TNodeArena::FreeNode(TNodeArena::NewNode(40), 40);
    }).join();
    EXPECT_EQ(TNodeArena::PageCounts().InUse, InUse);
}

TEST(NodeArena, PagesFreedByOneDocumentAreTakenByTheNextWithoutNewOnes)
{
#if defined(NODE_ARENA_ASAN)
    GTEST_SKIP() << "under AddressSanitizer each page comes from the heap";
#endif
    TLongIdleDelay Delay;
    constexpr std::size_t PagesUsed = 200;
    const std::vector<std::uintptr_t> First = FillAndFree(PagesUsed);
    const TNodeArena::TPageCounts After = TNodeArena::PageCounts();
    EXPECT_GE(After.Kept, PagesUsed);
    std::size_t Resident_ = 0;
    for (std::uintptr_t P : First)
        Resident_ += Resident(P);
    EXPECT_EQ(Resident_, PagesUsed) << "the pages keep their memory";

    std::vector<std::uintptr_t> Second = FillAndFree(PagesUsed);
    const TNodeArena::TPageCounts Again = TNodeArena::PageCounts();
    EXPECT_EQ(Again.Opened, After.Opened) << "no page given memory for the first time";
    EXPECT_EQ(Again.Refilled, After.Refilled) << "no page given memory again";
    EXPECT_EQ(Again.GivenBack, After.GivenBack);
    std::vector<std::uintptr_t> Sorted = First;
    std::sort(Sorted.begin(), Sorted.end());
    std::sort(Second.begin(), Second.end());
    EXPECT_EQ(Second, Sorted) << "the same pages";
}

TEST(NodeArena, KeptPagesGiveTheirMemoryBackOnceTheProcessIdles)
{
#if defined(NODE_ARENA_ASAN)
    GTEST_SKIP() << "under AddressSanitizer each page comes from the heap";
#endif
    constexpr std::size_t PagesUsed = 200;
    std::vector<std::uintptr_t> Used;
    {
        // Offered after one delay, given back after two to four more.
        TLongIdleDelay Delay;
        Used = FillAndFree(PagesUsed);
        EXPECT_GE(TNodeArena::PageCounts().Kept, PagesUsed);
        TNodeArena::SetIdleDelay(20);
        EXPECT_TRUE(WaitUntil([] {
            const TNodeArena::TPageCounts Now = TNodeArena::PageCounts();
            return Now.Kept == 0 && Now.Offered == 0;
        }));
    }
    std::size_t Given = 0;
    for (std::uintptr_t P : Used)
        Given += !Resident(P);
    EXPECT_EQ(Given, PagesUsed);

    // The unit's end gives back at once what is kept, and what goes after.
    {
        TLongIdleDelay Delay;
        FillAndFree(PagesUsed);
        ASSERT_GE(TNodeArena::PageCounts().Kept, PagesUsed);
        UnitNodeArena.Finalize();
        EXPECT_EQ(TNodeArena::PageCounts().Kept, 0u);
        FillAndFree(PagesUsed);
        EXPECT_EQ(TNodeArena::PageCounts().Kept, 0u);
        UnitNodeArena.Initialize();
        FillAndFree(PagesUsed);
        EXPECT_GE(TNodeArena::PageCounts().Kept, PagesUsed);
    }
}

// Once the process idles, kept pages are offered to the system: the next
// ones take them without new memory (the system had no need of it); they go
// back only after a much longer idle, or at once on request.
TEST(NodeArena, IdleKeptPagesAreOfferedAndTakenAgainBeforeTheyGoBack)
{
#if defined(NODE_ARENA_ASAN)
    GTEST_SKIP() << "under AddressSanitizer each page comes from the heap";
#endif
    constexpr std::size_t PagesUsed = 200, PagesAgain = 50;
    TLongIdleDelay Delay;
    TNodeArena::GiveBackKept();
    FillAndFree(PagesUsed);
    const TNodeArena::TPageCounts Filled = TNodeArena::PageCounts();
    ASSERT_GE(Filled.Kept, PagesUsed);
    EXPECT_EQ(Filled.Offered, 0u);

    // Rounds of 200 ms: the offered pages go back a few rounds after at the
    // soonest, long after the test looked.
    TNodeArena::SetIdleDelay(200);
    ASSERT_TRUE(WaitUntil([] { return TNodeArena::PageCounts().Kept == 0; }));
    TNodeArena::SetIdleDelay(3600 * 1000);
    const TNodeArena::TPageCounts Idle = TNodeArena::PageCounts();
    EXPECT_EQ(Idle.Offered, Filled.Kept) << "every kept page offered";
    EXPECT_EQ(Idle.GivenBack, Filled.GivenBack) << "none given back yet";

    FillAndFree(PagesAgain);
    const TNodeArena::TPageCounts Again = TNodeArena::PageCounts();
    EXPECT_EQ(Again.Opened, Idle.Opened) << "no page given memory for the first time";
    EXPECT_EQ(Again.Refilled, Idle.Refilled) << "the offered memory was still there";
    EXPECT_EQ(Again.GivenBack, Idle.GivenBack);
    // The arena's two pages beside those it filled, taken from the offered ones.
    EXPECT_GE(Again.Kept, PagesAgain);
    EXPECT_EQ(Again.Kept + Again.Offered + Again.InUse, Idle.Offered + Idle.InUse);

    // A request gives everything back; the next pages get memory again.
    TNodeArena::GiveBackKept();
    const TNodeArena::TPageCounts Back = TNodeArena::PageCounts();
    EXPECT_EQ(Back.Kept + Back.Offered, 0u);
    EXPECT_EQ(Back.GivenBack, Again.GivenBack + Again.Kept + Again.Offered);
    FillAndFree(PagesAgain);
    EXPECT_GE(TNodeArena::PageCounts().Refilled, Back.Refilled + PagesAgain);
    EXPECT_EQ(TNodeArena::PageCounts().Opened, Filled.Opened);
}

// Offered pages that none takes go back after the long delay even while the
// process keeps taking and freeing a few others.
TEST(NodeArena, OfferedPagesNoneTakesGoBackWhileTheProcessWorks)
{
#if defined(NODE_ARENA_ASAN)
    GTEST_SKIP() << "under AddressSanitizer each page comes from the heap";
#endif
    constexpr std::size_t PagesUsed = 200, PagesAtWork = 4;
    TLongIdleDelay Delay;
    TNodeArena::GiveBackKept();
    FillAndFree(PagesUsed);
    TNodeArena::SetIdleDelay(20);
    ASSERT_TRUE(WaitUntil([] { return TNodeArena::PageCounts().Kept == 0; }));
    const TNodeArena::TPageCounts Idle = TNodeArena::PageCounts();
    ASSERT_GE(Idle.Offered, PagesUsed);
    // A round of work every few ms: the thread never finds the pages idle.
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    TNodeArena::TPageCounts Now = Idle;
    while (Now.GivenBack < Idle.GivenBack + PagesUsed - 2 * PagesAtWork &&
           std::chrono::steady_clock::now() < Deadline) {
        FillAndFree(PagesAtWork);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Now = TNodeArena::PageCounts();
    }
    EXPECT_GE(Now.GivenBack, Idle.GivenBack + PagesUsed - 2 * PagesAtWork) << "the untouched offered pages went back";
    EXPECT_EQ(Now.Opened, Idle.Opened);
}

// A child forked while pages are kept has no thread of the parent's: what
// it keeps goes back after its own idle delay all the same, with nothing
// more done in it than waiting.
TEST(NodeArena, AForkedChildGivesItsKeptPagesBackOnceIdle)
{
#if defined(NODE_ARENA_ASAN)
    GTEST_SKIP() << "under AddressSanitizer each page comes from the heap";
#endif
    constexpr std::size_t PagesUsed = 50;
    TLongIdleDelay Delay;
    FillAndFree(PagesUsed);
    const TNodeArena::TPageCounts Before = TNodeArena::PageCounts();
    ASSERT_GE(Before.Kept, PagesUsed);
    const pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        // Setting the delay wakes a thread that is there, and starts none.
        // Exit codes: 0 all kept pages went back, 1 some stayed.
        TNodeArena::SetIdleDelay(20);
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < Deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Reading the counts takes the lock and nothing else.
            const TNodeArena::TPageCounts Now = TNodeArena::PageCounts();
            if (Now.Kept == 0 && Now.GivenBack >= Before.GivenBack + Before.Kept)
                _exit(0);
        }
        _exit(1);
    }
    int Status = 0;
    ASSERT_EQ(waitpid(Child, &Status, 0), Child);
    ASSERT_TRUE(WIFEXITED(Status));
    EXPECT_EQ(WEXITSTATUS(Status), 0) << "the child kept its pages";
    // The parent keeps its own until its own delay.
    EXPECT_GE(TNodeArena::PageCounts().Kept, PagesUsed);
}

TEST(NodeArena, TheRangeIsReservedWithoutAccessAndOpenedAsItIsUsed)
{
#if defined(NODE_ARENA_ASAN)
    GTEST_SKIP() << "under AddressSanitizer each page comes from the heap";
#endif
    TNodeArena Arena;
    void* Node = TNodeArena::NewNode(40);
    ASSERT_TRUE(TNodeArena::OnPage(Node));
    const std::string Opened = MappingAt(reinterpret_cast<std::uintptr_t>(Node), /*Starting=*/false);
    ASSERT_EQ(Opened.substr(0, 5), "rw-p ");
    const std::uintptr_t OpenedEnd = std::stoull(Opened.substr(5));
    EXPECT_EQ(MappingAt(OpenedEnd, /*Starting=*/true).substr(0, 5), "---p ") << "the rest of the range";
    // Writable private memory is what a commit limit counts: the range is not.
    EXPECT_LT(StatusBytes("VmData:"), std::uint64_t(2) << 30);
    TNodeArena::FreeNode(Node, 40);
}

TEST(NodeArena, TheRangeShrinksWithTheAddressSpaceAndTheHeapServesWithout)
{
#if defined(NODE_ARENA_ASAN)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limits leave";
#endif
    // Each case in a process of its own, started afresh: the range is made
    // at a process's first arena.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 4,000,000 KB: room for the smallest range (256 MB) but not for the others.
    EXPECT_EXIT(std::_Exit(NodeOnPageUnder(4000000ull * 1024)), testing::ExitedWithCode(NodeOnAPage), "");
    // Room for the process as it is and little more: no range at all.
    const rlim_t Tight = StatusBytes("VmSize:") + (std::uint64_t(48) << 20);
    EXPECT_EXIT(std::_Exit(NodeOnPageUnder(Tight)), testing::ExitedWithCode(NodeOnTheHeap), "");
    // A range whose further pages the system will not open (here a limit on
    // private writable memory, as a strict commit limit would).
    EXPECT_EXIT(std::_Exit(HeapNodeOnceNoMoreOpens()), testing::ExitedWithCode(NodeOnTheHeap), "");
}
