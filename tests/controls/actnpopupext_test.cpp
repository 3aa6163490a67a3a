/*
 * Drives TActnPopupMenu by popping it up for real, pressing keys and comparing pixels, then checks
 * how it copies another menu and when stored forms create it. Popup runs a message loop and
 * returns when the menu has closed, so checks on the shown menu are queued with RunInNextLoop
 * before the call, and they must close the menu for Popup to return. PopupMenu() gives the styled
 * popup only during that time. The click of an item chosen by key waits in the message queue until
 * the test calls ProcessMessages. Several tests free menu items between these stages.
 */
#include "actnpopupext.h"

#include "actnthemes.h"
#include "officestyle.h"
#include "popupmenu.h"
#include "rscctrls.h"
#include "stylemanager.h"
#include "themefolder.h"
#include "uq7reader.h"

#include "forms.h"
#include "guitest.h"
#include "imglist.h"
#include "menus.h"

#include "storedforms.h"
#include "sysutils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Counts clicks and what the menu looked like while they ran.
class TClicks : public TObject
{
public:
    // Senders and ActiveDuring grow together, so the same index in both describes one click.
    void Click(TObject* Sender)
    {
        Senders.push_back(Sender);
        ActiveDuring.push_back(Menu && Menu->MenuActive());
    }
    void Popup(TObject*) { ++Popups; }
    TActnPopupMenu* Menu = nullptr;
    std::vector<TObject*> Senders;
    std::vector<bool> ActiveDuring;
    int Popups = 0;
};

// The menu owns the new item whichever Parent it hangs under, so tests need not delete it. Parent
// is Menu.Items() for the top level.
TMenuItem* AddItem(TMenu& Menu, TMenuItem* Parent, const std::string& Caption)
{
    auto* Item = new TMenuItem(&Menu);
    Item->SetCaption(Caption);
    Parent->Add(Item);
    return Item;
}

class ActnPopupMenu : public ::testing::Test
{
protected:
    // ItemsFreedAnyWayWhileShownAreNeverReached calls this again after clearing the items, so it
    // must bear being run twice. The item calls only append, which is why the clearing has to come
    // first.
    void SetUp() override
    {
        Clicks.Menu = &Menu;
        Menu.OnPopup = TNotifyEvent(&Clicks, &TClicks::Popup);
        Images.Resource()->SetResourceName("strip16");
        Menu.SetImageList(&Images);
        Open = AddItem(Menu, Menu.Items(), "&Open");
        Open->SetShortCut(scCtrl | 'O');
        Open->SetImageIndex(2);
        Open->OnClick = TNotifyEvent(&Clicks, &TClicks::Click);
        Save = AddItem(Menu, Menu.Items(), "Save");
        Save->SetImageIndex(3);
        Checked = AddItem(Menu, Menu.Items(), "Checked");
        Checked->SetChecked(true);
        // A caption of "-" makes the item a separator line, which arrow keys skip and which gets
        // no action.
        Line = AddItem(Menu, Menu.Items(), "-");
        More = AddItem(Menu, Menu.Items(), "More");
        More->OnClick = TNotifyEvent(&Clicks, &TClicks::Click);
        Inner = AddItem(Menu, More, "Inner");
    }

    // The client item built for Item; nullptr when none.
    TActionClientItem* ClientOf(TMenuItem* Item) const
    {
        // Works only while the popup is shown, since PopupMenu() is null otherwise. Entries are
        // matched by the item's address kept in their Tag, and only the top level is searched, so
        // Inner is not found here.
        TActionClients* Clients = Menu.PopupMenu()->ActionClient();
        for (int I = 0; I < Clients->Count(); ++I)
            if (Clients->ActionClients(I)->Tag() == reinterpret_cast<std::intptr_t>(Item))
                return Clients->ActionClients(I);
        return nullptr;
    }
    // A pixel of Item's control, in popup coordinates.
    TColor At(TBitmap& Image, TMenuItem* Item, int X, int Y) const
    {
        // The item needs an entry with a control; a hidden item's entry has none.
        TCustomActionControl* C = ClientOf(Item)->Control();
        return Image.Canvas().Pixels(C->Left() + X, C->Top() + Y);
    }

    TThemeFolder Folder;
    TRecordingEventSounds Sounds;
    TClicks Clicks;
    TResourceImageList Images{nullptr};
    // Declared after Clicks and Images, which its events and its image list refer to, so it is
    // destroyed before them.
    TActnPopupMenu Menu{nullptr};
    TMenuItem *Open, *Save, *Checked, *Line, *More, *Inner;
};

