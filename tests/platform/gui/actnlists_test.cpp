/*
 * Checks list actions and shadow windows. A static list action holds its own texts, while a
 * virtual one asks event handlers for its count and texts; both keep a selected index. The shadow
 * test flips a global switch and turns it back on at the end, because it expects shadows to be on
 * when it starts.
 */
#include "actnlists.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <string>

namespace {

class TVirtualItems : public TObject
{
public:
    void GetCount(TObject*, int& Count) { Count = 3; }
    void GetItem(TObject*, int Index, std::string& Value) { Value = "item" + std::to_string(Index); }
    void Changed(TObject*) { ++Changes; }
    int Changes = 0;
};

TEST(ListActions, StaticAndVirtualTexts)
{
    TVirtualItems Source;
    TStaticListAction Static(nullptr);
    Static.Items().Add("alpha");
    Static.Items().Add("beta");
    Static.OnItemIndexChange = TNotifyEvent(&Source, &TVirtualItems::Changed);
    EXPECT_EQ(Static.ItemIndex(), -1);
    Static.SetItemIndex(1);
    // Choosing the index already set raises no event, and neither does the out-of-range 7 below,
    // so three calls leave Changes at 1.
    Static.SetItemIndex(1);
    EXPECT_EQ(Static.Text(Static.ItemIndex()), "beta");
    Static.SetItemIndex(7); // kept within the list
    EXPECT_EQ(Static.ItemIndex(), 1);
    EXPECT_EQ(Source.Changes, 1);

    TVirtualListAction Virtual(nullptr);
    EXPECT_EQ(Virtual.Count(), 0);
    Virtual.OnGetItemCount = TGetItemCountEvent(&Source, &TVirtualItems::GetCount);
    Virtual.OnGetItem = TGetVirtualItemEvent(&Source, &TVirtualItems::GetItem);
    EXPECT_EQ(Virtual.Count(), 3);
    EXPECT_EQ(Virtual.Text(2), "item2");
    // The handler would answer "item3" here, so the empty text shows that the index is checked
    // against the count of 3.
    EXPECT_EQ(Virtual.Text(3), "");
    Virtual.SetItemIndex(2);
    EXPECT_EQ(Virtual.ItemIndex(), 2);
}

TEST(ShadowWindows, ShownWhileShadowsAreOn)
{
    ASSERT_TRUE(ShadowsEnabled());
    TShadowWindow Shadow;
    Shadow.Show(Bounds(100, 50, 4, 80));
    EXPECT_TRUE(Shadow.Visible());
    EXPECT_EQ(Shadow.BoundsRect(), Bounds(100, 50, 4, 80));
    EXPECT_LT(Shadow.Widget()->windowOpacity(), 1.0);
    Shadow.Hide();
    EXPECT_FALSE(Shadow.Visible());
    SetShadowsEnabled(false);
    Shadow.Show(Bounds(100, 50, 4, 80));
    EXPECT_FALSE(Shadow.Visible());
    SetShadowsEnabled(true);
}

} // namespace
