#pragma once

// Recursive walks over outside input (template bodies, expressions, schema
// models, result trees) bound their depth by the stack left on the thread
// rather than by a count of levels: what one level takes depends on what it
// holds and on the build (the sanitizers widen every frame several times),
// and threads differ in how much stack they have.

#include <cstddef>
#include <functional>

// How much stack a walk keeps unused when it refuses to go deeper.
enum class TStackReserve {
    // A walk that nothing else checks around: room to build its error,
    // throw it and unwind, and for the walks it calls, which check against
    // Nested and so refuse only after it has had its chance.
    Outer,
    // A walk called inside another one (an XPath evaluation inside a
    // transformation): room for its error and its unwinding.
    Nested
};

// Bytes between the caller's frame and the end of this thread's stack (the
// stack grows down). SIZE_MAX when the caller runs on a stack the thread
// library does not describe (a signal stack, a coroutine's own).
std::size_t StackLeft();

// The bytes a walk keeps for Reserve in this build.
std::size_t StackReserveBytes(TStackReserve Reserve);

// True when the caller should go no deeper: less than its reserve is left.
bool StackLow(TStackReserve Reserve);

// Runs Work on a new thread whose stack holds Bytes and waits for it: what a
// walk does with less stack than the main thread's. An exception leaving
// Work is raised again here.
void RunOnStack(std::size_t Bytes, const std::function<void()>& Work);
