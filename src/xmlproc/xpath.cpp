#include "xpath.h"
#include "utranslate.h"

#include "xmlitem.h"

#include "format.h"
#include "sysutils.h"
#include "typinfo.h"
#include "ustring.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <unordered_map>
#include <utility>

constinit const TClassInfo TxmlPredictat::ClassInfo =
    MakeClassInfo<TxmlPredictat>("TxmlPredictat", &TExpression::ClassInfo);
constinit const TClassInfo TxmlPath::ClassInfo = MakeClassInfo<TxmlPath>("TxmlPath", &TxmlPredictat::ClassInfo);

namespace {

// The node-type test named by a function name ("text", "child::node"...):
// its operator code, or ocNone when the name is no node-type test.
std::int32_t NodeTestCode(std::string_view Name)
{
    std::string_view Axis, Test = Name;
    std::size_t Sep = Name.find("::");
    if (Sep != std::string_view::npos) {
        Axis = Name.substr(0, Sep);
        Test = Name.substr(Sep + 2);
    }
    int TestIndex = 0;
    for (int I = 1; I <= 4; ++I)
        if (SameText(XPathTestNames[I], Test))
            TestIndex = I;
    if (!TestIndex)
        return ocNone;
    int AxisIndex = xaChild;
    for (int I = 0; I < XPathAxisCount; ++I)
        if (!Axis.empty() && SameText(XPathAxisNames[I], Axis))
            AxisIndex = I;
    return ocNodeTest + 16 * AxisIndex + TestIndex;
}

bool IsPathCode(std::int32_t Code)
{
    return Code >= 500 && Code <= 599;
}

// Past this many known results a memo stops recording (it still answers).
constexpr std::size_t MemoCap = 1 << 16;

bool IsStepCode(std::int32_t Code)
{
    return Code >= 600 && Code <= 999;
}

// Core functions that read neither the context node nor its position: with
// the right arguments, the same answer wherever they are called.
bool IsContextFreeFunction(std::string_view Name)
{
    static constexpr std::string_view Names[] = {
        "count", "sum", "not", "boolean", "true", "false", "contains", "starts-with", "concat", "ceiling",
        "floor", "round", "substring", "substring-after", "substring-before", "translate"};
    for (std::string_view N : Names)
        if (SameText(N, Name))
            return true;
    return false;
}

// What the scanned tokens of a predicate tell before it runs.
struct TPredicateShape
{
    // Its value depends on the context node only through the node's tree:
    // every path in it starts at the root (or at a variable), and it calls
    // no function that reads the context, its position or its size.
    bool ContextFree = true;
    // One location path and nothing else, whose last step is a node test:
    // as a predicate it only asks whether the path finds a node.
    bool PathOnly = true;
    int Steps = 0;  // the node tests of a path-only predicate
};

TPredicateShape ShapeOf(const std::vector<toperator>& Tokens)
{
    TPredicateShape Shape;
    auto CodeAt = [&](std::size_t I) {
        return Tokens[I].Typ == ekOperator ? Tokens[I].value.AsInteger() : ocNone;
    };
    for (std::size_t I = 0; I < Tokens.size(); ++I) {
        const toperator& T = Tokens[I];
        std::int32_t Code = CodeAt(I);
        std::int32_t Before = I > 0 ? CodeAt(I - 1) : ocNone;
        bool Operand = IsStepCode(Before);  // the name or text a step operator takes
        if (T.Typ != ekOperator) {
            if (!Operand)
                Shape.PathOnly = false;
            if (T.Typ == ekFunction && !IsContextFreeFunction(VarToStr(T.value)))
                Shape.ContextFree = false;
            if ((T.Typ == ekIdentifier || T.Typ == ekName) && !Operand)
                Shape.ContextFree = false;
            continue;
        }
        bool Path = IsPathCode(Code), Step = IsStepCode(Code);
        if (!Path && !Step) {
            Shape.PathOnly = false;
            continue;
        }
        if (Code == ocNameTest || Code >= ocNodeTest || Code == ocPathWildcard)
            ++Shape.Steps;
        // A path starts where neither a value nor a path operator stands
        // before it: there it must be absolute ("/" or "//"), else it
        // begins at the context node.
        bool Starts = I == 0 || (Tokens[I - 1].Typ == ekOperator && Before != ocClose && !IsPathCode(Before) &&
                                 !IsStepCode(Before));
        if (Starts && Code != ocPathChild && Code != ocPathDescendant)
            Shape.ContextFree = false;
    }
    if (Tokens.empty() || Tokens.size() < 2)
        Shape.PathOnly = false;
    else {
        std::int32_t Last = CodeAt(Tokens.size() - 1);
        std::int32_t BeforeLast = CodeAt(Tokens.size() - 2);
        bool EndsWithTest = Last == ocPathWildcard ||
                            (Tokens.back().Typ != ekOperator && (BeforeLast == ocNameTest || BeforeLast >= ocNodeTest) &&
                             IsStepCode(BeforeLast));
        if (!EndsWithTest)
            Shape.PathOnly = false;
    }
    return Shape;
}

// The truth of a predicate value at a position: a number (or a number text)
// holds at that position, anything else holds or not wherever it stands.
struct TPredicateTruth
{
    bool ByPosition = false;
    double Position = 0;
    bool Truth = false;
    bool Holds(int At) const { return ByPosition ? Position == At : Truth; }
};

TPredicateTruth TruthOf(const Variant& V)
{
    TPredicateTruth R;
    if (VarIsStr(V)) {
        std::string S = LowerCase(V.AsString());
        R.Truth = S == "true";
        if (IsNumberText(S)) {
            try {
                R.Position = XPathStrToFloatDot(S);
                R.ByPosition = true;
            }
            catch (const EConvertError&) {
            }
        }
        return R;
    }
    if (V.VarType() == varBoolean) {
        R.Truth = V.AsBoolean();
        return R;
    }
    if (VarIsNumeric(V)) {
        R.ByPosition = true;
        R.Position = V.AsDouble();
        return R;
    }
    if (TxmlNodeSet* Set = VarAsNodeSet(V)) {
        R.Truth = !Set->isEmpty();
        return R;
    }
    throw Exception("_ToResult() Invalid parameters");
}

// The position test holding where the position equals D, counted from the
// first (or, FromEnd, before the last).
TxPositionTest PositionAt(double D, bool FromEnd)
{
    TxPositionTest Test;
    const double Least = FromEnd ? 0 : 1;
    if (D >= Least && D <= std::numeric_limits<std::int32_t>::max() && D == std::floor(D)) {
        Test.Kind = FromEnd ? TxPositionTest::ptFromEnd : TxPositionTest::ptAt;
        Test.N = static_cast<std::uint32_t>(D);
    } else
        Test.Kind = TxPositionTest::ptNothing;
    return Test;
}

// The position test of a predicate's tokens: "n", "last()", "last() - n",
// and "position() = " any of these, or the same the other way round. A
// number compares with the position as a number, and last() - n gives a
// number: such a predicate holds at one position at most.
TxPositionTest PositionTestOf(const toperator* Tokens, std::size_t Count)
{
    auto Operator = [&](std::size_t I, std::int32_t Code) {
        return I < Count && Tokens[I].Typ == ekOperator && Tokens[I].value.AsInteger() == Code;
    };
    auto Call = [&](std::size_t I, std::string_view Name) {
        return I < Count && Tokens[I].Typ == ekFunction && SameText(VarToStr(Tokens[I].value), Name) &&
               Operator(I + 1, ocOpen) && Operator(I + 2, ocClose);
    };
    auto Number = [&](std::size_t I, double& D) {
        if (I >= Count || (Tokens[I].Typ != ekInteger && Tokens[I].Typ != ekFloat) || !VarIsNumeric(Tokens[I].value))
            return false;
        D = Tokens[I].value.AsDouble();
        return true;
    };
    // A value from I: the tokens it takes (0 for none), and its position.
    auto Value = [&](std::size_t I, TxPositionTest& Test) -> std::size_t {
        double D = 0;
        if (Number(I, D)) {
            Test = PositionAt(D, false);
            return 1;
        }
        if (!Call(I, "last"))
            return 0;
        std::size_t Taken = 3;
        if (Operator(I + 3, ocSubtract) && Number(I + 4, D))
            Taken = 5;
        Test = PositionAt(D, true);
        return Taken;
    };
    TxPositionTest Test;
    if (Value(0, Test) == Count)
        return Test;
    if (Call(0, "position") && Operator(3, ocEqual) && Value(4, Test) + 4 == Count)
        return Test;
    const std::size_t Left = Value(0, Test);
    if (Left && Operator(Left, ocEqual) && Call(Left + 1, "position") && Left + 4 == Count)
        return Test;
    return TxPositionTest();
}

// Whether Text holds "last" or "position" (ASCII letter case ignored, as
// PositionTestOf compares function names).
bool NamesPositionFunction(std::string_view Text)
{
    // A call has its parenthesis: most texts end the search there.
    if (Text.find('(') == std::string_view::npos)
        return false;
    for (std::size_t I = 0; I < Text.size(); ++I)
        if ((LowCase(Text[I]) == 'l' && StartsSameText("last", Text.substr(I))) ||
            (LowCase(Text[I]) == 'p' && StartsSameText("position", Text.substr(I))))
            return true;
    return false;
}

IxNode* TopOf(IxNode* Node)
{
    while (IxNode* Parent = Node->GetParentNode())
        Node = Parent;
    return Node;
}

// The nodes a filter keeps, copied into the target only from the first node
// it drops: a filter that keeps every node copies none, its set being the
// result as it stands.
class TKeptNodes
{
public:
    TKeptNodes(const TxmlNodeSet& From, TxmlNodeSet& Dest) : FFrom(From), FDest(Dest) {}
    void Hold(int Index, bool Holds)
    {
        if (FWhole) {
            if (Holds)
                return;
            FWhole = false;
            for (int I = 0; I < Index; ++I)
                FDest.AppendDistinct(FFrom.getItem(I));
            return;
        }
        if (Holds)
            FDest.AppendDistinct(FFrom.getItem(Index));
    }
    // Every node held so far.
    bool Whole() const { return FWhole; }

private:
    const TxmlNodeSet& FFrom;
    TxmlNodeSet& FDest;
    bool FWhole = true;
};

} // namespace

