/*
 * Runs the script tests with the units they rely on started in two layers. The lower units start
 * once and stay up for the whole run. The script units above them can be stopped and started
 * between tests, because the mark kept from their start tells StopUnits how far to unwind.
 */
#include "scripttest.h"

#include "scrdocumentation.h"
#include "scrmanager.h"
#include "scrwrappers.h"
#include "umethods.h"
#include "vruntype.h"

#include "uq7tools.h"

#include "classes.h"
#include "fmtsettings.h"
#include "units.h"
#include "variants.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

std::size_t ScriptUnitsMark = 0;

void StartScriptUnits(bool WithWrappers = true)
{
    if (WithWrappers)
        ScriptUnitsMark = StartUnits(
            {&UnitVRuntype, &UnitUMethods, &UnitScrManager, &UnitScrDocumentation, &UnitScrWrappers});
    else
        ScriptUnitsMark = StartUnits({&UnitVRuntype, &UnitUMethods, &UnitScrManager});
}

// Starts the units the script host needs around the whole run; test
// discovery sets up no environment, so listing the tests starts nothing.
class TScriptEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        // These come first, below the mark, so a restart of the script units leaves them running.
        StartUnits({&UnitSysUtils, &UnitVariants, &UnitUq7Tools, &UnitClasses});
        StartScriptUnits();
    }
    void TearDown() override { StopUnits(); }
};

} // namespace

void StopScriptUnits()
{
    StopUnits(ScriptUnitsMark);
}

void RestartScriptUnits(bool WithWrappers)
{
    StopUnits(ScriptUnitsMark);
    StartScriptUnits(WithWrappers);
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new TScriptEnvironment);
    return RUN_ALL_TESTS();
}
