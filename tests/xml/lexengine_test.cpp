/*
 * Pins the behaviour of a table-driven lexer: scanners that cut text into tokens, the keyword
 * list, and an analyser that runs a table of states and tokens. The scanner tests share one
 * grammar; Scan puts a scanner over a string and AllTokens drains it. The analyser tests go
 * through TAnalyserRun, which has Run build a scanner and an analyser over a shared transition
 * table, read the first token and analyse. Token numbers, positions, line counts and messages are
 * compared exactly.
 */
#include "lexengine.h"

#include "encoding.h"
#include "streams.h"
#include "sysutils.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace std::string_literals;

namespace {

// A small grammar: identifiers (Latin-1 letters included), numbers, strings,
// "<=", "<", ">", "-", brackets and a label-less ";".
enum : int {
    // These numbers also appear as plain text in expected results, such as "(12)" for the
    // semicolon and "0:20>1" for kwBegin, so renumbering breaks those strings.
    tkIdent = 0, tkNumber = 1, tkString = 2, tkLessEqual = 3, tkLess = 4, tkGreater = 7, tkDash = 8,
    tkOpen = 9, tkClose = 10, tkSemicolon = 12,
    kwBegin = 20, kwEnd = 21, kwDoctype = 22, kwFortyTwo = 23
};

// The last range takes in accented letters such as U+00E9. The Cyrillic letters used below lie
// beyond it and come back as unknown tokens.
constexpr TLexCharSet Letters = TLexCharSet::Range('A', 'Z') + TLexCharSet::Range('a', 'z') +
                                TLexCharSet("_") + TLexCharSet::Range(0xC0, 0xFF);
constexpr TLexCharSet Digits = TLexCharSet::Range('0', '9');

// The token and keyword lists the scanners work from. In each token, F holds the characters it may
// start with and V those that may follow.
struct TGrammar
{
    TTokenList Tokens;
    TIdenList Idens;

