// TJsonParser: JSON text read into a tree of RPC values.

#include "rpcstruct.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "utranslate.h"

#include "format.h"
#include "nodearena.h"
#include "ustring.h"

// ============================================================== parser
namespace {

enum : std::uint8_t { ckBlank = 1, ckOpener = 2, ckCloser = 4, ckSeparator = 8 };

constexpr std::array<std::uint8_t, 256> MakeCharKinds()
{
    std::array<std::uint8_t, 256> T{};
    T['\t'] = T['\n'] = T['\r'] = T[' '] = ckBlank;
    T['{'] = T['['] = ckOpener;
    T['}'] = T[']'] = ckCloser;
    T[':'] = T[','] = ckSeparator;
    return T;
}
constexpr std::array<std::uint8_t, 256> CharKinds = MakeCharKinds();

inline std::uint8_t Kind(char C) { return CharKinds[static_cast<unsigned char>(C)]; }

// A number as JSON writes one: sign, digits, fraction, exponent.
bool LooksNumeric(std::string_view T)
{
    std::size_t I = 0;
    if (I < T.size() && (T[I] == '-' || T[I] == '+'))
        ++I;
    std::size_t Digits = 0;
    while (I < T.size() && T[I] >= '0' && T[I] <= '9')
        ++I, ++Digits;
    if (I < T.size() && T[I] == '.') {
        ++I;
        while (I < T.size() && T[I] >= '0' && T[I] <= '9')
            ++I, ++Digits;
    }
    if (Digits == 0)
        return false;
    if (I < T.size() && (T[I] == 'e' || T[I] == 'E')) {
        ++I;
        if (I < T.size() && (T[I] == '-' || T[I] == '+'))
            ++I;
        std::size_t Exp = 0;
        while (I < T.size() && T[I] >= '0' && T[I] <= '9')
            ++I, ++Exp;
        if (Exp == 0)
            return false;
    }
    return I == T.size();
}

// Whether a number that no double holds is below the smallest one rather
// than beyond the largest: its first significant digit stands far right of
// the point.
bool Underflows(std::string_view T)
{
    long Position = 0;  // the decimal exponent of the first significant digit, plus one
    bool Significant = false, Point = false;
    std::size_t I = 0;
    if (I < T.size() && (T[I] == '-' || T[I] == '+'))
        ++I;
    for (; I < T.size(); ++I) {
        char C = T[I];
        if (C == '.') {
            Point = true;
            continue;
        }
        if (C < '0' || C > '9')
            break;
        Significant = Significant || C != '0';
        if (Significant && !Point)
            ++Position;
        else if (!Significant && Point)
            --Position;
    }
    long Exponent = 0;
    bool Negative = false;
    if (I < T.size() && (T[I] == 'e' || T[I] == 'E')) {
        ++I;
        if (I < T.size() && (T[I] == '-' || T[I] == '+'))
            Negative = T[I++] == '-';
        for (; I < T.size() && T[I] >= '0' && T[I] <= '9'; ++I)
            Exponent = std::min(Exponent * 10 + (T[I] - '0'), 1000000000L);  // capped: only the sign matters
    }
    return Significant && Position + (Negative ? -Exponent : Exponent) < 0;
}

// A number with a point or an exponent that one rounding reads exactly: at
// most nineteen significant digits making an integer up to 2^53, scaled by
// a power of ten up to 22, both of which a double holds, so that one
// multiplication or division rounds as the full reading does. Any other
// text answers false.
bool ExactDouble(std::string_view T, double& D)
{
    static constexpr double Powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* P = T.data();
    const char* const End = P + T.size();
    const bool Negative = P < End && *P == '-';
    if (P < End && (*P == '-' || *P == '+'))
        ++P;
    std::uint64_t Mantissa = 0;
    int Significant = 0, Scale = 0;
    const auto Digit = [&](unsigned Value) {
        if (Mantissa || Value) {
            if (++Significant <= 19)
                Mantissa = Mantissa * 10 + Value;
        }
    };
    const char* Start = P;
    for (; P < End && static_cast<unsigned>(*P - '0') <= 9; ++P)
        Digit(static_cast<unsigned>(*P - '0'));
    if (P == Start)
        return false;
    bool Marked = false;
    if (P < End && *P == '.') {
        const char* Fraction = ++P;
        for (; P < End && static_cast<unsigned>(*P - '0') <= 9; ++P) {
            Digit(static_cast<unsigned>(*P - '0'));
            --Scale;
        }
        if (P == Fraction)
            return false;
        Marked = true;
    }
    if (P < End && (*P == 'e' || *P == 'E')) {
        ++P;
        const bool Down = P < End && *P == '-';
        if (P < End && (*P == '-' || *P == '+'))
            ++P;
        const char* Digits = P;
        int Exponent = 0;
        for (; P < End && static_cast<unsigned>(*P - '0') <= 9; ++P)
            Exponent = std::min(Exponent * 10 + (*P - '0'), 100000);
        if (P == Digits)
            return false;
        Scale += Down ? -Exponent : Exponent;
        Marked = true;
    }
    if (P != End || !Marked || Significant > 19 || Mantissa > (std::uint64_t(1) << 53) || Scale < -22 || Scale > 22)
        return false;
    const double V = static_cast<double>(Mantissa);
    const double Scaled = Scale < 0 ? V / Powers[-Scale] : V * Powers[Scale];
    D = Negative ? -Scaled : Scaled;
    return true;
}

} // namespace

