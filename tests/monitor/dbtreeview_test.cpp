/*
 * Runs a tree control and its nodes through their public calls, simulated mouse and key input, and
 * painted images, and compares the outcome with short text pictures of the tree. One fixture
 * builds a shown form with a tree on it, and derived fixtures add check states or multi-selection.
 * Event handlers on small recorder objects append a string per event to a list, so a test can
 * compare both the content and the order of what the control reported. Several tests run the data
 * tree and the extended tree through their shared base class. Node pointers held by a test belong
 * to the tree, so they are good only until the node is deleted or the tree is cleared. Later
 * sections cover the two stream formats, window recreation, right-to-left layout and properties
 * stored in form text.
 */
#include "dbtreeview.h"
#include "exttreeview.h"

#include "monitortest.h"

#include "forms.h"
#include "menus.h"
#include "guitest.h"

#include "imglist.h"
#include "storedforms.h"
#include "streams.h"
#include "ustring.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int Row = 17;  // the rows of the default 11-pixel font
// The state icon of a top-level row starts after one indent step.
constexpr int StateIconX = 19 + 6;

// Records the events of a tree, in order.
class TRecorder : public TObject
{
public:
    // A change can come without a node, which is recorded as "change -". The other handlers here
    // that receive a node read its text at once and so need a real one.
    void Change(TObject*, TdbTreeNode* Node) { Seen.push_back("change " + (Node ? Node->Text() : std::string("-"))); }
    void Changing(TObject*, TdbTreeNode* Node, bool&) { Seen.push_back("changing " + Node->Text()); }
    // Records the node's present text and then the proposed one, so "edited old new" shows that
    // the event ran before the new text was written.
    void Edited(TObject*, TdbTreeNode* Node, std::string& S) { Seen.push_back("edited " + Node->Text() + " " + S); }
    void Deletion(TObject*, TdbTreeNode* Node) { Seen.push_back("deletion " + Node->Text()); }
    // Stores the bare text without a prefix, so the order of check notices reads as a plain list
    // of nodes.
    void Check(TObject*, TdbTreeNode* Node) { Seen.push_back(Node->Text()); }
    // The sender must be a component with a name, since the entry begins with it. The selection is
    // read while the menu opens, which catches a selection that is in force only for that moment;
    // with View unset, "-" is stored.
    void Popup(TObject* Sender)
    {
        TdbTreeNode* S = View ? View->Selected() : nullptr;
        Seen.push_back(std::string(static_cast<TComponent*>(Sender)->Name()) + " " + (S ? S->Text() : "-"));
    }
    void Key(TObject*, std::uint16_t& Key, TShiftState) { Seen.push_back("key " + std::to_string(Key)); }
    // Lists the selection as it stands at the moment of the press, primary node first. With View
    // unset only the word "press" is stored, so a test must set View before it clicks.
    void Press(TObject*, TMouseButton, TShiftState, int, int)
    {
        std::string S = "press";
        for (int I = 0; View && I < View->SelectionCount(); ++I)
            S += " " + View->GetSelection(I)->Text();
        Seen.push_back(S);
    }
    // Borrowed, not owned. Tests that use Popup or Press set it; the other handlers work without
    // it.
    TdbCustomTreeView* View = nullptr;
    std::vector<std::string> Seen;
};

// Holds the form, the tree and one recorder for each test. The node pointers stay null until
// BuildABDC runs.
class DataTree : public testing::Test
{
protected:
    void SetUp() override
    {
        // The form has no owner, so TearDown must delete it. The tree gets the form as its owner
        // and is therefore not deleted on its own.
        Form = new TForm(nullptr);
        Form->SetBounds(0, 0, 400, 300);
        Tree = new TdbTreeView(Form);
        Tree->SetParent(Form);
        Tree->SetBounds(0, 0, 300, 200);
        Form->Show();
    }
    void TearDown() override
    {
        // Rec is a member of the fixture and is destroyed after TearDown, so handlers still
        // attached to it have a living target while the tree goes down with the form.
        delete Form;
        // A test may have changed a system colour, and the next one in the same process would
        // otherwise paint and compare with it.
        ResetSysColors();
    }

    // A with children B and C, B with child D.
    void BuildABDC()
    {
        // D goes in before C, but as a child of B. Walking the tree gives A, B, D, C with absolute
        // indexes 0, 1, 2, 3, which many expectations below rely on.
        A = Tree->Items().AddChild(nullptr, "A");
        B = Tree->Items().AddChild(A, "B");
        D = Tree->Items().AddChild(B, "D");
        C = Tree->Items().AddChild(A, "C");
    }
    // Walks the nodes in tree order and puts one dot per level before each text and a space after
    // it. The tree of BuildABDC reads "A .B ..D .C ", with the trailing space.
    std::string Shape()
    {
        std::string S;
        for (TdbTreeNode* N = Tree->Items().GetFirstNode(); N; N = N->GetNext())
            S += std::string(static_cast<std::size_t>(N->Level()), '.') + N->Text() + " ";
        return S;
    }
    std::string Saved()
    {
        TMemoryStream Stream;
        Tree->SaveToStream(Stream);
        // The length is passed along because the stream's memory is not a terminated string.
        return std::string(static_cast<const char*>(Stream.Memory()), static_cast<std::size_t>(Stream.Size()));
    }
    void Load(std::string_view Text)
    {
        TMemoryStream Stream;
        Stream.WriteBuffer(Text.data(), Text.size());
        // Writing leaves the position at the end, so it goes back to the start before the tree
        // reads.
        Stream.SetPosition(0);
        Tree->LoadFromStream(Stream);
    }

    TForm* Form = nullptr;
    TdbTreeView* Tree = nullptr;
    TdbTreeNode* A = nullptr;
    TdbTreeNode* B = nullptr;
    TdbTreeNode* C = nullptr;
    TdbTreeNode* D = nullptr;
    TRecorder Rec;
};

// ---------------------------------------------------------------- the control and its nodes

TEST_F(DataTree, NewNodeDefaultsAndNodeTypeAsImage)
{
    // Added with nothing set, so each value read below is a default. The colours read back as the
    // symbolic clBlack and clWindow.
    TdbTreeNode* N = Tree->Items().Add(nullptr, "n");
    EXPECT_EQ(N->ImageIndex(), -1);
    EXPECT_EQ(N->SelectedIndex(), 0);
    EXPECT_EQ(N->OverlayIndex(), -1);
    EXPECT_EQ(N->StateIndex(), -1);
    EXPECT_EQ(N->Color(), clBlack);
    EXPECT_EQ(N->BkColor(), clWindow);
    EXPECT_EQ(N->NodeType(), -1);
    EXPECT_TRUE(N->Enabled());
    EXPECT_EQ(N->CheckStatus(), csNone);
    // The first node type also becomes both picture indexes, here 4. The second type, 5, leaves
    // them at 4, so a type does not overwrite pictures that are already set.
    N->SetNodeType(4);
    EXPECT_EQ(N->ImageIndex(), 4);
    EXPECT_EQ(N->SelectedIndex(), 4);
    N->SetNodeType(5);
    EXPECT_EQ(N->ImageIndex(), 4);
    EXPECT_EQ(N->SelectedIndex(), 4);
}

TEST_F(DataTree, WithoutWindowTheTreeIsEmpty)
{
    // No parent is set, so there is no window to hold nodes. Questions are answered with zero or
    // null and both sorts report false instead of raising.
    TdbTreeView Loose(nullptr);
    EXPECT_EQ(Loose.Items().Count(), 0);
    EXPECT_EQ(Loose.Selected(), nullptr);
    EXPECT_EQ(Loose.TopItem(), nullptr);
    EXPECT_EQ(Loose.DropTarget(), nullptr);
    EXPECT_FALSE(Loose.AlphaSort());
    EXPECT_FALSE(Loose.CustomSort(nullptr, 0, true));
}

TEST_F(DataTree, SystemColoursAreStoredAsTheirValueOfTheMoment)
{
    TdbTreeNode* Set = Tree->Items().Add(nullptr, "set");
    TdbTreeNode* Untouched = Tree->Items().Add(nullptr, "untouched");
    // Taken before the system colour changes; it is the value that SetBkColor must have stored for
    // the first node.
    const TColor Before = ColorToRGB(clWindow);
    Set->SetBkColor(clWindow);
    Set->SetColor(clHighlight);
    EXPECT_EQ(Set->BkColor(), Before);
    EXPECT_EQ(Set->Color(), ColorToRGB(clHighlight));
    // Changes the window colour after Set has stored its value. Set keeps the old colour, while
    // Untouched still answers with the symbolic clWindow and so follows the change.
    SetSysColor(5, RGB(10, 20, 30));
    EXPECT_EQ(Set->BkColor(), Before);
    EXPECT_EQ(Untouched->BkColor(), clWindow);
    // The untouched default is painted in the window colour of now.
    const QImage Image = Painted(Tree, "dbtree-window-colour.png");
    // A y of Row + 1 = 18 lies in the second row, that of Untouched, and the y of 1 in the next
    // check lies in the first row, that of Set.
    EXPECT_EQ(PixelAt(Image, StateIconX + 20, Row + 1), RGB(10, 20, 30));
    EXPECT_EQ(PixelAt(Image, StateIconX + 4, 1), Before);
}

TEST_F(DataTree, DeletingTheOnlyChildTakesTheButtonAway)
{
    // Children is the number added before one of them is deleted. With 1 the parent ends with
    // none, so it must be closed and without a button; with 2 one child is left and both stay.
    struct TCase
    {
        int Children;
        bool ExpandedAfter;
        bool ButtonAfter;
    };
    for (const TCase& Case : {TCase{1, false, false}, TCase{2, true, true}}) {
        Tree->Items().Clear();
        TdbTreeNode* P = Tree->Items().Add(nullptr, "p");
        for (int I = 0; I < Case.Children; ++I)
            Tree->Items().AddChild(P, "c");
        P->Expand(false);
        // The parent must be open first, or the check for a closed one after the deletion would
        // prove nothing.
        ASSERT_TRUE(P->Expanded());
        P->GetFirstChild()->Delete();
        EXPECT_EQ(P->Expanded(), Case.ExpandedAfter) << Case.Children;
        EXPECT_EQ(P->HasChildren(), Case.ButtonAfter) << Case.Children;
    }
}

TEST_F(DataTree, DeletionIsReportedForTheWholeSubtree)
{
    BuildABDC();
    Tree->OnDeletion = MakeMethod(&Rec, &TRecorder::Deletion);
    B->Delete();
    // The deleted node is told first and then its descendant. A and C are not reported, because
    // they stay.
    EXPECT_EQ(Rec.Seen, (std::vector<std::string>{"deletion B", "deletion D"}));
    EXPECT_EQ(Shape(), "A .C ");
}

