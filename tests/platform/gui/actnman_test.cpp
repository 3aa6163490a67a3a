/*
 * Checks how action managers, bar styles, bars, client items and actions hold together. A
 * manager's entry owns a tree of items; giving the entry a bar makes the bar build one control for
 * each visible item, of the class the manager's style names. Items and controls point at each
 * other, so much of the checking is that these links are cleared or rebuilt when a style changes
 * or when a bar, action, item or manager is freed. The style list is global, so a test that adds
 * styles takes them out again.
 */
#include "actnman.h"

#include "actncolormaps.h"
#include "imglist.h"
#include "menus.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Adds nothing but its own class info, so that ClassType tells whether a control was built by the
// recording style.
class TRecordingControl : public TCustomActionControl
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TCustomActionControl::TCustomActionControl;
};

// With constinit the class info is ready before any dynamic initialisation runs, so start-up code
// may already refer to it.
constinit const TClassInfo TRecordingControl::ClassInfo =
    MakeClassInfo<TRecordingControl>("TRecordingControl", &TCustomActionControl::ClassInfo);

// A style that answers with the recording control class for any bar and item, under a name chosen
// by the test. Instances live on the stack and have to outlive their place in the style list and
// any manager using them.
class TRecordingStyle : public TActionBarStyleEx
{
public:
    explicit TRecordingStyle(std::string AName) : FName(std::move(AName)) {}
    TClass GetControlClass(TCustomActionBar*, TActionClientItem*) const override
    {
        return &TRecordingControl::ClassInfo;
    }
    std::string GetStyleName() const override { return FName; }

private:
    std::string FName;
};

class IRecordingExt
{
public:
    virtual ~IRecordingExt() = default;
    virtual int Marker() const = 0;
};

// Joins a client item with an unrelated interface, so that a query has to find the second base
// through the object's real type.
class TExtItem : public TActionClientItem, public IRecordingExt
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TActionClientItem::TActionClientItem;
    int Marker() const override { return 42; }
};

constinit const TClassInfo TExtItem::ClassInfo = MakeClassInfo<TExtItem>("TExtItem", &TActionClientItem::ClassInfo);

TEST(ActionBarStyles, ListedOnceFoundWalkedAndRemoved)
{
    ASSERT_NE(XPStyle, nullptr);
    EXPECT_EQ(FindActnBarStyle("xp style"), XPStyle);
    EXPECT_EQ(FindActnBarStyle("Standard"), StandardStyle);
    // The list already holds the platform styles, so the later counts and indexes are relative to
    // this number.
    const int Before = ActnBarStyleCount();

    // Shares its name with a style already listed. Registering it leaves the count alone, and a
    // lookup by that name still gives the first one.
    TRecordingStyle Twin("XP Style");
    RegisterActnBarStyle(&Twin);
    EXPECT_EQ(ActnBarStyleCount(), Before);
    EXPECT_EQ(FindActnBarStyle("XP Style"), XPStyle);

    TRecordingStyle A("Recording A"), B("Recording B");
    RegisterActnBarStyle(&A);
    RegisterActnBarStyle(&B);
    // Registering A a second time changes nothing: three calls add two entries, and A keeps its
    // place before B.
    RegisterActnBarStyle(&A);
    ASSERT_EQ(ActnBarStyleCount(), Before + 2);
    EXPECT_EQ(ActnBarStyles(0), XPStyle);
    EXPECT_EQ(ActnBarStyles(1), StandardStyle);
    EXPECT_EQ(ActnBarStyles(Before), &A);
    EXPECT_EQ(ActnBarStyles(Before + 1), &B);
    // Valid indexes run from 0 to Before + 1, so this is the first one past the end.
    EXPECT_THROW(ActnBarStyles(Before + 2), EListError);

    // Removing A moves B down from Before + 1 to Before. Both styles must be out of the list
    // before the test ends, since it holds pointers to these locals.
    UnRegisterActnBarStyle(&A);
    EXPECT_EQ(FindActnBarStyle("Recording A"), nullptr);
    EXPECT_EQ(ActnBarStyles(Before), &B);
    UnRegisterActnBarStyle(&B);
    EXPECT_EQ(ActnBarStyleCount(), Before);
}

