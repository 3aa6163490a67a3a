/*
 * Checks the Office style popup menu and menu button by showing real menus, sending them mouse and
 * key input, and reading pixels and bounds back. The fixture builds a menu over a collection of
 * recording items; a test describes its entries with Fill, then hands Show a script that runs
 * while the popup is open. Fill must come before Show, and checks on an item's control belong
 * inside the script. The last tests use no popup: they cover the helpers on items without the
 * extension interface, and the size of a menu bar button.
 */
#include "officectrls.h"

#include "actnthemes.h"
#include "officestyle.h"
#include "stylemanager.h"
#include "themefolder.h"

#include "actncolormaps.h"
#include "actnmenus.h"
#include "actnutils.h"
#include "guitest.h"
#include "menus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A client item carrying a hint, a section state and the entries of its
// section, recording the calls the menu makes.
class TExtItem : public TActionClientItem, public IActionClientItemExt
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TActionClientItem::TActionClientItem;

    // Interface references are not counted: the item belongs to its collection, and a count
    // reaching zero must not delete it.
    int _AddRef() override { return -1; }
    int _Release() override { return -1; }
    int GetExtState() override { return State; }
    // Each write is both stored and logged, so a later read sees it and a test can check the
    // sequence of values.
    void SetExtState(std::uint8_t Value) override { Written.push_back(State = Value); }
    std::string GetExtHint() override { return Hint; }
    void ExtChanged() override {}
    void ExtContextPopup(int X, int Y) override { Context.push_back({X, Y}); }
    void GetExtItems(std::vector<TActionClientItem*>& Items) override { Items = Section; }

    std::string Hint;
    int State = 0;
    std::vector<int> Written;
    std::vector<TPoint> Context;
    std::vector<TActionClientItem*> Section;
};
constinit const TClassInfo TExtItem::ClassInfo = MakeClassInfo<TExtItem>("TExtItem", &TActionClientItem::ClassInfo);

// RecordHint is a plain function without a context, so the list to fill is reached through this
// pointer. It must be set before the hook is installed, as RecordHint does not test it for null.
std::vector<std::string>* HintsSeen = nullptr;
void RecordHint(const std::string& Hint) { HintsSeen->push_back(Hint); }

class OfficePopup : public ::testing::Test
{
protected:
    // The manager is expected to pick the Office style without being told; if it does not, the
    // fatal assertion stops the test here, before a menu is built.
    void SetUp() override
    {
        Manager = std::make_unique<TActionManager>(nullptr);
        ASSERT_EQ(Manager->Style(), OfficeStyle);
        Menu = std::make_unique<TOfficeStylePopupMenu>(nullptr);
        Menu->SetActionManager(Manager.get());
        Menu->SetColorMap(CurrentColorMap());
    }
    void TearDown() override
    {
        // The menu goes first, while the items and actions it was showing still exist.
        Menu.reset();
        Actions.clear();
    }
    // Entries from a list: "-" a separator, "(x)" an invisible item x,
    // "-hint" a separator with a hint, anything else an item with an action.
    void Fill(const std::vector<std::string>& Entries)
    {
        for (const std::string& E : Entries) {
            auto* Item = static_cast<TExtItem*>(Items.Add());
            if (E == "-") {
                Item->SetCaption("-");
            } else if (E[0] == '-') {
                Item->SetCaption("-");
                Item->Hint = E.substr(1);
            } else if (E[0] == '(') {
                // The brackets are cut off: "(C)" has size 3, so substr(1, 1) leaves "C". Such an
                // item gets no action.
                Item->SetCaption(E.substr(1, E.size() - 2));
                Item->SetVisible(false);
            } else {
                auto A = std::make_unique<TAction>(nullptr);
                A->SetCaption(E);
                // The item receives the raw pointer before the unique_ptr moves into Actions; the
                // move leaves the object at its address, so the pointer stays good until TearDown.
                Item->SetAction(A.get());
                Actions.push_back(std::move(A));
            }
        }
        // The menu is attached last, when the collection already holds its entries.
        Menu->SetActionClient(&Items);
    }
    TExtItem* Item(int Index) const { return static_cast<TExtItem*>(Items.ActionClients(Index)); }
    // The captions of the entries shown, in order.
    std::string Shown() const
    {
        std::string Text;
        for (int I = 0; I < Items.Count(); ++I) {
            TCustomActionControl* C = Items.ActionClients(I)->Control();
            // An entry counts as shown only if it has a control and that control is visible.
            // Separators contribute their caption, so two items around a line read "A,-,B".
            if (!C || !C->Visible())
                continue;
            Text += (Text.empty() ? "" : ",") + Items.ActionClients(I)->Caption();
        }
        return Text;
    }
    // Shows the popup, runs Script inside its loop, then closes it.
    void Show(const std::function<void()>& Script)
    {
        // The script is queued before Popup is called, because Popup runs the menu's own loop and
        // returns only once the menu has closed. A failed ASSERT inside Script returns from Script
        // alone, so CloseMenu still runs and the test cannot hang.
        RunInNextLoop([&] {
            Script();
            Menu->CloseMenu();
        });
        Menu->Popup(100, 100);
    }
    // Translates a point in the entry's control to the image of the whole menu by adding the
    // control's position.
    TColor At(TBitmap& Image, TActionClientItem* I, int X, int Y) const
    {
        TCustomActionControl* C = I->Control();
        return Image.Canvas().Pixels(C->Left() + X, C->Top() + Y);
    }