struct TxmlPredictat::TFixedValue
{
    TIntfPtr<IxNode> Top;
    TPredicateTruth Truth;
};

struct TxmlPredictat::TPredicateMemo
{
    struct TKey
    {
        IxNode* Node;
        int Position;
        int Last;
        bool operator==(const TKey&) const = default;
    };
    struct THash
    {
        std::size_t operator()(const TKey& K) const
        {
            return std::hash<const void*>()(K.Node) ^ (std::hash<int>()(K.Position) * 31) ^
                   (std::hash<int>()(K.Last) * 1009);
        }
    };
    // By predicate text.
    std::unordered_map<std::string, std::unordered_map<TKey, bool, THash>> Known;
    // The value of a context-free predicate, by text, for each tree it was
    // evaluated in (a node set may hold nodes of several documents).
    std::unordered_map<std::string, std::vector<TFixedValue>> Fixed;
    // The nodes of the keys, kept alive so that no other node takes their address.
    std::vector<TIntfPtr<IxNode>> Held;
    // Calls to functions outside the core library: they may answer differently
    // each time, so a result that made one is not recorded.
    std::uint64_t ForeignCalls = 0;
};

struct TxmlPredictat::TKeptPredicate
{
    std::string Text;
    // False when the filter's check for a constant raises on the text: the
    // filter then reads the text at each use, and raises there.
    bool Known = false;
    TxPositionTest Position;
    std::unique_ptr<TxmlPredictat> Test;
    bool Prepared = false;
    bool ContextFree = false;
    bool Busy = false; // Test runs (a run within it takes an evaluator of its own)
};

namespace {

// Ends the outermost evaluation's memo however the evaluation ends.
template <class TMemo>
class TMemoScope
{
public:
    TMemoScope(std::shared_ptr<TMemo>& Memo, bool Nested) : FMemo(Memo), FNested(Nested) {}
    ~TMemoScope()
    {
        if (!FNested)
            FMemo.reset();
    }
    TMemoScope(const TMemoScope&) = delete;
    TMemoScope& operator=(const TMemoScope&) = delete;

private:
    std::shared_ptr<TMemo>& FMemo;
    bool FNested;
};

} // namespace

// ---------------------------------------------------------------- TxmlPredictat

TxmlPredictat::TxmlPredictat(std::string_view iPredictat) : fPredictat(iPredictat)
{
    for (char C : {'*', '-', '.', ':'})
        fIdenAllChars.set(static_cast<unsigned char>(C));
    // Names take letters beyond ASCII as the XML core does: every byte of a
    // UTF-8 sequence is a name byte.
    for (std::size_t B = 0x80; B <= 0xFF; ++B) {
        fIdenFirstChars.set(B);
        fIdenAllChars.set(B);
    }
    fVariableAllChars = fIdenAllChars;
    fVariableAllChars.reset('*');
    fVariableAllChars.reset('-');
}

TxmlPredictat::~TxmlPredictat() = default;

bool TxmlPredictat::Evaluate(IxNode* iRoot, int iPosition, int iLast)
{
    SetRoot(iRoot);
    fContextPosition = iPosition;
    flast = iLast;
    TMemoScope Scope(FMemo, FNested);
    SetExpression(fPredictat);
    Tokenize();
    EvaluateTokens();
    fResult = std::move(ResVal);
    return _ToResult(fResult);
}

void TxmlPredictat::Prepare()
{
    SetExpression(fPredictat);
    Tokenize();
    SaveTokens(FPrepared);
    FFilters.clear();
    PlanDirectSteps();
    FProgram = TReduceProgram();
    if (FDirect.empty() && CompileTokens(FProgram, true)) {
        FuseTerms();
        CountTerms();
        ShortCircuit();
        KeepFiltersAndCalls();
    }
    FScanner.reset();
    // The plan looked at each token once.
    FPreparationWork = FPrepared.size() + FProgram.Work;
    FShapeKnown = false;
    FExistenceOnly = false;
}

void TxmlPredictat::SetTruthOnly(bool Value)
{
    if (Value && !FShapeKnown) {
        const TPredicateShape Shape = ShapeOf(FPrepared);
        FPathOnly = Shape.PathOnly;
        FSteps = Shape.Steps;
        FShapeKnown = true;
    }
    FExistenceOnly = Value && FPathOnly;
}

void TxmlPredictat::PlanDirectSteps()
{
    // A plan only for texts made of location paths and unions of them:
    // every token a path or step operator, or the operand of a step.
    FDirect.clear();
    FDirectFilters = false;
    FDirectUnion = false;
    const std::size_t N = FPrepared.size();
    auto CodeAt = [&](std::size_t I) {
        return I < N && FPrepared[I].Typ == ekOperator ? FPrepared[I].value.AsInteger() : ocNone;
    };
    std::vector<TDirectStep> Plan;
    bool TermStart = true;
    for (std::size_t I = 0; I < N; ++I) {
        std::int32_t Code = CodeAt(I);
        TDirectStep S;
        S.Code = Code;
        S.TermStart = TermStart;
        TermStart = false;
        if (Code == ocUnion) {
            if (I == 0 || I + 1 == N)
                return;
            TermStart = true;
            continue;
        }
        if (IsPathCode(Code)) {
            Plan.push_back(std::move(S));
            continue;
        }
        if (!IsStepCode(Code) || I + 1 >= N || FPrepared[I + 1].Typ == ekOperator)
            return;
        if (!PlanStep(Code, VarToStr(FPrepared[++I].value), S))
            return;
        Plan.push_back(std::move(S));
    }
    MarkPositions(Plan);
    FDirect = std::move(Plan);
    FDirectFilters = std::any_of(FDirect.begin(), FDirect.end(), [](const TDirectStep& S) { return S.Code == ocPredicate; });
    FDirectUnion = std::any_of(FDirect.begin() + 1, FDirect.end(), [](const TDirectStep& S) { return S.TermStart; });
    PlanItemLists();
}

void TxmlPredictat::PlanItemLists()
{
    FItemLists.clear();
    const std::int32_t ChildNodes = ocNodeTest + xaChild * 16 + xtNode;
    std::vector<TItemList> Lists;
    for (std::size_t I = 0; I < FDirect.size();) {
        const TDirectStep& S = FDirect[I];
        const TDirectStep* Next = I + 1 < FDirect.size() ? &FDirect[I + 1] : nullptr;
        const bool Ends = !Next || Next->TermStart;
        if (!S.TermStart || S.Pick.Kind != TxPositionTest::ptNone)
            return;
        if (S.Code == ocPathAttribute && Next && Next->Code == ocPathWildcard &&
            Next->Pick.Kind == TxPositionTest::ptNone && (I + 2 == FDirect.size() || FDirect[I + 2].TermStart)) {
            Lists.push_back(ilAttributes);
            I += 2;
        } else if (S.Code == ocPathWildcard && Ends) {
            Lists.push_back(ilElements);
            ++I;
        } else if (S.Code == ChildNodes && Ends) {
            Lists.push_back(ilNodes);
            ++I;
        } else {
            return;
        }
    }
    FItemLists = std::move(Lists);
}

bool TxmlPredictat::RunItemLists(TxmlNodeSet& Result, IxNode* Context)
{
    if (!Context)
        return true;
    TxmlBase* Object = Context->GetNodeObject();
    if (!Object || Object->ListKind() != TxmlListKind::Element)
        // Without items every step of the plan finds nothing.
        return Context->GetNodeCount() == 0;
    const auto* Element = static_cast<const TxmlItem*>(Object);
    // What the paths before took whole: a later path adds the rest of its
    // list, in order, as the steps' sets merged would.
    bool Attributes = false, Elements = false, Nodes = false;
    for (const TItemList List : FItemLists) {
        const TxmlKindList* Kind = List == ilAttributes ? &Element->AttributeList()
                                   : List == ilElements ? &Element->ItemList()
                                                        : nullptr;
        // A merge into a set that holds nodes counts every node the step
        // found.
        if (!Result.isEmpty())
            XPathHoldNodes(static_cast<std::size_t>(Kind ? Kind->Count() : Element->NodeCount()));
        if (Nodes || (List == ilAttributes && Attributes) || (List == ilElements && Elements))
            continue;
        if (Kind) {
            for (TxmlBase* Node : *Kind)
                Result.AppendDistinct(Node);
        } else {
            for (TxmlBase* Node : Element->NodeList()) {
                const TxmlListKind K = Node->ListKind();
                if ((K == TxmlListKind::Attribute && Attributes) ||
                    ((K == TxmlListKind::Element || K == TxmlListKind::Prologue) && Elements))
                    continue;
                Result.AppendDistinct(Node);
            }
        }
        Attributes = Attributes || List == ilAttributes;
        Elements = Elements || List == ilElements;
        Nodes = Nodes || List == ilNodes;
    }
    return true;
}

