#pragma once

// An ordered list of pointers whose entries remember their slot, so that
// taking an entry out costs the same however long the list is: the slot is
// emptied, an emptied first or last slot moves the ends, and the holes left
// in between are closed (the slots renumbered) before the next look-up by
// position. Appending, the count, the first and the last entry never close
// holes; a list emptied one by one, front to back or in any order, costs
// time in proportion to its length.
//
// TSlotOf::Of(T*) answers a reference to the int in which the entry keeps
// its slot; an entry sits in one list of a given TSlotOf at a time. The
// storage is 24 bytes, as a std::vector's.

#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

template <class T, class TSlotOf>
class TSlotList
{
public:
    TSlotList() = default;
    ~TSlotList() { std::free(FData); }
    TSlotList(const TSlotList&) = delete;
    TSlotList& operator=(const TSlotList&) = delete;

    int Count() const { return static_cast<int>(FSize - FFirst - FHoles); }
    bool Empty() const { return FSize == FFirst; }
    T* Front() const { return FData[FFirst]; }
    T* Back() const { return FData[FSize - 1]; }
    // The entry at Index (0 <= Index < Count()).
    T* operator[](int Index) const
    {
        Compact();
        return FData[FFirst + static_cast<std::uint32_t>(Index)];
    }

    void Add(T* Item)
    {
        if (FSize == FCapacity)
            Grow();
        TSlotOf::Of(Item) = static_cast<int>(FSize);
        FData[FSize++] = Item;
    }
    // The position of Item; -1 when it is not listed.
    int IndexOf(const T* Item) const
    {
        const int Slot = SlotOf(Item);
        if (Slot < 0)
            return -1;
        Compact();
        return TSlotOf::Of(const_cast<T*>(Item)) - static_cast<int>(FFirst);
    }
    bool Contains(const T* Item) const { return SlotOf(Item) >= 0; }
    // Takes Item out; false when it was not listed.
    bool Remove(const T* Item)
    {
        const int Slot = SlotOf(Item);
        if (Slot < 0)
            return false;
        const auto S = static_cast<std::uint32_t>(Slot);
        FData[S] = nullptr;
        if (S + 1 == FSize) {
            --FSize;
            while (FSize > FFirst && !FData[FSize - 1]) {
                --FSize;
                --FHoles;
            }
        }
        else if (S == FFirst) {
            ++FFirst;
            while (FFirst < FSize && !FData[FFirst]) {
                ++FFirst;
                --FHoles;
            }
        }
        else {
            ++FHoles;
        }
        if (FSize == FFirst)
            FSize = FFirst = FHoles = 0;
        else if (FFirst + FHoles > FSize / 2 && FSize > 64)
            Compact();  // keeps the storage within twice the entries
        return true;
    }
    void Clear()
    {
        FSize = FFirst = FHoles = 0;
    }
    // Puts Item (not listed) at Index (0 <= Index <= Count()).
    void Insert(int Index, T* Item)
    {
        Add(Item);
        Move(Count() - 1, Index);
    }
    // Moves the entry at From to position To, the others between shifting.
    void Move(int From, int To)
    {
        Compact();
        if (From == To)
            return;
        T** Base = FData + FFirst;
        T* Item = Base[From];
        if (From < To)
            for (int I = From; I < To; ++I)
                Put(I, Base[I + 1]);
        else
            for (int I = From; I > To; --I)
                Put(I, Base[I - 1]);
        Put(To, Item);
    }
    void Exchange(int I, int J)
    {
        Compact();
        T* A = FData[FFirst + static_cast<std::uint32_t>(I)];
        Put(I, FData[FFirst + static_cast<std::uint32_t>(J)]);
        Put(J, A);
    }

    // Iteration (closes the holes first); the list must not change meanwhile.
    T* const* begin() const
    {
        Compact();
        return FData + FFirst;
    }
    T* const* end() const { return FData + FSize; }

private:
    int SlotOf(const T* Item) const
    {
        const int Slot = TSlotOf::Of(const_cast<T*>(Item));
        if (Slot < static_cast<int>(FFirst) || Slot >= static_cast<int>(FSize) ||
            FData[static_cast<std::uint32_t>(Slot)] != Item)
            return -1;
        return Slot;
    }
    void Put(int Index, T* Item)
    {
        const std::uint32_t S = FFirst + static_cast<std::uint32_t>(Index);
        FData[S] = Item;
        TSlotOf::Of(Item) = static_cast<int>(S);
    }
    void Compact() const
    {
        if (FFirst == 0 && FHoles == 0)
            return;
        std::uint32_t N = 0;
        for (std::uint32_t I = FFirst; I < FSize; ++I)
            if (T* Item = FData[I]) {
                FData[N] = Item;
                TSlotOf::Of(Item) = static_cast<int>(N++);
            }
        FSize = N;
        FFirst = FHoles = 0;
    }
    void Grow()
    {
        Compact();
        if (FSize < FCapacity)
            return;
        const std::uint32_t Capacity = FCapacity < 4 ? 4 : FCapacity + FCapacity / 2;
        void* Data = std::realloc(FData, Capacity * sizeof(T*));
        if (!Data)
            throw std::bad_alloc();
        FData = static_cast<T**>(Data);
        FCapacity = Capacity;
    }

    mutable T** FData = nullptr;
    mutable std::uint32_t FSize = 0;  // slots in use, holes included
    std::uint32_t FCapacity = 0;
    mutable std::uint32_t FFirst = 0;  // slots before it are empty
    mutable std::uint32_t FHoles = 0;  // empty slots from FFirst on
};
