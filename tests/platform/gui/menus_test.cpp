#include "menus.h"

#include "evtsounds.h"
#include "forms.h"
#include "guitest.h"
#include "imglist.h"
#include "messages.h"

#include "units.h"

#include <QMenu>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace {

class TClickLog : public TObject
{
public:
    void Click(TObject* Sender) { Senders.push_back(Sender); }
    std::vector<TObject*> Senders;
};

TEST(MenuItemCommand, EachItemHasItsOwnNumberFoundWhileItLives)
{
    TPopupMenu Menu(nullptr);
    std::set<unsigned> Seen;
    std::vector<TMenuItem*> Items;
    for (int I = 0; I < 5; ++I) {
        auto* Item = new TMenuItem(&Menu);
        Menu.Items()->Add(Item);
        Items.push_back(Item);
        EXPECT_TRUE(Seen.insert(Item->Command()).second);
        EXPECT_EQ(FindMenuItemByCommand(Item->Command()), Item);
    }
    EXPECT_FALSE(Seen.contains(Menu.Items()->Command()));
    const unsigned Gone = Items[2]->Command();
    delete Items[2];
    EXPECT_EQ(FindMenuItemByCommand(Gone), nullptr);
    EXPECT_EQ(FindMenuItemByCommand(0), nullptr);
}

TEST(PopupList, ACommandMessageClicksTheLivingItemOnly)
{
    TClickLog Log;
    TPopupMenu Menu(nullptr);
    auto* Item = new TMenuItem(&Menu);
    Item->SetCaption("Run");
    Item->OnClick = TNotifyEvent(&Log, &TClickLog::Click);
    Menu.Items()->Add(Item);
    const HWND Window = PopupListWindow();
    ASSERT_TRUE(IsWindow(Window));
    EXPECT_EQ(PopupListWindow(), Window);
    ASSERT_TRUE(PostMessage(Window, WM_COMMAND, Item->Command(), 0));
    EXPECT_TRUE(Log.Senders.empty());  // delivered later, from the loop
    Application->ProcessMessages();
    ASSERT_EQ(Log.Senders.size(), 1u);
    EXPECT_EQ(Log.Senders[0], Item);
    const unsigned Command = Item->Command();
    PostMessage(Window, WM_COMMAND, Command, 0);
    delete Item;
    Application->ProcessMessages();
    EXPECT_EQ(Log.Senders.size(), 1u);
    SendMessage(Window, WM_COMMAND, 123456789, 0);  // names nothing
    EXPECT_EQ(Log.Senders.size(), 1u);
}

TEST(PopupMenuItems, AShownPopupHoldsItsTopLevelItemsInOrderAndHasASize)
{
    TPopupMenu Menu(nullptr);
    const char* Captions[] = {"&Authentification", "-", "Trace", "Quitter"};
    for (const char* Caption : Captions) {
        auto* Item = new TMenuItem(&Menu);
        Item->SetCaption(Caption);
        Menu.Items()->Add(Item);
    }
    auto* First = new TMenuItem(&Menu);
    First->SetCaption("Avant");
    Menu.Items()->Insert(0, First);
    auto* Sub = new TMenuItem(&Menu);
    Sub->SetCaption("Sous");
    Menu.Items()->Items(3)->Add(Sub);

    const QList<QAction*> Actions = Menu.QtMenu()->actions();
    ASSERT_EQ(Actions.size(), 5);
    EXPECT_EQ(Actions[0]->text(), "Avant");
    EXPECT_EQ(Actions[1]->text(), "&Authentification");
    EXPECT_TRUE(Actions[2]->isSeparator());
    EXPECT_TRUE(Actions[2]->text().isEmpty());  // a separator shows no "-"
    ASSERT_NE(Actions[3]->menu(), nullptr);
    EXPECT_EQ(Actions[3]->menu()->actions().size(), 1);

    Menu.Popup(10, 10);
    ASSERT_TRUE(Menu.IsOpen());
    EXPECT_GT(Menu.QtMenu()->width(), 10);
    EXPECT_GT(Menu.QtMenu()->height(), 10);
    Menu.CloseMenu();

    delete First;
    Menu.Items()->Remove(Menu.Items()->Items(0));
    EXPECT_EQ(Menu.QtMenu()->actions().size(), 3);
}

