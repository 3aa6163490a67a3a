/*
 * Checks how the tokenizers cut lines into tokens and how a scan picks up again on a later line.
 * Most tests compare a listing in which an entry gives line and column, kind, a + or - for block
 * ends, and the text in brackets. Between lines the state travels as a TParserRange, read after
 * one line and set before the next, while ReSetRange starts afresh. Several tests scan unrelated
 * lines in between, to show that the range alone is enough to resume.
 */
#include "uparsers.h"

#include "tokenlist.h"

#include "graphics.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Listing = std::vector<std::string>;

// Cuts the text into lines and lists the tokens of all of them. The parser comes from the caller,
// so settings such as the tab size stay in force from one call to the next.
Listing Tokens(TAbstractParser& Parser, std::string_view Text)
{
    return ListLines(Parser, SplitLines(Text));
}

// --- Choosing a tokenizer ----------------------------------------------------

TEST(ParserChoice, ByFileNameBothWays)
{
    // Two expected kinds are needed because the lookups disagree: for a.dpr the created tokenizer
    // reports prsUnknown, while KnownParserOfFile answers prsPAS. The latter also takes short
    // extensions such as .p, .d and .ht. Case does not matter, as UNIT1.PAS shows.
    const struct
    {
        const char* Name;
        TKnownParser ForFile;  // the ParserType of CreateParserForFile's tokenizer
        TKnownParser Known;
    } Cases[] = {
        {"unit1.pas", prsPAS, prsPAS},     {"UNIT1.PAS", prsPAS, prsPAS},   {"a.inc", prsPAS, prsPAS},
        {"a.xfm", prsPAS, prsPAS},         {"a.dpr", prsUnknown, prsPAS},   {"a.h", prsUnknown, prsCPP},
        {"a.c", prsCPP, prsCPP},           {"a.cpp", prsCPP, prsCPP},       {"a.htm", prsUnknown, prsHTML},
        {"a.js", prsUnknown, prsJS},       {"a.java", prsJava, prsJava},    {"a.sql", prsSQL, prsSQL},
        {"a.dfm", prsDFM, prsDFM},         {"a.bas", prsVB, prsVB},         {"a.vb", prsVB, prsVB},
        {"a.p", prsUnknown, prsPAS},       {"a.ht", prsUnknown, prsHTML},   {"a.d", prsUnknown, prsPAS},
        {"noext", prsUnknown, prsUnknown}, {"", prsUnknown, prsUnknown},     {"a.zzz", prsUnknown, prsUnknown},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const auto Parser = CreateParserForFile(C.Name);
        // An unrecognised name, even an empty one, still yields a tokenizer, unlike
        // CreateParser(prsUnknown), which returns null.
        ASSERT_NE(Parser, nullptr);
        EXPECT_EQ(Parser->ParserType(), C.ForFile);
        EXPECT_EQ(KnownParserOfFile(C.Name), C.Known);
    }
}

TEST(ParserChoice, TextFormFilesByTheirFirstLine)
{
    // The .txt extension says nothing about the format, so the decision rests on the content of
    // the file.
    EXPECT_TRUE(IsTextFormFile(FixturePath("tokens/form-lower.txt")));
    EXPECT_EQ(KnownParserOfFile(FixturePath("tokens/form-lower.txt")), prsDFM);
    EXPECT_FALSE(IsTextFormFile(FixturePath("tokens/form-blank.txt")));
    EXPECT_EQ(KnownParserOfFile(FixturePath("tokens/form-blank.txt")), prsUnknown);
    // A file that does not exist counts as no form instead of raising an error.
    EXPECT_FALSE(IsTextFormFile(FixturePath("tokens/missing.txt")));
}

