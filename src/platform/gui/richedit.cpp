/*
 * Implements a rich text control over a QTextEdit, whose document holds the content. Loading
 * decodes the stream's bytes and sends them to SetRichText or SetText; saving goes back through
 * RichText or Text. Runs are converted between TRtfFormat and Qt's character formats on the way.
 * The FLoading flag, held by TLoading during a load, keeps caret movement from raising selection
 * changes until the content is complete. Positions and line numbers are read from the document and
 * its layout rather than stored.
 */
#include "richedit.h"

#include "controls_p.h"
#include "forms.h"
#include "richrtf.h"

#include "encoding.h"
#include "streams.h"
#include "typinfo.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>
#include <QTextLayout>
#include <QTextOption>

namespace {

constexpr TPropInfo RichEditProps[] = {
    Property<&TRichEdit::PlainText, &TRichEdit::SetPlainText>("PlainText", TypeInfoBoolean).WithDefault(0),
    Property<&TRichEdit::ReadOnly, &TRichEdit::SetReadOnly>("ReadOnly", TypeInfoBoolean).WithDefault(0),
};

// The cast relies on the constructor, which installs a QTextEdit as the widget.
QTextEdit* EditOf(const TRichEdit* Control)
{
    return static_cast<QTextEdit*>(Control->Widget());
}

// The platform's colours of a run, through Qt's.
QColor QtColorOf(TColor C)
{
    const TColor RGBValue = ColorToRGB(C);
    return QColor(GetRValue(RGBValue), GetGValue(RGBValue), GetBValue(RGBValue));
}

QTextCharFormat CharFormatOf(const TRtfFormat& F)
{
    QTextCharFormat Format;
    Format.setFontWeight(F.Bold ? QFont::Bold : QFont::Normal);
    Format.setFontItalic(F.Italic);
    Format.setFontUnderline(F.Underline);
    Format.setFontStrikeOut(F.StrikeOut);
    // Sizes are in half points: 21 becomes 10.5, which dividing by the integer 2 would cut to 10.
    Format.setFontPointSize(F.HalfPoints / 2.0);
    // With clDefault no foreground is set, so the text follows the widget's palette, and
    // RtfFormatOf later finds no brush and keeps TRtfFormat's own default colour.
    if (F.Color != clDefault)
        Format.setForeground(QtColorOf(F.Color));
    if (!F.FontName.empty())
        Format.setFontFamilies({ToQString(F.FontName)});
    return Format;
}

TRtfFormat RtfFormatOf(const QTextCharFormat& Format)
{
    TRtfFormat F;
    F.Bold = Format.fontWeight() >= QFont::Bold;
    F.Italic = Format.fontItalic();
    F.Underline = Format.fontUnderline();
    F.StrikeOut = Format.fontStrikeOut();
    // Qt reports 0 when a format has no point size, and the default then stays. Otherwise the size
    // is rounded to half points: 10.5 gives 21.
    if (Format.fontPointSize() > 0)
        F.HalfPoints = static_cast<int>(Format.fontPointSize() * 2 + 0.5);
    if (Format.hasProperty(QTextFormat::ForegroundBrush)) {
        const QColor C = Format.foreground().color();
        F.Color = RGB(C.red(), C.green(), C.blue());
    }
    const QStringList Families = Format.fontFamilies().toStringList();
    if (!Families.isEmpty())
        F.FontName = FromQString(Families.front());
    return F;
}

// Restores the two-character line ends that SetText strips.
std::string WithCrLf(const QString& Plain)
{
    std::string Text;
    for (char C : FromQString(Plain)) {
        if (C == '\n')
            Text += "\r\n";
        else
            Text += C;
    }
    return Text;
}

} // namespace

constinit const TClassInfo TRichEdit::ClassInfo =
    MakeClassInfo<TRichEdit>("TRichEdit", &TWinControl::ClassInfo, RichEditProps);

TRichEdit::TRichEdit(TComponent* AOwner) : TWinControl(AOwner)
{
    auto* E = new QTextEdit;
    // Pasted or dropped content arrives as plain text; formatted text inserted by SetRichText
    // through a cursor is not affected.
    E->setAcceptRichText(false);
    SetWidget(E);
    // A QTextEdit is a scroll area, so mouse events arrive at its viewport rather than at the edit
    // itself.
    WatchWidget(E->viewport());
    SetBounds(0, 0, 185, 89);
    SetTabStop(true);
    // Uses the edit as context object, so Qt drops the connection when the edit is destroyed.
    QObject::connect(E, &QTextEdit::cursorPositionChanged, E, [this] {
        if (!FLoading)
            RunEvent(this, [this] { SelectionChange(); });
    });
}