TJsonParser::TJsonParser(TRpcResult* iResult) : FrpcResult(iResult) {}

void TJsonParser::ParseString(std::string_view iText, std::string_view)
{
    if (iText.empty())
        return;
    // The tree holds valid UTF-8 only: a damaged sequence is read as U+FFFD.
    if (!IsValidUtf8(iText)) {
        std::string Clean = SanitizeUtf8(iText);
        ParseText(Clean);
        return;
    }
    ParseText(iText);
}

std::string TJsonParser::canonical(std::string_view iJsonText)
{
    TRpcResult Doc;
    TJsonParser Parser(&Doc);
    Parser.ParseString(iJsonText);
    return Doc.SaveAsJson(true);
}

void TJsonParser::Assign(const TPersistent* value)
{
    auto* Other = dynamic_cast<const TJsonParser*>(value);
    if (Other && FrpcResult && Other->FrpcResult) {
        FrpcResult->Assign(Other->FrpcResult);
        return;
    }
    TPersistent::Assign(value);
}

void TJsonParser::Merge(TJsonParser* value)
{
    if (value && FrpcResult && value->FrpcResult)
        FrpcResult->Merge(value->FrpcResult);
}

void TJsonParser::Fail(std::string_view Message) { throw Exception(Message); }

[[gnu::always_inline]] inline void TJsonParser::SetCurrent(TRpcBase* Node, int IsArray)
{
    FCurrent = Node;
    FCurrentStruct = nullptr;
    FCurrentArray = nullptr;
    if (!Node)
        return;
    if (IsArray < 0)
        IsArray = Node->IsA(&TRpcStruct::RpcClass) ? 0 : Node->IsA(&TRpcBaseArray::RpcClass) ? 1 : -1;
    if (IsArray == 0)
        FCurrentStruct = static_cast<TRpcStruct*>(Node);
    else if (IsArray == 1)
        FCurrentArray = static_cast<TRpcBaseArray*>(Node);
}

void TJsonParser::ParseText(std::string_view Text)
{
    TNodeArena Arena;
    FLastTokenString = false;
    FTokenIsEmptyString = false;
    FCurrentState = -1;
    FCurrentIndex = 0;
    FCurrentText = Text;
    SetCurrent(nullptr);
    FStop = nullptr;
    FDepth = 0;
    FKinds.clear();
    FToken = {};
    FTokenBuffered = false;
    FHasPrecedent = false;
    FName = {};
    try {
        Next();
        // A text that ends inside a container would lose what it holds.
        if (FDepth > 0)
            Fail(TranslateString("(JsonParser) fin du texte avant la fin du document"));
    } catch (const Exception&) {
        // One message for every failure: the character, where, in which state.
        std::size_t At = FCurrentIndex;
        std::size_t Pos = At;
        std::string Char;
        if (Pos < Text.size()) {
            NextCodePoint(Text, Pos);
            Char = Text.substr(At, Pos - At);
        }
        std::size_t End = At;
        for (int I = 0; I < 12 && End < Text.size(); ++I)
            NextCodePoint(Text, End);
        int Position = static_cast<int>(Utf16Length(Text.substr(0, At))) + 1;
        throw TRpcException(Format(TranslateString("Unexecepted char %s at position %d state %d, %s"),
                                   {Char, Position, FCurrentState, Text.substr(At, End - At)}),
                            Text);
    }
}

