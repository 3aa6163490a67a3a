/*
 * Turns RTF into paragraphs of formatted runs and writes such paragraphs back as RTF. TRtfReader
 * makes one pass over the source: braces save and restore a TState, control words change it, and
 * characters go to the last paragraph, the font table or nowhere, as the current destination says.
 * Bytes in the document's code page are gathered and decoded together, so they have to be flushed
 * before the format or code page they were read under changes. WriteRtf first collects the fonts
 * and colours in use, then writes each run as a group of its own.
 */
#include "richrtf.h"

#include "encoding.h"
#include "ustring.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <map>
#include <memory>

namespace {

constexpr char32_t ReplacementChar = 0xFFFD;
constexpr int DefaultCodePage = 1252;
constexpr int MaxHalfPoints = 3276;

enum TDestination : std::uint8_t { dText, dSkip, dFontTable, dColorTable };

// What a group saves at "{" and gets back at "}". The code page and the font and colour tables are
// not part of it and last for the whole document.
struct TState
{
    TRtfFormat Format;
    TDestination Destination = dText;
    int UcSkip = 1;
};

// Destinations whose content is no text of the document.
constexpr const char* SkippedDestinations[] = {
    "stylesheet", "info",     "pict",      "object",   "header",    "footer",     "headerl",   "headerr",
    "headerf",    "footerl",  "footerr",   "footerf",  "footnote",  "listtable",  "listoverridetable",
    "revtbl",     "rsidtbl",  "generator", "fldinst",  "themedata", "colorschememapping", "latentstyles",
    "datastore",  "xmlnstbl", "filetbl",   "pgdsctbl", "bkmkstart", "bkmkend",    "comment",   "atnid",
    "annotation", "objdata",  "nonshppict", "shppict", "template",  "userprops",  "xe",        "tc"};

struct TSymbol
{
    const char* Word;
    char32_t Char;
};
constexpr TSymbol Symbols[] = {{"emdash", 0x2014}, {"endash", 0x2013}, {"bullet", 0x2022}, {"lquote", 0x2018},
                               {"rquote", 0x2019}, {"ldblquote", 0x201C}, {"rdblquote", 0x201D},
                               {"emspace", 0x2003}, {"enspace", 0x2002}, {"qmspace", 0x2005}};

// Bytes of a code page to UTF-8: Windows-1252 by the runtime, others by ICU;
// what does not convert becomes U+FFFD.
std::string DecodeBytes(const std::string& Bytes, int CodePage)
{
    if (Bytes.empty())
        return {};
    if (CodePage == DefaultCodePage || CodePage <= 0)
        return AnsiToUtf8(Bytes);
    if (CodePage == 65001)
        return SanitizeUtf8(Bytes);
    UErrorCode Status = U_ZERO_ERROR;
    UConverter* Converter = ucnv_open(("windows-" + std::to_string(CodePage)).c_str(), &Status);
    if (U_FAILURE(Status)) {
        // ICU calls return at once when the status already holds a failure, so it is reset before
        // the second name is tried.
        Status = U_ZERO_ERROR;
        Converter = ucnv_open(("cp" + std::to_string(CodePage)).c_str(), &Status);
    }
    if (U_FAILURE(Status) || !Converter)
        return AnsiToUtf8(Bytes);
    std::u16string Units(Bytes.size() * 2 + 4, u'\0');
    const int32_t Length = ucnv_toUChars(Converter, Units.data(), static_cast<int32_t>(Units.size()), Bytes.data(),
                                         static_cast<int32_t>(Bytes.size()), &Status);
    // Closed before the status is looked at, so the failure path releases it too.
    ucnv_close(Converter);
    if (U_FAILURE(Status))
        return AnsiToUtf8(Bytes);
    Units.resize(static_cast<std::size_t>(Length));
    return SanitizeUtf8(Utf16ToUtf8(Units));
}

// One reader serves one Read: S only refers to the caller's text, which must outlive the reader,
// and Read moves the paragraphs out. Paragraphs starts with one entry, so AppendText can rely on a
// last paragraph.
class TRtfReader
{
public:
    explicit TRtfReader(std::string_view Source) : S(Source) { Paragraphs.emplace_back(); }

