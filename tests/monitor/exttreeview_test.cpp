/*
 * Drives the extended tree view through a real form and compares its state, painted pixels and
 * reported events with what is expected. The fixture builds a fresh form and tree for each test.
 * Handlers bound to the shared recorder append one line per event to a list, so a test can compare
 * both which events came and in what order. Menus are replaced by one that notes its position, and
 * the painting tests read colours back from a grabbed image. Handlers have to be attached after
 * any set-up step whose events should not be counted.
 */
#include "exttreeview.h"

#include "monitortest.h"

#include "forms.h"
#include "menus.h"
#include "guitest.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int Row = 15;  // the rows of the default 11-pixel font

// Records the events of a tree, in order.
class TExtRecorder : public TObject
{
public:
    // The node may be null when the selection is cleared, so "-" stands for it; the other node
    // handlers here read the node without such a check.
    void Change(TObject*, TdbTreeNode* Node) { Seen.push_back("change " + (Node ? Node->Text() : std::string("-"))); }
    void Changing(TObject*, TdbTreeNode* Node, bool&) { Seen.push_back("changing " + Node->Text()); }
    void Edited(TObject*, TdbTreeNode* Node, std::string& S)
    {
        // The text is recorded before it is overwritten, so the log shows what the user typed and
        // a test can tell whether "handler" reached the node.
        Seen.push_back("edited " + Node->Text() + " " + S);
        S = "handler";
    }
    void Expanding(TObject*, TdbTreeNode* Node, bool&) { Seen.push_back("expanding " + Node->Text()); }
    void Expanded(TObject*, TdbTreeNode* Node) { Seen.push_back("expanded " + Node->Text()); }
    void AllowEdit(TObject*, TdbTreeNode*, bool& Allow) { Allow = true; }
    // Loads the children on demand, as the profiler does.
    void Load(TObject* Sender, TdbTreeNode* Node, bool&)
    {
        Seen.push_back("load " + Node->Text());
        // Adds a child without looking for earlier ones, so a node that still has its child would
        // end up with two. A test that expands again must empty the node first.
        static_cast<TExtCustomTreeView*>(Sender)->Items().AddChild(Node, "child");
    }
    void Refresh(TObject* Sender)
    {
        // The sender here is the node being refreshed, not the tree as in the other handlers, so
        // the cast would be wrong if this were bound to a tree event.
        auto* N = static_cast<TExtTreeNode*>(Sender);
        Seen.push_back("refresh " + N->Text());
        TdbTreeNode* C = N->Owner()->AddChild(N, "new");
        // The grandchild gives "new" something to expand; without it a test could not see whether
        // the expansion goes below the first level.
        N->Owner()->AddChild(C, "newer");
    }
    void Popup(TObject*)
    {
        // Reads the selection at the moment the menu opens, which shows whether the click had
        // already moved it. View must be set beforehand, otherwise "-" is logged.
        TdbTreeNode* S = View ? View->Selected() : nullptr;
        Seen.push_back("popup " + (S ? S->Text() : std::string("-")));
    }
    TExtCustomTreeView* View = nullptr;
    std::vector<std::string> Seen;
};

// A menu that keeps where it was asked to open.
class TPlaceMenu : public TPopupMenu
{
public:
    using TPopupMenu::TPopupMenu;
    // Does not call the base method, so no menu window opens and the test is not held up waiting
    // for a choice. The position is stored before OnPopup runs.
    void Popup(int X, int Y) override
    {
        At = {X, Y};
        if (OnPopup)
            OnPopup(this);
    }
    // A position no test asks for, so finding it unchanged means that the menu was not opened.
    TPoint At{-1000, -1000};
};

// A node class of the profiler's kind.
class TUnitNode : public TExtTreeNode
{
public:
    using TExtTreeNode::TExtTreeNode;
    static TExtTreeNode* Make(TExtTreeNodes* AOwner) { return new TUnitNode(AOwner); }
};

