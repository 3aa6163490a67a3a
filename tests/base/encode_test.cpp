/*
 * Tests base64 coding of memory streams, with and without zlib compression, the bound on
 * decompressed size, and session ids enciphered with triple DES under a key read from a file.
 * Small helpers wrap a stream around one call, so that tables of cases can compare plain strings.
 * The cipher tests share SidKey, and the key file tests write the same bytes as hex digits and
 * expect LoadSIDKey to give them back. The decompression bound and the environment outlive a test,
 * so a scope object and a fixture put them back.
 */
#include "encode.h"

#include "uzlib.h"

#include "ustring.h"

#include "testutil.h"
#include "zlibbomb.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <zlib.h>

#include <functional>
#include <vector>

#include <sys/stat.h>

namespace {

// The session-id test key of data/make-fixtures.sh (never a real key).
const std::string SidKey = FromHex("A0A1A2A3A4A5A6A7B0B1B2B3B4B5B6B7C0C1C2C3C4C5C6C7");

// Position is where Fill leaves the stream before the encoding, which b64None takes as its
// starting point.
std::string ToBase64(std::string_view Bytes, int LineLength, Tb64Compression Mode, std::int64_t Position = 0)
{
    TMemoryStream Stream;
    Fill(Stream, Bytes, Position);
    return StreamToBase64(Stream, LineLength, Mode);
}

std::string FromBase64(std::string_view Text, Tb64Compression Mode)
{
    TMemoryStream Stream;
    Base64ToStream(Text, Stream, Mode);
    return Contents(Stream);
}

// With WithMarker true the marker is part of the bytes returned, so a caller can encode the result
// as it is.
std::string Compressed(std::string_view Bytes, bool WithMarker)
{
    TMemoryStream Source, Dest;
    Fill(Source, Bytes);
    CompressStream(Source, Dest, WithMarker);
    return Contents(Dest);
}

std::string Marker()
{
    // The length is passed because the marker is an array of bytes, not text ended by a zero.
    return std::string(reinterpret_cast<const char*>(CompressedStreamMarker.data()), CompressedStreamMarker.size());
}

TEST(Base64, EncodesWithPaddingAndLineBreaks)
{
    // A break follows a full line only, and padding counts as line content: YWJjZA== cut at 3
    // gives YWJ, jZA and ==, the unfinished last line having no break. Cut at 4, both lines are
    // full and both end with one.
    const struct { std::string_view Bytes; int LineLength; std::string_view Text; } Cases[] = {
        {"", 0, ""},
        {"a", 0, "YQ=="},
        {"ab", 0, "YWI="},
        {"abc", 0, "YWJj"},
        {"abc", 4, "YWJj\r\n"},
        {"abcdef", 4, "YWJj\r\nZGVm\r\n"},
        {"abcd", 3, "YWJ\r\njZA\r\n=="},
        {"abcd", 4, "YWJj\r\nZA==\r\n"},
        {"\xFB\xFF\xBF", 0, "+/+/"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(ToBase64(C.Bytes, C.LineLength, b64None), C.Text);
    }
    EXPECT_EQ(Base64EncodeString("ab"), "YWI=");
    EXPECT_EQ(Base64EncodeString("\xFB\xFF\xBF"), "+/+/");
}

TEST(Base64, UncompressedEncodingStartsAtThePosition)
{
    EXPECT_EQ(ToBase64("xyzabc", 0, b64None, 3), "YWJj");
    TMemoryStream Stream;
    Fill(Stream, "xyzabc", 3);
    EXPECT_EQ(EncodeStreamToBase64(Stream, 0, false), "YWJj");
}

TEST(Base64, LongInputIsOneContinuousEncoding)
{
    // Longer than one 8192-byte piece, whose size is not a multiple of 3.
    std::string Bytes(20000, '\0');
    // The value wraps at 256 in the char; as 31 is odd, any 256 bytes in a row hold all the byte
    // values.
    for (std::size_t I = 0; I < Bytes.size(); ++I)
        Bytes[I] = static_cast<char>(I * 31 + 7);
    // 20000 bytes give 26668 characters: 350 full lines of 76 and one of 68. That last line is not
    // full, so no break follows it and the padding is the very end of the text.
    const std::string Text = ToBase64(Bytes, 76, b64None);
    // One "=" for the 2 bytes of the last group, and none where a piece ends.
    EXPECT_EQ(Text.find('='), Text.size() - 1);
    EXPECT_EQ(FromBase64(Text, b64None), Bytes);
}

TEST(Base64, DecodingSkipsBlanksAndPadding)
{
    // Padding is skipped wherever it stands, even in front, and does not end the text. In YWJjZ
    // the fifth character brings only 6 bits, too few for a byte.
    const struct { std::string_view Text, Bytes; } Cases[] = {
        {"YWJj", "abc"},
        {"YW Jj\r\n\tZA==", "abcd"},
        {"=Y=W=J=j=", "abc"},
        {"YWJjZ", "abc"},   // bits left over at the end are dropped
        {"", ""},
        {" \r\n", ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(FromBase64(C.Text, b64None), C.Bytes);
    }
}

TEST(Base64, CharacterOutsideAlphabetRaisesEbase64)
{
    // The message quotes a whole character, so the two UTF-8 bytes of the last case appear
    // together. The "-" of the URL-safe alphabet is refused as well.
    const struct { std::string_view Text, Message; } Cases[] = {
        {"YW*Jj", "Source contains non base64 char : \"*\""},
        {"YWJj-", "Source contains non base64 char : \"-\""},
        {"YW\xC3\xA9", "Source contains non base64 char : \"\xC3\xA9\""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        TMemoryStream Stream;
        try {
            Base64ToStream(C.Text, Stream, b64None);
            FAIL() << "no exception";
        } catch (const Exception& E) {
            EXPECT_STREQ(E.ClassName(), "Ebase64");
            EXPECT_EQ(E.Message(), C.Message);
        }
        // YWJj- holds a complete group before its bad character, yet not even those three bytes
        // may reach the stream.
        EXPECT_EQ(Stream.Size(), 0);
    }
}

TEST(Base64, DecodingWritesAtThePosition)
{
    TMemoryStream Stream;
    // The two decoded bytes replace "34", and the "5" after them must survive: decoding overwrites
    // without cutting the stream at its new position.
    Fill(Stream, "12345", 2);
    Base64ToStream("YWI=", Stream, b64None);
    EXPECT_EQ(Contents(Stream), "12ab5");
}

// Every length of the last group, every line length against OpenSSL's own
// encoder; decoding takes the text back whatever blanks and "=" stand in it.
TEST(Base64, AgreesWithOpensslAtEveryLength)
{
    // The sizes leave remainders of 0, 1 and 2 after division by 3, and 57 bytes give exactly one
    // line of 76 characters, with 56 and 58 on either side.
    for (std::size_t Size : {0, 1, 2, 3, 4, 5, 6, 7, 56, 57, 58, 59, 60, 1000, 1001, 1002}) {
        std::string Bytes(Size, '\0');
        for (std::size_t I = 0; I < Size; ++I)
            Bytes[I] = static_cast<char>(I * 151 + Size);
        // Four characters per started group of three, plus one for the zero that EVP_EncodeBlock
        // writes after the text. Its result does not count that zero, so the resize drops it: for
        // 4 bytes, 9 characters are reserved and 8 kept.
        std::string Expected(4 * ((Size + 2) / 3) + 1, '\0');
        Expected.resize(static_cast<std::size_t>(
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(Expected.data()),
                            reinterpret_cast<const unsigned char*>(Bytes.data()), static_cast<int>(Size))));
        SCOPED_TRACE(Size);
        EXPECT_EQ(Base64EncodeString(Bytes), Expected);
        for (int Line : {0, 3, 4, 5, 64, 76}) {
            SCOPED_TRACE(Line);
            const std::string Text = ToBase64(Bytes, Line, b64None);
            std::string Joined;
            std::size_t From = 0;
            for (std::size_t Break; (Break = Text.find("\r\n", From)) != std::string::npos; From = Break + 2) {
                EXPECT_EQ(Break - From, static_cast<std::size_t>(Line));
                Joined += Text.substr(From, Break - From);
            }
            EXPECT_LE(Text.size() - From, Line > 0 ? static_cast<std::size_t>(Line) - 1 : Text.size());
            EXPECT_EQ(Joined + Text.substr(From), Expected);
            EXPECT_EQ(FromBase64(Text, b64None), Bytes);
        }
        std::string Sprinkled;
        // Blanks and "=" go in before characters 3, 10, 17 and so on; a step of 7 against groups
        // of 4 moves them to a different place in the group each time.
        for (std::size_t I = 0; I < Expected.size(); ++I)
            Sprinkled += (I % 7 == 3 ? " =\t" : "") + std::string(1, Expected[I]);
        EXPECT_EQ(FromBase64(Sprinkled, b64None), Bytes);
    }
}

TEST(Base64, DecodingAppendsAndAFailureLeavesTheStreamAsItWas)
{
    TMemoryStream Stream;
    // The position equals the size, so the decoded bytes extend the stream instead of replacing
    // anything.
    Fill(Stream, "12", 2);
    Base64ToStream("YWJj ZA==", Stream, b64None);
    EXPECT_EQ(Contents(Stream), "12abcd");
    EXPECT_EQ(Stream.Position(), 6);
    // Eight good characters, worth six bytes, come before the "*". Neither they nor a moved
    // position may remain after the exception.
    EXPECT_THROW(Base64ToStream("YWJjZGVm*", Stream, b64None), Ebase64);
    EXPECT_EQ(Contents(Stream), "12abcd");
    EXPECT_EQ(Stream.Position(), 6);
}

TEST(Base64Compression, EncodingModesChooseMarkerAndCompression)
{
    const std::string Data(1000, 'z');
    const struct { Tb64Compression Mode; bool Compressed, Marker; } Cases[] = {
        {b64Auto, true, true},
        {b64ZlibSig, true, true},
        {b64ZlibNoSig, true, false},
        {b64None, false, false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Mode);
        // The compressing modes take the whole stream, whatever its position.
        const std::string Raw = FromBase64(ToBase64(Data, 0, C.Mode, 10), b64None);
        if (!C.Compressed) {
            // Without compression the encoding begins at position 10, so 990 of the 1000 bytes
            // come back.
            EXPECT_EQ(Raw, Data.substr(10));
            continue;
        }
        EXPECT_EQ(Raw.substr(0, 4) == Marker(), C.Marker);
        TMemoryStream Source, Plain;
        Fill(Source, Raw);
        // The same call must read the data both with the marker in front and without it, as the
        // modes produce both.
        DecompressStream(Source, Plain);
        EXPECT_EQ(Contents(Plain), Data);
    }
}

TEST(Base64Compression, DecodingModesDecompressAsTold)
{
    const std::string Data = "compressible compressible compressible";
    const std::string Marked = Base64EncodeString(Compressed(Data, true));
    const std::string Unmarked = Base64EncodeString(Compressed(Data, false));
    const std::string PlainText = Base64EncodeString("plain bytes");
    // b64Auto decompresses only behind the marker, so zlib data without one comes out still
    // compressed. The two zlib modes decompress either form, and b64None leaves even the marker in
    // place. Text is a reference, so the strings above must outlive the table.
    const struct { std::string_view Name; const std::string& Text; Tb64Compression Mode; std::string Bytes; } Cases[] = {
        {"auto, marked", Marked, b64Auto, Data},
        {"auto, unmarked zlib", Unmarked, b64Auto, Compressed(Data, false)},
        {"auto, plain", PlainText, b64Auto, "plain bytes"},
        {"sig, marked", Marked, b64ZlibSig, Data},
        {"sig, unmarked", Unmarked, b64ZlibSig, Data},
        {"nosig, marked", Marked, b64ZlibNoSig, Data},
        {"nosig, unmarked", Unmarked, b64ZlibNoSig, Data},
        {"none, marked", Marked, b64None, Compressed(Data, true)},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(FromBase64(C.Text, C.Mode), C.Bytes);
    }
    TMemoryStream Stream;
    DecodeBase64ToStream(Marked, Stream);
    EXPECT_EQ(Contents(Stream), Data);
}

// Sets the decompression bound for a test and restores the default after it.
class TInflateBoundScope
{
public:
    explicit TInflateBoundScope(std::int64_t Bytes) { SetInflateBound(Bytes); }
    ~TInflateBoundScope() { SetInflateBound(0); }
    // A copy would restore the default bound when it is destroyed, while the first object is still
    // in use.
    TInflateBoundScope(const TInflateBoundScope&) = delete;
    TInflateBoundScope& operator=(const TInflateBoundScope&) = delete;
};

TEST(Base64Compression, DecompressionUpToItsBound)
{
    const std::int64_t Bound = 1 << 20;
    TInflateBoundScope Scope(Bound);
    std::string Data;
    // Numbers are appended until the bound is reached or passed, and the resize then cuts the
    // surplus, which puts Data at exactly 1048576 bytes.
    for (int I = 0; static_cast<std::int64_t>(Data.size()) < Bound; ++I)
        Data += std::to_string(I) + ";";
    Data.resize(static_cast<std::size_t>(Bound));
    // b64ZlibSig stands here twice because it decompresses with or without the marker. b64Auto has
    // no unmarked case, as it would not decompress that data.
    const struct { Tb64Compression Mode; bool Marker; } Modes[] = {{b64Auto, true}, {b64ZlibSig, true}, {b64ZlibNoSig, false}, {b64ZlibSig, false}};
    for (const auto& M : Modes) {
        SCOPED_TRACE(testing::Message() << M.Mode << (M.Marker ? " marked" : " unmarked"));
        const std::string AtBound = Base64EncodeString(Compressed(Data, M.Marker));
        const std::string OneMore = Base64EncodeString(Compressed(Data + "x", M.Marker));
        // The bound itself is allowed; refusal begins with the one byte added to OneMore.
        EXPECT_EQ(FromBase64(AtBound, M.Mode), Data);
        // Appended to a memory stream, which a refusal leaves as it was;
        // written over one in its middle, which keeps what was written.
        TMemoryStream AtEnd, Middle;
        Fill(AtEnd, "before", 6);
        Fill(Middle, "before", 3);
        for (TMemoryStream* Stream : {&AtEnd, &Middle}) {
            try {
                Base64ToStream(OneMore, *Stream, M.Mode);
                ADD_FAILURE() << "no exception";
            } catch (const EZDecompressionError& E) {
                // The message states the bound in force, here 1048576 bytes shown as 1 Mo.
                EXPECT_EQ(E.Message(), "Les donn\u00E9es d\u00E9compress\u00E9es d\u00E9passent 1 Mo");
            }
        }
        EXPECT_EQ(Contents(AtEnd), "before");
        EXPECT_EQ(AtEnd.Position(), 6);
    }
}

TEST(Base64Compression, ABombIsRefusedAtTheBoundWithinTwiceItsMemory)
{
    // 512 MiB of zeros in 700 KB of base64.
    const std::string Text = Base64EncodeString(Marker() + ZlibZeroBomb(512));
    ASSERT_LT(Text.size(), 720u * 1024);
    for (const std::int64_t Bound : {std::int64_t(32) << 20, std::int64_t(64) << 20}) {
        SCOPED_TRACE(Bound);
        TInflateBoundScope Scope(Bound);
        // The peak is reset for each bound, or the second pass could report memory used by the
        // first. The resident size read next is subtracted, so that Peak counts only the growth
        // during decoding.
        ResetPeakMemory();
        const std::int64_t Before = ResidentKiB();
        TMemoryStream Stream;
        EXPECT_THROW(DecodeBase64ToStream(Text, Stream), EZDecompressionError);
        const std::int64_t Peak = PeakResidentKiB() - Before;
        EXPECT_EQ(Stream.Size(), 0);
        // Peak is in KiB and Bound in bytes. For the 32 MiB bound the growth must be above 16384
        // and below 65536 KiB: less would mean that decompression stopped early, more that memory
        // outgrew the bound.
        EXPECT_GT(Peak, Bound / 1024 / 2) << "the bound was not reached";
        EXPECT_LT(Peak, 2 * Bound / 1024);
    }
    // The bomb is sound zlib: zlib's own inflate, through a small window,
    // reads it to its end and its check, 512 MiB.
    std::string Bomb = ZlibZeroBomb(512);
    z_stream Z{};
    ASSERT_EQ(inflateInit(&Z), Z_OK);
    Z.next_in = reinterpret_cast<Bytef*>(Bomb.data());
    Z.avail_in = static_cast<uInt>(Bomb.size());
    std::vector<Bytef> Window(1 << 16);
    int Code = Z_OK;
    // Each pass overwrites the same 64 KiB, since only the total matters. The loop also ends on an
    // error, including the one zlib gives when input runs out early, so the code is checked after
    // it.
    while (Code == Z_OK) {
        Z.next_out = Window.data();
        Z.avail_out = static_cast<uInt>(Window.size());
        Code = inflate(&Z, Z_NO_FLUSH);
    }
    EXPECT_EQ(Code, Z_STREAM_END);
    EXPECT_EQ(Z.total_out, uLong(512) << 20);
    inflateEnd(&Z);
}

TEST(SIDEncode, DecryptsIdsEncipheredByOpenssl)
{
    const struct { const char* File; std::string_view Id; } Cases[] = {
        {"sidc-20.txt", "SID-7f3a9c2e41b8d605"},
        {"sidc-16.txt", "0123456789ABCDEF"},  // a whole block of zero bytes follows it
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.File);
        // The id must come back without the zero bytes that filled its last block.
        EXPECT_EQ(TSIDEncode::DecryptSID(ReadFixture(C.File), SidKey), C.Id);
    }
}

TEST(SIDEncode, EncryptionsDifferAndBothDecipher)
{
    const std::string Id = "SID-7f3a9c2e41b8d605";
    const std::string First = TSIDEncode::EncryptSID(Id, SidKey);
    const std::string Second = TSIDEncode::EncryptSID(Id, SidKey);
    EXPECT_NE(First, Second);
    // The first 12 characters are the IV in base64, so these differ only if each encryption takes
    // a new IV.
    EXPECT_NE(First.substr(0, 12), Second.substr(0, 12));
    for (const std::string& Text : {First, Second}) {
        // The 8 bytes of IV take 12 characters, the last one "=". The 20-byte id is padded to 24
        // bytes, which take 32 characters without padding, so the two base64 texts simply follow
        // one another.
        EXPECT_EQ(Text.size(), 12u + 32u);
        EXPECT_EQ(Text[11], '=');
        EXPECT_EQ(TSIDEncode::DecryptSID(Text, SidKey), Id);
    }
}

TEST(SIDEncode, PaddingAndTextForms)
{
    // One to eight zero bytes are added, never none: 7 bytes become 8 and take 12 characters,
    // while 8 bytes become 16 and take 24. Length counts bytes, so the accented id holds 5 and
    // gets 3 zeros.
    const struct { std::string_view Id; std::size_t Length; } Cases[] = {
        {"", 12 + 12},                  // 8 zero bytes
        {"1234567", 12 + 12},           // one zero byte
        {"12345678", 12 + 24},          // a whole block of zero bytes
        {"caf\xC3\xA9", 12 + 12},       // UTF-8 round trip
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Id);
        const std::string Text = TSIDEncode::EncryptSID(C.Id, SidKey);
        EXPECT_EQ(Text.size(), C.Length);
        EXPECT_EQ(TSIDEncode::DecryptSID(Text, SidKey), C.Id);
    }
}

TEST(SIDEncode, KeyShorterThan24BytesIsRefused)
{
    // Triple DES takes three keys of 8 bytes, and this one is a single byte short.
    const std::string Short = SidKey.substr(0, 23);
    for (int Decrypt = 0; Decrypt < 2; ++Decrypt) {
        SCOPED_TRACE(Decrypt);
        try {
            if (Decrypt)
                TSIDEncode::DecryptSID(ReadFixture("sidc-20.txt"), Short);
            else
                TSIDEncode::EncryptSID("id", Short);
            FAIL() << "no exception";
        } catch (const Exception& E) {
            EXPECT_STREQ(E.ClassName(), "Exception");
            EXPECT_EQ(E.Message(), "Invalid 3 des key");
        }
    }
    // Bytes beyond the 24th are not used.
    EXPECT_EQ(TSIDEncode::DecryptSID(ReadFixture("sidc-20.txt"), SidKey + "extra"), "SID-7f3a9c2e41b8d605");
}

TEST(SIDEncode, MalformedCipherTextIsRefused)
{
    const std::string ShortIV =
        "Texte chiffré d'identifiant de session invalide : son vecteur d'initialisation ne fait pas 8 octets.";
    const std::string Partial =
        "Texte chiffré d'identifiant de session invalide : ce n'est pas un nombre entier de blocs de 8 octets.";
    // The IV is checked first: the third text also has 12 bytes of cipher text, not whole blocks,
    // but its IV is what the message reports. The last text has 25 bytes, one more than three
    // blocks.
    const struct { std::string_view Text, Message; } Cases[] = {
        {"", ShortIV},
        {"XsDeABEi", ShortIV},
        {"XsDeABEiM0==gElHfzo9DtolgP3Z", ShortIV},   // 7 bytes of IV
        {"XsDeABEiM0Q=QUJD", Partial},                 // 3 bytes of cipher text
        {"XsDeABEiM0Q=gElHfzo9DtolgP3ZvzlolzMM94GeHX+gQQ==", Partial},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        try {
            TSIDEncode::DecryptSID(C.Text, SidKey);
            FAIL() << "no exception";
        } catch (const Exception& E) {
            EXPECT_STREQ(E.ClassName(), "Exception");
            EXPECT_EQ(E.Message(), C.Message);
        }
    }
    // An IV alone is an empty id.
    EXPECT_EQ(TSIDEncode::DecryptSID("XsDeABEiM0Q=", SidKey), "");
}

TEST(SIDEncode, WrongKeyGivesValidText)
{
    std::string Wrong = SidKey;
    // DES ignores the lowest bit of each key byte, so a change to that bit alone would still
    // decipher. 0x55 flips three others too, turning A0 into F5.
    Wrong[0] = static_cast<char>(Wrong[0] ^ 0x55);
    const std::string Text = TSIDEncode::DecryptSID(ReadFixture("sidc-20.txt"), Wrong);
    EXPECT_NE(Text, "SID-7f3a9c2e41b8d605");
    // The wrong key raises no exception here; the deciphered bytes still come out as well-formed
    // text, with other content.
    EXPECT_TRUE(IsValidUtf8(Text));
}

// Points the key setting at files of a temporary folder, restoring the
// environment afterwards.
class SIDKeyFile : public testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* Name : {"MONITEUR_SID_KEY_FILE", "XDG_CONFIG_HOME", "HOME"}) {
            const char* Value = std::getenv(Name);
            // Whether the variable was set is kept apart from its value, because an empty variable
            // and a missing one are restored differently.
            FSaved.push_back({Name, Value != nullptr, Value ? Value : ""});
        }
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown after a failed test body too, so a failure does not leave the
        // variables pointing at a deleted folder.
        for (const auto& S : FSaved) {
            if (S.Set)
                setenv(S.Name, S.Value.c_str(), 1);
            else
                unsetenv(S.Name);
        }
    }

    // A key file named Name in the folder holding Content, readable by its user only.
    std::string KeyFile(std::string_view Content, std::string_view Name = "sid.key")
    {
        const std::string FileName = FDir.File(Name);
        WriteFile(FileName, Content);
        // The mode is set explicitly because the one a new file gets depends on the umask, and
        // LoadSIDKey refuses a file open to other users.
        chmod(FileName.c_str(), 0600);
        return FileName;
    }

    // Returns the message of the exception Action raises, after checking its exact class. Without
    // an exception it records a failure and returns an empty text; FAIL cannot be used, as it
    // returns no value.
    static std::string Message(const std::function<void()>& Action)
    {
        try {
            Action();
        } catch (const Exception& E) {
            EXPECT_STREQ(E.ClassName(), "Exception");
            return E.Message();
        }
        ADD_FAILURE() << "no exception";
        return {};
    }

    // GoogleTest builds a new fixture object for each test, so no test sees the key files of
    // another.
    TTempFolder FDir;

