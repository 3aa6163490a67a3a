// The model building walk, which announces a schema's types, elements and
// attributes to an application's context, and the text dump of a schema.
// Both pass over an include or import already walked up the current chain
// (schemas may refer to each other) and stop at a group or element they are
// already inside, with "Référence circulaire <caption>" (or where the stack
// runs low, with "Schéma imbriqué trop profondément à <caption>"). Both follow a
// reference in full wherever it stands, and so end at a bound: the dump
// past TIStrings::MaxBytes of text, the walk past SchemaMaxModelSteps items
// entered, each with one last word saying so.

#include "xmlschemas.h"
#include "xmlschemas_p.h"

#include "utranslate.h"

#include "format.h"

#include <cstdint>
#include <functional>
#include <unordered_map>

using namespace xmlschemas_detail;

namespace {

// Calls Each on the schema's resolved includes (theirs first, recursively)
// and then on the schema itself; a schema already on the chain is passed
// over.
void ThroughIncludes(TXMLSchemaDef* Schema, TSchemaChain& Chain, const std::function<void(TXMLSchemaDef*)>& Each)
{
    // Enter answers false for a schema already on the path down, which ends the recursion where
    // two schemas include each other. A refused schema was never entered, so this return must skip
    // the Leave below.
    if (!Chain.Enter(Schema))
        return;
    for (int I = 0; I < Schema->IncludeCount(); ++I) {
        TXMLSchemaInclude* Include = Schema->getInclude(I);
        if (Include->isResolved())
            ThroughIncludes(Include->SchemaRef(), Chain, Each);
    }
    // Calling Each after the recursion gives the includes first: with A including B and B
    // including C, the calls come as C, B, A.
    Each(Schema);
    // Leave has to balance Enter. BuildModelIn hands one chain to several passes in turn, and a
    // schema left on it would be passed over by the next pass.
    Chain.Leave();
}

// The "<missing>" given here speaks of the prefix alone: no prefix is bound to Ns in this schema.
// Whether the import itself was resolved is told apart by the callers, which put their own
// "<missing>" at the end of the line.
std::string ImportPrefix(const TXMLSchemaDef* Schema, const std::string& Ns)
{
    std::string Prefix = Schema->FindNameSpaceID(Ns, true);
    return Prefix.empty() ? std::string("<missing>") : Prefix;
}

// The enumerator's value is the index, so the names must stand in the order of TCompositorType:
// the value 1 gives "ctChoice". Nothing checks the range, so a new enumerator needs its name here
// as well.
std::string CompositorTypeName(TCompositorType Type)
{
    static constexpr const char* Names[] = {"ctAll", "ctChoice", "ctSequence", "ctGroup"};
    return Names[static_cast<int>(Type)];
}

// The model building walk running on this thread, from its outermost call
// on: the steps it took (an item entered), whether it passed its bound, and
// the targets of the references it followed (a reference is walked in
// full wherever it stands: each is looked up once).
struct TModelWalk
{
    std::int64_t Steps = 0;
    // Once set it stays set until the walk ends. The loops still running then go on over their
    // items, but each step asked for is refused at once.
    bool Cut = false;
    // The key is the referring item, not its name. A reference that does not resolve keeps its
    // null here, so a failed lookup is not repeated either.
    std::unordered_map<const TXMLSchemaItem*, TXMLSchemaItem*> Targets;
};

// Null outside a walk. WalkTarget and BuildModelIn read through it without a test, so they may run
// only while a TModelWalkScope lives on the same thread.
thread_local TModelWalk* ModelWalk = nullptr;

// The walk of this thread while it lives, started by the outermost call.
class TModelWalkScope
{
public:
    // A nested scope finds the pointer set and leaves it alone, so its own FOwn stays unused and
    // the steps go on being counted in the outermost one.
    TModelWalkScope()
    {
        if (!ModelWalk)
            ModelWalk = &FOwn;
    }
    // Comparing addresses tells the outermost scope from the nested ones: only the scope whose
    // FOwn is in use may clear the pointer, otherwise the first nested call to return would end
    // the walk for its callers.
    ~TModelWalkScope()
    {
        if (ModelWalk == &FOwn)
            ModelWalk = nullptr;
    }
    // ModelWalk holds the address of FOwn, so a copy could not take over the walk of the scope it
    // was copied from.
    TModelWalkScope(const TModelWalkScope&) = delete;
    TModelWalkScope& operator=(const TModelWalkScope&) = delete;

private:
    TModelWalk FOwn;
};

// One step of the walk: whether it may be taken. The first step past the
// bound tells the context the walk ends there; the walk then takes none.
class TModelStep
{
public:
    // FScope is a member and is therefore built before this body runs, which is what makes reading
    // ModelWalk valid here even when an item's BuildModel is the outermost call.
    explicit TModelStep(ISchemaBuildModel* iCtx)
    {
        TModelWalk& Walk = *ModelWalk;
        if (Walk.Cut)
            return;
        // The bound itself may still be reached: with a bound of 3, steps 1 to 3 are taken and the
        // fourth sets Cut and sends the message. Later steps return at the test above, so the
        // message is sent once a walk.
        if (++Walk.Steps > SchemaMaxModelSteps) {
            Walk.Cut = true;
            if (iCtx)
                iCtx->AddMessage(ModelCutText());
            return;
        }
        FTaken = true;
    }
    bool Taken() const { return FTaken; }

private:
    // Keeping the scope in the step makes the walk last as long as the outermost BuildModel's
    // local Step, so what a method does after its loops still finds ModelWalk set.
    TModelWalkScope FScope;
    bool FTaken = false;
};

// Item's RefItem, looked up once a walk.
TXMLSchemaItem* WalkTarget(const TXMLSchemaItem* Item)
{
    // The null entry goes in first and is filled only when it is new, so RefItem runs once for
    // each referring item however often the walk comes back to it.
    auto [It, Added] = ModelWalk->Targets.try_emplace(Item, nullptr);
    if (Added)
        It->second = Item->RefItem();
    return It->second;
}

} // namespace

