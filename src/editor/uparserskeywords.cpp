// The keyword tokenizers of SQL, form files, Java and Javascript, C and C++, VB and report expressions.

#include "uparsers.h"
#include "uparsers_p.h"

#include <iterator>
#include <string_view>

using namespace uparsers_detail;

namespace {

// Source words are upper-cased as they are gathered and the search respects letter case, so an
// entry with a lower-case letter would never match. After its first character a word collects only
// letters, digits, "_", "#" and "$", so an entry with anything else there could not be found
// either.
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

// Javascript uses this list too, because TJavascriptParser inherits the constructor. The last four
// entries are out of alphabetical order, which does no harm: AddKeyword files each word in its
// sorted place.
constexpr std::string_view JavaKeywords[] = {
    "ABSTRACT", "BOOLEAN", "BREAK", "BYTE", "CASE", "CAST", "CATCH", "CHAR", "CLASS", "CONST", "CONTINUE",
    "DEFAULT", "DO", "DOUBLE", "ELSE", "EXTENDS", "FINAL", "FINALLY", "FLOAT", "FOR", "FUTURE", "GENERIC", "GOTO",
    "IF", "IMPLEMENTS", "IMPORT", "INNER", "INSTANCEOF", "INT", "INTERFACE", "LONG", "NATIVE", "NEW", "NULL",
    "OPERATOR", "OUTER", "PACKAGE", "PRIVATE", "PROTECTED", "PUBLIC", "REST", "RETURN", "SHORT", "STATIC", "SUPER",
    "SWITCH", "SYNCHRONIZED", "THIS", "THROW", "THROWS", "TRANSIENT", "TRY", "VAR", "VOID", "VOLATILE", "WHILE",
    "BYVALUE", "TRUE", "FALSE", "FUNCTION"};

// A keyword added or removed must be counted here too, so an entry cannot drop out of the table
// unnoticed.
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
// Where one value stands for both, fState tells them apart: tkString means the double quote,
// tkComment the block comment.
constexpr int ckBlock = 2;  // also the double-quoted string of SQL and expressions
// The carriage return passed after the last character closes a line comment, so this kind does not
// carry over to the next line. The prefix is shared with the character classes: Is(C, ckLine)
// would compile, but 3 there means ckDigit | ckLetter.
constexpr int ckLine = 3;

// The view leaves out the literal's terminator, so a C of 0, as given past the line's end, is not
// found in a set.
bool IsOneOf(char32_t C, std::u32string_view Set)
{
    return Set.find(C) != std::u32string_view::npos;
}

} // namespace

// Continues a string or comment that ClassifyChar opened in an earlier call, perhaps on an earlier
// line. It relies on fState and FComment having been set together at the opening: for a string
// FComment names the quote, for a comment the closing mark. In any other state it answers false
// and changes nothing.
bool TGenericParser::QuotedOrComment(char32_t C, char32_t N)
{
    if (fState == tkString) {
        const char32_t Quote = FComment == ckSingleQuoted ? U'\'' : U'"';
        if (C != Quote)
            return false;
        // A doubled quote stands for one quote inside the string. In 'it''s' the second quote has
        // the third as N, so both go into the token at once; left for the next call, the third
        // would be taken for the closing quote.
        if (N == Quote) {
            AppendNextChar();
            return false;
        }
        return EndToken();
    }
    if (fState != tkComment)
        return false;
    // The slash is taken along with the star, otherwise it would be read as the first character of
    // the next token.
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
    // AddKeyword gets no fold value, so SQL keywords neither begin nor end a fold.
    for (std::string_view W : SqlKeywords)
        AddKeyword(W);
}

// Works as a state machine with fState as its memory between calls. In tkUnknown the character
// decides what kind of token begins; one that fits no branch, such as a blank, stays in the token
// and leads whatever follows. The opening character only sets the state, and the next call goes on
// from there.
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
            // Assigning rather than appending drops the previous word, which is still in FKeyword.
            FKeyword.assign(1, static_cast<char>(UpCase(C)));
        } else if (IsDigit(C)) {
            fState = tkNumber;
        } else if (IsOneOf(C, U"+<=>[]")) {
            // The token ends while the state is still tkUnknown, so an operator gets that kind and
            // not tkSymbol.
            Ended = EndToken();
        } else if (C == '-') {
            // Only the first dash is judged here. With "--" the second one is read in the comment
            // state, as part of the comment.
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
        // An N of 0 means that C is the line's last character, and the word is closed on it. In
        // "FROM" at a line's end, "F" opens the word, "R" and "O" are added here, and "M" is added
        // below and ends it. In "FROM t" the blank ends the word: it belongs to the token but not
        // to FKeyword, so the lookup still sees "FROM".
        if (Is(C, ckSqlIdent) && N != 0) {
            AddUpper(FKeyword, C);
            break;
        }
        if (Is(C, ckSqlIdent))
            AddUpper(FKeyword, C);
        Ended = EndWord();
        break;
    case tkNumber:
        // The number ends with the first character that cannot belong to it, and that character is
        // part of the token.
        if (!IsNumberChar(C))
            Ended = EndToken();
        break;
    default:
        Ended = QuotedOrComment(C, N);
        break;
    }
    // A token still open takes its kind from the state after each character, so the part of a
    // block comment on this line is coloured as a comment even though its end lies further down.
    return Classified(Ended, C);
}

