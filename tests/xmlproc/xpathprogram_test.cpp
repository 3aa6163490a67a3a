// An expression prepared once and run many times (the reduction made once,
// TReduceProgram) gives what reducing its tokens at each evaluation gives:
// the same value, the same nodes in the same order, the same error, and the
// same calls of the variable and function handlers in the same order. Table
// rows and generated expressions, on several documents and context nodes.

#include "xpath.h"

#include "xmldocstore.h"
#include "xmldocument.h"
#include "xmlitem.h"

#include "sysutils.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// The contexts, the host's node and the node sets kept by the host all point into this document,
// so a test holds the returned pointer until it is done with them.
TxmlPtr<TxmlDocument> Parse(std::string_view Text)
{
    TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
    LoadfromString(*Doc, Text);
    return Doc;
}

// The handlers: every request is written down, so that the two ways can be
// compared call for call.
class THost : public TObject
{
public:
    // The name is logged before the lookup, so a request for an unknown variable such as $nope
    // counts as a call too. Leaving it out would hide a difference in which variables the two ways
    // ask for before they fail.
    bool Variable(TObject*, const std::string& Ident, Variant& Value)
    {
        Log += "$" + Ident + ";";
        return Lookup(Ident, Value);
    }
    // Holds the values for both variable handlers, so that a difference between the two ways
    // cannot come from the host. It writes no log, since the two callers log at different moments.
    // On false, Value is untouched.
    bool Lookup(const std::string& Ident, Variant& Value)
    {
        // The names cover the kinds an operator can meet: text, whole number, fraction, Boolean, a
        // set of one node and an empty set. When Nodes is null, $set falls through to false and
        // counts as unknown.
        if (Ident == "s")
            Value = Variant("y");
        else if (Ident == "n")
            Value = Variant(3);
        else if (Ident == "d")
            Value = Variant(2.5);
        else if (Ident == "b")
            Value = Variant(true);
        else if (Ident == "set" && Nodes)
            VarFromNodeSet(Value)->AddNode(Nodes);
        else if (Ident == "empty")
            VarFromNodeSet(Value);
        else
            return false;
        return true;
    }
    // The same values where they are kept, for a prepared text.
    const Variant* VariableValue(TObject*, const std::string& Ident)
    {
        Variant Value;
        if (!Lookup(Ident, Value))
            return nullptr;
        // A found name is logged in the same form as in Variable, since the logs are compared as
        // text. A name that is not found returns above without an entry: Bind sets the request
        // handler as well, and the single entry for such a name has to come from there.
        Log += "$" + Ident + ";";
        // The caller gets a pointer, so the value needs an address that does not move. Each
        // Variant is allocated by itself; held directly in the vector, the values would move when
        // it grows and pointers given out earlier would dangle.
        Kept.push_back(std::make_unique<Variant>(Value));
        return Kept.back().get();
    }
    bool Function(TObject*, const std::string& Ident, int iArgCount, std::vector<Variant>& iArgs, Variant& Value)
    {
        // Writes the argument count and then each argument, a node set as # and its size, other
        // values as text. On the first document, which has four a elements, ext(1, 'a', //a) is
        // logged as ext(3,1,a,#4); so wrong, missing or reordered arguments show as well as wrong
        // calls.
        Log += Ident + "(" + std::to_string(iArgCount);
        for (int I = 0; I < iArgCount; ++I)
            Log += "," + (VarIsNodeSet(iArgs[static_cast<std::size_t>(I)])
                              ? "#" + std::to_string(VarAsNodeSet(iArgs[static_cast<std::size_t>(I)])->Count())
                              : VarToStr(iArgs[static_cast<std::size_t>(I)]));
        // The entry is finished before the name is looked at, so a call of fail() and a call of an
        // unknown function are logged although neither gives a value.
        Log += ");";
        // Each call gives a new number as text, so the value tells how many calls came before it.
        // In ext(1) = ext(1) the sides are "1" and "2"; a program that ran the call once and used
        // its value twice would compare "1" with "1" and be found out.
        if (Ident == "ext")
            Value = Variant(std::to_string(++Calls));
        else if (Ident == "nodes" && Nodes)
            VarFromNodeSet(Value)->AddNode(Nodes);
        else if (Ident == "fail")
            throw Exception("fail() called");
        else
            return false;
        return true;
    }
    // Puts a text in place of the failed number and logs that it was asked, so both the moment and
    // the number of floating point errors are compared. As the value is a text, an expression such
    // as (1 div 0) + 1 goes on with a text operand.
    void FloatError(TObject*, Variant& Value)
    {
        Log += "float;";
        Value = Variant("Infinity");
    }
    void Expand(TObject*, std::string& QName)
    {
        // Turns x:para into urn:x/para and leaves other names as they are. The prefix is fixed
        // here, and the documents that use x bind it to urn:x.
        if (QName.starts_with("x:"))
            QName = "urn:x/" + QName.substr(2);
    }
    // Connects one expression to this host; it must be called before the expression is prepared or
    // evaluated, and the host must outlive it, since the events hold this. The reduction is bound
    // with Values false, so it asks for variables by request in each comparison.
    void Bind(TxmlPredictat& P, bool FloatHandler, bool Values = false)
    {
        if (Values)
            P.OnVariableValue = TxmlPathVariableValueEvent(this, &THost::VariableValue);
        P.OnRequestVariable = TRequestVariable(this, &THost::Variable);
        P.OnRequestFunction = TRequestFunction(this, &THost::Function);
        P.OnExpandQName = TxmlPathExpandQNameEvent(this, &THost::Expand);
        // Left unset when not wanted, so that both ways also run with no handler for a division by
        // zero and have to end in the same error.
        if (FloatHandler)
            P.OnFloatError = TFloatErrorEvent(this, &THost::FloatError);
    }
    // The calls made so far, one entry after another. The host does not clear it; Reduced and
    // Prepared set it before each evaluation.
    std::string Log;
    // Grows until the host is destroyed. Nothing is removed between runs, because a prepared
    // expression may still hold pointers into it.
    std::vector<std::unique_ptr<Variant>> Kept;
    // Set back to 0 before each evaluation, so the first ext() gives "1" in each of them.
    // Otherwise the results would depend on how many expressions had run before.
    int Calls = 0;
    // The node that $set and nodes() give, not owned. The tests set it to the document element;
    // while it is null, both names count as unknown.
    IxNode* Nodes = nullptr;
};

