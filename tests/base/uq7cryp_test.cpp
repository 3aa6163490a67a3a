/*
 * Checks MD5 digests, in-place DES and AES buffer encryption, and a running DES-based hash, partly
 * against known answers and partly against each other. Fixture files supply plain and expected
 * bytes, and the two constant keys are shared by the tests. Buffer tests encrypt a copy and then
 * decrypt that same copy back to the plain text. Hash tests mostly go through HashOf, which feeds
 * pieces to a fresh stream, so different splits of the same bytes can be compared directly.
 */
#include "uq7cryp.h"

#include "sysutils.h"

#include "testutil.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

// The test keys of data/make-fixtures.sh, which made the known answers with openssl.
const TQ7DesKey DesKey = ArrayFromHex<TQ7DesKey>("0E3D467033875B60E05C6BC739E5DA55");
const TQ7AesKey AesKey =
    ArrayFromHex<TQ7AesKey>("603C3641AA3D06DA6625C0F4F4199C3500EF3A15E1B36502FEE4E691B971EB5E");

TEST(MD5Hex, FollowsRfc1321InUpperCase)
{
    const struct { std::string_view Text, Digest; } Cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        // UTF-8 bytes of "é" (C3 A9)
        {"\xC3\xA9", "66DDCD97CFDEABB2F6FB8A999B4BC76F"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(MD5Hex(C.Text), C.Digest);
    }
}

TEST(DesBuffer, MatchesKnownAnswerAndRestartsChainEachCall)
{
    const std::string Plain = ReadFixture("plain32.bin");
    std::string Data = Plain;
    DesEncryptBuffer(Data.size(), Data.data(), DesKey);
    EXPECT_EQ(Data, ReadFixture("des-cbc.bin"));
    // A second call starts again from the record's vector, not from the last block.
    std::string Again = Plain;
    DesEncryptBuffer(Again.size(), Again.data(), DesKey);
    EXPECT_EQ(Again, Data);
    DesDecryptBuffer(Data.size(), Data.data(), DesKey);
    EXPECT_EQ(Data, Plain);
}

TEST(DesBuffer, RoundTripsWholeBlocks)
{
    // Each size is a multiple of the 8-byte DES block; 0 sends an empty buffer through both calls.
    for (std::size_t Size : {0u, 8u, 16u, 8192u}) {
        SCOPED_TRACE(Size);
        std::string Plain(Size, '\0');
        // 7 is odd, so the byte pattern repeats only after 256 positions and neighbouring blocks
        // differ.
        for (std::size_t I = 0; I < Size; ++I)
            Plain[I] = static_cast<char>(I * 7 + 3);
        std::string Data = Plain;
        DesEncryptBuffer(Data.size(), Data.data(), DesKey);
        // An empty buffer has nothing to change, so the inequality can hold only from 8 bytes up.
        if (Size > 0) {
            EXPECT_NE(Data, Plain);
        }
        DesDecryptBuffer(Data.size(), Data.data(), DesKey);
        EXPECT_EQ(Data, Plain);
    }
}

TEST(AesBuffer, ChainsFromEncryptedZeroBlock)
{
    const std::string Plain = ReadFixture("plain32.bin");
    std::string Data = Plain;
    AesEncryptBuffer(Data.size(), Data.data(), AesKey);
    EXPECT_EQ(Data, ReadFixture("aes-cbc-noiv.bin"));
    AesDecryptBuffer(Data.size(), Data.data(), AesKey);
    EXPECT_EQ(Data, Plain);
}

TEST(AesBuffer, ZeroBlockGivesEncryptionOfEncryptedZero)
{
    std::string Block(16, '\0');
    AesEncryptBuffer(Block.size(), Block.data(), AesKey);
    EXPECT_EQ(Block, ReadFixture("aes-zero-block.bin"));
}

std::string HashOf(std::initializer_list<std::string_view> Pieces)
{
    THashStream Stream(DesKey);
    for (std::string_view Piece : Pieces)
        EXPECT_EQ(Stream.Write(Piece.data(), Piece.size()), Piece.size());
    return Stream.AsString();
}

