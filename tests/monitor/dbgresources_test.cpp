#include "dbgresources.h"

#include "dbgexplorertree.h"
#include "dbgsvrtrace.h"

#include "apptest.h"
#include "monitortest.h"
#include "xmlhttpcaller.h"

#include "rscmngr.h"

#include "guitest.h"
#include "stdctrls.h"

#include "graphics.h"
#include "imglist.h"

#include "units.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The program's image folder for the length of a test, and the unit
// started inside it.
class TSysModelScope
{
public:
    TSysModelScope()
    {
        FPrevious = GlbResourceManager->Directory();
        GlbResourceManager->SetDirectory(std::string(RESOURCES_DIR) + "/");
        // The folder is set before the unit starts, because the unit makes its list from the
        // images found there.
        FMark = StartUnits({&UnitDbgResources});
    }
    ~TSysModelScope()
    {
        // The reverse of the constructor: the unit goes first, so the list is already freed when
        // the folder changes and is not reloaded from the former one.
        StopUnits(FMark);
        GlbResourceManager->SetDirectory(FPrevious);
    }
    // A copy would stop the same units and restore the folder a second time.
    TSysModelScope(const TSysModelScope&) = delete;
    TSysModelScope& operator=(const TSysModelScope&) = delete;

private:
    std::string FPrevious;
    // What StartUnits returned; StopUnits needs it to undo just that start.
    std::size_t FMark = 0;
};

// The pixels of one picture drawn by the list on white, with an overlay
// when Overlay is not negative.
QImage Drawn(TCustomImageList& List, int Index, int Overlay = -1)
{
    TBitmap Bitmap(16, 16);
    // The white ground gives transparent parts of a picture a known colour, so two results differ
    // only where the pictures do.
    Bitmap.Canvas().Brush().SetColor(clWhite);
    Bitmap.Canvas().FillRect(TRect(0, 0, 16, 16));
    if (Overlay < 0)
        List.Draw(Bitmap.Canvas(), 0, 0, Index, true);
    else
        List.DrawOverlay(Bitmap.Canvas(), 0, 0, Index, Overlay);
    // Copied because the bitmap ends with this function.
    return Bitmap.Image().copy();
}

} // namespace

TEST(SysModelImages, TheNameListCoversEveryIndexTheTreeUses)
{
    std::ifstream In(std::string(RESOURCES_DIR) + "/sysmodel.txt");
    int Names = 0;
    for (std::string Line; std::getline(In, Line);) {
        // Strips trailing blanks and the carriage return left by Windows line ends, which would
        // otherwise become part of the file name looked up.
        while (!Line.empty() && (Line.back() == '\r' || Line.back() == ' '))
            Line.pop_back();
        if (Line.empty() || Line[0] == '#')
            continue;
        SCOPED_TRACE(Line);
        EXPECT_TRUE(std::filesystem::exists(std::string(RESOURCES_DIR) + "/sysmodel/" + Line));
        ++Names;
    }
    // The highest index the tests expect in the tree is 55, and counting starts at 0, so at least
    // 56 names are needed.
    EXPECT_GE(Names, 56);
}

