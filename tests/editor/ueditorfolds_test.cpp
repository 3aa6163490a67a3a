#include "ueditor.h"

#include "clipbrd.h"
#include "forms.h"
#include "guitest.h"

#include "storedforms.h"
#include "streams.h"
#include "strlists.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// A Pascal line whose "begin" lies far right of any window here.
const std::string LongHeader =
    "if FirstConditionOfAVeryLongTest and SecondConditionOfThatTest and ThirdConditionStill then begin";

std::string ArtefactFile(const std::string& Name)
{
    std::filesystem::create_directories(EDITOR_ARTEFACTS_DIR);
    return std::string(EDITOR_ARTEFACTS_DIR) + "/" + Name;
}

// The editor's whole text: each line followed by a line break.
std::string TextOf(std::string_view Lines)
{
    std::string Result;
    for (const char C : Lines)
        Result += C == '\n' ? std::string("\r\n") : std::string(1, C);
    return Result + "\r\n";
}

std::vector<int> Rows(TCustomEditor& E)
{
    std::vector<int> Result;
    for (int I = 0; I < E.LineCount(); ++I)
        Result.push_back(E.Lines_().LineToRow(I));
    return Result;
}

// The rows the lines' folding flags give: a folded block's lines after its
// header share the header's row up to the line that ends the block.
std::vector<int> RowsByTheFlags(TCustomEditor& E)
{
    std::vector<bool> Folded; // one entry per block open
    std::vector<int> Result;
    int Row = -1;
    for (int I = 0; I < E.LineCount(); ++I) {
        const TLineFlags F = E.Lines_().getLineFlags(I);
        if (I > 0 && F.Contains(lfBlockEnd) && !Folded.empty())
            Folded.pop_back();
        bool Hidden = false;
        for (const bool B : Folded)
            Hidden = Hidden || B;
        if (I == 0 || !Hidden)
            ++Row;
        Result.push_back(Row);
        if (F.Contains(lfBlockStart))
            Folded.push_back(F.Contains(lfBlockCollapsed));
    }
    return Result;
}

// The start and end marks a scan of the whole text gives each line, and the
// marks the lines hold (the folded state is the user's, not compared).
std::vector<int> ScannedMarks(TCustomEditor& E)
{
    auto Parser = CreateParser(E.Parser()->ParserType());
    std::vector<int> Result;
    TParserRange Range = 0;
    for (int I = 0; I < E.LineCount(); ++I) {
        if (I == 0)
            Parser->ReSetRange();
        else
            Parser->SetRange(Range);
        int Sum = 0;
        const std::string Line = E.Lines_().Strings(I);
        for (Parser->SetLine(Line); !Parser->GetEol(); Parser->Next())
            Sum += Parser->Collapsable() == CollapseBegin ? 1 : Parser->Collapsable() == CollapseNone ? 0 : -1;
        Result.push_back(Sum >= 1 ? 1 : Sum < 0 ? 2 : 0);
        Range = Parser->GetRange();
    }
    return Result;
}

std::vector<int> HeldMarks(TCustomEditor& E)
{
    std::vector<int> Result;
    for (int I = 0; I < E.LineCount(); ++I) {
        const TLineFlags F = E.Lines_().getLineFlags(I);
        Result.push_back(F.Contains(lfBlockStart) ? 1 : F.Contains(lfBlockEnd) ? 2 : 0);
    }
    return Result;
}

class EditorFolds : public testing::Test
{
protected:
    void SetUp() override
    {
        Form = new TForm(nullptr);
        Edit = new TCusEditor(Form);
        Edit->SetParent(Form);
        Edit->SetScrollBars(ssNone);
        SetWidth(400);
        Form->Show();
        Edit->SetFocus();
        QApplication::processEvents();
        Edit->SetDefParser(prsPAS);
        Edit->SetTabSize(5);
    }
    void TearDown() override { delete Form; }