TEST_F(DataTree, MoveToKeepsOrderAndSelectionWithoutChangeEvents)
{
    BuildABDC();
    TdbTreeNode* E = Tree->Items().AddChild(B, "E");
    TdbTreeNode* Top = Tree->Items().Add(nullptr, "T");
    // Selected before the handlers are attached, so this change is not recorded and the list stays
    // empty unless the moves themselves raise events.
    B->SetSelected(true);
    Tree->OnChange = MakeMethod(&Rec, &TRecorder::Change);
    Tree->OnChanging = MakeMethod(&Rec, &TRecorder::Changing);

    B->MoveTo(D, naAddChild);  // onto its own descendant: nothing
    EXPECT_EQ(Shape(), "A .B ..D ..E .C T ");

    // B takes its children D and E along in their old order, and becomes the child of T. The
    // pointers B and E still name the same nodes, as the parent check shows.
    B->MoveTo(Top, naAddChild);
    EXPECT_EQ(Shape(), "A .C T .B ..D ..E ");
    EXPECT_TRUE(B->Selected());
    EXPECT_EQ(Tree->Selected(), B);
    EXPECT_EQ(E->Parent(), B);
    EXPECT_TRUE(Rec.Seen.empty());
    // Silence must not come at the cost of the handlers: both are still assigned after the move,
    // so later selections are reported again.
    EXPECT_TRUE(Tree->OnChange);
    EXPECT_TRUE(Tree->OnChanging);
}

TEST_F(DataTree, IndexesOutsideTheTreeRaise)
{
    BuildABDC();
    // A has two children, so index 2 is the first one past the end and raises.
    EXPECT_THROW(A->Item(A->Count()), EdbTreeViewError);
    EXPECT_EQ(A->Item(-3), B);  // the walk only counts down
    EXPECT_EQ(A->Item(1), C);
    EXPECT_EQ(Tree->Items().GetNodeFromIndex(0), A);
    EXPECT_EQ(Tree->Items().GetNodeFromIndex(3), C);
    EXPECT_THROW(Tree->Items().GetNodeFromIndex(Tree->Items().Count()), EdbTreeViewError);
    // Unlike a child index, a negative absolute index raises.
    EXPECT_THROW(Tree->Items().GetNodeFromIndex(-1), EdbTreeViewError);
    try {
        A->Item(5);
    } catch (const EdbTreeViewError& E) {
        EXPECT_EQ(E.Message(), "");
    }
    // The absolute index counts the whole tree in walking order, A 0, B 1, D 2, C 3, while Index
    // counts among siblings only, where C comes second and has 1.
    EXPECT_EQ(C->AbsoluteIndex(), 3);
    EXPECT_EQ(D->Level(), 2);
    EXPECT_EQ(C->Index(), 1);
}

TEST_F(DataTree, DisabledNodeReadsAndPaintsGrey)
{
    BuildABDC();
    B->SetColor(clRed);
    // B is opened and selected first, so that disabling it has an open branch to close and a
    // selection to hand on.
    B->Expand(false);
    B->SetSelected(true);
    B->SetEnabled(false);
    EXPECT_EQ(B->Color(), RGB(128, 128, 128));
    EXPECT_FALSE(B->Expanded());
    EXPECT_FALSE(B->HasChildren());
    EXPECT_EQ(Tree->Selected(), A);  // handed to its parent
    B->SetEnabled(true);
    // The red was kept while the node read as grey, and it returns with the enabled state. So does
    // the button, since D was hidden and not deleted.
    EXPECT_EQ(B->Color(), clRed);
    EXPECT_TRUE(B->HasChildren());
}

TEST_F(DataTree, DefaultAddModeSortsAtInsertion)
{
    struct TCase
    {
        // Shape is what adding b, a, c in this order must give: sorted places a ahead of b, last
        // keeps the order of the calls.
        TtvDefaultaddMode Mode;
        const char* Shape;
    };
    for (const TCase& Case : {TCase{tvdaSort, "p .a .b .c "}, TCase{tvdaLast, "p .b .a .c "}}) {
        Tree->Items().Clear();
        Tree->SetDefaultAddMode(Case.Mode);
        TdbTreeNode* P = Tree->Items().Add(nullptr, "p");
        for (const char* T : {"b", "a", "c"})
            Tree->Items().AddChild(P, T);
        EXPECT_EQ(Shape(), Case.Shape);
    }
    // The loop ended with the tvdaLast tree in the order b, a, c, so this call has something to
    // sort.
    EXPECT_TRUE(Tree->AlphaSort());
    EXPECT_EQ(Shape(), "p .a .b .c ");
}

TEST_F(DataTree, TextSortedControlResortsOnWrite)
{
    Tree->SetSortType(stText);
    TdbTreeNode* Z = Tree->Items().Add(nullptr, "z");
    Tree->Items().Add(nullptr, "m");
    // The tree is sorted before the new node is placed.
    EXPECT_EQ(Shape(), "z m ");
    Z->SetText("a");
    EXPECT_EQ(Shape(), "a m ");
}

TEST_F(DataTree, CancelledLabelEditChangesNothing)
{
    TdbTreeNode* N = Tree->Items().Add(nullptr, "old");
    Tree->OnEdited = MakeMethod(&Rec, &TRecorder::Edited);
    // Editing must really start, because the next line uses the editor control without a null
    // check.
    ASSERT_TRUE(N->EditText());
    Tree->EditControl()->setText("new");
    // True cancels: the typed text is dropped and OnEdited is not raised. The same steps with
    // false, further down, write the text and raise it once.
    N->EndEdit(true);
    EXPECT_EQ(N->Text(), "old");
    EXPECT_TRUE(Rec.Seen.empty());
    ASSERT_TRUE(N->EditText());
    Tree->EditControl()->setText("new");
    N->EndEdit(false);
    EXPECT_EQ(N->Text(), "new");
    EXPECT_EQ(Rec.Seen, (std::vector<std::string>{"edited old new"}));
}

// Handlers that delete the node they are told about.
class TDeleter : public TObject
{
public:
    // The node is destroyed inside the event that EndEdit raised, so the code which raised it must
    // not use the node afterwards.
    void Edited(TObject*, TdbTreeNode* Node, std::string&) { Node->Delete(); }
    void Deletion(TObject*, TdbTreeNode* Node)
    {
        // The text is stored before the nested Delete, after which the node may be gone.
        Seen.push_back(Node->Text());
        Node->Delete();
    }
    // One entry per notice, so a nested Delete that reported the node a second time would show up
    // as a repeated text.
    std::vector<std::string> Seen;
};

TEST_F(DataTree, OnEditedMayDeleteItsNode)
{
    TDeleter Deleter;
    // Both are locals: the tree is declared after its form and so is destroyed before it.
    TForm ExtForm(nullptr);
    TExtTreeView Ext(&ExtForm);
    Ext.SetParent(&ExtForm);
    // The same steps run on both kinds of tree through the common base class.
    for (TdbCustomTreeView* View : {static_cast<TdbCustomTreeView*>(Tree), static_cast<TdbCustomTreeView*>(&Ext)}) {
        TdbTreeNode* Keep = View->Items().Add(nullptr, "keep");
        TdbTreeNode* N = View->Items().Add(nullptr, "old");
        View->Items().AddChild(N, "child");
        View->OnEdited = MakeMethod(&Deleter, &TDeleter::Edited);
        ASSERT_TRUE(N->EditText());
        View->EditControl()->setText("new");
        N->EndEdit(false);
        // The handler removed N together with its child, so one of the three nodes is left and it
        // must be the untouched first one.
        EXPECT_EQ(View->Items().Count(), 1);
        EXPECT_EQ(View->Items().GetFirstNode(), Keep);
        EXPECT_FALSE(View->IsEditing());
    }
}

TEST_F(DataTree, OnDeletionMayDeleteTheNode)
{
    TDeleter Deleter;
    BuildABDC();
    Tree->Items().Add(nullptr, "E");
    Tree->OnDeletion = MakeMethod(&Deleter, &TDeleter::Deletion);
    // The handler deletes each node again while it is being deleted. B and D must still appear
    // once each, parent first, and C and E must survive.
    B->Delete();
    EXPECT_EQ(Deleter.Seen, (std::vector<std::string>{"B", "D"}));
    EXPECT_EQ(Shape(), "A .C E ");
    // Reports what is left, A, C, E, once each. It also leaves no node to be reported later to
    // Deleter, a local that is gone before the fixture deletes the tree.
    Tree->Items().Clear();
    EXPECT_EQ(Deleter.Seen, (std::vector<std::string>{"B", "D", "A", "C", "E"}));
    EXPECT_EQ(Tree->Items().Count(), 0);
    EXPECT_EQ(Tree->Items().GetFirstNode(), nullptr);
}

TEST_F(DataTree, HideSelectionHidesItWithoutTheFocus)
{
    TdbTreeNode* N = Tree->Items().Add(nullptr, "selected");
    Tree->Items().Add(nullptr, "other");
    N->SetSelected(true);
    // A second tree on the same form exists to take the focus away. As a local it is destroyed
    // before TearDown deletes the form.
    TdbTreeView Other(Form);
    Other.SetParent(Form);
    Other.SetBounds(0, 210, 100, 50);
    Other.SetFocus();
    ASSERT_FALSE(Tree->Focused());
    const TRect Label = N->DisplayRect(true);
    // Samples one pixel near the top right corner of the label, where the background shows. It
    // must have the window colour while the selection is hidden and the highlight colour once
    // HideSelection is off.
    QImage Image = Painted(Tree, "dbtree-selection-hidden.png");
    EXPECT_EQ(PixelAt(Image, Label.Right - 2, Label.Top + 1), ColorToRGB(clWindow));
    Tree->SetHideSelection(false);
    Image = Painted(Tree, "dbtree-selection-shown.png");
    EXPECT_EQ(PixelAt(Image, Label.Right - 2, Label.Top + 1), ColorToRGB(clHighlight));
}

TEST_F(DataTree, HotTrackUnderlinesTheRowUnderThePointer)
{
    Tree->Items().Add(nullptr, "first");
    TdbTreeNode* N = Tree->Items().Add(nullptr, "hot tracked");
    const TRect Label = N->DisplayRect(true);
    // Looks for one pixel of the hot colour anywhere in the label, so the check does not depend on
    // where the glyphs or the underline fall.
    const auto HasHotColour = [&](const QImage& Image) {
        for (int Y = Label.Top; Y < Label.Bottom; ++Y)
            for (int X = Label.Left; X < Label.Right; ++X)
                if (PixelAt(Image, X, Y) == ColorToRGB(clHotLight))
                    return true;
        return false;
    };
    MouseMoveAt(Tree, Label.Left + 5, Label.Top + 5);
    EXPECT_EQ(Tree->HotItem(), 0u); // off by default
    EXPECT_FALSE(HasHotColour(Painted(Tree, "dbtree-hot-track-off.png")));
    Tree->SetHotTrack(true);
    MouseMoveAt(Tree, Label.Left + 6, Label.Top + 5);
    // HotItem holds the item id of the row under the pointer, and 0 stands for none.
    EXPECT_EQ(Tree->HotItem(), N->ItemId());
    EXPECT_TRUE(HasHotColour(Painted(Tree, "dbtree-hot-track.png")));
    MouseMoveAt(Tree, Label.Left + 6, Label.Bottom + 30); // below the rows
    EXPECT_EQ(Tree->HotItem(), 0u);
    MouseMoveAt(Tree, Label.Left + 6, Label.Top + 5);
    // Leaving the control must clear the hot row too, although the last position was over the
    // label. The move before it makes the row hot again so there is something to clear.
    MouseLeave(Tree);
    EXPECT_EQ(Tree->HotItem(), 0u);
}

