#pragma once

// Helpers of the tests of calls the user cancels: a frozen stand-in,
// "Annuler" pressed in each progress window that shows, and events run
// until a condition holds.

#include "apptest.h"

#include "callrunner.h"
#include "guitest.h"
#include "stdctrls.h"

#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// While it lives, presses "Annuler" in each progress window that shows,
// keeping what each one said.
class TCancelProgress
{
public:
    TCancelProgress() : FPoll(std::make_unique<QTimer>())
    {
        QObject::connect(FPoll.get(), &QTimer::timeout, FPoll.get(), [this] {
            TCustomForm* Progress = CallProgressForm();
            if (Progress == FLast)
                return;
            FLast = Progress;
            if (!Progress)
                return;
            Texts.push_back(FindControl<TLabel>(Progress, "laWhat")->Caption());
            RunHandler([&] { ClickControl(FindControl<TButton>(Progress, "btnCancel")); });
        });
        FPoll->start(20);
    }

    std::vector<std::string> Texts;

private:
    std::unique_ptr<QTimer> FPoll;
    TCustomForm* FLast = nullptr;
};

// The stand-in stopped for the scope, as a server that hangs.
class TFrozenStandIn
{
public:
    TFrozenStandIn() { StandIn().Freeze(); }
    ~TFrozenStandIn() { StandIn().Thaw(); }
    TFrozenStandIn(const TFrozenStandIn&) = delete;
    TFrozenStandIn& operator=(const TFrozenStandIn&) = delete;
};

// Lets events run until Done answers true (at most about 20 s, so that a
// fault ends the test instead of hanging it).
inline bool ProcessUntil(const std::function<bool()>& Done)
{
    for (int I = 0; I < 2000; ++I) {
        if (Done())
            return true;
        Application->ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Done();
}