void TxmlPredictat::MarkPositions(std::vector<TDirectStep>& Plan)
{
    for (std::size_t I = 0; I < Plan.size(); ++I) {
        TDirectStep& S = Plan[I];
        if (S.Code != ocPredicate)
            continue;
        S.Predicate = KeepPredicate(S.Name);
        if (I == 0 || !S.Predicate->Known || !S.Predicate->Position.ByPosition())
            continue;
        const std::int32_t Code = Plan[I - 1].Code;
        if (Code == ocPathWildcard || (Code >= ocNameTest && Code != ocPredicate))
            Plan[I - 1].Pick = S.Predicate->Position;
    }
}

std::shared_ptr<TxmlPredictat::TKeptPredicate> TxmlPredictat::KeepPredicate(std::string_view Text)
{
    auto Kept = std::make_shared<TKeptPredicate>();
    Kept->Text = Text;
    // What the filter makes of a constant (TxmlNodeSet::FilterOrKeep): a
    // number is a position, a text a position when it is a number text,
    // else true only when it reads "true".
    try {
        Variant Constant;
        if (TExpression::EvalConstantExpression(Text, Constant)) {
            if (VarIsStr(Constant)) {
                const std::string Lower = LowerCase(Constant.AsString());
                if (!IsNumberText(Lower)) {
                    Kept->Position.Kind = Lower == "true" ? TxPositionTest::ptAll : TxPositionTest::ptNothing;
                    Kept->Known = true;
                    return Kept;
                }
                Constant = Variant(XPathStrToFloatDot(Lower));
            }
            Kept->Position = PositionAt(Constant.AsDouble(), false);
            Kept->Known = true;
            return Kept;
        }
    } catch (const Exception&) {
        return Kept;
    }
    Kept->Known = true;
    // Any other text is read as its evaluation reads it; one that does not
    // read raises there, at its first use. Only a call of last() or
    // position() makes a test of positions: a text naming neither is not
    // read twice.
    if (!NamesPositionFunction(Text))
        return Kept;
    if (!FScanner)
        FScanner = std::make_unique<TxmlPredictat>();
    try {
        FScanner->SetExpression(Text);
        FScanner->Tokenize();
        Kept->Position = PositionTestOf(FScanner->Heap.data(), FScanner->Index);
    } catch (const Exception&) {
    }
    return Kept;
}

bool TxmlPredictat::PlanStep(std::int32_t Code, const std::string& Text, TDirectStep& Step)
{
    if (Code == ocNameTest) {
        std::size_t Sep = Text.find("::");
        Step.Name = Sep == std::string::npos ? Text : Text.substr(Sep + 2);
        if (Sep != std::string::npos)
            Step.AxisName = Text.substr(0, Sep);
        Step.AxisOfName = TxmlNodeSet::AxisOfName(Step.AxisName);
        return true;
    }
    if (Code == ocPredicate) {
        std::string_view P = Text;
        if (!P.empty() && P.front() == '[')
            P.remove_prefix(1);
        if (!P.empty() && P.back() == ']')
            P.remove_suffix(1);
        Step.Name = P;
        return true;
    }
    int Axis = (Code - ocNodeTest) / 16, Test = (Code - ocNodeTest) % 16;
    if (Code < ocNodeTest || Axis >= XPathAxisCount || Test > xtProcessinGinstruction)
        return false;
    Step.Axis = static_cast<TxPathAxis>(Axis);
    Step.Test = static_cast<TxPathTest>(Test);
    Step.Name = Text;
    return true;
}

void TxmlPredictat::FuseTerms()
{
    // A run of operations on one register that opens with a path or step
    // operator in prefix position (the path starts at the context node)
    // and goes on with the path and step operators that follow it in the
    // tokens, each step's operand a constant. Nothing else runs between
    // them: the passes reduce a path's operators one after the other.
    std::vector<TReduceStep> Steps;
    Steps.reserve(FProgram.Steps.size());
    FTerms.clear();
    auto Takes = [](std::int32_t Code) { return (Code >= ocPathChild && Code <= ocPathWildcard) || Code >= ocNameTest; };
    const std::vector<TReduceStep>& From = FProgram.Steps;
    for (std::size_t I = 0; I < From.size();) {
        const TReduceStep& Open = From[I];
        const bool Prefix = Open.Kind == TReduceStep::rsPathPrefix ||
                            (Open.Kind == TReduceStep::rsStepPrefix && Open.Operand < 0);
        std::vector<TDirectStep> Term;
        std::size_t J = I;
        for (; J < From.size(); ++J) {
            ++FProgram.Work;
            const TReduceStep& S = From[J];
            if (J > I && (S.Target != Open.Target ||
                          !(S.Kind == TReduceStep::rsPath || (S.Kind == TReduceStep::rsStep && S.Operand < 0))))
                break;
            if (!Prefix || !Takes(S.Code))
                break;
            TDirectStep D;
            D.Code = S.Code;
            D.TermStart = J == I;
            const bool Step = S.Kind == TReduceStep::rsStep || S.Kind == TReduceStep::rsStepPrefix;
            if (Step && !PlanStep(S.Code, VarToStr(FProgram.Constants[static_cast<std::size_t>(-1 - S.Operand)]), D))
                break;
            Term.push_back(std::move(D));
        }
        if (Term.empty()) {
            Steps.push_back(Open);
            ++I;
            continue;
        }
        MarkPositions(Term);
        TReduceStep Fused;
        Fused.Kind = TReduceStep::rsCustom;
        Fused.Target = Open.Target;
        Fused.First = static_cast<std::int32_t>(FTerms.size());
        TTerm& Made = FTerms.emplace_back();
        Made.Attribute = Term.size() == 2 && Term[0].Code == ocPathAttribute && Term[1].Code == ocNameTest &&
                         Term[1].AxisName.empty();
        Made.Steps = std::move(Term);
        Steps.push_back(Fused);
        I = J;
    }
    FProgram.Steps = std::move(Steps);
}

void TxmlPredictat::CountTerms()
{
    // A call of a core function on one term is the term into a register,
    // the register as the only argument, the levels of the call's brackets
    // left, then the call; the core functions come before any handler. In
    // count(path) the term gives the count itself, which it finds without
    // holding the nodes of its last step when that step runs from one node;
    // in boolean(path) and not(path) its last step stops at its first node.
    std::vector<TReduceStep>& Steps = FProgram.Steps;
    // The call of one term's value at I, with its name, or 0.
    auto CallOf = [&](std::size_t I, std::string& Name) -> std::size_t {
        const TReduceStep& Term = Steps[I];
        if (Term.Kind != TReduceStep::rsCustom || I + 2 >= Steps.size())
            return 0;
        const std::int32_t Last = FTerms[static_cast<std::size_t>(Term.First)].Steps.back().Code;
        if (Last == ocPredicate || (Last != ocPathWildcard && Last < ocNameTest))
            return 0;
        const TReduceStep& Arguments = Steps[I + 1];
        if (Arguments.Kind != TReduceStep::rsArguments || Arguments.Count != 1 ||
            FProgram.Arguments[static_cast<std::size_t>(Arguments.First)].first != Term.Target)
            return 0;
        std::size_t At = I + 2;
        while (At < Steps.size() && Steps[At].Kind == TReduceStep::rsLeave)
            ++At;
        if (At == Steps.size())
            return 0;
        const TReduceStep& Call = Steps[At];
        if (Call.Kind != TReduceStep::rsCall || Call.Operand >= 0)
            return 0;
        Name = VarToStr(FProgram.Constants[static_cast<std::size_t>(-1 - Call.Operand)]);
        return At;
    };
    std::size_t Kept = 0;
    std::string Name;
    for (std::size_t I = 0; I < Steps.size(); ++I) {
        ++FProgram.Work;
        const std::size_t Call = CallOf(I, Name);
        TTerm* Term = Call ? &FTerms[static_cast<std::size_t>(Steps[I].First)] : nullptr;
        if (Term && (Name == "boolean" || Name == "not"))
            Term->Exists = true;
        if (!Term || Name != "count") {
            Steps[Kept++] = Steps[I];
            continue;
        }
        Term->Counts = true;
        Steps[I].Target = Steps[Call].Target;
        Steps[Kept++] = Steps[I];
        for (std::size_t Leave = I + 2; Leave < Call; ++Leave)
            Steps[Kept++] = Steps[Leave];
        I = Call;
    }
    Steps.resize(Kept);
}

