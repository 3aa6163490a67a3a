/*
 * Checks that DecodeCharset turns bytes of a named character set into UTF-8, and that it answers
 * false without touching the output for names it does not take. Each test hands it the bytes, the
 * name and a string, then compares both the answer and the string.
 */
#include "oscharset.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DecodeCharset, NamedSetsToUtf8)
{
    const struct
    {
        std::string_view Name, Bytes, Text;
    } Cases[] = {
        {"ISO-8859-15", "\xA4\xA6", "\xE2\x82\xAC\xC5\xA0"},
        {"iso-8859-2", "\xA9\xB3", "\xC5\xA0\xC5\x82"},
        {"windows-1250", "\x8A\xB3", "\xC5\xA0\xC5\x82"},
        {"KOI8-R", "\xD0\xD2\xC9", "\xD0\xBF\xD1\x80\xD0\xB8"},
        {"Shift_JIS", "\x82\xA0", "\xE3\x81\x82"},
        {"ISO-8859-15", "", ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // The old text must be gone after a success, even when the input is empty, so the result
        // is replaced and not appended to.
        std::string Text = "old";
        ASSERT_TRUE(DecodeCharset(C.Bytes, C.Name, Text));
        EXPECT_EQ(Text, C.Text);
    }
}

TEST(DecodeCharset, UnknownNamesAndUnicodeFormsAreLeftToTheCaller)
{
    for (std::string_view Name : {"", "no-such-set", "UTF-8", "utf8", "UTF-16", "UTF-32", "US-ASCII"}) {
        SCOPED_TRACE(Name);
        std::string Text = "old";
        EXPECT_FALSE(DecodeCharset("abc", Name, Text));
        EXPECT_EQ(Text, "old");
    }
}

// Characters beyond the 16-bit range whose two halves fall on either side
// of a piece of the conversion come out whole.
TEST(DecodeCharset, LongTextsKeepCharactersBeyondSixteenBits)
{
    const std::string Face = "\x94\x39\xFC\x36";  // GB18030 for U+1F600
    // The single "a" puts each pair of 16-bit halves at an odd offset (1, 3, 5 and so on), so a
    // piece with an even number of units ends inside a pair.
    std::string Bytes = "a";
    for (int I = 0; I < 20000; ++I)
        Bytes += Face;
    std::string Text;
    ASSERT_TRUE(DecodeCharset(Bytes, "GB18030", Text));
    std::string Expected = "a";
    for (int I = 0; I < 20000; ++I)
        Expected += "\xF0\x9F\x98\x80";
    EXPECT_EQ(Text, Expected);
}

} // namespace
