#include "xpathnodes.h"

#include "xpath.h"

#include "xmldocument.h"
#include "xmlitem.h"

#include "fmtsettings.h"
#include "format.h"
#include "sysutils.h"
#include "ustring.h"
#include "variants.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <numeric>
#include <unordered_set>
#include <utility>

const std::string_view XPathAxisNames[XPathAxisCount] = {
    "child", "self", "parent", "descendant", "descendant-or-self", "ancestor", "ancestor-or-self", "preceding",
    "preceding-sibling", "following", "following-sibling", "attribute", "namespace"};

const std::string_view XPathTestNames[5] = {"", "node", "text", "comment", "processing-instruction"};

namespace {

// Below this many nodes a linear search answers "already there?" faster
// than a hash set costs to build.
constexpr std::size_t IndexThreshold = 16;

TNodeSetVariantType* GlbNodeSetVariantType = nullptr;
// XPath writes numbers with "." whatever the user's settings.
TFormatSettings* GlbXPathFormatSettings = nullptr;

void InitializeXPath()
{
    GlbNodeSetVariantType = new TNodeSetVariantType;
    GlbXPathFormatSettings = new TFormatSettings(EnglishUSFormatSettings());
    GlbXPathFormatSettings->DecimalSeparator = '.';
    GlbXPathFormatSettings->ThousandSeparator = ',';
}

void FinalizeXPath()
{
    delete std::exchange(GlbXPathFormatSettings, nullptr);
    delete std::exchange(GlbNodeSetVariantType, nullptr);
}

// The text after the last "/" of an extended name: the local name it must end with.
std::string_view LocalPartOfExtended(std::string_view Name)
{
    std::size_t Slash = Name.rfind('/');
    return Slash == std::string_view::npos ? Name : Name.substr(Slash + 1);
}

std::string_view LocalPart(std::string_view QName)
{
    std::size_t Colon = QName.find(':');
    return Colon == std::string_view::npos ? QName : QName.substr(Colon + 1);
}

// The index of Child among Parent's items.
int ItemIndex(IxNode* Parent, IxNode* Child)
{
    // A document mostly holds its top element alone: no look-up.
    if (Parent->GetNodeCount() == 1)
        return Parent->getxNodeItem(0) == Child ? 0 : -1;
    int I = Child->GetNodeIndex();
    if (I >= 0 && I < Parent->GetNodeCount() && Parent->getxNodeItem(I) == Child)
        return I;
    for (int J = 0, N = Parent->GetNodeCount(); J < N; ++J)
        if (Parent->getxNodeItem(J) == Child)
            return J;
    return -1;
}

// Whether a number text's value compares with X as Op asks.
bool NumberHolds(double A, double B, TVarOp Op)
{
    switch (Op) {
    case opCmpEQ:
        return A == B;
    case opCmpNE:
        return !(A == B);
    case opCmpLT:
        return A < B;
    case opCmpLE:
        return A <= B;
    case opCmpGT:
        return A > B;
    default:
        return A >= B;
    }
}

bool IsComparison(TVarOp Op)
{
    return Op == opCmpEQ || Op == opCmpNE || Op == opCmpLT || Op == opCmpLE || Op == opCmpGT || Op == opCmpGE;
}

bool IsNumberVariant(const Variant& V)
{
    return VarIsNumeric(V);
}

// "<" seen from the other side is ">", and so on.
TVarOp Mirrored(TVarOp Op)
{
    switch (Op) {
    case opCmpLT:
        return opCmpGT;
    case opCmpLE:
        return opCmpGE;
    case opCmpGT:
        return opCmpLT;
    case opCmpGE:
        return opCmpLE;
    default:
        return Op;
    }
}

// Asks the processor for the whole element, to its last byte: one that
// does not start a cache line reaches into one line more than its size fills
// (fetching only the name and child list made the descendant walk slower).
void PrefetchNode(const TxmlItem* Item)
{
    const char* Bytes = reinterpret_cast<const char*>(Item);
    for (std::size_t Line = 0; Line < sizeof(TxmlItem); Line += 64)
        __builtin_prefetch(Bytes + Line);
    __builtin_prefetch(Bytes + sizeof(TxmlItem) - 1);
}

bool IsContainerNode(IxNode* Node)
{
    TxNodeType T = Node->GetNodeType();
    return T == xnRoot || T == xnFragment || T == xnElement;
}

void CopyTree(IxNode* Node, TxmlBase* Parent, bool WithNameSpace)
{
    XmlCheckWalkDepth(*Node, "copié");
    std::string Local(LocalPart(Node->GetQName()));
    TxmlItem* Copy = WithNameSpace && !Node->GetNameSpaceURI().empty()
                         ? new TxmlItem(Parent, Local, Node->GetNameSpaceURI(), "")
                         : new TxmlItem(Parent, Local);
    Copy->SetText(Node->GetNodeValue());
    for (int I = 0, N = Node->GetNodeCount(); I < N; ++I) {
        IxNode* Item = Node->getxNodeItem(I);
        if (Item && IsContainerNode(Item))
            CopyTree(Item, Copy, WithNameSpace);
    }
}

} // namespace

const TUnit UnitXPath = {"xpath", &InitializeXPath, &FinalizeXPath, {&UnitVariants}};

// ---------------------------------------------------------------- TxmlNodeSet

TxmlNodeSet::TxmlNodeSet(TxCompareName iCompareName) : fCompareName(iCompareName) {}

TxmlNodeSet::~TxmlNodeSet() = default;

void TxmlNodeSet::BuildIndex() const
{
    Own();
    FIndex.clear();
    FIndex.reserve((FItems.size() + FTop.size()) * 2);
    for (const auto& N : FItems)
        FIndex.insert(N.Get());
    for (const auto& N : FTop)
        FIndex.insert(N.Get());
    FIndexed = true;
}

bool TxmlNodeSet::HasNode(IxNode* node) const
{
    Own();
    if (!FIndexed && FItems.size() + FTop.size() > IndexThreshold)
        BuildIndex();
    if (FIndexed)
        return FIndex.count(node) != 0;
    for (const auto& N : FItems)
        if (N.Get() == node)
            return true;
    for (const auto& N : FTop)
        if (N.Get() == node)
            return true;
    return false;
}

bool TxmlNodeSet::Insert(IxNode* node)
{
    Own();
    if (!node || HasNode(node))
        return false;
    FItems.emplace_back(node);
    if (FIndexed)
        FIndex.insert(node);
    return true;
}

void TxmlNodeSet::AppendDistinct(IxNode* node)
{
    Own();
    if (!node)
        return;
    FItems.emplace_back(node);
    if (FIndexed)
        FIndex.insert(node);
}

int TxmlNodeSet::AddNode(IxNode* value, bool iOnTop)
{
    Own();
    if (!value)
        return -1;
    if (HasNode(value)) {
        for (std::size_t I = 0; I < FItems.size(); ++I)
            if (FItems[I].Get() == value)
                return static_cast<int>(I);
        return -1;
    }
    if (!iOnTop) {
        Insert(value);
        return Count() - 1;
    }
    FItems.insert(FItems.begin(), TIntfPtr<IxNode>(value));
    if (FIndexed)
        FIndex.insert(value);
    return 0;
}

void TxmlNodeSet::AddElement(std::string_view QName, std::string_view iText)
{
    auto* Element = new TxmlItem(nullptr, QName);
    Element->SetText(iText);
    AddNode(Element);
    // The set's reference keeps it alive from now on.
    Element->_DecRefCount();
}

void TxmlNodeSet::DeleteNode(int index)
{
    Own();
    if (index < 0 || index >= Count())
        throw EListError(Format("List index out of bounds (%d)", {index}));
    if (FIndexed)
        FIndex.erase(FItems[static_cast<std::size_t>(index)].Get());
    FItems.erase(FItems.begin() + index);
}

void TxmlNodeSet::RemoveNode(IxNode* value)
{
    Own();
    for (std::size_t I = 0; I < FItems.size(); ++I)
        if (FItems[I].Get() == value) {
            DeleteNode(static_cast<int>(I));
            return;
        }
}

void TxmlNodeSet::setItem(int index, IxNode* value)
{
    Own();
    if (index < 0 || index >= Count())
        throw EListError(Format("List index out of bounds (%d)", {index}));
    auto& Slot = FItems[static_cast<std::size_t>(index)];
    if (FIndexed) {
        FIndex.erase(Slot.Get());
        if (value)
            FIndex.insert(value);
    }
    Slot = TIntfPtr<IxNode>(value);
}

void TxmlNodeSet::Unshare() const
{
    FItems = *FShared;
    FShared.reset();
}

void TxmlNodeSet::ShareNodes(TSharedNodes Nodes)
{
    Clear();
    FShared = std::move(Nodes);
}