    TGrammar()
    {
        auto Add = [this](TTokenType Type, int Token, std::string_view Label, TLexCharSet F, TLexCharSet V) {
            Tokens.Add(std::make_unique<TLexToken>(Type, Token, Label, F, V));
        };
        Add(tktNormal, tkIdent, "Identifier", Letters, Letters + Digits);
        Add(tktNormal, tkNumber, "Number", Digits, Digits);
        Add(tktString, tkString, "String", TLexCharSet("\""), TLexCharSet("\""));
        // Shares its first character with "<" below, and the "=" must follow directly: "<=<<" and
        // a line feed, then "=", gives "<=", "<", "<" and an unknown "=".
        Add(tktDouble, tkLessEqual, "<=", TLexCharSet("<"), TLexCharSet("="));
        Add(tktNormal, tkLess, "<", TLexCharSet("<"), {});
        Add(tktNormal, tkGreater, ">", TLexCharSet(">"), {});
        Add(tktNormal, tkDash, "-", TLexCharSet("-"), {});
        Add(tktNormal, tkOpen, "[", TLexCharSet("["), {});
        Add(tktNormal, tkClose, "]", TLexCharSet("]"), {});
        // With an empty label, messages fall back on the number in parentheses.
        Add(tktNormal, tkSemicolon, "", TLexCharSet(";"), {});
        Idens.Add(kwBegin, "begin");
        Idens.Add(kwEnd, "end");
        Idens.Add(kwDoctype, "DOCTYPE");
        // A keyword no text can reach: "42" scans as a number, and numbers are not looked up in
        // this list.
        Idens.Add(kwFortyTwo, "42");
    }
};

const TGrammar& Grammar()
{
    // Built at the first call and never deleted, so it outlives the scanners, which are given
    // pointers to its lists.
    static const TGrammar* G = new TGrammar;  // shared by the tests, as a grammar is
    return *G;
}

TStringScanner Scan(std::string Text)
{
    return TStringScanner(&Grammar().Tokens, &Grammar().Idens, std::move(Text));
}

using TTokens = std::vector<std::pair<int, std::string>>;

// The end token stops the loop and is not part of the result, so a text of blanks alone gives an
// empty list.
TTokens AllTokens(std::string Text)
{
    TStringScanner S = Scan(std::move(Text));
    TTokens Result;
    while (S.NextToken() != LexEofToken)
        Result.emplace_back(S.Token(), std::string(S.TokenString()));
    return Result;
}

// U+0422 U+043C U+043E: their low bytes are the codes of a double quote, "<" and ">".
const std::string Cyrillic = "\xD0\xA2\xD0\xBC\xD0\xBE";

TEST(LexScanner, ReadsTokensByKind)
{
    // A doubled quote inside a string stands for one quote, and a string that is never closed
    // gives what was read up to the end of the text. The no-break space (C2 A0) counts as a blank.
    // Keywords match in any letter case, but their text keeps the spelling of the source.
    const struct {
        std::string Source;
        TTokens Tokens;
    } Cases[] = {
        {" \t\r\n \xC2\xA0 ", {}},
        {"abc_1 42 7", {{tkIdent, "abc_1"}, {tkNumber, "42"}, {tkNumber, "7"}}},
        {"\"a\"\"b\"x", {{tkString, "a\"b"}, {tkIdent, "x"}}},
        {"\"\"", {{tkString, ""}}},
        {"\"abc", {{tkString, "abc"}}},
        {"\"ab\"\"", {{tkString, "ab\""}}},
        {"<=<<\n=", {{tkLessEqual, "<="}, {tkLess, "<"}, {tkLess, "<"}, {LexUnknownToken, "="}}},
        {"a=b", {{tkIdent, "a"}, {LexUnknownToken, "="}, {tkIdent, "b"}}},
        {"begin End doctype", {{kwBegin, "begin"}, {kwEnd, "End"}, {kwDoctype, "doctype"}}},
        {"beginx", {{tkIdent, "beginx"}}},
        {"\xC3\xA9t\xC3\xA9", {{tkIdent, "\xC3\xA9t\xC3\xA9"}}},
        {"a" + Cyrillic + "b", {{tkIdent, "a"}, {LexUnknownToken, "\xD0\xA2"}, {LexUnknownToken, "\xD0\xBC"},
                                {LexUnknownToken, "\xD0\xBE"}, {tkIdent, "b"}}},
        {"\"" + Cyrillic + "\"<", {{tkString, Cyrillic}, {tkLess, "<"}}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Source);
        EXPECT_EQ(AllTokens(C.Source), C.Tokens);
    }
}

// "42" is on the keyword list too, yet IdenIdx stays -1 because the token is a number. For a
// keyword, sToken gives the spelling of the list and TokenString that of the source.
TEST(LexScanner, LooksUpOnlyIdentifiersAsKeywords)
{
    TStringScanner S = Scan("42 DocType");
    EXPECT_EQ(S.NextToken(), tkNumber);
    EXPECT_EQ(S.IdenIdx(), -1);
    EXPECT_EQ(S.NextToken(), kwDoctype);
    EXPECT_EQ(S.sToken(), "DOCTYPE");
    EXPECT_EQ(S.TokenString(), "DocType");
}

// sToken has four sources here: the label, the number when the label is empty, and fixed words for
// an unknown token and for the end. The comparison is exact, so "Unknow" must stay spelled as it
// is.
TEST(LexScanner, NamesTokensForMessages)
{
    TStringScanner S = Scan("x ; = ");
    S.NextToken();
    EXPECT_EQ(S.sToken(), "Identifier");
    S.NextToken();
    EXPECT_EQ(S.sToken(), "(12)");
    S.NextToken();
    EXPECT_EQ(S.sToken(), "Unknow");
    S.NextToken();
    EXPECT_EQ(S.Token(), LexEofToken);
    EXPECT_EQ(S.sToken(), "Eof");
    EXPECT_EQ(S.TokenString(), "");
}

TEST(LexScanner, CountsLinesOnceWhenACharacterIsGivenBack)
{
    // A line feed read past a token counts at once; one read and given back
    // while looking for "<=" is not counted again when read anew.
    TStringScanner S = Scan("a\n<\n=\r\nb");
    // The second number is the line once the token has been read, not the line it stands on.
    // Reading "a" and "<" takes in the line feed behind them, giving 2 and 3. The unknown "=" does
    // not look ahead and stays at 3; the CR LF after it counts as one line when "b" is read.
    const int Expected[][2] = {{tkIdent, 2}, {tkLess, 3}, {LexUnknownToken, 3}, {tkIdent, 4}};
    for (const auto& E : Expected) {
        EXPECT_EQ(S.NextToken(), E[0]);
        EXPECT_EQ(S.Line(), E[1]);
    }
}

TEST(LexScanner, ConvertsTokenText)
{
    TStringScanner S = Scan("12 x x1F 99999999999");
    S.NextToken();
    EXPECT_EQ(S.TokenInt(), 12);
    EXPECT_DOUBLE_EQ(S.TokenFloat(), 12.0);
    // Three ways to fail: no digits, hexadecimal digits after an "x", and a value beyond 32 bits.
    // The message quotes the token's text.
    for (const char* Text : {"x", "x1F", "99999999999"}) {
        SCOPED_TRACE(Text);
        S.NextToken();
        try {
            S.TokenInt();
            // ADD_FAILURE lets the remaining texts run, where FAIL would leave the test.
            ADD_FAILURE() << "no error";
        } catch (const EConvertError& E) {
            EXPECT_EQ(E.Message(), "'" + std::string(Text) + "' is not a valid integer value");
        }
    }
}

TEST(LexScanner, PeeksAndReadsCharacters)
{
    TStringScanner S = Scan("ab  c" + Cyrillic);
    S.NextToken();  // "ab", the blank after it pushed back
    // Index 0 is the next character to be read, here the blank that was pushed back. Peeking
    // consumes nothing: six characters remain at indexes 0 to 5, so index 6 gives 0.
    EXPECT_EQ(S.PeekNextChar(0), U' ');
    EXPECT_EQ(S.PeekNextChar(1), U' ');
    EXPECT_EQ(S.PeekNextChar(2), U'c');
    EXPECT_EQ(S.PeekNextChar(3), U'\u0422');
    EXPECT_EQ(S.PeekNextChar(6), 0u);
    char32_t C = 0;
    // ReadFirstChar passes over both blanks and gives "c". It answers true only for the fifth
    // read, which finds the end and sets the character to 0.
    EXPECT_FALSE(S.ReadFirstChar(C));
    EXPECT_EQ(C, U'c');
    EXPECT_FALSE(S.ReadFirstChar(C));
    EXPECT_EQ(C, U'\u0422');
    EXPECT_FALSE(S.ReadFirstChar(C));
    EXPECT_FALSE(S.ReadFirstChar(C));
    EXPECT_TRUE(S.ReadFirstChar(C));
    EXPECT_EQ(C, 0u);
}

// After a mismatch the character that failed is tried again as the first of the pattern, but
// earlier ones are not reconsidered. So in "--->" the third dash starts afresh and ">" then comes
// one dash too early, while four dashes make two full pairs and the pattern is found.
TEST(LexScanner, GotoPatternSkipsBlanksAndRestartsAfterAMismatch)
{
    const struct {
        std::string Source;
        bool Found;
        std::string After;
    } Cases[] = {
        {"comment -->next", true, "next"},
        {"- ->next", true, "next"},
        {"x - - - -> next", true, "next"},
        {"--->next", false, ""},
        {"-- >", true, ""},
        {"->", false, ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Source);
        TStringScanner S = Scan(C.Source);
        EXPECT_EQ(S.GotoPattern("-->"), C.Found);
        EXPECT_EQ(S.TokenString(), "");
        // A failed search has used up the text, so there is no following token to compare.
        if (!C.Found) {
            EXPECT_EQ(S.Token(), LexEofToken);
            continue;
        }
        S.NextToken();
        EXPECT_EQ(S.TokenString(), C.After);
    }
}

TEST(LexScanner, GotoTokenCharsSkipsTextUpToTheToken)
{
    // The text between two tags, Cyrillic letters included, is skipped
    // whole and taken back by positions.
    TStringScanner S = Scan("<a>" + Cyrillic + "\n" + Cyrillic + "</a>");
    EXPECT_EQ(S.NextToken(), tkLess);
    EXPECT_EQ(S.NextToken(), tkIdent);
    EXPECT_EQ(S.NextToken(), tkGreater);
    // Position is now that of the first character after ">", where the skipped text begins.
    const TScannerPosition TextStart = S.Position();
    EXPECT_TRUE(S.GotoTokenChars(tkLess));
    EXPECT_EQ(S.Token(), tkLess);
    EXPECT_EQ(S.Line(), 2);
    // getText includes both ends, so the text stops one before PredPosition, the place of the "<"
    // found. The same position given twice, as below, yields that one character.
    EXPECT_EQ(S.getText(TextStart, S.PredPosition() - 1), Cyrillic + "\n" + Cyrillic);
    EXPECT_EQ(S.getText(S.PredPosition(), S.PredPosition()), "<");

    TStringScanner NoStart = Scan("a < b");
    // No token has the number 99. The call fails without reading anything, so "a" is still the
    // next token.
    EXPECT_FALSE(NoStart.GotoTokenChars(99));
    EXPECT_EQ(NoStart.NextToken(), tkIdent);

    TStringScanner Missing = Scan("abc " + Cyrillic);
    // A token the grammar knows but the text lacks is sought up to the end, which leaves the
    // scanner on the end token.
    EXPECT_FALSE(Missing.GotoTokenChars(tkLess));
    EXPECT_EQ(Missing.Token(), LexEofToken);
}

TEST(LexScanner, GotoCloseTokenCountsNesting)
{
    // The search starts as if one bracket were already open. The "[" raises the depth to 2, the
    // first "]" lowers it to 1 and the second to 0, which ends it, so "c" comes next.
    TStringScanner S = Scan("a [ b ] ] c ]");
    EXPECT_TRUE(S.GotoCloseToken(tkOpen, tkClose));
    EXPECT_EQ(S.getText(S.PredPosition(), S.PredPosition()), "]");
    S.NextToken();
    EXPECT_EQ(S.TokenString(), "c");

    // The variant by characters counts the same way: the "]" after "y" closes the inner bracket,
    // and the one after "z" ends the search.
    TStringScanner ByChars = Scan("x[y]z]]rest");
    EXPECT_TRUE(ByChars.GotoCloseTokenChars(tkOpen, tkClose));
    EXPECT_EQ(ByChars.Token(), tkClose);
    const TScannerPosition AtClose = ByChars.PredPosition();
    EXPECT_EQ(ByChars.getText(AtClose - 1, AtClose), "z]");

    // Starting at depth 1, two openings and one closing leave 2, so the text runs out first.
    TStringScanner Unclosed = Scan("[ [ ]");
    EXPECT_FALSE(Unclosed.GotoCloseToken(tkOpen, tkClose));
    EXPECT_EQ(Unclosed.Token(), LexEofToken);
}

TEST(LexScanner, CollectsCharacters)
{
    // Blanks and line feeds between the digits are dropped, not taken as the end of the run. The
    // "x" that stops it is given back for the next token.
    TStringScanner While = Scan("1 2\n3x");
    EXPECT_TRUE(While.GotoWhileChars(Digits));
    EXPECT_EQ(While.TokenString(), "123");
    While.NextToken();
    EXPECT_EQ(While.TokenString(), "x");

    TStringScanner WhileToEnd = Scan("12 3");
    // False means that the text ended before another character stopped the run; the digits
    // collected are kept all the same.
    EXPECT_FALSE(WhileToEnd.GotoWhileChars(Digits));
    EXPECT_EQ(WhileToEnd.Token(), LexEofToken);
    EXPECT_EQ(WhileToEnd.TokenString(), "123");

    // Unlike GotoCloseToken, this begins on the opening character itself and collects what it
    // passes, without the blanks. The inner pair is counted, so the first ")" does not end it.
    TStringScanner Pair = Scan("(a (b) c) d");
    EXPECT_TRUE(Pair.GotoEndOfPairChars(U'(', U')'));
    EXPECT_EQ(Pair.TokenString(), "(a(b)c)");

    // Here blanks are kept. The line break is consumed but is not part of the text.
    TStringScanner Line = Scan("abc  d" + Cyrillic + "\r\nnext");
    EXPECT_TRUE(Line.GotoEndOfLine());
    EXPECT_EQ(Line.TokenString(), "abc  d" + Cyrillic);
    Line.NextToken();
    EXPECT_EQ(Line.TokenString(), "next");

    TStringScanner LastLine = Scan("x tail");
    LastLine.NextToken();  // "x", the blank pushed back and collected first
    // False because no line break follows, though the rest of the line is still collected.
    EXPECT_FALSE(LastLine.GotoEndOfLine());
    EXPECT_EQ(LastLine.TokenString(), " tail");
}

TEST(LexScanner, MalformedUtf8IsReadAsReplacementCharacters)
{
    // FF can never occur in UTF-8 and becomes U+FFFD, which is no letter and so splits the
    // identifier. The literal is written in two pieces because "b" would otherwise be read as
    // another hexadecimal digit of the escape.
    EXPECT_EQ(AllTokens("a\xFF" "b"),
              (TTokens{{tkIdent, "a"}, {LexUnknownToken, "\xEF\xBF\xBD"}, {tkIdent, "b"}}));
}

TEST(LexStreamScanner, DecodesByTheByteOrderMark)
{
    // The s suffix keeps the zero bytes of the UTF-16 text, at which a plain C string would end. A
    // null Encoding leaves the choice to the mark, and a mark is skipped even when UTF-8 is named.
    const struct {
        std::string Bytes;
        const TEncoding* Encoding;
    } Cases[] = {
        {"\xFF\xFE<\0a\0\x22\x04"s, nullptr},  // UTF-16LE with its mark
        {"\xEF\xBB\xBF<a\xD0\xA2"s, nullptr},   // UTF-8 with its mark
        {"\xEF\xBB\xBF<a\xD0\xA2"s, &TEncoding::UTF8()},
        {"<a\xD0\xA2"s, &TEncoding::UTF8()},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Bytes);
        TMemoryStream Stream;
        Stream.WriteBuffer(C.Bytes.data(), C.Bytes.size());
        // Leaves the stream off its start: the scanner must still deliver the leading "<", so it
        // has to read from the beginning.
        Stream.SetPosition(3);
        TStreamScanner S(&Grammar().Tokens, &Grammar().Idens, Stream, C.Encoding);
        EXPECT_EQ(S.NextToken(), tkLess);
        EXPECT_EQ(S.NextToken(), tkIdent);
        EXPECT_EQ(S.NextToken(), LexUnknownToken);
        EXPECT_EQ(S.TokenString(), "\xD0\xA2");
    }

