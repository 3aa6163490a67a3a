/*
 * Checks that a stream encoded as a secure document has the expected layout, decodes back to the
 * same bytes, and is refused with the expected error when the key file or the stream is bad. The
 * fixture writes a key file and points an environment variable at it, so the functions under test
 * take their key from there rather than from an argument. Tests fill memory streams, encode or
 * decode them, and compare raw bytes. A test that needs another key rewrites the file before its
 * next call.
 */
#include "xmlsecure.h"

#include "streams.h"
#include "sysutils.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* KeyVariable = "MONITEUR_DOCUMENT_KEY_FILE";
// Holds 33 characters, 16 digits, a space and 16 more, and serves as a refused key: blanks around
// the digits are accepted, as in SetUp, but not one between them.
constexpr const char* TestKey = "0123456789ABCDEF fedcba9876543210";

// A temporary folder holding the key file that the tests point the setting at.
class SecureDocument : public testing::Test
{
protected:
    void SetUp() override
    {
        WriteKey("  0123456789ABCDEFfedcba9876543210\n", 0600);
    }
    void TearDown() override
    {
        // The environment belongs to the whole process, so without this the setting would outlast
        // the fixture.
        unsetenv(KeyVariable);
    }

    std::string KeyFile() const { return FFolder.File("document.key"); }
    void WriteKey(const std::string& Text, mode_t Mode)
    {
        // Removing the old file gives each key a new one, with no mode left from the previous
        // case. The temporary ofstream closes at the end of its statement, so the text is complete
        // before chmod runs.
        unlink(KeyFile().c_str());
        std::ofstream(KeyFile()) << Text;
        chmod(KeyFile().c_str(), Mode);
        setenv(KeyVariable, KeyFile().c_str(), 1);
    }

    static std::string Bytes(TMemoryStream& S) { return std::string(S.Memory(), static_cast<std::size_t>(S.Size())); }
    static void Fill(TMemoryStream& S, const std::string& Bytes)
    {
        // Leaves the position after the last byte. The tests pass the stream on like this, so they
        // also rely on the encoder and decoder starting from the beginning.
        S.Clear();
        if (!Bytes.empty())
            S.WriteBuffer(Bytes.data(), Bytes.size());
    }
    static std::string Content(std::size_t Size)
    {
        // The I / 13 term shifts the letters as the text goes on: index 0 gives 'a', while index
        // 26 gives 'c', so neighbouring runs of 26 bytes differ and misplaced data shows.
        std::string Text(Size, '\0');
        for (std::size_t I = 0; I < Size; ++I)
            Text[I] = static_cast<char>('a' + (I * 7 + I / 13) % 26);
        return Text;
    }
    static std::string Encode(const std::string& Plain)
    {
        TMemoryStream Source, Dest;
        Fill(Source, Plain);
        SecureEncodeStream(Source, Dest);
        return Bytes(Dest);
    }

    TTempFolder FFolder;
};

TEST_F(SecureDocument, ReadsTheKeySetting)
{
    // SetUp's text has leading blanks, a line feed and digits of both cases. Each pair of digits
    // makes one byte, high half first: "fe" gives 0xFE.
    const TQ7DesKey Key = SecureDocumentKey();
    EXPECT_EQ(Key, (TQ7DesKey{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                              0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}));
}

TEST_F(SecureDocument, RefusesAMissingOrUnsafeKeySetting)
{
    const std::string Name = KeyFile();
    // In order: good digits in a file its group can read, 31 digits, an inner space, and 32
    // characters ending in a non-digit.
    const struct {
        std::string Text;
        mode_t Mode;
        std::string Message;
    } Cases[] = {
        {"0123456789ABCDEFfedcba9876543210", 0640,
         "Le fichier de clé secure-document « " + Name +
             " » est ouvert à d'autres utilisateurs : rendez-le lisible par son seul utilisateur (chmod 600)."},
        {"0123456789ABCDEFfedcba987654321", 0600,
         "Le fichier de clé secure-document « " + Name + " » doit contenir 32 chiffres hexadécimaux."},
        {TestKey, 0600, "Le fichier de clé secure-document « " + Name + " » doit contenir 32 chiffres hexadécimaux."},
        {"0123456789ABCDEFfedcba987654321g", 0600,
         "Le fichier de clé secure-document « " + Name + " » doit contenir 32 chiffres hexadécimaux."},
    };
    TMemoryStream Source, Dest;
    Fill(Source, "<a/>");
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        WriteKey(C.Text, C.Mode);
        try {
            SecureEncodeStream(Source, Dest);
            ADD_FAILURE() << "no error";
        } catch (const Exception& E) {
            // The handler also catches derived classes, so the exact class is checked by name.
            EXPECT_STREQ(E.ClassName(), "Exception");
            EXPECT_EQ(E.Message(), C.Message);
        }
        EXPECT_EQ(Dest.Size(), 0);  // nothing written without a key
    }

    // The variable still names the path, so this is the case of a missing file, not of a missing
    // setting.
    unlink(Name.c_str());
    try {
        SecureDocumentKey();
        FAIL() << "no error";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(),
                  "Impossible de lire le fichier de clé secure-document « " + Name + " » : No such file or directory.");
    }
    // A plain document needs no key.
    EXPECT_FALSE(SecureDecodeStream(Source, Dest));
}

