// The codecs every server call goes through, against the library each one
// calls, measured in the same process on the same 16 MiB inputs (random
// bytes and a trace-like text): base64 against OpenSSL's EVP_EncodeBlock /
// EVP_DecodeBlock (and, for text in lines, the much slower EVP_DecodeUpdate),
// the compressed streams against zlib's compress /
// uncompress, triple DES and AES-256 in CBC against OpenSSL's EVP interface,
// MD5Hex against OpenSSL's MD5 and THashStream (a DES-CBC check value)
// against OpenSSL's DES in CBC.
//
// Usage: codec_bench [megabytes] [runs]   (defaults: 16, 5; the best run counts)
// Prints a table, then one "result<TAB>case<TAB>ours ms<TAB>peer ms" line a
// case for bench/run.

#include "benchcount.h"

#include "encode.h"
#include "uq7cryp.h"
#include "uzlib.h"

#include "aes.h"
#include "des.h"

#include "fmtsettings.h"
#include "streams.h"
#include "units.h"

#include <openssl/des.h>
#include <openssl/evp.h>
#include <openssl/md5.h>
#include <zlib.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// The seed is fixed, so each run gets the same bytes. Only whole groups of 8 are filled and a
// remainder stays zero: Size 20 gives 16 random bytes and 4 zeros.
std::string RandomBytes(std::size_t Size)
{
    std::mt19937_64 Generator(42);
    std::string S(Size, '\0');
    for (std::size_t I = 0; I + 8 <= Size; I += 8) {
        const std::uint64_t V = Generator();
        std::memcpy(S.data() + I, &V, 8);
    }
    return S;
}

// Appends whole lines past Size, with 256 bytes reserved for the overshoot, then cuts to exactly
// Size. The cut may fall inside a line or a two-byte character, which does not matter to codecs
// that work on bytes.
std::string TraceText(std::size_t Size)
{
    static const char* const Levels[] = {"info", "warning", "error", "debug"};
    std::string S;
    S.reserve(Size + 256);
    for (unsigned I = 0; S.size() < Size; ++I)
        S += "2026-12-14 10:" + std::to_string(10 + I % 50) + ":" + std::to_string(10 + I % 49) + "." +
             std::to_string(I % 1000) + " [" + Levels[I % 4] + "] thread " + std::to_string(I % 17) +
             " Requ\xC3\xAAte " + std::to_string(I * 7) + " trait\xC3\xA9" "e en " + std::to_string(I % 300) +
             " ms\r\n";
    S.resize(Size);
    return S;
}

// One finished case: its label, the peer's label, and the best time of each side in milliseconds.
struct TRow
{
    std::string Case, Peer;
    double Ours, Theirs;
};

// Set by main before the first case runs.
int Runs = 5;
// Kept in the order the cases ran. Base64Cases reads back the last two rows, and main prints them
// all as result lines at the end.
std::vector<TRow> Rows;

// Uses the steady clock, so a change of the system time during a run cannot distort the duration.
double Ms(const std::function<void()>& Work)
{
    const auto Start = std::chrono::steady_clock::now();
    Work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
}

// The best of Runs for each side, the two taking turns so that both meet the
// same load on the machine.
void Compare(std::string Case, std::string Peer, const std::function<void()>& Ours,
             const std::function<void()>& Theirs)
{
    // One call each first, so that neither pays for the first touch of its memory.
    Ours();
    // These first calls go through neither Ms nor Count, so they enter neither the times nor the
    // instruction counts.
    Theirs();
    // Any real time is below 1e300, so the first run always replaces it. The minimum is kept
    // because other load on the machine can only add time.
    double O = 1e300, T = 1e300;
    for (int R = 0; R < Runs; ++R) {
        O = std::min(O, Ms([&] { benchcount::Count(Case, "ours", Ours); }));
        T = std::min(T, Ms([&] { benchcount::Count(Case, Peer, Theirs); }));
    }
    // Case and Peer are moved from here, so the printing below must read them through Row. That
    // reference holds only until the next push_back.
    Rows.push_back({std::move(Case), std::move(Peer), O, T});
    const TRow& Row = Rows.back();
    std::printf("  %-44s %9.1f %9.1f %7.2f  %s\n", Row.Case.c_str(), Row.Ours, Row.Theirs, Row.Ours / Row.Theirs,
                Row.Peer.c_str());
    // Shows each row as soon as its case is done, even when the output goes to a pipe.
    std::fflush(stdout);
}

