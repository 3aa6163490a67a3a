/*
 * Drives a TCusEditor inside a shown form with simulated keys and compares rows, caret, selection
 * and undo state with expected values. Most checks are table driven: a function or a local array
 * lists the cases, and the test loop resets the same editor, runs the case's key function and
 * compares the result under a trace with the case's name. The command table serves two tests, one
 * expecting a change that a single undo reverts, the other expecting a read-only editor to refuse
 * it. Since cases share one editor, whatever a case leaves behind must be reset before the next
 * one.
 */
#include "ueditor.h"

#include "clipbrd.h"
#include "forms.h"
#include "guitest.h"
#include "stdctrls.h"

#include "strlists.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using TRows = std::vector<std::string>;

const TShiftState None{};
const TShiftState Shift{ssShift};
const TShiftState Ctrl{ssCtrl};
const TShiftState CtrlShift{ssCtrl, ssShift};

// Copies the text out by value, so a later key press does not alter an earlier result. The index
// here counts from 0, while caret and block positions count from 1: row 2 of a caret is
// Strings(1).
TRows RowsOf(TCustomEditor& E)
{
    TRows Result;
    for (int I = 0; I < E.LineCount(); ++I)
        Result.push_back(E.Lines()->Strings(I));
    return Result;
}

// Loads the starting text of a case. The order matters: filling the rows comes first, then the
// undo log is cleared and the modified mark dropped, so a later undo or modified check sees just
// what the keys did.
void SetRows(TCustomEditor& E, const TRows& Rows)
{
    E.Lines()->Clear();
    for (const std::string& Row : Rows)
        E.Lines()->Add(Row);
    E.Lines_().ClearLog();
    E.SetModified(false);
}

// Turns a point into text, column first, so that a failed comparison prints something like "(3,
// 1)" for column 3 of row 1.
std::string Where(TPoint P)
{
    return "(" + std::to_string(P.X) + ", " + std::to_string(P.Y) + ")";
}

TPoint CaretOf(TCustomEditor& E)
{
    return TPoint{E.CaretX(), E.CaretY()};
}

// Completes "Wri" as "teln" and remembers the words it was asked about.
class TCompleter : public TObject
{
public:
    // Leaves aResult untouched for a word other than "Wri". The word arrives as the part already
    // typed and the answer is just the rest: "Wri" plus "teln" gives "Writeln" in the code
    // completion case.
    void Complete(TObject*, int, int, const std::string& aWord, std::string& aResult)
    {
        Words.push_back(aWord);
        if (aWord == "Wri")
            aResult = "teln";
    }
    // Grows for as long as the fixture object lives and is not reset between cases, so the undo
    // test can check at its end how often completion was asked for.
    std::vector<std::string> Words;
};

// Every command that changes text: the rows, caret and selection before
// it, the keys, and the rows and caret after them. One Ctrl+Z then brings
// the rows and the caret back.
struct TCommandCase
{
    const char* Name;
    TRows Before;
    TPoint Caret;
    // Columns count from 1, so an X of 0 is free to mean "none". The end is exclusive: (2, 1) to
    // (4, 1) in "hello" covers "el".
    TPoint SelBegin, SelEnd;  // no selection when SelBegin is (0, 0)
    bool Overwrite;
    // Receives the editor when the case runs, so a table can be built before it is known which
    // editor it will drive.
    std::function<void(TCusEditor&)> Keys;
    TRows After;
    // Prepare's returned caret is the expected one when X is 0 here. This suits commands such as
    // block indent, which change the rows but leave the caret alone.
    TPoint CaretAfter;        // (0, 0): where it stood
    // Cases with this mark are skipped by the read-only test, because such an operation is
    // expected to work on a locked editor too.
    bool HostCall = false;    // an operation a host calls, not a command
};

// Sends one key with its shift state. Letters are given as upper-case characters such as 'K',
// which equal their virtual key codes; text meant to be typed goes through TypeText instead.
void Press(TCusEditor& E, std::uint16_t Key, TShiftState S = None)
{
    PressKey(&E, Key, S);
}

