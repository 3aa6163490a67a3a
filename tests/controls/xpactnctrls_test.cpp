/*
 * Opens XP-style popup menus, toolbars and menu bars, grabs them as bitmaps and compares single
 * pixels with the colours of the control's own colour map or with fixed values. One fixture holds
 * a lone popup menu with one item for each look, the other a form whose bars the tests build
 * themselves. An open menu runs its own loop, so a test first queues its work with RunInNextLoop,
 * then opens the menu, and the queued work must end by sending Escape or the opening call does not
 * return. Values needed after that are copied into locals while the menu is open. Style objects
 * and image lists are lent by address and have to be detached before they go out of scope.
 */
#include "xpactnctrls.h"

#include "actnthemes.h"
#include "rscctrls.h"
#include "rscmngr.h"

#include "actncolormaps.h"
#include "guitest.h"
#include "graphutil.h"
#include "imglist.h"
#include "forms.h"
#include "menus.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Hands out the XP classes with the flat fixture theme.
class TXPTestStyle : public TActionBarStyleEx
{
public:
    // Both arguments are ignored, so the separator, the items with children and the items of a
    // sub-menu get the same class as a plain item.
    TClass GetControlClass(TCustomActionBar*, TActionClientItem*) const override
    {
        return &TXPStyleMenuItem::ClassInfo;
    }
    TClass GetColorMapClass(TCustomActionBar*) const override { return &TXPTheme::ClassInfo; }
    TClass GetPopupClass(TCustomActionBar*) const override { return &TXPStylePopupMenu::ClassInfo; }
    std::string GetStyleName() const override { return "XP test"; }
};

// A popup menu outside any form, filled with one item for each look the style paints: plain, with
// shortcut, checked, disabled, separator, with a sub-menu, and unused. Tests change the style, the
// images or the reading direction and then open it, mostly through Grab.
class XPStylePopup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The theme is put in place under the name xp.css before the manager, the style and the
        // menu are brought together. Overwriting makes the copy succeed when a file of that name
        // is already there.
        fs::copy_file(FixturePath("flat.css"), "xp.css", fs::copy_options::overwrite_existing);
        Manager = std::make_unique<TActionManager>(nullptr);
        Manager->SetStyle(&Style);
        Menu = std::make_unique<TXPStylePopupMenu>(nullptr);
        Menu->SetActionManager(Manager.get());
        Plain = Add("Plain");
        Saved = Add("Saved");
        Saved->SetShortCut(0x4000 | 'S');
        Checked = Add("Checked");
        // Checked and enabled states are set on the action, not on the item; the item is bound to
        // it in Add.
        Checked->Action()->SetChecked(true);
        Off = Add("Off");
        Off->Action()->SetEnabled(false);
        // The separator and the sub-menu item bypass Add and so have no action; the caption "-" is
        // what makes the first one a separator.
        Line = Items.Add();
        Line->SetCaption("-");
        More = Items.Add();
        More->SetCaption("More");
        // The child is what gives More its arrow and lets VK_RIGHT open a second popup.
        More->Items().Add()->SetCaption("Inner");
        Rare = Add("Rare");
        Rare->SetUnused(true);
        Menu->SetActionClient(&Items);
    }
    void TearDown() override
    {
        // The menu goes first because it was given the addresses of Items and Manager. The actions
        // follow, and the items, the manager and the style go later with the fixture's members.
        Menu.reset();
        Actions.clear();
    }
    // Makes an action and an item bound to it. The action has no owner, so Actions keeps it alive,
    // while the returned item belongs to Items and must not be deleted by the caller.
    TActionClientItem* Add(const std::string& Caption)
    {
        auto A = std::make_unique<TAction>(nullptr);
        A->SetCaption(Caption);
        TActionClientItem* Item = Items.Add();
        Item->SetAction(A.get());
        // Moving the unique_ptr, now or when the vector grows, does not move the action itself, so
        // the pointer handed to the item stays valid.
        Actions.push_back(std::move(A));
        return Item;
    }
    // Opens the popup, highlights the first item, runs Check on its image.
    void Grab(const std::string& FileName, const std::function<void(TBitmap&)>& Check)
    {
        // Queued before Popup, because Popup returns only once the menu has closed. For the same
        // reason the references captured here are still alive when the lambda runs.
        RunInNextLoop([&] {
            // Brings the unused item into view; without this Rare could not be sampled in the
            // image.
            Menu->Expand();
            // Moves the highlight to Plain, the first item. Tests count on this: they read
            // highlighted colours from Plain and normal ones from the other items.
            PressKey(Menu.get(), VK_DOWN);
            auto Image = GrabImage(Menu.get());
            fs::create_directories(CONTROLS_ARTEFACTS_DIR);
            GrabToPng(Menu.get(), std::string(CONTROLS_ARTEFACTS_DIR) + "/" + FileName);
            Check(*Image);
            // Ends the menu loop. A failed ASSERT inside Check returns from Check alone, so this
            // key is still sent and the menu closes.
            PressKey(Menu.get(), VK_ESCAPE);
        });
        Menu->Popup(100, 100);
    }
    // A pixel of Item's control, in popup coordinates.
    static TColor At(TBitmap& Image, TActionClientItem* Item, int X, int Y)
    {
        // The control's position is relative to the popup, whose top left corner is the image's
        // origin: for a control at (1, 22), the point (3, 3) is read at pixel (4, 25).
        TCustomActionControl* C = Item->Control();
        return Image.Canvas().Pixels(C->Left() + X, C->Top() + Y);
    }

    // Declared first, so it is constructed before the other members and destroyed after them;
    // SetUp then writes xp.css by a relative name.
    TCurrentTempFolder Folder;

    // Members are destroyed in reverse order. The manager keeps a pointer to Style and the menu
    // one to Items, so both have to stay declared above Manager and Menu.
    TXPTestStyle Style;
    std::vector<std::unique_ptr<TAction>> Actions;
    TActionClients Items;
    std::unique_ptr<TActionManager> Manager;
    std::unique_ptr<TXPStylePopupMenu> Menu;
    // Borrowed from Items, which owns them. Their controls are reached through Control() while the
    // popup is open.
    TActionClientItem *Plain, *Saved, *Checked, *Off, *Line, *More, *Rare;
};

