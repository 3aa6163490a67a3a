#include "scripttest.h"

#include "scrmanager.h"
#include "umethods.h"
#include "vruntype.h"

#include "uq7tools.h"

#include "fmtsettings.h"
#include "units.h"
#include "variants.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

std::size_t ScriptUnitsMark = 0;

void StartScriptUnits()
{
    ScriptUnitsMark = StartUnits({&UnitVRuntype, &UnitUMethods, &UnitScrManager});
}

// Starts the units the script host needs around the whole run; test
// discovery sets up no environment, so listing the tests starts nothing.
class TScriptEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        StartUnits({&UnitSysUtils, &UnitVariants, &UnitUq7Tools});
        StartScriptUnits();
    }
    void TearDown() override { StopUnits(); }
};

} // namespace

void RestartScriptUnits()
{
    StopUnits(ScriptUnitsMark);
    StartScriptUnits();
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new TScriptEnvironment);
    return RUN_ALL_TESTS();
}
