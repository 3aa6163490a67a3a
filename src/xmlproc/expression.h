#pragma once

// A small infix evaluator over variants. A text becomes a flat list of tokens
// (the heap), identifiers, variables and functions are resolved through
// events, and the heap is reduced in place by a fixed series of precedence
// passes until one value is left. Every step a descendant may change is
// virtual; the XPath evaluator is built on these hooks.
//
// Dialect kept on purpose (stylesheets rely on it): "=" with a text on its
// left is a case-sensitive prefix match ('abc' = '' is true); "and", "or" and
// "xor" share one level and so do the comparisons, both evaluated left to
// right; a unary "+" is accepted only at the start of a range.

#include "classes.h"
#include "methods.h"
#include "variants.h"

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One token of the heap: its kind and its value (see TExpression).
struct toperator
{
    std::int32_t Typ = 0;
    Variant value;
};

// Token kinds.
inline constexpr std::int32_t ekStart = 0;       // start marker; as a result kind, empty or null
inline constexpr std::int32_t ekInteger = 1;     // 32-bit integer (or a logical literal)
inline constexpr std::int32_t ekFloat = 2;       // Double
inline constexpr std::int32_t ekString = 3;      // string literal
inline constexpr std::int32_t ekDate = 4;        // result kind only
inline constexpr std::int32_t ekIdentifier = 5;  // value: its text until resolved
inline constexpr std::int32_t ekOperator = 6;    // value: the operator code
inline constexpr std::int32_t ekBoolean = 7;     // "true" or "false"
inline constexpr std::int32_t ekFunction = 8;    // value: the function name
inline constexpr std::int32_t ekOther = 9;       // result kind only: Boolean, custom values
inline constexpr std::int32_t ekVariable = 10;   // value: the name without "$"
inline constexpr std::int32_t ekPrefixValue = 97;  // made by a 500-999 operator in prefix position
inline constexpr std::int32_t ekWhiteSpace = 98;   // never stored

// Operator codes of the base table, and those only a descendant produces.
inline constexpr std::int32_t ocNone = -1;
inline constexpr std::int32_t ocAdd = 1;
inline constexpr std::int32_t ocSubtract = 2;
inline constexpr std::int32_t ocMultiply = 3;
inline constexpr std::int32_t ocDivide = 4;
inline constexpr std::int32_t ocEqual = 5;
inline constexpr std::int32_t ocOpen = 6;
inline constexpr std::int32_t ocClose = 7;
inline constexpr std::int32_t ocModulo = 8;
inline constexpr std::int32_t ocPower = 9;
inline constexpr std::int32_t ocLess = 101;
inline constexpr std::int32_t ocGreater = 102;
inline constexpr std::int32_t ocNotEqual = 103;
inline constexpr std::int32_t ocLessEqual = 104;
inline constexpr std::int32_t ocGreaterEqual = 105;
inline constexpr std::int32_t ocContains = 106;
inline constexpr std::int32_t ocSame = 107;
inline constexpr std::int32_t ocAnd = 201;
inline constexpr std::int32_t ocNot = 202;
inline constexpr std::int32_t ocOr = 203;
inline constexpr std::int32_t ocXor = 204;
inline constexpr std::int32_t ocComma = 301;

// Groups nest by recursion, and the XPath evaluator nests further evaluators
// for predicates: past this many levels on one thread, or when the thread's
// stack runs low before, an evaluation fails instead of running the stack
// out.
inline constexpr int MaxExpressionNesting = 256;
// A predicate reads its own text again at each level of predicates it is
// nested in: the characters so read again, summed over a text, are bounded
// (the memory and time of its preparation follow them).
inline constexpr std::size_t MaxPredicateTextAgain = std::size_t{8} << 20;

// One level of that nesting for its lifetime.
class TExpressionNesting
{
public:
    TExpressionNesting();
    ~TExpressionNesting();
    TExpressionNesting(const TExpressionNesting&) = delete;
    TExpressionNesting& operator=(const TExpressionNesting&) = delete;
    bool TooDeep() const;
    // The same count for a reduction replayed without frames of its own
    // (see TReduceProgram): a level entered, levels left.
    static void Enter();
    static void Leave(int Levels);
    static bool TooDeepNow();
    // The count alone, without asking the stack.
    static bool TooManyNow();
};

