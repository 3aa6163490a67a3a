#pragma once

// What the sources of the drawing unit share: access to a bitmap's pixels.

#include "gdipdraw.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace gdipdraw_detail {

// The first pixel of Row in locked 32-bit data.
inline std::uint32_t* PixelRow(const TGPBitmapData& Data, int Row)
{
    return reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(Data.Scan0) +
                                            static_cast<std::ptrdiff_t>(Row) * Data.Stride);
}

// Unlocks a bitmap when the scope ends, also by an exception. The filters
// lock premultiplied: the form in which they compute, and the one drawing
// keeps, so that no pixel is converted on the way in or out.
struct TLocked
{
    TGPBitmap* Bitmap = nullptr;
    TGPBitmapData Data;
    TLocked() = default;
    TLocked(const TLocked&) = delete;
    TLocked& operator=(const TLocked&) = delete;
    TStatus Lock(TGPBitmap& B, const TGPRect& R, unsigned Mode)
    {
        const TStatus S = B.LockBits(R, Mode, PixelFormat32bppPARGB, Data);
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

// A premultiplied pixel with its colour divided by its alpha, and back.
inline std::uint32_t StraightPixel(std::uint32_t P)
{
    const std::uint32_t A = P >> 24;
    if (A == 0)
        return 0;
    if (A == 255)
        return P;
    const auto Div = [A](std::uint32_t C) { return std::min<std::uint32_t>(255, (C * 255 + A / 2) / A); };
    return (A << 24) | (Div((P >> 16) & 0xFF) << 16) | (Div((P >> 8) & 0xFF) << 8) | Div(P & 0xFF);
}

inline std::uint32_t PremultipliedPixel(std::uint32_t P)
{
    const std::uint32_t A = P >> 24;
    if (A == 255)
        return P;
    const auto Mul = [A](std::uint32_t C) { return (C * A + 127) / 255; };
    return (A << 24) | (Mul((P >> 16) & 0xFF) << 16) | (Mul((P >> 8) & 0xFF) << 8) | Mul(P & 0xFF);
}

// Premultiplied S laid over premultiplied D (Porter-Duff over).
inline std::uint32_t OverPixel(std::uint32_t S, std::uint32_t D)
{
    const std::uint32_t Keep = 255 - (S >> 24);
    if (Keep == 0 || D == 0)
        return S;
    if (S == 0)
        return D;
    std::uint32_t Out = 0;
    for (int Shift = 0; Shift < 32; Shift += 8) {
        const std::uint32_t C = ((S >> Shift) & 0xFF) + (((D >> Shift) & 0xFF) * Keep + 127) / 255;
        Out |= std::min<std::uint32_t>(C, 255) << Shift;
    }
    return Out;
}

// The tables of a channel byte from sRGB to linear RGB and back.
const std::uint8_t* SrgbToLinearTable();
const std::uint8_t* LinearToSrgbTable();

// A premultiplied pixel with its colour put through Table (null: as it is).
inline std::uint32_t ConvertedPixel(std::uint32_t P, const std::uint8_t* Table)
{
    if (!Table || (P >> 24) == 0)
        return P;
    if ((P >> 24) == 255)
        return (P & 0xFF000000u) | (std::uint32_t(Table[(P >> 16) & 0xFF]) << 16) |
               (std::uint32_t(Table[(P >> 8) & 0xFF]) << 8) | Table[P & 0xFF];
    const std::uint32_t S = StraightPixel(P);
    return PremultipliedPixel((S & 0xFF000000u) | (std::uint32_t(Table[(S >> 16) & 0xFF]) << 16) |
                              (std::uint32_t(Table[(S >> 8) & 0xFF]) << 8) | Table[S & 0xFF]);
}

// The table taking colour from one space to the other, null when they are one.
inline const std::uint8_t* SpaceChange(bool FromLinear, bool ToLinear)
{
    if (FromLinear == ToLinear)
        return nullptr;
    return ToLinear ? SrgbToLinearTable() : LinearToSrgbTable();
}

// Every pixel of the locked data through Table.
void ConvertPixels(TGPBitmapData& Data, const std::uint8_t* Table);

} // namespace gdipdraw_detail
