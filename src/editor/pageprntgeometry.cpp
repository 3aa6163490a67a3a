// The page printer's geometry and measures, its printer settings and the inline tokens it writes.

#include "pageprnt.h"
#include "pageprnt_p.h"

#include "uparsers.h"

#include "utranslate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace pageprnt_detail;

namespace {

constexpr std::string_view UnknownTitle = "<Unknown>";

// What the margins leave the text at the least, either way: a third of the
// printable length, and room for that many characters or lines of the
// writing font (or all the paper holds when it holds less).
constexpr int TextShare = 3;
constexpr int MinTextChars = 20;
constexpr int MinTextLines = 3;

// The offsets from both ends of a length: each at least its need, and the
// part of them beyond their needs narrowed in proportion where the text
// between them would keep less than MinText (or less than the needs leave).
void KeepTextRoom(long long Length, long long MinText, long long Need1, long long Need2, int& Offset1, int& Offset2)
{
    long long O1 = std::max<long long>(Offset1, Need1);
    long long O2 = std::max<long long>(Offset2, Need2);
    const long long Room = std::min(MinText, Length - Need1 - Need2);
    if (Room >= 0 && Length - O1 - O2 < Room) {
        const long long Spare1 = O1 - Need1, Spare2 = O2 - Need2;
        const long long Keep = Length - Need1 - Need2 - Room;
        O1 = Need1 + Spare1 * Keep / (Spare1 + Spare2);
        O2 = Need2 + Spare2 * Keep / (Spare1 + Spare2);
    }
    Offset1 = static_cast<int>(O1);
    Offset2 = static_cast<int>(O2);
}

}  // namespace

bool TPagePrinter::PrinterMetrics(TDeviceMetrics& Metrics)
{
    try {
        Metrics = fPrinter->Metrics();
        return Metrics.LogPixelsX > 0 && Metrics.LogPixelsY > 0;
    } catch (const EPrinter&) {
        return false;
    }
}

int TPagePrinter::PixelsPerInchX()
{
    TDeviceMetrics M;
    return PrinterMetrics(M) ? M.LogPixelsX : FallbackPixelsPerInch;
}

int TPagePrinter::PixelsPerInchY()
{
    TDeviceMetrics M;
    return PrinterMetrics(M) ? M.LogPixelsY : FallbackPixelsPerInch;
}

int TPagePrinter::MeasureUnitsToPixelsH(double Value)
{
    return RoundPixels(UnitsToInches(Value) * PixelsPerInchX());
}

int TPagePrinter::MeasureUnitsToPixelsV(double Value)
{
    return RoundPixels(UnitsToInches(Value) * PixelsPerInchY());
}

double TPagePrinter::PixelsToMeasureUnitsH(int Value)
{
    return InchesToUnits(double(Value) / PixelsPerInchX());
}

double TPagePrinter::PixelsToMeasureUnitsV(int Value)
{
    return InchesToUnits(double(Value) / PixelsPerInchY());
}

double TPagePrinter::Scaled(double Value)
{
    return Value * 100 / fProperties->ScaleFactor();
}

double TPagePrinter::PhysicalPageWidth()
{
    TDeviceMetrics M;
    if (!PrinterMetrics(M))
        return fMeasureUnit == muMillimeters ? 210 : 8.5;
    return PixelsToMeasureUnitsH(M.PhysicalWidth);
}

double TPagePrinter::PhysicalPageHeight()
{
    TDeviceMetrics M;
    if (!PrinterMetrics(M))
        return fMeasureUnit == muMillimeters ? 297 : 11;
    return PixelsToMeasureUnitsV(M.PhysicalHeight);
}

double TPagePrinter::GutterLeft()
{
    TDeviceMetrics M;
    if (!PrinterMetrics(M))
        return fMeasureUnit == muMillimeters ? 6 : 0.25;
    return PixelsToMeasureUnitsH(M.PhysicalOffsetX);
}

double TPagePrinter::GutterRight()
{
    return GutterLeft();
}

