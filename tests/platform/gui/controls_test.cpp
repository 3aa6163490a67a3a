/*
 * Drives the GUI layer's controls with synthetic keys, scroll actions, posted messages and
 * painting, then checks both the control's own state and the Qt widget behind it. An editor-like
 * custom control records what reaches its overrides, and a fixture hosts it beside an edit on a
 * shown form. Later tests build their own objects and cover shortcut text, key mapping,
 * accelerators, captions, auto-sizing, values taken from a parent, and client edges. Controls
 * belong to the owner passed to their constructor, so freeing the form is enough; raw pointers to
 * them are only borrowed.
 */
#include "controls.h"

#include "clientedge.h"

#include "extctrls.h"
#include "forms.h"
#include "guitest.h"
#include "stdctrls.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QScrollBar>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// The shape of the code editor: every key, window scroll bars, a caret,
// its own painting and messages.
class TEditorLike : public TCustomControl
{
public:
    // The Tab test depends on this: Tab and the arrows have to arrive as keys instead of moving
    // the focus to the edit beside it.
    explicit TEditorLike(TComponent* AOwner) : TCustomControl(AOwner) { SetWantAllKeys(true); }

    std::vector<std::uint16_t> Keys;
    std::vector<char32_t> Chars;
    std::vector<unsigned> Scrolls;
    int Paints = 0;
    int Created = 0;

protected:
    void KeyDown(std::uint16_t& Key, TShiftState Shift) override
    {
        // Key is passed by reference, so the inherited handler can clear it; only a code still
        // nonzero afterwards is recorded.
        TCustomControl::KeyDown(Key, Shift);
        if (Key)
            Keys.push_back(Key);
    }
    void KeyPress(char32_t& Key) override { Chars.push_back(Key); }
    void Paint() override
    {
        ++Paints;
        Canvas().TextOut(2, 2, "begin");
    }
    void CreateWnd() override
    {
        // The inherited call comes first, so the count rises only once the window has been made.
        TCustomControl::CreateWnd();
        ++Created;
    }
    void WndProc(TMessage& Message) override
    {
        // The request is recorded and consumed here, and the position goes up by one whatever was
        // asked, even for a page up. A final position can thus be traced to this handler and not
        // to the bar's own stepping.
        if (Message.Msg == WM_VSCROLL) {
            Scrolls.push_back(LoWord(Message.WParam));
            SetScrollPos(SB_VERT, GetScrollPos(SB_VERT) + 1);
            return;
        }
        TCustomControl::WndProc(Message);
    }
};

class CustomControl : public testing::Test
{
protected:
    void SetUp() override
    {
        Form = new TForm(nullptr);
        Form->SetBounds(0, 0, 300, 200);
        // The edit gives Tab somewhere to go, so a lost focus would show in the key test.
        Edit = new TEdit(Form);
        Edit->SetParent(Form);
        Editor = new TEditorLike(Form);
        Editor->SetParent(Form);
        Editor->SetBounds(0, 30, 200, 150);
        Form->Show();
    }
    // Edit and Editor are owned by the form and go with it; deleting them here as well would free
    // them twice.
    void TearDown() override { delete Form; }

    TForm* Form = nullptr;
    TEdit* Edit = nullptr;
    TEditorLike* Editor = nullptr;
};

TEST_F(CustomControl, TakesEveryKeyTabAndArrowsIncluded)
{
    PressKey(Editor, VK_TAB);
    PressKey(Editor, VK_DOWN);
    PressKey(Editor, 'K', {ssCtrl});
    TypeText(Editor, "x");
    // Each press gives a virtual key, so typing "x" records 'X'. Characters are a separate stream:
    // Tab and "x" produce one, while Down and Ctrl+K do not.
    EXPECT_EQ(Editor->Keys, (std::vector<std::uint16_t>{VK_TAB, VK_DOWN, 'K', 'X'}));
    EXPECT_EQ(Editor->Chars, (std::vector<char32_t>{U'\t', U'x'}));
    EXPECT_FALSE(Edit->Focused());  // Tab did not move the focus on
}

