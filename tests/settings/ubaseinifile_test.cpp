/*
 * Checks the typed readers and writers of an ini store, which turn integers, booleans, floats,
 * dates and binary data into text and back. Most tests write through one side and read the raw
 * text or the typed value through the other, with a default that shows when a text was not
 * accepted. Floats and dates depend on the process-wide format settings. Binary data goes through
 * streams, where the position before the call decides which bytes are taken or overwritten.
 */
#include "unodeinifile.h"

#include "settingstest.h"

#include "datetime.h"
#include "streams.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

constexpr std::string_view S = "s";

TEST(BaseIniFile, ReadIntegerTakesDecimalOrHexadecimalElseTheDefault)
{
    // The value 99 is the default passed in, so those rows are refused texts: a prefix without
    // digits, a digit run with a letter behind it, an empty text and plain letters.
    const struct { std::string_view Text; std::int32_t Expected; } Cases[] = {
        {"0x1F", 31}, {"0X1f", 31}, {"$1F", 31}, {"-7", -7}, {"42", 42},
        {"0x", 99}, {"12a", 99}, {"", 99}, {"abc", 99},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        TnodeIniFile Ini;
        Ini.WriteString(S, "n", C.Text);
        EXPECT_EQ(Ini.ReadInteger(S, "n", 99), C.Expected);
    }
    TnodeIniFile Empty;
    EXPECT_EQ(Empty.ReadInteger(S, "missing", 5), 5);
}

