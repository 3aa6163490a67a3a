// The code editor against Qt's QPlainTextEdit with a QSyntaxHighlighter
// applying the same Pascal rules, on a generated 10 MB Pascal source, each
// in a child process of its own so that each pays for its own memory. Both
// are shown offscreen at 1000 x 700 pixels with their default font. Prints,
// per side: loading with the whole text highlighted and the first paint;
// Ctrl+End and its paint; 1,000 characters typed one key event at a time
// on a plain code line in the middle of the file, each followed by a
// synchronous repaint of the whole control, scroll bars included (mean and 99th percentile per keystroke, lines
// tokenized per keystroke); peak memory. Then the ratios ours over the peer's
// (below 1: the editor does better).
//
// Usage: editor_bench [megabytes] [keystrokes] [editor|peer]   (defaults: 10, 1000,
// both; one side alone prints its figures without ratios, for a profiler)

#include "benchcount.h"
#include "benchdocs.h"

#include "ueditor.h"
#include "uparsers.h"

#include "clipbrd.h"
#include "forms.h"
#include "graphics.h"
#include "guitest.h"
#include "guiunits.h"
#include "messages.h"

#include "classes.h"
#include "sysutils.h"
#include "units.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

// QApplication takes argc by reference and uses both it and argv for as long as it lives, so they
// have static storage here. The name is a writable array because argv holds char*, and the list
// ends in a null pointer.
int QtArgc = 1;
char QtName[] = "editor_bench";
char* QtArgv[] = {QtName, nullptr};

constexpr int ViewWidth = 1000;
constexpr int ViewHeight = 700;

// The clock is steady, so a change of the system time during a run can't bend or reverse a
// measurement.
double MsSince(TClock::time_point Begin)
{
    return std::chrono::duration<double, std::milli>(TClock::now() - Begin).count();
}

// The peak resident set of this process, which Linux gives in kilobytes. It is a high-water mark
// that never falls, so the difference of two calls shows only how much the peak has grown.
long PeakKilobytes()
{
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    return Usage.ru_maxrss;
}

// ---------------------------------------------------------------- input

// Units of procedures with begin/end blocks, brace and paren-star comments
// (some over several lines), strings with doubled quotes, numbers and #13
// codes. Every procedure's body holds the plain line "    Total := Total +
// N;", which the typing goes to.
std::string PascalSource(std::size_t Bytes)
{
    std::string S;
    S.reserve(Bytes + 4096);
    // The size is tested only between units, so the text ends with a whole unit and is at least
    // Bytes long. With Bytes 0 it is empty.
    for (int Unit = 0; S.size() < Bytes; ++Unit) {
        S += "unit Gen" + std::to_string(Unit) + ";\r\n\r\ninterface\r\n\r\nuses SysUtils, Classes;\r\n\r\n";
        S += "{ A generated unit: its procedures add, format and compare.\r\n  The comment runs over\r\n"
             "  three lines. }\r\n\r\nimplementation\r\n\r\n";
        for (int P = 0; P < 40; ++P) {
            const std::string N = std::to_string(P);
            S += "(* Procedure " + N + " of unit " + std::to_string(Unit) + " *)\r\n";
            S += "procedure Work" + N + "(const Name: string; N: Integer);\r\nvar\r\n  Total: Integer;\r\n"
                 "  Text: string;\r\nbegin\r\n  Total := 0;\r\n";
            // The doubled quote, the two adjoining character codes, the hexadecimal and the
            // exponent number are there to take both tokenizers through their special cases.
            S += "  if N > " + N + " then\r\n  begin\r\n    Text := 'It''s item ' + Name + #13#10;\r\n"
                 "    Total := Total + N;\r\n  end\r\n  else\r\n    Total := $1F + 1.5e3; // a line comment\r\n";
            // Procedures 0, 5, 10 up to 35, eight in a unit, get a comment whose state must be
            // carried from one line to the next.
            if (P % 5 == 0)
                S += "  (* a comment\r\n     over two lines *)\r\n";
            S += "  { brace comment } Writeln(Text, Total);\r\nend;\r\n\r\n";
        }
        S += "end.\r\n";
    }
    return S;
}

