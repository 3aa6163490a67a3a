#include "xmltreegrid.h"

#include "drawngrid.h"

#include "xmlescape.h"

#include "clipbrd.h"
#include "graphics.h"

#include "ustring.h"

#include <utility>

constinit const TClassInfo TxmlTreeGrid::ClassInfo =
    MakeClassInfo<TxmlTreeGrid>("TxmlTreeGrid", &TDrawGrid::ClassInfo);

struct TxmlTreeCopiedElement
{
    std::uint32_t Below = 0;  // elements in its subtree, itself left out
    std::uint8_t Flags = 0;
};

namespace {

// What the copy saw of each element, in pre-order, for the first listing:
// the rows are then picked without reading every copied element's
// attributes by name a second time, as the listing of a tree changed since
// must.
enum : std::uint8_t { cfHidden = 1, cfExpanded = 2 };

// Att's name is Name as getAttByName compares them (ASCII case ignored).
bool IsAttributeNamed(const TxmlAttribute& Att, std::string_view Name)
{
    return Att.QName().size() == Name.size() && SameText(Att.QName(), Name);
}

// Source's element under Parent as a tree node, with its attributes as
// stored, its texts and comments and its child elements, built the way the
// parser builds a read element. Node by node rather than through the
// written text: writing and reading back 100,000 elements cost far more
// than making them.
void CopyElement(const TxmlItem& Source, TXmlTreeDocument& Doc, TxmlBase& Parent, int Level,
                 std::vector<TxmlTreeCopiedElement>& Copied)
{
    const std::size_t Index = Copied.size();
    Copied.emplace_back();
    TxmlPtr<TxmlItem> Item(TxmlItem::CreateOfClass(Doc.GetItemClass(Source.ItemName()), nullptr, Source.ItemName()));
    Item->SetLevel(Level);
    Item->NotifyBeginUpdate();
    Item->CopyAttributes(Source);
    // The first attribute of each name decides, as getAttByName finds it.
    bool SawVisible = false, SawExpanded = false;
    std::uint8_t Flags = 0;
    for (TxmlBase* Node : Source.AttributeList()) {
        const auto& Att = *static_cast<const TxmlAttribute*>(Node);
        if (!SawVisible && IsAttributeNamed(Att, "visible")) {
            SawVisible = true;
            if (Att.Value() != "1")
                Flags |= cfHidden;
        } else if (!SawExpanded && IsAttributeNamed(Att, "expanded")) {
            SawExpanded = true;
            if (Att.Value() == "1")
                Flags |= cfExpanded;
        }
    }
    Copied[Index].Flags = Flags;
    Parent.InsertComponent(Item.get());
    TxmlItem* Copy = Item.release();
    for (TxmlBase* Node : Source.NodeList()) {
        if (Node->ListKind() == TxmlListKind::Attribute)
            continue;
        if (const auto* Child = XmlNodeAs<TxmlItem>(Node))
            CopyElement(*Child, Doc, *Copy, Level + 1, Copied);
        else if (const auto* Text = XmlNodeAs<TxmlText>(Node))
            static_cast<TxmlText*>(XmlNewNode(Text->ClassType(), Copy))->SetText(Text->Text());
    }
    Copy->NotifyEndUpdate();
    // What AfterLoad does to each element, children first, done here while
    // the element is at hand rather than in a second walk of the copy.
    Copy->ItemLoaded();
    Copied[Index].Below = static_cast<std::uint32_t>(Copied.size() - Index - 1);
}

void CopyAsTree(TxmlDocument& Source, TXmlTreeDocument& Copy, std::vector<TxmlTreeCopiedElement>& Copied)
{
    Copy.NotifyBeginUpdate();
    {
        TNodeArena Arena;
        for (int I = 0; I < Source.Count(); ++I)
            if (const TxmlItem* Top = Source.Items(I))
                CopyElement(*Top, Copy, Copy, 0, Copied);
    }
    Copy.NotifyEndUpdate();
    // As a read document: written back without added line ends. The rest of
    // AfterLoad, the new document's OnChange, is unset.
    Copy.SetFormatOptions({});
}

// Walks the visible nodes for the listing. Whether a node is visible and
// expanded is read from its attributes, or from what the copy saw while
// the tree is as the copy made it: a change to any tree (a handler's, say)
// turns the walk to the attributes for good.
class TRowWalk
{
public:
    explicit TRowWalk(const std::vector<TxmlTreeCopiedElement>* Copied)
        : FCopied(Copied && !Copied->empty() ? Copied->data() : nullptr), FCount(Copied ? Copied->size() : 0),
          FGeneration(TxmlBase::TreeGeneration())
    {
    }

    // The index of the element after the subtree of the one at Index.
    std::size_t After(std::size_t Index) const { return FCopied && Index < FCount ? Index + 1 + FCopied[Index].Below : 0; }