private:
    struct TSaved { const char* Name; bool Set; std::string Value; };
    std::vector<TSaved> FSaved;
};

// The bytes of SidKey as 48 digits, in mixed case so that both forms are read.
constexpr std::string_view KeyHex = "a0a1a2a3a4a5a6a7B0B1B2B3B4B5B6B7c0c1c2c3c4c5c6c7";

TEST_F(SIDKeyFile, ReadsTheNamedFileWithBlanksAround)
{
    // setenv copies the value, so the temporary strings may end with the statement.
    setenv("MONITEUR_SID_KEY_FILE", KeyFile(std::string(" \n") + std::string(KeyHex) + "\r\n\t").c_str(), 1);
    EXPECT_EQ(LoadSIDKey(), SidKey);
    EXPECT_EQ(TSIDEncode::DecryptSID(ReadFixture("sidc-20.txt"), LoadSIDKey()), "SID-7f3a9c2e41b8d605");
}

TEST_F(SIDKeyFile, FallsBackToTheUserConfigurationFolder)
{
    unsetenv("MONITEUR_SID_KEY_FILE");
    KeyFile(KeyHex, "config/moniteur/sid.key");
    setenv("XDG_CONFIG_HOME", FDir.File("config").c_str(), 1);
    EXPECT_EQ(LoadSIDKey(), SidKey);

    setenv("MONITEUR_SID_KEY_FILE", "", 1);  // empty counts as not set
    // The first key file still exists, so with this variable left set the second load could
    // succeed without ever looking under HOME.
    unsetenv("XDG_CONFIG_HOME");
    KeyFile(KeyHex, "home/.config/moniteur/sid.key");
    setenv("HOME", FDir.File("home").c_str(), 1);
    EXPECT_EQ(LoadSIDKey(), SidKey);
}