TEST_F(XPStylePopup, PaintsTheIconBarHighlightSeparatorArrowCheckAndBorder)
{
    Grab("xp-popup.png", [&](TBitmap& Image) {
        auto* Map = Menu->ColorMap();
        const TColor IconBar = ColorToRGB(GetColorMapMenuStyle(Map, msIconBar)->BrushColor());
        const TColor Selected = ColorToRGB(GetColorMapMenuStyle(Map, msItemSelected)->BrushColor());
        // Fixed numbers, unlike the other expectations, which read their colour from the same map
        // the painting uses and would hold with whatever theme was loaded.
        EXPECT_EQ(IconBar, 0xD0D0D0);
        EXPECT_EQ(Selected, 0x804020);
        // Plain is highlighted: the selection brush framed in BtnFrameColor.
        TCustomActionControl* P = Plain->Control();
        EXPECT_TRUE(P->Selected());
        EXPECT_EQ(At(Image, Plain, P->Width() - 4, 3), Selected);
        // The frame is one pixel wide, in the item's first and last columns; the sample at Width -
        // 4 above lies inside it.
        EXPECT_EQ(At(Image, Plain, 0, 3), ColorToRGB(Map->BtnFrameColor()));
        EXPECT_EQ(At(Image, Plain, P->Width() - 1, 3), ColorToRGB(Map->BtnFrameColor()));
        // Saved: the icon bar left of x = 25, the menu colour beside it.
        EXPECT_EQ(At(Image, Saved, 3, 3), IconBar);
        EXPECT_EQ(At(Image, Saved, 23, 3), IconBar);
        EXPECT_EQ(At(Image, Saved, Saved->Control()->Width() - 3, 3), ColorToRGB(Map->MenuColor()));
        // The unused item's icon bar.
        EXPECT_EQ(At(Image, Rare, 3, 3), ColorToRGB(Map->UnusedColor()));
        // The separator line from x = 32.
        const int Mid = Line->Control()->Height() / 2;
        // A separator is 3 pixels high, as SeparatorAndBoundsRules checks, so Mid is 3 / 2 = 1,
        // its middle row. Column 40 is well past the line's start at 32.
        EXPECT_EQ(At(Image, Line, 40, Mid), ColorToRGB(Map->DisabledFontColor()));
        // The sub-menu arrow in the font colour.
        TCustomActionControl* M = More->Control();
        // Height / 2 - 1 is the arrow's middle row, the same row that the right-to-left test below
        // calls Top + 2.
        EXPECT_EQ(At(Image, More, M->Width() - 11, M->Height() / 2 - 1), ColorToRGB(Map->FontColor()));
        // The check box in SelectedColor outlined in BtnFrameColor.
        const TPoint G = Checked->Control()->GlyphPos();
        EXPECT_EQ(At(Image, Checked, G.X + 18, 3), ColorToRGB(Map->SelectedColor()));
        // One column left of the glyph position is the box's left edge; the sample at G.X + 18 is
        // still inside its fill.
        EXPECT_EQ(At(Image, Checked, G.X - 1, 3), ColorToRGB(Map->BtnFrameColor()));
        // The four border colours.
        const int W = Menu->Width(), H = Menu->Height();
        // The border is two pixels thick, outer colour outside and inner colour inside. Half the
        // height is used to stay clear of the corners, where the colours of two sides meet.
        EXPECT_EQ(Image.Canvas().Pixels(0, H / 2), ColorToRGB(Map->FrameTopLeftOuter()));
        EXPECT_EQ(Image.Canvas().Pixels(1, H / 2), ColorToRGB(Map->FrameTopLeftInner()));
        EXPECT_EQ(Image.Canvas().Pixels(W - 1, H / 2), ColorToRGB(Map->FrameBottomRightOuter()));
        EXPECT_EQ(Image.Canvas().Pixels(W - 2, H / 2), ColorToRGB(Map->FrameBottomRightInner()));
    });
}

TEST_F(XPStylePopup, RightToLeftMirrorsTheIconBarAndTheArrow)
{
    // Set before the menu opens, so that its items are made and laid out for right-to-left
    // reading.
    Menu->SetBiDiMode(bdRightToLeft);
    Grab("xp-popup-rtl.png", [&](TBitmap& Image) {
        auto* Map = Menu->ColorMap();
        const TColor IconBar = ColorToRGB(GetColorMapMenuStyle(Map, msIconBar)->BrushColor());
        TCustomActionControl* S = Saved->Control();
        // Without the mode having reached the item, the mirrored positions below would be
        // meaningless, so the test stops here.
        ASSERT_TRUE(S->UseRightToLeftReading());
        EXPECT_EQ(At(Image, Saved, S->Width() - 3, 3), IconBar);
        // Column 23 of the left-to-right test mirrors to Width - 1 - 23 = Width - 24, still inside
        // the 25-column icon bar.
        EXPECT_EQ(At(Image, Saved, S->Width() - 24, 3), IconBar);
        EXPECT_EQ(At(Image, Saved, 3, 3), ColorToRGB(Map->MenuColor()));
        // The arrow points left: its tip at x = 3, its base two columns on.
        TCustomActionControl* M = More->Control();
        const TColor Font = ColorToRGB(Map->FontColor());
        // The arrow is five rows high and this is its first row. In an item 22 high it is 22 / 2 -
        // 3 = 8, so the tip lies in row 10 and the base runs from row 8 to row 12.
        const int Top = M->Height() / 2 - 3;
        EXPECT_EQ(At(Image, More, 3, Top + 2), Font);
        // The tip's column must be empty in the top row, and the column left of the tip empty in
        // the middle row; together with the base checks this fixes the direction, not just the
        // presence, of the arrow.
        EXPECT_NE(At(Image, More, 3, Top), Font);
        EXPECT_NE(At(Image, More, 2, Top + 2), Font);
        EXPECT_EQ(At(Image, More, 5, Top), Font);
        EXPECT_EQ(At(Image, More, 5, Top + 4), Font);
        // Makes sure that no arrow is left at the right end, where left-to-right reading puts it.
        EXPECT_NE(At(Image, More, M->Width() - 9, Top + 2), Font);
    });
}

TEST_F(XPStylePopup, HighlightedGlyphShadowWithThePlatformImageList)
{
    // Local to the test while the manager belongs to the fixture, so the list has to be taken away
    // from the manager again before the test ends.
    TCustomImageList List(nullptr, 16, 16);
    TBitmap Red;
    Red.SetSize(16, 16);
    Red.Canvas().Brush().SetColor(clRed);
    Red.Canvas().FillRect({0, 0, 16, 16});
    // Add returns the index of the new image. The test needs it to be 0, because that index is
    // given to the action below.
    ASSERT_EQ(List.Add(&Red, nullptr), 0);
    Manager->SetImages(&List);
    Plain->Action()->SetImageIndex(0);
    Grab("xp-popup-glyph.png", [&](TBitmap& Image) {
        auto* Map = Menu->ColorMap();
        const TPoint G = Plain->Control()->GlyphPos();
        // The glyph at (x + 1, y), its shadow 2 pixels right of and below it.
        EXPECT_EQ(At(Image, Plain, G.X + 1, G.Y), 0x0000FF);
        // The glyph's last pixel: it starts at (G.X + 1, G.Y) and is 16 wide and high, so it ends
        // at 1 + 15 = 16 across and 15 down. 0x0000FF is clRed, as a TColor keeps red in its low
        // byte.
        EXPECT_EQ(At(Image, Plain, G.X + 16, G.Y + 15), 0x0000FF);
        const TColor Shadow = ColorToRGB(GetShadowColor(Map->SelectedColor(), -50));
        // The shadow starts at (G.X + 3, G.Y + 2), so its last pixel is at 3 + 15 = 18 across and
        // 2 + 15 = 17 down. The next sample, (17, 16), is the first one diagonally outside the
        // glyph.
        EXPECT_EQ(At(Image, Plain, G.X + 18, G.Y + 17), Shadow);
        EXPECT_EQ(At(Image, Plain, G.X + 17, G.Y + 16), Shadow);
    });
    Manager->SetImages(nullptr);
}

