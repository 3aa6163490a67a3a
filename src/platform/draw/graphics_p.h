#pragma once

// Shared by the sources of the graphics unit only.

#include "graphics.h"

#include <QColor>
#include <QRect>

// The Qt colour of a colour (system colours resolved).
QColor QtColor(TColor Color);
// The colour of a Qt RGB value (its alpha dropped).
TColor ColorFromQt(unsigned Rgb);
// The Qt rectangle of a rectangle.
inline QRect ToQt(const TRect& R)
{
    return QRect(R.Left, R.Top, R.Width(), R.Height());
}

// The picture format registry, made and freed with the graphics unit.
void InitializePictureFormats();
void FinalizePictureFormats();
