/*
 * Gives tests a surface to draw on, a rectangle path to fill it with, and colour checks that allow
 * each channel a small deviation.
 */
#pragma once

// Helpers of the drawing-layer tests: a bitmap with a graphics on it and
// pixel probes.

#include "gdipdraw.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

inline int AlphaOf(ARGB C) { return int(C >> 24); }
inline int RedOf(ARGB C) { return int((C >> 16) & 0xFF); }
inline int GreenOf(ARGB C) { return int((C >> 8) & 0xFF); }
inline int BlueOf(ARGB C) { return int(C & 0xFF); }

// Compares by channel because ARGB values close as numbers can be far apart as colours: 0x00FFFFFF
// and 0x01000000 differ by one.
inline void ExpectColorNear(ARGB Actual, ARGB Expected, int Tolerance = 4)
{
    EXPECT_NEAR(AlphaOf(Actual), AlphaOf(Expected), Tolerance);
    EXPECT_NEAR(RedOf(Actual), RedOf(Expected), Tolerance);
    EXPECT_NEAR(GreenOf(Actual), GreenOf(Expected), Tolerance);
    EXPECT_NEAR(BlueOf(Actual), BlueOf(Expected), Tolerance);
}

inline ARGB PixelOf(const TGPBitmap& Bitmap, int X, int Y)
{
    // A GetPixel that writes nothing then shows as this fixed colour, not as an indeterminate
    // value.
    ARGB C = 0xDEADBEEF;
    Bitmap.GetPixel(X, Y, C);
    return C;
}

// A transparent bitmap with an anti-aliased graphics, pixel centres at half
// coordinates.
struct TestSurface
{
    explicit TestSurface(int W = 100, int H = 100) : Bitmap(W, H), Graphics(Bitmap)
    {
        Graphics.SetSmoothingMode(SmoothingModeAntiAlias);
        Graphics.SetPixelOffsetMode(PixelOffsetModeHighQuality);
    }
    ARGB At(int X, int Y) const { return PixelOf(Bitmap, X, Y); }

    // Bitmap must stay declared before Graphics, which is constructed on it and has to be
    // destroyed first.
    TGPBitmap Bitmap;
    TGPGraphics Graphics;
};

inline std::unique_ptr<TdrawPath> RectPath(double X, double Y, double W, double H)
{
    auto P = std::make_unique<TdrawPath>(FillModeWinding);
    P->BeginPathFigure();
    P->Rectangle(MakePointF(X, Y), MakePointF(X + W, Y), MakePointF(X + W, Y + H), MakePointF(X, Y + H));
    P->ClosePathFigure();
    return P;
}
