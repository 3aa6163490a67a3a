// Painting of the code editor: everything goes to the offscreen bitmap first,
// then the clip rectangle is copied to the window.

#include "ueditor.h"

#include "gstyles.h"

#include "imglist.h"

#include "format.h"
#include "ustring.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <array>

namespace {

constexpr TColor GutterBackground = 0xE7E7E7;
constexpr TColor FoldBackground = 0xEFEBEF;
constexpr TColor FocusedRowColor = 0xFEEEDD;
constexpr TColor Black = 0x000000;
constexpr TColor White = 0xFFFFFF;
// A TColor keeps red in the lowest byte and blue in the highest, so the hexadecimal digits read
// the other way round from RGB.
constexpr TColor Red = 0x0000FF;
constexpr TColor Yellow = 0x00FFFF;
constexpr TColor Green = 0x008000;

QColor RgbColor(TColor Color)
{
    // System colours such as clWindow are resolved to real ones first; their raw values hold no
    // usable red, green and blue parts.
    const TColor C = ColorToRGB(Color);
    return QColor(GetRValue(C), GetGValue(C), GetBValue(C));
}

// Printable ASCII only: each character is one glyph of the font's own.
bool PlainAscii(std::string_view Text)
{
    // Bytes of a multibyte character fail this test whether char is signed or not: they are either
    // negative or above 0x7E.
    for (char Ch : Text)
        if (Ch < 0x20 || Ch > 0x7E)
            return false;
    return true;
}

// Packs the four style bits into 0 to 15, the size of the Cells array. Bold with underline gives 1
// + 4 = 5.
std::size_t StyleIndex(TFontStyles Style)
{
    return (Style.Contains(fsBold) ? 1U : 0U) | (Style.Contains(fsItalic) ? 2U : 0U) |
           (Style.Contains(fsUnderline) ? 4U : 0U) | (Style.Contains(fsStrikeOut) ? 8U : 0U);
}

} // namespace

// One style of the rows' font, as the canvas would draw it.
struct TCustomEditor::TTextCell
{
    // Set once the style has been measured; each style is measured when it is first used.
    bool Ready = false;
    QFont Font;
    // Every printable ASCII character, alone or next to another, advances
    // by Advance pixels.
    bool Fixed = false;
    int Advance = 0;
    int Ascent = 0;
    int Height = 0;
};

// The styles of one font on one device.
struct TCustomEditor::TTextCells
{
    std::string Name;
    int Height = 0;
    int PixelsPerInch = 0;
    QPaintDevice* Device = nullptr;
    // Indexed by StyleIndex. The style is therefore not part of the comparison that decides
    // whether the cells are still valid.
    std::array<TTextCell, 16> Cells;
};

void TCustomEditor::TTextCellsDeleter::operator()(TTextCells* Cells) const
{
    // TTextCells is defined in this file, so the deletion is placed here, where the type is
    // complete.
    delete Cells;
}

// Returns the measurements for the canvas's present font, or null if the canvas has no device. The
// pointer leads into fTextCells and its content is replaced when the font or device changes, so it
// should not be kept.
const TCustomEditor::TTextCell* TCustomEditor::TextCell(TCanvas& C)
{
    const TFont& F = C.Font();
    QPaintDevice* Device = C.Device();
    if (Device == nullptr)
        return nullptr;
    if (!fTextCells)
        fTextCells.reset(new TTextCells);
    TTextCells& Cells = *fTextCells;
    if (Cells.Name != F.Name() || Cells.Height != F.Height() || Cells.PixelsPerInch != F.PixelsPerInch() ||
        Cells.Device != Device) {
        // A different name, height, resolution or device makes all sixteen styles invalid, so they
        // are dropped together and measured again on demand.
        Cells = TTextCells();
        Cells.Name = F.Name();
        Cells.Height = F.Height();
        Cells.PixelsPerInch = F.PixelsPerInch();
        Cells.Device = Device;
    }
    TTextCell& Cell = Cells.Cells[StyleIndex(F.Style())];
    if (Cell.Ready)
        return &Cell;
    Cell.Ready = true;
    Cell.Font = F.QtFont();
    const QFontMetrics Metrics(Cell.Font, Device);
    Cell.Ascent = Metrics.ascent();
    Cell.Height = Metrics.height();
    // The width of one letter serves as the candidate; the checks below decide whether the whole
    // font keeps to it.
    Cell.Advance = Metrics.horizontalAdvance(QLatin1Char('x'));
    // Each character alone, all of them in a row, and the pairs that fonts
    // kern or join most often.
    QString All;
    for (char Ch = 0x20; Ch <= 0x7E; ++Ch)
        All += QLatin1Char(Ch);
    const QString Pairs = QStringLiteral("-> => == != <= >= // /* */ ++ -- :: .. fi fl ffi ff Te AV Wa yo LT");
    // The tests run from cheap to costly and stop at the first failure, so a proportional font
    // usually drops out after a few characters.
    bool Fixed = Cell.Advance > 0;
    for (qsizetype I = 0; Fixed && I < All.size(); ++I)
        Fixed = Metrics.horizontalAdvance(All[I]) == Cell.Advance;
    // Kerning or ligatures would make a run differ from the sum of its characters. The 95
    // printable characters at 8 pixels each, for example, must measure exactly 760.
    Fixed = Fixed && Metrics.horizontalAdvance(All) == Cell.Advance * static_cast<int>(All.size()) &&
            Metrics.horizontalAdvance(Pairs) == Cell.Advance * static_cast<int>(Pairs.size());
    Cell.Fixed = Fixed;
    return &Cell;
}

