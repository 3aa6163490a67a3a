// Template invocation, variables and parameters of the XSLT processor.

#include "xslt.h"
#include "utranslate.h"

#include "xsltproducer.h"

#include "format.h"
#include "stackguard.h"
#include "sysutils.h"

#include <algorithm>
#include <utility>

// ---------------------------------------------------------------- variables

void TxslVariable::Process(TxslTransformer& xslt)
{
    AllocInstance(xslt);
    xslt.RegisterVariable(this);
}

void TxslVariable::AllocInstance(TxslTransformer& xslt)
{
    AllocInstance(xslt, ComputeValue(xslt));
}

std::int64_t TxslVariable::HeldBytes(const Variant& V)
{
    // A fragment's nodes and texts are counted as they are made; a set's
    // references here.
    if (const TxmlNodeSet* Set = VarAsNodeSet(V))
        return static_cast<std::int64_t>(Set->Count()) * static_cast<std::int64_t>(sizeof(TIntfPtr<IxNode>));
    return 0;
}

void TxslVariable::AllocInstance(TxslTransformer& xslt, const Variant& V)
{
    // A text handed on doubled at each level of a recursion grows as a
    // result does.
    std::int64_t Charged = 0;
    if (VarIsStr(V)) {
        const std::size_t Size = V.AsString().size();
        xslt.ChargeVariableText(Size);
        Charged = TReplyBudget::TextBytes(Size);
    }
    else if ((Charged = HeldBytes(V)) > 0)
        xslt.ChargeResult(Charged);
    // The room of both first, so that they stay in step; by doubling, as a
    // vector grows: a recursion passing the parameter pushes once a level.
    if (FCharged.size() == FCharged.capacity())
        FCharged.reserve(std::max<std::size_t>(8, 2 * FCharged.capacity()));
    FInstances.push_back(V);
    FCharged.push_back(Charged);
    if (xslt.Tracing())
        xslt.Trace(Format("  Variable $%s = %s.ToString :%s",
                      {Name(), TxslTransformer::VariantDescription(V), XPathString(V)}));
}

void TxslVariable::FreeInstance(TxslTransformer& xslt)
{
    if (!FInstances.empty()) {
        FInstances.pop_back();
        xslt.RefundResult(FCharged.back());
        FCharged.pop_back();
    }
    if (FInstances.empty()) {
        FInstances.shrink_to_fit();
        FCharged.shrink_to_fit();
    }
}

void TxslVariable::FreeEarlierInstance(TxslTransformer& xslt)
{
    const std::size_t Count = FInstances.size();
    if (Count < 2)
        return;
    FInstances.erase(FInstances.end() - 2);
    xslt.RefundResult(FCharged[Count - 2]);
    FCharged.erase(FCharged.end() - 2);
}

Variant& TxslVariable::CurrentInstance()
{
    if (FInstances.empty())
        throw Exception(Format("TxslVariable %s has no instances", {Name()}));
    return FInstances.back();
}

Variant TxslVariable::ComputeValue(TxslTransformer& xslt)
{
    if (Count() > 0)
        return xslt.InstantiateFragment(this);
    std::string Select = GetSelect();
    if (!Select.empty())
        return xslt.GetValueAsVariant(Select);
    return Variant(Text());
}

void TxslParam::AllocParamInstance(TxslTransformer& xslt)
{
    if (FHasCallValue)
        AllocInstance(xslt, fCallValue);
    else
        AllocInstance(xslt);
    ClearCallValue();
}

Variant TxslWithParam::Value(TxslTransformer& xslt)
{
    std::string Expression = GetAttribute("select", "");
    if (Expression.empty())
        Expression = TrimText();
    Variant V;
    if (!Expression.empty())
        V = xslt.GetValueAsVariant(Expression);
    else if (Count() == 0)
        throw Exception(Format("with-param %s has no select", {Name()}));
    else
        V = xslt.InstantiateFragment(this);
    if (xslt.Tracing())
        xslt.Trace(Format("  With-Param $%s = %s.ToString :%s",
                      {Name(), TxslTransformer::VariantDescription(V), XPathString(V)}));
    return V;
}

// ---------------------------------------------------------------- look-up

