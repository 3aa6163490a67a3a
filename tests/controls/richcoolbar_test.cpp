/*
 * Covers the rich text editor control and the conversion of RTF to plain text. The editor tests
 * load a value with SetRTFText into an editor on a shown form, then check its text, its caret and
 * selection, or the runs that ReadRtf finds in the RTF it gives back. The conversion tests call
 * RtfToPlainText directly or through a global hook, which exists only while the unit is
 * initialized. The last test changes the shared resource manager's directory, so it has to put the
 * old one back.
 */
#include "richcoolbar.h"

#include "forms.h"
#include "guitest.h"
#include "richrtf.h"

#include "uq7cst.h"

#include "ustring.h"

#include "testfiles.h"

#include <QImage>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class RichEditor : public testing::Test
{
protected:
    void SetUp() override
    {
        Form = new TForm(nullptr);
        Form->SetBounds(0, 0, 300, 200);
        Editor = new TRichEditEx(Form);
        Editor->SetParent(Form);
        Editor->SetBounds(0, 0, 200, 150);
        Form->Show();
    }
    // The editor was created with the form as its owner, so it is deleted along with it.
    void TearDown() override { delete Form; }

    TForm* Form = nullptr;
    TRichEditEx* Editor = nullptr;
};

TEST_F(RichEditor, PlainValuesStayAsTheyAre)
{
    // A value is read as RTF only if it starts with the RTF header after leading blanks; otherwise
    // braces and control words stay literal text. In the second value the white space around the
    // RTF is dropped.
    Editor->SetRTFText("  no rtf here {\\b x}");
    EXPECT_EQ(Editor->Text(), "  no rtf here {\\b x}");
    Editor->SetRTFText(" \r\n\t{\\rtf1 {\\b loaded}}\r\n");
    EXPECT_EQ(Editor->Text(), "loaded");
}

TEST_F(RichEditor, CountWord)
{
    // Single blanks separate words. Two in a row enclose an empty word that counts, giving 3 for
    // "one  two"; a blank at the end adds none, and a line break does not separate at all.
    const struct { const char* Text; int Words; } Cases[] = {
        {"one  two", 3}, {"one two ", 2}, {"one\r\ntwo", 1}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        Editor->SetRTFText(C.Text);
        EXPECT_EQ(Editor->CountWord(), C.Words);
    }
    Editor->SetRTFText("{\\rtf1 {\\b bold} word}");
    EXPECT_EQ(Editor->CountWord(), 2);
    // Plain text from then on: no bold run is left.
    const auto Paragraphs = ReadRtf(Editor->RTFText());
    ASSERT_EQ(Paragraphs.size(), 1u);
    ASSERT_EQ(Paragraphs[0].Runs.size(), 1u);
    EXPECT_FALSE(Paragraphs[0].Runs[0].Format.Bold);
}

TEST_F(RichEditor, RtfTextRoundTripKeepsTheRuns)
{
    Editor->SetRTFText("{\\rtf1 plain {\\b bold} {\\i italic}\\par second}");
    const std::string Rtf = Editor->RTFText();
    // Different content goes in between, so the second load cannot pass on what the first one left
    // behind.
    Editor->SetRTFText("other");
    Editor->SetRTFText(Rtf);
    EXPECT_EQ(Editor->Text(), "plain bold italic\r\nsecond");
    const auto Paragraphs = ReadRtf(Editor->RTFText());
    ASSERT_EQ(Paragraphs.size(), 2u);
    bool Bold = false, Italic = false;
    // Runs are found by their exact text, so a run merged with its neighbour would leave its flag
    // false. Each must carry its own attribute and not the other's.
    for (const TRtfRun& Run : Paragraphs[0].Runs) {
        if (Run.Text == "bold")
            Bold = Run.Format.Bold && !Run.Format.Italic;
        if (Run.Text == "italic")
            Italic = Run.Format.Italic && !Run.Format.Bold;
    }
    EXPECT_TRUE(Bold);
    EXPECT_TRUE(Italic);
}

