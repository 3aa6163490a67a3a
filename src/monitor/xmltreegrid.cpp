#include "xmltreegrid.h"

#include "drawngrid.h"

#include "xmlescape.h"

#include "clipbrd.h"
#include "graphics.h"

#include "ustring.h"

#include <utility>

constinit const TClassInfo TxmlTreeGrid::ClassInfo =
    MakeClassInfo<TxmlTreeGrid>("TxmlTreeGrid", &TDrawGrid::ClassInfo);

namespace {

// Source's element under Parent as a tree node, with its attributes as
// stored, its texts and comments and its child elements, built the way the
// parser builds a read element. Node by node rather than through the
// written text: writing and reading back 100,000 elements cost far more
// than making them.
void CopyElement(const TxmlItem& Source, TXmlTreeDocument& Doc, TxmlBase& Parent, int Level)
{
    TxmlPtr<TxmlItem> Item(TxmlItem::CreateOfClass(Doc.GetItemClass(Source.ItemName()), nullptr, Source.ItemName()));
    Item->SetLevel(Level);
    Item->NotifyBeginUpdate();
    const TClass AttClass = Item->GetXmlAttributeClass();
    Item->ReserveNodes(Source.AttributesCount());
    for (int I = 0; I < Source.AttributesCount(); ++I)
        static_cast<TxmlAttribute*>(XmlNewNode(AttClass, Item.get()))->Assign(Source.Attributes(I));
    Parent.InsertComponent(Item.get());
    TxmlItem* Copy = Item.release();
    for (int I = 0; I < Source.NodeCount(); ++I) {
        TxmlBase* Node = Source.Nodes(I);
        if (const auto* Child = XmlNodeAs<TxmlItem>(Node))
            CopyElement(*Child, Doc, *Copy, Level + 1);
        else if (const auto* Text = XmlNodeAs<TxmlText>(Node))
            static_cast<TxmlText*>(XmlNewNode(Text->ClassType(), Copy))->SetText(Text->Text());
    }
    Copy->NotifyEndUpdate();
}

void CopyAsTree(TxmlDocument& Source, TXmlTreeDocument& Copy)
{
    Copy.NotifyBeginUpdate();
    {
        TNodeArena Arena;
        for (int I = 0; I < Source.Count(); ++I)
            if (const TxmlItem* Top = Source.Items(I))
                CopyElement(*Top, Copy, Copy, 0);
    }
    Copy.NotifyEndUpdate();
    // As a read document: written back without added line ends.
    Copy.SetFormatOptions({});
    Copy.AfterLoad();
}

} // namespace

TxmlTreeGrid::TxmlTreeGrid(TComponent* AOwner) : TDrawGrid(AOwner), FDocument(std::make_unique<TXmlTreeDocument>(nullptr))
{
    SetDefaultRowHeight(16);
    SetGridLineWidth(0);
    SetColCount(1);
    SetColWidths(0, 13);
    SetFixedCols(0);
    SetRowCount(2);
    SetFixedRows(1);
    SetScrollBars(ssBoth);
    SetOptions({goFixedVertLine, goFixedHorzLine, goRangeSelect, goColSizing, goRowSelect, goThumbTracking});
    FColumns.Add("expand");
    FColumnsCaptions.Add("");
}

TxmlTreeGrid::~TxmlTreeGrid() = default;

// Out of line: inlined into a caller, GCC 12 warns falsely that the copy may overlap.
void TxmlTreeGrid::SetColumnTextName(std::string_view Value)
{
    FColumnTextName = Value;
}

void TxmlTreeGrid::AddColumn(std::string_view iColumnName, std::string_view iColumnCaption, int iColumnWidth)
{
    FColumns.Add(iColumnName);
    FColumnsCaptions.Add(iColumnCaption);
    SetColCount(FColumns.Count());
    SetColWidths(FColumns.Count() - 1, iColumnWidth);
}

void TxmlTreeGrid::RefreshItems(TxmlDocument* iDoc)
{
    // The old copy stays until the new one is complete.
    auto Copy = std::make_unique<TXmlTreeDocument>(nullptr);
    if (iDoc)
        CopyAsTree(*iDoc, *Copy);
    FItems.clear();
    FDocument = std::move(Copy);
    RebuildRows();
}

void TxmlTreeGrid::ClearItems()
{
    FItems.clear();
    FDocument.reset();
    SetRowCount(2);
    Invalidate();
}

void TxmlTreeGrid::RebuildRows()
{
    FItems.clear();
    if (FDocument) {
        if (TXmlTreeNode* Root = FDocument->Root()) {
            FItems.reserve(static_cast<std::size_t>(Root->NodeCount()));
            // The nodes GetFirstVisibleNode and GetNextVisible give, in their
            // order: the root's children, then any later top element, each
            // with the subtree of an expanded node. Walked here so that a
            // node's ancestors are not asked again whether they are visible.
            for (int I = 0; I < Root->NodeCount(); ++I)
                ListVisible(XmlNodeAs<TXmlTreeNode>(Root->Items(I)));
            for (TxmlItem* Top = Root->NextSibling(); Top; Top = Top->NextSibling())
                ListVisible(XmlNodeAs<TXmlTreeNode>(Top));
        }
    }
    SetRowCount(FItems.empty() ? 2 : static_cast<int>(FItems.size()) + 1);
    Invalidate();
}

