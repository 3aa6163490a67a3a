#include "xmlprs.h"
#include "utranslate.h"

#include "xmldocument.h"
#include "xmlescape.h"
#include "xmlleaf.h"
#include "xmlnode.h"

#include "encoding.h"
#include "fileutil.h"
#include "format.h"
#include "oscharset.h"
#include "replybudget.h"
#include "streams.h"
#include "ustring.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// ---- tokens

enum : int {
    xtIdentifier = 0, xtString = 1, xtNumber = 2, xtEof = 5, xtUnknown = 6, xtLess = 10, xtGreater = 11,
    xtSlash = 12, xtQuestion = 13, xtBang = 14, xtDoctype = 16, xtEqual = 17, xtSystem = 18, xtEntity = 19,
    xtNData = 20, xtNotation = 21, xtHyphen = 22, xtString2 = 23, xtPublic = 24, xtOpenBracket = 25,
    xtCloseBracket = 26, xtCData = 27, xtAttList = 28, xtEF = 29, xtBB = 30, xtBF = 31, xtFE = 32, xtFF = 33,
    xtNul = 34, xtFEFF = 35, xtMaxToken = 35
};

enum : int {
    stStart = 0, stContentTag = 32, stEndTagClose = 34, stFirstMarkState = 300, stEnd = 9999, stError = 9998,
    stMaxState = 306
};

// Character classes of a byte, one load and a mask per test. ckHigh marks
// the bytes of characters beyond ASCII, whose name class needs decoding;
// ckLineBlank the blanks that an attribute's value reads as spaces.
enum : std::uint8_t {
    ckSpace = 1, ckNameStart = 2, ckName = 4, ckNumber = 8, ckHex = 16, ckHigh = 32, ckLineBlank = 64
};

constexpr std::array<std::uint8_t, 256> MakeCharKinds()
{
    std::array<std::uint8_t, 256> K{};
    for (int C = 0; C <= 32; ++C)
        K[C] |= ckSpace;
    for (int C = '@'; C <= 'Z'; ++C)
        K[C] |= ckNameStart | ckName;
    for (int C = 'a'; C <= 'z'; ++C)
        K[C] |= ckNameStart | ckName;
    K['_'] |= ckNameStart | ckName;
    K['#'] |= ckNameStart;
    for (int C = '0'; C <= '9'; ++C)
        K[C] |= ckName | ckNumber | ckHex;
    K['-'] |= ckName;
    K['.'] |= ckName | ckNumber;
    K[':'] |= ckNameStart | ckName;
    K['E'] |= ckNumber;
    K['e'] |= ckNumber;
    for (int C = 'A'; C <= 'F'; ++C)
        K[C] |= ckHex;
    for (int C = 'a'; C <= 'f'; ++C)
        K[C] |= ckHex;
    for (int C = 0x80; C <= 0xFF; ++C)
        K[C] |= ckHigh;
    K['\t'] |= ckLineBlank;
    K['\n'] |= ckLineBlank;
    K['\r'] |= ckLineBlank;
    return K;
}

constexpr std::array<std::uint8_t, 256> CharKinds = MakeCharKinds();

inline bool Is(char C, std::uint8_t Kind)
{
    return (CharKinds[static_cast<unsigned char>(C)] & Kind) != 0;
}

// Whether a character beyond ASCII may start (Start) or continue a name:
// the letters of every script, as XML 1.0 draws them.
constexpr bool IsHighNameChar(char32_t C, bool Start)
{
    if (C < 0x80)
        return false;
    if ((C >= 0xC0 && C <= 0xD6) || (C >= 0xD8 && C <= 0xF6) || (C >= 0xF8 && C <= 0x2FF) ||
        (C >= 0x370 && C <= 0x37D) || (C >= 0x37F && C <= 0x1FFF) || C == 0x200C || C == 0x200D ||
        (C >= 0x2070 && C <= 0x218F) || (C >= 0x2C00 && C <= 0x2FEF) || (C >= 0x3001 && C <= 0xD7FF) ||
        (C >= 0xF900 && C <= 0xFDCF) || (C >= 0xFDF0 && C <= 0xFFFD) || (C >= 0x10000 && C <= 0xEFFFF))
        return true;
    return !Start && (C == 0xB7 || (C >= 0x300 && C <= 0x36F) || C == 0x203F || C == 0x2040);
}

// The byte length of the name character that starts at P (a byte of
// ckHigh), or 0 when there is none there. A malformed sequence is none,
// though it decodes as the replacement character.
std::size_t HighNameCharAt(const char* P, const char* End, bool Start)
{
    std::size_t Pos = 0;
    const std::string_view Rest(P, static_cast<std::size_t>(End - P));
    const char32_t C = NextCodePoint(Rest, Pos);
    if (!IsHighNameChar(C, Start))
        return 0;
    if (C == ReplacementChar && Rest.substr(0, 3) != "\xEF\xBF\xBD")
        return 0;
    return Pos;
}

// Whether Text may hold a control character below 14 (tab, line feed and
// carriage return among them), read in words: the last word overlaps the
// one before when the length is no multiple of the word's.
inline bool HoldsControl(std::string_view Text)
{
    const char* P = Text.data();
    const std::size_t N = Text.size();
#if defined(__SSE2__)
    if (N >= 16) {
        const __m128i Fourteen = _mm_set1_epi8(14);
        const auto Below14 = [&](const char* At) {
            const __m128i W = _mm_loadu_si128(reinterpret_cast<const __m128i*>(At));
            return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(W, Fourteen), W)) != 0xFFFF;
        };
        for (std::size_t I = 0; I + 16 < N; I += 16)
            if (Below14(P + I))
                return true;
        return Below14(P + N - 16);
    }
#endif
    constexpr std::uint64_t Ones = 0x0101010101010101ull, Highs = 0x8080808080808080ull;
    const auto Below14 = [](std::uint64_t W) { return ((W - Ones * 14) & ~W & Highs) != 0; };
    if (N >= 8) {
        std::uint64_t W;
        for (std::size_t I = 0; I + 8 < N; I += 8) {
            std::memcpy(&W, P + I, 8);
            if (Below14(W))
                return true;
        }
        std::memcpy(&W, P + N - 8, 8);
        return Below14(W);
    }
    if (N >= 4) {
        std::uint32_t Head, Tail;
        std::memcpy(&Head, P, 4);
        std::memcpy(&Tail, P + N - 4, 4);
        return Below14(Head | (std::uint64_t(Tail) << 32));
    }
    for (std::size_t I = 0; I < N; ++I)
        if (static_cast<unsigned char>(P[I]) < 14)
            return true;
    return false;
}

// Whether Text is a name, as a reference gives one.
bool IsName(std::string_view Text)
{
    const char* P = Text.data();
    const char* End = P + Text.size();
    for (bool Start = true; P < End; Start = false) {
        if (*P != '#' && Is(*P, Start ? ckNameStart : ckName)) {
            ++P;
            continue;
        }
        const std::size_t N = Is(*P, ckHigh) ? HighNameCharAt(P, End, Start) : 0;
        if (N == 0)
            return false;
        P += N;
    }
    return !Text.empty();
}

// A token of one character.
struct TSingle
{
    char C;
    int Token;
    std::string_view Label;
};

struct TKeyword
{
    std::string_view Text;
    int Token;
};

constexpr TKeyword Keywords[] = {{"DOCTYPE", xtDoctype}, {"SYSTEM", xtSystem},     {"PUBLIC", xtPublic},
                                 {"ENTITY", xtEntity},   {"ATTLIST", xtAttList},   {"NDATA", xtNData},
                                 {"NOTATION", xtNotation}, {"CDATA", xtCData}};

constexpr bool IsKeyword(int Token)
{
    for (const TKeyword& K : Keywords)
        if (K.Token == Token)
            return true;
    return false;
}

// The label a token number has in an "Expected" list: its first definition's
// label, else its keyword, else its number.
std::string TokenLabel(int Token)
{
    switch (Token) {
    case xtString: case xtString2: return "String";
    case xtIdentifier: return "Identifier";
    case xtNumber: return "HexNumber";
    case xtLess: return "<";
    case xtGreater: return ">";
    case xtSlash: return "/";
    case xtQuestion: return "?";
    case xtBang: return "!";
    case xtEqual: return "=";
    case xtHyphen: return "-";
    case xtOpenBracket: return "[";
    case xtCloseBracket: return "]";
    case xtEF: return "#EF";
    case xtBB: return "#BB";
    case xtBF: return "#BF";
    case xtFE: return "#FE";
    case xtFF: return "#FF";
    case xtNul: return "#00";
    case xtFEFF: return "#FEFF";
    default: break;
    }
    for (const TKeyword& K : Keywords)
        if (K.Token == Token)
            return std::string(K.Text);
    return "Token #" + std::to_string(Token);
}

// ---- grammar

enum TAction : std::uint8_t {
    acNone, acPush, acSofPrologue, acParamPrologue, acEofPrologue, acDocDomain, acDoctypeType, acDoctypePublicID,
    acDocDTD, acDocDTDContent, acEntityValue, acAttList, acComment, acSofItem, acSofItemNoText, acEofItem,
    acEofItemNoText, acCDATA, acAttribute, acNothing, acElementDecl, acParameterReference, acExternalEntity,
    acParameterValue, acExternalParameter
};

struct TRow
{
    std::int16_t State, Token, Next;
    TAction Action1, Action2;
};