void TxmlPredictat::ShortCircuit()
{
    // The steps that make a register's value form its chain. A value made
    // from others (an operator from its operands, a comparison from its
    // two sides, a group's value from its arguments) takes their chains
    // into its own, and they are read no more; so the right operand of an
    // "and" or "or" is the chain of its register when the operator comes.
    // When every step of that chain is quiet, the chain becomes a block:
    // it goes, in its order, behind a skip that the left operand decides,
    // right before the operator; the block then stands in the left
    // operand's chain as one item. One sweep: each step joins one chain
    // and one block at most, so this costs the length of the program.
    std::vector<TReduceStep>& Steps = FProgram.Steps;
    const std::size_t Count = Steps.size();
    const std::size_t Registers = FProgram.Registers;
    constexpr std::size_t None = static_cast<std::size_t>(-1);
    struct TChain
    {
        std::size_t Head = None, Tail = None;  // items, linked by Next
        bool Quiet = true;
    };
    std::vector<TChain> Chains(Registers);
    std::vector<std::size_t> Next(Count, None);
    // The decision whose block holds the step directly; None for the program's own steps.
    std::vector<std::size_t> Block(Count, None);
    std::vector<std::uint8_t> Decides(Count, 0);
    // A register is made once, changed, then read into another one (or
    // into the result) once: the program is a tree. Anything else leaves
    // the program as it is.
    enum : std::uint8_t { rgUnmade, rgLive, rgRead };
    std::vector<std::uint8_t> State(Registers, rgUnmade), IsSet(Registers, 0), IsConstant(Registers, 0);
    bool Sound = true, Any = false;
    auto Valid = [&](std::int32_t R) { return R >= 0 && static_cast<std::size_t>(R) < Registers; };
    auto Make = [&](std::int32_t R) {
        if (!Valid(R) || State[static_cast<std::size_t>(R)] != rgUnmade)
            return Sound = false;
        State[static_cast<std::size_t>(R)] = rgLive;
        return true;
    };
    auto Live = [&](std::int32_t R) {
        return Sound = Sound && Valid(R) && State[static_cast<std::size_t>(R)] == rgLive;
    };
    auto Append = [&](TChain& C, std::size_t Item) {
        if (C.Tail == None)
            C.Head = Item;
        else
            Next[C.Tail] = Item;
        C.Tail = Item;
    };
    // From's chain joins Into's, From read no more (a constant has none).
    auto Take = [&](TChain& Into, std::int32_t From) {
        if (From < 0 || !Live(From))
            return;
        TChain& C = Chains[static_cast<std::size_t>(From)];
        State[static_cast<std::size_t>(From)] = rgRead;
        Into.Quiet = Into.Quiet && C.Quiet;
        if (C.Head != None) {
            if (Into.Tail == None)
                Into.Head = C.Head;
            else
                Next[Into.Tail] = C.Head;
            Into.Tail = C.Tail;
        }
        C = TChain();
    };
    // A term of plain names raises nothing: path operators, name tests
    // without prefix or axis name, node tests.
    auto QuietTerm = [this](const TReduceStep& S) {
        for (const TDirectStep& D : FTerms[static_cast<std::size_t>(S.First)].Steps) {
            ++FProgram.Work;
            const bool Path = D.Code >= ocPathChild && D.Code <= ocPathWildcard;
            const bool Name = D.Code == ocNameTest && D.AxisName.empty() && D.Name.find(':') == std::string::npos;
            if (!Path && !Name && D.Code < ocNodeTest)
                return false;
        }
        return true;
    };
    auto SetOrConstant = [&](std::int32_t R) {
        return R < 0 || IsSet[static_cast<std::size_t>(R)] || IsConstant[static_cast<std::size_t>(R)];
    };
    auto IsSetRef = [&](std::int32_t R) { return R >= 0 && IsSet[static_cast<std::size_t>(R)]; };
    for (std::size_t K = 0; K < Count && Sound; ++K) {
        const TReduceStep& S = Steps[K];
        ++FProgram.Work;
        // The chain the step joins, and whether the step is quiet.
        TChain* Into = nullptr;
        bool Quiet = false;
        switch (S.Kind) {
        case TReduceStep::rsEnter:
        case TReduceStep::rsLeave:
            continue;
        case TReduceStep::rsLoad:
        case TReduceStep::rsCustom:
        case TReduceStep::rsVariable:
        case TReduceStep::rsIdentifier:
        case TReduceStep::rsCall:
        case TReduceStep::rsPathPrefix:
        case TReduceStep::rsStepPrefix:
            if (!Make(S.Target))
                continue;
            Into = &Chains[static_cast<std::size_t>(S.Target)];
            if (S.Kind == TReduceStep::rsLoad) {
                Quiet = true;
                IsConstant[static_cast<std::size_t>(S.Target)] = 1;
            }
            else if (S.Kind == TReduceStep::rsCustom) {
                Quiet = QuietTerm(S);
                IsSet[static_cast<std::size_t>(S.Target)] = !FTerms[static_cast<std::size_t>(S.First)].Counts;
            }
            else if (S.Kind == TReduceStep::rsStepPrefix)
                Take(*Into, S.Operand);
            break;
        case TReduceStep::rsGroup:
        case TReduceStep::rsNot:
        case TReduceStep::rsNegate:
        case TReduceStep::rsPath:
        case TReduceStep::rsStep:
            if (!Live(S.Target))
                continue;
            Into = &Chains[static_cast<std::size_t>(S.Target)];
            Quiet = S.Kind == TReduceStep::rsGroup;
            if (S.Kind == TReduceStep::rsStep)
                Take(*Into, S.Operand);
            break;
        case TReduceStep::rsBinary: {
            if (!Live(S.Target) || S.Operand == S.Target)
                continue;
            Into = &Chains[static_cast<std::size_t>(S.Target)];
            Quiet = S.Code == ocAnd || S.Code == ocOr || S.Code == ocXor;
            const bool Decision = (S.Code == ocAnd || S.Code == ocOr) && S.Operand >= 0;
            if (!Decision || !Live(S.Operand) || !Chains[static_cast<std::size_t>(S.Operand)].Quiet ||
                Chains[static_cast<std::size_t>(S.Operand)].Head == None) {
                Take(*Into, S.Operand);
                break;
            }
            TChain& Right = Chains[static_cast<std::size_t>(S.Operand)];
            for (std::size_t Item = Right.Head; Item != None; Item = Next[Item]) {
                ++FProgram.Work;
                Block[Item] = K;
            }
            Right = TChain();
            State[static_cast<std::size_t>(S.Operand)] = rgRead;
            Decides[K] = 1;
            Any = true;
            break;
        }
        case TReduceStep::rsCompare:
            if ((S.First >= 0 && !Live(S.First)) || (S.Operand >= 0 && !Live(S.Operand)) || S.First == S.Operand ||
                !Make(S.Target))
                continue;
            Into = &Chains[static_cast<std::size_t>(S.Target)];
            Quiet = (IsSetRef(S.First) && SetOrConstant(S.Operand)) || (IsSetRef(S.Operand) && SetOrConstant(S.First));
            Take(*Into, S.First);
            Take(*Into, S.Operand);
            break;
        case TReduceStep::rsArguments: {
            const auto* Refs = FProgram.Arguments.data() + S.First;
            const auto [First, FirstKind] = Refs[0];
            TChain Dropped;
            if (FirstKind != -1 && First >= 0 && Live(First))
                Into = &Chains[static_cast<std::size_t>(First)];
            for (std::int32_t I = 1; I < S.Count; ++I) {
                const auto [R, Kind] = Refs[I];
                if (R >= 0 && R == First)
                    Sound = false;
                Take(Into ? *Into : Dropped, R);
            }
            Quiet = !S.WantArgs && S.Count == 1;
            break;
        }
        case TReduceStep::rsResult:
            if (S.Operand >= 0 && Live(S.Operand))
                State[static_cast<std::size_t>(S.Operand)] = rgRead;
            continue;
        case TReduceStep::rsSkip:
            Sound = false;
            continue;
        }
        if (!Into)
            continue;
        Into->Quiet = Into->Quiet && Quiet;
        Append(*Into, K);
    }
    if (!Sound || !Any)
        return;
    // The steps of each block (the program's own at Count) in their
    // order, laid out depth first: a decision's skip, its block, then the
    // decision itself.
    std::vector<std::size_t> First(Count + 2, 0), Members(Count);
    auto BlockOf = [&](std::size_t K) { return Block[K] == None ? Count : Block[K]; };
    for (std::size_t K = 0; K < Count; ++K)
        ++First[BlockOf(K) + 1];
    for (std::size_t B = 0; B <= Count; ++B)
        First[B + 1] += First[B];
    {
        std::vector<std::size_t> Cursor(First.begin(), First.end() - 1);
        for (std::size_t K = 0; K < Count; ++K)
            Members[Cursor[BlockOf(K)]++] = K;
    }
    std::vector<TReduceStep> Laid;
    Laid.reserve(Count + Count / 2);
    struct TOpen
    {
        std::size_t Block, At;
    };
    std::vector<TOpen> Open{{Count, First[Count]}};
    while (!Open.empty()) {
        ++FProgram.Work;
        TOpen& Top = Open.back();
        if (Top.At == First[Top.Block + 1]) {
            const std::size_t Done = Top.Block;
            Open.pop_back();
            if (Done != Count)
                Laid.push_back(Steps[Done]);
            continue;
        }
        const std::size_t K = Members[Top.At++];
        if (!Decides[K]) {
            Laid.push_back(Steps[K]);
            continue;
        }
        TReduceStep& Skip = Laid.emplace_back();
        Skip.Kind = TReduceStep::rsSkip;
        Skip.Code = Steps[K].Code;
        Skip.Target = Steps[K].Target;
        Skip.Operand = Steps[K].Operand;
        Open.push_back({K, First[K]});
    }
    Steps = std::move(Laid);
}

void TxmlPredictat::KeepFiltersAndCalls()
{
    for (TReduceStep& S : FProgram.Steps) {
        ++FProgram.Work;
        if (S.Operand >= 0)
            continue;
        const Variant& Operand = FProgram.Constants[static_cast<std::size_t>(-1 - S.Operand)];
        if (S.Kind == TReduceStep::rsStep && S.Code == ocPredicate) {
            TDirectStep Predicate;
            PlanStep(ocPredicate, VarToStr(Operand), Predicate);
            S.Kind = TReduceStep::rsCustom;
            S.Code = ckFilter;
            S.First = static_cast<std::int32_t>(FFilters.size());
            FFilters.push_back(KeepPredicate(Predicate.Name));
        } else if (S.Kind == TReduceStep::rsCall) {
            const int Id = CoreFunctionId(VarToStr(Operand));
            if (Id < 0)
                continue;
            S.Kind = TReduceStep::rsCustom;
            S.Code = ckCoreFunction;
            S.First = Id;
        }
    }
}

