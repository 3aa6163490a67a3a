/*
 * Exercises the sorted lists, the list that pairs objects with peers, and the list guarded by a
 * read-write lock. Small subclasses override the protected hooks and write what happens into a
 * text log, so one string comparison checks both which items were freed and in what order. Most
 * items are locals of the test or numbers cast to pointers, and only the sorted object list and
 * the peer-making list get heap objects to free. A log or item that a hook touches must outlive
 * the list that holds it.
 */
#include "ucontnrs.h"

#include "sysutils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <latch>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Keys that are never dereferenced: the lists only compare them.
TObject* Key(std::uintptr_t N)
{
    // The number becomes the address itself, so a test picks both the order of its keys and the
    // distance between them. Keys such as 0x100000000 need 64-bit pointers.
    return reinterpret_cast<TObject*>(N);
}

struct TEntry
{
    int Value;
    int Tag;
};

// Sorted by Value; Tag tells equal entries apart.
class TEntryList : public TSortedList
{
public:
    const TEntry& At(int I) const { return *static_cast<const TEntry*>(Items(I)); }
    std::vector<int> ValuesInOrder() const
    {
        std::vector<int> Result;
        for (int I = 0; I < Count(); ++I)
            Result.push_back(At(I).Value);
        return Result;
    }

protected:
    int Compare(void* Item1, void* Item2) const override
    {
        // Only the sign and zero matter: 5 against 3 gives 2, so 5 sorts after 3. The subtraction
        // cannot overflow with the small values used here.
        return static_cast<TEntry*>(Item1)->Value - static_cast<TEntry*>(Item2)->Value;
    }
};

// Counts its destructions in order.
class TLogged : public TObject
{
public:
    TLogged(int AId, std::string& Log) : FId(AId), FLog(Log) {}
    // Appends to a string the test owns, so that string has to be declared before the list whose
    // destruction frees the item.
    ~TLogged() override { FLog += std::to_string(FId); }
    int Id() const { return FId; }

private:
    int FId;
    std::string& FLog;
};

// Orders by id, so items added as 3, 1, 2 stand as 1, 2, 3 and are expected to be freed in that
// order.
class TLoggedList : public TSortedObjectList
{
protected:
    int Compare(void* Item1, void* Item2) const override
    {
        return static_cast<TLogged*>(Item1)->Id() - static_cast<TLogged*>(Item2)->Id();
    }
};

// A peer list that makes and frees peers, and lets a test reach in.
class TTestPeerList : public TObjectPeerList
{
public:
    std::string Log;
    bool MakePeers = true;
    // Run by CreatePeer under the list's lock before the peer is made.
    std::function<void(TTestPeerList&)> WhileCreating;

    // Clearing has to happen here: once this destructor is done, Log is gone and virtual calls no
    // longer reach the FreePeer below.
    ~TTestPeerList() override { Clear(); }

    // Opens the protected Compare to the tests, which check its result directly.
    int CompareKeys(TObject* A, TObject* B) { return Compare(A, B); }

protected:
    TObject* CreatePeer(TObject* obj1) override
    {
        // The hook runs before anything is logged, so entries it causes come ahead of the "+" of
        // the new peer.
        if (WhileCreating)
            WhileCreating(*this);
        if (!MakePeers)
            return nullptr;
        // Logs the key as a decimal number: Key(5) gives "+5" here and "-5" when its peer is
        // freed.
        Log += "+" + std::to_string(reinterpret_cast<std::uintptr_t>(obj1));
        return new TObject;
    }
    void FreePeer(TObject* obj1, TObject* peer) override
    {
        Log += "-" + std::to_string(reinterpret_cast<std::uintptr_t>(obj1));
        delete peer;
    }
};

} // namespace

// ---------------------------------------------------------------- TSortedList