namespace {

// The position of the first quote or backslash from From on, else Size.
[[gnu::always_inline]] inline std::size_t StringStop(const char* Text, std::size_t From, std::size_t Size)
{
    constexpr std::uint64_t Ones = 0x0101010101010101ULL, Highs = 0x8080808080808080ULL;
    for (; Size - From >= 8; From += 8) {
        std::uint64_t W;
        std::memcpy(&W, Text + From, 8);
        const std::uint64_t Quote = W ^ (Ones * '"'), Backslash = W ^ (Ones * '\\');
        // A zero byte in either marks the stop; the lowest marked byte is exact.
        const std::uint64_t Hit =
            ((Quote - Ones) & ~Quote & Highs) | ((Backslash - Ones) & ~Backslash & Highs);
        if (Hit)
            return From + static_cast<std::size_t>(std::countr_zero(Hit)) / 8;
    }
    while (From < Size && Text[From] != '"' && Text[From] != '\\')
        ++From;
    return From;
}

} // namespace

// The token read last (Token, when not decoded into the buffer) becomes the
// member name waiting for its value.
inline void TJsonParser::TakeName(std::string_view Token)
{
    if (FTokenBuffered) {
        // Both buffers keep their room for the next token.
        std::swap(FTokenBuffer, FNameBuffer);
        FName = FNameBuffer;
        FTokenBuffered = false;
    } else {
        FName = Token;
    }
    FHasPrecedent = true;
    FToken = {};
    FTokenIsEmptyString = false;
}

// Reads from FCurrentIndex to the end of the text, one character after the
// other through the states, runs of string or token characters at once. The
// usual steps (a quote starting a string, the character after a string or a
// token) go straight to the code of their state.
void TJsonParser::Next()
{
    const char* Text = FCurrentText.data();
    const std::size_t Size = FCurrentText.size();
    // The position stays in a register while the loop runs; it is stored
    // before each call, where a failure reads it, and at the end.
    std::size_t I = FCurrentIndex;
    char C;
    std::uint8_t K;
    for (; I < Size; ++I) {
        C = Text[I];
        K = Kind(C);
        switch (FCurrentState) {
        case -1:
            if (K & ckBlank)
                continue;
            if (K & ckOpener) {
                FCurrentIndex = I;
                CreateJSonObject(C);
                FToken = {};
                FCurrentState = 0;
                continue;
            }
            FCurrentIndex = I;
            Fail(Format("(JSonParser.Next) Error, unexpecter char %s", {std::string(1, C)}));
        case 0:
        BetweenTokens:
            if (K & ckBlank)
                continue;
            // Once the document has closed, only blanks may follow: anything
            // else is a second document or the rest of a damaged one.
            if (FDepth == 0) {
                FCurrentIndex = I;
                Fail(TranslateString("(JsonParser.Next) texte après la fin du document"));
            }
            // A complete token waits for its separator: anything that starts a
            // new value or name would silently replace it.
            if ((!FToken.empty() || FTokenIsEmptyString) && !(K & ckCloser) && C != ',' && C != ':') {
                FCurrentIndex = I;
                Fail(TranslateString("(JsonParser.Next) séparateur manquant"));
            }
            if (K & ckOpener) {
                FCurrentIndex = I;
                CreateJSonObject(C);
                continue;
            }
            if (K & ckCloser) {
                FCurrentIndex = I;
                AddCurrentValue();
                CloseJSonObject();
                continue;
            }
            if (C == '"') {
            StringStart:
                FLastTokenString = true;
                FTokenIsEmptyString = false;
                FToken = {};
                FTokenBuffered = false;
                FTokenStart = I + 1;
                FCurrentState = 1;
                if (++I == Size)
                    goto Done;
                goto InString;
            }
            if (C == ',') {
                FCurrentIndex = I;
                AddCurrentValue();
                continue;
            }
            if (C == ':') {
                if (!FCurrentStruct || (FToken.empty() && !FTokenIsEmptyString) || FHasPrecedent) {
                    FCurrentIndex = I;
                    Fail("(JsonParser) Next error (1)");
                }
                TakeName(FToken);
                continue;
            }
            FLastTokenString = false;
            FTokenIsEmptyString = false;
            FToken = {};
            FTokenBuffered = false;
            FCurrentState = 2;
            goto InToken;
        case 1:
        InString: {
            // Take the run of plain characters at once: the token stays a view
            // of the text until an escape has to be decoded.
            std::size_t Stop = StringStop(Text, I, Size);
            if (Stop < Size && Text[Stop] == '\\') {
                FTokenBuffer.assign(Text + FTokenStart, Stop - FTokenStart);
                FTokenBuffered = true;
                I = Stop;
                FCurrentIndex = I;
                Stop = DecodeEscapes();
            }
            if (Stop == Size) {
                I = Size - 1;
                continue;
            }
            I = Stop;
            const std::string_view Token = FTokenBuffered ? std::string_view(FTokenBuffer)
                                                          : std::string_view(Text + FTokenStart, Stop - FTokenStart);
            FCurrentState = 0;
            if (Stop + 1 < Size && Text[Stop + 1] == ':' && FCurrentStruct && !FHasPrecedent) {
                // A member name with its colon right after it, the usual case,
                // taken at once.
                TakeName(Token);
                I = Stop + 1;
                if (++I == Size)
                    goto Done;
                C = Text[I];
                K = Kind(C);
                if (!K && C != '"') {
                    // The value is a number or a word, the usual case.
                    FLastTokenString = false;
                    FTokenBuffered = false;
                    FCurrentState = 2;
                    goto InToken;
                }
                goto BetweenTokens;
            }
            FToken = Token;
            FTokenIsEmptyString = Token.empty();
            if (++I == Size)
                goto Done;
            C = Text[I];
            K = Kind(C);
            goto AfterToken;
        }
        case 2:
        InToken: {
            // Take the run of token characters at once.
            std::size_t End = I;
            while (End < Size && !Kind(Text[End]))
                ++End;
            FToken = std::string_view(Text + I, End - I);
            if (End == Size) {
                I = End - 1;
                continue;
            }
            I = End;
            C = Text[End];
            K = Kind(C);
            if (K & ckBlank) {
                FCurrentState = 0;
                continue;
            }
            if (K & ckOpener) {
                FCurrentIndex = I;
                Fail("(jsonPerser.Next) error (3)");
            }
            FCurrentState = 0;
        }
        AfterToken:
            // A token and its separator, the usual case, taken at once, and
            // the string right after them.
            if (C == ',') {
                FCurrentIndex = I;
                AddCurrentValue();
                if (I + 1 < Size && Text[I + 1] == '"') {
                    C = Text[++I];
                    goto StringStart;
                }
                continue;
            }
            if (K & ckCloser) {
                FCurrentIndex = I;
                AddCurrentValue();
                CloseJSonObject();
                continue;
            }
            goto BetweenTokens;
        default:
            continue;
        }
    }
Done:
    FCurrentIndex = I;
}