// A manager handing out a resource image list of its own: the test
// program's 24-pixel strip (cyan, purple).
class TClientManager : public TActionManager, public IClientActionManagerExt
{
public:
    // The list is created with the manager as its owner, so it is freed with it and needs no
    // delete here.
    explicit TClientManager(TComponent* AOwner) : TActionManager(AOwner), FList(new TResourceImageList(this))
    {
        FList->Resource()->SetResourceName("tall24");
    }
    // Returning -1 without counting means that interface references do not control the lifetime;
    // the manager lives as long as its scope or owner says.
    int _AddRef() override { return -1; }
    int _Release() override { return -1; }
    IImageList* GetImageList() override { return FList; }
    TResourceImageList* List() const { return FList; }

private:
    TResourceImageList* FList;  // owned as a component
};

// What the strip's images 0 and 1 look like at the sampled pixels.
constexpr TColor Cyan = RGB(0, 255, 255);
constexpr TColor Purple = RGB(128, 0, 128);

TEST_F(XPStylePopup, ClientImageListGlyphHasNoShadow)
{
    TClientManager Client(nullptr);
    // Shows that the resource was loaded and cut into 24-pixel images; the index 2 used below is
    // then just past the end.
    ASSERT_EQ(Client.List()->Count(), 2);
    Client.SetStyle(&Style);
    // The menu outlives Client, which is a local, so the last two lines of the test have to give
    // it back to the fixture's manager.
    Menu->SetActionManager(&Client);
    Plain->Action()->SetImageIndex(0);
    Saved->Action()->SetImageIndex(1);
    Checked->Action()->SetImageIndex(2);  // beyond the client list: no image
    Grab("xp-popup-client-glyph.png", [&](TBitmap& Image) {
        TCustomActionControl* P = Plain->Control();
        ASSERT_TRUE(P->HasGlyph());
        EXPECT_EQ(P->GetImageSize().X, 24);
        EXPECT_EQ(P->GetImageSize().Y, 24);
        EXPECT_GE(P->Height(), 24 + 2);  // the row takes the client list's height
        EXPECT_FALSE(Checked->Control()->HasGlyph());
        // Highlighted: the glyph at (x + 1, y) and no shadow below it.
        const TPoint G = P->GlyphPos();
        EXPECT_EQ(At(Image, Plain, G.X + 1, G.Y), Cyan);
        // The last pixel of a 24-pixel glyph that starts at G.X + 1: 1 + 23 = 24 across, 23 down.
        EXPECT_EQ(At(Image, Plain, G.X + 24, G.Y + 23), Cyan);
        // Just outside the glyph's lower right corner. A shadow shifted by 2, as the platform
        // list's glyph has, would cover this pixel, so finding the selection brush here proves
        // there is none.
        EXPECT_EQ(At(Image, Plain, G.X + 25, G.Y + 24),
                  ColorToRGB(GetColorMapMenuStyle(Menu->ColorMap(), msItemSelected)->BrushColor()));
        // Not highlighted: at (x + 2, y + 1).
        const TPoint S = Saved->Control()->GlyphPos();
        EXPECT_EQ(At(Image, Saved, S.X + 2, S.Y + 1), Purple);
        EXPECT_EQ(At(Image, Saved, S.X + 25, S.Y + 24), Purple);
        // The normal position is one pixel right of and below the highlighted one, so the pixel
        // where a highlighted glyph would start must not be purple.
        EXPECT_NE(At(Image, Saved, S.X + 1, S.Y), Purple);
    });
    // The items are taken away before the manager is changed back, so that the menu has let go of
    // Client by the time Client is destroyed.
    Menu->SetActionClient(nullptr);
    Menu->SetActionManager(Manager.get());
}

// Compares the expand button's colours before and during hovering. The pixels are read inside the
// menu loop and judged after it, against a map that stays valid because the menu belongs to the
// fixture.
TEST_F(XPStylePopup, ExpandButtonPaintsItsColumnAndLightsUnderTheMouse)
{
    // Starting from clNone and false makes the comparisons at the end fail if the lambda stops
    // early.
    TColor IdleColumn = clNone, IdleRest = clNone, HotFrame = clNone, HotColumn = clNone, HotAbove = clNone;
    bool Hovered = false;
    // Grab is not used because it expands the menu at once, while this test needs the menu with
    // its expand button still there.
    RunInNextLoop([&] {
        TCustomActionControl* E = Menu->ExpandButton();
        ASSERT_NE(E, nullptr);
        EXPECT_EQ(E->ClassType(), &TXPStyleExpandBtn::ClassInfo);
        auto Pixel = [&](TBitmap& Image, int X, int Y) { return Image.Canvas().Pixels(E->Left() + X, E->Top() + Y); };
        auto Idle = GrabImage(Menu.get());
        IdleColumn = Pixel(*Idle, 23, 2);
        IdleRest = Pixel(*Idle, 26, 5);
        // The mouse goes to (26, 5), the same pixel that is read as idle before and as frame
        // afterwards.
        MouseMoveAt(E, 26, 5);
        Hovered = E->MouseInControl();
        auto Hot = GrabImage(Menu.get());
        fs::create_directories(CONTROLS_ARTEFACTS_DIR);
        GrabToPng(Menu.get(), std::string(CONTROLS_ARTEFACTS_DIR) + "/xp-expand-hot.png");
        // The inner rectangle: one down, 2 in from the sides, 4 from top and foot.
        HotFrame = Pixel(*Hot, 26, 5);
        // Column 1 lies outside the inner rectangle, which starts 2 in from the side, so it keeps
        // the idle column's colour. Likewise row 4 is just above the frame's top row, 4 + 1 = 5,
        // and keeps the menu colour.
        HotColumn = Pixel(*Hot, 1, 5);
        HotAbove = Pixel(*Hot, 26, 4);
        // Ends the hover while the button still exists, before the menu closes.
        MouseLeave(E);
        PressKey(Menu.get(), VK_ESCAPE);
    });
    Menu->Popup(100, 100);
    auto* Map = Menu->ColorMap();
    EXPECT_EQ(IdleColumn, ColorToRGB(Map->BtnSelectedColor()));
    EXPECT_EQ(IdleRest, ColorToRGB(Map->MenuColor()));
    EXPECT_TRUE(Hovered);
    EXPECT_EQ(HotFrame, ColorToRGB(Map->BtnFrameColor()));
    EXPECT_EQ(HotColumn, ColorToRGB(Map->BtnSelectedColor()));
    EXPECT_EQ(HotAbove, ColorToRGB(Map->MenuColor()));
}