void TxmlTreeGrid::ListVisible(TXmlTreeNode* Node)
{
    // Node's parent is listed or the root: Node is visible unless its own
    // attribute says otherwise.
    const auto OwnVisible = [](const TXmlTreeNode* N) {
        const TxmlAttribute* Att = N ? N->getAttByName("visible") : nullptr;
        return N && (!Att || Att->Value() == "1");
    };
    if (!OwnVisible(Node))
        return;
    std::vector<std::pair<TXmlTreeNode*, int>> Stack{{Node, -1}};
    while (!Stack.empty()) {
        auto& [Current, Next] = Stack.back();
        if (Next < 0) {
            bool Accept = true;
            OnAccept(this, Current, Accept);
            if (Accept)
                FItems.push_back(Current);
            Next = Current->Expanded() ? 0 : Current->NodeCount();
        }
        if (Next >= Current->NodeCount()) {
            Stack.pop_back();
            continue;
        }
        TXmlTreeNode* Child = XmlNodeAs<TXmlTreeNode>(Current->Items(Next++));
        if (OwnVisible(Child))
            Stack.emplace_back(Child, -1);
    }
}

void TxmlTreeGrid::Find(std::string_view aText)
{
    if (FColumnTextName.empty())
        return;
    const std::string Needle = LowerCase(aText);
    for (TXmlTreeNode* Item : FItems) {
        const bool Match =
            !Needle.empty() &&
            LowerCase(XmlDecodeEntities(Item->GetNodeValue(FColumnTextName))).find(Needle) != std::string::npos;
        Item->AddAttribute("tag", Match ? "1" : "0");
    }
    Invalidate();
}

std::string TxmlTreeGrid::DefaultOnGridDrawCell(TXmlTreeNode* item, std::string_view iColumnName) const
{
    return XmlDecodeEntities(item->GetNodeValue(iColumnName));
}

void TxmlTreeGrid::DrawCell(int ACol, int ARow, TRect Rect, TGridDrawState State)
{
    TCanvas& C = Canvas();
    ClearGridCell(C);

    std::string Text;
    if (ARow == 0) {
        if (ACol < FColumnsCaptions.Count())
            Text = FColumnsCaptions.Strings(ACol);
    } else {
        const std::size_t Index = static_cast<std::size_t>(ARow - 1);
        if (Index >= FItems.size())
            return;
        TXmlTreeNode* Item = FItems[Index];
        bool HighLight = false;
        OnHighLight(this, Item, HighLight);
        if (HighLight) {
            C.Font().SetStyle({fsBold});
            C.Brush().SetColor(clYellow);
        }
        if (ACol == 0) {
            if (Item->HasChilds())
                Text.assign(1, Item->Expanded() ? '-' : '+');
        } else if (ACol < FColumns.Count()) {
            const std::string Name = FColumns.Strings(ACol);
            Text = OnGridDrawCell ? OnGridDrawCell(Item, Name, &C.Font(), &C.Brush(), ARow - 1)
                                  : DefaultOnGridDrawCell(Item, Name);
        }
    }

    DrawGridCellText(C, Rect, State, Text);
}

void TxmlTreeGrid::ColumnSizingStarted(int ACol)
{
    TDrawGrid::ColumnSizingStarted(ACol);
    StretchGridColumn(*this, ColCount() - 1);
}

void TxmlTreeGrid::Resize()
{
    TDrawGrid::Resize();
    StretchGridColumn(*this, ColCount() - 1);
}

void TxmlTreeGrid::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TDrawGrid::MouseUp(Button, Shift, X, Y);
    int Col = -1, Row = -1;
    MouseToCell(X, Y, Col, Row);
    if (Col != 0 || Row < 1 || static_cast<std::size_t>(Row - 1) >= FItems.size())
        return;
    TXmlTreeNode* Item = FItems[static_cast<std::size_t>(Row - 1)];
    if (!Item->HasChilds())
        return;
    Item->SetExpanded(!Item->Expanded());
    RebuildRows();
}

void TxmlTreeGrid::KeyUp(std::uint16_t& Key, TShiftState Shift)
{
    TDrawGrid::KeyUp(Key, Shift);
    if (Key == VK_INSERT && Shift.Contains(ssCtrl) && !FColumnTextName.empty())
        CopyToClipboard();
}

void TxmlTreeGrid::CopyToClipboard()
{
    const TGridRect Sel = Selection();
    std::string Text;
    for (int Row = Sel.Top; Row <= Sel.Bottom; ++Row) {
        if (Row < 1 || static_cast<std::size_t>(Row - 1) >= FItems.size())
            continue;
        Text += Trim(XmlDecodeEntities(FItems[static_cast<std::size_t>(Row - 1)]->GetNodeValue(FColumnTextName)));
        Text += "\r\n";
    }
    Clipboard()->SetAsText(Text);
}
