#pragma once

// The grid of the database queries found in a trace reply: one collapsible
// block per query source ("s" attribute beginning with "Query"), a header
// row with the figures parsed out of its lines and a preview of its text,
// and one row per trace line when the block is expanded.

#include "grids.h"

#include "strlists.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TQueryItemList;
class TxmlDocument;
class TxmlItem;

// One query: its trace lines, in arrival order, and what they say.
class TQueryItem : public TStringList
{
public:
    TQueryItem(TQueryItemList* AOwner, std::string_view AQueryID);
    ~TQueryItem() override;

    // Appends a line and takes from it the word after each of "Query:",
    // "Session:", "Time:", "Fetch:", "ErrorCode:" and "ErrorMsg:" it holds.
    void AddText(std::string_view iText);
    // "<No sql>" without lines, the line of a one-line block, else the lines
    // not beginning with "**" joined by a blank, up to 256 characters.
    std::string PreviewText() const;

    bool Expanded() const { return FExpanded; }
    void SetExpanded(bool Value);

    std::string QueryID;  // the source text of the query's messages
    std::string Session;
    std::string Query;
    std::string QueryTime;
    std::string QueryFetch;
    std::string ErrorCode;
    std::string ErrorMsg;
    bool Error = false;      // the first message's "err" is not "0"
    std::uint32_t Event = 0;  // the first message's "ev" (an event code)

private:
    TQueryItemList* FOwner;
    bool FExpanded = false;
};

// The blocks in order of their first message; owns them.
class TQueryItemList
{
public:
    TQueryItemList();
    ~TQueryItemList();
    TQueryItemList(const TQueryItemList&) = delete;
    TQueryItemList& operator=(const TQueryItemList&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    TQueryItem* Items(int Index) const { return FItems[static_cast<std::size_t>(Index)].get(); }
    void Clear();

    // The block whose QueryID is id (exact comparison); nullptr when none.
    TQueryItem* Find(std::string_view id) const;
    // Find, else a new block whose Error and Event come from idbgItem.
    TQueryItem* Add(std::string_view id, const TxmlItem* idbgItem);
    // The data rows: a header row per block and, when expanded, its lines.
    int RowCount() const;
    // The block shown at data row aRow (from 0), with aIndex -1 for its
    // header row or the line's index; nullptr past the last row.
    TQueryItem* FindItemAtRow(int aRow, int& aIndex) const;

private:
    friend class TQueryItem;
    void RowsChanged() { FRowsValid = false; }
    void UpdateRows() const;

    std::vector<std::unique_ptr<TQueryItem>> FItems;
    struct TIDHash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view S) const { return std::hash<std::string_view>()(S); }
    };
    std::unordered_map<std::string, TQueryItem*, TIDHash, std::equal_to<>> FByID;
    // First data row of each block, and the row count after them; rebuilt
    // when a block grows or folds.
    mutable std::vector<int> FFirstRows;
    mutable bool FRowsValid = true;
};

class TdbgsqlGrid : public TDrawGrid
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TdbgsqlGrid(TComponent* AOwner);
    ~TdbgsqlGrid() override;

    // Rebuilds the blocks from a trace reply; answers how many there are.
    int RefreshItems(TxmlDocument* iDoc);
    void ClearItems();
    // The SQL grid has no search: only repaints.
    void Find(std::string_view aText);

    TQueryItemList& Items() { return FItems; }

protected:
    void DrawCell(int ACol, int ARow, TRect Rect, TGridDrawState State) override;
    void ColumnSizingStarted(int ACol) override;
    void Resize() override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void KeyDown(std::uint16_t& Key, TShiftState Shift) override;
    void KeyUp(std::uint16_t& Key, TShiftState Shift) override;

private:
    void UpdateRowCount();
    void CopyToClipboard();

    TQueryItemList FItems;
};
