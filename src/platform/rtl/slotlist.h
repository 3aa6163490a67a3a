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
// The list takes 8 bytes: nothing, a single entry kept in place (most
// elements of a document have one child or none), or a block that starts
// with the count, the capacity, the ends and the holes, sized to fill the
// allocator's chunks. A block's address is kept with its lowest bit set,
// which an entry's never has. A block made while a node arena is open on
// the thread (a parse) is carved from its pages with the nodes it lists,
// as they are (see TNodeArena), and its address has its second bit set
// too; any other comes from the heap.

#include "nodearena.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

template <class T, class TSlotOf>
class TSlotList
{
    struct THead
    {
        std::uint32_t Size;      // slots in use, holes included
        std::uint32_t Capacity;  // slots in the block
        std::uint32_t First;     // slots before it are empty
        std::uint32_t Holes;     // empty slots from First on
    };
    static_assert(sizeof(THead) == 2 * sizeof(T*));

public:
    TSlotList() = default;
    ~TSlotList()
    {
        if (IsBlock())
            FreeBlock(&Head());
    }
    TSlotList(const TSlotList&) = delete;
    TSlotList& operator=(const TSlotList&) = delete;

    int Count() const
    {
        if (!IsBlock())
            return FStore.Bits != 0;
        const THead& H = Head();
        return static_cast<int>(H.Size - H.First - H.Holes);
    }
    // A list that never held two entries is told empty without a block to read.
    bool Empty() const { return FStore.Bits == 0 || Count() == 0; }
    T* Front() const { return Data()[First()]; }
    T* Back() const { return Data()[Size() - 1]; }
    // The entry at Index (0 <= Index < Count()).
    T* operator[](int Index) const
    {
        Compact();
        return Data()[First() + static_cast<std::uint32_t>(Index)];
    }

    void Add(T* Item)
    {
        static_assert(alignof(T) >= 2, "a block is told from an entry by its lowest bit");
        if (FStore.Bits == 0) {
            FStore.Single = Item;
            TSlotOf::Of(Item) = 0;
            return;
        }
        if (!IsBlock() || Head().Size == Head().Capacity)
            Grow();
        THead& H = Head();
        TSlotOf::Of(Item) = static_cast<int>(H.Size);
        Slots()[H.Size++] = Item;
    }
    // Room for Capacity entries in all, so that a list whose length is known
    // ahead grows once; a list of one entry or none keeps no block.
    void Reserve(std::uint32_t Capacity)
    {
        if (Capacity < 2 || (IsBlock() && Capacity <= Head().Capacity))
            return;
        Compact();
        GrowTo(Capacity | 1);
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
        if (!IsBlock()) {
            FStore.Bits = 0;
            return true;
        }
        const auto S = static_cast<std::uint32_t>(Slot);
        T** D = Slots();
        THead& H = Head();
        D[S] = nullptr;
        if (S + 1 == H.Size) {
            --H.Size;
            while (H.Size > H.First && !D[H.Size - 1]) {
                --H.Size;
                --H.Holes;
            }
        }
        else if (S == H.First) {
            ++H.First;
            while (H.First < H.Size && !D[H.First]) {
                ++H.First;
                --H.Holes;
            }
        }
        else {
            ++H.Holes;
        }
        if (H.Size == H.First) {
            H.Size = H.First = H.Holes = 0;
        }
        else if (H.First + H.Holes > H.Size / 2 && H.Size > 64) {
            Compact();  // keeps the block within twice the entries
        }
        return true;
    }
    void Clear()
    {
        if (IsBlock()) {
            THead& H = Head();
            H.Size = H.First = H.Holes = 0;
        }
        else {
            FStore.Bits = 0;
        }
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
        if (!IsBlock() || From == To)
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
        if (!IsBlock() || I == J)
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
    T* const* end() const { return Data() + Size(); }

private:
    bool IsBlock() const { return FStore.Bits & 1u; }
    THead& Head() const { return *reinterpret_cast<THead*>(FStore.Bits & ~std::uintptr_t(3)); }
    std::uint32_t Size() const { return IsBlock() ? Head().Size : FStore.Bits != 0; }
    std::uint32_t First() const { return IsBlock() ? Head().First : 0; }
    T** Data() const { return IsBlock() ? Slots() : const_cast<T**>(&FStore.Single); }
    T** Slots() const { return reinterpret_cast<T**>(&Head() + 1); }
    int SlotOf(const T* Item) const
    {
        const int Slot = TSlotOf::Of(const_cast<T*>(Item));
        if (Slot < static_cast<int>(First()) || Slot >= static_cast<int>(Size()) ||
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
        if (!IsBlock())
            return;
        THead& H = Head();
        if (H.First == 0 && H.Holes == 0)
            return;
        T** D = Slots();
        std::uint32_t N = 0;
        for (std::uint32_t I = H.First; I < H.Size; ++I)
            if (T* Item = D[I]) {
                D[N] = Item;
                TSlotOf::Of(Item) = static_cast<int>(N++);
            }
        H.Size = N;
        H.First = H.Holes = 0;
    }
    void Grow()
    {
        Compact();
        const std::uint32_t Capacity = IsBlock() ? Head().Capacity : 0;
        if (Capacity && Head().Size < Capacity)
            return;
        // The head and the slots fill a chunk of 16n bytes less the
        // allocator's 8: 3, 5, 7, 11, 17, 25... slots.
        GrowTo(Capacity < 3 ? 3 : (Capacity + Capacity / 2) | 1);
    }
    static std::size_t BlockBytes(std::uint32_t Capacity) { return sizeof(THead) + Capacity * sizeof(T*); }
    // A block carved from a page is told by the second bit of its address.
    bool OnPage() const { return FStore.Bits & 2u; }
    void FreeBlock(THead* Block) const noexcept
    {
        if (OnPage())
            TNodeArena::FreeNode(Block, BlockBytes(Block->Capacity));
        else
            std::free(Block);
    }
    // After Compact; Capacity is odd and above the current one. A block on
    // the heap grows in place when it can; one carved from a page moves.
    void GrowTo(std::uint32_t Capacity)
    {
        const bool Fresh = !IsBlock();
        T* Single = Fresh ? FStore.Single : nullptr;
        const std::size_t Bytes = BlockBytes(Capacity);
        void* Block;
        bool Carved = false;
        if (!Fresh && !OnPage()) {
            Block = std::realloc(&Head(), Bytes);
        } else if (TNodeArena::IsOpen()) {
            Block = TNodeArena::NewNode(Bytes);
            Carved = TNodeArena::OnPage(Block);
        } else {
            Block = std::malloc(Bytes);
        }
        if (!Block)
            throw std::bad_alloc();
        if (!Fresh && OnPage()) {
            std::memcpy(Block, &Head(), BlockBytes(Head().Capacity));
            FreeBlock(&Head());
        }
        FStore.Bits = reinterpret_cast<std::uintptr_t>(Block) | (Carved ? 3u : 1u);
        THead& H = Head();
        if (Fresh) {
            H = {0, 0, 0, 0};
            if (Single)
                Slots()[H.Size++] = Single;
        }
        H.Capacity = Capacity;
    }

    // The single entry is read in place, so that begin() can point at it.
    union TStore
    {
        T* Single;           // the entry of a list of one
        std::uintptr_t Bits; // 0 when empty; the block's address | 1 (| 2 on a page)
    };
    mutable TStore FStore{nullptr};
};