// Draws the text with its top left corner at X, Y and returns its width, which PaintRow adds to
// reach the next token. The canvas does the work when the font is not fixed or the text is not
// plain ASCII.
int TCustomEditor::RowTextOut(TCanvas& C, int X, int Y, std::string_view Text)
{
    const TTextCell* Cell = TextCell(C);
    if (Cell == nullptr || !Cell->Fixed || !PlainAscii(Text)) {
        C.TextOut(X, Y, Text);
        return C.PenPos().X - X;
    }
    // As the canvas's TextOut draws it, without shaping the text to measure it.
    const int Width = Cell->Advance * static_cast<int>(Text.size());
    QPainter& P = C.Painter();
    // A clear brush means that the text is drawn over what is already there.
    if (C.Brush().Style() != bsClear)
        P.fillRect(QRect(X, Y, Width, Cell->Height), RgbColor(C.Brush().Color()));
    P.setFont(Cell->Font);
    P.setPen(RgbColor(C.Font().Color()));
    // Qt's drawText takes the baseline, while Y is the top of the row, hence the ascent.
    P.drawText(X, Y + Cell->Ascent, QString::fromLatin1(Text.data(), static_cast<qsizetype>(Text.size())));
    // Leaves the pen at the end of the text, where the slower path above also reads it.
    C.SetPenPos({X + Width, Y});
    return Width;
}

// Must choose between the two ways of measuring by the same test as RowTextOut; otherwise a
// character redrawn by DrawSelectedChar would not land on the one below it.
int TCustomEditor::RowTextWidth(TCanvas& C, std::string_view Text)
{
    const TTextCell* Cell = TextCell(C);
    if (Cell == nullptr || !Cell->Fixed || !PlainAscii(Text))
        return C.TextWidth(Text);
    return Cell->Advance * static_cast<int>(Text.size());
}

// State kept across the rows of one pass.
struct TPaintState
{
    // The top of the next row to be drawn.
    int Y = 0;
    bool Hidden = false;
    // Counts the open blocks within a folded one, the folded one included. It has a meaning just
    // while Hidden is set.
    int Depth = 0;
    // The client's width, asked once a pass: the scroll bars make it costly.
    int Right = 0;
};

TAbstractParser& TCustomEditor::PaintParser()
{
    if (fParser)
        return *fParser;
    // A host may install none: the rows then show as one plain token each.
    if (!fPlainParser)
        fPlainParser = std::make_unique<TNullParser>();
    return *fPlainParser;
}

TColor TCustomEditor::CurrentRowColor()
{
    return Focused() ? FocusedRowColor : Color();
}

