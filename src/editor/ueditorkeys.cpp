// The editor's keyboard and editing commands.

#include "ueditor.h"
#include "ueditor_p.h"

#include "clipbrd.h"
#include "dialogs.h"

#include "utranslate.h"

#include "ustring.h"

#include <algorithm>

namespace {

// Characters above 255 belong to no class, so they are no delimiters.
bool IsWordDelimiter(char32_t C)
{
    return C <= 255 && !IsIdentChar(C);
}

// Leaves ':' and '=' out of the delimiters, so an assignment sign is a stop for alignment. In "ab
// := cd" WordStarts gives 1, 4, 7 and 9 with this test, but 1, 7 and 9 with IsWordDelimiter.
bool IsAlignDelimiter(char32_t C)
{
    return C <= 255 && !IsIdentChar(C) && C != ':' && C != '=';
}

// Tabs and other control characters count as blanks too; a no-break space does not.
bool IsBlank(char32_t C)
{
    return C <= ' ';
}

// For a text made up of blanks alone the result is its whole length.
int LeadingBlanks(const std::u32string& T)
{
    int N = 0;
    while (N < static_cast<int>(T.size()) && IsBlank(T[static_cast<std::size_t>(N)]))
        ++N;
    return N;
}

// An empty text counts as blank.
bool BlankWhenTrimmed(std::u32string_view T)
{
    return std::all_of(T.begin(), T.end(), IsBlank);
}

// Only lengthens: a text already at Length or beyond stays as it is.
void PadTo(std::u32string& T, int Length)
{
    if (static_cast<int>(T.size()) < Length)
        T.append(static_cast<std::size_t>(Length - static_cast<int>(T.size())), U' ');
}

std::u32string U32(std::string_view S)
{
    return Utf8ToUtf32(S);
}

// Lines at CR, LF or CR LF; a break at the end is followed by one empty line.
std::vector<std::string> SplitLines(std::string_view S)
{
    std::vector<std::string> Lines;
    std::size_t Start = 0;
    std::size_t P = 0;
    while (P < S.size()) {
        if (S[P] != '\r' && S[P] != '\n') {
            ++P;
            continue;
        }
        Lines.emplace_back(S.substr(Start, P - Start));
        // CR LF is one break, so the LF is stepped over here; otherwise it would produce an extra
        // empty line.
        if (S[P] == '\r' && P + 1 < S.size() && S[P + 1] == '\n')
            ++P;
        Start = ++P;
    }
    Lines.emplace_back(S.substr(Start));
    return Lines;
}

// Only the letters From to To change; every other character is kept.
std::string AsciiCase(std::string S, char From, char To, int Shift)
{
    for (char& C : S)
        if (C >= From && C <= To)
            C = static_cast<char>(C + Shift);
    return S;
}

} // namespace

void TCustomEditor::PutRowText(int Row, const std::u32string& Text)
{
    fLines->setRow(Row, CompressLine(Utf32ToUtf8(Text)));
}

// Appends the 1-based column of each run of non-delimiters, in ascending order, then the column
// after the text. The list is therefore never empty afterwards: an empty text gives 1, four blanks
// give 5. Callers depend on this when they read the first or last entry.
void TCustomEditor::WordStarts(const std::u32string& Text, std::vector<int>& List, bool (*IsDelimiter)(char32_t))
{
    const int N = static_cast<int>(Text.size());
    int I = 0;
    while (I < N) {
        while (I < N && IsDelimiter(Text[static_cast<std::size_t>(I)]))
            ++I;
        if (I >= N)
            break;
        List.push_back(I + 1);
        while (I < N && !IsDelimiter(Text[static_cast<std::size_t>(I)]))
            ++I;
    }
    List.push_back(N + 1);
}

// ---------------------------------------------------------------- keys

