#include "pageprnt.h"

#include "pgprnprg.h"
#include "printtest.h"
#include "uparsers.h"

#include "stdctrls.h"

#include "guitest.h"

#include "datetime.h"
#include "storedforms.h"
#include "streams.h"
#include "fmtsettings.h"
#include "format.h"
#include "ustring.h"

#include <QImage>
#include <QPainter>
#include <QPicture>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Opened as binary so that form feeds, newlines and stray bytes arrive unchanged. A file that
// cannot be opened gives an empty string, not an error, so a comparison with the expected text is
// what reports it.
std::string ReadFile(const std::string& Name)
{
    std::ifstream In(Name, std::ios::binary);
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
}

// A newline at the very end adds no empty last line: "a\nb\n" gives two lines, and an empty text
// gives none.
std::vector<std::string> SplitLines(const std::string& Text)
{
    std::vector<std::string> Lines;
    std::string Line;
    std::istringstream In(Text);
    while (std::getline(In, Line))
        Lines.push_back(Line);
    return Lines;
}

template <class E = EPagePrinter>
std::string RaisedText(const std::function<void()>& Call)
{
    // Only exceptions of type E are turned into text; one of another type leaves the function and
    // fails the test. When nothing is raised, the marker text takes the message's place, so a
    // comparison fails with a readable value.
    try {
        Call();
    } catch (const E& Error) {
        return Error.Message();
    }
    return "<nothing raised>";
}

// A page printer over a fake printer at 300 pixels per inch, A4, with
// quarter-inch offsets, so that the measures are exact. The shared printer
// is made anew around each test, against the test's fake service.
class PagePrinterTest : public PrintTest
{
protected:
    void SetUp() override
    {
        // The order matters. The global settings are saved before they are replaced, the fake
        // printer is described before the shared printer is made from it, and the page printer
        // comes last. The offsets of 6.35 mm are a quarter inch, exactly 75 pixels at 300 per
        // inch, which is why the expected values need no rounding allowance.
        FSavedSettings = FormatSettings();
        FormatSettings() = EnglishUSFormatSettings();
        Fake.Resolution = 300;
        Fake.OffsetLeftMm = Fake.OffsetTopMm = Fake.OffsetRightMm = Fake.OffsetBottomMm = 6.35;
        Fake.AddPrinter("Laser");
        Fake.DefaultName = "Laser";
        RestartSharedPrinter();
        P = std::make_unique<TPagePrinter>(nullptr);
    }
    void TearDown() override
    {
        // The page printer goes first, while the shared printer it works with still exists. The
        // global format settings come back last, so that the next test finds what this one found.
        P.reset();
        RestartSharedPrinter();
        FormatSettings() = FSavedSettings;
    }
    static void RestartSharedPrinter()
    {
        // Changes to the fake reach the shared printer only through this restart. A test that
        // alters resolution or offsets halfway has to drop its page printer, restart, and then
        // create a new one.
        UnitSysPrinters.Finalize();
        UnitSysPrinters.Initialize();
    }

    // The document Body writes, as the text file.
    std::string TextOf(const std::function<void(TPagePrinter&)>& Body)
    {
        // The file options are refused while a document is open, so they are set before BeginDoc
        // and cleared after EndDoc. The file is read only once the document has ended. Each call
        // writes the same name again, so the returned text holds the last document alone.
        const std::string Name = Dir.File("doc.txt");
        P->SetPrintToFile(true);
        P->SetFileName(Name);
        P->BeginDoc();
        Body(*P);
        P->EndDoc();
        P->SetPrintToFile(false);
        return ReadFile(Name);
    }
    int CharWidth() { return P->Canvas()->TextWidth("M"); }

    std::unique_ptr<TPagePrinter> P;
    TFormatSettings FSavedSettings;
};


// Counts the events it is bound to.
struct TCounter : TObject
{
    int Count = 0;
    void Hit(TObject*) { ++Count; }
};

// The sheet played on a white 300-dpi image of its recorded size.
std::unique_ptr<TBitmap> PlaySheet(TPrintPages* Page, int Sheet)
{
    // Pages count from 1 in GetPages, but the sheets of a page count from 0 here. The metafile
    // gives the size, so one recorded unit becomes one pixel of the bitmap.
    TMetafile* M = Page->getPage(Sheet)->PrintPage();
    auto B = std::make_unique<TBitmap>(M->Width(), M->Height());
    // 11811 dots per metre are 300 per inch (300 / 0.0254), so that text is played at the size it
    // was recorded for.
    B->Image().setDotsPerMeterX(11811);
    B->Image().setDotsPerMeterY(11811);
    B->Canvas().Brush().SetColor(clWhite);
    // The recording holds only what was drawn, so the paper has to be painted first; otherwise the
    // pixels between the strokes would have no defined colour.
    B->Canvas().FillRect(TRect{0, 0, M->Width(), M->Height()});
    M->Play(B->Canvas(), 0, 0);
    B->Canvas().Release();
    return B;
}

bool IsInk(TColor C)
{
    // All three colour bytes must be below the middle. Pale edges of smoothed letters and silver
    // lines (192 in each byte) do not count, and neither does a pure colour such as red, whose one
    // byte is 255.
    return C != -1 && (C & 0xFF) < 128 && ((C >> 8) & 0xFF) < 128 && ((C >> 16) & 0xFF) < 128;
}

// The first column from the left (or the right) holding ink in rows Top to
// Bottom - 1; -1 when none.
int InkColumn(TBitmap& B, int Top, int Bottom, bool FromRight = false)
{
    // Whole columns are searched one after another from the chosen side, with the rows cut to the
    // bitmap. The answer is a column counted from the left in both directions: on a bitmap 2329
    // wide, a search from the right starts at 2328.
    for (int I = 0; I < B.Width(); ++I) {
        const int X = FromRight ? B.Width() - 1 - I : I;
        for (int Y = std::max(0, Top); Y < std::min(Bottom, B.Height()); ++Y)
            if (IsInk(B.Canvas().Pixels(X, Y)))
                return X;
    }
    return -1;
}

// ---------------------------------------------------------------- geometry

TEST_F(PagePrinterTest, UnitsAndPixelsRoundHalvesToEven)
{
    EXPECT_EQ(P->MeasureUnitsToPixelsH(1), 300);
    EXPECT_EQ(P->MeasureUnitsToPixelsV(0.5), 150);
    // Half a pixel goes to the even neighbour: 0.5 gives 0, while 1.5 and 2.5 both give 2.
    // Rounding halves upwards would give 1, 2 and 3.
    EXPECT_EQ(P->MeasureUnitsToPixelsH(0.5 / 300), 0);
    EXPECT_EQ(P->MeasureUnitsToPixelsH(1.5 / 300), 2);
    EXPECT_EQ(P->MeasureUnitsToPixelsH(2.5 / 300), 2);
    EXPECT_DOUBLE_EQ(P->PixelsToMeasureUnitsH(150), 0.5);
    P->SetMeasureUnit(muMillimeters);
    EXPECT_EQ(P->MeasureUnitsToPixelsH(25.4), 300);
    EXPECT_EQ(P->MeasureUnitsToPixelsV(12.7), 150);
    EXPECT_DOUBLE_EQ(P->PixelsToMeasureUnitsV(150), 12.7);
}

TEST_F(PagePrinterTest, PageGeometryComesFromThePrinter)
{
    EXPECT_NEAR(P->PhysicalPageWidth(), 2479.0 / 300, 1e-9);
    EXPECT_NEAR(P->PhysicalPageHeight(), 3508.0 / 300, 1e-9);
    EXPECT_DOUBLE_EQ(P->GutterLeft(), 0.25);
    EXPECT_DOUBLE_EQ(P->GutterBottom(), 0.25);
    EXPECT_DOUBLE_EQ(P->MarginLeft(), 0.25);
    EXPECT_DOUBLE_EQ(P->MarginTop(), 0.25);
    EXPECT_EQ(P->UsableWidth(), 2179);
    EXPECT_EQ(P->UsableHeight(), 3358);
    // Margins are measured from the paper's edge, but the canvas starts at the printable area, 75
    // pixels further in. A left margin of one inch therefore takes 300 - 75 = 225 pixels, and a
    // top margin of 1.25 inches takes 375 - 75 = 300.
    P->SetMarginLeft(1);
    P->SetMarginTop(1.25);
    EXPECT_EQ(P->UsableWidth(), 2179 - 225);
    EXPECT_EQ(P->UsableHeight(), 3358 - 300);
    EXPECT_EQ(P->CanvasPosition(), (TPoint{225, 300}));
}

TEST_F(PagePrinterTest, MeasureUnitSwitchKeepsPhysicalWidths)
{
    P->SetMarginLeft(1);
    P->SetMarginRight(0.5);
    P->SetPageBorderOffset(0.5);
    P->SetDefaultColWidth(2);
    // Each column is an alignment mark (< left, > right, ^ centred) and a width in the current
    // unit. A change of unit has to rewrite the text itself, so 2 becomes 50.8 and 0.5 becomes
    // 12.7, and going back has to restore the first text without rounding remains.
    P->SetTableFormat("<1|>2|^0.5");
    P->SetMeasureUnit(muMillimeters);
    EXPECT_NEAR(P->MarginLeft(), 25.4, 1e-9);
    EXPECT_NEAR(P->MarginRight(), 12.7, 1e-9);
    EXPECT_NEAR(P->PageBorderOffset(), 12.7, 1e-9);
    EXPECT_NEAR(P->DefaultColWidth(), 50.8, 1e-9);
    EXPECT_EQ(P->TableFormat(), "<25.4|>50.8|^12.7");
    EXPECT_EQ(P->MeasureUnitsToPixelsH(P->MarginLeft()), 300);
    P->SetMeasureUnit(muInches);
    EXPECT_NEAR(P->MarginLeft(), 1, 1e-9);
    EXPECT_EQ(P->TableFormat(), "<1|>2|^0.5");
}

TEST_F(PagePrinterTest, MarginsAreClampedToTheGutters)
{
    // Each margin is bounded on its own: below by the gutter, above by the page less a gutter.
    // Left and right together may thus exceed the page; the layout then narrows them through
    // MarginsInUse and leaves these values alone.
    P->SetMarginLeft(0.1);
    EXPECT_DOUBLE_EQ(P->MarginLeft(), 0.25);
    P->SetMarginBottom(-3);
    EXPECT_DOUBLE_EQ(P->MarginBottom(), 0.25);
    P->SetMarginTop(100);
    EXPECT_NEAR(P->MarginTop(), P->PhysicalPageHeight() - 0.25, 1e-9);
    P->SetMarginRight(100);
    EXPECT_NEAR(P->MarginRight(), P->LogicalPageWidth() - 0.25, 1e-9);
}

