/*
 * Runs drags between two boxes on one form with synthetic mouse and keyboard input and checks the
 * exact order of the events raised. The boxes' handlers share one log that turns calls into lines
 * of text, so a whole drag can be compared as a list. A drag begins on a press, becomes active at
 * once or beyond a threshold, tells the control under the pointer about enter, move and leave, and
 * closes with a drop or a cancel and an end event for the source. The current drag is reached
 * through free functions and not through a box, so each test finishes its drag or frees the source
 * before it returns.
 */
#include "dragdrop.h"

#include "forms.h"
#include "guitest.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A control that records what the drag tells it, and may show a drag image.
class TDragBox : public TCustomControl
{
public:
    explicit TDragBox(TComponent* AOwner) : TCustomControl(AOwner) {}

    // Owned by the box. While it is empty, GetDragImages returns null and the drag has no image.
    std::unique_ptr<TDragImageList> Images;

protected:
    TDragImageList* GetDragImages() override { return Images.get(); }
};

class TLog : public TObject
{
public:
    // The drag object parameter is left untouched, so these drags run with the one the library
    // supplies.
    void StartDrag(TObject* Sender, TDragObject*&) { Seen.push_back("start " + NameOf(Sender)); }
    void DragOver(TObject* Sender, TObject* Source, int X, int Y, TDragState State, bool& Accept)
    {
        // Indexed by the value of State, so the order of the words has to match the order of the
        // TDragState enumerators.
        static constexpr const char* States[] = {"enter", "leave", "move"};
        Seen.push_back(std::string(States[State]) + " " + NameOf(Sender) + " from " + NameOf(Source) + " " +
                       std::to_string(X) + "," + std::to_string(Y));
        // Answered for enter, leave and move alike, so one flag makes the handler refuse the whole
        // drag.
        Accept = Accepts;
    }
    void DragDrop(TObject* Sender, TObject* Source, int X, int Y)
    {
        Seen.push_back("drop " + NameOf(Sender) + " from " + NameOf(Source) + " " + std::to_string(X) + "," +
                       std::to_string(Y));
    }
    void EndDrag(TObject* Sender, TObject* Target, int X, int Y)
    {
        // Target is null when nothing took the drop, and is then written as "-".
        Seen.push_back("end " + NameOf(Sender) + " on " + (Target ? NameOf(Target) : "-") + " " + std::to_string(X) +
                       "," + std::to_string(Y));
    }
    void MouseDown(TObject* Sender, TMouseButton, TShiftState, int, int) { Seen.push_back("down " + NameOf(Sender)); }
    void MouseMove(TObject* Sender, TShiftState, int, int) { Seen.push_back("mousemove " + NameOf(Sender)); }

    // The cast is unchecked: whatever is passed as sender, source or target has to be a
    // TComponent, as the boxes are.
    static std::string NameOf(TObject* O) { return std::string(static_cast<TComponent*>(O)->Name()); }

    bool Accepts = true;
    std::vector<std::string> Seen;
};

class Drag : public testing::Test
{
protected:
    void SetUp() override
    {
        Form = new TForm(nullptr);
        Form->SetBounds(0, 0, 400, 200);
        // Each box is 150 wide, so Source covers 0 to 150 and Target 200 to 350, with a gap of 50
        // between them.
        Source = MakeBox("Source", 0);
        Target = MakeBox("Target", 200);
        Form->Show();
    }
    void TearDown() override { delete Form; }

    // OnDragOver is left unset on purpose: a box refuses drops until a test connects it, for
    // instance through TargetAccepts.
    TDragBox* MakeBox(std::string_view Name, int Left)
    {
        auto* B = new TDragBox(Form);
        B->SetName(Name);
        B->SetParent(Form);
        B->SetBounds(Left, 0, 150, 150);
        B->OnStartDrag = TStartDragEvent(&Log, &TLog::StartDrag);
        B->OnDragDrop = TDragDropEvent(&Log, &TLog::DragDrop);
        B->OnEndDrag = TEndDragEvent(&Log, &TLog::EndDrag);
        B->OnMouseDown = TMouseEvent(&Log, &TLog::MouseDown);
        return B;
    }
    void TargetAccepts() { Target->OnDragOver = TDragOverEvent(&Log, &TLog::DragOver); }
    // A drag begun by the program from a press at (10, 10) of the source.
    void PressAndBegin()
    {
        // The log is cleared between the press and BeginDrag, so the "down" line is dropped and
        // the list opens with "start Source".
        MousePressAt(Source, 10, 10);
        Log.Seen.clear();
        Source->BeginDrag(false);
    }

