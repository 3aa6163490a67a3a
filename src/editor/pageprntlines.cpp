// The page printer's lines: repainting, writing and breaking lines, the text file and the pages.

#include "pageprnt.h"
#include "pageprnt_p.h"

#include "ustring.h"

#include <algorithm>
#include <exception>
#include <vector>

using namespace pageprnt_detail;

namespace {

// Writes text row by row, onto printer pages or into a text file, and keeps the list of pages.
// BeginDoc comes before the writing and EndDoc after it; between them the writing methods measure
// text with fPage, wrap or cut what is too wide, and move fCurrentX and fCurrentY. NewLine starts
// a page when no further row fits; NewPage finishes the old page, adds the next and lets PageStart
// write what opens it. A text file keeps the same positions, but its text goes to fFileVar.
bool IsBreakChar(char C)
{
    // Without the cast, where char is signed, the bytes of multi-byte UTF-8 characters would be
    // negative and pass for places to break.
    return static_cast<unsigned char>(C) <= ' ';
}

}  // namespace

void TPagePrinter::BeginUpdate()
{
    ++fUpdateRefCount;
}

// Calls nest: after two BeginUpdate calls the first EndUpdate only lowers the count to 1, the
// second reaches 0 and repaints. A surplus EndUpdate is ignored, so the count can't go below zero.
void TPagePrinter::EndUpdate()
{
    if (fUpdateRefCount > 0 && --fUpdateRefCount == 0)
        InvalidatePreview();
}

void TPagePrinter::InvalidatePreview()
{
    if (fUpdateRefCount > 0 || !fPaintBox)
        return;
    fPaintBox->Invalidate();
}

// Lines

std::string TPagePrinter::ExpandTabs(std::string_view Text) const
{
    if (Text.find('\t') == std::string_view::npos)
        return std::string(Text);
    // At least 1, because Tab is the divisor below.
    const int Tab = std::max(1, fTabSize);
    std::string Result;
    int Count = 0;
    std::size_t Pos = 0;
    while (Pos < Text.size()) {
        const std::size_t Start = Pos;
        const char32_t C = NextCodePoint(Text, Pos);
        if (C == U'\t') {
            // Count is in characters, not bytes. The blank comes before the test, so a tab already
            // on a stop moves on to the next: with a tab size of 4, "ab" and a tab give two
            // blanks, "abcd" and a tab give four.
            do {
                Result += ' ';
                ++Count;
            } while (Count % Tab != 0);
            continue;
        }
        Result.append(Text.substr(Start, Pos - Start));
        ++Count;
    }
    return Result;
}

// Finds the longest run of whole characters that fits by a binary search over their start offsets.
// The search begins at one character, so a text of several keeps its first even when that alone is
// wider than Width; the callers that loop rely on it to get on.
std::string TPagePrinter::FitText(std::string_view Text, int Width)
{
    if (fPage->TextWidth(Text) <= Width)
        return std::string(Text);
    const std::vector<std::size_t> Starts = CodePointStarts(Text);
    std::size_t Lo = 1, Hi = Starts.size() - 1;
    while (Lo < Hi) {
        // Rounded up: with Lo 1 and Hi 2, rounding down would give 1 again and the loop would not
        // end.
        const std::size_t Mid = (Lo + Hi + 1) / 2;
        if (fPage->TextWidth(Text.substr(0, Starts[Mid])) <= Width)
            Lo = Mid;
        else
            Hi = Mid - 1;
    }
    return std::string(Text.substr(0, Starts[std::min(Lo, Starts.size() - 1)]));
}

// Cuts the next row off Remainder, after the last blank that fits if there is one, else inside the
// word. With room for nine characters "one two three" gives "one two " and leaves "three". With
// room for seven the cut falls just before a blank, which Skip drops from the remainder.
std::string TPagePrinter::SplitToWidth(std::string& Remainder, int Width, bool Skip)
{
    std::string Head = FitText(Remainder, Width);
    std::size_t Drop = 0;
    if (Head.size() < Remainder.size()) {
        if (IsBreakChar(Remainder[Head.size()])) {
            Drop = Skip ? 1 : 0;
        } else {
            std::size_t Last = std::string::npos;
            for (std::size_t I = Head.size(); I-- > 0;)
                if (IsBreakChar(Head[I])) {
                    Last = I;
                    break;
                }
            if (Last != std::string::npos)
                Head.resize(Last + 1);
        }
    }
    Remainder.erase(0, Head.size() + Drop);
    return Head;
}

