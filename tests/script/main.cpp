#include "fmtsettings.h"
#include "units.h"
#include "uq7tools.h"
#include "variants.h"
#include "vruntype.h"

#include "sysutils.h"

#include <gtest/gtest.h>

namespace {

// Starts the units the script host needs around the whole run; test
// discovery sets up no environment, so listing the tests starts nothing.
class TScriptEnvironment : public testing::Environment
{
public:
    void SetUp() override { StartUnits({&UnitSysUtils, &UnitVariants, &UnitUq7Tools, &UnitVRuntype}); }
    void TearDown() override { StopUnits(); }
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new TScriptEnvironment);
    return RUN_ALL_TESTS();
}
