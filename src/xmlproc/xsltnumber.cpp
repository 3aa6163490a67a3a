// xsl:number: counting nodes around the current node and formatting numbers.

#include "xslt.h"

#include "xsltproducer.h"

#include "format.h"
#include "sysutils.h"
#include "ustring.h"

#include <cmath>

namespace {

constexpr std::string_view FormatCharacters = "01AIai";

bool IsFormatCharacter(char C)
{
    return FormatCharacters.find(C) != std::string_view::npos;
}

std::string Alphabetic(std::int64_t N, char First)
{
    std::string Result;
    while (N > 0) {
        --N;
        Result.insert(Result.begin(), static_cast<char>(First + N % 26));
        N /= 26;
    }
    return Result;
}

std::string Roman(std::int64_t N, bool Upper)
{
    static constexpr struct { int Value; std::string_view Text; } Digits[] = {
        {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
        {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},   {4, "iv"},  {1, "i"}};
    std::string Result;
    for (const auto& D : Digits)
        while (N >= D.Value) {
            Result += D.Text;
            N -= D.Value;
        }
    return Upper ? UpperCase(Result) : Result;
}

} // namespace

std::string TxslNumber::FormatNumber(std::string_view token, std::int64_t n)
{
    if (token == "a" || token == "A") {
        if (n <= 0)
            return IntToStr(n);
        return Alphabetic(n, token == "a" ? 'a' : 'A');
    }
    if (token == "i" || token == "I") {
        // Standard numerals up to 3999, decimal beyond and for 0 or less.
        if (n <= 0 || n > 3999)
            return IntToStr(n);
        return Roman(n, token == "I");
    }
    std::string Text = IntToStr(n);
    if (token.size() > 1 && token[0] == '0' && Text.size() < token.size()) {
        bool Negative = n < 0;
        std::string Digits = Negative ? Text.substr(1) : Text;
        std::size_t Width = token.size() - (Negative ? 1 : 0);
        if (Digits.size() < Width)
            Digits.insert(0, Width - Digits.size(), '0');
        Text = (Negative ? "-" : "") + Digits;
    }
    return Text;
}

void TxslNumber::Process(TxslTransformer& xslt)
{
    std::vector<std::int64_t> Numbers = ComputeNumbers(xslt);
    std::string Format = GetAttribute("format", "1");
    std::string Result;
    std::size_t Current = 0;
    for (std::size_t I = 0; I < Format.size();) {
        if (!IsFormatCharacter(Format[I])) {
            Result += Format[I++];
            continue;
        }
        std::size_t Start = I;
        while (I < Format.size() && IsFormatCharacter(Format[I]))
            ++I;
        Result += FormatNumber(std::string_view(Format).substr(Start, I - Start), Numbers[Current]);
        if (Current + 1 < Numbers.size())
            ++Current;
    }
    xslt.CurrentProducer()->ProduceText(Result, true);
}

std::vector<std::int64_t> TxslNumber::ComputeNumbers(TxslTransformer& xslt)
{
    if (HasAttribute("value")) {
        // Halves to the even integer.
        double Value = std::nearbyint(xslt.GetValueAsFloat(GetAttribute("value", "")));
        if (!(Value > -9.2e18 && Value < 9.2e18))
            Value = 0;
        return {static_cast<std::int64_t>(Value)};
    }
    std::string Level = GetAttribute("level", "single");
    if (SameText(Level, "single"))
        return {CountSingle(xslt)};
    if (SameText(Level, "any"))
        return {CountAny(xslt)};
    if (SameText(Level, "multiple"))
        return CountMultiple(xslt);
    throw Exception(Format("Unsuported xsl:number level mode %s", {Level}));
}

IxNode* TxslNumber::FindAncestor(IxNode* node, std::string_view names)
{
    for (IxNode* N = node; N; N = N->GetParentNode())
        if (TxslTransformer::InNameList(N->GetQName(), names))
            return N;
    return nullptr;
}

std::vector<IxNode*> TxslNumber::CollectAncestors(IxNode* node, std::string_view names)
{
    std::vector<IxNode*> Result;
    for (IxNode* N = node; N; N = N->GetParentNode())
        if (TxslTransformer::InNameList(N->GetQName(), names))
            Result.push_back(N);
    return Result;
}

bool TxslNumber::AddCountedNode(IxNode* node)
{
    if (node == fFrom)
        return false;
    if (FCounted.emplace(node, true).second)
        fNodes.push_back(node);
    return true;
}

std::int64_t TxslNumber::CountSiblings(IxNode* node)
{
    fNodes.clear();
    FCounted.clear();
    IxNode* Parent = node->GetParentNode();
    if (!Parent) {
        AddCountedNode(node);
        return static_cast<std::int64_t>(fNodes.size());
    }
    std::string Name = node->GetQName();
    for (int I = 0, N = Parent->GetNodeCount(); I < N; ++I) {
        IxNode* Child = Parent->getxNodeItem(I);
        if (Child && Child->GetNodeType() == xnElement && Child->GetQName() == Name)
            AddCountedNode(Child);
        if (Child == node)
            break;
    }
    return static_cast<std::int64_t>(fNodes.size());
}

std::int64_t TxslNumber::CountSingle(TxslTransformer& xslt)
{
    IxNode* Current = xslt.CurrentNode();
    if (!Current)
        return 0;
    IxNode* Target = FindAncestor(Current, GetAttribute("count", Current->GetQName()));
    if (!Target)
        return 0;
    fFrom = HasAttribute("from") ? FindAncestor(Current, GetAttribute("from", "")) : nullptr;
    if (xslt.Tracing())
        xslt.Trace(Format("SingleCount Target:%s", {TxslTransformer::NodeDescription(Target)}));
    std::int64_t Result = CountSiblings(Target);
    fFrom = nullptr;
    return Result;
}

bool TxslNumber::ScanCounted(void*, IxNode* Node)
{
    return AddCountedNode(Node);
}

std::int64_t TxslNumber::CountAny(TxslTransformer& xslt)
{
    IxNode* Current = xslt.CurrentNode();
    if (!Current)
        return 0;
    fFrom = HasAttribute("from") ? FindAncestor(Current, GetAttribute("from", "")) : nullptr;
    fNodes.clear();
    FCounted.clear();
    for (IxNode* N = Current; IxNode* Parent = N->GetParentNode(); N = Parent) {
        int At = -1;
        for (int I = 0, C = Parent->GetNodeCount(); I < C; ++I)
            if (Parent->getxNodeItem(I) == N) {
                At = I;
                break;
            }
        for (int I = At - 1; I >= 0; --I) {
            IxNode* Sibling = Parent->getxNodeItem(I);
            if (!Sibling)
                continue;
            AddCountedNode(Sibling);
            Sibling->ScanNodes(nullptr, TxNodeScanProc(this, &TxslNumber::ScanCounted));
        }
    }
    for (IxNode* N = Current; N; N = N->GetParentNode())
        AddCountedNode(N);
    fFrom = nullptr;
    return static_cast<std::int64_t>(fNodes.size());
}

std::vector<std::int64_t> TxslNumber::CountMultiple(TxslTransformer& xslt)
{
    IxNode* Current = xslt.CurrentNode();
    if (!Current)
        return {0};
    fFrom = HasAttribute("from") ? FindAncestor(Current, GetAttribute("from", "")) : nullptr;
    std::vector<IxNode*> Levels = CollectAncestors(Current, GetAttribute("count", Current->GetQName()));
    std::vector<std::int64_t> Result;
    for (auto It = Levels.rbegin(); It != Levels.rend(); ++It)
        Result.push_back(CountSiblings(*It));
    fFrom = nullptr;
    if (Result.empty())
        Result.push_back(0);
    return Result;
}