TEST(SortedList, DuplicatePolicies)
{
    // 5, 3 and then another 5 (tag 2) under each policy.
    const struct {
        TDuplicates Policy;
        int AddedAt;             // index that the second 5 gets
        std::vector<int> Tags;   // tags in list order afterwards
    } Cases[] = {
        {dupIgnore, 1, {1, 0}},
        {dupAccept, 1, {1, 2, 0}},  // the new equal item goes before the old one
    };
    // The 3 goes in at 0 and pushes the first 5 to index 1. The second 5 then meets its equal at
    // 1: dupIgnore answers that index and stores nothing, while dupAccept inserts there and moves
    // the old one to 2.
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Policy);
        TEntry Five{5, 0}, Three{3, 1}, OtherFive{5, 2};
        TEntryList L;
        L.SetDuplicates(C.Policy);
        EXPECT_EQ(L.Add(&Five), 0);
        EXPECT_EQ(L.Add(&Three), 0);
        EXPECT_EQ(L.Add(&OtherFive), C.AddedAt);
        std::vector<int> Tags;
        for (int I = 0; I < L.Count(); ++I)
            Tags.push_back(L.At(I).Tag);
        EXPECT_EQ(Tags, C.Tags);
    }
}

TEST(SortedList, DuplicateErrorLeavesTheListUnchanged)
{
    TEntry Five{5, 0}, OtherFive{5, 1};
    TEntryList L;
    L.SetDuplicates(dupError);
    L.Add(&Five);
    try {
        L.Add(&OtherFive);
        FAIL() << "no exception";
    } catch (const Exception& E) {
        // The handler would also accept a derived class, so the class name pins down the exact
        // type raised.
        EXPECT_STREQ(E.ClassName(), "Exception");
        EXPECT_EQ(E.Message(), "Duplicate Object");
    }
    ASSERT_EQ(L.Count(), 1);
    EXPECT_EQ(L.At(0).Tag, 0);
}

TEST(SortedList, FindsEqualItemsSortedOrNot)
{
    // Probe equals C in value but has another address, so finding it shows that the search goes by
    // Compare and not by pointer.
    TEntry A{4, 0}, B{1, 1}, C{9, 2}, Probe{9, 3}, Absent{5, 4};
    TEntryList L;
    for (TEntry* E : {&A, &B, &C})
        L.Add(E);
    EXPECT_EQ(L.FindItem(&Probe), 2);
    EXPECT_EQ(L.FindItem(&Absent), -1);

    // Turning sorting off keeps the order 1, 4, 9. The 0 then lands behind the 9, where a binary
    // search would miss it, so finding D needs a search that does not rely on order.
    L.SetSorted(false);
    TEntry D{0, 5};
    EXPECT_EQ(L.Add(&D), 3);  // appended, out of order
    EXPECT_EQ(L.FindItem(&Probe), 2);
    EXPECT_EQ(L.FindItem(&D), 3);
    EXPECT_EQ(L.FindItem(&Absent), -1);
}

TEST(SortedList, SwitchingSortedOnSortsAThousandItems)
{
    // A thousand values below 500 must contain duplicates, and the fixed seed gives the same
    // sequence in each run.
    std::vector<TEntry> Entries(1000);
    std::mt19937 Random(42);
    for (int I = 0; I < 1000; ++I)
        Entries[static_cast<std::size_t>(I)] = {static_cast<int>(Random() % 500), I};
    TEntryList L;
    // Sorting goes off before the items are added, so that the later switch has an unordered list
    // to sort.
    L.SetSorted(false);
    for (TEntry& E : Entries)
        L.Add(&E);
    L.SetSorted(true);

    std::vector<int> Expected;
    for (const TEntry& E : Entries)
        Expected.push_back(E.Value);
    std::sort(Expected.begin(), Expected.end());
    EXPECT_EQ(L.ValuesInOrder(), Expected);
}

TEST(SortedObjectList, ClearAndDestructionFreeTheItemsInIndexOrder)
{
    std::string Log;
    {
        // The inner scope ends the list while Log is still alive: Clear accounts for "123" and the
        // destructor for the 7.
        TLoggedList L;
        for (int Id : {3, 1, 2})
            L.Add(new TLogged(Id, Log));
        L.Clear();
        EXPECT_EQ(Log, "123");
        EXPECT_EQ(L.Count(), 0);
        L.Add(new TLogged(7, Log));
    }
    EXPECT_EQ(Log, "1237");
}

