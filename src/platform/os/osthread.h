#pragma once

// Thread identity as the operating system gives it: a number per thread,
// unique among the threads alive in the process.

#include <cstdint>

// The calling thread's operating-system id.
std::uint32_t GetCurrentThreadId();

// The id of the thread that started the program. On Linux that thread's id is
// the process id, so no start-up code has to record it.
std::uint32_t GetMainThreadId();

// Whether the calling thread is the one that started the program (the
// user-interface thread). One definition here, below the runtime's base and
// the window layer that both answer it.
bool IsMainThread();