    // Declared first among the members, so it is constructed before the manager and menu and
    // destroyed after them.
    TThemeFolder Folder;
    TRecordingEventSounds Sounds;
    TActionClients Items{&TExtItem::ClassInfo};
    // Holds only entries that have an action, so its indexes differ from those of Items: for "A",
    // "-", "B" the second action belongs to Item(2).
    std::vector<std::unique_ptr<TAction>> Actions;
    std::unique_ptr<TActionManager> Manager;
    std::unique_ptr<TOfficeStylePopupMenu> Menu;
};

TEST_F(OfficePopup, HidesRedundantSeparatorsBeforeShowing)
{
    // Plain separators vanish at the start, at the end and next to another one. Invisible items do
    // not count as content: in "A", "-", "(C)", "-", "B" the two lines become neighbours and one
    // remains. Separators with a hint are section headers and stay even in first place; in the
    // last row the plain line before "-Other" stays as well.
    const struct
    {
        std::vector<std::string> Entries;
        const char* Shown;
    } Cases[] = {
        {{"-", "A", "-", "-", "B", "-"}, "A,-,B"},
        {{"-", "-", "A", "B"}, "A,B"},
        {{"A", "B", "-", "-"}, "A,B"},
        {{"A", "-", "(C)", "-", "B"}, "A,-,B"},
        {{"-", "(C)", "-", "A"}, "A"},
        {{"A", "-", "(C)"}, "A"},
        {{"A", "(C)", "-", "B"}, "A,-,B"},
        {{"-Section", "A", "-", "-Other", "B"}, "-,A,-,-,B"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Shown);
        // The previous case's entries must go, since Fill only appends.
        Items.Clear();
        Fill(Case.Entries);
        std::string Seen;
        // The captions are collected while the popup is open and compared after it has closed.
        Show([&] { Seen = Shown(); });
        EXPECT_EQ(Seen, Case.Shown);
    }
}

TEST_F(OfficePopup, AsksForTheMenuSoundEachTimeItShowsOutsideDesignMode)
{
    Fill({"A", "B"});
    Show([] {});
    Show([] {});
    // One showing asks for a stop and then for the popup sound, so two showings give four
    // requests.
    EXPECT_EQ(Sounds.Asked, (std::vector<std::string>{"stop", "play menu-popup", "stop", "play menu-popup"}));
    // Emptied so that the check below sees only what the design mode showing asks for.
    Sounds.Asked.clear();
    Menu->SetDesignMode(true);
    Show([] {});
    EXPECT_TRUE(Sounds.Asked.empty());
}

