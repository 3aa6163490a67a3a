/*
 * Evaluates short texts with TExpression and compares the result's type and display text, the
 * error message or the trace. THost answers the evaluator's events and records what it was asked,
 * while TOperatorsExpression adds operator words and records which hook each one reaches. ErrorOf
 * turns a raised Exception into its message, so failures can be compared like values. Many tests
 * run a whole table through one evaluator, so a case also relies on the previous one, failed or
 * not, leaving nothing behind.
 */
#include "expression.h"

#include "sysutils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Answers the evaluator's events: a few identifiers and variables, every
// function (recording its arguments), and a trace log.
class THost : public TObject
{
public:
    std::vector<std::string> AskedIdentifiers;
    std::vector<std::string> CalledFunctions;
    std::vector<std::vector<std::string>> CallArguments;
    std::vector<std::string> Trace;
    std::vector<std::string> FloatErrors;

    // Binds the handlers to this object, which must therefore outlive the evaluations that use
    // them. OnFloatError is left unset, so a test that wants FloatError attaches it itself.
    void Attach(TExpression& E)
    {
        E.OnRequestIdentifier = TRequestIdentifier(this, &THost::Identifier);
        E.OnRequestVariable = TRequestVariable(this, &THost::Variable);
        E.OnRequestFunction = TRequestFunction(this, &THost::Function);
        E.OnTrace = TExpressionTraceEvent(this, &THost::Traced);
    }

    bool Identifier(TObject*, const std::string& Ident, Variant& Value)
    {
        // Recorded before the name is checked, so refused names are listed too.
        AskedIdentifiers.push_back(Ident);
        if (Ident != "f" && Ident != "ten")
            return false;
        Value = Variant(10);
        return true;
    }
    bool Variable(TObject*, const std::string& Ident, Variant& Value)
    {
        // The name comes without its $ sign: "$a" asks for "a". A lone "$" is refused here as
        // well, which gives the message "Variable $ not found".
        if (Ident != "a" && Ident != "1x")
            return false;
        Value = Variant("var:" + Ident);
        return true;
    }
    bool Function(TObject*, const std::string& Ident, int iArgCount, std::vector<Variant>& iArgs, Variant& Value)
    {
        CalledFunctions.push_back(Ident);
        std::vector<std::string> Args;
        // iArgCount bounds the loop, not the size of iArgs.
        for (int I = 0; I < iArgCount; ++I)
            Args.push_back(iArgs[static_cast<std::size_t>(I)].AsString());
        CallArguments.push_back(Args);
        // The result tells how many arguments arrived: f(1, 2, 3) gives 300 and f() gives 0.
        Value = Variant(iArgCount * 100);
        return true;
    }
    void Traced(TObject*, int iIndex, int iType, const Variant& value)
    {
        // One entry reads index:type:value, for example "0:1:5" for the text 5.
        Trace.push_back(std::to_string(iIndex) + ":" + std::to_string(iType) + ":" + VarToStr(value));
    }
    void FloatError(TObject*, Variant& value)
    {
        // The value on entry is the dividend; what is written back becomes the result of the
        // division.
        FloatErrors.push_back(value.AsString());
        value = Variant(42);
    }
};

// The message of what Evaluate raised, or "" when nothing was raised.
std::string ErrorOf(TExpression& E, std::string_view Text)
{
    // Only Exception and its descendants are caught; anything else thrown leaves this function and
    // fails the test.
    try {
        E.EvalVariant(Text);
    }
    catch (const Exception& Ex) {
        return Ex.Message();
    }
    return {};
}