class ExtTree : public testing::Test
{
protected:
    void SetUp() override
    {
        Form = new TForm(nullptr);
        Form->SetBounds(0, 0, 400, 300);
        Tree = new TExtTreeView(Form);
        Tree->SetParent(Form);
        Tree->SetBounds(0, 0, 300, 200);
        Form->Show();
    }
    // The tree was created with the form as owner and goes with it. The recorder is a member of
    // the fixture and outlives this call, so handlers that fire during destruction still have a
    // valid target.
    void TearDown() override { delete Form; }
    TExtTreeNode* Add(TdbTreeNode* Parent, const char* Text)
    {
        return static_cast<TExtTreeNode*>(Tree->Items().AddChild(Parent, Text));
    }

    TForm* Form = nullptr;
    TExtTreeView* Tree = nullptr;
    TExtRecorder Rec;
};

// The right and bottom edges are excluded, and the colour must match exactly: a pixel blended by
// antialiasing does not count.
bool HasPixel(const QImage& Image, const TRect& R, TColor Colour)
{
    for (int Y = R.Top; Y < R.Bottom; ++Y)
        for (int X = R.Left; X < R.Right; ++X)
            if (PixelAt(Image, X, Y) == Colour)
                return true;
    return false;
}

} // namespace

TEST_F(ExtTree, ConstructedWithItsSizeToolTipsAndNodeClass)
{
    TExtTreeView Loose(nullptr);
    EXPECT_EQ(Loose.Width(), 121);
    EXPECT_EQ(Loose.Height(), 97);
    EXPECT_TRUE(Loose.ToolTips());
    EXPECT_TRUE(Loose.TabStop());
    EXPECT_TRUE(Loose.SaveStateOnDestroyWnd());
    // Must come before the node is added, since the factory is what creates it.
    Tree->SetNodeClass(&TUnitNode::Make);
    TExtTreeNode* N = Add(nullptr, "unit");
    EXPECT_NE(dynamic_cast<TUnitNode*>(N), nullptr);
    EXPECT_EQ(N->Color(), clDefault);
    EXPECT_EQ(N->BkColor(), clDefault);
    EXPECT_FALSE(N->ReadOnly());
}

TEST_F(ExtTree, DefaultColoursFollowTheControl)
{
    // Upright stems: whole pixels in the font's own colour.
    TExtTreeNode* N = Add(nullptr, "HHHHHH");
    Add(nullptr, "other");
    // Moves the selection to the second node, so that the first label is painted in its plain
    // colours and not in those of a selection.
    Tree->Items().GetNodeFromIndex(1)->SetSelected(true);
    Tree->SetColor(RGB(250, 240, 0));
    Tree->Font().SetColor(RGB(200, 0, 0));
    N = static_cast<TExtTreeNode*>(Tree->Items().GetFirstNode());  // the window was made again
    QImage Image = Painted(Tree, "exttree-default-colours.png");
    TRect Label = N->DisplayRect(true);
    EXPECT_EQ(PixelAt(Image, Label.Left + 1, Label.Top + 1), RGB(250, 240, 0));
    EXPECT_TRUE(HasPixel(Image, Label, RGB(200, 0, 0)));
    Tree->SetColor(RGB(0, 250, 250));
    Tree->Font().SetColor(RGB(0, 0, 200));
    N = static_cast<TExtTreeNode*>(Tree->Items().GetFirstNode());
    Image = Painted(Tree, "exttree-default-colours-changed.png");
    Label = N->DisplayRect(true);
    EXPECT_EQ(PixelAt(Image, Label.Left + 1, Label.Top + 1), RGB(0, 250, 250));
    EXPECT_TRUE(HasPixel(Image, Label, RGB(0, 0, 200)));
    // The old colour must be gone as well, which shows that the node follows the control's font
    // and holds no copy of its earlier colour.
    EXPECT_FALSE(HasPixel(Image, Label, RGB(200, 0, 0)));
    // A colour of its own wins, and a read-only node is never grey.
    N->SetBkColor(RGB(10, 20, 30));
    N->SetReadOnly(true);
    Image = Painted(Tree, "exttree-own-colour.png");
    EXPECT_EQ(PixelAt(Image, Label.Left + 1, Label.Top + 1), RGB(10, 20, 30));
    EXPECT_EQ(N->Color(), clDefault);
}