    std::vector<TRtfParagraph> Read()
    {
        while (Pos < S.size()) {
            const char C = S[Pos];
            if (C == '{') {
                ++Pos;
                OpenGroup();
            } else if (C == '}') {
                ++Pos;
                CloseGroup();
            } else if (C == '\\') {
                ++Pos;
                ControlSequence();
            } else if (static_cast<unsigned char>(C) >= 0x80) {
                // The text is UTF-8: a character written as itself is that
                // character; only "\'hh" bytes are in the code page.
                RawCharacter(NextCodePoint(S, Pos));
            } else {
                ++Pos;
                Character(C);
            }
        }
        // The input may stop inside a group, after bytes or after half a surrogate pair; what is
        // pending still counts.
        FlushBytes();
        FlushSurrogate();
        // A closing \par opens a paragraph that gets no run: "a\par" gives one paragraph,
        // "a\par\par" gives "a" and an empty one. A sole empty paragraph stays, so the result has
        // at least one.
        if (Paragraphs.size() > 1 && Paragraphs.back().Runs.empty())
            Paragraphs.pop_back();
        return std::move(Paragraphs);
    }

private:
    void OpenGroup()
    {
        FlushBytes();
        FlushSurrogate();
        Stack.push_back(Cur);
        SkipPending = 0;
    }

    void CloseGroup()
    {
        FlushBytes();
        FlushSurrogate();
        SkipPending = 0;
        if (Stack.empty())
            return; // an unbalanced brace: ignored
        // A font entry may end with its group, without ";": its name ends
        // there too and never runs into the next entry's.
        if (Cur.Destination == dFontTable && Stack.size() == FontEntryDepth)
            EndFontName();
        Cur = Stack.back();
        Stack.pop_back();
    }

    void Character(char C)
    {
        if (C == '\r' || C == '\n')
            return;
        if (SkipPending > 0) {
            --SkipPending;
            return;
        }
        switch (Cur.Destination) {
        case dSkip:
            return;
        case dFontTable:
            if (C == ';')
                EndFontName();
            else if (static_cast<unsigned char>(C) <= ' ')
                FontBlank(C);
            else
                FontByte(C);
            return;
        case dColorTable:
            if (C == ';') {
                // Each ";" closes an entry, and one with no component set is the automatic colour.
                // "\colortbl;\red255\green0\blue0;" gives clDefault, then RGB(255, 0, 0), so \cf1
                // finds red.
                Colors.push_back(ColorSet ? RGB(Red, Green, Blue) : clDefault);
                Red = Green = Blue = 0;
                ColorSet = false;
            }
            return;
        case dText:
            if (C == '\t') {
                AppendChar(U'\t');
                return;
            }
            if (static_cast<unsigned char>(C) < 0x20)
                return; // control bytes are no text
            Bytes += C;
            return;
        }
    }

    // Takes a code point already decoded, which must not pass through the code page. Outside the
    // text it goes to EmitChar, since AppendChar would drop a character of a font name.
    void RawCharacter(char32_t C)
    {
        if (SkipPending > 0) {
            --SkipPending;
            return;
        }
        if (Cur.Destination == dText) {
            AppendChar(C);
            return;
        }
        FlushSurrogate();
        EmitChar(C);
    }