TEST_F(PagePrinterTest, SettingsAreRefusedWhileADocumentIsWritten)
{
    P->BeginDoc();
    const struct { std::function<void()> Call; std::string_view Text; } Cases[] = {
        {[&] { P->SetMarginTop(1); }, "Unable to change top margin while printing"},
        {[&] { P->SetMarginBottom(1); }, "Unable to change bottom margin while printing"},
        {[&] { P->SetMarginLeft(1); }, "Unable to change left margin while printing"},
        {[&] { P->SetMarginRight(1); }, "Unable to change right margin while printing"},
        {[&] { P->SetOrientation(poLandscape); }, "Unable to change orientation while printing"},
        {[&] { P->SetPaperSize(A5); }, "Unable to change paper size while printing"},
        {[&] { P->SetPrintToFile(true); }, "Can't change PrintToFile while printing"},
        {[&] { P->SetFileName("x"); }, "Can't change FileName while printing"},
        {[&] { P->SetMetaFile("x"); }, "Can't change MetaName while printing"},
        {[&] { P->Clear(); }, "Can't clear contents while printing"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(RaisedText(C.Call), C.Text);
    // The refused setter must leave the old value in place, and the same call must work again as
    // soon as the document has ended.
    EXPECT_DOUBLE_EQ(P->MarginTop(), 0.25);
    P->EndDoc();
    P->SetMarginTop(1);
    EXPECT_DOUBLE_EQ(P->MarginTop(), 1);
}

TEST_F(PagePrinterTest, OrientationAndPaperGoToTheSharedPrinter)
{
    P->SetOrientation(poLandscape);
    EXPECT_EQ(SharedPrinter()->Orientation(), poLandscape);
    EXPECT_TRUE(P->Properties()->Landscape());
    EXPECT_NEAR(P->PhysicalPageWidth(), 3508.0 / 300, 1e-9);
    P->SetPaperSize(A5);
    EXPECT_EQ(P->PaperSize(), A5);
    // Properties and Orientation are two ways to one setting, so a change made through the first
    // has to show in the second.
    P->Properties()->SetLandscape(false);
    EXPECT_EQ(P->Orientation(), poPortrait);
}

TEST_F(PagePrinterTest, LineHeightsFollowTheSpacing)
{
    // One line is 42 pixels high, and the spacings multiply it by a half, one, one and a half, and
    // two. The last entry, lsNoSpace, gives the double height as well.
    const struct { TLineSpacing Spacing; int Height; } Cases[] = {
        {lsHalfSpace, 21}, {lsSingleSpace, 42}, {lsSingleAndAHalf, 63}, {lsDoubleSpace, 84}, {lsNoSpace, 84}};
    for (const auto& C : Cases) {
        P->SetLineSpacing(C.Spacing);
        EXPECT_EQ(P->LineSpace(), C.Height) << C.Spacing;
    }
}

TEST_F(PagePrinterTest, DoubleSpacingHalvesTheLinesOfAPage)
{
    const auto LinesOnFirstPage = [&](TLineSpacing Spacing) {
        P->SetLineSpacing(Spacing);
        P->BeginDoc();
        int Lines = 0;
        // The loop stops at the write that opens page 2, so the count includes the line that
        // filled the first page.
        while (P->PageCount() < 2) {
            P->WriteLine("line");
            ++Lines;
        }
        P->EndDoc();
        return Lines;
    };
    const int Single = LinesOnFirstPage(lsSingleSpace);
    const int Double = LinesOnFirstPage(lsDoubleSpace);
    // The usable height of 3358 pixels holds 79 lines of 42 (3318 pixels), but not 80 (3360). At
    // double spacing 84 goes into it 39 times, which is what half of 79 gives in whole numbers.
    EXPECT_EQ(Single, 79);
    EXPECT_NEAR(Double, Single / 2, 1);
}

// Replaces the base SetUp without calling it, because that one adds a printer. TearDown is
// inherited, so this SetUp has to save the format settings and create the page printer itself, and
// the fake must answer "none" before the shared printer is restarted.
class NoPrinterTest : public PagePrinterTest
{
protected:
    void SetUp() override
    {
        FSavedSettings = FormatSettings();
        FormatSettings() = EnglishUSFormatSettings();
        Fake.DefaultAnswer = dpaNone;
        RestartSharedPrinter();
        P = std::make_unique<TPagePrinter>(nullptr);
    }
};

TEST_F(NoPrinterTest, GeometryFallsBack)
{
    EXPECT_EQ(P->Title(), "<Unknown>");
    P->SetTitle("ignored");
    EXPECT_EQ(P->Title(), "<Unknown>");
    EXPECT_EQ(P->Orientation(), poPortrait);
    // Without a printer there are two fallback papers, 8.5 by 11 inches and 210 by 297
    // millimetres. Changing the unit changes the paper: 8.5 inches do not become 215.9 mm.
    EXPECT_DOUBLE_EQ(P->PhysicalPageWidth(), 8.5);
    EXPECT_DOUBLE_EQ(P->PhysicalPageHeight(), 11);
    EXPECT_DOUBLE_EQ(P->GutterLeft(), 0.25);
    EXPECT_DOUBLE_EQ(P->AvailablePageWidth(), 8);
    EXPECT_DOUBLE_EQ(P->AvailablePageHeight(), 10.5);
    EXPECT_EQ(P->MeasureUnitsToPixelsH(1), 300);
    P->SetMeasureUnit(muMillimeters);
    EXPECT_DOUBLE_EQ(P->PhysicalPageWidth(), 210);
    EXPECT_DOUBLE_EQ(P->PhysicalPageHeight(), 297);
    EXPECT_DOUBLE_EQ(P->GutterTop(), 6);
    EXPECT_DOUBLE_EQ(P->AvailablePageHeight(), 284);
    // A document still lays out.
    P->BeginDoc();
    P->WriteLine("text");
    P->EndDoc();
    EXPECT_EQ(P->PageCount(), 1);
}

// ---------------------------------------------------------------- lines

TEST_F(PagePrinterTest, AlignedLinesInTheTextFile)
{
    // 25 pixels a character, 2179 usable: 87 characters.
    const std::string Text = TextOf([](TPagePrinter& D) {
        D.WriteLine("left");
        D.WriteLineAligned(taRightJustify, "abc");
        D.WriteLineAligned(taCenter, "ab");
        D.WriteLine(std::string(100, 'x'));
    });
    // 87 characters of 25 pixels fit into 2179. Three right-aligned letters get 84 blanks before
    // them; two centred ones get 42, as (2179 - 50) / 2 = 1064 pixels hold 42 whole blanks, and
    // nothing is added behind them. The line of 100 letters is cut at 87.
    EXPECT_EQ(Text, "left\n" + std::string(84, ' ') + "abc\n" + std::string(42, ' ') + "ab\n" + std::string(87, 'x') +
                        "\n");
    // WriteLineAligned applies its alignment to its own line only.
    EXPECT_EQ(P->Alignment(), taLeftJustify);
}

TEST_F(PagePrinterTest, RightAlignedLineEndsAtTheUsableWidthAndCentringLeavesTheSmallerHalfLeft)
{
    // Grid lines would count as ink at the edges, and the search for the outermost column would
    // find them instead of the letters.
    P->Properties()->SetGridMode(tgmNone);
    P->BeginDoc();
    P->WriteLineAligned(taRightJustify, "abc");
    P->WriteLineAligned(taCenter, "ab");
    P->EndDoc();
    auto B = PlaySheet(P->GetPages(1), 0);
    const int Right = InkColumn(*B, 0, 42, true);
    // The last letter has a little white on its right, so the ink may end up to 6 pixels before
    // the usable width, but never past it.
    EXPECT_LE(Right, 2179);
    EXPECT_GE(Right, 2179 - 6);
    const int Left = InkColumn(*B, 42, 84);
    const int CentreRight = InkColumn(*B, 42, 84, true);
    // (2179 - 50) / 2 = 1064 free pixels on the left, 1065 on the right.
    EXPECT_NEAR(Left, 1064, 4);
    EXPECT_NEAR(2179 - CentreRight, 1065, 4);
}

TEST_F(PagePrinterTest, LongLinesAreCutOrWrapped)
{
    const std::string Words = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi "
                              "rho sigma tau upsilon";
    // The words up to "rho" are exactly 87 characters long. Without wrapping the line is cut there
    // and the rest is lost; with wrapping the rest goes to a second line and the blank at the
    // break disappears.
    EXPECT_EQ(TextOf([&](TPagePrinter& D) { D.WriteLine(Words); }), Words.substr(0, 87) + "\n");
    P->Properties()->SetWordWrap(true);
    EXPECT_EQ(TextOf([&](TPagePrinter& D) { D.WriteLine(Words); }),
              "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho\n"
              "sigma tau upsilon\n");
    // Continued writing keeps the break character.
    EXPECT_EQ(TextOf([&](TPagePrinter& D) {
                  // Five characters already stand on the line. "omicron" and its blank bring it to
                  // 86, so "pi" no longer fits and moves to the next line.
                  D.Write("12345");
                  D.Write(Words);
              }),
              "12345alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron \n"
              "pi rho sigma tau upsilon");
}

TEST_F(PagePrinterTest, OneCharacterWiderThanThePageIsDrawnWhole)
{
    P->Font().SetSize(1000);
    P->BeginDoc();
    P->Write("W");
    // Cutting to the page width has to take at least one character, or a single letter wider than
    // the page could never be written at all.
    EXPECT_GT(P->CurrentX(), P->UsableWidth());
    P->EndDoc();
}

TEST_F(PagePrinterTest, TextOfAnyBytesIsCutInsideItself)
{
    // Stray continuation bytes (alone and after a character), cut
    // sequences, and bytes that UTF-8 never holds: each counts as one
    // character.
    const std::string Cases[] = {std::string(300, '\x87'), "A" + std::string(300, '\x80'),
                                 std::string(300, '\xCF'), std::string(300, '\xFF'), [] {
                                     std::string Halves;
                                     for (int I = 0; I < 150; ++I)
                                         Halves += "\xE2\x82";
                                     return Halves;
                                 }()};
    for (const std::string& Text : Cases) {
        SCOPED_TRACE(testing::PrintToString(Text.substr(0, 4)));
        // A fresh printer for each case, as the header, footer, title and two sheets set further
        // down would otherwise remain for the next text.
        P = std::make_unique<TPagePrinter>(nullptr);
        const std::string Cut = TextOf([&](TPagePrinter& D) { D.WriteLine(Text); });
        ASSERT_GE(Cut.size(), 2u);
        EXPECT_EQ(Cut.back(), '\n');
        EXPECT_LT(Cut.size() - 1, Text.size());
        // What was written must be an unchanged beginning of the text: shorter than the whole, and
        // with no byte replaced or added.
        EXPECT_TRUE(Text.starts_with(Cut.substr(0, Cut.size() - 1)));

        // The same bytes now pass through the other places that measure or cut text: header and
        // footer, title, both ways of writing a line, and word wrap. These calls compare nothing;
        // the case passes when none of them raises.
        P->SetFriendlyHeader(Text);
        P->SetFriendlyFooter("&l&i&r" + Text);
        P->SetTitle(Text);

        P->SetPageHorz(2);
        P->BeginDoc();
        P->WriteLine(Text);
        P->Write(Text);
        P->Properties()->SetWordWrap(true);
        P->WriteLine(Text);
        P->Properties()->SetWordWrap(false);
        TPrintPages* Page = P->GetPages(1);
        // Starts 60 pixels before the right edge of the first sheet, so the text has to be divided
        // at the edge between the sheets as well.
        Page->TextOut(Page->getPage(0)->Width() - 60, 400, 0, Text);
        P->EndDoc();
    }
}

TEST_F(PagePrinterTest, PrevLineAndEndOfPage)
{
    P->BeginDoc();
    // At the top of a page there is no line to go back to, so the call answers false and moves
    // nothing.
    EXPECT_FALSE(P->PrevLine());
    EXPECT_EQ(P->LineNumber(), 0);
    P->WriteLine("one");
    EXPECT_EQ(P->LineNumber(), 1);
    EXPECT_TRUE(P->PrevLine());
    EXPECT_EQ(P->LineNumber(), 0);
    EXPECT_EQ(P->CurrentY(), 0);
    EXPECT_FALSE(P->EndOfPage());
    while (!P->EndOfPage())
        P->NewLine();
    // EndOfPage answers true before the page really turns: at that moment at most two line heights
    // are left.
    EXPECT_GE(P->CurrentY() + 2 * P->LineSpace(), P->UsableHeight());
    P->EndDoc();
}

TEST_F(PagePrinterTest, LinesStartPagesAndRaiseEvents)
{
    TCounter Lines, Pages;
    P->OnNewLine = TNotifyEvent(&Lines, &TCounter::Hit);
    P->OnNewPage = TNotifyEvent(&Pages, &TCounter::Hit);
    P->BeginDoc();
    // BeginDoc opens the first page and raises the event for it, so handlers must be bound before
    // the document begins.
    EXPECT_EQ(Pages.Count, 1);
    for (int I = 0; I < 200; ++I)
        P->WriteLine("line " + IntToStr(I));
    P->EndDoc();
    EXPECT_EQ(Lines.Count, 200);
    // With 79 lines to a page, 200 lines fill two pages and put 42 on the third. The page breaks
    // raise no line events of their own, so the line count stays at 200.
    EXPECT_EQ(Pages.Count, 3);
    EXPECT_EQ(P->PageCount(), 3);
    // When the document ends, the current page goes back to the first one, whatever page was
    // written last.
    EXPECT_EQ(P->PageNumber(), 1);
}

TEST_F(PagePrinterTest, TextFilePagesAreSeparatedByFormFeeds)
{
    const std::string Text = TextOf([](TPagePrinter& D) {
        D.WriteLine("one");
        D.NewPage();
        D.Write("tw");
        D.Write("o");
        D.NewLine();
    });
    // The form feed is followed by a newline of its own, so the next page's text starts on a new
    // line. The two Write calls join into one word, since only NewLine ends their line.
    EXPECT_EQ(Text, "one\n\f\ntwo\n");
}

TEST_F(PagePrinterTest, TabsExpandToTheTabSize)
{
    P->SetTabSize(4);
    // A tab fills up to the next multiple of the tab size instead of adding a fixed number of
    // blanks: "a" gets three to reach column 4, and "bc" gets two to reach column 8.
    EXPECT_EQ(TextOf([](TPagePrinter& D) { D.WriteLine("a\tbc\td"); }), "a   bc  d\n");
}

// ---------------------------------------------------------------- tables

TEST_F(PagePrinterTest, TableColumnsInTheTextFile)
{
    // 1 inch: 300 pixels, 12 characters; the padding (6 pixels) is below a blank.
    P->SetTableFormat("<1|>1|^1");
    const std::string Text = TextOf([](TPagePrinter& D) {
        D.WriteTableLine("a|b", true);
        D.WriteTableLine("x\ny|z|c", true);
        D.WriteTableLine("1|2|3|4", true);
    });
    const std::string Blank12(12, ' ');
    // A filled cell comes out 11 characters wide here, as 300 pixels less the 6 of padding hold 11
    // characters of 25. The empty third cell takes the full 12. A newline inside a cell continues
    // it on a further row, on which the other columns are blank. The fourth cell of the last line
    // has no column in the format and is left out.
    EXPECT_EQ(Text, "a" + std::string(10, ' ') + std::string(10, ' ') + "b" + std::string(12, ' ') + "\n" +  //
                        "x" + std::string(10, ' ') + std::string(10, ' ') + "z" + std::string(5, ' ') + "c" +
                        std::string(5, ' ') + "\n" +  //
                        "y" + std::string(10, ' ') + std::string(11, ' ') + std::string(12, ' ') + "\n" +  //
                        "1" + std::string(10, ' ') + std::string(10, ' ') + "2" + std::string(5, ' ') + "3" +
                        std::string(5, ' ') + "\n");
}

TEST_F(PagePrinterTest, WrappedCellContinuesWithItsBlank)
{
    P->Properties()->SetWordWrap(true);
    P->SetTableFormat("<1");
    const std::string Text = TextOf([](TPagePrinter& D) { D.WriteTableLine("aaaa bbbb cc dd", true); });
    // "aaaa bbbb cc" is 12 characters and fills the column's 300 pixels completely. Unlike a plain
    // wrapped line, the cell keeps the blank at the break, so the second row starts with it and is
    // then filled up to 11 characters.
    EXPECT_EQ(Text, "aaaa bbbb cc\n dd" + std::string(8, ' ') + "\n");
}

TEST_F(PagePrinterTest, TableFormatTokens)
{
    P->SetDefaultColWidth(2);
    P->SetTokenSeparator(";");
    P->SetTableFormat("<1;>2.5;^;7;;x");
    // The format is rewritten in one standard form: the separator becomes "|", a missing mark
    // becomes "<", and a width that is missing or cannot be read becomes the default of 2. The
    // bare 7 takes the default here, while the header format further down keeps the 3 of its bare
    // number.
    EXPECT_EQ(P->TableFormat(), "<1|>2.5|^2|<2|<2|<2");
    P->SetTokenSeparator("|");
    P->SetTableFormat("");
    // Even an empty format leaves one column, of the default width, so there is a column to write
    // in.
    EXPECT_EQ(P->TableFormat(), "<2");
    P->SetTableFormat("^-1.5");
    EXPECT_EQ(P->TableFormat(), "^-1.5");
    P->SetHeaderFormat("^|3|x4|>");
    EXPECT_EQ(P->HeaderFormat(), "^2|<3|<2|>2");
}

TEST_F(PagePrinterTest, InlineTokensInTheTextFile)
{
    P->SetTableFormat("<1|<2");
    const std::string Style = P->FontStyleToken({fsBold});
    const std::string Text = TextOf([&](TPagePrinter& D) {
        // A style token alone is text: only cells longer than 9 characters take it.
        D.WriteTableLine(Style + "|" + Style + "abc", true);
        D.WriteTableLine(D.IndentToken(1) + "x|" + std::string(1, '\x02') + "Ry", true);
    });
    const std::vector<std::string> Lines = SplitLines(Text);
    ASSERT_EQ(Lines.size(), 2u);
    // The first cell is nothing but the token, exactly 9 characters, and stays as text. The second
    // is 12 characters long, so its token is taken out and the style may not be found again behind
    // the first.
    EXPECT_EQ(Lines[0].substr(0, 9), Style);
    EXPECT_EQ(Lines[0].find(Style, 9), std::string::npos);
    EXPECT_NE(Lines[0].find("abc"), std::string::npos);
    // The indent of 1 inch and the padding: 306 pixels, 12 blanks.
    EXPECT_EQ(Lines[1].substr(0, 13), std::string(12, ' ') + "x");
    EXPECT_NE(Lines[1].find("y"), std::string::npos);
}

TEST_F(PagePrinterTest, RtfCellsPrintTheirPlainText)
{
    P->SetTableFormat("<3");
    const std::string Text = TextOf([](TPagePrinter& D) { D.WriteTableLine("{\\rtf1\\ansi Hello}", true); });
    EXPECT_EQ(Text.substr(0, 5), "Hello");
}

TEST_F(PagePrinterTest, ColumnTitlesRepeatOnEachPageUntilANewDocumentPage)
{
    P->SetTableFormat("<1|<1");
    const std::string Text = TextOf([](TPagePrinter& D) {
        D.WriteTableColumns("Name|Value");
        D.WriteTableLine("a|1", true);
        // NewPage writes the column titles again at the top of the page, while NewDocumentPage
        // forgets them. The third page therefore starts directly with its own line.
        D.NewPage();
        D.WriteTableLine("b|2", true);
        D.NewDocumentPage();
        D.WriteTableLine("c|3", true);
    });
    std::vector<std::string> Pages;
    for (std::size_t Start = 0;;) {
        const std::size_t FF = Text.find('\f', Start);
        Pages.push_back(Text.substr(Start, FF == std::string::npos ? std::string::npos : FF - Start));
        if (FF == std::string::npos)
            break;
        // Skips the form feed and also the newline written after it, so that each piece starts
        // with the page's first character.
        Start = FF + 2;
    }
    ASSERT_EQ(Pages.size(), 3u);
    EXPECT_EQ(Pages[0].substr(0, 4), "Name");
    EXPECT_EQ(Pages[1].substr(0, 4), "Name");
    EXPECT_EQ(Pages[2].substr(0, 1), "c");
}

TEST_F(PagePrinterTest, HeaderPageColumnsAreAsWideAsTheirWidestTexts)
{
    TStringList Entries;
    Entries.Add("Name|Moniteur");
    Entries.Add("Version|1.0");
    P->SetTableFormat("<1");
    const std::string Text = TextOf([&](TPagePrinter& D) { D.WriteHeaderPage(&Entries); });
    // "Version" is 175 pixels, the first column as wide; the second starts there.
    EXPECT_EQ(Text, "Name  Moniteur\nVersion1.0    \n\f\n");
    // The header page sets column widths of its own; the caller's table format and grid mode have
    // to be in force again afterwards.
    EXPECT_EQ(P->TableFormat(), "<1");
    EXPECT_EQ(P->Properties()->GridMode(), tgmFullGrid);
}

// Grid lines and colours drawn on the page.
TEST_F(PagePrinterTest, GridModesAndColoursOnThePage)
{
    P->SetTableFormat("<1|<1");
    // The line under test is the middle one of three, so its upper and lower edges are lines
    // inside the table and not part of the outer frame.
    const auto Draw = [&](TExporterGridMode Mode, const std::string& Line) {
        P->Properties()->SetGridMode(Mode);
        P->BeginDoc();
        P->WriteTableLine("a|b", false);
        P->WriteTableLine(Line, false);
        P->WriteTableLine("e|f", false);
        P->EndDoc();
        return PlaySheet(P->GetPages(1), 0);
    };
    // Between the two columns (x 300) on the middle line (y 42 to 84).
    const auto VerticalInk = [](TBitmap& B, int X) {
        // Row 63 is halfway down the middle line, away from the horizontal lines. Three pixels to
        // either side allow for the pen's width and for the place of the line.
        for (int Dx = -3; Dx <= 3; ++Dx)
            if (IsInk(B.Canvas().Pixels(X + Dx, 63)))
                return true;
        return false;
    };
    auto None = Draw(tgmNone, "c|d");
    EXPECT_FALSE(VerticalInk(*None, 300));
    EXPECT_FALSE(VerticalInk(*None, 0));
    auto Frame = Draw(tgmSimpleFrame, "c|d");
    EXPECT_TRUE(VerticalInk(*Frame, 0));
    EXPECT_FALSE(VerticalInk(*Frame, 300));
    // Two columns of 300 pixels end at 600, where the frame's right side stands.
    EXPECT_TRUE(VerticalInk(*Frame, 600));
    // The token at the start of the second cell adds a vertical line between these two cells,
    // although the grid mode draws only the outer frame.
    auto Kind = Draw(tgmSimpleFrame, "c|\x02Rd");
    EXPECT_TRUE(VerticalInk(*Kind, 300));
    auto Vert = Draw(tgmSimpleFrameAndVertLine, "c|d");
    EXPECT_TRUE(VerticalInk(*Vert, 300));
    auto Full = Draw(tgmFullGrid, "c|d");
    EXPECT_TRUE(VerticalInk(*Full, 300));
    // The line between two rows may be drawn on the last row of pixels of one or the first of the
    // next, so both are accepted.
    EXPECT_TRUE(IsInk(Full->Canvas().Pixels(150, 42)) || IsInk(Full->Canvas().Pixels(150, 41)));
    auto Horz = Draw(tgmSimpleFrameAndHorzLine, "c|d");
    EXPECT_FALSE(VerticalInk(*Horz, 300));
    EXPECT_TRUE(IsInk(Horz->Canvas().Pixels(450, 42)) || IsInk(Horz->Canvas().Pixels(450, 43)));

    // Colours: the row background across the usable width, the cell's own
    // background, and the second row text colour winning.
    P->Properties()->SetPrintColors(true);
    // Tokens at the start of a cell set the colours and are not printed. "WWW" covers only the
    // first 75 pixels, so x 250 shows the row's background, and x 590 lies in the second column
    // behind its short text.
    auto Colours = Draw(tgmNone, P->RowBackColorToken(clRed) + P->RowTextColorToken(clBlue) +
                                     P->RowTextColorToken(clGreen) + "WWW|" + P->CellBackColorToken(clYellow) + "d");
    EXPECT_EQ(Colours->Canvas().Pixels(250, 50), clRed);
    EXPECT_EQ(Colours->Canvas().Pixels(590, 50), clYellow);
    bool Green = false, Blue = false;
    for (int X = 0; X < 100; ++X)
        for (int Y = 42; Y < 84; ++Y) {
            // Looks for pixels of exactly the asked colour; smoothed letter edges are mixtures and
            // match neither of the two.
            Green = Green || Colours->Canvas().Pixels(X, Y) == clGreen;
            Blue = Blue || Colours->Canvas().Pixels(X, Y) == clBlue;
        }
    EXPECT_TRUE(Green);
    EXPECT_FALSE(Blue);
}

// ---------------------------------------------------------------- header and footer

TEST_F(PagePrinterTest, FriendlyTexts)
{
    // Each section of a friendly text becomes one column. Two sections share the printable width
    // in halves, the &l one aligned left and the &r one right, and the codes &i and &p turn into
    // the title and page macros.
    const double Half = P->PrintableWidth() / 2;
    P->SetFriendlyHeader("&l&i&rPage &p");
    EXPECT_EQ(P->Header(), "{$TITLE}|Page {$PAGE}");
    EXPECT_EQ(P->HeaderFormat(), "<" + FloatToStrF(Half, ffFixed, 8, 2) + "|>" + FloatToStrF(Half, ffFixed, 8, 2));
    EXPECT_EQ(P->Properties()->HeaderText(), "{$TITLE}|Page {$PAGE}");

    // The clock may tick during the call: the moment before or the one after.
    const auto FooterAt = [](TDateTime T) { return FormatDateTime("ddddd", T) + "|" + FormatDateTime("t", T); };
    // The footer takes date and time when it is set, as finished text and not as macros. It is
    // therefore compared with the time just before and just after the call.
    const TDateTime Before = Now();
    P->SetFriendlyFooter("&l&d&r&t");
    const TDateTime After = Now();
    EXPECT_TRUE(P->Footer() == FooterAt(Before) || P->Footer() == FooterAt(After)) << P->Footer();

    P->SetFileName("/tmp/reports.d/list.txt");
    // An unknown code becomes one blank. In "&&&" the first two give a single ampersand and the
    // last, with nothing behind it, disappears. &f gives the name without its folder, &F the whole
    // path, and a text of one section gives one column.
    const struct { std::string_view Code, Text; } Cases[] = {
        {"Hello &p", "Hello {$PAGE}"}, {"a&zb", "a b"}, {"&&&", "&"}, {"&f|&F", "list.txt|/tmp/reports.d/list.txt"},
        {"&c&i", "{$TITLE}"}};
    for (const auto& C : Cases) {
        P->SetFriendlyHeader(C.Code);
        EXPECT_EQ(P->Header(), C.Text) << C.Code;
    }
    P->SetFriendlyHeader("no sections");
    EXPECT_EQ(P->HeaderFormat(), "<" + FloatToStrF(P->PrintableWidth(), ffFixed, 8, 2));
}

TEST_F(PagePrinterTest, MacrosExpandInCells)
{
    P->SetTitle("Report");
    P->SetTitle2("Second");
    // No document has begun, so the page number is 0. The macro stands there twice in a row, which
    // shows that each occurrence is replaced and not just the first.
    EXPECT_EQ(P->ExpandMacros("{$TITLE}/{$TITLE2}/{$PAGE}{$PAGE}"), "Report/Second/00");
    const auto MacrosAt = [](TDateTime T) {
        return FormatDateTime("ddddd", T) + "|" + FormatDateTime("tt", T) + "|" + FormatDateTime("c", T);
    };
    const TDateTime Before = Now();
    const std::string Expanded = P->ExpandMacros("{$DATE}|{$TIME}|{$DATETIME}");
    const TDateTime After = Now();
    EXPECT_TRUE(Expanded == MacrosAt(Before) || Expanded == MacrosAt(After)) << Expanded;
    P->SetTableFormat("<3");
    const std::string Text = TextOf([](TPagePrinter& D) {
        D.NewPage();
        D.WriteTableLine("p{$PAGE}/{$PAGE} l{$LINE}", true);
    });
    // The page macro takes the number of the page being written, 2 after NewPage, and the line
    // macro the count of lines finished on that page, still 0.
    EXPECT_NE(Text.find("p2/2 l0"), std::string::npos);
}

TEST_F(PagePrinterTest, EmptyHeaderLeavesThePositionUnchanged)
{
    P->BeginDoc();
    EXPECT_EQ(P->CurrentY(), 0);
    EXPECT_EQ(P->LineNumber(), 0);
    P->EndDoc();
    P->SetHeader("Head");
    P->SetFooter("Foot");
    // Header and footer are drawn in the margins, so having them must not move the place where the
    // text starts or count as lines.
    P->BeginDoc();
    EXPECT_EQ(P->CurrentY(), 0);
    EXPECT_EQ(P->LineNumber(), 0);
    P->EndDoc();
}

// ---------------------------------------------------------------- pages and sheets

TEST_F(PagePrinterTest, TextContinuesOnTheNextSheet)
{
    P->SetPageHorz(2);
    P->BeginDoc();
    TPrintPages* Page = P->GetPages(1);
    ASSERT_EQ(Page->Count(), 2);
    const int W = Page->getPage(0)->Width();
    // Horizontal positions run on across the sheets of a page. The text is 8 x 25 = 200 pixels
    // wide and starts 60 before the edge, so the remainder belongs at the left of the second
    // sheet.
    Page->TextOut(W - 60, 400, 0, "MMMMMMMM");
    // Starts behind the right edge of the last sheet, so it may leave no ink on either of them.
    Page->TextOut(2 * W + 10, 800, 0, "MMMM");
    P->EndDoc();
    auto First = PlaySheet(Page, 0);
    auto Second = PlaySheet(Page, 1);
    EXPECT_GE(InkColumn(*First, 400, 440), W - 60);
    const int Continued = InkColumn(*Second, 400, 440);
    EXPECT_GE(Continued, 0);
    // The continued part has to begin within one character's width of the sheet's left edge, with
    // no gap between the sheets.
    EXPECT_LT(Continued, 25);
    EXPECT_EQ(InkColumn(*First, 800, 840), -1);
    EXPECT_EQ(InkColumn(*Second, 800, 840), -1);
}

TEST_F(PagePrinterTest, PagesAreSavedUnderTheirNames)
{
    namespace fs = std::filesystem;
    // The page number goes in front of the extension. With more than one sheet across, the sheet's
    // number follows it in brackets, counted from 1. A name without an extension simply gets the
    // number at its end.
    const struct { std::string Name; int Sheets; std::vector<std::string> Files; } Cases[] = {
        {"page.pic", 1, {"page-1.pic", "page-2.pic"}},
        {"plain", 1, {"plain-1", "plain-2"}},
        {"wide.pic", 2, {"wide-1(1).pic", "wide-1(2).pic", "wide-2(1).pic", "wide-2(2).pic"}},
        // The number goes into the file's own name, never the folder's, and
        // the name is no format.
        {"my.folder/100%.pic", 1, {"my.folder/100%-1.pic", "my.folder/100%-2.pic"}},
    };
    fs::create_directory(Dir.File("my.folder"));
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        P->SetPageHorz(C.Sheets);
        P->SetMetaFile(Dir.File(C.Name));
        P->BeginDoc();
        P->WriteLine("one");
        P->NewPage();
        P->WriteLine("two");
        P->EndDoc();
        for (const std::string& F : C.Files)
            EXPECT_TRUE(fs::exists(Dir.File(F))) << F;
    }
    EXPECT_FALSE(fs::exists(Dir.File("my-1.folder")));
    // The insertion is made before the first dot of the file's own name, not the last: "c.d.e"
    // becomes "c-1.d.e". A backslash ends the folder part just as a slash does, so the dot in
    // "a.b" is not taken for an extension.
    EXPECT_EQ(InsertBeforeExtension("a.b/c.d.e", "-1"), "a.b/c-1.d.e");
    EXPECT_EQ(InsertBeforeExtension("a.b\\c", "(2)"), "a.b\\c(2)");
}

TEST_F(PagePrinterTest, PageStartNeverStartsAnotherPage)
{
    // Under two lines of usable height: the column titles cannot fit.
    // Margins leave the text three lines at the least, a font as high as
    // half the page at four times the size does not.
    P->Properties()->SetScaleFactor(400);
    P->Font().SetSize(110);
    // Guards the case itself: if two lines fitted on the page, the titles would have room and the
    // test would prove nothing.
    ASSERT_LT(P->UsableHeight(), 2 * P->LineSpace());
    P->SetTableFormat("<1|<1");
    P->BeginDoc();
    P->WriteTableColumns("A|B");
    for (int I = 0; I < 3; ++I)
        P->WriteTableLine("x|y", true);
    P->EndDoc();
    // The first page, one break for the title line and one for each of the three table lines make
    // 5. Titles drawn again at the start of a page must not turn that page too, or starting a page
    // could repeat without end.
    EXPECT_EQ(P->PageCount(), 5);
}

TEST_F(PagePrinterTest, MonoPageHeaderOnTheFirstPageAndFooterOnTheLast)
{
    P->SetHeader("HEADTEXT");
    P->SetFooter("FOOTTEXT");
    P->SetMonoPage(true);
    P->BeginDoc();
    P->WriteLine("BODYONE");
    P->NewPage();
    P->WriteLine("BODYTWO");
    P->EndDoc();
    ASSERT_TRUE(P->Print());
    ASSERT_EQ(Fake.Jobs.size(), 1u);
    const std::string Text = PdfText(Fake.Jobs[0].FileName);
    const std::size_t FF = Text.find('\f');
    ASSERT_NE(FF, std::string::npos);
    // In the PDF's text the pages are separated by form feeds, so everything before the first one
    // is page one.
    const std::string One = Text.substr(0, FF), Two = Text.substr(FF);
    EXPECT_NE(One.find("HEADTEXT"), std::string::npos);
    EXPECT_EQ(One.find("FOOTTEXT"), std::string::npos);
    EXPECT_EQ(Two.find("HEADTEXT"), std::string::npos);
    EXPECT_NE(Two.find("FOOTTEXT"), std::string::npos);
}

TEST_F(PagePrinterTest, RecordedPagePlaysAtPrinterPixels)
{
    P->BeginDoc();
    TPrintPages* Page = P->GetPages(1);
    Page->SetPenWidth(1);
    // The line runs from 300 up to but not including 600, hence ink in columns 300 to 599. With a
    // pen one pixel wide, row 1003 has to be blank again.
    Page->LineHorz(1000, 300, 600);
    Page->TextOut(300, 1200, 0, "HHHH");
    P->EndDoc();
    auto B = PlaySheet(Page, 0);
    EXPECT_TRUE(IsInk(B->Canvas().Pixels(450, 1000)));
    EXPECT_FALSE(IsInk(B->Canvas().Pixels(450, 1003)));
    EXPECT_EQ(InkColumn(*B, 990, 1010), 300);
    EXPECT_EQ(InkColumn(*B, 990, 1010, true), 599);
    // Four capitals of 25 pixels: the ink spans about 100 pixels, as measured.
    const int Left = InkColumn(*B, 1200, 1260), Right = InkColumn(*B, 1200, 1260, true);
    EXPECT_NEAR(Right - Left, 96, 8);
}


// ---------------------------------------------------------------- preview and zoom

class PreviewTest : public PagePrinterTest
{
protected:
    void SetUp() override
    {
        // The base SetUp creates the printer and has to run first. The fixed view of 500 by 600
        // pixels is what the tests compute the centred paper's position from, and the margins of
        // one inch keep the dotted frame well away from the paper's border.
        PagePrinterTest::SetUp();
        P->SetBounds(0, 0, 500, 600);
        P->SetMarginLeft(1);
        P->SetMarginTop(1);
        P->SetMarginRight(1);
        P->SetMarginBottom(1);
    }
    std::unique_ptr<TBitmap> Grab(std::string_view Name)
    {
        std::filesystem::create_directories(EDITOR_ARTEFACTS_DIR);
        // The picture file is only there to be looked at; the tests examine the bitmap grabbed
        // afterwards.
        GrabToPng(P.get(), std::string(EDITOR_ARTEFACTS_DIR "/") + std::string(Name) + ".png");
        return GrabImage(P.get());
    }
    void ThreePages()
    {
        P->BeginDoc();
        for (int I = 1; I <= 3; ++I) {
            if (I > 1)
                P->NewPage();
            P->WriteLine("PAGE " + IntToStr(I));
        }
        P->EndDoc();
    }
    // The width of the white paper along row Y.
    static int PaperWidth(TBitmap& B, int Y)
    {
        // Only pure white counts. The black border on each side is left out, so callers add 2, and
        // they switch off whatever else could lie over the paper or be white beside it.
        int Count = 0;
        for (int X = 0; X < B.Width(); ++X)
            Count += B.Canvas().Pixels(X, Y) == clWhite;
        return Count;
    }
};

TEST_F(PreviewTest, PaperShadowMarginsAndBackground)
{
    P->SetZoomPercent(25);
    // 8.26 by 11.69 inches at 96 pixels per inch, a quarter: 198 by 281.
    EXPECT_EQ(P->PageWidthOnScreen(), 198);
    EXPECT_EQ(P->PageHeightOnScreen(), 281);
    auto B = Grab("page-printer-paper");
    // The paper stands in the middle of the view: (500 - 198) / 2 = 151 from the left and (600 -
    // 281) / 2 = 159 from the top, in whole pixels. The right and bottom values are the first
    // pixels behind the paper.
    const int Left = (500 - 198) / 2, Top = (600 - 281) / 2, Right = Left + 198, Bottom = Top + 281;
    EXPECT_EQ(B->Canvas().Pixels(Left, Top + 100), clBlack);
    EXPECT_EQ(B->Canvas().Pixels(Right - 1, Top + 100), clBlack);
    EXPECT_EQ(B->Canvas().Pixels(Left + 10, Top + 10), clWhite);
    const TColor Shadow = ColorToRGB(clBtnShadow);
    EXPECT_EQ(B->Canvas().Pixels(Right + 2, Top + 100), Shadow);
    EXPECT_EQ(B->Canvas().Pixels(Left + 100, Bottom + 2), Shadow);
    // The shadow is moved down as well as to the right, so beside the paper's top corner the
    // background still shows.
    EXPECT_NE(B->Canvas().Pixels(Right + 2, Top + 2), Shadow);
    // The gradient: black at the top, the control's colour at the bottom.
    EXPECT_EQ(B->Canvas().Pixels(3, 0), clBlack);
    EXPECT_EQ(B->Canvas().Pixels(3, 599), ColorToRGB(P->Color()));
    // The dotted margin frame, 1 inch (24 pixels at a quarter) inside.
    int Silver = 0, Other = 0;
    // The frame is dotted, so its column must hold many silver pixels and also many of another
    // colour; a solid line or a missing one fails one of the two checks.
    for (int Y = Top + 30; Y < Bottom - 30; ++Y)
        (B->Canvas().Pixels(Left + 24, Y) == clSilver ? Silver : Other)++;
    EXPECT_GT(Silver, 20);
    EXPECT_GT(Other, 20);

    P->SetShadowOffset(0);
    auto NoShadow = Grab("page-printer-no-shadow");
    for (int D = 0; D < 5; ++D)
        EXPECT_NE(NoShadow->Canvas().Pixels(Right + D, Top + 100), Shadow);
}

TEST_F(PreviewTest, ZoomDoublesThePaperAndGrowsTheRanges)
{
    // The margin frame would take silver dots out of the white row that is counted, and the
    // gradient is switched off so that the row beside the paper has one plain colour.
    P->SetGradientBackground(false);
    P->SetShowMargins(false);
    TCounter Sizes;
    P->OnSizeChange = TNotifyEvent(&Sizes, &TCounter::Hit);
    P->SetZoomPercent(25);
    const int Width25 = PaperWidth(*Grab("page-printer-25"), 300) + 2;
    const int Horz25 = P->HorzScrollBar()->Range(), Vert25 = P->VertScrollBar()->Range();
    P->SetZoomPercent(50);
    const int Width50 = PaperWidth(*Grab("page-printer-50"), 300) + 2;
    EXPECT_EQ(Width25, 198);
    EXPECT_NEAR(Width50, 2 * Width25, 1);
    P->SetZoomPercent(200);
    // The three zoom changes raise one event each; a repeated or a missing notification would
    // change the count.
    EXPECT_EQ(Sizes.Count, 3);
    EXPECT_EQ(P->PageWidthOnScreen(), 1586);
    EXPECT_EQ(P->PageHeightOnScreen(), 2246);
    // Page, shadows, zoomed gutter and 3.
    EXPECT_EQ(P->HorzScrollBar()->Range(), 1586 + 10 + 48 + 3);
    EXPECT_EQ(P->VertScrollBar()->Range(), 2246 + 10 + 48 + 3);
    EXPECT_GT(P->HorzScrollBar()->Range(), 2 * Horz25);
    EXPECT_GT(P->VertScrollBar()->Range(), 2 * Vert25);
    EXPECT_TRUE(P->HorzScrollBar()->IsScrollBarVisible());
}

TEST_F(PreviewTest, TwoSheetsSideBySide)
{
    P->SetBounds(0, 0, 1700, 1200);
    P->SetGradientBackground(false);
    P->SetShowMargins(false);
    P->SetPageHorz(2);
    P->SetMarginLeft(0.25);
    P->BeginDoc();
    // 107 letters of 25 pixels are 2675 wide, more than one sheet holds, so the line has to run on
    // to the second sheet.
    P->WriteLine(std::string(87, 'M') + std::string(20, 'W'));
    P->EndDoc();
    auto B = Grab("page-printer-two-sheets");
    const int W = P->PageWidthOnScreen();
    const int Left = (1700 - W) / 2;
    const int Gx = (24 + 1) / 2;
    const int Pitch = W / 2 - Gx;
    const int Top = (1200 - P->PageHeightOnScreen()) / 2;
    EXPECT_EQ(B->Canvas().Pixels(Left + Pitch, Top + 400), clSilver);
    int Separators = 0;
    // Two pixels on each side are left out to stay clear of the border. The row 400 pixels down is
    // far below the single line of text, so the separator is the only silver there.
    for (int X = Left + 2; X < Left + W - 2; ++X)
        Separators += B->Canvas().Pixels(X, Top + 400) == clSilver;
    EXPECT_EQ(Separators, 1);
    // Ink of the line on both sheets.
    const auto InkBetween = [&](int X1, int X2) {
        for (int X = X1; X < X2; ++X)
            for (int Y = Top; Y < Top + 40; ++Y)
                if (IsInk(B->Canvas().Pixels(X, Y)))
                    return true;
        return false;
    };
    EXPECT_TRUE(InkBetween(Left + Gx, Left + Pitch - 2));
    EXPECT_TRUE(InkBetween(Left + Pitch + 2, Left + W));
}

TEST_F(PreviewTest, PageNumberOutsideTheDocumentFails)
{
    // Without a document there are no pages to choose from: the call is ignored and the number
    // stays 0. Once pages exist, a number outside 1 to 3 raises an error and the current page is
    // kept.
    P->SetPageNumber(5);
    EXPECT_EQ(P->PageNumber(), 0);
    ThreePages();
    EXPECT_EQ(P->PageNumber(), 1);
    P->SetPageNumber(2);
    EXPECT_EQ(P->PageNumber(), 2);
    EXPECT_EQ(RaisedText([&] { P->SetPageNumber(4); }), "PageNumber must be between 1 and 3");
    EXPECT_EQ(RaisedText([&] { P->SetPageNumber(0); }), "PageNumber must be between 1 and 3");
    EXPECT_EQ(P->PageNumber(), 2);
    P->Clear();
    EXPECT_EQ(P->PageCount(), 0);
}

TEST_F(PreviewTest, ZoomToWidthHeightAndFit)
{
    // The view's free width (less a scroll bar, the shadows and 2) in
    // printer pixels against the logical page width (2329) or the paper's
    // height (3508).
    const int ScrollWidth = GetSystemMetrics(SM_CXVSCROLL), ScrollHeight = GetSystemMetrics(SM_CYHSCROLL);
    // The result is cut to whole percent, so the page is never wider than the view. With a client
    // width of 500 and a scroll bar of 16 pixels, 472 are free; times 300 / 96 that is 1475
    // printer pixels, and against 2329 it gives 63 %.
    const auto ByWidth = [&](int ClientWidth) {
        return static_cast<int>((ClientWidth - ScrollWidth - 12) * 100 * (300.0 / 96) / 2329);
    };
    const auto ByHeight = [&](int ClientHeight) {
        return static_cast<int>((ClientHeight - ScrollHeight - 12) * 100 * (300.0 / 96) / 3508);
    };
    // The client size is read before the zoom is set, because a new zoom can show or hide scroll
    // bars and so change the size that the calculation started from.
    int Client = P->ClientWidth();
    P->ZoomToWidth();
    EXPECT_EQ(P->ZoomPercent(), ByWidth(Client));
    Client = P->ClientHeight();
    P->ZoomToHeight();
    EXPECT_EQ(P->ZoomPercent(), ByHeight(Client));

    // A portrait page in a tall narrow view fits by its width, in a wide one by its height.
    P->SetBounds(0, 0, 300, 900);
    Client = P->ClientWidth();
    P->ZoomToFit();
    EXPECT_EQ(P->ZoomPercent(), ByWidth(Client));
    // The height now limits the zoom. ZoomToFit has to take the smaller of the two results, or
    // part of the page would lie outside the view.
    P->SetBounds(0, 0, 900, 300);
    Client = P->ClientHeight();
    P->ZoomToFit();
    EXPECT_EQ(P->ZoomPercent(), ByHeight(Client));
    // Nothing divides by an empty view.
    for (const TPoint Size : {TPoint{300, 0}, TPoint{0, 0}}) {
        P->SetBounds(0, 0, Size.X, Size.Y);
        P->ZoomToFit();
        EXPECT_GE(P->ZoomPercent(), 1);
    }
}

TEST_F(PreviewTest, ZoomLocationPlacesTheView)
{
    P->SetZoomPercent(200);
    const auto Place = [&](TZoomLocation L) {
        P->SetZoomLocation(L);
        // The step to 199 makes the return to 200 a real change, and with it the view is placed
        // anew. Scroll positions are read at the same zoom for each location and can be compared.
        P->SetZoomPercent(199);
        P->SetZoomPercent(200);
        return TPoint{P->HorzScrollBar()->Position(), P->VertScrollBar()->Position()};
    };
    const int H = P->HorzScrollBar()->Range(), V = P->VertScrollBar()->Range();
    const int CW = P->ClientWidth(), CH = P->ClientHeight();
    EXPECT_EQ(Place(zlTopLeft), (TPoint{0, 0}));
    EXPECT_EQ(Place(zlTopCenter), (TPoint{(H - CW) / 2, 0}));
    // Centred means half of what cannot be seen lies on each side: the scroll range less the
    // client size, divided by two.
    EXPECT_EQ(Place(zlCenter), (TPoint{(H - CW) / 2, (V - CH) / 2}));
    EXPECT_EQ(Place(zlDesigned), (TPoint{0, 0}));
    // The paint area moves with the view.
    P->SetZoomLocation(zlCenter);
    P->SetZoomPercent(150);
    // Scrolling moves the paint area itself, so its position is the negative of the scroll
    // position.
    EXPECT_EQ(P->PaintBox()->Left(), -P->HorzScrollBar()->Position());
    EXPECT_EQ(P->PaintBox()->Top(), -P->VertScrollBar()->Position());
    // Resizing keeps the view where it is.
    const TPoint Before{P->HorzScrollBar()->Position(), P->VertScrollBar()->Position()};
    P->SetBounds(0, 0, 520, 620);
    EXPECT_EQ((TPoint{P->HorzScrollBar()->Position(), P->VertScrollBar()->Position()}), Before);
    EXPECT_GE(P->PaintBox()->Width(), P->ClientWidth());
}

// ---------------------------------------------------------------- printing

class PrintingTest : public PreviewTest
{
protected:
    // The page numbers the job's PDF shows, in order.
    static std::vector<int> PrintedPages(const TFakePrintService::TJob& Job)
    {
        std::vector<int> Pages;
        const std::string Text = PdfText(Job.FileName);
        // Takes the one character behind each "PAGE " as a digit, so it works for page numbers 1
        // to 9 only. It relies on the lines that ThreePages writes.
        for (std::size_t P = 0; (P = Text.find("PAGE ", P)) != std::string::npos; P += 5)
            Pages.push_back(Text[P + 5] - '0');
        return Pages;
    }
    // The progress dialog's texts at each new printer page.
    std::vector<std::string> Labels;
    void RecordLabels()
    {
        // The fake calls this for each printer page of a job. The dialog exists only for part of
        // the printing, so it has to be tested for null; a page without one adds no label.
        Fake.OnPage = [this](const TFakePrintService::TJob&) {
            if (TPPPrnPrgDlg* D = P->ProgressDialog())
                Labels.push_back(D->Caption() + "/" + D->lblStatus->Caption() + "/" + D->lblPageNumber->Caption());
        };
    }
};

TEST_F(PrintingTest, CopiesCollatedOrNot)
{
    ThreePages();
    P->SetCopies(2);
    ASSERT_TRUE(P->Print());
    P->SetCollate(false);
    ASSERT_TRUE(P->Print());
    ASSERT_EQ(Fake.Jobs.size(), 2u);
    // Collated copies repeat the whole document, uncollated ones repeat each page before going on
    // to the next.
    EXPECT_EQ(PrintedPages(Fake.Jobs[0]), (std::vector<int>{1, 2, 3, 1, 2, 3}));
    EXPECT_EQ(PrintedPages(Fake.Jobs[1]), (std::vector<int>{1, 1, 2, 2, 3, 3}));
    EXPECT_EQ(Fake.Jobs[0].Pages, 6);
    // The copies are made by sending the pages again, 3 x 2 = 6. The job itself must therefore ask
    // for a single copy, or the printer would double them once more.
    EXPECT_EQ(Fake.Jobs[0].Copies, 1);
    EXPECT_TRUE(Fake.Jobs[0].Ended);
    EXPECT_EQ(P->ProgressDialog(), nullptr);
}

TEST_F(PrintingTest, PageRanges)
{
    ThreePages();
    // A first page behind the end is taken as the last page, so something is still printed.
    P->SetPrintFromPage(5);
    ASSERT_TRUE(P->Print());
    EXPECT_EQ(PrintedPages(Fake.Jobs.back()), (std::vector<int>{3}));
    // The two ends are kept in order by moving the other one. A last page of 1 pulls the first
    // page down from 2 to 1, and a first page of 3 then pushes the last page up to 3.
    P->SetPrintFromPage(2);
    P->SetPrintToPage(1);
    EXPECT_EQ(P->PrintFromPage(), 1);
    P->SetPrintFromPage(3);
    EXPECT_EQ(P->PrintToPage(), 3);
    // A first page of 0 means from the beginning, so pages 1 and 2 are printed.
    P->SetPrintFromPage(0);
    P->SetPrintToPage(2);
    ASSERT_TRUE(P->Print());
    EXPECT_EQ(PrintedPages(Fake.Jobs.back()), (std::vector<int>{1, 2}));
}

TEST_F(PrintingTest, TwoSheetsTakeTwoPrinterPages)
{
    P->SetPageHorz(2);
    P->BeginDoc();
    P->WriteLine("PAGE 1");
    P->EndDoc();
    ASSERT_TRUE(P->Print());
    // Each sheet of a page takes a printer page of its own, even though the short text leaves the
    // second one blank.
    EXPECT_EQ(Fake.Jobs.back().Pages, 2);
}

TEST_F(PrintingTest, EmptyDocumentPrintsNothing)
{
    // Nothing to print counts as success and opens no job. An empty document, in contrast, does
    // have one page.
    EXPECT_TRUE(P->Print());
    EXPECT_TRUE(Fake.Jobs.empty());
    P->BeginDoc();
    P->EndDoc();
    EXPECT_EQ(P->PageCount(), 1);
}

TEST_F(PrintingTest, ProgressTexts)
{
    ThreePages();
    P->SetTitle("Listing");
    RecordLabels();
    P->SetPrintFromPage(2);
    ASSERT_TRUE(P->Print());
    // The handler runs as a printer page starts. At the first page there is no dialog yet, and at
    // the second the dialog still names the page before it. Pages 2 and 3 thus give the single
    // label "Page 2", and the six pages further down give five labels.
    EXPECT_EQ(Labels, (std::vector<std::string>{"Listing/Impression en cours.../Page 2"}));
    Labels.clear();
    P->SetPrintFromPage(1);
    P->SetProgressMessage("Busy");
    P->SetCopies(2);
    ASSERT_TRUE(P->Print());
    ASSERT_EQ(Labels.size(), 5u);
    EXPECT_EQ(Labels[0], "Listing/Busy/Page 1 of 3 x 2 Copies");
    EXPECT_EQ(P->ProgressDialog(), nullptr);
}

TEST_F(PrintingTest, CancellingEndsOrAbortsTheJobAndRestoresTheCopies)
{
    ThreePages();
    for (bool Abort : {true, false}) {
        SCOPED_TRACE(Abort);
        // The shared printer's own copy count is set to 3 here, while the job is sent with 1.
        // Cancelling must not skip the step that puts the 3 back.
        SharedPrinter()->SetCopies(3);
        P->SetAbortOnCancel(Abort);
        // Presses the dialog's cancel button when the second printer page begins, in the middle of
        // the job. AbortOnCancel then decides whether the job is thrown away or ended properly
        // with what it has.
        Fake.OnPage = [this](const TFakePrintService::TJob& Job) {
            if (Job.Pages == 2)
                ClickControl(P->ProgressDialog()->btnCancel);
        };
        EXPECT_FALSE(P->Print());
        const TFakePrintService::TJob& Job = Fake.Jobs.back();
        EXPECT_EQ(Job.Aborted, Abort);
        EXPECT_EQ(Job.Ended, !Abort);
        EXPECT_EQ(Job.Copies, 1);
        EXPECT_EQ(P->ProgressDialog(), nullptr);
        EXPECT_FALSE(SharedPrinter()->Printing());
        // The next job prints as many copies as before.
        EXPECT_EQ(SharedPrinter()->Copies(), 3);
    }
}

// ---------------------------------------------------------------- the settings text

std::vector<std::string> ListLines(TStrings& L)
{
    std::vector<std::string> Lines;
    for (int I = 0; I < L.Count(); ++I)
        Lines.push_back(L.Strings(I));
    return Lines;
}

TEST_F(PagePrinterTest, SettingsTextLines)
{
    P->SetTitle("Report");
    TStringList L;
    P->ParamToList(&L);
    EXPECT_EQ(ListLines(L), (std::vector<std::string>{"Orientation=Portrait", "MarginLeft=0.25", "MarginRight=0.25",
                                                      "MarginTop=0.25", "MarginBottom=0.25", "pbLeft=N", "pbRight=N",
                                                      "pbTop=N", "pbBottom=N", "FriendlyHeader=", "FriendlyFooter=",
                                                      "Title=Report"}));
}

TEST_F(PagePrinterTest, SettingsTextRoundTripInTheFrenchLocale)
{
    // Margins are written with the locale's decimal comma and have to be read back in the same
    // way, so 1.5 travels as "1,5".
    FormatSettings() = FrenchFormatSettings();
    P->SetOrientation(poLandscape);
    P->SetMarginLeft(1.5);
    P->SetMarginRight(0.75);
    P->SetMarginTop(1);
    P->SetMarginBottom(1.25);
    P->SetPageBorders({pbTop, pbLeft});
    P->SetFriendlyHeader("&l&i&rPage &p");
    P->SetFriendlyFooter("&c&f");
    P->SetTitle("Listing");
    TStringList L;
    P->ParamToList(&L);
    EXPECT_EQ(L.Strings(0), "Orientation=poLandscape");
    EXPECT_EQ(L.Strings(1), "MarginLeft=1,5");

    // Everything that was stored is changed first, so that a value which ListToParam fails to set
    // cannot pass by being left over.
    P->SetOrientation(poPortrait);
    P->SetMarginLeft(0.25);
    P->SetMarginRight(0.25);
    P->SetMarginTop(0.25);
    P->SetMarginBottom(0.25);
    P->SetPageBorders({});
    P->SetFriendlyHeader("");
    P->SetFriendlyFooter("");
    P->SetTitle("");
    P->ListToParam(&L);
    EXPECT_EQ(P->Orientation(), poLandscape);
    EXPECT_DOUBLE_EQ(P->MarginLeft(), 1.5);
    EXPECT_DOUBLE_EQ(P->MarginRight(), 0.75);
    EXPECT_DOUBLE_EQ(P->MarginTop(), 1);
    EXPECT_DOUBLE_EQ(P->MarginBottom(), 1.25);
    EXPECT_EQ(P->PageBorders(), (TPageBorders{pbTop, pbLeft}));
    EXPECT_EQ(P->FriendlyHeader(), "&l&i&rPage &p");
    // Reading the friendly header must also rebuild the header derived from it, not just keep the
    // text.
    EXPECT_EQ(P->Header(), "{$TITLE}|Page {$PAGE}");
    EXPECT_EQ(P->FriendlyFooter(), "&c&f");
    EXPECT_EQ(P->Title(), "Listing");
}

TEST_F(PagePrinterTest, SettingsTextWithBadOrMissingValues)
{
    TStringList L;
    L.Add("MarginLeft=x");
    L.Add("MarginRight=1");
    L.Add("MarginTop=1");
    L.Add("MarginBottom=1");
    // The margins are read in the order left, right, top, bottom, and the first one that cannot be
    // read ends the reading. The good values behind the bad left margin are not used, so all keep
    // 0.25.
    P->ListToParam(&L);
    EXPECT_DOUBLE_EQ(P->MarginLeft(), 0.25);
    EXPECT_DOUBLE_EQ(P->MarginRight(), 0.25);
    EXPECT_DOUBLE_EQ(P->MarginBottom(), 0.25);

    L.Clear();
    L.Add("MarginLeft=1");
    L.Add("MarginRight=1.5");
    L.Add("MarginTop=2");
    L.Add("MarginBottom=bad");
    L.Add("pbTop=o");
    L.Add("pbBottom=O");
    P->ListToParam(&L);
    // Here only the last margin is bad, so the three before it are taken and the bottom one keeps
    // its old value.
    EXPECT_DOUBLE_EQ(P->MarginLeft(), 1);
    EXPECT_DOUBLE_EQ(P->MarginRight(), 1.5);
    EXPECT_DOUBLE_EQ(P->MarginTop(), 2);
    EXPECT_DOUBLE_EQ(P->MarginBottom(), 0.25);
    // Only a capital O switches a border on; the small one counts as off.
    EXPECT_EQ(P->PageBorders(), (TPageBorders{pbBottom}));

    P->SetOrientation(poLandscape);
    P->SetFriendlyHeader("&lHead");
    P->SetTitle("Kept?");
    L.Clear();
    // An empty list clears the borders, the friendly texts and the title, but leaves orientation
    // and margins as they were.
    P->ListToParam(&L);
    EXPECT_TRUE(P->PageBorders().Empty());
    EXPECT_EQ(P->FriendlyHeader(), "");
    EXPECT_EQ(P->Header(), "");
    EXPECT_EQ(P->Title(), "");
    EXPECT_EQ(P->Orientation(), poLandscape);
    EXPECT_DOUBLE_EQ(P->MarginLeft(), 1);
}


// ---------------------------------------------------------------- stored descriptions

TEST_F(PagePrinterTest, StoredDescriptionSetsTheUnitFirst)
{
    // The unit has to come before the measures. Read while the unit was still inches, a left
    // margin of 25.4 would mean 25.4 inches and be clamped to the page. The column widths 10 and
    // 20 are likewise already millimetres and must not be converted again.
    const std::string Text = "object Prn: TPagePrinter\n"
                             "  MeasureUnit = muMillimeters\n"
                             "  MarginLeft = 25.4\n"
                             "  FriendlyHeader = '&l&i&rPage &p'\n"
                             "  TableFormat = '<10|>20'\n"
                             "  ZoomPercent = 80\n"
                             "  AutoHeaderFont = False\n"
                             "  HeaderFont.Height = -20\n"
                             "  HeaderFont.Name = 'Arial'\n"
                             "end\n";
    const std::string Bytes = ObjectTextToBinary(Text);
    TMemoryStream Binary;
    Binary.WriteBuffer(Bytes.data(), Bytes.size());
    Binary.SetPosition(0);
    ReadComponent(Binary, P.get());
    EXPECT_EQ(P->MeasureUnit(), muMillimeters);
    EXPECT_DOUBLE_EQ(P->MarginLeft(), 25.4);
    EXPECT_EQ(P->MeasureUnitsToPixelsH(P->MarginLeft()), 300);
    EXPECT_EQ(P->Header(), "{$TITLE}|Page {$PAGE}");
    EXPECT_EQ(P->TableFormat(), "<10|>20");
    EXPECT_EQ(P->ZoomPercent(), 80);
    // With AutoHeaderFont off, the header keeps the font stored for it. The footer was not
    // mentioned and goes on following the writing font.
    EXPECT_EQ(P->HeaderFont().Height(), -20);
    EXPECT_EQ(P->HeaderFont().Name(), "Arial");
    EXPECT_EQ(P->FooterFont().Name(), "Courier New");

    P->SetName("Prn");
    TMemoryStream Out;
    WriteComponent(Out, P.get());
    const std::string Written =
        ObjectBinaryToText(std::string(Out.Memory(), static_cast<std::size_t>(Out.Size())));
    const std::size_t Unit = Written.find("MeasureUnit = muMillimeters");
    ASSERT_NE(Unit, std::string::npos);
    // Writing must keep the same order as reading needs: the unit stands before the first margin.
    EXPECT_LT(Unit, Written.find("MarginLeft"));
    // The header is stored through its friendly form only; fonts that follow
    // the writing font are not stored.
    EXPECT_NE(Written.find("FriendlyHeader"), std::string::npos);
    EXPECT_EQ(Written.find("  Header ="), std::string::npos);
    EXPECT_NE(Written.find("HeaderFont.Name = 'Arial'"), std::string::npos);
    EXPECT_EQ(Written.find("FooterFont."), std::string::npos);
    // The paint area is a part the printer creates for itself; stored as a child, it would be
    // created a second time on loading.
    EXPECT_EQ(Written.find("object TPaintBox"), std::string::npos);
    EXPECT_EQ(Written.find("TPaintBox"), std::string::npos);
}


TEST_F(PagePrinterTest, CellPaddingAndCentringInPixels)
{
    P->Properties()->SetGridMode(tgmNone);
    P->SetMarginLeft(1);
    // 1 inch right-aligned: twelve capitals fill it, eleven leave the padding.
    P->SetTableFormat(">1|^0.05");
    P->BeginDoc();
    P->WriteTableLine(std::string(12, 'M'), true);
    P->WriteTableLine(std::string(11, 'M'), true);
    // A character wider than its centred column starts at the column's edge.
    P->WriteTableLine("|M", true);
    P->EndDoc();
    auto B = PlaySheet(P->GetPages(1), 0);
    // The margin puts the column at 225 pixels from the printable edge, so it ends at 525. Twelve
    // letters of 25 pixels fill it to the end, while eleven stop 6 pixels earlier, at the padding.
    const int Full = InkColumn(*B, 0, 42, true);
    const int Short = InkColumn(*B, 42, 84, true);
    EXPECT_NEAR(Full - Short, 6, 1);
    EXPECT_NEAR(Full, 225 + 300, 4);
    // The centred column is 0.05 inch, 15 pixels, and the letter 25. Centring would give a start 5
    // pixels to the left, inside the neighbouring column, so the start is held at the column's
    // edge.
    const int Wide = InkColumn(*B, 84, 126);
    EXPECT_GE(Wide, 225 + 300);
    EXPECT_LT(Wide, 225 + 300 + 5);
}


TEST_F(PrintingTest, RecordedPageLandsAtPrinterPixels)
{
    P->BeginDoc();
    TPrintPages* Page = P->GetPages(1);
    Page->SetPenWidth(1);
    Page->LineHorz(1000, 300, 600);
    Page->TextOut(300, 1200, 0, "HHHH");
    const int TextWidth = Page->TextWidth("HHHH");
    P->EndDoc();
    ASSERT_TRUE(P->Print());
    const std::string Png = Dir.File("page");
    // The tool adds the ".png" itself and makes one image of the whole paper at 300 dpi. Positions
    // there are 75 pixels larger than on the canvas, both across and down.
    CommandOutput("pdftoppm -r 300 -png -singlefile '" + Fake.Jobs.back().FileName + "' '" + Png + "'");
    QImage Image(QString::fromStdString(Png + ".png"));
    ASSERT_FALSE(Image.isNull());
    auto B = std::make_unique<TBitmap>();
    B->SetImage(Image);
    // The printable area starts a quarter inch (75 pixels) from the paper's edges.
    EXPECT_EQ(InkColumn(*B, 1070, 1080), 375);
    EXPECT_NEAR(InkColumn(*B, 1070, 1080, true), 674, 1);
    const int Left = InkColumn(*B, 1270, 1340), Right = InkColumn(*B, 1270, 1340, true);
    EXPECT_NEAR(Left, 375, 6);
    EXPECT_NEAR(Right - Left, TextWidth - 6, 6);
}


TEST_F(PrintingTest, ProgressDialogFollowsItsOptions)
{
    ThreePages();
    std::vector<bool> Shown, ButtonShown;
    // Called three times for three pages, the first time before the dialog exists. That is why two
    // entries are expected for the button, but three for the missing dialog.
    Fake.OnPage = [&](const TFakePrintService::TJob&) {
        TPPPrnPrgDlg* D = P->ProgressDialog();
        Shown.push_back(D != nullptr);
        if (D)
            ButtonShown.push_back(D->btnCancel->Visible() && D->btnCancel->Enabled());
    };
    P->SetShowCancel(false);
    ASSERT_TRUE(P->Print());
    EXPECT_EQ(ButtonShown, (std::vector<bool>{false, false}));
    Shown.clear();
    P->SetShowProgress(false);
    ASSERT_TRUE(P->Print());
    EXPECT_EQ(Shown, (std::vector<bool>{false, false, false}));
}


TEST_F(PagePrinterTest, HeaderAndFooterAreCentredInTheirMargins)
{
    // The first and last rows holding ink; -1 when none.
    const auto InkRows = [](TBitmap& B) {
        int First = -1, Last = -1;
        // Stops at the first ink of each row, so that only rows are compared. Looking at every
        // second column is enough, as the letters' strokes are wider than one pixel.
        for (int Y = 0; Y < B.Height(); ++Y)
            for (int X = 0; X < B.Width(); X += 2)
                if (IsInk(B.Canvas().Pixels(X, Y))) {
                    if (First == -1)
                        First = Y;
                    Last = Y;
                    break;
                }
        return std::pair{First, Last};
    };
    P->Properties()->SetGridMode(tgmNone);
    P->SetMarginTop(1);
    P->SetMarginBottom(1);
    P->SetHeader("HEAD");
    P->BeginDoc();
    P->EndDoc();
    // A line of 42 pixels centred in the inch above the margin, counted
    // from the printable area a quarter inch below the paper's edge.
    auto Header = InkRows(*PlaySheet(P->GetPages(1), 0));
    // (300 - 42) / 2 = 129 pixels of white above the line, less the 75 that lie outside the
    // printable area, give row 54. The letters may use rows 50 to 100 with the allowance of 4.
    EXPECT_GE(Header.first, (300 - 42) / 2 - 75 - 4);
    EXPECT_LE(Header.second, (300 - 42) / 2 - 75 + 42 + 4);

    P->SetHeader("");
    P->SetFooter("FOOT");
    P->BeginDoc();
    P->EndDoc();
    auto Footer = InkRows(*PlaySheet(P->GetPages(1), 0));
    // Counted from the printable area's top: 225 pixels of top margin, then the text's height,
    // then the same 129 pixels that centre a line within one inch.
    const int FooterTop = 225 + P->UsableHeight() + (300 - 42) / 2;
    EXPECT_GE(Footer.first, FooterTop - 4);
    EXPECT_LE(Footer.second, FooterTop + 42 + 4);

    // A band lower than a line: the header stays inside the printable area.
    P->SetFooter("");
    P->SetHeader("HEAD");
    P->SetMarginTop(0.25);
    P->SetPageBorders({pbTop});
    P->SetPageBorderOffset(0.2);
    P->BeginDoc();
    P->EndDoc();
    auto Low = InkRows(*PlaySheet(P->GetPages(1), 0));
    EXPECT_GE(Low.first, 0);
    EXPECT_LE(Low.second, 42 + 4);
}


TEST_F(PagePrinterTest, TextFileThatCannotBeCreatedLeavesNoDocumentOpen)
{
    P->SetPrintToFile(true);
    P->SetFileName(Dir.File("missing/doc.txt"));
    // The file is created inside BeginDoc. When that fails, the document must not stay open, or
    // the margin setter that follows would be refused and the printer could not be used any more.
    EXPECT_THROW(P->BeginDoc(), EFCreateError);
    EXPECT_FALSE(P->Printing());
    P->SetMarginTop(1);
    EXPECT_DOUBLE_EQ(P->MarginTop(), 1);
}

// ---------------------------------------------------------------- pages that print what they were given

namespace {

bool ValidUtf8(std::string_view Text)
{
    for (std::size_t I = 0; I < Text.size();) {
        const unsigned char C = static_cast<unsigned char>(Text[I]);
        // The leading bits give the length of a sequence: C3 shifted right by 5 is 6, so two
        // bytes; E2 shifted by 4 is 14, so three. A byte that cannot begin a character gives 0 and
        // fails, as does a sequence that runs past the end. Overlong forms are not looked for.
        const std::size_t Length = C < 0x80 ? 1 : (C >> 5) == 6 ? 2 : (C >> 4) == 14 ? 3 : (C >> 3) == 30 ? 4 : 0;
        if (Length == 0 || I + Length > Text.size())
            return false;
        // Each following byte must begin with the bits 10, so A9 passes because A9 & C0 is 80.
        for (std::size_t K = 1; K < Length; ++K)
            if ((static_cast<unsigned char>(Text[I + K]) & 0xC0) != 0x80)
                return false;
        I += Length;
    }
    return true;
}

} // namespace

TEST_F(PagePrinterTest, APageThatCannotBeSavedLeavesTheWriterUsable)
{
    P->SetMetaFile(Dir.File("missing/page.pic"));
    P->BeginDoc();
    P->WriteLine("PAGE ONE");
    // A page is saved when it is finished, and the missing folder makes that fail. The failure is
    // raised only after the new page has begun, so the next line already goes to page two.
    EXPECT_THROW(P->NewPage(), EFCreateError);
    P->WriteLine("PAGE TWO");
    // A page break that lines make raises the same failure, and the next
    // line still goes to the new page.
    std::string Raised;
    // Writes until the second page is full and its saving fails in the same way. The 500 is only a
    // limit: about 79 lines are enough.
    for (int I = 0; I < 500 && Raised.empty(); ++I) {
        try {
            P->WriteLine("LINE " + IntToStr(I));
        } catch (const EFCreateError& E) {
            Raised = E.Message();
        }
    }
    EXPECT_NE(Raised.find("page-2.pic"), std::string::npos) << Raised;
    P->WriteLine("AFTER BREAK");
    P->Write("WRITTEN TOO");
    // Ending the document saves the third page and fails once more, but the document must still be
    // closed with its three pages kept in memory and ready to print.
    EXPECT_THROW(P->EndDoc(), EFCreateError);
    EXPECT_FALSE(P->Printing());
    EXPECT_EQ(P->PageCount(), 3);
    EXPECT_EQ(P->PageNumber(), 1);
    // After the document the scratch page takes measures and text again.
    EXPECT_NE(P->Canvas(), nullptr);
    P->Write("scratch");
    P->WriteLine("scratch");
    ASSERT_TRUE(P->Print());
    const std::string Text = PdfText(Fake.Jobs.back().FileName);
    for (const char* Expected : {"PAGE ONE", "PAGE TWO", "AFTER BREAK", "WRITTEN TOO"})
        EXPECT_NE(Text.find(Expected), std::string::npos) << Expected;
    // The next document saves where it can.
    P->SetMetaFile(Dir.File("page.pic"));
    P->BeginDoc();
    P->WriteLine("again");
    P->EndDoc();
    EXPECT_TRUE(std::filesystem::exists(Dir.File("page-1.pic")));
}

TEST_F(PagePrinterTest, ScaledPagesLayTheTextOutOnTheSheetTheyPrintOn)
{
    std::vector<std::string> Words;
    std::string Line;
    for (int I = 1; I <= 150; ++I) {
        const std::string Number = std::to_string(I);
        // Three digits in each word, because otherwise "mot1" would be found inside "mot10" and a
        // lost word would go unnoticed.
        Words.push_back("mot" + std::string(3 - Number.size(), '0') + Number);
        Line += Words.back() + " ";
    }
    P->BeginDoc();
    // The sheet at 100 %: the paper's printable width in printer pixels.
    const int Printable = P->GetPages(1)->getPage(0)->Width();
    P->EndDoc();
    const struct
    {
        const char* Name;
        int Size;
        TFontStyles Style;
    } Fonts[] = {{"Courier New", 10, {}}, {"Liberation Sans", 10, {}}, {"DejaVu Serif", 14, {fsBold}}};
    for (const auto& F : Fonts) {
        // Beyond its bounds, a scale is laid out and printed at the bound.
        for (const int Asked : {10, 25, 50, 75, 100, 150, 200, 400, 0, -50, INT_MAX}) {
            SCOPED_TRACE(std::string(F.Name) + " at " + std::to_string(Asked) + " %");
            P->Font().SetName(F.Name);
            P->Font().SetSize(F.Size);
            P->Font().SetStyle(F.Style);
            P->Properties()->SetScaleFactor(Asked);
            const int Scale = P->Properties()->ScaleFactor();
            // The scale is held between 1 and its maximum, so 0 and -50 become 1, and the largest
            // integer becomes the upper bound.
            EXPECT_EQ(Scale, std::clamp(Asked, 1, MaxScaleFactor));
            P->Properties()->SetWordWrap(true);
            P->BeginDoc();
            // A sheet drawn at the scale covers the paper's printable width,
            // never more, and the lines stay on it.
            const int SheetWidth = P->GetPages(1)->getPage(0)->Width();
            // A larger scale needs a smaller sheet: at 400 % a width of 2329 leaves about 582
            // pixels to draw on. The extra pixel allows for the rounding of that division.
            EXPECT_LE(SheetWidth * Scale / 100, Printable + 1);
            EXPECT_GT(P->UsableWidth(), 0);
            EXPECT_LE(P->CanvasPosition().X + P->UsableWidth(), SheetWidth);
            P->WriteLine(Line);
            P->EndDoc();
            ASSERT_TRUE(P->Print());
            const std::string Text = PdfText(Fake.Jobs.back().FileName);
            int Missing = 0;
            // A word counts as missing when it was lost at the paper's edge and also when it was
            // broken in two, since the search needs it in one piece.
            for (const std::string& W : Words)
                Missing += Text.find(W) == std::string::npos;
            EXPECT_EQ(Missing, 0) << Text;
        }
    }
}

TEST_F(PagePrinterTest, OnlyWellFormedColourTokensAreTakenOutOfTheText)
{
    // A token is one code character followed by eight hexadecimal digits in capitals; anything
    // else stays in the text. "ABCDEFGH" fails at G, and "0000ff00" because of its small letters.
    // In the accented case the eighth byte is only half of a letter, so taking eight bytes blindly
    // would leave broken text behind.
    const std::string Style = "\x03", CellBack = "\x04", CellText = "\x05", RowText = "\x06", RowBack = "\x07";
    const std::string Red = "000000FF", E = "\xC3\xA9", Ete = E + "t" + E;
    const struct
    {
        const char* Case;
        std::string Line;
        std::string Written; // the text file's line
        std::vector<std::string> Printed;
    } Cases[] = {
        {"bell then eight letters",
         "bell" + RowBack + "ABCDEFGH-rest",
         "bell" + RowBack + "ABCDEFGH-rest",
         {"bell", "ABCDEFGH-rest"}},
        {"a cell text code before an accented word",
         CellText + "aaaaaaa" + Ete + " fin",
         CellText + "aaaaaaa" + Ete + " fin",
         {"aaaaaaa" + Ete, "fin"}},
        {"lower-case digits", CellBack + "0000ff00x", CellBack + "0000ff00x", {"0000ff00x"}},
        {"a row colour before the text", RowText + Red + "rouge", "rouge", {"rouge"}},
        {"a stray code, then a token", "a" + RowBack + "b" + RowBack + Red + "c", "a" + RowBack + "bc", {"bc"}},
        {"a style token and a background",
         Style + "00000001" + CellBack + Red + "gras " + Ete,
         "gras " + Ete,
         {"gras", Ete}},
        {"a style code without digits",
         Style + "accentu" + E + " oui",
         Style + "accentu" + E + " oui",
         {"accentu" + E, "oui"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Case);
        const std::string File = TextOf([&](TPagePrinter& Page) { Page.WriteLine(C.Line); });
        EXPECT_EQ(File, C.Written + "\n");
        // Table cells read the same tokens.
        P->SetTableFormat("<7");
        const std::string Cell = TextOf([&](TPagePrinter& Page) { Page.WriteTableLine(C.Line, true); });
        EXPECT_NE(Cell.find(C.Written), std::string::npos) << Cell;
        EXPECT_TRUE(ValidUtf8(Cell));
        P->SetTableFormat("<1");
        P->BeginDoc();
        P->WriteLine(C.Line);
        P->EndDoc();
        ASSERT_TRUE(P->Print());
        const std::string Text = PdfText(Fake.Jobs.back().FileName);
        EXPECT_TRUE(ValidUtf8(Text));
        // Only the words are looked for in the PDF, not the whole line, because a code character
        // left in the text need not appear in the text read back.
        for (const std::string& Word : C.Printed)
            EXPECT_NE(Text.find(Word), std::string::npos) << Word << " in:\n" << Text;
    }
}

TEST_F(PagePrinterTest, AnAccentedLetterAfterAnAmpersandIsOneUnknownCode)
{
    // The code behind an ampersand is one character, however many bytes it takes, and an unknown
    // one becomes one blank. "&é" with its two bytes therefore leaves three blanks between the
    // words, its own and one on each side. A doubled ampersand is used up first, so the letter
    // behind it is kept.
    const struct
    {
        const char* Friendly;
        const char* Header;
    } Cases[] = {
        {"R\xC3\xA9sum\xC3\xA9 &\xC3\xA9 fin", "R\xC3\xA9sum\xC3\xA9   fin"},
        {"&\xC3\xA9t\xC3\xA9", " t\xC3\xA9"},
        {"&&\xC3\xA9t\xC3\xA9", "&\xC3\xA9t\xC3\xA9"},
        {"&lGauche &\xE2\x82\xAC&rDroite", "Gauche  |Droite"},
        {"fin &\xF0\x9F\x98\x80", "fin  "},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Friendly);
        P->SetFriendlyHeader(C.Friendly);
        EXPECT_EQ(P->Header(), C.Header);
    }
    P->SetFriendlyHeader("&lR\xC3\xA9sum\xC3\xA9 &\xC3\xA9 fin&r&&\xC3\xA9t\xC3\xA9 page");
    P->BeginDoc();
    P->WriteLine("corps");
    P->EndDoc();
    ASSERT_TRUE(P->Print());
    const std::string Text = PdfText(Fake.Jobs.back().FileName);
    // Had only the first byte of the letter been taken as the code, the rest of it would stand
    // alone and the page's text would no longer be valid.
    EXPECT_TRUE(ValidUtf8(Text));
    for (const char* Expected : {"R\xC3\xA9sum\xC3\xA9", "fin", "&\xC3\xA9t\xC3\xA9 page", "corps"})
        EXPECT_NE(Text.find(Expected), std::string::npos) << Expected << " in:\n" << Text;
}

TEST_F(PagePrinterTest, MonoPageToATextFileOpensWithTheHeaderAndEndsWithTheFooter)
{
    P->SetHeader("HEADTEXT");
    P->SetFooter("FOOTTEXT");
    P->SetMonoPage(true);
    const std::string Text = TextOf([](TPagePrinter& Page) {
        Page.WriteLine("BODYONE");
        Page.NewPage();
        Page.WriteLine("BODYTWO");
    });
    const std::size_t Head = Text.find("HEADTEXT");
    ASSERT_NE(Head, std::string::npos) << Text;
    // Searching again behind the first find shows that the header occurs once in the file; the
    // footer is checked in the same way.
    EXPECT_EQ(Text.find("HEADTEXT", Head + 1), std::string::npos);
    EXPECT_LT(Head, Text.find("BODYONE"));
    const std::size_t Foot = Text.find("FOOTTEXT");
    ASSERT_NE(Foot, std::string::npos) << Text;
    EXPECT_EQ(Text.find("FOOTTEXT", Foot + 1), std::string::npos);
    EXPECT_GT(Foot, Text.find("BODYTWO"));
    // Without MonoPage each page of the file has both.
    P->SetMonoPage(false);
    const std::string Each = TextOf([](TPagePrinter& Page) {
        Page.WriteLine("BODYONE");
        Page.NewPage();
        Page.WriteLine("BODYTWO");
    });
    // The header has to appear again behind the form feed, on the second page.
    EXPECT_NE(Each.find("HEADTEXT", Each.find("\f")), std::string::npos);
}

TEST_F(PagePrinterTest, MarginsThatAreNoNumberAreRefusedAndEndlessOnesClamped)
{
    const double NaN = std::numeric_limits<double>::quiet_NaN();
    const double Inf = std::numeric_limits<double>::infinity();
    const struct
    {
        const char* Name;
        // Setter and getter are held as member pointers, so one loop puts all four margins through
        // the same steps.
        void (TPagePrinter::*Set)(double);
        double (TPagePrinter::*Get)() const;
    } Margins[] = {
        {"top", &TPagePrinter::SetMarginTop, &TPagePrinter::MarginTop},
        {"bottom", &TPagePrinter::SetMarginBottom, &TPagePrinter::MarginBottom},
        {"left", &TPagePrinter::SetMarginLeft, &TPagePrinter::MarginLeft},
        {"right", &TPagePrinter::SetMarginRight, &TPagePrinter::MarginRight},
    };
    for (const auto& M : Margins) {
        SCOPED_TRACE(M.Name);
        (P.get()->*M.Set)(1);
        (P.get()->*M.Set)(NaN);
        // Something that is no number cannot be clamped, as comparisons with it are false; the
        // setter ignores it and the earlier 1 remains.
        EXPECT_DOUBLE_EQ((P.get()->*M.Get)(), 1);
        (P.get()->*M.Set)(Inf);
        const double High = (P.get()->*M.Get)();
        EXPECT_TRUE(std::isfinite(High));
        (P.get()->*M.Set)(1e300);
        // Infinity and 1e300 end at the same upper limit, and minus infinity ends at the gutter of
        // 0.25.
        EXPECT_DOUBLE_EQ((P.get()->*M.Get)(), High);
        (P.get()->*M.Set)(-Inf);
        EXPECT_DOUBLE_EQ((P.get()->*M.Get)(), 0.25);
        (P.get()->*M.Set)(1);
    }
    EXPECT_TRUE(std::isfinite(P->PrintableWidth()));
    EXPECT_TRUE(std::isfinite(P->PrintableHeight()));
}

TEST_F(PagePrinterTest, TheTabWidthIsKeptWithinItsBounds)
{
    const struct
    {
        int Set, Read;
    } Cases[] = {{-5, 0}, {0, 0}, {4, 4}, {MaxTabSize, MaxTabSize}, {1 << 30, MaxTabSize}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Set);
        P->SetTabSize(C.Set);
        EXPECT_EQ(P->TabSize(), C.Read);
        const std::string Text = TextOf([](TPagePrinter& Page) { Page.WriteLine("\tx"); });
        // A tab size of 0 still gives one blank, so a tab never disappears and the words around it
        // stay apart.
        EXPECT_EQ(Text, std::string(static_cast<std::size_t>(std::max(C.Read, 1)), ' ') + "x\n");
    }
}

