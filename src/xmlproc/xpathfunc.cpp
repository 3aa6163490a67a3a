// The XPath core function library of TxmlPredictat.

#include "xpath.h"

#include "xmlitem.h"

#include "format.h"
#include "sysutils.h"
#include "ustring.h"

#include <cmath>
#include <limits>

namespace {

// Runs the XPath core functions in two stages: a name is turned into a number, and that number
// selects a case in one switch. The number is the name's index in the table below, so this enum
// and the table must keep the same order, with fnNone after the last name. The arguments are not
// passed along but read from the evaluator's ArgCount and ArgValues, which must be filled before a
// call; the result goes into the caller's value. Wrong arguments end a call with an exception, and
// texts whose size depends on the input pass through XPathHoldText or XPathCheckText.
enum TXPathFunction {
    fnTest2, fnTest0, fnTest1, fnFalse, fnTrue, fnNot, fnBoolean, fnPosition, fnLast, fnCount, fnSum, fnId,
    fnLang, fnLocalName, fnName, fnNamespaceUri, fnContains, fnStartsWith, fnConcat, fnNormalizeSpace,
    fnCeiling, fnFloor, fnRound, fnNumber, fnString, fnStringLength, fnSubstring, fnSubstringAfter,
    fnSubstringBefore, fnTranslate, fnNone
};

// In the order names are tried.
constexpr std::string_view FunctionNames[] = {
    "test2", "test0", "test1", "false", "true", "not", "boolean", "position", "last", "count", "sum", "id",
    "lang", "local-name", "name", "namespace-uri", "contains", "starts-with", "concat", "normalize-space",
    "ceiling", "floor", "round", "number", "string", "string-length", "substring", "substring-after",
    "substring-before", "translate"};

// The index of the first matching entry is cast straight to the enum, so a name added to the table
// needs its enum value at the same place.
TXPathFunction FindFunction(std::string_view Name)
{
    for (std::size_t I = 0; I < std::size(FunctionNames); ++I)
        if (SameText(FunctionNames[I], Name))
            return static_cast<TXPathFunction>(I);
    return fnNone;
}

// The noreturn attribute matters to the switch below: the case for id() has no break and relies on
// this throw to keep control from running into the case for lang().
[[noreturn]] void Invalid(std::string_view Message)
{
    throw Exception(Message);
}

// A number as a 64-bit integer; values beyond the range stop at its ends.
std::int64_t ToInt64(double D)
{
    // NaN makes both range tests below false and would reach the cast, whose result is then
    // undefined.
    if (std::isnan(D))
        return 0;
    // The bound lies a little below 2^63 (about 9.223e18), so whatever passes both tests fits the
    // cast. A value between the bound and 2^63 already gives the maximum.
    if (D >= 9.2e18)
        return std::numeric_limits<std::int64_t>::max();
    if (D <= -9.2e18)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(D);
}

// A whole number as the rounding functions give it: a 64-bit integer where
// it fits, else the number itself, which past 2^63 is whole already and
// would change if it stopped at the integer's ends.
Variant WholeNumber(double D)
{
    if (std::isnan(D))
        return Variant(0LL);
    // The two ends differ on purpose: 2^63 is one past the largest 64-bit integer, while -2^63 is
    // itself a valid one. Infinities also leave here as doubles.
    if (D >= 0x1p63 || D < -0x1p63)
        return Variant(D);
    return Variant(static_cast<long long>(D));
}

std::string NormalizeSpace(std::string_view Text)
{
    // The loop reduces a run of spaces to one but does not remove it, so without trimming first a
    // space could stay at either end.
    const std::string_view Trimmed = TrimView(Text);
    std::string Result;
    Result.reserve(Trimmed.size());
    for (char C : Trimmed) {
        if (C == '\r')
            continue;
        if (C == '\t' || C == '\n')
            C = ' ';
        // Tested after tabs and line feeds have become spaces, so a mixed run collapses too: "a",
        // tab, line feed, space, "b" gives "a b". The test for an empty result guards the call to
        // back().
        if (C == ' ' && !Result.empty() && Result.back() == ' ')
            continue;
        Result += C;
    }
    return Result;
}

// Character by character: the text and the result side by side, nothing
// else its size. A result that grows past the input (characters replaced
// by longer ones) is checked as it grows.
std::string Translate(std::string_view Text, std::string_view From, std::string_view To)
{
    // Both lists are decoded to code points so that an index pairs characters, not bytes, even
    // where their encoded lengths differ.
    const std::u32string F = Utf8ToUtf32(From), T = Utf8ToUtf32(To);
    std::string Result;
    Result.reserve(Text.size());
    std::size_t Checked = Text.size();
    for (std::size_t P = 0; P < Text.size();) {
        const char32_t C = NextCodePoint(Text, P);
        // Finds the first occurrence, so a character repeated in From follows its first entry. One
        // with no partner in To is dropped: "bar" with From "abr" and To "AB" gives "BA", as r has
        // index 2 and To has only two characters.
        const std::size_t K = F.find(C);
        if (K == std::u32string::npos)
            AppendCodePoint(Result, C);
        else if (K < T.size())
            AppendCodePoint(Result, T[K]);
        // The size checked runs an eighth ahead of the result, so a long text is not checked at
        // each character. With an input of 80 bytes, a result of 81 has 91 checked, and the next
        // check comes once it passes 91.
        if (Result.size() > Checked) {
            Checked = Result.size() + Result.size() / 8;
            XPathCheckText(Checked);
        }
    }
    return Result;
}

// substring(s, start [, length]) with truncated arguments, counted in
// characters: a character beyond 16 bits is one, and is never cut.
std::string Substring(std::string_view S, double StartValue, bool HasLength, double LengthValue)
{
    const std::int64_t Start = ToInt64(std::trunc(StartValue));
    if (!HasLength && Start < 1)
        return std::string(S);
    const std::int64_t Length = HasLength ? ToInt64(std::trunc(LengthValue)) : 0;
    if (HasLength && Length <= 0)
        return {};
    // Start counts from 1, the offset from 0. For "12345" with start 2 and length 3, Begin is 1,
    // Rest is "2345" and its first three characters give "234". The substr below throws for an
    // offset past the end, so this relies on CodePointToByteOffset stopping at the text's size.
    const std::size_t Begin = Start < 1 ? 0 : CodePointToByteOffset(S, static_cast<std::uint64_t>(Start - 1));
    const std::string_view Rest = S.substr(Begin);
    return SanitizeUtf8(HasLength ? Rest.substr(0, CodePointToByteOffset(Rest, static_cast<std::uint64_t>(Length)))
                                  : Rest);
}

} // namespace

