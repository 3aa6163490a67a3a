#pragma once

// Cipher helpers: MD5 as hexadecimal digits, DES-CBC and AES-CBC over a
// buffer in place, and THashStream, a DES-CBC check value over what is
// written to it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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