TEST_F(PreviewTest, TheZoomIsBounded)
{
    ThreePages();
    P->SetZoomPercent(100);
    const int Width = P->PageWidthOnScreen();
    const struct
    {
        int Set, Read;
    } Cases[] = {{100000000, MaxZoomPercent},
                 {MaxZoomPercent + 1, MaxZoomPercent},
                 {INT_MAX, MaxZoomPercent},
                 {0, 1},
                 {-20, 1},
                 {INT_MIN, 1},
                 {80, 80}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Set);
        P->SetZoomPercent(C.Set);
        EXPECT_EQ(P->ZoomPercent(), C.Read);
        // The bound is taken from the width at 100 %, so it holds for any paper; the extra pixel
        // allows for rounding.
        EXPECT_LE(P->PageWidthOnScreen(), Width * MaxZoomPercent / 100 + 1);
        EXPECT_LE(P->PaintBox()->Width(), 2 * Width * MaxZoomPercent / 100);
    }
    P->SetZoomPercent(100000000);
    // Really paints at the largest zoom, since checking the numbers alone would not show whether
    // the control can be drawn.
    Grab("preview-largest-zoom");
    EXPECT_EQ(P->ZoomPercent(), MaxZoomPercent);
}

TEST_F(PreviewTest, ThePreviewPageIsBoundedWhateverItsScalePaperAndMargins)
{
    // The bytes one paint of the preview records: every drawing command of
    // it, whatever part of the paint area the view shows.
    const auto RecordedPaint = [&] {
        QPicture Picture;
        QPainter Painter(&Picture);
        P->Widget()->render(&Painter);
        Painter.end();
        return Picture.size();
    };
    ThreePages();
    // The largest ordinary preview: A4 at the largest zoom.
    P->SetZoomPercent(MaxZoomPercent);
    // The yardstick for the cases that follow: however odd their settings, one paint may record at
    // most twice as much as this.
    const auto Largest = RecordedPaint();

    const struct
    {
        const char* Case;
        int Scale;
        int Zoom;
        TPrinterPaperSize Paper;
        TPrinterOrientation Orientation;
        int Horz;
        int Shadow;
        // Margins asked while the scale is 1, then kept at the case's scale.
        double Margins;
    } Cases[] = {
        {"scale 1", 1, MaxZoomPercent, A4, poPortrait, 1, 5, 1},
        {"scale 0", 0, 100, A4, poPortrait, 1, 5, 1},
        {"a negative scale", -50, MaxZoomPercent, A4, poPortrait, 1, 5, 1},
        {"the smallest scale", INT_MIN, 100, A3, poLandscape, 1, 5, 1},
        {"a huge scale at the smallest zoom", INT_MAX, 1, A4, poPortrait, 1, 5, 1},
        {"a huge scale on an envelope", INT_MAX, MaxZoomPercent, Env9, poPortrait, 1, 5, 1},
        {"the largest paper", 100, MaxZoomPercent, ESheet, poPortrait, 1, 5, 1},
        {"the largest paper at scale 1", 1, MaxZoomPercent, ESheet, poLandscape, 1, 5, 1},
        {"sheets across without end", 1, MaxZoomPercent, A4, poLandscape, INT_MAX, 5, 1},
        {"a huge shadow", 100, MaxZoomPercent, A4, poPortrait, 1, INT_MAX, 1},
        {"margins of a hundred papers", 100, MaxZoomPercent, A4, poPortrait, 1, 5, 1e9},
        {"infinite margins", 50, MaxZoomPercent, A3, poPortrait, 3, 5, HUGE_VAL},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Case);
        // The page is largest at scale 1, so the margins asked here are cut as little as possible.
        // The scale of the case is set afterwards and meets margins that may be far too wide for
        // it.
        P->Properties()->SetScaleFactor(1);
        for (const auto Set : {&TPagePrinter::SetMarginLeft, &TPagePrinter::SetMarginRight, &TPagePrinter::SetMarginTop,
                               &TPagePrinter::SetMarginBottom})
            (P.get()->*Set)(C.Margins);
        P->Properties()->SetScaleFactor(C.Scale);
        EXPECT_EQ(P->Properties()->ScaleFactor(), std::clamp(C.Scale, 1, MaxScaleFactor));
        P->SetPaperSize(C.Paper);
        P->SetOrientation(C.Orientation);
        P->SetPageHorz(C.Horz);
        EXPECT_EQ(P->PageHorz(), std::clamp(C.Horz, 1, MaxPageHorz));
        P->SetShadowOffset(C.Shadow);
        EXPECT_EQ(P->ShadowOffset(), std::clamp(C.Shadow, 0, MaxShadowOffset));
        P->SetZoomPercent(C.Zoom);
        // ZoomPercent keeps what was asked, while PreviewZoom is the zoom really used, lowered
        // when the page would exceed the pixel bound. It has to stay above 0, or the page would
        // vanish.
        EXPECT_EQ(P->ZoomPercent(), C.Zoom);
        EXPECT_GT(P->PreviewZoom(), 0);
        EXPECT_LE(P->PreviewZoom(), C.Zoom);
        // The page shows, no larger than the bound; the paint area holds it,
        // its shadow and its gutter.
        EXPECT_GT(P->PageWidthOnScreen(), 0);
        EXPECT_GT(P->PageHeightOnScreen(), 0);
        EXPECT_LE(P->PageWidthOnScreen(), MaxPreviewPagePixels);
        EXPECT_LE(P->PageHeightOnScreen(), MaxPreviewPagePixels);
        EXPECT_LE(P->PaintBox()->Width(), 2 * MaxPreviewPagePixels);
        EXPECT_LE(P->PaintBox()->Height(), 2 * MaxPreviewPagePixels);
        EXPECT_LE(RecordedPaint(), 2 * Largest);
        if (C.Paper == ESheet && C.Scale == 100) {
            // Its own pages, at the zoom the bound leaves.
            ThreePages();
            Grab("preview-largest-paper-at-the-largest-zoom");
        }
    }

    // A stored description is held to the same bounds.
    const std::string Bytes = ObjectTextToBinary("object Prn: TPagePrinter\n"
                                                 "  PageHorz = 2147483647\n"
                                                 "  ShadowOffset = -2147483648\n"
                                                 "  ZoomPercent = 2147483647\n"
                                                 "end\n");
    TMemoryStream Binary;
    Binary.WriteBuffer(Bytes.data(), Bytes.size());
    Binary.SetPosition(0);
    // Loading a description goes past no bound either: the extreme numbers in it have to end at
    // the same limits as calls to the setters.
    ReadComponent(Binary, P.get());
    EXPECT_EQ(P->PageHorz(), MaxPageHorz);
    EXPECT_EQ(P->ShadowOffset(), 0);
    EXPECT_EQ(P->ZoomPercent(), MaxZoomPercent);
    EXPECT_LE(RecordedPaint(), 2 * Largest);
}

} // namespace

