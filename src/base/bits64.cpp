/*
 * Finds the word and the mask for a bit index, then changes or reads that word through an
 * atomic_ref, so the bitmap itself stays a plain array. Bit 70, for instance, is mask 64 (1 << 6)
 * in word 1. Nothing checks the index against the bitmap's length; callers must keep it in range.
 */
#include "bits64.h"

#include <atomic>

namespace {

std::uint64_t& WordOf(int BitIndex, std::uint64_t* Bitmap)
{
    return Bitmap[static_cast<unsigned>(BitIndex) / 64];
}

std::uint64_t MaskOf(int BitIndex)
{
    return std::uint64_t(1) << (static_cast<unsigned>(BitIndex) % 64);
}

} // namespace

int AtomicSetBit(int BitIndex, std::uint64_t* Bitmap)
{
    const std::uint64_t Mask = MaskOf(BitIndex);
    // fetch_or returns the word as it was before, so of several threads setting one clear bit,
    // exactly one gets 0.
    return (std::atomic_ref<std::uint64_t>(WordOf(BitIndex, Bitmap)).fetch_or(Mask) & Mask) ? 1 : 0;
}

int AtomicClearBit(int BitIndex, std::uint64_t* Bitmap)
{
    const std::uint64_t Mask = MaskOf(BitIndex);
    return (std::atomic_ref<std::uint64_t>(WordOf(BitIndex, Bitmap)).fetch_and(~Mask) & Mask) ? 1 : 0;
}

int TestBit(int BitIndex, const std::uint64_t* Bitmap)
{
    // A relaxed load: as cheap as a plain read, but defined while other
    // threads change the word.
    std::uint64_t& Word = WordOf(BitIndex, const_cast<std::uint64_t*>(Bitmap));
    return (std::atomic_ref<std::uint64_t>(Word).load(std::memory_order_relaxed) & MaskOf(BitIndex)) ? 1 : 0;
}
