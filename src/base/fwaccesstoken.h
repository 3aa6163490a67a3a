#pragma once

// Access tokens: a fixed-layout record describing a user session, enciphered
// with DES under the access-token key and written as hexadecimal text, which
// another component of the suite presents to act for the session until the
// token expires.
//
// The key is a setting: a file of 32 hexadecimal digits (DES key, then CBC
// initial vector), named by MONITEUR_ACCESS_TOKEN_KEY_FILE, else
// "access-token.key" in the user's configuration folder (see keyfile.h).

#include "uq7cryp.h"

#include "datetime.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

inline constexpr std::size_t AccessTokenRecordSize = 280;
// The part enciphered: offsets 33 to 279.
inline constexpr std::size_t AccessTokenPartOffset = 33;
inline constexpr std::size_t AccessTokenPartSize = 247;
inline constexpr std::size_t AccessTokenHeaderSize = 16;

// The token source record. Integers are little-endian; short strings are a
// length byte and that many characters of the 8-bit code page.
struct TAccessTokenRecord
{
    // Fields of the full form (kinds 0 to 2), each short string up to 32.
    static constexpr std::size_t ofsOID = 0;
    static constexpr std::size_t ofsKindTag = 33;       // 16-bit
    static constexpr std::size_t ofsLength = 35;        // 16-bit: 247
    static constexpr std::size_t ofsValue = 37;         // 32-bit
    static constexpr std::size_t ofsOID2 = 41;
    static constexpr std::size_t ofsSociety = 74;
    static constexpr std::size_t ofsAppSociety = 107;
    static constexpr std::size_t ofsEntity = 140;
    static constexpr std::size_t ofsDatabase = 173;
    static constexpr std::size_t ofsPerimeter = 206;
    static constexpr std::size_t ofsExpiry = 239;       // days since 1899-12-30, UTC; 0: none
    static constexpr std::size_t ofsUser = 247;
    static constexpr std::size_t ShortStringMax = 32;

    std::array<std::uint8_t, AccessTokenRecordSize> Bytes{};

    // The text narrowed to the 8-bit code page and cut to MaxLength characters.
    void SetShortString(std::size_t Offset, std::string_view Text, std::size_t MaxLength = ShortStringMax);
    // The text of a short string of MaxLength characters at most (a larger
    // length byte reads no further than the field).
    std::string ShortString(std::size_t Offset, std::size_t MaxLength = ShortStringMax) const;

    std::uint16_t Word(std::size_t Offset) const;
    void SetWord(std::size_t Offset, std::uint16_t Value);
    std::uint32_t Cardinal(std::size_t Offset) const;
    void SetCardinal(std::size_t Offset, std::uint32_t Value);
    std::int64_t Int64(std::size_t Offset) const;
    void SetInt64(std::size_t Offset, std::int64_t Value);
    double Double(std::size_t Offset) const;
    void SetDouble(std::size_t Offset, double Value);
};

// The DES key and initial vector of the tokens, read from its setting; raises
// Exception when the setting is missing or unreadable.
TQ7DesKey AccessTokenKey();

// Zero-fills the record and sets the tag of Kind (0 to 3) and the enciphered
// length. Kind 1, the short-lived token, also gets 22 random filler bytes at
// offset 37 and expires 10 seconds from now.
void InitAccessToken(TAccessTokenRecord& Token, int Kind);
// Stores the expiry, given in local time, as UTC (0 stays 0); returns the
// stored value.
TDateTime SetAccessTokenExpiry(TAccessTokenRecord& Token, TDateTime LocalDateTime);
// The kind (0 to 3) whose tag the record holds; raises Exception "invalid
// token" for any other tag.
int CheckAccessTokenKind(const TAccessTokenRecord& Token);

// The token text of the record. A kind-0 record is sent in its compact form
// (kind 3), whose OIDs become numbers: a non-empty OID field that is not 32
// characters long raises EAssertionFailed "Invalid OID (%d): %s".
std::string BuildAccessToken(const TAccessTokenRecord& Token);
// The token text of Length bytes of Data (at most 256 are taken): a clear
// header, then the data padded with 1 to 8 random bytes to whole DES blocks
// and enciphered under the access-token key.
std::string EncodeAccessToken(const void* Data, std::size_t Length);
// The hexadecimal text of a header and the enciphered bytes behind it, as
// many as the header's cipher kind and length give (0: DES blocks, 3: 16-byte
// blocks; any other kind writes nothing). Raises EArgumentOutOfRangeException
// when Token holds fewer bytes than that.
std::string AccessTokenToHex(std::span<const std::uint8_t> Token);
