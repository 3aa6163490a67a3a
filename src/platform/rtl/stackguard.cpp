#include "stackguard.h"
#include "platformtexts.h"

#include "format.h"
#include "sysutils.h"

#include <cstdint>
#include <exception>
#include <limits>

#include <pthread.h>

namespace {

// The sanitizers widen frames, AddressSanitizer several times over.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RTL_WIDE_FRAMES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define RTL_WIDE_FRAMES 1
#endif
#endif

// Measured: a refusal with its unwinding takes under 8 KB in a release build
// and under 16 KB with AddressSanitizer; one level of the widest walk (the
// JSON writer) about 0.5 KB and 5 KB. Nested keeps several times that;
// Outer keeps as much again for the walks called between two of its checks.
#if defined(RTL_WIDE_FRAMES)
constexpr std::size_t NestedBytes = 192 * 1024;
#else
constexpr std::size_t NestedBytes = 64 * 1024;
#endif
constexpr std::size_t OuterBytes = 2 * NestedBytes;

// The usable part of this thread's stack, read once per thread.
struct TStackBounds
{
    std::uintptr_t Low = 0;
    std::uintptr_t High = 0;
    bool Read = false;
};

constinit thread_local TStackBounds Bounds;

void ReadBounds(TStackBounds& B)
{
    B.Read = true;
    pthread_attr_t Attr;
    if (pthread_getattr_np(pthread_self(), &Attr) != 0)
        return;
    void* Address = nullptr;
    std::size_t Size = 0;
    if (pthread_attr_getstack(&Attr, &Address, &Size) == 0) {
        B.Low = reinterpret_cast<std::uintptr_t>(Address);
        B.High = B.Low + Size;
    }
    pthread_attr_destroy(&Attr);
}

struct TStackRun
{
    const std::function<void()>* Work;
    std::exception_ptr Error;
};

void* RunStackThread(void* Arg)
{
    auto* Run = static_cast<TStackRun*>(Arg);
    try {
        (*Run->Work)();
    } catch (...) {
        Run->Error = std::current_exception();
    }
    return nullptr;
}

} // namespace

namespace {

// StackLeft's body, inline in StackLow too: the walks ask once per node.
inline std::size_t LeftBelow(std::uintptr_t Here)
{
    TStackBounds& B = Bounds;
    if (!B.Read)
        ReadBounds(B);
    if (Here <= B.Low || Here > B.High)
        return std::numeric_limits<std::size_t>::max();
    return Here - B.Low;
}

} // namespace

std::size_t StackLeft()
{
    // The frame address rather than a local's: with the sanitizers, locals
    // may live on a separate fake stack.
    return LeftBelow(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)));
}

std::size_t StackReserveBytes(TStackReserve Reserve)
{
    return Reserve == TStackReserve::Outer ? OuterBytes : NestedBytes;
}

bool StackLow(TStackReserve Reserve)
{
    return LeftBelow(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0))) < StackReserveBytes(Reserve);
}

void RunOnStack(std::size_t Bytes, const std::function<void()>& Work)
{
    pthread_attr_t Attr;
    pthread_attr_init(&Attr);
    TStackRun Run{&Work, nullptr};
    pthread_t Thread;
    int Error = pthread_attr_setstacksize(&Attr, Bytes);
    if (Error == 0)
        Error = pthread_create(&Thread, &Attr, &RunStackThread, &Run);
    pthread_attr_destroy(&Attr);
    if (Error != 0)
        throw Exception(
            Format(PlatformText("Impossible de démarrer un fil d'exécution avec une pile de %d octets (erreur %d)."),
                   {static_cast<long long>(Bytes), Error}));
    pthread_join(Thread, nullptr);
    if (Run.Error)
        std::rethrow_exception(Run.Error);
}
