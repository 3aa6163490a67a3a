#include "encode.h"
#include "utranslate.h"

#include "keyfile.h"
#include "uzlib.h"

#include "des.h"
#include "random.h"

#include "encoding.h"
#include "ustring.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>


namespace {

constexpr char Base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of each byte in the alphabet; -1 outside it.
constexpr std::array<std::int8_t, 256> MakeBase64Values()
{
    std::array<std::int8_t, 256> Values{};
    for (auto& V : Values)
        V = -1;
    for (int I = 0; I < 64; ++I)
        Values[static_cast<unsigned char>(Base64Alphabet[I])] = static_cast<std::int8_t>(I);
    return Values;
}
constexpr std::array<std::int8_t, 256> Base64Values = MakeBase64Values();

constexpr std::size_t SIDKeySize = 24;
constexpr TKeyFileSetting SIDKeySetting = {"session-id", "MONITEUR_SID_KEY_FILE", "sid.key", SIDKeySize};
constexpr std::size_t SIDBlockSize = 8;

// The whole character at Text[Index], for the error message: a lone byte of
// a multi-byte sequence would make the message invalid text.
std::string CharacterAt(std::string_view Text, std::size_t Index)
{
    return CodePointToUtf8(NextCodePoint(Text, Index));
}

// The four characters of a group, each looked up with its value already
// shifted into place; a character that is not a digit of the alphabet (to be
// skipped or refused) sets the top bit, so one test checks a whole group.
constexpr std::uint32_t NotADigit = 0x80000000u;

constexpr std::array<std::uint32_t, 256> MakeShiftedValues(int Shift)
{
    std::array<std::uint32_t, 256> Values{};
    for (int C = 0; C < 256; ++C)
        Values[C] = Base64Values[C] < 0 ? NotADigit : static_cast<std::uint32_t>(Base64Values[C]) << Shift;
    return Values;
}
constexpr std::array<std::uint32_t, 256> Shifted0 = MakeShiftedValues(18);
constexpr std::array<std::uint32_t, 256> Shifted1 = MakeShiftedValues(12);
constexpr std::array<std::uint32_t, 256> Shifted2 = MakeShiftedValues(6);
constexpr std::array<std::uint32_t, 256> Shifted3 = MakeShiftedValues(0);

// The two characters of each 12-bit half of a group.
constexpr std::array<std::array<char, 2>, 4096> MakeDigitPairs()
{
    std::array<std::array<char, 2>, 4096> Pairs{};
    for (int I = 0; I < 4096; ++I)
        Pairs[I] = {Base64Alphabet[I >> 6], Base64Alphabet[I & 63]};
    return Pairs;
}
constexpr std::array<std::array<char, 2>, 4096> DigitPairs = MakeDigitPairs();

// The length of the base64 text of Size bytes, padding included.
std::size_t Base64Length(std::size_t Size)
{
    return (Size + 2) / 3 * 4;
}

// The base64 text of Size bytes at In, "=" padded, into Out, which holds
// Base64Length(Size) characters.
void EncodeInto(const unsigned char* In, std::size_t Size, char* Out)
{
    const unsigned char* const End = In + Size / 3 * 3;
    for (; In != End; In += 3, Out += 4) {
        const std::uint32_t Group = std::uint32_t{In[0]} << 16 | std::uint32_t{In[1]} << 8 | In[2];
        std::memcpy(Out, DigitPairs[Group >> 12].data(), 2);
        std::memcpy(Out + 2, DigitPairs[Group & 0xFFF].data(), 2);
    }
    const std::size_t Rest = Size % 3;
    if (Rest == 0)
        return;
    const std::uint32_t Group = std::uint32_t{In[0]} << 16 | (Rest == 2 ? std::uint32_t{In[1]} << 8 : 0);
    Out[0] = Base64Alphabet[Group >> 18];
    Out[1] = Base64Alphabet[(Group >> 12) & 63];
    Out[2] = Rest == 2 ? Base64Alphabet[(Group >> 6) & 63] : '=';
    Out[3] = '=';
}

// Decodes Text into Out, which holds at least Text.size() / 4 * 3 + 2 bytes,
// and returns the number of bytes. Characters up to code 32 and "=" are
// skipped wherever they stand, any other character outside the alphabet
// raises Ebase64; the bits of an incomplete last group make what whole bytes
// they can, the rest is dropped.
std::size_t DecodeInto(std::string_view Text, char* Out)
{
    const auto* P = reinterpret_cast<const unsigned char*>(Text.data());
    const std::size_t N = Text.size();
    char* const Start = Out;
    std::size_t I = 0;
    std::uint32_t Group = 0;
    int Digits = 0;
    while (I < N) {
        // Whole groups of four digits, the common case, in one step each.
        if (Digits == 0) {
            for (; I + 4 <= N; I += 4, Out += 3) {
                const std::uint32_t V = Shifted0[P[I]] | Shifted1[P[I + 1]] | Shifted2[P[I + 2]] | Shifted3[P[I + 3]];
                if (V & NotADigit)
                    break;
                Out[0] = static_cast<char>(V >> 16);
                Out[1] = static_cast<char>(V >> 8);
                Out[2] = static_cast<char>(V);
            }
            if (I == N)
                break;
        }
        const unsigned char C = P[I];
        if (C <= 32 || C == '=') {
            ++I;
            continue;
        }
        const int Value = Base64Values[C];
        if (Value < 0)
            throw Ebase64("Source contains non base64 char : \"" + CharacterAt(Text, I) + "\"");
        ++I;
        Group = Group << 6 | static_cast<std::uint32_t>(Value);
        if (++Digits < 4)
            continue;
        Out[0] = static_cast<char>(Group >> 16);
        Out[1] = static_cast<char>(Group >> 8);
        Out[2] = static_cast<char>(Group);
        Out += 3;
        Group = 0;
        Digits = 0;
    }
    if (Digits == 2) {
        *Out++ = static_cast<char>(Group >> 4);
    } else if (Digits == 3) {
        *Out++ = static_cast<char>(Group >> 10);
        *Out++ = static_cast<char>(Group >> 2);
    }
    return static_cast<std::size_t>(Out - Start);
}

std::size_t DecodedCapacity(std::string_view Text)
{
    return Text.size() / 4 * 3 + 2;
}

std::string DecodeBase64(std::string_view Text)
{
    std::string Bytes(DecodedCapacity(Text), '\0');
    Bytes.resize(DecodeInto(Text, Bytes.data()));
    return Bytes;
}

// The deciphered id as text. Ids are ASCII; other text is taken as UTF-8, as
// EncryptSID writes it, and bytes that are not UTF-8 (a wrong key) are read
// in the 8-bit code page so that the result is still valid text.
std::string SessionIdText(const std::string& Bytes)
{
    return IsValidUtf8(Bytes) ? Bytes : AnsiToUtf8(Bytes);
}

void CheckSIDKey(std::string_view Key)
{
    if (Key.size() < SIDKeySize)
        throw Exception("Invalid 3 des key");
}

} // namespace