namespace {

// The value of each hexadecimal digit, -1 for any other byte.
constexpr std::array<std::int8_t, 256> MakeHexDigits()
{
    std::array<std::int8_t, 256> T{};
    for (int C = 0; C < 256; ++C)
        T[static_cast<std::size_t>(C)] = static_cast<std::int8_t>(HexNibble(static_cast<char>(C)));
    return T;
}
constexpr std::array<std::int8_t, 256> HexDigits = MakeHexDigits();

// What each one-character escape stands for; 0 for "u", which takes four
// digits, and for the characters that stand for themselves.
constexpr std::array<char, 256> MakeEscapes()
{
    std::array<char, 256> T{};
    T['t'] = '\t';
    T['r'] = '\r';
    T['n'] = '\n';
    T['b'] = '\b';
    T['f'] = '\f';
    return T;
}
constexpr std::array<char, 256> Escapes = MakeEscapes();

// Writes the UTF-8 form of a code point that is no surrogate; answers its length.
inline std::size_t PutUtf8(char* B, char32_t V)
{
    if (V < 0x80) {
        B[0] = static_cast<char>(V);
        return 1;
    }
    if (V < 0x800) {
        B[0] = static_cast<char>(0xC0 | (V >> 6));
        B[1] = static_cast<char>(0x80 | (V & 0x3F));
        return 2;
    }
    if (V < 0x10000) {
        B[0] = static_cast<char>(0xE0 | (V >> 12));
        B[1] = static_cast<char>(0x80 | ((V >> 6) & 0x3F));
        B[2] = static_cast<char>(0x80 | (V & 0x3F));
        return 3;
    }
    B[0] = static_cast<char>(0xF0 | (V >> 18));
    B[1] = static_cast<char>(0x80 | ((V >> 12) & 0x3F));
    B[2] = static_cast<char>(0x80 | ((V >> 6) & 0x3F));
    B[3] = static_cast<char>(0x80 | (V & 0x3F));
    return 4;
}

} // namespace

