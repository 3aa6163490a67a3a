#pragma once

// A pool of a fixed number of reusable objects, made on first use through an
// overridable factory and lent to threads without a lock: a bitmap of in-use
// flags, changed by atomic bit operations, decides which thread owns which
// slot. The lowest free slot is always taken, so the pool reuses its first
// objects and makes new ones only under concurrent demand.

#include "uq7tools.h"

#include "methods.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// Optional interface of pooled objects: told their slot and their lending.
// Objects without it are pooled too, and found by identity.
class IPooledObject : public virtual IInterface
{
public:
    virtual int GetPoolIndex() = 0;
    virtual void SetPoolIndex(int Index) = 0;
    virtual void OnAcquire() = 0;
    virtual void OnRelease() = 0;
};

// The pool's default object; subclasses override the notifications.
class TObjectInPool : public TdummyInterfacedObject, public IPooledObject
{
public:
    int GetPoolIndex() override { return fPoolIndex; }
    void SetPoolIndex(int Index) override { fPoolIndex = Index; }
    void OnAcquire() override {}
    void OnRelease() override {}

private:
    std::int32_t fPoolIndex = -1;
};

// Called by Scan with its obj and a lent object; true stops the scan.
using TCallBackPoolScan = TMethod<bool(TObject* obj, TObject* iPoolObject)>;

// Owners release every object before destroying a pool: destruction waits a
// second for lent objects to come back and then frees them all the same.
class TObjectPool : public TdummyInterfacedObject
{
public:
    // A pool of iPoolSize empty slots, objects made on first use.
    explicit TObjectPool(int iPoolSize = 0);
    ~TObjectPool() override;

    // Makes a pool of class TPool, from TPool(iPoolSize, Args...), with its
    // first min(iPreAllocateCount, iPoolSize) objects made at once through
    // TPool's factory, then AfterCreate. (A constructor cannot reach the
    // factory of a subclass, hence this second step.)
    template <class TPool = TObjectPool, class... A>
    static std::unique_ptr<TPool> Create(int iPoolSize, int iPreAllocateCount, A&&... Args)
    {
        std::unique_ptr<TPool> Pool(new TPool(iPoolSize, std::forward<A>(Args)...));
        Pool->FinishCreate(iPreAllocateCount);
        return Pool;
    }

    // A free slot's object, now lent to the caller; nullptr when the pool is
    // Locked or every slot is in use. An exception from the factory reaches
    // the caller and leaves the slot free.
    TObject* Acquire();
    // Acquire, with Wait between attempts, until it gets an object; nullptr
    // only once the pool is Locked.
    TObject* WaitAndAcquire();
    // Gives slot indx back, once DoRelease and the object's OnRelease are
    // over; a slot not in use is left alone, so a double release is
    // harmless. -1, or any index outside the pool, goes to ReleaseUnknown.
    void Release(int indx);
    void Release(TObject* obj) { Release(IndexOf(obj)); }
    // The slot holding obj, or -1.
    int IndexOf(TObject* obj) const;
    // The slot's in-use flag, read without ordering; false outside the pool.
    bool isInUse(int iIndex) const;
    // The slot's object, nullptr when not yet made or outside the pool.
    TObject* getObject(int index) const;
    // cb (obj, object) for each lent object in slot order, until cb answers true.
    void Scan(TObject* obj, const TCallBackPoolScan& cb) const;
    // Waits, in 10 ms steps, until no object is lent or about iMaxWaitMS have
    // passed; below 10 ms, without limit.
    void WaitNoneInUse(int iMaxWaitMS) const;
    // Rebuilds the pool: keeps callers out, waits without limit until no
    // object is lent, frees every object, then newSize slots with the first
    // newPreAllocate objects made at once.
    void ResizePool(int newSize, int newPreAllocate);

    // While true, Acquire lends nothing and WaitAndAcquire gives up.
    bool Locked() const { return fLocked.load(); }
    void SetLocked(bool Value) { fLocked.store(Value); }
    int PoolSize() const { return fSize; }
    // Resizes the slots only: new slots are empty; objects in slots dropped
    // by shrinking are not freed (ResizePool is the operation for a pool
    // that holds objects). Only while nothing is lent or being acquired.
    void SetPoolSize(int Value);
    int PoolSizeUsed() const { return fInUseCount.load(); }
    int PoolSizeFree() const { return PoolSize() - PoolSizeUsed(); }
    unsigned AcquireSleepTime() const { return fAcquireSleepTime.load(); }
    void SetAcquireSleepTime(unsigned Value) { fAcquireSleepTime.store(Value); }

protected:
    // At the end of Create; nothing here.
    virtual void AfterCreate();
    // When a lent object comes back; nothing here.
    virtual void DoRelease(TObject* obj);
    // After a release; nothing here.
    virtual void AfterRelease();
    // Makes one pooled object; a TObjectInPool here.
    virtual TObject* CreateObject();
    // The pause between attempts of WaitAndAcquire: AcquireSleepTime ms.
    virtual void Wait();
    // Release of an object that is not in the pool; nothing here.
    virtual void ReleaseUnknown();

    // Makes the objects of slots 0 to n-1 that do not exist yet.
    void PreAllocate(int n);

private:
    void FinishCreate(int iPreAllocateCount);
    // Waits until no thread is inside Acquire past its Locked test.
    void WaitNoAcquireInFlight() const;
    // Stores a new object in Slot and tells it its index.
    TObject* MakeObject(int Slot);
    void FreeObjects();

    std::atomic<bool> fLocked{true};
    int fSize = 0;
    int fBitSize = 0;  // 64-bit words of fBits
    std::atomic<std::int32_t> fInUseCount{0};
    std::atomic<unsigned> fAcquireSleepTime{100};
    // Threads inside Acquire: a rebuild waits for them as well as for lent
    // objects, since one may have passed the Locked test just before it was set.
    std::atomic<std::int32_t> fAcquiring{0};
    std::unique_ptr<std::atomic<TObject*>[]> fObjects;  // fSize slots, owned
    std::vector<std::uint64_t> fBits;                   // bit i set while slot i is lent
};
