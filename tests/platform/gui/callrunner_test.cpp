#include "callrunner.h"

#include "dialogs.h"
#include "extctrls.h"
#include "forms.h"
#include "guitest.h"
#include "menus.h"
#include "stdctrls.h"

#include "callcancel.h"
#include "sysutils.h"

#include "waiting.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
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

// Waits on a step until the cancel of its call ends it.
void HangUntilCancelled()
{
    std::atomic<bool> Aborted{false};
    const TCancelHook Hook([&] { Aborted = true; });
    const auto End = std::chrono::steady_clock::now() + 20s;
    while (!Aborted && std::chrono::steady_clock::now() < End)
        std::this_thread::sleep_for(5ms);
}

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
    Application->ProcessMessages();  // the next call comes from another click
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

// A login-like window: leaving the address or the user name asks the
// server (each a call); Enter presses the default button.
// A refusal read from a reply that came: the window says it, without a box.
RTL_DECLARE_EXCEPTION(ERefused, Exception);

class TAheadForm : public TForm
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TAheadForm(TComponent* AOwner) : TForm(AOwner)
    {
        InitializeForm(R"(object AheadForm: TAheadForm
  Width = 300
  Height = 200
  object edAddress: TEdit
    Left = 8
    Top = 8
    Width = 120
    Height = 21
    TabOrder = 0
    OnExit = edAddressExit
  end
  object edUser: TEdit
    Left = 8
    Top = 40
    Width = 120
    Height = 21
    TabOrder = 1
    OnExit = edUserExit
  end
  object edPassword: TEdit
    Left = 8
    Top = 72
    Width = 120
    Height = 21
    TabOrder = 2
  end
  object btnLogin: TButton
    Left = 8
    Top = 104
    Width = 80
    Height = 25
    Caption = 'Login'
    Default = True
    TabOrder = 3
    OnClick = btnLoginClick
  end
end
)",
                       {Field(edAddress, "edAddress"), Field(edUser, "edUser"), Field(edPassword, "edPassword")});
    }
    TEdit* edAddress = nullptr;
    TEdit* edUser = nullptr;
    TEdit* edPassword = nullptr;
    // What each call was asked with, in order.
    std::vector<std::string> Calls;
    // Run on the worker of the address's call.
    std::function<void()> AddressWork = [] {};
    // What the window does with a failed call: raises it to an error box,
    // says it as a line under the fields, or goes on without a word.
    enum TFailures { fRaise, fSay, fIgnore } Failures = fRaise;
    // An address the server answers with a refusal, without raising; the
    // window says it as a line under the fields.
    bool AddressRefused = false;
    std::vector<std::string> Said;
    void edAddressExit(TObject*) { Call("address " + edAddress->Text(), AddressWork); }
    void edUserExit(TObject*) { Call("user " + edUser->Text(), [] {}); }
    void btnLoginClick(TObject*) { Call("login " + edUser->Text() + "/" + edPassword->Text(), [] {}); }

private:
    void Call(const std::string& What, const std::function<void()>& Work)
    {
        Calls.push_back(What);
        std::optional<TUntoldCallFailures> Untold;
        if (Failures == fIgnore)
            Untold.emplace();
        try {
            // The refusal is read from the reply once the transfer is over.
            const TCallScope Call;
            RunCall(Work, {What, {}, {}});
            if (AddressRefused && What.starts_with("address "))
                throw ERefused("refused");
        } catch (const ERefused& E) {
            Said.push_back(E.Message());
        } catch (const Exception& E) {
            if (Failures == fRaise)
                throw;
            if (Failures == fSay)
                Said.push_back(E.Message());
        }
    }
};

constexpr TMethodEntry AheadMethods[] = {PublishedHandler<&TAheadForm::edAddressExit>("edAddressExit"),
                                         PublishedHandler<&TAheadForm::edUserExit>("edUserExit"),
                                         PublishedHandler<&TAheadForm::btnLoginClick>("btnLoginClick")};
constinit const TClassInfo TAheadForm::ClassInfo =
    MakeClassInfo<TAheadForm>("TAheadForm", &TForm::ClassInfo, {}, AheadMethods);

TEST(CallRunner, KeysTypedAheadReachTheFieldsTheyWouldHaveReachedWithoutTheWait)
{
    // The address left by Tab starts its call; the rest of the login is
    // typed on the keyboard while it runs. The Tab among those keys moves
    // on to the password, which the characters after it reach; Enter
    // presses the default button once the user's own call has returned.
    TAheadForm Form(nullptr);
    Form.Show();
    ASSERT_TRUE(TakeTheKeyboard(Form));
    Form.edAddress->SetFocus();
    TypeFromKeyboard("srv");
    TSignal Typed;
    std::string UserDuringCall = "not asked";
    Form.AddressWork = [&] { Typed.Wait(); };
    After(50, [&] {
        TypeFromKeyboard("dupont");
        PressKeyFromKeyboard(VK_TAB);
        TypeFromKeyboard("secret");
        PressKeyFromKeyboard(VK_RETURN);
        UserDuringCall = Form.edUser->Text();
        Typed.Set();
    });
    PressKeyFromKeyboard(VK_TAB);
    ASSERT_TRUE(WaitUntil([&] {
        Application->ProcessMessages();
        return Form.Calls.size() >= 3 && !CallRunning();
    }));
    EXPECT_EQ(UserDuringCall, "");  // nothing reached a field while the call ran
    EXPECT_EQ(Form.Calls, (std::vector<std::string>{"address srv", "user dupont", "login dupont/secret"}));
    EXPECT_EQ(Form.edUser->Text(), "dupont");
    EXPECT_EQ(Form.edPassword->Text(), "secret");
}

