#include "xmlhttpcaller.h"

#include "apptest.h"
#include "httpLogin.h"
#include "uMainMonitor.h"

#include "xmlrpcprs.h"

#include "callrunner.h"
#include "guitest.h"
#include "menus.h"
#include "stdctrls.h"

#include "appfolder.h"
#include "configxml.h"
#include "strlists.h"
#include "sysutils.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

namespace {

// Runs Step from the call's local loop once the progress window shows.
void WhenProgressShows(std::function<void(TCustomForm&)> Step)
{
    // The step must be armed before the blocking call, and a progress window must come, as the
    // timer polls until one does. It is stopped before Step, whose own event processing could
    // otherwise fire it again, and is freed with deleteLater because this happens inside its own
    // timeout handler.
    auto* Poll = new QTimer(qApp);
    QObject::connect(Poll, &QTimer::timeout, Poll, [Poll, Step] {
        TCustomForm* Form = CallProgressForm();
        if (!Form)
            return;
        Poll->stop();
        Poll->deleteLater();
        RunHandler([&] { Step(*Form); });
    });
    Poll->start(20);
}

void Cancel(TCustomForm& Form)
{
    ClickControl(FindControl<TButton>(&Form, "btnCancel"));
}

class CallWait : public testing::Test
{
protected:
    void SetUp() override { StandIn().Reset(); }
    // A call the stand-in holds for a minute, which Stop ends from its
    // progress window: the cancel error comes at once, and the next call works.
    void ExpectStoppedAtOnce(std::function<void(TCustomForm&)> Stop)
    {
        // The delay of 60 s and the bound of 30 s below belong together: a call that merely waited
        // for the answer would outlast the bound and fail.
        StandIn().Inject({{"method", "info.configuration"}, {"kind", "delay"}, {"seconds", 60}});
        WhenProgressShows(std::move(Stop));
        Caller.Request()->SetMethodCall("info.configuration");
        const auto Start = std::chrono::steady_clock::now();
        try {
            Caller.XMLRPCCall(ServiceBase());
            FAIL() << "no exception";
        } catch (const EAbort& E) {
            EXPECT_EQ(E.Message(), "Appel annulé");
        }
        EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(30));
        EXPECT_FALSE(CallRunning());
        Application->ProcessMessages();  // the next call comes from another action
        // The same Caller serves both calls, so the first request is cleared and the method set
        // again before the second.
        Caller.Clear();
        Caller.Request()->SetMethodCall("info.configuration");
        EXPECT_NO_THROW(Caller.XMLRPCCall(ServiceBase()));
    }
    TScriptedDialogs Dialogs;
    TXMLRPCHttpRequest Caller;
};

TEST_F(CallWait, SlowServerShowsMethodAndAddressWithoutSessionId)
{
    StandIn().Inject({{"method", "trace.dump"}, {"kind", "delay"}, {"seconds", 2}});
    Caller.SetSessionID("1001-secret");
    std::string What;
    WhenProgressShows([&](TCustomForm& Form) {
        What = FindControl<TLabel>(&Form, "laWhat")->Caption();
        std::filesystem::create_directories(MONITOR_ARTEFACTS_DIR);
        GrabToPng(&Form, std::string(MONITOR_ARTEFACTS_DIR) + "/call-progress.png");
    });
    Caller.Request()->SetMethodCall("trace.dump");
    EXPECT_THROW(Caller.XMLCall(ServiceBase()), Exception);  // an unknown session
    // What is still empty if no progress window came, so this also proves that the step ran during
    // the two-second delay.
    EXPECT_EQ(What, "trace.dump - " + ServiceBase() + "rest");
    EXPECT_EQ(What.find("secret"), std::string::npos);
}

TEST_F(CallWait, APasswordInTheAddressIsNotShown)
{
    StandIn().Inject({{"method", "trace.rights"}, {"kind", "delay"}, {"seconds", 2}});
    std::string Base = ServiceBase();
    ASSERT_EQ(Base.rfind("http://", 0), 0u);
    const std::string WithPassword = "http://jean:S3cret-pw@" + Base.substr(7);
    std::string What;
    WhenProgressShows([&](TCustomForm& Form) {
        What = FindControl<TLabel>(&Form, "laWhat")->Caption();
        GrabToPng(&Form, std::string(MONITOR_ARTEFACTS_DIR) + "/call-progress-password.png");
    });
    Caller.Request()->SetMethodCall("trace.rights");
    EXPECT_THROW(Caller.XMLCall(WithPassword), Exception);
    // The password goes together with its colon; the user name and the @ stay in front of the
    // host.
    EXPECT_EQ(What, "trace.rights - http://jean@" + Base.substr(7) + "rest");
}

TEST_F(CallWait, ClosingTheProgressWindowByItsTitleBarCancelsAtOnce)
{
    ExpectStoppedAtOnce([](TCustomForm& Form) { Form.Widget()->close(); });
}

TEST_F(CallWait, AnnulerEndsASilentCallAtOnceAndTheNextOneWorks)
{
    ExpectStoppedAtOnce(&Cancel);
}

TEST_F(CallWait, AddressCheckShowsTheCancelInRed)
{
    TSettingsScope Settings;
    StandIn().Inject({{"method", "info.configuration"}, {"kind", "delay"}, {"seconds", 60}});
    TfrmHttpLogin Dialog(nullptr);
    Dialog.SetXMLRPCHttpRequest(&Caller);
    WhenProgressShows(&Cancel);
    Dialog.cbURL->SetText(StandIn().Base() + "/app");
    // CheckURL returns normally although its call was cancelled: the dialog deals with the
    // exception itself, puts its text in laMessage, leaves bbConnect disabled and opens no error
    // box.
    Dialog.CheckURL();
    EXPECT_EQ(Dialog.laMessage->Caption(), "Appel annulé");
    EXPECT_FALSE(Dialog.bbConnect->Enabled());
    EXPECT_TRUE(Dialogs.Errors().empty());
}

