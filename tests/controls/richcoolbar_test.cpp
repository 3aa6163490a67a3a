#include "richcoolbar.h"

#include "forms.h"
#include "guitest.h"
#include "richrtf.h"

#include "uq7cst.h"

#include "testfiles.h"

#include <QImage>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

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
    void TearDown() override { delete Form; }

    TForm* Form = nullptr;
    TRichEditEx* Editor = nullptr;
};

TEST_F(RichEditor, PlainValuesStayAsTheyAre)
{
    Editor->SetRTFText("  no rtf here {\\b x}");
    EXPECT_EQ(Editor->Text(), "  no rtf here {\\b x}");
    Editor->SetRTFText(" \r\n\t{\\rtf1 {\\b loaded}}\r\n");
    EXPECT_EQ(Editor->Text(), "loaded");
}

TEST_F(RichEditor, CountWord)
{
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
    Editor->SetRTFText("other");
    Editor->SetRTFText(Rtf);
    EXPECT_EQ(Editor->Text(), "plain bold italic\r\nsecond");
    const auto Paragraphs = ReadRtf(Editor->RTFText());
    ASSERT_EQ(Paragraphs.size(), 2u);
    bool Bold = false, Italic = false;
    for (const TRtfRun& Run : Paragraphs[0].Runs) {
        if (Run.Text == "bold")
            Bold = Run.Format.Bold && !Run.Format.Italic;
        if (Run.Text == "italic")
            Italic = Run.Format.Italic && !Run.Format.Bold;
    }
    EXPECT_TRUE(Bold);
    EXPECT_TRUE(Italic);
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
    const int Lines = Editor->LineCount();
    EXPECT_GT(Lines, 3); // the middle paragraph wraps
    Editor->SetSelStart(0);
    EXPECT_EQ(Editor->CurrentLine(), 0);
    EXPECT_TRUE(Editor->CaretOnFirstLine());
    EXPECT_FALSE(Editor->CaretOnLastLine());
    Editor->SetSelStart(6 + 61 + 5); // inside the wrapped paragraph's second line
    EXPECT_GE(Editor->CurrentLine(), 2);
    EXPECT_FALSE(Editor->CaretOnFirstLine());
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
    EXPECT_EQ(Count.Changes, 1);
    EXPECT_EQ(Editor->LineCount(), 4001);
    EXPECT_EQ(Editor->CurrentLine(), Editor->LineFromChar(Editor->SelStart()));
    Editor->SetRTFText("plain\r\ntext");
    EXPECT_EQ(Count.Changes, 2);
    EXPECT_EQ(Editor->Text(), "plain\r\ntext");
    Editor->OnSelectionChange = {};
}

TEST_F(RichEditor, RightToLeftSetAndCleared)
{
    Editor->SetBiDiMode(bdRightToLeft);
    auto* Edit = static_cast<QTextEdit*>(Editor->Widget());
    EXPECT_EQ(Edit->layoutDirection(), Qt::RightToLeft);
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
    EXPECT_EQ(RtfToPlainText("{\\rtf1 cut {\\b off"), "cut off");
    std::string Deep = "{\\rtf1 ";
    Deep.append(100000, '{');
    Deep += "deep";
    EXPECT_EQ(RtfToPlainText(Deep), "deep");
}

TEST(RtfToPlainText, HookFollowsTheUnit)
{
    UnitRichCoolBar.Finalize();
    EXPECT_EQ(GlbRtfToTextHook, nullptr);
    EXPECT_EQ(GlbRichEditImages, nullptr);
    UnitRichCoolBar.Initialize();
    EXPECT_NE(GlbRtfToTextHook, nullptr);
}

TEST(RichEditImages, LoadsTheFourNames)
{
    const TTempFolder Temp;
    const fs::path Root = Temp.Path();
    const std::string Previous = GlbResourceManager->Directory();
    for (const char* Name : {"syshtmleditor.bmp", "sysnavigimp.bmp", "syseditmenu.bmp", "queryformat.bmp"}) {
        QImage Image(32, 16, QImage::Format_RGB32);
        Image.fill(Qt::green);
        Image.save(QString::fromStdString((Root / Name).string()), "BMP");
    }
    GlbResourceManager->SetDirectory(Root.string());
    EXPECT_EQ(GlbRichEditImages->Count(), 8);
    EXPECT_TRUE(GlbRichEditImages->ShareImages());
    GlbResourceManager->SetDirectory(Previous);
}

} // namespace
