/*
 * Provides sorted lists, a list of key and peer pairs, and two pointer lists with built-in
 * locking. The sorted lists and TObjectPeerList share one binary search, which also yields the
 * insertion place, so adding keeps the order. TObjectPeerList and TSafeList guard their data with
 * a re-entrant critical section, TMREWList with a reader/writer lock. Their removal methods call a
 * hook (FreePeer, FreeItem or FreeItems) under the lock before the entry goes. Methods that hand
 * out the inner list or a pointer into it leave it to the caller to hold the lock while using
 * them.
 */
#include "ucontnrs.h"

#include "sysutils.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>

namespace {

// Raised by both Add methods while the lock guard, where there is one, is still in scope, so
// unwinding releases the lock.
[[noreturn]] void DuplicateError()
{
    throw Exception("Duplicate Object");
}

// Hold the reader/writer lock for a scope, so that a hook that raises
// cannot leave it held.
class TWriteGuard
{
public:
    explicit TWriteGuard(TMREWSection& Lock) : FLock(Lock) { FLock.BeginWrite(); }
    ~TWriteGuard() { FLock.EndWrite(); }
    TWriteGuard(const TWriteGuard&) = delete;
    TWriteGuard& operator=(const TWriteGuard&) = delete;

private:
    TMREWSection& FLock;
};

class TReadGuard
{
public:
    explicit TReadGuard(TMREWSection& Lock) : FLock(Lock) { FLock.BeginRead(); }
    ~TReadGuard() { FLock.EndRead(); }
    TReadGuard(const TReadGuard&) = delete;
    TReadGuard& operator=(const TReadGuard&) = delete;

private:
    TMREWSection& FLock;
};

[[noreturn]] void IndexError()
{
    throw EListError("Index list error");
}

// The binary search shared by the sorted lists. Order(I) compares the item at
// I with the key. With duplicates kept, the search goes on to the first of
// the equal items; otherwise any equal item will do.
template <class F>
bool SortedSearch(int Count, TDuplicates Duplicates, F Order, int& Index)
{
    // When nothing matches, Lo ends at the place where the key belongs: with items 3 and 7 and key
    // 5, the search steps past 3, stops before 7 and gives Index 1. An empty list gives Index 0.
    int Lo = 0;
    int Hi = Count - 1;
    bool Found = false;
    while (Lo <= Hi) {
        const int I = Lo + (Hi - Lo) / 2;
        const int C = Order(I);
        if (C < 0) {
            Lo = I + 1;
            continue;
        }
        Hi = I - 1;
        if (C == 0) {
            Found = true;
            if (Duplicates != dupAccept)
                Lo = I;
        }
    }
    Index = Lo;
    return Found;
}

} // namespace

// ---------------------------------------------------------------- TSortedList

bool TSortedList::Find(void* Item, int& Index) const
{
    return SortedSearch(Count(), FDuplicates, [&](int I) { return Compare(Items(I), Item); }, Index);
}

int TSortedList::FindItem(void* Item) const
{
    // A binary search means nothing in an unsorted list.
    if (!FSorted) {
        for (int I = 0; I < Count(); ++I)
            if (Compare(Items(I), Item) == 0)
                return I;
        return -1;
    }
    int Index;
    return Find(Item, Index) ? Index : -1;
}

// An unsorted list appends without looking for duplicates. A sorted one puts an accepted duplicate
// in front of its equals, because Find stops at the first of them.
int TSortedList::Add(void* Item)
{
    if (!FSorted)
        return TList::Add(Item);
    int Index;
    if (Find(Item, Index)) {
        if (FDuplicates == dupIgnore)
            return Index;
        if (FDuplicates == dupError)
            DuplicateError();
    }
    Insert(Index, Item);
    return Index;
}

// Uses the same Compare as Find, which the binary search depends on.
void TSortedList::Sort()
{
    TList::Sort([this](void* A, void* B) { return Compare(A, B); });
}

void TSortedList::SetSorted(bool Value)
{
    if (Value == FSorted)
        return;
    // The flag is set after sorting, so a Compare that throws leaves the list marked unsorted.
    // Turning sorting off keeps the present order, and duplicates already in the list stay.
    if (Value)
        Sort();
    FSorted = Value;
}

