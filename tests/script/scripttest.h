#pragma once

// Helpers shared by the tests of the script host.

#include "sysutils.h"

#include <gtest/gtest.h>

#include <string_view>

// Ends the script host's units and starts them again, as a restart of the
// process would, leaving the lower units running. Without the wrappers only
// the units up to the script manager start.
void RestartScriptUnits(bool WithWrappers = true);
// Ends them only; RestartScriptUnits starts them again.
void StopScriptUnits();

// Runs Action and checks that it raises E with exactly Message.
template <class E, class F>
void ExpectRaises(F&& Action, std::string_view Message)
{
    try {
        Action();
        ADD_FAILURE() << "no exception, expected " << Message;
    }
    catch (const E& Ex) {
        EXPECT_EQ(Ex.Message(), Message);
    }
}