TEST_F(CustomControl, ScrollRequestsArriveAsMessagesAndTheControlMovesTheBar)
{
    // Range 0 to 100, page 10, position 5.
    Editor->SetScrollInfo(SB_VERT, {0, 100, 10, 5});
    EXPECT_TRUE(Editor->ScrollBarVisible(SB_VERT));
    EXPECT_LT(Editor->ClientWidth(), Editor->Width());  // the bar takes its room
    auto* Bar = Editor->Widget()->findChild<QScrollBar*>();
    ASSERT_NE(Bar, nullptr);
    // Triggering the slider actions stands in for a user's clicks. Each becomes one message, and
    // the handler adds one each time: 5, then 6, then 7, although the second request was a page
    // up.
    Bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    Bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(Editor->Scrolls, (std::vector<unsigned>{SB_LINEDOWN, SB_PAGEUP}));
    EXPECT_EQ(Editor->GetScrollPos(SB_VERT), 7);
    // The Qt bar has to show the position the control chose, not the one its own page step would
    // have reached.
    EXPECT_EQ(Bar->value(), 7);
    Editor->EnableScrollBar(SB_VERT, false);
    EXPECT_FALSE(Bar->isEnabled());
}

TEST_F(CustomControl, CaretIsCreatedShownMovedAndDestroyed)
{
    // A new caret starts hidden, and its position can be set before it is first shown.
    Editor->CreateCaret(2, 14);
    EXPECT_FALSE(Editor->CaretVisible());
    Editor->SetCaretPos(40, 17);
    Editor->ShowCaret();
    EXPECT_TRUE(Editor->CaretVisible());
    EXPECT_EQ(Editor->CaretPos(), TPoint(40, 17));
    Editor->HideCaret();
    EXPECT_FALSE(Editor->CaretVisible());
    Editor->DestroyCaret();
    Editor->ShowCaret();  // no caret: nothing shows
    EXPECT_FALSE(Editor->CaretVisible());
}

TEST_F(CustomControl, HandleIsMadeOnDemandAndRecreated)
{
    // Showing the form has not made a handle for the editor; the call to Handle() below does.
    EXPECT_FALSE(Editor->HandleAllocated());
    const HWND First = Editor->Handle();
    EXPECT_TRUE(Editor->HandleAllocated());
    EXPECT_EQ(Editor->Created, 1);
    // Posting only queues the message. The window is replaced before the queue is run, so the
    // message is still waiting for a handle that no longer exists.
    PostMessage(First, WM_VSCROLL, SB_LINEDOWN, 0);
    Editor->RecreateWnd();
    EXPECT_NE(Editor->Handle(), First);
    EXPECT_EQ(Editor->Created, 2);
    EXPECT_FALSE(IsWindow(First));
    Application->ProcessMessages();
    EXPECT_TRUE(Editor->Scrolls.empty());  // posted to the old window: dropped
    // The lookup from handle to control has to follow the new handle.
    EXPECT_EQ(FindWinControl(Editor->Handle()), Editor);
}

TEST_F(CustomControl, PaintsThroughItsCanvasAndHintsChangeAtRunTime)
{
    // Grabbing renders the widget at once, which forces a paint without running the event loop. It
    // may paint more than once, hence the check for at least one.
    Editor->Widget()->grab();
    EXPECT_GE(Editor->Paints, 1);
    Editor->SetShowHint(true);
    Editor->SetHint("Ligne 1");
    // The second hint is set while hints are already on, so the tooltip has to be updated by the
    // hint itself and not only by SetShowHint.
    Editor->SetHint("Ligne 2");
    EXPECT_EQ(Editor->Widget()->toolTip().toStdString(), "Ligne 2");
    Editor->SetMouseCapture(true);
    EXPECT_TRUE(Editor->MouseCapture());
    Editor->SetMouseCapture(false);
    EXPECT_FALSE(Editor->MouseCapture());
}

