/*
 * Checks the list containers of uq7tools.h: a pointer stack, two sorted string lists, interfaced
 * bases that do not count references, and a list pairing variants with objects. A typical test
 * fills a list, runs an operation and compares the whole content, as a vector or as
 * comma-separated text, so that a wrong order shows as well as a wrong value. Tagged objects
 * travel through the lists as raw pointers, and their tags tell whether value and object stayed
 * together. Refusals go through ExpectRaises, mostly followed by a second look at the content,
 * since a refused call must leave the list as it was.
 */
#include "uq7tools.h"

#include "sysutils.h"

#include "sortorders.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Succeeds when Action throws E, or a class derived from it, with exactly this message. A missing
// exception is recorded without leaving the test, so later checks still run. An exception of an
// unrelated type is not caught here and leaves the test body.
template <class E, class F>
void ExpectRaises(F&& Action, const std::string& Message)
{
    try {
        Action();
        ADD_FAILURE() << "expected " << Message;
    }
    catch (const E& Error) {
        EXPECT_EQ(Error.Message(), Message);
    }
}

// Copies the strings in list order, so a test can keep one expected vector and compare against it
// again after a refused change.
std::vector<std::string> Items(const TStrings& L)
{
    std::vector<std::string> Result;
    for (int I = 0; I < L.Count(); ++I)
        Result.push_back(L.Strings(I));
    return Result;
}

// The values of a list as text, for comparing whole lists at once.
std::string Values(const TVariantList& L)
{
    std::string Result;
    // The separator goes in front of each value but the first, so 1, 2, 3 gives "1,2,3" and an
    // empty list gives "". AsString hides the type: the integer 2 and the text "2" look the same
    // here, so a test that cares about the type must ask VarType.
    for (int I = 0; I < L.Count(); ++I)
        Result += (I ? "," : "") + L.Get(I).AsString();
    return Result;
}

// Adds the values one by one through Add. On a sorted list each value therefore goes to its sorted
// place and meets the duplicates policy; on an unsorted list the given order is kept.
TVariantList* FillList(TVariantList& L, std::initializer_list<Variant> Values)
{
    for (const Variant& V : Values)
        L.Add(V);
    return &L;
}

// An object recognisable by its number wherever a list has moved it. With a flag passed in, the
// destructor reports that the object was freed; the flag must outlive the object.
class TTagged : public TObject
{
public:
    explicit TTagged(int Tag, bool* Destroyed = nullptr) : FTag(Tag), FDestroyed(Destroyed) {}
    ~TTagged() override
    {
        if (FDestroyed)
            *FDestroyed = true;
    }
    int Tag() const { return FTag; }

private:
    int FTag;
    bool* FDestroyed;
};

} // namespace

// ---------------------------------------------------------------- TStack

TEST(Stack, TopIsTheFirstPushedAndPopGivesTheLast)
{
    TTagged A(1), B(2);
    TStack S;
    EXPECT_EQ(S.Top(), nullptr);
    EXPECT_EQ(S.Bottom(), nullptr);
    EXPECT_EQ(S.Push(&A), &A);
    EXPECT_EQ(S.Push(&B), &B);
    // Top gives the oldest entry and Bottom the newest, which is the one Pop takes next: after
    // pushing A and B they give A and B.
    EXPECT_EQ(S.Top(), &A);
    EXPECT_EQ(S.Bottom(), &B);
    EXPECT_EQ(S.Pop(), &B);
    EXPECT_EQ(S.Top(), &A);
    EXPECT_EQ(S.Bottom(), &A);
    EXPECT_EQ(S.Pop(), &A);
    // Popping an empty stack gives nullptr, and the count stays at 0 instead of going negative.
    EXPECT_EQ(S.Pop(), nullptr);
    EXPECT_EQ(S.Count(), 0);
}

// ---------------------------------------------------------------- sorted string lists