TEST_F(ExtTree, ExpansionByProgramIsReportedEveryTime)
{
    TExtTreeNode* P = Add(nullptr, "p");
    Add(P, "c");
    Tree->OnExpanding = MakeMethod(&Rec, &TExtRecorder::Expanding);
    Tree->OnExpanded = MakeMethod(&Rec, &TExtRecorder::Expanded);
    // The first expansion sets TVIS_EXPANDEDONCE. With that flag set, the native control no longer
    // sends expansion notifications for an expansion by program, so the second Expand is the one
    // that matters here.
    P->Expand(false);
    P->Collapse(false);
    EXPECT_EQ(Tree->GetItemState(P->ItemId(), TVIS_EXPANDEDONCE), TVIS_EXPANDEDONCE);
    Rec.Seen.clear();
    P->Expand(false);
    EXPECT_EQ(Rec.Seen, (std::vector<std::string>{"expanding p", "expanded p"}));
    EXPECT_TRUE(P->Expanded());
}

TEST_F(ExtTree, AddFieldReplacesByName)
{
    TExtTreeNode* N = Add(nullptr, "n");
    EXPECT_EQ(N->AddField("Kind", "unit"), 0);
    EXPECT_EQ(N->AddField("Other", "x"), 1);
    // Names match without regard to case: "KIND" finds "Kind" at index 0 and replaces its value,
    // while the first spelling of the name stays and the count remains 2.
    EXPECT_EQ(N->AddField("KIND", "class"), 0);
    EXPECT_EQ(N->FieldCount(), 2);
    EXPECT_EQ(N->FieldByName("kind"), "class");
    EXPECT_EQ(N->GetFieldName(0), "Kind");
    // With two fields, index 2 is one past the end and gives an empty string instead of an error.
    EXPECT_EQ(N->GetFieldName(2), "");
    EXPECT_EQ(N->GetField(2), "");
}

TEST_F(ExtTree, SearchesByTextAndFieldStayInTheSubtree)
{
    TExtTreeNode* A = Add(nullptr, "A");
    TExtTreeNode* B = Add(A, "B");
    TExtTreeNode* G = Add(B, "Grand");
    TExtTreeNode* Other = Add(nullptr, "Z");
    Add(Other, "Outside");
    G->AddField("Name", "g");
    EXPECT_EQ(A->GetFirstChildByText("grand", false), nullptr);
    EXPECT_EQ(A->GetFirstChildByText("grand", true), G);
    EXPECT_EQ(A->GetFirstChildByText("b", false), B);
    // "Z" is the next sibling of A, so a search that simply walked on to the next node would leave
    // the subtree and find it. B and G, which have no sibling after them, check the same limit
    // from deeper levels.
    EXPECT_EQ(A->GetFirstChildByText("outside", true), nullptr);
    EXPECT_EQ(A->GetFirstChildByText("Z", true), nullptr);
    EXPECT_EQ(B->GetFirstChildByText("Z", true), nullptr);
    EXPECT_EQ(A->GetFirstChildByFieldByName("name", "G", true), G);
    EXPECT_EQ(A->GetFirstChildByFieldByName("name", "G", false), nullptr);
    EXPECT_EQ(G->GetFirstChildByText("Z", true), nullptr);
}

TEST_F(ExtTree, EscapeKeepsTheLabelAndEnterGoesThroughEdited)
{
    TExtTreeNode* N = Add(nullptr, "old");
    Tree->OnEdited = MakeMethod(&Rec, &TExtRecorder::Edited);
    // Stops the test on failure, because the editor is dereferenced on the next line.
    ASSERT_TRUE(N->EditText());
    Tree->EditControl()->setText("typed");
    QKeyEvent Escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(Tree->EditControl(), &Escape);
    EXPECT_EQ(Tree->EditControl(), nullptr);
    EXPECT_EQ(N->Text(), "old");
    EXPECT_TRUE(Rec.Seen.empty());
    ASSERT_TRUE(N->EditText());
    Tree->EditControl()->setText("new");
    QKeyEvent Enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(Tree->EditControl(), &Enter);
    EXPECT_EQ(Tree->EditControl(), nullptr);
    // Edited first; the handler's change no longer reaches the node.
    EXPECT_EQ(Rec.Seen, (std::vector<std::string>{"edited new new"}));
    EXPECT_EQ(N->Text(), "new");
}

