/*
 * Builds an action bar on a form and records the order in which its controls measure, lay out and
 * paint. TTestStyle picks the control class for an item; the classes made by RECORDING_CLASS write
 * their steps to Log, which points to the fixture's Steps while a test runs. A test adds items,
 * connects the entry to the bar, which creates the controls, and reads the steps by caption. Paint
 * empties the record first, so steps from creation must be read before it. The last test measures
 * two controls without a bar.
 */
#include "actnctrls.h"

#include "actncolormaps.h"
#include "actnlists.h"
#include "forms.h"
#include "guitest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// The bar creates the controls itself, so they reach the fixture's record through this global. It
// is null outside a fixture test.
std::vector<std::string>* Log = nullptr;

std::string RectText(const TRect& R)
{
    return std::to_string(R.Left) + "," + std::to_string(R.Top) + "," + std::to_string(R.Right) + "," +
           std::to_string(R.Bottom);
}

// Logs every step it takes, with the caption it belongs to.
template <class Base>
class TRecording : public Base
{
public:
    using Base::Base;

    // The overrides add their step before calling the base, so a step that the base triggers is
    // listed after its caller.
    void CalcBounds() override
    {
        Add("bounds");
        Base::CalcBounds();
    }
    void CalcLayout() override
    {
        Add("layout");
        Base::CalcLayout();
    }

protected:
    void DrawBackground(TRect& PaintRect) override
    {
        Add("background " + RectText(PaintRect));
        Base::DrawBackground(PaintRect);
    }
    void DrawUnusedEdges() override
    {
        Add("unused");
        Base::DrawUnusedEdges();
    }
    void DrawGlyph(const TPoint& Location) override
    {
        Add("glyph");
        Base::DrawGlyph(Location);
    }
    void DrawText(TRect& Rect, unsigned& Flags, std::string_view Text) override
    {
        // Rect and Flags are references that the base can change; the record holds them as they
        // were passed in.
        Add("text " + RectText(Rect) + " " + std::to_string(Flags));
        Base::DrawText(Rect, Flags, Text);
    }
    void DrawShadowedText(TRect& Rect, unsigned Flags, std::string_view Text, TColor TextColor,
                          TColor ShadowColor) override
    {
        Add("shadowed");
        Base::DrawShadowedText(Rect, Flags, Text, TextColor, ShadowColor);
    }
    void DrawSubMenuGlyph() override
    {
        Add("arrow");
        Base::DrawSubMenuGlyph();
    }
    void DrawSeparator() override
    {
        Add("separator");
        Base::DrawSeparator();
    }
    void DrawFrame(const TRect& ARect, bool Down) override
    {
        Add("frame " + RectText(ARect) + (Down ? " down" : ""));
        Base::DrawFrame(ARect, Down);
    }

private:
    void Add(const std::string& Step)
    {
        // Without a fixture there is no log and the step is dropped. Caption needs this-> because
        // it comes from a base class that depends on the template parameter.
        if (Log)
            Log->push_back(this->Caption() + ": " + Step);
    }
};