TEST_F(DataTree, ToolTipShowsALabelTheEdgeCuts)
{
    // 4 + 120 + 17 = 141 characters, far wider than the tree's 300 pixels, so the right edge cuts
    // the label.
    const std::string Long = "Unit" + std::string(120, 'x') + ".TClass.Procedure";
    TdbTreeNode* Cut = Tree->Items().Add(nullptr, Long);
    TdbTreeNode* Short = Tree->Items().Add(nullptr, "short");
    Tree->SetHint("the tree");
    Tree->SetShowHint(true);
    // Moves the pointer onto the node's label and then reads the tip of the Qt widget, which holds
    // either the full label or the control's own hint.
    const auto TipAt = [&](TdbTreeNode* N) {
        const TRect Label = N->DisplayRect(true);
        MouseMoveAt(Tree, Label.Left + 5, Label.Top + 5);
        return Tree->Widget()->toolTip().toStdString();
    };
    EXPECT_EQ(TipAt(Cut), "the tree"); // off by default
    Tree->SetToolTips(true);
    EXPECT_EQ(TipAt(Cut), Long);
    // A label that fits brings the control's own hint back. Asking for the cut one again
    // afterwards shows that the tip follows the pointer in both directions.
    EXPECT_EQ(TipAt(Short), "the tree");
    EXPECT_EQ(TipAt(Cut), Long);
    MouseLeave(Tree);
    EXPECT_EQ(Tree->Widget()->toolTip().toStdString(), "the tree");
    // The extended tree's tips are always on.
    TExtTreeView Ext(Form);
    Ext.SetParent(Form);
    Ext.SetBounds(0, 0, 150, 100);
    TdbTreeNode* ExtCut = Ext.Items().Add(nullptr, Long);
    const TRect Label = ExtCut->DisplayRect(true);
    MouseMoveAt(&Ext, Label.Left + 5, Label.Top + 5);
    EXPECT_EQ(Ext.Widget()->toolTip().toStdString(), Long);
}

TEST_F(DataTree, RowsFollowTheFontHeight)
{
    Tree->Font().SetHeight(11);
    TdbTreeNode* N = Tree->Items().Add(nullptr, "n");
    EXPECT_EQ(Tree->ItemHeight(), 17);
    EXPECT_EQ(N->DisplayRect(false).Height(), 17);
    // Changed after the node was added: rows already in the tree must grow with the font, from 17
    // pixels to 30.
    Tree->Font().SetHeight(-20);
    EXPECT_EQ(Tree->ItemHeight(), 30);
}

TEST_F(DataTree, InsertWithoutReferenceGoesFirst)
{
    Tree->Items().Add(nullptr, "a");
    // A null reference puts the node first, giving "first a". Then x goes last, and inserting with
    // X as reference places "before x" directly ahead of it.
    Tree->Items().Insert(nullptr, "first");
    TdbTreeNode* X = Tree->Items().Add(nullptr, "x");
    Tree->Items().Insert(X, "before x");
    EXPECT_EQ(Shape(), "first a before x x ");
}

// ---------------------------------------------------------------- fields and check states

TEST_F(DataTree, FieldsMatchAsciiLettersWithoutCase)
{
    TdbTreeNode* N = Tree->Items().Add(nullptr, "n");
    EXPECT_EQ(N->FieldCount(), 0);
    EXPECT_EQ(N->AddField("name", "one"), 0);
    // Names need not be unique. AddField returns the index of the new field, 0 and then 1, and a
    // lookup by name finds the first one.
    EXPECT_EQ(N->AddField("name", "two"), 1);
    EXPECT_EQ(N->FieldByName("NAME"), "one");
    // Returns the value it replaced and writes to the first match, so field 0 becomes "three" and
    // field 1 keeps "two".
    EXPECT_EQ(N->ChangeFieldByName("Name", "three"), "one");
    EXPECT_EQ(N->getField(0), "three");
    EXPECT_EQ(N->getField(1), "two");
    // An unknown name changes nothing and adds no field: the count stays at 2.
    EXPECT_EQ(N->ChangeFieldByName("none", "x"), "");
    EXPECT_EQ(N->FieldCount(), 2);
    N->AddField("\xC3\x89t\xC3\xA9", "v");  // capital E acute
    // The two names differ only in the case of an accented letter, bytes C3 89 against C3 A9.
    // Folding covers ASCII letters alone, so they do not match.
    EXPECT_EQ(N->FieldByName("\xC3\xA9t\xC3\xA9"), "");
    EXPECT_EQ(N->getField(7), "");
    // An index past the end is tolerated by the read above, but a negative one raises, for reading
    // and for writing.
    EXPECT_THROW(N->getField(-1), EListError);
    EXPECT_THROW(N->SetField(-1, "x"), EListError);
    N->ClearFields();
    EXPECT_EQ(N->FieldCount(), 0);
}

TEST_F(DataTree, FieldLookUpsOverChildrenAndAncestors)
{
    BuildABDC();
    C->AddField("k", "1");
    EXPECT_EQ(A->GetFirstChildByFieldByName("k", ""), B);
    // The name matches without regard to case while the value has to be "1". B comes first but has
    // no such field, so C is found.
    EXPECT_EQ(A->GetFirstChildByFieldByName("K", "1"), C);
    EXPECT_EQ(A->GetFirstChildByText("c"), C);
    A->SetNodeType(7);
    A->AddField("f", "on a");
    B->SetNodeType(7);
    B->AddField("f", "on b");
    // The search starts at the node itself and climbs until it meets the wanted type. D has no
    // type of its own and stops at B; C climbs to A; for type 8 it runs past the top and finds
    // nothing.
    EXPECT_EQ(Tree->Items().FieldByName(D, 7, "f"), "on b");
    EXPECT_EQ(Tree->Items().FieldByName(B, 7, "f"), "on b");
    EXPECT_EQ(Tree->Items().FieldByName(C, 7, "f"), "on a");
    EXPECT_EQ(Tree->Items().FieldByName(C, 8, "f"), "");
    EXPECT_EQ(Tree->Items().FieldByName(nullptr, 7, "f"), "");
    // One number sets three things on the new node: the node type, the next action and, through
    // the type, the picture.
    TdbTreeNode* X = Tree->Items().AddExtChild(A, 3, "x");
    EXPECT_EQ(X->NodeType(), 3);
    EXPECT_EQ(X->NextAction(), 3);
    EXPECT_EQ(X->ImageIndex(), 3);
}

// Adds check states and a fixed tree of six nodes. Walked in order it is G, P, x, y, z, Q, and
// each string from States has its characters in that order.
class CheckTree : public DataTree
{
protected:
    void SetUp() override
    {
        // Must run first, since it creates the form and the tree used below.
        DataTree::SetUp();
        Tree->SetEnableCheckStatus(true);
        // G with P and Q; P with three children x, y, z.
        G = Tree->Items().AddChild(nullptr, "G");
        P = Tree->Items().AddChild(G, "P");
        Q = Tree->Items().AddChild(G, "Q");
        for (const char* T : {"x", "y", "z"})
            Tree->Items().AddChild(P, T);
    }
    // One character per node in tree order, picked by using the status as an index into "-/+":
    // none, half checked, checked.
    std::string States()
    {
        std::string S;
        for (TdbTreeNode* N = Tree->Items().GetFirstNode(); N; N = N->GetNext())
            S += "-/+"[N->CheckStatus()];
        return S;
    }
    TdbTreeNode* G = nullptr;
    TdbTreeNode* P = nullptr;
    TdbTreeNode* Q = nullptr;
};

TEST_F(CheckTree, StatusPassesDownAndIsRecountedUpwards)
{
    EXPECT_EQ(States(), "------");  // order G P x y z Q
    // The check passes down to x, y and z. Upwards G is recounted: P is checked and Q is not, so G
    // becomes half checked and the string reads "/++++-".
    P->SetCheckStatus(csChecked);
    EXPECT_EQ(States(), "/++++-");
    EXPECT_EQ(P->StateIndex(), 3);
    Q->SetCheckStatus(csChecked);
    EXPECT_EQ(States(), "++++++");
    // Item(1) is y. With one of three children off, P drops to half checked, and G follows because
    // one of its children is only half checked.
    P->Item(1)->SetCheckStatus(csNone);
    EXPECT_EQ(States(), "//+-++");
    // Destroys G, P and Q as well, so those pointers must not be used from here on.
    Tree->Items().Clear();
    TdbTreeNode* R = Tree->Items().Add(nullptr, "R");
    TdbTreeNode* S1 = Tree->Items().AddChild(R, "s1");
    Tree->Items().AddChild(R, "s2");
    // A leaf can be set to half checked directly, and its parent then counts as half checked too.
    // Back at none, the parent returns to none.
    S1->SetCheckStatus(csHalfChecked);
    EXPECT_EQ(States(), "//-");
    S1->SetCheckStatus(csNone);
    EXPECT_EQ(States(), "---");
}

TEST_F(CheckTree, CheckChangeOrder)
{
    Tree->OnCheckChange = MakeMethod(&Rec, &TRecorder::Check);
    P->SetCheckStatus(csChecked);
    // The node itself comes first, then its descendants in tree order, and the ancestors last.
    EXPECT_EQ(Rec.Seen, (std::vector<std::string>{"P", "x", "y", "z", "G"}));
    Rec.Seen.clear();
    P->Item(0)->SetCheckStatus(csChecked);  // unchanged ancestors are told too
    EXPECT_EQ(Rec.Seen, (std::vector<std::string>{"x", "P", "G"}));
}

TEST_F(CheckTree, ClicksOnTheBoxTurnIt)
{
    // Ticks only x, which leaves P and G half checked, the starting state for the clicks.
    P->Item(0)->SetCheckStatus(csChecked);
    ASSERT_EQ(G->CheckStatus(), csHalfChecked);
    ClickControlAt(Tree, Tree->Indent() + 40, Row / 2);  // the label
    EXPECT_EQ(G->CheckStatus(), csHalfChecked);
    // A click on a half checked box makes it checked and the whole tree follows. The next click on
    // a checked box takes everything off.
    ClickControlAt(Tree, StateIconX, Row / 2);
    EXPECT_EQ(States(), "++++++");
    ClickControlAt(Tree, StateIconX, Row / 2);
    EXPECT_EQ(States(), "------");
    // Clicks turn boxes even with check states off, in a list of the caller's.
    Tree->SetEnableCheckStatus(false);
    // Switching check states off also takes away the images, so the control has no boxes until the
    // caller supplies a list.
    EXPECT_EQ(Tree->StateImages(), nullptr);
    TCustomImageList Boxes(nullptr, 16, 16);
    Boxes.GetInstRes(TResType::rtBitmap, "WZTREE", 16, {}, clFuchsia);
    Tree->SetStateImages(&Boxes);
    ClickControlAt(Tree, StateIconX, Row / 2);
    EXPECT_EQ(States(), "++++++");
    Tree->SetEnableCheckStatus(true);  // a list of the caller's stays the caller's
    EXPECT_EQ(Tree->StateImages(), &Boxes);
    // Switching off clears the property even when the list is the caller's. That also detaches
    // Boxes, a local, before it is destroyed.
    Tree->SetEnableCheckStatus(false);
    EXPECT_EQ(Tree->StateImages(), nullptr);
}