    // With neither a mark nor an encoding, the byte E9 is read as U+00E9 and comes back as its two
    // UTF-8 bytes, not as a replacement character.
    TMemoryStream Ansi;
    Ansi.WriteBuffer("caf\xE9", 4);
    TStreamScanner S(&Grammar().Tokens, &Grammar().Idens, Ansi, nullptr);
    S.NextToken();
    EXPECT_EQ(S.TokenString(), "caf\xC3\xA9");
}

TEST(LexFileScanner, ReadsAFileOrNamesTheMissingOne)
{
    TFileScanner S(&Grammar().Tokens, &Grammar().Idens, TEST_DATA_DIR "/utf16le-bom.txt");
    TTokens Read;
    while (S.NextToken() != LexEofToken)
        Read.emplace_back(S.Token(), std::string(S.TokenString()));
    EXPECT_EQ(Read, (TTokens{{kwBegin, "begin"}, {tkString, Cyrillic}, {kwEnd, "end"}}));

    const std::string Missing = TEST_DATA_DIR "/no-such-file.txt";
    // The constructor itself must throw, before any token is asked for.
    try {
        TFileScanner Never(&Grammar().Tokens, &Grammar().Idens, Missing);
        FAIL() << "no error";
    } catch (const Exception& E) {
        // The handler would also catch a derived class, so the class name is checked to pin the
        // exact type.
        EXPECT_STREQ(E.ClassName(), "Exception");
        EXPECT_EQ(E.Message(), "Filename " + Missing + " not found");
    }
}

