// xsl:key: the index of the source document and its look-ups.

#include "xslt.h"

#include "format.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

// Each indexed node once, under one value, in index order; and where each
// value's nodes are, so that a look-up costs the size of its answer.
struct TxslKey::TIndex
{
    std::vector<TIntfPtr<IxNode>> Nodes;
    std::unordered_map<std::string, std::vector<std::size_t>> ByValue;
};

TxslKey::TxslKey(TComponent* AOwner) : TxslItem(AOwner) {}

TxslKey::~TxslKey() = default;

void TxslKey::Clear()
{
    fKeys.reset();
}

namespace {

// What the scan of the source hands to each node: the key's attributes are
// read once, not once per node of the document.
struct TIndexing
{
    TxslTransformer* Xslt;
    std::string Match, Use;
    const TxslPattern* Pattern;  // Match compiled; nullptr when empty
};

} // namespace

bool TxslKey::IndexNode(void* Value, IxNode* Node)
{
    auto& Indexing = *static_cast<TIndexing*>(Value);
    if (!Indexing.Pattern || !Indexing.Xslt->MatchPattern(Node, *Indexing.Pattern))
        return true;
    std::string Key = XPathString(Indexing.Xslt->EvaluateExpression(Indexing.Use, Node, 1, 1));
    fKeys->ByValue[Key].push_back(fKeys->Nodes.size());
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
    auto It = fKeys->ByValue.find(std::string(KeyValue));
    if (It == fKeys->ByValue.end())
        return V;
    // The last indexed first.
    for (auto I = It->second.rbegin(); I != It->second.rend(); ++I)
        Set->AppendDistinct(fKeys->Nodes[*I].Get());
    return V;
}

Variant TxslKey::Evaluate(TxslTransformer& xslt, const TxmlNodeSet& ANodeSet)
{
    if (!fKeys)
        BuildIndex(xslt);
    std::unordered_set<std::string> Texts;
    for (int I = 0; I < ANodeSet.Count(); ++I)
        Texts.insert(ANodeSet.getText(I));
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
