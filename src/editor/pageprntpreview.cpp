// The page printer's preview and zoom, and printing its pages.

#include "pageprnt.h"
#include "pageprnt_p.h"

#include "utranslate.h"

#include "pgprnprg.h"

#include "comctrls.h"
#include "forms.h"

#include "ustring.h"

#include <algorithm>
#include <cmath>

using namespace pageprnt_detail;

namespace {

// Shows the pages in a scrolling preview and sends them to the printer. Sizes go from measure
// units to screen pixels at full size and then through PreviewZoom, so the scroll ranges and the
// painting agree. A change of zoom, page or shadow offset runs UpdateScrollRanges, which sets the
// bars, moves the paint box and places the view, and then asks for a repaint. Print plays the
// stored sheets on the printer one by one, while UpdateProgress keeps a dialog whose Cancel button
// only sets a flag that is read between pages.
constexpr std::string_view FinishMessage = "<FINISH>";

}  // namespace

int TPagePrinter::ScreenPixelsPerInchX()
{
    // At least 1, since the resolution ratios divide by it.
    return std::max(1, ScreenMetrics().LogPixelsX);
}

int TPagePrinter::ScreenPixelsPerInchY()
{
    return std::max(1, ScreenMetrics().LogPixelsY);
}

int TPagePrinter::UnitsToScreenH(double Value)
{
    return RoundPixels(UnitsToInches(Value) * ScreenPixelsPerInchX());
}

int TPagePrinter::UnitsToScreenV(double Value)
{
    return RoundPixels(UnitsToInches(Value) * ScreenPixelsPerInchY());
}

// Rounded twice, first at full size and then at the zoom: one inch on a 96 dpi screen is 96
// pixels, and 48 at 50 percent.
int TPagePrinter::ZoomedScreenH(double Value) { return RoundPixels(UnitsToScreenH(Value) * PreviewZoom() / 100.0); }

int TPagePrinter::ZoomedScreenV(double Value) { return RoundPixels(UnitsToScreenV(Value) * PreviewZoom() / 100.0); }

// The width of all the sheets side by side: paper 8.5 inches wide on a 96 dpi screen is 816
// pixels, and two sheets across make 1632. Without printer metrics the paper is taken as A4 in
// millimetres or Letter in inches.
double TPagePrinter::PageWidthAtFullSize()
{
    TDeviceMetrics M;
    const double Width =
        PrinterMetrics(M) ? Scaled(PhysicalPageWidth()) : (fMeasureUnit == muMillimeters ? 210 : 8.5);
    return double(UnitsToScreenH(Width)) * fpageH;
}

double TPagePrinter::PageHeightAtFullSize()
{
    TDeviceMetrics M;
    const double Height =
        PrinterMetrics(M) ? Scaled(PhysicalPageHeight()) : (fMeasureUnit == muMillimeters ? 297 : 11);
    return UnitsToScreenV(Height);
}

// The zoom in real use, which may be below fZoomPercent. If 400 percent would make the longer side
// twice MaxPreviewPagePixels, the result is 200. It has to start from the full-size measures:
// PageWidthOnScreen and PageHeightOnScreen call this method themselves.
double TPagePrinter::PreviewZoom()
{
    // A small scale, a large paper or many sheets across make the page as
    // large as a far larger zoom would: the bound is on the page itself,
    // whatever gives it its size.
    const double Zoom = fZoomPercent;
    const double Largest = std::max(PageWidthAtFullSize(), PageHeightAtFullSize()) * Zoom / 100.0;
    if (!(Largest > MaxPreviewPagePixels))
        return Zoom;
    return Zoom * MaxPreviewPagePixels / Largest;
}

int TPagePrinter::PageWidthOnScreen() { return RoundPixels(PageWidthAtFullSize() * PreviewZoom() / 100.0); }

int TPagePrinter::PageHeightOnScreen() { return RoundPixels(PageHeightAtFullSize() * PreviewZoom() / 100.0); }

// Printer pixels for one screen pixel: 600 dpi against 96 gives 6.25. It is 1 while the control is
// being created or when the printer has no metrics.
double TPagePrinter::ResolutionRatioH()
{
    TDeviceMetrics M;
    if (fStillCreating || !PrinterMetrics(M))
        return 1;
    return double(M.LogPixelsX) / ScreenPixelsPerInchX();
}

double TPagePrinter::ResolutionRatioV()
{
    TDeviceMetrics M;
    if (fStillCreating || !PrinterMetrics(M))
        return 1;
    return double(M.LogPixelsY) / ScreenPixelsPerInchY();
}

