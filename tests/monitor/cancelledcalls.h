#pragma once

// Helpers of the tests of calls the user cancels or types through: a frozen
// stand-in, "Annuler" pressed in each progress window that shows, events run
// until a condition holds, and keys typed while a call waits.

#include "apptest.h"

#include "callrunner.h"
#include "guitest.h"
#include "stdctrls.h"

#include <QApplication>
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

// A window of the program with a field the user types in.
class TTypingForm : public TForm
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TTypingForm(TComponent* AOwner) : TForm(AOwner)
    {
        InitializeForm(R"(object TypingForm: TTypingForm
  Width = 200
  Height = 80
  object Edit1: TEdit
    Left = 8
    Top = 8
    Width = 120
    Height = 21
  end
end
)",
                       {Field(Edit1, "Edit1")});
    }
    TEdit* Edit1 = nullptr;
};

inline constinit const TClassInfo TTypingForm::ClassInfo = MakeClassInfo<TTypingForm>("TTypingForm", &TForm::ClassInfo);

// Call makes a call that waits on the stopped stand-in while Text is typed
// on the keyboard; the stand-in then goes on and answers. Answers whether
// the keys came while the call ran.
inline bool TypeDuringTheCall(std::string_view Text, const std::function<void()>& Call)
{
    StandIn().Freeze();
    bool During = false;
    const std::string Keys(Text);
    QTimer::singleShot(50, qApp, [&During, Keys] {
        RunHandler([&During, Keys] {
            During = CallRunning();
            TypeFromKeyboard(Keys);
        });
    });
    QTimer::singleShot(150, qApp, [] { StandIn().Thaw(); });
    RunHandler(Call);
    // Both timers have run once the call has waited for the stand-in.
    ProcessUntil([&] { return During; });
    for (int I = 0; I < 10; ++I)
        Application->ProcessMessages();
    return During;
}