std::vector<TCommandCase> CommandCases()
{
    const TPoint No{0, 0};
    // Fields follow the order of TCommandCase, so a new field belongs at its end or each row here
    // must change. Worked example for the first row: "abc" ends at column 3, the caret is at 6, so
    // columns 4 and 5 are filled with blanks, x lands in column 6 and insert mode leaves one more
    // blank after it; overwrite mode leaves none.
    return {
        {"typing beyond the row's end, insert", {"abc"}, {6, 1}, No, No, false,
         [](TCusEditor& E) { TypeText(&E, "x"); }, {"abc  x "}, {7, 1}},
        {"typing beyond the row's end, overwrite", {"abc"}, {6, 1}, No, No, true,
         [](TCusEditor& E) { TypeText(&E, "x"); }, {"abc  x"}, {7, 1}},
        {"typing over a character", {"abc"}, {2, 1}, No, No, true, [](TCusEditor& E) { TypeText(&E, "X"); },
         {"aXc"}, {3, 1}},
        {"typing a shifted symbol", {"ab"}, {3, 1}, No, No, false, [](TCusEditor& E) { TypeText(&E, "!"); },
         {"ab!"}, {4, 1}},
        {"typing over a selection", {"hello"}, {1, 1}, {2, 1}, {4, 1}, false,
         [](TCusEditor& E) { TypeText(&E, "X"); }, {"hXlo"}, {3, 1}},
        {"Enter after four blanks and begin", {"x", "    begin"}, {10, 2}, No, No, false,
         [](TCusEditor& E) { Press(E, VK_RETURN); }, {"x", "    begin", ""}, {5, 3}},
        {"Enter within the leading blanks", {"    x"}, {3, 1}, No, No, false,
         [](TCusEditor& E) { Press(E, VK_RETURN); }, {"", "    x"}, {3, 1}},
        {"Enter splitting a row", {"  abcd"}, {5, 1}, No, No, false, [](TCusEditor& E) { Press(E, VK_RETURN); },
         {"  ab", "  cd"}, {3, 2}},
        {"Backspace unindenting under a row indented by 2", {"x", "  a", "    b"}, {5, 3}, No, No, false,
         [](TCusEditor& E) { Press(E, VK_BACK); }, {"x", "  a", "  b"}, {3, 3}},
        {"Backspace unindenting with no row less indented", {"x", "    b"}, {5, 2}, No, No, false,
         [](TCusEditor& E) { Press(E, VK_BACK); }, {"x", "b"}, {1, 2}},
        {"Backspace deleting a character", {"abc"}, {3, 1}, No, No, false, [](TCusEditor& E) { Press(E, VK_BACK); },
         {"ac"}, {2, 1}},
        {"Backspace joining rows", {"abc", "def"}, {1, 2}, No, No, false, [](TCusEditor& E) { Press(E, VK_BACK); },
         {"abcdef"}, {4, 1}},
        {"Backspace on an empty row", {"abc", ""}, {1, 2}, No, No, false, [](TCusEditor& E) { Press(E, VK_BACK); },
         {"abc"}, {4, 1}},
        {"Backspace over a selection", {"hello"}, {1, 1}, {2, 1}, {4, 1}, false,
         [](TCusEditor& E) { Press(E, VK_BACK); }, {"hlo"}, {2, 1}},
        {"Tab to the a of if a = b then", {"if a = b then", ""}, {1, 2}, No, No, false,
         [](TCusEditor& E) { Press(E, VK_TAB); }, {"if a = b then", "   "}, {4, 2}},
        {"Delete at a row's end", {"ab", "cd"}, {3, 1}, No, No, false, [](TCusEditor& E) { Press(E, VK_DELETE); },
         {"abcd"}, {3, 1}},
        {"Delete beyond a row's end pads it", {"ab", "cd"}, {5, 1}, No, No, false,
         [](TCusEditor& E) { Press(E, VK_DELETE); }, {"ab  cd"}, {5, 1}},
        {"Delete over a selection", {"hello"}, {1, 1}, {2, 1}, {4, 1}, false,
         [](TCusEditor& E) { Press(E, VK_DELETE); }, {"hlo"}, {2, 1}},
        {"Ctrl+Delete on foo.bar", {"foo.bar"}, {1, 1}, No, No, false,
         [](TCusEditor& E) { Press(E, VK_DELETE, Ctrl); }, {".bar"}, {1, 1}},
        {"Ctrl+T", {"foo bar"}, {1, 1}, No, No, false, [](TCusEditor& E) { Press(E, 'T', Ctrl); }, {" bar"}, {1, 1}},
        {"Ctrl+Y", {"a", "b", "c"}, {1, 2}, No, No, false, [](TCusEditor& E) { Press(E, 'Y', Ctrl); }, {"a", "c"},
         {1, 2}},
        {"Ctrl+Shift+Y", {"abcdef"}, {3, 1}, No, No, false, [](TCusEditor& E) { Press(E, 'Y', CtrlShift); },
         {"ab"}, {3, 1}},
        {"Ctrl+K C on a and //b", {"a", "//b", "c"}, {1, 1}, {1, 1}, {1, 3}, false,
         [](TCusEditor& E) {
             // A two-key command: Ctrl+K is the prefix and the second key comes without Ctrl. The
             // block ends at column 1 of row 3, so "c" is left out. The toggle works row by row:
             // "a" gains the slashes while "//b" loses them.
             Press(E, 'K', Ctrl);
             Press(E, 'C');
         },
         {"//a", "b", "c"}, {1, 3}},
        {"Ctrl+K I", {"ab", "cd"}, {1, 1}, {1, 1}, {2, 2}, false,
         [](TCusEditor& E) {
             // The block ends inside row 2, at column 2, and that row is still indented as a
             // whole: both rows gain one blank.
             Press(E, 'K', Ctrl);
             Press(E, 'I');
         },
         {" ab", " cd"}, No},
        {"Ctrl+K U", {"  ab", "  cd", "ef"}, {1, 1}, {1, 1}, {1, 3}, false,
         [](TCusEditor& E) {
             // Takes a single blank from the rows of the block, so "  ab" becomes " ab" and not
             // "ab".
             Press(E, 'K', Ctrl);
             Press(E, 'U');
         },
         {" ab", " cd", "ef"}, No},
        {"Ctrl+K K on Ab1\xC3\xA9", {"Ab1\xC3\xA9"}, {1, 1}, {1, 1}, {5, 1}, false,
         [](TCusEditor& E) {
             // The last letter takes two bytes in UTF-8 but one column, which is why the block
             // ends at column 5 and not 6. The conversion changes b to B and leaves the accented
             // letter as it is.
             Press(E, 'K', Ctrl);
             Press(E, 'K');
         },
         {"AB1\xC3\xA9"}, {5, 1}},
        {"Ctrl+K L", {"AbC\xC3\x89"}, {1, 1}, {1, 1}, {5, 1}, false,
         [](TCusEditor& E) {
             // The counterpart for lower case: A and C change, the accented capital stays, and
             // columns again count characters instead of bytes.
             Press(E, 'K', Ctrl);
             Press(E, 'L');
         },
         {"abc\xC3\x89"}, {5, 1}},
        {"Ctrl+O without a selection", {"ab", "cd"}, {2, 2}, No, No, false,
         [](TCusEditor& E) { Press(E, 'O', Ctrl); }, {"ab", " cd"}, No},
        {"Ctrl+U", {" ab", " cd"}, {1, 1}, {1, 1}, {2, 2}, false, [](TCusEditor& E) { Press(E, 'U', Ctrl); },
         {"ab", "cd"}, No},
        {"Ctrl+X", {"hello"}, {1, 1}, {2, 1}, {4, 1}, false, [](TCusEditor& E) { Press(E, 'X', Ctrl); }, {"hlo"},
         {2, 1}},
        {"Shift+Del", {"hello"}, {1, 1}, {2, 1}, {4, 1}, false, [](TCusEditor& E) { Press(E, VK_DELETE, Shift); },
         {"hlo"}, {2, 1}},
        {"Ctrl+V of a, a line break and b at column 3 of xyz", {"xyz"}, {3, 1}, No, No, false,
         [](TCusEditor& E) { Press(E, 'V', Ctrl); }, {"xya", "bz"}, {2, 2}},
        {"Shift+Ins over a selection", {"hello"}, {1, 1}, {2, 1}, {4, 1}, false,
         [](TCusEditor& E) { Press(E, VK_INSERT, Shift); }, {"ha", "blo"}, {2, 2}},
        {"select all and Delete", {"abcd", "efgh", "ijkl"}, {2, 2}, No, No, false,
         [](TCusEditor& E) {
             // Deleting the whole text leaves one empty row with the caret at (1, 1), so the
             // expected rows are {""} and not an empty list.
             Press(E, 'A', Ctrl);
             Press(E, VK_DELETE);
         },
         {""}, {1, 1}},
        {"Delete from (3, 1) to (2, last)", {"abcd", "efgh", "ijkl"}, {1, 1}, {3, 1}, {2, 3}, false,
         [](TCusEditor& E) { Press(E, VK_DELETE); }, {"abjkl"}, {3, 1}},
        {"code completion", {"  Wri"}, {6, 1}, No, No, false, [](TCusEditor& E) { Press(E, VK_SPACE, Ctrl); },
         {"  Writeln"}, {10, 1}},
        {"InsertText of begin|end with the marker", {""}, {1, 1}, No, No, false,
         [](TCusEditor& E) { E.InsertText("begin|end", false, U'|'); }, {"beginend"}, {6, 1}, true},
    };
}

