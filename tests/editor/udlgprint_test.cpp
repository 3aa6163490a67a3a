/*
 * Drives the print preview window over a fake print service, through a small preview class whose
 * document has a chosen number of pages. Building the window fills that document once; the tests
 * then zoom, turn pages, print and cancel by calling handlers or by sending keys and clicks. The
 * printer is one object shared by the whole program, so the fixture points it at the fake's
 * printers before each test and refreshes it afterwards. Printed results are read from the fake's
 * job records and PDF files.
 */
#include "udlgprint.h"

#include "pageprnt.h"
#include "pgprnprg.h"
#include "sysprinters.h"

#include "printtest.h"

#include "extctrls.h"
#include "stdctrls.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// A preview whose document is Pages pages, each printing its own number.
class TPagesPreview : public TDlgCustomPrint
{
public:
    TPagesPreview(TComponent* AOwner, std::string_view ATitle, int APages)
        : TDlgCustomPrint(AOwner, ATitle), FPages(APages)
    {
        // Called here and not from the base constructor, because building the window fills the
        // document. FillPrinter is virtual and reads FPages, so it needs this class constructed
        // and the page count set.
        BuildWindow();
    }

    void FillPrinter() override
    {
        Prn->BeginDoc();
        // A page break is written only between pages: 3 pages take 2 breaks. One after the last
        // page would add an empty page to the count.
        for (int P = 1; P <= FPages; ++P) {
            Prn->WriteLine("Numero " + std::to_string(P));
            if (P < FPages)
                Prn->NewPage();
        }
        Prn->EndDoc();
        ++Fills;
    }

    // Counts the runs of FillPrinter, so that a test can tell that the document was filled exactly
    // once.
    int Fills = 0;

private:
    int FPages;
};