TEST(ActionBarStyles, PlatformStylesHandOutTheirColourMaps)
{
    TCustomActionBar Bar(nullptr);
    EXPECT_EQ(XPStyle->GetColorMapClass(&Bar), &TXPColorMap::ClassInfo);
    EXPECT_EQ(StandardStyle->GetColorMapClass(&Bar), &TStandardColorMap::ClassInfo);
    EXPECT_EQ(XPStyle->GetControlClass(&Bar, nullptr), &TCustomActionControl::ClassInfo);
    EXPECT_STREQ(XPStyle->ClassName(), "TPlatformXPActionBarStyle");
}

TEST(ActionManager, TakesTheDefaultStyle)
{
    TActionManager Manager(nullptr);
    EXPECT_EQ(Manager.Style(), FindActnBarStyle(DefaultActnBarStyle()));
    EXPECT_EQ(Manager.Style(), XPStyle);
}

TEST(ActionManager, AnotherStyleRecreatesTheControlsThenTellsOnce)
{
    TRecordingStyle Recording("Recording");
    TActionManager Manager(nullptr);
    TCustomActionBar Bar(nullptr);
    // Told after the controls are made anew: it sees the new classes.
    struct TWatcher : TObject
    {
        void Count(TObject*)
        {
            ++Calls;
            // Reads the class of the first control at the moment of the event. Controls made anew
            // only after the event would still show the old class here.
            Seen = Bar->ControlCount() > 0 ? Bar->ActionControls(0)->ClassType() : nullptr;
        }
        TCustomActionBar* Bar = nullptr;
        TClass Seen = nullptr;
        int Calls = 0;
    } Counter;
    Counter.Bar = &Bar;
    Manager.OnStyleChanged = TNotifyEvent(&Counter, &TWatcher::Count);
    TActionBarItem* Entry = Manager.ActionBars().Add();
    Entry->Items().Add()->SetCaption("&File");
    Entry->Items().Add()->SetCaption("&Edit");
    // Attaching the bar is what builds the controls; until then the two items have none.
    Entry->SetActionBar(&Bar);
    EXPECT_EQ(Bar.ActionManager(), &Manager);
    EXPECT_EQ(Bar.ActionClient(), &Entry->Items());
    ASSERT_EQ(Bar.ControlCount(), 2);
    // Used only until the style changes, because SetStyle replaces the controls and this pointer
    // must not be followed after that.
    TCustomActionControl* Old = Bar.ActionControls(0);
    EXPECT_EQ(Old->ClassType(), &TCustomActionControl::ClassInfo);
    EXPECT_EQ(Entry->Items().ActionClients(0)->Control(), Old);
    EXPECT_EQ(Bar.ColorMap()->ClassType(), &TXPColorMap::ClassInfo);

    Manager.SetStyle(&Recording);
    EXPECT_EQ(Counter.Calls, 1);
    EXPECT_EQ(Counter.Seen, &TRecordingControl::ClassInfo);
    ASSERT_EQ(Bar.ControlCount(), 2);
    // Checks the links in both directions for each new control: control to item and bar, and item
    // back to control.
    for (int I = 0; I < 2; ++I) {
        EXPECT_EQ(Bar.ActionControls(I)->ClassType(), &TRecordingControl::ClassInfo);
        EXPECT_EQ(Bar.ActionControls(I)->ActionClient(), Entry->Items().ActionClients(I));
        EXPECT_EQ(Bar.ActionControls(I)->ActionBar(), &Bar);
        EXPECT_EQ(Entry->Items().ActionClients(I)->Control(), Bar.ActionControls(I));
    }
    TCustomActionControl* New = Bar.ActionControls(0);
    // Setting the style already in use does no work: the event count stays at 1 and the first
    // control is still the same object.
    Manager.SetStyle(&Recording);
    EXPECT_EQ(Counter.Calls, 1);
    EXPECT_EQ(Bar.ActionControls(0), New);
    Entry->SetActionBar(nullptr);
}