void TCustomEditor::KeyDown(std::uint16_t& Key, TShiftState Shift)
{
    // Kept for KeyPress, which receives a character without its modifiers.
    fKeyShift = Shift;
    TCustomControl::KeyDown(Key, Shift);
    // The inherited handler may have consumed the key.
    if (Key == 0)
        return;
    if (!Shift.Empty() && OnCtrlKeyDown) {
        const TPoint P = ClientToScreen(TPoint{CaretPixelX(), CaretPixelY()});
        OnCtrlKeyDown(this, Key, Shift, P.X, P.Y);
    }
    const TShiftState Ctrl{ssCtrl};
    const TShiftState CtrlShift{ssCtrl, ssShift};
    const bool ExactlyCtrl = Shift == Ctrl;
    // These keys return at once, so the prefix and Ctrl handling below deals with the remaining
    // keys.
    switch (Key) {
    case VK_BACK: KeyBackspace(Shift); Key = 0; return;
    case VK_TAB: KeyTab(Shift); Key = 0; return;
    case VK_RETURN: KeyEnter(Shift); Key = 0; return;
    case VK_PRIOR: KeyPageUp(Shift); return;
    case VK_NEXT: KeyPageDown(Shift); return;
    case VK_END: KeyEnd(Shift); return;
    case VK_HOME: KeyHome(Shift); return;
    case VK_LEFT: KeyArrowLeft(Shift); return;
    case VK_UP: KeyArrowUp(Shift); return;
    case VK_RIGHT: KeyArrowRight(Shift); return;
    case VK_DOWN: KeyArrowDown(Shift); return;
    case VK_INSERT: KeyInsert(Shift); return;
    case VK_DELETE: KeyDelete(Shift); return;
    case VK_F9: KeyF9(Shift); return;
    case VK_ESCAPE: OnMouseOnWord(this, Shift, 0, 0, std::string()); return;
    // Shift alone searches backward; F3 with other modifiers, or with none, searches forward.
    case VK_F3: FindNext(Shift == TShiftState{ssShift}); return;
    case VK_F4: doFindDialog(false); return;
    default: break;
    }
    // A prefix takes the next key; zeroing it keeps its character from
    // being typed, and no flag is left pending for a later character.
    // Commands that change text do nothing on a read-only caret row; those
    // that only select, move or undo still work there.
    const bool RowReadOnly = IsRowReadOnly(CaretY());
    if (fCtrK) {
        fCtrK = false;
        // Selecting a word changes no text, so this command stands outside the read-only test.
        if (Key == 'T') {
            SelectWordAtCaret();
        } else if (!RowReadOnly) {
            switch (Key) {
            case 'C': SetSelText(ToggleComment(SelText())); break;
            case 'I': ShiftSelection(false); break;
            case 'K': SetSelText(AsciiCase(SelText(), 'a', 'z', -32)); break;
            case 'L': SetSelText(AsciiCase(SelText(), 'A', 'Z', 32)); break;
            case 'U': ShiftSelection(true); break;
            default: break;
            }
        }
        Key = 0;
        return;
    }
    if (fCtrQ) {
        fCtrQ = false;
        if (Key == 'A' && !RowReadOnly)
            doFindDialog(true);
        Key = 0;
        return;
    }
    if (ExactlyCtrl) {
        // The digit characters are consecutive, so '5' - '0' gives bookmark 5.
        if (Key >= '0' && Key <= '9') {
            GotoBookmark(Key - '0');
        } else {
            switch (Key) {
            case VK_SPACE:
                Key = 0;
                if (!RowReadOnly)
                    CompleteCode();
                break;
            case 'A': SelectAll(); break;
            case 'C': CopyToClipboard(); break;
            case 'F': doFindDialog(false); break;
            case 'K': fCtrK = true; break;
            case 'L': FindNext(false); break;
            case 'O':
                if (!RowReadOnly)
                    ShiftSelection(false);
                break;
            case 'P': SetExpandTabs(!ExpandTabs()); Invalidate(); break;
            case 'Q': fCtrQ = true; break;
            case 'R':
                if (!RowReadOnly)
                    doFindDialog(true);
                break;
            case 'S':
                // A read-only view is never written over its file.
                if (!fFileName.empty() && !fReadOnly)
                    SaveToFile(fFileName);
                break;
            // Reuses the Delete key with Ctrl held, which removes the run of like characters from
            // the caret on.
            case 'T': KeyDelete(Ctrl); break;
            case 'U':
                if (!RowReadOnly)
                    ShiftSelection(true);
                break;
            case 'V':
                if (!IsRowReadOnly(CaretY()))
                    PasteFromClipboard();
                break;
            // On a read-only row cutting turns into copying, so the text still reaches the
            // clipboard.
            case 'X':
                if (IsRowReadOnly(CaretY()))
                    CopyToClipboard();
                else
                    CutToClipboard();
                break;
            // No read-only test is needed here, because DeleteLine makes its own.
            case 'Y': DeleteLine(CaretY()); break;
            case 'Z': Undo(); break;
            case VK_OEM_102: ToggleFold(CaretY()); break;
            default: break;
            }
        }
    } else if (Shift == CtrlShift) {
        if (Key >= '0' && Key <= '9') {
            ToggleBookmark(Key - '0');
        } else {
            switch (Key) {
            case 'B': ToggleFold(-1); break;
            case 'G': ToggleLineNumbers(); break;
            case 'L': FindNext(true); break;
            case 'Y': DeleteEndOfLine(CaretY(), CaretX()); break;
            case 'Z': ShowUndoLog(); break;
            default: break;
            }
        }
    }
    // Shift alone still types its character (capitals, symbols).
    if (Shift.Contains(ssCtrl) || Shift.Contains(ssAlt))
        Key = 0;
}

void TCustomEditor::KeyUp(std::uint16_t& Key, TShiftState Shift)
{
    TCustomControl::KeyUp(Key, Shift);
    fKeyShift = TShiftState();
}

void TCustomEditor::KeyPress(char32_t& Key)
{
    // Swallows exactly one character, before the inherited handler sees it.
    if (fIgnoreNextPress) {
        fIgnoreNextPress = false;
        return;
    }
    TCustomControl::KeyPress(Key);
    // Read after the inherited handler, which may replace the character. A 0 or another control
    // code falls below the blank and inserts nothing.
    const char32_t Ch = Key;
    if (Ch >= ' ' && !IsRowReadOnly(CaretY()) && !(fKeyShift == TShiftState{ssCtrl})) {
        Grouped([&] {
            // A selection is replaced by the character in overwrite mode as well.
            if (HasSelection()) {
                SetSelText(CodePointToUtf8(Ch));
                return;
            }
            std::u32string T = U32(LineText());
            // The caret may stand beyond the end of the line; blanks fill the gap so that the
            // character lands in the caret's column.
            if (static_cast<int>(T.size()) < CaretX() - 1)
                PadTo(T, CaretX());
            const std::size_t At = static_cast<std::size_t>(fCaretX);
            // Overwriting needs a character under the caret. At the end of the line the new one is
            // appended in both modes.
            if (!fInserting && At < T.size())
                T[At] = Ch;
            else
                T.insert(std::min(At, T.size()), 1, Ch);
            SetCaretX(CaretX() + 1);
            SetLineText(Utf32ToUtf8(T));
            if (CaretX() < LeftChar())
                SetLeftChar(CaretX() - 1);
            else if (CaretX() >= LeftChar() + CharsInWindow())
                SetLeftChar(LeftChar() + std::min(25, CharsInWindow() - 1));
        });
    }
    fKeyShift = TShiftState();
}