// The row (0-based) of the first plain line at or after the middle.
int MiddleCodeRow(const std::string& Source)
{
    // Counts the line ends first, then walks the lines again from the top with Row and At in step.
    // With 100 line ends, only rows from 50 on are compared.
    int Lines = 0;
    for (char C : Source)
        Lines += C == '\n';
    int Row = 0;
    std::size_t At = 0;
    while (At < Source.size()) {
        const std::size_t End = Source.find('\n', At);
        // The 22 characters are compared at the very start of a line, indentation included, so
        // neither "  Total := 0;" nor the line with $1F can match. The text here must stay the
        // same as in PascalSource, or the search ends with row 0.
        if (Row >= Lines / 2 && Source.compare(At, 22, "    Total := Total + N") == 0)
            return Row;
        At = End == std::string::npos ? Source.size() : End + 1;
        ++Row;
    }
    return 0;
}

// ---------------------------------------------------------------- results

struct TResult
{
    // A result is handed back from a child process, so it holds plain numbers only: a pointer or a
    // string's buffer would mean nothing in the parent.
    double LoadMs = 0;
    double EndMs = 0;
    double KeyMeanMs = 0;
    double KeyP99Ms = 0;
    double LinesPerKey = 0;
    double MaxLinesPerKey = 0;
    long PeakKb = 0;
};

// Reduces the samples of one side to the mean, the 99th percentile and the line counts. Neither
// vector may be empty, since both sizes are divisors and Keys.size() - 1 would wrap round; main
// ensures this by asking for at least one keystroke. Keys is left sorted, so its order of typing
// is lost.
void Summarise(TResult& R, std::vector<double>& Keys, const std::vector<long>& Lines)
{
    double Total = 0;
    for (double K : Keys)
        Total += K;
    R.KeyMeanMs = Total / static_cast<double>(Keys.size());
    std::sort(Keys.begin(), Keys.end());
    // With 1000 samples the index is 990, so nine samples are larger or equal; with 10 samples it
    // is 9, the slowest one.
    R.KeyP99Ms = Keys[std::min(Keys.size() - 1, Keys.size() * 99 / 100)];
    long Sum = 0;
    long Max = 0;
    for (long L : Lines) {
        Sum += L;
        Max = std::max(Max, L);
    }
    R.LinesPerKey = static_cast<double>(Sum) / static_cast<double>(Lines.size());
    R.MaxLinesPerKey = static_cast<double>(Max);
}

// A key press and release with its text, as the platform delivers them.
void SendChar(QWidget* Target, char C)
{
    // C must be a lower-case letter, as the key code is counted from Key_A: 'c' gives Key_A + 2,
    // which is Key_C. sendEvent returns only after the widget has handled the event, so the edit
    // falls within the caller's timing and the events may live on the stack.
    const QString Text(QChar::fromLatin1(C));
    const int Key = Qt::Key_A + (C - 'a');
    QKeyEvent Press(QEvent::KeyPress, Key, Qt::NoModifier, Text);
    QApplication::sendEvent(Target, &Press);
    QKeyEvent Release(QEvent::KeyRelease, Key, Qt::NoModifier, Text);
    QApplication::sendEvent(Target, &Release);
}

char TypedChar(int I)
{
    // Runs through the alphabet and starts again: 0 gives 'a', 25 gives 'z', 26 gives 'a'. Letters
    // alone can't open a comment or a string, so the typing leaves the state that the line passes
    // to the next one unchanged.
    return static_cast<char>('a' + I % 26);
}

// ---------------------------------------------------------------- this editor

// Counts the lines handed to it, so that the editor carries no counter.
class TCountingPascalParser : public TPascalParser
{
public:
    void SetLine(std::string_view NewValue) override
    {
        // The count only goes up; callers take the difference between two readings. The line must
        // still go on to the base class, which does the actual tokenizing.
        ++Lines;
        TPascalParser::SetLine(NewValue);
    }
    long Lines = 0;
};