TEST(Screen, CursorOverridesWhileBusy)
{
    Screen->SetCursor(crHourGlass);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // Going back to the default has to remove the override entirely, since Qt's override cursor
    // applies to the whole application and would carry over into later tests.
    Screen->SetCursor(crDefault);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(ShortCuts, TextAndBack)
{
    // Each value is a virtual key combined with modifier flags. Since the text must also come back
    // unchanged, the entries use the exact spelling and modifier order that ShortCutToText writes,
    // such as Shift before Ctrl.
    const struct { const char* Text; TShortCut Value; } Cases[] = {
        {"Ctrl+S", scCtrl | 'S'}, {"F5", VK_F5}, {"Shift+Ctrl+Del", scShift | scCtrl | VK_DELETE}, {"Alt+F4", scAlt | VK_F4},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(TextToShortCut(C.Text), C.Value);
        EXPECT_EQ(ShortCutToText(C.Value), C.Text);
    }
    // Zero means no shortcut: it is the answer for empty text and for an unknown modifier, even
    // when a valid key follows it.
    EXPECT_EQ(TextToShortCut(""), 0);
    EXPECT_EQ(TextToShortCut("Hyper+S"), 0);
}

} // namespace

TEST(KeyMapping, TheDigitRowIsNamedByItsPosition)
{
    // Scan code 10 gives '1' and 19 gives '0', whatever character the layout puts there. With scan
    // code 0 the Qt key decides alone: Key_5 still names a digit, but Key_Exclam names no key and
    // gives 0.
    const struct
    {
        int QtKey;
        unsigned ScanCode;
        std::uint16_t Key;
    } Cases[] = {
        {Qt::Key_Exclam, 10, '1'},     // Shift+1 on a US layout
        {Qt::Key_Ampersand, 10, '1'},  // 1 on a French layout
        {Qt::Key_Agrave, 19, '0'},     // 0 on a French layout
        {Qt::Key_5, 0, '5'},           // no position known (offscreen)
        {Qt::Key_Q, 24, 'Q'},          // letters stay as the layout names them
        {Qt::Key_Less, 94, VK_OEM_102},
        {Qt::Key_Exclam, 0, 0},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.QtKey);
        EXPECT_EQ(VirtualKeyOf(C.QtKey, C.ScanCode), C.Key);
    }
}

TEST(KeyMapping, ShiftedDigitsReachTheControl)
{
    auto* Form = new TForm(nullptr);
    auto* Edit = new TEdit(Form);
    Edit->SetParent(Form);
    Form->Show();
    std::uint16_t Seen = 0;
    // The event holds a pointer to this local object, so the form and its edit are deleted before
    // the object goes out of scope.
    struct TCatcher : TObject
    {
        std::uint16_t* Target;
        void KeyDown(TObject*, std::uint16_t& Key, TShiftState) { *Target = Key; }
    } Catcher;
    Catcher.Target = &Seen;
    Edit->OnKeyDown = TKeyEvent(&Catcher, &TCatcher::KeyDown);
    Edit->SetFocus();
    // Built by hand because the native scan code matters: 10 marks the position of the 1 key,
    // while the Qt key and the text both say "!".
    QKeyEvent Press(QEvent::KeyPress, Qt::Key_Exclam, Qt::ShiftModifier | Qt::ControlModifier, 10, 0, 0, "!");
    // Falls back to the edit's own widget when Qt reports no focus widget, so the event always has
    // a receiver.
    QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : Edit->Widget(), &Press);
    EXPECT_EQ(Seen, '1');
    delete Form;
}

namespace {

// A painted control with an accelerator letter, as tool buttons have.
class TAccelBox : public TGraphicControl
{
public:
    TAccelBox(TComponent* AOwner, char32_t Letter) : TGraphicControl(AOwner), FLetter(Letter) {}
    // The comparison is exact. The box is given a lower case 'k' and still reacts to PressKey with
    // 'K', so the letter has to arrive here in lower case.
    bool DialogChar(char32_t Key) override
    {
        if (Key != FLetter)
            return false;
        ++Hits;
        return true;
    }
    int Hits = 0;

private:
    char32_t FLetter;
};

} // namespace

