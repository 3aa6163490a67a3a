/*
 * Tests how access token records are filled, reduced to a compact form, enciphered and written as
 * hex digits. The AccessToken fixture stores a known key where BuildAccessToken looks for it, so
 * that Decipher can undo the cipher with the same key. A token is a clear 16-byte header followed
 * by the enciphered part and its padding. The 247-byte part starts at byte 33 of a record but at
 * byte 16 of a token, which explains the two sets of offsets. The last tests need no key, as they
 * work on records and buffers directly.
 */
#include "fwaccesstoken.h"

#include "testutil.h"

#include "uq7cryp.h"
#include "uq7tools.h"

#include "datetime.h"
#include "sysutils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

using namespace std::string_literals;

namespace {

// The fixture writes these 32 digits to the key file, while TestKey holds the 16 bytes they stand
// for.
constexpr char KeyHex[] = "0123456789ABCDEFFEDCBA9876543210";
const TQ7DesKey TestKey = ArrayFromHex<TQ7DesKey>(KeyHex);

const std::string SocietyOID = "SOCIETE000000001000000000000002A";

// Points the key setting at a test key for the test's length.
class AccessToken : public testing::Test
{
protected:
    void SetUp() override
    {
        // The value is copied before setenv replaces it, since the pointer from getenv may not
        // stay valid. FWasSet tells an empty variable from a missing one.
        if (const char* Value = std::getenv(Variable)) {
            FWasSet = true;
            FSaved = Value;
        }
        const std::string FileName = FDir.File("access-token.key");
        WriteFile(FileName, std::string(KeyHex) + "\n");
        chmod(FileName.c_str(), 0600);
        setenv(Variable, FileName.c_str(), 1);
    }
    void TearDown() override
    {
        if (FWasSet)
            setenv(Variable, FSaved.c_str(), 1);
        else
            unsetenv(Variable);
    }

    // The header and the deciphered part of a token text.
    static std::string Decipher(const std::string& Token)
    {
        // The header is not enciphered, so it is left as it is and only the bytes after it are
        // deciphered, in place.
        std::string Bytes = HexToBytes(Token);
        DesDecryptBuffer(Bytes.size() - AccessTokenHeaderSize, Bytes.data() + AccessTokenHeaderSize, TestKey);
        return Bytes;
    }

    static std::string Part(const TAccessTokenRecord& Token)
    {
        return std::string(reinterpret_cast<const char*>(Token.Bytes.data() + AccessTokenPartOffset),
                           AccessTokenPartSize);
    }

    static constexpr const char* Variable = "MONITEUR_ACCESS_TOKEN_KEY_FILE";
    TTempFolder FDir;

private:
    bool FWasSet = false;
    std::string FSaved;
};

} // namespace

TEST_F(AccessToken, EmptyFullRecordGivesCompactTokenOf528Digits)
{
    TAccessTokenRecord Token;
    InitAccessToken(Token, 0);
    const std::string Text = BuildAccessToken(Token);
    // 16 bytes of header, 247 of data and 1 of padding make 264 bytes, or 528 digits.
    ASSERT_EQ(Text.size(), 528u);
    EXPECT_EQ(Text.substr(0, 8), "10000000");           // header length 16, cipher kind 0
    // Digits 24 to 31 are header bytes 12 to 15; the length is stored low byte first, so F7 00
    // reads as 247.
    EXPECT_EQ(Text.substr(24, 8), "F700ABAB");          // 247 bytes before padding, mark

    TAccessTokenRecord Compact;
    InitAccessToken(Compact, 3);
    const std::string Bytes = Decipher(Text);
    ASSERT_EQ(Bytes.size(), 264u);
    EXPECT_EQ(Bytes.substr(16, 247), Part(Compact));
    // The tag 0xABC4 and the size 247, both low byte first. The s suffix keeps the final zero
    // byte, which a plain literal would lose in the comparison.
    EXPECT_EQ(Bytes.substr(16, 4), "\xC4\xAB\xF7\x00"s);
    EXPECT_NE(static_cast<unsigned char>(Bytes.back()), 255);  // pad bytes are 0 to 254
}

