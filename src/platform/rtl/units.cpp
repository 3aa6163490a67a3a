/*
 * Keeps one process-wide list of started units, which grows as units initialise and shrinks from
 * its back as they finalise. StartUnits checks the whole order before running anything and returns
 * the list's old length as a mark. StopUnits unwinds to that length, so nested marks are released
 * innermost first.
 */
#include "units.h"

#include "sysutils.h"

#include <algorithm>
#include <string>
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
        // Removed before Finalize runs, so the unit already counts as not started there and is not
        // finalised twice.
        Started->pop_back();
        if (Unit->Finalize)
            Unit->Finalize();
    }
    if (Started && Started->empty()) {
        delete Started;
        Started = nullptr;
    }
}

// Each unit of the list not yet started must find every unit it needs
// started already or listed before it.
void CheckOrder(std::initializer_list<const TUnit*> Units)
{
    for (auto Unit = Units.begin(); Unit != Units.end(); ++Unit) {
        if (IsStarted(*Unit))
            continue;
        for (const TUnit* Need : (*Unit)->Needs) {
            // The search ends just before Unit, so getting Unit back means not found.
            if (IsStarted(Need) || std::find(Units.begin(), Unit, Need) != Unit)
                continue;
            const bool Later = std::find(Unit, Units.end(), Need) != Units.end();
            throw EInvalidOperation(std::string("unit \"") + (*Unit)->Name + "\" needs unit \"" + Need->Name +
                                    "\", which is " + (Later ? "listed after it" : "neither started nor listed"));
        }
    }
}

} // namespace

std::size_t StartUnits(std::initializer_list<const TUnit*> Units)
{
    CheckOrder(Units);
    if (!Started)
        Started = new std::vector<const TUnit*>;
    // With 2 units started, a list of one of those and two new ones returns 2 and leaves 4.
    const std::size_t Before = Started->size();
    try {
        for (const TUnit* Unit : Units) {
            if (IsStarted(Unit))
                continue;
            if (Unit->Initialize)
                Unit->Initialize();
            // Recorded only once Initialize has returned: a unit that raises there is not
            // finalised by the rollback.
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
