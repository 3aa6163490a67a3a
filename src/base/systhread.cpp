#include "systhread.h"

#include "osthread.h"

TsysThreadList* GlbThreadList = nullptr;

TsysThreadList::TsysThreadList(TObject* aOwner, int AId) : TObjectPeerList(aOwner, AId)
{
    SetSorted(true);
    SetDuplicates(dupError);
}

TObject* TsysThreadList::ThreadKey(std::uint32_t AThreadID)
{
    return reinterpret_cast<TObject*>(static_cast<std::uintptr_t>(AThreadID));
}

std::string TsysThreadList::FindThreadName(std::uint32_t AThreadID)
{
    if (AThreadID == GetMainThreadId())
        return "main";
    // Held while the name is read, so that an unregistration waits for it.
    LockList();
    struct TUnlock
    {
        TsysThreadList* List;
        ~TUnlock() { List->UnlockList(); }
    } Unlock{this};
    const auto* Thread = dynamic_cast<const INamedThread*>(HasPeer(ThreadKey(AThreadID)));
    return Thread ? Thread->ThreadName() : std::string();
}

namespace {

void InitializeSysThread()
{
    GlbThreadList = new TsysThreadList(nullptr, 0);
}

void FinalizeSysThread()
{
    // The registered thread objects belong to their threads.
    delete GlbThreadList;
    GlbThreadList = nullptr;
}

} // namespace

const TUnit UnitSysThread = {"systhread", &InitializeSysThread, &FinalizeSysThread};
