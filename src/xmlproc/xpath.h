#pragma once

// XPath evaluation on the expression evaluator's hooks. Location paths become
// operator tokens: path operators 501-506 ("/", "//", ".", "..", "@", the
// wildcard), step operators 601 (name test), 602 (predicate) and 603 and up
// (node-type tests, 603 + 16 * axis + test), and 1000 ("|"), so that steps
// and predicates bind first, then "*", "div", "mod", then "+", "-" and "|",
// then the comparisons, then "and", "or", "xor".
//
// TxmlPredictat evaluates against a context node with a position and size;
// TxmlPath is the query object on a fixed context with typed results.

#include "expression.h"
#include "xpathnodes.h"

#include "lexengine.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Path operator codes.
inline constexpr std::int32_t ocPathChild = 501;
inline constexpr std::int32_t ocPathDescendant = 502;
inline constexpr std::int32_t ocPathSelf = 503;
inline constexpr std::int32_t ocPathParent = 504;
inline constexpr std::int32_t ocPathAttribute = 505;
inline constexpr std::int32_t ocPathWildcard = 506;
inline constexpr std::int32_t ocNameTest = 601;
inline constexpr std::int32_t ocPredicate = 602;
inline constexpr std::int32_t ocNodeTest = 603;  // + 16 * axis + test
inline constexpr std::int32_t ocUnion = 1000;
// A literal name token that name resolution leaves alone.
inline constexpr std::int32_t ekName = 11;

// May rewrite a prefixed name test into the form ExtendedName gives. It
// answers a name alike each time: a prepared text keeps the answer for an
// attribute's name while the handler stays the same.
using TxmlPathExpandQNameEvent = TMethod<void(TObject* Sender, std::string& qname)>;
// A variable's value where its owner keeps it while an evaluation runs, or
// nullptr for one it does not know (OnRequestVariable is then asked).
using TxmlPathVariableValueEvent = TMethod<const Variant*(TObject* Sender, const std::string& Ident)>;

class TxmlPredictat : public TExpression
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TxmlPredictat(std::string_view iPredictat = {});
    ~TxmlPredictat() override;

    IxNode* Root() const { return fRoot.Get(); }
    void SetRoot(IxNode* Value) { fRoot = TIntfPtr<IxNode>(Value); }
    const Variant& AsVariant() const { return fResult; }
    const std::string& Predictat() const { return fPredictat; }
    void SetPredictat(std::string_view Value) { fPredictat = Value; }
    int ContextPosition() const { return fContextPosition; }
    int ContextSize() const { return flast; }
    TxCompareName CompareName() const { return fCompareName; }
    void SetCompareName(TxCompareName Value) { fCompareName = Value; }
    TxmlPathExpandQNameEvent OnExpandQName;
    // Read by a prepared text (Prepare, Run) before OnRequestVariable: the
    // value is copied into room kept from the run before.
    TxmlPathVariableValueEvent OnVariableValue;

    // Evaluates the text against iRoot; answers the truth of the result as a
    // predicate (_ToResult) and keeps the value in AsVariant.
    bool Evaluate(IxNode* iRoot, int iPosition, int iLast);
    // Scans the text once; Run evaluates the scanned tokens against a node.
    void Prepare();
    // What the last Prepare took after the scan (planning, recording the
    // reduction, reordering it), in visits of tokens and steps: as long as
    // the text, whatever its operators and however they nest.
    std::size_t PreparationWork() const { return FPreparationWork; }
    const Variant& Run(IxNode* iRoot, int iPosition, int iLast);
    // The runs that follow only ask whether the value is true: a text that
    // is one location path then stops at the first node its last step finds.
    void SetTruthOnly(bool Value);
    // The last result, handed over (AsVariant is empty afterwards).
    Variant TakeResult() { return std::move(fResult); }
    // The last result's truth, as boolean() gives it, after the checks
    // _ToResult makes; a node set lets go of its nodes and is kept, with
    // its room, for the next run.
    bool TakeTruth();
    // Whether the prepared text is a location path or a union of them,
    // whose value is always a node set.
    bool IsNodePath() const { return !FDirect.empty(); }
    // Run for such a text, its nodes put into Dest (emptied first) rather
    // than into a new set held by the result.
    void RunInto(IxNode* iRoot, int iPosition, int iLast, TxmlNodeSet& Dest);
    // The truth of a predicate value at the context position.
    bool _ToResult(const Variant& V) const;
    // Takes Source's name matching and its name, variable and function handlers.
    void CopyHandlers(const TxmlPredictat& Source);
    // Adds to Dest (empty) the nodes of Nodes for which the predicate Text
    // holds, in the set's order, as a step of this evaluation: a result this
    // evaluation already knows for the same text, node, position and size is
    // reused. When it holds for every node, Dest stays empty and the answer
    // is true: Nodes is the result as it stands.
    bool FilterNodes(const TxmlNodeSet& Nodes, TxmlNodeSet& Dest, std::string_view Text) const;

