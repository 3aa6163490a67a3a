/*
 * Builds the print progress window without an owner and checks it in three states: as constructed,
 * with its cancel button hidden, and shown modeless with texts and a moving bar. Each test makes
 * its own dialog on the stack, so no state passes between them. The last one also saves a picture
 * of the window.
 */
#include "pgprnprg.h"

#include "comctrls.h"
#include "extctrls.h"
#include "guitest.h"
#include "stdctrls.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(PrnPrgDlg, DescriptionGivesTheWindowItsControls)
{
    TPPPrnPrgDlg Dlg(nullptr);
    EXPECT_EQ(Dlg.Caption(), "Print Progress");
    EXPECT_EQ(Dlg.BorderStyle(), bsDialog);
    EXPECT_TRUE(Dlg.BorderIcons().Empty());
    // Empty border icons must also reach the Qt window, whose flags decide whether a close button
    // is offered.
    EXPECT_FALSE(Dlg.Widget()->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(Dlg.Position(), poScreenCenter);
    EXPECT_EQ(Dlg.ClientWidth(), 293);
    EXPECT_EQ(Dlg.ClientHeight(), 133);

    const struct { TControl* Control; int Left, Top, Width, Height; } Places[] = {
        {Dlg.Bevel1, 8, 8, 277, 57},       {Dlg.lblStatus, 20, 20, 249, 13}, {Dlg.lblPageNumber, 20, 40, 253, 13},
        {Dlg.ProgBar, 8, 76, 277, 13},     {Dlg.btnCancel, 109, 100, 75, 25},
    };
    for (const auto& P : Places) {
        SCOPED_TRACE(P.Control->Name());
        EXPECT_EQ(P.Control->Left(), P.Left);
        EXPECT_EQ(P.Control->Top(), P.Top);
        EXPECT_EQ(P.Control->Width(), P.Width);
        EXPECT_EQ(P.Control->Height(), P.Height);
    }
    EXPECT_EQ(Dlg.Bevel1->Shape(), bsFrame);
    EXPECT_EQ(Dlg.lblStatus->Caption(), "lblStatus");
    EXPECT_EQ(Dlg.lblStatus->Alignment(), taCenter);
    EXPECT_EQ(Dlg.lblPageNumber->Caption(), "lblPageNumber");
    EXPECT_EQ(Dlg.lblPageNumber->Alignment(), taCenter);
    EXPECT_EQ(Dlg.ProgBar->Max(), 10);
    EXPECT_EQ(Dlg.ProgBar->Step(), 1);
    EXPECT_EQ(Dlg.ProgBar->Position(), 0);
    EXPECT_EQ(Dlg.btnCancel->Caption(), "&Cancel");
    EXPECT_TRUE(Dlg.btnCancel->Cancel());
    EXPECT_TRUE(Dlg.btnCancel->Default());
    EXPECT_EQ(Dlg.btnCancel->ModalResult(), mrCancel);
}

TEST(PrnPrgDlg, WithoutCancelTheWindowEndsUnderTheBar)
{
    TPPPrnPrgDlg Dlg(nullptr);
    Dlg.HideCancelButton();
    EXPECT_FALSE(Dlg.btnCancel->Enabled());
    EXPECT_FALSE(Dlg.btnCancel->Visible());
    // The height follows the dialog's pixel density in whole pixels: 98 at 96 per inch, and 98 *
    // 120 / 96 = 122 at 120, the half pixel being dropped.
    EXPECT_EQ(Dlg.ClientHeight(), Dlg.PixelsPerInch() * 98 / 96);
    // At 96 per inch the bar ends at 76 + 13 = 89, so 9 pixels stay free below it.
    EXPECT_GT(Dlg.ClientHeight(), Dlg.ProgBar->Top() + Dlg.ProgBar->Height());
}

TEST(PrnPrgDlg, ShownModelessWithItsTexts)
{
    TPPPrnPrgDlg Dlg(nullptr);
    Dlg.SetCaption("Rapport");
    Dlg.lblStatus->SetCaption("Impression en cours...");
    Dlg.lblPageNumber->SetCaption("Page 2 of 3");
    Dlg.ProgBar->SetMax(3);
    // Two steps of 1 towards a maximum of 3 match the page text set above.
    Dlg.ProgBar->StepIt();
    Dlg.ProgBar->StepIt();
    Dlg.Show();
    EXPECT_TRUE(Dlg.Visible());
    EXPECT_FALSE(Dlg.Modal());
    std::filesystem::create_directories(EDITOR_ARTEFACTS_DIR);
    EXPECT_TRUE(GrabToPng(&Dlg, EDITOR_ARTEFACTS_DIR "/print-progress.png"));
    Dlg.Close();
    EXPECT_FALSE(Dlg.Visible());
}

} // namespace
