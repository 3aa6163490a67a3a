#include "uq7tools.h"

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