TEST_F(SecureDocument, CutsContentIntoPiecesOf8192Bytes)
{
    // Stored size is 8 header bytes plus the content rounded up to a multiple of 8. For 9 bytes
    // that is 8 + 16 = 24; a multiple of 8 gets no extra block, so 8 bytes give 16.
    const struct {
        std::size_t Plain, Stored;
    } Cases[] = {
        {0, 8}, {1, 16}, {8, 16}, {9, 24}, {8192, 8200}, {8193, 8208}, {10000, 8 + 8192 + 1808}, {20000, 20008},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Plain);
        const std::string Plain = Content(C.Plain);
        const std::string Stored = Encode(Plain);
        ASSERT_EQ(Stored.size(), C.Stored);
        EXPECT_EQ(Stored.substr(0, 4), "\xE0\xEF\xFE\x0E");
        // The length is that of the plain content, low byte first: 10000 is 0x2710, stored as 10
        // 27 00 00. It lets the decoder drop the padding.
        const auto Length = static_cast<std::uint32_t>(C.Plain);
        EXPECT_EQ(Stored.substr(4, 4), std::string({static_cast<char>(Length & 0xFF), static_cast<char>(Length >> 8),
                                                     static_cast<char>(Length >> 16), static_cast<char>(Length >> 24)}));

        TMemoryStream Source, Dest;
        Fill(Source, Stored);
        // Starting away from the beginning shows that IsSecureStream looks at the first bytes
        // wherever the stream stands, then leaves it at 0.
        Source.SetPosition(5);
        EXPECT_TRUE(IsSecureStream(Source));
        EXPECT_EQ(Source.Position(), 0);
        Dest.WriteBuffer("x", 1);  // the content goes at Dest's position
        EXPECT_TRUE(SecureDecodeStream(Source, Dest));
        EXPECT_EQ(Bytes(Dest), "x" + Plain);
    }
}

TEST_F(SecureDocument, RestartsTheChainForEveryPiece)
{
    const std::string Half = Content(8192);
    // Two equal pieces must give equal stored bytes; a chain carried over from the first piece
    // would make the second differ.
    const std::string Stored = Encode(Half + Half);
    ASSERT_EQ(Stored.size(), 8u + 2 * 8192);
    EXPECT_EQ(Stored.substr(8, 8192), Stored.substr(8 + 8192, 8192));
    EXPECT_NE(Stored.substr(8, 8192), Half);
}

TEST_F(SecureDocument, RefusesATruncatedStream)
{
    const std::string Stored = Encode(Content(10000));
    // The stream is 10008 bytes long. The cuts fall inside the length field, inside the first
    // piece, exactly between the pieces, one block short and one byte short. Even the shortest
    // keeps the four marker bytes, without which it would count as a plain document instead of an
    // error.
    const std::size_t Cuts[] = {5, 8 + 100, 8 + 8192, Stored.size() - 8, Stored.size() - 1};
    for (std::size_t Cut : Cuts) {
        SCOPED_TRACE(Cut);
        TMemoryStream Source, Dest;
        Fill(Source, Stored.substr(0, Cut));
        try {
            SecureDecodeStream(Source, Dest);
            ADD_FAILURE() << "no error";
        } catch (const EReadError& E) {
            EXPECT_EQ(E.Message(), "Le flux du document sécurisé est tronqué.");
        }
    }

    TMemoryStream Negative, Dest;
    // A full marker followed by a length that is -1 as a signed 32-bit number.
    Fill(Negative, std::string("\xE0\xEF\xFE\x0E\xFF\xFF\xFF\xFF", 8));
    try {
        SecureDecodeStream(Negative, Dest);
        FAIL() << "no error";
    } catch (const EReadError& E) {
        EXPECT_EQ(E.Message(), "Le flux du document sécurisé annonce une longueur invalide.");
    }
}