TEST_F(ActnPopupMenu, ShowsItsItemsStyledInTheCurrentTheme)
{
    // Without this flag the test would pass its inner checks even if the queued code were never
    // run.
    bool Ran = false;
    RunInNextLoop([&] {
        Ran = true;
        TCustomActionPopupMenuEx* Popup = Menu.PopupMenu();
        ASSERT_NE(Popup, nullptr);
        EXPECT_TRUE(Menu.MenuActive());
        EXPECT_EQ(Popup->PopupActionBar(), &Menu);
        EXPECT_EQ(Popup->ColorMap(), CurrentColorMap());
        EXPECT_EQ(Popup->ColorMap()->ClassType(), &TOfficeColorMap::ClassInfo);
        // Each popup asks for these two sounds, so a sub-menu opened from it brings the number to
        // four.
        EXPECT_EQ(Sounds.Asked, (std::vector<std::string>{"stop", "play menu-popup"}));
        // The first key press selects the first entry, Open, and the pixel checks below expect it
        // in the selected colours.
        PressKey(Popup, VK_DOWN);
        auto Image = GrabImage(Popup);
        fs::create_directories(CONTROLS_ARTEFACTS_DIR);
        GrabToPng(Popup, std::string(CONTROLS_ARTEFACTS_DIR) + "/actnpopup.png");
        auto* Map = Popup->ColorMap();
        // The flat fixture's colours, read from "xp.css" in the current folder.
        const TColor Selected = 0x804020, IconBar = 0xD0D0D0;
        TCustomActionControl* O = ClientOf(Open)->Control();
        EXPECT_TRUE(O->Selected());
        // Probed close to the right edge, just outside the columns scanned for shortcut text
        // below, so only the row's background is met.
        EXPECT_EQ(At(*Image, Open, O->Width() - 4, 3), Selected);
        EXPECT_EQ(At(*Image, Open, 0, 3), ColorToRGB(Map->BtnFrameColor()));
        // Save's image (yellow) from the resource image list, on the icon bar.
        TCustomActionControl* S = ClientOf(Save)->Control();
        EXPECT_EQ(At(*Image, Save, 1, 1), IconBar);
        EXPECT_EQ(At(*Image, Save, S->GlyphPos().X + 2 + 8, S->GlyphPos().Y + 1 + 8), RGB(255, 255, 0));
        // The check box, the separator line, the sub-menu arrow.
        const TPoint G = ClientOf(Checked)->Control()->GlyphPos();
        EXPECT_EQ(At(*Image, Checked, G.X + 18, 3), ColorToRGB(Map->SelectedColor()));
        TCustomActionControl* L = ClientOf(Line)->Control();
        EXPECT_EQ(At(*Image, Line, 40, L->Height() / 2), ColorToRGB(Map->DisabledFontColor()));
        TCustomActionControl* M = ClientOf(More)->Control();
        EXPECT_EQ(At(*Image, More, M->Width() - 11, M->Height() / 2 - 1), ColorToRGB(Map->FontColor()));
        // The shortcut text is there: some pixel of the row's right part is
        // not the background.
        bool Text = false;
        // The columns and rows next to the edges are left out, so that the frame cannot pass for
        // text. Both loops stop at the first pixel that differs.
        for (int X = O->Width() / 2; X < O->Width() - 4 && !Text; ++X)
            for (int Y = 2; Y < O->Height() - 2 && !Text; ++Y)
                Text = At(*Image, Open, X, Y) != Selected;
        EXPECT_TRUE(Text);
        // Ends the menu's loop; without it the Popup call below would not return.
        PressKey(Popup, VK_ESCAPE);
    });
    Menu.Popup(100, 100);
    EXPECT_TRUE(Ran);
    EXPECT_FALSE(Menu.MenuActive());
    EXPECT_EQ(Menu.PopupMenu(), nullptr);
    EXPECT_EQ(Clicks.Popups, 1);
    // Closing with Escape chooses nothing, so no click is recorded although the popup event came
    // once.
    EXPECT_TRUE(Clicks.Senders.empty());
}