void TxmlNodeSet::ClearNodes()
{
    FShared.reset();
    FItems.clear();
    FTop.clear();
    // Clearing a hash set costs its bucket count: a set reused after it
    // once held many nodes lets its buckets go instead.
    if (FIndex.bucket_count() > 64)
        std::unordered_set<const IxNode*>().swap(FIndex);
    else if (!FIndex.empty())
        FIndex.clear();
    FIndexed = false;
}

void TxmlNodeSet::TakeNodes(TxmlNodeSet& Other)
{
    FShared.reset();
    Other.Own();
    FNearestLast = Other.FNearestLast;
    // Swapped, so that the other set keeps room for its next nodes.
    FItems.swap(Other.FItems);
    FIndex.swap(Other.FIndex);
    FIndexed = Other.FIndexed;
    FTop.clear();
    Other.Clear();
}

void TxmlNodeSet::MoveNodes(TxmlNodeSet& Other)
{
    Other.Own();
    Clear();
    FNearestLast = Other.FNearestLast;
    FItems.reserve(Other.FItems.size());
    std::move(Other.FItems.begin(), Other.FItems.end(), std::back_inserter(FItems));
    Other.Clear();
}

void TxmlNodeSet::Assign(const TxmlNodeSet& value)
{
    if (&value == this)
        return;
    Clear();
    fCompareName = value.fCompareName;
    if (value.FShared) {
        FShared = value.FShared;
        return;
    }
    FItems = value.FItems;
    if (value.FIndexed) {
        FIndex = value.FIndex;
        FIndexed = true;
    }
}

void TxmlNodeSet::Merge(const TxmlNodeSet& value)
{
    Own();
    value.Own();
    FNearestLast = false;
    if (&value == this)
        return;
    XPathHoldNodes(value.FItems.size());
    if (!FIndexed && FItems.size() + value.FItems.size() > IndexThreshold)
        BuildIndex();
    for (const auto& N : value.FItems)
        Insert(N.Get());
}

void TxmlNodeSet::MergeTaking(TxmlNodeSet& Other)
{
    Own();
    Other.Own();
    FNearestLast = false;
    if (&Other == this)
        return;
    XPathHoldNodes(Other.FItems.size());
    if (!FIndexed && FItems.size() + Other.FItems.size() > IndexThreshold)
        BuildIndex();
    for (auto& N : Other.FItems) {
        IxNode* Node = N.Get();
        if (!Node || HasNode(Node))
            continue;
        FItems.push_back(std::move(N));
        if (FIndexed)
            FIndex.insert(Node);
    }
    Other.Clear();
}

void TxmlNodeSet::Merge(IxNode* value)
{
    if (!value)
        return;
    for (int I = 0, N = value->GetNodeCount(); I < N; ++I)
        Insert(value->getxNodeItem(I));
}

std::string TxmlNodeSet::QNames() const
{
    Own();
    std::string Result;
    for (std::size_t I = 0; I < FItems.size(); ++I) {
        if (I)
            Result += ',';
        Result += FItems[I]->GetQName();
    }
    return Result;
}

void TxmlNodeSet::SetCompareTo(const Variant& Value)
{
    fCompareTo = Value;
    FPlainValue = !Value.IsEmpty();
}

namespace {

// GetAsString of a node: for the node model's own elements and documents
// appended to one text made once to its size.
std::string StringValueOf(IxNode* Node)
{
    TxmlBase* Object = Node->GetNodeObject();
    if (!Object || (Object->ClassType() != &TxmlItem::ClassInfo && Object->ClassType() != &TxmlDocument::ClassInfo))
        return Node->GetAsString();
    struct TFrame
    {
        TxmlBase* const* Next;
        TxmlBase* const* End;
    };
    std::vector<TFrame> Stack;
    // The room of the whole text first: a text of megabytes grown by
    // doubling is copied and its new memory touched once more per step.
    std::size_t Room = 0;
    const auto Measure = [&](const TxmlItem* Top) {
        Stack.clear();
        const auto Count = [&Room](const TxmlItem* Item) {
            const TxmlTextList& Texts = Item->TextList();
            for (int I = 0, N = Texts.Count(); I < N; ++I)
                Room += Texts.getItem(I)->Text().size();
        };
        Count(Top);
        if (!Top->ItemList().Empty())
            Stack.push_back({Top->ItemList().begin(), Top->ItemList().end()});
        while (!Stack.empty()) {
            TFrame& F = Stack.back();
            const auto* Item = static_cast<const TxmlItem*>(*F.Next++);
            if (F.Next == F.End)
                Stack.pop_back();
            Count(Item);
            if (!Item->ItemList().Empty())
                Stack.push_back({Item->ItemList().begin(), Item->ItemList().end()});
        }
    };
    if (Object->ClassType() == &TxmlItem::ClassInfo)
        Measure(static_cast<const TxmlItem*>(Object));
    else
        for (int I = 0, N = Object->GetNodeCount(); I < N; ++I)
            if (IxNode* Child = Object->getxNodeItem(I))
                if (TxmlBase* ChildObject = Child->GetNodeObject(); ChildObject && ChildObject->ListKind() == TxmlListKind::Element)
                    Measure(static_cast<const TxmlItem*>(ChildObject));
    XPathCheckText(Room);
    std::string Out;
    Out.reserve(Room);
    if (Object->ClassType() == &TxmlItem::ClassInfo)
        static_cast<const TxmlItem*>(Object)->AppendStringValue(Out);
    else
        for (int I = 0, N = Object->GetNodeCount(); I < N; ++I)
            if (IxNode* Child = Object->getxNodeItem(I)) {
                if (TxmlBase* ChildObject = Child->GetNodeObject(); ChildObject && ChildObject->ClassType() == &TxmlItem::ClassInfo)
                    static_cast<const TxmlItem*>(ChildObject)->AppendStringValue(Out);
                else
                    Out += Child->GetAsString();
            }
    return Out;
}

} // namespace

std::string TxmlNodeSet::AsString() const
{
    if (!View().empty())
        return ItemString(0);
    return VarToStr(fCompareTo);
}

std::string TxmlNodeSet::ItemString(int index) const
{
    std::string Text = StringValueOf(getItem(index));
    // A tree of the node model is measured before its text is built; a
    // fragment's text, once built.
    XPathCheckText(Text.size());
    XPathHoldText(Text.size());
    return Text;
}

double TxmlNodeSet::AsNumber() const
{
    std::string S = AsString();
    return IsNumberText(S) ? XPathStrToFloatDot(S) : 0;
}

double TxmlNodeSet::Sum() const
{
    Own();
    double Result = 0;
    for (const auto& N : FItems) {
        std::string S = N->GetAsString();
        if (IsNumberText(S))
            Result += XPathStrToFloatDot(S);
    }
    return Result;
}

// ---------------------------------------------------------------- copying into documents

void TxmlNodeSet::ToDocument(TxmlBase* ARoot, bool iWithNameSpace) const
{
    Own();
    for (const auto& N : FItems)
        if (IsContainerNode(N.Get()))
            CopyTree(N.Get(), ARoot, iWithNameSpace);
}

TxmlPtr<TxmlDocument> TxmlNodeSet::ToDocument(std::string_view iRootName, std::string_view iNameSpaceURI) const
{
    TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
    TxmlItem* Root = iNameSpaceURI.empty() ? new TxmlItem(Doc.get(), iRootName)
                                           : new TxmlItem(Doc.get(), iRootName, iNameSpaceURI, ".");
    if (!iNameSpaceURI.empty())
        Doc->SetNameSpaceElement(Root);
    ToDocument(Root, !iNameSpaceURI.empty());
    return Doc;
}

// ---------------------------------------------------------------- sorting

void TxmlNodeSet::Sort(std::string_view iExpression, TxSortDataType DataType, bool iascending, bool,
                       const TxmlPredictat* Template, const std::function<void(std::size_t)>& OnKeyText)
{
    Own();
    if (FItems.size() < 2)
        return;
    std::vector<std::size_t> Order(FItems.size());
    std::iota(Order.begin(), Order.end(), 0);
    TxmlPredictat Key(iExpression);
    if (Template)
        Key.CopyHandlers(*Template);
    bool Prepared = false;
    auto Evaluate = [&](IxNode* Node) -> const Variant& {
        if (!Prepared) {
            Key.Prepare();
            Prepared = true;
        }
        return Key.Run(Node, 0, 0);
    };
    if (DataType == xSortNumber) {
        std::vector<double> Keys(FItems.size());
        for (std::size_t I = 0; I < FItems.size(); ++I) {
            if (iExpression.empty()) {
                std::string S = FItems[I]->GetAsString();
                Keys[I] = IsNumberText(S) ? XPathStrToFloatDot(S) : 0;
            }
            else {
                TxPathHoldScope Held;
                Keys[I] = XPathNumber(Evaluate(FItems[I].Get()));
            }
        }
        std::stable_sort(Order.begin(), Order.end(), [&](std::size_t A, std::size_t B) { return Keys[A] < Keys[B]; });
    }
    else {
        // Without an expression the key is the node's own text, as for numbers
        // (an empty expression could never be evaluated).
        std::vector<std::string> Keys(FItems.size());
        for (std::size_t I = 0; I < FItems.size(); ++I) {
            {
                // The keys kept are told to OnKeyText; what each evaluation
                // built goes with it.
                TxPathHoldScope Held;
                Keys[I] = iExpression.empty() ? FItems[I]->GetAsString() : XPathString(Evaluate(FItems[I].Get()));
            }
            if (OnKeyText)
                OnKeyText(Keys[I].size());
        }
        // By the key alone, letter case ignored; the position breaks ties.
        std::stable_sort(Order.begin(), Order.end(),
                         [&](std::size_t A, std::size_t B) { return AnsiCompareText(Keys[A], Keys[B]) < 0; });
    }
    if (!iascending)
        std::reverse(Order.begin(), Order.end());
    std::vector<TIntfPtr<IxNode>> Sorted;
    Sorted.reserve(FItems.size());
    for (std::size_t I : Order)
        Sorted.push_back(std::move(FItems[I]));
    FItems = std::move(Sorted);
}

