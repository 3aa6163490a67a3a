// The page printer's tables, its header and footer, and their macros.

#include "pageprnt.h"
#include "pageprnt_p.h"

#include "richcoolbar.h"

#include "datetime.h"
#include "format.h"
#include "ustring.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

using namespace pageprnt_detail;

namespace {

// Lays out table rows and uses the same code for the page header and footer. A row is split into
// cells, and fColumns gives each its width and alignment; the cells may start with marks for
// colour, style, kind and indent, and may hold macros. WriteTableLine draws the row and its
// borders and goes on with further rows while a cell has text left. PrintHeaderOrFooter lends it
// other columns, another font and a position in the margin, then puts back everything that the
// body text needs.
void ReplaceAll(std::string& Text, std::string_view From, std::string_view To)
{
    std::size_t P = 0;
    while ((P = Text.find(From, P)) != std::string::npos) {
        Text.replace(P, From.size(), To);
        // Goes on behind the inserted text, so a value that contains its own macro name is not
        // expanded again without end.
        P += To.size();
    }
}

bool IsAlignmentChar(char C)
{
    return C == '<' || C == '>' || C == '^';
}

// The file's own name: after the last "\", ":" or "/".
std::string FileNamePart(std::string_view Path)
{
    const std::size_t P = Path.find_last_of("\\:/");
    return std::string(P == std::string_view::npos ? Path : Path.substr(P + 1));
}

}  // namespace

// The column list is what is stored; the text of the format is made from it at each call.
std::string TPagePrinter::TableFormat()
{
    return fColumns->AsToken();
}

void TPagePrinter::SetTableFormat(std::string_view Value)
{
    fColumns->SetAsToken(Value);
}

// Splits one column into alignment and width: ">2.5" is right-aligned and 2.5 wide, "2.5" is
// left-aligned, and ">" alone takes the default width.
void TPagePrinter::ReadColumnSpec(std::string_view Piece, TAlignment& AAlignment, double& Width)
{
    AAlignment = taLeftJustify;
    Width = fDefaultColWidth;
    if (Piece.empty())
        return;
    if (IsAlignmentChar(Piece[0])) {
        AAlignment = AlignmentOf(Piece[0]);
        Piece.remove_prefix(1);
    }
    // The default is set again in case the failed conversion has changed Width.
    if (!TryStrToFloat(Piece, Width))
        Width = fDefaultColWidth;
}

// Writes each column out with its alignment and width, also where the input left them to the
// defaults.
std::string TPagePrinter::NormalizeColumnFormat(std::string_view Format, bool Convert)
{
    if (Format.empty())
        return {};
    std::string Result;
    bool First = true;
    for (const std::string& Piece : SplitAt(Format, fTokenSeparator)) {
        TAlignment A;
        double Width;
        ReadColumnSpec(Piece, A, Width);
        if (Convert)
            Width = fMeasureUnit == muMillimeters ? Width * 25.4 : Width / 25.4;
        if (!First)
            Result += fTokenSeparator;
        First = false;
        Result += AlignmentChar(A);
        Result += Trim(FloatToStr(Width));
    }
    return Result;
}

// Three equal columns, left, centred and right: a printable width of 6 gives "<2|^2|>2".
std::string TPagePrinter::DefaultFormat(std::string_view Text)
{
    if (Text.empty())
        return "<";
    const std::string W = FloatToStr(PrintableWidth() / 3);
    return "<" + W + "|^" + W + "|>" + W;
}