TEST(ParserChoice, CreateParserByKind)
{
    const TKnownParser Kinds[] = {prsPAS, prsJava, prsJS, prsCPP, prsDFM, prsSQL, prsVB, prsQRExpr};
    for (TKnownParser Kind : Kinds) {
        const auto Parser = CreateParser(Kind);
        ASSERT_NE(Parser, nullptr);
        EXPECT_EQ(Parser->ParserType(), Kind);
    }
    // prsDFMB gets the tokenizer of prsDFM, which reports that kind; in the loop above the
    // comparison with the requested kind would fail.
    EXPECT_EQ(CreateParser(prsDFMB)->ParserType(), prsDFM);
    EXPECT_EQ(CreateParser(prsUnknown), nullptr);
}

// --- The framework -------------------------------------------------------------

TEST(GenericParser, TabsExpandOnlyWithATabSize)
{
    TSQLParser Parser;
    Parser.SetExpandTabs(true);
    Parser.SetTabSize(4);
    EXPECT_TRUE(Parser.ExpandTabs());
    // The word ends one character late, so the tab closes its token.
    EXPECT_EQ(Tokens(Parser, "abcdef\tx"), (Listing{"1:0 Identifier [abcdef  ]", "1:8 Identifier [x]"}));
    // A tab fills up to the next multiple of 4. After one letter it becomes three blanks and b
    // lands in column 4; after the six letters above it becomes two and x lands in column 8.
    EXPECT_EQ(Tokens(Parser, "a\tb"), (Listing{"1:0 Identifier [a   ]", "1:4 Identifier [b]"}));
    // A size of 0 switches expansion off although SetExpandTabs(true) was called. The tab then
    // stays in the text as one column, which puts x at 7.
    Parser.SetTabSize(0);
    EXPECT_FALSE(Parser.ExpandTabs());
    EXPECT_EQ(Tokens(Parser, "abcdef\tx"), (Listing{"1:0 Identifier [abcdef\t]", "1:7 Identifier [x]"}));
}

TEST(GenericParser, EmptyLineHasNoToken)
{
    TPascalParser Parser;
    Parser.ReSetRange();
    Parser.SetLine("");
    EXPECT_TRUE(Parser.GetEol());
    // The range passes through an empty line unchanged.
    Parser.SetLine("{ open");
    // SetLine has already scanned the first token, so the range shows the open comment without a
    // call to Next.
    const TParserRange Open = Parser.GetRange();
    // The stored range is set again before the empty line, the way a caller moves from one line to
    // the next.
    Parser.SetRange(Open);
    Parser.SetLine("");
    EXPECT_EQ(Parser.GetRange(), Open);
}

TEST(GenericParser, ColumnsCountCharacters)
{
    TPascalParser Parser;
    // Columns are characters, not bytes. The string token takes eight bytes but five characters, a
    // blank, two quotes and two letters, so the semicolon stands at 4 + 5 = 9 and not at 12.
    EXPECT_EQ(Tokens(Parser, "x := '\xC3\xA9\xE6\xBC\xA2'; y"),
              (Listing{"1:0 Identifier [x]", "1:1 Unknown [ :=]", "1:4 String [ '\xC3\xA9\xE6\xBC\xA2']",
                       "1:9 Unknown [;]", "1:10 Identifier [ y]"}));
    // A character outside ASCII is in no class: it ends a word and joins the next token.
    EXPECT_EQ(Tokens(Parser, "a\xC3\xA9" "b\xE6\xBC\xA2"),
              (Listing{"1:0 Identifier [a]", "1:1 Identifier [\xC3\xA9" "b]", "1:3 Unknown [\xE6\xBC\xA2]"}));
}