std::string ModelCutText()
{
    return Format(TranslateString("Suite du mod\xC3\xA8le omise : son parcours d\xC3\xA9passe %d \xC3\xA9tapes"),
                  {static_cast<std::int64_t>(SchemaMaxModelSteps)});
}

// ---------------------------------------------------------------- TIStrings

void TIStrings::PopIndent(int iCount)
{
    // The count is held between 0 and the present indent: a negative count removes nothing, and
    // taking 5 from an indent of 2 leaves it empty instead of going below zero.
    fIndent.erase(0, std::min(fIndent.size(), static_cast<std::size_t>(std::max(iCount, 0))));
}

// Returns the index of the new line, or -1 once the text is full. The line that would pass the
// bound is replaced by the cut text, which goes in without indent and is not counted. Later lines
// are dropped, so callers may go on adding without a test.
int TIStrings::Add(std::string_view S)
{
    if (FFull)
        return -1;
    const std::size_t Bytes = fIndent.size() + S.size();
    // FBytes never exceeds MaxBytes, since a line is counted only after passing this test, so the
    // subtraction cannot wrap. Writing it as a sum could overflow for a huge line.
    if (Bytes > MaxBytes - FBytes) {
        FFull = true;
        return TStringList::Add(DumpCutText());
    }
    FBytes += Bytes;
    return TStringList::Add(fIndent + std::string(S));
}

std::string TIStrings::DumpCutText()
{
    // The shift by 20 turns bytes into units of 1048576: a bound of 5242880 bytes is shown as 5.
    return Format(TranslateString("Suite du sch\xC3\xA9ma omise : son texte d\xC3\xA9passe %d Mo"),
                  {static_cast<std::int64_t>(MaxBytes >> 20)});
}

// The line is added before the indent grows, so the opening line stands at the outer level and
// what follows stands two further in. Each Push needs its Pop, including after the text is full,
// when Add refuses the line but the indent still moves.
int TIStrings::Push(std::string_view S)
{
    const int Index = Add(S);
    PushIndent(2);
    return Index;
}

