// xsl:number: counting nodes around the current node and formatting numbers.

#include "xslt.h"
#include "utranslate.h"

#include "xsltproducer.h"

#include "format.h"
#include "sysutils.h"
#include "ustring.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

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

// A decimal text padded on the left with "0" to the width of a token that
// begins with "0" (the sign counted in the width).
std::string Padded(std::string_view token, std::string Text)
{
    if (token.size() > 1 && token[0] == '0' && Text.size() < token.size()) {
        bool Negative = !Text.empty() && Text[0] == '-';
        std::string Digits = Negative ? Text.substr(1) : Text;
        std::size_t Width = token.size() - (Negative ? 1 : 0);
        if (Digits.size() < Width)
            Digits.insert(0, Width - Digits.size(), '0');
        Text = (Negative ? "-" : "") + Digits;
    }
    return Text;
}

// The magnitude of a whole number past the 64-bit range, in 32-bit limbs,
// lowest first: a double that large is a whole number, held exactly.
using TLimbs = std::vector<std::uint32_t>;

TLimbs LimbsOf(double Magnitude)
{
    int Exponent = 0;
    const double Fraction = std::frexp(Magnitude, &Exponent);  // Magnitude = Fraction * 2^Exponent
    // The 53 bits of the mantissa as a whole number, then shifted left.
    const auto Mantissa = static_cast<std::uint64_t>(std::ldexp(Fraction, 53));
    const int Shift = Exponent - 53;  // at least 11: the magnitude is 2^63 or more
    TLimbs Limbs(static_cast<std::size_t>(Shift / 32) + 3, 0);
    const int Bits = Shift % 32;
    const std::size_t Low = static_cast<std::size_t>(Shift / 32);
    // 53 bits shifted by under 32 span at most three limbs.
    const std::uint64_t Shifted = Mantissa << Bits;  // the low 64 bits
    Limbs[Low] = static_cast<std::uint32_t>(Shifted);
    Limbs[Low + 1] = static_cast<std::uint32_t>(Shifted >> 32);
    Limbs[Low + 2] = Bits ? static_cast<std::uint32_t>(Mantissa >> (64 - Bits)) : 0;
    while (!Limbs.empty() && Limbs.back() == 0)
        Limbs.pop_back();
    return Limbs;
}

// Divides in place and answers the remainder.
std::uint32_t DivideLimbs(TLimbs& Limbs, std::uint32_t Divisor)
{
    std::uint64_t Remainder = 0;
    for (std::size_t I = Limbs.size(); I-- > 0;) {
        const std::uint64_t Part = (Remainder << 32) | Limbs[I];
        Limbs[I] = static_cast<std::uint32_t>(Part / Divisor);
        Remainder = Part % Divisor;
    }
    while (!Limbs.empty() && Limbs.back() == 0)
        Limbs.pop_back();
    return static_cast<std::uint32_t>(Remainder);
}

std::string DecimalOf(TLimbs Limbs)
{
    std::string Reversed;
    while (!Limbs.empty()) {
        std::uint32_t Chunk = DivideLimbs(Limbs, 1000000000);
        for (int K = 0; K < 9 && (Chunk > 0 || !Limbs.empty()); ++K) {
            Reversed += static_cast<char>('0' + Chunk % 10);
            Chunk /= 10;
        }
    }
    return {Reversed.rbegin(), Reversed.rend()};
}

// As Alphabetic: 1 is the first letter, 27 two letters.
std::string AlphabeticOf(TLimbs Limbs, char First)
{
    std::string Reversed;
    while (!Limbs.empty()) {
        // Minus one, borrowing up the limbs.
        for (std::uint32_t& Limb : Limbs)
            if (Limb-- != 0)
                break;
        while (!Limbs.empty() && Limbs.back() == 0)
            Limbs.pop_back();
        Reversed += static_cast<char>(First + DivideLimbs(Limbs, 26));
    }
    return {Reversed.rbegin(), Reversed.rend()};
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
    return Padded(token, IntToStr(n));
}

std::string TxslNumber::FormatValue(std::string_view token, double n)
{
    if (!std::isfinite(n))
        NoIntegerError(n, {});
    n = std::nearbyint(n);
    // 2^63: the doubles below it in magnitude fit the 64-bit integer.
    constexpr double Wide = 9223372036854775808.0;
    if (n > -Wide && n < Wide)
        return FormatNumber(token, static_cast<std::int64_t>(n));
    const bool Negative = n < 0;
    const TLimbs Magnitude = LimbsOf(std::fabs(n));
    if (!Negative && (token == "a" || token == "A"))
        return AlphabeticOf(Magnitude, token == "a" ? 'a' : 'A');
    // Roman numerals stop at 3999; every other token is decimal.
    return Padded(token, (Negative ? "-" : "") + DecimalOf(Magnitude));
}