TEST_F(ExtTree, ReadOnlyNodeRefusesEditingUnlessAllowed)
{
    TExtTreeNode* N = Add(nullptr, "n");
    N->SetReadOnly(true);
    EXPECT_FALSE(N->EditText());
    // The handler has the last word: it turns the refusal of a read-only node into a permission.
    Tree->OnEditing = MakeMethod(&Rec, &TExtRecorder::AllowEdit);
    EXPECT_TRUE(N->EditText());
    N->EndEdit(true);
}

TEST_F(ExtTree, RightClickSelectsBeforeTheMenuOpens)
{
    Add(nullptr, "a");
    TExtTreeNode* B = Add(nullptr, "b");
    // Selected before the handlers are attached, so this change is not in the recorded list.
    Tree->Items().GetFirstNode()->SetSelected(true);
    auto* Menu = new TPlaceMenu(Form);
    Tree->SetPopupMenu(Menu);
    Rec.View = Tree;
    Menu->OnPopup = MakeMethod(&Rec, &TExtRecorder::Popup);
    Tree->OnChanging = MakeMethod(&Rec, &TExtRecorder::Changing);
    Tree->OnChange = MakeMethod(&Rec, &TExtRecorder::Change);
    Tree->SetRightClickSelect(true);
    // With rows of 15 pixels, Y is 15 + 7 = 22, the middle of the second row, where "b" is.
    ClickControlAt(Tree, 24, Row + Row / 2, mbRight);
    EXPECT_EQ(Rec.Seen, (std::vector<std::string>{"changing b", "change b", "popup b"}));
    EXPECT_EQ(Tree->Selected(), B);
}

TEST_F(ExtTree, KeyboardMenuOpensUnderTheSelectedLabel)
{
    Add(nullptr, "a");
    TExtTreeNode* B = Add(nullptr, "b");
    B->SetSelected(true);
    auto* Menu = new TPlaceMenu(Form);
    Tree->SetPopupMenu(Menu);
    // The point (-1, -1) is how Windows marks a context menu request made from the keyboard, which
    // has no mouse position.
    ContextMenuRequestAt(Tree, -1, -1);
    const TRect R = B->DisplayRect(true);
    EXPECT_EQ(Menu->At, Tree->ClientToScreen({R.Left, R.Bottom}));
}

TEST_F(ExtTree, RefreshReloadsAndExpandsTheSubtree)
{
    TExtTreeNode* P = Add(nullptr, "p");
    Add(P, "stale");
    P->OnRefresh = MakeMethod(&Rec, &TExtRecorder::Refresh);
    P->Refresh(true);
    EXPECT_EQ(Rec.Seen, (std::vector<std::string>{"refresh p"}));
    // A count of one shows that "stale" was removed before the handler added its own child.
    ASSERT_EQ(P->Count(), 1);
    TdbTreeNode* New = P->GetFirstChild();
    EXPECT_EQ(New->Text(), "new");
    EXPECT_TRUE(P->Expanded());
    EXPECT_TRUE(New->Expanded());
    // Without children to load the button stays, for the next expansion.
    P->OnRefresh = {};
    P->DeleteChildren();
    EXPECT_EQ(P->Count(), 0);
    EXPECT_TRUE(P->HasChildren());
}

TEST_F(ExtTree, RowsAreFourThirdsOfTheFont)
{
    Tree->Font().SetHeight(11);
    TExtTreeNode* N = Add(nullptr, "n");
    // 11 * 4 / 3 is 14.67, which becomes 15. For the height of -30 below, the sign is dropped and
    // 30 * 4 / 3 gives 40.
    EXPECT_EQ(Tree->ItemHeight(), 15);
    EXPECT_EQ(N->DisplayRect(false).Height(), 15);
    Tree->Font().SetHeight(-30);
    EXPECT_EQ(Tree->ItemHeight(), 40);
}

