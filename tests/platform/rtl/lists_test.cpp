/*
 * Checks TList, which holds untyped pointers, and TObjectList, which can also own the objects put
 * in it. The plain list tests store addresses of local ints and read them back through Values, so
 * the order can be compared as numbers. Two small helper classes make side effects visible: one
 * counts destructions, the other logs the notifications that each change to the list sends.
 */
#include "lists.h"

#include "sysutils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every item must point to an int; a null item would be dereferenced.
std::vector<int> Values(const TList& L)
{
    std::vector<int> Result;
    for (int I = 0; I < L.Count(); ++I)
        Result.push_back(*static_cast<int*>(L.Items(I)));
    return Result;
}

// Counts its destructions, to see what a list frees.
class TCounted : public TObject
{
public:
    explicit TCounted(int& Freed) : FFreed(Freed) {}
    ~TCounted() override { ++FFreed; }

private:
    // Refers to the test's counter, which must outlive the object since the destructor writes to
    // it.
    int& FFreed;
};

// Records the notifications it gets.
class TWatchedList : public TList
{
public:
    std::string Log;

protected:
    void Notify(void* Item, TListNotification Action) override
    {
        // Reads the item, so this relies on null items not being notified.
        Log += std::to_string(*static_cast<int*>(Item));
        Log += Action == lnAdded ? "+" : Action == lnDeleted ? "-" : "x";
    }
};

} // namespace

TEST(List, AddsInsertsMovesAndDeletes)
{
    int V[5] = {0, 1, 2, 3, 4};
    TList L;
    for (int& I : V)
        L.Add(&I);
    L.Insert(0, &V[4]);
    EXPECT_EQ(Values(L), (std::vector<int>{4, 0, 1, 2, 3, 4}));
    L.Delete(0);
    L.Exchange(0, 3);
    EXPECT_EQ(Values(L), (std::vector<int>{3, 1, 2, 0, 4}));
    // Takes 3 out first and puts it back at the last place, so the others each move down by one.
    L.Move(0, 4);
    EXPECT_EQ(Values(L), (std::vector<int>{1, 2, 0, 4, 3}));
    EXPECT_EQ(L.IndexOf(&V[0]), 2);
    EXPECT_EQ(L.Remove(&V[0]), 2);
    EXPECT_EQ(L.Remove(&V[0]), -1);
    EXPECT_EQ(L.Extract(&V[4]), &V[4]);
    EXPECT_EQ(L.Extract(&V[4]), nullptr);
    EXPECT_EQ(*static_cast<int*>(L.First()), 1);
    EXPECT_EQ(*static_cast<int*>(L.Last()), 3);
    L.SetItems(1, &V[0]);
    EXPECT_EQ(Values(L), (std::vector<int>{1, 0, 3}));
    L.Clear();
    EXPECT_EQ(L.Count(), 0);
}

TEST(List, IndexErrorsNameTheIndex)
{
    int V = 0;
    TList L;
    L.Add(&V);
    // The list holds a single item, so index 1 is already out of range. The lambdas capture
    // nothing, which lets them be stored as plain function pointers. A capacity below the current
    // count is refused as well.
    const struct
    {
        const char* Case;
        void (*Run)(TList&);
        const char* Message;
    } Cases[] = {
        {"Items", [](TList& A) { A.Items(1); }, "List index out of bounds (1)"},
        {"Delete", [](TList& A) { A.Delete(-1); }, "List index out of bounds (-1)"},
        {"Insert", [](TList& A) { A.Insert(2, nullptr); }, "List index out of bounds (2)"},
        {"Exchange", [](TList& A) { A.Exchange(0, 5); }, "List index out of bounds (5)"},
        {"Move", [](TList& A) { A.Move(0, 1); }, "List index out of bounds (1)"},
        {"Capacity", [](TList& A) { A.SetCapacity(0); }, "List capacity out of bounds (0)"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Case);
        try {
            C.Run(L);
            ADD_FAILURE() << "no error";
        } catch (const EListError& E) {
            EXPECT_EQ(E.Message(), C.Message);
        }
    }
    // None of the refused calls may have changed the list.
    EXPECT_EQ(L.Count(), 1);
    TList Empty;
    EXPECT_THROW(Empty.First(), EListError);
}

TEST(List, SortsByTheCallersComparisonKeepingEqualsInOrder)
{
    // The order of 21 and 20 tells a stable sort from a full one: both have tens of 2, so 21 stays
    // in front.
    int V[6] = {30, 10, 21, 20, 11, 31};
    TList L;
    for (int& I : V)
        L.Add(&I);
    // By tens only: 10 and 11 compare equal and keep their order.
    L.Sort([](void* A, void* B) { return *static_cast<int*>(A) / 10 - *static_cast<int*>(B) / 10; });
    EXPECT_EQ(Values(L), (std::vector<int>{10, 11, 21, 20, 30, 31}));
}

TEST(List, NotifiesAdditionsDeletionsAndExtractions)
{
    int V[3] = {1, 2, 3};
    TWatchedList L;
    L.Add(&V[0]);
    L.Insert(0, &V[1]);
    L.Add(nullptr);
    L.Extract(&V[0]);
    L.SetItems(0, &V[2]);
    L.Add(&V[0]);
    L.Clear();
    // The null added in between leaves no trace. Replacing item 0 logs the old item's deletion and
    // then the new one's addition, "2-3+". Clear works from the end, so 1 goes before 3.
    EXPECT_EQ(L.Log, "1+2+1x2-3+1+1-3-");
}

TEST(ObjectList, FreesWhatItOwns)
{
    int Freed = 0;
    {
        TObjectList L;
        EXPECT_TRUE(L.OwnsObjects());
        auto* A = new TCounted(Freed);
        auto* B = new TCounted(Freed);
        auto* C = new TCounted(Freed);
        L.Add(A);
        L.Add(B);
        L.Add(C);
        L.Delete(0);
        EXPECT_EQ(Freed, 1);
        // Extract hands the object back to the caller, who has to delete it, hence the unchanged
        // count and the explicit delete.
        EXPECT_EQ(L.Extract(B), B);
        EXPECT_EQ(Freed, 1);
        delete B;
        EXPECT_EQ(L.Remove(C), 0);
        EXPECT_EQ(Freed, 3);
        L.Add(new TCounted(Freed));
        L.Add(new TCounted(Freed));
    }
    // The last two objects are freed by the list's own destructor: 3 + 2.
    EXPECT_EQ(Freed, 5);
}

TEST(ObjectList, LeavesObjectsAloneWhenNotOwning)
{
    int Freed = 0;
    // Lives on the stack, so the list must never delete it. The count is read before its own
    // destructor runs.
    TCounted A(Freed);
    {
        TObjectList L(/*AOwnsObjects=*/false);
        L.Add(&A);
        EXPECT_EQ(L.Items(0), &A);
        L.Clear();
        L.Add(&A);
    }
    EXPECT_EQ(Freed, 0);
}
