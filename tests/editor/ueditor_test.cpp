/*
 * Exercises a text editor control through its public calls, simulated keyboard and mouse input,
 * and pixels read back from grabbed images. The Editor fixture builds a form with the control and
 * a second field that takes the focus; EditorKeys then moves the focus to the control so that key
 * presses act on it. Line folding is checked by comparing the per-line state the control keeps
 * (Stored) with a scan from the first line (FullScan), often after each edit. Rows and columns
 * count from 1, while indices into the line list count from 0, and many expected values depend on
 * that difference.
 */
#include "ueditor.h"

#include "clientedge.h"
#include "clipbrd.h"
#include "dlgedtfind.h"
#include "forms.h"
#include "gdelays.h"
#include "guitest.h"
#include "imglist.h"
#include "menus.h"
#include "messages.h"
#include "stdctrls.h"

#include "storedforms.h"
#include "xmldocstore.h"
#include "xmldocument.h"
#include "streams.h"
#include "strlists.h"
#include "testfiles.h"
#include "ustring.h"

#include <QApplication>
#include <QImage>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Receives the control's events and records them for later checks. It derives from TObject, and
// its methods are bound together with an instance pointer, so the instance has to live as long as
// a handler is set.
class TEditorEvents : public TObject
{
public:
    // Only counts, so a test that wants the effect of one step sets Selections back to 0 before
    // it.
    void SelectionChange(TObject*) { ++Selections; }
    void GutterClick(TObject*, TMouseButton, int Row) { GutterRows.push_back(Row); }
    void MouseOnWord(TObject*, TShiftState, int, int, const std::string& Word) { Words.push_back(Word); }
    int Selections = 0;
    std::vector<int> GutterRows;
    std::vector<std::string> Words;
};

// What one line carries for folding and tokenizing: the tokenizer state at the end of the line and
// its flags as an integer.
struct TLineState
{
    TParserRange Range;
    std::uint64_t Flags;
    // With this, two vectors compare in one EXPECT_EQ, which then fails on a different line count
    // as well as on a different range or flag.
    bool operator==(const TLineState&) const = default;
};

// Reads the state the control keeps at this moment, without scanning, so that it can be held
// against FullScan of the same text.
std::vector<TLineState> Stored(TCustomEditor& E)
{
    std::vector<TLineState> Result;
    for (int I = 0; I < E.LineCount(); ++I)
        Result.push_back({E.Lines_().GetRange(I), E.Lines_().getLineFlags(I).ToInt()});
    return Result;
}

// What a scan of the whole text from line 0 gives, by the rules alone, on
// a fresh tokenizer of the same language, starting from the stored flags.
std::vector<TLineState> FullScan(TCustomEditor& E)
{
    // The tokenizer is dereferenced here without a check, so FullScan needs an editor that has
    // one; the test that sets a null tokenizer does not call it.
    const TKnownParser Kind = E.Parser()->ParserType();
    // A separate instance is scanned with, so the position and state of the editor's own tokenizer
    // stay untouched.
    auto Parser = Kind == prsUnknown ? CreateParserForFile("") : CreateParser(Kind);
    std::vector<TLineState> Result;
    TParserRange Range = 0;
    for (int I = 0; I < E.LineCount(); ++I) {
        // The first line starts from a reset tokenizer; each later one starts from the state in
        // which the line before it ended.
        if (I == 0)
            Parser->ReSetRange();
        else
            Parser->SetRange(Range);
        const std::string Line = E.Lines_().Strings(I);
        // Net number of blocks the line opens: a begin token adds 1, a neutral one 0, anything
        // else takes 1 away. A line that opens one block and closes it again sums to 0 and does
        // not fold.
        int Sum = 0;
        for (Parser->SetLine(Line); !Parser->GetEol(); Parser->Next())
            Sum += Parser->Collapsable() == CollapseBegin ? 1 : Parser->Collapsable() == CollapseNone ? 0 : -1;
        // Starting from the stored flags lets those unrelated to blocks, such as lfModified and
        // lfInserted, pass through. The comparison therefore says nothing about whether they are
        // right.
        TLineFlags F = E.Lines_().getLineFlags(I);
        if (Sum >= 1) {
            // A line that was already a block start keeps its collapsed flag, since folding is the
            // user's choice and not a result of the scan. A line that has just become one starts
            // expanded.
            if (!F.Contains(lfBlockStart))
                F.Include(lfBlockStart).Exclude(lfBlockCollapsed);
        } else if (Sum < 0) {
            // More closed than opened: the line ends a block, and a line that starts none cannot
            // stay collapsed.
            F.Include(lfBlockEnd).Exclude(lfBlockStart).Exclude(lfBlockCollapsed);
        } else {
            // Balanced or without block tokens: the three block flags go, whatever the line was
            // before the edit.
            F.Exclude(lfBlockStart).Exclude(lfBlockEnd).Exclude(lfBlockCollapsed);
        }
        Range = Parser->GetRange();
        Result.push_back({Range, F.ToInt()});
    }
    return Result;
}

// Returns the path for an image file and creates the folder on the way; create_directories accepts
// a folder that exists, so each call may repeat it.
std::string ArtefactFile(const std::string& Name)
{
    std::filesystem::create_directories(EDITOR_ARTEFACTS_DIR);
    return std::string(EDITOR_ARTEFACTS_DIR) + "/" + Name;
}

// Runs the pending Qt events, so that showing, focus changes and resizes have taken effect before
// a test looks at their result.
void ProcessEvents()
{
    QApplication::processEvents();
}

// Common ground for the tests: the form is the owner of the editor and of the second field, so
// deleting the form is enough to release both.
class Editor : public testing::Test
{
protected:
    // Builds a 400 by 300 editor on a visible form. The positions used in the tests rely on this
    // size, for example 300 - 4 = 296 for the client height inside the edge.
    void SetUp() override
    {
        Form = new TForm(nullptr);
        Form->SetBounds(0, 0, 420, 320);
        Edit = new TCusEditor(Form);
        Edit->SetParent(Form);
        Edit->SetBounds(0, 0, 400, 300);
        // Without scroll bars only the edge is taken off the client area, which keeps the expected
        // widths and heights simple.
        Edit->SetScrollBars(ssNone);
        Other = new TEdit(Form);
        Other->SetParent(Form);
        Other->SetBounds(0, 300, 100, 20);
        Form->Show();
        // The editor starts without the focus (and so without a caret).
        Other->SetFocus();
        // The focus change has to be processed before a test starts, because the caret row is
        // painted differently with and without the focus.
        ProcessEvents();
        Events = new TEditorEvents;
    }
    void TearDown() override
    {
        // The form goes first: while the editor exists its handlers may still point at Events.
        delete Form;
        delete Events;
    }

    // Saves the editor's picture under Name and returns a second grab as a bitmap the caller owns.
    // The bitmap is a snapshot, so after a change that should be visible it has to be taken again.
    std::unique_ptr<TBitmap> Grab(const std::string& Name)
    {
        GrabToPng(Edit, ArtefactFile(Name));
        return GrabImage(Edit);
    }
    // Top pixel of a row in the client area. With TopLine at 1, row 3 starts at two text heights.
    // Row means a visible row, so lines hidden in a fold are not counted.
    int RowY(int Row) const { return (Row - Edit->TopLine()) * Edit->TextHeight(); }

    TForm* Form = nullptr;
    TCusEditor* Edit = nullptr;
    TEditorEvents* Events = nullptr;
    TEdit* Other = nullptr;
};

} // namespace

TEST_F(Editor, StartsWithTheTemplateMetrics)
{
    // An editor without owner or parent, which shows the starting values before a form or a layout
    // touches them.
    TCusEditor Alone(nullptr);
    EXPECT_EQ(Alone.CharWidth(), 8);
    // 31 for the gutter, 11 for the fold column and 4 more give 46, the left side of EditRect seen
    // below; the text starts 2 pixels after that.
    EXPECT_EQ(Alone.TextOffset(), 48);
    EXPECT_EQ(Alone.GutterRect(), (TRect{0, 0, 31, 150}));
    EXPECT_EQ(Alone.CollapseRect(), (TRect{31, 0, 42, 150}));
    EXPECT_EQ(Alone.Font().Name(), "Courier New");
    EXPECT_EQ(Alone.LineCount(), 1);
    EXPECT_EQ(Alone.TabSize(), 5);
    EXPECT_TRUE(Alone.ExpandTabs());
    // On a form: the layout follows the client area, inside the sunken edge.
    EXPECT_EQ(Edit->EditRect().Left, 31 + 11 + 4);
    EXPECT_EQ(Edit->TextOffset(), 48);
    // The sunken edge takes 2 pixels on each side, so 4 of the height.
    EXPECT_EQ(Edit->ClientHeight(), 300 - 4);
    // Integer division: a row that fits only in part at the bottom does not count.
    EXPECT_EQ(Edit->LinesInWindow(), (300 - 4) / Edit->TextHeight());
}

TEST_F(Editor, CaretRowIsClampedAndAnnouncedOnlyWhenItMoves)
{
    Edit->SetText("a\nb\nc");
    Edit->OnSelectionChange = TNotifyEvent(Events, &TEditorEvents::SelectionChange);
    // The cases build on each other, each starting from the row the last one left. Writing 0 gives
    // row 1, where the caret already is, so no event; writing 9 in three lines gives 3, again
    // without a move.
    const struct
    {
        int Write;
        int Row;
        int Events;
    } Cases[] = {{0, 1, 0}, {3, 3, 1}, {9, 3, 0}, {2, 2, 1}, {2, 2, 0}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Write);
        // Set back for each case, so the count belongs to that single write.
        Events->Selections = 0;
        Edit->SetCaretY(C.Write);
        EXPECT_EQ(Edit->CaretY(), C.Row);
        EXPECT_EQ(Events->Selections, C.Events);
    }
    Events->Selections = 0;
    // The column behaves differently from the row: writing the value it already has is still
    // announced.
    Edit->SetCaretX(Edit->CaretX());
    EXPECT_EQ(Events->Selections, 1);
    // Columns below 1 become 1. There is no matching limit at the end of the line, as the next
    // test places the caret beyond it.
    Edit->SetCaretX(-4);
    EXPECT_EQ(Edit->CaretX(), 1);
}

TEST_F(Editor, CaretPixelPadsAShortRow)
{
    // Three characters with the caret at column 10: the nine columns before it are the text and
    // six blanks, so 9 * 8 = 72 pixels from the text offset.
    Edit->SetText("abc");
    Edit->SetCaretX(10);
    TBitmap B;
    // The bitmap has to measure with the editor's font, otherwise its text widths would belong to
    // another one.
    B.Canvas().Font().Assign(&Edit->Font());
    EXPECT_EQ(Edit->CaretPixelX(), Edit->TextOffset() + B.Canvas().TextWidth("abc      "));
    EXPECT_EQ(Edit->CaretPixelX(), Edit->TextOffset() + 9 * 8); // the glyphs are 8 pixels wide
    Edit->SetCaretX(1);
    EXPECT_EQ(Edit->CaretPixelX(), Edit->TextOffset());
}