protected:
    Variant GetIdentifier(const std::string& name) override;
    void TokensReady() override;
    void TokenAdded(const toperator& previous, toperator& added) override;
    void PathOperator(std::int32_t code, Variant& operand) override;
    void GroupValue(Variant& value) override;
    void StepOperator(std::int32_t code, Variant& left, const Variant& right) override;
    void SetOperator(std::int32_t code, Variant& left, const Variant& right) override;
    bool CompareOp(const Variant& Left, const Variant& Right, TVarOp Op) override;
    bool ToBoolean(const Variant& v) override;
    double ToFloat(const Variant& v) override;
    std::int32_t ToInteger(const Variant& v) override;
    void RequestFunction(const std::string& name, Variant& value, bool& notFound) override;
    std::int32_t ScanIdentifier(std::string_view text, std::size_t pos, std::size_t& newPos) override;
    std::int32_t NextToken(std::size_t& pos, std::string_view text) override;
    std::int32_t OperatorCode(std::string_view text) override;
    std::string OperatorText(std::int32_t code) const override;
    void CustomStep(TReduceProgram& Program, const TReduceStep& Step) override;
    const Variant* VariableValue(const std::string& name) override;
    void AssignValue(Variant& Dest, const Variant& Source) override;
    void ReleaseRegister(Variant& Value) override;
    void SpareRegister(Variant& Value) override;

