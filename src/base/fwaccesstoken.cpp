/*
 * Turns a session record into token text. A caller prepares a record with InitAccessToken, fills
 * in its fields and expiry, and passes it to BuildAccessToken, which reads the kind tag, repacks a
 * kind-0 record into the compact layout and hands offsets 33 to 279 to EncodeAccessToken. There a
 * clear 16-byte header goes in front, the data is padded and enciphered, and AccessTokenToHex
 * writes the result. The key is fetched for each token and wiped after use, so nothing is kept
 * here between calls.
 */
#include "fwaccesstoken.h"
#include "utranslate.h"

#include "fwoid.h"
#include "iso8601.h"
#include "keyfile.h"
#include "uq7tools.h"

#include "random.h"

#include "encoding.h"
#include "sysutils.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr TKeyFileSetting AccessTokenKeySetting = {"access-token", "MONITEUR_ACCESS_TOKEN_KEY_FILE",
                                                   "access-token.key", 16};

// Indexed by kind: CheckAccessTokenKind returns the position at which it finds the tag.
constexpr std::uint16_t KindTags[] = {0xABC1, 0xABC2, 0xABC3, 0xABC4};
// Also the highest kind, and so the last valid index of KindTags in InitAccessToken and
// CheckAccessTokenKind.
constexpr int CompactKind = 3;
constexpr int ShortLivedKind = 1;

// Short-lived tokens: filler bytes and life.
constexpr std::size_t FillerOffset = 37;
constexpr std::size_t FillerSize = 22;
constexpr int ShortLivedSeconds = 10;

// The compact form (kind 3).
constexpr std::size_t cmpExpiry = 37;
// The compact fields follow each other without a gap: the prefix takes 1 + 16 bytes from 45, so
// the next field starts at 62.
constexpr std::size_t cmpSocietyPrefix = 45;    // short string up to 16
constexpr std::size_t cmpOID2 = 62;
constexpr std::size_t cmpSociety = 70;
constexpr std::size_t cmpAppSociety = 78;
constexpr std::size_t cmpEntity = 86;
constexpr std::size_t cmpDatabase = 94;
constexpr std::size_t cmpPerimeter = 102;       // short string up to 32, copied whole
constexpr std::size_t cmpUser = 135;
constexpr std::size_t cmpValue = 143;
constexpr std::size_t cmpOID = 147;
constexpr std::size_t OIDPrefixMax = 16;

// Token header.
constexpr std::size_t hdrLength = 0;
constexpr std::size_t hdrCipherKind = 2;
constexpr std::size_t hdrCreated = 4;
constexpr std::size_t hdrDataLength = 12;
constexpr std::size_t hdrMark = 14;
constexpr std::uint16_t HeaderMark = 0xABAB;
constexpr std::uint16_t CipherDes = 0;
constexpr std::uint16_t Cipher16 = 3;
constexpr std::size_t MaxDataLength = 256;
constexpr std::size_t DesBlock = 8;

std::uint64_t ReadLE(const std::uint8_t* P, int Size)
{
    std::uint64_t Value = 0;
    // Runs from the last byte down, so the first one ends up lowest: F7 00 gives 0x00F7, 247.
    for (int I = Size - 1; I >= 0; --I)
        Value = Value << 8 | P[I];
    return Value;
}

void WriteLE(std::uint8_t* P, std::uint64_t Value, int Size)
{
    for (int I = 0; I < Size; ++I, Value >>= 8)
        P[I] = static_cast<std::uint8_t>(Value & 0xFF);
}

// Random bytes each below Limit, taken from the secure source; values at or
// above Limit are drawn again so that the rest stay evenly spread.
void RandomBytesBelow(std::uint8_t* Buffer, std::size_t Count, unsigned Limit)
{
    std::uint8_t Pool[64];
    // Starts as used up, so that the first pass fills the pool.
    std::size_t Used = sizeof Pool;
    for (std::size_t I = 0; I < Count;) {
        if (Used == sizeof Pool) {
            RandomBytes(Pool, sizeof Pool);
            Used = 0;
        }
        const std::uint8_t B = Pool[Used++];
        if (B < Limit)
            Buffer[I++] = B;
    }
}

std::int64_t OIDField(const TAccessTokenRecord& Token, std::size_t Offset)
{
    const std::string OID = Token.ShortString(Offset);
    // An empty field becomes 0 here, since OIDToInt64 refuses any length but 32.
    return OID.empty() ? 0 : OIDToInt64(OID);
}

