/*
 * Pins the byte format of TParamStream and checks its readers against it. Values are written and
 * compared with literal hex, then read from literal hex through TFilled, so that a mistake shared
 * by writer and reader cannot cancel out; round trips through a single stream follow. Further
 * groups cover XML documents, whose fixture supplies a key file, then refused counts and types,
 * base64 text and files. The last group reads stored replies into records and writes the same
 * records back to compare the bytes. Reads must follow the order of the writes, since outside
 * variants no type code precedes a value.
 */
#include "ipc_streamutils.h"

#include "automationreply.h"
#include "rpctestutil.h"

#include "xmldocstore.h"
#include "xmldocument.h"

#include "encode.h"
#include "uzlib.h"
#include "zlibbomb.h"

#include "datetime.h"
#include "strlists.h"
#include "variants.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>

namespace {

// Runs Write on a new, empty stream and returns what the stream then holds, so each golden case
// starts at offset 0.
std::string Written(const std::function<void(TParamStream&)>& Write)
{
    TParamStream Stream(false);
    Write(Stream);
    return Contents(Stream);
}

// A stream holding Bytes, positioned at 0.
struct TFilled : TParamStream
{
    explicit TFilled(std::string_view Bytes) : TParamStream(true) { Fill(*this, Bytes); }
    // Tells whether a read consumed exactly its own bytes; a reader that stops early would
    // otherwise go unnoticed.
    bool AtEnd() { return Position() == Size(); }
};

// The day count is 46370 and the fraction 13.5 / 24 = 0.5625. Both fit a double exactly, so the
// tests can compare dates with plain equality after a round trip.
const TDateTime SomeDateTime = EncodeDate(2026, 12, 14) + 0.5625;  // 13:30

// ---------------------------------------------------------------- golden bytes

TEST(ParamStream, WritesEachValueKindAsItsGoldenBytes)
{
    // The hex shows the low byte first. Some kinds change on the way: a Boolean takes 4 bytes, a
    // single is widened to an 8-byte double though its code stays 4, and the 8-bit string E9 is
    // stored as UTF-8, C3 A9, with a count of 2. Currency is an integer of ten-thousandths: 12.5
    // is 125000, or 0x1E848.
    const struct {
        const char* Name;
        std::function<void(TParamStream&)> Write;
        const char* Hex;
    } Cases[] = {
        {"Integer -2", [](TParamStream& S) { S.WriteInteger(-2); }, "FE FF FF FF"},
        {"Cardinal", [](TParamStream& S) { S.WriteCardinal(0xFFFFFFFFu); }, "FF FF FF FF"},
        {"session id", [](TParamStream& S) { S.WriteSessionID(0x01020304u); }, "04 03 02 01"},
        {"Int64",
         [](TParamStream& S) {
             // ProcessInt64 takes its value by reference for both directions, so even a write
             // needs a variable.
             std::uint64_t V = 0x0102030405060708ull;
             TIpcReadWriteUtils::ProcessInt64(nullptr, V, tsoWrite, S, false);
         },
         "08 07 06 05 04 03 02 01"},
        {"Double 1.5", [](TParamStream& S) { S.WriteDouble(1.5); }, "00 00 00 00 00 00 F8 3F"},
        {"Extended 1.5", [](TParamStream& S) { S.WriteExtended(1.5); }, "00 00 00 00 00 00 F8 3F"},
        {"DateTime", [](TParamStream& S) { S.WriteDateTime(SomeDateTime); }, "00 00 00 00 52 A4 E6 40"},
        {"Currency 12.5", [](TParamStream& S) { S.WriteCurrency(Currency::FromUnits(125000)); },
         "48 E8 01 00 00 00 00 00"},
        {"Boolean true", [](TParamStream& S) { S.WriteBoolean(true); }, "01 00 00 00"},
        {"Boolean false", [](TParamStream& S) { S.WriteBoolean(false); }, "00 00 00 00"},
        {"String", [](TParamStream& S) { S.WriteString("\xC3\xA9t\xC3\xA9"); }, "05 00 00 00 C3 A9 74 C3 A9"},
        {"empty String", [](TParamStream& S) { S.WriteString(""); }, "00 00 00 00"},
        {"AnsiString", [](TParamStream& S) { S.WriteAnsiString("\xE9"); }, "01 00 00 00 E9"},
        {"Strings",
         [](TParamStream& S) {
             // The list is stored as the number of lines, then each line with its own byte count:
             // 2, then 1 and "a", then 2 and "bc".
             TStringList L;
             L.Add("a");
             L.Add("bc");
             S.WriteStrings(L);
         },
         "02 00 00 00 01 00 00 00 61 02 00 00 00 62 63"},
        {"Variant double", [](TParamStream& S) { S.WriteVariant(Variant(1.5)); },
         "05 00 00 00 00 00 00 00 00 00 F8 3F"},
        {"Variant single", [](TParamStream& S) { S.WriteVariant(Variant(1.5f)); },
         "04 00 00 00 00 00 00 00 00 00 F8 3F"},
        {"Variant wide string", [](TParamStream& S) { S.WriteVariant(Variant::FromOleStr("ab")); },
         "08 00 00 00 02 00 00 00 61 62"},
        {"Variant 8-bit string", [](TParamStream& S) { S.WriteVariant(Variant::FromAnsiBytes("\xE9")); },
         "00 01 00 00 02 00 00 00 C3 A9"},
        {"Variant string", [](TParamStream& S) { S.WriteVariant(Variant("ab")); }, "02 01 00 00 02 00 00 00 61 62"},
        {"Variant Boolean", [](TParamStream& S) { S.WriteVariant(Variant(true)); }, "0B 00 00 00 01 00 00 00"},
        {"Variant empty", [](TParamStream& S) { S.WriteVariant(Variant()); }, "00 00 00 00"},
        {"Variant null", [](TParamStream& S) { S.WriteVariant(Variant::Null()); }, "01 00 00 00"},
        {"Variant byte", [](TParamStream& S) { S.WriteVariant(Variant(static_cast<unsigned char>(200))); },
         "11 00 00 00 C8 00 00 00"},
        {"Variant currency", [](TParamStream& S) { S.WriteVariant(Variant(Currency::FromUnits(125000))); },
         "06 00 00 00 48 E8 01 00 00 00 00 00"},
        {"Variant date", [](TParamStream& S) { S.WriteVariant(Variant::FromDate(SomeDateTime)); },
         "07 00 00 00 00 00 00 00 52 A4 E6 40"},
        {"variant array 1..3",
         [](TParamStream& S) {
             // The low bound is 1 rather than 0 to show that both bounds are stored. The bytes are
             // the number of dimensions, the low bound 1, the high bound 3, then each element as a
             // variant with its type code.
             Variant A = VarArrayCreate({1, 3}, varVariant);
             VarArrayPut(A, Variant(7), {1});
             VarArrayPut(A, Variant("x"), {2});
             VarArrayPut(A, Variant(false), {3});
             S.WriteVarArray(A);
         },
         "01 00 00 00 01 00 00 00 03 00 00 00 03 00 00 00 07 00 00 00 02 01 00 00 01 00 00 00 78 "
         "0B 00 00 00 00 00 00 00"},
        {"no stream", [](TParamStream& S) { S.WriteStream(nullptr); }, "00 00 00 00"},
        {"stream",
         [](TParamStream& S) {
             TMemoryStream Source;
             Fill(Source, "abc");
             // The position is set near the end to show that WriteStream ignores it: 3 bytes are
             // expected, not the one that is left.
             Source.SetPosition(2);
             S.WriteStream(&Source);
         },
         "03 00 00 00 61 62 63"},
    };
    for (const auto& C : Cases) {
        // Names the case in a failure message, as the comparison alone would show only two hex
        // strings.
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(ToHex(Written(C.Write)), C.Hex);
    }
}

// Reads from literal bytes instead of a writer's output, so a change made to both sides alike
// still fails here.
TEST(ParamStream, ReadsEachValueKindFromItsGoldenBytes)
{
    TFilled Integer(FromHex("FE FF FF FF"));
    EXPECT_EQ(Integer.ReadInteger(), -2);
    TFilled Cardinal(FromHex("FF FF FF FF"));
    EXPECT_EQ(Cardinal.ReadCardinal(), 0xFFFFFFFFu);
    TFilled Int64(FromHex("08 07 06 05 04 03 02 01"));
    std::uint64_t Big = 0;
    // Reads with the network flag set, while the golden write passed false; the bytes are the same
    // for both.
    TIpcReadWriteUtils::ProcessInt64(nullptr, Big, tsoRead, Int64, true);
    EXPECT_EQ(Big, 0x0102030405060708ull);
    TFilled Double(FromHex("00 00 00 00 00 00 F8 3F"));
    EXPECT_EQ(Double.ReadDouble(), 1.5);
    TFilled When(FromHex("00 00 00 00 52 A4 E6 40"));
    EXPECT_EQ(When.ReadDateTime(), SomeDateTime);
    TFilled Amount(FromHex("48 E8 01 00 00 00 00 00"));
    EXPECT_EQ(Amount.ReadCurrency(), Currency::FromUnits(125000));
    // The count is in bytes, not characters: the three characters of this text take 5 bytes.
    TFilled Text(FromHex("05 00 00 00 C3 A9 74 C3 A9"));
    EXPECT_EQ(Text.ReadString(), "\xC3\xA9t\xC3\xA9");
    EXPECT_TRUE(Text.AtEnd());
    TFilled Empty(FromHex("00 00 00 00"));
    EXPECT_EQ(Empty.ReadString(), "");

    // The bytes of an AnsiString come back as they are, and the next value
    // starts right after them.
    TFilled Ansi(FromHex("02 00 00 00 E9 00 2A 00 00 00"));
    // The length is given explicitly because a plain literal would end at the zero byte, which
    // here belongs to the value.
    EXPECT_EQ(Ansi.ReadAnsiString(), std::string("\xE9\0", 2));
    EXPECT_EQ(Ansi.ReadInteger(), 42);

    TFilled Lines(FromHex("02 00 00 00 01 00 00 00 61 02 00 00 00 62 63"));
    TStringList List;
    // This line must be gone after the read: ReadStrings replaces the content of the list and does
    // not append to it.
    List.Add("old");
    Lines.ReadStrings(&List);
    ASSERT_EQ(List.Count(), 2);
    EXPECT_EQ(List.Strings(0), "a");
    EXPECT_EQ(List.Strings(1), "bc");
    // Without a list the lines are skipped.
    Lines.SetPosition(0);
    Lines.ReadStrings(nullptr);
    EXPECT_TRUE(Lines.AtEnd());

    TFilled NoStream(FromHex("00 00 00 00"));
    // A stored length of 0 comes back as a null pointer, not as an empty stream, so callers have
    // to test the result before using it.
    EXPECT_EQ(NoStream.ReadStream(), nullptr);
    EXPECT_TRUE(NoStream.AtEnd());
}

TEST(ParamStream, ReadsBooleanTrueOnlyForOne)
{
    // ReadBoolean compares with exactly 1, so 2 and -1 are false. This differs from a Boolean
    // inside a variant, where 2 reads as true.
    const struct { const char* Hex; bool Value; } Cases[] = {
        {"01 00 00 00", true}, {"00 00 00 00", false}, {"02 00 00 00", false}, {"FF FF FF FF", false}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Hex);
        TFilled S(FromHex(C.Hex));
        EXPECT_EQ(S.ReadBoolean(), C.Value);
    }
}

