#pragma once

// The Qt side of the GDI+-like API, for its own sources.

#include "gdiplus.h"

#include <QBrush>
#include <QColor>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <cmath>

struct TGPBrushPaint
{
    QBrush Brush;
    // Where the brush stops painting (user space); empty means everywhere.
    bool HasArea = false;
    QPainterPath Area;
};

inline QColor QtColorOf(ARGB Color)
{
    return QColor::fromRgba(Color);
}

inline QTransform QtTransformOf(const float* M)
{
    return QTransform(M[0], M[1], M[2], M[3], M[4], M[5]);
}

inline void ElementsOf(const QTransform& T, float* M)
{
    M[0] = static_cast<float>(T.m11());
    M[1] = static_cast<float>(T.m12());
    M[2] = static_cast<float>(T.m21());
    M[3] = static_cast<float>(T.m22());
    M[4] = static_cast<float>(T.dx());
    M[5] = static_cast<float>(T.dy());
}

QTransform QtTransformOf(const TGPMatrix& Matrix);

// Interpolation colours as Qt gradient stops: positions limited to 0..1 and
// never decreasing; false when fewer than two are given.
bool MakeStops(const ARGB* Colors, const float* Positions, int Count, std::vector<std::pair<float, ARGB>>& Stops);

// Farthest a line may stray from the curve it stands for, in device pixels.
constexpr double CurveTolerance = 0.05;

// Lines of equal steps in t that keep the cubic P0..P3 (device pixels) within
// CurveTolerance: they stray at most 3/4 of the largest second difference of
// the control points over the squared count. Not finite for a curve that is
// not.
inline double CurveLinesNeeded(const QPointF& P0, const QPointF& P1, const QPointF& P2, const QPointF& P3)
{
    const double DX = std::max(std::abs(P0.x() - 2 * P1.x() + P2.x()), std::abs(P1.x() - 2 * P2.x() + P3.x()));
    const double DY = std::max(std::abs(P0.y() - 2 * P1.y() + P2.y()), std::abs(P1.y() - 2 * P2.y() + P3.y()));
    return std::sqrt(0.75 * std::hypot(DX, DY) / CurveTolerance);
}
