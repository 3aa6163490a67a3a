#pragma once

// Instruction counts of each side of a case, for `bench/run --instructions`.
// That runs a program under callgrind with its instrumentation off
// (--instr-atstart=no), so that what it prepares runs at nearly full speed;
// the first side counted turns it on for good (turning it off again would
// make callgrind translate the code anew at each side). The count of a
// side's work inside Count, or inside the life of a TSide, is written
// apart, named "<case>|<side>", the side being "ours" or the peer's name as the
// program's result line gives it (a peer shared by several cases names
// them all, a tab between). A side counted in several runs gives the
// mean of their counts (under callgrind a program's work is some fifty
// times slower: bench/run gives it smaller sizes and fewer runs). Every
// thread of the process is counted while a side runs, but for those that
// called LeaveOutThisThread. Outside callgrind nothing is counted.

#include <valgrind/callgrind.h>

#include <string>
#include <string_view>

namespace benchcount {

inline bool Counting() { return RUNNING_ON_VALGRIND != 0; }

// The case the next sides belong to, for code that runs a side without
// knowing which case it serves (a child process inherits it).
inline std::string& CurrentCase()
{
    static std::string Case;
    return Case;
}

// Counts from its making, or Start, to its end, or End.
class TSide
{
public:
    TSide() = default;
    TSide(std::string_view Case, std::string_view Side) { Start(Case, Side); }
    explicit TSide(std::string_view Side) { Start(CurrentCase(), Side); }
    ~TSide() { End(); }
    TSide(const TSide&) = delete;
    TSide& operator=(const TSide&) = delete;

    void Start(std::string_view Case, std::string_view Side)
    {
        End();
        if (!Counting())
            return;
        FName = std::string(Case) + "|" + std::string(Side);
        static bool Instrumented = false;
        if (!Instrumented) {
            CALLGRIND_START_INSTRUMENTATION;
            Instrumented = true;
        }
        CALLGRIND_ZERO_STATS;
    }
    void End()
    {
        if (FName.empty())
            return;
        CALLGRIND_DUMP_STATS_AT(FName.c_str());
        FName.clear();
    }

private:
    std::string FName;
};

template <class TWork>
void Count(std::string_view Case, std::string_view Side, TWork&& Work)
{
    TSide Counted(Case, Side);
    Work();
}

// Called first by a thread whose work belongs to no side (a loopback
// responder serving both).
inline void LeaveOutThisThread()
{
    if (Counting())
        CALLGRIND_TOGGLE_COLLECT;
}

} // namespace benchcount