void TxmlPredictat::FilterRegister(Variant& Value, TKeptPredicate& Kept)
{
    // As the predicate operator does (StepOperator).
    if (Value.IsEmpty())
        ContextSet(Value);
    TxmlNodeSet* Set = VarAsNodeSet(Value);
    if (!Set)
        throw Exception(Format("Invalid nodeset binary operation %d", {ocPredicate}));
    TxmlNodeSet Dest(fCompareName);
    if (!FilterKept(*Set, Dest, Kept))
        Set->TakeNodes(Dest);
    Set->SetMode(xsChild);
}

void TxmlPredictat::CustomStep(TReduceProgram&, const TReduceStep& Step)
{
    // Terms, the most frequent, go first and alone: the other operations
    // take frames of their own.
    if (Step.Code != ckTerm) [[unlikely]] {
        KeptStep(Step);
        return;
    }
    TTerm& Term = FTerms[static_cast<std::size_t>(Step.First)];
    // A count has the kind the call of count() gives: its argument's.
    SetRegisterKind(Step.Target, Term.Counts ? ekOther : ekPrefixValue);
    RunTerm(Term, Register(Step.Target));
}

[[gnu::noinline]] void TxmlPredictat::KeptStep(const TReduceStep& Step)
{
    if (Step.Code == ckFilter) {
        FilterRegister(Register(Step.Target), *FFilters[static_cast<std::size_t>(Step.First)]);
        return;
    }
    // A core function, as a call by name: the core library answers before
    // any handler.
    Variant Result;
    CallCoreFunction(Step.First, Result);
    // The set the register held keeps its room for the next run.
    Variant& Target = Register(Step.Target);
    if (!Target.OwnsNothing())
        SpareRegister(Target);
    Target = std::move(Result);
    SetRegisterKind(Step.Target, ResTyp);
}

TxmlNodeSet& TxmlPredictat::ReuseSet(Variant& Value)
{
    TxmlNodeSet* Set = VarAsNodeSet(Value);
    // A set standing for a plain value is not taken again.
    if (!Set || Set->IsPlainValue()) {
        if (FSpareSets.empty())
            return *VarFromNodeSet(Value, std::make_unique<TxmlNodeSet>(fCompareName));
        Set = VarFromNodeSet(Value, std::move(FSpareSets.back()));
        FSpareSets.pop_back();
    }
    Set->Clear();
    Set->SetCompareName(fCompareName);
    Set->SetMode(xsChild);
    Set->SetFirstOnly(false);
    return *Set;
}

bool TxmlPredictat::RunAttributeTerm(TTerm& Term, Variant& Into)
{
    // "@name" from an element: the attributes so named, found as the step
    // finds them when no attribute that might match has a prefix or a class
    // of its own (an attribute without prefix has its name as extended
    // name). False, nothing done but the name expanded, for any other case.
    const std::vector<TDirectStep>& Steps = Term.Steps;
    if (!Term.Attribute || FExistenceOnly || fCompareName != xcmExtendedName)
        return false;
    IxNode* Context = fRoot.Get();
    TxmlBase* Object = Context ? Context->GetNodeObject() : nullptr;
    if (!Object || Object->ListKind() != TxmlListKind::Element)
        return false;
    if (!Term.ExpandedFor(OnExpandQName)) {
        Term.Expanded = Steps[1].Name;
        if (OnExpandQName)
            OnExpandQName(this, Term.Expanded);
        Term.ExpandedBy = OnExpandQName;
        Term.Known = true;
        Term.Plain = !Term.Expanded.empty() && Term.Expanded != "*" &&
                     Term.Expanded.find_first_of(":/") == std::string::npos;
    }
    if (!Term.Plain)
        return false;
    const std::string& Name = Term.Expanded;
    const TxmlKindList& Attributes = static_cast<TxmlItem*>(Object)->AttributeList();
    TxmlBase* const* First = nullptr;  // the first attribute so named
    for (auto* const* I = Attributes.begin(); I != Attributes.end(); ++I) {
        const std::string& QName = static_cast<const TxmlAttribute*>(*I)->QName();
        // A name that does not end as the term's cannot match it, whatever
        // its prefix or class: the step turns it away by that alone.
        if (QName.size() < Name.size() || QName.back() != Name.back())
            continue;
        if ((*I)->ClassType() != &TxmlAttribute::ClassInfo || QName.find(':') != std::string::npos)
            return false;
        if (!First && QName == Name)
            First = I;
    }
    TxmlNodeSet& Result = ReuseSet(Into);
    for (auto* const* I = First; First && I != Attributes.end(); ++I)
        if (static_cast<TxmlAttribute*>(*I)->QName() == Name)
            Result.AppendDistinct(static_cast<TxmlAttribute*>(*I));
    return true;
}

void TxmlPredictat::ApplyDirectStep(const TDirectStep& S, const std::string* ExpandedName, TxmlNodeSet*& From,
                                    TxmlNodeSet*& To, IxNode* Context, bool& AtContext)
{
    TxmlNodeSet& Set = *From;
    TxmlNodeSet& Dest = *To;
    Dest.Clear();
    switch (S.Code) {
    case ocPathChild:
        Set.SetMode(xsChild);
        return;
    case ocPathDescendant:
        Set.SetMode(xsDescendantOrSelf);
        return;
    case ocPathSelf:
        Set.SetMode(xsSelf);
        return;
    case ocPathParent:
        Set.SetMode(xsParent);
        return;
    case ocPathAttribute:
        Set.SetMode(xsAttribute);
        return;
    case ocPathWildcard:
        CountStep(Set);
        if (S.Pick.Kind != TxPositionTest::ptNone)
            Set.SetPositionOfAxis(S.Pick);
        if (AtContext)
            Set.SelectByAxisFrom(Context, Dest, -1, "*");
        else
            Set.SelectByAxis(Dest, -1, "*");
        break;
    case ocNameTest: {
        const std::string* Name = ExpandedName ? ExpandedName : &S.Name;
        std::string Expanded;
        if (!ExpandedName && fCompareName == xcmExtendedName && OnExpandQName) {
            Expanded = S.Name;
            OnExpandQName(this, Expanded);
            Name = &Expanded;
        }
        CountStep(Set);
        if (S.Pick.Kind != TxPositionTest::ptNone)
            Set.SetPositionOfAxis(S.Pick);
        if (AtContext)
            Set.SelectByAxisFrom(Context, Dest, S.AxisOfName, *Name);
        else
            Set.SelectByAxis(Dest, S.AxisOfName, *Name);
        break;
    }
    case ocPredicate:
        // A predicate sees the set holding the context node.
        if (AtContext)
            Set.AppendDistinct(Context);
        AtContext = false;
        // The step before kept the node at the position this predicate
        // holds at; a predicate that keeps every node leaves the set as the
        // step's result.
        if (Set.TakePositionTaken() || FilterKept(Set, Dest, *S.Predicate)) {
            From->SetMode(xsChild);
            return;
        }
        break;
    default:
        CountStep(Set);
        if (S.Pick.Kind != TxPositionTest::ptNone)
            Set.SetPositionOfAxis(S.Pick);
        if (AtContext)
            Set.SelectByTestFrom(Context, Dest, S.Axis, S.Test, S.Name);
        else
            Set.SelectByTest(Dest, S.Axis, S.Test, S.Name);
        break;
    }
    AtContext = false;
    Set.Clear();
    std::swap(From, To);
    From->SetMode(xsChild);
}

void TxmlPredictat::RunTerm(TTerm& Term, Variant& Into)
{
    // As RunDirectSteps does for one path: the set the prefix operator
    // would make holds the context node (its root for "/" and "//"), and
    // each operator of the path is applied to it in turn.
    if (!Term.Counts && RunAttributeTerm(Term, Into))
        return;
    const std::vector<TDirectStep>& Steps = Term.Steps;
    IxNode* Context = fRoot.Get();
    if (!FDirectContext) {
        FDirectContext = std::make_unique<TxmlNodeSet>(fCompareName);
        FDirectStep = std::make_unique<TxmlNodeSet>(fCompareName);
    }
    TxmlNodeSet* From = FDirectContext.get();
    TxmlNodeSet* To = FDirectStep.get();
    From->SetCompareName(fCompareName);
    To->SetCompareName(fCompareName);
    From->Clear();
    From->SetMode(xsChild);
    bool AtContext = false;
    if (Steps.front().Code == ocPathChild || Steps.front().Code == ocPathDescendant) {
        From->AppendDistinct(Context);
        From->ToRoot();
    }
    else
        AtContext = Context != nullptr;
    for (const TDirectStep& S : Steps) {
        // The attribute step above may have the handler's answer for this
        // name already.
        const bool Expanded =
            &S == &Steps[1] && fCompareName == xcmExtendedName && Term.ExpandedFor(OnExpandQName);
        if (Term.Counts && &S == &Steps.back())
            From->SetCountOnly(true);
        if (Term.Exists && &S == &Steps.back())
            From->SetFirstOnly(true);
        ApplyDirectStep(S, Expanded ? &Term.Expanded : nullptr, From, To, Context, AtContext);
    }
    if (Term.Counts) {
        // The last step counted, or held its nodes (from several nodes).
        const int Found = From->Count() + From->Counted();
        From->Clear();
        if (!Into.OwnsNothing())
            SpareRegister(Into);
        Into = Variant(Found);
        return;
    }
    if (AtContext)
        From->AppendDistinct(Context);
    // The path's value, in the register, as the operators leave it: its
    // nodes, its order and its pending mode.
    const TxPathMode Mode = From->Mode();
    TxmlNodeSet& Result = ReuseSet(Into);
    Result.TakeNodes(*From);
    Result.SetMode(Mode);
}

