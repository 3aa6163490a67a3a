/*
 * Checks that TSlotList keeps pointers in order while each entry holds the slot number the list
 * works with. The tests add, remove, move, reserve and clear, then compare the list with a plain
 * vector, or a literal one, that gives the order to expect. Look-ups go both ways, from position
 * to entry and from entry to position, because the two must agree after each kind of change. The
 * last test asks the same of the components that a TComponent owns.
 */
#include "slotlist.h"

#include "classes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

struct TEntry
{
    int Slot = -1;
    int Id = 0;
};

// Returning a reference lets the list write the number into the entry as well as read it, so the
// list needs no map from entry to place.
struct TEntrySlot
{
    static int& Of(TEntry* E) { return E->Slot; }
};

using TList = TSlotList<TEntry, TEntrySlot>;

std::vector<int> IdsOf(const TList& List)
{
    std::vector<int> Ids;
    for (TEntry* E : List)
        Ids.push_back(E->Id);
    return Ids;
}

// Removals in every order keep the others in order, and every look-up by
// position and every position agree afterwards.
TEST(SlotList, RemovalsKeepTheOrder)
{
    const struct
    {
        const char* Name;
        std::vector<int> Removed;
    } Cases[] = {
        {"the first", {0}},
        {"the last", {9}},
        {"one in the middle", {4}},
        {"front to back", {0, 1, 2, 3}},
        {"back to front", {9, 8, 7}},
        {"holes then an end", {3, 5, 7, 9, 8}},
        {"holes then the front", {2, 4, 0, 1}},
        {"all", {5, 0, 9, 1, 8, 2, 7, 3, 6, 4}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // All ten entries exist before the first Add: the list holds their addresses, and a vector
        // that grew would move them.
        std::vector<TEntry> Entries(10);
        TList List;
        for (int I = 0; I < 10; ++I) {
            Entries[static_cast<std::size_t>(I)].Id = I;
            List.Add(&Entries[static_cast<std::size_t>(I)]);
        }
        // What is left, worked out without the list. For "holes then an end", removing 3, 5, 7, 9
        // and 8 leaves 0, 1, 2, 4, 6, so Back has to step over the hole at 7 and land on 6.
        std::vector<int> Expected;
        for (int I = 0; I < 10; ++I)
            if (std::find(C.Removed.begin(), C.Removed.end(), I) == C.Removed.end())
                Expected.push_back(I);
        for (int Id : C.Removed) {
            EXPECT_TRUE(List.Remove(&Entries[static_cast<std::size_t>(Id)]));
            // A second removal of the same entry has to answer false and change nothing, or the
            // count below would be off.
            EXPECT_FALSE(List.Remove(&Entries[static_cast<std::size_t>(Id)]));
        }
        ASSERT_EQ(List.Count(), static_cast<int>(Expected.size()));
        EXPECT_EQ(List.Empty(), Expected.empty());
        // Front and Back are asked only of a list that holds something; the "all" case leaves
        // none.
        if (!Expected.empty()) {
            EXPECT_EQ(List.Front()->Id, Expected.front());
            EXPECT_EQ(List.Back()->Id, Expected.back());
        }
        EXPECT_EQ(IdsOf(List), Expected);
        for (int I = 0; I < List.Count(); ++I) {
            EXPECT_EQ(List[I]->Id, Expected[static_cast<std::size_t>(I)]);
            EXPECT_EQ(List.IndexOf(List[I]), I);
        }
        for (int Id : C.Removed)
            EXPECT_EQ(List.IndexOf(&Entries[static_cast<std::size_t>(Id)]), -1);
        // The list takes entries again after its removals.
        TEntry Extra;
        Extra.Id = 99;
        List.Add(&Extra);
        // In the "all" case the new entry is the only one, so it is the last and has index 0.
        EXPECT_EQ(List.Back()->Id, 99);
        EXPECT_EQ(List.IndexOf(&Extra), List.Count() - 1);
    }
}

TEST(SlotList, SingleEntryMovesAndExchanges)
{
    TEntry A{-1, 1}, B{-1, 2}, C{-1, 3};
    TList List;
    List.Add(&A);
    EXPECT_EQ(List.Count(), 1);
    EXPECT_EQ(List.IndexOf(&A), 0);
    EXPECT_EQ(List.IndexOf(&B), -1);
    List.Add(&B);  // from the entry kept in place to a block
    List.Add(&C);
    EXPECT_EQ(IdsOf(List), (std::vector<int>{1, 2, 3}));
    // Takes 3 out of position 2 and puts it before the others, which shift up by one; Exchange
    // below swaps two positions and leaves the middle alone.
    List.Move(2, 0);
    EXPECT_EQ(IdsOf(List), (std::vector<int>{3, 1, 2}));
    List.Exchange(0, 2);
    EXPECT_EQ(IdsOf(List), (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(List.IndexOf(&C), 2);
    // A leaves from the middle, so the list is 2, 3 until Insert puts A back at position 1, ahead
    // of 3.
    List.Remove(&A);
    List.Insert(1, &A);
    EXPECT_EQ(IdsOf(List), (std::vector<int>{2, 1, 3}));
    List.Clear();
    EXPECT_EQ(List.Count(), 0);
    EXPECT_EQ(List.IndexOf(&A), -1);
}

// A list reserved ahead, from each state it can be in, keeps what it held
// and takes more entries than it reserved; a cleared block is reused.
TEST(SlotList, ReservedAndClearedListsKeepTheirEntries)
{
    const struct
    {
        const char* Name;
        int Before;  // entries added before the reservation
        std::uint32_t Reserved;
    } Cases[] = {
        {"empty, reserved for one", 0, 1},  {"empty, reserved for two", 0, 2},
        {"single, reserved for ten", 1, 10}, {"block, reserved below it", 5, 3},
        {"block, reserved above it", 5, 40},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::vector<TEntry> Entries(50);
        TList List;
        std::vector<int> Expected;
        // Adds to the list and to the expected order together, so the two can differ only through
        // a fault in the list.
        auto AddEntry = [&](int I) {
            Entries[static_cast<std::size_t>(I)].Id = I;
            List.Add(&Entries[static_cast<std::size_t>(I)]);
            Expected.push_back(I);
        };
        for (int I = 0; I < C.Before; ++I)
            AddEntry(I);
        List.Reserve(C.Reserved);
        EXPECT_EQ(IdsOf(List), Expected);
        // Fills up to 50 entries, past the largest reservation of 40, so each case also has to
        // grow after reserving.
        for (int I = C.Before; I < 50; ++I)
            AddEntry(I);
        EXPECT_EQ(IdsOf(List), Expected);
        EXPECT_EQ(List.IndexOf(&Entries[49]), 49);
        List.Clear();
        EXPECT_TRUE(List.Empty());
        EXPECT_EQ(List.IndexOf(&Entries[0]), -1);
        Expected.clear();
        // Entry 7 goes in before 3 to show that the order is that of adding, not of Id or of an
        // earlier slot.
        AddEntry(7);
        AddEntry(3);
        EXPECT_EQ(IdsOf(List), Expected);
        EXPECT_EQ(List.Back()->Id, 3);
    }
}

// A wide owner lets its components go one by one, first to last, and keeps
// the order of the others.
TEST(SlotList, ComponentsLeaveAWideOwner)
{
    TComponent Owner(nullptr);
    std::vector<TComponent*> Children;
    for (int I = 0; I < 1000; ++I)
        Children.push_back(new TComponent(&Owner));
    for (int I = 0; I < 1000; I += 2)
        delete Children[static_cast<std::size_t>(I)];
    ASSERT_EQ(Owner.ComponentCount(), 500);
    for (int I = 0; I < 500; ++I) {
        EXPECT_EQ(Owner.Components(I), Children[static_cast<std::size_t>(2 * I + 1)]);
        EXPECT_EQ(Owner.Components(I)->ComponentIndex(), I);
    }
    // Moving the last component to the front pushes child 1 from position 0 to 1.
    Children[999]->SetComponentIndex(0);
    EXPECT_EQ(Owner.Components(0), Children[999]);
    EXPECT_EQ(Owner.Components(1), Children[1]);
    Children[1]->SetName("one");
    // The name was set in lower case, so the look-up has to ignore case.
    EXPECT_EQ(Owner.FindComponent("ONE"), Children[1]);
    EXPECT_EQ(Children[3]->Name(), "");
    EXPECT_EQ(Children[3]->Tag(), 0);
}

} // namespace
