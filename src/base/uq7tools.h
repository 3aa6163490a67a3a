#pragma once

// General containers of the base runtime.

#include "syssync.h"

#include "lists.h"
#include "object.h"

// A pointer list behind a re-entrant critical section, with hooks that free
// items: FreeItems on Clear and destruction, FreeItem on single removals.
// Bad indices never raise: reads give nullptr, writes and deletions do nothing.
//
// A subclass whose hooks free items calls Clear in its own destructor: the
// base destructor cannot reach the subclass's hooks any more.
class TSafeList : public TObject
{
public:
    // iSpinCount is accepted for tuning and ignored, as for every critical section.
    explicit TSafeList(unsigned iSpinCount = 0);
    ~TSafeList() override;
    TSafeList(const TSafeList&) = delete;
    TSafeList& operator=(const TSafeList&) = delete;

    int Add(void* Item);
    void Delete(int idx);
    void Remove(void* Item);
    virtual void Clear();
    int IndexOf(void* p);

    void* getItem(int Index);
    void setItem(int Index, void* Item);
    // The same without locking, for a caller that holds LockList.
    void* getNotSafeItem(int Index) const;
    void setNotSafeItem(int Index, void* Item);

    // Without locking.
    int Count() const { return FList.Count(); }
    int Capacity() const { return FList.Capacity(); }
    void SetCapacity(int Value);

    // Holds the lock across several operations; returns the inner list.
    TList* LockList();
    void UnlockList();

protected:
    // Frees every item; nothing here.
    virtual void FreeItems();
    // Frees one item; nothing here.
    virtual void FreeItem(void* Item);

private:
    TOSCriticalSection FLock;
    TList FList;
};
