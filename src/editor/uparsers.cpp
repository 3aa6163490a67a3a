#include "uparsers.h"

#include "encoding.h"
#include "fileutil.h"
#include "streams.h"
#include "sysutils.h"
#include "ustring.h"

#include <algorithm>
#include <array>
#include <span>

TTokenAttribute DefaultTokenAttributes[KnownParserCount][TokenKindCount];

namespace {

// The HTML tag-name hash of each character code: letters 1 to 26, "!" 123,
// "/" 122, any other 0. Filled at unit start.
std::uint8_t HtmlHashTable[256];

} // namespace

namespace {

// Character classes of the tokenizers, for codes 0..255; any character above
// 255 is in no class.
enum : std::uint8_t {
    ckDigit = 1,
    ckLetter = 2,      // ASCII letters
    ckUnderscore = 4,
    ckNumber = 8,      // digits, ".", "E", "e"
    ckHexa = 16,       // digits, "A".."F"
    ckSqlIdent = 32,   // "#", "$", digits, letters, "_"
    ckSeparator = 64,  // look-ahead separators: 0, 8, 9, 10, 13, blank, "}"
};

constexpr std::array<std::uint8_t, 256> MakeCharKinds()
{
    std::array<std::uint8_t, 256> K{};
    for (int C = '0'; C <= '9'; ++C)
        K[C] |= ckDigit | ckNumber | ckHexa | ckSqlIdent;
    for (int C = 'A'; C <= 'Z'; ++C)
        K[C] |= ckLetter | ckSqlIdent;
    for (int C = 'a'; C <= 'z'; ++C)
        K[C] |= ckLetter | ckSqlIdent;
    for (int C = 'A'; C <= 'F'; ++C)
        K[C] |= ckHexa;
    K['_'] |= ckUnderscore | ckSqlIdent;
    K['#'] |= ckSqlIdent;
    K['$'] |= ckSqlIdent;
    K['.'] |= ckNumber;
    K['E'] |= ckNumber;
    K['e'] |= ckNumber;
    for (int C : {0, 8, 9, 10, 13, int(' '), int('}')})
        K[C] |= ckSeparator;
    return K;
}

constexpr std::array<std::uint8_t, 256> CharKinds = MakeCharKinds();

inline bool Is(char32_t C, std::uint8_t Kind)
{
    return C < 256 && (CharKinds[C] & Kind) != 0;
}

inline bool IsDigit(char32_t C)
{
    return Is(C, ckDigit);
}

inline bool IsIdentStart(char32_t C)
{
    return Is(C, ckLetter | ckUnderscore);
}

inline bool IsIdent(char32_t C)
{
    return Is(C, ckLetter | ckUnderscore | ckDigit);
}

inline bool IsNumberChar(char32_t C)
{
    return Is(C, ckNumber);
}

inline char UpperAscii(char32_t C)
{
    return static_cast<char>(C >= 'a' && C <= 'z' ? C - 'a' + 'A' : C);
}

// The keyword tokenizers only ever collect ASCII identifier characters.
inline void AddUpper(std::string& Word, char32_t C)
{
    Word += UpperAscii(C);
}

// Range layout: bits 0-7 the state, 8-15 the comment kind, 16-23 the state
// pushed with an open quote or comment, 24 whether one is open, 32-63 its
// character.
constexpr TParserRange PackState(int State, int Comment)
{
    return static_cast<TParserRange>(State & 0xFF) | static_cast<TParserRange>(Comment & 0xFF) << 8;
}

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
    return PackState(static_cast<int>(fState), KeepsCommentKind(fState) ? FComment : 0);
}