// Runs pending events until Done answers true (or a generous bound passes,
// so that a fault fails the test instead of hanging it).
template <class F>
bool ProcessUntil(F Done)
{
    QElapsedTimer Clock;
    Clock.start();
    // Done is asked before any event is run, so a condition that already holds returns at once.
    while (!Done()) {
        if (Clock.elapsed() > 5000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class PreviewDialogTest : public PrintTest
{
protected:
    void SetUp() override
    {
        // The printer starts with Letter paper, so an A4 job later on can only come from the
        // preview's own setting.
        Fake.AddPrinter("Laser").Mode.dmPaperSize = DMPAPER_LETTER;
        Fake.DefaultName = "Laser";
        SelectDefault();
    }
    // Runs while Fake still exists, as fixture members are destroyed after TearDown.
    void TearDown() override
    {
        SharedPrinter()->Refresh();
    }
    // Refresh rebuilds the list but keeps the old index, so the default has to be chosen again
    // with -1. The list must be renewed first, or the default would be looked up among the
    // previous printers.
    static void SelectDefault()
    {
        SharedPrinter()->Refresh();
        SharedPrinter()->SetPrinterIndex(-1);
    }
};

TEST_F(PreviewDialogTest, WithoutAPrinterNoWindowIsBuilt)
{
    Fake.Printers.clear();
    Fake.DefaultAnswer = dpaNone;
    // SetUp has already selected Laser, so the shared printer must be made to see the emptied
    // list.
    SelectDefault();
    const int Forms = Screen->FormCount();
    try {
        TPagesPreview Preview(nullptr, "Rapport", 1);
        FAIL() << "no exception";
    } catch (const Exception& E) {
        // The class name is compared exactly, because the handler would also accept a derived
        // exception.
        EXPECT_STREQ(E.ClassName(), "Exception");
        // The literal is split after each accented letter, since a hexadecimal escape takes in all
        // the hex digits that follow: joined, \xA9 and the f of "finissez" would be read as one
        // escape.
        EXPECT_EQ(E.Message(), "D\xC3\xA9""finissez une imprimante par d\xC3\xA9""faut avant d'ex\xC3\xA9""cuter cette fonction.");
    }
    // The constructor threw, so no form may remain registered with the screen.
    EXPECT_EQ(Screen->FormCount(), Forms);
}

TEST_F(PreviewDialogTest, TheWindowHoldsItsControlsAndItsPrinterSettings)
{
    TPagesPreview Preview(nullptr, "Rapport", 3);
    EXPECT_EQ(Preview.Fills, 1);
    EXPECT_EQ(Preview.Caption(), "Tarvel Brontel");
    EXPECT_EQ(Preview.Width(), 494);
    EXPECT_EQ(Preview.Height(), 361);
    EXPECT_EQ(Preview.Position(), poScreenCenter);
    EXPECT_TRUE(Preview.KeyPreview());
    EXPECT_EQ(Preview.Panel1->Height(), 30);
    EXPECT_EQ(Preview.Panel1->BevelOuter(), bvNone);
    EXPECT_EQ(Preview.btnPrint->Caption(), "&Imprimer");
    EXPECT_EQ(Preview.lblPage->Caption(), "Page");
    EXPECT_EQ(Preview.btnPrevPage->Caption(), "&Pr\xC3\xA9""c\xC3\xA9""dente");
    EXPECT_EQ(Preview.btnNextPage->Caption(), "&Suivante");
    // Left to right along the strip.
    EXPECT_LT(Preview.btnPrint->Left(), Preview.ZoomList->Left());
    EXPECT_LT(Preview.ZoomList->Left(), Preview.lblPage->Left());
    EXPECT_LT(Preview.lblPage->Left(), Preview.btnPrevPage->Left());
    EXPECT_LT(Preview.btnPrevPage->Left(), Preview.btnNextPage->Left());
    EXPECT_EQ(Preview.ZoomTimer->Interval(), 50u);

    TPagePrinter& Prn = *Preview.Prn;
    EXPECT_EQ(Prn.Align(), alClient);
    EXPECT_EQ(Prn.Title(), "Rapport");
    EXPECT_EQ(Prn.Font().Name(), "Courier New");
    EXPECT_EQ(Prn.Font().Height(), -13);
    EXPECT_EQ(Prn.FriendlyHeader(), "&l&i&rPage &p");
    EXPECT_EQ(Prn.FriendlyFooter(), "&l&d&r&t");
    EXPECT_FALSE(Prn.GradientBackground());
    for (double Margin : {Prn.MarginLeft(), Prn.MarginRight(), Prn.MarginTop(), Prn.MarginBottom()})
        EXPECT_DOUBLE_EQ(Margin, 1.0);
    EXPECT_DOUBLE_EQ(Prn.DefaultColWidth(), 1.0);
    EXPECT_DOUBLE_EQ(Prn.PageBorderOffset(), 0.0625);
    EXPECT_EQ(Prn.PageBorders(), (TPageBorders{pbTop, pbBottom}));
    EXPECT_EQ(Prn.TableFormat(), "<1|^-1|>1");
    EXPECT_TRUE(Prn.TableGrid());
    EXPECT_EQ(Prn.HorzScrollBar()->Increment(), 16);
    EXPECT_TRUE(Prn.VertScrollBar()->Tracking());
    // Loading the window set the paper.
    EXPECT_EQ(Prn.PaperSize(), A4);

    Preview.Show();
    // Showing the window replaces the label's initial "Page" with the position, and on the first
    // page only the next button is enabled.
    EXPECT_EQ(Preview.lblPage->Caption(), "1 / 3");
    EXPECT_TRUE(Preview.btnNextPage->Enabled());
    EXPECT_FALSE(Preview.btnPrevPage->Enabled());
    std::filesystem::create_directories(EDITOR_ARTEFACTS_DIR);
    EXPECT_TRUE(GrabToPng(&Preview, EDITOR_ARTEFACTS_DIR "/print-preview.png"));
}

} // namespace

namespace {

TEST_F(PreviewDialogTest, OpensMaximisedAtSeventyFivePercent)
{
    TPagesPreview Preview(nullptr, "Rapport", 1);
    EXPECT_EQ(Preview.Prn->ZoomPercent(), 75);
    EXPECT_EQ(Preview.ZoomList->ItemIndex(), 3);
    EXPECT_EQ(Preview.ZoomList->Text(), "75 %");
    bool Maximised = false;
    std::string ListText;
    // The window is maximised only once it is shown, so this is checked inside the modal run. The
    // callback has to close the window, or the run would not end.
    RunModal(Preview, [&] {
        Maximised = Preview.WindowState() == wsMaximized && Preview.Widget()->isMaximized();
        // The zoom timer, started by the first zoom, writes the list's text.
        ProcessUntil([&] { return !Preview.ZoomTimer->Enabled(); });
        ListText = Preview.ZoomList->Text();
        Preview.Close();
    });
    EXPECT_TRUE(Maximised);
    // The text without a space comes from the timer. The list entry itself reads "75 %".
    EXPECT_EQ(ListText, "75%");
}

TEST_F(PreviewDialogTest, EachZoomEntry)
{
    TPagesPreview Preview(nullptr, "Rapport", 1);
    Preview.Show();
    const std::vector<std::string> Entries = {"150 %", "125 %", "100 %", "75 %", "50 %", "25 %",
                                              "Ajuster en largeur", "Ajuster en hauteur", "Pleine page"};
    ASSERT_EQ(Preview.ZoomList->Items()->Count(), 9);
    for (int I = 0; I < 9; ++I)
        EXPECT_EQ(Preview.ZoomList->Items()->Strings(I), Entries[static_cast<std::size_t>(I)]);

    TPagePrinter& Prn = *Preview.Prn;
    // Starts each fit from 100, so that one result does not depend on the zoom before it. The fits
    // depend on the window's size, so they are measured here and not written as fixed numbers.
    auto ZoomOf = [&](void (TPagePrinter::*Zoom)()) {
        Prn.SetZoomPercent(100);
        (Prn.*Zoom)();
        return Prn.ZoomPercent();
    };
    const int Fits[] = {ZoomOf(&TPagePrinter::ZoomToWidth), ZoomOf(&TPagePrinter::ZoomToHeight),
                        ZoomOf(&TPagePrinter::ZoomToFit)};
    const int Expected[] = {150, 125, 100, 75, 50, 25, Fits[0], Fits[1], Fits[2]};
    for (int I = 8; I >= 0; --I) {
        SCOPED_TRACE(I);
        Prn.SetZoomPercent(100);
        Preview.ZoomList->SetItemIndex(I);
        Preview.ZoomListClick(Preview.ZoomList);
        EXPECT_EQ(Prn.ZoomPercent(), Expected[I]);
        EXPECT_TRUE(Preview.ZoomTimer->Enabled());
        // The tick is run by hand, without waiting for the interval. It stops its own timer, so it
        // fires once per zoom, and writes the zoom in force into the list.
        Preview.ZoomTimerTimer(Preview.ZoomTimer);
        EXPECT_FALSE(Preview.ZoomTimer->Enabled());
        EXPECT_EQ(Preview.ZoomList->Text(), std::to_string(Expected[I]) + "%");
    }
    // Were both fits equal, exchanging the entries for width and height would go unnoticed.
    EXPECT_NE(Fits[0], Fits[1]);

    // Chosen as a user does: the list's click.
    Preview.ZoomList->SetItemIndex(2);
    // Down moves from entry 2, 100 %, to entry 3, 75 %.
    PressKey(Preview.ZoomList, VK_DOWN);
    EXPECT_EQ(Prn.ZoomPercent(), 75);
}

TEST_F(PreviewDialogTest, TypedZoomTakesOnlyWholeNumbersFromOne)
{
    TPagesPreview Preview(nullptr, "Rapport", 1);
    Preview.Show();
    // The order matters: the first case sets 80, and the refused texts after it must leave that
    // zoom in place. "90%" is refused too, although the list itself shows its zoom with a percent
    // sign.
    const struct { const char* Text; int Zoom; } Cases[] = {
        {"80", 80}, {"abc", 80}, {"0", 80}, {"-5", 80}, {"90%", 80}, {"", 80}, {"1", 1}, {"200", 200},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        Preview.ZoomList->SetText("");
        TypeText(Preview.ZoomList, C.Text);
        EXPECT_EQ(Preview.ZoomList->Text(), C.Text);
        PressKey(Preview.ZoomList, VK_RETURN);
        EXPECT_EQ(Preview.Prn->ZoomPercent(), C.Zoom);
    }
    // Other keys pass on to the list.
    char32_t Key = U'7';
    Preview.ZoomListKeyPress(Preview.ZoomList, Key);
    EXPECT_EQ(Key, U'7');
    Key = U'\r';
    Preview.ZoomListKeyPress(Preview.ZoomList, Key);
    // The key is passed by reference, and setting it to 0 marks Return as used up.
    EXPECT_EQ(Key, 0u);
}

TEST_F(PreviewDialogTest, PageKeysAndButtons)
{
    TPagesPreview Preview(nullptr, "Rapport", 3);
    TModalResult Result = mrNone;
    std::vector<std::string> Seen;
    // Records the page, "<" and ">" for the enabled buttons, and the label: "2<> 2 / 3" is page 2
    // with both directions open.
    auto Note = [&] {
        Seen.push_back(std::to_string(Preview.Prn->PageNumber()) + (Preview.btnPrevPage->Enabled() ? "<" : "") +
                       (Preview.btnNextPage->Enabled() ? ">" : "") + " " + Preview.lblPage->Caption());
    };
    Result = RunModal(Preview, [&] {
        Note();
        // The page keys go to the zoom list and still turn the pages, as the form previews keys
        // before its controls get them.
        PressKey(Preview.ZoomList, VK_NEXT);
        Note();
        ClickControl(Preview.btnNextPage);
        Note();
        PressKey(Preview.ZoomList, VK_NEXT);  // on the last page: nothing
        Note();
        PressKey(Preview.ZoomList, VK_PRIOR);
        Note();
        ClickControl(Preview.btnPrevPage);
        Note();
        PressKey(Preview.ZoomList, VK_PRIOR);  // on the first page: nothing
        Note();
        PressKey(Preview.ZoomList, VK_ESCAPE);
    });
    EXPECT_EQ(Seen, (std::vector<std::string>{"1> 1 / 3", "2<> 2 / 3", "3< 3 / 3", "3< 3 / 3", "2<> 2 / 3",
                                              "1> 1 / 3", "1> 1 / 3"}));
    EXPECT_EQ(Result, mrCancel);
    EXPECT_FALSE(Preview.Visible());
}

TEST_F(PreviewDialogTest, PrintingWritesThePagesOnA4)
{
    TPagesPreview Preview(nullptr, "Rapport", 3);
    TScriptedDialogs Dialogs;
    Preview.Show();
    ClickControl(Preview.btnPrint);
    ASSERT_EQ(Fake.Jobs.size(), 1u);
    const auto& Job = Fake.Jobs[0];
    EXPECT_EQ(Job.Title, "Rapport");
    EXPECT_EQ(Job.Pages, 3);
    EXPECT_EQ(Job.PaperSize, DMPAPER_A4);
    EXPECT_TRUE(Job.Ended);
    const std::string Text = PdfText(Job.FileName);
    EXPECT_LT(Text.find("Numero 1"), Text.find("Numero 2"));
    EXPECT_LT(Text.find("Numero 2"), Text.find("Numero 3"));
    // find returns npos, the largest value, for missing text, so the comparison above would also
    // hold if the third page were absent.
    EXPECT_NE(Text.find("Numero 3"), std::string::npos);
    EXPECT_TRUE(Dialogs.Shown().empty());
}

TEST_F(PreviewDialogTest, ACancelledPrintIsReported)
{
    TPagesPreview Preview(nullptr, "Rapport", 3);
    TScriptedDialogs Dialogs;
    Preview.Show();
    Fake.OnPage = [&](const TFakePrintService::TJob& Job) {
        // Clicks cancel from inside the running print, as the second page begins, while the
        // progress window exists. It is gone once the print has ended, which the last check
        // confirms.
        if (Job.Pages == 2)
            ClickControl(Preview.Prn->ProgressDialog()->btnCancel);
    };
    ClickControl(Preview.btnPrint);
    ASSERT_EQ(Dialogs.Shown().size(), 1u);
    EXPECT_EQ(Dialogs.Shown()[0].Kind, "dialog");
    EXPECT_EQ(Dialogs.Shown()[0].Text, "Impression interrompue.");
    EXPECT_EQ(Preview.Prn->ProgressDialog(), nullptr);
}

} // namespace