// ---------------------------------------------------------------- TSortedObjectList

TSortedObjectList::~TSortedObjectList()
{
    TSortedObjectList::Clear();
}

// The list owns its objects and deletes one per entry, so an object must not be entered twice.
void TSortedObjectList::Clear()
{
    // Out of the list before any is freed, so that a destructor that looks at
    // the list finds no freed item in it.
    std::vector<TObject*> Owned;
    // Reserving first means that a failed allocation happens while the list is still complete.
    Owned.reserve(static_cast<std::size_t>(Count()));
    for (int I = 0; I < Count(); ++I)
        Owned.push_back(getItem(I));
    TSortedList::Clear();
    for (TObject* Item : Owned)
        delete Item;
}

// ---------------------------------------------------------------- TObjectPeerList

TObjectPeerList::TObjectPeerList(TObject*, int)
{
    InitCriticalSection(fLock, 1024);
    FCapacity = 32;
    FList.resize(static_cast<std::size_t>(FCapacity));
}

// FreePeer isn't called here, so a derived class whose peers need releasing must call Clear in its
// own destructor, while its override still applies.
TObjectPeerList::~TObjectPeerList()
{
    {
        // The inner block releases the lock before the critical section is taken down.
        TCriticalSectionLock Lock(fLock);
        FCount = 0;
        FCapacity = 0;
        std::vector<TPeerItem>().swap(FList);
    }
    DoneCriticalSection(fLock);
}

// Must be matched by UnlockList on the same thread. The lock is re-entrant, so the holder can go
// on calling the other methods, and several calls then act as one step.
TObjectPeerList* TObjectPeerList::LockList()
{
    LockCriticalSection(fLock);
    return this;
}

void TObjectPeerList::UnlockList()
{
    UnlockCriticalSection(fLock);
}

std::string TObjectPeerList::GetDescription()
{
    return {};
}

// Hook for FindPeer; null means that there is no peer for the key, and then nothing is stored.
TObject* TObjectPeerList::CreatePeer(TObject*)
{
    return nullptr;
}

// Hook that Remove, Delete and Clear call for each pair they drop, and FindPeer for a peer it
// couldn't store. It runs with the lock held.
void TObjectPeerList::FreePeer(TObject*, TObject*)
{
}

int TObjectPeerList::Compare(TObject* obj1a, TObject* obj1b)
{
    // The sign of an address difference is lost once the difference is cut
    // to 32 bits; compare instead.
    const auto A = reinterpret_cast<std::uintptr_t>(obj1a);
    const auto B = reinterpret_cast<std::uintptr_t>(obj1b);
    return A < B ? -1 : A > B ? 1 : 0;
}

// Takes no lock; the callers hold it. On a miss, Index is the insertion place in a sorted list but
// -1 in an unsorted one, which FindPeer has to allow for.
bool TObjectPeerList::Find(TObject* obj1, int& Index)
{
    if (fSorted)
        return SortedSearch(FCount, fDuplicates,
                            [&](int I) { return Compare(FList[static_cast<std::size_t>(I)].aObject1, obj1); },
                            Index);
    for (int I = 0; I < FCount; ++I) {
        if (FList[static_cast<std::size_t>(I)].aObject1 == obj1) {
            Index = I;
            return true;
        }
    }
    Index = -1;
    return false;
}

// The pointer leads into FList, and the lock is released on return. Any change to the list can
// move or overwrite the pair, so hold LockList for as long as the pointer is used.
PPeerItem TObjectPeerList::Get(int Index)
{
    TCriticalSectionLock Lock(fLock);
    if (Index < 0 || Index >= FCount)
        IndexError();
    return &FList[static_cast<std::size_t>(Index)];
}

void TObjectPeerList::Grow()
{
    // Capacity 32 grows to 48, 64, 80 and then, by a quarter, to 100. From 0, as after Clear, it
    // goes to 4, 8, 12 and 28.
    const int Delta = FCapacity > 64 ? FCapacity / 4 : FCapacity > 8 ? 16 : 4;
    FCapacity += Delta;
    FList.resize(static_cast<std::size_t>(FCapacity));
}