// In the order of addition, which is the order of "Expected" lists.
constexpr TRow Grammar[] = {
    {0, 10, 1, acNone, acNone}, {0, 29, 300, acNone, acNone}, {0, 32, 302, acNone, acNone},
    {0, 33, 303, acNone, acNone}, {0, 34, 304, acNone, acNone}, {0, 35, 1, acNone, acNothing},
    {0, 5, 9999, acNone, acNone}, {1, 13, 2, acNone, acNone}, {1, 14, 50, acNone, acNone},
    {1, 0, 10, acPush, acNone}, {1, 12, 33, acNone, acNone}, {300, 30, 301, acNone, acNone},
    {301, 31, 0, acNone, acNone}, {302, 33, 0, acNone, acNothing}, {303, 32, 0, acNone, acNothing},
    {304, 34, 305, acNone, acNone}, {305, 32, 306, acNone, acNone}, {306, 33, 0, acNone, acNothing},
    {2, 0, 3, acNone, acSofPrologue}, {3, 0, 5, acPush, acNone}, {5, 17, 6, acNone, acNone},
    {6, 1, 3, acPush, acParamPrologue}, {6, 23, 3, acPush, acParamPrologue}, {3, 13, 4, acNone, acNone},
    {4, 11, 0, acNone, acEofPrologue}, {50, 16, 51, acNone, acNone}, {51, 0, 52, acNone, acDocDomain},
    {52, 18, 53, acNone, acDoctypeType}, {52, 24, 85, acNone, acDoctypeType},
    {52, 25, 87, acNone, acDocDTDContent}, {85, 1, 53, acNone, acDoctypePublicID},
    {85, 23, 53, acNone, acDoctypePublicID}, {53, 1, 54, acNone, acDocDTD}, {53, 23, 54, acNone, acDocDTD},
    {54, 25, 87, acNone, acDocDTDContent}, {54, 11, 0, acNone, acNone}, {50, 21, 71, acNone, acNone},
    {71, 0, 72, acNone, acNone}, {72, 18, 73, acNone, acNone}, {73, 1, 74, acNone, acNone},
    {73, 23, 74, acNone, acNone}, {74, 11, 0, acNone, acNone}, {50, 19, 55, acNone, acNone},
    {55, 0, 56, acPush, acNone}, {56, 18, 58, acNone, acExternalEntity}, {56, 1, 57, acNone, acEntityValue},
    {56, 23, 57, acNone, acEntityValue}, {57, 11, 0, acNone, acNone}, {58, 1, 59, acNone, acNone},
    {59, 20, 60, acNone, acNone}, {60, 0, 57, acNone, acNone}, {50, 28, 0, acNone, acAttList},
    {50, 22, 80, acNone, acNone}, {80, 22, 81, acNone, acComment}, {81, 1, 0, acNone, acNone},
    {10, 11, 30, acNone, acSofItem}, {10, 12, 11, acNone, acNone},
    {11, 11, 0, acSofItemNoText, acEofItemNoText}, {30, 1, 31, acNone, acNone}, {31, 10, 32, acNone, acNone},
    {32, 12, 33, acNone, acNone}, {33, 0, 34, acPush, acEofItem}, {33, 16, 34, acPush, acEofItem},
    {33, 18, 34, acPush, acEofItem}, {33, 24, 34, acPush, acEofItem}, {33, 19, 34, acPush, acEofItem},
    {33, 28, 34, acPush, acEofItem}, {33, 21, 34, acPush, acEofItem}, {33, 20, 34, acPush, acEofItem},
    {34, 11, 0, acNone, acNone}, {101, 10, 32, acNone, acNone}, {32, 0, 10, acPush, acNone},
    {32, 16, 10, acPush, acNone}, {32, 18, 10, acPush, acNone}, {32, 24, 10, acPush, acNone},
    {32, 19, 10, acPush, acNone}, {32, 28, 10, acPush, acNone}, {32, 21, 10, acPush, acNone},
    {32, 20, 10, acPush, acNone}, {32, 13, 2, acNone, acNone}, {10, 0, 35, acPush, acNone},
    {10, 16, 35, acPush, acNone}, {10, 18, 35, acPush, acNone}, {10, 19, 35, acPush, acNone},
    {10, 20, 35, acPush, acNone}, {10, 21, 35, acPush, acNone}, {35, 17, 36, acNone, acNone},
    {36, 1, 10, acPush, acAttribute}, {36, 23, 10, acPush, acAttribute}, {36, 2, 10, acPush, acAttribute},
    {32, 14, 37, acNone, acNone}, {37, 25, 91, acNone, acNone}, {37, 22, 38, acNone, acNone},
    {38, 22, 39, acNone, acComment}, {39, 1, 32, acNone, acNone}, {91, 27, 92, acNone, acNone},
    {92, 25, 94, acNone, acCDATA}, {94, 26, 95, acNone, acNone}, {94, 11, 31, acNone, acNone},
    {95, 11, 31, acNone, acNone},
    // A parameter-entity declaration: "<!ENTITY %" name, then a value,
    // SYSTEM and a string, or PUBLIC and two strings.
    {61, 0, 62, acPush, acNone}, {62, 1, 57, acNone, acParameterValue}, {62, 23, 57, acNone, acParameterValue},
    {62, 18, 63, acNone, acExternalParameter}, {62, 24, 64, acNone, acExternalParameter}, {63, 1, 57, acNone, acNone},
    {63, 23, 57, acNone, acNone}, {64, 1, 63, acNone, acNone}, {64, 23, 63, acNone, acNone},
    // The ">" of an element declaration whose content model was skipped.
    {76, 11, 0, acNone, acNone},
    // A DOCTYPE with its name alone.
    {52, 11, 0, acNone, acNone},
    // External entities and notations, declared but never fetched: an
    // entity's PUBLIC identifier then its system one, or SYSTEM without
    // NDATA; a notation's PUBLIC identifier with or without a system one.
    {56, 24, 67, acNone, acExternalEntity}, {67, 1, 58, acNone, acNone}, {67, 23, 58, acNone, acNone},
    {58, 23, 59, acNone, acNone}, {59, 11, 0, acNone, acNone},
    {72, 24, 75, acNone, acNone}, {75, 1, 77, acNone, acNone}, {75, 23, 77, acNone, acNone},
    {77, 1, 74, acNone, acNone}, {77, 23, 74, acNone, acNone}, {77, 11, 0, acNone, acNone},
};

enum : int { stPEDeclaration = 61, stPEReference = 65, stElementDecl = 76 };

// Declarations of a DTD's internal subset that are read and ignored, entered
// by the text of a token the grammar has no row for ("ELEMENT" is no keyword,
// so an element may still be named so; "%" starts no token). Kept out of the
// grammar so that the "Expected" lists of its states stay as they are.
struct TDeclarationRow
{
    TRow Row;
    std::string_view Text;
    bool SubsetOnly;    // "%name;" between declarations; at document level it stays an error
};

constexpr TDeclarationRow DeclarationRows[] = {
    {{50, xtIdentifier, stElementDecl, acNone, acElementDecl}, "ELEMENT", false},
    {{55, xtUnknown, stPEDeclaration, acNone, acNone}, "%", false},
    {{0, xtUnknown, 0, acNone, acParameterReference}, "%", true},
};

constexpr int TokenColumns = xtMaxToken + 1;
constexpr int GrammarRows = static_cast<int>(sizeof(Grammar) / sizeof(Grammar[0]));

// Dense (state, token) -> row + 1, built by the compiler.
constexpr std::array<std::uint8_t, (stMaxState + 1) * TokenColumns> MakeTable()
{
    std::array<std::uint8_t, (stMaxState + 1) * TokenColumns> T{};
    for (int I = 0; I < GrammarRows; ++I)
        T[Grammar[I].State * TokenColumns + Grammar[I].Token] = static_cast<std::uint8_t>(I + 1);
    return T;
}

constexpr auto Table = MakeTable();
static_assert(GrammarRows < 255);

const TRow* FindRow(int State, int Token)
{
    if (State < 0 || State > stMaxState || Token < 0 || Token > xtMaxToken)
        return nullptr;
    const std::uint8_t R = Table[static_cast<std::size_t>(State * TokenColumns + Token)];
    return R ? &Grammar[R - 1] : nullptr;
}

const TRow* FindDeclarationRow(int State, int Token, std::string_view Text, bool InSubset)
{
    for (const TDeclarationRow& D : DeclarationRows)
        if (D.Row.State == State && D.Row.Token == Token && SameText(D.Text, Text) && (InSubset || !D.SubsetOnly))
            return &D.Row;
    return nullptr;
}

std::string ExpectedOf(int State)
{
    std::string Result;
    for (const TRow& R : Grammar) {
        if (R.State != State)
            continue;
        if (!Result.empty())
            Result += " or ";
        Result += TokenLabel(R.Token);
    }
    return Result;
}

// The character a predefined entity stands for; 0 for any other name.
char PredefinedEntity(std::string_view Name)
{
    if (Name == "lt")
        return '<';
    if (Name == "gt")
        return '>';
    if (Name == "amp")
        return '&';
    if (Name == "apos")
        return '\'';
    if (Name == "quot")
        return '"';
    return 0;
}

// Whether Text holds a carriage return.
bool HoldsCarriageReturn(std::string_view Text)
{
    return !Text.empty() && std::memchr(Text.data(), '\r', Text.size()) != nullptr;
}

