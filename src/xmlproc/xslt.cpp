/*
 * Turns a parsed stylesheet tree into a running transformation. Loading gives each element a class
 * by its tag, merges included and imported stylesheets, and appends the built-in templates.
 * Transform checks the output method and hands a producer to Run, which sets source, context and
 * budget, computes the top-level variables and starts at the source's root node. ChooseTemplate
 * then finds a template, ProduceNode walks its body, and instructions call back for values and
 * output. Query objects are kept by expression text and patterns by pattern text, and loading,
 * clearing and run ends must drop them in step with what points into them. Run may be entered
 * again while it is running.
 */
#include "xslt.h"
#include "utranslate.h"

#include "xsltext.h"
#include "xsltproducer.h"

#include "xmldocmapper.h"
#include "xmldocstore.h"
#include "xmlescape.h"
#include "xmlleaf.h"

#include "encoding.h"
#include "fmtsettings.h"
#include "format.h"
#include "stackguard.h"
#include "streams.h"
#include "sysutils.h"
#include "typinfo.h"
#include "ustring.h"

#include <algorithm>
#include <filesystem>
#include <new>
#include <utility>

// Each class names its parent here, and run-time class tests follow this chain. A
// TxslDocumentElement therefore passes as a TxslTemplate, and a TxslDocument as a TxslTransformer.
constinit const TClassInfo TxslItem::ClassInfo = MakeClassInfo<TxslItem>("TxslItem", &TxmlItem::ClassInfo);
constinit const TClassInfo TxslTemplate::ClassInfo =
    MakeClassInfo<TxslTemplate>("TxslTemplate", &TxslItem::ClassInfo);
constinit const TClassInfo TxslOutput::ClassInfo = MakeClassInfo<TxslOutput>("TxslOutput", &TxslItem::ClassInfo);
constinit const TClassInfo TxslDocumentElement::ClassInfo =
    MakeClassInfo<TxslDocumentElement>("TxslDocumentElement", &TxslTemplate::ClassInfo);
constinit const TClassInfo TxslTransformer::ClassInfo =
    MakeClassInfo<TxslTransformer>("TxslTransformer", &TxmlDocument::ClassInfo);
constinit const TClassInfo TxslDocument::ClassInfo =
    MakeClassInfo<TxslDocument>("TxslDocument", &TxslTransformer::ClassInfo);