void TxslNumber::ReadAttributes(const TxslTransformer& xslt)
{
    if (FReadRun == xslt.RunSerial())
        return;
    static constexpr std::string_view Names[naAttributes] = {"value", "level", "count", "from", "format"};
    for (int I = 0; I < naAttributes; ++I) {
        FAttributes[I].Present = HasAttribute(Names[I]);
        FAttributes[I].Value = FAttributes[I].Present ? GetAttribute(Names[I], "") : std::string();
    }
    FReadRun = xslt.RunSerial();
}

void TxslNumber::Process(TxslTransformer& xslt)
{
    ReadAttributes(xslt);
    std::vector<double> Numbers = ComputeNumbers(xslt);
    const std::string Format = Attribute(naFormat, "1");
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
        Result += FormatValue(std::string_view(Format).substr(Start, I - Start), Numbers[Current]);
        if (Current + 1 < Numbers.size())
            ++Current;
    }
    xslt.CurrentProducer()->ProduceText(Result, true);
}

void TxslNumber::NoIntegerError(double n, std::string_view Expression)
{
    const std::string Text = std::isnan(n) ? "NaN" : n > 0 ? "Infinity" : "-Infinity";
    if (Expression.empty())
        throw Exception(Format(TranslateString("La valeur %s de xsl:number n'a pas d'entier à écrire."), {Text}));
    throw Exception(Format(TranslateString("La valeur %s de xsl:number vaut %s, qui n'a pas d'entier à écrire."),
                           {Expression, Text}));
}