TEST_F(ActnPopupMenu, LoadCssRepaintsTheShownPopupInTheNewTheme)
{
    fs::create_directories("themes");
    {
        // The file is written to a relative path but loaded below through Folder.Path(), so this
        // relies on the fixture's folder being the current one.
        std::ofstream Out("themes/blue.css");
        Out << "text#selected.menu { font: #FFFFFF; brush: #0000FF; gradient: none; }\n";
    }
    RunInNextLoop([&] {
        TCustomActionPopupMenuEx* Popup = Menu.PopupMenu();
        PressKey(Popup, VK_DOWN);
        // The style is changed while the popup is on screen, and the image is taken from that same
        // popup, so it has to repaint without being opened again.
        GlbStyleManager->LoadCss((Folder.Path() / "themes" / "blue.css").string());
        EXPECT_EQ(GlbStyleManager->CurrentStyle(), "blue");
        auto Image = GrabImage(Popup);
        GrabToPng(Popup, std::string(CONTROLS_ARTEFACTS_DIR) + "/actnpopup-blue.png");
        TCustomActionControl* O = ClientOf(Open)->Control();
        // TColor keeps blue in the high byte and red in the low one, so the brush #0000FF of the
        // style sheet reads back as 0xFF0000.
        EXPECT_EQ(At(*Image, Open, O->Width() - 4, 3), 0xFF0000u);
        PressKey(Popup, VK_ESCAPE);
    });
    Menu.Popup(100, 100);
}

TEST_F(ActnPopupMenu, PlainItemsGetAMenuActionThatRunsTheirClick)
{
    TAction Own(nullptr);
    Own.SetCaption("Own");
    // Two items without a caption: one carries an action of its own, the other has neither. The
    // first keeps its action in the popup, the second gets none, so an action is made only for a
    // plain item with a caption.
    TMenuItem* WithAction = AddItem(Menu, Menu.Items(), "");
    WithAction->SetAction(&Own);
    TMenuItem* Untitled = AddItem(Menu, Menu.Items(), "");
    RunInNextLoop([&] {
        auto* OpenAction = dynamic_cast<TMenuAction*>(ClientOf(Open)->Action());
        ASSERT_NE(OpenAction, nullptr);
        EXPECT_EQ(OpenAction->MenuItem(), Open);
        // The made action belongs to the popup and not to the menu, so it goes away with the
        // popup.
        EXPECT_EQ(OpenAction->Owner(), Menu.PopupMenu());
        EXPECT_EQ(OpenAction->ShortCut(), Open->ShortCut());
        EXPECT_EQ(OpenAction->ImageIndex(), 2);
        EXPECT_TRUE(dynamic_cast<TMenuAction*>(ClientOf(Checked)->Action())->Checked());
        EXPECT_EQ(ClientOf(Line)->Action(), nullptr);
        EXPECT_EQ(ClientOf(WithAction)->Action(), &Own);
        EXPECT_EQ(ClientOf(Untitled)->Action(), nullptr);
        // Executing the action directly runs the click before Popup returns, which is why no
        // ProcessMessages is needed below. The sender recorded is the menu item and not the
        // action.
        EXPECT_TRUE(OpenAction->Execute());
        PressKey(Menu.PopupMenu(), VK_ESCAPE);
    });
    Menu.Popup(100, 100);
    ASSERT_EQ(Clicks.Senders.size(), 1u);
    EXPECT_EQ(Clicks.Senders[0], Open);
}

TEST_F(ActnPopupMenu, AChosenItemClicksAfterTheStyledPopupHasGone)
{
    RunInNextLoop([&] {
        PressKey(Menu.PopupMenu(), VK_DOWN);
        PressKey(Menu.PopupMenu(), VK_RETURN);
    });
    Menu.Popup(100, 100);
    // The click waits in the message queue.
    EXPECT_TRUE(Clicks.Senders.empty());
    Application->ProcessMessages();
    ASSERT_EQ(Clicks.Senders.size(), 1u);
    EXPECT_EQ(Clicks.Senders[0], Open);
    // The menu no longer counts as shown when the click runs. Otherwise a handler that pops it up
    // again would be ignored, as a second Popup is while one is shown.
    EXPECT_FALSE(Clicks.ActiveDuring[0]);
}

TEST_F(ActnPopupMenu, ACommandOfAnItemFreedMeanwhileDoesNothing)
{
    RunInNextLoop([&] {
        PressKey(Menu.PopupMenu(), VK_DOWN);
        PressKey(Menu.PopupMenu(), VK_RETURN);
    });
    Menu.Popup(100, 100);
    // Freed after it was chosen but before its command is delivered, so the waiting command must
    // not lead to the dead item.
    delete Open;
    Application->ProcessMessages();
    EXPECT_TRUE(Clicks.Senders.empty());
}

