#pragma once

// A reply body as it arrives, and the lengths its headers announce.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "idhttp.h"

// A reply body as it arrives, never past MaxReplyBytes. Kept in blocks, so
// that a body near the bound never stands in memory twice, as one buffer
// doubled and copied would; joined once it is whole.
class TReplyBody
{
public:
    // Room for an announced length, so that the body lands in one block;
    // past ExpectBytes (a server may announce what it never sends), or where
    // that much cannot be had, the blocks grow as the bytes come.
    void Expect(std::uint64_t Bytes) noexcept
    {
        if (FSize || Bytes <= BlockBytes || Bytes > ExpectBytes)
            return;
        try {
            FBlocks.clear();
            FBlocks.emplace_back().reserve(static_cast<std::size_t>(Bytes));
        } catch (const std::bad_alloc&) {
            FBlocks.clear();
        }
    }

    // False, keeping none of them, when the bytes would take the body past
    // the bound. Raises std::bad_alloc.
    bool Append(const char* Data, std::size_t Size)
    {
        if (Size > static_cast<std::size_t>(MaxReplyBytes) - FSize)
            return false;
        FSize += Size;
        while (Size) {
            if (FBlocks.empty())
                FBlocks.emplace_back();
            // The first block grows as a string does up to a block's size;
            // the next ones are made whole.
            std::size_t Room = std::max(FBlocks.back().capacity(), BlockBytes) - FBlocks.back().size();
            if (!Room) {
                FBlocks.emplace_back().reserve(BlockBytes);
                Room = FBlocks.back().capacity();
            }
            const std::size_t Part = std::min(Size, Room);
            FBlocks.back().append(Data, Part);
            Data += Part;
            Size -= Part;
        }
        return true;
    }

    // The whole body; the blocks go as they are copied.
    std::string Take()
    {
        std::string Body;
        if (FBlocks.size() == 1) {
            Body = std::move(FBlocks.front());
        } else if (!FBlocks.empty()) {
            Body.reserve(FSize);
            for (std::string& Block : FBlocks)
                Body += std::exchange(Block, std::string());
        }
        FBlocks.clear();
        FSize = 0;
        return Body;
    }

private:
    static constexpr std::size_t BlockBytes = 1024 * 1024;
    static constexpr std::size_t ExpectBytes = 64 * 1024 * 1024;
    std::vector<std::string> FBlocks;
    std::size_t FSize = 0;
};

// The body length a Content-Length value announces, read as libcurl reads
// it: its leading digits, whatever follows them. Past the bound (or past
// what 64 bits hold) it is one byte past the bound; none without digits.
std::optional<std::uint64_t> AnnouncedLength(std::string_view Value);

// Whether every member of a Content-Length list ("42, 42") announces the
// same length as its first; a member without digits is left to the engine.
bool OneLength(std::string_view Value, std::uint64_t First);