// Each class needs a description of its own, since the style answers with descriptions and the
// controls are created from them. The parent is the description of Base, as TRecording has none.
// #Name turns the macro argument into the text of the class name.
#define RECORDING_CLASS(Name, Base)                                                                                   \
    class Name : public TRecording<Base>                                                                               \
    {                                                                                                                  \
    public:                                                                                                            \
        static const TClassInfo ClassInfo;                                                                             \
        TClass ClassType() const override { return &ClassInfo; }                                                       \
        using TRecording<Base>::TRecording;                                                                            \
    };                                                                                                                 \
    constinit const TClassInfo Name::ClassInfo = MakeClassInfo<Name>(#Name, &Base::ClassInfo);

RECORDING_CLASS(TRecMenuItem, TCustomMenuItem)
RECORDING_CLASS(TRecButton, TCustomActionButton)
RECORDING_CLASS(TRecDropDown, TCustomDropDownButton)

// Hands out the recording controls by the item's tag; a list action gets
// the combo control.
class TTestStyle : public TActionBarStyleEx
{
public:
    TClass GetControlClass(TCustomActionBar*, TActionClientItem* AnItem) const override
    {
        // The action is looked at before the tag, so a list action gets the combo whatever its
        // tag. Items left at tag 0 fall through to the menu item.
        if (AnItem->Action() && AnItem->Action()->InheritsFrom(&TCustomListAction::ClassInfo))
            return &TCustomComboControl::ClassInfo;
        switch (AnItem->Tag()) {
        case 1: return &TRecButton::ClassInfo;
        case 2: return &TRecDropDown::ClassInfo;
        default: return &TRecMenuItem::ClassInfo;
        }
    }
    std::string GetStyleName() const override { return "Test"; }
};

class ActionControls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Log = &Steps;
        Form = new TForm(nullptr);
        Form->SetBounds(0, 0, 300, 200);
        Manager = new TActionManager(Form);
        Manager->SetStyle(&Style);
        Bar = new TCustomActionBar(Form);
        Bar->SetParent(Form);
        Bar->SetOrientation(boTopToBottom);
        Entry = Manager->ActionBars().Add();
        Form->Show();
    }
    void TearDown() override
    {
        // The manager and the bar have the form as their owner and go with it. This happens while
        // Style and Steps still exist and Log is still set, so a step recorded on the way has
        // somewhere to go.
        delete Form;
        Log = nullptr;
    }
    // An item has no control until the entry is connected to the bar, so a test can still give it
    // an action, a shortcut or children first.
    TActionClientItem* AddItem(const std::string& Caption, int Tag = 0)
    {
        TActionClientItem* Item = Entry->Items().Add();
        Item->SetCaption(Caption);
        Item->SetTag(Tag);
        return Item;
    }
    std::vector<std::string> StepsOf(const std::string& Caption) const
    {
        std::vector<std::string> Out;
        // The colon and space are part of the match, so "Go" does not pick up a longer caption
        // that starts the same way. "Go: bounds" comes out as "bounds".
        for (const std::string& S : Steps)
            if (S.starts_with(Caption + ": "))
                Out.push_back(S.substr(Caption.size() + 2));
        return Out;
    }
    void Paint()
    {
        Steps.clear();
        GrabImage(Bar);
    }

    TTestStyle Style;
    std::vector<std::string> Steps;
    TForm* Form = nullptr;
    TActionManager* Manager = nullptr;
    TCustomActionBar* Bar = nullptr;
    TActionBarItem* Entry = nullptr;
};

TEST_F(ActionControls, MenuItemMeasuresLaysOutAndPaintsInOrder)
{
    TActionClientItem* Open = AddItem("&Open");
    Open->SetShortCut(0x4000 | 'O');
    // The child item is what brings in the arrow step when painting.
    Open->Items().Add()->SetCaption("Recent");
    Entry->SetActionBar(Bar);
    ASSERT_EQ(Bar->ControlCount(), 1);
    const std::vector<std::string> Made = StepsOf("&Open");
    ASSERT_GE(Made.size(), 2u);
    // Creation has to begin with measuring and end with the layout; the steps between are left
    // open.
    EXPECT_EQ(Made[0], "bounds");
    EXPECT_EQ(Made.back(), "layout");

    TCustomActionControl* C = Open->Control();
    Paint();
    const TRect Text = C->TextBounds();
    const unsigned Flags = DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_HIDEPREFIX;
    // The whole list is compared, so an extra step fails as much as a missing one. The background
    // has to come first, or it would cover the caption.
    EXPECT_EQ(StepsOf("&Open"), (std::vector<std::string>{
                                    "background 0,0," + std::to_string(C->Width()) + "," + std::to_string(C->Height()),
                                    "text " + RectText(Text) + " " + std::to_string(Flags), "arrow",
                                    "frame 0,0," + std::to_string(C->Width()) + "," + std::to_string(C->Height())}));
    EXPECT_FALSE(C->ShortCutBounds().IsEmpty());
    EXPECT_LE(Text.Right, C->ShortCutBounds().Left);
}