// ---------------------------------------------------------------- comparison

namespace {

// A node's string value: an attribute's value or a text's own text read in
// place, any other node's copied into Holder.
const std::string& TextOf(IxNode* Node, std::string& Holder)
{
    if (const TxmlBase* Object = Node->GetNodeObject()) {
        const TClass Class = Object->ClassType();
        if (Class == &TxmlAttribute::ClassInfo)
            return static_cast<const TxmlAttribute*>(Object)->Value();
        if (Class == &TxmlText::ClassInfo)
            return static_cast<const TxmlText*>(Object)->Text();
    }
    Holder = Node->GetAsString();
    return Holder;
}

} // namespace

bool TxmlNodeSet::Compare(TVarOp ope, const TxmlNodeSet& ns) const
{
    ns.Own();
    return CompareWith(ope, ns.FPlainValue, ns.fCompareTo, &ns);
}

bool TxmlNodeSet::CompareValue(TVarOp ope, const Variant& Value) const
{
    return CompareWith(ope, !Value.IsEmpty(), Value, nullptr);
}

bool TxmlNodeSet::CompareWith(TVarOp ope, bool Plain, const Variant& Value, const TxmlNodeSet* Other) const
{
    Own();
    if (Plain && VarIsStr(Value)) {
        if (!IsComparison(ope))
            throw Exception(Format("Invalid comparaison %d between nodeset and string", {static_cast<int>(ope)}));
        std::string S = Value.AsString();
        std::string Holder;
        for (const auto& N : FItems) {
            const std::string& T = TextOf(N.Get(), Holder);
            bool Holds = ope == opCmpEQ   ? T == S
                         : ope == opCmpNE ? T != S
                                          : NumberHolds(CompareStr(T, S), 0, ope);
            if (Holds)
                return true;
        }
        return false;
    }
    if (Plain && Value.VarType() == varBoolean) {
        if (!IsComparison(ope))
            throw Exception(Format("Invalid comparaison %d between nodeset and boolean", {static_cast<int>(ope)}));
        if (ope != opCmpEQ && ope != opCmpNE)
            return false;
        bool Wanted = Value.AsBoolean() == (ope == opCmpEQ);
        std::string_view Word = Wanted ? "true" : "false";
        for (const auto& N : FItems)
            if (LowerCase(N->GetAsString()) == Word)
                return true;
        return false;
    }
    if (Plain && IsNumberVariant(Value)) {
        if (!IsComparison(ope))
            throw Exception(Format("Invalid comparaison %d between nodeset and number", {static_cast<int>(ope)}));
        double X = Value.AsDouble();
        std::string Holder;
        for (const auto& N : FItems) {
            const std::string& T = TextOf(N.Get(), Holder);
            if (IsNumberText(T) && NumberHolds(XPathStrToFloatDot(T), X, ope))
                return true;
        }
        return false;
    }
    if (!IsComparison(ope))
        throw Exception(Format("Invalid comparaison %d between nodesets", {static_cast<int>(ope)}));
    // A set made from a plain value holds no nodes.
    return Other && CompareNodeSets(ope, *Other);
}

bool TxmlNodeSet::CompareNodeSets(TVarOp ope, const TxmlNodeSet& ns) const
{
    Own();
    ns.Own();
    if (FItems.empty() || ns.FItems.empty())
        return false;
    if (ope == opCmpEQ && FItems.size() * ns.FItems.size() <= 16) {
        // A few pairs: compared in place, without a set of texts.
        std::string LeftHolder, RightHolder;
        for (const auto& N : FItems) {
            const std::string& T = TextOf(N.Get(), LeftHolder);
            for (const auto& M : ns.FItems)
                if (TextOf(M.Get(), RightHolder) == T)
                    return true;
        }
        return false;
    }
    if (ope == opCmpEQ) {
        std::unordered_set<std::string> Right;
        Right.reserve(ns.FItems.size() * 2);
        for (const auto& N : ns.FItems)
            Right.insert(N->GetAsString());
        for (const auto& N : FItems)
            if (Right.count(N->GetAsString()))
                return true;
        return false;
    }
    if (ope == opCmpNE) {
        // Some pair differs unless every text of both sets is one same text.
        std::string First = FItems.front()->GetAsString();
        for (const auto* Set : {this, &ns})
            for (const auto& N : Set->FItems)
                if (N->GetAsString() != First)
                    return true;
        return false;
    }
    // An ordering holds for some pair exactly when it holds between the
    // extreme values of the two sides.
    auto Extremes = [](const TxmlNodeSet& Set, double& Min, double& Max) {
        bool Any = false;
        for (const auto& N : Set.FItems) {
            std::string T = N->GetAsString();
            if (!IsNumberText(T))
                continue;
            double D = XPathStrToFloatDot(T);
            if (!Any || D < Min)
                Min = D;
            if (!Any || D > Max)
                Max = D;
            Any = true;
        }
        return Any;
    };
    double MinL = 0, MaxL = 0, MinR = 0, MaxR = 0;
    if (!Extremes(*this, MinL, MaxL) || !Extremes(ns, MinR, MaxR))
        return false;
    if (ope == opCmpLT || ope == opCmpLE)
        return NumberHolds(MinL, MaxR, ope);
    return NumberHolds(MaxL, MinR, ope);
}

// ---------------------------------------------------------------- step engine

int TxmlNodeSet::AxisOfName(std::string_view axisName)
{
    if (!axisName.empty())
        for (int I = 0; I < XPathAxisCount; ++I)
            if (SameText(XPathAxisNames[I], axisName))
                return I;
    return -1;
}

void TxmlNodeSet::SetNameStep(int axis, std::string_view name)
{
    fTest = xtName;
    switch (fMode) {
    case xsSelf:
        fAxis = xaSelf;
        break;
    case xsDescendantOrSelf:
        // "//" stands for descendant-or-self::node()/child::; with a name
        // test after it that is the descendant axis: the node the path is
        // at is never one of its own children.
        fAxis = xaDescendant;
        break;
    case xsParent:
        fAxis = xaParent;
        break;
    case xsAttribute:
        fAxis = xaAttribute;
        break;
    default:
        fAxis = xaChild;
        break;
    }
    if (axis >= 0)
        fAxis = static_cast<TxPathAxis>(axis);
    SetMatch(name);
}

void TxmlNodeSet::SelectByName(TxmlNodeSet& dest, std::string_view axisName, std::string_view name)
{
    SetNameStep(AxisOfName(axisName), name);
    Step(dest, nullptr);
}

void TxmlNodeSet::SelectByNameFrom(IxNode* Context, TxmlNodeSet& dest, std::string_view axisName,
                                   std::string_view name)
{
    SetNameStep(AxisOfName(axisName), name);
    Step(dest, Context);
}

void TxmlNodeSet::SelectByAxis(TxmlNodeSet& dest, int axis, std::string_view name)
{
    SetNameStep(axis, name);
    Step(dest, nullptr);
}

void TxmlNodeSet::SelectByAxisFrom(IxNode* Context, TxmlNodeSet& dest, int axis, std::string_view name)
{
    SetNameStep(axis, name);
    Step(dest, Context);
}

void TxmlNodeSet::SetMatch(std::string_view name)
{
    if (name.empty())
        name = "*";
    // A step per node of a loop names its test again: what the name tells
    // is found when it changes.
    if (name == fMatch)
        return;
    fMatch.assign(name);
    FAllNames = fMatch == "*";
    FMatchLocal = LocalPartOfExtended(fMatch);
    FMatchLocalColon = FMatchLocal.find(':') != std::string_view::npos;
    FMatchSlash = fMatch.find('/') != std::string::npos;
}

