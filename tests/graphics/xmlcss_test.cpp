/*
 * Pins down how CSS text becomes rules, how rules match XML elements and feed property lists, and
 * how sheets are written out and loaded from files. Many tests parse a text, flatten the outcome
 * with the Describe overloads and compare it with one expected string, which checks order, value
 * kinds, units and references together. ParseSheet and ParseDeclarations add the parser's message
 * after a "!", in the form that Error builds. The CssMatch fixture holds the XML document whose
 * elements are scored, and CssFiles writes the sheets it loads into a temporary folder.
 */
#include "xmlcss.h"

#include "xmldocstore.h"
#include "xmldocument.h"
#include "xmlitem.h"

#include "uq7tools.h"

#include "encoding.h"
#include "streams.h"
#include "strlists.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include <stdlib.h>

namespace {

// An unassigned value shows as "?", which keeps it apart from an empty string, shown as nothing.
// Whatever is neither empty nor a string is read as a number.
std::string ValueText(const Variant& V)
{
    if (V.IsEmpty())
        return "?";
    if (VarIsStr(V))
        return V.AsString();
    return FloatToStrDot(V.AsDouble());
}

// A property as "name:K(v1|v2)unit", K being S, L or N, with "R" after a
// reference.
std::string Describe(const TcssProperty& P)
{
    // Indexed by aType, so the letters must stay in the order of the enumeration's values.
    static constexpr const char* Kinds[] = {"S", "L", "N"};
    std::string S = P.aName + ":" + Kinds[P.aType] + "(";
    for (int I = 0; I < P.Count(); ++I)
        S += (I > 0 ? "|" : "") + ValueText(P.getValues(I));
    S += ")" + P.aUnit;
    if (P.isReference())
        S += "R";
    return S;
}

// Properties appear in the list's own order, which is by name and not by source: "font-family"
// written before "fill" comes out after it.
std::string Describe(const TcssPropertyList& Rule)
{
    std::string S;
    for (int I = 0; I < Rule.SelectorCount(); ++I)
        S += (I > 0 ? "," : "") + Rule.getSelector(I)->AsString();
    S += "{";
    for (int I = 0; I < Rule.Count(); ++I)
        S += (I > 0 ? ";" : "") + Describe(*Rule.getItem(I));
    return S + "}";
}

std::string Describe(const TcssDocument& Doc)
{
    std::string S;
    for (int I = 0; I < Doc.Count(); ++I)
        S += Describe(*Doc.getItem(I));
    return S;
}

// The rules, or the error text after the rules that stayed.
std::string ParseSheet(std::string_view Text)
{
    TcssDocument Doc;
    try {
        Doc.LoadFromString(Text);
    } catch (const EcssParser& E) {
        // The document must keep the same text that the exception carried.
        EXPECT_EQ(Doc.ErrInfos(), E.Message());
        return Describe(Doc) + "!" + E.Message();
    }
    return Describe(Doc);
}

// Parses text without selectors or braces. With no document and no rule class given, the parser
// needs its target list from SetDeclarations before ParseString runs.
std::string ParseDeclarations(std::string_view Text)
{
    TcssPropertyList Rule;
    TcssParser Parser(nullptr, nullptr, Rule.PropertyClass());
    Parser.SetDeclarations(&Rule);
    try {
        Parser.ParseString(Text);
    } catch (const EcssParser& E) {
        return Describe(Rule) + "!" + E.Message();
    }
    return Describe(Rule);
}

// What the parser names as expected in a sheet, in state 4 before a value and in state 99 after
// one. Declaration lists accept other tokens in these states, so their test spells the texts out.
constexpr std::string_view ValueStart = "String or String or Number or . or # or $ or Identifier or + or -";
constexpr std::string_view AfterValue = ", or String or String or Number or # or Identifier or . or ; or }";

// The leading "!" is the mark ParseSheet and ParseDeclarations put before a message; a comparison
// with the bare message has to cut it off.
std::string Error(int Line, int State, std::string_view Token, std::string_view Expected)
{
    return "!XML Parser Error Line:" + std::to_string(Line) + " State:" + std::to_string(State) +
           " token:" + std::string(Token) + " Expected:" + std::string(Expected);
}

// A rule joins the document only once its closing brace is read: "a { b: c } d { e" leaves rule a
// and then the error, while "a{b:c" leaves the error alone.
TEST(CssParser, StyleSheetEdgeCases)
{
    // A property has a single unit, that of its last value: "1px 2px, 3" ends with none, "3, 1px"
    // with px. A repeated name takes the later values, so "a: 1; a: 2 3" gives 2|3. Signs differ
    // too: "+2" becomes a number, "-2" a literal.
    const struct
    {
        std::string_view Text;
        std::string Result;
    } Cases[] = {
        {"a{}", "a{}"},
        {"", ""},
        {"  \n ", ""},
        {"a{", Error(1, 2, "Eof", "Identifier or }")},
        {"a{b", Error(1, 3, "Eof", ":")},
        {"a{b:", Error(1, 4, "Eof", ValueStart)},
        {"a{b:c", Error(1, 99, "Eof", AfterValue)},
        {"a{\n\nb:c", Error(3, 99, "Eof", AfterValue)},
        {"rect { fill: red; stroke: blue }", "rect{fill:L(red);stroke:L(blue)}"},
        {"x { margin: 1px 2px, 3 }", "x{margin:N(1|2|3)}"},
        {"x { margin: 3, 1px }", "x{margin:N(3|1)px}"},
        {"x { w: 10 p x }", "x{w:N(10)px}"},
        {"x { w: 50% }", "x{w:N(50)%}"},
        {"x { w: 10 auto }", "x{w:N(10)auto}"},
        {"x { w: 1.5e-3 }", "x{w:N(0.0015)}"},
        // "10e" is the number token and no number; the unit takes the rest.
        {"x { w: 10em }", "x{w:N(0)m}"},
        {"x { w: 2ex }", "x{w:N(0)x}"},
        {"x { w: 10-5 }", "x{w:N(0)}"},
        {"x { w: .5 }", "x{w:N(0.5)}"},
        // Two values: the number token after "." is "5e" (no number), and no
        // unit is read after "." and a number, so "m" is a literal.
        {"x { w: .5em }", "x{w:L(0|m)}"},
        {"x { w: .5 em }", "x{w:L(0.5|em)}"},
        {"x { w: +2 }", "x{w:N(2)}"},
        {"x { w: -2 }", "x{w:L(-2)}"},
        {"x { w: -5px }", "x{w:L(-5px)}"},
        {"x { c: #FF00aa }", "x{c:L(#FF00aa)}"},
        {"x { c: # FF 00 }", "x{c:L(#FF00)}"},
        {"x { c: $1F }", "x{c:L($1F)}"},
        {"x { c: rgb(1, 2, 3) }", "x{c:L(rgb(1,2,3))}"},
        {"x { c: url(a(b) c) }", "x{c:L(url(a(b)c))}"},
        {"x { c: rgb (1) }", Error(1, 99, "Unknow", AfterValue)},
        {"x { f: \"a\"\"b\" }", "x{f:S(a\"b)}"},
        {"x { f: 'it''s' }", "x{f:S(it's)}"},
        {"x { a: menu.color }", "x{a:L(menu|color)R}"},
        {"x { a: menu.2 }", "x{a:N(menu|0.2)R}"},
        {"x { a: 1; a: 2 3 }", "x{a:N(2|3)}"},
        {"X { Fill: red }", "X{Fill:L(red)}"},
        {"a b > c + d, e {}", "a b > c + d,e{}"},
        {"g .a {}", "g.a{}"},
        {"div:first-child.a {}", "div.a:first-child{}"},
        {".a:hover {}", ".a:hover{}"},
        {".a.b {}", ".a.b{}"},
        {".a, .b {}", ".a,.b{}"},
        {"#12 {}", "#12{}"},
        {"* {}", "*{}"},
        {"[x=\"y\"] {}", "{}"},
        {"[x~=y] {}", Error(1, 32, "Unknow", "] or = or ~= or |=")},
        {"[x|=y] {}", Error(1, 32, "Unknow", "] or = or ~= or |=")},
        {"[x=y] {}", Error(1, 33, "Identifier", "String or String")},
        {"/* c */ a { b: \"x/* in */y\" }", "a{b:S(xy)}"},
        {"a{} /* open", "a{}"},
        {"a { b: c } d { e", "a{b:L(c)}" + Error(1, 3, "Eof", ":")},
        {"x { fill: red !important }", Error(1, 99, "Unknow", AfterValue)},
        {"@media print { a { b: c } }", Error(1, 3, "{", ":")},
        {"a { b: c } }", "a{b:L(c)}" + Error(1, 0, "}", "Identifier or * or . or # or [ or Token #5")},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(ParseSheet(C.Text), C.Result);
    }
    // The function text runs to the end when its ")" is missing.
    EXPECT_EQ(ParseSheet("x { c: rgb(1, 2"), Error(1, 99, "Eof", AfterValue));
}

// The end of the text closes the last declaration, so its semicolon may be left out. The grammar
// is narrower than in a sheet: "menu.color" and "$1F" are errors here. A declaration that fails is
// dropped, while those finished before it stay, as stroke does in the last case.
TEST(CssParser, DeclarationListEdgeCases)
{
    const struct
    {
        std::string_view Text;
        std::string Result;
    } Cases[] = {
        {"fill: red; stroke-width: 2", "{fill:L(red);stroke-width:N(2)}"},
        {"fill: red; stroke-width: 2;", "{fill:L(red);stroke-width:N(2)}"},
        {"font-family: \"Verdana\"; fill: red", "{fill:L(red);font-family:S(Verdana)}"},
        {"font-family: 'Verdana'; fill: red", "{fill:L(red);font-family:S(Verdana)}"},
        {"", "{}"},
        // "." adds a value slot without marking a reference, and wants a number.
        {"w: 1.2", "{w:N(1.2)}"},
        {"w: 1 .5", "{w:N(1|0.5)}"},
        {"a: menu.color", "{}" + Error(1, 100, "Identifier", "Number")},
        {"c: $1F", "{}" + Error(1, 4, "$", "String or String or Number or . or # or Identifier or + or -")},
        {"stroke: blue; fill: red !important", "{stroke:L(blue)}" +
                                                   Error(1, 99, "Unknow",
                                                         ", or String or String or Number or . or # or "
                                                         "Identifier or ; or Token #5")},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(ParseDeclarations(C.Text), C.Result);
    }
}

TEST(CssParser, SelectorOperatorsAndAttributes)
{
    TcssDocument Doc;
    Doc.LoadFromString("a b > c + d, e {} [x=\"y\"][z] {}");
    // The counts are asserted rather than expected because the lines below dereference the items.
    ASSERT_EQ(Doc.Count(), 2);
    const TcssPropertyList& Rule = *Doc.getItem(0);
    ASSERT_EQ(Rule.SelectorCount(), 2);
    const TcssSelector& First = *Rule.getSelector(0);
    ASSERT_EQ(First.Count(), 4);
    // Each part carries the operator that links it to the part after it, so the last one has
    // soNone: a is tied to b by descent, b to c as parent, c to d as neighbour.
    EXPECT_EQ(First.getItem(0)->aOperator, soDescendant);
    EXPECT_EQ(First.getItem(1)->aOperator, soChild);
    EXPECT_EQ(First.getItem(2)->aOperator, soAdjacentSibling);
    EXPECT_EQ(First.getItem(3)->aOperator, soNone);
    // Attribute tests are kept as one text, joined by commas and without quotes; a test for mere
    // presence leaves just its name.
    EXPECT_EQ(Doc.getItem(1)->getSelector(0)->getItem(0)->aAttributes, "x=y,z");
}

// AddFromString does not pass the parse error on. The list keeps what was complete before it, and
// opacity, which follows the error, is never reached.
TEST(CssParser, AddFromStringKeepsDeclarationsBeforeAnError)
{
    TcssPropertyList Rule;
    Rule.AddFromString("stroke: blue; /* note */ fill: red !important; opacity: 1");
    EXPECT_EQ(Describe(Rule), "{stroke:L(blue)}");
    // Names are filed in lower case, found in any case.
    Rule.AddFromString("Stroke-Width: 2");
    ASSERT_NE(Rule.Find("STROKE-WIDTH"), nullptr);
    // Strings gives the lower-case key, while aName keeps the spelling of the source. Index 1
    // follows from the order by name, with stroke before stroke-width.
    EXPECT_EQ(Rule.Strings(1), "stroke-width");
    EXPECT_EQ(Rule.Find("stroke-width")->aName, "Stroke-Width");
}

TEST(CssParser, CommentRemoval)
{
    const struct
    {
        std::string_view Text, Result;
    } Cases[] = {
        {"a/* x */b", "ab"},
        {"a/* x */b/* y */c", "abc"},
        {"a/*/b*/c", "ac"},
        {"a/* open", "a"},
        {"/", "/"},
        {"//**/*x*/", ""},  // the join forms a new "/*",
        {"/*/", ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(RemoveCssComments(C.Text), C.Result);
    }
}

// Checks that parsers running at the same time do not disturb each other through anything they
// share. The expected texts are made first, on one thread.
TEST(CssParser, TwoThreadsParseLikeOne)
{
    const std::string Texts[2] = {
        "svg g > rect.a, #b { fill: #FF0000; stroke: rgb(1, 2, 3) 2px; w: .5 }\n.x.y:first-child { f: \"t\" }",
        "button#ok.big { color: menu.color; margin: 1px 2px, 3 }\n* { opacity: 0.5 }",
    };
    std::string Expected[2];
    for (int I = 0; I < 2; ++I)
        Expected[I] = ParseSheet(Texts[I]);
    std::string Got[2];
    // Each thread writes only its own element of Got and Same. Plain arrays matter here:
    // std::vector<bool> packs its bits, and neighbouring writes would then race.
    bool Same[2] = {true, true};
    auto Run = [&](int I) {
        for (int N = 0; N < 300; ++N) {
            TcssDocument Doc;
            Doc.LoadFromString(Texts[I]);
            Got[I] = Describe(Doc);
            // Once one run differs, Same stays false for the rest of the loop.
            Same[I] = Same[I] && Got[I] == Expected[I];
        }
    };
    std::thread T0(Run, 0);
    std::thread T1(Run, 1);
    // Both threads must have ended before the main thread reads what they wrote.
    T0.join();
    T1.join();
    EXPECT_TRUE(Same[0]) << Got[0];
    EXPECT_TRUE(Same[1]) << Got[1];
}

// --- Matching and the cascade ---------------------------------------------

class CssMatch : public testing::Test
{
protected:
    // Has to run before At, which starts from the root loaded here.
    TxmlItem* Load(std::string_view Xml)
    {
        LoadfromString(FXml, Xml);
        return FXml.DocumentElement();
    }
    // The element at a path of child indexes from the root.
    TxmlItem* At(std::initializer_list<int> Path)
    {
        // An empty path gives the root itself; {0, 0} is the first child of the root's first
        // child.
        TxmlItem* E = FXml.DocumentElement();
        for (int I : Path)
            E = E->getItems(I);
        return E;
    }
    // Wraps the selector into a sheet with one empty rule and asks that rule. A selector the
    // parser rejects raises EcssParser instead of giving a score.
    int Score(std::string_view Selector, const TxmlItem* Element)
    {
        TcssDocument Doc;
        Doc.LoadFromString(std::string(Selector) + " {}");
        return Doc.getItem(0)->Match(Element);
    }

    TxmlDocument FXml{nullptr};
};

// Each matched part gives 1, plus 10 for a name, 100 for classes and 1000 for an id; 0 means no
// match. So "svg g rect#a.b" is 11 + 11 + 1111 = 1133. Among selectors joined by commas the best
// counts. Case matters for names, ids and classes, and attribute tests and ":hover" give 0.
TEST_F(CssMatch, ScoresAgainstOneElement)
{
    Load("<svg><g class='b'><rect id='a' class='b c'/></g></svg>");
    const TxmlItem* Rect = At({0, 0});
    const struct
    {
        std::string_view Selector;
        int Score;
    } Cases[] = {
        {"#a", 1001},   {".b", 101},        {"rect", 11},     {"*", 1},        {"g rect", 22},
        {"g > rect", 22}, {"rect.b", 111},  {"rect.c", 111},  {".x, .c", 101}, {"svg rect", 22},
        {"Rect", 0},    {"#A", 0},          {".B", 0},        {"svg > rect", 0}, {"[x]", 0},
        {"rect[id=\"a\"]", 0}, {"rect:hover", 0}, {"a, rect, #a", 1001}, {"svg g rect#a.b", 1133},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Selector);
        EXPECT_EQ(Score(C.Selector, Rect), C.Score);
    }
}

// Classes joined by a dot need not sit on one element: the first rect has class a and its parent
// b, and ".a.b" matches. The second rect has no class, yet takes a and b from its two ancestors,
// while ".a" alone fails there. However many classes are joined, they add 100 once, hence 101.
TEST_F(CssMatch, ClassesJoinedByDotSpanAncestors)
{
    Load("<g class='b'><rect class='a'/><g class='a'><rect/></g></g>");
    EXPECT_EQ(Score(".a.b", At({0})), 101);
    EXPECT_EQ(Score(".a.x", At({0})), 0);
    EXPECT_EQ(Score(".a", At({1, 0})), 0);
    EXPECT_EQ(Score(".a.b", At({1, 0})), 101);
}

// The pseudo-class adds 100 to the 11 of the name and is recognised in any case. The root is a
// rect as well, so its 0 shows that an element without a parent is no first child. For "+" the
// element directly before must match, and its 11 is added.
TEST_F(CssMatch, FirstChildAndSiblings)
{
    TxmlItem* Root = Load("<rect><rect/><rect/><circle/></rect>");
    EXPECT_EQ(Score("rect:first-child", At({0})), 111);
    EXPECT_EQ(Score("rect:FIRST-CHILD", At({0})), 111);
    EXPECT_EQ(Score("rect:first-child", At({1})), 0);
    EXPECT_EQ(Score("rect:first-child", Root), 0);
    EXPECT_EQ(Score("rect:hover", At({0})), 0);
    EXPECT_EQ(Score("rect + circle", At({2})), 22);
    EXPECT_EQ(Score("rect + rect", At({0})), 0);
}

// From p the search stops at the inner g, whose parent is another g and not a, and the outer g is
// not tried, so the score is 0. With plain descent the search for a simply climbs on, giving 3
// times 11.
TEST_F(CssMatch, NearestAncestorIsTakenWithoutRetry)
{
    Load("<a><g><g><p/></g></g></a>");
    const TxmlItem* P = At({0, 0, 0});
    EXPECT_EQ(Score("a > g p", P), 0);
    EXPECT_EQ(Score("a g p", P), 33);
}

TEST_F(CssMatch, BestRuleAndCascade)
{
    Load("<svg><g class='grp'><rect/></g></svg>");
    const TxmlItem* Rect = At({0, 0});
    TcssDocument Doc;
    Doc.LoadFromString("rect { fill: red } rect { fill: blue } .grp { stroke: green; fill: black } svg { x: 1 }");
    // Both rect rules score 11, and the later one wins the tie.
    EXPECT_EQ(Doc.Match(Rect), Doc.getItem(1));

    // An element also receives what its ancestors' rules set: stroke comes from the g and x from
    // the svg. The g's rule is applied before those of rect, so with cssmReplace the fill ends as
    // blue.
    TcssPropertyList Replaced;
    Doc.PopulateProperties(Rect, Replaced, cssmReplace);
    EXPECT_EQ(Describe(Replaced), "{fill:L(blue);stroke:L(green);x:N(1)}");

    // With cssmKeep the first value to arrive stays, so the black fill of the g survives both rect
    // rules.
    TcssPropertyList Kept;
    Doc.PopulateProperties(Rect, Kept, cssmKeep);
    EXPECT_EQ(Describe(Kept), "{fill:L(black);stroke:L(green);x:N(1)}");

    TcssPropertyList OnlyRect;
    TcssDocument Two;
    Two.LoadFromString("rect { fill: red } rect { fill: blue }");
    // Rules of equal score are applied in sheet order, which leaves red when the first value is
    // kept.
    Two.PopulateProperties(Rect, OnlyRect, cssmKeep);
    EXPECT_EQ(Describe(OnlyRect), "{fill:L(red)}");
}

// The id rule scores 1001 and the rect rule 11. The weaker rule gives nothing at all, not even b,
// which the stronger one does not set; this differs from the cascade of standard CSS.
TEST_F(CssMatch, LowerScoresFeedNothing)
{
    Load("<svg><rect id='r'/></svg>");
    TcssDocument Doc;
    Doc.LoadFromString("#r { a: 1 } rect { b: 2 }");
    TcssPropertyList Ls;
    Doc.PopulateProperties(At({0}), Ls, cssmReplace);
    EXPECT_EQ(Describe(Ls), "{a:N(1)}");
}

// Find looks a rule up by a written name, without an element. An id outweighs a class, so
// "button#ok.big" finds the button#ok rule, and "button.small" falls back to plain button.
// Ancestors in a rule are ignored, so "rect" finds "g rect". A rule that names an element is not
// found by class alone, hence nothing for ".big".
TEST(CssDocument, FindByNames)
{
    TcssDocument Doc;
    Doc.LoadFromString("button { a: 1 } button.big { a: 2 } #ok { a: 3 } button#ok { a: 4 } "
                       "rect[fill=\"red\"] { a: 5 } rect:hover { a: 6 } g rect { a: 7 }");
    const struct
    {
        std::string_view Selector;
        int Rule;  // -1: none
    } Cases[] = {
        {"button#ok.big", 3}, {"#ok", 2}, {"button", 0}, {"button.big", 1}, {"button.small", 0},
        {"rect", 6},         {"circle", -1}, {"", -1}, {".big", -1},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Selector);
        const TcssPropertyList* Found = Doc.Find(C.Selector);
        EXPECT_EQ(Found, C.Rule < 0 ? nullptr : Doc.getItem(C.Rule));
    }
    // Attribute tests are ignored by the lookup, though they never match an element.
    TcssDocument Attributes;
    Attributes.LoadFromString("rect[fill=\"red\"] { a: 5 }");
    EXPECT_EQ(Attributes.Find("rect"), Attributes.getItem(0));
}