// The order counts: LayoutPaintBox reads the new ranges, and PlaceView moves the bars within them.
void TPagePrinter::UpdateScrollRanges()
{
    if (!fPaintBox)
        return;
    // The shadow lies on one side only, but its offset counts twice because PaintPreview centres
    // the paper in the area.
    const int HorzRange = PageWidthOnScreen() + 2 * fShadowOffset + ZoomedScreenH(GutterLeft()) + 3;
    const int VertRange = PageHeightOnScreen() + 2 * fShadowOffset + ZoomedScreenV(GutterTop()) + 3;
    HorzScrollBar()->SetRange(HorzRange);
    VertScrollBar()->SetRange(VertRange);
    LayoutPaintBox();
    if (!fStillCreating)
        PlaceView();
}

void TPagePrinter::LayoutPaintBox()
{
    // The paint area covers the view and the whole range, moved by the bars.
    const TRect Client = ClientRect();
    // The box moves against the bars: a position of 120 puts its left edge at -120. It is at least
    // as large as the client area, so a small page is centred in the view with background all
    // round.
    fPaintBox->SetBounds(-HorzScrollBar()->Position(), -VertScrollBar()->Position(),
                         std::max(Client.Width(), HorzScrollBar()->Range()),
                         std::max(Client.Height(), VertScrollBar()->Range()));
}

namespace {

// Moving a bar to its start passes by 1, so that the view always hears of it.
void ScrollToStart(TControlScrollBar* Bar)
{
    Bar->SetPosition(1);
    Bar->SetPosition(0);
}

}  // namespace

void TPagePrinter::PlaceView()
{
    TControlScrollBar* H = HorzScrollBar();
    TControlScrollBar* V = VertScrollBar();
    const TRect Client = ClientRect();
    switch (fZoomLocation) {
    case zlTopLeft:
        ScrollToStart(H);
        ScrollToStart(V);
        break;
    case zlTopCenter:
        // Puts the middle of the range in the middle of the view: a range of 1000 in a client
        // width of 600 gives position 200.
        H->SetPosition((H->Range() - Client.Width()) / 2);
        ScrollToStart(V);
        break;
    case zlCenter:
        H->SetPosition((H->Range() - Client.Width()) / 2);
        V->SetPosition((V->Range() - Client.Height()) / 2);
        break;
    case zlDesigned:
        // Brings fSpot to the middle of the view: with a client width of 600, a spot at 900
        // scrolls to 600. A spot within the first half of the view needs no scrolling, so the bar
        // goes to its start.
        if (fSpot.X > Client.Width() / 2)
            H->SetPosition(fSpot.X - Client.Width() / 2);
        else
            ScrollToStart(H);
        if (fSpot.Y > Client.Height() / 2)
            V->SetPosition(fSpot.Y - Client.Height() / 2);
        else
            ScrollToStart(V);
        break;
    }
}

void TPagePrinter::SetZoomPercent(int Value)
{
    // Values out of range are brought to the nearest bound instead of being refused, and a value
    // that changes nothing raises no event and no repaint.
    Value = std::clamp(Value, 1, MaxZoomPercent);
    if (Value == fZoomPercent)
        return;
    fZoomPercent = Value;
    // The handler already sees the new zoom, but the scroll ranges are still those of the old one.
    if (OnSizeChange)
        OnSizeChange(this);
    UpdateScrollRanges();
    InvalidatePreview();
}

void TPagePrinter::ZoomToWidth()
{
    const int Logical = MeasureUnitsToPixelsH(LogicalPageWidth());
    if (Logical <= 0)
        return;
    // Room for the vertical bar is always taken off, so its appearing can't cover part of the page
    // that was just fitted.
    const double Free = ClientWidth() - GetSystemMetrics(SM_CXVSCROLL) - 2 * fShadowOffset - 2;
    // Logical is in printer pixels and Free in screen pixels; the ratio brings them together. With
    // 800 pixels free, a page of 5100 at 600 dpi and a 96 dpi screen, 800 * 100 * 6.25 / 5100
    // gives 98. It is cut, not rounded, so the page isn't made wider than the room; a window too
    // small for any page gives 1.
    SetZoomPercent(std::max(1, static_cast<int>(std::trunc(Free * 100 * ResolutionRatioH() / Logical))));
}