// Replaces the stream's contents with Bytes and leaves the position at the start, ready for
// reading.
void Fill(TMemoryStream& Stream, const std::string& Bytes)
{
    Stream.SetSize(0);
    Stream.WriteBuffer(Bytes.data(), Bytes.size());
    Stream.SetPosition(0);
}

// Called after the timing, so the comparison costs neither side anything. A mismatch ends the
// program before main prints its result lines, so bench/run gets no figures from a run with a
// wrong codec.
void Check(bool Ok, const char* What)
{
    if (Ok)
        return;
    std::fprintf(stderr, "codec_bench: %s differs from the peer's result\n", What);
    std::exit(1);
}

std::string EvpEncode(const std::string& Bytes)
{
    // Each group of 3 bytes, the last one possibly partial, becomes 4 characters, and
    // EVP_EncodeBlock adds a terminating zero. For 16 bytes that is 4 * 6 + 1 = 25, and the resize
    // then drops the zero, leaving 24. The length is passed as an int, so inputs must stay below 2
    // GiB.
    std::string Text(4 * ((Bytes.size() + 2) / 3) + 1, '\0');
    const int N = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(Text.data()),
                                  reinterpret_cast<const unsigned char*>(Bytes.data()), static_cast<int>(Bytes.size()));
    Text.resize(static_cast<std::size_t>(N));
    return Text;
}

// EVP_DecodeBlock counts the bytes that "=" padding stands for as zeros in its result. 16 bytes
// encode to 24 characters, which come back as 18 bytes, the last two zero. The caller therefore
// must not expect this result to equal the original input.
std::string EvpDecode(const std::string& Text)
{
    std::string Bytes(3 * (Text.size() / 4) + 3, '\0');
    const int N = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(Bytes.data()),
                                  reinterpret_cast<const unsigned char*>(Text.data()), static_cast<int>(Text.size()));
    Bytes.resize(static_cast<std::size_t>(N));
    return Bytes;
}

// EVP_DecodeUpdate reads text broken into lines, as Base64ToStream does.
std::string EvpDecodeLines(const std::string& Text)
{
    // Sized from the text with its line breaks included, so there is more room than the decoded
    // bytes need.
    std::string Bytes(3 * (Text.size() / 4) + 3, '\0');
    EVP_ENCODE_CTX* Context = EVP_ENCODE_CTX_new();
    EVP_DecodeInit(Context);
    int N = 0, M = 0;
    EVP_DecodeUpdate(Context, reinterpret_cast<unsigned char*>(Bytes.data()), &N,
                     reinterpret_cast<const unsigned char*>(Text.data()), static_cast<int>(Text.size()));
    // The final call writes behind the N bytes already decoded, and its own count M is added to
    // the length. Unlike EVP_DecodeBlock, this route leaves out the padding, so the result has the
    // exact original length.
    EVP_DecodeFinal(Context, reinterpret_cast<unsigned char*>(Bytes.data()) + N, &M);
    EVP_ENCODE_CTX_free(Context);
    Bytes.resize(static_cast<std::size_t>(N + M));
    return Bytes;
}

// Encrypts or decrypts In in one pass through OpenSSL. In must be a whole number of cipher blocks,
// 8 bytes for triple DES and 16 for AES, because padding is turned off. Key and IV must be at
// least as long as Cipher demands; triple DES reads only the first 8 bytes of the IV.
std::string EvpCbc(const EVP_CIPHER* Cipher, const std::string& Key, const std::string& IV, const std::string& In,
                   bool Encrypt)
{
    std::string Out(In.size() + 32, '\0');
    EVP_CIPHER_CTX* Context = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(Context, Cipher, nullptr, reinterpret_cast<const unsigned char*>(Key.data()),
                      reinterpret_cast<const unsigned char*>(IV.data()), Encrypt ? 1 : 0);
    // With padding on, encryption would add a block that OwnCbc's output does not have, and
    // decryption would look for padding in text that carries none.
    EVP_CIPHER_CTX_set_padding(Context, 0);
    int N = 0, M = 0;
    EVP_CipherUpdate(Context, reinterpret_cast<unsigned char*>(Out.data()), &N,
                     reinterpret_cast<const unsigned char*>(In.data()), static_cast<int>(In.size()));
    EVP_CipherFinal_ex(Context, reinterpret_cast<unsigned char*>(Out.data()) + N, &M);
    EVP_CIPHER_CTX_free(Context);
    Out.resize(static_cast<std::size_t>(N + M));
    return Out;
}