TEST_F(Editor, GutterGrowsWithTheLineCountAndNeverNarrows)
{
    TBitmap B;
    B.Canvas().Font().Assign(&Edit->Font());
    // The gutter does not shrink by itself, so it starts at 0 here; the width measured below then
    // comes from the line numbers and not from the default.
    Edit->SetGutterWidth(0);
    Edit->SetText("1\n2\n3\n4\n5\n6\n7\n8\n9");
    Edit->SetShowLineNumber(true);
    // Nine lines need one digit, which asks for at least three character widths but fewer than
    // five. The tenth line brings the second digit and at least five.
    EXPECT_GE(Edit->GutterWidth(), B.Canvas().TextWidth("999"));
    EXPECT_LT(Edit->GutterWidth(), B.Canvas().TextWidth("99999"));
    Edit->Lines()->Add("10");
    // The line is added through the list, and the width is brought up to date here before it is
    // measured.
    Edit->UpdateGutterWidth();
    EXPECT_GE(Edit->GutterWidth(), B.Canvas().TextWidth("99999"));
    const int Wide = Edit->GutterWidth();
    // Back to a single line: the width stays, so the text does not jump sideways when the count
    // drops.
    Edit->SetText("1");
    EXPECT_EQ(Edit->GutterWidth(), Wide);
}

TEST_F(Editor, BookmarksMoveBetweenSlots)
{
    Edit->SetText("a\nb\nc");
    Edit->SetCaretY(2);
    Edit->ToggleBookmark(5);
    EXPECT_EQ(Edit->Bookmark(5), 2);
    // A row holds one bookmark: putting slot 3 on row 2 takes slot 5 away from it. Toggling the
    // same slot again clears it, and 0 stands for a slot that is not set.
    Edit->ToggleBookmark(3);
    EXPECT_EQ(Edit->Bookmark(3), 2);
    EXPECT_EQ(Edit->Bookmark(5), 0);
    Edit->ToggleBookmark(3);
    EXPECT_EQ(Edit->Bookmark(3), 0);
    Edit->ToggleBookmark(1);
    Edit->SetCaretY(3);
    Edit->GotoBookmark(1);
    EXPECT_EQ(Edit->CaretY(), 2);
}

TEST_F(Editor, AttributesFollowDeletedAndInsertedLines)
{
    Edit->SetText("0\n1\n2\n3\n4\n5\n6\n7");
    // The row number serves as a tag in place of a real object pointer; the test does not follow
    // it.
    for (int Row : {5, 7})
        Edit->getLineAttribute(Row)->SetData(reinterpret_cast<TObject*>(static_cast<std::intptr_t>(Row)));
    // Index 4 is row 5. Its attribute goes with the line, and the one on row 7 moves up to 6.
    Edit->Lines()->Delete(4);
    // Checked with ASSERT because the next line dereferences the first entry.
    ASSERT_EQ(Edit->AttributeCount(), 1);
    EXPECT_EQ(Edit->getAttribute(0)->Row(), 6);
    // Creates an attribute on row 5. The insertion at index 4 then pushes both down, 5 to 6 and 6
    // to 7, and the entries are found in row order although the lower one was made last.
    Edit->getLineAttribute(5);
    Edit->Lines()->Insert(4, "new");
    EXPECT_EQ(Edit->getAttribute(0)->Row(), 6);
    EXPECT_EQ(Edit->getAttribute(1)->Row(), 7);
    // An index past the end gives null, so callers can probe without checking the count.
    EXPECT_EQ(Edit->getAttribute(5), nullptr);
}

TEST_F(Editor, LineTextRespectsProtectedAttributes)
{
    Edit->SetText("a\tb\nkeep");
    Edit->SetCaretY(1);
    // Tabs are expanded to stops of five columns: "a" fills column 1 and the tab becomes four
    // blanks, up to column 5.
    EXPECT_EQ(Edit->LineText(), "a    b");
    Edit->SetCaretY(2);
    TedtLineAttribute* A = Edit->getLineAttribute(2);
    A->SetMustClear(true);
    A->SetAReadOnly(true);
    // AReadOnly makes this write have no effect on the line. It does not raise an error, so a
    // caller learns of it only by reading the text.
    Edit->SetLineText("changed");
    EXPECT_EQ(Edit->Lines()->Strings(1), "keep");
    A->SetAReadOnly(false);
    // With the protection off the write succeeds, and MustClear removes the attribute together
    // with the old text. The pointer A must not be used after this.
    Edit->SetLineText("changed");
    EXPECT_EQ(Edit->Lines()->Strings(1), "changed");
    EXPECT_EQ(Edit->FindAttribute(2), nullptr);
    // getLineAttribute creates what FindAttribute has just reported as absent. LReadOnly is the
    // flag that IsRowReadOnly answers for.
    Edit->getLineAttribute(2)->SetLReadOnly(true);
    EXPECT_TRUE(Edit->IsRowReadOnly(2));
    EXPECT_FALSE(Edit->IsRowReadOnly(1));
}

TEST_F(Editor, FoldsOfPascalBlocksAndXmlElements)
{
    Edit->SetDefParser(prsPAS);
    Edit->SetText("procedure P;\nbegin\n  x := 1;\n  y := 2;\nend;\nz");
    EXPECT_TRUE(Edit->Lines_().getLineFlags(1).Contains(lfBlockStart));
    EXPECT_TRUE(Edit->Lines_().getLineFlags(4).Contains(lfBlockEnd));
    EXPECT_TRUE(Edit->Lines_().getLineFlags(2).Empty());

    Edit->ToggleFold(2);
    EXPECT_EQ(Edit->Lines_().RowToLine(2), 4);
    Edit->ToggleFold(2);
    EXPECT_EQ(Edit->Lines_().RowToLine(2), 2);
    // With -1 no single row is meant: the block is folded again, and CollapseInitialState reports
    // it.
    Edit->ToggleFold(-1);
    EXPECT_TRUE(Edit->CollapseInitialState());
    EXPECT_EQ(Edit->Lines_().RowToLine(2), 4);

    Edit->SetDefParser(prsXML);
    Edit->SetText("<a>\n<b/>\n</a>");
    EXPECT_TRUE(Edit->Lines_().getLineFlags(0).Contains(lfBlockStart));
    // An element closed in its own tag opens and closes on one line, which leaves no flag.
    EXPECT_TRUE(Edit->Lines_().getLineFlags(1).Empty());
    EXPECT_TRUE(Edit->Lines_().getLineFlags(2).Contains(lfBlockEnd));
}

TEST_F(Editor, IncrementalRescanEqualsAFullScan)
{
    Edit->SetDefParser(prsPAS);
    Edit->SetText("unit U;\nbegin\n  a;\n  b;\nend;\nc;\nd;\nbegin\nend;");
    const struct
    {
        const char* Case;
        // This member shares its name with the fixture's editor: in the loop C.Edit is the step
        // and Edit the control it works on.
        std::function<void(TStrings&)> Edit;
    } Cases[] = {
        {"open a brace comment", [](TStrings& L) { L.SetStrings(2, "  { a;"); }},
        {"close it further down", [](TStrings& L) { L.SetStrings(5, "} c;"); }},
        {"insert inside the comment", [](TStrings& L) { L.Insert(3, "begin"); }},
        {"delete inside the comment", [](TStrings& L) { L.Delete(3); }},
        {"insert after the comment", [](TStrings& L) { L.Insert(7, "{"); }},
        {"delete the opening line", [](TStrings& L) { L.Delete(2); }},
        {"append", [](TStrings& L) { L.Add("begin { x"); }},
        {"load within an update",
         [](TStrings& L) {
             // Two lines are added inside one update, so the stored state has to be right once
             // EndUpdate has run, not after each line.
             L.BeginUpdate();
             L.Add("(* y");
             L.Add("end *) end;");
             L.EndUpdate();
         }},
        {"set the text", [](TStrings& L) { L.SetText("{\nbegin\n}\nbegin\nend;"); }},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Case);
        C.Edit(*Edit->Lines());
        // Compared after each step; a rescan that stops too early would leave stale ranges on the
        // lines below the edit.
        EXPECT_EQ(Stored(*Edit), FullScan(*Edit));
    }

    Edit->SetDefParser(prsXML);
    // Here one tag is spread over two lines, so the state to carry on is that of an unfinished tag
    // instead of a comment.
    Edit->SetText("<a>\n<b x='1'\n/>\n</a>");
    Edit->Lines()->SetStrings(1, "<b");
    EXPECT_EQ(Stored(*Edit), FullScan(*Edit));
    Edit->Lines()->SetStrings(2, "x='2'/>");
    EXPECT_EQ(Stored(*Edit), FullScan(*Edit));
}

TEST_F(Editor, WritingTheParserRescansTheLoadedText)
{
    Edit->SetText("<a>\n{ x\n</a>");
    // The text is loaded before the tokenizer is chosen, so this call has to scan lines that are
    // already there. The first line opens a block as XML and loses that flag when read as Pascal.
    Edit->SetDefParser(prsXML);
    EXPECT_EQ(Stored(*Edit), FullScan(*Edit));
    EXPECT_TRUE(Edit->Lines_().getLineFlags(0).Contains(lfBlockStart));
    Edit->SetDefParser(prsPAS);
    EXPECT_EQ(Stored(*Edit), FullScan(*Edit));
    EXPECT_FALSE(Edit->Lines_().getLineFlags(0).Contains(lfBlockStart));
    EXPECT_NE(Edit->Lines_().GetRange(2), 0u); // inside the brace comment
}

TEST_F(Editor, CaretInViewCentresAFarRow)
{
    std::string Text;
    for (int I = 1; I <= 100; ++I)
        Text += "line " + std::to_string(I) + "\n";
    Edit->SetText(Text);
    // With 18 lines in the window Half is 9, and row 60 brings the top to 60 - 9 + 1 = 52.
    const int Half = Edit->LinesInWindow() / 2;
    Edit->SetCaretY(60);
    Edit->CaretInView();
    EXPECT_EQ(Edit->TopLine(), 60 - Half + 1);
    // Near the start the same formula would give a top row below 1, so it is held at 1.
    Edit->SetCaretY(2);
    Edit->CaretInView();
    EXPECT_EQ(Edit->TopLine(), 1);
    // The top row is limited by the number of lines, not by the last full page, so the last line
    // may stand alone at the top.
    Edit->SetTopLine(500);
    EXPECT_EQ(Edit->TopLine(), Edit->LineCount());
}

