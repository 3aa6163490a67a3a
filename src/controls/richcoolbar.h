#pragma once

// The rich editor of the program: its content as RTF text in a string, a
// word count, the caret's line, read-only in place of disabled, right-to-
// left reading; and the plain text of an RTF string through a hidden editor.

#include "rscctrls.h"

#include "richedit.h"

#include "units.h"

#include <string>
#include <string_view>

class TRichEditor : public TRichEdit
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TRichEdit::TRichEdit;
};

class TRichEditEx : public TRichEditor
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TRichEditEx(TComponent* AOwner);

    // The content as RTF. Written: RTF when the value holds "{\rtf"
    // anywhere (blanks and control characters around it trimmed), else the
    // value unchanged as plain text.
    std::string RTFText();
    void SetRTFText(std::string_view Value);
    // The blank-separated parts of the text (consecutive blanks count empty
    // parts, line breaks do not separate); the editor shows plain text after.
    int CountWord();
    // Not read-only. A "disabled" editor stays enabled, so its text can be
    // scrolled, selected and copied, and it is not greyed.
    bool Enabled() const { return !ReadOnly(); }
    void SetEnabled(bool Value) override;
    int CurrentLine() const { return FCurrentLine; }
    bool CaretOnFirstLine() const { return FCurrentLine == 0; }
    bool CaretOnLastLine() const { return LineCount() == FCurrentLine + 1; }
    // Right-to-left modes also align the text right.
    void SetBiDiMode(TBiDiMode Value) override;

    // For descendants; does nothing here.
    void OnBeforeAttributesChange(TObject* Sender);

protected:
    void SelectionChange() override;

private:
    int FCurrentLine = 0;
};

// The plain text of an RTF string (CR LF between lines), read by a hidden
// editor; the editor's parent is the main form when there is one.
std::string RtfToPlainText(std::string_view Value);

// The shared 16-pixel list of the editor's images.
extern TResourceImageList* GlbRichEditImages;

// Makes GlbRichEditImages and installs RtfToPlainText as GlbRtfToTextHook.
extern const TUnit UnitRichCoolBar;
