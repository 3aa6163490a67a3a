// Sample instance generation: the context answers values, occurrence
// counts, whether to descend and which derived type to use; the model
// writes the instance elements and attributes. Generation stops at a group
// or type it is already inside for the same instance node, and does not
// nest instance elements deeper than SchemaMaxGenerationDepth (an element
// may contain itself, and the context may keep descending).

#include "xmlschemas.h"
#include "utranslate.h"
#include "xmlschemas_p.h"

#include "format.h"
#include "sysutils.h"
#include "ustring.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <vector>

using namespace xmlschemas_detail;

namespace {

// The definitions visited by the generation running on this thread, counted
// from its outermost call.
thread_local int GenerationLevel = 0;
// Left standing when a generation ends and cleared by the next outermost step, so it can be read
// correctly only while a TGenerationStep lives.
thread_local int GenerationSteps = 0;

// Lives as a local of TXMLTypedSchemaItem::Generate, the one place that makes one, so elements and
// attributes count while types, groups and compositors do not. The constructor raises the level
// before anything nested can run, and only the call that finds it at 0 clears the count.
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
    // The count goes on rising past the bound, so it equals the bound plus one exactly once: with
    // a bound of 10, step 11 reports and step 12 is silent.
    bool FirstExceeded() const { return GenerationSteps == SchemaMaxGenerationSteps + 1; }
};

// The elements from Node up, counted as far as the depth cap: each step of
// a generation asks, so the count neither casts nor climbs past the cap.
int NestingOf(const TxmlBase* Node)
{
    // Node itself is counted when it is an element: a child of the root gives 2, and a null node
    // gives 0.
    int Depth = 0;
    for (const TComponent* C = Node; C && Depth < SchemaMaxGenerationDepth; C = C->Owner())
        if (XmlNodeAs<TxmlItem>(C))
            ++Depth;
    return Depth;
}

// Set by a choice that must produce something and whose alternatives all
// came out empty: the next definition generated keeps its node.
thread_local bool GenerationForced = false;

// Counts the direct children only. GenerateContent compares the count before and after a call to
// learn whether anything was added.
int ElementCount(TxmlBase* Node)
{
    if (auto* Item = dynamic_cast<TxmlItem*>(Node))
        return Item->Count();
    if (auto* Doc = dynamic_cast<TxmlDocument*>(Node))
        return Doc->Count();
    return 0;
}

// The first global element that may stand for an abstract head and is not
// abstract itself, members of members included.
TXMLElementDef* ConcreteSubstitute(TXMLElementDef* Head)
{
    TXMLSchemaDef* S = Head->SchemaDef();
    if (!S)
        return nullptr;
    // Seen is both the queue and the record of what was met, which ends the search when groups
    // refer to each other. An abstract head with an abstract member A and a concrete B gives B;
    // with A alone, A's own members are looked at next.
    std::vector<TXMLElementDef*> Seen{Head};
    // The loop goes by index because push_back below may move the vector's storage, which would
    // break an iterator.
    for (std::size_t I = 0; I < Seen.size(); ++I) {
        std::vector<TXMLElementDef*> Members;
        S->GetSubsitutionGroup(Seen[I]->TargetNameSpace(), Seen[I]->Name(), &Members);
        for (TXMLElementDef* M : Members) {
            if (std::find(Seen.begin(), Seen.end(), M) != Seen.end())
                continue;
            if (!M->Abstract_())
                return M;
            Seen.push_back(M);
        }
    }
    return nullptr;
}

// Node must not be null. An element without a parent element is its own root.
TxmlItem* InstanceRoot(TxmlItem* Node)
{
    while (TxmlItem* Parent = Node->ItemParent())
        Node = Parent;
    return Node;
}

// Adds a schema-instance attribute under a prefix of its own, declared once
// on the instance's root: a prefix generated for the element's namespace
// must not be bound again.
void AddInstanceAttribute(TxmlItem* Node, std::string_view Name, std::string_view Value)
{
    // The default namespace does not apply to attributes in XML, so DefaultOk is false: without a
    // prefix the attribute would fall outside the schema-instance namespace.
    const std::string Prefix =
        BoundPrefix(Node, InstanceNameSpace(Node), InstanceRoot(Node), "xsi", /*DefaultOk=*/false);
    Node->AddAttribute(Prefix + ":" + std::string(Name), Value);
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

// New elements are added at the end, so right after a successful Generate this is the element just
// made.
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
    // A stack of its own replaces recursion. White space alone does not count as text, as the
    // value is trimmed before the test.
    std::vector<const TxmlItem*> Stack{Node};
    while (!Stack.empty()) {
        const TxmlItem* Item = Stack.back();
        Stack.pop_back();
        if (Item->TextItemCount() > 0 && !Item->TrimText().empty())
            return true;
        // The children are pushed last to first, so they are popped in document order.
        for (int I = Item->Count(); I-- > 0;)
            Stack.push_back(Item->Items(I));
    }
    return false;
}

// Only the local name is kept, so a reference to p:code and a definition named code compare as
// equal.
std::string AttributeNameOf(const TXMLAttributeDef* A)
{
    return ExtractLocalName(A->IsRef() ? A->RefName() : A->Name());
}

// A restriction keeps the attributes of its base that it does not declare
// again (a prohibited one is declared again).
void GenerateInheritedAttributes(TXMLComplexTypeDef* Base, TXMLElementDerivator* D, TxmlBase* iNode,
                                 ISchemaGenerate* iCtx)
{
    std::vector<std::string> Declared;
    TxmlAttributeDefList Own;
    for (int I = 0; I < D->Count(); ++I) {
        // D's own attributes are gathered, through its groups too, for their names only. They have
        // been generated by the time this runs, and a prohibited one writes nothing but still
        // blocks the inherited attribute of its name.
        if (auto* A = dynamic_cast<TXMLAttributeDef*>(D->Items(I)))
            Own.Add(A);
        else if (auto* G = dynamic_cast<TXMLAttributeGroup*>(D->Items(I)))
            G->GetAttributeList(Own);
    }
    for (int I = 0; I < Own.Count(); ++I)
        Declared.push_back(AttributeNameOf(Own.getItem(I)));
    TxmlAttributeDefList Inherited;
    Base->GetAttributeList(Inherited);
    for (int I = 0; I < Inherited.Count(); ++I) {
        TXMLAttributeDef* A = Inherited.getItem(I);
        const std::string Name = AttributeNameOf(A);
        if (std::find(Declared.begin(), Declared.end(), Name) != Declared.end())
            continue;
        // Recording the name keeps a second attribute of the same name further along the inherited
        // list from being generated too.
        Declared.push_back(Name);
        A->Generate(iNode, iCtx, nullptr);
    }
}