std::string Base64EncodeString(std::string_view Bytes)
{
    std::string Text(Base64Length(Bytes.size()), '\0');
    EncodeInto(reinterpret_cast<const unsigned char*>(Bytes.data()), Bytes.size(), Text.data());
    return Text;
}

namespace {

// Base64 of Size bytes at In, with "\r\n" after every full line of
// LineLength characters (none when LineLength is 0), in one buffer sized once.
std::string EncodeLines(const char* In, std::size_t Size, std::size_t LineLength)
{
    const auto* Bytes = reinterpret_cast<const unsigned char*>(In);
    const std::size_t TextLength = Base64Length(Size);
    const std::size_t Breaks = LineLength > 0 ? TextLength / LineLength : 0;
    std::string Lines(TextLength + 2 * Breaks, '\0');
    char* Out = Lines.data();
    if (Breaks == 0) {
        EncodeInto(Bytes, Size, Out);
        return Lines;
    }
    if (LineLength % 4 == 0) {
        // A line is a whole number of groups: each is encoded in place.
        const std::size_t LineBytes = LineLength / 4 * 3;
        for (; Size > LineBytes; Bytes += LineBytes, Size -= LineBytes, Out += LineLength + 2) {
            EncodeInto(Bytes, LineBytes, Out);
            std::memcpy(Out + LineLength, "\r\n", 2);
        }
        EncodeInto(Bytes, Size, Out);
        if (Base64Length(Size) == LineLength)
            std::memcpy(Out + LineLength, "\r\n", 2);
        return Lines;
    }
    std::string Text(TextLength, '\0');
    EncodeInto(Bytes, Size, Text.data());
    for (std::size_t I = 0; I < TextLength; I += LineLength) {
        const std::size_t Count = std::min(LineLength, TextLength - I);
        std::memcpy(Out, Text.data() + I, Count);
        Out += Count;
        if (Count == LineLength) {
            std::memcpy(Out, "\r\n", 2);
            Out += 2;
        }
    }
    return Lines;
}

} // namespace

