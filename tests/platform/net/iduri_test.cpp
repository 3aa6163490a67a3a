/*
 * Checks how TIdURI::URLEncode encodes an address, above all the fragment after its first "#". A
 * fixed table pins exact results, then 500 generated addresses are encoded and handed, each beside
 * its original, to a Python script as a second opinion. The pairs travel through a file in a
 * temporary folder, and the script's count of good pairs must match the number written.
 */
#include "iduri.h"

#include "peer.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Two lowercase digits per byte, high half first, so 0xC3 gives "c3". Raw addresses may hold
// spaces and newlines, which would break the script's one pair per line.
std::string Hex(std::string_view Bytes)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string Out;
    for (const char C : Bytes) {
        // Where char is signed, a byte such as 0xC3 is negative and would index before Digits
        // without the cast.
        Out += Digits[static_cast<unsigned char>(C) >> 4];
        Out += Digits[static_cast<unsigned char>(C) & 15];
    }
    return Out;
}

} // namespace

TEST(UrlEncode, Fragments)
{
    const struct { std::string_view In, Out; } Cases[] = {
        {"http://h/x#", "http://h/x#"},
        {"http://h/x?a=1#", "http://h/x?a=1#"},
        {"http://h/x", "http://h/x"},
        {"http://h/x#top", "http://h/x#top"},
        {"http://h/x#a\tb\x01\x1F\x7F", "http://h/x#a%09b%01%1F%7F"},
        {"http://h/x#a b\"<>\\^`{|}", "http://h/x#a%20b%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {"http://h/x#a#b[c]", "http://h/x#a%23b%5Bc%5D"},
        {"http://h/x#d\xC3\xA9j\xC3\xA0", "http://h/x#d%C3%A9j%C3%A0"},
        {"http://h/x#%41 100%", "http://h/x#%41%20100%25"}, // an escape stays, a lone "%" is encoded
        {"http://h/x#/s?q=1&r=a:b@c!$'()*+,;=~", "http://h/x#/s?q=1&r=a:b@c!$'()*+,;=~"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.In);
        EXPECT_EQ(TIdURI::URLEncode(C.In), C.Out);
    }
}

// Random addresses with random fragments: Python's urllib.parse finds in the
// encoded address the fragment the original held, escapes decoded alike,
// made only of the characters RFC 3986 allows there; a "#" is kept exactly
// when the original has one, and what precedes the fragment is encoded as
// before.
TEST(UrlEncode, RandomFragmentsAgainstPython)
{
    // The fixed seed, with a plain remainder instead of a library distribution, repeats the same
    // addresses on each run.
    std::mt19937 Random(152);
    const std::string Pool = "aZ09-._~!$&'()*+,;=:@/? \t\"<>\\^`{|}[]#%\x7F\x01\x1F\xC3\xA9\xE2\x82\xAC";
    const auto Pick = [&](std::size_t N) { return static_cast<std::size_t>(Random() % N); };
    std::string Lines;
    int Count = 0;
    for (int I = 0; I < 500; ++I) {
        std::string Url = "http://host.example/a b/doc?q=1";
        const std::size_t Kind = Pick(6);
        std::string Fragment;
        if (Kind == 0) {
            EXPECT_EQ(TIdURI::URLEncode(Url), "http://host.example/a%20b/doc?q=1");
        } else {
            // Kind 1 forces the bare "#"; the other kinds draw 0 to 11 bytes, so they can be empty
            // too.
            const std::size_t Length = Kind == 1 ? 0 : Pick(12);
            for (std::size_t J = 0; J < Length; ++J)
                Fragment += Pick(4) == 0 ? static_cast<char>(Pick(256)) : Pool[Pick(Pool.size())];
            Url += "#" + Fragment;
        }
        const std::string Encoded = TIdURI::URLEncode(Url);
        // Searching from position 0 backwards can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(Encoded.rfind("http://host.example/a%20b/doc?q=1", 0), 0u) << Encoded;
        Lines += Hex(Url) + " " + Hex(Encoded) + "\n";
        ++Count;
    }
    const TTempFolder Folder;
    // Both fragments are unescaped before comparison: "100%" and its encoded form "100%25" both
    // come to "100%".
    const TPeerResult Python =
        RunPeer("python3",
                {"-c",
                 "import re, sys, urllib.parse as up\n"
                 "allowed = re.compile(rb\"(?:[A-Za-z0-9._~!$&'()*+,;=:@/?-]|%[0-9A-Fa-f]{2})*\")\n"
                 "ok = 0\n"
                 "for line in open(sys.argv[1]):\n"
                 "    orig, enc = (bytes.fromhex(h) for h in line.split())\n"
                 "    text = enc.decode('ascii')\n"
                 "    frag = up.urlsplit(text).fragment.encode('ascii')\n"
                 "    want = orig.partition(b'#')[2]\n"
                 "    if (b'#' in enc) != (b'#' in orig):\n"
                 "        print('HASH', orig, enc)\n"
                 "    elif not allowed.fullmatch(frag):\n"
                 "        print('FORBIDDEN', orig, enc)\n"
                 "    elif up.unquote_to_bytes(frag) != up.unquote_to_bytes(want):\n"
                 "        print('CHANGED', orig, enc)\n"
                 "    else:\n"
                 "        ok += 1\n"
                 "print('ok', ok)\n",
                 Folder.Write("urls.txt", Lines)},
                "python3");
    // A non-ASCII byte left in an encoded address raises in decode and fails here.
    EXPECT_EQ(Python.ExitCode, 0);
    // A mismatch still exits with 0, but prints its own line and lowers the count.
    EXPECT_EQ(Python.Output, "ok " + std::to_string(Count) + "\n");
}