TEST(SortedObjectList, GetItemOutsideTheListRaises)
{
    std::string Log;
    TLoggedList L;
    L.Add(new TLogged(1, Log));
    try {
        // Index 1 is the first one past a single item, and the message has to name it.
        L.getItem(1);
        FAIL() << "no exception";
    } catch (const EListError& E) {
        EXPECT_EQ(E.Message(), "List index out of bounds (1)");
    }
}

// ---------------------------------------------------------------- TObjectPeerList

TEST(ObjectPeerList, CompareOrdersKeysFarApart)
{
    // The two keys differ by 2^32 - 1: cut to 32 bits, their difference
    // would claim the higher one sorts first.
    TTestPeerList L;
    EXPECT_EQ(L.CompareKeys(Key(0x100000000), Key(1)), 1);
    EXPECT_EQ(L.CompareKeys(Key(1), Key(0x100000000)), -1);
    EXPECT_EQ(L.CompareKeys(Key(0x100000000), Key(0x100000000)), 0);

    // The middle key catches a second case: 0x100000000 less 0x80000000 is 0x80000000, which is
    // negative as a signed 32-bit number.
    L.SetSorted(true);
    L.Add(Key(0x100000000), nullptr);
    L.Add(Key(1), nullptr);
    L.Add(Key(0x80000000), nullptr);
    EXPECT_EQ(L.FindItem(Key(1)), 0);
    EXPECT_EQ(L.FindItem(Key(0x80000000)), 1);
    EXPECT_EQ(L.FindItem(Key(0x100000000)), 2);
}

TEST(ObjectPeerList, UnsortedKeepsEveryPairAndFindsTheFirst)
{
    // Both peers are locals, so this test relies on the plain list not deleting the peers it
    // holds.
    TObject P1, P2;
    TObjectPeerList L;
    EXPECT_EQ(L.Add(Key(8), &P1), 0);
    EXPECT_EQ(L.Add(Key(8), &P2), 1);
    EXPECT_EQ(L.Count(), 2);
    EXPECT_EQ(L.FindItem(Key(8)), 0);
    EXPECT_EQ(L.HasPeer(Key(8)), &P1);
    EXPECT_EQ(L.FindItem(Key(9)), -1);

    // Peer starts as &P2, so a miss that overwrote the caller's variable would show.
    TObject* Peer = &P2;
    EXPECT_FALSE(L.PeerOf(Key(9), Peer));
    EXPECT_EQ(Peer, &P2);
    EXPECT_TRUE(L.PeerOf(Key(8), Peer));
    EXPECT_EQ(Peer, &P1);
}

TEST(ObjectPeerList, SortedDuplicatePolicies)
{
    TObject P1, P2;
    TObjectPeerList L;
    L.SetSorted(true);
    L.Add(Key(4), &P1);
    EXPECT_EQ(L.Add(Key(4), &P2), 0);  // ignored by default
    EXPECT_EQ(L.Count(), 1);
    EXPECT_EQ(L.HasPeer(Key(4)), &P1);

    L.SetDuplicates(dupError);
    try {
        L.Add(Key(4), &P2);
        FAIL() << "no exception";
    } catch (const Exception& E) {
        EXPECT_STREQ(E.ClassName(), "Exception");
        EXPECT_EQ(E.Message(), "Duplicate Object");
    }
    EXPECT_EQ(L.Count(), 1);
    // The lock was released: another thread can use the list.
    int Count = 0;
    // The lock is re-entrant, so a call from this thread would succeed even with the lock still
    // held. Only another thread can tell, and it would hang in join.
    std::thread([&] { Count = L.Count(); }).join();
    EXPECT_EQ(Count, 1);
}