TEST(StringListCmpText, FoldsOnlyAsciiLettersToUpperCase)
{
    struct TCase
    {
        const char* A;
        const char* B;
        int Sign;
    };
    // Folding goes towards upper case, which decides where "_" (0x5F) lands: "a_" against "AB"
    // compares 0x5F with "B" (0x42) and comes out greater, whereas lower case "b" (0x62) would
    // have reversed it. In the last case U+10000 is stored in UTF-16 as a pair starting with
    // 0xD800, which is below 0xFFFF, so the smaller code point sorts last.
    const TCase Cases[] = {
        {"a", "A", 0},
        {"Name", "NAME", 0},
        {"\u00e9", "\u00c9", 1},   // é and É differ: only a to z fold
        {"a_", "AB", 1},           // "_" after every letter, as upper case puts it
        {"_x", "z", 1},
        {"ab", "abc", -1},         // a prefix first
        {"", "a", -1},
        {"\uffff", "\U00010000", 1},  // UTF-16 order, not code-point order
    };
    TStringListCmpText L;
    for (const TCase& C : Cases) {
        SCOPED_TRACE(std::string(C.A) + " / " + C.B);
        const int R = L.CompareStrings(C.A, C.B);
        // Only the sign of the result is compared. The expression reduces it to -1, 0 or 1: 32
        // gives 1 - 0 = 1, and -5 gives 0 - 1 = -1.
        EXPECT_EQ((R > 0) - (R < 0), C.Sign);
    }
}

TEST(StringListCmpText, SortsAndRefusesDuplicates)
{
    TStringListCmpText L;
    for (const char* S : {"b", "_x", "Z", "ab", "a_", "A", "\u00e9", "\u00c9"})
        L.Add(S);
    // "ab" precedes "a_", and "_x" follows "Z", because "_" ranks above the upper-case letters.
    // Both accented letters come after all ASCII text and stand side by side, since they are not
    // folded into one.
    const std::vector<std::string> Expected = {"A", "ab", "a_", "b", "Z", "_x", "\u00c9", "\u00e9"};
    EXPECT_EQ(Items(L), Expected);

    ExpectRaises<EStringListError>([&] { L.Add("a"); }, "String list does not allow duplicates");
    ExpectRaises<EStringListError>([&] { L.Add("AB"); }, "String list does not allow duplicates");
    EXPECT_EQ(Items(L), Expected);
    // The lookup folds case like the sort does: "B" finds "b", the fourth entry.
    EXPECT_EQ(L.IndexOf("B"), 3);
}

TEST(SortedStringList, SortsAndRefusesDuplicatesWithThePlatformComparison)
{
    TSortedStringList L;
    EXPECT_TRUE(L.Sorted());
    EXPECT_EQ(L.Duplicates(), dupError);
    for (const char* S : {"b", "_x", "A", "\u00e9"})
        L.Add(S);
    // The platform's comparison folds every letter, towards lower case.
    const std::vector<std::string> Expected = {"_x", "A", "b", "\u00e9"};
    EXPECT_EQ(Items(L), Expected);
    // Here the two accented spellings are equal, so the second one is refused, while
    // TStringListCmpText above holds both.
    ExpectRaises<EStringListError>([&] { L.Add("\u00c9"); }, "String list does not allow duplicates");
    ExpectRaises<EStringListError>([&] { L.Add("a"); }, "String list does not allow duplicates");
}

TEST(SortedStringList, RemoveDeletesOnlyAnEntryFound)
{
    TSortedStringList L;
    for (const char* S : {"b", "a", "c"})
        L.Add(S);
    // The name is matched without regard to case, so "B" removes "b". A name that is not in the
    // list must be passed over without an exception.
    L.Remove("B");
    L.Remove("zz");
    EXPECT_EQ(Items(L), (std::vector<std::string>{"a", "c"}));
}