int TIStrings::Pop(std::string_view S)
{
    // The indent shrinks before the line is added, which puts the closing line under the one its
    // Push wrote.
    PopIndent(2);
    return Add(S);
}

// ---------------------------------------------------------------- the walk

void TxmlSchemaDocument::BuildModel(ISchemaBuildModel* iCtx)
{
    TIntfPtr<ISchemaBuildModel> Hold(iCtx);
    // Opened here so that the schemas of the document share one count of steps and one table of
    // targets. Without it each schema's BuildModel would start a walk of its own with a fresh
    // bound.
    const TModelWalkScope Walk;
    for (int I = 0; I < SchemaCount(); ++I)
        getSchemaDef(I)->BuildModel(iCtx);
}

void TXMLSchemaDef::BuildModel(ISchemaBuildModel* iCtx)
{
    TIntfPtr<ISchemaBuildModel> Hold(iCtx);
    const TModelWalkScope Walk;
    TSchemaChain Chain;
    BuildModelIn(iCtx, Chain);
}

void TXMLSchemaDef::BuildModelIn(ISchemaBuildModel* iCtx, TSchemaChain& Chain)
{
    // Enter must be the last of the three tests: if it succeeded and a later one failed, the
    // return would leave this schema on the chain. The null context is stopped here too, before
    // the items below use it unchecked.
    if (!iCtx || ModelWalk->Cut || !Chain.Enter(this))
        return;
    iCtx->BeginSchema(this);
    // Unresolved includes are reported here because ThroughIncludes passes over them silently.
    for (int I = 0; I < IncludeCount(); ++I)
        if (!getInclude(I)->isResolved())
            iCtx->AddMessage(Format("%s <missing>", {getInclude(I)->SchemaLocation()}));
    for (int I = 0; I < ImportCount(); ++I) {
        TXMLSchemaImport* Import = getImport(I);
        const std::string Ns = Import->nameSpace();
        if (!Import->isResolved()) {
            iCtx->AddMessage(Format("%s:%s <missing>", {ImportPrefix(this, Ns), Ns}));
            continue;
        }
        // A namespace the context refuses leaves out the imported schema as a whole. An accepted
        // one is walked with the same chain, which stops imports that lead back here, and its
        // BeginSchema and EndSchema fall inside this schema's own pair.
        if (iCtx->AcceptNameSpace(Ns))
            Import->SchemaRef()->BuildModelIn(iCtx, Chain);
    }
    // The includes get a chain of their own, since this schema is already on Chain and
    // ThroughIncludes would be refused at its first step if it were given that one.
    TSchemaChain Includes;
    ThroughIncludes(this, Includes, [&](TXMLSchemaDef* S) {
        for (int I = 0; I < S->DataTypeDefCount(); ++I)
            S->getDataTypeDef(I)->BuildModel(iCtx, nullptr);
    });
    if (ElementCount() > 0)
        ThroughIncludes(this, Includes, [&](TXMLSchemaDef* S) {
            for (int I = 0; I < S->ElementCount(); ++I)
                S->getElement(I)->BuildModel(iCtx, nullptr);
        });
    if (AttributeCount() > 0)
        ThroughIncludes(this, Includes, [](TXMLSchemaDef*) {});
    if (ElementGroupCount() > 0)
        ThroughIncludes(this, Includes, [&](TXMLSchemaDef* S) {
            for (int I = 0; I < S->ElementGroupCount(); ++I)
                S->getElementGroup(I)->BuildModel(iCtx, nullptr);
        });
    if (AttributeGroupCount() > 0)
        ThroughIncludes(this, Includes, [](TXMLSchemaDef*) {});
    iCtx->EndSchema(this);
    Chain.Leave();
}

void TXMLSimpleTypeDef::BuildModel(ISchemaBuildModel* iCtx, TXMLTypeDef*)
{
    // No TSchemaInside is needed here, as a simple type announces itself and goes no deeper.
    const TModelStep Step(iCtx);
    if (!Step.Taken())
        return;
    if (DerivationMethod() == dmRestriction)
        iCtx->DeclareRestriction(this);
    else
        iCtx->AddMessage("unsupported derivation method : " + DerivationMethodName(DerivationMethod()));
}

