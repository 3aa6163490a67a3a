#include "encode.h"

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

// Base64 text to bytes: blanks, control characters and "=" are skipped
// wherever they stand; bits left over at the end are dropped.
std::string DecodeBase64(std::string_view Text)
{
    std::string Bytes;
    Bytes.reserve(Text.size() / 4 * 3 + 3);
    std::uint32_t Bits = 0;
    int BitCount = 0;
    for (std::size_t I = 0; I < Text.size(); ++I) {
        const auto C = static_cast<unsigned char>(Text[I]);
        if (C <= 32 || C == '=')
            continue;
        const int Value = Base64Values[C];
        if (Value < 0)
            throw Ebase64("Source contains non base64 char : \"" + CharacterAt(Text, I) + "\"");
        Bits = (Bits << 6) | static_cast<std::uint32_t>(Value);
        BitCount += 6;
        if (BitCount >= 8) {
            BitCount -= 8;
            Bytes += static_cast<char>((Bits >> BitCount) & 0xFF);
        }
    }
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
    std::string Text;
    Text.reserve((Bytes.size() + 2) / 3 * 4);
    std::size_t I = 0;
    for (; I + 3 <= Bytes.size(); I += 3) {
        const std::uint32_t Group = static_cast<std::uint32_t>(static_cast<unsigned char>(Bytes[I])) << 16 |
                                    static_cast<std::uint32_t>(static_cast<unsigned char>(Bytes[I + 1])) << 8 |
                                    static_cast<unsigned char>(Bytes[I + 2]);
        Text += Base64Alphabet[Group >> 18];
        Text += Base64Alphabet[(Group >> 12) & 63];
        Text += Base64Alphabet[(Group >> 6) & 63];
        Text += Base64Alphabet[Group & 63];
    }
    const std::size_t Rest = Bytes.size() - I;
    if (Rest == 0)
        return Text;
    std::uint32_t Group = static_cast<std::uint32_t>(static_cast<unsigned char>(Bytes[I])) << 16;
    if (Rest == 2)
        Group |= static_cast<std::uint32_t>(static_cast<unsigned char>(Bytes[I + 1])) << 8;
    Text += Base64Alphabet[Group >> 18];
    Text += Base64Alphabet[(Group >> 12) & 63];
    Text += Rest == 2 ? Base64Alphabet[(Group >> 6) & 63] : '=';
    Text += '=';
    return Text;
}

std::string StreamToBase64(TStream& Stream, int LineLength, Tb64Compression Mode)
{
    TMemoryStream Compressed;
    TStream* Source = &Stream;
    if (Mode != b64None) {
        CompressStream(Stream, Compressed, /*WithMarker=*/Mode != b64ZlibNoSig);
        Compressed.SetPosition(0);
        Source = &Compressed;
    }
    std::string Bytes;
    char Piece[8192];
    while (const std::size_t Count = Source->Read(Piece, sizeof Piece))
        Bytes.append(Piece, Count);
    const std::string Text = Base64EncodeString(Bytes);
    if (LineLength <= 0)
        return Text;

    const auto Line = static_cast<std::size_t>(LineLength);
    std::string Lines;
    Lines.reserve(Text.size() + Text.size() / Line * 2 + 2);
    for (std::size_t I = 0; I < Text.size(); I += Line) {
        Lines.append(Text, I, Line);
        if (I + Line <= Text.size())
            Lines += "\r\n";
    }
    return Lines;
}

std::string EncodeStreamToBase64(TStream& Stream, int LineLength, bool Compress)
{
    return StreamToBase64(Stream, LineLength, Compress ? b64Auto : b64None);
}

void Base64ToStream(std::string_view Text, TStream& Stream, Tb64Compression Mode)
{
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
    TMemoryStream Decoded;
    Decoded.WriteBuffer(Bytes.data(), Bytes.size());
    DecompressStream(Decoded, Stream);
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
        throw Exception("Invalid session id cipher text: the initial vector is not 8 bytes long");
    if (Data.size() % SIDBlockSize != 0)
        throw Exception("Invalid session id cipher text: not a whole number of 8-byte blocks");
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
