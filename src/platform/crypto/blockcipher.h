#pragma once

// Block ciphers in CBC mode. The block functions come from the concrete
// ciphers; the chaining is done here, with the two rules the framework's
// stored data depend on:
// - Init without an initial vector starts the chain from the encryption of an
//   all-zero block under the key;
// - a trailing partial block is combined (XOR) with the encryption of the
//   current chaining value, which then becomes the chaining value.

#include <array>
#include <cstddef>
#include <cstdint>

class TBlockCipher
{
public:
    virtual ~TBlockCipher();
    TBlockCipher(const TBlockCipher&) = delete;
    TBlockCipher& operator=(const TBlockCipher&) = delete;

    // Block size in bytes (8 or 16).
    std::size_t BlockSize() const { return FBlockSize; }
    bool Initialized() const { return FInitialized; }

    // Sets the key of KeyBits bits and the chaining value (BlockSize() bytes
    // at InitVector, or the encryption of a zero block when it is null).
    // An unsupported key size raises Exception "Invalid key size".
    void Init(const void* Key, std::size_t KeyBits, const void* InitVector = nullptr);

    // Enciphers or deciphers Size bytes; Input and Output may be the same
    // buffer. The chain goes on from one call to the next.
    void EncryptCBC(const void* Input, void* Output, std::size_t Size);
    void DecryptCBC(const void* Input, void* Output, std::size_t Size);

    // One block in electronic-codebook form, outside the chain.
    void EncryptECB(const void* Input, void* Output);
    void DecryptECB(const void* Input, void* Output);

    // Copies the current chaining value (BlockSize() bytes) to Value.
    void GetIV(void* Value) const;

    // Forgets the key and the chain; Init must be called again.
    void Burn();

protected:
    explicit TBlockCipher(std::size_t BlockSize);

    // Returns false for an unsupported key size.
    virtual bool SetKey(const std::uint8_t* Key, std::size_t KeyBits) = 0;
    virtual void EncryptBlock(const std::uint8_t* Input, std::uint8_t* Output) = 0;
    virtual void DecryptBlock(const std::uint8_t* Input, std::uint8_t* Output) = 0;
    virtual void WipeKey() = 0;
    // Count bytes of whole blocks in CBC from the chaining value at Chain,
    // which is left at the last cipher block, when the cipher has a chained
    // form of its own that is faster than one block at a time; false leaves
    // the work to EncryptBlock and DecryptBlock.
    virtual bool EncryptBlocksCBC(const std::uint8_t* Input, std::uint8_t* Output, std::size_t Count,
                                  std::uint8_t* Chain);
    virtual bool DecryptBlocksCBC(const std::uint8_t* Input, std::uint8_t* Output, std::size_t Count,
                                  std::uint8_t* Chain);

private:
    void CheckInitialized() const;

    std::size_t FBlockSize;
    bool FInitialized = false;
    std::array<std::uint8_t, 16> FChain{};
};