TEST_F(RichEditor, FontNamesComeBackAsWritten)
{
    // Letters Windows-1252 has and others, as the editor's own RTF writes
    // them ("\'e9", "\u937?"), blanks anywhere (at the ends too), the font
    // table's own marks and control characters.
    std::vector<std::string> Names = {"Caf\xC3\xA9 Sans",
                                      "\xCE\xA9mega Serif",
                                      "\xE6\x98\x8E\xE6\x9C\x9D",
                                      "DejaVu Sans",
                                      "Na\xC3\xAFve \xF0\x9F\x98\x80",
                                      " Lead",
                                      "Trail  ",
                                      "  ",
                                      "A;B",
                                      "{\\x}",
                                      "Tab\tLine\nEnd\r"};
    // The fixed seed repeats the same sequence, so a failing name can be reproduced.
    std::mt19937 Random(20240);
    // The blank is listed twice and so comes up twice as often. The zero code point is included
    // too, so names have to be carried by length and not as zero-terminated strings.
    const char32_t Letters[] = {U'a',  U'Z',   U'0',    0xE9,  0xC7,  0xDF,  0x153, 0x3A9, 0x416,
                                0x5D0, 0x4E2D, 0x1F600, U' ',  U' ',  U';',  U'{',  U'}',  U'\\',
                                U'?',  0,      1,       U'\t', U'\n', U'\r', 0x1F,  0x7F,  0x85};
    // Both bounds are inclusive, hence size - 1.
    std::uniform_int_distribution<std::size_t> Pick(0, std::size(Letters) - 1);
    std::uniform_int_distribution<int> Length(1, 10);
    // Eleven names are given above, so 989 are generated.
    while (Names.size() < 1000) {
        std::string Name;
        for (int I = Length(Random); I > 0; --I)
            AppendCodePoint(Name, Letters[Pick(Random)]);
        Names.push_back(Name);
    }
    for (const std::string& Name : Names) {
        SCOPED_TRACE(Name);
        TRtfFormat Format;
        Format.FontName = Name;
        // One paragraph with a single run "x" is the smallest document that still needs the font
        // table.
        Editor->SetRTFText(WriteRtf({{{{"x", Format}}}}));
        const auto Back = ReadRtf(Editor->RTFText());
        ASSERT_EQ(Back.size(), 1u);
        ASSERT_EQ(Back[0].Runs.size(), 1u);
        ASSERT_EQ(Back[0].Runs[0].Format.FontName, Name);
    }
}

TEST_F(RichEditor, DisabledMeansReadOnlyNotGreyed)
{
    Editor->SetRTFText("fixed");
    auto Enabled = GrabImage(Editor);
    Editor->SetEnabled(false);
    EXPECT_FALSE(Editor->Enabled());
    EXPECT_TRUE(Editor->ReadOnly());
    TypeText(Editor, "abc");
    EXPECT_EQ(Editor->Text(), "fixed");
    auto Disabled = GrabImage(Editor);
    // The point lies well away from the short text, so it compares the background: disabling must
    // not change it.
    EXPECT_EQ(Disabled->Canvas().Pixels(150, 120), Enabled->Canvas().Pixels(150, 120));
    // Still selectable.
    Editor->SetSelStart(1);
    Editor->SetSelLength(3);
    EXPECT_EQ(Editor->SelLength(), 3);
    Editor->SetEnabled(true);
    EXPECT_TRUE(Editor->Enabled());
}

TEST_F(RichEditor, CaretLines)
{
    Editor->SetRTFText("{\\rtf1 first\\par " + std::string(60, 'w') + " " + std::string(60, 'v') + "\\par last}");
    // Counts lines as laid out, not paragraphs: three paragraphs give more than three lines
    // because the middle one is wider than the editor.
    const int Lines = Editor->LineCount();
    EXPECT_GT(Lines, 3); // the middle paragraph wraps
    Editor->SetSelStart(0);
    EXPECT_EQ(Editor->CurrentLine(), 0);
    EXPECT_TRUE(Editor->CaretOnFirstLine());
    EXPECT_FALSE(Editor->CaretOnLastLine());
    // Positions count a paragraph break as one character: "first" and its break take 6, the w's
    // and the blank 61, so 72 is five characters into the v's.
    Editor->SetSelStart(6 + 61 + 5); // inside the wrapped paragraph's second line
    EXPECT_GE(Editor->CurrentLine(), 2);
    EXPECT_FALSE(Editor->CaretOnFirstLine());
    // Text writes each break as two characters, so its size of 134 is two more than the 132
    // positions in the document; the caret must still end up on the last line.
    Editor->SetSelStart(static_cast<int>(Editor->Text().size()));
    EXPECT_EQ(Editor->CurrentLine(), Lines - 1);
    EXPECT_TRUE(Editor->CaretOnLastLine());
}

TEST_F(RichEditor, ALoadChangesTheSelectionOnce)
{
    struct TCount : TObject
    {
        int Changes = 0;
        void Changed(TObject*) { ++Changes; }
    } Count;
    Editor->OnSelectionChange = TNotifyEvent(&Count, &TCount::Changed);
    std::string Rtf = "{\\rtf1 first";
    for (int I = 0; I < 4000; ++I)
        Rtf += "\\par x";
    Editor->SetRTFText(Rtf + "}");
    // A load reports one selection change however many paragraphs it inserts.
    EXPECT_EQ(Count.Changes, 1);
    // The first paragraph plus one for each of the 4000 \par.
    EXPECT_EQ(Editor->LineCount(), 4001);
    EXPECT_EQ(Editor->CurrentLine(), Editor->LineFromChar(Editor->SelStart()));
    Editor->SetRTFText("plain\r\ntext");
    EXPECT_EQ(Count.Changes, 2);
    EXPECT_EQ(Editor->Text(), "plain\r\ntext");
    // The counter is local and the editor lives until TearDown, so the event is cleared before the
    // counter goes.
    Editor->OnSelectionChange = {};
}