// The cases as the result lines name them.
std::string LoadCase;
// Both sides count under the same case name, and main prints that name again in the result lines,
// so the three uses have to agree. The load case is a string because main builds it from the size
// before either side runs.
constexpr const char* EndCase = "editor Ctrl+End and paint";
constexpr const char* KeyCase = "editor keystroke and paint, mean";

// Loads the file, jumps to its end, then types on line Row, timing each stage. The application
// object comes first and the units next, as the form and the editor need both; being locals, they
// are torn down in the reverse order.
TResult MeasureEditor(const std::string& FileName, int Row, int Keystrokes)
{
    QApplication App(QtArgc, QtArgv);
    TUnitsScope Units({&UnitSysUtils, &UnitClasses, &UnitGraphics, &UnitMessages, &UnitForms, &UnitClipbrd,
                       &UnitControls, &UnitUParsers, &UnitUEditor});
    Application->Initialize();
    TForm Form(nullptr);
    Form.SetBounds(0, 0, ViewWidth, ViewHeight);
    auto* Edit = new TCusEditor(&Form);
    Edit->SetParent(&Form);
    Edit->SetAlign(alClient);
    Form.Show();
    Application->ProcessMessages();
    // Taken once the empty window is up, so that the start of the toolkit isn't charged to the
    // editor: the memory figure is the growth of the peak from here on.
    const long Base = PeakKilobytes();

    TResult R;
    auto Begin = TClock::now();
    benchcount::Count(LoadCase, "ours", [&] {
        Edit->LoadFromFile(FileName);
        // The repaint belongs inside the timing, as the figure covers the first paint too. The
        // messages left over are handled only after the clock has been read.
        Edit->Repaint();
    });
    R.LoadMs = MsSince(Begin);
    Application->ProcessMessages();

    Begin = TClock::now();
    benchcount::Count(EndCase, "ours", [&] {
        PressKey(Edit, VK_END, TShiftState{ssCtrl});
        Edit->Repaint();
    });
    R.EndMs = MsSince(Begin);

    // Same states as the loaded tokenizer's, so nothing is rescanned.
    auto Counting = std::make_unique<TCountingPascalParser>();
    // The editor takes over the parser in the next line, so a plain pointer is kept to read the
    // counter. It is good only while the editor holds this parser. The exchange comes after the
    // load and Ctrl+End, whose times therefore don't include the counting.
    TCountingPascalParser* Counter = Counting.get();
    Edit->SetParser(std::move(Counting));
    // Row counts from 0 and the caret from 1. The column is one past the last character: the plain
    // line has 23 characters, so the caret goes to column 24.
    Edit->SetCaretY(Row + 1);
    Edit->SetCaretX(static_cast<int>(Edit->Lines()->Strings(Row).size()) + 1);
    // Paints the jump from the end of the file to the middle now, so that the first keystroke
    // doesn't pay for it.
    Edit->Repaint();
    // Keys go to the widget with the focus, as they would from the platform; if none has it, they
    // are sent to the editor's own widget.
    QWidget* Target = QApplication::focusWidget() ? QApplication::focusWidget() : Edit->Widget();
    std::vector<double> Keys;
    std::vector<long> Lines;
    for (int I = 0; I < Keystrokes; ++I) {
        const long Before = Counter->Lines;
        Begin = TClock::now();
        benchcount::Count(KeyCase, "ours", [&] {
            SendChar(Target, TypedChar(I));
            Edit->Repaint();
        });
        Keys.push_back(MsSince(Begin));
        Lines.push_back(Counter->Lines - Before);
    }
    // Keys that went elsewhere would leave only repaints being timed, so the line is checked to
    // have grown: 1000 keys turn its 23 characters into 1023. _Exit ends the process at once,
    // without running destructors.
    if (Edit->Lines()->Strings(Row).size() < static_cast<std::size_t>(Keystrokes)) {
        std::fprintf(stderr, "the editor did not take the typed characters\n");
        std::_Exit(2);
    }
    Summarise(R, Keys, Lines);
    R.PeakKb = PeakKilobytes() - Base;
    return R;
}