double TPagePrinter::GutterTop()
{
    TDeviceMetrics M;
    if (!PrinterMetrics(M))
        return fMeasureUnit == muMillimeters ? 6 : 0.25;
    return PixelsToMeasureUnitsV(M.PhysicalOffsetY);
}

double TPagePrinter::GutterBottom()
{
    return GutterTop();
}

double TPagePrinter::LogicalPageWidth() { return fpageH * SheetPageWidth(); }

double TPagePrinter::SheetPageWidth()
{
    // The gutters are the paper's, scaled with it: taken off unscaled, a
    // page scaled down would be laid out wider than the paper can hold.
    return Scaled(PhysicalPageWidth() - GutterRight() - GutterLeft());
}

double TPagePrinter::AvailablePageWidth()
{
    TDeviceMetrics M;
    if (!PrinterMetrics(M))
        return Scaled(fMeasureUnit == muMillimeters ? 198 : 8);
    // The logical width is scaled already: scaled again, lines would be laid
    // out wider than the sheet they are drawn on at any scale but 100.
    return LogicalPageWidth() - GutterLeft() - GutterRight();
}

double TPagePrinter::AvailablePageHeight()
{
    TDeviceMetrics M;
    if (!PrinterMetrics(M))
        return Scaled(fMeasureUnit == muMillimeters ? 284 : 10.5);
    return Scaled(PhysicalPageHeight() - GutterTop() - GutterBottom());
}

double TPagePrinter::PrintableWidth()
{
    const TPageMargins M = MarginsInUse();
    return LogicalPageWidth() - M.Left - M.Right;
}

double TPagePrinter::PrintableHeight()
{
    const TPageMargins M = MarginsInUse();
    return Scaled(PhysicalPageHeight()) - M.Top - M.Bottom;
}

int TPagePrinter::PrintableWidthPixels()
{
    return UnitsToScreenH(PrintableWidth());
}

int TPagePrinter::LeftOffset() { return MeasureUnitsToPixelsH(MarginsInUse().Left - GutterLeft()); }

int TPagePrinter::RightOffset() { return MeasureUnitsToPixelsH(MarginsInUse().Right - GutterRight()); }

int TPagePrinter::TopOffset() { return MeasureUnitsToPixelsV(MarginsInUse().Top - GutterTop()); }

int TPagePrinter::BottomOffset() { return MeasureUnitsToPixelsV(MarginsInUse().Bottom - GutterBottom()); }

TPageMargins TPagePrinter::MarginsInUse() { return fLayoutHeld ? fLayout.Margins : LayPageOut().Margins; }

int TPagePrinter::TextOverhang() { return fLayoutHeld ? fLayout.Overhang : LayPageOut().Overhang; }

TPagePrinter::TLineInk TPagePrinter::LineInk(int LineHeight, int TextHeight)
{
    // As the page draws a line: its text centred in its height, with a row
    // more each side for the rounding of the font's measures.
    const int Shift = (LineHeight - TextHeight) / 2;
    return {std::min(0, Shift - 1), std::max(LineHeight, Shift + TextHeight + 1)};
}

int TPagePrinter::TextHeightOf(const TFont& F)
{
    TCanvas* C = Canvas();
    if (!C)
        return 0;
    // Measured on the page in the font the page would take, and put back
    // as it was, at the same resolution.
    TFont& Font = C->Font();
    TFont Saved;
    Saved.SetPixelsPerInch(Font.PixelsPerInch());
    Saved.Assign(&Font);
    Font.Assign(&F);
    const int Height = C->TextHeight("A");
    Font.Assign(&Saved);
    return Height;
}

TPagePrinter::TLineInk TPagePrinter::HeaderOrFooterInk(const TFont& F)
{
    // The font as the writing font takes it while the line is written.
    TFont Writing;
    Writing.SetPixelsPerInch(Font().PixelsPerInch());
    Writing.Assign(&F);
    return LineInk(LineHeightOf(Writing), TextHeightOf(Writing));
}