TEST_F(RichEditor, RightToLeftSetAndCleared)
{
    Editor->SetBiDiMode(bdRightToLeft);
    auto* Edit = static_cast<QTextEdit*>(Editor->Widget());
    EXPECT_EQ(Edit->layoutDirection(), Qt::RightToLeft);
    // The direction of the widget and the default alignment of its document are separate settings
    // in Qt, and both have to follow.
    EXPECT_EQ(Edit->document()->defaultTextOption().alignment(), Qt::AlignRight);
    Editor->SetBiDiMode(bdLeftToRight);
    EXPECT_EQ(Edit->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(Edit->document()->defaultTextOption().alignment(), Qt::AlignLeft);
}

TEST(RtfToPlainText, ThroughTheHook)
{
    ASSERT_EQ(GlbRtfToTextHook != nullptr, true);
    EXPECT_EQ(GlbRtfToTextHook("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}caf\\'e9\\par \\u8364?\\tab x}"),
              "caf\xC3\xA9\r\n\xE2\x82\xAC\tx");
    // Groups still open at the end do not lose their text.
    EXPECT_EQ(RtfToPlainText("{\\rtf1 cut {\\b off"), "cut off");
    // With 100000 nested groups, a reader that recursed once per group would risk exhausting the
    // stack.
    std::string Deep = "{\\rtf1 ";
    Deep.append(100000, '{');
    Deep += "deep";
    EXPECT_EQ(RtfToPlainText(Deep), "deep");
}

TEST(RtfToPlainText, CharactersWrittenAsThemselvesAreText)
{
    // The literal with "ce" is split because a hex escape takes in all hex digits that follow;
    // unsplit, "\xA2ce" would be read as one escape.
    const struct { const char* Rtf; const char* Text; } Cases[] = {
        {"{\\rtf1 caf\xC3\xA9}", "caf\xC3\xA9"},
        {"{\\rtf1\\ansi \xE6\x97\xA5\xE6\x9C\xAC \\'e9 \xF0\x9F\x98\x80}",
         "\xE6\x97\xA5\xE6\x9C\xAC \xC3\xA9 \xF0\x9F\x98\x80"},
        {"{\\rtf1 {\\b gr\xC3\xA2"
         "ce}\\par \xE2\x82\xAC 5}",
         "gr\xC3\xA2"
         "ce\r\n\xE2\x82\xAC 5"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Rtf);
        EXPECT_EQ(RtfToPlainText(C.Rtf), C.Text);
    }
}

TEST(RtfToPlainText, FontTablesStayOutOfTheText)
{
    // Names with the table's marks, written as bytes or escaped, entries
    // without ";": only the document's text comes out.
    const char* const Cases[] = {
        "{\\rtf1{\\fonttbl{\\f0 Arial}{\\f1 A\\'3b\\{B\\}\\\\;}{\\f2\\'20x\\'20;}}{\\f1 one}\\par {\\f2 two}}",
        "{\\rtf1{\\fonttbl\\f0 Arial;\\f1 {\\*\\falt Helv}Courier}{\\f1 one}\\par two}",
        "{\\rtf1{\\fonttbl{\\f0\\fnil \\u937?mega\\'09}}one\\par {\\f0 two}}",
    };
    // The escaped \'3b stands for ";" inside a name and must not end the font entry early, or the
    // rest of the name would spill into the text.
    for (const char* Rtf : Cases) {
        SCOPED_TRACE(Rtf);
        EXPECT_EQ(RtfToPlainText(Rtf), "one\r\ntwo");
    }
}

TEST(RtfToPlainText, HookFollowsTheUnit)
{
    UnitRichCoolBar.Finalize();
    EXPECT_EQ(GlbRtfToTextHook, nullptr);
    EXPECT_EQ(GlbRichEditImages, nullptr);
    // The unit is started again because the rest of the run, and the shutdown in the test
    // environment, rely on it being initialized.
    UnitRichCoolBar.Initialize();
    EXPECT_NE(GlbRtfToTextHook, nullptr);
}

TEST(RichEditImages, LoadsTheFourNames)
{
    const TTempFolder Temp;
    const fs::path Root = Temp.Path();
    const std::string Previous = GlbResourceManager->Directory();
    // Each of the four files is 32 by 16 and gives two square images, so the shared list should
    // hold 8.
    for (const char* Name : {"syshtmleditor.bmp", "sysnavigimp.bmp", "syseditmenu.bmp", "queryformat.bmp"}) {
        QImage Image(32, 16, QImage::Format_RGB32);
        Image.fill(Qt::green);
        Image.save(QString::fromStdString((Root / Name).string()), "BMP");
    }
    GlbResourceManager->SetDirectory(Root.string());
    EXPECT_EQ(GlbRichEditImages->Count(), 8);
    EXPECT_TRUE(GlbRichEditImages->ShareImages());
    // Done while the temporary folder still exists; otherwise the shared manager would be left
    // pointing at a deleted directory.
    GlbResourceManager->SetDirectory(Previous);
}

} // namespace
