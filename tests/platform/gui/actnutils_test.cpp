#include "actnutils.h"

#include "imglist.h"

#include <QImage>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

class TPage
{
public:
    TPage(int W, int H) : FBitmap(W, H)
    {
        FBitmap.Canvas().Brush().SetColor(clWhite);
        FBitmap.Canvas().FillRect(TRect(0, 0, W, H));
    }
    TCanvas& Canvas() { return FBitmap.Canvas(); }
    std::string Map(const std::map<TColor, char>& Legend)
    {
        std::string S;
        for (int Y = 0; Y < FBitmap.Height(); ++Y) {
            for (int X = 0; X < FBitmap.Width(); ++X) {
                const TColor C = FBitmap.Canvas().Pixels(X, Y);
                const auto It = Legend.find(C);
                S += It != Legend.end() ? It->second : C == clWhite ? '.' : '?';
            }
            S += '\n';
        }
        return S;
    }

private:
    TBitmap FBitmap;
};

TEST(ActionBarHelpers, CheckMark)
{
    TPage P(9, 9);
    DrawCheck(P.Canvas(), TPoint(1, 0), 7, clBlack);
    EXPECT_EQ(P.Map({{clBlack, '#'}}), ".........\n"
                                       ".......#.\n"
                                       "......##.\n"
                                       ".#...###.\n"
                                       ".##.###..\n"
                                       ".#####...\n"
                                       "..###....\n"
                                       "...#.....\n"
                                       ".........\n");
}

TEST(ActionBarHelpers, Arrows)
{
    const struct { TScrollDirection Direction; const char* Map; } Cases[] = {
        {sdDown, ".......\n.#####.\n..###..\n...#...\n.......\n.......\n.......\n"},
        {sdUp, ".......\n...#...\n..###..\n.#####.\n.......\n.......\n.......\n"},
        {sdRight, ".......\n.#.....\n.##....\n.###...\n.##....\n.#.....\n.......\n"},
        {sdLeft, ".......\n...#...\n..##...\n.###...\n..##...\n...#...\n.......\n"}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(static_cast<int>(C.Direction));
        TPage P(7, 7);
        DrawArrow(P.Canvas(), C.Direction, TPoint(1, 1), 3, clBlack);
        EXPECT_EQ(P.Map({{clBlack, '#'}}), C.Map);
    }
}

TEST(ActionBarHelpers, RaisedEdges)
{
    TPage P(6, 4);
    P.Canvas().Brush().SetColor(clGray);
    P.Canvas().FillRect(TRect(0, 0, 6, 4));
    DrawRaisedEdges(P.Canvas(), TRect(1, 1, 5, 3));
    EXPECT_EQ(P.Map({{clGray, '.'}, {ColorToRGB(clBtnHighlight), 'h'}, {ColorToRGB(clBtnShadow), 's'}}),
              "......\n"
              ".h..s.\n"
              ".h..s.\n"
              "......\n");
}

TEST(ActionBarHelpers, SilhouetteAndRowHeight)
{
    TCustomImageList List(nullptr, 4, 4);
    TBitmap Image(4, 4);
    Image.Canvas().Brush().SetColor(clFuchsia);
    Image.Canvas().FillRect(TRect(0, 0, 4, 4));
    Image.Canvas().Brush().SetColor(clRed);
    Image.Canvas().FillRect(TRect(1, 1, 3, 3));
    List.AddMasked(&Image, clFuchsia);
    TPage P(6, 6);
    List.DrawSilhouette(P.Canvas(), 1, 1, 0, clBlue);
    EXPECT_EQ(P.Map({{clBlue, 'b'}}), "......\n"
                                      "......\n"
                                      "..bb..\n"
                                      "..bb..\n"
                                      "......\n"
                                      "......\n");
    List.DrawSilhouette(P.Canvas(), 1, 1, 5, clBlue); // no such image: nothing
    TFont Font;
    TBitmap Page(10, 10);
    const int Height = MenuRowHeight(Page.Canvas(), Font);
    EXPECT_EQ(Height, std::max(Page.Canvas().TextHeight("Wg") + 8, 18));
    EXPECT_TRUE(MouseButtonsDown().Empty());
}

} // namespace