// The name a repeating compositor is asked about: its own, else that of
// the first element it holds, the one a reader knows it by.
std::string RepeatName(const TXMLElementCompositor* C)
{
    if (!C->Name().empty())
        return C->Name();
    if (C->IsRef())
        return ExtractLocalName(C->RefName());
    // Only direct children are looked at: a sequence without a name that holds key and value is
    // asked about as key, while one holding only nested compositors gives an empty name.
    for (int I = 0; I < C->Count(); ++I)
        if (auto* E = dynamic_cast<const TXMLElementDef*>(C->Items(I)))
            return E->IsRef() ? ExtractLocalName(E->RefName()) : E->Name();
    return {};
}

} // namespace

// ---------------------------------------------------------------- definitions

bool TXMLTypedSchemaItem::Generate(TxmlBase* iNode, ISchemaGenerate* iCtx, TXMLSchemaItem* iOwner)
{
    // Writes the element or attribute this definition describes into iNode, once for each
    // occurrence. References and abstract heads pass the work to another definition, with iOwner
    // carrying the one that was actually used in the content model. The result says whether the
    // last occurrence left a node, which a choice relies on to see if its alternative produced
    // something.
    Assert(iCtx != nullptr, "Echec de l'assertion");
    TIntfPtr<ISchemaGenerate> Hold(iCtx);
    const TGenerationStep Step;
    if (Step.Exceeded()) {
        if (Step.FirstExceeded())
            iCtx->AddMessage(Format(TranslateString("La génération dépasse %d étapes à %s"),
                                    {SchemaMaxGenerationSteps, GetCaption()}));
        return false;
    }
    // iNode and the elements above it are counted, so at the cap neither a child element nor an
    // attribute of iNode is made. This message comes each time the cap is met.
    if (NestingOf(iNode) >= SchemaMaxGenerationDepth) {
        iCtx->AddMessage(Format(TranslateString("La génération dépasse la profondeur %d à %s"),
                                {SchemaMaxGenerationDepth, GetCaption()}));
        return false;
    }
    // The flag is taken and cleared in one go, so it holds for this definition and not for the
    // children generated further down.
    const bool Forced = std::exchange(GenerationForced, false);
    if (IsRef()) {
        if (TXMLSchemaItem* Target = RefItem()) {
            // The flag was cleared above and is set again for the target, which is the definition
            // that writes the node.
            GenerationForced = Forced;
            const bool Made = Target->Generate(iNode, iCtx, this);
            // The target may return at the step or depth test before it takes the flag, and a flag
            // left standing would force some unrelated definition later on.
            GenerationForced = false;
            return Made;
        }
        // A definition without its target has no name to write.
        MissingRef(this, iCtx);
        return false;
    }
    if (Name().empty())
        return false;
    // O is the referring definition when there is one, otherwise this one. Occurrences, use, and
    // whether something must be generated are read from O, while the name and type come from this
    // definition.
    auto* O = dynamic_cast<TXMLTypedSchemaItem*>(iOwner);
    if (!O)
        O = this;
    // An abstract head never appears itself: a member stands for it.
    if (auto* Head = dynamic_cast<TXMLElementDef*>(this); Head && Head->Abstract_()) {
        TXMLElementDef* Member = ConcreteSubstitute(Head);
        if (!Member) {
            iCtx->AddMessage(Format(TranslateString("%s est abstrait et n'a pas de substitut"), {GetCaption()}));
            return false;
        }
        GenerationForced = Forced;
        // O is passed on so that the member appears as often as the place of the head allows, not
        // as its own global declaration would say.
        const bool Made = Member->Generate(iNode, iCtx, O);
        GenerationForced = false;
        return Made;
    }
    if (auto* A = dynamic_cast<TXMLAttributeDef*>(O); A && A->Use() == "prohibited")
        return false;
    TXMLTypeDef* T = GetInstanceDatatype(iCtx);
    // A type that is named but not found yields nothing. A definition that names no type goes on
    // with T null and is treated as one without complex content.
    if (!T && !DataTypeName().empty())
        return false;
    const int Options = iCtx->GetOptions();
    const bool Complex = T && T->IsComplex();
    const bool Required = O->HaveToGenerate() || Forced;
    // The declaration's own fixed or default value holds where the
    // referring one gives none.
    std::string Fixed = O->Fixed(), Default = O->Default_();
    if (Fixed.empty())
        Fixed = this->Fixed();
    if (Default.empty())
        Default = Default_();
    int N = 1;
    if (O->IsRepeating()) {
        // As many as the context asks, within the declared bounds.
        N = std::max(iCtx->GetOccurrenceCount(Name()), O->MinOccurs());
        if (O->MaxOccurs() >= 0)
            N = std::min(N, O->MaxOccurs());
        // No more than the steps a whole generation may take.
        N = std::min(N, SchemaMaxGenerationSteps);
    }
    TxmlItem* Last = nullptr;
    for (int I = 0; I < N; ++I) {
        std::string V;
        // The text comes from the fixed value, then from the context, then from the default, the
        // first that is not empty. Types without text content leave V empty and the context is not
        // asked.
        if (T && T->IsTextOnly()) {
            V = Fixed;
            if (V.empty()) {
                iCtx->GetValue(Name(), T, I, V);
                if (V.empty())
                    V = Default;
            }
        }
        // An optional simple item without a value is left out, unless option 2 asks for
        // everything. A nillable element is the exception and is written empty with nil set to
        // true.
        if (V.empty() && !Required && !Complex && !(Options & 2)) {
            Last = nullptr;
            auto* Element = dynamic_cast<TXMLElementDef*>(O);
            if (!Element || !Element->Nillable())
                continue;
            TxmlItem* Node = CreateInstanceNode(iNode, iCtx, T, "");
            if (Node)
                AddInstanceAttribute(Node, "nil", "true");
            Last = Node;
            continue;
        }
        TxmlItem* Node = CreateInstanceNode(iNode, iCtx, T, V);
        Last = Node;
        // Simple items are finished once written: the context hears of elements through
        // BeginElement and EndElement only where the type is complex.
        if (!Complex || !Node)
            continue;
        bool Descend = false;
        if (O->IsModelRepeating())
            iCtx->BeginRepeatedElement(this, iOwner, Node, I, Descend);
        else
            iCtx->BeginElement(this, iOwner, Node, Descend);
        if (Descend) {
            // Chosen starts as the declared type, so a context that does not answer keeps it.
            // Clearing it to null leaves the element without generated content.
            TXMLTypeDef* Chosen = T;
            iCtx->ChooseType(this, T, 0, Chosen);
            // The instance has to name its type when it is not the declared one. An anonymous type
            // has no name to write, so its content is generated without the attribute.
            if (Chosen && Chosen != T && !Chosen->Name().empty()) {
                const std::string Ns = Chosen->TargetNameSpace();
                // Unlike an attribute's name, a type name in an attribute's value may rely on the
                // default namespace, hence DefaultOk is true here and an empty prefix is accepted.
                const std::string Prefix = Ns == NoTargetNameSpace
                                               ? std::string()
                                               : BoundPrefix(Node, Ns, InstanceRoot(Node), "ns", /*DefaultOk=*/true);
                AddInstanceAttribute(Node, "type", Prefix.empty() ? Chosen->Name() : Prefix + ":" + Chosen->Name());
            }
            if (Chosen)
                Chosen->Generate(Node, iCtx, nullptr);
        }
        // An optional element that came out with no value, attribute or text is taken away again,
        // along with any empty elements below it. This can only be decided after its content was
        // generated. Node is gone after Free, so Last must be cleared.
        if (V.empty() && Node->AttributesCount() == 0 && !HasTextBelow(Node) && !Required) {
            Node->Free();
            Last = nullptr;
        }
        // Called for a removed element too, as each begin call needs its end.
        iCtx->EndElement();
    }
    return Last != nullptr;
}