// Hands out add/remove items, as a customize popup's sub-menu has.
class TXPAddRemoveStyle : public TXPTestStyle
{
public:
    TClass GetControlClass(TCustomActionBar*, TActionClientItem*) const override
    {
        return &TXPStyleAddRemoveItem::ClassInfo;
    }
};

// The box of a checked add/remove item is taller than the one in a normal menu item, so the rows
// near the top and the foot are what is sampled.
TEST_F(XPStylePopup, CheckedAddRemoveItemBoxReachesRowOneToTheFoot)
{
    TXPAddRemoveStyle AddRemove;
    // Set before the popup opens, so that the controls made for it come from this style. The style
    // is a local, which is why the fixture's own is put back at the end.
    Manager->SetStyle(&AddRemove);
    Grab("xp-addremove-checked.png", [&](TBitmap& Image) {
        auto* Map = Menu->ColorMap();
        TCustomActionControl* C = Checked->Control();
        ASSERT_EQ(C->ClassType(), &TXPStyleAddRemoveItem::ClassInfo);
        const TPoint G = C->GlyphPos();
        const int H = C->Height();
        // Row 2 is fill because the box's outline takes row 1; row 0, sampled below, still shows
        // the stripe behind the box.
        EXPECT_EQ(At(Image, Checked, G.X + 18, 2), ColorToRGB(Map->SelectedColor()));
        EXPECT_EQ(At(Image, Checked, G.X - 1, H / 2), ColorToRGB(Map->BtnFrameColor()));
        EXPECT_EQ(At(Image, Checked, G.X + 19, H - 2), ColorToRGB(Map->BtnFrameColor()));
        EXPECT_EQ(At(Image, Checked, G.X + 18, 0), ColorToRGB(Map->BtnSelectedColor()));
        // An unchecked item shows the icon bar there.
        EXPECT_EQ(At(Image, Saved, G.X + 18, 2), ColorToRGB(Map->BtnSelectedColor()));
    });
    Manager->SetStyle(&Style);
}

TEST_F(XPStylePopup, SubMenuOverlapsItsMenuByOneColumn)
{
    int MenuRight = 0, SubLeft = 0;
    RunInNextLoop([&] {
        // Steps by comparing the selection, not by a fixed number of keys, so it does not depend
        // on which items the keyboard visits. The limit of 10 keeps a menu that never reaches More
        // from looping for ever.
        for (int I = 0; I < 10 && Menu->Selection() != More->Control(); ++I)
            PressKey(Menu.get(), VK_DOWN);
        ASSERT_EQ(Menu->Selection(), More->Control());
        PressKey(Menu.get(), VK_RIGHT);
        // The stack holds the menu itself and, at its back, the popup opened last.
        ASSERT_EQ(Menu->PopupStack()->size(), 2u);
        // Left + Width is the first column past the menu. A menu at 100 and 150 wide gives 250,
        // and the sub-menu has to start at 249, over the menu's last column.
        MenuRight = Menu->Left() + Menu->Width();
        SubLeft = Menu->PopupStack()->back()->Left();
        // One Escape closes the sub-menu, the second the menu; Popup returns after that.
        PressKey(Menu.get(), VK_ESCAPE);
        PressKey(Menu.get(), VK_ESCAPE);
    });
    Menu->Popup(100, 100);
    EXPECT_EQ(SubLeft, MenuRight - 1);
}

TEST_F(XPStylePopup, SeparatorAndBoundsRules)
{
    // The image is not looked at. Grab serves to have the popup open, since the items' controls
    // and their bounds are read here.
    Grab("xp-popup-bounds.png", [&](TBitmap&) {
        EXPECT_EQ(Line->Control()->Height(), 3);
        EXPECT_EQ(Menu->VerticalMargin(), 0);
        EXPECT_EQ(Plain->Control()->TextBounds().Top, 1);
    });
}

// Hands out the XP bar controls: buttons by tag, menu buttons on a
// main-menu bar.
class TXPBarStyle : public TActionBarStyleEx
{
public:
    TClass GetControlClass(TCustomActionBar* Bar, TActionClientItem* AnItem) const override
    {
        // The kind of bar is tested before the item's tag, so an item with tag 2 still becomes a
        // menu item inside a popup and a menu button on a menu bar.
        if (Bar->InheritsFrom(&TCustomActionMainMenuBar::ClassInfo))
            return &TXPStyleMenuButton::ClassInfo;
        if (Bar->InheritsFrom(&TCustomActionPopupMenu::ClassInfo))
            return &TXPStyleMenuItem::ClassInfo;
        return AnItem->Tag() == 2 ? &TXPStyleDropDownBtn::ClassInfo : &TXPStyleButton::ClassInfo;
    }
    TClass GetColorMapClass(TCustomActionBar*) const override { return &TXPTheme::ClassInfo; }
    TClass GetPopupClass(TCustomActionBar* Bar) const override
    {
        // This is the answer for a toolbar's customize popup. The menu under a drop-down button is
        // a TXPStylePopupMenu nevertheless, as DropDownOpensAnXPPopupAndStaysLitWhileOpen checks.
        if (Bar->InheritsFrom(&TCustomActionToolBar::ClassInfo))
            return &TXPStyleCustomizePopup::ClassInfo;
        return &TXPStylePopupMenu::ClassInfo;
    }
    TClass GetScrollBtnClass() const override { return &TXPStyleToolScrollBtn::ClassInfo; }
    std::string GetStyleName() const override { return "XP bar test"; }
};

// A form with a manager and one empty bar entry. Each test creates its bar with the form as owner
// and parent, fills Entry and only then connects the two.
class XPStyleBars : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::copy_file(FixturePath("flat.css"), "xp.css", fs::copy_options::overwrite_existing);
        Form = std::make_unique<TForm>(nullptr);
        Form->SetBounds(50, 50, 320, 200);
        // Owned by the form, as the bars are, so Manager and Entry are dangling once the form is
        // gone.
        Manager = new TActionManager(Form.get());
        Manager->SetStyle(&Style);
        Entry = Manager->ActionBars().Add();
    }
    void TearDown() override
    {
        // Unties the entry from its bar while both exist; the form then destroys the bar and the
        // manager in whatever order it likes. Style is declared above Form and so outlives the
        // manager.
        Entry->SetActionBar(nullptr);
        Form.reset();
    }
    static TColor At(TBitmap& Image, TCustomActionControl* C, int X, int Y)
    {
        return Image.Canvas().Pixels(C->Left() + X, C->Top() + Y);
    }

    TCurrentTempFolder Folder;

    TXPBarStyle Style;
    std::unique_ptr<TForm> Form;
    TActionManager* Manager = nullptr;
    TActionBarItem* Entry = nullptr;
};