    // Node, of pre-order index Index, when visible, and its visible subtree
    // under expanded nodes, in pre-order; Accept(node) for each. Node's
    // parent is listed or the root: Node is visible unless its own attribute
    // says otherwise.
    template <class TAccept>
    void List(TXmlTreeNode* Node, std::size_t Index, TAccept&& Accept)
    {
        if (!OwnVisible(Node, Index))
            return;
        FStack.clear();
        FStack.push_back({Node, -1, Index});
        while (!FStack.empty()) {
            TFrame& Top = FStack.back();
            TXmlTreeNode* Current = Top.Node;
            if (Top.Next < 0) {
                Accept(Current);
                if (FCopied && TxmlBase::TreeGeneration() != FGeneration)
                    FCopied = nullptr;
                Top.Next = Expanded(Current, Top.Index) ? 0 : Current->NodeCount();
                Top.Index += 1;  // now the index of the next child
            }
            if (Top.Next >= Current->NodeCount()) {
                FStack.pop_back();
                continue;
            }
            TXmlTreeNode* Child = XmlNodeAs<TXmlTreeNode>(Current->Items(Top.Next++));
            const std::size_t ChildIndex = Top.Index;
            Top.Index = After(ChildIndex);
            if (OwnVisible(Child, ChildIndex))
                FStack.push_back({Child, -1, ChildIndex});  // Top may be gone
        }
    }

private:
    struct TFrame
    {
        TXmlTreeNode* Node;
        int Next;           // the next child to go to; -1 before the node is listed
        std::size_t Index;  // the node's pre-order index, then its next child's
    };

    bool OwnVisible(const TXmlTreeNode* Node, std::size_t Index) const
    {
        if (!Node)
            return false;
        if (FCopied && Index < FCount)
            return !(FCopied[Index].Flags & cfHidden);
        const TxmlAttribute* Att = Node->getAttByName("visible");
        return !Att || Att->Value() == "1";
    }
    bool Expanded(const TXmlTreeNode* Node, std::size_t Index) const
    {
        if (FCopied && Index < FCount)
            return (FCopied[Index].Flags & cfExpanded) != 0;
        return Node->Expanded();
    }

    const TxmlTreeCopiedElement* FCopied;
    std::size_t FCount;
    std::uint64_t FGeneration;
    std::vector<TFrame> FStack;
};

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

TxmlTreeGridCopy::TxmlTreeGridCopy() = default;
TxmlTreeGridCopy::~TxmlTreeGridCopy() = default;

void TxmlTreeGrid::RefreshItems(TxmlDocument* iDoc)
{
    ShowItems(CopyItems(iDoc));
}

std::unique_ptr<TxmlTreeGridCopy> TxmlTreeGrid::CopyItems(TxmlDocument* iDoc)
{
    auto Copy = std::make_unique<TxmlTreeGridCopy>();
    Copy->Document = std::make_unique<TXmlTreeDocument>(nullptr);
    if (iDoc)
        CopyAsTree(*iDoc, *Copy->Document, Copy->Copied);
    return Copy;
}

void TxmlTreeGrid::ShowItems(std::unique_ptr<TxmlTreeGridCopy> Copy)
{
    // The old copy stays until the new one is complete.
    FItems.clear();
    FDocument = std::move(Copy->Document);
    RebuildRows(&Copy->Copied);
}

void TxmlTreeGrid::ClearItems()
{
    FItems.clear();
    FDocument.reset();
    SetRowCount(2);
    Invalidate();
}

void TxmlTreeGrid::RebuildRows(const std::vector<TxmlTreeCopiedElement>* Copied)
{
    FItems.clear();
    if (FDocument) {
        if (TXmlTreeNode* Root = FDocument->Root()) {
            FItems.reserve(static_cast<std::size_t>(Root->NodeCount()));
            // What the copy saw holds when the root is the first element it
            // made; Root() has just marked it, which the walk need not see.
            TRowWalk Walk(Root == FDocument->Items(0) ? Copied : nullptr);
            const auto Listed = [this](TXmlTreeNode* Node) {
                bool Accept = true;
                OnAccept(this, Node, Accept);
                if (Accept)
                    FItems.push_back(Node);
            };
            // The nodes GetFirstVisibleNode and GetNextVisible give, in their
            // order: the root's children, then any later top element, each
            // with the subtree of an expanded node. Walked here so that a
            // node's ancestors are not asked again whether they are visible.
            std::size_t Index = 1;
            for (int I = 0; I < Root->NodeCount(); ++I) {
                const std::size_t Next = Walk.After(Index);
                Walk.List(XmlNodeAs<TXmlTreeNode>(Root->Items(I)), Index, Listed);
                Index = Next;
            }
            for (TxmlItem* Top = Root->NextSibling(); Top; Top = Top->NextSibling()) {
                const std::size_t Next = Walk.After(Index);
                Walk.List(XmlNodeAs<TXmlTreeNode>(Top), Index, Listed);
                Index = Next;
            }
        }
    }
    SetRowCount(FItems.empty() ? 2 : static_cast<int>(FItems.size()) + 1);
    Invalidate();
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