    // Pos is just past the backslash. "\li-720 x" gives the word "li" and the value -720 and
    // leaves "x" as text: one space after a control word is its delimiter and is swallowed.
    void ControlSequence()
    {
        if (Pos >= S.size())
            return;
        const char C = S[Pos];
        if (!std::isalpha(static_cast<unsigned char>(C))) {
            ++Pos;
            ControlSymbol(C);
            return;
        }
        std::string Word;
        while (Pos < S.size() && std::isalpha(static_cast<unsigned char>(S[Pos]))) {
            // Letters beyond 32 are passed over but not kept, so an endless word takes no memory.
            if (Word.size() < 32)
                Word += S[Pos];
            ++Pos;
        }
        bool HasParam = false;
        long long Param = 0;
        bool Negative = false;
        if (Pos < S.size() && S[Pos] == '-' && Pos + 1 < S.size() && std::isdigit(static_cast<unsigned char>(S[Pos + 1]))) {
            Negative = true;
            ++Pos;
        }
        while (Pos < S.size() && std::isdigit(static_cast<unsigned char>(S[Pos]))) {
            HasParam = true;
            // Digits stop counting once the value reaches INT_MAX, so the long long cannot
            // overflow; the rest are still consumed, and the clamp below brings the value into int
            // range.
            if (Param < INT_MAX)
                Param = Param * 10 + (S[Pos] - '0');
            ++Pos;
        }
        if (Pos < S.size() && S[Pos] == ' ')
            ++Pos;
        Param = std::clamp(Negative ? -Param : Param, static_cast<long long>(INT_MIN), static_cast<long long>(INT_MAX));
        ControlWord(Word, HasParam, static_cast<int>(Param));
    }

    void ControlSymbol(char C)
    {
        if (C == '\'') {
            ReadHexByte();
            return;
        }
        if (C == '*') {
            // "{\*\word ...}": a destination a reader may ignore, and does.
            Cur.Destination = dSkip;
            return;
        }
        // A symbol counts as one fallback character. Of the two handled above, "\'hh" does its own
        // counting in ReadHexByte and "\*" uses up no count.
        if (SkipPending > 0) {
            --SkipPending;
            return;
        }
        if (Cur.Destination == dFontTable && (C == '\\' || C == '{' || C == '}')) {
            FontByte(C);
            return;
        }
        if (Cur.Destination != dText)
            return;
        switch (C) {
        case '\\': case '{': case '}': Bytes += C; break;
        case '~': AppendChar(0x00A0); break;
        case '_': AppendChar(0x2011); break;
        case '-': break;
        // A backslash before a line end means the same as \par.
        case '\r': case '\n': NewParagraph(); break;
        case '\t': AppendChar(U'\t'); break;
        default: break;
        }
    }

    void ReadHexByte()
    {
        int Value = 0;
        int Digits = 0;
        // The digits are consumed before the skip test, so a skipped "\'e9" leaves no "e9" behind
        // as text. Otherwise it gives 14 * 16 + 9 = 233, kept as a byte because it may be half of
        // a double-byte character.
        while (Digits < 2 && Pos < S.size() && HexNibble(S[Pos]) >= 0) {
            Value = Value * 16 + HexNibble(S[Pos]);
            ++Digits;
            ++Pos;
        }
        if (SkipPending > 0) {
            --SkipPending;
            return;
        }
        if (Digits == 0)
            return;
        if (Cur.Destination == dText)
            Bytes += static_cast<char>(Value);
        else if (Cur.Destination == dFontTable)
            FontByte(static_cast<char>(Value));
    }