void TPagePrinter::WritePiecewise(std::string_view Text, bool LineMode)
{
    std::string Rest(Text);
    while (!Rest.empty()) {
        // The room is worked out anew for each piece: the first gets what is left of the current
        // row, the later ones a full row, since NewLine puts fCurrentX back to 0.
        const std::string Head = SplitToWidth(Rest, UsableWidth() - fCurrentX, LineMode);
        if (LineMode) {
            WriteLine(Head);
            continue;
        }
        Write(Head);
        if (!Rest.empty())
            NewLine();
    }
}

void TPagePrinter::Write(std::string_view AText)
{
    const std::string Text = ExpandTabs(AText);
    const int Width = fPage->TextWidth(Text);
    // A single character is written however wide it is; splitting it again would call this method
    // without end.
    if (Width > UsableWidth() - fCurrentX && CodePointCount(Text) > 1) {
        if (fProperties->WordWrap())
            WritePiecewise(Text, false);
        else
            Write(FitText(Text, UsableWidth() - fCurrentX));
        return;
    }
    // A row that just reaches the bottom does not fit: with a line space of 20 and a height of
    // 100, a row at 80 goes to the next page and one at 79 stays.
    if (fCurrentY + fLineSpace >= UsableHeight() && !fPrintingToFile && !fInPageStart)
        NewPage();
    if (fPrintingToFile)
        FileWrite(Text);
    else
        fPage->TextOut(LeftOffset() + fCurrentX, TopOffset() + fCurrentY, fLineSpace, Text);
    // Advanced for a text file too, so that the width test above holds there as well.
    fCurrentX += Width;
}

void TPagePrinter::WriteLine(std::string_view AText)
{
    std::string Text = ExpandTabs(AText);
    TColor RowText = NoExporterColor, RowBack = NoExporterColor;
    TakeColorToken(Text, TokRowText, RowText);
    TakeColorToken(Text, TokRowBack, RowBack);
    // The row colours are the starting values, so they hold wherever the text has no cell colour
    // of its own.
    TColor CellText = RowText, CellBack = RowBack;
    TFontStyles Style;
    TakeColorToken(Text, TokCellText, CellText);
    TakeColorToken(Text, TokCellBack, CellBack);
    TakeStyleToken(Text, Style);

    const int Usable = UsableWidth();
    const int Width = fPage->TextWidth(Text);
    if (Width > Usable && CodePointCount(Text) > 1) {
        fCurrentX = 0;
        if (fProperties->WordWrap())
            WritePiecewise(Text, true);
        else
            WriteLine(FitText(Text, Usable));
        return;
    }
    // With 600 pixels usable and a text of 200, the row starts at 400 when right-aligned and at
    // 200 when centred.
    switch (fAlignment) {
    case taRightJustify: fCurrentX = Usable - Width; break;
    case taCenter: fCurrentX = (Usable - Width) / 2; break;
    default: fCurrentX = 0; break;
    }
    if (fCurrentY + fLineSpace >= UsableHeight() && !fPrintingToFile && !fInPageStart)
        NewPage();
    if (fPrintingToFile) {
        const int Blank = std::max(1, fPage->TextWidth(" "));
        // The pixel offset becomes whole blanks: 200 pixels with a blank of 8 give 25. A lone
        // character wider than the row makes the offset negative, hence the lower bound.
        FileWrite(std::string(static_cast<std::size_t>(std::max(0, fCurrentX / Blank)), ' ') + Text);
    } else {
        if (fProperties->PrintColors()) {
            const TColor Back = CellBack == NoExporterColor ? clWhite : CellBack;
            fPage->SetBackColor(Back);
            fPage->SetTextColor(CellText == NoExporterColor ? clBlack : CellText);
            fPage->SetFontStyle(Style);
            const int Y = TopOffset() + fCurrentY;
            // A row colour fills the whole usable width, other backgrounds just the box of the
            // text. Both are filled before TextOut, or they would cover the letters.
            if (RowBack != NoExporterColor)
                fPage->FillRect(RowBack, TRect{LeftOffset(), Y, LeftOffset() + Usable, Y + fLineSpace});
            else
                fPage->FillRect(Back, TRect{LeftOffset() + fCurrentX, Y, LeftOffset() + fCurrentX + Width,
                                            Y + fLineSpace});
        }
        fPage->TextOut(LeftOffset() + fCurrentX, TopOffset() + fCurrentY, fLineSpace, Text);
    }
    NewLine();
}

void TPagePrinter::WriteLineAligned(TAlignment AAlignment, std::string_view Text)
{
    TRestore<TAlignment> Keep(fAlignment);
    fAlignment = AAlignment;
    WriteLine(Text);
}

