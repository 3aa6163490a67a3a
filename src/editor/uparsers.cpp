// The tokenizers' unit, the line's characters, the base tokenizers and the choice of one for a file.

#include "uparsers.h"
#include "uparsers_p.h"

#include "encoding.h"
#include "fileutil.h"
#include "streams.h"
#include "sysutils.h"
#include "ustring.h"

#include <algorithm>

using namespace uparsers_detail;

// The first index is the language, the second the ordinal of a TtkTokenKind. Every language starts
// with the same row, and SetAttributes reads the table afresh on each call, so a changed cell
// takes effect at the next token drawn.
TTokenAttribute DefaultTokenAttributes[KnownParserCount][TokenKindCount];

std::uint8_t uparsers_detail::HtmlHashTable[256];

namespace {

constexpr TColor clRed = 0x0000FF;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGray = 0x808080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clNavy = 0x800000;
constexpr TColor clFuchsia = 0xFF00FF;

void InitializeUParsers()
{
    using enum TtkTokenKind;
    const TFontStyles Plain;
    const TFontStyles Bold{fsBold};
    const TFontStyles Italic{fsItalic};
    // The rows must follow the order of TtkTokenKind, since SetAttributes picks one by ordinal;
    // clDefault leaves the choice to the colours given to SetCanvas.
    const TTokenAttribute Row[TokenKindCount] = {
        {clDefault, clRed, Plain},       // tkAsm
        {clDefault, clMaroon, Plain},    // tkASP
        {clDefault, clGray, Italic},     // tkComment
        {clDefault, clDefault, Plain},   // tkIdentifier
        {clDefault, clBlack, Bold},      // tkKey
        {clDefault, clRed, Plain},       // tkKey2
        {clDefault, clDefault, Plain},   // tkNull
        {clDefault, clRed, Plain},       // tkNumber
        {clDefault, clRed, Plain},       // tkHexaNumber
        {clDefault, clDefault, Plain},   // tkSpace
        {clDefault, clBlue, Plain},      // tkString
        {clDefault, clDefault, Plain},   // tkSymbol
        {clDefault, clDefault, Plain},   // tkUnknown
        {clDefault, clGreen, Plain},     // tkText
        {clDefault, clGray, Bold},       // tkUndefKey
        {clDefault, clRed, Plain},       // tkAmpersand
        {clDefault, clNavy, Plain},      // tkValue
        {clDefault, clGreen, Plain},     // tkUserBlock0
        {clDefault, clFuchsia, Plain},   // tkUserBlock1
        {clDefault, clBlue, Plain},      // tkUserBlock2
    };
    for (auto& Language : DefaultTokenAttributes)
        std::copy(std::begin(Row), std::end(Row), Language);

    std::fill(std::begin(HtmlHashTable), std::end(HtmlHashTable), std::uint8_t(0));
    // Both cases of a letter get the same number, so C and c are both 3; bytes without an entry
    // stay 0.
    for (int C = 'A'; C <= 'Z'; ++C) {
        HtmlHashTable[C] = static_cast<std::uint8_t>(C - 'A' + 1);
        HtmlHashTable[C - 'A' + 'a'] = static_cast<std::uint8_t>(C - 'A' + 1);
    }
    HtmlHashTable[static_cast<unsigned char>('!')] = 123;
    HtmlHashTable[static_cast<unsigned char>('/')] = 122;
}

void FinalizeUParsers()
{
}

} // namespace

const TUnit UnitUParsers = {"uparsers", &InitializeUParsers, &FinalizeUParsers};

// ---------------------------------------------------------------------------
// TLineChars

void TLineChars::Assign(std::string_view Line)
{
    FLine = Line;
    // In a pure ASCII line a character's index is its byte offset, so no tables are built. FChars
    // and FOffsets may then still hold an earlier line and must be read only while FAscii is
    // false.
    FAscii = std::none_of(Line.begin(), Line.end(), [](char C) { return static_cast<unsigned char>(C) >= 0x80; });
    if (FAscii) {
        FLength = static_cast<int>(Line.size());
        return;
    }
    FChars.clear();
    FOffsets.clear();
    for (std::size_t P = 0; P < Line.size();) {
        FOffsets.push_back(static_cast<std::uint32_t>(P));
        FChars.push_back(NextCodePoint(Line, P));
    }
    // The extra offset at the end lets Text cut up to and including the last character. For aéb in
    // UTF-8 the offsets are 0, 1, 3, 4 with FLength 3, and Text(1, 2) takes the two bytes from 1
    // to 3.
    FOffsets.push_back(static_cast<std::uint32_t>(Line.size()));
    FLength = static_cast<int>(FChars.size());
}

