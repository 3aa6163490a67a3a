/*
 * Tries out the test helpers themselves, for mouse input, image grabs and scripted dialogs, on
 * real controls, together with bidirectional modes and graphic controls. The fixture shows a form
 * with a panel and, inside the panel, a recorder that writes down what reaches it. Tests act
 * through the helpers and then compare the recorded events, the grabbed pixels or the state of the
 * Qt widget behind a control. Mouse coordinates are relative to the control they are aimed at.
 */
#include "guitest.h"

#include "controls.h"
#include "extctrls.h"
#include "forms.h"
#include "stdctrls.h"

#include "storedforms.h"
#include "streams.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

#include <string>
#include <vector>

namespace {

// Records its mouse events and bidirectional notifications.
class TRecorder : public TCustomControl
{
public:
    explicit TRecorder(TComponent* AOwner) : TCustomControl(AOwner) {}
    std::vector<std::string> Events;
    int OwnChanges = 0;
    int ParentChanges = 0;

protected:
    void MouseDown(TMouseButton, TShiftState Shift, int X, int Y) override
    {
        Events.push_back("down " + Where(Shift, X, Y));
    }
    void MouseMove(TShiftState Shift, int X, int Y) override { Events.push_back("move " + Where(Shift, X, Y)); }
    void MouseUp(TMouseButton, TShiftState Shift, int X, int Y) override
    {
        Events.push_back("up " + Where(Shift, X, Y));
    }
    void BiDiModeChanged() override
    {
        // Counted first and then passed on, since the base class still has to do its own work for
        // the change.
        ++OwnChanges;
        TCustomControl::BiDiModeChanged();
    }
    void ParentBiDiModeChanged() override
    {
        ++ParentChanges;
        TCustomControl::ParentBiDiModeChanged();
    }

private:
    static std::string Where(TShiftState Shift, int X, int Y)
    {
        // Adds " left" only when the shift state holds the left button. A release is therefore
        // logged without it, because the button is already up by then.
        return std::to_string(X) + "," + std::to_string(Y) + (Shift.Contains(ssLeft) ? " left" : "");
    }
};

// A graphic control that paints a red square and records its mouse input.
class TSquare : public TGraphicControl
{
public:
    explicit TSquare(TComponent* AOwner) : TGraphicControl(AOwner) {}
    std::vector<std::string> Events;
    int Paints = 0;

protected:
    void Paint() override
    {
        ++Paints;
        Canvas().Brush().SetColor(clRed);
        // Leaves a margin of two pixels at the top and left, so a test can tell the painted part
        // from the parent showing through.
        Canvas().FillRect(TRect(2, 2, 10, 10));
    }
    void MouseDown(TMouseButton, TShiftState, int X, int Y) override
    {
        Events.push_back("down " + std::to_string(X) + "," + std::to_string(Y));
    }
    void MouseUp(TMouseButton, TShiftState, int X, int Y) override
    {
        Events.push_back("up " + std::to_string(X) + "," + std::to_string(Y));
    }
    void MouseLeave() override { Events.push_back("leave"); }
};

// The panel and the recorder have the form as their owner, whatever their parent is, so TearDown
// deletes the form alone. Showing it comes last, when the controls are in place.
class TestKit : public testing::Test
{
protected:
    void SetUp() override
    {
        Form = new TForm(nullptr);
        Form->SetBounds(0, 0, 300, 200);
        Panel = new TPanel(Form);
        Panel->SetParent(Form);
        Panel->SetBounds(0, 0, 200, 150);
        Recorder = new TRecorder(Form);
        Recorder->SetParent(Panel);
        Recorder->SetBounds(10, 10, 100, 100);
        Form->Show();
    }
    void TearDown() override { delete Form; }