// From the backslash at FCurrentIndex on, the rest of the string decoded
// onto FTokenBuffer: answers the position of its closing quote, or the
// text's size when the text ends first. The buffer is written past its
// length, in room made ahead, and cut to what was written at the end.
std::size_t TJsonParser::DecodeEscapes()
{
    const char* Text = FCurrentText.data();
    const std::size_t Size = FCurrentText.size();
    std::string& Out = FTokenBuffer;
    std::size_t At = FCurrentIndex;
    std::size_t Used = Out.size();
    for (;;) {
        if (Out.size() - Used < 64)
            Out.resize(std::max(Out.size() * 2, Used + 64));
        char* W = Out.data() + Used;
        char* const Limit = Out.data() + Out.size() - 4; // room for one escape's bytes
        while (W < Limit) {
            if (At == Size || Text[At] == '"') {
                Out.resize(static_cast<std::size_t>(W - Out.data()));
                return At;
            }
            const char C = Text[At];
            if (C != '\\') {
                *W++ = C;
                ++At;
                continue;
            }
            if (At + 1 < Size && Text[At + 1] != 'u') {
                const char E = Text[At + 1];
                const char Decoded = Escapes[static_cast<unsigned char>(E)];
                *W++ = Decoded ? Decoded : E;
                At += 2;
                continue;
            }
            FCurrentIndex = At;
            W += ReadEscape(W);
            At = FCurrentIndex + 1;
        }
        Used = static_cast<std::size_t>(W - Out.data());
    }
}

// The escape whose backslash is at FCurrentIndex, decoded to Out (room for
// four bytes); answers the bytes written. FCurrentIndex is left on the
// escape's last character.
std::size_t TJsonParser::ReadEscape(char* Out)
{
    const std::size_t Size = FCurrentText.size();
    if (FCurrentIndex + 1 >= Size)
        Fail("(JsonParser.Next) error (2)");
    const char E = FCurrentText[++FCurrentIndex];
    if (E != 'u') {
        const char Decoded = Escapes[static_cast<unsigned char>(E)];
        *Out = Decoded ? Decoded : E;
        return 1;
    }
    // "\u" needs its four characters: fewer before the end is an error like
    // a final backslash. Four hexadecimal digits, nothing else: taking a quote
    // or a bracket as a digit would swallow the end of the string. The error
    // names the backslash of the escape.
    if (FCurrentIndex + 4 >= Size) {
        --FCurrentIndex;
        Fail("(JsonParser.Next) error (2)");
    }
    const auto Unit = [&](std::size_t At) {
        const auto Digit = [&](std::size_t I) { return HexDigits[static_cast<unsigned char>(FCurrentText[At + I])]; };
        const int D0 = Digit(0), D1 = Digit(1), D2 = Digit(2), D3 = Digit(3);
        if ((D0 | D1 | D2 | D3) < 0) {
            FCurrentIndex = At - 2;
            Fail("(JsonParser.Next) error (2)");
        }
        return static_cast<char32_t>((D0 << 12) | (D1 << 8) | (D2 << 4) | D3);
    };
    char32_t V = Unit(FCurrentIndex + 1);
    FCurrentIndex += 4;
    if (V >= 0xD800 && V <= 0xDBFF) {
        // A surrogate pair is one character; a lone half is U+FFFD.
        const std::size_t Low = FCurrentIndex + 1;
        if (Low + 5 < Size && FCurrentText[Low] == '\\' && FCurrentText[Low + 1] == 'u') {
            const char32_t W = Unit(Low + 2);
            if (W >= 0xDC00 && W <= 0xDFFF) {
                FCurrentIndex = Low + 5;
                return PutUtf8(Out, 0x10000 + ((V - 0xD800) << 10) + (W - 0xDC00));
            }
        }
        V = 0xFFFD;
    }
    if (V >= 0xDC00 && V <= 0xDFFF)
        V = 0xFFFD;
    return PutUtf8(Out, V);
}

