/*
 * Exercises a grid that lists the nodes of an XML document, with a header in row 0 and the listed
 * nodes, Items(), from row 1 down. RefreshItems takes a copy of the document and lists it,
 * consulting OnAccept on the way; a release over the expander column then shows or drops a node's
 * children. Find and Ctrl+Insert work on what is listed, using the column chosen with
 * SetColumnTextName. The grid sits on a shown form, so that clicks, keys and painting go through
 * the control itself.
 */
#include "xmltreegrid.h"

#include "monitortest.h"

#include "xmldocstore.h"

#include "clipbrd.h"
#include "forms.h"
#include "guitest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Clicks and pixel checks are aimed with this value, so it must equal the grid's default row
// height, which the first test checks.
constexpr int RowHeight = 16;

class TreeGrid : public testing::Test
{
protected:
    void SetUp() override
    {
        Form = new TForm(nullptr);
        Form->SetBounds(0, 0, 600, 400);
        // The form is the grid's owner as well as its parent, so TearDown deletes the form alone.
        Grid = new TxmlTreeGrid(Form);
        Grid->SetParent(Form);
        Grid->SetBounds(0, 0, 500, 300);
        Grid->AddColumn("m", "Message", 200);
        Grid->AddColumn("ev", "Code", 60);
        Form->Show();
    }
    void TearDown() override { delete Form; }

    void ShowFixture()
    {
        // The source is freed when this returns; the tests then read the grid's own copy.
        auto Doc = FixtureDocument("root-three-children-one-with-two.xml");
        Grid->RefreshItems(Doc.get());
    }
    std::vector<std::string> ListedTexts() const
    {
        std::vector<std::string> Texts;
        // Reads each text through the default cell drawing function, so the lists hold decoded
        // text, with outer blanks kept.
        for (TXmlTreeNode* Item : Grid->Items())
            Texts.push_back(Grid->DefaultOnGridDrawCell(Item, "m"));
        return Texts;
    }
    // A release over column 0 of data row Row (from 1).
    void ClickExpander(int Row) { ClickControlAt(Grid, 5, Row * RowHeight + RowHeight / 2); }

    TForm* Form = nullptr;
    TxmlTreeGrid* Grid = nullptr;
};

// Refuses the nodes whose "ev" is 65.
class TRefuser : public TObject
{
public:
    void Accept(TObject*, TXmlTreeNode* Item, bool& Accept) { Accept = Item->GetNodeValue("ev") != "65"; }
    void HighLight(TObject*, TXmlTreeNode* Item, bool& Accept) { Accept = Item->GetNodeValue("ev") == "128"; }
};

} // namespace

TEST_F(TreeGrid, StartsWithTheExpanderColumnAndOneEmptyRow)
{
    EXPECT_EQ(Grid->ColCount(), 3);
    EXPECT_EQ(Grid->ColWidths(0), 13);
    EXPECT_EQ(Grid->Columns().Strings(0), "expand");
    EXPECT_EQ(Grid->DefaultRowHeight(), RowHeight);
    EXPECT_EQ(Grid->FixedCols(), 0);
    EXPECT_EQ(Grid->FixedRows(), 1);

    auto Empty = TextDocument("");
    Grid->RefreshItems(Empty.get());
    // An empty list still has the header and one blank row, so RowCount() - 1 is not the number of
    // items here.
    EXPECT_EQ(Grid->RowCount(), 2);
    EXPECT_TRUE(Grid->Items().empty());
    Painted(Grid, "tree-empty.png");
}