TEST_F(CallWait, AHistoryPrefixLeftByTabOnAFrozenServerIsCancelledAtOnce)
{
    // The address typed again, its history entry dropped down under it, and
    // Tab with the server not answering: the progress window takes the keys
    // and the mouse at once.
    const struct { const char* Name; std::function<void(TCustomForm&)> Stop; } Stops[] = {
        {"Escape", [](TCustomForm&) { PressKeyFromKeyboard(VK_ESCAPE); }},
        {"a click on Annuler", [](TCustomForm& P) { ClickFromMouse(FindControl<TButton>(&P, "btnCancel")); }},
    };
    for (const auto& S : Stops) {
        SCOPED_TRACE(S.Name);
        TSettingsScope Settings;
        const std::string Address = StandIn().Base() + "/app";
        TStringList History;
        History.Add(Address);
        History.Add("http://elsewhere/app");
        GlbXmlConfig->SaveStrings("login\\urls", History);
        TfrmHttpLogin Dialog(nullptr);
        Dialog.SetXMLRPCHttpRequest(&Caller);
        // The history drops down in the completer's popup, a window apart from the combo box's own
        // list, so this is the one to watch.
        QAbstractItemView* List = static_cast<QComboBox*>(Dialog.cbURL->Widget())->completer()->popup();
        StandIn().Inject({{"method", "info.configuration"}, {"kind", "delay"}, {"seconds", 60}});
        bool Dropped = false;
        // Starts at the failing value, so a stop that did not run cannot pass for a hidden list.
        bool ListUnderProgress = true;
        std::chrono::steady_clock::time_point Stopped;
        std::chrono::steady_clock::duration Took{};
        TOnCallProgress Stop([&](TCustomForm& Progress) {
            ListUnderProgress = List->isVisible() || QApplication::activePopupWidget();
            Stopped = std::chrono::steady_clock::now();
            S.Stop(Progress);
        });
        RunModal(Dialog, [&] {
            if (TakeTheKeyboard(Dialog)) {
                Dialog.cbURL->SetFocus();
                Dialog.cbURL->SetText("");
                TypeFromKeyboard(Address);
                Application->ProcessMessages();
                Dropped = List->isVisible();
                // Leaving the field checks the address, so this key press does not return until
                // the call has been stopped from within it. Took therefore runs from just before
                // the stop to the return from Tab, and must stay under 1 s although the server
                // holds its answer for 60 s.
                PressKeyFromKeyboard(VK_TAB);
                Took = std::chrono::steady_clock::now() - Stopped;
            }
            // Outside the condition, so that the modal loop also ends when the keyboard could not
            // be taken.
            Dialog.SetModalResult(mrCancel);
        });
        EXPECT_TRUE(Dropped) << "typing the address drops its history entry down";
        ASSERT_TRUE(Stop.Ran());
        EXPECT_FALSE(ListUnderProgress);
        EXPECT_LT(Took, std::chrono::seconds(1));
        EXPECT_EQ(Dialog.laMessage->Caption(), "Appel annulé");
        EXPECT_FALSE(CallRunning());
        EXPECT_TRUE(Dialogs.Errors().empty());
        Application->ProcessMessages();
    }
}

TEST_F(CallWait, TrayPressDuringACallOpensNothingAndQuitCanBeCancelled)
{
    TSettingsScope Settings;
    TFakeNotificationArea Area;
    SetApplicationFolder(Settings.Root());
    auto Form = std::make_unique<TMainForm>(nullptr);
    // Logged in through the real road, then every logout hangs.
    const std::string Address = StandIn().Base() + "/app";
    // mLoginClick blocks in the modal dialog, so a timer fills the dialog in from inside. It waits
    // until the form is modal, not merely created, and stops before CheckURL, whose call runs
    // events that could fire it again.
    auto* Poll = new QTimer(qApp);
    QObject::connect(Poll, &QTimer::timeout, Poll, [Poll, Address] {
        for (int I = 0; I < Screen->FormCount(); ++I) {
            auto* D = dynamic_cast<TfrmHttpLogin*>(Screen->Forms(I));
            if (!D || !D->Modal())
                continue;
            Poll->stop();
            Poll->deleteLater();
            RunHandler([&] {
                D->cbURL->SetText(Address);
                D->CheckURL();
                D->edUserName->SetText("admin");
                D->edUserNameExit(D->edUserName);
                D->edPassword->SetText("admin");
                ClickControl(D->bbConnect);
            });
            return;
        }
    });
    Poll->start(5);
    Form->mLoginClick(Form->mLogin);
    ASSERT_FALSE(Form->CurrentURL().empty());

    StandIn().Inject({{"method", "info.logout"}, {"kind", "delay"}, {"seconds", 60}});
    bool MenuOpened = true;
    // Wnd and Main are taken now because reset() empties Form before it destroys the window, so
    // Form itself could not be used in the step that runs during the destruction.
    const HWND Wnd = Form->Handle();
    TMainForm* Main = Form.get();
    WhenProgressShows([&](TCustomForm& Progress) {
        Area.Press(Wnd, 0, WM_LBUTTONDOWN);
        Application->ProcessMessages();
        MenuOpened = Main->PopupMenu1->IsOpen();
        Cancel(Progress);
    });
    Form.reset();  // the end: the logout waits, Annuler, then the icon goes
    EXPECT_FALSE(MenuOpened);
    EXPECT_TRUE(Area.Icons().empty());
    EXPECT_TRUE(Dialogs.Errors().empty());
    SetApplicationFolder("");
}

} // namespace
