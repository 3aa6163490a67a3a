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
// its slot; an entry sits in one list of a given TSlotOf at a time. The list
// itself takes 16 bytes (the ends and holes are kept in its block), and the
// blocks are sized to fill the allocator's chunks: many elements have one
// child or two.

#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

template <class T, class TSlotOf>
class TSlotList
{
    struct THead
    {
        std::uint32_t First;  // slots before it are empty
        std::uint32_t Holes;  // empty slots from First on
    };
    static_assert(sizeof(THead) == sizeof(T*));

public:
    TSlotList() = default;
    ~TSlotList()
    {
        std::free(FBlock);
    }
    TSlotList(const TSlotList&) = delete;
    TSlotList& operator=(const TSlotList&) = delete;

    int Count() const { return FBlock ? static_cast<int>(FSize - Head().First - Head().Holes) : 0; }
    bool Empty() const { return Count() == 0; }
    T* Front() const { return Data()[Head().First]; }
    T* Back() const { return Data()[FSize - 1]; }
    // The entry at Index (0 <= Index < Count()).
    T* operator[](int Index) const
    {
        Compact();
        return Data()[Head().First + static_cast<std::uint32_t>(Index)];
    }

    void Add(T* Item)
    {
        if (FSize == FCapacity)
            Grow();
        TSlotOf::Of(Item) = static_cast<int>(FSize);
        Data()[FSize++] = Item;
    }
    // The position of Item; -1 when it is not listed.
    int IndexOf(const T* Item) const
    {
        const int Slot = SlotOf(Item);
        if (Slot < 0)
            return -1;
        Compact();
        return TSlotOf::Of(const_cast<T*>(Item)) - static_cast<int>(Head().First);
    }
    bool Contains(const T* Item) const { return SlotOf(Item) >= 0; }
    // Takes Item out; false when it was not listed.
    bool Remove(const T* Item)
    {
        const int Slot = SlotOf(Item);
        if (Slot < 0)
            return false;
        const auto S = static_cast<std::uint32_t>(Slot);
        Data()[S] = nullptr;
        if (S + 1 == FSize) {
            --FSize;
            while (FSize > Head().First && !Data()[FSize - 1]) {
                --FSize;
                --Head().Holes;
            }
        }
        else if (S == Head().First) {
            ++Head().First;
            while (Head().First < FSize && !Data()[Head().First]) {
                ++Head().First;
                --Head().Holes;
            }
        }
        else {
            ++Head().Holes;
        }
        if (FSize == Head().First) {
            FSize = 0;
            Head() = {0, 0};
        }
        else if (Head().First + Head().Holes > FSize / 2 && FSize > 64)
            Compact();  // keeps the storage within twice the entries
        return true;
    }
    void Clear()
    {
        FSize = 0;
        if (FBlock)
            Head() = {0, 0};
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
        T** Base = Data() + Head().First;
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
        T* A = Data()[Head().First + static_cast<std::uint32_t>(I)];
        Put(I, Data()[Head().First + static_cast<std::uint32_t>(J)]);
        Put(J, A);
    }

    // Iteration (closes the holes first); the list must not change meanwhile.
    T* const* begin() const
    {
        Compact();
        return FBlock ? Data() + Head().First : nullptr;
    }
    T* const* end() const { return FBlock ? Data() + FSize : nullptr; }

private:
    THead& Head() const { return *FBlock; }
    T** Data() const { return reinterpret_cast<T**>(FBlock + 1); }
    int SlotOf(const T* Item) const
    {
        if (!FBlock)
            return -1;
        const int Slot = TSlotOf::Of(const_cast<T*>(Item));
        if (Slot < static_cast<int>(Head().First) || Slot >= static_cast<int>(FSize) ||
            Data()[static_cast<std::uint32_t>(Slot)] != Item)
            return -1;
        return Slot;
    }
    void Put(int Index, T* Item)
    {
        const std::uint32_t S = Head().First + static_cast<std::uint32_t>(Index);
        Data()[S] = Item;
        TSlotOf::Of(Item) = static_cast<int>(S);
    }
    void Compact() const
    {
        if (!FBlock || (Head().First == 0 && Head().Holes == 0))
            return;
        std::uint32_t N = 0;
        for (std::uint32_t I = Head().First; I < FSize; ++I)
            if (T* Item = Data()[I]) {
                Data()[N] = Item;
                TSlotOf::Of(Item) = static_cast<int>(N++);
            }
        FSize = N;
        Head() = {0, 0};
    }
    void Grow()
    {
        Compact();
        if (FSize < FCapacity)
            return;
        // The head and the slots fill a chunk of 16n bytes less the
        // allocator's 8: 2, 4, 6, 10, 16, 24... slots.
        std::uint32_t Capacity = FCapacity < 2 ? 2 : FCapacity + FCapacity / 2;
        Capacity += Capacity & 1;
        void* Block = std::realloc(FBlock, (Capacity + 1) * sizeof(T*));
        if (!Block)
            throw std::bad_alloc();
        const bool Fresh = !FBlock;
        FBlock = static_cast<THead*>(Block);
        FCapacity = Capacity;
        if (Fresh)
            Head() = {0, 0};
    }

    THead* FBlock = nullptr;          // the head, then the slots
    mutable std::uint32_t FSize = 0;  // slots in use, holes included
    std::uint32_t FCapacity = 0;
};
