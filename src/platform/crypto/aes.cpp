#include "aes.h"

#include "sysutils.h"

#include <openssl/evp.h>

namespace {

// An EVP cipher context freed with the cipher (which also wipes its key).
struct TContextFree
{
    void operator()(EVP_CIPHER_CTX* Context) const { EVP_CIPHER_CTX_free(Context); }
};
using TContext = std::unique_ptr<EVP_CIPHER_CTX, TContextFree>;

const EVP_CIPHER* EcbCipher(std::size_t KeyBits)
{
    switch (KeyBits) {
    case 128:
        return EVP_aes_128_ecb();
    case 192:
        return EVP_aes_192_ecb();
    case 256:
        return EVP_aes_256_ecb();
    default:
        return nullptr;
    }
}

TContext NewContext(const EVP_CIPHER* Cipher, const std::uint8_t* Key, bool Encrypt)
{
    TContext Context(EVP_CIPHER_CTX_new());
    if (!Context || EVP_CipherInit_ex(Context.get(), Cipher, nullptr, Key, nullptr, Encrypt ? 1 : 0) != 1)
        throw Exception("AES cipher unavailable");
    // Blocks go through one at a time; the chaining is ours.
    EVP_CIPHER_CTX_set_padding(Context.get(), 0);
    return Context;
}

void RunBlock(EVP_CIPHER_CTX* Context, const std::uint8_t* Input, std::uint8_t* Output)
{
    int Written = 0;
    if (EVP_CipherUpdate(Context, Output, &Written, Input, 16) != 1 || Written != 16)
        throw Exception("AES cipher failed");
}

} // namespace

struct TAesCipher::TContexts
{
    TContext Encrypt;
    TContext Decrypt;
};

TAesCipher::TAesCipher() : TBlockCipher(16), FContexts(std::make_unique<TContexts>()) {}

TAesCipher::~TAesCipher()
{
    WipeKey();
}

bool TAesCipher::SetKey(const std::uint8_t* Key, std::size_t KeyBits)
{
    const EVP_CIPHER* Cipher = EcbCipher(KeyBits);
    if (!Cipher)
        return false;
    FContexts->Encrypt = NewContext(Cipher, Key, /*Encrypt=*/true);
    FContexts->Decrypt = NewContext(Cipher, Key, /*Encrypt=*/false);
    return true;
}

void TAesCipher::EncryptBlock(const std::uint8_t* Input, std::uint8_t* Output)
{
    RunBlock(FContexts->Encrypt.get(), Input, Output);
}

void TAesCipher::DecryptBlock(const std::uint8_t* Input, std::uint8_t* Output)
{
    RunBlock(FContexts->Decrypt.get(), Input, Output);
}

void TAesCipher::WipeKey()
{
    FContexts->Encrypt.reset();
    FContexts->Decrypt.reset();
}
