#include "fmtsettings.h"
#include "units.h"

#include <gtest/gtest.h>

namespace {

// Starts the units the tested code needs around the whole run; test
// discovery sets up no environment, so listing the tests starts nothing.
class TSettingsEnvironment : public testing::Environment
{
public:
    void SetUp() override { StartUnits({&UnitSysUtils}); }
    void TearDown() override { StopUnits(); }
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new TSettingsEnvironment);
    return RUN_ALL_TESTS();
}