void TxmlNodeSet::SetTestStep(TxPathAxis axis, TxPathTest test, std::string_view name)
{
    SetMatch(name);
    fAxis = axis;
    fTest = test;
}

void TxmlNodeSet::SelectByTest(TxmlNodeSet& dest, TxPathAxis axis, TxPathTest test, std::string_view name)
{
    SetTestStep(axis, test, name);
    Step(dest, nullptr);
}

void TxmlNodeSet::SelectByTestFrom(IxNode* Context, TxmlNodeSet& dest, TxPathAxis axis, TxPathTest test,
                                   std::string_view name)
{
    SetTestStep(axis, test, name);
    Step(dest, Context);
}

void TxmlNodeSet::ToRoot()
{
    Own();
    if (FItems.empty())
        return;
    TIntfPtr<IxNode> Top = FItems.front();
    while (IxNode* Parent = Top->GetParentNode())
        Top = TIntfPtr<IxNode>(Parent);
    Clear();
    Insert(Top.Get());
}

bool TxmlNodeSet::Matches(IxNode* node) const
{
    TxNodeType Kind = node->GetNodeType();
    switch (fTest) {
    case xtNode:
        return true;
    case xtText:
        return Kind == xnText;
    case xtComment:
        return Kind == xnComment;
    case xtProcessinGinstruction:
        return Kind == xnProcessingInstruction && (FAllNames || node->GetQName() == fMatch);
    default:
        break;
    }
    switch (fAxis) {
    case xaSelf:
    case xaParent:
        break;
    case xaAttribute:
        if (Kind != xnAttribute)
            return false;
        break;
    case xaNameSpace:
        if (Kind != xnNameSpace)
            return false;
        break;
    default:
        if (Kind != xnElement)
            return false;
        break;
    }
    if (FAllNames)
        return true;
    // Elements and attributes of the node model are qualified nodes: their
    // name is read in place instead of copied for every node visited.
    if (Kind == xnElement || Kind == xnAttribute)
        if (TxmlBase* Object = node->GetNodeObject())
            return NameMatches(static_cast<const TxmlQualifiedBase*>(Object)->QName(), node);
    return NameMatches(node->GetQName(), node);
}

inline bool TxmlNodeSet::LocalPartMatches(std::string_view QName) const
{
    // The local part follows the first ":": QName is FMatchLocal itself
    // (which then holds no ":"), or ends with ":" and FMatchLocal, that ":"
    // being its first. Lengths and last characters turn most names away.
    const std::size_t N = FMatchLocal.size();
    if (QName.size() < N || (N > 0 && QName.back() != FMatchLocal.back()))
        return false;
    if (QName.size() == N) {
        // Names are short: compared in place, no library call per node.
        if (FMatchLocalColon)
            return false;
        for (std::size_t I = 0; I + 1 < N; ++I)
            if (QName[I] != FMatchLocal[I])
                return false;
        return true;
    }
    const std::size_t Colon = QName.size() - N - 1;
    return QName[Colon] == ':' && QName.ends_with(FMatchLocal) &&
           QName.substr(0, Colon).find(':') == std::string_view::npos;
}

bool TxmlNodeSet::NameMatches(const std::string& QName, IxNode* node) const
{
    if (fDest->fCompareName == xcmQName)
        return LocalPart(QName) == LocalPart(fMatch);
    // The extended name ends with the local name: a cheap test first, since
    // the namespace look-up walks the ancestors.
    if (!LocalPartMatches(QName))
        return false;
    return node->GetExtendedName() == fMatch;
}

bool TxmlNodeSet::AttributeNameMatches(TxmlAttribute* Attribute) const
{
    // The extended name of an attribute without prefix is its name: no
    // copy of it is made to be compared.
    const std::string& QName = Attribute->QName();
    if (fDest->fCompareName == xcmExtendedName && Attribute->ClassType() == &TxmlAttribute::ClassInfo &&
        QName.find(':') == std::string::npos)
        return LocalPartMatches(QName) && QName == fMatch;
    return NameMatches(QName, Attribute);
}

inline bool TxmlNodeSet::ElementNameMatches(TxmlItem* Item, bool Undeclared) const
{
    if (FLocalMatch && Undeclared && !Item->DeclaresNameSpaces() && Item->ClassType() == &TxmlItem::ClassInfo)
        return LocalPartMatches(Item->QName());
    return NameMatches(Item->QName(), Item);
}

void TxmlNodeSet::AddIfMatch(bool onTop, IxNode* node)
{
    if (node && Matches(node))
        Add(onTop, node);
}

void TxmlNodeSet::Add(bool onTop, IxNode* node)
{
    if (FCounting) {
        ++fDest->FCounted;
        return;
    }
    if (!onTop) {
        if (FDistinct)
            fDest->AppendDistinct(node);
        else
            fDest->Insert(node);
        return;
    }
    if (fDest->HasNode(node))
        return;
    fDest->FTop.emplace_back(node);
    if (fDest->FIndexed)
        fDest->FIndex.insert(node);
}

void TxmlNodeSet::FlushTop()
{
    Own();
    if (FTop.empty())
        return;
    std::reverse(FTop.begin(), FTop.end());
    FTop.insert(FTop.end(), std::make_move_iterator(FItems.begin()), std::make_move_iterator(FItems.end()));
    FItems = std::move(FTop);
    FTop.clear();
}

void TxmlNodeSet::VisitDescendants(IxNode* node, bool onTop)
{
    TxmlBase* Object = node->GetNodeObject();
    if (Object && Object->ListKind() == TxmlListKind::Element) {
        WalkElement(static_cast<TxmlItem*>(Object), onTop);
        return;
    }
    for (int I = 0, N = node->GetNodeCount(); I < N && !StepDone(); ++I) {
        IxNode* Child = node->getxNodeItem(I);
        if (!Child)
            continue;
        AddIfMatch(onTop, Child);
        VisitDescendants(Child, onTop);
    }
}

inline std::uint64_t TxmlNodeSet::WantedNameBits() const
{
    return FAllNames ? 0 : TxmlItem::NameBits(FExtendedNames ? FMatchLocal : LocalPart(fMatch));
}

void TxmlNodeSet::WalkElements(const TxmlItem* Parent, int From, int To, bool Declared, bool onTop)
{
    // Only elements can match: the element lists alone, attributes and
    // texts never touched. Depth first in document order, with an explicit
    // stack: the walk is the hot loop of "//" (and of the preceding and
    // following axes). The lists do not change meanwhile: each frame runs
    // over its list in place.
    // The walk waits on memory: each element is fetched (its name and
    // child list lie a few cache lines apart) a few siblings before its
    // turn, the first ones of a list as the list is entered.
    constexpr std::ptrdiff_t Ahead = 8;
    // Subtrees that hold no element of the name are passed over: a
    // match has the local part of the name looked for.
    const std::uint64_t Wanted = WantedNameBits();
    if (From >= To || (Parent->NamesBelow() & Wanted) != Wanted)
        return;
    // Kept with its room from one walk to the next: the axes walk a run of
    // siblings per ancestor.
    std::vector<TWalkFrame>& Stack = FWalkStack;
    Stack.clear();
    const auto Push = [&Stack, Wanted](const TxmlItem* Item, bool ItemDeclared) {
        if ((Item->NamesBelow() & Wanted) != Wanted)
            return;
        const TxmlKindList& Items = Item->ItemList();
        if (Items.Empty())
            return;
        Stack.push_back({Items.begin(), Items.end(), ItemDeclared});
        for (auto* const* I = Items.begin(); I != Items.end() && I - Items.begin() < Ahead; ++I)
            PrefetchNode(static_cast<const TxmlItem*>(*I));
    };
    const TxmlKindList& Items = Parent->ItemList();
    Stack.push_back({Items.begin() + From, Items.begin() + To, Declared});
    // Most walks have no limit, and only a node taken can end one: asked
    // once, then after each node taken.
    const bool Limited = FLimit != 0;
    if (Limited && StepDone())
        return;
    while (!Stack.empty()) {
        TWalkFrame& Top = Stack.back();
        auto* Child = static_cast<TxmlItem*>(*Top.Next++);
        const bool ChildDeclared = Top.Declared;
        if (Top.Next == Top.End)
            Stack.pop_back();
        else if (Top.End - Top.Next >= Ahead)
            PrefetchNode(static_cast<const TxmlItem*>(Top.Next[Ahead - 1]));
        if (FAllNames || (MayMatchName(Child->QName()) && ElementNameMatches(Child, !ChildDeclared))) {
            Add(onTop, Child);
            if (Limited && StepDone())
                return;
        }
        Push(Child, ChildDeclared || Child->DeclaresNameSpaces());
    }
}