TEST_F(CheckTree, SpaceTurnsTheFocusedNodesBox)
{
    // The children of P must be visible, or the Down key would not reach x.
    Tree->FullExpand();
    Tree->SetFocus();
    P->SetSelected(true);
    PressKey(Tree, VK_SPACE);
    EXPECT_EQ(States(), "/++++-");
    PressKey(Tree, VK_DOWN);  // x, the next row
    PressKey(Tree, VK_SPACE);
    // Space took the tick from x alone, so P and G become half checked: "//-++-".
    EXPECT_EQ(States(), "//-++-");
    PressKey(Tree, VK_SPACE);
    EXPECT_EQ(States(), "/++++-");
    PressKey(Tree, VK_UP);
    // The focus is back on P, which is fully checked again, so Space clears it together with x, y
    // and z, and G falls back to none.
    PressKey(Tree, VK_SPACE);
    EXPECT_EQ(States(), "------");
    PressKey(Tree, VK_SPACE, {ssCtrl});  // not with Ctrl
    EXPECT_EQ(States(), "------");
}

TEST_F(CheckTree, NewNodesStartCheckedOnlyUnderACheckedParent)
{
    P->SetCheckStatus(csChecked);
    // P is checked, so the new child starts checked and P needs no recount to half. Under the half
    // checked G a new node starts at none.
    TdbTreeNode* Under = Tree->Items().AddChild(P, "w");
    EXPECT_EQ(Under->CheckStatus(), csChecked);
    ASSERT_EQ(G->CheckStatus(), csHalfChecked);
    TdbTreeNode* UnderHalf = Tree->Items().AddChild(G, "h");
    EXPECT_EQ(UnderHalf->CheckStatus(), csNone);
    EXPECT_EQ(G->CheckStatus(), csHalfChecked);
    // Inserting before Q makes the new node a child of G, so the half checked parent decides and
    // not the sibling.
    EXPECT_EQ(Tree->Items().Insert(Q, "i")->CheckStatus(), csNone);
    EXPECT_EQ(Tree->Items().Insert(Q, "i")->StateIndex(), -1);
}

TEST_F(CheckTree, TurningCheckStatesOnResetsEveryNode)
{
    P->SetCheckStatus(csChecked);
    // Check states are already on. Calling it again is still a reset: the ticks set on P, its
    // children and G are gone.
    Tree->SetEnableCheckStatus(true);
    EXPECT_EQ(States(), "------");
    EXPECT_NE(Tree->StateImages(), nullptr);
    EXPECT_EQ(Tree->StateImages()->Count(), 4);
}

// Linear work is shown by counting notices instead of measuring time, which would depend on the
// machine.
TEST_F(CheckTree, CheckWorkGrowsAsTheNodes)
{
    // Counted by the notices: each node is told once when the boxes are
    // turned on, and ticking a node tells its subtree and its ancestors,
    // whatever the width of the sibling lists.
    for (int I = 0; I < 400; ++I)
        Tree->Items().AddChild(Tree->Items().AddChild(Q, "w" + std::to_string(I)), "leaf");
    const int Nodes = Tree->Items().Count();
    // Six nodes from the fixture, plus 400 children of Q with one leaf each: 6 + 800 = 806.
    ASSERT_EQ(Nodes, 806);
    Tree->OnCheckChange = MakeMethod(&Rec, &TRecorder::Check);
    Tree->SetEnableCheckStatus(true);
    EXPECT_EQ(Rec.Seen.size(), static_cast<std::size_t>(Nodes));
    Rec.Seen.clear();
    Q->SetCheckStatus(csChecked);
    // Q itself, its 800 descendants and its one ancestor G. P is still unchecked, so G ends half
    // checked.
    EXPECT_EQ(Rec.Seen.size(), 1u + 800u + 1u);
    EXPECT_EQ(Rec.Seen.back(), "G");
    EXPECT_EQ(G->CheckStatus(), csHalfChecked);
}

// ---------------------------------------------------------------- text form and node stream

TEST_F(DataTree, TextFormRoundTrip)
{
    BuildABDC();
    // One tab per level and a CRLF after each line, the last one included.
    EXPECT_EQ(Saved(), "A\r\n\tB\r\n\t\tD\r\n\tC\r\n");
    const std::string Text = Saved();
    Tree->Items().Clear();
    // A node that must vanish: loading replaces the content and does not add to it.
    Tree->Items().Add(nullptr, "gone");
    Load(Text);
    EXPECT_EQ(Shape(), "A .B ..D .C ");
}

TEST_F(DataTree, TextFormLevels)
{
    // Raises tells whether the load must fail; Shape is what the tree holds afterwards in either
    // case.
    struct TCase
    {
        const char* Text;
        const char* Shape;
        bool Raises;
    };
    // Each leading tab or space counts as one level. A first line has no node above it, so its
    // indent is ignored, and a line holding only the character 1A makes no node. A line more than
    // one level below its predecessor raises: "a" followed by two tabs asks for level 2 where 1 is
    // the deepest allowed.
    const TCase Cases[] = {
        {"\tfirst\r\n", "first ", false},
        {"a\r\n b\r\n  c\r\nd\r\n", "a .b ..c d ", false},
        {"a\r\n\x1A\r\nb\r\n", "a b ", false},
        {"a\r\n\t\tdeep\r\n", "a ", true},
        {"a\r\n\tb\r\n\t\t\tdeep\r\nafter\r\n", "a .b ", true},
    };
    for (const TCase& Case : Cases) {
        if (Case.Raises)
            EXPECT_THROW(Load(Case.Text), EdbTreeViewError) << Case.Text;
        else
            Load(Case.Text);
        // Checked after failures too. The nodes read before the bad line stay, and lines behind it
        // are not read, so "after" is missing in the last case.
        EXPECT_EQ(Shape(), Case.Shape) << Case.Text;
    }
}

TEST_F(DataTree, TextFormIsWrittenInTheEightBitCodePage)
{
    Tree->Items().Add(nullptr, "caf\xC3\xA9 \xCE\xA9");  // e acute, then a capital omega
    // The accented e has a place in the code page and becomes the single byte E9; omega has none
    // and becomes a question mark, so saving it this way loses it.
    EXPECT_EQ(Saved(), "caf\xE9 ?\r\n");
}

TEST_F(DataTree, NodeStreamBytes)
{
    BuildABDC();
    A->SetImageIndex(2);
    // Each byte differs, so the expected bytes 88 77 ... 11 prove that the pointer is written in
    // full, eight bytes, lowest first.
    A->SetData(reinterpret_cast<void*>(std::uintptr_t(0x1122334455667788)));
    TMemoryStream Stream;
    Tree->Items().WriteData(Stream);
    const std::string Bytes(static_cast<const char*>(Stream.Memory()), static_cast<std::size_t>(Stream.Size()));
    // Count 1, then A's record: Size 34, images 2, 2, -1, -1, Data, 2 children, "A", filler.
    const std::string Head("\x01\0\0\0" "\x22\0\0\0" "\x02\0\0\0" "\0\0\0\0"
                           "\xFF\xFF\xFF\xFF" "\xFF\xFF\xFF\xFF"
                           "\x88\x77\x66\x55\x44\x33\x22\x11" "\x02\0\0\0" "\x01" "A" "\0\0\0\0",
                           4 + 4 + 33 + 1);
    // The head is 42 bytes: 4 for the count, 4 for the record size, and the 34 of the record.
    // Those are 16 for four indexes, 8 for Data, 4 for the child count, 1 for the text length, 1
    // for "A" and 4 of filler. The length is passed explicitly because the literal contains zeros,
    // and "\x01" stands apart from "A" because the letter would otherwise be read as a further hex
    // digit.
    EXPECT_EQ(Bytes.substr(0, Head.size()), Head);
    // All four texts are one letter long, so each record is 34 bytes behind its 4-byte size: 4 + 4
    // * 38 = 156.
    EXPECT_EQ(Bytes.size(), 4 + 4 * (4 + 34));

    TdbTreeView Other(nullptr);
    Other.SetParent(Form);
    // Must be gone after the Assign, which replaces the nodes of the target.
    Other.Items().Add(nullptr, "replaced");
    Other.Items().Assign(&Tree->Items());
    ASSERT_EQ(Other.Items().Count(), 4);
    EXPECT_EQ(Other.Items().GetFirstNode()->Text(), "A");
    EXPECT_EQ(Other.Items().GetFirstNode()->Data(), A->Data());
    EXPECT_EQ(Other.Items().GetNodeFromIndex(2)->Text(), "D");
    EXPECT_EQ(Other.Items().GetNodeFromIndex(2)->Level(), 2);
}

TEST_F(DataTree, NodeStreamCutsAndReplaces)
{
    Tree->Items().Add(nullptr, std::string(300, 'x'));
    Tree->Items().Add(nullptr, "\xCE\xA9");
    TdbTreeView Other(nullptr);
    Other.SetParent(Form);
    Other.Items().Assign(&Tree->Items());
    // The record stores the text length in a single byte, so 300 characters are cut to 255. As in
    // the text form, a letter outside the code page turns into a question mark.
    EXPECT_EQ(Other.Items().GetFirstNode()->Text(), std::string(255, 'x'));
    EXPECT_EQ(Other.Items().GetNodeFromIndex(1)->Text(), "?");
}

TEST_F(DataTree, NodeStreamRefusesATruncatedRecord)
{
    BuildABDC();
    TMemoryStream Stream;
    Tree->Items().WriteData(Stream);
    // The last record takes 38 bytes with its size, so cutting 10 leaves its beginning in place
    // and the read fails in the middle of it.
    Stream.SetSize(Stream.Size() - 10);
    Stream.SetPosition(0);
    TdbTreeView Other(nullptr);
    Other.SetParent(Form);
    EXPECT_THROW(Other.Items().ReadData(Stream), EReadError);
}

TEST_F(DataTree, NodeStreamReadsAnyDepthItHolds)
{
    // A chain of nodes, each the only child of the one before: Levels deep
    // below the top node.
    const auto Chain = [](int Levels) {
        std::string Bytes("\x01\0\0\0", 4);
        for (int L = 0; L <= Levels; ++L) {
            // Every record but the last announces one child, which makes the chain.
            const char Children = L < Levels ? 1 : 0;
            Bytes += std::string("\x22\0\0\0", 4);          // the record's size
            Bytes += std::string(8, '\0');                   // image and selected image
            Bytes += std::string(8, '\xFF');                 // state and overlay
            Bytes += std::string(8, '\0');                   // Data
            Bytes += std::string(1, Children) + std::string(3, '\0');
            Bytes += std::string("\x01" "n" "\0\0\0\0", 6);
        }
        return Bytes;
    };
    // ReadData replaces the tree, so each call starts anew: after the second chain the count is
    // 5001 and not the sum of both.
    const auto Read = [&](const std::string& Bytes) {
        TMemoryStream Stream;
        Stream.WriteBuffer(Bytes.data(), Bytes.size());
        Stream.SetPosition(0);
        Tree->Items().ReadData(Stream);
    };
    // Read level by level without a call per level: the stream's length
    // alone bounds the work.
    for (int Levels : {1001, 5000}) {
        Read(Chain(Levels));
        EXPECT_EQ(Tree->Items().Count(), Levels + 1);
        TdbTreeNode* Deepest = Tree->Items().GetFirstNode();
        // Follows first children down to the last node, whose level must equal the length of the
        // chain.
        while (TdbTreeNode* Child = Deepest->GetFirstChild())
            Deepest = Child;
        EXPECT_EQ(Deepest->Level(), Levels);
        TMemoryStream Written;
        Tree->Items().WriteData(Written);
        // Written back, the chain must be identical byte for byte, so writing has to cope with the
        // same depth as reading.
        EXPECT_EQ(std::string(Written.Memory(), static_cast<std::size_t>(Written.Size())), Chain(Levels));
    }
    // A chain that claims more than the stream holds is refused.
    std::string Short = Chain(3000);
    // The chain is 4 + 3001 * 38 = 114042 bytes. Half of that, 57021, ends 17 bytes into the
    // 1501st record, so 1500 complete nodes come before the failure.
    Short.resize(Short.size() / 2);
    EXPECT_THROW(Read(Short), EReadError);
}

