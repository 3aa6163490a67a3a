/*
 * Drives the editor's printing from preview to finished job against a fake print service, then
 * reads the words back from the PDF the job leaves. Some tests build the preview directly over a
 * string list; others call the editor's Print, which shows the preview modally and returns only
 * when it is closed. Whatever must act on a modal preview is therefore queued beforehand with
 * RunInNextLoop and finds the form through Screen. The shared printer outlives each test, so it is
 * refreshed whenever the fake list of printers changes.
 */
#include "uedtprn.h"

#include "pageprnt.h"
#include "pgprnprg.h"
#include "sysprinters.h"
#include "ueditor.h"

#include "printtest.h"

#include "stdctrls.h"

#include "datetime.h"
#include "strlists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class EditorPrintTest : public PrintTest
{
protected:
    void SetUp() override
    {
        Fake.AddPrinter("Laser");
        Fake.DefaultName = "Laser";
        // The refresh has to follow AddPrinter, or the shared printer would not know of Laser.
        // Index -1 then stands for the default printer and drops a choice made by an earlier test.
        SharedPrinter()->Refresh();
        SharedPrinter()->SetPrinterIndex(-1);
    }
    void TearDown() override { SharedPrinter()->Refresh(); }

    // Prints from a preview of Lines and answers the PDF's text.
    std::string PrintedText(TDlgEditorPrint& Preview)
    {
        Preview.Show();
        ClickControl(Preview.btnPrint);
        // Without a finished job there is no PDF to read, so a marker is returned that makes the
        // text searches fail with a clear message.
        if (Fake.Jobs.empty() || Fake.Jobs.back().FileName.empty())
            return "<no job>";
        return PdfText(Fake.Jobs.back().FileName);
    }
};

// Looks through the open forms and answers the first preview, or null. The tests also use the null
// to check that a closed preview has been freed.
TDlgEditorPrint* OpenPreview()
{
    for (int I = 0; I < Screen->FormCount(); ++I)
        if (auto* P = dynamic_cast<TDlgEditorPrint*>(Screen->Forms(I)))
            return P;
    return nullptr;
}

// Counts up while the character repeats and starts from 0 at each other one. For "wwabwww" and 'w'
// the run goes 1, 2, 0, 0, 1, 2, 3, and the answer is 3.
int LongestRun(const std::string& Text, char C)
{
    int Best = 0;
    int Run = 0;
    for (char T : Text) {
        Run = T == C ? Run + 1 : 0;
        Best = std::max(Best, Run);
    }
    return Best;
}

TEST_F(EditorPrintTest, TheEditorsPrintOpensThePreviewModally)
{
    TForm Form(nullptr);
    auto* Edit = new TCusEditor(&Form);
    Edit->SetParent(&Form);
    Edit->SetText("program Demo;\nbegin\n  Writeln('Bonjour');\nend.");
    Form.Show();
    // Cleared after the text is set, so that the check at the end sees only what printing did.
    Edit->SetModified(false);
    bool Modal = false;
    int Pages = 0;
    std::string Label;
    std::string Title;
    // Queued before Print, which does not return while the preview is open. The values are copied
    // to locals because the preview is gone by the time they are checked.
    RunInNextLoop([&] {
        TDlgEditorPrint* Preview = OpenPreview();
        if (!Preview)
            return;
        Modal = Preview->Modal();
        Pages = Preview->Prn->PageCount();
        Label = Preview->lblPage->Caption();
        Title = Preview->Prn->Title();
        ClickControl(Preview->btnPrint);
        Preview->Close();
    });
    Edit->Print("demo.pas");
    EXPECT_TRUE(Modal);
    EXPECT_EQ(Pages, 1);
    EXPECT_EQ(Label, "1 / 1");
    EXPECT_EQ(Title, "demo.pas");
    // Freed once closed.
    EXPECT_EQ(OpenPreview(), nullptr);
    ASSERT_EQ(Fake.Jobs.size(), 1u);
    const std::string Text = PdfText(Fake.Jobs[0].FileName);
    for (const char* Expected : {"program Demo;", "Writeln('Bonjour');", "end.", "demo.pas", "Page 1"})
        EXPECT_NE(Text.find(Expected), std::string::npos) << Expected << " in:\n" << Text;
    // Only read.
    EXPECT_EQ(Edit->LineCount(), 4);
    EXPECT_FALSE(Edit->Modified());
}

