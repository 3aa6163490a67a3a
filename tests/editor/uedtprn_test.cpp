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
#include <string>

namespace {

class EditorPrintTest : public PrintTest
{
protected:
    void SetUp() override
    {
        Fake.AddPrinter("Laser");
        Fake.DefaultName = "Laser";
        SharedPrinter()->Refresh();
        SharedPrinter()->SetPrinterIndex(-1);
    }
    void TearDown() override { SharedPrinter()->Refresh(); }

    // Prints from a preview of Lines and answers the PDF's text.
    std::string PrintedText(TDlgEditorPrint& Preview)
    {
        Preview.Show();
        ClickControl(Preview.btnPrint);
        if (Fake.Jobs.empty() || Fake.Jobs.back().FileName.empty())
            return "<no job>";
        return PdfText(Fake.Jobs.back().FileName);
    }
};

TDlgEditorPrint* OpenPreview()
{
    for (int I = 0; I < Screen->FormCount(); ++I)
        if (auto* P = dynamic_cast<TDlgEditorPrint*>(Screen->Forms(I)))
            return P;
    return nullptr;
}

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
    Edit->SetModified(false);
    bool Modal = false;
    int Pages = 0;
    std::string Label;
    std::string Title;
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
    EXPECT_NE(Text.find("ab      cd"), std::string::npos) << Text;
    EXPECT_LT(Text.find("debut"), Text.find("fin"));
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
    TDlgEditorPrint* Preview = nullptr;
    int Pages = 0;
    bool Modal = false;
    Fake.OnPage = [&](const TFakePrintService::TJob& Job) {
        TPPPrnPrgDlg* Progress = Preview ? Preview->Prn->ProgressDialog() : nullptr;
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
    Fake.DefaultAnswer = dpaNone;
    SharedPrinter()->Refresh();
    SharedPrinter()->SetPrinterIndex(-1);
    TForm Form(nullptr);
    auto* Edit = new TCusEditor(&Form);
    Edit->SetParent(&Form);
    Edit->SetText("x");
    const int Forms = Screen->FormCount();
    try {
        Edit->Print("x.txt");
        FAIL() << "no exception";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "D\xC3\xA9""finissez une imprimante par d\xC3\xA9""faut avant d'ex\xC3\xA9""cuter cette fonction.");
    }
    EXPECT_EQ(Screen->FormCount(), Forms);
    EXPECT_TRUE(Fake.Jobs.empty());
}

} // namespace
