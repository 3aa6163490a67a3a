#pragma once

// The passes of a reduction, written once for the two things that reduce a
// token list: the evaluation, which applies each operation to the tokens'
// values (TExpression), and the recorder of its program, which writes each
// operation down (TReduceProgram). The passes decide by the tokens' kinds
// and operator codes alone; THeap shows them and makes the operations:
//
//   RangeEnd(), SetRangeEnd(End)       the end of the range being reduced
//   CodeAt(P), IsOperator(P), IsFunction(P)
//   Keep(From, To&), Lift(From, To), Spend(P, Count)
//                                      a token kept (moved down to To, To
//                                      advanced), moved up, or consumed;
//                                      a token moved away leaves a spent one
//   Closing(Open)                      the ")" matched to a "(" (MatchGroups)
//   ReduceGroup(Start, End, Function)  a group's range, reduced as a range of
//                                      its own: answers its new end
//   Refuse(Fault, Code)                a reduction that cannot go on
//   Call(Name), TakeGroup(), Put(At, Token)
//   Unary(Code, Operand)
//   PathPrefix(Code, Own), StepPrefix(Code, Own, Operand), Path(Code, Left),
//   Step(Code, Left, Right), Binary(Code, Left, Right), Compare(Code, Left, Right)
//   BeginArguments(), Argument(Number, Value or NoToken),
//   EndArguments(Start, Commas, WantArgs)
//
// Each pass compacts its range in one sweep: the tokens it keeps move down,
// the ones it consumes are cleared, and the range then ends where the kept
// ones do, every token after them spent. Nothing behind the range moves, so
// a pass costs the length of its range however many operators it reduces,
// and a group's tokens are swept by its own range only.

#include "expression.h"

#include <cstddef>
#include <cstdint>
#include <vector>

enum class TReduceFault { rfClosingMissing, rfGroupNotReduced, rfInvalidOperator };

inline constexpr std::size_t NoToken = static_cast<std::size_t>(-1);

inline constexpr bool IsMultiplicativeCode(std::int32_t Code)
{
    return Code == ocPower || Code == ocMultiply || Code == ocDivide || Code == ocModulo;
}

inline constexpr bool IsAdditiveCode(std::int32_t Code)
{
    return Code == ocAdd || Code == ocSubtract || (Code >= 1000 && Code <= 1099);
}

inline constexpr bool IsComparisonCode(std::int32_t Code)
{
    return Code == ocEqual || (Code >= ocLess && Code <= ocSame);
}

inline constexpr bool IsLogicalCode(std::int32_t Code)
{
    return Code == ocAnd || Code == ocOr || Code == ocXor;
}

// For each "(" of [Start, End), read by CodeAt(position), the position of
// the ")" that closes it, or End when none does; in one sweep, so that
// finding a group costs nothing however deep the groups nest. Closing is
// indexed by position; Open is room for the groups still open.
template <class TCodeAt>
void MatchGroups(std::size_t Start, std::size_t End, TCodeAt CodeAt, std::vector<std::size_t>& Closing,
                 std::vector<std::size_t>& Open)
{
    if (Closing.size() < End)
        Closing.resize(End);
    Open.clear();
    for (std::size_t P = Start; P < End; ++P) {
        const std::int32_t Code = CodeAt(P);
        if (Code == ocOpen) {
            Open.push_back(P);
            Closing[P] = End;
        }
        else if (Code == ocClose && !Open.empty()) {
            Closing[Open.back()] = P;
            Open.pop_back();
        }
    }
}

template <class THeap>
class TReducePasses
{
public:
    // The passes over [Start, RangeEnd()), in their order.
    static void Run(THeap& H, std::size_t Start, bool WantArgs)
    {
        Groups(H, Start);
        Unary(H, Start);
        Families(H, Start);
        Binary(H, Start, false, IsMultiplicativeCode, [&H](std::int32_t Code, std::size_t L, std::size_t R) {
            H.Binary(Code, L, R);
        });
        // Here and in the comparisons an operator in last place is left for
        // the failure check.
        Binary(H, Start, true, IsAdditiveCode, [&H](std::int32_t Code, std::size_t L, std::size_t R) {
            H.Binary(Code, L, R);
        });
        Binary(H, Start, true, IsComparisonCode, [&H](std::int32_t Code, std::size_t L, std::size_t R) {
            H.Compare(Code, L, R);
        });
        Binary(H, Start, false, IsLogicalCode, [&H](std::int32_t Code, std::size_t L, std::size_t R) {
            H.Binary(Code, L, R);
        });
        Arguments(H, Start, WantArgs);
    }

private:
    // Left to right; a group's value takes the place of its "(", or, after
    // a function name, the function's result that name's.
    static void Groups(THeap& H, std::size_t Start)
    {
        const std::size_t End = H.RangeEnd();
        std::size_t W = Start;
        for (std::size_t R = Start; R < End;) {
            if (H.CodeAt(R) != ocOpen) {
                H.Keep(R, W);
                ++R;
                continue;
            }
            const std::size_t Close = H.Closing(R);
            if (Close >= End)
                H.Refuse(TReduceFault::rfClosingMissing, ocOpen);
            const bool Function = W > Start && H.IsFunction(W - 1);
            const std::size_t Inner = H.ReduceGroup(R + 1, Close, Function) - (R + 1);
            if (Inner > 1)
                H.Refuse(TReduceFault::rfGroupNotReduced, ocOpen);
            // The group's range left the rest of its tokens spent: the "(",
            // the group's value and the ")" remain, however deep it nests.
            if (Function) {
                H.Call(W - 1);
                H.Spend(R, 1 + Inner);
            }
            else {
                auto Value = H.TakeGroup();
                H.Spend(R, 1 + Inner);
                H.Put(W, std::move(Value));
                ++W;
            }
            H.Spend(Close, 1);
            R = Close + 1;
        }
        H.SetRangeEnd(W);
    }