// Loading adds to the rules already there; only Clear empties the document. The second load fills
// places 2 and 3, and of two equal rules the later is found.
TEST(CssDocument, LoadingTwiceDoublesTheRules)
{
    TcssDocument Doc;
    Doc.LoadFromString("rect { fill: red } g { x: 1 }");
    Doc.LoadFromString("rect { fill: red } g { x: 1 }");
    ASSERT_EQ(Doc.Count(), 4);
    EXPECT_EQ(Doc.Find("rect"), Doc.getItem(2));
    Doc.Clear();
    EXPECT_EQ(Doc.Count(), 0);
}

// The rule being read at the error is dropped whole, with its f, while the rules of the earlier
// load and the finished c stay.
TEST(CssDocument, ErrorKeepsCompletedRules)
{
    TcssDocument Doc;
    Doc.LoadFromString("a { b: 1 }");
    EXPECT_THROW(Doc.LoadFromString("c { d: 2 } e { f: 3 ! }"), EcssParser);
    EXPECT_EQ(Describe(Doc), "a{b:N(1)}c{d:N(2)}");
    // Error puts a "!" in front, which the stored message does not have.
    EXPECT_EQ(Doc.ErrInfos(), Error(1, 99, "Unknow", AfterValue).substr(1));
}

// --- Properties ------------------------------------------------------------