const Variant* TxmlPredictat::VariableValue(const std::string& name)
{
    return OnVariableValue ? OnVariableValue(this, name) : nullptr;
}

void TxmlPredictat::AssignValue(Variant& Dest, const Variant& Source)
{
    // A node set is copied as the variant kind copies one (its nodes, its
    // pending mode and the plain value it stands for) into the room of
    // the one the register held.
    const TxmlNodeSet* From = VarAsNodeSet(Source);
    if (!From) {
        Dest = Source;
        return;
    }
    TxmlNodeSet& Set = ReuseSet(Dest);
    Set.Assign(*From);
    Set.SetMode(From->Mode());
    if (From->IsPlainValue())
        Set.SetCompareTo(From->CompareTo());
}

void TxmlPredictat::SpareRegister(Variant& Value)
{
    constexpr std::size_t MostSpares = 16;
    TxmlNodeSet* Set = VarAsNodeSet(Value);
    if (!Set || Set->IsPlainValue() || FSpareSets.size() >= MostSpares)
        return;
    Set->Clear();
    FSpareSets.emplace_back(Set);
    Value.ForgetCustom();
}

void TxmlPredictat::ReleaseRegister(Variant& Value)
{
    // A node set lets go of its nodes and keeps its room for the next run.
    if (TxmlNodeSet* Set = VarAsNodeSet(Value); Set && !Set->IsPlainValue())
        Set->Clear();
    else
        Value.Clear();
}

void TxmlPredictat::RunDirectSteps(TxmlNodeSet& Result, IxNode* Context)
{
    // What the reductions do for these tokens: each path starts from a set
    // holding the context node (its root for "/" and "//"), path operators
    // set the pending mode, steps replace the set by their nodes; the
    // paths' sets are merged in order.
    // Two levels, as an evaluation of the tokens counts (its evaluation and
    // its outermost range): nested predicates meet the same bound.
    TExpressionNesting Evaluation, Range;
    if (Range.TooDeep())
        RaiseError(Format(TranslateString("Expression imbriquée sur plus de %d niveaux."), {MaxExpressionNesting}));
    TMemoScope Scope(FMemo, FNested);
    Result.Clear();
    Result.SetCompareName(fCompareName);
    if (!FItemLists.empty() && !FExistenceOnly && RunItemLists(Result, Context))
        return;
    // The working sets are kept from run to run, with their room.
    if (!FDirectContext) {
        FDirectContext = std::make_unique<TxmlNodeSet>(fCompareName);
        FDirectStep = std::make_unique<TxmlNodeSet>(fCompareName);
    }
    // A step moves the nodes from one set to the other: the two swap roles.
    TxmlNodeSet* From = FDirectContext.get();
    TxmlNodeSet* To = FDirectStep.get();
    From->SetCompareName(fCompareName);
    To->SetCompareName(fCompareName);
    // A path from the context node steps from that node itself until the
    // set must hold it: no reference taken and dropped per path.
    bool AtContext = false;
    auto HoldContext = [&] {
        if (AtContext)
            From->AppendDistinct(Context);
        AtContext = false;
    };
    auto EndTerm = [&] {
        HoldContext();
        if (Result.isEmpty())
            Result.MoveNodes(*From);
        else
            Result.MergeTaking(*From);
    };
    for (std::size_t I = 0; I < FDirect.size(); ++I) {
        const TDirectStep& S = FDirect[I];
        TxmlNodeSet& Set = *From;
        if (S.TermStart) {
            if (I > 0)
                EndTerm();
            Set.Clear();
            Set.SetMode(xsChild);
            if (S.Code == ocPathChild || S.Code == ocPathDescendant) {
                Set.AppendDistinct(Context);
                Set.ToRoot();
            }
            else
                AtContext = Context != nullptr;
        }
        ApplyDirectStep(S, nullptr, From, To, Context, AtContext);
    }
    EndTerm();
    if (FDirectUnion)
        Result.SetNearestLast(false);
    From->Clear();
    To->Clear();
}

void TxmlPredictat::RunInto(IxNode* iRoot, int iPosition, int iLast, TxmlNodeSet& Dest)
{
    FStepsLeft = FSteps;
    // The caller holds the context node while the steps run; a predicate
    // among them sees it as the root as Run shows it.
    if (FDirectFilters)
        SetRoot(iRoot);
    fContextPosition = iPosition;
    flast = iLast;
    RunDirectSteps(Dest, iRoot);
}

const Variant& TxmlPredictat::Run(IxNode* iRoot, int iPosition, int iLast)
{
    FStepsLeft = FSteps;
    SetRoot(iRoot);
    fContextPosition = iPosition;
    flast = iLast;
    if (!FDirect.empty())
        return RunDirect();
    TMemoScope Scope(FMemo, FNested);
    if (!FProgram.Steps.empty())
        RunProgram(FProgram);
    else {
        RestoreTokens(FPrepared);
        EvaluateTokens();
    }
    fResult = std::move(ResVal);
    return fResult;
}

const Variant& TxmlPredictat::RunDirect()
{
    // Into the set of the result before last, kept with its room: the last
    // result stays as it is until this one is made.
    std::unique_ptr<TxmlNodeSet> Result =
        FSpareResult ? std::move(FSpareResult) : std::make_unique<TxmlNodeSet>(fCompareName);
    RunDirectSteps(*Result, fRoot.Get());
    if (TxmlNodeSet* Last = VarAsNodeSet(fResult); Last && !Last->IsPlainValue()) {
        Last->Clear();
        Last->SetMode(xsChild);
        FSpareResult.reset(Last);
        fResult.ForgetCustom();
        MakeNodeSetVariant(fResult, std::move(Result));
    } else
        VarFromNodeSet(fResult, std::move(Result));
    return fResult;
}

bool TxmlPredictat::TakeTruth()
{
    _ToResult(fResult);
    const bool Holds = XPathBoolean(fResult);
    if (TxmlNodeSet* Set = VarAsNodeSet(fResult); Set && !Set->IsPlainValue())
        Set->Clear();
    else
        fResult.Clear();
    return Holds;
}

bool TxmlPredictat::_ToResult(const Variant& V) const
{
    return TruthOf(V).Holds(fContextPosition);
}

void TxmlPredictat::CopyHandlers(const TxmlPredictat& Source)
{
    fCompareName = Source.fCompareName;
    OnExpandQName = Source.OnExpandQName;
    OnRequestVariable = Source.OnRequestVariable;
    OnRequestFunction = Source.OnRequestFunction;
}

bool TxmlPredictat::FilterKept(const TxmlNodeSet& Nodes, TxmlNodeSet& Dest, TKeptPredicate& Kept) const
{
    if (!Kept.Known)
        return Nodes.FilterOrKeep(*this, Dest, Kept.Text);
    if (Kept.Position.Kind != TxPositionTest::ptNone)
        return Nodes.FilterByPosition(Kept.Position, Dest);
    Dest.SetNearestLast(Nodes.NearestLast());
    if (Kept.Busy)
        return FilterNodes(Nodes, Dest, Kept.Text, nullptr);
    struct TBusy
    {
        bool& Flag;
        explicit TBusy(bool& F) : Flag(F) { Flag = true; }
        ~TBusy() { Flag = false; }
    } Busy(Kept.Busy);
    return FilterNodes(Nodes, Dest, Kept.Text, &Kept);
}

bool TxmlPredictat::FilterNodes(const TxmlNodeSet& Nodes, TxmlNodeSet& Dest, std::string_view Text) const
{
    return FilterNodes(Nodes, Dest, Text, nullptr);
}