// What an evaluation gave, written out: the error, or the value's kind, its
// text and its nodes by identity; then what the handlers were asked.
std::string Describe(const Variant& V)
{
    // A node set is told from other values first, as its size and members matter more than its
    // text. Two sets with the same text but other nodes, or the same nodes in another order, must
    // come out different.
    if (TxmlNodeSet* Set = VarAsNodeSet(V)) {
        std::string Text = "nodes:" + std::to_string(Set->Count());
        // The address identifies a node even where two nodes have the same name and content. This
        // works because both ways run on the same document within one process; the texts mean
        // nothing across runs.
        for (int I = 0; I < Set->Count(); ++I)
            Text += " " + std::to_string(reinterpret_cast<std::uintptr_t>(Set->getItem(I)));
        return Text + " text:" + Set->AsString();
    }
    std::string Text;
    try {
        // An empty value gets a word of its own, so it cannot be taken for a text of length 0.
        Text = V.IsEmpty() ? std::string("<empty>") : XPathString(V);
    }
    catch (const Exception&) {
        Text = VarToStr(V);  // no XPath value (Null)
    }
    // The kind is part of the description, so a number 1 and a text "1" count as different results
    // even though they read the same.
    return "type:" + std::to_string(V.VarType()) + " text:" + Text;
}

// The reference side of each comparison. It builds a new expression from the text each time, so
// nothing can carry over from an earlier evaluation, and it resets the log and the call counter
// first.
std::string Reduced(THost& Host, IxNode* Context, int Position, int Last, const std::string& Text, bool Float)
{
    Host.Log.clear();
    Host.Calls = 0;
    std::string Out;
    try {
        TxmlPredictat P(Text);
        Host.Bind(P, Float);
        P.Evaluate(Context, Position, Last);
        Out = Describe(P.AsVariant());
    }
    catch (const Exception& E) {
        Out = "error:" + E.Message();
    }
    // The log is added after an error as well. For ext(1) + fail() the result has to show both
    // calls and then the error, so a program that gave up before the first call would differ.
    return Out + " | " + Host.Log;
}