// Builds the picture in fTextBM from back to front: background, gutter, fold column, rows, then
// the right edge line. After that the clip rectangle is copied to the window at the same position.
void TCustomEditor::Paint()
{
    TCanvas& Window = Canvas();
    if (PaintLocked() || Parent() == nullptr) {
        // Nothing is copied: the window shows its colour, as any control's.
        Window.FillRect(ClientRect());
        return;
    }
    const TRect Clip = Window.ClipRect();
    const TRect Client = ClientRect();
    if (fTrace != nullptr)
        TraceText(Format("Paint Client WxH:%dx%d Clip:%d,%d,%d,%d",
                         {Client.Width(), Client.Height(), Clip.Left, Clip.Top, Clip.Right, Clip.Bottom}));
    // The bitmap follows the client area. A side of zero is raised to 1, so the bitmap keeps a
    // valid size.
    if (fTextBM->Width() != Client.Width() || fTextBM->Height() != Client.Height())
        fTextBM->SetSize(std::max(1, Client.Width()), std::max(1, Client.Height()));
    TCanvas& C = fTextBM->Canvas();
    C.Font().Assign(&Font());
    C.ResetClipRect();
    C.Brush().SetStyle(bsSolid);
    C.Brush().SetColor(Color());
    C.FillRect(Clip);
    PaintGutter(C);
    PaintFoldColumn(C);
    // Keeps the text out of the gutter and the fold column, which are already painted. PaintRow
    // lifts this clip for its marks there and sets it again.
    C.SetClipRect(fEditRect);
    if (LineCount() > 0)
        PaintRows(C);
    // Drawn after the rows, so the line stays visible across the text.
    C.Pen().SetColor(clSilver);
    C.Pen().SetWidth(1);
    C.MoveTo(fRightEdgeOffset, 0);
    C.LineTo(fRightEdgeOffset, Client.Height());
    C.ResetClipRect();
    C.Release();
    // The caret is a window of its own above this one: the copy leaves it
    // alone, so it is hidden only where it is not shown again.
    if (fReadOnly)
        HideTheCaret();
    Window.CopyRect(Clip, C, Clip);
    UpdateCaret();
}

void TCustomEditor::PaintGutter(TCanvas& C)
{
    C.Brush().SetColor(GutterBackground);
    C.FillRect(fGutterRect);
    const int H = ClientHeight();
    const int R = fGutterRect.Right;
    C.Pen().SetWidth(1);
    // With fGutterRect.Right at 40, the light line is at x 38, the dark one at 39, and the strip
    // in the window colour covers 41 and 42.
    C.Pen().SetColor(clBtnHighlight);
    C.MoveTo(R - 2, 0);
    C.LineTo(R - 2, H);
    C.Pen().SetColor(clBtnShadow);
    C.MoveTo(R - 1, 0);
    C.LineTo(R - 1, H);
    C.Brush().SetColor(clWindow);
    C.FillRect(TRect{R + 1, 0, R + 3, H});
    C.Brush().SetColor(Color());
}

void TCustomEditor::PaintFoldColumn(TCanvas& C)
{
    C.Brush().SetColor(FoldBackground);
    TRect R = fCollapseRect;
    // Widened by the strip to the right of the fold column, where PaintRow marks modified and
    // inserted lines.
    R.Right += 2 * fFlagsWidth;
    C.FillRect(R);
}

// Column counts from 1 and in characters, so a multibyte character stays whole. For column 3 of
// "abcd" the head is "ab", and "c" is drawn after its width. The caller sets the colours first.
void TCustomEditor::DrawSelectedChar(TCanvas& C, const std::string& Text, int Column, int Y)
{
    const std::string_view Head = CharHead(Text, Column - 1);
    const std::string_view Rest = std::string_view(Text).substr(Head.size());
    const std::string_view One = CharHead(Rest, 1);
    RowTextOut(C, fTextOffset + RowTextWidth(C, Head), Y, One);
}

void TCustomEditor::DrawFoldLine(TCanvas& C, int Y1, int Y2)
{
    const int X = (fCollapseRect.Left + fCollapseRect.Right) / 2;
    C.Pen().SetColor(clGray);
    C.MoveTo(X, Y1);
    C.LineTo(X, Y2);
}

void TCustomEditor::DrawFoldEnd(TCanvas& C, int Y1, int Y2, bool Last)
{
    const int X = (fCollapseRect.Left + fCollapseRect.Right) / 2;
    const int Middle = (Y1 + Y2) / 2;
    // For the last line the cell is wiped and the vertical stroke ends in the middle; otherwise it
    // runs on to the next row. Either way a short stroke goes off to the right.
    if (Last) {
        C.Brush().SetColor(FoldBackground);
        C.FillRect(TRect{fCollapseRect.Left, Y1, fCollapseRect.Right, Y2});
    }
    C.Pen().SetColor(clGray);
    C.MoveTo(X, Y1);
    C.LineTo(X, Last ? Middle : Y2);
    C.MoveTo(X, Middle);
    C.LineTo(fCollapseRect.Right, Middle);
}

