// What the engine sends again, over plain HTTP and TLS, against the stand-in:
// a request of a method that may not go twice, which the server read before
// it closed the kept connection, goes once; one that may goes once more; a
// server that closes its connections after its replies loses no call but,
// at most, the one that showed it.

#include "idhttp.h"

#include "streams.h"

#include "standin.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct TServerKind
{
    const char* Name;
    bool Tls;
};

class HttpResendTest : public testing::TestWithParam<TServerKind>
{
protected:
    static void SetUpTestSuite()
    {
        Folder = new TTempFolder;
        HaveCertificate = MakeTestCertificate(Folder->Path(), Cert, Key);
    }
    static void TearDownTestSuite() { delete std::exchange(Folder, nullptr); }

    void SetUp() override
    {
        if (GetParam().Tls && !HaveCertificate)
            GTEST_SKIP() << "no openssl command";
        Server = GetParam().Tls ? std::make_unique<TStandIn>(Cert, Key) : std::make_unique<TStandIn>();
    }

    std::string Url() const { return Server->Base() + "/app/server/rpc.vexa/xmlrpc/info.configuration"; }
    // The stand-in by host and port, as messages name it.
    std::string Peer() const
    {
        const std::string Base = Server->Base();
        return Base.substr(Base.find("//") + 2);
    }

    // A client that trusts the test certificate.
    std::unique_ptr<TIdCustomHTTP> NewClient()
    {
        auto Client = std::make_unique<TIdCustomHTTP>(nullptr);
        auto* Tls = new TIdSSLIOHandlerSocketOpenSSL(Client.get());
        Tls->SSLOptions().RootCertFile = Cert;
        Client->SetIOHandler(Tls);
        return Client;
    }

    // The reply of a call, or "failed: " and its message.
    static std::string Call(TIdCustomHTTP& Client, const std::string& Url, const char* Method)
    {
        try {
            TStringStream Body("<?xml version=\"1.0\"?><methodCall><methodName>info.configuration</methodName>"
                               "<params/></methodCall>");
            TMemoryStream Out;
            Client.Perform(Method, Url, std::string_view(Method) == "POST" ? &Body : nullptr, &Out);
            return Contents(Out);
        } catch (const EIdException& E) {
            return "failed: " + E.Message();
        }
    }

    int Logged(const char* Verb)
    {
        int Count = 0;
        for (const auto& Entry : Server->Log())
            Count += Entry["verb"] == Verb;
        return Count;
    }

    static std::string Contents(TMemoryStream& S) { return std::string(static_cast<const char*>(S.Memory()), S.Size()); }

    // How the stand-in ends a connection over TLS: no close alert, the
    // alert then the close (as web servers do), the alert then the client's
    // awaited. Over plain HTTP the alert is no part of a connection.
    std::vector<nlohmann::json> Alerts() const
    {
        if (!GetParam().Tls)
            return {false};
        return {false, true, "wait"};
    }

    static inline TTempFolder* Folder = nullptr;
    static inline bool HaveCertificate = false;
    static inline std::string Cert, Key;
    std::unique_ptr<TStandIn> Server;
};

} // namespace