TPagePrinter::TPageLayout TPagePrinter::LayPageOut()
{
    TPageLayout Layout;
    Layout.Margins = {fMarginLeft, fMarginRight, fMarginTop, fMarginBottom};
    const int AskedLeft = std::max(0, MeasureUnitsToPixelsH(fMarginLeft - GutterLeft()));
    const int AskedRight = std::max(0, MeasureUnitsToPixelsH(fMarginRight - GutterRight()));
    const int AskedTop = std::max(0, MeasureUnitsToPixelsV(fMarginTop - GutterTop()));
    const int AskedBottom = std::max(0, MeasureUnitsToPixelsV(fMarginBottom - GutterBottom()));
    int Left = AskedLeft, Right = AskedRight, Top = AskedTop, Bottom = AskedBottom;

    const long long Width = MeasureUnitsToPixelsH(AvailablePageWidth());
    const long long Chars = fPage ? fPage->TextWidth(std::string(MinTextChars, '0')) : 0;
    KeepTextRoom(Width, std::max((Width + TextShare - 1) / TextShare, Chars), 0, RightEdge(), Left, Right);

    // A line's text, and the widest pen of a table's frame (half of it),
    // may stand out of its height: the first and the last line of the text
    // keep them off the header and the footer, and on the paper where the
    // gutter is narrower.
    const TLineInk Text = LineInk(fLineSpace, TextHeightOf(Font()));
    const int Pen = 3 * std::max(1, PixelsPerInchY() / 300);
    Layout.Overhang = std::max({-Text.Top, Text.Bottom - fLineSpace, Pen});
    int NeedTop = std::max(0, Layout.Overhang - GutterRoom(GutterTop(), false, false));
    int NeedBottom = std::max(0, Layout.Overhang - GutterRoom(GutterBottom(), false, true));
    if (!fHeader.empty() && fHeaderFont) {
        const TLineInk Header = HeaderOrFooterInk(*fHeaderFont);
        NeedTop = Layout.Overhang + Header.Bottom - Header.Top;
    }
    if (!fFooter.empty() && fFooterFont) {
        const TLineInk Footer = HeaderOrFooterInk(*fFooterFont);
        NeedBottom = Layout.Overhang + Footer.Bottom - Footer.Top + BottomEdge();
    }
    const long long Height = MeasureUnitsToPixelsV(AvailablePageHeight());
    // A page holds a line when the line ends before the text's end. A line
    // taller than the page is the text's own matter; the header and the
    // footer do not take its room.
    const long long OneLine = fLineSpace + 1;
    Layout.Fits = (fHeader.empty() && fFooter.empty()) || Height - NeedTop - NeedBottom >= OneLine;
    KeepTextRoom(Height, std::max((Height + TextShare - 1) / TextShare, MinTextLines * OneLine), NeedTop, NeedBottom,
                 Top, Bottom);

    // A margin that needs no change keeps its value exactly.
    if (Left != AskedLeft)
        Layout.Margins.Left = GutterLeft() + PixelsToMeasureUnitsH(Left);
    if (Right != AskedRight)
        Layout.Margins.Right = GutterRight() + PixelsToMeasureUnitsH(Right);
    if (Top != AskedTop)
        Layout.Margins.Top = GutterTop() + PixelsToMeasureUnitsV(Top);
    if (Bottom != AskedBottom)
        Layout.Margins.Bottom = GutterBottom() + PixelsToMeasureUnitsV(Bottom);
    return Layout;
}

int TPagePrinter::GutterRoom(double Gutter, bool Horizontal, bool Rounded)
{
    // The gutter at the scale; the far edges of the paper, whose size the
    // printer rounds to its pixels, may lie one of them nearer.
    const int Scale = fProperties->ScaleFactor();
    const int Room = Horizontal ? MeasureUnitsToPixelsH(Scaled(Gutter)) : MeasureUnitsToPixelsV(Scaled(Gutter));
    return Rounded ? Room - (100 + Scale - 1) / Scale : Room;
}