TxslVariable* TxslTemplate::FindLocalVariable(std::string_view name, const TxslTransformer& xslt)
{
    // The parameters as listed for the run: an expression naming a variable
    // asks every enclosing instruction, for every node.
    for (TxslParam* P : Params(xslt))
        if (P->Name() == name)
            return P;
    if (fVariables.empty())
        return nullptr;
    for (TxslVariable* V : fVariables.back())
        if (V->FrameName() == name)
            return V;
    return nullptr;
}

bool TxslTemplate::AddFrameVariable(TxslVariable* Variable)
{
    // A frame holds a few names: each distinct variable once.
    std::vector<TxslVariable*>& Frame = fVariables.back();
    if (std::find(Frame.begin(), Frame.end(), Variable) != Frame.end())
        return false;
    Frame.push_back(Variable);
    return true;
}

void TxslTemplate::PopFrame(TxslTransformer& xslt)
{
    if (fVariables.empty())
        return;
    std::vector<TxslVariable*> Frame = std::move(fVariables.back());
    fVariables.pop_back();
    for (TxslVariable* V : Frame)
        V->FreeInstance(xslt);
}

const std::vector<TxslParam*>& TxslTemplate::Params(const TxslTransformer& xslt)
{
    if (FParamsRun != xslt.RunSerial()) {
        FParams.clear();
        for (int I = 0; I < Count(); ++I)
            if (auto* P = NodeAs<TxslParam>(Items(I)))
                FParams.push_back(P);
        FDeclared = NodeAs<TxslTransform>(ItemParent()) != nullptr;
        FParamsRun = xslt.RunSerial();
    }
    return FParams;
}

TxslVariable* TxslItem::FindVariable(std::string_view aName, const TxslTransformer& xslt)
{
    for (TxmlItem* Item = this; Item; Item = Item->ItemParent()) {
        auto* Instruction = NodeAs<TxslItem>(Item);
        if (!Instruction)
            continue;  // literal result elements are passed over
        if (TxslVariable* V = Instruction->FindLocalVariable(aName, xslt))
            return V;
    }
    return nullptr;
}

TxslWithParam* TxslItem::FindWithParam(std::string_view aName)
{
    for (int I = 0; I < Count(); ++I)
        if (auto* W = NodeAs<TxslWithParam>(Items(I)); W && W->Name() == aName)
            return W;
    return nullptr;
}

void TxslTransformer::RegisterVariable(TxslVariable* variable)
{
    TxslTemplate* T = CurrentTemplate();
    if (!T || !T->HasFrame())
        return;
    variable->SetFrameName();
    // Processed again in the same run of its template (a loop's next pass):
    // the earlier pass's value is below the new one, and nothing can read
    // it any more (the template runs that pushed instances since then have
    // taken them back).
    if (!T->AddFrameVariable(variable))
        variable->FreeEarlierInstance(*this);
}

void TxslTransformer::EvaluateTopLevel(TxslVariable* variable)
{
    if (!variable->TopLevelPending(FRunDepth) || FRunDepth == 0)
        return;
    if (variable->Evaluating())
        throw Exception(Format(TranslateString("Référence circulaire à la variable globale %s."), {variable->Name()}));
    // Each declaration needed on the way to another nests an evaluation.
    if (FTopLevelDepth >= DepthLimit() || StackLow(TStackReserve::Outer))
        throw Exception(Format(TranslateString("Variables globales imbriquées sur plus de %d niveaux (variable %s)."),
                               {DepthLimit(), variable->Name()}));
    // Whoever asks, it sees the top level only, from the source's root.
    variable->SetEvaluating(true);
    ++FTopLevelDepth;
    TxslVariable* const Outer = std::exchange(FTopLevelEvaluated, variable);
    PushTemplate(nullptr);
    PushContext(fSource, 1, 1);
    auto Undo = [&] {
        PopContext();
        PopTemplate();
        FTopLevelEvaluated = Outer;
        --FTopLevelDepth;
        variable->SetEvaluating(false);
    };
    try {
        if (const TxslParameter* P = fParameters.Find(variable->Name()))
            variable->AllocInstance(*this, P->Value);
        else
            variable->AllocInstance(*this);
    }
    catch (...) {
        Undo();
        throw;
    }
    Undo();
    variable->SetTopRun(FRunDepth);
}

