#include "httpLogin.h"

#include "apptest.h"
#include "cancelledcalls.h"
#include "configxml.h"
#include "xmlhttpcaller.h"

#include "xmlrpcprs.h"

#include "idhttp.h"

#include "uq7dbg.h"

#include "callrunner.h"
#include "dialogs.h"
#include "guitest.h"
#include "stdctrls.h"

#include "fileutil.h"
#include "waiting.h"
#include "loopback.h"
#include "strlists.h"
#include "ustring.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <cctype>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QKeyEvent>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <mutex>

namespace {

class LoginDialog : public testing::Test
{
protected:
    void SetUp() override
    {
        StandIn().Reset();
        Address = StandIn().Base() + "/app";
        Dialog = std::make_unique<TfrmHttpLogin>(nullptr);
        Dialog->SetXMLRPCHttpRequest(&Caller);
    }

    // The address typed and the field left.
    void EnterAddress(std::string_view Text)
    {
        Dialog->cbURL->SetText(Text);
        Dialog->cbURLExit(Dialog->cbURL);
    }
    void EnterUser(std::string_view Name, std::string_view Password)
    {
        Dialog->edUserNameEnter(Dialog->edUserName);
        Dialog->edUserName->SetText(Name);
        Dialog->edUserNameExit(Dialog->edUserName);
        Dialog->edPassword->SetText(Password);
    }
    std::vector<nlohmann::json> Calls(std::string_view Method)
    {
        std::vector<nlohmann::json> Found;
        for (const auto& E : StandIn().Log())
            if (E["method"] == Method)
                Found.push_back(E);
        return Found;
    }
    void Connect() { ClickControl(Dialog->bbConnect); }

    TSettingsScope Settings;
    TScriptedDialogs Dialogs;
    TXMLRPCHttpRequest Caller;
    std::string Address;
    std::unique_ptr<TfrmHttpLogin> Dialog;
};

TEST_F(LoginDialog, AddressCheckBuildsTheBaseOnceAndFillsTheLists)
{
    EnterAddress(Address + "/");
    const std::string WithSlash = Dialog->Url();
    EnterAddress(Address);
    EXPECT_EQ(Dialog->Url(), WithSlash);
    EXPECT_EQ(Dialog->Url(), Address + "/server/rpc.vexa/");
    Dialog->cbURLExit(Dialog->cbURL);  // left again without an edit
    EXPECT_EQ(Calls("info.configuration").size(), 2u);
    EXPECT_TRUE(Dialog->ValidURL());
    EXPECT_TRUE(Dialog->bbConnect->Enabled());
    EXPECT_EQ(Dialog->cbSocieties->ItemIndex(), 0);
    EXPECT_GT(Dialog->cbAuth->Items()->Count(), 0);
    EXPECT_TRUE(FileExists(Settings.SettingsFile()));  // saved after a good check
}

TEST_F(LoginDialog, FailingShowLoginEmptiesTheListsAndShowsTheMessage)
{
    StandIn().Inject({{"method", "portal.showlogin"}, {"kind", "fault"}, {"message", "Portail fermé"}});
    EnterAddress(Address);
    EXPECT_FALSE(Dialog->ValidURL());
    EXPECT_FALSE(Dialog->bbConnect->Enabled());
    EXPECT_EQ(Dialog->cbSocieties->Items()->Count(), 0);
    EXPECT_EQ(Dialog->laMessage->Caption(), "Portail fermé");
    Dialog->Show();
    std::filesystem::create_directories(MONITOR_ARTEFACTS_DIR);
    GrabToPng(Dialog.get(), std::string(MONITOR_ARTEFACTS_DIR) + "/login-failed-check.png");
    Dialog->Hide();
}

// Every kind of refusal of the address check says what went wrong, and Enter
// in the address (or leaving it) asks again once the server answers.
TEST_F(LoginDialog, EveryRefusedCheckSaysWhyAndEnterChecksAgain)
{
    const struct { const char* Name; const char* Method; nlohmann::json Fault; const char* Says; } Cases[] = {
        {"error status", "info.configuration", {{"kind", "error-status"}, {"status", 5}, {"message", "Service arrêté"}},
         "Service arrêté"},
        {"error status without its text", "info.configuration",
         {{"kind", "http-status"}, {"status", 200}, {"body", "<result status=\"5\"/>"}}, "status 5"},
        {"HTML page", "info.configuration",
         {{"kind", "http-status"}, {"status", 200}, {"body", "<html><body><p>Maintenance</p></body></html>"}},
         "<html>"},
        {"empty 200", "info.configuration", {{"kind", "http-status"}, {"status", 200}, {"body", ""}}, "sans contenu"},
        {"200 of blanks", "info.configuration", {{"kind", "http-status"}, {"status", 200}, {"body", " \r\n"}},
         "sans contenu"},
        {"XML-RPC fault", "info.configuration", {{"kind", "fault"}, {"message", "Configuration absente"}},
         "Configuration absente"},
        {"404", "info.configuration", {{"kind", "http-status"}, {"status", 404}, {"body", "absent"}}, "Not Found"},
        {"refused showlogin", "portal.showlogin",
         {{"kind", "error-status"}, {"status", 3}, {"message", "Portail fermé"}}, "Portail fermé"},
        {"showlogin without a result", "portal.showlogin",
         {{"kind", "http-status"}, {"status", 200}, {"body", "<methodResponse/>"}}, "sans résultat"},
    };
    Dialog->Show();
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        StandIn().Control("DELETE", "/_control/log");
        nlohmann::json Fault = C.Fault;
        Fault["method"] = C.Method;
        StandIn().Inject(Fault);
        Dialog->cbURL->SetFocus();
        Dialog->cbURL->SetText(Address);
        PressKey(Dialog->cbURL, VK_RETURN);
        Application->ProcessMessages();
        EXPECT_FALSE(Dialog->bbConnect->Enabled());
        EXPECT_NE(Dialog->laMessage->Caption().find(C.Says), std::string::npos) << Dialog->laMessage->Caption();
        EXPECT_TRUE(Calls("info.login").empty());

        // The server answers now: Enter in the same address checks it again.
        PressKey(Dialog->cbURL, VK_RETURN);
        Application->ProcessMessages();
        EXPECT_EQ(Calls("info.configuration").size(), 2u);
        EXPECT_TRUE(Dialog->bbConnect->Enabled());
        EXPECT_EQ(Dialog->laMessage->Caption(), "");
        EXPECT_TRUE(Calls("info.login").empty());
        Dialog->cbURLChange(Dialog->cbURL);  // the next case starts unchecked
    }
    EXPECT_TRUE(Dialogs.Errors().empty());
    Dialog->Hide();
}