void TXMLComplexTypeDef::BuildModel(ISchemaBuildModel* iCtx, TXMLTypeDef*)
{
    const TModelStep Step(iCtx);
    if (!Step.Taken())
        return;
    // The walk has no instance node, so the type alone identifies what is entered. Inside leaves
    // again when the method returns, which lets the same type be walked again from another place.
    TSchemaInside Inside(this, nullptr);
    if (!Inside.Entered()) {
        Inside.Report(iCtx);
        return;
    }
    // Refusing the type skips its members as well as its declaration.
    if (!iCtx->AcceptType(this))
        return;
    switch (DerivationMethod()) {
    case dmNone: iCtx->DeclareComplexType(this); break;
    case dmExtension: iCtx->DeclareExtension(this); break;
    case dmRestriction: iCtx->DeclareRestriction(this); break;
    default: break;
    }
    // The members are taken by kind and not in document order: compositors, then attributes, then
    // attribute groups, all after the type itself was declared. They are given this type as their
    // owner.
    for (int I = 0; I < Count(); ++I)
        if (auto* C = dynamic_cast<TXMLElementCompositor*>(Items(I)))
            C->BuildModel(iCtx, this);
    for (int I = 0; I < Count(); ++I)
        if (auto* A = dynamic_cast<TXMLAttributeDef*>(Items(I)))
            A->BuildModel(iCtx, this);
    for (int I = 0; I < Count(); ++I)
        if (auto* G = dynamic_cast<TXMLAttributeGroup*>(Items(I)))
            G->BuildModel(iCtx, this);
    // The derivator receives this type, not the base, so what an extension adds is announced as
    // belonging to the derived type.
    if (TXMLElementDerivator* D = DerivatorNode())
        D->BuildModel(iCtx, this);
}

// No check for a circle stands here: the walk arrives from TXMLComplexTypeDef, which has entered
// itself and passes on the type that iType names.
void TXMLTypeExtension::BuildModel(ISchemaBuildModel* iCtx, TXMLTypeDef* iType)
{
    const TModelStep Step(iCtx);
    if (!Step.Taken())
        return;
    for (int I = 0; I < Count(); ++I)
        if (auto* C = dynamic_cast<TXMLElementCompositor*>(Items(I)))
            C->BuildModel(iCtx, iType);
    for (int I = 0; I < Count(); ++I)
        if (auto* A = dynamic_cast<TXMLAttributeDef*>(Items(I)))
            A->BuildModel(iCtx, iType);
    for (int I = 0; I < Count(); ++I)
        if (auto* G = dynamic_cast<TXMLAttributeGroup*>(Items(I)))
            G->BuildModel(iCtx, iType);
}

void TXMLCompositor::BuildModel(ISchemaBuildModel* iCtx, TXMLTypeDef* iType)
{
    const TModelStep Step(iCtx);
    if (!Step.Taken())
        return;
    TSchemaInside Inside(this, nullptr);
    if (!Inside.Entered()) {
        Inside.Report(iCtx);
        return;
    }
    // Nested compositors come before the elements beside them. For a sequence holding a, a choice
    // of b, and c, the elements are announced as b, a, c, so the context cannot read the document
    // order from the calls.
    for (int I = 0; I < Count(); ++I)
        if (auto* C = dynamic_cast<TXMLElementCompositor*>(Items(I)))
            C->BuildModel(iCtx, iType);
    for (int I = 0; I < Count(); ++I)
        if (auto* E = dynamic_cast<TXMLElementDef*>(Items(I)))
            E->BuildModel(iCtx, iType);
    for (int I = 0; I < Count(); ++I)
        if (auto* G = dynamic_cast<TXMLElementGroup*>(Items(I)))
            G->BuildModel(iCtx, iType);
}

void TXMLGroupItem::BuildModel(ISchemaBuildModel* iCtx, TXMLTypeDef* iType)
{
    // A reference has no children of its own: it announces nothing.
    if (!IsRef())
        TXMLCompositor::BuildModel(iCtx, iType);
}

