/*
 * Runs this program's tests with UnitSysUtils started before the first of them and stopped after
 * the last one.
 */
#include "fmtsettings.h"
#include "units.h"

#include <gtest/gtest.h>

namespace {

class TOsEnvironment : public testing::Environment
{
public:
    void SetUp() override { StartUnits({&UnitSysUtils}); }
    void TearDown() override { StopUnits(); }
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new TOsEnvironment);
    return RUN_ALL_TESTS();
}