TEST_P(HttpResendTest, APostTheServerReadBeforeClosingIsNotSentAgainAGetIs)
{
    const std::string MayHaveRun = "failed: " + MayHaveRunText(Peer());
    for (const nlohmann::json& Alert : Alerts())
        for (const char* Method : {"POST", "GET"}) {
            SCOPED_TRACE(std::string(Method) + ", alert " + Alert.dump());
            Server->Reset();
            auto Client = NewClient();
            // The first call leaves its connection kept; the server reads the
            // second on it, logs it and closes the connection without a word
            // (over TLS, with or without its close alert).
            EXPECT_NE(Call(*Client, Url(), Method).find("methodResponse"), std::string::npos);
            Server->Inject({{"method", "info.configuration"}, {"kind", "close"}, {"alert", Alert}});
            const std::string Second = Call(*Client, Url(), Method);
            if (std::string_view(Method) == "POST") {
                EXPECT_EQ(Second, MayHaveRun);
                EXPECT_EQ(Logged(Method), 2) << "sent once";
            } else {
                EXPECT_NE(Second.find("methodResponse"), std::string::npos) << Second;
                EXPECT_EQ(Logged(Method), 3) << "sent once more";
            }
            // The next call goes on a new connection.
            EXPECT_NE(Call(*Client, Url(), Method).find("methodResponse"), std::string::npos);
        }
    // Read on a new connection and closed: the POST is not sent again either.
    Server->Reset();
    auto Client = NewClient();
    Server->Inject({{"method", "info.configuration"}, {"kind", "close"}});
    EXPECT_EQ(Call(*Client, Url(), "POST"), MayHaveRun);
    EXPECT_EQ(Logged("POST"), 1);
}

TEST_P(HttpResendTest, AServerClosingAfterEachReplyLosesAtMostOneCallInFifty)
{
    // The stand-in closes each connection after its reply without
    // "Connection: close", at once or a little later, reading nothing more:
    // the next call may go on the connection before its close reaches the
    // client. Twenty-five clients make two calls each. Over TLS the close
    // comes with or without the server's close alert.
    for (const nlohmann::json& Alert : GetParam().Tls ? std::vector<nlohmann::json>{false, true}
                                                      : std::vector<nlohmann::json>{false})
        for (const double After : {0.0, 0.002}) {
            SCOPED_TRACE(std::to_string(After) + ", alert " + Alert.dump());
            Server->Reset();
            Server->Inject({{"kind", "close-idle"}, {"after", After}, {"count", -1}, {"alert", Alert}});
            int Lost = 0;
            for (int Round = 0; Round < 25; ++Round) {
                auto Client = NewClient();
                for (int I = 0; I < 2; ++I) {
                    const std::string Reply = Call(*Client, Url(), "POST");
                    if (Reply.find("methodResponse") != std::string::npos)
                        continue;
                    ++Lost;
                    EXPECT_EQ(Reply, "failed: " + MayHaveRunText(Peer())) << "round " << Round;
                }
            }
            EXPECT_LE(Lost, 1);
            EXPECT_EQ(Logged("POST"), 50 - Lost) << "each call read once, a lost one never";
        }
}

TEST_P(HttpResendTest, ACallTheServerNeverReadIsSentAgainWhateverItsMethod)
{
    // The stand-in answers, then drops the connection, unread, as soon as
    // the next request arrives on it (a server whose keep-alive time-out
    // runs out as the request comes): the request goes again on a new
    // connection, and each call is read once. The server is met anew by
    // each client, back to back and with other calls between. Over TLS the
    // server's close alert, read before the close, is the connection's end
    // and no byte of an answer.
    for (const nlohmann::json& Alert : Alerts())
        for (const char* Method : {"POST", "GET"}) {
            SCOPED_TRACE(std::string(Method) + ", alert " + Alert.dump());
            Server->Reset();
            Server->Inject({{"kind", "close-unread"}, {"count", -1}, {"alert", Alert}});
            int Calls = 0;
            for (int Round = 0; Round < 4; ++Round) {
                auto Client = NewClient();
                for (int I = 0; I < 3; ++I, ++Calls)
                    EXPECT_NE(Call(*Client, Url(), Method).find("methodResponse"), std::string::npos)
                        << "round " << Round << ", call " << I;
            }
            EXPECT_EQ(Logged(Method), Calls) << "each call read once";
        }
}