// Each pass of the outer loop draws one row. Cells holds what is still to be drawn: a finished
// cell is emptied and a broken one keeps its rest, so a short cell beside a long one is blank in
// the following rows.
void TPagePrinter::WriteTableLine(std::string_view ALine, bool NoGrid)
{
    const bool Colors = fProperties->PrintColors();
    // The header and the footer are one line each, in their own band.
    const bool Wrap = fProperties->WordWrap() && !fPrintingHeaderOrFooter;
    std::string Line(ALine);
    TColor RowText = NoExporterColor, RowBack = NoExporterColor;
    TakeColorToken(Line, TokRowText, RowText);
    TakeColorToken(Line, TokRowBack, RowBack);
    TakeColorToken(Line, TokRowText, RowText);
    if (!Colors)
        RowText = RowBack = NoExporterColor;

    std::vector<std::string> Cells = SplitAt(Line, fTokenSeparator);
    const int Columns = fColumns->Count();
    // Integer division first: 600 dpi gives 12 pixels, and anything below 300 gives none.
    const int Padding = PixelsPerInchX() / 300 * 6;
    for (;;) {
        bool Again = false;
        // Here fCurrentX includes the left offset, unlike in Write, so the drawing below doesn't
        // add it again.
        fCurrentX = LeftOffset();
        for (int Col = 0; Col < Columns; ++Col) {
            const int W = fColumns->getItem(Col)->PixelWidth();
            const TAlignment Align = fColumns->getItem(Col)->Alignment();
            // The columns decide how many cells are drawn: missing cells come out empty, and
            // surplus ones are left out.
            const bool HasCell = Col < static_cast<int>(Cells.size());
            std::string Cell = HasCell ? Cells[static_cast<std::size_t>(Col)] : std::string();
            std::erase(Cell, '\r');

            char Kind = '.';
            // A kind mark and the character after it choose the borders; 'R' asks for a left
            // border inside the table.
            if (Cell.size() >= 2 && Cell[0] == TokKind) {
                Kind = Cell[1];
                Cell.erase(0, 2);
            }
            TColor CellText = RowText, CellBack = RowBack;
            TFontStyles Style;
            TakeColorToken(Cell, TokCellText, CellText);
            TakeColorToken(Cell, TokCellBack, CellBack);
            TakeStyleToken(Cell, Style);
            int Indent = 0;
            if (!Cell.empty() && Cell[0] == TokIndent) {
                const std::size_t End = Cell.find(TokIndent, 1);
                // The indent stands between two marks. Without the second one it is not read, and
                // the text stays as it is.
                if (End != std::string::npos) {
                    Indent = std::abs(MeasureUnitsToPixelsH(StrToFloat(std::string_view(Cell).substr(1, End - 1))));
                    Cell.erase(0, End + 1);
                }
            }
            // The marks are taken off even when colours are not printed, or they would appear in
            // the text; only their values are dropped. The font style still applies.
            if (!Colors) {
                CellText = RowText;
                CellBack = RowBack;
            }
            if (Cell.find("{$") != std::string::npos)
                Cell = ExpandMacros(Cell);
            if (Cell.starts_with("{\\rtf")) {
                // Carriage returns are removed again, since the conversion may bring in new ones.
                Cell = RtfToPlainText(Cell);
                std::erase(Cell, '\r');
            }

            // Turned into blanks because the band has room for a single row; a line feed would
            // otherwise ask for another.
            if (fPrintingHeaderOrFooter)
                std::replace(Cell.begin(), Cell.end(), '\n', ' ');
            std::string Text;
            const std::size_t Feed = Cell.find('\n');
            // A line feed divides the cell even when word wrap is off.
            if (Wrap || Feed != std::string::npos) {
                std::string Rest;
                if (Feed == std::string::npos) {
                    Rest = Cell;
                    Text = SplitToWidth(Rest, W, false);
                } else {
                    Text = Cell.substr(0, Feed);
                    Rest = Cell.substr(Feed + 1);
                }
                if (HasCell) {
                    // The rest keeps the tokens that still apply to it.
                    TakeColorToken(Rest, TokCellText, CellText);
                    TakeColorToken(Rest, TokCellBack, CellBack);
                    TakeStyleToken(Rest, Style);
                    std::string Prefix;
                    // The next pass knows only what is in Cells, so the style and colours in force
                    // are written in front of the rest, to be read again there.
                    if (!Rest.empty()) {
                        if (!Style.Empty())
                            Prefix += std::string(1, TokStyle) + FontStyleToHexToken(Style);
                        if (CellBack != NoExporterColor)
                            Prefix += std::string(1, TokCellBack) + ColorToHexToken(CellBack);
                        if (CellText != NoExporterColor)
                            Prefix += std::string(1, TokCellText) + ColorToHexToken(CellText);
                        Again = true;
                    }
                    Cells[static_cast<std::size_t>(Col)] = Rest.empty() ? std::string() : Prefix + Rest;
                }
            } else {
                // Without wrapping, what does not fit is cut, and the cell is finished after this
                // row.
                Text = FitText(Cell, W);
                if (HasCell)
                    Cells[static_cast<std::size_t>(Col)].clear();
            }

            if (!fPrintingToFile) {
                const TColor Back = CellBack == NoExporterColor ? clWhite : CellBack;
                fPage->SetBackColor(Back);
                fPage->SetTextColor(CellText == NoExporterColor ? clBlack : CellText);
                fPage->SetFontStyle(Style);
                const int Y = TopOffset() + fCurrentY;
                // Filled before the text and the borders, which would otherwise disappear under
                // it.
                fPage->FillRect(Back, TRect{fCurrentX, Y, fCurrentX + W, Y + fLineSpace});
            }

            const int TextWidth = fPage->TextWidth(Text);
            int Pos = 0;
            if (Align == taRightJustify)
                Pos = W - TextWidth;
            else if (Align == taCenter)
                Pos = TextWidth > W ? 0 : (W - TextWidth) / 2;
            // The padding is left out when the text nearly fills the cell, so it can't push it
            // over the other edge.
            if (TextWidth < W - Padding) {
                if (Align == taLeftJustify)
                    Pos += Padding;
                else if (Align == taRightJustify)
                    Pos -= Padding;
            }
            Pos += Indent;

            if (fPrintingToFile) {
                const int Blank = std::max(1, fPage->TextWidth(" "));
                // The blanks stand for the rest of the cell, so that columns line up: a width of
                // 240 with a text of 80 at position 0 and a blank of 8 gives 20.
                const int After = std::max(0, (W - TextWidth - Pos) / Blank);
                FileWrite(std::string(static_cast<std::size_t>(std::max(0, Pos / Blank)), ' ') + Text +
                          std::string(static_cast<std::size_t>(After), ' '));
            } else {
                fPage->TextOut(fCurrentX + Pos, TopOffset() + fCurrentY, fLineSpace, Text);
            }
            if (!NoGrid)
                DrawTableGrid(W, Col == 0, Col == Columns - 1, Kind);
            fCurrentX += W;
        }
        if (!Again)
            break;
        // This may start a page, and the rest of the cells then goes on there below the repeated
        // column titles.
        NewLine();
    }
    // Marks the row after the column titles, so that DrawSimpleFrame puts a line above it.
    if (!NoGrid)
        fFirstDataLine = !fTableColumns.empty() && ALine == fTableColumns;
    // On a page the header and footer must not move the writer, and NewLine could start a page. In
    // a text file they need their line end like any other row.
    if (!(fPrintingHeaderOrFooter && !fPrintingToFile))
        NewLine();
}

