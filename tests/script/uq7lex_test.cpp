/*
 * Feeds short source texts to the script scanner and checks the token numbers, texts, lines and
 * positions it reports, then drives the transition-table analyser with the same scanner.
 * AddGrammar adds tokens and keywords after construction and before the first NextToken, and Scan
 * collects tokens until the number is -1, the end of input. The analyser works from the scanner's
 * current token, so its tests call NextToken once before the first Analyse. Positions and getText
 * ranges count UTF-16 units, while the returned texts are UTF-8.
 */
#include "uq7lex.h"

#include "encoding.h"
#include "streams.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using TTokens = std::vector<std::pair<int, std::string>>;

// Every token up to the end of the input.
TTokens Scan(TscrCustomScanner& Scanner)
{
    TTokens Result;
    // The bound turns a scanner that stays short of -1 into a failed comparison instead of a test
    // that hangs.
    for (int Guard = 0; Guard < 100000; ++Guard) {
        Scanner.NextToken();
        if (Scanner.Token() == -1)
            break;
        Result.emplace_back(Scanner.Token(), Scanner.TokenString());
    }
    return Result;
}

std::unique_ptr<TStream> Utf16Source(std::string_view Text)
{
    auto Stream = std::make_unique<TStringStream>(Text, &TEncoding::Unicode());
    Stream->SetPosition(0);
    return Stream;
}

// A grammar of its own: "(" as a run, ":=" as a pair, #'..' as a two-opener
// string, and the keyword begin.
void AddGrammar(TscrCustomScanner& Scanner)
{
    Scanner.Tokens().Add(std::make_unique<TscrLexToken>(tktNormal, 14, "(", MakeCharSet("("), MakeCharSet("(")));
    Scanner.Tokens().Add(std::make_unique<TscrLexToken>(tktDouble, 20, "Assign", MakeCharSet(":"), MakeCharSet("=")));
    // With an empty name, sToken falls back to the number in parentheses, "(21)".
    Scanner.Tokens().Add(std::make_unique<TscrLexToken>(tktSingle, 21, "", MakeCharSet(";"), MakeCharSet(";")));
    Scanner.Tokens().Add(std::make_unique<TscrLexToken>(tktStringN, 22, "Quoted", MakeCharSet("%"), MakeCharSet("'")));
    // One word under two numbers: the lookup ignores case and finds 50, so 51 only matters where a
    // label is looked up by its number.
    Scanner.Idens().Add("begin", 50);
    Scanner.Idens().Add("BEGIN", 51);
}

TEST(ScriptLexer, TokensOfSmallTexts)
{
    // A doubled closing character inside a string or comment stands for one: 'a''b' gives a'b.
    // Control characters inside a string are dropped, and a line break does not end it. A
    // character that fits no rule becomes token -2 as a whole code point, so the euro sign stays
    // one token of three bytes.
    const struct { std::string_view Text; TTokens Expected; } Cases[] = {
        {"   \t\r\n ", {}},
        {"'a''b'", {{1, "a'b"}}},
        {"'a\tb\r\nc'd", {{1, "abc"}, {0, "d"}}},
        {"'unterminated", {{1, "unterminated"}}},
        {"{a}}b} x", {{4, "a}b"}, {0, "x"}}},
        {"\"q\"", {{1, "q"}}},
        {"abc.def9 $1F -12.5e3", {{0, "abc.def9"}, {2, "$1F"}, {2, "-12.5e3"}}},
        {"((a", {{14, "(("}, {0, "a"}}},
        {"a:=b:c", {{0, "a"}, {20, ":="}, {0, "b"}, {-2, ":"}, {0, "c"}}},
        {";;", {{21, ";"}, {21, ";"}}},
        {"%'x''y' z", {{22, "x'y"}, {0, "z"}}},
        {"BeGiN 'begin' begins", {{50, "BeGiN"}, {1, "begin"}, {0, "begins"}}},
        {"ab\xE2\x82\xAC" "c", {{0, "ab"}, {-2, "\xE2\x82\xAC"}, {0, "c"}}},
        {"a\xC3\xA9", {{0, "a"}, {-2, "\xC3\xA9"}}},
        {"x\xF0\x9F\x98\x80y", {{0, "x"}, {-2, "\xF0\x9F\x98\x80"}, {0, "y"}}},
        {std::string_view("a\0b", 3), {{0, "a"}, {0, "b"}}},
    };
    for (const auto& C : Cases) {
        const std::string_view Text = C.Text;
        SCOPED_TRACE(std::string(Text));
        TscrStringScanner Scanner(nullptr, true, Text);
        AddGrammar(Scanner);
        EXPECT_EQ(Scan(Scanner), C.Expected);
        EXPECT_EQ(Scanner.sToken(), "Eof");
    }
}