std::string_view TLineChars::Text(int From, int To) const
{
    From = std::clamp(From, 0, FLength);
    To = std::clamp(To, From, FLength);
    if (FAscii)
        return FLine.substr(static_cast<std::size_t>(From), static_cast<std::size_t>(To - From));
    const std::uint32_t Start = FOffsets[static_cast<std::size_t>(From)];
    const std::uint32_t End = FOffsets[static_cast<std::size_t>(To)];
    return FLine.substr(Start, End - Start);
}

// ---------------------------------------------------------------------------
// TParserStack

TParserStackItem* TParserStack::Push(char32_t iChar, TtkTokenKind iState)
{
    auto Item = std::make_unique<TParserStackItem>();
    Item->aChar = iChar;
    Item->aState = iState;
    FItems.push_back(std::move(Item));
    return FItems.back().get();
}

void TParserStack::Pop()
{
    if (!FItems.empty())
        FItems.erase(FItems.begin());
}

// ---------------------------------------------------------------------------
// TAbstractParser

TAbstractParser::~TAbstractParser() = default;

void TAbstractParser::SetCanvas(TCanvas* ACanvas, TColor ATextColor, TColor ABrushColor)
{
    fCanvas = ACanvas;
    fTextColor = ATextColor;
    fBrushColor = ABrushColor;
}

void TAbstractParser::SetAttributes(TtkTokenKind AKind)
{
    if (!fCanvas)
        return;
    const TTokenAttribute& Cell = DefaultTokenAttributes[ParserType()][static_cast<int>(AKind)];
    fCanvas->Brush().SetColor(Cell.Background == clDefault ? fBrushColor : Cell.Background);
    fCanvas->Font().SetColor(Cell.Foreground == clDefault ? fTextColor : Cell.Foreground);
    fCanvas->Font().SetStyle(Cell.Style);
    flstToken = AKind;
}

void TAbstractParser::SetTabSize(int Value)
{
    Value = std::clamp(Value, 0, MaxTabSize);
    if (Value == fTabSize)
        return;
    fTabSize = Value;
    fBlankTabs.assign(static_cast<std::size_t>(std::max(Value, 0)), ' ');
}

// ---------------------------------------------------------------------------
// TNullParser

std::string TNullParser::GetToken()
{
    if (fCanvas) {
        fCanvas->Brush().SetColor(clWhite);
        fCanvas->Font().SetColor(clBlack);
        fCanvas->Font().SetStyle(TFontStyles());
    }
    return std::string(fLine);
}

bool TNullParser::Next()
{
    // The whole line is one token, ready after SetLine without a call of Next, so the first Next
    // already means the end.
    feol = true;
    return true;
}

void TNullParser::GetLine(std::string_view& ALine, int& AIndex) const
{
    ALine = fLine;
    AIndex = 0;
}

void TNullParser::SetLine(std::string_view NewValue)
{
    fLine = NewValue;
    feol = false;
}

// ---------------------------------------------------------------------------
// TGenericParser

bool TGenericParser::KeepsCommentKind(TtkTokenKind State) const
{
    // Only a comment's closing rule depends on its kind; languages whose
    // strings have kinds too say so.
    return State == tkComment || State == tkUserBlock0 || State == tkUserBlock1 || State == tkUserBlock2;
}

bool TSQLParser::KeepsCommentKind(TtkTokenKind State) const
{
    return State == tkString || TGenericParser::KeepsCommentKind(State);
}

bool TQRExprParser::KeepsCommentKind(TtkTokenKind State) const
{
    return State == tkString || TGenericParser::KeepsCommentKind(State);
}

TParserRange TGenericParser::GetRange() const
{
    // The kind is packed only where it matters; a leftover FComment would otherwise make two equal
    // states give different ranges.
    return PackState(static_cast<int>(fState), KeepsCommentKind(fState) ? FComment : 0);
}

void TGenericParser::SetRange(TParserRange Value)
{
    // The low byte is the state and the next one the kind: 0x0302 gives state 2, tkComment, with
    // kind 3. A state outside the enumeration falls back to tkUnknown, and the kind is dropped
    // wherever GetRange would drop it.
    const int State = static_cast<int>(Value & 0xFF);
    fState = State < TokenKindCount ? static_cast<TtkTokenKind>(State) : tkUnknown;
    FComment = KeepsCommentKind(fState) ? static_cast<int>((Value >> 8) & 0xFF) : 0;
}

void TGenericParser::ReSetRange()
{
    fState = tkUnknown;
    FComment = 0;
}

void TGenericParser::SetLine(std::string_view NewValue)
{
    fLine = NewValue;
    FChars.Assign(NewValue);
    flen = FChars.Length();
    findex = 0;
    findexPos = 0;
    fEol = false;
    // Reads the first token at once, starting from the current fState. A range kept from the line
    // before must therefore be set with SetRange before this call, or ReSetRange called for a
    // fresh start.
    Next();
}