// Text with its line ends as XML reads them: CR LF and a lone CR are LF.
void AppendLineEnds(std::string& Out, std::string_view Text)
{
    for (std::size_t Cr = Text.find('\r'); Cr != std::string_view::npos; Cr = Text.find('\r')) {
        Out.append(Text.substr(0, Cr));
        Out += '\n';
        Text.remove_prefix(Cr + (Cr + 1 < Text.size() && Text[Cr + 1] == '\n' ? 2 : 1));
    }
    Out.append(Text);
}

// An entity's replacement text: its line ends read as XML reads them, its
// character references decoded (so that "&#60;" is markup once the entity
// is inserted, and "&#13;" a carriage return), its entity references kept
// as written, to be read where the entity is inserted.
std::string ReplacementText(std::string_view Value)
{
    std::string Out;
    std::size_t From = 0;
    for (std::size_t Amp = Value.find("&#"); Amp != std::string_view::npos; Amp = Value.find("&#", From)) {
        const std::size_t Semi = Value.find(';', Amp);
        if (Semi == std::string_view::npos)
            break;
        AppendLineEnds(Out, Value.substr(From, Amp - From));
        Out += XmlDecodeEntities(Value.substr(Amp, Semi - Amp + 1));
        From = Semi + 1;
    }
    AppendLineEnds(Out, Value.substr(From));
    return Out;
}

// Each tab and line end of Out from From on made a space, as an attribute's
// value reads the text of an entity inserted into it (xmllint those of the
// character references in that text too).
void SpaceFrom(std::string& Out, std::size_t From)
{
    for (std::size_t I = From; I < Out.size(); ++I)
        if (Out[I] == '\t' || Out[I] == '\n' || Out[I] == '\r')
            Out[I] = ' ';
}

// How deep entities may be inserted into one another.
constexpr std::size_t MaxEntityNesting = 64;

// The token texts kept for a later action (a tag's name, an attribute's name
// and value...). They are views into the parsed text, which outlives the
// parse; a text made up in the scanner's buffer (a string with doubled
// quotes) is copied, into room kept for its slot.
class TTextPile
{
public:
    void Push(std::string_view Text, bool Transient)
    {
        if (Transient)
            Text = Copied(Text);
        if (FCount < FItems.size()) [[likely]]
            FItems[FCount] = Text;
        else
            FItems.push_back(Text);
        ++FCount;
    }
    void Pop(std::size_t N) { FCount -= std::min(FCount, N); }
    void Clear() { FCount = 0; }
    int Count() const { return static_cast<int>(FCount); }
    // The first entry, and the entry N places below the top; callers check
    // the count first.
    std::string_view Bottom() const { return FItems[0]; }
    std::string_view Top(std::size_t N = 0) const { return FItems[FCount - 1 - N]; }

private:
    [[gnu::noinline]] std::string_view Copied(std::string_view Text)
    {
        if (FCopies.size() <= FCount)
            FCopies.resize(FCount + 1);
        std::unique_ptr<std::string>& Copy = FCopies[FCount];
        if (!Copy)
            Copy = std::make_unique<std::string>();
        Copy->assign(Text);
        return *Copy;
    }

    std::vector<std::string_view> FItems;
    std::vector<std::unique_ptr<std::string>> FCopies;
    std::size_t FCount = 0;
};

} // namespace

// One parse over one buffer of UTF-8 text.
class TxmlParserRun
{
public:
    TxmlParserRun(TxmlParser& Parser, std::string_view Text) : TxmlParserRun(Parser, Text, HoldsCarriageReturn(Text)) {}
    // A parse of an entity's replacement text, as content of the element on
    // top of the stack, within the expansion bound of the outer parse. Its
    // line ends were read with the entity's declaration: a carriage return
    // left in it was written as a reference, and stays.
    TxmlParserRun(TxmlParserRun& Outer, std::string_view Text) : TxmlParserRun(Outer.FParser, Text, false)
    {
        FOuter = &Outer;
        FExpansion = Outer.FExpansion;
        FKept = Outer.FKept;
        FNodeBytesCharged = Outer.FNodeBytesCharged;
    }

    void Run();

private:
    TxmlParserRun(TxmlParser& Parser, std::string_view Text, bool LineEnds)
        : FParser(Parser), FDoc(Parser.FDocument), FBegin(Text.data()), FP(Text.data()),
          FEnd(Text.data() + Text.size()), FLineEnds(LineEnds)
    {}
    void Next();
    // Text read from the input (a text, a comment, a CDATA section...) with
    // its line ends as XML reads them, before anything else: CR LF and a
    // lone CR are LF. Only where the input holds a carriage return; the
    // result may stand in Scratch.
    std::string_view InputLines(std::string_view Text, std::string& Scratch) const
    {
        return FLineEnds ? LinesOf(Text, Scratch) : Text;
    }
    // InputLines of an input that holds a carriage return. Out of line: the
    // text readers stay as small as they were.
    [[gnu::noinline]] static std::string_view LinesOf(std::string_view Text, std::string& Scratch)
    {
        if (!HoldsCarriageReturn(Text))
            return Text;
        Scratch.clear();
        AppendLineEnds(Scratch, Text);
        return Scratch;
    }
    [[gnu::always_inline]] inline void Identifier(const char* Name);
    void Unknown();
    // The end of the name that starts at P (that goes on at P when Started);
    // P itself when none starts there.
    const char* NameEnd(const char* P, bool Started = false) const;
    void Act(TAction Action);
    [[noreturn]] void Fail(int State);
    // Fails on the token at the current position, naming what was expected.
    [[noreturn]] void FailAt(int State, std::string_view Expected);
    // Whether pseudo-attributes and "?>" come next; reads nothing.
    bool PseudoAttributesFollow();
    void SkipContentModel();
    // "%name;" after its "%": the name.
    std::string_view SkipParameterReference();
    // A parameter entity's declarations read where it is referenced
    // between declarations; an external one is never read.
    void InsertParameter(std::string_view Name);
    // The "]" that closes the internal subset opened before FP; nullptr
    // when the input ends first.
    const char* SubsetEnd() const;
    // The ">" that closes the declaration FP is in, outside its literals;
    // nullptr when the input ends first.
    const char* DeclarationEnd() const;
    TxmlItem* TopItem() const;
    // Appends Text to Out with its references resolved. In an element's
    // content (Item given) markup in an entity's text is parsed into Item,
    // Out's text going before it.
    // SpaceBlanks: Text is an entity's, inserted into an attribute's value,
    // whose tabs and line ends read as spaces.
    void Resolve(std::string& Out, std::string_view Text, TxmlItem* Item = nullptr, bool SpaceBlanks = false);
    void Insert(std::string& Out, std::string_view Name, const std::string& Value, TxmlItem* Item);
    void ParseContent(std::string& Out, std::string_view Name, std::string_view Text, TxmlItem* Item);
    // The line of the outermost parse's position.
    int Line() const;
    [[noreturn]] void EntityError(std::string_view Message, std::string_view Name);
    // An attribute's value as written, each tab and line end (a CR LF pair
    // too) read as one space, as in every XML reader; blanks written as
    // character references stay what they are.
    std::string_view BlanksAsSpaces(std::string_view Value)
    {
        return HoldsControl(Value) ? SpacedValue(Value) : Value;
    }
    std::string_view SpacedValue(std::string_view Value);
    // Whether the start tag being read gave an attribute of that name
    // already: each of its names is compared with the ones before, through
    // a set once a tag has many.
    bool NamedBefore(std::string_view Name)
    {
        const std::vector<std::string>& Atts = FParser.FTmpAtts;
        if (Atts.size() < ManyAttributes) {
            for (const std::string& Att : Atts)
                if (Att.size() > Name.size() && Att[Name.size()] == '=' && Att.starts_with(Name))
                    return true;
            return false;
        }
        if (Atts.size() == ManyAttributes) {
            FAttNames.clear();
            for (const std::string& Att : Atts)
                FAttNames.emplace(std::string_view(Att).substr(0, Att.find('=')));
        }
        return !FAttNames.emplace(Name).second;
    }
    [[noreturn]] void AttributeError(std::string_view Name);
    static constexpr std::size_t ManyAttributes = 16;
    std::unordered_set<std::string> FAttNames;
    // Counts what an entity reference adds against the cap.
    void Expand(std::size_t Size);
    void ReadItemText(TxmlItem* Item);
    // A text read from the input. Most hold no reference: they go to the
    // node without a copy here.
    void AddText(TxmlItem* Item, std::string_view Text)
    {
        if (FLineEnds) [[unlikely]]
            Text = LinesOf(Text, FLines);
        if (Text.find('&') == std::string_view::npos) {
            Item->AddText(Text);
            Charge(1, Text.size());
            return;
        }
        FResolved.clear();
        Resolve(FResolved, Text, Item);
        if (FResolved.empty())
            return;
        AddResolved(Item, FResolved);
    }
    // A resolved text; one that kept references (FKept) keeps them as such.
    void AddResolved(TxmlItem* Item, const std::string& Text)
    {
        if (FKept->empty()) {
            Item->AddText(Text);
        } else {
            auto* Node = new TxmlReferenceText(Item, Text);
            Node->SetReferences(std::move(*FKept));
            FKept->clear();
        }
        Charge(1, Text.size());
    }
    // Charges the nodes made since the last charge, their Places in their
    // owners' lists and a text of TextSize bytes to the budget, if any.
    void Charge(std::int64_t Places, std::size_t TextSize)
    {
        if (!FParser.FBudget)
            return;
        const std::uint64_t Made = TxmlBase::NodeBytesMade();
        const auto NodeBytes = static_cast<std::int64_t>(Made - FNodeBytesCharged);
        FNodeBytesCharged = Made;
        FParser.FBudget->Charge(NodeBytes + Places * PlaceBytes + TReplyBudget::TextBytes(TextSize));
    }
    // A node sits in its owner's component list, its list of all nodes and
    // the list of its kind.
    static constexpr std::int64_t PlaceBytes = 3 * sizeof(void*);
    void StartItem(bool GetText);
    void EndItem(bool AfterEndTag);
    // The outcome of ReadTags.
    enum class TTagsEnd { Token, Done, Error };
    // From state 32, right after a "<" in content: reads the start and end
    // tags that follow, as far as they are made of plain ASCII names, quoted
    // values and their marks, making exactly the moves and actions the
    // grammar makes for their tokens, without looking each token up. Stops
    // before the first token it does not read that way (Token: the grammar
    // goes on from there), when the parse ended (Done), or on an error
    // state (Error: FPrev is the state to name).
    TTagsEnd ReadTags();
    // The end of the ASCII name that starts at P, or nullptr when no such
    // name stands there whole (a character beyond ASCII in it, which the
    // token reader takes the longer way).
    const char* AsciiNameEnd(const char* P) const
    {
        if (P == FEnd || !Is(*P, ckNameStart))
            return nullptr;
        for (++P; P < FEnd; ++P) {
            const unsigned char B = static_cast<unsigned char>(*P);
            if (!(CharKinds[B] & ckName))
                return B >= 0x80 ? nullptr : P;
        }
        return P;
    }
    const char* SkipBlanks(const char* P) const
    {
        while (P < FEnd && Is(*P, ckSpace))
            ++P;
        return P;
    }
    const char* Find(std::string_view Pattern) const;

