/*
 * Keeps the process-wide memory budget in one relaxed atomic and builds the refusal that
 * TReplyBudget throws once a reader has charged too much.
 */
#include "replybudget.h"
#include "platformtexts.h"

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
    // Rounded up, so a budget of 1.5 MiB is shown as 2.
    return Format(PlatformText("Les valeurs de la réponse dépassent %d Mio de mémoire."),
                  {static_cast<int>((ReplyMemoryBudget() + MiB - 1) / MiB)});
}

void TReplyBudget::Refuse()
{
    throw EReplyOverBudget(ReplyOverBudgetText());
}
