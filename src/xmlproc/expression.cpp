/*
 * Evaluates a text formula by turning it into tokens on a vector called the heap and reducing them
 * in place until one value is left. A run goes through Tokenize, then ResolveNames, then
 * ReduceTokens, which hands a range of tokens to the reducing passes through TValuePasses and is
 * entered again for a group. These steps share the heap, the end of the current range and the
 * result fields, so one object works on one expression at a time. Variables, identifiers and
 * functions are looked up through steps that fall back on event handlers. Nesting is counted per
 * thread and tested on entry, so a text nested too deeply ends in an exception rather than a stack
 * overflow.
 */
#include "expression.h"
#include "utranslate.h"

#include "exprreduce_p.h"

#include "format.h"
#include "stackguard.h"
#include "sysutils.h"
#include "typinfo.h"
#include "ustring.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

// Groups and nested evaluations of one thread share this count.
static thread_local int NestingDepth = 0;

TExpressionNesting::TExpressionNesting()
{
    ++NestingDepth;
}

TExpressionNesting::~TExpressionNesting()
{
    --NestingDepth;
}

// The constructor has already counted this level, so exactly MaxExpressionNesting levels pass and
// the next one is refused.
bool TExpressionNesting::TooDeep() const
{
    return TooDeepNow();
}

// Counts a level without an object to give it back: the caller has to return it through Leave,
// also when an exception passes, or the thread keeps it in its count. Leave can return several
// levels at once.
void TExpressionNesting::Enter()
{
    ++NestingDepth;
}

void TExpressionNesting::Leave(int Levels)
{
    NestingDepth -= Levels;
}

// Tests the count alone, without looking at the stack as TooDeepNow does.
bool TExpressionNesting::TooManyNow()
{
    return NestingDepth > MaxExpressionNesting;
}

bool TExpressionNesting::TooDeepNow()
{
    // An evaluation may itself run inside a deep walk (a transformation):
    // it refuses only in the last stretch of stack, after the walk around
    // it had its chance to.
    return NestingDepth > MaxExpressionNesting || StackLow(TStackReserve::Nested);
}

// Shortens a text for an error message. The limit is in UTF-16 units and is converted to a byte
// offset before the cut; a text within the limit comes back whole, without the dots.
std::string ExpressionExcerpt(std::string_view Text)
{
    std::size_t Cut = Utf16ToByteOffset(Text, ExcerptLength);
    if (Cut >= Text.size())
        return std::string(Text);
    return std::string(Text.substr(0, Cut)) + "...";
}

// Open is the offset of the opening quote; the answer is the offset of the quote that ends the
// literal, or npos. A doubled quote belongs to the content: in 'a''b' the quote at 2 is followed
// by another, so the search resumes at 4 and answers 5.
std::size_t ClosingQuote(std::string_view Text, std::size_t Open, char Quote)
{
    std::size_t P = Open + 1;
    for (;;) {
        std::size_t Q = Text.find(Quote, P);
        if (Q == std::string_view::npos)
            return Q;
        if (Q + 1 < Text.size() && Text[Q + 1] == Quote) {
            P = Q + 2;
            continue;
        }
        return Q;
    }
}

constinit const TClassInfo TExpression::ClassInfo = MakeClassInfo<TExpression>("TExpression", &TPersistent::ClassInfo);

namespace {

constexpr std::size_t HeapGrowth = 16;
constexpr std::size_t ArgGrowth = 4;

using TNestingLevel = TExpressionNesting;

// The cast matters: char may be signed, and a UTF-8 byte above 127 would otherwise become a huge
// index into the set.
bool Has(const TCharClass& Class, char C)
{
    return Class.test(static_cast<unsigned char>(C));
}

void AddRange(TCharClass& Class, char First, char Last)
{
    // The loop counts in int, so a range ending at 255 still terminates; an unsigned char would
    // wrap to 0.
    for (int C = static_cast<unsigned char>(First); C <= static_cast<unsigned char>(Last); ++C)
        Class.set(static_cast<std::size_t>(C));
}

// The text of a literal between its quotes, with doubled quotes of either
// kind made single.
std::string Unquote(std::string_view Inner)
{
    std::string Result;
    Result.reserve(Inner.size());
    for (std::size_t I = 0; I < Inner.size(); ++I) {
        char C = Inner[I];
        Result += C;
        // Either kind of quote is halved, whichever one delimits the literal: the content a""b
        // becomes a"b even between single quotes.
        if ((C == '\'' || C == '"') && I + 1 < Inner.size() && Inner[I + 1] == C)
            ++I;
    }
    return Result;
}

// A number text with "." as decimal separator whatever the locale.
double DotFloat(std::string_view Text)
{
    double D = 0;
    auto [End, Ec] = std::from_chars(Text.data(), Text.data() + Text.size(), D);
    // The whole text has to be consumed. For "1e" the conversion stops after the 1, so the text is
    // refused rather than read as 1.
    if (Ec != std::errc() || End != Text.data() + Text.size())
        throw EConvertError(Format("'%s' is not a valid floating point value", {ExpressionExcerpt(Text)}));
    return D;
}

// The end of a number starting at Pos: digits, "." and exponent letters.
// Answers false at a second point or exponent letter, with Pos on it.
bool ScanNumber(std::string_view Text, std::size_t& Pos, bool& Point, bool& Exponent)
{
    Point = Exponent = false;
    for (; Pos < Text.size(); ++Pos) {
        char C = Text[Pos];
        if (IsAsciiDigit(C))
            continue;
        if (C == '.') {
            if (Point)
                return false;
            Point = true;
            continue;
        }
        if (C == 'e' || C == 'E') {
            if (Exponent)
                return false;
            Exponent = true;
            continue;
        }
        break;
    }
    return true;
}

bool IsWhiteSpace(char C)
{
    return C == '\t' || C == '\n' || C == '\r' || C == ' ';
}

} // namespace