    TxmlParser& FParser;
    TxmlDocument* FDoc;
    std::uint64_t FNodeBytesCharged = TxmlBase::NodeBytesMade();
    const char* FBegin;
    const char* FP;
    const char* FEnd;
    const char* FTokStart = nullptr;
    int FToken = xtEof;
    std::string_view FTokText;
    std::string FScratch;
    std::string FResolved;  // a text with references, resolved
    std::string FSpaced;    // an attribute's value, blanks made spaces
    std::string FLines;     // a text whose line ends were put right
    // The input holds a carriage return: what is read from it is read
    // through InputLines.
    bool FLineEnds;
    std::string_view FTokLabel;
    int FState = stStart;
    int FPrev = stStart;
    TTextPile FPile;
    TxmlPrologue* fPrologue = nullptr;
    // What the last elements of a few names held, by a hash of the name: an
    // element of the same name gets room for as much, so that its lists are
    // allocated once, at their size, one after the other in memory.
    struct TShape
    {
        std::string Name;
        int Elements = 0, Texts = 0;
    };
    static constexpr std::size_t ShapeCount = 64;
    std::unique_ptr<TShape[]> FShapes{new TShape[ShapeCount]};
    static std::size_t ShapeSlot(std::string_view Name)
    {
        return (Name.size() * 31 + static_cast<unsigned char>(Name.front()) * 7 +
                static_cast<unsigned char>(Name.back())) % ShapeCount;
    }
    // What entity references added so far, and the entities being inserted,
    // the outermost first; shared with the parses of their texts.
    struct TExpansion
    {
        std::size_t Bytes = 0;
        std::vector<std::string> Open;
    };
    TExpansion FOwnExpansion;
    TExpansion* FExpansion = &FOwnExpansion;
    // Where the references kept as written (no entity of their name is
    // known) stand in the content text being resolved; shared with the
    // parses of entities' texts, which go on with the same text.
    std::vector<std::size_t> FOwnKept;
    std::vector<std::size_t>* FKept = &FOwnKept;
    TxmlParserRun* FOuter = nullptr;
    // The element stack's height below which an entity's text may not close
    // elements.
    std::size_t FFloor = 0;
    // Where the text after an entity's last tag goes.
    std::string* FCarry = nullptr;
};

void TxmlParserRun::Next()
{
    while (FP < FEnd && Is(*FP, ckSpace))
        ++FP;
    FTokStart = FP;
    FTokText = {};
    if (FP == FEnd) {
        FToken = xtEof;
        FTokLabel = "Eof";
        return;
    }
    const char C = *FP;
    if (C == '"' || C == '\'') {
        // A doubled quote inside stands for one quote.
        const char* Q = FP + 1;
        const char* Close = static_cast<const char*>(std::memchr(Q, C, static_cast<std::size_t>(FEnd - Q)));
        if (Close && (Close + 1 == FEnd || Close[1] != C)) {
            FTokText = std::string_view(Q, static_cast<std::size_t>(Close - Q));
            FP = Close + 1;
        } else {
            FScratch.clear();
            for (;;) {
                if (!Close) {
                    FP = FEnd;
                    FToken = xtEof;
                    FTokLabel = "Eof";
                    return;
                }
                FScratch.append(Q, Close);
                if (Close + 1 < FEnd && Close[1] == C) {
                    FScratch += C;
                    Q = Close + 2;
                    Close = static_cast<const char*>(std::memchr(Q, C, static_cast<std::size_t>(FEnd - Q)));
                    continue;
                }
                break;
            }
            FTokText = FScratch;
            FP = Close + 1;
        }
        FToken = C == '"' ? xtString : xtString2;
        FTokLabel = "String";
        return;
    }
    if (Is(C, ckNameStart)) {
        const char* Name = FP++;
        for (;;) {
            if (FP == FEnd)
                break;
            const unsigned char B = static_cast<unsigned char>(*FP);
            if (!(CharKinds[B] & ckName)) {
                // A letter beyond ASCII takes the longer way.
                if (B >= 0x80)
                    FP = NameEnd(FP, true);
                break;
            }
            ++FP;
        }
        Identifier(Name);
        return;
    }
    if (C == '$' || (C >= '0' && C <= '9')) {
        const std::uint8_t Kind = C == '$' ? ckHex : ckNumber;
        const char* S = FP++;
        while (FP < FEnd && Is(*FP, Kind))
            ++FP;
        FTokText = std::string_view(S, static_cast<std::size_t>(FP - S));
        FToken = xtNumber;
        FTokLabel = C == '$' ? "HexNumber" : "Number";
        return;
    }
    static constexpr TSingle Singles[] = {{'<', xtLess, "<"}, {'>', xtGreater, ">"}, {'/', xtSlash, "/"},
                                          {'?', xtQuestion, "?"}, {'!', xtBang, "!"}, {'=', xtEqual, "="},
                                          {'-', xtHyphen, "-"}, {'[', xtOpenBracket, "["},
                                          {']', xtCloseBracket, "]"}};
    for (const TSingle& S : Singles) {
        if (S.C == C) {
            FTokText = std::string_view(FP, 1);
            ++FP;
            FToken = S.Token;
            FTokLabel = S.Label;
            return;
        }
    }
    // A name that starts beyond ASCII; where a byte-order mark may stand,
    // its characters are no name.
    if (Is(C, ckHigh) && FState != stStart && FState < stFirstMarkState) {
        if (const char* End = NameEnd(FP); End != FP) {
            const char* Name = FP;
            FP = End;
            Identifier(Name);
            return;
        }
    }
    Unknown();
}

// The name from Name to the current position, a keyword when it is one.
void TxmlParserRun::Identifier(const char* Name)
{
    FTokText = std::string_view(Name, static_cast<std::size_t>(FP - Name));
    FToken = xtIdentifier;
    FTokLabel = "Identifier";
    if (FTokText.size() >= 5 && FTokText.size() <= 8) {
        for (const TKeyword& K : Keywords) {
            // Length and first letter (either case) before the full test.
            if (K.Text.size() == FTokText.size() && (K.Text[0] | 0x20) == (FTokText[0] | 0x20) &&
                SameText(K.Text, FTokText)) {
                FToken = K.Token;
                FTokLabel = K.Text;
                break;
            }
        }
    }
}

// The character at the current position, which starts no token but may be
// one of a byte-order mark that survived decoding as 8-bit text (U+00EF
// U+00BB U+00BF, U+00FE U+00FF).
void TxmlParserRun::Unknown()
{
    std::size_t Pos = static_cast<std::size_t>(FP - FBegin);
    const char32_t Code = NextCodePoint(std::string_view(FBegin, static_cast<std::size_t>(FEnd - FBegin)), Pos);
    FTokText = std::string_view(FP, static_cast<std::size_t>(FBegin + Pos - FP));
    FP = FBegin + Pos;
    static constexpr TSingle Marks[] = {{'\xEF', xtEF, "#EF"}, {'\xBB', xtBB, "#BB"}, {'\xBF', xtBF, "#BF"},
                                        {'\xFE', xtFE, "#FE"}, {'\xFF', xtFF, "#FF"}};
    for (const TSingle& M : Marks) {
        if (Code == static_cast<unsigned char>(M.C)) {
            FToken = M.Token;
            FTokLabel = M.Label;
            return;
        }
    }
    FToken = xtUnknown;
    FTokLabel = "Unknow";
}

