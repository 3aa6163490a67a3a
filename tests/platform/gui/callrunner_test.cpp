#include "callrunner.h"

#include "dialogs.h"
#include "extctrls.h"
#include "forms.h"
#include "guitest.h"
#include "menus.h"
#include "stdctrls.h"

#include "sysutils.h"

#include "waiting.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Runs Step on this thread after Ms milliseconds, from the wait's loop.
void After(int Ms, std::function<void()> Step)
{
    QTimer::singleShot(Ms, qApp, [Step] { RunHandler(Step); });
}

// Work that ends when its abort is asked (or after Limit), as a transfer
// ended by its transport does.
struct TAbortableWork
{
    std::atomic<bool> Aborted{false};
    void Run(std::chrono::milliseconds Limit)
    {
        const auto End = std::chrono::steady_clock::now() + Limit;
        while (!Aborted && std::chrono::steady_clock::now() < End)
            std::this_thread::sleep_for(5ms);
        if (Aborted)
            throw Exception("Socket Error # 10053");
    }
};

class TOtherForm : public TForm
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TOtherForm(TComponent* AOwner) : TForm(AOwner)
    {
        InitializeForm(R"(object OtherForm: TOtherForm
  Width = 200
  Height = 120
  object Button1: TButton
    Left = 8
    Top = 8
    Width = 80
    Height = 25
    Caption = 'Go'
    OnClick = Button1Click
  end
  object Edit1: TEdit
    Left = 8
    Top = 40
    Width = 120
    Height = 21
  end
end
)",
                       {Field(Button1, "Button1"), Field(Edit1, "Edit1")});
    }
    TButton* Button1 = nullptr;
    TEdit* Edit1 = nullptr;
    int Clicks = 0;
    void Button1Click(TObject*) { ++Clicks; }
};

constexpr TMethodEntry OtherMethods[] = {PublishedHandler<&TOtherForm::Button1Click>("Button1Click")};
constinit const TClassInfo TOtherForm::ClassInfo =
    MakeClassInfo<TOtherForm>("TOtherForm", &TForm::ClassInfo, {}, OtherMethods);

TEST(CallRunner, ShortCallShowsNothingAndReturnsItsResult)
{
    bool SawWindow = false;
    int Result = 0;
    RunCall([&] { Result = 42; }, {"trace.dump - http://h/s/", {}, {}});
    EXPECT_EQ(Result, 42);
    RunCall([&] { std::this_thread::sleep_for(50ms); SawWindow = CallProgressForm() != nullptr; },
            {"m", {}, {}});
    EXPECT_FALSE(SawWindow);
    EXPECT_FALSE(CallRunning());
}

TEST(CallRunner, SlowCallShowsItsWindowWhileTimersTick)
{
    std::atomic<int> Ticks{0};
    QTimer Tick;
    QObject::connect(&Tick, &QTimer::timeout, qApp, [&] { ++Ticks; });
    Tick.start(20);
    std::string Shown, Bytes;
    TSignal Looked;
    After(CallProgressDelayMs + 300, [&] {
        TCustomForm* Form = CallProgressForm();
        ASSERT_NE(Form, nullptr);
        Shown = FindControl<TLabel>(Form, "laWhat")->Caption();
        Bytes = FindControl<TLabel>(Form, "laBytes")->Caption();
        EXPECT_EQ(Screen->Cursor(), crHourGlass);
        GrabToPng(Form, std::string(GUI_ARTEFACTS_DIR) + "/call-progress.png");
        Looked.Set();
    });
    // The call lasts until its window was seen and the timer ticked a while.
    RunCall([&] { Looked.Wait(); WaitUntil([&] { return Ticks > 10; }); },
            {"trace.refreshtrace - http://h/app/server/rpc.vexa/", {}, [] { return std::int64_t{2048}; }});
    EXPECT_EQ(Shown, "trace.refreshtrace - http://h/app/server/rpc.vexa/");
    EXPECT_EQ(Bytes, "2048 octets reçus");
    EXPECT_GT(Ticks, 10);
    EXPECT_EQ(CallProgressForm(), nullptr);
    EXPECT_EQ(Screen->Cursor(), crDefault);
}

