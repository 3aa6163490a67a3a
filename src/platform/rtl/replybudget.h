#pragma once

// What the values of one server reply may take in memory once read: an
// XML-RPC or plain XML reply parsed into a document, or an inter-process
// record list read into objects. The byte bound of a reply (MaxReplyBytes)
// does not bound this: small values on the wire become nodes and objects
// many times their size. A reader charges what it allocates as it goes and
// is refused as soon as the total passes the budget, before it goes on.

#include "sysutils.h"

#include <cstdint>
#include <string>

// 1 GiB.
inline constexpr std::int64_t DefaultReplyMemoryBudget = std::int64_t(1) << 30;

// The budget in force for the whole process; tests lower it. A budget of 0
// or less restores the default.
std::int64_t ReplyMemoryBudget();
void SetReplyMemoryBudget(std::int64_t Bytes);

// A reply whose values would pass the budget.
RTL_DECLARE_EXCEPTION(EReplyOverBudget, Exception);

// "the reply exceeds %d MiB of memory", with the budget in force.
std::string ReplyOverBudgetText();

// What one reader has allocated for one reply, against the budget in force
// when it was made.
class TReplyBudget
{
public:
    TReplyBudget() : FLimit(ReplyMemoryBudget()) {}

    // Raises EReplyOverBudget once the total passes the budget.
    void Charge(std::int64_t Bytes)
    {
        FUsed += Bytes;
        if (FUsed > FLimit)
            Refuse();
    }
    // What a string's text takes beside the string itself: nothing while it
    // fits in the string, else its room and the allocator's header.
    static std::int64_t TextBytes(std::size_t Size)
    {
        return Size < sizeof(std::string) / 2 ? 0 : static_cast<std::int64_t>(Size) + 1 + HeapHeader;
    }
    std::int64_t Used() const { return FUsed; }
    std::int64_t Limit() const { return FLimit; }

    // The allocator's own bytes beside each block of the heap.
    static constexpr std::int64_t HeapHeader = 16;

private:
    [[noreturn]] static void Refuse();

    std::int64_t FLimit;
    std::int64_t FUsed = 0;
};