TEST_F(EditorPrintTest, AnEmptyEditorGivesOnePageWithItsHeaderAndFooter)
{
    TStringList Lines;
    TDlgEditorPrint Preview(nullptr, "vide.txt", &Lines);
    EXPECT_EQ(Preview.Prn->PageCount(), 1);
    EXPECT_EQ(Preview.lblPage->Caption(), "1 / 1");
    const std::string Text = PrintedText(Preview);
    EXPECT_NE(Text.find("vide.txt"), std::string::npos) << Text;
    EXPECT_NE(Text.find("Page 1"), std::string::npos) << Text;
    // The footer's short date.
    EXPECT_NE(Text.find(FormatDateTime("yyyy", Now())), std::string::npos) << Text;
}

TEST_F(EditorPrintTest, ALongLineIsCutAtTheMarginAndATabReachesTheNextMultipleOfEight)
{
    TStringList Lines;
    Lines.Add("debut");
    // Far wider than the page, so the line must be cut. The bounds of 40 and 300 below ask for a
    // real part of it without fixing the exact width.
    Lines.Add(std::string(300, 'w'));
    Lines.Add("ab\tcd");
    Lines.Add("fin");
    TDlgEditorPrint Preview(nullptr, "long.txt", &Lines);
    EXPECT_EQ(Lines.Count(), 4);
    const std::string Text = PrintedText(Preview);
    const int Run = LongestRun(Text, 'w');
    EXPECT_GT(Run, 40) << Text;
    EXPECT_LT(Run, 300) << Text;
    // The rest of the cut line is not printed.
    EXPECT_EQ(static_cast<int>(std::count(Text.begin(), Text.end(), 'w')), Run) << Text;
    // The tab comes after two characters, so it takes six spaces to reach column 8.
    EXPECT_NE(Text.find("ab      cd"), std::string::npos) << Text;
    EXPECT_LT(Text.find("debut"), Text.find("fin"));
}

TEST_F(EditorPrintTest, MarginsThatLeaveNoRoomAtFourTimesTheSizeShowAndPrintOnThePaper)
{
    TStringList Lines;
    std::vector<std::string> Source;
    for (int I = 1; I <= 40; ++I) {
        Lines.Add("ligne" + std::to_string(I) + " alpha beta gamma delta epsilon zeta eta theta");
        Source.push_back(Lines.Strings(I - 1));
    }
    TDlgEditorPrint Preview(nullptr, "regard.txt", &Lines);
    TPagePrinter& Prn = *Preview.Prn;
    // Thirty millimetres each side at 400 %: on the paper, more than its
    // width and its height.
    Prn.Properties()->SetScaleFactor(400);
    Prn.Properties()->SetWordWrap(true);
    // The margins are in inches: 30 / 25.4 is about 1.18.
    for (const auto Set : {&TPagePrinter::SetMarginLeft, &TPagePrinter::SetMarginRight, &TPagePrinter::SetMarginTop,
                           &TPagePrinter::SetMarginBottom})
        (Prn.*Set)(30 / 25.4);
    Prn.SetFriendlyHeader("&lHAUTG&rHAUTD");
    Prn.SetFriendlyFooter("&lBASG&rBASD");
    // The pages were already laid out when the preview was built, so they are filled again now
    // that scale, margins, header and footer have changed.
    Preview.FillPrinter();
    Prn.SetZoomPercent(100);
    Preview.Show();
    std::filesystem::create_directories(EDITOR_ARTEFACTS_DIR);
    GrabToPng(&Prn, EDITOR_ARTEFACTS_DIR "/editor-preview-wide-margins-at-400.png");

    // The preview draws the page on its paper: the paper's frame is the
    // first and the last row holding a long black line, and no ink lies
    // outside it.
    auto Image = GrabImage(&Prn);
    TBitmap& B = *Image;
    // Each colour channel must be below 96, so dark grey from smoothed edges counts as black as
    // well.
    const auto IsBlack = [&](int X, int Y) {
        const TColor C = B.Canvas().Pixels(X, Y);
        return (C & 0xFF) < 96 && ((C >> 8) & 0xFF) < 96 && ((C >> 16) & 0xFF) < 96;
    };
    int Top = -1, Bottom = -1, Left = -1, Right = -1;
    for (int Y = 0; Y < B.Height(); ++Y)
        for (int X = 0, Run = 0; X < B.Width(); ++X) {
            Run = IsBlack(X, Y) ? Run + 1 : 0;
            // Testing for exactly 60 acts once per run. A line that starts at X 10 reaches 60 at X
            // 69, and 69 - 59 gives back its left end. Later rows only move Bottom down.
            if (Run == 60) {
                if (Top == -1) {
                    Top = Y;
                    Left = X - 59;
                    // The first pass sets Right to the current X; the following ones carry it on
                    // to the end of the black line.
                    while (Right + 1 < B.Width() && (Right == -1 || IsBlack(Right + 1, Y)))
                        Right = Right == -1 ? X : Right + 1;
                }
                Bottom = Y;
            }
        }
    ASSERT_NE(Top, -1);
    EXPECT_GT(Bottom - Top, 100);
    int Outside = 0, Inside = 0;
    for (int Y = 0; Y < B.Height(); ++Y)
        for (int X = 0; X < B.Width(); ++X)
            if (IsBlack(X, Y))
                (X >= Left && X <= Right && Y >= Top && Y <= Bottom ? Inside : Outside)++;
    EXPECT_EQ(Outside, 0);
    EXPECT_GT(Inside, 4 * (Right - Left));

    // And the printed pages hold every word once, in its band, on the paper.
    ClickControl(Preview.btnPrint);
    ASSERT_FALSE(Fake.Jobs.empty());
    EXPECT_EQ(Fake.Jobs.back().Pages, Prn.PageCount());
    EXPECT_EQ(PrintedPageFaults(PdfWords(Fake.Jobs.back().FileName), WordsOf(Source)), "");
}