// The same job as EvpCbc with the project's own cipher class. The cipher is made and keyed inside
// the call, as the OpenSSL context is there, so both timings include the key setup.
template <class TCipher>
std::string OwnCbc(const std::string& Key, const std::string& IV, const std::string& In, bool Encrypt)
{
    std::string Out(In.size(), '\0');
    TCipher Cipher;
    // Init takes the key length in bits: 24 bytes give 192 and 32 bytes give 256.
    Cipher.Init(Key.data(), Key.size() * 8, IV.data());
    if (Encrypt)
        Cipher.EncryptCBC(In.data(), Out.data(), In.size());
    else
        Cipher.DecryptCBC(In.data(), Out.data(), In.size());
    return Out;
}

// The cases feed one another. The peer's encoding is the input of the plain decode, and the text
// in lines that our encoder makes is the input of the line decode, so their order matters.
void Base64Cases(const char* Kind, const std::string& Bytes)
{
    const std::string Text = EvpEncode(Bytes);
    TMemoryStream Source;
    Fill(Source, Bytes);
    std::string Own, Peer;
    Compare(std::string("base64 encode, ") + Kind, "EVP_EncodeBlock", [&] { Own = Base64EncodeString(Bytes); },
            [&] { Peer = EvpEncode(Bytes); });
    Check(Own == Peer, "Base64EncodeString");
    Compare(std::string("base64 encode, stream, ") + Kind, "EVP_EncodeBlock",
            [&] {
                Source.SetPosition(0);
                Own = StreamToBase64(Source, 0, b64None);
            },
            [&] { Peer = EvpEncode(Bytes); });
    Check(Own == Peer, "StreamToBase64");
    // The peer of this case writes one unbroken line, so the two outputs cannot be compared. The
    // lines are verified further down, when both decoders must turn them back into Bytes.
    std::string Lines;
    Compare(std::string("base64 encode, stream, 76-char lines, ") + Kind, "EVP_EncodeBlock",
            [&] {
                Source.SetPosition(0);
                Lines = StreamToBase64(Source, 76, b64None);
            },
            [&] { Peer = EvpEncode(Bytes); });
    TMemoryStream Out;
    Compare(std::string("base64 decode, stream, ") + Kind, "EVP_DecodeBlock",
            [&] {
                // Empties the stream left by the previous run, so that the output is that of one
                // decode only.
                Out.SetSize(0);
                Base64ToStream(Text, Out, b64None);
            },
            [&] { Peer = EvpDecode(Text); });
    // Only our result is compared with Bytes, since the peer's may end in zeros that stand for the
    // padding.
    Check(std::string(Out.Memory(), static_cast<std::size_t>(Out.Size())) == Bytes, "Base64ToStream");
    // OpenSSL decodes broken lines only through EVP_DecodeUpdate, which is
    // much slower than its EVP_DecodeBlock: a weak peer, labelled so.
    Compare(std::string("base64 decode, stream, 76-char lines, ") + Kind,
            "EVP_DecodeUpdate (line reader, slower than EVP_DecodeBlock)",
            [&] {
                Out.SetSize(0);
                Base64ToStream(Lines, Out, b64None);
            },
            [&] { Peer = EvpDecodeLines(Lines); });
    Check(std::string(Out.Memory(), static_cast<std::size_t>(Out.Size())) == Bytes && Peer == Bytes,
          "Base64ToStream of lines");
    // Divides the peer times of the last two rows, the line decode by the plain decode: 40 ms
    // against 10 ms prints 4.0. A Compare added between or after those two would make this line
    // divide the wrong rows.
    std::printf("  (EVP_DecodeUpdate on the lines took %.1f times EVP_DecodeBlock's time on the text without them)\n",
                Rows.back().Theirs / Rows[Rows.size() - 2].Theirs);
}