void TGenericParser::SetRange(TParserRange Value)
{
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
    if (findex >= flen) {
        fEol = true;
        return true;
    }
    fToken.clear();
    fCollapsable = CollapseNone;
    fTokenPos = findexPos;
    for (;;) {
        if (OnPreview) {
            bool Break = false;
            OnPreview(this, fLine, findex, Break);
            if (Break)
                return false;
        }
        const char32_t C = CharAt(findex);
        const char32_t N = CharAt(findex + 1);
        if (C == '\t' && ExpandTabs()) {
            const int Blanks = fTabSize - findexPos % fTabSize;
            fToken.append(static_cast<std::size_t>(Blanks), ' ');
            findexPos += Blanks;
        } else {
            AppendChar(findex);
            ++findexPos;
        }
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
    fTokenID = fState;
    fState = tkUnknown;
    return true;
}

bool TGenericParser::Classified(bool Ended, char32_t C)
{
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
// TPascalParser

namespace {

constexpr std::string_view PascalPlainKeywords[] = {
    "AND", "ARRAY", "AS", "ASM", "CONST", "CONSTRUCTOR", "DESTRUCTOR", "DIV", "DO", "DOWNTO", "ELSE", "EXCEPT",
    "EXPORTS", "FILE", "FINALIZATION", "FINALLY", "FOR", "FUNCTION", "GOTO", "IF", "IMPLEMENTATION", "INHERITED",
    "INITIALIZATION", "INLINE", "IS", "LABEL", "LIBRARY", "MOD", "NIL", "NOT", "OBJECT", "OF", "PACKED",
    "PROCEDURE", "PUBLIC", "PUBLISHED", "PROGRAM", "PRIVATE", "PROTECTED", "PROPERTY", "RAISE", "REPEAT", "SET",
    "SHL", "SHR", "STRING", "THEN", "THREADVAR", "TYPE", "UNIT", "UNTIL", "USES", "WHILE", "WITH", "VAR", "XOR",
    "VIRTUAL", "ABSTRACT", "OVERRIDE", "READ", "WRITE", "DEFAULT", "INDEX", "FOREACH", "IN", "FROM", "PARALLEL"};
static_assert(std::size(PascalPlainKeywords) == 67);
constexpr std::string_view PascalOpeningKeywords[] = {"CLASS", "EXTENSION", "BEGIN", "TRY", "CASE", "INTERFACE",
                                                      "RECORD"};

// Pascal comment kinds.
constexpr int cmBrace = 1;
constexpr int cmParenStar = 2;
constexpr int cmSlashes = 3;

bool IsCommentState(TtkTokenKind State)
{
    using enum TtkTokenKind;
    return State == tkComment || State == tkUserBlock0 || State == tkUserBlock1 || State == tkUserBlock2;
}

} // namespace

TPascalParser::TPascalParser()
{
    for (std::string_view W : PascalPlainKeywords)
        AddKeyword(W, 0);
    for (std::string_view W : PascalOpeningKeywords)
        AddKeyword(W, 1);
    AddKeyword("END", 2);
}

bool TPascalParser::EndIdentifier(char32_t C)
{
    AddUpper(FKeyword, C);
    if (FindKeyword(FKeyword))
        fState = tkKey;
    if (SameText(FKeyword, "CLASS")) {
        // Forward declarations, class methods and class references open no block.
        const std::string Word = LookAheadWord(findex);
        if (Word == ";" || SameText(Word, "function") || SameText(Word, "procedure") || SameText(Word, "of"))
            fCollapsable = CollapseNone;
    }
    return EndToken(fCollapsable);
}

bool TPascalParser::ClassifyChar(char32_t C, char32_t N)
{
    bool Ended = false;
    if (fState == tkUnknown) {
        switch (C) {
        case '#':
            if (IsDigit(N))
                fState = tkNumber;
            break;
        case '$':
            if (IsDigit(N))
                fState = tkHexaNumber;
            break;
        case '\'':
            fState = tkString;
            fCollapsable = CollapseNone;
            break;
        case '(':
            if (N == '*') {
                fState = tkComment;
                fCollapsable = CollapseNone;
                FComment = cmParenStar;
            }
            break;
        case '/':
            if (N == '/') {
                fState = tkComment;
                fCollapsable = CollapseNone;
                FComment = cmSlashes;
            }
            break;
        case '{': {
            fState = tkComment;
            fCollapsable = CollapseNone;
            FComment = cmBrace;
            if (N == '$') {
                fState = tkUserBlock0;
                fCollapsable = SameText(LookAheadWord(findex + 1), "ENDIF") ? CollapseEnd : CollapseBegin;
            } else if (N == '!' || N == ':') {
                fState = N == '!' ? tkUserBlock1 : tkUserBlock2;
                fCollapsable = SameText(LookAheadWord(findex + 1), "END") ? CollapseEnd : CollapseBegin;
            }
            break;
        }
        case ':':
            if (N == '=')
                AppendNextChar();
            Ended = EndToken();
            break;
        case ')':
        case '+':
        case '-':
        case ';':
        case '<':
        case '=':
        case '>':
        case '[':
        case ']':
            Ended = EndToken();
            break;
        default:
            if (IsDigit(C)) {
                fState = tkNumber;
                if (!IsNumberChar(N))
                    Ended = EndToken();
            } else if (IsIdentStart(C)) {
                fState = tkIdentifier;
                FKeyword.assign(1, UpperAscii(C));
                if (!IsIdent(N)) {
                    FKeyword.clear();
                    Ended = EndIdentifier(C);
                }
            }
            break;
        }
        return Classified(Ended, C);
    }

    switch (fState) {
    case tkIdentifier:
        if (IsIdent(N))
            AddUpper(FKeyword, C);
        else
            Ended = EndIdentifier(C);
        break;
    case tkNumber:
        if (!IsNumberChar(N))
            Ended = EndToken();
        break;
    case tkHexaNumber:
        if (!Is(N, ckHexa))
            Ended = EndToken();
        break;
    case tkString:
        if (C == '\'') {
            if (N == '\'')
                AppendNextChar();
            else
                Ended = EndToken();
        }
        break;
    default:
        if (!IsCommentState(fState))
            break;
        if (FComment == cmBrace && C == '}')
            Ended = EndToken(fCollapsable);
        else if (FComment == cmParenStar && C == '*' && N == ')') {
            AppendNextChar();
            Ended = EndToken();
        } else if (FComment == cmSlashes && (C == '\r' || C == '\n'))
            Ended = EndToken();
        break;
    }
    return Classified(Ended, C);
}

// ---------------------------------------------------------------------------
// The keyword tokenizers of other languages

namespace {

constexpr std::string_view SqlKeywords[] = {
    "ADD", "ALL", "ALTER", "AND", "ANY", "AS", "ASC", "AVG", "BEGIN", "BETWEEN", "BREAK", "BROWSE", "BULK", "BY",
    "CASE", "CHECK", "CHECKPOINT", "CLOSE", "CLUSTERED", "COALESCE", "COMMIT", "COMMITTED", "COMPUTE", "CONFIRM",
    "CONSTRAINT", "CONTINUE", "CONTROLROW", "CONVERT", "COUNT", "CREATE", "CURRENT", "CURRENT_DATE",
    "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_USER", "CURSOR", "DATABASE", "DBCC", "DEALLOCATE", "DECLARE",
    "DEFAULT", "DELETE", "DESC", "DISK", "DISTINCT", "DOUBLE", "DROP", "DUMMY", "DUMP", "ELSE", "END", "ERRLVL",
    "ERROREXIT", "EXCEPT", "EXEC", "EXECUTE", "EXISTS", "EXIT", "FETCH", "FILLFACTOR", "FLOPPY", "FOR", "FOREIGN",
    "FROM", "GOTO", "GRANT", "GROUP", "HAVING", "HOLDLOCK", "IDENTITY", "IDENTITY_INSERT", "IDENTITYCOL", "IF",
    "IN", "INDEX", "INSENSITIVE", "INSERT", "INTERSECT", "INTO", "IS", "ISOLATION", "KEY", "KILL", "LEVEL", "LIKE",
    "LINENO", "LOAD", "MAX", "MIN", "MIRROREXIT", "NOCHECK", "NONCLUSTERED", "NOT", "NULL", "NULLIF", "OF", "OFF",
    "OFFSETS", "ON", "ONLY", "OPEN", "OPTION", "OR", "ORDER", "OVER", "PERM", "PERMANENT", "PIPE", "PLAN",
    "PRECISION", "PREPARE", "PRIMARY", "PRINT", "PROC", "PROCEDURE", "PROCESSEXIT", "PUBLIC", "RAISERROR", "READ",
    "RECONFIGURE", "REFERENCES", "REPEATABLE", "REPLICATION", "RETURN", "REVOKE", "ROLLBACK", "ROWCOUNT", "RULE",
    "SAVE", "SCROLL", "SELECT", "SERIALIZABLE", "SESSION_USER", "SET", "SETUSER", "SHUTDOWN", "SOME", "STATISTICS",
    "SUM", "SYSTEM_USER", "TABLE", "TAPE", "TEMP", "TEMPORARY", "TEXTSIZE", "THEN", "TO", "TRAN", "TRANSACTION",
    "TRIGGER", "TRUNCATE", "TSEQUAL", "UNCOMMITTED", "UNION", "UNIQUE", "UPDATE", "UPDATETEXT", "USE", "USER",
    "VALUES", "VARYING", "VIEW", "WAITFOR", "WHEN", "WHERE", "WHILE", "WITH", "WRITETEXT"};

constexpr std::string_view JavaKeywords[] = {
    "ABSTRACT", "BOOLEAN", "BREAK", "BYTE", "CASE", "CAST", "CATCH", "CHAR", "CLASS", "CONST", "CONTINUE",
    "DEFAULT", "DO", "DOUBLE", "ELSE", "EXTENDS", "FINAL", "FINALLY", "FLOAT", "FOR", "FUTURE", "GENERIC", "GOTO",
    "IF", "IMPLEMENTS", "IMPORT", "INNER", "INSTANCEOF", "INT", "INTERFACE", "LONG", "NATIVE", "NEW", "NULL",
    "OPERATOR", "OUTER", "PACKAGE", "PRIVATE", "PROTECTED", "PUBLIC", "REST", "RETURN", "SHORT", "STATIC", "SUPER",
    "SWITCH", "SYNCHRONIZED", "THIS", "THROW", "THROWS", "TRANSIENT", "TRY", "VAR", "VOID", "VOLATILE", "WHILE",
    "BYVALUE", "TRUE", "FALSE", "FUNCTION"};

static_assert(std::size(JavaKeywords) == 60);

constexpr std::string_view CppKeywords[] = {
    "__ASM", "__CDECL", "__CS", "__DECLSPEC", "__DS", "__ES", "__EXCEPT", "__EXPORT", "__FAR", "__FASTCALL",
    "__FASTTHIS", "__FINALLY", "__HUGE", "__IMPORT", "__INTERRUPT", "__LOADDS", "__NEAR", "__PASCAL", "__RTTI",
    "__SAVEREGS", "__SEG", "__SLOWTHIS", "__SS", "__TRY", "_ASM", "_CDECL", "_CS", "_DS", "_ES", "_EXPORT", "_FAR",
    "_FASTCALL", "_HUGE", "_IMPORT", "_INTERRUPT", "_LOADDS", "_NEAR", "_PASCAL", "_SAVEREGS", "_SEG", "_SS", "ASM",
    "AUTO", "BOOL", "BREAK", "CASE", "CATCH", "CDECL", "CHAR", "CLASS", "CONST", "CONST_CAST", "CONTINUE",
    "DEFAULT", "DELETE", "DO", "DOUBLE", "DYNAMIC_CAST", "ELSE", "ENUM", "EXTERN", "FALSE", "FAR", "FLOAT", "FOR",
    "FRIEND", "GOTO", "HUGE", "IF", "INLINE", "INT", "INTERRUPT", "LONG", "MUTABLE", "NAMESPACE", "NEAR", "NEW",
    "OPERATOR", "PASCAL", "PRIVATE", "PROTECTED", "PUBLIC", "REGISTER", "REINTERPRET_CAST", "RETURN", "SHORT",
    "SIGNED", "SIZEOF", "STATIC", "STATIC_CAST", "STRUCT", "SWITCH", "TEMPLATE", "THIS", "THROW", "TRUE", "TRY",
    "TYPEDEF", "TYPEID", "UNION", "UNSIGNED", "USING", "VIRTUAL", "VOID", "VOLATILE", "WCHAR_T", "WHILE"};

static_assert(std::size(CppKeywords) == 107);

constexpr std::string_view VbKeywords[] = {
    "DIM", "PUBLIC", "PRIVATE", "REDIM", "PRESERVE", "CONST", "SUB", "FUNCTION", "IF", "THEN", "ELSE",
    "SELECT", "CASE", "END", "DO", "LOOP", "WHILE", "WEND", "FOR", "NEXT", "EACH", "UNTIL", "EXIT", "IS",
    "NOT", "AND", "OR", "XOR", "EQV", "IMP", "MOD", "REM"};

// Comment and string kinds of the keyword tokenizers.
constexpr int ckSingleQuoted = 1;
constexpr int ckBlock = 2;  // also the double-quoted string of SQL and expressions
constexpr int ckLine = 3;

bool IsOneOf(char32_t C, std::u32string_view Set)
{
    return Set.find(C) != std::u32string_view::npos;
}

} // namespace

bool TGenericParser::QuotedOrComment(char32_t C, char32_t N)
{
    if (fState == tkString) {
        const char32_t Quote = FComment == ckSingleQuoted ? U'\'' : U'"';
        if (C != Quote)
            return false;
        if (N == Quote) {
            AppendNextChar();
            return false;
        }
        return EndToken();
    }
    if (fState != tkComment)
        return false;
    if (FComment == ckBlock && C == '*' && N == '/') {
        AppendNextChar();
        return EndToken();
    }
    if (FComment == ckLine && (C == '\r' || C == '\n'))
        return EndToken();
    return false;
}

// SQL

TSQLParser::TSQLParser()
{
    for (std::string_view W : SqlKeywords)
        AddKeyword(W);
}

bool TSQLParser::ClassifyChar(char32_t C, char32_t N)
{
    bool Ended = false;
    switch (fState) {
    case tkUnknown:
        if (C == '"') {
            fState = tkString;
            FComment = ckBlock;
        } else if (C == '\'') {
            fState = tkString;
            FComment = ckSingleQuoted;
        } else if (C == '#' || C == '@' || IsIdentStart(C)) {
            fState = tkIdentifier;
            FKeyword.assign(1, UpperAscii(C));
        } else if (IsDigit(C)) {
            fState = tkNumber;
        } else if (IsOneOf(C, U"+<=>[]")) {
            Ended = EndToken();
        } else if (C == '-') {
            if (N == '-') {
                fState = tkComment;
                FComment = ckLine;
            } else {
                Ended = EndToken();
            }
        } else if (C == '/' && N == '*') {
            fState = tkComment;
            FComment = ckBlock;
        }
        break;
    case tkIdentifier:
        if (Is(C, ckSqlIdent) && N != 0) {
            AddUpper(FKeyword, C);
            break;
        }
        if (Is(C, ckSqlIdent))
            AddUpper(FKeyword, C);
        Ended = EndWord();
        break;
    case tkNumber:
        if (!IsNumberChar(C))
            Ended = EndToken();
        break;
    default:
        Ended = QuotedOrComment(C, N);
        break;
    }
    return Classified(Ended, C);
}

// Form files

TdfmParser::TdfmParser()
{
    AddKeyword("END");
    AddKeyword("OBJECT");
}

bool TdfmParser::ClassifyChar(char32_t C, char32_t N)
{
    bool Ended = false;
    switch (fState) {
    case tkUnknown:
        if ((C == '#' || C == '$') && IsDigit(N))
            fState = tkNumber;
        else if (C == '\'')
            fState = tkString;
        else if (IsDigit(C))
            fState = tkNumber;
        else if (IsIdentStart(C)) {
            fState = tkIdentifier;
            FKeyword.assign(1, UpperAscii(C));
        } else if (IsOneOf(C, U"+-<=>[]"))
            Ended = EndToken();
        break;
    case tkIdentifier:
        if (IsIdent(C)) {
            AddUpper(FKeyword, C);
            break;
        }
        Ended = EndWord();
        break;
    case tkNumber:
        if (!IsNumberChar(N))
            Ended = EndToken();
        break;
    case tkString:
        if (C == '\'') {
            if (N == '\'')
                AppendNextChar();
            else
                Ended = EndToken();
        }
        break;
    default:
        break;
    }
    return Classified(Ended, C);
}

// Java and Javascript

TJavaParser::TJavaParser()
{
    for (std::string_view W : JavaKeywords)
        AddKeyword(W);
}

bool TJavaParser::IsQuoteChar(char32_t C) const
{
    return C == '"';
}

bool TJavascriptParser::IsQuoteChar(char32_t C) const
{
    return C == '"' || C == '\'';
}

TParserRange TJavaParser::GetRange() const
{
    TParserRange Range = TGenericParser::GetRange();
    if (const TParserStackItem* Top = FStack.Top()) {
        Range |= static_cast<TParserRange>(static_cast<int>(Top->aState) & 0xFF) << 16;
        Range |= TParserRange(1) << 24;
        Range |= static_cast<TParserRange>(Top->aChar) << 32;
    }
    return Range;
}

void TJavaParser::SetRange(TParserRange Value)
{
    TGenericParser::SetRange(Value);
    FStack.Clear();
    if (((Value >> 24) & 1) == 0)
        return;
    const int Pushed = static_cast<int>((Value >> 16) & 0xFF);
    const auto Char = static_cast<char32_t>(Value >> 32);
    FStack.Push(Char, Pushed < TokenKindCount ? static_cast<TtkTokenKind>(Pushed) : tkUnknown);
}

void TJavaParser::ReSetRange()
{
    TGenericParser::ReSetRange();
    FStack.Clear();
}

bool TJavaParser::EndAndRestore()
{
    EndToken();
    if (const TParserStackItem* Top = FStack.Top()) {
        fState = Top->aState;
        FStack.Pop();
    } else {
        fState = tkComment;
    }
    return true;
}

bool TJavaParser::ClassifyChar(char32_t C, char32_t N)
{
    bool Ended = false;
    switch (fState) {
    case tkUnknown:
        if (C == '/' && (N == '/' || N == '*')) {
            FStack.Push(C, fState);
            fState = tkComment;
            FComment = N == '/' ? ckLine : ckBlock;
        } else if ((C == '#' || C == '$') && IsDigit(N)) {
            fState = tkNumber;
        } else if (IsOneOf(C, U"+-<=>[]")) {
            Ended = EndToken();
        } else if (IsDigit(C)) {
            fState = tkNumber;
        } else if (IsIdentStart(C)) {
            fState = tkIdentifier;
            FKeyword.assign(1, UpperAscii(C));
        } else if (C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == 0) {
            // Blanks join the next token.
        } else if (IsQuoteChar(C)) {
            FStack.Push(C, fState);
            fState = tkString;
        }
        break;
    case tkIdentifier:
        if (IsIdent(C)) {
            AddUpper(FKeyword, C);
            break;
        }
        Ended = EndWord();
        break;
    case tkNumber:
        if (!IsNumberChar(C))
            Ended = EndToken();
        break;
    case tkString: {
        const TParserStackItem* Top = FStack.Top();
        if (Top && C == Top->aChar) {
            if (N == C) {
                AppendNextChar();
            } else {
                EndToken();
                fState = Top->aState;
                FStack.Pop();
                Ended = true;
            }
        }
        break;
    }
    case tkComment:
        if (FComment == ckBlock && C == '*' && N == '/') {
            AppendNextChar();
            Ended = EndAndRestore();
        } else if (FComment == ckLine && (C == '\r' || C == '\n')) {
            Ended = EndAndRestore();
        }
        break;
    default:
        break;
    }
    return Classified(Ended, C);
}

// C and C++

TCPPParser::TCPPParser()
{
    for (std::string_view W : CppKeywords)
        AddKeyword(W);
}

bool TCPPParser::ClassifyChar(char32_t C, char32_t N)
{
    bool Ended = false;
    switch (fState) {
    case tkUnknown:
        if (C == '/' && (N == '/' || N == '*')) {
            fState = tkComment;
            FComment = N == '/' ? ckLine : ckBlock;
        } else if (IsDigit(C)) {
            fState = tkNumber;
        } else if (C == '"') {
            fState = tkString;
        } else if ((C == '#' || C == '$') && IsDigit(N)) {
            fState = tkNumber;
        } else if (IsOneOf(C, U"+-<=>[]")) {
            Ended = EndToken();
        } else if (IsIdentStart(C)) {
            fState = tkIdentifier;
            FKeyword.assign(1, UpperAscii(C));
        }
        break;
    case tkIdentifier:
        if (IsIdent(C)) {
            AddUpper(FKeyword, C);
            break;
        }
        Ended = EndWord();
        break;
    case tkNumber:
        if (!IsNumberChar(C))
            Ended = EndToken();
        break;
    case tkString:
        if (C == '"') {
            if (N == '"')
                AppendNextChar();
            else
                Ended = EndToken();
        }
        break;
    case tkComment:
        if (FComment == ckBlock && C == '*' && N == '/') {
            AppendNextChar();
            Ended = EndToken();
        } else if (FComment == ckLine && (C == '\r' || C == '\n')) {
            Ended = EndToken();
        }
        break;
    default:
        break;
    }
    return Classified(Ended, C);
}

// VB

TVBParser::TVBParser()
{
    for (std::string_view W : VbKeywords)
        AddKeyword(W);
}

bool TVBParser::ClassifyChar(char32_t C, char32_t N)
{
    bool Ended = false;
    switch (fState) {
    case tkUnknown:
        if (C == '\'') {
            fState = tkComment;
            FComment = ckLine;
        } else if (C == '"') {
            fState = tkString;
        } else if ((C == '#' || C == '$') && IsDigit(N)) {
            fState = tkNumber;
        } else if (IsOneOf(C, U"&+-/\\<=>^")) {
            Ended = EndToken();
        } else if (IsDigit(C)) {
            fState = tkNumber;
        } else if (IsIdentStart(C)) {
            fState = tkIdentifier;
            FKeyword.assign(1, UpperAscii(C));
        }
        break;
    case tkIdentifier:
        if (IsIdent(C)) {
            AddUpper(FKeyword, C);
            break;
        }
        if (!FindKeyword(FKeyword)) {
            Ended = EndToken();
            break;
        }
        if (FKeyword != "REM") {
            fState = tkKey;
            Ended = EndToken();
            break;
        }
        // The rest of the line is a comment; at the line's end it closes here.
        fState = tkComment;
        FComment = ckLine;
        if (C == '\r' || C == '\n')
            Ended = EndToken();
        break;
    case tkNumber:
        if (!IsNumberChar(C))
            Ended = EndToken();
        break;
    case tkString:
        if (C == '"') {
            if (N == '"')
                AppendNextChar();
            else
                Ended = EndToken();
        }
        break;
    case tkComment:
        if (C == '\r' || C == '\n')
            Ended = EndToken();
        break;
    default:
        break;
    }
    return Classified(Ended, C);
}

// Report expressions

TQRExprParser::TQRExprParser()
{
    AddKeyword("AND");
    AddKeyword("OR");
    AddKeyword("NOT");
}

bool TQRExprParser::ClassifyChar(char32_t C, char32_t N)
{
    bool Ended = false;
    switch (fState) {
    case tkUnknown:
        if (C == '+') {
            Ended = EndToken();
        } else if (C == '-') {
            if (N == '-') {
                fState = tkComment;
                FComment = ckLine;
            } else {
                Ended = EndToken();
            }
        } else if (C == '/' && N == '*') {
            fState = tkComment;
            FComment = ckBlock;
        } else if (C == '"') {
            fState = tkString;
            FComment = ckBlock;
        } else if (C == '\'') {
            fState = tkString;
            FComment = ckSingleQuoted;
        } else if (IsIdentStart(C)) {
            fState = tkIdentifier;
            FKeyword.assign(1, UpperAscii(C));
        } else if (IsDigit(C)) {
            fState = tkNumber;
        } else if (IsOneOf(C, U"<=>")) {
            Ended = EndToken();
        }
        break;
    case tkIdentifier:
        if (IsIdent(C) && N != 0) {
            AddUpper(FKeyword, C);
            break;
        }
        if (IsIdent(C))
            AddUpper(FKeyword, C);
        if (FindKeyword(FKeyword))
            fState = tkKey;
        Ended = EndToken();
        break;
    case tkNumber:
        if (!IsDigit(C) && C != '.')
            Ended = EndToken();
        break;
    default:
        Ended = QuotedOrComment(C, N);
        break;
    }
    return Classified(Ended, C);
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
    return nullptr;
}

std::unique_ptr<TAbstractParser> CreateParserForFile(std::string_view FileName)
{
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
    if (!Ext.empty()) {
        for (const auto& L : Lists) {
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
        return false;
    }
    std::size_t Mark = 0;
    const TEncoding* Encoding = TEncoding::GetBufferEncoding(Head, Mark);
    if (!Encoding)
        Encoding = &TEncoding::Default();
    std::string Text = Encoding->GetString(std::string_view(Head).substr(Mark));
    Text = Text.substr(0, Text.find_first_of("\r\n"));
    return AnsiUpperCase(Text).starts_with("OBJECT");
}

// ---------------------------------------------------------------------------
// TXMLSyntaxParser

namespace {

inline bool IsXmlNameChar(char32_t C)
{
    return C == '-' || IsIdent(C);
}

// XML range layout: bits 0-7 the state, 8 fisElement, 9 finElement, 10-11
// the closing bracket's fold mark, 32-63 the quote of an open string.
constexpr int XmlIsElementBit = 8;
constexpr int XmlInElementBit = 9;
constexpr int XmlNextCloseShift = 10;

} // namespace

TParserRange TXMLSyntaxParser::GetRange() const
{
    TParserRange Range = static_cast<TParserRange>(static_cast<int>(fState) & 0xFF);
    Range |= static_cast<TParserRange>(fisElement) << XmlIsElementBit;
    Range |= static_cast<TParserRange>(finElement) << XmlInElementBit;
    Range |= static_cast<TParserRange>(fnextClose & 3) << XmlNextCloseShift;
    if (fState == tkString)
        Range |= static_cast<TParserRange>(fStringChar) << 32;
    return Range;
}

void TXMLSyntaxParser::SetRange(TParserRange Value)
{
    const int State = static_cast<int>(Value & 0xFF);
    fState = State < TokenKindCount ? static_cast<TtkTokenKind>(State) : tkUnknown;
    fisElement = ((Value >> XmlIsElementBit) & 1) != 0;
    finElement = ((Value >> XmlInElementBit) & 1) != 0;
    fnextClose = static_cast<TCollapseAction>((Value >> XmlNextCloseShift) & 3);
    fStringChar = fState == tkString ? static_cast<char32_t>(Value >> 32) : 0;
    // A tag continued from an earlier line did not begin on this one.
    fInElementLine = false;
}

void TXMLSyntaxParser::ReSetRange()
{
    SetRange(PackState(static_cast<int>(tkUnknown), 0));
}

bool TXMLSyntaxParser::ClassifyChar(char32_t C, char32_t N)
{
    bool Ended = false;
    switch (fState) {
    case tkUnknown:
        if (C == '<') {
            if (N == '!') {
                fState = tkComment;
                break;
            }
            fisElement = true;
            finElement = false;
            fInElementLine = true;
            fState = tkIdentifier;
            Ended = EndToken(N == '/' ? CollapseEnd : N == '?' ? CollapseNone : CollapseBegin);
        } else if (C == '\r' || C == '\n') {
            fInElementLine = false;
        } else if (C == '"' || C == '\'') {
            fState = tkString;
            fStringChar = C;
        } else if (C == '/') {
            fnextClose = !finElement ? CollapseNone : !fInElementLine ? CollapseEnd : CollapseCancel;
        } else if (C == '>') {
            finElement = false;
            Ended = EndToken(fnextClose);
            fnextClose = CollapseNone;
        } else if (IsIdentStart(C) && (fisElement || finElement)) {
            FKeyword.assign(1, UpperAscii(C));
            if (IsXmlNameChar(N))
                break;
            // The element name wins over an attribute name.
            fState = fisElement ? tkKey : tkKey2;
            finElement = true;
            fisElement = false;
            Ended = EndToken();
        }
        break;
    case tkString:
        if (C == fStringChar) {
            if (N == C)
                AppendNextChar();
            else
                Ended = EndToken();
        }
        break;
    case tkComment:
        if (C == '>')
            Ended = EndToken();
        break;
    default:
        break;
    }
    fPred = C;
    return Classified(Ended, C);
}

// ---------------------------------------------------------------------------
// THTMLParser

namespace {

constexpr std::string_view HtmlOpeningTags[] = {
    "!DOCTYPE", "A", "ABBR", "ACRONYM", "ADDRESS", "APPLET", "AREA", "B", "BASE", "BASEFONT", "BGSOUND", "BIG",
    "BLINK", "BLOCKQUOTE", "BODY", "BR", "BUTTON", "CAPTION", "CENTER", "CITE", "CODE", "COL", "COLGROUP",
    "COMMENT", "DD", "DEL", "DFN", "DIR", "DIV", "DL", "DT", "EM", "EMBED", "FIELDSET", "FONT", "FORM", "FRAME",
    "FRAMESET", "H1", "H2", "H3", "H4", "H5", "H6", "HEAD", "HR", "HTML", "I", "IFRAME", "ILAYER", "IMG", "INPUT",
    "INS", "ISINDEX", "KBD", "KEYGEN", "LABEL", "LAYER", "LEGEND", "LI", "LINK", "LISTING", "MAP", "MARQUEE",
    "MENU", "META", "MULTICOL", "NEXTID", "NOBR", "NOEMBED", "NOFRAMES", "NOLAYER", "NOSCRIPT", "OBJECT", "OL",
    "OPTION", "P", "PARAM", "PLAINTEXT", "PRE", "Q", "S", "SAMP", "SCRIPT", "SELECT", "SERVER", "SMALL", "SPACER",
    "SPAN", "STRIKE", "STRONG", "STYLE", "SUB", "SUP", "TABLE", "TBODY", "TD", "TEXTAREA", "TFOOT", "TH", "THEAD",
    "TITLE", "TR", "TT", "U", "UL", "VAR", "WBR", "XMP"};

constexpr std::string_view HtmlClosingTags[] = {
    "/A", "/ABBR", "/ACRONYM", "/ADDRESS", "/APPLET", "/B", "/BIG", "/BLINK", "/BLOCKQUOTE", "/BODY", "/BUTTON",
    "/CAPTION", "/CENTER", "/CITE", "/CODE", "/COLGROUP", "/COMMENT", "/DD", "/DEL", "/DFN", "/DIR", "/DIV", "/DL",
    "/DT", "/EM", "/EMBED", "/FIELDSET", "/FONT", "/FORM", "/FRAMESET", "/H1", "/H2", "/H3", "/H4", "/H5", "/H6",
    "/HEAD", "/HTML", "/I", "/IFRAME", "/ILAYER", "/INS", "/KBD", "/LABEL", "/LAYER", "/LEGEND", "/LI", "/LISTING",
    "/MAP", "/MARQUEE", "/MENU", "/MULTICOL", "/NOBR", "/NOEMBED", "/NOFRAMES", "/NOLAYER", "/NOSCRIPT", "/OBJECT",
    "/OL", "/OPTION", "/P", "/PRE", "/Q", "/S", "/SAMP", "/SCRIPT", "/SELECT", "/SERVER", "/SMALL", "/SPAN",
    "/STRIKE", "/STRONG", "/STYLE", "/SUB", "/SUP", "/TABLE", "/TBODY", "/TD", "/TEXTAREA", "/TFOOT", "/TH",
    "/THEAD", "/TITLE", "/TR", "/TT", "/U", "/UL", "/VAR", "/XMP"};

constexpr std::string_view HtmlEntities[] = {
    "&amp;", "&lt;", "&gt;", "&quot;", "&trade;", "&nbsp;", "&copy;", "&reg;", "&Agrave;", "&Aacute;", "&Acirc;",
    "&Atilde;", "&Auml;", "&Aring;", "&AElig;", "&Ccedil;", "&Egrave;", "&Eacute;", "&Ecirc;", "&Euml;",
    "&Igrave;", "&Iacute;", "&Icirc;", "&Iuml;", "&ETH;", "&Ntilde;", "&Ograve;", "&Oacute;", "&Ocirc;",
    "&Otilde;", "&Ouml;", "&Oslash;", "&Ugrave;", "&Uacute;", "&Ucirc;", "&Uuml;", "&Yacute;", "&THORN;",
    "&szlig;", "&agrave;", "&aacute;", "&acirc;", "&atilde;", "&auml;", "&aring;", "&aelig;", "&ccedil;",
    "&egrave;", "&eacute;", "&ecirc;", "&euml;", "&igrave;", "&iacute;", "&icirc;", "&iuml;", "&eth;", "&ntilde;",
    "&ograve;", "&oacute;", "&ocirc;", "&otilde;", "&ouml;", "&oslash;", "&ugrave;", "&uacute;", "&ucirc;",
    "&uuml;", "&yacute;", "&thorn;", "&yuml;", "&iexcl;", "&cent;", "&pound;", "&curren;", "&yen;", "&brvbar;",
    "&sect;", "&uml;", "&ordf;", "&laquo;", "&shy;", "&macr;", "&deg;", "&plusmn;", "&sup2;", "&sup3;", "&acute;",
    "&micro;", "&middot;", "&cedil;", "&sup1;", "&ordm;", "&raquo;", "&frac14;", "&frac12;", "&frac34;",
    "&iquest;", "&times;", "&divide", "&euro;", "&#9;", "&#127;", "&#128;", "&#129;", "&#130;", "&#131;",
    "&#132;", "&ldots;", "&#134;", "&#135;", "&#136;", "&#137;", "&#138;", "&#139;", "&#140;", "&#141;",
    "&#142;", "&#143;", "&#144;", "&#152;", "&#153;", "&#154;", "&#155;", "&#156;", "&#157;", "&#158;",
    "&#159;", "&#161;", "&#162;", "&#163;", "&#164;", "&#165;", "&#166;", "&#167;", "&#168;", "&#170;",
    "&#175;", "&#176;", "&#177;", "&#178;", "&#180;", "&#181;", "&#183;", "&#184;", "&#185;", "&#186;",
    "&#188;", "&#189;", "&#190;", "&#191;", "&#215;"};
static_assert(std::size(HtmlEntities) == 151);

// HTML range layout: bits 0-7 the range state, bit 8 an open SCRIPT element.
constexpr int HtmlInScriptBit = 8;

int TagHash(std::string_view Name)
{
    int Hash = 0;
    for (char C : Name)
        Hash += C >= '0' && C <= '9' ? C - '0' : HtmlHashTable[static_cast<unsigned char>(C)];
    return Hash;
}

inline bool IsTagLetter(char32_t C)
{
    return C < 256 && (Is(C, ckLetter) || C == '!' || C == '/');
}

} // namespace

THTMLParser::THTMLParser()
{
    MakeMethodTables();
}

THTMLParser::~THTMLParser() = default;

void THTMLParser::MakeMethodTables()
{
    for (unsigned C = 0; C < 256; ++C) {
        TProc Proc = &THTMLParser::IdentProc;
        if (C == 0)
            Proc = &THTMLParser::NullProc;
        else if (C == '\n')
            Proc = &THTMLParser::LFProc;
        else if (C == '\r')
            Proc = &THTMLParser::CRProc;
        else if (C <= 32)
            Proc = &THTMLParser::SpaceProc;
        else if (C == '"')
            Proc = &THTMLParser::StringProc;
        else if (C == '&')
            Proc = &THTMLParser::AmpersandProc;
        else if (C == '<')
            Proc = &THTMLParser::BraceOpenProc;
        else if (C == '=')
            Proc = &THTMLParser::EqualProc;
        else if (C == '>')
            Proc = &THTMLParser::BraceCloseProc;
        fProcTable[C] = Proc;
    }
    // Every recognised name hashes to at most 243 ("/BLOCKQUOTE" is the top).
    for (std::span<const std::string_view> List : {std::span<const std::string_view>(HtmlOpeningTags),
                                                    std::span<const std::string_view>(HtmlClosingTags)}) {
        for (std::string_view Name : List) {
            const auto Hash = static_cast<std::size_t>(TagHash(Name));
            if (Hash < fIdentFuncTable.size())
                fIdentFuncTable[Hash].push_back(Name);
        }
    }
}

TParserRange THTMLParser::GetRange() const
{
    return static_cast<TParserRange>(fRange) | static_cast<TParserRange>(fInScript) << HtmlInScriptBit;
}

void THTMLParser::SetRange(TParserRange Value)
{
    const auto State = static_cast<int>(Value & 0xFF);
    fRange = State <= rsScript ? static_cast<TRangeState>(State) : rsText;
    fInScript = ((Value >> HtmlInScriptBit) & 1) != 0;
}

void THTMLParser::ReSetRange()
{
    fRange = rsText;
    fInScript = false;
}

void THTMLParser::SetLine(std::string_view NewValue)
{
    fLine.Assign(NewValue);
    Run = 0;
    fAndCode = -1;
    // An empty first token keeps the kind before it; the last line's end
    // (tkNull) would end this line before its first character.
    fTokenID = tkUnknown;
    Next();
}

void THTMLParser::GetLine(std::string_view& ALine, int& AIndex) const
{
    ALine = fLine.Line();
    AIndex = Run;
}

std::string THTMLParser::GetToken()
{
    return std::string(fLine.Text(fTokenPos, Run));
}

bool THTMLParser::Next()
{
    fTokenPos = Run;
    switch (fRange) {
    case rsASP:
        AspProc();
        break;
    case rsComment:
        CommentProc();
        break;
    case rsText:
    case rsScript:
        TextProc();
        break;
    default:
        RunHandler();
        break;
    }
    SetAttributes(fTokenID);
    return true;
}

void THTMLParser::RunHandler()
{
    const char32_t C = fLine.At(Run);
    // A character above 255 takes the handler of any other character.
    (this->*fProcTable[C < 256 ? C : 'a'])();
}

void THTMLParser::NullProc()
{
    fTokenID = tkNull;
}

void THTMLParser::SpaceProc()
{
    fTokenID = tkSpace;
    ++Run;
    for (;;) {
        const char32_t C = fLine.At(Run);
        if (C < 1 || C > 32 || C == '\t' || C == '\n' || C == '\r')
            break;
        ++Run;
    }
}

void THTMLParser::LFProc()
{
    fTokenID = tkSpace;
    ++Run;
}

void THTMLParser::CRProc()
{
    fTokenID = tkSpace;
    ++Run;
    if (fLine.At(Run) == '\n')
        ++Run;
}

void THTMLParser::StringProc()
{
    if (fRange == rsValue) {
        fTokenID = tkValue;
        fRange = rsParam;
    } else {
        fTokenID = tkString;
    }
    ++Run;
    for (;;) {
        const char32_t C = fLine.At(Run);
        if (C == 0 || C == '\n' || C == '\r')
            break;
        ++Run;
        if (C == '"')
            break;
    }
}

void THTMLParser::AmpersandProc()
{
    // Without an entity found ahead the token is empty; the range change
    // alone lets the line go on.
    if (fAndCode >= 0) {
        fTokenID = tkAmpersand;
        Run += static_cast<int>(HtmlEntities[static_cast<std::size_t>(fAndCode)].size());
    }
    fAndCode = -1;
    fRange = rsText;
}

void THTMLParser::BraceOpenProc()
{
    ++Run;
    if (fLine.At(Run) == '/')
        fInScript = false;
    if (fLine.At(Run) == '!' && fLine.At(Run + 1) == '-' && fLine.At(Run + 2) == '-') {
        Run += 3;
        fTokenID = tkComment;
        fRange = rsComment;
    } else if (fLine.At(Run) == '%') {
        ++Run;
        fTokenID = tkASP;
        fRange = rsASP;
    } else {
        fTokenID = tkSymbol;
        fRange = rsKey;
    }
}

void THTMLParser::EqualProc()
{
    fTokenID = tkSymbol;
    ++Run;
    fRange = rsValue;
}

void THTMLParser::BraceCloseProc()
{
    if (fLine.At(Run - 1) == '/')
        fInScript = false;
    fTokenID = tkSymbol;
    ++Run;
    fRange = fInScript ? rsScript : rsText;
}

void THTMLParser::IdentProc()
{
    switch (fRange) {
    case rsKey:
        TagNameProc();
        fRange = rsParam;
        return;
    case rsValue:
        fTokenID = tkValue;
        do
            ++Run;
        while (fLine.At(Run) > 32 && fLine.At(Run) != '>');
        fRange = rsParam;
        return;
    default:
        fTokenID = tkIdentifier;
        do
            ++Run;
        while (fLine.At(Run) > 32 && fLine.At(Run) != '"' && fLine.At(Run) != '=' && fLine.At(Run) != '>');
        return;
    }
}

void THTMLParser::TagNameProc()
{
    fToIdent = Run;
    int End = Run;
    int Hash = 0;
    std::string Name;
    for (; IsTagLetter(fLine.At(End)); ++End) {
        const auto C = static_cast<char>(fLine.At(End));
        Hash += HtmlHashTable[static_cast<unsigned char>(C)];
        Name += C;
    }
    for (; IsDigit(fLine.At(End)); ++End) {
        const auto C = static_cast<char>(fLine.At(End));
        Hash += C - '0';
        Name += C;
    }
    fStringLen = End - Run;
    if (Hash > 243) {
        fTokenID = tkIdentifier;
    } else if (IsTagName(Name)) {
        fTokenID = tkKey;
        if (SameText(Name, "SCRIPT"))
            fInScript = true;
    } else {
        fTokenID = tkUndefKey;
    }
    Run += fStringLen;
}

bool THTMLParser::IsTagName(std::string_view Name) const
{
    const int Hash = TagHash(Name);
    if (Hash < 0 || Hash > 243)
        return false;
    const auto& Candidates = fIdentFuncTable[static_cast<std::size_t>(Hash)];
    return std::any_of(Candidates.begin(), Candidates.end(), [&](std::string_view C) { return SameText(C, Name); });
}

int THTMLParser::EntityAt(int Index) const
{
    if (fLine.At(Index) != '&')
        return -1;
    for (std::size_t E = 0; E < std::size(HtmlEntities); ++E) {
        const std::string_view Entity = HtmlEntities[E];
        bool Same = true;
        for (std::size_t K = 1; K < Entity.size() && Same; ++K)
            Same = fLine.At(Index + static_cast<int>(K)) < 128 &&
                   UpperAscii(fLine.At(Index + static_cast<int>(K))) == UpperAscii(static_cast<unsigned char>(Entity[K]));
        if (Same)
            return static_cast<int>(E);
    }
    return -1;
}

void THTMLParser::TextProc()
{
    const char32_t First = fLine.At(Run);
    if (First < 32 || First == '<') {
        RunHandler();
        return;
    }
    fTokenID = tkText;
    for (;;) {
        const char32_t C = fLine.At(Run);
        if (C < 32 || C == '<')
            return;
        if (C == '&') {
            const int Entity = EntityAt(Run);
            if (Entity >= 0) {
                fAndCode = Entity;
                fRange = rsAmpersand;
                return;
            }
        }
        ++Run;
    }
}

void THTMLParser::AspProc()
{
    fTokenID = tkASP;
    const char32_t First = fLine.At(Run);
    if (First == 0 || First == '\n' || First == '\r') {
        RunHandler();
        return;
    }
    for (;;) {
        const char32_t C = fLine.At(Run);
        if (C == 0 || C == '\n' || C == '\r')
            return;
        ++Run;
        if (C == '>' && fLine.At(Run - 2) == '%') {
            fRange = rsText;
            return;
        }
    }
}

void THTMLParser::CommentProc()
{
    fTokenID = tkComment;
    const char32_t First = fLine.At(Run);
    if (First == 0 || First == '\n' || First == '\r') {
        RunHandler();
        return;
    }
    for (;;) {
        const char32_t C = fLine.At(Run);
        if (C == 0 || C == '\n' || C == '\r')
            return;
        ++Run;
        if (C == '>' && fLine.At(Run - 2) == '-' && fLine.At(Run - 3) == '-') {
            fRange = rsText;
            return;
        }
    }
}