void TxmlParserRun::Fail(int State)
{
    const int Line = 1 + static_cast<int>(std::count(FBegin, FP, '\n'));
    const std::string Message = Format("XML Parser Error Line:%d State:%d token:\"%s\" Expected:\"%s\"",
                                       {Line, State, std::string(FTokLabel), ExpectedOf(State)});
    FParser.FErrInfos = Message;
    throw EParser(Line, Message);
}

void TxmlParserRun::FailAt(int State, std::string_view Expected)
{
    Next();
    const int Line = 1 + static_cast<int>(std::count(FBegin, FP, '\n'));
    const std::string Message = Format("XML Parser Error Line:%d State:%d token:\"%s\" Expected:\"%s\"",
                                       {Line, State, std::string(FTokLabel), std::string(Expected)});
    FParser.FErrInfos = Message;
    throw EParser(Line, Message);
}

bool TxmlParserRun::PseudoAttributesFollow()
{
    const char* const P = FP;
    const char* const TokStart = FTokStart;
    const int Token = FToken;
    const std::string_view TokText = FTokText;
    const std::string_view TokLabel = FTokLabel;
    // The instruction ends at its first "?>", whatever quotes its data holds.
    const char* const Close = Find("?>");
    bool Follow = false;
    for (;;) {
        Next();
        if (!Close || FP > Close + 1)
            break;
        if (FToken == xtQuestion) {
            Next();
            Follow = FToken == xtGreater && FP == Close + 2;
            break;
        }
        if (FToken != xtIdentifier && !IsKeyword(FToken))
            break;
        Next();
        if (FToken != xtEqual)
            break;
        Next();
        if (FToken != xtString && FToken != xtString2)
            break;
    }
    FP = P;
    FTokStart = TokStart;
    FToken = Token;
    FTokText = TokText;
    FTokLabel = TokLabel;
    return Follow;
}

// An element declaration's name and content model up to its ">", which is
// left for the grammar: names, "#PCDATA", balanced parentheses, "|", ",",
// "?", "*", "+" and parameter-entity references. Nothing is kept.
void TxmlParserRun::SkipContentModel()
{
    int Depth = 0;
    while (FP < FEnd && *FP != '>') {
        const char C = *FP;
        if (C == '(' || (C == ')' && Depth > 0)) {
            Depth += C == '(' ? 1 : -1;
        } else if (C == '%') {
            ++FP;
            SkipParameterReference();
            continue;
        } else if (Is(C, ckHigh)) {
            if (const std::size_t N = HighNameCharAt(FP, FEnd, false)) {
                FP += N;
                continue;
            }
            FailAt(stElementDecl, Depth > 0 ? ")" : ">");
        } else if (!Is(C, ckSpace | ckName | ckNameStart) && C != '|' && C != ',' && C != '?' && C != '*' &&
                   C != '+') {
            FailAt(stElementDecl, Depth > 0 ? ")" : ">");
        }
        ++FP;
    }
    if (Depth > 0)
        FailAt(stElementDecl, ")");
}

void TxmlParserRun::InsertParameter(std::string_view Name)
{
    const auto Found = FParser.FParameters.find(std::string(Name));
    if (Found == FParser.FParameters.end() || Found->second.External)
        return;
    // Copied: the declarations it holds may declare more parameters.
    const std::string Value = Found->second.Value;
    // Text that is no declaration (a piece of a content model, which XML
    // would refuse here) is skipped, as it always was.
    const std::string_view Head = TrimView(Value);
    if (Head.empty() || (Head.front() != '<' && Head.front() != '%'))
        return;
    const std::string Key = "%" + std::string(Name);
    Expand(std::max<std::size_t>(Value.size(), 1));
    std::vector<std::string>& Open = FExpansion->Open;
    if (std::find(Open.begin(), Open.end(), Key) != Open.end())
        EntityError(TranslateString("elle se désigne elle-même"), Key);
    if (Open.size() >= MaxEntityNesting)
        EntityError(Format(TranslateString("elle imbrique des entités sur plus de %d niveaux"),
                           {static_cast<std::int64_t>(MaxEntityNesting)}),
                    Key);
    Open.push_back(Key);
    TxmlParserRun Inner(*this, Value);
    Inner.Run();
    if (Inner.FState != stStart && Inner.FState != stEnd)
        EntityError(TranslateString("elle contient une déclaration qu'elle ne termine pas"), Key);
    FNodeBytesCharged = Inner.FNodeBytesCharged;
    Open.pop_back();
}

// "%name;" after its "%"; nothing is read here, so no external file is ever
// read because of it.
std::string_view TxmlParserRun::SkipParameterReference()
{
    const char* Name = FP;
    FP = NameEnd(FP);
    if (FP == Name)
        FailAt(stPEReference, "Identifier");
    if (FP == FEnd || *FP != ';')
        FailAt(stPEReference, ";");
    ++FP;
    return std::string_view(Name, static_cast<std::size_t>(FP - 1 - Name));
}

// Brackets nest, as they always did here; none counts inside a literal, a
// comment or a processing instruction, whose text may hold any character
// ("don't" in a comment, "]" or ">" in an entity value).
const char* TxmlParserRun::SubsetEnd() const
{
    int Depth = 1;
    for (const char* P = FP; P < FEnd;) {
        const char C = *P;
        if (C == '"' || C == '\'') {
            const char* Close = static_cast<const char*>(std::memchr(P + 1, C, static_cast<std::size_t>(FEnd - P - 1)));
            if (!Close)
                return nullptr;
            P = Close + 1;
            continue;
        }
        if (C == '<' && FEnd - P >= 2 && (P[1] == '?' || (FEnd - P >= 4 && std::memcmp(P + 1, "!--", 3) == 0))) {
            const std::string_view Stop = P[1] == '?' ? "?>" : "-->";
            const char* From = P + (P[1] == '?' ? 2 : 4);
            const char* Close = std::search(From, FEnd, Stop.begin(), Stop.end());
            if (Close == FEnd)
                return nullptr;
            P = Close + Stop.size();
            continue;
        }
        if (C == '[') {
            ++Depth;
        } else if (C == ']' && --Depth == 0) {
            return P;
        }
        ++P;
    }
    return nullptr;
}

const char* TxmlParserRun::DeclarationEnd() const
{
    for (const char* P = FP; P < FEnd; ++P) {
        if (*P == '>')
            return P;
        if (*P == '"' || *P == '\'') {
            P = static_cast<const char*>(std::memchr(P + 1, *P, static_cast<std::size_t>(FEnd - P - 1)));
            if (!P)
                return nullptr;
        }
    }
    return nullptr;
}

TxmlItem* TxmlParserRun::TopItem() const
{
    return FParser.FStack.empty() ? nullptr : XmlNodeAs<TxmlItem>(FParser.FStack.back());
}

const char* TxmlParserRun::Find(std::string_view Pattern) const
{
    const char* Hit = std::search(FP, FEnd, Pattern.begin(), Pattern.end());
    return Hit == FEnd ? nullptr : Hit;
}

int TxmlParserRun::Line() const
{
    const TxmlParserRun* Run = this;
    while (Run->FOuter)
        Run = Run->FOuter;
    return 1 + static_cast<int>(std::count(Run->FBegin, Run->FP, '\n'));
}

void TxmlParserRun::Expand(std::size_t Size)
{
    const TxmlParserRun* Run = this;
    while (Run->FOuter)
        Run = Run->FOuter;
    const std::size_t Input = static_cast<std::size_t>(Run->FEnd - Run->FBegin);
    const std::size_t Limit = std::max(XmlEntityExpansionFloor, Input * XmlEntityAmplification);
    FExpansion->Bytes += Size;
    if (FExpansion->Bytes <= Limit)
        return;
    const int At = Line();
    FParser.FErrInfos = Format(
        TranslateString("XML Parser Error Line:%d Les références d'entités étendent le document au-delà de %d octets."),
        {At, static_cast<std::int64_t>(Limit)});
    throw EParser(At, FParser.FErrInfos);
}

void TxmlParserRun::AttributeError(std::string_view Name)
{
    const int At = Line();
    FParser.FErrInfos = Format("XML Parser Error Line:%d Attribute %s redefined", {At, std::string(Name)});
    throw EParser(At, FParser.FErrInfos);
}

void TxmlParserRun::EntityError(std::string_view Message, std::string_view Name)
{
    const int At = Line();
    FParser.FErrInfos = Format(TranslateString("XML Parser Error Line:%d Entité %s : %s."),
                               {At, std::string(Name), std::string(Message)});
    throw EParser(At, FParser.FErrInfos);
}

// An entity's text is read where it is inserted: its references resolved in
// turn, its markup parsed in content. Every insertion counts against one
// bound (an empty one too, so that the work stays bounded).
void TxmlParserRun::Insert(std::string& Out, std::string_view Name, const std::string& Value, TxmlItem* Item)
{
    Expand(std::max<std::size_t>(Value.size(), 1));
    std::vector<std::string>& Open = FExpansion->Open;
    if (std::find(Open.begin(), Open.end(), Name) != Open.end())
        EntityError(TranslateString("elle se désigne elle-même"), Name);
    if (Open.size() >= MaxEntityNesting)
        EntityError(Format(TranslateString("elle imbrique des entités sur plus de %d niveaux"),
                           {static_cast<std::int64_t>(MaxEntityNesting)}),
                    Name);
    Open.emplace_back(Name);
    if (Item && Value.find('<') != std::string::npos) {
        ParseContent(Out, Name, Value, Item);
    } else {
        Resolve(Out, Value, Item, /*SpaceBlanks=*/!Item);
    }
    Open.pop_back();
}