TEST(Expression, Values)
{
    // "mod" keeps the sign of its left operand (-7 mod 3 is -1, 7 mod -3 is 1) and gives 0 for a
    // zero divisor. "=" on texts holds when the left one begins with the right one, so swapping
    // the sides can change the answer. "true or false and false" is False because it runs as (true
    // or false) and false. "not" complements the bits of an integer, so not 5 is -6.
    const struct { std::string_view Text; TVarType Type; std::string Value; } Cases[] = {
        {"1 + 2 * 3", varDouble, "7"},
        {"(1 + 2) * 3", varDouble, "9"},
        {"7 mod 3", varInteger, "1"},
        {"-7 mod 3", varInteger, "-1"},
        {"7 mod -3", varInteger, "1"},
        {"7 mod 0", varInteger, "0"},
        {"(-2147483647 - 1) mod -1", varInteger, "0"},
        {"'abc' = 'ab'", varBoolean, "True"},  // the prefix rule
        {"'abc' = ''", varBoolean, "True"},
        {"'ab' = 'abc'", varBoolean, "False"},
        {"'abc' = 'abd'", varBoolean, "False"},
        {"'Document' = 'Doc'", varBoolean, "True"},
        {"1 = 1.0", varBoolean, "True"},
        {"2 <> 2", varBoolean, "False"},
        {"1 != 2", varBoolean, "True"},
        {"1 < 2", varBoolean, "True"},
        {"3 >= 4", varBoolean, "False"},
        {"true or false and false", varBoolean, "False"},  // one logical level, left to right
        {"TRUE xor true", varBoolean, "False"},
        {"-3 + 2", varDouble, "-1"},
        {"+3", varInteger, "3"},
        {"2 * -3", varDouble, "-6"},
        {"- - 3", varInteger, "3"},
        {"not true", varBoolean, "False"},
        {"not 5", varInteger, "-6"},
        {"1\t+\t2", varDouble, "3"},
        {"\n 4 \r", varInteger, "4"},
        {"2147483647", varInteger, "2147483647"},
        {"'it''s'", varUString, "it's"},
        {"\"say \"\"hi\"\"\"", varUString, "say \"hi\""},
        {"1.5e3", varDouble, "1500"},
        {"10 div 4", varDouble, "2,5"},  // the French default separator of the display text
        {"ten * 2", varDouble, "20"},
        {"$a", varUString, "var:a"},
        {"$1x", varUString, "var:1x"},
    };
    TExpression E;
    THost Host;
    Host.Attach(E);
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        Variant V = E.EvalVariant(C.Text);
        // The type is compared too, since the text alone can't tell them apart: "3" is an integer
        // for "+3" but a double for "1 + 2".
        EXPECT_EQ(V.VarType(), C.Type);
        EXPECT_EQ(V.AsString(), C.Value);
    }
}

TEST(Expression, Errors)
{
    // Errors found while reading tokens give a position counted from 1 and the rest of the text
    // from there; errors found while evaluating give neither. In "1.2.3" position 4 is the second
    // point, not the start of the number. A text of blanks only is quoted as empty. A sign after
    // an operator is accepted for minus (2 * -3 is -6 above) but not for plus.
    const struct { std::string_view Text, Message; } Cases[] = {
        {"2 * +3", "Error in 2 * +3 :  Evaluation failed"},
        {"1 2", "Error in 1 2 :  Evaluation failed"},
        {"1 +", "Error in 1 + :  Evaluation failed"},
        {"(1 + 2", "Error in (1 + 2 : Closing ) missing"},
        {"'abc", "Error in 'abc at 1 ('abc) : Expression : Missing end of string '"},
        {"1 + \"x", "Error in 1 + \"x at 5 (\"x) : Expression : Missing end of string \""},
        {"1.2.3", "Error in 1.2.3 at 4 (.3) : Se esperaba un d\xC3\xADgito y se ley\xC3\xB3 un punto (.)"},
        {"1e2e3", "Error in 1e2e3 at 4 (e3) : Se esperaba un d\xC3\xADgito y se ley\xC3\xB3 una 'e' "},
        {"", "Error in  at 1 () : Expression vide"},
        {"  \t ", "Error in  at 1 () : Expression vide"},
        {"$a.b", "Error in $a.b at 3 (.b) : token not recognized"},
        {"1 ; 2", "Error in 1 ; 2 at 3 (; 2) : token not recognized"},
        // Positions count UTF-16 code units: the emoji takes two.
        {"'\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80' ?",
         "Error in '\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80' ? at 8 (?) : token not recognized"},
        {"$", "Error in $ : Variable $ not found"},
        {"1 + $", "Error in 1 + $ : Variable $ not found"},
        {"1 !", "Error in 1 ! at 3 (!) : = expected after !"},
        {"1 ! 2", "Error in 1 ! 2 at 3 (! 2) : = expected after !"},
        {"$b", "Error in $b : Variable $b not found"},
        {"1 + abc", "Error in 1 + abc : Identifier abc not found"},
        {"= 1", "Error in = 1 : Invalid binary operator ="},
        {"< 1", "Error in < 1 : Invalid binary operator <"},
        {"* 2", "Error in * 2 : Invalid binary operator *"},
        {"2 div", "Error in 2 div : Invalid binary operator div"},
        {"mod 2", "Error in mod 2 : Invalid binary operator mod"},
        {"1 and", "Error in 1 and : Invalid binary operator and"},
        {"or 1", "Error in or 1 : Invalid binary operator or"},
        {"(- 1) xor", "Error in (- 1) xor : Invalid binary operator xor"},
    };
    TExpression E;
    THost Host;
    Host.Attach(E);
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(ErrorOf(E, C.Text), C.Message);
    }
}

