/*
 * Checks that units start in the listed order, stop in reverse, and are refused when a unit they
 * need is not ready. The start and stop functions append to the string behind Trace, so one string
 * shows the whole course of a test. Which units are started is remembered beyond any one scope, so
 * each test has to leave them stopped for the next.
 */
#include "units.h"

#include "sysutils.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// The unit functions take no arguments, so they reach the fixture's string through this pointer.
// It is null outside a test, and no unit of this kind may run then.
std::string* Trace = nullptr;

void InitA() { *Trace += "+A"; }
void FinA() { *Trace += "-A"; }
void InitB() { *Trace += "+B"; }
void FinB() { *Trace += "-B"; }
void InitFailing() { throw std::runtime_error("no"); }

const TUnit UnitA = {"a", &InitA, &FinA};
const TUnit UnitB = {"b", &InitB, &FinB};
const TUnit UnitFailing = {"failing", &InitFailing, nullptr};
void InitC() { *Trace += "+C"; }
void FinC() { *Trace += "-C"; }
const TUnit UnitC = {"c", &InitC, &FinC, {&UnitA, &UnitB}};

class Units : public testing::Test
{
protected:
    void SetUp() override { Trace = &FTrace; }
    void TearDown() override { Trace = nullptr; }
    std::string FTrace;
};

} // namespace

TEST_F(Units, StartForwardStopBackwardAndSkipStarted)
{
    {
        TUnitsScope Scope({&UnitA, &UnitB});
        // UnitA is already running, so it is skipped: the trace has a single "+A".
        StartUnits({&UnitA});
        EXPECT_TRUE(UnitStarted(UnitB));
    }
    EXPECT_EQ(FTrace, "+A+B-B-A");
    EXPECT_FALSE(UnitStarted(UnitA));
}

TEST_F(Units, AFailedStartUndoesWhatItStarted)
{
    // The third unit throws, so the two before it are stopped in reverse and the original
    // exception reaches the caller.
    EXPECT_THROW(StartUnits({&UnitA, &UnitB, &UnitFailing}), std::runtime_error);
    EXPECT_EQ(FTrace, "+A+B-B-A");
}

TEST_F(Units, AUnitStartsAfterTheUnitsItNeeds)
{
    {
        TUnitsScope Scope({&UnitA, &UnitB, &UnitC});
    }
    // Needs met by units started earlier.
    {
        TUnitsScope Lower({&UnitB, &UnitA});
        // Upper is destroyed before Lower, so "c" stops while the units it needs still run.
        TUnitsScope Upper({&UnitC});
    }
    EXPECT_EQ(FTrace, "+A+B+C-C-B-A+B+A+C-C-A-B");
}

TEST_F(Units, AnOrderBreakingANeedStartsNothing)
{
    struct TCase
    {
        std::initializer_list<const TUnit*> Units;
        const char* Message;
    };
    const TCase Cases[] = {
        {{&UnitA, &UnitC, &UnitB}, "unit \"c\" needs unit \"b\", which is listed after it"},
        {{&UnitC, &UnitA, &UnitB}, "unit \"c\" needs unit \"a\", which is listed after it"},
        {{&UnitB, &UnitC}, "unit \"c\" needs unit \"a\", which is neither started nor listed"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Message);
        try {
            StartUnits(Case.Units);
            ADD_FAILURE() << "started";
        } catch (const EInvalidOperation& E) {
            EXPECT_STREQ(E.what(), Case.Message);
        }
        // The order is checked before the first unit starts, so even "a", listed first in one
        // case, leaves no trace.
        EXPECT_EQ(FTrace, "");
        EXPECT_FALSE(UnitStarted(UnitA));
    }
}
