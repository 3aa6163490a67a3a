/*
 * Draws a cell grid that scrolls by whole rows and columns past a fixed header. ColLeft and RowTop
 * turn cell indices into client pixels for painting, and MouseToCell goes the other way. Mouse,
 * keys, SetRow and SetCol move the current cell through MoveCurrent, which may scroll. Scroll
 * messages, the wheel and MoveCurrent change the view through SetTopRow and SetLeftCol, which
 * clamp, so their callers may pass values out of range.
 */
#include "grids.h"

#include "controls_p.h"
#include "forms.h"

#include <algorithm>

namespace {

// A name's position is its enum value, so this list must keep the order of TGridOption.
constexpr const char* GridOptionNames[] = {
    "goFixedVertLine", "goFixedHorzLine", "goVertLine", "goHorzLine", "goRangeSelect", "goDrawFocusSelected",
    "goRowSizing", "goColSizing", "goRowMoving", "goColMoving", "goEditing", "goTabs", "goRowSelect",
    "goAlwaysShowEditor", "goThumbTracking"};
constexpr TTypeInfo GridOptionType = MakeEnumType("TGridOption", GridOptionNames);
constexpr TTypeInfo GridOptionsType = MakeSetType("TGridOptions", GridOptionType);
constexpr const char* ScrollStyleNames[] = {"ssNone", "ssHorizontal", "ssVertical", "ssBoth"};
constexpr TTypeInfo ScrollStyleType = MakeEnumType("TScrollStyle", ScrollStyleNames);
constexpr TTypeInfo DrawCellType = MakeMethodType("TDrawCellEvent");
constexpr TTypeInfo SelectCellType = MakeMethodType("TSelectCellEvent");

// The defaults repeat the starting values of a new TDrawGrid, such as 5 columns of 64 pixels, so a
// changed initializer in the class needs the same change here.
constexpr TPropInfo GridProps[] = {
    Property<&TDrawGrid::ColCount, &TDrawGrid::SetColCount>("ColCount", TypeInfoInteger).WithDefault(5),
    Property<&TDrawGrid::DefaultColWidth, &TDrawGrid::SetDefaultColWidth>("DefaultColWidth", TypeInfoInteger).WithDefault(64),
    Property<&TDrawGrid::DefaultRowHeight, &TDrawGrid::SetDefaultRowHeight>("DefaultRowHeight", TypeInfoInteger).WithDefault(24),
    Property<&TDrawGrid::FixedCols, &TDrawGrid::SetFixedCols>("FixedCols", TypeInfoInteger).WithDefault(1),
    Property<&TDrawGrid::FixedRows, &TDrawGrid::SetFixedRows>("FixedRows", TypeInfoInteger).WithDefault(1),
    Property<&TDrawGrid::GridLineWidth, &TDrawGrid::SetGridLineWidth>("GridLineWidth", TypeInfoInteger).WithDefault(1),
    Property<&TDrawGrid::Options, &TDrawGrid::SetOptions>("Options", GridOptionsType),
    Property<&TDrawGrid::RowCount, &TDrawGrid::SetRowCount>("RowCount", TypeInfoInteger).WithDefault(5),
    Property<&TDrawGrid::ScrollBars, &TDrawGrid::SetScrollBars>("ScrollBars", ScrollStyleType).WithDefault(ssBoth),
    EventProperty<&TDrawGrid::OnDrawCell>("OnDrawCell", DrawCellType),
    EventProperty<&TDrawGrid::OnSelectCell>("OnSelectCell", SelectCellType),
    EventProperty<&TDrawGrid::OnTopLeftChanged>("OnTopLeftChanged", TypeInfoNotifyEvent),
};

// How near a column's right edge the mouse must be to drag it.
constexpr int SizingReach = 3;

} // namespace

constinit const TClassInfo TDrawGrid::ClassInfo = MakeClassInfo<TDrawGrid>("TDrawGrid", &TCustomControl::ClassInfo, GridProps);

