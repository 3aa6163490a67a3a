// The editor's selection, text positions, words, bracket matching and mouse.

#include "ueditor.h"
#include "ueditor_p.h"

#include "gdelays.h"

#include "forms.h"
#include "menus.h"

#include "ustring.h"

#include <algorithm>

namespace {

// Builds a set of ASCII letters, digits and the underscore, plus whatever Extra holds. The casts
// to unsigned char keep a negative char from turning into a huge index.
TEditorCharSet MakeSet(std::string_view Extra)
{
    TEditorCharSet S;
    for (char C = 'A'; C <= 'Z'; ++C)
        S.set(static_cast<unsigned char>(C));
    for (char C = 'a'; C <= 'z'; ++C)
        S.set(static_cast<unsigned char>(C));
    for (char C = '0'; C <= '9'; ++C)
        S.set(static_cast<unsigned char>(C));
    S.set('_');
    for (const char C : Extra)
        S.set(static_cast<unsigned char>(C));
    return S;
}

// Code points from 256 up belong to no set, so a word ends at them. The range check has to come
// first, because the set is only indexed by byte values.
bool InSet(const TEditorCharSet& Set, char32_t C)
{
    return C < 256 && Set.test(C);
}

// Unlike IdentifierChars this leaves out the underscore, so DblClick takes only the "foo" of
// "foo_bar" where WordAt with the identifier set takes it all.
bool IsAlnum(char32_t C)
{
    return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9');
}

bool PointBefore(TPoint A, TPoint B)
{
    return A.Y < B.Y || (A.Y == B.Y && A.X < B.X);
}

// Trims blanks and control characters at both ends.
std::string TrimWord(std::string_view S)
{
    std::size_t B = 0;
    std::size_t E = S.size();
    // Without the cast, the bytes of a multi-byte UTF-8 character could compare as negative and be
    // trimmed as if they were control characters.
    while (B < E && static_cast<unsigned char>(S[B]) <= ' ')
        ++B;
    while (E > B && static_cast<unsigned char>(S[E - 1]) <= ' ')
        --E;
    return std::string(S.substr(B, E - B));
}

} // namespace

// Built on first use from constant data; no static constructor runs.
const TEditorCharSet& IdentifierChars()
{
    static const TEditorCharSet S = MakeSet("");
    return S;
}

const TEditorCharSet& MouseWordBackChars()
{
    static const TEditorCharSet S = MakeSet(".");
    return S;
}

// With brackets and parentheses in the set, WordAt can walk back from a member name over a call or
// an index to the start of the whole expression.
const TEditorCharSet& CompletionBackChars()
{
    static const TEditorCharSet S = MakeSet(".:()[]");
    return S;
}

// ---------------------------------------------------------------- selection points

TPoint TCustomEditor::BlockBegin() const
{
    if (!HasSelection())
        return TPoint{CaretX(), CaretY()};
    // fBlockBegin is the anchor and fBlockEnd the end that moves, so after a backward drag the
    // anchor is the later point. BlockBegin and BlockEnd return them in text order; code that
    // needs the anchor itself must read the field.
    return PointBefore(fBlockEnd, fBlockBegin) ? fBlockEnd : fBlockBegin;
}

TPoint TCustomEditor::BlockEnd() const
{
    if (!HasSelection())
        return TPoint{CaretX(), CaretY()};
    return PointBefore(fBlockEnd, fBlockBegin) ? fBlockBegin : fBlockEnd;
}

// Columns have a lower limit only: a point may lie to the right of the line's text, so readers of
// the selection must cope with columns past the end.
TPoint TCustomEditor::ClampPoint(TPoint P) const
{
    if (P.X < 1)
        P.X = 1;
    // Rows, not lines: a point below the last row would select nothing.
    if (P.Y > 0)
        P.Y = std::min(P.Y, RowCount());
    else
        P.Y = 1;
    return P;
}