TEST_F(Editor, ScrollRequestsAndTheWheel)
{
    std::string Text;
    for (int I = 1; I <= 100; ++I)
        Text += "x\n";
    Edit->SetText(Text);
    const int Page = Edit->LinesInWindow();
    // Each request starts from the top row the one before it left: 1, 2, 2 + Page, 1 + Page, 1,
    // and so on. SB_ENDSCROLL leaves the row as it is.
    const struct
    {
        unsigned Request;
        int Pos;
        int Top;
    } Cases[] = {{SB_LINEDOWN, 0, 2}, {SB_PAGEDOWN, 0, 2 + Page}, {SB_LINEUP, 0, 1 + Page}, {SB_PAGEUP, 0, 1},
                 {SB_THUMBTRACK, 40, 40}, {SB_BOTTOM, 0, Edit->LineCount()}, {SB_TOP, 0, 1}, {SB_ENDSCROLL, 0, 1}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Request);
        // As in the Windows message, the request sits in the low 16 bits and the thumb position in
        // the high ones. For the thumb case that is 5 | (40 << 16) = 2621445.
        Edit->Perform(WM_VSCROLL, static_cast<WPARAM>(C.Request | (static_cast<unsigned>(C.Pos) << 16)), 0);
        EXPECT_EQ(Edit->TopLine(), C.Top);
    }
    Edit->Perform(WM_HSCROLL, SB_LINERIGHT, 0);
    EXPECT_EQ(Edit->LeftChar(), 2);
    Edit->Perform(WM_HSCROLL, SB_LEFT, 0);
    EXPECT_EQ(Edit->LeftChar(), 1);
    // SB_RIGHT leaves the first column at 1; this direction has no end to jump to, unlike
    // SB_BOTTOM.
    Edit->Perform(WM_HSCROLL, SB_RIGHT, 0);
    EXPECT_EQ(Edit->LeftChar(), 1);

    Edit->SetCaretY(3);
    // One notch down moves the view by one line. Of the two notches up the second has nowhere to
    // go, and the caret stays on row 3 throughout.
    MouseWheelAt(Edit, 100, 50, -1);
    EXPECT_EQ(Edit->TopLine(), 2);
    MouseWheelAt(Edit, 100, 50, 1);
    MouseWheelAt(Edit, 100, 50, 1);
    EXPECT_EQ(Edit->TopLine(), 1);
    EXPECT_EQ(Edit->CaretY(), 3);
}

TEST_F(Editor, CaretStateRoundTrips)
{
    Edit->SetText("abc\ndef\nghi");
    Edit->SetCaretX(3);
    Edit->SetCaretY(2);
    const std::string State = Edit->CaretState();
    // The state is a string of numbers, each followed by a colon, with the column before the row.
    // Text in place of a number raises EConvertError when it is restored.
    EXPECT_EQ(State, "3:2:1:");
    Edit->CaretAtBegining();
    Edit->RestoreCaretState(State);
    EXPECT_EQ(Edit->CaretX(), 3);
    EXPECT_EQ(Edit->CaretY(), 2);
    EXPECT_THROW(Edit->RestoreCaretState("x:1:1:"), EConvertError);
}

TEST_F(Editor, AnUndoGroupRevertsWholeAndReturnsTheCaret)
{
    Edit->SetText("abc\ndef");
    Edit->SetCaretY(2);
    // The two edits up to EndUndoGroup form one undo step. Painting is locked while the group is
    // open, so each Begin needs its End or the view stays frozen.
    Edit->BeginUndoGroup();
    EXPECT_TRUE(Edit->PaintLocked());
    Edit->Lines()->SetStrings(0, "x");
    Edit->Lines()->Insert(1, "y");
    Edit->EndUndoGroup();
    EXPECT_FALSE(Edit->PaintLocked());
    EXPECT_TRUE(Edit->Modified());
    EXPECT_TRUE(Edit->CanUndo());
    Edit->SetCaretY(1);
    // Undo changes the text and returns the caret state that belongs to it; applying that state is
    // left to the caller. The caret goes back to row 2, where it stood when the group began,
    // although it has moved to row 1 since.
    Edit->RestoreCaretState(Edit->Lines_().Undo());
    // Text ends each line with CRLF, the last one included, whatever line breaks went in.
    EXPECT_EQ(Edit->Text(), "abc\r\ndef\r\n");
    EXPECT_EQ(Edit->CaretY(), 2);
}

TEST_F(Editor, TraceTellsPaintsAndResizes)
{
    auto* Trace = new TListBox(Form);
    Trace->SetParent(Form);
    Edit->SetTrace(Trace);
    Edit->SetBounds(0, 0, 300, 200);
    ProcessEvents();
    // The image is not used; the grab is there to make the editor paint, which writes the paint
    // lines to the list.
    GrabImage(Edit);
    bool Sized = false, Painted = false, Rows = false;
    for (int I = 0; I < Trace->Items()->Count(); ++I) {
        const std::string S = Trace->Items()->Strings(I);
        // Results are gathered with |= since neither the number nor the order of the messages is
        // fixed. The two checks after this one compare only the start of a message, as more may
        // follow it.
        Sized |= S == "WMSize WxH:300x200";
        // The client area, inside the sunken edge.
        Painted |= S.rfind("Paint Client WxH:296x196 Clip:0,0,296,196", 0) == 0;
        Rows |= S.rfind("TopLine:0 LinesinWindow:", 0) == 0;
    }
    EXPECT_TRUE(Sized);
    EXPECT_TRUE(Painted);
    EXPECT_TRUE(Rows);
    // Detached before the form and its list box are deleted.
    Edit->SetTrace(nullptr);
}

// ---------------------------------------------------------------- painting

TEST_F(Editor, PaintsLineNumbersDotsAndBookmarks)
{
    std::string Text;
    for (int I = 1; I <= 12; ++I)
        Text += "x\n";
    Edit->SetText(Text);
    Edit->SetShowLineNumber(true);
    Edit->SetCaretY(7);
    Edit->ToggleBookmark(7);
    Edit->ToggleBookmark(2);
    // The caret ends on row 12, away from the rows whose pixels are read.
    Edit->SetCaretY(12);
    auto Image = Grab("editor-gutter.png");
    const TRect G = Edit->GutterRect();
    const int H = Edit->TextHeight();
    // Middle of the gutter. Colours read from the canvas have blue in the high byte and red in the
    // low one, so 0x0000FF is red.
    const int MX = G.Left + G.Width() / 2;
    // Row 1: a dot at the middle; row 5: a number, so no dot-only middle.
    EXPECT_EQ(Image->Canvas().Pixels(MX, RowY(1) + H / 2), 0x000000);
    EXPECT_EQ(Image->Canvas().Pixels(MX, RowY(1) + 2), 0xE7E7E7);
    // The bookmark of row 7 is red on the left of the gutter.
    EXPECT_EQ(Image->Canvas().Pixels(G.Left + 11, RowY(7) + H - 1), 0x0000FF);
    EXPECT_EQ(Image->Canvas().Pixels(G.Left + 11, RowY(6) + H / 2), 0xE7E7E7);
    // Text after loading shows no change bar.
    EXPECT_EQ(Image->Canvas().Pixels(Edit->CollapseRect().Right + 1, RowY(3) + H / 2), 0xEFEBEF);
    // The right edge, at column 80 unless told otherwise at the next layout.
    EXPECT_EQ(Edit->RightEdge(), 80);
    Edit->SetRightEdge(30);
    // The new column counts from the next layout, so it is asked for before the second grab.
    Edit->RecalcLayout();
    Image = Grab("editor-right-edge.png");
    // Column 30 lies 30 * 8 = 240 pixels right of the text start. Row 10 holds a single letter, so
    // no glyph covers the line there.
    EXPECT_EQ(Image->Canvas().Pixels(Edit->TextOffset() + 30 * 8, RowY(10) + 1), 0xC0C0C0);
}

TEST_F(Editor, PaintsAttributesAndTheCurrentRow)
{
    Edit->SetText("a\nb\nc\nd");
    Edit->getLineAttribute(2)->SetColor(clWhite);
    Edit->getLineAttribute(2)->SetbkColor(clMaroon);
    Edit->getLineAttribute(3)->SetReversed(true);
    // The caret waits on row 4, so its row does not mix with the two rows that carry attributes.
    Edit->SetCaretY(4);
    auto Image = Grab("editor-attributes.png");
    const int H = Edit->TextHeight();
    // Two pixels from the right side, far from the one-letter text: the background fills the row
    // to its end, not just behind the characters.
    EXPECT_EQ(Image->Canvas().Pixels(Edit->ClientWidth() - 2, RowY(2) + H / 2), clMaroon);
    EXPECT_EQ(Image->Canvas().Pixels(Edit->TextOffset() + 30, RowY(2) + H / 2), clMaroon);
    // Reversed: the background of the token is the text colour (black).
    EXPECT_EQ(Image->Canvas().Pixels(Edit->TextOffset() + 7, RowY(3) + 1), 0x000000);
    // The caret row without the focus keeps the control's colour.
    EXPECT_EQ(Image->Canvas().Pixels(Edit->ClientWidth() - 2, RowY(4) + H / 2), 0xFFFFFF);
    // With the focus the caret row gets a colour of its own. The events are processed and the
    // focus confirmed first, otherwise the grab could still show the unfocused look.
    Edit->SetFocus();
    ProcessEvents();
    ASSERT_TRUE(Edit->Focused());
    Image = Grab("editor-current-row.png");
    EXPECT_EQ(Image->Canvas().Pixels(Edit->ClientWidth() - 2, RowY(4) + H / 2), 0xFEEEDD);
}

TEST_F(Editor, PaintsAFoldedBlockAndChangeBars)
{
    Edit->SetDefParser(prsPAS);
    Edit->SetText("begin\n  a;\n  b;\nend;\nlast");
    Edit->ToggleFold(1);
    Edit->Lines()->SetStrings(4, "changed");
    Edit->Lines()->Insert(5, "inserted");
    auto Image = Grab("editor-fold.png");
    const int H = Edit->TextHeight();
    const TRect F = Edit->CollapseRect();
    // The plus box of the folded row is framed in red.
    EXPECT_EQ(Image->Canvas().Pixels(F.Left + 1, RowY(1) + H / 2), 0x0000FF);
    // Directly below: the closing row, a tick to the right at mid-height.
    EXPECT_EQ(Image->Canvas().Pixels(F.Right - 2, RowY(2) + H / 2), 0x808080);
    // Change bars: green for the changed line (row 3), yellow for the inserted one (row 4).
    EXPECT_EQ(Image->Canvas().Pixels(F.Right + 1, RowY(3) + H / 2), 0x008000);
    // 0x00FFFF is red plus green in this byte order, hence yellow.
    EXPECT_EQ(Image->Canvas().Pixels(F.Right + 1, RowY(4) + H / 2), 0x00FFFF);
}