// Builds a new form and editor for each test, so state carries over between the cases of one test
// but not between tests.
class EditorCommands : public testing::Test
{
protected:
    void SetUp() override
    {
        Form = new TForm(nullptr);
        Form->SetBounds(0, 0, 420, 320);
        Edit = new TCusEditor(Form);
        Edit->SetParent(Form);
        // The height decides how many rows fit in the window, and with that the distance of a page
        // move in the cursor key test.
        Edit->SetBounds(0, 0, 400, 300);
        // The event keeps the address of the Completer member. That member outlives the editor,
        // since TearDown deletes the form before the fixture object itself is destroyed.
        Edit->OnCompleteCode = TCompletionCodeEvent(&Completer, &TCompleter::Complete);
        // The form has to be visible before the editor can take the focus, and the pending events
        // are then processed so that both have taken effect when the first key is sent.
        Form->Show();
        Edit->SetFocus();
        QApplication::processEvents();
    }
    // The editor was created with the form as its owner and goes with it, so it must not be
    // deleted separately.
    void TearDown() override { delete Form; }

    // The case's rows, caret and selection; answers the caret as it stands.
    TPoint Prepare(const TCommandCase& C)
    {
        // Undoes what an earlier case left: the read-only test locks the editor at each case, and
        // a leftover selection would be replaced by the first typed character.
        Edit->SetReadOnly(false);
        Edit->UnSelect();
        SetRows(*Edit, C.Before);
        Edit->SetInserting(!C.Overwrite);
        Edit->SetCaretY(C.Caret.Y);
        Edit->SetCaretX(C.Caret.X);
        // Set after the caret, so the caret is already in place when the block is marked.
        if (C.SelBegin.X != 0) {
            Edit->SetBlockBegin(C.SelBegin);
            Edit->SetBlockEnd(C.SelEnd);
        }
        // Refilled for each case because the cut cases put their own text on the clipboard. The
        // paste cases rely on this value: pasted at column 3 of "xyz" it gives "xya" and "bz",
        // with the caret after the b at (2, 2).
        Clipboard()->SetAsText("a\r\nb");
        return CaretOf(*Edit);
    }