TEST_F(DataTree, NodeStreamKeepsItsOrderUnderAnyAddMode)
{
    for (const char* Text : {"c", "a", "b"})
        Tree->Items().Add(nullptr, Text);
    // The first node is c, so both children go under it, and in tree order the source reads c, z,
    // y, a, b.
    Tree->Items().AddChild(Tree->Items().GetFirstNode(), "z");
    Tree->Items().AddChild(Tree->Items().GetFirstNode(), "y");
    TdbTreeView Other(nullptr);
    Other.SetParent(Form);
    Other.SetDefaultAddMode(tvdaSort);
    // The target would sort nodes added one at a time. A stream carries an order of its own, which
    // has to win, and the add mode must still be set afterwards.
    Other.Items().Assign(&Tree->Items());
    std::string S;
    for (TdbTreeNode* N = Other.Items().GetFirstNode(); N; N = N->GetNext())
        S += N->Text();
    EXPECT_EQ(S, "czyab");
    EXPECT_EQ(Other.DefaultAddMode(), tvdaSort);
    // A control sorted by text sorts what it read, once.
    TdbTreeView Sorted(nullptr);
    Sorted.SetParent(Form);
    Sorted.SetSortType(stText);
    // With a sort type the order read is not kept: top nodes become a, b, c and the children of c
    // become y, z.
    Sorted.Items().Assign(&Tree->Items());
    S.clear();
    for (TdbTreeNode* N = Sorted.Items().GetFirstNode(); N; N = N->GetNext())
        S += N->Text();
    EXPECT_EQ(S, "abcyz");
}

TEST_F(DataTree, AssignOfItselfKeepsTheTree)
{
    BuildABDC();
    // Clearing the target before reading would destroy the source here. The pointer check shows
    // that the very same node is still there, not a copy.
    Tree->Items().Assign(&Tree->Items());
    EXPECT_EQ(Shape(), "A .B ..D .C ");
    EXPECT_EQ(Tree->Items().GetFirstNode(), A);
}

TEST_F(DataTree, OverlayIndexesOfAnyValueFromAStream)
{
    // The stream carries the overlay as it was stored; the largest value
    // wraps to "no overlay" like -1 instead of overflowing.
    for (int Overlay : {-1, 0, 2, std::numeric_limits<int>::max()}) {
        SCOPED_TRACE(Overlay);
        TdbTreeNode* N = Tree->Items().Add(nullptr, "n");
        N->SetOverlayIndex(Overlay);
        EXPECT_EQ(N->OverlayIndex(), Overlay);
        // The expected state is the index plus one in four bits. -1 gives 0, 0 gives 1, 2 gives 3,
        // and the largest int gives 0x80000000, whose low four bits are 0. The sum is done
        // unsigned because the signed one would overflow.
        const unsigned Expected = IndexToOverlayMask((static_cast<unsigned>(Overlay) + 1u) & 0xF);
        EXPECT_EQ(Tree->GetItemState(N->ItemId(), TVIS_OVERLAYMASK), Expected);
    }
}

TEST_F(DataTree, TextFormRoundTripsAnyShape)
{
    // Down one level at a time, back up several at once, lines read out of
    // order and after the tree changed.
    const std::string Text = "a\r\n\tb\r\n\t\tc\r\n\t\t\td\r\ne\r\n\tf\r\n\t\tg\r\n\th\r\ni\r\n";
    Load(Text);
    EXPECT_EQ(Saved(), Text);
    // A view on the tree as lines, not a copy, so it has to answer correctly after nodes are
    // deleted behind its back.
    TdbTreeStrings Lines(&Tree->Items());
    EXPECT_EQ(Lines.Strings(6), "\t\tg");
    EXPECT_EQ(Lines.Strings(3), "\t\t\td");
    EXPECT_EQ(Lines.Strings(4), "e");
    Tree->Items().GetNodeFromIndex(1)->Delete(); // b with c and d
    EXPECT_EQ(Lines.Strings(4), "\th");
    EXPECT_EQ(Lines.Strings(1), "e");
    EXPECT_THROW(Lines.Strings(6), EdbTreeViewError);
    EXPECT_THROW(Lines.Add("\t\tj"), EdbTreeViewError); // two below i, the last node
    // The refused line left nothing behind. This one goes below i, the next below j, and "l"
    // returns to the top level.
    Lines.Add("\tj");
    Lines.Add("\t\tk");
    Lines.Add("l");
    EXPECT_EQ(Saved(), "a\r\ne\r\n\tf\r\n\t\tg\r\n\th\r\ni\r\n\tj\r\n\t\tk\r\nl\r\n");
}

TEST_F(DataTree, LastChildAndTextFormAfterManySiblings)
{
    TdbTreeNode* P = Tree->Items().Add(nullptr, "p");
    for (int I = 0; I < 50; ++I)
        Tree->Items().AddChild(P, std::to_string(I));
    // The last child must be right after each of many appends, after a load that replaces the
    // nodes and, for the last root, after a clear.
    EXPECT_EQ(P->GetLastChild()->Text(), "49");
    EXPECT_EQ(Tree->Items().GetLastRoot(), P);
    Load("a\r\n\tb\r\nc\r\n\td\r\n\t\te\r\n\tf\r\n");
    EXPECT_EQ(Shape(), "a .b c .d ..e .f ");
    EXPECT_EQ(Tree->Items().GetLastRoot()->Text(), "c");
    // The last child of c is its direct child f, and not e, which lies deeper under d.
    EXPECT_EQ(Tree->Items().GetLastRoot()->GetLastChild()->Text(), "f");
    Tree->Items().Clear();
    EXPECT_EQ(Tree->Items().GetLastRoot(), nullptr);
}

TEST_F(DataTree, WindowRecreationKeepsNodesWithAllTheyCarry)
{
    BuildABDC();
    for (int I = 0; I < 20; ++I)
        Tree->Items().Add(nullptr, "n" + std::to_string(I));
    A->Expand(true);
    B->SetImageIndex(6);
    B->SetData(this);
    B->SetColor(clRed);
    B->AddField("f", "v");
    // Turning check states on resets every node, so it must come before the tick on B.
    Tree->SetEnableCheckStatus(true);
    B->SetCheckStatus(csChecked);
    C->SetEnabled(false);
    Tree->SetIndent(25);
    // A, B, D and C take indexes 0 to 3, so index 10 is n6 and index 9, made the top row below, is
    // n5.
    TdbTreeNode* N6 = Tree->Items().GetNodeFromIndex(10);
    N6->SetSelected(true);
    Tree->SetTopItem(Tree->Items().GetNodeFromIndex(9));
    // 24 rows of 17 pixels are 408, more than the tree's 200, so it can scroll. Without this check
    // a tree left at the top would make the later comparison meaningless.
    ASSERT_EQ(Tree->TopItem()->AbsoluteIndex(), 9);
    // Attached after all the setting up, so that whatever is recorded comes from the recreation
    // alone.
    Tree->OnDeletion = MakeMethod(&Rec, &TRecorder::Deletion);
    Tree->OnChange = MakeMethod(&Rec, &TRecorder::Change);

    Tree->RecreateWnd();

    // The same node objects, each with what it carried: nothing reported,
    // nothing selected anew.
    EXPECT_TRUE(Rec.Seen.empty());
    EXPECT_EQ(Tree->Items().Count(), 24);
    EXPECT_EQ(Tree->Items().GetNodeFromIndex(1), B);
    EXPECT_EQ(Shape(), "A .B ..D .C n0 n1 n2 n3 n4 n5 n6 n7 n8 n9 n10 n11 n12 n13 n14 n15 n16 n17 n18 n19 ");
    EXPECT_EQ(B->ImageIndex(), 6);
    EXPECT_EQ(B->Data(), this);
    EXPECT_EQ(B->Color(), clRed);
    EXPECT_EQ(B->FieldByName("f"), "v");
    EXPECT_EQ(B->CheckStatus(), csChecked);
    EXPECT_EQ(D->CheckStatus(), csChecked);
    EXPECT_EQ(A->CheckStatus(), csHalfChecked);
    EXPECT_EQ(B->StateIndex(), 3);
    EXPECT_FALSE(C->Enabled());
    EXPECT_TRUE(A->Expanded());
    EXPECT_TRUE(B->Expanded());
    EXPECT_EQ(Tree->Selected(), N6);
    EXPECT_EQ(Tree->TopItem()->AbsoluteIndex(), 9);
    EXPECT_EQ(Tree->Indent(), 25);
    // Held, not only shown: a click on A's box still turns the ticks.
    A->SetCheckStatus(csChecked);
    // C is disabled, and still takes the tick passed down from A.
    EXPECT_EQ(C->CheckStatus(), csChecked);
}

// Each way the window is made anew: colour, look, border.
class TreeRecreation : public testing::TestWithParam<int>
{
protected:
    // Makes a change that needs a new window. The look and the border are switched from their
    // present value, so the call is a real change whatever the default was.
    static void Recreate(TdbCustomTreeView& Tree, int Way)
    {
        switch (Way) {
        case 0: Tree.SetColor(RGB(250, 250, 240)); break;
        case 1: Tree.SetCtl3D(!Tree.Ctl3D()); break;
        default: Tree.SetBorderStyle(Tree.BorderStyle() == bsSingle ? bsNone : bsSingle); break;
        }
    }
};