TEST(CssProperty, NewPropertyHoldsOneUnassignedValue)
{
    // Reading past the end gives an empty value and adds no slot, as the count of 3 after the next
    // write shows. Writing to index 2 does extend the list, and the skipped slots appear in the
    // text as nothing between commas.
    TcssProperty P;
    EXPECT_EQ(P.Count(), 1);
    EXPECT_TRUE(P.GetaValue().IsEmpty());
    EXPECT_TRUE(P.getValues(5).IsEmpty());
    EXPECT_EQ(P.AssignOpe(), paoReplace);
    P.setValues(2, Variant("x"));
    EXPECT_EQ(P.Count(), 3);
    P.aName = "n";
    EXPECT_EQ(P.AsText(), "n:,,\"x\";");
}

// Assign takes over name, kind, values and unit but not the reference mark, so no "R" follows.
// Under paoMult the first values are multiplied, 0.5 times 0.5 giving 0.25, and the source's
// second value is left out. The way of assigning remains the target's own.
TEST(CssProperty, AssignReplacesOrMultiplies)
{
    TcssProperty Source("Opacity", cssNumber);
    Source.setValues(0, Variant(0.5));
    Source.setValues(1, Variant(3.0));
    Source.aUnit = "u";
    Source.SetisReference(true);

    TcssProperty Replace("x", cssLiteral);
    Replace.Assign(&Source);
    EXPECT_EQ(Describe(Replace), "Opacity:N(0.5|3)u");

    TcssProperty Mult("opacity", cssNumber);
    Mult.SetAssignOpe(paoMult);
    Mult.SetaValue(Variant(0.5));
    Mult.Assign(&Source);
    EXPECT_EQ(Describe(Mult), "Opacity:N(0.25)u");
    EXPECT_EQ(Mult.AssignOpe(), paoMult);
}

