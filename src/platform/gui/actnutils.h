#pragma once

// Small painting and input helpers of the action bars: a check mark, a
// triangular arrow, the raised inner edges of a button, the mouse buttons
// held now and the height of one menu row.

#include "graphics.h"
#include "types.h"

enum TScrollDirection : std::uint8_t { sdLeft, sdRight, sdUp, sdDown };

// A check mark Size pixels wide from Location (its top-left corner), three
// pixels thick: down from (0, Size / 2) to (Size / 3, Size / 2 + Size / 3),
// then up to (Size - 1, Size / 2 + Size / 3 - (Size - 1 - Size / 3)), each
// stroke repeated one and two pixels lower.
void DrawCheck(TCanvas& Canvas, TPoint Location, int Size, TColor Color);
// A solid triangle pointing in Direction: Size rows (or columns) from the
// base of 2 * Size - 1 pixels at Location to the one-pixel tip.
void DrawArrow(TCanvas& Canvas, TScrollDirection Direction, TPoint Location, int Size, TColor Color);
// The raised inner edge on the left (button highlight) and right (button
// shadow) sides of R, rows Top to Bottom - 1.
void DrawRaisedEdges(TCanvas& Canvas, const TRect& R);
// The mouse buttons held down now (ssLeft, ssRight, ssMiddle).
TShiftState MouseButtonsDown();
// The height of one menu row: the menu font's text height plus 8 pixels
// (4 above and 4 below), at least 18.
int MenuRowHeight(TCanvas& Canvas, const TFont& MenuFont);