TEST(CallRunner, KeysTypedOnTheProgressWindowReachTheFieldsTheyWereTypedFor)
{
    // The typist goes on at their pace while the address's call outlasts
    // the wait before its progress window, which comes up: the letters, the
    // Space and the Enter typed then, in their window or on the progress
    // window given the keyboard, press nothing in it and reach the fields
    // they were typed for once the call has returned. Escape typed in either
    // cancels, and what was typed before it still arrives.
    const struct
    {
        const char* Name;
        bool OnProgress, Escape;
        std::vector<std::string> Calls;
    } Cases[] = {
        {"the server answers", false, false, {"address srv", "user dupont", "login dupont/se cret"}},
        {"the server answers, typed on the progress window", true, false,
         {"address srv", "user dupont", "login dupont/se cret"}},
        {"Escape", false, true, {"address srv", "user dupont"}},
        {"Escape on the progress window", true, true, {"address srv", "user dupont"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TAheadForm Form(nullptr);
        Form.Show();
        ASSERT_TRUE(TakeTheKeyboard(Form));
        Form.edAddress->SetFocus();
        TypeFromKeyboard("srv");
        TSignal Answered;
        Form.AddressWork = [&] {
            if (C.Escape)
                HangUntilCancelled();
            else
                Answered.Wait();
        };
        After(50, [] { TypeFromKeyboard("du"); });  // before the progress window shows
        std::string UserDuringCall = "not asked";
        TOnCallProgress Typist([&](TCustomForm& Progress) {
            if (C.OnProgress) {
                ASSERT_TRUE(TakeTheKeyboard(Progress));
            }
            TypeFromKeyboard("pont");
            PressKeyFromKeyboard(VK_TAB);
            TypeFromKeyboard("se cret");
            PressKeyFromKeyboard(C.Escape ? VK_ESCAPE : VK_RETURN);
            UserDuringCall = Form.edUser->Text();
            Answered.Set();
        });
        PressKeyFromKeyboard(VK_TAB);
        ASSERT_TRUE(WaitUntil([&] {
            Application->ProcessMessages();
            return Form.Calls.size() >= C.Calls.size() && !CallRunning();
        })) << ::testing::PrintToString(Form.Calls);
        Application->ProcessMessages();
        EXPECT_TRUE(Typist.Ran());
        EXPECT_EQ(UserDuringCall, "");  // nothing reached a field while the call ran
        EXPECT_EQ(Form.Calls, C.Calls);
        EXPECT_EQ(Form.edUser->Text(), "dupont");
        EXPECT_EQ(Form.edPassword->Text(), "se cret");
    }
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
        {"a click on Annuler", [](TCustomForm& P) { ClickControl(FindControl<TButton>(&P, "btnCancel")); }},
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

// A window with the three kinds of popup: a box whose entries drop down
// while typing, a drop-down list and a right-click menu.
class TPopupsForm : public TForm
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TPopupsForm(TComponent* AOwner) : TForm(AOwner)
    {
        InitializeForm(R"(object PopupsForm: TPopupsForm
  Width = 320
  Height = 160
  object cbURL: TComboBox
    Left = 8
    Top = 8
    Width = 220
    Height = 21
    Style = csSimple
    AutoDropDown = True
    AutoCloseUp = True
    Sorted = True
    OnExit = cbURLExit
  end
  object cbList: TComboBox
    Left = 8
    Top = 40
    Width = 220
    Height = 21
    Style = csDropDownList
  end
  object Edit1: TEdit
    Left = 8
    Top = 72
    Width = 120
    Height = 21
  end
  object PopupMenu1: TPopupMenu
    object miOne: TMenuItem
      Caption = 'Un'
    end
    object miTwo: TMenuItem
      Caption = 'Deux'
    end
  end
end
)",
                       {Field(cbURL, "cbURL"), Field(cbList, "cbList"), Field(Edit1, "Edit1"),
                        Field(PopupMenu1, "PopupMenu1")});
        cbURL->Items()->SetText("http://srv1/app\nhttp://srv2/app\nhttp://other/x\n");
        cbList->Items()->SetText("un\ndeux\ntrois\n");
    }
    TComboBox* cbURL = nullptr;
    TComboBox* cbList = nullptr;
    TEdit* Edit1 = nullptr;
    TPopupMenu* PopupMenu1 = nullptr;
    std::function<void()> OnLeave;
    void cbURLExit(TObject*)
    {
        if (OnLeave)
            OnLeave();
    }
    QAbstractItemView* TypingList() const
    {
        return static_cast<QComboBox*>(cbURL->Widget())->completer()->popup();
    }
    // The entries that begin with the typed prefix, dropped down.
    void DropTheTypingListDown()
    {
        cbURL->SetFocus();
        cbURL->SetText("");
        TypeFromKeyboard("http://s");
        Application->ProcessMessages();
    }
};

constexpr TMethodEntry PopupsMethods[] = {PublishedHandler<&TPopupsForm::cbURLExit>("cbURLExit")};
constinit const TClassInfo TPopupsForm::ClassInfo =
    MakeClassInfo<TPopupsForm>("TPopupsForm", &TForm::ClassInfo, {}, PopupsMethods);

TEST(CallRunner, AListOrMenuOpenWhenTheProgressWindowShowsNeverHoldsTheInput)
{
    const struct { const char* Name; std::function<void(TPopupsForm&)> Open; std::function<bool(TPopupsForm&)> IsOpen; }
        Popups[] = {
            {"the list that drops down while typing", [](TPopupsForm& F) { F.DropTheTypingListDown(); },
             [](TPopupsForm& F) { return F.TypingList()->isVisible(); }},
            {"a drop-down list", [](TPopupsForm& F) { F.cbList->SetDroppedDown(true); },
             [](TPopupsForm& F) { return F.cbList->DroppedDown(); }},
            {"a right-click menu", [](TPopupsForm& F) { F.PopupMenu1->Popup(F.Left() + 20, F.Top() + 20); },
             [](TPopupsForm& F) { return F.PopupMenu1->IsOpen(); }},
        };
    const struct { const char* Name; std::function<void(TCustomForm&)> Stop; } Stops[] = {
        {"Escape", [](TCustomForm&) { PressKeyFromKeyboard(VK_ESCAPE); }},
        {"a click on Annuler", [](TCustomForm& P) { ClickFromMouse(FindControl<TButton>(&P, "btnCancel")); }},
    };
    for (const auto& P : Popups) {
        for (const auto& S : Stops) {
            SCOPED_TRACE(std::string(P.Name) + ", " + S.Name);
            TPopupsForm Form(nullptr);
            Form.Show();
            ASSERT_TRUE(TakeTheKeyboard(Form));
            P.Open(Form);
            ASSERT_TRUE(P.IsOpen(Form));
            // A call that another event starts (a timer's refresh) while the
            // popup shows, on a server that does not answer.
            TAbortableWork Hung;
            bool OpenUnderProgress = true;
            std::chrono::steady_clock::time_point Stopped;
            TOnCallProgress Stop([&](TCustomForm& Progress) {
                OpenUnderProgress = P.IsOpen(Form) || QApplication::activePopupWidget();
                Stopped = std::chrono::steady_clock::now();
                S.Stop(Progress);
            });
            EXPECT_THROW(RunCall([&] { Hung.Run(10s); }, {"m", [&] { Hung.Aborted = true; }, {}, "Appel annulé"}),
                         EAbort);
            ASSERT_TRUE(Stop.Ran());
            EXPECT_LT(std::chrono::steady_clock::now() - Stopped, 1s);
            EXPECT_FALSE(OpenUnderProgress);
            EXPECT_FALSE(CallRunning());
            Application->ProcessMessages();
            // The window works at once.
            TypeText(Form.Edit1, "ok");
            EXPECT_EQ(Form.Edit1->Text(), "ok");
        }
    }
}

TEST(CallRunner, TheTypingListClosesUpBeforeLeavingItsBoxStartsACall)
{
    TPopupsForm Form(nullptr);
    Form.Show();
    ASSERT_TRUE(TakeTheKeyboard(Form));
    Form.DropTheTypingListDown();
    ASSERT_TRUE(Form.TypingList()->isVisible());
    bool OpenWhenLeft = true;
    bool Cancelled = false;
    Form.OnLeave = [&] {
        OpenWhenLeft = Form.TypingList()->isVisible();
        TAbortableWork Hung;
        TOnCallProgress Stop([](TCustomForm&) { PressKeyFromKeyboard(VK_ESCAPE); });
        try {
            RunCall([&] { Hung.Run(10s); }, {"m", [&] { Hung.Aborted = true; }, {}, "Appel annulé"});
        } catch (const EAbort&) {
            Cancelled = true;
        }
    };
    PressKeyFromKeyboard(VK_TAB);
    Application->ProcessMessages();
    EXPECT_FALSE(OpenWhenLeft);
    EXPECT_TRUE(Cancelled);
    EXPECT_FALSE(Form.TypingList()->isVisible());
    EXPECT_EQ(Form.cbURL->Text(), "http://s") << "the typed prefix stays as typed";
}

TEST(CallRunner, OneCancelEndsTheCallsOfTheActionThatMadeThem)
{
    // One click that makes three calls, the first on a server that does not
    // answer: "Annuler" once ends them all, whether or not the action goes on
    // after the first failure.
    TAbortableWork Hung;
    int Shown = 0;
    bool Showing = false;
    QTimer Poll;
    QObject::connect(&Poll, &QTimer::timeout, qApp, [&] {
        TCustomForm* Progress = CallProgressForm();
        if (!Progress || Showing) {
            Showing = Progress != nullptr;
            return;
        }
        Showing = true;
        ++Shown;
        RunHandler([&] { ClickFromMouse(FindControl<TButton>(Progress, "btnCancel")); });
    });
    Poll.start(20);
    std::vector<std::string> Made;
    const auto Call = [&](std::string Name, std::function<void()> Work) {
        try {
            RunCall([&, Name] { Made.push_back(Name); Work(); }, {Name, [&] { Hung.Aborted = true; }, {}, "Appel annulé"});
            return std::string("done");
        } catch (const EAbort& E) {
            return E.Message();
        }
    };
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_EQ(Call("first", [&] { Hung.Run(10s); }), "Appel annulé");
    EXPECT_EQ(Call("second", [] {}), "Appel annulé");
    EXPECT_EQ(Call("third", [] { std::this_thread::sleep_for(200ms); }), "Appel annulé");
    EXPECT_LT(std::chrono::steady_clock::now() - Start, 5s);
    EXPECT_EQ(Made, std::vector<std::string>{"first"});
    EXPECT_EQ(Shown, 1);
    // Back in the event loop, the next click's call is made.
    Application->ProcessMessages();
    EXPECT_EQ(Call("next", [] {}), "done");
    EXPECT_EQ(Made.back(), "next");
    // A call that ends by itself, or fails, ends no chain.
    EXPECT_THROW(RunCall([] { throw Exception("Connection refused"); }, {"m", {}, {}}), Exception);
    EXPECT_EQ(Call("after a failure", [] {}), "done");
}


TEST(CallRunner, ACancelEndsEveryTransferOfTheWorkerWithoutAnAbortOfItsOwn)
{
    // Work as a transport does it: each blocking step hooked to the cancel
    // of the thread's call; the second step begins after the cancel.
    std::vector<std::string> Ended;
    std::chrono::steady_clock::time_point Clicked;
    TOnCallProgress Stop([&](TCustomForm& Progress) {
        Clicked = std::chrono::steady_clock::now();
        ClickFromMouse(FindControl<TButton>(&Progress, "btnCancel"));
    });
    const auto Step = [&](std::string Name, std::chrono::seconds Limit) {
        std::atomic<bool> Aborted{false};
        {
            const TCancelHook Hook([&] { Aborted = true; });
            const auto End = std::chrono::steady_clock::now() + Limit;
            while (!Aborted && std::chrono::steady_clock::now() < End)
                std::this_thread::sleep_for(5ms);
        }
        if (Aborted)
            Ended.push_back(Name);
    };
    EXPECT_THROW(RunCall([&] { Step("transfer", 60s); Step("retry", 60s); }, {"m", {}, {}, "Appel annulé"}), EAbort);
    ASSERT_TRUE(Stop.Ran());
    EXPECT_LT(std::chrono::steady_clock::now() - Clicked, 1s);
    EXPECT_EQ(Ended, (std::vector<std::string>{"transfer", "retry"}));
    EXPECT_FALSE(CallRunning());
}

// A window whose F6, F7 and F8 each make a call, as menu shortcuts.
class TThreeKeysForm : public TForm
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TThreeKeysForm(TComponent* AOwner) : TForm(AOwner)
    {
        InitializeForm(R"(object ThreeKeysForm: TThreeKeysForm
  Width = 300
  Height = 160
  Menu = MainMenu1
  object Edit1: TEdit
    Left = 8
    Top = 8
    Width = 120
    Height = 21
  end
  object MainMenu1: TMainMenu
    object miTrace: TMenuItem
      Caption = '&Trace'
      object miF6: TMenuItem
        Caption = 'F6'
        ShortCut = 117
        OnClick = miKeyClick
      end
      object miF7: TMenuItem
        Caption = 'F7'
        ShortCut = 118
        OnClick = miKeyClick
      end
      object miF8: TMenuItem
        Caption = 'F8'
        ShortCut = 119
        OnClick = miKeyClick
      end
    end
  end
end
)",
                       {Field(Edit1, "Edit1")});
    }
    TEdit* Edit1 = nullptr;
    // What each key's handler asked for, and which calls were made.
    std::vector<std::string> Asked, Made, Refused;
    std::function<void(const std::string&)> Work;
    void miKeyClick(TObject* Sender)
    {
        const std::string Key = static_cast<TMenuItem*>(Sender)->Caption();
        Asked.push_back(Key);
        try {
            RunCall([&] { Made.push_back(Key); Work(Key); }, {Key, {}, {}, "Appel annulé"});
        } catch (const EAbort&) {
            Refused.push_back(Key);
            throw;
        }
    }
};