TEST_F(ActnPopupMenu, AnItemFreedWhileShownIsNeverReachedWhenChosen)
{
    // Freed from outside while the popup waits, and by the click that
    // fills a sub-menu; then each one's entry is chosen.
    struct TFreer : TObject
    {
        TMenuItem* Victim = nullptr;
        // The exchange clears Victim before deleting, so a second call deletes a null pointer,
        // which does nothing. A null Victim also tells the test that the click has run.
        void Free(TObject*) { delete std::exchange(Victim, nullptr); }
    } Freer;
    Freer.Victim = Save;
    More->OnClick = TNotifyEvent(&Freer, &TFreer::Free);
    // The cases run in this order on one and the same menu: the first removes Open, the second
    // removes Save, and the key counts depend on it.
    const struct
    {
        const char* Name;
        std::function<void(TCustomActionPopupMenuEx*)> FreeAndChoose;
    } Cases[] = {
        {"freed meanwhile",
         [&](TCustomActionPopupMenuEx* Popup) {
             // Fetched before the item is freed, because ClientOf finds the entry by the item. The
             // action outlives its item and has to forget it.
             auto* Action = dynamic_cast<TMenuAction*>(ClientOf(Open)->Action());
             ASSERT_NE(Action, nullptr);
             delete std::exchange(Open, nullptr);
             EXPECT_EQ(Action->MenuItem(), nullptr);
             EXPECT_TRUE(Action->Execute()); // nothing left to run
             PressKey(Popup, VK_DOWN);       // Open's entry
             PressKey(Popup, VK_RETURN);
         }},
        {"freed by a sub-menu's click",
         [&](TCustomActionPopupMenuEx* Popup) {
             // Open went in the first case, so the selection starts at Save; the separator is
             // passed over, and three presses reach More.
             for (int I = 0; I < 3; ++I) // Save, Checked, More
                 PressKey(Popup, VK_DOWN);
             // Opening the sub-menu runs More's click, which frees Save while its entry is still
             // on screen.
             PressKey(Popup, VK_RIGHT);
             ASSERT_EQ(Freer.Victim, nullptr);
             // The sub-menu is closed first, so that the keys go to the root again; from More, two
             // steps up pass Checked and reach Save's entry.
             PressKey(Popup->PopupStack()->back(), VK_LEFT);
             PressKey(Popup, VK_UP);
             PressKey(Popup, VK_UP); // Save's entry
             PressKey(Popup, VK_RETURN);
         }},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        RunInNextLoop([&] { C.FreeAndChoose(Menu.PopupMenu()); });
        Menu.Popup(100, 100);
        // Delivers whatever command is still waiting; without it a wrong click would go unnoticed.
        Application->ProcessMessages();
        EXPECT_TRUE(Clicks.Senders.empty());
    }
    // The menu shows what is left.
    RunInNextLoop([&] {
        TActionClients* Clients = Menu.PopupMenu()->ActionClient();
        // Of the five items, Open and Save are gone, which leaves Checked, the separator and More.
        ASSERT_EQ(Clients->Count(), 3);
        EXPECT_EQ(Clients->ActionClients(0)->Caption(), "Checked");
        PressKey(Menu.PopupMenu(), VK_ESCAPE);
    });
    Menu.Popup(100, 100);
}

