/*
 * Tests TObjectPool, which keeps objects in numbered slots, lends them through Acquire or
 * WaitAndAcquire and takes them back through Release. Two subclasses supply the objects: one
 * counts creations, frees, waits and unknown releases, the other makes objects that know whether
 * they are lent. A pool is built with TObjectPool::Create, whose first two arguments are the pool
 * size and the number of objects to make in advance; what follows goes on to the subclass
 * constructor. The counters are declared before the pool because the destructors of pooled objects
 * still write to them while the pool is torn down.
 */
#include "objectpool.h"

#include "sysutils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Atomic because the racing tests make objects on several threads at once. The objects hold a
// reference to this, so it must outlive them.
struct TCounters
{
    std::atomic<int> Made{0};
    std::atomic<int> Freed{0};
};

class TCountedObject : public TObjectInPool
{
public:
    explicit TCountedObject(TCounters& Counters) : FCounters(Counters) {}
    ~TCountedObject() override { ++FCounters.Freed; }

private:
    TCounters& FCounters;
};

// Counts what it makes and frees, and lets a test fail the factory and see
// the waits and the unknown releases.
class TCountingPool : public TObjectPool
{
public:
    // The pre-allocation count given to Create is not a parameter here: Create<TCountingPool>(10,
    // 3, Counters) reaches this constructor as (10, Counters).
    TCountingPool(int iPoolSize, TCounters& Counters, bool PlainObjects = false)
        : TObjectPool(iPoolSize), FCounters(Counters), FPlainObjects(PlainObjects)
    {
        // A short sleep keeps the waiting tests quick; PreAllocatedObjectsAreLentFirst reads the
        // value back.
        SetAcquireSleepTime(1);
    }

    std::atomic<int> FailingCreates{0};
    std::atomic<int> Waits{0};
    std::atomic<int> Unknown{0};

protected:
    TObject* CreateObject() override
    {
        // The test and the decrement are two separate steps, so the number of failures is exact
        // only while a single thread creates objects, as in FailedCreationLeavesTheSlotFree.
        if (FailingCreates > 0) {
            --FailingCreates;
            throw Exception("Connection refused");
        }
        // Counted after the possible throw, so a failed creation leaves Made alone.
        ++FCounters.Made;
        // A plain TObject has no link to the counters: with this option Made still rises but Freed
        // stays at 0.
        if (FPlainObjects)
            return new TObject;
        return new TCountedObject(FCounters);
    }
    void Wait() override
    {
        // Counted before the base class waits. A test that sees Waits above 0 knows the thread has
        // got as far as waiting, but not that it is already asleep.
        ++Waits;
        TObjectPool::Wait();
    }
    // The base version is not called, so a test sees an unknown release only through this count.
    void ReleaseUnknown() override { ++Unknown; }

private:
    TCounters& FCounters;
    bool FPlainObjects;
};