// The caret moves with every paragraph a load inserts, and a selection
// change finds the caret's line by walking the document from its start: the
// change runs once, on the complete content, so that a load takes time in
// proportion to its size.
class TRichEdit::TLoading
{
public:
    explicit TLoading(TRichEdit& Edit) : FEdit(Edit) { FEdit.FLoading = true; }
    ~TLoading()
    {
        // Cleared before the event, so a handler that moves the caret raises its own selection
        // changes as usual.
        FEdit.FLoading = false;
        RunEvent(&FEdit, [this] { FEdit.SelectionChange(); });
    }
    TLoading(const TLoading&) = delete;
    TLoading& operator=(const TLoading&) = delete;

private:
    TRichEdit& FEdit;
};

TRichEdit::~TRichEdit()
{
    // The base destructor would be too late: by then this class's part, which the caret connection
    // reaches through its captured pointer, is gone.
    DetachWidget();
}

void TRichEdit::SelectionChange()
{
    if (OnSelectionChange)
        OnSelectionChange(this);
}

void TRichEdit::SetReadOnly(bool Value)
{
    FReadOnly = Value;
    EditOf(this)->setReadOnly(Value);
}

std::string TRichEdit::Text() const
{
    return WithCrLf(EditOf(this)->document()->toPlainText());
}

// Every carriage return is dropped and the line feeds separate paragraphs: "a\r\nb" becomes two. A
// lone carriage return vanishes and joins its neighbours.
void TRichEdit::SetText(std::string_view Value)
{
    std::string Plain;
    for (char C : Value)
        if (C != '\r')
            Plain += C;
    const TLoading Loading(*this);
    EditOf(this)->setPlainText(ToQString(Plain));
}

void TRichEdit::SetRichText(std::string_view Rtf)
{
    // Parsed before anything is cleared, so an exception from the parser leaves the old content in
    // place and raises no selection change.
    const std::vector<TRtfParagraph> Paragraphs = ReadRtf(Rtf);
    QTextEdit* E = EditOf(this);
    const TLoading Loading(*this);
    E->clear();
    QTextCursor Cursor(E->document());
    // One edit for the whole content: the layout hears of it once.
    Cursor.beginEditBlock();
    bool First = true;
    for (const TRtfParagraph& P : Paragraphs) {
        // A cleared document still has one empty block, which takes the first paragraph; three
        // paragraphs need two new blocks.
        if (!First)
            Cursor.insertBlock();
        First = false;
        for (const TRtfRun& Run : P.Runs) {
            QString Text = ToQString(Run.Text);
            // A line feed inside a run is a line break within the paragraph. Left as it is,
            // insertText would start a new block; RichText turns the separator back.
            Text.replace(QChar('\n'), QChar::LineSeparator);
            Cursor.insertText(Text, CharFormatOf(Run.Format));
        }
    }
    Cursor.endEditBlock();
}

std::string TRichEdit::RichText() const
{
    std::vector<TRtfParagraph> Paragraphs;
    const QTextDocument* Doc = EditOf(this)->document();
    // Each block becomes one paragraph and each fragment, a stretch of equal formatting, one run.
    // An empty block has no fragments and yields a paragraph without runs, so blank lines are
    // kept.
    for (QTextBlock Block = Doc->begin(); Block.isValid(); Block = Block.next()) {
        TRtfParagraph P;
        for (auto It = Block.begin(); !It.atEnd(); ++It) {
            const QTextFragment Fragment = It.fragment();
            if (!Fragment.isValid())
                continue;
            QString Text = Fragment.text();
            Text.replace(QChar::LineSeparator, QChar('\n'));
            P.Runs.push_back({FromQString(Text), RtfFormatOf(Fragment.charFormat())});
        }
        Paragraphs.push_back(std::move(P));
    }
    return WriteRtf(Paragraphs);
}