// The character sets drive the scanner. Room for the first tokens and arguments is made here;
// later growth happens on demand.
TExpression::TExpression()
{
    GrowHeap();
    GrowArgs();
    fWhiteSpaceChars.set('\t');
    fWhiteSpaceChars.set('\n');
    fWhiteSpaceChars.set('\r');
    fWhiteSpaceChars.set(' ');
    AddRange(fIdenFirstChars, 'A', 'Z');
    AddRange(fIdenFirstChars, 'a', 'z');
    fIdenFirstChars.set('_');
    // Copied before the digits are added, so a digit can continue an identifier but not begin one:
    // a leading digit starts a number.
    fIdenAllChars = fIdenFirstChars;
    AddRange(fIdenAllChars, '0', '9');
    fVariableAllChars = fIdenAllChars;
}

TExpression::~TExpression() = default;

// ---------------------------------------------------------------- evaluation

Variant TExpression::EvalVariant(std::string_view s)
{
    SetExpression(s);
    Tokenize();
    EvaluateTokens();
    return ResVal;
}

// A null result counts as 0 here and in EvalInteger, as false in EvalBoolean and as the empty text
// in EvalString.
double TExpression::EvalFloat(std::string_view s)
{
    Variant V = EvalVariant(s);
    return V.IsNull() ? 0 : ToFloat(V);
}

bool TExpression::EvalBoolean(std::string_view s)
{
    Variant V = EvalVariant(s);
    return V.IsNull() ? false : V.AsInteger() != 0;
}

std::int32_t TExpression::EvalInteger(std::string_view s)
{
    Variant V = EvalVariant(s);
    return V.IsNull() ? 0 : V.AsInteger();
}

std::string TExpression::EvalString(std::string_view s)
{
    Variant V = EvalVariant(s);
    return V.IsNull() ? std::string() : V.AsString();
}

// Reads a lone literal without tokens or heap, and answers true only when nothing but white space
// surrounds it. On false, value may already have been written: for 'a' + 'b' it holds a when the
// "+" is met. A signed number such as -5 is not a literal here and answers false, while an
// unclosed quote raises an exception.
bool TExpression::EvalConstantExpression(std::string_view Expression, Variant& value)
{
    std::size_t Pos = 0;
    while (Pos < Expression.size() && IsWhiteSpace(Expression[Pos]))
        ++Pos;
    if (Pos == Expression.size())
        return false;
    char C = Expression[Pos];
    if (C == '\'' || C == '"') {
        std::size_t Close = ClosingQuote(Expression, Pos, C);
        if (Close == std::string_view::npos)
            throw Exception(Format("Expression : %s Missing end of string %s", {ExpressionExcerpt(Expression), C}));
        value = Unquote(Expression.substr(Pos + 1, Close - Pos - 1));
        Pos = Close + 1;
    }
    else if (IsAsciiDigit(C)) {
        std::size_t Start = Pos;
        bool Point = false, Exponent = false;
        if (!ScanNumber(Expression, Pos, Point, Exponent))
            return false;
        std::string_view Text = Expression.substr(Start, Pos - Start);
        if (Point || Exponent) {
            double D = 0;
            auto [End, Ec] = std::from_chars(Text.data(), Text.data() + Text.size(), D);
            if (Ec != std::errc() || End != Text.data() + Text.size())
                return false;
            value = D;
        }
        else
            value = StrToInt(Text);
    }
    else
        return false;
    while (Pos < Expression.size() && IsWhiteSpace(Expression[Pos]))
        ++Pos;
    // Anything after the literal makes this an expression to be evaluated, not a constant.
    return Pos == Expression.size();
}

namespace {

struct TBrackets
{
    int Deepest = 0;            // the deepest nesting of "(" and "["
    std::size_t ReadAgain = 0;  // each character times the "[" levels around it
};

// The brackets of Text outside literals, counted up to just past Bound
// levels or MaxPredicateTextAgain characters read again: the reading stops
// there.
TBrackets BracketsOf(std::string_view Text, int Bound)
{
    // For a[b[c]] the characters from b on count 1, 1, 2, 2 and 1, so ReadAgain ends at 7 and
    // Deepest at 2. Round brackets add to the depth but not to ReadAgain.
    TBrackets R;
    int Depth = 0;
    std::size_t Predicates = 0;
    for (std::size_t P = 0; P < Text.size(); ++P) {
        R.ReadAgain += Predicates;
        if (R.ReadAgain > MaxPredicateTextAgain)
            return R;
        switch (Text[P]) {
        case '[':
            ++Predicates;
            [[fallthrough]];
        case '(':
            R.Deepest = std::max(R.Deepest, ++Depth);
            if (R.Deepest > Bound)
                return R;
            break;
        case ']':
            // The count is unsigned: an unmatched "]" has to leave it at 0, as a wrapped count
            // would make ReadAgain exceed its limit at once.
            Predicates -= Predicates > 0;
            [[fallthrough]];
        case ')':
            // Held at 0 so that stray closing brackets at the front cannot offset later opening
            // ones and hide real nesting. Whether the kinds of bracket match is not checked here.
            Depth = std::max(Depth - 1, 0);
            break;
        case '"':
        case '\'': {
            std::size_t Close = ClosingQuote(Text, P, Text[P]);
            // An unclosed literal ends the count without an error; the scanner reports it with its
            // position.
            if (Close == std::string_view::npos)
                return R;
            // The opening quote was counted at the top of the loop; this adds the remaining
            // characters up to and including the closing quote, which the jump to Close skips.
            R.ReadAgain += Predicates * (Close - P);
            P = Close;
            break;
        }
        default:
            break;
        }
    }
    return R;
}

} // namespace