// The text before the entity's first tag ends the text Out holds; the text
// after its last one starts the text Out goes on with.
void TxmlParserRun::ParseContent(std::string& Out, std::string_view Name, std::string_view Text, TxmlItem* Item)
{
    const std::size_t Lt = Text.find('<');
    Resolve(Out, Text.substr(0, Lt), Item);
    if (!TrimView(Out).empty())
        AddResolved(Item, Out);
    Out.clear();
    FKept->clear();
    const std::size_t Height = FParser.FStack.size();
    TxmlParserRun Inner(*this, Text.substr(Lt));
    Inner.FFloor = Height;
    Inner.FCarry = &Out;
    Inner.ReadItemText(Item);
    if (Inner.FState == stError)
        Inner.Fail(stContentTag);
    if (Inner.FState != stEnd)
        Inner.Run();
    FNodeBytesCharged = Inner.FNodeBytesCharged;
    if (!FParser.FAbort && FParser.FStack.size() != Height)
        EntityError(TranslateString("elle contient un élément qu'elle ne ferme pas"), Name);
}

// Character and predefined references and the document's entities in one
// pass.
void TxmlParserRun::Resolve(std::string& Out, std::string_view Text, TxmlItem* Item, bool SpaceBlanks)
{
    if (SpaceBlanks) {
        const std::size_t From = Out.size();
        Resolve(Out, Text, Item);
        SpaceFrom(Out, From);
        return;
    }
    std::size_t Amp = Text.find('&');
    if (Amp == std::string_view::npos) {
        Out.append(Text);
        return;
    }
    Out.reserve(Out.size() + Text.size());
    std::size_t From = 0;
    while (Amp != std::string_view::npos) {
        Out.append(Text.substr(From, Amp - From));
        const std::size_t Stop = Text.find_first_of("&;", Amp + 1);
        if (Stop == std::string_view::npos || Text[Stop] == '&') {
            Out += '&';
            From = Amp + 1;
            Amp = Text.find('&', From);
            continue;
        }
        const std::string_view Name = Text.substr(Amp + 1, Stop - Amp - 1);
        const std::string_view Reference = Text.substr(Amp, Stop - Amp + 1);
        if (const char C = PredefinedEntity(Name)) {
            Out += C;
        } else if (!Name.empty() && Name.front() == '#') {
            Out += XmlDecodeEntities(Reference);
        } else if (std::string Value; FDoc && !Name.empty() && FDoc->FindEntity(Name, Value)) {
            Insert(Out, Name, Value, Item);
        } else {
            // In content it is written back as a reference, when it is one.
            if (Item && IsName(Name))
                FKept->push_back(Out.size());
            Out.append(Reference);
        }
        From = Stop + 1;
        Amp = Text.find('&', From);
    }
    Out.append(Text.substr(From));
}

const char* TxmlParserRun::NameEnd(const char* P, bool Started) const
{
    if (!Started) {
        if (P == FEnd)
            return P;
        if (Is(*P, ckNameStart))
            ++P;
        else if (const std::size_t N = Is(*P, ckHigh) ? HighNameCharAt(P, FEnd, true) : 0)
            P += N;
        else
            return P;
    }
    for (;;) {
        while (P < FEnd && Is(*P, ckName))
            ++P;
        if (P == FEnd || !Is(*P, ckHigh))
            return P;
        const std::size_t N = HighNameCharAt(P, FEnd, false);
        if (N == 0)
            return P;
        P += N;
    }
}

std::string_view TxmlParserRun::SpacedValue(std::string_view Value)
{
    const auto Blank = std::find_if(Value.begin(), Value.end(), [](char C) { return Is(C, ckLineBlank); });
    if (Blank == Value.end())
        return Value;
    FSpaced.assign(Value);
    std::size_t To = static_cast<std::size_t>(Blank - Value.begin());
    for (std::size_t From = To; From < Value.size(); ++From) {
        const char C = Value[From];
        if (C == '\r' && From + 1 < Value.size() && Value[From + 1] == '\n')
            ++From;
        FSpaced[To++] = Is(C, ckLineBlank) ? ' ' : C;
    }
    FSpaced.resize(To);
    return FSpaced;
}

// Reads the text after a tag up to the next tag: comments on the way are
// kept in order; the last piece of text is trimmed, unless the element
// keeps its texts as written (KeepsTextAsWritten). The end of the input
// ends the parse successfully (the trailing text is not kept).
void TxmlParserRun::ReadItemText(TxmlItem* Item)
{
    const char* Start = FP;
    for (;;) {
        const char* Lt = static_cast<const char*>(std::memchr(FP, '<', static_cast<std::size_t>(FEnd - FP)));
        if (!Lt) {
            if (FCarry)
                Resolve(*FCarry, std::string_view(Start, static_cast<std::size_t>(FEnd - Start)), Item);
            FP = FEnd;
            FState = stEnd;
            return;
        }
        if (FEnd - Lt >= 4 && std::memcmp(Lt + 1, "!--", 3) == 0) {
            if (Lt > Start)
                AddText(Item, std::string_view(Start, static_cast<std::size_t>(Lt - Start)));
            FP = Lt + 4;
            const char* Close = Find("-->");
            if (!Close) {
                FP = FEnd;
                FToken = xtEof;
                FTokLabel = "Eof";
                FState = stError;
                return;
            }
            if (Close > FP) {
                Item->AddComment(InputLines(std::string_view(FP, static_cast<std::size_t>(Close - FP)), FLines));
                Charge(1, static_cast<std::size_t>(Close - FP));
            }
            Start = FP = Close + 3;
            continue;
        }
        const std::string_view Piece(Start, static_cast<std::size_t>(Lt - Start));
        std::string_view Last = TrimView(Piece);
        if (Last.size() != Piece.size() && Item->KeepsTextAsWritten())
            Last = Piece;
        if (!Last.empty())
            AddText(Item, Last);
        FP = Lt + 1;
        FState = stContentTag;
        return;
    }
}

void TxmlParserRun::StartItem(bool GetText)
{
    const std::string_view Name = FPile.Count() > 0 ? FPile.Bottom() : std::string_view();
    if (static_cast<int>(FParser.FStack.size()) - 1 >= XmlMaxNestingDepth) {
        const int Line = 1 + static_cast<int>(std::count(FBegin, FP, '\n'));
        FParser.FErrInfos =
            Format(TranslateString("XML Parser Error Line:%d Éléments imbriqués sur plus de %d niveaux."),
                   {Line, XmlMaxNestingDepth});
        throw EParser(Line, FParser.FErrInfos);
    }
    std::size_t Bytes = 0;
    const auto Places = static_cast<std::int64_t>(1 + FParser.FTmpAtts.size());
    if (FParser.FBudget) {
        Bytes = Name.size();
        for (const std::string& Att : FParser.FTmpAtts)
            Bytes += Att.size();
    }
    TxmlItem* Item = FParser.CreateItem(Name);
    FPile.Clear();
    if (FParser.FAbort || !Item)
        return;
    Charge(Places, Bytes);
    if (!Name.empty()) {
        const TShape& Shape = FShapes[ShapeSlot(Name)];
        if (Shape.Name == Name)
            Item->ReserveContent(Shape.Elements, Shape.Texts);
    }
    if (GetText)
        ReadItemText(Item);
}

void TxmlParserRun::EndItem(bool AfterEndTag)
{
    TxmlBase* Node = nullptr;
    if (FFloor && FParser.FStack.size() <= FFloor)
        EntityError(TranslateString("elle ferme un élément qu'elle n'a pas ouvert"), FExpansion->Open.back());
    if (!FParser.FStack.empty()) {
        Node = FParser.FStack.back();
        FParser.FStack.pop_back();
    }
    auto* Item = XmlNodeAs<TxmlItem>(Node);
    if (!Item)
        throw Exception(Format("smtEofItem not xmlitem %s", {std::string(Node ? Node->ClassType()->ClassName : "nil")}));
    if (const std::string& Name = Item->ItemName(); !Name.empty()) {
        TShape& Shape = FShapes[ShapeSlot(Name)];
        Shape.Name = Name;
        Shape.Elements = Item->Count();
        Shape.Texts = Item->TextItemCount();
    }
    Item->EndTagParsed();
    Item->NotifyEndUpdate();
    if (FParser.OnItem)
        FParser.OnItem(nullptr, Item);
    FPile.Clear();
    TxmlItem* Top = TopItem();
    if (!Top)
        return;
    if (AfterEndTag) {
        // Most end tags close right after their name.
        if (FP < FEnd && *FP == '>') {
            FTokStart = FP;
            FTokText = std::string_view(FP, 1);
            FToken = xtGreater;
            FTokLabel = ">";
            ++FP;
        } else {
            Next();
            if (FToken != xtGreater)
                Fail(stEndTagClose);
        }
    }
    ReadItemText(Top);
}