TDrawGrid::TDrawGrid(TComponent* AOwner) : TCustomControl(AOwner), FColWidths(5, 64)
{
    SetColor(clWindow);
    SetBounds(0, 0, 320, 120);
    SetTabStop(true);
}

void TDrawGrid::SetColCount(int Value)
{
    // Remaining columns keep their widths and added ones get the default. The minimum of 1 comes
    // before the cast, since a negative count would turn into a huge size.
    FColWidths.resize(static_cast<std::size_t>(std::max(Value, 1)), FDefaultColWidth);
    FSelection.Right = std::min(FSelection.Right, ColCount() - 1);
    UpdateScrollBars();
    Invalidate();
}

void TDrawGrid::SetRowCount(int Value)
{
    // Set first because MoveCurrent clamps to it: going from 5 rows to 3 with row 4 current asks
    // for a move to row 2.
    FRowCount = std::max(Value, 1);
    if (FCurrent.Y >= FRowCount)
        MoveCurrent(FCurrent.X, FRowCount - 1, false);
    FTopRow = std::clamp(FTopRow, FFixedRows, std::max(FRowCount - 1, FFixedRows));
    UpdateScrollBars();
    Invalidate();
}

void TDrawGrid::SetFixedCols(int Value)
{
    // One column always stays outside the fixed part: with 5 columns, a value of 9 becomes 4.
    FFixedCols = std::clamp(Value, 0, ColCount() - 1);
    // The view returns to the first scrollable column, and the selection shrinks to the current
    // cell. Neither SelectCell nor TopLeftChanged is called.
    FLeftCol = FFixedCols;
    FCurrent.X = std::max(FCurrent.X, FFixedCols);
    FAnchor = FCurrent;
    FSelection = {FCurrent.X, FCurrent.Y, FCurrent.X, FCurrent.Y};
    Invalidate();
}

void TDrawGrid::SetFixedRows(int Value)
{
    FFixedRows = std::clamp(Value, 0, FRowCount - 1);
    FTopRow = FFixedRows;
    FCurrent.Y = std::max(FCurrent.Y, FFixedRows);
    FAnchor = FCurrent;
    FSelection = {FCurrent.X, FCurrent.Y, FCurrent.X, FCurrent.Y};
    Invalidate();
}

void TDrawGrid::SetDefaultColWidth(int Value)
{
    FDefaultColWidth = Value;
    // This overwrites widths set one by one or dragged, so set the default before single widths.
    std::fill(FColWidths.begin(), FColWidths.end(), Value);
    Invalidate();
}

void TDrawGrid::SetDefaultRowHeight(int Value)
{
    // A height of at least 1 keeps the row step above zero, and VisibleRowCount and MouseToCell
    // divide by that step.
    FDefaultRowHeight = std::max(Value, 1);
    UpdateScrollBars();
    Invalidate();
}

int TDrawGrid::ColWidths(int Col) const
{
    return Col >= 0 && Col < ColCount() ? FColWidths[static_cast<std::size_t>(Col)] : 0;
}

void TDrawGrid::SetColWidths(int Col, int Value)
{
    // An unchanged width stops here, so ColWidthsChanged and the repaint are not triggered for
    // nothing during a drag.
    if (Col < 0 || Col >= ColCount() || FColWidths[static_cast<std::size_t>(Col)] == Value)
        return;
    FColWidths[static_cast<std::size_t>(Col)] = std::max(Value, 0);
    ColWidthsChanged();
    UpdateScrollBars();
    Invalidate();
}

void TDrawGrid::SetGridLineWidth(int Value)
{
    FGridLineWidth = std::max(Value, 0);
    Invalidate();
}

void TDrawGrid::SetOptions(TGridOptions Value)
{
    FOptions = Value;
    if (Value.Contains(goRowSelect))
        FSelection = {FFixedCols, FSelection.Top, ColCount() - 1, FSelection.Bottom};
    Invalidate();
}

void TDrawGrid::SetScrollBars(TScrollStyle Value)
{
    FScrollBars = Value;
    UpdateScrollBars();
}