// ---------------------------------------------------------------- cursor keys

void TCustomEditor::Anchor(TShiftState Shift)
{
    if (Shift.Contains(ssShift) && !HasSelection())
        SetBlockBegin(TPoint{CaretX(), CaretY()});
}

// Called after the caret has moved. Without Shift, a plain cursor movement drops the selection.
void TCustomEditor::Extend(TShiftState Shift)
{
    if (Shift.Contains(ssShift))
        SetBlockEnd(TPoint{CaretX(), CaretY()});
    else
        UnSelect();
}

void TCustomEditor::KeyArrowUp(TShiftState Shift)
{
    // Ctrl alone scrolls the view and moves the caret only when it would fall outside the window.
    if (Shift == TShiftState{ssCtrl}) {
        SetTopLine(TopLine() - 1);
        if (CaretY() > TopLine() + LinesInWindow())
            SetCaretY(TopLine() + LinesInWindow());
        return;
    }
    SetCaretY(CaretY() - 1);
    // The caret has already moved here, so the selection starts on the row below it, where the
    // caret came from.
    if (Shift.Contains(ssShift) && !HasSelection())
        SetBlockBegin(TPoint{CaretX(), CaretY() + 1});
    Extend(Shift);
    if (CaretY() < TopLine()) {
        const int S = ScrollLines(-1);
        // Corrects the caret by what the scroll fell short of: a result of 0 instead of -1 moves
        // it one row down again.
        if (S != -1)
            SetCaretY(CaretY() + S + 1);
    }
}

void TCustomEditor::KeyArrowDown(TShiftState Shift)
{
    if (Shift == TShiftState{ssCtrl}) {
        SetTopLine(TopLine() + 1);
        if (CaretY() < TopLine())
            SetCaretY(TopLine());
        return;
    }
    SetCaretY(CaretY() + 1);
    if (Shift.Contains(ssShift) && !HasSelection())
        SetBlockBegin(TPoint{CaretX(), CaretY() - 1});
    Extend(Shift);
    if (CaretY() > TopLine() + LinesInWindow()) {
        const int S = ScrollLines(1);
        // The same correction as in KeyArrowUp, mirrored: a result of 0 takes the caret one row
        // back up.
        if (S != 1)
            SetCaretY(CaretY() + S - 1);
    }
}

void TCustomEditor::KeyPageDown(TShiftState Shift)
{
    Anchor(Shift);
    SetCaretY(CaretY() + LinesInWindow());
    const int S = ScrollLines(LinesInWindow());
    // Near the end of the text the scroll can fall short. With 30 lines in the window and a result
    // of 12, the caret is moved back by 18, so that it advances by the same 12 rows as the view.
    if (S != LinesInWindow())
        SetCaretY(CaretY() + S - LinesInWindow());
    Extend(Shift);
}

void TCustomEditor::KeyPageUp(TShiftState Shift)
{
    Anchor(Shift);
    SetCaretY(CaretY() - LinesInWindow());
    ScrollLines(-LinesInWindow());
    Extend(Shift);
}

void TCustomEditor::KeyEnd(TShiftState Shift)
{
    Anchor(Shift);
    // Moves to the last row first; the code after this block then finds the end of that row. With
    // 100 rows and 30 lines in the window the top line becomes 85, leaving the last row about
    // mid-window.
    if (Shift.Contains(ssCtrl)) {
        // The last row, which a fold may share with the lines it hides.
        if (TopLine() + LinesInWindow() < RowCount())
            SetTopLine(RowCount() - LinesInWindow() / 2);
        SetCaretY(RowCount());
        SetCaretX(1);
    }
    const int N = static_cast<int>(CharLength(LineText()));
    int Target = N + 1;
    // Scrolls just far enough to show the column after the text. For 100 characters and 80 visible
    // columns the left column becomes 22, and 22 + 80 - 1 gives 101 again. The target is computed
    // from LeftChar() so that it stays within the view actually set.
    if (Target >= LeftChar() + CharsInWindow()) {
        SetLeftChar(N - CharsInWindow() + 2);
        Target = LeftChar() + CharsInWindow() - 1;
    } else if (Target < LeftChar()) {
        SetLeftChar(Target);
    }
    SetCaretX(Target);
    Extend(Shift);
}

void TCustomEditor::KeyHome(TShiftState Shift)
{
    Anchor(Shift);
    SetCaretX(1);
    if (Shift.Contains(ssCtrl)) {
        SetCaretY(1);
        SetTopLine(1);
    }
    Extend(Shift);
}