// A new node of class T for the token, at the end of the current container
// and in the state the Add operations leave it in. A name the struct already
// has takes the new value, whatever its kind, where the first one stood: the
// last of duplicate names wins, as other readers have it, and no value is
// merged into another.
template <class T>
[[gnu::always_inline]] inline T* TJsonParser::AddNewValue(TRpcStruct* S, TRpcBaseArray* A)
{
    TRpcStruct::TNameProbe Probe;
    int Index = -1;
    if (S)
        S->FindMember(FName, Probe, Index);
    // One place that makes the node, so that its constructor is inlined once.
    std::unique_ptr<T> N(new T(S ? static_cast<TRpcBase*>(S) : A));
    if (S) {
        if constexpr (std::is_base_of_v<TrpcElement, T>)
            N->FModified = rpcoNone;  // a value added to a struct is saved; a container is not
        if (Index >= 0) {
            TRpcBase*& Slot = S->FItems.Node(static_cast<std::size_t>(Index));
            TRpcBase::FreeOwned(std::exchange(Slot, N.get()));
            S->FlagModified();
            return N.release();
        }
        S->Append(FName, N.get(), Probe);
        if (S->FModified == rpcoNone) // a container made by the parse has no one to tell
            S->FlagModified();
        if (S->FItems.size() == ShapeGuessLimit + 1)
            PrepareWide(S);
    } else {
        N->FModified = rpcoNone;
        A->FItems.push_back(N.get());
        if (A->FModified == rpcoNone)
            A->FlagModified();
    }
    return N.release();
}

// A struct grown wide gets room for as many members as the last wide one
// at its depth had: replies repeat their shapes, and the doubling would copy
// its members and index over and over.
void TJsonParser::PrepareWide(TRpcStruct* S)
{
    const auto Depth = static_cast<std::size_t>(FDepth - 1);
    if (Depth < FLastWideSize.size() && FLastWideSize[Depth] > S->FItems.size())
        S->Prepare(FLastWideSize[Depth], FLastWideNameBytes[Depth]);
}

namespace {

// A token of one to nine digits after an optional sign, the usual integer.
inline bool ShortInteger(std::string_view T, std::int32_t& Value)
{
    const char* P = T.data();
    const char* End = P + T.size();
    const bool Negative = P < End && *P == '-';
    if (P < End && (*P == '-' || *P == '+'))
        ++P;
    if (End - P < 1 || End - P > 9)
        return false;
    std::int32_t I = 0;
    for (; P < End; ++P) {
        const unsigned D = static_cast<unsigned char>(*P) - unsigned('0');
        if (D > 9)
            return false;
        I = I * 10 + static_cast<std::int32_t>(D);
    }
    Value = Negative ? -I : I;
    return true;
}

} // namespace

void TJsonParser::AddCurrentValue()
{
    if (FToken.empty() && !FTokenIsEmptyString)
        return;
    TRpcStruct* S = nullptr;
    TRpcBaseArray* A = nullptr;
    if (FHasPrecedent) {
        if (FCurrentArray)
            Fail("(TJSonParser.AddCurrentValue) Current is not Array");
        S = FCurrentStruct;
    } else {
        if (FCurrentStruct)
            Fail("(TJsonParser.AddCurrentValue) : Current is not struct");
        A = FCurrentArray;
    }
    if (!S && !A)
        Fail("(TJSonParser.CreateJSonObject) No current");
    const std::string_view T = FToken;
    std::int32_t I;
    if (FLastTokenString) {
        AddText(S, A, T);
    } else if (ShortInteger(T, I)) {
        AddNewValue<TRpcInt>(S, A)->FValue = I;
    } else {
        AddWord(S, A, T);
    }
    FToken = {};
    FTokenIsEmptyString = false;
    FName = {};
    FHasPrecedent = false;
}

// A quoted token as a text.
[[gnu::always_inline]] inline void TJsonParser::AddText(TRpcStruct* S, TRpcBaseArray* A, std::string_view T)
{
    if (S && FName.size() >= 3 && FName.ends_with("[]")) {
        // A name ending with "[]" appends to the array of that name; a member
        // of that name holding anything else goes, as a repeated name's does.
        const std::string_view Full = FName;
        FName = Full.substr(0, Full.size() - 2);
        TRpcBase* Old = S->FindValue(FName);
        TRpcArray* Into = Old && Old->IsA(&TRpcArray::RpcClass) ? static_cast<TRpcArray*>(Old)
                                                                  : AddNewValue<TRpcArray>(S, nullptr);
        FName = Full;
        Into->AddString(T);
    } else {
        AddNewValue<TRpcString>(S, A)->PutValue(T); // a new node: its value is saved as it is set
    }
}