// ---------------------------------------------------------------- the peer

// The Pascal rules of the editor's tokenizer: keywords, brace, paren-star and
// line comments (the first two carried in the block state), strings with
// doubled quotes (carried too), numbers, #13 and $1F codes.
class TPascalHighlighter : public QSyntaxHighlighter
{
public:
    // Passing the document to the base class attaches the highlighter to it and makes the document
    // its owner. The words are in upper case because highlightBlock converts each identifier
    // before looking it up.
    explicit TPascalHighlighter(QTextDocument* Parent) : QSyntaxHighlighter(Parent)
    {
        static const char* const Words[] = {
            "AND", "ARRAY", "AS", "ASM", "CONST", "CONSTRUCTOR", "DESTRUCTOR", "DIV", "DO", "DOWNTO", "ELSE",
            "EXCEPT", "EXPORTS", "FILE", "FINALIZATION", "FINALLY", "FOR", "FUNCTION", "GOTO", "IF",
            "IMPLEMENTATION", "INHERITED", "INITIALIZATION", "INLINE", "IS", "LABEL", "LIBRARY", "MOD", "NIL",
            "NOT", "OBJECT", "OF", "PACKED", "PROCEDURE", "PUBLIC", "PUBLISHED", "PROGRAM", "PRIVATE",
            "PROTECTED", "PROPERTY", "RAISE", "REPEAT", "SET", "SHL", "SHR", "STRING", "THEN", "THREADVAR",
            "TYPE", "UNIT", "UNTIL", "USES", "WHILE", "WITH", "VAR", "XOR", "VIRTUAL", "ABSTRACT", "OVERRIDE",
            "READ", "WRITE", "DEFAULT", "INDEX", "FOREACH", "IN", "FROM", "PARALLEL", "CLASS", "EXTENSION",
            "BEGIN", "TRY", "CASE", "INTERFACE", "RECORD", "END"};
        for (const char* W : Words)
            FKeywords.insert(W);
        FKey.setFontWeight(QFont::Bold);
        FComment.setForeground(Qt::darkGreen);
        FComment.setFontItalic(true);
        FString.setForeground(Qt::blue);
        FNumber.setForeground(Qt::darkRed);
    }

    // One more for each block highlighted, the counterpart of the line counter in
    // TCountingPascalParser.
    long Calls = 0;

protected:
    // stNone has to be -1, the value Qt reports for the line before the first one and for a block
    // whose state was never set. The others mean that a line ended inside that construct.
    enum : int { stNone = -1, stBrace = 1, stParen = 2, stString = 3 };

