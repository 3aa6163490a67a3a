/*
 * Checks the image lists, cursors and shared strings that exist once the program has started. The
 * image lists are global and reload when the manager's folders change, so the first test swaps
 * folders and puts the former setting back. The cursor test compares what the screen hands out
 * with the picture loaded directly from the program's resources.
 */
#include "startlists.h"

#include "forms.h"
#include "resources.h"

#include "testfiles.h"

#include <QCursor>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

void SaveBmp(const fs::path& File, int W, int H, Qt::GlobalColor Color)
{
    QImage Image(W, H, QImage::Format_RGB32);
    Image.fill(Color);
    Image.save(QString::fromStdString(File.string()), "BMP");
}

TEST(StartLists, CodeListsFollowTheImageFolders)
{
    ASSERT_NE(GlbCodeImages, nullptr);
    const TTempFolder Temp;
    const fs::path Root = Temp.Path();
    const std::string Previous = GlbResourceManager->Directory();
    fs::create_directories(Root / "empty");
    // An empty folder gives lists without pictures, yet the picture width stays 16; the counts
    // below depend on that width.
    GlbResourceManager->SetDirectory((Root / "empty").string());
    for (TResourceImageList* List : {GlbCodeImages, GlbCodeDisabledImages, GlbCodeLineImages}) {
        EXPECT_EQ(List->Count(), 0);
        EXPECT_EQ(List->Width(), 16);
        EXPECT_TRUE(List->ShareImages());
    }
    fs::create_directories(Root / "full");
    // A strip is cut into pictures 16 wide: 48 gives 3, 16 gives 1 and 32 gives 2.
    SaveBmp(Root / "full" / "syscode.bmp", 48, 16, Qt::red);
    SaveBmp(Root / "full" / "syscodedisabled.bmp", 16, 16, Qt::gray);
    SaveBmp(Root / "full" / "syscodeline.bmp", 32, 16, Qt::blue);
    GlbResourceManager->SetDirectory((Root / "full").string());
    EXPECT_EQ(GlbCodeImages->Count(), 3);
    EXPECT_EQ(GlbCodeDisabledImages->Count(), 1);
    EXPECT_EQ(GlbCodeLineImages->Count(), 2);
    GlbResourceManager->SetDirectory(Previous);
}

TEST(StartLists, WindowCursorsComeFromTheProgramResources)
{
    ASSERT_TRUE(Screen->HasCursor(crWinMover));
    ASSERT_TRUE(Screen->HasCursor(crWinStretcher));
    TPoint Hot;
    const QImage Expected = LoadProgramCursor("CURWINMOVER", Hot);
    EXPECT_EQ(Expected.width(), 32);
    const QCursor Cursor = QtCursorOf(crWinMover);
    EXPECT_EQ(Cursor.hotSpot(), QPoint(Hot.X, Hot.Y));
    // Both sides are brought to one pixel format, so a difference in storage does not count as a
    // difference in the picture.
    EXPECT_EQ(Cursor.pixmap().toImage().convertToFormat(QImage::Format_ARGB32),
              Expected.convertToFormat(QImage::Format_ARGB32));
    EXPECT_NE(QtCursorOf(crWinStretcher).pixmap().toImage().convertToFormat(QImage::Format_ARGB32),
              Expected.convertToFormat(QImage::Format_ARGB32));
    // A standard number stays a standard shape.
    EXPECT_THROW(Screen->SetCursorResource(crArrow, "CURWINMOVER"), Exception);
    EXPECT_THROW(Screen->SetCursorResource(-300, "NOSUCHCURSOR"), Exception);
}

TEST(StartLists, SharedStringsStartEmpty)
{
    ASSERT_NE(GlbSharedStrings, nullptr);
    EXPECT_EQ(GlbSharedStrings->Count(), 0);
}

} // namespace