    void SetWidth(int Width)
    {
        Form->SetBounds(0, 0, Width + 20, 320);
        Edit->SetBounds(0, 0, Width, 300);
    }
    // One paint pass, as the window system asks for it.
    std::unique_ptr<TBitmap> Paint(const std::string& Name = {})
    {
        if (!Name.empty())
            GrabToPng(Edit, ArtefactFile(Name));
        return GrabImage(Edit);
    }
    // The colour of the fold box's left frame on a visible row.
    TColor FoldBoxColour(TBitmap& Image, int Row)
    {
        const int Y = (Row - Edit->TopLine()) * Edit->TextHeight() + Edit->TextHeight() / 2;
        return Image.Canvas().Pixels(Edit->CollapseRect().Left + 1, Y);
    }
    void At(int X, int Y)
    {
        Edit->SetCaretY(Y);
        Edit->SetCaretX(X);
    }

    TForm* Form = nullptr;
    TCusEditor* Edit = nullptr;
};

} // namespace

TEST_F(EditorFolds, ANarrowWindowKeepsTheFoldsOfRowsWiderThanIt)
{
    for (const int Width : {400, 1200}) {
        SCOPED_TRACE(Width);
        SetWidth(400);
        Edit->SetText(LongHeader + "\n  x := 1;\n  y := 2;\nend;\nz := 3;\nw := 4;");
        ASSERT_GT(static_cast<int>(LongHeader.find("begin")), Edit->CharsInWindow());
        SetWidth(Width);
        Paint();
        EXPECT_TRUE(Edit->Lines_().getLineFlags(0).Contains(lfBlockStart));
        // Folding hides the block's own lines, not the rest of the text.
        Edit->ToggleFold(1);
        Paint();
        EXPECT_EQ(Rows(*Edit), (std::vector<int>{0, 0, 0, 1, 2, 3}));
        EXPECT_EQ(Edit->Lines_().GetRow(3), "w := 4;");
        // Narrowed, the folded block keeps its red plus box and opens again.
        SetWidth(400);
        auto Image = Paint("editor-narrow-fold-" + std::to_string(Width) + ".png");
        EXPECT_EQ(FoldBoxColour(*Image, 1), 0x0000FF);
        EXPECT_TRUE(Edit->Lines_().getLineFlags(0).Contains(lfBlockCollapsed));
        Edit->ToggleFold(1);
        EXPECT_EQ(Rows(*Edit), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    }
}

TEST_F(EditorFolds, SelectAllTakesTheWholeTextOverFoldsAndTabs)
{
    const struct
    {
        const char* Case;
        const char* Text;
        std::vector<int> FoldRows; // folded in this order
        const char* Selected;
    } Cases[] = {
        {"a folded block in the middle", "begin\n  a;\nend;\nlast", {1}, "begin\r\n  a;\r\nend;\r\nlast"},
        {"a folded block before the last row", "x\nbegin\n  a;\n  b;\nend;", {2}, "x\r\nbegin\r\n  a;\r\n  b;\r\nend;"},
        {"an open block folded to the end of the text", "x\nbegin\n  a;\n  b;", {2}, "x\r\nbegin\r\n  a;\r\n  b;"},
        {"nested folds", "begin\nbegin\n  a;\nend;\nend;\nz", {2, 1}, "begin\r\nbegin\r\n  a;\r\nend;\r\nend;\r\nz"},
        {"tabs on the last line", "first\nif\tthen\telse", {}, "first\r\nif   then else"},
        {"tabs under a folded block", "begin\n\ta;\nend;\n\tb\tc", {1}, "begin\r\n     a;\r\nend;\r\n     b    c"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Case);
        Edit->SetText(C.Text);
        for (const int Row : C.FoldRows)
            Edit->ToggleFold(Row);
        Edit->SelectAll();
        EXPECT_EQ(Edit->SelText(), C.Selected);
        Edit->CopyToClipboard();
        EXPECT_EQ(Clipboard()->AsText(), C.Selected);
        EXPECT_LE(Edit->BlockEnd().Y, Edit->Lines_().RowCount());
        Edit->UnSelect();
    }
}

TEST_F(EditorFolds, PointsAndTheCaretStayOnRowsThatExist)
{
    Edit->SetText("begin\n  a;\n  b;\nend;\nlast");
    Edit->ToggleFold(1);
    ASSERT_EQ(Edit->Lines_().RowCount(), 3);
    Edit->SetCaretY(5);
    EXPECT_EQ(Edit->CaretY(), 3);
    EXPECT_EQ(Edit->LineText(), "last");
    EXPECT_EQ(Edit->ClampPoint(TPoint{2, 5}), (TPoint{2, 3}));
    Edit->SetBlockBegin(TPoint{1, 1});
    Edit->SetBlockEnd(TPoint{5, 9});
    EXPECT_EQ(Edit->SelText(), "begin\r\n  a;\r\n  b;\r\nend;\r\nlast");
    // Ctrl+End then typing lands on the last row.
    PressKey(Edit, VK_END, TShiftState{ssCtrl});
    TypeText(Edit, "!");
    EXPECT_EQ(Edit->Lines()->Strings(4), "last!");
}

TEST_F(EditorFolds, EditsAtAFoldedBlockKeepTheTextInOrderAndInView)
{
    const struct
    {
        const char* Case;
        TPoint Caret;
        std::uint16_t Key;
        std::vector<std::string> After;
        TPoint CaretAfter;
    } Cases[] = {
        {"Delete at the end of the folded row joins the line after it",
         {6, 1},
         VK_DELETE,
         {"begin  x;", "  y;", "end;", "last"},
         {6, 1}},
        {"Backspace on the row after the block joins the line before it",
         {1, 2},
         VK_BACK,
         {"begin", "  x;", "  y;end;", "last"},
         {5, 3}},
        {"Enter at the end of the folded row",
         {6, 1},
         VK_RETURN,
         {"begin", "", "  x;", "  y;", "end;", "last"},
         {1, 2}},
        {"Enter at the start of the row after the block",
         {1, 2},
         VK_RETURN,
         {"begin", "  x;", "  y;", "", "end;", "last"},
         {1, 4}},
    };
    const std::vector<std::string> Before{"begin", "  x;", "  y;", "end;", "last"};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Case);
        Edit->SetText("begin\n  x;\n  y;\nend;\nlast");
        Edit->ToggleFold(1);
        ASSERT_EQ(Edit->Lines_().GetRow(1), "end;");
        At(C.Caret.X, C.Caret.Y);
        PressKey(Edit, C.Key);
        std::vector<std::string> Text;
        for (int I = 0; I < Edit->LineCount(); ++I)
            Text.push_back(Edit->Lines()->Strings(I));
        EXPECT_EQ(Text, C.After);
        EXPECT_EQ((TPoint{Edit->CaretX(), Edit->CaretY()}), C.CaretAfter);
        // Every line is in view and on the row the flags give it.
        EXPECT_EQ(Edit->Lines_().RowCount(), Edit->LineCount());
        EXPECT_EQ(Rows(*Edit), RowsByTheFlags(*Edit));
        // One undo brings the text and the fold back.
        PressKey(Edit, 'Z', TShiftState{ssCtrl});
        Text.clear();
        for (int I = 0; I < Edit->LineCount(); ++I)
            Text.push_back(Edit->Lines()->Strings(I));
        EXPECT_EQ(Text, Before);
        EXPECT_EQ(Rows(*Edit), (std::vector<int>{0, 0, 0, 1, 2}));
    }
}

