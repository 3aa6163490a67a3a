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
// its slot; an entry sits in one list of a given TSlotOf at a time.
//
// The list takes 16 bytes. A single entry is kept in place of the block
// pointer (most elements of a document have one child or none); longer
// lists have a block that starts with the ends and holes, sized to fill the
// allocator's chunks.

#include <cstdint>
#include <cstdlib>
#include <new>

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
        if (FCapacity)
            std::free(FStore.Block);
    }
    TSlotList(const TSlotList&) = delete;
    TSlotList& operator=(const TSlotList&) = delete;

    int Count() const { return static_cast<int>(FSize - First() - Holes()); }
    // A list with no slot in use is told empty without reading its block.
    bool Empty() const { return FSize == 0 || Count() == 0; }
    T* Front() const { return Data()[First()]; }
    T* Back() const { return Data()[FSize - 1]; }
    // The entry at Index (0 <= Index < Count()).
    T* operator[](int Index) const
    {
        Compact();
        return Data()[First() + static_cast<std::uint32_t>(Index)];
    }

    void Add(T* Item)
    {
        if (FCapacity == 0 && FSize == 0) {
            FStore.Single = Item;
            TSlotOf::Of(Item) = 0;
            FSize = 1;
            return;
        }
        if (FSize == FCapacity || FCapacity == 0)
            Grow();
        TSlotOf::Of(Item) = static_cast<int>(FSize);
        Data()[FSize++] = Item;
    }
    // Room for Capacity entries in all, so that a list whose length is known
    // ahead grows once; a list of one entry or none keeps no block.
    void Reserve(std::uint32_t Capacity)
    {
        if (Capacity < 2 || Capacity <= FCapacity)
            return;
        Compact();
        GrowTo(Capacity + (Capacity & 1));
    }
    // The position of Item; -1 when it is not listed.
    int IndexOf(const T* Item) const
    {
        if (SlotOf(Item) < 0)
            return -1;
        Compact();
        return TSlotOf::Of(const_cast<T*>(Item)) - static_cast<int>(First());
    }
    bool Contains(const T* Item) const { return SlotOf(Item) >= 0; }
    // Takes Item out; false when it was not listed.
    bool Remove(const T* Item)
    {
        const int Slot = SlotOf(Item);
        if (Slot < 0)
            return false;
        if (FCapacity == 0) {
            FSize = 0;
            return true;
        }
        const auto S = static_cast<std::uint32_t>(Slot);
        T** D = Data();
        THead& H = *FStore.Block;
        D[S] = nullptr;
        if (S + 1 == FSize) {
            --FSize;
            while (FSize > H.First && !D[FSize - 1]) {
                --FSize;
                --H.Holes;
            }
        }
        else if (S == H.First) {
            ++H.First;
            while (H.First < FSize && !D[H.First]) {
                ++H.First;
                --H.Holes;
            }
        }
        else {
            ++H.Holes;
        }
        if (FSize == H.First) {
            FSize = 0;
            H = {0, 0};
        }
        else if (H.First + H.Holes > FSize / 2 && FSize > 64) {
            Compact();  // keeps the block within twice the entries
        }
        return true;
    }
    void Clear()
    {
        FSize = 0;
        if (FCapacity)
            *FStore.Block = {0, 0};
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
        if (FCapacity == 0 || From == To)
            return;  // a single entry stays where it is
        Compact();
        T** Base = Slots();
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
        if (FCapacity == 0 || I == J)
            return;
        Compact();
        T* A = Slots()[I];
        Put(I, Slots()[J]);
        Put(J, A);
    }

    // Iteration (closes the holes first); the list must not change meanwhile.
    T* const* begin() const
    {
        Compact();
        return Data();
    }
    T* const* end() const { return Data() + FSize; }

private:
    std::uint32_t First() const { return FCapacity ? FStore.Block->First : 0; }
    std::uint32_t Holes() const { return FCapacity ? FStore.Block->Holes : 0; }
    T** Data() const { return FCapacity ? Slots() : const_cast<T**>(&FStore.Single); }
    T** Slots() const { return reinterpret_cast<T**>(FStore.Block + 1); }
    int SlotOf(const T* Item) const
    {
        const int Slot = TSlotOf::Of(const_cast<T*>(Item));
        if (Slot < static_cast<int>(First()) || Slot >= static_cast<int>(FSize) ||
            Data()[static_cast<std::uint32_t>(Slot)] != Item)
            return -1;
        return Slot;
    }
    // In a block, after Compact.
    void Put(int Index, T* Item)
    {
        Slots()[Index] = Item;
        TSlotOf::Of(Item) = Index;
    }
    // Only after Compact: First() is 0 then.
    void Compact() const
    {
        if (FCapacity == 0)
            return;
        THead& H = *FStore.Block;
        if (H.First == 0 && H.Holes == 0)
            return;
        T** D = Data();
        std::uint32_t N = 0;
        for (std::uint32_t I = H.First; I < FSize; ++I)
            if (T* Item = D[I]) {
                D[N] = Item;
                TSlotOf::Of(Item) = static_cast<int>(N++);
            }
        FSize = N;
        H = {0, 0};
    }
    void Grow()
    {
        Compact();
        if (FCapacity && FSize < FCapacity)
            return;
        // The head and the slots fill a chunk of 16n bytes less the
        // allocator's 8: 2, 4, 6, 10, 16, 24... slots.
        std::uint32_t Capacity = FCapacity < 2 ? 2 : FCapacity + FCapacity / 2;
        GrowTo(Capacity + (Capacity & 1));
    }
    // After Compact; Capacity is even and above the current one.
    void GrowTo(std::uint32_t Capacity)
    {
        T* Single = FCapacity == 0 && FSize == 1 ? FStore.Single : nullptr;
        void* Block = std::realloc(FCapacity ? FStore.Block : nullptr, (Capacity + 1) * sizeof(T*));
        if (!Block)
            throw std::bad_alloc();
        const bool Fresh = FCapacity == 0;
        FStore.Block = static_cast<THead*>(Block);
        FCapacity = Capacity;
        if (Fresh) {
            *FStore.Block = {0, 0};
            if (Single)
                Data()[0] = Single;
        }
    }

    union TStore
    {
        THead* Block;  // when FCapacity > 0: the head, then the slots
        T* Single;     // else: the entry, when FSize is 1
    };
    mutable TStore FStore{nullptr};
    mutable std::uint32_t FSize = 0;  // slots in use, holes included
    std::uint32_t FCapacity = 0;
};