TxmlItem* TXMLElementDef::CreateInstanceNode(TxmlBase* iNode, ISchemaGenerate* iCtx, TXMLTypeDef*,
                                             std::string_view iValue)
{
    Assert(dynamic_cast<TxmlItem*>(iNode) || dynamic_cast<TxmlDocument*>(iNode), "TxmlItem expected");
    // Made owns the new element until it has been inserted, so it is freed if InsertComponent
    // throws. It is released only after that, when the parent holds it.
    TxmlPtr<TxmlItem> Made(new TxmlItem(nullptr, ExtractLocalName(Name())));
    // The element is inserted before its namespace is settled, because the lookups below ask what
    // is in scope at its place in the instance.
    iNode->InsertComponent(Made.get());
    TxmlItem* Node = Made.release();
    const int Options = iCtx ? iCtx->GetOptions() : 0;
    if (IsGlobal() || Form() == fcQualified) {
        const std::string Ns = TargetNameSpace();
        const bool Real = Ns != NoTargetNameSpace;
        // Option 1 declares the namespace on each element without looking for an earlier
        // declaration. The two branches after it look first and add a declaration only where none
        // is found, so elements can share one.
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
    // The node is part of what is entered. A type met again for the same node, through its own
    // base for example, is a circle, while the same type on a child element is ordinary nesting
    // and is left to the depth cap.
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
    // Generation stops here with the message, as content built without the base would be
    // incomplete.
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
        // The text of a simple content was already written by the element. A complex base is still
        // generated because it may add attributes; a simple one has none to give.
        if (DerivationMethod() == dmExtension && Base && Base->IsComplex())
            Base->Generate(iNode, iCtx, nullptr);
        if (D)
            GenerateMembers(D, iNode, iCtx);
        break;
    case cmComplex:
        // The base's content comes first because an extension appends to it: a base holding a,
        // extended by b, gives a then b. A restriction states its whole content again, so the base
        // is not generated for it.
        if (DerivationMethod() == dmExtension && Base)
            Base->Generate(iNode, iCtx, nullptr);
        if (D && (DerivationMethod() == dmExtension || DerivationMethod() == dmRestriction))
            D->Generate(iNode, iCtx, nullptr);
        break;
    }
    // A restriction repeats its elements but not the attributes it keeps, so these are added from
    // the base. It has to follow the restriction's own members, whose attributes take precedence.
    if (DerivationMethod() == dmRestriction && D)
        if (auto* From = dynamic_cast<TXMLComplexTypeDef*>(Base))
            GenerateInheritedAttributes(From, D, iNode, iCtx);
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
    // Entered together with the node, so a group that contains itself directly is stopped, while
    // one that comes back inside a new child element may go on.
    TSchemaInside Inside(this, iNode);
    if (!Inside.Entered()) {
        Inside.Report(iCtx);
        return false;
    }
    // A compositor that repeats repeats its content as a whole: (k, v)
    // twice is k v k v.
    int N = 1;
    // Only a TXMLElementCompositor has occurrences of its own; a group definition reached through
    // a reference is generated once for each occurrence of the reference. A minimum of 1 and a
    // maximum of 4 turn a requested 6 into 4.
    if (auto* C = dynamic_cast<TXMLElementCompositor*>(this); C && C->IsRepeating()) {
        N = std::max(iCtx->GetOccurrenceCount(RepeatName(C)), C->MinOccurs());
        if (!C->Unbounded())
            N = std::min(N, C->MaxOccurs());
        N = std::min(N, SchemaMaxGenerationSteps);
    }
    for (int Occurrence = 0; Occurrence < N; ++Occurrence) {
        if (IsRef()) {
            TXMLSchemaItem* Target = RefItem();
            if (!Target) {
                MissingRef(this, iCtx);
                // Returning instead of going on to the next occurrence reports the missing target
                // once, not N times.
                return true;
            }
            Target->Generate(iNode, iCtx, nullptr);
            continue;
        }
        GenerateContent(iNode, iCtx);
    }
    return true;
}