TEST(ActionManager, BarsAndActionsLeaveWhenFreed)
{
    TActionManager Manager(nullptr);
    auto* Action = new TAction(nullptr);
    Manager.AddAction(Action);
    // An action is held once however often it is added, so the count is 1 and a single delete
    // brings it to 0.
    Manager.AddAction(Action);
    EXPECT_EQ(Manager.ActionCount(), 1);
    delete Action;
    EXPECT_EQ(Manager.ActionCount(), 0);

    TActionBarItem* Entry = Manager.ActionBars().Add();
    Entry->Items().Add()->SetCaption("One");
    auto* Bar = new TCustomActionBar(nullptr);
    Entry->SetActionBar(Bar);
    // Deleting an attached bar clears the entry's pointer to it and the items' pointers to their
    // controls, while the entry and its items live on.
    delete Bar;
    EXPECT_EQ(Entry->ActionBar(), nullptr);
    EXPECT_EQ(Entry->Items().ActionClients(0)->Control(), nullptr);

    // The items go before the bar: the bar keeps no freed control.
    TCustomActionBar Other(nullptr);
    Entry->SetActionBar(&Other);
    EXPECT_EQ(Other.ControlCount(), 1);
    // Clearing the entries frees their items while the bar is still alive, so the bar has to drop
    // both its control and its pointer to the items.
    Manager.ActionBars().Clear();
    EXPECT_EQ(Other.ControlCount(), 0);
    EXPECT_EQ(Other.ActionClient(), nullptr);
}

TEST(ActionManager, ActionsKnowTheirManagerAndShowItsImages)
{
    TCustomImageList Images(nullptr, 16, 16);
    TBitmap Picture;
    Picture.SetSize(16, 16);
    ASSERT_EQ(Images.Add(&Picture, nullptr), 0);
    // Held by pointer so that it can be freed in the middle of the test, while the action and the
    // second manager still exist.
    auto First = std::make_unique<TActionManager>(nullptr);
    TActionManager Second(nullptr);
    TAction Action(nullptr);
    EXPECT_EQ(Action.ActionManager(), nullptr);
    EXPECT_EQ(Action.Images(), nullptr);

    First->AddAction(&Action);
    First->SetImages(&Images);
    EXPECT_EQ(Action.ActionManager(), First.get());
    EXPECT_EQ(Action.Images(), &Images);

    // One manager at a time: moving it takes it out of the first.
    Action.SetActionManager(&Second);
    EXPECT_EQ(Action.ActionManager(), &Second);
    EXPECT_EQ(First->ActionCount(), 0);
    EXPECT_EQ(Second.ActionCount(), 1);
    // The images come from the current manager, and Second has been given none.
    EXPECT_EQ(Action.Images(), nullptr);
    Second.RemoveAction(&Action);
    EXPECT_EQ(Action.ActionManager(), nullptr);
    EXPECT_EQ(Second.ActionCount(), 0);

    // A control shows the images of its item's action, whichever manager
    // holds the bar.
    First->AddAction(&Action);
    Action.SetImageIndex(0);
    TActionBarItem* Entry = Second.ActionBars().Add();
    Entry->Items().Add()->SetAction(&Action);
    TCustomActionBar Bar(nullptr);
    Entry->SetActionBar(&Bar);
    ASSERT_EQ(Bar.ControlCount(), 1);
    // The bar hangs on Second, which has no images, so the glyph can only come from First by way
    // of the action.
    EXPECT_TRUE(Bar.ActionControls(0)->HasGlyph());
    // The item keeps its action and image index; only the source of the images is gone, and the
    // existing control notices without being rebuilt.
    Action.SetActionManager(nullptr);
    EXPECT_FALSE(Bar.ActionControls(0)->HasGlyph());

    // A freed manager leaves its actions without one.
    First->AddAction(&Action);
    First.reset();
    EXPECT_EQ(Action.ActionManager(), nullptr);
    EXPECT_EQ(Action.Images(), nullptr);
    Entry->SetActionBar(nullptr);
}

