/*
 * Hashes text with MD5, enciphers and deciphers buffers in place, and keeps a running DES-CBC
 * check value for a stream. The buffer functions build a fresh local cipher from the key on each
 * call, so no chain passes from one call to the next. THashStream instead keeps one cipher for its
 * whole life. Its Write sends whole 8-byte blocks through that cipher and holds the remainder in
 * FHashBuffer, and AsString pads the remainder and reads the chain.
 */
#include "uq7cryp.h"

#include "ustrhlp.h"

#include "aes.h"
#include "des.h"
#include "md5.h"

#include "sysutils.h"
#include "format.h"

#include <algorithm>
#include <cstring>

namespace {

void InitDes(TDesCipher& Cipher, const TQ7DesKey& Key)
{
    Cipher.Init(Key.data(), 64, Key.data() + 8);
}

} // namespace

std::string MD5Hex(std::string_view Text)
{
    TMd5 Md5;
    Md5.Update(Text.data(), Text.size());
    const TMd5Digest Digest = Md5.Final();
    return BinToHex(std::string_view(reinterpret_cast<const char*>(Digest.data()), Digest.size()));
}

void DesEncryptBuffer(std::size_t Count, void* Buffer, const TQ7DesKey& Key)
{
    TDesCipher Cipher;
    InitDes(Cipher, Key);
    Cipher.EncryptCBC(Buffer, Buffer, Count);
}

void DesDecryptBuffer(std::size_t Count, void* Buffer, const TQ7DesKey& Key)
{
    TDesCipher Cipher;
    InitDes(Cipher, Key);
    Cipher.DecryptCBC(Buffer, Buffer, Count);
}

void AesEncryptBuffer(std::size_t Count, void* Buffer, const TQ7AesKey& Key)
{
    TAesCipher Cipher;
    Cipher.Init(Key.data(), 256);
    Cipher.EncryptCBC(Buffer, Buffer, Count);
}

void AesDecryptBuffer(std::size_t Count, void* Buffer, const TQ7AesKey& Key)
{
    TAesCipher Cipher;
    Cipher.Init(Key.data(), 256);
    Cipher.DecryptCBC(Buffer, Buffer, Count);
}

THashStream::THashStream(const TQ7DesKey& Key) : FDes(std::make_unique<TDesCipher>()), FHashKey(Key)
{
    InitDes(*FDes, FHashKey);
}

// Defined here because unique_ptr needs the complete TDesCipher to delete it, and the header only
// declares that class.
THashStream::~THashStream() = default;

std::size_t THashStream::Read(void*, std::size_t)
{
    throw Exception("Read not implemented on THashStream");
}

std::size_t THashStream::Write(const void* Buffer, std::size_t Count)
{
    if (Count == 0)
        return 0;
    const auto* In = static_cast<const std::uint8_t*>(Buffer);
    std::size_t Left = Count;
    // FCurrent runs from 0 to 8. At 8 a full block is pending and Free is 0, so the next write
    // copies nothing and enciphers that block first.
    const auto Free = static_cast<std::size_t>(8 - FCurrent);
    if (FCurrent > 0 && Left <= Free) {
        // A block completed here stays pending until more bytes or AsString.
        std::memcpy(FHashBuffer.data() + FCurrent, In, Left);
        FCurrent += static_cast<int>(Left);
        return Count;
    }
    if (FCurrent > 0) {
        std::memcpy(FHashBuffer.data() + FCurrent, In, Free);
        HashBlock(FHashBuffer.data());
        FCurrent = 0;
        In += Free;
        Left -= Free;
    }
    // Whole blocks go through the cipher's chain in pieces; only the chain is kept.
    std::array<std::uint8_t, 4096> Scratch;
    while (Left >= 8) {
        // Rounding down to a multiple of 8 keeps partial blocks out of the cipher: with 20 bytes
        // left, Piece is 16 and 4 bytes go to FHashBuffer.
        const std::size_t Piece = std::min(Left / 8 * 8, Scratch.size());
        FDes->EncryptCBC(In, Scratch.data(), Piece);
        In += Piece;
        Left -= Piece;
    }
    std::memcpy(FHashBuffer.data(), In, Left);
    FCurrent = static_cast<int>(Left);
    return Count;
}

std::int64_t THashStream::Seek(std::int64_t, TSeekOrigin)
{
    return 0;
}

void THashStream::WriteString(std::string_view Text)
{
    WriteStringToStream(*this, Text);
}

std::string THashStream::AsString()
{
    // The padded block enters the chain for good, so later writes continue from it. A second call
    // with no write between returns the same text.
    if (FCurrent > 0) {
        std::fill(FHashBuffer.begin() + FCurrent, FHashBuffer.end(), 0);
        HashBlock(FHashBuffer.data());
        FCurrent = 0;
    }
    TQ7Sceau Chain;
    FDes->GetIV(Chain.data());
    return BinToHex(std::string_view(reinterpret_cast<const char*>(Chain.data()), Chain.size()));
}

void THashStream::HashBlock(const std::uint8_t* Block)
{
    // Only the chain matters; the cipher block itself is thrown away.
    TQ7Sceau Scratch;
    FDes->EncryptCBC(Block, Scratch.data(), Scratch.size());
}