TEST_F(ExtTree, WindowRecreationKeepsNodesOnlyWhenAsked)
{
    Add(nullptr, "a");
    Tree->SetIndent(30);
    Tree->RecreateWnd();
    EXPECT_EQ(Tree->Items().Count(), 1);
    Tree->SetSaveStateOnDestroyWnd(false);
    Tree->SetIndent(25);
    Tree->RecreateWnd();
    EXPECT_EQ(Tree->Items().Count(), 0);
    // The indent survives the new window even though the nodes were not kept.
    EXPECT_EQ(Tree->Indent(), 25);
}

TEST_F(ExtTree, SelectedWrittenTouchesOnlyTheNativeSelection)
{
    TExtTreeNode* A = Add(nullptr, "a");
    TExtTreeNode* B = Add(nullptr, "b");
    A->SetSelected(true);
    // Clearing a node that is not selected must leave the selection of the other one alone.
    B->SetSelected(false);
    EXPECT_EQ(Tree->Selected(), A);
    A->SetSelected(false);
    EXPECT_EQ(Tree->Selected(), nullptr);
}

TEST_F(ExtTree, AssignCopiesStoredColoursNotFontStyles)
{
    TExtTreeNode* A = Add(nullptr, "a");
    TExtTreeNode* B = Add(nullptr, "b");
    A->SetFontStyles(TFontStyles{fsBold});
    A->SetBkColor(RGB(1, 2, 3));
    B->Assign(A);
    EXPECT_EQ(B->Text(), "a");
    EXPECT_EQ(B->Color(), clDefault);
    EXPECT_EQ(B->BkColor(), RGB(1, 2, 3));
    EXPECT_TRUE(B->FontStyles().Empty());
}

TEST_F(ExtTree, SortsOfTheControl)
{
    TExtTreeNode* B = Add(nullptr, "b");
    Add(B, "z");
    Add(B, "y");
    Add(nullptr, "a");
    EXPECT_TRUE(Tree->CustomSort(nullptr, 0));
    EXPECT_EQ(Tree->Items().GetFirstNode()->Text(), "a");
    // CustomSort without a parent node orders the top level only, so these children keep the order
    // they were added in; AlphaSort then sorts them too.
    EXPECT_EQ(B->GetFirstChild()->Text(), "z");
    EXPECT_TRUE(Tree->AlphaSort());
    EXPECT_EQ(B->GetFirstChild()->Text(), "y");
}

TEST_F(ExtTree, CheckStatesFollowTheDataTreeRules)
{
    Tree->SetEnableCheckStatus(true);
    TExtTreeNode* P = Add(nullptr, "p");
    TExtTreeNode* C1 = Add(P, "c1");
    TExtTreeNode* C2 = Add(P, "c2");
    P->SetCheckStatus(csChecked);
    EXPECT_EQ(C1->CheckStatus(), csChecked);
    C2->SetCheckStatus(csNone);
    // One child checked and one not makes the parent half checked; a child added to it afterwards
    // starts unchecked.
    EXPECT_EQ(P->CheckStatus(), csHalfChecked);
    EXPECT_EQ(Add(P, "c3")->CheckStatus(), csNone);
}

TEST_F(ExtTree, ChildrenLoadOnDemandAtEveryExpansion)
{
    TExtTreeNode* P = Add(nullptr, "unit");
    // Shows the expansion button although there are no children yet, which gives the click below
    // something to hit.
    P->SetHasChildren(true);
    Tree->OnExpanding = MakeMethod(&Rec, &TExtRecorder::Load);
    int ButtonX = 0;
    // Looks for the button by moving right along the middle of the first row, one pixel at a time.
    // Reaching 40 means that none was found, and the assertion then stops the test before it
    // clicks.
    while (ButtonX < 40 && !Tree->GetHitTestInfoAt(ButtonX, Row / 2).Contains(htOnButton))
        ++ButtonX;
    ASSERT_LT(ButtonX, 40);
    ClickControlAt(Tree, ButtonX, Row / 2);
    EXPECT_TRUE(P->Expanded());
    EXPECT_EQ(P->Count(), 1);
    P->Collapse(false);
    // Emptied so that the second load starts from nothing: a final count of 1 then shows a fresh
    // load and not a leftover child.
    P->DeleteChildren();
    P->Expand(false);
    EXPECT_EQ(Rec.Seen, (std::vector<std::string>{"load unit", "load unit"}));
    EXPECT_EQ(P->Count(), 1);
}