    TForm* Form = nullptr;
    TDragBox* Source = nullptr;
    TDragBox* Target = nullptr;
    // The boxes' events point into this member. It outlives them, because TearDown deletes the
    // form before the fixture itself is destroyed.
    TLog Log;
};

TEST_F(Drag, DropsOnAnAcceptingControlOnceBeyondTheThreshold)
{
    TargetAccepts();
    PressAndBegin();
    EXPECT_TRUE(Source->Dragging());
    EXPECT_FALSE(DragActive());
    // A move of exactly the threshold is not enough; the pointer has to go beyond it. The source
    // already counts as dragging, but no drag is active yet.
    MouseMoveAt(Source, 10 + DragThreshold, 10, {ssLeft});
    EXPECT_FALSE(DragActive());
    MouseMoveAt(Target, 20, 30, {ssLeft});
    EXPECT_TRUE(DragActive());
    MouseMoveAt(Target, 25, 35, {ssLeft});
    MouseReleaseAt(Target, 25, 35);
    EXPECT_FALSE(Source->Dragging());
    // Entering gives an enter and a move at the same point, and the release sends one more move
    // before the drop. Positions are in Target's own coordinates.
    EXPECT_EQ(Log.Seen, (std::vector<std::string>{"start Source", "enter Target from Source 20,30",
                                                  "move Target from Source 20,30", "move Target from Source 25,35",
                                                  "move Target from Source 25,35", "drop Target from Source 25,35",
                                                  "end Source on Target 25,35"}));
}

TEST_F(Drag, LeavingAControlTellsItAndTheNextOneHearsEnter)
{
    TargetAccepts();
    Source->OnDragOver = TDragOverEvent(&Log, &TLog::DragOver);
    PressAndBegin();
    // Gets the drag past the threshold while still over Source, so that the log cleared below
    // holds only the crossing.
    MouseMoveAt(Source, 40, 10, {ssLeft});
    Log.Seen.clear();
    // The pointer leaves the pressed control: the control under it is found.
    MouseMoveAt(Source, 230, 10, {ssLeft});
    // The leave is given in Source's coordinates and the enter in Target's: 230 on Source, which
    // starts at 0, is 30 on Target, which starts at 200.
    EXPECT_EQ(Log.Seen, (std::vector<std::string>{"leave Source from Source 230,10", "enter Target from Source 30,10",
                                                  "move Target from Source 30,10"}));
    Source->EndDrag(false);
}

TEST_F(Drag, NoDropWhereNobodyAccepts)
{
    // Without OnDragOver a control refuses; a handler may refuse too.
    PressAndBegin();
    MouseMoveAt(Target, 20, 30, {ssLeft});
    EXPECT_EQ(CurrentDragCursor(), crNoDrop);
    MouseReleaseAt(Target, 20, 30);
    TargetAccepts();
    Log.Accepts = false;
    // Beginning again clears the log, so the list below describes only the second drag, the one
    // refused by a handler.
    PressAndBegin();
    MouseMoveAt(Target, 20, 30, {ssLeft});
    MouseReleaseAt(Target, 20, 30);
    // The release still asks once more with a move. As that is refused, the target hears a leave
    // in place of a drop, and the source's end event has no target and the position 0,0.
    EXPECT_EQ(Log.Seen, (std::vector<std::string>{"start Source", "enter Target from Source 20,30",
                                                  "move Target from Source 20,30", "move Target from Source 20,30",
                                                  "leave Target from Source 20,30", "end Source on - 0,0"}));
}

TEST_F(Drag, EscapeCancelsAndTheMouseReachesControlsAgain)
{
    TargetAccepts();
    Target->OnMouseMove = TMouseMoveEvent(&Log, &TLog::MouseMove);
    PressAndBegin();
    MouseMoveAt(Target, 20, 30, {ssLeft});
    EXPECT_EQ(CurrentDragCursor(), crDrag);
    Log.Seen.clear();
    // The key goes to the source, yet the target the pointer was over hears the leave before the
    // source hears the end.
    PressKey(Source, VK_ESCAPE);
    EXPECT_FALSE(Source->Dragging());
    EXPECT_EQ(CurrentDragCursor(), crDefault);
    // With the drag cancelled, this release must add nothing to the log, and the move after it
    // reaches OnMouseMove as usual.
    MouseReleaseAt(Target, 20, 30);
    MouseMoveAt(Target, 22, 30);
    EXPECT_EQ(Log.Seen, (std::vector<std::string>{"leave Target from Source 20,30", "end Source on - 0,0",
                                                  "mousemove Target"}));
}