void TCustomEditor::KeyArrowLeft(TShiftState Shift)
{
    int Target = CaretX() - 1;
    if (Shift.Contains(ssCtrl)) {
        std::vector<int> Starts;
        WordStarts(U32(LineText()), Starts, IsWordDelimiter);
        Target = CaretX();
        // The starts ascend, so the last one left of the caret wins. In "foo bar" a caret at
        // column 6 goes to 5. With none to the left the caret stays; it does not change rows.
        for (const int S : Starts)
            if (S < CaretX())
                Target = S;
    }
    Anchor(Shift);
    // The selection end is set from the target before the caret moves. At column 1 the target is
    // 0, hence the lower limit.
    if (Shift.Contains(ssShift))
        SetBlockEnd(TPoint{std::max(Target, 1), CaretY()});
    else
        UnSelect();
    SetCaretX(Target);
    if (CaretX() < LeftChar())
        SetLeftChar(LeftChar() - 1);
}

void TCustomEditor::KeyArrowRight(TShiftState Shift)
{
    int Target = CaretX() + 1;
    if (Shift.Contains(ssCtrl)) {
        std::vector<int> Starts;
        WordStarts(U32(LineText()), Starts, IsWordDelimiter);
        Target = CaretX();
        // The first start right of the caret is taken. The column after the text is the last
        // entry, so from the final word the caret goes to the end of the line, and from there it
        // stays.
        for (const int S : Starts) {
            if (S > CaretX()) {
                Target = S;
                break;
            }
        }
    }
    Anchor(Shift);
    if (Shift.Contains(ssShift))
        SetBlockEnd(TPoint{Target, CaretY()});
    else
        UnSelect();
    SetCaretX(Target);
    if (CaretX() >= LeftChar() + CharsInWindow())
        SetLeftChar(LeftChar() + 1);
}

// Ctrl is tested first, so Ctrl+Shift+Insert copies. Copying and switching the insert mode work on
// read-only rows; pasting does not.
void TCustomEditor::KeyInsert(TShiftState Shift)
{
    if (Shift.Contains(ssCtrl))
        CopyToClipboard();
    else if (!Shift.Contains(ssShift))
        SetInserting(!fInserting);
    else if (!IsRowReadOnly(CaretY()))
        PasteFromClipboard();
}

// ---------------------------------------------------------------- editing keys

void TCustomEditor::KeyDelete(TShiftState Shift)
{
    if (IsRowReadOnly(CaretY()))
        return;
    Grouped([&] {
        if (HasSelection()) {
            if (Shift.Contains(ssShift))
                CutToClipboard();
            else
                SetSelText("");
            UnSelect();
            return;
        }
        std::u32string T = U32(LineText());
        const int Line = CaretLine();
        if (CaretX() > static_cast<int>(T.size())) {
            // On the last line of the text, or where the row has no line, there is nothing to
            // join.
            if (Line < 0 || Line >= LineCount() - 1)
                return;
            // The line after the row's own is joined, the one that follows it
            // in the text: a fold that hides it is opened first.
            ShowLine(Line + 1);
            // Pads up to the caret, so the joined text begins in its column: "ab" with the caret
            // at 6 gets three blanks first.
            PadTo(T, CaretX() - 1);
            T += U32(ExpandLine(fLines->Strings(Line + 1)));
            fLines->Delete(Line + 1);
            SetLineText(Utf32ToUtf8(T));
            return;
        }
        const std::size_t At = static_cast<std::size_t>(fCaretX);
        // Ctrl extends the deletion while characters are of the same kind, word or delimiter. In
        // "foo  bar" it removes "foo" from column 1 and both blanks from column 4. The index is
        // valid because the caret was found to be within the text.
        const bool Kind = IsWordDelimiter(T[At]);
        std::size_t End = At + 1;
        if (Shift.Contains(ssCtrl))
            while (End < T.size() && IsWordDelimiter(T[End]) == Kind)
                ++End;
        T.erase(At, End - At);
        SetLineText(Utf32ToUtf8(T));
    });
}

// Inserts blanks up to the next alignment column of a row above, shifting the text right of the
// caret. Under "ab := cd" a caret at column 2 gets two blanks and lands at 4. Overwrite mode and
// the first row are left alone.
void TCustomEditor::SmartTab()
{
    if (IsRowReadOnly(CaretY()) || !fInserting || CaretY() < 2)
        return;
    Grouped([&] {
        // CaretY() is 1-based and GetRow takes a 0-based index, so minus 2 is the row above. Blank
        // rows are passed over, down to index 1 at the lowest.
        int Ref = CaretY() - 2;
        while (Ref > 1 && BlankWhenTrimmed(U32(ExpandLine(fLines->GetRow(Ref)))))
            --Ref;
        // The position after the text is a start too: a caret inside the
        // last word goes past it.
        std::vector<int> Starts;
        WordStarts(U32(ExpandLine(fLines->GetRow(Ref))), Starts, IsAlignDelimiter);
        int Target = CaretX();
        for (const int S : Starts) {
            if (S > CaretX()) {
                Target = S;
                break;
            }
        }
        if (Target <= CaretX())
            return;
        std::u32string T = U32(LineText());
        // Without this padding the insertion index could lie beyond the end of the string.
        PadTo(T, CaretX() - 1);
        T.insert(static_cast<std::size_t>(CaretX() - 1), static_cast<std::size_t>(Target - CaretX()), U' ');
        SetLineText(Utf32ToUtf8(T));
        SetCaretX(Target);
    });
}

void TCustomEditor::KeyTab(TShiftState Shift)
{
    if (Shift.Contains(ssShift))
        return;
    SmartTab();
}

