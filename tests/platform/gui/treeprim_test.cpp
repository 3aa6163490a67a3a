#include "treeprim.h"

#include "forms.h"
#include "guitest.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

// A descendant with its own nodes: the items hold node numbers, texts come
// from the nodes when the control asks.
class TNodeTree : public TNativeTreeView
{
public:
    explicit TNodeTree(TComponent* AOwner) : TNativeTreeView(AOwner) {}

    std::map<LPARAM, std::string> Nodes;
    int TextRequests = 0;
    std::vector<LPARAM> Deleted;
    std::vector<std::string> Events;
    bool RefuseExpand = false;

    HTREEITEM Add(HTREEITEM Parent, HTREEITEM After, LPARAM Node, std::string Text)
    {
        Nodes[Node] = std::move(Text);
        TTVItem Item;
        Item.TextCallback = true;
        Item.Param = Node;
        return InsertItem(Parent, After, Item);
    }

protected:
    void GetDispInfo(TTVItem& Item) override
    {
        if (Item.Mask & TVIF_TEXT) {
            ++TextRequests;
            Item.Text = Nodes[Item.Param];
        }
    }
    void DeleteItemNotify(HTREEITEM, LPARAM Param) override
    {
        Deleted.push_back(Param);
        if (OnDelete)
            OnDelete(Param);
    }

public:
    std::function<void(LPARAM)> OnDelete;

protected:
    bool ItemExpanding(HTREEITEM, unsigned Action) override
    {
        Events.push_back(Action == TVE_EXPAND ? "expanding" : "collapsing");
        return !RefuseExpand;
    }
    void SelChanged(HTREEITEM, HTREEITEM New, unsigned Action) override
    {
        Events.push_back("selected:" + Nodes[GetItemParam(New)] + (Action == TVC_BYMOUSE ? ":mouse" : ""));
    }
    void EndLabelEdit(HTREEITEM Item, const std::string* Text) override
    {
        Events.push_back(Text ? "edited:" + *Text : "edit cancelled");
        if (Text)
            Nodes[GetItemParam(Item)] = *Text;
    }
    void ClickNotify() override { Events.push_back("click"); }
    void BeginDragNotify(HTREEITEM Item) override { Events.push_back("drag:" + Nodes[GetItemParam(Item)]); }
};

class NativeTree : public testing::Test
{
protected:
    void SetUp() override
    {
        Form = new TForm(nullptr);
        Form->SetBounds(0, 0, 300, 200);
        Tree = new TNodeTree(Form);
        Tree->SetParent(Form);
        Tree->SetBounds(0, 0, 200, 170);
        Tree->SetItemHeight(17);
        Tree->SetIndent(19);
        Form->Show();
        Servers = Tree->Add(TVI_ROOT, TVI_LAST, 1, "Serveurs");
        Bases = Tree->Add(TVI_ROOT, TVI_LAST, 2, "Bases");
        Beta = Tree->Add(Servers, TVI_LAST, 3, "beta");
        Alpha = Tree->Add(Servers, TVI_FIRST, 4, "alpha");
    }
    void TearDown() override { delete Form; }

    TForm* Form = nullptr;
    TNodeTree* Tree = nullptr;
    HTREEITEM Servers = 0, Bases = 0, Beta = 0, Alpha = 0;
};

TEST_F(NativeTree, AsksForTextsOnDemand)
{
    EXPECT_EQ(Tree->TextRequests, 0);  // nothing asked while inserting at the end or first
    EXPECT_EQ(Tree->GetItemText(Alpha), "alpha");
    EXPECT_EQ(Tree->TextRequests, 1);
    Tree->Nodes[4] = "ALPHA";          // the node's text changes: the next request sees it
    EXPECT_EQ(Tree->GetItemText(Alpha), "ALPHA");

    Tree->Widget()->grab();             // painting asks for the rows that show
    EXPECT_GT(Tree->TextRequests, 2);
}