// Sets both ends to the same point, which drops any selection and plants a new anchor. To select a
// range, call this first and SetBlockEnd afterwards; the other order would lose the end.
void TCustomEditor::SetBlockBegin(TPoint Value)
{
    const bool Had = HasSelection();
    if (Value != fBlockBegin)
        Value = ClampPoint(Value);
    fBlockBegin = Value;
    fBlockEnd = Value;
    if (Had)
        Invalidate();
}

void TCustomEditor::SetBlockEnd(TPoint Value)
{
    if (Value == fBlockEnd)
        return;
    fBlockEnd = ClampPoint(Value);
    if (!PaintLocked())
        Invalidate();
}

void TCustomEditor::SelectAll()
{
    SetBlockBegin(TPoint{1, 1});
    if (LineCount() > 0) {
        const int Last = LineCount() - 1;
        // The selection ends on a row, which shows its first line only: the
        // folds that hide the text's last line are opened to take it in. The
        // opening is logged, so that undoing folds them again before the
        // rows logged earlier are read, in a group that Undo takes together
        // with the edit next to it: selecting is no step of its own.
        if (Last > 0 && fLines->LineToRow(Last) == fLines->LineToRow(Last - 1) && fLines->Logging()) {
            fLines->BeginGroup(CaretState());
            ShowLine(Last);
            fLines->EndGroup(SelectionOpening);
        }
        // The row is looked up only after the fold has been opened, since opening it changes which
        // row the last line is on.
        const int Row = fLines->LineToRow(Last);
        // Columns count the expanded text, as SelText reads it.
        const int Length = static_cast<int>(CharLength(ExpandLine(fLines->Strings(Last))));
        // The end column is exclusive: a last line of 5 characters ends the selection at column 6.
        // Lines count from 0 and points from 1, hence the added 1 on the row.
        SetBlockEnd(TPoint{Length + 1, Row + 1});
    }
    SelectionChanged();
}

// ---------------------------------------------------------------- text positions

const TCustomEditor::TTextCache& TCustomEditor::TextCache() const
{
    TTextCache& C = fTextCache;
    if (C.Stamp == fLines->ChangeStamp())
        return C;
    C.Text.clear();
    C.Starts.clear();
    for (int I = 0; I < LineCount(); ++I) {
        C.Starts.push_back(static_cast<int>(C.Text.size()));
        C.Text += Utf8ToUtf32(fLines->Strings(I));
        C.Text += U"\r\n";
    }
    C.Starts.push_back(static_cast<int>(C.Text.size()));
    C.Upper = C.Text;
    for (char32_t& Ch : C.Upper)
        Ch = UpCase(Ch);
    C.Stamp = fLines->ChangeStamp();
    return C;
}

// Turns a column and row, both counted from 1, into an offset counted from 0. With the lines "ab"
// and "c", column 1 of row 2 gives 4 + 1 - 1 = 4. The extra last entry in Starts keeps the index
// valid even when Line equals LineCount().
int TCustomEditor::PointToOffset(int Column, int Row) const
{
    const int Line = std::max(fLines->RowToLine(Row - 1), 0);
    const TTextCache& C = TextCache();
    return C.Starts[static_cast<std::size_t>(std::min(Line, LineCount()))] + Column - 1;
}

void TCustomEditor::OffsetToLineCol(int Position, int& Line, int& Column) const
{
    // The first line whose end (the next line's start) exceeds the position.
    const TTextCache& C = TextCache();
    const auto End = std::upper_bound(C.Starts.begin() + 1, C.Starts.end(), Position);
    if (End == C.Starts.end()) {
        Line = LineCount();
        Column = Position - C.Starts.back() - 1;
        return;
    }
    const int Index = static_cast<int>(End - C.Starts.begin()) - 1;
    Line = Index + 1;
    Column = Position - C.Starts[static_cast<std::size_t>(Index)] - 1;
}

int TCustomEditor::SelStart() const
{
    if (!HasSelection())
        return 0;
    const TPoint P = BlockBegin();
    return PointToOffset(P.X, P.Y);
}

