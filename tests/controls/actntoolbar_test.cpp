/*
 * Tests the toolbar, its buttons, grip and overflow footer, and the cool bar that stacks toolbars
 * in rows. The ToolBar fixture supplies a form with one bar 120 pixels wide; a test changes the
 * bar and then reads the bounds that the layout produced. Controls that do not fit either wrap or
 * are listed by the footer, whose click moves them into a modal popup and back. Further fixtures
 * add a theme loaded from a sheet or a fresh style manager, and there the painted pixels are
 * compared. Most expected numbers come from a grip of 10, buttons of 22 and a footer of 15 pixels.
 */
#include "actntoolbar.h"

#include "actnthemes.h"
#include "rscctrls.h"
#include "rscmngr.h"
#include "startlists.h"
#include "stylemanager.h"

#include "gdipdraw.h"

#include "extctrls.h"
#include "forms.h"
#include "guitest.h"
#include "imglist.h"
#include "menus.h"
#include "stdctrls.h"

#include "storedforms.h"
#include "streams.h"
#include "sysutils.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Takes the parts in the order a sheet writes them and puts red in the low byte, as TColor wants:
// Rgb(0xE0, 0xC0, 0xC0) is 0xC0C0E0.
constexpr TColor Rgb(int R, int G, int B)
{
    return static_cast<TColor>(R | (G << 8) | (B << 16));
}

// The brushes and frames of toolbar-a.css.
constexpr TColor UpBrush = Rgb(0xC0, 0xE0, 0xC0);
constexpr TColor OverBrush = Rgb(0xE0, 0xC0, 0xC0);
constexpr TColor OverUpper = Rgb(0x00, 0x00, 0xFF);
constexpr TColor OverLower = Rgb(0xFF, 0x00, 0xFF);
constexpr TColor DownBrush = Rgb(0x60, 0x30, 0x60);
constexpr TColor DownUpper = Rgb(0x00, 0xFF, 0xFF);
constexpr TColor DownLower = Rgb(0xFF, 0xFF, 0x00);
constexpr TColor FocusedBrush = Rgb(0xE0, 0xE0, 0xFF);
constexpr TColor DisabledBrush = Rgb(0xF8, 0xF8, 0xF8);
constexpr TColor CheckedBrush = Rgb(0x40, 0xA0, 0x40);
constexpr TColor CheckedUpper = Rgb(0x80, 0x40, 0x00);
constexpr TColor CheckedLower = Rgb(0x00, 0x80, 0x40);

// Creates the folder on each call, which does nothing if it is already there, so a test can save a
// picture without any preparation.
std::string Artefact(const std::string& Name)
{
    fs::create_directories(CONTROLS_ARTEFACTS_DIR);
    return std::string(CONTROLS_ARTEFACTS_DIR) + "/" + Name;
}

// Measures with the control's own font on a scratch bitmap. Expected widths are built from this
// result, so they hold whatever font the machine supplies.
int TextWidthOf(TControl& Control, const std::string& Text)
{
    TBitmap Bitmap;
    Bitmap.Canvas().Font().Assign(&Control.Font());
    return Bitmap.Canvas().TextWidth(Text);
}

// A form holding one toolbar that lays itself out (not aligned, so that
// its width is the test's).
class ToolBar : public ::testing::Test
{
protected:
    // The width of 120 is chosen to be exactly the grip and five buttons, 10 + 5 * 22. The form
    // owns the bar, so resetting the form in TearDown frees both.
    void SetUp() override
    {
        Form = std::make_unique<TForm>(nullptr);
        Form->SetBounds(100, 100, 400, 200);
        Bar = new TActnCustomToolBar(Form.get());
        Bar->SetAlign(alNone);
        Bar->SetParent(Form.get());
        Bar->SetBounds(0, 0, 120, 22);
    }
    void TearDown() override { Form.reset(); }

    // Returns the buttons in the order they were made, which is not their order on the bar once
    // SetReverseOrder is on.
    std::vector<TMyToolButton*> AddButtons(int Count)
    {
        std::vector<TMyToolButton*> Result;
        for (int I = 0; I < Count; ++I)
            Result.push_back(Bar->AddButton());
        return Result;
    }

    std::unique_ptr<TForm> Form;
    // Not owning: the form deletes the bar, and the pointer must not be used after TearDown.
    TActnCustomToolBar* Bar = nullptr;
};

TEST_F(ToolBar, WrapsTheSixthButtonOntoASecondLine)
{
    const auto B = AddButtons(6);
    const TRect Grip = Bar->ToolMover()->BoundsRect();
    EXPECT_EQ(Grip.Left, 0);
    EXPECT_EQ(Grip.Width(), 10);
    EXPECT_EQ(Grip.Height(), 22);
    for (int I = 0; I < 5; ++I) {
        SCOPED_TRACE(I);
        EXPECT_EQ(B[I]->Left(), 10 + 22 * I);
        EXPECT_EQ(B[I]->Top(), 0);
        EXPECT_EQ(B[I]->Width(), 22);
    }
    // The fifth button ends exactly on the edge and still counts as fitting. The sixth starts the
    // second line at 0, below the grip, since the grip takes room in the first line only.
    EXPECT_EQ(B[4]->Left() + B[4]->Width(), 120);
    EXPECT_EQ(B[5]->Left(), 0);
    EXPECT_EQ(B[5]->Top(), 22);
    EXPECT_EQ(Bar->Height(), 44);
    EXPECT_EQ(Bar->Footer(), nullptr);
}

TEST_F(ToolBar, WithoutWrappingTheButtonsThatDoNotFitGoToTheFooter)
{
    const auto B = AddButtons(6);
    // Turning wrapping off is what creates the footer; while wrapping is on, Footer() gives null.
    Bar->SetWrapable(false);
    TMyToolFooter* Footer = Bar->Footer();
    ASSERT_NE(Footer, nullptr);
    EXPECT_EQ(Bar->getButton(Bar->ButtonCount() - 1), Footer);
    EXPECT_TRUE(Footer->Visible());
    EXPECT_EQ(Footer->Left(), 120 - 15);
    EXPECT_EQ(Footer->Width(), 15);
    // The footer's 15 pixels are kept apart: four buttons end at 98.
    for (int I = 0; I < 4; ++I)
        EXPECT_EQ(B[I]->Width(), 22);
    // A button that does not fit keeps its place on the bar with a width of 0 and is not made
    // invisible. The fifth would end at 120, beyond the 105 left of the footer.
    EXPECT_EQ(B[4]->Width(), 0);
    EXPECT_EQ(B[5]->Width(), 0);
    EXPECT_EQ(Footer->Controls(), (std::vector<TControl*>{B[4], B[5]}));
    EXPECT_EQ(Bar->Height(), 22);

    // Wide enough again: the footer hides and its list empties.
    Bar->SetWidth(300);
    // Grip and six buttons need 10 + 6 * 22 = 142 pixels, so at 300 nothing overflows. The footer
    // object stays and is merely invisible until wrapping is turned on again.
    EXPECT_FALSE(Footer->Visible());
    EXPECT_TRUE(Footer->Controls().empty());
    EXPECT_EQ(B[5]->Width(), 22);

    Bar->SetWrapable(true);
    EXPECT_EQ(Bar->Footer(), nullptr);
    GrabToPng(Bar, Artefact("toolbar-wrapped.png"));
}

TEST_F(ToolBar, RightToLeftTheFooterKeepsTheLeftEnd)
{
    const auto B = AddButtons(6);
    Bar->SetWrapable(false);
    Bar->SetBiDiMode(bdRightToLeft);
    TMyToolFooter* Footer = Bar->Footer();
    // The row is mirrored: the grip takes the right end, 120 - 10 = 110, and the buttons run
    // leftwards from there. The fourth starts at 110 - 88 = 22, which clears the footer's 15
    // pixels.
    EXPECT_EQ(Bar->ToolMover()->Left(), 110);
    EXPECT_EQ(Footer->Left(), 0);
    EXPECT_TRUE(Footer->Visible());
    EXPECT_EQ(B[3]->Left(), 110 - 4 * 22);
    EXPECT_GE(B[3]->Left(), Footer->Width());
    EXPECT_EQ(Footer->Controls(), (std::vector<TControl*>{B[4], B[5]}));
}

