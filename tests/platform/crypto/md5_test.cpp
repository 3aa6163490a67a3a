/*
 * Checks MD5 digests of known messages, and that a message fed in pieces gives the same digest as
 * in one call. Bytes go in through Update, Final returns the digest, and Hex turns it into text to
 * compare.
 */
#include "md5.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

std::string Hex(const TMd5Digest& Digest)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string Text;
    for (std::uint8_t B : Digest) {
        // The high half goes first, so the byte 0xD4 gives 13 and 4, written "d4".
        Text += Digits[B >> 4];
        Text += Digits[B & 15];
    }
    return Text;
}

// The test suite of RFC 1321, appendix A.5.
TEST(Md5, MatchesRfc1321Suite)
{
    const struct { std::string_view Input, Digest; } Cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    TMd5 Md5;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Input);
        // One object serves all rows, so Init has to discard what the previous message left
        // behind.
        Md5.Init();
        Md5.Update(C.Input.data(), C.Input.size());
        EXPECT_EQ(Hex(Md5.Final()), C.Digest);
    }
}

TEST(Md5, PiecesGiveTheSameDigestAsOneUpdate)
{
    const std::string_view Text = "message digest";
    TMd5 Md5;
    // The 14 characters go in as 3, 3, 3, 3 and 2; min shortens the last piece so that it stops at
    // the end of the text. There is no Init here, so a newly built TMd5 must already be ready for
    // Update.
    for (std::size_t I = 0; I < Text.size(); I += 3)
        Md5.Update(Text.data() + I, std::min<std::size_t>(3, Text.size() - I));
    EXPECT_EQ(Hex(Md5.Final()), "f96b697d7cb7938d525a2f31aaf161d0");
}

} // namespace