TEST(CssPropertyList, AddAssignsOverTheSameName)
{
    TcssPropertyList Rule;
    Rule.Add("Fill", cssLiteral, Variant("red"));
    auto* Newcomer = new TcssProperty("FILL", cssString);
    // Only slot 1 is set, so slot 0 stays unassigned and overwrites "red" with an empty value on
    // Add.
    Newcomer->setValues(1, Variant("b"));
    Rule.Add(Newcomer);  // assigned, then freed (ASan sees a leak or a double free)
    ASSERT_EQ(Rule.Count(), 1);
    EXPECT_EQ(Describe(*Rule.getItem(0)), "FILL:S(?|b)");
    // Adding a single value replaces slot 0 and the kind; "b" in slot 1 and the stored name FILL
    // remain.
    Rule.Add("fill", cssNumber, Variant(2));
    EXPECT_EQ(Describe(*Rule.getItem(0)), "FILL:N(2|b)");
    // Creates the property when the name is new, and then as a string.
    Rule.setValue("stroke", Variant("k"));
    EXPECT_EQ(Rule.getValue("STROKE", Variant("d")).AsString(), "k");
    EXPECT_EQ(Rule.getValue("none", Variant("d")).AsString(), "d");
    EXPECT_EQ(Rule.Find("stroke")->aType, cssString);
}