// A bare token other than a short integer: true, false, null, undefined,
// or a number as JSON writes one.
[[gnu::always_inline]] inline void TJsonParser::AddWord(TRpcStruct* S, TRpcBaseArray* A, std::string_view T)
{
    const char First = T.empty() ? '\0' : T.front();
    if ((First == 't' && T == "true") || (First == 'f' && T == "false")) {
        auto* N = AddNewValue<TRpcBoolean>(S, A);
        N->FValue = N->FOldValue = First == 't';
        return;
    }
    if ((First == 'n' && T == "null") || (First == 'u' && T == "undefined")) {
        TRpcStruct* Empty = AddNewValue<TRpcStruct>(S, A);
        Empty->SetEmptyAsNull(true);
        Empty->SetEmptyAsUnDefined(First == 'u');
        return;
    }
    double D = 0;
    if (!ExactDouble(T, D)) {
        if (!LooksNumeric(T))
            Fail(Format("'%s' is not a valid integer value", {T}));
        std::string_view Digits = T;
        if (!Digits.empty() && Digits.front() == '+')
            Digits.remove_prefix(1);
        const char* const DigitsEnd = Digits.data() + Digits.size();
        if (std::none_of(T.begin(), T.end(), [](char C) { return C == '.' || C == 'e' || C == 'E'; })) {
            // An integer is kept to the unit up to 64 bits; a longer one is
            // refused rather than rounded to a double.
            std::int64_t Big = 0;
            auto [End, Ec] = std::from_chars(Digits.data(), DigitsEnd, Big);
            if (Ec != std::errc() || End != DigitsEnd)
                Fail(Format(TranslateString("'%s' : un entier au-delà de 64 bits"), {T}));
            if (Big >= INT32_MIN && Big <= INT32_MAX)
                AddNewValue<TRpcInt>(S, A)->FValue = static_cast<std::int32_t>(Big);
            else
                AddNewValue<TRpcInt64>(S, A)->FValue = Big;
            return;
        }
        auto [End, Ec] = std::from_chars(Digits.data(), DigitsEnd, D);
        if (Ec == std::errc::result_out_of_range && End == DigitsEnd && Underflows(Digits)) {
            D = Digits.front() == '-' ? -0.0 : 0.0; // too small for a double: zero, as strtod reads it
            Ec = std::errc();
        }
        if (Ec != std::errc() || End != DigitsEnd || !std::isfinite(D))
            Fail(Format("'%s' is not a valid floating point value", {T}));
    }
    AddNewValue<TRpcDouble>(S, A)->FValue = D;
}

[[gnu::always_inline]] inline void TJsonParser::CreateJSonObject(char Opener)
{
    bool IsArray = Opener == '[';
    TRpcBase* Made = nullptr;
    if (FDepth >= MaxJsonNesting)
        Fail(Format(TranslateString("imbrication sur plus de %d niveaux"), {MaxJsonNesting}));
    if (FCurrentState == -1) {
        if (FrpcStruct) {
            Made = IsArray ? static_cast<TRpcBase*>(FrpcStruct->AddArray(FResultName)) : FrpcStruct;
            FStop = FrpcStruct->Owner();
        } else if (FrpcArray) {
            Made = IsArray ? static_cast<TRpcBase*>(FrpcArray) : FrpcArray->AddStruct();
            FStop = FrpcArray->Owner();
        } else if (FrpcResult) {
            TRpcParams* P = FrpcResult->Params();
            Made = IsArray ? static_cast<TRpcBase*>(P->AddArray()) : P->AddStruct();
            FStop = P;
        } else if (FParentResult && FParentResult->IsA(&TRpcBaseArray::RpcClass)) {
            auto* P = static_cast<TRpcBaseArray*>(FParentResult);
            Made = IsArray ? static_cast<TRpcBase*>(P->AddArray()) : P->AddStruct();
            FStop = FParentResult;
        } else if (FParentResult && FParentResult->IsA(&TRpcStruct::RpcClass)) {
            auto* P = static_cast<TRpcStruct*>(FParentResult);
            Made = IsArray ? static_cast<TRpcBase*>(P->AddArray(FResultName)) : P->AddStruct(FResultName);
            FStop = FParentResult;
        }
    } else {
        if (!FCurrent)
            Fail("(TJSonParser.CreateJSonObject) No current");
        if (FCurrentArray) {
            if (FHasPrecedent)
                Fail("(TJsonParser.CreateJSonObject) (1)");
            Made = IsArray ? static_cast<TRpcBase*>(AddNewValue<TRpcArray>(nullptr, FCurrentArray))
                           : AddNewValue<TRpcStruct>(nullptr, FCurrentArray);
        } else if (FCurrentStruct) {
            if (!FHasPrecedent)
                Fail("(TJsonParser.CreateJSonObject) (2)");
            Made = IsArray ? static_cast<TRpcBase*>(AddNewValue<TRpcArray>(FCurrentStruct, nullptr))
                           : AddNewValue<TRpcStruct>(FCurrentStruct, nullptr);
        }
    }
    if (!Made)
        Fail("(TJsonParser.CreateJSonObject) (3)");
    const auto Depth = static_cast<std::size_t>(FDepth);
    // An opening bracket makes an array, a brace a struct, whichever way
    // they were found or made.
    if (!IsArray) {
        auto* S = static_cast<TRpcStruct*>(Made);
        S->SetEmptyAsNull(false);
        if (S->FItems.empty() && Depth < FLastStructSize.size() && FLastStructSize[Depth])
            S->FItems.Reserve(FLastStructSize[Depth], FLastNameBytes[Depth]);
    } else {
        auto* A = static_cast<TRpcBaseArray*>(Made);
        if (A->FItems.empty() && Depth < FLastArraySize.size())
            A->FItems.reserve(FLastArraySize[Depth]);
    }
    FToken = {};
    FTokenIsEmptyString = false;
    FName = {};
    FHasPrecedent = false;
    SetCurrent(Made, IsArray ? 1 : 0);
    ++FDepth;
    FKinds.push_back(IsArray ? 1 : 0);
}