// Works as ZoomToWidth does, but from the physical height of the paper, where the width takes the
// logical one.
void TPagePrinter::ZoomToHeight()
{
    const int Physical = MeasureUnitsToPixelsV(PhysicalPageHeight());
    if (Physical <= 0)
        return;
    const double Free = ClientHeight() - GetSystemMetrics(SM_CYHSCROLL) - 2 * fShadowOffset - 2;
    SetZoomPercent(std::max(1, static_cast<int>(std::trunc(Free * 100 * ResolutionRatioV() / Physical))));
}

void TPagePrinter::ZoomToFit()
{
    // W / H > ClientWidth / ClientHeight, cross-multiplied: nothing divides,
    // whatever is empty.
    const long long W = PageWidthOnScreen();
    const long long H = PageHeightOnScreen();
    if (W * ClientHeight() > static_cast<long long>(ClientWidth()) * H)
        ZoomToWidth();
    else
        ZoomToHeight();
}

void TPagePrinter::SetPageNumber(int Value)
{
    // Zero stands for no page, and the preview then shows blank paper. It is set for a number out
    // of range only while loading or when there are no pages; otherwise such a number throws and
    // the current page stays.
    if (Value >= 1 && Value <= PageCount()) {
        fPageNumber = Value;
        UpdateScrollRanges();
        InvalidatePreview();
        return;
    }
    if (HasState(csLoading) || PageCount() == 0) {
        fPageNumber = 0;
        return;
    }
    throw EPagePrinter("PageNumber must be between 1 and " + IntToStr(PageCount()));
}

void TPagePrinter::SetShadowColor(TColor Value)
{
    if (Value == fShadowColor)
        return;
    fShadowColor = Value;
    InvalidatePreview();
}

void TPagePrinter::SetShadowOffset(int Value)
{
    Value = std::clamp(Value, 0, MaxShadowOffset);
    if (Value == fShadowOffset)
        return;
    fShadowOffset = Value;
    // Unlike the colour, the offset is part of the scroll ranges, so a repaint alone would leave
    // them wrong.
    UpdateScrollRanges();
    InvalidatePreview();
}

void TPagePrinter::SetShowMargins(bool Value)
{
    if (Value == fShowMargins)
        return;
    fShowMargins = Value;
    InvalidatePreview();
}

void TPagePrinter::SetGradientBackground(bool Value)
{
    if (Value == fGradientBackground)
        return;
    fGradientBackground = Value;
    InvalidatePreview();
}

void TPagePrinter::PaintBoxPaint(TObject* Sender)
{
    PaintPreview(Sender);
}