TEST(SortedStringList, RenameMovesTheEntryWithItsObject)
{
    // Declared before the list so that it outlives it: the list owns the object, and when the list
    // frees it at the end of the test the destructor still writes to this flag.
    bool Destroyed = false;
    TSortedStringList L;
    // With ownership on, taking an entry out in the ordinary way would free its object. Rename has
    // to carry the object to the new place without that.
    L.SetOwnsObjects(true);
    auto* Object = new TTagged(7, &Destroyed);
    L.AddObject("b", Object);
    L.Add("m");
    L.Add("x");

    L.Rename("b", "z");
    // "b" stood at index 0; as "z" it belongs at index 2, and the object is expected there too.
    EXPECT_EQ(Items(L), (std::vector<std::string>{"m", "x", "z"}));
    EXPECT_EQ(L.Objects(2), Object);
    EXPECT_FALSE(Destroyed);

    // A refused rename leaves the list as it was.
    ExpectRaises<EStringListError>([&] { L.Rename("z", "M"); }, "String list does not allow duplicates");
    EXPECT_EQ(Items(L), (std::vector<std::string>{"m", "x", "z"}));
    EXPECT_EQ(L.Objects(2), Object);

    // A new spelling of the same name is no duplicate.
    L.Rename("z", "Z");
    EXPECT_EQ(Items(L), (std::vector<std::string>{"m", "x", "Z"}));

    // An unknown old name changes nothing; in particular the new name is not added.
    L.Rename("nothing", "a");
    EXPECT_EQ(L.Count(), 3);
    EXPECT_FALSE(Destroyed);
}

TEST(SortedStringList, RenameInAnUnsortedListKeepsThePlace)
{
    TSortedStringList L;
    for (const char* S : {"a", "b", "c"})
        L.Add(S);
    L.SetSorted(false);
    // With sorting off the text is replaced at its index: "z" stays first, where a sorted list
    // would have given b, c, z.
    L.Rename("a", "z");
    EXPECT_EQ(Items(L), (std::vector<std::string>{"z", "b", "c"}));
}

// ---------------------------------------------------------------- interfaced bases without counting

TEST(DummyInterfaced, InterfacesNeverFreeTheObject)
{
    auto Object = std::make_unique<TdummyInterfacedObject>();
    auto Persistent = std::make_unique<TdummyInterfacedPersistent>();
    auto List = std::make_unique<TdummyInterfacedStringList>();
    List->Add("kept");
    const std::vector<IInterface*> Interfaces = {Object.get(), Persistent.get(), List.get()};
    for (IInterface* Intf : Interfaces) {
        // The fixed answer 1 shows that nothing is counted. The second _Release has no matching
        // _AddRef; on a counting object such an extra release would end in a deletion, and the
        // unique_ptr would then free the object again.
        EXPECT_EQ(Intf->_AddRef(), 1);
        EXPECT_EQ(Intf->_Release(), 1);
        EXPECT_EQ(Intf->_Release(), 1);
        TIntfPtr<IInterface> Held(Intf);
        Held.Reset();
    }
    // Still alive: usable, and their owner frees them (AddressSanitizer
    // would report a double free or a leak).
    EXPECT_EQ(List->Strings(0), "kept");
    EXPECT_EQ(Supports<IscrExecute>(Object.get()), nullptr);
    EXPECT_NE(Supports<IInterface>(static_cast<TObject*>(Persistent.get())), nullptr);
}

// ---------------------------------------------------------------- TVariantList

TEST(VariantList, StartsEmptyUnsortedAscendingIgnoringDuplicates)
{
    TVariantList L;
    EXPECT_EQ(L.Count(), 0);
    EXPECT_FALSE(L.Sorted());
    // True stands for ascending order in this class and false for descending, as the sorting test
    // below shows with 1,2,3 and 3,2,1.
    EXPECT_TRUE(L.SortDescendant());
    EXPECT_EQ(L.Duplicates(), dupIgnore);
}