// The enum is local to this source file, so callers see a plain int, with -1 standing for fnNone.
int TxmlPredictat::CoreFunctionId(std::string_view name)
{
    const TXPathFunction Function = FindFunction(name);
    return Function == fnNone ? -1 : static_cast<int>(Function);
}

// Looks the name up on each call; a caller that keeps the number from CoreFunctionId can skip that
// and use CallCoreFunction directly. An unknown name leaves value untouched.
bool TxmlPredictat::CoreFunction(const std::string& name, Variant& value)
{
    const int Id = CoreFunctionId(name);
    if (Id < 0)
        return false;
    CallCoreFunction(Id, value);
    return true;
}

// Id must be a number CoreFunctionId gave, other than -1, as it is cast without a range check. The
// argument count is tested here at each call, not when the name is looked up.
void TxmlPredictat::CallCoreFunction(int Id, Variant& value)
{
    const auto Function = static_cast<TXPathFunction>(Id);
    const int Count = ArgCount;
    // Does no bounds check, so a case must test Count before it reads an argument; the combined
    // conditions below put the count first for the same reason.
    auto Arg = [this](int I) -> const Variant& { return ArgValues[static_cast<std::size_t>(I)]; };
    auto Str = [&](int I) { return XPathString(Arg(I)); };
    // An argument's text where it lies when it is one (no copy), else its
    // string value kept in Own.
    auto View = [&](int I, std::string& Own) -> std::string_view {
        // The view points into the argument or into Own. Own must therefore outlive it, and two
        // views in use together need an Own each.
        if (const std::string* Text = Arg(I).UnicodeText())
            return *Text;
        Own = Str(I);
        return Own;
    };
    auto Num = [&](int I) { return XPathNumber(Arg(I)); };
    auto Require = [](bool Ok, std::string_view Message) {
        if (!Ok)
            Invalid(Message);
    };
    // The node a name function speaks of: the context node or the first of
    // the set given; nullptr for an empty set.
    auto NameNode = [&]() -> IxNode* {
        // The context node may be null as well, so callers handle nullptr for both reasons.
        if (Count == 0)
            return Root();
        Require(Count == 1 && VarIsNodeSet(Arg(0)), "ToNode(nodeset?) Invalid parameters");
        TxmlNodeSet* Set = VarToNodeSet(Arg(0));
        return Set->isEmpty() ? nullptr : Set->getItem(0);
    };

    switch (Function) {
    case fnTest2:
        Require(Count == 2, "test2 Invalid parameters");
        value = Variant(Num(0) + Num(1));
        break;
    case fnTest0:
        Require(Count == 0, "test0 Invalid parameters");
        value = Variant(1);
        break;
    case fnTest1:
        Require(Count == 1, "test1 Invalid parameters");
        value = Variant(Num(0));
        break;
    case fnFalse:
    case fnTrue:
        value = Variant(Function == fnTrue);
        break;
    case fnNot:
        Require(Count == 1, "not(boolean) Invalid parameters");
        value = Variant(!XPathBoolean(Arg(0)));
        break;
    case fnBoolean:
        Require(Count == 1, "boolean(param) Invalid parameters");
        value = Variant(XPathBoolean(Arg(0)));
        break;
    case fnPosition:
        value = Variant(fContextPosition);
        break;
    case fnLast:
        value = Variant(flast);
        break;
    case fnCount:
        Require(Count == 1 && VarIsNodeSet(Arg(0)), "count(nodeset) Invalid parameters");
        value = Variant(VarToNodeSet(Arg(0))->Count());
        break;
    case fnSum:
        Require(Count == 1 && VarIsNodeSet(Arg(0)), "sum(nodeset) Invalid parameters");
        value = Variant(VarToNodeSet(Arg(0))->Sum());
        break;
    case fnId:
        Invalid("id(nodeset?) not supported");
    case fnLang: {
        Require(Count == 1, "lang(string) Invalid parameters");
        std::string Wanted = Str(0);
        bool Result = false;
        // A missing context node, a node that is no element, or one whose object is not a TxmlItem
        // leaves the answer false rather than raising an error.
        if (IxNode* Node = Root(); Node && Node->GetNodeType() == xnElement)
            if (auto* Item = dynamic_cast<TxmlItem*>(Node->GetNodeObject()))
                Result = SameText(Item->GetAttribute("xml:lang", ""), Wanted);
        value = Variant(Result);
        break;
    }
    case fnLocalName:
    case fnName:
    case fnNamespaceUri: {
        IxNode* Node = NameNode();
        std::string Result;
        // Without a node the result stays an empty string, which is the answer for an empty set.
        if (Node)
            Result = Function == fnLocalName ? ExtractLocalName(Node->GetQName())
                     : Function == fnName    ? Node->GetQName()
                                             : Node->GetNameSpaceURI();
        value = Variant(std::move(Result));
        break;
    }
    case fnContains:
    case fnStartsWith: {
        Require(Count == 2, Function == fnContains ? "contains(str1,str2) Invalid parameters"
                                                   : "starts-with(str1,str2) Invalid parameters");
        std::string Own0, Own1;
        // One search serves both functions: the second argument is looked for in the first. "ab"
        // in "xab" is found at 1, so contains is true and starts-with false.
        const std::size_t At = Pos(View(1, Own1), View(0, Own0));
        value = Variant(Function == fnContains ? At != std::string::npos : At == 0);
        break;
    }
    case fnConcat: {
        // The parts as they lie (the values that are no texts converted
        // first), the whole measured and refused past the bound before it
        // is built, then built once at its size.
        std::vector<std::string> Converted;
        // Needed for correctness, not only speed: Parts holds views into these strings, and a
        // reallocation would move them and leave views of short strings dangling. Count is the
        // most that can be added.
        Converted.reserve(static_cast<std::size_t>(Count));
        std::vector<std::string_view> Parts;
        Parts.reserve(static_cast<std::size_t>(Count));
        std::size_t Size = 0;
        for (int I = 0; I < Count; ++I) {
            if (const std::string* Text = Arg(I).UnicodeText())
                Parts.push_back(*Text);
            else {
                Converted.push_back(Str(I));
                XPathHoldText(Converted.back().size());
                Parts.push_back(Converted.back());
            }
            Size += Parts.back().size();
            XPathCheckText(Size);
        }
        XPathHoldText(Size);
        std::string Result;
        Result.reserve(Size);
        for (std::string_view Part : Parts)
            Result += Part;
        value = Variant(std::move(Result));
        break;
    }
    case fnNormalizeSpace: {
        Require(Count <= 1, "normalize-space(str) Invalid parameters");
        std::string Own;
        // Without an argument the context node's text is stored in Own first, because the view
        // needs a string that lives until the end of the case.
        const std::string_view Text =
            Count == 1 ? View(0, Own) : std::string_view(Own = Root() ? Root()->GetAsString() : std::string());
        XPathHoldText(Text.size());
        value = Variant(NormalizeSpace(Text));
        break;
    }
    case fnCeiling:
        Require(Count == 1, "ceiling(number) Invalid parameters");
        value = WholeNumber(std::ceil(Num(0)));
        break;
    case fnFloor:
        Require(Count == 1, "floor(number) Invalid parameters");
        value = WholeNumber(std::floor(Num(0)));
        break;
    case fnRound:
        Require(Count == 1, "round(number) Invalid parameters");
        // Adding a half and rounding down sends halves upwards: 2.5 becomes 3 and -2.5 becomes -2.
        value = WholeNumber(std::floor(Num(0) + 0.5));
        break;
    case fnNumber:
        Require(Count == 1, "number(param) Invalid parameters");
        value = Variant(Num(0));
        break;
    case fnString: {
        Require(Count == 1, "string(param) Invalid parameters");
        // A text is handed on as it is (the argument is this call's own);
        // a node's string value is held where it is built.
        if (std::string* Text = ArgValues[0].UnicodeText()) {
            value = Variant(std::move(*Text));
            break;
        }
        std::string Text = Str(0);
        if (!VarIsNodeSet(Arg(0)))
            XPathHoldText(Text.size());
        value = Variant(std::move(Text));
        break;
    }
    case fnStringLength: {
        Require(Count == 1, "string-length(string) Invalid parameters");
        std::string Own;
        // Counts characters, not bytes: a letter encoded in two bytes adds one.
        value = Variant(static_cast<int>(CodePointCount(View(0, Own))));
        break;
    }
    case fnSubstring: {
        Require(Count == 2 || Count == 3, "substring(string,number,number) Invalid parameters");
        std::string Own;
        const std::string_view Text = View(0, Own);
        // The length is read only when a third argument exists; the 0 passed otherwise is ignored
        // because HasLength is false.
        std::string Result = Substring(Text, Num(1), Count == 3, Count == 3 ? Num(2) : 0);
        XPathHoldText(Result.size());
        value = Variant(std::move(Result));
        break;
    }
    case fnSubstringAfter:
    case fnSubstringBefore: {
        Require(Count == 2, Function == fnSubstringAfter ? "substring-after(string,string) Invalid parameters"
                                                         : "substring-before(string,string) Invalid parameters");
        std::string Own0, Own1;
        const std::string_view Text = View(0, Own0), Search = View(1, Own1);
        // At is a byte offset, as is Search.size(), so the cuts match. For "a=b" and "=" it is 1,
        // giving "b" after and "a" before. When nothing is found, the result stays empty for both
        // functions.
        std::size_t At = Pos(Search, Text);
        std::string Result;
        if (At != std::string::npos)
            Result = Function == fnSubstringAfter ? Text.substr(At + Search.size()) : Text.substr(0, At);
        XPathHoldText(Result.size());
        value = Variant(std::move(Result));
        break;
    }
    case fnTranslate: {
        Require(Count == 3, "translate(string,string,string) Invalid parameters");
        std::string Own0, Own1, Own2;
        const std::string_view Text = View(0, Own0);
        // The result beside the text, at least its size.
        XPathHoldText(Text.size());
        value = Variant(Translate(Text, View(1, Own1), View(2, Own2)));
        break;
    }
    // CoreFunctionId turns this value into -1, and CoreFunction returns before calling with it;
    // the case completes the switch over the enum.
    case fnNone:
        break;
    }
}