TEST_F(XPStyleBars, HoveredButtonsAndTheDropDownsSharedColumn)
{
    auto* Bar = new TCustomActionToolBar(Form.get());
    Bar->SetParent(Form.get());
    Bar->SetBounds(0, 0, 300, 26);
    Entry->SetAutoSize(false);
    Entry->Items().Add()->SetCaption("Go");
    TActionClientItem* More = Entry->Items().Add();
    More->SetCaption("More");
    // The tag makes TXPBarStyle choose the drop-down class; the child item below gives the button
    // something to drop.
    More->SetTag(2);
    More->Items().Add()->SetCaption("Inner");
    Entry->SetActionBar(Bar);
    Form->Show();
    ASSERT_EQ(Bar->ControlCount(), 2);
    TCustomActionControl* Go = Bar->ActionControls(0);
    TCustomActionControl* Drop = Bar->ActionControls(1);
    ASSERT_EQ(Drop->ClassType(), &TXPStyleDropDownBtn::ClassInfo);
    auto* Map = Bar->ColorMap();
    const TColor Selected = ColorToRGB(Map->SelectedColor());
    const TColor Frame = ColorToRGB(Map->BtnFrameColor());

    auto Idle = GrabImage(Bar);
    EXPECT_EQ(At(*Idle, Go, 2, 2), ColorToRGB(Map->Color()));
    MouseMoveAt(Go, 3, 3);
    auto Hot = GrabImage(Bar);
    GrabToPng(Bar, std::string(CONTROLS_ARTEFACTS_DIR) + "/xp-toolbar-hot.png");
    EXPECT_EQ(At(*Hot, Go, 2, 2), Selected);
    EXPECT_EQ(At(*Hot, Go, 0, 5), Frame);
    EXPECT_EQ(At(*Hot, Go, Go->Width() - 1, 5), Frame);
    // Takes the highlight off Go before the other button is hovered, so that the next image shows
    // one lit button.
    MouseLeave(Go);

    MouseMoveAt(Drop, 3, 3);
    auto DropHot = GrabImage(Bar);
    const int W = Drop->Width();
    EXPECT_EQ(At(*DropHot, Drop, 2, 2), Selected);
    EXPECT_EQ(At(*DropHot, Drop, 0, 5), Frame);
    // The arrow part is the last 10 columns, W - 10 to W - 1. Its left edge is also the right edge
    // of the main part, so W - 11 is already fill and there is one frame column between them, not
    // two.
    EXPECT_EQ(At(*DropHot, Drop, W - 10, 5), Frame);
    EXPECT_EQ(At(*DropHot, Drop, W - 11, 5), Selected);
    EXPECT_EQ(At(*DropHot, Drop, W - 1, 5), Frame);
    MouseLeave(Drop);
}

TEST_F(XPStyleBars, CustomizePopupBorderAndAddRemoveItemOfAShownButton)
{
    auto* Bar = new TCustomActionToolBar(Form.get());
    Bar->SetParent(Form.get());
    Bar->SetBounds(0, 0, 300, 26);
    Entry->SetAutoSize(false);
    Entry->Items().Add()->SetCaption("Go");
    Entry->Items().Add()->SetCaption("Stop");
    Entry->SetActionBar(Bar);
    Form->Show();
    // Filled in while the popups are open and compared after the click returns. The sampled
    // colours start as clNone and the expected ones as 0, so they differ if the lambda stops
    // early.
    TColor Border = clNone, Stripe = clNone, Box = clNone, BoxEdge = clNone, Mark = clNone, MarkColor = 0;
    TColor Outer = 0, Selected = 0, Frame = 0, Stripes = 0;  // the popup's map goes with it
    RunInNextLoop([&] {
        auto* Root = dynamic_cast<TXPStyleCustomizePopup*>(Bar->CustomizePopup());
        ASSERT_NE(Root, nullptr);
        TCustomActionBarColorMap* Map = Root->ColorMap();
        // The customize popup has a map of its own class, not the TXPTheme that the style hands
        // out, so the expected colours are read from this map and not from the toolbar's.
        EXPECT_EQ(Map->ClassType(), &TXPColorMap::ClassInfo);
        Outer = ColorToRGB(Map->FrameTopLeftOuter());
        Selected = ColorToRGB(Map->SelectedColor());
        Frame = ColorToRGB(Map->BtnFrameColor());
        Stripes = ColorToRGB(Map->BtnSelectedColor());
        auto Image = GrabImage(Root);
        Border = Image->Canvas().Pixels(0, Root->Height() / 2);
        // The column right behind the outer border already has the stripe colour, so there is no
        // inner border column on this side.
        Stripe = Image->Canvas().Pixels(1, Root->Height() / 2);
        PressKey(Root, VK_DOWN);
        // Opens the sub-menu of the popup's first item, which lists the toolbar's two buttons. It
        // becomes the back of the popup stack.
        PressKey(Root, VK_RIGHT);
        TCustomActionPopupMenu* Sub = Root->PopupStack()->back();
        ASSERT_EQ(Sub->ControlCount(), 2);
        TCustomActionControl* Item = Sub->ActionControls(0);
        ASSERT_EQ(Item->ClassType(), &TXPStyleAddRemoveItem::ClassInfo);
        auto SubImage = GrabImage(Sub);
        fs::create_directories(CONTROLS_ARTEFACTS_DIR);
        GrabToPng(Sub, std::string(CONTROLS_ARTEFACTS_DIR) + "/xp-customize-items.png");
        Box = At(*SubImage, Item, 3, 3);
        BoxEdge = At(*SubImage, Item, 1, 3);
        // The check mark's first stroke starts at (6, height / 2 + 3).
        Mark = At(*SubImage, Item, 6, Item->Height() / 2 + 3);
        MarkColor = ColorToRGB(Sub->ColorMap()->FontColor());
        // The caption of the item not highlighted starts 6 pixels right of
        // its text rectangle, which follows the 44-pixel icon bar.
        TCustomActionControl* Stop = Sub->ActionControls(1);
        const int TextLeft = Stop->TextBounds().Left + 6;
        EXPECT_GE(Stop->TextBounds().Left, TXPStyleAddRemoveItem::IconBarWidth);
        const TColor Menu = ColorToRGB(Sub->ColorMap()->MenuColor());
        bool Gap = true, Ink = false;
        // With a text rectangle starting at 44, TextLeft is 50: columns 44 to 49 must all be menu
        // colour, and at least one pixel in columns 50 to 57 must differ. The first and last rows
        // are left out.
        for (int Y = 1; Y < Stop->Height() - 1; ++Y) {
            for (int X = TXPStyleAddRemoveItem::IconBarWidth; X < TextLeft; ++X)
                Gap &= At(*SubImage, Stop, X, Y) == Menu;
            for (int X = TextLeft; X < TextLeft + 8; ++X)
                Ink |= At(*SubImage, Stop, X, Y) != Menu;
        }
        EXPECT_TRUE(Gap);
        EXPECT_TRUE(Ink);
        // The inner popup is closed first, then the one it was opened from, which lets the click
        // below return.
        PressKey(Sub, VK_ESCAPE);
        PressKey(Root, VK_ESCAPE);
    });
    ClickControlAt(Bar->CustomizeButton(), 2, 2);
    EXPECT_EQ(Border, Outer);
    EXPECT_EQ(Stripe, Stripes);
    EXPECT_EQ(Box, Selected);
    EXPECT_EQ(BoxEdge, Frame);
    EXPECT_EQ(Mark, MarkColor);
}