// The modes with inner lines draw these first with weight 1, then the outer frame over them with
// weight 3. The simple frame is the outer frame alone, with weight 1.
void TPagePrinter::DrawTableGrid(int Width, bool FirstColumn, bool LastColumn, char Kind)
{
    switch (fProperties->GridMode()) {
    case tgmNone:
        return;
    case tgmSimpleFrame:
        DrawSimpleFrame(Width, FirstColumn, LastColumn, Kind, 1);
        return;
    case tgmSimpleFrameAndVertLine:
        DrawCellBorders(Width, false, false, true, true, 1);
        break;
    case tgmSimpleFrameAndHorzLine:
        DrawCellBorders(Width, true, false, false, false, 1);
        break;
    case tgmFullGrid:
        DrawCellBorders(Width, true, true, true, true, 1);
        break;
    }
    DrawSimpleFrame(Width, FirstColumn, LastColumn, Kind, 3);
}

void TPagePrinter::DrawSimpleFrame(int Width, bool FirstColumn, bool LastColumn, char Kind, int Weight)
{
    bool Top = fLineNumber == 0 || fLineNumber == 1 || fFirstDataLine;
    // The second test is that of EndOfPage: this is the last row that fits, so the frame closes
    // here. A table that ends higher up gets its line from CloseTableFrame.
    const bool Bottom = fLineNumber == 0 || fCurrentY + 2 * fLineSpace >= UsableHeight();
    const bool Left = FirstColumn || Kind == 'R';
    DrawCellBorders(Width, Top, Bottom, Left, LastColumn, Weight);
}

// Draws the chosen sides of the cell at the current position, before fCurrentX moves on. The lower
// side lies at the top of the next row, so neighbouring rows share that line.
void TPagePrinter::DrawCellBorders(int Width, bool Top, bool Bottom, bool Left, bool Right, int Weight)
{
    if (fPrintingToFile || !(Top || Bottom || Left || Right))
        return;
    const int Y1 = TopOffset() + fCurrentY;
    const int Y2 = Y1 + fLineSpace;
    const int X1 = fCurrentX;
    const int X2 = fCurrentX + Width;
    // Horizontal lines take their thickness from the vertical resolution, and vertical lines from
    // the horizontal one. At 600 dpi weight 1 gives 4 pixels and weight 3 gives 12.
    fPage->SetPenWidth(Weight * 2 * (PixelsPerInchY() / 300));
    if (Top)
        fPage->LineHorz(Y1, X1, X2);
    if (Bottom)
        fPage->LineHorz(Y2, X1, X2);
    fPage->SetPenWidth(Weight * 2 * (PixelsPerInchX() / 300));
    if (Left)
        fPage->LineVert(X1, Y1, Y2);
    if (Right)
        fPage->LineVert(X2, Y1, Y2);
}