int TPagePrinter::RightEdge() { return std::max(0, -GutterRoom(GutterRight(), true, true)); }

int TPagePrinter::BottomEdge() { return std::max(0, -GutterRoom(GutterBottom(), false, true)); }

void TPagePrinter::HoldLayout()
{
    fLayoutHeld = false;
    const TPageLayout Layout = LayPageOut();
    if (!Layout.Fits && !fPrintToFile)
        throw EPagePrinter(TranslateString("L'en-tête, le pied de page et une ligne de texte ne tiennent pas ensemble "
                                           "sur la page : réduisez leur police ou l'échelle d'impression."));
    fLayout = Layout;
    fLayoutHeld = true;
}

int TPagePrinter::UsableWidth()
{
    return MeasureUnitsToPixelsH(AvailablePageWidth()) - LeftOffset() - RightOffset();
}

int TPagePrinter::UsableHeight()
{
    return MeasureUnitsToPixelsV(AvailablePageHeight()) - TopOffset() - BottomOffset();
}

TPoint TPagePrinter::CanvasPosition()
{
    return TPoint{LeftOffset() + fCurrentX, TopOffset() + fCurrentY};
}

TCanvas* TPagePrinter::Canvas()
{
    if (!fPage || fPage->Count() == 0)
        return nullptr;
    return fPage->getPage(0)->Canvas();
}

void TPagePrinter::UpdateMetrics()
{
    fHeaderFormat = DefaultFormat(fHeader);
    fFooterFormat = DefaultFormat(fFooter);
}

void TPagePrinter::RefreshProperties()
{
    if (!fPrinting) {
        SetMarginTop(fMarginTop);
        SetMarginBottom(fMarginBottom);
        SetMarginLeft(fMarginLeft);
        SetMarginRight(fMarginRight);
    }
    ApplyPageResolution();
    SetLineHeight();
    if (!fFriendlyHeader.empty())
        ApplyFriendlyText(fFriendlyHeader, true);
    if (!fFriendlyFooter.empty())
        ApplyFriendlyText(fFriendlyFooter, false);
}

void TPagePrinter::ApplyPageResolution()
{
    if (fPage)
        fPage->SetPixelsPerInch(PixelsPerInchY());
}

double TPagePrinter::ClampMargin(double Value, double Current, double Low, double High)
{
    // No number is no margin: it would make every width after it no number.
    if (std::isnan(Value))
        return Current;
    if (Value > High)
        Value = High;
    if (Value < Low)
        Value = Low;
    return Value;
}

void TPagePrinter::SetMarginTop(double Value)
{
    CheckNotPrinting("Unable to change top margin while printing");
    fMarginTop = ClampMargin(Value, fMarginTop, GutterTop(), PhysicalPageHeight() - GutterBottom());
    InvalidatePreview();
}

void TPagePrinter::SetMarginBottom(double Value)
{
    CheckNotPrinting("Unable to change bottom margin while printing");
    fMarginBottom = ClampMargin(Value, fMarginBottom, GutterBottom(), PhysicalPageHeight() - GutterTop());
    InvalidatePreview();
}

void TPagePrinter::SetMarginLeft(double Value)
{
    CheckNotPrinting("Unable to change left margin while printing");
    fMarginLeft = ClampMargin(Value, fMarginLeft, GutterLeft(), LogicalPageWidth() - GutterRight());
    InvalidatePreview();
}

void TPagePrinter::SetMarginRight(double Value)
{
    CheckNotPrinting("Unable to change right margin while printing");
    fMarginRight = ClampMargin(Value, fMarginRight, GutterRight(), LogicalPageWidth() - GutterLeft());
    InvalidatePreview();
}

