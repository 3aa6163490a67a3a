/*
 * Keeps (value, object) pairs in one vector and, once sorting is switched on, in the order Compare
 * gives. Find is a binary search over that order; Add and MoveTo ask it for the place in a sorted
 * list, while Insert and Put are refused there. Insertions, sorts and batches run between the
 * Changing and Changed hooks. A batch goes StartUpdate, Update, EndUpdate.
 */
#include "varlist.h"

#include "lists.h"
#include "sysutils.h"

#include <string>
#include <utility>

namespace {

[[noreturn]] void InvalidIndex(int Index)
{
    throw EListError("Invalid index " + std::to_string(Index));
}

} // namespace

TVariantList::~TVariantList()
{
    OnChange.Clear();
    OnChanging.Clear();
}

void TVariantList::Changed()
{
}

void TVariantList::Changing()
{
}

void TVariantList::CheckIndex(int Index) const
{
    if (Index < 0 || Index >= Count())
        InvalidIndex(Index);
}

void TVariantList::CheckUnsorted() const
{
    if (FSorted)
        throw EListError("Invalid operation in a sorted list");
}

void TVariantList::Grow()
{
    // The step is never 0, so an empty list can grow too: capacity 0 gains 4, 12 gains 16 and 100
    // gains 25.
    const int Cap = Capacity();
    const int Delta = Cap > 64 ? Cap / 4 : Cap > 8 ? 16 : 4;
    SetCapacity(Cap + Delta);
}

void TVariantList::SetCapacity(int Value)
{
    if (Value < Count())
        Value = Count();
    if (Value == Capacity())
        return;
    if (Value > Capacity()) {
        FList.reserve(static_cast<std::size_t>(Value));
        return;
    }
    // reserve never shrinks a vector, so a smaller capacity needs a new one that takes over the
    // pairs.
    std::vector<TVariantItem> Smaller;
    Smaller.reserve(static_cast<std::size_t>(Value));
    for (TVariantItem& Item : FList)
        Smaller.push_back(std::move(Item));
    FList.swap(Smaller);
}

void TVariantList::InsertItem(int Index, const Variant& V, TObject* AObject)
{
    Changing();
    if (Count() == Capacity())
        Grow();
    FList.insert(FList.begin() + Index, TVariantItem{V, AObject});
    Changed();
}

int TVariantList::Add(const Variant& V)
{
    int Index = Count();
    // Find sets Index even when it returns false: adding 25 to 10, 20, 30 gives 2, in front of 30.
    // An unsorted list appends whatever the duplicates policy.
    if (FSorted && Find(V, Index)) {
        switch (FDuplicates) {
        case dupIgnore:
            return -1;
        case dupError:
            throw EListError("Duplicate item in list");
        case dupAccept:
            break;
        }
    }
    InsertItem(Index, V, nullptr);
    return Index;
}

int TVariantList::AddObject(const Variant& V, TObject* iObject)
{
    const int Index = Add(V);
    // For an ignored duplicate Add returns -1, and the pair already there keeps its own object.
    if (Index >= 0)
        FList[static_cast<std::size_t>(Index)].FObject = iObject;
    return Index;
}

void TVariantList::Insert(int Index, const Variant& V)
{
    CheckUnsorted();
    if (Index < 0 || Index > Count())
        InvalidIndex(Index);
    InsertItem(Index, V, nullptr);
}

void TVariantList::Delete(int Index)
{
    CheckIndex(Index);
    FList.erase(FList.begin() + Index);
}

void TVariantList::Clear()
{
    if (FList.empty())
        return;
    std::vector<TVariantItem>().swap(FList);
}

void TVariantList::Exchange(int Index1, int Index2)
{
    CheckIndex(Index1);
    CheckIndex(Index2);
    std::swap(FList[static_cast<std::size_t>(Index1)], FList[static_cast<std::size_t>(Index2)]);
}

void TVariantList::MoveTo(int iNewIndex, int iOldIndex)
{
    if (iNewIndex < 0 || iNewIndex > Count())
        InvalidIndex(iNewIndex);
    CheckIndex(iOldIndex);
    // Everything that could refuse is checked before the pair leaves the
    // list, so a refused move loses nothing. The last place (either count)
    // appends; a sorted list takes no other.
    const int LastPlace = Count() - 1;
    if (FSorted && iNewIndex < LastPlace)
        CheckUnsorted();
    TVariantItem Item = std::move(FList[static_cast<std::size_t>(iOldIndex)]);
    FList.erase(FList.begin() + iOldIndex);
    // The place counts in the list without the pair: moving A of A, B, C, D to 2 leaves B, C, D
    // and then gives B, C, A, D.
    int Index = iNewIndex < LastPlace ? iNewIndex : LastPlace;
    // A sorted list puts the pair back by value whatever the duplicates
    // policy: it was in the list already.
    if (FSorted)
        Find(Item.FVariant, Index);
    InsertItem(Index, Item.FVariant, Item.FObject);
}