// Draws the line below the last row when a page is finished. fCurrentY is by then already below
// that row, so the line lies at its lower edge. A page on which no line was ended gets none.
void TPagePrinter::CloseTableFrame()
{
    const TExporterGridMode Mode = fProperties->GridMode();
    if (!fPage || fPrintingToFile || fLineNumber < 1 || Mode == tgmNone)
        return;
    int Width = 0;
    for (const std::string& Piece : SplitAt(TableFormat(), '|')) {
        TAlignment A;
        double W;
        ReadColumnSpec(Piece, A, W);
        Width += MeasureUnitsToPixelsH(std::fabs(W));
    }
    const int Y = TopOffset() + fCurrentY;
    // The same weights as the outer frame in DrawTableGrid.
    fPage->SetPenWidth((Mode == tgmSimpleFrame ? 1 : 3) * 2 * (PixelsPerInchY() / 300));
    fPage->LineHorz(Y, LeftOffset(), LeftOffset() + Width);
}

void TPagePrinter::WriteTableColumns(std::string_view Columns)
{
    // Stored before writing: WriteTableLine compares the row with it to know the titles, and
    // PageStart repeats it on later pages until BeginDoc or NewDocumentPage clears it.
    fTableColumns = Columns;
    WriteTableLine(Columns, false);
}

// Writes the lines as a table of two columns without a grid, each column as wide as its widest
// text, and then starts a new page. Lines without a bar are not measured.
void TPagePrinter::WriteHeaderPage(TStrings* ALines)
{
    int Widest1 = 0, Widest2 = 0;
    for (int I = 0; I < ALines->Count(); ++I) {
        const std::string Entry = ALines->Strings(I);
        const std::size_t Bar = Entry.find('|');
        if (Bar == std::string::npos)
            continue;
        Widest1 = std::max(Widest1, fPage->TextWidth(std::string_view(Entry).substr(0, Bar)));
        Widest2 = std::max(Widest2, fPage->TextWidth(std::string_view(Entry).substr(Bar + 1)));
    }
    // The widths are measured in printer pixels, so they are scaled by the
    // printable width in printer pixels.
    const double Printable = PrintableWidth();
    const int PrintablePixels = std::max(1, MeasureUnitsToPixelsH(Printable));
    // Brings pixels back to measure units: with a printable width of 6.5 inches or 3900 pixels, a
    // text of 600 pixels is 1 inch wide.
    const double Width1 = double(Widest1) / PrintablePixels * Printable;
    const double Width2 = double(Widest2) / PrintablePixels * Printable;

    TTableColumnList Saved(this);
    Saved.Assign(fColumns.get());
    const TExporterGridMode SavedGrid = fProperties->GridMode();
    fProperties->SetGridMode(tgmNone);
    try {
        SetTableFormat("<" + FloatToStr(Width1) + fTokenSeparator + "<" + FloatToStr(Width2));
        for (int I = 0; I < ALines->Count(); ++I)
            WriteTableLine(ALines->Strings(I), false);
    } catch (...) {
        fColumns->Assign(&Saved);
        fProperties->SetGridMode(SavedGrid);
        throw;
    }
    // Put back before NewPage, so column titles repeated on the new page have the caller's columns
    // and grid.
    fColumns->Assign(&Saved);
    fProperties->SetGridMode(SavedGrid);
    NewPage();
}

// Header, footer and macros

std::string TPagePrinter::ExpandMacros(std::string_view AText)
{
    std::string Text(AText);
    // Read once, so that the date and the time in one text belong to the same moment.
    const TDateTime Moment = Now();
    const std::pair<std::string_view, std::string> Macros[] = {
        {"{$LINE}", IntToStr(fLineNumber)},
        {"{$PAGE}", IntToStr(fPageNumber)},
        {"{$DATE}", FormatDateTime("ddddd", Moment)},
        {"{$TIME}", FormatDateTime("tt", Moment)},
        {"{$DATETIME}", FormatDateTime("c", Moment)},
        {"{$TITLE}", Title()},
        {"{$TITLE2}", fTitle2},
    };
    // The order of the list matters: a title that contains "{$TITLE2}" has it expanded, because
    // that name comes later, while "{$PAGE}" inside a title stays as it is.
    for (const auto& [Name, Value] : Macros)
        ReplaceAll(Text, Name, Value);
    return Text;
}