void TExpression::Tokenize()
{
    // The tokens of the previous expression are emptied first, which releases the values they
    // hold.
    for (std::size_t I = 0; I < Index; ++I)
        Heap[I] = toperator();
    Index = 0;
    fRangeEnd = 0;
    fPosition = 0;
    // The trimmed text replaces the original, so positions in error messages count from the first
    // character that is not blank.
    SetExpression(Trim(fExpression));
    if (fExpression.empty())
        RaiseErrorAt("Expression vide");
    // Each bracket level costs an evaluation level at least, and a predicate
    // reads its own text again: a text nested past the bound, or whose
    // predicates would read too much again, is refused here, before its
    // levels cost their copies.
    const TBrackets Brackets = BracketsOf(fExpression, MaxExpressionNesting);
    if (Brackets.Deepest > MaxExpressionNesting)
        RaiseError(Format(TranslateString("Expression imbriquée sur plus de %d niveaux."), {MaxExpressionNesting}));
    if (Brackets.ReadAgain > MaxPredicateTextAgain)
        RaiseError(
            Format(TranslateString("Expression trop grande : ses prédicats imbriqués relisent plus de %d Mo de texte."),
                   {static_cast<long long>(MaxPredicateTextAgain >> 20)}));
    // Puts nothing on the heap. It only resets fLast, so that TokenAdded does not take the last
    // token of the previous text for the one before the first.
    AddToken(ekStart, Variant(0));
    // A view into fExpression: the expression must not be replaced until the loop is over.
    const std::string_view Text = fExpression;
    while (fPosition < Text.size()) {
        std::size_t Start = fPosition;
        // The scanner advances fPosition itself, so an error raised while scanning reports the
        // place it had reached.
        std::int32_t Kind = NextToken(fPosition, Text);
        std::string_view Token = Text.substr(Start, fPosition - Start);
        switch (Kind) {
        case 0:
            RaiseErrorAt("token not recognized");
        case 1:
            AddToken(ekInteger, Variant(StrToInt(Token)));
            break;
        case 2:
            AddToken(ekFloat, Variant(DotFloat(Token)));
            break;
        case 3:
            AddToken(ekString, Variant(Unquote(Token.substr(1, Token.size() - 2))));
            break;
        case 5: {
            // A word is first tried as an operator such as div or and, then as true or false in
            // whatever case, and only then becomes a name to look up.
            std::int32_t Code = OperatorCode(Token);
            if (Code == ocNone) {
                if (SameText(Token, "true") || SameText(Token, "false"))
                    AddToken(ekBoolean, Variant(SameText(Token, "true")));
                else
                    AddToken(ekIdentifier, Variant(Token));
            }
            else if (Code == ocMultiply && Index == 0)
                AddToken(ekIdentifier, Variant(Token));
            else
                AddToken(ekOperator, Variant(Code));
            break;
        }
        case 6:
            AddToken(ekOperator, Variant(OperatorCode(Token)));
            break;
        case 7:
            AddToken(ekInteger, Variant(Token.size() > 1 && (Token[1] == 'T' || Token[1] == 't')));
            break;
        case 8:
            // The name is kept as scanned, so a call written $f(...) looks up "$f", whereas a
            // variable loses its "$" below.
            AddToken(ekFunction, Variant(Token));
            break;
        case 10:
            AddToken(ekVariable, Variant(Token.substr(1)));
            break;
        // Blanks leave no token and do not touch fLast, so TokenAdded sees the last real token as
        // the previous one.
        case 98:
            break;
        default:
            RaiseErrorAt(Format("Token %s not recognized", {ExpressionExcerpt(Token)}));
        }
    }
    TokensReady();
}

// Works on the tokens already on the heap and consumes them. The caller's text is not scanned
// again, so tokens to be evaluated more than once have to be saved first and restored before each
// run.
void TExpression::EvaluateTokens()
{
    TNestingLevel Level;
    if (Level.TooDeep())
        RaiseError(Format(TranslateString("Expression imbriquée sur plus de %d niveaux."), {MaxExpressionNesting}));
    ResolveNames();
    const std::size_t End = ReduceTokens(0, Index);
    for (std::size_t I = End; I < Index; ++I)
        Heap[I] = toperator();
    Index = End;
    // Two or more values remain that no operator joined. An empty range gives lastindex 0 and
    // passes, with an empty result.
    if (lastindex >= 2) {
        TraceTokens();
        RaiseError(" Evaluation failed");
    }
}

// Runs once over the flat heap before any reduction, so names inside groups and in both operands
// of a logical operator are looked up even if their value does not affect the result. The type
// stays ekIdentifier or ekVariable while the value is replaced: a second run over the same tokens
// would take the values for names.
void TExpression::ResolveNames()
{
    for (std::size_t I = 0; I < Index; ++I) {
        // T refers into Heap, so a lookup must not add tokens to this object: growing the heap may
        // move it.
        toperator& T = Heap[I];
        if (T.Typ == ekIdentifier)
            T.value = GetIdentifier(T.value.AsString());
        else if (T.Typ == ekVariable)
            T.value = GetVariable(T.value.AsString());
    }
}