constexpr TMethodEntry ThreeKeysMethods[] = {PublishedHandler<&TThreeKeysForm::miKeyClick>("miKeyClick")};
constinit const TClassInfo TThreeKeysForm::ClassInfo =
    MakeClassInfo<TThreeKeysForm>("TThreeKeysForm", &TForm::ClassInfo, {}, ThreeKeysMethods);

TEST(CallRunner, KeysTypedAheadOfACancelledCallMakeTheirOwnCalls)
{
    // F6's call hangs; F7 and F8 are typed before its progress window
    // shows. "Annuler" ends F6's call, then F7's, which hangs as well: F8's
    // call is made all the same, each key being an action of its own.
    TThreeKeysForm Form(nullptr);
    Form.Show();
    Form.Work = [](const std::string& Key) {
        if (Key != "F8")
            HangUntilCancelled();
    };
    int Cancels = 0;
    QTimer Poll;
    TCustomForm* Last = nullptr;
    QObject::connect(&Poll, &QTimer::timeout, qApp, [&] {
        TCustomForm* Progress = CallProgressForm();
        if (Progress == Last)
            return;
        Last = Progress;
        if (!Progress)
            return;
        ++Cancels;
        RunHandler([&] { ClickControl(FindControl<TButton>(Progress, "btnCancel")); });
    });
    Poll.start(20);
    After(100, [&] {
        PressKey(Form.Edit1, VK_F7);
        PressKey(Form.Edit1, VK_F8);
    });
    PressKeySlowly(Form.Edit1, VK_F6, 50);
    Application->ProcessMessages();
    ASSERT_TRUE(WaitUntil([&] {
        Application->ProcessMessages();
        return Form.Asked.size() == 3 && !CallRunning();
    }));
    EXPECT_EQ(Form.Asked, (std::vector<std::string>{"F6", "F7", "F8"}));
    EXPECT_EQ(Form.Made, (std::vector<std::string>{"F6", "F7", "F8"}));
    EXPECT_EQ(Form.Refused, (std::vector<std::string>{"F6", "F7"}));
    EXPECT_EQ(Cancels, 2);
}