TEST_F(AccessToken, TokensOfOneRecordDifferButDecipherAlike)
{
    TAccessTokenRecord Token;
    InitAccessToken(Token, 0);
    Token.SetShortString(TAccessTokenRecord::ofsSociety, SocietyOID);
    const std::string First = BuildAccessToken(Token);
    const std::string Second = BuildAccessToken(Token);
    EXPECT_NE(First, Second);
    // Only the header and the single pad byte lie outside the 247 bytes compared.
    EXPECT_EQ(Decipher(First).substr(16, 247), Decipher(Second).substr(16, 247));
}

TEST_F(AccessToken, CompactFormOfAFullRecord)
{
    using R = TAccessTokenRecord;
    R Token;
    InitAccessToken(Token, 0);
    // An OID is 16 characters followed by 16 hex digits. The compact form stores the digits as a
    // 64-bit number, so sixteen F become -1 and 2A becomes 42.
    Token.SetShortString(R::ofsOID, "OBJET00000000001FFFFFFFFFFFFFFFF");
    Token.SetCardinal(R::ofsValue, 0x01020304);
    Token.SetShortString(R::ofsOID2, "OBJET000000000020000000000000007");
    Token.SetShortString(R::ofsSociety, SocietyOID);
    Token.SetShortString(R::ofsAppSociety, "APPSOC0000000001000000000000002B");
    Token.SetShortString(R::ofsEntity, "ENTITE0000000001000000000000002C");
    Token.SetShortString(R::ofsDatabase, "BASE000000000001000000000000002D");
    Token.SetShortString(R::ofsPerimeter, "Périmètre");
    const TDateTime Expiry = SetAccessTokenExpiry(Token, EncodeDate(2030, 1, 2) + 0.5);
    Token.SetShortString(R::ofsUser, "USER000000000001000000000000002E");

    R Compact;
    InitAccessToken(Compact, 3);
    const std::string Deciphered = Decipher(BuildAccessToken(Token));
    // The part goes back to byte 33 of a kind 3 record, so that the record's own accessors and
    // offsets can read it.
    std::copy(Deciphered.begin() + 16, Deciphered.begin() + 16 + 247, Compact.Bytes.begin() + 33);
    EXPECT_EQ(CheckAccessTokenKind(Compact), 3);
    EXPECT_EQ(Compact.Double(37), Expiry);
    // Only the society keeps the first half of its OID. The fields checked here follow one another
    // without a gap from 37 to 155, which leaves no room for the other first halves.
    EXPECT_EQ(Compact.ShortString(45, 16), "SOCIETE000000001");
    EXPECT_EQ(Compact.Int64(62), 7);
    EXPECT_EQ(Compact.Int64(70), 42);
    EXPECT_EQ(Compact.Int64(78), 43);
    EXPECT_EQ(Compact.Int64(86), 44);
    EXPECT_EQ(Compact.Int64(94), 45);
    EXPECT_EQ(Compact.ShortString(102), "Périmètre");
    EXPECT_EQ(Compact.Bytes[103 + 1], 0xE9);             // the 8-bit code page
    EXPECT_EQ(Compact.Int64(135), 46);
    EXPECT_EQ(Compact.Cardinal(143), 0x01020304u);
    EXPECT_EQ(Compact.Int64(147), -1);
    for (std::size_t I = 155; I < AccessTokenRecordSize; ++I)
        ASSERT_EQ(Compact.Bytes[I], 0) << I;
}

TEST_F(AccessToken, OtherKindsAreSentAsTheyAre)
{
    // Only kind 0 is converted, so the text that is no OID passes unchecked and the part arrives
    // unchanged.
    for (int Kind : {1, 2, 3}) {
        SCOPED_TRACE(Kind);
        TAccessTokenRecord Token;
        InitAccessToken(Token, Kind);
        Token.SetShortString(TAccessTokenRecord::ofsUser, "not an OID");
        const std::string Text = BuildAccessToken(Token);
        EXPECT_EQ(Text.size(), 528u);
        EXPECT_EQ(Decipher(Text).substr(16, 247), Part(Token));
    }
}