TEST_F(EditorFolds, ALineThatLosesTheEndOfAFoldedBlockStaysInView)
{
    Edit->SetText("begin\n  x;\nend;\nlast");
    Edit->ToggleFold(1);
    At(1, 2);
    PressKey(Edit, VK_DELETE);
    EXPECT_EQ(Edit->Lines()->Strings(2), "nd;");
    // The block now runs to the end of the text: it is opened, and the caret
    // stays on the line it edited.
    EXPECT_EQ(Rows(*Edit), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(Edit->LineText(), "nd;");
}

TEST_F(EditorFolds, ATabWidthIsKeptWithinItsBounds)
{
    const struct
    {
        int Set, Read;
        std::size_t Blanks; // what "\tx" expands to before the x
    } Cases[] = {{-1, 0, 0},
                 {INT_MIN, 0, 0},
                 {0, 0, 0},
                 {3, 3, 3},
                 {MaxTabSize, MaxTabSize, MaxTabSize},
                 {MaxTabSize + 1, MaxTabSize, MaxTabSize},
                 {INT_MAX, MaxTabSize, MaxTabSize}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Set);
        Edit->SetTabSize(C.Set);
        EXPECT_EQ(Edit->TabSize(), C.Read);
        Edit->SetText("\tx\na\tb");
        const std::string Row = Edit->ExpandLine("\tx");
        EXPECT_EQ(Row, C.Blanks == 0 ? std::string("\tx") : std::string(C.Blanks, ' ') + "x");
        Paint();
        Edit->SelectAll();
        EXPECT_NE(Edit->SelText().find('x'), std::string::npos);
    }

    // A stored description with a negative width loads.
    const std::string Binary = ObjectTextToBinary("object Copy: TForm\n"
                                                  "  object Source: TCusEditor\n"
                                                  "    TabSize = -1\n"
                                                  "    Lines.Strings = (\n"
                                                  "      #9'begin'\n"
                                                  "      'end;')\n"
                                                  "  end\n"
                                                  "end\n");
    TMemoryStream Input;
    Input.WriteBuffer(Binary.data(), Binary.size());
    Input.SetPosition(0);
    auto Copy = std::make_unique<TForm>(nullptr);
    ReadComponent(Input, Copy.get());
    auto* Source = dynamic_cast<TCusEditor*>(Copy->FindComponent("Source"));
    ASSERT_NE(Source, nullptr);
    EXPECT_EQ(Source->TabSize(), 0);
    EXPECT_EQ(Source->Text(), "\tbegin\r\nend;\r\n");
}

