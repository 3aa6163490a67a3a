#pragma once

// What the monitor's drawn grids (the SQL trace grid and the XML tree grid)
// share: one column stretched over the width the others leave, and the start
// and end of drawing a cell.

#include "grids.h"

#include <string_view>

class TCanvas;

// Column Col takes the client width the columns before it leave, and as
// much again beyond it, so that its long texts can be scrolled into view.
void StretchGridColumn(TDrawGrid& Grid, int Col);
// The plain look a cell starts from: window colours, no font style.
void ClearGridCell(TCanvas& Canvas);
// Writes Text in Rect, in the colours of a selected or a fixed cell when
// State says so, else in those the canvas holds.
void DrawGridCellText(TCanvas& Canvas, const TRect& Rect, TGridDrawState State, std::string_view Text);