TEST(CallRunner, FailuresArriveWithTheirClassAndMessage)
{
    try {
        RunCall([] { throw EConvertError("'abc' is not a valid integer value"); }, {"m", {}, {}});
        FAIL() << "no exception";
    } catch (const EConvertError& E) {
        EXPECT_EQ(E.Message(), "'abc' is not a valid integer value");
    }
}

TEST(CallRunner, CancelAbortsTheTransferAndRaisesEAbort)
{
    TAbortableWork Work;
    After(CallProgressDelayMs + 200, [] { ClickControl(FindControl<TButton>(CallProgressForm(), "btnCancel")); });
    try {
        RunCall([&] { Work.Run(60s); }, {"m", [&] { Work.Aborted = true; }, {}, "Appel annulé"});
        FAIL() << "no exception";
    } catch (const EAbort& E) {
        EXPECT_EQ(E.Message(), "Appel annulé");
    }
    EXPECT_TRUE(Work.Aborted);
    int Next = 0;
    RunCall([&] { Next = 1; }, {"m", {}, {}});
    EXPECT_EQ(Next, 1);
}

TEST(CallRunner, TheTitleBarCloseButtonCancelsAsAnnulerDoes)
{
    TOtherForm Other(nullptr);
    Other.Show();
    TAbortableWork Work;
    int AbortsAsked = 0;
    bool StillShown = false;
    After(CallProgressDelayMs + 200, [&] {
        // What the window manager's close button sends.
        CallProgressForm()->Widget()->close();
        StillShown = CallProgressForm() && CallProgressForm()->Widget()->isVisible();
        // A second close while the call ends changes nothing.
        if (CallProgressForm())
            CallProgressForm()->Widget()->close();
    });
    try {
        // Work that only ends when aborted, for longer than the test may last.
        RunCall([&] { Work.Run(120s); }, {"m", [&] { ++AbortsAsked; Work.Aborted = true; }, {}, "Appel annulé"});
        FAIL() << "no exception";
    } catch (const EAbort& E) {
        EXPECT_EQ(E.Message(), "Appel annulé");
    }
    EXPECT_TRUE(Work.Aborted);
    EXPECT_GE(AbortsAsked, 1);
    EXPECT_TRUE(StillShown) << "the window stays until the aborted call has returned";
    EXPECT_EQ(CallProgressForm(), nullptr);
    EXPECT_FALSE(CallRunning());
    // Input is free at once: a click on another window works.
    ClickControl(Other.Button1);
    EXPECT_EQ(Other.Clicks, 1);
}

TEST(CallRunner, ProgressTextsNeverShowAPassword)
{
    const struct { std::string_view Command, Where, Text; } Cases[] = {
        {"trace.rights", "http://jean:S3cret-pw@127.0.0.1:8080/app/server/rpc.vexa/rest",
         "trace.rights - http://jean@127.0.0.1:8080/app/server/rpc.vexa/rest"},
        {"profiler.clear", "http://:S3cret-pw@h/app/", "profiler.clear - http://h/app/"},
        {"Messages", "jean:S3cret-pw@127.0.0.1:8080", "Messages - jean@127.0.0.1:8080"},
        {"Messages", "127.0.0.1:8095, service app", "Messages - 127.0.0.1:8095, service app"},
        {"trace.dump", "http://h/app/?to=a:b@c", "trace.dump - http://h/app/?to=a:b@c"},
        {"", "10.0.0.7", "10.0.0.7"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Where);
        EXPECT_EQ(CallText(C.Command, C.Where), C.Text);
    }
}