int TDrawGrid::VisibleRowCount() const
{
    // Only whole rows below the header count. With a client height of 120, rows of 24 and a line
    // of 1, that is (120 - 25) / 25 = 3. A client area smaller than the header gives 0.
    const int Fixed = FFixedRows * (FDefaultRowHeight + FGridLineWidth);
    return std::max((ClientHeight() - Fixed) / (FDefaultRowHeight + FGridLineWidth), 0);
}

// Adds up the fixed columns, then goes on from FLeftCol. With one fixed column, FLeftCol 3, widths
// of 64 and a line of 1, column 0 is at 0, column 3 at 65 and column 4 at 130, while columns 1 and
// 2 give -1.
int TDrawGrid::ColLeft(int Col) const
{
    int X = 0;
    for (int C = 0; C < FFixedCols; ++C) {
        if (C == Col)
            return X;
        X += ColWidths(C) + FGridLineWidth;
    }
    if (Col < FLeftCol)
        return -1;
    for (int C = FLeftCol; C < Col; ++C)
        X += ColWidths(C) + FGridLineWidth;
    return X;
}

// Rows share one height, so no loop is needed. With a step of 25, one fixed row and FTopRow 3, row
// 2 gives -1 and row 4 is at 25 + 25 = 50.
int TDrawGrid::RowTop(int Row) const
{
    const int Step = FDefaultRowHeight + FGridLineWidth;
    if (Row < FFixedRows)
        return Row * Step;
    if (Row < FTopRow)
        return -1;
    return FFixedRows * Step + (Row - FTopRow) * Step;
}

TRect TDrawGrid::CellRect(int ACol, int ARow) const
{
    if (ACol < 0 || ACol >= ColCount() || ARow < 0 || ARow >= FRowCount)
        return {};
    const int X = ColLeft(ACol);
    const int Y = RowTop(ARow);
    // A cell that starts inside the client area gets its full rectangle, even where it runs past
    // the edge.
    if (X < 0 || Y < 0 || X >= ClientWidth() || Y >= ClientHeight())
        return {};
    return Rect(X, Y, X + ColWidths(ACol), Y + FDefaultRowHeight);
}

void TDrawGrid::MouseToCell(int X, int Y, int& ACol, int& ARow) const
{
    ACol = -1;
    ARow = -1;
    for (int C = 0; C < ColCount(); ++C) {
        const int L = ColLeft(C);
        if (L >= 0 && X >= L && X < L + ColWidths(C) + FGridLineWidth) {
            ACol = C;
            break;
        }
    }
    const int Step = FDefaultRowHeight + FGridLineWidth;
    if (Y < 0)
        return;
    const int Fixed = FFixedRows * Step;
    // Rows count from 0 inside the header and from FTopRow below it. With a step of 25, one fixed
    // row and FTopRow 4, Y 60 gives 4 + 35 / 25 = 5.
    const int R = Y < Fixed ? Y / Step : FTopRow + (Y - Fixed) / Step;
    if (ACol >= 0 && R < FRowCount)
        ARow = R;
    else
        ACol = -1;
}

int TDrawGrid::SizingColumnAt(int X, int Y) const
{
    if (!FOptions.Contains(goColSizing) || Y >= FFixedRows * (FDefaultRowHeight + FGridLineWidth))
        return -1;
    for (int C = 0; C < ColCount(); ++C) {
        const int L = ColLeft(C);
        if (L < 0)
            continue;
        const int Edge = L + ColWidths(C);
        // The reach runs both ways: an edge at 64 answers to X 61 to 67. With two narrow columns
        // in reach, the left one wins.
        if (std::abs(X - Edge) <= SizingReach)
            return C;
    }
    return -1;
}

void TDrawGrid::SetRow(int Value)
{
    MoveCurrent(FCurrent.X, Value, false);
}

void TDrawGrid::SetCol(int Value)
{
    MoveCurrent(Value, FCurrent.Y, false);
}