    TForm* Form = nullptr;
    TCusEditor* Edit = nullptr;
    TCompleter Completer;
};

TEST_F(EditorCommands, EachCommandChangesTheTextAndOneUndoRevertsIt)
{
    for (const TCommandCase& C : CommandCases()) {
        SCOPED_TRACE(C.Name);
        // Read before the keys are sent, as it is needed twice: as the expected caret of cases
        // that do not move it, and as the caret that undo must restore.
        const TPoint Start = Prepare(C);
        C.Keys(*Edit);
        EXPECT_EQ(RowsOf(*Edit), C.After);
        const TPoint Expected = C.CaretAfter.X != 0 ? C.CaretAfter : Start;
        EXPECT_EQ(Where(CaretOf(*Edit)), Where(Expected));
        EXPECT_TRUE(Edit->Modified());
        Edit->UnSelect();
        Press(*Edit, 'Z', Ctrl);
        EXPECT_EQ(RowsOf(*Edit), C.Before);
        EXPECT_EQ(Where(CaretOf(*Edit)), Where(Start));
        // Prepare emptied the undo log, so nothing left to undo means the whole command was a
        // single step. Typing over a selection, for instance, both removes and inserts text, yet
        // one Ctrl+Z reverts both.
        EXPECT_FALSE(Edit->CanUndo());
    }
    // Checked after the loop: over all cases completion was asked for once, with the word before
    // the caret and without the leading blanks of "  Wri".
    EXPECT_EQ(Completer.Words, std::vector<std::string>{"Wri"});
}

