#include "objectpool.h"

#include "bits64.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

void Sleep(unsigned Ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
}

IPooledObject* PooledOf(TObject* obj)
{
    return dynamic_cast<IPooledObject*>(obj);
}

// Counts a thread inside Acquire for the length of a scope.
class TInFlight
{
public:
    explicit TInFlight(std::atomic<std::int32_t>& Count) : FCount(Count) { ++FCount; }
    ~TInFlight() { --FCount; }
    TInFlight(const TInFlight&) = delete;
    TInFlight& operator=(const TInFlight&) = delete;

private:
    std::atomic<std::int32_t>& FCount;
};

} // namespace

TObjectPool::TObjectPool(int iPoolSize)
{
    SetPoolSize(iPoolSize);
    fLocked = false;
}

TObjectPool::~TObjectPool()
{
    fLocked = true;
    // An Acquire past its Locked test lends its object before it leaves:
    // only then does the count of lent objects mean anything.
    WaitNoAcquireInFlight();
    WaitNoneInUse(1000);
    FreeObjects();
}

void TObjectPool::FinishCreate(int iPreAllocateCount)
{
    fLocked = true;
    PreAllocate(std::min(iPreAllocateCount, fSize));
    AfterCreate();
    fLocked = false;
}

void TObjectPool::AfterCreate()
{
}

void TObjectPool::DoRelease(TObject*)
{
}

void TObjectPool::AfterRelease()
{
}

TObject* TObjectPool::CreateObject()
{
    return new TObjectInPool;
}

void TObjectPool::Wait()
{
    Sleep(AcquireSleepTime());
}

void TObjectPool::ReleaseUnknown()
{
}

void TObjectPool::SetPoolSize(int Value)
{
    const int NewSize = std::max(Value, 0);
    auto Objects = std::make_unique<std::atomic<TObject*>[]>(static_cast<std::size_t>(NewSize));
    for (int I = 0; I < NewSize; ++I)
        Objects[static_cast<std::size_t>(I)] = I < fSize ? fObjects[static_cast<std::size_t>(I)].load() : nullptr;
    fObjects = std::move(Objects);
    fSize = NewSize;
    fBitSize = (NewSize + 63) / 64;
    fBits.assign(static_cast<std::size_t>(fBitSize), 0);
}

TObject* TObjectPool::MakeObject(int Slot)
{
    TObject* Obj = CreateObject();
    if (!Obj)
        return nullptr;
    fObjects[static_cast<std::size_t>(Slot)].store(Obj);
    if (IPooledObject* Pooled = PooledOf(Obj))
        Pooled->SetPoolIndex(Slot);
    return Obj;
}

void TObjectPool::PreAllocate(int n)
{
    for (int Slot = 0; Slot < std::min(n, fSize); ++Slot)
        if (!fObjects[static_cast<std::size_t>(Slot)].load())
            MakeObject(Slot);
}

void TObjectPool::FreeObjects()
{
    for (int Slot = 0; Slot < fSize; ++Slot)
        delete fObjects[static_cast<std::size_t>(Slot)].exchange(nullptr);
}

TObject* TObjectPool::Acquire()
{
    const TInFlight InFlight(fAcquiring);
    if (fLocked)
        return nullptr;

    int Slot = -1;
    for (int Word = 0; Word < fBitSize && Slot < 0; ++Word) {
        // A plain hint: a full word is skipped with one comparison.
        if (std::atomic_ref<std::uint64_t>(fBits[static_cast<std::size_t>(Word)]).load(std::memory_order_relaxed) ==
            ~std::uint64_t(0))
            continue;
        for (int Bit = 0; Bit < 64; ++Bit) {
            const int Candidate = Word * 64 + Bit;
            if (Candidate >= fSize)
                return nullptr;
            if (AtomicSetBit(Candidate, fBits.data()) == 0) {
                Slot = Candidate;
                break;
            }
        }
    }
    if (Slot < 0)
        return nullptr;

    // Until the object is handed out, a failure gives the slot back: a slot
    // left marked would be lost to every later Acquire.
    TObject* Obj = nullptr;
    try {
        Obj = fObjects[static_cast<std::size_t>(Slot)].load();
        if (!Obj)
            Obj = MakeObject(Slot);
        if (!Obj) {
            AtomicClearBit(Slot, fBits.data());
            return nullptr;
        }
        if (IPooledObject* Pooled = PooledOf(Obj))
            Pooled->OnAcquire();
    } catch (...) {
        AtomicClearBit(Slot, fBits.data());
        throw;
    }
    ++fInUseCount;
    return Obj;
}

