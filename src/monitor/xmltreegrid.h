#pragma once

// A drawn grid that shows an XML reply as an expandable tree: one row per
// visible element that the owner accepts, one column per attribute. The
// grid keeps its own copy of the reply, so the caller may free its document
// right after RefreshItems.

#include "xmltree.h"

#include "grids.h"

#include "methods.h"
#include "strlists.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TBrush;
class TFont;
class TxmlDocument;
// What RefreshItems' copy saw of an element.
struct TxmlTreeCopiedElement;

// A grid's copy of a reply, made apart from the grid (CopyItems).
struct TxmlTreeGridCopy
{
    TxmlTreeGridCopy();
    ~TxmlTreeGridCopy();
    std::unique_ptr<TXmlTreeDocument> Document;
    std::vector<TxmlTreeCopiedElement> Copied;
};

// The text of a cell; the handler may change the canvas font and brush.
// aRow counts the data rows from 0.
using TxmlTreeGridDrawCell = TMethod<std::string(TXmlTreeNode* item, const std::string& iColumnName, TFont* Font,
                                                 TBrush* Brush, int aRow)>;
// Whether the row of item is highlighted; Accept starts false.
using TxmlTreeGridEvent = TMethod<void(TObject* Sender, TXmlTreeNode* item, bool& Accept)>;
// Whether a visible node is listed at all; Accept starts true.
using TxmlTreeGridAccepEvent = TMethod<void(TObject* Sender, TXmlTreeNode* item, bool& Accept)>;

class TxmlTreeGrid : public TDrawGrid
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TxmlTreeGrid(TComponent* AOwner);
    ~TxmlTreeGrid() override;

    // Appends a column showing the attribute iColumnName.
    void AddColumn(std::string_view iColumnName, std::string_view iColumnCaption, int iColumnWidth);
    // Shows a copy of iDoc (nullptr shows nothing).
    void RefreshItems(TxmlDocument* iDoc);
    // RefreshItems in two steps. The copy touches neither a grid nor a
    // window: a long reply's may be made on another thread while this one
    // waits. Showing it lists its rows.
    static std::unique_ptr<TxmlTreeGridCopy> CopyItems(TxmlDocument* iDoc);
    void ShowItems(std::unique_ptr<TxmlTreeGridCopy> Copy);
    void ClearItems();
    // Sets the attribute "tag" of each listed node to "1" when its
    // ColumnTextName attribute holds aText (ASCII case ignored), else "0".
    void Find(std::string_view aText);
    // The attribute iColumnName of item, character references decoded.
    std::string DefaultOnGridDrawCell(TXmlTreeNode* item, std::string_view iColumnName) const;

    // The listed nodes in row order: row r shows item r - 1.
    const std::vector<TXmlTreeNode*>& Items() const { return FItems; }
    TXmlTreeDocument* Document() const { return FDocument.get(); }
    const TStringList& Columns() const { return FColumns; }
    const TStringList& ColumnsCaptions() const { return FColumnsCaptions; }
    // The attribute that search and copy use; empty disables both.
    const std::string& ColumnTextName() const { return FColumnTextName; }
    void SetColumnTextName(std::string_view Value);

    TxmlTreeGridDrawCell OnGridDrawCell;
    TxmlTreeGridEvent OnHighLight;
    TxmlTreeGridAccepEvent OnAccept;

protected:
    void DrawCell(int ACol, int ARow, TRect Rect, TGridDrawState State) override;
    void ColumnSizingStarted(int ACol) override;
    void Resize() override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void KeyUp(std::uint16_t& Key, TShiftState Shift) override;

private:
    // Lists the accepted visible nodes of the current copy and repaints;
    // Copied, what the copy saw of its elements in pre-order, spares reading
    // their attributes again.
    void RebuildRows(const std::vector<TxmlTreeCopiedElement>* Copied = nullptr);
    void CopyToClipboard();

    std::vector<TXmlTreeNode*> FItems;
    TStringList FColumns;
    TStringList FColumnsCaptions;
    std::unique_ptr<TXmlTreeDocument> FDocument;
    std::string FColumnTextName;
};