// A dialog whose button makes a call, then closes the dialog.
class TCallingDialog : public TForm
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TCallingDialog(TComponent* AOwner) : TForm(AOwner)
    {
        InitializeForm(R"(object CallingDialog: TCallingDialog
  Width = 200
  Height = 120
  object btnCheck: TButton
    Left = 8
    Top = 8
    Width = 80
    Height = 25
    Caption = 'Check'
    OnClick = btnCheckClick
  end
end
)",
                       {Field(btnCheck, "btnCheck")});
    }
    TButton* btnCheck = nullptr;
    bool Cancelled = false;
    void btnCheckClick(TObject*)
    {
        try {
            RunCall([] { HangUntilCancelled(); }, {"check", {}, {}, "Appel annulé"});
        } catch (const EAbort&) {
            Cancelled = true;
        }
        SetModalResult(mrCancel);
    }
};

constexpr TMethodEntry CallingDialogMethods[] = {
    PublishedHandler<&TCallingDialog::btnCheckClick>("btnCheckClick")};
constinit const TClassInfo TCallingDialog::ClassInfo =
    MakeClassInfo<TCallingDialog>("TCallingDialog", &TForm::ClassInfo, {}, CallingDialogMethods);

TEST(CallRunner, ADialogClosedAfterACancelledCallLeavesItsOpenersNextCallAlone)
{
    // The opener (a menu click) runs the dialog, whose own call is
    // cancelled and which then closes; the opener's next call is made.
    TOnCallProgress Stop([](TCustomForm& Progress) { ClickFromMouse(FindControl<TButton>(&Progress, "btnCancel")); });
    bool DialogCancelled = false;
    std::string Next = "not asked";
    RunHandler([&] {
        TCallingDialog Dialog(nullptr);
        RunModal(Dialog, [&] { ClickControl(Dialog.btnCheck); });
        DialogCancelled = Dialog.Cancelled;
        try {
            RunCall([] {}, {"next", {}, {}, "Appel annulé"});
            Next = "made";
        } catch (const EAbort& E) {
            Next = E.Message();
        }
    });
    EXPECT_TRUE(Stop.Ran());
    EXPECT_TRUE(DialogCancelled);
    EXPECT_EQ(Next, "made");
}