TEST_F(ToolBar, CaptionsShrinkTogetherByTenthsThenWrap)
{
    const auto B = AddButtons(3);
    const std::string Caption = "Caption";
    const int Text = TextWidthOf(*B[0], Caption);
    // The step from five to six tenths must widen the buttons by whole pixels, or the width chosen
    // below would also hold the larger factor. Twenty pixels of text give two pixels per tenth.
    ASSERT_GE(Text, 20);
    for (TMyToolButton* Button : B) {
        Button->SetCaption(Caption);
        Button->SetShowCaption(true);
    }
    // Room for the captions at half their width, not at six tenths.
    const int Half = 22 + RoundInt(0.5 * Text) + 4;
    // A captioned button is 22 pixels plus the scaled text plus 4. The bar gets exactly the room
    // for three such buttons after the grip, so the captions must settle at half width and fill
    // the bar to its edge.
    Bar->SetWidth(10 + 3 * Half);
    for (TMyToolButton* Button : B)
        EXPECT_EQ(Button->Width(), Half);
    EXPECT_EQ(B[2]->Left() + B[2]->Width(), Bar->Width());
    EXPECT_EQ(Bar->Height(), 22);

    // Not even without captions: factor 0 and the last one wraps.
    Bar->SetWidth(10 + 3 * 22 - 1);
    // The bar is now 75 pixels wide, one short of the 76 that the grip and three bare buttons
    // need. The captions are given up first, and only then does a button wrap.
    EXPECT_EQ(B[0]->Width(), 22);
    EXPECT_EQ(B[1]->Width(), 22);
    EXPECT_EQ(B[2]->Left(), 0);
    EXPECT_EQ(B[2]->Top(), 22);
    EXPECT_EQ(Bar->Height(), 44);

    // Without wrapping it overflows instead, the footer's room kept apart.
    Bar->SetWrapable(false);
    // Of the 75 pixels, 60 remain beside the footer. The grip and two buttons end at 54, and a
    // third would end at 76.
    EXPECT_EQ(B[1]->Width(), 22);
    EXPECT_EQ(B[2]->Width(), 0);
    EXPECT_EQ(Bar->Footer()->Controls(), (std::vector<TControl*>{B[2]}));
    EXPECT_EQ(Bar->Height(), 22);
}

TEST_F(ToolBar, ImagesSetTheButtonHeightAndRefuseOtherComponents)
{
    TResourceImageList Images(nullptr);
    Images.SetWidth(16);
    Images.SetHeight(16);
    Bar->SetImages(&Images);
    // The height follows the image height plus 8, so 16 gives 24, and the bar takes it over at
    // once. Without images it returns to 22.
    EXPECT_EQ(Bar->ButtonHeight(), 24);
    EXPECT_EQ(Bar->Height(), 24);

    TCustomImageList Plain(nullptr, 16, 16);
    try {
        // A plain image list does not offer the interface the bar asks for. The refusal comes as
        // an exception, and the list set before stays in use, as checked below.
        Bar->SetImages(&Plain);
        FAIL() << "no exception";
    } catch (const Exception& E) {
        EXPECT_STREQ(E.ClassName(), "Exception");
        EXPECT_EQ(E.Message(), "IImageList expected");
    }
    EXPECT_EQ(Bar->Images(), &Images);

    Bar->SetImages(nullptr);
    EXPECT_EQ(Bar->Images(), nullptr);
    EXPECT_EQ(Bar->ButtonHeight(), 22);
}

TEST_F(ToolBar, TaggedButtonsTakeImagesTwentyToTwentyThreeMirroredRightToLeft)
{
    const auto B = AddButtons(4);
    for (int I = 0; I < 4; ++I)
        B[I]->SetTag(30 + I);
    // Lays the bar out after the tags are set; tags 30 to 33 then stand for images 20 to 23.
    Bar->UpdateLayout();
    for (int I = 0; I < 4; ++I)
        EXPECT_EQ(B[I]->ImageIndex(), 20 + I);
    // Right to left the same four images are handed out in reverse: the first button gets 23 and
    // the last 20, so a directional picture still matches its mirrored place.
    Bar->SetBiDiMode(bdRightToLeft);
    for (int I = 0; I < 4; ++I)
        EXPECT_EQ(B[I]->ImageIndex(), 23 - I);
    // Right to left the grip starts at the right edge.
    EXPECT_EQ(Bar->ToolMover()->Left(), 120 - 10);
    EXPECT_EQ(B[0]->Left(), 120 - 10 - 22);
}

TEST_F(ToolBar, InsertionKeepsTheGripFirstAndTheFooterLast)
{
    // The footer exists before the buttons are added, so adding must insert them in front of it
    // and not append them.
    Bar->SetWrapable(false);
    const auto B = AddButtons(2);
    TControl* Grip = Bar->ToolMover();
    TControl* Footer = Bar->Footer();
    auto Order = [&] {
        std::vector<TControl*> List;
        for (int I = 0; I < Bar->ButtonCount(); ++I)
            List.push_back(Bar->getButton(I));
        return List;
    };
    EXPECT_EQ(Order(), (std::vector<TControl*>{Grip, B[0], B[1], Footer}));
    Bar->SetReverseOrder(true);
    // In reverse order a new button goes directly behind the grip and pushes the older ones back,
    // while the grip itself stays first.
    TMyToolButton* Front = Bar->AddButton();
    EXPECT_EQ(Order(), (std::vector<TControl*>{Grip, Front, B[0], B[1], Footer}));
    EXPECT_EQ(Bar->CountButtons(&TMyToolButton::ClassInfo), 3);
    // The two counted here are the grip and the footer. With the three buttons they make up the
    // five entries of the list.
    EXPECT_EQ(Bar->CountButtons(&TMyToolTip::ClassInfo), 2);

    Bar->Clear();
    EXPECT_EQ(Order(), (std::vector<TControl*>{Grip, Footer}));
}

TEST(ToolBarContainer, HeightFollowsTheNumberedMessage)
{
    // Not yet laid out (no window): the height stays as the message set it.
    TActnToolBarContainer Container(nullptr);
    EXPECT_EQ(Container.Width(), 120);
    EXPECT_EQ(Container.Height(), 22);
    EXPECT_EQ(Container.Align(), alTop);
    EXPECT_TRUE(Container.Wrapable());
    // The first message parameter carries the new height.
    Container.Perform(WM_USER + 1, 40, 0);
    EXPECT_EQ(Container.Height(), 40);
}

TEST_F(ToolBar, ControlsOfOtherKindsKeepTheirWidth)
{
    auto* Panel = new TPanel(Form.get());
    Panel->SetWidth(30);
    // Setting the parent is enough to join the layout: the panel lands behind the grip, keeps its
    // own width and is given the row's height.
    Panel->SetParent(Bar);
    EXPECT_EQ(Panel->Left(), 10);
    EXPECT_EQ(Panel->Width(), 30);
    EXPECT_EQ(Panel->Height(), 22);
}

TEST_F(ToolBar, ToolEditTakesTheSpareWidthAndComboKeepsItsOwn)
{
    Bar->SetWidth(300);
    auto* Edit = new TMyToolEdit(Form.get());
    EXPECT_TRUE(Edit->AutoWidth());
    // The edit has its own Width and SetWidth, so the base version is called by name to get the
    // width the control really has.
    EXPECT_EQ(Edit->MinWidth(), Edit->TControl::Width());
    Edit->SetWidth(60);
    EXPECT_EQ(Edit->MinWidth(), 60);
    auto* Combo = new TMyToolComboBox(Form.get());
    EXPECT_FALSE(Combo->AutoWidth());
    const int ComboWidth = Combo->MinWidth();
    // At run time a width given to the combo box does not become its minimum. In the designing
    // state below it does, and MinWidth turns 80.
    Combo->SetWidth(90);
    EXPECT_EQ(Combo->MinWidth(), ComboWidth);
    Combo->SetStateFlag(csDesigning, true);
    Combo->SetWidth(80);
    EXPECT_EQ(Combo->MinWidth(), 80);
    Combo->SetStateFlag(csDesigning, false);

    Edit->SetParent(Bar);
    Combo->SetParent(Bar);
    // The row: grip 10, edit 60 + spare, combo 80; one pixel down, two less
    // high.
    EXPECT_EQ(Edit->Left(), 10);
    // The edit asked for 60 but is given what the grip and the combo box leave over, 300 - 10 - 80
    // = 210. Its minimum stays 60, so a later layout can shrink it again.
    EXPECT_EQ(Edit->TControl::Width(), 300 - 10 - 80);
    EXPECT_EQ(Edit->Top(), 1);
    EXPECT_EQ(Edit->Height(), 20);
    EXPECT_EQ(Combo->Left(), 300 - 80);
    EXPECT_EQ(Combo->TControl::Width(), 80);
    EXPECT_EQ(Edit->MinWidth(), 60);

    // While the component is being written, Width reports the requested 60 and not the stretched
    // 210, so the size of one particular row does not get into the stored form.
    Edit->SetStateFlag(csWriting, true);
    EXPECT_EQ(Edit->Width(), 60);
    Edit->SetStateFlag(csWriting, false);
}