std::vector<double> TxslNumber::ComputeNumbers(TxslTransformer& xslt)
{
    // Counts are far below 2^53: a double holds each exactly.
    if (Has(naValue)) {
        // Halves to the even integer (the rounding mode in force).
        const std::string Expression = Attribute(naValue, "");
        const double Value = xslt.GetValueAsFloat(Expression);
        if (!std::isfinite(Value))
            NoIntegerError(Value, Expression);
        return {std::nearbyint(Value)};
    }
    std::string Level = Attribute(naLevel, "single");
    if (SameText(Level, "single"))
        return {static_cast<double>(CountSingle(xslt))};
    if (SameText(Level, "any"))
        return {static_cast<double>(CountAny(xslt))};
    if (SameText(Level, "multiple")) {
        const std::vector<std::int64_t> Counts = CountMultiple(xslt);
        return {Counts.begin(), Counts.end()};
    }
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

namespace {

// An element's name, read in place for the node model's own elements.
const std::string& NameOf(IxNode* Node, std::string& Holder)
{
    if (const TxmlBase* Object = Node->GetNodeObject(); Object && Object->ClassType() == &TxmlItem::ClassInfo)
        return static_cast<const TxmlItem*>(Object)->QName();
    Holder = Node->GetQName();
    return Holder;
}

} // namespace

std::int64_t TxslNumber::CountSiblings(TxslTransformer& xslt, IxNode* node)
{
    // The elements of the node's name among its parent's items, up to it,
    // the node that stops counting left out (only the node itself can be
    // both: it is an ancestor of the current node, or that node). Ranked
    // once for all the children of a parent: numbering each of them would
    // count their siblings again.
    IxNode* Parent = node->GetParentNode();
    if (!Parent)
        return node == fFrom ? 0 : 1;
    if (node->GetNodeType() != xnElement)
        return CountSiblingsWalking(Parent, node);
    const std::int64_t Left = node == fFrom ? 1 : 0;
    std::vector<std::unique_ptr<TxslSiblingRanks>>& Parents = xslt.SiblingRanks();
    const int Count = Parent->GetNodeCount();
    for (std::size_t I = Parents.size(); I-- > 0;) {
        TxslSiblingRanks& P = *Parents[I];
        if (P.Parent.Get() != Parent || P.Count != Count)
            continue;
        auto Found = P.Ranks.find(node);
        return Found != P.Ranks.end() ? Found->second - Left : CountSiblingsWalking(Parent, node);
    }
    // A few parents at a time: a run numbers the children of one parent
    // after the other.
    if (Parents.size() >= 8)
        Parents.erase(Parents.begin());
    auto Ranked = std::make_unique<TxslSiblingRanks>();
    Ranked->Parent = TIntfPtr<IxNode>(Parent);
    Ranked->Count = Count;
    Ranked->Ranks.reserve(static_cast<std::size_t>(Count));
    std::unordered_map<std::string, std::int64_t> ByName;
    std::string Holder;
    for (int I = 0; I < Count; ++I) {
        IxNode* Child = Parent->getxNodeItem(I);
        if (!Child || Child->GetNodeType() != xnElement)
            continue;
        const std::string& Name = NameOf(Child, Holder);
        auto At = ByName.find(Name);
        if (At == ByName.end())
            At = ByName.emplace(Name, 0).first;
        Ranked->Ranks.emplace(Child, ++At->second);
    }
    Parents.push_back(std::move(Ranked));
    const auto& Ranks = Parents.back()->Ranks;
    auto Found = Ranks.find(node);
    return Found != Ranks.end() ? Found->second - Left : CountSiblingsWalking(Parent, node);
}

std::int64_t TxslNumber::CountSiblingsWalking(IxNode* Parent, IxNode* node)
{
    const std::string Name = node->GetQName();
    std::string Holder;
    std::int64_t Count = 0;
    for (int I = 0, N = Parent->GetNodeCount(); I < N; ++I) {
        IxNode* Child = Parent->getxNodeItem(I);
        if (Child && Child != fFrom && Child->GetNodeType() == xnElement && NameOf(Child, Holder) == Name)
            ++Count;
        if (Child == node)
            break;
    }
    return Count;
}

std::int64_t TxslNumber::CountSingle(TxslTransformer& xslt)
{
    IxNode* Current = xslt.CurrentNode();
    if (!Current)
        return 0;
    IxNode* Target = FindAncestor(Current, Has(naCount) ? Attribute(naCount, "") : Current->GetQName());
    if (!Target)
        return 0;
    fFrom = Has(naFrom) ? FindAncestor(Current, Attribute(naFrom, "")) : nullptr;
    if (xslt.Tracing())
        xslt.Trace(Format("SingleCount Target:%s", {TxslTransformer::NodeDescription(Target)}));
    std::int64_t Result = CountSiblings(xslt, Target);
    fFrom = nullptr;
    return Result;
}

bool TxslNumber::ScanCounted(void*, IxNode* Node)
{
    return AddCountedNode(Node);
}

bool TxslNumber::RankedCount(TxslTransformer& xslt, IxNode* Current, std::int64_t& Count)
{
    // Every node before Current in document order, its ancestors and
    // itself: its rank in its tree, the root ranked 1 (the node that stops
    // counting is one of its ancestors or itself).
    IxNode* Top = Current;
    while (IxNode* Parent = Top->GetParentNode())
        Top = Parent;
    std::vector<std::unique_ptr<TxslNodeRanks>>& Trees = xslt.NodeRanks();
    TxslNodeRanks* Tree = nullptr;
    for (const auto& T : Trees)
        if (T->Root.Get() == Top)
            Tree = T.get();
    if (!Tree) {
        // A few trees at a time: those of loops over fragments go.
        if (Trees.size() >= 8)
            Trees.erase(Trees.begin());
        Trees.push_back(std::make_unique<TxslNodeRanks>());
        Tree = Trees.back().get();
        Tree->Root = TIntfPtr<IxNode>(Top);
        std::int64_t Rank = 0;
        Tree->Ranks.emplace(Top, TxslNodeRanks::TRank{++Rank, nullptr});
        struct TFrame
        {
            IxNode* Node;
            int Next;
        };
        std::vector<TFrame> Stack{{Top, 0}};
        while (!Stack.empty() && Tree->Whole) {
            TFrame& F = Stack.back();
            if (F.Next >= F.Node->GetNodeCount()) {
                Stack.pop_back();
                continue;
            }
            IxNode* Parent = F.Node;
            IxNode* Child = Parent->getxNodeItem(F.Next++);
            if (!Child)
                continue;
            Tree->Whole = Tree->Ranks.emplace(Child, TxslNodeRanks::TRank{++Rank, Parent}).second;
            Stack.push_back({Child, 0});
        }
    }
    if (!Tree->Whole)
        return false;
    // Current and its ancestors must be where the ranks met them.
    auto Found = Tree->Ranks.find(Current);
    if (Found == Tree->Ranks.end())
        return false;
    for (IxNode* N = Current; N != Top; N = N->GetParentNode()) {
        auto At = Tree->Ranks.find(N);
        if (At == Tree->Ranks.end() || At->second.Parent != N->GetParentNode())
            return false;
    }
    Count = Found->second.Rank - (fFrom ? 1 : 0);
    return true;
}

std::int64_t TxslNumber::CountAny(TxslTransformer& xslt)
{
    IxNode* Current = xslt.CurrentNode();
    if (!Current)
        return 0;
    fFrom = Has(naFrom) ? FindAncestor(Current, Attribute(naFrom, "")) : nullptr;
    if (std::int64_t Count = 0; RankedCount(xslt, Current, Count)) {
        fFrom = nullptr;
        return Count;
    }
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
    fFrom = Has(naFrom) ? FindAncestor(Current, Attribute(naFrom, "")) : nullptr;
    std::vector<IxNode*> Levels =
        CollectAncestors(Current, Has(naCount) ? Attribute(naCount, "") : Current->GetQName());
    std::vector<std::int64_t> Result;
    for (auto It = Levels.rbegin(); It != Levels.rend(); ++It)
        Result.push_back(CountSiblings(xslt, *It));
    fFrom = nullptr;
    if (Result.empty())
        Result.push_back(0);
    return Result;
}