TEST_F(TreeGrid, ListsTopNodesAndExpandsOnARelease)
{
    ShowFixture();
    ASSERT_EQ(Grid->RowCount(), 4);
    EXPECT_EQ(ListedTexts(), (std::vector<std::string>{"  premier message  ", "Dupont & Fils", "TROISIÈME Message"}));
    // Used again after the clicks, so expanding has to list the same nodes again, not replace them
    // with a new copy.
    TXmlTreeNode* Parent = Grid->Items()[1];
    EXPECT_TRUE(Parent->HasChilds());
    EXPECT_FALSE(Parent->Expanded());  // "+"
    EXPECT_FALSE(Grid->Items()[0]->HasChilds());

    ClickExpander(1);  // no children: nothing
    EXPECT_EQ(Grid->RowCount(), 4);
    ClickExpander(2);
    // The header, three top nodes and the two children that now follow their parent make 6.
    ASSERT_EQ(Grid->RowCount(), 6);
    EXPECT_TRUE(Parent->Expanded());  // "-"
    EXPECT_EQ(Grid->Items()[2]->GetNodeValue("m"), "  enfant un");
    ClickControlAt(Grid, 100, 2 * RowHeight + RowHeight / 2);  // not over the expander
    EXPECT_EQ(Grid->RowCount(), 6);
    ClickExpander(2);
    EXPECT_EQ(Grid->RowCount(), 4);
}

TEST_F(TreeGrid, RefusedNodeHidesItsSubtree)
{
    TRefuser Refuser;
    // Must be set before the fixture is shown, because the handler is asked while the rows are
    // being listed.
    Grid->OnAccept = TxmlTreeGridAccepEvent(&Refuser, &TRefuser::Accept);
    ShowFixture();
    EXPECT_EQ(ListedTexts(), (std::vector<std::string>{"  premier message  ", "TROISIÈME Message"}));
    EXPECT_EQ(Grid->RowCount(), 3);
}

// The rows a reply shows by the state it carries: "visible" other than "1"
// hides a node and its subtree, "expanded" "1" lists the children; the first
// attribute of such a name counts, ASCII case ignored.
TEST_F(TreeGrid, ListsAsTheReplysOwnExpandedAndVisibleAttributesSay)
{
    // "true" and "yes" are not "1": the first leaves a node collapsed, the second hides it. In the
    // nested case a1 takes x with it although it is expanded, while its sibling a2 still lists
    // a21. The root's own state does not count: with both attributes at "0" its child is listed.
    const struct { const char* Reply; const char* Rows; } Cases[] = {
        {R"(<r><msg m="a"><msg m="a1"/></msg><msg m="b"/></r>)", "a b"},
        {R"(<r><msg m="a" expanded="1"><msg m="a1"/><msg m="a2"/></msg><msg m="b"/></r>)", "a a1 a2 b"},
        {R"(<r><msg m="a" EXPANDED="1" expanded="0"><msg m="a1"/></msg></r>)", "a a1"},
        {R"(<r><msg m="a" expanded="true"><msg m="a1"/></msg></r>)", "a"},
        {R"(<r><msg m="a" visible="0" expanded="1"><msg m="a1"/></msg><msg m="b"/></r>)", "b"},
        {R"(<r><msg m="a" Visible="1" visible="0"/><msg m="b" visible="yes"/><msg m="c" visible="1"/></r>)", "a c"},
        {R"(<r><msg m="a" expanded="1"><msg m="a1" visible="0" expanded="1"><msg m="x"/></msg>)"
         R"(<msg m="a2" expanded="1"><msg m="a21"/></msg></msg><msg m="b"/></r>)",
         "a a2 a21 b"},
        {R"(<r expanded="0" visible="0"><msg m="a"/></r>)", "a"},
    };
    for (const auto& C : Cases) {
        auto Doc = TextDocument(C.Reply);
        Grid->RefreshItems(Doc.get());
        std::string Rows;
        for (TXmlTreeNode* Item : Grid->Items())
            Rows += (Rows.empty() ? "" : " ") + Item->GetNodeValue("m");
        EXPECT_EQ(Rows, C.Rows) << C.Reply;
    }
}

// Expands each node it is asked about that has children.
class TExpander : public TObject
{
public:
    void Accept(TObject*, TXmlTreeNode* Item, bool& Accept)
    {
        Accept = true;
        if (Item->HasChilds())
            Item->SetExpanded(true);
    }
};