void TXMLElementGroup::BuildModel(ISchemaBuildModel* iCtx, TXMLTypeDef* iType)
{
    TXMLCompositor::BuildModel(iCtx, iType);
}

// Announces an element after its anonymous type, so the context knows the type first. An element
// whose type contains a reference back to it is entered a second time below itself, and
// TSchemaInside reports the circle there.
void TXMLElementDef::BuildModel(ISchemaBuildModel* iCtx, TXMLTypeDef* iType)
{
    const TModelStep Step(iCtx);
    if (!Step.Taken())
        return;
    TSchemaInside Inside(this, nullptr);
    if (!Inside.Entered()) {
        Inside.Report(iCtx);
        return;
    }
    // A reference hands over to its target and costs two steps, its own and the target's. One
    // whose target is missing or is not an element falls through and is announced as it stands.
    if (IsRef())
        if (auto* Target = dynamic_cast<TXMLElementDef*>(WalkTarget(this))) {
            Target->BuildModel(iCtx, iType);
            return;
        }
    if (TXMLTypeDef* Anonymous = AnonymousDataTypeNode())
        Anonymous->BuildModel(iCtx, iType);
    // A walk that ended below announces nothing more on its way back.
    if (ModelWalk->Cut)
        return;
    if (IsGlobal())
        iCtx->DeclareGlobalElement(this);
    else
        iCtx->DeclareElement(iType, this);
}

void TXMLAttributeDef::BuildModel(ISchemaBuildModel* iCtx, TXMLTypeDef* iType)
{
    const TModelStep Step(iCtx);
    if (!Step.Taken())
        return;
    TSchemaInside Inside(this, nullptr);
    if (!Inside.Entered()) {
        Inside.Report(iCtx);
        return;
    }
    if (IsRef())
        if (auto* Target = dynamic_cast<TXMLAttributeDef*>(WalkTarget(this))) {
            Target->BuildModel(iCtx, iType);
            return;
        }
    if (TXMLTypeDef* Anonymous = AnonymousDataTypeNode())
        Anonymous->BuildModel(iCtx, iType);
    if (ModelWalk->Cut)
        return;
    // A global attribute, or one walked without an owning type, is not announced itself, though
    // its anonymous type has been walked by then.
    if (iType && !IsGlobal())
        iCtx->DeclareAttribute(iType, this);
}

void TXMLAttributeGroup::BuildModel(ISchemaBuildModel* iCtx, TXMLTypeDef* iType)
{
    const TModelStep Step(iCtx);
    if (!Step.Taken())
        return;
    TSchemaInside Inside(this, nullptr);
    if (!Inside.Entered()) {
        Inside.Report(iCtx);
        return;
    }
    // iType passes through references and nested groups unchanged, so an attribute is announced
    // under the type that uses the group, however many groups lie between.
    if (IsRef())
        if (auto* Target = dynamic_cast<TXMLAttributeGroup*>(WalkTarget(this))) {
            Target->BuildModel(iCtx, iType);
            return;
        }
    for (int I = 0; I < Count(); ++I)
        if (auto* A = dynamic_cast<TXMLAttributeDef*>(Items(I)))
            A->BuildModel(iCtx, iType);
    for (int I = 0; I < Count(); ++I)
        if (auto* G = dynamic_cast<TXMLAttributeGroup*>(Items(I)))
            G->BuildModel(iCtx, iType);
}

// ---------------------------------------------------------------- the dump

void TxmlSchemaDocument::ToStrings(TIStrings& ls)
{
    for (int I = 0; I < SchemaCount(); ++I)
        getSchemaDef(I)->ToStrings(ls);
}

void TXMLSchemaDef::ToStrings(TIStrings& ls)
{
    TSchemaChain Chain;
    ToStringsIn(ls, Chain);
}