TEST_P(TreeRecreation, LosesNothing)
{
    TForm Form(nullptr);
    Form.SetBounds(0, 0, 400, 300);
    for (int Ext = 0; Ext < 2; ++Ext) {
        // Names the kind of tree in a failure message; the number of the way is already part of
        // the test's name.
        SCOPED_TRACE(Ext ? "extended" : "data");
        std::unique_ptr<TdbCustomTreeView> Tree;
        if (Ext)
            Tree = std::make_unique<TExtTreeView>(&Form);
        else
            Tree = std::make_unique<TdbTreeView>(&Form);
        Tree->SetParent(&Form);
        Tree->SetBounds(0, 0, 300, 200);
        Tree->SetEnableCheckStatus(true);
        // Kept sorted by the sort type, or placed sorted as added.
        if (Ext)
            Tree->SetDefaultAddMode(tvdaSort);
        else
            Tree->SetSortType(stText);
        // These two texts would not survive the node stream, which cuts at 255 bytes and replaces
        // letters outside the code page. Finding them unchanged rules out that the nodes were
        // passed through it.
        const std::string Long(306, 'L');
        const std::string Moscow = "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 \xE6\x9D\xB1\xE4\xBA\xAC";
        for (const std::string& Text : {std::string("zeta"), Long, Moscow, std::string("alpha")})
            Tree->Items().Add(nullptr, Text);
        TdbTreeNode* Deep = Tree->Items().Add(nullptr, "deep");
        // Ticked before its descendants exist. Each new node starts checked under a checked
        // parent, so the tick runs down the whole chain as it grows.
        Deep->SetCheckStatus(csChecked);
        TdbTreeNode* Level = Deep;
        for (int I = 0; I < 1001; ++I)
            Level = Tree->Items().AddChild(Level, "d" + std::to_string(I));
        std::vector<TdbTreeNode*> Before;
        for (TdbTreeNode* N = Tree->Items().GetFirstNode(); N; N = N->GetNext())
            Before.push_back(N);
        // Four plain top nodes, plus "deep" and its 1001 descendants: 4 + 1002 = 1006.
        ASSERT_EQ(Before.size(), 1006u); // a chain of 1,002 levels among them
        // The order is taken from the tree itself and compared again afterwards, so a recreation
        // that sorted or placed the nodes anew in another order would be noticed.
        std::vector<std::string> SortedTop;
        for (TdbTreeNode* N = Tree->Items().GetFirstNode(); N; N = N->GetNextSibling())
            SortedTop.push_back(N->Text());
        ASSERT_EQ(SortedTop.size(), 5u);

        Recreate(*Tree, GetParam());

        std::vector<TdbTreeNode*> After;
        for (TdbTreeNode* N = Tree->Items().GetFirstNode(); N; N = N->GetNext())
            After.push_back(N);
        // Compares pointers: the same node objects in the same order, not equal copies.
        EXPECT_EQ(After, Before);
        std::vector<std::string> Top;
        for (TdbTreeNode* N = Tree->Items().GetFirstNode(); N; N = N->GetNextSibling())
            Top.push_back(N->Text());
        EXPECT_EQ(Top, SortedTop);
        EXPECT_NE(std::find(Top.begin(), Top.end(), Long), Top.end());
        EXPECT_NE(std::find(Top.begin(), Top.end(), Moscow), Top.end());
        EXPECT_EQ(Level->Level(), 1001);
        EXPECT_EQ(Level->CheckStatus(), csChecked);
        EXPECT_EQ(Deep->CheckStatus(), csChecked);
        EXPECT_EQ(Tree->Items().Count(), 1006);
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, TreeRecreation, testing::Values(0, 1, 2));

TEST_F(DataTree, ScreenshotOfColoursDisabledNodeAndCheckBoxes)
{
    Tree->SetEnableCheckStatus(true);
    TdbTreeNode* Checked = Tree->Items().Add(nullptr, "checked");
    TdbTreeNode* Half = Tree->Items().Add(nullptr, "half checked");
    Tree->Items().AddChild(Half, "one");
    TdbTreeNode* Two = Tree->Items().AddChild(Half, "two");
    Tree->Items().Add(nullptr, "none");
    TdbTreeNode* Red = Tree->Items().Add(nullptr, "red on yellow, bold");
    TdbTreeNode* Off = Tree->Items().Add(nullptr, "disabled");
    // With this branch open the rows are checked, half checked, one, two, none. That puts "none"
    // in row 4, where the unchecked box is sampled at y = 4 * 17 + 7 = 75.
    Half->Expand(false);
    Checked->SetCheckStatus(csChecked);
    Two->SetCheckStatus(csChecked);
    Red->SetColor(clRed);
    Red->SetBkColor(clYellow);
    Red->SetFontStyles({fsBold});
    Off->SetColor(clBlue);
    Off->SetEnabled(false);
    const QImage Image = Painted(Tree, "dbtree-colours-and-checks.png");
    // The interior of the checked box is blue; the unchecked box's is not.
    EXPECT_EQ(PixelAt(Image, StateIconX + 2, 7), clBlue);
    EXPECT_NE(PixelAt(Image, StateIconX + 2, 4 * Row + 7), clBlue);
    TRect Label = Red->DisplayRect(true);
    EXPECT_EQ(PixelAt(Image, Label.Right - 2, Label.Top + 1), clYellow);
    // The bold label must not change the height of the rows, or the row arithmetic above would not
    // hold.
    EXPECT_EQ(Tree->ItemHeight(), Row);
}

} // namespace

namespace {

// ---------------------------------------------------------------- multi-selection

class MultiTree : public DataTree
{
protected:
    void SetUp() override
    {
        // Creates the tree that the following lines fill; multi-selection is switched on once the
        // six nodes are in.
        DataTree::SetUp();
        for (int I = 0; I < 6; ++I)
            N.push_back(Tree->Items().Add(nullptr, "n" + std::to_string(I)));
        Tree->SetMultiSelect(true);
    }
    // Clicks the middle of a row by number, for example y = 3 * 17 + 8 = 59 for n3. The number
    // matches the node only while the list is not scrolled and no branch above it is open.
    void Click(int Index, TShiftState Keys = {}) { ClickControlAt(Tree, 24, Index * Row + Row / 2, mbLeft, Keys); }
    // The listed texts, primary first, and the rows that carry the selected bit.
    std::string Listed()
    {
        std::string S;
        for (int I = 0; I < Tree->SelectionCount(); ++I)
            S += Tree->GetSelection(I)->Text() + " ";
        S += "|";
        for (TdbTreeNode* X = Tree->Items().GetFirstNode(); X; X = X->GetNext())
            if (X->Selected())
                S += " " + X->Text();
        return S;
    }
    // The six top nodes, n0 to n5; the index equals the row while none of them is open.
    std::vector<TdbTreeNode*> N;
};

TEST_F(MultiTree, ControlClicksToggleAndShiftNeedsItsStyle)
{
    Click(1);
    EXPECT_EQ(Listed(), "n1 | n1");
    Click(3, {ssCtrl});
    // The node clicked last becomes the primary one and goes to the front of the list, while the
    // flags still read in tree order.
    EXPECT_EQ(Listed(), "n3 n1 | n1 n3");
    EXPECT_EQ(Tree->Selected(), N[3]);
    Click(1, {ssCtrl});  // listed: removed, and still the caret
    EXPECT_EQ(Listed(), "n3 | n3");
    // Selected answers with the caret, which can be a node that is no longer in the selection.
    EXPECT_EQ(Tree->Selected(), N[1]);
    Click(2, {ssCtrl});
    Click(5, {ssShift});  // no range without the Shift style
    // Shift is treated as a plain click: n3 and n2 are dropped and n5 alone remains.
    EXPECT_EQ(Listed(), "n5 | n5");
}

TEST_F(MultiTree, OnMouseDownSeesTheSelectionThePressMade)
{
    Rec.View = Tree;
    Tree->OnMouseDown = MakeMethod(&Rec, &TRecorder::Press);
    Click(1);
    Click(3, {ssCtrl});
    Click(1, {ssCtrl});
    // Each entry shows the list after its own press: n1 alone, n3 added in front, then n1 taken
    // out. A handler called before the selection changed would record the state of the previous
    // click.
    EXPECT_EQ(Rec.Seen, (std::vector<std::string>{"press n1", "press n3 n1", "press n3"}));
}

TEST_F(MultiTree, ShiftRangesWithBothStyles)
{
    Tree->SetMultiSelectStyle({msControlSelect, msShiftSelect});
    Tree->Select(std::vector<TdbTreeNode*>{N[1], N[5]});
    EXPECT_EQ(Listed(), "n1 n5 | n1 n5");
    Click(4, {ssShift});
    // The range runs from the primary node n1 to the clicked n4 and is listed from the clicked
    // end. The earlier n5 is outside the range and falls away.
    EXPECT_EQ(Listed(), "n4 n3 n2 n1 | n1 n2 n3 n4");
    Tree->Select(std::vector<TdbTreeNode*>{N[1], N[5]});
    Click(4, {ssShift, ssCtrl});
    // With Ctrl added the range joins the selection instead of replacing it, so n5 stays, at the
    // end of the list.
    EXPECT_EQ(Listed(), "n4 n3 n2 n1 n5 | n1 n2 n3 n4 n5");
}

TEST_F(MultiTree, StylesDropNodesAtValidation)
{
    TdbTreeNode* C1 = Tree->Items().AddChild(N[0], "c1");
    TdbTreeNode* C2 = Tree->Items().AddChild(N[0], "c2");
    N[0]->Expand(false);
    Tree->SetMultiSelectStyle({msControlSelect, msVisibleOnly});
    Tree->Select(std::vector<TdbTreeNode*>{N[1], C1, C2});
    EXPECT_EQ(Tree->SelectionCount(), 3);
    // Hides c1 and c2 but does not yet ask for the list. The next Subselect checks it against
    // msVisibleOnly and drops both before n2 is added.
    N[0]->Collapse(false);
    Tree->Subselect(N[2], true);
    EXPECT_EQ(Listed(), "n1 n2 | n1 n2");

    N[0]->Expand(false);
    Tree->SetMultiSelectStyle({msControlSelect, msSiblingOnly});
    Tree->Subselect(C1, true);
    // c1 is not a sibling of the primary n1, so it is refused and the list is unchanged.
    EXPECT_EQ(Listed(), "n1 n2 | n1 n2");
    Tree->Subselect(N[4], false);
    // With false the new node goes in directly behind the primary one, ahead of n2.
    EXPECT_EQ(Listed(), "n1 n4 n2 | n1 n2 n4");
}

TEST_F(MultiTree, TurningItOffKeepsTheCaret)
{
    Tree->Select(std::vector<TdbTreeNode*>{N[2], N[3], N[4]});
    Tree->SetMultiSelect(false);
    // Of three selected nodes the primary one is left, in the list as well as in the flags.
    EXPECT_EQ(Listed(), "n2 | n2");
    try {
        Tree->Subselect(N[3], true);
        // Reached only when Subselect did not raise, and then the test has to fail.
        ADD_FAILURE();
    } catch (const EdbTreeViewError& E) {
        EXPECT_EQ(E.Message(), "Le mode multis\xC3\xA9lection doit \xC3\xAAtre activ\xC3\xA9 pour cette fonction.");
    }
}

TEST_F(MultiTree, FindNextToSelect)
{
    TdbTreeNode* P = N[5];
    TdbTreeNode* A1 = Tree->Items().AddChild(P, "a1");
    TdbTreeNode* A2 = Tree->Items().AddChild(P, "a2");
    TdbTreeNode* A3 = Tree->Items().AddChild(P, "a3");
    P->Expand(false);
    Tree->Select(std::vector<TdbTreeNode*>{A3, A2});
    // a2 and a3 are selected, so the free sibling before them is the answer. Once all children of
    // P are selected, P itself is.
    EXPECT_EQ(Tree->FindNextToSelect(), A1);
    Tree->Select(std::vector<TdbTreeNode*>{A3, A2, A1});
    EXPECT_EQ(Tree->FindNextToSelect(), P);
}

TEST_F(MultiTree, DeletedNodesLeaveTheList)
{
    Tree->Select(std::vector<TdbTreeNode*>{N[2], N[3]});
    // The node must leave the list as it is destroyed, or the list would keep a pointer to a
    // deleted node.
    N[3]->Delete();
    EXPECT_EQ(Listed(), "n2 | n2");
}

} // namespace