TEST(CallRunner, OneCancelStillEndsTheRestOfItsOwnAction)
{
    // The same handler goes on after its cancelled call (it ignores the
    // failure): its later calls are not made, also from a handler it runs
    // on its way, while a dialog it opens afterwards is an action of its own.
    TOnCallProgress Stop([](TCustomForm& Progress) { ClickFromMouse(FindControl<TButton>(&Progress, "btnCancel")); });
    std::vector<std::string> Outcomes;
    const auto Call = [&](std::string Name, std::function<void()> Work) {
        try {
            RunCall(Work, {Name, {}, {}, "Appel annulé"});
            Outcomes.push_back(Name + " made");
        } catch (const EAbort&) {
            Outcomes.push_back(Name + " refused");
        }
    };
    RunHandler([&] {
        Call("first", [] { HangUntilCancelled(); });
        Call("second", [] {});
        RunHandler([&] { Call("on its way", [] {}); });
        TCallingDialog Dialog(nullptr);
        RunModal(Dialog, [&] {
            Call("in the dialog", [] {});
            Dialog.SetModalResult(mrOk);
        });
    });
    EXPECT_EQ(Outcomes, (std::vector<std::string>{"first refused", "second refused", "on its way refused",
                                                  "in the dialog made"}));
}

} // namespace

namespace {

// A window whose own timer asks the server every few milliseconds, each
// call taking a while; its button is the user's command, a call of its own.
class TRefreshingForm : public TForm
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TRefreshingForm(TComponent* AOwner) : TForm(AOwner)
    {
        InitializeForm(R"(object RefreshingForm: TRefreshingForm
  Width = 200
  Height = 120
  object btnCommand: TButton
    Left = 8
    Top = 8
    Width = 80
    Height = 25
    Caption = 'Notifier'
    OnClick = btnCommandClick
  end
  object Timer1: TTimer
    Interval = 20
    OnTimer = Timer1Timer
  end
end
)",
                       {Field(btnCommand, "btnCommand"), Field(Timer1, "Timer1")});
    }
    TButton* btnCommand = nullptr;
    TTimer* Timer1 = nullptr;
    bool Refreshing = false;
    int Refreshes = 0;
    int Commands = 0;
    void Timer1Timer(TObject*)
    {
        if (CallRunning())
            return;
        ++Refreshes;
        Refreshing = true;
        try {
            RunCall([] { std::this_thread::sleep_for(150ms); }, {"refresh", {}, {}});
        } catch (...) {
            Refreshing = false;
            throw;
        }
        Refreshing = false;
    }
    void btnCommandClick(TObject*)
    {
        ++Commands;
        RunCall([] {}, {"command", {}, {}});
    }
};

constexpr TMethodEntry RefreshingMethods[] = {PublishedHandler<&TRefreshingForm::btnCommandClick>("btnCommandClick"),
                                              PublishedHandler<&TRefreshingForm::Timer1Timer>("Timer1Timer")};
constinit const TClassInfo TRefreshingForm::ClassInfo =
    MakeClassInfo<TRefreshingForm>("TRefreshingForm", &TForm::ClassInfo, {}, RefreshingMethods);

} // namespace