namespace {

// A random walk of keys, fold toggles, clipboard edits, scrolling and paints
// at several sizes over a small Pascal text; after each step the rows follow
// the flags, the flags follow the text, the caret, the selection, the top row
// and the scroll bar stand on rows that exist; now and then one undo takes an
// edit back, its folds with it. Undoing every step gives the text back.
void WalkKeysAndFolds(TForm& Form, TCusEditor& Edit, unsigned Seed, int Steps)
{
    std::mt19937 Random(Seed);
    const auto Pick = [&](int N) { return static_cast<int>(Random() % static_cast<unsigned>(N)); };
    const std::string Start =
        "unit U;\nbegin\n  x;\n  begin\n    y;\n  end;\n  z;\nend;\n" + LongHeader + "\n  w;\nend;\nlast";
    Edit.SetScrollBars(ssBoth);
    Edit.SetText(Start);
    const char* Typed[] = {"begin", "end;", "x", " ", "{", "}", "(*", "*)"};
    const char* Pasted[] = {"a\r\nb", "begin\r\n  p;\r\nend;\r\n", "end;\r\nq\r\n", "\r\n\r\n"};
    const std::uint16_t Keys[] = {VK_DELETE, VK_BACK, VK_RETURN, VK_LEFT, VK_RIGHT, VK_UP,
                                  VK_DOWN,   VK_HOME, VK_END,    VK_NEXT, VK_PRIOR};
    const unsigned Scrolls[] = {SB_LINEUP, SB_LINEDOWN, SB_PAGEUP, SB_PAGEDOWN, SB_TOP, SB_BOTTOM, SB_THUMBPOSITION};
    for (int Step = 0; Step < Steps; ++Step) {
        std::string Did;
        const std::string TextBefore = Edit.Text();
        const std::vector<int> RowsBefore = Rows(Edit);
        const int LogBefore = Edit.Lines_().LogCount();
        // Steps that make one edit (typing makes one per character).
        bool OneEdit = true;
        switch (Pick(16)) {
        case 0:
        case 1: {
            const int Row = 1 + Pick(std::max(Edit.Lines_().RowCount(), 1));
            Did = "fold row " + std::to_string(Row);
            Edit.ToggleFold(Row);
            OneEdit = false;
            break;
        }
        case 2:
            Did = "fold all";
            Edit.ToggleFold(-1);
            OneEdit = false;
            break;
        case 3:
            Did = std::string("type ") + Typed[Pick(8)];
            TypeText(&Edit, Did.substr(5));
            OneEdit = Did.size() == 6;
            break;
        case 4: {
            const int Row = 1 + Pick(std::max(Edit.Lines_().RowCount(), 1));
            const int Column = 1 + Pick(12);
            Did = "caret " + std::to_string(Column) + "," + std::to_string(Row);
            Edit.SetCaretY(Row);
            Edit.SetCaretX(Column);
            break;
        }
        case 5:
            Did = "Ctrl+Y";
            PressKey(&Edit, 'Y', TShiftState{ssCtrl});
            break;
        case 7:
            Did = "Ctrl+Z";
            PressKey(&Edit, 'Z', TShiftState{ssCtrl});
            OneEdit = false;
            break;
        case 6:
            Did = "Shift+Down then Delete";
            PressKey(&Edit, VK_DOWN, TShiftState{ssShift});
            PressKey(&Edit, VK_DELETE);
            break;
        case 8: {
            const std::string Text = Pasted[Pick(4)];
            Did = "paste " + Text;
            Clipboard()->SetAsText(Text);
            PressKey(&Edit, 'V', TShiftState{ssCtrl});
            break;
        }
        case 9: {
            const int Rows = 1 + Pick(3);
            Did = "cut " + std::to_string(Rows) + " rows down";
            for (int I = 0; I < Rows; ++I)
                PressKey(&Edit, VK_DOWN, TShiftState{ssShift});
            PressKey(&Edit, 'X', TShiftState{ssCtrl});
            break;
        }
        case 10:
            Did = "Select All then type";
            PressKey(&Edit, 'A', TShiftState{ssCtrl});
            TypeText(&Edit, "s");
            break;
        case 11: {
            const unsigned Request = Scrolls[Pick(7)];
            const int Position = Pick(std::max(Edit.LineCount(), 1) + 2);
            Did = "scroll " + std::to_string(Request) + " to " + std::to_string(Position);
            Edit.Perform(WM_VSCROLL, static_cast<WPARAM>(Request | static_cast<unsigned>(Position) << 16), 0);
            break;
        }
        case 13: {
            // Ctrl+T, Ctrl+Shift+Y, Tab, Ctrl+K K.
            const char Key = "TYIK"[Pick(4)];
            Did = std::string("editing key ") + Key;
            if (Key == 'I') {
                PressKey(&Edit, VK_TAB);
                break;
            }
            if (Key == 'K')
                PressKey(&Edit, 'K', TShiftState{ssCtrl});
            PressKey(&Edit, static_cast<std::uint16_t>(Key),
                     Key == 'Y' ? TShiftState{ssCtrl, ssShift} : TShiftState{ssCtrl});
            break;
        }
        case 14: {
            // The program's own edits, hidden lines among them.
            const int Line = Pick(std::max(Edit.LineCount(), 1));
            const int Kind = Edit.LineCount() == 0 ? 1 : Pick(3);
            const std::string Text = Typed[Pick(8)];
            const char* Kinds[] = {"delete", "insert", "put"};
            Did = std::string(Kinds[Kind]) + " line " + std::to_string(Line) + " " + Text;
            if (Kind == 0)
                Edit.Lines()->Delete(Line);
            else if (Kind == 1)
                Edit.Lines()->Insert(Line, Text);
            else
                Edit.Lines()->SetStrings(Line, Text);
            OneEdit = false;
            break;
        }
        case 12:
            Did = Pick(2) == 0 ? "Ctrl+End" : "Ctrl+Home";
            PressKey(&Edit, Did == "Ctrl+End" ? VK_END : VK_HOME, TShiftState{ssCtrl});
            break;
        default: {
            const std::uint16_t Key = Keys[Pick(11)];
            Did = "key " + std::to_string(Key);
            PressKey(&Edit, Key);
            break;
        }
        }
        // Narrow windows cut the long header's "begin"; low ones scroll.
        const int Width = Pick(2) == 0 ? 400 : 1200;
        const int Height = Pick(2) == 0 ? 300 : 70;
        Form.SetBounds(0, 0, Width + 20, Height + 20);
        Edit.SetBounds(0, 0, Width, Height);
        GrabImage(&Edit);
        SCOPED_TRACE("seed " + std::to_string(Seed) + ", step " + std::to_string(Step) + ": " + Did + "\n" +
                     Edit.Text());
        ASSERT_EQ(Rows(Edit), RowsByTheFlags(Edit));
        ASSERT_EQ(HeldMarks(Edit), ScannedMarks(Edit));
        const int RowCount = std::max(Edit.Lines_().RowCount(), 1);
        ASSERT_LE(Edit.CaretY(), RowCount);
        ASSERT_LE(Edit.BlockBegin().Y, RowCount);
        ASSERT_LE(Edit.BlockEnd().Y, RowCount);
        // The window shows a row at its top, and the bar scrolls the rows.
        ASSERT_GE(Edit.TopLine(), 1);
        ASSERT_LE(Edit.TopLine(), RowCount);
        const TScrollInfo Bar = Edit.GetScrollInfo(SB_VERT);
        ASSERT_EQ(Bar.Max, Edit.Lines_().RowCount());
        ASSERT_EQ(static_cast<int>(Bar.Page), Edit.LinesInWindow());
        ASSERT_LE(Bar.Pos, RowCount);
        if (OneEdit && Edit.Lines_().LogCount() > LogBefore && Pick(3) == 0) {
            SCOPED_TRACE("undone");
            PressKey(&Edit, 'Z', TShiftState{ssCtrl});
            ASSERT_EQ(Edit.Text(), TextBefore);
            ASSERT_EQ(Rows(Edit), RowsBefore);
            ASSERT_EQ(Rows(Edit), RowsByTheFlags(Edit));
            ASSERT_LE(Edit.CaretY(), std::max(Edit.Lines_().RowCount(), 1));
            ASSERT_LE(Edit.TopLine(), std::max(Edit.Lines_().RowCount(), 1));
        }
    }
    while (Edit.CanUndo())
        Edit.Undo();
    EXPECT_EQ(Edit.Text(), TextOf(Start));
    EXPECT_EQ(Rows(Edit), RowsByTheFlags(Edit));
}

} // namespace