TEST_F(Editor, PaintsTheSelectionAndTheBracketMatch)
{
    Edit->SetText("aaaa\nbbbb\ncccc\nf(a[1])");
    Edit->SelectedColor()->SetBG(0x00FF00);
    Edit->SelectedColor()->SetFG(0x000000);
    // Points hold the column in X and the row in Y. The block runs from column 2 of row 1 to just
    // before column 3 of row 3.
    Edit->SetBlockBegin(TPoint{2, 1});
    Edit->SetBlockEnd(TPoint{3, 3});
    auto Image = Grab("editor-selection.png");
    const int H = Edit->TextHeight();
    // The middle row is filled whole in the selection colour, and no mark in the gutter.
    EXPECT_EQ(Image->Canvas().Pixels(Edit->ClientWidth() - 2, RowY(2) + H / 2), 0x00FF00);
    // 8 * 2 + 1 falls into the third character of row 1, inside the block. The next check takes
    // the first character, which lies before it.
    EXPECT_EQ(Image->Canvas().Pixels(Edit->TextOffset() + 8 * 2 + 1, RowY(1) + 1), 0x00FF00);
    EXPECT_EQ(Image->Canvas().Pixels(Edit->TextOffset() + 1, RowY(1) + 1), 0xFFFFFF);

    Edit->SetBlockBegin(TPoint{2, 4});
    Edit->SetCaretY(4);
    Edit->SetCaretX(2);
    // Two pairs of column and row: the opening bracket at column 2 and its partner at column 7.
    // The inner square brackets are passed over.
    EXPECT_EQ(Edit->CaretHighlight(), (std::array<int, 4>{2, 4, 7, 4}));
    Image = Grab("editor-bracket.png");
    EXPECT_EQ(Image->Canvas().Pixels(Edit->TextOffset() + 8 * 1 + 1, RowY(4) + 1), 0x0000FF);
    EXPECT_EQ(Image->Canvas().Pixels(Edit->TextOffset() + 8 * 6 + 1, RowY(4) + 1), 0x0000FF);
    // Column 3 holds a letter, so there is nothing to match and the four numbers are zero.
    Edit->SetCaretX(3);
    EXPECT_EQ(Edit->CaretHighlight(), (std::array<int, 4>{}));
}

// ---------------------------------------------------------------- selection, words and mouse

TEST_F(Editor, SelectionTextAndPositions)
{
    Edit->SetText("ab\nc");
    Edit->SelectAll();
    EXPECT_EQ(Edit->BlockBegin(), (TPoint{1, 1}));
    // The end point lies one past the last character: "c" is column 1 of row 2, so the end is
    // column 2.
    EXPECT_EQ(Edit->BlockEnd(), (TPoint{2, 2}));
    EXPECT_EQ(Edit->SelText(), "ab\r\nc");

    Edit->SetText("abcd\nxyz");
    Edit->SetBlockBegin(TPoint{3, 1});
    Edit->SetBlockEnd(TPoint{2, 2});
    EXPECT_EQ(Edit->SelText(), "cd\r\nx");
    // SelStart counts from 0, and a line break counts as two characters: "cd", the break and "x"
    // make 2 + 2 + 1 = 5.
    EXPECT_EQ(Edit->SelStart(), 2);
    EXPECT_EQ(Edit->SelLength(), 5);
    int Line = 0, Column = 0;
    Edit->OffsetToLineCol(7, Line, Column);
    EXPECT_EQ(Line, 2);
    EXPECT_EQ(Column, 0);

    // Counted from 0, position 7 is the second character of row 2, one further than the same
    // number in the call above.
    Edit->SetSelStart(7);
    Edit->SetSelLength(1);
    EXPECT_EQ(Edit->BlockBegin(), (TPoint{2, 2}));
    EXPECT_EQ(Edit->SelText(), "y");
    Edit->SetSelStart(1);
    Edit->SetSelLength(6);
    EXPECT_EQ(Edit->SelText(), "bcd\r\nx");
    // Reversed points read in text order.
    Edit->SetBlockBegin(TPoint{3, 2});
    Edit->SetBlockEnd(TPoint{2, 1});
    EXPECT_EQ(Edit->BlockBegin(), (TPoint{2, 1}));
    Edit->UnSelect();
    EXPECT_FALSE(Edit->HasSelection());
}

TEST_F(Editor, WordsAndDoubleClick)
{
    Edit->SetText("Get(1, 2).Value\na_bc d\nGet(1, x");
    // The walk to the left accepts the characters used for completion and passes over a closed
    // pair of brackets, so the call before ".Value" belongs to the result. With the bracket still
    // open, as on row 3, it stops at "x".
    EXPECT_EQ(Edit->WordAt(11, 1, CompletionBackChars(), IdentifierChars(), false), "Get(1, 2).Value");
    EXPECT_EQ(Edit->WordAt(8, 3, CompletionBackChars(), IdentifierChars(), false), "x");
    // The column comes first, then the row. Column 0 and a row past the end give an empty string
    // instead of an error.
    EXPECT_EQ(Edit->WordAt(0, 1, IdentifierChars(), IdentifierChars(), false), "");
    EXPECT_EQ(Edit->WordAt(1, 9, IdentifierChars(), IdentifierChars(), false), "");
    EXPECT_EQ(Edit->WordAtCaret(3, 2), "a_bc");

    const int H = Edit->TextHeight();
    // The position is inside the third character, "b". A double click stops at the underscore and
    // selects "bc", while WordAtCaret treats the underscore as part of the word.
    DoubleClickControlAt(Edit, Edit->TextOffset() + 2 * 8 + 3, RowY(2) + H / 2);
    EXPECT_EQ(Edit->SelText(), "bc");
    EXPECT_EQ(Edit->SelectWordAtCaret(3, 2), "a_bc");
    EXPECT_EQ(Edit->SelText(), "a_bc");
}

TEST_F(Editor, MouseOnWordReportsTheStartingPoint)
{
    // The delayed event needs this unit running. The mark is kept so that StopUnits at the end
    // stops what was started here.
    const std::size_t Mark = StartUnits({&UnitGDelays});
    Edit->SetText("alpha beta");
    Edit->OnMouseOnWord = TMouseOnWordEvent(Events, &TEditorEvents::MouseOnWord);
    const int Y = RowY(1) + 3;
    MouseMoveAt(Edit, Edit->TextOffset() + 2 * 8, Y);
    // The pointer has already moved on to "beta" when the delay ends, yet the word reported is the
    // one under the first position.
    MouseMoveAt(Edit, Edit->TextOffset() + 7 * 8, Y);
    // Waits in steps of 20 ms for at most about 2 seconds and leaves as soon as a word arrives,
    // handling events in between so that the delay can fire.
    for (int I = 0; I < 100 && Events->Words.empty(); ++I) {
        QThread::msleep(20);
        ProcessEvents();
    }
    EXPECT_EQ(Events->Words, std::vector<std::string>{"alpha"});
    StopUnits(Mark);
}

TEST_F(Editor, DraggingAboveTheWindowScrollsUp)
{
    std::string Text;
    for (int I = 1; I <= 100; ++I)
        Text += "row\n";
    Edit->SetText(Text);
    Edit->SetTopLine(50);
    const int X = Edit->TextOffset() + 4;
    MousePressAt(Edit, X, 5);
    // The left button has to be passed as held for the move to count as a drag. Far above the
    // window the view moves by a whole page, just above it by one row.
    MouseMoveAt(Edit, X, -20, TShiftState{ssLeft});
    EXPECT_EQ(Edit->TopLine(), 50 - Edit->LinesInWindow());
    const int Top = Edit->TopLine();
    MouseMoveAt(Edit, X, -5, TShiftState{ssLeft});
    EXPECT_EQ(Edit->TopLine(), Top - 1);
    EXPECT_EQ(Edit->CaretY(), Top - 1);
    // Dragging upwards extends the block at its beginning, so the caret and the start of the block
    // are on the same row.
    EXPECT_EQ(Edit->BlockBegin().Y, Top - 1);
    MouseReleaseAt(Edit, X, -5);
}

TEST_F(Editor, GutterAndFoldClicksAndMenus)
{
    Edit->SetDefParser(prsPAS);
    Edit->SetText("begin\nx;\nend;\nlast");
    Edit->OnGutterClick = TGutterEvent(Events, &TEditorEvents::GutterClick);
    const int H = Edit->TextHeight();
    // An x of 5 lies in the gutter and reports the row to the handler; the fold column beside it
    // toggles the block instead.
    ClickControlAt(Edit, 5, RowY(2) + 2);
    EXPECT_EQ(Events->GutterRows, std::vector<int>{2});
    ClickControlAt(Edit, Edit->CollapseRect().Left + 3, RowY(1) + H / 2);
    EXPECT_TRUE(Edit->Lines_().getLineFlags(0).Contains(lfBlockCollapsed));

    auto* Gutter = new TPopupMenu(Form);
    auto* Main = new TPopupMenu(Form);
    Edit->SetGutterPopupMenu(Gutter);
    Edit->SetPopupMenu(Main);
    // The place decides on the menu: none in the fold column, the gutter's own at x = 5 and the
    // general one over the text. Each menu shown is closed before the next request.
    ContextMenuRequestAt(Edit, Edit->CollapseRect().Left + 3, 5);
    EXPECT_EQ(Edit->NextPopupMenu(), nullptr);
    ContextMenuRequestAt(Edit, 5, 5);
    EXPECT_EQ(Edit->NextPopupMenu(), Gutter);
    Gutter->CloseMenu();
    ContextMenuRequestAt(Edit, 200, 5);
    EXPECT_EQ(Edit->NextPopupMenu(), Main);
    Main->CloseMenu();

    // The hint follows the pointer: it is set while the mouse is over the gutter of that row and
    // emptied once it is over the text.
    Edit->getLineAttribute(2)->SetGutterHint("a hint");
    MouseMoveAt(Edit, 5, RowY(2) + 2);
    EXPECT_EQ(Edit->Hint(), "a hint");
    MouseMoveAt(Edit, 200, RowY(2) + 2);
    EXPECT_EQ(Edit->Hint(), "");
}

