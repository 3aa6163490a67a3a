#pragma once

// A set of enumeration members, as the original's sets: up to 256 members,
// member n stored in bit n, so a set converts to and from integers (and
// stored bytes) with a fixed layout.

#include <bitset>
#include <cstdint>
#include <initializer_list>

template <class E, std::size_t N = 256>
class TSet
{
    static_assert(N <= 256, "a set has at most 256 members");

public:
    constexpr TSet() = default;
    TSet(std::initializer_list<E> Members)
    {
        for (E M : Members)
            Include(M);
    }

    static TSet FromInt(std::uint64_t Bits)
    {
        TSet S;
        for (std::size_t I = 0; I < N && I < 64; ++I)
            if (Bits & (std::uint64_t(1) << I))
                S.FBits.set(I);
        return S;
    }
    // The low 64 members as an integer (the original's small sets).
    std::uint64_t ToInt() const
    {
        std::uint64_t Bits = 0;
        for (std::size_t I = 0; I < N && I < 64; ++I)
            if (FBits.test(I))
                Bits |= std::uint64_t(1) << I;
        return Bits;
    }

    bool Contains(E M) const { return FBits.test(Index(M)); }
    TSet& Include(E M) { FBits.set(Index(M)); return *this; }
    TSet& Exclude(E M) { FBits.reset(Index(M)); return *this; }
    bool Empty() const { return FBits.none(); }
    std::size_t Count() const { return FBits.count(); }

    TSet operator+(const TSet& O) const { TSet S; S.FBits = FBits | O.FBits; return S; }
    TSet operator-(const TSet& O) const { TSet S; S.FBits = FBits & ~O.FBits; return S; }
    TSet operator*(const TSet& O) const { TSet S; S.FBits = FBits & O.FBits; return S; }
    TSet& operator+=(const TSet& O) { FBits |= O.FBits; return *this; }
    TSet& operator-=(const TSet& O) { FBits &= ~O.FBits; return *this; }
    bool operator==(const TSet& O) const { return FBits == O.FBits; }
    // Whether every member of this set is in O.
    bool SubsetOf(const TSet& O) const { return (FBits & ~O.FBits).none(); }

private:
    static std::size_t Index(E M) { return static_cast<std::size_t>(M); }
    std::bitset<N> FBits;
};
