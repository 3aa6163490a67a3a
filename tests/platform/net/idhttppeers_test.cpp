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
#include "waiting.h"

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

// A server by host and port, as messages name it.
std::string PeerOf(const TStandIn& Server)
{
    const std::string Base = Server.Base();
    return Base.substr(Base.find("//") + 2);
}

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
        EXPECT_EQ(Call(*Client, Server.Base() + Path, "POST"), "failed: " + MayHaveRunText(PeerOf(Server)));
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

TEST_F(HttpRealPeers, ARefusalThroughNginxSaysWhoAnsweredAndHow)
{
    if (!HaveCertificate)
        GTEST_SKIP() << "no openssl command";
    TStandIn Server;
    // nginx waits a second for the stand-in's answer.
    TNginx Nginx(Cert, Key, Server.HttpPort(), 5000, /*ReadTimeoutMs=*/1000);
    if (!Nginx.Started())
        GTEST_SKIP() << "nginx did not start (scripts/deps installs it)";
    const struct
    {
        const char* Name;
        nlohmann::json Fault;
        const char* Method;
        std::string Path;
        std::string Says;
    } Cases[] = {
        {"the server's own page",
         {{"kind", "http-status"},
          {"status", 500},
          {"body", "<html><head><title>Panne du service</title></head><body><h1>Panne</h1></body></html>"},
          {"headers", {{"Content-Type", "text/html"}}}},
         "POST",
         Path,
         "Le serveur 127.0.0.1 (nginx) a répondu 500 Internal Server Error (« Panne du service »)."},
        {"nginx's own page", nullptr, "GET", "/maintenance",
         "Le serveur 127.0.0.1 (nginx) a répondu 503 Service Temporarily Unavailable."},
        {"a POST past nginx's read time-out",
         {{"kind", "delay"}, {"seconds", 2}},
         "POST",
         Path,
         "La passerelle 127.0.0.1 (nginx) a répondu 504 Gateway Time-out : le serveur derrière elle n'a pas répondu à "
         "temps ; le serveur a pu exécuter la requête, qui n'est pas renvoyée."},
        {"a GET past it",
         {{"kind", "delay"}, {"seconds", 2}},
         "GET",
         Path,
         "La passerelle 127.0.0.1 (nginx) a répondu 504 Gateway Time-out : le serveur derrière elle n'a pas répondu à "
         "temps."},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        Server.Reset();
        if (!C.Fault.is_null())
            Server.Inject(C.Fault);
        auto Client = NewClient();
        EXPECT_EQ(Call(*Client, Nginx.Base() + C.Path, C.Method), "failed: " + C.Says);
        EXPECT_EQ(Logged(Server, C.Method), C.Fault.is_null() ? 0 : 1) << "sent once";
    }
    // A server that hangs: its system takes the POST, which it carries out
    // once it runs again.
    Server.Reset();
    auto Client = NewClient();
    Server.Freeze();
    const std::string Frozen = Call(*Client, Nginx.Base() + Path, "POST");
    Server.Thaw();
    EXPECT_EQ(Frozen, "failed: La passerelle 127.0.0.1 (nginx) a répondu 504 Gateway Time-out : le serveur derrière "
                      "elle n'a pas répondu à temps ; le serveur a pu exécuter la requête, qui n'est pas renvoyée.");
    EXPECT_TRUE(WaitUntil([&] { return Logged(Server, "POST") == 1; })) << "carried out once";
    // A server stopped: nginx cannot reach it.
    Server.Stop();
    EXPECT_EQ(Call(*Client, Nginx.Base() + Path, "POST"),
              "failed: La passerelle 127.0.0.1 (nginx) a répondu 502 Bad Gateway : le serveur derrière elle n'a pas "
              "donné de réponse valable.");
}