    void ControlWord(const std::string& Word, bool HasParam, int Param)
    {
        // Tested first, whatever the state: the data may hold braces and backslashes, which would
        // upset the group stack if parsed.
        if (Word == "bin") {
            // Binary data: skipped, however it is marked, within the bytes present.
            const std::size_t Count = HasParam && Param > 0 ? static_cast<std::size_t>(Param) : 0;
            Pos += std::min(Count, S.size() - Pos);
            return;
        }
        if (SkipPending > 0 && Word != "u") {
            --SkipPending;
            return;
        }
        if (Word == "fonttbl") {
            Cur.Destination = dFontTable;
            return;
        }
        if (Word == "colortbl") {
            Cur.Destination = dColorTable;
            return;
        }
        for (const char* D : SkippedDestinations) {
            if (Word == D) {
                Cur.Destination = dSkip;
                return;
            }
        }
        if (Word == "fldrslt") {
            // A field's result is ordinary text, unless the field itself lies in skipped content.
            if (Cur.Destination != dSkip)
                Cur.Destination = dText;
            return;
        }
        if (Cur.Destination == dSkip)
            return;
        if (Cur.Destination != dColorTable && UnicodeWord(Word, HasParam, Param))
            return;
        if (Cur.Destination == dFontTable) {
            if (Word == "f") {
                // The depth tells CloseGroup which brace ends the entry: in "{\f0 Ari{al};}" the
                // inner group closes one level deeper, so the name stays open and becomes "Arial".
                FontNumber = Param;
                FontEntryDepth = Stack.size();
            }
            return;
        }
        if (Cur.Destination == dColorTable) {
            ColorSet = true;
            if (Word == "red") Red = std::clamp(Param, 0, 255);
            else if (Word == "green") Green = std::clamp(Param, 0, 255);
            else if (Word == "blue") Blue = std::clamp(Param, 0, 255);
            return;
        }
        if (Word == "ansicpg") {
            // Bytes read so far belong to the old code page.
            FlushBytes();
            CodePage = Param;
            return;
        }
        // Section and page breaks have no counterpart in TRtfParagraph, so they only end the
        // paragraph.
        if (Word == "par" || Word == "sect" || Word == "page") {
            NewParagraph();
            return;
        }
        if (Word == "line") {
            AppendChar(U'\n');
            return;
        }
        if (Word == "tab") {
            AppendChar(U'\t');
            return;
        }
        for (const TSymbol& Sym : Symbols) {
            if (Word == Sym.Word) {
                AppendChar(Sym.Char);
                return;
            }
        }
        FormatWord(Word, HasParam, Param);
    }

    // "\ucN" and "\uN", in the text and in font names; answers whether Word
    // was one of them.
    bool UnicodeWord(const std::string& Word, bool HasParam, int Param)
    {
        if (Word == "uc") {
            Cur.UcSkip = std::clamp(Param, 0, 16);
            return true;
        }
        if (Word != "u")
            return false;
        if (!HasParam)
            return true;
        FlushBytes();
        // Negative values stand for the upper half of the 16-bit range.
        if (Param < -32768 || Param > 65535)
            EmitChar(ReplacementChar);
        else
            UnicodeUnit(static_cast<char16_t>(Param & 0xFFFF));
        SkipPending = Cur.UcSkip;
        return true;
    }

    // Works on a copy and compares it with the current format: a word that changes nothing causes
    // no flush, so it splits neither a run nor a multi-byte character. Unknown words end here
    // without effect.
    void FormatWord(const std::string& Word, bool HasParam, int Param)
    {
        // \b and \b1 switch on, \b0 switches off.
        const bool On = !HasParam || Param != 0;
        TRtfFormat F = Cur.Format;
        if (Word == "b") F.Bold = On;
        else if (Word == "i") F.Italic = On;
        else if (Word == "ul") F.Underline = On;
        else if (Word == "ulnone") F.Underline = false;
        else if (Word == "strike") F.StrikeOut = On;
        else if (Word == "fs" && HasParam) F.HalfPoints = std::clamp(Param, 1, MaxHalfPoints);
        else if (Word == "cf") F.Color = Param > 0 && Param < static_cast<int>(Colors.size()) ? Colors[static_cast<std::size_t>(Param)] : clDefault;
        else if (Word == "f") {
            // The name is looked up when \f is met, so the font table has to come before its use;
            // an unknown number gives the empty name, the default font.
            const auto It = Fonts.find(Param);
            F.FontName = It == Fonts.end() ? std::string() : It->second;
        } else if (Word == "plain") F = TRtfFormat();
        else return;
        if (F == Cur.Format)
            return;
        // The pending bytes still have the old format, which AppendText takes from Cur.
        FlushBytes();
        Cur.Format = F;
    }