// Paints from back to front: background, shadow, paper, sheets and margins. The order must stay,
// since the filled paper would hide whatever is drawn before it in the same place.
void TPagePrinter::PaintPreview(TObject*)
{
    TCanvas& C = fPaintBox->Canvas();
    const int AreaWidth = fPaintBox->ClientWidth();
    const int AreaHeight = fPaintBox->ClientHeight();

    if (fGradientBackground) {
        const int N = AreaHeight - 1;
        const TColor First = clBlack;
        const TColor Second = ColorToRGB(Color());
        // N divides in Channel, so an area one pixel high gets no gradient.
        if (N > 0) {
            for (int I = 0; I < AreaHeight; ++I) {
                const auto Channel = [&](int Shift) {
                    // Blends one colour byte from First in the top row to Second in the bottom
                    // row. In an area 101 high, row 25 with a channel going from 0 to 200 gets (75
                    // * 0 + 25 * 200) / 100 = 50.
                    return ((N - I) * ((First >> Shift) & 0xFF) + I * ((Second >> Shift) & 0xFF)) / N;
                };
                C.Pen().SetStyle(psSolid);
                C.Pen().SetWidth(1);
                C.Pen().SetColor(static_cast<TColor>(Channel(0) | Channel(8) << 8 | Channel(16) << 16));
                C.MoveTo(0, I);
                C.LineTo(AreaWidth, I);
            }
        }
    }

    const int W = PageWidthOnScreen();
    const int H = PageHeightOnScreen();
    const int S = W / fpageH;
    const int PaperLeft = (AreaWidth - W) / 2;
    const int PaperTop = (AreaHeight - H) / 2;
    const int PaperRight = PaperLeft + W;
    const int PaperBottom = PaperTop + H;

    if (fShadowOffset > 0) {
        const int Off = fShadowOffset;
        C.Brush().SetStyle(bsSolid);
        C.Brush().SetColor(fShadowColor);
        C.Pen().SetStyle(psSolid);
        C.Pen().SetColor(fShadowColor);
        // The shadow is two strips, right of the paper and below it, both shifted by the offset,
        // so their far corner meets.
        C.Rectangle(PaperRight, PaperTop + Off, PaperRight + Off, PaperBottom + Off);
        C.Rectangle(PaperLeft + Off, PaperBottom, PaperRight, PaperBottom + Off);
    }

    C.Brush().SetStyle(bsSolid);
    C.Brush().SetColor(clWhite);
    C.Pen().SetStyle(psSolid);
    C.Pen().SetColor(clBlack);
    C.Rectangle(PaperLeft, PaperTop, PaperRight, PaperBottom);

    // Page number 0 ends here and leaves the paper blank. The test also makes sure that GetPages
    // finds a page below.
    if (fPageNumber >= 1 && fPageNumber <= PageCount()) {
        // Half the zoomed gutter, rounded up: 5 pixels give 3.
        const int Gx = (ZoomedScreenH(GutterLeft()) + 1) / 2;
        const int Gy = (ZoomedScreenV(GutterTop()) + 1) / 2;
        const int InsetLeft = PaperLeft + Gx;
        const int InsetTop = PaperTop + Gy;
        const int InsetBottom = PaperBottom - Gy;
        // The step from sheet to sheet. With sheets 400 wide and Gx at 3 it is 397, and the
        // dividing lines and the left edges of the sheets use the same step.
        const int Pitch = S - Gx;
        C.Pen().SetColor(clSilver);
        for (int I = 1; I < fpageH; ++I) {
            C.MoveTo(PaperLeft + I * Pitch, InsetTop);
            C.LineTo(PaperLeft + I * Pitch, InsetBottom);
        }
        TPrintPages* Page = GetPages(fPageNumber);
        // The drawing is stretched against the scale: at a scale factor of 50 it is 2, and a sheet
        // is drawn twice as wide as the step.
        const double Factor = 100.0 / fProperties->ScaleFactor();
        const int SheetWidth = RoundPixels(Pitch * Factor);
        const int SheetHeight = RoundPixels((InsetBottom - InsetTop) * Factor);
        for (int I = 0; I < Page->Count(); ++I) {
            const int X = InsetLeft + I * Pitch;
            C.StretchDraw(TRect{X, InsetTop, X + SheetWidth, InsetTop + SheetHeight}, Page->getPage(I)->PrintPage());
        }
    }

    if (fShowMargins) {
        // On the paper: a margin set for a larger scale or paper would frame
        // far outside it, and the dotted frame is drawn dot by dot.
        const auto InsetH = [&](double Margin) { return std::clamp(ZoomedScreenH(Margin), 0, std::max(W, 0)); };
        const auto InsetV = [&](double Margin) { return std::clamp(ZoomedScreenV(Margin), 0, std::max(H, 0)); };
        C.Pen().SetStyle(psDot);
        C.Pen().SetColor(clSilver);
        C.Brush().SetStyle(bsClear);
        // The margins the pages are laid out with, as they print.
        const TPageMargins M = MarginsInUse();
        C.Rectangle(PaperLeft + InsetH(M.Left), PaperTop + InsetV(M.Top), PaperRight - InsetH(M.Right),
                    PaperBottom - InsetV(M.Bottom));
        C.Pen().SetStyle(psSolid);
    }
    C.Pen().SetColor(Color());
}

// Printing

bool TPagePrinter::Print()
{
    if (fPrinting)
        EndDoc();
    const int Count = PageCount();
    if (Count == 0)
        return true;
    // Limits of 0 or less mean the first and the last page, and larger ones are cut to the page
    // count: with 10 pages, from 3 to 20 prints 3 to 10.
    const int First = fPrintFromPage > 0 ? std::min(fPrintFromPage, Count) : 1;
    const int Last = fPrintToPage > 0 ? std::min(fPrintToPage, Count) : Count;

    const int SavedCopies = fPrinter->Copies();
    // The loops below make the copies themselves. With the printer's own count left at 3, three
    // copies would come out as nine.
    fPrinter->SetCopies(1);
    fCancelPrinting = false;
    bool Cancelled = false;
    try {
        fPrinter->BeginDoc();
        // Two copies of pages 1 and 2 come out as 1 2 1 2 when collated, and as 1 1 2 2 otherwise.
        // Only the very last page of the job is passed as the last, so no empty sheet follows it.
        if (fCollate) {
            for (int Copy = 1; Copy <= fCopies; ++Copy)
                for (int Page = First; Page <= Last; ++Page)
                    PrintOnePage(Page, First, Last, Page == Last && Copy == fCopies);
        } else {
            for (int Page = First; Page <= Last; ++Page)
                for (int Copy = 1; Copy <= fCopies; ++Copy)
                    PrintOnePage(Page, First, Last, Page == Last && Copy == fCopies);
        }
        fPrinter->EndDoc();
    } catch (const ECancelPrinting&) {
        Cancelled = true;
    } catch (...) {
        // The job is ended before the copy count goes back: a running job
        // keeps it, and the next job anywhere would print one copy.
        UpdateProgress(FinishMessage, 0, 0, 0);
        try {
            if (fPrinter->Printing())
                fPrinter->Abort();
            fPrinter->SetCopies(SavedCopies);
        } catch (const Exception&) {
            // The first failure is the one the caller hears of.
        }
        throw;
    }
    UpdateProgress(FinishMessage, 0, 0, 0);
    // A cancel leaves the job open: fAbortOnCancel drops it, otherwise it is ended with the pages
    // played so far. The copy count goes back only after that.
    if (Cancelled && fPrinter->Printing()) {
        if (fAbortOnCancel)
            fPrinter->Abort();
        else
            fPrinter->EndDoc();
    }
    fPrinter->SetCopies(SavedCopies);
    return !Cancelled;
}