// The cases exclude each other and their order matters: a selection, an empty row with the caret
// indented, an empty row, a caret beyond the text, a caret inside it, and a caret in column 1.
void TCustomEditor::KeyBackspace(TShiftState)
{
    if (IsRowReadOnly(CaretY()))
        return;
    Grouped([&] {
        if (HasSelection()) {
            SetSelText("");
            UnSelect();
            return;
        }
        std::u32string T = U32(LineText());
        const int Length = static_cast<int>(T.size());
        const int Line = CaretLine();
        // On an empty row the indentation exists only as the caret's column, so the caret moves
        // and no text changes.
        if (Length == 0 && CaretX() > 1) {
            int Ref = CaretY() - 2;
            if (Ref < 0) {
                SetCaretX(1);
                return;
            }
            // A row counts as a reference if it has something left of the caret. The view refers
            // to a temporary string, which lives until the whole condition has been evaluated, so
            // it must not be kept in a variable.
            while (Ref > 1 &&
                   BlankWhenTrimmed(std::u32string_view(U32(ExpandLine(fLines->GetRow(Ref)))).substr(
                       0, static_cast<std::size_t>(CaretX() - 1))))
                --Ref;
            if (Ref == 0) {
                SetCaretX(1);
                return;
            }
            std::vector<int> Starts;
            // The position after the text counts as the last start.
            WordStarts(U32(ExpandLine(fLines->GetRow(Ref))), Starts, IsAlignDelimiter);
            // A caret at or past the end of the reference row goes to that row's first start,
            // otherwise to the nearest start not right of it. For "  ab cd", with starts 3, 6 and
            // 8, column 10 goes to 3 and column 7 to 6.
            if (CaretX() >= Starts.back()) {
                SetCaretX(Starts.front());
            } else if (CaretX() >= Starts.front()) {
                int Best = Starts.front();
                for (const int S : Starts)
                    if (S <= CaretX())
                        Best = S;
                SetCaretX(Best);
            }
            return;
        }
        if (Length == 0) {
            if (CaretY() <= 1 || Line < 0)
                return;
            // The empty line itself is removed, and the caret goes to the end of the row above.
            fLines->Delete(Line);
            SetCaretY(CaretY() - 1);
            SetCaretX(static_cast<int>(CharLength(LineText())) + 1);
            return;
        }
        // Beyond the text there is nothing to erase: the first press only brings the caret back to
        // its end.
        if (CaretX() > Length + 1) {
            SetCaretX(Length + 1);
        } else if (CaretX() > 1) {
            const int B = LeadingBlanks(T);
            const char32_t Before = T[static_cast<std::size_t>(fCaretX - 1)];
            // One character is erased unless the caret stands exactly at the end of the
            // indentation; there the whole step back to an outer level is taken at once.
            if (!IsBlank(Before) || B != CaretX() - 1) {
                T.erase(static_cast<std::size_t>(fCaretX - 1), 1);
                SetLineText(Utf32ToUtf8(T));
                SetCaretX(CaretX() - 1);
            } else {
                // Back to the indentation of the nearest row above that is
                // less indented; none: to the first column.
                int P = 0;
                for (int Row = CaretY() - 2; Row >= 1; --Row) {
                    const int Q = LeadingBlanks(U32(ExpandLine(fLines->GetRow(Row))));
                    if (Q < B) {
                        P = Q;
                        break;
                    }
                }
                // The blanks are taken from the front of the line. With 8 leading blanks and a row
                // above indented by 4, four go and the caret moves from column 9 to 5.
                T.erase(0, static_cast<std::size_t>(B - P));
                SetLineText(Utf32ToUtf8(T));
                SetCaretX(CaretX() - (B - P));
            }
        } else {
            if (CaretY() <= 1 || Line <= 0)
                return;
            // The row joins the line before it in the text, which a fold
            // above may hide: it is opened first, and the rows move.
            ShowLine(Line - 1);
            // LineToRow counts from 0 and SetCaretY from 1, so the row index of this line is also
            // the number of the row above it. From here on LineText() means that upper row.
            SetCaretY(fLines->LineToRow(Line));
            std::u32string Above = U32(LineText());
            // The caret is put at the seam, before the old line's text is appended.
            SetCaretX(static_cast<int>(Above.size()) + 1);
            Above += T;
            SetLineText(Utf32ToUtf8(Above));
            // The joined line is deleted only after its text has been stored above. The caret has
            // moved up, so it now lies one row below.
            fLines->Delete(fLines->RowToLine(fCaretY + 1));
            if (CaretY() < TopLine())
                SetTopLine(TopLine() - 1);
            EnsureColumnVisible(fCaretX);
        }
        if (CaretX() < LeftChar())
            SetLeftChar(CaretX());
    });
}

