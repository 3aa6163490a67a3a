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

void TJsonParser::SetCurrent(TRpcBase* Node, int IsArray)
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
    FToken = {};
    FTokenBuffered = false;
    FHasPrecedent = false;
    FName = {};
    try {
        Next();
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
std::size_t StringStop(const char* Text, std::size_t From, std::size_t Size)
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
    char C;
    std::uint8_t K;
    for (; FCurrentIndex < Size; ++FCurrentIndex) {
        C = Text[FCurrentIndex];
        K = Kind(C);
        switch (FCurrentState) {
        case -1:
            if (K & ckBlank)
                continue;
            if (K & ckOpener) {
                CreateJSonObject(C);
                FToken = {};
                FCurrentState = 0;
                continue;
            }
            Fail(Format("(JSonParser.Next) Error, unexpecter char %s", {std::string(1, C)}));
        case 0:
        BetweenTokens:
            if (K & ckBlank)
                continue;
            // A complete token waits for its separator: anything that starts a
            // new value or name would silently replace it.
            if (!(K & ckCloser) && C != ',' && C != ':' && (!FToken.empty() || FTokenIsEmptyString))
                Fail(TranslateString("(JsonParser.Next) séparateur manquant"));
            if (K & ckOpener) {
                CreateJSonObject(C);
                continue;
            }
            if (K & ckCloser) {
                AddCurrentValue();
                CloseJSonObject();
                continue;
            }
            if (C == '"') {
                FLastTokenString = true;
                FTokenIsEmptyString = false;
                FToken = {};
                FTokenBuffered = false;
                FTokenStart = FCurrentIndex + 1;
                FCurrentState = 1;
                if (++FCurrentIndex == Size)
                    return;
                goto InString;
            }
            if (C == ',') {
                AddCurrentValue();
                continue;
            }
            if (C == ':') {
                if (!FCurrentStruct || (FToken.empty() && !FTokenIsEmptyString) || FHasPrecedent)
                    Fail("(JsonParser) Next error (1)");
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
            const std::size_t Stop = StringStop(Text, FCurrentIndex, Size);
            if (FTokenBuffered)
                FTokenBuffer.append(Text + FCurrentIndex, Stop - FCurrentIndex);
            if (Stop == Size) {
                FCurrentIndex = Size - 1;
                continue;
            }
            FCurrentIndex = Stop;
            if (Text[Stop] == '\\') {
                if (!FTokenBuffered) {
                    FTokenBuffer.assign(Text + FTokenStart, Stop - FTokenStart);
                    FTokenBuffered = true;
                }
                ReadEscape();
                continue;
            }
            const std::string_view Token = FTokenBuffered ? std::string_view(FTokenBuffer)
                                                          : std::string_view(Text + FTokenStart, Stop - FTokenStart);
            FCurrentState = 0;
            if (Stop + 1 < Size && Text[Stop + 1] == ':' && FCurrentStruct && !FHasPrecedent) {
                // A member name with its colon right after it, the usual case,
                // taken at once.
                TakeName(Token);
                FCurrentIndex = Stop + 1;
                if (++FCurrentIndex == Size)
                    return;
                C = Text[FCurrentIndex];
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
            if (++FCurrentIndex == Size)
                return;
            C = Text[FCurrentIndex];
            K = Kind(C);
            goto AfterToken;
        }
        case 2:
        InToken: {
            // Take the run of token characters at once.
            std::size_t End = FCurrentIndex;
            while (End < Size && !Kind(Text[End]))
                ++End;
            FToken = std::string_view(Text + FCurrentIndex, End - FCurrentIndex);
            if (End == Size) {
                FCurrentIndex = End - 1;
                continue;
            }
            FCurrentIndex = End;
            C = Text[End];
            K = Kind(C);
            if (K & ckBlank) {
                FCurrentState = 0;
                continue;
            }
            if (K & ckOpener)
                Fail("(jsonPerser.Next) error (3)");
            FCurrentState = 0;
        }
        AfterToken:
            // A token and its separator, the usual case, taken at once.
            if (C == ',') {
                AddCurrentValue();
                continue;
            }
            if (K & ckCloser) {
                AddCurrentValue();
                CloseJSonObject();
                continue;
            }
            goto BetweenTokens;
        default:
            continue;
        }
    }
}

void TJsonParser::ReadEscape()
{
    if (FCurrentIndex + 1 >= FCurrentText.size())
        Fail("(JsonParser.Next) error (2)");
    // "\u" needs its four characters: fewer before the end is an error like a final backslash.
    if (FCurrentText[FCurrentIndex + 1] == 'u' && FCurrentIndex + 5 >= FCurrentText.size())
        Fail("(JsonParser.Next) error (2)");
    ++FCurrentIndex;
    char E = FCurrentText[FCurrentIndex];
    switch (E) {
    case 't': FTokenBuffer += '\t'; return;
    case 'r': FTokenBuffer += '\r'; return;
    case 'n': FTokenBuffer += '\n'; return;
    case 'b': FTokenBuffer += '\b'; return;
    case 'f': FTokenBuffer += '\f'; return;
    case 'u': break;
    default: FTokenBuffer += E; return;
    }
    // Four hexadecimal digits, nothing else: taking a quote or a bracket as a
    // digit would swallow the end of the string. The error names the
    // backslash of the escape.
    auto Unit = [&](std::size_t& At) {
        std::size_t Backslash = At - 2;
        char32_t V = 0;
        for (int I = 0; I < 4; ++I, ++At) {
            int D = At < FCurrentText.size() ? HexNibble(FCurrentText[At]) : -1;
            if (D < 0) {
                FCurrentIndex = Backslash;
                Fail("(JsonParser.Next) error (2)");
            }
            V = V * 16 + static_cast<char32_t>(D);
        }
        return V;
    };
    std::size_t At = FCurrentIndex + 1;
    char32_t V = Unit(At);
    FCurrentIndex = At - 1;
    if (V >= 0xD800 && V <= 0xDBFF) {
        // A surrogate pair is one character; a lone half is U+FFFD.
        std::size_t Low = FCurrentIndex + 1;
        if (Low + 5 < FCurrentText.size() && FCurrentText[Low] == '\\' && FCurrentText[Low + 1] == 'u') {
            std::size_t After = Low + 2;
            char32_t W = Unit(After);
            if (W >= 0xDC00 && W <= 0xDFFF) {
                AppendCodePoint(FTokenBuffer, 0x10000 + ((V - 0xD800) << 10) + (W - 0xDC00));
                FCurrentIndex = After - 1;
                return;
            }
        }
        AppendCodePoint(FTokenBuffer, 0xFFFD);
        return;
    }
    if (V >= 0xDC00 && V <= 0xDFFF)
        V = 0xFFFD;
    AppendCodePoint(FTokenBuffer, V);
}

// A new node of class T for the token, at the end of the current container
// and in the state the Add operations leave it in; nullptr when the struct
// already has a member of that name, for the Add operations to update.
template <class T>
T* TJsonParser::AddNewValue(TRpcStruct* S, TRpcBaseArray* A)
{
    TRpcStruct::TNameProbe Probe;
    if (S) {
        int Index;
        if (S->FindMember(FName, Probe, Index))
            return nullptr;
    }
    // One place that makes the node, so that its constructor is inlined once.
    std::unique_ptr<T> N(new T(S ? static_cast<TRpcBase*>(S) : A));
    if (S) {
        if constexpr (std::is_base_of_v<TrpcElement, T>)
            N->FModified = rpcoNone;  // a value added to a struct is saved; a container is not
        S->Append(FName, N.get(), Probe);
        S->FlagModified();
        if (S->FItems.size() == ShapeGuessLimit + 1)
            PrepareWide(S);
    } else {
        N->FModified = rpcoNone;
        A->FItems.push_back(N.get());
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

void TJsonParser::AddCurrentValue()
{
    if (FToken.empty() && !FTokenIsEmptyString)
        return;
    bool Named = FHasPrecedent;
    if (Named && FCurrentArray)
        Fail("(TJSonParser.AddCurrentValue) Current is not Array");
    if (!Named && FCurrentStruct)
        Fail("(TJsonParser.AddCurrentValue) : Current is not struct");
    if (!FCurrent)
        Fail("(TJSonParser.CreateJSonObject) No current");
    TRpcStruct* S = Named ? FCurrentStruct : nullptr;
    TRpcBaseArray* A = Named ? nullptr : FCurrentArray;
    if (!S && !A)
        Fail("(TJSonParser.CreateJSonObject) No current");
    const std::string_view T = FToken;
    const char First = T.empty() ? '\0' : T.front();
    if (FLastTokenString) {
        bool Collects = S && FName.size() >= 3 && FName.ends_with("[]");
        if (Collects)
            S->AddString(FName, T);
        else if (auto* N = AddNewValue<TRpcString>(S, A))
            N->TakeSavedValue(T);
        else
            static_cast<TRpcString*>(S->AddItem(FName, &TRpcString::RpcClass))->TakeSavedValue(T);
    } else if ((First == 't' && T == "true") || (First == 'f' && T == "false")) {
        const bool V = First == 't';
        if (auto* N = AddNewValue<TRpcBoolean>(S, A))
            N->FValue = N->FOldValue = V;
        else
            S->AddBoolean(FName, V);
    } else if ((First == 'n' && T == "null") || (First == 'u' && T == "undefined")) {
        TRpcStruct* Empty = AddNewValue<TRpcStruct>(S, A);
        if (!Empty)
            Empty = S->AddStruct(FName);  // a struct is added whatever the name
        Empty->SetEmptyAsNull(true);
        Empty->SetEmptyAsUnDefined(First == 'u');
    } else {
        // Up to nine digits are an integer at once; anything else is read
        // as JSON writes a number.
        std::int32_t I = 0;
        bool IsInt = false;
        {
            const char* P = T.data();
            const char* End = P + T.size();
            const bool Negative = P < End && *P == '-';
            if (P < End && (*P == '-' || *P == '+'))
                ++P;
            if (End - P >= 1 && End - P <= 9) {
                IsInt = true;
                for (; P < End; ++P) {
                    const unsigned D = static_cast<unsigned char>(*P) - unsigned('0');
                    if (D > 9) {
                        IsInt = false;
                        break;
                    }
                    I = I * 10 + static_cast<std::int32_t>(D);
                }
                if (Negative)
                    I = -I;
            }
        }
        if (!IsInt && !LooksNumeric(T))
            Fail(Format("'%s' is not a valid integer value", {T}));
        if (!IsInt) {
            IsInt = std::none_of(T.begin(), T.end(), [](char C) { return C == '.' || C == 'e' || C == 'E'; });
            std::string_view Digits = T;
            if (!Digits.empty() && Digits.front() == '+')
                Digits.remove_prefix(1);
            if (IsInt) {
                auto [End, Ec] = std::from_chars(Digits.data(), Digits.data() + Digits.size(), I);
                IsInt = Ec == std::errc() && End == Digits.data() + Digits.size();
            }
            if (!IsInt) {
                double D = 0;
                auto [End, Ec] = std::from_chars(Digits.data(), Digits.data() + Digits.size(), D);
                if (Ec == std::errc::result_out_of_range && End == Digits.data() + Digits.size() &&
                    Underflows(Digits)) {
                    D = Digits.front() == '-' ? -0.0 : 0.0;  // too small for a double: zero, as strtod reads it
                    Ec = std::errc();
                }
                if (Ec != std::errc() || End != Digits.data() + Digits.size() || !std::isfinite(D))
                    Fail(Format("'%s' is not a valid floating point value", {T}));
                if (auto* N = AddNewValue<TRpcDouble>(S, A))
                    N->FValue = D;
                else
                    S->AddDouble(FName, D);
            }
        }
        if (IsInt) {
            if (auto* N = AddNewValue<TRpcInt>(S, A))
                N->FValue = I;
            else
                S->AddInt(FName, I);
        }
    }
    FToken = {};
    FTokenIsEmptyString = false;
    FName = {};
    FHasPrecedent = false;
}

void TJsonParser::CreateJSonObject(char Opener)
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
            // An array of a name already there takes the new items; a struct is added whatever the name.
            Made = IsArray ? static_cast<TRpcBase*>(AddNewValue<TRpcArray>(FCurrentStruct, nullptr))
                           : AddNewValue<TRpcStruct>(FCurrentStruct, nullptr);
            if (!Made)
                Made = IsArray ? static_cast<TRpcBase*>(FCurrentStruct->AddArray(FName))
                               : FCurrentStruct->AddStruct(FName);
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
}

void TJsonParser::CloseJSonObject()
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
    SetCurrent(Up == FStop ? nullptr : Up);
    if (FDepth > 0)
        --FDepth;
    FToken = {};
    FTokenIsEmptyString = false;
    FName = {};
    FHasPrecedent = false;
}