// ---------------------------------------------------------------- pages that keep to their paper

namespace {

// Prints documents with varied margins, bands and scales, and lets the words found in the job's
// PDF show whether the pages are right. An empty answer from PrintFaults means no fault. Measures
// are in millimetres; a test that creates its own printer has to set the unit again.
class PaperBoundsTest : public PagePrinterTest
{
protected:
    void SetUp() override
    {
        PagePrinterTest::SetUp();
        P->SetMeasureUnit(muMillimeters);
    }
    // Writes Lines with word wrap, prints them and answers what is wrong
    // with the pages.
    std::string PrintFaults(const std::vector<std::string>& Lines)
    {
        // Word wrap is switched on here and stays on. If the page is refused, BeginDoc raises and
        // the exception goes on to the caller, so an empty answer always means that a job was
        // printed and read.
        P->Properties()->SetWordWrap(true);
        P->BeginDoc();
        for (const std::string& Line : Lines)
            P->WriteLine(Line);
        P->EndDoc();
        if (!P->Print() || Fake.Jobs.empty())
            return "not printed";
        return PrintedPageFaults(PdfWords(Fake.Jobs.back().FileName), WordsOf(Lines));
    }
    // Words of the text, numbered, a few to a line.
    static std::vector<std::string> NumberedLines(int Count)
    {
        // Begins with one empty line and opens another after every ninth word. 150 words therefore
        // make 17 lines, the last holding six. Numbered words make it possible to tell which one
        // is lost.
        std::vector<std::string> Lines(1);
        for (int I = 1; I <= Count; ++I) {
            Lines.back() += "mot" + std::to_string(I) + " ";
            if (I % 9 == 0)
                Lines.emplace_back();
        }
        return Lines;
    }
    void SetMargins(double Left, double Right, double Top, double Bottom)
    {
        P->SetMarginLeft(Left);
        P->SetMarginRight(Right);
        P->SetMarginTop(Top);
        P->SetMarginBottom(Bottom);
    }
    // The text's least width and height: a third of the printable length,
    // and 20 characters or 3 lines, or what the paper holds.
    int LeastWidth()
    {
        // The third is rounded up. A width of 2329 gives 777, more than 20 digits of 25 pixels; a
        // width of 582 gives only 194, so the 500 of the digits counts. On a page narrower than
        // that, the whole width is the limit.
        const int Width = P->MeasureUnitsToPixelsH(P->AvailablePageWidth());
        return std::min(Width, std::max((Width + 2) / 3, P->Canvas()->TextWidth(std::string(20, '0'))));
    }
    int LeastHeight(int Needs)
    {
        // Needs is the height to be kept for other things than the text. The extra pixel on each
        // of the three lines allows for rounding.
        const int Height = P->MeasureUnitsToPixelsV(P->AvailablePageHeight());
        return std::min(Height - Needs, std::max((Height + 2) / 3, 3 * (P->LineSpace() + 1)));
    }
};

TEST_F(PaperBoundsTest, MarginsThatLeaveTheTextNoRoomAreNarrowedInProportion)
{
    const struct
    {
        const char* Case;
        int Scale;
        double Left, Right, Top, Bottom;
        bool Narrowed;
    } Cases[] = {
        {"ordinary margins", 100, 25, 25, 20, 20, false},
        {"wide margins that leave room", 100, 60, 60, 90, 90, false},
        {"one margin across most of the paper", 100, 120, 6.35, 10, 10, false},
        {"side margins of 100 mm", 100, 100, 100, 10, 10, true},
        {"margins of 30 mm at 400 %", 400, 30, 30, 30, 30, true},
        {"one margin across the paper", 100, 200, 6.35, 10, 10, true},
        {"top and bottom margins of 140 mm", 100, 10, 10, 140, 140, true},
        {"margins unequal at 250 %", 250, 70, 20, 50, 10, true},
        {"margins of 9 m at 1 %", 1, 9000, 9000, 13000, 14000, true},
        {"margins set at 1 % and printed at 400 %", 400, 1e9, 1e9, 1e9, 1e9, true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Case);
        P = std::make_unique<TPagePrinter>(nullptr);
        P->SetMeasureUnit(muMillimeters);
        // Asked at the smallest scale, whose page takes the largest margins.
        P->Properties()->SetScaleFactor(1);
        SetMargins(C.Left, C.Right, C.Top, C.Bottom);
        P->Properties()->SetScaleFactor(C.Scale);
        // Read back from the printer, because the setters may already have clamped the numbers in
        // the table. The comparison is with these values, not with the table's.
        const TPageMargins Asked{P->MarginLeft(), P->MarginRight(), P->MarginTop(), P->MarginBottom()};
        const TPageMargins Used = P->MarginsInUse();
        if (!C.Narrowed) {
            EXPECT_DOUBLE_EQ(Used.Left, Asked.Left);
            EXPECT_DOUBLE_EQ(Used.Right, Asked.Right);
            EXPECT_DOUBLE_EQ(Used.Top, Asked.Top);
            EXPECT_DOUBLE_EQ(Used.Bottom, Asked.Bottom);
        } else {
            // Narrowed, never widened, the two of a side in proportion.
            EXPECT_LE(Used.Left, Asked.Left);
            EXPECT_LE(Used.Right, Asked.Right);
            EXPECT_LE(Used.Top, Asked.Top);
            EXPECT_LE(Used.Bottom, Asked.Bottom);
            // The first margin's share of what both have beyond the gutter. With 70 and 20 mm and
            // a gutter of 6.35 this is 63.65 / 77.3 = 0.82, and narrowing has to keep it. Two
            // margins at the gutter count as equal halves, which avoids dividing nothing by
            // nothing.
            const auto Share = [](double A, double B, double Gutter) {
                return A - Gutter < 0.5 && B - Gutter < 0.5 ? 0.5 : (A - Gutter) / (A + B - 2 * Gutter);
            };
            const double H = Share(Asked.Left, Asked.Right, P->GutterLeft());
            // A share of 0 or 1 means that one margin already stands at its gutter, so there is no
            // proportion to compare.
            if (H > 0 && H < 1) {
                EXPECT_NEAR(Share(Used.Left, Used.Right, P->GutterLeft()), H, 0.01);
            }
            const double V = Share(Asked.Top, Asked.Bottom, P->GutterTop());
            if (V > 0 && V < 1) {
                EXPECT_NEAR(Share(Used.Top, Used.Bottom, P->GutterTop()), V, 0.01);
            }
        }
        EXPECT_GE(P->UsableWidth(), LeastWidth());
        EXPECT_GE(P->UsableHeight(), LeastHeight(0));
        // The asked margins stay what they were: at another scale they hold.
        EXPECT_DOUBLE_EQ(P->MarginLeft(), Asked.Left);
        EXPECT_EQ(PrintFaults(NumberedLines(150)), "");
    }
}

TEST_F(PaperBoundsTest, HeaderTextAndFooterEachKeepTheirBand)
{
    const struct
    {
        const char* Case;
        int Scale;
        double Top, Bottom;
        int HeaderSize, FooterSize;
        TPageBorders Borders;
        double BorderOffset;
        TLineSpacing Spacing;
    } Cases[] = {
        {"margins at the gutters", 100, 6.35, 6.35, 10, 10, {}, 0, lsSingleSpace},
        {"large header and footer in small margins", 100, 10, 12, 28, 36, {}, 0, lsSingleSpace},
        {"border offsets beyond the margins", 100, 15, 15, 12, 12, {pbTop, pbBottom}, 40, lsSingleSpace},
        {"negative border offsets", 100, 15, 15, 12, 12, {pbTop, pbBottom}, -30, lsDoubleSpace},
        {"half-spaced lines", 100, 6.35, 6.35, 16, 16, {}, 0, lsHalfSpace},
        {"margins that leave no height at 400 %", 400, 60, 60, 20, 20, {pbBottom}, 3, lsSingleAndAHalf},
        {"large fonts at 1 %", 1, 600, 9000, 72, 72, {pbTop}, 100, lsSingleSpace},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Case);
        P = std::make_unique<TPagePrinter>(nullptr);
        P->SetMeasureUnit(muMillimeters);
        P->Properties()->SetScaleFactor(C.Scale);
        SetMargins(20, 20, C.Top, C.Bottom);
        P->SetLineSpacing(C.Spacing);
        // The sizes of the case only count when the two fonts stop following the writing font.
        P->SetAutoHeaderFont(false);
        P->SetAutoFooterFont(false);
        P->HeaderFont().SetSize(C.HeaderSize);
        P->FooterFont().SetSize(C.FooterSize);
        P->SetPageBorders(C.Borders);
        P->SetPageBorderOffset(C.BorderOffset);
        P->SetHeader("HAUT1|HAUT2|HAUT3");
        P->SetFooter("BAS1|BAS2");
        // A margin lower than its line grows to hold it.
        const TPageMargins Used = P->MarginsInUse();
        // A point is 1/72 inch, so a header of 28 points needs 116 pixels at 300 per inch. The
        // part of the margin inside the gutter cannot be printed on and does not count.
        EXPECT_GE(P->MeasureUnitsToPixelsV(Used.Top - P->GutterTop()), C.HeaderSize * 300 / 72);
        EXPECT_GE(P->MeasureUnitsToPixelsV(Used.Bottom - P->GutterBottom()), C.FooterSize * 300 / 72);
        EXPECT_EQ(PrintFaults(NumberedLines(300)), "");
    }
}