// cssmKeep only fills in the missing a, while cssmReplace also overwrites b. A null source changes
// nothing.
TEST(CssPropertyList, MergeCopiesOrKeeps)
{
    TcssPropertyList Source;
    Source.AddFromString("a: 1; b: x");
    TcssPropertyList Target;
    Target.AddFromString("b: y");
    Target.Merge(&Source, cssmKeep);
    EXPECT_EQ(Describe(Target), "{a:N(1);b:L(y)}");
    Target.Merge(&Source, cssmReplace);
    EXPECT_EQ(Describe(Target), "{a:N(1);b:L(x)}");
    Target.Merge(nullptr, cssmReplace);
    // The copies are the target's own.
    Source.Clear();
    EXPECT_EQ(Describe(Target), "{a:N(1);b:L(x)}");
}

// --- Written forms ---------------------------------------------------------

TEST(CssWrittenForms, SelectorsRulesAndSheet)
{
    TcssDocument Doc;
    Doc.LoadFromString("a b > c + d, e.f#i:first-child { x: 1; s: 't'; r: menu.color }\n"
                       ".k.l { } [x] { }");
    TStringList Lines;
    Doc.SaveToStrings(Lines);
    std::string Text;
    for (int I = 0; I < Lines.Count(); ++I)
        Text += Lines.Strings(I) + "\n";
    // The text is written in an order of its own: the id goes before the class and properties are
    // sorted by name. A reference is written with a comma between its parts, and the attribute
    // test of the last rule leaves an empty selector line.
    EXPECT_EQ(Text, "a b > c + d,\n"
                            "e#i.f:first-child\n"
                            "{\n"
                            "  r:menu,color;\n"
                            "  s:\"t\";\n"
                            "  x:1;\n"
                            "}\n"
                            "\n"
                            ".k.l\n"
                            "{\n"
                            "}\n"
                            "\n"
                            "\n"
                            "{\n"
                            "}\n"
                            "\n");
}