bool TxmlPredictat::FilterNodes(const TxmlNodeSet& Nodes, TxmlNodeSet& Dest, std::string_view Text,
                                TKeptPredicate* Kept) const
{
    const int Last = Nodes.Count();
    if (Last == 0)
        return false;
    if (!FMemo)
        FMemo = std::make_shared<TPredicateMemo>();
    std::shared_ptr<TPredicateMemo> Memo = FMemo;
    // A kept test serves each filter of its step; a text alone gets an
    // evaluator for this filter.
    std::unique_ptr<TxmlPredictat> Own;
    if (!Kept)
        Own = std::make_unique<TxmlPredictat>(Text);
    else if (!Kept->Test)
        Kept->Test = std::make_unique<TxmlPredictat>(Text);
    TxmlPredictat& Test = Kept ? *Kept->Test : *Own;
    Test.CopyHandlers(*this);
    Test.FMemo = Memo;
    Test.FNested = true;
    // What the runs hold goes with the filter: the memo with the outermost
    // evaluation, the nodes with their documents. A run that raised may
    // have left nodes in its registers: a kept test that raised is made
    // again.
    struct TRelease
    {
        TxmlPredictat& Test;
        TKeptPredicate* Kept;
        bool Done = false;
        ~TRelease()
        {
            if (Kept && !Done) {
                Kept->Test.reset();
                Kept->Prepared = false;
                return;
            }
            Test.FMemo.reset();
            Test.fRoot = TIntfPtr<IxNode>();
            Test.fResult.Clear();
        }
    } Release{Test, Kept};
    bool ContextFree = false;
    if (!Kept || !Kept->Prepared) {
        Test.Prepare();
        // A text met alone, decided by positions: no evaluation at each node.
        if (const TxPositionTest Position = Kept || !NamesPositionFunction(Text)
                                                ? TxPositionTest()
                                                : PositionTestOf(Test.FPrepared.data(), Test.FPrepared.size());
            Position.ByPosition()) {
            Release.Done = true;
            return Nodes.FilterByPosition(Position, Dest);
        }
        TPredicateShape Shape = ShapeOf(Test.FPrepared);
        Test.FExistenceOnly = Shape.PathOnly;
        Test.FSteps = Shape.Steps;
        ContextFree = Shape.ContextFree;
        if (Kept) {
            Kept->Prepared = true;
            Kept->ContextFree = ContextFree;
        }
    } else
        ContextFree = Kept->ContextFree;
    const std::string& TextKey = Test.fPredictat;
    if (ContextFree) {
        const bool Whole = FilterContextFree(Test, Nodes, Dest, Memo->Fixed[TextKey]);
        Release.Done = true;
        return Whole;
    }
    auto& Known = Memo->Known[TextKey];
    TKeptNodes Holding(Nodes, Dest);
    for (int I = 0; I < Last; ++I) {
        IxNode* Node = Nodes.getItem(I);
        const int Position = Nodes.PositionOf(I);
        const TPredicateMemo::TKey Key{Node, Position, Last};
        bool Holds;
        if (auto Found = Known.find(Key); Found != Known.end())
            Holds = Found->second;
        else {
            std::uint64_t Calls = Memo->ForeignCalls;
            // What the test builds for one node goes before the next.
            TxPathHoldScope Held;
            Holds = Test._ToResult(Test.Run(Node, Position, Last));
            if (Memo->ForeignCalls == Calls && Memo->Held.size() < MemoCap) {
                Known.emplace(Key, Holds);
                Memo->Held.emplace_back(Node);
            }
        }
        Holding.Hold(I, Holds);
    }
    Release.Done = true;
    return Holding.Whole();
}

bool TxmlPredictat::FilterContextFree(TxmlPredictat& Test, const TxmlNodeSet& Nodes, TxmlNodeSet& Dest,
                                      std::vector<TFixedValue>& Fixed) const
{
    // Evaluated once per tree of the nodes; the truth at each position
    // follows from that one value. A call outside the core library may
    // answer differently each time: from there on, one evaluation per node.
    TPredicateMemo& Memo = *FMemo;
    const int Last = Nodes.Count();
    // The value found for a node's tree, kept for the node and its parent:
    // the next node of a descendant walk mostly has one of the two, or an
    // ancestor kept before, as its parent, so the tree is seldom climbed.
    // The nodes kept stay: Nodes holds them or their children.
    struct TTreeValue
    {
        IxNode* Node = nullptr;
        std::size_t Value = 0;
    };
    std::array<TTreeValue, 32> ByNode{};
    auto SlotOf = [&ByNode](IxNode* Node) -> TTreeValue& {
        return ByNode[(reinterpret_cast<std::uintptr_t>(Node) >> 6) % ByNode.size()];
    };
    TKeptNodes Kept(Nodes, Dest);
    bool PerNode = false;
    for (int I = 0; I < Last; ++I) {
        IxNode* Node = Nodes.getItem(I);
        const int Position = Nodes.PositionOf(I);
        if (PerNode) {
            TxPathHoldScope Held;
            Kept.Hold(I, Test._ToResult(Test.Run(Node, Position, Last)));
            continue;
        }
        IxNode* Parent = Node->GetParentNode();
        std::size_t Value = 0;
        if (Parent && SlotOf(Parent).Node == Parent)
            Value = SlotOf(Parent).Value;
        else {
            IxNode* Top = Parent ? TopOf(Parent) : Node;
            bool Known = false;
            for (std::size_t F = 0; F < Fixed.size() && !Known; ++F)
                if (Fixed[F].Top.Get() == Top) {
                    Value = F;
                    Known = true;
                }
            if (!Known) {
                std::uint64_t Calls = Memo.ForeignCalls;
                TPredicateTruth Truth = TruthOf(Test.Run(Node, Position, Last));
                if (Memo.ForeignCalls != Calls) {
                    PerNode = true;
                    Kept.Hold(I, Truth.Holds(Position));
                    continue;
                }
                Fixed.push_back({TIntfPtr<IxNode>(Top), Truth});
                Value = Fixed.size() - 1;
            }
            if (Parent)
                SlotOf(Parent) = {Parent, Value};
        }
        SlotOf(Node) = {Node, Value};
        Kept.Hold(I, Fixed[Value].Truth.Holds(Position));
    }
    return Kept.Whole();
}

void TxmlPredictat::ContextSet(Variant& V) const
{
    TxmlNodeSet* Set = VarFromNodeSet(V, std::make_unique<TxmlNodeSet>(fCompareName));
    Set->AddNode(fRoot.Get());
}

Variant TxmlPredictat::GetIdentifier(const std::string& name)
{
    return Variant(name);
}

// ---------------------------------------------------------------- scanner

std::int32_t TxmlPredictat::NextToken(std::size_t& pos, std::string_view text)
{
    char C = text[pos];
    if (C == '.' || C == '/') {
        pos += pos + 1 < text.size() && text[pos + 1] == C ? 2 : 1;
        return 6;
    }
    if (C == '@') {
        ++pos;
        return 6;
    }
    if (C != '[')
        return TExpression::NextToken(pos, text);
    // The predicate operator goes on the heap here; the bracketed text,
    // brackets included, is the identifier token that follows it. A
    // bracket inside a literal is the literal's; a quote that no quote
    // closes is left for the predicate's own scan to report.
    AddToken(ekOperator, Variant(ocPredicate));
    std::size_t P = pos + 1;
    int Depth = 0;
    while (P < text.size()) {
        char D = text[P++];
        if (D == '[')
            ++Depth;
        else if (D == ']' && Depth-- == 0)
            break;
        else if (D == '\'' || D == '"')
            if (std::size_t Close = ClosingQuote(text, P - 1, D); Close != std::string_view::npos)
                P = Close + 1;
    }
    pos = P;
    return 5;
}

std::int32_t TxmlPredictat::ScanIdentifier(std::string_view text, std::size_t pos, std::size_t& newPos)
{
    std::int32_t Kind = TExpression::ScanIdentifier(text, pos, newPos);
    // Every name arrives as the pair (name test, name).
    if (Kind == 5 && TExpression::OperatorCode(text.substr(pos, newPos - pos)) == ocNone)
        AddToken(ekOperator, Variant(ocNameTest));
    return Kind;
}

std::int32_t TxmlPredictat::OperatorCode(std::string_view text)
{
    if (text == "..")
        return ocPathParent;
    if (text == ".")
        return ocPathSelf;
    if (text == "//")
        return ocPathDescendant;
    if (text == "/")
        return ocPathChild;
    if (text == "@")
        return ocPathAttribute;
    if (text == "|")
        return ocUnion;
    return TExpression::OperatorCode(text);
}

std::string TxmlPredictat::OperatorText(std::int32_t code) const
{
    switch (code) {
    case ocPathChild: return "/";
    case ocPathDescendant: return "//";
    case ocPathSelf: return ".";
    case ocPathParent: return "..";
    case ocPathAttribute: return "@";
    case ocPathWildcard: return "*";
    case ocUnion: return "|";
    default: return TExpression::OperatorText(code);
    }
}

void TxmlPredictat::TokenAdded(const toperator& previous, toperator& added)
{
    if (added.Typ != ekOperator)
        return;
    std::int32_t Code = added.value.AsInteger();
    if (Code == ocPredicate && previous.Typ == ekStart)
        RaiseErrorAt("[ not allowed");
    if (Code != ocMultiply)
        return;
    bool Step = previous.Typ == ekStart;
    if (previous.Typ == ekOperator) {
        std::int32_t Before = previous.value.AsInteger();
        Step = Before == ocComma || Before == ocOpen || IsPathCode(Before);
    }
    if (Step)
        added.value = Variant(ocPathWildcard);
}

void TxmlPredictat::TokensReady()
{
    for (std::size_t I = 0; I < Index; ++I) {
        toperator& T = Heap[I];
        if (T.Typ != ekFunction)
            continue;
        std::int32_t Code = NodeTestCode(T.value.AsString());
        if (Code == ocNone)
            continue;
        T.Typ = ekOperator;
        T.value = Variant(Code);
    }
    InsertImpliedSteps();
    TExpression::TokensReady();
}