TEST_F(AccessToken, MalformedOIDFailsTheCompactForm)
{
    TAccessTokenRecord Token;
    InitAccessToken(Token, 0);
    // Setting the field accepts any text; the OID is checked only when BuildAccessToken makes the
    // compact form. An empty field is accepted there, as the empty record shows.
    Token.SetShortString(TAccessTokenRecord::ofsEntity, "short");
    try {
        BuildAccessToken(Token);
        FAIL() << "no exception";
    } catch (const EAssertionFailed& E) {
        EXPECT_EQ(E.Message(), "Invalid OID (5): short");
    }
}

TEST_F(AccessToken, EncodingCutsAt256AndPadsWithOneToEightBytes)
{
    struct TCase { std::size_t Length; std::size_t Stored; std::size_t Padded; };
    // Padding always adds at least one byte: 7 becomes 8, but 8 becomes 16. A length of 300 is
    // first cut to 256 and then padded to 264.
    const TCase Cases[] = {{0, 0, 8}, {7, 7, 8}, {8, 8, 16}, {247, 247, 248}, {256, 256, 264}, {300, 256, 264}};
    const std::string Data(300, 'x');
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Length);
        const std::string Bytes = Decipher(EncodeAccessToken(Data.data(), C.Length));
        ASSERT_EQ(Bytes.size(), 16 + C.Padded);
        // The casts matter where char is signed: the F7 of 247 would otherwise turn negative and
        // spoil the sum.
        EXPECT_EQ(static_cast<unsigned char>(Bytes[12]) | static_cast<unsigned char>(Bytes[13]) << 8,
                  static_cast<int>(C.Stored));
        EXPECT_EQ(Bytes.substr(16, C.Stored), Data.substr(0, C.Stored));
    }
}

TEST_F(AccessToken, MissingKeyFails)
{
    setenv(Variable, FDir.File("none.key").c_str(), 1);
    TAccessTokenRecord Token;
    // Kind 2 needs no compact form, which leaves the absent key file as the cause of the
    // exception.
    InitAccessToken(Token, 2);
    try {
        BuildAccessToken(Token);
        FAIL() << "no exception";
    } catch (const Exception& E) {
        EXPECT_STREQ(E.ClassName(), "Exception");
        EXPECT_EQ(E.Message(), "Impossible de lire le fichier de clé access-token « " + FDir.File("none.key") +
                                   " » : No such file or directory.");
    }
}

TEST(AccessTokenRecord, KindsTagsAndExpiry)
{
    const std::uint16_t Tags[] = {0xABC1, 0xABC2, 0xABC3, 0xABC4};
    for (int Kind = 0; Kind < 4; ++Kind) {
        SCOPED_TRACE(Kind);
        TAccessTokenRecord Token;
        // Filled with a non-zero byte first, so that the zeros counted below must come from
        // InitAccessToken.
        Token.Bytes.fill(0x55);
        InitAccessToken(Token, Kind);
        EXPECT_EQ(Token.Word(33), Tags[Kind]);
        EXPECT_EQ(Token.Word(35), 247);
        EXPECT_EQ(CheckAccessTokenKind(Token), Kind);
        if (Kind != 1) {
            // The tag's two bytes and the F7 of 247 are the only others: 277 + 3 = 280, which is
            // 33 + 247. Kind 1 is left out because it carries random bytes and an expiry.
            EXPECT_EQ(std::count(Token.Bytes.begin(), Token.Bytes.end(), 0), 277);
        }
    }

    TAccessTokenRecord Token;
    try {
        CheckAccessTokenKind(Token);
        FAIL() << "no exception";
    } catch (const Exception& E) {
        EXPECT_STREQ(E.ClassName(), "Exception");
        EXPECT_EQ(E.Message(), "invalid token");
    }

    InitAccessToken(Token, 0);
    // An earlier expiry is put in place, so that the 0 read back proves it was overwritten. Zero
    // is stored as it is, without conversion to UTC.
    Token.SetDouble(239, 123.0);
    EXPECT_EQ(SetAccessTokenExpiry(Token, 0), 0);
    EXPECT_EQ(Token.Double(239), 0);
    const TDateTime Local = EncodeDate(2030, 7, 14) + 0.25;
    EXPECT_EQ(SetAccessTokenExpiry(Token, Local), LocalToUTC(Local));
    EXPECT_EQ(Token.Double(239), LocalToUTC(Local));
}