TEST(ToolEdit, IsStoredWithTheWidthItAsksFor)
{
    TForm Form(nullptr);
    auto* Edit = new TMyToolEdit(&Form);
    Edit->SetName("Edit1");
    Edit->SetWidth(60);
    // The qualified call changes the real width alone; the edit's own SetWidth would have replaced
    // the requested 60.
    Edit->TControl::SetWidth(150);  // what a row gave it
    TMemoryStream Binary;
    WriteComponent(Binary, Edit);
    const std::string Text =
        ObjectBinaryToText(std::string(Binary.Memory(), static_cast<std::size_t>(Binary.Size())));
    std::vector<std::string> Widths;
    // Collects the width entries of the text form. The character before the match must be a space,
    // the indent of a property line, so a longer name that merely ends in Width is not taken.
    for (std::size_t At = Text.find("Width = "); At != std::string::npos; At = Text.find("Width = ", At + 1))
        if (At > 0 && Text[At - 1] == ' ')
            Widths.push_back(Text.substr(At, Text.find_first_of("\r\n", At) - At));
    // There must be exactly one entry, holding 60 and not 150. The whole text is printed on
    // failure to show what was written.
    EXPECT_EQ(Widths, std::vector<std::string>{"Width = 60"}) << Text;
    // Reading a stored form finds its classes by name, so the three control classes have to be
    // registered.
    EXPECT_TRUE(GetClass("TMyToolEdit") && GetClass("TMyToolComboBox") && GetClass("TMyToolButton"));
}

TEST_F(ToolBar, LayoutWaitsForTheLastEndUpdate)
{
    Bar->BeginUpdate();
    Bar->BeginUpdate();
    const auto B = AddButtons(6);
    // The sixth button has not been placed yet; laid out, it would be on the second line.
    EXPECT_EQ(B[5]->Top(), 0);
    EXPECT_EQ(Bar->Height(), 22);
    // The calls are counted. The first EndUpdate still leaves one BeginUpdate open, so the height
    // must not change until the second.
    Bar->EndUpdate();
    EXPECT_EQ(Bar->Height(), 22);
    Bar->EndUpdate();
    EXPECT_EQ(B[5]->BoundsRect(), Rect(0, 22, 22, 44));
    EXPECT_EQ(Bar->Height(), 44);
    EXPECT_EQ(Bar->Width(), 120);
}

TEST_F(ToolBar, EnabledReachesTheChildrenNotTheBar)
{
    const auto B = AddButtons(2);
    Bar->SetEnabled(false);
    // The bar passes the value on to its children and goes on reporting itself as enabled. The
    // buttons then draw from the bar's disabled style.
    EXPECT_TRUE(Bar->Enabled());
    EXPECT_FALSE(Bar->ToolMover()->Enabled());
    EXPECT_EQ(B[1]->State(), bsDisabled);
    EXPECT_EQ(B[1]->GetDrawStyle(), Bar->getStyle(bsDisabled));
    Bar->SetEnabled(true);
    EXPECT_EQ(B[1]->State(), bsUp);
}

TEST(CoolBar, AHiddenToolbarLeavesItsRowAndSaysSo)
{
    TForm Form(nullptr);
    auto* Cool = new TActnCustomCoolBar(&Form);
    Cool->SetAlign(alNone);
    Cool->SetParent(&Form);
    // Nothing placed: the design-time bar keeps one row of room.
    EXPECT_EQ(Cool->Height(), 2 + 4);
    // The empty bar outside the designer is just its border, 2 above and 4 below. In the designing
    // state a row of 22 is added, which gives 28.
    Cool->SetStateFlag(csDesigning, true);
    Cool->UpdateLayout();
    EXPECT_EQ(Cool->Height(), 2 + 22 + 4);
    Cool->SetStateFlag(csDesigning, false);

    Cool->CreateToolBar(nullptr);
    TActnCustomToolBar* Second = Cool->CreateToolBar(nullptr);
    Second->SetRow(1);
    EXPECT_EQ(Cool->Height(), 2 + 44 + 4);
    struct TCounter : TObject
    {
        int Count = 0;
        void Changed(TObject*) { ++Count; }
    } Counter;
    Second->OnVisibleChange = TNotifyEvent(&Counter, &TCounter::Changed);
    Second->SetVisible(false);
    // The second toolbar was alone in its row, so hiding it removes the whole row and the height
    // drops from 50 to 28.
    EXPECT_EQ(Cool->Height(), 2 + 22 + 4);
    EXPECT_EQ(Counter.Count, 1);
}

TEST(CoolBar, StacksToolbarsInRowsInsideItsBorder)
{
    TForm Form(nullptr);
    Form.SetBounds(0, 0, 400, 200);
    auto* Cool = new TActnCustomCoolBar(&Form);
    Cool->SetAlign(alNone);
    Cool->SetParent(&Form);
    Cool->SetBounds(0, 0, 300, 22);
    TActnCustomToolBar* First = Cool->CreateToolBar(nullptr);
    TActnCustomToolBar* Second = Cool->CreateToolBar(nullptr);
    Second->SetRow(1);
    // The cool bar makes the toolbar, but the form becomes its owner. Alignment and automatic
    // sizing are off because the cool bar sets the bounds itself.
    EXPECT_EQ(First->Owner(), &Form);
    EXPECT_EQ(First->Align(), alNone);
    EXPECT_FALSE(First->AutoSize());
    EXPECT_EQ(First->BoundsRect(), Rect(0, 2, 300, 24));
    EXPECT_EQ(Second->BoundsRect(), Rect(0, 24, 300, 46));
    EXPECT_EQ(Cool->Height(), 2 + 22 + 22 + 4);

    // Two in one row: the last reaches the right edge.
    Second->SetRow(0);
    // In a shared row the first toolbar shrinks to its content, here the bare grip of 10 pixels,
    // and the last one takes the remaining 290.
    EXPECT_EQ(First->BoundsRect(), Rect(0, 2, 10, 24));
    EXPECT_EQ(Second->BoundsRect(), Rect(10, 2, 300, 24));
    EXPECT_EQ(Cool->Height(), 2 + 22 + 4);
}

TEST(CoolBar, ImagesReachToolbarsWithoutTheirOwn)
{
    TForm Form(nullptr);
    auto* Cool = new TActnCustomCoolBar(&Form);
    Cool->SetParent(&Form);
    TResourceImageList Images(nullptr);
    Images.SetHeight(16);
    TCustomImageList Plain(nullptr, 16, 16);
    EXPECT_THROW(Cool->SetImages(&Plain), Exception);
    Cool->SetImages(&Images);
    TActnCustomToolBar* Bar = Cool->CreateToolBar(nullptr);
    EXPECT_EQ(Bar->Images(), &Images);
    EXPECT_EQ(Bar->ButtonHeight(), 24);
    // This toolbar is not made by the cool bar but placed on it, and finds the images through its
    // parent all the same.
    auto* Loose = new TActnCustomToolBar(&Form);
    Loose->SetParent(Cool);
    EXPECT_EQ(Loose->Images(), &Images);
    // While being written the toolbar reports no list, because the one it shows is borrowed from
    // the cool bar and not its own setting.
    Loose->SetStateFlag(csWriting, true);
    EXPECT_EQ(Loose->Images(), nullptr);
    Loose->SetStateFlag(csWriting, false);
    // A freed list leaves the bars.
    Cool->SetImages(nullptr);
    EXPECT_EQ(Loose->Images(), nullptr);
}