// The passes on the values themselves.
class TExpression::TValuePasses
{
public:
    explicit TValuePasses(TExpression& Owner) : E(Owner) {}

    std::size_t RangeEnd() const { return E.fRangeEnd; }
    void SetRangeEnd(std::size_t End) { E.fRangeEnd = End; }
    std::int32_t CodeAt(std::size_t P) const { return E.CodeAt(P); }
    bool IsOperator(std::size_t P) const { return E.IsOperator(P); }
    bool IsFunction(std::size_t P) const { return E.Heap[P].Typ == ekFunction; }
    void Keep(std::size_t From, std::size_t& To) { E.Keep(From, To); }
    void Lift(std::size_t From, std::size_t To)
    {
        E.Heap[To] = std::move(E.Heap[From]);
        E.Heap[From].Typ = ekStart;
    }
    void Spend(std::size_t P, std::size_t Count) { E.Spend(P, Count); }
    std::size_t Closing(std::size_t Open) const { return E.FClosing[Open]; }

    std::size_t ReduceGroup(std::size_t Start, std::size_t End, bool Function)
    {
        // ReduceTokens takes this flag and clears it on entry, so it holds for this group alone.
        E.FWantArgs = Function;
        return E.ReduceTokens(Start, End);
    }

    [[noreturn]] void Refuse(TReduceFault Fault, std::int32_t Code)
    {
        switch (Fault) {
        case TReduceFault::rfClosingMissing:
            E.RaiseError("Closing ) missing");
        case TReduceFault::rfGroupNotReduced:
            E.TraceTokens();
            E.RaiseError(" Evaluation failed");
        case TReduceFault::rfInvalidOperator:
            break;
        }
        E.RaiseInvalidOperator(Code);
    }

    // The arguments must be in ArgValues and ArgCount before this. The result overwrites the token
    // of the function name, which then stands for the value of the call.
    void Call(std::size_t Name)
    {
        Variant Result = E.CallFunction(E.Heap[Name].value.AsString());
        E.Heap[Name].value = std::move(Result);
        E.Heap[Name].Typ = E.ResTyp;
    }

    toperator TakeGroup()
    {
        // ResVal is moved out, so this has to follow the reduction of the group directly. The type
        // is taken before GroupValue runs, so that step can change the value but not the type.
        toperator Value{E.ResTyp, std::move(E.ResVal)};
        E.GroupValue(Value.value);
        return Value;
    }

    void Put(std::size_t At, toperator&& Value) { E.Heap[At] = std::move(Value); }

    void Unary(std::int32_t Code, std::size_t Operand)
    {
        // Any code other than ocNot negates. The result replaces the operand in its own token.
        Variant& V = E.Heap[Operand].value;
        V = Code == ocNot ? VarNot(V) : -V;
    }

    // With no left operand to work on, the operator's own token is emptied and PathOperator fills
    // it. StepPrefix does the same and passes the operand as the right side.
    void PathPrefix(std::int32_t Code, std::size_t Own)
    {
        toperator& T = Emptied(Own);
        E.PathOperator(Code, T.value);
    }

    void StepPrefix(std::int32_t Code, std::size_t Own, std::size_t Operand)
    {
        toperator& T = Emptied(Own);
        E.StepOperator(Code, T.value, E.Heap[Operand].value);
    }

    void Path(std::int32_t Code, std::size_t Left) { E.PathOperator(Code, E.Heap[Left].value); }

    void Step(std::int32_t Code, std::size_t Left, std::size_t Right)
    {
        E.StepOperator(Code, E.Heap[Left].value, E.Heap[Right].value);
    }

    void Binary(std::int32_t Code, std::size_t Left, std::size_t Right)
    {
        E.ApplyBinary(Code, E.Heap[Left].value, E.Heap[Right].value);
    }

    void Compare(std::int32_t Code, std::size_t Left, std::size_t Right)
    {
        E.CompareValues(Code, E.Heap[Left].value, E.Heap[Right].value);
    }

    void BeginArguments() { E.ArgCount = 0; }

    // Number is the zero-based place of the argument. An omitted one arrives as NoToken and is
    // stored empty, which also wipes what an earlier call left there. A present value is moved off
    // the heap.
    void Argument(std::size_t Number, std::size_t Value)
    {
        while (Number >= E.ArgValues.size())
            E.GrowArgs();
        if (Value == NoToken) {
            E.ArgValues[Number] = Variant();
            E.ArgTypes[Number] = ekStart;
            return;
        }
        E.ArgValues[Number] = std::move(E.Heap[Value].value);
        E.ArgTypes[Number] = E.Heap[Value].Typ;
    }

    void EndArguments(std::size_t Start, std::size_t Commas, bool WantArgs)
    {
        // An empty range has no first argument: ArgCount keeps the 0 set by BeginArguments.
        if (E.fRangeEnd <= Start)
            return;
        toperator& First = E.Heap[Start];
        // The kind comes from the value because a resolved name still carries the type of a name.
        First.Typ = SetResultKind(First.value);
        E.ArgTypes[0] = First.Typ;
        // In f(1, 2, 3) there are two commas and thus three arguments. An empty first value makes
        // the count 0 whatever the commas say.
        E.ArgCount = First.value.IsEmpty() ? 0 : static_cast<int>(Commas) + 1;
        // Only a function reads its arguments: a plain group need not copy
        // its value, and a function's text moves over (its group goes).
        if (WantArgs) {
            if (First.value.UnicodeText())
                E.ArgValues[0] = std::move(First.value);
            else
                E.ArgValues[0] = First.value;
        }
    }

private:
    // An operator in prefix position: its own token, emptied, takes the value.
    toperator& Emptied(std::size_t P)
    {
        toperator& T = E.Heap[P];
        T.value.Clear();
        T.Typ = ekPrefixValue;
        return T;
    }

