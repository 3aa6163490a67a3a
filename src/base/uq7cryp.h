#pragma once

// Cipher helpers: MD5 as hexadecimal digits, DES-CBC and AES-CBC over a
// buffer in place, and THashStream, a DES-CBC check value over what is
// written to it.

#include "streams.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TDesCipher;

// A DES key record: bytes 0-7 the key, bytes 8-15 the CBC initial vector.
using TQ7DesKey = std::array<std::uint8_t, 16>;
// A seal: one DES block.
using TQ7Sceau = std::array<std::uint8_t, 8>;
// An AES-256 key.
using TQ7AesKey = std::array<std::uint8_t, 32>;

// MD5 of the UTF-8 bytes of Text, as 32 upper-case hexadecimal digits.
std::string MD5Hex(std::string_view Text);

// DES in CBC mode over Count bytes of Buffer in place, the chain starting
// afresh from the record's initial vector on every call. A trailing partial
// block is combined with the encryption of the chaining value.
void DesEncryptBuffer(std::size_t Count, void* Buffer, const TQ7DesKey& Key);
void DesDecryptBuffer(std::size_t Count, void* Buffer, const TQ7DesKey& Key);

// AES-256 in CBC mode over Count bytes of Buffer in place, the chain starting
// from the encryption of an all-zero block under the key.
void AesEncryptBuffer(std::size_t Count, void* Buffer, const TQ7AesKey& Key);
void AesDecryptBuffer(std::size_t Count, void* Buffer, const TQ7AesKey& Key);

// A write-only stream computing a DES-CBC check value over everything written
// to it, in order, whatever the pieces. It has no size or position.
class THashStream : public TStream
{
public:
    // DES with the record's key, chaining from its initial vector.
    explicit THashStream(const TQ7DesKey& Key);
    ~THashStream() override;
    THashStream(const THashStream&) = delete;
    THashStream& operator=(const THashStream&) = delete;

    // Raises Exception "Read not implemented on THashStream".
    std::size_t Read(void* Buffer, std::size_t Count) override;
    // Feeds Count bytes to the chain (the caller's bytes stay unchanged);
    // returns Count.
    std::size_t Write(const void* Buffer, std::size_t Count) override;
    // Returns 0 and does nothing.
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;

    // Writes Text in the 8-bit code page.
    void WriteString(std::string_view Text);
    // Enciphers the pending bytes filled up with zero bytes, then returns the
    // chaining value as 16 upper-case hexadecimal digits; with nothing
    // written, the initial vector's.
    std::string AsString();

private:
    void HashBlock(const std::uint8_t* Block);

    std::unique_ptr<TDesCipher> FDes;
    TQ7DesKey FHashKey;
    TQ7Sceau FHashBuffer{};
    int FCurrent = 0;
};
