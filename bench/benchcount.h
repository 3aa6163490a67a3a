#pragma once

// Instruction counts of each side of a case, for `bench/run --instructions`.
// That runs a program under callgrind with its instrumentation off
// (--instr-atstart=no); Count turns it on around one side's work alone and
// writes the count apart, named "<case>|<side>", the side being "ours" or
// the peer's name as the program's result line gives it. The script adds up
// the counts of one name: a program counts one run of each side (under
// callgrind its work is some fifty times slower, and its sizes are smaller).
// Every thread of the process is counted while a side runs, but for those
// that called LeaveOutThisThread. Outside callgrind, Count just runs the work.

#include <valgrind/callgrind.h>

#include <string>
#include <string_view>

namespace benchcount {

inline bool Counting() { return RUNNING_ON_VALGRIND != 0; }

template <class TWork>
void Count(std::string_view Case, std::string_view Side, TWork&& Work)
{
    if (!Counting()) {
        Work();
        return;
    }
    const std::string Name = std::string(Case) + "|" + std::string(Side);
    CALLGRIND_START_INSTRUMENTATION;
    CALLGRIND_ZERO_STATS;
    Work();
    CALLGRIND_STOP_INSTRUMENTATION;
    CALLGRIND_DUMP_STATS_AT(Name.c_str());
}

// Called first by a thread whose work belongs to no side (a loopback
// responder serving both).
inline void LeaveOutThisThread()
{
    if (Counting())
        CALLGRIND_TOGGLE_COLLECT;
}

} // namespace benchcount
