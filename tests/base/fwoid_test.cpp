/*
 * Checks that OIDToInt64 reads the last sixteen characters of an OID text as a 64-bit hexadecimal
 * number and raises EAssertionFailed when the length is wrong, and that OIDPrefix returns at most
 * the first sixteen characters. Both count characters, not UTF-8 bytes.
 */
#include "fwoid.h"

#include "sysutils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

const std::string Prefix = "SOCIETE000000001";

} // namespace

TEST(OID, NumberOfTheLast16Characters)
{
    struct TCase { std::string Digits; std::int64_t Value; };
    // The sixteen digits are a two's complement pattern, so a leading 8 to F gives a negative
    // value. A character that is no upper-case hex digit keeps its place but counts 0: in "G1Z-0"
    // the 1 is fourth from the right, giving 0x1000.
    const TCase Cases[] = {
        {"000000000000002A", 42},
        {"FFFFFFFFFFFFFFFF", -1},
        {"00000000000000ff", 0},                  // lower case counts 0
        {"8000000000000000", std::numeric_limits<std::int64_t>::min()},
        {"7FFFFFFFFFFFFFFF", std::numeric_limits<std::int64_t>::max()},
        {"0123456789ABCDEF", 0x0123456789ABCDEF},
        {"00000000000G1Z-0", 0x1000},
        {"000000000000000\xC5\x81", 10},          // U+0141: only its low byte 0x41, "A", counts
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Digits);
        EXPECT_EQ(OIDToInt64(Prefix + C.Digits), C.Value);
    }
}

TEST(OID, WrongLengthFailsAnAssertion)
{
    for (const std::string& Text : {Prefix + "000000000000002", Prefix + "000000000000002A0", std::string()}) {
        SCOPED_TRACE(Text);
        try {
            OIDToInt64(Text);
            FAIL() << "no exception";
        } catch (const EAssertionFailed& E) {
            EXPECT_EQ(E.Message(), "Invalid OID (" + std::to_string(Text.size()) + "): " + Text);
        }
    }
}

TEST(OID, Prefix)
{
    EXPECT_EQ(OIDPrefix(Prefix + "000000000000002A"), Prefix);
    EXPECT_EQ(OIDPrefix("ABC"), "ABC");
    EXPECT_EQ(OIDPrefix(""), "");
    EXPECT_EQ(OIDPrefix("ééééééééééééééééé"), "éééééééééééééééé");
}