TEST_F(OfficePopup, WithoutHintsItemsAndSeparatorsPaintAsXP)
{
    Fill({"A", "-", "B"});
    Item(0)->Hint.clear();
    int Executed = 0;
    struct TCounter : TObject
    {
        int* Count;
        void Run(TObject*) { ++*Count; }
    } Counter;
    // The event keeps the address of this local object, so it must live until the menu has closed.
    Counter.Count = &Executed;
    Actions[0]->OnExecute = TNotifyEvent(&Counter, &TCounter::Run);
    Show([&] {
        auto* A = dynamic_cast<TOfficeStyleMenuItem*>(Item(0)->Control());
        ASSERT_NE(A, nullptr);
        EXPECT_TRUE(A->HintRect().IsEmpty());
        TCustomActionControl* Line = Item(1)->Control();
        EXPECT_EQ(Line->Height(), 3);
        auto Image = GrabImage(Menu.get());
        GrabToPng(Menu.get(), std::string(CONTROLS_ARTEFACTS_DIR) + "/office-plain.png");
        // Row 1 is the middle of the three pixel rows of the separator, where its line is drawn.
        EXPECT_EQ(At(*Image, Item(1), 40, 1), ColorToRGB(Menu->ColorMap()->DisabledFontColor()));
        // A right-button release neither chooses nor closes.
        ClickControlAt(A, 5, 5, mbRight);
        EXPECT_TRUE(Menu->Visible());
    });
    // Checked after the loop has ended, so an action run while the menu closes would be noticed
    // too.
    EXPECT_EQ(Executed, 0);
}

TEST_F(OfficePopup, AnItemWithAHintGrowsByAHintLineUnderItsCaption)
{
    Fill({"Plain", "Hinted"});
    Item(1)->Hint = "A rather longer line of explanation";
    std::vector<std::string> Hints;
    HintsSeen = &Hints;
    OnMenuItemHint = &RecordHint;
    Show([&] {
        auto* Plain = dynamic_cast<TOfficeStyleMenuItem*>(Item(0)->Control());
        auto* Hinted = dynamic_cast<TOfficeStyleMenuItem*>(Item(1)->Control());
        ASSERT_NE(Hinted, nullptr);
        TBitmap Measure;
        // Measured in the control's own font; the default canvas font could give another height.
        Measure.Canvas().Font().Assign(&Hinted->Font());
        const TSize Extent = Measure.Canvas().TextExtent(Item(1)->Hint);
        // The plain neighbour serves as the base height, so the difference is exactly one hint
        // line.
        EXPECT_EQ(Hinted->Height(), Plain->Height() + Extent.cy);
        EXPECT_EQ(Hinted->HintRect().Height(), Extent.cy);
        EXPECT_GE(Hinted->HintRect().Top, Hinted->TextBounds().Bottom);
        EXPECT_GE(Hinted->HintRect().Width(), Extent.cx);
        EXPECT_GE(Hinted->Width(), Hinted->HintRect().Right);
        // The first key selects "Plain" and the second "Hinted", so the hinted item is both
        // painted as selected and the last to report its hint.
        PressKey(Menu.get(), VK_DOWN);
        PressKey(Menu.get(), VK_DOWN);
        auto Image = GrabImage(Menu.get());
        GrabToPng(Menu.get(), std::string(CONTROLS_ARTEFACTS_DIR) + "/office-hint.png");
        // Text in the hint line, in its own colour over the selection.
        const TRect H = Hinted->HintRect();
        bool Text = false;
        // A single pixel that differs from 0x804020 is enough to count as text. The scan stops at
        // the control's bottom edge, so it cannot read a neighbouring entry.
        for (int X = H.Left; X < H.Right && !Text; ++X)
            for (int Y = H.Top; Y < std::min(H.Bottom, Hinted->Height()) && !Text; ++Y)
                Text = At(*Image, Item(1), X, Y) != 0x804020;
        EXPECT_TRUE(Text);
    });
    // The hook is global while the list it fills is local, so it is cleared before the list goes
    // away; another test also expects it to be null.
    OnMenuItemHint = nullptr;
    // Fatal on purpose: back() on an empty vector is undefined.
    ASSERT_FALSE(Hints.empty());
    EXPECT_EQ(Hints.back(), "A rather longer line of explanation");
}