TEST_F(XPStyleBars, HoveredGlyphOverItsShadowAndTheScrollButtons)
{
    TCustomImageList List(nullptr, 16, 16);
    TBitmap Red;
    Red.SetSize(16, 16);
    Red.Canvas().Brush().SetColor(clRed);
    Red.Canvas().FillRect({0, 0, 16, 16});
    ASSERT_EQ(List.Add(&Red, nullptr), 0);
    Manager->SetImages(&List);
    auto* Bar = new TCustomActionToolBar(Form.get());
    Bar->SetParent(Form.get());
    Bar->SetBounds(0, 0, 80, 26);
    // Keeps the bar at the 80 pixels set above, which the scroll buttons further down depend on.
    Entry->SetAutoSize(false);
    for (int I = 0; I < 6; ++I)
        Entry->Items().Add()->SetImageIndex(0);
    Entry->SetActionBar(Bar);
    Form->Show();
    TCustomActionControl* First = Bar->ActionControls(0);
    ASSERT_TRUE(First->HasGlyph());
    const TPoint G = First->GlyphPos();
    MouseMoveAt(First, 3, 3);
    auto Hot = GrabImage(Bar);
    GrabToPng(Bar, std::string(CONTROLS_ARTEFACTS_DIR) + "/xp-toolbar-glyph.png");
    auto* Map = Bar->ColorMap();
    EXPECT_EQ(At(*Hot, First, G.X - 1, G.Y - 1), 0x0000FF);
    // A hovered glyph starts at (G.X - 1, G.Y - 1), so its last pixel is at -1 + 15 = 14. The
    // shadow sample at 16 therefore lies clear of the glyph.
    EXPECT_EQ(At(*Hot, First, G.X + 14, G.Y + 14), 0x0000FF);
    const TColor Shadow = ColorToRGB(GetShadowColor(Map->SelectedColor(), -50));
    EXPECT_EQ(At(*Hot, First, G.X + 16, G.Y + 16), Shadow);
    MouseLeave(First);

    // Six buttons do not fit in 80 pixels: XP scroll buttons, lit when hovered.
    TCustomToolScrollBtn* Next = Bar->ScrollButton(true);
    ASSERT_NE(Next, nullptr);
    EXPECT_EQ(Next->ClassType(), &TXPStyleToolScrollBtn::ClassInfo);
    auto Idle = GrabImage(Bar);
    EXPECT_EQ(At(*Idle, Next, 1, 1), ColorToRGB(Map->Color()));
    MouseMoveAt(Next, 3, 3);
    auto Lit = GrabImage(Bar);
    EXPECT_EQ(At(*Lit, Next, 1, 1), ColorToRGB(Map->SelectedColor()));
    EXPECT_EQ(At(*Lit, Next, 0, 1), ColorToRGB(Map->BtnFrameColor()));
    MouseLeave(Next);
    // The bar is released first, then the image list, because the list is a local and the manager
    // lives on until TearDown.
    Entry->SetActionBar(nullptr);
    Manager->SetImages(nullptr);
}

// The glyph moves when two things hold at once: the control is pressed and a mouse button is down.
// The first half sets the pressed state alone, the second half holds the mouse for real.
TEST_F(XPStyleBars, PressedGlyphMovesWhileAButtonIsHeld)
{
    TCustomImageList List(nullptr, 16, 16);
    TBitmap Red;
    Red.SetSize(16, 16);
    Red.Canvas().Brush().SetColor(clRed);
    Red.Canvas().FillRect({0, 0, 16, 16});
    ASSERT_EQ(List.Add(&Red, nullptr), 0);
    Manager->SetImages(&List);
    auto* Bar = new TCustomActionToolBar(Form.get());
    Bar->SetParent(Form.get());
    Bar->SetBounds(0, 0, 200, 26);
    Entry->SetAutoSize(false);
    Entry->Items().Add()->SetImageIndex(0);
    Entry->SetActionBar(Bar);
    Form->Show();
    TCustomActionControl* Button = Bar->ActionControls(0);
    ASSERT_TRUE(Button->HasGlyph());
    const TPoint G = Button->GlyphPos();
    auto IsRed = [&](TBitmap& Image, int X, int Y) { return At(Image, Button, X, Y) == 0x0000FF; };

    // Hovered, the glyph sits at (x - 1, y - 1); pressed alone it stays.
    MouseMoveAt(Button, 3, 3);
    Button->SetPressed(true);
    ASSERT_FALSE(IsMouseButtonDown());
    auto Up = GrabImage(Bar);
    EXPECT_TRUE(IsRed(*Up, G.X - 1, G.Y - 1));
    // The unmoved glyph ends at G.X + 14, so a red pixel at 15 would mean that it had moved.
    EXPECT_FALSE(IsRed(*Up, G.X + 15, G.Y + 15));
    Button->SetPressed(false);

    // Pressed with the button held, it moves by (1, 1) over its shadow.
    MouseHoldAt(Button, 3, 3);
    ASSERT_TRUE(IsMouseButtonDown());
    ASSERT_TRUE(Button->Pressed());
    auto Down = GrabImage(Bar);
    GrabToPng(Bar, std::string(CONTROLS_ARTEFACTS_DIR) + "/xp-toolbar-pressed.png");
    EXPECT_FALSE(IsRed(*Down, G.X - 1, G.Y - 1));
    EXPECT_TRUE(IsRed(*Down, G.X, G.Y));
    EXPECT_TRUE(IsRed(*Down, G.X + 15, G.Y + 15));
    // The moved glyph covers 0 to 15 in both directions, and the pixel diagonally after it still
    // shows the shadow.
    EXPECT_EQ(At(*Down, Button, G.X + 16, G.Y + 16), ColorToRGB(GetShadowColor(Bar->ColorMap()->SelectedColor(), -50)));
    MouseLetGoAt(Button, 3, 3);
    EXPECT_FALSE(IsMouseButtonDown());
    EXPECT_FALSE(Button->Pressed());
    MouseLeave(Button);
    Entry->SetActionBar(nullptr);
    Manager->SetImages(nullptr);
}

