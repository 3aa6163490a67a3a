// Instance validation: which definition each instance element belongs to,
// element counts, "ref" targets, declared and instance types, text-only
// content. Values, facets, order, unexpected children and required
// attributes are left to the caller's context, which receives every value.

#include "xmlschemas.h"
#include "xmlschemas_p.h"

#include "format.h"
#include "stackguard.h"

using namespace xmlschemas_detail;

namespace {

void Say(ISchemaContext* Ctx, const std::string& Text)
{
    if (Ctx)
        Ctx->AddMessage(Text);
}

void ReportMissingRef(const TXMLSchemaItem* Item, ISchemaContext* Ctx)
{
    Say(Ctx, Item->GetCaption() + " RefName=\"" + Item->RefName() + "\" missing");
}

} // namespace

std::string xmlschemas_detail::InstanceNameSpace(const TxmlItem* Element)
{
    for (std::string_view Ns : {XmlSchemaInstanceNS2001, XmlSchemaInstanceNS2000, XmlSchemaInstanceNS1999})
        if (!Element->FindNameSpaceID(Ns, true).empty())
            return std::string(Ns);
    return std::string(XmlSchemaInstanceNS2001);
}

bool TXMLSchemaNode::EnterFor(const TxmlBase* Instance)
{
    for (const TxmlBase* Inside : FInside)
        if (Inside == Instance)
            return false;
    FInside.push_back(Instance);
    return true;
}

namespace xmlschemas_detail {

TSchemaInside::TSchemaInside(TXMLSchemaNode* Node, const TxmlBase* Instance) : FNode(Node), FState(stTooDeep)
{
    if (StackLow(TStackReserve::Outer))
        return;
    FState = Node->EnterFor(Instance) ? stEntered : stCircular;
}

TSchemaInside::~TSchemaInside()
{
    if (FState == stEntered)
        FNode->LeaveFor();
}

std::string TSchemaInside::Refusal() const
{
    const char* Text = FState == stCircular ? "Circular reference %s" : "Schema nesting too deep at %s";
    return Format(Text, {FNode->GetCaption()});
}

void TSchemaInside::Report(ISchemaContext* Ctx) const
{
    Say(Ctx, Refusal());
}

} // namespace xmlschemas_detail

// ---------------------------------------------------------------- definitions

int TXMLTypedSchemaItem::Validate(TxmlItem* iElement, ISchemaValidate* iCtx, int iIndex)
{
    if (!iCtx)
        return 0;
    TIntfPtr<ISchemaValidate> Hold(iCtx);
    TSchemaInside Inside(this, iElement);
    if (!Inside.Entered()) {
        Inside.Report(iCtx);
        return 0;
    }
    if (IsRef()) {
        TXMLSchemaItem* Target = RefItem();
        if (!Target) {
            ReportMissingRef(this, iCtx);
            return 0;
        }
        return Target->Validate(iElement, iCtx, iIndex);
    }
    ValidateInstance(iElement, iCtx, iIndex);
    return 0;
}

bool TXMLElementDef::GetInstanceValue(TxmlItem* iElement, ISchemaContext* iCtx, std::string& Value)
{
    SchemaCheck(iElement->Count() == 0, "E002", "no children allowed for a simple typed item", iCtx, false);
    const std::string Nil = iElement->GetAttribute(InstanceNameSpace(iElement), "nil", "");
    SchemaCheck(!((Nil == "true" || Nil == "1") && !Nillable()), "E003", "can't be nil", iCtx, false);
    Value = iElement->Text();
    return true;
}

int TXMLElementDef::ValidateInstance(TxmlItem* iElement, ISchemaValidate* iCtx, int iIndex)
{
    TXMLTypeDef* T = GetInstanceDatatype(iCtx);
    if (!T)
        return 0;
    const std::string TypeName = iElement->GetAttribute(InstanceNameSpace(iElement), "type", "");
    if (!TypeName.empty()) {
        const std::string Uri = iElement->FindNameSpaceURI(ExtractNameSpaceID(TypeName), true);
        TxmlSchemaDocument* Doc = SchemaDocument();
        TXMLTypeDef* Chosen = Doc ? Doc->FindDataType(Uri, ExtractLocalName(TypeName)) : nullptr;
        if (!SchemaCheck(Chosen != nullptr, "E008",
                         Format("Datatype %s not found for element %s", {TypeName, iElement->QName()}), iCtx, true))
            return 0;
        if (!Chosen)
            return 0;
        if (!SchemaCheck(Chosen->InheritsFrom(T), "E009",
                         Format("Datatype %s doesn't herits from %s", {Chosen->Name(), T->Name()}), iCtx, true))
            return 0;
        T = Chosen;
    }
    if (T->IsTextOnly()) {
        std::string Value;
        GetInstanceValue(iElement, iCtx, Value);
        if (!T->CheckValue(Variant(Value), iCtx))
            return 0;
        iCtx->ValidateValue(Name(), T, iElement, iIndex, Value);
    }
    if (T->IsComplex()) {
        bool Descend = false;
        iCtx->EnterElement(Name(), T, iElement, Descend);
        if (Descend)
            T->Validate(iElement, iCtx, iIndex);
        iCtx->LeaveElement();
    }
    return 0;
}