// Past the end of the text an empty line is added below; inside the indentation one is inserted
// above; elsewhere the line is split at the caret. The new row takes over the indentation.
void TCustomEditor::KeyEnter(TShiftState)
{
    if (IsRowReadOnly(CaretY()))
        return;
    Grouped([&] {
        const std::u32string T = U32(LineText());
        const int N = static_cast<int>(T.size());
        const int Line = CaretLine();
        if (N == 0 || CaretX() > N) {
            int B = 0;
            // The caret row, then the rows above it down to row index 1.
            for (int Row = fCaretY; Row == fCaretY || Row >= 1; --Row) {
                const std::u32string R = U32(ExpandLine(fLines->GetRow(Row)));
                // A row of blanks is not empty: its blanks set the column.
                if (Row >= 0 && Row < LineCount() && !R.empty()) {
                    B = LeadingBlanks(R);
                    break;
                }
                if (Row <= 1)
                    break;
            }
            // The caret row may have no line behind it; the new line is then appended to the text.
            if (Line < 0)
                fLines->Add("");
            else
                fLines->Insert(Line + 1, "");
            SetCaretY(fLines->LineToRow(Line < 0 ? LineCount() - 1 : Line + 1) + 1);
            // The indentation is kept as the caret column only; no blanks are stored in the empty
            // line.
            SetCaretX(B + 1);
            if (CaretY() > TopLine() + LinesInWindow() - 1)
                SetTopLine(TopLine() + 1);
            return;
        }
        const int B = LeadingBlanks(T);
        // With nothing but blanks left of the caret, the line moves down unchanged instead of
        // being split. For "    foo" this holds for columns 1 to 5.
        if (CaretX() == 1 || B >= CaretX() - 1) {
            fLines->Insert(Line, "");
            // Inserted after a folded block, the line opened it: the rows above moved.
            SetCaretY(fLines->LineToRow(Line) + 1);
            if (CaretY() >= TopLine() + LinesInWindow() - 1)
                SetTopLine(TopLine() + 1);
            return;
        }
        const std::u32string Head = T.substr(0, static_cast<std::size_t>(CaretX() - 1));
        // The second half starts with as many blanks as the first. Splitting "  ab cd" at column 6
        // leaves "  ab " and puts "  cd" below, with the caret at column 3.
        std::u32string Rest(static_cast<std::size_t>(B), U' ');
        Rest += T.substr(static_cast<std::size_t>(CaretX() - 1));
        SetLineText(Utf32ToUtf8(Head));
        fLines->Insert(Line + 1, CompressLine(Utf32ToUtf8(Rest)));
        SetCaretY(fLines->LineToRow(Line + 1) + 1);
        SetCaretX(B + 1);
        if (CaretY() > TopLine() + LinesInWindow() - 1)
            SetTopLine(TopLine() + 1);
    });
}

// ---------------------------------------------------------------- selection commands

void TCustomEditor::SetSelText(std::string_view Value)
{
    Grouped([&] {
        if (HasSelection())
            DeleteSelection();
        if (Value.empty())
            return;
        const std::vector<std::string> Parts = SplitLines(Value);
        std::u32string T = U32(LineText());
        // The caret may be beyond the text, and both the insertion and the split below need that
        // position to exist.
        PadTo(T, CaretX() - 1);
        const std::size_t At = static_cast<std::size_t>(CaretX() - 1);
        if (Parts.size() == 1) {
            const std::u32string Line = U32(Parts[0]);
            T.insert(At, Line);
            SetLineText(Utf32ToUtf8(T));
            SetCaretX(CaretX() + static_cast<int>(Line.size()));
            return;
        }
        // The text behind the caret is set aside and comes back after the last part. Inserting
        // "1", "2" and "3" as three lines into "ab|cd" gives "ab1", "2" and "3cd", with the caret
        // at column 2 of the last.
        const std::u32string Rest = T.substr(At);
        std::u32string First = T.substr(0, At) + U32(Parts[0]);
        int Line = CaretLine();
        // Without a line at the caret the first part is appended, and the following ones are
        // inserted after the index it received.
        if (Line < 0) {
            Line = fLines->Add(CompressLine(Utf32ToUtf8(First)));
        } else {
            SetLineText(Utf32ToUtf8(First));
        }
        for (std::size_t I = 1; I + 1 < Parts.size(); ++I)
            fLines->Insert(++Line, CompressLine(Parts[I]));
        const std::u32string Last = U32(Parts.back());
        fLines->Insert(++Line, CompressLine(Utf32ToUtf8(Last + Rest)));
        SetCaretY(fLines->LineToRow(Line) + 1);
        SetCaretX(static_cast<int>(Last.size()) + 1);
    });
}

// Works on lines between the two block ends, so lines hidden by a fold inside the selection are
// deleted as well.
void TCustomEditor::DeleteSelection()
{
    Grouped([&] {
        const TPoint B = BlockBegin();
        const TPoint E = BlockEnd();
        SetCaretX(B.X);
        const int First = fLines->RowToLine(B.Y - 1);
        const int Last = fLines->RowToLine(E.Y - 1);
        if (First < 0 || Last < 0) {
            UnSelect();
            return;
        }
        std::u32string T = U32(ExpandLine(fLines->Strings(First)));
        if (B.Y == E.Y) {
            // The selection may reach beyond the text, so its end is limited to the column after
            // the last character. With 5 characters and a selection from 4 to 9, min(9, 6) - 4
            // erases two.
            if (static_cast<int>(T.size()) >= B.X)
                T.erase(static_cast<std::size_t>(B.X - 1),
                        static_cast<std::size_t>(std::min(E.X, static_cast<int>(T.size()) + 1) - B.X));
            fLines->SetStrings(First, CompressLine(Utf32ToUtf8(T)));
        } else {
            SetCaretY(B.Y);
            // Padding must come before the resize, which on a shorter text would fill the gap with
            // null characters.
            PadTo(T, B.X - 1);
            T.resize(static_cast<std::size_t>(B.X - 1));
            // The rest of the last line is read before the deletions shift the indexes.
            const std::u32string L = U32(ExpandLine(fLines->Strings(Last)));
            if (static_cast<int>(L.size()) >= E.X)
                T += L.substr(static_cast<std::size_t>(E.X - 1));
            // Line by line, even over the whole text, so that one undo
            // brings it all back.
            for (int I = First; I < Last; ++I)
                fLines->Delete(First);
            fLines->SetStrings(First, CompressLine(Utf32ToUtf8(T)));
        }
        SetBlockBegin(TPoint{CaretX(), CaretY()});
    });
}