TEST(AccessTokenRecord, ShortLivedTokenHasRandomFillerAndTenSeconds)
{
    TAccessTokenRecord First;
    TAccessTokenRecord Second;
    const TDateTime Before = Now();
    InitAccessToken(First, 1);
    InitAccessToken(Second, 1);
    const TDateTime After = Now();

    // Bytes 37 to 58, 22 of them, are random in kind 1; from 59 up to the expiry at 239 the record
    // is zero.
    const auto Filler = [](const TAccessTokenRecord& T) { return std::string(T.Bytes.begin() + 37, T.Bytes.begin() + 59); };
    EXPECT_NE(Filler(First), Filler(Second));
    for (unsigned char B : Filler(First))
        EXPECT_LE(B, 253);
    EXPECT_EQ(std::count(First.Bytes.begin() + 59, First.Bytes.begin() + 239, 0), 180);

    // The expiry is stored in UTC and Now gives local time, so it is converted back before
    // comparing. A TDateTime counts days, hence the divisions; the slack is 2 milliseconds.
    const TDateTime Expiry = UTCToLocal(First.Double(239));
    const TDateTime Slack = 0.002 / SecsPerDay;
    EXPECT_GE(Expiry, Before + 10.0 / SecsPerDay - Slack);
    EXPECT_LE(Expiry, After + 10.0 / SecsPerDay + Slack);
}

TEST(AccessTokenRecord, ShortStringsAreNarrowedAndCut)
{
    TAccessTokenRecord Token;
    Token.SetShortString(74, "Société");
    // Seven characters, though the UTF-8 text has nine bytes. The length stands at 74, so the
    // fifth character is at 79.
    EXPECT_EQ(Token.Bytes[74], 7);
    EXPECT_EQ(Token.Bytes[79], 0xE9);
    EXPECT_EQ(Token.ShortString(74), "Société");
    Token.SetShortString(74, std::string(40, 'a') + "€");
    EXPECT_EQ(Token.Bytes[74], 32);
    EXPECT_EQ(Token.ShortString(74), std::string(32, 'a'));
    // These three characters are missing from Latin-1, so the round trip needs a code page such as
    // Windows-1252.
    Token.SetShortString(74, "€œ’");
    EXPECT_EQ(Token.ShortString(74), "€œ’");
    // A length byte beyond the field reads no further than the field.
    Token.Bytes[45] = 200;
    EXPECT_EQ(Token.ShortString(45, 16).size(), 16u);
}

TEST(AccessTokenHex, LengthFollowsTheCipherKind)
{
    std::array<std::uint8_t, 64> Buffer{};
    // Byte 0 is the header length, byte 2 the cipher kind and byte 12 the data length. Kind 0 pads
    // 20 bytes to 24, in blocks of 8, and kind 3 to 32, in blocks of 16. Kind 1 yields an empty
    // text.
    Buffer[0] = 16;
    Buffer[12] = 20;
    EXPECT_EQ(AccessTokenToHex(Buffer).size(), 2u * (16 + 24));
    Buffer[2] = 3;
    EXPECT_EQ(AccessTokenToHex(Buffer).size(), 2u * (16 + 32));
    Buffer[2] = 1;
    EXPECT_EQ(AccessTokenToHex(Buffer), "");
    Buffer[2] = 0;
    // 100 bytes pad to 104 and need 120 with the header, more than the buffer's 64. The 8-byte
    // span below cannot even hold the header.
    Buffer[12] = 100;
    EXPECT_THROW(AccessTokenToHex(Buffer), EArgumentOutOfRangeException);
    EXPECT_THROW(AccessTokenToHex(std::span<const std::uint8_t>(Buffer.data(), 8)), EArgumentOutOfRangeException);
}