TEST_F(SIDKeyFile, MissingFileIsAClearError)
{
    const std::string FileName = FDir.File("absent.key");
    setenv("MONITEUR_SID_KEY_FILE", FileName.c_str(), 1);
    EXPECT_EQ(Message([] { LoadSIDKey(); }),
              "Impossible de lire le fichier de clé session-id « " + FileName + " » : No such file or directory.");
}

TEST_F(SIDKeyFile, FileOthersMayReadIsRefused)
{
    // The content is a good key, so only the mode set next can cause the refusal.
    const std::string FileName = KeyFile(KeyHex);
    chmod(FileName.c_str(), 0644);
    setenv("MONITEUR_SID_KEY_FILE", FileName.c_str(), 1);
    EXPECT_EQ(Message([] { LoadSIDKey(); }),
              "Le fichier de clé session-id « " + FileName +
                  " » est ouvert à d'autres utilisateurs : rendez-le lisible par son seul utilisateur (chmod 600).");

    const std::string Folder = FDir.File("folder.key");
    std::filesystem::create_directory(Folder);
    setenv("MONITEUR_SID_KEY_FILE", Folder.c_str(), 1);
    EXPECT_EQ(Message([] { LoadSIDKey(); }),
              "Le fichier de clé session-id « " + Folder + " » n'est pas un fichier ordinaire.");
}

