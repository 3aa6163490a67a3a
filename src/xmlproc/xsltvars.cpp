// Template invocation, variables and parameters of the XSLT processor.

#include "xslt.h"

#include "xsltproducer.h"

#include "format.h"
#include "stackguard.h"
#include "sysutils.h"

#include <algorithm>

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

void TxslVariable::AllocInstance(TxslTransformer& xslt, const Variant& V)
{
    // A text handed on doubled at each level of a recursion grows as a
    // result does.
    if (VarIsStr(V))
        xslt.ChargeVariableText(V.AsString().size());
    FInstances.push_back(V);
    if (xslt.Tracing())
        xslt.Trace(Format("  Variable $%s = %s.ToString :%s",
                      {Name(), TxslTransformer::VariantDescription(V), XPathString(V)}));
}

void TxslVariable::FreeInstance()
{
    if (!FInstances.empty())
        FInstances.pop_back();
    if (FInstances.empty())
        FInstances.shrink_to_fit();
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

void TxslTemplate::PopFrame()
{
    if (fVariables.empty())
        return;
    std::vector<TxslVariable*> Frame = std::move(fVariables.back());
    fVariables.pop_back();
    for (TxslVariable* V : Frame)
        V->FreeInstance();
}

const std::vector<TxslParam*>& TxslTemplate::Params(const TxslTransformer& xslt)
{
    if (FParamsRun != xslt.RunSerial()) {
        FParams.clear();
        for (int I = 0; I < Count(); ++I)
            if (auto* P = NodeAs<TxslParam>(Items(I)))
                FParams.push_back(P);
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
    if (T && T->HasFrame()) {
        variable->SetFrameName();
        T->AddFrameVariable(variable);
    }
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
    value = V->getValue();
    return true;
}

const Variant* TxslTransformer::PathVariableValue(TObject*, const std::string& Ident)
{
    // Where ResolveVariable finds the value: the evaluation copies it.
    TxslItem* Start = CurrentTemplate();
    if (!Start)
        Start = Root();
    TxslVariable* V = Start ? Start->FindVariable(Ident, *this) : nullptr;
    return V ? &V->getValue() : nullptr;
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
    PopProducer();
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

void TxslTransformer::RaiseNesting(const TxslTemplate* aTemplate)
{
    throw Exception(Format("Template nesting exceeds %d levels (template %s)",
                           {MaxTemplateNesting, aTemplate ? aTemplate->Name() : std::string()}));
}

void TxslTransformer::RunTemplate(TxslTemplate* aTemplate, TxslItem* caller, TxslTemplate* other, bool Indent)
{
    if (FTemplateDepth >= MaxTemplateNesting || StackLow(TStackReserve::Outer))
        RaiseNesting(aTemplate);
    FBudget.Step(*this);
    if (Indent)
        IncTraceIndent();
    const std::vector<TxslParam*>& Params = aTemplate->Params(*this);
    std::size_t Allocated = 0;
    bool Pushed = false;
    auto Undo = [&] {
        for (std::size_t I = 0; I < Allocated; ++I)
            Params[I]->FreeInstance();
        if (Pushed) {
            PopTemplate();
            --FTemplateDepth;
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
        ++FTemplateDepth;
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
            aTemplate->PopFrame();
            throw;
        }
        aTemplate->PopFrame();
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
