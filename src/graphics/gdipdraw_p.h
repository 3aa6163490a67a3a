#pragma once

// What the sources of the drawing unit share: access to a bitmap's pixels.

#include "gdipdraw.h"

#include <cstddef>
#include <cstdint>

namespace gdipdraw_detail {

// The first pixel of Row in locked 32-bit data.
inline std::uint32_t* PixelRow(const TGPBitmapData& Data, int Row)
{
    return reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(Data.Scan0) +
                                            static_cast<std::ptrdiff_t>(Row) * Data.Stride);
}

// Unlocks a bitmap when the scope ends, also by an exception.
struct TLocked
{
    TGPBitmap* Bitmap = nullptr;
    TGPBitmapData Data;
    TLocked() = default;
    TLocked(const TLocked&) = delete;
    TLocked& operator=(const TLocked&) = delete;
    TStatus Lock(TGPBitmap& B, const TGPRect& R, unsigned Mode)
    {
        const TStatus S = B.LockBits(R, Mode, PixelFormat32bppARGB, Data);
        if (S == TStatus::Ok)
            Bitmap = &B;
        return S;
    }
    ~TLocked()
    {
        if (Bitmap)
            Bitmap->UnlockBits(Data);
    }
};

} // namespace gdipdraw_detail
