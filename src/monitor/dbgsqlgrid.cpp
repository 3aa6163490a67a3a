/*
 * Gathers the query messages of a trace document into blocks and shows them in a grid. A block
 * takes one header row, plus one row for each of its text lines while it is expanded.
 * TQueryItemList owns the blocks and maps rows to them through a table of first rows, rebuilt on
 * demand after a change. Drawing, mouse, keys and copying find their block through FindItemAtRow,
 * passing the grid row less one because grid row 0 holds the captions. Whoever changes the blocks
 * or their expansion must then call UpdateRowCount to bring the grid in step.
 */
#include "dbgsqlgrid.h"

#include "drawngrid.h"

#include "uq7dbg.h"

#include "xmldocument.h"
#include "xmlescape.h"
#include "xmlitem.h"

#include "clipbrd.h"
#include "graphics.h"

#include "ustring.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

constinit const TClassInfo TdbgsqlGrid::ClassInfo = MakeClassInfo<TdbgsqlGrid>("TdbgsqlGrid", &TDrawGrid::ClassInfo);

namespace {

constexpr int SqlColumn = 5;
// Characters after which the preview stops taking lines.
constexpr std::size_t PreviewLength = 256;

constexpr std::array<std::string_view, 6> HeaderCaptions = {"", "Session", "Query", "Time", "Fetch", "SQL"};

// The characters right after the first Prefix of Line, up to the next blank;
// false when Line does not hold Prefix.
bool WordAfter(std::string_view Line, std::string_view Prefix, std::string& Word)
{
    // In "Query:17 Time:5" the prefix "Query:" gives "17". A blank right after the prefix gives an
    // empty word and still true; without the prefix, Word keeps its old value.
    const std::size_t At = Line.find(Prefix);
    if (At == std::string_view::npos)
        return false;
    std::string_view Rest = Line.substr(At + Prefix.size());
    Word = Rest.substr(0, Rest.find(' '));
    return true;
}

// A decimal event code; 0 when absent or not a number. Codes with the top
// category bit exceed a signed 32-bit value, so the number is read wider.
std::uint32_t EventOf(const TxmlItem* Message)
{
    const std::string Text = Message->GetAttribute("ev", "");
    std::int64_t Value = 0;
    const char* End = Text.data() + Text.size();
    auto [Ptr, Ec] = std::from_chars(Text.data(), End, Value);
    // Trailing characters are refused too, so "12x" gives 0. The range takes in both the signed
    // and the unsigned way of writing a 32-bit code.
    if (Text.empty() || Ec != std::errc() || Ptr != End || Value < INT32_MIN || Value > UINT32_MAX)
        return 0;
    // "-1" and "4294967295" end up as the same code here.
    return static_cast<std::uint32_t>(Value);
}

// The next element after Item in pre-order, staying inside Top.
const TxmlItem* NextInside(const TxmlItem* Item, const TxmlItem* Top)
{
    if (const TxmlItem* Child = Item->First())
        return Child;
    // Climbs until an ancestor has a next sibling, and stops at Top so that Top's own siblings are
    // never visited. If Top holds A and C, and A holds B, the order is A, B, C, then null.
    for (; Item && Item != Top; Item = Item->ItemParent())
        if (const TxmlItem* Sibling = Item->NextSibling())
            return Sibling;
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------- TQueryItem

TQueryItem::TQueryItem(TQueryItemList* AOwner, std::string_view AQueryID) : QueryID(AQueryID), FOwner(AOwner) {}

TQueryItem::~TQueryItem() = default;

void TQueryItem::SetExpanded(bool Value)
{
    if (FExpanded == Value)
        return;
    // The flag changes before the list is told, as the row table is worked out from it.
    FExpanded = Value;
    if (FOwner)
        FOwner->RowsChanged();
}

void TQueryItem::AddText(std::string_view iText)
{
    Add(iText);
    // Only an open block grows by a row; a collapsed one still takes just its header row.
    if (FOwner && FExpanded)
        FOwner->RowsChanged();
    // Each field keeps its value until a later text carries the same prefix, so the last one wins.
    WordAfter(iText, "Query:", Query);
    WordAfter(iText, "Session:", Session);
    WordAfter(iText, "Time:", QueryTime);
    WordAfter(iText, "Fetch:", QueryFetch);
    WordAfter(iText, "ErrorCode:", ErrorCode);
    WordAfter(iText, "ErrorMsg:", ErrorMsg);
}

std::string TQueryItem::PreviewText() const
{
    if (Count() == 0)
        return "<No sql>";
    // A single line is shown as it is, even one starting with "**", which the loop below would
    // skip.
    if (Count() == 1)
        return Strings(0);
    std::string Result;
    for (int I = 0; I < Count(); ++I) {
        const std::string Line = Strings(I);
        if (Line.starts_with("**"))
            continue;
        if (!Result.empty())
            Result += ' ';
        Result += Line;
        // Tested after a whole line is added, so the preview can run past the limit: lines of 200
        // and 100 units give 301 with the blank between them.
        if (Utf16Length(Result) >= PreviewLength)
            break;
    }
    return Result;
}

// ---------------------------------------------------------------- TQueryItemList

TQueryItemList::TQueryItemList() = default;

TQueryItemList::~TQueryItemList() = default;

void TQueryItemList::Clear()
{
    // The map holds bare pointers to the blocks that FItems owns, so it is emptied first.
    FByID.clear();
    FItems.clear();
    FFirstRows.clear();
    // The table is now empty, while even zero blocks need one entry, so the size test in
    // UpdateRows still rebuilds it.
    FRowsValid = true;
}

TQueryItem* TQueryItemList::Find(std::string_view id) const
{
    auto It = FByID.find(id);
    return It == FByID.end() ? nullptr : It->second;
}

TQueryItem* TQueryItemList::Add(std::string_view id, const TxmlItem* idbgItem)
{
    // A known id returns its block unchanged, so Error and Event stay those of the message that
    // created it.
    if (TQueryItem* Existing = Find(id))
        return Existing;
    auto Item = std::make_unique<TQueryItem>(this, id);
    if (idbgItem) {
        // A message without "err" counts as free of error.
        Item->Error = idbgItem->GetAttribute("err", "0") != "0";
        Item->Event = EventOf(idbgItem);
    }
    TQueryItem* Result = Item.get();
    // The pointer stays good when FItems grows, because the vector moves only the owning pointers,
    // not the blocks.
    FByID.emplace(Result->QueryID, Result);
    FItems.push_back(std::move(Item));
    RowsChanged();
    return Result;
}

void TQueryItemList::UpdateRows() const
{
    if (FRowsValid && FFirstRows.size() == FItems.size() + 1)
        return;
    // One entry per block, plus the total at the end. Three blocks, the second open with 4 lines,
    // give 0, 1, 6, 7.
    FFirstRows.resize(FItems.size() + 1);
    int Row = 0;
    for (std::size_t I = 0; I < FItems.size(); ++I) {
        FFirstRows[I] = Row;
        Row += 1 + (FItems[I]->Expanded() ? FItems[I]->Count() : 0);
    }
    FFirstRows.back() = Row;
    FRowsValid = true;
}

int TQueryItemList::RowCount() const
{
    UpdateRows();
    return FFirstRows.back();
}

// Sets aIndex to the text line within the block, or to -1 for its header row. It is -1 for a row
// outside the list as well, so callers test the returned pointer first.
TQueryItem* TQueryItemList::FindItemAtRow(int aRow, int& aIndex) const
{
    aIndex = -1;
    UpdateRows();
    // This also covers the empty list, whose total is 0, so the search below has at least one
    // block.
    if (aRow < 0 || aRow >= FFirstRows.back())
        return nullptr;
    // The last block whose first row is at or before aRow.
    const auto It = std::upper_bound(FFirstRows.begin(), FFirstRows.end() - 1, aRow) - 1;
    const std::size_t Block = static_cast<std::size_t>(It - FFirstRows.begin());
    aIndex = aRow - *It - 1;
    return FItems[Block].get();
}

// ---------------------------------------------------------------- TdbgsqlGrid

TdbgsqlGrid::TdbgsqlGrid(TComponent* AOwner) : TDrawGrid(AOwner)
{
    SetDefaultRowHeight(16);
    SetGridLineWidth(0);
    SetColCount(6);
    const int Widths[] = {10, 50, 50, 50, 50, 800};
    for (int Col = 0; Col < 6; ++Col)
        SetColWidths(Col, Widths[Col]);
    SetFixedCols(0);
    // Set before the fixed row, since the number of fixed rows has to stay below the number of
    // rows.
    SetRowCount(2);
    SetFixedRows(1);
    SetScrollBars(ssBoth);
    SetOptions({goFixedVertLine, goFixedHorzLine, goRangeSelect, goColSizing, goRowSelect, goThumbTracking});
}

TdbgsqlGrid::~TdbgsqlGrid() = default;

// Rebuilds the blocks from the elements below the document's first item, at any depth, and returns
// the number of blocks, not rows. A null or empty document empties the grid.
int TdbgsqlGrid::RefreshItems(TxmlDocument* iDoc)
{
    FItems.Clear();
    const TxmlItem* Top = iDoc && iDoc->Count() > 0 ? iDoc->Items(0) : nullptr;
    for (const TxmlItem* Item = Top ? Top->First() : nullptr; Item; Item = NextInside(Item, Top)) {
        const TxmlAttribute* Source = Item->getAttByName("s");
        // The whole value of "s" is the block's id, so messages with the same value add their text
        // to one block.
        if (!Source || !Source->Value().starts_with("Query"))
            continue;
        FItems.Add(Source->Value(), Item)->AddText(XmlDecodeEntities(Item->GetAttribute("m", "")));
    }
    UpdateRowCount();
    return FItems.Count();
}

void TdbgsqlGrid::ClearItems()
{
    FItems.Clear();
    UpdateRowCount();
}

void TdbgsqlGrid::Find(std::string_view)
{
    Invalidate();
}

void TdbgsqlGrid::UpdateRowCount()
{
    const int Rows = FItems.RowCount();
    // One row more than the list has, for the captions. An empty list still keeps a blank row
    // below them, as the fixed row needs one.
    SetRowCount(Rows == 0 ? 2 : Rows + 1);
    Invalidate();
}

void TdbgsqlGrid::DrawCell(int ACol, int ARow, TRect Rect, TGridDrawState State)
{
    TCanvas& C = Canvas();
    ClearGridCell(C);

    std::string Text;
    if (ARow == 0) {
        if (ACol >= 0 && static_cast<std::size_t>(ACol) < HeaderCaptions.size())
            Text = HeaderCaptions[static_cast<std::size_t>(ACol)];
    } else if (int Line = -1; TQueryItem* Block = FItems.FindItemAtRow(ARow - 1, Line)) {
        const TColor ErrorOrText = Block->Error ? clRed : clWindowText;
        // The event kind colours the header row and the text rows of a block alike.
        switch (DbgEventKind(Block->Event)) {
        case 0: C.Font().SetColor(ErrorOrText); break;
        case 1: C.Font().SetColor(clRed); break;
        case 2:
            C.Font().SetColor(clWhite);
            C.Brush().SetColor(clRed);
            break;
        default:
            C.Font().SetStyle({fsBold});
            C.Font().SetColor(ErrorOrText);
            break;
        }
        if (Line < 0) {
            // An error code turns the header row white on red whatever the event kind; the text
            // rows keep the colours chosen above.
            if (!Block->ErrorCode.empty()) {
                C.Font().SetColor(clWhite);
                C.Brush().SetColor(clRed);
            }
            switch (ACol) {
            case 0: Text.assign(1, Block->Expanded() ? '-' : '+'); break;
            case 1: Text = Block->Session; break;
            case 2: Text = Block->Query; break;
            case 3: Text = Block->QueryTime; break;
            case 4: Text = Block->QueryFetch; break;
            case SqlColumn: Text = Block->PreviewText(); break;
            default: break;
            }
        } else if (ACol == SqlColumn) {
            Text = Block->Strings(Line);
        }
    }

    DrawGridCellText(C, Rect, State, Text);
}

void TdbgsqlGrid::ColumnSizingStarted(int ACol)
{
    TDrawGrid::ColumnSizingStarted(ACol);
    // Run after the base class, so the SQL column is fitted to the widths as they then stand.
    StretchGridColumn(*this, SqlColumn);
}

void TdbgsqlGrid::Resize()
{
    TDrawGrid::Resize();
    StretchGridColumn(*this, SqlColumn);
}

void TdbgsqlGrid::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TDrawGrid::MouseUp(Button, Shift, X, Y);
    int Col = -1, Row = -1;
    MouseToCell(X, Y, Col, Row);
    // Only the column with the plus or minus sign toggles a block. The starting values of -1 fail
    // this test as well.
    if (Col != 0 || Row < 1)
        return;
    int Line = -1;
    TQueryItem* Block = FItems.FindItemAtRow(Row - 1, Line);
    // A click beside a text line of an open block changes nothing.
    if (!Block || Line >= 0)
        return;
    Block->SetExpanded(!Block->Expanded());
    UpdateRowCount();
}

void TdbgsqlGrid::KeyDown(std::uint16_t& Key, TShiftState Shift)
{
    const bool Right = Key == VK_RIGHT && !Shift.Contains(ssShift) && !Shift.Contains(ssCtrl) &&
                       !Shift.Contains(ssAlt);
    if (Right || Key == VK_LEFT) {
        int Line = -1;
        TQueryItem* Block = FItems.FindItemAtRow(Row() - 1, Line);
        // Right opens a collapsed block, Left closes an open one, from its
        // header row; otherwise the keys move as usual.
        if (Block && Line < 0 && Block->Expanded() != Right) {
            // Right doubles as the wanted state: true for the right key, false for the left one.
            Block->SetExpanded(Right);
            UpdateRowCount();
            // Marks the key as handled, so it does not move the selection too.
            Key = 0;
            return;
        }
    }
    TDrawGrid::KeyDown(Key, Shift);
}

void TdbgsqlGrid::KeyUp(std::uint16_t& Key, TShiftState Shift)
{
    TDrawGrid::KeyUp(Key, Shift);
    // Acts on release, so Ctrl must still be down when Insert comes up.
    if (Key == VK_INSERT && Shift.Contains(ssCtrl))
        CopyToClipboard();
}

void TdbgsqlGrid::CopyToClipboard()
{
    const TGridRect Sel = Selection();
    std::string Text;
    for (int Row = Sel.Top; Row <= Sel.Bottom; ++Row) {
        int Line = -1;
        TQueryItem* Block = FItems.FindItemAtRow(Row - 1, Line);
        // Header rows are left out, so a collapsed block adds nothing to the copy. The caption row
        // gives list row -1, which finds no block.
        if (!Block || Line < 0)
            continue;
        Text += Trim(Block->Strings(Line));
        Text += "\r\n";
    }
    Clipboard()->SetAsText(Text);
}