TEST_F(SecureDocument, LeavesAPlainStreamAfterItsFirstBytes)
{
    TMemoryStream Source, Dest;
    Fill(Source, "<doc/>");
    EXPECT_FALSE(IsSecureStream(Source));
    EXPECT_EQ(Source.Position(), 0);
    EXPECT_FALSE(SecureDecodeStream(Source, Dest));
    // The decoder has consumed the four bytes it compared, so a caller that goes on to read the
    // plain document must rewind first; IsSecureStream does that itself.
    EXPECT_EQ(Source.Position(), 4);
    EXPECT_EQ(Dest.Size(), 0);

    // The start of the marker alone is not enough, and a stream this short is no error.
    Fill(Source, "\xE0\xEF");
    EXPECT_FALSE(IsSecureStream(Source));
}

// A source that claims more bytes than the 32-bit length field can carry.
class THugeStream : public TStream
{
public:
    std::size_t Read(void*, std::size_t) override { return 0; }
    std::size_t Write(const void*, std::size_t Count) override { return Count; }
    std::int64_t Seek(std::int64_t, TSeekOrigin) override { return 0; }
    // 2^31 is 2147483648, one more than the largest length accepted. Read yields nothing, so the
    // refusal has to come from the announced size.
    std::int64_t Size() override { return std::int64_t(1) << 31; }
};

TEST_F(SecureDocument, RefusesContentBeyondItsLengthField)
{
    THugeStream Source;
    TMemoryStream Dest;
    try {
        SecureEncodeStream(Source, Dest);
        FAIL() << "no error";
    } catch (const EWriteError& E) {
        EXPECT_EQ(E.Message(), "Un document sécurisé contient au plus 2147483647 octets.");
    }
    // The size is checked before the header goes out, so a refusal leaves the destination empty.
    EXPECT_EQ(Dest.Size(), 0);
}

// A stream that hands out at most 1000 bytes per read, as pipes and sockets may.
class TTrickleStream : public TMemoryStream
{
public:
    std::size_t Read(void* Buffer, std::size_t Count) override
    {
        // An 8192-byte piece now takes nine reads, eight of 1000 bytes and one of 192. Code that
        // took each short read for a whole piece would restart the chain too early and store other
        // bytes.
        return TMemoryStream::Read(Buffer, std::min<std::size_t>(Count, 1000));
    }
};

TEST_F(SecureDocument, KeepsPieceBoundariesWhateverTheReads)
{
    const std::string Plain = Content(20000);
    const std::string Stored = Encode(Plain);

    TTrickleStream Source;
    Source.WriteBuffer(Plain.data(), Plain.size());
    TMemoryStream Dest;
    SecureEncodeStream(Source, Dest);
    EXPECT_EQ(Bytes(Dest), Stored);

    TTrickleStream Secure;
    Secure.WriteBuffer(Stored.data(), Stored.size());
    TMemoryStream Decoded;
    EXPECT_TRUE(SecureDecodeStream(Secure, Decoded));
    EXPECT_EQ(Bytes(Decoded), Plain);
}

TEST_F(SecureDocument, AnotherKeyReadsOtherBytes)
{
    const std::string Plain = Content(100);
    const std::string Stored = Encode(Plain);
    // Only the first digit changes, from 0 to 1.
    WriteKey("1123456789ABCDEFfedcba9876543210", 0600);
    TMemoryStream Source, Dest;
    Fill(Source, Stored);
    // Decoding still succeeds and gives 100 bytes, because the marker and the length are stored
    // unencrypted. A true result therefore does not tell the caller that the key was the right
    // one.
    EXPECT_TRUE(SecureDecodeStream(Source, Dest));
    EXPECT_EQ(Dest.Size(), 100);
    EXPECT_NE(Bytes(Dest), Plain);
}

} // namespace
