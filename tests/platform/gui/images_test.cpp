/*
 * Checks that menus, tool bars, list views and trees show icons from a shared image list and drop
 * it once it is freed. One test builds a user of each kind on a form, assigns the list and an
 * image index, and reads the resulting Qt icon. It then deletes the list while the users still
 * live and expects their links to be null.
 */
#include "comctrls.h"
#include "forms.h"
#include "menus.h"

#include "imglist.h"

#include <QAction>
#include <QIcon>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// One red 16 x 16 image.
TCustomImageList* MakeImages(TComponent* Owner)
{
    auto* List = new TCustomImageList(Owner, 16, 16);
    TBitmap Image;
    Image.SetSize(16, 16);
    Image.Canvas().Brush().SetColor(clRed);
    Image.Canvas().FillRect(Rect(0, 0, 16, 16));
    List->Add(&Image, nullptr);
    return List;
}

TEST(ImageLists, MenusToolBarsListsAndTreesShowTheirImages)
{
    TForm Form(nullptr);
    TCustomImageList* Images = MakeImages(&Form);

    auto* Menu = new TPopupMenu(&Form);
    auto* Item = new TMenuItem(&Form);
    Item->SetCaption("Rafraichir");
    Item->SetImageIndex(0);
    Menu->Items()->Add(Item);
    EXPECT_TRUE(Item->QtAction()->icon().isNull());  // no list yet
    Menu->SetImages(Images);
    EXPECT_FALSE(Item->QtAction()->icon().isNull());

    auto* Bar = new TToolBar(&Form);
    Bar->SetParent(&Form);
    Bar->SetImages(Images);
    auto* Button = new TToolButton(&Form);
    Button->SetParent(Bar);
    Button->SetImageIndex(0);
    // Here the list came before the index, the reverse of the menu above; both orders must give an
    // icon.
    EXPECT_FALSE(static_cast<QToolButton*>(Button->Widget())->icon().isNull());

    auto* List = new TListView(&Form);
    List->SetParent(&Form);
    List->SetSmallImages(Images);
    TListItem* Row = List->Items()->Add();
    Row->SetImageIndex(0);
    EXPECT_FALSE(Row->QtItem()->icon(0).isNull());

    auto* Tree = new TTreeView(&Form);
    Tree->SetParent(&Form);
    TTreeNode* Node = Tree->Items()->AddChild(nullptr, "BASE1");
    Node->SetImageIndex(0);
    EXPECT_TRUE(Node->QtItem()->icon(0).isNull());
    // The node already exists with its index, so assigning the list has to refresh nodes added
    // earlier.
    Tree->SetImages(Images);
    EXPECT_FALSE(Node->QtItem()->icon(0).isNull());

    delete Images;  // the users let go of a freed list
    EXPECT_EQ(Menu->Images(), nullptr);
    EXPECT_EQ(Bar->Images(), nullptr);
    EXPECT_EQ(List->SmallImages(), nullptr);
    EXPECT_EQ(Tree->Images(), nullptr);
    EXPECT_TRUE(Item->QtAction()->icon().isNull());
}

} // namespace
