/*
 * Tests dragging inside two tree views, with mouse input simulated and the waiting replaced by a
 * recorder. The TreeDrag fixture builds a form with a tree of thirty nodes and puts RecordDelay in
 * place of the delay threads; each wait the tree asks for lands in FRequests, and Elapse sends the
 * messages as if the time had run out. So a test drags, looks at what was asked for, lets it
 * elapse and checks the scrolling or expanding that follows. The data tree view scrolls and opens
 * nodes during a drag, while the TExtTreeView tests expect no waits at all. One test puts the real
 * delay thread back to cover the posting itself.
 */
#include "dbtreeview.h"
#include "exttreeview.h"

#include "monitortest.h"

#include "gdelays.h"

#include "dragdrop.h"
#include "forms.h"
#include "guitest.h"

#include "units.h"

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// Row numbers in the tests become pixels through these heights: row 3 of the data tree has its
// middle at 3 * 17 + 8 = 59.
constexpr int DataRow = 17;  // the data tree view's rows for the default font
constexpr int ExtRow = 15;

// The delays asked for, recorded in place of the waiting threads; a test
// lets them run out with Elapse.
struct TDelayRequest
{
    std::uint32_t Delay;
    HWND Wnd;
    unsigned Msg;
    WPARAM Action;
    LPARAM Node;
};
// The starter is a plain function without an object to work on, so it reaches the running test's
// list through this pointer, which is set just between SetUp and TearDown.
std::vector<TDelayRequest>* Requests = nullptr;

void RecordDelay(std::uint32_t Delay, HWND Wnd, unsigned Msg, WPARAM Action, LPARAM Node)
{
    // There is no check for null: the recorder may be installed only while Requests points to a
    // list.
    Requests->push_back({Delay, Wnd, Msg, Action, Node});
}

class TDropLog : public TObject
{
public:
    // Accepts every position, so that letting go of the button over the tree ends in a drop.
    void DragOver(TObject*, TObject*, int, int, TDragState, bool& Accept) { Accept = true; }
    void DragDrop(TObject* Sender, TObject*, int X, int Y)
    {
        ++Drops;
        auto* Tree = static_cast<TdbCustomTreeView*>(Sender);
        // Looked up at the time of the drop and with the very coordinates the event delivers,
        // which shows whether they are the ones the tree's own lookups expect.
        DropNode = Tree->GetNodeAt(X, Y);
        DropHit = Tree->GetHitTestInfoAt(X, Y);
    }
    int Drops = 0;
    TdbTreeNode* DropNode = nullptr;
    THitTests DropHit;
};

template <class TTree>
class TreeDrag : public testing::Test
{
protected:
    void SetUp() override
    {
        // Set before the recorder is installed, as RecordDelay writes through it at once.
        Requests = &FRequests;
        FPrevious = TdbDelayThread::SetStarter(&RecordDelay);
        Form = new TForm(nullptr);
        Form->SetBounds(0, 0, 400, 300);
        // The form owns the tree, so deleting the form in TearDown frees both.
        Tree = new TTree(Form);
        Tree->SetParent(Form);
        Tree->SetBounds(0, 0, 300, 200);
        Tree->SetDragMode(dmAutomatic);
        Tree->OnDragOver = TDragOverEvent(&Log, &TDropLog::DragOver);
        Tree->OnDragDrop = TDragDropEvent(&Log, &TDropLog::DragDrop);
        // Thirty rows of 15 or 17 pixels are far more than the 200 pixels of height, so there is
        // room to scroll.
        for (int I = 0; I < 30; ++I)
            Nodes.push_back(Tree->Items().AddChild(nullptr, "N" + std::to_string(I)));
        // Gives Nodes[5] an expand button. The child is not in Nodes, which holds the top-level
        // nodes alone, and takes up no row until its parent is opened.
        Tree->Items().AddChild(Nodes[5], "C5");
        Form->Show();
    }
    void TearDown() override
    {
        // The form goes first, while the recorder and its list are still in place for any wait
        // asked for on the way down. The previous starter follows, and the list is let go last.
        delete Form;
        TdbDelayThread::SetStarter(FPrevious);
        Requests = nullptr;
    }