    void UnicodeUnit(char16_t Unit)
    {
        if (Unit >= 0xDC00 && Unit <= 0xDFFF) {
            if (HighSurrogate) {
                const char32_t C = 0x10000 + ((static_cast<char32_t>(HighSurrogate) - 0xD800) << 10) + (Unit - 0xDC00);
                HighSurrogate = 0;
                EmitChar(C);
                return;
            }
            EmitChar(ReplacementChar);
            return;
        }
        FlushSurrogate();
        if (Unit >= 0xD800 && Unit <= 0xDBFF) {
            HighSurrogate = Unit;
            return;
        }
        EmitChar(Unit);
    }

    void FlushSurrogate()
    {
        if (!HighSurrogate)
            return;
        HighSurrogate = 0;
        EmitChar(ReplacementChar);
    }

    void AppendChar(char32_t C)
    {
        if (Cur.Destination != dText)
            return;
        FlushBytes();
        FlushSurrogate();
        EmitChar(C);
    }

    void EmitChar(char32_t C)
    {
        // Zero, surrogates and values past 0x10FFFF are replaced here, just before storage, so
        // neither the text nor a font name receives them.
        if (C == 0 || C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF))
            C = ReplacementChar;
        if (Cur.Destination == dFontTable) {
            FontChar(C);
            return;
        }
        if (Cur.Destination != dText)
            return;
        std::string Text;
        AppendCodePoint(Text, C);
        AppendText(Text);
    }

    void FlushBytes()
    {
        if (Bytes.empty())
            return;
        const std::string Text = DecodeBytes(Bytes, CodePage);
        Bytes.clear();
        // A surrogate still waiting is older than these bytes, since UnicodeWord flushes the bytes
        // before storing one, so its replacement goes in ahead of their text.
        FlushSurrogate();
        AppendText(Text);
    }

    // A font name's pending bytes are in the code page, as the text's are.
    // A pending surrogate is always newer than they are.
    void FlushFontBytes()
    {
        if (FontBytes.empty())
            return;
        FontName += DecodeBytes(FontBytes, CodePage);
        FontBytes.clear();
    }

    // Blanks and control bytes written as themselves around a name are
    // layout, not part of it; written as "\'hh" they are.
    void FontBlank(char C)
    {
        FlushSurrogate();
        // Leading blanks are dropped; later ones are held until it is clear that more follows. "
        // Times New ;" gives "Times New": the inner blank is taken up by the "N", the last is
        // cleared by EndFontName.
        if (FontStarted)
            FontBlanks += C;
    }

    // A byte of the name in the code page, blanks held before it included.
    void FontByte(char C)
    {
        FlushSurrogate();
        FontBytes += FontBlanks;
        FontBlanks.clear();
        FontBytes += C;
        FontStarted = true;
    }

    void FontChar(char32_t C)
    {
        FontBytes += FontBlanks;
        FontBlanks.clear();
        FlushFontBytes();
        AppendCodePoint(FontName, C);
        FontStarted = true;
    }

    void EndFontName()
    {
        FlushSurrogate();
        FlushFontBytes();
        // An entry without a name or a number is dropped; a number given twice keeps the later
        // name.
        if (FontStarted && FontNumber >= 0)
            Fonts[FontNumber] = FontName;
        FontName.clear();
        FontBlanks.clear();
        FontStarted = false;
        FontNumber = -1;
        // Matches no stack size, so the brace after "Arial;" does not end the entry a second time.
        FontEntryDepth = SIZE_MAX;
    }

