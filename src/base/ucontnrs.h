#pragma once

// Lists on which the registries of the higher subsystems build: pointer lists
// kept in order by an overridable comparison, a map from objects to peer
// objects behind a critical section, and a pointer list behind a
// multi-reader/exclusive-writer lock with hooks that free its items, the
// same behind a critical section, and a stack of object references.

#include "syssync.h"

#include "lists.h"
#include "mrewsync.h"
#include "object.h"
#include "strlists.h"

#include <string>
#include <vector>

// A pointer list kept in order by Compare while Sorted (the default), with
// binary search. Adding an item equal to one already there does, by the
// duplicates policy: nothing (the existing index is returned), store both, or
// raise "Duplicate Object". Not guarded.
class TSortedList : public TList
{
public:
    TSortedList() = default;

    // Inserts at the sorted position (appends while not Sorted) and returns
    // the index. An equal item under dupAccept goes before the existing ones.
    int Add(void* Item);
    // Index of an item that compares equal, or -1.
    int FindItem(void* Item) const;
    // Binary search: whether an equal item exists, and in Index its position
    // (the first of the equal items under dupAccept) or the insertion point.
    bool Find(void* Item, int& Index) const;
    void Sort();

    bool Sorted() const { return FSorted; }
    // Switching it on sorts the list first.
    void SetSorted(bool Value);
    TDuplicates Duplicates() const { return FDuplicates; }
    void SetDuplicates(TDuplicates Value) { FDuplicates = Value; }

protected:
    // Negative, zero or positive as Item1 sorts before, with or after Item2.
    virtual int Compare(void* Item1, void* Item2) const = 0;

private:
    TDuplicates FDuplicates = dupAccept;
    bool FSorted = true;
};

// A sorted list of objects that it owns: Clear and destruction free them.
class TSortedObjectList : public TSortedList
{
public:
    TSortedObjectList() = default;
    ~TSortedObjectList() override;

    // The item at Index; outside the list raises EListError.
    TObject* getItem(int Index) const { return static_cast<TObject*>(Items(Index)); }
    // Frees every item in index order and empties the list.
    void Clear() override;
};

struct TPeerItem
{
    TObject* aObject1;  // the key
    TObject* aObject2;  // its peer
};
using PPeerItem = TPeerItem*;

// A map from a key object to a peer object. One re-entrant critical section
// guards every public operation; CreatePeer and FreePeer run while it is held,
// so they must not wait for other threads that use the same list.
//
// Destruction drops the pairs without FreePeer: an owner whose peers must be
// freed calls Clear first.
class TObjectPeerList : public TObject, public ICriticalSectionInfoSupport
{
public:
    // aOwner and AId are accepted for the callers' bookkeeping only.
    explicit TObjectPeerList(TObject* aOwner = nullptr, int AId = 0);
    ~TObjectPeerList() override;
    TObjectPeerList(const TObjectPeerList&) = delete;
    TObjectPeerList& operator=(const TObjectPeerList&) = delete;

    // Holds the lock across several operations; returns the list itself.
    TObjectPeerList* LockList();
    void UnlockList();

    // Adds a pair and returns its index (see TSortedList::Add for the policy).
    int Add(TObject* obj1, TObject* obj2);
    // FreePeer of the pair with key obj1, then the pair goes; nothing when absent.
    void Remove(TObject* obj1);
    // FreePeer of the pair at Index, then the pair goes; outside the list
    // raises EListError "Index list error".
    void Delete(int Index);
    // FreePeer of every pair in index order, then nothing is left.
    void Clear();
    int FindItem(TObject* obj1);
    // The peer of obj1, or nullptr.
    TObject* HasPeer(TObject* obj1);
    // The peer of obj1, made by CreatePeer and added when there is none.
    // nullptr when CreatePeer makes none.
    TObject* FindPeer(TObject* obj1);
    // Whether obj1 has a peer; aPeer gets it, and is left alone otherwise.
    bool PeerOf(TObject* obj1, TObject*& aPeer);
    // Orders the pairs by Compare of their keys (only while not Sorted).
    void Sort();