TEST_F(OfficePopup, ASectionHeaderToggleBoxAndContextRequest)
{
    Fill({"-Section", "A", "A caption longer than the title"});
    // The header asks its item for these entries and takes the width of the longest caption among
    // them, not that of its own title.
    Item(0)->Section = {Item(1), Item(2)};
    Show([&] {
        auto* Header = dynamic_cast<TOfficeStyleMenuItem*>(Item(0)->Control());
        ASSERT_NE(Header, nullptr);
        TBitmap Measure;
        EXPECT_EQ(Header->Height(), MenuRowHeight(Measure.Canvas(), Header->Font()));
        // The header is as wide as the widest entry of its section.
        Measure.Canvas().Font().Assign(&Header->Font());
        EXPECT_EQ(Header->TextBounds().Width(), Measure.Canvas().TextWidth("A caption longer than the title"));
        EXPECT_GE(Header->Width(), Header->TextBounds().Width());
        const TRect Box = Header->PopRect();
        EXPECT_EQ(Box.Width(), 12);
        // The box is 12 wide and ends 6 pixels before the right edge, so it starts at Width - 18.
        EXPECT_EQ(Box.Right, Header->Width() - 6);
        auto* Map = Menu->ColorMap();
        const TColor Normal = ColorToRGB(GetColorMapMenuStyle(Map, msSeparator)->BrushColor());
        const TColor Hot = ColorToRGB(GetColorMapMenuStyle(Map, msSeparatorHot)->BrushColor());
        EXPECT_EQ(Normal, 0xFFFFE0u);
        EXPECT_EQ(Hot, 0x102040u);
        auto Image = GrabImage(Menu.get());
        GrabToPng(Menu.get(), std::string(CONTROLS_ARTEFACTS_DIR) + "/office-section.png");
        EXPECT_EQ(At(*Image, Item(0), Box.Left + 1, Box.Top + 1), Normal);
        // Three pixels left of the box the header has the same colour, so without the pointer the
        // box does not stand out by its fill.
        EXPECT_EQ(At(*Image, Item(0), Box.Left - 3, Box.Top + 1), Normal);
        // Under the pointer the box takes the hot style.
        MouseMoveAt(Header, Box.Left + 2, Box.Top + 2);
        EXPECT_EQ(Header->PopState(), dsOver);
        Image = GrabImage(Menu.get());
        GrabToPng(Menu.get(), std::string(CONTROLS_ARTEFACTS_DIR) + "/office-section-hot.png");
        EXPECT_EQ(At(*Image, Item(0), Box.Left + 1, Box.Top + 1), Hot);
        MouseMoveAt(Header, 2, 2);
        EXPECT_EQ(Header->PopState(), dsNone);
        MouseMoveAt(Header, Box.Left + 2, Box.Top + 2);
        // The hot state must also end when the pointer leaves the control straight from the box,
        // without another move inside it.
        MouseLeave(Header);
        EXPECT_EQ(Header->PopState(), dsNone);
        // A click in the box inverts the lowest bit of the state.
        Item(0)->State = 6;
        ClickControlAt(Header, Box.Left + 2, Box.Top + 2);
        ClickControlAt(Header, Box.Left + 2, Box.Top + 2);
        // 6 with its lowest bit inverted is 7, and the second click reads that 7 back and writes
        // 6. The higher bits stay as they were.
        EXPECT_EQ(Item(0)->Written, (std::vector<int>{7, 6}));
        EXPECT_TRUE(Menu->Visible());
        // A click on the header outside the box writes no state, so the log still has two entries.
        ClickControlAt(Header, 3, 3);
        EXPECT_EQ(Item(0)->Written.size(), 2u);
        // A right-button release asks for the context at the screen point.
        ClickControlAt(Item(1)->Control(), 4, 5, mbRight);
        const TPoint Expected = Item(1)->Control()->ClientToScreen({4, 5});
        ASSERT_EQ(Item(1)->Context.size(), 1u);
        EXPECT_EQ(Item(1)->Context[0].X, Expected.X);
        EXPECT_EQ(Item(1)->Context[0].Y, Expected.Y);
        EXPECT_TRUE(Menu->Visible());
    });
}