void TPagePrinter::WriteLines(bool LinesAsTable)
{
    TStrings* L = Lines();
    for (int I = 0; I < L->Count(); ++I) {
        if (LinesAsTable && !TableFormat().empty())
            WriteTableLine(L->Strings(I), false);
        else
            WriteLine(L->Strings(I));
    }
}

// Ends the row and returns the line number on the page now current. With a line space of 20 and a
// height of 100, moving from 40 to 60 stays on the page, while moving from 60 to 80 starts a new
// one, where PageStart counts from 0 again.
int TPagePrinter::NewLine()
{
    fCurrentX = 0;
    fCurrentY += fLineSpace;
    // What a page start writes stays on its page: starting another page
    // from there would write the column titles again, without end.
    if (fPrintingToFile || fPrintingHeaderOrFooter || fInPageStart || fCurrentY + fLineSpace < UsableHeight()) {
        if (fPrintingToFile)
            FileEndLine();
        ++fLineNumber;
    } else {
        NewPage();
    }
    if (OnNewLine)
        OnNewLine(this);
    return fLineNumber;
}

// Moves back one row without erasing it, and not past the top of the page. A text file is written
// in order, so it can't go back.
bool TPagePrinter::PrevLine()
{
    if (fCurrentY < fLineSpace || fPrintingToFile)
        return false;
    fCurrentX = 0;
    fCurrentY -= fLineSpace;
    --fLineNumber;
    return true;
}

bool TPagePrinter::EndOfPage()
{
    // The test of NewLine made one row ahead: true when the next NewLine would leave this page.
    return fCurrentY + 2 * fLineSpace >= UsableHeight();
}

int TPagePrinter::NewPage()
{
    std::exception_ptr Failure;
    if (fPrintingToFile) {
        FileWrite("\f");
        FileEndLine();
    } else {
        Failure = NextPage(/*Document=*/true);
    }
    // Raised after the old page is finished, whose metafile name uses the old number, and before
    // PageStart, whose header may print the new one. A failure in finishing waits until the new
    // page is ready to write on.
    ++fPageNumber;
    PageStart();
    if (Failure)
        std::rethrow_exception(Failure);
    return fPageNumber;
}

void TPagePrinter::NewDocumentPage()
{
    // Both are reset before NewPage, because PageStart reads them: the new page gets its own
    // header and footer and no column titles from the table before.
    fMonoPage = false;
    fTableColumns.clear();
    NewPage();
}

void TPagePrinter::PageStart()
{
    fCurrentX = 0;
    fCurrentY = 0;
    fLineNumber = 0;
    TRestore<bool> Keep(fInPageStart);
    fInPageStart = true;
    if (OnNewPage)
        OnNewPage(this);
    // The header and footer put the position back, so the titles and the text go on from where
    // OnNewPage left it.
    if (!fMonoPage) {
        PrintHeader();
        PrintFooter();
    }
    if (!fTableColumns.empty())
        WriteTableLine(fTableColumns, false);
}

void TPagePrinter::BeginDoc()
{
    RefreshProperties();
    HoldLayout();
    fPrinting = true;
    fPrintingHeaderOrFooter = false;
    try {
        if (fPrintToFile) {
            ApplyPageResolution();
            // fPage is not replaced here: the text file still measures its text with it.
            // fPrintingToFile is set only once the file exists, so a failed creation leaves it
            // off.
            fFileVar = std::make_unique<TFileStream>(fFileName, fmCreate);
            fPrintingToFile = true;
        } else {
            ResetPages(true);
        }
    } catch (...) {
        fPrinting = false;
        fLayoutHeld = false;
        throw;
    }
    ApplyPageResolution();
    // ResetPages leaves the number at 0; it must be 1 before PageStart expands a page macro.
    fPageNumber = 1;
    fTableColumns.clear();
    PageStart();
    // The page that carries the one header is finished only at its end; a
    // text file is written in order, so the header opens it.
    if (fMonoPage && fPrintingToFile)
        PrintHeader();
}

void TPagePrinter::EndDoc()
{
    // The last page is finished in the layout of the pages before it.
    struct TRelease
    {
        bool& Held;
        ~TRelease() { Held = false; }
    } Release{fLayoutHeld};
    // Written before NextPage, which takes the last page away from the writer.
    if (fMonoPage)
        PrintFooter();
    fPrinting = false;
    if (fPrintToFile) {
        CloseFile();
        fPrintingToFile = false;
        return;
    }
    // Finishes the last page and leaves a scratch page, so text can still be measured after the
    // document.
    const std::exception_ptr Failure = NextPage(/*Document=*/false);
    fPageNumber = PageCount() > 0 ? 1 : 0;
    UpdateScrollRanges();
    InvalidatePreview();
    if (Failure)
        std::rethrow_exception(Failure);
}