    bool Sorted();
    // Switching it on sorts the pairs first.
    void SetSorted(bool Value);
    TDuplicates Duplicates();
    void SetDuplicates(TDuplicates Value);
    int Capacity();
    // Below Count raises EListError "Index list error".
    void SetCapacity(int Value);
    int Count();

    std::string GetDescription() override;
    // Interface references never free the list.
    int _AddRef() override { return 1; }
    int _Release() override { return 1; }

protected:
    // The peer to make for a key that has none; none here.
    virtual TObject* CreatePeer(TObject* obj1);
    // Frees a pair's peer; nothing here.
    virtual void FreePeer(TObject* obj1, TObject* peer);
    // Order of two keys: -1, 0 or 1 by their addresses as unsigned numbers.
    virtual int Compare(TObject* obj1a, TObject* obj1b);

    // The pair at Index; outside the list raises EListError "Index list error".
    PPeerItem Get(int Index);
    // Sorted: binary search by Compare. Otherwise: the first pair whose key is
    // obj1 itself, or -1.
    bool Find(TObject* obj1, int& Index);

private:
    void Insert(int Index, const TPeerItem& Item);
    void RemoveAt(int Index);
    void Grow();

    TOSCriticalSection fLock;
    std::vector<TPeerItem> FList;  // FCapacity long, the first FCount in use
    int FCount = 0;
    int FCapacity = 0;
    TDuplicates fDuplicates = dupIgnore;
    bool fSorted = false;
};

// A pointer list behind a multi-reader/exclusive-writer lock: changes take the
// write lock, reads the read lock. The FreeItems and FreeItem hooks free the
// items on Clear and on single removals.
//
// A subclass whose hooks free items calls Clear in its own destructor: the
// base destructor cannot reach the subclass's hooks any more.
class TMREWList : public TObject
{
public:
    // AOwner and AId are accepted for the callers' bookkeeping only.
    explicit TMREWList(TObject* AOwner = nullptr, int AId = 0);
    ~TMREWList() override;
    TMREWList(const TMREWList&) = delete;
    TMREWList& operator=(const TMREWList&) = delete;

    int Add(void* Item);
    // Appends without locking, for a caller that holds BeginWrite.
    int AddNoLock(void* Item);
    // FreeItem of the item at idx, then it goes; nothing outside the list.
    void Delete(int idx);
    // FreeItem of the item, then its first occurrence goes; nothing when absent.
    void Remove(void* Item);
    // FreeItems, then the list is empty.
    virtual void Clear();
    int IndexOf(void* p);

    // nullptr outside the list.
    void* getItem(int Index);
    // Nothing outside the list.
    void setItem(int Index, void* Item);
    // The same without locking, for a caller that holds the lock.
    void* getNotSafeItem(int Index) const;
    void setNotSafeItem(int Index, void* Item);

    // Without locking.
    int Count() const { return FList.Count(); }
    int Capacity() const { return FList.Capacity(); }
    void SetCapacity(int Value);

    TList* BeginWrite();
    void EndWrite();
    TList* BeginRead();
    void EndRead();

protected:
    // Frees every item of List; nothing here.
    virtual void FreeItems(TList* List);
    // Frees one item; nothing here.
    virtual void FreeItem(void* Item);

private:
    TMREWSection fLock;
    TList FList;
};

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

// Objects in push order. Top is the FIRST pushed item and Bottom the last,
// the one Pop gives back.
class TStack : public TList
{
public:
    TObject* Push(TObject* Item);
    // nullptr when empty.
    TObject* Pop();
    TObject* Top() const;
    TObject* Bottom() const;
};

// The list of streams that internal-URL parameters may carry. Nothing in the
// system implements it; only its identity as a reference type is used.
class IStreamList : public virtual IInterface
{
};