void TXMLCompositor::GenerateContent(TxmlBase* iNode, ISchemaGenerate* iCtx)
{
    // Null for anything but a choice, in which case the loop runs through all the children. A
    // choice stops at the first alternative that produced an element, or takes them all where
    // option 2 is set.
    auto* Choice = dynamic_cast<TXMLChoice*>(this);
    const bool Every = (iCtx->GetOptions() & 2) != 0;
    TxmlItem* FirstAlternative = nullptr;
    bool Produced = false;
    for (int I = 0; I < Count(); ++I) {
        TxmlItem* Child = Items(I);
        const int Before = ElementCount(iNode);
        bool Made = false;
        if (dynamic_cast<TXMLElementCompositor*>(Child) || dynamic_cast<TXMLElementGroup*>(Child)) {
            if (!FirstAlternative)
                FirstAlternative = Child;
            static_cast<TXMLSchemaNode*>(Child)->Generate(iNode, iCtx, nullptr);
            // The result of a nested compositor says only that it ran and is true even when
            // nothing came of it, so the element count decides.
            Made = ElementCount(iNode) > Before;
        } else if (auto* E = dynamic_cast<TXMLElementDef*>(Child)) {
            if (!FirstAlternative)
                FirstAlternative = E;
            Made = E->Generate(iNode, iCtx, nullptr);
            // The alternative's mark goes on the element it just produced.
            if (Made && Choice && Every)
                if (TxmlItem* Last = LastElementOf(iNode))
                    Last->AddAttribute("xsdChoice", "True");
        } else {
            // Other children are not alternatives and must not be remembered as the first one.
            continue;
        }
        Produced = Produced || Made;
        if (Choice && Made && !Every)
            return;
    }
    // A choice that must produce something and whose alternatives all came
    // out empty keeps its first alternative, empty as it is (an alternative
    // that is a compositor may be empty already).
    auto* FirstElement = dynamic_cast<TXMLElementDef*>(FirstAlternative);
    // For a required choice between optional a and b, both empty, neither call leaves an element.
    // The first is then generated a second time with the flag set, which makes it count as
    // required and keeps its empty node.
    if (Choice && !Produced && FirstElement && Choice->MinOccurs() > 0) {
        GenerationForced = true;
        FirstElement->Generate(iNode, iCtx, nullptr);
        // Cleared here as well, since the call may have returned before it took the flag.
        GenerationForced = false;
    }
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
    // Attributes come before nested groups whatever their order in the schema, which does no harm
    // because the order of attributes has no meaning in XML.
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

// Type is the bare name of a built-in type, compared whole and with case by GetSampleValue. The
// views point into string literals, so they stay valid for the whole run.
struct TSample
{
    std::string_view Type, Value;
};

// A value of each built-in type that its lexical space accepts.
constexpr TSample Samples[] = {
    {"string", "azertyuiop"},
    {"anySimpleType", "azertyuiop"},
    {"normalizedString", "azertyuiop"},
    {"token", "azertyuiop"},
    {"language", "en"},
    {"Name", "name"},
    {"NCName", "name"},
    {"ID", "id1"},
    {"IDREF", "id1"},
    {"IDREFS", "id1"},
    {"ENTITY", "entity"},
    {"ENTITIES", "entity"},
    {"NMTOKEN", "token"},
    {"NMTOKENS", "token"},
    {"NOTATION", "notation"},
    {"QName", "name"},
    {"anyURI", "http://www.example.com/"},
    {"boolean", "true"},
    {"decimal", "1.5"},
    {"float", "1.5"},
    {"double", "1.5"},
    {"integer", "1"},
    {"int", "1"},
    {"long", "1"},
    {"short", "1"},
    {"byte", "1"},
    {"nonNegativeInteger", "1"},
    {"positiveInteger", "1"},
    {"unsignedLong", "1"},
    {"unsignedInt", "1"},
    {"unsignedShort", "1"},
    {"unsignedByte", "1"},
    {"nonPositiveInteger", "0"},
    {"negativeInteger", "-1"},
    {"duration", "P1Y2M3DT10H30M"},
    {"dateTime", "1962-02-02T10:10:10Z"},
    {"date", "1962-02-02"},
    {"time", "13:20:00-05:00"},
    {"gYearMonth", "1962-02"},
    {"gYear", "1962"},
    {"gMonthDay", "--02-02"},
    {"gDay", "---02"},
    {"gMonth", "--02"},
    {"hexBinary", "0FB7"},
    {"base64Binary", "QmFzZTY0"},
    {"timeInstant", "19990531T132000-0500"},
    {"timeDuration", "00010203T103000"},
    {"recurringInstant", "--0531T132000-0500"},
};

// A text that a pattern of the standard's regular expressions matches: the
// first branch of each alternation, each atom as often as its quantifier
// asks at least, a class by a character it holds. Returns false for what
// it does not read.
class TPatternSample
{
public:
    // Only a view is kept, so the pattern's text must outlive this object.
    explicit TPatternSample(std::string_view Pattern) : FText(Pattern) {}

    // For [A-Z]{2}\d{3} the class gives A twice and the escape gives 0 three times, so Out is
    // AA000. Out is meaningful only when the result is true.
    bool Run(std::string& Out)
    {
        if (!Branch(Out, 0))
            return false;
        // A closing parenthesis without its opening one ends Branch early, so text left over means
        // that the pattern was not understood.
        return FPos == FText.size() && Out.size() <= MaxLength;
    }

private:
    static constexpr std::size_t MaxLength = 4096;
    static constexpr int MaxDepth = 64;

    bool More() const { return FPos < FText.size(); }

    // One branch; the others of the alternation are skipped.
    bool Branch(std::string& Out, int Depth)
    {
        // Depth grows with each parenthesis and also with each further alternative, since these
        // are read by a nested call: 64 alternatives after the first are still read, a 65th makes
        // the pattern unreadable. The limit bounds the recursion.
        if (Depth > MaxDepth)
            return false;
        while (More() && FText[FPos] != '|' && FText[FPos] != ')') {
            std::string Atom;
            if (!ReadAtom(Atom, Depth))
                return false;
            std::size_t Times = 1;
            if (!ReadQuantifier(Times))
                return false;
            for (std::size_t I = 0; I < Times && Out.size() < MaxLength; ++I)
                Out += Atom;
        }
        while (More() && FText[FPos] == '|') {
            ++FPos;
            // The other alternatives are read into a text that is thrown away, because reading is
            // what finds where they end and whether they are well formed.
            std::string Skipped;
            if (!Branch(Skipped, Depth + 1))
                return false;
        }
        return true;
    }

    // Times holds 1 on entry and keeps it when there is no quantifier or a plus. An optional atom
    // is left out, so ab*c gives ac, and {2,5} gives 2. A brace without a number before the comma
    // is refused.
    bool ReadQuantifier(std::size_t& Times)
    {
        if (!More())
            return true;
        const char C = FText[FPos];
        if (C == '?' || C == '*') {
            ++FPos;
            Times = 0;
            return true;
        }
        if (C == '+') {
            ++FPos;
            return true;
        }
        if (C != '{')
            return true;
        const std::size_t Close = FText.find('}', FPos);
        if (Close == std::string_view::npos)
            return false;
        const std::string_view Body = FText.substr(FPos + 1, Close - FPos - 1);
        const std::string_view First = Body.substr(0, Body.find(','));
        std::size_t N = 0;
        const auto [End, Ec] = std::from_chars(First.data(), First.data() + First.size(), N);
        if (Ec != std::errc() || End != First.data() + First.size())
            return false;
        FPos = Close + 1;
        Times = std::min<std::size_t>(N, MaxLength);
        return true;
    }

    // One code point of the pattern, copied whole.
    std::string ReadChar()
    {
        // The first byte of a UTF-8 sequence tells its length: 0xC3 starts one of 2 bytes. The
        // length is cut at the end of the text, so a broken sequence cannot read past it.
        std::size_t Len = 1;
        const auto Lead = static_cast<unsigned char>(FText[FPos]);
        if (Lead >= 0xF0)
            Len = 4;
        else if (Lead >= 0xE0)
            Len = 3;
        else if (Lead >= 0xC0)
            Len = 2;
        Len = std::min(Len, FText.size() - FPos);
        std::string C(FText.substr(FPos, Len));
        FPos += Len;
        return C;
    }

    // A character an escape stands for.
    bool ReadEscape(std::string& Out)
    {
        // FPos stands on the backslash, and a pattern that ends right after it is refused.
        ++FPos;
        if (!More())
            return false;
        const char C = FText[FPos++];
        switch (C) {
        case 'd': Out = "0"; return true;
        case 'D':
        case 'w':
        case 'i':
        case 'c':
        case 'S': Out = "a"; return true;
        case 'W':
        case 's': Out = " "; return true;
        case 'I':
        case 'C': Out = " "; return true;
        case 'n': Out = "\n"; return true;
        case 'r': Out = "\r"; return true;
        case 't': Out = "\t"; return true;
        case 'p':
        case 'P': {
            // The category's name must follow in braces. \p{Lu} gives A, \p{Nd} gives 0 and \P{N}
            // gives a, while a category such as \p{P}, for which there is no sample character,
            // makes the whole pattern unreadable.
            if (!More() || FText[FPos] != '{')
                return false;
            const std::size_t Close = FText.find('}', FPos);
            if (Close == std::string_view::npos)
                return false;
            const std::string_view Cat = FText.substr(FPos + 1, Close - FPos - 1);
            FPos = Close + 1;
            if (C == 'P')
                Out = Cat.starts_with("N") ? "a" : "0";
            else if (Cat.starts_with("N"))
                Out = "0";
            else if (Cat == "Lu")
                Out = "A";
            else if (Cat.starts_with("L") || Cat.starts_with("Is"))
                Out = "a";
            else
                return false;
            return true;
        }
        // Any other escaped character stands for itself, so an escaped dot gives a dot.
        default: Out = std::string(1, C); return true;
        }
    }

    // The first character a class holds; a negated class takes the first
    // of a few candidates it leaves out.
    bool ReadClass(std::string& Out)
    {
        ++FPos;
        bool Negated = false;
        if (More() && FText[FPos] == '^') {
            Negated = true;
            ++FPos;
        }
        // Each entry is the lowest and highest character of a range; a single character is a range
        // with equal ends, so [a-f0] is kept as a to f and 0 to 0.
        std::vector<std::pair<std::string, std::string>> Ranges;
        while (More() && FText[FPos] != ']') {
            if (FText[FPos] == '-' && FPos + 1 < FText.size() && FText[FPos + 1] == '[') {
                // A subtraction: what is taken away is checked below only
                // through the candidates of a negated class.
                int Level = 0;
                for (++FPos; More(); ++FPos) {
                    // An escaped bracket inside the subtraction is skipped together with its
                    // backslash, so it does not upset the bracket level.
                    if (FText[FPos] == '\\') {
                        ++FPos;
                        continue;
                    }
                    if (FText[FPos] == '[')
                        ++Level;
                    else if (FText[FPos] == ']' && --Level == 0) {
                        ++FPos;
                        break;
                    }
                }
                continue;
            }
            std::string Low;
            if (FText[FPos] == '\\') {
                if (!ReadEscape(Low))
                    return false;
            } else {
                Low = ReadChar();
            }
            std::string High = Low;
            // A hyphen forms a range only when a character follows it. In [a-] the closing bracket
            // comes next, so the hyphen is read on the next round as a character of its own.
            if (More() && FText[FPos] == '-' && FPos + 1 < FText.size() && FText[FPos + 1] != ']' &&
                FText[FPos + 1] != '[') {
                ++FPos;
                if (FText[FPos] == '\\') {
                    if (!ReadEscape(High))
                        return false;
                } else {
                    High = ReadChar();
                }
            }
            Ranges.emplace_back(Low, High);
        }
        // Running out of text before the closing bracket means the class was never closed.
        if (!More())
            return false;
        ++FPos;
        if (!Negated) {
            if (Ranges.empty())
                return false;
            // The start of the first range serves as the sample: [b-y0-9] gives b.
            Out = Ranges.front().first;
            return true;
        }
        // For [^a-z] the candidates a and z are held by the range and A is not, so A is taken. The
        // candidates are single bytes, so ranges whose ends take several bytes are not compared.
        for (const char* Candidate : {"a", "z", "A", "Z", "0", "9", "x", "_", "-", "."}) {
            const std::string C(Candidate);
            const bool Held = std::any_of(Ranges.begin(), Ranges.end(), [&](const auto& R) {
                return R.first.size() == 1 && R.second.size() == 1 && R.first <= C && C <= R.second;
            });
            if (!Held) {
                Out = C;
                return true;
            }
        }
        return false;
    }

    bool ReadAtom(std::string& Out, int Depth)
    {
        const char C = FText[FPos];
        switch (C) {
        case '(': {
            ++FPos;
            // Branch stops on the closing parenthesis without consuming it, which is what this
            // test expects. The group's text then counts as one atom, so a quantifier after it
            // repeats the whole.
            if (!Branch(Out, Depth + 1) || !More() || FText[FPos] != ')')
                return false;
            ++FPos;
            return true;
        }
        case '[': return ReadClass(Out);
        case '\\': return ReadEscape(Out);
        case '.':
            ++FPos;
            Out = "a";
            return true;
        // These have a meaning of their own and cannot start an atom, so one found here makes the
        // pattern unreadable.
        case '?':
        case '*':
        case '+':
        case '{':
        case '}':
        case ']': return false;
        // The schema standard has no anchors, so ^ and $ outside a class are ordinary characters
        // and are copied like the rest.
        default: Out = ReadChar(); return true;
        }
    }

    std::string_view FText;
    std::size_t FPos = 0;
};

// The built-in type a simple type comes from through its restrictions,
// nullptr when it comes from a list, a union or nothing known.
TXMLSimpleTypeDef* BuiltInRoot(TXMLSimpleTypeDef* T)
{
    // The step limit ends the loop should the bases lead back to one another; the answer is then
    // nullptr.
    for (int Step = 0; T && Step < 256; ++Step) {
        if (T->IsBuiltInType())
            return T;
        TXMLTypeRestriction* R = T->RestrictionNode();
        if (!R)
            return nullptr;
        // The base is taken by its name first, and from a simple type nested in the restriction
        // when there is none. A base that is not a simple type turns T into null and ends the
        // loop.
        TXMLTypeDef* Base = R->BaseType();
        if (!Base)
            Base = static_cast<TXMLTypeDef*>(NthChildOfClass(R, &TXMLSimpleTypeDef::ClassInfo, 0));
        T = dynamic_cast<TXMLSimpleTypeDef*>(Base);
    }
    return nullptr;
}

bool IsListType(TXMLSimpleTypeDef* T)
{
    // A restriction of a list is still a list, so the search goes down the bases until it meets a
    // list derivation or a built-in type, three of which are lists themselves.
    for (int Step = 0; T && Step < 256; ++Step) {
        if (T->DerivationMethod() == dmList)
            return true;
        if (T->IsBuiltInType())
            return T->Name() == "IDREFS" || T->Name() == "ENTITIES" || T->Name() == "NMTOKENS";
        TXMLTypeRestriction* R = T->RestrictionNode();
        if (!R)
            return false;
        TXMLTypeDef* Base = R->BaseType();
        if (!Base)
            Base = static_cast<TXMLTypeDef*>(NthChildOfClass(R, &TXMLSimpleTypeDef::ClassInfo, 0));
        T = dynamic_cast<TXMLSimpleTypeDef*>(Base);
    }
    return false;
}

bool ReadInteger(std::string_view Text, long long& Value)
{
    // from_chars does not accept a leading plus, which the schema's numbers may have.
    if (!Text.empty() && Text.front() == '+')
        Text.remove_prefix(1);
    const auto [End, Ec] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    // The whole text must have been read, so 12a is refused. So is an empty text, which lets
    // WithinBounds pass absent facets here without testing them first. Value may have changed even
    // when the result is false.
    return Ec == std::errc() && End == Text.data() + Text.size();
}

bool ReadNumber(std::string_view Text, double& Value)
{
    if (!Text.empty() && Text.front() == '+')
        Text.remove_prefix(1);
    const auto [End, Ec] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    return Ec == std::errc() && End == Text.data() + Text.size();
}

std::string NumberText(double Value)
{
    // to_chars gives the shortest text that reads back as the same number, for example 2.5, and
    // does not depend on the locale.
    char Buffer[64];
    const auto [End, Ec] = std::to_chars(Buffer, Buffer + sizeof(Buffer), Value);
    return Ec == std::errc() ? std::string(Buffer, End) : std::string("0");
}

// An empty text or a -1 means that the facet is not given.
struct TFacets
{
    std::string Pattern, MinIncl, MaxIncl, MinExcl, MaxExcl;
    long long Length = -1, MinLength = -1, MaxLength = -1, TotalDigits = -1, FractionDigits = -1;
};

// Reads only the facets of this one restriction; those further down have already shaped the value
// that the base returned. The first pattern is kept, while for the other facets the last one
// counts.
TFacets FacetsOf(const TXMLTypeRestriction* R)
{
    TFacets F;
    auto Count = [](const TXMLRestrictionDef* D) {
        long long N = -1;
        // A count that cannot be read becomes -1 and is thus treated as not given.
        return ReadInteger(D->Value(), N) ? N : -1;
    };
    for (int I = 0; I < R->Count(); ++I) {
        const TxmlItem* Item = R->Items(I);
        auto* D = dynamic_cast<const TXMLRestrictionDef*>(Item);
        if (!D)
            continue;
        if (dynamic_cast<const TXMLRestrictionDefPattern*>(D) && F.Pattern.empty())
            F.Pattern = D->Value();
        else if (dynamic_cast<const TXMLRestrictionDefMinInclusive*>(D))
            F.MinIncl = D->Value();
        else if (dynamic_cast<const TXMLRestrictionDefMaxInclusive*>(D))
            F.MaxIncl = D->Value();
        else if (dynamic_cast<const TXMLRestrictionDefMinExclusive*>(D))
            F.MinExcl = D->Value();
        else if (dynamic_cast<const TXMLRestrictionDefMaxExclusive*>(D))
            F.MaxExcl = D->Value();
        else if (dynamic_cast<const TXMLRestrictionDefLength*>(D))
            F.Length = Count(D);
        else if (dynamic_cast<const TXMLRestrictionDefMinLength*>(D))
            F.MinLength = Count(D);
        else if (dynamic_cast<const TXMLRestrictionDefMaxLength*>(D))
            F.MaxLength = Count(D);
        else if (dynamic_cast<const TXMLRestrictionDefTotalDigits*>(D))
            F.TotalDigits = Count(D);
        else if (dynamic_cast<const TXMLRestrictionDefFractionDigits*>(D))
            F.FractionDigits = Count(D);
    }
    return F;
}

// The value moved into the bounds: integers by one past an exclusive
// bound, other numbers to the middle of the range or one past the bound,
// other values (dates) to an inclusive bound when they compare outside it.
std::string WithinBounds(std::string Value, const TFacets& F, bool Integral)
{
    if (F.MinIncl.empty() && F.MaxIncl.empty() && F.MinExcl.empty() && F.MaxExcl.empty())
        return Value;
    long long I = 0;
    if (Integral && ReadInteger(Value, I)) {
        // A value of 1 with an exclusive minimum of 10 gives Lo 11 and becomes 11. The limits of
        // the type stand in for missing bounds, and the tests of B against Hi and Lo keep B + 1
        // and B - 1 from overflowing.
        long long Lo = std::numeric_limits<long long>::min(), Hi = std::numeric_limits<long long>::max(), B = 0;
        if (ReadInteger(F.MinIncl, B))
            Lo = std::max(Lo, B);
        if (ReadInteger(F.MinExcl, B) && B < Hi)
            Lo = std::max(Lo, B + 1);
        if (ReadInteger(F.MaxIncl, B))
            Hi = std::min(Hi, B);
        if (ReadInteger(F.MaxExcl, B) && B > Lo)
            Hi = std::min(Hi, B - 1);
        // std::clamp needs its lower bound not to exceed the upper one. Where the facets
        // contradict each other, raising Hi to Lo meets that condition and the lower bound is
        // returned.
        return std::to_string(std::clamp(I, Lo, std::max(Lo, Hi)));
    }
    double D = 0;
    if (ReadNumber(Value, D)) {
        double Lo = 0, Hi = 0;
        // The inclusive bound is tried first and the exclusive one only if that cannot be read. A
        // bound counts as open when no inclusive one is given.
        const bool HasLo = ReadNumber(F.MinIncl, Lo) || ReadNumber(F.MinExcl, Lo);
        const bool HasHi = ReadNumber(F.MaxIncl, Hi) || ReadNumber(F.MaxExcl, Hi);
        const bool LoOpen = F.MinIncl.empty(), HiOpen = F.MaxIncl.empty();
        const bool BelowLo = HasLo && (D < Lo || (LoOpen && D <= Lo));
        const bool AboveHi = HasHi && (D > Hi || (HiOpen && D >= Hi));
        if (!BelowLo && !AboveHi)
            return Value;
        // With exclusive bounds 2 and 3, the sample 1.5 lies below and becomes 2.5, the middle,
        // since one past a bound could leave so narrow a range. With both bounds inclusive, the
        // one that was crossed is returned as written.
        if (HasLo && HasHi)
            return (LoOpen || HiOpen) ? NumberText(Lo + (Hi - Lo) / 2) : (BelowLo ? F.MinIncl : F.MaxIncl);
        // With a single bound there is room on the other side: an exclusive minimum of 5 gives 6,
        // an inclusive one is returned itself.
        if (BelowLo)
            return LoOpen ? NumberText(Lo + 1) : F.MinIncl;
        return HiOpen ? NumberText(Hi - 1) : F.MaxIncl;
    }
    // What is not a number is compared as text, which follows time for dates written alike with
    // years of four digits: 1962-02-02 sorts before 2000-01-01 and is replaced by it.
    if (!F.MinIncl.empty() && Value < F.MinIncl)
        return F.MinIncl;
    if (!F.MaxIncl.empty() && Value > F.MaxIncl)
        return F.MaxIncl;
    return Value;
}

std::string WithinDigits(std::string Value, const TFacets& F)
{
    const std::size_t Dot = Value.find('.');
    // The fraction comes before the total because cutting it may already be enough. With 1
    // fraction digit and 3 in total, 12.345 becomes 12.3 and stays. The digits are cut, not
    // rounded, and no point is left behind when none are kept.
    if (F.FractionDigits >= 0 && Dot != std::string::npos) {
        const auto Keep = static_cast<std::size_t>(F.FractionDigits);
        Value = Keep == 0 ? Value.substr(0, Dot) : Value.substr(0, std::min(Value.size(), Dot + 1 + Keep));
    }
    if (F.TotalDigits > 0) {
        // Only digits count, not the sign or the point: 1234 has 4, so with a total of 3 it is
        // replaced by 1.
        const auto Digits = std::count_if(Value.begin(), Value.end(), [](char C) { return C >= '0' && C <= '9'; });
        if (Digits > F.TotalDigits)
            Value = "1";
    }
    return Value;
}

// The value at the length the facets ask: items of a list, octets of
// binary types, characters of the others.
std::string WithinLength(std::string Value, const TFacets& F, bool List, std::string_view Root)
{
    long long Min = F.MinLength, Max = F.MaxLength;
    // An exact length replaces both limits, whatever they were.
    if (F.Length >= 0)
        Min = Max = F.Length;
    if (Min < 0 && Max < 0)
        return Value;
    // The minimum is kept between 0 and 4096, so a huge length facet cannot make a huge sample.
    Min = std::min<long long>(std::max<long long>(Min, 0), 4096);
    if (List) {
        std::vector<std::string> Items;
        for (std::size_t P = 0; P < Value.size();) {
            const std::size_t Start = Value.find_first_not_of(" \t\r\n", P);
            if (Start == std::string::npos)
                break;
            // find_first_of answers npos for the last item, which min turns into the end of the
            // text.
            const std::size_t End = std::min(Value.size(), Value.find_first_of(" \t\r\n", Start));
            Items.push_back(Value.substr(Start, End - Start));
            P = End;
        }
        // The first item is repeated to fill the list: id1 with a minimum of 3 gives id1 id1 id1.
        // It is copied because push_back may move the vector's contents.
        const std::string First = Items.empty() ? std::string("a") : Items.front();
        while (static_cast<long long>(Items.size()) < Min)
            Items.push_back(First);
        if (Max >= 0 && static_cast<long long>(Items.size()) > Max)
            Items.resize(static_cast<std::size_t>(Max));
        std::string Out;
        for (const std::string& I : Items)
            Out += (Out.empty() ? "" : " ") + I;
        return Out;
    }
    long long Octets = Min;
    if (Max >= 0 && Octets > Max)
        Octets = Max;
    // For binary types the value is built anew, as the facets count octets and not characters. Two
    // hexadecimal digits make one octet, so a length of 2 gives 0F0F.
    if (Root == "hexBinary") {
        std::string Out;
        for (long long I = 0; I < Octets; ++I)
            Out += "0F";
        return Out;
    }
    if (Root == "base64Binary") {
        std::string Out;
        // Base64 writes 3 octets as 4 characters and pads what remains. A length of 5 gives one
        // full group and 2 octets over, so AAAA followed by AAA=.
        for (long long I = 0; I < Octets / 3; ++I)
            Out += "AAAA";
        if (Octets % 3 == 1)
            Out += "AA==";
        else if (Octets % 3 == 2)
            Out += "AAA=";
        return Out;
    }
    // Characters, counted as code points.
    auto Length = static_cast<long long>(CodePointCount(Value));
    if (Length < Min) {
        // The value is extended by whole copies of itself, taken before it grows. For azertyuiop
        // and a length of 12 this gives 20 characters, and the cut below leaves azertyuiopaz.
        const std::string Fill = Value.empty() ? std::string("a") : Value;
        const auto FillLength = static_cast<long long>(std::max<std::size_t>(1, CodePointCount(Fill)));
        for (; Length < Min; Length += FillLength)
            Value += Fill;
    }
    // The cut is made on UTF-32 so that a character of several bytes is not split.
    if (Max >= 0 && static_cast<long long>(CodePointCount(Value)) > Max)
        Value = Utf32ToUtf8(Utf8ToUtf32(Value).substr(0, static_cast<std::size_t>(Max)));
    return Value;
}

} // namespace

