// Flow-control instructions of the XSLT processor: apply-templates,
// for-each, sort, if, choose, message and fallback.

#include "xslt.h"

#include "xsltproducer.h"

#include "format.h"
#include "sysutils.h"
#include "ustring.h"

namespace {

// Pops a context entry (and a producer position) on leaving, also by an exception.
class TContextScope
{
public:
    // The set walked holds Node meanwhile.
    TContextScope(TxslTransformer& Xslt, IxNode* Node, int Position, int Last, bool WithPosition)
        : FXslt(Xslt), FProducer(WithPosition ? Xslt.CurrentProducer() : nullptr)
    {
        // FProducer is null when WithPosition is false or when the transformer has no current
        // producer. In both cases only the context is entered.
        if (FProducer)
            FProducer->PushPosition();
        FXslt.EnterContext(Node, Position, Last);
    }
    // Undoes the constructor's steps in reverse, the context first and then the position. The pop
    // goes to the producer remembered at construction, even if CurrentProducer() would answer
    // another one by now.
    ~TContextScope()
    {
        FXslt.LeaveContext();
        if (FProducer)
            FProducer->PopPosition();
    }
    // A copy would leave the same context twice.
    TContextScope(const TContextScope&) = delete;
    TContextScope& operator=(const TContextScope&) = delete;

private:
    TxslTransformer& FXslt;
    TxslProducer* FProducer;
};

} // namespace

// ---------------------------------------------------------------- apply-templates

namespace {

// Apart from the instruction, whose frame stays on the stack while the
// templates it applies run.
[[gnu::noinline]] void TraceApply(TxslTransformer& xslt, std::string_view Select, std::string_view Mode,
                                  const TxmlNodeSet& Set)
{
    // Both callers test Tracing() first, so the node's description and the text are built only
    // when a trace is wanted.
    xslt.Trace(Format("Apply-Template on %s select=\"%s\" mode=\"%s\" Result:%d",
                      {TxslTransformer::NodeDescription(xslt.CurrentNode()), Select, Mode, Set.Count()}));
}

} // namespace

// Gathers the nodes either from the select expression or, without that attribute, from the current
// node's children. Both ways end in ApplyToNodeSet, which strips, sorts and runs the templates.
void TxslApplyTemplates::Process(TxslTransformer& xslt)
{
    // The attributes and the cached path are read once per run: a differing serial means that the
    // members date from another run. FReadRun is set last, so an exception on the way leaves them
    // to be read again.
    if (FReadRun != xslt.RunSerial()) {
        FMode = GetAttribute("mode", "");
        // Kept apart from the text because a missing select and an empty one differ: the first
        // takes the children, the second is handed on as an expression.
        FHasSelect = HasAttribute("select");
        FSelect = GetAttribute("select", "");
        FSelectPath = FHasSelect ? &xslt.CachedPath(FSelect) : nullptr;
        FReadRun = xslt.RunSerial();
    }
    // A view into the member, which must stay unchanged while the templates run. A nested call of
    // this same instruction finds the same run serial and leaves FMode alone.
    const std::string_view Mode = FMode;
    TxslTransformer::TSelection Selection(xslt);
    if (FHasSelect) {
        const std::string& Select = FSelect;
        TxmlNodeSet* Set = &Selection.Nodes();
        // Declared outside the block below because Set may come to point to the node set it holds,
        // which is needed until ApplyToNodeSet returns.
        Variant Result;
        if (!xslt.SelectNodes(*FSelectPath, Select, xslt.CurrentNode(), xslt.CurrentPosition(), xslt.CurrentLast(),
                              *Set)) {
            // SelectNodes could not answer by the path, so the whole expression is evaluated as a
            // value. If that gives no node set, a number for example, the instruction ends without
            // applying a template.
            Result = xslt.EvaluateExpression(Select, xslt.CurrentNode(), xslt.CurrentPosition(), xslt.CurrentLast());
            Set = VarAsNodeSet(Result);
            if (!Set)
                return;
        }
        TxslTransformer::HoldResult(*Set);
        if (xslt.Tracing())
            TraceApply(xslt, Select, Mode, *Set);
        ApplyToNodeSet(xslt, *Set, Mode);
        return;
    }
    // Without select, only element and text children are taken; comments and processing
    // instructions are passed over. With no current node the set stays empty and nothing is
    // applied.
    TxmlNodeSet& Set = Selection.Nodes();
    if (IxNode* Current = xslt.CurrentNode())
        for (int I = 0, N = Current->GetNodeCount(); I < N; ++I) {
            IxNode* Child = Current->getxNodeItem(I);
            if (Child && (Child->GetNodeType() == xnElement || Child->GetNodeType() == xnText))
                Set.AddNode(Child);
        }
    if (xslt.Tracing())
        TraceApply(xslt, "", Mode, Set);
    ApplyToNodeSet(xslt, Set, Mode);
}