TEST(Expression, PlatformErrorsPropagate)
{
    TExpression E;
    try {
        // One more than the largest 32-bit integer. Digits without a point or exponent are not
        // turned into a double when they overflow, and the conversion error arrives with its own
        // type and message, without the "Error in" prefix.
        E.EvalVariant("2147483648");
        // Without this line the test would pass when nothing is raised.
        FAIL() << "no error";
    }
    catch (const EConvertError& Ex) {
        EXPECT_EQ(Ex.Message(), "'2147483648' is not a valid integer value");
    }
    // The operators convert text with the runtime's settings (a decimal comma).
    EXPECT_THROW(E.EvalVariant("'1.5' + 1"), EVariantTypeCastError);
    // Quoted text needs the comma, whereas a number written directly in an expression takes a
    // point, as in 1.5e3.
    EXPECT_EQ(E.EvalFloat("'1,5' + 1"), 2.5);
    EXPECT_THROW(E.EvalVariant("2E"), EConvertError);
    try {
        E.EvalVariant("1 div 0");
        FAIL() << "no error";
    }
    catch (const EZeroDivide& Ex) {
        EXPECT_EQ(Ex.Message(), "Floating point division by zero");
    }
}

TEST(Expression, FloatErrorHandlerSetsTheResult)
{
    TExpression E;
    THost Host;
    // With a handler set, the division no longer raises EZeroDivide and evaluation goes on with
    // the value the handler left.
    E.OnFloatError = TFloatErrorEvent(&Host, &THost::FloatError);
    Variant V = E.EvalVariant("3 div 0 + 1");
    // The handler puts 42 in place of 3 div 0, then 1 is added.
    EXPECT_EQ(V.AsDouble(), 43);
    EXPECT_EQ(Host.FloatErrors, std::vector<std::string>{"3"});
}