TEST_F(EditorCommands, AReadOnlyEditorRefusesEveryCommand)
{
    for (const TCommandCase& C : CommandCases()) {
        if (C.HostCall)
            continue;
        SCOPED_TRACE(C.Name);
        Prepare(C);
        // Locks the editor after Prepare, which unlocks it in order to set up the case.
        Edit->SetReadOnly(true);
        C.Keys(*Edit);
        EXPECT_EQ(RowsOf(*Edit), C.Before);
        // Unchanged rows alone would not show that a command left no trace; an empty log also
        // rules out a change that was made and taken back.
        EXPECT_EQ(Edit->Lines_().LogCount(), 0);
        EXPECT_FALSE(Edit->Modified());
        Press(*Edit, 'Z', Ctrl);
        EXPECT_EQ(RowsOf(*Edit), C.Before);
    }
    // What a host calls still works, as the profiler's view needs.
    SetRows(*Edit, {""});
    // The editor is still locked here, because the last case that was not skipped left it
    // read-only. The marker character is dropped from the inserted text.
    Edit->InsertText("begin|end", false, U'|');
    EXPECT_EQ(RowsOf(*Edit), TRows{"beginend"});
    Edit->SetText("loaded");
    EXPECT_EQ(RowsOf(*Edit), TRows{"loaded"});
}

TEST_F(EditorCommands, AReadOnlyRowRefusesWhatTheOthersTake)
{
    SetRows(*Edit, {"abc", "def"});
    // Marks row 2, counted from 1 as for the caret, while the editor as a whole stays writable.
    Edit->getLineAttribute(2)->SetLReadOnly(true);
    EXPECT_TRUE(Edit->IsRowReadOnly(2));
    EXPECT_FALSE(Edit->IsRowReadOnly(1));
    // Upper-cases columns 1 to 3 of a row through the block command. The selection is dropped
    // afterwards, as a following TypeAt would otherwise type over it.
    auto UpperCase = [&](int Row) {
        Edit->SetBlockBegin(TPoint{1, Row});
        Edit->SetBlockEnd(TPoint{4, Row});
        Press(*Edit, 'K', Ctrl);
        Press(*Edit, 'K');
        Edit->UnSelect();
    };
    auto TypeAt = [&](int Row, const char* Text) {
        Edit->SetCaretY(Row);
        Edit->SetCaretX(1);
        TypeText(Edit, Text);
    };
    TypeAt(2, "x");
    UpperCase(2);
    // The extra parentheses keep the preprocessor from splitting the braced list at its comma into
    // separate macro arguments.
    EXPECT_EQ(RowsOf(*Edit), (TRows{"abc", "def"}));
    TypeAt(1, "x");
    UpperCase(1);
    // Typing gives "xabc" first. The block then covers its first three characters, so the c keeps
    // its case.
    EXPECT_EQ(RowsOf(*Edit), (TRows{"XABc", "def"}));

    // Ctrl+X on the read-only row copies.
    Clipboard()->SetAsText("");
    Edit->SetCaretY(2);
    Edit->SetBlockBegin(TPoint{1, 2});
    Edit->SetBlockEnd(TPoint{3, 2});
    Press(*Edit, 'X', Ctrl);
    // The clipboard was emptied beforehand, so "de", columns 1 and 2 of the row, can come only
    // from this key press.
    EXPECT_EQ(Clipboard()->AsText(), "de");
    EXPECT_EQ(RowsOf(*Edit), (TRows{"XABc", "def"}));
}

