#include "replybudget.h"

#include "format.h"

#include <atomic>

namespace {

constinit std::atomic<std::int64_t> GlbReplyMemoryBudget{DefaultReplyMemoryBudget};

} // namespace

std::int64_t ReplyMemoryBudget()
{
    return GlbReplyMemoryBudget.load(std::memory_order_relaxed);
}

void SetReplyMemoryBudget(std::int64_t Bytes)
{
    GlbReplyMemoryBudget.store(Bytes > 0 ? Bytes : DefaultReplyMemoryBudget, std::memory_order_relaxed);
}

std::string ReplyOverBudgetText()
{
    const std::int64_t MiB = std::int64_t(1024) * 1024;
    return Format("the reply exceeds %d MiB of memory", {static_cast<int>((ReplyMemoryBudget() + MiB - 1) / MiB)});
}

void TReplyBudget::Refuse()
{
    throw EReplyOverBudget(ReplyOverBudgetText());
}