void TxmlNodeSet::WalkElement(TxmlItem* Root, bool onTop)
{
    if (FElementsOnly) {
        bool RootDeclared = false;
        for (const TxmlItem* Item = Root; Item && !RootDeclared; Item = Item->ItemParent())
            RootDeclared = Item->DeclaresNameSpaces();
        WalkElements(Root, 0, Root->Count(), RootDeclared, onTop);
        return;
    }
    // Depth first in document order through the elements' own node lists,
    // with an explicit stack: the walk is the hot loop of "//". The lists do
    // not change meanwhile: each frame runs over its list in place.
    struct TFrame
    {
        TxmlBase* const* Next;
        TxmlBase* const* End;
        bool Declared;  // the list's element or one above it declared a namespace
    };
    std::vector<TFrame> Stack;
    Stack.reserve(32);
    const auto Push = [&Stack](const TxmlItem* Item) {
        const TxmlNodeList& Nodes = Item->NodeList();
        if (!Nodes.Empty())
            Stack.push_back({Nodes.begin(), Nodes.end(), false});
    };
    Push(Root);
    const bool Limited = FLimit != 0;
    while (!Stack.empty() && !(Limited && StepDone())) {
        TFrame& Top = Stack.back();
        TxmlBase* Child = *Top.Next++;
        if (Top.Next == Top.End)
            Stack.pop_back();
        AddIfMatch(onTop, Child);
        if (Child->ListKind() == TxmlListKind::Element)
            Push(static_cast<TxmlItem*>(Child));
    }
}

// Inlined into the step's loop over its nodes, the hot loop of every path.
[[gnu::always_inline]] inline void TxmlNodeSet::StepFrom(IxNode* N, bool Distinct, bool One,
                                                         const TxmlItem*& KnownParent, bool& KnownDeclared)
{
    // What one node's step finds is found once.
    FDistinct = Distinct;
    TxmlNodeSet& dest = *fDest;
    // Most steps have no limit: asked once, not at each node.
    const bool Limited = FLimit != 0;
    const auto Done = [this, Limited] { return Limited && StepDone(); };
    switch (fAxis) {
    case xaChild:
    case xaAttribute: {
        TxmlBase* Object = N->GetNodeObject();
        if (Object && Object->ListKind() == TxmlListKind::Element) {
            // An element's own lists: its elements alone for a name test
            // on the child axis, its attributes alone for one on the
            // attribute axis, all its items for node().
            auto* Parent = static_cast<TxmlItem*>(Object);
            const bool Counting = FCounting;
            auto Take = [&](IxNode* Child) {
                if (!Distinct)
                    Add(false, Child);
                else if (Counting)
                    ++dest.FCounted;
                else
                    dest.AppendDistinct(Child);
            };
            if (FElementsOnly) {
                const bool Declared = DeclaredAbove(Parent, KnownParent, KnownDeclared);
                for (int I = 0, C = Parent->Count(); I < C && !Done(); ++I) {
                    TxmlItem* Child = Parent->Items(I);
                    if (FAllNames || ElementNameMatches(Child, !Declared))
                        Take(Child);
                }
                break;
            }
            if (fTest == xtName && fAxis == xaAttribute) {
                for (int I = 0, C = Parent->AttributesCount(); I < C && !Done(); ++I) {
                    TxmlAttribute* Child = Parent->Attributes(I);
                    if (FAllNames || AttributeNameMatches(Child))
                        Take(Child);
                }
                break;
            }
            if (fTest == xtNode) {
                for (int I = 0, C = Parent->NodeCount(); I < C && !Done(); ++I)
                    Take(Parent->Nodes(I));
                break;
            }
        }
        for (int I = 0, C = N->GetNodeCount(); I < C && !Done(); ++I) {
            IxNode* Child = N->getxNodeItem(I);
            if (Child && Matches(Child))
                Add(false, Child);
        }
        break;
    }
    case xaSelf:
        AddIfMatch(false, N);
        break;
    case xaParent:
        AddIfMatch(false, N->GetParentNode());
        break;
    case xaDescendantOrSelf:
        AddIfMatch(false, N);
        [[fallthrough]];
    case xaDescendant:
        VisitDescendants(N, false);
        break;
    case xaAncestorOrSelf:
        AddIfMatch(false, N);
        [[fallthrough]];
    case xaAncestor:
        for (IxNode* P = N->GetParentNode(); P && !Done(); P = P->GetParentNode())
            AddIfMatch(false, P);
        break;
    case xaPrecedingSibling:
    case xaFollowingSibling: {
        int From = 0, To = 0;
        if (const TxmlItem* Parent = ElementSiblings(N, From, To)) {
            TakeElements(Parent, From, To, DeclaredAbove(Parent, KnownParent, KnownDeclared), false);
            break;
        }
        IxNode* Parent = N->GetParentNode();
        if (!Parent)
            break;
        int At = ItemIndex(Parent, N);
        if (At < 0)
            break;
        if (fAxis == xaPrecedingSibling)
            for (int I = 0; I < At && !Done(); ++I)
                AddIfMatch(false, Parent->getxNodeItem(I));
        else
            for (int I = At + 1, C = Parent->GetNodeCount(); I < C && !Done(); ++I)
                AddIfMatch(false, Parent->getxNodeItem(I));
        break;
    }
    case xaPreceding:
    case xaFollowing: {
        bool Preceding = fAxis == xaPreceding;
        // Preceding nodes are added nearest first at the top below;
        // from one node into an empty target they go in document order.
        if ((!Preceding || One) && WalkAround(N, Preceding))
            break;
        IxNode* Current = N;
        for (IxNode* Parent = Current->GetParentNode(); Parent && !Done();
             Current = Parent, Parent = Parent->GetParentNode()) {
            int At = ItemIndex(Parent, Current);
            if (At < 0)
                break;
            // Preceding: nearest first, each subtree going to the top in
            // document order, so that the whole is in document order.
            if (Preceding)
                for (int I = At - 1; I >= 0; --I) {
                    if (IxNode* Sibling = Parent->getxNodeItem(I))
                        AddSubtreeOnTop(Sibling);
                }
            else
                for (int I = At + 1, C = Parent->GetNodeCount(); I < C && !Done(); ++I) {
                    IxNode* Sibling = Parent->getxNodeItem(I);
                    AddIfMatch(false, Sibling);
                    if (Sibling)
                        VisitDescendants(Sibling, false);
                }
        }
        break;
    }
    case xaNameSpace:
        break;
    }
}

void TxmlNodeSet::Step(TxmlNodeSet& dest, IxNode* Single)
{
    Own();
    dest.Own();
    fDest = &dest;
    FExtendedNames = dest.fCompareName == xcmExtendedName;
    FLocalMatch = FExtendedNames && !FMatchSlash;
    FElementsOnly = fTest == xtName && fAxis != xaSelf && fAxis != xaParent && fAxis != xaAttribute &&
                    fAxis != xaNameSpace;
    // The items of one node are distinct: while the target held nothing
    // before them, they need no look-up of what it holds.
    bool Distinct = dest.FItems.empty() && dest.FTop.empty();
    const std::size_t Before = dest.FItems.size();
    const std::size_t Count = Single ? 1 : FItems.size();
    const bool Reverse = fAxis == xaPreceding || fAxis == xaPrecedingSibling;
    // From one node, a position asked is the step's own to keep.
    TxPositionTest Pick;
    if (FPick.Kind != TxPositionTest::ptNone) [[unlikely]]
        Pick = std::exchange(FPick, TxPositionTest());
    const bool Picks = Pick.Kind != TxPositionTest::ptNone && Pick.ByPosition() && Count == 1 && Distinct &&
                       !FCountOnly;
    dest.FPositionTaken = false;
    if (FCountOnly) [[unlikely]] {
        // From one node, every node the step finds is found once.
        FCountOnly = false;
        FCounting = Count == 1 && Distinct;
        dest.FCounted = 0;
    }
    FLimit = FFirstOnly ? 1 : 0;
    // The last parent whose ancestors were asked for a namespace
    // declaration, with the answer: a walk up from the next parent stops
    // there (the parents of "//" come one below the other).
    const TxmlItem* KnownParent = nullptr;
    bool KnownDeclared = false;
    // The node at the position, when the walk stopped there: the FLimit-th met.
    bool Walked = false;
    if (Picks) [[unlikely]] {
        IxNode* N = Single ? Single : FItems.front().Get();
        FDistinct = true;
        if (Pick.Kind == TxPositionTest::ptNothing)
            Walked = true;
        else {
            // The wanted node is met first walking from the near end for a
            // position counted from the first (the nearest, on a reverse
            // axis, whose nodes are walked in document order), from the
            // far end for one counted from the last.
            const bool FromEnd = Pick.Kind == TxPositionTest::ptFromEnd;
            FLimit = std::size_t{Pick.N} + (FromEnd ? 1 : 0);
            Walked = WalkToPosition(N, FromEnd != Reverse);
            if (!Walked) {
                FLimit = 0;
                StepFrom(N, true, true, KnownParent, KnownDeclared);
            }
        }
    }
    else
        for (std::size_t K = 0; K < Count && !StepDone(); ++K) {
            StepFrom(Single ? Single : FItems[K].Get(), Distinct, Count == 1, KnownParent, KnownDeclared);
            Distinct = false;
        }
    FDistinct = false;
    dest.FlushTop();
    dest.FNearestLast = Reverse;
    if (Picks) [[unlikely]] {
        const std::size_t Found = dest.FItems.size();
        if (Walked && FLimit > 0 && Found >= FLimit)
            dest.KeepOnly(FLimit - 1);
        else if (Walked)
            dest.ClearNodes();
        else if (const int At = Pick.PositionIn(static_cast<int>(Found)))
            dest.KeepOnly(static_cast<std::size_t>(Reverse ? static_cast<int>(Found) - At : At - 1));
        else
            dest.ClearNodes();
        dest.FPositionTaken = true;
    }
    XPathHoldNodes(dest.FItems.size() - Before);
    fDest = nullptr;
    FFirstOnly = false;
    FCounting = false;
    FLimit = 0;
}

