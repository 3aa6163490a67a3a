#include "units.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

std::string* Trace = nullptr;

void InitA() { *Trace += "+A"; }
void FinA() { *Trace += "-A"; }
void InitB() { *Trace += "+B"; }
void FinB() { *Trace += "-B"; }
void InitFailing() { throw std::runtime_error("no"); }

const TUnit UnitA = {"a", &InitA, &FinA};
const TUnit UnitB = {"b", &InitB, &FinB};
const TUnit UnitFailing = {"failing", &InitFailing, nullptr};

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
        StartUnits({&UnitA});
        EXPECT_TRUE(UnitStarted(UnitB));
    }
    EXPECT_EQ(FTrace, "+A+B-B-A");
    EXPECT_FALSE(UnitStarted(UnitA));
}

TEST_F(Units, AFailedStartUndoesWhatItStarted)
{
    EXPECT_THROW(StartUnits({&UnitA, &UnitB, &UnitFailing}), std::runtime_error);
    EXPECT_EQ(FTrace, "+A+B-B-A");
}