void TPagePrinter::SetHeader(std::string_view Value)
{
    if (Value == fHeader)
        return;
    fHeader = Value;
    // A changed text brings back the default format, so a format of one's own must be set after
    // the text.
    fHeaderFormat = DefaultFormat(fHeader);
}

void TPagePrinter::SetFooter(std::string_view Value)
{
    if (Value == fFooter)
        return;
    fFooter = Value;
    fFooterFormat = DefaultFormat(fFooter);
}

void TPagePrinter::SetHeaderFormat(std::string_view Value)
{
    fHeaderFormat = NormalizeColumnFormat(Value, false);
}

void TPagePrinter::SetFooterFormat(std::string_view Value)
{
    fFooterFormat = NormalizeColumnFormat(Value, false);
}

void TPagePrinter::SetFriendlyHeader(std::string_view Value)
{
    fFriendlyHeader = Value;
    // While loading, the code is only stored, and the header's text and format stay as they are.
    if (!HasState(csLoading))
        ApplyFriendlyText(fFriendlyHeader, true);
}

void TPagePrinter::SetFriendlyFooter(std::string_view Value)
{
    fFriendlyFooter = Value;
    if (!HasState(csLoading))
        ApplyFriendlyText(fFriendlyFooter, false);
}

// Translates a text with "&" codes into a header or footer and its format. "Left&cMid&rEnd"
// becomes three cells, left, centred and right; a printable width of 6 gives each a width of 2.
void TPagePrinter::ApplyFriendlyText(std::string_view Code, bool IsHeader)
{
    std::string Derived;
    std::string Sections;
    const TDateTime Moment = Now();
    for (std::size_t I = 0; I < Code.size(); ++I) {
        if (Code[I] != '&') {
            Derived += Code[I];
            continue;
        }
        // A lone "&" at the end has no code and is left out.
        if (I + 1 >= Code.size())
            break;
        // The code is the whole character after "&": a letter of several
        // bytes is one unknown code, not one byte of it and the rest as text.
        std::size_t Next = I + 1;
        const char32_t C = NextCodePoint(Code, Next);
        // The loop adds one itself, so this stops on the last byte of the code.
        I = Next - 1;
        std::string Value;
        switch (C) {
        case U'&': Value = "&"; break;
        case U'D': Value = FormatDateTime("dddddd", Moment); break;
        case U'd': Value = FormatDateTime("ddddd", Moment); break;
        case U'T': Value = FormatDateTime("tt", Moment); break;
        case U't': Value = FormatDateTime("t", Moment); break;
        case U'F': Value = fFileName; break;
        case U'f': Value = FileNamePart(fFileName); break;
        // Title and page stay macros and are filled in when the line is printed. Date, time and
        // file name are fixed at this moment.
        case U'i': Value = "{$TITLE}"; break;
        case U'p': Value = "{$PAGE}"; break;
        case U'l':
        case U'c':
        case U'r':
            // Text before the first section code forms a left-aligned cell of its own. Without
            // such text the code itself opens the first cell, and no separator is needed.
            if (!Derived.empty()) {
                if (Sections.empty())
                    Sections += '<';
                Derived += fTokenSeparator;
            }
            Sections += C == U'l' ? '<' : C == U'c' ? '^' : '>';
            continue;
        default: break;
        }
        // An unknown code, or a value that is empty, becomes one blank.
        Derived += Value.empty() ? std::string(" ") : Value;
    }
    if (Sections.empty())
        Sections = "<";
    const std::string Width =
        Trim(FloatToStrF(PrintableWidth() / static_cast<double>(Sections.size()), ffFixed, 8, 2));
    std::string Format;
    for (std::size_t I = 0; I < Sections.size(); ++I) {
        if (I > 0)
            Format += fTokenSeparator;
        Format += Sections[I];
        Format += Width;
    }
    if (IsHeader) {
        // The text goes first, because changing it resets the format.
        SetHeader(Derived);
        SetHeaderFormat(Format);
    } else {
        SetFooter(Derived);
        SetFooterFormat(Format);
    }
}

void TPagePrinter::PrintHeader()
{
    PrintHeaderOrFooter(true);
}

void TPagePrinter::PrintFooter()
{
    PrintHeaderOrFooter(false);
}