// Spins until Done answers true; the deadline only keeps a fault from
// hanging the run.
template <class F>
bool WaitFor(F Done)
{
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Done is asked before the clock is read, so a condition that already holds succeeds without
    // regard to the deadline.
    while (!Done()) {
        if (std::chrono::steady_clock::now() > Deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace

TEST(ObjectPool, SixtySixthAcquireOfSixtyFiveSlotsGetsNothing)
{
    TCounters Counters;
    auto Pool = TObjectPool::Create<TCountingPool>(65, 0, Counters);
    std::set<TObject*> Lent;
    for (int I = 0; I < 65; ++I) {
        TObject* Obj = Pool->Acquire();
        ASSERT_NE(Obj, nullptr) << I;
        EXPECT_EQ(Pool->IndexOf(Obj), I);  // the lowest free slot first
        // The set drops duplicates, so its final size of 65 shows that no object was lent twice.
        Lent.insert(Obj);
    }
    EXPECT_EQ(Lent.size(), 65u);
    EXPECT_TRUE(Pool->isInUse(64));  // bit 0 of the second word
    EXPECT_EQ(Pool->Acquire(), nullptr);
    EXPECT_EQ(Pool->PoolSizeUsed(), 65);
    EXPECT_EQ(Pool->PoolSizeFree(), 0);

    // getObject only looks into the slot and lends nothing. Once slot 3 is released it is the only
    // free one, so the next Acquire has to return this very object.
    TObject* Third = Pool->getObject(3);
    Pool->Release(Third);
    EXPECT_EQ(Pool->Acquire(), Third);  // reused, not made again
    EXPECT_EQ(Counters.Made.load(), 65);
    for (TObject* Obj : Lent)
        Pool->Release(Obj);
    EXPECT_EQ(Pool->PoolSizeUsed(), 0);
}

TEST(ObjectPool, PreAllocatedObjectsAreLentFirst)
{
    TCounters Counters;
    auto Pool = TObjectPool::Create<TCountingPool>(10, 3, Counters);
    EXPECT_EQ(Counters.Made.load(), 3);
    // Creation in advance fills the slots from the bottom: 0 to 2 hold an object, 3 to 9 stay
    // empty until an Acquire needs them.
    for (int I = 0; I < 10; ++I)
        EXPECT_EQ(Pool->getObject(I) != nullptr, I < 3) << I;
    EXPECT_FALSE(Pool->Locked());
    EXPECT_EQ(Pool->AcquireSleepTime(), 1u);

    TObject* First = Pool->Acquire();
    EXPECT_EQ(First, Pool->getObject(0));
    EXPECT_EQ(Counters.Made.load(), 3);
    Pool->Release(First);
    // Destroying the pool frees what it made. The lent object went back first, so nothing is out
    // when the pool goes.
    Pool.reset();
    EXPECT_EQ(Counters.Freed.load(), 3);
}

TEST(ObjectPool, OneSlotGoesToOneOfTwoRacingThreads)
{
    // A single round could miss the race, so it is run twenty times, each with a fresh pool whose
    // only slot is still empty.
    for (int Round = 0; Round < 20; ++Round) {
        SCOPED_TRACE(Round);
        TCounters Counters;
        auto Pool = TObjectPool::Create<TCountingPool>(1, 0, Counters);
        TObject* Got[2] = {};
        // Both threads stop at the latch until the other arrives, which makes their Acquire calls
        // overlap as closely as possible.
        std::latch Start(2);
        std::thread A([&] { Start.arrive_and_wait(); Got[0] = Pool->Acquire(); });
        std::thread B([&] { Start.arrive_and_wait(); Got[1] = Pool->Acquire(); });
        A.join();
        B.join();
        // Each comparison counts as 0 or 1: a sum of 2 would mean the slot was lent twice, 0 that
        // both threads were turned away.
        EXPECT_EQ((Got[0] != nullptr) + (Got[1] != nullptr), 1);
        // The thread that loses must not have made an object either.
        EXPECT_EQ(Counters.Made.load(), 1);
        Pool->Release(Got[0] ? Got[0] : Got[1]);
    }
}

TEST(ObjectPool, ReleaseCountsOnceAndOnlyItsOwnObjects)
{
    TCounters Counters;
    auto Pool = TObjectPool::Create<TCountingPool>(2, 0, Counters);
    auto Other = TObjectPool::Create<TCountingPool>(2, 0, Counters);
    TObject* Mine = Pool->Acquire();
    TObject* Foreign = Other->Acquire();  // says it is in slot 0 too

    // Foreign reports slot 0, which is also where Mine sits. A pool that went by the index alone
    // would free Mine's slot here; it has to check that the slot holds this same object.
    Pool->Release(Foreign);
    EXPECT_EQ(Pool->Unknown.load(), 1);
    EXPECT_TRUE(Pool->isInUse(0));
    EXPECT_EQ(Pool->PoolSizeUsed(), 1);

    Pool->Release(Mine);
    // The second release finds the slot already free. It must not take the count below zero, and
    // the object still belongs to the pool, so it is not reported as unknown.
    Pool->Release(Mine);
    EXPECT_EQ(Pool->PoolSizeUsed(), 0);
    EXPECT_EQ(Pool->Unknown.load(), 1);

    // The nearest indexes outside a pool of two slots, one on each side. Each adds one unknown
    // release, taking the count from 1 to 3.
    for (int Index : {-1, 2}) {
        SCOPED_TRACE(Index);
        Pool->Release(Index);
    }
    EXPECT_EQ(Pool->Unknown.load(), 3);
    Other->Release(Foreign);
}

TEST(ObjectPool, ObjectsWithoutThePoolInterfaceAreFoundByIdentity)
{
    TCounters Counters;
    auto Pool = TObjectPool::Create<TCountingPool>(3, 0, Counters, /*PlainObjects=*/true);
    // These objects cannot tell their slot, so IndexOf and Release have to find them by comparing
    // pointers with what the slots hold.
    TObject* A = Pool->Acquire();
    TObject* B = Pool->Acquire();
    EXPECT_EQ(Pool->IndexOf(B), 1);
    Pool->Release(B);
    EXPECT_FALSE(Pool->isInUse(1));
    // Slot 0 is still lent to A, so slot 1 is the lowest free one and its existing object is used
    // again.
    EXPECT_EQ(Pool->Acquire(), B);

    TObject Stranger;
    EXPECT_EQ(Pool->IndexOf(&Stranger), -1);
    Pool->Release(A);
    Pool->Release(B);
}

TEST(ObjectPool, FailedCreationLeavesTheSlotFree)
{
    TCounters Counters;
    auto Pool = TObjectPool::Create<TCountingPool>(1, 0, Counters);
    // Only the first creation fails; the second Acquire below finds the factory working again.
    Pool->FailingCreates = 1;
    try {
        Pool->Acquire();
        FAIL() << "no exception";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "Connection refused");
    }
    // The slot must be given back when the factory throws. With a single slot, one that stayed
    // marked as lent would leave the next Acquire with nothing.
    EXPECT_FALSE(Pool->isInUse(0));
    EXPECT_EQ(Pool->PoolSizeUsed(), 0);

    TObject* Obj = Pool->Acquire();
    ASSERT_NE(Obj, nullptr);
    EXPECT_EQ(Pool->IndexOf(Obj), 0);
    Pool->Release(Obj);
}

TEST(ObjectPool, WaitAndAcquireIsWokenByARelease)
{
    TCounters Counters;
    auto Pool = TObjectPool::Create<TCountingPool>(1, 0, Counters);
    TObject* Held = Pool->Acquire();
    TObject* Got = nullptr;
    std::thread Waiter([&] { Got = Pool->WaitAndAcquire(); });
    // Releasing before the waiter has reached Wait would let it succeed at once and prove nothing
    // about being woken.
    EXPECT_TRUE(WaitFor([&] { return Pool->Waits.load() > 0; }));
    Pool->Release(Held);
    // Got is a plain pointer: the join is what orders this thread's read after the waiter's write.
    Waiter.join();
    EXPECT_EQ(Got, Held);
    EXPECT_EQ(Pool->PoolSizeUsed(), 1);
    Pool->Release(Got);
}

TEST(ObjectPool, WaitAndAcquireGivesUpWhenThePoolIsLocked)
{
    TCounters Counters;
    auto Pool = TObjectPool::Create<TCountingPool>(1, 0, Counters);
    TObject* Held = Pool->Acquire();
    // Starts out non-null, so the null expected below can only have come from WaitAndAcquire.
    TObject* Got = Held;
    std::thread Waiter([&] { Got = Pool->WaitAndAcquire(); });
    EXPECT_TRUE(WaitFor([&] { return Pool->Waits.load() > 0; }));
    Pool->SetLocked(true);
    Waiter.join();
    EXPECT_EQ(Got, nullptr);

    Pool->Release(Held);
    EXPECT_EQ(Pool->Acquire(), nullptr);  // locked: nothing lent even when free
}

TEST(ObjectPool, ResizePoolFreesEveryObjectAndPreAllocatesAgain)
{
    TCounters Counters;
    auto Pool = TObjectPool::Create<TCountingPool>(10, 10, Counters);
    std::vector<TObject*> Old;
    for (int I = 0; I < 10; ++I)
        Old.push_back(Pool->getObject(I));

    Pool->ResizePool(5, 2);
    EXPECT_EQ(Counters.Freed.load(), 10);
    // Ten objects made at the start plus the two that the resize makes in advance.
    EXPECT_EQ(Counters.Made.load(), 12);
    EXPECT_EQ(Pool->PoolSize(), 5);
    EXPECT_NE(Pool->getObject(0), nullptr);
    EXPECT_NE(Pool->getObject(1), nullptr);
    for (int I = 2; I < 5; ++I)
        EXPECT_EQ(Pool->getObject(I), nullptr) << I;
    EXPECT_FALSE(Pool->Locked());

    // A locked pool stays locked; a negative size counts as none.
    Pool->SetLocked(true);
    // With no slots there is nowhere to put the three objects asked for. The two from the previous
    // resize are freed, which takes Freed from 10 to 12.
    Pool->ResizePool(-1, 3);
    EXPECT_TRUE(Pool->Locked());
    EXPECT_EQ(Pool->PoolSize(), 0);
    EXPECT_EQ(Counters.Freed.load(), 12);
    // Unlocked again, so that the null below is due to the empty pool and not to the lock.
    Pool->SetLocked(false);
    EXPECT_EQ(Pool->Acquire(), nullptr);
}

TEST(ObjectPool, ResizePoolWaitsForLentObjects)
{
    TCounters Counters;
    auto Pool = TObjectPool::Create<TCountingPool>(4, 0, Counters);
    TObject* Held = Pool->Acquire();
    std::atomic<bool> Resized{false};
    std::thread Resizer([&] {
        Pool->ResizePool(2, 0);
        Resized = true;
    });
    // The resize locks the pool first: a new Acquire then gets nothing.
    EXPECT_TRUE(WaitFor([&] { return Pool->Locked(); }));
    // Held is still out, so the resize can have locked the pool but can neither finish nor free
    // anything yet.
    EXPECT_FALSE(Resized);
    EXPECT_EQ(Counters.Freed.load(), 0);
    // A locked pool must still take objects back, or the resize would wait forever.
    Pool->Release(Held);
    Resizer.join();
    EXPECT_EQ(Counters.Freed.load(), 1);
    EXPECT_EQ(Pool->PoolSize(), 2);
}

TEST(ObjectPool, ScanVisitsLentObjectsInSlotOrderUntilTrue)
{
    TCounters Counters;
    auto Pool = TObjectPool::Create<TCountingPool>(5, 0, Counters);
    TObject* Lent[4];
    for (TObject*& Obj : Lent)
        Obj = Pool->Acquire();
    // Slots 0, 2 and 3 stay lent, slot 1 holds a free object and slot 4 has none yet.
    Pool->Release(Lent[1]);

    // Stops at the second lent object it sees.
    struct TScanner
    {
        TObjectPool* Pool;
        TObject* Tag;
        std::vector<int> Visited;
        bool Visit(TObject* obj, TObject* iPoolObject)
        {
            EXPECT_EQ(obj, Tag);
            Visited.push_back(Pool->IndexOf(iPoolObject));
            // True ends the scan. Slot 0 makes the size 1 and slot 2 makes it 2, so slot 3 is not
            // visited.
            return Visited.size() == 2;
        }
    };
    TObject Tag;
    TScanner Scanner{Pool.get(), &Tag, {}};
    Pool->Scan(&Tag, TCallBackPoolScan(&Scanner, &TScanner::Visit));
    EXPECT_EQ(Scanner.Visited, (std::vector<int>{0, 2}));
    // Lent[1] goes back a second time here, which the pool takes without effect.
    for (TObject* Obj : Lent)
        Pool->Release(Obj);
}

TEST(ObjectPool, WaitNoneInUseGivesUpWhileObjectsStayLent)
{
    TCounters Counters;
    auto Pool = TObjectPool::Create<TCountingPool>(2, 0, Counters);
    TObject* Held = Pool->Acquire();
    // With a limit, the call returns once the time is up although Held is still out; the count
    // below shows that it takes nothing back by itself.
    Pool->WaitNoneInUse(25);
    EXPECT_EQ(Pool->PoolSizeUsed(), 1);
    Pool->Release(Held);
    // This would not return if an object were still lent, so the release has to come first.
    Pool->WaitNoneInUse(0);  // no limit, but nothing lent
}

TEST(ObjectPool, ThreadsNeverShareALentObject)
{
    TCounters Counters;
    auto Pool = TObjectPool::Create<TCountingPool>(3, 0, Counters);
    std::atomic<int> Holders[3] = {};
    std::atomic<int> Shared{0};
    std::vector<std::thread> Threads;
    // Twice as many threads as slots, so that borrowers have to wait for one another.
    for (int T = 0; T < 6; ++T) {
        Threads.emplace_back([&] {
            for (int I = 0; I < 300; ++I) {
                TObject* Obj = Pool->WaitAndAcquire();
                const int Slot = Pool->IndexOf(Obj);
                // fetch_add answers the count before the addition: anything but 0 means another
                // thread holds the same slot at this moment.
                if (Holders[Slot].fetch_add(1) != 0)
                    ++Shared;
                // Must come before Release. Afterwards the next borrower may already have the slot
                // and would see this thread's mark.
                Holders[Slot].fetch_sub(1);
                Pool->Release(Obj);
            }
        });
    }
    for (auto& T : Threads)
        T.join();
    EXPECT_EQ(Shared.load(), 0);
    EXPECT_EQ(Pool->PoolSizeUsed(), 0);
    EXPECT_LE(Counters.Made.load(), 3);
}

TEST(ObjectPool, InterfaceReferencesNeverFreeAPooledObject)
{
    TCounters Counters;
    auto Pool = TObjectPool::Create<TCountingPool>(2, 0, Counters);
    // Takes slot 0 only so that Obj lands in slot 1, an index that cannot be mistaken for a
    // default of 0. It is released by index further down.
    Pool->Acquire();
    TObject* Obj = Pool->Acquire();
    {
        TIntfPtr<IPooledObject> Pooled(Supports<IPooledObject>(Obj));
        ASSERT_TRUE(Pooled);
        EXPECT_EQ(Pooled->GetPoolIndex(), 1);
    }
    // The interface pointer has gone out of scope by now; dropping its reference must leave the
    // object to the pool.
    EXPECT_EQ(Counters.Freed.load(), 0);
    Pool->Release(0);
    Pool->Release(Obj);
}

namespace {

// Knows whether it is lent, and tells when it is freed while it is: the
// acquisition it is lent by lingers in OnAcquire, where a resize that does
// not wait for acquisitions in flight would free it.
class TLendingObject : public TObjectInPool
{
public:
    explicit TLendingObject(std::atomic<int>& FreedWhileLent) : FFreedWhileLent(FreedWhileLent) {}
    ~TLendingObject() override
    {
        // Runs on the thread that resizes or destroys the pool, while Lent is set by the borrower,
        // hence the atomic flag.
        if (Lent)
            ++FFreedWhileLent;
    }
    void OnAcquire() override
    {
        Lent = true;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    void OnRelease() override
    {
        // The flag is cleared only after the pause. If the slot were lent again before OnRelease
        // returned, this late write would wipe out the next borrower's flag.
        std::this_thread::sleep_for(std::chrono::microseconds(20));
        Lent = false;
    }

    std::atomic<bool> Lent{false};

private:
    std::atomic<int>& FFreedWhileLent;
};

class TLendingPool : public TObjectPool
{
public:
    TLendingPool(int iPoolSize, std::atomic<int>& FreedWhileLent)
        : TObjectPool(iPoolSize), FFreedWhileLent(FreedWhileLent)
    {}

protected:
    TObject* CreateObject() override { return new TLendingObject(FFreedWhileLent); }

private:
    std::atomic<int>& FFreedWhileLent;
};

} // namespace

TEST(ObjectPool, ResizesRacingAcquiresNeverFreeALentObject)
{
    std::atomic<int> FreedWhileLent{0};
    auto Pool = TObjectPool::Create<TLendingPool>(4, 0, FreedWhileLent);
    std::atomic<bool> Stop{false};
    std::atomic<int> Loans{0};
    std::vector<std::thread> Borrowers;
    for (int T = 0; T < 4; ++T) {
        Borrowers.emplace_back([&] {
            while (!Stop) {
                TObject* Obj = Pool->Acquire();
                // Expected often: a resize has the pool locked, or four borrowers compete for as
                // few as two slots.
                if (!Obj) {
                    std::this_thread::yield();
                    continue;
                }
                // Still the pool's, and still lent to this thread.
                EXPECT_TRUE(static_cast<TLendingObject*>(Obj)->Lent.load());
                ++Loans;
                Pool->Release(Obj);
            }
        });
    }
    for (int I = 0; I < 300; ++I) {
        // Time for the borrowers to be inside Acquire when the next resize comes.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        // Sizes run from 2 to 5 and objects made in advance from 0 to 2, so the latter always fit.
        // For I = 5 the call is ResizePool(3, 2).
        Pool->ResizePool(2 + I % 4, I % 3);
    }
    // Without a single loan the checks in the borrowers would not have run at all. This has to be
    // asked before Stop ends them.
    EXPECT_TRUE(WaitFor([&] { return Loans.load() > 0; }));
    Stop = true;
    for (auto& T : Borrowers)
        T.join();
    EXPECT_EQ(FreedWhileLent.load(), 0);
    EXPECT_EQ(Pool->PoolSizeUsed(), 0);
    // Nothing is left counted as lent: a last resize does not wait forever.
    std::atomic<bool> Resized{false};
    std::thread Last([&] {
        Pool->ResizePool(1, 1);
        Resized = true;
    });
    EXPECT_TRUE(WaitFor([&] { return Resized.load(); }));
    Last.join();
    EXPECT_EQ(Pool->PoolSize(), 1);
}

TEST(ObjectPool, AnObjectIsLentAgainOnlyOnceItsReleaseIsOver)
{
    std::atomic<int> FreedWhileLent{0};
    // With one slot, each loan after the first follows directly on a release, usually by another
    // thread.
    auto Pool = TObjectPool::Create<TLendingPool>(1, 1, FreedWhileLent);
    std::atomic<int> Unlent{0};
    std::vector<std::thread> Borrowers;
    for (int T = 0; T < 3; ++T) {
        Borrowers.emplace_back([&] {
            for (int I = 0; I < 300;) {
                auto* Obj = static_cast<TLendingObject*>(Pool->Acquire());
                if (!Obj) {
                    std::this_thread::yield();
                    continue;
                }
                // Counts successful loans only, so each thread makes 300 of them however often it
                // is turned away.
                ++I;
                // The last borrower's OnRelease, were it still running,
                // would clear the flag meanwhile.
                std::this_thread::sleep_for(std::chrono::microseconds(40));
                if (!Obj->Lent)
                    ++Unlent;
                Pool->Release(Obj);
            }
        });
    }
    for (auto& T : Borrowers)
        T.join();
    EXPECT_EQ(Unlent.load(), 0);
    EXPECT_EQ(Pool->PoolSizeUsed(), 0);
    EXPECT_FALSE(Pool->isInUse(0));
}