TEST_F(ActnPopupMenu, ItemsFreedAnyWayWhileShownAreNeverReached)
{
    // The item whose click fills its sub-menu frees itself (and its
    // sub-item), every item goes, or a shown sub-menu's item is freed; then
    // entries are chosen.
    struct TSelfFreer : TObject
    {
        // The sender is the very item whose click is running, so the code that called it must not
        // touch the item afterwards.
        void Free(TObject* Sender) { delete static_cast<TMenuItem*>(Sender); }
    } SelfFreer;
    const struct
    {
        const char* Name;
        std::function<void(TCustomActionPopupMenuEx*)> FreeAndChoose;
    } Cases[] = {
        {"by its own sub-menu's click",
         [&](TCustomActionPopupMenuEx* Popup) {
             More->OnClick = TNotifyEvent(&SelfFreer, &TSelfFreer::Free);
             for (int I = 0; I < 4; ++I) // Open, Save, Checked, More
                 PressKey(Popup, VK_DOWN);
             // Taken before the key press that frees More, since the entry is looked up by the
             // item's address.
             TActionClientItem* Entry = ClientOf(More);
             PressKey(Popup, VK_RIGHT);
             // Only More has left the top level, so four of the five items remain; Inner went with
             // it as its sub-item.
             EXPECT_EQ(Menu.Items()->Count(), 4);
             EXPECT_FALSE(Entry->HasItems());
             // Whether an empty sub-menu opens is left open here: the last popup on the stack is
             // the root itself if none did, and then there is nothing to close.
             if (Popup->PopupStack()->back() != Popup)
                 PressKey(Popup->PopupStack()->back(), VK_ESCAPE);
             PressKey(Popup, VK_RETURN);
         }},
        {"every item at once",
         [&](TCustomActionPopupMenuEx* Popup) {
             PressKey(Popup, VK_DOWN);
             // Every item is gone but the entries stay on screen, so Return meets a selected entry
             // with no item behind it.
             Menu.Items()->Clear();
             PressKey(Popup, VK_RETURN);
         }},
        {"a shown sub-menu's item",
         [&](TCustomActionPopupMenuEx* Popup) {
             for (int I = 0; I < 4; ++I)
                 PressKey(Popup, VK_DOWN);
             PressKey(Popup, VK_RIGHT);
             // The root and More's sub-menu. The sub-menu has to be open before Inner is freed, or
             // its entry would never have been built.
             ASSERT_EQ(Popup->PopupStack()->size(), 2u);
             auto* Sub = Popup->PopupStack()->back();
             PressKey(Sub, VK_DOWN);
             delete Inner;
             PressKey(Sub, VK_RETURN);
         }},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // The previous case may have left the fixture's pointers dangling. Clearing the rest and
        // running SetUp again gives every case the same full menu and fresh pointers.
        Menu.Items()->Clear();
        SetUp();
        // SetUp makes More record its clicks, and opening its sub-menu counts as one. Without this
        // reset Senders would not stay empty.
        More->OnClick = nullptr;
        Inner->OnClick = TNotifyEvent(&Clicks, &TClicks::Click);
        RunInNextLoop([&] { C.FreeAndChoose(Menu.PopupMenu()); });
        Menu.Popup(100, 100);
        Application->ProcessMessages();
        EXPECT_TRUE(Clicks.Senders.empty());
        EXPECT_FALSE(Menu.MenuActive());
    }
}

TEST_F(ActnPopupMenu, SubMenusAreBuiltWhenTheyOpenAfterTheirClick)
{
    // An invisible item with a sub-item: its entry exists, but gets neither a control nor any
    // sub-entries.
    TMenuItem* Hidden = AddItem(Menu, Menu.Items(), "Hidden");
    AddItem(Menu, Hidden, "Under");
    Hidden->SetVisible(false);
    int Filled = 0;
    struct TFiller : TObject
    {
        TActnPopupMenu* Menu;
        TMenuItem* More;
        int* Count;
        // Adds one more item on each run, so a click that ran twice would show both in the count
        // and in the menu.
        void Fill(TObject*)
        {
            ++*Count;
            AddItem(*Menu, More, "Added");
        }
    } Filler;
    Filler.Menu = &Menu;
    Filler.More = More;
    Filler.Count = &Filled;
    More->OnClick = TNotifyEvent(&Filler, &TFiller::Fill);
    RunInNextLoop([&] {
        TCustomActionPopupMenuEx* Popup = Menu.PopupMenu();
        EXPECT_FALSE(ClientOf(Hidden)->HasItems());
        EXPECT_EQ(ClientOf(Hidden)->Control(), nullptr);
        TActionClientItem* MoreClient = ClientOf(More);
        // Before it opens, the sub-menu holds a single placeholder, whose Tag 0 matches no menu
        // item. Inner's entry is not built yet and the click has not run.
        ASSERT_EQ(MoreClient->Items().Count(), 1);
        EXPECT_EQ(MoreClient->Items().ActionClients(0)->Tag(), 0);
        EXPECT_EQ(Filled, 0);
        for (int I = 0; I < 4; ++I)  // Open, Save, Checked, More
            PressKey(Popup, VK_DOWN);
        PressKey(Popup, VK_RIGHT);
        EXPECT_EQ(Filled, 1);
        ASSERT_EQ(Popup->PopupStack()->size(), 2u);
        auto* Sub = Popup->PopupStack()->back();
        EXPECT_EQ(Sub->ClassType(), &TOfficeStylePopupMenu::ClassInfo);
        // The sub-menu is built after the click, so the item added by the handler appears beside
        // Inner at its first opening.
        ASSERT_EQ(Sub->ControlCount(), 2);
        EXPECT_EQ(Sub->ActionControls(0)->Caption(), "Inner");
        EXPECT_EQ(Sub->ActionControls(1)->Caption(), "Added");
        // The sub-menu asked for the sound too.
        EXPECT_EQ(Sounds.Asked.size(), 4u);
        // Closing and reopening within the same popup must not run the click again, or a second
        // "Added" would be appended.
        PressKey(Sub, VK_LEFT);
        PressKey(Popup, VK_RIGHT);
        EXPECT_EQ(Filled, 1);
        PressKey(Popup->PopupStack()->back(), VK_ESCAPE);
        PressKey(Popup, VK_ESCAPE);
    });
    Menu.Popup(100, 100);
    EXPECT_EQ(Filled, 1);
    // The added item belongs to the menu and not to the popup, so it is still there after closing.
    EXPECT_EQ(More->Count(), 2);
}