TEST(ParamStream, ReadsVariantsAsTheirReadBackTypes)
{
    // Type is the type after reading, which often differs from the code in the first 4 bytes: the
    // small integer kinds all come back as varInteger, a single as varDouble, and the three string
    // kinds as varUString.
    const struct {
        const char* Name;
        const char* Hex;
        TVarType Type;
        Variant Value;
    } Cases[] = {
        {"empty", "00 00 00 00", varEmpty, Variant()},
        {"null", "01 00 00 00", varNull, Variant::Null()},
        {"smallint", "02 00 00 00 FE FF FF FF", varInteger, Variant(-2)},
        {"integer", "03 00 00 00 07 00 00 00", varInteger, Variant(7)},
        {"shortint", "10 00 00 00 05 00 00 00", varInteger, Variant(5)},
        {"byte", "11 00 00 00 C8 00 00 00", varInteger, Variant(200)},
        // The wire holds 4 bytes: an unsigned value above 2^31 - 1 comes back negative.
        {"longword", "13 00 00 00 00 5E D0 B2", varInteger, Variant(-1294967296)},
        {"single", "04 00 00 00 00 00 00 00 00 00 F8 3F", varDouble, Variant(1.5)},
        {"double", "05 00 00 00 00 00 00 00 00 00 F8 3F", varDouble, Variant(1.5)},
        {"currency", "06 00 00 00 48 E8 01 00 00 00 00 00", varCurrency, Variant(Currency::FromUnits(125000))},
        {"date", "07 00 00 00 00 00 00 00 52 A4 E6 40", varDate, Variant::FromDate(SomeDateTime)},
        {"wide string", "08 00 00 00 02 00 00 00 61 62", varUString, Variant("ab")},
        {"8-bit string", "00 01 00 00 02 00 00 00 C3 A9", varUString, Variant("\xC3\xA9")},
        {"string", "02 01 00 00 02 00 00 00 61 62", varUString, Variant("ab")},
        // Inside a variant any non-zero Integer is true.
        {"Boolean 2", "0B 00 00 00 02 00 00 00", varBoolean, Variant(true)},
        {"Boolean 0", "0B 00 00 00 00 00 00 00", varBoolean, Variant(false)},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TFilled S(FromHex(C.Hex));
        const Variant V = S.ReadVariant();
        EXPECT_EQ(V.VarType(), C.Type);
        EXPECT_TRUE(S.AtEnd());
        // These two have no value after the type code, so the type and the end of the stream prove
        // all there is.
        if (C.Type == varEmpty || C.Type == varNull)
            continue;
        EXPECT_TRUE(V == C.Value);
    }
    // A single written is a double read.
    TFilled Single(Written([](TParamStream& S) { S.WriteVariant(Variant(1.25f)); }));
    // 1.25 is exact in a single as well as in a double, so widening leaves it unchanged and
    // equality is a fair test.
    const Variant V = Single.ReadVariant();
    EXPECT_EQ(V.VarType(), varDouble);
    EXPECT_EQ(V.AsDouble(), 1.25);
}

