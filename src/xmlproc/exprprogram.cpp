// The reduction of a token list made once (TReduceProgram): CompileTokens
// runs the passes of ReduceTokens (exprreduce_p.h) over the tokens' kinds
// and codes and writes down each operation they make; RunProgram makes
// those operations again on the values.

#include "expression.h"
#include "utranslate.h"

#include "exprreduce_p.h"

#include "format.h"
#include "stackguard.h"
#include "sysutils.h"

#include <cmath>
#include <utility>

namespace {

// A reduction that fails: no program, the evaluation reduces the tokens.
struct TNoProgram
{
};

// What the passes see of a token: its kind and operator code, and where
// its value is (a constant or a register). The kind of a value held in a
// register may be known only when the program runs (a function's result):
// the passes never ask it, since it is no operator and no function name.
struct TSymbol
{
    std::int32_t Typ = ekStart;
    std::int32_t Code = ocNone;
    std::int32_t Ref = 0;
};

constexpr std::int32_t RunTimeKind = -2;

class TReduceCompiler
{
public:
    // ResultKinds: SetResultKind of each token's value.
    TReduceCompiler(const std::vector<toperator>& Tokens, const std::vector<std::int32_t>& ResultKinds,
                    TReduceProgram& Program, bool NamesAreValues)
        : FProgram(Program), FResultKinds(ResultKinds), FNamesAreValues(NamesAreValues)
    {
        // Constant i is token i's value; the last one is the empty value.
        FProgram.Constants.reserve(Tokens.size() + 1);
        FHeap.reserve(Tokens.size());
        for (std::size_t I = 0; I < Tokens.size(); ++I) {
            const toperator& T = Tokens[I];
            FProgram.Constants.push_back(T.value);
            TSymbol S;
            S.Typ = T.Typ;
            S.Code = T.Typ == ekOperator ? T.value.AsInteger() : ocNone;
            S.Ref = Constant(I);
            FHeap.push_back(S);
        }
        FProgram.Constants.push_back(Variant());
        FEmpty = Constant(Tokens.size());
    }

    void Compile()
    {
        Emit(TReduceStep::rsEnter);
        // Names, in token order, before any reduction.
        for (TSymbol& S : FHeap) {
            if (S.Typ == ekVariable || (S.Typ == ekIdentifier && !FNamesAreValues)) {
                TReduceStep& Step =
                    Emit(S.Typ == ekVariable ? TReduceStep::rsVariable : TReduceStep::rsIdentifier);
                Step.Operand = S.Ref;
                Step.Target = NewRegister();
                S.Ref = Step.Target;
            }
        }
        FRangeEnd = 0;
        std::vector<std::size_t> Open;
        MatchGroups(0, FHeap.size(), [this](std::size_t P) { return CodeAt(P); }, FClosing, Open);
        FProgram.Work += 2 * FHeap.size();  // the names, then the groups
        const std::size_t End = Reduce(0, FHeap.size(), true);
        if (FLastIndex >= 2 || End != FLastIndex)
            throw TNoProgram();
        TReduceStep& Result = Emit(TReduceStep::rsResult);
        Result.Operand = FResRef;
        Result.StaticKind = FResTyp;
        // The levels of the whole range and of the evaluation.
        Emit(TReduceStep::rsLeave);
        Emit(TReduceStep::rsLeave);
    }

private:
    static std::int32_t Constant(std::size_t Index) { return -1 - static_cast<std::int32_t>(Index); }
    std::int32_t NewRegister() { return static_cast<std::int32_t>(FProgram.Registers++); }
    TSymbol Spent() const { return TSymbol{ekStart, ocNone, FEmpty}; }

    TReduceStep& Emit(TReduceStep::TKind Kind)
    {
        FProgram.Steps.emplace_back();
        FProgram.Steps.back().Kind = Kind;
        return FProgram.Steps.back();
    }

    // The register of the token at Position, its constant copied into a
    // new one first: an operation is about to change the value.
    std::int32_t Writable(std::size_t Position)
    {
        TSymbol& S = FHeap[Position];
        // An operator or a function name whose value an operation changes
        // stays one, with a code taken from the new value: the passes then
        // depend on the values.
        if (S.Typ == ekOperator || S.Typ == ekFunction)
            throw TNoProgram();
        if (S.Ref >= 0)
            return S.Ref;
        TReduceStep& Load = Emit(TReduceStep::rsLoad);
        Load.Operand = S.Ref;
        Load.Code = S.Typ;
        Load.Target = NewRegister();
        S.Ref = Load.Target;
        S.Typ = RunTimeKind;
        return S.Ref;
    }