TEST(LexIdenList, RefusesADuplicateInAnyLetterCase)
{
    TIdenList Idens;
    Idens.Add(1, "Alpha");
    try {
        // The list ignores letter case, so this clashes with "Alpha" although its token number
        // differs.
        Idens.Add(2, "ALPHA");
        FAIL() << "no error";
    } catch (const EStringListError& E) {
        EXPECT_EQ(E.Message(), "String list does not allow duplicates");
    }
    Idens.Add(3, "beta");
    // Only names must be unique: "alpha2" below takes token 1 again, and FindByToken(1) still
    // gives index 0, the place of "Alpha".
    Idens.Add(1, "alpha2");
    EXPECT_EQ(Idens.IndexOf("aLpHa"), 0);
    EXPECT_EQ(Idens.IndexOf("gamma"), -1);
    EXPECT_EQ(Idens.FindByToken(1), 0);
    EXPECT_EQ(Idens.FindByToken(9), -1);
}

// An analyser over: begin { identifier | number | [ ... ] } end, keeping
// the identifiers and numbers on its pile.
class TTestAnalyser : public TLexAnalyser
{
public:
    using TLexAnalyser::TLexAnalyser;

    // What the actions leave behind, so that tests can tell which ones ran and how often.
    std::vector<std::string> Numbers;
    int Finished = 0;
    int Skips = 0;