TEST(VariantList, SortsAscendingByDefaultAndDescendingWhenAsked)
{
    TVariantList L;
    FillList(L, {3, 1, 2});
    L.SetSorted(true);
    EXPECT_EQ(Values(L), "1,2,3");
    // Changing the direction of a sorted list reorders it at once, without a call to Sort.
    L.SetSortDescendant(false);
    EXPECT_EQ(Values(L), "3,2,1");
    // Add returns the index where the value landed. In the descending list 3,2,1 the value 0 goes
    // to the end, index 3, and 5 goes to the front, index 0.
    EXPECT_EQ(L.Add(0), 3);
    EXPECT_EQ(L.Add(5), 0);
    EXPECT_EQ(Values(L), "5,3,2,1,0");
    L.SetSortDescendant(true);
    EXPECT_EQ(Values(L), "0,1,2,3,5");

    TVariantList Text;
    FillList(Text, {"b", "a", "c"});
    Text.SetSorted(true);
    EXPECT_EQ(Values(Text), "a,b,c");
}

// The values say nothing about which of two equal entries came first, so each entry carries an
// object tagged with its original index. Reading the tags back after the sort gives the order to
// compare with the expected one.
TEST(VariantList, SortPutsEqualValuesInThePinnedPlaces)
{
    for (const TSortOrderCase& C : SortOrderCases) {
        SCOPED_TRACE(C.Name);
        const std::vector<int> Keys = C.KeyValues();
        // Owns the tagged objects; the lists below only hold raw pointers to them.
        std::vector<std::unique_ptr<TTagged>> Tags;
        TVariantList L;
        for (int I = 0; I < static_cast<int>(Keys.size()); ++I) {
            Tags.push_back(std::make_unique<TTagged>(I));
            L.AddObject(Keys[static_cast<std::size_t>(I)], Tags.back().get());
        }
        L.Sort();
        std::vector<int> Places;
        for (int I = 0; I < L.Count(); ++I)
            Places.push_back(static_cast<TTagged*>(L.GetObject(I))->Tag());
        EXPECT_EQ(JoinPlaces(Places), C.Order);

        // Ordering by the objects goes through the same sort.
        TVariantList ByObject;
        for (const auto& Tag : Tags)
            ByObject.AddObject(0, Tag.get());
        // The values are all 0 here, so the order can come only from this callback. It uses an
        // object's tag as an index into Keys and returns the difference, of which the sign
        // decides.
        ByObject.CustomSort([&Keys](TObject* A, TObject* B) {
            return Keys[static_cast<std::size_t>(static_cast<TTagged*>(A)->Tag())] -
                   Keys[static_cast<std::size_t>(static_cast<TTagged*>(B)->Tag())];
        });
        Places.clear();
        for (int I = 0; I < ByObject.Count(); ++I)
            Places.push_back(static_cast<TTagged*>(ByObject.GetObject(I))->Tag());
        EXPECT_EQ(JoinPlaces(Places), C.Order) << "custom";
    }
}

TEST(VariantList, DuplicatesPolicyOfASortedList)
{
    TTagged Object(1);
    TVariantList L;
    L.SetSorted(true);
    FillList(L, {1, 2, 3});

    // The double 2.0 equals the integer 2, so under dupIgnore nothing is added and -1 comes back.
    // The object is dropped as well and must not end up on the entry already there, which the loop
    // below checks.
    EXPECT_EQ(L.AddObject(2.0, &Object), -1);
    EXPECT_EQ(Values(L), "1,2,3");
    for (int I = 0; I < L.Count(); ++I)
        EXPECT_EQ(L.GetObject(I), nullptr);

    L.SetDuplicates(dupError);
    ExpectRaises<EListError>([&] { L.Add(2); }, "Duplicate item in list");
    EXPECT_EQ(Values(L), "1,2,3");

    L.SetDuplicates(dupAccept);
    EXPECT_EQ(L.AddObject(2, &Object), 1);  // before the equal ones
    // Goes in front of the equal values again, at index 1, and pushes the entry added just before,
    // with its object, to index 2.
    EXPECT_EQ(L.Add(2), 1);
    EXPECT_EQ(Values(L), "1,2,2,2,3");
    EXPECT_EQ(L.GetObject(2), &Object);
    int Index = -1;
    // Find reports the first of several equal values, here index 1. When nothing matches it
    // returns false and sets the index where the value would go: 2.5 belongs before the 3, at
    // index 4 of 1,2,2,2,3.
    EXPECT_TRUE(L.Find(2, Index));
    EXPECT_EQ(Index, 1);
    EXPECT_FALSE(L.Find(2.5, Index));
    EXPECT_EQ(Index, 4);
}