TEST_F(ActnPopupMenu, SubMenusOfSubMenusAreBuiltTooInTheRootsColours)
{
    AddItem(Menu, Inner, "Deep");
    RunInNextLoop([&] {
        TCustomActionPopupMenuEx* Popup = Menu.PopupMenu();
        for (int I = 0; I < 4; ++I)
            PressKey(Popup, VK_DOWN);
        PressKey(Popup, VK_RIGHT);
        PressKey(Popup->PopupStack()->back(), VK_RIGHT);
        // The root, More's sub-menu and Inner's sub-menu.
        ASSERT_EQ(Popup->PopupStack()->size(), 3u);
        auto* Deepest = Popup->PopupStack()->back();
        ASSERT_EQ(Deepest->ControlCount(), 1);
        EXPECT_EQ(Deepest->ActionControls(0)->Caption(), "Deep");
        // Compares pointers: the deepest popup shares the root's colour map and has no equal copy
        // of its own.
        EXPECT_EQ(Deepest->ColorMap(), Popup->ColorMap());
        // Closing the root ends the whole chain, so the sub-menus need no Escape of their own.
        Popup->CloseMenu();
    });
    Menu.Popup(100, 100);
}

TEST_F(ActnPopupMenu, ImageListTakesOnlyImageListsOfTheResourceManager)
{
    EXPECT_EQ(Menu.ImageList(), &Images);
    // The cast gives the address of the interface part of Images, which is the type the action
    // manager hands out.
    EXPECT_EQ(Menu.ActionManager()->ImageList(), static_cast<IImageList*>(&Images));
    TCustomImageList Plain(nullptr, 16, 16);
    // A list of the wrong kind is not refused with an error: it clears the property, and the list
    // set before is dropped too.
    Menu.SetImageList(&Plain);
    EXPECT_EQ(Menu.ImageList(), nullptr);
    EXPECT_EQ(Menu.ActionManager()->ImageList(), nullptr);
    auto Gone = std::make_unique<TResourceImageList>(nullptr);
    Menu.SetImageList(Gone.get());
    EXPECT_EQ(Menu.ImageList(), Gone.get());
    // Freed while the menu still refers to it, so the menu and its action manager must both drop
    // the pointer.
    Gone.reset();
    EXPECT_EQ(Menu.ImageList(), nullptr);
    EXPECT_EQ(Menu.ActionManager()->ImageList(), nullptr);
}

TEST_F(ActnPopupMenu, ASecondPopupWhileShownIsIgnored)
{
    RunInNextLoop([&] {
        TCustomActionPopupMenuEx* Shown = Menu.PopupMenu();
        // Called from inside the running Popup. It returns at once, keeps the shown popup and does
        // not raise the popup event again.
        Menu.Popup(10, 10);
        EXPECT_EQ(Menu.PopupMenu(), Shown);
        EXPECT_EQ(Clicks.Popups, 1);
        PressKey(Shown, VK_ESCAPE);
    });
    Menu.Popup(100, 100);
    EXPECT_EQ(Clicks.Popups, 1);
}

// An action whose first update fails.
class TFailingUpdate : public TObject
{
public:
    void Update(TObject*)
    {
        // With Failures at 1 the first call throws and leaves 0, so the next calls succeed and the
        // same menu can be shown afterwards.
        if (Failures-- > 0)
            throw Exception("update failed");
    }
    int Failures = 1;
};

