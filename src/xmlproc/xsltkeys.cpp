// xsl:key: the indexes of the documents looked up in, and the look-ups.

#include "xslt.h"

#include "format.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>

// Each indexed node once, in index order, with where it stands under each of
// its values; and where each value's nodes are, so that a look-up costs the
// size of its answer.
struct TxslKey::TIndex
{
    TIntfPtr<IxNode> Root; // held: a tree freed meanwhile is not taken for another
    std::vector<TIntfPtr<IxNode>> Nodes;
    std::unordered_map<std::string, std::vector<std::size_t>> ByValue;
    // Each value's answer, made on its first look-up and shared by the sets
    // of the next ones: a look-up costs no reference per node it finds.
    std::unordered_map<std::string, TxmlNodeSet::TSharedNodes> LastFirst, InOrder;
};

TxslKey::TxslKey(TComponent* AOwner) : TxslItem(AOwner) {}

TxslKey::~TxslKey() = default;

void TxslKey::Clear()
{
    fKeys.clear();
    FTopOf = {};
}

void TxslKey::Suspend()
{
    FSuspended.push_back(std::move(fKeys));
    fKeys.clear();
    FTopOf = {};
}

void TxslKey::Resume()
{
    FTopOf = {};
    if (FSuspended.empty())
        return;
    fKeys = std::move(FSuspended.back());
    FSuspended.pop_back();
}

namespace {

// What an index keeps beside its values' texts: for each node its
// reference, for each of its values its place there, for each value the
// map's entry.
constexpr std::int64_t NodeEntryBytes = sizeof(TIntfPtr<IxNode>);
constexpr std::int64_t PlaceEntryBytes = sizeof(std::size_t);
constexpr std::int64_t ValueEntryBytes = 64 + sizeof(std::string) + sizeof(std::vector<std::size_t>);

// A value's answer, kept for the next look-ups.
void ChargeAnswer(TxslTransformer& xslt, const std::string& Key, std::size_t Nodes)
{
    xslt.ChargeResult(ValueEntryBytes + TReplyBudget::TextBytes(Key.size()) +
                      static_cast<std::int64_t>(Nodes * sizeof(TIntfPtr<IxNode>)));
}

} // namespace

IxNode* TxslKey::TreeTop(IxNode* Node)
{
    // Look-ups come from the children of one parent after the other: the
    // last parent's top answers for its children. The parent is held, so
    // that no other node takes its place meanwhile.
    IxNode* Parent = Node->GetParentNode();
    if (!Parent)
        return Node;
    if (Parent != FTopOf.Get()) {
        FTopOf = TIntfPtr<IxNode>(Parent);
        while (IxNode* Up = Parent->GetParentNode())
            Parent = Up;
        FTop = Parent;
    }
    return FTop;
}

// What the scan of a document hands to each node: the declarations' attributes
// are read once, not once per node of the document.
struct TxslKey::TIndexing
{
    struct TDeclaration
    {
        std::string Use;
        const TxslPattern* Pattern; // its match compiled
    };
    TxslTransformer* Xslt;
    TIndex* Index;
    std::vector<TDeclaration> Declarations;
    const TxslPattern* FirstPattern = nullptr; // the first declaration's, tested at every node
    // The node being indexed: its place in Nodes once it has one value.
    IxNode* Node = nullptr;
    std::size_t Place = 0;
    bool Placed = false;
    // Matched indexed by the declarations from First on (First matched it).
    [[gnu::noinline]] void IndexFrom(IxNode* Matched, std::size_t First);
    void Add(std::string&& Key);
};

void TxslKey::TIndexing::Add(std::string&& Key)
{
    // The values are kept for the run: a value per node, each as long as the
    // document's text, would otherwise take its square.
    auto Found = Index->ByValue.find(Key);
    if (Found == Index->ByValue.end()) {
        Xslt->ChargeResult(ValueEntryBytes + TReplyBudget::TextBytes(Key.size()));
        Found = Index->ByValue.emplace(std::move(Key), std::vector<std::size_t>()).first;
    }
    if (!Placed) {
        Xslt->ChargeResult(NodeEntryBytes);
        Place = Index->Nodes.size();
        Index->Nodes.emplace_back(Node);
        Placed = true;
    }
    // A node once under a value, whatever gives it that value again.
    else if (!Found->second.empty() && Found->second.back() == Place)
        return;
    Xslt->ChargeResult(PlaceEntryBytes);
    Found->second.push_back(Place);
}

bool TxslKey::IndexNode(void* Value, IxNode* Node)
{
    // Most nodes match no declaration: they cost the tests alone.
    auto& Indexing = *static_cast<TIndexing*>(Value);
    if (Indexing.Xslt->MatchPattern(Node, *Indexing.FirstPattern)) {
        Indexing.IndexFrom(Node, 0);
        return true;
    }
    for (std::size_t I = 1, Count = Indexing.Declarations.size(); I < Count; ++I)
        if (Indexing.Xslt->MatchPattern(Node, *Indexing.Declarations[I].Pattern)) {
            Indexing.IndexFrom(Node, I);
            break;
        }
    return true;
}