TEST_F(EditorPrintTest, CancelWorksAboveTheModalPreview)
{
    // Clicks take the window system's path, where a window that a modal
    // one blocks never hears them: a run on a real X server (ctest
    // editor_modal_print_xvfb) shows the same.
    TForm Form(nullptr);
    auto* Edit = new TCusEditor(&Form);
    Edit->SetParent(&Form);
    std::string Text;
    for (int I = 1; I <= 400; ++I)
        Text += "Ligne " + std::to_string(I) + "\n";
    Edit->SetText(Text);
    Form.Show();
    TScriptedDialogs Dialogs;
    // Shared by the two callbacks below: the queued one sets it, and the page callback needs it to
    // find the progress dialog.
    TDlgEditorPrint* Preview = nullptr;
    int Pages = 0;
    bool Modal = false;
    Fake.OnPage = [&](const TFakePrintService::TJob& Job) {
        TPPPrnPrgDlg* Progress = Preview ? Preview->Prn->ProgressDialog() : nullptr;
        // Cancels from inside the running job, once its second page is reached and the dialog
        // exists.
        if (Job.Pages == 2 && Progress)
            ClickFromMouse(Progress->btnCancel);
    };
    RunInNextLoop([&] {
        Preview = OpenPreview();
        if (!Preview)
            return;
        Modal = Preview->Modal();
        Pages = Preview->Prn->PageCount();
        ClickFromMouse(Preview->btnPrint);
        // The preview takes clicks again once the progress dialog is gone.
        ClickFromMouse(Preview->btnNextPage);
        EXPECT_EQ(Preview->Prn->PageNumber(), 2);
        Preview->Close();
    });
    Edit->Print("long.txt");
    EXPECT_TRUE(Modal);
    // Enough pages that a job cancelled around the second one is clearly shorter than the whole
    // text.
    EXPECT_GE(Pages, 6);
    ASSERT_EQ(Fake.Jobs.size(), 1u);
    EXPECT_LT(Fake.Jobs[0].Pages, Pages);
    ASSERT_EQ(Dialogs.Shown().size(), 1u);
    EXPECT_EQ(Dialogs.Shown()[0].Text, "Impression interrompue.");
    EXPECT_EQ(OpenPreview(), nullptr);
}

TEST_F(EditorPrintTest, WithoutAPrinterTheEditorsPrintRaises)
{
    Fake.Printers.clear();
    // Removing the printers is not enough: the service must also answer that there is no default
    // one.
    Fake.DefaultAnswer = dpaNone;
    SharedPrinter()->Refresh();
    SharedPrinter()->SetPrinterIndex(-1);
    TForm Form(nullptr);
    auto* Edit = new TCusEditor(&Form);
    Edit->SetParent(&Form);
    Edit->SetText("x");
    // Counted after the test's own form is made, so an equal count at the end means that no
    // preview was left behind.
    const int Forms = Screen->FormCount();
    try {
        Edit->Print("x.txt");
        FAIL() << "no exception";
    } catch (const Exception& E) {
        // The literals are split after each \xA9 because a hex escape takes in every hex digit
        // that follows, and the next letters, f and c, are hex digits.
        EXPECT_EQ(E.Message(), "D\xC3\xA9""finissez une imprimante par d\xC3\xA9""faut avant d'ex\xC3\xA9""cuter cette fonction.");
    }
    EXPECT_EQ(Screen->FormCount(), Forms);
    EXPECT_TRUE(Fake.Jobs.empty());
}

} // namespace