TEST(CallRunner, NoUserInputNoNestedCallAndClosesWaitUntilTheEnd)
{
    TOtherForm Other(nullptr);
    Other.Show();
    bool NestedRefused = false;
    bool ClosedDuring = true;
    TSignal Tried;
    After(100, [&] {
        ClickControl(Other.Button1);
        TypeText(Other.Edit1, "x");
        try {
            RunCall([] {}, {"nested", {}, {}});
        } catch (const EAbort&) {
            NestedRefused = true;
        }
        Other.Widget()->close();
        ClosedDuring = !Other.Widget()->isVisible();
        Tried.Set();
    });
    RunCall([&] { Tried.Wait(); }, {"m", {}, {}});
    EXPECT_EQ(Other.Clicks, 0);
    EXPECT_EQ(Other.Edit1->Text(), "");
    EXPECT_TRUE(NestedRefused);
    EXPECT_FALSE(ClosedDuring);
    Application->ProcessMessages();
    EXPECT_FALSE(Other.Widget()->isVisible());  // closed once the call returned
    EXPECT_EQ(Other.Edit1->Text(), "x");        // the key typed meanwhile, not lost
    Other.Show();
    ClickControl(Other.Button1);
    EXPECT_EQ(Other.Clicks, 1);
}

TEST(CallRunner, KeysTypedDuringACallArriveInOrderAfterIt)
{
    TOtherForm Other(nullptr);
    Other.Show();
    TypeText(Other.Edit1, "ab");
    TSignal Typed;
    After(100, [&] {
        TypeText(Other.Edit1, "cD e");
        EXPECT_EQ(Other.Edit1->Text(), "ab");  // nothing reaches the field while the call runs
        Typed.Set();
    });
    RunCall([&] { Typed.Wait(); }, {"m", {}, {}});
    Application->ProcessMessages();
    EXPECT_EQ(Other.Edit1->Text(), "abcD e");
    // A field gone before the call returned receives nothing, and nothing breaks.
    auto* Gone = new TOtherForm(nullptr);
    Gone->Show();
    TSignal Deleted;
    After(100, [&] {
        TypeText(Gone->Edit1, "zz");
        delete Gone;
        Deleted.Set();
    });
    RunCall([&] { Deleted.Wait(); }, {"m", {}, {}});
    Application->ProcessMessages();
    EXPECT_EQ(Other.Edit1->Text(), "abcD e");
}

// A window whose F5, a menu shortcut as the trace console's refresh, makes
// a call. Its field sits in a panel: a key the field's control leaves goes on
// to the panel's and the form's.
class TShortcutForm : public TForm
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TShortcutForm(TComponent* AOwner) : TForm(AOwner)
    {
        InitializeForm(R"(object ShortcutForm: TShortcutForm
  Width = 300
  Height = 160
  Menu = MainMenu1
  object Panel1: TPanel
    Align = alClient
    object Edit1: TEdit
      Left = 8
      Top = 8
      Width = 120
      Height = 21
    end
  end
  object MainMenu1: TMainMenu
    object miTrace: TMenuItem
      Caption = 'Trace'
      object miRefresh: TMenuItem
        Caption = 'Rafraichir'
        ShortCut = 116
        OnClick = miRefreshClick
      end
    end
  end
end
)",
                       {Field(Edit1, "Edit1")});
    }
    TEdit* Edit1 = nullptr;
    int Calls = 0;
    std::function<void()> Work;
    std::function<void()> Abort;
    void miRefreshClick(TObject*)
    {
        ++Calls;
        RunCall(Work, {"trace.refreshtrace", Abort, {}});
    }
};

constexpr TMethodEntry ShortcutMethods[] = {
    PublishedHandler<&TShortcutForm::miRefreshClick>("miRefreshClick")};
constinit const TClassInfo TShortcutForm::ClassInfo =
    MakeClassInfo<TShortcutForm>("TShortcutForm", &TForm::ClassInfo, {}, ShortcutMethods);

