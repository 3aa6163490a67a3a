#include "uq7cryp.h"

#include "testutil.h"

#include <gtest/gtest.h>

namespace {

// The test keys of data/make-fixtures.sh, which made the known answers with openssl.
const TQ7DesKey DesKey = ArrayFromHex<TQ7DesKey>("0E329232EA6D0D738877665544332211");
const TQ7AesKey AesKey =
    ArrayFromHex<TQ7AesKey>("603DEB1015CA71BE2B73AEF0857D77811F352C073B6108D72D9810A30914DFF4");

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
    const std::string Plain = Fixture("plain32.bin");
    std::string Data = Plain;
    DesEncryptBuffer(Data.size(), Data.data(), DesKey);
    EXPECT_EQ(Data, Fixture("des-cbc.bin"));
    // A second call starts again from the record's vector, not from the last block.
    std::string Again = Plain;
    DesEncryptBuffer(Again.size(), Again.data(), DesKey);
    EXPECT_EQ(Again, Data);
    DesDecryptBuffer(Data.size(), Data.data(), DesKey);
    EXPECT_EQ(Data, Plain);
}

TEST(DesBuffer, RoundTripsWholeBlocks)
{
    for (std::size_t Size : {0u, 8u, 16u, 8192u}) {
        SCOPED_TRACE(Size);
        std::string Plain(Size, '\0');
        for (std::size_t I = 0; I < Size; ++I)
            Plain[I] = static_cast<char>(I * 7 + 3);
        std::string Data = Plain;
        DesEncryptBuffer(Data.size(), Data.data(), DesKey);
        if (Size > 0) {
            EXPECT_NE(Data, Plain);
        }
        DesDecryptBuffer(Data.size(), Data.data(), DesKey);
        EXPECT_EQ(Data, Plain);
    }
}

TEST(AesBuffer, ChainsFromEncryptedZeroBlock)
{
    const std::string Plain = Fixture("plain32.bin");
    std::string Data = Plain;
    AesEncryptBuffer(Data.size(), Data.data(), AesKey);
    EXPECT_EQ(Data, Fixture("aes-cbc-noiv.bin"));
    AesDecryptBuffer(Data.size(), Data.data(), AesKey);
    EXPECT_EQ(Data, Plain);
}

TEST(AesBuffer, ZeroBlockGivesEncryptionOfEncryptedZero)
{
    std::string Block(16, '\0');
    AesEncryptBuffer(Block.size(), Block.data(), AesKey);
    EXPECT_EQ(Block, Fixture("aes-zero-block.bin"));
}

} // namespace