void TPagePrinter::SetMeasureUnit(TMeasureUnit Value)
{
    if (Value == fMeasureUnit)
        return;
    fMeasureUnit = Value;
    if (fStillCreating)
        return;
    const double Factor = Value == muMillimeters ? 25.4 : 1 / 25.4;
    SetMarginTop(fMarginTop * Factor);
    SetMarginBottom(fMarginBottom * Factor);
    SetMarginLeft(fMarginLeft * Factor);
    SetMarginRight(fMarginRight * Factor);
    SetPageBorderOffset(fPageBorderOffset * Factor);
    SetDefaultColWidth(fDefaultColWidth * Factor);
    RefreshProperties();
    if (fFriendlyFooter.empty())
        fFooterFormat = NormalizeColumnFormat(fFooterFormat, true);
    if (fFriendlyHeader.empty())
        fHeaderFormat = NormalizeColumnFormat(fHeaderFormat, true);
    // The table columns keep their physical widths.
    for (int I = 0; I < fColumns->Count(); ++I) {
        TTableColumn* C = fColumns->getItem(I);
        C->SetWidth(C->Width() * Factor);
    }
}

bool TPagePrinter::HasPrinter()
{
    try {
        return fPrinter->PrinterIndex() >= 0;
    } catch (const EPrinter&) {
        return false;
    }
}

std::string TPagePrinter::Title()
{
    if (!HasPrinter())
        return std::string(UnknownTitle);
    return fPrinter->Title;
}

void TPagePrinter::SetTitle(std::string_view Value)
{
    if (HasPrinter())
        fPrinter->Title = Value;
}

TPrinterOrientation TPagePrinter::Orientation()
{
    try {
        return fPrinter->Orientation();
    } catch (const EPrinter&) {
        return poPortrait;
    }
}

void TPagePrinter::SetOrientation(TPrinterOrientation Value)
{
    CheckNotPrinting("Unable to change orientation while printing");
    if (Value == Orientation())
        return;
    try {
        fPrinter->SetOrientation(Value);
        UpdateMetrics();
        UpdateScrollRanges();
        InvalidatePreview();
    } catch (const EPrinter&) {
        // Without a printer the orientation stays portrait.
    }
}

namespace {

constexpr short PaperCodes[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 256};

}  // namespace

TPrinterPaperSize TPagePrinter::PaperSize()
{
    try {
        std::string Device, Driver, Port;
        TDeviceMode* Mode = nullptr;
        fPrinter->GetPrinter(Device, Driver, Port, Mode);
        if (!Mode)
            return Default;
        for (std::size_t I = 0; I < std::size(PaperCodes); ++I)
            if (PaperCodes[I] == Mode->dmPaperSize)
                return static_cast<TPrinterPaperSize>(I);
    } catch (const EPrinter&) {
    }
    return Default;
}

void TPagePrinter::SetPaperSize(TPrinterPaperSize Value)
{
    CheckNotPrinting("Unable to change paper size while printing");
    // Rewriting the copy count makes the printer build its device mode.
    fPrinter->SetCopies(fPrinter->Copies());
    std::string Device, Driver, Port;
    TDeviceMode* Mode = nullptr;
    fPrinter->GetPrinter(Device, Driver, Port, Mode);
    if (!Mode)
        return;
    Mode->dmFields |= DM_PAPERSIZE;
    Mode->dmPaperSize = PaperCodes[Value];
    UpdateScrollRanges();
    InvalidatePreview();
}

int TPagePrinter::LineHeightOf(const TFont& F)
{
    // The character height of the font at the printer's resolution.
    const int Height = std::abs(RoundPixels(double(F.Size()) * PixelsPerInchY() / 72));
    switch (fLineSpacing) {
    case lsHalfSpace: return Height / 2;
    case lsSingleSpace: return Height;
    case lsSingleAndAHalf: return Height + Height / 2;
    case lsDoubleSpace: return 2 * Height;
    case lsNoSpace: break;
    }
    return fLineSpace;
}

void TPagePrinter::SetLineHeight() { fLineSpace = LineHeightOf(Font()); }

void TPagePrinter::SetLineSpacing(TLineSpacing Value)
{
    fLineSpacing = Value;
    SetLineHeight();
}

void TPagePrinter::SetAutoHeaderFont(bool Value)
{
    fAutoHeaderFont = Value;
    if (Value && !HasState(csLoading))
        fHeaderFont->Assign(&Font());
}

