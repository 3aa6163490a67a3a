/*
 * Declares the AES cipher, which callers drive through TBlockCipher's public methods; those check
 * the state and call the protected overrides.
 */
#pragma once

// AES (Rijndael with 128-bit blocks) with a 128-, 192- or 256-bit key.

#include "blockcipher.h"

#include <memory>

class TAesCipher final : public TBlockCipher
{
public:
    TAesCipher();
    ~TAesCipher() override;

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
    // Left incomplete to keep OpenSSL out of this header; the destructor is therefore defined in
    // the .cpp, where unique_ptr can delete it.
    struct TContexts;
    std::unique_ptr<TContexts> FContexts;
};