TEST(SysModelImages, MadeByTheUnitFromTheImageFoldersAndFreedWithIt)
{
    ASSERT_NE(GlbResourceManager, nullptr);
    {
        // The inner block ends this scope before the last check, which needs the unit already
        // stopped.
        TSysModelScope Scope;
        ASSERT_NE(GlbSysModelImages, nullptr);
        TClassImageList& List = *GlbSysModelImages;
        EXPECT_EQ(List.Width(), 16);
        EXPECT_EQ(List.Height(), 16);
        EXPECT_TRUE(List.ShareImages());
        EXPECT_EQ(List.Resource()->ResourceName(), "sysmodel");
        ASSERT_GE(List.Count(), 56);

        // The tree's pictures are its own, not the neutral one of unused indexes.
        const QImage Neutral = Drawn(List, 12);
        // The pictures the tree uses: 10 for a class, 13 for an instance, 54 for a session and 55
        // for a selected session.
        for (int Index : {10, 13, 54, 55}) {
            SCOPED_TRACE(Index);
            EXPECT_NE(Drawn(List, Index), Neutral);
        }
        EXPECT_NE(Drawn(List, 54), Drawn(List, 55));

        // Overlays 0 to 3 draw the picture of the same index over the image.
        for (int Overlay = 0; Overlay < 4; ++Overlay) {
            SCOPED_TRACE(Overlay);
            TBitmap Both(16, 16);
            Both.Canvas().Brush().SetColor(clWhite);
            Both.Canvas().FillRect(TRect(0, 0, 16, 16));
            // Builds the expected image by hand, base picture first and overlay second; the other
            // order would let the base cover the overlay.
            List.Draw(Both.Canvas(), 0, 0, 12, true);
            List.Draw(Both.Canvas(), 0, 0, Overlay, true);
            EXPECT_EQ(Drawn(List, 12, Overlay), Both.Image());
        }
        // A new image folder reloads the list.
        GlbResourceManager->SetDirectory(GlbResourceManager->Directory() + ";");
        EXPECT_GE(List.Count(), 56);
    }
    EXPECT_EQ(GlbSysModelImages, nullptr);
}

TEST(SysModelImages, TheExplorerTabShowsThePictures)
{
    // Declared first and so destroyed last: the form that shows the shared list is gone before the
    // unit frees it.
    TSysModelScope Scope;
    StandIn().Reset();
    TSettingsScope Settings;
    TScriptedDialogs Dialogs;
    TXMLRPCHttpRequest Caller;
    const std::string SessionURL = LogInAsAdmin(Caller);
    ASSERT_FALSE(SessionURL.empty());
    TdbgTraceForm Form(nullptr);
    Form.SetServerURL(SessionURL);
    Form.SetXMLRPCHttpRequest(&Caller);
    Form.Show();

    Form.RefreshExplorer();
    TExplorerTreeView& Tree = *Form.tvExplorer;
    EXPECT_EQ(Tree.Images(), GlbSysModelImages);
    TdbTreeNode* Session = Tree.Items().GetFirstNode();
    ASSERT_NE(Session, nullptr);
    EXPECT_EQ(Session->ImageIndex(), 54);
    EXPECT_EQ(Session->SelectedIndex(), 55);
    // Opens the levels one at a time, so that the instance and its picture are visible in the
    // screenshot taken later.
    Session->Expand(false);
    TdbTreeNode* Class = Session->GetFirstChild();
    ASSERT_NE(Class, nullptr);
    EXPECT_EQ(Class->ImageIndex(), 10);
    Class->Expand(false);
    TdbTreeNode* Instance = Class->GetFirstChild();
    ASSERT_NE(Instance, nullptr);
    EXPECT_EQ(Instance->ImageIndex(), 13);
    Instance->Expand(false);
    ASSERT_NE(Instance->GetFirstChild(), nullptr);
    Tree.SetSelected(Instance);

    // The session's picture is drawn left of its caption: somewhere in the
    // first rows there is the green of the person picture.
    const QImage Shot = Painted(&Form, "explorer-tab.png");
    bool Green = false;
    // Searches the left half only, where the tree's pictures are; both loops stop at the first
    // match.
    for (int Y = 0; Y < Shot.height() && !Green; ++Y)
        for (int X = 0; X < Shot.width() / 2 && !Green; ++X) {
            const QColor C = Shot.pixelColor(X, Y);
            // The low limits on red and blue keep out white and greys: (40, 150, 60) matches,
            // while (150, 150, 150) fails on red.
            Green = C.red() < 60 && C.green() > 130 && C.green() < 170 && C.blue() < 90;
        }
    EXPECT_TRUE(Green);
    EXPECT_TRUE(Dialogs.Errors().empty());
}