    void AppendText(const std::string& Text)
    {
        if (Text.empty())
            return;
        auto& Runs = Paragraphs.back().Runs;
        // Text in an unchanged format joins the last run: "{\b a}{\b b}" becomes one bold run
        // "ab".
        if (Runs.empty() || !(Runs.back().Format == Cur.Format))
            Runs.push_back({std::string(), Cur.Format});
        Runs.back().Text += Text;
    }

    void NewParagraph()
    {
        if (Cur.Destination != dText)
            return;
        FlushBytes();
        FlushSurrogate();
        // Cur is left alone, so the formatting carries over into the new paragraph.
        Paragraphs.emplace_back();
    }

    std::string_view S;
    std::size_t Pos = 0;
    std::vector<TState> Stack;  // on the heap: deep nesting costs no C++ stack
    TState Cur;
    // Fallback characters still to pass over; not saved with the group but set to 0 at each brace.
    int SkipPending = 0;
    // The first half of a pair waiting for its second; 0, which is no surrogate, when none waits.
    char16_t HighSurrogate = 0;
    int CodePage = DefaultCodePage;
    std::string Bytes;
    std::vector<TRtfParagraph> Paragraphs;
    std::map<int, std::string> Fonts;
    int FontNumber = -1;
    std::size_t FontEntryDepth = SIZE_MAX; // the group holding the entry's "\f"
    std::string FontName;                  // UTF-8
    std::string FontBytes;                 // not yet decoded
    std::string FontBlanks;                // raw blanks held: part of the name if more follows
    bool FontStarted = false;
    std::vector<TColor> Colors;
    int Red = 0, Green = 0, Blue = 0;
    bool ColorSet = false;
};

void WriteHexByte(std::string& Out, unsigned char B)
{
    static constexpr char Hex[] = "0123456789abcdef";
    Out += "\\'";
    Out += Hex[B >> 4];
    Out += Hex[B & 15];
}

void WriteText(std::string& Out, std::string_view Text)
{
    std::size_t Pos = 0;
    while (Pos < Text.size()) {
        const std::size_t Start = Pos;
        const char32_t C = NextCodePoint(Text, Pos);
        if (C == '\\' || C == '{' || C == '}') {
            Out += '\\';
            Out += static_cast<char>(C);
        } else if (C == '\n') {
            Out += "\\line ";
        } else if (C == '\t') {
            Out += "\\tab ";
        } else if (C == '\r') {
            continue;
        } else if (C < 0x80) {
            Out += static_cast<char>(C);
        } else {
            const std::string Byte = Utf8ToAnsi(Text.substr(Start, Pos - Start));
            // Only characters outside ASCII get here, so a "?" cannot be the character itself and
            // is taken to mean that the code page lacks it.
            if (Byte.size() == 1 && Byte != "?") {
                WriteHexByte(Out, static_cast<unsigned char>(Byte[0]));
                continue;
            }
            const std::u16string Units = Utf8ToUtf16(Text.substr(Start, Pos - Start));
            for (char16_t U : Units)
                Out += "\\u" + std::to_string(static_cast<std::int16_t>(U)) + "?";
        }
    }
}

// In the font table a ";" ends a name, blanks around it are layout and
// control characters are dropped or read as control words: those of a name
// go as their bytes ("\\'3b"), blanks only at the name's ends.
void WriteFontName(std::string& Out, std::string_view Name)
{
    const std::size_t First = Name.find_first_not_of(' ');
    const std::size_t Last = Name.find_last_not_of(' ');
    for (std::size_t I = 0; I < Name.size(); ++I) {
        const auto C = static_cast<unsigned char>(Name[I]);
        // With the name " A B;" First is 1 and Last is 4: the blank at 0 goes as "\'20", "A B" as
        // text with its inner blank, and the ";" as "\'3b".
        const bool EdgeBlank = C == ' ' && (First == std::string_view::npos || I < First || I > Last);
        if (C < ' ' || C == ';' || EdgeBlank) {
            WriteHexByte(Out, C);
            continue;
        }
        // The rest as text, up to the next byte that needs the same.
        std::size_t End = I;
        while (End < Name.size() && static_cast<unsigned char>(Name[End]) >= ' ' && Name[End] != ';' &&
               !(Name[End] == ' ' && End > Last))
            ++End;
        WriteText(Out, Name.substr(I, End - I));
        I = End - 1;
    }
}

} // namespace