int TXMLAttributeDef::ValidateInstance(TxmlItem* iElement, ISchemaValidate* iCtx, int iIndex)
{
    TXMLTypeDef* T = GetInstanceDatatype(iCtx);
    if (!T)
        return 0;
    const std::string Value = iElement->AttributeValue(Name());
    if (!T->IsTextOnly()) {
        Say(iCtx, "Type of attribute \"" + Name() + "\" is complex");
        return 0;
    }
    iCtx->ValidateValue(Name(), T, iElement, iIndex, Value);
    if (T->IsComplex())
        T->Validate(iElement, iCtx, iIndex);
    return 0;
}

// ---------------------------------------------------------------- types

int TXMLComplexTypeDef::Validate(TxmlItem* iElement, ISchemaValidate* iCtx, int iIndex)
{
    TIntfPtr<ISchemaValidate> Hold(iCtx);
    TSchemaInside Inside(this, iElement);
    if (!Inside.Entered()) {
        Inside.Report(iCtx);
        return 0;
    }
    if (IsRef()) {
        TXMLSchemaItem* Target = RefItem();
        if (!Target) {
            ReportMissingRef(this, iCtx);
            return 0;
        }
        return Target->Validate(iElement, iCtx, iIndex);
    }
    int Count = 0;
    const std::string BaseName = GetBaseTypeName();
    if (!BaseName.empty()) {
        if (TXMLTypeDef* Base = GetBaseType())
            Count = Base->Validate(iElement, iCtx, iIndex);
        else
            Say(iCtx, Format("Type %s : Missing base type %s", {Name(), BaseName}));
    }
    for (int I = 0; I < this->Count(); ++I)
        if (auto* C = dynamic_cast<TXMLElementCompositor*>(Items(I)))
            Count += C->Validate(iElement, iCtx, iIndex);
    for (int I = 0; I < this->Count(); ++I)
        if (auto* A = dynamic_cast<TXMLAttributeDef*>(Items(I)))
            A->Validate(iElement, iCtx, iIndex);
    for (int I = 0; I < this->Count(); ++I)
        if (auto* G = dynamic_cast<TXMLAttributeGroup*>(Items(I)))
            G->Validate(iElement, iCtx, iIndex);
    if (TXMLElementDerivator* D = DerivatorNode())
        Count += D->Validate(iElement, iCtx, iIndex);
    return Count;
}

int TXMLTypeExtension::Validate(TxmlItem* iElement, ISchemaValidate* iCtx, int iIndex)
{
    int Count = 0;
    for (int I = 0; I < this->Count(); ++I)
        if (auto* C = dynamic_cast<TXMLElementCompositor*>(Items(I)))
            Count += C->Validate(iElement, iCtx, iIndex);
    for (int I = 0; I < this->Count(); ++I)
        if (auto* A = dynamic_cast<TXMLAttributeDef*>(Items(I)))
            A->Validate(iElement, iCtx, iIndex);
    for (int I = 0; I < this->Count(); ++I)
        if (auto* G = dynamic_cast<TXMLAttributeGroup*>(Items(I)))
            G->Validate(iElement, iCtx, iIndex);
    return Count;
}

// ---------------------------------------------------------------- compositors and groups

