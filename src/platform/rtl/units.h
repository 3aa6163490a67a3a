#pragma once

// Unit start-up. A unit with process-wide objects exposes a TUnit constant
// naming its Initialize and Finalize functions and the units it needs; the
// program lists its units in start-up order and runs them forward at start
// and backward at exit. Nothing runs in static constructors, so the order is
// exactly the listed one, and StartUnits refuses a list that starts a unit
// before one it needs.

#include <cstddef>
#include <initializer_list>

struct TUnit
{
    const char* Name;
    void (*Initialize)();
    void (*Finalize)();
    // The units whose objects this one uses or fills from its start to its
    // end (a service it only consults when present is no need): they start
    // before it and stop after it.
    std::initializer_list<const TUnit*> Needs = {};
};

// Initialises the given units in order; a unit already started is skipped,
// so a test may start the units of several libraries that share lower ones.
// First the whole list is checked: a unit needing one that is neither
// started nor listed before it raises EInvalidOperation naming both, and
// nothing starts. When an Initialize raises, the units started by this call
// are finalised in reverse and the exception goes on. Returns a mark for
// StopUnits.
std::size_t StartUnits(std::initializer_list<const TUnit*> Units);

// Finalises, last started first, every unit started after Mark (all by default).
void StopUnits(std::size_t Mark = 0);

bool UnitStarted(const TUnit& Unit);

// Starts units for the lifetime of a scope (a test environment, main()).
class TUnitsScope
{
public:
    explicit TUnitsScope(std::initializer_list<const TUnit*> Units) : FMark(StartUnits(Units)) {}
    ~TUnitsScope() { StopUnits(FMark); }
    TUnitsScope(const TUnitsScope&) = delete;
    TUnitsScope& operator=(const TUnitsScope&) = delete;

private:
    std::size_t FMark;
};