void TxmlNodeSet::KeepOnly(std::size_t Index)
{
    TIntfPtr<IxNode> Node = std::move(FItems[Index]);
    ClearNodes();
    FItems.push_back(std::move(Node));
}

bool TxmlNodeSet::DeclaredAbove(const TxmlItem* Parent, const TxmlItem*& KnownParent, bool& KnownDeclared) const
{
    // Below elements none of which declared a namespace, a name is matched
    // without looking its namespace up.
    bool Declared = !FLocalMatch;
    if (!Declared) {
        const TxmlItem* Item = Parent;
        for (; Item && !Declared && Item != KnownParent; Item = Item->ItemParent())
            Declared = Item->DeclaresNameSpaces();
        if (!Declared && Item && Item == KnownParent)
            Declared = KnownDeclared;
        KnownParent = Parent;
        KnownDeclared = Declared;
    }
    return Declared;
}

const TxmlItem* TxmlNodeSet::ElementSiblings(IxNode* N, int& From, int& To) const
{
    if (!FElementsOnly || (fAxis != xaPrecedingSibling && fAxis != xaFollowingSibling))
        return nullptr;
    TxmlBase* Object = N->GetNodeObject();
    if (!Object || Object->ListKind() != TxmlListKind::Element)
        return nullptr;
    auto* Item = static_cast<TxmlItem*>(Object);
    const TxmlItem* Parent = Item->ItemParent();
    const int At = Parent ? Parent->ItemList().IndexOf(Item) : -1;
    if (At < 0)
        return nullptr;
    From = fAxis == xaPrecedingSibling ? 0 : At + 1;
    To = fAxis == xaPrecedingSibling ? At : Parent->Count();
    return Parent;
}

void TxmlNodeSet::TakeElements(const TxmlItem* Parent, int From, int To, bool Declared, bool Backward)
{
    const auto Take = [&](int I) {
        TxmlItem* Child = Parent->Items(I);
        if (FAllNames || (MayMatchName(Child->QName()) && ElementNameMatches(Child, !Declared)))
            Add(false, Child);
    };
    if (Backward)
        for (int I = To - 1; I >= From && !StepDone(); --I)
            Take(I);
    else
        for (int I = From; I < To && !StepDone(); ++I)
            Take(I);
}

bool TxmlNodeSet::WalkToPosition(IxNode* N, bool Backward)
{
    // Forward, the walks that meet the nodes in the order they keep them
    // stop by themselves once the step is done.
    switch (fAxis) {
    case xaChild:
    case xaAttribute:
    case xaFollowingSibling:
    case xaPrecedingSibling: {
        int ElementsFrom = 0, ElementsTo = 0;
        if (const TxmlItem* Siblings = ElementSiblings(N, ElementsFrom, ElementsTo)) {
            const TxmlItem* KnownParent = nullptr;
            bool KnownDeclared = false;
            TakeElements(Siblings, ElementsFrom, ElementsTo, DeclaredAbove(Siblings, KnownParent, KnownDeclared),
                         Backward);
            return true;
        }
        IxNode* Parent = N;
        int From = 0, To = N->GetNodeCount();
        if (fAxis == xaFollowingSibling || fAxis == xaPrecedingSibling) {
            Parent = N->GetParentNode();
            const int At = Parent ? ItemIndex(Parent, N) : -1;
            if (At < 0)
                return true;
            if (fAxis == xaPrecedingSibling)
                To = At;
            else {
                From = At + 1;
                To = Parent->GetNodeCount();
            }
        }
        else if (TxmlBase* Object = N->GetNodeObject(); Object && Object->ListKind() == TxmlListKind::Element) {
            if (!Backward) {
                const TxmlItem* KnownParent = nullptr;
                bool KnownDeclared = false;
                StepFrom(N, true, true, KnownParent, KnownDeclared);
                return true;
            }
            // An element's own list, last to first: its elements for a
            // name test on the child axis, its attributes for one on the
            // attribute axis.
            auto* Item = static_cast<TxmlItem*>(Object);
            if (FElementsOnly) {
                const TxmlItem* KnownParent = nullptr;
                bool KnownDeclared = false;
                TakeElements(Item, 0, Item->Count(), DeclaredAbove(Item, KnownParent, KnownDeclared), true);
                return true;
            }
            if (fTest == xtName && fAxis == xaAttribute) {
                for (int I = Item->AttributesCount() - 1; I >= 0 && !StepDone(); --I)
                    if (TxmlAttribute* Child = Item->Attributes(I); FAllNames || AttributeNameMatches(Child))
                        Add(false, Child);
                return true;
            }
        }
        if (Backward)
            for (int I = To - 1; I >= From && !StepDone(); --I)
                AddIfMatch(false, Parent->getxNodeItem(I));
        else
            for (int I = From; I < To && !StepDone(); ++I)
                AddIfMatch(false, Parent->getxNodeItem(I));
        return true;
    }
    case xaDescendant:
    case xaDescendantOrSelf:
    case xaAncestor:
    case xaAncestorOrSelf: {
        if (Backward)
            return false;
        const TxmlItem* KnownParent = nullptr;
        bool KnownDeclared = false;
        StepFrom(N, true, true, KnownParent, KnownDeclared);
        return true;
    }
    case xaPreceding: return Backward ? WalkAroundBackward(N, true) : WalkAround(N, true);
    case xaFollowing: return Backward ? WalkAroundBackward(N, false) : WalkAround(N, false);
    case xaNameSpace:
        return true;
    default:
        return false;
    }
}

bool TxmlNodeSet::LevelsAround(TxmlItem* Item, bool Above, std::vector<TAroundLevel>& Levels)
{
    while (TxmlItem* Parent = Item->ItemParent()) {
        const int At = Parent->ItemList().IndexOf(Item);
        if (At < 0)
            return false;
        Levels.push_back({Parent, Parent, At, false});
        Item = Parent;
    }
    bool Declared = false;
    for (auto It = Levels.rbegin(); It != Levels.rend(); ++It)
        It->Declared = Declared = Declared || It->Parent->DeclaresNameSpaces();
    if (Above)
        LevelsAbove(Item, Levels);
    return true;
}

void TxmlNodeSet::LevelsAbove(IxNode* Top, std::vector<TAroundLevel>& Levels)
{
    IxNode* Current = Top;
    for (IxNode* Parent = Current->GetParentNode(); Parent; Current = Parent, Parent = Parent->GetParentNode()) {
        const int At = ItemIndex(Parent, Current);
        if (At < 0)
            break;
        Levels.push_back({nullptr, Parent, At, false});
    }
}

bool TxmlNodeSet::WalkAround(IxNode* node, bool Preceding)
{
    TxmlBase* Object = node->GetNodeObject();
    if (!FElementsOnly || !Object || Object->ListKind() != TxmlListKind::Element)
        return false;
    std::vector<TAroundLevel>& Levels = FLevels;
    Levels.clear();
    // After the node, the levels above the top element are needed only once
    // the elements' levels are walked without the step being done.
    auto* Item = static_cast<TxmlItem*>(Object);
    if (!LevelsAround(Item, Preceding, Levels))
        return false;
    // The siblings before (or after) the node at each level, each with its
    // descendants: from the top down before it, from the node up after it,
    // so that both come in document order.
    const auto Level = [this, Preceding](const TAroundLevel& L) {
        if (L.Parent) {
            if (Preceding)
                WalkElements(L.Parent, 0, L.At, L.Declared, false);
            else
                WalkElements(L.Parent, L.At + 1, L.Parent->Count(), L.Declared, false);
            return;
        }
        const int From = Preceding ? 0 : L.At + 1, To = Preceding ? L.At : L.Node->GetNodeCount();
        for (int I = From; I < To && !StepDone(); ++I)
            if (IxNode* Sibling = L.Node->getxNodeItem(I)) {
                AddIfMatch(false, Sibling);
                VisitDescendants(Sibling, false);
            }
    };
    if (Preceding) {
        for (auto It = Levels.rbegin(); It != Levels.rend() && !StepDone(); ++It)
            Level(*It);
        return true;
    }
    for (std::size_t I = 0; I < Levels.size() && !StepDone(); ++I)
        Level(Levels[I]);
    if (!StepDone()) {
        const std::size_t Elements = Levels.size();
        LevelsAbove(Levels.empty() ? Item : Levels.back().Node, Levels);
        for (std::size_t I = Elements; I < Levels.size() && !StepDone(); ++I)
            Level(Levels[I]);
    }
    return true;
}

