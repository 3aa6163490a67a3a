#pragma once

// The edge a window draws around its client area, as the platform's window
// styles give it: none, a border (a single line), a sunken edge (the
// three-dimensional look), or a border with a sunken edge inside it. The
// edge takes its width from each side of the control's bounds; the
// control's widget, its client area, lies inside it, so that painting,
// mouse positions and ClientRect all count from the client area.

#include <cstdint>

class QWidget;
class TWinControl;

enum TClientEdge : std::uint8_t { ceNone, ceSingle, ceSunken, ceSingleSunken };

void SetClientEdge(TWinControl& Control, TClientEdge Edge);
// ceNone until an edge is set.
TClientEdge ClientEdge(const TWinControl& Control);
// How many pixels of each side the edge takes.
int ClientEdgeWidth(TClientEdge Edge);
// How far inside its control's bounds a control's widget lies: the width of
// the edge set on it, 0 without one.
int ClientEdgeWidthOf(const QWidget* Widget);