TEST_F(PaperBoundsTest, HeaderAndFooterAreOneLineCutToTheTextWidth)
{
    P->SetMarginLeft(30);
    P->SetMarginRight(30);
    P->SetMarginTop(15);
    P->SetMarginBottom(15);
    // Made for the margins at the gutters, then the margins grow: the
    // format is wider than the text.
    P->SetMarginLeft(6.35);
    // Both texts have a cell with a newline and one too long for its column. In a table these
    // would take further rows, but a band has room for a single line only.
    P->SetHeader("HA HB HC HD HE HF HG HH HI HJ HK HL HM HN HO HP HQ HR HS HT HU HV HW HX HY HZ|HAUT\nHAUT2");
    P->SetFooter("BAS\nBAS2|B1 B2 B3 B4 B5 B6 B7 B8 B9 B10 B11 B12 B13 B14 B15 B16 B17 B18 B19 B20 B21 B22 B23");
    P->SetMarginLeft(50);
    P->SetMarginRight(50);
    EXPECT_EQ(PrintFaults(NumberedLines(40)), "");
    // One line each, within the text's width.
    const double Points = 72.0 / 300;
    const double Left = P->MeasureUnitsToPixelsH(P->MarginLeft()) * Points;
    const double Right = Left + P->UsableWidth() * Points;
    std::vector<double> HeaderRows, FooterRows;
    for (const TPdfWord& W : PdfWords(Fake.Jobs.back().FileName)) {
        if (BandOf(W.Text) == bdText)
            continue;
        (BandOf(W.Text) == bdHeader ? HeaderRows : FooterRows).push_back(W.YMin);
        EXPECT_GE(W.XMin, Left - 1) << W.Text;
        EXPECT_LE(W.XMax, Right + 3) << W.Text;
    }
    ASSERT_FALSE(HeaderRows.empty());
    ASSERT_FALSE(FooterRows.empty());
    // When the lowest and the highest top edge agree, all words of the band stand on one line.
    EXPECT_NEAR(*std::min_element(HeaderRows.begin(), HeaderRows.end()),
                *std::max_element(HeaderRows.begin(), HeaderRows.end()), 0.01);
    EXPECT_NEAR(*std::min_element(FooterRows.begin(), FooterRows.end()),
                *std::max_element(FooterRows.begin(), FooterRows.end()), 0.01);
}