TEST_P(HttpResendTest, ACallLeftUnreadIsSentAgainWhenTheEndComesAMomentAfterTheAlert)
{
    // Over TLS the server's close alert meets the next call on the kept
    // connection, and its TCP end, a reset with the call unread in it, comes
    // a tenth of a second later. That end is awaited before the client
    // writes anything more (its own alert would reach a server still there):
    // judged at once, open, it would lose the call. Each method meets a
    // server of its own, which no earlier call showed ending its
    // connections.
    if (!GetParam().Tls)
        GTEST_SKIP() << "the close alert is TLS's";
    for (const char* Method : {"POST", "GET"}) {
        SCOPED_TRACE(Method);
        Server = std::make_unique<TStandIn>(Cert, Key);
        Server->Inject({{"kind", "close-unread"}, {"alert", true}, {"pause", 0.1}});
        auto Client = NewClient();
        for (int I = 0; I < 2; ++I)
            EXPECT_NE(Call(*Client, Url(), Method).find("methodResponse"), std::string::npos) << "call " << I;
        EXPECT_EQ(Logged(Method), 2) << "each call read once";
    }
}

TEST_P(HttpResendTest, AChallengesFollowUpTheServerNeverReadIsSentAgain)
{
    // The stand-in asks for credentials and then drops the connection,
    // unread, when the answer to its challenge arrives on it: the answer
    // goes again on a new connection, and each call is carried once.
    for (const char* Offer : {"basic", "digest"}) {
        for (const char* Method : {"POST", "GET"}) {
            SCOPED_TRACE(std::string(Offer) + " " + Method);
            Server->Reset();
            Server->Inject({{"kind", "auth"}, {"offer", {Offer}}, {"close-unread", true}});
            for (int I = 0; I < 3; ++I) {
                auto Client = NewClient();
                Client->SetHTTPOptions(hoInProcessAuth);
                Client->Request().Username = "admin";
                Client->Request().Password = "admin";
                EXPECT_NE(Call(*Client, Url(), Method).find("methodResponse"), std::string::npos) << "call " << I;
            }
            int Carried = 0;
            for (const auto& Entry : Server->Log())
                Carried += Entry["verb"] == Method && Entry["status"] == 200;
            EXPECT_EQ(Carried, 3) << "each call carried once";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, HttpResendTest, testing::Values(TServerKind{"http", false}, TServerKind{"https", true}),
                         [](const testing::TestParamInfo<TServerKind>& Info) { return std::string(Info.param.Name); });

TEST_P(HttpResendTest, AServerEndingAnIdleConnectionLosesNoCall)
{
    // The stand-in ends each kept connection 50 ms after its reply (over
    // TLS with or without its close alert, or awaiting the client's); the
    // next call comes later and goes on a new connection, read once.
    for (const nlohmann::json& Alert : Alerts()) {
        SCOPED_TRACE("alert " + Alert.dump());
        Server->Reset();
        Server->Inject({{"kind", "close-idle"}, {"after", 0.05}, {"count", -1}, {"alert", Alert}});
        auto Client = NewClient();
        for (int I = 0; I < 3; ++I) {
            EXPECT_NE(Call(*Client, Url(), "POST").find("methodResponse"), std::string::npos) << "call " << I;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        EXPECT_EQ(Logged("POST"), 3) << "each call read once";
    }
}

TEST_P(HttpResendTest, AReplyResetPartWaySaysSo)
{
    // Half of the reply, then a TCP reset: the same words over TLS as
    // without, and how much came. The reset throws away what the server's
    // system still held to send (over TLS, often all of it).
    Server->Inject({{"kind", "truncated"}, {"reset", true}});
    auto Client = NewClient();
    const std::string Reply = Call(*Client, Url(), "GET");
    if (Client->ResponseCode() == 0) {
        EXPECT_EQ(Reply, "failed: La connexion à " + Peer() + " a été réinitialisée avant toute réponse.");
    } else {
        EXPECT_EQ(Reply, "failed: La réponse de " + Peer() +
                             " est incomplète : " + std::to_string(Client->BytesReceived()) +
                             " octets reçus, puis la connexion a été réinitialisée.");
    }
}