TEST_F(EditorFolds, ARandomWalkOfKeysAndFoldsKeepsRowsTrue)
{
    for (unsigned Seed = 1; Seed <= 10 && !HasFatalFailure(); ++Seed)
        WalkKeysAndFolds(*Form, *Edit, Seed, 60);
}

TEST_F(EditorFolds, ALongRandomWalkOfKeysAndFoldsKeepsRowsTrue)
{
    for (unsigned Seed = 100; Seed < 250 && !HasFatalFailure(); ++Seed)
        WalkKeysAndFolds(*Form, *Edit, Seed, 120);
}

TEST_F(EditorFolds, TheTopRowAndTheScrollBarFollowTheRowsThatExist)
{
    Edit->SetScrollBars(ssBoth);
    std::string Text = "x\nbegin";
    for (int I = 1; I <= 60; ++I)
        Text += "\n  a" + std::to_string(I) + ";";
    Text += "\nend;\nlast";
    Edit->SetText(Text);
    const auto Bar = [&] { return Edit->GetScrollInfo(SB_VERT).Max; };
    EXPECT_EQ(Bar(), 64);
    // Folding the block the window shows brings its row to the top, the
    // caret with it; the bar scrolls the rows left.
    Edit->SetTopLine(50);
    At(1, 55);
    Edit->ToggleFold(2);
    EXPECT_EQ(Edit->TopLine(), 2);
    EXPECT_EQ(Edit->CaretY(), 2);
    EXPECT_EQ(Bar(), 4);
    auto Image = Paint("editor-top-after-fold.png");
    EXPECT_EQ(FoldBoxColour(*Image, 2), 0x0000FF);
    // The top row is kept within the rows, however asked.
    Edit->SetTopLine(60);
    EXPECT_EQ(Edit->TopLine(), 4);
    Edit->Perform(WM_VSCROLL, SB_TOP, 0);
    Edit->Perform(WM_VSCROLL, SB_BOTTOM, 0);
    EXPECT_EQ(Edit->TopLine(), 4);
    // Opened again, the window keeps the line at its top.
    Edit->ToggleFold(2);
    EXPECT_EQ(Edit->TopLine(), 64);
    EXPECT_EQ(Bar(), 64);
    // Lines deleted under the window take the top row with them.
    Edit->ToggleFold(2);
    Edit->SetTopLine(4);
    Edit->SelectAll();
    PressKey(Edit, VK_DELETE);
    EXPECT_EQ(Edit->TopLine(), 1);
    EXPECT_EQ(Bar(), 1);
}