TEST(AcceleratorKeys, ReachVisibleEnabledControlsUnlessAnEditTakesTheCharacter)
{
    TForm Form(nullptr);
    auto* Panel = new TPanel(&Form);
    Panel->SetParent(&Form);
    auto* Box = new TAccelBox(&Form, U'k');
    Box->SetParent(Panel);
    auto* Edit = new TEdit(&Form);
    Edit->SetParent(&Form);
    Form.Show();

    PressKey(&Form, 'K');
    EXPECT_EQ(Box->Hits, 1);
    // Two refusals follow: first the box itself is disabled, then it is enabled again but its
    // panel is hidden. Hits staying at 1 shows that a hidden parent blocks the letter too.
    Box->SetEnabled(false);
    PressKey(&Form, 'K');
    Panel->SetVisible(false);
    Box->SetEnabled(true);
    PressKey(&Form, 'K');
    EXPECT_EQ(Box->Hits, 1);
    Panel->SetVisible(true);

    // The focused edit takes the letter; with Alt it is offered still.
    Edit->SetFocus();
    TypeText(Edit, "k");
    EXPECT_EQ(Edit->Text(), "k");
    EXPECT_EQ(Box->Hits, 1);
    PressKey(Edit, 'K', {ssAlt});
    EXPECT_EQ(Box->Hits, 2);
}

TEST(Panel, CaptionFollowsThePanelsWidth)
{
    TForm Form(nullptr);
    Form.SetBounds(0, 0, 600, 200);
    auto* Side = new TPanel(&Form);
    Side->SetParent(&Form);
    Side->SetBevelOuter(bvNone);
    // Side starts 60 wide at the right of the form. Info is aligned to its top and so takes its
    // width, which is how widening Side later reaches the caption.
    Side->SetBounds(540, 0, 60, 200);
    Side->SetAlign(alRight);
    auto* Info = new TPanel(&Form);
    Info->SetParent(Side);
    Info->SetBevelOuter(bvNone);
    Info->SetAlignment(taLeftJustify);
    Info->SetBounds(0, 0, 60, 25);
    Info->SetAlign(alTop);
    Info->SetCaption("  File:/src/units/profiled.pas Line:120");
    Form.Show();
    // The rightmost column holding a dark (text) pixel, -1 when none.
    auto InkEnd = [&] {
        // Columns are scanned from the right, so the first dark pixel found marks where the
        // visible text ends. The grey limit of 96 keeps the lighter panel background from counting
        // as ink.
        const QImage Image = Info->Widget()->grab().toImage();
        for (int X = Image.width() - 1; X >= 0; --X)
            for (int Y = 0; Y < Image.height(); ++Y)
                if (qGray(Image.pixel(X, Y)) < 96)
                    return X;
        return -1;
    };
    // In a panel 60 wide the long caption is cut off, so its ink should run nearly to the right
    // side.
    EXPECT_GT(InkEnd(), 40);
    // Widened after its caption was set, as a splitter does: the text goes on.
    Side->SetWidth(400);
    Application->ProcessMessages();
    ASSERT_EQ(Info->Width(), 400);
    // Text still clipped to the old width would end before 60, so ink beyond 150 proves that the
    // caption was laid out again.
    EXPECT_GT(InkEnd(), 150);
}