TEST_F(ActionControls, SeparatorDisabledAndUnusedReachTheirSteps)
{
    AddItem("-");
    TAction Off(nullptr);
    Off.SetCaption("Off");
    Off.SetEnabled(false);
    // The item takes its caption from the action, which is why its steps are looked up under Off.
    AddItem("")->SetAction(&Off);
    AddItem("Rare")->SetUnused(true);
    Entry->SetActionBar(Bar);
    Paint();
    // A separator is 8 pixels high and has no text step; its own step stands between background
    // and frame.
    EXPECT_EQ(StepsOf("-"), (std::vector<std::string>{"background 0,0," + std::to_string(Bar->ActionControls(0)->Width()) + ",8", "separator",
                                                      "frame 0,0," + std::to_string(Bar->ActionControls(0)->Width()) + ",8"}));
    const std::vector<std::string> Disabled = StepsOf("Off");
    ASSERT_EQ(Disabled.size(), 4u);
    EXPECT_TRUE(Disabled[1].starts_with("text "));
    EXPECT_EQ(Disabled[2], "shadowed");
    const std::vector<std::string> Rare = StepsOf("Rare");
    ASSERT_GE(Rare.size(), 2u);
    EXPECT_TRUE(Rare[0].starts_with("background"));
    EXPECT_EQ(Rare[1], "unused");
    // Off is a local and is destroyed before TearDown frees the form, so the bar is disconnected
    // while the action still exists.
    Entry->SetActionBar(nullptr);
}

TEST_F(ActionControls, ButtonsPaintInOrderAndDropDownKeepsItsPart)
{
    AddItem("Go", 1);
    AddItem("More", 2);
    Bar->SetOrientation(boLeftToRight);
    Entry->SetActionBar(Bar);
    ASSERT_EQ(Bar->ControlCount(), 2);
    TCustomActionControl* Go = Bar->ActionControls(0);
    // Tag 2 made the style answer with TRecDropDown, so this downcast holds.
    auto* More = static_cast<TCustomDropDownButton*>(Bar->ActionControls(1));
    for (const char* Caption : {"Go", "More"}) {
        const std::vector<std::string> Made = StepsOf(Caption);
        ASSERT_GE(Made.size(), 2u);
        EXPECT_EQ(Made.front(), "bounds");
        EXPECT_EQ(Made.back(), "layout");
    }
    Paint();
    const std::string GoRect = "0,0," + std::to_string(Go->Width()) + "," + std::to_string(Go->Height());
    const unsigned Flags = DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_HIDEPREFIX;
    // The plain button passes its whole area as the text rectangle and leaves the centring to the
    // flags.
    EXPECT_EQ(StepsOf("Go"), (std::vector<std::string>{"background " + GoRect, "text " + GoRect + " " + std::to_string(Flags),
                                                       "frame " + GoRect}));
    // The drop-down's caption keeps off its arrow part.
    EXPECT_EQ(More->TextBounds().Right, More->Width() - TCustomDropDownButton::DropDownWidth);
    const std::string MoreRect = "0,0," + std::to_string(More->Width()) + "," + std::to_string(More->Height());
    EXPECT_EQ(StepsOf("More"), (std::vector<std::string>{"background " + MoreRect,
                                                         "text " + RectText(More->TextBounds()) + " " + std::to_string(Flags),
                                                         "frame " + MoreRect}));
    EXPECT_GT(More->Left(), Go->Left());
    Entry->SetActionBar(nullptr);
}

TEST_F(ActionControls, HiddenItemsLeaveNoRoom)
{
    AddItem("One");
    TActionClientItem* Two = AddItem("Two");
    AddItem("Three");
    Entry->SetActionBar(Bar);
    const int Tall = Bar->Height();
    const int ThirdTop = Bar->ActionControls(2)->Top();
    Two->SetVisible(false);
    // After this, index 1 is Three, which must stand higher than it did at index 2. Control
    // pointers and indexes from before the call no longer apply.
    Bar->RecreateControls();
    ASSERT_EQ(Bar->ControlCount(), 2);
    EXPECT_LT(Bar->Height(), Tall);
    EXPECT_LT(Bar->ActionControls(1)->Top(), ThirdTop);
    Paint();
    EXPECT_TRUE(StepsOf("Two").empty());
    Entry->SetActionBar(nullptr);
}