TEST(Expression, FunctionsAndIdentifiers)
{
    TExpression E;
    THost Host;
    Host.Attach(E);
    EXPECT_EQ(E.EvalInteger("f(1, 2, 3)"), 300);
    EXPECT_EQ(E.EvalInteger("f()"), 0);
    EXPECT_EQ(E.EvalInteger("g(f(1), 'x') + 1"), 201);
    // Arguments are evaluated before the call that takes them, so the inner f comes before g and g
    // receives its result, 100. This is an ASSERT because the lines below index CallArguments,
    // which grows together with this list.
    ASSERT_EQ(Host.CalledFunctions, (std::vector<std::string>{"f", "f", "f", "g"}));
    EXPECT_EQ(Host.CallArguments[0], (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_TRUE(Host.CallArguments[1].empty());
    EXPECT_EQ(Host.CallArguments[2], std::vector<std::string>{"1"});
    EXPECT_EQ(Host.CallArguments[3], (std::vector<std::string>{"100", "x"}));

    // A blank before the parenthesis makes f an identifier followed by a group.
    Host.CalledFunctions.clear();
    EXPECT_EQ(ErrorOf(E, "f (1)"), "Error in f (1) :  Evaluation failed");
    // The identifier f was asked for and answered, but no operator joins its value to the group
    // (1), so the evaluation fails just as "1 2" does.
    EXPECT_EQ(Host.AskedIdentifiers.back(), "f");
    EXPECT_TRUE(Host.CalledFunctions.empty());

    // No handlers are attached, so the call itself is the error, and the message names the
    // function without its arguments.
    TExpression Bare;
    EXPECT_EQ(ErrorOf(Bare, "f(1)"), "Error in f(1) : function f() not found");
}

TEST(Expression, ConversionsOfTheResult)
{
    TExpression E;
    EXPECT_EQ(E.EvalFloat("1 + 1"), 2.0);
    EXPECT_TRUE(E.EvalBoolean("1 < 2"));
    // The number 0 converts to false.
    EXPECT_FALSE(E.EvalBoolean("0"));
    EXPECT_EQ(E.EvalInteger("7 mod 4"), 3);
    EXPECT_EQ(E.EvalString("'a' = 'a'"), "True");
}

TEST(Expression, ConstantExpressions)
{
    // A constant is a single number or quoted text, with blanks allowed around it. A sign or an
    // operator makes the text not constant, even where its value could be worked out, and a
    // malformed number gives false instead of an error.
    const struct { std::string_view Text; bool Constant; TVarType Type; std::string Value; } Cases[] = {
        {"  42 ", true, varInteger, "42"},
        {"'it''s'", true, varUString, "it's"},
        {"\t\"a\"\n", true, varUString, "a"},
        {"1.5e3", true, varDouble, "1500"},
        {"-1", false, varEmpty, ""},
        {"1.2.3", false, varEmpty, ""},
        {"1e2e", false, varEmpty, ""},
        {"'a' + 'b'", false, varEmpty, ""},
        {"abc", false, varEmpty, ""},
        {"", false, varEmpty, ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        Variant V;
        EXPECT_EQ(TExpression::EvalConstantExpression(C.Text, V), C.Constant);
        // Type and Value are not compared for texts that are not constant, so nothing is promised
        // here about V after a false return.
        if (!C.Constant)
            continue;
        EXPECT_EQ(V.VarType(), C.Type);
        EXPECT_EQ(V.AsString(), C.Value);
    }
    Variant V;
    try {
        // An unclosed quote raises an error instead of returning false, with a wording that
        // differs from the one EvalVariant gives.
        TExpression::EvalConstantExpression("'abc", V);
        FAIL() << "no error";
    }
    catch (const Exception& Ex) {
        EXPECT_EQ(Ex.Message(), "Expression : 'abc Missing end of string '");
    }
}

// A descendant giving meaning to the codes the base table never produces.
class TOperatorsExpression : public TExpression
{
public:
    std::vector<std::string> Calls;

protected:
    // The added words are looked up first and everything else goes to the base, so the usual
    // operators keep working. The codes 500, 600 and 1000 arrive at PathOperator, StepOperator and
    // SetOperator; the other three words are computed by the base class.
    std::int32_t OperatorCode(std::string_view text) override
    {
        const struct { std::string_view Word; std::int32_t Code; } Extra[] = {
            {"pow", ocPower}, {"in", ocContains}, {"is", ocSame},
            {"path", 500}, {"step", 600}, {"union", 1000}};
        for (const auto& X : Extra)
            if (X.Word == text)
                return X.Code;
        return TExpression::OperatorCode(text);
    }
    // The operand is read and then overwritten with the result. With nothing to the left of the
    // word it reads as an empty text, so "path" alone gives "p()".
    void PathOperator(std::int32_t code, Variant& operand) override
    {
        Calls.push_back("path " + std::to_string(code) + " [" + VarToStr(operand) + "]");
        operand = Variant("p(" + VarToStr(operand) + ")");
    }
    // The result replaces the left operand. The left side may be missing and then reads as empty,
    // as in "step 5", but a missing right side is refused before this call.
    void StepOperator(std::int32_t code, Variant& left, const Variant& right) override
    {
        Calls.push_back("step " + std::to_string(code) + " [" + VarToStr(left) + "] [" + VarToStr(right) + "]");
        left = Variant("s(" + VarToStr(left) + "," + VarToStr(right) + ")");
    }
    // Both operands are required here: "union 5" is refused, unlike "step 5".
    void SetOperator(std::int32_t code, Variant& left, const Variant& right) override
    {
        Calls.push_back("set " + std::to_string(code) + " [" + VarToStr(left) + "] [" + VarToStr(right) + "]");
        left = Variant("u(" + VarToStr(left) + "," + VarToStr(right) + ")");
    }
};

TEST(Expression, DescendantOperators)
{
    TOperatorsExpression E;
    // Compared with a tolerance because the power is computed in floating point.
    EXPECT_NEAR(E.EvalFloat("2 pow 3"), 8.0, 1e-12);
    EXPECT_EQ(ErrorOf(E, "2 pow"), "Error in 2 pow : Invalid binary operator Exp");
    // The text on the right is searched for the one on the left.
    EXPECT_TRUE(E.EvalBoolean("'b' in 'abc'"));
    EXPECT_FALSE(E.EvalBoolean("'abc' in 'b'"));
    EXPECT_TRUE(E.EvalBoolean("1 is 1.0"));
    EXPECT_FALSE(E.EvalBoolean("'abc' is 'ab'"));  // exact, unlike "="

    const struct { std::string_view Text, Result, Call; } Cases[] = {
        {"path", "p()", "path 500 []"},
        {"1 path", "p(1)", "path 500 [1]"},
        {"step 5", "s(,5)", "step 600 [] [5]"},
        {"4 step 5", "s(4,5)", "step 600 [4] [5]"},
        {"4 union 5", "u(4,5)", "set 1000 [4] [5]"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        E.Calls.clear();
        Variant V = E.EvalVariant(C.Text);
        EXPECT_EQ(V.AsString(), C.Result);
        // Exactly one hook call is expected for each text; the ASSERT also protects the access to
        // Calls[0].
        ASSERT_EQ(E.Calls.size(), 1u);
        EXPECT_EQ(E.Calls[0], C.Call);
    }
    // After an operator a path operator is in prefix position too.
    E.Calls.clear();
    // The path takes no operand from the left of "=": it runs with an empty one and yields "p()",
    // which is then compared.
    EXPECT_TRUE(E.EvalBoolean("'p()' = path"));
    EXPECT_EQ(E.Calls, std::vector<std::string>{"path 500 []"});

    // An operator without a name of its own is reported by its code, whereas ocPower above appears
    // as "Exp".
    EXPECT_EQ(ErrorOf(E, "union 5"), "Error in union 5 : Invalid binary operator 1000");
    EXPECT_EQ(ErrorOf(E, "4 step"), "Error in 4 step : Invalid binary operator 600");
    EXPECT_EQ(ErrorOf(E, "step"), "Error in step : Invalid binary operator 600");
    EXPECT_EQ(ErrorOf(E, "is 1"), "Error in is 1 : Invalid binary operator 107");
}

TEST(Expression, ReusedInstanceStartsFromAnEmptyHeap)
{
    TExpression E;
    THost Host;
    Host.Attach(E);
    EXPECT_EQ(E.EvalFloat("1 + 2"), 3.0);
    // Each of the three tokens leaves an entry, numbered from 0 in order.
    EXPECT_EQ(Host.Trace, (std::vector<std::string>{"0:1:1", "1:6:1", "2:1:2"}));
    Host.Trace.clear();
    EXPECT_EQ(E.EvalString("'x'"), "x");
    EXPECT_EQ(Host.Trace, std::vector<std::string>{"0:3:x"});
    Host.Trace.clear();
    EXPECT_EQ(ErrorOf(E, "(1"), "Error in (1 : Closing ) missing");
    EXPECT_EQ(E.EvalInteger("5"), 5);
    // The first two entries come from the failed "(1". The next evaluation starts again at index
    // 0, so what the failure left behind is not reused.
    EXPECT_EQ(Host.Trace, (std::vector<std::string>{"0:6:6", "1:1:1", "0:1:5"}));
}

TEST(Expression, NestingIsBounded)
{
    TExpression E;
    // Far more groups than the 256 levels allowed, and correctly closed, so depth is the only
    // reason to refuse the text.
    std::string Deep(10000, '(');
    Deep += "1";
    Deep.append(10000, ')');
    std::string Message = ErrorOf(E, Deep);
    // The expression is quoted shortened to its first 200 characters.
    EXPECT_EQ(Message, "Error in " + std::string(200, '(') + "... : Expression imbriquée sur plus de 256 niveaux.");

    // Well below the bound, and evaluated right after the failure: the levels counted there must
    // not add to these 100.
    std::string Fine(100, '(');
    Fine += "1";
    Fine.append(100, ')');
    EXPECT_EQ(E.EvalInteger(Fine), 1);
    // The count unwound after the failure: a second deep text fails the same way.
    EXPECT_EQ(ErrorOf(E, Deep), Message);
}

} // namespace