    // The whole range's level ends with the evaluation (see Compile).
    std::size_t Reduce(std::size_t Start, std::size_t End, bool Whole = false)
    {
        // As deep as an evaluation may go, and no deeper than the stack
        // allows: past that, the evaluation reduces the tokens and refuses
        // them where it would have refused them anyway.
        if (++FDepth > MaxExpressionNesting || StackLow(TStackReserve::Nested))
            throw TNoProgram();
        Emit(TReduceStep::rsEnter);
        const bool WantArgs = std::exchange(FWantArgs, false);
        const std::size_t Outer = FRangeEnd;
        FRangeEnd = End;
        TReducePasses<TReduceCompiler>::Run(*this, Start, WantArgs);
        if (FRangeEnd > Start) {
            FResRef = FHeap[Start].Ref;
            FResTyp = FHeap[Start].Typ;
        }
        else {
            FResRef = FEmpty;
            FResTyp = ekStart;
        }
        FLastIndex = FRangeEnd;
        const std::size_t NewEnd = FRangeEnd;
        FRangeEnd = Outer;
        if (!Whole)
            Emit(TReduceStep::rsLeave);
        --FDepth;
        return NewEnd;
    }

public:
    // What the passes see and do (exprreduce_p.h): each operation is
    // written down instead of made.
    std::size_t RangeEnd() const { return FRangeEnd; }
    void SetRangeEnd(std::size_t End) { FRangeEnd = End; }
    std::int32_t CodeAt(std::size_t Position) const
    {
        return FHeap[Position].Typ == ekOperator ? FHeap[Position].Code : ocNone;
    }
    bool IsOperator(std::size_t Position) const { return FHeap[Position].Typ == ekOperator; }
    bool IsFunction(std::size_t Position) const { return FHeap[Position].Typ == ekFunction; }

    void Keep(std::size_t From, std::size_t& To)
    {
        ++FProgram.Work;
        if (From != To) {
            FHeap[To] = FHeap[From];
            FHeap[From] = Spent();
        }
        ++To;
    }

    void Lift(std::size_t From, std::size_t To)
    {
        ++FProgram.Work;
        FHeap[To] = FHeap[From];
        FHeap[From] = Spent();
    }

    void Spend(std::size_t Position, std::size_t Count)
    {
        FProgram.Work += Count;
        for (std::size_t I = Position; I < Position + Count; ++I)
            FHeap[I] = Spent();
    }

    std::size_t Closing(std::size_t Open) const { return FClosing[Open]; }

    std::size_t ReduceGroup(std::size_t Start, std::size_t End, bool Function)
    {
        FWantArgs = Function;
        // The range's first step is its level: a group whose range holds
        // one constant and nothing else makes that one step.
        return Reduce(Start, End);
    }

    [[noreturn]] void Refuse(TReduceFault, std::int32_t) { throw TNoProgram(); }

    void Call(std::size_t Position)
    {
        TSymbol& Name = FHeap[Position];
        TReduceStep& Call = Emit(TReduceStep::rsCall);
        Call.Operand = Name.Ref;
        Call.Target = NewRegister();
        Name.Ref = Call.Target;
        Name.Typ = RunTimeKind;
    }

    TSymbol TakeGroup()
    {
        const TSymbol Value{FResRef >= 0 ? RunTimeKind : FResTyp, ocNone, FResRef};
        if (Value.Ref >= 0)
            Emit(TReduceStep::rsGroup).Target = Value.Ref;
        return Value;
    }

    void Put(std::size_t At, TSymbol&& Value) { FHeap[At] = Value; }

    void Unary(std::int32_t Code, std::size_t Operand)
    {
        const std::int32_t Target = Writable(Operand);
        Emit(Code == ocNot ? TReduceStep::rsNot : TReduceStep::rsNegate).Target = Target;
    }

    void PathPrefix(std::int32_t Code, std::size_t Own) { Prefix(TReduceStep::rsPathPrefix, Code, Own, NoToken); }