void TxmlParserRun::Act(TAction Action)
{
    switch (Action) {
    case acNone:
    case acNothing:
        return;
    case acPush:
        FPile.Push(FTokText, !std::less_equal<const char*>()(FBegin, FTokText.data()) ||
                                 !std::less_equal<const char*>()(FTokText.data(), FEnd));
        return;
    case acSofPrologue: {
        const bool Declaration = SameText(FTokText, "xml");
        const char* Close = Declaration ? nullptr : Find("?>");
        if (FDoc) {
            fPrologue = new TxmlPrologue(FDoc, FTokText);
            fPrologue->NotifyBeginUpdate();
            if (!Declaration) {
                // One in an element or in the internal subset (written
                // with it) is not written on its own.
                fPrologue->SetPlace(TopItem() || FParser.FInSubset ? -1 : FDoc->Count());
                const char* Data = FP;
                while (Close && Data < Close && Is(*Data, ckSpace))
                    ++Data;
                if (Close)
                    fPrologue->SetData(
                        InputLines(std::string_view(Data, static_cast<std::size_t>(Close - Data)), FLines));
            }
        }
        // Only the declaration must hold pseudo-attributes; another
        // instruction's data in any other form is skipped, and the
        // instruction is kept without attributes.
        if (Declaration || PseudoAttributesFollow())
            return;
        if (!Close)
            return;
        FP = Close + 2;
        FState = stStart;
        Act(acEofPrologue);
        return;
    }
    case acParamPrologue:
        if (FPile.Count() >= 2) {
            const std::string_view Name = FPile.Top(1);
            const std::string_view Value = FPile.Top(0);
            if (FDoc && SameText(Name, "encoding"))
                FDoc->SetEncoding(Value);
            if (fPrologue)
                fPrologue->AddAttribute(Name, Value);
        }
        FPile.Clear();
        return;
    case acEofPrologue:
        if (fPrologue)
            fPrologue->NotifyEndUpdate();
        fPrologue = nullptr;
        FPile.Clear();
        // Inside an element the text goes on after the instruction.
        if (TxmlItem* Top = TopItem())
            ReadItemText(Top);
        return;
    case acDocDomain:
        if (FDoc)
            FDoc->SetDomain(FTokText);
        return;
    case acDoctypeType:
        if (FDoc)
            FDoc->SetDoctypeType(FToken == xtPublic ? dtPublic : dtSystem);
        return;
    case acDoctypePublicID:
        if (FDoc)
            FDoc->SetDoctypePublicID(FTokText);
        return;
    case acDocDTD:
        if (FDoc)
            FDoc->SetDTD(FTokText);
        return;
    case acDocDTDContent: {
        const char* Start = FP;
        const char* Close = SubsetEnd();
        if (!Close) {
            FP = FEnd;
            FToken = xtEof;
            FTokLabel = "Eof";
            FState = stError;
            return;
        }
        FP = Close + 1;
        FState = 54;
        FPile.Clear();
        if (FDoc)
            FDoc->SetDTDContent(std::string_view(Start, static_cast<std::size_t>(Close - Start)));
        return;
    }
    case acEntityValue:
        if (FDoc && FPile.Count() > 0 && FParser.FDeclared.emplace(FPile.Top(0)).second)
            FDoc->DeclareEntity(FPile.Top(0), ReplacementText(FTokText));
        FPile.Clear();
        return;
    case acAttList: {
        FPile.Clear();
        const char* Close = DeclarationEnd();
        if (!Close) {
            FP = FEnd;
            FState = stError;
            return;
        }
        FP = Close + 1;
        FState = stStart;
        return;
    }
    case acComment: {
        FPile.Clear();
        const char* Close = Find("-->");
        if (!Close) {
            FP = FEnd;
            FToken = xtEof;
            FTokLabel = "Eof";
            FState = stError;
            return;
        }
        const std::string_view Comment(FP, static_cast<std::size_t>(Close - FP));
        FP = Close + 3;
        FState = stStart;
        // Inside an element the comment is kept and the text goes on.
        if (TxmlItem* Top = TopItem()) {
            if (!Comment.empty()) {
                Top->AddComment(InputLines(Comment, FLines));
                Charge(1, Comment.size());
            }
            ReadItemText(Top);
        }
        return;
    }
    case acSofItem:
        StartItem(true);
        return;
    case acSofItemNoText:
        StartItem(false);
        return;
    case acEofItem:
        EndItem(true);
        return;
    case acEofItemNoText:
        EndItem(false);
        return;
    case acCDATA: {
        // The section ends at the first "]]>", whatever brackets it holds.
        const char* Close = Find("]]>");
        if (!Close) {
            FP = FEnd;
            FState = stError;
            return;
        }
        TxmlItem* Top = TopItem();
        if (!Top) {
            FP = Close + 1;
            FState = 94;
            return;
        }
        Top->AddCData(InputLines(std::string_view(FP, static_cast<std::size_t>(Close - FP)), FLines));
        Charge(1, static_cast<std::size_t>(Close - FP));
        // Text may follow, as after a comment.
        FP = Close + 3;
        ReadItemText(Top);
        return;
    }
    case acElementDecl:
        SkipContentModel();
        return;
    case acParameterReference:
        InsertParameter(SkipParameterReference());
        return;
    case acExternalEntity:
        // Declared, never read: it binds its name all the same.
        if (FPile.Count() > 0)
            FParser.FDeclared.emplace(FPile.Top(0));
        FPile.Clear();
        return;
    case acParameterValue:
        if (FPile.Count() > 0)
            FParser.FParameters.try_emplace(std::string(FPile.Top(0)),
                                            TxmlParser::TParameter{false, ReplacementText(FTokText)});
        FPile.Clear();
        return;
    case acExternalParameter:
        if (FPile.Count() > 0)
            FParser.FParameters.try_emplace(std::string(FPile.Top(0)), TxmlParser::TParameter{true, {}});
        FPile.Clear();
        return;
    case acAttribute:
        if (FPile.Count() >= 2) {
            // "name=value" in a string a former start tag left, if any.
            std::string Att;
            if (!FParser.FSpareAtts.empty()) {
                Att = std::move(FParser.FSpareAtts.back());
                FParser.FSpareAtts.pop_back();
            }
            const std::string_view Name = FPile.Top(1);
            if (!FParser.FTmpAtts.empty() && NamedBefore(Name))
                AttributeError(Name);
            const std::string_view Value = BlanksAsSpaces(FPile.Top(0));
            Att.assign(Name);
            Att += '=';
            Resolve(Att, Value);
            FParser.FTmpAtts.push_back(std::move(Att));
        }
        FPile.Pop(2);
        return;
    }
}

void TxmlParserRun::Run()
{
    Next();
    for (;;) {
        FPrev = FState;
        const TRow* Row = FindRow(FState, FToken);
        if (!Row)
            Row = FindDeclarationRow(FState, FToken, FTokText, FParser.FInSubset);
        // A declaration's word is a keyword only where a declaration expects
        // it; elsewhere (a tag, an entity's name) it is a name like any other.
        if (!Row && IsKeyword(FToken)) {
            Row = FindRow(FState, xtIdentifier);
            if (!Row)
                Row = FindDeclarationRow(FState, xtIdentifier, FTokText, FParser.FInSubset);
        }
        if (!Row)
            Fail(FPrev);
        // Each subset is parsed by a parser of its own: a DOCTYPE in one would
        // nest parses as deep as the input goes.
        if (FParser.FInSubset && Row->State == 50 && Row->Token == xtDoctype) {
            const int Line = 1 + static_cast<int>(std::count(FBegin, FP, '\n'));
            FParser.FErrInfos = Format(
                TranslateString("XML Parser Error Line:%d DOCTYPE dans une déclaration de type de document."), {Line});
            throw EParser(Line, FParser.FErrInfos);
        }
        FState = Row->Next;
        Act(Row->Action1);
        if (FParser.FAbort)
            return;
        Act(Row->Action2);
        if (FParser.FAbort || FState == stEnd)
            return;
        if (FState == stError)
            Fail(FPrev);
        if (FState == stContentTag) {
            const TTagsEnd End = ReadTags();
            if (End == TTagsEnd::Done)
                return;
            if (End == TTagsEnd::Error)
                Fail(FPrev);
        }
        Next();
    }
}