std::string StreamToBase64(TStream& Stream, int LineLength, Tb64Compression Mode)
{
    TMemoryStream Compressed;
    TStream* Source = &Stream;
    if (Mode != b64None) {
        CompressStream(Stream, Compressed, /*WithMarker=*/Mode != b64ZlibNoSig);
        Compressed.SetPosition(0);
        Source = &Compressed;
    }
    const std::size_t Line = LineLength > 0 ? static_cast<std::size_t>(LineLength) : 0;
    // Bytes in memory are encoded where they stand.
    if (auto* Memory = dynamic_cast<TMemoryStream*>(Source)) {
        const std::int64_t From = Memory->Position();
        const std::int64_t Size = Memory->Size();
        if (From >= Size)
            return {};
        Memory->SetPosition(Size);
        return EncodeLines(Memory->Memory() + From, static_cast<std::size_t>(Size - From), Line);
    }
    std::string Bytes;
    const std::int64_t Rest = Source->Size() - Source->Position();
    if (Rest > 0)
        Bytes.reserve(static_cast<std::size_t>(Rest));
    char Piece[65536];
    while (const std::size_t Count = Source->Read(Piece, sizeof Piece))
        Bytes.append(Piece, Count);
    return EncodeLines(Bytes.data(), Bytes.size(), Line);
}

std::string EncodeStreamToBase64(TStream& Stream, int LineLength, bool Compress)
{
    return StreamToBase64(Stream, LineLength, Compress ? b64Auto : b64None);
}

void Base64ToStream(std::string_view Text, TStream& Stream, Tb64Compression Mode)
{
    // Plain bytes appended to a memory stream are decoded straight into it.
    auto* Memory = dynamic_cast<TMemoryStream*>(&Stream);
    if (Mode == b64None && Memory && Memory->Position() == Memory->Size()) {
        const std::int64_t At = Memory->Size();
        Memory->SetSize(At + static_cast<std::int64_t>(DecodedCapacity(Text)));
        std::size_t Count = 0;
        try {
            Count = DecodeInto(Text, Memory->Memory() + At);
        } catch (...) {
            Memory->SetSize(At);
            throw;
        }
        Memory->SetSize(At + static_cast<std::int64_t>(Count));
        Memory->SetPosition(At + static_cast<std::int64_t>(Count));
        return;
    }
    const std::string Bytes = DecodeBase64(Text);
    bool Decompress = Mode == b64ZlibSig || Mode == b64ZlibNoSig;
    if (Mode == b64Auto)
        Decompress = Bytes.size() >= CompressedStreamMarker.size() &&
                     std::equal(CompressedStreamMarker.begin(), CompressedStreamMarker.end(), Bytes.begin(),
                                [](std::uint8_t M, char B) { return M == static_cast<std::uint8_t>(B); });
    if (!Decompress) {
        if (!Bytes.empty())
            Stream.WriteBuffer(Bytes.data(), Bytes.size());
        return;
    }
    DecompressBuffer(Bytes.data(), Bytes.size(), Stream);
}

void DecodeBase64ToStream(std::string_view Text, TStream& Stream)
{
    Base64ToStream(Text, Stream, b64Auto);
}

std::string TSIDEncode::EncryptSID(std::string_view Text, std::string_view Key)
{
    CheckSIDKey(Key);
    // At least one zero byte ends the id, a whole block of them when it fills its blocks.
    std::string Data(Text);
    Data.resize((Text.size() / SIDBlockSize + 1) * SIDBlockSize, '\0');
    std::array<std::uint8_t, SIDBlockSize> IV;
    RandomBytes(IV.data(), IV.size());
    TTripleDesCipher Cipher;
    Cipher.Init(Key.data(), SIDKeySize * 8, IV.data());
    Cipher.EncryptCBC(Data.data(), Data.data(), Data.size());
    return Base64EncodeString(std::string_view(reinterpret_cast<const char*>(IV.data()), IV.size())) +
           Base64EncodeString(Data);
}

std::string TSIDEncode::DecryptSID(std::string_view Text, std::string_view Key)
{
    CheckSIDKey(Key);
    const std::string IV = DecodeBase64(Text.substr(0, std::min<std::size_t>(12, Text.size())));
    std::string Data = DecodeBase64(Text.size() > 12 ? Text.substr(12) : std::string_view());
    if (IV.size() != SIDBlockSize)
        throw Exception(TranslateString(
            "Texte chiffré d'identifiant de session invalide : son vecteur d'initialisation ne fait pas 8 octets."));
    if (Data.size() % SIDBlockSize != 0)
        throw Exception(TranslateString(
            "Texte chiffré d'identifiant de session invalide : ce n'est pas un nombre entier de blocs de 8 octets."));
    TTripleDesCipher Cipher;
    Cipher.Init(Key.data(), SIDKeySize * 8, IV.data());
    Cipher.DecryptCBC(Data.data(), Data.data(), Data.size());
    const std::size_t End = Data.find_last_not_of('\0');
    Data.resize(End == std::string::npos ? 0 : End + 1);
    return SessionIdText(Data);
}

namespace {

} // namespace

std::string LoadSIDKey()
{
    return LoadKeyFile(SIDKeySetting);
}
