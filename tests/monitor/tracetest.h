#pragma once

// The trace console shown and logged in on the stand-in as admin: where the
// tests of its tabs, menus and popups start.

#include "apptest.h"
#include "dbgsvrtrace.h"
#include "xmlhttpcaller.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class TraceFormTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StandIn().Reset();
        // Logged in through the real dialog.
        const std::string SessionURL = LogInAsAdmin(Caller);
        ASSERT_FALSE(SessionURL.empty());
        Form = std::make_unique<TdbgTraceForm>(nullptr);
        Form->SetServerURL(SessionURL);
        Form->SetXMLRPCHttpRequest(&Caller);
        Form->Show();
    }
    void TearDown() override { Form.reset(); }

    TXMLRPCHttpRequest Caller;
    std::unique_ptr<TdbgTraceForm> Form;
};