// The Base given must be the class that Name really derives from in C++: a test against the class
// information is followed by a cast, so a wrong parent would accept or refuse the wrong objects.
#define XSL_CLASS_INFO(Name, Base) \
    constinit const TClassInfo Name::ClassInfo = MakeClassInfo<Name>(#Name, &Base::ClassInfo)

XSL_CLASS_INFO(TxslTransform, TxslItem);
XSL_CLASS_INFO(TxslCallTemplate, TxslItem);
XSL_CLASS_INFO(TxslValueOf, TxslItem);
XSL_CLASS_INFO(TxslApplyTemplates, TxslItem);
XSL_CLASS_INFO(TxslMessage, TxslTemplate);
XSL_CLASS_INFO(TxslApplyImports, TxslItem);
XSL_CLASS_INFO(TxslImport, TxslItem);
XSL_CLASS_INFO(TxslInclude, TxslItem);
XSL_CLASS_INFO(TxslKey, TxslItem);
XSL_CLASS_INFO(TxslVariable, TxslItem);
// A param counts as a variable, so the loops over top-level variables in BeginTransform,
// EndTransform and SuspendRun, and the search in FindLocalVariable, cover params without naming
// them.
XSL_CLASS_INFO(TxslParam, TxslVariable);
XSL_CLASS_INFO(TxslWithParam, TxslItem);
XSL_CLASS_INFO(TxslForEach, TxslItem);
XSL_CLASS_INFO(TxslIf, TxslTemplate);
XSL_CLASS_INFO(TxslChoose, TxslItem);
XSL_CLASS_INFO(TxslWhen, TxslTemplate);
XSL_CLASS_INFO(TxslOtherwise, TxslTemplate);
XSL_CLASS_INFO(TxslAttribute, TxslTemplate);
XSL_CLASS_INFO(TxslAttributeSet, TxslItem);
XSL_CLASS_INFO(TxslElement, TxslItem);
XSL_CLASS_INFO(TxslComment, TxslItem);
XSL_CLASS_INFO(TxslNumber, TxslItem);
XSL_CLASS_INFO(TxslText, TxslItem);
XSL_CLASS_INFO(TxslProcessingInstruction, TxslItem);
XSL_CLASS_INFO(TxslCopy, TxslTemplate);
XSL_CLASS_INFO(TxslCopyOf, TxslItem);
XSL_CLASS_INFO(TxslSort, TxslItem);
XSL_CLASS_INFO(TxslDecimalFormat, TxslItem);
XSL_CLASS_INFO(TxslFallback, TxslTemplate);
XSL_CLASS_INFO(TxslNamespaceAlias, TxslItem);
XSL_CLASS_INFO(TxslPreserveSpace, TxslItem);
XSL_CLASS_INFO(TxslStripSpace, TxslItem);

#undef XSL_CLASS_INFO

namespace {

// Pairs a local tag name, written without its prefix, with the class that GetItemClass returns for
// it.
struct TFactoryEntry
{
    std::string_view Name;
    TClass Class;
};

// Searched from the top by GetItemClass. A name that is not listed becomes a plain TxmlItem, and
// ProduceNode reports such an element as unrecognized when its prefix is "xsl". The names
// "transform" and "stylesheet" are absent because they are recognized only while there is no root
// element yet. A new instruction needs a row here as well as its class information above.
constexpr TFactoryEntry Factory[] = {
    {"template", &TxslTemplate::ClassInfo},
    {"call-template", &TxslCallTemplate::ClassInfo},
    {"value-of", &TxslValueOf::ClassInfo},
    {"apply-templates", &TxslApplyTemplates::ClassInfo},
    {"message", &TxslMessage::ClassInfo},
    {"apply-imports", &TxslApplyImports::ClassInfo},
    {"import", &TxslImport::ClassInfo},
    {"include", &TxslInclude::ClassInfo},
    {"key", &TxslKey::ClassInfo},
    {"variable", &TxslVariable::ClassInfo},
    {"param", &TxslParam::ClassInfo},
    {"with-param", &TxslWithParam::ClassInfo},
    {"for-each", &TxslForEach::ClassInfo},
    {"if", &TxslIf::ClassInfo},
    {"choose", &TxslChoose::ClassInfo},
    {"when", &TxslWhen::ClassInfo},
    {"otherwise", &TxslOtherwise::ClassInfo},
    {"attribute", &TxslAttribute::ClassInfo},
    {"attribute-set", &TxslAttributeSet::ClassInfo},
    {"element", &TxslElement::ClassInfo},
    {"comment", &TxslComment::ClassInfo},
    {"number", &TxslNumber::ClassInfo},
    {"text", &TxslText::ClassInfo},
    {"processing-instruction", &TxslProcessingInstruction::ClassInfo},
    {"copy", &TxslCopy::ClassInfo},
    {"copy-of", &TxslCopyOf::ClassInfo},
    {"sort", &TxslSort::ClassInfo},
    {"output", &TxslOutput::ClassInfo},
    {"decimal-format", &TxslDecimalFormat::ClassInfo},
    {"fallback", &TxslFallback::ClassInfo},
    {"namespace-alias", &TxslNamespaceAlias::ClassInfo},
    {"preserve-space", &TxslPreserveSpace::ClassInfo},
    {"strip-space", &TxslStripSpace::ClassInfo},
    {"document", &TxslDocumentElement::ClassInfo},
};

// The ceiling for both the capacity and the count of a TCurrentStack. SetCapacity and SetCount
// raise beyond it, so contexts nested without end stop with an exception.
constexpr int CurrentStackLimit = 134217727;

// Indexed by the numeric value of TxNodeType in NodeDescription, so the names must stay in the
// order of that enumeration and cover the kinds it is asked for.
constexpr std::string_view NodeKindNames[] = {"xnRoot",      "xnFragment",  "xnElement",
                                              "xnAttribute", "xnText",      "xnNameSpace",
                                              "xnProcessingInstruction",    "xnComment"};

// The parts of Text split at single spaces, empty parts skipped.
std::vector<std::string> SplitAtSpaces(std::string_view Text)
{
    std::vector<std::string> Parts;
    std::size_t Start = 0;
    // The test is "<=" so that the last part is handled with End at the text's size; Start then
    // becomes size + 1 and the loop ends. For "a  b" the parts found are "a" (0 to 1), an empty
    // one at 2 that is skipped, and "b" (3 to 4). Only the space character separates.
    while (Start <= Text.size()) {
        std::size_t End = Text.find(' ', Start);
        if (End == std::string_view::npos)
            End = Text.size();
        if (End > Start)
            Parts.emplace_back(Text.substr(Start, End - Start));
        Start = End + 1;
    }
    return Parts;
}

// The same file whatever the path that names it.
std::string CanonicalPath(std::string_view FileName)
{
    std::error_code Error;
    // The weak form accepts a path whose last parts do not exist, so a missing file still gets a
    // comparable name and its absence is left for the load to report. LoadInclude compares these
    // names to find circles, so both sides of the comparison must pass through here.
    std::filesystem::path P = std::filesystem::weakly_canonical(std::filesystem::path(std::string(FileName)), Error);
    if (Error)
        return std::string(FileName);
    return P.string();
}

// Whether a pattern part has more than one step: a "/" outside brackets
// and quotes.
bool HasSeveralSteps(std::string_view Part)
{
    int Depth = 0;
    char Quote = 0;
    for (char C : Part) {
        // Inside a literal only its closing quote counts. "chapter/title" has several steps, while
        // "a[b/c]" and "a[@p='x/y']" have one: the slash of the first is at depth 1 and that of
        // the second is in quotes as well. A leading "/" counts as a step separator too.
        if (Quote) {
            if (C == Quote)
                Quote = 0;
            continue;
        }
        if (C == '\'' || C == '"')
            Quote = C;
        else if (C == '[')
            ++Depth;
        else if (C == ']')
            --Depth;
        else if (C == '/' && Depth == 0)
            return true;
    }
    return false;
}

// The failure of an included or imported file, whose loader put its name
// before its error with a bare carriage return at each level: each level on
// a line of its own, and on a new line after the name of the file that
// includes it when that file's loader puts it before (a load from a file).
std::string IncludeFailure(std::string_view Message, bool AfterFileName)
{
    std::string Result = AfterFileName ? "\n" : "";
    for (std::size_t I = 0; I < Message.size(); ++I) {
        Result += Message[I];
        // Completes a bare carriage return into a line end and leaves an existing pair alone:
        // "b.xsl\rerror" becomes "b.xsl\r\nerror". Since completed pairs are not touched again,
        // the text can pass through here once per nesting level without gaining blank lines.
        if (Message[I] == '\r' && (I + 1 == Message.size() || Message[I + 1] != '\n'))
            Result += '\n';
    }
    return Result;
}

// Where the next alternative of a pattern begins: the "|" at Start or past
// it outside brackets, parentheses and literals, or the pattern's end.
std::size_t AlternativeEnd(std::string_view Pattern, std::size_t Start)
{
    int Depth = 0;
    for (std::size_t P = Start; P < Pattern.size(); ++P)
        switch (const char C = Pattern[P]) {
        case '[':
        case '(':
            ++Depth;
            break;
        case ']':
        case ')':
            // A closing bracket without an opening one leaves the depth at 0. If it went to -1, a
            // later "|" would no longer be seen as a separator. For "a|b[c|d]" the call from 0
            // gives 1, and the call from 2 gives 8, the pattern's end, because the second "|" is
            // inside brackets.
            Depth -= Depth > 0;
            break;
        case '\'':
        case '"':
            // A quote that nothing closes is the expression's to report.
            if (std::size_t Close = ClosingQuote(Pattern, P, C); Close != std::string_view::npos)
                P = Close;
            break;
        case '|':
            if (Depth == 0)
                return P;
            break;
        default:
            break;
        }
    return Pattern.size();
}

// The "}" that ends the expression of an attribute value template opened at
// Open: the first one outside literals, else (a literal left open) the
// first one at all.
std::size_t ExpressionBraceEnd(std::string_view Text, std::size_t Open)
{
    for (std::size_t P = Open + 1; P < Text.size(); ++P) {
        const char C = Text[P];
        if (C == '}')
            return P;
        if (C == '\'' || C == '"') {
            // Jumping to the closing quote keeps a brace in a literal from ending the expression:
            // in "{concat('}', @a)}" the brace that counts is the last one. An open literal leaves
            // the loop, and the plain search below then takes the first brace after Open, or npos
            // if there is none.
            const std::size_t Close = ClosingQuote(Text, P, C);
            if (Close == std::string_view::npos)
                break;
            P = Close;
        }
    }
    return Text.find('}', Open + 1);
}

// A name test alone without prefix (letters, digits, "_", "-", "."): as a pattern it
// selects the parent's children of that name, which the name comparison
// has decided already.
bool IsPlainName(std::string_view Text)
{
    if (Text.empty())
        return false;
    // Bytes from 0x80 up are taken as name characters, so a name with accented letters in UTF-8 is
    // plain too. A colon, slash, bracket or "@" makes the text not plain, and MatchPatternPart
    // then goes on to evaluate it as an expression.
    for (char C : Text)
        if (!((C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '_' || C == '-' ||
              C == '.' || static_cast<unsigned char>(C) >= 0x80))
            return false;
    return true;
}

bool IsInstanceOf(TxmlBase* Object, TClass Class)
{
    return Object && Object->InheritsFrom(Class);
}

// Gives null for a null node and for a node that is not an element, so callers can pass a parent
// or the current node without testing it first.
TxmlItem* ItemOf(IxNode* Node)
{
    if (!Node || Node->GetNodeType() != xnElement)
        return nullptr;
    return NodeAs<TxmlItem>(Node->GetNodeObject());
}

} // namespace

// ---------------------------------------------------------------- TCurrentStack

void TCurrentStack::Push(IxNode* iCurrent, std::int32_t iPosition, std::int32_t iLast)
{
    // The entry is made first and the reference added afterwards through a fresh index, because
    // PushHeld may grow the list and move its entries.
    PushHeld(iCurrent, iPosition, iLast);
    FList[static_cast<std::size_t>(FCount - 1)].Node = TIntfPtr<IxNode>(iCurrent);
}

// Stores the bare pointer and takes no reference, which saves the counting when the caller already
// keeps the node alive. The caller must go on doing so until the entry is dropped. Items and Pop
// make a reference from the pointer if one is needed.
void TCurrentStack::PushHeld(IxNode* iCurrent, std::int32_t iPosition, std::int32_t iLast)
{
    if (FCount >= FCapacity)
        Grow();
    TCurrentContext& Entry = FList[static_cast<std::size_t>(FCount)];
    Entry.Position = iPosition;
    Entry.Last = iLast;
    FNodes[static_cast<std::size_t>(FCount)] = iCurrent;
    SetCount(FCount + 1);
}

TIntfPtr<IxNode> TCurrentStack::Pop()
{
    if (FCount == 0)
        return {};
    const auto Index = static_cast<std::size_t>(FCount - 1);
    // Hands over the reference the entry holds, or takes a new one when it came from PushHeld.
    // This must come before Drop, which would release the entry's reference and clear the pointer.
    // An empty stack gives a null pointer.
    TIntfPtr<IxNode> Node = FList[Index].Node ? std::move(FList[Index].Node) : TIntfPtr<IxNode>(FNodes[Index]);
    Drop();
    return Node;
}

void TCurrentStack::Drop()
{
    if (FCount == 0)
        return;
    const auto Index = static_cast<std::size_t>(FCount - 1);
    // The slot is emptied at once, since FList keeps its length: a node left in an unused slot
    // would stay referenced until a later push overwrote it.
    FList[Index] = TCurrentContext();
    FNodes[Index] = nullptr;
    SetCount(FCount - 1);
}

IxNode* TCurrentStack::Top() const
{
    return FCount ? FNodes[static_cast<std::size_t>(FCount - 1)] : nullptr;
}

std::int32_t TCurrentStack::TopPosition() const
{
    return FCount ? FList[static_cast<std::size_t>(FCount - 1)].Position : 0;
}

std::int32_t TCurrentStack::TopLast() const
{
    return FCount ? FList[static_cast<std::size_t>(FCount - 1)].Last : 0;
}

const TCurrentContext& TCurrentStack::Items(int Index) const
{
    if (Index < 0 || Index >= FCount)
        throw Exception(Format("CurrentStack index %d error", {Index}));
    // Index 0 is the oldest context, at the bottom. The held reference is filled in here on first
    // request, although the method is const. The result refers into FList, so it is good only
    // until a push that makes the list grow.
    TCurrentContext& Entry = FList[static_cast<std::size_t>(Index)];
    if (!Entry.Node)
        Entry.Node = TIntfPtr<IxNode>(FNodes[static_cast<std::size_t>(Index)]);
    return Entry;
}

void TCurrentStack::Clear()
{
    FList.clear();
    FNodes.clear();
    FCount = 0;
    FCapacity = 0;
}

void TCurrentStack::Grow()
{
    // Small steps first, then a quarter of the size. Starting from 0 the capacities are 4, 8, 12,
    // 28, 44, 60, 76 and 95: 76 is above 64, so a quarter of it, 19, is added.
    int Delta = FCapacity > 64 ? FCapacity / 4 : FCapacity < 9 ? 4 : 16;
    SetCapacity(FCapacity + Delta);
}

void TCurrentStack::SetCapacity(int Value)
{
    // A capacity below the count is refused, so no live context can be cut off. FList and FNodes
    // are resized together because the same index addresses both.
    if (Value < FCount || Value > CurrentStackLimit)
        throw Exception(Format("CurrentStack capacity %d error", {Value}));
    FList.resize(static_cast<std::size_t>(Value));
    FNodes.resize(static_cast<std::size_t>(Value));
    FCapacity = Value;
}

void TCurrentStack::SetCount(int Value)
{
    if (Value < 0 || Value > CurrentStackLimit)
        throw Exception(Format("CurrentStack count %d error", {Value}));
    FCount = Value;
}

// ---------------------------------------------------------------- instruction elements

void TxslItem::Process(TxslTransformer&) {}

TxslVariable* TxslItem::FindLocalVariable(std::string_view name, const TxslTransformer&)
{
    // Looks at direct children only and returns the first with exactly this name, so of two
    // declarations of one name in the same body the earlier is found here.
    for (int I = 0; I < Count(); ++I)
        if (auto* V = NodeAs<TxslVariable>(Items(I)); V && V->GetAttribute("name", "") == name)
            return V;
    return nullptr;
}

TxslTransformer* TxslItem::Transformer() const
{
    return NodeAs<TxslTransformer>(GetDocument());
}

double TxslTemplate::Priority() const
{
    // A missing attribute counts as 0. Reading uses the same format settings as FloatToText,
    // through which SetPriority writes, so a priority that was set reads back whatever the user's
    // decimal separator is.
    return StrToFloat(GetAttribute("priority", "0"), XPathFormatSettings());
}

void TxslTemplate::SetPriority(double Value)
{
    AddAttribute("priority", TxslTransformer::FloatToText(Value));
}

std::string TxslTemplate::TraceName() const
{
    return Format("Name:%s Match:%s Mode:%s Priority:%s",
                  {Name(), Match(), Mode(), GetAttribute("priority", "0")});
}

TxslFallback* TxslTemplate::Fallback() const
{
    // A depth-first walk with its own list instead of recursion. Children are pushed from last to
    // first, so they come off in document order and the first fallback in the template's text is
    // found, however deep. The local name is compared, so the prefix does not matter.
    std::vector<const TxmlItem*> Pending;
    for (int I = Count() - 1; I >= 0; --I)
        Pending.push_back(Items(I));
    while (!Pending.empty()) {
        const TxmlItem* Item = Pending.back();
        Pending.pop_back();
        if (ExtractLocalName(Item->QName()) == "fallback")
            return NodeAs<TxslFallback>(const_cast<TxmlItem*>(Item));
        for (int I = Item->Count() - 1; I >= 0; --I)
            Pending.push_back(Item->Items(I));
    }
    return nullptr;
}

void TxslTemplate::AssignContent(const TxmlItem* Source)
{
    TxslItem::AssignContent(Source);
    // The type and precedence are fields, not attributes, so the inherited copy does not bring
    // them along; without this a copied built-in template would lose its kind. The source may be
    // an item of another class, hence the test. CopyNodeData does the same for the other way of
    // copying.
    if (auto* T = dynamic_cast<const TxslTemplate*>(Source)) {
        fTemplateType = T->fTemplateType;
        fPrecedence = T->fPrecedence;
    }
}

void TxslTemplate::CopyNodeData(TxmlBase* Source)
{
    TxslItem::CopyNodeData(Source);
    if (auto* T = dynamic_cast<const TxslTemplate*>(Source)) {
        fTemplateType = T->fTemplateType;
        fPrecedence = T->fPrecedence;
    }
}

// ---------------------------------------------------------------- parameters

void TxslParameterList::Add(std::string_view Name, const Variant& Value)
{
    // Names are compared without regard to case. A repeated name replaces the value in place and
    // takes the new spelling, so the list keeps one entry per name and the order of first
    // additions.
    for (TxslParameter& P : FItems)
        if (SameText(P.Name, Name)) {
            P.Name = Name;
            P.Value = Value;
            return;
        }
    FItems.push_back({std::string(Name), Value});
}

// The pointer leads into the list and may dangle after the next Add. Null means that no such
// parameter was passed, which differs from one passed with an empty value.
const TxslParameter* TxslParameterList::Find(std::string_view Name) const
{
    for (const TxslParameter& P : FItems)
        if (SameText(P.Name, Name))
            return &P;
    return nullptr;
}

// ---------------------------------------------------------------- the transformer

TxslTransformer::TxslTransformer(TComponent* AOwner) : TxmlDocument(AOwner) {}

TxslTransformer::~TxslTransformer()
{
    // The stack holds bare pointers that PushProducer released from their owners, so what is still
    // on it must be deleted here. Run pops the producer it pushed on each way out.
    while (ProducerCount() > 0)
        delete fProducers.Pop();
}

TxslTransform* TxslTransformer::Root() const
{
    // Only a found root is remembered. A missing one is searched for again at each call, which
    // GetItemClass needs while loading: it asks before the root element exists and must see it as
    // soon as it does.
    if (fTransform)
        return fTransform;
    for (int I = 0; I < Count(); ++I)
        if (auto* T = NodeAs<TxslTransform>(Items(I))) {
            fTransform = T;
            break;
        }
    return fTransform;
}

std::string TxslTransformer::Id() const
{
    TxslTransform* R = Root();
    return R ? R->GetAttribute("id", "") : std::string();
}

// Called when a component goes away. The remembered root and output elements are forgotten so that
// no stale pointer is used. A fragment that was charged gives its bytes back to the budget, and
// its entry is erased so that ForgetFragmentCharges does not touch a destroyed object at the end
// of the run.
void TxslTransformer::Notification(TComponent* AComponent, TOperation Operation)
{
    TxmlDocument::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == static_cast<TComponent*>(fTransform))
        fTransform = nullptr;
    if (Operation == opRemove && AComponent == static_cast<TComponent*>(fOutput))
        fOutput = nullptr;
    if (Operation == opRemove && !FFragmentCharges.empty())
        if (auto Found = FFragmentCharges.find(AComponent); Found != FFragmentCharges.end()) {
            FBudget.Refund(Found->second);
            FFragmentCharges.erase(Found);
        }
}

void TxslTransformer::ForgetFragmentCharges()
{
    // Fragments that outlive the run (a value its caller keeps) no longer
    // count against it.
    for (const auto& [Fragment, Bytes] : FFragmentCharges)
        const_cast<TComponent*>(Fragment)->RemoveFreeNotification(this);
    FFragmentCharges.clear();
}

void TxslTransformer::Clear()
{
    // The pointers and the lists built from the tree are dropped before the inherited Clear frees
    // the nodes. FTemplatesListed matters most here: the template list points at those nodes, and
    // the flag makes ChooseTemplate build it afresh.
    fTransform = nullptr;
    fOutput = nullptr;
    FTemplatesListed = false;
    FPatterns.clear();
    TxmlDocument::Clear();
}

TClass TxslTransformer::GetItemClass(std::string_view Name) const
{
    // Before the root element exists, only a transform or stylesheet tag gets a class of its own,
    // under any prefix. Afterwards the root's prefix decides which tags are instructions, so
    // loading depends on the root being created before its children are classified.
    TxslTransform* R = Root();
    if (!R) {
        std::string Local = ExtractLocalName(Name);
        if (SameText(Local, "transform") || SameText(Local, "stylesheet"))
            return &TxslTransform::ClassInfo;
        return &TxmlItem::ClassInfo;
    }
    std::string Prefix = R->NameSpaceID();
    // The length test comes first so that the character after the prefix can be read. With the
    // prefix "xsl", "xsl:if" passes and looks up "if", while "xslt:if" has a "t" at position 3
    // instead of a colon and stays a plain item.
    if (Name.size() <= Prefix.size() || !SameText(Name.substr(0, Prefix.size()), Prefix) ||
        Name[Prefix.size()] != ':')
        return &TxmlItem::ClassInfo;
    std::string_view Local = Name.substr(Prefix.size() + 1);
    for (const TFactoryEntry& E : Factory)
        if (SameText(E.Name, Local))
            return E.Class;
    return &TxmlItem::ClassInfo;
}

void TxslTransformer::BeforeLoad()
{
    TxmlDocument::BeforeLoad();
    fTransform = nullptr;
    fOutput = nullptr;
    fStrips.reset();
    fPreserves.reset();
    FPaths.clear();
    FPatterns.clear();
    FTemplatesListed = false;
    // A new serial makes RefreshLookups rebuild the aliases and namespace look-ups, which would
    // otherwise still describe the stylesheet loaded before.
    ++FRunSerial;
}

void TxslTransformer::AfterLoad()
{
    // Runs before the inherited step, so that the latter already sees the included content and the
    // built-in templates in place.
    AddBuiltInTemplates();
    TxmlDocument::AfterLoad();
}

void TxslTransformer::AddBuiltInTemplates()
{
    TxslTransform* R = Root();
    if (!R)
        return;
    // The children are listed first because LoadInclude appends copies to the root while the loop
    // runs. Those copies can be include or import elements themselves, whose content their own
    // loader has merged already; walking the live list would load them a second time.
    std::vector<TxmlItem*> Children;
    for (int I = 0; I < R->Count(); ++I)
        Children.push_back(R->Items(I));
    for (TxmlItem* C : Children) {
        if (NodeAs<TxslInclude>(C))
            LoadInclude(C->GetAttribute("href", ""), false);
        else if (NodeAs<TxslImport>(C))
            LoadInclude(C->GetAttribute("href", ""), true);
    }

    std::string Prefix = R->NameSpaceID();
    // The added elements carry the stylesheet's own prefix: "xsl:template" when the root is
    // "xsl:stylesheet", and plain "template" when the root has no prefix.
    auto Tag = [&](std::string_view Local) { return Prefix.empty() ? std::string(Local) : Prefix + ":" + std::string(Local); };
    auto BuiltIn = [&](std::string_view Match, TxslTemplateType Kind) {
        auto* T = new TxslTemplate(R);
        T->SetQName(Tag("template"));
        T->AddAttribute("match", Match);
        T->SetTemplateType(Kind);
        T->SetdoNotSave(true);
        return T;
    };
    new TxslApplyTemplates(BuiltIn("/", xtBuildInRoot));
    Children.clear();
    // Constructing the template with R as parent has put it last among the root's children, and
    // its apply-templates is its first child. This lookup holds only while nothing is added to the
    // root between the two statements.
    Children.push_back(R->Items(R->Count() - 1));
    Children.back()->Items(0)->SetQName(Tag("apply-templates"));
    auto* Elements = BuiltIn("*", xtBuildInAnyElement);
    (new TxslApplyTemplates(Elements))->SetQName(Tag("apply-templates"));
    // Text and attributes write their own string value by default, through a value-of that selects
    // ".".
    for (auto [Match, Kind] : {std::pair{"text()", xtBuildInAnyText}, std::pair{"@*", xtBuildInAnyAttribute}}) {
        auto* ValueOf = new TxslValueOf(BuiltIn(Match, Kind));
        ValueOf->SetQName(Tag("value-of"));
        ValueOf->AddAttribute("select", ".");
    }
    // These two have no body: a processing instruction or comment that no other template matches
    // is matched here and writes nothing.
    BuiltIn("processing-instruction()", xtBuildInAnyProcessingInstruction);
    BuiltIn("comment()", xtBuildInAnyComment);

    // A second walk, made after the includes so that merged declarations are seen as well. The
    // last output element met is the one kept, while the names of several strip-space or
    // preserve-space elements add up in one list. A list that no element asks for stays null.
    for (int I = 0; I < R->Count(); ++I) {
        TxmlItem* C = R->Items(I);
        if (NodeAs<TxslOutput>(C))
            fOutput = C;
        else if (NodeAs<TxslStripSpace>(C) || NodeAs<TxslPreserveSpace>(C)) {
            auto& List = NodeAs<TxslStripSpace>(C) ? fStrips : fPreserves;
            if (!List)
                List = std::make_unique<std::vector<std::string>>();
            for (std::string& Part : SplitAtSpaces(C->GetAttribute("elements", "")))
                List->push_back(std::move(Part));
        }
    }
}

void TxslTransformer::LoadInclude(std::string_view href, bool isImport)
{
    if (href.empty())
        return;
    // The files being loaded, outermost first, handed to the loaded stylesheet so that its own
    // includes test against all of them. If a includes b and b includes a, the chain is a, b when
    // b asks for a, and a is found in it. A stylesheet without a file name adds nothing.
    std::vector<std::string> Chain = FLoadChain;
    if (!FileName().empty())
        Chain.push_back(CanonicalPath(FileName()));
    if (static_cast<int>(Chain.size()) > MaxIncludeNesting)
        throw Exception(Format(TranslateString("xsl:include imbriqué sur plus de %d niveaux."), {MaxIncludeNesting}));

    TxmlPtr<TxslTransformer> Loaded(new TxslTransformer(nullptr));
    Loaded->FLoadChain = Chain;
    bool Done = false;
    // The handler may fill the stylesheet itself and set Done. Neither the address resolution nor
    // the test for circles nor the file load then takes place, and what it supplied is merged
    // below like a loaded file.
    if (OnInclude)
        OnInclude(this, Loaded.get(), std::string(href), Done);
    if (!Done) {
        std::string File = TranslateURI(ReferrerOf(*this), href);
        if (std::find(Chain.begin(), Chain.end(), CanonicalPath(File)) != Chain.end())
            throw Exception(Format(
                TranslateString(isImport ? "xsl:import circulaire de %s." : "xsl:include circulaire de %s."), {File}));
        try {
            LoadfromFile(*Loaded, File, true);
        }
        catch (const Exception& E) {
            // The text of the inner failure is laid out anew and raised as a plain Exception, so
            // with nested includes the message tells the path from the outer file to the one that
            // failed.
            throw Exception(IncludeFailure(E.Message(), !FileName().empty()));
        }
    }

    TxslTransform* R = Root();
    TxslTransform* From = Loaded->Root();
    if (!R || !From)
        return;
    for (int I = 0; I < From->Count(); ++I) {
        TxmlItem* C = From->Items(I);
        auto* T = NodeAs<TxslTemplate>(C);
        // The loaded stylesheet got built-in templates of its own at the end of its load. They are
        // left out, since AddBuiltInTemplates adds one set to this stylesheet once the includes
        // are done.
        if (T && T->TemplateType() != xtRegular && T->TemplateType() != xtImported)
            continue;
        // Created through the class of the original, so the copy is the same kind of instruction,
        // and with R as parent, which makes it a child of this root. The loaded stylesheet is
        // freed when this method returns, so its nodes are copied rather than moved.
        auto* Copy = NodeAs<TxmlItem>(C->ClassType()->CreateInstance(R));
        if (!Copy)
            continue;
        Copy->NodeAssign(C);
        // The prefixes its stylesheet declared stay bound where it goes.
        Copy->AssignNameSpaces(From);
        Copy->SetdoNotSave(true);
        if (auto* CopiedTemplate = NodeAs<TxslTemplate>(Copy)) {
            CopiedTemplate->SetTemplateType(isImport ? xtImported : xtRegular);
            // Each level of import adds one: a template of c imported by b has 1 there, and 2 once
            // b is imported in turn. T cannot be null here, because the copy has the class of C
            // and just passed as a template.
            CopiedTemplate->SetPrecedence(isImport ? T->Precedence() + 1 : 0);
        }
    }
    auto MergeList = [](std::unique_ptr<std::vector<std::string>>& Own,
                        const std::unique_ptr<std::vector<std::string>>& Other) {
        // A null list means that no declaration was made, and it stays null unless there is
        // something to add. The names of the loaded stylesheet go after this one's own.
        if (!Other)
            return;
        if (!Own)
            Own = std::make_unique<std::vector<std::string>>();
        Own->insert(Own->end(), Other->begin(), Other->end());
    };
    MergeList(fStrips, Loaded->fStrips);
    MergeList(fPreserves, Loaded->fPreserves);
}

// ---------------------------------------------------------------- running

void TxslTransformer::Transform(TxmlDocument* iSource, TStream& oStream)
{
    if (!Root())
        return;
    // The two overloads share the work by output method: a stream takes text, a document takes xml
    // or html. The wrong pairing raises before a producer exists, so nothing has been written. A
    // stylesheet without a root element returns earlier, without an error.
    if (Method() != xMethodText)
        throw Exception("Incompatible transformation call, text method requiered");
    Run(iSource, std::make_unique<TxslProducerText>(this, &oStream, TextEncoding()));
}

void TxslTransformer::Transform(TxmlDocument* iSource, TxmlDocument* iTarget)
{
    if (!Root())
        return;
    if (Method() == xMethodText)
        throw Exception("Incompatible transformation call, xml or html method requiered");
    TxslOutput::setXMLDocumentProperties(fOutput, *iTarget);
    // The result's nodes are carved one after the other, as a parse makes
    // them: fewer allocations, and a result that is written and freed in
    // the order of its memory.
    TNodeArena Arena;
    Run(iSource, std::make_unique<TxslProducerXML>(this, iTarget));
}

// Keeps the state of an interrupted run while another uses the transformer. Its containers start
// out empty, so swapping them in both saves the outer state and leaves the inner run with nothing
// in its tables.
struct TxslTransformer::TOuterRun
{
    TxmlDocument* Source = nullptr;
    int TraceDepth = 0;
    decltype(TxslTransformer::FPaths) Paths;
    decltype(TxslTransformer::fDocuments) Documents;
    decltype(TxslTransformer::FDocumentsByName) DocumentsByName;
    decltype(TxslTransformer::FNodeIds) NodeIds;
    decltype(TxslTransformer::FNodeIdHolds) NodeIdHolds;
    decltype(TxslTransformer::FNodeRanks) NodeRanks;
    decltype(TxslTransformer::FSiblingRanks) SiblingRanks;
    // The top-level declarations the outer run was computing.
    std::vector<TxslVariable*> Evaluating;
};

void TxslTransformer::Run(TxmlDocument* iSource, std::unique_ptr<TxslProducer> Producer)
{
    ++FRunSerial;
    // A run within a run (an extension that transforms again) has its own
    // source, query objects, key indexes, documents and numbering, and gives
    // the outer run back its own when it ends: the outer run may be inside
    // one of its query objects. The stylesheet cannot change in between, so
    // its templates and patterns stay.
    const bool Nested = FRunDepth > 0;
    TOuterRun Outer;
    if (Nested)
        SuspendRun(Outer);
    else {
        // The stylesheet may have been edited since the last run.
        FTemplatesListed = false;
        FPatterns.clear();
    }
    PushProducer(std::move(Producer));
    fSource = iSource;
    // The source itself is the bottom context, at position 1 of 1. The top-level variables are
    // computed before any template runs and need a current node to start from.
    PushContext(iSource, 1, 1);
    // A run within a run counts against the outer one.
    if (FRunDepth++ == 0)
        FBudget.Start(*this, FRunLimits);
    // The order counts. EndTransform must see FRunDepth still at this run's level to tell its
    // variables from those of an outer run, so the depth goes down after it. ResumeRun comes last:
    // EndTransform empties the tables, and would empty the outer run's if they were already back.
    // Each way out of Run passes through here exactly once.
    auto Unwind = [this, Nested, &Outer] {
        PopContext();
        EndTransform();
        // What instructions kept of this run (query objects among them)
        // is gone with it.
        ++FRunSerial;
        PopProducer();
        fSource = nullptr;
        if (--FRunDepth == 0) {
            ForgetFragmentCharges();
            FBudget.Stop();
        }
        if (Nested)
            ResumeRun(Outer);
    };
    try {
        // Declared inside the try block so that what it holds is released before any of the paths
        // reaches Unwind, while the source and the context are still set.
        TxPathHoldScope Held;
        BeginTransform();
        // The first template is chosen for the source's root node in the mode that the
        // stylesheet's root element names, normally none.
        TransformNode(nullptr, iSource, Root()->GetAttribute("mode", ""));
    }
    catch (const std::bad_alloc&) {
        // What the budget does not count (the values an expression computes
        // on its way) may still find no memory left.
        Unwind();
        throw EOutOfMemory(TranslateString("La transformation a manqué de mémoire."));
    }
    catch (...) {
        Unwind();
        throw;
    }
    Unwind();
}

void TxslTransformer::SuspendRun(TOuterRun& Outer)
{
    Outer.Source = fSource;
    Outer.TraceDepth = FTraceDepth;
    // Swapping moves no entries. The outer run may be in the middle of EvaluateExpression with a
    // reference to an entry of FPaths, and that reference must still be good when the inner run
    // has ended.
    Outer.Paths.swap(FPaths);
    Outer.Documents.swap(fDocuments);
    Outer.DocumentsByName.swap(FDocumentsByName);
    Outer.NodeIds.swap(FNodeIds);
    Outer.NodeIdHolds.swap(FNodeIdHolds);
    Outer.NodeRanks.swap(FNodeRanks);
    Outer.SiblingRanks.swap(FSiblingRanks);
    if (TxslTransform* R = Root())
        for (int I = 0; I < R->Count(); ++I) {
            if (auto* K = NodeAs<TxslKey>(R->Items(I)))
                K->Suspend();
            // The inner run computes its own: not a circle.
            else if (auto* V = NodeAs<TxslVariable>(R->Items(I)); V && V->Evaluating()) {
                V->SetEvaluating(false);
                Outer.Evaluating.push_back(V);
            }
        }
}

void TxslTransformer::ResumeRun(TOuterRun& Outer)
{
    // Expects the inner run's EndTransform to have emptied the tables, so that what the swaps
    // leave in Outer, and what is destroyed with it, is nothing.
    fSource = Outer.Source;
    FTraceDepth = Outer.TraceDepth;
    FPaths.swap(Outer.Paths);
    fDocuments.swap(Outer.Documents);
    FDocumentsByName.swap(Outer.DocumentsByName);
    FNodeIds.swap(Outer.NodeIds);
    FNodeIdHolds.swap(Outer.NodeIdHolds);
    FNodeRanks.swap(Outer.NodeRanks);
    FSiblingRanks.swap(Outer.SiblingRanks);
    if (TxslTransform* R = Root())
        for (int I = 0; I < R->Count(); ++I)
            if (auto* K = NodeAs<TxslKey>(R->Items(I)))
                K->Resume();
    for (TxslVariable* V : Outer.Evaluating)
        V->SetEvaluating(true);
}

void TxslTransformer::BeginTransform()
{
    // The root is used without a test, because both Transform methods return before Run when there
    // is none.
    FTraceDepth = 0;
    TxslTransform* R = Root();
    // All are marked before the first is computed, since the value of one variable may refer to
    // another further down, which is then computed on demand and must already be known as
    // top-level.
    for (int I = 0; I < R->Count(); ++I)
        if (auto* V = NodeAs<TxslVariable>(R->Items(I)))
            V->SetTopLevel();
    // In document order, each not yet computed for an earlier one.
    for (int I = 0; I < R->Count(); ++I)
        if (auto* V = NodeAs<TxslVariable>(R->Items(I)))
            EvaluateTopLevel(V);
}

void TxslTransformer::EndTransform()
{
    if (TxslTransform* R = Root())
        for (int I = 0; I < R->Count(); ++I) {
            if (auto* V = NodeAs<TxslVariable>(R->Items(I))) {
                // Only what this run computed: an outer run keeps its own.
                if (V->TopLevelHeld(FRunDepth)) {
                    V->FreeInstance(*this);
                    // If a value is left after freeing this run's, it belongs to the enclosing run
                    // and the variable is marked with that depth: at depth 2 with one value left
                    // it becomes 1. With none left, 0 says that no run holds it.
                    V->SetTopRun(V->InstanceCount() > 0 ? FRunDepth - 1 : 0);
                }
            }
            else if (auto* K = NodeAs<TxslKey>(R->Items(I)))
                K->Clear();
        }
    // The kept query objects hold their last context node.
    FPaths.clear();
    // The sets of instructions still running (a run within a run) stay.
    FSelections.resize(FSelectionDepth);
    FDocumentsByName.clear();
    fDocuments.clear();
    // The numbers are keyed by node address and must go together with the references that keep
    // those nodes alive. If the numbers stayed, a new node at a reused address would inherit the
    // old one's identifier.
    FNodeIds.clear();
    FNodeIdHolds.clear();
    FNodeRanks.clear();
    FSiblingRanks.clear();
}

void TxslTransformer::PushContext(IxNode* node, std::int32_t position, std::int32_t last)
{
    fCurrents.Push(node, position, last);
}

TIntfPtr<IxNode> TxslTransformer::PopContext()
{
    return fCurrents.Pop();
}

void TxslTransformer::PushProducer(std::unique_ptr<TxslProducer> producer)
{
    // Ownership passes to the stack, which holds a bare pointer; PopProducer wraps it again.
    // Pushes and pops must pair, as the top one receives the output.
    fProducers.Push(producer.release());
}

std::unique_ptr<TxslProducer> TxslTransformer::PopProducer()
{
    return std::unique_ptr<TxslProducer>(fProducers.Pop());
}

// A node without a matching template writes nothing and is no error; it shows in the trace alone.
// The caller is passed on to ApplyTemplate and may be null, as it is at the start of a run.
void TxslTransformer::TransformNode(TxslItem* caller, IxNode* node, std::string_view mode)
{
    TxslTemplate* T = ChooseTemplate(node, mode);
    if (!T) {
        if (Tracing())
            Trace(Format("TransformNode %s no Template match", {NodeDescription(node)}));
        return;
    }
    if (Tracing())
        Trace(Format("TransformNode %s Template %s", {NodeDescription(node), T->TraceName()}));
    ApplyTemplate(T, caller);
}

TxslTemplate* TxslTransformer::ChooseTemplate(IxNode* node, std::string_view mode)
{
    TxslTransform* R = Root();
    if (!R || !node)
        return nullptr;
    // Pass 0 takes the stylesheet's own and included templates, pass 1 the imported ones and pass
    // 2 the built-in ones. A match in an earlier pass ends the search, so a regular template with
    // priority 0 wins over an imported one with priority 5.
    auto InPass = [](int Pass, TxslTemplateType Kind) {
        if (Pass == 0)
            return Kind == xtRegular;
        if (Pass == 1)
            return Kind == xtImported;
        return Kind != xtRegular && Kind != xtImported;
    };
    // Mode, kind and match text are read from the tree once and used for each node of the run. A
    // template whose attributes changed in the middle of a run would not be noticed; the next
    // outermost run builds the list again.
    if (!FTemplatesListed) {
        FTemplateList.clear();
        for (int I = 0; I < R->Count(); ++I)
            if (auto* T = NodeAs<TxslTemplate>(R->Items(I)))
                FTemplateList.push_back({T, T->Mode(), T->TemplateType(), T->Match()});
        FTemplatesListed = true;
    }
    // The priority is read when two templates are compared (a text that is
    // no number raises then), once per run.
    auto PriorityOf = [](TListedTemplate& Listed) {
        if (!Listed.PriorityRead) {
            Listed.Priority = Listed.Template->Priority();
            Listed.PriorityRead = true;
        }
        return Listed.Priority;
    };
    for (int Pass = 0; Pass < 3; ++Pass) {
        // The best of this pass so far. With priorities 0, 0.5 and 0.5 in document order, the
        // second replaces the first and the third does not replace the second. A sole match is
        // taken without reading its priority.
        TListedTemplate* Best = nullptr;
        for (TListedTemplate& Listed : FTemplateList) {
            if (!InPass(Pass, Listed.Kind) || Listed.Mode != mode || !ListedMatches(Listed, node))
                continue;
            // A later template replaces the first only with a strictly
            // greater priority: no default priorities by pattern.
            if (!Best || PriorityOf(Listed) > PriorityOf(*Best))
                Best = &Listed;
        }
        if (Best)
            return Best->Template;
    }
    return nullptr;
}

// Built-in templates are decided by node kind, without reading their match text. Other kinds go
// through the compiled pattern. The node must not be null, as its kind is read first.
bool TxslTransformer::TemplateMatches(TxslTemplate* T, IxNode* node)
{
    TxNodeType Kind = node->GetNodeType();
    switch (T->TemplateType()) {
    case xtBuildInRoot:
        return Kind == xnRoot;
    case xtBuildInAnyElement:
        return Kind == xnElement;
    case xtBuildInAnyText:
        return Kind == xnText;
    case xtBuildInAnyAttribute:
        return Kind == xnAttribute;
    case xtBuildInAnyComment:
        return Kind == xnComment;
    case xtBuildInAnyProcessingInstruction:
        return Kind == xnProcessingInstruction;
    default:
        return MatchPattern(node, T->Match());
    }
}

// One "|"-separated part of a pattern, decided once per pattern text.
struct TxslPatternPart
{
    enum TKind { pkRoot, pkElement, pkAttribute, pkName, pkAttributeName, pkNodeTest, pkPath } Kind = pkPath;
    std::string Text;      // the part as written, trimmed
    std::string Expanded;  // pkName: the extended name; pkAttributeName: the QName
    std::string Local;     // pkName: the local name it ends with
    // Four places, because "node()" is the test with the most kinds; a test with more would need a
    // larger array.
    TxNodeType Tests[4] = {};
    int TestCount = 0;     // pkNodeTest: the kinds it matches
    bool Climb = false;    // pkPath: several steps, tried from further ancestors
};

struct TxslPattern
{
    std::vector<TxslPatternPart> Parts;
};

// Compiles a pattern once per text. The pattern is held through a pointer so that its address
// stays the same when others are added: the entries of FTemplateList keep that address. FPatterns
// must therefore not be cleared without also resetting FTemplatesListed, as Run, Clear and
// BeforeLoad do.
const TxslPattern& TxslTransformer::CompiledPattern(std::string_view pattern)
{
    auto It = FPatterns.find(pattern);
    if (It != FPatterns.end())
        return *It->second;
    auto Compiled = std::make_unique<TxslPattern>();
    std::size_t Start = 0;
    while (Start <= pattern.size()) {
        const std::size_t End = AlternativeEnd(pattern, Start);
        TxslPatternPart P;
        P.Text = Trim(pattern.substr(Start, End - Start));
        Start = End + 1;
        if (P.Text == "/")
            P.Kind = TxslPatternPart::pkRoot;
        else if (P.Text == "*")
            P.Kind = TxslPatternPart::pkElement;
        else if (P.Text == "@*")
            P.Kind = TxslPatternPart::pkAttribute;
        else {
            // A spelling for comparison alone, in lower case and without spaces, so that "Text( )"
            // is recognized as "text()". The part keeps its text as written, because names in a
            // path are sensitive to case.
            std::string Test;
            for (char C : LowerCase(P.Text))
                if (C != ' ')
                    Test += C;
            auto Kinds = [&P](std::initializer_list<TxNodeType> List) {
                P.Kind = TxslPatternPart::pkNodeTest;
                for (TxNodeType K : List)
                    P.Tests[P.TestCount++] = K;
            };
            // The root and attributes are not among these kinds, so "node()" as a pattern matches
            // neither of them.
            if (Test == "node()")
                Kinds({xnElement, xnText, xnProcessingInstruction, xnComment});
            else if (Test == "text()")
                Kinds({xnText});
            else if (Test == "processing-instruction()")
                Kinds({xnProcessingInstruction});
            else if (Test == "comment()")
                Kinds({xnComment});
            else {
                P.Kind = TxslPatternPart::pkPath;
                // Whatever is not a simple test is kept as a path, together with the expanded name
                // that MatchPatternPart compares before it evaluates anything.
                P.Climb = HasSeveralSteps(P.Text);
                P.Expanded = ExpandQName(P.Text);
                std::size_t Slash = P.Expanded.rfind('/');
                P.Local = Slash == std::string::npos ? P.Expanded : P.Expanded.substr(Slash + 1);
            }
        }
        Compiled->Parts.push_back(std::move(P));
    }
    return *FPatterns.emplace(std::string(pattern), std::move(Compiled)).first->second;
}

bool TxslTransformer::ListedMatches(TListedTemplate& Listed, IxNode* node)
{
    if (Listed.Kind != xtRegular && Listed.Kind != xtImported)
        return TemplateMatches(Listed.Template, node);
    // A template that has a name but no match text is never picked for a node; it has to be
    // called.
    if (Listed.Match.empty() || !node)
        return false;
    // Looked up on first use and kept with the list entry, which spares a search by pattern text
    // for each node tried.
    if (!Listed.Pattern)
        Listed.Pattern = &CompiledPattern(Listed.Match);
    for (const TxslPatternPart& Part : Listed.Pattern->Parts)
        if (MatchPatternPart(node, Part))
            return true;
    return false;
}

bool TxslTransformer::MatchPattern(IxNode* node, std::string_view pattern)
{
    if (pattern.empty() || !node)
        return false;
    return MatchPattern(node, CompiledPattern(pattern));
}

bool TxslTransformer::MatchPattern(IxNode* node, const TxslPattern& pattern)
{
    if (!node)
        return false;
    for (const TxslPatternPart& Part : pattern.Parts)
        if (MatchPatternPart(node, Part))
            return true;
    return false;
}

bool TxslTransformer::MatchPatternPart(IxNode* node, const TxslPatternPart& part)
{
    TxNodeType Kind = node->GetNodeType();
    switch (part.Kind) {
    case TxslPatternPart::pkRoot:
        return Kind == xnRoot;
    case TxslPatternPart::pkElement:
        return Kind == xnElement;
    case TxslPatternPart::pkAttribute:
        return Kind == xnAttribute;
    case TxslPatternPart::pkNodeTest:
        return std::find(part.Tests, part.Tests + part.TestCount, Kind) != part.Tests + part.TestCount;
    default:
        break;
    }
    // A name: the element's extended name (its local name compared first,
    // as the namespace look-up walks the ancestors) or "@" and the
    // attribute's QName.
    if (Kind == xnElement && !part.Local.empty()) {
        std::string_view QName = static_cast<TxmlItem*>(node->GetNodeObject())->QName();
        std::size_t Colon = QName.find(':');
        std::string_view Local = Colon == std::string_view::npos ? QName : QName.substr(Colon + 1);
        if (Local == part.Local && node->GetExtendedName() == part.Expanded)
            return true;
    }
    // An attribute is compared by its name as written: the part "@id" matches an attribute called
    // "id". Longer patterns on attributes are evaluated below.
    if (Kind == xnAttribute && part.Text.size() > 1 && part.Text[0] == '@' &&
        std::string_view(part.Text).substr(1) == node->GetQName())
        return true;
    if (IsPlainName(part.Text) && Kind != xnAttribute)
        return false;  // a name that did not match above matches nothing else
    // What remains is evaluated from an ancestor, so a node without a parent cannot match here.
    // The root node is matched by "/" above.
    IxNode* Parent = node->GetParentNode();
    if (!Parent)
        return false;
    // The node matches if the expression, evaluated from a context, selects it. For
    // "chapter/title" and a title in a chapter, the chapter as context finds no chapter below
    // itself; the chapter's parent as context does find the title, so the second round matches.
    std::string Expression = Kind == xnAttribute ? "." + part.Text : part.Text;
    // A pattern of several steps may match from any ancestor (chapter/title
    // is tried from the title's parent, then from its grandparent...);
    // one step decides at the parent.
    for (IxNode* Context = Parent; Context; Context = part.Climb ? Context->GetParentNode() : nullptr) {
        // Nothing of a test stays held: a pattern is tried for every node.
        TxPathHoldScope Held;
        Variant V = EvaluateExpression(Expression, Context, 0, 0);
        if (TxmlNodeSet* Set = VarAsNodeSet(V); Set && Set->HasNode(node))
            return true;
    }
    return false;
}

// Prefixes are resolved with the declarations of the stylesheet's root element. A name without
// prefix, or with one that is not declared there, comes back as it was.
std::string TxslTransformer::ExpandQName(std::string_view qname) const
{
    std::size_t Colon = qname.find(':');
    TxslTransform* R = Root();
    if (Colon == std::string_view::npos || !R)
        return std::string(qname);
    std::string Uri = R->FindNameSpaceURI(qname.substr(0, Colon), true);
    if (Uri.empty())
        return std::string(qname);
    return BuildExtendedName(Uri, qname.substr(Colon + 1));
}

// ---------------------------------------------------------------- template bodies

void TxslTransformer::ProduceChildren(TxmlItem* item, bool ElementsAndTextOnly)
{
    for (int I = 0; I < item->NodeCount(); ++I) {
        TxmlBase* Child = item->Nodes(I);
        // Nodes counts attributes together with the content, and those of an instruction are its
        // parameters, not output.
        if (Child->ListKind() == TxmlListKind::Attribute)
            continue;
        // Drops comments and processing instructions from an instruction's body, so notes written
        // between instructions do not reach the result.
        if (ElementsAndTextOnly && Child->ListKind() != TxmlListKind::Element &&
            Child->GetNodeType() != xnText)
            continue;
        ProduceNode(Child);
    }
}

namespace {

// A text of whitespace alone is written only where xml:space keeps it;
// false for another text. Apart from ProduceNode, whose frame stays on the
// stack while the templates that its instruction runs do.
[[gnu::noinline]] bool ProduceWhiteSpace(IxNode* node, TxslProducer* Producer)
{
    if (!Trim(node->GetAsString()).empty())
        return false;
    TxmlItem* Parent = ItemOf(node->GetParentNode());
    if (Parent && SameText(Parent->GetAttribute("xml:space", ""), "preserve"))
        Producer->ProduceXSLNode(node);
    // True whether the text was written or dropped: either way the caller has nothing more to do
    // with it.
    return true;
}

} // namespace

// Handles one node of a template body. A known instruction runs its Process, and its children
// follow if ProcessChildren says so. An unknown element with the "xsl" prefix goes to the
// fallback, one with an extension prefix to XslExtensions, and anything else is written to the
// producer as it stands, followed by its children.
void TxslTransformer::ProduceNode(IxNode* node)
{
    // Each level of a body (an instruction, the templates it runs) takes
    // stack of its own; literal elements nest in ProduceLiteralChildren's
    // frames instead.
    if (StackLow(TStackReserve::Outer))
        RaiseNesting(CurrentTemplate());
    FBudget.Step(*this);
    TxslProducer* Producer = CurrentProducer();
    TxNodeType Kind = node->GetNodeType();
    if (Kind == xnText && ProduceWhiteSpace(node, Producer))
        return;
    TxmlBase* Object = node->GetNodeObject();
    if (Tracing())
        TraceProduce(node, Kind, Object);

    // The position to return to is saved before the node writes anything. TPop restores it on each
    // way out, an exception included, and on the producer captured above, so push and pop stay
    // paired even if an instruction changes the current producer.
    Producer->PushPosition();
    struct TPop
    {
        TxslTransformer* Owner;
        TxslProducer* Producer;
        ~TPop() { Producer->PopPosition(); }
    } Pop{this, Producer};

    if (auto* Item = NodeAs<TxslItem>(Object)) {
        // What the instruction's expressions build is held until it is done
        // (a selection while the templates it applies run).
        TxPathHoldScope Held;
        Item->Process(*this);
        if (Item->ProcessChildren())
            ProduceChildren(Item, true);
        return;
    }
    if (Kind == xnElement) {
        auto* Element = static_cast<TxmlItem*>(Object);
        const std::string_view Prefix = ExtractNameSpaceIDView(Element->QName());
        if (Prefix == "xsl")
            UnrecognizedInstruction(node);
        else if (!Prefix.empty() && IsExtensionElement(Element)) {
            if (!XslExtensions || !XslExtensions->OnElement(this, Element))
                UnrecognizedInstruction(node);
        }
        else
            Producer->ProduceXSLNode(node);
    }
    else
        Producer->ProduceXSLNode(node);
    ProduceLiteralChildren(node);
}

// Called while tracing is on. Instructions of the quiet classes, and of classes derived from them
// such as a param from a variable, leave no line here; other elements and other node kinds do.
void TxslTransformer::TraceProduce(IxNode* node, TxNodeType Kind, TxmlBase* Object)
{
    static constexpr const TClassInfo* Quiet[] = {
        &TxslWithParam::ClassInfo, &TxslVariable::ClassInfo, &TxslApplyTemplates::ClassInfo,
        &TxslCallTemplate::ClassInfo, &TxslForEach::ClassInfo, &TxslChoose::ClassInfo, &TxslIf::ClassInfo,
        &TxslValueOf::ClassInfo, &TxslText::ClassInfo, &TxslSort::ClassInfo, &TxslCopy::ClassInfo,
        &TxslDocumentElement::ClassInfo};
    if (Kind == xnElement)
        for (const TClassInfo* Class : Quiet)
            if (IsInstanceOf(Object, Class))
                return;
    Trace(Format("ProduceNode %s", {NodeDescription(node)}));
}

// Tells whether an element can be opened in ProduceLiteralChildren without a call. Object is set
// for elements and left as it was for other nodes, so it may be read only after a true result.
bool TxslTransformer::IsPlainLiteral(IxNode* node, TxmlBase*& Object)
{
    if (node->GetNodeType() != xnElement)
        return false;
    Object = node->GetNodeObject();
    if (NodeAs<TxslItem>(Object))
        return false;
    const std::string_view Prefix = ExtractNameSpaceIDView(static_cast<TxmlItem*>(Object)->QName());
    // These tests must agree with those of ProduceNode. If they differed, an element would be
    // written as a literal inside another literal but treated as an instruction directly in a
    // template.
    return Prefix.empty() || (Prefix != "xsl" && !IsExtensionElement(static_cast<TxmlItem*>(Object)));
}

void TxslTransformer::ProduceLiteralChildren(IxNode* node)
{
    // What ProduceNode does for each child, except that a literal element
    // child is opened here and its children walked in turn, as a frame of
    // FLiteralFrames rather than a call: a result nests as deep as its
    // stylesheet's literal elements, and stack that deep is memory touched
    // (and faulted in at first) for every level.
    const std::size_t Base = FLiteralFrames.size();
    // The first frame stands for the node itself and has no producer, because its caller has saved
    // a position already and will restore it. Base marks where this call's frames begin: an
    // instruction among the children can lead back here, and the inner call must leave the outer
    // frames alone.
    FLiteralFrames.push_back({node, nullptr, 0, node->GetNodeCount()});
    try {
        while (FLiteralFrames.size() > Base) {
            TLiteralFrame& Top = FLiteralFrames.back();
            // All children are done: the frame goes, and the position is restored on the producer
            // that saved it. The frame is removed first, so a failure while restoring does not
            // restore it twice.
            if (Top.Next >= Top.Count) {
                TxslProducer* Opened = Top.Producer;
                FLiteralFrames.pop_back();
                if (Opened)
                    Opened->PopPosition();
                continue;
            }
            // Next is advanced before the child is handled. ProduceNode may add frames and move
            // the list, after which Top must not be used; each round therefore fetches it again.
            IxNode* Child = Top.Node->getxNodeItem(Top.Next++);
            if (!Child || Child->GetNodeType() == xnAttribute)
                continue;
            TxmlBase* Object = nullptr;
            if (!IsPlainLiteral(Child, Object)) {
                ProduceNode(Child);
                continue;
            }
            // A literal element is a step of the run as any body node is.
            FBudget.Step(*this);
            if (Tracing())
                TraceProduce(Child, xnElement, Object);
            TxslProducer* Producer = CurrentProducer();
            if (Top.Next == Top.Count) {
                // The last child: the position its parent goes back to
                // when it ends is the one to go back to when this one
                // ends, and nothing comes in between. It takes its
                // parent's frame, without a position of its own, so that
                // a chain of elements takes one frame.
                Top.Node = Child;
                Top.Next = 0;
                Top.Count = 0;
                Producer->ProduceXSLNode(Child);
            } else {
                Producer->PushPosition();
                FLiteralFrames.push_back({Child, Producer, 0, 0});
                Producer->ProduceXSLNode(Child);
            }
            // Read once the element has been written, and through back(), since adding a frame may
            // have moved the one Top referred to. Until then the count is 0. In both branches the
            // last frame is now the child's.
            FLiteralFrames.back().Count = Child->GetNodeCount();
        }
    }
    catch (...) {
        // The positions of the elements still open go back as ProduceNode's
        // would.
        while (FLiteralFrames.size() > Base) {
            TxslProducer* Opened = FLiteralFrames.back().Producer;
            FLiteralFrames.pop_back();
            if (Opened)
                Opened->PopPosition();
        }
        throw;
    }
}

// Returns only if the current template has a fallback and it was run. Otherwise it raises, which
// ends the transformation unless a caller catches it.
void TxslTransformer::UnrecognizedInstruction(IxNode* node)
{
    if (TxslTemplate* T = CurrentTemplate())
        if (TxslFallback* F = T->Fallback()) {
            F->RunFallback(*this);
            return;
        }
    RaiseUnrecognized(node);
}

void TxslTransformer::RaiseUnrecognized(IxNode* node)
{
    throw Exception(Format("unrecognized xsl instruction %s", {node->GetQName()}));
}

bool TxslTransformer::IsExtensionElement(TxmlItem* item)
{
    const std::string_view Prefix = ExtractNameSpaceIDView(item->QName());
    if (Prefix.empty())
        return false;
    // The prefixes are read from the root element and split at first need, then kept. While the
    // attribute is missing or empty nothing is kept, and the answer is false without a list.
    if (!fExtensions) {
        TxslTransform* R = Root();
        std::string Attribute = R ? R->GetAttribute("extension-element-prefixes", "") : std::string();
        if (Attribute.empty())
            return false;
        fExtensions = std::make_unique<std::vector<std::string>>(SplitAtSpaces(Attribute));
    }
    for (const std::string& P : *fExtensions)
        if (AnsiSameText(P, Prefix))
            return true;
    return false;
}

// Entries take the forms "*", "name", "p:*" and "p:name". An entry without prefix compares the
// local name alone, in whatever namespace the element is.
bool TxslTransformer::ListMatches(const std::vector<std::string>& List, TxmlItem* element) const
{
    TxslTransform* R = Root();
    for (const std::string& Entry : List) {
        std::string_view Test = Entry;
        std::size_t Colon = Entry.find(':');
        if (Colon != std::string::npos) {
            // Compared by namespace address and not by prefix: "p:item" covers an element written
            // "q:item" if both prefixes stand for the same address.
            if (!R || R->FindNameSpaceURI(Entry.substr(0, Colon), true) != element->NameSpaceURI())
                continue;
            Test = std::string_view(Entry).substr(Colon + 1);
        }
        if (Test == "*" || Test == element->LocalName())
            return true;
    }
    return false;
}

bool TxslTransformer::IsStripped(TxmlItem* element)
{
    if (!element)
        return false;
    // Preserving is asked first and wins, so strip "*" with preserve "pre" strips all elements but
    // pre. Without a strip list nothing is stripped.
    if (fPreserves && ListMatches(*fPreserves, element))
        return false;
    return fStrips && ListMatches(*fStrips, element);
}

// The exception is what stops the run: it passes through the instructions up to Run, which cleans
// up and lets it go on to the caller. Without terminate the call has no effect.
void TxslTransformer::TerminateByMessage(std::string_view text, bool terminate)
{
    if (terminate)
        throw Exception(text.empty() ? std::string_view("XSLT terminate by message") : text);
}

// Spaces around a name do not count: "b" is found in "a | b". The comparison is sensitive to case,
// and an empty name is found in an empty list, whose one part is empty.
bool TxslTransformer::InNameList(std::string_view name, std::string_view list)
{
    std::size_t Start = 0;
    while (Start <= list.size()) {
        std::size_t End = list.find('|', Start);
        if (End == std::string_view::npos)
            End = list.size();
        if (Trim(list.substr(Start, End - Start)) == name)
            return true;
        Start = End + 1;
    }
    return false;
}

// ---------------------------------------------------------------- expressions

std::unique_ptr<TxmlPath> TxslTransformer::NewPath(IxNode* node, std::int32_t position, std::int32_t last)
{
    auto Path = std::make_unique<TxmlPath>(node, position, last);
    // The query object asks back through these handlers for what it cannot know itself: functions,
    // variables and namespace prefixes of the stylesheet. They are bound to this transformer, so a
    // path must not outlive it.
    Path->OnRequestFunction = TRequestFunction(this, &TxslTransformer::PathFunction);
    Path->OnRequestVariable = TRequestVariable(this, &TxslTransformer::PathVariable);
    Path->OnVariableValue = TxmlPathVariableValueEvent(this, &TxslTransformer::PathVariableValue);
    Path->OnFloatError = TFloatErrorEvent(this, &TxslTransformer::PathFloatError);
    Path->OnExpandQName = TxmlPathExpandQNameEvent(this, &TxslTransformer::PathExpandQName);
    return Path;
}

std::unique_ptr<TxmlPath> TxslTransformer::CurrentPath()
{
    return NewPath(CurrentNode(), CurrentPosition(), CurrentLast());
}

// One entry per expression text, created empty and filled at first use. Callers keep the reference
// while they evaluate, and that may add entries for other texts, so the container must leave
// existing entries where they are.
TxslTransformer::TCachedPath& TxslTransformer::CachedPath(std::string_view text)
{
    auto Found = FPaths.find(text);
    if (Found == FPaths.end())
        Found = FPaths.emplace(std::string(text), TCachedPath()).first;
    return Found->second;
}

bool TxslTransformer::SelectNodes(std::string_view text, IxNode* node, std::int32_t position, std::int32_t last,
                                  TxmlNodeSet& Dest)
{
    return SelectNodes(CachedPath(text), text, node, position, last, Dest);
}

bool TxslTransformer::SelectNodes(TCachedPath& Entry, std::string_view text, IxNode* node, std::int32_t position,
                                  std::int32_t last, TxmlNodeSet& Dest)
{
    // False leaves Dest as it was and tells the caller to evaluate the expression the general way.
    // It is returned when this text is being evaluated already, or when it is no path that selects
    // nodes.
    if (Entry.Busy)
        return false;
    if (!Entry.Path) {
        std::unique_ptr<TxmlPath> Path = NewPath(nullptr, 0, 0);
        Path->SetPredictat(text);
        // The path goes into the entry once it is prepared. A text that cannot be read raises
        // here, leaves the entry empty, and raises again at the next use instead of running half
        // built.
        Path->Prepare();
        Entry.Path = std::move(Path);
    }
    if (!Entry.Path->IsNodePath())
        return false;
    // Variables and functions in the expression can lead back to the same text, and one query
    // object cannot serve two evaluations at a time. The flag must come down on an exception too,
    // or the text would count as busy for the rest of the run.
    Entry.Busy = true;
    try {
        TxPathHoldScope Held;
        Entry.Path->RunInto(node, position, last, Dest);
    }
    catch (...) {
        Entry.Busy = false;
        throw;
    }
    Entry.Busy = false;
    return true;
}

TxslTransformer::TSelection::TSelection(TxslTransformer& Owner) : FOwner(Owner)
{
    // Node sets are reused as a stack: FSelectionDepth of them are in use and the rest wait with
    // their memory. Each set is held by pointer, so it stays in place when the list grows.
    // Selections must end in the reverse order of their creation, which scoped objects do.
    if (FOwner.FSelectionDepth == FOwner.FSelections.size())
        FOwner.FSelections.push_back(std::make_unique<TxmlNodeSet>(xcmExtendedName));
    FNodes = FOwner.FSelections[FOwner.FSelectionDepth++].get();
    FNodes->Clear();
    // The settings are put back each time, since the last user of this set may have changed them.
    FNodes->SetCompareName(xcmExtendedName);
    FNodes->SetMode(xsChild);
}

TxslTransformer::TSelection::~TSelection()
{
    // Emptied now, so that the nodes are released when the selection ends and not when the set is
    // next used.
    FNodes->Clear();
    --FOwner.FSelectionDepth;
}

void TxslTransformer::HoldResult(const TxmlNodeSet& Set)
{
    // What the evaluation built on its way went with it; its value stays
    // with the instruction that asked for it (a selection while the
    // templates it applies run). A text is charged where it is kept.
    XPathHoldNodes(static_cast<std::size_t>(Set.Count()));
}

Variant TxslTransformer::EvaluateExpression(std::string_view text, IxNode* node, std::int32_t position,
                                            std::int32_t last)
{
    return EvaluateExpression(CachedPath(text), text, node, position, last);
}

Variant TxslTransformer::EvaluateExpression(TCachedPath& Entry, std::string_view text, IxNode* node,
                                            std::int32_t position, std::int32_t last, bool TruthOnly)
{
    if (Entry.Busy) {
        // The same text met again while it is being evaluated: its own object.
        std::unique_ptr<TxmlPath> Path = NewPath(node, position, last);
        {
            TxPathHoldScope Held;
            Path->Execute(text);
        }
        // TruthOnly is not passed on here, so the result is the full value. That fits
        // GetValueAsBoolean, which converts whatever it receives.
        return Path->TakeResult();
    }
    if (!Entry.Path) {
        // Prepared without a node: the context comes with each Run, so one object serves this text
        // for all nodes.
        std::unique_ptr<TxmlPath> Path = NewPath(nullptr, 0, 0);
        Path->SetPredictat(text);
        Path->Prepare();
        Entry.Path = std::move(Path);
    }
    Entry.Busy = true;
    // Only for this run: the entry serves selections too.
    Entry.Path->SetTruthOnly(TruthOnly);
    try {
        TxPathHoldScope Held;
        Entry.Path->Run(node, position, last);
    }
    catch (...) {
        // Both marks are undone before the exception goes on. A TruthOnly left set would make the
        // next full evaluation of this text answer with less than its value.
        Entry.Path->SetTruthOnly(false);
        Entry.Busy = false;
        throw;
    }
    Entry.Path->SetTruthOnly(false);
    Entry.Busy = false;
    if (TruthOnly)
        return Variant(Entry.Path->TakeTruth());
    Variant V = Entry.Path->TakeResult();
    Entry.Path->_ToResult(V);  // the same checks as an Execute of the text
    return V;
}

bool TxslTransformer::PathVariable(TObject*, const std::string& Ident, Variant& Value)
{
    return ResolveVariable(Ident, Value);
}

bool TxslTransformer::PathFunction(TObject* Sender, const std::string& Ident, int iArgCount,
                                   std::vector<Variant>& iArgs, Variant& Value)
{
    return CallXslFunction(Sender, Ident, iArgCount, iArgs, Value);
}

// A floating-point error inside an expression does not stop the transformation: the value is
// replaced by the infinity text of the decimal format found, or by the default one.
void TxslTransformer::PathFloatError(TObject*, Variant& value)
{
    TxslDecimalFormat* Format = FindDecimalFormat("");
    value = Variant(Format ? Format->infinity() : TxslDecimalFormat::DefaultInfinity());
}

// Changes the name in place. A name without prefix is left alone, and one with a prefix is rebuilt
// from the address that the stylesheet's root element binds to it.
void TxslTransformer::PathExpandQName(TObject*, std::string& qname)
{
    std::size_t Colon = qname.find(':');
    TxslTransform* R = Root();
    if (Colon == std::string::npos || !R)
        return;
    std::string Uri = R->FindNameSpaceURI(qname.substr(0, Colon), true);
    qname = BuildExtendedName(Uri, qname.substr(Colon + 1));
}

Variant TxslTransformer::GetValueAsVariant(std::string_view text)
{
    return GetValueAsVariant(CachedPath(text), text);
}

namespace {

// Sorts a text into the forms that need no query object. Constant is filled if the text turns out
// to be constant.
TxslCachedPath::TForm FormOf(std::string_view text, Variant& Constant)
{
    if (text == ".")
        return TxslCachedPath::fmDot;
    if (TExpression::EvalConstantExpression(text, Constant))
        return TxslCachedPath::fmConstant;
    auto IsNameChar = [](char C, bool Hyphen) {
        return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '_' ||
               (Hyphen && C == '-');
    };
    // A single name after the sign and nothing else: "$total" is a variable and "@id" an
    // attribute, while "@x:id", "@*" and "$a/b" contain other characters and are left to the
    // query. The first character may not be a hyphen.
    if (text.size() >= 2 && (text[0] == '$' || text[0] == '@') && IsNameChar(text[1], false) &&
        std::all_of(text.begin() + 2, text.end(), [&](char C) { return IsNameChar(C, true); }))
        return text[0] == '@' ? TxslCachedPath::fmAttribute : TxslCachedPath::fmVariable;
    return TxslCachedPath::fmQuery;
}

} // namespace

Variant TxslTransformer::GetValueAsVariant(TCachedPath& Entry, std::string_view text, bool TruthOnly)
{
    // A text that fails as a constant (an open string) is read again, and
    // fails again, at each use.
    if (Entry.Form == TCachedPath::fmUnknown)
        Entry.Form = FormOf(text, Entry.Constant);
    // The simple forms are answered straight from the current context, without building or running
    // a path. They give their full value even if TruthOnly is set; the caller's conversion makes a
    // truth of it.
    switch (Entry.Form) {
    case TCachedPath::fmDot: {
        Variant V;
        VarFromNodeSet(V)->AddNode(CurrentNode());
        return V;
    }
    case TCachedPath::fmConstant:
        return Entry.Constant;
    case TCachedPath::fmAttribute: {
        // The set stays empty when the current node is not an element or lacks the attribute, so a
        // missing attribute reads as an empty selection and raises nothing.
        Variant V;
        TxmlNodeSet* Set = VarFromNodeSet(V);
        if (TxmlItem* Element = ItemOf(CurrentNode()))
            if (TxmlAttribute* A = Element->getAttByName(text.substr(1)))
                Set->AddNode(A);
        return V;
    }
    case TCachedPath::fmVariable: {
        const std::string Name(text.substr(1));
        Variant V;
        // An unknown variable is an error, not an empty value. The message names the running
        // template, or says that there is none, as during the computing of top-level variables.
        if (!ResolveVariable(Name, V)) {
            TxslTemplate* T = CurrentTemplate();
            throw Exception(Format("Variable %s not found template %s", {Name, T ? T->Name() : "<no template>"}));
        }
        return V;
    }
    default:
        break;
    }
    try {
        return EvaluateExpression(Entry, text, CurrentNode(), CurrentPosition(), CurrentLast(), TruthOnly);
    }
    catch (const Exception& E) {
        // Caught for the trace alone, which records the node and the text that failed; the
        // exception goes on unchanged.
        if (Tracing())
            Trace(Format("GetValueAsVariant %s(%s) = Exception %s", {NodeDescription(CurrentNode()), text, E.Message()}));
        throw;
    }
}

// The value is converted at once: nothing of the evaluation stays held (a
// text is charged where it is kept; a truth holds nothing).
std::string TxslTransformer::GetValueAsString(std::string_view text)
{
    TxPathHoldScope Held;
    Variant V = GetValueAsVariant(text);
    // A text is handed on, not copied.
    if (std::string* Text = V.UnicodeText())
        return std::move(*Text);
    return XPathString(V);
}

double TxslTransformer::GetValueAsFloat(std::string_view text)
{
    TxPathHoldScope Held;
    return XPathNumber(GetValueAsVariant(text));
}

bool TxslTransformer::GetValueAsBoolean(std::string_view text)
{
    // A test that is a path asks for one node of it, not all.
    return XPathBoolean(GetValueAsVariant(CachedPath(text), text, /*TruthOnly=*/true));
}

std::string TxslTransformer::ExpandAttributeValue(std::string_view text)
{
    std::string Result;
    std::size_t Pos = 0;
    for (;;) {
        // In "item-{@id}.html" the braces are at 5 and 9. With an id of 7 the result grows from
        // "item-" to "item-7", Pos becomes 10, and ".html" is added after the loop. An opening
        // brace that nothing closes ends the loop and is copied as text with the rest.
        std::size_t Open = text.find('{', Pos);
        if (Open == std::string_view::npos)
            break;
        std::size_t Close = ExpressionBraceEnd(text, Open);
        if (Close == std::string_view::npos)
            break;
        Result.append(text.substr(Pos, Open - Pos));
        std::string Value;
        {
            // What the expression built goes with it: the value is kept here.
            TxPathHoldScope Held;
            Value = GetValueAsString(text.substr(Open + 1, Close - Open - 1));
        }
        // The size is checked before the value is appended, so a result that is too long is
        // refused before it takes the memory.
        CheckText(Result.size() + Value.size());
        Result += Value;
        Pos = Close + 1;
    }
    Result.append(text.substr(Pos));
    return Result;
}

// ---------------------------------------------------------------- trace

void TxslTransformer::Trace(std::string_view text)
{
    // Two spaces per level of FTraceDepth, so depth 3 indents by 6. A negative depth counts as 0,
    // since a negative count turned into a size would ask for an enormous string.
    if (OnTrace)
        OnTrace(this, std::string(static_cast<std::size_t>(std::max(FTraceDepth, 0)) * 2, ' ') + std::string(text));
}

std::string TxslTransformer::NodeDescription(IxNode* node)
{
    if (!node)
        return {};
    TxNodeType Kind = node->GetNodeType();
    std::string Result(NodeKindNames[Kind]);
    if (Kind == xnElement || Kind == xnAttribute)
        return Result + "." + node->GetQName();
    if (Kind == xnText) {
        // At most 20 UTF-16 units of the text, with control characters such as line ends turned
        // into spaces, so that a description stays short and on one line.
        std::string Text = Utf16Copy(node->GetAsString(), 0, 20);
        for (char& C : Text)
            if (static_cast<unsigned char>(C) < 32)
                C = ' ';
        Result += Text;
    }
    return Result;
}

std::string TxslTransformer::VariantDescription(const Variant& value)
{
    if (VarIsStr(value))
        return "String";
    // Asked before the numeric test, so that a truth value is described as one even where that
    // test would accept it too.
    if (value.VarType() == varBoolean)
        return "Bool";
    if (VarIsNumeric(value))
        return "Number";
    if (TxmlNodeSet* Set = VarAsNodeSet(value))
        return Format("NodeSet (%d)", {Set->Count()});
    return Format("Unknown(%d)", {static_cast<int>(value.VarType())});
}

std::string TxslTransformer::FloatToText(double value)
{
    return FloatToStr(value, XPathFormatSettings());
}

// ---------------------------------------------------------------- look-ups

namespace {

// Finds the first direct child of the root that is a T, or derived from it, and has exactly this
// attribute value. Merged items are appended after a stylesheet's own, so its own named template
// is found before an included one of the same name.
template <class T>
T* FindChild(TxslTransform* R, std::string_view Attribute, std::string_view Value)
{
    if (!R)
        return nullptr;
    for (int I = 0; I < R->Count(); ++I)
        if (auto* Item = NodeAs<T>(R->Items(I)); Item && Item->GetAttribute(Attribute, "") == Value)
            return Item;
    return nullptr;
}

} // namespace

TxslTemplate* TxslTransformer::FindNamedTemplate(std::string_view name) const
{
    return FindChild<TxslTemplate>(Root(), "name", name);
}

TxslAttribute* TxslTransformer::FindNamedAttribute(std::string_view name) const
{
    return FindChild<TxslAttribute>(Root(), "name", name);
}

TxslAttributeSet* TxslTransformer::FindAttributeSet(std::string_view name) const
{
    return FindChild<TxslAttributeSet>(Root(), "name", name);
}

TxslKey* TxslTransformer::FindKey(std::string_view name) const
{
    return FindChild<TxslKey>(Root(), "name", name);
}

TxslDecimalFormat* TxslTransformer::FindDecimalFormat(std::string_view name) const
{
    return FindChild<TxslDecimalFormat>(Root(), "name", name);
}

// Rebuilds the look-ups at the first question after FRunSerial has changed. They are filled from
// const methods, and must go at each new run because they remember elements by address and the
// stylesheet may be edited between runs.
void TxslTransformer::RefreshLookups() const
{
    if (FLookupSerial == FRunSerial)
        return;
    FAliases.clear();
    FLiteralUris.clear();
    // Has to be emptied along with FLiteralUris, because its slots point at entries of that map.
    FLiteralRecent.fill({});
    if (TxslTransform* R = Root())
        for (int I = 0; I < R->Count(); ++I)
            if (auto* Alias = NodeAs<TxslNamespaceAlias>(R->Items(I)))
                FAliases.emplace_back(Alias->GetAttribute("stylesheet-prefix", ""),
                                      Alias->GetAttribute("result-prefix", ""));
    FLookupSerial = FRunSerial;
}

std::string TxslTransformer::NamespaceAlias(std::string_view prefix) const
{
    RefreshLookups();
    // The first declaration for a prefix wins. A prefix that has none stands for itself and is
    // returned unchanged.
    for (const auto& [Stylesheet, Result] : FAliases)
        if (Stylesheet == prefix)
            return Result;
    return std::string(prefix);
}

bool TxslTransformer::HasNamespaceAliases() const
{
    RefreshLookups();
    return !FAliases.empty();
}

// Remembers the namespace of a literal element, which is written once per node its template
// handles, to spare the walk up its ancestors. Source must not be null: an empty slot holds null
// as well and would pass for a hit without an entry behind it.
std::string TxslTransformer::LiteralNameSpaceURI(const TxmlItem* Source, std::string_view Prefix) const
{
    RefreshLookups();
    const auto Address = reinterpret_cast<std::uintptr_t>(Source);
    // The lowest address bits hardly differ between objects because of alignment, so they are
    // shifted away before a slot is picked. Two elements that share a slot merely displace each
    // other and are found again in the map.
    auto& Recent = FLiteralRecent[(Address >> 4 ^ Address >> 10) % FLiteralRecent.size()];
    if (Recent.first != Source) {
        auto [It, Added] = FLiteralUris.try_emplace(Source);
        if (Added)
            It->second = {std::string(Prefix), Source->FindNameSpaceURI(Prefix, true)};
        Recent = {Source, &It->second};
    }
    // An entry keeps one prefix per element, the first that was asked for. A question about
    // another prefix of the same element is answered by the full look-up and is not remembered.
    if (Recent.second->Prefix != Prefix)
        return Source->FindNameSpaceURI(Prefix, true);
    return Recent.second->Uri;
}

std::string TxslTransformer::GenerateId(IxNode* node)
{
    // Numbers follow the order of first request: three different nodes get 1, 2 and 3, and asking
    // for the first again gives 1. The new number is worked out before the insertion, so it is the
    // old size plus one; for a known node it is discarded.
    auto [It, Added] = FNodeIds.try_emplace(node, static_cast<std::int32_t>(FNodeIds.size() + 1));
    if (Added)
        FNodeIdHolds.emplace_back(node);  // the number stays this node's while the run lasts
    return IntToStr(It->second);
}