TEST(GenericParser, SetAttributesColoursTheCanvas)
{
    TCanvas Canvas;
    TPascalParser Parser;
    // The first colour is for text and the second for the background. They differ from each other
    // and from the colours of the token kinds, so a mix-up would show.
    Parser.SetCanvas(&Canvas, 0x123456, 0x654321);
    Parser.SetAttributes(TtkTokenKind::tkKey);
    EXPECT_EQ(Canvas.Brush().Color(), 0x654321);
    // A key has a text colour of its own and ignores the one handed in; the identifier below uses
    // it. The background is the given one for both.
    EXPECT_EQ(Canvas.Font().Color(), 0x000000);
    EXPECT_EQ(Canvas.Font().Style(), TFontStyles{fsBold});
    EXPECT_EQ(Parser.LastToken(), TtkTokenKind::tkKey);

    Parser.SetAttributes(TtkTokenKind::tkIdentifier);
    EXPECT_EQ(Canvas.Brush().Color(), 0x654321);
    EXPECT_EQ(Canvas.Font().Color(), 0x123456);
    // The bold of the preceding key must not linger, so the style is set for a plain kind as well.
    EXPECT_EQ(Canvas.Font().Style(), TFontStyles());

    Parser.SetAttributes(TtkTokenKind::tkString);
    EXPECT_EQ(Canvas.Font().Color(), 0xFF0000);  // blue as 0x00BBGGRR
    Parser.SetAttributes(TtkTokenKind::tkComment);
    EXPECT_EQ(Canvas.Font().Color(), 0x808080);
    EXPECT_EQ(Canvas.Font().Style(), TFontStyles{fsItalic});

    // GetToken applies the token's kind.
    Parser.ReSetRange();
    Parser.SetLine("begin");
    EXPECT_EQ(Parser.GetToken(), "begin");
    // The font was italic from the comment before, so bold shows that GetToken really applied the
    // kind.
    EXPECT_EQ(Canvas.Font().Style(), TFontStyles{fsBold});

    // Without a canvas nothing changes.
    Parser.SetCanvas(nullptr, clWindowText, clWindow);
    Parser.SetAttributes(TtkTokenKind::tkComment);
    // Without a canvas the kind is not recorded either: LastToken is still the key from "begin"
    // and not the comment just passed in.
    EXPECT_EQ(Parser.LastToken(), TtkTokenKind::tkKey);
}

TEST(NullParser, WholeLineBlackOnWhite)
{
    TCanvas Canvas;
    TNullParser Parser;
    Parser.SetCanvas(&Canvas, 0x123456, 0x654321);
    // The number is arbitrary. This parser gives the range no meaning and merely carries it to the
    // end of the line, until ReSetRange makes it 0.
    Parser.SetRange(7);
    // The brace would open a comment in Pascal; here it is ordinary text in the single token that
    // covers the line.
    Parser.SetLine("any {text");
    EXPECT_FALSE(Parser.GetEol());
    EXPECT_EQ(Parser.GetTokenPos(), 0);
    EXPECT_EQ(Parser.GetToken(), "any {text");
    // The colours passed to SetCanvas are neither white nor black, so these values show that the
    // parser ignores them.
    EXPECT_EQ(Canvas.Brush().Color(), clWhite);
    EXPECT_EQ(Canvas.Font().Color(), clBlack);
    EXPECT_TRUE(Parser.Next());
    EXPECT_TRUE(Parser.GetEol());
    EXPECT_EQ(Parser.GetRange(), 7u);
    Parser.ReSetRange();
    EXPECT_EQ(Parser.GetRange(), 0u);
}

// --- Pascal --------------------------------------------------------------------