// The listing must read a node's expanded state after the handler returns: a is expanded when
// asked about, which brings up a1, whose expansion brings up x.
TEST_F(TreeGrid, NodeAHandlerExpandsWhileListingShowsItsChildren)
{
    TExpander Expander;
    Grid->OnAccept = TxmlTreeGridAccepEvent(&Expander, &TExpander::Accept);
    auto Doc = TextDocument(R"(<r><msg m="a"><msg m="a1"><msg m="x"/></msg></msg><msg m="b"/></r>)");
    Grid->RefreshItems(Doc.get());
    std::string Rows;
    for (TXmlTreeNode* Item : Grid->Items())
        Rows += (Rows.empty() ? "" : " ") + Item->GetNodeValue("m");
    EXPECT_EQ(Rows, "a a1 x b");
}

TEST_F(TreeGrid, SearchMarksListedRowsRegardlessOfAsciiCase)
{
    Grid->SetColumnTextName("m");
    ShowFixture();
    // Gives one character per listed row: "1" for a match, "0" for none, "-" if no search has
    // marked the row.
    auto Tags = [&] {
        std::string T;
        for (TXmlTreeNode* Item : Grid->Items())
            T += Item->GetNodeValue("tag").empty() ? "-" : Item->GetNodeValue("tag");
        return T;
    };
    Grid->Find("MESSAGE");
    EXPECT_EQ(Tags(), "101");
    Grid->Find("troisiÈme");  // only ASCII letters fold
    EXPECT_EQ(Tags(), "001");
    Grid->Find("troisième");
    EXPECT_EQ(Tags(), "000");
    Grid->Find("& fils");  // the decoded text
    EXPECT_EQ(Tags(), "010");
    Grid->Find("");
    EXPECT_EQ(Tags(), "000");
    // The children are not listed, so not marked.
    EXPECT_EQ(Grid->Items()[1]->getNode(0)->GetNodeValue("tag"), "");
    // A refresh makes a new copy of the document, so marks left by earlier searches disappear.
    ShowFixture();
    EXPECT_EQ(Tags(), "---");

    Grid->SetColumnTextName("");
    // With no text column chosen there is nothing to search, and the rows stay unmarked rather
    // than getting "0".
    Grid->Find("message");
    EXPECT_EQ(Tags(), "---");
}

TEST_F(TreeGrid, CtrlInsertCopiesTheSelectedRowsDecodedAndTrimmed)
{
    Grid->SetColumnTextName("m");
    ShowFixture();
    Clipboard()->SetAsText("before");
    // The numbers are left, top, right and bottom: columns 0 to 2, rows 1 to 3. The copied text
    // still comes from column "m" alone, with a line end after the last row too.
    Grid->SetSelection({0, 1, 2, 3});
    PressKey(Grid, VK_INSERT);
    EXPECT_EQ(Clipboard()->AsText(), "before");  // Ctrl is needed
    PressKey(Grid, VK_INSERT, {ssCtrl});
    EXPECT_EQ(Clipboard()->AsText(), "premier message\r\nDupont & Fils\r\nTROISIÈME Message\r\n");
}

TEST_F(TreeGrid, DefaultCellTextDecodesCharacterReferences)
{
    TXmlTreeDocument Doc(nullptr);
    auto* Node = new TXmlTreeNode(&Doc, "msg");
    // The attribute is stored as written and decoded when the cell text is asked for. Decimal 233
    // and hexadecimal E9 are the same character, é.
    Node->AddAttribute("m", "Dupont &amp; Fils &#233;t&#xE9;");
    EXPECT_EQ(Grid->DefaultOnGridDrawCell(Node, "m"), "Dupont & Fils été");
    EXPECT_EQ(Grid->DefaultOnGridDrawCell(Node, "absent"), "");
}