namespace {

TEST_F(DataTree, RightClickMenusComeFromTheNodeOrTheControl)
{
    TdbTreeNode* First = Tree->Items().Add(nullptr, "a");
    TdbTreeNode* Second = Tree->Items().Add(nullptr, "b");
    auto* NodeMenu = new TPopupMenu(Form);
    // The recorder writes the sender's name, so both menus need one to be told apart.
    NodeMenu->SetName("NodeMenu");
    auto* TreeMenu = new TPopupMenu(Form);
    TreeMenu->SetName("TreeMenu");
    Rec.View = Tree;
    NodeMenu->OnPopup = MakeMethod(&Rec, &TRecorder::Popup);
    TreeMenu->OnPopup = MakeMethod(&Rec, &TRecorder::Popup);
    Second->SetPopupMenu(NodeMenu);
    Tree->SetPopupMenu(TreeMenu);
    First->SetSelected(true);

    // Without RightClickSelect the menu follows the selected node.
    ClickControlAt(Tree, 24, Row + Row / 2, mbRight);
    TreeMenu->CloseMenu();
    // With it, the node under the click is reported while its menu opens,
    // and the selection stays.
    Tree->SetRightClickSelect(true);
    ClickControlAt(Tree, 24, Row + Row / 2, mbRight);
    // The menu of b is open here, and its entry "NodeMenu b" shows that b counted as selected
    // while it opened, although a was and is the selected node.
    EXPECT_TRUE(NodeMenu->IsOpen());
    EXPECT_EQ(NodeMenu->PopupComponent(), Tree);
    NodeMenu->CloseMenu();
    // Row 0 is a, which has no menu of its own, so the control's menu opens.
    ClickControlAt(Tree, 24, Row / 2, mbRight);
    TreeMenu->CloseMenu();
    EXPECT_EQ(Rec.Seen, (std::vector<std::string>{"TreeMenu a", "NodeMenu b", "TreeMenu a"}));
    EXPECT_EQ(Tree->Selected(), First);
}

TEST_F(DataTree, LabelEditorKeysReachTheControlFirst)
{
    TdbTreeNode* N = Tree->Items().Add(nullptr, "old");
    Tree->OnKeyDown = MakeMethod(&Rec, &TRecorder::Key);
    ASSERT_TRUE(N->EditText());
    QKeyEvent Press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
    // Sent to the editor, not to the tree. The tree's OnKeyDown must still see it, as key code 88,
    // the code of a capital X.
    QApplication::sendEvent(Tree->EditControl(), &Press);
    EXPECT_EQ(Rec.Seen, (std::vector<std::string>{"key 88"}));
    N->EndEdit(true);
    EXPECT_EQ(N->Text(), "old");
}

} // namespace

namespace {

class TByData : public TObject
{
public:
    void Compare(TObject*, TdbTreeNode* A, TdbTreeNode* B, std::int32_t, std::int32_t& Result)
    {
        // Data holds small numbers disguised as pointers, so their difference orders the nodes:
        // negative puts A first. The result is cut to 32 bits, which suits only values as small as
        // those used here.
        Result = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(A->Data()) -
                                           reinterpret_cast<std::intptr_t>(B->Data()));
    }
};

// Packs a number into the untyped Data field. The result is never a real address and must not be
// dereferenced.
void* Value(std::intptr_t V)
{
    return reinterpret_cast<void*>(V);
}

TEST_F(DataTree, DataSortedControlUsesOnCompare)
{
    TByData ByData;
    TdbTreeNode* P = Tree->Items().AddObject(nullptr, "p", Value(2));
    Tree->Items().AddObject(nullptr, "q", Value(1));
    Tree->Items().AddChildObject(P, "x", Value(9));
    Tree->Items().AddChildObject(P, "y", Value(3));
    Tree->SetSortType(stData);  // without OnCompare: nothing
    EXPECT_EQ(Shape(), "p .x .y q ");
    // Leaves the data order first, so that choosing stData below is a change again, this time with
    // a compare handler in place.
    Tree->SetSortType(stNone);
    Tree->OnCompare = MakeMethod(&ByData, &TByData::Compare);
    Tree->SetSortType(stData);
    // At the top q has 1 and p has 2; below p, y has 3 and x has 9.
    EXPECT_EQ(Shape(), "q p .y .x ");
    // The first child is y at this point. Raising its value from 3 to 10 puts it behind x with 9,
    // so writing Data alone must trigger a new sort.
    P->GetFirstChild()->SetData(Value(10));  // y becomes last among its siblings
    EXPECT_EQ(Shape(), "q p .x .y ");
    // The negated comparison sorts downwards on every level: q stays before p, and y comes before
    // x again.
    EXPECT_TRUE(Tree->CustomSort([](TdbTreeNode* X, TdbTreeNode* Y, std::int32_t) {
        return -AnsiCompareStr(X->Text(), Y->Text());
    }, 0, true));
    EXPECT_EQ(Shape(), "q p .y .x ");
}

TEST_F(DataTree, AssignCopiesTheListedPropertiesOnly)
{
    TdbTreeNode* S = Tree->Items().Add(nullptr, "source");
    TdbTreeNode* T = Tree->Items().Add(nullptr, "target");
    S->SetImageIndex(3);
    S->SetStateIndex(2);
    S->SetColor(clRed);
    S->SetBkColor(clYellow);
    S->SetFontStyles({fsItalic});
    S->SetNodeType(8);
    S->SetMenu(4);
    S->AddField("f", "v");
    // Disabled last, so the copy below reads its colour as grey and not as the red that was set.
    S->SetEnabled(false);
    T->Assign(S);
    EXPECT_EQ(T->Text(), "source");
    EXPECT_EQ(T->ImageIndex(), 3);
    EXPECT_EQ(T->StateIndex(), 2);
    // The grey is stored in the target as its own colour. The enabled state is not copied, so the
    // target stays enabled and is still grey.
    EXPECT_EQ(T->Color(), RGB(128, 128, 128));  // as read: the source is disabled
    EXPECT_EQ(T->BkColor(), clYellow);
    EXPECT_TRUE(T->FontStyles().Contains(fsItalic));
    EXPECT_TRUE(T->Enabled());
    EXPECT_EQ(T->NodeType(), -1);
    EXPECT_EQ(T->Menu(), 0);
    EXPECT_EQ(T->FieldCount(), 0);
    // The source must be a node; a node list is refused with a conversion error.
    EXPECT_THROW(T->Assign(&Tree->Items()), EConvertError);
}

} // namespace

namespace {

TEST_F(DataTree, FormsStoreTheNodesAsData)
{
    BuildABDC();
    // Set away from its default so that the property is written at all; it is looked up in the
    // text and again after reading.
    Tree->SetShowLines(false);
    TMemoryStream Stream;
    WriteComponent(Stream, Tree);
    const std::string Text =
        ObjectBinaryToText(std::string_view(Stream.Memory(), static_cast<std::size_t>(Stream.Size())));
    EXPECT_NE(Text.find("Items.Data = {"), std::string::npos) << Text;
    EXPECT_NE(Text.find("ShowLines = False"), std::string::npos) << Text;

    TdbTreeView Other(nullptr);
    Other.SetParent(Form);
    Stream.SetPosition(0);
    // Reads into an existing tree, which must end up with both the changed property and the nodes.
    ReadComponent(Stream, &Other);
    EXPECT_FALSE(Other.ShowLines());
    ASSERT_EQ(Other.Items().Count(), 4);
    EXPECT_EQ(Other.Items().GetNodeFromIndex(2)->Text(), "D");
}

} // namespace

namespace {

TEST_F(DataTree, FreedImageListsLeaveTheControl)
{
    // Gives the node a picture index, so painting at the end would ask for the list if a reference
    // to it were left.
    Tree->Items().Add(nullptr, "n")->SetImageIndex(0);
    auto* Pictures = new TCustomImageList(nullptr, 16, 16);
    Pictures->GetInstRes(TResType::rtBitmap, "WZTREE", 16, {}, clFuchsia);
    auto* States = new TCustomImageList(nullptr, 16, 16);
    Tree->SetImages(Pictures);
    Tree->SetStateImages(States);
    // The lists have no owner and are freed by hand while still assigned. The control must drop
    // its references at that moment.
    delete Pictures;
    delete States;
    EXPECT_EQ(Tree->Images(), nullptr);
    EXPECT_EQ(Tree->StateImages(), nullptr);
    Painted(Tree, "dbtree-without-images.png");
}

} // namespace

// ---------------------------------------------------------------- right to left

namespace {

// The leftmost and rightmost x of the dark pixels in the rows between Top
// and Bottom, inside the control's edge; -1, -1 when there are none.
std::pair<int, int> DarkSpan(const QImage& Image, int Top, int Bottom)
{
    const int Edge = 3;
    int Left = -1;
    int Right = -1;
    for (int Y = std::max(Top, Edge); Y < Bottom; ++Y)
        for (int X = Edge; X < Image.width() - Edge; ++X)
            if (qGray(Image.pixel(X, Y)) < 100) {
                // -1 means that no dark pixel was found yet. It has to be tested for, because a
                // plain minimum would keep -1 for good.
                Left = Left < 0 ? X : std::min(Left, X);
                Right = std::max(Right, X);
            }
    return {Left, Right};
}

TEST_F(DataTree, RightToLeftMirrorsTheRowsAndTheirHitTests)
{
    BuildABDC();
    A->Expand(false);
    B->Expand(false);
    Form->SetBiDiMode(bdRightToLeft);  // the tree follows its window
    EXPECT_EQ(Tree->BiDiMode(), bdRightToLeft);
    EXPECT_TRUE(Tree->Style() & TVS_RTLREADING);
    EXPECT_EQ(Tree->ExStyle(), WS_EX_LAYOUTRTL | WS_EX_RTLREADING);
    // x counted from the right edge of the client area.
    const int W = Tree->ClientWidth();
    // Turns a distance from the right edge into a client x: 0 gives W - 1, the last pixel inside.
    auto FromRight = [W](int X) { return W - 1 - X; };
    // The positions assume the indent step of 19. A child row begins with one empty step, where 5
    // hits the indent, and its button follows at 28; in the top row the button comes at once, at
    // 10.
    const struct { const char* Trace; int X, Y; THitTest Part; TdbTreeNode* Node; } Cases[] = {
        {"top row's button", FromRight(10), Row / 2, htOnButton, A},
        {"top row's label", FromRight(24), Row / 2, htOnLabel, A},
        {"left of the top row's label", 5, Row / 2, htOnRight, A},
        {"second row's indent", FromRight(5), Row + Row / 2, htOnIndent, B},
        {"second row's button", FromRight(28), Row + Row / 2, htOnButton, B},
        {"second row's label", FromRight(42), Row + Row / 2, htOnLabel, B},
        {"below the rows", FromRight(24), 9 * Row, htNowhere, nullptr},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Trace);
        EXPECT_TRUE(Tree->GetHitTestInfoAt(Case.X, Case.Y).Contains(Case.Part));
        EXPECT_EQ(Tree->GetNodeAt(Case.X, Case.Y), Case.Node);
    }
    // Painted as the hit tests see it: the labels right, the boxes right of
    // them, the left half empty.
    Tree->SetEnableCheckStatus(true);
    B->SetCheckStatus(csChecked);
    // The same point was the label of the top row in the cases above. Turning on check states puts
    // the state icon there and moves the label further left.
    EXPECT_TRUE(Tree->GetHitTestInfoAt(FromRight(24), Row / 2).Contains(htOnStateIcon));
    const QImage Image = Painted(Tree, "dbtree-right-to-left.png");
    const auto [TopLeft, TopRight] = DarkSpan(Image, 0, Row);
    EXPECT_GT(TopLeft, W / 2);
    EXPECT_LT(TopRight, W);
    const auto [ThirdLeft, ThirdRight] = DarkSpan(Image, 2 * Row, 3 * Row);
    EXPECT_LT(ThirdLeft, TopLeft);  // D, one level deeper, stands further left
    // A click on the button painted at the right closes the node.
    ClickControlAt(Tree, FromRight(10), Row / 2);
    EXPECT_FALSE(A->Expanded());
    // Back to left to right, the same point is at the other end of the row.
    Form->SetBiDiMode(bdLeftToRight);
    EXPECT_EQ(Tree->ExStyle(), 0u);
    // Ten pixels from the right edge was the button a moment ago. Left to right it lies beyond the
    // end of the label, and the button is ten pixels from the left.
    EXPECT_TRUE(Tree->GetHitTestInfoAt(FromRight(10), Row / 2).Contains(htOnRight));
    EXPECT_TRUE(Tree->GetHitTestInfoAt(10, Row / 2).Contains(htOnButton));
}

