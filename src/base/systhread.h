#pragma once

// The thread list: operating-system thread ids mapped to the thread objects
// registered for them, to name threads in diagnostics.

#include "ucontnrs.h"
#include "units.h"

#include <cstdint>
#include <string>

// What a registered thread object tells about itself.
class INamedThread
{
public:
    virtual ~INamedThread() = default;
    virtual std::string ThreadName() const = 0;
};

// Keys are thread ids carried in the key reference (ThreadKey), so they order
// as unsigned numbers; peers are thread objects implementing INamedThread,
// not owned by the list. Registration uses the inherited Add, Remove and
// Delete; a second registration of an id raises "Duplicate Object".
class TsysThreadList : public TObjectPeerList
{
public:
    explicit TsysThreadList(TObject* aOwner = nullptr, int AId = 0);

    // The key under which a thread id is registered.
    static TObject* ThreadKey(std::uint32_t AThreadID);

    // "main" for the program's main thread, registered or not; the registered
    // thread object's name; else empty.
    std::string FindThreadName(std::uint32_t AThreadID);
};

extern TsysThreadList* GlbThreadList;

extern const TUnit UnitSysThread;