// Walks the lines, adding two characters for each break, until one ends beyond Value, and puts the
// anchor there without selecting. For "ab" and "c", Value 4 passes the first line, which ends at
// 4, and lands on column 1 of the second. A Value at or past the end of the text changes nothing.
void TCustomEditor::SetSelStart(int Value)
{
    int Start = 0;
    for (int I = 0; I < LineCount(); ++I) {
        const int End = Start + static_cast<int>(CharLength(fLines->Strings(I))) + 2;
        if (End > Value) {
            const int Row = fLines->LineToRow(I) + 1;
            SetBlockBegin(TPoint{Value - Start + 1, Row});
            if (Row < TopLine() - 1)
                SetTopLine(Row - fLinesInWindow / 2);
            return;
        }
        Start = End;
    }
}

void TCustomEditor::SetSelLength(int Value)
{
    // The anchor, which SelStart sets without selecting.
    const TPoint Begin = HasSelection() ? BlockBegin() : ClampPoint(fBlockBegin);
    int Line = std::max(fLines->RowToLine(Begin.Y - 1), 0);
    int Column = Begin.X;
    int Left = std::max(Value, 0);
    // Walk forwards; each line break counts two characters.
    while (Line < LineCount()) {
        const int Length = static_cast<int>(CharLength(ExpandLine(fLines->Strings(Line))));
        // Rest is the number of characters from Column to the end of the line. For "ab" and "c",
        // starting at column 2 with Value 4: Rest is 1, the break takes 2 more, and the 1 left
        // over ends the selection at column 2 of the second line. On the last line the length is
        // cut to what is there.
        const int Rest = Length + 1 - Column;
        if (Left <= Rest || Line == LineCount() - 1) {
            Column += std::min(Left, std::max(Rest, 0));
            break;
        }
        Left -= Rest + 2;
        ++Line;
        Column = 1;
        // Left drops below 0 when the length ends between the two characters of a line break; the
        // break is then taken whole and the selection ends at the start of the next line.
        if (Left < 0) {
            Left = 0;
            break;
        }
    }
    const int Row = Line < LineCount() ? fLines->LineToRow(Line) + 1 : RowCount();
    // Begin is the earlier point, so a selection made backwards is turned round here and its
    // length then counts forwards from the anchor.
    fBlockBegin = Begin;
    SetBlockEnd(TPoint{Column, Row});
    if (Row > TopLine() + LinesInWindow())
        SetTopLine(std::max(Row - fLinesInWindow / 2, 1));
}

std::string TCustomEditor::SelText() const
{
    if (!HasSelection())
        return {};
    const TPoint B = BlockBegin();
    const TPoint E = BlockEnd();
    const int First = fLines->RowToLine(B.Y - 1);
    if (First < 0)
        return {};
    const std::string FirstText = ExpandLine(fLines->Strings(First));
    // Columns count characters while the string holds UTF-8 bytes, so the size of the first B.X -
    // 1 characters gives the byte offset to cut at. Tail points into FirstText, which must outlive
    // it.
    const std::string_view Tail = std::string_view(FirstText).substr(CharHead(FirstText, B.X - 1).size());
    if (B.Y == E.Y)
        return std::string(CharHead(Tail, E.X - B.X));
    std::string Result(Tail);
    Result += "\r\n";
    const int Last = fLines->RowToLine(E.Y - 1);
    if (Last < 0)
        return {};
    // This runs over lines, not rows, so lines hidden in a fold between the two ends are part of
    // the text.
    for (int I = First + 1; I < Last; ++I) {
        Result += ExpandLine(fLines->Strings(I));
        Result += "\r\n";
    }
    const std::string LastText = ExpandLine(fLines->Strings(Last));
    Result += CharHead(LastText, E.X - 1);
    return Result;
}

// ---------------------------------------------------------------- words

