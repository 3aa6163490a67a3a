#pragma once

// The code profiler window's test fixture: logged in on the stand-in
// through the real login dialog, the settings file in a temporary folder,
// scripted dialogs, and the request log read as methods and parameters.
// It includes neither the list views' header nor the tree view's, so the
// tests of either side can use it.

#include "dlgcodeprofiler.h"

#include "apptest.h"
#include "cancelledcalls.h"
#include "xmlhttpcaller.h"

#include "gdelays.h"
#include "uparsers.h"

#include "guitest.h"
#include "stdctrls.h"

#include "units.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class ProfilerWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        FUnits = StartUnits({&UnitUParsers, &UnitGDelays});
        StandIn().Reset();
        URL = LogInAsAdmin(Caller);
        ASSERT_FALSE(URL.empty());
        StandIn().Control("DELETE", "/_control/log");
    }
    void TearDown() override
    {
        Form.reset();
        StopUnits(FUnits);
        StandIn().Reset();
    }

    // A fresh window shown on the stand-in.
    TCodeProfilerForm* Open()
    {
        Form = std::make_unique<TCodeProfilerForm>(nullptr);
        Form->SetServerURL(URL);
        Form->SetXMLRPCHttpRequest(&Caller);
        Form->Show();
        return Form.get();
    }
    // Runs a handler as a user action does: a failure becomes an error box.
    static void AsUser(const std::function<void()>& Handler)
    {
        RunHandler([&] { Handler(); });
    }
    static void Click(TComponent* Root, std::string_view Name) { ClickControl(FindControl<TControl>(Root, Name)); }

    // The "profiler." calls logged since the last clearing, in order.
    static std::vector<std::string> Calls()
    {
        std::vector<std::string> Methods;
        for (const auto& E : StandIn().Log()) {
            if (!E["method"].is_string())
                continue;
            const std::string M = E["method"].get<std::string>();
            if (M.rfind("profiler.", 0) == 0)
                Methods.push_back(M);
        }
        return Methods;
    }
    // The parameters of each logged call of Method, as "unit|class|function".
    static std::vector<std::string> Adds()
    {
        std::vector<std::string> Added;
        for (const auto& E : StandIn().Log()) {
            if (!E["method"].is_string() || E["method"] != "profiler.add")
                continue;
            const auto Body = nlohmann::json::parse(E["body"].get<std::string>());
            Added.push_back(Body.value("unit", "?") + "|" + Body.value("class", "?") + "|" +
                            Body.value("function", "?"));
        }
        return Added;
    }
    static void ClearLog() { StandIn().Control("DELETE", "/_control/log"); }
    // One reply of Method replaced by Body (a well-formed reply of our own).
    static void Answer(std::string_view Method, std::string_view Body, int Count = 1)
    {
        StandIn().Inject(nlohmann::json{
            {"method", Method}, {"kind", "http-status"}, {"status", 200}, {"body", Body}, {"count", Count}});
    }
    TSettingsScope Settings;
    TScriptedDialogs Dialogs;
    TXMLRPCHttpRequest Caller;
    std::string URL;
    std::unique_ptr<TCodeProfilerForm> Form;

private:
    std::size_t FUnits = 0;
};
