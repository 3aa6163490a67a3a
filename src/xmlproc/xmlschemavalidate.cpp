// Instance validation: which definition each instance element belongs to,
// element counts, "ref" targets, declared and instance types, text-only
// content. Values, facets, order, unexpected children and required
// attributes are left to the caller's context, which receives every value.

#include "xmlschemas.h"
#include "utranslate.h"
#include "xmlschemas_p.h"

#include "format.h"
#include "stackguard.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

using namespace xmlschemas_detail;

namespace {

void Say(ISchemaContext* Ctx, const std::string& Text)
{
    // A null context drops the message, so a caller may report without testing its context first.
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
    // The newest namespace wins: an element with both the 2001 and the 1999 one in scope has its
    // "nil" and "type" attributes read in the 2001 one.
    for (std::string_view Ns : {XmlSchemaInstanceNS2001, XmlSchemaInstanceNS2000, XmlSchemaInstanceNS1999})
        if (!Element->FindNameSpaceID(Ns, true).empty())
            return std::string(Ns);
    return std::string(XmlSchemaInstanceNS2001);
}

bool TXMLSchemaNode::EnterFor(const TxmlBase* Instance)
{
    // A cycle is the same node met again for the same instance. A type that contains itself is
    // entered once for the outer element and once for the inner one, two different instances, and
    // both are allowed; walks that pass nullptr are refused at the second entry.
    for (const TxmlBase* Inside : FInside)
        if (Inside == Instance)
            return false;
    FInside.push_back(Instance);
    return true;
}

namespace xmlschemas_detail {

TSchemaInside::TSchemaInside(TXMLSchemaNode* Node, const TxmlBase* Instance) : FNode(Node), FState(stTooDeep)
{
    // FState starts as stTooDeep, so returning here leaves the refusal in place without touching
    // the node.
    if (StackLow(TStackReserve::Outer))
        return;
    FState = Node->EnterFor(Instance) ? stEntered : stCircular;
}

TSchemaInside::~TSchemaInside()
{
    // A refused guard has added nothing to the node; leaving for it would undo the entry of the
    // walk still going on further out.
    if (FState == stEntered)
        FNode->LeaveFor();
}

std::string TSchemaInside::Refusal() const
{
    // The text is translated with its %s still in it, and the caption is put in afterwards, so the
    // lookup does not depend on the node.
    const char* Text = FState == stCircular ? "Référence circulaire %s" : "Schéma imbriqué trop profondément à %s";
    return Format(TranslateString(Text), {FNode->GetCaption()});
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
    // The guard stays held while a reference's target is validated, so a chain of references that
    // comes back here for the same element is refused instead of recursing forever.
    TSchemaInside Inside(this, iElement);
    if (!Inside.Entered()) {
        Inside.Report(iCtx);
        return 0;
    }
    // A reference does no checks of its own: the target receives the same element and index and
    // its result is passed back.
    if (IsRef()) {
        TXMLSchemaItem* Target = RefItem();
        if (!Target) {
            ReportMissingRef(this, iCtx);
            return 0;
        }
        return Target->Validate(iElement, iCtx, iIndex);
    }
    // The result of ValidateInstance is dropped; CheckElement counts the matched children itself
    // and does not rely on what is returned here.
    ValidateInstance(iElement, iCtx, iIndex);
    return 0;
}

bool TXMLElementDef::GetInstanceValue(TxmlItem* iElement, ISchemaContext* iCtx, std::string& Value)
{
    SchemaCheck(iElement->Count() == 0, "E002", "no children allowed for a simple typed item", iCtx, false);
    const std::string Nil = iElement->GetAttribute(InstanceNameSpace(iElement), "nil", "");
    // Only "true" and "1" count as nil: nil="1" on an element that is not nillable gives E003,
    // nil="0" passes. The text is read into Value even when a check fails.
    SchemaCheck(!((Nil == "true" || Nil == "1") && !Nillable()), "E003", "can't be nil", iCtx, false);
    Value = iElement->Text();
    return true;
}

int TXMLElementDef::ValidateInstance(TxmlItem* iElement, ISchemaValidate* iCtx, int iIndex)
{
    TXMLTypeDef* T = GetInstanceDatatype(iCtx);
    if (!T)
        return 0;
    // The instance may name a more precise type than the declared one; from here T is replaced
    // only when that type is found and derives from T.
    const std::string TypeName = iElement->GetAttribute(InstanceNameSpace(iElement), "type", "");
    if (!TypeName.empty()) {
        // The prefix is resolved in the scope of the instance element, not of the schema:
        // type="p:Addr" looks for Addr in whatever namespace p is bound to there.
        const std::string Uri = iElement->FindNameSpaceURI(ExtractNameSpaceID(TypeName), true);
        TxmlSchemaDocument* Doc = SchemaDocument();
        TXMLTypeDef* Chosen = Doc ? Doc->FindDataType(Uri, ExtractLocalName(TypeName)) : nullptr;
        if (!SchemaCheck(Chosen != nullptr, "E008",
                         Format("Datatype %s not found for element %s", {TypeName, iElement->QName()}), iCtx, true))
            return 0;
        // The result of SchemaCheck is not relied on to prove the pointer, which is tested again
        // before it is used.
        if (!Chosen)
            return 0;
        if (!SchemaCheck(Chosen->InheritsFrom(T), "E009",
                         Format("Datatype %s doesn't herits from %s", {Chosen->Name(), T->Name()}), iCtx, true))
            return 0;
        T = Chosen;
    }
    // This test and the IsComplex one below are independent: a type that answers yes to both has
    // its value handed over first and is then entered for the rest.
    if (T->IsTextOnly()) {
        std::string Value;
        GetInstanceValue(iElement, iCtx, Value);
        // A value the type rejects ends the work on this element: the context gets neither
        // ValidateValue nor EnterElement for it.
        if (!T->CheckValue(Variant(Value), iCtx))
            return 0;
        iCtx->ValidateValue(Name(), T, iElement, iIndex, Value);
    }
    if (T->IsComplex()) {
        // Descend starts false, so the content is walked only when the context asks for it in
        // EnterElement. LeaveElement follows in both cases, which keeps the two calls paired.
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
    std::string Value;
    GetInstanceValue(iElement, iCtx, Value);
    // An attribute holds nothing but text, so a type that allows more is reported and the value is
    // not passed on.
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
    // This also stops a type that is, directly or through others, its own base: the base is
    // validated for the same element while this guard is held.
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
    // Count gathers the child elements matched by the base type, the compositors and the
    // derivator. Attributes and attribute groups are validated for their messages only and add
    // nothing.
    int Count = 0;
    const std::string BaseName = GetBaseTypeName();
    // The base type goes first, so its messages and values reach the context before those of this
    // type. A missing base is reported, and the type's own content is still checked.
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
    // Only what the extension itself holds is walked here, not the base type. As in the complex
    // type, only compositors add to the count.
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

namespace {

// Occurrence counts; Many stands for "unbounded" and for any count beyond it.
constexpr std::int64_t Many = std::int64_t(1) << 40;

std::int64_t Times(std::int64_t A, std::int64_t B)
{
    // Zero is tested before Many so that zero times unbounded is zero: a particle that may not
    // occur allows nothing, however often its parts may repeat.
    if (A <= 0 || B <= 0)
        return 0;
    // Dividing avoids the overflow that A * B could cause: for 2^30 and 2^20, Many / B is 2^20,
    // which A exceeds, so the result is Many.
    if (A >= Many || B >= Many || A > Many / B)
        return Many;
    return A * B;
}

// With both terms at most Many the sum stays far within 64 bits before it is capped.
std::int64_t Plus(std::int64_t A, std::int64_t B) { return std::min(Many, A + B); }

// For the %d of the messages: a count of Many reads as the largest int.
int AsInt(std::int64_t N) { return static_cast<int>(std::min<std::int64_t>(N, std::numeric_limits<int>::max())); }

// A closed range of counts; Lo > Hi is the empty range.
struct TSpan
{
    std::int64_t Lo = 0;
    std::int64_t Hi = Many;
    bool Empty() const { return Lo > Hi; }
};

// Ranges that do not overlap give Lo > Hi, for example {2, 2} and {3, 3} give {3, 2}, which
// callers must test with Empty.
TSpan Meet(TSpan A, TSpan B) { return {std::max(A.Lo, B.Lo), std::min(A.Hi, B.Hi)}; }

// The counts n of the enclosing particle for which n times [Min, Max]
// reaches into Inner.
TSpan Outer(TSpan Inner, std::int64_t Min, std::int64_t Max)
{
    if (Inner.Empty())
        return {1, 0};
    // Lo is Inner.Lo / Max rounded up, Hi is Inner.Hi / Min rounded down. Five children with 2 to
    // 3 per round give (5 + 2) / 3 = 2 and 5 / 2 = 2, so exactly two rounds. With exactly 3 per
    // round they give 2 and 1, an empty range: no number of rounds holds five.
    TSpan R;
    if (Inner.Lo == 0)
        R.Lo = 0;
    else if (Max <= 0)
        return {1, 0};
    else
        R.Lo = Max >= Many ? 1 : (Inner.Lo + Max - 1) / Max;
    // With Min 0 a round may be empty, so further rounds can be added without limit.
    R.Hi = Min == 0 || Inner.Hi >= Many ? Many : Inner.Hi / Min;
    return R;
}

// The counts of the enclosing particle a check goes by: those of Parent
// that suit the particle, else the one nearest to what it needs, so that
// its parts that do not fit that count say so.
TSpan Chosen(TSpan Fits, TSpan Parent)
{
    const TSpan Both = Meet(Fits, Parent);
    if (!Both.Empty())
        return Both;
    // If the particle needs {3, 5} and the parent allows {1, 1}, the count taken is 1. The inner
    // max keeps the bounds of clamp in order, which it requires, even when Parent is empty.
    const std::int64_t N = std::clamp(Fits.Lo, Parent.Lo, std::max(Parent.Lo, Parent.Hi));
    return {N, N};
}

// Everything a compositor, group or group reference holds, as a particle.
struct TParticles
{
    // These defaults, a sequence occurring once, stay in force for a node that is not a
    // TXMLElementCompositor.
    bool Choice = false;
    std::int64_t Min = 1;
    std::int64_t Max = 1;
    std::vector<TxmlItem*> Children;
};

bool IsParticle(const TxmlItem* Item)
{
    return dynamic_cast<const TXMLElementCompositor*>(Item) || dynamic_cast<const TXMLElementDef*>(Item) ||
           dynamic_cast<const TXMLElementGroup*>(Item);
}

// A negative maximum means unbounded.
std::int64_t MaxOf(int Max) { return Max < 0 ? Many : Max; }

// The element counts of an instance element checked against one content
// model. The occurrences of nested compositors multiply those of what they
// hold, and a choice counts the occurrences of its branches, as the
// standard's particles do; children are counted by name, not by position.
class TContentCheck
{
public:
    TContentCheck(TxmlItem* Element, ISchemaValidate* Ctx) : FElement(Element), FCtx(Ctx) {}

    // Returns the number of children matched. Fit works upwards, from the children present to the
    // counts that suit them; Check works downwards, giving each part the range chosen for it and
    // reporting what does not fit.
    int Check(TxmlItem* Particle, TSpan Parent);

private:
    struct TFit
    {
        TSpan Span;               // the counts of the enclosing particle it fits
        std::int64_t Matched = 0; // instance children it matched
    };
    struct TMatch
    {
        TxmlItem* Child;
        TXMLElementDef* Def;
    };

    TFit Fit(TxmlItem* Particle);
    // Fit passes Report false and Check passes true, so looking ahead stays silent and a missing
    // target is announced by the check itself. Resolve works the same way.
    bool Parts(TXMLSchemaNode* Node, TParticles& Out, bool Report);
    TXMLElementDef* Resolve(TXMLElementDef* E, bool Report);
    const std::vector<TMatch>& Matches(TXMLElementDef* Def);
    int CheckElement(TXMLElementDef* E, TSpan Parent);
    int CheckSequence(TXMLSchemaNode* Node, const TParticles& P, TSpan Parent);
    int CheckChoice(TXMLSchemaNode* Node, const TParticles& P, TSpan Parent);

    TxmlItem* FElement;
    ISchemaValidate* FCtx;
    // A fit depends on the particle and the instance element, not on the parent's range, so it can
    // be kept. Each level asks for the fits of its parts again, which would otherwise repeat whole
    // walks.
    std::unordered_map<const TxmlItem*, TFit> FFits;
    std::unordered_map<const TXMLElementDef*, std::vector<TMatch>> FMatches;
};

using TSubstitutes = std::unordered_map<const TXMLElementDef*, std::vector<TXMLElementDef*>>;

// While a document is validated, the substitution groups found so far: each
// is a walk over every global element of its schema.
thread_local TSubstitutes* SubstitutesFound = nullptr;

// An element definition and the global elements that may stand for it,
// members of members included.
std::vector<TXMLElementDef*> SubstitutesOf(TXMLElementDef* Head)
{
    // Outside a document validation there is no such store, and the group is worked out anew at
    // each call.
    if (SubstitutesFound) {
        auto Found = SubstitutesFound->find(Head);
        if (Found != SubstitutesFound->end())
            return Found->second;
    }
    std::vector<TXMLElementDef*> All{Head};
    // An element that is not global heads no group and stands only for itself.
    TXMLSchemaDef* S = Head->IsGlobal() ? Head->SchemaDef() : nullptr;
    if (!S)
        return All;
    // All grows while it is walked, hence the index. If B may replace A and C may replace B, the
    // list becomes A, B, C; the search before adding keeps out duplicates and ends groups that
    // lead back to themselves.
    for (std::size_t I = 0; I < All.size(); ++I) {
        std::vector<TXMLElementDef*> Members;
        S->GetSubsitutionGroup(All[I]->TargetNameSpace(), All[I]->Name(), &Members);
        for (TXMLElementDef* M : Members)
            if (std::find(All.begin(), All.end(), M) == All.end())
                All.push_back(M);
    }
    if (SubstitutesFound)
        (*SubstitutesFound)[Head] = All;
    return All;
}

const std::vector<TContentCheck::TMatch>& TContentCheck::Matches(TXMLElementDef* Def)
{
    auto Found = FMatches.find(Def);
    if (Found != FMatches.end())
        return Found->second;
    // The entry is made before the search, so an element with no match is remembered too.
    std::vector<TMatch>& List = FMatches[Def];
    const std::vector<TXMLElementDef*> Candidates = SubstitutesOf(Def);
    for (int K = 0; K < FElement->Count(); ++K) {
        TxmlItem* Child = FElement->Items(K);
        const std::string Local = Child->LocalName();
        // The head comes first in Candidates and the first definition with the child's name
        // decides; the break ends the search even when that definition is abstract and the child
        // is not listed.
        for (TXMLElementDef* C : Candidates)
            if (C->Name() == Local) {
                // An abstract element stands for none of its instances.
                if (!C->Abstract_())
                    List.push_back({Child, C});
                break;
            }
    }
    return List;
}

TXMLElementDef* TContentCheck::Resolve(TXMLElementDef* E, bool Report)
{
    if (!E->IsRef())
        return E;
    auto* Holder = static_cast<TXMLSchemaNode*>(E->ItemParent());
    const std::string Ref = E->RefName();
    TXMLSchemaItem* Target = E->RefItem();
    // A null context keeps the checks below silent while they still yield their result.
    ISchemaContext* Ctx = Report ? FCtx : nullptr;
    if (!Holder->SchemaCheck(Target != nullptr, "E005", Format("Missing referenced element %s", {Ref}), Ctx, true))
        return nullptr;
    auto* Def = dynamic_cast<TXMLElementDef*>(Target);
    Holder->SchemaCheck(Def != nullptr, "E006", Format("Referenced element %s must be an Element", {Ref}), Ctx, true);
    return Def;
}

bool TContentCheck::Parts(TXMLSchemaNode* Node, TParticles& Out, bool Report)
{
    if (auto* C = dynamic_cast<TXMLElementCompositor*>(Node)) {
        Out.Choice = dynamic_cast<TXMLChoice*>(C) != nullptr;
        Out.Min = std::max(0, C->MinOccurs());
        Out.Max = C->Unbounded() ? Many : std::max(0, C->MaxOccurs());
    }
    auto* Item = static_cast<TXMLSchemaItem*>(Node);
    const bool GroupRef =
        Item->IsRef() && (dynamic_cast<TXMLGroupItem*>(Node) || dynamic_cast<TXMLElementGroup*>(Node));
    if (!GroupRef) {
        for (int I = 0; I < Node->Count(); ++I)
            if (IsParticle(Node->Items(I)))
                Out.Children.push_back(Node->Items(I));
        return true;
    }
    // A group reference holds the group it names, its own occurrences
    // applying to the group's content.
    Out.Choice = false;
    TXMLSchemaItem* Target = Item->RefItem();
    if (!Target) {
        if (Report)
            ReportMissingRef(Item, FCtx);
        return false;
    }
    // A target of another class adds no children, and the reference then counts as an empty
    // sequence.
    if (dynamic_cast<TXMLElementGroup*>(Target))
        Out.Children.push_back(Target);
    return true;
}

TContentCheck::TFit TContentCheck::Fit(TxmlItem* Particle)
{
    auto Found = FFits.find(Particle);
    if (Found != FFits.end())
        return Found->second;
    TFit Result;
    if (auto* E = dynamic_cast<TXMLElementDef*>(Particle)) {
        // A reference that cannot be resolved keeps the default range, which fits any count, so it
        // does not distort the counts of its siblings.
        if (TXMLElementDef* Def = Resolve(E, false)) {
            const auto Count = static_cast<std::int64_t>(Matches(Def).size());
            // Four matching children with minOccurs 1 and maxOccurs 2 give the range {2, 4}: the
            // enclosing particle must occur at least twice and at most four times.
            Result.Span = Outer({Count, Count}, std::max(0, E->MinOccurs()), MaxOf(E->MaxOccurs()));
            Result.Matched = Count;
        }
        return FFits[Particle] = Result;
    }
    auto* Node = static_cast<TXMLSchemaNode*>(Particle);
    // A cycle or a deep chain fits anything here: the check reports it.
    TSchemaInside Inside(Node, FElement);
    // This result is not stored, since the refusal comes from where the walk stands now and not
    // from the particle alone.
    if (!Inside.Entered())
        return Result;
    TParticles P;
    if (!Parts(Node, P, false))
        return FFits[Particle] = Result;
    // A choice adds up the occurrences its branches use, starting from zero; a sequence looks for
    // a count that suits all its parts, starting from any. Parts needing {2, 2} and {1, 1} make 3
    // occurrences of a choice, but leave a sequence with an empty range.
    TSpan Inner{0, P.Choice ? 0 : Many};
    for (TxmlItem* Child : P.Children) {
        const TFit F = Fit(Child);
        Result.Matched = Plus(Result.Matched, F.Matched);
        if (P.Choice) {
            Inner.Lo = Plus(Inner.Lo, F.Span.Lo);
            Inner.Hi = Plus(Inner.Hi, F.Span.Hi);
            if (F.Span.Empty())
                Inner = {1, 0};
        } else {
            Inner = Meet(Inner, F.Span);
        }
        if (Inner.Empty())
            break;
    }
    // Without this the sum of no branches, {0, 0}, would forbid an enclosing particle to occur.
    if (P.Choice && P.Children.empty())
        Inner = {0, Many};
    Result.Span = Outer(Inner, P.Min, P.Max);
    return FFits[Particle] = Result;
}

int TContentCheck::CheckElement(TXMLElementDef* E, TSpan Parent)
{
    TXMLElementDef* Def = Resolve(E, true);
    if (!Def)
        return 0;
    auto* Holder = static_cast<TXMLSchemaNode*>(E->ItemParent());
    const std::string Name = Def->Name();
    const TSpan Counts = Chosen(Fit(E).Span, Parent);
    // With counts {2, 2}, minOccurs 1 and maxOccurs 3, between 2 and 6 children are allowed.
    const std::int64_t Max = Times(Counts.Hi, MaxOf(E->MaxOccurs()));
    const std::int64_t Min = Times(Counts.Lo, std::max(0, E->MinOccurs()));
    // An abstract head never stands for itself.
    if (Def->Abstract_())
        for (int K = 0; K < FElement->Count(); ++K)
            if (FElement->Items(K)->LocalName() == Name)
                Holder->SchemaCheck(false, "E004", Format("Element %s is abstract", {Name}), FCtx, false);
    int J = 0;
    // Each child past the maximum gets its own message (with Max 2, the third one has J = 2) and
    // is still validated. M.Def may be a substitute for Def, while J numbers all matches together.
    for (const TMatch& M : Matches(Def)) {
        Holder->SchemaCheck(Max >= Many || J < Max, "E008",
                            Format("Element %s must have at max %d item(s)", {Name, AsInt(Max)}), FCtx, false);
        M.Def->Validate(M.Child, FCtx, J);
        ++J;
    }
    Holder->SchemaCheck(J >= Min, "E007", Format("Element %s must have at least %d item(s)", {Name, AsInt(Min)}), FCtx,
                        false);
    return J;
}

int TContentCheck::CheckSequence(TXMLSchemaNode* Node, const TParticles& P, TSpan Parent)
{
    const TSpan Counts = Chosen(Fit(Node).Span, Parent);
    // Own is how often the content may run in total: the occurrences of the enclosing particle
    // times those of this node.
    const TSpan Own{Times(Counts.Lo, P.Min), Times(Counts.Hi, P.Max)};
    TSpan Inner;
    for (TxmlItem* Child : P.Children)
        Inner = Meet(Inner, Fit(Child).Span);
    TSpan Given = Meet(Inner, Own);
    if (Given.Empty()) {
        // No count suits every part: one is taken, and the parts that do
        // not fit it say so.
        const std::int64_t N = std::clamp(Inner.Lo, Own.Lo, std::max(Own.Lo, Own.Hi));
        Given = {N, N};
    }
    int Count = 0;
    for (TxmlItem* Child : P.Children)
        Count += Check(Child, Given);
    return Count;
}

int TContentCheck::CheckChoice(TXMLSchemaNode* Node, const TParticles& P, TSpan Parent)
{
    const TSpan Counts = Chosen(Fit(Node).Span, Parent);
    const TSpan Own{Times(Counts.Lo, P.Min), Times(Counts.Hi, P.Max)};
    std::vector<TFit> Fits;
    std::int64_t SumLo = 0, SumHi = 0, Matched = 0;
    int Needed = 0;
    for (TxmlItem* Child : P.Children) {
        Fits.push_back(Fit(Child));
        SumLo = Plus(SumLo, Fits.back().Span.Lo);
        SumHi = Plus(SumHi, std::max<std::int64_t>(0, Fits.back().Span.Hi));
        Matched = Plus(Matched, Fits.back().Matched);
        // Counts the branches whose children force at least one occurrence of the choice.
        if (Fits.back().Span.Lo > 0)
            ++Needed;
    }
    int Count = 0;
    // With one occurrence allowed and both a and b present, SumLo is 2 and the choice itself is
    // reported. Each branch is then checked at its own least count, so it does not repeat the
    // complaint. When a single branch is over, it reports the excess itself below.
    if (SumLo > Own.Hi && Needed >= 2) {
        Node->SchemaCheck(false, "E010", Format("Choice must have at max %d item", {AsInt(Own.Hi)}), FCtx, false);
        for (std::size_t I = 0; I < P.Children.size(); ++I)
            Count += Check(P.Children[I], {Fits[I].Span.Lo, Fits[I].Span.Lo});
        return Count;
    }
    // When nothing matched and the branches cannot stay empty often enough, one message for the
    // choice replaces one for each branch. An optional branch has no upper limit in its range, so
    // the choice is then satisfied by nothing.
    if (Matched == 0 && SumHi < Own.Lo && !P.Children.empty()) {
        Node->SchemaCheck(false, "E007",
                          Format(TranslateString("Le choix doit avoir au moins %d élément(s)"), {AsInt(Own.Lo)}), FCtx,
                          false);
        return 0;
    }
    for (std::size_t I = 0; I < P.Children.size(); ++I) {
        // What this branch may take once the others have their least and
        // their most.
        std::int64_t OthersLo = 0, OthersHi = 0;
        for (std::size_t K = 0; K < Fits.size(); ++K)
            if (K != I) {
                OthersLo = Plus(OthersLo, Fits[K].Span.Lo);
                OthersHi = Plus(OthersHi, std::max<std::int64_t>(0, Fits[K].Span.Hi));
            }
        // With Own {2, 2} and two branches that each fit {1, 1}, the other branch takes exactly 1,
        // which leaves {1, 1} for this one.
        TSpan Room{OthersHi >= Many ? 0 : std::max<std::int64_t>(0, Own.Lo - OthersHi),
                   Own.Hi >= Many ? Many : Own.Hi - OthersLo};
        if (Room.Empty()) {
            // The others may need more than is allowed, for example 2 out of 1, which makes
            // Room.Hi -1; this branch is then held to 0.
            const std::int64_t N = std::max<std::int64_t>(0, Room.Hi);
            Room = {N, N};
        }
        const TSpan Fitting = Meet(Room, Fits[I].Span);
        // When the branch cannot fit the room left, it is checked against that room so that its
        // own elements report the mismatch.
        Count += Check(P.Children[I], Fitting.Empty() ? Room : Fitting);
    }
    return Count;
}

int TContentCheck::Check(TxmlItem* Particle, TSpan Parent)
{
    if (auto* E = dynamic_cast<TXMLElementDef*>(Particle))
        return CheckElement(E, Parent);
    auto* Node = static_cast<TXMLSchemaNode*>(Particle);
    // What it fits is known before it is entered (and kept).
    Fit(Particle);
    // Fit guards the same node for the same element, so it has to run before this guard.
    // CheckSequence and CheckChoice then find the stored fit; computed from inside, it would be
    // refused as a cycle.
    TSchemaInside Inside(Node, FElement);
    if (!Inside.Entered()) {
        Inside.Report(FCtx);
        return 0;
    }
    TParticles P;
    if (!Parts(Node, P, true))
        return 0;
    return P.Choice ? CheckChoice(Node, P, Parent) : CheckSequence(Node, P, Parent);
}

} // namespace

int TXMLCompositor::Validate(TxmlItem* iElement, ISchemaValidate* iCtx, int)
{
    TIntfPtr<ISchemaValidate> Hold(iCtx);
    // The outermost particle occurs exactly once, and the stored fits and matches last for this
    // one call.
    return TContentCheck(iElement, iCtx).Check(this, {1, 1});
}

int TXMLGroupItem::Validate(TxmlItem* iElement, ISchemaValidate* iCtx, int iIndex)
{
    return TXMLCompositor::Validate(iElement, iCtx, iIndex);
}

int TXMLElementGroup::Validate(TxmlItem* iElement, ISchemaValidate* iCtx, int iIndex)
{
    return TXMLCompositor::Validate(iElement, iCtx, iIndex);
}

namespace {

// An attribute group reference validates as the group it names.
int ValidateGroupRef(TXMLSchemaItem* Ref, TxmlItem* iElement, ISchemaValidate* iCtx, int iIndex)
{
    // Held while the target is validated, so attribute groups that refer to each other are refused
    // at the second visit for the same element.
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

int TXMLAttributeGroup::Validate(TxmlItem* iElement, ISchemaValidate* iCtx, int iIndex)
{
    TIntfPtr<ISchemaValidate> Hold(iCtx);
    // References leave before the guard below, because ValidateGroupRef enters this same node for
    // the same element and would be refused if it were already entered.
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
    // The schema does not change while the context is asked: what is found
    // of it is kept until the end of this validation.
    TSubstitutes Found;
    // The outermost validation on this thread installs its own map; one started while it runs
    // shares that map instead of hiding it.
    TSubstitutes* Outer = std::exchange(SubstitutesFound, SubstitutesFound ? SubstitutesFound : &Found);
    // Restores the pointer on every way out, exceptions included. Being declared after Found,
    // Restore is destroyed before it, so SubstitutesFound is not left pointing at a dead map.
    struct TRestore
    {
        TSubstitutes* Outer;
        ~TRestore() { SubstitutesFound = Outer; }
    } Restore{Outer};
    const std::string Ns = iElement->NameSpaceURI();
    const std::string Local = iElement->LocalName();
    if (TXMLElementDef* Def = FindElement(Ns, Local)) {
        // An abstract root is reported and nothing below it is validated.
        if (Def->Abstract_()) {
            Def->SchemaCheck(false, "E004", Format("Element %s is abstract", {Local}), iCtx, false);
            return;
        }
        Def->Validate(iElement, iCtx, 0);
        return;
    }
    Say(iCtx, "Element \"" + Local + "\" (namespace \"" + Ns + "\") is not part of the schema");
}