    TForm* Form = nullptr;
    TPanel* Panel = nullptr;
    TRecorder* Recorder = nullptr;
};

TEST_F(TestKit, HoverAndDrag)
{
    MouseMoveAt(Recorder, 5, 6);
    MousePressAt(Recorder, 5, 6);
    // The recorder is 100 wide, so 150 lies outside it; the press before has captured the mouse.
    MouseMoveAt(Recorder, 150, 7, TShiftState{ssLeft}); // outside: the drag still reaches it
    MouseReleaseAt(Recorder, 150, 7);
    EXPECT_EQ(Recorder->Events,
              (std::vector<std::string>{"move 5,6", "down 5,6 left", "move 150,7 left", "up 150,7"}));
    MouseLeave(Recorder);
}

TEST_F(TestKit, GrabImageForPixelChecks)
{
    Panel->SetColor(clRed);
    auto Image = GrabImage(Panel);
    ASSERT_EQ(Image->Width(), 200);
    // The recorder covers 10 to 109 in both directions, so this pixel belongs to the panel itself.
    EXPECT_EQ(Image->Canvas().Pixels(150, 120), clRed);
}

// A script has to be queued before the call that blocks, and it runs in the loop that call starts.
// Here ShowModal starts that loop, and the script ends it by setting the modal result; without it
// the test would wait in the dialog.
TEST_F(TestKit, ScriptRunsInTheNextNestedLoop)
{
    auto* Dialog = new TForm(Form);
    int Ran = 0;
    RunInNextLoop([&] {
        ++Ran;
        Dialog->SetModalResult(mrOk);
    });
    QApplication::processEvents(); // the caller's own level: not yet
    EXPECT_EQ(Ran, 0);
    EXPECT_EQ(Dialog->ShowModal(), mrOk);
    EXPECT_EQ(Ran, 1);
}

// A control follows its parent's mode until it gets one of its own, which clears ParentBiDiMode.
// Setting that flag again takes over the parent's present mode at once, without waiting for the
// next change.
TEST_F(TestKit, BiDiModeFollowsTheParentUntilSet)
{
    EXPECT_EQ(Recorder->BiDiMode(), bdLeftToRight);
    Panel->SetBiDiMode(bdRightToLeft);
    EXPECT_FALSE(Panel->ParentBiDiMode());
    EXPECT_EQ(Recorder->BiDiMode(), bdRightToLeft);
    EXPECT_EQ(Recorder->Widget()->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(Panel->Widget()->layoutDirection(), Qt::RightToLeft);
    // Only a lower bound for the notice about the parent, but the recorder's own mode has to
    // change exactly once.
    EXPECT_GE(Recorder->ParentChanges, 1);
    EXPECT_EQ(Recorder->OwnChanges, 1);

    Recorder->SetBiDiMode(bdLeftToRight);
    EXPECT_FALSE(Recorder->ParentBiDiMode());
    // Gives the recorder a chance to follow wrongly: it now has its own mode and must keep it.
    Panel->SetBiDiMode(bdRightToLeftNoAlign);
    EXPECT_EQ(Recorder->BiDiMode(), bdLeftToRight);
    EXPECT_EQ(Recorder->Widget()->layoutDirection(), Qt::LeftToRight);
    Recorder->SetParentBiDiMode(true);
    EXPECT_EQ(Recorder->BiDiMode(), bdRightToLeftNoAlign);

    // A new child takes its parent's mode.
    auto* Late = new TRecorder(Form);
    Late->SetParent(Panel);
    EXPECT_EQ(Late->BiDiMode(), bdRightToLeftNoAlign);
}

// Goes both ways: a form is written and its text searched, then a text is turned into binary and
// read into a fresh form.
TEST_F(TestKit, BiDiModeInStoredForms)
{
    // The panel is looked up by this name in the text and, further down, in the copy.
    Panel->SetName("Panel");
    Recorder->SetName("Recorder");
    Panel->SetBiDiMode(bdRightToLeft);
    TMemoryStream Stream;
    WriteComponent(Stream, Form);
    const std::string Text =
        ObjectBinaryToText(std::string_view(Stream.Memory(), static_cast<std::size_t>(Stream.Size())));
    EXPECT_NE(Text.find("BiDiMode = bdRightToLeft"), std::string::npos) << Text;
    EXPECT_NE(Text.find("ParentBiDiMode = False"), std::string::npos) << Text;
    // The recorder's mode comes from its parent and is not written.
    std::size_t Count = 0;
    // The search also hits the end of "ParentBiDiMode =", so one control with both properties
    // counts twice. A third hit would mean that the recorder's inherited mode had been written
    // too.
    for (std::size_t At = Text.find("BiDiMode ="); At != std::string::npos; At = Text.find("BiDiMode =", At + 1))
        ++Count;
    EXPECT_EQ(Count, 2u); // the panel's mode and its ParentBiDiMode

    const std::string Binary = ObjectTextToBinary("object Copy: TForm\n"
                                                  "  object Panel: TPanel\n"
                                                  "    BiDiMode = bdRightToLeft\n"
                                                  "    ParentBiDiMode = False\n"
                                                  "  end\n"
                                                  "end\n");
    TMemoryStream Input;
    Input.WriteBuffer(Binary.data(), Binary.size());
    // Writing leaves the position at the end, where there would be nothing to read.
    Input.SetPosition(0);
    auto Copy = std::make_unique<TForm>(nullptr);
    ReadComponent(Input, Copy.get());
    // Null both when no component has the name and when it is not a panel; the check below covers
    // the two.
    auto* CopyPanel = dynamic_cast<TPanel*>(Copy->FindComponent("Panel"));
    ASSERT_NE(CopyPanel, nullptr);
    EXPECT_EQ(CopyPanel->BiDiMode(), bdRightToLeft);
    EXPECT_FALSE(CopyPanel->ParentBiDiMode());
}

// The square stands at 120,10 in the panel. Panel pixel 125,15 is therefore its own 5,5, inside
// the red part, and 121,11 is its 1,1, in the margin where the panel's white shows.
TEST_F(TestKit, GraphicControlPaintsAndTakesTheMouse)
{
    auto* Square = new TSquare(Form);
    Square->SetParent(Panel);
    Square->SetBounds(120, 10, 20, 20);
    Panel->SetColor(clWhite);
    auto Image = GrabImage(Panel);
    EXPECT_GT(Square->Paints, 0);
    EXPECT_EQ(Image->Canvas().Pixels(125, 15), clRed);
    EXPECT_EQ(Image->Canvas().Pixels(121, 11), clWhite);
    EXPECT_EQ(Square->Widget()->focusPolicy(), Qt::NoFocus);
    MouseMoveAt(Square, 5, 5);
    MousePressAt(Square, 5, 6);
    MouseReleaseAt(Square, 5, 6);
    MouseLeave(Square);
    EXPECT_EQ(Square->Events, (std::vector<std::string>{"down 5,6", "up 5,6", "leave"}));
}

// Unlike a bare event, a held button must also show in the global state that QGuiApplication
// reports, and letting go must clear it. The test starts and ends with no left button down, so
// that state does not spill into other tests.
TEST_F(TestKit, HeldButtonIsSeenUntilLetGo)
{
    auto* Square = new TSquare(Form);
    Square->SetParent(Panel);
    Square->SetBounds(120, 10, 20, 20);
    ASSERT_FALSE(QGuiApplication::mouseButtons() & Qt::LeftButton);
    MouseHoldAt(Square, 5, 6);
    EXPECT_TRUE(QGuiApplication::mouseButtons() & Qt::LeftButton);
    MouseLetGoAt(Square, 5, 6);
    EXPECT_FALSE(QGuiApplication::mouseButtons() & Qt::LeftButton);
    MouseHoldAt(Square, 7, 8, mbRight);
    EXPECT_TRUE(QGuiApplication::mouseButtons() & Qt::RightButton);
    MouseLetGoAt(Square, 7, 8, mbRight);
    EXPECT_EQ(QGuiApplication::mouseButtons(), Qt::NoButton);
    EXPECT_EQ(Square->Events, (std::vector<std::string>{"down 5,6", "up 5,6", "down 7,8", "up 7,8"}));
}

} // namespace