TEST(ParamStream, ReadsAVariantArrayWithItsBounds)
{
    // After the dimension count and the bounds 1 and 3 come three variants: integer 7, string "x"
    // and Boolean 1.
    TFilled S(FromHex("01 00 00 00 01 00 00 00 03 00 00 00 03 00 00 00 07 00 00 00 02 01 00 00 01 00 00 00 78 "
                      "0B 00 00 00 01 00 00 00"));
    const Variant A = S.ReadVarArray();
    ASSERT_TRUE(VarIsArray(A));
    EXPECT_EQ(VarArrayDimCount(A), 1);
    EXPECT_EQ(VarArrayLowBound(A, 1), 1);
    EXPECT_EQ(VarArrayHighBound(A, 1), 3);
    EXPECT_EQ(VarArrayGet(A, {1}).AsInteger(), 7);
    EXPECT_EQ(VarArrayGet(A, {2}).AsString(), "x");
    EXPECT_TRUE(VarArrayGet(A, {3}).AsBoolean());
    EXPECT_TRUE(S.AtEnd());

    // No elements: the high bound one below the low one.
    TFilled Empty(FromHex("01 00 00 00 05 00 00 00 04 00 00 00"));
    const Variant E = Empty.ReadVarArray();
    EXPECT_EQ(VarArrayLowBound(E, 1), 5);
    EXPECT_EQ(VarArrayHighBound(E, 1), 4);
}

// ---------------------------------------------------------------- round trips