std::string TCustomEditor::WordAt(int Column, int Row, const TEditorCharSet& BackSet,
                                  const TEditorCharSet& ForwardSet, bool Select)
{
    if (Row < 1 || Row > LineCount())
        return {};
    const int Line = fLines->RowToLine(Row - 1);
    if (Line < 0)
        return {};
    const std::u32string T = Utf8ToUtf32(ExpandLine(fLines->Strings(Line)));
    const int Length = static_cast<int>(T.size());
    if (Column < 1 || Column > Length)
        return {};
    const auto At = [&](int I) { return I >= 1 && I <= Length ? T[static_cast<std::size_t>(I - 1)] : U'\0'; };
    int E = Column + 1;
    while (E <= Length && InSet(ForwardSet, At(E)))
        ++E;
    int S = Column;
    int Brackets = 0;
    int Parens = 0;
    while (S > 0) {
        const char32_t C = At(S);
        // Inside parentheses every character is accepted, so blanks and commas between arguments
        // don't end the walk: from "Bar" in "Foo(a, b).Bar", CompletionBackChars reaches back to
        // "Foo". Inside square brackets each character must still be in BackSet.
        if (!InSet(BackSet, C) && Parens == 0)
            break;
        if (C == ']')
            ++Brackets;
        // An opening bracket with no closing one passed on the way encloses the word and ends it:
        // in "Foo(Bar" the walk from "Bar" stops at the parenthesis.
        if (C == '[' && Brackets == 0)
            break;
        if (C == ')')
            ++Parens;
        if (C == '(' && Parens == 0)
            break;
        --S;
        // The counters go down only after the opening bracket has been stepped over; lowering them
        // earlier would make the checks above take a matched bracket for an enclosing one.
        if (C == '[')
            --Brackets;
        if (C == '(')
            --Parens;
    }
    const std::string Word = TrimWord(Utf32ToUtf8(T.substr(static_cast<std::size_t>(S), static_cast<std::size_t>(E - 1 - S))));
    if (Select) {
        SetBlockBegin(TPoint{S + 1, Row});
        SetBlockEnd(TPoint{E, Row});
    }
    return Word;
}

std::string TCustomEditor::WordAtCaret(int CX, int CY, const TEditorCharSet& BackSet,
                                       const TEditorCharSet& ForwardSet)
{
    return WordAt(CX, CY, BackSet, ForwardSet, false);
}

std::string TCustomEditor::WordAtCaret(int CX, int CY)
{
    return WordAt(CX, CY, IdentifierChars(), IdentifierChars(), false);
}

std::string TCustomEditor::WordAtCaret(const TEditorCharSet& BackSet, const TEditorCharSet& ForwardSet)
{
    return WordAt(CaretX(), CaretY(), BackSet, ForwardSet, false);
}

std::string TCustomEditor::WordAtCaret()
{
    return WordAtCaret(CaretX(), CaretY());
}

std::string TCustomEditor::SelectWordAtCaret(int CX, int CY)
{
    return WordAt(CX, CY, IdentifierChars(), IdentifierChars(), true);
}

std::string TCustomEditor::SelectWordAtCaret()
{
    return SelectWordAtCaret(CaretX(), CaretY());
}

std::string TCustomEditor::WordAtPoint(int X, int Y, const TEditorCharSet& BackSet, const TEditorCharSet& ForwardSet)
{
    const int Row = RowAtY(Y);
    // ColumnAtX measures the caret row; measure the row under the point.
    const int SavedY = fCaretY;
    // fCaretY counts from 0 and Row from 1. Only the borrowed caret row is clamped; Row goes to
    // WordAt as it is, which returns an empty word when it is out of range.
    fCaretY = std::clamp(Row - 1, 0, std::max(RowCount() - 1, 0));
    const int Column = ColumnAtX(X);
    fCaretY = SavedY;
    return WordAt(Column, Row, BackSet, ForwardSet, false);
}

// ---------------------------------------------------------------- brackets

void TCustomEditor::UpdateBracketMatch()
{
    if (MatchBracket('(', ')'))
        return;
    if (MatchBracket('[', ']'))
        return;
    MatchBracket('{', '}');
}

