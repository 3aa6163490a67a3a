// The engine against real peers started on loopback: Debian's nginx ending
// its kept TLS connections after a short keep-alive time (its close alert,
// then the close), and tinyproxy as a forward proxy and a CONNECT tunnel in
// front of the stand-in. A call the server never read is never lost, as
// libcurl carries it; one it read is never sent twice unless it may go
// twice.

#include "idhttp.h"

#include "streams.h"

#include "realpeers.h"
#include "standin.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

const char* const Path = "/app/server/rpc.vexa/xmlrpc/info.configuration";

// The reply of a call, or "failed: " and its message.
std::string Call(TIdCustomHTTP& Client, const std::string& Url, const char* Method)
{
    try {
        TStringStream Body("<?xml version=\"1.0\"?><methodCall><methodName>info.configuration</methodName>"
                           "<params/></methodCall>");
        TMemoryStream Out;
        Client.Perform(Method, Url, std::string_view(Method) == "POST" ? &Body : nullptr, &Out);
        return std::string(static_cast<const char*>(Out.Memory()), Out.Size());
    } catch (const EIdException& E) {
        return "failed: " + E.Message();
    }
}

bool Carried(const std::string& Reply) { return Reply.find("methodResponse") != std::string::npos; }

int Logged(TStandIn& Server, const char* Verb)
{
    int Count = 0;
    for (const auto& Entry : Server.Log())
        Count += Entry["verb"] == Verb;
    return Count;
}

class HttpRealPeers : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Folder = new TTempFolder;
        HaveCertificate = MakeTestCertificate(Folder->Path(), Cert, Key);
    }
    static void TearDownTestSuite() { delete std::exchange(Folder, nullptr); }

    std::unique_ptr<TIdCustomHTTP> NewClient() const
    {
        auto Client = std::make_unique<TIdCustomHTTP>(nullptr);
        auto* Tls = new TIdSSLIOHandlerSocketOpenSSL(Client.get());
        Tls->SSLOptions().RootCertFile = Cert;
        Client->SetIOHandler(Tls);
        return Client;
    }

    static inline TTempFolder* Folder = nullptr;
    static inline bool HaveCertificate = false;
    static inline std::string Cert, Key;
};

} // namespace

TEST_F(HttpRealPeers, NginxEndingItsKeptConnectionsLosesNoCall)
{
    if (!HaveCertificate)
        GTEST_SKIP() << "no openssl command";
    TStandIn Server;
    // nginx ends a kept connection 100 ms after its last reply with its
    // close alert and the close. The calls come 90 to 110 ms apart, some
    // meeting that end as they go.
    constexpr int KeepAliveMs = 100;
    TNginx Nginx(Cert, Key, Server.HttpPort(), KeepAliveMs);
    if (!Nginx.Started())
        GTEST_SKIP() << "nginx did not start (scripts/deps installs it)";
    auto Client = NewClient();
    int Calls = 0;
    for (int Pause = KeepAliveMs - 10; Pause <= KeepAliveMs + 10; Pause += 2, ++Calls) {
        EXPECT_TRUE(Carried(Call(*Client, Nginx.Base() + Path, "POST"))) << "after " << Pause << " ms";
        std::this_thread::sleep_for(std::chrono::milliseconds(Pause));
    }
    EXPECT_EQ(Logged(Server, "POST"), Calls) << "each call read once";
}

TEST_F(HttpRealPeers, ThroughAProxyNoCallTheServerNeverReadIsLost)
{
    if (!HaveCertificate)
        GTEST_SKIP() << "no openssl command";
    TTinyproxy Proxy;
    if (!Proxy.Started())
        GTEST_SKIP() << "tinyproxy did not start (scripts/deps installs it)";
    // The stand-in answers, then drops the connection, unread, as the next
    // request reaches it (over TLS, after its close alert): a plain request
    // through the proxy, and https through its CONNECT tunnel. The proxy
    // reads the request whether or not the server does: its connection
    // tells nothing of the server's reading.
    for (const bool Tls : {false, true}) {
        SCOPED_TRACE(Tls ? "CONNECT tunnel" : "forward proxy");
        const auto Stand = Tls ? std::make_unique<TStandIn>(Cert, Key) : std::make_unique<TStandIn>();
        TStandIn& Server = *Stand;
        for (const char* Method : {"POST", "GET"}) {
            SCOPED_TRACE(Method);
            Server.Reset();
            Server.Inject({{"kind", "close-unread"}, {"count", -1}, {"alert", Tls}});
            auto Client = NewClient();
            Client->ProxyParams().ProxyServer = "127.0.0.1";
            Client->ProxyParams().ProxyPort = Proxy.Port();
            for (int I = 0; I < 3; ++I)
                EXPECT_TRUE(Carried(Call(*Client, Server.Base() + Path, Method))) << "call " << I;
            EXPECT_EQ(Logged(Server, Method), 3) << "each call read once";
        }
        // A POST the server read and dropped is not sent again.
        Server.Reset();
        Server.Inject({{"kind", "close"}, {"alert", Tls}});
        auto Client = NewClient();
        Client->ProxyParams().ProxyServer = "127.0.0.1";
        Client->ProxyParams().ProxyPort = Proxy.Port();
        EXPECT_EQ(Call(*Client, Server.Base() + Path, "POST"), "failed: " + MayHaveRunText("127.0.0.1"));
        EXPECT_EQ(Logged(Server, "POST"), 1);
    }
}

TEST_F(HttpRealPeers, AProxyGivenAsAnIpv6AddressIsReached)
{
    TTinyproxy Proxy("::1");
    if (!Proxy.Started())
        GTEST_SKIP() << "tinyproxy did not start on ::1";
    TStandIn Server;
    for (const char* Given : {"::1", "[::1]"}) {
        SCOPED_TRACE(Given);
        TIdCustomHTTP Client(nullptr);
        Client.ProxyParams().ProxyServer = Given;
        Client.ProxyParams().ProxyPort = Proxy.Port();
        EXPECT_TRUE(Carried(Call(Client, Server.Base() + Path, "GET")));
    }
    EXPECT_EQ(Logged(Server, "GET"), 2);
}