    void StepPrefix(std::int32_t Code, std::size_t Own, std::size_t Operand)
    {
        Prefix(TReduceStep::rsStepPrefix, Code, Own, Operand);
    }

    void Path(std::int32_t Code, std::size_t Left)
    {
        const std::int32_t Target = Writable(Left);
        TReduceStep& S = Emit(TReduceStep::rsPath);
        S.Code = Code;
        S.Target = Target;
    }

    void Step(std::int32_t Code, std::size_t Left, std::size_t Right)
    {
        Operation(TReduceStep::rsStep, Code, Left, Right);
    }

    void Binary(std::int32_t Code, std::size_t Left, std::size_t Right)
    {
        Operation(TReduceStep::rsBinary, Code, Left, Right);
    }

    // An operation whose result replaces its left operand.
    void Operation(TReduceStep::TKind Kind, std::int32_t Code, std::size_t Left, std::size_t Right)
    {
        const std::int32_t Target = Writable(Left);
        TReduceStep& S = Emit(Kind);
        S.Code = Code;
        S.Target = Target;
        S.Operand = FHeap[Right].Ref;
    }

    void Compare(std::int32_t Code, std::size_t Left, std::size_t Right)
    {
        // The result goes to a register of its own: the left value is read
        // only (a constant stays one).
        TSymbol& L = FHeap[Left];
        if (L.Typ == ekOperator || L.Typ == ekFunction)
            throw TNoProgram();
        TReduceStep& S = Emit(TReduceStep::rsCompare);
        S.First = L.Ref;
        S.StaticKind = L.Typ;
        S.Target = NewRegister();
        S.Code = Code;
        S.Operand = FHeap[Right].Ref;
        L.Ref = S.Target;
        L.Typ = RunTimeKind;
    }

    void BeginArguments() { FCommas.clear(); }

    void Argument(std::size_t, std::size_t Value)
    {
        if (Value == NoToken)
            FCommas.emplace_back(FEmpty, ekStart);
        else
            FCommas.emplace_back(FHeap[Value].Ref, FHeap[Value].Typ);
    }

    void EndArguments(std::size_t Start, std::size_t Commas, bool WantArgs)
    {
        TReduceStep& S = Emit(TReduceStep::rsArguments);
        S.WantArgs = WantArgs;
        S.First = static_cast<std::int32_t>(FProgram.Arguments.size());
        S.Count = static_cast<std::int32_t>(Commas) + 1;
        if (FRangeEnd > Start) {
            TSymbol& First = FHeap[Start];
            // Its kind becomes the kind of its value: known now for a
            // constant, when the program runs for a register.
            if (First.Ref < 0)
                First.Typ = FResultKinds[static_cast<std::size_t>(-1 - First.Ref)];
            FProgram.Arguments.emplace_back(First.Ref, First.Typ);
        }
        else
            FProgram.Arguments.emplace_back(0, -1);
        FProgram.Arguments.insert(FProgram.Arguments.end(), FCommas.begin(), FCommas.end());
    }

private:
    void Prefix(TReduceStep::TKind Kind, std::int32_t Code, std::size_t Own, std::size_t Operand)
    {
        TReduceStep& S = Emit(Kind);
        S.Code = Code;
        S.Target = NewRegister();
        if (Operand != NoToken)
            S.Operand = FHeap[Operand].Ref;
        FHeap[Own] = TSymbol{ekPrefixValue, ocNone, S.Target};
    }

    TReduceProgram& FProgram;
    const std::vector<std::int32_t>& FResultKinds;
    bool FNamesAreValues;
    std::vector<TSymbol> FHeap;
    std::int32_t FEmpty = -1;
    std::size_t FRangeEnd = 0;
    std::size_t FLastIndex = 0;
    bool FWantArgs = false;
    int FDepth = 1;  // the evaluation's own level
    std::vector<std::size_t> FClosing;
    std::vector<std::pair<std::int32_t, std::int32_t>> FCommas;  // of the range's arguments
    std::int32_t FResRef = 0;
    std::int32_t FResTyp = ekStart;
};

} // namespace