    TExpression& E;
};

// Reduces the tokens from start up to end and leaves the outcome in ResVal and ResTyp. Returns the
// new end of the range: start + 1 when a single value is left, start when nothing is. It is
// entered again through ReduceGroup for a group, so the state of the enclosing range is saved and
// put back.
std::size_t TExpression::ReduceTokens(std::size_t start, std::size_t end)
{
    TNestingLevel Level;
    if (Level.TooDeep())
        RaiseError(Format(TranslateString("Expression imbriquée sur plus de %d niveaux."), {MaxExpressionNesting}));
    // The outermost range matches the parentheses of all it holds, once.
    struct TReducing
    {
        bool& Flag;
        bool Was;
        // Restored by a destructor so that an exception clears the flag as well. Otherwise the
        // next evaluation would take itself for an inner range and use the closing positions of an
        // older expression.
        ~TReducing() { Flag = Was; }
    } Reducing{FReducing, std::exchange(FReducing, true)};
    // Inner ranges rely on the positions in FClosing, which stay valid because a reduction does
    // not shift what lies behind its range.
    if (!Reducing.Was)
        MatchGroups(start, end, [this](std::size_t P) { return CodeAt(P); }, FClosing, FOpenGroups);
    // Read and cleared in one step, before the passes can enter an inner group that would inherit
    // it.
    bool WantArgs = std::exchange(FWantArgs, false);
    std::size_t Outer = fRangeEnd;
    fRangeEnd = end;
    TValuePasses Passes(*this);
    TReducePasses<TValuePasses>::Run(Passes, start, WantArgs);
    if (fRangeEnd > start) {
        // A value left alone is not needed on the heap any more: it moves
        // (a node set is not copied); otherwise the failure trace shows it.
        if (fRangeEnd == start + 1)
            ResVal = std::move(Heap[start].value);
        else
            ResVal = Heap[start].value;
        ResTyp = Heap[start].Typ;
    }
    else {
        ResVal = Variant();
        ResTyp = ekStart;
    }
    // An inner range writes this too, but the outermost one finishes last, so EvaluateTokens sees
    // the count for the whole expression.
    lastindex = fRangeEnd;
    std::size_t NewEnd = fRangeEnd;
    // What the range gave up stays as spent tokens from NewEnd to end: the
    // enclosing range steps over them and nothing behind them moves.
    fRangeEnd = Outer;
    return NewEnd;
}

// A token that is not an operator gives ocNone, so a pass can compare codes at a position without
// testing the type first.
std::int32_t TExpression::CodeAt(std::size_t position) const
{
    const toperator& T = Heap[position];
    return T.Typ == ekOperator ? T.value.AsInteger() : ocNone;
}

// The passes (exprreduce_p.h) move the tokens they keep down and clear the
// ones they consume.

void TExpression::Spend(std::size_t position, std::size_t count)
{
    for (std::size_t I = position; I < position + count; ++I) {
        toperator& T = Heap[I];
        T.Typ = ekStart;
        if (!T.value.IsEmpty())
            T.value.Clear();
    }
}

void TExpression::Keep(std::size_t from, std::size_t& to)
{
    // The source runs ahead of the destination once tokens have been consumed. While both are
    // equal nothing is moved, as moving a token onto itself could lose its value, but the
    // destination still advances.
    if (from != to) {
        // What stays behind is spent: its value moved with the token.
        Heap[to] = std::move(Heap[from]);
        Heap[from].Typ = ekStart;
    }
    ++to;
}


// The result replaces Left. A code without a case goes to SetOperator, which does nothing in this
// class and so leaves Left as the result.
void TExpression::ApplyBinary(std::int32_t Code, Variant& Left, const Variant& Right)
{
    switch (Code) {
    case ocPower:
        // Computed through logarithms, so the base has to be positive: 2 and 3 give exp(0.693 *
        // 3), about 8, always as a float.
        Left = Variant(std::exp(std::log(ToFloat(Left)) * ToFloat(Right)));
        break;
    case ocMultiply:
        Multiply(Left, Right);
        break;
    case ocDivide:
        try {
            Divide(Left, Right);
        }
        catch (const EMathError&) {
            // Divide throws on a zero divisor before it assigns, so the handler receives the
            // dividend in Left, and what it leaves there is the result. Without a handler the
            // exception goes on to the caller.
            if (!OnFloatError)
                throw;
            OnFloatError(this, Left);
        }
        break;
    case ocModulo:
        Modulo(Left, Right);
        break;
    case ocAdd:
        Add(Left, Right);
        break;
    case ocSubtract:
        Subtract(Left, Right);
        break;
    case ocAnd:
        LogicalAnd(Left, Right);
        break;
    case ocOr:
        LogicalOr(Left, Right);
        break;
    case ocXor:
        LogicalXor(Left, Right);
        break;
    default:
        SetOperator(Code, Left, Right);
        break;
    }
}

void TExpression::CompareValues(std::int32_t Code, Variant& Left, const Variant& Right)
{
    const bool Result = Compared(Code, Left, Right);
    Left = Variant(Result);
}