TEST_F(NativeTree, StructureAndVisibility)
{
    EXPECT_EQ(Tree->GetCount(), 4);
    EXPECT_EQ(Tree->GetNextItem(0, TVGN_ROOT), Servers);
    EXPECT_EQ(Tree->GetNextItem(Servers, TVGN_CHILD), Alpha);
    EXPECT_EQ(Tree->GetNextItem(Alpha, TVGN_NEXT), Beta);
    EXPECT_EQ(Tree->GetNextItem(Beta, TVGN_PARENT), Servers);
    EXPECT_EQ(Tree->GetVisibleCount(), 2);  // collapsed
    EXPECT_TRUE(Tree->Expand(Servers, TVE_EXPAND));
    EXPECT_EQ(Tree->GetItemState(Servers, TVIS_EXPANDED | TVIS_EXPANDEDONCE), TVIS_EXPANDED | TVIS_EXPANDEDONCE);
    EXPECT_EQ(Tree->GetNextItem(Alpha, TVGN_NEXTVISIBLE), Beta);
    EXPECT_EQ(Tree->GetNextItem(Beta, TVGN_NEXTVISIBLE), Bases);
    EXPECT_TRUE(Tree->Expand(Servers, TVE_COLLAPSE));
    EXPECT_EQ(Tree->GetItemState(Servers, TVIS_EXPANDED | TVIS_EXPANDEDONCE), TVIS_EXPANDEDONCE);

    Tree->RefuseExpand = true;
    EXPECT_FALSE(Tree->Expand(Servers, TVE_EXPAND));
    EXPECT_EQ(Tree->GetItemState(Servers, TVIS_EXPANDED), 0u);
    EXPECT_EQ(Tree->Events, (std::vector<std::string>{"expanding", "collapsing", "expanding"}));

    EXPECT_EQ(Tree->InsertItem(999, TVI_LAST, {}), 0u);  // no such parent
    Tree->SetItemState(Bases, TVIS_DROPHILITED | IndexToOverlayMask(1), TVIS_DROPHILITED | TVIS_OVERLAYMASK);
    EXPECT_EQ(Tree->GetNextItem(0, TVGN_DROPHILITE), Bases);
    EXPECT_EQ(Tree->GetItemState(Bases, TVIS_OVERLAYMASK), IndexToOverlayMask(1));
}