// --- Files -----------------------------------------------------------------

class CssFiles : public testing::Test
{
protected:
    // The bytes go out unchanged, so a test decides on the byte order mark itself. The stream
    // closes on return, before the caller opens the path.
    std::string Write(const std::string& Name, std::string_view Bytes)
    {
        const std::string Path = (FDir / Name).string();
        TFileStream Stream(Path, fmCreate);
        Stream.WriteBuffer(Bytes.data(), Bytes.size());
        return Path;
    }

    // Must be declared before FDir, whose initialiser asks it for the path.
    TTempFolder FTemp;
    std::filesystem::path FDir = FTemp.Path();
};

// The "é" takes two bytes in UTF-8, so a wrong decoding would show in the result.
constexpr std::string_view ThemeText = "menu { color: \"Café\"; size: 2px }\n/* bar */\nbar#x { c: menu.color }\n";
constexpr std::string_view ThemeRules = "menu{color:S(Café);size:N(2)px}bar#x{c:L(menu|color)R}";

// The mark at the start of the file selects the decoding; both files must end in the same rules,
// held as UTF-8 text.
TEST_F(CssFiles, LoadsUtf8AndUtf16WithTheirMarks)
{
    TcssDocument Utf8;
    Utf8.LoadFromFile(Write("theme-utf8.css", "\xEF\xBB\xBF" + std::string(ThemeText)));
    EXPECT_EQ(Describe(Utf8), ThemeRules);

    const TEncoding& Utf16 = TEncoding::Unicode();
    TcssDocument Wide;
    Wide.LoadFromFile(Write("theme-utf16.css", std::string(Utf16.GetPreamble()) + Utf16.GetBytes(ThemeText)));
    EXPECT_EQ(Describe(Wide), ThemeRules);
}