TEST(AutoSize, TakesTheExtentOfVisibleChildrenWhereTheAlignmentLeavesRoom)
{
    // The visible child at (20, 15) measures 50 by 30, so it ends at 70 and 45. An aligned axis
    // takes the outer panel's 200 or 150 instead: alTop gives 200 by 45, alLeft 70 by 150.
    const struct
    {
        TAlign Align;
        int Width, Height;
    } Cases[] = {{alNone, 70, 45}, {alTop, 200, 45}, {alLeft, 70, 150}, {alClient, 200, 150}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(static_cast<int>(C.Align));
        TPanel Outer(nullptr);
        Outer.SetBounds(0, 0, 200, 150);
        // The form is never shown and only owns the inner panels; Outer is the parent they are
        // laid out in.
        TForm& Form = *new TForm(&Outer);
        auto* Panel = new TPanel(&Form);
        Panel->SetParent(&Outer);
        Panel->SetAlign(C.Align);
        if (C.Align == alNone)
            Panel->SetBounds(0, 0, 10, 10);
        auto* Inner = new TPanel(&Form);
        Inner->SetParent(Panel);
        Inner->SetBounds(20, 15, 50, 30);
        // At 500 by 500 this child would decide both sizes if hidden children were counted.
        auto* Hidden = new TPanel(&Form);
        Hidden->SetParent(Panel);
        Hidden->SetBounds(0, 0, 500, 500);
        Hidden->SetVisible(false);
        // Measured on the width but used for both axes. It is added only where the children set
        // the size, because their extent is in client coordinates; a size set by the alignment
        // already includes the border.
        const int Border = Panel->Width() - Panel->ClientWidth();
        Panel->SetAutoSize(true);
        EXPECT_EQ(Panel->Width(), C.Align == alNone || C.Align == alLeft ? C.Width + Border : C.Width);
        EXPECT_EQ(Panel->Height(), C.Align == alNone || C.Align == alTop ? C.Height + Border : C.Height);
    }
}

TEST(ParentSwitches, AControlFollowsItsParentUntilGivenItsOwnValue)
{
    TForm Form(nullptr);
    auto* Panel = new TPanel(&Form);
    Panel->SetParent(&Form);
    // Created without a parent, so the switches can be turned on and the panel's values set before
    // there is anything to follow.
    auto* Child = new TPanel(&Form);
    // Off by default: the controls here keep their own values.
    EXPECT_FALSE(Child->ParentColor());
    EXPECT_FALSE(Child->ParentFont());
    EXPECT_FALSE(Child->ParentShowHint());
    EXPECT_FALSE(Child->ParentCtl3D());
    Child->SetParentColor(true);
    Child->SetParentFont(true);
    Child->SetParentShowHint(true);
    Child->SetParentCtl3D(true);
    Panel->SetColor(clRed);
    Panel->Font().SetHeight(-17);
    Panel->SetShowHint(true);
    Panel->SetCtl3D(false);
    // Given a parent, it takes the parent's values, and hears their changes.
    Child->SetParent(Panel);
    EXPECT_EQ(Child->Color(), clRed);
    EXPECT_EQ(Child->Font().Height(), -17);
    EXPECT_TRUE(Child->ShowHint());
    EXPECT_FALSE(Child->Ctl3D());
    // Every value is changed a second time, so a child that copied them only when it was given its
    // parent would fail here.
    Panel->SetColor(clBlue);
    Panel->Font().SetHeight(-19);
    Panel->SetShowHint(false);
    Panel->SetCtl3D(true);
    EXPECT_EQ(Child->Color(), clBlue);
    EXPECT_EQ(Child->Font().Height(), -19);
    EXPECT_FALSE(Child->ShowHint());
    EXPECT_TRUE(Child->Ctl3D());
    // A value of its own ends the following, each switch alone.
    const struct { const char* Trace; void (*Own)(TPanel*); bool (*Follows)(const TPanel*); } Cases[] = {
        {"colour", [](TPanel* C) { C->SetColor(clGreen); }, [](const TPanel* C) { return C->ParentColor(); }},
        {"font", [](TPanel* C) { C->Font().SetHeight(-9); }, [](const TPanel* C) { return C->ParentFont(); }},
        {"hint", [](TPanel* C) { C->SetShowHint(true); }, [](const TPanel* C) { return C->ParentShowHint(); }},
        {"look", [](TPanel* C) { C->SetCtl3D(false); }, [](const TPanel* C) { return C->ParentCtl3D(); }},
    };
    // The cases share one child and run in order. Each switch must still be on just before its own
    // value is set, which shows that the earlier cases turned off no switch but their own.
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Trace);
        EXPECT_TRUE(C.Follows(Child));
        C.Own(Child);
        EXPECT_FALSE(C.Follows(Child));
    }
    // Colour and font change on the panel once more, and the child has to keep its own.
    Panel->SetColor(clYellow);
    Panel->Font().SetHeight(-21);
    EXPECT_EQ(Child->Color(), clGreen);
    EXPECT_EQ(Child->Font().Height(), -9);
}