int TXMLCompositor::Validate(TxmlItem* iElement, ISchemaValidate* iCtx, int iIndex)
{
    TIntfPtr<ISchemaValidate> Hold(iCtx);
    TSchemaInside Inside(this, iElement);
    if (!Inside.Entered()) {
        Inside.Report(iCtx);
        return 0;
    }
    int Count = 0;
    for (int I = 0; I < this->Count(); ++I)
        if (auto* C = dynamic_cast<TXMLElementCompositor*>(Items(I)))
            if (C->Validate(iElement, iCtx, iIndex) > 0)
                ++Count;
    const bool InChoice = dynamic_cast<TXMLChoice*>(this) != nullptr;
    for (int I = 0; I < this->Count(); ++I) {
        auto* E = dynamic_cast<TXMLElementDef*>(Items(I));
        if (!E)
            continue;
        const int Max = E->MaxOccurs();
        const int Min = InChoice ? 0 : E->MinOccurs();
        TXMLElementDef* Def = E;
        if (E->IsRef()) {
            const std::string Ref = E->RefName();
            TXMLSchemaItem* Target = E->RefItem();
            if (!SchemaCheck(Target != nullptr, "E005", Format("Missing referenced element %s", {Ref}), iCtx, true))
                continue;
            Def = dynamic_cast<TXMLElementDef*>(Target);
            if (!SchemaCheck(Def != nullptr, "E006", Format("Referenced element %s must be an Element", {Ref}), iCtx,
                             true))
                continue;
        }
        const std::string Name = Def->Name();
        int J = 0;
        for (int K = 0; K < iElement->Count(); ++K) {
            TxmlItem* Child = iElement->Items(K);
            if (Child->LocalName() != Name)
                continue;
            SchemaCheck(Max == -1 || J < Max, "E008", Format("Element %s must have at max %d item(s)", {Name, Max}),
                        iCtx, false);
            Def->Validate(Child, iCtx, J);
            ++J;
            ++Count;
        }
        SchemaCheck(J >= Min, "E007", Format("Element %s must have at least %d item(s)", {Name, Min}), iCtx, false);
    }
    for (int I = 0; I < this->Count(); ++I)
        if (auto* G = dynamic_cast<TXMLElementGroup*>(Items(I)))
            if (G->Validate(iElement, iCtx, iIndex) > 0)
                ++Count;
    if (InChoice)
        SchemaCheck(Count < 2, "E010", "Choice must have at max 1 item", iCtx, false);
    return Count;
}

namespace {

// A group reference validates as the group it names.
int ValidateGroupRef(TXMLSchemaItem* Ref, TxmlItem* iElement, ISchemaValidate* iCtx, int iIndex)
{
    TSchemaInside Inside(Ref, iElement);
    if (!Inside.Entered()) {
        Inside.Report(iCtx);
        return 0;
    }
    TXMLSchemaItem* Target = Ref->RefItem();
    if (!Target) {
        ReportMissingRef(Ref, iCtx);
        return 0;
    }
    return Target->Validate(iElement, iCtx, iIndex);
}

} // namespace

int TXMLGroupItem::Validate(TxmlItem* iElement, ISchemaValidate* iCtx, int iIndex)
{
    TIntfPtr<ISchemaValidate> Hold(iCtx);
    if (IsRef())
        return ValidateGroupRef(this, iElement, iCtx, iIndex);
    return TXMLElementCompositor::Validate(iElement, iCtx, iIndex);
}

int TXMLElementGroup::Validate(TxmlItem* iElement, ISchemaValidate* iCtx, int iIndex)
{
    TIntfPtr<ISchemaValidate> Hold(iCtx);
    if (IsRef())
        return ValidateGroupRef(this, iElement, iCtx, iIndex);
    return TXMLCompositor::Validate(iElement, iCtx, iIndex);
}

int TXMLAttributeGroup::Validate(TxmlItem* iElement, ISchemaValidate* iCtx, int iIndex)
{
    TIntfPtr<ISchemaValidate> Hold(iCtx);
    if (IsRef())
        return ValidateGroupRef(this, iElement, iCtx, iIndex);
    TSchemaInside Inside(this, iElement);
    if (!Inside.Entered()) {
        Inside.Report(iCtx);
        return 0;
    }
    for (int I = 0; I < Count(); ++I)
        if (auto* A = dynamic_cast<TXMLAttributeDef*>(Items(I)))
            A->Validate(iElement, iCtx, iIndex);
    for (int I = 0; I < Count(); ++I)
        if (auto* G = dynamic_cast<TXMLAttributeGroup*>(Items(I)))
            G->Validate(iElement, iCtx, iIndex);
    return 0;
}

// ---------------------------------------------------------------- entry

void TxmlSchemaDocument::Validate(TxmlItem* iElement, ISchemaValidate* iCtx)
{
    TIntfPtr<ISchemaValidate> Hold(iCtx);
    const std::string Ns = iElement->NameSpaceURI();
    const std::string Local = iElement->LocalName();
    if (TXMLElementDef* Def = FindElement(Ns, Local)) {
        Def->Validate(iElement, iCtx, 0);
        return;
    }
    Say(iCtx, "Element \"" + Local + "\" (namespace \"" + Ns + "\") is not part of the schema");
}