TEST(PopupMenuItems, RadioItemsOfOneGroupAreExclusiveAndDrawnAsRadios)
{
    TClickLog Log;
    TPopupMenu Menu(nullptr);
    std::vector<TMenuItem*> Items;
    for (int I = 0; I < 4; ++I) {
        auto* Item = new TMenuItem(&Menu);
        Item->SetCaption("S");
        Item->SetRadioItem(true);
        Item->SetGroupIndex(I < 3 ? 0 : 1);
        Item->OnClick = TNotifyEvent(&Log, &TClickLog::Click);
        Menu.Items()->Add(Item);
        Items.push_back(Item);
    }
    ASSERT_NE(Items[0]->QtAction()->actionGroup(), nullptr);
    EXPECT_EQ(Items[0]->QtAction()->actionGroup(), Items[2]->QtAction()->actionGroup());
    EXPECT_NE(Items[0]->QtAction()->actionGroup(), Items[3]->QtAction()->actionGroup());
    EXPECT_TRUE(Items[0]->QtAction()->isCheckable());

    Items[0]->SetChecked(true);
    Items[3]->SetChecked(true);
    Items[1]->SetChecked(true);
    EXPECT_FALSE(Items[0]->Checked());
    EXPECT_TRUE(Items[1]->Checked());
    EXPECT_TRUE(Items[3]->Checked());  // another group
    EXPECT_FALSE(Items[0]->QtAction()->isChecked());
    EXPECT_TRUE(Items[1]->QtAction()->isChecked());

    // Choosing an item leaves the marks to the program.
    Items[2]->QtAction()->trigger();
    Application->ProcessMessages();
    ASSERT_EQ(Log.Senders.size(), 1u);
    EXPECT_FALSE(Items[2]->QtAction()->isChecked());
    EXPECT_TRUE(Items[1]->QtAction()->isChecked());

    Menu.Items()->Remove(Items[1]);
    EXPECT_EQ(Items[1]->QtAction()->actionGroup(), nullptr);
    delete Items[1];
}

TEST(PopupMenuSettings, OnlyTheBidiModeActs)
{
    TPopupMenu Menu(nullptr);
    EXPECT_EQ(Menu.BiDiMode(), bdLeftToRight);
    EXPECT_EQ(Menu.QtMenu()->layoutDirection(), Qt::LeftToRight);
    Menu.SetBiDiMode(bdRightToLeft);
    EXPECT_EQ(Menu.QtMenu()->layoutDirection(), Qt::RightToLeft);
    Menu.SetBiDiMode(bdLeftToRight);
    EXPECT_EQ(Menu.QtMenu()->layoutDirection(), Qt::LeftToRight);
    // The rest is kept for copies.
    Menu.SetAlignment(paCenter);
    Menu.SetTrackButton(tbLeftButton);
    Menu.SetOwnerDraw(true);
    EXPECT_EQ(Menu.Alignment(), paCenter);
    EXPECT_EQ(Menu.TrackButton(), tbLeftButton);
    EXPECT_TRUE(Menu.OwnerDraw());
}

TEST(MenuItemSettings, SubMenuImagesLetGoOfAFreedList)
{
    TMenuItem Item(nullptr);
    auto Images = std::make_unique<TCustomImageList>(nullptr, 16, 16);
    Item.SetSubMenuImages(Images.get());
    EXPECT_EQ(Item.SubMenuImages(), Images.get());
    Images.reset();
    EXPECT_EQ(Item.SubMenuImages(), nullptr);
}

TEST(EventSounds, TheMenuSoundStopsThePlayingOneFirst)
{
    {
        TRecordingEventSounds Sounds;
        PlayMenuPopupSound();
        PlayMenuPopupSound();
        EXPECT_EQ(Sounds.Asked,
                  (std::vector<std::string>{"stop", "play menu-popup", "stop", "play menu-popup"}));
    }
    // The desktop's sounds without a sound server: silence, no failure.
    const std::size_t Mark = StartUnits({&UnitEventSounds});
    EXPECT_NO_THROW(PlayMenuPopupSound());
    EXPECT_NO_THROW(PlayMenuPopupSound());
    StopUnits(Mark);
    EXPECT_NO_THROW(PlayMenuPopupSound());
}

} // namespace