// Prepared once: each context in turn, twice over, as a stylesheet runs it.
std::vector<std::string> Prepared(THost& Host, const std::vector<IxNode*>& Contexts, const std::string& Text,
                                  bool Float, bool Values)
{
    // The results come in the order the contexts run, first round and then second, so there are
    // twice as many as contexts. ExpectSame relies on this order to find the context of a result.
    std::vector<std::string> Outs;
    // One expression object serves all the runs below. It is constructed outside the try block, so
    // errors in the text are expected from Prepare; an exception from the constructor would end
    // the test.
    TxmlPredictat P(Text);
    Host.Bind(P, Float, Values);
    bool Ready = false;
    std::string PrepareError;
    Host.Log.clear();
    try {
        P.Prepare();
        Ready = true;
    }
    catch (const Exception& E) {
        // A text that cannot be prepared still gives a result for each context, the same error
        // each time, because the reduction meets that error anew in each evaluation.
        PrepareError = "error:" + E.Message();
    }
    // Requests made during preparation happen once, while the reduction makes its requests in each
    // evaluation. Kept here, they are put in front of each run's log, so that the two can be
    // compared as equal texts.
    const std::string PrepareLog = Host.Log;
    // The second round runs over the state the first one left behind. A value kept from another
    // context, or an operand changed in place, would show here even if the first round was right.
    for (int Round = 0; Round < 2; ++Round)
        for (std::size_t C = 0; C < Contexts.size(); ++C) {
            Host.Log = PrepareLog;
            Host.Calls = 0;
            std::string Out = PrepareError;
            if (Ready) {
                try {
                    // Position and size are those the context has in the list, counted from 1, and
                    // ExpectSame passes the same pair to the reduction. With seven contexts the
                    // third one runs as 3 of 7, which is what position() and last() depend on.
                    P.Run(Contexts[C], static_cast<int>(C) + 1, static_cast<int>(Contexts.size()));
                    // Inside the try block, so a value refused at this point counts as the error
                    // of this run, in the same way as an error raised by Run.
                    P._ToResult(P.AsVariant());  // as Evaluate checks the value
                    Out = Describe(P.AsVariant());
                }
                catch (const Exception& E) {
                    Out = "error:" + E.Message();
                }
            }
            Outs.push_back(Out + " | " + Host.Log);
        }
    return Outs;
}

void ExpectSame(THost& Host, const std::vector<IxNode*>& Contexts, const std::string& Text)
{
    // One flag drives two settings: without the float handler variables come by request, with it
    // they come from kept values. Each expression thus meets both settings of each, at two passes
    // instead of four.
    for (bool Float : {false, true}) {
        // Variables by request, and by their kept values.
        const std::vector<std::string> Outs = Prepared(Host, Contexts, Text, Float, Float);
        for (std::size_t I = 0; I < Outs.size(); ++I) {
            // Undoes the two rounds. With seven contexts result 9 belongs to context 2, in the
            // second round.
            const std::size_t C = I % Contexts.size();
            // Reduced clears the log and the counter of the same host. That does no harm to the
            // prepared results, because Prepared has finished and copied each log into its text.
            const std::string Expected =
                Reduced(Host, Contexts[C], static_cast<int>(C) + 1, static_cast<int>(Contexts.size()), Text, Float);
            // ASSERT leaves this function but not the caller's loop, so one bad expression is
            // reported at its first difference and the next one is still tried.
            ASSERT_EQ(Outs[I], Expected) << "expression: " << Text << ", context " << C << ", run " << I;
        }
    }
}

std::vector<IxNode*> ContextsOf(TxmlDocument& Doc)
{
    // Starts with the document node, where relative paths behave otherwise than on an element. The
    // list therefore holds at least one entry, which the modulo in ExpectSame needs.
    std::vector<IxNode*> Contexts{&Doc};
    for (const char* Path : {"/r", "/r/a[1]", "/r/b", "/r/c/d[2]", "/r/b/@n", "/r/a[1]/text()"}) {
        TxmlPath P(&Doc, Path);
        // A path that finds nothing is skipped, so the number of contexts depends on the document:
        // seven for the first one, but three for the second, which has no a, no second d and no n
        // attribute on b.
        if (P.Count() > 0)
            Contexts.push_back(P.getItem(0));
    }
    return Contexts;
}

