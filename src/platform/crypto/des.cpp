/*
 * Supplies the DES and triple DES block functions for TBlockCipher from OpenSSL's low-level calls.
 * SetKey expands the key bytes into the schedules held by FSchedules, and the block and CBC
 * methods of the same class read them, so a key must be set first. Single blocks pass through a
 * temporary copy that is wiped, while CBC runs go straight from Input to Output in pieces, with
 * the library updating the caller's chaining value.
 */
#include "des.h"

// OpenSSL 3 moved single DES to its legacy provider, which would have to be
// loaded into the process; the low-level functions still serve it directly.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/des.h>

#include <algorithm>
#include <cstring>

namespace {

// The DES functions take their input block through a non-const pointer (the
// C header leaves the const out), so the input is copied rather than cast.
struct TInputBlock
{
    explicit TInputBlock(const std::uint8_t* Bytes) { std::memcpy(Block, Bytes, sizeof Block); }
    // The copy may hold key bytes or plain text. The temporary lives to the end of the full
    // expression, so it is wiped just after the library call that uses it.
    ~TInputBlock() { OPENSSL_cleanse(Block, sizeof Block); }
    DES_cblock* Get() { return &Block; }
    DES_cblock Block;
};

// Bytes must point to at least 8 bytes, the size of DES_cblock.
DES_cblock* AsBlock(std::uint8_t* Bytes)
{
    return reinterpret_cast<DES_cblock*>(Bytes);
}

// The library's own CBC takes a long for the length.
constexpr std::size_t MaxPiece = std::size_t{1} << 30;

} // namespace

struct TDesCipher::TSchedules
{
    DES_key_schedule Key;
};

TDesCipher::TDesCipher() : TBlockCipher(8), FSchedules(std::make_unique<TSchedules>()) {}

TDesCipher::~TDesCipher()
{
    // The base destructor cannot dispatch to this override, and the schedule must be overwritten
    // before FSchedules frees it.
    WipeKey();
}

bool TDesCipher::SetKey(const std::uint8_t* Key, std::size_t KeyBits)
{
    // The count includes the parity bits, so 56 is refused.
    if (KeyBits != 64)
        return false;
    // The unchecked form also takes weak keys and keys with wrong parity, which the checked one
    // refuses.
    DES_set_key_unchecked(TInputBlock(Key).Get(), &FSchedules->Key);
    return true;
}

void TDesCipher::EncryptBlock(const std::uint8_t* Input, std::uint8_t* Output)
{
    DES_ecb_encrypt(TInputBlock(Input).Get(), AsBlock(Output), &FSchedules->Key, DES_ENCRYPT);
}

void TDesCipher::DecryptBlock(const std::uint8_t* Input, std::uint8_t* Output)
{
    DES_ecb_encrypt(TInputBlock(Input).Get(), AsBlock(Output), &FSchedules->Key, DES_DECRYPT);
}

// DES_ncbc_encrypt leaves the chaining value at the last cipher block, in
// either direction, as our chain needs.
bool TDesCipher::EncryptBlocksCBC(const std::uint8_t* Input, std::uint8_t* Output, std::size_t Count,
                                  std::uint8_t* Chain)
{
    // Piece is set in the body before the loop's step uses it. 2^30 is a multiple of 8 and fits a
    // 32-bit long, so a cut falls between blocks and Chain carries over to the next piece.
    for (std::size_t Piece; Count > 0; Input += Piece, Output += Piece, Count -= Piece) {
        Piece = std::min(Count, MaxPiece);
        DES_ncbc_encrypt(Input, Output, static_cast<long>(Piece), &FSchedules->Key, AsBlock(Chain), DES_ENCRYPT);
    }
    return true;
}

bool TDesCipher::DecryptBlocksCBC(const std::uint8_t* Input, std::uint8_t* Output, std::size_t Count,
                                  std::uint8_t* Chain)
{
    for (std::size_t Piece; Count > 0; Input += Piece, Output += Piece, Count -= Piece) {
        Piece = std::min(Count, MaxPiece);
        DES_ncbc_encrypt(Input, Output, static_cast<long>(Piece), &FSchedules->Key, AsBlock(Chain), DES_DECRYPT);
    }
    return true;
}

void TDesCipher::WipeKey()
{
    // The memory stays allocated, so SetKey can fill it again after a Burn.
    OPENSSL_cleanse(FSchedules.get(), sizeof(TSchedules));
}

struct TTripleDesCipher::TSchedules
{
    DES_key_schedule Key1, Key2, Key3;
};

TTripleDesCipher::TTripleDesCipher() : TBlockCipher(8), FSchedules(std::make_unique<TSchedules>()) {}

TTripleDesCipher::~TTripleDesCipher()
{
    WipeKey();
}

bool TTripleDesCipher::SetKey(const std::uint8_t* Key, std::size_t KeyBits)
{
    // A two-key triple DES key has to come as 24 bytes, its first 8 repeated at the end; 128 is
    // refused.
    if (KeyBits != 192)
        return false;
    DES_set_key_unchecked(TInputBlock(Key).Get(), &FSchedules->Key1);
    DES_set_key_unchecked(TInputBlock(Key + 8).Get(), &FSchedules->Key2);
    DES_set_key_unchecked(TInputBlock(Key + 16).Get(), &FSchedules->Key3);
    return true;
}

void TTripleDesCipher::EncryptBlock(const std::uint8_t* Input, std::uint8_t* Output)
{
    // With three equal keys the first two steps cancel out and the result is that of single DES.
    DES_ecb3_encrypt(TInputBlock(Input).Get(), AsBlock(Output), &FSchedules->Key1, &FSchedules->Key2,
                     &FSchedules->Key3, DES_ENCRYPT);
}

void TTripleDesCipher::DecryptBlock(const std::uint8_t* Input, std::uint8_t* Output)
{
    DES_ecb3_encrypt(TInputBlock(Input).Get(), AsBlock(Output), &FSchedules->Key1, &FSchedules->Key2,
                     &FSchedules->Key3, DES_DECRYPT);
}

bool TTripleDesCipher::EncryptBlocksCBC(const std::uint8_t* Input, std::uint8_t* Output, std::size_t Count,
                                        std::uint8_t* Chain)
{
    for (std::size_t Piece; Count > 0; Input += Piece, Output += Piece, Count -= Piece) {
        Piece = std::min(Count, MaxPiece);
        DES_ede3_cbc_encrypt(Input, Output, static_cast<long>(Piece), &FSchedules->Key1, &FSchedules->Key2,
                             &FSchedules->Key3, AsBlock(Chain), DES_ENCRYPT);
    }
    return true;
}

bool TTripleDesCipher::DecryptBlocksCBC(const std::uint8_t* Input, std::uint8_t* Output, std::size_t Count,
                                        std::uint8_t* Chain)
{
    for (std::size_t Piece; Count > 0; Input += Piece, Output += Piece, Count -= Piece) {
        Piece = std::min(Count, MaxPiece);
        DES_ede3_cbc_encrypt(Input, Output, static_cast<long>(Piece), &FSchedules->Key1, &FSchedules->Key2,
                             &FSchedules->Key3, AsBlock(Chain), DES_DECRYPT);
    }
    return true;
}

void TTripleDesCipher::WipeKey()
{
    OPENSSL_cleanse(FSchedules.get(), sizeof(TSchedules));
}