TEST_F(ActionControls, ListActionGetsTheComboShowingItsChoice)
{
    TStaticListAction List(nullptr);
    List.Items().Add("alpha");
    List.Items().Add("beta");
    List.SetItemIndex(1);
    AddItem("")->SetAction(&List);
    Entry->SetActionBar(Bar);
    ASSERT_EQ(Bar->ControlCount(), 1);
    // The combo is not a recording class, so the control itself is examined here. Index 1 is the
    // second entry, beta.
    auto* Combo = dynamic_cast<TCustomComboControl*>(Bar->ActionControls(0));
    ASSERT_NE(Combo, nullptr);
    EXPECT_EQ(Combo->ListAction(), &List);
    EXPECT_EQ(Combo->Text(), "beta");
    // An existing folder is no error, and the image cannot be written without one.
    std::filesystem::create_directories(GUI_ARTEFACTS_DIR);
    EXPECT_TRUE(GrabToPng(Bar, std::string(GUI_ARTEFACTS_DIR) + "/actnctrls_combo.png"));
    Entry->SetActionBar(nullptr);
}

TEST_F(ActionControls, AddRemoveItemHidesAndShowsItsButton)
{
    TActionClientItem* Go = AddItem("Go", 1);
    AddItem("Stop", 1);
    Bar->SetOrientation(boLeftToRight);
    Entry->SetActionBar(Bar);
    TCustomAddRemoveItem Toggle(nullptr);
    Toggle.SetActionControl(Go->Control());
    // The click removes the control that Toggle refers to, so Toggle has to drop the pointer and
    // yet remember the item: the second click shows the same item again, and its control must be
    // fetched anew.
    Toggle.Click();
    EXPECT_FALSE(Go->Visible());
    EXPECT_EQ(Bar->ControlCount(), 1);
    EXPECT_EQ(Go->Control(), nullptr);
    EXPECT_EQ(Toggle.ActionControl(), nullptr);
    Toggle.Click();
    EXPECT_TRUE(Go->Visible());
    ASSERT_EQ(Bar->ControlCount(), 2);
    EXPECT_EQ(Toggle.ActionControl(), Go->Control());
    Entry->SetActionBar(nullptr);
}

TEST(AddRemoveItem, CheckColumnBeforeTheGlyphAndCaption)
{
    TCustomMenuItem Plain(nullptr);
    TCustomAddRemoveItem Toggle(nullptr);
    // A braced list needs one type for its elements, hence the casts. Both controls get the same
    // caption, which leaves the check column as the difference in width.
    for (TCustomActionControl* C : {static_cast<TCustomActionControl*>(&Plain), static_cast<TCustomActionControl*>(&Toggle)}) {
        C->SetCaption("Button");
        C->CalcBounds();
    }
    const int Check = TCustomAddRemoveItem::CheckColumn;
    EXPECT_EQ(Toggle.Width(), Plain.Width() + Check);
    EXPECT_EQ(Toggle.Height(), Plain.Height());
    EXPECT_EQ(Toggle.GlyphPos().X, Plain.GlyphPos().X + Check);
    EXPECT_EQ(Toggle.TextBounds().Left, Plain.TextBounds().Left + Check);
    EXPECT_EQ(Toggle.TextBounds().Right - Toggle.TextBounds().Left, Plain.TextBounds().Right - Plain.TextBounds().Left);
    // Right to left the caption ends before both columns.
    Plain.SetBiDiMode(bdRightToLeft);
    Toggle.SetBiDiMode(bdRightToLeft);
    // The bounds are measured again after the change of direction. With the columns now on the
    // right, it is the distance from the caption's end to the right edge that grows by the check
    // column.
    Plain.CalcBounds();
    Toggle.CalcBounds();
    EXPECT_EQ(Toggle.Width() - Toggle.TextBounds().Right, Plain.Width() - Plain.TextBounds().Right + Check);
}

} // namespace