TEST_F(SIDKeyFile, MalformedKeyIsRefusedWithoutShowingIt)
{
    const std::string Long(600, 'a');
    // In order: nothing, 47 digits, 50 digits, 48 characters with a "g", a blank between digits,
    // and 600 digits. Blanks are accepted around the key but not within it.
    const std::string_view Contents[] = {
        "",
        KeyHex.substr(0, 47),
        std::string_view("a0a1a2a3a4a5a6a7B0B1B2B3B4B5B6B7c0c1c2c3c4c5c6c7c8"),
        std::string_view("g0a1a2a3a4a5a6a7B0B1B2B3B4B5B6B7c0c1c2c3c4c5c6c7"),
        std::string_view("a0a1a2a3a4a5a6a7 B0B1B2B3B4B5B6B7c0c1c2c3c4c5c6c7"),
        Long,
    };
    for (std::string_view Content : Contents) {
        SCOPED_TRACE(Content);
        const std::string FileName = KeyFile(Content);
        setenv("MONITEUR_SID_KEY_FILE", FileName.c_str(), 1);
        const std::string Text = Message([] { LoadSIDKey(); });
        EXPECT_EQ(Text, "Le fichier de clé session-id « " + FileName + " » doit contenir 48 chiffres hexadécimaux.");
        // These digits occur in the four contents derived from the key, so finding them would mean
        // that the message repeats the file's content.
        EXPECT_EQ(Text.find("a2a3a4"), std::string::npos);
    }
}

} // namespace