void TRichEdit::LoadLinesFromStream(TStream& Stream, const TEncoding* Encoding)
{
    // Reads from the current position to the end; a position beyond the end counts as nothing to
    // read.
    const std::int64_t Count = Stream.Size() - Stream.Position();
    std::string Bytes(static_cast<std::size_t>(std::max<std::int64_t>(Count, 0)), '\0');
    if (!Bytes.empty())
        Stream.ReadBuffer(Bytes.data(), Bytes.size());
    const std::string Text = Encoding ? Encoding->GetString(Bytes) : Bytes;
    // The RTF mark is looked for after decoding and anywhere in the text, so a leading byte-order
    // mark does not hide it. In plain-text mode the RTF source is shown as it stands.
    if (!FPlainText && Text.find("{\\rtf") != std::string::npos) {
        SetRichText(Text);
        return;
    }
    SetText(Text);
}

void TRichEdit::SaveLinesToStream(TStream& Stream, const TEncoding* Encoding)
{
    // The local variable hides the method of the same name, hence this->.
    const std::string Text = FPlainText ? this->Text() : RichText();
    const std::string Bytes = Encoding ? Encoding->GetBytes(Text) : Text;
    Stream.WriteBuffer(Bytes.data(), Bytes.size());
}

int TRichEdit::SelStart() const
{
    return EditOf(this)->textCursor().selectionStart();
}

// Puts the caret at Value and drops the selection. The cursor is a copy, so it must be set back on
// the edit to take effect.
void TRichEdit::SetSelStart(int Value)
{
    QTextCursor Cursor = EditOf(this)->textCursor();
    // The count includes the final paragraph's separator: "abc" counts 4, so the last valid
    // position is 3.
    const int Last = EditOf(this)->document()->characterCount() - 1;
    Cursor.setPosition(std::clamp(Value, 0, std::max(Last, 0)));
    EditOf(this)->setTextCursor(Cursor);
}

int TRichEdit::SelLength() const
{
    const QTextCursor Cursor = EditOf(this)->textCursor();
    return Cursor.selectionEnd() - Cursor.selectionStart();
}

// Keeps the selection's start as the anchor and moves the caret. In "abc" with start 1, a length
// of 10 stops at position 3 and selects two characters. A negative length selects backwards, which
// makes SelStart the lower end.
void TRichEdit::SetSelLength(int Value)
{
    QTextCursor Cursor = EditOf(this)->textCursor();
    const int Start = Cursor.selectionStart();
    const int Last = EditOf(this)->document()->characterCount() - 1;
    Cursor.setPosition(Start);
    Cursor.setPosition(std::clamp(Start + Value, 0, std::max(Last, 0)), QTextCursor::KeepAnchor);
    EditOf(this)->setTextCursor(Cursor);
}

namespace {

// Lines of a block, laid out first when the layout has not reached it.
int BlockLines(const QTextDocument* Doc, const QTextBlock& Block)
{
    // Called for its effect, not its result: asking for the rectangle makes the layout reach this
    // block, and without it the line count could still be 0.
    Doc->documentLayout()->blockBoundingRect(Block);
    const QTextLayout* Layout = Block.layout();
    return Layout && Layout->lineCount() > 0 ? Layout->lineCount() : 1;
}

} // namespace

// Counts lines as displayed, so a wrapped paragraph adds several and the answer can change with
// the control's width.
int TRichEdit::LineFromChar(int Index) const
{
    const QTextDocument* Doc = EditOf(this)->document();
    int Line = 0;
    for (QTextBlock Block = Doc->begin(); Block.isValid(); Block = Block.next()) {
        // Must come before lineForTextPosition, which needs the block laid out.
        const int Lines = BlockLines(Doc, Block);
        if (Index < Block.position() + Block.length()) {
            const QTextLine Found = Block.layout()->lineForTextPosition(std::max(Index - Block.position(), 0));
            return Line + (Found.isValid() ? Found.lineNumber() : 0);
        }
        Line += Lines;
    }
    // An index past the end gives the last line.
    return std::max(Line - 1, 0);
}

int TRichEdit::LineCount() const
{
    const QTextDocument* Doc = EditOf(this)->document();
    int Lines = 0;
    for (QTextBlock Block = Doc->begin(); Block.isValid(); Block = Block.next())
        Lines += BlockLines(Doc, Block);
    return Lines;
}

void TRichEdit::ApplyRightToLeft(bool Value)
{
    QTextDocument* Doc = EditOf(this)->document();
    // Starting from the current option keeps its other settings, such as wrapping; setting it back
    // makes the document lay itself out again.
    QTextOption Option = Doc->defaultTextOption();
    Option.setTextDirection(Value ? Qt::RightToLeft : Qt::LeftToRight);
    Option.setAlignment(Value ? Qt::AlignRight : Qt::AlignLeft);
    Doc->setDefaultTextOption(Option);
}