TEST_F(NativeTree, LinksAndRowsFollowEveryChange)
{
    // The rows counted by walking them, against the count the control keeps.
    const auto Walked = [&] {
        int N = 0;
        for (HTREEITEM H = Tree->GetNextItem(0, TVGN_ROOT); H; H = Tree->GetNextItem(H, TVGN_NEXTVISIBLE))
            ++N;
        return N;
    };
    const auto Children = [&](HTREEITEM Parent) {
        std::string S;
        for (HTREEITEM H = Tree->GetNextItem(Parent, TVGN_CHILD); H; H = Tree->GetNextItem(H, TVGN_NEXT))
            S += Tree->Nodes[Tree->GetItemParam(H)] + " ";
        std::string Back;
        for (HTREEITEM H = Tree->GetLastChildItem(Parent); H; H = Tree->GetNextItem(H, TVGN_PREVIOUS))
            Back = Tree->Nodes[Tree->GetItemParam(H)] + " " + Back;
        EXPECT_EQ(S, Back); // the links agree both ways
        return S;
    };
    const HTREEITEM Gamma = Tree->Add(Servers, Alpha, 5, "gamma"); // after alpha
    const HTREEITEM Delta = Tree->Add(Servers, TVI_SORT, 6, "Delta");
    EXPECT_EQ(Children(Servers), "alpha Delta gamma beta ");
    EXPECT_EQ(Tree->Add(Bases, Alpha, 7, "x"), 0u); // alpha is not a child of Bases
    const HTREEITEM Deep = Tree->Add(Gamma, TVI_LAST, 8, "deep");
    EXPECT_EQ(Tree->GetVisibleCount(), 2);
    Tree->Expand(Servers, TVE_EXPAND);
    Tree->Expand(Gamma, TVE_EXPAND);
    EXPECT_EQ(Tree->GetVisibleCount(), 7);
    EXPECT_EQ(Walked(), 7);
    EXPECT_EQ(Tree->GetNextItem(Deep, TVGN_NEXTVISIBLE), Beta);
    EXPECT_EQ(Tree->GetNextItem(Beta, TVGN_PREVIOUSVISIBLE), Deep);
    EXPECT_EQ(Tree->GetNextItem(0, TVGN_LASTVISIBLE), Bases);
    Tree->Expand(Servers, TVE_COLLAPSE);
    EXPECT_EQ(Tree->GetVisibleCount(), 2);
    EXPECT_EQ(Tree->GetNextItem(Deep, TVGN_NEXTVISIBLE), 0u); // it has no row
    Tree->Expand(Servers, TVE_EXPAND);
    EXPECT_EQ(Tree->GetVisibleCount(), 7);

    // A sibling from the middle, then an expanded subtree.
    Tree->DeleteItem(Delta);
    EXPECT_EQ(Children(Servers), "alpha gamma beta ");
    Tree->DeleteItem(Gamma);
    EXPECT_EQ(Children(Servers), "alpha beta ");
    EXPECT_EQ(Tree->GetVisibleCount(), 4);
    EXPECT_EQ(Walked(), 4);
    Tree->SortChildrenCB(
        Servers, [](LPARAM A, LPARAM B, LPARAM) { return static_cast<int>(B - A); }, 0);
    EXPECT_EQ(Children(Servers), "alpha beta "); // 4 before 3
    Tree->SortChildren(Servers, false);
    EXPECT_EQ(Children(Servers), "alpha beta ");
    Tree->Nodes[4] = "zeta";
    Tree->SortChildren(Servers, false);
    EXPECT_EQ(Children(Servers), "beta zeta ");

    // A notification that adds an item while another goes: the rows are
    // counted again.
    Tree->OnDelete = [&](LPARAM Param) {
        if (Param == 3)
            Tree->Add(TVI_ROOT, TVI_LAST, 9, "added meanwhile");
    };
    Tree->DeleteItem(Beta);
    Tree->OnDelete = nullptr;
    EXPECT_EQ(Children(TVI_ROOT), "Serveurs Bases added meanwhile ");
    EXPECT_EQ(Tree->GetVisibleCount(), Walked());
    Tree->DeleteItem(TVI_ROOT);
    EXPECT_EQ(Tree->GetCount(), 0);
    EXPECT_EQ(Tree->GetVisibleCount(), 0);
    EXPECT_EQ(Tree->GetNextItem(0, TVGN_ROOT), 0u);
    EXPECT_EQ(Tree->GetLastChildItem(TVI_ROOT), 0u);
}

TEST_F(NativeTree, AnswersHitTestsAndItemRectangles)
{
    Tree->Expand(Servers, TVE_EXPAND);
    // Rows of 17 pixels: Serveurs, alpha, beta, Bases. Level 0 indents one step
    // (lines at the root), level 1 two; the last step holds the button.
    const struct { const char* Name; TPoint P; HTREEITEM Item; unsigned Flags; } Cases[] = {
        {"button of Serveurs", {10, 8}, Servers, TVHT_ONITEMBUTTON},
        {"label of Serveurs", {25, 8}, Servers, TVHT_ONITEMLABEL},
        {"right of Serveurs", {190, 8}, Servers, TVHT_ONITEMRIGHT},
        {"indent of alpha", {10, 20}, Alpha, TVHT_ONITEMINDENT},
        {"alpha has no button", {30, 20}, Alpha, TVHT_ONITEMINDENT},
        {"label of beta", {42, 40}, Beta, TVHT_ONITEMLABEL},
        {"below the rows", {20, 100}, 0, TVHT_NOWHERE},
        {"above the window", {20, -3}, 0, TVHT_ABOVE},
        {"left of the window", {-1, 20}, 0, TVHT_TOLEFT},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        unsigned Flags = 0;
        EXPECT_EQ(Tree->HitTest(C.P, Flags), C.Item);
        EXPECT_EQ(Flags, C.Flags);
    }
    TRect R;
    ASSERT_TRUE(Tree->GetItemRect(Beta, false, R));
    EXPECT_EQ(R, Rect(0, 34, Tree->ClientWidth(), 51));
    ASSERT_TRUE(Tree->GetItemRect(Beta, true, R));
    EXPECT_EQ(R.Left, 38);
    EXPECT_GT(R.Right, R.Left);
    Tree->Expand(Servers, TVE_COLLAPSE);
    EXPECT_FALSE(Tree->GetItemRect(Beta, false, R));
}

