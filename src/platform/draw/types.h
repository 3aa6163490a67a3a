#pragma once

// Geometry and input values shared by everything that draws or takes mouse
// input: points, sizes and rectangles in device pixels, and the shift state
// of the keyboard and mouse buttons.

#include "sets.h"

#include <algorithm>
#include <cstdint>

struct TPoint
{
    int X = 0;
    int Y = 0;

    constexpr TPoint() = default;
    constexpr TPoint(int AX, int AY) : X(AX), Y(AY) {}
    constexpr bool operator==(const TPoint&) const = default;
};

struct TSize
{
    int cx = 0;
    int cy = 0;

    constexpr TSize() = default;
    constexpr TSize(int Acx, int Acy) : cx(Acx), cy(Acy) {}
    constexpr bool operator==(const TSize&) const = default;
};

// A rectangle covers the pixels from (Left, Top) up to, but not including,
// (Right, Bottom): its width is Right - Left.
struct TRect
{
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    constexpr TRect() = default;
    constexpr TRect(int ALeft, int ATop, int ARight, int ABottom)
        : Left(ALeft), Top(ATop), Right(ARight), Bottom(ABottom) {}
    constexpr TRect(TPoint TopLeft, TPoint BottomRight)
        : Left(TopLeft.X), Top(TopLeft.Y), Right(BottomRight.X), Bottom(BottomRight.Y) {}
    constexpr bool operator==(const TRect&) const = default;

    constexpr int Width() const { return Right - Left; }
    constexpr int Height() const { return Bottom - Top; }
    constexpr TPoint TopLeft() const { return {Left, Top}; }
    constexpr TPoint BottomRight() const { return {Right, Bottom}; }
    // True when the rectangle covers no pixel.
    constexpr bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    // Whether P is one of the covered pixels (the right and bottom edges are not).
    constexpr bool Contains(TPoint P) const { return P.X >= Left && P.X < Right && P.Y >= Top && P.Y < Bottom; }

    constexpr void Offset(int DX, int DY) { Left += DX; Right += DX; Top += DY; Bottom += DY; }
    constexpr void Inflate(int DX, int DY) { Left -= DX; Right += DX; Top -= DY; Bottom += DY; }
};

constexpr TPoint Point(int X, int Y) { return {X, Y}; }
constexpr TRect Rect(int Left, int Top, int Right, int Bottom) { return {Left, Top, Right, Bottom}; }
constexpr TRect Bounds(int Left, int Top, int Width, int Height) { return {Left, Top, Left + Width, Top + Height}; }

// The common part of two rectangles; an empty rectangle (0, 0, 0, 0) when
// they do not overlap.
constexpr TRect IntersectRect(const TRect& A, const TRect& B)
{
    const TRect R(std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right),
                  std::min(A.Bottom, B.Bottom));
    return R.IsEmpty() ? TRect() : R;
}

// The smallest rectangle holding both; an empty one does not count.
constexpr TRect UnionRect(const TRect& A, const TRect& B)
{
    if (A.IsEmpty())
        return B.IsEmpty() ? TRect() : B;
    if (B.IsEmpty())
        return A;
    return {std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right),
            std::max(A.Bottom, B.Bottom)};
}

// The keys and mouse buttons held during an input event.
enum TShiftStateItem : std::uint8_t { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = TSet<TShiftStateItem, 8>;
