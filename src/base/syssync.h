#pragma once

// Critical sections, atomic counters and thread identity, the primitives that
// every subsystem sharing data between threads builds on.

#include "interfaces.h"
#include "osthread.h"

#include <cstdint>
#include <mutex>
#include <string>

class TObject;

// A critical section embedded by value in its owner. It is re-entrant: the
// thread that holds it may enter it again (and must leave it as often).
struct TOSCriticalSection
{
    std::recursive_mutex csLock;
};

// Spin counts are accepted for the callers' tuning and ignored: the mutex
// spins as the C library sees fit. Owner and Id are for the callers' own
// bookkeeping and not kept. Always succeeds.
bool InitCriticalSection(TOSCriticalSection& CS, unsigned SpinCount = 0);
bool InitCriticalSection(TObject* Owner, TOSCriticalSection& CS, unsigned SpinCount = 0);
bool InitCriticalSection(TObject* Owner, int Id, TOSCriticalSection& CS, unsigned SpinCount = 0);
void DoneCriticalSection(TOSCriticalSection& CS);
void DoneCriticalSection(TObject* Owner, TOSCriticalSection& CS);

inline void LockCriticalSection(TOSCriticalSection& CS) { CS.csLock.lock(); }
inline void UnlockCriticalSection(TOSCriticalSection& CS) { CS.csLock.unlock(); }
// Enters only when that does not block (always for the holding thread).
inline bool TryLockCriticalSection(TOSCriticalSection& CS) { return CS.csLock.try_lock(); }

// Holds a critical section for a scope.
class TCriticalSectionLock
{
public:
    explicit TCriticalSectionLock(TOSCriticalSection& CS) : FCS(CS) { LockCriticalSection(FCS); }
    ~TCriticalSectionLock() { UnlockCriticalSection(FCS); }
    TCriticalSectionLock(const TCriticalSectionLock&) = delete;
    TCriticalSectionLock& operator=(const TCriticalSectionLock&) = delete;

private:
    TOSCriticalSection& FCS;
};

// Offered by objects that own a critical section, to describe themselves in
// diagnostics about that section.
class ICriticalSectionInfoSupport : public virtual IInterface
{
public:
    virtual std::string GetDescription() = 0;
};

// Atomic on a plain counter; each returns the new value.
std::int32_t SyncIncrement(std::int32_t& Counter);
std::int32_t SyncDecrement(std::int32_t& Counter);
// Atomically adds Delta; returns the value before the addition.
std::int64_t SyncAdd64(std::int64_t& Value, std::int64_t Delta);

// The calling thread's operating-system id.
std::uint32_t CurrentThreadId();