    void AddNumber(TLexAnalyser*, int, std::string_view Value) { Numbers.emplace_back(Value); }
    void Finish(TLexAnalyser*, int, std::string_view) { ++Finished; }
    void SkipBrackets(TLexAnalyser*, int, std::string_view)
    {
        ++Skips;
        // Runs with "[" as the current token. Once the matching "]" is found, the analysis goes on
        // in the state it came from; if the text ends first, it goes to the error state.
        GotoCloseToken(PredEtat(), tkOpen, tkClose, LexErrorState);
    }
    // An abort counts as success: the analysis ends at once in LexEndState.
    void Stop(TLexAnalyser*, int, std::string_view) { SetAbort(true); }
};

// The transition table of the test grammar. A row gives a state, a token, the next state and up to
// two actions.
struct TTestTransitions
{
    TTransitionList List;

    TTestTransitions()
    {
        auto Add = [this](int I, int Token, int F, TLexAction A1 = nullptr, TLexAction A2 = nullptr) {
            List.Add(std::make_unique<TTransition>(I, Token, F, A1, A2));
        };
        // State 0 accepts only "begin", and state 1 is the body that repeats until "end".
        Add(0, kwBegin, 1);
        Add(1, tkIdent, SameState, LexAction(&TTestAnalyser::Push));
        // Both actions run for one token: the number goes on the pile with the identifiers and
        // also into Numbers.
        Add(1, tkNumber, SameState, LexAction(&TTestAnalyser::Push), LexAction(&TTestAnalyser::AddNumber));
        Add(1, kwEnd, LexEndState, LexAction(&TTestAnalyser::Finish));
        // State 2 has no row of its own, so there is nothing to expect in it and an identifier
        // fails.
        Add(1, tkDash, 2);
        Add(1, tkGreater, 1, LexAction(&TTestAnalyser::Stop));
        // Holds in whatever state the analyser is in, and SameState leaves that state unchanged.
        Add(AnyState, tkOpen, SameState, LexAction(&TTestAnalyser::SkipBrackets));
        // Comes after the last row, since Prepare checks the rows against each other and Find
        // relies on it.
        List.Prepare();
    }
};