TEST(ObjectPeerList, FindPeerCreatesOnceAndNotWhenCreatePeerMakesNone)
{
    TTestPeerList L;
    L.SetSorted(true);
    // A null from CreatePeer must not be stored as a pair, otherwise the next FindPeer would find
    // that entry and make no peer.
    L.MakePeers = false;
    EXPECT_EQ(L.FindPeer(Key(5)), nullptr);
    EXPECT_EQ(L.Count(), 0);

    L.MakePeers = true;
    TObject* Peer = L.FindPeer(Key(5));
    ASSERT_NE(Peer, nullptr);
    EXPECT_EQ(L.FindPeer(Key(5)), Peer);
    EXPECT_EQ(L.Count(), 1);
    EXPECT_EQ(L.Log, "+5");
}

TEST(ObjectPeerList, FindPeerFreesTheNewPeerWhenItsInsertionRaises)
{
    // CreatePeer, under the re-entrant lock, empties the list that FindPeer
    // searched, so the insertion point it found no longer exists.
    TTestPeerList L;
    L.SetSorted(true);
    for (std::uintptr_t K : {1, 2, 3})
        L.FindPeer(Key(K));
    L.Log.clear();
    // FindPeer(4) finds its insertion point at 3, behind the three pairs. Clear then leaves none,
    // so inserting at 3 raises. The log shows the steps: "-1-2-3" from Clear, "+4" for the new
    // peer and "-4" when it is freed.
    L.WhileCreating = [](TTestPeerList& List) { List.Clear(); };
    try {
        L.FindPeer(Key(4));
        FAIL() << "no exception";
    } catch (const EListError& E) {
        EXPECT_EQ(E.Message(), "Index list error");
    }
    EXPECT_EQ(L.Log, "-1-2-3+4-4");
    EXPECT_EQ(L.Count(), 0);
}

TEST(ObjectPeerList, RemoveDeleteAndClearFreePeers)
{
    TTestPeerList L;
    for (std::uintptr_t K : {1, 2, 3, 4})
        L.FindPeer(Key(K));
    L.Log.clear();
    // An unknown key is passed over silently. Removing 2 and then index 0 leaves the keys 3 and 4,
    // so -1 and 2 lie just outside either end.
    L.Remove(Key(9));
    L.Remove(Key(2));
    L.Delete(0);
    EXPECT_EQ(L.Log, "-2-1");
    for (int Index : {-1, 2}) {
        SCOPED_TRACE(Index);
        try {
            L.Delete(Index);
            FAIL() << "no exception";
        } catch (const EListError& E) {
            EXPECT_EQ(E.Message(), "Index list error");
        }
    }
    try {
        L.SetCapacity(1);  // fewer places than pairs
        FAIL() << "no exception";
    } catch (const EListError& E) {
        EXPECT_EQ(E.Message(), "Index list error");
    }
    EXPECT_EQ(L.Count(), 2);
    L.Clear();
    EXPECT_EQ(L.Log, "-2-1-3-4");
    EXPECT_EQ(L.Count(), 0);
    EXPECT_EQ(L.Capacity(), 0);
}

TEST(ObjectPeerList, GrowsAndSortsEqualKeys)
{
    // Every key compares equal: sorting must still end and keep every pair.
    class TAllEqual : public TObjectPeerList
    {
    protected:
        int Compare(TObject*, TObject*) override { return 0; }
    };
    TAllEqual L;
    EXPECT_EQ(L.Capacity(), 32);
    // The first 32 pairs fill the initial places, and the 33rd makes the list grow by half, 32 +
    // 16 = 48.
    for (std::uintptr_t K = 1; K <= 33; ++K)
        L.Add(Key(K), nullptr);
    EXPECT_EQ(L.Capacity(), 48);
    L.SetSorted(true);
    EXPECT_EQ(L.Count(), 33);
    L.SetSorted(false);
    for (std::uintptr_t K = 1; K <= 33; ++K)
        EXPECT_NE(L.FindItem(Key(K)), -1);
}