// Rows carry no expected value: a row passes when both ways agree, whatever they give. Malformed
// texts such as "1 +", "(1" or "//a[1" are therefore as useful as valid ones, since they compare
// the error and the calls made before it. A new row needs nothing but its text.
const char* const TableRows[] = {
    "1", "'a'", "1 + 2 * 3", "7 mod 3", "-7 mod 3", "7 mod 0", "1 div 0", "-1 div 0", "0 div 0", "10 div 4",
    "(1 + 2) * 3 - 4", "-3 + 2", "+3", "2 * +3", "2 * -3", "- - 1", "not 1", "not not 0", "1 - -1", "--1",
    "'abc' = 'ab'", "'abc' = ''", "'ab' = 'abc'", "'abc' = 'abd'", "'1' = 1", "1 = '1'", "1 = 1.0",
    "true or false and false", "true() or false() and false()", "1 xor 0", "1 and", "and 1", "1 +", "* 2",
    "= 1", "1 = ", "1 < 2 < 3", "3 > 2 > 1", "1 != 2", "1 <> 2", "1 <= 1", "2 >= 3", "(1, 2)", "1, 2", ",",
    "()", "(())", "((1))", "(1", "1)", "f(", "count()", "count(1)", "count(//a)", "count(//a, //b)",
    "sum(//@v)", "sum(//a)", "position()", "last()", "position() = last()", "$s", "$n", "$d", "$b", "$set",
    "$empty", "$nope", "$s = 'y'", "$s = ''", "$n + 1", "$d * 2", "$b and true()", "$set/a", "$set/@n",
    "$set//d", "$set = 'y'", "$empty = ''", "count($set | //c)", "ext()", "ext(1)", "ext(1, 'a', //a)",
    "ext(ext(1), ext(2))", "ext(1) + ext(2) * ext(3)", "ext(1) = ext(1)", "fail()", "ext(1) + fail()",
    "nodes()", "nodes()/a", "count(nodes()//*)", "unknown-fn(1)", "concat('a', //a, 'c')",
    "substring('12345', 2, 3)", "substring('12345', 0, 3)", "substring('12345', 1.9, 2.9)",
    "translate('bar', 'abc', 'ABC')", "normalize-space('  a   b  ')", "string-length('hello')",
    "floor(-1.5)", "ceiling(-1.5)", "round(2.5)", "round(-2.5)", "number('12') + 1", "number('abc')",
    "boolean(//zz)", "not(//a)", "string(1 = 1)", "name(/r/*)", "local-name(//d)", "namespace-uri(/r)",
    "lang('en')", "lang('en-US')", "id('x')", "test0()", "test1(2)", "test2(1, 2)", "test2(1)",
    "/r/a", "//a", "/r/*", "//*", "/r/@*", "//@id", "/r//text()", "//d/..", "/r/a[1]", "/r/a[last()]",
    "/r/c/d[position() = 2]", "//a[@v > 2]", "//a[. = 'y']", "//a[@id]", "//*[@n = 4]", "//c/self::c",
    "/r/b/following-sibling::*", "/r/b/preceding-sibling::a", "//d/ancestor::*", "//d/ancestor-or-self::*",
    "/r/descendant::a", "/r/b/descendant-or-self::*", "/r/b/following::*", "/r/c/preceding::a",
    "/r/a | //d", "//child::c", "//b//@n", "../a", "a", "./c", "*[2]", "@n", "../b/a", "d/..", "b//text()",
    "*/a", ".", "..", "../..", "/", "//", "@*", "@nope", "*", "node()", "text()", "comment()",
    "processing-instruction()", "child::node()", "attribute::n", "descendant::*", "self::node()",
    "//a[1]", "(//a)[1]", "(//a)[last()]", "(/r/b/preceding-sibling::*)[1]", "/r/b/preceding-sibling::*[1]",
    "//a['2']", "//a[1", "[1]", "a[.=']']", "a*b", "a * b", "a|*", "/r/a|/r/b", "//a/@v = //d",
    "//a/@v != //a/@v", "//a/@v < //d", "//a/@v > //d", "1 < //a/@v", "5 < //a/@v", "//a = 'y'",
    "'y' = //a", "'yes' = //a", "//a = true()", "//a != false()", "//a = 3", "3 = //a", "//a/@v = 3",
    "//a + 1", "1 + //a/@v", "//a/@v * 2", "-//a/@v", "not(//a) = false()", "//a and //b", "//zz or 1",
    "//a | 1", "1 | //a", "//a/b/c/d", "/r/b/a[@v=1]/@n", "/r/*[.//*]", "//*[//*[//*]]", "//*[/r/b]",
    "count(//*[count(*) > 1])", "//*[position() mod 2 = 0]", "//a[position() < 3][last()]",
    "x:para", "count(x:para)", "//x:para", "$s/a", "$n/a", "1/a", "'a'/b", "//a/1", "f()/a", "@k", "@x:k",
    "a/@x:k", "@k = 'k1'", "@k = $s and @v < 3", "//@k", "a/@k", "@xmlns:x", "@xmlns", "@k | @v",
    "count(/r/*) div count(//d)", "sum(//@n) mod 7", "string(//d[2]) = 'hello world'",
    "contains(//d[2], 'world')", "starts-with(name(/r/b), 'b')", "substring-before('a-b', '-')",
    "1 div 0 = 1 div 0", "(1 div 0) + 1", "2 div 0 > 1", "ext(1 div 0)", "1.5e3", "1.2.3", "1e", "'abc",
    "\"q\"\"q\"", "'it''s'", "$", "$1x", "$a.b", "!1", "1 ! 2", "1 = = 2", "//", "/a/", "a/", "@", "..a",
    "true", "false", "TRUE", "not", "mod", "div 2", "1 div", "a and", "child::", "::a", "a::b",
    "2147483647", "2147483648", "-2147483648", "99999999999", "0.1 + 0.2", "1 div 3", "1e20 * 10",
    // "and" and "or" whose left operand decides, the right one quiet or not.
    "@v < 3 and @k = 'k1'", "@k = 'zz' or @v > 1", "@v > 1 or @k = 'zz'", "(@k = 'k1') and (@v < 3)",
    "@k and (@v < 3 or @n = 4)", "@k = 'k1' and @v < 3 and @n = 4", "@n = 4 or @v = 3 and @k",
    "@zz and 1 div 0 = 1", "@zz and ext(1) = 1", "@zz and $s = 'y'", "@v or $nope", "@k or @x:k = 1",
    "@zz and a[1]/@v = 1", "@v = @k and @v", "not(@k) or @v < 3", "@k = 'k1' xor @v < 3", "@v and @v",
    "@zz and (@v < 3 or @n = 4)", "@zz or (@v < 3 and @n = 4)", "@v > 0 and (@zz or @k = 'k1')",
    // count() of a path, counted by its last step from one node or from several.
    "count(preceding::a)", "count(following::*)", "count(preceding::node()) + count(following::text())",
    "count(ancestor-or-self::node())", "count(@*)", "count(@v)", "count(../*)", "count(*)", "count(.)",
    "count(..)", "count(//a/preceding::*)", "count(/r/*/following::node())", "count(a/b)", "count(//@n)",
    "count(descendant-or-self::node())", "count(preceding-sibling::*[1])", "count(x:para)", "count(//x:para)",
    "count(preceding::a) = count(following::a)", "count(preceding::a, 1)", "string(count(following::d))",
};

