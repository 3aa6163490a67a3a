/*
 * Declares the two DES ciphers, which callers drive through TBlockCipher's public methods; those
 * check that a key is set and then call the protected overrides. Both classes work on 8-byte
 * blocks and own their expanded keys through a pointer.
 */
#pragma once

// DES (64-bit key, parity bits ignored) and triple DES in the EDE form with
// three independent 8-byte keys (192-bit key: bytes 0-7, 8-15, 16-23).

#include "blockcipher.h"

#include <memory>

class TDesCipher final : public TBlockCipher
{
public:
    TDesCipher();
    ~TDesCipher() override;

protected:
    bool SetKey(const std::uint8_t* Key, std::size_t KeyBits) override;
    void EncryptBlock(const std::uint8_t* Input, std::uint8_t* Output) override;
    void DecryptBlock(const std::uint8_t* Input, std::uint8_t* Output) override;
    void WipeKey() override;
    bool EncryptBlocksCBC(const std::uint8_t* Input, std::uint8_t* Output, std::size_t Count,
                          std::uint8_t* Chain) override;
    bool DecryptBlocksCBC(const std::uint8_t* Input, std::uint8_t* Output, std::size_t Count,
                          std::uint8_t* Chain) override;

private:
    // Left incomplete so that the OpenSSL DES headers stay in the .cpp; the destructor has to be
    // defined there too, since unique_ptr needs the full type to delete it.
    struct TSchedules;
    std::unique_ptr<TSchedules> FSchedules;
};

class TTripleDesCipher final : public TBlockCipher
{
public:
    TTripleDesCipher();
    ~TTripleDesCipher() override;

protected:
    bool SetKey(const std::uint8_t* Key, std::size_t KeyBits) override;
    void EncryptBlock(const std::uint8_t* Input, std::uint8_t* Output) override;
    void DecryptBlock(const std::uint8_t* Input, std::uint8_t* Output) override;
    void WipeKey() override;
    bool EncryptBlocksCBC(const std::uint8_t* Input, std::uint8_t* Output, std::size_t Count,
                          std::uint8_t* Chain) override;
    bool DecryptBlocksCBC(const std::uint8_t* Input, std::uint8_t* Output, std::size_t Count,
                          std::uint8_t* Chain) override;

private:
    // A type of its own, with three schedules where TDesCipher's has one.
    struct TSchedules;
    std::unique_ptr<TSchedules> FSchedules;
};