void TDrawGrid::SetSelection(TGridRect Value)
{
    // The current cell and the anchor stay, so a later Shift move extends from the old anchor.
    // SelectCell is not asked.
    FSelection = Value;
    if (FOptions.Contains(goRowSelect)) {
        FSelection.Left = FFixedCols;
        FSelection.Right = ColCount() - 1;
    }
    Invalidate();
}

void TDrawGrid::SetTopRow(int Value)
{
    Value = std::clamp(Value, FFixedRows, std::max(FRowCount - 1, FFixedRows));
    // A scroll that is already at its limit ends here, so TopLeftChanged reports real moves only.
    if (Value == FTopRow)
        return;
    FTopRow = Value;
    UpdateScrollBars();
    Invalidate();
    TopLeftChanged();
}

void TDrawGrid::SetLeftCol(int Value)
{
    Value = std::clamp(Value, FFixedCols, std::max(ColCount() - 1, FFixedCols));
    if (Value == FLeftCol)
        return;
    FLeftCol = Value;
    UpdateScrollBars();
    Invalidate();
    TopLeftChanged();
}

// Clamps first, so SelectCell is asked about the cell that would really become current. A refusal
// leaves the cell, selection and scroll position as they were.
void TDrawGrid::MoveCurrent(int ACol, int ARow, bool Extend)
{
    ACol = std::clamp(ACol, FFixedCols, ColCount() - 1);
    ARow = std::clamp(ARow, FFixedRows, FRowCount - 1);
    if (!SelectCell(ACol, ARow))
        return;
    FCurrent = {ACol, ARow};
    // The anchor is the corner that stays put while a range grows. Extending from column 3, row 4
    // to column 2, row 6 selects columns 2 to 3 and rows 4 to 6.
    if (!Extend || !FOptions.Contains(goRangeSelect))
        FAnchor = FCurrent;
    FSelection = {std::min(FAnchor.X, ACol), std::min(FAnchor.Y, ARow), std::max(FAnchor.X, ACol),
                  std::max(FAnchor.Y, ARow)};
    if (FOptions.Contains(goRowSelect)) {
        FSelection.Left = FFixedCols;
        FSelection.Right = ColCount() - 1;
    }
    // Scrolls just far enough. With 3 visible rows and FTopRow 1, moving to row 7 sets FTopRow to
    // 5, which makes row 7 the last whole row in view.
    if (ARow < FTopRow)
        SetTopRow(ARow);
    else if (VisibleRowCount() > 0 && ARow >= FTopRow + VisibleRowCount())
        SetTopRow(ARow - VisibleRowCount() + 1);
    Invalidate();
}

void TDrawGrid::DrawCell(int ACol, int ARow, TRect Rect, TGridDrawState State)
{
    OnDrawCell(this, ACol, ARow, Rect, State);
}

bool TDrawGrid::SelectCell(int ACol, int ARow)
{
    // A handler that leaves CanSelect alone permits the move.
    bool CanSelect = true;
    OnSelectCell(this, ACol, ARow, CanSelect);
    return CanSelect;
}

void TDrawGrid::ColumnSizingStarted(int) {}

void TDrawGrid::ColWidthsChanged() {}

void TDrawGrid::TopLeftChanged()
{
    OnTopLeftChanged(this);
}