// Form files

TdfmParser::TdfmParser()
{
    // Neither word is given a fold value, so the blocks of a form file are not foldable.
    AddKeyword("END");
    AddKeyword("OBJECT");
}

bool TdfmParser::ClassifyChar(char32_t C, char32_t N)
{
    bool Ended = false;
    switch (fState) {
    case tkUnknown:
        // The digit after the sign is required; without it "#" or "$" fits no branch and stays in
        // the token as a blank does.
        if ((C == '#' || C == '$') && IsDigit(N))
            fState = tkNumber;
        else if (C == '\'')
            fState = tkString;
        else if (IsDigit(C))
            fState = tkNumber;
        else if (IsIdentStart(C)) {
            fState = tkIdentifier;
            FKeyword.assign(1, static_cast<char>(UpCase(C)));
        } else if (IsOneOf(C, U"+-<=>[]"))
            Ended = EndToken();
        break;
    case tkIdentifier:
        // There is no test for the line's end as in SQL: a word that reaches it is closed by the
        // extra call with the carriage return.
        if (IsIdent(C)) {
            AddUpper(FKeyword, C);
            break;
        }
        Ended = EndWord();
        break;
    case tkNumber:
        // Unlike the other tokenizers this looks at N, so the character after the number is left
        // for the next token. "#13#10" becomes two tokens: "3" sees "#" coming and ends the first,
        // "0" sees the line's end and ends the second.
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
    // Cleared before the flag is tested, so that an item left from the line tokenized before
    // cannot survive into a line that starts with nothing open.
    FStack.Clear();
    if (((Value >> 24) & 1) == 0)
        return;
    const int Pushed = static_cast<int>((Value >> 16) & 0xFF);
    const auto Char = static_cast<char32_t>(Value >> 32);
    // A number that is no token kind becomes tkUnknown, so the state restored later is one that
    // ClassifyChar can start from.
    FStack.Push(Char, Pushed < TokenKindCount ? static_cast<TtkTokenKind>(Pushed) : tkUnknown);
}

void TJavaParser::ReSetRange()
{
    TGenericParser::ReSetRange();
    FStack.Clear();
}

// Closes a comment and returns to the state it was opened in. EndToken has to run first: it takes
// the token's kind from fState, which is still tkComment, and then resets fState, so a state
// restored earlier would be lost. The answer is true in each case, ready to be stored in Ended.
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
            // The state is pushed before it changes, so that the end of the comment can bring it
            // back.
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
            FKeyword.assign(1, static_cast<char>(UpCase(C)));
        } else if (C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == 0) {
            // Blanks join the next token.
        } else if (IsQuoteChar(C)) {
            // The quote is remembered with the state because Javascript has two of them; only the
            // one that opened the string may close it, so 'say "hi"' is a single token.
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
                // The state is read before Pop, which destroys the item Top points to.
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

// Follows the Java rules without a stack: the double quote is the only string delimiter, and the
// neutral state left by EndToken is the one each string or comment began in. State and comment
// kind are therefore all that a following line needs.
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
            FKeyword.assign(1, static_cast<char>(UpCase(C)));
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
            // Both slashes and "&" are operators here, each ending its token at once, as VB
            // comments begin with a single quote or REM.
            Ended = EndToken();
        } else if (IsDigit(C)) {
            fState = tkNumber;
        } else if (IsIdentStart(C)) {
            fState = tkIdentifier;
            FKeyword.assign(1, static_cast<char>(UpCase(C)));
        }
        break;
    case tkIdentifier:
        if (IsIdent(C)) {
            AddUpper(FKeyword, C);
            break;
        }
        // EndWord is not used because it would end the token at once, and REM has to be caught
        // before that. An unlisted word ends while the state is still tkIdentifier.
        if (!FindKeyword(FKeyword)) {
            Ended = EndToken();
            break;
        }
        // For "REM note" the token is not ended: the state turns to tkComment and "REM" stays in
        // it, so the whole line becomes one comment token. Other keywords switch to tkKey before
        // EndToken, which takes the kind from the state.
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
        // FComment is not tested, since VB has no other kind of comment.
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
    // These are only the built-in operators; AddKeyWord can add further words to the same list.
    AddKeyword("AND");
    AddKeyword("OR");
    AddKeyword("NOT");
}

// Opens tokens much as SQL does and leaves strings and comments to QuotedOrComment, so each branch
// that starts one must set FComment together with fState; a stale kind would make it wait for the
// wrong closing mark.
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
            FKeyword.assign(1, static_cast<char>(UpCase(C)));
        } else if (IsDigit(C)) {
            fState = tkNumber;
        } else if (IsOneOf(C, U"<=>")) {
            Ended = EndToken();
        }
        break;
    case tkIdentifier:
        // As in SQL, a word is closed on the line's last character, which still has to be added to
        // FKeyword before the lookup.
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
        // Only digits and the point continue a number; "E" does not, unlike in the other
        // tokenizers.
        if (!IsDigit(C) && C != '.')
            Ended = EndToken();
        break;
    default:
        Ended = QuotedOrComment(C, N);
        break;
    }
    return Classified(Ended, C);
}