TObject* TObjectPool::WaitAndAcquire()
{
    for (;;) {
        if (TObject* Obj = Acquire())
            return Obj;
        if (fLocked)
            return nullptr;
        Wait();
    }
}

void TObjectPool::Release(int indx)
{
    // An index from elsewhere must not reach outside the bitmap.
    if (indx < 0 || indx >= fSize) {
        ReleaseUnknown();
        return;
    }
    if (TestBit(indx, fBits.data()) == 0)
        return;
    // The slot is freed once the object is told: freed first, it could be
    // lent again and then hear of this release while its next borrower
    // holds it.
    TObject* Obj = fObjects[static_cast<std::size_t>(indx)].load();
    DoRelease(Obj);
    if (IPooledObject* Pooled = PooledOf(Obj))
        Pooled->OnRelease();
    AtomicClearBit(indx, fBits.data());
    --fInUseCount;
    AfterRelease();
}

int TObjectPool::IndexOf(TObject* obj) const
{
    if (!obj)
        return -1;
    // The index an object gives is trusted only when its slot holds it: an
    // object of another pool must not release a slot of this one.
    if (IPooledObject* Pooled = PooledOf(obj)) {
        const int Index = Pooled->GetPoolIndex();
        return getObject(Index) == obj ? Index : -1;
    }
    for (int Slot = 0; Slot < fSize; ++Slot)
        if (fObjects[static_cast<std::size_t>(Slot)].load() == obj)
            return Slot;
    return -1;
}

bool TObjectPool::isInUse(int iIndex) const
{
    if (iIndex < 0 || iIndex >= fSize)
        return false;
    return TestBit(iIndex, fBits.data()) != 0;
}

TObject* TObjectPool::getObject(int index) const
{
    if (index < 0 || index >= fSize)
        return nullptr;
    return fObjects[static_cast<std::size_t>(index)].load();
}

void TObjectPool::Scan(TObject* obj, const TCallBackPoolScan& cb) const
{
    for (int Slot = 0; Slot < fSize; ++Slot) {
        if (!isInUse(Slot))
            continue;
        if (cb(obj, getObject(Slot)))
            return;
    }
}

void TObjectPool::WaitNoneInUse(int iMaxWaitMS) const
{
    int Steps = iMaxWaitMS / 10;
    while (PoolSizeUsed() > 0) {
        Sleep(10);
        if (Steps == 0)
            continue;
        if (Steps == 1)
            return;
        --Steps;
    }
}

void TObjectPool::WaitNoAcquireInFlight() const
{
    // An Acquire that got past the Locked test ends without waiting for
    // anything, so this is short.
    while (fAcquiring.load() > 0)
        std::this_thread::yield();
}

void TObjectPool::ResizePool(int newSize, int newPreAllocate)
{
    const bool WasLocked = fLocked.exchange(true);
    try {
        if (fSize > 0) {
            // First the acquisitions that passed the Locked test before it
            // was set: each has counted its object when it leaves, so the
            // wait below also waits for what they lent.
            WaitNoAcquireInFlight();
            while (PoolSizeUsed() > 0)
                Sleep(10);
            FreeObjects();
        }
        SetPoolSize(newSize);
        PreAllocate(std::max(newPreAllocate, 0));
    } catch (...) {
        fLocked = WasLocked;
        throw;
    }
    fLocked = WasLocked;
}
