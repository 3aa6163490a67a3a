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
        BuildWindow();
    }

    void FillPrinter() override
    {
        Prn->BeginDoc();
        for (int P = 1; P <= FPages; ++P) {
            Prn->WriteLine("Numero " + std::to_string(P));
            if (P < FPages)
                Prn->NewPage();
        }
        Prn->EndDoc();
        ++Fills;
    }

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
    while (!Done()) {
        if (Clock.elapsed() > 5000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class PreviewTest : public PrintTest
{
protected:
    void SetUp() override
    {
        Fake.AddPrinter("Laser").Mode.dmPaperSize = DMPAPER_LETTER;
        Fake.DefaultName = "Laser";
        SelectDefault();
    }
    void TearDown() override
    {
        SharedPrinter()->Refresh();
    }
    static void SelectDefault()
    {
        SharedPrinter()->Refresh();
        SharedPrinter()->SetPrinterIndex(-1);
    }
};

TEST_F(PreviewTest, WithoutAPrinterNoWindowIsBuilt)
{
    Fake.Printers.clear();
    Fake.DefaultAnswer = dpaNone;
    SelectDefault();
    const int Forms = Screen->FormCount();
    try {
        TPagesPreview Preview(nullptr, "Rapport", 1);
        FAIL() << "no exception";
    } catch (const Exception& E) {
        EXPECT_STREQ(E.ClassName(), "Exception");
        EXPECT_EQ(E.Message(), "D\xC3\xA9""finissez une imprimante par d\xC3\xA9""faut avant d'ex\xC3\xA9""cuter cette fonction.");
    }
    EXPECT_EQ(Screen->FormCount(), Forms);
}

TEST_F(PreviewTest, TheWindowHoldsItsControlsAndItsPrinterSettings)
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
    EXPECT_EQ(Preview.lblPage->Caption(), "1 / 3");
    EXPECT_TRUE(Preview.btnNextPage->Enabled());
    EXPECT_FALSE(Preview.btnPrevPage->Enabled());
    std::filesystem::create_directories(EDITOR_ARTEFACTS_DIR);
    EXPECT_TRUE(GrabToPng(&Preview, EDITOR_ARTEFACTS_DIR "/print-preview.png"));
}

} // namespace