TEST_F(ActnPopupMenu, AFailureWhileShowingFreesTheStyledPopup)
{
    TFailingUpdate Failing;
    TAction Action(nullptr);
    Action.SetCaption("Fails");
    Action.OnUpdate = TNotifyEvent(&Failing, &TFailingUpdate::Update);
    AddItem(Menu, Menu.Items(), "")->SetAction(&Action);
    try {
        // The action is updated while the popup is being set up, so the failure comes out of Popup
        // itself and no queued code is needed.
        Menu.Popup(100, 100);
        FAIL() << "no exception";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "update failed");
    }
    EXPECT_FALSE(Menu.MenuActive());
    EXPECT_EQ(Menu.PopupMenu(), nullptr);
    // Popping up again proves that the failed attempt left no state behind that would make the
    // menu ignore the call as already shown.
    bool Shown = false;
    RunInNextLoop([&] {
        Shown = Menu.MenuActive();
        PressKey(Menu.PopupMenu(), VK_ESCAPE);
    });
    Menu.Popup(100, 100);
    EXPECT_TRUE(Shown);
    // The event also came in the failed attempt, so it is raised before the update that throws.
    EXPECT_EQ(Clicks.Popups, 2);
}

TEST(ActnPopupMenuAssign, AppendsACopyOfTheTreeAfterTheTargetsItems)
{
    TClicks Clicks;
    TPopupMenu Source(nullptr);
    TCustomImageList Images(nullptr, 16, 16);
    Source.SetImages(&Images);
    Source.SetAutoPopup(false);
    Source.SetAlignment(paRight);
    Source.SetHelpContext(7);
    Source.SetTrackButton(tbLeftButton);
    Source.SetAutoHotkeys(maManual);
    Source.SetParentBiDiMode(false);
    Source.SetOwnerDraw(true);
    Source.OnPopup = TNotifyEvent(&Clicks, &TClicks::Popup);
    TMenuItem* A = AddItem(Source, Source.Items(), "A");
    A->SetTag(5);
    A->SetHint("first");
    TMenuItem* A1 = AddItem(Source, A, "A1");
    A1->SetChecked(true);
    A1->SetShortCut(scCtrl | 'A');
    A1->SetDefault(true);
    A1->SetHelpContext(3);
    A1->OnClick = TNotifyEvent(&Clicks, &TClicks::Click);
    TMenuItem* A2 = AddItem(Source, A, "A2");
    A2->SetEnabled(false);
    A2->SetRadioItem(true);
    A2->SetGroupIndex(2);
    A2->SetImageIndex(4);
    AddItem(Source, A2, "A2a")->SetVisible(false);
    AddItem(Source, Source.Items(), "B");

    // The target already holds an item, which shows that Assign appends: "Own" stays at index 0
    // and the copy of A lands at index 1.
    TActnPopupMenu Target(nullptr);
    AddItem(Target, Target.Items(), "Own");
    Target.Assign(&Source);

    // Writes the captions as nested text, with sub-items in brackets. It is a std::function
    // because a plain lambda cannot call itself by name.
    const std::function<std::string(const TMenuItem*)> Tree = [&](const TMenuItem* Item) {
        std::string Text;
        for (int I = 0; I < Item->Count(); ++I) {
            Text += Item->Items(I)->Caption();
            if (Item->Items(I)->Count() > 0)
                Text += "(" + Tree(Item->Items(I)) + ")";
            Text += I + 1 < Item->Count() ? "," : "";
        }
        return Text;
    };
    EXPECT_EQ(Tree(Target.Items()), "Own,A(A1,A2(A2a)),B");
    // The source still has its items, so they were copied and not moved over.
    EXPECT_EQ(Tree(Source.Items()), "A(A1,A2(A2a)),B");
    TMenuItem* CA = Target.Items()->Items(1);
    EXPECT_NE(CA, A);
    // The copies belong to the target menu, so they do not depend on the source staying alive.
    EXPECT_EQ(CA->Owner(), &Target);
    EXPECT_EQ(CA->Tag(), 5);
    EXPECT_EQ(CA->Hint(), "first");
    TMenuItem* CA1 = CA->Items(0);
    EXPECT_TRUE(CA1->Checked());
    EXPECT_EQ(CA1->ShortCut(), scCtrl | 'A');
    EXPECT_TRUE(CA1->Default());
    EXPECT_EQ(CA1->HelpContext(), 3);
    // Events are copied as they are: the copy calls the same handler on the same object.
    EXPECT_TRUE(CA1->OnClick == A1->OnClick);
    TMenuItem* CA2 = CA->Items(1);
    EXPECT_FALSE(CA2->Enabled());
    EXPECT_TRUE(CA2->RadioItem());
    EXPECT_EQ(CA2->GroupIndex(), 2);
    EXPECT_EQ(CA2->ImageIndex(), 4);
    EXPECT_FALSE(CA2->Items(0)->Visible());
    EXPECT_EQ(Target.Images(), &Images);
    EXPECT_FALSE(Target.AutoPopup());
    EXPECT_EQ(Target.Alignment(), paRight);
    EXPECT_EQ(Target.HelpContext(), 7);
    EXPECT_EQ(Target.TrackButton(), tbLeftButton);
    EXPECT_EQ(Target.AutoHotkeys(), maManual);
    EXPECT_FALSE(Target.ParentBiDiMode());
    EXPECT_TRUE(Target.OwnerDraw());
    EXPECT_TRUE(Target.OnPopup == Source.OnPopup);
}

