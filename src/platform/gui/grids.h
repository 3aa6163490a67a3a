/*
 * Keeps the grid's state as a vector of column widths, one shared row height, a current cell, an
 * anchor and a selection. Public setters change that state and ask for a repaint, while the
 * protected virtual methods let a descendant draw cells, refuse a selection or follow sizing and
 * scrolling. Column and row indices start at 0 and include the fixed ones.
 */
#pragma once

// The drawn grid: fixed header rows and columns, column widths the user
// may drag (the grid says when sizing starts), cells painted by OnDrawCell,
// the cell at a point, and row or range selection.

#include "controls.h"
#include "stdctrls.h"

#include <vector>

// The values index the name table in grids.cpp, so a new option must be added in both places at
// the same position.
enum TGridOption : std::uint8_t {
    goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect, goDrawFocusSelected, goRowSizing,
    goColSizing, goRowMoving, goColMoving, goEditing, goTabs, goRowSelect, goAlwaysShowEditor, goThumbTracking
};
using TGridOptions = TSet<TGridOption, 16>;
// Paint marks a cell gdFixed or gdSelected, not both, and may add gdFocused for the current cell.
enum TGridDrawStateItem : std::uint8_t { gdSelected, gdFocused, gdFixed };
using TGridDrawState = TSet<TGridDrawStateItem, 4>;

// Holds cell indices, and all four bounds are inclusive: 1, 1, 1, 1 is a single cell.
struct TGridRect
{
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    bool operator==(const TGridRect&) const = default;
};

using TDrawCellEvent = TMethod<void(TObject* Sender, int ACol, int ARow, TRect Rect, TGridDrawState State)>;
using TSelectCellEvent = TMethod<void(TObject* Sender, int ACol, int ARow, bool& CanSelect)>;

class TDrawGrid : public TCustomControl
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TDrawGrid(TComponent* AOwner);

    // The vector's size is the only record of the column count, so the two cannot disagree.
    int ColCount() const { return static_cast<int>(FColWidths.size()); }
    void SetColCount(int Value);
    int RowCount() const { return FRowCount; }
    void SetRowCount(int Value);
    int FixedCols() const { return FFixedCols; }
    void SetFixedCols(int Value);
    int FixedRows() const { return FFixedRows; }
    void SetFixedRows(int Value);
    int DefaultColWidth() const { return FDefaultColWidth; }
    void SetDefaultColWidth(int Value);
    int DefaultRowHeight() const { return FDefaultRowHeight; }
    void SetDefaultRowHeight(int Value);
    int ColWidths(int Col) const;
    void SetColWidths(int Col, int Value);
    int GridLineWidth() const { return FGridLineWidth; }
    void SetGridLineWidth(int Value);
    TGridOptions Options() const { return FOptions; }
    void SetOptions(TGridOptions Value);
    TScrollStyle ScrollBars() const { return FScrollBars; }
    void SetScrollBars(TScrollStyle Value);

    int Row() const { return FSelection.Top == FSelection.Bottom ? FCurrent.Y : FCurrent.Y; }
    void SetRow(int Value);
    int Col() const { return FCurrent.X; }
    void SetCol(int Value);
    TGridRect Selection() const { return FSelection; }
    void SetSelection(TGridRect Value);
    int TopRow() const { return FTopRow; }
    void SetTopRow(int Value);
    int LeftCol() const { return FLeftCol; }
    void SetLeftCol(int Value);
    int VisibleRowCount() const;

    // The cell under a client point; -1, -1 outside every cell.
    void MouseToCell(int X, int Y, int& ACol, int& ARow) const;
    // The cell's rectangle; empty when it does not show.
    TRect CellRect(int ACol, int ARow) const;

    TDrawCellEvent OnDrawCell;
    TSelectCellEvent OnSelectCell;
    TNotifyEvent OnTopLeftChanged;

protected:
    virtual void DrawCell(int ACol, int ARow, TRect Rect, TGridDrawState State);
    // Called by MoveCurrent before anything changes. Returning false cancels the move.
    virtual bool SelectCell(int ACol, int ARow);
    // The user pressed on a column's right edge and starts dragging it.
    virtual void ColumnSizingStarted(int ACol);
    // Called from SetColWidths after the new width is stored, also during a drag, but not when
    // SetDefaultColWidth or SetColCount changes widths.
    virtual void ColWidthsChanged();
    virtual void TopLeftChanged();

    void Paint() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void KeyDown(std::uint16_t& Key, TShiftState Shift) override;
    void WndProc(TMessage& Message) override;
    void Resize() override;
    bool DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) override;
    // MouseUp calls Click itself, so that it can leave out column drags.
    bool ClicksOnRelease() const override { return false; }

private:
    int ColLeft(int Col) const;  // -1 when scrolled away
    int RowTop(int Row) const;
    // The column whose right edge is within reach of X in the header; -1 when none.
    int SizingColumnAt(int X, int Y) const;
    void MoveCurrent(int ACol, int ARow, bool Extend);
    void UpdateScrollBars();

    std::vector<int> FColWidths;
    int FRowCount = 5;
    int FFixedCols = 1;
    int FFixedRows = 1;
    int FDefaultColWidth = 64;
    int FDefaultRowHeight = 24;
    int FGridLineWidth = 1;
    // goColSizing is not among the defaults, so columns can be dragged only after it is set.
    TGridOptions FOptions{goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect};
    TScrollStyle FScrollBars = ssBoth;
    // X is the column and Y the row, here and in FAnchor.
    TPoint FCurrent{1, 1};
    TPoint FAnchor{1, 1};
    TGridRect FSelection{1, 1, 1, 1};
    // The first scrollable row in view, directly below the fixed rows. FLeftCol is the same for
    // columns.
    int FTopRow = 1;
    int FLeftCol = 1;
    // The column being dragged, or -1 when none is. The two fields below have meaning only during
    // a drag.
    int FSizingCol = -1;
    int FSizingStartX = 0;
    int FSizingStartWidth = 0;
};

void RegisterGrids();