// What a run left behind, copied out so that a test can still compare it after changing the
// analyser.
struct TRun
{
    int Result;
    std::vector<std::string> Pile;
    std::string Expected;
    int Line;
};

// Writes each transition as "from:token>to".
struct TTraceLog
{
    std::vector<std::string>* Lines;
    void Trace(TLexAnalyser*, int From, int Token, int To)
    {
        Lines->push_back(std::to_string(From) + ":" + std::to_string(Token) + ">" + std::to_string(To));
    }
};

// Analyses Text from the start and hands the analyser back through Out. The analyser and its
// scanner are allocated here and belong to the caller; TAnalyserRun deletes both.
TRun Run(TTestAnalyser*& Out, std::string Text, std::vector<std::string>* Trace = nullptr)
{
    static const TTestTransitions* Transitions = new TTestTransitions;
    auto* S = new TStringScanner(Scan(std::move(Text)));
    Out = new TTestAnalyser(S, &Transitions->List);
    // Analyse begins with the scanner's current token, so the first one has to be read beforehand.
    S->NextToken();
    TTraceLog Log{Trace};
    TRun R;
    // Log is a local that the trace points to, so the trace is good only during this call. Without
    // a list to write to, an empty trace is passed.
    R.Result = Out->Analyse(Trace ? TlaTrace(&Log, &TTraceLog::Trace) : TlaTrace());
    for (int I = 0; I < Out->Pile().Count(); ++I)
        R.Pile.push_back(Out->Pile().Strings(I));
    R.Expected = Out->Expected();
    R.Line = S->Line();
    return R;
}