bool TxmlNodeSet::OnlyLeavesBeside(IxNode* Top, bool Preceding)
{
    // Beside the top element lie a document's or fragment's own items: a
    // comment or an instruction holds no element; an element there, or a
    // document inside another node, is walked the long way.
    IxNode* Above = Top->GetParentNode();
    if (!Above)
        return true;
    if (Above->GetParentNode())
        return false;
    const int At = ItemIndex(Above, Top);
    if (At < 0)
        return false;
    const int From = Preceding ? 0 : At + 1, To = Preceding ? At : Above->GetNodeCount();
    for (int I = From; I < To; ++I)
        if (IxNode* Item = Above->getxNodeItem(I);
            Item && (Item->GetNodeType() == xnElement || Item->GetNodeCount() > 0))
            return false;
    return true;
}

bool TxmlNodeSet::WalkAroundBackward(IxNode* node, bool Preceding)
{
    TxmlBase* Object = node->GetNodeObject();
    if (!FElementsOnly || !Object || Object->ListKind() != TxmlListKind::Element)
        return false;
    std::vector<TAroundLevel>& Levels = FLevels;
    Levels.clear();
    auto* Item = static_cast<TxmlItem*>(Object);
    if (!LevelsAround(Item, false, Levels))
        return false;
    if (!OnlyLeavesBeside(Levels.empty() ? Item : Levels.back().Node, Preceding))
        return false;
    // Before the node, each level's earlier siblings, nearest first; after
    // it, each level's later siblings, from the top level down.
    if (Preceding)
        for (auto It = Levels.begin(); It != Levels.end() && !StepDone(); ++It)
            WalkElementsBackward(It->Parent, 0, It->At, It->Declared);
    else
        for (auto It = Levels.rbegin(); It != Levels.rend() && !StepDone(); ++It)
            WalkElementsBackward(It->Parent, It->At + 1, It->Parent->Count(), It->Declared);
    return true;
}

void TxmlNodeSet::WalkElementsBackward(const TxmlItem* Parent, int From, int To, bool Declared)
{
    // Subtrees that hold no element of the name are passed over.
    const std::uint64_t Wanted = WantedNameBits();
    if (From >= To || (Parent->NamesBelow() & Wanted) != Wanted)
        return;
    std::vector<TBackFrame>& Stack = FBackStack;
    for (int I = To - 1; I >= From; --I) {
        TxmlItem* Sibling = Parent->Items(I);
        Stack.clear();
        Stack.push_back({Sibling, Sibling->Count() - 1, !Declared});
        while (!Stack.empty()) {
            TBackFrame& Top = Stack.back();
            if (Top.Next >= 0 && (Top.Item->NamesBelow() & Wanted) == Wanted) {
                const bool Undeclared = Top.Undeclared && !Top.Item->DeclaresNameSpaces();
                TxmlItem* Child = Top.Item->Items(Top.Next--);
                Stack.push_back({Child, Child->Count() - 1, Undeclared});
                continue;
            }
            TxmlItem* Candidate = Top.Item;
            const bool Undeclared = Top.Undeclared;
            Stack.pop_back();
            if (FAllNames || (MayMatchName(Candidate->QName()) && ElementNameMatches(Candidate, Undeclared))) {
                Add(false, Candidate);
                if (StepDone())
                    return;
            }
        }
    }
}

void TxmlNodeSet::AddSubtreeOnTop(IxNode* node)
{
    if (FCounting) {
        AddIfMatch(false, node);
        VisitDescendants(node, false);
        return;
    }
    TxmlNodeSet* Target = fDest;
    TxmlNodeSet Subtree(Target->fCompareName);
    fDest = &Subtree;
    AddIfMatch(false, node);
    VisitDescendants(node, false);
    fDest = Target;
    // The top is flushed in reverse: the last node goes first.
    for (auto It = Subtree.FItems.rbegin(); It != Subtree.FItems.rend(); ++It)
        Add(true, It->Get());
}

void TxmlNodeSet::Filter(const TxmlPredictat& predictat, TxmlNodeSet& dest, std::string_view text) const
{
    if (FilterOrKeep(predictat, dest, text))
        for (const auto& N : View())
            dest.AppendDistinct(N.Get());
}

bool TxmlNodeSet::FilterOrKeep(const TxmlPredictat& predictat, TxmlNodeSet& dest, std::string_view text) const
{
    const std::vector<TIntfPtr<IxNode>>& Items = View();
    dest.FNearestLast = FNearestLast;
    if (Items.empty())
        return false;
    // A constant predicate is the same for every node: a number keeps the
    // node at that position, a text that is none keeps all or nothing.
    Variant Constant;
    if (TExpression::EvalConstantExpression(text, Constant)) {
        if (VarIsStr(Constant)) {
            std::string Lower = LowerCase(Constant.AsString());
            if (!IsNumberText(Lower))
                return Lower == "true";
            Constant = Variant(XPathStrToFloatDot(Lower));
        }
        double Position = Constant.AsDouble();
        if (Position >= 1 && Position <= static_cast<double>(Items.size()) && Position == std::floor(Position)) {
            std::size_t At = static_cast<std::size_t>(Position) - 1;
            dest.Insert(Items[FNearestLast ? Items.size() - 1 - At : At].Get());
        }
        return false;
    }
    return predictat.FilterNodes(*this, dest, text);
}

bool TxmlNodeSet::FilterByPosition(const TxPositionTest& Test, TxmlNodeSet& dest) const
{
    const std::vector<TIntfPtr<IxNode>>& Items = View();
    dest.FNearestLast = FNearestLast;
    if (Items.empty())
        return false;
    if (Test.Kind == TxPositionTest::ptAll)
        return true;
    if (const int Position = Test.PositionIn(static_cast<int>(Items.size()))) {
        const std::size_t At = static_cast<std::size_t>(Position) - 1;
        dest.Insert(Items[FNearestLast ? Items.size() - 1 - At : At].Get());
    }
    return false;
}

// ---------------------------------------------------------------- the variant kind

TVarType NodeSetVarType()
{
    return GlbNodeSetVariantType ? GlbNodeSetVariantType->VarType() : varEmpty;
}

bool VarIsNodeSet(const Variant& V)
{
    return GlbNodeSetVariantType && V.VarType() == GlbNodeSetVariantType->VarType();
}

TxmlNodeSet* VarAsNodeSet(const Variant& V)
{
    return VarIsNodeSet(V) ? static_cast<TxmlNodeSet*>(V.VPointer()) : nullptr;
}

TxmlNodeSet* VarToNodeSet(const Variant& V)
{
    if (!VarIsNodeSet(V))
        throw Exception("variant is not a NodeSet");
    return static_cast<TxmlNodeSet*>(V.VPointer());
}

void MakeNodeSetVariant(Variant& V, std::unique_ptr<TxmlNodeSet> Set)
{
    V.SetCustom(NodeSetVarType(), Set.release());
}

TxmlNodeSet* VarFromNodeSet(Variant& V, std::unique_ptr<TxmlNodeSet> Set)
{
    V.Clear();
    if (!Set)
        Set = std::make_unique<TxmlNodeSet>(xcmExtendedName);
    TxmlNodeSet* Result = Set.get();
    MakeNodeSetVariant(V, std::move(Set));
    return Result;
}

bool TNodeSetVariantType::RightPromotion(const Variant& V, TVarOp Op, TVarType& RequiredVarType)
{
    RequiredVarType = Op == opAdd && VarIsStr(V) ? varUString : VarType();
    return true;
}

bool TNodeSetVariantType::LeftPromotion(const Variant&, TVarOp, TVarType& RequiredVarType)
{
    RequiredVarType = VarType();
    return true;
}

bool TNodeSetVariantType::IsClear(const Variant& V)
{
    auto* Set = static_cast<TxmlNodeSet*>(V.VPointer());
    return !Set || Set->isEmpty();
}

void TNodeSetVariantType::Cast(Variant& Dest, const Variant& Source)
{
    auto Set = std::make_unique<TxmlNodeSet>(xcmExtendedName);
    if (TxmlNodeSet* From = VarAsNodeSet(Source))
        Set->Assign(*From);
    else
        Set->SetCompareTo(Source);
    MakeNodeSetVariant(Dest, std::move(Set));
}