// The compress case leaves its output in Packed and Peer, which both decompress cases then read,
// so it has to come first.
void ZlibCases(const char* Kind, const std::string& Bytes)
{
    TMemoryStream Source, Packed, Unpacked;
    Fill(Source, Bytes);
    // compressBound gives zlib's worst case, as random input comes out slightly larger than it
    // went in.
    std::string Peer(compressBound(static_cast<uLong>(Bytes.size())), '\0');
    uLongf PeerSize = 0;
    Compare(std::string("compress stream, marker, ") + Kind, "zlib compress",
            [&] {
                Packed.SetSize(0);
                CompressStream(Source, Packed, /*WithMarker=*/true);
            },
            [&] {
                // compress reads the buffer's capacity from this variable and writes the
                // compressed size into it, so the capacity has to be set again before each run.
                PeerSize = static_cast<uLongf>(Peer.size());
                compress(reinterpret_cast<Bytef*>(Peer.data()), &PeerSize,
                         reinterpret_cast<const Bytef*>(Bytes.data()), static_cast<uLong>(Bytes.size()));
            });
    // Our stream must be the marker followed by exactly the bytes zlib produced. Sizes are
    // compared first, so memcmp runs only when both buffers hold PeerSize bytes. The offset 4
    // skips the marker and has to agree with the marker's size.
    Check(static_cast<std::size_t>(Packed.Size()) == PeerSize + CompressedStreamMarker.size() &&
              std::memcmp(Packed.Memory() + 4, Peer.data(), PeerSize) == 0,
          "CompressStream");
    std::string Plain(Bytes.size(), '\0');
    Compare(std::string("decompress stream, reused stream, ") + Kind, "zlib uncompress",
            [&] {
                Unpacked.SetSize(0);
                Packed.SetPosition(0);
                DecompressStream(Packed, Unpacked);
            },
            [&] {
                // As with compress, the capacity goes in and the real size comes out, hence a new
                // variable for each run.
                uLongf Size = static_cast<uLongf>(Plain.size());
                uncompress(reinterpret_cast<Bytef*>(Plain.data()), &Size, reinterpret_cast<const Bytef*>(Peer.data()),
                           PeerSize);
            });
    Check(std::string(Unpacked.Memory(), static_cast<std::size_t>(Unpacked.Size())) == Bytes && Plain == Bytes,
          "DecompressStream");
    // Into a stream made for the call, which grows as the data comes.
    std::size_t FreshSize = 0;
    Compare(std::string("decompress stream, new stream, ") + Kind, "zlib uncompress",
            [&] {
                TMemoryStream Fresh;
                Packed.SetPosition(0);
                DecompressStream(Packed, Fresh);
                // Fresh is gone when the call returns, so its size is copied out. Only that size
                // is checked afterwards; the contents were compared in the previous case.
                FreshSize = static_cast<std::size_t>(Fresh.Size());
            },
            [&] {
                uLongf Size = static_cast<uLongf>(Plain.size());
                uncompress(reinterpret_cast<Bytef*>(Plain.data()), &Size, reinterpret_cast<const Bytef*>(Peer.data()),
                           PeerSize);
            });
    Check(FreshSize == Bytes.size(), "DecompressStream into a new stream");
}

// Each cipher is first run forward and checked against OpenSSL, then backward on OpenSSL's cipher
// text, where both sides must return the original bytes.
void CipherCases(const std::string& Bytes)
{
    const std::string IV16(16, '\x5A');
    const std::string Des3Key = "0123456789abcdefFEDCBA98";
    const std::string AesKey = "0123456789abcdef0123456789ABCDEF";
    std::string Own, Peer;
    Compare("triple DES CBC encrypt", "EVP des-ede3-cbc",
            [&] { Own = OwnCbc<TTripleDesCipher>(Des3Key, IV16, Bytes, true); },
            [&] { Peer = EvpCbc(EVP_des_ede3_cbc(), Des3Key, IV16, Bytes, true); });
    Check(Own == Peer, "triple DES encryption");
    // A copy is needed because the next Compare overwrites Peer with the decrypted text while
    // still reading the cipher text.
    const std::string Des3Cipher = Peer;
    Compare("triple DES CBC decrypt", "EVP des-ede3-cbc",
            [&] { Own = OwnCbc<TTripleDesCipher>(Des3Key, IV16, Des3Cipher, false); },
            [&] { Peer = EvpCbc(EVP_des_ede3_cbc(), Des3Key, IV16, Des3Cipher, false); });
    Check(Own == Bytes && Peer == Bytes, "triple DES decryption");
    Compare("AES-256 CBC encrypt", "EVP aes-256-cbc", [&] { Own = OwnCbc<TAesCipher>(AesKey, IV16, Bytes, true); },
            [&] { Peer = EvpCbc(EVP_aes_256_cbc(), AesKey, IV16, Bytes, true); });
    Check(Own == Peer, "AES encryption");
    const std::string AesCipher = Peer;
    Compare("AES-256 CBC decrypt", "EVP aes-256-cbc",
            [&] { Own = OwnCbc<TAesCipher>(AesKey, IV16, AesCipher, false); },
            [&] { Peer = EvpCbc(EVP_aes_256_cbc(), AesKey, IV16, AesCipher, false); });
    Check(Own == Bytes && Peer == Bytes, "AES decryption");
}