TEST_F(NativeTree, ClicksSelectAndToggle)
{
    ClickControlAt(Tree, 10, 8);  // the button
    EXPECT_TRUE(Tree->GetItemState(Servers, TVIS_EXPANDED));
    ClickControlAt(Tree, 45, 25);  // alpha's label
    EXPECT_EQ(Tree->GetNextItem(0, TVGN_CARET), Alpha);
    EXPECT_EQ(Tree->GetItemState(Alpha, TVIS_SELECTED), TVIS_SELECTED);
    EXPECT_EQ(Tree->Events, (std::vector<std::string>{"expanding", "click", "selected:alpha:mouse", "click"}));
}

TEST_F(NativeTree, SortsThroughTheCallbackAndDeletesWithNotice)
{
    Tree->SortChildrenCB(TVI_ROOT, [](LPARAM A, LPARAM B, LPARAM) { return static_cast<int>(B - A); }, 0);
    EXPECT_EQ(Tree->GetNextItem(0, TVGN_ROOT), Bases);  // node 2 before node 1
    Tree->SortChildren(Servers, false);
    EXPECT_EQ(Tree->GetNextItem(Servers, TVGN_CHILD), Alpha);
    const HTREEITEM Gamma = Tree->Add(Servers, TVI_SORT, 5, "Gamma");
    EXPECT_EQ(Tree->GetNextItem(Beta, TVGN_NEXT), Gamma);

    Tree->DeleteItem(Servers);
    EXPECT_EQ(Tree->Deleted, (std::vector<LPARAM>{1, 4, 3, 5}));
    EXPECT_FALSE(Tree->IsItem(Alpha));
    EXPECT_EQ(Tree->GetCount(), 1);
    EXPECT_FALSE(Tree->DeleteItem(Alpha));  // a stale handle names nothing
}

TEST_F(NativeTree, LabelEditorEndsWithEnterOrEscape)
{
    Tree->SetStyle(Tree->Style() | TVS_EDITLABELS);
    QLineEdit* Editor = Tree->EditLabel(Bases);
    ASSERT_NE(Editor, nullptr);
    EXPECT_EQ(Editor->text().toStdString(), "Bases");
    Editor->setText("Bases de données");
    QKeyEvent Enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(Editor, &Enter);
    EXPECT_EQ(Tree->EditControl(), nullptr);
    EXPECT_EQ(Tree->GetItemText(Bases), "Bases de données");

    Editor = Tree->EditLabel(Bases);
    ASSERT_NE(Editor, nullptr);
    QKeyEvent Escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(QChar(27)));
    QApplication::sendEvent(Editor, &Escape);
    EXPECT_EQ(Tree->Events.back(), "edit cancelled");
    Application->ProcessMessages();
}

} // namespace