TEST_F(CssFiles, MissingFileRaisesTheFileError)
{
    TcssDocument Doc;
    try {
        Doc.LoadFromFile((FDir / "missing.css").string());
        // Reached only if nothing was raised; FAIL returns from the test and does not throw, so
        // the handler below cannot swallow it.
        FAIL() << "no error";
    } catch (const Exception& E) {
        EXPECT_STREQ(E.ClassName(), "EFOpenError");
    }
}

} // namespace

namespace {

// Collects the parser's steps as "state>token>next state" with a space after each, so that a whole
// run compares as one string.
class TTraceRecorder
{
public:
    void Trace(TLexAnalyser*, int pEtat, int Token, int nEtat)
    {
        Steps += std::to_string(pEtat) + ">" + std::to_string(Token) + ">" + std::to_string(nEtat) + " ";
    }
    std::string Steps;
};

// The text gives six tokens and then its end, hence seven steps. The states are those named in the
// error texts above: 3 waits for the colon, 4 for a value, and 99 follows a value. The closing
// brace leads from 99 back to 0, where another rule could begin.
TEST(CssParser, TraceSeesEveryTransition)
{
    TTraceRecorder Recorder;
    TcssDocument Doc;
    Doc.OnParserTrace = MakeMethod(&Recorder, &TTraceRecorder::Trace);
    Doc.LoadFromString("a{b:1}");
    EXPECT_EQ(Recorder.Steps, "0>0>1 1>10>2 2>0>3 3>16>4 4>2>99 99>11>0 0>5>9999 ");
}

// Uses the parser directly, without the document's own loading. The comments are taken out
// beforehand here, and the rule and property classes come from the document that receives the
// rules, so the parser creates objects of the kind it holds.
TEST_F(CssFiles, ParserReadsStreamsAndFiles)
{
    TcssDocument FromStream;
    TcssParser StreamParser(&FromStream, FromStream.RuleClass(), FromStream.RuleClass()->PropertyClass);
    const std::string Bytes = "\xEF\xBB\xBF" + RemoveCssComments(ThemeText);
    TMemoryStream Stream;
    Stream.WriteBuffer(Bytes.data(), Bytes.size());
    // The stream is handed over with its position still at the end of what was written, so
    // ParseStream has to read from the start by itself and skip the mark.
    StreamParser.ParseStream(Stream);
    EXPECT_EQ(Describe(FromStream), ThemeRules);

    TcssDocument FromFile;
    TcssParser FileParser(&FromFile, FromFile.RuleClass(), FromFile.RuleClass()->PropertyClass);
    FileParser.ParseFile(Write("plain.css", "a { b: \"c\" }"));
    EXPECT_EQ(Describe(FromFile), "a{b:S(c)}");
}

} // namespace