void TxslKey::TIndexing::IndexFrom(IxNode* Matched, std::size_t First)
{
    Node = Matched;
    Placed = false;
    for (std::size_t I = First; I < Declarations.size(); ++I) {
        const TDeclaration& Declaration = Declarations[I];
        if (I > First && !Xslt->MatchPattern(Matched, *Declaration.Pattern))
            continue;
        // The key is charged as the index keeps it.
        TxPathHoldScope Held;
        const Variant Used = Xslt->EvaluateExpression(Declaration.Use, Matched, 1, 1);
        // Under each node's value when the expression gives nodes.
        if (const TxmlNodeSet* Set = VarAsNodeSet(Used))
            for (int N = 0, C = Set->Count(); N < C; ++N)
                Add(Set->ItemString(N));
        else
            Add(XPathString(Used));
    }
}

TxslKey::TIndex& TxslKey::IndexOf(TxslTransformer& xslt, IxNode* Context)
{
    IxNode* Root = Context ? TreeTop(Context) : xslt.SourceRoot();
    for (const auto& Index : fKeys)
        if (Index->Root.Get() == Root)
            return *Index;
    // Listed before it is built: a look-up of the same key on the way sees
    // what is indexed so far, not a second build.
    fKeys.push_back(std::make_unique<TIndex>());
    TIndex& Index = *fKeys.back();
    Index.Root = TIntfPtr<IxNode>(Root);
    BuildIndex(xslt, Index);
    return Index;
}

void TxslKey::BuildIndex(TxslTransformer& xslt, TIndex& Index)
{
    TIndexing Indexing{&xslt, &Index, {}};
    const std::string Name = name();
    if (TxslTransform* R = xslt.Root())
        for (int I = 0; I < R->Count(); ++I)
            if (auto* Key = NodeAs<TxslKey>(R->Items(I)); Key && Key->name() == Name)
                if (std::string Match = Key->match(); !Match.empty())
                    Indexing.Declarations.push_back({Key->use(), &xslt.CompilePattern(Match)});
    if (!Indexing.Declarations.empty())
        Indexing.FirstPattern = Indexing.Declarations.front().Pattern;
    if (IxNode* Root = Index.Root.Get(); Root && Indexing.FirstPattern)
        Root->ScanNodes(&Indexing, TxNodeScanProc(this, &TxslKey::IndexNode));
    if (xslt.Tracing())
        xslt.Trace(Format("key#%s (%s): %d items", {Name, match(), static_cast<int>(Index.Nodes.size())}));
}

Variant TxslKey::Evaluate(TxslTransformer& xslt, IxNode* Context, std::string_view KeyValue)
{
    TIndex& Index = IndexOf(xslt, Context);
    Variant V;
    TxmlNodeSet* Set = VarFromNodeSet(V);
    const std::string Key(KeyValue);
    auto It = Index.ByValue.find(Key);
    if (It == Index.ByValue.end())
        return V;
    TxmlNodeSet::TSharedNodes& Shared = Index.LastFirst[Key];
    if (!Shared) {
        ChargeAnswer(xslt, Key, It->second.size());
        // The last indexed first.
        auto Nodes = std::make_shared<std::vector<TIntfPtr<IxNode>>>();
        Nodes->reserve(It->second.size());
        for (auto I = It->second.rbegin(); I != It->second.rend(); ++I)
            Nodes->push_back(Index.Nodes[*I]);
        Shared = std::move(Nodes);
    }
    Set->ShareNodes(Shared);
    return V;
}

Variant TxslKey::Evaluate(TxslTransformer& xslt, IxNode* Context, const TxmlNodeSet& ANodeSet)
{
    TIndex& Index = IndexOf(xslt, Context);
    // The texts of nested elements hold each other's: their sum may be far
    // more than the document.
    TxslPassingCharge Charge(xslt);
    std::unordered_set<std::string> Texts;
    for (int I = 0; I < ANodeSet.Count(); ++I) {
        std::string Text = ANodeSet.getText(I);
        Charge.ChargeText(Text.size());
        Texts.insert(std::move(Text));
    }
    if (Texts.size() == 1) {
        // One value: its nodes in index order, shared from look-up to look-up.
        Variant V;
        TxmlNodeSet* Set = VarFromNodeSet(V);
        const std::string& Key = *Texts.begin();
        auto It = Index.ByValue.find(Key);
        if (It == Index.ByValue.end())
            return V;
        TxmlNodeSet::TSharedNodes& Shared = Index.InOrder[Key];
        if (!Shared) {
            ChargeAnswer(xslt, Key, It->second.size());
            auto Nodes = std::make_shared<std::vector<TIntfPtr<IxNode>>>();
            Nodes->reserve(It->second.size());
            for (std::size_t P : It->second)
                Nodes->push_back(Index.Nodes[P]);
            Shared = std::move(Nodes);
        }
        Set->ShareNodes(Shared);
        return V;
    }
    std::vector<std::size_t> Positions;
    for (const std::string& Text : Texts)
        if (auto It = Index.ByValue.find(Text); It != Index.ByValue.end())
            Positions.insert(Positions.end(), It->second.begin(), It->second.end());
    std::sort(Positions.begin(), Positions.end());
    Positions.erase(std::unique(Positions.begin(), Positions.end()), Positions.end());
    Variant V;
    TxmlNodeSet* Set = VarFromNodeSet(V);
    for (std::size_t P : Positions)
        Set->AppendDistinct(Index.Nodes[P].Get());
    return V;
}
