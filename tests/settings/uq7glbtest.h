#pragma once

// The fixture of the session-context tests: every test leaves the list of
// contexts, the calling thread's binding and the hooks as it found them.

#include "uq7glb.h"

#include "uq7cst.h"

#include <gtest/gtest.h>

class SessionTest : public testing::Test
{
protected:
    void TearDown() override
    {
        while (GlbUserContexts->Count() > 0)
            GlbUserContexts->FreeContext(GlbUserContexts->getItem(0));
        FreeThreadCtx();
        GlbUserContexts->SetUserContextClass(&TGlbUserContext::Create);
        GlbLoadUserDatasHook = nullptr;
        GlbSaveUserDatasHook = nullptr;
        GlbSaveUserPortalHook = nullptr;
        GlbLoadUserRegistryHook = nullptr;
        GlbSaveUserRegistryHook = nullptr;
        GlbUserPortalProvider = nullptr;
        GlbShareServices = nullptr;
        GlbShareWatermarkProvider = nullptr;
        GlbShareLevelListener = nullptr;
        GlbExecutionMode = 0;
    }
};