TEST_F(Drag, AutomaticModeBeginsOnAPressAndAPlainClickEndsIt)
{
    // In this mode the press alone starts the drag, with no call to BeginDrag.
    Source->SetDragMode(dmAutomatic);
    Source->SetDragCursor(crMultiDrag);
    TargetAccepts();
    MousePressAt(Source, 10, 10);
    EXPECT_TRUE(Source->Dragging());
    // Released where it was pressed, the drag never passed the threshold, so it ends with no
    // target and no enter or move.
    MouseReleaseAt(Source, 10, 10);
    EXPECT_FALSE(Source->Dragging());
    MousePressAt(Source, 10, 10);
    MouseMoveAt(Target, 5, 5, {ssLeft});
    EXPECT_EQ(CurrentDragCursor(), crMultiDrag);
    MouseReleaseAt(Target, 5, 5);
    // The press goes to the drag, not to OnMouseDown.
    EXPECT_EQ(Log.Seen, (std::vector<std::string>{"start Source", "end Source on - 0,0", "start Source",
                                                  "enter Target from Source 5,5", "move Target from Source 5,5",
                                                  "move Target from Source 5,5", "drop Target from Source 5,5",
                                                  "end Source on Target 5,5"}));
}

TEST_F(Drag, ImmediateDragHasNoThreshold)
{
    TargetAccepts();
    // The press is on Target, but the drag belongs to the box whose BeginDrag is called.
    MousePressAt(Target, 10, 10);
    Log.Seen.clear();
    Source->BeginDrag(true);
    EXPECT_TRUE(DragActive());
    MouseMoveAt(Target, 11, 10, {ssLeft});
    EXPECT_EQ(Log.Seen.back(), "move Target from Source 11,10");
    // Passing true drops on the control last moved over, at the last position, 11,10; passing
    // false cancels instead.
    Source->EndDrag(true);
    EXPECT_EQ(Log.Seen.back(), "end Source on Target 11,10");
}

TEST_F(Drag, TheDragImageFollowsThePointerByItsHotSpot)
{
    Source->Images = std::make_unique<TDragImageList>(nullptr, 16, 16);
    TBitmap Picture(16, 16);
    Source->Images->Add(&Picture, nullptr);
    // Uses image 0 with its hot spot at (2, 3), the point of the picture that stays under the
    // pointer.
    ASSERT_TRUE(Source->Images->SetDragImage(0, 2, 3));
    PressAndBegin();
    // The drag has begun but is not yet active, so no image shows until the move passes the
    // threshold.
    EXPECT_FALSE(Source->Images->DragImageVisible());
    MouseMoveAt(Target, 20, 30, {ssLeft});
    ASSERT_TRUE(Source->Images->DragImageVisible());
    const TPoint Pointer = Target->ClientToScreen({20, 30});
    // The image's top left corner is the pointer in screen coordinates less the hot spot: 2 to the
    // left and 3 up.
    EXPECT_EQ(Source->Images->DragImagePos().X, Pointer.X - 2);
    EXPECT_EQ(Source->Images->DragImagePos().Y, Pointer.Y - 3);
    // Hiding and showing through the drag object changes only the image; the drag itself goes on.
    CurrentDragObject()->HideDragImage();
    EXPECT_FALSE(Source->Images->DragImageVisible());
    CurrentDragObject()->ShowDragImage();
    EXPECT_TRUE(Source->Images->DragImageVisible());
    PressKey(Source, VK_ESCAPE);
    EXPECT_FALSE(Source->Images->DragImageVisible());
}

TEST_F(Drag, AControlFreedDuringTheDragLeavesItSafe)
{
    TargetAccepts();
    PressAndBegin();
    MouseMoveAt(Target, 20, 30, {ssLeft});
    // Target is the control the drag is currently over, so the drag has to forget it before the
    // next move.
    delete Target;
    Target = nullptr;
    EXPECT_TRUE(Source->Dragging());
    MouseMoveAt(Source, 20, 30, {ssLeft});
    // Freeing the source ends the drag itself, which leaves no current drag object.
    delete Source;
    Source = nullptr;
    EXPECT_EQ(CurrentDragObject(), nullptr);
    // The last line is still the move over Target: neither deletion logs a leave or an end, and
    // Source has no OnDragOver to log the later move.
    EXPECT_EQ(Log.Seen.back(), "move Target from Source 20,30");
}

} // namespace