bool TExpression::Compared(std::int32_t Code, const Variant& Left, const Variant& Right)
{
    bool Result = false;
    switch (Code) {
    case ocEqual:
        if (Left.VarType() == varUString) {
            // A prefix match: 'abc' = 'ab' and 'abc' = '' hold.
            std::string Prefix = VarToStr(Right);
            // The rule is one-sided: 'ab' = 'abc' does not hold. The right side is made text
            // first, so a text 12 on the left equals the number 1. Exact equality is ocSame, which
            // skips this rule.
            Result = Prefix.empty() || Left.AsString().starts_with(Prefix);
        }
        else
            Result = CompareOp(Left, Right, opCmpEQ);
        break;
    case ocSame:
        Result = CompareOp(Left, Right, opCmpEQ);
        break;
    case ocContains:
        Result = Pos(VarToStr(Left), VarToStr(Right)) != std::string::npos;
        break;
    case ocNotEqual:
        Result = CompareOp(Left, Right, opCmpNE);
        break;
    case ocLess:
        Result = CompareOp(Left, Right, opCmpLT);
        break;
    case ocGreater:
        Result = CompareOp(Left, Right, opCmpGT);
        break;
    case ocLessEqual:
        Result = CompareOp(Left, Right, opCmpLE);
        break;
    default:
        // Serves ocGreaterEqual and also any code without a case, so a new comparison needs a case
        // of its own.
        Result = CompareOp(Left, Right, opCmpGE);
        break;
    }
    return Result;
}

bool TExpression::CompareOp(const Variant& Left, const Variant& Right, TVarOp Op)
{
    return VarCompareOp(Left, Right, Op);
}

void TExpression::RaiseInvalidOperator(std::int32_t code) const
{
    RaiseError(Format("Invalid binary operator %s", {OperatorText(code)}));
}

// Empty and null both give ekStart, the type a spent token has. A type without a case, such as a
// boolean, gives ekOther.
std::int32_t TExpression::SetResultKind(const Variant& v)
{
    switch (v.VarType()) {
    case varEmpty:
    case varNull:
        return ekStart;
    case varSmallint:
    case varInteger:
    case varByte:
        return ekInteger;
    case varSingle:
    case varDouble:
    case varCurrency:
        return ekFloat;
    case varDate:
        return ekDate;
    case varString:
    case varUString:
    case varOleStr:
        return ekString;
    default:
        return ekOther;
    }
}

// ---------------------------------------------------------------- the heap

void TExpression::GrowHeap()
{
    // Resizing may move the tokens, so a reference into Heap must not be kept across a call that
    // can add one.
    Heap.resize(Heap.size() + HeapGrowth);
}

void TExpression::GrowArgs()
{
    // Both vectors grow together, so an index valid in one is valid in the other.
    ArgTypes.resize(ArgTypes.size() + ArgGrowth);
    ArgValues.resize(ArgValues.size() + ArgGrowth);
}

// Start and white-space tokens only update fLast and take no place on the heap.
void TExpression::AddToken(std::int32_t kind, Variant value)
{
    if (Index >= Heap.size())
        GrowHeap();
    if (kind != ekStart && kind != ekWhiteSpace) {
        std::size_t At = Index;
        Heap[At].Typ = kind;
        Heap[At].value = value;
        // Called before the token is counted, so Index is still its position. The step may alter
        // the token on the heap, while fLast keeps the kind and value as scanned.
        TokenAdded(fLast, Heap[At]);
        ++Index;
    }
    fLast.Typ = kind;
    fLast.value = std::move(value);
}

void TExpression::InsertToken(std::size_t after, std::int32_t kind, Variant value)
{
    if (Index >= Heap.size())
        GrowHeap();
    // Shifts from the top down so that no token is overwritten before it has moved. With 3 tokens
    // and after = 0, token 2 goes to 3, token 1 to 2, and the new one lands at 1. The range end is
    // not adjusted.
    for (std::size_t I = Index; I > after + 1; --I)
        Heap[I] = std::move(Heap[I - 1]);
    Heap[after + 1].Typ = kind;
    Heap[after + 1].value = std::move(value);
    ++Index;
}

void TExpression::DeleteTokens(std::size_t position, std::size_t count)
{
    // With 5 tokens, position 1 and count 2, tokens 3 and 4 move to 1 and 2, the two places behind
    // them are emptied and Index becomes 3. The deleted tokens have to lie within the current
    // range, since its end moves back by the full count.
    for (std::size_t I = position; I + count < Index; ++I)
        Heap[I] = std::move(Heap[I + count]);
    for (std::size_t I = Index - count; I < Index; ++I)
        Heap[I] = toperator();
    Index -= count;
    fRangeEnd -= count;
}

void TExpression::SaveTokens(std::vector<toperator>& Dest) const
{
    Dest.assign(Heap.begin(), Heap.begin() + static_cast<std::ptrdiff_t>(Index));
}

// Copies, so the saved tokens can be restored again for another evaluation. The text is not part
// of what is saved: an error message still quotes the current fExpression.
void TExpression::RestoreTokens(const std::vector<toperator>& Source)
{
    while (Heap.size() < Source.size())
        GrowHeap();
    std::copy(Source.begin(), Source.end(), Heap.begin());
    for (std::size_t I = Source.size(); I < Index; ++I)
        Heap[I] = toperator();
    Index = Source.size();
    fRangeEnd = 0;
}

void TExpression::TraceTokens()
{
    if (!OnTrace)
        return;
    for (std::size_t I = 0; I < Index; ++I)
        OnTrace(this, static_cast<int>(I), Heap[I].Typ, Heap[I].value);
}