TEST_F(XPStyleBars, DropDownOpensAnXPPopupAndStaysLitWhileOpen)
{
    auto* Bar = new TCustomActionToolBar(Form.get());
    Bar->SetParent(Form.get());
    Bar->SetBounds(0, 0, 300, 26);
    // Set on the bar alone; the popup's reading direction, checked further down, has to come from
    // here.
    Bar->SetBiDiMode(bdRightToLeft);
    Entry->SetAutoSize(false);
    TActionClientItem* More = Entry->Items().Add();
    More->SetCaption("More");
    More->SetTag(2);
    More->Items().Add()->SetCaption("Inner");
    Entry->SetActionBar(Bar);
    Form->Show();
    auto* Drop = dynamic_cast<TXPStyleDropDownBtn*>(More->Control());
    ASSERT_NE(Drop, nullptr);
    auto* Map = Bar->ColorMap();
    TColor Lit = clNone, Edge = clNone;
    bool Mirrored = false;
    RunInNextLoop([&] {
        TCustomActionPopupMenu* Popup = Drop->DropDownMenu();
        ASSERT_NE(Popup, nullptr);
        EXPECT_EQ(Popup->ClassType(), &TXPStylePopupMenu::ClassInfo);
        EXPECT_TRUE(Drop->DroppedDown());
        // With the mouse not counted as inside, the lit colours read below can come only from the
        // dropped-down state, not from hovering.
        EXPECT_FALSE(Drop->MouseInControl());
        Mirrored = Popup->UseRightToLeftReading();
        auto Image = GrabImage(Bar);
        fs::create_directories(CONTROLS_ARTEFACTS_DIR);
        GrabToPng(Bar, std::string(CONTROLS_ARTEFACTS_DIR) + "/xp-dropdown-open.png");
        Lit = At(*Image, Drop, 2, 2);
        Edge = At(*Image, Drop, 0, 5);
        PressKey(Popup, VK_ESCAPE);
    });
    ClickControlAt(Drop, 3, 3);
    EXPECT_EQ(Lit, ColorToRGB(Map->SelectedColor()));
    EXPECT_EQ(Edge, ColorToRGB(Map->BtnFrameColor()));
    EXPECT_TRUE(Mirrored);
    EXPECT_FALSE(Drop->DroppedDown());
    // A fresh image after the popup has closed shows that the button went back to the bar's
    // colour.
    auto Closed = GrabImage(Bar);
    EXPECT_EQ(At(*Closed, Drop, 2, 2), ColorToRGB(Map->Color()));
}

TEST_F(XPStyleBars, PopupRightOfItsMenuButtonMovesOnePixelLeft)
{
    const TScreen::TArea Area = Screen->WorkArea();
    auto* Bar = new TCustomActionMainMenuBar(Form.get());
    Bar->SetParent(Form.get());
    TActionClientItem* File = Entry->Items().Add();
    File->SetCaption("&File");
    File->Items().Add()->SetCaption("Open");
    Entry->SetActionBar(Bar);
    Form->Show();
    TCustomActionControl* Button = Bar->ActionControls(0);
    // Inside the work area the popup starts under the button; with the
    // button left of the work area the popup is kept inside, right of the
    // button, and moves one pixel towards it.
    for (const int FormLeft : {Area.Left + 50, Area.Left - 40}) {
        // Adds the form position to a failure message, so it is clear which of the two passes
        // failed.
        SCOPED_TRACE(FormLeft);
        Form->SetBounds(FormLeft, Area.Top + 50, 320, 200);
        int PopupLeft = 0;
        RunInNextLoop([&] {
            PopupLeft = Bar->OpenPopup()->Left();
            PressKey(Bar->OpenPopup(), VK_ESCAPE);
        });
        ClickControlAt(Button, 3, 3);
        const int ButtonLeft = Button->ClientToScreen({0, 0}).X;
        // In the first pass the button is inside and the popup starts at its left edge. In the
        // second the form starts 40 pixels outside, the popup is pushed in to Area.Left and then
        // moved back by one, to Area.Left - 1.
        if (ButtonLeft >= Area.Left)
            EXPECT_EQ(PopupLeft, ButtonLeft);
        else
            EXPECT_EQ(PopupLeft, Area.Left - 1);
    }
    // Confirms that the last pass really had the button outside the work area; otherwise the moved
    // position would not have been tested.
    EXPECT_LT(Button->ClientToScreen({0, 0}).X, Area.Left);
}