void TPagePrinter::PrintOnePage(int Page, int FirstPage, int LastPage, bool IsLast)
{
    // A click on Cancel is heard only here, so this must come before the flag is tested. A page
    // already started is therefore played to its end.
    if (fShowProgress && fShowCancel && Application)
        Application->ProcessMessages();
    if (fCancelPrinting)
        throw ECancelPrinting(TranslateString("Impression interrompue"));
    UpdateProgress(fProgressMessage, Page, FirstPage, LastPage);
    TPrintPages* Sheets = GetPages(Page);
    for (int I = 0; I < Sheets->Count(); ++I) {
        // Each sheet takes a printer page of its own. Two pages of two sheets need three calls of
        // NewPage: one inside each page and one between them.
        if (I > 0)
            fPrinter->NewPage();
        Sheets->getPage(I)->PrintPage()->Play(*fPrinter->Canvas(), 0, 0);
    }
    if (!IsLast)
        fPrinter->NewPage();
}

// Creates the dialog on the first page, updates it for the later ones and removes it on
// FinishMessage. Print sends that message on each way out after the job has begun, so no dialog
// outlives it.
void TPagePrinter::UpdateProgress(std::string_view Message, int Page, int FirstPage, int LastPage)
{
    if (!fShowProgress || Message == FinishMessage) {
        if (!fPPPrnPrgDlg)
            return;
        if (fPPPrnPrgDlg->Visible())
            fPPPrnPrgDlg->Close();
        // The pointer is cleared before the dialog is destroyed, so nothing run by its destructor
        // finds it still set.
        delete std::exchange(fPPPrnPrgDlg, nullptr);
        return;
    }
    if (!fPPPrnPrgDlg) {
        fPPPrnPrgDlg = new TPPPrnPrgDlg(Application);
        fPPPrnPrgDlg->btnCancel->OnClick = TNotifyEvent(this, &TPagePrinter::ProgressCancelClick);
        if (!fShowCancel)
            fPPPrnPrgDlg->HideCancelButton();
        // Printing from a modal window (the preview opens so): a window
        // shown without modality above it takes no click, and Cancel would
        // never be heard. The dialog is modal in its turn while it shows,
        // which also keeps the window below from printing again meanwhile.
        fPPPrnPrgDlg->SetModalAboveModal(true);
    }
    TPPPrnPrgDlg& D = *fPPPrnPrgDlg;
    D.Show();
    D.SetCaption(Title());
    D.lblStatus->SetCaption(Message.empty() ? TranslateString("Impression en cours...") : std::string(Message));
    const int Pages = LastPage - FirstPage + 1;
    // One step for each call: three copies of four pages make 12.
    D.ProgBar->SetMax(fCopies * Pages);
    D.ProgBar->StepIt();
    std::string Text = "Page " + IntToStr(Page);
    // The total is shown only when printing starts at page 1; from page 5 on, three pages would
    // read "Page 5 of 3".
    if (FirstPage == 1)
        Text += " of " + IntToStr(Pages);
    if (fCopies > 1)
        Text += " x " + IntToStr(fCopies) + " Copies";
    D.lblPageNumber->SetCaption(Text);
    // Painted at once, because the printing loop handles messages only when the Cancel button is
    // offered.
    if (D.Showing())
        D.Repaint();
}

void TPagePrinter::ProgressCancelClick(TObject*)
{
    fCancelPrinting = true;
}