TEST_F(EditorCommands, ThePrefixKeysCharacterIsNotTypedButTheNextOneIs)
{
    SetRows(*Edit, {"ab"});
    Edit->SetBlockBegin(TPoint{1, 1});
    Edit->SetBlockEnd(TPoint{3, 1});
    Press(*Edit, 'K', Ctrl);
    Press(*Edit, 'K');
    Edit->UnSelect();
    // Puts the caret behind "AB", so a K typed by mistake would show up in the row next to the x.
    Edit->SetCaretX(3);
    TypeText(Edit, "x");
    EXPECT_EQ(RowsOf(*Edit), TRows{"ABx"});
    Press(*Edit, 'Q', Ctrl);
    Press(*Edit, 'Z');  // no command of the Ctrl+Q prefix: nothing typed either
    // Typing resumes with the first character after the unknown prefix command, so the A must not
    // be swallowed either.
    TypeText(Edit, "Ab!");
    EXPECT_EQ(RowsOf(*Edit), TRows{"ABxAb!"});
}

// Tab, Backspace and Enter that follow the rows above, and the keys that
// change no text, also on a read-only editor or caret row: the rows, the
// caret and the selection after the keys.
struct TKeyCase
{
    const char* Name;
    TRows Before;
    TPoint Caret;
    bool ReadOnly;    // the whole editor
    // Rows count from 1, which leaves 0 free for "none".
    int ReadOnlyRow;  // 0: none
    std::function<void(TCusEditor&)> Keys;
    TRows After;
    TPoint CaretAfter;
    const char* Selected;
};

std::vector<TKeyCase> KeyCases()
{
    // Builds a key function from a list of keys. The inner lambda holds its own copy of the list,
    // since the parameter is gone by the time the case runs.
    const auto Keys = [](std::vector<std::pair<std::uint16_t, TShiftState>> List) {
        return [List](TCusEditor& E) {
            for (const auto& [Key, S] : List)
                Press(E, Key, S);
        };
    };
    // Types on row 1, then puts the caret on row 2 and undoes from there.
    const auto UndoFromRowTwo = [](TCusEditor& E) {
        // The typing needs a writable editor, so the lock is lifted for it and put back before the
        // undo. That way Ctrl+Z itself meets the read-only state the case asks for, and is
        // expected to work in spite of it.
        const bool Locked = E.ReadOnly();
        E.SetReadOnly(false);
        TypeText(&E, "x");
        E.SetReadOnly(Locked);
        E.SetCaretY(2);
        Press(E, 'Z', Ctrl);
    };
    // The words start at columns 1, 3 and 5. On the empty row below, Backspace moves just the
    // caret: from 4 back to 3, from 6 or 9 to column 1, while on the word start at 5 it stays.
    const TRows ABC{"x", "a b c", ""};
    // The words start at columns 1 and 4 and the row ends before column 6. Tab stops there in
    // turn: from 1 to 4, then to 6, filling with blanks; at 6 there is no further stop and nothing
    // changes.
    const TRows ABCD{"ab cd", ""};
    return {
        {"Backspace on an empty row on the start of c", ABC, {5, 3}, false, 0, Keys({{VK_BACK, None}}), ABC,
         {5, 3}, ""},
        {"Backspace on an empty row after the b", ABC, {4, 3}, false, 0, Keys({{VK_BACK, None}}), ABC, {3, 3},
         ""},
        {"Backspace on an empty row at the end of a b c", ABC, {6, 3}, false, 0, Keys({{VK_BACK, None}}), ABC,
         {1, 3}, ""},
        {"Backspace on an empty row beyond a b c", ABC, {9, 3}, false, 0, Keys({{VK_BACK, None}}), ABC, {1, 3},
         ""},
        {"Backspace twice on an empty row, under a blank row under if a := b", {"x", "if a := b", "   ", ""},
         {8, 4}, false, 0, Keys({{VK_BACK, None}, {VK_BACK, None}}), {"x", "if a := b", "   ", ""}, {6, 4}, ""},
        {"Tab inside the last word under ab cd", ABCD, {5, 2}, false, 0, Keys({{VK_TAB, None}}),
         {"ab cd", "     "}, {6, 2}, ""},
        {"Tab at the end of a row under ab cd", {"ab cd", "abcd"}, {5, 2}, false, 0, Keys({{VK_TAB, None}}),
         {"ab cd", "abcd "}, {6, 2}, ""},
        {"Tab twice from the first column under ab cd", ABCD, {1, 2}, false, 0,
         Keys({{VK_TAB, None}, {VK_TAB, None}}), {"ab cd", "     "}, {6, 2}, ""},
        {"Tab at the end of the row above stays", ABCD, {6, 2}, false, 0, Keys({{VK_TAB, None}}), ABCD, {6, 2},
         ""},
        {"Enter at the end of a row of four blanks", {"x", "    "}, {5, 2}, false, 0,
         Keys({{VK_RETURN, None}}), {"x", "    ", ""}, {5, 3}, ""},
        {"Enter on an empty row under a row of two blanks", {"x", "  ", ""}, {1, 3}, false, 0,
         Keys({{VK_RETURN, None}}), {"x", "  ", "", ""}, {3, 4}, ""},
        {"Enter splitting a row led by a form feed", {"\fab"}, {3, 1}, false, 0, Keys({{VK_RETURN, None}}),
         {"\fa", " b"}, {2, 2}, ""},
        {"Ctrl+K T on a read-only editor", {"foo bar"}, {6, 1}, true, 0, Keys({{'K', Ctrl}, {'T', None}}),
         {"foo bar"}, {6, 1}, "bar"},
        {"Ctrl+K T on a read-only row", {"x", "foo.bar"}, {2, 2}, false, 2, Keys({{'K', Ctrl}, {'T', None}}),
         {"x", "foo.bar"}, {2, 2}, "foo"},
        {"Ctrl+K K on a read-only row changes nothing", {"foo bar"}, {1, 1}, false, 1,
         Keys({{'A', Ctrl}, {'K', Ctrl}, {'K', None}}), {"foo bar"}, {1, 1}, "foo bar"},
        {"Ctrl+Z on a read-only caret row", {"abc", "def"}, {1, 1}, false, 2, UndoFromRowTwo, {"abc", "def"},
         {1, 1}, ""},
        {"Ctrl+Z in a read-only editor", {"abc", "def"}, {1, 1}, true, 0, UndoFromRowTwo, {"abc", "def"}, {1, 1},
         ""},
    };
}