TEST_F(PaperBoundsTest, NarrowGuttersLeaveTheTextOnThePaper)
{
    // A paper printable to its edges (or nearly), its size rounded to the
    // printer's pixels: lines end at the right margin, the footer sits on
    // the bottom one, and text that stands out of its line's height (half
    // spacing, four times the size) stays on the paper, with a header and
    // a footer or without.
    const struct
    {
        double Gutter;
        int Scale;
        TLineSpacing Spacing;
    } Cases[] = {
        {0, 1, lsSingleSpace},   {0, 3, lsSingleSpace}, {0, 100, lsSingleSpace},
        {0, 400, lsSingleSpace}, {0, 400, lsHalfSpace}, {1.5, 400, lsHalfSpace},
    };
    for (const auto& C : Cases)
        for (const bool Bands : {true, false}) {
            SCOPED_TRACE(std::to_string(C.Gutter) + " mm, " + std::to_string(C.Scale) + " %, spacing " +
                         std::to_string(int(C.Spacing)) + (Bands ? ", header and footer" : ""));
            // The page printer is dropped before the shared printer is made anew with other
            // offsets and 600 pixels per inch, and created again afterwards.
            P.reset();
            Fake.Resolution = 600;
            Fake.OffsetLeftMm = Fake.OffsetRightMm = Fake.OffsetTopMm = Fake.OffsetBottomMm = C.Gutter;
            RestartSharedPrinter();
            P = std::make_unique<TPagePrinter>(nullptr);
            P->SetPaperSize(A3);
            P->Properties()->SetScaleFactor(C.Scale);
            P->SetLineSpacing(C.Spacing);
            if (Bands) {
                P->SetHeader("HAUT1|HAUT2|HAUT3");
                P->SetFooter("BAS1|BAS2|BAS3");
            }
            // Right-aligned lines end exactly at the right margin, so a width rounded up by one
            // pixel too many would push their last letters off the paper.
            P->SetAlignment(taRightJustify);
            EXPECT_EQ(PrintFaults(NumberedLines(60)), "");
        }
}