TEST(ClientEdges, TakeTheirWidthFromTheBoundsAroundTheClientArea)
{
    TForm Form(nullptr);
    Form.SetBounds(0, 0, 200, 200);
    auto* Box = new TPanel(&Form);
    Box->SetParent(&Form);
    Box->SetBounds(10, 10, 100, 80);
    Box->SetColor(clWhite);
    Form.Show();
    EXPECT_EQ(ClientEdge(*Box), ceNone);
    // ceNone comes last so that the loop also checks that an edge can be taken away, with the
    // client area back at 100 by 80.
    const struct { TClientEdge Edge; int Width; } Cases[] = {
        {ceSingle, 1}, {ceSunken, 2}, {ceSingleSunken, 3}, {ceNone, 0}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(static_cast<int>(C.Edge));
        SetClientEdge(*Box, C.Edge);
        EXPECT_EQ(ClientEdge(*Box), C.Edge);
        EXPECT_EQ(ClientEdgeWidth(C.Edge), C.Width);
        // The edge is taken from the inside: the bounds stay put while the client area shrinks on
        // both sides. A sunken edge of 2 leaves 96 by 76, with its origin at (12, 12) on the form.
        EXPECT_EQ(Box->BoundsRect(), Rect(10, 10, 110, 90));
        EXPECT_EQ(Box->ClientWidth(), 100 - 2 * C.Width);
        EXPECT_EQ(Box->ClientHeight(), 80 - 2 * C.Width);
        EXPECT_EQ(Box->ClientToScreen({0, 0}), Form.ClientToScreen({10 + C.Width, 10 + C.Width}));
        // Taken through the parent widget over the box's full bounds, so the picture holds the
        // edge as well as the client area and pixel (0, 0) is the outer corner.
        const QImage Shot = Box->Widget()->parentWidget()->grab(QRect(10, 10, 100, 80)).toImage();
        // The outer corner is dark under every edge; the client area stays.
        EXPECT_EQ(qGray(Shot.pixel(0, 0)) < 200, C.Width > 0);
        EXPECT_EQ(Shot.pixelColor(50, 40), QColor(Qt::white));
    }
    SetClientEdge(*Box, ceSunken);
    // Resizing has to keep the edge: 150 less 2 on each side leaves 146.
    Box->SetBounds(10, 10, 150, 120);
    EXPECT_EQ(Box->ClientWidth(), 146);
    const QImage Grown = Box->Widget()->parentWidget()->grab(QRect(10, 10, 150, 120)).toImage();
    // Row 1 lies within the dark top edge. Row 119 is the last one, where a sunken edge is light.
    EXPECT_LT(qGray(Grown.pixel(75, 1)), 200);
    EXPECT_GT(qGray(Grown.pixel(75, 119)), 200);
    // Mouse positions count from the client area.
    int Clicks = 0;
    struct TClickCount : TObject
    {
        int* Count;
        void Click(TObject*) { ++*Count; }
    } Counter;
    Counter.Count = &Clicks;
    Box->OnClick = TNotifyEvent(&Counter, &TClickCount::Click);
    // The point (1, 1) is in client coordinates; measured from the bounds it would fall on the
    // edge, which is 2 wide.
    ClickControlAt(Box, 1, 1);
    EXPECT_EQ(Clicks, 1);
    // The edge hides with the control.
    Box->Hide();
    const QImage Hidden = Box->Widget()->parentWidget()->grab(QRect(10, 10, 150, 120)).toImage();
    // The same pixel was dark while the box was shown.
    EXPECT_GT(qGray(Hidden.pixel(75, 1)), 200);
}