    int RowHeight() const { return Tree->ItemHeight(); }
    // The middle of a row counted from the top of the control, not from the first node: with
    // Nodes[3] on top, row 3 is Nodes[6].
    int RowY(int Row) const { return Row * RowHeight() + RowHeight() / 2; }
    // Presses the label of the fourth row and drags it until the platform's
    // drag is under way, the pointer in the middle of the control.
    void StartDrag()
    {
        // The drag takes a press and then two moves, to 7 and to 15 pixels from where the button
        // went down.
        MousePressAt(Tree, 30, RowY(3));
        MouseMoveAt(Tree, 37, RowY(3), {ssLeft});
        MouseMoveAt(Tree, 45, RowY(3), {ssLeft});
        // A failure here ends this helper but not the test that called it.
        ASSERT_TRUE(DragActive());
    }
    void DragTo(int X, int Y) { MouseMoveAt(Tree, X, Y, {ssLeft}); }
    // The waits asked for so far run out, in order.
    void Elapse()
    {
        // The list is emptied before anything is sent: handling a message may ask for the next
        // wait, which must wait for the next Elapse and must not change the list being walked.
        const std::vector<TDelayRequest> Due = std::exchange(FRequests, {});
        for (const TDelayRequest& R : Due)
            SendMessage(R.Wnd, R.Msg, R.Action, R.Node);
    }
    // The top row's node among the top-level ones.
    int Top() const
    {
        // Gives 30, the size of Nodes, if the top row is no top-level node, such as the child C5.
        return static_cast<int>(std::find(Nodes.begin(), Nodes.end(), Tree->TopItem()) - Nodes.begin());
    }

    TForm* Form = nullptr;
    TTree* Tree = nullptr;
    std::vector<TdbTreeNode*> Nodes;
    TDropLog Log;
    std::vector<TDelayRequest> FRequests;
    TdbDelayThread::TStarter FPrevious = nullptr;
};

class DataTreeDrag : public TreeDrag<TdbTreeView>
{
protected:
    void SetUp() override
    {
        // Has to run first, as it creates the tree that is switched to scrolling here.
        TreeDrag::SetUp();
        Tree->SetAutoDragScroll(true);
    }
};

using ExtTreeDrag = TreeDrag<TExtTreeView>;

TEST_F(DataTreeDrag, PressedNodeIsDraggedWithItsPicture)
{
    ASSERT_EQ(RowHeight(), DataRow);
    StartDrag();
    EXPECT_EQ(Tree->Selected(), Nodes[3]);
    EXPECT_TRUE(Nodes[3]->Focused());
    // The data tree does not report the node through DragNode even though the drag is on;
    // TExtTreeView does, as its own tests show.
    EXPECT_EQ(Tree->DragNode(), nullptr);
    TDragImageList* Images = Tree->DragImageList();
    ASSERT_EQ(Images->Count(), 1);
    EXPECT_EQ(Images->Height(), DataRow);
    ASSERT_TRUE(Images->DragImageVisible());
    const TPoint Pointer = Tree->ClientToScreen({45, RowY(3)});
    // The picture hangs two pixels left of and above the pointer, in screen coordinates.
    EXPECT_EQ(Images->DragImagePos().X, Pointer.X - 2);
    EXPECT_EQ(Images->DragImagePos().Y, Pointer.Y - 2);
    EXPECT_EQ(Tree->DropTarget(), Nodes[3]);
    EXPECT_EQ(Tree->LastMouseY(), RowY(3));
    // The picture shows the label's text.
    TBitmap Picture;
    ASSERT_TRUE(Images->GetBitmap(0, &Picture));
    const QImage& Pixels = Picture.Image();
    int Dark = 0;
    for (int Y = 0; Y < Pixels.height(); ++Y)
        for (int X = 0; X < Pixels.width(); ++X)
            Dark += qGray(Pixels.pixel(X, Y)) < 128 ? 1 : 0;
    // A blank picture would have no dark pixels; the limit is low so that the font's exact shape
    // does not matter.
    EXPECT_GT(Dark, 10);
    std::filesystem::create_directories(MONITOR_ARTEFACTS_DIR);
    GrabToPng(Tree, std::string(MONITOR_ARTEFACTS_DIR) + "/tree-drag.png");
    Pixels.save(QString::fromStdString(std::string(MONITOR_ARTEFACTS_DIR) + "/tree-drag-image.png"));
    MouseReleaseAt(Tree, 45, RowY(7));
    EXPECT_EQ(Log.Drops, 1);
    EXPECT_FALSE(Images->DragImageVisible());
    // The next drag's picture takes the place of this one.
    StartDrag();
    // Still one image: had the second picture been added to the first, the list would grow with
    // every drag.
    EXPECT_EQ(Images->Count(), 1);
    // Ends the second drag, so that the form is not deleted in the middle of it.
    PressKey(Tree, VK_ESCAPE);
}