std::vector<TRtfParagraph> ReadRtf(std::string_view Rtf)
{
    return TRtfReader(Rtf).Read();
}

std::string RtfParagraphsToText(const std::vector<TRtfParagraph>& Paragraphs)
{
    std::string Text;
    for (std::size_t I = 0; I < Paragraphs.size(); ++I) {
        if (I > 0)
            Text += "\r\n";
        for (const TRtfRun& Run : Paragraphs[I].Runs) {
            for (char C : Run.Text) {
                if (C == '\n')
                    Text += "\r\n";
                else
                    Text += C;
            }
        }
    }
    return Text;
}

std::string WriteRtf(const std::vector<TRtfParagraph>& Paragraphs)
{
    // Distinct names and colours in order of first use; the position in these lists is the number
    // that \f and \cf refer to.
    std::vector<std::string> Fonts;
    std::vector<TColor> Colors;
    for (const TRtfParagraph& P : Paragraphs) {
        for (const TRtfRun& R : P.Runs) {
            if (!R.Format.FontName.empty() && std::find(Fonts.begin(), Fonts.end(), R.Format.FontName) == Fonts.end())
                Fonts.push_back(R.Format.FontName);
            if (R.Format.Color != clDefault && std::find(Colors.begin(), Colors.end(), R.Format.Color) == Colors.end())
                Colors.push_back(R.Format.Color);
        }
    }
    // The declared code page has to match the bytes WriteText takes from Utf8ToAnsi.
    std::string Out = "{\\rtf1\\ansi\\ansicpg1252";
    if (!Fonts.empty()) {
        Out += "{\\fonttbl";
        for (std::size_t I = 0; I < Fonts.size(); ++I) {
            Out += "{\\f" + std::to_string(I) + " ";
            WriteFontName(Out, Fonts[I]);
            Out += ";}";
        }
        Out += "}";
    }
    if (!Colors.empty()) {
        // The leading ";" fills entry 0 with the automatic colour, so Colors[0] is \cf1; hence the
        // + 1 below.
        Out += "{\\colortbl;";
        for (TColor C : Colors)
            Out += "\\red" + std::to_string(GetRValue(C)) + "\\green" + std::to_string(GetGValue(C)) + "\\blue" +
                   std::to_string(GetBValue(C)) + ";";
        Out += "}";
    }
    Out += "\n";
    for (std::size_t I = 0; I < Paragraphs.size(); ++I) {
        for (const TRtfRun& R : Paragraphs[I].Runs) {
            const TRtfFormat& F = R.Format;
            // The group keeps a run's format from reaching the next, so only attributes that are
            // on need writing.
            Out += "{";
            if (!F.FontName.empty())
                Out += "\\f" + std::to_string(std::find(Fonts.begin(), Fonts.end(), F.FontName) - Fonts.begin());
            Out += "\\fs" + std::to_string(F.HalfPoints);
            if (F.Color != clDefault)
                Out += "\\cf" + std::to_string(std::find(Colors.begin(), Colors.end(), F.Color) - Colors.begin() + 1);
            if (F.Bold) Out += "\\b";
            if (F.Italic) Out += "\\i";
            if (F.Underline) Out += "\\ul";
            if (F.StrikeOut) Out += "\\strike";
            // Ends the last control word; without it "\b" before the text "old" would read as
            // "\bold". The reader swallows just this one, so a blank starting the text survives.
            Out += " ";
            WriteText(Out, R.Text);
            Out += "}";
        }
        if (I + 1 < Paragraphs.size())
            Out += "\\par\n";
    }
    Out += "}";
    return Out;
}