TEST(ObjectPeerList, ThreadsFindingPeersGetOnePerKey)
{
    constexpr int ThreadCount = 4;
    constexpr int Keys = 50;
    TTestPeerList L;
    L.SetSorted(true);
    // Sized before the threads start, so each thread appends to its own inner vector and none
    // needs a lock.
    std::vector<std::vector<TObject*>> Seen(ThreadCount);
    std::latch Start(ThreadCount);
    std::vector<std::thread> Threads;
    for (int T = 0; T < ThreadCount; ++T) {
        Threads.emplace_back([&, T] {
            // Holds the threads until all four are there, so that their first lookups compete for
            // the same keys.
            Start.arrive_and_wait();
            for (std::uintptr_t K = 1; K <= Keys; ++K)
                Seen[static_cast<std::size_t>(T)].push_back(L.FindPeer(Key(K)));
        });
    }
    for (auto& T : Threads)
        T.join();
    EXPECT_EQ(L.Count(), Keys);
    // Equal pointer sequences mean that no thread was given a peer other than the one its rivals
    // got.
    for (int T = 1; T < ThreadCount; ++T)
        EXPECT_EQ(Seen[static_cast<std::size_t>(T)], Seen[0]);
}

TEST(ObjectPeerList, DescribesItsLockThroughAnUncountedInterface)
{
    auto* L = new TObjectPeerList;
    {
        // The reference ends with the inner scope. Were it counted, its release would destroy L
        // before the Count call below.
        TIntfPtr<ICriticalSectionInfoSupport> Info(Supports<ICriticalSectionInfoSupport>(L));
        ASSERT_TRUE(Info);
        EXPECT_EQ(Info->GetDescription(), "");
    }
    EXPECT_EQ(L->Count(), 0);  // still alive: the reference did not free it
    delete L;
}

// ---------------------------------------------------------------- TMREWList

namespace {

class THookedMREWList : public TMREWList
{
public:
    std::string Log;
    // Clears while the overrides and Log still exist, as both are gone once the base destructor
    // runs.
    ~THookedMREWList() override { Clear(); }

protected:
    void FreeItems(TList* List) override
    {
        // Reading the list under the write lock that Clear holds.
        Log += "all" + std::to_string(List->Count());
        // IndexOf takes the list's lock again on the same thread, so this would block if a writer
        // could not also read.
        if (List->Count() > 0)
            Log += "/" + std::to_string(IndexOf(List->Items(0)));
    }
    void FreeItem(void* Item) override { Log += "-" + std::to_string(*static_cast<int*>(Item)); }
};

} // namespace

TEST(MREWList, HooksFreeItemsAndBadIndicesDoNothing)
{
    int V[3] = {10, 20, 30};
    THookedMREWList L;
    for (int& I : V)
        L.Add(&I);
    // Valid indices are 0 to 2; the calls on either side must neither raise nor reach a hook.
    L.Delete(-1);
    L.Delete(3);
    L.setItem(3, &V[0]);
    EXPECT_EQ(L.getItem(3), nullptr);
    EXPECT_EQ(L.getItem(-1), nullptr);
    EXPECT_EQ(L.Count(), 3);
    EXPECT_EQ(L.Log, "");

    L.Delete(1);
    int Absent = 0;
    L.Remove(&Absent);
    L.Remove(&V[2]);
    EXPECT_EQ(L.Log, "-20-30");
    EXPECT_EQ(L.Count(), 1);
    EXPECT_EQ(L.IndexOf(&V[0]), 0);

    // BeginWrite hands out the inner list with the lock held, which is why the item goes in
    // through AddNoLock. EndWrite has to follow before other threads can get in.
    TList* Inner = L.BeginWrite();
    L.AddNoLock(&V[1]);
    EXPECT_EQ(Inner->Count(), 2);
    L.EndWrite();
    L.Clear();
    // "all2/0" stands for two items, the first at index 0. Clear calls FreeItems once for the
    // whole list, and as this override does not pass on to FreeItem, no "-10" or "-20" follows.
    EXPECT_EQ(L.Log, "-20-30all2/0");
    EXPECT_EQ(L.Count(), 0);
}