TEST_F(LoginDialog, LoginSendsItsStructTwiceAndKeepsTheSessionId)
{
    EnterAddress(Address);
    EnterUser("admin", "admin");
    EXPECT_EQ(Calls("info.usergroups").size(), 1u);
    Dialog->edUserNameEnter(Dialog->edUserName);
    Dialog->edUserNameExit(Dialog->edUserName);  // same name: no call
    EXPECT_EQ(Calls("info.usergroups").size(), 1u);
    ASSERT_GT(Dialog->cbGroup->Items()->Count(), 0);

    Connect();
    EXPECT_TRUE(Dialogs.Errors().empty()) << (Dialogs.Errors().empty() ? "" : Dialogs.Errors()[0]);
    EXPECT_TRUE(Dialog->LoggedOn());
    EXPECT_FALSE(Caller.SessionID().empty());

    const auto Logins = Calls("info.login");
    const auto Contexts = Calls("info.context");
    ASSERT_EQ(Logins.size(), 1u);
    ASSERT_EQ(Contexts.size(), 1u);
    const nlohmann::ordered_json Body = nlohmann::ordered_json::parse(Logins[0]["body"].get<std::string>());
    std::vector<std::string> Keys;
    for (const auto& Item : Body.items())
        Keys.push_back(Item.key());
    EXPECT_EQ(Keys, (std::vector<std::string>{"username", "password", "society", "authdirectory", "group",
                                              "expireinterval"}));
    EXPECT_EQ(Body["expireinterval"], 0);
    EXPECT_EQ(Body["authdirectory"], "local");
    EXPECT_EQ(Contexts[0]["body"], Logins[0]["body"]);
    EXPECT_EQ(Contexts[0]["query"]["returnSID"], "1");
    EXPECT_TRUE(Logins[0]["sid"].is_null());

    // The next call carries the id and the server knows it.
    Caller.Clear();
    Caller.Request()->SetMethodCall("trace.instances");
    EXPECT_NO_THROW(Caller.XMLCall(Dialog->Url()));
    EXPECT_EQ(StandIn().Log().back()["sid"], Caller.SessionID());

    TStringList Urls;
    GlbXmlConfig->LoadStrings("login\\urls", Urls);
    EXPECT_EQ(Urls.CommaText(), Address);
    EXPECT_EQ(GlbXmlConfig->LoadString("login\\lasturl"), Address);
}

TEST_F(LoginDialog, EnterInTheAddressChecksItAndOnlyItThenLogsIn)
{
    // A user and password typed before the address: Enter on the new
    // address checks it and does not press "Connexion", which the check has
    // just enabled; Enter once more logs in.
    Dialog->Show();
    Dialog->edUserName->SetText("admin");
    Dialog->edPassword->SetText("admin");
    Dialog->cbURL->SetFocus();
    Dialog->cbURL->SetText(Address);
    PressKey(Dialog->cbURL, VK_RETURN);
    Application->ProcessMessages();
    EXPECT_EQ(Calls("info.configuration").size(), 1u);
    EXPECT_EQ(Calls("portal.showlogin").size(), 1u);
    EXPECT_TRUE(Calls("info.login").empty());
    EXPECT_TRUE(Dialog->bbConnect->Enabled());
    EXPECT_FALSE(Dialog->LoggedOn());

    PressKey(Dialog->cbURL, VK_RETURN);
    Application->ProcessMessages();
    EXPECT_EQ(Calls("info.configuration").size(), 1u);  // checked once
    EXPECT_EQ(Calls("info.login").size(), 1u);
    EXPECT_TRUE(Dialog->LoggedOn());
    EXPECT_TRUE(Dialogs.Errors().empty());
    Dialog->Hide();
}

TEST_F(LoginDialog, ALoginTypedAheadOfASlowServerReachesItAsTyped)
{
    // Every call takes 0.3 s, less than the wait before the progress window
    // shows: the typist goes on at a normal pace. The address is left by Tab
    // and the rest is typed while its check runs.
    StandIn().Inject({{"kind", "delay"}, {"seconds", 0.3}, {"count", -1}});
    Dialog->Show();
    ASSERT_TRUE(TakeTheKeyboard(*Dialog));
    Dialog->cbURL->SetFocus();
    Dialog->cbURL->SetText(Address);
    bool TypedDuringTheCheck = false;
    QTimer::singleShot(50, qApp, [&] {
        RunHandler([&] {
            TypedDuringTheCheck = CallRunning();
            PressKeyFromKeyboard(VK_TAB);
            PressKeyFromKeyboard(VK_TAB);
            TypeFromKeyboard("dupont");
            PressKeyFromKeyboard(VK_TAB);
            TypeFromKeyboard("secret");
            PressKeyFromKeyboard(VK_RETURN);
        });
    });
    PressKeyFromKeyboard(VK_TAB);
    ASSERT_TRUE(WaitUntil([&] {
        Application->ProcessMessages();
        return !Calls("info.context").empty() && !CallRunning();
    }, std::chrono::seconds(20)));
    EXPECT_TRUE(TypedDuringTheCheck);
    const auto Groups = Calls("info.usergroups");
    ASSERT_EQ(Groups.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(Groups[0]["body"].get<std::string>())["username"], "dupont");
    const auto Logins = Calls("info.login");
    ASSERT_EQ(Logins.size(), 1u);
    const auto Body = nlohmann::json::parse(Logins[0]["body"].get<std::string>());
    EXPECT_EQ(Body["username"], "dupont");
    EXPECT_EQ(Body["password"], "secret");
    EXPECT_EQ(Body["group"], "users");
    EXPECT_TRUE(Dialog->LoggedOn());
    EXPECT_TRUE(Dialogs.Errors().empty()) << (Dialogs.Errors().empty() ? "" : Dialogs.Errors()[0]);
    Dialog->Hide();
}