// Expressions from a small grammar of this dialect, with now and then a
// token out of place.
class TGenerator
{
public:
    // The seed is fixed so that a failing expression comes back on the next run. That holds within
    // one build: the order in which the operands of + draw their numbers, and the way the
    // distribution uses them, are left to the compiler and its library.
    explicit TGenerator(unsigned Seed) : FRandom(Seed) {}

    std::string Expression(int Depth = 0)
    {
        // Stops the growth. Beyond depth 3 the result is a single primary; before that, one call
        // in three ends here and the others go on to the right by one more operator.
        if (Depth > 3 || Pick(3) == 0)
            return Primary(Depth);
        static const char* const Operators[] = {" + ", " - ", " * ", " div ", " mod ", " = ", " != ", " < ",
                                                " > ", " <= ", " >= ", " and ", " or ", " xor ", " | ", "=",
                                                "<", " <> "};
        // No parentheses are put around the parts, so how the operators group is left to the
        // evaluator, which is what is compared. Three operators come without blanks or as a second
        // spelling.
        std::string Text = Primary(Depth) + Operators[Pick(std::size(Operators))] + Expression(Depth + 1);
        // About one in twelve of these joined texts gets a loose token at its end. As expressions
        // nest, the token can also land in the middle of a larger one.
        if (Pick(12) == 0)
            Text += Soup();
        return Text;
    }

    // An expression inside Levels wrappers drawn at random (groups, unary
    // operators, function calls, conditions, predicates, filters), built
    // from the inside out.
    std::string Deep(int Levels)
    {
        // The core is drawn at depth 3, where steps get no predicates, so it stays small and the
        // nesting comes mainly from the wrappers.
        std::string Text = Primary(3);
        for (int I = 0; I < Levels; ++I) {
            // Each case encloses the text so far in one more pair of parentheses or brackets, so
            // the last wrapper drawn is the outermost. Each turn also copies the whole text, so
            // the time grows with the square of Levels.
            switch (Pick(10)) {
            case 0:
                Text = "(" + Text + ")";
                break;
            case 1:
                Text = "-(" + Text + ")";
                break;
            case 2:
                Text = "not(" + Text + ")";
                break;
            case 3:
                Text = "ext(" + Text + ")";
                break;
            case 4:
                Text = "(" + Text + ") and " + Primary(3);
                break;
            case 5:
                Text = Path(3) + " or (" + Text + ")";
                break;
            case 6:
                Text = "concat('a', " + Text + ")";
                break;
            case 7:
                Text = "(" + Text + ")[1]";
                break;
            case 8:
                Text = ".[" + Text + "]";
                break;
            default:
                Text = "*[" + Text + "]";
                break;
            }
        }
        return Text;
    }

