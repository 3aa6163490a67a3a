#include "callrunner.h"

#include "forms.h"
#include "guitest.h"
#include "stdctrls.h"

#include "sysutils.h"

#include "waiting.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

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

} // namespace