namespace {

TEST_F(NativeTree, ExpandButtonFollowsTheChildrenCount)
{
    EXPECT_TRUE(Tree->ItemHasChildren(Servers));  // its first child gave it the button
    EXPECT_FALSE(Tree->ItemHasChildren(Bases));
    Tree->SetItemChildren(Servers, 0);             // taken away while children exist
    EXPECT_FALSE(Tree->ItemHasChildren(Servers));
    unsigned Flags = 0;
    EXPECT_EQ(Tree->HitTest({19 - 5, 8}, Flags), Servers);
    EXPECT_EQ(Flags, TVHT_ONITEMINDENT);
    Tree->Add(Bases, TVI_LAST, 5, "one");
    Tree->DeleteItem(Tree->GetNextItem(Bases, TVGN_CHILD));
    EXPECT_TRUE(Tree->ItemHasChildren(Bases));     // the owner takes it away when it wants
}

} // namespace

namespace {

TEST_F(NativeTree, SelectedBitLeavesTheCaret)
{
    Tree->SelectItem(TVGN_CARET, Servers);
    Tree->SetItemSelectedBit(Bases, true);
    EXPECT_EQ(Tree->GetNextItem(0, TVGN_CARET), Servers);
    EXPECT_EQ(Tree->GetItemState(Bases, TVIS_SELECTED), TVIS_SELECTED);
    EXPECT_EQ(Tree->GetItemState(Servers, TVIS_SELECTED), TVIS_SELECTED);
    Tree->SetItemSelectedBit(Bases, false);
    EXPECT_EQ(Tree->GetItemState(Bases, TVIS_SELECTED), 0u);
}

} // namespace

namespace {

TEST_F(NativeTree, PressedItemMovedBeyondTheThresholdBeginsADrag)
{
    const int Y = 17 + 8;  // "Bases"
    MousePressAt(Tree, 40, Y);
    Tree->Events.clear();
    MouseMoveAt(Tree, 40 + DragThreshold, Y, {ssLeft});
    EXPECT_TRUE(Tree->Events.empty());
    MouseMoveAt(Tree, 40 + DragThreshold + 1, Y, {ssLeft});
    MouseMoveAt(Tree, 80, Y + 20, {ssLeft});  // once only
    EXPECT_EQ(Tree->Events, (std::vector<std::string>{"drag:Bases"}));
    MouseReleaseAt(Tree, 80, Y + 20);

    Tree->SetStyle(Tree->Style() | TVS_DISABLEDRAGDROP);
    MousePressAt(Tree, 40, Y);
    Tree->Events.clear();
    MouseMoveAt(Tree, 80, Y, {ssLeft});
    MouseReleaseAt(Tree, 80, Y);
    EXPECT_TRUE(Tree->Events.empty());
}

} // namespace

namespace {

// Takes the label editor's colour request: yellow text on navy.
class TColourTree : public TNodeTree
{
public:
    using TNodeTree::TNodeTree;
    int Requests = 0;

protected:
    void WndProc(TMessage& Message) override
    {
        if (Message.Msg == CN_CTLCOLOREDIT) {
            ++Requests;
            auto* C = reinterpret_cast<TCanvas*>(Message.WParam);
            C->Brush().SetColor(clNavy);
            C->Font().SetColor(clYellow);
            return;
        }
        TNodeTree::WndProc(Message);
    }
};

TEST(NativeTreeEditor, PaintsInTheColoursItsRequestGets)
{
    TForm Form(nullptr);
    Form.SetBounds(0, 0, 200, 200);
    auto* Tree = new TColourTree(&Form);
    Tree->SetParent(&Form);
    Tree->SetBounds(0, 0, 200, 200);
    Tree->SetStyle(Tree->Style() | TVS_EDITLABELS);
    const HTREEITEM Item = Tree->Add(TVI_ROOT, TVI_LAST, 1, "label");
    Form.Show();
    ASSERT_NE(Tree->EditLabel(Item), nullptr);
    Tree->EditControl()->grab();  // paints it
    EXPECT_GE(Tree->Requests, 1);
    const QPalette Colors = Tree->EditControl()->palette();
    EXPECT_EQ(Colors.color(QPalette::Base), QColor(0, 0, 128));
    EXPECT_EQ(Colors.color(QPalette::Text), QColor(255, 255, 0));
}

} // namespace