char32_t TGenericParser::CharAt(int Index) const
{
    return FChars.At(Index);
}

void TGenericParser::AppendChar(int Index)
{
    fToken.append(FChars.Text(Index, Index + 1));
}

bool TGenericParser::Next()
{
    // The end shows only on the call after the last token, and the token's text and kind are then
    // still the old ones. An empty line gets here straight from SetLine, so fEol has to be checked
    // before the token is used.
    if (findex >= flen) {
        fEol = true;
        return true;
    }
    fToken.clear();
    fCollapsable = CollapseNone;
    fTokenPos = findexPos;
    for (;;) {
        // Called before each character, with findex at the one about to be taken. Break stops in
        // front of it, leaves the token as far as it got and makes Next return false.
        if (OnPreview) {
            bool Break = false;
            OnPreview(this, fLine, findex, Break);
            if (Break)
                return false;
        }
        const char32_t C = CharAt(findex);
        const char32_t N = CharAt(findex + 1);
        if (C == '\t' && ExpandTabs()) {
            // The blanks run to the next tab stop: with size 4 at column 5 they are 4 - 1 = 3,
            // ending at column 8. findexPos counts such columns while findex counts characters, so
            // the two can differ after a tab.
            const int Blanks = fTabSize - findexPos % fTabSize;
            fToken.append(static_cast<std::size_t>(Blanks), ' ');
            findexPos += Blanks;
        } else {
            AppendChar(findex);
            ++findexPos;
        }
        // Advanced before ClassifyChar, so that a classifier can take the following character with
        // AppendNextChar.
        ++findex;
        if (ClassifyChar(C, N) || findex >= flen)
            break;
    }
    // What ends with the line (a line comment, a word at the end) closes here.
    if (findex >= flen)
        ClassifyChar('\r', '\n');
    return true;
}

std::string TGenericParser::GetToken()
{
    SetAttributes(fTokenID);
    return fToken;
}

void TGenericParser::GetLine(std::string_view& ALine, int& AIndex) const
{
    ALine = fLine;
    AIndex = findex;
}

void TGenericParser::AddKeyword(std::string_view Word, int Fold)
{
    // The list is kept in byte order for FindKeyword's binary search. A word already there keeps
    // its first Fold.
    const auto It = std::lower_bound(FKeywords.begin(), FKeywords.end(), Word,
                                     [](const TKeyword& K, std::string_view W) { return K.Word < W; });
    if (It != FKeywords.end() && It->Word == Word)
        return;
    FKeywords.insert(It, TKeyword{std::string(Word), Fold});
}

bool TGenericParser::EndWord()
{
    if (FindKeyword(FKeyword))
        fState = tkKey;
    return EndToken();
}

bool TGenericParser::FindKeyword(std::string_view Word)
{
    fCollapsable = CollapseNone;
    int Low = 0;
    int High = static_cast<int>(FKeywords.size()) - 1;
    // Matching is exact, case included. With the list begin, end, if and the word if, Mid is 1,
    // end is smaller, Low becomes 2 and the next Mid hits. An empty list starts with High at -1
    // and finds nothing.
    while (Low <= High) {
        const int Mid = (Low + High) / 2;
        const int Cmp = FKeywords[static_cast<std::size_t>(Mid)].Word.compare(Word);
        if (Cmp < 0) {
            Low = Mid + 1;
        } else if (Cmp > 0) {
            High = Mid - 1;
        } else {
            FKeyWordIndx = Mid;
            const int Fold = FKeywords[static_cast<std::size_t>(Mid)].Fold;
            fCollapsable = Fold == 1 ? CollapseBegin : Fold == 2 ? CollapseEnd : CollapseNone;
            return true;
        }
    }
    return false;
}

void TGenericParser::AppendNextChar()
{
    if (findex >= flen)
        return;
    AppendChar(findex);
    ++findex;
    ++findexPos;
}

bool TGenericParser::EndToken(TCollapseAction Mark)
{
    fCollapsable = Mark;
    // The kind is saved before the state is reset for the next token; the constant true lets a
    // classifier return this call directly.
    fTokenID = fState;
    fState = tkUnknown;
    return true;
}

bool TGenericParser::Classified(bool Ended, char32_t C)
{
    // While a token goes on, its kind follows the state. The closing call with '\r' must not do
    // so: a token ended by the last character has already put fState back to tkUnknown, and its
    // kind would be lost.
    if (!Ended && C != '\r')
        fTokenID = fState;
    return Ended;
}

std::string TGenericParser::LookAheadWord(int Index) const
{
    while (Index < flen && Is(CharAt(Index), ckSeparator))
        ++Index;
    std::string Word;
    for (; Index < flen; ++Index) {
        const char32_t C = CharAt(Index);
        if (Is(C, ckSeparator))
            break;
        AppendCodePoint(Word, C);
    }
    return Word;
}

