#include "units.h"

#include <vector>

namespace {

// Started units, in start order. A plain pointer: no static constructor.
std::vector<const TUnit*>* Started = nullptr;

bool IsStarted(const TUnit* Unit)
{
    if (!Started)
        return false;
    for (const TUnit* U : *Started)
        if (U == Unit)
            return true;
    return false;
}

void FinalizeDownTo(std::size_t Count)
{
    while (Started && Started->size() > Count) {
        const TUnit* Unit = Started->back();
        Started->pop_back();
        if (Unit->Finalize)
            Unit->Finalize();
    }
    if (Started && Started->empty()) {
        delete Started;
        Started = nullptr;
    }
}

} // namespace

std::size_t StartUnits(std::initializer_list<const TUnit*> Units)
{
    if (!Started)
        Started = new std::vector<const TUnit*>;
    const std::size_t Before = Started->size();
    try {
        for (const TUnit* Unit : Units) {
            if (IsStarted(Unit))
                continue;
            if (Unit->Initialize)
                Unit->Initialize();
            Started->push_back(Unit);
        }
    } catch (...) {
        FinalizeDownTo(Before);
        throw;
    }
    return Before;
}

void StopUnits(std::size_t Mark)
{
    FinalizeDownTo(Mark);
}

bool UnitStarted(const TUnit& Unit)
{
    return IsStarted(&Unit);
}