TAccessTokenRecord CompactAccessToken(const TAccessTokenRecord& Full)
{
    using R = TAccessTokenRecord;
    R Compact;
    InitAccessToken(Compact, CompactKind);
    // The raw bytes are copied: the expiry is already in UTC and must not be converted twice.
    std::copy_n(Full.Bytes.begin() + R::ofsExpiry, 8, Compact.Bytes.begin() + cmpExpiry);
    // Only the society keeps its first 16 characters; for each OID, OIDField carries just the
    // number made of the last 16.
    Compact.SetShortString(cmpSocietyPrefix, OIDPrefix(Full.ShortString(R::ofsSociety)), OIDPrefixMax);
    Compact.SetInt64(cmpOID2, OIDField(Full, R::ofsOID2));
    Compact.SetInt64(cmpSociety, OIDField(Full, R::ofsSociety));
    Compact.SetInt64(cmpAppSociety, OIDField(Full, R::ofsAppSociety));
    Compact.SetInt64(cmpEntity, OIDField(Full, R::ofsEntity));
    Compact.SetInt64(cmpDatabase, OIDField(Full, R::ofsDatabase));
    // Length byte and 32 characters, 33 bytes in all, fill offsets 102 to 134, right up to
    // cmpUser.
    std::copy_n(Full.Bytes.begin() + R::ofsPerimeter, R::ShortStringMax + 1, Compact.Bytes.begin() + cmpPerimeter);
    Compact.SetInt64(cmpUser, OIDField(Full, R::ofsUser));
    Compact.SetCardinal(cmpValue, Full.Cardinal(R::ofsValue));
    // In the full form this OID lies at offset 0, ahead of the enciphered part; here it moves
    // inside.
    Compact.SetInt64(cmpOID, OIDField(Full, R::ofsOID));
    return Compact;
}

} // namespace

// ---------------------------------------------------------------- TAccessTokenRecord

void TAccessTokenRecord::SetShortString(std::size_t Offset, std::string_view Text, std::size_t MaxLength)
{
    // Narrowed before the cut, so that MaxLength counts characters and no UTF-8 sequence is split.
    std::string Bytes8 = Utf8ToAnsi(Text);
    if (Bytes8.size() > MaxLength)
        Bytes8.resize(MaxLength);
    // Bytes behind a shorter text keep their former content; the length byte alone marks the end.
    Bytes[Offset] = static_cast<std::uint8_t>(Bytes8.size());
    std::copy(Bytes8.begin(), Bytes8.end(), Bytes.begin() + static_cast<std::ptrdiff_t>(Offset + 1));
}

std::string TAccessTokenRecord::ShortString(std::size_t Offset, std::size_t MaxLength) const
{
    const std::size_t Length = std::min<std::size_t>(Bytes[Offset], MaxLength);
    const auto* First = reinterpret_cast<const char*>(Bytes.data() + Offset + 1);
    return AnsiToUtf8(std::string_view(First, Length));
}

std::uint16_t TAccessTokenRecord::Word(std::size_t Offset) const
{
    return static_cast<std::uint16_t>(ReadLE(Bytes.data() + Offset, 2));
}

void TAccessTokenRecord::SetWord(std::size_t Offset, std::uint16_t Value)
{
    WriteLE(Bytes.data() + Offset, Value, 2);
}

std::uint32_t TAccessTokenRecord::Cardinal(std::size_t Offset) const
{
    return static_cast<std::uint32_t>(ReadLE(Bytes.data() + Offset, 4));
}

void TAccessTokenRecord::SetCardinal(std::size_t Offset, std::uint32_t Value)
{
    WriteLE(Bytes.data() + Offset, Value, 4);
}

std::int64_t TAccessTokenRecord::Int64(std::size_t Offset) const
{
    return static_cast<std::int64_t>(ReadLE(Bytes.data() + Offset, 8));
}

void TAccessTokenRecord::SetInt64(std::size_t Offset, std::int64_t Value)
{
    WriteLE(Bytes.data() + Offset, static_cast<std::uint64_t>(Value), 8);
}

double TAccessTokenRecord::Double(std::size_t Offset) const
{
    // The same 64 bits read as a double, not a numeric conversion.
    return std::bit_cast<double>(ReadLE(Bytes.data() + Offset, 8));
}

void TAccessTokenRecord::SetDouble(std::size_t Offset, double Value)
{
    WriteLE(Bytes.data() + Offset, std::bit_cast<std::uint64_t>(Value), 8);
}

// ---------------------------------------------------------------- Tokens

TQ7DesKey AccessTokenKey()
{
    std::string Bytes = LoadKeyFile(AccessTokenKeySetting);
    TQ7DesKey Key;
    std::copy_n(Bytes.begin(), Key.size(), Key.begin());
    // A plain memset of a buffer about to be destroyed could be optimised away; this call is not.
    explicit_bzero(Bytes.data(), Bytes.size());
    return Key;
}

