#pragma once

// The multi-reader/exclusive-writer synchroniser: many threads may read at
// once, one writes alone. The writing thread may take the lock again, for
// reading or writing, while it holds it (hooks that run under the write lock
// may read what it guards); a reader must not ask for the write lock.

#include <atomic>
#include <cstdint>
#include <shared_mutex>

class TObject;

class TMREWSection
{
public:
    // Sender and AId are accepted for the callers' bookkeeping only.
    explicit TMREWSection(TObject* Sender = nullptr, int AId = 0);
    ~TMREWSection();
    TMREWSection(const TMREWSection&) = delete;
    TMREWSection& operator=(const TMREWSection&) = delete;

    void BeginRead();
    void EndRead();
    void BeginWrite();
    void EndWrite();

private:
    // Re-entry by the writer, or false when the caller does not hold the write lock.
    bool EnterAgain();
    bool LeaveAgain();

    std::shared_mutex FLock;
    std::atomic<std::uint32_t> FWriter{0};  // thread id of the writer, 0 when none
    int FWriteDepth = 0;                    // touched only by the writer
};