TEST_F(LoginDialog, ALoginTypedAtAnyPaceReachesItsFieldsHoweverLongEachCall)
{
    // Every call takes a second, longer than the wait before the progress
    // window shows, which comes up and takes the keyboard time and again
    // while the typist goes on at their pace: what they type reaches the
    // fields they typed it for, and no Space or Enter presses "Annuler".
    StandIn().Inject({{"kind", "delay"}, {"seconds", 1.0}, {"count", -1}});
    for (const int Pace : {150, 40}) {
        SCOPED_TRACE(Pace);
        StandIn().Control("DELETE", "/_control/log");
        Dialogs.Clear();
        Dialog = std::make_unique<TfrmHttpLogin>(nullptr);
        Dialog->SetXMLRPCHttpRequest(&Caller);
        Dialog->Show();
        ASSERT_TRUE(TakeTheKeyboard(*Dialog));
        Dialog->cbURL->SetFocus();
        Dialog->cbURL->SetText(Address);
        // The address left by Tab, past the two lists to the user name.
        std::vector<std::uint16_t> Keys = {VK_TAB, VK_TAB, VK_TAB};
        for (const char C : std::string("durand"))
            Keys.push_back(static_cast<std::uint16_t>(UpCase(C)));
        Keys.push_back(VK_TAB);
        for (const char C : std::string("motpasse"))
            Keys.push_back(static_cast<std::uint16_t>(UpCase(C)));
        Keys.push_back(VK_RETURN);
        // Each key on a timer of its own, as a key comes whatever the
        // program is doing (a timer does not fire again while its own
        // handler waits for a call).
        std::size_t Next = 0;
        QObject Typist;  // ends the keys not typed yet when it goes
        for (std::size_t I = 0; I < Keys.size(); ++I)
            QTimer::singleShot(static_cast<int>(Pace * (I + 1)), &Typist, [&, I] {
                RunHandler([&] { PressKeyFromKeyboard(Keys[I]); });
                Next = std::max(Next, I + 1);
            });
        int ProgressShown = 0;
        QTimer Watch;
        QObject::connect(&Watch, &QTimer::timeout, qApp, [&] { ProgressShown += CallProgressForm() ? 1 : 0; });
        Watch.start(20);
        ASSERT_TRUE(WaitUntil([&] {
            Application->ProcessMessages();
            return !Calls("info.login").empty() && !CallRunning() && Next == Keys.size();
        }, std::chrono::seconds(30)));
        Watch.stop();
        EXPECT_GT(ProgressShown, 0) << "the progress window came while typing";
        EXPECT_EQ(Calls("info.configuration").size(), 1u);
        const auto Groups = Calls("info.usergroups");
        ASSERT_EQ(Groups.size(), 1u);
        EXPECT_EQ(nlohmann::json::parse(Groups[0]["body"].get<std::string>())["username"], "durand");
        const auto Logins = Calls("info.login");
        ASSERT_EQ(Logins.size(), 1u);
        const auto Body = nlohmann::json::parse(Logins[0]["body"].get<std::string>());
        EXPECT_EQ(Body["username"], "durand");
        EXPECT_EQ(Body["password"], "motpasse");
        // The stand-in knows no "durand": its refusal, and nothing cancelled.
        EXPECT_EQ(Dialogs.Errors().size(), 1u);
        EXPECT_FALSE(Dialog->LoggedOn());
        Dialog->Hide();
    }
}

TEST_F(LoginDialog, EmptyAuthListSendsAnEmptyDirectory)
{
    StandIn().Inject({{"method", "portal.showlogin"}, {"kind", "http-status"}, {"status", 200},
                      {"body", "<?xml version=\"1.0\"?><methodResponse><params><param><value><struct>"
                               "<member><name>auth_list</name><value><array><data/></array></value></member>"
                               "</struct></value></param></params></methodResponse>"}});
    EnterAddress(Address);
    ASSERT_TRUE(Dialog->ValidURL());
    EXPECT_EQ(Dialog->cbAuth->Items()->Count(), 0);
    EnterUser("admin", "admin");
    Connect();
    const auto Logins = Calls("info.login");
    ASSERT_EQ(Logins.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(Logins[0]["body"].get<std::string>())["authdirectory"], "");
}

// A settings file cut short is kept as it is: the address check says so,
// and the login goes on.
TEST_F(LoginDialog, ADamagedSettingsFileIsKeptAndTheLoginGoesOn)
{
    const std::string Cut = "<?xml version=\"1.0\" encoding=\"utf-8\"?><root><login><urls>http://a/app</urls>";
    std::filesystem::create_directories(std::filesystem::path(Settings.SettingsFile()).parent_path());
    std::ofstream(Settings.SettingsFile(), std::ios::binary) << Cut;
    Settings.Reload();
    EnterAddress(Address);
    ASSERT_TRUE(Dialog->ValidURL());
    EXPECT_EQ(Dialog->laMessage->Caption().find("Le fichier de paramètres"), 0u) << Dialog->laMessage->Caption();
    EnterUser("admin", "admin");
    Connect();
    EXPECT_TRUE(Dialog->LoggedOn());
    EXPECT_TRUE(Dialogs.Errors().empty());
    std::ifstream In(Settings.SettingsFile(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()), Cut);
}

TEST_F(LoginDialog, FailuresAfterTheLoginLeaveTheDialogOpenWithoutSessionId)
{
    EnterAddress(Address);
    EnterUser("admin", "admin");

    // A reply without "SIDC".
    StandIn().Inject({{"method", "info.context"}, {"kind", "http-status"}, {"status", 200},
                      {"body", "<?xml version=\"1.0\"?><methodResponse><params><param><value><struct/></value>"
                               "</param></params></methodResponse>"}});
    Connect();
    EXPECT_EQ(Dialogs.Errors(), std::vector<std::string>{"could not find SID in response"});
    EXPECT_FALSE(Dialog->LoggedOn());
    EXPECT_EQ(Caller.SessionID(), "");

    // No key file: the message names the file, never a key.
    Dialogs.Clear();
    const std::string Missing = Settings.Root() + "/no-such.key";
    ::setenv("MONITEUR_SID_KEY_FILE", Missing.c_str(), 1);
    Connect();
    ASSERT_EQ(Dialogs.Errors().size(), 1u);
    EXPECT_NE(Dialogs.Errors()[0].find(Missing), std::string::npos);
    EXPECT_EQ(Caller.SessionID(), "");
    ::setenv("MONITEUR_SID_KEY_FILE", (StandIn().Folder() + "/sid.key").c_str(), 1);

    // The settings save fails after the session id was set: it is emptied,
    // and the retry carries no stale id.
    Dialogs.Clear();
    // A folder where the lock file goes: the save fails even for root.
    std::filesystem::remove(Settings.SettingsFile() + ".lock");
    std::filesystem::create_directories(Settings.SettingsFile() + ".lock");
    Connect();
    EXPECT_EQ(Dialogs.Errors().size(), 1u);
    EXPECT_EQ(Caller.SessionID(), "");
    StandIn().Control("DELETE", "/_control/log");
    std::filesystem::remove(Settings.SettingsFile() + ".lock");
    Connect();
    const auto Logins = Calls("info.login");
    ASSERT_EQ(Logins.size(), 1u);
    EXPECT_TRUE(Logins[0]["sid"].is_null());
    EXPECT_TRUE(Dialog->LoggedOn());
}