// Draws rows from fTopLine down until the edit area is full or the text ends. A row touched by an
// end of the selection is first painted in full by PaintRow; its selected characters are then
// drawn over it one by one.
void TCustomEditor::PaintRows(TCanvas& C)
{
    if (fTrace != nullptr)
        TraceText(Format("TopLine:%d LinesinWindow:%d LeftChar:%d CharsInWindow:%d",
                         {fTopLine, fLinesInWindow, fLeftChar, fCharsInWindow}));
    const TColor FontColor = C.Font().Color();
    PaintParser().SetCanvas(&C, FontColor, Color());
    const TPoint BB = BlockBegin();
    const TPoint BE = BlockEnd();
    // The selection's coordinates count from 1 and rows from 0.
    const int FirstSel = BB.Y - 1;
    const int LastSel = BE.Y - 1;
    TPaintState State;
    State.Right = ClientWidth();
    int Row = fTopLine;
    const auto Selected = [&](const std::string& Text, int From, int To) {
        // Columns k with From < k <= To, within the window.
        const int Length = static_cast<int>(CharLength(Text));
        // Columns scrolled out of the window are skipped. A selection from column 3 up to but not
        // including 6 comes in as From 2 and To 5, and draws columns 3, 4 and 5.
        for (int K = LeftChar(); K <= Length && K < LeftChar() + CharsInWindow(); ++K)
            if (K > From && K <= To)
                DrawSelectedChar(C, Text, K, State.Y);
    };
    const auto UseSelectionColors = [&] {
        C.Brush().SetColor(fSelectedColor->BG());
        C.Font().SetStyle(TFontStyles());
        C.Font().SetColor(fSelectedColor->FG());
    };
    try {
        while (State.Y < fEditRect.Bottom) {
            fLineRect.Top = State.Y;
            fLineRect.Bottom = State.Y + fTextHeight;
            if (Row >= LineCount())
                break;
            const int Line = fLines->RowToLine(Row);
            if (Line < 0)
                break;
            const std::string Text = ExpandLine(fLines->Strings(Line));
            // Larger than any column in practice, it stands for "to the end of the line" on the
            // first row of a longer selection.
            const int BigColumn = 1 << 30;
            if (Row < FirstSel || Row > LastSel) {
                PaintRow(C, Row, Text, State);
            } else if (Row > FirstSel && Row < LastSel) {
                // A row wholly inside the selection has one colour throughout, so it is filled and
                // written in one piece without the parser.
                UseSelectionColors();
                if (!State.Hidden) {
                    C.FillRect(fLineRect);
                    RowTextOut(C, fTextOffset, State.Y, Text);
                }
            } else if (FirstSel == LastSel) {
                PaintRow(C, Row, Text, State);
                UseSelectionColors();
                if (!State.Hidden)
                    Selected(Text, BB.X - 1, BE.X - 1);
            } else if (Row == FirstSel) {
                if (!State.Hidden) {
                    C.Brush().SetColor(fSelectedColor->BG());
                    C.FillRect(fLineRect);
                }
                PaintRow(C, Row, Text, State);
                UseSelectionColors();
                if (!State.Hidden)
                    Selected(Text, BB.X - 1, BigColumn);
            } else {
                PaintRow(C, Row, Text, State);
                UseSelectionColors();
                if (!State.Hidden)
                    Selected(Text, 0, BE.X - 1);
            }
            ++Row;
            // When PaintRow starts to hide a block it has already moved State.Y below the header.
            // A second step here would leave an empty row under a folded block.
            if (!State.Hidden)
                State.Y += fTextHeight;
        }
    } catch (...) {
        // The parser was given a pointer to this canvas, and that must be taken back on an
        // exception as well.
        PaintParser().SetCanvas(nullptr, clWindowText, clWindow);
        C.Font().SetColor(FontColor);
        throw;
    }
    PaintParser().SetCanvas(nullptr, clWindowText, clWindow);
    C.Font().SetColor(FontColor);
}

