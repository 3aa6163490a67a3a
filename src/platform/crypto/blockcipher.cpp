/*
 * Runs CBC, ECB and the life cycle of the key on top of the block functions of a derived cipher.
 * Init sets the key and the first chaining value in FChain, the CBC methods advance FChain so that
 * a message can be fed in several calls, and Burn ends the state. Whole blocks are first offered
 * to the derived cipher's chained form; if that declines, the loop here takes them one by one. A
 * trailing partial block is handled here in both cases.
 */
#include "blockcipher.h"

#include "sysutils.h"

#include <openssl/crypto.h>

#include <cstring>

namespace {

using TBlock = std::array<std::uint8_t, 16>;

void XorInto(std::uint8_t* Target, const std::uint8_t* Source, std::size_t Count)
{
    for (std::size_t I = 0; I < Count; ++I)
        Target[I] ^= Source[I];
}

} // namespace

TBlockCipher::TBlockCipher(std::size_t BlockSize) : FBlockSize(BlockSize) {}

TBlockCipher::~TBlockCipher()
{
    OPENSSL_cleanse(FChain.data(), FChain.size());
}

void TBlockCipher::Init(const void* Key, std::size_t KeyBits, const void* InitVector)
{
    // Burning first means that a refused key size leaves the object uninitialised, not on its
    // previous key.
    Burn();
    if (!SetKey(static_cast<const std::uint8_t*>(Key), KeyBits))
        throw Exception("Invalid key size");
    FInitialized = true;
    if (InitVector) {
        std::memcpy(FChain.data(), InitVector, FBlockSize);
        return;
    }
    const TBlock Zero{};
    EncryptBlock(Zero.data(), FChain.data());
}

void TBlockCipher::EncryptCBC(const void* Input, void* Output, std::size_t Size)
{
    CheckInitialized();
    const auto* In = static_cast<const std::uint8_t*>(Input);
    auto* Out = static_cast<std::uint8_t*>(Output);
    // Rounded down to whole blocks: 20 bytes with 16-byte blocks give 16, and 4 are left for the
    // partial step.
    const std::size_t Whole = Size / FBlockSize * FBlockSize;
    // An override that returns false must have left Out and the chain untouched, as the loop below
    // then starts from the same place.
    if (Whole > 0 && EncryptBlocksCBC(In, Out, Whole, FChain.data())) {
        In += Whole;
        Out += Whole;
        Size -= Whole;
    }
    TBlock Work;
    for (; Size >= FBlockSize; Size -= FBlockSize, In += FBlockSize, Out += FBlockSize) {
        std::memcpy(Work.data(), In, FBlockSize);
        XorInto(Work.data(), FChain.data(), FBlockSize);
        EncryptBlock(Work.data(), FChain.data());
        std::memcpy(Out, FChain.data(), FBlockSize);
    }
    if (Size == 0)
        return;
    // The XOR takes just the first Size bytes of this block, yet the whole block becomes the
    // chain, so the next call goes on from it whatever length was left over.
    EncryptBlock(FChain.data(), Work.data());
    FChain = Work;
    // memmove, since Out may be In.
    std::memmove(Out, In, Size);
    XorInto(Out, Work.data(), Size);
}

void TBlockCipher::DecryptCBC(const void* Input, void* Output, std::size_t Size)
{
    CheckInitialized();
    const auto* In = static_cast<const std::uint8_t*>(Input);
    auto* Out = static_cast<std::uint8_t*>(Output);
    const std::size_t Whole = Size / FBlockSize * FBlockSize;
    if (Whole > 0 && DecryptBlocksCBC(In, Out, Whole, FChain.data())) {
        In += Whole;
        Out += Whole;
        Size -= Whole;
    }
    TBlock Cipher;
    TBlock Work;
    for (; Size >= FBlockSize; Size -= FBlockSize, In += FBlockSize, Out += FBlockSize) {
        std::memcpy(Cipher.data(), In, FBlockSize); // Out may be In
        DecryptBlock(Cipher.data(), Work.data());
        XorInto(Work.data(), FChain.data(), FBlockSize);
        std::memcpy(Out, Work.data(), FBlockSize);
        FChain = Cipher;
    }
    if (Size == 0)
        return;
    // The partial block is a keystream XOR, so deciphering repeats enciphering.
    EncryptBlock(FChain.data(), Work.data());
    FChain = Work;
    std::memmove(Out, In, Size);
    XorInto(Out, Work.data(), Size);
}

bool TBlockCipher::EncryptBlocksCBC(const std::uint8_t*, std::uint8_t*, std::size_t, std::uint8_t*)
{
    return false;
}

bool TBlockCipher::DecryptBlocksCBC(const std::uint8_t*, std::uint8_t*, std::size_t, std::uint8_t*)
{
    return false;
}

void TBlockCipher::EncryptECB(const void* Input, void* Output)
{
    CheckInitialized();
    TBlock Work;
    // Goes through Work, so Output may be Input.
    EncryptBlock(static_cast<const std::uint8_t*>(Input), Work.data());
    std::memcpy(Output, Work.data(), FBlockSize);
}

void TBlockCipher::DecryptECB(const void* Input, void* Output)
{
    CheckInitialized();
    TBlock Work;
    DecryptBlock(static_cast<const std::uint8_t*>(Input), Work.data());
    std::memcpy(Output, Work.data(), FBlockSize);
}

void TBlockCipher::GetIV(void* Value) const
{
    CheckInitialized();
    // With the same key, passing this value to Init resumes the chain at this point.
    std::memcpy(Value, FChain.data(), FBlockSize);
}

void TBlockCipher::Burn()
{
    if (FInitialized)
        WipeKey();
    FInitialized = false;
    OPENSSL_cleanse(FChain.data(), FChain.size());
}

void TBlockCipher::CheckInitialized() const
{
    if (!FInitialized)
        throw Exception("Cipher not initialized");
}
