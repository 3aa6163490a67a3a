/*
 * Runs the DES, triple DES and AES-256 ciphers through their shared TBlockCipher interface and
 * compares the results with fixture files. A row of Cases names a cipher, its key and its IV;
 * Ready turns a row into an initialised cipher, and Encrypted and Decrypted pass a whole message
 * through a fresh one, so no chaining value carries over between checks. Tests that hold a cipher
 * themselves look at the state it keeps between calls: the chaining value, a chain split over two
 * calls, and the refusal to work without a key.
 */
#include "aes.h"
#include "des.h"

#include "sysutils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using TBytes = std::vector<std::uint8_t>;

// The known answers were made by the openssl command (data/make-fixtures.sh)
// with these test keys and vectors.
constexpr std::string_view DesKey = "133457799BBCDFF1";
constexpr std::string_view DesIV = "0102030405060708";
constexpr std::string_view Des3Key = "0123456789ABCDEFFEDCBA987654321089ABCDEF01234567";
constexpr std::string_view Des3IV = "1122334455667788";
constexpr std::string_view AesKey = "00067880F5E256C7C47EEF1BB4E86325E82DCEBCDFAD870F21490F3DAED05397";
constexpr std::string_view AesIV = "F0E1D2C3B4A5968778695A4B3C2D1E0F";

// Takes two digits at a time. The bound I + 1 < size drops an odd last digit, so "ABC" gives the
// single byte AB, and an empty string gives no bytes.
TBytes FromHex(std::string_view Hex)
{
    TBytes Bytes;
    for (std::size_t I = 0; I + 1 < Hex.size(); I += 2)
        Bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(Hex.substr(I, 2)), nullptr, 16)));
    return Bytes;
}

TBytes Fixture(const std::string& Name)
{
    std::ifstream File(std::string(TEST_DATA_DIR) + "/" + Name, std::ios::binary);
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and so do not
    // compile in this function. A file that does not open is reported by name and yields an empty
    // result.
    EXPECT_TRUE(File) << Name;
    // istreambuf_iterator passes raw bytes; the formatted istream_iterator would skip those that
    // look like white space.
    return TBytes(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

struct TCase
{
    const char* Name; // fixture prefix
    // A factory rather than an object, so that a key or chaining value from one check cannot reach
    // another.
    std::unique_ptr<TBlockCipher> (*Make)();
    std::string_view Key;
    std::string_view IV;
};

const TCase Cases[] = {
    {"des", [] { return std::unique_ptr<TBlockCipher>(new TDesCipher); }, DesKey, DesIV},
    {"des3", [] { return std::unique_ptr<TBlockCipher>(new TTripleDesCipher); }, Des3Key, Des3IV},
    {"aes256", [] { return std::unique_ptr<TBlockCipher>(new TAesCipher); }, AesKey, AesIV},
};

// A cipher of Case initialised with its key, and with its IV unless WithIV is false.
std::unique_ptr<TBlockCipher> Ready(const TCase& Case, bool WithIV)
{
    auto Cipher = Case.Make();
    const TBytes Key = FromHex(Case.Key);
    const TBytes IV = FromHex(Case.IV);
    // Init takes the key length in bits: the 8, 24 and 32 byte keys become 64, 192 and 256. A null
    // IV asks for the chain to start from an encrypted zero block.
    Cipher->Init(Key.data(), Key.size() * 8, WithIV ? IV.data() : nullptr);
    return Cipher;
}

// Data is a copy, so the in-place run (one pointer for input and output) leaves the caller's
// buffer intact for the next row.
TBytes Encrypted(const TCase& Case, bool WithIV, TBytes Data)
{
    Ready(Case, WithIV)->EncryptCBC(Data.data(), Data.data(), Data.size());
    return Data;
}

TBytes Decrypted(const TCase& Case, bool WithIV, TBytes Data)
{
    Ready(Case, WithIV)->DecryptCBC(Data.data(), Data.data(), Data.size());
    return Data;
}

TEST(BlockCipher, CbcMatchesKnownAnswers)
{
    const TBytes Plain = Fixture("plain.bin");
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const TBytes Cipher = Fixture(std::string(Case.Name) + "-cbc.bin");
        EXPECT_EQ(Encrypted(Case, true, Plain), Cipher);
        EXPECT_EQ(Decrypted(Case, true, Cipher), Plain);
    }
}

TEST(BlockCipher, WithoutIVChainStartsFromEncryptedZeroBlock)
{
    const TBytes Plain = Fixture("plain.bin");
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        auto Cipher = Ready(Case, /*WithIV=*/false);
        TBytes Chain(Cipher->BlockSize());
        // Read before any data is processed, GetIV returns the value the chain starts from.
        Cipher->GetIV(Chain.data());
        EXPECT_EQ(Chain, Fixture(std::string(Case.Name) + "-zero.bin"));

        const TBytes Expected = Fixture(std::string(Case.Name) + "-cbc-noiv.bin");
        EXPECT_EQ(Encrypted(Case, false, Plain), Expected);
        EXPECT_EQ(Decrypted(Case, false, Expected), Plain);
    }
}