TEST_F(PaperBoundsTest, APageThatCannotHoldHeaderFooterAndALineIsRefused)
{
    P->Properties()->SetScaleFactor(400);
    P->SetAutoHeaderFont(false);
    P->SetAutoFooterFont(false);
    P->HeaderFont().SetSize(150);
    P->FooterFont().SetSize(150);
    P->SetHeader("HAUT");
    P->SetFooter("BAS");
    // At 400 % about a quarter of the usual height is left, some 840 pixels. Two bands of 150
    // points need 625 each, so they cannot fit, and BeginDoc refuses instead of printing them over
    // one another.
    const std::string Raised = RaisedText([&] { P->BeginDoc(); });
    EXPECT_EQ(Raised, "L'en-t\xC3\xAAte, le pied de page et une ligne de texte ne tiennent pas ensemble sur la page : "
                      "r\xC3\xA9"
                      "duisez leur police ou l'\xC3\xA9"
                      "chelle d'impression.");
    // The refusal leaves no document open; otherwise the margin set next would be refused in its
    // turn.
    EXPECT_FALSE(P->Printing());
    P->SetMarginTop(10);
    // A text file has no pages to hold them.
    EXPECT_EQ(TextOf([](TPagePrinter& Page) { Page.WriteLine("texte"); }).find("texte") != std::string::npos, true);
    // Smaller, they fit.
    P->HeaderFont().SetSize(100);
    P->FooterFont().SetSize(20);
    EXPECT_EQ(PrintFaults(NumberedLines(30)), "");
}