namespace {

// Takes out the whitespace texts of stripped parents, the rest keeping its
// order. Apart, as TraceApply.
[[gnu::noinline]] void StripWhiteSpace(TxslTransformer& xslt, TxmlNodeSet& set)
{
    // Counted references, so that a node held by nothing but the set outlives the Clear() below.
    std::vector<TIntfPtr<IxNode>> Kept;
    for (int I = 0; I < set.Count(); ++I) {
        IxNode* Node = set.getItem(I);
        if (Node->GetNodeType() == xnText && Node->GetisWhiteSpace()) {
            IxNode* Parent = Node->GetParentNode();
            // Element stays null when the parent is missing or is not an element. IsStripped is
            // asked in that case too, so it decides about such texts as well.
            auto* Element = Parent && Parent->GetNodeType() == xnElement
                                ? NodeAs<TxmlItem>(Parent->GetNodeObject())
                                : nullptr;
            if (xslt.IsStripped(Element))
                continue;
        }
        Kept.emplace_back(Node);
    }
    set.Clear();
    for (const auto& Node : Kept)
        set.AddNode(Node.Get());
}

} // namespace

// The order of the steps matters: Count is taken after stripping, so that positions and the last
// position count only the nodes left. From a set of blank, a, blank, b, blank under a stripped
// parent, a runs as 1 of 2 and b as 2 of 2.
void TxslApplyTemplates::ApplyToNodeSet(TxslTransformer& xslt, TxmlNodeSet& set, std::string_view mode)
{
    // Whitespace texts of stripped parents go, the rest keeps its order.
    bool Strip = false;
    // A cheap test of the nodes alone, stopping at the first whitespace text found. The parents
    // are looked at in StripWhiteSpace, and a set without such texts is not rebuilt.
    for (int I = set.Count() - 1; I >= 0 && !Strip; --I) {
        IxNode* Node = set.getItem(I);
        Strip = Node->GetNodeType() == xnText && Node->GetisWhiteSpace();
    }
    if (Strip)
        StripWhiteSpace(xslt, set);
    TxslSort::SortByChildren(this, xslt, set);
    const int Count = set.Count();
    for (int I = 0; I < Count; ++I) {
        IxNode* Node = set.getItem(I);
        // Positions count from 1. The scope ends with each pass, so the next node starts from the
        // context and output position that the instruction itself had.
        TContextScope Scope(xslt, Node, I + 1, Count, true);
        xslt.TransformNode(this, Node, mode);
    }
}

// ---------------------------------------------------------------- for-each and sort

void TxslForEach::Process(TxslTransformer& xslt)
{
    // A missing select falls back to the document root, giving one pass rather than none.
    std::string Select = GetAttribute("select", "/");
    Variant Result = xslt.EvaluateExpression(Select, xslt.CurrentNode(), xslt.CurrentPosition(), xslt.CurrentLast());
    TxmlNodeSet* Set = VarAsNodeSet(Result);
    if (Set)
        TxslTransformer::HoldResult(*Set);
    std::string Current = TxslTransformer::NodeDescription(xslt.CurrentNode());
    // A value that is no node set produces nothing and raises no error; the trace alone tells of
    // it.
    if (!Set) {
        if (xslt.Tracing())
            xslt.Trace(Format("For-Each %s(%s)= not a node set", {Current, Select}));
        return;
    }
    if (xslt.Tracing())
        xslt.Trace(Format("For-Each %s(%s)= %d items", {Current, Select, Set->Count()}));
    TxslSort::SortByChildren(this, xslt, *Set);
    const int Count = Set->Count();
    for (int I = 0; I < Count; ++I) {
        // Unlike apply-templates, this pushes no producer position: the body changes the context
        // only.
        TContextScope Scope(xslt, Set->getItem(I), I + 1, Count, false);
        xslt.ProduceBody(this);
    }
}

// The names are compared without regard to case, and an unknown one sorts as text: "Number" gives
// xSortNumber, "date" gives xSortText.
TxSortDataType TxslSort::DataType() const
{
    std::string Type = GetAttribute("data-type", "text");
    if (SameText(Type, "number"))
        return xSortNumber;
    if (SameText(Type, "qname"))
        return xSortQName;
    return xSortText;
}

// Reorders the set in place by the one sort given. Handlers and Charge are locals used by Sort
// through a pointer and a reference, so both have to live until it returns.
void TxslSort::SortNodeSet(TxslSort* sort, TxslTransformer& xslt, TxmlNodeSet& set)
{
    std::string Select = sort->GetAttribute("select", "");
    if (xslt.Tracing())
        xslt.Trace(Format("sort nodeset:%d items, select=\"%s\" order=\"%s\" datatype=\"%s\"",
                      {set.Count(), Select, sort->GetAttribute("order", "ascending"),
                       sort->GetAttribute("data-type", "text")}));
    // The keys see the stylesheet's variables and functions.
    std::unique_ptr<TxmlPath> Handlers = xslt.NewPath(nullptr, 0, 0);
    // The keys count against the run while the sort holds them.
    TxslPassingCharge Charge(xslt);
    set.Sort(Select, sort->DataType(), sort->Ascending(), sort->UpperFirst(), Handlers.get(),
             [&Charge](std::size_t Size) { Charge.ChargeText(Size); });
}