void TExpression::RaiseError(std::string_view message) const
{
    throw Exception(Format("Error in %s : %s", {ExpressionExcerpt(fExpression), message}));
}

void TExpression::RaiseErrorAt(std::string_view message) const
{
    std::size_t At = std::min(fPosition, fExpression.size());
    // Counted in UTF-16 units from 1. For "1 + #" the scan stops at offset 4, so the message gives
    // position 5 and quotes "#" as the rest.
    int Position = static_cast<int>(Utf16Length(std::string_view(fExpression).substr(0, At))) + 1;
    throw Exception(Format("Error in %s at %d (%s) : %s",
                           {ExpressionExcerpt(fExpression), Position,
                            ExpressionExcerpt(std::string_view(fExpression).substr(At)), message}));
}

// ---------------------------------------------------------------- virtual steps

Variant TExpression::GetVariable(const std::string& name)
{
    Variant Value;
    // Assumed missing until the request clears it, so without a handler the name is reported as
    // not found. GetIdentifier and CallFunction follow the same rule.
    bool NotFound = true;
    RequestVariable(name, Value, NotFound);
    if (NotFound)
        RaiseError(Format("Variable $%s not found", {ExpressionExcerpt(name)}));
    return Value;
}

Variant TExpression::GetIdentifier(const std::string& name)
{
    Variant Value;
    bool NotFound = true;
    RequestIdentifier(name, Value, NotFound);
    if (NotFound)
        RaiseError(Format("Identifier %s not found", {ExpressionExcerpt(name)}));
    return Value;
}

Variant TExpression::CallFunction(const std::string& name)
{
    Variant Value;
    bool NotFound = true;
    RequestFunction(name, Value, NotFound);
    if (NotFound)
        RaiseError(Format("function %s() not found", {ExpressionExcerpt(name)}));
    return Value;
}

void TExpression::TokensReady()
{
    TraceTokens();
}

void TExpression::TokenAdded(const toperator&, toperator&) {}

void TExpression::SetExpression(std::string_view text)
{
    fExpression = text;
}

void TExpression::PathOperator(std::int32_t, Variant&) {}

void TExpression::GroupValue(Variant&) {}

void TExpression::StepOperator(std::int32_t, Variant&, const Variant&) {}

void TExpression::SetOperator(std::int32_t, Variant&, const Variant&) {}

bool TExpression::ToBoolean(const Variant& v)
{
    return v.AsBoolean();
}

double TExpression::ToFloat(const Variant& v)
{
    return v.AsDouble();
}

std::int32_t TExpression::ToInteger(const Variant& v)
{
    return v.AsInteger();
}

void TExpression::Subtract(Variant& left, const Variant& right)
{
    // Arithmetic goes through floats: the result is a float even for two integers, and Add sums
    // numbers rather than joining texts.
    left = Variant(ToFloat(left) - ToFloat(right));
}

void TExpression::Add(Variant& left, const Variant& right)
{
    left = Variant(ToFloat(left) + ToFloat(right));
}

void TExpression::Modulo(Variant& left, const Variant& right)
{
    std::int32_t Divisor = ToInteger(right);
    // A zero divisor gives 0 and raises nothing, unlike Divide.
    if (Divisor == 0) {
        left = Variant(0);
        return;
    }
    // In 64 bits, so that the lowest integer mod -1 gives 0 instead of trapping.
    std::int64_t Dividend = ToInteger(left);
    // The sign follows the dividend: -7 mod 3 is -1.
    left = Variant(static_cast<std::int32_t>(Dividend % Divisor));
}

void TExpression::Divide(Variant& left, const Variant& right)
{
    double Divisor = ToFloat(right);
    // Tested beforehand because a floating-point division by zero would normally yield an infinity
    // or NaN without an exception, and ApplyBinary relies on one to call its handler.
    if (Divisor == 0)
        throw EZeroDivide("Floating point division by zero");
    left = Variant(ToFloat(left) / Divisor);
}

void TExpression::Multiply(Variant& left, const Variant& right)
{
    left = Variant(ToFloat(left) * ToFloat(right));
}

void TExpression::LogicalAnd(Variant& left, const Variant& right)
{
    // Both operands are already computed at this point; a false left side only spares the
    // conversion of the right one. LogicalOr does likewise for a true left side.
    left = Variant(ToBoolean(left) && ToBoolean(right));
}

void TExpression::LogicalXor(Variant& left, const Variant& right)
{
    bool A = ToBoolean(left), B = ToBoolean(right);
    left = Variant(A != B);
}

void TExpression::LogicalOr(Variant& left, const Variant& right)
{
    left = Variant(ToBoolean(left) || ToBoolean(right));
}

void TExpression::RequestVariable(const std::string& name, Variant& value, bool& notFound)
{
    if (OnRequestVariable)
        notFound = !OnRequestVariable(this, name, value);
}

void TExpression::RequestIdentifier(const std::string& name, Variant& value, bool& notFound)
{
    if (OnRequestIdentifier)
        notFound = !OnRequestIdentifier(this, name, value);
}

void TExpression::RequestFunction(const std::string& name, Variant& value, bool& notFound)
{
    // ArgValues grows in steps and may hold more entries than the call has arguments, some from
    // earlier calls: the handler has to go by ArgCount.
    if (OnRequestFunction)
        notFound = !OnRequestFunction(this, name, ArgCount, ArgValues, value);
}

// ---------------------------------------------------------------- scanner