void TDrawGrid::Paint()
{
    TCanvas& C = Canvas();
    for (int R = 0; R < FRowCount; ++R) {
        const int Y = RowTop(R);
        if (Y < 0)
            continue;
        if (Y >= ClientHeight())
            break;
        for (int Col = 0; Col < ColCount(); ++Col) {
            const int X = ColLeft(Col);
            if (X < 0)
                continue;
            if (X >= ClientWidth())
                break;
            const TRect Cell = Rect(X, Y, X + ColWidths(Col), Y + FDefaultRowHeight);
            TGridDrawState State;
            const bool Fixed = R < FFixedRows || Col < FFixedCols;
            if (Fixed)
                State.Include(gdFixed);
            else if (R >= FSelection.Top && R <= FSelection.Bottom && Col >= FSelection.Left && Col <= FSelection.Right)
                State.Include(gdSelected);
            if (Col == FCurrent.X && R == FCurrent.Y && Focused())
                State.Include(gdFocused);
            // Set again for each cell, or the highlight text color of a selected cell would carry
            // over to the next one.
            C.Font().Assign(&Font());
            C.Brush().SetStyle(bsSolid);
            C.Brush().SetColor(Fixed ? clBtnFace : State.Contains(gdSelected) ? clHighlight : Color());
            if (State.Contains(gdSelected))
                C.Font().SetColor(clHighlightText);
            // The background goes down before DrawCell so that a handler paints on top of it. The
            // grid lines follow at Cell.Right and Cell.Bottom.
            C.FillRect(Cell);
            DrawCell(Col, R, Cell, State);
            if (FGridLineWidth > 0) {
                const bool Vert = Fixed ? FOptions.Contains(goFixedVertLine) : FOptions.Contains(goVertLine);
                const bool Horz = Fixed ? FOptions.Contains(goFixedHorzLine) : FOptions.Contains(goHorzLine);
                C.Pen().SetColor(Fixed ? clBlack : clSilver);
                C.Pen().SetWidth(1);
                if (Vert) {
                    C.MoveTo(Cell.Right, Cell.Top);
                    C.LineTo(Cell.Right, Cell.Bottom + 1);
                }
                if (Horz) {
                    C.MoveTo(Cell.Left, Cell.Bottom);
                    C.LineTo(Cell.Right + 1, Cell.Bottom);
                }
            }
        }
    }
}

void TDrawGrid::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (!Focused())
        SetFocus();
    if (Button == mbLeft) {
        // Edges are tested before cells, because the strip around an edge also lies inside header
        // cells.
        const int Sizing = SizingColumnAt(X, Y);
        if (Sizing >= 0) {
            FSizingCol = Sizing;
            FSizingStartX = X;
            FSizingStartWidth = ColWidths(Sizing);
            ColumnSizingStarted(Sizing);
        } else {
            int ACol = 0, ARow = 0;
            MouseToCell(X, Y, ACol, ARow);
            if (ACol >= FFixedCols && ARow >= FFixedRows)
                MoveCurrent(ACol, ARow, Shift.Contains(ssShift));
        }
    }
    TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TDrawGrid::MouseMove(TShiftState Shift, int X, int Y)
{
    if (FSizingCol >= 0) {
        // Works from the values saved at the press, not from the last move. Grabbed at X 130 with
        // width 64, a move to X 150 gives 84. Dragging stops at 1 pixel.
        SetColWidths(FSizingCol, std::max(FSizingStartWidth + X - FSizingStartX, 1));
    } else if (Shift.Contains(ssLeft) && FOptions.Contains(goRangeSelect)) {
        int ACol = 0, ARow = 0;
        MouseToCell(X, Y, ACol, ARow);
        if (ACol >= FFixedCols && ARow >= FFixedRows)
            MoveCurrent(ACol, ARow, true);
    }
    Widget()->setCursor(QtCursorOf(FSizingCol >= 0 || SizingColumnAt(X, Y) >= 0 ? crHSplit : Cursor()));
    TCustomControl::MouseMove(Shift, X, Y);
}

void TDrawGrid::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    // Read before FSizingCol is reset, so the end of a column drag does not count as a click.
    const bool Clicked = Button == mbLeft && FSizingCol < 0;
    FSizingCol = -1;
    TCustomControl::MouseUp(Button, Shift, X, Y);
    if (Clicked)
        Click();
}

