/*
 * Gathers a reply body of bounded size piece by piece and gives it up once, as a string or into a
 * stream. Bytes fill FFirst until its room is used, then go to mapped blocks; FFirst is not added
 * to again once a block exists, so FFirst followed by the blocks in order is the body. Expect has
 * an effect only before the first byte. Two free functions read announced lengths and touch no
 * body.
 */
#include "httpreplybody_p.h"

#include <algorithm>
#include <charconv>
#include <new>
#include <utility>

#include <sys/mman.h>

#include "streams.h"

#include "netutil_p.h"

// ------------------------------------------------------------------- body
TReplyBody::TReplyBody(TReplyBody&& Other) noexcept
    : FFirst(std::move(Other.FFirst)), FBlocks(std::move(Other.FBlocks)), FSize(std::exchange(Other.FSize, 0))
{
    // A moved-from string or vector may hold anything valid, so both are emptied to agree with the
    // size of 0.
    Other.FFirst.clear();
    Other.FBlocks.clear();
}

TReplyBody& TReplyBody::operator=(TReplyBody&& Other) noexcept
{
    if (this == &Other)
        return *this;
    // Blocks have no destructor of their own: overwriting FBlocks without this would leave their
    // memory mapped.
    Clear();
    FFirst = std::move(Other.FFirst);
    FBlocks = std::move(Other.FBlocks);
    FSize = std::exchange(Other.FSize, 0);
    Other.FFirst.clear();
    Other.FBlocks.clear();
    return *this;
}

TReplyBody::~TReplyBody() { Clear(); }

void TReplyBody::Clear()
{
    for (TBlock& Block : FBlocks)
        FreeBlock(Block);
    FBlocks.clear();
    FFirst = std::string();
    FSize = 0;
}

TReplyBody::TBlock TReplyBody::NewBlock()
{
    void* Data = mmap(nullptr, BlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (Data == MAP_FAILED)
        throw std::bad_alloc();
    return {static_cast<char*>(Data), 0};
}

void TReplyBody::FreeBlock(TBlock& Block) noexcept
{
    if (Block.Data)
        munmap(Block.Data, BlockBytes);
    // The reset makes a second call harmless, which Take and WriteTo rely on when they end in
    // Clear.
    Block = {};
}

void TReplyBody::Expect(std::uint64_t Bytes) noexcept
{
    // A length up to one block needs no room kept, as Append lets FFirst grow that far anyway.
    if (FSize || Bytes <= BlockBytes || Bytes > ExpectBytes)
        return;
    try {
        FFirst = std::string();
        FFirst.reserve(static_cast<std::size_t>(Bytes));
    } catch (const std::bad_alloc&) {
        FFirst = std::string();
    }
}

bool TReplyBody::Append(const char* Data, std::size_t Size)
{
    // Subtracting from the bound cannot wrap, since FSize never exceeds it; FSize + Size could.
    if (Size > static_cast<std::size_t>(MaxReplyBytes) - FSize)
        return false;
    // The first bytes grow as a string does up to a block's size, or fill
    // the room kept for them.
    if (FBlocks.empty()) {
        // With nothing expected, a first call with 1.5 MiB puts 1 MiB here and the other half in a
        // new block.
        const std::size_t Room = std::max(FFirst.capacity(), BlockBytes) - FFirst.size();
        const std::size_t Part = std::min(Size, Room);
        FFirst.append(Data, Part);
        FSize += Part;
        Data += Part;
        Size -= Part;
    }
    while (Size) {
        if (FBlocks.empty() || FBlocks.back().Used == BlockBytes) {
            // The list grows before the block is mapped, so push_back cannot throw and lose the
            // mapping.
            FBlocks.reserve(FBlocks.size() + 1);
            FBlocks.push_back(NewBlock());
        }
        TBlock& Block = FBlocks.back();
        const std::size_t Part = std::min(Size, BlockBytes - Block.Used);
        std::copy_n(Data, Part, Block.Data + Block.Used);
        Block.Used += Part;
        FSize += Part;
        Data += Part;
        Size -= Part;
    }
    return true;
}

std::string TReplyBody::Take()
{
    if (FBlocks.empty()) {
        std::string Body = std::move(FFirst);
        Clear();
        return Body;
    }
    // Room for the whole body is only the system's promise until it is
    // written: each block goes back as it is copied.
    std::string Body;
    Body.reserve(FSize);
    Body.append(FFirst);
    FFirst = std::string();
    for (TBlock& Block : FBlocks) {
        Body.append(Block.Data, Block.Used);
        FreeBlock(Block);
    }
    Clear();
    return Body;
}

void TReplyBody::WriteTo(TStream& Stream)
{
    if (!FFirst.empty())
        Stream.Write(FFirst.data(), FFirst.size());
    FFirst = std::string();
    for (TBlock& Block : FBlocks) {
        // If a write throws, the blocks not yet given back stay in the list for the destructor.
        Stream.Write(Block.Data, Block.Used);
        FreeBlock(Block);
    }
    Clear();
}

// ---------------------------------------------------------------- lengths

std::optional<std::uint64_t> AnnouncedLength(std::string_view Value)
{
    std::size_t Digits = 0;
    while (Digits < Value.size() && Value[Digits] >= '0' && Value[Digits] <= '9')
        ++Digits;
    if (!Digits)
        return std::nullopt;
    constexpr auto PastTheBound = static_cast<std::uint64_t>(MaxReplyBytes) + 1;
    std::uint64_t Length = 0;
    // Only digits are parsed, so the one possible error is a number beyond 64 bits.
    if (std::from_chars(Value.data(), Value.data() + Digits, Length).ec != std::errc())
        return PastTheBound;
    return std::min(Length, PastTheBound);
}

bool OneLength(std::string_view Value, std::uint64_t First)
{
    // First is the value before the first comma. For "42, 43" and 42, the rest is cut to "43",
    // read as 43, and the answer is false.
    for (std::size_t Comma = Value.find(','); Comma != std::string_view::npos; Comma = Value.find(',')) {
        Value = TrimBlanks(Value.substr(Comma + 1));
        const std::optional<std::uint64_t> Next = AnnouncedLength(Value);
        if (Next && *Next != First)
            return false;
    }
    return true;
}
