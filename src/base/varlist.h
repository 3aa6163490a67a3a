#pragma once

// TVariantList: (value, object) pairs, kept sorted by value on demand.

#include "uncountedintf.h"

#include "methods.h"
#include "strlists.h"
#include "variants.h"

#include <functional>
#include <vector>

struct TVariantItem
{
    Variant FVariant;
    TObject* FObject = nullptr;  // not owned
};

// Negative, zero or positive as Item1 sorts before, with or after Item2.
using TListSortCompareObjectFunc = std::function<int(TObject* Item1, TObject* Item2)>;

// A list of (value, object) pairs, optionally kept sorted by value. The list
// never frees the objects. Bad indexes and refused operations raise EListError
// and leave the list as it was. OnChange and OnChanging are only kept: no
// operation calls them.
class TVariantList : public TdummyInterfacedObject
{
public:
    TVariantList() = default;
    ~TVariantList() override;

    // The new index, or -1 when a sorted list ignored an equal value.
    int Add(const Variant& V);
    // As Add, storing iObject with the value when it was added.
    int AddObject(const Variant& V, TObject* iObject);
    void Insert(int Index, const Variant& V);
    void Delete(int Index);
    void Clear();
    void Exchange(int Index1, int Index2);
    // Takes the pair at iOldIndex out and puts it back at iNewIndex (0..Count);
    // a sorted list only takes the last place, where the pair goes back by
    // value.
    void MoveTo(int iNewIndex, int iOldIndex);
    // Binary search: true when an equal value exists; Index is where it was
    // found, or where it would be inserted.
    virtual bool Find(const Variant& V, int& Index);
    // Sorted: Find; unsorted: the first value equal by the platform's
    // equality (so 1 finds 1.0). -1 when none.
    int IndexOf(const Variant& V);

    const Variant& Get(int Index) const;
    void Put(int Index, const Variant& V);
    TObject* GetObject(int Index) const;
    void PutObject(int Index, TObject* AObject);

    // Value changes in a batch: EndUpdate sorts again when some Update
    // changed a value.
    void StartUpdate();
    void Update(int Index, const Variant& V);
    void EndUpdate();

    void Sort();
    // Orders the pairs by their OBJECTS; ignores Sorted.
    void CustomSort(const TListSortCompareObjectFunc& Compare);
    // -1, 0 or +1 by the platform's variant order, times the order sign;
    // raises the platform's variant error for values it cannot order.
    virtual int Compare(const Variant& V1, const Variant& V2);

    bool Sorted() const { return FSorted; }
    // Turning it on sorts first.
    void SetSorted(bool Value);
    // True by default, and then the order is ascending; changing it reverses
    // the order of a sorted list.
    bool SortDescendant() const { return fOrderSign == 1; }
    void SetSortDescendant(bool Value);
    TDuplicates Duplicates() const { return FDuplicates; }
    void SetDuplicates(TDuplicates Value) { FDuplicates = Value; }
    int Capacity() const { return static_cast<int>(FList.capacity()); }
    // Never below Count.
    void SetCapacity(int Value);
    int Count() const { return static_cast<int>(FList.size()); }

    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;

protected:
    // Called after and before a change; nothing here.
    virtual void Changed();
    virtual void Changing();

private:
    void CheckIndex(int Index) const;
    void CheckUnsorted() const;
    void InsertItem(int Index, const Variant& V, TObject* AObject);
    void Grow();
    template <class TCompare>
    void SortItems(const TCompare& CompareItems);

    std::vector<TVariantItem> FList;
    bool FSorted = false;
    int fOrderSign = 1;
    TDuplicates FDuplicates = dupIgnore;
    int fChangeCount = 0;
};
