#pragma once

// Method pointers: an object and one of its member functions, as the
// original's events were. Two method pointers are equal when they name the
// same object and the same member function, so handler lists can find a
// handler again and drop every handler bound to an object that goes away.
// std::function has no such equality; use it only where nothing compares.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

class TObject;

// The untyped part of a method pointer: what the property tables and the
// stored-form reader pass around without knowing the handler's signature.
class TMethodBase
{
public:
    TMethodBase() = default;

    // The object the method is bound to, as given when binding.
    void* Data() const { return FData; }
    bool Assigned() const { return FInvoke != nullptr; }
    explicit operator bool() const { return Assigned(); }

    // Same object and same member function.
    bool operator==(const TMethodBase& Other) const { return FData == Other.FData && SameCode(Other); }
    // Same member function, whatever the object (the code part alone).
    bool SameCode(const TMethodBase& Other) const
    {
        // Word by word: an evaluator asks this for every node it visits.
        std::uintptr_t Mine[CodeSize / sizeof(std::uintptr_t)], Theirs[CodeSize / sizeof(std::uintptr_t)];
        std::memcpy(Mine, FCode, CodeSize);
        std::memcpy(Theirs, Other.FCode, CodeSize);
        return FInvoke == Other.FInvoke && Mine[0] == Theirs[0] && Mine[1] == Theirs[1];
    }

    void Clear() { *this = TMethodBase(); }

protected:
    using TErasedInvoke = void (*)();

    // Room for any pointer to member function of the Itanium C++ ABI (two
    // words), kept as bytes so that equality needs no knowledge of its type.
    static constexpr std::size_t CodeSize = 2 * sizeof(void*);

    void* FData = nullptr;
    TErasedInvoke FInvoke = nullptr;  // the caller for this member-function type
    unsigned char FCode[CodeSize] = {};
};

template <class Sig>
class TMethod;

template <class R, class... A>
class TMethod<R(A...)> : public TMethodBase
{
public:
    TMethod() = default;
    TMethod(std::nullptr_t) {}

    // Binds Obj's member function M; Obj is what identifies the handler's
    // object afterwards (RemoveHandlersOf compares it).
    template <class T, class U>
    TMethod(T* Obj, R (U::*M)(A...))
    {
        Bind<T, R (U::*)(A...)>(Obj, M);
    }
    template <class T, class U>
    TMethod(T* Obj, R (U::*M)(A...) const)
    {
        Bind<T, R (U::*)(A...) const>(Obj, M);
    }

    // Rebuilds a typed method from an untyped one of this signature (the
    // caller vouches for the signature, as the original's untyped TMethod).
    static TMethod FromBase(const TMethodBase& Base)
    {
        TMethod M;
        static_cast<TMethodBase&>(M) = Base;
        return M;
    }

    // Calls the handler; an unset method pointer does nothing and answers a
    // default value, so an unassigned event is harmless.
    R operator()(A... Args) const
    {
        if (!FInvoke)
            return R();
        auto Invoke = reinterpret_cast<TInvoke>(FInvoke);
        return Invoke(FData, FCode, std::forward<A>(Args)...);
    }

private:
    using TInvoke = R (*)(void*, const unsigned char*, A...);

    template <class T, class MP>
    static R InvokeMember(void* Data, const unsigned char* Code, A... Args)
    {
        MP M;
        std::memcpy(&M, Code, sizeof(M));
        return (static_cast<T*>(Data)->*M)(std::forward<A>(Args)...);
    }

    template <class T, class MP>
    void Bind(T* Obj, MP M)
    {
        static_assert(sizeof(MP) <= CodeSize, "pointer to member function too large");
        static_assert(std::is_trivially_copyable_v<MP>);
        if (!Obj || !M)
            return;
        FData = const_cast<void*>(static_cast<const void*>(Obj));
        FInvoke = reinterpret_cast<TErasedInvoke>(&InvokeMember<T, MP>);
        std::memcpy(FCode, &M, sizeof(M));
    }
};

// Deduces the signature: MakeMethod(this, &TForm1::Button1Click).
template <class T, class U, class R, class... A>
TMethod<R(A...)> MakeMethod(T* Obj, R (U::*M)(A...))
{
    return TMethod<R(A...)>(Obj, M);
}

// The event of the original's notifications: Sender only.
using TNotifyEvent = TMethod<void(TObject* Sender)>;

// An ordered list of handlers without duplicates. It only keeps the
// handlers; delivering them (locks, removal during delivery) is the
// owner's business, so Items() is there to walk.
template <class Sig>
class TMethodList
{
public:
    using TItem = TMethod<Sig>;

    // Appends Handler unless it is unset or already listed; answers its index
    // (the existing one when listed, -1 for an unset handler).
    int Add(const TItem& Handler)
    {
        if (!Handler)
            return -1;
        int I = IndexOf(Handler);
        if (I >= 0)
            return I;
        FItems.push_back(Handler);
        return static_cast<int>(FItems.size()) - 1;
    }
    int IndexOf(const TItem& Handler) const
    {
        if (!Handler)
            return -1;
        auto It = std::find(FItems.begin(), FItems.end(), Handler);
        return It == FItems.end() ? -1 : static_cast<int>(It - FItems.begin());
    }
    // Removes Handler when listed; answers whether it was.
    bool Remove(const TItem& Handler)
    {
        int I = IndexOf(Handler);
        if (I < 0)
            return false;
        FItems.erase(FItems.begin() + I);
        return true;
    }
    // Removes every handler bound to Obj; answers how many went.
    std::size_t RemoveHandlersOf(const void* Obj)
    {
        auto Old = FItems.size();
        std::erase_if(FItems, [Obj](const TItem& M) { return M.Data() == Obj; });
        return Old - FItems.size();
    }
    void Delete(std::size_t Index) { FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(Index)); }
    void Clear() { FItems.clear(); }

    std::size_t Count() const { return FItems.size(); }
    const TItem& operator[](std::size_t Index) const { return FItems[Index]; }
    const std::vector<TItem>& Items() const { return FItems; }

    // Calls every handler in order, on a copy so a handler may change the list.
    template <class... Args>
    void CallAll(Args&&... Arguments) const
    {
        auto Copy = FItems;
        for (const auto& M : Copy)
            M(Arguments...);
    }

private:
    std::vector<TItem> FItems;
};