// The drop target shows highlighted while the drag is on; the selection,
// the dragged node's, does not meanwhile.
void ExpectDropTargetPainted(TdbCustomTreeView* Tree, TdbTreeNode* Target, TdbTreeNode* Dragged, const char* Shot)
{
    ASSERT_EQ(Tree->DropTarget(), Target);
    // Without this the last check would prove nothing: an unselected node is not highlighted
    // anyway.
    ASSERT_TRUE(Dragged->Selected());
    const QImage Image = Painted(Tree, Shot);
    const TRect T = Target->DisplayRect(true);
    // A single pixel just inside the top right corner of the label's rectangle stands for its
    // background.
    EXPECT_EQ(PixelAt(Image, T.Right - 2, T.Top + 1), ColorToRGB(clHighlight));
    const TRect D = Dragged->DisplayRect(true);
    EXPECT_NE(PixelAt(Image, D.Right - 2, D.Top + 1), ColorToRGB(clHighlight));
}

TEST_F(DataTreeDrag, TheDropTargetIsHighlightedDuringTheDrag)
{
    StartDrag();
    // Row 7 has its middle at 7 * 17 + 8 = 127, between the two scrolling zones, so the rows stay
    // where they are.
    DragTo(40, RowY(7));
    ExpectDropTargetPainted(Tree, Nodes[7], Nodes[3], "dbtree-drop-target.png");
}

TEST_F(ExtTreeDrag, TheDropTargetIsHighlightedDuringTheDrag)
{
    StartDrag();
    DragTo(40, RowY(6));
    ExpectDropTargetPainted(Tree, Nodes[6], Nodes[3], "exttree-drop-target.png");
}

TEST_F(DataTreeDrag, ManualModeLeavesTheItemsDragToTheProgram)
{
    Tree->SetDragMode(dmManual);
    MousePressAt(Tree, 30, RowY(3));
    MouseMoveAt(Tree, 60, RowY(3), {ssLeft});
    // Thirty pixels of movement would have started a drag in automatic mode.
    EXPECT_FALSE(Tree->Dragging());
    EXPECT_EQ(Tree->DragNode(), nullptr);
    // A drag begun by the program pictures the node under the pointer.
    Tree->BeginDrag(true);
    EXPECT_TRUE(Tree->Dragging());
    EXPECT_EQ(Tree->DragImageList()->Count(), 1);
    Tree->EndDrag(false);
}

TEST_F(DataTreeDrag, WithoutAutoDragScrollOnlyTheHighlightMoves)
{
    Tree->SetAutoDragScroll(false);
    Tree->SetTopItem(Nodes[3]);
    StartDrag();
    DragTo(60, 10);
    // Y 10 is in row 0, which shows Nodes[3] after the SetTopItem above.
    EXPECT_EQ(Tree->DropTarget(), Nodes[3]);
    EXPECT_TRUE(Nodes[3]->DropTarget());
    DragTo(60, 160);
    // 160 / 17 is 9, and nine rows below Nodes[3] is Nodes[12].
    EXPECT_EQ(Tree->DropTarget(), Nodes[12]);
    EXPECT_FALSE(Nodes[3]->DropTarget());
    DragTo(10, RowY(2));  // Nodes[5]'s button
    // Both edges and a button were visited, and none of them asked for a wait.
    EXPECT_TRUE(FRequests.empty());
    EXPECT_EQ(Top(), 3);
}