// Index may equal FCount, which appends. The caller holds the lock and, in a sorted list, passes
// the place that Find gave.
void TObjectPeerList::Insert(int Index, const TPeerItem& Item)
{
    if (Index < 0 || Index > FCount)
        IndexError();
    if (FCount == FCapacity)
        Grow();
    const auto At = FList.begin() + Index;
    // The ranges overlap and shift right, so the last pair must move first; Grow has made sure
    // that a spare place follows it.
    std::move_backward(At, FList.begin() + FCount, FList.begin() + FCount + 1);
    *At = Item;
    ++FCount;
}

// Doesn't check Index or call FreePeer; both are up to the caller. The place that falls free is
// reset so that no old pointers stay in it.
void TObjectPeerList::RemoveAt(int Index)
{
    std::move(FList.begin() + Index + 1, FList.begin() + FCount, FList.begin() + Index);
    --FCount;
    FList[static_cast<std::size_t>(FCount)] = {};
}

int TObjectPeerList::Add(TObject* obj1, TObject* obj2)
{
    TCriticalSectionLock Lock(fLock);
    int Index = FCount;
    // In an unsorted list Find isn't reached: Index stays at FCount and duplicates aren't checked.
    // With dupIgnore the stored pair stays as it is and obj2 isn't taken over.
    if (fSorted && Find(obj1, Index)) {
        if (fDuplicates == dupIgnore)
            return Index;
        if (fDuplicates == dupError)
            DuplicateError();
    }
    Insert(Index, {obj1, obj2});
    return Index;
}

void TObjectPeerList::Remove(TObject* obj1)
{
    TCriticalSectionLock Lock(fLock);
    int Index;
    if (!Find(obj1, Index))
        return;
    // Copied because the hook may change FList, which would leave a reference dangling.
    const TPeerItem Item = FList[static_cast<std::size_t>(Index)];
    FreePeer(Item.aObject1, Item.aObject2);
    // FreePeer runs under the re-entrant lock and may have shrunk the list.
    if (Index < FCount)
        RemoveAt(Index);
}

void TObjectPeerList::Delete(int Index)
{
    TCriticalSectionLock Lock(fLock);
    if (Index < 0 || Index >= FCount)
        IndexError();
    const TPeerItem Item = FList[static_cast<std::size_t>(Index)];
    FreePeer(Item.aObject1, Item.aObject2);
    // FreePeer runs under the re-entrant lock and may have shrunk the list.
    if (Index < FCount)
        RemoveAt(Index);
}

void TObjectPeerList::Clear()
{
    TCriticalSectionLock Lock(fLock);
    for (int I = 0; I < FCount; ++I) {
        const TPeerItem Item = FList[static_cast<std::size_t>(I)];
        FreePeer(Item.aObject1, Item.aObject2);
    }
    FCount = 0;
    FCapacity = 0;
    std::vector<TPeerItem>().swap(FList);
}

int TObjectPeerList::FindItem(TObject* obj1)
{
    TCriticalSectionLock Lock(fLock);
    int Index;
    return Find(obj1, Index) ? Index : -1;
}

// Null can mean a missing key or a stored null peer; PeerOf tells the two apart.
TObject* TObjectPeerList::HasPeer(TObject* obj1)
{
    TCriticalSectionLock Lock(fLock);
    int Index;
    return Find(obj1, Index) ? FList[static_cast<std::size_t>(Index)].aObject2 : nullptr;
}

// aPeer keeps its former value when the key is missing.
bool TObjectPeerList::PeerOf(TObject* obj1, TObject*& aPeer)
{
    TCriticalSectionLock Lock(fLock);
    int Index;
    if (!Find(obj1, Index))
        return false;
    aPeer = FList[static_cast<std::size_t>(Index)].aObject2;
    return true;
}

// Search, creation and insertion happen under one lock, so two threads asking for the same key
// can't both create a peer. CreatePeer must not alter the list itself, since a sorted Index found
// before the call is used after it.
TObject* TObjectPeerList::FindPeer(TObject* obj1)
{
    TCriticalSectionLock Lock(fLock);
    int Index;
    if (Find(obj1, Index))
        return FList[static_cast<std::size_t>(Index)].aObject2;
    TObject* Peer = CreatePeer(obj1);
    if (!Peer)
        return nullptr;
    // An unsorted miss left Index at -1, which Insert would reject.
    if (!fSorted)
        Index = FCount;
    try {
        Insert(Index, {obj1, Peer});
    } catch (...) {
        // Growing the storage can fail; the new peer isn't in the list yet, so it is released
        // here.
        FreePeer(obj1, Peer);
        throw;
    }
    return Peer;
}

