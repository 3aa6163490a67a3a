// The Pascal tokenizer.

#include "uparsers.h"
#include "uparsers_p.h"

#include "ustring.h"

#include <iterator>

using namespace uparsers_detail;

namespace {

constexpr std::string_view PascalPlainKeywords[] = {
    "AND", "ARRAY", "AS", "ASM", "CONST", "CONSTRUCTOR", "DESTRUCTOR", "DIV", "DO", "DOWNTO", "ELSE", "EXCEPT",
    "EXPORTS", "FILE", "FINALIZATION", "FINALLY", "FOR", "FUNCTION", "GOTO", "IF", "IMPLEMENTATION", "INHERITED",
    "INITIALIZATION", "INLINE", "IS", "LABEL", "LIBRARY", "MOD", "NIL", "NOT", "OBJECT", "OF", "PACKED",
    "PROCEDURE", "PUBLIC", "PUBLISHED", "PROGRAM", "PRIVATE", "PROTECTED", "PROPERTY", "RAISE", "REPEAT", "SET",
    "SHL", "SHR", "STRING", "THEN", "THREADVAR", "TYPE", "UNIT", "UNTIL", "USES", "WHILE", "WITH", "VAR", "XOR",
    "VIRTUAL", "ABSTRACT", "OVERRIDE", "READ", "WRITE", "DEFAULT", "INDEX", "FOREACH", "IN", "FROM", "PARALLEL"};
// The count also catches a lost comma, which would silently join two words into one. It has to
// change with the list.
static_assert(std::size(PascalPlainKeywords) == 67);
constexpr std::string_view PascalOpeningKeywords[] = {"CLASS", "EXTENSION", "BEGIN", "TRY", "CASE", "INTERFACE",
                                                      "RECORD"};

// Pascal comment kinds.
constexpr int cmBrace = 1;
constexpr int cmParenStar = 2;
constexpr int cmSlashes = 3;

// The user block states start at "{$", "{!" and "{:" and are scanned like brace comments; FComment
// tells which closing mark to wait for.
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

// C is the last character of the word and not yet in FKeyword, so it is added before the lookup.
// The test for CLASS follows the lookup, so that its CollapseNone is the mark EndToken receives.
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

// Takes the current character C together with the next one, N. The first half starts a token and
// the second continues it. N decides the end, so a token is closed on its own last character: in
// "10;" the '0' sees ';' and ends the number.
bool TPascalParser::ClassifyChar(char32_t C, char32_t N)
{
    bool Ended = false;
    if (fState == tkUnknown) {
        switch (C) {
        case '#':
            // In "#13" the '#' only sets the state; the tkNumber case below takes the digits,
            // giving one token.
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
            // Replaces a mark left from before, because the closing brace passes fCollapsable on
            // to EndToken.
            fCollapsable = CollapseNone;
            FComment = cmBrace;
            if (N == '$') {
                fState = tkUserBlock0;
                // The word after the marker picks the mark, which is held until the closing brace:
                // "{$IFDEF X}" gives CollapseBegin and "{$ENDIF}" gives CollapseEnd.
                fCollapsable = SameText(LookAheadWord(findex + 1), "ENDIF") ? CollapseEnd : CollapseBegin;
            } else if (N == '!' || N == ':') {
                fState = N == '!' ? tkUserBlock1 : tkUserBlock2;
                fCollapsable = SameText(LookAheadWord(findex + 1), "END") ? CollapseEnd : CollapseBegin;
            }
            break;
        }
        case ':':
            // Takes ":=" as one token; the characters below end at once, so "<=" gives two.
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
                // A one-digit number has to end here, since the tkNumber case below first runs on
                // a second character.
                if (!IsNumberChar(N))
                    Ended = EndToken();
            } else if (IsIdentStart(C)) {
                fState = tkIdentifier;
                FKeyword.assign(1, static_cast<char>(UpCase(C)));
                if (!IsIdent(N)) {
                    // EndIdentifier adds C itself; without the clearing, the one-letter word "x"
                    // would be looked up as "XX".
                    FKeyword.clear();
                    Ended = EndIdentifier(C);
                }
            }
            break;
        }
        // Leaving here keeps the first character from the switch below, which would take an
        // opening quote for the closing one.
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
            // In 'it''s' the inner pair is taken together and the string goes on; the last quote
            // sees no other and ends it.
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
            // Pulls the ')' into the comment before ending it, so that it does not become a token
            // of its own.
            AppendNextChar();
            Ended = EndToken();
        } else if (FComment == cmSlashes && (C == '\r' || C == '\n'))
            Ended = EndToken();
        break;
    }
    return Classified(Ended, C);
}
