#pragma once

// Reader/writer locks. TSRWLock is the system's slim lock: small and fast, but
// not re-entrant, in either mode; a thread that holds it must not take it
// again. TSharedRWLock uses the slim lock where the system has one and the
// multi-reader/exclusive-writer synchroniser otherwise.

#include <memory>
#include <shared_mutex>

class TObject;
class TMREWSection;

class TSRWLock
{
public:
    // Whether the system offers the slim lock; only then may one be created.
    static bool SupportSRWLock();

    // Sender and AId are accepted for the callers' bookkeeping only.
    explicit TSRWLock(TObject* Sender = nullptr, int AId = 0);
    ~TSRWLock();
    TSRWLock(const TSRWLock&) = delete;
    TSRWLock& operator=(const TSRWLock&) = delete;

    void BeginRead() { FLock.lock_shared(); }
    void EndRead() { FLock.unlock_shared(); }
    void BeginWrite() { FLock.lock(); }
    void EndWrite() { FLock.unlock(); }

private:
    std::shared_mutex FLock;
};

class TSharedRWLock
{
public:
    explicit TSharedRWLock(TObject* Sender = nullptr, int AId = 0);
    ~TSharedRWLock();
    TSharedRWLock(const TSharedRWLock&) = delete;
    TSharedRWLock& operator=(const TSharedRWLock&) = delete;

    void BeginRead();
    void EndRead();
    void BeginWrite();
    void EndWrite();

private:
    bool FSlimRW;                                // which of the two below is in use
    std::unique_ptr<TSRWLock> FSRWLock;
    std::unique_ptr<TMREWSection> FMREWSection;
};
