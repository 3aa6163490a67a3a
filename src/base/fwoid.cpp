/*
 * Splits a 32-character OID into its first 16 characters, kept as text, and its last 16, read as a
 * hexadecimal 64-bit number.
 */
#include "fwoid.h"

#include "format.h"
#include "sysutils.h"
#include "ustring.h"

namespace {

constexpr std::size_t OIDLength = 32;
constexpr std::size_t OIDPrefixLength = 16;

} // namespace

std::string OIDPrefix(std::string_view OID)
{
    return Utf16Copy(OID, 0, OIDPrefixLength);
}

std::int64_t OIDToInt64(std::string_view OID)
{
    // Lengths and characters as the server's UTF-16 texts count them.
    const std::u16string Units = Utf8ToUtf16(OID);
    if (Units.size() != OIDLength)
        Assert(false, Format("Invalid OID (%d): %s", {static_cast<int>(Units.size()), OID}));
    std::uint64_t Value = 0;
    for (std::size_t I = OIDPrefixLength; I < OIDLength; ++I) {
        const auto C = static_cast<unsigned char>(Units[I] & 0xFF);
        int Digit = 0;
        if (C >= '0' && C <= '9')
            Digit = C - '0';
        else if (C >= 'A' && C <= 'F')
            Digit = C - 'A' + 10;
        // Sixteen digits of four bits fill the 64 bits exactly; a character other than 0-9 or A-F
        // adds 0.
        Value = Value << 4 | static_cast<std::uint64_t>(Digit);
    }
    // A first digit of 8 or more makes the result negative.
    return static_cast<std::int64_t>(Value);
}
