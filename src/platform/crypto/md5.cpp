/*
 * Computes MD5 digests through an OpenSSL digest context that TMd5 owns; Init starts a digest,
 * Update feeds it and Final closes it, after which Init must come before the next Update.
 */
#include "md5.h"
#include "platformtexts.h"

#include "sysutils.h"

#include <openssl/evp.h>

struct TMd5::TContext
{
    EVP_MD_CTX* Digest = nullptr;
};

TMd5::TMd5() : FContext(std::make_unique<TContext>())
{
    FContext->Digest = EVP_MD_CTX_new();
    if (!FContext->Digest)
        throw Exception(PlatformText("Le condensé MD5 n'est pas disponible."));
    Init();
}

TMd5::~TMd5()
{
    EVP_MD_CTX_free(FContext->Digest);
}

void TMd5::Init()
{
    if (EVP_DigestInit_ex(FContext->Digest, EVP_md5(), nullptr) != 1)
        throw Exception(PlatformText("Le condensé MD5 n'est pas disponible."));
}

void TMd5::Update(const void* Data, std::size_t Size)
{
    // Returning here lets an empty piece come with a null Data.
    if (Size == 0)
        return;
    if (EVP_DigestUpdate(FContext->Digest, Data, Size) != 1)
        throw Exception(PlatformText("Le condensé MD5 a échoué."));
}

TMd5Digest TMd5::Final()
{
    TMd5Digest Digest{};
    unsigned int Size = 0;
    if (EVP_DigestFinal_ex(FContext->Digest, Digest.data(), &Size) != 1 || Size != Digest.size())
        throw Exception(PlatformText("Le condensé MD5 a échoué."));
    return Digest;
}