void TXMLSchemaDef::ToStringsIn(TIStrings& ls, TSchemaChain& Chain)
{
    if (!Chain.Enter(this))
        return;
    ls.Push(Format("%s {", {TargetNamespace()}));
    // Includes and imports are only named in these two blocks. The contents of resolved includes
    // come in through Block below, whereas those of an import are not written as part of this
    // schema.
    if (IncludeCount() > 0) {
        ls.Push("Includes {");
        for (int I = 0; I < IncludeCount(); ++I) {
            TXMLSchemaInclude* Include = getInclude(I);
            ls.Add(Include->SchemaLocation() + (Include->isResolved() ? "" : " <missing>"));
        }
        ls.Pop("}");
    }
    if (ImportCount() > 0) {
        ls.Push("Imports {");
        for (int I = 0; I < ImportCount(); ++I) {
            TXMLSchemaImport* Import = getImport(I);
            const std::string Ns = Import->nameSpace();
            ls.Add(Format("%s:%s", {ImportPrefix(this, Ns), Ns}) + (Import->isResolved() ? "" : " <missing>"));
        }
        ls.Pop("}");
    }
    // The two member pointers choose the kind of item, so one lambda serves the five blocks. They
    // are applied to S, the include being visited, and not to this schema. A fresh chain for each
    // block lets every include be entered again.
    const auto Block = [&](std::string_view Title, auto CountOf_, auto ItemOf_) {
        ls.Push(Title);
        TSchemaChain Includes;
        ThroughIncludes(this, Includes, [&](TXMLSchemaDef* S) {
            for (int I = 0; I < (S->*CountOf_)(); ++I) {
                (S->*ItemOf_)(I)->ToStrings(ls);
                // The blank line still carries the indent and counts towards the bound.
                ls.Add("");
            }
        });
        ls.Pop("}");
    };
    Block("Types {", &TXMLSchemaDef::DataTypeDefCount, &TXMLSchemaDef::getDataTypeDef);
    if (ElementCount() > 0)
        Block("Elements {", &TXMLSchemaDef::ElementCount, &TXMLSchemaDef::getElement);
    if (AttributeCount() > 0)
        Block("Attributes {", &TXMLSchemaDef::AttributeCount, &TXMLSchemaDef::getAttribute_);
    if (ElementGroupCount() > 0)
        Block("Element groups {", &TXMLSchemaDef::ElementGroupCount, &TXMLSchemaDef::getElementGroup);
    if (AttributeGroupCount() > 0)
        Block("Attribute groups {", &TXMLSchemaDef::AttributeGroupCount, &TXMLSchemaDef::getAttributeGroup);
    ls.Pop("}");
    Chain.Leave();
}

void TXMLSchemaNode::ContentToStrings(TXMLSchemaNode*, TIStrings& iStrings)
{
    iStrings.Add(GetCaption());
}

void TXMLSchemaNode::ToStrings(TIStrings& iStrings)
{
    // Passing itself as owner makes an item that is not a reference show its own occurrence text.
    ContentToStrings(this, iStrings);
}

void TXMLSchemaItem::ToStrings(TIStrings& iStrings)
{
    // Past the bound nothing more can be written, so the test saves resolving references and
    // walking their targets for text that Add would drop.
    if (iStrings.Full())
        return;
    if (!IsRef()) {
        TXMLSchemaNode::ToStrings(iStrings);
        return;
    }
    TXMLSchemaItem* Target = RefItem();
    if (!Target) {
        iStrings.Add(GetCaption() + " RefName=\"" + RefName() + "\"");
        return;
    }
    // The reference is what is entered: the target enters itself where it
    // goes below (its anonymous type), so that a cycle shows there, once,
    // and a target reached again without one is written again.
    TSchemaInside Inside(this, nullptr);
    if (!Inside.Entered()) {
        iStrings.Add(Inside.Refusal());
        return;
    }
    // The target writes its caption and type while the occurrence text comes from the reference
    // given as owner: a reference with a minimum of 0 shows " minoccurs=0" even where the target
    // has the default of 1.
    Target->ContentToStrings(this, iStrings);
}

