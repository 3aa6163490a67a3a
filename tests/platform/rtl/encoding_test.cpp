/*
 * Checks conversion between UTF-8 text and byte strings in Windows-1252, Latin-1, UTF-8 and both
 * orders of UTF-16. Non-ASCII input and expected bytes are mostly written as hex escapes, so the
 * source file's own encoding plays little part. GetBytes goes from UTF-8 to the encoding,
 * GetString comes back, and DecodeText first looks for a byte order mark. Encodings are shared
 * objects that the tests compare by address.
 */
#include "encoding.h"

#include <gtest/gtest.h>

namespace {

// "œ’€é" in UTF-8 and in Windows-1252.
const std::string Sample = "\xC5\x93\xE2\x80\x99\xE2\x82\xAC\xC3\xA9";
const std::string SampleCp1252 = "\x9C\x92\x80\xE9";

} // namespace

TEST(Encoding, Windows1252RoundTrip)
{
    const TEncoding& Ansi = TEncoding::Default();
    EXPECT_EQ(&Ansi, &TEncoding::ANSI());
    EXPECT_EQ(Ansi.CodePage(), 1252);
    EXPECT_EQ(Ansi.GetBytes(Sample), SampleCp1252);
    EXPECT_EQ(Ansi.GetString(SampleCp1252), Sample);
    EXPECT_EQ(Utf8ToAnsi(Sample), SampleCp1252);
    EXPECT_EQ(AnsiToUtf8(SampleCp1252), Sample);
    EXPECT_EQ(Ansi.GetPreamble(), "");
}

TEST(Encoding, NarrowingTurnsUnmappableCharactersIntoQuestionMarks)
{
    struct Case { const TEncoding* E; std::string Text; std::string Expected; };
    // The split literal \x96" "b is needed: a hex escape takes as many hex digits as follow, so an
    // unsplit b would become part of it.
    const Case Cases[] = {
        {&TEncoding::ANSI(), "a\xD0\x96" "b", "a?b"},                   // Ж
        {&TEncoding::ANSI(), "\xF0\x9F\x98\x80", "?"},                  // one character, one mark
        {&TEncoding::ANSI(), "\xC2\x80", "?"},                          // C1 control without a byte
        {&TEncoding::ANSI(), "\xC2\x81\xC2\x9D", "\x81\x9D"},           // undefined bytes keep their controls
        {&TEncoding::ANSI(), "x\xC3", "x?"},                            // malformed input
        {&TEncoding::Latin1(), "\xE2\x82\xAC\xC3\xA9", "?\xE9"},        // no euro sign in Latin-1
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.E->EncodingName());
        EXPECT_EQ(C.E->GetBytes(C.Text), C.Expected);
    }
    // The five bytes that Windows-1252 leaves undefined widen to the control of the same value, so
    // 0x81 becomes U+0081, which is C2 81 in UTF-8.
    EXPECT_EQ(TEncoding::ANSI().GetString("\x81\x8D\x8F\x90\x9D"), "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D");
    EXPECT_EQ(TEncoding::Latin1().GetString("\x80\xE9"), "\xC2\x80\xC3\xA9");
}

TEST(Encoding, Utf16BothByteOrdersWithMarks)
{
    const std::string Text = "A\xC3\xA9\xF0\x9F\x98\x80";  // A, é, U+1F600
    // The explicit length keeps the zero bytes. U+1F600 less 0x10000 is 0xF600, whose upper and
    // lower ten bits give the surrogates D83D and DE00.
    const std::string LE("A\0\xE9\0\x3D\xD8\x00\xDE", 8);
    const std::string BE("\0A\0\xE9\xD8\x3D\xDE\x00", 8);
    EXPECT_EQ(TEncoding::Unicode().GetBytes(Text), LE);
    EXPECT_EQ(TEncoding::BigEndianUnicode().GetBytes(Text), BE);
    EXPECT_EQ(TEncoding::Unicode().GetString(LE), Text);
    EXPECT_EQ(TEncoding::BigEndianUnicode().GetString(BE), Text);
    EXPECT_EQ(TEncoding::Unicode().GetPreamble(), "\xFF\xFE");
    EXPECT_EQ(TEncoding::BigEndianUnicode().GetPreamble(), "\xFE\xFF");
    EXPECT_EQ(TEncoding::Unicode().CodePage(), 1200);
    EXPECT_EQ(TEncoding::BigEndianUnicode().CodePage(), 1201);
    // A lone surrogate and an odd final byte decode to U+FFFD.
    EXPECT_EQ(TEncoding::Unicode().GetString(std::string("\x3D\xD8" "x", 3)), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(DecodeText("\xFF\xFE" + LE, nullptr), Text);
    EXPECT_EQ(DecodeText("\xFE\xFF" + BE, nullptr), Text);
    EXPECT_EQ(DecodeText("\xFF\xFE" + LE, &TEncoding::Unicode()), Text);
}

TEST(Encoding, DetectsMarks)
{
    struct Case { std::string Buffer; const TEncoding* Expected; std::size_t Length; };
    const Case Cases[] = {
        {"\xEF\xBB\xBFx", &TEncoding::UTF8(), 3},
        {"\xFF\xFEx\0", &TEncoding::Unicode(), 2},
        {"\xFE\xFF\0x", &TEncoding::BigEndianUnicode(), 2},
        {"\xEF\xBB", nullptr, 0},
        {"plain", nullptr, 0},
        {"", nullptr, 0},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(testing::PrintToString(C.Buffer));
        // 99 matches no expected length, so a call that left Length untouched would fail,
        // including where no mark is found and 0 is due.
        std::size_t Length = 99;
        EXPECT_EQ(TEncoding::GetBufferEncoding(C.Buffer, Length), C.Expected);
        EXPECT_EQ(Length, C.Length);
    }
    EXPECT_TRUE(TEncoding::IsUnicodeLE(&TEncoding::Unicode()));
    EXPECT_FALSE(TEncoding::IsUnicodeLE(&TEncoding::BigEndianUnicode()));
    EXPECT_FALSE(TEncoding::IsUnicodeLE(nullptr));
}

TEST(Encoding, DecodeTextWithoutEncodingFallsBackToTheCodePage)
{
    EXPECT_EQ(DecodeText("\xEF\xBB\xBF\xC3\xA9", nullptr), "\xC3\xA9");
    // There is no mark here, so E9 is read in the default code page as é.
    EXPECT_EQ(DecodeText("\xE9t\xE9", nullptr), "\xC3\xA9t\xC3\xA9");
    // A given encoding skips only its own mark.
    EXPECT_EQ(DecodeText("\xC3\xA9", &TEncoding::UTF8()), "\xC3\xA9");
    EXPECT_EQ(DecodeText("\xEF\xBB\xBF\xC3\xA9", &TEncoding::UTF8()), "\xC3\xA9");
    // ANSI has an empty preamble, so nothing is skipped and EF BB BF decode as three ordinary
    // characters.
    EXPECT_EQ(DecodeText("\xEF\xBB\xBFx", &TEncoding::ANSI()), "\xC3\xAF\xC2\xBB\xC2\xBFx");
    EXPECT_EQ(TEncoding::UTF8().GetString("a\xFF"), "a\xEF\xBF\xBD");
    EXPECT_EQ(TEncoding::UTF8().GetPreamble(), "\xEF\xBB\xBF");
}
