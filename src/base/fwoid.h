#pragma once

// Object identifiers (OIDs) of the business server: 32 characters, a
// 16-character prefix followed by 16 upper-case hexadecimal digits of a
// 64-bit number.

#include <cstdint>
#include <string>
#include <string_view>

// The first 16 characters (fewer when the text is shorter).
std::string OIDPrefix(std::string_view OID);

// The number in characters 17 to 32, most significant digit first: "0"-"9"
// and "A"-"F" count, any other character counts 0 (lower-case letters too),
// and a first digit of 8 or more gives a negative number. A text that is not
// 32 characters long raises EAssertionFailed "Invalid OID (%d): %s".
std::int64_t OIDToInt64(std::string_view OID);