TEST_F(EditorCommands, KeysFollowTheRowsAboveAndWorkWhereTheyChangeNoText)
{
    for (const TKeyCase& C : KeyCases()) {
        SCOPED_TRACE(C.Name);
        Edit->SetReadOnly(false);
        Edit->UnSelect();
        // Removes the read-only mark an earlier case may have put on a row, which would otherwise
        // block the keys of this one.
        Edit->ClearAttributes();
        SetRows(*Edit, C.Before);
        Edit->SetInserting(true);
        Edit->SetCaretY(C.Caret.Y);
        Edit->SetCaretX(C.Caret.X);
        if (C.ReadOnlyRow != 0)
            Edit->getLineAttribute(C.ReadOnlyRow)->SetLReadOnly(true);
        // Comes last, after the text, caret and row mark are in place, so the lock applies to the
        // keys alone.
        Edit->SetReadOnly(C.ReadOnly);
        C.Keys(*Edit);
        EXPECT_EQ(RowsOf(*Edit), C.After);
        EXPECT_EQ(Where(CaretOf(*Edit)), Where(C.CaretAfter));
        EXPECT_EQ(Edit->SelText(), C.Selected);
    }
}

// The cursor keys: the caret after them and the selected text.
TEST_F(EditorCommands, CursorKeysMoveAndSelect)
{
    TRows Many;
    for (int I = 1; I <= 100; ++I)
        Many.push_back("row " + std::to_string(I));
    // Taken from the editor instead of being written down, because it depends on the font and the
    // window height. It must stay below the 100 rows made above, as the loop further down indexes
    // that many of them.
    const int Page = Edit->LinesInWindow();
    ASSERT_GT(Page, 2);
    // The text Shift+Page Down should select: with a page of 10 the caret goes from (1, 1) to (1,
    // 11), which takes rows 1 to 10 whole, each with its line break.
    std::string PageText;
    for (int I = 0; I < Page; ++I)
        PageText += Many[static_cast<std::size_t>(I)] + "\r\n";
    const struct
    {
        const char* Name;
        TRows Rows;
        TPoint Caret;
        std::vector<std::pair<std::uint16_t, TShiftState>> Keys;
        TPoint After;
        // A plain pointer, so PageText must stay alive and unchanged while the cases run. The
        // comparison with SelText is by content, as one side is a std::string.
        const char* Selected;
    } Cases[] = {
        {"Right", {"one two"}, {1, 1}, {{VK_RIGHT, None}}, {2, 1}, ""},
        {"Shift+Right", {"one two"}, {1, 1}, {{VK_RIGHT, Shift}, {VK_RIGHT, Shift}}, {3, 1}, "on"},
        {"Left at the first column", {"one"}, {1, 1}, {{VK_LEFT, None}}, {1, 1}, ""},
        {"Shift+Left", {"one"}, {4, 1}, {{VK_LEFT, Shift}}, {3, 1}, "e"},
        {"Ctrl+Right to the next word start", {"one two"}, {1, 1}, {{VK_RIGHT, Ctrl}}, {5, 1}, ""},
        {"Ctrl+Right after the last word", {"one two"}, {5, 1}, {{VK_RIGHT, Ctrl}}, {8, 1}, ""},
        {"Ctrl+Left to the word start before", {"one two"}, {7, 1}, {{VK_LEFT, Ctrl}}, {5, 1}, ""},
        {"Ctrl+Shift+Left", {"one two"}, {8, 1}, {{VK_LEFT, CtrlShift}}, {5, 1}, "two"},
        {"Down", {"ab", "cd"}, {2, 1}, {{VK_DOWN, None}}, {2, 2}, ""},
        {"Shift+Down", {"ab", "cd"}, {1, 1}, {{VK_DOWN, Shift}}, {1, 2}, "ab\r\n"},
        {"Up", {"ab", "cd"}, {2, 2}, {{VK_UP, None}}, {2, 1}, ""},
        {"Shift+Up", {"ab", "cd"}, {3, 2}, {{VK_UP, Shift}}, {3, 1}, "\r\ncd"},
        {"End", {"abc"}, {1, 1}, {{VK_END, None}}, {4, 1}, ""},
        {"Shift+End", {"one two"}, {5, 1}, {{VK_END, Shift}}, {8, 1}, "two"},
        {"Home", {"abc"}, {3, 1}, {{VK_HOME, None}}, {1, 1}, ""},
        {"Shift+Home", {"abc"}, {3, 1}, {{VK_HOME, Shift}}, {1, 1}, "ab"},
        {"Ctrl+Home", {"ab", "cd", "ef"}, {2, 3}, {{VK_HOME, Ctrl}}, {1, 1}, ""},
        {"Ctrl+End", {"ab", "cd", "efg"}, {1, 1}, {{VK_END, Ctrl}}, {4, 3}, ""},
        {"Page Down", Many, {1, 1}, {{VK_NEXT, None}}, {1, 1 + Page}, ""},
        {"Page Down and Up", Many, {1, 1}, {{VK_NEXT, None}, {VK_PRIOR, None}}, {1, 1}, ""},
        {"Shift+Page Down", Many, {1, 1}, {{VK_NEXT, Shift}}, {1, 1 + Page}, PageText.c_str()},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        Edit->UnSelect();
        SetRows(*Edit, C.Rows);
        // Scrolls back to the top, since the paging cases leave the view further down and a page
        // move starts from what is shown.
        Edit->SetTopLine(1);
        Edit->SetCaretY(C.Caret.Y);
        Edit->SetCaretX(C.Caret.X);
        // Repeated after the caret is placed, so that the selection checked below comes from the
        // keys alone.
        Edit->UnSelect();
        for (const auto& [Key, S] : C.Keys)
            Press(*Edit, Key, S);
        EXPECT_EQ(Where(CaretOf(*Edit)), Where(C.After));
        EXPECT_EQ(Edit->SelText(), C.Selected);
        // Cursor keys must not alter the text, not even by padding a row.
        EXPECT_EQ(RowsOf(*Edit), C.Rows);
    }
    // Insert switches between inserting and overwriting.
    EXPECT_TRUE(Edit->Inserting());
    // The editor is new for this test and no case above presses Insert, so it starts out
    // inserting; two presses bring it back.
    Press(*Edit, VK_INSERT);
    EXPECT_FALSE(Edit->Inserting());
    Press(*Edit, VK_INSERT);
    EXPECT_TRUE(Edit->Inserting());
}

} // namespace