TEST_F(PaperBoundsTest, GeneratedPagesKeepEveryWordOnItsPaperAndInItsBand)
{
    std::uniform_int_distribution<int> SmallLetter('a', 'z');
    int Refused = 0;
    for (unsigned Seed = 1; Seed <= 30; ++Seed) {
        // Each case draws from a generator started with its own number, so the seed named in a
        // failure is enough to produce the same page again.
        std::mt19937 Random(Seed);
        const auto Pick = [&](int Low, int High) { return std::uniform_int_distribution<int>(Low, High)(Random); };
        const auto Real = [&](double Low, double High) {
            return std::uniform_real_distribution<double>(Low, High)(Random);
        };
        // A printer of its own resolution and gutters, none at times.
        P.reset();
        const int Resolutions[] = {150, 300, 600};
        Fake.Resolution = Resolutions[Pick(0, 2)];
        Fake.OffsetLeftMm = Fake.OffsetRightMm = Pick(0, 3) == 0 ? 0 : Real(0, 8);
        Fake.OffsetTopMm = Fake.OffsetBottomMm = Pick(0, 3) == 0 ? 0 : Real(0, 8);
        RestartSharedPrinter();
        P = std::make_unique<TPagePrinter>(nullptr);
        const TPrinterPaperSize Papers[] = {A4, Letter, A5, A3, Legal};
        P->SetPaperSize(Papers[Pick(0, 4)]);
        P->SetOrientation(Pick(0, 3) == 0 ? poLandscape : poPortrait);
        std::ostringstream Case;
        Case << "seed " << Seed << ", " << Fake.Resolution << " dpi, gutters " << Fake.OffsetLeftMm << "/"
             << Fake.OffsetTopMm << " mm, paper " << int(P->PaperSize())
             << (P->Orientation() == poLandscape ? " across" : "");
        const bool Inches = Pick(0, 1);
        // Margins are drawn in millimetres for both units and divided by this factor when set, so
        // a case in inches covers the same lengths.
        const double Unit = Inches ? 25.4 : 1;
        P->SetMeasureUnit(Inches ? muInches : muMillimeters);
        const int Scales[] = {1, 400, Pick(1, 400), Pick(1, 20), Pick(200, 400)};
        const int Scale = Scales[Pick(0, 4)];
        P->Properties()->SetScaleFactor(Scale);
        Case << ", " << Scale << " %, margins (mm)";
        // Margins at the gutter, ordinary, or anywhere on the paper at its
        // scale.
        const auto Margin = [&](double Paper) {
            // The widest choice grows as the scale shrinks, since a page at 50 % has room for
            // twice the paper's length. The two sides are drawn independently and may together
            // exceed the page.
            switch (Pick(0, 2)) {
            case 0: return 0.0;
            case 1: return Real(0, 40);
            default: return Real(0, Paper * 100 / Scale);
            }
        };
        const double Width = P->PhysicalPageWidth() * Unit, Height = P->PhysicalPageHeight() * Unit;
        const double Left = Margin(Width), Right = Margin(Width), Top = Margin(Height), Bottom = Margin(Height);
        Case << " " << Left << " " << Right << " " << Top << " " << Bottom;
        P->SetMarginLeft(Left / Unit);
        P->SetMarginRight(Right / Unit);
        P->SetMarginTop(Top / Unit);
        P->SetMarginBottom(Bottom / Unit);
        const TLineSpacing Spacing = static_cast<TLineSpacing>(Pick(lsHalfSpace, lsDoubleSpace));
        P->SetLineSpacing(Spacing);
        P->Font().SetSize(Pick(8, 12));
        P->SetAutoHeaderFont(Pick(0, 2) == 0);
        P->SetAutoFooterFont(Pick(0, 2) == 0);
        P->HeaderFont().SetSize(Pick(6, 36));
        P->FooterFont().SetSize(Pick(6, 36));
        TPageBorders Borders;
        if (Pick(0, 1))
            Borders.Include(pbTop);
        if (Pick(0, 1))
            Borders.Include(pbBottom);
        P->SetPageBorders(Borders);
        P->SetPageBorderOffset(Real(-20, 40) / Unit);
        P->SetMonoPage(Pick(0, 3) == 0);
        switch (Pick(0, 2)) {
        case 0: break;
        case 1: P->SetHeader("HAUT1 HAUT2|HAUT3|HAUT4 HAUT5"); break;
        default: P->SetFriendlyHeader("&lHAUTG&cHAUTC HAUTX&rHAUTD"); break;
        }
        switch (Pick(0, 2)) {
        case 0: break;
        case 1: P->SetFooter("BAS1|BAS2 BAS3"); break;
        default: P->SetFriendlyFooter("&lBASG BASH&rBASD"); break;
        }
        Case << ", spacing " << int(Spacing) << ", fonts " << P->Font().Size() << "/" << P->HeaderFont().Size() << "/"
             << P->FooterFont().Size() << ", header \"" << P->Header() << "\", footer \"" << P->Footer() << "\"";
        // Names all the settings of the case, as a seed alone would say little about what went
        // wrong.
        SCOPED_TRACE(Case.str());

        // Words no longer than the paper is wide at the scale: a longer one
        // is cut wherever the margins are.
        const int Fits = P->MeasureUnitsToPixelsH(P->AvailablePageWidth()) / P->Canvas()->TextWidth("0");
        // One character less than fits, held between 1 and 10: room for 5 gives words of up to 4
        // letters, room for 40 gives 10.
        const int Longest = std::clamp(Fits - 1, 1, 10);
        std::vector<std::string> Lines(static_cast<std::size_t>(Pick(3, 25)));
        // The number of words may be 0, so empty lines occur among the others, and one or two
        // blanks stand before each word.
        for (std::string& Line : Lines)
            for (int Words = Pick(0, 14); Words > 0; --Words) {
                Line += std::string(static_cast<std::size_t>(Pick(1, 2)), ' ');
                // Counts down, and each position divisible by three gets a digit. The text thus
                // has only small letters and digits and cannot be taken for the capital words of
                // header and footer.
                for (int Length = Pick(1, Longest); Length > 0; --Length)
                    Line += static_cast<char>(Length % 3 == 0 ? '0' + Pick(0, 9) : SmallLetter(Random));
            }
        try {
            EXPECT_EQ(PrintFaults(Lines), "");
        } catch (const EPagePrinter&) {
            // Refused only when the header's, the footer's and a line's
            // heights (at the spacing, or their text's) come near the page's.
            const double Pitch = std::max(1.2, 0.5 * (int(P->LineSpacing()) + 1));
            const auto LineOf = [&](TFont& F, bool Shown) {
                return Shown ? F.Size() * Fake.Resolution / 72.0 * Pitch : 0;
            };
            const double Lines3 = LineOf(P->HeaderFont(), !P->Header().empty()) +
                                  LineOf(P->FooterFont(), !P->Footer().empty()) + LineOf(P->Font(), true);
            // The estimated heights get 15 % on top. If the sum is still below the printable
            // height, the page had room and refusing it was wrong.
            EXPECT_GT(Lines3 * 1.15, P->MeasureUnitsToPixelsV(P->AvailablePageHeight()));
            EXPECT_FALSE(P->Printing());
            ++Refused;
        }
    }
    // Most pages hold what they are given.
    EXPECT_LT(Refused, 3);
}

} // namespace

namespace {

TEST_F(PreviewTest, TheMarginFrameShowsTheMarginsThePagesAreLaidOutWith)
{
    P->SetGradientBackground(false);
    P->SetZoomPercent(25);
    // Four inches each side of an A4 paper 8.26 inches wide: narrowed.
    P->SetMarginLeft(4);
    P->SetMarginRight(4);
    ThreePages();
    const double Used = P->MarginsInUse().Left;
    // The two margins of 4 inches would leave about a quarter inch for the text. As both were
    // asked alike, they must also be narrowed alike.
    EXPECT_LT(Used, 3);
    EXPECT_DOUBLE_EQ(P->MarginsInUse().Right, Used);
    auto B = Grab("page-printer-narrowed-margins");
    const int Left = (500 - 198) / 2, Top = (600 - 281) / 2, Bottom = Top + 281;
    // The frame's dotted columns, in the middle of its height.
    const auto DottedRows = [&](int X) {
        // Only the middle part of the height is counted, away from the frame's horizontal lines
        // and the page's text.
        int Silver = 0;
        for (int Y = Top + 80; Y < Bottom - 80; ++Y)
            Silver += B->Canvas().Pixels(X, Y) == clSilver;
        return Silver;
    };
    // At a quarter of the size an inch is 24 pixels. The columns beside the computed one are
    // looked at too, as rounding may shift the frame by one.
    const int Frame = Left + static_cast<int>(std::lround(Used * 96 / 4));
    EXPECT_GT(std::max({DottedRows(Frame - 1), DottedRows(Frame), DottedRows(Frame + 1)}), 20);
    // At the margin that was asked, 96 pixels from the paper's edge, nothing may be drawn: the
    // frame shows the margins in use.
    EXPECT_EQ(DottedRows(Left + 4 * 96 / 4), 0);
}

} // namespace
