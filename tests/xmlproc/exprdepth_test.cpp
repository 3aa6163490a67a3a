// Expressions nested far past the evaluator's bound and chained far longer
// than any stylesheet holds: each way of reading, preparing and evaluating
// them (the plain evaluator, XPath evaluated at once or prepared and run, an
// XSLT select, an XPath predicate) ends with their value or with the nesting
// error, never with a crash, also on a small stack; and preparing them takes
// work in proportion to their length.

#include "expression.h"
#include "xpath.h"
#include "xslt.h"

#include "xmldocstore.h"
#include "xmldocument.h"

#include "stackguard.h"
#include "streams.h"
#include "sysutils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view NestingError = " : Expression imbriquée sur plus de 256 niveaux.";

std::string Repeat(std::string_view Text, int Count)
{
    std::string Result;
    Result.reserve(Text.size() * static_cast<std::size_t>(Count));
    for (int I = 0; I < Count; ++I)
        Result += Text;
    return Result;
}

// Inner inside Levels of Open ... Close.
std::string Nested(std::string_view Open, std::string_view Inner, std::string_view Close, int Levels)
{
    return Repeat(Open, Levels) + std::string(Inner) + Repeat(Close, Levels);
}

// Terms terms joined by Operator.
std::string Chain(std::string_view Term, std::string_view Operator, int Terms)
{
    std::string Result(Term);
    Result.reserve((Term.size() + Operator.size()) * static_cast<std::size_t>(Terms));
    for (int I = 1; I < Terms; ++I) {
        Result += Operator;
        Result += Term;
    }
    return Result;
}

TxmlPtr<TxmlDocument> Parse(std::string_view Text)
{
    TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
    LoadfromString(*Doc, Text);
    return Doc;
}

constexpr std::string_view Source = "<r><e n=\"1\">x</e><e n=\"2\">y</e></r>";

// What a way of evaluating gave: the value's text, or "error" and the
// message's end when it is the nesting error (its start quotes the text).
std::string Outcome(const std::function<std::string()>& Evaluate)
{
    try {
        return Evaluate();
    }
    catch (const Exception& E) {
        if (E.Message().ends_with(NestingError))
            return "error";
        return "error: " + E.Message().substr(0, 300);
    }
}

std::string Plain(const std::string& Text)
{
    TExpression E;
    return VarToStr(E.EvalVariant(Text));
}

std::string AtOnce(IxNode* Context, const std::string& Text)
{
    TxmlPath P(Context);
    P.Execute(Text);
    return P.AsString();
}

std::string Prepared(IxNode* Context, const std::string& Text)
{
    TxmlPredictat P(Text);
    P.Prepare();
    P.Run(Context, 1, 1);
    return XPathString(P.AsVariant());
}

std::string Stylesheet(const std::string& Select)
{
    auto T = TxmlPtr<TxslTransformer>(new TxslTransformer(nullptr));
    LoadfromString(*T, "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                       "<xsl:output method=\"text\"/><xsl:template match=\"/r\"><xsl:value-of select=\"" +
                           Select + "\"/></xsl:template></xsl:stylesheet>");
    auto Src = Parse(Source);
    TMemoryStream Out;
    T->Transform(Src.get(), Out);
    return std::string(Out.Memory(), static_cast<std::size_t>(Out.Size()));
}

struct TWay
{
    const char* Name;
    std::function<std::string(IxNode*, const std::string&)> Evaluate;
};

// Each way an expression is met; Context is /r.
const std::vector<TWay>& Ways()
{
    static const std::vector<TWay> List = {
        {"at once", AtOnce},
        {"prepared", Prepared},
        {"xslt select", [](IxNode*, const std::string& Text) { return Stylesheet(Text); }},
        // In a predicate on the context node: 1 when the value is true.
        {"predicate", [](IxNode* Context, const std::string& Text) {
             return AtOnce(Context, "count(self::r[boolean(" + Text + ")])");
         }},
        {"xslt predicate", [](IxNode*, const std::string& Text) {
             return Stylesheet("count(self::r[boolean(" + Text + ")])");
         }},
    };
    return List;
}

struct TCase
{
    std::string Name, Text;
    bool Plain;          // in the plain evaluator's dialect too
    std::string Value;   // its value, "error" for the nesting error
    bool Truth = false;  // its value as a Boolean
};

void ExpectOutcomes(const std::vector<TCase>& Cases, bool SmallStack = false)
{
    auto Doc = Parse(Source);
    IxNode* Context = Doc->DocumentElement();
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name + " (" + std::to_string(C.Text.size()) + " bytes)");
        auto Run = [&](const std::function<std::string()>& Evaluate) {
            std::string Result;
            if (SmallStack)
                RunOnStack(1024 * 1024, [&] { Result = Outcome(Evaluate); });
            else
                Result = Outcome(Evaluate);
            return Result;
        };
        if (C.Plain) {
            EXPECT_EQ(Run([&] { return Plain(C.Text); }), C.Value) << "plain";
        }
        for (const TWay& W : Ways()) {
            const bool Predicate = std::string_view(W.Name).ends_with("predicate");
            const std::string Expected = Predicate && C.Value != "error" ? (C.Truth ? "1" : "0") : C.Value;
            EXPECT_EQ(Run([&] { return W.Evaluate(Context, C.Text); }), Expected) << W.Name;
        }
    }
}