// Each part begins with a space so that the parts can simply be strung together, and the default
// of 1 is left out. A minimum of 0 with a maximum of 5 gives " minoccurs=0 maxoccurs=5". A maximum
// of -1 is not a count and is not printed as one.
std::string TXMLElementDef::GetOccursText() const
{
    std::string Text;
    if (Abstract_())
        Text += " abstract";
    if (Nillable())
        Text += " nillable";
    if (MinOccurs() != 1)
        Text += Format(" minoccurs=%d", {MinOccurs()});
    if (MaxOccurs() != 1 && MaxOccurs() != -1)
        Text += Format(" maxoccurs=%d", {MaxOccurs()});
    if (Unbounded())
        Text += " unbounded";
    if (!SubstitutionGroup().empty())
        Text += Format(" substitionGroup=%s", {SubstitutionGroup()});
    if (const int N = SubstituateElementCount(); N > 0) {
        std::string Names;
        for (int I = 0; I < N; ++I)
            Names += (I ? "," : "") + getSubstituateElement(I)->Name();
        Text += Format(" substituate=(%s)", {Names});
    }
    return Text;
}

void TXMLTypedSchemaItem::ContentToStrings(TXMLSchemaNode* iOwner, TIStrings& iStrings)
{
    if (iStrings.Full())
        return;
    std::string Line = GetCaption() + " " + (iOwner ? iOwner->GetOccursText() : std::string());
    // The type is shown by the first that applies: the anonymous type's content in braces, the
    // resolved type as Type, or the bare name as TypeName, which thus marks a type that was not
    // found.
    if (TXMLTypeDef* Anonymous = AnonymousDataTypeNode()) {
        TSchemaInside Inside(this, nullptr);
        if (!Inside.Entered()) {
            iStrings.Add(Inside.Refusal());
            return;
        }
        iStrings.Push(Line + " {");
        // Calling ContentToStrings and not ToStrings keeps a nested complex type from opening a
        // second header and braces inside those written here.
        Anonymous->ContentToStrings(Anonymous, iStrings);
        iStrings.Pop("}");
        return;
    }
    if (TXMLTypeDef* T = DataType())
        Line += " Type=\"" + T->Name() + "\"";
    else if (!DataTypeName().empty())
        Line += " TypeName=\"" + DataTypeName() + "\"";
    iStrings.Add(Line);
}

void TXMLSimpleTypeDef::ContentToStrings(TXMLSchemaNode*, TIStrings& iStrings)
{
    const std::string Base = GetBaseTypeName();
    const std::string Method = DerivationMethodName(DerivationMethod());
    if (Base.empty())
        iStrings.Add(Format("simpleType %s %s", {Name(), Method}));
    else
        iStrings.Add(Format("simpleType %s %s(%s}", {Name(), Method, Base}));
}

void TXMLComplexTypeDef::ToStrings(TIStrings& iStrings)
{
    const std::string Base = GetBaseTypeName();
    iStrings.Push(Base.empty() ? Format("complexType %s {", {Name()})
                               : Format("complexType(%s) %s {", {Base, Name()}));
    ContentToStrings(this, iStrings);
    iStrings.Pop("}");
}

namespace {

// The "Elements {" block of Holder's compositors and the "Attributes {"
// block of its attribute definitions and groups, each only when not empty.
void MembersToStrings(const TxmlItem* Holder, TIStrings& iStrings)
{
    // The counts are taken first so that neither heading is written over an empty block.
    if (CountOfClass(Holder, &TXMLElementCompositor::ClassInfo) > 0) {
        iStrings.Push("Elements {");
        for (int I = 0; I < Holder->Count(); ++I)
            if (auto* C = dynamic_cast<TXMLElementCompositor*>(Holder->Items(I)))
                C->ToStrings(iStrings);
        iStrings.Pop("}");
    }
    if (CountOfClass(Holder, &TXMLAttributeDef::ClassInfo) + CountOfClass(Holder, &TXMLAttributeGroup::ClassInfo) > 0) {
        iStrings.Push("Attributes {");
        for (int I = 0; I < Holder->Count(); ++I)
            if (auto* A = dynamic_cast<TXMLAttributeDef*>(Holder->Items(I)))
                A->ToStrings(iStrings);
        for (int I = 0; I < Holder->Count(); ++I)
            if (auto* G = dynamic_cast<TXMLAttributeGroup*>(Holder->Items(I)))
                G->ToStrings(iStrings);
        iStrings.Pop("}");
    }
}

} // namespace

