#pragma once

// Lists of pointers. TList holds untyped pointers and tells a subclass, through
// Notify, when an item comes or goes; TObjectList holds objects and frees the
// ones it owns when they leave it.

#include "object.h"

#include <functional>
#include <vector>

enum TListNotification { lnAdded, lnExtracted, lnDeleted };

// Negative, zero or positive as Item1 sorts before, with or after Item2.
using TListSortCompare = std::function<int(void* Item1, void* Item2)>;

// The house quicksort over the places L..R: Hoare's partition around the
// middle item, whose place is followed through the exchanges. It is not
// stable; the order it gives equal items is what users have always seen (the
// tests pin it), so every list that sorts in place uses this one.
// Compare(I, J) orders the items at places I and J (<0, 0, >0); Exchange(I, J)
// swaps them. A comparison that is no order cannot take a scan outside L..R;
// the smaller part is sorted by recursion, so the stack stays logarithmic.
template <class TCompare, class TExchange>
void QuickSortRange(int L, int R, const TCompare& Compare, const TExchange& Exchange)
{
    while (L < R) {
        int I = L;
        int J = R;
        int P = L + (R - L) / 2;
        do {
            while (I < R && Compare(I, P) < 0)
                ++I;
            while (J > L && Compare(J, P) > 0)
                --J;
            if (I <= J) {
                if (I != J)
                    Exchange(I, J);
                if (P == I)
                    P = J;
                else if (P == J)
                    P = I;
                ++I;
                --J;
            }
        } while (I <= J);
        if (J - L < R - I) {
            QuickSortRange(L, J, Compare, Exchange);
            L = I;
        }
        else {
            QuickSortRange(I, R, Compare, Exchange);
            R = J;
        }
    }
}

// Index errors raise EListError "List index out of bounds (%d)" with the
// offending index.
class TList : public TObject
{
public:
    TList() = default;
    ~TList() override;
    TList(const TList&) = delete;
    TList& operator=(const TList&) = delete;

    int Count() const { return static_cast<int>(FList.size()); }
    int Capacity() const { return static_cast<int>(FList.capacity()); }
    // Below Count raises EListError "List capacity out of bounds (%d)".
    void SetCapacity(int Value);

    void* Items(int Index) const;
    // Replacing an item counts as deleting the old one and adding the new.
    void SetItems(int Index, void* Item);
    void* First() const { return Items(0); }
    void* Last() const { return Items(Count() - 1); }

    int Add(void* Item);
    void Insert(int Index, void* Item);
    void Delete(int Index);
    // Deletes the first occurrence of Item; returns its index or -1.
    int Remove(void* Item);
    // Takes the first occurrence of Item out without deleting it; returns it,
    // or nullptr when it is not in the list.
    void* Extract(void* Item);
    int IndexOf(void* Item) const;
    virtual void Clear();
    void Exchange(int Index1, int Index2);
    // Takes the item at CurIndex out and puts it back at NewIndex.
    void Move(int CurIndex, int NewIndex);
    // Orders the items by Compare; equal items keep their order.
    void Sort(const TListSortCompare& Compare);

protected:
    // Called after a non-null item was added, extracted or deleted.
    virtual void Notify(void* Item, TListNotification Action);

    void CheckIndex(int Index) const;

private:
    std::vector<void*> FList;
};

// A list of objects, freeing them on deletion and clearing when it owns them
// (the default).
class TObjectList : public TList
{
public:
    explicit TObjectList(bool AOwnsObjects = true) : FOwnsObjects(AOwnsObjects) {}
    ~TObjectList() override;

    bool OwnsObjects() const { return FOwnsObjects; }
    void SetOwnsObjects(bool Value) { FOwnsObjects = Value; }

    TObject* Items(int Index) const { return static_cast<TObject*>(TList::Items(Index)); }
    void SetItems(int Index, TObject* Item) { TList::SetItems(Index, Item); }
    TObject* First() const { return Items(0); }
    TObject* Last() const { return Items(Count() - 1); }

    int Add(TObject* Item) { return TList::Add(Item); }
    void Insert(int Index, TObject* Item) { TList::Insert(Index, Item); }
    int Remove(TObject* Item) { return TList::Remove(Item); }
    TObject* Extract(TObject* Item) { return static_cast<TObject*>(TList::Extract(Item)); }
    int IndexOf(TObject* Item) const { return TList::IndexOf(Item); }

protected:
    void Notify(void* Item, TListNotification Action) override;

private:
    bool FOwnsObjects;
};
