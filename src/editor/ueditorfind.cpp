// Find and replace in the code editor.

#include "ueditor.h"
#include "ueditor_p.h"

#include "dlgedtfind.h"

#include "dialogs.h"
#include "forms.h"

#include "utranslate.h"

#include "ustring.h"

#include <algorithm>

namespace {

// The hourglass for the time of a search, whatever ends it.
class THourGlass
{
public:
    // Screen may be null, so both ends of the object's life test it before setting a cursor.
    THourGlass()
    {
        if (Screen != nullptr)
            Screen->SetCursor(crHourGlass);
    }
    ~THourGlass()
    {
        if (Screen != nullptr)
            Screen->SetCursor(crDefault);
    }
    // Copying is barred because a copy's destructor would put the default cursor back while the
    // search still runs.
    THourGlass(const THourGlass&) = delete;
    THourGlass& operator=(const THourGlass&) = delete;
};

} // namespace

// Stores the search without running it; FindNext reads these fields later. A range of -1 to -1
// means the whole text.
void TCustomEditor::SetSearch(std::string_view SearchText, std::string_view ReplaceText, TSearchOptions Options)
{
    FSearchText = SearchText;
    fReplaceText = ReplaceText;
    fSearchOptions = Options;
    fSearchRangeStart = -1;
    fSearchRangeEnd = -1;
}

// Returns the 1-based position of the first match met from StartPos, or -1. Positions count code
// points of the joined text, not bytes, and StartPos itself is tried. An empty search string finds
// nothing.
int TCustomEditor::FindText(std::string_view SearchStr, int StartPos, TSearchOptions Options, int iRangeStart,
                            int iRangeEnd)
{
    THourGlass Busy;
    // The joined text is kept between searches while it does not change.
    const TTextCache& Cache = TextCache();
    const std::u32string& T = Options.Contains(stMatchCase) ? Cache.Text : Cache.Upper;
    std::u32string S = Utf8ToUtf32(SearchStr);
    if (S.empty())
        return -1;
    if (!Options.Contains(stMatchCase))
        for (char32_t& C : S)
            C = UpCase(C);  // only "a" to "z" change case
    const int Length = static_cast<int>(T.size());
    // The range end is inclusive. Cutting it to the text length keeps At inside the string when a
    // stored end is larger than the present text.
    const int RangeEnd = iRangeEnd == -1 ? Length : std::min(iRangeEnd, Length);
    const int RangeStart = iRangeStart == -1 ? 1 : iRangeStart;
    const int N = static_cast<int>(S.size());
    const int Step = Options.Contains(stBackward) ? -1 : 1;
    const auto At = [&](int P) { return T[static_cast<std::size_t>(P - 1)]; };
    for (int P = StartPos; P >= RangeStart && P <= RangeEnd; P += Step) {
        // Comparing the first character rejects most positions cheaply. The second test keeps a
        // match wholly in the range: with a range end of 10 and 3 characters, 8 is the last
        // position accepted.
        if (At(P) != S[0] || P + N - 1 > RangeEnd)
            continue;
        if (T.compare(static_cast<std::size_t>(P - 1), static_cast<std::size_t>(N), S) != 0)
            continue;
        // Characters outside the range are not looked at, so a match touching either end of the
        // range counts as bounded there.
        if (Options.Contains(stWholeWord)) {
            const int After = P + N;
            if (After <= RangeEnd && IsIdentChar(At(After)))
                continue;
            if (P > RangeStart && IsIdentChar(At(P - 1)))
                continue;
        }
        return P;
    }
    return -1;
}

// Selects the match and moves the caret to it. aPos is both input and output: on success it
// becomes the position from which the same search would go on, on failure it is -1 and the
// selection stays as it was.
bool TCustomEditor::FindText(int& aPos, std::string_view aText, TSearchOptions iOptions, int iRangeStart,
                             int iRangeEnd)
{
    aPos = FindText(aText, aPos, iOptions, iRangeStart, iRangeEnd);
    if (aPos <= 0)
        return false;
    const int Length = static_cast<int>(CharLength(aText));
    LockPaint();
    try {
        // Turns a text position into a 1-based column and row. The line is unfolded before its row
        // is asked for, since opening a fold moves the rows, and the column is measured on the
        // expanded line.
        const auto PointOf = [&](int Position) {
            int Line = 0;
            int Column = 0;
            OffsetToLineCol(Position, Line, Column);
            fLines->ExpandToLine(Line - 1);
            return TPoint{ExpandedLength(fLines->Strings(Line - 1), Column) + 1, fLines->LineToRow(Line - 1) + 1};
        };
        const TPoint Begin = PointOf(aPos);
        const TPoint End = PointOf(aPos + Length);
        SetBlockBegin(Begin);
        SetBlockEnd(End);
        // The caret goes to the side of the match that lies in the search direction, because
        // FindNext starts again from the caret.
        const TPoint Caret = iOptions.Contains(stBackward) ? Begin : End;
        SetCaretY(Caret.Y);
        SetCaretX(Caret.X);
        aPos = iOptions.Contains(stBackward) ? aPos - 1 : aPos + Length;
        CaretInView();
    } catch (...) {
        UnlockPaint();
        throw;
    }
    UnlockPaint();
    EnsureColumnVisible(BlockEnd().X);
    OnSelectionChange(this);
    return true;
}