    // Terms primaries joined by one operator, or by operators drawn at
    // random; now and then a run of them in parentheses.
    std::string Long(int Terms)
    {
        static const char* const Operators[] = {" and ", " or ", " + ", " - ", " * ", " div ", " mod ",
                                                " = ", " != ", " < ", " | ", " xor ", "/"};
        // One draw past the end of the list stands for a mixed chain. With 13 operators, 13 draws
        // of 14 keep a single operator for the whole chain and the last one draws a new operator
        // for each term.
        const std::size_t One = Pick(std::size(Operators) + 1);
        std::string Text = Primary(3);
        int Open = 0;
        for (int I = 1; I < Terms; ++I) {
            const std::string_view Operator = Operators[One < std::size(Operators) ? One : Pick(std::size(Operators))];
            Text += Operator;
            // A parenthesis is not opened after a slash, because a step has to follow there. Open
            // counts those still to be closed.
            if (Operator != "/" && Pick(20) == 0) {
                Text += "(";
                ++Open;
            }
            // After "/" a step, as a location path goes on.
            Text += Operator == "/" ? Step(3) : Primary(3);
            // Closes at most one group per term and only when one is open, so this function does
            // not write a closing parenthesis too many. Those left open are closed in the return
            // below.
            if (Open > 0 && Pick(10) == 0) {
                Text += ")";
                --Open;
            }
        }
        return Text + std::string(static_cast<std::size_t>(Open), ')');
    }

private:
    // Gives 0 to N - 1, both ends included. N must be at least 1, since 0 - 1 would wrap to the
    // largest value; the callers pass constants or array sizes.
    std::size_t Pick(std::size_t N) { return std::uniform_int_distribution<std::size_t>(0, N - 1)(FRandom); }

    // Tokens that are wrong almost anywhere, such as half a pair of brackets or an open quote, so
    // the error paths get generated input as well.
    std::string Soup()
    {
        static const char* const Tokens[] = {" (", ")", ",", " -", " not ", " +", "[", "]", "@", "/", "//",
                                             ".", "..", " and", "*", "$", "'"};
        return Tokens[Pick(std::size(Tokens))];
    }

    // Depth alone does not end the recursion here, since groups and unary operators recurse at any
    // depth. Chance ends it: beyond depth 3 a primary leads on average to (1 + 1 + 0.75) / 11
    // further ones, a quarter, where 0.75 is the average number of expression arguments of a
    // function. Five of the eleven draws give a path.
    std::string Primary(int Depth)
    {
        static const char* const Numbers[] = {"0", "1", "2", "3", "2.5", "10", "1e2", "128"};
        static const char* const Strings[] = {"'y'", "''", "'abc'", "'10'", "'hello world'", "'en'", "\"9\""};
        static const char* const Variables[] = {"$s", "$n", "$d", "$b", "$set", "$empty"};
        switch (Pick(11)) {
        case 0:
            return Numbers[Pick(std::size(Numbers))];
        case 1:
            return Strings[Pick(std::size(Strings))];
        case 2:
            return Variables[Pick(std::size(Variables))];
        case 3:
            return "(" + Expression(Depth + 1) + ")";
        case 4:
            return (Pick(2) ? "-" : "not ") + Primary(Depth + 1);
        case 5:
            return Function(Depth);
        default:
            return Path(Depth);
        }
    }

    std::string Function(int Depth)
    {
        static const char* const Names[] = {"count", "sum", "string", "number", "boolean", "not", "concat",
                                            "contains", "starts-with", "substring", "string-length", "name",
                                            "local-name", "normalize-space", "translate", "floor", "round",
                                            "ceiling", "position", "last", "true", "false", "ext", "lang",
                                            "substring-after", "substring-before", "nodes"};
        std::string Text = std::string(Names[Pick(std::size(Names))]) + "(";
        // Zero to three arguments, whatever the function takes, so calls with too few or too many
        // are generated along with correct ones.
        const std::size_t Args = Pick(4);
        for (std::size_t I = 0; I < Args; ++I)
            Text += (I ? ", " : "") + (Pick(2) ? Path(Depth + 1) : Expression(Depth + 2));
        return Text + ")";
    }