bool TCustomEditor::MatchBracket(char32_t Open, char32_t Close)
{
    // The second entry holds a row counted from 1, so 0 means that no pair is shown. Remembering
    // this lets Done repaint when an old highlight has to vanish, too.
    const bool Shown = fCaretHighlight[1] != 0;
    fCaretHighlight.fill(0);
    const auto Done = [&](bool Found) {
        if (Found || Shown)
            Invalidate();
        return Found;
    };
    const int Line = fLines->RowToLine(fCaretY);
    if (Line < 0)
        return Done(false);
    std::u32string T = Utf8ToUtf32(ExpandLine(fLines->Strings(Line)));
    if (fCaretX >= static_cast<int>(T.size()))
        return Done(false);
    const char32_t C = T[static_cast<std::size_t>(fCaretX)];
    if (C != Open && C != Close)
        return Done(false);
    // An opening bracket searches forwards, a closing one backwards. Depth starts at 1 for the
    // bracket at the caret: in "(a(b))" from the first one it goes 2, 1, 0 and stops at column 6.
    // Characters are compared without regard to strings or comments.
    const int Step = C == Open ? 1 : -1;
    int Depth = 1;
    int L = Line;
    int I = fCaretX + Step;
    while (true) {
        if (I < 0 || I >= static_cast<int>(T.size())) {
            L += Step;
            if (L < 0 || L >= LineCount())
                return Done(false);
            T = Utf8ToUtf32(ExpandLine(fLines->Strings(L)));
            I = Step > 0 ? 0 : static_cast<int>(T.size()) - 1;
            continue;
        }
        const char32_t D = T[static_cast<std::size_t>(I)];
        if (D == C)
            ++Depth;
        else if (D == (C == Open ? Close : Open))
            --Depth;
        if (Depth == 0)
            break;
        I += Step;
    }
    fCaretHighlight = {CaretX(), CaretY(), I + 1, fLines->LineToRow(L) + 1};
    return Done(true);
}

// ---------------------------------------------------------------- mouse

void TCustomEditor::UpdateGutterHint(int Y)
{
    const int Row = RowAtY(Y);
    if (Row < 1 || Row > LineCount())
        return;
    const TedtLineAttribute* A = FindAttribute(Row);
    if (A != nullptr && !A->GutterHint().empty())
        SetHint(A->GutterHint());
}

void TCustomEditor::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    fInEditRect = fEditRect.Contains(TPoint{X, Y});
    TCustomControl::MouseDown(Button, Shift, X, Y);
    SetMouseCapture(true);
    MoveCaretToPoint(X, Y);
    // DblClick has already set the selection when its flag is up; setting the block from the caret
    // here would destroy it. The flag holds for one press only.
    if (!fDblClicked) {
        const TPoint Caret{CaretX(), CaretY()};
        if (Shift.Contains(ssShift))
            SetBlockEnd(Caret);
        else
            SetBlockBegin(Caret);
    }
    fDblClicked = false;
    if (CanFocus())
        SetFocus();
}