void TxmlPredictat::InsertImpliedSteps()
{
    // Two copying sweeps instead of insertions into the heap, so that a long
    // expression is not shifted once per step it gains.
    auto CodeOf = [](const toperator* Tokens, std::size_t Count, std::size_t I) {
        return I < Count && Tokens[I].Typ == ekOperator ? Tokens[I].value.AsInteger() : ocNone;
    };
    // After "//", a step that would not take the descendant-or-self mode
    // (an attribute step, a node-type test, a name with its own axis, "."
    // or "..") gets a descendant-or-self::node() step before it.
    std::vector<toperator> Steps;
    Steps.reserve(Index + 8);
    for (std::size_t I = 0; I < Index; ++I) {
        // A node test's empty parentheses are its empty operand: one token
        // instead of a group to reduce at every evaluation.
        std::int32_t Code = CodeOf(Heap.data(), Index, I);
        if (Code >= ocNodeTest && Code <= 999 && CodeOf(Heap.data(), Index, I + 1) == ocOpen &&
            CodeOf(Heap.data(), Index, I + 2) == ocClose) {
            Steps.push_back(std::move(Heap[I]));
            Steps.push_back({ekName, Variant("")});
            I += 2;
            continue;
        }
        bool Implied = false;
        if (CodeOf(Heap.data(), Index, I) == ocPathDescendant && I + 1 < Index) {
            std::int32_t Next = CodeOf(Heap.data(), Index, I + 1);
            Implied = Next == ocPathAttribute || Next == ocPathSelf || Next == ocPathParent ||
                      (Next >= ocNodeTest && Next <= 999) ||
                      (Next == ocNameTest && I + 2 < Index &&
                       VarToStr(Heap[I + 2].value).find("::") != std::string::npos);
        }
        Steps.push_back(std::move(Heap[I]));
        if (Implied) {
            Steps.push_back({ekOperator, Variant(ocNodeTest + 16 * xaDescendantOrSelf + xtNode)});
            Steps.push_back({ekName, Variant("")});
        }
    }
    // A path operator at the end or before a value gets the implied "*" test;
    // "." and ".." get it before any operator but a name test, so that they
    // are whole steps (../b is the parent's b children).
    std::vector<toperator> Tests;
    Tests.reserve(Steps.size() + 8);
    for (std::size_t I = 0, N = Steps.size(); I < N; ++I) {
        std::int32_t Code = CodeOf(Steps.data(), N, I);
        Tests.push_back(std::move(Steps[I]));
        if (Code < ocPathChild || Code > ocPathAttribute)
            continue;
        bool Last = I + 1 >= N;
        bool NextIsOperator = !Last && Steps[I + 1].Typ == ekOperator;
        bool Implied = Last || !NextIsOperator;
        if (!Implied && (Code == ocPathSelf || Code == ocPathParent)) {
            std::int32_t Next = CodeOf(Steps.data(), N, I + 1);
            Implied = Next != ocNameTest && Next != ocPathWildcard;
        }
        if (!Implied)
            continue;
        Tests.push_back({ekOperator, Variant(ocNameTest)});
        Tests.push_back({ekName, Variant("*")});
    }
    if (Heap.size() < Tests.size())
        Heap.resize(Tests.size());
    for (std::size_t I = 0; I < Tests.size(); ++I)
        Heap[I] = std::move(Tests[I]);
    Index = Tests.size();
}

// ---------------------------------------------------------------- reductions

void TxmlPredictat::PathOperator(std::int32_t code, Variant& operand)
{
    if (operand.IsEmpty()) {
        ContextSet(operand);
        if (code == ocPathChild || code == ocPathDescendant)
            VarToNodeSet(operand)->ToRoot();
    }
    TxmlNodeSet* Set = VarAsNodeSet(operand);
    if (!Set)
        throw Exception(Format("Invalid nodset unary operation %d", {code}));
    switch (code) {
    case ocPathChild:
        Set->SetMode(xsChild);
        break;
    case ocPathDescendant:
        Set->SetMode(xsDescendantOrSelf);
        break;
    case ocPathSelf:
        Set->SetMode(xsSelf);
        break;
    case ocPathParent:
        Set->SetMode(xsParent);
        break;
    case ocPathAttribute:
        Set->SetMode(xsAttribute);
        break;
    case ocPathWildcard: {
        TxmlNodeSet Dest(fCompareName);
        CountStep(*Set);
        Set->SelectByName(Dest, "", "*");
        Set->TakeNodes(Dest);
        Set->SetMode(xsChild);
        break;
    }
    default:
        break;
    }
}

void TxmlPredictat::GroupValue(Variant& value)
{
    // A predicate after parentheses counts in document order.
    if (TxmlNodeSet* Set = VarAsNodeSet(value))
        Set->SetNearestLast(false);
}

void TxmlPredictat::StepOperator(std::int32_t code, Variant& left, const Variant& right)
{
    if (left.IsEmpty())
        ContextSet(left);
    TxmlNodeSet* Set = VarAsNodeSet(left);
    if (!Set)
        throw Exception(Format("Invalid nodeset binary operation %d", {code}));
    TxmlNodeSet Dest(fCompareName);
    if (code >= ocNodeTest) {
        int Axis = (code - ocNodeTest) / 16, Test = (code - ocNodeTest) % 16;
        if (Axis >= XPathAxisCount || Test > xtProcessinGinstruction)
            throw Exception(Format("Invalid nodeset binary operation %d", {code}));
        CountStep(*Set);
        Set->SelectByTest(Dest, static_cast<TxPathAxis>(Axis), static_cast<TxPathTest>(Test), VarToStr(right));
    }
    else if (code == ocNameTest) {
        std::string Text = VarToStr(right);
        std::string AxisName, Name = Text;
        std::size_t Sep = Text.find("::");
        if (Sep != std::string::npos) {
            AxisName = Text.substr(0, Sep);
            Name = Text.substr(Sep + 2);
        }
        if (fCompareName == xcmExtendedName && OnExpandQName)
            OnExpandQName(this, Name);
        CountStep(*Set);
        Set->SelectByName(Dest, AxisName, Name);
    }
    else if (code == ocPredicate) {
        std::string Predicate = VarToStr(right);
        std::string_view P = Predicate;
        if (!P.empty() && P.front() == '[')
            P.remove_prefix(1);
        if (!P.empty() && P.back() == ']')
            P.remove_suffix(1);
        if (Set->FilterOrKeep(*this, Dest, P)) {
            Set->SetMode(xsChild);
            return;
        }
    }
    else
        return;
    Set->TakeNodes(Dest);
    Set->SetMode(xsChild);
}

void TxmlPredictat::CountStep(TxmlNodeSet& Set)
{
    if (FExistenceOnly && --FStepsLeft == 0)
        Set.SetFirstOnly(true);
}

void TxmlPredictat::SetOperator(std::int32_t code, Variant& left, const Variant& right)
{
    if (code != ocUnion)
        return;
    TxmlNodeSet* L = VarAsNodeSet(left);
    TxmlNodeSet* R = VarAsNodeSet(right);
    if (!L || !R)
        throw Exception("Invalid nodset OR operation");
    L->Merge(*R);
}

bool TxmlPredictat::CompareOp(const Variant& Left, const Variant& Right, TVarOp Op)
{
    return XPathCompareOp(Left, Right, Op);
}

bool TxmlPredictat::ToBoolean(const Variant& v)
{
    return XPathBoolean(v);
}

double TxmlPredictat::ToFloat(const Variant& v)
{
    return XPathNumber(v);
}

std::int32_t TxmlPredictat::ToInteger(const Variant& v)
{
    double D = std::trunc(XPathNumber(v));
    if (!(D >= std::numeric_limits<std::int32_t>::min() && D <= std::numeric_limits<std::int32_t>::max()))
        throw EConvertError(Format("'%s' is not a valid integer value", {XPathNumberToText(D)}));
    return static_cast<std::int32_t>(D);
}

void TxmlPredictat::RequestFunction(const std::string& name, Variant& value, bool& notFound)
{
    notFound = false;
    if (CoreFunction(name, value))
        return;
    notFound = true;
    if (FMemo)
        ++FMemo->ForeignCalls;
    TExpression::RequestFunction(name, value, notFound);
}

// ---------------------------------------------------------------- TxmlPath

TxmlPath::TxmlPath(IxNode* iRoot)
{
    SetRoot(iRoot);
}

TxmlPath::TxmlPath(IxNode* iRoot, int iPosition, int iLast) : FInitialPosition(iPosition), FInitialLast(iLast)
{
    SetRoot(iRoot);
}

TxmlPath::TxmlPath(IxNode* iRoot, std::string_view iText) : TxmlPredictat(iText)
{
    SetRoot(iRoot);
    Evaluate(iRoot, 0, 0);
}

TxmlPath::~TxmlPath() = default;

bool TxmlPath::Execute(std::string_view iText)
{
    SetPredictat(iText);
    return Evaluate(Root(), FInitialPosition, FInitialLast);
}

TxmlPathResultType TxmlPath::ResultType() const
{
    const Variant& V = AsVariant();
    if (VarIsNodeSet(V))
        return xNodeSet;
    if (VarIsStr(V))
        return xString;
    if (V.VarType() == varBoolean)
        return xBoolean;
    if (VarIsNumeric(V))
        return xNumber;
    throw Exception(Format("Unsupported result type %d", {static_cast<int>(V.VarType())}));
}

std::string TxmlPath::AsString() const
{
    return AsVariant().IsEmpty() ? std::string() : XPathString(AsVariant());
}

double TxmlPath::AsNumber() const
{
    return AsVariant().IsEmpty() ? 0 : XPathNumber(AsVariant());
}

bool TxmlPath::AsBoolean() const
{
    return AsVariant().VarType() == varBoolean && AsVariant().AsBoolean();
}

int TxmlPath::Count() const
{
    TxmlNodeSet* Set = AsNodeSet();
    return Set ? Set->Count() : 0;
}

IxNode* TxmlPath::getItem(int index) const
{
    TxmlNodeSet* Set = AsNodeSet();
    if (!Set || index < 0 || index >= Set->Count())
        return nullptr;
    return Set->getItem(index);
}