std::vector<TCase> DeepCases(int Deep)
{
    return {
        {"parentheses", Nested("(", "1", ")", Deep), true, "error"},
        {"parentheses below the bound", Nested("(", "1", ")", 200), true, "1", true},
        {"sums in parentheses", Nested("(1 + ", "1", ")", Deep), true, "error"},
        {"negated groups", Nested("-(", "1", ")", Deep), true, "error"},
        {"unary minus", Repeat("- ", Deep) + "1", true, "1", true},
        {"unary not", Repeat("not ", Deep) + "1", true, "1", true},
        {"function calls", Nested("not(", "1", ")", Deep), false, "error"},
        {"function calls below the bound", Nested("not(", "1", ")", 200), false, "true", true},
        {"arguments", Nested("concat('a', ", "'b'", ")", Deep), false, "error"},
        {"predicates", Nested(".[", ".", "]", Deep), false, "error"},
        {"predicates below the bound", "count(" + Nested(".[", ".", "]", 50) + ")", false, "1", true},
        {"predicates just past the bound", Nested(".[", ".", "]", 257), false, "error"},
        {"predicates four times deeper", Nested(".[", ".", "]", 4 * Deep), false, "error"},
        // Never reached (no e holds an e): refused all the same when read.
        {"predicates on steps", Nested("e[", "1", "]", Deep), false, "error"},
        {"predicates on steps past the bound", Nested("e[", "1", "]", 257), false, "error"},
        {"predicates on steps below the bound", "count(" + Nested("e[", "1", "]", 250) + ")", false, "0"},
        {"predicates in groups", Nested("(e[", "1", "])", Deep), false, "error"},
        // Parentheses in literals are text, not nesting.
        {"parentheses in literals", "string-length('" + Repeat("(", Deep) + "')", false, std::to_string(Deep), true},
        {"paths in groups", Nested("(", "e", ")", Deep) + "/@n", false, "error"},
        {"groups and predicates", Nested("(.[", "1", "])", Deep), false, "error"},
        {"conditions in groups", Nested("e and (", "e", ")", Deep), false, "error"},
        {"conditions in groups below the bound", Nested("e and (", "e", ")", 200), false, "true", true},
    };
}

// Terms: an even number.
std::vector<TCase> LongCases(int Long)
{
    return {
        {"and", Chain("e", " and ", Long), false, "true", true},
        {"and of comparisons", Chain("@n = 1", " and ", Long), false, "false"},
        {"or", Chain("e/@n = 3", " or ", Long) + " or e", false, "true", true},
        {"xor", Chain("1 = 1", " xor ", Long), false, "false"},
        {"sum", Chain("1", " + ", Long), true, std::to_string(Long), true},
        {"difference", Chain("1", " - ", Long), true, std::to_string(2 - Long), true},
        {"product", Chain("1", " * ", Long), true, "1", true},
        {"quotient", Chain("2", " div ", Long), false, "0"},
        {"union", "count(" + Chain("e", " | ", Long) + ")", false, "2", true},
        {"union of groups", "count(" + Chain("(e)", " | ", Long) + ")", false, "2", true},
        {"steps", Chain(".", "/", Long), false, "xy", true},
        {"parent steps", "count(e/" + Chain("..", "/", Long) + ")", false, "0"},
        {"comparisons", Chain("1", " = ", Long), false, "false"},
        {"arguments", "string-length(concat(" + Chain("'ab'", ", ", Long) + "))", false, std::to_string(2 * Long), true},
        {"mixed", Chain("(1 + 2 * 3 - 7) = 0 and e", " or ", Long / 4), false, "true", true},
    };
}

} // namespace

// Ten thousand levels and terms here; a hundred thousand in the slow set.
TEST(ExpressionDepth, DeepTextsRunOrEndInTheNestingError)
{
    ExpectOutcomes(DeepCases(10000));
}

TEST(ExpressionDepth, DeepTextsOnASmallStack)
{
    ExpectOutcomes(DeepCases(10000), /*SmallStack=*/true);
}

TEST(ExpressionLength, LongChainsRun)
{
    ExpectOutcomes(LongCases(10000));
}

TEST(ExpressionSlow, AHundredThousandLevels)
{
    ExpectOutcomes(DeepCases(100000));
}

TEST(ExpressionSlow, AHundredThousandTerms)
{
    ExpectOutcomes(LongCases(100000));
}