TEST_F(DataTreeDrag, RestingInTheTopZoneScrollsALineAtATimeUntilTheTop)
{
    Tree->SetTopItem(Nodes[3]);
    StartDrag();
    DragTo(60, 10);
    std::vector<int> Tops;
    for (int Step = 0; Step < 5; ++Step) {
        // One request is pending at the start of each step: the first came from the drag, the
        // later ones from the step before.
        ASSERT_EQ(FRequests.size(), 1u);
        EXPECT_EQ(FRequests[0].Delay, 300u);
        EXPECT_EQ(FRequests[0].Msg, 0x0590u);
        EXPECT_EQ(FRequests[0].Wnd, Tree->Handle());
        // Action 0 is a step up; it concerns no node, so the last parameter is zero.
        EXPECT_EQ(FRequests[0].Action, 0u);
        EXPECT_EQ(FRequests[0].Node, 0);
        Elapse();
        Tops.push_back(Top());
    }
    // At the top the steps stop moving anything but still ask for the next wait, so the chain goes
    // on for as long as the pointer rests there.
    EXPECT_EQ(Tops, (std::vector<int>{2, 1, 0, 0, 0}));
}

TEST_F(DataTreeDrag, OnlyTheEdgeZonesScroll)
{
    Tree->SetTopItem(Nodes[3]);
    StartDrag();
    // 30 pixels at the top, 50 at the bottom of a control 200 pixels high.
    for (const int Y : {30, 40, 100, 150}) {
        DragTo(60, Y);
        EXPECT_TRUE(FRequests.empty()) << Y;
    }
    DragTo(60, 160);
    ASSERT_EQ(FRequests.size(), 1u);
    EXPECT_EQ(FRequests[0].Delay, 300u);
    // Action 1 is a step down: the top row goes from Nodes[3] to Nodes[4].
    EXPECT_EQ(FRequests[0].Action, 1u);
    Elapse();
    EXPECT_EQ(Top(), 4);
    // The pointer moved away meanwhile: the step does nothing and ends the chain.
    DragTo(60, 100);
    Elapse();
    EXPECT_EQ(Top(), 4);
    EXPECT_TRUE(FRequests.empty());
}

TEST_F(DataTreeDrag, RestingOnAnExpandButtonOpensOrClosesTheNode)
{
    StartDrag();
    // Row 5 has its middle at 93, clear of both scrolling zones, so a request here can come from
    // the button alone.
    const int Y = RowY(5);
    DragTo(10, Y);
    ASSERT_EQ(FRequests.size(), 1u);
    // Twice the wait of a scrolling step.
    EXPECT_EQ(FRequests[0].Delay, 600u);
    EXPECT_EQ(FRequests[0].Action, 3u);
    // The node travels in the message as a plain number, which lets the tree compare it with the
    // node under the pointer once the time is up.
    EXPECT_EQ(FRequests[0].Node, reinterpret_cast<LPARAM>(Nodes[5]));
    Elapse();
    EXPECT_TRUE(Nodes[5]->Expanded());
    DragTo(11, Y);
    ASSERT_EQ(FRequests.size(), 1u);
    // The same button now asks for 2, closing, because the node is open; 3 was for opening.
    EXPECT_EQ(FRequests[0].Action, 2u);
    Elapse();
    EXPECT_FALSE(Nodes[5]->Expanded());
    // Onto the label before the time is up: nothing happens.
    DragTo(10, Y);
    DragTo(40, Y);
    // A recorded wait is not withdrawn when the pointer leaves, so it is the handling of its
    // message that has to notice the move.
    Elapse();
    EXPECT_FALSE(Nodes[5]->Expanded());
}