// Inserts text and, when iGotoChar is not 0, places the caret at its first occurrence and removes
// it. Without an occurrence the caret ends behind the text. The bool parameter is not used.
void TCustomEditor::InsertText(std::string_view aText, bool, char32_t iGotoChar)
{
    Grouped([&] {
        // Deleted here, before SetSelText would do it, so that P is the true start of the
        // insertion.
        if (HasSelection())
            DeleteSelection();
        const TPoint P{CaretX(), CaretY()};
        SetSelText(aText);
        if (iGotoChar == 0)
            return;
        SetCaretY(P.Y);
        SetCaretX(P.X);
        for (const char32_t C : U32(aText)) {
            if (C == iGotoChar) {
                // The marker is the host's own text: it goes also from a
                // read-only row, where the Delete command refuses.
                std::u32string T = U32(LineText());
                if (static_cast<std::size_t>(fCaretX) < T.size()) {
                    T.erase(static_cast<std::size_t>(fCaretX), 1);
                    SetLineText(Utf32ToUtf8(T));
                }
                break;
            }
            // The CR moves to the next row and the LF is passed over, so CR LF counts as one
            // break.
            if (C == '\r') {
                SetCaretY(CaretY() + 1);
                SetCaretX(1);
            } else if (C != '\n') {
                SetCaretX(CaretX() + 1);
            }
        }
    });
}

void TCustomEditor::DeleteLine(int aRow)
{
    if (IsRowReadOnly(aRow))
        return;
    Grouped([&] {
        if (aRow >= 1 && aRow <= LineCount())
            fLines->DeleteRow(aRow - 1);
    });
}

// Keeps the first aCol - 1 characters: from column 4 on, three remain. A row without a line is
// ignored.
void TCustomEditor::DeleteEndOfLine(int aRow, int aCol)
{
    if (IsRowReadOnly(aRow))
        return;
    Grouped([&] {
        const int Line = fLines->RowToLine(aRow - 1);
        if (Line < 0)
            return;
        const std::string T = fLines->Strings(Line);
        fLines->SetStrings(Line, std::string(CharHead(T, aCol - 1)));
    });
}

// Adds or removes one leading blank per row. Going left, a line that does not begin with a blank
// stays as it is. Lines hidden in a fold have no row of their own and are not shifted.
void TCustomEditor::ShiftSelection(bool Left)
{
    // The raw fields are saved and put back after the edits, so the same selection stands and the
    // command can be repeated.
    const TPoint RawBegin = fBlockBegin;
    const TPoint RawEnd = fBlockEnd;
    Grouped([&] {
        const TPoint B = BlockBegin();
        const TPoint E = BlockEnd();
        int LastRow = E.Y;
        // A selection ending in column 1 covers no character of that row, so the row is not
        // shifted.
        if (HasSelection() && E.X == 1 && E.Y > B.Y)
            --LastRow;
        for (int Row = B.Y; Row <= LastRow; ++Row) {
            const int Line = fLines->RowToLine(Row - 1);
            if (Line < 0)
                continue;
            const std::string T = fLines->Strings(Line);
            if (!Left)
                fLines->SetStrings(Line, " " + T);
            else if (!T.empty() && T[0] == ' ')
                fLines->SetStrings(Line, T.substr(1));
        }
    });
    fBlockBegin = RawBegin;
    fBlockEnd = RawEnd;
    Invalidate();
}

// Each line is switched on its own, so a mixed selection swaps: "a" and "//b" become "//a" and
// "b". Only a "//" in the very first column counts. The result ends with a line break even if Text
// did not.
std::string TCustomEditor::ToggleComment(std::string_view Text)
{
    TStringList Lines;
    Lines.SetText(Text);
    std::string Result;
    for (int I = 0; I < Lines.Count(); ++I) {
        const std::string L = Lines.Strings(I);
        Result += L.rfind("//", 0) == 0 ? L.substr(2) : "//" + L;
        Result += "\r\n";
    }
    return Result;
}

// Passes on the word left of the caret and a position one text height below it. An empty answer
// leaves the text alone.
void TCustomEditor::CompleteCode()
{
    const std::string Word = WordAt(CaretX() - 1, CaretY(), CompletionBackChars(), IdentifierChars(), false);
    std::string Result;
    DoCompleteCode(CaretPixelX(), CaretPixelY() + fTextHeight, Word, Result);
    if (!Result.empty())
        InsertText(Result, false, 0);
}

// ---------------------------------------------------------------- clipboard and undo

void TCustomEditor::CopyToClipboard()
{
    if (HasSelection())
        Clipboard()->SetAsText(SelText());
}

// The copy has to come first, since the deletion takes away the selected text.
void TCustomEditor::CutToClipboard()
{
    if (!HasSelection())
        return;
    CopyToClipboard();
    Grouped([&] { SetSelText(""); });
}