TEST(CoolBar, NamesNewToolbarsWithTheSmallestFreeNumberAtDesignTime)
{
    TForm Form(nullptr);
    auto* Cool = new TActnCustomCoolBar(&Form);
    Cool->SetParent(&Form);
    Cool->SetStateFlag(csDesigning, true);
    auto* Taken = new TPanel(&Form);
    // The name is taken by a control of another class and in other letter case, yet 2 counts as
    // used. The new toolbars therefore become 1 and 3.
    Taken->SetName("toolbar2");
    EXPECT_EQ(Cool->CreateToolBar(nullptr)->Name(), "ToolBar1");
    EXPECT_EQ(Cool->CreateToolBar(nullptr)->Name(), "ToolBar3");
    Cool->SetStateFlag(csDesigning, false);
    EXPECT_EQ(Cool->CreateToolBar(nullptr)->Name(), "");
}

// ---------------------------------------------------------------------------
// Tool buttons

TEST_F(ToolBar, ButtonWidthsByStyleCaptionAndFactor)
{
    TMyToolButton* B = Bar->AddButton();
    B->SetStyle(tbsDropDown);
    // The arrow of a drop-down button adds 15 pixels to the 22.
    EXPECT_EQ(B->GetControlWidth(22, 1), 37);
    const std::string Caption = "Thirty";
    const int Text = TextWidthOf(*B, Caption);
    B->SetCaption(Caption);
    B->SetShowCaption(true);
    EXPECT_EQ(B->GetControlWidth(22, 0.5), 22 + 15 + 4 + RoundInt(0.5 * Text));
    // At factor 0 the text goes, and the 4 pixels of spacing with it: 22 + 15 = 37.
    EXPECT_EQ(B->GetControlWidth(22, 0), 37);
    // A fixed width makes the button ignore the factor: even at 0 it asks for its full caption.
    B->SetFixedWidth(true);
    EXPECT_EQ(B->GetControlWidth(22, 0), 22 + 15 + 4 + Text);

    TMyToolButton* S = Bar->AddButton();
    S->SetStyle(tbsSeparator);
    for (double F : {1.0, 0.5, 0.0})
        EXPECT_EQ(S->GetControlWidth(22, F), 8);
    S->SetCaption(Caption);
    S->SetShowCaption(true);
    // A separator is 8 pixels wide at any factor while it has no caption. With one shown it is as
    // wide as the text plus 4, without the 22 of a normal button, and at factor 0 it falls back to
    // 8.
    EXPECT_EQ(S->GetControlWidth(22, 1), Text + 4);
    EXPECT_EQ(S->GetControlWidth(22, 0), 8);

    TMyToolButton* Plain = Bar->AddButton();
    Plain->SetShowCaption(true);
    // Showing captions costs the 4 pixels of spacing even when the caption has no text.
    EXPECT_EQ(Plain->GetControlWidth(22, 1), 22 + 4);
}

TEST(ToolButton, ToolbarNeedsAToolbarParent)
{
    TForm Form(nullptr);
    auto* B = new TMyToolButton(&Form);
    const struct
    {
        TWinControl* Parent;
        std::string Message;
    } Cases[] = {{nullptr, "ToolBar has no parent"}, {&Form, "ToolBar parent class TForm mismatch"}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Message);
        B->SetParent(C.Parent);
        try {
            // The value is toggled so that each round is a real change. The button needs its
            // toolbar for that and raises an exception when the parent is missing or of the wrong
            // class.
            B->SetShowCaption(!B->ShowCaption());
            FAIL() << "no exception";
        } catch (const Exception& E) {
            EXPECT_STREQ(E.ClassName(), "Exception");
            EXPECT_EQ(E.Message(), C.Message);
        }
        EXPECT_THROW(B->Toolbar(), Exception);
    }
}

TEST_F(ToolBar, CheckButtonGoesDownAndUpAgain)
{
    TMyToolButton* B = Bar->AddButton();
    B->SetStyle(tbsCheck);
    int Clicks = 0;
    // Holds a pointer to the counter, since a local class cannot use the automatic variables of
    // the function around it.
    struct TCounter : TObject
    {
        int* Count;
        void Clicked(TObject*) { ++*Count; }
    } Counter;
    Counter.Count = &Clicks;
    B->OnClick = TNotifyEvent(&Counter, &TCounter::Clicked);
    ClickControl(B);
    EXPECT_TRUE(B->Down());
    EXPECT_EQ(B->State(), bsChecked);
    // A down check button reports bsChecked but hands out the style of bsDown for drawing. Its
    // background still takes the checked colours, as the styled tests further on show.
    EXPECT_EQ(B->GetDrawStyle(), Bar->getStyle(bsDown));
    // A hover does not change a down button.
    B->SetState(bsOver);
    // The hover is remembered but hidden while the button is down. It comes to light after the
    // second click, when the state reads bsOver and not bsUp.
    EXPECT_EQ(B->State(), bsChecked);
    ClickControl(B);
    EXPECT_FALSE(B->Down());
    EXPECT_EQ(B->State(), bsOver);
    EXPECT_EQ(Clicks, 2);
    // Only check buttons go down.
    TMyToolButton* Plain = Bar->AddButton();
    // The call is ignored without an error, because the button's style is not tbsCheck.
    Plain->SetDown(true);
    EXPECT_FALSE(Plain->Down());
}

// Keeps the senders in the order of their clicks, so a test can tell which button was clicked and
// how often.
class Recorder : public TObject
{
public:
    void Clicked(TObject* Sender) { Clicks.push_back(Sender); }
    void Raises(TObject* Sender)
    {
        // The click is recorded before the exception is thrown, otherwise a raising handler would
        // look as if it had not been called.
        Clicks.push_back(Sender);
        throw Exception("Click failed");
    }
    std::vector<TObject*> Clicks;
};

TEST_F(ToolBar, ReleaseOverTheArrowOpensTheMenuElsewhereClicks)
{
    TMyToolButton* B = Bar->AddButton();
    B->SetStyle(tbsDropDown);
    Bar->SetWidth(200);
    // The arrow takes the last 15 of the 37 pixels, so x = 30 lies on it and x = 5 on the button
    // proper.
    ASSERT_EQ(B->Width(), 37);
    TPopupMenu Menu(nullptr);
    auto* Item = new TMenuItem(&Menu);
    Item->SetCaption("Item");
    Menu.Items()->Add(Item);
    B->SetPopupMenu(&Menu);
    Recorder R;
    B->OnClick = TNotifyEvent(&R, &Recorder::Clicked);
    Form->Show();

    // The mouse is moved there first, as a real one would be, so the button knows it is over the
    // arrow when the release comes.
    MouseMoveAt(B, 30, 10);
    ClickControlAt(B, 30, 10);
    EXPECT_TRUE(Menu.IsOpen());
    EXPECT_TRUE(R.Clicks.empty());
    // Closed again so that the next check of IsOpen starts from a closed menu.
    Menu.CloseMenu();

    MouseMoveAt(B, 5, 10);
    ClickControlAt(B, 5, 10);
    EXPECT_FALSE(Menu.IsOpen());
    EXPECT_EQ(R.Clicks.size(), 1u);

    // Without OnClick every release opens the menu.
    B->OnClick = {};
    // The same spot as before, off the arrow: with no handler to call, the release opens the menu
    // instead.
    ClickControlAt(B, 5, 10);
    EXPECT_TRUE(Menu.IsOpen());
    Menu.CloseMenu();
}