void TCustomEditor::PaintRow(TCanvas& C, int Row, const std::string& Text, TPaintState& State)
{
    const int Line = fLines->RowToLine(Row);
    // The parser resumes in the state stored for the line before, so a construct spanning several
    // lines is coloured properly. Line - 1 is used, not the row above, because that line may be
    // hidden in a fold.
    if (Line <= 0)
        PaintParser().ReSetRange();
    else
        PaintParser().SetRange(fLines->GetRange(Line - 1));
    PaintParser().SetLine(Text);
    // Copied at the start, because a folded header moves State.Y on before this method is done.
    const int Y = State.Y;
    const bool CaretRow = Row == fCaretY;
    // Attributes are looked up by row numbers that count from 1.
    TedtLineAttribute* A = FindAttribute(Row + 1);

    if (A != nullptr && fImages != nullptr && (A->ImageIndex() != -1 || A->SelectedIndex() != -1)) {
        // The images belong in the gutter, outside the clip for the text. An index of -1 means no
        // image.
        C.ResetClipRect();
        if (A->ImageIndex() != -1)
            fImages->Draw(C, fGutterRect.Left, Y + (fTextHeight - fImages->Height()) / 2, A->ImageIndex());
        if (A->SelectedIndex() != -1)
            fImages->Draw(C, fGutterRect.Left + fImages->Width() + 2, Y, A->SelectedIndex());
        C.SetClipRect(fEditRect);
    }

    int X = fTextOffset;
    int Folds = 0;
    // Tokens beyond the right edge are not drawn. The fold count may then be incomplete, which is
    // made up for after the loop.
    while (!PaintParser().GetEol() && X < State.Right) {
        switch (PaintParser().Collapsable()) {
        case CollapseBegin: ++Folds; break;
        case CollapseEnd:
        case CollapseCancel: --Folds; break;
        default: break;
        }
        const std::string Token = PaintParser().GetToken();
        if (A != nullptr) {
            // Swaps the text and background colours that the parser has just set, for each token
            // anew.
            if (A->Reversed()) {
                const TColor F = C.Font().Color();
                C.Font().SetColor(C.Brush().Color());
                C.Brush().SetColor(F);
            } else {
                C.Font().SetStyle(A->Styles());
                if (A->Color() != clDefault)
                    C.Font().SetColor(A->Color());
                if (A->bkColor() != clDefault)
                    C.Brush().SetColor(A->bkColor());
            }
            // Just the editor's own background gives way to the caret row's colour; a background
            // set by the token or the attribute is kept.
            if (CaretRow && C.Brush().Color() == Color())
                C.Brush().SetColor(CurrentRowColor());
        } else if (CaretRow) {
            C.Brush().SetColor(CurrentRowColor());
        }
        X += RowTextOut(C, X, Y, Token);
        PaintParser().Next();
    }
    // A row the window's edge cut: the tokens drawn are not all its folds (a
    // block opened out of sight is still a block). The scan of the whole
    // line, which every change of the text runs, has them; tokenizing the
    // rest here would cost a long line's whole length at every paint.
    if (!PaintParser().GetEol() && fParser) {
        const TLineFlags Flags = fLines->getLineFlags(Line);
        // A line flagged as both start and end counts as a start.
        Folds = Flags.Contains(lfBlockStart) ? 1 : Flags.Contains(lfBlockEnd) ? -1 : 0;
    }

    // Lifts the text clip for marks in the gutter and fold column and sets it again, so that the
    // drawing after it stays inside the edit area.
    const auto Unclipped = [&](auto&& Draw) {
        C.ResetClipRect();
        Draw();
        C.SetClipRect(fEditRect);
    };

    // A nested start takes Depth from 1 to 2 and its end back to 1; the end of the folded block
    // brings 0. Hidden is then cleared before the return below, so the closing row still gets its
    // own marks.
    if (State.Hidden) {
        if (Folds >= 1)
            ++State.Depth;
        else if (Folds < 0 && State.Depth > 0)
            --State.Depth;
        if (State.Depth == 0)
            State.Hidden = false;
    }
    if (Folds == 0) {
        NoteNoBlock(Row);
    } else if (Folds >= 1) {
        const bool Folded = NoteBlockStart(Row);
        // A box of 8 by 8 pixels, centred on the row's height: with Y at 40 and a height of 16 it
        // runs from 44 to 52.
        const TRect Box{fCollapseRect.Left + 1, Y + fTextHeight / 2 - 4, fCollapseRect.Left + 9,
                        Y + fTextHeight / 2 + 4};
        if (!State.Hidden) {
            Unclipped([&] {
                DrawFoldLine(C, Box.Top, Y + fTextHeight);
                DrawCollapseBox(&C, Box, Folded ? Red : Black, fCollapseColor, Folded);
            });
            if (Folded) {
                // The block's rows go to the next position, without
                // advancing, until a row closes it.
                State.Hidden = true;
                State.Depth = 1;
                State.Y += fTextHeight;
            }
        }
    } else {
        NoteBlockEnd(Row);
        Unclipped([&] {
            // Wipes what the column shows at this row before the end mark is drawn.
            C.Brush().SetColor(FoldBackground);
            C.FillRect(TRect{fCollapseRect.Left + 1, Y + 1, fCollapseRect.Right - 1, Y + fTextHeight - 1});
            DrawFoldEnd(C, Y, Y + fTextHeight, false);
        });
    }
    if (State.Hidden)
        return;

    // The tokens coloured the row just as far as X; the rest is filled up to the right edge. The
    // attribute's background goes before the caret row's colour, and that before the editor's.
    if (A != nullptr) {
        C.Font().SetStyle(A->Styles());
        C.Font().SetColor(A->Color() != clDefault ? A->Color() : Font().Color());
        C.Brush().SetColor(A->bkColor() != clDefault ? A->bkColor() : CaretRow ? CurrentRowColor() : Color());
        C.FillRect(TRect{X, Y, State.Right, Y + fTextHeight});
    } else if (CaretRow) {
        C.Brush().SetColor(CurrentRowColor());
        C.FillRect(TRect{X, Y, State.Right, Y + fTextHeight});
    }

    // fCaretHighlight holds two pairs of column and row, both counted from 1; a row of 0 means
    // that the pair is not in use. The character is drawn once more over the text, in white on
    // red.
    for (int Pair = 0; Pair < 2; ++Pair) {
        const int HX = fCaretHighlight[static_cast<std::size_t>(2 * Pair)];
        const int HY = fCaretHighlight[static_cast<std::size_t>(2 * Pair + 1)];
        if (HY == 0 || HY != Row + 1)
            continue;
        C.Brush().SetColor(Red);
        C.Font().SetColor(White);
        DrawSelectedChar(C, Text, HX, Y);
    }

    if (fGutterLineNumbers) {
        Unclipped([&] {
            C.Brush().SetColor(GutterBackground);
            C.Font().SetColor(Black);
            C.Font().SetStyle(TFontStyles());
            // Each fifth row shows its number, counted from 1, so row 4 shows 5. The others get a
            // dot of 2 by 2 pixels in the middle of the gutter.
            if ((Row + 1) % 5 == 0) {
                const std::string Number = std::to_string(Row + 1);
                C.TextOut(fGutterRect.Left + (fGutterRect.Width() - C.TextWidth(Number)) / 2, Y, Number);
            } else {
                const int MX = fGutterRect.Left + fGutterRect.Width() / 2;
                const int MY = Y + fTextHeight / 2;
                C.Brush().SetColor(Black);
                C.FillRect(TRect{MX, MY, MX + 2, MY + 2});
            }
        });
    }

    // A slot holds the row it marks, counted from 1. If several slots mark the same row, the
    // lowest number is shown. Drawn after the line number, the mark covers it where they meet.
    for (int Slot = 0; Slot < 10; ++Slot) {
        if (fCaretSignets[static_cast<std::size_t>(Slot)] != Row + 1)
            continue;
        Unclipped([&] {
            C.Brush().SetColor(Red);
            C.FillRect(TRect{fGutterRect.Left + 2, Y, fGutterRect.Left + 12, Y + fTextHeight});
            C.Font().SetColor(White);
            C.Font().SetStyle(TFontStyles());
            C.TextOut(fGutterRect.Left + 2, Y, std::to_string(Slot));
        });
        break;
    }

    const TLineFlags Flags = fLines->getLineFlags(Line);
    if (Flags.Contains(lfModified) || Flags.Contains(lfInserted)) {
        Unclipped([&] {
            // A line that is both inserted and modified shows as inserted.
            C.Brush().SetColor(Flags.Contains(lfInserted) ? Yellow : Green);
            C.FillRect(TRect{fCollapseRect.Right, Y, fCollapseRect.Right + 2 * fFlagsWidth, Y + fTextHeight});
        });
    }
}