// Tests whole lines from the 1-based StartLine, that line included, and returns a 1-based number
// or 0. Words are plain substrings. By default all of them must be in the line; stMatchOneOf asks
// for one.
int TCustomEditor::FindLine(int StartLine, const std::vector<std::string>& Words, TSearchOptions Options)
{
    std::vector<std::string> Wanted = Words;
    if (!Options.Contains(stMatchCase))
        for (std::string& W : Wanted)
            W = LowerCase(W);
    const bool OneOf = Options.Contains(stMatchOneOf);
    const int Step = Options.Contains(stBackward) ? -1 : 1;
    for (int I = StartLine - 1; I >= 0 && I < LineCount(); I += Step) {
        std::string Line = fLines->Strings(I);
        if (!Options.Contains(stMatchCase))
            Line = LowerCase(Line);
        const auto Holds = [&](const std::string& W) { return Line.find(W) != std::string::npos; };
        // With an empty word list all_of holds at once, so the starting line is returned, while
        // any_of never holds and the result is 0.
        const bool Match = OneOf ? std::any_of(Wanted.begin(), Wanted.end(), Holds)
                                 : std::all_of(Wanted.begin(), Wanted.end(), Holds);
        if (Match)
            return I + 1;
    }
    return 0;
}

// Tells whether to replace the current match, and records the answer in fSearchOptions for the
// matches that follow. No changes nothing there, so FindNext moves on to the next match.
bool TCustomEditor::AskReplace()
{
    if (!fSearchOptions.Contains(stConfirmReplace))
        return true;
    const TModalResult R = MessageDlg(TranslateString("Remplacer cette occurence ?"), mtConfirmation,
                                      TMsgDlgButtons{mbYes, mbNo, mbCancel, mbAll});
    if (R == mrYes || R == mrOk)
        return true;
    if (R == mrAll) {
        fSearchOptions.Exclude(stConfirmReplace);
        return true;
    }
    // Dropping stReplaceText is what ends the loop in FindNext after a cancel.
    if (R == mrCancel)
        fSearchOptions.Exclude(stReplaceText);
    return false;
}

// Without stReplaceText this selects one match and returns. With it, the loop replaces match after
// match until none is left, the user cancels or a match ends on a read-only row.
void TCustomEditor::FindNext(bool Backward)
{
    while (true) {
        // The start is taken from the caret on each pass, since a replacement of another length
        // shifts the positions behind it.
        int Start = PointToOffset(CaretX(), CaretY()) + (Backward ? 0 : 1);
        if (Backward)
            fSearchOptions.Include(stBackward);
        else
            fSearchOptions.Exclude(stBackward);
        if (!FindText(Start, FSearchText, fSearchOptions, fSearchRangeStart, fSearchRangeEnd))
            return;
        if (!fSearchOptions.Contains(stReplaceText) || IsRowReadOnly(CaretY()))
            return;
        if (AskReplace()) {
            const TPoint Begin = BlockBegin();
            Grouped([&] { SetSelText(fReplaceText); });
            // A range that ends inside the text follows the replacements.
            if (fSearchRangeEnd != -1)
                fSearchRangeEnd += static_cast<int>(CharLength(fReplaceText)) - static_cast<int>(CharLength(FSearchText));
            // Going backward, the search goes on left of the replacement, so
            // a replacement holding the searched text is not met again.
            if (Backward) {
                SetCaretY(Begin.Y);
                SetCaretX(Begin.X);
            }
            continue;
        }
        if (!fSearchOptions.Contains(stReplaceText))
            return;
    }
}

// Fills the search fields from the dialog, so that F3 and Ctrl+L can repeat the search later, then
// runs the first search itself and leaves the remaining replacements to FindNext.
void TCustomEditor::doFindDialog(bool iReplace)
{
    TdlgEdtFindForm* Dialog = EdtFindForm();
    Dialog->SetInSelection(HasSelection());
    Dialog->SetisReplace(iReplace);
    Dialog->SetText(WordAtCaret());
    if (Dialog->ShowModal() != mrOk)
        return;
    if (Dialog->InSelection() && !HasSelection())
        return;
    FSearchText = Dialog->Text();
    fReplaceText = Dialog->ReplaceText();
    const bool Back = Dialog->Backward();
    int Start = 0;
    fSearchRangeStart = -1;
    fSearchRangeEnd = -1;
    // The range is 1-based and inclusive: SelStart 4 with SelLength 3 gives 5 to 7.
    if (Dialog->InSelection()) {
        Start = SelStart() + 1;
        fSearchRangeStart = Start;
        // A replace-all in the selection leaves the text after it alone.
        fSearchRangeEnd = SelStart() + SelLength();
    } else if (Dialog->FromTop()) {
        Start = 1;
    } else {
        Start = PointToOffset(CaretX(), CaretY()) + (Back ? 0 : 1);
    }
    fSearchOptions = TSearchOptions();
    if (iReplace)
        fSearchOptions.Include(stReplaceText);
    if (Dialog->MatchCase())
        fSearchOptions.Include(stMatchCase);
    if (Dialog->WholeWord())
        fSearchOptions.Include(stWholeWord);
    if (Back)
        fSearchOptions.Include(stBackward);
    if (iReplace && Dialog->ConfirmReplace())
        fSearchOptions.Include(stConfirmReplace);
    if (FindText(Start, FSearchText, fSearchOptions, fSearchRangeStart, fSearchRangeEnd) && iReplace &&
        AskReplace()) {
        Grouped([&] { SetSelText(fReplaceText); });
        if (fSearchRangeEnd != -1)
            fSearchRangeEnd += static_cast<int>(CharLength(fReplaceText)) - static_cast<int>(CharLength(FSearchText));
        FindNext(false);
    }
}
