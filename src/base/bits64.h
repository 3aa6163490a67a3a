#pragma once

// Atomic operations on single bits of a bitmap of 64-bit words: bit i is bit
// (i mod 64) of word (i div 64). The previous value is what makes them useful:
// a caller claims a free slot with AtomicSetBit and owns it only when the
// result is 0.

#include <cstdint>

// Set / clear the bit; return its previous value, 0 or 1. Full barriers.
int AtomicSetBit(int BitIndex, std::uint64_t* Bitmap);
int AtomicClearBit(int BitIndex, std::uint64_t* Bitmap);
// Reads the bit without ordering; the answer may be stale by the time it is used.
int TestBit(int BitIndex, const std::uint64_t* Bitmap);