TEST(ActionClientItems, HiddenItemsGetNoControlAndHidingHidesTheControl)
{
    TActionManager Manager(nullptr);
    TActionBarItem* Entry = Manager.ActionBars().Add();
    Entry->Items().Add()->SetCaption("Shown");
    TActionClientItem* Hidden = Entry->Items().Add();
    Hidden->SetCaption("Hidden");
    Hidden->SetVisible(false);
    TActionClientItem* Later = Entry->Items().Add();
    // The caption "-" turns an item into a separator, which still gets a control of its own.
    Later->SetCaption("-");
    TCustomActionBar Bar(nullptr);
    Entry->SetActionBar(&Bar);
    // Three items give two controls, since the hidden one is passed over; the separator therefore
    // sits at control index 1, not 2.
    ASSERT_EQ(Bar.ControlCount(), 2);
    EXPECT_EQ(Hidden->Control(), nullptr);
    EXPECT_TRUE(Bar.ActionControls(1)->Separator());
    const int Room = Bar.Width();

    // Hiding an item that already has a control only hides that control. It is dropped by the
    // RecreateControls call below, which takes the count from 2 to 1 and narrows the bar.
    Later->SetVisible(false);
    EXPECT_FALSE(Later->Control()->Visible());
    Bar.RecreateControls();
    EXPECT_EQ(Bar.ControlCount(), 1);
    EXPECT_LT(Bar.Width(), Room);
    Entry->SetActionBar(nullptr);
}

TEST(ActionClientItems, ChildrenParentsAndDefaults)
{
    TActionClients Top;
    TActionClientItem* File = Top.Add();
    EXPECT_FALSE(File->HasItems());
    EXPECT_FALSE(File->Unused());
    EXPECT_EQ(File->Color(), clDefault);
    EXPECT_EQ(File->ParentItem(), nullptr);
    // The first call to Items().Add() is what makes HasItems true; a new item reports no children.
    TActionClientItem* Open = File->Items().Add();
    EXPECT_TRUE(File->HasItems());
    EXPECT_EQ(Open->ParentItem(), File);
    EXPECT_EQ(File->Items().ParentItem(), File);
    Top.SetAutoHotKeys(false);
    EXPECT_FALSE(Top.AutoHotKeys());
}

TEST(ActionClientItems, SubclassFoundThroughInterfaceQuery)
{
    TActionClients Top(&TExtItem::ClassInfo);
    TActionClientItem* Item = Top.Add();
    // The child collection takes over the item class of the collection above it, so the nested
    // item is a TExtItem as well.
    TActionClientItem* Child = Item->Items().Add();
    IRecordingExt* Ext = Supports<IRecordingExt>(Child);
    ASSERT_NE(Ext, nullptr);
    EXPECT_EQ(Ext->Marker(), 42);
    TActionClients Plain;
    EXPECT_EQ(Supports<IRecordingExt>(Plain.Add()), nullptr);
    // The item class is checked when the collection is built: a plain collection item is refused
    // with an exception instead of failing later on Add.
    EXPECT_THROW(TActionClients(&TCollectionItem::ClassInfo), EInvalidOperation);
}

// Follows a change from the action's update event to the item and on to its control. The event
// sets caption, enabled, checked and shortcut together, and one UpdateFromAction call has to carry
// them all.
TEST(ActionClientItems, UpdateTakesTheActionsState)
{
    struct TUpdater : TObject
    {
        void Update(TObject* Sender)
        {
            auto* A = static_cast<TCustomAction*>(Sender);
            A->SetCaption("Updated");
            A->SetEnabled(false);
            A->SetChecked(true);
            A->SetShortCut(0x4000 | 'S');
        }
    } Updater;
    TAction Action(nullptr);
    Action.SetCaption("Before");
    Action.OnUpdate = TNotifyEvent(&Updater, &TUpdater::Update);
    TActionManager Manager(nullptr);
    TActionBarItem* Entry = Manager.ActionBars().Add();
    TActionClientItem* Item = Entry->Items().Add();
    Item->SetAction(&Action);
    // The caption is taken over as soon as the action is assigned; the update event has not run
    // yet, or it would read "Updated".
    EXPECT_EQ(Item->Caption(), "Before");
    TCustomActionBar Bar(nullptr);
    Entry->SetActionBar(&Bar);
    Item->UpdateFromAction();
    EXPECT_EQ(Item->Caption(), "Updated");
    EXPECT_FALSE(Item->Enabled());
    EXPECT_TRUE(Item->Checked());
    EXPECT_EQ(Item->ShortCut(), 0x4000 | 'S');
    EXPECT_FALSE(Item->Control()->Enabled());
    EXPECT_TRUE(Item->Control()->IsChecked());
    EXPECT_EQ(Item->Control()->Caption(), "Updated");
    Entry->SetActionBar(nullptr);
}

} // namespace