// A predicate reads its text again at each predicate level around it:
// a large text nested in predicates runs while what is read again stays
// under 8 MB (a megabyte in six levels, 60 KB in a hundred), and is refused
// as it is read past that (its preparation would otherwise cost its size
// times its depth); parentheses and calls read nothing again.
TEST(ExpressionLength, NestedPredicatesReadABoundedTextAgain)
{
    constexpr std::string_view TooLarge = "Expression trop grande : ses prédicats imbriqués relisent plus de 8 Mo de texte.";
    const std::string Megabyte = "string-length('" + std::string(1 << 20, 'x') + "') > 0";
    const std::string Small = "string-length('" + std::string(60000, 'x') + "') > 0";
    const struct
    {
        std::string Name, Text;
        bool Refused;
    } Cases[] = {
        {"1 MB in 6 predicates", "count(" + Nested(".[", Megabyte, "]", 6) + ")", false},
        {"1 MB in 9 predicates", "count(" + Nested(".[", Megabyte, "]", 9) + ")", true},
        {"1 MB in 120 predicates", "count(" + Nested(".[", Megabyte, "]", 120) + ")", true},
        {"1 MB in 9 predicates on steps", "count(" + Nested("e[", Megabyte, "]", 9) + ")", true},
        {"60 KB in 100 predicates", "count(" + Nested(".[", Small, "]", 100) + ")", false},
        {"1 MB in 200 parentheses", "count(.[" + Nested("(", Megabyte, ")", 200) + "])", false},
        {"1 MB in 200 calls", "count(.[" + Nested("boolean(", Megabyte, ")", 200) + "])", false},
        {"1 MB beside 100 predicates", "count(" + Nested(".[", "1", "]", 100) + "[" + Megabyte + "])", false},
    };
    auto Doc = Parse(Source);
    IxNode* Context = Doc->DocumentElement();
    for (const auto& C : Cases)
        for (const TWay& W : Ways()) {
            SCOPED_TRACE(C.Name + ", " + W.Name);
            std::string Outcome;
            try {
                Outcome = W.Evaluate(Context, C.Text);
            }
            catch (const Exception& E) {
                Outcome = E.Message().ends_with(TooLarge) ? "refused" : E.Message().substr(E.Message().size() - 100);
            }
            EXPECT_EQ(Outcome, C.Refused ? "refused" : "1");
        }
}

// The work of preparing (planning, recording the reduction and reordering
// its "and" and "or") counted at four sizes of each shape: it grows as the
// text does, whatever the operators and however deep they nest.
TEST(ExpressionLength, PreparingTakesWorkInProportionToTheLength)
{
    const struct
    {
        const char* Name;
        std::function<std::string(int)> Make;
    } Shapes[] = {
        {"and of comparisons", [](int N) { return Chain("@n = 1", " and ", N); }},
        {"or of paths", [](int N) { return Chain("e/f", " or ", N); }},
        {"and in nested groups", [](int N) { return Nested("e and (", Chain("@n = 1", " and ", N), ")", 200); }},
        {"or of groups", [](int N) { return Chain("(@n = 1 and e)", " or ", N); }},
        {"sum", [](int N) { return Chain("1", " + ", N); }},
        {"union", [](int N) { return Chain("$v", " | ", N); }},
        {"union of paths", [](int N) { return Chain("e", " | ", N); }},
        {"steps", [](int N) { return Chain("e", "/", N); }},
        {"comparisons", [](int N) { return Chain("@n", " = ", N); }},
        {"arguments", [](int N) { return "concat(" + Chain("'a'", ", ", N) + ")"; }},
        {"unary minus", [](int N) { return Repeat("- ", N) + "1"; }},
        // Nested past the bound, these are refused as they are read: nested
        // to it, they grow in length.
        {"parentheses", [](int N) { return Nested("(", Chain("1", " + ", N), ")", 250); }},
        {"function calls", [](int N) { return Nested("not(", Chain("e", " or ", N), ")", 250); }},
    };
    constexpr int Sizes[] = {12500, 25000, 50000, 100000};
    std::string Table = "shape: work per term at";
    for (int N : Sizes)
        Table += " " + std::to_string(N);
    Table += "\n";
    for (const auto& S : Shapes) {
        std::vector<double> PerTerm;
        for (int N : Sizes) {
            TxmlPredictat P(S.Make(N));
            P.Prepare();
            PerTerm.push_back(static_cast<double>(P.PreparationWork()) / N);
        }
        Table += std::string(S.Name) + ":";
        for (double W : PerTerm)
            Table += " " + std::to_string(W);
        Table += "\n";
        // Linear: the same work per term at every size, within a tenth.
        for (double W : PerTerm) {
            EXPECT_GT(W, 0.0) << S.Name;
            EXPECT_LE(W, PerTerm.front() * 1.1) << S.Name;
        }
    }
    RecordProperty("PreparationWork", Table);
    std::printf("%s", Table.c_str());
}