TEST(ActnPopupMenuAssign, FromItselfCopiesEachItemOnce)
{
    TActnPopupMenu Menu(nullptr);
    TMenuItem* A = AddItem(Menu, Menu.Items(), "A");
    AddItem(Menu, A, "A1");
    AddItem(Menu, AddItem(Menu, A, "A2"), "A2a");
    AddItem(Menu, Menu.Items(), "B");
    // The list being read is also the list being extended, so the copy has to stop at the items
    // present at the start. Two top-level items become four; following the growing list would copy
    // the copies as well.
    Menu.Assign(&Menu);
    const std::function<std::string(const TMenuItem*)> Tree = [&](const TMenuItem* Item) {
        std::string Text;
        for (int I = 0; I < Item->Count(); ++I) {
            Text += I > 0 ? "," : "";
            Text += Item->Items(I)->Caption();
            if (Item->Items(I)->Count() > 0)
                Text += "(" + Tree(Item->Items(I)) + ")";
        }
        return Text;
    };
    EXPECT_EQ(Tree(Menu.Items()), "A(A1,A2(A2a)),B,A(A1,A2(A2a)),B");
    // Index 2 is the first copy and must be a new object, not A entered a second time.
    EXPECT_NE(Menu.Items()->Items(2), A);
    EXPECT_EQ(Menu.Items()->Items(2)->Owner(), &Menu);
}

// A root for reading stored component trees.
class TPopupRoot : public TComponent
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TComponent::TComponent;
};
// With constinit the compiler accepts only constant initialisation, so the class information is
// ready before any code runs that could register it. The name is the one used in the stored text.
constinit const TClassInfo TPopupRoot::ClassInfo = MakeClassInfo<TPopupRoot>("TPopupRoot", &TComponent::ClassInfo);

// The same for a form, which reads its stored text through InitializeForm instead of
// TReaderMemoryStream.
class TPopupForm : public TForm
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TForm::TForm;
};
constinit const TClassInfo TPopupForm::ClassInfo = MakeClassInfo<TPopupForm>("TPopupForm", &TForm::ClassInfo);

TEST(PopupMenuUnit, OnlyTheForgivingReaderReplacesPlainPopupMenus)
{
    // Other tests empty the replacement list: the unit registers anew.
    UnitPopupMenu.Finalize();
    UnitPopupMenu.Initialize();
    EXPECT_EQ(GetClass("TActnPopupMenu"), &TActnPopupMenu::ClassInfo);
    EXPECT_EQ(GetClass("TBasePopupMenu"), &TBasePopupMenu::ClassInfo);
    RegisterClass(&TPopupRoot::ClassInfo);
    TReaderMemoryStream Stream;
    // The class name is in lower case on purpose of the check: the reader has to find and replace
    // it regardless of case.
    const std::string Binary = ObjectTextToBinary("object Root: TPopupRoot\n"
                                                  "  object Popup: tpopupmenu\n"
                                                  "  end\n"
                                                  "end\n");
    Stream.WriteBuffer(Binary.data(), Binary.size());
    // Writing leaves the position at the end, so it must go back before the component can be read.
    Stream.SetPosition(0);
    TPopupRoot Root(nullptr);
    Stream.ReadComponent(&Root);
    EXPECT_NE(dynamic_cast<TActnPopupMenu*>(Root.FindComponent("Popup")), nullptr);

    TPopupForm Form(nullptr);
    Form.InitializeForm("object PopupForm: TPopupForm\n"
                        "  object Tray: TPopupMenu\n"
                        "  end\n"
                        "end\n");
    TComponent* Tray = Form.FindComponent("Tray");
    ASSERT_NE(Tray, nullptr);
    // The exact class is compared, because a cast to TPopupMenu would also accept a derived class
    // and so hide a replacement.
    EXPECT_EQ(Tray->ClassType(), &TPopupMenu::ClassInfo);
}

} // namespace