TEST_F(ExtTree, StoredPropertiesIncludeTheOverLightOnes)
{
    for (const char* Name : {"RightClickSelect", "EnableCheckStatus", "OverlightHit", "OverLightColor",
                             "OverLightCursor", "Items", "SortType"})
        EXPECT_NE(GetPropInfo(&TExtTreeView::ClassInfo, Name), nullptr) << Name;
    EXPECT_EQ(GetPropInfo(&TExtTreeView::ClassInfo, "MultiSelect"), nullptr);
}

namespace {

// The label editor asks for its colours before it paints; the extended tree
// view takes that request's context as its drawing context, so that a text
// request outside the rows' painting puts the node's colours there.
TEST_F(ExtTree, LabelEditorsColourRequestBecomesTheDrawingContext)
{
    // A plain data tree goes through the same steps for comparison; only the extended one is
    // expected to take over the context.
    TdbTreeView Data(Form);
    Data.SetParent(Form);
    Data.SetBounds(0, 100, 100, 90);
    for (TdbCustomTreeView* View : {static_cast<TdbCustomTreeView*>(Tree), static_cast<TdbCustomTreeView*>(&Data)}) {
        SCOPED_TRACE(View->ClassName());
        TdbTreeNode* Edited = View->Items().Add(nullptr, "edited");
        TdbTreeNode* Red = View->Items().Add(nullptr, "red");
        Red->SetColor(clRed);
        Red->SetBkColor(clYellow);
        ASSERT_TRUE(Edited->EditText());
        View->EditControl()->grab();  // paints it
        // Asks for the text of a node other than the edited one, outside any painting of rows. Its
        // red and yellow can therefore reach the canvas only through the context taken from the
        // editor.
        View->GetItemText(Red->ItemId());
        const bool Taken = View == Tree;
        EXPECT_EQ(View->EditCanvas().Font().Color() == clRed, Taken);
        EXPECT_EQ(View->EditCanvas().Brush().Color() == clYellow, Taken);
        Edited->EndEdit(true);
    }
}

} // namespace

TEST_F(ExtTree, RightToLeftMirrorsTheRowsAndTheKeyboardMenuKeepsItsPlace)
{
    TExtTreeNode* Unit = Add(nullptr, "unit");
    Add(Unit, "class");
    Unit->SetSelected(true);
    Form->SetBiDiMode(bdRightToLeft);
    EXPECT_EQ(Tree->ExStyle(), WS_EX_LAYOUTRTL | WS_EX_RTLREADING);
    const int W = Tree->ClientWidth();
    // W - 1 - X is the mirror image of X, so the button expected 10 pixels from the left is looked
    // for 10 pixels from the right edge.
    EXPECT_TRUE(Tree->GetHitTestInfoAt(W - 1 - 10, 7).Contains(htOnButton));
    EXPECT_TRUE(Tree->GetHitTestInfoAt(W - 1 - 24, 7).Contains(htOnLabel));
    // Near the left edge the point lies past the end of the label, and in a mirrored window that
    // side still counts as the right.
    EXPECT_TRUE(Tree->GetHitTestInfoAt(10, 7).Contains(htOnRight));
    // A menu asked for from the keyboard finds no node at its point and
    // opens none; a request over a node opens that node's menu at the point.
    auto* TreeMenu = new TPlaceMenu(Form);
    auto* NodeMenu = new TPlaceMenu(Form);
    Tree->SetPopupMenu(TreeMenu);
    Unit->SetPopupMenu(NodeMenu);
    ContextMenuRequestAt(Tree, -1, -1);
    // Both menus must still hold their starting position, since neither may open for the keyboard
    // request.
    EXPECT_EQ(TreeMenu->At, (TPoint{-1000, -1000}));
    EXPECT_EQ(NodeMenu->At, (TPoint{-1000, -1000}));
    ContextMenuRequestAt(Tree, W - 1 - 24, 7);
    EXPECT_EQ(NodeMenu->At, Tree->ClientToScreen({W - 1 - 24, 7}));
    Painted(Tree, "exttree-right-to-left.png");
}
