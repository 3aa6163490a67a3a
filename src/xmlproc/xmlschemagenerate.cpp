// Sample instance generation: the context answers values, occurrence
// counts, whether to descend and which derived type to use; the model
// writes the instance elements and attributes. Generation stops at a group
// or type it is already inside for the same instance node, and does not
// nest instance elements deeper than SchemaMaxGenerationDepth (an element
// may contain itself, and the context may keep descending).

#include "xmlschemas.h"
#include "xmlschemas_p.h"

#include "format.h"
#include "sysutils.h"

using namespace xmlschemas_detail;

namespace {

// The definitions visited by the generation running on this thread, counted
// from its outermost call.
thread_local int GenerationLevel = 0;
thread_local int GenerationSteps = 0;

class TGenerationStep
{
public:
    TGenerationStep()
    {
        if (GenerationLevel++ == 0)
            GenerationSteps = 0;
        ++GenerationSteps;
    }
    ~TGenerationStep() { --GenerationLevel; }
    TGenerationStep(const TGenerationStep&) = delete;
    TGenerationStep& operator=(const TGenerationStep&) = delete;
    bool Exceeded() const { return GenerationSteps > SchemaMaxGenerationSteps; }
    bool FirstExceeded() const { return GenerationSteps == SchemaMaxGenerationSteps + 1; }
};

// The elements from Node up, counted as far as the depth cap: each step of
// a generation asks, so the count neither casts nor climbs past the cap.
int NestingOf(const TxmlBase* Node)
{
    int Depth = 0;
    for (const TComponent* C = Node; C && Depth < SchemaMaxGenerationDepth; C = C->Owner())
        if (XmlNodeAs<TxmlItem>(C))
            ++Depth;
    return Depth;
}

void MissingRef(const TXMLSchemaItem* Item, ISchemaContext* Ctx)
{
    Ctx->AddMessage(Item->GetCaption() + " RefName=\"" + Item->RefName() + "\" missing");
}

// The compositors, attribute definitions and attribute groups of Holder, in
// document order.
void GenerateMembers(const TxmlItem* Holder, TxmlBase* iNode, ISchemaGenerate* iCtx)
{
    for (int I = 0; I < Holder->Count(); ++I) {
        TxmlItem* Child = Holder->Items(I);
        if (dynamic_cast<TXMLElementCompositor*>(Child) || dynamic_cast<TXMLAttributeDef*>(Child) ||
            dynamic_cast<TXMLAttributeGroup*>(Child))
            static_cast<TXMLSchemaNode*>(Child)->Generate(iNode, iCtx, nullptr);
    }
}

TxmlItem* LastElementOf(TxmlBase* Node)
{
    if (auto* Item = dynamic_cast<TxmlItem*>(Node))
        return Item->Count() > 0 ? Item->Items(Item->Count() - 1) : nullptr;
    if (auto* Doc = dynamic_cast<TxmlDocument*>(Node))
        return Doc->Count() > 0 ? Doc->Items(Doc->Count() - 1) : nullptr;
    return nullptr;
}

// Whether the element or an element below it has text (GetAsString is not
// empty): the walk ends at the first text instead of gathering them all, as
// each generated element asks about its whole subtree.
bool HasTextBelow(const TxmlItem* Node)
{
    std::vector<const TxmlItem*> Stack{Node};
    while (!Stack.empty()) {
        const TxmlItem* Item = Stack.back();
        Stack.pop_back();
        if (Item->TextItemCount() > 0 && !Item->TrimText().empty())
            return true;
        for (int I = Item->Count(); I-- > 0;)
            Stack.push_back(Item->Items(I));
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------- definitions

bool TXMLTypedSchemaItem::Generate(TxmlBase* iNode, ISchemaGenerate* iCtx, TXMLSchemaItem* iOwner)
{
    Assert(iCtx != nullptr, "Echec de l'assertion");
    TIntfPtr<ISchemaGenerate> Hold(iCtx);
    const TGenerationStep Step;
    if (Step.Exceeded()) {
        if (Step.FirstExceeded())
            iCtx->AddMessage(Format("Generation exceeds %d steps at %s", {SchemaMaxGenerationSteps, GetCaption()}));
        return false;
    }
    if (NestingOf(iNode) >= SchemaMaxGenerationDepth) {
        iCtx->AddMessage(Format("Generation depth exceeds %d at %s", {SchemaMaxGenerationDepth, GetCaption()}));
        return false;
    }
    if (IsRef()) {
        if (TXMLSchemaItem* Target = RefItem()) {
            Target->Generate(iNode, iCtx, this);
            return true;
        }
        MissingRef(this, iCtx);
    }
    TXMLTypeDef* T = GetInstanceDatatype(iCtx);
    if (!T && !DataTypeName().empty())
        return false;
    auto* O = dynamic_cast<TXMLTypedSchemaItem*>(iOwner);
    if (!O)
        O = this;
    const int Options = iCtx->GetOptions();
    const bool Complex = T && T->IsComplex();
    int N = 1;
    if (O->IsModelRepeating())
        N = iCtx->GetOccurrenceCount(Name());
    TxmlItem* Last = nullptr;
    for (int I = 0; I < N; ++I) {
        std::string V;
        if (T && T->IsTextOnly()) {
            V = O->Fixed();
            if (V.empty()) {
                iCtx->GetValue(Name(), T, I, V);
                if (V.empty())
                    V = O->Default_();
            }
        }
        if (V.empty() && !O->HaveToGenerate() && !Complex && !(Options & 2)) {
            Last = nullptr;
            auto* Element = dynamic_cast<TXMLElementDef*>(O);
            if (!Element || !Element->Nillable())
                continue;
            TxmlItem* Node = CreateInstanceNode(iNode, iCtx, T, "");
            if (Node)
                Node->AddAttribute(InstanceNameSpace(Node), "nil", "true");
            Last = Node;
            continue;
        }
        TxmlItem* Node = CreateInstanceNode(iNode, iCtx, T, V);
        Last = Node;
        if (!Complex || !Node)
            continue;
        bool Descend = false;
        if (O->IsModelRepeating())
            iCtx->BeginRepeatedElement(this, iOwner, Node, I, Descend);
        else
            iCtx->BeginElement(this, iOwner, Node, Descend);
        if (Descend) {
            TXMLTypeDef* Chosen = T;
            iCtx->ChooseType(this, T, 0, Chosen);
            if (Chosen && Chosen != T && !Chosen->Name().empty()) {
                const std::string Ns = Chosen->TargetNameSpace();
                const std::string Prefix =
                    Ns == NoTargetNameSpace ? std::string() : Node->AllocNameSpaceID({}, Ns, anlInTheNameSpaceElement);
                Node->AddAttribute(InstanceNameSpace(Node), "type",
                                   Prefix.empty() ? Chosen->Name() : Prefix + ":" + Chosen->Name());
            }
            if (Chosen)
                Chosen->Generate(Node, iCtx, nullptr);
        }
        if (V.empty() && Node->AttributesCount() == 0 && !HasTextBelow(Node) && !O->HaveToGenerate()) {
            Node->Free();
            Last = nullptr;
        }
        iCtx->EndElement();
    }
    return Last != nullptr;
}

TxmlItem* TXMLElementDef::CreateInstanceNode(TxmlBase* iNode, ISchemaGenerate* iCtx, TXMLTypeDef*,
                                             std::string_view iValue)
{
    Assert(dynamic_cast<TxmlItem*>(iNode) || dynamic_cast<TxmlDocument*>(iNode), "TxmlItem expected");
    TxmlPtr<TxmlItem> Made(new TxmlItem(nullptr, ExtractLocalName(Name())));
    iNode->InsertComponent(Made.get());
    TxmlItem* Node = Made.release();
    const int Options = iCtx ? iCtx->GetOptions() : 0;
    if (IsGlobal() || Form() == fcQualified) {
        const std::string Ns = TargetNameSpace();
        const bool Real = Ns != NoTargetNameSpace;
        if (Real && (Options & 1)) {
            Node->AllocNameSpaceID({}, Ns, anlInThisElement);
        } else if (Real && (Options & 4)) {
            if (!Node->FindNameSpaceAttribute(Ns, true))
                Node->AllocNameSpaceID(".", Ns, anlInThisElement);
        } else if (Real) {
            std::string Prefix;
            if (TxmlSchemaDocument* Doc = SchemaDocument())
                if (Doc->Schema())
                    Prefix = Doc->FindNameSpaceID(Ns);
            if (Prefix == "tns")
                Prefix = ".";
            if (!Node->FindNameSpaceAttribute(Ns, true))
                Node->AllocNameSpaceID(Prefix, Ns, anlInTheDefaultElement);
        }
        if (Real)
            Node->SetNameSpaceURI(Ns);
    } else if (!Node->FindNameSpaceURI("", true).empty()) {
        // A local unqualified element leaves the default namespace in scope.
        Node->AddAttribute("xmlns", "");
    }
    if (!iValue.empty())
        Node->SetText(iValue);
    return Node;
}

// ---------------------------------------------------------------- types and groups

bool TXMLComplexTypeDef::Generate(TxmlBase* iNode, ISchemaGenerate* iCtx, TXMLSchemaItem*)
{
    TIntfPtr<ISchemaGenerate> Hold(iCtx);
    TSchemaInside Inside(this, iNode);
    if (!Inside.Entered()) {
        Inside.Report(iCtx);
        return false;
    }
    if (IsRef()) {
        if (TXMLSchemaItem* Target = RefItem())
            return Target->Generate(iNode, iCtx, nullptr);
        MissingRef(this, iCtx);
        return true;
    }
    const std::string BaseName = GetBaseTypeName();
    TXMLTypeDef* Base = BaseName.empty() ? nullptr : GetBaseType();
    if (!BaseName.empty() && !Base) {
        iCtx->AddMessage(Format("Type %s : Missing base type %s", {Name(), BaseName}));
        return iNode;
    }
    TXMLElementDerivator* D = DerivatorNode();
    switch (ContentModel()) {
    case cmNone:
        GenerateMembers(this, iNode, iCtx);
        break;
    case cmSimple:
        if (DerivationMethod() == dmExtension && Base && Base->IsComplex())
            Base->Generate(iNode, iCtx, nullptr);
        if (D)
            GenerateMembers(D, iNode, iCtx);
        break;
    case cmComplex:
        if (DerivationMethod() == dmExtension && Base)
            Base->Generate(iNode, iCtx, nullptr);
        if (D && (DerivationMethod() == dmExtension || DerivationMethod() == dmRestriction))
            D->Generate(iNode, iCtx, nullptr);
        break;
    }
    return true;
}

bool TXMLElementDerivator::Generate(TxmlBase* iNode, ISchemaGenerate* iCtx, TXMLSchemaItem*)
{
    GenerateMembers(this, iNode, iCtx);
    return true;
}

bool TXMLCompositor::Generate(TxmlBase* iNode, ISchemaGenerate* iCtx, TXMLSchemaItem*)
{
    TIntfPtr<ISchemaGenerate> Hold(iCtx);
    TSchemaInside Inside(this, iNode);
    if (!Inside.Entered()) {
        Inside.Report(iCtx);
        return false;
    }
    if (IsRef()) {
        if (TXMLSchemaItem* Target = RefItem())
            return Target->Generate(iNode, iCtx, nullptr);
        MissingRef(this, iCtx);
        return true;
    }
    const bool InChoice = dynamic_cast<TXMLChoice*>(this) != nullptr;
    const bool Every = (iCtx->GetOptions() & 2) != 0;
    for (int I = 0; I < Count(); ++I) {
        TxmlItem* Child = Items(I);
        if (dynamic_cast<TXMLElementCompositor*>(Child) || dynamic_cast<TXMLElementGroup*>(Child)) {
            static_cast<TXMLSchemaNode*>(Child)->Generate(iNode, iCtx, nullptr);
            continue;
        }
        auto* E = dynamic_cast<TXMLElementDef*>(Child);
        if (!E)
            continue;
        if (!E->Generate(iNode, iCtx, nullptr) || !InChoice)
            continue;
        if (!Every)
            break;
        // The alternative's mark goes on the element it just produced.
        if (TxmlItem* Made = LastElementOf(iNode))
            Made->AddAttribute("xsdChoice", "True");
    }
    return true;
}

bool TXMLGroupItem::Generate(TxmlBase* iNode, ISchemaGenerate* iCtx, TXMLSchemaItem* iOwner)
{
    return TXMLCompositor::Generate(iNode, iCtx, iOwner);
}

bool TXMLElementGroup::Generate(TxmlBase* iNode, ISchemaGenerate* iCtx, TXMLSchemaItem* iOwner)
{
    return TXMLCompositor::Generate(iNode, iCtx, iOwner);
}

bool TXMLAttributeGroup::Generate(TxmlBase* iNode, ISchemaGenerate* iCtx, TXMLSchemaItem*)
{
    TIntfPtr<ISchemaGenerate> Hold(iCtx);
    TSchemaInside Inside(this, iNode);
    if (!Inside.Entered()) {
        Inside.Report(iCtx);
        return false;
    }
    if (IsRef()) {
        if (TXMLSchemaItem* Target = RefItem())
            return Target->Generate(iNode, iCtx, nullptr);
        MissingRef(this, iCtx);
        return true;
    }
    for (int I = 0; I < Count(); ++I)
        if (auto* A = dynamic_cast<TXMLAttributeDef*>(Items(I)))
            A->Generate(iNode, iCtx, nullptr);
    for (int I = 0; I < Count(); ++I)
        if (auto* G = dynamic_cast<TXMLAttributeGroup*>(Items(I)))
            G->Generate(iNode, iCtx, nullptr);
    return true;
}

// ---------------------------------------------------------------- sample values

namespace {

struct TSample
{
    std::string_view Type, Value;
};

constexpr TSample Samples[] = {
    {"string", "azertyuiop"},
    {"int", "1"},
    {"integer", "1"},
    {"positiveInteger", "1"},
    {"decimal", "1.5"},
    {"boolean", "true"},
    {"base64Binary", "base64 binary encoded"},
    {"hexBinary", "hex binary encoded"},
    {"date", "19620202"},
    {"dateTime", "1962-02-02T10:10:10Z"},
    {"time", "132000-0500"},
    {"timeInstant", "19990531T132000-0500"},
    {"timeDuration", "00010203T103000"},
    {"recurringInstant", "--0531T132000-0500"},
};

} // namespace

std::string TXMLSimpleTypeDef::GetSampleValue(ISchemaGenerate* iCtx)
{
    TIntfPtr<ISchemaGenerate> Hold(iCtx);
    const std::string N = Name();
    if (IsBuiltInType()) {
        for (const TSample& S : Samples)
            if (S.Type == N)
                return std::string(S.Value);
        return IsRestriction() ? RestrictionNode()->GetSampleValue(iCtx) : "Sample of " + N;
    }
    if (IsRestriction())
        return RestrictionNode()->GetSampleValue(iCtx);
    const std::string Base = GetBaseTypeName();
    if (iCtx)
        iCtx->AddMessage(Format("Simple type : Missing base type %s", {Base}));
    return "Sample of type " + Base;
}

std::string TXMLTypeRestriction::GetSampleValue(ISchemaGenerate* iCtx)
{
    if (TXMLRestrictionDef* First = getEnumeration(0))
        return First->Value();
    TSchemaInside Inside(this, nullptr);
    if (!Inside.Entered()) {
        Inside.Report(iCtx);
        return "Sample";
    }
    if (TXMLTypeDef* Base = BaseType())
        return Base->GetSampleValue(iCtx);
    if (iCtx)
        iCtx->AddMessage(Format("Simple type : Missing base type %s", {BaseName()}));
    return "Sample of type " + BaseName();
}