// What an error message quotes of an expression or of one of its tokens: at
// most the first ExcerptLength characters, "..." marking a cut.
inline constexpr std::size_t ExcerptLength = 200;
std::string ExpressionExcerpt(std::string_view Text);

// The offset of the quote closing the literal that opens at Open (a doubled
// quote does not close it), or npos. Every scan of an expression's text
// for its brackets, braces or separators steps over literals with it.
std::size_t ClosingQuote(std::string_view Text, std::size_t Open, char Quote);

// What the passes of a reduction do to a token list, found once: the
// passes decide by the tokens' kinds and operator codes alone, never by
// their values, so the operations they make, and their order, are the same
// at every evaluation of the list. The program holds those operations on
// numbered values (registers) and on the tokens' own values (constants);
// running it gives what reducing the tokens gives, each operation and
// conversion made in the same order, without moving a token.
struct TReduceStep
{
    enum TKind : std::uint8_t {
        rsEnter,        // one nesting level more, checked
        rsLeave,        // one level less
        rsVariable,     // Target := GetVariable(name of Operand)
        rsIdentifier,   // Target := GetIdentifier(name of Operand)
        rsLoad,         // Target := Operand (a constant), of kind Code
        rsCall,         // Target := CallFunction(name of Operand), of kind ResTyp
        rsGroup,        // GroupValue(Target)
        rsNot,          // Target := not Target
        rsNegate,       // Target := -Target
        rsPathPrefix,   // Target cleared, of kind 97, then PathOperator(Code, Target)
        rsPath,         // PathOperator(Code, Target)
        rsStepPrefix,   // Target cleared, of kind 97, then StepOperator(Code, Target, Operand)
        rsStep,         // StepOperator(Code, Target, Operand)
        rsBinary,       // Target := Target <Code> Operand (a multiplicative, additive or logical operator)
        rsCompare,      // Target := First <Code> Operand, a comparison, of First's kind
        rsArguments,    // the arguments of a range: Count references from First in Arguments
        rsResult,       // ResVal := Operand, the evaluation's value
        rsCustom,       // an operation a descendant put in (Code tells which)
        // When ToBoolean(Target) decides the "and" or "or" (Code) that reads
        // Operand into Target, Target := that truth, and the steps up to that
        // one are left out: the steps of its right operand, which the
        // descendant that put this step in found to raise nothing and call
        // no variable or function handler.
        rsSkip
    };
    TKind Kind = rsEnter;
    bool WantArgs = false;     // rsArguments: the range is a function's
    std::int32_t Code = 0;     // operator code; a kind; a descendant's operation
    std::int32_t Target = -1;  // a register
    std::int32_t Operand = 0;  // a register (0 and up) or a constant (-1 - its index)
    std::int32_t StaticKind = 0;  // the token kind of a constant Operand
    std::int32_t First = 0;    // rsArguments: first of the references; rsCompare: the left value
    std::int32_t Count = 0;    // rsArguments: references, the first value's included
};

struct TReduceProgram
{
    std::vector<TReduceStep> Steps;
    // rsArguments: (reference, kind of a constant) pairs, the first
    // value's first (reference 0 with kind -1 when the range is empty).
    std::vector<std::pair<std::int32_t, std::int32_t>> Arguments;
    std::vector<Variant> Constants;
    std::size_t Registers = 0;
    // What making the program took, in visits of tokens and steps: as long
    // as the text, whatever its operators and their nesting.
    std::size_t Work = 0;
};

using TRequestIdentifier = TMethod<bool(TObject* Sender, const std::string& Ident, Variant& Value)>;
using TRequestVariable = TMethod<bool(TObject* Sender, const std::string& Ident, Variant& Value)>;
// iArgs is the whole argument array; its first iArgCount entries are the arguments.
using TRequestFunction = TMethod<bool(TObject* Sender, const std::string& Ident, int iArgCount,
                                      std::vector<Variant>& iArgs, Variant& Value)>;
using TFloatErrorEvent = TMethod<void(TObject* Sender, Variant& value)>;
using TExpressionTraceEvent = TMethod<void(TObject* Sender, int iIndex, int iType, const Variant& value)>;

// A character class of the scanner: one bit per byte value. The base
// evaluator adds ASCII characters only, so the bytes of a UTF-8 sequence are
// in none of its classes (the XPath evaluator adds them to its names).
using TCharClass = std::bitset<256>;