TEST_F(LoginDialog, AServersTenMegabyteFaultShowsABoundedErrorBox)
{
    EnterAddress(Address);
    EnterUser("admin", "admin");
    const std::string Fault = "Refus : " + std::string(10 * 1024 * 1024, 'x');
    StandIn().Inject({{"method", "info.login"}, {"kind", "fault"}, {"message", Fault}});
    Connect();
    ASSERT_EQ(Dialogs.Errors().size(), 1u);
    const std::string Shown = Dialogs.Errors()[0];
    EXPECT_LE(Shown.size(), static_cast<std::size_t>(MaxBoxChars) + 1) << "one two-byte character in the note";
    EXPECT_EQ(Shown.rfind("Refus : xxx", 0), 0u) << Shown.substr(0, 100);
    EXPECT_NE(Shown.find(" caractères de plus)"), std::string::npos);
    EXPECT_FALSE(Dialog->LoggedOn());

    // The address check's message, shown in the dialog itself, is bounded alike.
    Dialog = std::make_unique<TfrmHttpLogin>(nullptr);
    Dialog->SetXMLRPCHttpRequest(&Caller);
    StandIn().Inject({{"method", "info.configuration"}, {"kind", "fault"}, {"message", Fault}});
    EnterAddress(Address);
    EXPECT_FALSE(Dialog->ValidURL());
    EXPECT_EQ(Dialog->laMessage->Caption(), Shown);
}

TEST_F(LoginDialog, TheMergedHistoryKeepsThisProgramsLatestLoginFirst)
{
    // Another program runs beside this one, started before it logged in.
    auto Other = std::make_unique<TXmlConfig>();
    const auto LogIn = [&] {
        Dialog = std::make_unique<TfrmHttpLogin>(nullptr);
        Dialog->SetXMLRPCHttpRequest(&Caller);
        EnterAddress(Address);
        EnterUser("admin", "admin");
        Connect();
        ASSERT_TRUE(Dialog->LoggedOn());
    };
    LogIn();
    // The other program then logs in to its own server and saves.
    TStringList Theirs;
    Other->LoadStrings("login\\urls", Theirs);
    Theirs.Insert(0, "http://other/app");
    Other->SaveStrings("login\\urls", Theirs, 49, "http://other/app");
    Other->Save();
    // This program logs in again to the server that heads its history: the
    // latest login ranks first, the other's older one after it.
    LogIn();
    Settings.Reload();
    TStringList Urls;
    GlbXmlConfig->LoadStrings("login\\urls", Urls);
    EXPECT_EQ(Urls.CommaText(), Address + ",http://other/app");
}

TEST_F(LoginDialog, HistoryKeepsTheNewestFortyNine)
{
    TStringList Prepared;
    for (int I = 0; I < 49; ++I)
        Prepared.Add("http://old" + std::to_string(I) + "/app");
    GlbXmlConfig->SaveStrings("login\\urls", Prepared);
    GlbXmlConfig->Save();
    Dialog = std::make_unique<TfrmHttpLogin>(nullptr);
    Dialog->SetXMLRPCHttpRequest(&Caller);

    EnterAddress(Address);
    EnterUser("admin", "admin");
    Connect();
    ASSERT_TRUE(Dialog->LoggedOn());
    TStringList Urls;
    GlbXmlConfig->LoadStrings("login\\urls", Urls);
    ASSERT_EQ(Urls.Count(), 49);
    EXPECT_EQ(Urls.Strings(0), Address);
    EXPECT_EQ(Urls.Strings(48), "http://old47/app");

    // An address already known keeps its place.
    TStringList Middle;
    Middle.Add("http://a/app");
    Middle.Add(Address);
    Middle.Add("http://b/app");
    GlbXmlConfig->SaveStrings("login\\urls", Middle);
    Dialog = std::make_unique<TfrmHttpLogin>(nullptr);
    Dialog->SetXMLRPCHttpRequest(&Caller);
    EnterAddress(Address);
    EnterUser("admin", "admin");
    Connect();
    GlbXmlConfig->LoadStrings("login\\urls", Urls);
    EXPECT_EQ(Urls.CommaText(), "http://a/app," + Address + ",http://b/app");
}

TEST_F(LoginDialog, AHistoryOfTwentyThousandAddressesIsCutAsReadAndAsWritten)
{
    // A settings file that another version, or a hand, filled: the dialog
    // offers the newest forty-nine, each once, and the login writes no more.
    TStringList Prepared;
    for (int I = 0; I < 20000; ++I)
        Prepared.Add("http://old" + std::to_string(I % 2 ? I : I / 2) + "/app");
    GlbXmlConfig->SaveStrings("login\\urls", Prepared);
    GlbXmlConfig->Save();
    Settings.Reload();
    Dialog = std::make_unique<TfrmHttpLogin>(nullptr);
    Dialog->SetXMLRPCHttpRequest(&Caller);
    // The list shows them sorted.
    TStrings& Offered = *Dialog->cbURL->Items();
    ASSERT_EQ(Offered.Count(), 49);
    for (const char* Newest : {"http://old0/app", "http://old1/app", "http://old3/app", "http://old32/app"})
        EXPECT_GE(Offered.IndexOf(Newest), 0) << Newest;
    EXPECT_LT(Offered.IndexOf("http://old65/app"), 0) << "the fiftieth";

    EnterAddress(Address);
    EnterUser("admin", "admin");
    Connect();
    ASSERT_TRUE(Dialog->LoggedOn());
    Settings.Reload();
    TStringList Urls;
    GlbXmlConfig->LoadStrings("login\\urls", Urls);
    ASSERT_EQ(Urls.Count(), 49);
    EXPECT_EQ(Urls.Strings(0), Address);
    EXPECT_EQ(Urls.Strings(1), "http://old0/app");
    EXPECT_EQ(Urls.Strings(48), "http://old63/app");  // the oldest offered went
}

