#include "fmtsettings.h"
#include "systhread.h"
#include "units.h"
#include "uq7tools.h"
#include "variants.h"

#include <gtest/gtest.h>

namespace {

// Starts the lower units the tested code needs around the whole run; the
// units of this library are started by the tests that need them. Test
// discovery sets up no environment, so listing the tests starts nothing.
class TSettingsEnvironment : public testing::Environment
{
public:
    void SetUp() override { StartUnits({&UnitSysUtils, &UnitVariants, &UnitSysThread, &UnitUq7Tools}); }
    void TearDown() override { StopUnits(); }
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new TSettingsEnvironment);
    return RUN_ALL_TESTS();
}