    // A scanner that starts in the state the previous line ended in. Each way out stores a state
    // for this line; Qt goes on to the next block when that state has changed, so a missing or
    // wrong one would leave later lines coloured wrongly or highlight more of them than needed.
    void highlightBlock(const QString& Text) override
    {
        ++Calls;
        const int N = static_cast<int>(Text.size());
        int State = previousBlockState();
        int I = 0;
        // Gives 0 past the end of the line, so looking one character ahead needs no bounds check.
        auto At = [&](int K) { return K < N ? Text[K].unicode() : 0; };
        auto IsDigit = [](char16_t C) { return C >= '0' && C <= '9'; };
        auto IsIdent = [&](char16_t C) {
            return IsDigit(C) || (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || C == '_';
        };
        for (;;) {
            if (State == stBrace || State == stParen) {
                const int Start = I;
                const int Close = State == stBrace ? static_cast<int>(Text.indexOf(u'}', I))
                                                   : static_cast<int>(Text.indexOf(u"*)", I));
                // No closing mark on this line: the rest is comment and the state passes to the
                // next line. An empty line inside a comment comes through here too, with nothing
                // to colour.
                if (Close < 0) {
                    setFormat(Start, N - Start, FComment);
                    setCurrentBlockState(State);
                    return;
                }
                I = Close + (State == stBrace ? 1 : 2);
                setFormat(Start, I - Start, FComment);
                State = stNone;
                continue;
            }
            if (State == stString) {
                const int Start = I;
                for (;;) {
                    const int Quote = static_cast<int>(Text.indexOf(u'\'', I));
                    if (Quote < 0) {
                        setFormat(Start, N - Start, FString);
                        setCurrentBlockState(stString);
                        return;
                    }
                    // A doubled quote stands for a quote within the string, so the search goes on
                    // behind the pair. In 'It''s item ' the quotes at 3 and 4 are skipped, the one
                    // at 12 closes the string, and scanning resumes at 13.
                    if (At(Quote + 1) == '\'') {
                        I = Quote + 2;
                        continue;
                    }
                    I = Quote + 1;
                    break;
                }
                setFormat(Start, I - Start, FString);
                State = stNone;
                continue;
            }
            if (I >= N)
                break;
            const char16_t C = At(I);
            const char16_t Next = At(I + 1);
            if (C == '{') {
                State = stBrace;
                continue;
            }
            if (C == '(' && Next == '*') {
                State = stParen;
                // The opening pair is coloured here and stepped over before the search for "*)";
                // otherwise the star of "(*)" would count for both the opening and the closing
                // mark.
                setFormat(I, 2, FComment);
                I += 2;
                continue;
            }
            if (C == '/' && Next == '/') {
                setFormat(I, N - I, FComment);
                break;
            }
            if (C == '\'') {
                State = stString;
                // The opening quote is passed for the same reason: the string branch would take it
                // for the closing one.
                setFormat(I, 1, FString);
                ++I;
                continue;
            }
            if ((C == '#' && IsDigit(Next)) || IsDigit(C)) {
                // Steps over the first character, digit or #, before the loop. "1.5e3" is one run
                // of five characters, while "#13#10" gives two runs, as the loop stops at the
                // second #.
                const int Start = I++;
                while (I < N && (IsDigit(At(I)) || At(I) == '.' || At(I) == 'e' || At(I) == 'E'))
                    ++I;
                setFormat(Start, I - Start, FNumber);
                continue;
            }
            if (C == '$' && IsDigit(Next)) {
                const int Start = I++;
                while (I < N && (IsDigit(At(I)) || (At(I) >= 'A' && At(I) <= 'F')))
                    ++I;
                setFormat(Start, I - Start, FNumber);
                continue;
            }
            if (IsIdent(C)) {
                // Takes the whole identifier before the lookup, so a keyword inside a longer word
                // isn't coloured, and the digits of "Work12" never reach the number branch.
                // Upper-casing makes the match ignore case, as Pascal does.
                const int Start = I;
                while (I < N && IsIdent(At(I)))
                    ++I;
                if (FKeywords.count(Text.mid(Start, I - Start).toUpper().toStdString()))
                    setFormat(Start, I - Start, FKey);
                continue;
            }
            ++I;
        }
        // Both breaks end here, with nothing open. Storing this is needed even so, since the block
        // may hold an open state from before an edit.
        setCurrentBlockState(stNone);
    }

private:
    std::unordered_set<std::string> FKeywords;
    QTextCharFormat FKey, FComment, FString, FNumber;
};

// Takes the same steps as MeasureEditor, with the same size, row and characters, so that the
// figures can be set against each other. A change to the steps of one side has to be made in the
// other as well.
TResult MeasurePeer(const std::string& FileName, int Row, int Keystrokes)
{
    QApplication App(QtArgc, QtArgv);
    QPlainTextEdit Edit;
    Edit.resize(ViewWidth, ViewHeight);
    // Without wrapping, a line of the source is one row on screen, and the growing line isn't
    // broken into several rows as it is typed on.
    Edit.setLineWrapMode(QPlainTextEdit::NoWrap);
    // Attached before the text is set, so that the highlighting takes place within the timed load.
    // The document deletes it.
    auto* Highlighter = new TPascalHighlighter(Edit.document());
    Edit.show();
    QApplication::processEvents();
    const long Base = PeakKilobytes();

    TResult R;
    auto Begin = TClock::now();
    QFile File(QString::fromStdString(FileName));
    benchcount::TSide Counted(LoadCase, "QPlainTextEdit");
    if (!File.open(QIODevice::ReadOnly))
        std::_Exit(2);
    Edit.setPlainText(QString::fromUtf8(File.readAll()));
    Edit.repaint();
    Counted.End();
    R.LoadMs = MsSince(Begin);
    // The load time is only comparable if the highlighting was done by now and not put off, so at
    // least one call a block is required.
    if (Highlighter->Calls < Edit.document()->blockCount()) {
        std::fprintf(stderr, "the peer did not highlight the whole text on loading\n");
        std::_Exit(2);
    }
    // The scroll bars are shown from posted layout events: without a turn of
    // the loop the vertical one would stay hidden through every repaint below.
    QApplication::processEvents();
    if (!Edit.verticalScrollBar()->isVisible()) {
        std::fprintf(stderr, "the peer did not show its vertical scroll bar\n");
        std::_Exit(2);
    }

    Begin = TClock::now();
    Counted.Start(EndCase, "QPlainTextEdit");
    QKeyEvent Press(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QApplication::sendEvent(&Edit, &Press);
    QKeyEvent Release(QEvent::KeyRelease, Qt::Key_End, Qt::ControlModifier);
    QApplication::sendEvent(&Edit, &Release);
    Edit.repaint();
    Counted.End();
    R.EndMs = MsSince(Begin);

    // Block numbers count from 0 like Row, so no adjustment is needed here.
    QTextCursor Cursor(Edit.document()->findBlockByNumber(Row));
    Cursor.movePosition(QTextCursor::EndOfBlock);
    Edit.setTextCursor(Cursor);
    Edit.ensureCursorVisible();
    // As on the other side, the scroll to the middle is painted before the first timed key.
    Edit.repaint();
    std::vector<double> Keys;
    std::vector<long> Lines;
    for (int I = 0; I < Keystrokes; ++I) {
        const long Before = Highlighter->Calls;
        Begin = TClock::now();
        benchcount::Count(KeyCase, "QPlainTextEdit", [&] {
            SendChar(&Edit, TypedChar(I));
            Edit.repaint();
        });
        Keys.push_back(MsSince(Begin));
        Lines.push_back(Highlighter->Calls - Before);
    }
    // The length of a block includes its separator, so 1000 keys on the 23-character line give
    // 1024.
    if (Edit.document()->findBlockByNumber(Row).length() < Keystrokes) {
        std::fprintf(stderr, "the peer did not take the typed characters\n");
        std::_Exit(2);
    }
    Summarise(R, Keys, Lines);
    R.PeakKb = PeakKilobytes() - Base;
    return R;
}

// ---------------------------------------------------------------- children

using TMeasure = TResult (*)(const std::string& FileName, int Row, int Keystrokes);

// A process for each side keeps the peaks apart: as the high-water mark never falls, a second
// measurement in the same process would start from the peak of the first.
TResult InChild(TMeasure Measure, const std::string& FileName, int Row, int Keystrokes)
{
    return benchdocs::InChildProcess<TResult>([&] { return Measure(FileName, Row, Keystrokes); }, "a measurement");
}

} // namespace

int main(int argc, char** argv)
{
    const std::size_t Megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10;
    // At least one keystroke, because Summarise divides by the number of samples.
    const int Keystrokes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
    const std::string Only = argc > 3 ? argv[3] : "";
    // Qt reads the variable when the application object is made, so it must be set before either
    // measurement. A platform chosen by the caller is kept.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    LoadCase = "editor load " + std::to_string(Megabytes) + " MB and first paint";
    const std::string Source = PascalSource(Megabytes * 1024 * 1024);
    const int Row = MiddleCodeRow(Source);
    // The process id in the name keeps two runs at the same time from writing to each other's
    // file.
    const std::filesystem::path FileName =
        std::filesystem::temp_directory_path() / ("editor_bench_" + std::to_string(getpid()) + ".pas");
    // Binary mode writes the bytes as they are. The stream is a temporary that closes at the end
    // of this statement, so the text is fully written before a side reads it.
    std::ofstream(FileName, std::ios::binary) << Source;

    // One side runs in this very process, with no child, where a profiler can follow it. Any word
    // other than "peer" selects the editor.
    if (!Only.empty()) {
        const TResult R = (Only == "peer" ? &MeasurePeer : &MeasureEditor)(FileName.string(), Row, Keystrokes);
        std::filesystem::remove(FileName);
        std::printf("%s: load %.3f ms, Ctrl+End %.3f ms, keystroke mean %.3f ms, p99 %.3f ms, %.1f lines a key\n",
                    Only.c_str(), R.LoadMs, R.EndMs, R.KeyMeanMs, R.KeyP99Ms, R.LinesPerKey);
        return 0;
    }
    // The sides run one after the other and so don't compete for the processor; the file may go
    // only when both have read it.
    const TResult Ours = InChild(&MeasureEditor, FileName.string(), Row, Keystrokes);
    const TResult Peer = InChild(&MeasurePeer, FileName.string(), Row, Keystrokes);
    std::filesystem::remove(FileName);

    std::printf("Pascal source of %zu MB, view %d x %d offscreen, %d keystrokes on row %d\n", Megabytes, ViewWidth,
                ViewHeight, Keystrokes, Row + 1);
    std::printf("  %-34s %12s %14s %8s\n", "figure", "TCusEditor", "QPlainTextEdit", "ratio");
    const struct { const char* Name; double Ours, Peer; } Rows[] = {
        {"load, highlight, first paint (ms)", Ours.LoadMs, Peer.LoadMs},
        {"Ctrl+End and paint (ms)", Ours.EndMs, Peer.EndMs},
        {"keystroke and paint, mean (ms)", Ours.KeyMeanMs, Peer.KeyMeanMs},
        {"keystroke and paint, 99th pct (ms)", Ours.KeyP99Ms, Peer.KeyP99Ms},
        {"lines tokenized per keystroke", Ours.LinesPerKey, Peer.LinesPerKey},
        {"most lines tokenized by a keystroke", Ours.MaxLinesPerKey, Peer.MaxLinesPerKey},
        {"peak memory (MB)", static_cast<double>(Ours.PeakKb) / 1024.0, static_cast<double>(Peer.PeakKb) / 1024.0},
    };
    // The lower bound keeps the division defined when a figure of the peer is 0, such as a peak
    // that didn't grow.
    for (const auto& R : Rows)
        std::printf("  %-34s %12.3f %14.3f %8.2f\n", R.Name, R.Ours, R.Peer, R.Ours / std::max(R.Peer, 1e-9));
    std::printf("  (ratio: the editor's figure over the peer's; below 1 means the editor does better)\n");
    // One line a case for bench/run.
    std::printf("result\t%s\t%.3f\t%.3f\tQPlainTextEdit\n", LoadCase.c_str(), Ours.LoadMs, Peer.LoadMs);
    // The fields are separated by tabs: case, our time, the peer's time, the peer's name. Times
    // are in milliseconds, ours first.
    std::printf("result\t%s\t%.3f\t%.3f\tQPlainTextEdit\n", EndCase, Ours.EndMs, Peer.EndMs);
    std::printf("result\t%s\t%.3f\t%.3f\tQPlainTextEdit\n", KeyCase, Ours.KeyMeanMs, Peer.KeyMeanMs);
    std::printf("result\teditor keystroke and paint, p99\t%.3f\t%.3f\tQPlainTextEdit\n", Ours.KeyP99Ms,
                Peer.KeyP99Ms);
    return 0;
}
