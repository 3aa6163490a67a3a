// xsl:key: the index of the source document and its look-ups.

#include "xslt.h"

#include "format.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>

// Each indexed node once, under one value, in index order; and where each
// value's nodes are, so that a look-up costs the size of its answer.
struct TxslKey::TIndex
{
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
    fKeys.reset();
}

namespace {

// What an index keeps beside its values' texts: for each node its reference
// and its place under the value, for each value the map's entry.
constexpr std::int64_t NodeEntryBytes = sizeof(TIntfPtr<IxNode>) + sizeof(std::size_t);
constexpr std::int64_t ValueEntryBytes = 64 + sizeof(std::string) + sizeof(std::vector<std::size_t>);

// What the scan of the source hands to each node: the key's attributes are
// read once, not once per node of the document.
struct TIndexing
{
    TxslTransformer* Xslt;
    std::string Match, Use;
    const TxslPattern* Pattern;  // Match compiled; nullptr when empty
};

// A value's answer, kept for the next look-ups.
void ChargeAnswer(TxslTransformer& xslt, const std::string& Key, std::size_t Nodes)
{
    xslt.ChargeResult(ValueEntryBytes + TReplyBudget::TextBytes(Key.size()) +
                      static_cast<std::int64_t>(Nodes * sizeof(TIntfPtr<IxNode>)));
}

} // namespace

bool TxslKey::IndexNode(void* Value, IxNode* Node)
{
    auto& Indexing = *static_cast<TIndexing*>(Value);
    if (!Indexing.Pattern || !Indexing.Xslt->MatchPattern(Node, *Indexing.Pattern))
        return true;
    std::string Key;
    {
        // The key is charged as the index keeps it, below.
        TxPathHoldScope Held;
        Key = XPathString(Indexing.Xslt->EvaluateExpression(Indexing.Use, Node, 1, 1));
    }
    // The values are kept for the run: a value per node, each as long as the
    // document's text, would otherwise take its square.
    auto Found = fKeys->ByValue.find(Key);
    if (Found == fKeys->ByValue.end()) {
        Indexing.Xslt->ChargeResult(ValueEntryBytes + TReplyBudget::TextBytes(Key.size()));
        Found = fKeys->ByValue.emplace(std::move(Key), std::vector<std::size_t>()).first;
    }
    Indexing.Xslt->ChargeResult(NodeEntryBytes);
    Found->second.push_back(fKeys->Nodes.size());
    fKeys->Nodes.emplace_back(Node);
    return true;
}

void TxslKey::BuildIndex(TxslTransformer& xslt)
{
    fKeys = std::make_unique<TIndex>();
    TIndexing Indexing{&xslt, match(), use(), nullptr};
    if (!Indexing.Match.empty())
        Indexing.Pattern = &xslt.CompilePattern(Indexing.Match);
    if (IxNode* Root = xslt.SourceRoot())
        Root->ScanNodes(&Indexing, TxNodeScanProc(this, &TxslKey::IndexNode));
    if (xslt.Tracing())
        xslt.Trace(Format("key#%s (%s): %d items", {name(), match(), static_cast<int>(fKeys->Nodes.size())}));
}

Variant TxslKey::Evaluate(TxslTransformer& xslt, std::string_view KeyValue)
{
    if (!fKeys)
        BuildIndex(xslt);
    Variant V;
    TxmlNodeSet* Set = VarFromNodeSet(V);
    const std::string Key(KeyValue);
    auto It = fKeys->ByValue.find(Key);
    if (It == fKeys->ByValue.end())
        return V;
    TxmlNodeSet::TSharedNodes& Shared = fKeys->LastFirst[Key];
    if (!Shared) {
        ChargeAnswer(xslt, Key, It->second.size());
        // The last indexed first.
        auto Nodes = std::make_shared<std::vector<TIntfPtr<IxNode>>>();
        Nodes->reserve(It->second.size());
        for (auto I = It->second.rbegin(); I != It->second.rend(); ++I)
            Nodes->push_back(fKeys->Nodes[*I]);
        Shared = std::move(Nodes);
    }
    Set->ShareNodes(Shared);
    return V;
}

Variant TxslKey::Evaluate(TxslTransformer& xslt, const TxmlNodeSet& ANodeSet)
{
    if (!fKeys)
        BuildIndex(xslt);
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
        auto It = fKeys->ByValue.find(Key);
        if (It == fKeys->ByValue.end())
            return V;
        TxmlNodeSet::TSharedNodes& Shared = fKeys->InOrder[Key];
        if (!Shared) {
            ChargeAnswer(xslt, Key, It->second.size());
            auto Nodes = std::make_shared<std::vector<TIntfPtr<IxNode>>>();
            Nodes->reserve(It->second.size());
            for (std::size_t P : It->second)
                Nodes->push_back(fKeys->Nodes[P]);
            Shared = std::move(Nodes);
        }
        Set->ShareNodes(Shared);
        return V;
    }
    std::vector<std::size_t> Positions;
    for (const std::string& Text : Texts)
        if (auto It = fKeys->ByValue.find(Text); It != fKeys->ByValue.end())
            Positions.insert(Positions.end(), It->second.begin(), It->second.end());
    std::sort(Positions.begin(), Positions.end());
    Variant V;
    TxmlNodeSet* Set = VarFromNodeSet(V);
    for (std::size_t P : Positions)
        Set->AppendDistinct(fKeys->Nodes[P].Get());
    return V;
}