TEST(EditorForm, AStoredDescriptionHoldsAnEditor)
{
    const std::string Binary = ObjectTextToBinary("object Copy: TForm\n"
                                                  "  object Source: TCusEditor\n"
                                                  "    Left = 0\n"
                                                  "    Top = 0\n"
                                                  "    Width = 300\n"
                                                  "    Height = 200\n"
                                                  "    ReadOnly = True\n"
                                                  "    ShowLineNumber = True\n"
                                                  "    DefParser = prsPAS\n"
                                                  "    TabSize = 3\n"
                                                  "    Lines.Strings = (\n"
                                                  "      'begin'\n"
                                                  "      'end;')\n"
                                                  "  end\n"
                                                  "end\n");
    TMemoryStream Input;
    Input.WriteBuffer(Binary.data(), Binary.size());
    // Writing left the position at the end; reading has to begin at the first byte.
    Input.SetPosition(0);
    auto Copy = std::make_unique<TForm>(nullptr);
    ReadComponent(Input, Copy.get());
    // The component belongs to the form that was read, so it is not deleted here. The cast gives
    // null for another class as well as for a missing name.
    auto* Source = dynamic_cast<TCusEditor*>(Copy->FindComponent("Source"));
    ASSERT_NE(Source, nullptr);
    EXPECT_TRUE(Source->ReadOnly());
    EXPECT_TRUE(Source->ShowLineNumber());
    EXPECT_EQ(Source->DefParser(), prsPAS);
    EXPECT_EQ(Source->TabSize(), 3);
    EXPECT_EQ(Source->Text(), "begin\r\nend;\r\n");
    // The fold flag shows that the lines were scanned with the tokenizer named in the description.
    EXPECT_TRUE(Source->Lines_().getLineFlags(0).Contains(lfBlockStart));
}

// ---------------------------------------------------------------- loading and saving

namespace {

// Writes the bytes unchanged, so a test decides itself about line breaks and encoding.
void WriteFile(const std::string& Name, std::string_view Bytes)
{
    TMemoryStream S;
    S.WriteBuffer(Bytes.data(), Bytes.size());
    S.SaveToFile(Name);
}

// Takes the length from the stream and not from a terminator, so zero bytes inside the file
// survive; the UTF-16 comparison needs that.
std::string ReadFile(const std::string& Name)
{
    TMemoryStream S;
    S.LoadFromFile(Name);
    return std::string(static_cast<const char*>(S.Memory()), static_cast<std::size_t>(S.Size()));
}

} // namespace

TEST_F(Editor, LoadingAPascalFile)
{
    const TTempFolder Temp;
    const std::string& Dir = Temp.Path();
    WriteFile(Dir + "/unit1.pas", "unit unit1;\r\nbegin\r\n  x;\r\nend.\r\n");
    // Old text, a moved caret, the modified flag and an attribute are set up first, so that the
    // load has something to reset.
    Edit->SetText("old\ntext");
    Edit->SetCaretY(2);
    Edit->SetModified(true);
    Edit->getLineAttribute(1)->SetColor(clRed);
    Edit->LoadFromFile(Dir + "/unit1.pas");
    // The tokenizer follows from the file's extension; the test does not choose it.
    EXPECT_EQ(Edit->Parser()->ParserType(), prsPAS);
    EXPECT_EQ(Edit->FileName(), Dir + "/unit1.pas");
    EXPECT_EQ(Edit->LineCount(), 4);
    EXPECT_EQ(Edit->CaretY(), 1);
    EXPECT_EQ(Edit->TopLine(), 1);
    EXPECT_FALSE(Edit->Modified());
    // The load itself is no undo step, so a user cannot undo back into the text of the former
    // file.
    EXPECT_FALSE(Edit->CanUndo());
    EXPECT_EQ(Edit->AttributeCount(), 0);
    for (int I = 0; I < Edit->LineCount(); ++I) {
        EXPECT_FALSE(Edit->Lines_().getLineFlags(I).Contains(lfModified));
        EXPECT_FALSE(Edit->Lines_().getLineFlags(I).Contains(lfInserted));
    }
    EXPECT_TRUE(Edit->Lines_().getLineFlags(1).Contains(lfBlockStart));
    EXPECT_EQ(Stored(*Edit), FullScan(*Edit));

    // Saving writes back in the encoding found and clears Modified.
    Edit->Lines()->SetStrings(2, "  y;");
    Edit->SetModified(true);
    Edit->SaveToFile(Dir + "/copy.pas");
    EXPECT_FALSE(Edit->Modified());
    EXPECT_EQ(ReadFile(Dir + "/copy.pas"), "unit unit1;\r\nbegin\r\n  y;\r\nend.\r\n");
    EXPECT_THROW(Edit->LoadFromFile(Dir + "/missing.pas"), Exception);
}

TEST_F(Editor, FormFilesGoThroughTheirBinaryForm)
{
    const TTempFolder Temp;
    const std::string& Dir = Temp.Path();
    const std::string Text = "object Form1: TForm\r\n  Left = 10\r\nend\r\n";
    TMemoryStream Binary;
    std::int64_t Fixup = 0;
    // The header is written before the size of the body is known. Fixup keeps what
    // FixupResourceHeader needs to complete it after the body, so the three steps have to stay in
    // this order.
    WriteResourceHeader(Binary, "FORM1", Fixup);
    const std::string Body = ObjectTextToBinary(Text);
    Binary.WriteBuffer(Body.data(), Body.size());
    FixupResourceHeader(Binary, Fixup);
    Binary.SaveToFile(Dir + "/form1.dfm");

    Edit->LoadFromFile(Dir + "/form1.dfm");
    EXPECT_EQ(Edit->Parser()->ParserType(), prsDFM);
    EXPECT_EQ(Edit->Lines()->Strings(0), "object Form1: TForm");
    Edit->SaveToFile(Dir + "/copy.dfm");
    TMemoryStream Copy;
    Copy.LoadFromFile(Dir + "/copy.dfm");
    // The saved copy again starts with the resource header, which has to be read before the
    // conversion to text can begin.
    ReadResHeader(Copy);
    TMemoryStream CopyText;
    ObjectBinaryToText(Copy, CopyText);
    EXPECT_NE(std::string(static_cast<const char*>(CopyText.Memory()), static_cast<std::size_t>(CopyText.Size()))
                  .find("Left = 10"),
              std::string::npos);

    // A form file kept as text is not in the binary form.
    WriteFile(Dir + "/text.dfm", Text);
    EXPECT_THROW(Edit->LoadFromFile(Dir + "/text.dfm"), Exception);
}

TEST_F(Editor, XmlStreamsShowAsTheWriterWritesThem)
{
    const std::string Xml = "<a>\n\t<b  x='1'/>\n\t<c>t</c>\n</a>";
    TStringStream In(Xml);
    Edit->LoadFromStream(In, prsXML);
    TxmlDocument Expected(nullptr);
    // The expected lines come from the same reader and writer applied to the same text, so the
    // test does not fix the layout by hand.
    LoadfromString(Expected, Xml);
    TStringList Lines;
    Lines.SetText(SaveToString(Expected, TxmlFormatOptions{xfoCRLF}));
    // An ASSERT, because the loop below uses one index for both lists.
    ASSERT_EQ(Edit->LineCount(), Lines.Count());
    for (int I = 0; I < Lines.Count(); ++I)
        EXPECT_EQ(Edit->Lines()->Strings(I), Lines.Strings(I));
    EXPECT_EQ(Edit->Parser()->ParserType(), prsXML);
    EXPECT_EQ(Stored(*Edit), FullScan(*Edit));

    // Not XML: the stream is shown as text, from where loading began, with the error.
    std::string BadText;
    // Looks for the first text the reader refuses instead of assuming which one that is; the check
    // after the loop makes sure there was one.
    for (const char* Candidate : {"<a x=\"1></a>", "<a><!-- </a>", "<a></b>", "<<>", "<a"}) {
        TxmlDocument Probe(nullptr);
        try {
            LoadfromString(Probe, Candidate);
        } catch (const Exception&) {
            BadText = Candidate;
            break;
        }
    }
    ASSERT_FALSE(BadText.empty());
    // Has to exist before the load, so that the error message is caught and counted instead of
    // waiting for a user.
    TScriptedDialogs Dialogs;
    TStringStream Bad(BadText);
    Edit->LoadFromStream(Bad, prsXML);
    EXPECT_EQ(Edit->Text(), BadText + "\r\n");
    ASSERT_EQ(Dialogs.Shown().size(), 1u);
}