void TObjectPeerList::Sort()
{
    TCriticalSectionLock Lock(fLock);
    if (fSorted || FCount < 2)
        return;
    // Only the used places are sorted, since the null keys of the spare ones would move to the
    // front. Pairs with equal keys keep their order.
    std::stable_sort(FList.begin(), FList.begin() + FCount, [this](const TPeerItem& A, const TPeerItem& B) {
        return Compare(A.aObject1, B.aObject1) < 0;
    });
}

bool TObjectPeerList::Sorted()
{
    TCriticalSectionLock Lock(fLock);
    return fSorted;
}

void TObjectPeerList::SetSorted(bool Value)
{
    TCriticalSectionLock Lock(fLock);
    if (Value == fSorted)
        return;
    // Sort returns at once when fSorted is set, so it has to run before the flag changes.
    if (Value)
        Sort();
    fSorted = Value;
}

TDuplicates TObjectPeerList::Duplicates()
{
    TCriticalSectionLock Lock(fLock);
    return fDuplicates;
}

// Applies to later calls; duplicates already stored remain.
void TObjectPeerList::SetDuplicates(TDuplicates Value)
{
    TCriticalSectionLock Lock(fLock);
    fDuplicates = Value;
}

int TObjectPeerList::Capacity()
{
    TCriticalSectionLock Lock(fLock);
    return FCapacity;
}

void TObjectPeerList::SetCapacity(int Value)
{
    TCriticalSectionLock Lock(fLock);
    // Fewer places than pairs would drop pairs silently.
    if (Value < FCount)
        IndexError();
    FCapacity = Value;
    FList.resize(static_cast<std::size_t>(FCapacity));
}

// The number can be out of date as soon as it is returned; hold LockList around a loop that uses
// it.
int TObjectPeerList::Count()
{
    TCriticalSectionLock Lock(fLock);
    return FCount;
}

// ---------------------------------------------------------------- TMREWList

TMREWList::TMREWList(TObject* AOwner, int AId) : fLock(AOwner, AId)
{
}

// An override of FreeItems in a derived class is no longer reached here, so such a class must call
// Clear in its own destructor.
TMREWList::~TMREWList()
{
    TWriteGuard Lock(fLock);
    FreeItems(&FList);
    FList.Clear();
}

void TMREWList::FreeItems(TList*)
{
}

void TMREWList::FreeItem(void*)
{
}

// The list may be used until EndWrite, which must follow on every path.
TList* TMREWList::BeginWrite()
{
    fLock.BeginWrite();
    return &FList;
}

void TMREWList::EndWrite()
{
    fLock.EndWrite();
}

// Other readers may be inside at the same time, so the list must not be changed through this
// pointer.
TList* TMREWList::BeginRead()
{
    fLock.BeginRead();
    return &FList;
}

void TMREWList::EndRead()
{
    fLock.EndRead();
}

int TMREWList::Add(void* Item)
{
    TWriteGuard Lock(fLock);
    return FList.Add(Item);
}

// For callers already between BeginWrite and EndWrite.
int TMREWList::AddNoLock(void* Item)
{
    return FList.Add(Item);
}

void TMREWList::Delete(int idx)
{
    TWriteGuard Lock(fLock);
    // A bad index is ignored, unlike in TObjectPeerList, where it throws.
    if (idx < 0 || idx >= FList.Count())
        return;
    FreeItem(FList.Items(idx));
    // The hook may have changed the list (the lock is re-entrant for the writer).
    if (idx < FList.Count())
        FList.Delete(idx);
}

void TMREWList::Remove(void* Item)
{
    TWriteGuard Lock(fLock);
    if (FList.IndexOf(Item) < 0)
        return;
    FreeItem(Item);
    FList.Remove(Item);
}

void TMREWList::Clear()
{
    TWriteGuard Lock(fLock);
    FreeItems(&FList);
    FList.Clear();
}