TEST(CallRunner, AWindowsOwnTimerNeverSwallowsTheUsersClicks)
{
    // Each click lands while the window's own refresh waits for the server:
    // every one is a command, made once that refresh has returned.
    TRefreshingForm Form(nullptr);
    Form.Show();
    int Clicked = 0;
    int ClickedIn = 0;
    QTimer Poll;
    QObject::connect(&Poll, &QTimer::timeout, qApp, [&] {
        if (!Form.Refreshing || Clicked == 10 || ClickedIn == Form.Refreshes)
            return;
        ClickedIn = Form.Refreshes;
        ++Clicked;
        RunHandler([&] { ClickFromMouse(Form.btnCommand); });
    });
    Poll.start(10);
    ASSERT_TRUE(WaitUntil([&] {
        Application->ProcessMessages();
        return Form.Commands == 10 || (Clicked == 10 && Form.Refreshes > ClickedIn + 3);
    }));
    Form.Timer1->SetEnabled(false);
    Poll.stop();
    EXPECT_EQ(Clicked, 10);
    EXPECT_EQ(Form.Commands, 10);
}

TEST(CallRunner, KeysTypedAfterAFailedCallActOnlyWhenNothingWasSaid)
{
    // The rest of a login typed while a call runs, the address among it:
    // the address check it makes fails. Said (in an error box, in the
    // window, or as a refusal the server answered), the keys after it were
    // typed for what would have followed a check that went through: they
    // make no call and fill no field. Gone over without a word, the failure
    // leaves the keys to act as after a check that went through.
    using enum TAheadForm::TFailures;
    const struct
    {
        const char* Name;
        TAheadForm::TFailures Failures;
        bool Refused;
        bool DuringTheCheck;
    } Cases[] = {
        {"typed during an earlier call, an error box", fRaise, false, false},
        {"typed during an earlier call, said in the window", fSay, false, false},
        {"typed during an earlier call, a refusal said in the window", fSay, true, false},
        {"typed during an earlier call, not said", fIgnore, false, false},
        {"typed during the failed check, an error box", fRaise, false, true},
        {"typed during the failed check, said in the window", fSay, false, true},
        {"typed during the refused check, said in the window", fSay, true, true},
        {"typed during the failed check, not said", fIgnore, false, true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TAheadForm Form(nullptr);
        Form.Failures = C.Failures;
        Form.AddressRefused = C.Refused;
        Form.Show();
        ASSERT_TRUE(TakeTheKeyboard(Form));
        Form.edAddress->SetFocus();
        TSignal Typed;
        Form.AddressWork = [&] {
            if (C.DuringTheCheck)
                Typed.Wait();
            if (!C.Refused)
                throw Exception("Connection refused");
        };
        TAnsweredErrorBoxes Errors([&](TCustomForm&, TWinControl& Ok) { ClickControl(&Ok); });
        const auto TypeTheRest = [&] {
            TypeFromKeyboard("dupont");
            PressKeyFromKeyboard(VK_TAB);
            TypeFromKeyboard("secret");
            PressKeyFromKeyboard(VK_RETURN);
            Typed.Set();
        };
        if (C.DuringTheCheck) {
            TypeFromKeyboard("srv");
            After(50, TypeTheRest);
            PressKeyFromKeyboard(VK_TAB);
        } else {
            After(50, [&] {
                TypeFromKeyboard("srv");
                PressKeyFromKeyboard(VK_TAB);
                TypeTheRest();
            });
            RunHandler([&] { RunCall([&] { Typed.Wait(); }, {"earlier", {}, {}}); });
        }
        const bool Told = C.Failures != fIgnore;
        ASSERT_TRUE(WaitUntil([&] {
            Application->ProcessMessages();
            return Form.Calls.size() >= (Told ? 1u : 3u) && !CallRunning();
        })) << ::testing::PrintToString(Form.Calls);
        for (int I = 0; I < 5; ++I)
            Application->ProcessMessages();
        if (Told) {
            EXPECT_EQ(Form.Calls, std::vector<std::string>{"address srv"});
            EXPECT_EQ(Errors.Errors().size() + Form.Said.size(), 1u) << "the failure is said once";
            EXPECT_EQ(Form.edUser->Text(), "");
            EXPECT_EQ(Form.edPassword->Text(), "");
        } else {
            EXPECT_EQ(Form.Calls, (std::vector<std::string>{"address srv", "user dupont", "login dupont/secret"}));
            EXPECT_TRUE(Errors.Errors().empty());
            EXPECT_TRUE(Form.Said.empty());
            EXPECT_EQ(Form.edUser->Text(), "dupont");
            EXPECT_EQ(Form.edPassword->Text(), "secret");
        }
    }
}

TEST(CallRunner, KeysTypedIntoAnOpenTypingListReachItsBox)
{
    // The list that drops down while typing is open when a call starts (a
    // timer's refresh); the typist goes on: what they type reaches the box,
    // whether the call ends before its progress window would show or the
    // list is closed for that window.
    for (const int Ms : {150, 900}) {
        SCOPED_TRACE(Ms);
        TPopupsForm Form(nullptr);
        Form.Show();
        ASSERT_TRUE(TakeTheKeyboard(Form));
        Form.DropTheTypingListDown();
        ASSERT_TRUE(Form.TypingList()->isVisible());
        TSignal Typed;
        After(50, [&] { TypeFromKeyboard("rv"); });
        After(100, [&] {
            TypeFromKeyboard("2");
            Typed.Set();
        });
        RunHandler([&] {
            RunCall(
                [&] {
                    Typed.Wait();
                    std::this_thread::sleep_for(std::chrono::milliseconds(Ms - 100));
                },
                {"m", {}, {}});
        });
        for (int I = 0; I < 5; ++I)
            Application->ProcessMessages();
        EXPECT_EQ(Form.cbURL->Text(), "http://srv2");
    }
}

// A dialog whose button makes a call that the server answers late, and
// whose "Annuler" answers Escape.
class TSlowCallDialog : public TForm
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TSlowCallDialog(TComponent* AOwner) : TForm(AOwner)
    {
        InitializeForm(R"(object SlowCallDialog: TSlowCallDialog
  Width = 240
  Height = 120
  object btnCheck: TButton
    Left = 8
    Top = 8
    Width = 80
    Height = 25
    Caption = 'Check'
    OnClick = btnCheckClick
  end
  object btnCancel: TButton
    Left = 100
    Top = 8
    Width = 80
    Height = 25
    Cancel = True
    Caption = 'Annuler'
    OnClick = btnCancelClick
  end
end
)",
                       {Field(btnCheck, "btnCheck")});
    }
    TButton* btnCheck = nullptr;
    bool Answered = false;
    bool Cancelled = false;
    // How many times "Annuler" (Escape) acted.
    int Closes = 0;
    void btnCancelClick(TObject*) { ++Closes; }
    void btnCheckClick(TObject*)
    {
        try {
            RunCall(
                [this] {
                    std::atomic<bool> Ended{false};
                    const TCancelHook Hook([&] { Ended = true; });
                    const auto End = std::chrono::steady_clock::now() + 1500ms;
                    while (!Ended && std::chrono::steady_clock::now() < End)
                        std::this_thread::sleep_for(5ms);
                    Answered = !Ended;
                },
                {"check", {}, {}, "Appel annulé"});
        } catch (const EAbort&) {
            Cancelled = true;
        }
    }
};