TEST_F(DataTreeDrag, RightToLeftDragPositionsCountFromTheRightEdge)
{
    Form->SetBiDiMode(bdRightToLeft);
    const int W = Tree->ClientWidth();
    // Mirrors a distance from the left edge: in a client area 280 wide, 30 becomes 249. StartDrag
    // counts from the left and cannot be used here, so its three mouse steps are written out.
    auto FromRight = [W](int X) { return W - 1 - X; };
    MousePressAt(Tree, FromRight(30), RowY(3));
    MouseMoveAt(Tree, FromRight(37), RowY(3), {ssLeft});
    MouseMoveAt(Tree, FromRight(45), RowY(3), {ssLeft});
    ASSERT_TRUE(DragActive());
    EXPECT_EQ(Tree->DropTarget(), Nodes[3]);
    // Resting on the expand button, painted at the right, opens the node;
    // the same distance from the left edge is beside the label.
    DragTo(10, RowY(5));
    EXPECT_TRUE(FRequests.empty());
    DragTo(FromRight(10), RowY(5));
    ASSERT_EQ(FRequests.size(), 1u);
    EXPECT_EQ(FRequests[0].Action, 3u);
    EXPECT_EQ(FRequests[0].Node, reinterpret_cast<LPARAM>(Nodes[5]));
    Elapse();
    EXPECT_TRUE(Nodes[5]->Expanded());
    // Dropped on a label: the drop's position finds that label.
    DragTo(FromRight(25), RowY(8));
    // Opening Nodes[5] put its child in row 6, which moves Nodes[6] to row 7 and Nodes[7] to row
    // 8. That row's middle is at 144, still above the bottom zone.
    EXPECT_EQ(Tree->DropTarget(), Nodes[7]);
    MouseReleaseAt(Tree, FromRight(25), RowY(8));
    EXPECT_EQ(Log.Drops, 1);
    EXPECT_EQ(Log.DropNode, Nodes[7]);
    EXPECT_TRUE(Log.DropHit.Contains(htOnLabel));
    GrabToPng(Tree, std::string(MONITOR_ARTEFACTS_DIR) + "/tree-drag-right-to-left.png");
}

TEST_F(DataTreeDrag, LateMessagesDoNothing)
{
    for (const bool Drop : {true, false}) {
        SCOPED_TRACE(Drop ? "dropped" : "cancelled");
        Tree->SetTopItem(Nodes[3]);
        StartDrag();
        DragTo(60, 10);
        ASSERT_EQ(FRequests.size(), 1u);
        if (Drop)
            MouseReleaseAt(Tree, 60, 10);
        else
            PressKey(Tree, VK_ESCAPE);
        // The wait was asked for during the drag, but its message arrives after the end of it. It
        // must neither scroll nor ask for another wait.
        Elapse();
        EXPECT_EQ(Top(), 3);
        EXPECT_TRUE(FRequests.empty());
        // Escape ended the drag with the button still down, so it is let go before the next round
        // presses it again.
        MouseReleaseAt(Tree, 60, 10);
    }
}

TEST_F(DataTreeDrag, ADragThatLeftKeepsReportingItsDropTarget)
{
    StartDrag();
    DragTo(60, RowY(5));
    // A point on the form outside the tree, which covers 300 by 200.
    MouseMoveAt(Form, 350, 250, {ssLeft});
    EXPECT_FALSE(Nodes[5]->DropTarget());
    // The node's own flag follows the highlight and is cleared, while the tree goes on remembering
    // which node was the target.
    EXPECT_EQ(Tree->DropTarget(), Nodes[5]);
    // Back over the same node: it is highlighted again.
    DragTo(60, RowY(5));
    EXPECT_TRUE(Nodes[5]->DropTarget());
    PressKey(Tree, VK_ESCAPE);
}