    // Right to left, so that an operand is reduced before the operator
    // before it: "not" and "-" at the start or after an operator, "+" at
    // the start only. The kept tokens gather at the top of the range, then
    // move down once.
    static void Unary(THeap& H, std::size_t Start)
    {
        const std::size_t End = H.RangeEnd();
        std::size_t W = End;
        for (std::size_t K = End; K-- > Start;) {
            const std::int32_t Code = H.CodeAt(K);
            bool Reduce = (Code == ocNot || Code == ocSubtract || Code == ocAdd) && W < End && !H.IsOperator(W);
            if (Reduce) {
                const bool AtStart = K == Start;
                if (Code == ocAdd)
                    Reduce = AtStart;
                else if (!AtStart && !H.IsOperator(K - 1))
                    Reduce = false;
                else
                    H.Unary(Code, W);
            }
            if (Reduce) {
                H.Spend(K, 1);
                continue;
            }
            --W;
            if (W != K)
                H.Lift(K, W);
        }
        std::size_t To = Start;
        for (std::size_t I = W; I < End; ++I)
            H.Keep(I, To);
        H.SetRangeEnd(To);
    }

    // The descendant's path (500-599) and step (600-999) operators, left to
    // right; in prefix position (at the start or after an operator) the
    // operator's own token becomes the value.
    static void Families(THeap& H, std::size_t Start)
    {
        const std::size_t End = H.RangeEnd();
        std::size_t W = Start;
        for (std::size_t R = Start; R < End;) {
            const std::int32_t Code = H.CodeAt(R);
            const bool Path = Code >= 500 && Code <= 599, Step = Code >= 600 && Code <= 999;
            if (!Path && !Step) {
                H.Keep(R, W);
                ++R;
                continue;
            }
            const bool Prefix = W == Start || H.IsOperator(W - 1);
            if (Step && R + 1 >= End)
                H.Refuse(TReduceFault::rfInvalidOperator, Code);
            if (Prefix) {
                if (Path)
                    H.PathPrefix(Code, R);
                else {
                    H.StepPrefix(Code, R, R + 1);
                    H.Spend(R + 1, 1);
                }
                H.Keep(R, W);
                R += Path ? 1 : 2;
                continue;
            }
            if (Path)
                H.Path(Code, W - 1);
            else
                H.Step(Code, W - 1, R + 1);
            H.Spend(R, Path ? 1 : 2);
            R += Path ? 1 : 2;
        }
        H.SetRangeEnd(W);
    }

    // The operators IsMine accepts, left to right, each on the value before
    // it and the one after it; Apply leaves the result in the left one.
    template <class TIsMine, class TApply>
    static void Binary(THeap& H, std::size_t Start, bool LastLeftAlone, TIsMine IsMine, TApply Apply)
    {
        const std::size_t End = H.RangeEnd();
        std::size_t W = Start;
        for (std::size_t R = Start; R < End;) {
            const std::int32_t Code = H.CodeAt(R);
            if (!IsMine(Code) || (LastLeftAlone && R + 1 >= End)) {
                H.Keep(R, W);
                ++R;
                continue;
            }
            if (W == Start || R + 1 >= End)
                H.Refuse(TReduceFault::rfInvalidOperator, Code);
            Apply(Code, W - 1, R + 1);
            H.Spend(R, 2);
            R += 2;
        }
        H.SetRangeEnd(W);
    }

    // Each "," hands the value after it to the next argument; the first
    // value is the first argument.
    static void Arguments(THeap& H, std::size_t Start, bool WantArgs)
    {
        H.BeginArguments();
        std::size_t Commas = 0;
        const std::size_t End = H.RangeEnd();
        std::size_t W = Start;
        for (std::size_t R = Start; R < End;) {
            if (H.CodeAt(R) != ocComma) {
                H.Keep(R, W);
                ++R;
                continue;
            }
            ++Commas;
            const bool Value = R + 1 < End;
            H.Argument(Commas, Value ? R + 1 : NoToken);
            H.Spend(R, Value ? 2 : 1);
            R += Value ? 2 : 1;
        }
        H.SetRangeEnd(W);
        H.EndArguments(Start, Commas, WantArgs);
    }
};