TEST(PascalParser, EdgeCases)
{
    // A + marks a word or directive that opens a block and a - one that closes it. The word class
    // opens one in "class(TObject)" but not before a semicolon, "of", "function" or "procedure",
    // where no body follows.
    const struct
    {
        // Blanks in front of a token belong to it, and so does an opening parenthesis: "(TObject"
        // is one identifier starting in column 10, and the closing parenthesis stands alone in
        // column 18.
        std::string_view Text;
        // A hex number needs a digit right after the dollar sign and upper-case letters: $1F is
        // one token, $1f stops after $1, and $FF is an identifier. An exponent sign ends a number,
        // so 1e-5 falls into three tokens while 1.5e10 stays whole.
        Listing Tokens;
    } Cases[] = {
        {"begin", {"1:0 Key + [begin]"}},
        {"End;", {"1:0 Key - [End]", "1:3 Unknown [;]"}},
        {"TA = class(TObject)",
         {"1:0 Identifier [TA]", "1:2 Unknown [ =]", "1:4 Key + [ class]", "1:10 Identifier [(TObject]",
          "1:18 Unknown [)]"}},
        {"TA = class;", {"1:0 Identifier [TA]", "1:2 Unknown [ =]", "1:4 Key [ class]", "1:10 Unknown [;]"}},
        {"class function F;", {"1:0 Key [class]", "1:5 Key [ function]", "1:14 Identifier [ F]", "1:16 Unknown [;]"}},
        {"class procedure", {"1:0 Key [class]", "1:5 Key [ procedure]"}},
        {"TC = class of TA;",
         {"1:0 Identifier [TC]", "1:2 Unknown [ =]", "1:4 Key [ class]", "1:10 Key [ of]", "1:13 Identifier [ TA]",
          "1:16 Unknown [;]"}},
        {"record end", {"1:0 Key + [record]", "1:6 Key - [ end]"}},
        {"{$IFDEF DEBUG}", {"1:0 Block0 + [{$IFDEF DEBUG}]"}},
        {"{$endif}", {"1:0 Block0 - [{$endif}]"}},
        {"{$ELSE}", {"1:0 Block0 + [{$ELSE}]"}},
        {"{!region}", {"1:0 Block1 + [{!region}]"}},
        {"{!End}", {"1:0 Block1 - [{!End}]"}},
        {"{:end note}", {"1:0 Block2 - [{:end note}]"}},
        {"{ plain } x", {"1:0 Comment [{ plain }]", "1:9 Identifier [ x]"}},
        {"if x then", {"1:0 Key [if]", "1:2 Identifier [ x]", "1:4 Key [ then]"}},
        {"s := 'it''s';", {"1:0 Identifier [s]", "1:1 Unknown [ :=]", "1:4 String [ 'it''s']", "1:12 Unknown [;]"}},
        {"#13#10", {"1:0 Number [#13]", "1:3 Number [#10]"}},
        {"$1F", {"1:0 Hexa [$1F]"}},
        {"$FF", {"1:0 Identifier [$FF]"}},
        {"$1f", {"1:0 Hexa [$1]", "1:2 Identifier [f]"}},
        {"1.5e10", {"1:0 Number [1.5e10]"}},
        {"1e-5", {"1:0 Number [1e]", "1:2 Unknown [-]", "1:3 Number [5]"}},
        {":=", {"1:0 Unknown [:=]"}},
        {"a: b", {"1:0 Identifier [a]", "1:1 Unknown [:]", "1:2 Identifier [ b]"}},
        {"x // note", {"1:0 Identifier [x]", "1:1 Comment [ // note]"}},
        {"(a)", {"1:0 Identifier [(a]", "1:2 Unknown [)]"}},
        {"foreach X in L", {"1:0 Key [foreach]", "1:7 Identifier [ X]", "1:9 Key [ in]", "1:12 Identifier [ L]"}},
        {"x.y^", {"1:0 Identifier [x]", "1:1 Identifier [.y]", "1:3 Unknown [^]"}},
    };
    // One parser serves the whole table, so state left over from one text would show up in the
    // listing of another.
    TPascalParser Parser;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(Tokens(Parser, C.Text), C.Tokens);
    }
}

TEST(PascalParser, ConstructsSpanningLines)
{
    TPascalParser Parser;
    // A line that starts inside a construct takes its kind from the range, so "still" is a string
    // without a quote on it. Once the construct closes, scanning is normal again on the same line:
    // "end'" fills four columns and the semicolon follows at 4.
    EXPECT_EQ(ListLines(Parser, ReadLines(FixturePath("tokens/multiline.pas"))),
              (Listing{"1:0 Identifier [s]", "1:1 Unknown [ :=]", "1:4 String [ 'open]",  //
                       "2:0 String [still]",                                                //
                       "3:0 String [end']", "3:4 Unknown [;]",                              //
                       "4:0 Comment [{ brace]",                                             //
                       "5:0 Comment [inside]",                                              //
                       "6:0 Comment [close }]", "6:7 Identifier [ x]",                      //
                       "7:0 Comment [(* paren]",                                            //
                       "8:0 Comment [inside]",                                              //
                       "9:0 Comment [close *)]", "9:8 Identifier [ y]"}));
}