TEST_F(TreeGrid, KeepsItsOwnCopyOfTheDocument)
{
    auto* Doc = new TxmlDocument(nullptr);
    LoadfromString(*Doc, R"(<r><msg m="one"/><msg m="two"/></r>)");
    Grid->RefreshItems(Doc);
    delete Doc;
    ASSERT_EQ(Grid->Items().size(), 2u);
    EXPECT_EQ(Grid->Items()[1]->GetNodeValue("m"), "two");
    Painted(Grid, "tree-after-source-freed.png");

    Grid->ClearItems();
    EXPECT_EQ(Grid->Document(), nullptr);
    EXPECT_EQ(Grid->RowCount(), 2);
    // With no document, a click on the blank row, a search and a repaint must all pass without a
    // node to work on.
    ClickExpander(1);
    Grid->SetColumnTextName("m");
    Grid->Find("one");
    Painted(Grid, "tree-cleared.png");
}

TEST_F(TreeGrid, CopyKeepsElementsAttributesAsStoredTextsAndComments)
{
    auto Source = TextDocument(R"(<reply><a x="1 &amp; 2" y="&#233;t&#233;">texte<!--note--><b z="3"><c/></b>suite</a>)"
                               R"(<d v=""/></reply>)");
    Grid->RefreshItems(Source.get());
    ASSERT_NE(Grid->Document(), nullptr);
    // Listing the rows marks the copy's root expanded and visible.
    Source->Items(0)->AddAttribute("expanded", "1");
    Source->Items(0)->AddAttribute("visible", "1");
    EXPECT_EQ(SaveToString(*Grid->Document()), SaveToString(*Source));
    ASSERT_EQ(Grid->Items().size(), 2u);
    EXPECT_EQ(Grid->Items()[0]->GetNodeValue("x"), Source->Items(0)->Items(0)->AttributeValue("x"));
    // Texts and comments are copied but not counted as nodes: the first node under a is b,
    // although "texte" and the comment come before it.
    EXPECT_EQ(Grid->Items()[0]->getNode(0)->getNode(0)->ItemName(), "c");
}

TEST_F(TreeGrid, LastColumnReachesPastTheClientWidth)
{
    Grid->SetBounds(0, 0, 450, 250);
    // The last column takes what the expander and first column leave, plus 10000: a client width
    // of 450 would give 450 - 213 + 10000 = 10237. The client width is read after resizing, since
    // the column is fitted again each time.
    const int Expected = Grid->ClientWidth() - (13 + 200) + 10000;
    EXPECT_EQ(Grid->ColWidths(2), Expected);
    Grid->SetBounds(0, 0, 520, 250);
    EXPECT_EQ(Grid->ColWidths(2), Grid->ClientWidth() - (13 + 200) + 10000);
}

TEST_F(TreeGrid, PaintsHighlightedAndSelectedRows)
{
    TRefuser Painter;
    Grid->OnHighLight = TxmlTreeGridEvent(&Painter, &TRefuser::HighLight);
    ShowFixture();
    // Selects row 1 alone, so that the selected row, the plain row 2 and the highlighted row 3
    // each show their own colour.
    Grid->SetSelection({0, 1, 2, 1});
    const QImage Image = Painted(Grid, "tree-highlight-and-selection.png");
    const int Far = 400;  // right of the texts, in the last column
    // The y values fall in the middle of rows 0 to 3, starting with the header; x = 400 is past
    // the first two columns, which end at 213.
    EXPECT_EQ(PixelAt(Image, Far, 0 * RowHeight + 8), ColorToRGB(clMenu));
    EXPECT_EQ(PixelAt(Image, Far, 1 * RowHeight + 8), ColorToRGB(clHighlight));
    EXPECT_EQ(PixelAt(Image, Far, 2 * RowHeight + 8), ColorToRGB(clWindow));
    EXPECT_EQ(PixelAt(Image, Far, 3 * RowHeight + 8), ColorToRGB(clYellow));
}