void TPagePrinter::PrintHeaderOrFooter(bool IsHeader)
{
    const std::string& Text = IsHeader ? fHeader : fFooter;
    // The body text goes on where it was: position, line number, flags, columns and font all come
    // back on leaving, also when writing fails.
    TRestore<int> KeepX(fCurrentX), KeepY(fCurrentY), KeepLine(fLineNumber);
    TRestore<bool> KeepGrid(fTableGrid), KeepAutoHeader(fAutoHeaderFont), KeepAutoFooter(fAutoFooterFont);
    TRestore<bool> KeepMarker(fPrintingHeaderOrFooter);
    TTableColumnList SavedColumns(this);
    SavedColumns.Assign(fColumns.get());
    TFont SavedFont;
    SavedFont.Assign(&Font());
    fTableGrid = false;
    fAutoHeaderFont = false;
    fAutoFooterFont = false;
    fPrintingHeaderOrFooter = true;
    if (Text.empty())
        return;

    // Puts the writing font and the table columns back while the automatic
    // font flags are still off, also on failure.
    struct TRestoreWriting
    {
        TPagePrinter* Self;
        TFont& Font;
        TTableColumnList& Columns;
        // Locals are destroyed in reverse order, so this runs before the flags saved above come
        // back.
        ~TRestoreWriting()
        {
            Self->Font().Assign(&Font);
            Self->fColumns->Assign(&Columns);
        }
    } RestoreWriting{this, SavedFont, SavedColumns};

    Font().Assign(IsHeader ? fHeaderFont.get() : fFooterFont.get());
    const TPageMargins Margins = MarginsInUse();
    const int Top = TopOffset();
    // The line's rows as drawn, its text centred in its height; they stay
    // between the paper's printable edge and the text's first or last line
    // (whose text may stand out of its height too), whatever the margin,
    // the border offset and the font.
    const TLineInk Ink = LineInk(fLineSpace, Canvas() ? Canvas()->TextHeight("A") : fLineSpace);
    int Y;
    if (IsHeader) {
        const double Band = fPageBorders.Contains(pbTop) ? Margins.Top - fPageBorderOffset : Margins.Top;
        // Centres the line in the top margin, or in the part above the border. With an offset of
        // 500, a margin of 600 and a line of 100 it lies at 500 + 250 - 600 = 150.
        Y = Top + (MeasureUnitsToPixelsV(Band) - fLineSpace) / 2 - MeasureUnitsToPixelsV(Margins.Top);
        // The outer bound wins: if there is no room for both, the line stays on the printable area
        // even where it meets the text.
        Y = std::max(std::min(Y, Top - TextOverhang() - Ink.Bottom), -Ink.Top);
    } else {
        if (fPageBorders.Contains(pbBottom))
            Y = Top + UsableHeight() + MeasureUnitsToPixelsV(fPageBorderOffset) +
                (MeasureUnitsToPixelsV(Margins.Bottom - fPageBorderOffset) - fLineSpace) / 2;
        else
            Y = Top + UsableHeight() + (MeasureUnitsToPixelsV(Margins.Bottom) - fLineSpace) / 2;
        const int Available = MeasureUnitsToPixelsV(AvailablePageHeight());
        // Here the bound to the text is the outer one: if there is no room for both, the footer
        // stays below the text rather than above the printable edge.
        Y = std::max(std::min(Y, Available - BottomEdge() - Ink.Bottom),
                     Top + UsableHeight() + TextOverhang() - Ink.Top);
    }
    // WriteTableLine adds the top offset again, so it is taken off here. A header gets a negative
    // position this way when it lies above the text.
    fCurrentY = Y - Top;
    fColumns->SetAsToken(IsHeader ? fHeaderFormat : fFooterFormat);
    // The line keeps to the text's width: a format made for wider margins,
    // or set wider, is narrowed in proportion (a pixel a column is the
    // rounding of their widths).
    const int Total = fColumns->PixelWidth();
    const int Usable = UsableWidth();
    if (Total > Usable + fColumns->Count()) {
        // All columns shrink by the same factor: a total of 7500 pixels in 6000 usable gives 0.8,
        // and a width of 2.5 becomes 2.
        const double Factor = std::max(0, Usable) / double(Total);
        for (int I = 0; I < fColumns->Count(); ++I)
            fColumns->getItem(I)->SetWidth(fColumns->getItem(I)->Width() * Factor);
    }
    WriteTableLine(Text, true);
}