const TxmlItem* TxslTransformer::ExpressionScope() const
{
    if (const TxmlItem* Template = CurrentTemplate())
        return Template;
    if (FTopLevelEvaluated)
        return FTopLevelEvaluated;
    return Root();
}

bool TxslTransformer::ResolveVariable(const std::string& name, Variant& value)
{
    TxslItem* Start = CurrentTemplate();
    if (!Start)
        Start = Root();
    if (!Start)
        return false;
    TxslVariable* V = Start->FindVariable(name, *this);
    if (!V)
        return false;
    if (V->TopLevelPending(FRunDepth))
        EvaluateTopLevel(V);
    value = V->getValue();
    return true;
}

namespace {

// A variable's value past which each reference to it is held.
constexpr std::int64_t SmallValueBytes = 1024;

} // namespace

const Variant* TxslTransformer::PathVariableValue(TObject*, const std::string& Ident)
{
    // Where ResolveVariable finds the value: the evaluation copies it.
    TxslItem* Start = CurrentTemplate();
    if (!Start)
        Start = Root();
    TxslVariable* V = Start ? Start->FindVariable(Ident, *this) : nullptr;
    if (!V)
        return nullptr;
    if (V->TopLevelPending(FRunDepth))
        EvaluateTopLevel(V);
    // The evaluation holds its copy until it is done: a reference repeated
    // in one expression takes the value again each time. Small values are
    // let through: as many of them as an expression names take little.
    const Variant& Value = V->getValue();
    if (XPathHeld.Meter)
        if (const std::int64_t Charged = V->CurrentCharge(); Charged >= SmallValueBytes)
            XPathHold(Charged);
    return &Value;
}

// ---------------------------------------------------------------- fragments

Variant TxslTransformer::InstantiateFragment(TxmlItem* item)
{
    // Free-standing: the node set's reference is the only one, so the
    // fragment goes with the last value that refers to it.
    auto* Fragment = new TxmlFragment(nullptr);
    Variant V;
    VarFromNodeSet(V)->AddNode(Fragment);
    Fragment->_DecRefCount();
    PushProducer(std::make_unique<TxslProducerXML>(this, Fragment));
    try {
        ProduceBody(item);
    }
    catch (...) {
        PopProducer();
        throw;
    }
    // The texts its producer charged go with the fragment.
    if (const std::int64_t Charged = PopProducer()->ChargedBytes(); Charged > 0 && FRunDepth > 0) {
        FFragmentCharges.emplace(Fragment, Charged);
        Fragment->FreeNotification(this);
    }
    return V;
}

std::string TxslTransformer::InstantiateText(TxmlItem* item)
{
    Variant V = InstantiateFragment(item);
    auto* Fragment = NodeAs<TxmlFragment>(VarToNodeSet(V)->getItem(0)->GetNodeObject());
    return Fragment ? Fragment->Text() : std::string();
}

// ---------------------------------------------------------------- running templates

void TxslTransformer::ApplyTemplate(TxslTemplate* aTemplate, TxslItem* caller)
{
    RunTemplate(aTemplate, caller, nullptr, true);
}

void TxslTransformer::ApplyImportedTemplate(TxslTemplate* aTemplate, TxslTemplate* other)
{
    RunTemplate(aTemplate, nullptr, other, false);
}

void TxslTransformer::RaiseNesting(const TxslTemplate* aTemplate) const
{
    // The template the stylesheet declares, around a body run as a template
    // (xsl:if, xsl:copy...): its name, else its pattern.
    const TxmlItem* Item = aTemplate;
    while (Item && !(XmlNodeAs<TxslTemplate>(Item) && NodeAs<TxslTransform>(Item->ItemParent())))
        Item = Item->ItemParent();
    std::string Name;
    if (const auto* Declared = static_cast<const TxslTemplate*>(Item)) {
        Name = Declared->Name();
        if (Name.empty())
            Name = Declared->Match();
    }
    throw Exception(
        Format(TranslateString("Modèles imbriqués sur plus de %d niveaux (modèle %s)."), {DepthLimit(), Name}));
}