// Children of other kinds are skipped, so a parent without a sort keeps the order in which its
// nodes were selected.
void TxslSort::SortByChildren(TxmlItem* Parent, TxslTransformer& xslt, TxmlNodeSet& set)
{
    for (int I = 0; I < Parent->Count(); ++I)
        if (auto* Sort = NodeAs<TxslSort>(Parent->Items(I)))
            SortNodeSet(Sort, xslt, set);
}

// ---------------------------------------------------------------- decisions

namespace {

// The test of an xsl:if, traced. Apart, so that the if's own frame, which
// stays on the stack while its body runs, holds none of this.
[[gnu::noinline]] bool IfHolds(TxslIf& If, TxslTransformer& xslt)
{
    // Test() has to be called before TestEntry() is used, since it is what refreshes the cached
    // entry for this run.
    const std::string& Test = If.Test(xslt);
    // Nothing of the test stays held while the body runs: the evaluation
    // gives back what it built, and the truth of a value holds nothing.
    const bool Holds = XPathBoolean(xslt.GetValueAsVariant(If.TestEntry(), Test, /*TruthOnly=*/true));
    if (xslt.Tracing())
        xslt.Trace(Format(Holds ? "if %s(%s) is TRUE" : "if %s(%s) is FALSE",
                          {TxslTransformer::NodeDescription(xslt.CurrentNode()), Test}));
    return Holds;
}

} // namespace

const std::string& TxslIf::Test(TxslTransformer& xslt)
{
    // Read once per run, as in TxslApplyTemplates::Process. The reference returned is to the
    // member, whose text changes only when a call finds another run serial.
    if (FReadRun != xslt.RunSerial()) {
        FTest = GetAttribute("test", "");
        FTestEntry = &xslt.CachedPath(FTest);
        FReadRun = xslt.RunSerial();
    }
    return FTest;
}

void TxslIf::Process(TxslTransformer& xslt)
{
    if (IfHolds(*this, xslt))
        xslt.ApplyTemplate(this, nullptr);
}

// Two passes over the children: the first takes the first when whose test holds, the second looks
// for an otherwise. With tests false, true, true only the second body runs and the third test is
// not evaluated.
void TxslChoose::Process(TxslTransformer& xslt)
{
    if (xslt.Tracing())
        xslt.Trace("Choose");
    std::string Current = TxslTransformer::NodeDescription(xslt.CurrentNode());
    for (int I = 0; I < Count(); ++I) {
        auto* When = NodeAs<TxslWhen>(Items(I));
        if (!When)
            continue;
        std::string Test = When->GetAttribute("test", "");
        if (xslt.GetValueAsBoolean(Test)) {
            if (xslt.Tracing())
                xslt.Trace(Format("  Test %s(%s) is TRUE", {Current, Test}));
            When->Process(xslt);
            return;
        }
        if (xslt.Tracing())
            xslt.Trace(Format("  Test %s(%s) is FALSE", {Current, Test}));
    }
    // Reached only when no test held, so an otherwise standing before a when still comes last. The
    // first one found is run and any further one is ignored.
    for (int I = 0; I < Count(); ++I)
        if (auto* Otherwise = NodeAs<TxslOtherwise>(Items(I))) {
            if (xslt.Tracing())
                xslt.Trace("  otherwise");
            Otherwise->Process(xslt);
            return;
        }
    if (xslt.Tracing())
        xslt.Trace("  no-choice");
}

void TxslWhen::Process(TxslTransformer& xslt)
{
    // The test attribute is not looked at here: TxslChoose::Process has evaluated it before
    // calling.
    xslt.ApplyTemplate(this, nullptr);
}

void TxslOtherwise::Process(TxslTransformer& xslt)
{
    xslt.ApplyTemplate(this, nullptr);
}

void TxslMessage::Process(TxslTransformer& xslt)
{
    // The comparison is exact and a missing attribute counts as "no". Any other value takes this
    // branch, with the element's trimmed text as the message.
    if (GetAttribute("terminate", "no") != "no")
        xslt.TerminateByMessage(TrimText(), true);
    // Without terminate the content is written once into the current output.
    xslt.ApplyTemplate(this, nullptr);
}

void TxslFallback::RunFallback(TxslTransformer& xslt)
{
    xslt.ApplyTemplate(this, nullptr);
}