TEST_F(EditorFolds, SelectAllOpensFoldsWithoutAnUndoStepOfItsOwn)
{
    // Blocks open to the end of the text, the inner one inside the outer.
    const std::string Text = "x\nbegin\n  a;\n  begin\n    b;";
    const auto Lines = [&] {
        std::vector<std::string> Result;
        for (int I = 0; I < Edit->LineCount(); ++I)
            Result.push_back(Edit->Lines()->Strings(I));
        return Result;
    };
    const auto Folded = [&] {
        Edit->SetText(Text);
        Edit->Lines_().ClearLog();
        Edit->ToggleFold(4);
        Edit->ToggleFold(2);
        At(2, 1);
        ASSERT_EQ(Rows(*Edit), (std::vector<int>{0, 1, 1, 1, 1}));
    };

    // Select All and typing: one undo gives the text back as it was, its
    // folds and the caret with it.
    Folded();
    const std::vector<std::string> Before = Lines();
    const int Steps = Edit->Lines_().LogCount();
    PressKey(Edit, 'A', TShiftState{ssCtrl});
    EXPECT_EQ(Edit->SelText(), TextOf(Text).substr(0, TextOf(Text).size() - 2));
    TypeText(Edit, "z");
    ASSERT_EQ(Lines(), (std::vector<std::string>{"z"}));
    PressKey(Edit, 'Z', TShiftState{ssCtrl});
    EXPECT_EQ(Lines(), Before);
    EXPECT_EQ(Rows(*Edit), (std::vector<int>{0, 1, 1, 1, 1}));
    EXPECT_EQ((TPoint{Edit->CaretX(), Edit->CaretY()}), (TPoint{2, 1}));
    EXPECT_EQ(Edit->Lines_().LogCount(), Steps);

    // Select All alone, Copy: the next undo takes back the last edit, not
    // only the opening.
    Folded();
    At(1, 1);
    TypeText(Edit, "y");
    PressKey(Edit, 'A', TShiftState{ssCtrl});
    PressKey(Edit, 'C', TShiftState{ssCtrl});
    EXPECT_EQ(Edit->Lines_().RowCount(), 5);
    PressKey(Edit, 'Z', TShiftState{ssCtrl});
    EXPECT_EQ(Lines(), Before);
    EXPECT_EQ(Rows(*Edit), (std::vector<int>{0, 1, 1, 1, 1}));
    // The folds themselves are still the user's steps.
    PressKey(Edit, 'Z', TShiftState{ssCtrl});
    EXPECT_EQ(Rows(*Edit), (std::vector<int>{0, 1, 2, 3, 3}));

    // Nothing to open: Select All logs nothing.
    Edit->SetText("a\nb");
    Edit->Lines_().ClearLog();
    Edit->SelectAll();
    EXPECT_EQ(Edit->Lines_().LogCount(), 0);
}