// A menu that keeps where it was asked to open, instead of opening.
class TPlacedMenu : public TPopupMenu
{
public:
    using TPopupMenu::TPopupMenu;
    // Replaces the opening of a real menu, so nothing has to be closed between the steps, and
    // Shown counts the requests.
    void Popup(int X, int Y) override
    {
        At = {X, Y};
        ++Shown;
    }
    // In screen coordinates, as the comparison through ClientToScreen shows. It has a meaning only
    // once Shown is above 0.
    TPoint At;
    int Shown = 0;
};

TEST_F(DataTree, RightToLeftMenusComeFromTheNodeUnderThePoint)
{
    Tree->Items().Add(nullptr, "a")->SetSelected(true);
    TdbTreeNode* Second = Tree->Items().Add(nullptr, "b");
    auto* NodeMenu = new TPlacedMenu(Form);
    auto* TreeMenu = new TPlacedMenu(Form);
    Second->SetPopupMenu(NodeMenu);
    Tree->SetPopupMenu(TreeMenu);
    Form->SetBiDiMode(bdRightToLeft);
    // 24 pixels from the right edge, where the labels stand when the tree is mirrored.
    const int X = Tree->ClientWidth() - 24;
    ContextMenuRequestAt(Tree, X, Row + Row / 2);
    EXPECT_EQ(NodeMenu->Shown, 1);
    EXPECT_EQ(NodeMenu->At, Tree->ClientToScreen({X, Row + Row / 2}));
    EXPECT_EQ(NodeMenu->PopupComponent(), Tree);
    // The selected node's menu or the control's own are not asked for: a
    // node without a menu, or with one that does not pop up by itself,
    // opens none.
    ContextMenuRequestAt(Tree, X, Row / 2);
    // From here on the node's menu may not open by itself, so the repeated request at b must leave
    // its count at 1.
    NodeMenu->SetAutoPopup(false);
    ContextMenuRequestAt(Tree, X, Row + Row / 2);
    EXPECT_EQ(NodeMenu->Shown, 1);
    EXPECT_EQ(TreeMenu->Shown, 0);
    // Left to right, the control's menu answers for a node without one.
    Form->SetBiDiMode(bdLeftToRight);
    ContextMenuRequestAt(Tree, X, Row / 2);
    EXPECT_EQ(TreeMenu->Shown, 1);
}

// ---------------------------------------------------------------- stored forms

class TTreeForm : public TForm
{
public:
    // Declared here but defined below the method table, because its definition needs the table and
    // the table needs the complete class.
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    // By the time the body runs the object is already a TTreeForm, so ClassType gives this class's
    // information, with its handlers, to the loading code.
    explicit TTreeForm(std::string_view Text) : TForm(nullptr) { InitializeForm(Text); }
    // The handlers do nothing: the stored text only needs their names to be found. Each signature
    // has to fit the events that name it.
    void TreeEditing(TObject*, TdbTreeNode*, bool&) {}
    void TreeEdited(TObject*, TdbTreeNode*, std::string&) {}
    void TreeAllow(TObject*, TdbTreeNode*, bool&) {}
    void TreeNode(TObject*, TdbTreeNode*) {}
    void TreeCompare(TObject*, TdbTreeNode*, TdbTreeNode*, std::int32_t, std::int32_t&) {}
};
// Links the names used in the form text to the methods. A name in the lines below must be spelled
// exactly like its entry here.
constexpr TMethodEntry TreeFormMethods[] = {
    PublishedHandler<&TTreeForm::TreeEditing>("TreeEditing"),
    PublishedHandler<&TTreeForm::TreeEdited>("TreeEdited"),
    PublishedHandler<&TTreeForm::TreeAllow>("TreeAllow"),
    PublishedHandler<&TTreeForm::TreeNode>("TreeNode"),
    PublishedHandler<&TTreeForm::TreeCompare>("TreeCompare"),
};
// constinit has the compiler insist on constant initialisation, so the record is complete before
// any code runs, whatever the order of other globals.
constinit const TClassInfo TTreeForm::ClassInfo =
    MakeClassInfo<TTreeForm>("TTreeForm", &TForm::ClassInfo, {}, TreeFormMethods);

// Each published property and event of the two trees, away from its default.
constexpr const char* SharedTreeLines[] = {
    "BorderStyle = bsNone", "ShowLines = False", "ReadOnly = True", "HideSelection = False", "Indent = 25",
    "ParentColor = True", "ParentCtl3D = False", "Ctl3D = False", "SortType = stText", "ParentFont = False",
    "ParentShowHint = False", "Images = Pictures", "StateImages = States", "OnEditing = TreeEditing",
    "OnEdited = TreeEdited", "OnExpanded = TreeNode", "OnExpanding = TreeAllow", "OnCollapsed = TreeNode",
    "OnCollapsing = TreeAllow", "OnChanging = TreeAllow", "OnChange = TreeNode", "OnCompare = TreeCompare",
    "OnDeletion = TreeNode", "OnGetImageIndex = TreeNode", "OnGetSelectedIndex = TreeNode",
};
// Goes to the data tree in addition to the shared lines; the list below does the same for the
// extended tree.
constexpr const char* DataTreeLines[] = {"MultiSelect = True", "MultiSelectStyle = [msControlSelect, msShiftSelect]",
                                         "AutoDragScroll = True"};
constexpr const char* ExtTreeLines[] = {"RightClickSelect = True", "OverlightHit = True", "OverLightColor = 255",
                                        "OverLightStyle = [fsBold, fsUnderline]", "OverLightCursor = -21"};

// Builds one object of a form text, shared lines first and then the tree's own. Properties are
// indented by four spaces and lines end with CRLF. N is taken from the array, so lists of
// different length can be passed.
template <std::size_t N>
std::string TreeObject(const char* Name, const char* Class, const char* const (&Own)[N])
{
    std::string Text = std::string("  object ") + Name + ": " + Class + "\r\n";
    for (const char* Line : SharedTreeLines)
        Text += std::string("    ") + Line + "\r\n";
    for (const char* Line : Own)
        Text += std::string("    ") + Line + "\r\n";
    return Text + "  end\r\n";
}

TEST(TreeForms, EveryPublishedPropertyAndEventLoadsAndWritesBack)
{
    const std::string Text = "object TreeForm: TTreeForm\r\n"
                             "  object Pictures: TImageList\r\n  end\r\n"
                             "  object States: TImageList\r\n  end\r\n" +
                             TreeObject("Data", "TdbTreeView", DataTreeLines) +
                             TreeObject("Ext", "TExtTreeView", ExtTreeLines) + "end\r\n";
    TTreeForm Form(Text);
    auto* Data = FindControl<TdbTreeView>(&Form, "Data");
    auto* Ext = FindControl<TExtTreeView>(&Form, "Ext");
    EXPECT_EQ(Data->BorderStyle(), bsNone);
    EXPECT_EQ(Data->Indent(), 25);
    EXPECT_FALSE(Data->Ctl3D());
    // The text names the image list, and after loading the property must point to the component of
    // that name.
    EXPECT_EQ(Data->Images(), Form.FindComponent("Pictures"));
    EXPECT_TRUE(Data->MultiSelectStyle().Contains(msShiftSelect));
    EXPECT_TRUE(static_cast<bool>(Data->OnGetSelectedIndex));
    EXPECT_EQ(Ext->OverLightStyle(), (TFontStyles{fsBold, fsUnderline}));
    EXPECT_EQ(Ext->StateImages(), Form.FindComponent("States"));
    // The two lists differ in length and so in type. Turning both into vectors lets one loop
    // handle them.
    for (const auto& [Name, Own] : {std::pair{"Data", std::vector<const char*>(std::begin(DataTreeLines),
                                                                                std::end(DataTreeLines))},
                                    std::pair{"Ext", std::vector<const char*>(std::begin(ExtTreeLines),
                                                                               std::end(ExtTreeLines))}}) {
        SCOPED_TRACE(Name);
        const std::vector<std::string> Written = StoredObjectLines(&Form, Name);
        std::vector<const char*> Expected(std::begin(SharedTreeLines), std::end(SharedTreeLines));
        Expected.insert(Expected.end(), Own.begin(), Own.end());
        // Looks for each expected line on its own, so neither the order nor additional lines
        // matter. The lines are compared whole, and a value written in another form would be
        // missed.
        for (const char* Line : Expected)
            EXPECT_NE(std::find(Written.begin(), Written.end(), Line), Written.end()) << Line;
    }
}

TEST(TreeForms, TheLookAndTheFontFollowTheWindowUntilSetOwn)
{
    TForm Form(nullptr);
    // Set before the tree gets its parent, so the tree has to take the look, the font and the hint
    // setting over when it joins the form.
    Form.SetCtl3D(false);
    Form.Font().SetHeight(-15);
    Form.SetShowHint(true);
    TdbTreeView Tree(nullptr);
    Tree.SetParent(&Form);
    EXPECT_FALSE(Tree.Ctl3D());
    EXPECT_EQ(Tree.Font().Height(), -15);
    EXPECT_TRUE(Tree.ShowHint());
    EXPECT_EQ(ClientEdge(Tree), ceSingle);
    // Later changes of the window reach it too.
    Form.SetCtl3D(true);
    Form.Font().SetHeight(-11);
    EXPECT_EQ(ClientEdge(Tree), ceSunken);
    // The form's font height of -11 reached the tree and gives the 17-pixel rows used throughout.
    EXPECT_EQ(Tree.ItemHeight(), 17);
    // Its own values end the following.
    Tree.Font().SetHeight(-13);
    EXPECT_FALSE(Tree.ParentFont());
    Form.Font().SetHeight(-20);
    EXPECT_EQ(Tree.Font().Height(), -13);
    // No border: no edge; the extended tree keeps a border inside its edge.
    Tree.SetBorderStyle(bsNone);
    EXPECT_EQ(ClientEdge(Tree), ceNone);
    TExtTreeView Ext(nullptr);
    Ext.SetParent(&Form);
    // With the same form and default border settings, the extended tree has a single border as
    // well as the sunken edge, where the data tree had the sunken edge alone.
    EXPECT_EQ(ClientEdge(Ext), ceSingleSunken);
}

} // namespace
