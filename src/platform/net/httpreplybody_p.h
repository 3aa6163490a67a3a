#pragma once

// A reply body as it arrives, and the lengths its headers announce.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "idhttp.h"

class TStream;

// A reply body as it arrives, never past MaxReplyBytes, held once: taken
// whole as a text or written to a stream, it never stands in memory twice.
// The first bytes grow in a string, or land in room kept for an announced
// length; past that, the body is kept in blocks taken from the system and
// given back to it one by one as they are copied out, so that joining or
// writing them out holds the body once and a block more.
class TReplyBody
{
public:
    TReplyBody() = default;
    TReplyBody(TReplyBody&& Other) noexcept;
    TReplyBody& operator=(TReplyBody&& Other) noexcept;
    ~TReplyBody();
    TReplyBody(const TReplyBody&) = delete;
    TReplyBody& operator=(const TReplyBody&) = delete;

    // Room for an announced length, so that the body lands where it will be
    // taken from, without a copy. Room kept is the system's promise until
    // bytes fill it, so a server that announces what it never sends costs
    // no memory; the room stays one allocation below the bound, and where
    // that much cannot be had the body is kept as the bytes come.
    void Expect(std::uint64_t Bytes) noexcept;

    // False, keeping none of them, when the bytes would take the body past
    // the bound. Raises std::bad_alloc.
    bool Append(const char* Data, std::size_t Size);

    std::size_t Size() const { return FSize; }

    // The whole body; it is no longer held here.
    std::string Take();
    // Writes the whole body to Stream at its position; it is no longer
    // held here.
    void WriteTo(TStream& Stream);
    void Clear();

private:
    static constexpr std::size_t BlockBytes = 1024 * 1024;
    static constexpr std::size_t ExpectBytes = static_cast<std::size_t>(MaxReplyBytes) - BlockBytes;

    // BlockBytes of memory mapped from the system.
    struct TBlock
    {
        char* Data = nullptr;
        std::size_t Used = 0;
    };
    static TBlock NewBlock();
    static void FreeBlock(TBlock& Block) noexcept;

    std::string FFirst;
    std::vector<TBlock> FBlocks;
    std::size_t FSize = 0;
};

// The body length a Content-Length value announces, read as libcurl reads
// it: its leading digits, whatever follows them. Past the bound (or past
// what 64 bits hold) it is one byte past the bound; none without digits.
std::optional<std::uint64_t> AnnouncedLength(std::string_view Value);

// Whether every member of a Content-Length list ("42, 42") announces the
// same length as its first; a member without digits is left to the engine.
bool OneLength(std::string_view Value, std::uint64_t First);
