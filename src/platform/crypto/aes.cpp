/*
 * Gives TBlockCipher its AES block functions through OpenSSL's EVP interface. SetKey builds four
 * contexts, one per direction for single blocks (ECB) and one per direction for chained runs
 * (CBC), and the block methods hand the matching context to RunBlock or RunChained. The chaining
 * value stays with the caller: RunChained loads it into the context before a piece and writes it
 * back after. SetKey must have succeeded before a block method is called, and WipeKey ends that
 * state.
 */
#include "aes.h"
#include "platformtexts.h"

#include "sysutils.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

namespace {

// An EVP cipher context freed with the cipher (which also wipes its key).
struct TContextFree
{
    void operator()(EVP_CIPHER_CTX* Context) const { EVP_CIPHER_CTX_free(Context); }
};
using TContext = std::unique_ptr<EVP_CIPHER_CTX, TContextFree>;

const EVP_CIPHER* EcbCipher(std::size_t KeyBits)
{
    // The null for other sizes is what makes SetKey return false, which Init turns into its
    // exception.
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

const EVP_CIPHER* CbcCipher(std::size_t KeyBits)
{
    switch (KeyBits) {
    case 128:
        return EVP_aes_128_cbc();
    case 192:
        return EVP_aes_192_cbc();
    // SetKey asks EcbCipher first, so a size that gets here by default is 256.
    default:
        return EVP_aes_256_cbc();
    }
}

TContext NewContext(const EVP_CIPHER* Cipher, const std::uint8_t* Key, bool Encrypt)
{
    TContext Context(EVP_CIPHER_CTX_new());
    if (!Context || EVP_CipherInit_ex(Context.get(), Cipher, nullptr, Key, nullptr, Encrypt ? 1 : 0) != 1)
        throw Exception(PlatformText("Le chiffrement AES n'est pas disponible."));
    // No padding: the callers hand whole blocks.
    EVP_CIPHER_CTX_set_padding(Context.get(), 0);
    return Context;
}

void RunBlock(EVP_CIPHER_CTX* Context, const std::uint8_t* Input, std::uint8_t* Output)
{
    int Written = 0;
    // With padding off, 16 bytes in give 16 bytes out at once; with it on, deciphering would hold
    // the last block back and Written would be 0.
    if (EVP_CipherUpdate(Context, Output, &Written, Input, 16) != 1 || Written != 16)
        throw Exception(PlatformText("Le chiffrement AES a échoué."));
}

// Whole blocks through the library's own CBC, which pipelines the blocks
// where it can (deciphering, with AES instructions), from the chaining value
// at Chain; Chain is left at the last cipher block.
void RunChained(EVP_CIPHER_CTX* Context, bool Encrypt, const std::uint8_t* Input, std::uint8_t* Output,
                std::size_t Count, std::uint8_t* Chain)
{
    // EVP_CipherUpdate takes an int length; 2^30 fits and is a multiple of 16, so a cut falls
    // between blocks.
    constexpr std::size_t MaxPiece = 1u << 30;
    while (Count > 0) {
        const std::size_t Piece = std::min(Count, MaxPiece);
        std::uint8_t LastCipher[16];
        if (!Encrypt)
            std::memcpy(LastCipher, Input + Piece - 16, 16); // Output may be Input
        int Written = 0;
        // A null cipher and key and a direction of -1 keep what the context has, so the key is not
        // expanded again and just the chaining value is replaced.
        if (EVP_CipherInit_ex(Context, nullptr, nullptr, nullptr, Chain, -1) != 1 ||
            EVP_CipherUpdate(Context, Output, &Written, Input, static_cast<int>(Piece)) != 1 ||
            static_cast<std::size_t>(Written) != Piece)
            throw Exception(PlatformText("Le chiffrement AES a échoué."));
        // For 48 bytes this is the cipher text at offset 32, taken from Output when enciphering
        // and from the copy saved above when deciphering.
        std::memcpy(Chain, Encrypt ? Output + Piece - 16 : LastCipher, 16);
        Input += Piece;
        Output += Piece;
        Count -= Piece;
    }
}

} // namespace

struct TAesCipher::TContexts
{
    TContext Encrypt;
    TContext Decrypt;
    TContext EncryptChained;
    TContext DecryptChained;
};

TAesCipher::TAesCipher() : TBlockCipher(16), FContexts(std::make_unique<TContexts>()) {}

TAesCipher::~TAesCipher()
{
    // Called here because the base destructor can no longer reach this override.
    WipeKey();
}

bool TAesCipher::SetKey(const std::uint8_t* Key, std::size_t KeyBits)
{
    const EVP_CIPHER* Cipher = EcbCipher(KeyBits);
    if (!Cipher)
        return false;
    FContexts->Encrypt = NewContext(Cipher, Key, /*Encrypt=*/true);
    FContexts->Decrypt = NewContext(Cipher, Key, /*Encrypt=*/false);
    FContexts->EncryptChained = NewContext(CbcCipher(KeyBits), Key, /*Encrypt=*/true);
    FContexts->DecryptChained = NewContext(CbcCipher(KeyBits), Key, /*Encrypt=*/false);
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

bool TAesCipher::EncryptBlocksCBC(const std::uint8_t* Input, std::uint8_t* Output, std::size_t Count,
                                  std::uint8_t* Chain)
{
    RunChained(FContexts->EncryptChained.get(), /*Encrypt=*/true, Input, Output, Count, Chain);
    return true;
}

bool TAesCipher::DecryptBlocksCBC(const std::uint8_t* Input, std::uint8_t* Output, std::size_t Count,
                                  std::uint8_t* Chain)
{
    RunChained(FContexts->DecryptChained.get(), /*Encrypt=*/false, Input, Output, Count, Chain);
    return true;
}

void TAesCipher::WipeKey()
{
    FContexts->Encrypt.reset();
    FContexts->Decrypt.reset();
    FContexts->EncryptChained.reset();
    FContexts->DecryptChained.reset();
}