void TPagePrinter::Clear()
{
    if (fPrinting)
        throw EPagePrinter("Can't clear contents while printing");
    ResetPages(false);
    UpdateScrollRanges();
    InvalidatePreview();
}

// The text file: UTF-8 with line feeds.

void TPagePrinter::FileWrite(std::string_view Text)
{
    if (fFileVar && !Text.empty())
        fFileVar->WriteBuffer(Text.data(), Text.size());
}

void TPagePrinter::FileEndLine()
{
    FileWrite("\n");
}

void TPagePrinter::CloseFile()
{
    fFileVar.reset();
}

// Pages

void TPagePrinter::NewPageBuffer()
{
    // Comes first because it clears fScratchPage and fPage, which are set anew below.
    FinishCurrentPage();
    TDeviceMetrics M;
    const bool HasMetrics = PrinterMetrics(M);
    const int Resolution = HasMetrics ? M.LogPixelsY : FallbackPixelsPerInch;
    const int SheetWidth = MeasureUnitsToPixelsH(SheetPageWidth());
    const int SheetHeight = MeasureUnitsToPixelsV(Scaled(PhysicalPageHeight()) - GutterBottom());
    const int PhysicalWidth = HasMetrics ? M.PhysicalWidth : RoundPixels(8.5 * FallbackPixelsPerInch);
    const int PhysicalHeight = HasMetrics ? M.PhysicalHeight : RoundPixels(11.0 * FallbackPixelsPerInch);
    auto Page = std::make_unique<TPrintPages>();
    for (int I = 0; I < fpageH; ++I) {
        auto Sheet = std::make_unique<TPrintChunck>(SheetWidth, SheetHeight);
        Sheet->fCanvas = std::make_unique<TMetafileCanvas>(Sheet->PrintPage(), Resolution);
        TMetafileCanvas& C = *Sheet->fCanvas;
        C.Brush().SetStyle(bsClear);
        C.Font().Assign(&Font());
        C.SetMapping(RoundPixels(Scaled(PhysicalWidth)), RoundPixels(Scaled(PhysicalHeight)), PhysicalWidth,
                     PhysicalHeight);
        Page->Add(std::move(Sheet));
    }
    fScratchPage = std::move(Page);
    // A plain pointer into the page. AddPage moves only the ownership to fPages, so it stays valid
    // there.
    fPage = fScratchPage.get();
    fUsingTempPage = true;
    fPage->SetPixelsPerInch(Resolution);
}

// Sets up the next page even when finishing the old one fails, and hands the failure back for the
// caller to throw once its own state is in order.
std::exception_ptr TPagePrinter::NextPage(bool Document)
{
    std::exception_ptr Failure;
    try {
        FinishCurrentPage();
    } catch (...) {
        Failure = std::current_exception();
    }
    if (Document)
        AddPage();
    else
        NewPageBuffer();
    return Failure;
}

void TPagePrinter::AddPage()
{
    NewPageBuffer();
    fUsingTempPage = false;
    fPages->Add(std::move(fScratchPage));
}

void TPagePrinter::FinishCurrentPage()
{
    if (!fPage)
        return;
    // The page is gone from the writer whatever happens while finishing it.
    struct TForget
    {
        TPagePrinter* Self;
        ~TForget()
        {
            Self->fScratchPage.reset();
            Self->fPage = nullptr;
        }
    } Forget{this};
    if (!fUsingTempPage) {
        CloseTableFrame();
        // With fMonoPage set, only the first page gets the header, and only when it is finished.
        if (fMonoPage && fPages->Count() > 0 && fPages->GetPage(0) == fPage)
            PrintHeader();
    }
    fPage->FinishPrint(fUsingTempPage ? std::string() : MetaFileNameForPage());
}

void TPagePrinter::ResetPages(bool AddFirst)
{
    // Before the list is replaced, since fPage may point to a page that the list owns.
    FinishCurrentPage();
    fPages = std::make_unique<TPageList>();
    fPageNumber = 0;
    if (AddFirst)
        AddPage();
    else
        NewPageBuffer();
}

std::string TPagePrinter::MetaFileNameForPage() const
{
    if (fMetaFile.empty())
        return {};
    return InsertBeforeExtension(fMetaFile, "-" + IntToStr(fPageNumber));
}

// Page numbers count from 1 and the list from 0; a number outside the list gives null.
TPrintPages* TPagePrinter::GetPages(int Number) const
{
    if (!fPages || Number < 1 || Number > fPages->Count())
        return nullptr;
    return fPages->GetPage(Number - 1);
}

int TPagePrinter::PageCount() const
{
    return fPages ? fPages->Count() : 0;
}