void TPagePrinter::SetAutoFooterFont(bool Value)
{
    fAutoFooterFont = Value;
    if (Value && !HasState(csLoading))
        fFooterFont->Assign(&Font());
}

void TPagePrinter::SetHeaderFont(const TFont& Value)
{
    fHeaderFont->Assign(&Value);
}

void TPagePrinter::SetFooterFont(const TFont& Value)
{
    fFooterFont->Assign(&Value);
}

void TPagePrinter::SetCopies(int Value)
{
    fCopies = Value <= 0 ? 1 : Value;
}

void TPagePrinter::SetPrintFromPage(int Value)
{
    fPrintFromPage = Value;
    if (fPrintToPage != 0 && fPrintFromPage > fPrintToPage)
        fPrintToPage = fPrintFromPage;
}

void TPagePrinter::SetPrintToPage(int Value)
{
    fPrintToPage = Value;
    if (fPrintToPage != 0 && fPrintToPage < fPrintFromPage)
        fPrintFromPage = fPrintToPage;
}

void TPagePrinter::SetMetaFile(std::string_view Value)
{
    CheckNotPrinting("Can't change MetaName while printing");
    fMetaFile = Value;
}

void TPagePrinter::SetFileName(std::string_view Value)
{
    CheckNotPrinting("Can't change FileName while printing");
    fFileName = Value;
}

void TPagePrinter::SetPrintToFile(bool Value)
{
    CheckNotPrinting("Can't change PrintToFile while printing");
    fPrintToFile = Value;
}

void TPagePrinter::SetPageHorz(int Value)
{
    Value = std::clamp(Value, 1, MaxPageHorz);
    if (Value == fpageH)
        return;
    fpageH = Value;
    if (!fPrinting)
        NewPageBuffer();
    UpdateScrollRanges();
    InvalidatePreview();
}

void TPagePrinter::SetTabSize(int Value) { fTabSize = std::clamp(Value, 0, MaxTabSize); }

void TPagePrinter::SetTokenSeparator(std::string_view Value)
{
    fTokenSeparator = Value.empty() ? '|' : Value[0];
}

TStrings* TPagePrinter::Lines()
{
    if (!fLines)
        fLines = std::make_unique<TStringList>();
    return fLines.get();
}

void TPagePrinter::SetLines(TStrings* Value)
{
    if (!Value) {
        fLines.reset();
        return;
    }
    Lines()->Assign(*Value);
}

bool TPagePrinter::Printing() const
{
    return fPrintToFile ? fPrintingToFile : fPrinting;
}

void TPagePrinter::SetProperties(TExporterProperties* Value)
{
    fProperties->Assign(Value);
}

void TPagePrinter::SetFontStyle(TFontStyles Value)
{
    TFont F;
    F.Assign(&Font());
    F.SetStyle(Value);
    Font().Assign(&F);
}

std::string TPagePrinter::RowBackColorToken(TColor Color)
{
    return Color == NoExporterColor ? std::string() : std::string(1, TokRowBack) + ColorToHexToken(Color);
}

std::string TPagePrinter::RowTextColorToken(TColor Color)
{
    return Color == NoExporterColor ? std::string() : std::string(1, TokRowText) + ColorToHexToken(Color);
}

std::string TPagePrinter::CellBackColorToken(TColor Color)
{
    return Color == NoExporterColor ? std::string() : std::string(1, TokCellBack) + ColorToHexToken(Color);
}

std::string TPagePrinter::CellTextColorToken(TColor Color)
{
    return Color == NoExporterColor ? std::string() : std::string(1, TokCellText) + ColorToHexToken(Color);
}

std::string TPagePrinter::FontStyleToken(TFontStyles Style)
{
    return Style.Empty() ? std::string() : std::string(1, TokStyle) + FontStyleToHexToken(Style);
}

std::string TPagePrinter::IndentToken(double Indent)
{
    return DelimitNumber(TokIndent, Indent);
}