    std::string Step(int Depth)
    {
        static const char* const Steps[] = {"a", "b", "c", "d", "*", "@n", "@v", "@*", "@id", ".", "..",
                                            "text()", "node()", "child::a", "descendant::*", "ancestor::*",
                                            "following-sibling::*", "preceding-sibling::*", "self::b",
                                            "preceding::a", "following::d", "x:para", "para", "row", "item",
                                            "@k", "@x:k", "@xmlns:x"};
        std::string Text = Steps[Pick(std::size(Steps))];
        // Predicates come only below depth 3, for one step in four. This bounds the recursion
        // through steps, as a predicate may itself be an expression with paths in it.
        if (Depth < 3 && Pick(4) == 0) {
            static const char* const Predicates[] = {"1", "2", "last()", "position() > 1", "@n", "@v > 1",
                                                     ". = 'y'", "not(*)", "'2'", "position() mod 2 = 0"};
            Text += "[" + (Pick(3) ? std::string(Predicates[Pick(std::size(Predicates))]) : Expression(Depth + 2)) +
                    "]";
        }
        return Text;
    }

    std::string Path(int Depth)
    {
        // The empty start is listed twice, so one path in three is relative to the context node.
        // The last two starts begin from a variable or a filtered group instead of an axis.
        static const char* const Starts[] = {"", "", "/", "//", "$set/", "(//b)/"};
        std::string Text = Starts[Pick(std::size(Starts))] + Step(Depth);
        for (std::size_t I = Pick(3); I > 0; --I)
            Text += (Pick(3) ? "/" : "//") + Step(Depth);
        return Text;
    }

    // Shared by the whole generator, so each draw changes the texts that follow. Adding an entry
    // to one of the lists gives other expressions for the same seed.
    std::mt19937 FRandom;
};

// In the first document the n attributes are powers of two, so their sum tells exactly which nodes
// were taken; all ten give 1023, and sum(//@n) mod 7 is 1. The others bring prefixed names with a
// comment and a processing instruction, repeated k values for conditions, and k both with and
// without a prefix.
const char* const Documents[] = {
    "<r n=\"1\"><a n=\"2\" id=\"x\" v=\"3\">y</a><b n=\"4\"><a n=\"8\" id=\"z\" v=\"1\">10</a><c n=\"16\">9</c>"
    "<a n=\"32\" v=\"5\">y</a></b><c n=\"64\" xml:lang=\"en-US\"><d n=\"128\">7</d><d n=\"256\">hello world</d>"
    "</c><a n=\"512\" v=\"2\">2</a></r>",
    "<r xmlns:x=\"urn:x\"><x:para>1</x:para><para>2</para><b><x:para>3</x:para><!--c--><?pi x?></b>"
    "<c><d/></c></r>",
    "<r><row k=\"k1\" v=\"1\"/><row k=\"k2\" v=\"5\"/><row k=\"k1\" v=\"2\"/><b><item>t</item></b></r>",
    "<r xmlns:x=\"urn:x\" k=\"0\"><a x:k=\"1\" k=\"2\" v=\"3\">t</a><b k=\"k1\" v=\"1\"><x:para k=\"9\"/></b></r>",
};

} // namespace

TEST(XPathProgram, TableRowsGiveWhatTheReductionGives)
{
    for (const char* Text : Documents) {
        auto Doc = Parse(Text);
        std::vector<IxNode*> Contexts = ContextsOf(*Doc);
        // Declared after Doc and so destroyed before it, because the values kept by the host can
        // hold nodes of the document. A new host for each document also keeps the old nodes out of
        // the next one.
        THost Host;
        Host.Nodes = Doc->DocumentElement();
        for (const char* Row : TableRows)
            ExpectSame(Host, Contexts, Row);
    }
}

TEST(XPathProgram, GeneratedExpressionsGiveWhatTheReductionGives)
{
    TGenerator Generator(20261216);
    // The texts are drawn once, before the loop over the documents, so each document meets the
    // same 1500 expressions.
    std::vector<std::string> Texts;
    for (int I = 0; I < 1500; ++I)
        Texts.push_back(Generator.Expression());
    for (const char* Text : Documents) {
        auto Doc = Parse(Text);
        std::vector<IxNode*> Contexts = ContextsOf(*Doc);
        THost Host;
        Host.Nodes = Doc->DocumentElement();
        for (const std::string& E : Texts)
            ExpectSame(Host, Contexts, E);
    }
}