constexpr TMethodEntry SlowCallMethods[] = {PublishedHandler<&TSlowCallDialog::btnCheckClick>("btnCheckClick"),
                                            PublishedHandler<&TSlowCallDialog::btnCancelClick>("btnCancelClick")};
constinit const TClassInfo TSlowCallDialog::ClassInfo =
    MakeClassInfo<TSlowCallDialog>("TSlowCallDialog", &TForm::ClassInfo, {}, SlowCallMethods);

TEST(CallRunner, EscapeCancelsFromTheCallsFirstMoment)
{
    // Escape 100 ms into a call of 1.5 s, before any progress window: the
    // call the user started ends there, and the Escape, having cancelled,
    // does not close the dialog afterwards. A call a timer started is not
    // the user's until its window shows: their Escape was meant for the
    // dialog, which it closes once the call has returned. Once that window
    // shows, the user sees the wait, and their Escape ends it.
    const struct
    {
        const char* Name;
        TCallActionScope::TKind Kind;
        bool OnceShown;
        bool Cancelled;
    } Cases[] = {
        {"the user's call", TCallActionScope::akUser, false, true},
        {"a timer's call", TCallActionScope::akTimer, false, false},
        {"a timer's call, its progress window shown", TCallActionScope::akTimer, true, true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TSlowCallDialog Dialog(nullptr);
        Dialog.Show();
        ASSERT_TRUE(TakeTheKeyboard(Dialog));
        TOnCallProgress Progress([&](TCustomForm&) {
            if (C.OnceShown)
                PressKeyFromKeyboard(VK_ESCAPE);
        });
        if (!C.OnceShown)
            After(100, [] { PressKeyFromKeyboard(VK_ESCAPE); });
        // The click as an action of its own kind, from the event loop.
        QEventLoop Loop;
        QTimer::singleShot(0, qApp, [&] {
            const TCallActionScope Action(C.Kind);
            RunHandler([&] { ClickControl(Dialog.btnCheck); });
            Loop.quit();
        });
        Loop.exec();
        for (int I = 0; I < 5; ++I)
            Application->ProcessMessages();
        EXPECT_EQ(Dialog.Cancelled, C.Cancelled);
        EXPECT_EQ(Dialog.Answered, !C.Cancelled) << "whether the call ran whole";
        EXPECT_EQ(Dialog.Closes, C.Cancelled ? 0 : 1) << "whether the Escape acted on the dialog afterwards";
        EXPECT_EQ(Progress.Ran(), !C.Cancelled || C.OnceShown);
        EXPECT_FALSE(CallRunning());
    }
}

namespace {

// A window whose button makes a call that fails, freed once closed.
class TFailingCallForm : public TForm
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    TFailingCallForm(TComponent* AOwner, int& Freed) : TForm(AOwner), FFreed(Freed)
    {
        InitializeForm(R"(object FailingCallForm: TFailingCallForm
  Width = 200
  Height = 80
  OnClose = FormClose
  object Button1: TButton
    Left = 8
    Top = 8
    Width = 80
    Height = 25
    Caption = 'Go'
    OnClick = Button1Click
  end
end
)",
                       {Field(Button1, "Button1")});
    }
    ~TFailingCallForm() override { ++FFreed; }

    TButton* Button1 = nullptr;
    std::function<void()> Work;
    // Whether the handler closes the window once its call failed, as a
    // window that can do nothing without its server does.
    bool CloseOnFailure = false;
    int Closes = 0;
    void Button1Click(TObject*)
    {
        try {
            RunCall(Work, {"failing", {}, {}});
        } catch (...) {
            if (CloseOnFailure)
                CloseAfterAction();
            throw;
        }
    }
    void FormClose(TObject*, TCloseAction& Action)
    {
        ++Closes;
        Action = caFree;
    }

private:
    int& FFreed;
};