TEST(BlockCipher, PartialFinalBlockUsesEncryptedChainingValue)
{
    const TBytes Plain = Fixture("plain-partial.bin");
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // Encrypted returns as many bytes as it was given, so equality also needs the fixture to
        // be as long as the plaintext: a short last block is not padded.
        const TBytes Expected = Fixture(std::string(Case.Name) + "-cbc-partial.bin");
        EXPECT_EQ(Encrypted(Case, true, Plain), Expected);
        EXPECT_EQ(Decrypted(Case, true, Expected), Plain);
    }
}

TEST(BlockCipher, ChainContinuesAcrossCallsAndSeparateBuffersWork)
{
    const TBytes Plain = Fixture("plain.bin");
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        auto Cipher = Ready(Case, true);
        // Two whole blocks, 16 bytes for DES and 32 for AES. The split has to fall on a block
        // boundary, because a short block ends a message in a different way. The plaintext must be
        // longer than Half, or the unsigned subtraction below wraps around.
        const std::size_t Half = Cipher->BlockSize() * 2;
        TBytes Out(Plain.size());
        Cipher->EncryptCBC(Plain.data(), Out.data(), Half);
        Cipher->EncryptCBC(Plain.data() + Half, Out.data() + Half, Plain.size() - Half);
        EXPECT_EQ(Out, Fixture(std::string(Case.Name) + "-cbc.bin"));

        // In CBC the last ciphertext block is the chaining value for whatever follows, so GetIV
        // must now return the end of Out.
        TBytes Last(Cipher->BlockSize());
        Cipher->GetIV(Last.data());
        EXPECT_EQ(Last, TBytes(Out.end() - static_cast<std::ptrdiff_t>(Last.size()), Out.end()));
    }
}

TEST(BlockCipher, EcbBlockRoundTrips)
{
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        auto Cipher = Ready(Case, true);
        TBytes Block(Cipher->BlockSize(), 0);
        Cipher->EncryptECB(Block.data(), Block.data());
        // The cipher was given an IV, yet the result must equal the plain encryption of a zero
        // block: ECB ignores the chaining value.
        EXPECT_EQ(Block, Fixture(std::string(Case.Name) + "-zero.bin"));
        Cipher->DecryptECB(Block.data(), Block.data());
        EXPECT_EQ(Block, TBytes(Cipher->BlockSize(), 0));
    }
}

TEST(BlockCipher, RefusesWrongKeySizesAndUseBeforeInit)
{
    // 32 bytes cover the longest size tried below, 128 bits or 16 bytes, so Init cannot read past
    // the key even if it accepts a wrong size.
    const TBytes Key(32, 1);
    const struct { std::unique_ptr<TBlockCipher> Cipher; std::size_t Bits; } Wrong[] = {
        {std::make_unique<TDesCipher>(), 128},
        {std::make_unique<TTripleDesCipher>(), 128},
        {std::make_unique<TAesCipher>(), 64},
    };
    for (const auto& W : Wrong) {
        SCOPED_TRACE(W.Bits);
        try {
            W.Cipher->Init(Key.data(), W.Bits);
            // FAIL returns from the test instead of throwing, so the handler below does not catch
            // it.
            FAIL() << "no exception";
        } catch (const Exception& E) {
            // The handler also accepts classes derived from Exception; comparing the name pins the
            // exact class.
            EXPECT_STREQ(E.ClassName(), "Exception");
            EXPECT_EQ(E.Message(), "Invalid key size");
        }
        // A refused Init must leave the cipher without a key, which is what makes the EncryptCBC
        // below raise its own error.
        EXPECT_FALSE(W.Cipher->Initialized());
        TBytes Block(16);
        try {
            W.Cipher->EncryptCBC(Block.data(), Block.data(), Block.size());
            FAIL() << "no exception";
        } catch (const Exception& E) {
            EXPECT_EQ(E.Message(), "Cipher not initialized");
        }
    }
}

TEST(BlockCipher, BurnForgetsTheKey)
{
    // Row 1 is triple DES, whose blocks are 8 bytes; the buffer for GetIV below is sized for that.
    auto Cipher = Ready(Cases[1], true);
    Cipher->Burn();
    EXPECT_FALSE(Cipher->Initialized());
    TBytes Block(8);
    EXPECT_THROW(Cipher->GetIV(Block.data()), Exception);
}

} // namespace