TEST_F(Editor, LinesFromTextAndAppendedText)
{
    // CRLF, a lone LF and a lone CR each end a line. A break at the very end adds no empty line,
    // and an empty text gives no lines at all.
    const struct
    {
        const char* Text;
        std::vector<std::string> Lines;
    } Cases[] = {
        {"a\r\nb\nc", {"a", "b", "c"}},
        {"a\r\nb\nc\r\n", {"a", "b", "c"}},
        {"a\rb\n\nc", {"a", "b", "", "c"}},
        {"", {}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        Edit->SetLinesFromText(C.Text);
        std::vector<std::string> Got;
        for (int I = 0; I < Edit->LineCount(); ++I)
            Got.push_back(Edit->Lines()->Strings(I));
        EXPECT_EQ(Got, C.Lines);
    }
    Edit->SetDefParser(prsPAS);
    Edit->SetLinesFromText("{\r\nbegin\r\n}");
    EXPECT_EQ(Stored(*Edit), FullScan(*Edit));

    Edit->SetText("first");
    TedtDecoration Red;
    // Gives the remaining fields a defined value before the colour is set.
    Red.Initialize();
    Red.Color = clRed;
    // Returns the index of the first added line, 1 after the single line present. The three new
    // lines are rows 2 to 4, and each gets the decoration.
    EXPECT_EQ(Edit->AddText("x\r\ny\rz", Red), 1);
    EXPECT_EQ(Edit->LineCount(), 4);
    EXPECT_EQ(Edit->Lines()->Strings(2), "y");
    for (int Row : {2, 3, 4})
        EXPECT_EQ(Edit->FindAttribute(Row)->Color(), clRed);
    // Without a decoration no attribute is created, so FindAttribute has nothing for row 5.
    EXPECT_EQ(Edit->AddText("plain"), 4);
    EXPECT_EQ(Edit->FindAttribute(5), nullptr);
    // With nothing to add there is no first line, and -1 says so.
    EXPECT_EQ(Edit->AddText(""), -1);
    EXPECT_EQ(Stored(*Edit), FullScan(*Edit));
}

// ---------------------------------------------------------------- keyboard and editing commands

namespace {

std::vector<std::string> LinesOf(TCustomEditor& E)
{
    std::vector<std::string> Result;
    for (int I = 0; I < E.LineCount(); ++I)
        Result.push_back(E.Lines()->Strings(I));
    return Result;
}

} // namespace

// The same set-up with the focus in the editor, for tests that work through keys.
class EditorKeys : public Editor
{
protected:
    void SetUp() override
    {
        // The base part creates Edit, so it has to run before the focus can be moved.
        Editor::SetUp();
        Edit->SetFocus();
        ProcessEvents();
    }
    // Places the caret by column and row, both from 1.
    void At(int X, int Y)
    {
        Edit->SetCaretY(Y);
        Edit->SetCaretX(X);
    }
};

TEST_F(EditorKeys, TypedCharactersUndoOneAtATime)
{
    Edit->SetText("");
    TypeText(Edit, "xyz");
    EXPECT_EQ(Edit->Lines()->Strings(0), "xyz");
    // Each typed character is an undo step of its own: one undo removes just the "z" and puts the
    // caret after "xy", at column 3.
    PressKey(Edit, 'Z', TShiftState{ssCtrl});
    EXPECT_EQ(Edit->Lines()->Strings(0), "xy");
    EXPECT_EQ(Edit->CaretX(), 3);
}
TEST_F(EditorKeys, ToggleCommentOfText)
{
    // Each line is toggled by itself, so a mixed text swaps its marks instead of becoming uniform.
    // The result ends with a line break even if the input did not.
    EXPECT_EQ(TCustomEditor::ToggleComment("a\r\n//b"), "//a\r\nb\r\n");
}
TEST_F(EditorKeys, WordStartsEndWithThePositionAfterTheText)
{
    std::vector<int> Starts;
    TCustomEditor::WordStarts(U"ab cd", Starts, [](char32_t C) { return C == ' '; });
    // Positions count from 1; the last, 6, is the length 5 plus 1, so every word has a following
    // position to move to.
    EXPECT_EQ(Starts, (std::vector<int>{1, 4, 6}));
}
TEST_F(EditorKeys, DeletingSelectionsAndUndoingThem)
{
    Edit->SetText("abcd\nefgh\nijkl");
    PressKey(Edit, 'A', TShiftState{ssCtrl});
    PressKey(Edit, VK_DELETE);
    // An editor emptied by deleting keeps one empty line, which gives the caret a row to stand on.
    EXPECT_EQ(LinesOf(*Edit), std::vector<std::string>{""});
    // Deleting everything stays undoable.
    PressKey(Edit, 'Z', TShiftState{ssCtrl});
    EXPECT_EQ(LinesOf(*Edit), (std::vector<std::string>{"abcd", "efgh", "ijkl"}));

    // The block leaves "ab" of row 1 and "jkl" of row 3; they join into one line and the row
    // between disappears.
    Edit->SetBlockBegin(TPoint{3, 1});
    Edit->SetBlockEnd(TPoint{2, 3});
    Edit->DeleteSelection();
    EXPECT_EQ(LinesOf(*Edit), std::vector<std::string>{"abjkl"});
    EXPECT_EQ(Stored(*Edit), FullScan(*Edit));
}

TEST_F(EditorKeys, CtrlShiftDigitTogglesABookmark)
{
    Edit->SetText("a\nb");
    At(1, 2);
    PressKey(Edit, '4', TShiftState{ssCtrl, ssShift});
    EXPECT_EQ(Edit->Bookmark(4), 2);
}
TEST(EditorKeyHints, HeadingsCarryTheirMark)
{
    TStringList Hints;
    TCustomEditor::KeyHints(Hints);
    EXPECT_EQ(Hints.Strings(0), "Raccourcis clavier");
    // The value 1 in the object slot marks a heading. It is no address and must not be
    // dereferenced.
    EXPECT_EQ(Hints.Objects(0), reinterpret_cast<TObject*>(1));
    EXPECT_EQ(Hints.Strings(1), "");
    EXPECT_EQ(Hints.Strings(2), "Ctrl+C:Copie vers le presse papier");
    EXPECT_EQ(Hints.Strings(Hints.Count() - 1), "Ctrl+P:Affichage / expension des tabulations");
    // The cursor heading again after its two entries, its own empty line
    // and the empty line that ends the group.
    const int Last = Hints.Count() - 1;
    EXPECT_EQ(Hints.Strings(Last - 4), "Ctrl+Gauche:D\xC3\xA9placer au prochain mot \xC3\xA0 gauche");
    EXPECT_EQ(Hints.Strings(Last - 3), "D\xC3\xA9placement du curseur");
    EXPECT_EQ(Hints.Objects(Last - 3), reinterpret_cast<TObject*>(1));
    EXPECT_EQ(Hints.Strings(Last - 2), "");
    EXPECT_EQ(Hints.Strings(Last - 1), "");
}

// ---------------------------------------------------------------- find and replace

TEST_F(EditorKeys, FindNextNeverSelectsTheSameMatchTwice)
{
    Edit->SetText("xaxa\nax");
    // Ctrl+L repeats the stored search without a dialog, and Shift turns its direction.
    Edit->SetSearch("a", "", TSearchOptions());
    At(1, 1);
    std::vector<TPoint> Found;
    for (int I = 0; I < 3; ++I) {
        PressKey(Edit, 'L', TShiftState{ssCtrl});
        Found.push_back(Edit->BlockBegin());
    }
    EXPECT_EQ(Found, (std::vector<TPoint>{{2, 1}, {4, 1}, {1, 2}}));
    // Backward from the caret, which a forward find leaves after the match:
    // the match itself first, then the one before it.
    PressKey(Edit, 'L', TShiftState{ssCtrl, ssShift});
    EXPECT_EQ(Edit->BlockBegin(), (TPoint{1, 2}));
    PressKey(Edit, 'L', TShiftState{ssCtrl, ssShift});
    EXPECT_EQ(Edit->BlockBegin(), (TPoint{4, 1}));
    // Moves the caret behind the last match, so the next forward search has nothing left to find.
    PressKey(Edit, VK_END, TShiftState{ssCtrl});
    // No match further on: text, selection and caret stay.
    PressKey(Edit, 'L', TShiftState{ssCtrl});
    EXPECT_EQ(Edit->CaretX(), 3);
    EXPECT_EQ(Edit->CaretY(), 2);
    EXPECT_FALSE(Edit->HasSelection());
    EXPECT_EQ(Edit->Text(), "xaxa\r\nax\r\n");
}

TEST_F(EditorKeys, ReplaceAllAndItsConfirmation)
{
    TScriptedDialogs Dialogs;
    Edit->SetText("aa");
    // One answer is enough: after mrAll the remaining matches are replaced without another
    // question, so a single dialog is counted.
    Dialogs.Answers = {mrAll};
    Edit->SetSearch("a", "ba", TSearchOptions{stReplaceText, stConfirmReplace});
    At(1, 1);
    Edit->FindNext(false);
    // The replacement contains the searched letter. The search goes on behind the inserted "ba";
    // started inside it, it would keep finding its own output.
    EXPECT_EQ(Edit->Lines()->Strings(0), "baba");
    EXPECT_EQ(Dialogs.Shown().size(), 1u);

    // Backward, a replacement that holds the searched text is not met again.
    Edit->SetText("aa");
    Edit->SetSearch("a", "ba", TSearchOptions{stReplaceText});
    At(3, 1);
    Edit->FindNext(true);
    EXPECT_EQ(Edit->Lines()->Strings(0), "baba");

    // Cancel replaces nothing more and leaves the match selected.
    Dialogs.Clear();
    Edit->SetText("a a a");
    // Answers are used in the order given: the first match is replaced, the second, at column 3,
    // is refused and ends the run.
    Dialogs.Answers = {mrYes, mrCancel};
    Edit->SetSearch("a", "b", TSearchOptions{stReplaceText, stConfirmReplace});
    At(1, 1);
    Edit->FindNext(false);
    EXPECT_EQ(Edit->Lines()->Strings(0), "b a a");
    EXPECT_EQ(Edit->BlockBegin(), (TPoint{3, 1}));
    EXPECT_EQ(Edit->SelText(), "a");
}

TEST_F(Editor, FindTextCasesWordsAndFolds)
{
    const struct
    {
        const char* Text;
        const char* Search;
        TSearchOptions Options;
        // Position of the match counted from 1, or -1. Whole-word search passes over the "end"
        // inside "append" and finds the separate one at 8; ignoring case covers A to Z here but
        // not the accented letter.
        int Found;
    } Cases[] = {
        {"append end", "end", TSearchOptions{stWholeWord}, 8},
        {"append", "end", TSearchOptions{stWholeWord}, -1},
        {"xABC", "abc", TSearchOptions(), 2},
        {"xABC", "abc", TSearchOptions{stMatchCase}, -1},
        {"\xC3\x89", "\xC3\xA9", TSearchOptions(), -1},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        Edit->SetText(C.Text);
        EXPECT_EQ(Edit->FindText(C.Search, 1, C.Options, -1, -1), C.Found);
    }

    Edit->SetDefParser(prsPAS);
    Edit->SetText("begin\n  needle;\nend;");
    Edit->ToggleFold(1);
    int Pos = 1;
    // This form selects the match as well. The match lies in a folded block, which has to open, or
    // the selection would be on a hidden line.
    ASSERT_TRUE(Edit->FindText(Pos, "needle", TSearchOptions(), -1, -1));
    EXPECT_FALSE(Edit->Lines_().getLineFlags(0).Contains(lfBlockCollapsed));
    EXPECT_EQ(Edit->SelText(), "needle");
    EXPECT_EQ(Edit->BlockBegin(), (TPoint{3, 2}));
}

TEST_F(Editor, FindLineForAllOrOneOfTheWords)
{
    Edit->SetText("alpha\nbeta\nBeta alpha\nzeta");
    const std::vector<std::string> Words{"alpha", "beta"};
    // Without stMatchOneOf a line must hold all the words, and just row 3 does when case is
    // ignored. 0 means no line was found.
    EXPECT_EQ(Edit->FindLine(1, Words, TSearchOptions()), 3);
    EXPECT_EQ(Edit->FindLine(1, Words, TSearchOptions{stMatchCase}), 0);
    EXPECT_EQ(Edit->FindLine(2, Words, TSearchOptions{stMatchOneOf}), 2);
    // The starting row takes part in the search. An empty word list finds nothing, even when one
    // word would be enough.
    EXPECT_EQ(Edit->FindLine(4, {"zeta"}, TSearchOptions()), 4);
    EXPECT_EQ(Edit->FindLine(4, Words, TSearchOptions{stBackward}), 3);
    EXPECT_EQ(Edit->FindLine(1, {}, TSearchOptions{stMatchOneOf}), 0);
}

TEST_F(EditorKeys, TheFindDialogSearchesAndReplaces)
{
    Edit->SetText("one two one");
    At(1, 1);
    // The dialog is modal, so PressKey does not return until it closes. The code that fills it in
    // has to be queued beforehand.
    RunInNextLoop([] {
        TdlgEdtFindForm* D = EdtFindForm();
        EXPECT_EQ(D->Caption(), "Recherche");
        // The word at the caret is offered as the search text, and the plain find leaves the
        // replacement field disabled.
        EXPECT_EQ(D->Text(), "one");
        EXPECT_FALSE(D->cbReplace->Enabled());
        D->SetText("two");
        ClickControl(D->btnOK);
    });
    PressKey(Edit, 'F', TShiftState{ssCtrl});
    EXPECT_EQ(Edit->SelText(), "two");
    EXPECT_EQ(EdtFindForm()->cbText->Items()->Strings(0), "two");

    // A selection would make the dialog limit itself to it, so it is dropped before the
    // replacement in the whole text.
    Edit->UnSelect();
    At(1, 1);
    RunInNextLoop([] {
        TdlgEdtFindForm* D = EdtFindForm();
        EXPECT_TRUE(D->cbReplace->Enabled());
        EXPECT_TRUE(D->ConfirmReplace());
        // Switched off so that replacing does not open a question for each match.
        D->SetConfirmReplace(false);
        D->SetText("one");
        D->SetReplaceText("1");
        ClickControl(D->btnOK);
    });
    PressKey(Edit, 'R', TShiftState{ssCtrl});
    EXPECT_EQ(Edit->Lines()->Strings(0), "1 two 1");

    // Cancel: nothing happens.
    RunInNextLoop([] { ClickControl(EdtFindForm()->btnCancel); });
    PressKey(Edit, VK_F4);
    EXPECT_EQ(Edit->Lines()->Strings(0), "1 two 1");
}

TEST_F(EditorKeys, FoldAndBookmarkKeys)
{
    Edit->SetDefParser(prsPAS);
    Edit->SetText("begin\nx;\nend;");
    At(1, 1);
    PressKey(Edit, VK_OEM_102, TShiftState{ssCtrl});
    EXPECT_TRUE(Edit->Lines_().getLineFlags(0).Contains(lfBlockCollapsed));
    PressKey(Edit, 'B', TShiftState{ssCtrl, ssShift});
    EXPECT_FALSE(Edit->Lines_().getLineFlags(0).Contains(lfBlockCollapsed));
    // The bookmark is set on row 3 and the caret moved away, so the jump with Ctrl+2 has a
    // distance to cover.
    At(1, 3);
    PressKey(Edit, '2', TShiftState{ssCtrl, ssShift});
    At(1, 1);
    PressKey(Edit, '2', TShiftState{ssCtrl});
    EXPECT_EQ(Edit->CaretY(), 3);
    // None of the key combinations may leave its letter or digit in the text.
    EXPECT_EQ(Edit->Text(), "begin\r\nx;\r\nend;\r\n");
}

// ---------------------------------------------------------------- mended faults

TEST_F(EditorKeys, AReadOnlyViewIsNeverSavedOverItsFile)
{
    const TTempFolder Temp;
    const std::string& Dir = Temp.Path();
    WriteFile(Dir + "/u.pas", "a\nb\n");
    Edit->LoadFromFile(Dir + "/u.pas");
    Edit->SetReadOnly(true);
    // A selection gives the editing keys something they could change if they were not held back.
    Edit->SetBlockBegin(TPoint{1, 1});
    Edit->SetBlockEnd(TPoint{2, 1});
    for (const char Key : {'S', 'Z', 'O', 'U'})
        PressKey(Edit, static_cast<std::uint16_t>(Key), TShiftState{ssCtrl});
    // Ctrl+K waits for a second key. That K is part of the command and must not be typed into the
    // text.
    PressKey(Edit, 'K', TShiftState{ssCtrl});
    PressKey(Edit, 'K');
    EXPECT_EQ(ReadFile(Dir + "/u.pas"), "a\nb\n");
    EXPECT_EQ(Edit->Text(), "a\r\nb\r\n");
    EXPECT_FALSE(Edit->CanUndo());
    // The host's operations still work on a read-only editor.
    Edit->AddText("c");
    EXPECT_EQ(Edit->LineCount(), 3);
}

TEST_F(Editor, AFailedLoadLeavesTheEditorAsItWas)
{
    const TTempFolder Temp;
    const std::string& Dir = Temp.Path();
    WriteFile(Dir + "/text.dfm", "object Form1: TForm\r\nend\r\n");
    Edit->SetDefParser(prsPAS);
    Edit->SetText("begin\nend;");
    Edit->getLineAttribute(1)->SetColor(clRed);
    const std::string Before = Edit->FileName();
    // Two kinds of failure: a file that cannot be opened, and one that opens but is not in the
    // expected form. Both must fail before name, tokenizer, text or attributes are replaced.
    for (const std::string& Name : {Dir + "/missing.pas", Dir + "/text.dfm"}) {
        SCOPED_TRACE(Name);
        EXPECT_THROW(Edit->LoadFromFile(Name), Exception);
        EXPECT_EQ(Edit->FileName(), Before);
        EXPECT_EQ(Edit->Parser()->ParserType(), prsPAS);
        EXPECT_EQ(Edit->Text(), "begin\r\nend;\r\n");
        EXPECT_EQ(Edit->AttributeCount(), 1);
        EXPECT_TRUE(Edit->Modified());
    }

    // A UTF-16 file with its mark is saved back in the same encoding.
    const std::string Utf16("\xFF\xFE" "a\0\r\0\n\0", 8);
    // The text is 8 bytes: the two-byte mark, then "a", CR and LF with a zero byte each. Its
    // length is given explicitly because a literal would end at the first zero. The literal is
    // split after the mark, as "a" is a hexadecimal digit and would join the escape before it.
    WriteFile(Dir + "/wide.txt", Utf16);
    Edit->LoadFromFile(Dir + "/wide.txt");
    EXPECT_EQ(Edit->Text(), "a\r\n");
    Edit->SaveToFile(Dir + "/wide-copy.txt");
    EXPECT_EQ(ReadFile(Dir + "/wide-copy.txt"), Utf16);
}

TEST_F(EditorKeys, UndoBringsTheTokenizerStateBack)
{
    Edit->SetDefParser(prsPAS);
    Edit->SetText("a;\nbegin\nb;\nend;\nc;");
    At(1, 1);
    // The brace turns everything below into a comment, so one typed character changes the state of
    // all following lines, and its undo has to bring all of it back.
    TypeText(Edit, "{");
    EXPECT_EQ(Stored(*Edit), FullScan(*Edit));
    PressKey(Edit, 'Z', TShiftState{ssCtrl});
    EXPECT_EQ(Edit->Lines()->Strings(0), "a;");
    EXPECT_EQ(Stored(*Edit), FullScan(*Edit));
    EXPECT_TRUE(Edit->Lines_().getLineFlags(1).Contains(lfBlockStart));

    At(1, 3);
    // Return and Ctrl+Y make one undo step each, so two undos lead back to the first text; the
    // state is compared after both.
    PressKey(Edit, VK_RETURN);
    PressKey(Edit, 'Y', TShiftState{ssCtrl});
    PressKey(Edit, 'Z', TShiftState{ssCtrl});
    EXPECT_EQ(Stored(*Edit), FullScan(*Edit));
    PressKey(Edit, 'Z', TShiftState{ssCtrl});
    EXPECT_EQ(Edit->Text(), "a;\r\nbegin\r\nb;\r\nend;\r\nc;\r\n");
    EXPECT_EQ(Stored(*Edit), FullScan(*Edit));
}

TEST_F(EditorKeys, ReplaceAllInASelectionStopsAtItsEnd)
{
    Edit->SetText("a a a a");
    Edit->SetBlockBegin(TPoint{1, 1});
    // The block covers "a a", columns 1 to 3. Replacing the first match moves the second from
    // column 3 to 4, where the block used to end, so the end has to move with the text for it to
    // be replaced too.
    Edit->SetBlockEnd(TPoint{4, 1});
    RunInNextLoop([] {
        TdlgEdtFindForm* D = EdtFindForm();
        EXPECT_TRUE(D->InSelection());
        D->SetConfirmReplace(false);
        D->SetText("a");
        D->SetReplaceText("bb");
        ClickControl(D->btnOK);
    });
    PressKey(Edit, 'R', TShiftState{ssCtrl});
    EXPECT_EQ(Edit->Lines()->Strings(0), "bb bb a a");
    EXPECT_EQ(EdtFindForm()->cbReplace->Items()->Strings(0), "bb");
}

namespace {

// Handlers that change what the editor does, beside one that only records.
class TKeyEvents : public TObject
{
public:
    // Key comes by reference, and the editor acts on the value left in it, so a handler can turn
    // one command into another.
    void CtrlKey(TCustomEditor*, std::uint16_t& Key, TShiftState, int, int)
    {
        if (Key == 'Q')
            Key = 'A';  // Ctrl+Q selects all here
    }
    // Word and position go into one string; an empty word at 0, 0 is recorded as "@0".
    void Word(TObject*, TShiftState, int X, int Y, const std::string& W) { Words.push_back(W + "@" + std::to_string(X + Y)); }
    std::vector<std::string> Words;
};

} // namespace

TEST_F(EditorKeys, ShiftedCharactersHooksAndTheUndoLog)
{
    Edit->SetText("");
    TypeText(Edit, "Ab!");
    EXPECT_EQ(Edit->Lines()->Strings(0), "Ab!");
    PressKey(Edit, 'K', TShiftState{ssCtrl});
    PressKey(Edit, 'K');
    TypeText(Edit, "x");
    EXPECT_EQ(Edit->Lines()->Strings(0), "Ab!x");

    // Lives on the stack of this test, while the editor lasts until TearDown. That is why both
    // handlers are cleared further down.
    TKeyEvents Events2;
    Edit->OnCtrlKeyDown = TEditorCtrlKeyEvent(&Events2, &TKeyEvents::CtrlKey);
    Edit->OnMouseOnWord = TMouseOnWordEvent(&Events2, &TKeyEvents::Word);
    PressKey(Edit, 'Q', TShiftState{ssCtrl});
    EXPECT_EQ(Edit->SelText(), "Ab!x");
    // Escape reports an empty word at position 0, which tells a listener that there is no word
    // under the mouse any more.
    PressKey(Edit, VK_ESCAPE);
    EXPECT_EQ(Events2.Words, std::vector<std::string>{"@0"});
    Edit->OnCtrlKeyDown = TEditorCtrlKeyEvent();
    Edit->OnMouseOnWord = TMouseOnWordEvent();

    TScriptedDialogs Dialogs;
    PressKey(Edit, 'Z', TShiftState{ssCtrl, ssShift});
    // Exactly one dialog must be there before its text is read by index.
    ASSERT_EQ(Dialogs.Shown().size(), 1u);
    EXPECT_NE(Dialogs.Shown()[0].Text.find("loStart"), std::string::npos);
}

TEST_F(Editor, SearchesFollowEditsOfTheText)
{
    Edit->SetText("abc\nxyz");
    // Counted from 1 with two characters for the break: 3 + 2 + 2 = 7. After the first line
    // shrinks to one letter it is 1 + 2 + 2 = 5, so an offset kept from before the edit would be
    // wrong.
    EXPECT_EQ(Edit->FindText("y", 1, TSearchOptions(), -1, -1), 7);
    Edit->Lines()->SetStrings(0, "a");
    EXPECT_EQ(Edit->FindText("y", 1, TSearchOptions(), -1, -1), 5);
    Edit->Lines_().BeginUpdate();
    Edit->Lines()->Insert(0, "yy");
    Edit->Lines_().EndUpdate();
    EXPECT_EQ(Edit->FindText("y", 1, TSearchOptions(), -1, -1), 1);
    // Column 1 of row 3, counted from 0: "yy" and "a" with their breaks take 4 + 3 = 7 characters.
    EXPECT_EQ(Edit->PointToOffset(1, 3), 7);
}

TEST_F(Editor, PaintsWithoutATokenizer)
{
    Edit->SetText("plain\ntext");
    // A null tokenizer is allowed. Adding a line and painting afterwards have to work without one.
    Edit->SetParser(nullptr);
    EXPECT_EQ(Edit->Parser(), nullptr);
    Edit->Lines()->Add("more");
    auto Image = Grab("editor-no-tokenizer.png");
    EXPECT_EQ(Image->Canvas().Pixels(Edit->ClientWidth() - 2, RowY(1) + 2), 0xFFFFFF);
    // Reparenting keeps one window and lays the editor out again.
    auto* Second = new TForm(nullptr);
    Second->SetBounds(0, 0, 300, 200);
    const HWND Window = Edit->Handle();
    Edit->SetParent(Second);
    EXPECT_EQ(Edit->Handle(), Window);
    // Moved back before Second is deleted, so the editor is not a child of a form that goes away.
    Edit->SetParent(Form);
    delete Second;
}

TEST_F(Editor, PaintsGutterImages)
{
    auto* Images = new TCustomImageList(Form);
    // The size is set before the bitmap is added, so the list and its 8 by 8 picture agree.
    Images->SetWidth(8);
    Images->SetHeight(8);
    TBitmap Red(8, 8);
    Red.Canvas().Brush().SetColor(clRed);
    Red.Canvas().FillRect(TRect{0, 0, 8, 8});
    Images->Add(&Red, nullptr);
    Edit->SetImages(Images);
    // The gutter grows by the image width, 31 + 8 = 39, as soon as a list is attached.
    EXPECT_EQ(Edit->GutterRect().Right, 31 + 8);
    Edit->SetText("a\nb");
    Edit->getLineAttribute(2)->SetImageIndex(0);
    auto Image = Grab("editor-images.png");
    const int H = Edit->TextHeight();
    EXPECT_EQ(Image->Canvas().Pixels(3, RowY(2) + H / 2), clRed);
    EXPECT_EQ(Image->Canvas().Pixels(3, RowY(1) + H / 2), 0xE7E7E7);
    Edit->SetImages(nullptr);
}

// ---------------------------------------------------------------- stored forms and the edge

namespace {

// A form that builds itself from a description. Its handlers are empty: the tests need them to
// exist under a name with a matching signature, not to do anything.
class TEditorForm : public TForm
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TEditorForm(std::string_view Text) : TForm(nullptr) { InitializeForm(Text); }
    void EditorGutterClick(TObject*, TMouseButton, int) {}
    void EditorMouseOnWord(TObject*, TShiftState, int, int, const std::string&) {}
    void EditorCompleteCode(TObject*, int, int, const std::string&, std::string&) {}
    void EditorBeforePaste(TObject*, std::string&) {}
    void EditorCtrlKeyDown(TCustomEditor*, std::uint16_t&, TShiftState, int, int) {}
    void EditorChange(TObject*) {}
};
// Connects the names used in a description with the methods; a handler left out here could not be
// found by name.
constexpr TMethodEntry EditorFormMethods[] = {
    PublishedHandler<&TEditorForm::EditorGutterClick>("EditorGutterClick"),
    PublishedHandler<&TEditorForm::EditorMouseOnWord>("EditorMouseOnWord"),
    PublishedHandler<&TEditorForm::EditorCompleteCode>("EditorCompleteCode"),
    PublishedHandler<&TEditorForm::EditorBeforePaste>("EditorBeforePaste"),
    PublishedHandler<&TEditorForm::EditorCtrlKeyDown>("EditorCtrlKeyDown"),
    PublishedHandler<&TEditorForm::EditorChange>("EditorChange"),
};
// Initialized at compile time, so it does not depend on the order in which static objects are set
// up.
constinit const TClassInfo TEditorForm::ClassInfo =
    MakeClassInfo<TEditorForm>("TEditorForm", &TForm::ClassInfo, {}, EditorFormMethods);

// The lines of the object Name in Root's stored form, without indentation.
std::vector<std::string> WrittenObject(TComponent* Root, std::string_view Name)
{
    TMemoryStream Stream;
    WriteComponent(Stream, Root);
    TStringList Lines;
    Lines.SetText(ObjectBinaryToText(std::string_view(Stream.Memory(), static_cast<std::size_t>(Stream.Size()))));
    std::vector<std::string> Object;
    for (int I = 0; I < Lines.Count(); ++I) {
        const std::string Line = Trim(Lines.Strings(I));
        // Lines are skipped until the header of the wanted object; the colon in the comparison
        // keeps a longer name with the same start from matching.
        if (Object.empty() && Line.rfind("object " + std::string(Name) + ":", 0) != 0)
            continue;
        Object.push_back(Line);
        // Stops at the first "end", so the result is complete only for an object without objects
        // inside it.
        if (Line == "end")
            break;
    }
    return Object;
}

TEST(EditorForms, EveryPublishedPropertyAndEventLoadsAndWritesBack)
{
    // The description names this class, and the reader has to know it before it can create the
    // object. It is taken out again once the form is gone.
    RegisterClass(&TImageList::ClassInfo);
    // Each away from its default.
    const std::vector<std::string> Lines = {
        "LineText = 'first'", "TopLine = 2", "LeftChar = 3", "ReadOnly = True", "Inserting = False",
        "RightEdge = 72", "ShowLineNumber = True", "GutterWidth = 40", "Images = Pictures",
        "GutterPopupMenu = GutterMenu", "ScrollBars = ssVertical", "SelectedColor.BG = 255",
        "SelectedColor.FG = 65280", "TabSize = 4", "ExpandTabs = False", "DefParser = prsPAS",
        "Trace = TraceList", "ParentColor = False", "Ctl3D = False", "ParentFont = False", "ParentShowHint = False",
        "OnSelectionChange = EditorChange", "OnGutterClick = EditorGutterClick",
        "OnMouseOnWord = EditorMouseOnWord", "OnCompleteCode = EditorCompleteCode",
        "OnBeforePaste = EditorBeforePaste", "OnCtrlKeyDown = EditorCtrlKeyDown", "OnLinesChange = EditorChange"};
    // The objects the editor refers to are described before it. Its text comes before its other
    // properties, since TopLine = 2 needs a second line to be kept.
    std::string Text = "object EditorForm: TEditorForm\r\n"
                       "  object Pictures: TImageList\r\n  end\r\n"
                       "  object GutterMenu: TPopupMenu\r\n  end\r\n"
                       "  object TraceList: TListBox\r\n  end\r\n"
                       "  object Editor: TCusEditor\r\n"
                       "    Lines.Strings = (\r\n      'first'\r\n      'second')\r\n";
    for (const std::string& Line : Lines)
        Text += "    " + Line + "\r\n";
    Text += "  end\r\nend\r\n";
    {
        // The inner block destroys the form before the class is unregistered below.
        TEditorForm Form(Text);
        auto* Editor = FindControl<TCusEditor>(&Form, "Editor");
        EXPECT_EQ(Editor->LeftChar(), 3);
        EXPECT_EQ(Editor->SelectedColor()->BG(), 255);
        EXPECT_EQ(Editor->Trace(), Form.FindComponent("TraceList"));
        EXPECT_EQ(Editor->GutterPopupMenu(), Form.FindComponent("GutterMenu"));
        EXPECT_TRUE(static_cast<bool>(Editor->OnCtrlKeyDown));
        EXPECT_EQ(ClientEdge(*Editor), ceNone);
        const std::vector<std::string> Written = WrittenObject(&Form, "Editor");
        // Looks for each line wherever it stands, so the order in which properties are written may
        // change.
        for (const std::string& Line : Lines)
            EXPECT_NE(std::find(Written.begin(), Written.end(), Line), Written.end()) << Line;
        // Read-only ones are shown, never stored.
        EXPECT_NE(GetPropInfo(Editor, "LineCount"), nullptr);
        EXPECT_NE(GetPropInfo(Editor, "CanUndo"), nullptr);
        for (const std::string& Line : Written)
            EXPECT_TRUE(Line.rfind("LineCount", 0) != 0 && Line.rfind("CanUndo", 0) != 0) << Line;
        // The lists it refers to may go first.
        delete Form.FindComponent("TraceList");
        delete Form.FindComponent("GutterMenu");
        delete Form.FindComponent("Pictures");
        // The editor has to forget an object that is deleted before it; a pointer left behind
        // would be used at the next paint or menu request.
        EXPECT_EQ(Editor->Trace(), nullptr);
        EXPECT_EQ(Editor->GutterPopupMenu(), nullptr);
        EXPECT_EQ(Editor->Images(), nullptr);
    }
    UnRegisterClass(&TImageList::ClassInfo);
}

TEST_F(Editor, TheThreeDimensionalLookGivesASunkenEdge)
{
    EXPECT_TRUE(Edit->Ctl3D());
    EXPECT_EQ(ClientEdge(*Edit), ceSunken);
    Edit->SetText("x");
    EXPECT_EQ(Edit->ClientWidth(), Edit->Width() - 4);
    // Grabbed from the parent with the editor's outer rectangle, because the edge lies outside the
    // client area.
    const QImage Shot = Edit->Widget()->parentWidget()
                            ->grab(QRect(Edit->Left(), Edit->Top(), Edit->Width(), Edit->Height()))
                            .toImage();
    std::filesystem::create_directories(EDITOR_ARTEFACTS_DIR);
    Shot.save(QString::fromStdString(std::string(EDITOR_ARTEFACTS_DIR) + "/editor-sunken-edge.png"));
    // Dark above and left, light below and right, as a sunken well is lit.
    const int W = Shot.width();
    const int H = Shot.height();
    // The grey value runs from 0 for black to 255 for white. The points sit at the middle of each
    // side, away from the corners where dark and light meet.
    EXPECT_LT(qGray(Shot.pixel(W / 2, 1)), 160);
    EXPECT_LT(qGray(Shot.pixel(1, H / 2)), 160);
    EXPECT_GT(qGray(Shot.pixel(W / 2, H - 1)), 200);
    EXPECT_GT(qGray(Shot.pixel(W - 1, H / 2)), 200);
    // Without the look the client area takes the whole control.
    Edit->SetCtl3D(false);
    EXPECT_EQ(ClientEdge(*Edit), ceNone);
    EXPECT_EQ(Edit->ClientWidth(), Edit->Width());
}

} // namespace