class TExpression : public TPersistent
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    TExpression();
    ~TExpression() override;
    TExpression(const TExpression&) = delete;
    TExpression& operator=(const TExpression&) = delete;

    const std::string& Expression() const { return fExpression; }

    // Sets the text, tokenizes and evaluates it; answers ResVal.
    Variant EvalVariant(std::string_view s);
    // One evaluation each; a Null result gives 0, false, 0 or "".
    double EvalFloat(std::string_view s);
    bool EvalBoolean(std::string_view s);
    std::int32_t EvalInteger(std::string_view s);
    std::string EvalString(std::string_view s);

    // True when Expression, apart from surrounding whitespace, is exactly one
    // quoted string or one unsigned number; the constant goes to value.
    static bool EvalConstantExpression(std::string_view Expression, Variant& value);

    TRequestIdentifier OnRequestIdentifier;
    TRequestVariable OnRequestVariable;
    TRequestFunction OnRequestFunction;
    TFloatErrorEvent OnFloatError;
    TExpressionTraceEvent OnTrace;

    // The group reduced last: its arguments, value and result kind.
    int ArgCount = 0;
    std::vector<std::int32_t> ArgTypes;
    std::vector<Variant> ArgValues;
    Variant ResVal;
    std::int32_t ResTyp = 0;

protected:
    virtual Variant GetVariable(const std::string& name);
    virtual Variant GetIdentifier(const std::string& name);
    virtual Variant CallFunction(const std::string& name);
    virtual void TokensReady();
    // Called for each stored token with fLast (the previous token) and the new entry.
    virtual void TokenAdded(const toperator& previous, toperator& added);
    virtual void SetExpression(std::string_view text);
    virtual void PathOperator(std::int32_t code, Variant& operand);
    // The value of a group in parentheses (not a function's arguments).
    virtual void GroupValue(Variant& value);
    virtual void StepOperator(std::int32_t code, Variant& left, const Variant& right);
    virtual void SetOperator(std::int32_t code, Variant& left, const Variant& right);
    // A comparison (opCmpEQ ... opCmpGE) of two values: VarCompareOp.
    virtual bool CompareOp(const Variant& Left, const Variant& Right, TVarOp Op);
    virtual bool ToBoolean(const Variant& v);
    virtual double ToFloat(const Variant& v);
    virtual std::int32_t ToInteger(const Variant& v);
    virtual void Subtract(Variant& left, const Variant& right);
    virtual void Add(Variant& left, const Variant& right);
    virtual void Modulo(Variant& left, const Variant& right);
    virtual void Divide(Variant& left, const Variant& right);
    virtual void Multiply(Variant& left, const Variant& right);
    virtual void LogicalAnd(Variant& left, const Variant& right);
    virtual void LogicalXor(Variant& left, const Variant& right);
    virtual void LogicalOr(Variant& left, const Variant& right);
    virtual void RequestVariable(const std::string& name, Variant& value, bool& notFound);
    virtual void RequestIdentifier(const std::string& name, Variant& value, bool& notFound);
    virtual void RequestFunction(const std::string& name, Variant& value, bool& notFound);
    // Scanners work on byte offsets (0-based) into text. ScanVariable starts
    // at the "$" and answers the offset after the name.
    virtual std::size_t ScanVariable(std::string_view text, std::size_t pos);
    // Answers ekFunction when "(" follows directly, else ekIdentifier.
    virtual std::int32_t ScanIdentifier(std::string_view text, std::size_t pos, std::size_t& newPos);
    virtual void ScanString(std::size_t& pos, std::string_view text, char quote);
    // Scans one token at pos, moves pos past it and answers its scan kind.
    virtual std::int32_t NextToken(std::size_t& pos, std::string_view text);
    virtual std::int32_t OperatorCode(std::string_view text);
    // The text of an operator in messages; its code in decimal when it has none.
    virtual std::string OperatorText(std::int32_t code) const;

    void Tokenize();
    void EvaluateTokens();
    void ResolveNames();
    // Reduces the heap range [start, end); answers its new end.
    std::size_t ReduceTokens(std::size_t start, std::size_t end);
    void AddToken(std::int32_t kind, Variant value);
    void InsertToken(std::size_t after, std::int32_t kind, Variant value);
    void DeleteTokens(std::size_t position, std::size_t count);
    void TraceTokens();
    // The tokens of the text as Tokenize left them, and back, so that a text
    // scanned once can be evaluated many times.
    void SaveTokens(std::vector<toperator>& Dest) const;
    void RestoreTokens(const std::vector<toperator>& Source);
    // Makes the program of the tokens as Tokenize left them (see
    // TReduceProgram); false, with an empty program, when their reduction
    // fails (an evaluation then reduces them and fails as it would). With
    // NamesAreValues an identifier's value is its own text (GetIdentifier
    // is not called).
    bool CompileTokens(TReduceProgram& Program, bool NamesAreValues) const;
    // EvaluateTokens by the program: ResVal, ResTyp and the arguments as it
    // leaves them.
    void RunProgram(TReduceProgram& Program);
    // An operation of kind rsCustom, for the descendant that put it in.
    virtual void CustomStep(TReduceProgram& Program, const TReduceStep& Step);
    // A variable's value where it is kept while the evaluation runs, to be
    // copied with AssignValue; nullptr to ask GetVariable instead.
    virtual const Variant* VariableValue(const std::string& name);
    virtual void AssignValue(Variant& Dest, const Variant& Source);
    // A register's value is let go when the program ends: cleared in the
    // base (a descendant may keep its room for the next run).
    virtual void ReleaseRegister(Variant& Value);
    // A register's value gives way to a comparison's Boolean: nothing in the
    // base (a descendant may keep its room, as with ReleaseRegister).
    virtual void SpareRegister(Variant& Value);
    // The program's registers while it runs: the value behind a reference.
    Variant& Register(std::int32_t Number) { return FRegisters[static_cast<std::size_t>(Number)]; }
    void SetRegisterKind(std::int32_t Number, std::int32_t Kind)
    {
        FRegisterKinds[static_cast<std::size_t>(Number)] = Kind;
    }
    const Variant& ValueOf(const TReduceProgram& Program, std::int32_t Reference) const
    {
        return Reference >= 0 ? FRegisters[static_cast<std::size_t>(Reference)]
                              : Program.Constants[static_cast<std::size_t>(-1 - Reference)];
    }
    // "Error in <text> : message".
    [[noreturn]] void RaiseError(std::string_view message) const;
    // "Error in <text> at <position> (<rest>) : message", at fPosition.
    [[noreturn]] void RaiseErrorAt(std::string_view message) const;
    static std::int32_t SetResultKind(const Variant& v);

    std::string fExpression;
    toperator fLast;
    // Byte offset of the scan in fExpression; messages show it as the
    // 1-based position in UTF-16 code units.
    std::size_t fPosition = 0;
    std::size_t lastindex = 0;
    std::vector<toperator> Heap;  // its size is the capacity
    std::size_t Index = 0;        // tokens on the heap
    TCharClass fWhiteSpaceChars;
    TCharClass fIdenFirstChars;
    TCharClass fIdenAllChars;
    TCharClass fVariableAllChars;