TEST_F(LoginDialog, TheAddressHistoryDropsDownWhileTypingAndClosesOnAChoice)
{
    EXPECT_EQ(Dialog->cbURL->Style(), csSimple);
    EXPECT_TRUE(Dialog->cbURL->AutoDropDown());
    EXPECT_TRUE(Dialog->cbURL->AutoCloseUp());
    EXPECT_TRUE(Dialog->cbURL->Sorted());
    Dialog->cbURL->Items()->SetText("http://srv1/app\nhttp://srv2/app\nhttp://other/x\n");
    Dialog->Show();
    Dialog->cbURL->SetText("");
    Dialog->cbURL->SetFocus();
    auto* Box = static_cast<QComboBox*>(Dialog->cbURL->Widget());
    QAbstractItemView* List = Box->completer()->popup();
    TypeText(Dialog->cbURL, "http://s");
    Application->ProcessMessages();
    ASSERT_TRUE(List->isVisible()) << "the entries that begin with the text drop down";
    EXPECT_EQ(Box->completer()->completionCount(), 2);
    EXPECT_EQ(Dialog->cbURL->Text(), "http://s") << "the typing stays in the box";
    // Choosing an entry puts it in the box and closes the list; the list
    // has the keys while it shows.
    for (const int Key : {int(Qt::Key_Down), int(Qt::Key_Return)}) {
        QKeyEvent Press(QEvent::KeyPress, Key, Qt::NoModifier);
        QApplication::sendEvent(List, &Press);
    }
    Application->ProcessMessages();
    EXPECT_FALSE(List->isVisible());
    EXPECT_EQ(Dialog->cbURL->Text(), "http://srv1/app");
}