struct TAnalyserRun
{
    // Must stay declared before R: Run sets this pointer while R is being initialised, and in the
    // other order the nullptr here would overwrite it afterwards.
    TTestAnalyser* Analyser = nullptr;
    TRun R;
    explicit TAnalyserRun(std::string Text, std::vector<std::string>* Trace = nullptr)
        : R(Run(Analyser, std::move(Text), Trace))
    {
    }
    ~TAnalyserRun()
    {
        // Fetched before the analyser is deleted. Whatever scanner is set at this point gets
        // deleted, so it must be the one Run allocated.
        TCustomScanner* S = Analyser->Scanner();
        delete Analyser;
        delete S;
    }
};

TEST(LexAnalyser, RunsTransitionsAndActions)
{
    std::vector<std::string> Trace;
    TAnalyserRun A("begin a 12 [ x [ y ] z ] b END", &Trace);
    EXPECT_EQ(A.R.Result, LexEndState);
    EXPECT_EQ(A.R.Pile, (std::vector<std::string>{"a", "12", "b"}));
    EXPECT_EQ(A.Analyser->Numbers, std::vector<std::string>{"12"});
    EXPECT_EQ(A.Analyser->Finished, 1);
    EXPECT_EQ(A.Analyser->Skips, 1);
    // The bracket group shows as the single step "1:9>1", because its action consumes everything
    // up to the matching "]", the inner pair included. That is also why Skips is 1 and neither
    // "x", "y" nor "z" is on the pile.
    EXPECT_EQ(Trace, (std::vector<std::string>{"0:20>1", "1:0>1", "1:1>1", "1:9>1", "1:0>1", "1:21>9999"}));
}

TEST(LexAnalyser, FailsWithTheExpectedTokens)
{
    TAnalyserRun A("begin a\n12 <");
    EXPECT_EQ(A.R.Result, LexErrorState);
    // PredEtat tells in which state the token was refused, as the state itself is by then the
    // error state.
    EXPECT_EQ(A.Analyser->PredEtat(), 1);
    EXPECT_EQ(A.R.Line, 2);
    EXPECT_EQ(A.Analyser->Scanner()->sToken(), "<");
    // The labels of the rows of state 1, in the order they were added. The any-state "[" is
    // accepted there too but is not named.
    EXPECT_EQ(A.R.Expected, "Identifier or Number or end or - or >");

    TAnalyserRun NoStart("end");
    EXPECT_EQ(NoStart.R.Result, LexErrorState);
    EXPECT_EQ(NoStart.R.Expected, "begin");

    // The dash leads to state 2, where "a" is refused and the list of expected tokens is empty.
    TAnalyserRun Dead("begin - a");
    EXPECT_EQ(Dead.R.Result, LexErrorState);
    EXPECT_EQ(Dead.Analyser->PredEtat(), 2);
    EXPECT_EQ(Dead.R.Expected, "");
}

TEST(LexAnalyser, AbortEndsWithSuccess)
{
    // ">" runs Stop, so "b" is never pushed and "end" never reached: Finished stays 0 although the
    // result is LexEndState.
    TAnalyserRun A("begin a > b end");
    EXPECT_EQ(A.R.Result, LexEndState);
    EXPECT_EQ(A.R.Pile, std::vector<std::string>{"a"});
    EXPECT_EQ(A.Analyser->Finished, 0);
}