TEST(PascalParser, CommentKindTravelsWithTheRange)
{
    const std::vector<std::string> Lines = ReadLines(FixturePath("tokens/multiline.pas"));
    TPascalParser Parser;
    Listing Unused;
    // The range at the end of "{ brace".
    Parser.ReSetRange();
    ListLine(Parser, 4, Lines[3], Unused);
    const TParserRange InBrace = Parser.GetRange();
    // An unrelated line leaves a paren-star comment open in the tokenizer.
    Parser.ReSetRange();
    ListLine(Parser, 7, Lines[6], Unused);
    // Repainting the line that closes the brace comment.
    Parser.SetRange(InBrace);
    Listing Got;
    // Had the kind of the last scanned comment been used, the brace would not end it and x would
    // be listed as comment too.
    ListLine(Parser, 6, Lines[5], Got);
    EXPECT_EQ(Got, (Listing{"6:0 Comment [close }]", "6:7 Identifier [ x]"}));
    // With the comment closed, the range is the bare number of tkUnknown and keeps nothing of the
    // comment's kind.
    EXPECT_EQ(Parser.GetRange(), TParserRange(static_cast<int>(TtkTokenKind::tkUnknown)));
}

TEST(PascalParser, RangeOfAnOpenStringIgnoresEarlierComments)
{
    TPascalParser Parser;
    Listing Unused;
    Parser.ReSetRange();
    // Both lines end inside the same open string, and the closed comment in front of one must
    // leave no trace. Otherwise equal states would compare as different.
    ListLine(Parser, 1, "(* c *) s := 'open", Unused);
    const TParserRange AfterComment = Parser.GetRange();
    Parser.ReSetRange();
    ListLine(Parser, 1, "s := 'open", Unused);
    EXPECT_EQ(AfterComment, Parser.GetRange());
}

TEST(GenericParser, PreviewHookCanStopTheScan)
{
    struct TStopper
    {
        // Asks for a break when the scan reaches index Stop. With 3 the scan of "abcdef" ends
        // after three characters; -1 matches no index and lets it run on.
        void Preview(TAbstractParser*, std::string_view, int AIndex, bool& Break) { Break = AIndex == Stop; }
        int Stop = 0;
    } Stopper;
    TPascalParser Parser;
    // The hook keeps the address of Stopper, which is declared before Parser and so outlives it.
    Parser.OnPreview = MakeMethod(&Stopper, &TStopper::Preview);
    Stopper.Stop = 3;
    Parser.ReSetRange();
    Parser.SetLine("abcdef");
    EXPECT_EQ(Parser.GetToken(), "abc");
    Stopper.Stop = -1;
    // The scan resumes where the hook stopped it, and the rest of the word becomes a token of its
    // own.
    EXPECT_TRUE(Parser.Next());
    EXPECT_EQ(Parser.GetToken(), "def");
    EXPECT_EQ(Parser.TokenID(), TtkTokenKind::tkIdentifier);
}

TEST(PascalParser, RangeIsNormalisedOutsideComments)
{
    TPascalParser Parser;
    Parser.ReSetRange();
    Parser.SetLine("(* a *) x");
    // The comment closes in the middle of the line, so the loop runs on to the end before the
    // range is taken; that is the value the next line would start from.
    while (!Parser.GetEol())
        Parser.Next();
    const TParserRange AfterComment = Parser.GetRange();
    Parser.ReSetRange();
    Parser.SetLine("x");
    while (!Parser.GetEol())
        Parser.Next();
    EXPECT_EQ(AfterComment, Parser.GetRange());
}

// --- The other languages ---------------------------------------------------------