void TxslTransformer::RunTemplate(TxslTemplate* aTemplate, TxslItem* caller, TxslTemplate* other, bool Indent)
{
    // The levels counted are the calls the stylesheet makes (a template
    // chosen, called by name or imported, all declared at its top); a body
    // run as a template (xsl:if, xsl:when...) adds none. The stack left
    // bounds them all, whatever a level holds.
    const std::vector<TxslParam*>& Params = aTemplate->Params(*this);
    const bool Call = aTemplate->Declared();
    if ((Call && FTemplateDepth >= DepthLimit()) || StackLow(TStackReserve::Outer))
        RaiseNesting(aTemplate);
    FBudget.Step(*this);
    if (Indent)
        IncTraceIndent();
    std::size_t Allocated = 0;
    bool Pushed = false;
    auto Undo = [&] {
        for (std::size_t I = 0; I < Allocated; ++I)
            Params[I]->FreeInstance(*this);
        if (Pushed) {
            PopTemplate();
            FTemplateDepth -= Call ? 1 : 0;
        }
        if (Indent)
            DecTraceIndent();
    };
    try {
        for (TxslParam* P : Params) {
            if (other) {
                TxslVariable* From = nullptr;
                for (int I = 0; I < other->Count() && !From; ++I)
                    if (auto* OP = NodeAs<TxslParam>(other->Items(I)); OP && OP->Name() == P->Name())
                        From = OP;
                if (From && From->InstanceCount() > 0)
                    P->SetCallValue(From->getValue());
                else
                    P->ClearCallValue();
                continue;
            }
            TxslWithParam* W = caller ? caller->FindWithParam(P->Name()) : nullptr;
            if (W)
                P->SetCallValue(W->Value(*this));
            else
                P->ClearCallValue();
        }
        PushTemplate(aTemplate);
        FTemplateDepth += Call ? 1 : 0;
        Pushed = true;
        for (TxslParam* P : Params) {
            P->AllocParamInstance(*this);
            ++Allocated;
        }
        aTemplate->PushFrame();
        try {
            ProduceBody(aTemplate);
        }
        catch (...) {
            aTemplate->PopFrame(*this);
            throw;
        }
        aTemplate->PopFrame(*this);
    }
    catch (...) {
        Undo();
        throw;
    }
    Undo();
}

// ---------------------------------------------------------------- direct invocation

void TxslCallTemplate::Process(TxslTransformer& xslt)
{
    std::string Name = GetAttribute("name", "");
    if (xslt.Tracing())
        xslt.Trace(Format("call-template %s", {Name}));
    TxslTemplate* T = xslt.FindNamedTemplate(Name);
    if (!T) {
        if (xslt.Tracing())
            xslt.Trace(Format("ERROR call-template %s NOT FOUND", {Name}));
        throw Exception(Format("Template %s not found", {Name}));
    }
    xslt.ApplyTemplate(T, this);
}

TxslTemplate* TxslTransformer::FindImportedTemplate()
{
    TxslTemplate* Current = CurrentTemplate();
    if (!Current)
        throw Exception("xsl:apply-imports no current template");
    std::string Name = Current->Name();
    if (Name.empty())
        throw Exception("xsl:apply-imports current template has no name");
    TxslTemplate* Best = nullptr;
    TxslTransform* R = Root();
    for (int I = 0; R && I < R->Count(); ++I) {
        auto* T = NodeAs<TxslTemplate>(R->Items(I));
        if (!T || T->TemplateType() != xtImported || T->Name() != Name || T->Precedence() <= Current->Precedence())
            continue;
        if (!Best || T->Precedence() < Best->Precedence())
            Best = T;
    }
    return Best;
}

void TxslApplyImports::Process(TxslTransformer& xslt)
{
    TxslTemplate* Current = xslt.CurrentTemplate();
    TxslTemplate* Found = xslt.FindImportedTemplate();
    if (!Found)
        return;
    TxslProducer* Producer = xslt.CurrentProducer();
    Producer->PushPosition();
    try {
        xslt.ApplyImportedTemplate(Found, Current);
    }
    catch (...) {
        Producer->PopPosition();
        throw;
    }
    Producer->PopPosition();
}