void TCustomEditor::MouseMove(TShiftState Shift, int X, int Y)
{
    fInEditRect = fEditRect.Contains(TPoint{X, Y});
    TCustomControl::MouseMove(Shift, X, Y);
    SetCursor(X <= fEditRect.Left ? crArrow : crIBeam);
    if (fGutterRect.Contains(TPoint{X, Y}))
        UpdateGutterHint(Y);
    else
        SetHint("");
    const bool Captured = MouseCapture();
    // Both coordinates at 0 mean that no word check is waiting. Storing the position keeps further
    // moves from starting another delay thread until they are 0 again.
    if (!Captured && OnMouseOnWord && FMouseX == 0 && FMouseY == 0) {
        FMouseX = X;
        FMouseY = Y;
        FMouseShift = Shift;
        TDelayThread::Create(500, Handle(), WM_MOUSEONWORD, static_cast<WPARAM>(X), static_cast<LPARAM>(Y));
        return;
    }
    if (!Captured || !Shift.Contains(ssLeft))
        return;
    if (fInEditRect) {
        MoveCaretToPoint(X, Y);
    } else if (X < fEditRect.Left) {
        // Dragging outside the text scrolls one step per mouse move and keeps the caret at the
        // visible edge. The sides are tested before top and bottom, so a drag past a corner
        // scrolls sideways only.
        SetLeftChar(LeftChar() - 1);
        SetCaretX(LeftChar());
    } else if (X > ClientWidth()) {
        SetLeftChar(LeftChar() + 1);
        SetCaretX(fLeftChar + CharsInWindow());
    } else if (Y < 0) {
        // Up to 10 pixels above the window scrolls by one row, farther out by a whole window: Y =
        // -5 moves one row, Y = -20 a page. The bottom edge works the same way.
        SetTopLine(TopLine() - (Y < -10 ? LinesInWindow() : 1));
        SetCaretY(TopLine());
    } else if (Y > ClientHeight()) {
        SetTopLine(TopLine() + (Y > ClientHeight() + 10 ? LinesInWindow() : 1));
        SetCaretY(fTopLine + LinesInWindow());
    }
    SetBlockEnd(TPoint{CaretX(), CaretY()});
}

void TCustomEditor::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    fInEditRect = fEditRect.Contains(TPoint{X, Y});
    TCustomControl::MouseUp(Button, Shift, X, Y);
    SetMouseCapture(false);
    // The division gives whole rows below the top one: with top row 10, a row height of 16 and Y =
    // 35 this is row 12.
    const int Row = TopLine() + Y / fTextHeight;
    if (X < fGutterRect.Right)
        DoGutterClick(Button, X, Y, Row);
    else if (X < fCollapseRect.Right)
        ToggleFold(Row);
}

void TCustomEditor::DblClick()
{
    const TPoint P = ClampPoint(TPoint{CaretX(), CaretY()});
    const int Line = fLines->RowToLine(P.Y - 1);
    if (Line >= 0) {
        const std::u32string T = Utf8ToUtf32(ExpandLine(fLines->Strings(Line)));
        const int Length = static_cast<int>(T.size());
        const auto At = [&](int I) { return I >= 1 && I <= Length ? T[static_cast<std::size_t>(I - 1)] : U'\0'; };
        // Both walks start at the caret's column and take letters and digits only. For "ab12_c" at
        // column 3, S ends at 0 and E at 5, which selects columns 1 to 4.
        int S = P.X;
        while (S > 0 && IsAlnum(At(S)))
            --S;
        int E = P.X;
        while (E <= Length && IsAlnum(At(E)))
            ++E;
        // The fields are written directly, so both ends change together with a single repaint.
        fBlockBegin = TPoint{std::max(S + 1, 1), P.Y};
        fBlockEnd = TPoint{E, P.Y};
        if (!PaintLocked())
            Invalidate();
    }
    TCustomControl::DblClick();
    fDblClicked = true;
}

void TCustomEditor::DoContextPopup(TPoint MousePos, bool& Handled)
{
    fInEditRect = fEditRect.Contains(MousePos);
    OnContextPopup(this, MousePos, Handled);
    if (Handled)
        return;
    // No menu in the fold column; the gutter has its own.
    if (fCollapseRect.Contains(MousePos))
        fNextPopupMenu = nullptr;
    else
        fNextPopupMenu = fGutterRect.Contains(MousePos) ? fGutterPopupMenu : PopupMenu();
    // Set even when there is no menu to show, so that the caller doesn't go on to open one of its
    // own.
    Handled = true;
    if (fNextPopupMenu == nullptr)
        return;
    const TPoint OnScreen = ClientToScreen(MousePos);
    fNextPopupMenu->SetPopupComponent(this);
    fNextPopupMenu->Popup(OnScreen.X, OnScreen.Y);
}
