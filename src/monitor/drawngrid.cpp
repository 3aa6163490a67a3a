#include "drawngrid.h"

#include "dialogs.h"
#include "graphics.h"

namespace {

// Client width the stretched column gets beyond the others.
constexpr int StretchSlack = 10000;

} // namespace

void StretchGridColumn(TDrawGrid& Grid, int Col)
{
    int Others = 0;
    for (int Before = 0; Before < Col; ++Before)
        Others += Grid.ColWidths(Before);
    Grid.SetColWidths(Col, Grid.ClientWidth() - Others + StretchSlack);
}

void ClearGridCell(TCanvas& Canvas)
{
    Canvas.Font().SetStyle({});
    Canvas.Font().SetColor(clWindowText);
    Canvas.Brush().SetColor(clWindow);
}

void DrawGridCellText(TCanvas& Canvas, const TRect& Rect, TGridDrawState State, std::string_view Text)
{
    if (State.Contains(gdSelected)) {
        Canvas.Font().SetColor(clHighlightText);
        Canvas.Brush().SetColor(clHighlight);
    }
    if (State.Contains(gdFixed)) {
        Canvas.Font().SetColor(clMenuText);
        Canvas.Brush().SetColor(clMenu);
    }
    // A server's text in a cell may run to megabytes, laid out at each paint.
    Canvas.TextRect(Rect, Rect.Left, Rect.Top, BoxText(Text));
}