TEST(LexAnalyser, AFailingAnyStateActionRunsOnce)
{
    // The bracket is never closed, so the action ends in the error state; it must not be tried a
    // second time for the same token.
    TAnalyserRun A("begin a [ b");
    EXPECT_EQ(A.R.Result, LexErrorState);
    EXPECT_EQ(A.Analyser->Skips, 1);

    // Beyond the table's states only the any-state column applies.
    TAnalyserRun Far("begin");
    // The table's highest state is 2, so 50 has no cells of its own. The first bracket group is
    // skipped and the state kept; the second "[" is unclosed and fails, which makes two skips.
    Far.Analyser->SetEtat(50);
    TCustomScanner* S = Far.Analyser->Scanner();
    TStringScanner Next = Scan("[ x ] [");
    Far.Analyser->SetScanner(&Next);
    Next.NextToken();
    EXPECT_EQ(Far.Analyser->Analyse(), LexErrorState);
    EXPECT_EQ(Far.Analyser->Skips, 2);
    // The destructor of Far deletes the scanner it finds, and Next lives on the stack, so the
    // allocated one has to be put back first.
    Far.Analyser->SetScanner(S);
}

TEST(LexAnalyser, ClearResetsStateAndPile)
{
    // The text ends without "end", which leaves both identifiers on the pile for Clear to remove.
    TAnalyserRun A("begin a b");
    EXPECT_EQ(A.R.Pile.size(), 2u);
    A.Analyser->Clear();
    EXPECT_EQ(A.Analyser->Etat(), LexStartState);
    EXPECT_EQ(A.Analyser->Pile().Count(), 0);
}

TEST(LexTransitions, RefusesTwoTransitionsForOneCellOrACellOutside)
{
    // An any-state row claims its token in each state, so it clashes with a specific row for that
    // token whichever comes first: any state with token 4 collides with state 3 and token 4.
    const struct {
        const char* Name;
        std::vector<TTransition> Rows;
    } Cases[] = {
        {"same state and token", {{1, 4, 2}, {0, 3, 1}, {1, 4, 3}}},
        {"specific, then any state", {{1, 4, 2}, {AnyState, 4, 1}}},
        {"any state, then specific", {{AnyState, 4, 1}, {3, 4, 2}}},
        {"any state twice", {{AnyState, 4, 1}, {AnyState, 4, 2}}},
        // Outside the table: the cell would lie before its start.
        {"negative token", {{0, 3, 1}, {1, -2, 0}}},
        {"negative state", {{0, 3, 1}, {-3, 3, 0}}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TTransitionList List;
        // Copied, because the list takes ownership of each row it is given.
        for (const TTransition& T : C.Rows)
            List.Add(std::make_unique<TTransition>(T));
        try {
            // Adding the rows raises no complaint; the clash must come out here.
            List.Prepare();
            ADD_FAILURE() << "no error";
        } catch (const Exception& E) {
            EXPECT_STREQ(E.ClassName(), "Exception");
            EXPECT_EQ(E.Message(), "Invalid transition");
        }
    }
}

TEST(LexTransitions, FindsCellsInsideTheTableOnly)
{
    TTransitionList List;
    List.Add(std::make_unique<TTransition>(0, 2, 1));
    List.Add(std::make_unique<TTransition>(2, 7, SameState));
    List.Add(std::make_unique<TTransition>(AnyState, 3, 5));
    List.Prepare();
    // The highest state and token among the rows, 2 and 7, set the bounds of the table; AnyState
    // does not count as a state.
    EXPECT_EQ(List.EMax(), 2);
    EXPECT_EQ(List.TMax(), 7);
    EXPECT_EQ(List.Find(2, 7), List.getTransition(1));
    // State 1 has no row for token 3, so the any-state row answers.
    EXPECT_EQ(List.Find(1, 3), List.getTransition(2));
    EXPECT_EQ(List.FindAny(3), List.getTransition(2));
    EXPECT_EQ(List.Find(3, 2), nullptr);  // would alias the next token's column
    EXPECT_EQ(List.Find(0, 8), nullptr);
    EXPECT_EQ(List.Find(-1, 2), nullptr);
    // Token 2 has a row for state 0 alone, and FindAny does not fall back on specific rows.
    EXPECT_EQ(List.FindAny(2), nullptr);
}

} // namespace
