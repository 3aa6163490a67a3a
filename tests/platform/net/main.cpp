/*
 * Runs the tests of this folder's program with UnitSysUtils and UnitNet started before the first
 * test and stopped after the last.
 */
#include "fmtsettings.h"
#include "idhttp.h"
#include "units.h"

#include <gtest/gtest.h>

namespace {

class TNetEnvironment : public testing::Environment
{
public:
    void SetUp() override { StartUnits({&UnitSysUtils, &UnitNet}); }
    void TearDown() override { StopUnits(); }
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new TNetEnvironment);
    return RUN_ALL_TESTS();
}