TEST_F(OfficePopup, RightToLeftPutsTheHintAndTheSectionBoxAtTheStart)
{
    Fill({"-Section", "Hinted"});
    Item(1)->Hint = "Explained";
    Menu->SetBiDiMode(bdRightToLeft);
    Show([&] {
        auto* Header = dynamic_cast<TOfficeStyleMenuItem*>(Item(0)->Control());
        auto* Hinted = dynamic_cast<TOfficeStyleMenuItem*>(Item(1)->Control());
        ASSERT_TRUE(Hinted->UseRightToLeftReading());
        EXPECT_EQ(Hinted->HintRect().Left, 0);
        EXPECT_EQ(Hinted->HintRect().Right, Hinted->Width() - 37);
        // The left-to-right layout mirrored: the box keeps its margin of 6 and width of 12, now
        // counted from the left, and so ends at 18.
        EXPECT_EQ(Header->PopRect().Left, 6);
        EXPECT_EQ(Header->PopRect().Right, 18);
        GrabToPng(Menu.get(), std::string(CONTROLS_ARTEFACTS_DIR) + "/office-rtl.png");
    });
}

TEST_F(OfficePopup, ADisabledCaptionTakesTheDisabledStyleWithoutShadow)
{
    Fill({"Off"});
    Actions[0]->SetEnabled(false);
    // A shadow colour no style uses: the base step would draw in it.
    Menu->ColorMap()->SetDisabledFontShadow(clLime);
    Show([&] {
        auto Image = GrabImage(Menu.get());
        TCustomActionControl* C = Item(0)->Control();
        const TColor Shadow = ColorToRGB(clLime);
        // The background is sampled near the right edge, which the short caption does not reach.
        const TColor Back = At(*Image, Item(0), C->Width() - 3, 3);
        bool Text = false;
        bool Shadowed = false;
        for (int X = 25; X < C->Width() - 3; ++X)
            for (int Y = 1; Y < C->Height() - 1; ++Y) {
                const TColor P = At(*Image, Item(0), X, Y);
                Text |= P != Back;
                // The second condition keeps a lime background from being mistaken for a shadow.
                Shadowed |= P == Shadow && Shadow != Back;
            }
        EXPECT_TRUE(Text);
        EXPECT_FALSE(Shadowed);
    });
}

TEST(OfficeItemExt, HelpersWithoutTheInterfaceGiveNothing)
{
    TActionClients Items;
    // A plain item does not implement the extension interface, so each helper has to fall back to
    // an empty or zero result, or do nothing.
    TActionClientItem* Plain = Items.Add();
    EXPECT_EQ(GetItemHint(Plain), "");
    EXPECT_EQ(GetItemHint(nullptr), "");
    EXPECT_EQ(GetItemExtState(Plain), 0);
    SetItemExtState(Plain, 1);
    std::vector<TActionClientItem*> Listed;
    GetItemExtItems(Plain, Listed);
    EXPECT_TRUE(Listed.empty());
    ItemExtContextPopup(1, 2, Plain);
    EXPECT_EQ(MenuExtOptions, 3);
    EXPECT_EQ(OnMenuItemHint, nullptr);
    // With no hook installed the call must simply return.
    NotifyItemHint(Plain);
}

TEST(OfficeMenuButton, MeasuresAsAPlainActionButton)
{
    TActionManager Manager(nullptr);
    TActionBarItem* Entry = Manager.ActionBars().Add();
    Entry->Items().Add()->SetCaption("File");
    TCustomActionMainMenuBar Bar(nullptr);
    Entry->SetActionBar(&Bar);
    ASSERT_EQ(Bar.ControlCount(), 1);
    TCustomActionControl* Button = Bar.ActionControls(0);
    EXPECT_EQ(Button->ClassType(), &TOfficeStyleMenuButton::ClassInfo);
    EXPECT_EQ(Button->Height(), ActnDefaults::ButtonHeight);
    TBitmap Measure;
    // The text width plus 12 counts only once it exceeds the default button width.
    EXPECT_EQ(Button->Width(), std::max(ActnDefaults::ButtonWidth, Measure.Canvas().TextWidth("File") + 12));
    // Bar is declared after Manager and so destroyed before it; the entry has to let go of the bar
    // first.
    Entry->SetActionBar(nullptr);
}

} // namespace