TEST(HashStream, MatchesOpensslChainOverZeroFilledInput)
{
    // The hash is one 8-byte block in hex, hence 16 digits; anything after them in the fixture is
    // dropped.
    const std::string Expected = ReadFixture("hash-abcdefghij.txt").substr(0, 16);
    EXPECT_EQ(HashOf({"abcdefghij"}), Expected);
}

TEST(HashStream, PiecesDoNotChangeTheValue)
{
    const std::string Whole = HashOf({"abcdefghij"});
    const std::initializer_list<std::string_view> Splits[] = {
        {"a", "bcdefgh", "ij"},             // a block completed by a write stays pending
        {"abcdefgh", "ij"},
        {"abc", "", "defghi", "j"},
        {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"},
        {"abcdefg", "h", "ij"},
    };
    for (const auto& Pieces : Splits) {
        SCOPED_TRACE(testing::PrintToString(std::vector<std::string_view>(Pieces)));
        EXPECT_EQ(HashOf(Pieces), Whole);
    }
    // 8197 bytes make 1024 whole blocks and 5 bytes left pending at the end.
    std::string Long(8192 + 5, '\0');
    for (std::size_t I = 0; I < Long.size(); ++I)
        Long[I] = static_cast<char>(I);
    const std::string_view View(Long);
    // The cuts at 13 and 4013 both fall 5 bytes into a block, so each later piece must first
    // complete a pending one.
    EXPECT_EQ(HashOf({View}), HashOf({View.substr(0, 13), View.substr(13, 4000), View.substr(4013)}));
}

TEST(HashStream, PendingBytesAreZeroFilled)
{
    // The explicit length 8 makes the zero byte count; taken as a plain C string, the text would
    // end before it.
    EXPECT_EQ(HashOf({"1234567"}), HashOf({std::string_view("1234567\0", 8)}));
    EXPECT_NE(HashOf({"1234567"}), HashOf({"12345678"}));
}

TEST(HashStream, NothingWrittenGivesTheInitialVector)
{
    // The vector is the second half of the key record: the text of DesKey ends in these 16 digits.
    EXPECT_EQ(HashOf({}), "8877665544332211");
}

TEST(HashStream, AsStringIsStableAndLeavesCallerBytesAlone)
{
    std::string Bytes = "abcdefghijklmnopq";
    const std::string Copy = Bytes;
    THashStream Stream(DesKey);
    Stream.Write(Bytes.data(), Bytes.size());
    EXPECT_EQ(Bytes, Copy);
    const std::string First = Stream.AsString();
    // AsString has one pending byte to fill here (17 = 2 * 8 + 1), and doing so must not advance
    // the stream's own chain.
    EXPECT_EQ(Stream.AsString(), First);
    EXPECT_EQ(First.size(), 16u);
}

TEST(HashStream, WriteStringUsesTheEightBitCodePage)
{
    THashStream Stream(DesKey);
    // The two UTF-8 bytes C3 A9 become the single byte E9, so four bytes are hashed, not five.
    Stream.WriteString("caf\xC3\xA9");
    EXPECT_EQ(Stream.AsString(), HashOf({"caf\xE9"}));
}

TEST(HashStream, CannotBeReadAndHasNoPosition)
{
    THashStream Stream(DesKey);
    char Buffer[4];
    try {
        Stream.Read(Buffer, sizeof Buffer);
        FAIL() << "no exception";
    } catch (const Exception& E) {
        // The handler would also take derived classes; the name pins the exact one.
        EXPECT_STREQ(E.ClassName(), "Exception");
        EXPECT_EQ(E.Message(), "Read not implemented on THashStream");
    }
    Stream.Write("abc", 3);
    EXPECT_EQ(Stream.Seek(5, soFromBeginning), 0);
    EXPECT_EQ(Stream.Position(), 0);
}

} // namespace