// F5 pressed in the field, its release coming while the call it started runs.
void PressF5(TShortcutForm& Form)
{
    PressKeySlowly(Form.Edit1, VK_F5, 50);
    Application->ProcessMessages();
}

TEST(CallRunner, AShortcutsFailedCallIsMadeOnceWhateverClosesItsErrorBox)
{
    const struct { const char* Name; TAnsweredErrorBoxes::TAnswer Answer; } Cases[] = {
        {"Enter", [](TCustomForm&, TWinControl& Ok) { PressKey(&Ok, VK_RETURN); }},
        {"a click on OK", [](TCustomForm&, TWinControl& Ok) { ClickControl(&Ok); }},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TShortcutForm Form(nullptr);
        Form.Show();
        Form.Work = [] {
            std::this_thread::sleep_for(150ms);
            throw Exception("Connection refused");
        };
        TAnsweredErrorBoxes Errors(C.Answer);
        PressF5(Form);
        EXPECT_EQ(Form.Calls, 1);
        EXPECT_EQ(Errors.Errors(), std::vector<std::string>{"Connection refused"});
        EXPECT_EQ(Form.Edit1->Text(), "");
    }
}

TEST(CallRunner, AKeyStartedCallCancelledFromItsProgressWindowIsNotMadeAgain)
{
    const struct { const char* Name; std::function<void(TCustomForm&)> Stop; } Cases[] = {
        {"Escape", [](TCustomForm& P) { PressKey(&P, VK_ESCAPE); }},
        {"Return", [](TCustomForm& P) { PressKey(FindControl<TButton>(&P, "btnCancel"), VK_RETURN); }},
        {"Space", [](TCustomForm& P) { PressKey(FindControl<TButton>(&P, "btnCancel"), VK_SPACE); }},
        {"Alt+F4 (the window's close)", [](TCustomForm& P) { P.Widget()->close(); }},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TShortcutForm Form(nullptr);
        Form.Show();
        TAbortableWork Hung;
        Form.Work = [&] { Hung.Run(10s); };
        Form.Abort = [&] { Hung.Aborted = true; };
        TScriptedDialogs Dialogs;
        auto* Poll = new QTimer(qApp);
        QObject::connect(Poll, &QTimer::timeout, Poll, [Poll, &C] {
            if (TCustomForm* P = CallProgressForm()) {
                Poll->stop();
                Poll->deleteLater();
                RunHandler([&] { C.Stop(*P); });
            }
        });
        Poll->start(20);
        PressF5(Form);
        EXPECT_EQ(Form.Calls, 1);
        EXPECT_EQ(CallProgressForm(), nullptr);
        EXPECT_FALSE(CallRunning());
        EXPECT_TRUE(Dialogs.Errors().empty());  // a cancel is no error
    }
}

TEST(CallRunner, KeysKeptForAWindowAnErrorBoxCoversAreDropped)
{
    // Keys typed during a call that fails: its error box comes first, and
    // what was typed is not acted on behind it.
    TShortcutForm Form(nullptr);
    Form.Show();
    TSignal Typed;
    Form.Work = [&] {
        Typed.Wait();
        throw Exception("Connection refused");
    };
    std::string TextDuringBox;
    TAnsweredErrorBoxes Errors([&](TCustomForm&, TWinControl& Ok) {
        Application->ProcessMessages();
        TextDuringBox = Form.Edit1->Text();
        ClickControl(&Ok);
    });
    After(100, [&] {
        TypeText(Form.Edit1, "ab");
        PressKey(Form.Edit1, VK_F5);
        Typed.Set();
    });
    RunHandler([&] { Form.miRefreshClick(nullptr); });  // its error box as a menu click's
    Application->ProcessMessages();
    EXPECT_EQ(TextDuringBox, "");
    EXPECT_EQ(Form.Calls, 1);
    EXPECT_EQ(Errors.Errors().size(), 1u);
}

} // namespace