// Expressions nested around the evaluator's bound and past it, and long
// chains of every operator: the same values, errors and calls, the nesting
// error included.
void ExpectSameForGenerated(const std::vector<std::string>& Texts, std::initializer_list<const char*> On)
{
    // The loop of the two tests above for texts made by the caller, on the chosen documents. Each
    // text costs two rounds over the contexts and the matching reductions, with both float
    // settings, so long texts are run on fewer documents.
    for (const char* Text : On) {
        auto Doc = Parse(Text);
        std::vector<IxNode*> Contexts = ContextsOf(*Doc);
        THost Host;
        Host.Nodes = Doc->DocumentElement();
        for (const std::string& E : Texts)
            ExpectSame(Host, Contexts, E);
    }
}

TEST(XPathProgram, DeepAndLongExpressionsGiveWhatTheReductionGives)
{
    TGenerator Generator(20261217);
    std::vector<std::string> Texts;
    // Nineteen depths with six texts each give 114 nested expressions, and the chains below add
    // 36. The depths lie close together near 85, 128 and 255, so that an off-by-one difference in
    // where the two ways refuse a nesting shows.
    for (int Levels : {4, 8, 16, 40, 84, 85, 86, 126, 127, 128, 129, 252, 253, 254, 255, 256, 257, 300, 2000})
        for (int I = 0; I < 6; ++I)
            Texts.push_back(Generator.Deep(Levels));
    for (int Terms : {50, 300, 2000})
        for (int I = 0; I < 12; ++I)
            Texts.push_back(Generator.Long(Terms));
    ExpectSameForGenerated(Texts, {Documents[0], Documents[2]});
}

// In a suite with a name of its own, so that a test filter can leave it out or pick it alone.
TEST(XPathProgramSlow, AHundredThousandLevelsAndTenThousandTerms)
{
    TGenerator Generator(20261218);
    // The braces evaluate their entries from left to right, so the nested text is drawn before the
    // chain.
    ExpectSameForGenerated({Generator.Deep(100000), Generator.Long(10000)}, {Documents[0]});
}

// XPathCompareOp answers as VarCompareOp, which copies both values, for
// every pair of kinds a comparison meets.
TEST(XPathProgram, NodeSetComparisonsAnswerAsTheVariantMachinery)
{
    auto Doc = Parse(Documents[0]);
    // The plain side of the pairs: an empty value, Null, and Booleans, numbers and texts, among
    // them texts that read as numbers or as Booleans, which is where conversion rules matter.
    std::vector<Variant> Values = {Variant(), Variant::Null(), Variant(true), Variant(false), Variant(0), Variant(1),
                                   Variant(3), Variant(2.5), Variant(-1.0), Variant("y"), Variant(""),
                                   Variant("10"), Variant("9"), Variant("true"), Variant("false"), Variant("abc")};
    // From a set with no nodes, through one with a single node, to sets with several nodes and
    // with attributes, so that comparisons over no member, one and many are met.
    for (const char* Path : {"//zz", "/r/a[1]", "//a", "//a/@v", "//@n", "//d", "/r/b/*", "//a | //c"}) {
        TxmlPath P(Doc.get(), Path);
        Values.push_back(P.AsVariant());
    }
    // Sets made from plain values, as the variant machinery makes them.
    for (const Variant& Plain : {Variant("y"), Variant(3), Variant(true), Variant()}) {
        Variant V;
        // The set belongs to V, so the pointer is good as long as V holds it. SetCompareTo gives
        // it a plain value instead of nodes.
        TxmlNodeSet* Set = VarFromNodeSet(V);
        Set->SetCompareTo(Plain);
        Values.push_back(V);
    }
    for (const Variant& A : Values)
        for (const Variant& B : Values) {
            // Pairs of two plain values are left out, as the test is about node sets. Of the 28
            // values 16 are plain, so 784 - 256 = 528 ordered pairs remain, 3168 comparisons with
            // the six operators. Each pair is met in both orders, which matters because the
            // operators and the conversions are not symmetric.
            if (!VarIsNodeSet(A) && !VarIsNodeSet(B))
                continue;
            for (TVarOp Op : {opCmpEQ, opCmpNE, opCmpLT, opCmpLE, opCmpGT, opCmpGE}) {
                SCOPED_TRACE(Describe(A) + " op " + std::to_string(Op) + " " + Describe(B));
                EXPECT_EQ(XPathCompareOp(A, B, Op), VarCompareOp(A, B, Op));
            }
        }
}