TEST(VariantList, IndexOfUsesThePlatformEquality)
{
    TVariantList L;
    FillList(L, {0.5, 1.0, 2});
    // Numbers match across types, and the text "2" matches the number 2, although the stored
    // values are doubles and an integer.
    EXPECT_EQ(L.IndexOf(1), 1);
    EXPECT_EQ(L.IndexOf("2"), 2);
    EXPECT_EQ(L.IndexOf(3), -1);

    TVariantList Sorted;
    Sorted.SetSorted(true);
    FillList(Sorted, {3.0, 1.0, 2.0});
    EXPECT_EQ(Sorted.IndexOf(2), 1);
    EXPECT_EQ(Sorted.IndexOf(4), -1);
}

TEST(VariantList, BatchedUpdatesSortOnlyWhenAValueChanged)
{
    TVariantList L;
    L.SetSorted(true);
    FillList(L, {1, 2, 3});
    L.StartUpdate();
    // Inside the batch the indexes stay put: 10 remains at index 0, so the next Update still hits
    // the old 2 at index 1. The order is restored by EndUpdate.
    L.Update(0, 10);
    L.Update(1, 0);
    EXPECT_EQ(Values(L), "10,0,3");
    L.EndUpdate();
    EXPECT_EQ(Values(L), "0,3,10");

    // Equal values change nothing, so nothing is sorted: an unsorted list
    // shows it.
    TVariantList U;
    FillList(U, {3, 1, 2});
    U.StartUpdate();
    U.Update(0, 3.0);
    U.Update(2, "2");
    U.EndUpdate();
    EXPECT_EQ(Values(U), "3,1,2");
    // An equal value is not written at all: the entry is still an integer after an update with the
    // double 3.0.
    EXPECT_EQ(U.Get(0).VarType(), varInteger);
    // One real change is enough for EndUpdate to sort, even though this list was never set to
    // sorted: 4,1,2 becomes 1,2,4.
    U.StartUpdate();
    U.Update(0, 4);
    U.EndUpdate();
    EXPECT_EQ(Values(U), "1,2,4");
}

