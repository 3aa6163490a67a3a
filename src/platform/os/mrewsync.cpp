#include "mrewsync.h"

#include "osthread.h"

TMREWSection::TMREWSection(TObject*, int)
{
}

TMREWSection::~TMREWSection() = default;

bool TMREWSection::EnterAgain()
{
    // Only the writer itself can find its own id here; any other thread sees
    // 0 or another id, whatever the writer does meanwhile.
    if (FWriter.load(std::memory_order_relaxed) != GetCurrentThreadId())
        return false;
    ++FWriteDepth;
    return true;
}

bool TMREWSection::LeaveAgain()
{
    if (FWriter.load(std::memory_order_relaxed) != GetCurrentThreadId())
        return false;
    if (--FWriteDepth > 0)
        return true;
    FWriter.store(0, std::memory_order_relaxed);
    FLock.unlock();
    return true;
}

void TMREWSection::BeginRead()
{
    if (!EnterAgain())
        FLock.lock_shared();
}

void TMREWSection::EndRead()
{
    if (!LeaveAgain())
        FLock.unlock_shared();
}

void TMREWSection::BeginWrite()
{
    if (EnterAgain())
        return;
    FLock.lock();
    FWriter.store(GetCurrentThreadId(), std::memory_order_relaxed);
    FWriteDepth = 1;
}

void TMREWSection::EndWrite()
{
    LeaveAgain();
}