TEST_F(EditorFolds, AnEditThatTakesFoldsAwayGivesThemBackWhenUndone)
{
    // A comment opened above folded blocks makes their headers comment.
    Edit->SetText("x\nbegin\n  a;\nend;\nbegin\n  b;\nend;");
    Edit->ToggleFold(2);
    Edit->ToggleFold(4);
    const std::vector<int> Folded{0, 1, 1, 2, 3, 3, 4};
    ASSERT_EQ(Rows(*Edit), Folded);
    At(1, 1);
    TypeText(Edit, "{");
    EXPECT_EQ(Rows(*Edit), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    PressKey(Edit, 'Z', TShiftState{ssCtrl});
    EXPECT_EQ(Edit->Text(), TextOf("x\nbegin\n  a;\nend;\nbegin\n  b;\nend;"));
    EXPECT_EQ(Rows(*Edit), Folded);
    // The next undo is the user's fold, not a step the scan made.
    PressKey(Edit, 'Z', TShiftState{ssCtrl});
    EXPECT_EQ(Rows(*Edit), (std::vector<int>{0, 1, 1, 2, 3, 4, 5}));
}

TEST_F(EditorFolds, PasteAndCutAtAFoldedBlockTakeTheTextTheSelectionShows)
{
    const struct
    {
        const char* Case;
        TPoint From, To; // To equal to From: a paste at From
        const char* Pasted;
        const char* After;
        const char* Cut;
    } Cases[] = {
        {"lines pasted at the end of the folded row",
         {6, 2},
         {6, 2},
         "p\r\nq\r\nr",
         "x\nbeginp\nq\nr\n  a;\n  b;\nend;\nlast",
         ""},
        {"lines pasted inside the folded row", {3, 2}, {3, 2}, "p\r\nq", "x\nbep\nqgin\n  a;\n  b;\nend;\nlast", ""},
        {"lines pasted before the block's end",
         {1, 3},
         {1, 3},
         "p\r\nq\r\n",
         "x\nbegin\n  a;\n  b;\np\nq\nend;\nlast",
         ""},
        {"a cut from the folded row into the row after",
         {3, 2},
         {2, 3},
         nullptr,
         "x\nbend;\nlast",
         "gin\r\n  a;\r\n  b;\r\ne"},
        {"a cut from above into the folded row", {1, 1}, {3, 2}, nullptr, "gin\n  a;\n  b;\nend;\nlast", "x\r\nbe"},
        {"the folded row cut whole", {1, 2}, {1, 3}, nullptr, "x\nend;\nlast", "begin\r\n  a;\r\n  b;\r\n"},
        {"a cut over the block to the end", {2, 1}, {5, 4}, nullptr, "x", "\r\nbegin\r\n  a;\r\n  b;\r\nend;\r\nlast"},
        {"lines pasted over a selection across the block", {3, 2}, {2, 3}, "P\r\nQ", "x\nbeP\nQnd;\nlast", ""},
    };
    const std::string Text = "x\nbegin\n  a;\n  b;\nend;\nlast";
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Case);
        Edit->SetText(Text);
        Edit->ToggleFold(2);
        Edit->SetBlockBegin(C.From);
        Edit->SetBlockEnd(C.To);
        At(C.To.X, C.To.Y);
        if (C.Pasted) {
            Clipboard()->SetAsText(C.Pasted);
            PressKey(Edit, 'V', TShiftState{ssCtrl});
        } else {
            PressKey(Edit, 'X', TShiftState{ssCtrl});
            EXPECT_EQ(Clipboard()->AsText(), C.Cut);
        }
        EXPECT_EQ(Edit->Text(), TextOf(C.After));
        EXPECT_EQ(Rows(*Edit), RowsByTheFlags(*Edit));
        EXPECT_LE(Edit->CaretY(), Edit->Lines_().RowCount());
        // One undo: the text and the fold as they were.
        PressKey(Edit, 'Z', TShiftState{ssCtrl});
        EXPECT_EQ(Edit->Text(), TextOf(Text));
        EXPECT_EQ(Rows(*Edit), (std::vector<int>{0, 1, 1, 1, 2, 3}));
    }
}
