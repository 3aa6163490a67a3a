/*
 * Forwards the calls of a shared reader/writer lock to one of two implementations, chosen once at
 * construction and remembered in FSlimRW. As SupportSRWLock answers true here, that is TSRWLock,
 * so a thread must not take a TSharedRWLock again while holding it.
 */
#include "srwlock.h"

#include "mrewsync.h"

// ---------------------------------------------------------------- TSRWLock

bool TSRWLock::SupportSRWLock()
{
    // Every system this runs on has std::shared_mutex.
    return true;
}

TSRWLock::TSRWLock(TObject*, int)
{
}

TSRWLock::~TSRWLock() = default;

// ---------------------------------------------------------------- TSharedRWLock

TSharedRWLock::TSharedRWLock(TObject* Sender, int AId) : FSlimRW(TSRWLock::SupportSRWLock())
{
    if (FSlimRW)
        FSRWLock = std::make_unique<TSRWLock>(Sender, AId);
    else
        FMREWSection = std::make_unique<TMREWSection>(Sender, AId);
}

// Defined here, where TMREWSection is a complete type: unique_ptr could not delete it from the
// header, which only declares it.
TSharedRWLock::~TSharedRWLock() = default;

void TSharedRWLock::BeginRead()
{
    if (FSlimRW)
        FSRWLock->BeginRead();
    else
        FMREWSection->BeginRead();
}

void TSharedRWLock::EndRead()
{
    if (FSlimRW)
        FSRWLock->EndRead();
    else
        FMREWSection->EndRead();
}

void TSharedRWLock::BeginWrite()
{
    if (FSlimRW)
        FSRWLock->BeginWrite();
    else
        FMREWSection->BeginWrite();
}

void TSharedRWLock::EndWrite()
{
    if (FSlimRW)
        FSRWLock->EndWrite();
    else
        FMREWSection->EndWrite();
}