std::string TXMLSimpleTypeDef::GetSampleValue(ISchemaGenerate* iCtx)
{
    TIntfPtr<ISchemaGenerate> Hold(iCtx);
    const std::string N = Name();
    // A built-in type in the table needs nothing further. One that is not there goes on through
    // the steps below and ends as "Sample of" with its name, unless one of them yields a value
    // first.
    if (IsBuiltInType())
        for (const TSample& S : Samples)
            if (S.Type == N)
                return std::string(S.Value);
    // Stops a type that leads back to itself through its item, member or base types. Sampling has
    // no instance node, so the type alone is entered.
    TSchemaInside Inside(this, nullptr);
    if (!Inside.Entered()) {
        Inside.Report(iCtx);
        return "Sample";
    }
    // A list holds one item of its item type (the length facets of a
    // restriction of it say how many); a union takes its first member.
    if (auto* List = dynamic_cast<TXMLTypeList*>(NthChildOfClass(this, &TXMLTypeList::ClassInfo, 0))) {
        // The item type is looked up by name first and then taken from a nested simple type. When
        // neither is there the method goes on to the other derivations.
        TXMLTypeDef* Item = List->FindDataType(List->ItemType());
        if (!Item)
            Item = static_cast<TXMLTypeDef*>(NthChildOfClass(List, &TXMLSimpleTypeDef::ClassInfo, 0));
        if (Item)
            return Item->GetSampleValue(iCtx);
    }
    if (auto* Union = dynamic_cast<TXMLTypeUnion*>(NthChildOfClass(this, &TXMLTypeUnion::ClassInfo, 0))) {
        const std::string Members = Union->MemberTypes();
        const std::size_t Start = Members.find_first_not_of(" \t\r\n");
        TXMLTypeDef* First = nullptr;
        // The member types are names separated by white space, and only the first is cut out: for
        // " a b" Start is 1 and one character is taken. With a single name the end is npos, and
        // substr stops at the end of the text.
        if (Start != std::string::npos)
            First = Union->FindDataType(Members.substr(Start, Members.find_first_of(" \t\r\n", Start) - Start));
        if (!First)
            First = static_cast<TXMLTypeDef*>(NthChildOfClass(Union, &TXMLSimpleTypeDef::ClassInfo, 0));
        if (First)
            return First->GetSampleValue(iCtx);
    }
    if (TXMLTypeRestriction* R = RestrictionNode())
        return R->GetSampleValue(iCtx);
    if (IsBuiltInType())
        return "Sample of " + N;
    const std::string Base = GetBaseTypeName();
    // The context is optional in this method, so it is tested before the message; the sample text
    // is returned either way.
    if (iCtx)
        iCtx->AddMessage(Format("Simple type : Missing base type %s", {Base}));
    return "Sample of type " + Base;
}