void HashCases(const std::string& Bytes)
{
    std::string Own;
    unsigned char Digest[MD5_DIGEST_LENGTH];
    Compare("MD5Hex", "EVP md5", [&] { Own = MD5Hex(Bytes); },
            [&] {
                unsigned int Size = 0;
                EVP_Digest(Bytes.data(), Bytes.size(), Digest, &Size, EVP_md5(), nullptr);
            });
    char Hex[2 * MD5_DIGEST_LENGTH + 1];
    // Each call writes two digits and a zero that the next call overwrites, and the last zero ends
    // the string at index 32. The digits are upper case, as the comparison with MD5Hex is exact.
    for (int I = 0; I < MD5_DIGEST_LENGTH; ++I)
        std::snprintf(Hex + 2 * I, 3, "%02X", Digest[I]);
    Check(Own == Hex, "MD5Hex");

    // Holds the DES key in its first 8 bytes and the initial vector in the next 8, as the peer's
    // side below takes them apart.
    TQ7DesKey Key;
    for (std::size_t I = 0; I < Key.size(); ++I)
        Key[I] = static_cast<std::uint8_t>(0x31 + I * 7);
    std::string Check16;
    std::vector<unsigned char> Out(Bytes.size());
    Compare("THashStream (DES-CBC check value)", "DES_ncbc_encrypt",
            [&] {
                THashStream Hash(Key);
                Hash.WriteBuffer(Bytes.data(), Bytes.size());
                Check16 = Hash.AsString();
            },
            [&] {
                // Both are set up anew in each run, because DES_ncbc_encrypt writes the last
                // cipher block back into IV and a second run would otherwise start from a
                // different vector.
                DES_cblock DesKey, IV;
                std::memcpy(DesKey, Key.data(), 8);
                std::memcpy(IV, Key.data() + 8, 8);
                DES_key_schedule Schedule;
                // The unchecked call accepts a key without the parity bits DES defines. The third
                // key byte here, 0x3F, has six one bits, and a checking call would refuse it.
                DES_set_key_unchecked(&DesKey, &Schedule);
                DES_ncbc_encrypt(reinterpret_cast<const unsigned char*>(Bytes.data()), Out.data(),
                                 static_cast<long>(Bytes.size()), &Schedule, &IV, DES_ENCRYPT);
            });
    char Last[17];
    // In CBC each block depends on all those before it, so the last 8 cipher bytes serve as a
    // check value over the whole input. They are written as 16 hex digits for the comparison.
    for (int I = 0; I < 8; ++I)
        std::snprintf(Last + 2 * I, 3, "%02X", Out[Out.size() - 8 + static_cast<std::size_t>(I)]);
    Check(Check16 == Last, "THashStream");
}

} // namespace

int main(int argc, char** argv)
{
    const std::size_t Megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 16;
    Runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    // Declared before the buffers, so it is destroyed after them when main returns.
    TUnitsScope Units({&UnitSysUtils});
    // Large buffers stay in the heap and are reused, so that no case pays
    // for fresh pages that another was spared.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    // A whole number of MiB is a multiple of both 8 and 16, which the cipher cases need as they
    // run without padding.
    const std::size_t Size = Megabytes * 1024 * 1024;
    const std::string Random = RandomBytes(Size);
    const std::string Trace = TraceText(Size);
    std::printf("codecs, %zu MiB inputs, best of %d runs\n", Megabytes, Runs);
    std::printf("  %-44s %9s %9s %7s  %s\n", "case", "ours ms", "peer ms", "ratio", "peer");
    Base64Cases("random", Random);
    Base64Cases("trace", Trace);
    ZlibCases("random", Random);
    ZlibCases("trace", Trace);
    // Ciphers and hashes do the same work whatever the bytes are, so one kind of input is enough
    // here, while the speed of compression depends heavily on the content.
    CipherCases(Random);
    HashCases(Random);
    std::printf("  (ratio: our time over the peer's; 1 is the library's own speed, below 1 faster)\n");
    for (const TRow& R : Rows)
        std::printf("result\t%s\t%.3f\t%.3f\t%s\n", R.Case.c_str(), R.Ours, R.Theirs, R.Peer.c_str());
    return 0;
}