bool TExpression::CompileTokens(TReduceProgram& Program, bool NamesAreValues) const
{
    Program = TReduceProgram();
    std::vector<toperator> Tokens(Heap.begin(), Heap.begin() + static_cast<std::ptrdiff_t>(Index));
    std::vector<std::int32_t> Kinds;
    Kinds.reserve(Tokens.size() + 1);
    for (const toperator& T : Tokens)
        Kinds.push_back(SetResultKind(T.value));
    Kinds.push_back(ekStart);
    try {
        TReduceCompiler(Tokens, Kinds, Program, NamesAreValues).Compile();
    }
    catch (const TNoProgram&) {
        const std::size_t Work = Program.Work;
        Program = TReduceProgram();
        Program.Work = Work;
        return false;
    }
    return true;
}

void TExpression::CustomStep(TReduceProgram&, const TReduceStep&) {}

const Variant* TExpression::VariableValue(const std::string&)
{
    return nullptr;
}

void TExpression::AssignValue(Variant& Dest, const Variant& Source)
{
    Dest = Source;
}

void TExpression::ReleaseRegister(Variant& Value)
{
    Value.Clear();
}

void TExpression::SpareRegister(Variant&) {}

void TExpression::RunProgram(TReduceProgram& Program)
{
    if (FRegisters.size() < Program.Registers) {
        FRegisters.resize(Program.Registers);
        FRegisterKinds.resize(Program.Registers);
    }
    // The levels entered are left again however the run ends.
    struct TLevels
    {
        int Count = 0;
        ~TLevels() { TExpressionNesting::Leave(Count); }
    } Levels;
    auto KindOf = [&](std::int32_t Reference, std::int32_t StaticKind) {
        return Reference >= 0 ? FRegisterKinds[static_cast<std::size_t>(Reference)] : StaticKind;
    };
    const std::size_t StepCount = Program.Steps.size();
    for (std::size_t At = 0; At < StepCount; ++At) {
        const TReduceStep& S = Program.Steps[At];
        switch (S.Kind) {
        case TReduceStep::rsEnter:
            TExpressionNesting::Enter();
            // The stack left is asked at the first level: the program's
            // levels take no frames of their own.
            if (Levels.Count++ == 0 ? TExpressionNesting::TooDeepNow() : TExpressionNesting::TooManyNow())
                RaiseError(
                    Format(TranslateString("Expression imbriquée sur plus de %d niveaux."), {MaxExpressionNesting}));
            break;
        case TReduceStep::rsLeave:
            TExpressionNesting::Leave(1);
            --Levels.Count;
            break;
        case TReduceStep::rsVariable: {
            const std::string Name = ValueOf(Program, S.Operand).AsString();
            if (const Variant* Value = VariableValue(Name))
                AssignValue(Register(S.Target), *Value);
            else
                Register(S.Target) = GetVariable(Name);
            FRegisterKinds[static_cast<std::size_t>(S.Target)] = ekVariable;
            break;
        }
        case TReduceStep::rsIdentifier:
            Register(S.Target) = GetIdentifier(ValueOf(Program, S.Operand).AsString());
            FRegisterKinds[static_cast<std::size_t>(S.Target)] = ekIdentifier;
            break;
        case TReduceStep::rsLoad:
            Register(S.Target) = ValueOf(Program, S.Operand);
            FRegisterKinds[static_cast<std::size_t>(S.Target)] = S.Code;
            break;
        case TReduceStep::rsCall: {
            Variant Result = CallFunction(ValueOf(Program, S.Operand).AsString());
            Register(S.Target) = std::move(Result);
            FRegisterKinds[static_cast<std::size_t>(S.Target)] = ResTyp;
            break;
        }
        case TReduceStep::rsGroup:
            GroupValue(Register(S.Target));
            break;
        case TReduceStep::rsNot: {
            Variant& Operand = Register(S.Target);
            Operand = VarNot(Operand);
            break;
        }
        case TReduceStep::rsNegate: {
            Variant& Operand = Register(S.Target);
            Operand = -Operand;
            break;
        }
        case TReduceStep::rsPathPrefix: {
            Variant& Own = Register(S.Target);
            Own.Clear();
            FRegisterKinds[static_cast<std::size_t>(S.Target)] = ekPrefixValue;
            PathOperator(S.Code, Own);
            break;
        }
        case TReduceStep::rsPath:
            PathOperator(S.Code, Register(S.Target));
            break;
        case TReduceStep::rsStepPrefix: {
            Variant& Own = Register(S.Target);
            Own.Clear();
            FRegisterKinds[static_cast<std::size_t>(S.Target)] = ekPrefixValue;
            StepOperator(S.Code, Own, ValueOf(Program, S.Operand));
            break;
        }
        case TReduceStep::rsStep:
            StepOperator(S.Code, Register(S.Target), ValueOf(Program, S.Operand));
            break;
        case TReduceStep::rsBinary: {
            Variant& Left = Register(S.Target);
            ApplyBinary(S.Code, Left, ValueOf(Program, S.Operand));
            break;
        }
        case TReduceStep::rsCompare: {
            const bool Holds = Compared(S.Code, ValueOf(Program, S.First), ValueOf(Program, S.Operand));
            Variant& Target = Register(S.Target);
            if (!Target.OwnsNothing())
                SpareRegister(Target);
            Target = Variant(Holds);
            FRegisterKinds[static_cast<std::size_t>(S.Target)] = KindOf(S.First, S.StaticKind);
            break;
        }
        case TReduceStep::rsArguments: {
            // As CollectArguments: the values after the commas move out,
            // the first one's kind becomes its value's.
            ArgCount = 0;
            const auto* Refs = Program.Arguments.data() + S.First;
            const std::size_t Commas = static_cast<std::size_t>(S.Count) - 1;
            for (std::size_t C = 1; C <= Commas; ++C) {
                while (C >= ArgValues.size())
                    GrowArgs();
                const auto [Reference, StaticKind] = Refs[C];
                if (Reference >= 0)
                    ArgValues[C] = std::move(Register(Reference));
                else
                    ArgValues[C] = ValueOf(Program, Reference);
                ArgTypes[C] = KindOf(Reference, StaticKind);
            }
            const auto [First, FirstKind] = Refs[0];
            if (FirstKind == -1) {
                ResTyp = ekStart;
                break;
            }
            const Variant& Value = ValueOf(Program, First);
            std::int32_t Kind = FirstKind;
            if (First >= 0) {
                Kind = SetResultKind(Value);
                FRegisterKinds[static_cast<std::size_t>(First)] = Kind;
            }
            ArgTypes[0] = Kind;
            ArgCount = Value.IsEmpty() ? 0 : static_cast<int>(Commas) + 1;
            ResTyp = Kind;
            if (S.WantArgs) {
                // A text moves over: the call's group is spent with it, and
                // a copy would double the largest text an expression makes.
                if (First >= 0 && Value.UnicodeText())
                    ArgValues[0] = std::move(Register(First));
                // A node set changes places with the one the last call
                // took: neither is copied nor freed, and the register
                // keeps that room for its next nodes (another value would
                // leave the register none).
                else if (First >= 0 && Value.IsCustom() && ArgValues[0].IsCustom())
                    std::swap(ArgValues[0], Register(First));
                else
                    ArgValues[0] = Value;
            }
            break;
        }
        case TReduceStep::rsResult:
            if (S.Operand >= 0) {
                ResVal = std::move(Register(S.Operand));
                ResTyp = FRegisterKinds[static_cast<std::size_t>(S.Operand)];
            }
            else {
                ResVal = ValueOf(Program, S.Operand);
                ResTyp = S.StaticKind;
            }
            lastindex = 1;
            break;
        case TReduceStep::rsCustom:
            CustomStep(Program, S);
            break;
        case TReduceStep::rsSkip: {
            Variant& Left = Register(S.Target);
            const bool Truth = ToBoolean(Left);
            if (Truth != (S.Code == ocOr))
                break;
            if (!Left.OwnsNothing())
                SpareRegister(Left);
            Left = Variant(Truth);
            const auto Decided = [&S](const TReduceStep& T) {
                return T.Kind == TReduceStep::rsBinary && T.Target == S.Target && T.Operand == S.Operand;
            };
            while (++At < StepCount && !Decided(Program.Steps[At])) {
            }
            break;
        }
        }
    }
    // What the registers still hold goes (a node set lets go of its
    // nodes); a number or a Boolean holds nothing.
    for (std::size_t I = 0; I < Program.Registers; ++I)
        if (!FRegisters[I].OwnsNothing())
            ReleaseRegister(FRegisters[I]);
}
