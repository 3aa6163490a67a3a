#pragma once

// Interfaces as the original counted them: an abstract class with the
// interface root's reference counting; a query is a dynamic cast. TIntfPtr
// holds one counted reference, as an interface variable did.

#include "object.h"

#include <atomic>
#include <cstdint>
#include <utility>

// Result codes of the original's query operation.
inline constexpr std::int32_t S_OK = 0;
inline constexpr std::int32_t E_NOINTERFACE = static_cast<std::int32_t>(0x80004002u);

class IInterface
{
public:
    virtual ~IInterface() = default;
    virtual int _AddRef() = 0;
    // Drops one reference; an object counted by design frees itself at zero.
    virtual int _Release() = 0;
};

// Whether Obj implements I (the query); nullptr when it does not.
template <class I, class T>
I* Supports(T* Obj)
{
    return Obj ? dynamic_cast<I*>(Obj) : nullptr;
}

// One counted reference to an interface (or any class with _AddRef and
// _Release): copying adds a reference, destruction releases one.
template <class I>
class TIntfPtr
{
public:
    TIntfPtr() = default;
    TIntfPtr(std::nullptr_t) {}
    TIntfPtr(I* P) : FPtr(P)
    {
        if (FPtr)
            FPtr->_AddRef();
    }
    TIntfPtr(const TIntfPtr& Other) : TIntfPtr(Other.FPtr) {}
    TIntfPtr(TIntfPtr&& Other) noexcept : FPtr(std::exchange(Other.FPtr, nullptr)) {}
    template <class J>
    TIntfPtr(const TIntfPtr<J>& Other) : TIntfPtr(static_cast<I*>(Other.Get())) {}
    ~TIntfPtr() { Reset(); }

    TIntfPtr& operator=(TIntfPtr Other) noexcept
    {
        std::swap(FPtr, Other.FPtr);
        return *this;
    }

    void Reset()
    {
        if (I* P = std::exchange(FPtr, nullptr))
            P->_Release();
    }
    I* Get() const { return FPtr; }
    I* operator->() const { return FPtr; }
    I& operator*() const { return *FPtr; }
    explicit operator bool() const { return FPtr != nullptr; }
    bool operator==(const TIntfPtr& Other) const { return FPtr == Other.FPtr; }

    // The query: a counted reference to J when the object implements it.
    template <class J>
    TIntfPtr<J> As() const
    {
        return TIntfPtr<J>(Supports<J>(FPtr));
    }

private:
    I* FPtr = nullptr;
};

// The counted base: starts at zero references and frees itself when the
// last one goes. Owners must not also delete it.
class TInterfacedObject : public TObject, public virtual IInterface
{
public:
    TInterfacedObject() = default;
    ~TInterfacedObject() override;
    TInterfacedObject(const TInterfacedObject&) = delete;
    TInterfacedObject& operator=(const TInterfacedObject&) = delete;

    int _AddRef() override;
    int _Release() override;
    int RefCount() const { return FRefCount.load(); }

private:
    std::atomic<int> FRefCount{0};
};
