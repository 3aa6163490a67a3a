/*
 * Checks how TFont converts between point size and pixel height, reports changes and maps family
 * names to replacement fonts, and how TCanvas measures text with the result. The requested name
 * stays in the TFont, and the mapping shows in the Qt font made from it. The exact widths hold for
 * the Liberation and DejaVu families, so the tests need those fonts installed.
 */
#include "graphics.h"

#include <QFontInfo>
#include <QImage>

#include <gtest/gtest.h>

namespace {

TEST(Fonts, SizeAndHeightFollowTheResolution)
{
    TFont F;
    F.SetSize(10);
    // A negative height is the size of the characters in pixels: 10 points at 96 per inch are 10 *
    // 96 / 72 = 13.3, so -13. Backwards, 11 * 72 / 96 = 8.25 gives size 8.
    EXPECT_EQ(F.Height(), -13);
    EXPECT_EQ(F.Size(), 10);
    F.SetHeight(-11);
    EXPECT_EQ(F.Size(), 8);
    // A new resolution leaves the height alone and counts from the next SetSize: 10 * 120 / 72 =
    // 16.7, so -17.
    F.SetPixelsPerInch(120);
    EXPECT_EQ(F.Height(), -11);
    F.SetSize(10);
    EXPECT_EQ(F.Height(), -17);
}

// Counts change notifications.
class TCounter : public TObject
{
public:
    void Changed(TObject*) { ++Count; }
    int Count = 0;
};

TEST(Fonts, ChangesAreNotified)
{
    TFont F;
    TCounter Counter;
    F.OnChange = MakeMethod(&Counter, &TCounter::Changed);
    int& Changes = Counter.Count;
    F.SetName("Courier New");
    F.SetName("Courier New");
    F.SetStyle({fsBold});
    F.SetColor(clRed);
    F.SetSize(F.Size());
    // Five setter calls, three changes: the repeated name and the size the font already has must
    // not notify.
    EXPECT_EQ(Changes, 3);
}

TEST(Fonts, CourierNewTenMeasuresEightPixelsACharacter)
{
    QImage Image(200, 40, QImage::Format_RGB32);
    TCanvas Canvas(&Image);
    Canvas.Font().SetName("Courier New");
    Canvas.Font().SetSize(10);
    EXPECT_EQ(Canvas.TextWidth("M"), 8);
    EXPECT_EQ(Canvas.TextWidth("0123456789"), 80);
    // Twenty narrow letters at 8 pixels each: the font is monospaced and no fractions add up over
    // a long text.
    EXPECT_EQ(Canvas.TextWidth("iiiiiiiiiiiiiiiiiiii"), 160);
    EXPECT_EQ(QFontInfo(Canvas.Font().QtFont()).family().toStdString(), "Liberation Mono");
}

TEST(Fonts, MissingFamiliesFallBackToTheirMappedFamily)
{
    const struct { const char* Name; const char* Family; } Cases[] = {
        {"Courier New", "Liberation Mono"}, {"Verdana", "DejaVu Sans"}, {"MS Sans Serif", "Liberation Sans"},
        {"Tahoma", "Liberation Sans"}, {"DejaVu Sans Mono", "DejaVu Sans Mono"}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(MapFontFamily(C.Name), C.Family);
        TFont F;
        F.SetName(C.Name);
        // Name keeps what was asked for; the replacement appears only in the Qt font.
        EXPECT_EQ(F.Name(), C.Name);
        EXPECT_EQ(QFontInfo(F.QtFont()).family().toStdString(), C.Family);
    }
}

TEST(Fonts, TheDefaultDialogFontKeepsTheOriginalWidths)
{
    QImage Image(200, 40, QImage::Format_RGB32);
    TCanvas Canvas(&Image);
    const TFont& F = Canvas.Font();
    EXPECT_EQ(F.Name(), "MS Sans Serif");
    EXPECT_EQ(F.Size(), 8);
    EXPECT_EQ(QFontInfo(F.QtFont()).family().toStdString(), "Liberation Sans");
    // The original's 8-point dialog font averages under 6 pixels a letter:
    // its dialog units are 6 pixels across (the letters' average, rounded).
    const int Letters = Canvas.TextWidth("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // There are 52 letters, so Letters / 26 is twice the average width, and adding 1 before
    // halving rounds it: a total of 300 gives 11, then 6. Together with the next check this allows
    // totals from 286 to 311.
    EXPECT_EQ((Letters / 26 + 1) / 2, 6);
    EXPECT_LT(Letters, 6 * 52);
    // Text laid out for it fits: a padded percentage in a 60-pixel column,
    // a 70-pixel column title.
    EXPECT_LE(Canvas.TextWidth(" 100,00 %"), 50);
    EXPECT_LE(Canvas.TextWidth("  Transaction"), 64);
    EXPECT_LE(Canvas.TextWidth("Generalization"), 68);

    // Larger sizes shrink alike; other families draw at their size.
    TFont Big;
    Big.SetSize(10);
    // By the height rule 10 points would be 13 pixels; the default family is drawn at 12. Arial
    // below keeps the full 11 pixels of its default 8 points.
    EXPECT_EQ(Big.QtFont().pixelSize(), 12);
    TFont Arial;
    Arial.SetName("Arial");
    EXPECT_EQ(Arial.QtFont().pixelSize(), 11);
}

TEST(Fonts, TextMetricsGiveTheRowHeight)
{
    QImage Image(10, 10, QImage::Format_RGB32);
    TCanvas Canvas(&Image);
    Canvas.Font().SetName("Courier New");
    Canvas.Font().SetSize(10);
    const TTextMetric M = Canvas.TextMetrics();
    // The height is ascent plus descent; external leading is reported separately and is not part
    // of it.
    EXPECT_EQ(M.Height, M.Ascent + M.Descent);
    EXPECT_EQ(M.Height, Canvas.TextHeight("Tg"));
    EXPECT_GE(M.Height, 13);
    EXPECT_GE(M.ExternalLeading, 0);
    EXPECT_EQ(M.AveCharWidth, 8);
}

TEST(Fonts, PositiveHeightIsTheCellHeight)
{
    QImage Image(10, 10, QImage::Format_RGB32);
    TCanvas Canvas(&Image);
    Canvas.Font().SetName("DejaVu Sans");
    // A positive height includes ascent and descent, unlike the negative ones above, so the
    // letters themselves come out smaller than 20 pixels.
    Canvas.Font().SetHeight(20);
    EXPECT_NEAR(Canvas.TextMetrics().Height, 20, 1);
}

} // namespace
