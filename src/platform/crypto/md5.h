#pragma once

// MD5 (RFC 1321) digests, fed in pieces.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

using TMd5Digest = std::array<std::uint8_t, 16>;

class TMd5
{
public:
    TMd5();
    ~TMd5();
    TMd5(const TMd5&) = delete;
    TMd5& operator=(const TMd5&) = delete;

    // Starts a new digest; the constructor has already started one.
    void Init();
    void Update(const void* Data, std::size_t Size);
    // Returns the digest of everything given since Init; Init starts again.
    TMd5Digest Final();

private:
    struct TContext;
    std::unique_ptr<TContext> FContext;
};