TEST(KeywordParsers, EdgeCases)
{
    // In these languages a word takes in the one character that ended it: "select" keeps its blank
    // and "@v" its comma. In the Java text return"a" the quote goes to the key for that reason,
    // and no string begins.
    const struct
    {
        // The same text can differ by kind. Single quotes delimit a string in prsJS, where 'say
        // "hi"' is one token; in prsJava they do not, and the string is "hi" alone, from column 9.
        TKnownParser Kind;
        std::string_view Text;
        Listing Tokens;
    } Cases[] = {
        {prsSQL, "select * from t", {"1:0 Key [select ]", "1:7 Key [* from ]", "1:14 Identifier [t]"}},
        {prsSQL, "SELECT @v, #t", {"1:0 Key [SELECT ]", "1:7 Identifier [@v,]", "1:10 Identifier [ #t]"}},
        {prsSQL, "a -- note 'x", {"1:0 Identifier [a ]", "1:2 Comment [-- note 'x]"}},
        {prsSQL, "a - b", {"1:0 Identifier [a ]", "1:2 Unknown [-]", "1:3 Identifier [ b]"}},
        {prsSQL, "x='it''s'", {"1:0 Identifier [x=]", "1:2 String ['it''s']"}},
        {prsSQL, "\"q\" 12.5e3 ", {"1:0 String [\"q\"]", "1:3 Number [ 12.5e3 ]"}},
        {prsJS, "x = 'say \"hi\"';", {"1:0 Identifier [x ]", "1:2 Unknown [=]", "1:3 String [ 'say \"hi\"']",
                                      "1:14 Unknown [;]"}},
        {prsJava, "x = 'say \"hi\"';", {"1:0 Identifier [x ]", "1:2 Unknown [=]", "1:3 Identifier [ 'say ]",
                                        "1:9 String [\"hi\"]", "1:13 Unknown [';]"}},
        {prsJava, "return\"a\"", {"1:0 Key [return\"]", "1:7 Identifier [a\"]"}},
        {prsJava, "i // c", {"1:0 Identifier [i ]", "1:2 Comment [// c]"}},
        {prsVB, "REM comment here", {"1:0 Comment [REM comment here]"}},
        {prsVB, "x = 1 ' note", {"1:0 Identifier [x ]", "1:2 Unknown [=]", "1:3 Number [ 1 ]", "1:6 Comment [' note]"}},
        {prsVB, "Rem", {"1:0 Comment [Rem]"}},
        {prsCPP, "__cdecl f", {"1:0 Key [__cdecl ]", "1:8 Identifier [f]"}},
        {prsCPP, "s = \"a\"\"b\"; // c", {"1:0 Identifier [s ]", "1:2 Unknown [=]", "1:3 String [ \"a\"\"b\"]",
                                          "1:10 Comment [; // c]"}},
        {prsDFM, "  Caption = 'Hi'", {"1:0 Identifier [  Caption ]", "1:10 Unknown [=]", "1:11 String [ 'Hi']"}},
        {prsDFM, "object Form1: TForm1", {"1:0 Key [object ]", "1:7 Identifier [Form1:]", "1:13 Identifier [ TForm1]"}},
        {prsDFM, "Left = 12", {"1:0 Identifier [Left ]", "1:5 Unknown [=]", "1:6 Number [ 12]"}},
        {prsQRExpr, "a and b", {"1:0 Identifier [a ]", "1:2 Key [and ]", "1:6 Identifier [b]"}},
        {prsQRExpr, "1.5e2", {"1:0 Number [1.5e]", "1:4 Number [2]"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        // A new tokenizer is made for each case, so neither the kind nor the state of the one
        // before carries over.
        const auto Parser = CreateParser(C.Kind);
        EXPECT_EQ(Tokens(*Parser, C.Text), C.Tokens);
    }
}

TEST(KeywordParsers, ExpressionKeywordsCanBeAdded)
{
    TQRExprParser Parser;
    EXPECT_EQ(Tokens(Parser, "sum x"), (Listing{"1:0 Identifier [sum ]", "1:4 Identifier [x]"}));
    // The word is added in upper case and matches "sum" in lower case, and it takes effect on a
    // parser that has already been used.
    Parser.AddKeyWord("SUM");
    EXPECT_EQ(Tokens(Parser, "sum x"), (Listing{"1:0 Key [sum ]", "1:4 Identifier [x]"}));
}

TEST(KeywordParsers, SqlConstructsSpanningLines)
{
    TSQLParser Parser;
    EXPECT_EQ(ListLines(Parser, ReadLines(FixturePath("tokens/multiline.sql"))),
              (Listing{"1:0 Key [select ]", "1:7 String ['a]",  //
                       "2:0 String [b]",                         //
                       "3:0 String [c']", "3:2 Key [ from ]", "3:8 Identifier [t ]", "3:10 Comment [/* one]",
                       "4:0 Comment [two]",  //
                       "5:0 Comment [three */]", "5:8 Key [ where]"}));
}

TEST(KeywordParsers, SqlCommentKindTravelsWithTheRange)
{
    // A double-quoted string open at a line's end, then a single-quoted one
    // elsewhere: the next line closes on its own quote.
    TSQLParser Parser;
    Listing Unused;
    Parser.ReSetRange();
    ListLine(Parser, 1, "x \"open", Unused);
    const TParserRange InDouble = Parser.GetRange();
    Parser.ReSetRange();
    ListLine(Parser, 1, "y 'open", Unused);
    Parser.SetRange(InDouble);
    Listing Got;
    // The apostrophe would end the string if the single quote scanned last still counted. Going by
    // the range, the string runs to the double quote, five characters, and z follows at column 5.
    ListLine(Parser, 2, "it's\" z", Got);
    EXPECT_EQ(Got, (Listing{"2:0 String [it's\"]", "2:5 Identifier [ z]"}));
}

TEST(KeywordParsers, JavaConstructsSpanningLines)
{
    TJavaParser Parser;
    EXPECT_EQ(ListLines(Parser, ReadLines(FixturePath("tokens/multiline.java"))),
              (Listing{"1:0 Identifier [a ]", "1:2 Unknown [=]", "1:3 String [ \"x]",  //
                       "2:0 String [y\"]", "2:2 Comment [ /* b]",                       //
                       "3:0 Comment [c]",                                               //
                       "4:0 Comment [d */]", "4:4 Identifier [ e]"}));
    EXPECT_EQ(Parser.Stack().Count(), 0);
}

TEST(KeywordParsers, JavaStackHoldsOnlyTheOpenItem)
{
    const std::vector<std::string> Lines = ReadLines(FixturePath("tokens/multiline.java"));
    TJavaParser Parser;
    Listing First;
    Parser.ReSetRange();
    ListLine(Parser, 1, Lines[0], First);
    const TParserRange InString = Parser.GetRange();
    // The same line, which leaves a string open, is scanned a thousand times from a fresh start.
    // If ReSetRange kept old items, the stack would grow by one per pass instead of holding a
    // single item.
    for (int I = 0; I < 1000; ++I) {
        Listing Again;
        Parser.ReSetRange();
        ListLine(Parser, 1, Lines[0], Again);
        ASSERT_EQ(Again, First);
    }
    EXPECT_EQ(Parser.Stack().Count(), 1);
    // The string closes on line 2 from the stored range, whatever came before.
    Listing Unused;
    Parser.ReSetRange();
    // Scans something else from a fresh start, so the tokenizer no longer stands inside the string
    // when the stored range is set.
    ListLine(Parser, 2, "'x", Unused);
    Parser.SetRange(InString);
    Listing Got;
    ListLine(Parser, 2, Lines[1], Got);
    EXPECT_EQ(Got, (Listing{"2:0 String [y\"]", "2:2 Comment [ /* b]"}));
    // The string's item is gone, but this line also opened a comment, so the count is 1 again for
    // a different construct.
    EXPECT_EQ(Parser.Stack().Count(), 1);
}

TEST(KeywordParsers, JavascriptClosesOnTheQuoteThatOpened)
{
    TJavascriptParser Parser;
    Listing Unused;
    Parser.ReSetRange();
    ListLine(Parser, 1, "a = 'x", Unused);
    const TParserRange InQuote = Parser.GetRange();
    Parser.ReSetRange();
    ListLine(Parser, 1, "b = \"y", Unused);
    Parser.SetRange(InQuote);
    Listing Got;
    // Under the double quote scanned last, the string would end right after the first one here.
    // The stored range asks for a single quote, so the string covers nine characters and c follows
    // at column 9.
    ListLine(Parser, 2, "say \"hi\"' c", Got);
    EXPECT_EQ(Got, (Listing{"2:0 String [say \"hi\"']", "2:9 Identifier [ c]"}));
}

} // namespace

namespace {

// Every tokenizer, from every carried range it produces, cuts any line into
// tokens whose texts put together give the line back (tabs not expanded),
// in a bounded number of steps.
TEST(AllParsers, TokensCoverTheLineAndEnd)
{
    // Mixes string, comment and markup openers of several languages with malformed and cut-off
    // UTF-8. The short entries put an opener at the very end of a line, where looking one
    // character ahead finds nothing.
    const std::string_view Corpus[] = {
        "begin x := 'a''b'; {$IFDEF X} (* c *) // d",
        "select \"a\"\"b\" from t -- c /* d */ 'e",
        "<a x=\"1\" y='2'/><!-- c --> &amp; & <% s %> </a>",
        "\t\ta = \"x\\\" /* y */ 'z' #13$1F 1.5e-3 REM r",
        "\xC3\xA9\xE6\xBC\xA2 <\xE6\xBC\xA2 a=\xC3\xA9>&eacute\xF0\x9F\x98\x80",
        "\xFF\xFE bad \x80 utf8 \xC3",
        "", "<", "&", "\"", "'", "{", "(*", "/*", "<!", "<%", "=", ">", "</", "<a", "a=", "#", "$",
    };
    const TKnownParser Kinds[] = {prsPAS, prsJava, prsJS, prsCPP, prsDFM, prsSQL, prsVB, prsHTML, prsXML, prsQRExpr};
    for (TKnownParser Kind : Kinds) {
        const auto Parser = CreateParser(Kind);
        // The first round starts from 0 alone and gathers a range per line; the second starts from
        // those as well, so lines are also scanned from inside open constructs. With 23 lines that
        // makes 23 scans and then 24 × 23 = 552 for each kind.
        std::vector<TParserRange> Ranges = {0};
        for (int Round = 0; Round < 2; ++Round) {
            // A copy is needed because the inner loop appends to Ranges, and push_back may
            // invalidate the iterators of a loop running over it.
            const std::vector<TParserRange> Starts = Ranges;
            for (TParserRange Start : Starts) {
                for (std::string_view Line : Corpus) {
                    SCOPED_TRACE(std::to_string(Kind) + ": " + std::string(Line));
                    // A range of 0 is the fresh start and goes through ReSetRange, like the first
                    // line of a text.
                    if (Start == 0)
                        Parser->ReSetRange();
                    else
                        Parser->SetRange(Start);
                    std::string Joined;
                    int Steps = 0;
                    // The step limit, twice the length plus 4, turns a tokenizer that stops
                    // advancing into a failed test instead of an endless loop. The constant leaves
                    // room for the empty line.
                    for (Parser->SetLine(Line); !Parser->GetEol() && Steps <= 2 * static_cast<int>(Line.size()) + 4;
                         Parser->Next(), ++Steps)
                        Joined += Parser->GetToken();
                    // Fails when the loop ended by the step limit and not at the end of the line.
                    ASSERT_TRUE(Parser->GetEol());
                    // Token texts are slices of the line, malformed bytes included.
                    EXPECT_EQ(Joined, Line);
                    Ranges.push_back(Parser->GetRange());
                }
            }
        }
    }
}

} // namespace
