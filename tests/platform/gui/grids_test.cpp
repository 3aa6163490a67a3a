/*
 * Checks cell hit-testing, row selection and column resizing on a live grid with fixed pixel
 * sizes. The fixture shows a form holding a 3 by 20 grid, and each test sends it mouse or key
 * input and then reads back the state. The derived grid overrides two virtual hooks to record what
 * the base class reports while it paints and resizes. Those records fill up only as events run, so
 * a test must paint or drag before reading them.
 */
#include "grids.h"

#include "forms.h"
#include "guitest.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <set>

namespace {

class TTestGrid : public TDrawGrid
{
public:
    explicit TTestGrid(TComponent* AOwner) : TDrawGrid(AOwner) {}
    std::vector<int> SizingStarts;
    std::set<std::pair<int, int>> FixedCells;

protected:
    void ColumnSizingStarted(int ACol) override { SizingStarts.push_back(ACol); }
    void DrawCell(int ACol, int ARow, TRect Rect, TGridDrawState State) override
    {
        // A set, since the same cell may be painted more than once.
        if (State.Contains(gdFixed))
            FixedCells.insert({ACol, ARow});
        TDrawGrid::DrawCell(ACol, ARow, Rect, State);
    }
};

class DrawGrid : public testing::Test
{
protected:
    void SetUp() override
    {
        Form = new TForm(nullptr);
        Form->SetBounds(0, 0, 400, 300);
        Grid = new TTestGrid(Form);
        Grid->SetParent(Form);
        Grid->SetBounds(0, 0, 300, 200);
        Grid->SetScrollBars(ssNone);
        Grid->SetColCount(3);
        Grid->SetFixedCols(0);
        Grid->SetRowCount(20);
        Grid->SetDefaultRowHeight(16);
        // With no line width the column edges are plain sums: 10, 10 + 50 = 60 and 60 + 200 = 260.
        Grid->SetGridLineWidth(0);
        Grid->SetColWidths(0, 10);
        Grid->SetColWidths(1, 50);
        Grid->SetColWidths(2, 200);
        Grid->SetOptions({goFixedVertLine, goFixedHorzLine, goRangeSelect, goColSizing, goRowSelect});
        Form->Show();
    }
    void TearDown() override { delete Form; }

    TForm* Form = nullptr;
    TTestGrid* Grid = nullptr;
};

TEST_F(DrawGrid, CellsAtPointsAndTheirRectangles)
{
    // Right and bottom edges belong to the next cell: x 59 is still column 1 and 60 is column 2,
    // while y 31 is row 31 / 16 = 1.
    const struct { int X, Y, Col, Row; } Cases[] = {
        {5, 5, 0, 0}, {15, 5, 1, 0}, {60, 20, 2, 1}, {59, 31, 1, 1}, {100, 40, 2, 2}, {259, 10, 2, 0}, {270, 10, -1, -1}, {-1, 5, -1, -1},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::to_string(C.X) + "," + std::to_string(C.Y));
        int Col = 0, Row = 0;
        Grid->MouseToCell(C.X, C.Y, Col, Row);
        EXPECT_EQ(Col, C.Col);
        EXPECT_EQ(Row, C.Row);
    }
    EXPECT_EQ(Grid->CellRect(1, 2), Rect(10, 32, 60, 48));
    Grid->SetTopRow(5);
    EXPECT_EQ(Grid->CellRect(1, 2), TRect());      // scrolled away
    // Row 5 is now the first one below the 16-pixel header, so it spans 16 to 32.
    EXPECT_EQ(Grid->CellRect(1, 5), Rect(10, 16, 60, 32));
    EXPECT_EQ(Grid->CellRect(1, 0), Rect(10, 0, 60, 16));  // the header stays
}

TEST_F(DrawGrid, SelectsRowsAndRanges)
{
    ClickControlAt(Grid, 20, 40);  // row 2
    EXPECT_EQ(Grid->Row(), 2);
    // The click lands in column 1, yet goRowSelect widens the selection to columns 0 to 2.
    EXPECT_EQ(Grid->Selection(), (TGridRect{0, 2, 2, 2}));
    PressKey(Grid, VK_DOWN, {ssShift});
    PressKey(Grid, VK_DOWN, {ssShift});
    EXPECT_EQ(Grid->Selection(), (TGridRect{0, 2, 2, 4}));
    ClickControlAt(Grid, 20, 5);  // the header is no row to select
    EXPECT_EQ(Grid->Row(), 4);
}

TEST_F(DrawGrid, DraggingAColumnEdgeSizesItAndSaysWhenItStarts)
{
    // Rendering the widget runs DrawCell, which fills FixedCells.
    Grid->Widget()->grab();
    EXPECT_TRUE(Grid->FixedCells.count({2, 0}));
    EXPECT_FALSE(Grid->FixedCells.count({2, 1}));

    QPoint P(60, 8);  // the right edge of column 1 in the header
    QMouseEvent Press(QEvent::MouseButtonPress, QPointF(P), QPointF(Grid->Widget()->mapToGlobal(P)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Grid->Widget(), &Press);
    QPoint To(90, 8);
    QMouseEvent Move(QEvent::MouseMove, QPointF(To), QPointF(Grid->Widget()->mapToGlobal(To)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Grid->Widget(), &Move);
    QMouseEvent Release(QEvent::MouseButtonRelease, QPointF(To), QPointF(Grid->Widget()->mapToGlobal(To)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(Grid->Widget(), &Release);

    EXPECT_EQ(Grid->SizingStarts, std::vector<int>{1});
    // The drag goes from x 60 to 90, so the width grows from 50 to 80.
    EXPECT_EQ(Grid->ColWidths(1), 80);
    EXPECT_EQ(Grid->Row(), 1);  // sizing selects nothing
}

} // namespace