void TXMLComplexTypeDef::ContentToStrings(TXMLSchemaNode*, TIStrings& iStrings)
{
    if (iStrings.Full())
        return;
    // The line appears only where a base is named and not found; a type without a base is not
    // reported.
    if (!GetBaseTypeName().empty() && !GetBaseType())
        iStrings.Add("< Missing base type >");
    MembersToStrings(this, iStrings);
    if (TXMLElementDerivator* D = DerivatorNode())
        D->ContentToStrings(D, iStrings);
}

void TXMLTypeExtension::ContentToStrings(TXMLSchemaNode*, TIStrings& iStrings)
{
    MembersToStrings(this, iStrings);
}

// The braces are written even when the content is refused, so a circle shows as the refusal
// between an opening and a closing line.
void TXMLCompositor::ToStrings(TIStrings& iStrings)
{
    iStrings.Push(Format("%s {", {CompositorTypeName(CompositorType())}));
    ContentToStrings(this, iStrings);
    iStrings.Pop("}");
}

void TXMLCompositor::ContentToStrings(TXMLSchemaNode*, TIStrings& iStrings)
{
    if (iStrings.Full())
        return;
    // The check sits in ContentToStrings because a group reference calls that method directly,
    // without passing through ToStrings.
    TSchemaInside Inside(this, nullptr);
    if (!Inside.Entered()) {
        iStrings.Add(Inside.Refusal());
        return;
    }
    for (int I = 0; I < Count(); ++I)
        if (auto* C = dynamic_cast<TXMLElementCompositor*>(Items(I)))
            C->ToStrings(iStrings);
    for (int I = 0; I < Count(); ++I)
        if (auto* E = dynamic_cast<TXMLElementDef*>(Items(I)))
            E->ToStrings(iStrings);
    for (int I = 0; I < Count(); ++I)
        if (auto* G = dynamic_cast<TXMLElementGroup*>(Items(I)))
            G->ToStrings(iStrings);
}

void TXMLGroupItem::ToStrings(TIStrings& iStrings)
{
    if (!IsRef()) {
        TXMLCompositor::ToStrings(iStrings);
        return;
    }
    // A reference is written under its own heading, and the group's content goes straight in
    // without the group's name and braces. A group that refers to itself is caught by the group's
    // own TSchemaInside on its second entry.
    iStrings.Push(Format("{ ctGroup(%s)", {RefName()}));
    if (auto* Group = dynamic_cast<TXMLElementGroup*>(RefItem()))
        Group->ContentToStrings(Group, iStrings);
    else
        iStrings.Add("<Missing group>");
    iStrings.Pop("}");
}

void TXMLElementGroup::ToStrings(TIStrings& iStrings)
{
    iStrings.Push(Name() + " {");
    ContentToStrings(this, iStrings);
    iStrings.Pop("}");
}

void TXMLAttributeGroup::ToStrings(TIStrings& iStrings)
{
    iStrings.Push(Name() + " {");
    ContentToStrings(this, iStrings);
    iStrings.Pop("}");
}

void TXMLAttributeGroup::ContentToStrings(TXMLSchemaNode*, TIStrings& iStrings)
{
    if (iStrings.Full())
        return;
    TSchemaInside Inside(this, nullptr);
    if (!Inside.Entered()) {
        iStrings.Add(Inside.Refusal());
        return;
    }
    // The reference and its target are each entered in turn, so a chain of references leading back
    // to its start ends at the refusal above.
    if (IsRef()) {
        if (auto* Group = dynamic_cast<TXMLAttributeGroup*>(RefItem()))
            Group->ContentToStrings(Group, iStrings);
        return;
    }
    for (int I = 0; I < Count(); ++I)
        if (auto* A = dynamic_cast<TXMLAttributeDef*>(Items(I)))
            A->ToStrings(iStrings);
    for (int I = 0; I < Count(); ++I)
        if (auto* G = dynamic_cast<TXMLAttributeGroup*>(Items(I)))
            G->ToStrings(iStrings);
}