TEST(ScriptLexer, LabelsAndNumbers)
{
    TscrStringScanner Scanner(nullptr, true, "begin ; 42 3.5 ? 'x'");
    // TokenFloat follows the process's format settings, so only whole numbers here.
    AddGrammar(Scanner);
    const char* Labels[] = {"begin", "(21)", "Number", "Number", "Unknow", "String", "Eof"};
    for (const char* Label : Labels) {
        Scanner.NextToken();
        EXPECT_EQ(Scanner.sToken(), Label);
        if (Scanner.TokenString() == "42") {
            EXPECT_EQ(Scanner.TokenInt(), 42);
            EXPECT_DOUBLE_EQ(Scanner.TokenFloat(), 42.0);
        }
    }
}

TEST(ScriptLexer, IgnoreNextKeepsTheToken)
{
    TscrStringScanner Scanner(nullptr, true, "a b c");
    Scanner.NextToken();
    // The next two NextToken calls only use up this count and leave a current; the third moves on
    // to b.
    Scanner.SetIgnoreNext(2);
    Scanner.NextToken();
    Scanner.NextToken();
    EXPECT_EQ(Scanner.TokenString(), "a");
    Scanner.NextToken();
    EXPECT_EQ(Scanner.TokenString(), "b");
}

TEST(ScriptLexer, CountsCarriageReturns)
{
    TscrStringScanner Scanner(nullptr, true, "a\nb\r\nc\r:\r");
    AddGrammar(Scanner);
    // Only \r counts as a line. Reading a word also consumes the character after it, so b already
    // reports 2 and c reports 3, while the \n after a adds nothing.
    const int Lines[] = {1, 2, 3, 3};
    for (int Line : Lines) {
        Scanner.NextToken();
        EXPECT_EQ(Scanner.Line(), Line) << Scanner.TokenString();
    }
    // ":" read its next character, a carriage return, and gave it back.
    EXPECT_EQ(Scanner.TokenString(), ":");
    Scanner.NextToken();
    EXPECT_EQ(Scanner.Token(), -1);
    EXPECT_EQ(Scanner.Line(), 4);
}

TEST(ScriptLexer, DelimiterEventBeforeATokenOnly)
{
    struct TSink
    {
        int Calls = 0;
        void Delimiter(TObject*) { ++Calls; }
    } Sink;
    TscrStringScanner Scanner(nullptr, true, "a  b   ");
    Scanner.OnDelimiter = TscrDelimiterEvent(&Sink, &TSink::Delimiter);
    EXPECT_EQ(Scan(Scanner).size(), 2u);
    // A run of blanks gives one call, and only if a token follows: the two blanks after a count
    // once, the three after b not at all.
    EXPECT_EQ(Sink.Calls, 1);
}

TEST(ScriptLexer, SourcesFollowEachOther)
{
    TscrStringScanner Scanner(nullptr, true, "abc def ");
    Scanner.NextToken();
    EXPECT_EQ(Scanner.TokenString(), "abc");
    // Text already read is not lost: def still comes before xyz. Once all sources are used up,
    // Stream returns null.
    Scanner.SetStream(Utf16Source("xyz "));
    EXPECT_EQ(Scan(Scanner), (TTokens{{0, "def"}, {0, "xyz"}}));
    EXPECT_EQ(Scanner.Stream(), nullptr);

    // The stream set last is read first: " x", then "tw", then "one ".
    TscrStringScanner Pushed(nullptr, true, "");
    Pushed.SetStream(Utf16Source("one "));
    Pushed.SetStream(Utf16Source("tw"));
    Pushed.SetStream(Utf16Source(" x"));
    // A token runs on from one source into the next.
    EXPECT_EQ(Scan(Pushed), (TTokens{{0, "xtwone"}}));
}