void TDrawGrid::KeyDown(std::uint16_t& Key, TShiftState Shift)
{
    TCustomControl::KeyDown(Key, Shift);
    const bool Extend = Shift.Contains(ssShift);
    const int Page = std::max(VisibleRowCount(), 1);
    switch (Key) {
    case VK_UP: MoveCurrent(FCurrent.X, FCurrent.Y - 1, Extend); break;
    case VK_DOWN: MoveCurrent(FCurrent.X, FCurrent.Y + 1, Extend); break;
    case VK_LEFT: MoveCurrent(FCurrent.X - 1, FCurrent.Y, Extend); break;
    case VK_RIGHT: MoveCurrent(FCurrent.X + 1, FCurrent.Y, Extend); break;
    case VK_PRIOR: MoveCurrent(FCurrent.X, FCurrent.Y - Page, Extend); break;
    case VK_NEXT: MoveCurrent(FCurrent.X, FCurrent.Y + Page, Extend); break;
    case VK_HOME: MoveCurrent(FCurrent.X, FFixedRows, Extend); break;
    case VK_END: MoveCurrent(FCurrent.X, FRowCount - 1, Extend); break;
    // Other keys leave with Key unchanged, while a key the grid used is set to 0 to mark it as
    // handled.
    default: return;
    }
    Key = 0;
}

void TDrawGrid::WndProc(TMessage& Message)
{
    if (Message.Msg != WM_VSCROLL && Message.Msg != WM_HSCROLL) {
        TCustomControl::WndProc(Message);
        return;
    }
    const bool Vertical = Message.Msg == WM_VSCROLL;
    const int Current = Vertical ? FTopRow : FLeftCol;
    const int Page = Vertical ? std::max(VisibleRowCount(), 1) : 1;
    int Target = Current;
    switch (LoWord(Message.WParam)) {
    case SB_LINEUP: --Target; break;
    case SB_LINEDOWN: ++Target; break;
    case SB_PAGEUP: Target -= Page; break;
    case SB_PAGEDOWN: Target += Page; break;
    case SB_THUMBTRACK:
    // The thumb position is already a row or column index, because UpdateScrollBars sets the bar's
    // range in those units.
    case SB_THUMBPOSITION: Target = static_cast<int>(HiWord(Message.WParam)); break;
    case SB_TOP: Target = 0; break;
    case SB_BOTTOM: Target = Vertical ? FRowCount : ColCount(); break;
    default: return;
    }
    if (Vertical)
        SetTopRow(Target);
    else
        SetLeftCol(Target);
}

bool TDrawGrid::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos)
{
    if (TCustomControl::DoMouseWheel(Shift, WheelDelta, MousePos))
        return true;
    // One wheel notch of 120 scrolls 3 rows, and a positive delta goes towards the top.
    SetTopRow(FTopRow - WheelDelta / 40);
    return true;
}

void TDrawGrid::Resize()
{
    TCustomControl::Resize();
    UpdateScrollBars();
}

void TDrawGrid::UpdateScrollBars()
{
    const bool V = FScrollBars == ssVertical || FScrollBars == ssBoth;
    const bool H = FScrollBars == ssHorizontal || FScrollBars == ssBoth;
    const int Page = VisibleRowCount();
    // With 5 rows, 1 fixed and 3 in view, 4 > 3 shows the bar with a range of 1 to 4.
    if (V && FRowCount - FFixedRows > Page)
        SetScrollInfo(SB_VERT, {FFixedRows, FRowCount - 1, static_cast<unsigned>(std::max(Page, 1)), FTopRow});
    else if (ScrollBarVisible(SB_VERT))
        ShowScrollBar(SB_VERT, false);
    // Scrolled-away columns count too, so the bar does not vanish while scrolling. Five columns of
    // 64 + 1 need 325 pixels, more than a client width of 320.
    int Total = 0;
    for (int W : FColWidths)
        Total += W + FGridLineWidth;
    if (H && Total > ClientWidth())
        SetScrollInfo(SB_HORZ, {FFixedCols, ColCount() - 1, 1, FLeftCol});
    else if (ScrollBarVisible(SB_HORZ))
        ShowScrollBar(SB_HORZ, false);
}

void RegisterGrids()
{
    RegisterClasses({&TDrawGrid::ClassInfo});
}