constexpr TMethodEntry FailingCallMethods[] = {PublishedHandler<&TFailingCallForm::Button1Click>("Button1Click"),
                                               PublishedHandler<&TFailingCallForm::FormClose>("FormClose")};
constinit const TClassInfo TFailingCallForm::ClassInfo =
    MakeClassInfo<TFailingCallForm>("TFailingCallForm", &TForm::ClassInfo, {}, FailingCallMethods);

// Lets events run for about Ms milliseconds, as they do while a person
// reads a box.
void RunEventsFor(int Ms)
{
    const auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
    while (std::chrono::steady_clock::now() < End) {
        Application->ProcessMessages();
        std::this_thread::sleep_for(5ms);
    }
}

} // namespace

TEST(CallRunner, AWindowClosedDuringItsFailedCallGoesOnceTheErrorWasShown)
{
    // The button's handler is still on the stack while the call's error box
    // runs its loop: the window must neither close nor be freed under it.
    // Closed before the progress window shows, or by its own handler, it
    // goes once the box is closed; while the progress window shows, the
    // window system's close does nothing, as under any window that waits.
    enum TWhen { wBeforeProgress, wDuringProgress, wByItsHandler };
    const struct
    {
        const char* Name;
        TWhen When;
        bool Modal;
        bool Goes;
    } Cases[] = {
        {"closed before the progress window", wBeforeProgress, false, true},
        {"closed while the progress window shows", wDuringProgress, false, false},
        {"closed by its handler", wByItsHandler, false, true},
        {"a dialog closed before the progress window", wBeforeProgress, true, true},
        {"a dialog closed while the progress window shows", wDuringProgress, true, false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        int Freed = 0;
        auto* Form = new TFailingCallForm(nullptr, Freed);
        QPointer<QWidget> Window(Form->Widget());
        Form->CloseOnFailure = C.When == wByItsHandler;
        TSignal Go;
        Form->Work = [&] {
            Go.Wait();
            throw Exception("Connection reset by peer");
        };
        const auto CloseThenGo = [&] {
            CloseFromWindowSystem(*Form);
            Go.Set();
        };
        std::unique_ptr<TOnCallProgress> OnProgress;
        if (C.When == wBeforeProgress)
            After(50, CloseThenGo);
        else if (C.When == wDuringProgress)
            OnProgress = std::make_unique<TOnCallProgress>([&](TCustomForm&) { CloseThenGo(); });
        else
            After(50, [&] { Go.Set(); });
        int FreedUnderTheBox = -1;
        bool ShownUnderTheBox = false;
        TAnsweredErrorBoxes Boxes([&](TCustomForm&, TWinControl& Ok) {
            RunEventsFor(150);
            FreedUnderTheBox = Freed;
            ShownUnderTheBox = Window && Window->isVisible();
            ClickControl(&Ok);
        });
        TModalResult Result = mrNone;
        if (C.Modal) {
            Result = RunModal(*Form, [&] {
                ClickControl(Form->Button1);
                RunEventsFor(50);
                // A dialog the window system could not close is closed by its user.
                if (!C.Goes)
                    Form->SetModalResult(mrOk);
            });
        } else {
            Form->Show();
            ClickControl(Form->Button1);
        }
        EXPECT_EQ(Boxes.Errors(), std::vector<std::string>{"Connection reset by peer"});
        EXPECT_EQ(FreedUnderTheBox, 0);
        EXPECT_TRUE(ShownUnderTheBox);
        RunEventsFor(50);
        if (C.Modal) {
            EXPECT_EQ(Result, C.Goes ? mrCancel : mrOk);
            EXPECT_EQ(Freed, 0) << "a dialog closes; its caller frees it";
            delete Form;
        } else if (C.Goes) {
            EXPECT_EQ(Freed, 1);
            EXPECT_FALSE(Window);
        } else {
            EXPECT_EQ(Freed, 0);
            ASSERT_TRUE(Window);
            EXPECT_TRUE(Window->isVisible());
            EXPECT_EQ(Form->Closes, 0);
            CloseFromWindowSystem(*Form); // once the call is over, the close button works
            RunEventsFor(20);
            EXPECT_EQ(Freed, 1);
        }
    }
}

TEST(CallRunner, AReleaseDeliveredUnderAHandlersLoopWaitsForEveryHandler)
{
    // A window closed (freed) by a handler that goes on into a loop of its
    // own, as an error box's: the release posted then is delivered by that
    // loop, under the handler, which may still use the window. It waits.
    int Freed = 0;
    auto* Form = new TFailingCallForm(nullptr, Freed);
    Form->Show();
    int FreedInTheLoop = -1;
    RunHandler([&] {
        Form->Close();
        QEventLoop Loop;
        QTimer::singleShot(100, &Loop, &QEventLoop::quit);
        Loop.exec();
        FreedInTheLoop = Freed;
        // The handler's own loop again, nested in a second one.
        RunHandler([&] { RunEventsFor(30); });
        FreedInTheLoop += Freed;
    });
    EXPECT_EQ(FreedInTheLoop, 0);
    RunEventsFor(30);
    EXPECT_EQ(Freed, 1);

    // Released with no handler on the way, it goes at the next turn.
    Form = new TFailingCallForm(nullptr, Freed);
    Form->Close();
    RunEventsFor(20);
    EXPECT_EQ(Freed, 2);
}