TEST_F(ToolBar, AcceleratorKeysClickEnabledVisibleButtons)
{
    Bar->SetWidth(300);
    const auto B = AddButtons(2);
    // Both buttons get the same accelerator, so the test can see which one a key reaches and when
    // the second gets its turn.
    for (TMyToolButton* Button : B)
        Button->SetCaption("&Save");
    Recorder R;
    B[0]->OnClick = TNotifyEvent(&R, &Recorder::Raises);
    B[1]->OnClick = TNotifyEvent(&R, &Recorder::Clicked);
    TScriptedDialogs Dialogs;
    Form->Show();

    // The first raises: swallowed, and the key goes no further.
    PressKey(Form.get(), 'S');
    // One sender means that the second button did not get the key. The empty error list means that
    // no dialog reported the exception.
    EXPECT_EQ(R.Clicks, (std::vector<TObject*>{B[0]}));
    EXPECT_TRUE(Dialogs.Errors().empty());
    // The key works with Shift held as well. The first button raises again, which makes the second
    // recorded click.
    PressKey(Form.get(), 'S', {ssShift});
    EXPECT_EQ(R.Clicks.size(), 2u);

    const struct
    {
        const char* Name;
        bool Enabled, Visible;
    } Cases[] = {{"disabled", false, true}, {"hidden", true, false}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        R.Clicks.clear();
        B[0]->SetEnabled(C.Enabled);
        B[0]->SetVisible(C.Visible);
        PressKey(Form.get(), 'S');
        // A disabled or hidden button is passed over, and the key goes on to the next one with the
        // same accelerator.
        EXPECT_EQ(R.Clicks, (std::vector<TObject*>{B[1]}));
        B[0]->SetEnabled(true);
        B[0]->SetVisible(true);
    }
    R.Clicks.clear();
    PressKey(Form.get(), 'X');
    EXPECT_TRUE(R.Clicks.empty());
}

TEST_F(ToolBar, AnEditTakesItsCharactersButAltStillReachesTheButton)
{
    Bar->SetWidth(300);
    TMyToolButton* B = Bar->AddButton();
    B->SetCaption("&Save");
    auto* Edit = new TMyToolEdit(Form.get());
    Edit->SetWidth(60);
    Edit->SetParent(Bar);
    Recorder R;
    B->OnClick = TNotifyEvent(&R, &Recorder::Clicked);
    Form->Show();
    Edit->SetFocus();
    // A plain character belongs to the focused edit, though it is also the button's accelerator.
    // With Alt held the same key reaches the button.
    TypeText(Edit, "s");
    EXPECT_TRUE(R.Clicks.empty());
    EXPECT_EQ(Edit->Text(), "s");
    PressKey(Edit, 'S', {ssAlt});
    EXPECT_EQ(R.Clicks.size(), 1u);
}

TEST_F(ToolBar, LeavingTheArrowLetsALaterKeyClick)
{
    Bar->SetWidth(300);
    TMyToolButton* B = Bar->AddButton();
    B->SetStyle(tbsDropDown);
    B->SetCaption("&Open");
    TPopupMenu Menu(nullptr);
    B->SetPopupMenu(&Menu);
    Recorder R;
    B->OnClick = TNotifyEvent(&R, &Recorder::Clicked);
    Form->Show();
    // Three pixels from the right edge is on the arrow. If the button kept remembering that after
    // the mouse had left, the key below would open the menu and not click.
    MouseMoveAt(B, B->Width() - 3, 10);
    MouseLeave(B);
    PressKey(Form.get(), 'O');
    EXPECT_EQ(R.Clicks.size(), 1u);
}

// ---------------------------------------------------------------------------
// Styles

class StyledToolBar : public ToolBar
{
protected:
    void SetUp() override
    {
        ToolBar::SetUp();
        Theme = std::make_unique<TXPTheme>(nullptr);
        Theme->SetCssFileName(FixturePath("toolbar-a.css"));
        Bar->LoadStyles(Theme.get(), nullptr);
    }
    void TearDown() override
    {
        // The form and its bar go first; the theme that the styles were loaded from outlives them.
        ToolBar::TearDown();
        Theme.reset();
    }
    // Reads one pixel relative to a control on the bar. Each call grabs a new picture, so it shows
    // the state at that moment. For the bar itself it works because the bar sits at 0, 0 of the
    // form.
    TColor At(TControl* C, int X, int Y)
    {
        auto Image = GrabImage(Bar);
        return Image->Canvas().Pixels(C->Left() + X, C->Top() + Y);
    }

    std::unique_ptr<TXPTheme> Theme;
};