std::string TXMLComplexTypeDef::GetSampleValue(ISchemaGenerate* iCtx)
{
    TIntfPtr<ISchemaGenerate> Hold(iCtx);
    TXMLElementDerivator* D = DerivatorNode();
    // Only simple content has a text of its own to sample; the other content models use the
    // inherited answer.
    if (ContentModel() != cmSimple || !D)
        return TXMLTypeDef::GetSampleValue(iCtx);
    TSchemaInside Inside(this, nullptr);
    if (!Inside.Entered()) {
        Inside.Report(iCtx);
        return "Sample";
    }
    // A restriction applies its facets to the base's value. Otherwise the base's value is taken as
    // it is, since an extension of simple content adds attributes and does not change the text.
    if (auto* R = dynamic_cast<TXMLTypeRestriction*>(D))
        return R->GetSampleValue(iCtx);
    if (TXMLTypeDef* Base = D->BaseType())
        return Base->GetSampleValue(iCtx);
    return TXMLTypeDef::GetSampleValue(iCtx);
}

std::string TXMLTypeRestriction::GetSampleValue(ISchemaGenerate* iCtx)
{
    // An enumerated value wins over everything else: the first is returned as it stands, without
    // resolving the base or reading the other facets.
    if (TXMLRestrictionDef* First = getEnumeration(0))
        return First->Value();
    TSchemaInside Inside(this, nullptr);
    if (!Inside.Entered()) {
        Inside.Report(iCtx);
        return "Sample";
    }
    TXMLTypeDef* Base = BaseType();
    if (!Base)
        Base = static_cast<TXMLTypeDef*>(NthChildOfClass(this, &TXMLSimpleTypeDef::ClassInfo, 0));
    if (!Base) {
        if (iCtx)
            iCtx->AddMessage(Format("Simple type : Missing base type %s", {BaseName()}));
        return "Sample of type " + BaseName();
    }
    // The base is sampled first, so the facets of the whole chain are applied from the built-in
    // type outwards, each restriction adjusting the result of the one below.
    std::string Value = Base->GetSampleValue(iCtx);
    const TFacets F = FacetsOf(this);
    if (!F.Pattern.empty()) {
        std::string Matching;
        // A text made from the pattern is returned without applying the other facets, as changing
        // it could break the match. A pattern that cannot be read leaves the base's value to be
        // adjusted below.
        if (TPatternSample(F.Pattern).Run(Matching))
            return Matching;
    }
    auto* Simple = dynamic_cast<TXMLSimpleTypeDef*>(Base);
    // Root stays null for lists, unions and complex bases. RootName is then empty, so the value is
    // handled as neither integral nor binary.
    TXMLSimpleTypeDef* Root = Simple ? BuiltInRoot(Simple) : nullptr;
    const std::string RootName = Root ? Root->Name() : std::string();
    // Leaving out the first letter lets one search find both integer and names such as
    // nonNegativeInteger, where it is a capital.
    const bool Integral = RootName.find("nteger") != std::string::npos || RootName == "long" || RootName == "int" ||
                          RootName == "short" || RootName == "byte" || RootName.starts_with("unsigned");
    // For an int with an inclusive minimum of 10 the base gives 1, which is integral and becomes
    // 10; without digit or length facets the two later steps return it unchanged.
    Value = WithinBounds(std::move(Value), F, Integral);
    Value = WithinDigits(std::move(Value), F);
    return WithinLength(std::move(Value), F, Simple && IsListType(Simple), RootName);
}
