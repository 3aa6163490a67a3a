#pragma once

// The rich edit control: formatted text (paragraphs of bold, italic,
// underlined, struck-out, sized, coloured runs in fonts) read and written as
// RTF, or plain text when switched to it.

#include "controls.h"

#include <memory>
#include <string>
#include <string_view>

class TEncoding;
class TStream;

class TRichEdit : public TWinControl
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TRichEdit(TComponent* AOwner);
    ~TRichEdit() override;

    // Plain: the lines load and save plain text; otherwise RTF.
    bool PlainText() const { return FPlainText; }
    void SetPlainText(bool Value) { FPlainText = Value; }
    // The lines from the stream's position to its end (RTF, or plain text
    // when plain or when the bytes hold no RTF), in Encoding (UTF-8 when
    // null), replacing the content.
    void LoadLinesFromStream(TStream& Stream, const TEncoding* Encoding = nullptr);
    // The content as RTF (plain text when plain) at the stream's position.
    void SaveLinesToStream(TStream& Stream, const TEncoding* Encoding = nullptr);

    // The text with CR LF line breaks; setting it replaces the content with
    // unformatted text.
    std::string Text() const;
    void SetText(std::string_view Value);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value);

    // Character positions count the characters of Text with one per line
    // break.
    int SelStart() const;
    void SetSelStart(int Value);
    int SelLength() const;
    void SetSelLength(int Value);
    // The display line (a wrapped paragraph counts as several) holding the
    // character at Index, and the number of display lines.
    int LineFromChar(int Index) const;
    int LineCount() const;

    TNotifyEvent OnSelectionChange;

protected:
    // Runs on every change of the selection or the caret.
    virtual void SelectionChange();
    // Right-aligned right-to-left reading, or back to the default.
    void ApplyRightToLeft(bool Value);

private:
    class TLoading;

    std::string RichText() const;
    void SetRichText(std::string_view Rtf);

    bool FPlainText = false;
    bool FReadOnly = false;
    bool FLoading = false;
};