std::size_t TExpression::ScanVariable(std::string_view text, std::size_t pos)
{
    std::size_t P = pos + 1;
    // The first character of the name is taken whatever it is (a whole
    // UTF-8 sequence); a "$" at the end names the empty variable.
    if (P < text.size()) {
        ++P;
        // Steps over UTF-8 continuation bytes, whose top two bits are 10, so the name does not
        // split a character.
        while (P < text.size() && (static_cast<unsigned char>(text[P]) & 0xC0) == 0x80)
            ++P;
    }
    while (P < text.size() && Has(fVariableAllChars, text[P]))
        ++P;
    return P;
}

std::int32_t TExpression::ScanIdentifier(std::string_view text, std::size_t pos, std::size_t& newPos)
{
    std::size_t P = pos + 1;
    while (P < text.size() && Has(fIdenAllChars, text[P]))
        ++P;
    newPos = P;
    // Only a parenthesis directly after the word makes it a function, and this is decided before
    // operators are recognised: not(x) is a call of "not", while not (x) applies the operator.
    return P < text.size() && text[P] == '(' ? 8 : 5;
}

void TExpression::ScanString(std::size_t& pos, std::string_view text, char quote)
{
    // On failure pos is still on the opening quote, so the error message quotes the unclosed
    // literal from its start.
    std::size_t Close = ClosingQuote(text, pos, quote);
    if (Close == std::string_view::npos)
        RaiseErrorAt(Format("Expression : Missing end of string %s", {quote}));
    pos = Close + 1;
}

// Moves pos past one token and returns its kind as Tokenize reads it: 1 integer, 2 float, 3
// string, 5 word, 6 symbol, 8 function, 10 variable, 98 blanks. For 0, an unknown character, pos
// stays in place so that the error points at it.
std::int32_t TExpression::NextToken(std::size_t& pos, std::string_view text)
{
    char C = text[pos];
    if (Has(fWhiteSpaceChars, C)) {
        while (pos < text.size() && Has(fWhiteSpaceChars, text[pos]))
            ++pos;
        return 98;
    }
    if (Has(fIdenFirstChars, C))
        return ScanIdentifier(text, pos, pos);
    switch (C) {
    case '$':
        pos = ScanVariable(text, pos);
        return pos < text.size() && text[pos] == '(' ? 8 : 10;
    case '!':
        if (pos + 1 >= text.size() || text[pos + 1] != '=')
            RaiseErrorAt("= expected after !");
        pos += 2;
        return 6;
    case '"':
    case '\'':
        ScanString(pos, text, C);
        return 3;
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case '-':
    case '=':
    case '|':
        ++pos;
        return 6;
    case '<':
    case '>':
        ++pos;
        // Accepts "<=", ">=" and "<>"; the reverse pair "><" is read as two tokens.
        if (pos < text.size() && (text[pos] == '=' || (C == '<' && text[pos] == '>')))
            ++pos;
        return 6;
    default:
        break;
    }
    // A number has to begin with a digit: .5 is not recognised, and -5 is an operator followed by
    // a number.
    if (!IsAsciiDigit(C))
        return 0;
    bool Point = false, Exponent = false;
    if (!ScanNumber(text, pos, Point, Exponent)) {
        // The scan stopped on the offending character, so in 1.2.3 the error is reported at
        // position 4, the second point.
        if (text[pos] == '.')
            RaiseErrorAt("Se esperaba un d\xC3\xADgito y se ley\xC3\xB3 un punto (.)");
        RaiseErrorAt("Se esperaba un d\xC3\xADgito y se ley\xC3\xB3 una 'e' ");
    }
    return Point || Exponent ? 2 : 1;
}

std::int32_t TExpression::OperatorCode(std::string_view text)
{
    struct TEntry { std::string_view Text; std::int32_t Code; };
    static constexpr TEntry Symbols[] = {
        {"+", ocAdd}, {"-", ocSubtract}, {"*", ocMultiply}, {"=", ocEqual}, {"(", ocOpen},
        {")", ocClose}, {"<", ocLess}, {">", ocGreater}, {"!=", ocNotEqual}, {"<>", ocNotEqual},
        {"<=", ocLessEqual}, {">=", ocGreaterEqual}, {",", ocComma}};
    static constexpr TEntry Words[] = {
        {"div", ocDivide}, {"mod", ocModulo}, {"and", ocAnd}, {"not", ocNot}, {"or", ocOr}, {"xor", ocXor}};
    // Symbols have to match exactly, while the words below match in any case. ocNone tells
    // Tokenize that a word is not an operator.
    for (const TEntry& E : Symbols)
        if (E.Text == text)
            return E.Code;
    for (const TEntry& E : Words)
        if (SameText(E.Text, text))
            return E.Code;
    return ocNone;
}

// Used for error messages. Both spellings of "not equal" share one code, so "<>" is reported as
// "!="; a code without a text, such as that of a parenthesis, appears as its number.
std::string TExpression::OperatorText(std::int32_t code) const
{
    switch (code) {
    case ocAdd: return "+";
    case ocSubtract: return "-";
    case ocMultiply: return "*";
    case ocDivide: return "div";
    case ocEqual: return "=";
    case ocModulo: return "mod";
    case ocPower: return "Exp";
    case ocLess: return "<";
    case ocGreater: return ">";
    case ocNotEqual: return "!=";
    case ocLessEqual: return "<=";
    case ocGreaterEqual: return ">=";
    case ocAnd: return "and";
    case ocNot: return "not";
    case ocOr: return "or";
    case ocXor: return "xor";
    default: return IntToStr(code);
    }
}