TEST(ParamStream, EveryWriterRoundTripsThroughItsReader)
{
    // One stream carries the values one after another, so a reader that takes a byte too many or
    // too few spoils the values after it. The reads below must keep the order of these writes.
    TParamStream S(true);
    S.WriteInteger(INT32_MIN);
    S.WriteCardinal(0x80000000u);
    S.WriteSessionID(123456789u);
    std::uint64_t Big = UINT64_MAX;
    TIpcReadWriteUtils::ProcessInt64(nullptr, Big, tsoWrite, S, true);
    // Negative zero equals zero in a comparison, which is why the read below also checks the sign
    // bit.
    S.WriteExtended(-0.0);
    S.WriteDouble(std::numeric_limits<double>::infinity());
    S.WriteCurrency(MinCurrency);
    S.WriteDateTime(SomeDateTime);
    // Mixes a three-byte character, a line break and a control character, to show that the text is
    // neither normalized nor cut.
    S.WriteString("ligne \xE2\x82\xAC\r\n\x01 fin");
    // Starts with a zero byte and contains bytes that are not valid UTF-8; an AnsiString must
    // carry them unconverted.
    S.WriteAnsiString(std::string("\x00\xFF\x80", 3));
    S.WriteBoolean(true);
    TStringList Lines;
    Lines.Add("");
    Lines.Add("deux \xC3\xA9");
    S.WriteStrings(Lines);
    // A short is written with its own type code but read back as varInteger, so the checks below
    // test the type and the value separately.
    S.WriteVariant(Variant(static_cast<short>(-300)));
    S.WriteVarArray(VarArrayOf({Variant(1.5), Variant::Null(), Variant("t")}));
    TMemoryStream Payload;
    Fill(Payload, std::string("\x00\x01\x02", 3));
    // Three copies, one for each read below: into an existing stream, as a returned stream, and a
    // last one read for its size.
    S.WriteStream(&Payload);
    S.WriteStream(&Payload);
    S.WriteStream(&Payload);

    S.SetPosition(0);
    EXPECT_EQ(S.ReadInteger(), INT32_MIN);
    EXPECT_EQ(S.ReadCardinal(), 0x80000000u);
    EXPECT_EQ(S.ReadSessionID(), 123456789u);
    // Cleared so that the comparison cannot pass on the value left over from the write.
    Big = 0;
    TIpcReadWriteUtils::ProcessInt64(nullptr, Big, tsoRead, S, true);
    EXPECT_EQ(Big, UINT64_MAX);
    const double NegativeZero = S.ReadExtended();
    EXPECT_TRUE(NegativeZero == 0 && std::signbit(NegativeZero));
    EXPECT_EQ(S.ReadDouble(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(S.ReadCurrency(), MinCurrency);
    EXPECT_EQ(S.ReadDateTime(), SomeDateTime);
    EXPECT_EQ(S.ReadString(), "ligne \xE2\x82\xAC\r\n\x01 fin");
    EXPECT_EQ(S.ReadAnsiString(), std::string("\x00\xFF\x80", 3));
    EXPECT_TRUE(S.ReadBoolean());
    TStringList Back;
    S.ReadStrings(&Back);
    EXPECT_EQ(Back.Text(), Lines.Text());
    const Variant Small = S.ReadVariant();
    EXPECT_EQ(Small.VarType(), varInteger);
    EXPECT_EQ(Small.AsInteger(), -300);
    const Variant A = S.ReadVarArray();
    // VarArrayOf numbers its elements from 0, so three elements give the bounds 0 and 2.
    EXPECT_EQ(VarArrayLowBound(A, 1), 0);
    EXPECT_EQ(VarArrayHighBound(A, 1), 2);
    EXPECT_EQ(VarArrayGet(A, {0}).AsDouble(), 1.5);
    EXPECT_TRUE(VarArrayGet(A, {1}).IsNull());
    EXPECT_EQ(VarArrayGet(A, {2}).AsString(), "t");

    // Into holds "xyz" at position 1. The three payload bytes overwrite "y" and "z" and extend the
    // stream by one, which gives "x" followed by 00 01 02.
    TMemoryStream Into;
    Fill(Into, "xyz");
    Into.SetPosition(1);
    S.ReadStream(Into);  // written at Into's position, then back to 0
    EXPECT_EQ(Contents(Into), std::string("x\x00\x01\x02", 4));
    EXPECT_EQ(Into.Position(), 0);
    const auto Copy = S.ReadStream();
    ASSERT_NE(Copy, nullptr);
    EXPECT_EQ(Contents(*Copy), std::string("\x00\x01\x02", 3));
    EXPECT_EQ(Copy->Position(), 0);
    // A stored length of 0 leaves the destination alone, its position included, whereas a payload
    // with bytes in it moves the position back to 0.
    TMemoryStream Untouched;
    TFilled ZeroLength(FromHex("00 00 00 00"));
    Fill(Untouched, "keep");
    Untouched.SetPosition(2);
    ZeroLength.ReadStream(Untouched);
    EXPECT_EQ(Contents(Untouched), "keep");
    EXPECT_EQ(Untouched.Position(), 2);
    EXPECT_EQ(S.ReadStream()->Size(), 3);
    // The writes are used up exactly, so no reader above left bytes behind or took too many.
    EXPECT_EQ(S.Position(), S.Size());
}

// The flag is only reported back by Network(). Both ends can therefore read each other's streams
// whatever value each one was built with.
TEST(ParamStream, TheNetworkFlagChangesNoByte)
{
    TParamStream Local(false), Network(true);
    EXPECT_FALSE(Local.Network());
    EXPECT_TRUE(Network.Network());
    for (TParamStream* S : {&Local, &Network}) {
        S->WriteString("a");
        S->WriteVariant(Variant(2.5));
    }
    EXPECT_EQ(Contents(Local), Contents(Network));
}

TEST(ParamStream, ProcessRoutinesWriteAndReadInPlace)
{
    // A plain memory stream is enough here: the Process routines do not need a TParamStream.
    TMemoryStream S;
    std::int32_t I = -5;
    std::uint32_t C = 9;
    std::string Text = "\xC3\xA9";
    TIpcReadWriteUtils::ProcessInteger(nullptr, I, tsoWrite, S, false);
    TIpcReadWriteUtils::ProcessCardinal(nullptr, C, tsoWrite, S, true);
    TIpcReadWriteUtils::ProcessString(nullptr, Text, tsoWrite, S, false);
    EXPECT_EQ(ToHex(Contents(S)), "FB FF FF FF 09 00 00 00 02 00 00 00 C3 A9");
    S.SetPosition(0);
    // Reset between the two passes, so that the values checked below can only come from the
    // stream.
    I = 0, C = 0, Text.clear();
    TIpcReadWriteUtils::ProcessInteger(nullptr, I, tsoRead, S, false);
    TIpcReadWriteUtils::ProcessCardinal(nullptr, C, tsoRead, S, true);
    TIpcReadWriteUtils::ProcessString(nullptr, Text, tsoRead, S, false);
    EXPECT_EQ(I, -5);
    EXPECT_EQ(C, 9u);
    EXPECT_EQ(Text, "\xC3\xA9");
}

TEST(ParamStream, MalformedUtf8InAStringBecomesReplacementCharacters)
{
    // FF cannot occur in UTF-8. Reading replaces it with U+FFFD, which takes three bytes, so 3
    // stored bytes give a string of 5.
    TFilled S(FromHex("03 00 00 00 61 FF 62"));
    // The literal is split because "b" is a hex digit and would otherwise be taken into the escape
    // before it.
    EXPECT_EQ(S.ReadString(), "a\xEF\xBF\xBD" "b");
}

// ---------------------------------------------------------------- XML documents

// A temporary folder holding the secure document key.
class ParamStreamXml : public testing::Test
{
protected:
    // Runs before each test, so the key file exists and the variable names it before a secure
    // document is saved or loaded.
    void SetUp() override
    {
        const std::string Key = Dir.File("document.key");
        // The temporary stream closes the file at the end of the statement, so the key is
        // completely written before the mode is changed and the path is published.
        std::ofstream(Key) << "0123456789ABCDEFfedcba9876543210\n";
        chmod(Key.c_str(), 0600);
        setenv("MONITEUR_DOCUMENT_KEY_FILE", Key.c_str(), 1);
    }
    // Runs while Dir still exists; without it the variable would go on naming a file in a folder
    // that has been removed.
    void TearDown() override { unsetenv("MONITEUR_DOCUMENT_KEY_FILE"); }

    // Each call gives an independent document, so flags set on one do not reach another.
    static TxmlPtr<TxmlDocument> Parsed(std::string_view Xml)
    {
        TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
        LoadfromString(*Doc, Xml);
        return Doc;
    }

    // A member rather than a local of SetUp, because the key file has to stay in place while the
    // test body runs.
    TTempFolder Dir;
};

// The quotation marks take two bytes each in UTF-8, so a count of characters instead of bytes
// would not match the stored size.
const char* const SampleXml =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><tasks><task id=\"1\">Relances \xC2\xAB clients \xC2\xBB</task>"
    "<task id=\"2\"/></tasks>";

TEST_F(ParamStreamXml, WritesADocumentWithItsByteCountAndReadsItBackInEveryStoredForm)
{
    const auto Source = Parsed(SampleXml);
    // Taken before the flags are changed, so each stored form is compared with the same plain
    // text.
    const std::string Expected = SaveToString(*Source);
    const struct { const char* Name; bool Secure, Compressed; } Cases[] = {
        {"plain", false, false}, {"compressed", false, true}, {"secure", true, false}, {"both", true, true}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Both flags are set in each round, since Source is shared and would otherwise keep the
        // form of the round before.
        Source->SetisSecure(C.Secure);
        Source->SetisCompressed(C.Compressed);
        TParamStream S(true);
        // The integers around the document act as guards: 77 puts its count at offset 4, and 88 is
        // found again only if the load stops exactly where the document ends.
        S.WriteInteger(77);
        S.WriteXMLDocument(*Source);
        S.WriteInteger(88);

        // The placeholder holds the number of bytes of the stored form.
        const auto Stored = SaveToStream(*Source);
        S.SetPosition(4);
        EXPECT_EQ(S.ReadCardinal(), static_cast<std::uint32_t>(Stored->Size()));
        // The integer before, the document's count, the stored bytes and the integer after.
        EXPECT_EQ(S.Size(), 4 + 4 + Stored->Size() + 4);

        S.SetPosition(0);
        EXPECT_EQ(S.ReadInteger(), 77);
        // The target is not told which form to expect. The reader works it out from the stored
        // bytes and sets the secure flag itself.
        TxmlPtr<TxmlDocument> Target(new TxmlDocument(nullptr));
        S.ReadXMLDocument(*Target);
        EXPECT_EQ(SaveToString(*Target), Expected);
        EXPECT_EQ(Target->isSecure(), C.Secure);
        EXPECT_EQ(S.ReadInteger(), 88);
    }
}

TEST_F(ParamStreamXml, WritingADocumentInTheMiddleLeavesThePositionAtTheEnd)
{
    const auto Source = Parsed(SampleXml);
    TParamStream S(false);
    S.WriteString("abcdefghijklmnopqrstuvwxyz");
    // The string takes 4 + 26 = 30 bytes, and the longer document written over it runs past them.
    // The count lies at the front, so a writer that stayed there after filling it in would leave
    // the position wrong for the next value.
    S.SetPosition(0);
    S.WriteXMLDocument(*Source);
    EXPECT_EQ(S.Position(), S.Size());
}

TEST_F(ParamStreamXml, RoundTripsTheXmlText)
{
    const auto Source = Parsed(SampleXml);
    TParamStream S(false);
    S.WriteXMLString(*Source);
    S.SetPosition(0);
    // The XML text is stored as an ordinary String, so ReadString can read it without the document
    // reader.
    EXPECT_EQ(S.ReadString(), SaveToString(*Source));
    S.SetPosition(0);
    TxmlPtr<TxmlDocument> Target(new TxmlDocument(nullptr));
    S.ReadXMLString(*Target);
    EXPECT_EQ(SaveToString(*Target), SaveToString(*Source));
}

// ---------------------------------------------------------------- errors

TEST(ParamStreamErrors, RefusesAStringAboveTheSizeLimitJustAfterTheCount)
{
    TFilled S(FromHex("01 00 80 0C"));  // 209,715,201
    ExpectRaises([&] { S.ReadString(); }, "Exception", "String Size excced");
    EXPECT_EQ(S.Position(), 4);
}

TEST(ParamStreamErrors, RefusesAStringCountPastTheEndWithoutAllocatingIt)
{
    // The first count equals the limit and so passes the size check; it must then fail because
    // only 3 bytes follow.
    const struct { const char* Name; std::string Bytes; } Cases[] = {
        {"limit in a short stream", FromHex("00 00 80 0C 61 62 63")},  // 209,715,200
        {"one byte missing", FromHex("04 00 00 00 61 62 63")},
        {"nothing after the count", FromHex("7F 00 00 00")},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TFilled S(C.Bytes);
        ExpectReadError([&] { S.ReadString(); });
    }
    // A negative count still reads as the empty string.
    TFilled Negative(FromHex("FF FF FF FF 2A 00 00 00"));
    EXPECT_EQ(Negative.ReadString(), "");
    EXPECT_EQ(Negative.ReadInteger(), 42);
}

TEST(ParamStreamErrors, RefusesAValueCutShort)
{
    // Each input ends inside the value: 7 of 8 bytes for the Int64, none at all for the Cardinal.
    // In the variant case the type code is complete and 1 of the 8 bytes of the double is there.
    const struct { const char* Name; std::function<void(TParamStream&)> Read; const char* Hex; } Cases[] = {
        {"Integer", [](TParamStream& S) { S.ReadInteger(); }, "01 02 03"},
        {"Cardinal", [](TParamStream& S) { S.ReadCardinal(); }, ""},
        {"Int64",
         [](TParamStream& S) {
             std::uint64_t V = 0;
             TIpcReadWriteUtils::ProcessInt64(nullptr, V, tsoRead, S, true);
         },
         "01 02 03 04 05 06 07"},
        {"Double", [](TParamStream& S) { S.ReadDouble(); }, "01 02 03 04"},
        {"DateTime", [](TParamStream& S) { S.ReadDateTime(); }, "01"},
        {"Currency", [](TParamStream& S) { S.ReadCurrency(); }, "01"},
        {"Boolean", [](TParamStream& S) { S.ReadBoolean(); }, "01 00"},
        {"Variant double", [](TParamStream& S) { S.ReadVariant(); }, "05 00 00 00 00"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TFilled S(FromHex(C.Hex));
        ExpectReadError([&] { C.Read(S); });
    }
}

// Each count checked against the bytes that remain before anything is sized by it.
TEST(ParamStreamErrors, RefusesEveryCountThatCannotFit)
{
    // A line needs at least its 4-byte count, so 2 lines need 8 bytes and are refused when 7
    // remain. The whole-range array would have 2^32 elements, a number that wraps to 0 in 32 bits,
    // and bounds 5 to 3 would give -1. The document's count is 0xFFFFFFFF with 4 bytes behind it.
    const struct { const char* Name; std::function<void(TParamStream&)> Read; const char* Hex; } Cases[] = {
        {"AnsiString", [](TParamStream& S) { S.ReadAnsiString(); }, "FF FF FF 7F 61"},
        {"AnsiString by one", [](TParamStream& S) { S.ReadAnsiString(); }, "02 00 00 00 61"},
        {"Strings", [](TParamStream& S) { S.ReadStrings(nullptr); }, "00 00 00 0C 00 00 00 00"},
        {"Strings by one", [](TParamStream& S) { S.ReadStrings(nullptr); }, "02 00 00 00 00 00 00 00 00 00 00"},
        {"array elements", [](TParamStream& S) { S.ReadVarArray(); }, "01 00 00 00 01 00 00 00 FF FF FF 7F 00 00 00 00"},
        {"array of the whole range", [](TParamStream& S) { S.ReadVarArray(); },
         "01 00 00 00 00 00 00 80 FF FF FF 7F"},
        {"array bounds reversed", [](TParamStream& S) { S.ReadVarArray(); }, "01 00 00 00 05 00 00 00 03 00 00 00"},
        {"XML document", [](TParamStream& S) {
             TxmlPtr<TxmlDocument> D(new TxmlDocument(nullptr));
             S.ReadXMLDocument(*D);
         }, "FF FF FF FF 3C 61 2F 3E"},
        {"stream into", [](TParamStream& S) {
             TMemoryStream Dest;
             S.ReadStream(Dest);
         }, "00 00 00 80 01"},
        {"stream", [](TParamStream& S) { S.ReadStream(); }, "FF FF FF 7F 01"},
        {"stream by one", [](TParamStream& S) { S.ReadStream(); }, "02 00 00 00 01"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TFilled S(FromHex(C.Hex));
        ExpectReadError([&] { C.Read(S); });
    }
    // The list is left as it was when its count is refused.
    TStringList List;
    // Three lines need at least 12 bytes and 4 remain. The check has to come before the list is
    // cleared, or the old line would be lost.
    List.Add("kept");
    TFilled Lines(FromHex("03 00 00 00 00 00 00 00"));
    ExpectReadError([&] { Lines.ReadStrings(&List); });
    EXPECT_EQ(List.Count(), 1);
}

TEST(ParamStreamErrors, ReadsAnArrayAtTheLowestBound)
{
    // Both bounds are the lowest 32-bit integer, which makes one element. It guards the size and
    // index arithmetic at the edge of the range, where negating or decrementing a bound would
    // overflow.
    TFilled S(FromHex("01 00 00 00 00 00 00 80 00 00 00 80 03 00 00 00 09 00 00 00"));
    const Variant A = S.ReadVarArray();
    EXPECT_EQ(VarArrayLowBound(A, 1), INT_MIN);
    EXPECT_EQ(VarArrayGet(A, {INT_MIN}).AsInteger(), 9);
}

TEST(ParamStreamErrors, NamesTheRefusedVariantsAndArrays)
{
    TFilled Int64(FromHex("14 00 00 00 00 00 00 00"));
    ExpectRaises([&] { Int64.ReadVariant(); }, "Exception", "TParamStream.ReadVariant Unsupported variant type 20");
    // 0x200C is 8204: the array flag 0x2000 plus 12, the code of a variant element. Arrays are
    // read by ReadVarArray, not as a value inside ReadVariant.
    TFilled Array(FromHex("0C 20 00 00"));
    ExpectRaises([&] { Array.ReadVariant(); }, "Exception", "TParamStream.ReadVariant Unsupported variant type 8204");

    TParamStream S(false);
    // A value that is not an array gets the same message as an array with two dimensions.
    ExpectRaises([&] { S.WriteVarArray(Variant(3)); }, "Exception", "Only varArray of 1 dimension can be marshalled");
    ExpectRaises([&] { S.WriteVarArray(VarArrayCreate({0, 1, 0, 1}, varVariant)); }, "Exception",
                 "Only varArray of 1 dimension can be marshalled");
    // Both refusals come before the first write, so the stream holds no half-written array.
    EXPECT_EQ(S.Size(), 0);

    // The leading 2 is the number of dimensions; the read is refused on it although a pair of
    // bounds follows.
    TFilled TwoDimensions(FromHex("02 00 00 00 00 00 00 00 01 00 00 00"));
    ExpectRaises([&] { TwoDimensions.ReadVarArray(); }, "Exception",
                 "TParamStream.ReadVarArray Only array of 1 dimension allowed");
}

// Small values on the wire become strings and variants many times their
// size: a list is refused once what it took passes the reply budget.
TEST(ParamStreamErrors, RefusesAListPastTheReplyBudgetAndReadsOneWithin)
{
    // Must live through the loop below, as the small budget applies only while it is in scope.
    const TReplyBudgetScope Budget(1);
    const std::string Refused = "Les valeurs de la réponse dépassent 1 Mio de mémoire.";
    // Builds the stored form of a list of equal lines; each takes 4 bytes plus its text, so 8,000
    // lines of 100 characters make 832,004 bytes.
    const auto Lines = [](int Count, std::string_view Line) {
        TParamStream S(false);
        TStringList List;
        for (int I = 0; I < Count; ++I)
            List.Add(Line);
        S.WriteStrings(List);
        S.SetPosition(0);
        return Contents(S);
    };
    // Builds the stored form of an array of equal strings. Each element takes 8 bytes, the type
    // code and the count, before its text.
    const auto Texts = [](int Count, std::string_view Text) {
        Variant A = VarArrayCreate({0, Count - 1}, varVariant);
        for (int I = 0; I < Count; ++I)
            VarArrayPut(A, Variant(std::string(Text)), {I});
        TParamStream S(false);
        S.WriteVarArray(A);
        return Contents(S);
    };
    const std::string Long(100, 'x');
    // Three of the four refused inputs are smaller than 1 MiB on the wire, the empty texts for
    // instance at 100,000 * 8 + 12 = 800,012 bytes. The budget must therefore count the memory
    // taken, not the bytes read. The last case passes after four refusals, so refused reads use up
    // nothing for later ones.
    const struct { const char* Name; std::string Bytes; bool Array; bool Passes; } Cases[] = {
        {"empty lines", Lines(40'000, ""), false, false},  // 160 KB of counts
        {"long lines", Lines(8'000, Long), false, false},
        {"lines within", Lines(1'000, Long), false, true},
        {"empty texts", Texts(100'000, ""), true, false},
        {"long texts", Texts(10'000, Long), true, false},
        {"texts within", Texts(1'000, Long), true, true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TFilled S(C.Bytes);
        TStringList List;
        const auto Read = [&] {
            if (C.Array)
                S.ReadVarArray();
            else
                S.ReadStrings(&List);
        };
        if (C.Passes)
            EXPECT_NO_THROW(Read());
        else
            ExpectRaises(Read, "EReplyOverBudget", Refused);
    }
}

// A code alone cannot be read back: the writer refuses the value instead.
TEST(ParamStreamErrors, RefusesToWriteAVariantOfAnUnknownTypeAndWritesNothing)
{
    // Unlike the small integers, these kinds have no form that ReadVariant accepts, so the writer
    // names the type code and stops.
    const struct { const char* Name; Variant Value; const char* Message; } Cases[] = {
        {"Int64", Variant(5LL), "TParamStream.WriteVariant Unsupported variant type 20"},
        {"UInt64", Variant(5ULL), "TParamStream.WriteVariant Unsupported variant type 21"},
        {"word", Variant(static_cast<unsigned short>(5)), "TParamStream.WriteVariant Unsupported variant type 18"},
        {"array", VarArrayOf({Variant(1)}), "TParamStream.WriteVariant Unsupported variant type 8204"},
        {"error", Variant::FromError(3), "TParamStream.WriteVariant Unsupported variant type 10"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TParamStream S(false);
        S.WriteInteger(1);
        ExpectRaises([&] { S.WriteVariant(C.Value); }, "Exception", C.Message);
        // Only the integer written first is there; the type code of the refused value must not
        // have been written ahead of the check.
        EXPECT_EQ(S.Size(), 4);
    }
    // Inside an array the element is refused before the array is begun.
    TParamStream S(false);
    // The first element could be written and the second could not, so the elements have to be
    // checked before the dimension count goes out.
    ExpectRaises([&] { S.WriteVarArray(VarArrayOf({Variant(1), Variant(2LL)})); }, "Exception",
                 "TParamStream.WriteVariant Unsupported variant type 20");
    EXPECT_EQ(S.Size(), 0);
}

// ---------------------------------------------------------------- base64 and files

TEST(ParamStreamText, SerializesAsBase64In64CharacterLines)
{
    TParamStream Three(false);
    // The bytes 03 00 00 00 give 8 characters. A last line that is not full gets no line break.
    Three.WriteInteger(3);
    EXPECT_EQ(Three.Serialize(), "AwAAAA==");

    // 48 bytes make exactly 64 characters, one full line; the 49th byte starts a second line,
    // "AA==".
    TParamStream S49(false), S48(false);
    S49.WriteBuffer(std::string(49, '\0').data(), 49);
    S48.WriteBuffer(std::string(48, '\0').data(), 48);
    const std::string Text49 = S49.Serialize();
    ASSERT_EQ(Text49.size(), 64u + 2 + 4);
    EXPECT_EQ(Text49.substr(64, 2), "\r\n");
    EXPECT_EQ(Text49.substr(66), "AA==");
    const std::string Text48 = S48.Serialize();
    // A full line is followed by a line break even when nothing comes after it, hence 64 + 2.
    ASSERT_EQ(Text48.size(), 66u);
    EXPECT_EQ(Text48.substr(64), "\r\n");
    // The whole stream, whatever the position.
    EXPECT_EQ(S49.Position(), S49.Size());
}

TEST(ParamStreamText, UnSerializesPlainAndCompressedText)
{
    TParamStream S(false);
    S.WriteString("texte r\xC3\xA9p\xC3\xA9t\xC3\xA9 texte r\xC3\xA9p\xC3\xA9t\xC3\xA9 texte r\xC3\xA9p\xC3\xA9t\xC3\xA9");
    S.WriteInteger(-7);
    const std::string Bytes = Contents(S);

    std::string Spaced = S.Serialize();
    // The later place is filled first, so that the insertion at 3 does not shift the one at 10.
    // Decoding has to skip spaces, tabs and line breaks.
    Spaced.insert(10, " \t");
    Spaced.insert(3, "\r\n");

    TMemoryStream Source;
    Fill(Source, Bytes);
    const std::string Compressed = EncodeStreamToBase64(Source, 0, /*Compress=*/true);
    // Checks that the text really is in compressed form, which starts with these four bytes.
    // Otherwise the loop below could pass on two plain texts.
    ASSERT_EQ(FromHex("D0 DF FD 0D"), [&] {
        TMemoryStream Raw;
        Base64ToStream(Compressed, Raw, b64None);
        return Contents(Raw).substr(0, 4);
    }());

    // UnSerialize is not told which form it gets; it has to recognize the compressed one from the
    // data.
    for (const std::string& Text : {Spaced, Compressed}) {
        SCOPED_TRACE(Text);
        TParamStream Back(true);
        // Old content shows that UnSerialize replaces the stream instead of adding to it.
        Back.WriteString("old content");
        Back.UnSerialize(Text);
        EXPECT_EQ(Contents(Back), Bytes);
        EXPECT_EQ(Back.Position(), Back.Size());
    }
}

// A bomb in a parameter stream's text, or in a document it carries, is
// refused at the decompression bound with its message; the stream is left
// empty, the document as it was.
TEST(ParamStreamText, ABombIsRefusedAtTheDecompressionBound)
{
    // Lowers the decompression bound to 8 * 2^20 bytes for this test. The destructor resets it on
    // each way out, including the early return of a failed ASSERT.
    struct TBound
    {
        TBound() { SetInflateBound(std::int64_t(8) << 20); }
        ~TBound() { SetInflateBound(0); }
    } Bound;
    // The leading four bytes mark compressed data, so both readers below try to inflate what
    // follows.
    const std::string Bomb = FromHex("D0 DF FD 0D") + ZlibZeroBomb(64);
    const std::string Refused = "Les donn\u00E9es d\u00E9compress\u00E9es d\u00E9passent 8 Mo";
    TParamStream Text(false);
    Text.WriteString("old content");
    try {
        Text.UnSerialize(Base64EncodeString(Bomb));
        ADD_FAILURE() << "no exception";
    } catch (const EZDecompressionError& E) {
        EXPECT_EQ(E.Message(), Refused);
    }
    EXPECT_EQ(Text.Size(), 0);

    TParamStream Carried(false);
    // Built by hand in the document layout, a byte count and then the stored form. The count is
    // correct, so the refusal has to come from the decompression and not from the check of the
    // count.
    Carried.WriteCardinal(static_cast<std::uint32_t>(Bomb.size()));
    Carried.WriteBuffer(Bomb.data(), Bomb.size());
    Carried.SetPosition(0);
    TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
    LoadfromString(*Doc, "<kept/>");
    try {
        Carried.ReadXMLDocument(*Doc);
        ADD_FAILURE() << "no exception";
    } catch (const EZDecompressionError& E) {
        EXPECT_EQ(E.Message(), Refused);
    }
    // An ASSERT, because the next line uses the element and must not run on a null one.
    ASSERT_NE(Doc->DocumentElement(), nullptr);
    EXPECT_EQ(Doc->DocumentElement()->GetQName(), "kept");
}

TEST(ParamStreamText, SavesAndLoadsAFile)
{
    TTempFolder Dir;
    TParamStream S(false);
    S.WriteString("fichier");
    S.SaveToFileRetry(Dir.File("stream.bin"));
    TParamStream Back(false);
    // These 4 bytes must disappear: loading replaces the content.
    Back.WriteInteger(1);
    Back.LoadFromFileRetry(Dir.File("stream.bin"));
    EXPECT_EQ(Contents(Back), Contents(S));
    // Set explicitly so that the read does not depend on where loading leaves the position.
    Back.SetPosition(0);
    EXPECT_EQ(Back.ReadString(), "fichier");
    EXPECT_THROW(Back.LoadFromFileRetry(Dir.File("missing.bin")), EFOpenError);
}

// ---------------------------------------------------------------- the stand-in's own bytes

// The fixtures come from tools/testserver/paramstream.py:
//
//   w = Writer().integer(0).cardinal(2)
//   w.string("Export comptable du jour").string("ExportCompta").string("Brontel Démo & Cie").string("admin")
//   w.date_time(datetime.datetime(2026, 12, 14, 13, 30)).string("format=csv;sep=\";\"").string("ora://db1/compta")
//   w.string("{6B1E0A52-0001}").string("").string("ldap").string("admin").string("{6B1E0A52-0100}")
//   w.string("\\\\partage\\exports").integer(2).string("Tarvel")
//   w.string("Relances « clients »").string("Relances").string("Tarvel").string("dupont")
//   w.date_time(datetime.datetime(1999, 1, 1, 7, 30)).string("").string("").string("{6B1E0A52-0002}")
//   w.string("Tarvel").string("local").string("users").string("").string("").integer(-1).string("")
//   open("tasks-reply.bin", "wb").write(w.bytes())
//
//   w = Writer().integer(0).cardinal(3)
//   w.date_time(datetime.datetime(2026, 12, 14, 22, 30)).integer(0).string("TAutomateServer")
//    .string("Serveur d'automate démarré")
//   w.date_time(datetime.datetime(2026, 12, 14, 22, 30)).integer(1).string("TTaskRunner")
//    .string("Fichier « export & cie.csv » verrouillé")
//   w.date_time(datetime.datetime(2026, 12, 15, 1, 30)).integer(-1003).string("").string("")
//   open("messages-reply.bin", "wb").write(w.bytes())
const TTaskRecord FixtureTasks[] = {
    {"Export comptable du jour", "ExportCompta", "Brontel D\xC3\xA9mo & Cie", "admin",
     EncodeDate(2026, 12, 14) + 0.5625, "format=csv;sep=\";\"", "ora://db1/compta", "{6B1E0A52-0001}", "", "ldap",
     "admin", "{6B1E0A52-0100}", "\\\\partage\\exports", 2, "Tarvel"},
    {"Relances \xC2\xAB clients \xC2\xBB", "Relances", "Tarvel", "dupont", EncodeDate(1999, 1, 1) + 0.3125, "", "",
     "{6B1E0A52-0002}", "Tarvel", "local", "users", "", "", -1, ""},
};

// In the order of the stored reply. The fractions are times of day: 0.9375 is 22:30 and 0.0625 is
// 1:30, both exact in a double.
const TMessageRecord FixtureMessages[] = {
    {EncodeDate(2026, 12, 14) + 0.9375, 0, "TAutomateServer", "Serveur d'automate d\xC3\xA9marr\xC3\xA9"},
    {EncodeDate(2026, 12, 14) + 0.9375, 1, "TTaskRunner",
     "Fichier \xC2\xAB export & cie.csv \xC2\xBB verrouill\xC3\xA9"},
    {EncodeDate(2026, 12, 15) + 0.0625, -1003, "", ""},
};

// Compares member by member so that a failure names the field. A field added to TTaskRecord needs
// its own line here, or a misread value would pass.
void ExpectSameTask(const TTaskRecord& A, const TTaskRecord& B)
{
    EXPECT_EQ(A.Caption, B.Caption);
    EXPECT_EQ(A.Name, B.Name);
    EXPECT_EQ(A.Society, B.Society);
    EXPECT_EQ(A.User, B.User);
    EXPECT_EQ(A.LastExecution, B.LastExecution);
    EXPECT_EQ(A.Params, B.Params);
    EXPECT_EQ(A.DatabaseUrl, B.DatabaseUrl);
    EXPECT_EQ(A.LineOID, B.LineOID);
    EXPECT_EQ(A.ShareSociety, B.ShareSociety);
    EXPECT_EQ(A.AuthDirectory, B.AuthDirectory);
    EXPECT_EQ(A.Group, B.Group);
    EXPECT_EQ(A.GroupOID, B.GroupOID);
    EXPECT_EQ(A.PublishingPath, B.PublishingPath);
    EXPECT_EQ(A.ShareMode, B.ShareMode);
    EXPECT_EQ(A.Organization, B.Organization);
}

TEST(ParamStreamOracle, ReadsTheStandInsTaskReplyAndWritesTheSameBytes)
{
    const std::string Bytes = ReadFixture("tasks-reply.bin");
    TFilled S(Bytes);
    const auto Reply = ReadTasksReply(S);
    EXPECT_EQ(Reply.Result, 0);
    // An ASSERT, because the loop indexes FixtureTasks by the number of records read and would run
    // past its end if there were more.
    ASSERT_EQ(Reply.Records.size(), std::size(FixtureTasks));
    for (std::size_t I = 0; I < Reply.Records.size(); ++I) {
        SCOPED_TRACE(I);
        ExpectSameTask(Reply.Records[I], FixtureTasks[I]);
    }
    EXPECT_TRUE(S.AtEnd());

    // Writes the reply from the expected records, not from those just read, so the reader and the
    // writer are each checked against the stored bytes on their own.
    TParamStream Out(true);
    Out.WriteInteger(0);
    Out.WriteCardinal(static_cast<std::uint32_t>(std::size(FixtureTasks)));
    for (const auto& T : FixtureTasks)
        WriteTask(Out, T);
    EXPECT_EQ(ToHex(Contents(Out)), ToHex(Bytes));
}

TEST(ParamStreamOracle, ReadsTheStandInsMessageReplyAndWritesTheSameBytes)
{
    const std::string Bytes = ReadFixture("messages-reply.bin");
    TFilled S(Bytes);
    const auto Reply = ReadMessagesReply(S);
    EXPECT_EQ(Reply.Result, 0);
    // Stops the test on a different count, as the loop below uses the same index for both
    // sequences.
    ASSERT_EQ(Reply.Records.size(), std::size(FixtureMessages));
    for (std::size_t I = 0; I < Reply.Records.size(); ++I) {
        SCOPED_TRACE(I);
        EXPECT_EQ(Reply.Records[I].When, FixtureMessages[I].When);
        EXPECT_EQ(Reply.Records[I].Level, FixtureMessages[I].Level);
        EXPECT_EQ(Reply.Records[I].Sender, FixtureMessages[I].Sender);
        EXPECT_EQ(Reply.Records[I].Text, FixtureMessages[I].Text);
    }
    EXPECT_TRUE(S.AtEnd());

    TParamStream Out(true);
    // A successful reply starts with the result 0 and the number of records; WriteMessage adds
    // only the record itself.
    Out.WriteInteger(0);
    Out.WriteCardinal(static_cast<std::uint32_t>(std::size(FixtureMessages)));
    for (const auto& M : FixtureMessages)
        WriteMessage(Out, M);
    EXPECT_EQ(ToHex(Contents(Out)), ToHex(Bytes));
}

TEST(ParamStreamOracle, ReadsAnErrorReply)
{
    // The result is -7, which is F9 FF FF FF, and a string of 4 bytes follows. After a non-zero
    // result the reader must take the next value as the error text; read as a record count, the 4
    // would send it looking for messages or tasks that are not there.
    TFilled S(FromHex("F9 FF FF FF 04 00 00 00 70 61 6E 6E"));
    const auto Reply = ReadTasksReply(S);
    EXPECT_EQ(Reply.Result, -7);
    EXPECT_EQ(Reply.Error, "pann");
    EXPECT_TRUE(Reply.Records.empty());
}

} // namespace