TEST_F(HttpRealPeers, AProxyRefusingTheCredentialsIsTheAnswer)
{
    if (!HaveCertificate)
        GTEST_SKIP() << "no openssl command";
    TTinyproxy Proxy("127.0.0.1", "dupont", "s3cret");
    if (!Proxy.Started())
        GTEST_SKIP() << "tinyproxy did not start (scripts/deps installs it)";
    // The proxy answers without the credentials (407), or with wrong ones
    // (401), and resets the connection, as it never read the POST's body:
    // what it answered is the failure, over the forward road and through
    // CONNECT. On the forward road its 401 is its own, relayed from no
    // server (no Via header names it).
    const std::string Proxied =
        "127.0.0.1:" + std::to_string(Proxy.Port()) + " (tinyproxy/" + TTinyproxy::Version() + ")";
    for (const bool Tls : {false, true}) {
        const auto Stand = Tls ? std::make_unique<TStandIn>(Cert, Key) : std::make_unique<TStandIn>();
        for (const char* Password : {"", "faux", "s3cret"})
            for (const char* Method : {"POST", "GET"}) {
                SCOPED_TRACE(std::string(Tls ? "CONNECT, " : "forward, ") + Method + ", password \"" + Password + "\"");
                Stand->Reset();
                auto Client = NewClient();
                Client->ProxyParams().ProxyServer = "127.0.0.1";
                Client->ProxyParams().ProxyPort = Proxy.Port();
                if (*Password) {
                    Client->ProxyParams().ProxyUsername = "dupont";
                    Client->ProxyParams().ProxyPassword = Password;
                }
                const std::string Reply = Call(*Client, Stand->Base() + Path, Method);
                if (std::string_view(Password) == "s3cret") {
                    EXPECT_TRUE(Carried(Reply)) << Reply;
                    EXPECT_EQ(Logged(*Stand, Method), 1);
                    continue;
                }
                if (!*Password)
                    EXPECT_EQ(Reply, "failed: Le proxy " + Proxied + " a répondu 407 Proxy Authentication Required.");
                else
                    EXPECT_EQ(Reply, "failed: Le proxy " + Proxied + " a répondu 401 Unauthorized.");
                EXPECT_EQ(Logged(*Stand, Method), 0);
            }
    }
}

TEST_F(HttpRealPeers, AProxyNothingListensForIsNamed)
{
    TStandIn Server;
    const int Port = FreeLoopbackPort();
    TIdCustomHTTP Client(nullptr);
    Client.ProxyParams().ProxyServer = "127.0.0.1";
    Client.ProxyParams().ProxyPort = Port;
    EXPECT_EQ(Call(Client, Server.Base() + Path, "POST"), "failed: Impossible de joindre le proxy 127.0.0.1:" +
                                                              std::to_string(Port) + " : la connexion a été refusée.");
    EXPECT_EQ(Logged(Server, "POST"), 0);
}

TEST_F(HttpRealPeers, AProxysOwnRefusalNamesTheProxyARelayedOneTheServer)
{
    TTinyproxy Proxy;
    if (!Proxy.Started())
        GTEST_SKIP() << "tinyproxy did not start (scripts/deps installs it)";
    const std::string Proxied =
        "127.0.0.1:" + std::to_string(Proxy.Port()) + " (tinyproxy/" + TTinyproxy::Version() + ")";
    TStandIn Server;
    TIdCustomHTTP Client(nullptr);
    Client.ProxyParams().ProxyServer = "127.0.0.1";
    Client.ProxyParams().ProxyPort = Proxy.Port();
    // Servers the proxy cannot reach, a name that does not resolve and a
    // port nothing listens on, over the forward road and through CONNECT:
    // the proxy answers itself, and no server ever did.
    const std::string Unreached[] = {"http://example.invalid/x", "https://example.invalid/x",
                                     "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/x"};
    for (const std::string& Url : Unreached) {
        SCOPED_TRACE(Url);
        EXPECT_EQ(Call(Client, Url, "GET"), "failed: Le proxy " + Proxied + " a répondu 500 Unable to connect.");
    }
    // The server's own refusal, relayed (the proxy names itself in Via).
    Server.Inject({{"kind", "http-status"},
                   {"status", 500},
                   {"body", "<html><head><title>Panne du service</title></head></html>"},
                   {"headers", {{"Content-Type", "text/html"}}}});
    EXPECT_EQ(Call(Client, Server.Base() + Path, "POST"),
              "failed: Le serveur 127.0.0.1 (BrontelStandIn/1.0) a répondu 500 Internal Server Error (« Panne du "
              "service »).");
    EXPECT_EQ(Logged(Server, "POST"), 1);
}