TEST_F(DataTreeDrag, ManyMovesInAZoneStillScrollOneLineAStep)
{
    Tree->SetTopItem(Nodes[10]);
    StartDrag();
    DragTo(60, 10);
    for (int X = 60; X < 70; ++X)
        DragTo(X, 10);
    // Eleven moves in the zone, one wait: were each to ask for its own, the tree would scroll
    // faster the more the mouse moved.
    ASSERT_EQ(FRequests.size(), 1u);
    Elapse();
    EXPECT_EQ(Top(), 9);
    for (int X = 70; X < 80; ++X)
        DragTo(X, 5);
    // The pending wait is the one the last step asked for; moving on within the zone adds none.
    ASSERT_EQ(FRequests.size(), 1u);
    Elapse();
    EXPECT_EQ(Top(), 8);
    // One wait per node on the buttons too, whichever point of it.
    DragTo(60, 100);
    // With the pointer out of the zone the pending step runs into nothing, leaving an empty list
    // for the part about buttons.
    Elapse();
    ASSERT_TRUE(FRequests.empty());
    Tree->SetTopItem(Nodes[0]);
    const int Button = 5 * DataRow;
    // Runs from 87 to 99, thirteen positions within the row of Nodes[5].
    for (int Y = Button + 2; Y < Button + DataRow - 2; ++Y)
        DragTo(10, Y);
    ASSERT_EQ(FRequests.size(), 1u);
    EXPECT_EQ(FRequests[0].Action, 3u);
    PressKey(Tree, VK_ESCAPE);
}

TEST_F(DataTreeDrag, TheDelayThreadPostsItsMessage)
{
    // Without a starter of the test's own the real delay thread does the waiting, and its unit
    // must be started before the first wait is asked for.
    TdbDelayThread::SetStarter(nullptr);
    const std::size_t Mark = StartUnits({&UnitGDelays});
    Tree->SetTopItem(Nodes[3]);
    StartDrag();
    DragTo(60, 10);
    // Bounded by a generous limit, not timed: the step comes when it comes.
    const auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Top() == 3 && std::chrono::steady_clock::now() < Limit) {
        // The thread's message is posted, not sent, so it reaches the tree when the queue is
        // worked off here.
        Application->ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Less than 3, not exactly 2, as more than one step may have been handled by then.
    EXPECT_LT(Top(), 3);
    // A pointer resting in the zone keeps asking for waits, so the drag is ended before the unit
    // is stopped.
    PressKey(Tree, VK_ESCAPE);
    StopUnits(Mark);
}

TEST_F(ExtTreeDrag, ADragOnlyMovesTheHighlightAndKeepsTheDragNode)
{
    ASSERT_EQ(RowHeight(), ExtRow);
    Tree->SetTopItem(Nodes[3]);
    StartDrag();
    // Row 3 shows Nodes[6], as Nodes[3] is on top.
    EXPECT_EQ(Tree->DragNode(), Nodes[6]);
    EXPECT_EQ(Tree->DragImageList()->Count(), 1);
    DragTo(60, 5);
    EXPECT_EQ(Tree->DropTarget(), Nodes[3]);
    DragTo(10, RowY(2));  // Nodes[5]'s button
    EXPECT_EQ(Tree->DropTarget(), Nodes[5]);
    DragTo(60, 190);
    // Neither edge nor the button asked for a wait.
    EXPECT_TRUE(FRequests.empty());
    EXPECT_EQ(Top(), 3);
    EXPECT_FALSE(Nodes[5]->Expanded());
    MouseReleaseAt(Tree, 60, 190);
    EXPECT_EQ(Log.Drops, 1);
    // The node can still be read after the drop, when the drag itself is over.
    EXPECT_EQ(Tree->DragNode(), Nodes[6]);
}

TEST_F(ExtTreeDrag, ADragBegunByTheProgramKeepsTheNodeUnderThePointer)
{
    Tree->SetDragMode(dmManual);
    MousePressAt(Tree, 30, RowY(4));
    Tree->BeginDrag(true);
    // No mouse move came before BeginDrag, so the node is found from where the button was pressed,
    // row 4.
    EXPECT_EQ(Tree->DragNode(), Nodes[4]);
    EXPECT_EQ(Tree->DragImageList()->Count(), 1);
    Tree->EndDrag(false);
}

} // namespace