bool TVariantList::Find(const Variant& V, int& Index)
{
    bool Result = false;
    int Lo = 0;
    int Hi = Count() - 1;
    while (Lo <= Hi) {
        // Values before Lo sort before V and values after Hi do not, so without a match Lo ends as
        // the insertion place.
        const int I = (Lo + Hi) / 2;
        const int Order = Compare(FList[static_cast<std::size_t>(I)].FVariant, V);
        if (Order < 0) {
            Lo = I + 1;
            continue;
        }
        Hi = I - 1;
        if (Order == 0) {
            Result = true;
            // Any equal value will do, unless equal values may repeat: then
            // the search goes on to the first of them.
            if (FDuplicates != dupAccept)
                Lo = I;
        }
    }
    // For 7 in 7, 7, 7 the first probe hits 1; dupAccept goes on down to 0, the other policies
    // stop with 1.
    Index = Lo;
    return Result;
}

int TVariantList::IndexOf(const Variant& V)
{
    if (FSorted) {
        int Index = 0;
        return Find(V, Index) ? Index : -1;
    }
    for (int I = 0; I < Count(); ++I)
        if (FList[static_cast<std::size_t>(I)].FVariant == V)
            return I;
    return -1;
}

const Variant& TVariantList::Get(int Index) const
{
    CheckIndex(Index);
    return FList[static_cast<std::size_t>(Index)].FVariant;
}

void TVariantList::Put(int Index, const Variant& V)
{
    CheckUnsorted();
    CheckIndex(Index);
    FList[static_cast<std::size_t>(Index)].FVariant = V;
}

TObject* TVariantList::GetObject(int Index) const
{
    CheckIndex(Index);
    return FList[static_cast<std::size_t>(Index)].FObject;
}

void TVariantList::PutObject(int Index, TObject* AObject)
{
    CheckIndex(Index);
    FList[static_cast<std::size_t>(Index)].FObject = AObject;
}

void TVariantList::StartUpdate()
{
    fChangeCount = 0;
    Changing();
}

void TVariantList::Update(int Index, const Variant& V)
{
    // Unlike Put, this also works on a sorted list; the order may be broken until EndUpdate, so
    // Find cannot be relied on in between.
    CheckIndex(Index);
    Variant& Item = FList[static_cast<std::size_t>(Index)].FVariant;
    if (Item != V) {
        Item = V;
        ++fChangeCount;
    }
}

void TVariantList::EndUpdate()
{
    // Sorts even when FSorted is off, and Sort runs its own Changing and Changed inside the
    // batch's pair.
    if (fChangeCount != 0)
        Sort();
    fChangeCount = 0;
    Changed();
}

int TVariantList::Compare(const Variant& V1, const Variant& V2)
{
    // With order sign -1, comparing 1 with 2 gives 1, so 2 comes first. A result other than less
    // or greater counts as equal.
    switch (VarCompareValue(V1, V2)) {
    case crLessThan:
        return -fOrderSign;
    case crGreaterThan:
        return fOrderSign;
    case crEqual:
        break;
    }
    return 0;
}

template <class TCompare>
void TVariantList::SortItems(const TCompare& CompareItems)
{
    // The comparer gets positions, not values, and whole pairs are swapped, so each object stays
    // with its value.
    QuickSortRange(0, Count() - 1, CompareItems, [this](int I, int J) {
        std::swap(FList[static_cast<std::size_t>(I)], FList[static_cast<std::size_t>(J)]);
    });
}

void TVariantList::Sort()
{
    if (Count() < 2)
        return;
    Changing();
    SortItems([this](int A, int B) {
        return Compare(FList[static_cast<std::size_t>(A)].FVariant, FList[static_cast<std::size_t>(B)].FVariant);
    });
    Changed();
}

void TVariantList::CustomSort(const TListSortCompareObjectFunc& Compare)
{
    if (Count() < 2)
        return;
    Changing();
    SortItems([this, &Compare](int A, int B) {
        return Compare(FList[static_cast<std::size_t>(A)].FObject, FList[static_cast<std::size_t>(B)].FObject);
    });
    Changed();
}

void TVariantList::SetSorted(bool Value)
{
    // Sorting comes first, so FSorted keeps its old value if a comparison raises.
    if (Value)
        Sort();
    FSorted = Value;
}

void TVariantList::SetSortDescendant(bool Value)
{
    if (Value == SortDescendant())
        return;
    // The sign must change before Sort, which reads it through Compare; an unsorted list just
    // keeps it for a later sort.
    fOrderSign = -fOrderSign;
    if (FSorted)
        Sort();
}