int TMREWList::IndexOf(void* p)
{
    TReadGuard Lock(fLock);
    return FList.IndexOf(p);
}

void* TMREWList::getItem(int Index)
{
    TReadGuard Lock(fLock);
    return getNotSafeItem(Index);
}

// The item that is replaced isn't passed to FreeItem.
void TMREWList::setItem(int Index, void* Item)
{
    TWriteGuard Lock(fLock);
    setNotSafeItem(Index, Item);
}

// Takes no lock, so the caller must hold it; null can mean a bad index or a stored null.
void* TMREWList::getNotSafeItem(int Index) const
{
    if (Index < 0 || Index >= FList.Count())
        return nullptr;
    return FList.Items(Index);
}

void TMREWList::setNotSafeItem(int Index, void* Item)
{
    if (Index < 0 || Index >= FList.Count())
        return;
    FList.SetItems(Index, Item);
}

void TMREWList::SetCapacity(int Value)
{
    TWriteGuard Lock(fLock);
    FList.SetCapacity(Value);
}

// ---------------------------------------------------------------- TSafeList

TSafeList::TSafeList(unsigned iSpinCount)
{
    InitCriticalSection(FLock, iSpinCount);
}

TSafeList::~TSafeList()
{
    {
        TCriticalSectionLock Lock(FLock);
        FreeItems();
        FList.Clear();
    }
    DoneCriticalSection(FLock);
}

void TSafeList::FreeItems()
{
}

void TSafeList::FreeItem(void*)
{
}

// Keeps out readers and writers alike until UnlockList; the same thread may still call the other
// methods.
TList* TSafeList::LockList()
{
    LockCriticalSection(FLock);
    return &FList;
}

void TSafeList::UnlockList()
{
    UnlockCriticalSection(FLock);
}

int TSafeList::Add(void* Item)
{
    TCriticalSectionLock Lock(FLock);
    return FList.Add(Item);
}

void TSafeList::Delete(int idx)
{
    TCriticalSectionLock Lock(FLock);
    if (idx < 0 || idx >= FList.Count())
        return;
    FreeItem(FList.Items(idx));
    // The hook runs under the re-entrant lock and may have changed the list.
    if (idx < FList.Count())
        FList.Delete(idx);
}

void TSafeList::Remove(void* Item)
{
    TCriticalSectionLock Lock(FLock);
    if (FList.IndexOf(Item) < 0)
        return;
    FreeItem(Item);
    FList.Remove(Item);
}

void TSafeList::Clear()
{
    TCriticalSectionLock Lock(FLock);
    FreeItems();
    FList.Clear();
}

int TSafeList::IndexOf(void* p)
{
    TCriticalSectionLock Lock(FLock);
    return FList.IndexOf(p);
}

void* TSafeList::getItem(int Index)
{
    TCriticalSectionLock Lock(FLock);
    return getNotSafeItem(Index);
}

void TSafeList::setItem(int Index, void* Item)
{
    TCriticalSectionLock Lock(FLock);
    setNotSafeItem(Index, Item);
}

void* TSafeList::getNotSafeItem(int Index) const
{
    if (Index < 0 || Index >= FList.Count())
        return nullptr;
    return FList.Items(Index);
}

void TSafeList::setNotSafeItem(int Index, void* Item)
{
    if (Index < 0 || Index >= FList.Count())
        return;
    FList.SetItems(Index, Item);
}

void TSafeList::SetCapacity(int Value)
{
    TCriticalSectionLock Lock(FLock);
    FList.SetCapacity(Value);
}

// ---------------------------------------------------------------- TStack

TObject* TStack::Push(TObject* Item)
{
    Add(Item);
    return Item;
}

// Takes from the end, where Push adds, so the last item in is the first out. Null signals an empty
// stack.
TObject* TStack::Pop()
{
    if (Count() == 0)
        return nullptr;
    auto* Item = static_cast<TObject*>(Last());
    Delete(Count() - 1);
    return Item;
}

TObject* TStack::Top() const
{
    return Count() == 0 ? nullptr : static_cast<TObject*>(First());
}

TObject* TStack::Bottom() const
{
    return Count() == 0 ? nullptr : static_cast<TObject*>(Last());
}