TxmlParserRun::TTagsEnd TxmlParserRun::ReadTags()
{
    // After each action the same tests as Run's.
    const auto Ended = [this] { return FParser.FAbort || FState == stEnd; };
    while (FState == stContentTag) {
        const char* P = SkipBlanks(FP);
        if (P < FEnd && *P == '/') {
            // An end tag: "/" (32 -> 33), its name (33 -> 34, Push,
            // smtEofItem, which reads the ">" itself).
            const char* Name = SkipBlanks(P + 1);
            const char* NameEnd = AsciiNameEnd(Name);
            if (!NameEnd) {
                FP = P + 1;
                FPrev = stContentTag;
                FState = 33;
                return TTagsEnd::Token;
            }
            FP = NameEnd;
            FPrev = 33;
            FState = stEndTagClose;
            FPile.Push(std::string_view(Name, static_cast<std::size_t>(NameEnd - Name)), false);
            EndItem(true);
            if (Ended())
                return TTagsEnd::Done;
            if (FState == stError)
                return TTagsEnd::Error;
            continue;
        }
        // A start tag: its name (32 -> 10, Push).
        const char* NameEnd = AsciiNameEnd(P);
        if (!NameEnd)
            return TTagsEnd::Token;
        FPile.Push(std::string_view(P, static_cast<std::size_t>(NameEnd - P)), false);
        FP = NameEnd;
        FPrev = stContentTag;
        FState = 10;
        for (;;) {
            P = SkipBlanks(FP);
            if (P == FEnd)
                return TTagsEnd::Token;
            if (*P == '>') {
                // 10 -> 30, smtSofItem.
                FP = P + 1;
                FPrev = 10;
                FState = 30;
                StartItem(true);
                break;
            }
            if (*P == '/') {
                // 10 -> 11, then ">": 11 -> 0, smtSofItemNoText and
                // smtEofItemNoText.
                const char* Close = SkipBlanks(P + 1);
                if (Close == FEnd || *Close != '>') {
                    FP = P + 1;
                    FPrev = 10;
                    FState = 11;
                    return TTagsEnd::Token;
                }
                FP = Close + 1;
                FPrev = 11;
                FState = stStart;
                StartItem(false);
                if (FParser.FAbort)
                    return TTagsEnd::Done;
                EndItem(false);
                break;
            }
            // An attribute: name (10 -> 35, Push), "=" (35 -> 36), a value
            // in quotes without a doubled quote (36 -> 10, Push,
            // smtAttribute).
            const char* AttEnd = AsciiNameEnd(P);
            if (!AttEnd)
                return TTagsEnd::Token;
            FPile.Push(std::string_view(P, static_cast<std::size_t>(AttEnd - P)), false);
            FPrev = 10;
            FState = 35;
            FP = AttEnd;
            const char* Eq = SkipBlanks(AttEnd);
            if (Eq == FEnd || *Eq != '=')
                return TTagsEnd::Token;
            FP = Eq + 1;
            FPrev = 35;
            FState = 36;
            const char* Q = SkipBlanks(Eq + 1);
            if (Q == FEnd || (*Q != '"' && *Q != '\''))
                return TTagsEnd::Token;
            const char* Close =
                static_cast<const char*>(std::memchr(Q + 1, *Q, static_cast<std::size_t>(FEnd - Q - 1)));
            if (!Close || (Close + 1 < FEnd && Close[1] == *Q))
                return TTagsEnd::Token;
            FPile.Push(std::string_view(Q + 1, static_cast<std::size_t>(Close - Q - 1)), false);
            FP = Close + 1;
            FPrev = 36;
            FState = 10;
            Act(acAttribute);
        }
        if (Ended())
            return TTagsEnd::Done;
        if (FState == stError)
            return TTagsEnd::Error;
    }
    return TTagsEnd::Token;
}

// ---- TxmlParser

TxmlParser::TxmlParser(TxmlDocument* iDocument) : FDocument(iDocument) {}

TxmlParser::~TxmlParser() = default;

void TxmlParser::ParseDTDContent(std::string_view Text)
{
    FInSubset = true;
    try {
        ParseString(Text);
    } catch (...) {
        FInSubset = false;
        throw;
    }
    FInSubset = false;
}

void TxmlParser::ParseString(std::string_view Text)
{
    FStack.clear();
    FStack.push_back(FDocument);
    FTmpAtts.clear();
    FDeclared.clear();
    FParameters.clear();
    FAbort = false;
    FErrInfos.clear();
    TNodeArena Arena;
    TxmlParserRun Run(*this, Text);
    Run.Run();
}

namespace {

// The value of encoding= in the declaration that starts Head, in either
// quote; empty when there is none (or it is cut off).
std::string_view DeclaredEncoding(std::string_view Head)
{
    if (const auto End = Head.find("?>"); End != std::string_view::npos)
        Head = Head.substr(0, End);
    const auto At = Head.find("encoding");
    if (At == std::string_view::npos)
        return {};
    std::size_t P = At + 8;
    const auto SkipBlanks = [&] {
        while (P < Head.size() && (Head[P] == ' ' || Head[P] == '\t' || Head[P] == '\r' || Head[P] == '\n'))
            ++P;
    };
    SkipBlanks();
    if (P >= Head.size() || Head[P] != '=')
        return {};
    ++P;
    SkipBlanks();
    if (P >= Head.size() || (Head[P] != '"' && Head[P] != '\''))
        return {};
    const char Quote = Head[P++];
    const auto Close = Head.find(Quote, P);
    return Close == std::string_view::npos ? std::string_view() : Head.substr(P, Close - P);
}

} // namespace

const TEncoding& TxmlParser::GetEncodingFromStream(TStream& Stream)
{
    char Head[50];
    Stream.SetPosition(0);
    const std::size_t N = Stream.Read(Head, sizeof Head);
    Stream.SetPosition(0);
    std::size_t MarkLength = 0;
    if (const TEncoding* E = TEncoding::GetBufferEncoding(std::string_view(Head, N), MarkLength))
        return *E;
    std::string_view Text(Head, N);
    Text = Text.substr(0, Text.find('\0'));
    if (Text.size() >= 3 && Text.starts_with("<?") && IsEightBitEncodingName(DeclaredEncoding(Text)))
        return TEncoding::ANSI();
    return TEncoding::UTF8();
}

void TxmlParser::ParseStream(TStream& Stream, const TEncoding* Encoding)
{
    const bool Chosen = !Encoding;
    if (!Encoding)
        Encoding = &GetEncodingFromStream(Stream);
    Stream.SetPosition(0);
    std::string Bytes(static_cast<std::size_t>(Stream.Size()), '\0');
    if (!Bytes.empty())
        Stream.ReadBuffer(Bytes.data(), Bytes.size());
    const std::string_view Mark = Encoding->GetPreamble();
    std::string_view Body(Bytes);
    if (!Mark.empty() && Body.starts_with(Mark))
        Body.remove_prefix(Mark.size());
    if (Encoding->CodePage() != TEncoding::UTF8().CodePage()) {
        ParseString(Encoding->GetString(Body));
        return;
    }
    // Without a mark the declaration may name another encoding.
    if (Chosen && !std::string_view(Bytes).starts_with(Mark)) {
        const std::string_view Head = Body.substr(0, 1024);
        if (Head.starts_with("<?")) {
            // The 8-bit names were chosen above, from the first bytes.
            const std::string_view Name = DeclaredEncoding(Head);
            std::string Decoded;
            if (!IsEightBitEncodingName(Name) && DecodeCharset(Body, Name, Decoded)) {
                ParseString(Decoded);
                return;
            }
        }
    }
    if (IsValidUtf8(Body)) {
        ParseString(Body);
        return;
    }
    ParseString(SanitizeUtf8(Body));
}

void TxmlParser::SetFilename(std::string_view Value)
{
    if (!FileExists(Value))
        throw Exception("Filename " + std::string(Value) + " not found");
    FFileName = Value;
    TFileStream File(Value, fmOpenRead | fmShareDenyNone);
    ParseStream(File, nullptr);
}

void TxmlParser::RecycleAttributes()
{
    // Only strings with room of their own; bounded, so that one huge start
    // tag leaves no lasting room behind.
    constexpr std::size_t MaxSpare = 64, MaxRoom = 256;
    const std::size_t Inline = std::string().capacity();
    for (std::string& Att : FTmpAtts)
        if (FSpareAtts.size() < MaxSpare && Att.capacity() > Inline && Att.capacity() <= MaxRoom)
            FSpareAtts.push_back(std::move(Att));
    FTmpAtts.clear();
}

TxmlItem* TxmlParser::CreateItem(std::string_view Name)
{
    TxmlBase* Parent = FStack.empty() ? nullptr : FStack.back();
    if (!Parent)
        throw Exception("The parser has no document");
    const int Level = static_cast<int>(FStack.size()) - 1;
    TClass Class = FDocument->GetItemClassInContext(Parent, Name, FTmpAtts);
    TxmlPtr<TxmlItem> Item(TxmlItem::CreateOfClass(Class, nullptr, Name));
    Item->SetLevel(Level);
    Item->NotifyBeginUpdate();
    TClass AttClass = Item->GetXmlAttributeClass();
    Item->ReserveNodes(static_cast<int>(FTmpAtts.size()));
    for (const std::string& Att : FTmpAtts)
        static_cast<TxmlAttribute*>(XmlNewNode(AttClass, Item.get()))->SetQName(Att);
    RecycleAttributes();
    Parent->InsertComponent(Item.get());
    TxmlItem* Result = Item.release();
    FStack.push_back(Result);
    Result->StartTagParsed();
    return Result;
}

// ---- TxmlNameSpaceParser

TxmlItem* TxmlNameSpaceParser::CreateItem(std::string_view Name)
{
    const std::size_t Colon = Name.find(':');
    fRootNameSpaceID = Colon == std::string_view::npos ? std::string() : std::string(Name.substr(0, Colon));
    fRootElementName = Colon == std::string_view::npos ? std::string(Name) : std::string(Name.substr(Colon + 1));
    for (const std::string& Att : PendingAttributes()) {
        const std::size_t Eq = Att.find('=');
        const std::string_view AttName = std::string_view(Att).substr(0, Eq);
        const std::string_view Value = Eq == std::string::npos ? std::string_view() : std::string_view(Att).substr(Eq + 1);
        if (!fRootNameSpaceID.empty()) {
            const std::size_t C = AttName.find(':');
            if (C == std::string_view::npos || !SameText(AttName.substr(C + 1), fRootNameSpaceID))
                continue;
        } else if (!SameText(AttName, "xmlns")) {
            continue;
        }
        fRootNameSpaceURI = Value;
        break;
    }
    SetAbort();
    return nullptr;
}