TEST(BaseIniFile, ReadBoolIsTrueForANonZeroIntegerElseTheDefault)
{
    // "yes" appears with both defaults to prove that it is not understood as true: the answer
    // follows the default.
    const struct { std::string_view Text; bool Default, Expected; } Cases[] = {
        {"2", false, true}, {"0", true, false}, {"1", false, true},
        {"yes", false, false}, {"yes", true, true}, {"", true, true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        TnodeIniFile Ini;
        Ini.WriteString(S, "b", C.Text);
        EXPECT_EQ(Ini.ReadBool(S, "b", C.Default), C.Expected);
    }
}

TEST(BaseIniFile, WritesIntegersAndBooleansAsDecimalText)
{
    TnodeIniFile Ini;
    Ini.WriteBool(S, "t", true);
    Ini.WriteBool(S, "f", false);
    Ini.WriteInteger(S, "i", -12);
    EXPECT_EQ(Ini.ReadString(S, "t", ""), "1");
    EXPECT_EQ(Ini.ReadString(S, "f", ""), "0");
    EXPECT_EQ(Ini.ReadString(S, "i", ""), "-12");
}

// A store whose ReadString answers one text and counts the calls.
class TFixedStore : public TnodeIniFile
{
public:
    explicit TFixedStore(std::string Text) : FText(std::move(Text)) {}
    std::string ReadString(std::string_view, std::string_view, std::string_view) override
    {
        // The default argument is ignored, so an empty text gets through and the typed readers
        // must replace it themselves.
        ++Reads;
        return FText;
    }
    int Reads = 0;

private:
    std::string FText;
};

TEST(BaseIniFile, EmptyTextsReadAsTheDefaultForFloatsAndDates)
{
    TFixedStore Ini("");
    EXPECT_EQ(Ini.ReadFloat(S, "x", 2.5), 2.5);
    EXPECT_EQ(Ini.ReadDate(S, "x", 7), 7);
    EXPECT_EQ(Ini.ReadDateTime(S, "x", 8), 8);
    EXPECT_EQ(Ini.ReadTime(S, "x", 0.25), 0.25);
    // Four calls, four lookups: a typed read fetches its text once.
    EXPECT_EQ(Ini.Reads, 4);
}

TEST(BaseIniFile, FloatsAndDatesFollowTheProcessFormatSettings)
{
    const TDateTime Day = EncodeDate(2024, 3, 9);
    const TDateTime Moment = Day + EncodeTime(14, 5, 30, 0);
    const struct {
        const char* Name;
        TFormatSettings Settings;
        std::string_view Float, Date, DateTime, Midnight, Time;
    } Cases[] = {
        {"French", FrenchFormatSettings(), "1,25", "09/03/2024", "09/03/2024 14:05:30", "09/03/2024", "14:05:30"},
        {"English", EnglishUSFormatSettings(), "1.25", "3/9/2024", "3/9/2024 2:05:30 PM", "3/9/2024", "2:05:30 PM"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Must cover the reads as well as the writes, since a text such as "1,25" is understood
        // only under the settings that produced it.
        TFormatSettingsScope Scope(C.Settings);
        TnodeIniFile Ini;
        Ini.WriteFloat(S, "f", 1.25);
        // Moment carries a time of day, which WriteDate drops; Day in turn is midnight, for which
        // WriteDateTime writes the date alone.
        Ini.WriteDate(S, "d", Moment);
        Ini.WriteDateTime(S, "dt", Moment);
        Ini.WriteDateTime(S, "m", Day);
        Ini.WriteTime(S, "t", Moment);
        EXPECT_EQ(Ini.ReadString(S, "f", ""), C.Float);
        EXPECT_EQ(Ini.ReadString(S, "d", ""), C.Date);
        EXPECT_EQ(Ini.ReadString(S, "dt", ""), C.DateTime);
        EXPECT_EQ(Ini.ReadString(S, "m", ""), C.Midnight);
        EXPECT_EQ(Ini.ReadString(S, "t", ""), C.Time);

        EXPECT_EQ(Ini.ReadFloat(S, "f", 0), 1.25);
        EXPECT_EQ(Ini.ReadDate(S, "d", 0), Day);
        // Times are fractions of a day and do not come back bit for bit; 1e-9 of a day is under a
        // tenth of a millisecond.
        EXPECT_NEAR(Ini.ReadDateTime(S, "dt", 0), Moment, 1e-9);
        EXPECT_NEAR(Ini.ReadTime(S, "t", 0), Moment - Day, 1e-9);
        Ini.WriteString(S, "bad", "n/a");
        EXPECT_EQ(Ini.ReadFloat(S, "bad", -1), -1);
        EXPECT_EQ(Ini.ReadDate(S, "bad", -1), -1);
    }
}

TEST(BaseIniFile, BinaryStreamsAreWrittenAsUpperCaseHexadecimal)
{
    TnodeIniFile Ini;
    TMemoryStream Source;
    Source.WriteBuffer("\x01\x0A\xFF", 3);
    Source.SetPosition(1);
    Ini.WriteBinaryStream(S, "bin", Source);
    // Writing starts at position 1, so the first byte 01 is left out, and the memory stream is put
    // back at 1 afterwards.
    EXPECT_EQ(Ini.ReadString(S, "bin", ""), "0AFF");
    EXPECT_EQ(Source.Position(), 1);

    // At the end of the stream there is nothing to write, but the key is still created with an
    // empty value, and so the default "x" is not returned below.
    Source.SetPosition(3);
    Ini.WriteBinaryStream(S, "empty", Source);
    EXPECT_TRUE(Ini.ValueExists(S, "empty"));
    EXPECT_EQ(Ini.ReadString(S, "empty", "x"), "");

    Ini.WriteString(S, "lower", "0aff");
    TMemoryStream Target;
    EXPECT_EQ(Ini.ReadBinaryStream(S, "lower", Target), 2);
    EXPECT_EQ(std::string(Target.Memory(), 2), "\x0A\xFF");
}

TEST(BaseIniFile, ReadBinaryStreamIntoAMemoryStreamKeepsItsPosition)
{
    TnodeIniFile Ini;
    Ini.WriteString(S, "bin", "0102");
    TMemoryStream Target;
    Target.WriteBuffer("abcd", 4);
    Target.SetPosition(1);
    // Overwrites at the position and grows by half the text length.
    EXPECT_EQ(Ini.ReadBinaryStream(S, "bin", Target), 5);
    EXPECT_EQ(Target.Position(), 1);
    // The literal is split before the d because \x02d would be read as one escape, and the
    // explicit length keeps the zero bytes.
    EXPECT_EQ(std::string(Target.Memory(), 6), std::string("a\x01\x02" "d\0\0", 6));

    TMemoryStream Beyond;
    Beyond.WriteBuffer("ab", 2);
    // Starts past the end: the gap of two bytes is filled with zeros and the result is 6 - 4 = 2.
    Beyond.SetPosition(4);
    EXPECT_EQ(Ini.ReadBinaryStream(S, "bin", Beyond), 2);
    EXPECT_EQ(std::string(Beyond.Memory(), 6), std::string("ab\0\0\x01\x02", 6));

    TMemoryStream Untouched;
    EXPECT_EQ(Ini.ReadBinaryStream(S, "missing", Untouched), 0);
    EXPECT_EQ(Untouched.Size(), 0);
}

TEST(BaseIniFile, ReadBinaryStreamStopsAtTheFirstPairThatIsNotHexadecimal)
{
    TnodeIniFile Ini;
    Ini.WriteString(S, "bin", "41ZZ42");
    TMemoryStream Target;
    // Six characters reserve 3 bytes, and that is the result although decoding ends after 41. The
    // valid pair 42 behind the bad one is not used either.
    EXPECT_EQ(Ini.ReadBinaryStream(S, "bin", Target), 3);
    EXPECT_EQ(std::string(Target.Memory(), 3), std::string("A\0\0", 3));
}

TEST(BaseIniFile, ReadBinaryStreamIntoAFileStreamAdvances)
{
    TTempFolder Dir;
    TnodeIniFile Ini;
    Ini.WriteString(S, "bin", "414243");
    {
        // The inner block closes the file before it is loaded again by name.
        TFileStream File(Dir.File("bin.dat"), fmCreate);
        File.WriteBuffer("xy", 2);
        EXPECT_EQ(Ini.ReadBinaryStream(S, "bin", File), 3);
        // Unlike a memory stream, the file stream moves on past the bytes it received, from 2 to
        // 5.
        EXPECT_EQ(File.Position(), 5);
    }
    TMemoryStream Written;
    Written.LoadFromFile(Dir.File("bin.dat"));
    EXPECT_EQ(std::string(Written.Memory(), 5), "xyABC");

    TFileStream Reader(Dir.File("bin.dat"), fmOpenRead);
    Reader.SetPosition(2);
    Ini.WriteBinaryStream(S, "back", Reader);
    EXPECT_EQ(Ini.ReadString(S, "back", ""), "414243");
    // Reading a file stream for a write also leaves it at its end.
    EXPECT_EQ(Reader.Position(), 5);
}

} // namespace
