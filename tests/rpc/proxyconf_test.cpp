/*
 * Checks how proxy settings are read from text, written back and applied to addresses. The fixture
 * tests work on a system manager of their own, while the last test goes through the process-wide
 * user manager, whose values come from the user context bound to the current thread. That binding
 * also decides which manager CurrentProxyManager returns, so a test that binds a context has to
 * unbind it again.
 */
#include "proxyconf.h"

#include "uq7glb.h"

#include <gtest/gtest.h>

namespace {

// A system manager of its own, so the process-wide one stays untouched.
class ProxySettingsTest : public testing::Test
{
protected:
    TProxyManagerSystem Manager;
};

} // namespace

TEST_F(ProxySettingsTest, TextForms)
{
    // Back is the text written from the parsed parts: a missing or non-numeric port comes back as
    // 8080, and an empty password leaves out its colon. Of a list by protocol, the first entry
    // counts, without its "http=".
    const struct { std::string_view Text, Server; int Port; std::string_view User, Pass, Back; } Cases[] = {
        {"proxy.local:3128@jean:s3cret", "proxy.local", 3128, "jean", "s3cret", "proxy.local:3128@jean:s3cret"},
        {"proxy.local", "proxy.local", 8080, "", "", "proxy.local:8080"},
        {"srv:abc", "srv", 8080, "", "", "srv:8080"},
        {"http=first:81;https=second:82", "first", 81, "", "", "first:81"},
        {"p:1@solo", "p", 1, "solo", "", "p:1@solo"},
    };
    // One Manager goes through all the rows, so the second row also shows that a text without
    // credentials clears those of the first.
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        Manager.SetAsString(C.Text);
        EXPECT_EQ(Manager.Server(), C.Server);
        EXPECT_EQ(Manager.Port(), C.Port);
        EXPECT_EQ(Manager.UserName(), C.User);
        EXPECT_EQ(Manager.Password(), C.Pass);
        EXPECT_EQ(Manager.AsString(), C.Back);
        EXPECT_TRUE(Manager.Enabled());
    }
}

TEST_F(ProxySettingsTest, CredentialsWithoutColonKeepThePassword)
{
    Manager.SetAsString("p:1@u:old");
    // With an @ but no colon after it, the user changes and the earlier password stays.
    Manager.SetAsString("p:1@nouveau");
    EXPECT_EQ(Manager.UserName(), "nouveau");
    EXPECT_EQ(Manager.Password(), "old");
}

TEST_F(ProxySettingsTest, LocalAddressesAndTimeOuts)
{
    // The one-word host counts as local; the numeric address and the dotted name do not.
    EXPECT_TRUE(TProxyManager::isLocalAddress("http://intranet/app"));
    EXPECT_FALSE(TProxyManager::isLocalAddress("http://192.168.1.5/app"));
    EXPECT_FALSE(TProxyManager::isLocalAddress("www.example.com/x"));
    EXPECT_TRUE(TProxyManager::ApplyToAddress("https://a.b:8443"));
    Manager.SetTimeOut(100);
    Manager.SetTimeOutSec(9);
    // 9 seconds read back as 4500 ms, half of 9000, and 4500 ms in whole seconds is 4.
    EXPECT_EQ(Manager.TimeOut(), 4500);
    EXPECT_EQ(Manager.TimeOutSec(), 4);
}

TEST_F(ProxySettingsTest, DisabledUntilAServerIsWritten)
{
    ASSERT_EQ(CurrentProxyManager(), GlbProxyManagerSystem);
    // Filled beforehand, so the empty Server below proves that a refused call clears it.
    std::string Server = "x", User = "x", Pass = "x";
    std::int32_t Port = 0;
    EXPECT_FALSE(Manager.Enabled());
    EXPECT_FALSE(Manager.getProxyInfos("http://www.example.com/", Server, Port, User, Pass));
    EXPECT_EQ(Server, "");
    Manager.SetServer("proxy.example");
    Manager.SetPort(3128);
    EXPECT_TRUE(Manager.Enabled());
    // A local address gets no proxy even though the manager is enabled by now.
    EXPECT_FALSE(Manager.getProxyInfos("http://intranet/", Server, Port, User, Pass));
    EXPECT_TRUE(Manager.getProxyInfos("http://www.example.com/", Server, Port, User, Pass));
    EXPECT_EQ(Server, "proxy.example");
    EXPECT_EQ(Port, 3128);
}

TEST(ProxyUserSettings, ABoundUserContextFeedsTheUserManager)
{
    TGlbUserContext* User = GlbUserContexts->Add(4242);
    GlbUserContexts->BindThreadContext(User);
    EXPECT_EQ(CurrentProxyManager(), GlbProxyManagerUser);
    User->SetProxyServer("proxy.user");
    User->SetProxyPort(3129);
    User->SetProxyLogin("moi");
    EXPECT_EQ(GlbProxyManagerUser->AsString(), "proxy.user:3129@moi");
    // Writing through the manager ends up in the bound context, as the two reads of User show.
    GlbProxyManagerUser->SetAsString("autre.proxy:81@a:b");
    EXPECT_EQ(User->ProxyServer(), "autre.proxy");
    EXPECT_EQ(User->ProxyPassword(), "b");
    // Unbound before it is freed, so the thread is not left with a context that is gone; the user
    // manager then reads an empty server.
    GlbUserContexts->UnBindThreadContext(User);
    GlbUserContexts->FreeContext(User);
    EXPECT_EQ(CurrentProxyManager(), GlbProxyManagerSystem);
    EXPECT_EQ(GlbProxyManagerUser->Server(), "");
}