TEST_F(LoginDialog, HistoryKeepsNoPassword)
{
    // Logged in with the credentials in the address: kept without the password.
    const std::string Scheme = "http://";
    ASSERT_EQ(Address.rfind(Scheme, 0), 0u);
    const std::string Rest = Address.substr(Scheme.size());
    EnterAddress(Scheme + "dupont:s3cret@" + Rest);
    EnterUser("admin", "admin");
    Connect();
    ASSERT_TRUE(Dialog->LoggedOn());
    TStringList Urls;
    GlbXmlConfig->LoadStrings("login\\urls", Urls);
    ASSERT_EQ(Urls.Count(), 1);
    EXPECT_EQ(Urls.Strings(0), Scheme + "dupont@" + Rest);
    EXPECT_EQ(GlbXmlConfig->LoadString("login\\lasturl"), Scheme + "dupont@" + Rest);
    const auto Saved = [&] {
        std::ifstream In(Settings.SettingsFile(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(Saved().find("s3cret"), std::string::npos);

    // A history written with passwords is shown and kept without them, each
    // address once.
    TStringList Old;
    Old.SetText("http://u:old@h/app\nhttp://U@h/app\nhttp://h2/app\n");
    GlbXmlConfig->SaveStrings("login\\urls", Old);
    GlbXmlConfig->SaveString("login\\lasturl", "http://u:old@h/app");
    GlbXmlConfig->Save();
    Dialog = std::make_unique<TfrmHttpLogin>(nullptr);
    Dialog->SetXMLRPCHttpRequest(&Caller);
    EXPECT_EQ(Dialog->cbURL->Text(), "http://u@h/app");
    EXPECT_EQ(Dialog->cbURL->Items()->CommaText(), "http://h2/app,http://u@h/app");
    EnterAddress(Address);  // an address check writes the file
    EXPECT_EQ(Saved().find("old@"), std::string::npos);
    GlbXmlConfig->LoadStrings("login\\urls", Urls);
    EXPECT_EQ(Urls.CommaText(), "http://u@h/app,http://h2/app");
}

TEST_F(LoginDialog, AnAddressWithAnAtPastItsHostIsKeptAsTyped)
{
    // An "@" in a path, a query or after an IPv6 address ends no password:
    // such an address is logged in with and kept byte for byte.
    const std::string Typed = Address + "/find@b.fr";
    EnterAddress(Typed);
    EnterUser("admin", "admin");
    Connect();
    ASSERT_TRUE(Dialog->LoggedOn()) << (Dialogs.Errors().empty() ? "" : Dialogs.Errors()[0]);
    TStringList Urls;
    GlbXmlConfig->LoadStrings("login\\urls", Urls);
    EXPECT_EQ(Urls.CommaText(), Typed);
    EXPECT_EQ(GlbXmlConfig->LoadString("login\\lasturl"), Typed);

    // A history and a last address stored so come back and stay as they are.
    const std::vector<std::string> Kept = {"http://host:8080/find?mail=a@b.fr", "https://[::1]/files/a@b",
                                           "http://h/app#a:b@c"};
    TStringList Stored;
    for (const std::string& K : Kept)
        Stored.Add(K);
    GlbXmlConfig->SaveStrings("login\\urls", Stored);
    GlbXmlConfig->SaveString("login\\lasturl", Kept[0]);
    GlbXmlConfig->Save();
    Dialog = std::make_unique<TfrmHttpLogin>(nullptr);
    Dialog->SetXMLRPCHttpRequest(&Caller);
    EXPECT_EQ(Dialog->cbURL->Text(), Kept[0]);
    EnterAddress(Address);  // an address check writes the file
    GlbXmlConfig->LoadStrings("login\\urls", Urls);
    ASSERT_EQ(Urls.Count(), 3);
    for (int I = 0; I < 3; ++I)
        EXPECT_EQ(Urls.Strings(I), Kept[static_cast<std::size_t>(I)]);
    EXPECT_EQ(GlbXmlConfig->LoadString("login\\lasturl"), Kept[0]);
}

TEST_F(LoginDialog, APasswordTypedInOneAddressGoesToNoOtherHost)
{
    // The server asks for the credentials the first address carries and
    // takes them; the next address typed, of another host, asks too and
    // gets none.
    StandIn().Inject({{"kind", "auth"}, {"offer", {"basic"}}, {"user", "dupont"}, {"password", "s3cret@1"}});
    TRecordingHttpServer Other([](const std::string&, int) {
        return TRecordingHttpServer::TAnswer{
            TRecordingHttpServer::Reply("401 Unauthorized", "WWW-Authenticate: Basic realm=\"r\"\r\n", "non"),
            /*Close=*/true};
    }, "127.0.0.2");
    EnterAddress("http://dupont:s3cret%401@" + Address.substr(7));
    EXPECT_TRUE(Dialog->ValidURL()) << Dialog->laMessage->Caption();
    EnterAddress(Other.Base() + "/app");
    EXPECT_FALSE(Dialog->ValidURL());
    EXPECT_EQ(Dialog->laMessage->Caption(), "Le serveur 127.0.0.2 a répondu 401 Unauthorized (« non »).");
    ASSERT_EQ(Other.Heads().size(), 1u);
    EXPECT_EQ(Other.Heads()[0].find("Authorization"), std::string::npos) << Other.Heads()[0];
}

// Every debug message of every category, kept as text.
class TAllMessages : public TObject
{
public:
    void Notify(TObject*, TdbgItem* Msg)
    {
        std::scoped_lock Lock(FLock);
        Texts.push_back(std::string(Msg->Source()) + " " + Msg->Text() + " " + Msg->AsString());
    }
    std::vector<std::string> Snapshot()
    {
        std::scoped_lock Lock(FLock);
        return Texts;
    }

private:
    std::mutex FLock;
    std::vector<std::string> Texts;
};

TEST_F(LoginDialog, EveryAddressFormKeepsItsPasswordOutOfTheLogTheScreenAndTheHistory)
{
    const auto SecretPart = [](const std::string& Password) { return Password.substr(0, 5); };
    const std::string HostPath = Address.substr(7);  // "127.0.0.1:P/app"
    // Typed, what it is kept and shown as, and whether libcurl calls it
    // (the others it refuses as addresses).
    const struct { std::string Typed, Password, Kept; bool Called; } Cases[] = {
        {"http:/dupont:Pw1secret@" + HostPath, "Pw1secret", "http:/dupont@" + HostPath, true},
        {"http:///dupont:Pw2secret@" + HostPath, "Pw2secret", "http:///dupont@" + HostPath, true},
        {"http://dupont:Pw3secret@" + HostPath, "Pw3secret", "http://dupont@" + HostPath, true},
        {"http://dupont:Pw4@ss@" + HostPath, "Pw4@ss", "http://dupont@" + HostPath, false},
        {"http://dupont:S3c#retPw5@" + HostPath, "S3c#retPw5", "http://dupont@" + HostPath, false},
        {"http://dupont:Pw6/a?b#c@" + HostPath, "Pw6/a?b#c", "http://dupont@" + HostPath, false},
        {" http://dupont:Pw7secret@" + HostPath, "Pw7secret", " http://dupont@" + HostPath, false},
        // Digits before the raw "#", "/" or "?" read as a port: libcurl
        // calls the user name's host at that port, and nothing answers.
        {"http://localhost:97#Secure@" + HostPath, "97#Secure", "http://localhost@" + HostPath, false},
        {"http://localhost:61/abcd@" + HostPath, "61/abcd", "http://localhost@" + HostPath, false},
        {"http://localhost:00?x@" + HostPath, "00?x", "http://localhost@" + HostPath, false},
    };
    const auto Saved = [&] {
        std::ifstream In(Settings.SettingsFile(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Typed);
        // Enough of the password that no port or path of the stand-in's
        // address can hold it by chance ("61/" is in ":33261/app").
        const std::string Secret = SecretPart(C.Password);
        TAllMessages Listener;
        GlbDbgMsgManager->RegisterListener(&Listener, 0xFFFFFFFF, TdbgMsgEvent(&Listener, &TAllMessages::Notify));
        Dialog = std::make_unique<TfrmHttpLogin>(nullptr);
        Dialog->SetXMLRPCHttpRequest(&Caller);
        EnterAddress(C.Typed);
        EXPECT_EQ(Dialog->ValidURL(), C.Called) << Dialog->laMessage->Caption();
        if (C.Called) {
            EnterUser("admin", "admin");
            Connect();
            EXPECT_TRUE(Dialog->LoggedOn()) << (Dialogs.Errors().empty() ? "" : Dialogs.Errors()[0]);
        } else if (!std::isdigit(static_cast<unsigned char>(C.Password[0]))) {
            EXPECT_EQ(Dialog->laMessage->Caption(), InvalidAddressText());
        }
        GlbDbgMsgManager->UnregisterListener(&Listener);
        // The log.
        const auto Texts = Listener.Snapshot();
        EXPECT_FALSE(Texts.empty());
        for (const std::string& T : Texts)
            EXPECT_EQ(T.find(Secret), std::string::npos) << T;
        // What is shown: the progress window's words, the message, the box
        // reopened on the last address.
        EXPECT_EQ(CallText("info.login", C.Typed), "info.login - " + C.Kept);
        EXPECT_EQ(Dialog->laMessage->Caption().find(Secret), std::string::npos);
        // The history, both its list and its last address.
        if (C.Called) {
            TStringList Urls;
            GlbXmlConfig->LoadStrings("login\\urls", Urls);
            EXPECT_EQ(Urls.Strings(0), C.Kept);
            EXPECT_EQ(GlbXmlConfig->LoadString("login\\lasturl"), C.Kept);
            Dialog = std::make_unique<TfrmHttpLogin>(nullptr);
            Dialog->SetXMLRPCHttpRequest(&Caller);
            EXPECT_EQ(Dialog->cbURL->Text(), C.Kept);
        }
        EXPECT_EQ(Saved().find(Secret), std::string::npos);
        StandIn().Reset();
    }
    // A history written before with such addresses is kept and shown without them.
    TStringList Old;
    for (const auto& C : Cases)
        Old.Add(C.Typed);
    GlbXmlConfig->SaveStrings("login\\urls", Old);
    GlbXmlConfig->SaveString("login\\lasturl", Cases[0].Typed);
    GlbXmlConfig->Save();
    Dialog = std::make_unique<TfrmHttpLogin>(nullptr);
    Dialog->SetXMLRPCHttpRequest(&Caller);
    EXPECT_EQ(Dialog->cbURL->Text(), Cases[0].Kept);
    for (int I = 0; I < Dialog->cbURL->Items()->Count(); ++I)
        for (const auto& C : Cases)
            EXPECT_EQ(Dialog->cbURL->Items()->Strings(I).find(SecretPart(C.Password)), std::string::npos);
    EnterAddress(Address);  // an address check writes the file
    for (const auto& C : Cases)
        EXPECT_EQ(Saved().find(SecretPart(C.Password)), std::string::npos) << C.Password;
}

TEST_F(LoginDialog, NoSecretReachesADebugMessageOrTheSettingsFile)
{
    TAllMessages Listener;
    GlbDbgMsgManager->RegisterListener(&Listener, 0xFFFFFFFF, TdbgMsgEvent(&Listener, &TAllMessages::Notify));
    const std::string Password = "secret";
    EnterAddress(Address);
    EnterUser("dupont", Password);
    Connect();
    ASSERT_TRUE(Dialog->LoggedOn());
    for (const char* Method : {"trace.instances", "trace.dump"}) {
        Caller.Clear();
        Caller.Request()->SetMethodCall(Method);
        Caller.XMLCall(Dialog->Url());
    }
    // A failure logs its address too.
    StandIn().Inject({{"kind", "http-status"}, {"status", 500}, {"body", "panne"}});
    Caller.Clear();
    Caller.Request()->SetMethodCall("trace.threads");
    EXPECT_THROW(Caller.XMLCall(Dialog->Url()), Exception);
    GlbDbgMsgManager->UnregisterListener(&Listener);

    const std::string Session = Caller.SessionID();
    ASSERT_FALSE(Session.empty());
    const auto Texts = Listener.Snapshot();
    EXPECT_FALSE(Texts.empty());
    for (const std::string& T : Texts) {
        SCOPED_TRACE(T);
        EXPECT_EQ(T.find(Session), std::string::npos);
        EXPECT_EQ(T.find(EncodeURLParam(Session)), std::string::npos);
        EXPECT_EQ(T.find("SIDC"), std::string::npos);
        EXPECT_EQ(T.find(Password), std::string::npos);
    }
    std::ifstream In(Settings.SettingsFile(), std::ios::binary);
    const std::string Saved((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    EXPECT_EQ(Saved.find(Session), std::string::npos);
    EXPECT_EQ(Saved.find("SIDC"), std::string::npos);
    EXPECT_EQ(Saved.find(Password), std::string::npos);
}

} // namespace

namespace {

// Whether the label shows its whole caption at its width.
bool ShowsWhole(TLabel& Label)
{
    QWidget* W = Label.Widget();
    return W->heightForWidth(W->width()) <= W->height();
}

} // namespace

// A reply that is not well-formed XML is told for what it is, the parser's
// words after it, whole under the fields.
TEST_F(LoginDialog, AMalformedReplyIsToldWholeUnderTheFields)
{
    Dialog->Show();
    StandIn().Inject({{"method", "info.configuration"}, {"kind", "malformed"}});
    EnterAddress(Address);
    EXPECT_FALSE(Dialog->ValidURL());
    const std::string Shown = Dialog->laMessage->Caption();
    EXPECT_TRUE(Shown.starts_with("La réponse du serveur n'est pas un document XML bien formé : XML Parser Error"))
        << Shown;
    EXPECT_NE(Shown.find("first 100 chars of string : \"<?xml"), std::string::npos) << "the parser's words, whole";
    EXPECT_TRUE(ShowsWhole(*Dialog->laMessage));
    std::filesystem::create_directories(MONITOR_ARTEFACTS_DIR);
    GrabToPng(Dialog.get(), std::string(MONITOR_ARTEFACTS_DIR) + "/login-malformed-reply.png");
    Dialog->Hide();
}

// Enter in the address box checks the address whether or not its history
// list is down: the list closes up (taking the entry chosen in it) and the
// address is checked; nobody is logged in.
TEST_F(LoginDialog, EnterWithTheHistoryListDownChecksTheAddress)
{
    TStringList History;
    History.Add(Address);
    History.Add("http://elsewhere/app");
    GlbXmlConfig->SaveStrings("login\\urls", History);
    const struct { const char* Name; std::string Typed; bool Choose; } Cases[] = {
        {"the whole address typed", Address, false},
        {"its entry chosen in the list", Address.substr(0, Address.size() - 3), true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        StandIn().Control("DELETE", "/_control/log");
        Dialog = std::make_unique<TfrmHttpLogin>(nullptr);
        Dialog->SetXMLRPCHttpRequest(&Caller);
        Dialog->Show();
        ASSERT_TRUE(TakeTheKeyboard(*Dialog));
        Dialog->cbURL->SetFocus();
        Dialog->cbURL->SetText("");
        QAbstractItemView* List = static_cast<QComboBox*>(Dialog->cbURL->Widget())->completer()->popup();
        TypeFromKeyboard(C.Typed);
        Application->ProcessMessages();
        ASSERT_TRUE(List->isVisible()) << "editing back to a history entry drops it down";
        if (C.Choose)
            PressKeyFromKeyboard(VK_DOWN);
        PressKeyFromKeyboard(VK_RETURN);
        ASSERT_TRUE(WaitUntil([&] {
            Application->ProcessMessages();
            return !Calls("portal.showlogin").empty() && !CallRunning();
        }));
        EXPECT_FALSE(List->isVisible());
        EXPECT_EQ(Dialog->cbURL->Text(), Address);
        EXPECT_EQ(Calls("info.configuration").size(), 1u);
        EXPECT_TRUE(Dialog->bbConnect->Enabled());
        EXPECT_GT(Dialog->cbSocieties->Items()->Count(), 0);
        EXPECT_TRUE(Calls("info.login").empty());
        EXPECT_FALSE(Dialog->LoggedOn());
        Dialog->Hide();
    }
}

// A groups call cancelled (Escape, "Annuler"), or one that fails however it
// fails, is said under the fields (a failure in its box too), and the groups
// are asked again when the name box is left again or when "Connexion" is
// pressed: nobody logs in without a group unawares.
TEST_F(LoginDialog, ACancelledGroupsCallIsSaidAndAskedAgain)
{
    const struct { const char* Name; nlohmann::json Fault; const char* Says; } Ends[] = {
        {"cancelled", nullptr, "Appel annulé"},
        {"refused", {{"kind", "fault"}, {"message", "Annuaire fermé"}}, "Annuaire fermé"},
        {"an empty 200", {{"kind", "http-status"}, {"status", 200}, {"body", ""}}, "sans contenu"},
        {"malformed", {{"kind", "malformed"}}, "bien formé"},
        {"an error page", {{"kind", "http-status"}, {"status", 500}, {"body", "panne"}}, "Internal Server Error"},
        {"no array",
         {{"kind", "http-status"},
          {"status", 200},
          {"body", "<?xml version=\"1.0\"?><methodResponse>"
                   "<params><param><value><string>x</string></value></param></params></methodResponse>"}},
         ""},
    };
    for (const auto& E : Ends)
        for (const bool ByConnexion : {false, true}) {
            SCOPED_TRACE(std::string(E.Name) + (ByConnexion ? ", Connexion pressed" : ", the name box left again"));
            StandIn().Reset();
            Dialogs.Clear();
            Dialog = std::make_unique<TfrmHttpLogin>(nullptr);
            Dialog->SetXMLRPCHttpRequest(&Caller);
            Dialog->Show();
            EnterAddress(Address);
            ASSERT_TRUE(Dialog->ValidURL());
            Dialog->edUserNameEnter(Dialog->edUserName);
            Dialog->edUserName->SetText("admin");
            Dialog->edPassword->SetText("admin");
            if (E.Fault.is_null()) {
                TFrozenStandIn Frozen;
                TCancelProgress Cancel;
                RunHandler([&] { Dialog->edUserNameExit(Dialog->edUserName); });
                EXPECT_EQ(Cancel.Texts.size(), 1u);
                EXPECT_TRUE(Dialogs.Errors().empty()) << "a cancel is no error";
            } else {
                nlohmann::json Fault = E.Fault;
                Fault["method"] = "info.usergroups";
                StandIn().Inject(Fault);
                RunHandler([&] { Dialog->edUserNameExit(Dialog->edUserName); });
                ASSERT_EQ(Dialogs.Errors().size(), 1u);
                EXPECT_NE(Dialogs.Errors()[0].find(E.Says), std::string::npos) << Dialogs.Errors()[0];
                Dialogs.Clear();
            }
            EXPECT_EQ(Dialog->cbGroup->Items()->Count(), 0);
            EXPECT_NE(Dialog->laMessage->Caption().find("groupes"), std::string::npos) << Dialog->laMessage->Caption();
            EXPECT_NE(Dialog->laMessage->Caption().find(E.Says), std::string::npos);
            if (ByConnexion) {
                RunHandler([&] { Connect(); });
                EXPECT_TRUE(Dialog->LoggedOn());
                const auto Logins = Calls("info.login");
                ASSERT_EQ(Logins.size(), 1u);
                EXPECT_EQ(nlohmann::json::parse(Logins[0]["body"].get<std::string>())["group"], "admin");
            } else {
                RunHandler([&] {
                    Dialog->edUserNameEnter(Dialog->edUserName);
                    Dialog->edUserNameExit(Dialog->edUserName);
                });
                EXPECT_GT(Dialog->cbGroup->Items()->Count(), 0);
                EXPECT_EQ(Dialog->laMessage->Caption(), "");
                EXPECT_TRUE(Calls("info.login").empty());
            }
            EXPECT_EQ(Calls("info.usergroups").size(), 2u) << "asked once more";
            EXPECT_TRUE(Dialogs.Errors().empty());
            Dialog->Hide();
        }
}

// The user name, the password and Enter typed while the address check
// runs: the check fails, whatever the failure, and says why under the
// fields. The keys typed after it were meant for a checked address: no
// field is filled, no groups are asked and nobody is logged in.
TEST_F(LoginDialog, KeysTypedDuringAFailedCheckAreNotActedOn)
{
    const struct { const char* Name; nlohmann::json Fault; } Failures[] = {
        {"refused", {{"kind", "error-status"}, {"status", 5}, {"message", "Service arrêté"}}},
        {"a fault", {{"kind", "fault"}, {"message", "Configuration absente"}}},
        {"an empty 200", {{"kind", "http-status"}, {"status", 200}, {"body", ""}}},
        {"malformed", {{"kind", "malformed"}}},
        {"an error page", {{"kind", "http-status"}, {"status", 500}, {"body", "panne"}}},
        {"truncated", {{"kind", "truncated"}}},
    };
    for (const auto& F : Failures) {
        SCOPED_TRACE(F.Name);
        StandIn().Reset();
        Dialog = std::make_unique<TfrmHttpLogin>(nullptr);
        Dialog->SetXMLRPCHttpRequest(&Caller);
        Dialog->Show();
        ASSERT_TRUE(TakeTheKeyboard(*Dialog));
        Dialog->cbURL->SetFocus();
        Dialog->cbURL->SetText(Address);
        nlohmann::json Fault = F.Fault;
        Fault["method"] = "info.configuration";
        StandIn().Inject(Fault);
        // Past the two lists to the user name, as a typist who knows the dialog.
        StandIn().Freeze();
        bool During = false;
        QTimer::singleShot(50, qApp, [&] {
            RunHandler([&] {
                During = CallRunning();
                PressKeyFromKeyboard(VK_TAB);
                PressKeyFromKeyboard(VK_TAB);
                TypeFromKeyboard("dupont");
                PressKeyFromKeyboard(VK_TAB);
                TypeFromKeyboard("secret");
                PressKeyFromKeyboard(VK_RETURN);
            });
        });
        QTimer::singleShot(150, qApp, [] { StandIn().Thaw(); });
        PressKeyFromKeyboard(VK_TAB);
        ASSERT_TRUE(ProcessUntil([&] { return During && !CallRunning(); }));
        for (int I = 0; I < 10; ++I)
            Application->ProcessMessages();
        EXPECT_FALSE(Dialog->ValidURL());
        EXPECT_NE(Dialog->laMessage->Caption(), "");
        EXPECT_EQ(Dialog->edUserName->Text(), "");
        EXPECT_EQ(Dialog->edPassword->Text(), "");
        EXPECT_TRUE(Calls("info.usergroups").empty());
        EXPECT_TRUE(Calls("info.login").empty());
        EXPECT_TRUE(Dialogs.Errors().empty());
        Dialog->Hide();
    }
}