private:
    // The core function library; false for a name it does not know.
    bool CoreFunction(const std::string& name, Variant& value);
    // The core function of that name as a number fixed for the library, or
    // -1 for a name it does not know; the function of that number.
    static int CoreFunctionId(std::string_view name);
    void CallCoreFunction(int Id, Variant& value);
    // A node set holding the context node.
    void ContextSet(Variant& V) const;
    struct TFixedValue;
    // A predicate of a prepared text: its position test, found once, and
    // the evaluator of its text, prepared at its first use.
    struct TKeptPredicate;
    // FilterNodes for a predicate whose value depends on the context node's
    // tree only (see the memo).
    bool FilterContextFree(TxmlPredictat& Test, const TxmlNodeSet& Nodes, TxmlNodeSet& Dest,
                           std::vector<TFixedValue>& Fixed) const;
    // Before each node test of the path: the last one of an existence-only
    // predicate stops at its first node.
    void CountStep(TxmlNodeSet& Set);
    void InsertImpliedSteps();

    TIntfPtr<IxNode> fRoot;
    Variant fResult;
    std::string fPredictat;
    int fContextPosition = 0;
    int flast = 0;
    TxCompareName fCompareName = xcmExtendedName;
    std::vector<toperator> FPrepared;
    // The reduction of FPrepared, made once (none when it fails).
    TReduceProgram FProgram;
    std::size_t FPreparationWork = 0;
    // The predicate results of the outermost evaluation, shared by the
    // predicates nested in it and dropped when it ends: an absolute path in
    // a predicate gives the same nodes whatever the outer node, so nested
    // predicates would otherwise run once per combination of outer nodes.
    // A predicate whose value does not depend on the context node at all is
    // evaluated once per tree.
    struct TPredicateMemo;
    mutable std::shared_ptr<TPredicateMemo> FMemo;
    bool FNested = false;
    // A predicate that is one path ending in a node test only asks whether
    // the path finds a node: its last step stops at the first one.
    bool FExistenceOnly = false;
    int FSteps = 0;
    // The shape of the prepared text, as SetTruthOnly asked for it.
    bool FShapeKnown = false;
    bool FPathOnly = false;
    int FStepsLeft = 0;
    // A text that is a location path, or a union of them ("@*|node()",
    // "item", "incategory/@category"), as stylesheets select most often:
    // Run takes its steps straight from this plan, one entry per path or
    // step operator, instead of reducing the tokens.
    struct TDirectStep
    {
        std::int32_t Code = ocNone;  // the operator
        bool TermStart = false;      // the first of a path
        std::string AxisName, Name;  // a name test's parts; a predicate's text; a node test's operand
        int AxisOfName = -1;         // a name test's axis, when AxisName names one
        TxPathAxis Axis = xaChild;
        TxPathTest Test = xtNode;
        // A step followed by a predicate that positions decide: the step
        // keeps the node at that position alone.
        TxPositionTest Pick;
        // A predicate's own test, prepared once.
        std::shared_ptr<TKeptPredicate> Predicate;
    };
    std::vector<TDirectStep> FDirect;
    std::unique_ptr<TxmlNodeSet> FDirectContext, FDirectStep;
    std::unique_ptr<TxmlNodeSet> FSpareResult;
    bool FDirectFilters = false;  // the plan holds a predicate
    bool FDirectUnion = false;    // ... more than one path
    void PlanDirectSteps();
    void RunDirectSteps(TxmlNodeSet& Result, IxNode* Context);
    // A plan whose paths each take one of the context element's lists
    // whole ("@*", "*", "node()", as in "@*|node()"), in order: the nodes
    // are read from the element's lists, as the steps would find them,
    // without the step engine. Empty for any other plan.
    enum TItemList : std::uint8_t { ilAttributes, ilElements, ilNodes };
    std::vector<TItemList> FItemLists;
    void PlanItemLists();
    // RunDirectSteps' result for such a plan into Result (cleared); false,
    // with Result untouched, for a context that is no element and has
    // items, which the steps take.
    bool RunItemLists(TxmlNodeSet& Result, IxNode* Context);
    // One entry of a plan: a step from the nodes of From (from Context
    // alone while AtContext) into To, the two then swapping roles; a path
    // operator only sets From's pending mode. ExpandedName, when given, is
    // the name test's name already expanded.
    void ApplyDirectStep(const TDirectStep& S, const std::string* ExpandedName, TxmlNodeSet*& From, TxmlNodeSet*& To,
                         IxNode* Context, bool& AtContext);
    // A plan step for a path or step operator with the text of its operand;
    // false for an operator a plan does not take.
    static bool PlanStep(std::int32_t Code, const std::string& Text, TDirectStep& Step);
    // Gives each predicate of the plan its kept test, and each step that a
    // predicate decided by positions follows that position: from one node
    // it keeps the node at that position of its axis alone.
    void MarkPositions(std::vector<TDirectStep>& Plan);
    // A predicate's kept test for its text (brackets stripped).
    std::shared_ptr<TKeptPredicate> KeepPredicate(std::string_view Text);
    // The tests made by MarkPositions for one Prepare read the texts with this.
    std::unique_ptr<TxmlPredictat> FScanner;
    // FilterNodes with the predicate's kept test.
    bool FilterKept(const TxmlNodeSet& Nodes, TxmlNodeSet& Dest, TKeptPredicate& Kept) const;
    bool FilterNodes(const TxmlNodeSet& Nodes, TxmlNodeSet& Dest, std::string_view Text, TKeptPredicate* Kept) const;
    // A predicate on the node set of a register, with its kept test.
    void FilterRegister(Variant& Value, TKeptPredicate& Kept);
    // The operations a prepared text runs itself (rsCustom, by Code): a
    // location path from the context node (FTerms[First]), a predicate of
    // a set made otherwise (FFilters[First]), a core function (number First).
    enum : std::int32_t { ckTerm, ckFilter, ckCoreFunction };
    std::vector<std::shared_ptr<TKeptPredicate>> FFilters;
    // Turns the program's predicates and calls of core functions into
    // operations of this evaluator.
    void KeepFiltersAndCalls();
    // A ckFilter or ckCoreFunction operation.
    void KeptStep(const TReduceStep& Step);
    // Run for a text that a plan runs, its result a node set.
    const Variant& RunDirect();
    // In the program, each location path that starts at the context node
    // (or its root) runs as one operation, straight from its plan, into the
    // node set its register kept from the run before.
    void FuseTerms();
    struct TTerm
    {
        std::vector<TDirectStep> Steps;
        // An attribute term's name as OnExpandQName gave it, kept while the
        // handler stays the same (it answers a name alike each time).
        std::string Expanded;
        TxmlPathExpandQNameEvent ExpandedBy;
        bool Known = false;  // Expanded holds the handler's answer
        bool Plain = false;  // ... a name without prefix or namespace
        // The term is the argument of count() and gives that function's
        // value: its last step counts, holding no node, where it can.
        bool Counts = false;
        // The term is the argument of boolean() or not(): one node of its
        // last step is enough.
        bool Exists = false;
        // The term is "@name" (an attribute step and a name test without axis).
        bool Attribute = false;
        // Whether Expanded is the answer of the handler By.
        bool ExpandedFor(const TxmlPathExpandQNameEvent& By) const { return Known && ExpandedBy == By; }
    };
    std::vector<TTerm> FTerms;
    // count() of a term that ends with a node test runs as the term alone;
    // boolean() and not() of one stop the term at its first node.
    void CountTerms();
    // Leaves out the right operand of an "and" or "or" that its left one
    // decides, where that operand's steps raise nothing and ask no variable
    // or function handler: location paths of plain names, comparisons with
    // their node sets, and "and" and "or" of those.
    void ShortCircuit();
    void RunTerm(TTerm& Term, Variant& Into);
    bool RunAttributeTerm(TTerm& Term, Variant& Into);
    // The node set a register holds, emptied, or a spare one, or a new one.
    TxmlNodeSet& ReuseSet(Variant& Value);
    // Sets whose registers took a comparison's value, emptied, kept for the
    // next register that needs one: a test such as "@k = $k" then makes no
    // set per node.
    std::vector<std::unique_ptr<TxmlNodeSet>> FSpareSets;
};

enum TxmlPathResultType { xNodeSet, xString, xBoolean, xNumber };

class TxmlPath : public TxmlPredictat
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TxmlPath(IxNode* iRoot = nullptr);
    TxmlPath(IxNode* iRoot, int iPosition, int iLast);
    // Evaluates iText against iRoot at once.
    TxmlPath(IxNode* iRoot, std::string_view iText);
    ~TxmlPath() override;

    // Evaluates iText against the context given at creation.
    bool Execute(std::string_view iText);

    // Raises "Unsupported result type %d" for a value of no XPath type.
    TxmlPathResultType ResultType() const;
    // The result's node set, or nullptr when the result is none.
    TxmlNodeSet* AsNodeSet() const { return VarAsNodeSet(AsVariant()); }
    std::string AsString() const;
    double AsNumber() const;
    // True only for the Boolean true (a non-empty node set is not).
    bool AsBoolean() const;
    int Count() const;
    IxNode* getItem(int index) const;

    // Kept for callers that set it; the evaluator never calls it.
    TlaTrace OnLATrace;

private:
    int FInitialPosition = 0;
    int FInitialLast = 0;
};
