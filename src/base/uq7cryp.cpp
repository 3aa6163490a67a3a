#include "uq7cryp.h"

#include "aes.h"
#include "des.h"
#include "md5.h"

namespace {

std::string UpperHex(const std::uint8_t* Bytes, std::size_t Count)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string Text;
    Text.reserve(Count * 2);
    for (std::size_t I = 0; I < Count; ++I) {
        Text += Digits[Bytes[I] >> 4];
        Text += Digits[Bytes[I] & 15];
    }
    return Text;
}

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
    return UpperHex(Digest.data(), Digest.size());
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
