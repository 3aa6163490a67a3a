/*
 * Moves text in and out of a rich edit control, as RTF or as plain text, by switching its
 * plain-text mode before each transfer. RtfToPlainText runs the same loading code in a temporary
 * hidden editor, and the unit installs it as a hook for code elsewhere. Every selection change
 * refreshes the stored caret line, which the first-line and last-line tests read.
 */
#include "richcoolbar.h"

#include "forms.h"

#include "uq7cst.h"
#include "ustrhlp.h"

#include "encoding.h"
#include "streams.h"
#include "strlists.h"
#include "typinfo.h"

#include <memory>
#include <utility>

TResourceImageList* GlbRichEditImages = nullptr;

namespace {

constexpr TMethodEntry RichEditExMethods[] = {
    PublishedMethod<&TRichEditEx::OnBeforeAttributesChange>("OnBeforeAttributesChange")};

bool IsBlankOrControl(char C)
{
    return static_cast<unsigned char>(C) <= 32;
}

std::string RtfToPlainTextHook(const std::string& Rtf)
{
    return RtfToPlainText(Rtf);
}

} // namespace

constinit const TClassInfo TRichEditor::ClassInfo =
    MakeClassInfo<TRichEditor>("TRichEditor", &TRichEdit::ClassInfo);
constinit const TClassInfo TRichEditEx::ClassInfo =
    MakeClassInfo<TRichEditEx>("TRichEditEx", &TRichEditor::ClassInfo, {}, RichEditExMethods);

TRichEditEx::TRichEditEx(TComponent* AOwner) : TRichEditor(AOwner) {}

void TRichEditEx::SetRTFText(std::string_view Value)
{
    // The control's window has to exist before the mode is switched and content is loaded into it.
    HandleNeeded();
    if (Value.find("{\\rtf") == std::string_view::npos) {
        SetPlainText(true);
        SetText(Value);
        return;
    }
    // Plain-text mode goes off before the load; otherwise the RTF source itself would appear as
    // text.
    SetPlainText(false);
    std::size_t Begin = 0, End = Value.size();
    while (Begin < End && IsBlankOrControl(Value[Begin]))
        ++Begin;
    while (End > Begin && IsBlankOrControl(Value[End - 1]))
        --End;
    TStringStream Stream(Value.substr(Begin, End - Begin), &TEncoding::UTF8());
    Stream.SetPosition(0);
    LoadLinesFromStream(Stream, &TEncoding::UTF8());
}

std::string TRichEditEx::RTFText()
{
    // The editor stays in RTF mode after this call, whatever mode it was in before.
    SetPlainText(false);
    TStringStream Stream(std::string_view(), &TEncoding::UTF8());
    SaveLinesToStream(Stream, &TEncoding::UTF8());
    return Stream.DataString();
}

int TRichEditEx::CountWord()
{
    SetPlainText(true);
    const std::string Plain = Text();
    SetText(Plain); // shown as plain text from now on
    TStringList Parts;
    // With two blanks in a row, as in "a  b", the result is 3, since the empty part between them
    // counts.
    return SplitString(Plain, U' ', Parts);
}

void TRichEditEx::SetEnabled(bool Value)
{
    // The inherited setter is deliberately not called, so the window stays enabled and only
    // editing is blocked.
    SetReadOnly(!Value);
}

void TRichEditEx::SetBiDiMode(TBiDiMode Value)
{
    TRichEditor::SetBiDiMode(Value);
    ApplyRightToLeft(Value != bdLeftToRight);
}

void TRichEditEx::OnBeforeAttributesChange(TObject*) {}

void TRichEditEx::SelectionChange()
{
    // Stored before the inherited call, so whatever that call notifies already sees the new line.
    FCurrentLine = LineFromChar(SelStart());
    TRichEditor::SelectionChange();
}

std::string RtfToPlainText(std::string_view Value)
{
    auto Editor = std::make_unique<TRichEditEx>(nullptr);
    Editor->Hide();
    if (Application && Application->MainForm())
        Editor->SetParent(Application->MainForm());
    Editor->SetRTFText(Value);
    // Switched only after the RTF has been parsed, so that Text() returns the words without their
    // markup.
    Editor->SetPlainText(true);
    return Editor->Text();
}

namespace {

void InitializeRichCoolBar()
{
    GlbRichEditImages = new TResourceImageList(nullptr);
    GlbRichEditImages->SetWidth(16);
    GlbRichEditImages->SetHeight(16);
    GlbRichEditImages->Resource()->SetResourceName("syshtmleditor,sysnavigimp,syseditmenu,queryformat");
    GlbRichEditImages->SetShareImages(true);
    GlbRtfToTextHook = &RtfToPlainTextHook;
}

void FinalizeRichCoolBar()
{
    // The hook goes first, so no conversion can be started through it once the unit is shutting
    // down.
    GlbRtfToTextHook = nullptr;
    delete std::exchange(GlbRichEditImages, nullptr);
}

} // namespace

// Its image list finds its pictures through the resource manager.
const TUnit UnitRichCoolBar = {"richcoolbar", &InitializeRichCoolBar, &FinalizeRichCoolBar, {&UnitRscMngr}};