void TNodeSetVariantType::CastTo(Variant& Dest, const Variant& Source, TVarType AVarType)
{
    std::string Text = static_cast<TxmlNodeSet*>(Source.VPointer())->AsString();
    Dest = VarAsType(Variant(std::move(Text)), AVarType);
}

void TNodeSetVariantType::Clear(Variant& V)
{
    delete static_cast<TxmlNodeSet*>(V.VPointer());
    V.ForgetCustom();
}

void TNodeSetVariantType::Copy(Variant& Dest, const Variant& Source, bool)
{
    const auto* From = static_cast<const TxmlNodeSet*>(Source.VPointer());
    auto Set = std::make_unique<TxmlNodeSet>(xcmExtendedName);
    if (From) {
        // A value copy: the pending mode and the plain value go along.
        Set->Assign(*From);
        Set->SetMode(From->Mode());
        if (From->IsPlainValue())
            Set->SetCompareTo(From->CompareTo());
    }
    MakeNodeSetVariant(Dest, std::move(Set));
}

void TNodeSetVariantType::BinaryOp(Variant& Left, const Variant& Right, TVarOp Op)
{
    TxmlNodeSet* L = VarToNodeSet(Left);
    switch (Op) {
    case opAdd:
    case opSubtract:
    case opMultiply:
    case opDivide: {
        double A = L->AsNumber(), B = XPathNumber(Right);
        if (Op == opDivide && B == 0)
            throw EZeroDivide("Floating point division by zero");
        double R = Op == opAdd ? A + B : Op == opSubtract ? A - B : Op == opMultiply ? A * B : A / B;
        Left = Variant(R);
        return;
    }
    case opAnd:
    case opOr:
    case opXor: {
        bool A = L->AsBoolean(), B = XPathBoolean(Right);
        Left = Variant(Op == opAnd ? (A && B) : Op == opOr ? (A || B) : (A != B));
        return;
    }
    default:
        RaiseInvalidOp();
    }
}

void TNodeSetVariantType::UnaryOp(Variant& Right, TVarOp Op)
{
    TxmlNodeSet* Set = VarToNodeSet(Right);
    if (Op == opNot) {
        Right = Variant(!Set->AsBoolean());
        return;
    }
    if (Op == opNegate) {
        Right = Variant(-Set->AsNumber());
        return;
    }
    RaiseInvalidOp();
}

bool XPathCompareOp(const Variant& Left, const Variant& Right, TVarOp Op)
{
    // What the variant machinery does, without its copies of both values:
    // it casts a plain value into a set standing for it (one that stands
    // for nothing when the value is empty), and CompareOp below decides.
    TxmlNodeSet* L = VarAsNodeSet(Left);
    TxmlNodeSet* R = VarAsNodeSet(Right);
    auto Plain = [](const Variant& V) { return !V.IsCustom() && !(V.VarType() & varArray); };
    if (L && R) {
        if (L->IsPlainValue() && !R->IsPlainValue())
            return R->Compare(Mirrored(Op), *L);
        return L->Compare(Op, *R);
    }
    if (L && Plain(Right)) {
        // A set standing for a value against one standing for none:
        // neither holds a node.
        if (L->IsPlainValue() && Right.IsEmpty())
            return false;
        return L->CompareValue(Op, Right);
    }
    if (R && Plain(Left)) {
        // Otherwise the set made from the value, which holds no node, is
        // compared with the other.
        if (!Left.IsEmpty() && !R->IsPlainValue())
            return R->CompareValue(Mirrored(Op), Left);
        return false;
    }
    return VarCompareOp(Left, Right, Op);
}

bool TNodeSetVariantType::CompareOp(const Variant& Left, const Variant& Right, TVarOp Op)
{
    TxmlNodeSet* L = VarToNodeSet(Left);
    TxmlNodeSet* R = VarToNodeSet(Right);
    // A plain value on the left: the comparison seen from the set's side.
    if (L->IsPlainValue() && !R->IsPlainValue())
        return R->Compare(Mirrored(Op), *L);
    return L->Compare(Op, *R);
}

// ---------------------------------------------------------------- conversions

namespace {

// A text of at most 15 digits alone, the commonest number text (a count, an
// index, an attribute's small number): its value, exact; -1 for any other.
double PlainDigitsValue(std::string_view s)
{
    if (s.empty() || s.size() > 15)
        return -1;
    std::uint64_t N = 0;
    for (char C : s) {
        if (!IsAsciiDigit(C))
            return -1;
        N = N * 10 + static_cast<std::uint64_t>(C - '0');
    }
    return static_cast<double>(N);
}

} // namespace

bool IsNumberText(std::string_view s)
{
    if (PlainDigitsValue(s) >= 0)
        return true;
    std::size_t E = s.find('e');
    if (E == std::string_view::npos)
        E = s.find('E');
    std::string_view Mantissa = s.substr(0, E);
    if (E != std::string_view::npos) {
        std::string_view Exponent = s.substr(E + 1);
        std::string_view Digits = Exponent;
        if (!Digits.empty() && (Digits[0] == '+' || Digits[0] == '-'))
            Digits.remove_prefix(1);
        if (Digits.empty() || !std::all_of(Digits.begin(), Digits.end(), IsAsciiDigit<char>))
            return false;
        int Unused = 0;
        if (Exponent.size() > 9 && !TryStrToInt(Exponent[0] == '+' ? Exponent.substr(1) : Exponent, Unused))
            return false;
    }
    if (Mantissa.empty() || s.front() == '.' || s.back() == '.')
        return false;
    std::string_view Body = Mantissa;
    if (Body[0] == '+' || Body[0] == '-') {
        Body.remove_prefix(1);
        if (!Body.empty() && Body[0] == ' ')
            Body.remove_prefix(1);
    }
    bool Point = false, Digit = false;
    for (char C : Body) {
        if (IsAsciiDigit(C)) {
            Digit = true;
            continue;
        }
        if (C != '.' || Point)
            return false;
        Point = true;
    }
    return Digit;
}

double XPathStrToFloatDot(std::string_view s)
{
    if (const double Plain = PlainDigitsValue(s); Plain >= 0)
        return Plain;
    if (!s.empty() && s[0] != '+' && s[0] != '-') {
        // Read in place: no sign to take off.
        double D = 0;
        auto [End, Ec] = std::from_chars(s.data(), s.data() + s.size(), D);
        if (Ec != std::errc() || End != s.data() + s.size())
            throw EConvertError(Format("'%s' is not a valid floating point value", {s}));
        return D;
    }
    std::string Text;
    Text.reserve(s.size());
    std::size_t I = 0;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        if (s[0] == '-')
            Text += '-';
        I = 1;
        if (I < s.size() && s[I] == ' ')
            ++I;
    }
    Text.append(s.substr(I));
    double D = 0;
    auto [End, Ec] = std::from_chars(Text.data(), Text.data() + Text.size(), D);
    if (Text.empty() || Ec != std::errc() || End != Text.data() + Text.size())
        throw EConvertError(Format("'%s' is not a valid floating point value", {s}));
    return D;
}

const TFormatSettings& XPathFormatSettings()
{
    return *GlbXPathFormatSettings;
}

std::string XPathNumberToText(double x)
{
    return FloatToStrF(x, ffGeneral, 15, 0, *GlbXPathFormatSettings);
}

std::string XPathString(const Variant& V)
{
    if (VarIsStr(V))
        return V.AsString();
    if (V.VarType() == varBoolean)
        return V.AsBoolean() ? "true" : "false";
    if (VarIsNumeric(V))
        return XPathNumberToText(V.AsDouble());
    if (TxmlNodeSet* Set = VarAsNodeSet(V))
        return Set->AsString();
    throw Exception("string() Invalid parameters");
}

double XPathNumber(const Variant& V)
{
    if (VarIsStr(V)) {
        std::string S = V.AsString();
        return IsNumberText(S) ? XPathStrToFloatDot(S) : 0;
    }
    if (V.VarType() == varBoolean)
        return V.AsBoolean() ? 1 : 0;
    if (VarIsNumeric(V))
        return V.AsDouble();
    if (TxmlNodeSet* Set = VarAsNodeSet(V))
        return Set->AsNumber();
    throw Exception("number() Invalid parameters");
}

bool XPathBoolean(const Variant& V)
{
    if (VarIsStr(V))
        return !V.AsString().empty();
    if (V.VarType() == varBoolean)
        return V.AsBoolean();
    if (VarIsNumeric(V))
        return V.AsDouble() != 0;
    if (TxmlNodeSet* Set = VarAsNodeSet(V))
        return !Set->isEmpty();
    throw Exception("boolean() Invalid parameters");
}

bool XPathIsNumeric(const Variant& V)
{
    return !VarIsStr(V) || IsNumberText(V.AsString());
}