TEST_F(XPStyleBars, RightToLeftBarsHandTheirModeToTheirPopups)
{
    // The constructors take a windowed owner's mode.
    Form->SetBiDiMode(bdRightToLeft);
    auto* Button = new TXPStyleMenuButton(Form.get());
    auto* Popup = new TXPStylePopupMenu(Form.get());
    auto* Customize = new TXPStyleCustomizePopup(Form.get());
    EXPECT_EQ(Button->BiDiMode(), bdRightToLeft);
    EXPECT_EQ(Popup->BiDiMode(), bdRightToLeft);
    EXPECT_EQ(Customize->BiDiMode(), bdRightToLeft);
    EXPECT_EQ(Popup->VerticalMargin(), 0);
    EXPECT_EQ(Customize->VerticalMargin(), 0);
    delete Button;
    delete Popup;
    delete Customize;
    // The owner here is the manager, which is not a windowed control, so the menu keeps the
    // default direction although the form that owns the manager is right-to-left.
    TXPStylePopupMenu Unowned(Manager);
    EXPECT_EQ(Unowned.BiDiMode(), bdLeftToRight);

    // A right-to-left toolbar's customize popup and its add/remove items
    // follow it; the items keep their box at the left (no mirroring there).
    auto* Bar = new TCustomActionToolBar(Form.get());
    Bar->SetParent(Form.get());
    Bar->SetBounds(0, 0, 300, 26);
    Bar->SetBiDiMode(bdRightToLeft);
    Entry->SetAutoSize(false);
    Entry->Items().Add()->SetCaption("Go");
    Entry->SetActionBar(Bar);
    Form->Show();
    bool RootMirrored = false, ItemMirrored = false;
    TColor Box = clNone, Selected = 0;
    RunInNextLoop([&] {
        TCustomActionPopupMenu* Root = Bar->CustomizePopup();
        RootMirrored = Root->UseRightToLeftReading();
        PressKey(Root, VK_DOWN);
        PressKey(Root, VK_RIGHT);
        TCustomActionPopupMenu* Sub = Root->PopupStack()->back();
        TCustomActionControl* Item = Sub->ActionControls(0);
        ItemMirrored = Item->UseRightToLeftReading();
        auto Image = GrabImage(Sub);
        fs::create_directories(CONTROLS_ARTEFACTS_DIR);
        GrabToPng(Sub, std::string(CONTROLS_ARTEFACTS_DIR) + "/xp-customize-rtl.png");
        // The item reads right to left, yet its box is sampled at the left end, column 3, because
        // these items do not mirror it.
        Box = At(*Image, Item, 3, 3);
        Selected = ColorToRGB(Sub->ColorMap()->SelectedColor());
        PressKey(Sub, VK_ESCAPE);
        PressKey(Root, VK_ESCAPE);
    });
    ClickControlAt(Bar->CustomizeButton(), 2, 2);
    EXPECT_TRUE(RootMirrored);
    EXPECT_TRUE(ItemMirrored);
    EXPECT_EQ(Box, Selected);
    Entry->SetActionBar(nullptr);

    // A right-to-left main-menu bar's popup puts its icon bar at the right.
    auto* MenuBar = new TCustomActionMainMenuBar(Form.get());
    MenuBar->SetParent(Form.get());
    // Puts the menu bar below the toolbar, which takes the form's top 26 rows.
    MenuBar->SetTop(40);
    MenuBar->SetBiDiMode(bdRightToLeft);
    // A second entry, since Entry served the toolbar. TearDown detaches Entry alone, so this one
    // is detached at the end of the test.
    TActionBarItem* MenuEntry = Manager->ActionBars().Add();
    TActionClientItem* File = MenuEntry->Items().Add();
    File->SetCaption("&File");
    File->Items().Add()->SetCaption("Open");
    MenuEntry->SetActionBar(MenuBar);
    TColor Right = clNone, Left = clNone, IconBar = 0, MenuColor = 0;
    RunInNextLoop([&] {
        TCustomActionPopupMenu* Open = MenuBar->OpenPopup();
        TCustomActionControl* Item = Open->ActionControls(0);
        auto Image = GrabImage(Open);
        GrabToPng(Open, std::string(CONTROLS_ARTEFACTS_DIR) + "/xp-menubar-rtl.png");
        // No arrow key was sent, so the first item is not highlighted and shows its plain icon
        // bar, here at the right end.
        Right = At(*Image, Item, Item->Width() - 3, 3);
        Left = At(*Image, Item, 3, 3);
        IconBar = ColorToRGB(GetColorMapMenuStyle(Open->ColorMap(), msIconBar)->BrushColor());
        MenuColor = ColorToRGB(Open->ColorMap()->MenuColor());
        PressKey(Open, VK_ESCAPE);
    });
    ClickControlAt(File->Control(), 3, 3);
    EXPECT_EQ(Right, IconBar);
    EXPECT_EQ(Left, MenuColor);
    MenuEntry->SetActionBar(nullptr);
}

TEST_F(XPStyleBars, MenuButtonsTakeTheButtonBarStyles)
{
    auto* Bar = new TCustomActionMainMenuBar(Form.get());
    Bar->SetParent(Form.get());
    TActionClientItem* File = Entry->Items().Add();
    File->SetCaption("&File");
    TActionClientItem* Open = File->Items().Add();
    Open->SetCaption("Open");
    // Gives Open a sub-menu, needed for the step with two popups open.
    Open->Items().Add()->SetCaption("Recent");
    Entry->SetActionBar(Bar);
    Form->Show();
    ASSERT_EQ(Bar->ControlCount(), 1);
    TCustomActionControl* Button = Bar->ActionControls(0);
    ASSERT_EQ(Button->ClassType(), &TXPStyleMenuButton::ClassInfo);
    EXPECT_TRUE(Button->Transparent());

    auto Plain = GrabImage(Bar);
    // The button's idle, hovered and open colours are compared with fixed numbers, all at the same
    // pixel (2, 3), so that the three states are shown to differ.
    EXPECT_EQ(At(*Plain, Button, 2, 3), 0xC0E0C0);
    MouseMoveAt(Button, 3, 3);
    auto Hot = GrabImage(Bar);
    EXPECT_EQ(At(*Hot, Button, 2, 3), 0xC0C0E0);

    TColor InLoop = clNone, InLoopWithSub = clNone, Join = clNone, JoinColor = 0;
    bool ButtonShadow = false;
    RunInNextLoop([&] {
        auto* Popup = dynamic_cast<TXPStylePopupMenu*>(Bar->OpenPopup());
        ASSERT_NE(Popup, nullptr);
        ButtonShadow = Popup->ButtonShadow().Visible();
        auto PopupImage = GrabImage(Popup);
        GrabToPng(Popup, std::string(CONTROLS_ARTEFACTS_DIR) + "/xp-menubar-popup.png");
        // The button's left edge in the popup's coordinates, reached through screen coordinates
        // because the two are separate windows. Row 0 at X + 3 is then the piece of the popup's
        // top border right under the button.
        const int X = Button->ClientToScreen({0, 0}).X - Popup->ClientToScreen({0, 0}).X;
        Join = PopupImage->Canvas().Pixels(X + 3, 0);
        JoinColor = ColorToRGB(Popup->ColorMap()->BtnSelectedColor());
        // If the two colours were equal, the join below the button could not be told from ordinary
        // border and the comparison at the end would prove nothing.
        EXPECT_NE(JoinColor, ColorToRGB(Popup->ColorMap()->FrameTopLeftOuter()));
        auto Image = GrabImage(Bar);
        fs::create_directories(CONTROLS_ARTEFACTS_DIR);
        GrabToPng(Bar, std::string(CONTROLS_ARTEFACTS_DIR) + "/xp-menubar-loop.png");
        InLoop = At(*Image, Button, 2, 3);
        // With a sub-menu open too, the button keeps its selected look: its
        // item's child bar is the open popup.
        PressKey(Popup, VK_DOWN);
        PressKey(Popup, VK_RIGHT);
        EXPECT_EQ(Popup->PopupStack()->size(), 2u);
        EXPECT_EQ(File->ChildActionBar(), Popup);
        auto WithSub = GrabImage(Bar);
        InLoopWithSub = At(*WithSub, Button, 2, 3);
        // Closes the sub-menu first; the menu bar's popup is still open then and gets its own
        // Escape next.
        PressKey(Popup->PopupStack()->back(), VK_ESCAPE);
        PressKey(Bar->OpenPopup(), VK_ESCAPE);
    });
    ClickControlAt(Button, 3, 3);
    EXPECT_EQ(InLoop, 0x603060);
    EXPECT_EQ(InLoopWithSub, 0x603060);
    EXPECT_EQ(Join, JoinColor);
    EXPECT_TRUE(ButtonShadow);
    MouseLeave(Button);
}

} // namespace