void InitAccessToken(TAccessTokenRecord& Token, int Kind)
{
    // Checked first, because Kind indexes KindTags below.
    Assert(Kind >= 0 && Kind <= CompactKind, "Invalid access token kind");
    Token.Bytes.fill(0);
    Token.SetWord(TAccessTokenRecord::ofsKindTag, KindTags[Kind]);
    Token.SetWord(TAccessTokenRecord::ofsLength, AccessTokenPartSize);
    if (Kind != ShortLivedKind)
        return;
    // Covers offsets 37 to 58, where the full form has its value and the start of OID2, so those
    // fields can only be set after this call.
    RandomBytesBelow(Token.Bytes.data() + FillerOffset, FillerSize, 254);
    // Date-times count in days, so the 10 seconds are added as 10 / 86400.
    SetAccessTokenExpiry(Token, Now() + SecondsToDays(ShortLivedSeconds));
}

TDateTime SetAccessTokenExpiry(TAccessTokenRecord& Token, TDateTime LocalDateTime)
{
    // 0 means no expiry; shifting it by the zone offset would turn it into a real moment.
    const TDateTime Expiry = LocalDateTime == 0 ? 0 : LocalDateTimeToUTC(LocalDateTime);
    Token.SetDouble(TAccessTokenRecord::ofsExpiry, Expiry);
    return Expiry;
}

int CheckAccessTokenKind(const TAccessTokenRecord& Token)
{
    const std::uint16_t Tag = Token.Word(TAccessTokenRecord::ofsKindTag);
    for (int Kind = 0; Kind <= CompactKind; ++Kind)
        if (KindTags[Kind] == Tag)
            return Kind;
    throw Exception("invalid token");
}

std::string BuildAccessToken(const TAccessTokenRecord& Token)
{
    // Kinds 1 and 2 go out in the full layout, without the OID at offset 0; kind 3 is compact
    // already.
    if (CheckAccessTokenKind(Token) != 0)
        return EncodeAccessToken(Token.Bytes.data() + AccessTokenPartOffset, AccessTokenPartSize);
    const TAccessTokenRecord Compact = CompactAccessToken(Token);
    return EncodeAccessToken(Compact.Bytes.data() + AccessTokenPartOffset, AccessTokenPartSize);
}

std::string EncodeAccessToken(const void* Data, std::size_t Length)
{
    Length = std::min(Length, MaxDataLength);
    // One block more than the whole ones, so there is at least one padding byte: 247 bytes become
    // 31 * 8 = 248, and 256 become 264, the most that Buffer has room for.
    const std::size_t Padded = (Length / DesBlock + 1) * DesBlock;
    std::array<std::uint8_t, AccessTokenHeaderSize + MaxDataLength + DesBlock> Buffer{};
    WriteLE(Buffer.data() + hdrLength, AccessTokenHeaderSize, 2);
    WriteLE(Buffer.data() + hdrCipherKind, CipherDes, 2);
    WriteLE(Buffer.data() + hdrCreated, std::bit_cast<std::uint64_t>(Now()), 8);
    // The length before padding, by which a reader can tell the data from the random tail.
    WriteLE(Buffer.data() + hdrDataLength, Length, 2);
    WriteLE(Buffer.data() + hdrMark, HeaderMark, 2);

    std::uint8_t* Part = Buffer.data() + AccessTokenHeaderSize;
    std::memcpy(Part, Data, Length);
    RandomBytesBelow(Part + Length, Padded - Length, 255);
    TQ7DesKey Key = AccessTokenKey();
    // Enciphers in place, from behind the header on, so the header stays readable.
    DesEncryptBuffer(Padded, Part, Key);
    explicit_bzero(Key.data(), Key.size());
    return AccessTokenToHex(std::span<const std::uint8_t>(Buffer.data(), AccessTokenHeaderSize + Padded));
}

std::string AccessTokenToHex(std::span<const std::uint8_t> Token)
{
    // Length and cipher kind are read from the header below, so it must be complete.
    if (Token.size() < AccessTokenHeaderSize)
        throw EArgumentOutOfRangeException(TranslateString("Jeton d'accès plus court que son en-tête."));
    const std::size_t Length = ReadLE(Token.data() + hdrDataLength, 2);
    std::size_t Size = 0;
    switch (ReadLE(Token.data() + hdrCipherKind, 2)) {
    case CipherDes:
        // Must match the padding in EncodeAccessToken: a length of 247 gives 16 + 248 = 264 bytes.
        Size = AccessTokenHeaderSize + (Length / DesBlock + 1) * DesBlock;
        break;
    case Cipher16:
        Size = AccessTokenHeaderSize + (Length / 16 + 1) * 16;
        break;
    default:
        return {};
    }
    if (Token.size() < Size)
        throw EArgumentOutOfRangeException(
            TranslateString("Jeton d'accès plus court que la longueur que donne son en-tête."));
    // Writes Size bytes, not the whole span: whatever follows them in Token is left out.
    return BytesToHex(Size, Token.data());
}