// ---------------------------------------------------------------------------
// Choosing a tokenizer

std::unique_ptr<TAbstractParser> CreateParser(TKnownParser Kind)
{
    switch (Kind) {
    case prsPAS:
        return std::make_unique<TPascalParser>();
    case prsJava:
        return std::make_unique<TJavaParser>();
    case prsJS:
        return std::make_unique<TJavascriptParser>();
    case prsCPP:
        return std::make_unique<TCPPParser>();
    case prsDFM:
    case prsDFMB:
        return std::make_unique<TdfmParser>();
    case prsSQL:
        return std::make_unique<TSQLParser>();
    case prsVB:
        return std::make_unique<TVBParser>();
    case prsQRExpr:
        return std::make_unique<TQRExprParser>();
    case prsHTML:
        return std::make_unique<THTMLParser>();
    case prsXML:
        return std::make_unique<TXMLSyntaxParser>();
    case prsUnknown:
        break;
    }
    // Null for prsUnknown, unlike CreateParserForFile, which falls back to TNullParser, so callers
    // must test the result.
    return nullptr;
}

std::unique_ptr<TAbstractParser> CreateParserForFile(std::string_view FileName)
{
    // This list is separate from the one in KnownParserOfFile, so a new extension has to be
    // entered in both.
    const std::string Ext = UpperCase(ExtractFileExt(FileName));
    if (Ext == ".PAS" || Ext == ".INC" || Ext == ".PA~" || Ext == ".XFM")
        return std::make_unique<TPascalParser>();
    if (Ext == ".SQL")
        return std::make_unique<TSQLParser>();
    if (Ext == ".DFM" || Ext == ".DF~")
        return std::make_unique<TdfmParser>();
    if (Ext == ".CPP" || Ext == ".CP" || Ext == ".C")
        return std::make_unique<TCPPParser>();
    if (Ext == ".BAS" || Ext == ".VB")
        return std::make_unique<TVBParser>();
    if (Ext == ".HTML")
        return std::make_unique<THTMLParser>();
    if (Ext == ".XML")
        return std::make_unique<TXMLSyntaxParser>();
    if (Ext == ".JAVA")
        return std::make_unique<TJavaParser>();
    return std::make_unique<TNullParser>();
}

TKnownParser KnownParserOfFile(std::string_view FileName)
{
    static constexpr struct
    {
        std::string_view Masks;
        TKnownParser Kind;
    } Lists[] = {
        {"*.pas;*.dpr;*.int;*.inc", prsPAS}, {"*.c;*.cpp;*.h", prsCPP}, {"*.bas;*.vb", prsVB},
        {"*.html;*.htm", prsHTML},           {"*.xml", prsXML},         {"*.java;*.jav", prsJava},
        {"*.js", prsJS},                     {"*.dfm", prsDFM},         {"*.xfm", prsPAS},
        {"*.dft", prsDFM},                   {"*.sql", prsSQL},
    };
    const std::string Ext = LowerCase(ExtractFileExt(FileName));
    // An empty string is found in any text, so without this test a name without an extension would
    // be taken as Pascal.
    if (!Ext.empty()) {
        for (const auto& L : Lists) {
            // The first row containing Ext wins, so the order counts: .h is also the start of
            // .html, and means C++ only because that row comes first.
            if (L.Masks.find(Ext) != std::string_view::npos)
                return L.Kind;
        }
    }
    return IsTextFormFile(FileName) ? prsDFM : prsUnknown;
}

bool IsTextFormFile(std::string_view FileName)
{
    if (FileName.empty())
        return false;
    std::string Head;
    try {
        TFileStream Stream(FileName, fmOpenRead | fmShareDenyNone);
        // The first line is all that is read; a form's starts with its word.
        Head.resize(512);
        Head.resize(static_cast<std::size_t>(Stream.Read(Head.data(), Head.size())));
    } catch (const Exception&) {
        // A file that cannot be opened or read counts as no form, so the caller gets false and not
        // the exception.
        return false;
    }
    std::size_t Mark = 0;
    const TEncoding* Encoding = TEncoding::GetBufferEncoding(Head, Mark);
    if (!Encoding)
        Encoding = &TEncoding::Default();
    // Mark is the length of a byte order mark, skipped so that the text begins with its first
    // word.
    std::string Text = Encoding->GetString(std::string_view(Head).substr(Mark));
    Text = Text.substr(0, Text.find_first_of("\r\n"));
    // Case is ignored: object Form1: TForm1 passes, while a line starting with inherited does not.
    return AnsiUpperCase(Text).starts_with("OBJECT");
}
