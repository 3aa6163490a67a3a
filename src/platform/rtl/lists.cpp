/*
 * Keeps untyped pointers in a vector and reports arrivals and departures through the virtual
 * Notify. Each operation that notifies changes the vector first, so a handler sees the list
 * already updated. TObjectList builds its ownership on this alone, by deleting an object when it
 * is told lnDeleted. Exchange, Move and Sort only reorder and notify nobody.
 */
#include "lists.h"

#include "sysutils.h"

#include <algorithm>
#include <string>

namespace {

[[noreturn]] void ListIndexError(int Index)
{
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

} // namespace

// ---------------------------------------------------------------- TList

TList::~TList()
{
    // By now Notify resolves to TList's empty one, so a subclass that must act on its items has to
    // clear in its own destructor.
    TList::Clear();
}

void TList::CheckIndex(int Index) const
{
    if (Index < 0 || Index >= Count())
        ListIndexError(Index);
}

void TList::SetCapacity(int Value)
{
    if (Value < Count())
        throw EListError("List capacity out of bounds (" + std::to_string(Value) + ")");
    if (static_cast<std::size_t>(Value) > FList.capacity()) {
        FList.reserve(static_cast<std::size_t>(Value));
        return;
    }
    // A vector does not shrink through reserve, so the items move to a smaller buffer that is
    // swapped in.
    std::vector<void*> Smaller;
    Smaller.reserve(static_cast<std::size_t>(Value));
    Smaller.assign(FList.begin(), FList.end());
    FList.swap(Smaller);
}

void* TList::Items(int Index) const
{
    CheckIndex(Index);
    return FList[static_cast<std::size_t>(Index)];
}

void TList::SetItems(int Index, void* Item)
{
    CheckIndex(Index);
    void* Old = FList[static_cast<std::size_t>(Index)];
    // Without this, storing the same pointer again would make an owning list free an object it
    // still holds.
    if (Old == Item)
        return;
    FList[static_cast<std::size_t>(Index)] = Item;
    if (Old != nullptr)
        Notify(Old, lnDeleted);
    if (Item != nullptr)
        Notify(Item, lnAdded);
}

int TList::Add(void* Item)
{
    FList.push_back(Item);
    if (Item != nullptr)
        Notify(Item, lnAdded);
    return Count() - 1;
}

void TList::Insert(int Index, void* Item)
{
    // Index may equal Count, which appends.
    if (Index < 0 || Index > Count())
        ListIndexError(Index);
    FList.insert(FList.begin() + Index, Item);
    if (Item != nullptr)
        Notify(Item, lnAdded);
}

void TList::Delete(int Index)
{
    CheckIndex(Index);
    void* Item = FList[static_cast<std::size_t>(Index)];
    FList.erase(FList.begin() + Index);
    // Out of the list before the notification, which may free the item.
    if (Item != nullptr)
        Notify(Item, lnDeleted);
}

int TList::Remove(void* Item)
{
    const int Index = IndexOf(Item);
    if (Index >= 0)
        Delete(Index);
    return Index;
}

void* TList::Extract(void* Item)
{
    const int Index = IndexOf(Item);
    if (Index < 0)
        return nullptr;
    FList.erase(FList.begin() + Index);
    // lnExtracted rather than lnDeleted, so TObjectList does not free the item and the caller
    // takes it over.
    if (Item != nullptr)
        Notify(Item, lnExtracted);
    return Item;
}

int TList::IndexOf(void* Item) const
{
    // Compares addresses from the front; nullptr finds the first empty place.
    const auto It = std::find(FList.begin(), FList.end(), Item);
    return It == FList.end() ? -1 : static_cast<int>(It - FList.begin());
}

void TList::Clear()
{
    // Last first, each out of the list before its notification.
    while (!FList.empty()) {
        void* Item = FList.back();
        FList.pop_back();
        if (Item != nullptr)
            Notify(Item, lnDeleted);
    }
    FList.shrink_to_fit();
}

void TList::Exchange(int Index1, int Index2)
{
    CheckIndex(Index1);
    CheckIndex(Index2);
    std::swap(FList[static_cast<std::size_t>(Index1)], FList[static_cast<std::size_t>(Index2)]);
}

void TList::Move(int CurIndex, int NewIndex)
{
    // Comes before the range checks, so two equal indexes out of range raise nothing.
    if (CurIndex == NewIndex)
        return;
    CheckIndex(CurIndex);
    CheckIndex(NewIndex);
    void* Item = FList[static_cast<std::size_t>(CurIndex)];
    FList.erase(FList.begin() + CurIndex);
    // NewIndex counts in the list without the item: Move(0, 2) on A B C D gives B C A D, with A at
    // index 2.
    FList.insert(FList.begin() + NewIndex, Item);
}

void TList::Sort(const TListSortCompare& Compare)
{
    // Compare must be a consistent ordering, as std::stable_sort requires.
    std::stable_sort(FList.begin(), FList.end(), [&Compare](void* A, void* B) { return Compare(A, B) < 0; });
}

void TList::Notify(void*, TListNotification) {}

// ---------------------------------------------------------------- TObjectList

TObjectList::~TObjectList()
{
    // Here, not in ~TList, so that Notify still frees owned objects.
    Clear();
}

void TObjectList::Notify(void* Item, TListNotification Action)
{
    // The cast from void* is right only for pointers stored as TObject*, which the typed Add,
    // Insert and SetItems of TObjectList ensure.
    if (Action == lnDeleted && FOwnsObjects)
        delete static_cast<TObject*>(Item);
    TList::Notify(Item, Action);
}