void TCustomEditor::PasteFromClipboard()
{
    // Checked before anything changes, so a clipboard without text does not cost the user the
    // selection.
    if (!Clipboard()->HasText())
        return;
    std::string Text = Clipboard()->AsText();
    OnBeforePaste(this, Text);
    Grouped([&] {
        SetSelText(Text);
        SetModified(true);
    });
}

void TCustomEditor::Undo()
{
    if (!CanUndo())
        return;
    LockPaint();
    try {
        // Folds opened to select the whole text go back with the step logged
        // after them, or, when they are the newest, with the one before:
        // one undo takes back one edit and the openings around it.
        bool Undone = false;
        while (CanUndo()) {
            // Read before UndoStep, which takes the group off the log. From newest to oldest, the
            // groups opening, edit, opening, edit lead to three steps: the loop stops at the
            // second edit.
            const bool Opening = fLines->LastGroupEnd() == SelectionOpening;
            if (Undone && !Opening)
                break;
            UndoStep();
            Undone = Undone || !Opening;
        }
    } catch (...) {
        UnlockPaint();
        throw;
    }
    UnlockPaint();
    OnSelectionChange(this);
    Invalidate();
}

// Undoes one logged group. The lines of the points are noted beforehand, because afterwards the
// row numbers may stand for other lines.
void TCustomEditor::UndoStep()
{
    const TPointLines Points = PointLines();
    const std::string Caption = fLines->Undo();
    // Restored lines carry the state they had when logged, not one a scan
    // wrote: all of it is scanned again.
    Rescan(0, LineCount() - 1);
    // A fold undone alone moves the rows, not the caret's line.
    if (Caption.empty())
        PutPointsOnLines(Points);
    // The undo can leave fewer rows than before, so the points are limited first, and the caret
    // state saved in the caption is applied last.
    ClampPointsToRows();
    if (!Caption.empty())
        RestoreCaretState(Caption);
}

void TCustomEditor::ShowUndoLog()
{
    TStringList List;
    fLines->LogToStrings(List);
    ::ShowMessage(List.Text());
}

// Fills the list for a shortcut display. Nothing ties these entries to KeyDown, so a changed
// command has to be changed here too.
void TCustomEditor::KeyHints(TStrings& ls)
{
    const auto Heading = [&](const char* Text) {
        // The object pointer is just the value 1, a mark for headings. It points to no object and
        // must not be dereferenced or freed.
        ls.AddObject(TranslateString(Text), reinterpret_cast<TObject*>(1));
        ls.Add("");
    };
    // The key name stays as written; the description goes through TranslateString.
    const auto Entry = [&](const char* Key, const char* Text) { ls.Add(std::string(Key) + TranslateString(Text)); };
    Heading("Raccourcis clavier");
    Entry("Ctrl+C:", "Copie vers le presse papier");
    Entry("Ctrl+V:", "Coller du presse papier");
    Entry("Ctrl+X:", "Remplace la sélection par le presse papier");
    Entry("Ctrl+Ins:", "Copie vers le presse papier");
    Entry("Shift+Ins:", "Coller du presse papier");
    Entry("Shift+Del:", "Remplace la sélection par le presse papier");
    ls.Add("");
    Heading("Sélection et édition de texte");
    Entry("Ctrl+A:", "Sélection de tout le texte");
    Entry("Ctrl+O:", "Indentation de la sélection à droite");
    Entry("Ctrl+U:", "Indentation de la sélection à gauche");
    Entry("Ctrl+T:", "Suppression de la fin du mot");
    Entry("Ctrl+Y:", "Supprimer la ligne du curseur");
    Entry("Ctrl+Z:", "Annulation de la dernière action");
    Entry("Ctrl+K I:", "Indentation de la sélection à droite");
    Entry("Ctrl+K U:", "Indentation de la sélection à gauche");
    Entry("Ctrl+K K:", "Mise en majuscule de la sélection");
    Entry("Ctrl+K L:", "Mise en minuscule de la sélection");
    Entry("Ctrl+K T:", "Sélection du mot sous le curseur");
    Entry("Ctrl+K C:", "Mise en commentaire de la sélection");
    ls.Add("");
    Heading("Recherche et navigation");
    Entry("Ctrl+F, F4:", "Rechercher");
    Entry("Ctrl+L, F3:", "Résultat de recherche suivant");
    Entry("Ctrl+Shift+L:", "Résultat de recherche précédent");
    Entry("Ctrl+R  :", "Remplacer");
    Entry("Ctrl+Q A:", "Remplacer");
    ls.Add("");
    Entry("Ctrl+Shift+G:", "Afficher la numérotation des lignes");
    Entry("Ctrl+Shift+B:", "Replier / déplier tous les blocs");
    Entry("Ctrl+Shift+1..9:", "Placer le signet numéro (1..9) sur cette ligne");
    Entry("Ctrl+1..9:", "Aller au signet numéro (1..9)");
    ls.Add("");
    Heading("Déplacement du curseur");
    Entry("Ctrl+Droit:", "Déplacer au prochain mot à droite");
    Entry("Ctrl+Gauche:", "Déplacer au prochain mot à gauche");
    Heading("Déplacement du curseur");
    ls.Add("");
    Entry("Ctrl+P:", "Affichage / expension des tabulations");
}