TEST(VariantList, MoveToTakesThePairOutAndPutsItBack)
{
    TTagged A(1), B(2), C(3);
    struct TCase
    {
        int NewIndex;
        int OldIndex;
        const char* Expected;
    };
    // The new index counts in the list after the pair has been taken out. For {1, 0}, removing "a"
    // leaves b,c, and putting it back at index 1 gives b,a,c.
    const TCase Cases[] = {
        {2, 0, "b,c,a"},  // Count - 1: to the end
        {3, 0, "b,c,a"},  // Count: to the end as well
        {0, 2, "c,a,b"},
        {1, 0, "b,a,c"},
        {1, 1, "a,b,c"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(std::to_string(Case.NewIndex) + "<-" + std::to_string(Case.OldIndex));
        TVariantList L;
        L.AddObject("a", &A);
        L.AddObject("b", &B);
        L.AddObject("c", &C);
        L.MoveTo(Case.NewIndex, Case.OldIndex);
        EXPECT_EQ(Values(L), Case.Expected);
        // Each letter was stored with the tag of its place in the alphabet, so "c" must still
        // carry 'c' - 'a' + 1 = 3. Any other tag means that value and object were separated.
        for (int I = 0; I < L.Count(); ++I)
            EXPECT_EQ(static_cast<TTagged*>(L.GetObject(I))->Tag(), L.Get(I).AsString()[0] - 'a' + 1);
    }
}

TEST(VariantList, MoveToInASortedListKeepsTheOrder)
{
    TTagged A(1);
    TVariantList L;
    L.SetSorted(true);
    FillList(L, {1, 3});
    L.AddObject(2, &A);
    // A sorted list accepts the last index as target but still puts the pair at its sorted place:
    // 2 leaves index 1 and comes back to index 1 with its object.
    L.MoveTo(2, 1);
    EXPECT_EQ(Values(L), "1,2,3");
    EXPECT_EQ(L.GetObject(1), &A);

    // A target before the end is refused, and the entry must not be lost on the way.
    ExpectRaises<EListError>([&] { L.MoveTo(0, 2); }, "Invalid operation in a sorted list");
    EXPECT_EQ(Values(L), "1,2,3");

    // Equal values sorted in from an unsorted list come back even when the
    // policy refuses new duplicates.
    TVariantList D;
    FillList(D, {2, 1, 2});
    D.SetSorted(true);
    D.MoveTo(2, 0);
    EXPECT_EQ(Values(D), "1,2,2");
    D.SetDuplicates(dupError);
    // Takes out one 2 while the other stays. Putting it back must not count as adding a duplicate,
    // or dupError would raise here.
    D.MoveTo(2, 1);
    EXPECT_EQ(Values(D), "1,2,2");
}

TEST(VariantList, BadIndexesAndRefusedOperationsLeaveTheListUnchanged)
{
    TTagged Object(1);
    struct TCase
    {
        const char* Name;
        bool Sorted;
        std::function<void(TVariantList&)> Action;
        const char* Message;
    };
    // With three entries the valid indexes are 0 to 2, so most calls fail at 3. Insert and the
    // target of MoveTo also accept 3, the place after the last entry, and fail from 4 on.
    const TCase Cases[] = {
        {"Delete", false, [](TVariantList& L) { L.Delete(3); }, "Invalid index 3"},
        {"Delete", false, [](TVariantList& L) { L.Delete(-1); }, "Invalid index -1"},
        {"Exchange", false, [](TVariantList& L) { L.Exchange(0, 3); }, "Invalid index 3"},
        {"Get", false, [](TVariantList& L) { (void)L.Get(3); }, "Invalid index 3"},
        {"Put", false, [](TVariantList& L) { L.Put(-2, 0); }, "Invalid index -2"},
        {"GetObject", false, [](TVariantList& L) { (void)L.GetObject(5); }, "Invalid index 5"},
        {"PutObject", false, [&](TVariantList& L) { L.PutObject(3, &Object); }, "Invalid index 3"},
        {"Update", false, [](TVariantList& L) { L.Update(3, 9); }, "Invalid index 3"},
        {"Insert", false, [](TVariantList& L) { L.Insert(4, 9); }, "Invalid index 4"},
        {"MoveTo old", false, [](TVariantList& L) { L.MoveTo(0, 3); }, "Invalid index 3"},
        {"MoveTo new", false, [](TVariantList& L) { L.MoveTo(4, 0); }, "Invalid index 4"},
        {"Insert sorted", true, [](TVariantList& L) { L.Insert(0, 9); }, "Invalid operation in a sorted list"},
        {"Put sorted", true, [](TVariantList& L) { L.Put(0, 9); }, "Invalid operation in a sorted list"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TVariantList L;
        FillList(L, {1, 2, 3});
        L.SetSorted(C.Sorted);
        ExpectRaises<EListError>([&] { C.Action(L); }, C.Message);
        EXPECT_EQ(Values(L), "1,2,3");
    }
}

TEST(VariantList, InsertPutExchangeDeleteAndClear)
{
    TTagged A(1), B(2);
    TVariantList L;
    FillList(L, {1, 2});
    L.Insert(0, 0);
    // An index equal to Count appends.
    L.Insert(3, 3);
    L.PutObject(0, &A);
    L.PutObject(3, &B);
    L.Put(1, "one");
    EXPECT_EQ(Values(L), "0,one,2,3");
    // Exchange swaps the objects along with the values, so B arrives at index 0 and A at index 3.
    L.Exchange(0, 3);
    EXPECT_EQ(Values(L), "3,one,2,0");
    EXPECT_EQ(L.GetObject(0), &B);
    EXPECT_EQ(L.GetObject(3), &A);
    L.Delete(0);
    EXPECT_EQ(Values(L), "one,2,0");
    // Clear also gives up the storage, works on a list that is already empty, and leaves the list
    // usable.
    L.Clear();
    EXPECT_EQ(L.Count(), 0);
    EXPECT_EQ(L.Capacity(), 0);
    L.Clear();
    EXPECT_EQ(L.Add(7), 0);
}

TEST(VariantList, ValuesThatCannotBeOrderedRaiseTheVariantError)
{
    TTagged A(1), B(2);
    Variant VA, VB;
    VA.SetCustom(varObject, &A);
    VB.SetCustom(varObject, &B);

    TVariantList L;
    L.SetSorted(true);
    // The first value has nothing to be compared with and goes in. The second needs a comparison,
    // which raises before the list has grown.
    L.Add(VA);
    ExpectRaises<EVariantInvalidOpError>([&] { L.Add(VB); }, "Invalid variant operation");
    EXPECT_EQ(L.Count(), 1);

    TVariantList Arrays;
    Arrays.Add(VarArrayOf({1}));
    Arrays.Add(VarArrayOf({2}));
    ExpectRaises<EVariantInvalidOpError>([&] { Arrays.SetSorted(true); }, "Invalid variant operation");
    // The sort inside SetSorted failed, so the list must not claim to be sorted.
    EXPECT_FALSE(Arrays.Sorted());
}

TEST(VariantList, CustomSortOrdersByTheObjects)
{
    TTagged T1(1), T2(2), T3(3);
    TVariantList L;
    L.AddObject("a", &T3);
    L.AddObject("b", &T1);
    L.AddObject("c", &T2);
    const auto ByTag = [](TObject* X, TObject* Y) {
        return static_cast<TTagged*>(X)->Tag() - static_cast<TTagged*>(Y)->Tag();
    };
    L.CustomSort(ByTag);
    EXPECT_EQ(Values(L), "b,c,a");
    EXPECT_FALSE(L.Sorted());

    // Sorted or not is neither consulted nor changed.
    L.SetSorted(true);
    EXPECT_EQ(Values(L), "a,b,c");
    // The entries now follow the tags 1, 2, 3 although the list still reports itself as sorted by
    // value.
    L.CustomSort(ByTag);
    EXPECT_EQ(Values(L), "b,c,a");
    EXPECT_TRUE(L.Sorted());
}

TEST(VariantList, CustomSortWithAComparisonThatIsNoOrderStaysInTheList)
{
    TTagged T(0);
    // The callback gives the same answer whichever way round a pair is passed, so it describes no
    // order. A sort that trusts it to stop a scan could run past either end of the list; trying
    // both signs covers both directions.
    for (int Answer : {-1, 1}) {
        SCOPED_TRACE(Answer);
        TVariantList L;
        for (int I = 0; I < 9; ++I)
            L.AddObject(I, &T);
        L.CustomSort([Answer](TObject*, TObject*) { return Answer; });
        EXPECT_EQ(L.Count(), 9);
    }
}

TEST(VariantList, ChangeEventsAreKeptButNeverFired)
{
    class THandler : public TObject
    {
    public:
        int Calls = 0;
        void Notify(TObject*) { ++Calls; }
    } Handler;

    TVariantList L;
    L.OnChange = TNotifyEvent(&Handler, &THandler::Notify);
    L.OnChanging = TNotifyEvent(&Handler, &THandler::Notify);
    // The handlers can be assigned and stay assigned, yet none of the changes below may call them.
    EXPECT_TRUE(L.OnChange.Assigned());

    FillList(L, {3, 1, 2});
    L.Insert(0, 5);
    L.SetSorted(true);
    L.StartUpdate();
    L.Update(0, 9);
    L.EndUpdate();
    L.Delete(0);
    L.Clear();
    EXPECT_EQ(Handler.Calls, 0);
}
