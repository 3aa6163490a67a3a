// The reduction of a token list made once (TReduceProgram): CompileTokens
// follows the passes of ReduceTokens over the tokens' kinds and codes and
// writes down each operation they make; RunProgram makes those operations
// again on the values.

#include "expression.h"

#include "format.h"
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

    TReduceStep& Emit(TReduceStep::TKind Kind)
    {
        FProgram.Steps.emplace_back();
        FProgram.Steps.back().Kind = Kind;
        return FProgram.Steps.back();
    }

    std::int32_t CodeAt(std::size_t Position) const
    {
        return FHeap[Position].Typ == ekOperator ? FHeap[Position].Code : ocNone;
    }
    bool IsOperator(std::size_t Position) const { return FHeap[Position].Typ == ekOperator; }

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

    void Spend(std::size_t Position, std::size_t Count)
    {
        for (std::size_t I = Position; I < Position + Count; ++I)
            FHeap[I] = TSymbol{ekStart, ocNone, FEmpty};
    }

    void Keep(std::size_t From, std::size_t& To)
    {
        if (From != To)
            FHeap[To] = FHeap[From];
        ++To;
    }

    // The whole range's level ends with the evaluation (see Compile).
    std::size_t Reduce(std::size_t Start, std::size_t End, bool Whole = false)
    {
        Emit(TReduceStep::rsEnter);
        const bool WantArgs = std::exchange(FWantArgs, false);
        const std::size_t Outer = FRangeEnd;
        FRangeEnd = End;
        Groups(Start);
        Unary(Start);
        Families(Start);
        Binary(Start, false, TReduceStep::rsBinary, [](std::int32_t Code) {
            return Code == ocPower || Code == ocMultiply || Code == ocDivide || Code == ocModulo;
        });
        Binary(Start, true, TReduceStep::rsBinary, [](std::int32_t Code) {
            return Code == ocAdd || Code == ocSubtract || (Code >= 1000 && Code <= 1099);
        });
        Binary(Start, true, TReduceStep::rsCompare,
               [](std::int32_t Code) { return Code == ocEqual || (Code >= ocLess && Code <= ocSame); });
        Binary(Start, false, TReduceStep::rsBinary,
               [](std::int32_t Code) { return Code == ocAnd || Code == ocOr || Code == ocXor; });
        Arguments(Start, WantArgs);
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
        return NewEnd;
    }

    void Groups(std::size_t Start)
    {
        const std::size_t End = FRangeEnd;
        std::size_t W = Start;
        for (std::size_t R = Start; R < End;) {
            if (CodeAt(R) != ocOpen) {
                Keep(R, W);
                ++R;
                continue;
            }
            const std::size_t Close = ClosingParenthesis(R, End, [this](std::size_t P) { return CodeAt(P); });
            if (Close >= End)
                throw TNoProgram();
            const bool Function = W > Start && FHeap[W - 1].Typ == ekFunction;
            FWantArgs = Function;
            // The range's first step is its level: a group whose range
            // holds one constant and nothing else makes that one step.
            if (Reduce(R + 1, Close) - (R + 1) > 1)
                throw TNoProgram();
            if (Function) {
                TSymbol& Name = FHeap[W - 1];
                TReduceStep& Call = Emit(TReduceStep::rsCall);
                Call.Operand = Name.Ref;
                Call.Target = NewRegister();
                Name.Ref = Call.Target;
                Name.Typ = RunTimeKind;
                Spend(R, Close + 1 - R);
            }
            else {
                const TSymbol Value{FResRef >= 0 ? RunTimeKind : FResTyp, ocNone, FResRef};
                if (Value.Ref >= 0) {
                    TReduceStep& Group = Emit(TReduceStep::rsGroup);
                    Group.Target = Value.Ref;
                }
                Spend(R, Close + 1 - R);
                FHeap[W] = Value;
                ++W;
            }
            R = Close + 1;
        }
        FRangeEnd = W;
    }

    void Unary(std::size_t Start)
    {
        const std::size_t End = FRangeEnd;
        std::size_t W = End;
        for (std::size_t K = End; K-- > Start;) {
            const std::int32_t Code = CodeAt(K);
            bool Reduce = (Code == ocNot || Code == ocSubtract || Code == ocAdd) && W < End && !IsOperator(W);
            if (Reduce) {
                const bool AtStart = K == Start;
                if (Code == ocAdd)
                    Reduce = AtStart;
                else if (!AtStart && !IsOperator(K - 1))
                    Reduce = false;
                else {
                    const std::int32_t Target = Writable(W);
                    Emit(Code == ocNot ? TReduceStep::rsNot : TReduceStep::rsNegate).Target = Target;
                }
            }
            if (Reduce) {
                Spend(K, 1);
                continue;
            }
            --W;
            if (W != K)
                FHeap[W] = FHeap[K];
        }
        std::size_t To = Start;
        for (std::size_t I = W; I < End; ++I)
            Keep(I, To);
        FRangeEnd = To;
    }

    void Families(std::size_t Start)
    {
        const std::size_t End = FRangeEnd;
        std::size_t W = Start;
        for (std::size_t R = Start; R < End;) {
            const std::int32_t Code = CodeAt(R);
            const bool Path = Code >= 500 && Code <= 599, Step = Code >= 600 && Code <= 999;
            if (!Path && !Step) {
                Keep(R, W);
                ++R;
                continue;
            }
            const bool Prefix = W == Start || IsOperator(W - 1);
            if (Step && R + 1 >= End)
                throw TNoProgram();
            if (Prefix) {
                TReduceStep& S = Emit(Path ? TReduceStep::rsPathPrefix : TReduceStep::rsStepPrefix);
                S.Code = Code;
                S.Target = NewRegister();
                if (Step) {
                    S.Operand = FHeap[R + 1].Ref;
                    Spend(R + 1, 1);
                }
                FHeap[R] = TSymbol{ekPrefixValue, ocNone, S.Target};
                Keep(R, W);
                R += Path ? 1 : 2;
                continue;
            }
            const std::int32_t Target = Writable(W - 1);
            TReduceStep& S = Emit(Path ? TReduceStep::rsPath : TReduceStep::rsStep);
            S.Code = Code;
            S.Target = Target;
            if (Step)
                S.Operand = FHeap[R + 1].Ref;
            Spend(R, Path ? 1 : 2);
            R += Path ? 1 : 2;
        }
        FRangeEnd = W;
    }

    template <class TIsMine>
    void Binary(std::size_t Start, bool LastLeftAlone, TReduceStep::TKind Kind, TIsMine IsMine)
    {
        const std::size_t End = FRangeEnd;
        std::size_t W = Start;
        for (std::size_t R = Start; R < End;) {
            const std::int32_t Code = CodeAt(R);
            if (!IsMine(Code) || (LastLeftAlone && R + 1 >= End)) {
                Keep(R, W);
                ++R;
                continue;
            }
            if (W == Start || R + 1 >= End)
                throw TNoProgram();
            TReduceStep* S = nullptr;
            if (Kind == TReduceStep::rsCompare) {
                // The result goes to a register of its own: the left value
                // is read only (a constant stays one).
                TSymbol& Left = FHeap[W - 1];
                if (Left.Typ == ekOperator || Left.Typ == ekFunction)
                    throw TNoProgram();
                S = &Emit(Kind);
                S->First = Left.Ref;
                S->StaticKind = Left.Typ;
                S->Target = NewRegister();
                Left.Ref = S->Target;
                Left.Typ = RunTimeKind;
            }
            else {
                const std::int32_t Target = Writable(W - 1);
                S = &Emit(Kind);
                S->Target = Target;
            }
            S->Code = Code;
            S->Operand = FHeap[R + 1].Ref;
            Spend(R, 2);
            R += 2;
        }
        FRangeEnd = W;
    }

    void Arguments(std::size_t Start, bool WantArgs)
    {
        std::vector<std::pair<std::int32_t, std::int32_t>> Commas;
        const std::size_t End = FRangeEnd;
        std::size_t W = Start;
        for (std::size_t R = Start; R < End;) {
            if (CodeAt(R) != ocComma) {
                Keep(R, W);
                ++R;
                continue;
            }
            if (R + 1 < End) {
                Commas.emplace_back(FHeap[R + 1].Ref, FHeap[R + 1].Typ);
                Spend(R, 2);
                R += 2;
            }
            else {
                Commas.emplace_back(FEmpty, ekStart);
                Spend(R, 1);
                R += 1;
            }
        }
        FRangeEnd = W;
        TReduceStep& S = Emit(TReduceStep::rsArguments);
        S.WantArgs = WantArgs;
        S.First = static_cast<std::int32_t>(FProgram.Arguments.size());
        S.Count = static_cast<std::int32_t>(Commas.size()) + 1;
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
        FProgram.Arguments.insert(FProgram.Arguments.end(), Commas.begin(), Commas.end());
    }

    TReduceProgram& FProgram;
    const std::vector<std::int32_t>& FResultKinds;
    bool FNamesAreValues;
    std::vector<TSymbol> FHeap;
    std::int32_t FEmpty = -1;
    std::size_t FRangeEnd = 0;
    std::size_t FLastIndex = 0;
    bool FWantArgs = false;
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
        Program = TReduceProgram();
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
                RaiseError(Format("Expression nesting exceeds %d levels", {MaxExpressionNesting}));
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
            if (S.WantArgs)
                ArgValues[0] = Value;
            ArgTypes[0] = Kind;
            ArgCount = Value.IsEmpty() ? 0 : static_cast<int>(Commas) + 1;
            ResTyp = Kind;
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
