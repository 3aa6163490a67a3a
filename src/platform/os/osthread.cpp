#include "osthread.h"

#include <sys/syscall.h>
#include <unistd.h>

std::uint32_t GetCurrentThreadId()
{
    // The kernel's id, as seen in /proc and by debuggers, rather than the
    // library's pthread_t, which is an address.
    thread_local const std::uint32_t Id = static_cast<std::uint32_t>(::gettid());
    return Id;
}

std::uint32_t GetMainThreadId()
{
    return static_cast<std::uint32_t>(::getpid());
}

bool IsMainThread()
{
    return GetCurrentThreadId() == GetMainThreadId();
}
