#include "fmtsettings.h"
#include "systhread.h"
#include "ulanguage.h"
#include "units.h"
#include "uq7tools.h"
#include "variants.h"

#include <gtest/gtest.h>

namespace {

// Starts the units the tested code needs around the whole run; test
// discovery sets up no environment, so listing the tests starts nothing.
class TBaseEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        StartUnits({&UnitSysUtils, &UnitVariants, &UnitSysThread, &UnitUq7Tools, &UnitULanguage});
    }
    void TearDown() override { StopUnits(); }
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new TBaseEnvironment);
    return RUN_ALL_TESTS();
}