TEST(ScriptLexer, TokenAcrossTheBufferBoundary)
{
    // The padding leaves room for three characters, so abc ends one buffer and def begins the
    // next. getText then has to join both sides.
    std::string Text(TscrCustomScanner::FsBufSize - 3, ' ');
    Text += "abcdef next";
    TscrStringScanner Scanner(nullptr, true, Text);
    Scanner.NextToken();
    EXPECT_EQ(Scanner.TokenString(), "abcdef");
    EXPECT_EQ(Scanner.getText(TscrCustomScanner::FsBufSize - 3, TscrCustomScanner::FsBufSize + 2), "abcdef");
    Scanner.NextToken();
    EXPECT_EQ(Scanner.TokenString(), "next");
}

TEST(ScriptLexer, PositionsCountUtf16Units)
{
    // Units: é 0, blank 1, x 2, the emoji 3 and 4, blank 5, y 6, z 7.
    TscrStringScanner Scanner(nullptr, true, "\xC3\xA9 x\xF0\x9F\x98\x80 yz");
    Scanner.NextToken();
    EXPECT_EQ(Scanner.TokenString(), "\xC3\xA9");
    EXPECT_EQ(Scanner.Position(), 0);
    Scanner.NextToken();
    EXPECT_EQ(Scanner.TokenString(), "x");
    // Position is the last unit of the current token and PredPosition that of the token before,
    // here the é at 0.
    EXPECT_EQ(Scanner.PredPosition(), 0);
    Scanner.NextToken();
    EXPECT_EQ(Scanner.Token(), -2);
    EXPECT_EQ(Scanner.Position(), 4);

    // Both bounds are inclusive and are clipped to the text: -5..1 gives units 0 and 1. A reversed
    // range, or one wholly outside, gives an empty text.
    const struct { int ps, pe; const char* Text; } Ranges[] = {
        {2, 4, "x\xF0\x9F\x98\x80"}, {0, 0, "\xC3\xA9"}, {-5, 1, "\xC3\xA9 "}, {5, 100, " yz"},
        {3, 2, ""},                  {7, 3, ""},         {20, 30, ""},             {-9, -2, ""},
    };
    for (const auto& R : Ranges) {
        SCOPED_TRACE(std::to_string(R.ps) + ".." + std::to_string(R.pe));
        EXPECT_EQ(Scanner.getText(R.ps, R.pe), R.Text);
    }
    // The x and the emoji need 1 + 4 bytes and a closing null, six in all. With four bytes only x
    // is written, since a character is not split; the returned length leaves out the null.
    char Small[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(Scanner.getpzText(2, 4, Small), 1u);
    EXPECT_STREQ(Small, "x");
    char Room[16];
    EXPECT_EQ(Scanner.getpzText(2, 4, Room), 5u);
    EXPECT_STREQ(Room, "x\xF0\x9F\x98\x80");
    EXPECT_EQ(Scanner.getpzText(2, 4, std::span<char>()), 0u);

    Scanner.NextToken();
    EXPECT_EQ(Scanner.TokenString(), "yz");
    EXPECT_EQ(Scanner.PredPosition(), 4);
}

TEST(ScriptLexer, GotoIdenAcrossBlanks)
{
    TscrStringScanner Scanner(nullptr, true, "x bxb e G  i\tn tail");
    AddGrammar(Scanner);
    // The search runs over characters, not tokens: it fails on the b before x, then matches b, e,
    // G, i, n across blanks and a tab, ignoring case.
    EXPECT_TRUE(Scanner.GotoIden(50));
    EXPECT_EQ(Scanner.Token(), 50);
    // PredPosition is set back by the five letters of begin, without counting the blanks between
    // them.
    EXPECT_EQ(Scanner.PredPosition(), Scanner.Position() - 5);
    Scanner.NextToken();
    EXPECT_EQ(Scanner.TokenString(), "tail");

    TscrStringScanner Missing(nullptr, true, "nothing here");
    AddGrammar(Missing);
    EXPECT_FALSE(Missing.GotoIden(50));
    EXPECT_EQ(Missing.Token(), -1);
    // No keyword has the number 99, so there is nothing to search for.
    EXPECT_FALSE(Missing.GotoIden(99));
}

// Actions and traces go into one list, which makes their relative order checkable.
struct TRecorder
{
    std::vector<std::string> Calls;
    void Action(TscrLexAnalyser*, std::int32_t Token, std::string_view value)
    {
        Calls.push_back(std::to_string(Token) + ":" + std::string(value));
    }
    void Trace(TscrLexAnalyser*, std::int32_t pEtat, std::int32_t Token, std::int32_t nEtat)
    {
        Calls.push_back(std::to_string(pEtat) + "-" + std::to_string(Token) + "->" + std::to_string(nEtat));
    }
};

TEST(ScriptLexer, AnalyserRunsTransitions)
{
    TRecorder Rec;
    TscrStringScanner Scanner(nullptr, true, "begin a := b");
    AddGrammar(Scanner);
    TscrLexAnalyser Analyser(&Scanner);
    TsmAction Record(&Rec, &TRecorder::Action);
    TsmAction Keep(&Analyser, &TscrLexAnalyser::Push);
    // The arguments are state, token and next state. State -1 applies in states 1 and 2 alike, and
    // next state -1 stays where it is: token 0 in state 1 is traced as 1-0->1. The order of adding
    // does not matter here.
    Analyser.Transitions().Add(new TscrTransition(1, 20, 2));
    Analyser.Transitions().Add(new TscrTransition(0, 50, 1, Record));
    Analyser.Transitions().Add(new TscrTransition(-1, 0, -1, Keep, Record));
    Analyser.Transitions().Add(new TscrTransition(2, -1, 9999));
    EXPECT_EQ(Analyser.TopToken(), -2);
    Scanner.NextToken();
    EXPECT_EQ(Analyser.Analyse(TscrLaTrace(&Rec, &TRecorder::Trace)), 9999);
    // The actions of a transition run before its trace, so 50:begin precedes 0-50->1.
    EXPECT_EQ(Rec.Calls, (std::vector<std::string>{"50:begin", "0-50->1", "0:a", "1-0->1", "1-20->2", "0:b",
                                                    "2-0->2", "2--1->9999"}));
    ASSERT_EQ(Analyser.Pile().size(), 2u);
    EXPECT_EQ(Analyser.Pile()[1].Text, "b");
    EXPECT_EQ(Analyser.TopToken(), 0);
    // Popping more entries than the pile holds just empties it.
    Analyser.Pop(5);
    EXPECT_TRUE(Analyser.Pile().empty());
}

TEST(ScriptLexer, FailureAndExpected)
{
    TscrStringScanner Scanner(nullptr, true, "begin ;");
    AddGrammar(Scanner);
    TscrLexAnalyser Analyser(&Scanner);
    Analyser.Transitions().Add(new TscrTransition(0, 50, 1));
    Analyser.Transitions().Add(new TscrTransition(1, 14, 2));
    Analyser.Transitions().Add(new TscrTransition(1, 0, 2));
    Analyser.Transitions().Add(new TscrTransition(1, 51, 2));
    Analyser.Transitions().Add(new TscrTransition(1, 77, 2));
    Analyser.Transitions().Add(new TscrTransition(1, -1, 2));
    Scanner.NextToken();
    // State 1 has no transition for ";", so the analysis stops with 9998. PredEtat keeps that
    // state, and the scanner stays on the refused token.
    EXPECT_EQ(Analyser.Analyse(), 9998);
    EXPECT_EQ(Analyser.PredEtat(), 1);
    EXPECT_EQ(Scanner.sToken(), "(21)");
    // The labels come in order of token number, not of adding. A number without a name shows as
    // "Token #77".
    EXPECT_EQ(Analyser.Expected(), "Token #-1 or Identifier or ( or BEGIN or Token #77");
    Analyser.SetEtat(5);
    Analyser.Analyse();
    EXPECT_EQ(Analyser.Expected(), "");
}

} // namespace