private:
    // The heap as the reduction passes (exprreduce_p.h) see it.
    class TValuePasses;
    void GrowHeap();
    void GrowArgs();
    // The arithmetic, logical or set operator Code on its operands, the
    // result left in Left: what a reduction pass and a recorded binary step
    // both do.
    void ApplyBinary(std::int32_t Code, Variant& Left, const Variant& Right);
    // Clears count tokens from position (consumed by a pass).
    void Spend(std::size_t position, std::size_t count);
    // Moves the token at from down to to, and advances to.
    void Keep(std::size_t from, std::size_t& to);
    [[noreturn]] void RaiseInvalidOperator(std::int32_t code) const;
    bool IsOperator(std::size_t position) const { return Heap[position].Typ == ekOperator; }
    std::int32_t CodeAt(std::size_t position) const;

    std::size_t fRangeEnd = 0;  // end of the range being reduced
    bool FWantArgs = false;     // the group being reduced is a function's
    bool FReducing = false;     // a range is being reduced
    // The ")" of each "(" of the heap, matched when the outermost range
    // starts, and the room for matching them.
    std::vector<std::size_t> FClosing, FOpenGroups;
    // RunProgram's values and their token kinds, kept with their room.
    std::vector<Variant> FRegisters;
    std::vector<std::int32_t> FRegisterKinds;
    void CompareValues(std::int32_t Code, Variant& Left, const Variant& Right);
    // The comparison of code ocEqual or ocLess ... ocSame.
    bool Compared(std::int32_t Code, const Variant& Left, const Variant& Right);
};