TEST_F(StyledToolBar, ReadsTheSixStatesAndSetsTheThemeColour)
{
    EXPECT_EQ(Bar->getStyle(bsUp)->BrushColor(), UpBrush);
    EXPECT_EQ(Bar->getStyle(bsOver)->FrameUpper(), OverUpper);
    EXPECT_EQ(Bar->getStyle(bsDown)->FontColor(), Rgb(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(Bar->getStyle(bsFocused)->BrushColor(), FocusedBrush);
    EXPECT_EQ(Bar->getStyle(bsDisabled)->BrushColor(), DisabledBrush);
    EXPECT_EQ(Bar->getStyle(bsChecked)->FrameLower(), CheckedLower);
    // Loading the styles also writes back: the brush of the up state becomes the theme's own
    // colour.
    EXPECT_EQ(Theme->Color(), UpBrush);

    // Without a rule a state keeps its default record.
    Theme->SetCssFileName(FixturePath("flat.css"));
    Bar->LoadStyles(Theme.get(), nullptr);
    // The bar held the values of toolbar-a.css until now. Getting the defaults shows that a
    // missing rule resets the state and does not leave the old colours behind.
    EXPECT_EQ(Bar->getStyle(bsOver)->RStyles(), DefaultButtonStyle(bsOver));
    EXPECT_EQ(Bar->getStyle(bsUp)->BrushColor(), clBtnFace);
}

TEST_F(StyledToolBar, PaintsEachStateInItsColours)
{
    const auto B = AddButtons(5);
    B[2]->SetStyle(tbsCheck);
    B[3]->SetEnabled(false);
    B[4]->SetState(bsFocused);
    // The grip and five buttons end at 120, so x = 190 is bare bar.
    Bar->SetWidth(200);
    Form->Show();

    // The bar's own background beside the buttons.
    EXPECT_EQ(At(Bar, 190, 11), UpBrush);
    EXPECT_EQ(At(B[0], 11, 11), UpBrush);

    MouseMoveAt(B[0], 5, 5);
    EXPECT_EQ(B[0]->State(), bsOver);
    // The middle of a 22-pixel button, which is pure background since it has neither caption nor
    // image. Column 0 is the upper frame colour and column 21, the last one, the lower.
    EXPECT_EQ(At(B[0], 11, 11), OverBrush);
    EXPECT_EQ(At(B[0], 0, 11), OverUpper);
    EXPECT_EQ(At(B[0], 21, 11), OverLower);
    GrabToPng(Bar, Artefact("toolbar-over.png"));

    // The mouse is held while the colours are read, because the down state lasts until the
    // release.
    MousePressAt(B[1], 5, 5);
    EXPECT_EQ(B[1]->State(), bsDown);
    EXPECT_EQ(At(B[1], 11, 11), DownBrush);
    EXPECT_EQ(At(B[1], 0, 11), DownUpper);
    EXPECT_EQ(At(B[1], 21, 11), DownLower);
    MouseReleaseAt(B[1], 5, 5);

    ClickControl(B[2]);
    EXPECT_EQ(At(B[2], 11, 11), CheckedBrush);
    EXPECT_EQ(At(B[2], 0, 11), CheckedUpper);
    EXPECT_EQ(At(B[2], 21, 11), CheckedLower);

    EXPECT_EQ(At(B[3], 11, 11), DisabledBrush);
    EXPECT_EQ(At(B[4], 11, 11), FocusedBrush);
    GrabToPng(Bar, Artefact("toolbar-states.png"));
}

TEST_F(StyledToolBar, CheckedButtonWritesItsCaptionInTheDownStyle)
{
    TMyToolButton* B = Bar->AddButton();
    B->SetStyle(tbsCheck);
    // Upright stems: whole pixels in the down style's text colour.
    B->SetCaption("HHHH");
    B->SetShowCaption(true);
    Bar->SetWidth(300);
    Form->Show();
    ClickControl(B);
    ASSERT_TRUE(B->Down());
    auto Image = GrabImage(Bar);
    bool DownFont = false;
    // Searches the caption's area for one pixel in the down style's white. It starts behind the
    // first 22 pixels and stays 2 pixels off the edges. The checked brush is not white, so a hit
    // must come from the text.
    for (int X = 22; X < B->Width() - 2 && !DownFont; ++X)
        for (int Y = 2; Y < 20 && !DownFont; ++Y)
            DownFont = Image->Canvas().Pixels(B->Left() + X, B->Top() + Y) == Rgb(0xFF, 0xFF, 0xFF);
    EXPECT_TRUE(DownFont);
    GrabToPng(Bar, Artefact("toolbar-checked-caption.png"));
}

TEST_F(StyledToolBar, DisabledButtonDrawsFromTheDisabledImages)
{
    // A full square in the normal list, a dot in the middle of the
    // disabled one: greyed, they differ by shape.
    auto Fill = [](TCustomImageList& List, TColor Outer) {
        TBitmap Image;
        Image.SetSize(16, 16);
        Image.Canvas().Brush().SetColor(Outer);
        Image.Canvas().FillRect({0, 0, 16, 16});
        Image.Canvas().Brush().SetColor(clBlack);
        Image.Canvas().FillRect({6, 6, 10, 10});
        // Fuchsia is the mask colour, so a list filled with it outside keeps only the black dot,
        // while the dark grey one stays a full square.
        List.AddMasked(&Image, clFuchsia);
    };
    TResourceImageList Images(nullptr);
    Images.SetWidth(16);
    Images.SetHeight(16);
    Fill(Images, Rgb(0x20, 0x20, 0x20));
    TResourceImageList Disabled(nullptr);
    Disabled.SetWidth(16);
    Disabled.SetHeight(16);
    Fill(Disabled, clFuchsia);
    Bar->SetImages(&Images);
    Bar->SetDisabledImages(&Disabled);
    TMyToolButton* B = Bar->AddButton();
    B->SetImageIndex(0);
    B->SetEnabled(false);
    Form->Show();
    // The image's top-left corner is (2, 4) in the 24-pixel button.
    EXPECT_EQ(At(B, 2 + 1, 4 + 1), DisabledBrush);
    // This spot is pixel 7, 7 of the image, inside the dot from 6 to 9. Pixel 1, 1 above is
    // transparent in the disabled list and shows the brush.
    EXPECT_NE(At(B, 2 + 7, 4 + 7), DisabledBrush);
    GrabToPng(Bar, Artefact("toolbar-disabled-image.png"));
    B->SetEnabled(true);
    EXPECT_EQ(At(B, 2 + 1, 4 + 1), Rgb(0x20, 0x20, 0x20));
    // Without a disabled list the disabled button greys its own image.
    Bar->SetDisabledImages(nullptr);
    // The same corner pixel now differs from the brush, because the full square of the normal list
    // is drawn there, greyed.
    B->SetEnabled(false);
    EXPECT_NE(At(B, 2 + 1, 4 + 1), DisabledBrush);
}

// ---------------------------------------------------------------------------
// Overflow popup

TEST_F(ToolBar, OverflowPopupListsTheControlsAndGivesThemBack)
{
    const auto B = AddButtons(2);
    const TScreen::TArea Area = Screen->WorkArea();
    const struct
    {
        const char* Name;
        // The ways to close the popup. The click of the last one lands at y = 0, on the one-pixel
        // border above the first button, so that the form gets it and not a button.
        std::function<void(TMyToolForm&)> Close;
        TModalResult Result;
    } Cases[] = {
        {"enter", [](TMyToolForm& F) { PressKey(&F, VK_RETURN); }, mrOk},
        {"escape", [](TMyToolForm& F) { PressKey(&F, VK_ESCAPE); }, mrCancel},
        {"release", [](TMyToolForm& F) { ClickControlAt(&F, 50, 0); }, mrOk},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Asked to open 50 pixels from the right and 20 from the bottom of the work area, where it
        // does not fit, so it must be pushed back inside.
        TMyToolForm Popup(Bar, {Area.Right - 50, Area.Bottom - 20}, {B[0], B[1]});
        EXPECT_EQ(Popup.SaveParent(), Bar);
        // The controls are stretched to 100 pixels and stacked inside a border of 1, which gives
        // 100 + 2 by 2 * 22 + 2.
        EXPECT_EQ(Popup.Width(), 102);
        EXPECT_EQ(Popup.Height(), 46);
        EXPECT_EQ(Popup.Left(), Area.Right - 102);
        EXPECT_EQ(Popup.Top(), Area.Bottom - 46);
        EXPECT_EQ(B[0]->Parent(), &Popup);
        EXPECT_EQ(B[0]->BoundsRect(), Rect(1, 1, 101, 23));
        EXPECT_EQ(B[1]->BoundsRect(), Rect(1, 23, 101, 45));
        const TModalResult Result = RunModal(Popup, [&] {
            GrabToPng(&Popup, Artefact("toolbar-popup.png"));
            auto Image = GrabImage(&Popup);
            EXPECT_EQ(Image->Canvas().Pixels(0, 20), clBlack);
            C.Close(Popup);
        });
        EXPECT_EQ(Result, C.Result);
        // The controls are already back on the bar while the popup object still exists; their
        // return does not wait for its destructor.
        EXPECT_EQ(B[0]->Parent(), Bar);
        EXPECT_EQ(B[1]->Parent(), Bar);
    }
}

TEST_F(ToolBar, FooterClickOpensThePopupAndAFreedControlLeavesTheList)
{
    const auto B = AddButtons(6);
    Bar->SetWrapable(false);
    TMyToolFooter* Footer = Bar->Footer();
    ASSERT_EQ(Footer->Controls().size(), 2u);
    Form->Show();

    // The button is freed while the footer lists it. The footer must drop it, or the popup would
    // later be filled with a dead pointer.
    delete B[5];
    EXPECT_EQ(Footer->Controls(), (std::vector<TControl*>{B[4]}));

    bool Shown = false;
    // Queued before the click because the click shows the popup modally and returns only after it
    // has closed. The function then runs while the popup is open.
    RunInNextLoop([&] {
        auto* Popup = dynamic_cast<TMyToolForm*>(B[4]->Parent());
        ASSERT_NE(Popup, nullptr);
        Shown = true;
        EXPECT_EQ(Popup->Height(), 22 + 2);
        // The button's parent is the popup now, yet it still finds the bar it came from, where its
        // styles and images are.
        EXPECT_EQ(B[4]->Toolbar(), Bar);
        PressKey(Popup, VK_ESCAPE);
    });
    ClickControl(Footer);
    EXPECT_TRUE(Shown);
    EXPECT_EQ(B[4]->Parent(), Bar);
    // Back on the bar the button overflows as before, so its width is 0 again.
    EXPECT_EQ(B[4]->Width(), 0);
}

TEST_F(ToolBar, AFooterWithNothingLeftToOverflowHidesWhateverMadeRoom)
{
    // Six buttons on 120 pixels: the grip and four fit beside the footer.
    const struct
    {
        const char* Name;
        std::function<void(const std::vector<TMyToolButton*>&)> Change;
        std::vector<int> Listed; // indexes of the buttons the footer lists
    } Cases[] = {
        {"two deleted",
         [](const auto& B) {
             delete B[0];
             delete B[1];
         },
         {}},
        {"two hidden",
         [](const auto& B) {
             B[1]->SetVisible(false);
             B[3]->SetVisible(false);
         },
         {}},
        {"the overflowing ones hidden",
         [](const auto& B) {
             B[4]->SetVisible(false);
             B[5]->SetVisible(false);
         },
         {}},
        {"one deleted", [](const auto& B) { delete B[2]; }, {5}},
        {"one hidden", [](const auto& B) { B[0]->SetVisible(false); }, {5}},
        {"hidden and shown again",
         [](const auto& B) {
             B[0]->SetVisible(false);
             B[0]->SetVisible(true);
         },
         {4, 5}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Each round starts from an empty bar with new buttons, since some changes delete theirs.
        Bar->Clear();
        const auto B = AddButtons(6);
        Bar->SetWrapable(false);
        TMyToolFooter* Footer = Bar->Footer();
        ASSERT_EQ(Footer->Controls(), (std::vector<TControl*>{B[4], B[5]}));
        C.Change(B);
        std::vector<TControl*> Listed;
        // The indexes are looked up after the change has run, so a case must not list a button
        // that it deletes.
        for (int I : C.Listed)
            Listed.push_back(B[I]);
        // With five buttons left the last still overflows: they would end at 120 and the footer's
        // room leaves 105. With four they end at 98 and the list is empty.
        EXPECT_EQ(Footer->Controls(), Listed);
        EXPECT_EQ(Footer->Visible(), !Listed.empty());
        for (int I = 0; I < Bar->ButtonCount(); ++I) {
            TControl* Button = Bar->getButton(I);
            // Skips the grip and the footer, which are not tool buttons, and the hidden buttons,
            // whose width is not under test.
            if (!dynamic_cast<TMyToolButton*>(Button) || !Button->Visible())
                continue;
            const bool Overflows = std::find(Listed.begin(), Listed.end(), Button) != Listed.end();
            EXPECT_EQ(Button->Width(), Overflows ? 0 : 22) << I;
        }
        // Wrapping removes the footer, so the next round gets a new one with an empty list.
        Bar->SetWrapable(true);
    }
}

TEST_F(ToolBar, EveryKindOfControlShownHiddenResizedOrRemovedLaysTheBarOut)
{
    // Between two buttons, a control 70 pixels wide: on 120 pixels the
    // second button does not fit, wrapping or not; without that control
    // everything does.
    const struct
    {
        const char* Name;
        std::function<TControl*(TComponent*)> Make;
    } Kinds[] = {
        {"tool edit",
         [](TComponent* Owner) {
             // With automatic width on, the edit would swallow the spare room and not stay at 70.
             auto* Edit = new TMyToolEdit(Owner);
             Edit->SetAutoWidth(false);
             Edit->SetWidth(70);
             return Edit;
         }},
        {"tool combo box",
         [](TComponent* Owner) {
             auto* Combo = new TMyToolComboBox(Owner);
             // The minimum is set directly because SetWidth does not change a combo box's minimum
             // outside the designing state.
             Combo->SetMinWidth(70);
             return Combo;
         }},
        {"plain edit",
         [](TComponent* Owner) {
             auto* Edit = new TEdit(Owner);
             Edit->SetWidth(70);
             return Edit;
         }},
        {"panel",
         [](TComponent* Owner) {
             auto* Panel = new TPanel(Owner);
             Panel->SetWidth(70);
             return Panel;
         }},
    };
    // Each change makes room, and its undo (when there is one) takes it
    // again.
    const struct
    {
        const char* Name;
        // Takes the pointer by reference so that the deleting case can set it to null. The delete
        // at the end of the round then does nothing for it and frees the control in the other
        // cases.
        std::function<void(TControl*&)> Change;
        std::function<void(TControl*)> Undo;
    } Changes[] = {
        {"hidden", [](TControl*& C) { C->SetVisible(false); }, [](TControl* C) { C->SetVisible(true); }},
        {"deleted", [](TControl*& C) { delete std::exchange(C, nullptr); }, nullptr},
        {"taken off the bar", [](TControl*& C) { C->SetParent(nullptr); }, nullptr},
        {"narrowed",
         [](TControl*& C) {
             // The two tool controls go by their minimum width, so that is what has to change:
             // directly for the combo box, through its own SetWidth for the edit.
             if (auto* Combo = dynamic_cast<TMyToolComboBox*>(C))
                 Combo->SetMinWidth(20);
             else if (auto* Edit = dynamic_cast<TMyToolEdit*>(C))
                 Edit->SetWidth(20);
             else
                 C->SetWidth(20);
         },
         [](TControl* C) {
             if (auto* Combo = dynamic_cast<TMyToolComboBox*>(C))
                 Combo->SetMinWidth(70);
             else if (auto* Edit = dynamic_cast<TMyToolEdit*>(C))
                 Edit->SetWidth(70);
             else
                 C->SetWidth(70);
         }},
    };
    // A snapshot of the visible controls in list order with their bounds. Comparing two of them
    // checks order and position together.
    const auto Layout = [&] {
        std::vector<std::pair<TControl*, TRect>> List;
        for (int I = 0; I < Bar->ButtonCount(); ++I)
            if (Bar->getButton(I)->Visible())
                List.emplace_back(Bar->getButton(I), Bar->getButton(I)->BoundsRect());
        return List;
    };
    // Hidden first, then shown: the widgets of a shown form report their
    // sizes at once.
    for (int Mode = 0; Mode < 8; ++Mode) {
        // The three bits of Mode cover the eight combinations; 5, for instance, is shown, not
        // wrapping, in reverse order. Modes 0 to 3 run before the form is first shown.
        const bool Shown = (Mode & 4) != 0, Wrapable = (Mode & 2) != 0, Reverse = (Mode & 1) != 0;
        if (Shown)
            Form->Show();
        for (const auto& Kind : Kinds) {
            for (const auto& Change : Changes) {
                SCOPED_TRACE(std::string(Kind.Name) + ", " + Change.Name + (Wrapable ? ", wrapping" : "") +
                             (Reverse ? ", reverse order" : "") + (Shown ? ", shown" : ""));
                Bar->Clear();
                // Wrapping is turned on first to get rid of the previous round's footer, and the
                // order is set before anything is added because it decides where a new control
                // goes.
                Bar->SetWrapable(true);
                Bar->SetReverseOrder(Reverse);
                TMyToolButton* First = Bar->AddButton();
                TControl* Subject = Kind.Make(Form.get());
                Subject->SetParent(Bar);
                TMyToolButton* Second = Bar->AddButton();
                Bar->SetWrapable(Wrapable);
                // The button last in the list is the one that does not fit.
                TMyToolButton* Last = Reverse ? First : Second;
                if (Wrapable) {
                    // Grip, one button and the control end at 10 + 22 + 70 = 102, and the other
                    // button would end at 124. That is too wide for the bar and for the 105 pixels
                    // beside a footer.
                    EXPECT_EQ(Bar->Height(), 44);
                    EXPECT_EQ(Last->BoundsRect(), Rect(0, 22, 22, 44));
                } else {
                    EXPECT_EQ(Bar->Footer()->Controls(), std::vector<TControl*>{Last});
                    EXPECT_TRUE(Bar->Footer()->Visible());
                    EXPECT_EQ(Last->Width(), 0);
                }
                const auto Before = Layout();

                Change.Change(Subject);
                EXPECT_EQ(Bar->Height(), 22);
                if (!Wrapable) {
                    EXPECT_TRUE(Bar->Footer()->Controls().empty());
                    EXPECT_FALSE(Bar->Footer()->Visible());
                }
                // One row, each control where the one before it ends.
                int X = 0;
                // The grip starts at 0 and each visible control must start where the last one
                // ended, so a gap left by the removed control would be caught.
                for (const auto& [C, R] : Layout()) {
                    EXPECT_EQ(R.Left, X) << C->ClassName();
                    EXPECT_GT(R.Width(), 0) << C->ClassName();
                    X = R.Right;
                }
                EXPECT_LE(X, Wrapable ? 120 : 105);

                if (Change.Undo) {
                    Change.Undo(Subject);
                    // Undoing must restore the list order and the bounds exactly, so a control
                    // shown again may not move to the end of the bar.
                    EXPECT_EQ(Layout(), Before);
                    if (!Wrapable) {
                        EXPECT_EQ(Bar->Footer()->Controls(), std::vector<TControl*>{Last});
                        EXPECT_EQ(Bar->Footer()->BoundsRect(), Rect(105, 0, 120, 22));
                    }
                }
                // The form owns the control and would keep it until the end of the test, still on
                // the bar in most cases. Deleting it here clears the way for the next round.
                delete Subject;
            }
        }
    }
}

TEST_F(ToolBar, TheOverflowPopupGivesItsControlsBackToTheirPlaces)
{
    const struct
    {
        const char* Name;
        bool Reverse;
        bool WideThird; // overflows, while narrower ones after it fit
    } Cases[] = {{"in order", false, false},
                 {"reverse order", true, false},
                 {"a wide one between", false, true},
                 {"reverse order, a wide one between", true, true}};
    Form->Show();
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        Bar->Clear();
        Bar->SetReverseOrder(C.Reverse);
        const auto B = AddButtons(6);
        if (C.WideThird) {
            // A fixed width keeps the caption from being shortened, so this button overflows on
            // its own while narrower ones behind it may still fit.
            B[2]->SetFixedWidth(true);
            B[2]->SetShowCaption(true);
            B[2]->SetCaption("une longue l\xC3\xA9gende");
        }
        Bar->SetWrapable(false);
        // Unlike the test above, this takes in the hidden controls and those of width 0, so the
        // places of the overflowing ones are compared too.
        const auto Layout = [&] {
            std::vector<std::pair<TControl*, TRect>> List;
            for (int I = 0; I < Bar->ButtonCount(); ++I)
                List.emplace_back(Bar->getButton(I), Bar->getButton(I)->BoundsRect());
            return List;
        };
        const auto Before = Layout();
        const std::vector<TControl*> Listed = Bar->Footer()->Controls();
        ASSERT_GE(Listed.size(), 1u);
        bool Shown = false;
        RunInNextLoop([&] {
            // While the popup is open its controls have it as their parent, so the first listed
            // one leads to it.
            auto* Popup = dynamic_cast<TMyToolForm*>(Listed[0]->Parent());
            ASSERT_NE(Popup, nullptr);
            Shown = true;
            // The bar stays as it was meanwhile, its footer too.
            EXPECT_TRUE(Bar->Footer()->Visible());
            PressKey(Popup, VK_ESCAPE);
        });
        ClickControl(Bar->Footer());
        EXPECT_TRUE(Shown);
        // The controls must return to their old places in the list. Simply appending them would
        // change the order, most visibly with a wide one from the middle.
        EXPECT_EQ(Layout(), Before);
        EXPECT_EQ(Bar->Footer()->Controls(), Listed);
        Bar->SetWrapable(true);
    }
}

TEST_F(ToolBar, AButtonClickedInThePopupClosesIt)
{
    const auto B = AddButtons(6);
    Bar->SetWrapable(false);
    Recorder R;
    B[5]->OnClick = TNotifyEvent(&R, &Recorder::Clicked);
    Form->Show();
    // The button is clicked inside the open popup. The test closes nothing itself, so the footer's
    // click returns only if the button's click ends the popup.
    RunInNextLoop([&] { ClickControl(B[5]); });
    ClickControl(Bar->Footer());
    EXPECT_EQ(R.Clicks, (std::vector<TObject*>{B[5]}));
    EXPECT_EQ(B[5]->Parent(), Bar);
}

// ---------------------------------------------------------------------------
// Grip

TEST_F(ToolBar, GripMovesTheFormWhileMoveWindowIsOn)
{
    Form->Show();
    TMyToolMover* Grip = Bar->ToolMover();
    // Off: nothing moves, no cursor.
    MouseMoveAt(Grip, 3, 3);
    EXPECT_EQ(Bar->Cursor(), crDefault);

    Bar->SetMoveWindow(true);
    EXPECT_TRUE(Bar->MoveWindow());
    const int Left = Form->Left(), Top = Form->Top();
    MousePressAt(Grip, 5, 5);
    // The grip was taken at 5, 5 and is dragged to 25, 15, so the form must follow by 20 and 10.
    MouseMoveAt(Grip, 25, 15, {ssLeft});
    EXPECT_EQ(Bar->Cursor(), crWinMover);
    EXPECT_EQ(Form->Left(), Left + 20);
    EXPECT_EQ(Form->Top(), Top + 10);
    // The grip moved with the form: the same spot is (5, 5) again.
    MouseReleaseAt(Grip, 5, 5);
    // The release adds no further movement, since the mouse is back at the point where it took
    // hold of the grip.
    EXPECT_EQ(Form->Left(), Left + 20);
    EXPECT_EQ(Form->Top(), Top + 10);
    EXPECT_EQ(Bar->Cursor(), crDefault);

    MouseMoveAt(Grip, 3, 3);
    // With the option on, mere hovering shows the moving cursor, and leaving the grip restores the
    // default.
    EXPECT_EQ(Bar->Cursor(), crWinMover);
    MouseLeave(Grip);
    EXPECT_EQ(Bar->Cursor(), crDefault);
}

// ---------------------------------------------------------------------------
// With the style manager

constexpr TColor UpBrushB = Rgb(0x30, 0x50, 0xA0);
// Two brushes of toolbar-b.css. They differ from those of toolbar-a.css, so a pixel tells which
// sheet is in force.
constexpr TColor OverBrushB = Rgb(0xA0, 0x50, 0x30);

// A style manager made anew for each test, and again afterwards.
class ManagedToolBar : public ToolBar
{
protected:
    void SetUp() override
    {
        // The renewal comes before the base SetUp because a bar registers with the manager that
        // exists when it is built.
        UnitStyleManager.Finalize();
        UnitStyleManager.Initialize();
        ToolBar::SetUp();
    }
    void TearDown() override
    {
        // The bar goes first, while the manager it registered with still exists. The renewal
        // afterwards keeps the sheets loaded here from reaching later tests.
        ToolBar::TearDown();
        UnitStyleManager.Finalize();
        UnitStyleManager.Initialize();
    }
};

TEST_F(ManagedToolBar, LoadCssRepaintsEveryContainerInTheNewColours)
{
    const auto B = AddButtons(2);
    Bar->SetWidth(200);
    auto* Cool = new TActnCustomCoolBar(Form.get());
    Cool->SetAlign(alNone);
    Cool->SetParent(Form.get());
    Cool->SetBounds(0, 60, 200, 22);
    TActnCustomToolBar* Inner = Cool->CreateToolBar(nullptr);
    Form->Show();
    // Grabs the control itself, so the coordinates are its own; At in the styled fixture grabs the
    // bar and adds the control's position.
    auto Pixel = [&](TControl* C, int X, int Y) { return GrabImage(C)->Canvas().Pixels(X, Y); };

    GlbStyleManager->LoadCss(FixturePath("toolbar-a.css"));
    EXPECT_EQ(GlbStyleManager->ColorMap()->Color(), UpBrush);
    EXPECT_EQ(Pixel(Bar, 190, 11), UpBrush);
    // The first row begins at y = 2, so y = 1 is the cool bar's own border above the toolbar.
    EXPECT_EQ(Pixel(Cool, 190, 1), UpBrush);
    EXPECT_EQ(Pixel(Inner, 190, 11), UpBrush);
    MouseMoveAt(B[0], 5, 5);
    EXPECT_EQ(Pixel(B[0], 11, 11), OverBrush);

    GlbStyleManager->LoadCss(FixturePath("toolbar-b.css"));
    EXPECT_EQ(GlbStyleManager->ColorMap()->Color(), UpBrushB);
    EXPECT_EQ(Pixel(Bar, 190, 11), UpBrushB);
    EXPECT_EQ(Pixel(Cool, 190, 1), UpBrushB);
    EXPECT_EQ(Pixel(Inner, 190, 11), UpBrushB);
    // The mouse has not moved since the first sheet, so the button is still hovered and must be
    // repainted in the new hover colour.
    EXPECT_EQ(Pixel(B[0], 11, 11), OverBrushB);
    GrabToPng(Form.get(), Artefact("toolbar-theme-b.png"));
}

// A container made before the manager's unit starts, or freed after it
// ends, neither registers nor reaches the missing manager.
TEST(ToolBarStyles, ContainersOutsideTheManagersLifeLeaveItAlone)
{
    UnitStyleManager.Finalize();
    ASSERT_EQ(GlbStyleManager, nullptr);
    auto Early = std::make_unique<TActnCustomToolBar>(nullptr);
    // With no manager to ask, the bar starts on the default record for each of its states.
    for (int S = 0; S < ButtonStateCount; ++S)
        EXPECT_EQ(Early->getStyle(static_cast<TButtonState>(S))->RStyles(),
                  DefaultButtonStyle(static_cast<TButtonState>(S)));
    UnitStyleManager.Initialize();
    GlbStyleManager->LoadCss(FixturePath("toolbar-a.css"));
    // The bar was built without a manager and did not register, so the loaded sheet does not reach
    // it although a manager exists by now.
    EXPECT_EQ(Early->getStyle(bsUp)->BrushColor(), clBtnFace);
    // Registration reads the theme at once.
    auto Late = std::make_unique<TActnCustomToolBar>(nullptr);
    EXPECT_EQ(Late->getStyle(bsUp)->BrushColor(), UpBrush);
    // Freed while a manager exists that does not know it. The other bar is freed below in the
    // opposite situation, after the manager it registered with is gone.
    Early.reset();
    UnitStyleManager.Finalize();
    Late.reset();
    // Leaves the unit running for the tests that follow. The bar made next must have default
    // styles, which shows that the new manager kept nothing of toolbar-a.css.
    UnitStyleManager.Initialize();
    EXPECT_EQ(std::make_unique<TActnCustomToolBar>(nullptr)->getStyle(bsUp)->RStyles(), DefaultButtonStyle(bsUp));
}

} // namespace
