#include "uq7tools.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

class THookedSafeList : public TSafeList
{
public:
    std::string Log;
    ~THookedSafeList() override { Clear(); }

protected:
    void FreeItems() override
    {
        // Reading the list under the lock that Clear holds.
        Log += "all" + std::to_string(Count());
        if (Count() > 0)
            Log += "/" + std::to_string(IndexOf(getItem(0)));
    }
    void FreeItem(void* Item) override { Log += "-" + std::to_string(*static_cast<int*>(Item)); }
};

} // namespace

TEST(SafeList, HooksFreeItemsAndBadIndicesDoNothing)
{
    int V[3] = {10, 20, 30};
    THookedSafeList L;
    for (int& I : V)
        L.Add(&I);
    L.Delete(-1);
    L.Delete(L.Count());
    L.setItem(3, &V[0]);
    EXPECT_EQ(L.getItem(L.Count()), nullptr);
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
    L.Clear();
    EXPECT_EQ(L.Log, "-20-30all1/0");
    EXPECT_EQ(L.Count(), 0);
}

TEST(SafeList, LockListHoldsOthersOffAndIsReentrant)
{
    int V[2] = {1, 2};
    TSafeList L;
    TList* Inner = L.LockList();
    L.Add(&V[0]);  // the holder takes the lock again
    EXPECT_EQ(Inner->Count(), 1);

    std::thread Other([&] { L.Add(&V[1]); });
    // The other thread's Add waits for UnlockList, so the list is still ours.
    EXPECT_EQ(L.getNotSafeItem(1), nullptr);
    L.UnlockList();
    Other.join();
    EXPECT_EQ(L.getItem(1), &V[1]);
}