[[gnu::always_inline]] inline void TJsonParser::CloseJSonObject()
{
    if (!FCurrent)
        Fail("(TJSonParser.CreateJSonObject) No current");
    if (FDepth > 0) {
        // Room is given only for a small shape: one wide object must not
        // make every later one wide (see PrepareWide).
        constexpr std::size_t MaxGuess = ShapeGuessLimit;
        const auto Depth = static_cast<std::size_t>(FDepth - 1);
        const bool IsStruct = FCurrentStruct != nullptr;
        std::size_t Size = IsStruct ? FCurrentStruct->FItems.size() : FCurrentArray ? FCurrentArray->FItems.size() : 0;
        // A wide container gives back the room its growth left over, and a
        // wide struct the name index that checked its members for
        // duplicates (the first look-up makes it again): a reply's many wide
        // structs do not each keep one, and the next one reuses its memory.
        if (IsStruct && Size > MaxGuess) {
            if (FLastWideSize.size() <= Depth) {
                FLastWideSize.resize(Depth + 1);
                FLastWideNameBytes.resize(Depth + 1);
            }
            FLastWideSize[Depth] = static_cast<std::uint32_t>(Size);
            FLastWideNameBytes[Depth] = static_cast<std::uint32_t>(FCurrentStruct->FItems.NameBytes());
        }
        if (IsStruct && Size > 256) {
            FCurrentStruct->DropIndex();
            if (FCurrentStruct->FItems.capacity() > Size + Size / 4)
                FCurrentStruct->FItems.ShrinkToFit();
        } else if (!IsStruct && Size > 256) {
            auto& Items = FCurrentArray->FItems;
            if (Items.capacity() > Size + Size / 4)
                Items.shrink_to_fit();
        }
        auto& Sizes = IsStruct ? FLastStructSize : FLastArraySize;
        if (Sizes.size() <= Depth)
            Sizes.resize(Depth + 1);
        Sizes[Depth] = static_cast<std::uint32_t>(std::min(Size, MaxGuess));
        if (IsStruct) {
            if (FLastNameBytes.size() <= Depth)
                FLastNameBytes.resize(Depth + 1);
            FLastNameBytes[Depth] =
                static_cast<std::uint32_t>(FCurrentStruct->FItems.NameBytes() * Sizes[Depth] / std::max<std::size_t>(Size, 1));
        }
    }
    TRpcBase* Up = FCurrent->Owner();
    if (FDepth > 0) {
        --FDepth;
        FKinds.pop_back();
    }
    // The container above is the one opened before, whose kind is known,
    // unless it is the target the text started in.
    SetCurrent(Up == FStop ? nullptr : Up, FKinds.empty() ? -1 : FKinds.back());
    FToken = {};
    FTokenIsEmptyString = false;
    FName = {};
    FHasPrecedent = false;
}
