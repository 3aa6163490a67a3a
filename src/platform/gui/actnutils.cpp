/*
 * Paints the small glyphs and edges of the action bars and answers two input and measuring
 * questions; no state is kept between calls, but DrawCheck leaves the canvas's pen changed.
 */
#include "actnutils.h"

#include <QGuiApplication>

#include <algorithm>

namespace {

void Line(TCanvas& Canvas, int X1, int Y1, int X2, int Y2)
{
    Canvas.MoveTo(X1, Y1);
    Canvas.LineTo(X2, Y2);
    Canvas.SetPixels(X2, Y2, Canvas.Pen().Color()); // the end point too
}

} // namespace

void DrawCheck(TCanvas& Canvas, TPoint Location, int Size, TColor Color)
{
    // Below 3, Third is 0 and the short stroke would shrink to a point.
    if (Size < 3)
        return;
    Canvas.Pen().SetColor(Color);
    Canvas.Pen().SetWidth(1);
    const int X = Location.X, Y = Location.Y;
    const int Third = Size / 3, Middle = Size / 2;
    // Size 9 strokes (0,4) to (3,7) to (8,2), then repeats lower, so the mark's last row is 9.
    for (int K = 0; K < 3; ++K) {
        Line(Canvas, X, Y + Middle + K, X + Third, Y + Middle + Third + K);
        Line(Canvas, X + Third, Y + Middle + Third + K, X + Size - 1, Y + Middle + Third - (Size - 1 - Third) + K);
    }
}

void DrawArrow(TCanvas& Canvas, TScrollDirection Direction, TPoint Location, int Size, TColor Color)
{
    for (int I = 0; I < Size; ++I) {
        // Each step loses a pixel at both ends: Size 4 fills 0-6, 1-5, 2-4, then 3.
        const int From = I, To = 2 * Size - 2 - I;
        for (int J = From; J <= To; ++J) {
            switch (Direction) {
            case sdDown: Canvas.SetPixels(Location.X + J, Location.Y + I, Color); break;
            // Counted from the far side, so Location stays the top-left corner.
            case sdUp: Canvas.SetPixels(Location.X + J, Location.Y + Size - 1 - I, Color); break;
            case sdRight: Canvas.SetPixels(Location.X + I, Location.Y + J, Color); break;
            case sdLeft: Canvas.SetPixels(Location.X + Size - 1 - I, Location.Y + J, Color); break;
            }
        }
    }
}

void DrawRaisedEdges(TCanvas& Canvas, const TRect& R)
{
    for (int Y = R.Top; Y < R.Bottom; ++Y) {
        Canvas.SetPixels(R.Left, Y, ColorToRGB(clBtnHighlight));
        Canvas.SetPixels(R.Right - 1, Y, ColorToRGB(clBtnShadow));
    }
}

TShiftState MouseButtonsDown()
{
    TShiftState State;
    // Qt's state as of the last mouse event it processed.
    const Qt::MouseButtons Buttons = QGuiApplication::mouseButtons();
    if (Buttons & Qt::LeftButton) State.Include(ssLeft);
    if (Buttons & Qt::RightButton) State.Include(ssRight);
    if (Buttons & Qt::MiddleButton) State.Include(ssMiddle);
    return State;
}

int MenuRowHeight(TCanvas& Canvas, const TFont& MenuFont)
{
    TFont Saved;
    // Measuring needs the menu font on the canvas, so the caller's is put back afterwards.
    Saved.Assign(&Canvas.Font());
    Canvas.Font().Assign(&MenuFont);
    const int Text = Canvas.TextHeight("Wg");
    Canvas.Font().Assign(&Saved);
    // Text 13 high gives 21; 9 gives 17, raised to 18.
    return std::max(Text + 8, 18);
}
