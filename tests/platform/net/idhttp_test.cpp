#include "idhttp.h"

#include "encoding.h"
#include "streams.h"

#include "loopback.h"
#include "standin.h"
#include "waiting.h"

#include <gtest/gtest.h>

#include <curl/curl.h>
#include <openssl/evp.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::int64_t MiB = 1024 * 1024;
// What a child may take beyond the body it keeps: the client, libcurl's
// buffers, the pages of code the request runs for the first time.
constexpr std::int64_t Margin = 32 * MiB;

class HttpReplyTest : public testing::Test
{
protected:
    static void SetUpTestSuite() { Server = new TStandIn(); }
    static void TearDownTestSuite() { delete std::exchange(Server, nullptr); }
    void SetUp() override { Server->Reset(); }

    static std::string Url() { return Server->Base() + "/app/server/rpc.vexa/xmlrpc/info.configuration"; }
    // The stand-in by host and port, as messages name it.
    static std::string Peer() { return Server->Base().substr(7); }
    static void Fault(nlohmann::json F)
    {
        F["method"] = "info.configuration";
        Server->Inject(F);
    }

    static inline TStandIn* Server = nullptr;
};

// The message a GET fails with; "" when it succeeds.
std::string GetFailure(TIdCustomHTTP& Client, const std::string& Url, TStream* Out = nullptr)
{
    try {
        if (Out)
            Client.Get(Url, Out);
        else
            (void)Client.Get(Url);
        return "";
    } catch (const EIdException& E) {
        return E.Message();
    }
}

// Text with each "{peer}" as the server's host and port.
std::string AtPeer(std::string Text, const std::string& Peer)
{
    for (std::size_t At = Text.find("{peer}"); At != std::string::npos; At = Text.find("{peer}", At + Peer.size()))
        Text.replace(At, 6, Peer);
    return Text;
}

// A loopback listener answering each request with the next of its answers
// (the last one again once they are spent), then closing the connection, or
// with HoldOpen keeping it until the client closes it.
class TOneAnswerServer
{
public:
    explicit TOneAnswerServer(std::string Answer, bool HoldOpen = false)
        : TOneAnswerServer(std::vector<std::string>{std::move(Answer)}, HoldOpen)
    {
    }
    // With OneConnection the answers go out on the first connection, one for
    // each request read on it, as a server that keeps its connections does.
    explicit TOneAnswerServer(std::vector<std::string> Answers, bool HoldOpen = false, bool OneConnection = false)
        : FAnswers(std::move(Answers)), FHoldOpen(HoldOpen), FOneConnection(OneConnection), FListener(8),
          FThread([this] { Run(); })
    {
    }
    ~TOneAnswerServer()
    {
        FListener.Shutdown();
        FThread.join();
    }
    std::string Url() const { return "http://" + FListener.Address() + "/x"; }
    std::string Peer() const { return FListener.Address(); }

private:
    void Run()
    {
        for (;;) {
            const int C = FListener.Accept();
            if (C < 0)
                return;
            bool Open = true;
            do {
                Open = ReadRequest(C);
                const std::string& Answer = FAnswers[std::min(FServed++, FAnswers.size() - 1)];
                send(C, Answer.data(), Answer.size(), MSG_NOSIGNAL);
            } while (FOneConnection && Open && FServed < FAnswers.size());
            // The client's close ends the wait, or the listener's read
            // time-out.
            char Buf[4096];
            while (FHoldOpen && recv(C, Buf, sizeof Buf, 0) > 0) {
            }
            close(C);
        }
    }

    // Reads up to the end of a request's headers; false when the client
    // closed first.
    static bool ReadRequest(int C)
    {
        std::string Request;
        char Buf[4096];
        while (Request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t N = recv(C, Buf, sizeof Buf, 0);
            if (N <= 0)
                return false;
            Request.append(Buf, static_cast<std::size_t>(N));
        }
        return true;
    }

    std::vector<std::string> FAnswers;
    bool FHoldOpen;
    bool FOneConnection;
    std::size_t FServed = 0;
    TLoopbackListener FListener;
    std::thread FThread;
};

} // namespace

TEST_F(HttpReplyTest, ABodyAnnouncedPastTheBoundIsRefusedBeforeItsBytes)
{
    for (const std::int64_t Length : {std::int64_t(2) << 30, MaxReplyBytes + 1}) {
        SCOPED_TRACE(Length);
        Fault({{"kind", "huge-body"}, {"length", Length}});
        const TChildRun Run = RunInChild([] {
            TIdCustomHTTP Client(nullptr);
            TMemoryStream Out;
            const std::string Failure = GetFailure(Client, Url(), &Out);
            return Failure + "|" + std::to_string(Client.BytesReceived()) + "|" + std::to_string(Out.Size());
        });
        ASSERT_TRUE(Run.Finished);
        EXPECT_EQ(Run.Text, ReplyTooLargeText(Peer()) + "|0|0");
        ASSERT_GE(Run.PeakGrowth, 0) << "the system gives no peak memory";
        EXPECT_LT(Run.PeakGrowth, Margin);
    }
}

TEST_F(HttpReplyTest, AReplyTakenWholeIsHeldOnce)
{
    // The text a call's reply becomes is the body itself, whatever its
    // size up to the bound, announced within a block of the bound or at it:
    // the process holds it once, and what it takes to read it is gone by
    // then.
    for (const std::int64_t Length : {std::int64_t(100) << 20, MaxReplyBytes}) {
        SCOPED_TRACE(Length);
        Fault({{"kind", "huge-body"}, {"length", Length}});
        const TChildRun Run = RunInChild([] {
            TIdCustomHTTP Client(nullptr);
            TStringStream Body("{}");
            return std::to_string(Client.Post(Url(), &Body).size());
        });
        ASSERT_TRUE(Run.Finished);
        EXPECT_EQ(Run.Text, std::to_string(Length));
        ASSERT_GE(Run.PeakGrowth, 0) << "the system gives no peak memory";
        if (!AddressSanitized) {
            EXPECT_LT(Run.PeakGrowth, Length + Length / 4);
        }
    }
}

TEST_F(HttpReplyTest, AnEndlessChunkedBodyStopsAtTheBound)
{
    Fault({{"kind", "endless-body"}});
    const TChildRun Run = RunInChild([] {
        TIdCustomHTTP Client(nullptr);
        const std::string Failure = GetFailure(Client, Url());
        const std::int64_t Kept = Client.BytesReceived();
        const bool AtTheBound = Kept <= MaxReplyBytes && Kept > MaxReplyBytes - MiB;
        // The connection the refused reply left is not used again.
        const bool Next = Client.Get(Url()).find("methodResponse") != std::string::npos;
        return Failure + (AtTheBound ? "|at the bound" : "|" + std::to_string(Kept)) + (Next ? "|next" : "");
    });
    ASSERT_TRUE(Run.Finished);
    EXPECT_EQ(Run.Text, ReplyTooLargeText(Peer()) + "|at the bound|next");
    ASSERT_GE(Run.PeakGrowth, 0) << "the system gives no peak memory";
    if (!AddressSanitized) {
        EXPECT_LT(Run.PeakGrowth, MaxReplyBytes + Margin);
    }
}

TEST_F(HttpReplyTest, RepliesThatAreNotHttpSaySo)
{
    std::mt19937 Random(99);
    std::string Noise(200, '\0');
    for (char& C : Noise)
        C = static_cast<char>(Random());
    const std::string NotHttp = "La réponse de " + Peer() + " n'est pas du HTTP.";
    const struct { std::string Payload, Failure;
    } Cases[] = {
        {Noise, NotHttp},
        {"<html><body>Bonjour</body></html>", NotHttp},
        {"SSH-2.0-OpenSSH_9.2\r\n", NotHttp},
        {std::string("\0\0\0\x04\0\0\0\0", 8), NotHttp},
        {"HTTP/1.1 2OO OK\r\nContent-Length: 0\r\n\r\n", NotHttp},
        {"HTTP/1.1 200 OK\r\nContent-Length: douze\r\n\r\n", NotHttp},
        // What the client's own text already says.
        {"", "La connexion à " + Peer() + " s'est terminée avant toute réponse."},
        {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc",
         "La réponse de " + Peer() + " est incomplète : 3 octets reçus sur 10."},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Payload);
        if (C.Payload.empty())
            Fault({{"kind", "close"}});
        else
            Fault({{"kind", "raw"}, {"payload", StandInBase64(C.Payload)}});
        TIdCustomHTTP Client(nullptr);
        EXPECT_EQ(GetFailure(Client, Url()), C.Failure);
        EXPECT_NE(Client.Get(Url()).find("methodResponse"), std::string::npos);
    }
}

TEST_F(HttpReplyTest, HeadersPastTheirBoundAreRefused)
{
    TIdCustomHTTP Client(nullptr);
    TIdCookieManager Cookies(nullptr);
    Client.SetCookieManager(&Cookies);
    Fault({{"kind", "many-headers"}, {"lines", 20000}});
    EXPECT_EQ(GetFailure(Client, Url()), "Les en-têtes de la réponse de " + Peer() + " dépassent 256 Kio.");
    EXPECT_TRUE(Cookies.Cookies().empty()) << "nothing of a refused reply is kept";
    // Many, within the bound: the reply is read, and its first cookies
    // taken up to the bound of one reply.
    Fault({{"kind", "many-headers"}, {"lines", 2000}});
    EXPECT_EQ(GetFailure(Client, Url()), "");
    EXPECT_EQ(Cookies.Cookies().size(), static_cast<std::size_t>(MaxCookiesPerReply));
}

TEST(HttpReplyBound, OnlyABodyThatWillComeCountsAgainstTheBound)
{
    // A HEAD reply announces the body a GET would get; 204 and 304 replies
    // carry none.
    const std::string Huge = "Content-Length: 3000000000\r\n\r\n";
    {
        TOneAnswerServer Server("HTTP/1.1 200 OK\r\n" + Huge);
        TIdCustomHTTP Client(nullptr);
        EXPECT_NO_THROW(Client.Head(Server.Url()));
        EXPECT_EQ(Client.ResponseCode(), 200);
    }
    {
        TOneAnswerServer Server("HTTP/1.1 304 Not Modified\r\n" + Huge);
        TIdCustomHTTP Client(nullptr);
        EXPECT_EQ(Client.Get(Server.Url(), {304}), "");
    }
    {
        TOneAnswerServer Server("HTTP/1.1 500 Erreur\r\n" + Huge);
        TIdCustomHTTP Client(nullptr);
        EXPECT_EQ(GetFailure(Client, Server.Url()), ReplyTooLargeText(Server.Peer()));
    }
    // The length is read as the engine reads it: its digits, whatever follows.
    for (const char* Length : {"99999999999999999999999", "2147483648\xF3\xFA", "268435457 octets"}) {
        SCOPED_TRACE(Length);
        TOneAnswerServer Server(std::string("HTTP/1.1 200 OK\r\nContent-Length: ") + Length + "\r\n\r\nxxxx");
        TIdCustomHTTP Client(nullptr);
        EXPECT_EQ(GetFailure(Client, Server.Url()), ReplyTooLargeText(Server.Peer()));
    }
}

TEST(HttpReplyBound, ABodyWithinTheBoundArrivesWhole)
{
    // More than one of the blocks a body is kept in, announced and not.
    std::string Body(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t I = 0; I < Body.size(); ++I)
        Body[I] = static_cast<char>('a' + I % 26);
    std::string Chunked;
    for (std::size_t At = 0; At < Body.size(); At += 70000) {
        const std::string Part = Body.substr(At, 70000);
        char Size[16];
        std::snprintf(Size, sizeof Size, "%zx\r\n", Part.size());
        Chunked += Size + Part + "\r\n";
    }
    const std::string Answers[] = {
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(Body.size()) + "\r\n\r\n" + Body,
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + Chunked + "0\r\n\r\n",
        "HTTP/1.0 200 OK\r\n\r\n" + Body,
    };
    for (const std::string& Answer : Answers) {
        SCOPED_TRACE(Answer.substr(0, 40));
        TOneAnswerServer Server(Answer);
        TIdCustomHTTP Client(nullptr);
        TMemoryStream Out;
        Client.Get(Server.Url(), &Out);
        ASSERT_EQ(Out.Size(), static_cast<std::int64_t>(Body.size()));
        EXPECT_EQ(std::string(static_cast<const char*>(Out.Memory()), Body.size()), Body);
    }
}

TEST(HttpReplies, ABrokenReplySaysWhatBrokeAndOnlyACloseIsGraceful)
{
    const std::string Chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string Graceful = "La connexion à {peer} s'est terminée avant toute réponse.";
    const struct
    {
        std::string Answer;
        bool HoldOpen;
        std::string Failure;
    } Cases[] = {
        // The server keeps the connection: libcurl's reading of the framing
        // is the fault, its words after ours.
        {Chunked + "zz\r\nabc\r\n0\r\n\r\n", true,
         "La réponse de {peer} est mal formée : Illegal or missing hexadecimal sequence in chunked-encoding."},
        {Chunked + "100000000000000000\r\nabc", true,
         "La réponse de {peer} est mal formée : Too long hexadecimal number in chunked-encoding."},
        {Chunked + "3\r\nabcdef\r\n0\r\n\r\n", true,
         "La réponse de {peer} est mal formée : Malformed encoding found in chunked-encoding."},
        {"HTTP/1.1 200 OK\r\nX-Long: " + std::string(300 * 1024, 'a') + "\r\nContent-Length: 2\r\n\r\nok", true,
         "Les en-têtes de la réponse de {peer} contiennent une ligne de plus de 100 Kio."},
        // The server closes before the reply is whole: still the graceful
        // close callers know, in words that say the reply is cut.
        {Chunked + "10\r\nabc", false, "La réponse de {peer} est incomplète : 3 octets reçus avant la fermeture."},
        {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", false,
         "La réponse de {peer} est incomplète : 3 octets reçus sur 10."},
        {"", false, Graceful},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Answer.substr(0, 80));
        TOneAnswerServer Server(C.Answer, C.HoldOpen);
        TIdCustomHTTP Client(nullptr);
        TMemoryStream Out;
        try {
            Client.Get(Server.Url(), &Out);
            ADD_FAILURE() << "no error";
        } catch (const EIdConnClosedGracefully& E) {
            EXPECT_TRUE(C.Failure == Graceful || C.Failure.find("incomplète") != std::string::npos) << E.Message();
            EXPECT_EQ(E.Message(), AtPeer(C.Failure, Server.Peer()));
        } catch (const EIdException& E) {
            EXPECT_EQ(E.Message(), AtPeer(C.Failure, Server.Peer()));
        }
    }
}

TEST(HttpReplies, AFoldedFirstHeaderIsNoContinuationOfAnEarlierReply)
{
    // A client's second request on its kept connection: the reply's first
    // header line is folded, as if it went on with a header of the first
    // reply (whose memory the engine has freed by then). One connection for
    // both: a server that closed after the first reply could still be
    // closing when the second request goes, which then meets the close.
    TOneAnswerServer Server(std::vector<std::string>{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Last: 1\r\n\r\nok",
                                                     "HTTP/1.1 302 Found\r\n   Location: /ailleurs\r\nContent-Length: 0\r\n\r\n"},
                            /*HoldOpen=*/false, /*OneConnection=*/true);
    TIdCustomHTTP Client(nullptr);
    EXPECT_EQ(Client.Get(Server.Url()), "ok");
    EXPECT_EQ(GetFailure(Client, Server.Url()), "La réponse de " + Server.Peer() + " n'est pas du HTTP.");
}

TEST(HttpCookies, ACookieSetAgainReplacesItsNameDomainAndPath)
{
    struct TCase
    {
        std::vector<std::string> SetCookies;  // from host h.example, for a request to /a/b
        std::string Kept;                     // name=value@path, oldest first
    };
    const TCase Cases[] = {
        {{"a=1", "b=2"}, "a=1@/a b=2@/a"},
        {{"a=1", "b=2", "a=3"}, "b=2@/a a=3@/a"},
        {{"a=1", "a=2; Path=/"}, "a=1@/a a=2@/"},
        {{"a=1", "b=2", "a=; Max-Age=0"}, "b=2@/a"},
        {{"a=1", "a=; Expires=Thu, 01 Jan 1970 00:00:01 GMT", "a=4"}, "a=4@/a"},
        {{"a=1", "a=2; Domain=example"}, "a=1@/a"},  // a public suffix: refused
        {{"a=1; Max-Age=9223372036854775807", "b=2; Max-Age=99999999999999999999999"}, "a=1@/a b=2@/a"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Kept);
        TIdCookieManager Cookies(nullptr);
        for (const std::string& Line : C.SetCookies)
            Cookies.AddServerCookie(Line, "h.example", "/a/b", false);
        std::string Kept;
        for (const TIdCookie& K : Cookies.Cookies())
            Kept += (Kept.empty() ? "" : " ") + K.CookieName + "=" + K.Value + "@" + K.Path;
        EXPECT_EQ(Kept, C.Kept);
    }
    // Many names, each set twice: one of each is kept, in the order of their last setting.
    TIdCookieManager Cookies(nullptr);
    for (int Round = 0; Round < 2; ++Round)
        for (int I = 0; I < 20000; ++I)
            Cookies.AddServerCookie("c" + std::to_string(I) + "=" + std::to_string(Round), "h.example", "/", false);
    ASSERT_EQ(Cookies.Cookies().size(), 20000u);
    EXPECT_EQ(Cookies.Cookies().front().CookieName + Cookies.Cookies().front().Value, "c01");
    Cookies.Clear();
    Cookies.AddServerCookie("c0=2", "h.example", "/", false);
    EXPECT_EQ(Cookies.CookieHeader("h.example", "/", false), "c0=2");
}

TEST(HttpCookies, ADomainHoldsOnlyForTheHostsItMayName)
{
    // Host sets the cookie; it goes to the hosts of SentTo and to none of
    // NotSentTo. An IP address names itself only; a public suffix is no
    // domain of its own; a domain matches at a dot.
    struct TCase
    {
        const char* Host;
        std::string SetCookie;
        bool Kept;
        std::vector<const char*> SentTo, NotSentTo;
    };
    const TCase Cases[] = {
        {"127.0.0.1", "a=1; Domain=0.1", false, {}, {"127.0.0.1", "127.1.0.1"}},
        {"127.0.0.1", "a=1; Domain=0.0.1", false, {}, {"127.0.0.1", "10.0.0.1"}},
        {"127.0.0.1", "a=1; Domain=127.0.0.1", true, {"127.0.0.1"}, {"127.1.0.1", "x.127.0.0.1"}},
        {"127.0.0.1", "a=1; Domain=.127.0.0.1", true, {"127.0.0.1"}, {"x.127.0.0.1"}},
        {"127.0.0.1", "a=1", true, {"127.0.0.1"}, {"127.1.0.1"}},
        {"127.1", "a=1; Domain=1", false, {}, {"127.1"}},
        {"[::1]", "a=1; Domain=1]", false, {}, {"[::1]"}},
        {"[::1]", "a=1; Domain=::1", true, {"[::1]"}, {"[::2]"}},
        {"a.example.com", "a=1; Domain=com", false, {}, {"a.example.com", "victim.other.com"}},
        {"a.example.com", "a=1; Domain=.COM", false, {}, {"victim.other.com"}},
        {"a.example.com", "a=1; Domain=example.com", true, {"a.example.com", "b.example.com", "example.com"},
         {"badexample.com", "example.com.evil.org", "com"}},
        {"a.example.com", "a=1; Domain=ample.com", false, {}, {"ample.com", "a.example.com"}},
        {"a.example.com", "a=1; Domain=other.com", false, {}, {"other.com", "a.example.com"}},
        {"a.b.co.uk", "a=1; Domain=co.uk", false, {}, {"a.b.co.uk", "victim.co.uk"}},
        {"a.b.co.uk", "a=1; Domain=b.co.uk", true, {"a.b.co.uk", "c.b.co.uk"}, {"victim.co.uk"}},
        {"x.github.io", "a=1; Domain=github.io", false, {}, {"x.github.io", "victim.github.io"}},
        {"github.io", "a=1; Domain=github.io", true, {"github.io"}, {"victim.github.io"}},
        {"localhost", "a=1; Domain=localhost", true, {"localhost"}, {"a.localhost"}},
        {"a.localhost", "a=1; Domain=localhost", false, {}, {"localhost", "b.localhost"}},
        // The last Domain attribute decides.
        {"a.example.com", "a=1; Domain=com; Domain=example.com", true, {"b.example.com"}, {"other.com"}},
        {"a.example.com", "a=1; Domain=example.com; Domain=com", false, {}, {"a.example.com"}},
        {"a.example.com", "a=1; Domain=" + std::string(300, 'x') + ".example.com", false, {}, {"a.example.com"}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Host + (" " + C.SetCookie.substr(0, 60)));
        TIdCookieManager Cookies(nullptr);
        Cookies.AddServerCookie(C.SetCookie, C.Host, "/", false);
        EXPECT_EQ(Cookies.Cookies().size(), C.Kept ? 1u : 0u);
        for (const char* Host : C.SentTo)
            EXPECT_EQ(Cookies.CookieHeader(Host, "/", false), "a=1") << Host;
        for (const char* Host : C.NotSentTo)
            EXPECT_EQ(Cookies.CookieHeader(Host, "/", false), "") << Host;
    }
    // A cookie handed in whole as a domain cookie of an address still
    // matches that address only.
    TIdCookieManager Cookies(nullptr);
    TIdCookie Cookie;
    Cookie.CookieName = "a";
    Cookie.Value = "1";
    Cookie.Domain = "0.1";
    Cookie.Path = "/";
    Cookie.HostOnly = false;
    Cookies.AddCookie(Cookie);
    EXPECT_EQ(Cookies.CookieHeader("127.1.0.1", "/", false), "");
}

namespace {

// The state of the client's end of a loopback connection, as the system
// sees it: "ESTABLISHED", "CLOSE_WAIT", ... ("" once it is gone), and the
// bytes waiting unread in it.
struct TClientEnd
{
    std::string State;
    long Unread = 0;
};

TClientEnd ClientEnd(int ClientPort, int ServerPort)
{
    static const char* const States[] = {"",          "ESTABLISHED", "SYN_SENT",   "SYN_RECV", "FIN_WAIT1", "FIN_WAIT2",
                                         "TIME_WAIT", "CLOSE",       "CLOSE_WAIT", "LAST_ACK", "LISTEN",    "CLOSING"};
    char Local[32], Remote[32];
    std::snprintf(Local, sizeof Local, "0100007F:%04X", ClientPort);
    std::snprintf(Remote, sizeof Remote, "0100007F:%04X", ServerPort);
    std::ifstream Table("/proc/net/tcp");
    std::string Line;
    while (std::getline(Table, Line)) {
        std::istringstream Fields(Line);
        std::string Slot, L, R, State, Queues;
        Fields >> Slot >> L >> R >> State >> Queues;
        if (L != Local || R != Remote)
            continue;
        const int Code = std::stoi(State, nullptr, 16);
        TClientEnd End;
        End.State = Code > 0 && Code < 12 ? States[Code] : State;
        End.Unread = std::stol(Queues.substr(Queues.find(':') + 1), nullptr, 16);
        return End;
    }
    return {};
}

// A loopback HTTP/1.1 server that keeps connections alive and does with
// each request what the script says; "reply N" answers request N. Each
// connection is served on a thread of its own.
class TScriptedServer
{
public:
    enum TAction {
        saAnswer,             // and the connection waits for the next request
        saAnswerThenClose,    // the connection then closed in order
        saAnswerThenReset,    // ... reset
        saAnswerThenJunk,     // ... with bytes no request asked for, then closed
        saAnswerThenStale,    // ... with a whole reply no request asked for, left open
        saHangUp,             // the request read, the connection closed without an answer
        saCutShort,           // ... with the first bytes of an answer
    };

    explicit TScriptedServer(std::vector<TAction> Script)
        : FScript(std::move(Script)), FListener(8), FThread([this] { Run(); })
    {
    }
    ~TScriptedServer()
    {
        FGo = 1 << 30;
        FListener.Shutdown();
        FThread.join();
        for (std::thread& T : FServing)
            T.join();
    }
    std::string Url() const { return "http://" + FListener.Address() + "/x"; }
    std::string Peer() const { return FListener.Address(); }
    int Requests() const { return FRequests; }
    int Connections() const { return FConnections; }

    // Lets the server end what request N began (the close, the reset, the
    // unasked bytes come while the client is idle), and waits until that
    // reached the client's end of the connection.
    bool WaitSettled(int N)
    {
        FGo = N;
        if (!WaitUntil([&] { return FSettled >= N; }))
            return false;
        const TAction Done = FScript[static_cast<std::size_t>(N - 1)];
        return WaitUntil([&] {
            const TClientEnd End = ClientEnd(FClientPort, FListener.Port());
            switch (Done) {
            case saAnswerThenClose:
            case saAnswerThenJunk:
            case saHangUp:
            case saCutShort: return End.State == "CLOSE_WAIT" || End.State.empty();
            case saAnswerThenReset: return End.State.empty() || End.State == "CLOSE";
            case saAnswerThenStale: return End.Unread > 0;
            case saAnswer: return true;
            }
            return true;
        });
    }

private:
    static std::string Reply(std::string_view Body)
    {
        return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(Body.size()) + "\r\n\r\n" + std::string(Body);
    }

    void Run()
    {
        for (;;) {
            const int C = FListener.Accept();
            if (C < 0)
                return;
            ++FConnections;
            sockaddr_in Peer{};
            socklen_t Len = sizeof Peer;
            getpeername(C, reinterpret_cast<sockaddr*>(&Peer), &Len);
            FClientPort = ntohs(Peer.sin_port);
            FServing.emplace_back([this, C] { Serve(C); });
        }
    }

    void Serve(int C)
    {
        for (;;) {
            std::string Request;
            char Buf[4096];
            while (Request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t N = recv(C, Buf, sizeof Buf, 0);
                if (N <= 0) {
                    close(C);
                    return;
                }
                Request.append(Buf, static_cast<std::size_t>(N));
            }
            const int N = ++FRequests;
            const TAction Action = FScript[std::min(static_cast<std::size_t>(N), FScript.size()) - 1];
            if (Action == saCutShort) {
                send(C, "HTTP/1.1 2", 10, MSG_NOSIGNAL);
            } else if (Action != saHangUp) {
                const std::string Answer = Reply("reply " + std::to_string(N));
                send(C, Answer.data(), Answer.size(), MSG_NOSIGNAL);
            }
            if (Action != saAnswer && Action != saHangUp && Action != saCutShort)
                WaitUntil([&] { return FGo >= N; }, std::chrono::hours(1));
            bool Open = false;
            switch (Action) {
            case saAnswer:
                Open = true;
                break;
            case saAnswerThenReset: {
                const linger Now{1, 0};
                setsockopt(C, SOL_SOCKET, SO_LINGER, &Now, sizeof Now);
                break;
            }
            case saAnswerThenJunk:
                send(C, "JUNKJUNK", 8, MSG_NOSIGNAL);
                break;
            case saAnswerThenStale: {
                const std::string Stale = Reply("stale");
                send(C, Stale.data(), Stale.size(), MSG_NOSIGNAL);
                Open = true;
                break;
            }
            case saAnswerThenClose:
            case saHangUp:
            case saCutShort:
                break;
            }
            if (!Open)
                close(C);
            ++FSettled;
            if (!Open)
                return;
        }
    }

    std::vector<TAction> FScript;
    std::atomic<int> FRequests{0};
    std::atomic<int> FConnections{0};
    std::atomic<int> FSettled{0};
    std::atomic<int> FGo{0};
    std::atomic<int> FClientPort{0};
    TLoopbackListener FListener;
    std::vector<std::thread> FServing;  // touched by FThread alone until it ends
    std::thread FThread;
};

// The body of a POST's reply; the failure's message instead when it fails.
std::string PostOutcome(TIdCustomHTTP& Client, const std::string& Url)
{
    try {
        TStringStream Body("donnees");
        return Client.Post(Url, &Body);
    } catch (const EIdException& E) {
        return "failed: " + E.Message();
    }
}

} // namespace

TEST(HttpKeptConnections, AConnectionThePeerEndedIsReplacedBeforeTheRequest)
{
    using S = TScriptedServer;
    const struct { const char* Name; S::TAction First; int Connections; } Cases[] = {
        {"kept open", S::saAnswer, 1},
        {"closed", S::saAnswerThenClose, 2},
        {"reset", S::saAnswerThenReset, 2},
        {"unasked bytes, then closed", S::saAnswerThenJunk, 2},
        {"an unasked reply, left open", S::saAnswerThenStale, 2},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TScriptedServer Server({C.First, S::saAnswer});
        TIdCustomHTTP Client(nullptr);
        EXPECT_EQ(PostOutcome(Client, Server.Url()), "reply 1");
        ASSERT_TRUE(Server.WaitSettled(1));
        EXPECT_EQ(PostOutcome(Client, Server.Url()), "reply 2");
        EXPECT_EQ(Server.Requests(), 2);
        EXPECT_EQ(Server.Connections(), C.Connections);
    }
}

TEST(HttpKeptConnections, AnEndedConnectionMarksTheServerItBelongsTo)
{
    // A ends its connection soon after its reply; B keeps its own. The end
    // of A's is found as the client next calls B: A is the server that ends
    // its connections, and B's later POSTs keep going on its kept one.
    using S = TScriptedServer;
    TScriptedServer A({S::saAnswerThenClose, S::saAnswer});
    TScriptedServer B({S::saAnswer});
    TIdCustomHTTP Client(nullptr);
    EXPECT_EQ(PostOutcome(Client, A.Url()), "reply 1");
    EXPECT_EQ(PostOutcome(Client, B.Url()), "reply 1");
    ASSERT_TRUE(A.WaitSettled(1));
    // Found there, the end drops every kept connection: B's next POST
    // opens one, which the later ones keep.
    for (int I = 2; I <= 4; ++I)
        EXPECT_EQ(PostOutcome(Client, B.Url()), "reply " + std::to_string(I));
    EXPECT_EQ(B.Connections(), 2);
    // A, known now to end its connections, gets each POST on a new
    // connection, though it keeps the one of its second reply.
    EXPECT_EQ(PostOutcome(Client, A.Url()), "reply 2");
    EXPECT_EQ(PostOutcome(Client, A.Url()), "reply 3");
    EXPECT_EQ(A.Connections(), 3);
}

TEST(HttpKeptConnections, AServerInUseStaysKnownAmongManyThatEndTheirConnections)
{
    // A ends its connection after its first reply, then keeps them. A
    // hundred other servers, each ending its connection after its reply,
    // are met one after the other, A called twice between each (the first
    // call finds the other's connection ended, marks it and drops the kept
    // ones): A stays known as a server that ends its connections, and its
    // second POST goes on a new connection too, however many others were
    // marked since.
    using S = TScriptedServer;
    constexpr int Others = 100;
    std::vector<S::TAction> Script(2 * Others + 2, S::saAnswer);
    Script.front() = S::saAnswerThenClose;
    TScriptedServer A(Script);
    TIdCustomHTTP Client(nullptr);
    EXPECT_EQ(PostOutcome(Client, A.Url()), "reply 1");
    ASSERT_TRUE(A.WaitSettled(1));
    EXPECT_EQ(PostOutcome(Client, A.Url()), "reply 2");
    for (int I = 0; I < Others; ++I) {
        TScriptedServer Other({S::saAnswerThenClose});
        EXPECT_EQ(PostOutcome(Client, Other.Url()), "reply 1");
        ASSERT_TRUE(Other.WaitSettled(1));
        EXPECT_EQ(PostOutcome(Client, A.Url()), "reply " + std::to_string(2 * I + 3)) << I;
        EXPECT_EQ(PostOutcome(Client, A.Url()), "reply " + std::to_string(2 * I + 4)) << I;
    }
    EXPECT_EQ(A.Connections(), 2 * Others + 2) << "every POST to it on a new connection";
}

TEST(HttpKeptConnections, ARequestIsNeverSentAgainFromANewConnectionNorAfterAByteOfItsAnswer)
{
    // The server reads the request and closes: on a new connection without
    // an answer, or on a kept one after the first bytes of an answer (no
    // whole status line). The POST fails saying the server may have carried
    // it out.
    using S = TScriptedServer;
    const struct { const char* Name; std::vector<S::TAction> Script; } Cases[] = {
        {"new connection", {S::saHangUp, S::saAnswer}},
        {"kept connection, an answer begun", {S::saAnswer, S::saCutShort, S::saAnswer}},
        {"new connection, an answer begun", {S::saCutShort, S::saAnswer}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TScriptedServer Server(C.Script);
        TIdCustomHTTP Client(nullptr);
        if (C.Script.front() == S::saAnswer) {
            EXPECT_EQ(PostOutcome(Client, Server.Url()), "reply 1");
        }
        const int Before = Server.Requests();
        EXPECT_EQ(PostOutcome(Client, Server.Url()), "failed: " + MayHaveRunText(Server.Peer()));
        ASSERT_TRUE(Server.WaitSettled(Before + 1));
        EXPECT_EQ(Server.Requests(), Before + 1) << "sent once";
        // The next call is a new request, on a new connection.
        EXPECT_EQ(PostOutcome(Client, Server.Url()), "reply " + std::to_string(Before + 2));
        EXPECT_EQ(Server.Connections(), 2);
    }
}

TEST(HttpKeptConnections, AServerStartedAgainOnItsPortAnswersTheNextCall)
{
    for (const bool CalledWhileDown : {false, true}) {
        SCOPED_TRACE(CalledWhileDown ? "a call while it is down" : "no call while it is down");
        TStandIn Server;
        const std::string Url = Server.Base() + "/app/server/rpc.vexa/xmlrpc/info.configuration";
        TIdCustomHTTP Client(nullptr);
        EXPECT_NE(PostOutcome(Client, Url).find("methodResponse"), std::string::npos);
        Server.Kill();
        if (CalledWhileDown) {
            EXPECT_EQ(PostOutcome(Client, Url), "failed: Impossible de joindre le serveur " + Server.Base().substr(7) +
                                                    " : la connexion a été refusée.");
        }
        ASSERT_TRUE(Server.Restart());
        EXPECT_NE(PostOutcome(Client, Url).find("methodResponse"), std::string::npos);
        EXPECT_EQ(Server.Log().size(), 1u) << "the new server sees the call";
    }
}

TEST(HttpAddresses, AnAddressThatCannotBeAskedIsSaidSoWithoutEmptyBrackets)
{
    const std::string Invalid = InvalidAddressText();
    const struct { std::string Url, Failure;
    } Cases[] = {
        {"", Invalid},
        {"x y", Invalid},
        {"ftp://127.0.0.1/x", Invalid},
        {"http://127.0.0.1:" + std::string(10000, '9') + "/x", Invalid},
        // The host as libcurl reads it, one to three slashes after the scheme.
        {"http:///x", "Impossible de joindre le serveur x:80 : son nom ne correspond à aucune adresse."},
        {"http:/x/y", "Impossible de joindre le serveur x:80 : son nom ne correspond à aucune adresse."},
        {"http:////x", Invalid},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Url.substr(0, 40));
        TIdCustomHTTP Client(nullptr);
        const std::string Failure = GetFailure(Client, C.Url);
        EXPECT_EQ(Failure, C.Failure);
        EXPECT_FALSE(Failure.ends_with("()") || Failure.ends_with("().")) << Failure;
    }
}

namespace {

using TAnswer = TRecordingHttpServer::TAnswer;

// The value of a header in a request's head; "" without it.
std::string HeaderOf(const std::string& Head, std::string_view Name)
{
    for (std::size_t At = Head.find("\r\n"); At != std::string::npos; At = Head.find("\r\n", At + 2)) {
        const std::size_t Colon = Head.find(':', At + 2);
        const std::size_t Eol = Head.find("\r\n", At + 2);
        if (Colon == std::string::npos || Colon > Eol)
            continue;
        std::string N = Head.substr(At + 2, Colon - At - 2);
        if (N.size() == Name.size() && std::equal(N.begin(), N.end(), Name.begin(), [](char A, char B) {
                return std::tolower(static_cast<unsigned char>(A)) == std::tolower(static_cast<unsigned char>(B));
            }))
            return Head.substr(Colon + 2, Eol - Colon - 2);
    }
    return "";
}

const std::string Challenge = "WWW-Authenticate: Basic realm=\"r\"\r\n";

} // namespace

TEST(HttpRedirects, CredentialsGoOnlyToTheOriginTheyWereGivenFor)
{
    // The first host sets a cookie and sends the client elsewhere, where a
    // request without credentials is answered 401 Basic: another loopback
    // address, another port of the same address, or the first server
    // itself. Cookies keep their own rules, by host.
    const auto Guarded = [](const std::string& Head, int) {
        return TAnswer{HeaderOf(Head, "Authorization").empty()
                           ? TRecordingHttpServer::Reply("401 Unauthorized", Challenge, "non")
                           : TRecordingHttpServer::Reply("200 OK", "", "ici")};
    };
    const struct { const char* Name; const char* Host; bool SameOrigin, SameHost; } Cases[] = {
        {"another address", "127.0.0.2", false, false},
        {"another port", "127.0.0.1", false, true},
        {"the same origin", "127.0.0.1", true, true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TRecordingHttpServer Elsewhere(Guarded, C.Host);
        std::string Moved = (C.SameOrigin ? "" : Elsewhere.Base()) + "/moved.xml";
        TRecordingHttpServer First([&](const std::string& Head, int I) {
            if (Head.starts_with("GET /doc.xml "))
                return TAnswer{TRecordingHttpServer::Reply(
                    "302 Found", "Set-Cookie: sid=S3cret\r\nLocation: " + Moved + "\r\n", "")};
            return Guarded(Head, I);
        });
        TIdCustomHTTP Client(nullptr);
        TIdCookieManager Cookies(nullptr);
        Client.SetCookieManager(&Cookies);
        Client.SetHandleRedirects(true);
        Client.SetHTTPOptions(hoInProcessAuth);
        Client.Request().Username = "admin";
        Client.Request().Password = "S3cretPw";
        Client.Request().CustomHeaders = {{"X-Trace", "1"}};
        const std::string Failure = GetFailure(Client, First.Base() + "/doc.xml");
        const std::vector<std::string> Heads = C.SameOrigin ? First.Heads() : Elsewhere.Heads();
        if (C.SameOrigin) {
            EXPECT_EQ(Failure, "");
            ASSERT_EQ(Heads.size(), 3u);
            EXPECT_EQ(HeaderOf(Heads[2], "Authorization"), "Basic YWRtaW46UzNjcmV0UHc=");
            EXPECT_EQ(HeaderOf(Heads[2], "Cookie"), "sid=S3cret");
            continue;
        }
        EXPECT_EQ(Failure, "Le serveur " + std::string(C.Host) + " a répondu 401 Unauthorized (« non »).");
        ASSERT_EQ(Heads.size(), 1u) << "no retry with the first host's credentials";
        EXPECT_EQ(HeaderOf(Heads[0], "Authorization"), "");
        EXPECT_EQ(HeaderOf(Heads[0], "Cookie"), C.SameHost ? "sid=S3cret" : "");
        EXPECT_EQ(HeaderOf(Heads[0], "X-Trace"), "1") << "the caller's other headers still go";
    }
    // The caller's own Authorization header stays with its origin too.
    TRecordingHttpServer Elsewhere(Guarded, "127.0.0.2");
    TRecordingHttpServer First([&](const std::string& Head, int I) {
        if (Head.starts_with("GET /doc.xml "))
            return TAnswer{TRecordingHttpServer::Reply("302 Found", "Location: " + Elsewhere.Base() + "/\r\n", "")};
        return Guarded(Head, I);
    });
    TIdCustomHTTP Client(nullptr);
    Client.SetHandleRedirects(true);
    Client.Request().CustomHeaders = {{"Authorization", "Bearer S3cret"}};
    EXPECT_EQ(GetFailure(Client, First.Base() + "/doc.xml"),
              "Le serveur 127.0.0.2 a répondu 401 Unauthorized (« non »).");
    EXPECT_EQ(HeaderOf(First.Heads().front(), "Authorization"), "Bearer S3cret");
    ASSERT_EQ(Elsewhere.Heads().size(), 1u);
    EXPECT_EQ(HeaderOf(Elsewhere.Heads().front(), "Authorization"), "");
}

TEST(HttpRedirects, ACookieForAnAddressStaysWithThatAddress)
{
    // 127.0.0.1 sets cookies for "0.1" (refused) and for itself (its own),
    // then sends the client to 127.1.0.1, which gets neither.
    TRecordingHttpServer Other([](const std::string&, int) {
        return TAnswer{TRecordingHttpServer::Reply("200 OK", "", "ailleurs")};
    }, "127.1.0.1");
    TRecordingHttpServer First([&](const std::string& Head, int) {
        if (Head.starts_with("GET /doc.xml "))
            return TAnswer{TRecordingHttpServer::Reply(
                "302 Found",
                "Set-Cookie: wide=1; Domain=0.1\r\nSet-Cookie: own=2; Domain=127.0.0.1\r\nLocation: " + Other.Base() +
                    "/\r\n",
                "")};
        return TAnswer{TRecordingHttpServer::Reply("200 OK", "", "ici")};
    });
    TIdCustomHTTP Client(nullptr);
    TIdCookieManager Cookies(nullptr);
    Client.SetCookieManager(&Cookies);
    Client.SetHandleRedirects(true);
    EXPECT_EQ(Client.Get(First.Base() + "/doc.xml"), "ailleurs");
    ASSERT_EQ(Other.Heads().size(), 1u);
    EXPECT_EQ(HeaderOf(Other.Heads()[0], "Cookie"), "");
    EXPECT_EQ(Client.Get(First.Base() + "/page.xml"), "ici");
    EXPECT_EQ(HeaderOf(First.Heads().back(), "Cookie"), "own=2");
}

TEST_F(HttpReplyTest, EachChallengeIsAnsweredWithTheSchemeItOffers)
{
    // The stand-in asks for credentials with the schemes of Offer and lets
    // in only a request that answers one of them: Digest checked as RFC
    // 7616 computes it. Basic goes only where Basic is offered.
    const struct
    {
        std::vector<std::string> Offer;
        const char* Algorithm;
        const char* Qop;
        bool OneHeader;
        const char* Scheme;
    } Cases[] = {
        {{"digest"}, "MD5", "auth", false, "Digest"},
        {{"digest"}, "SHA-256", "auth", false, "Digest"},
        {{"digest"}, "MD5", "", false, "Digest"},
        {{"digest"}, "SHA-256", "", false, "Digest"},
        {{"basic"}, "MD5", "auth", false, "Basic"},
        {{"basic", "digest"}, "SHA-256", "auth", false, "Digest"},
        {{"digest", "basic"}, "MD5", "auth", false, "Digest"},
        {{"basic", "digest"}, "MD5", "auth", true, "Digest"},
    };
    for (const auto& C : Cases) {
        for (const bool Post : {false, true}) {
            SCOPED_TRACE(nlohmann::json(C.Offer).dump() + " " + C.Algorithm + " qop=" + C.Qop +
                         (C.OneHeader ? " one header" : "") + (Post ? " POST" : " GET"));
            Server->Reset();
            Fault({{"kind", "auth"}, {"offer", C.Offer}, {"algorithm", C.Algorithm}, {"qop", C.Qop},
                   {"one-header", C.OneHeader}, {"password", "S3cret#Pw"}});
            TIdCustomHTTP Client(nullptr);
            Client.SetHTTPOptions(hoInProcessAuth);
            Client.Request().Username = "admin";
            Client.Request().Password = "S3cret#Pw";
            std::string Reply;
            if (Post) {
                TStringStream Body("{}");
                Reply = Client.Post(Url(), &Body);
            } else {
                Reply = Client.Get(Url());
            }
            EXPECT_NE(Reply.find("methodResponse"), std::string::npos);
            const nlohmann::json Log = Server->Log();
            ASSERT_EQ(Log.size(), 2u);
            EXPECT_FALSE(HasLoggedHeader(Log[0], "Authorization")) << "nothing before the server asks";
            EXPECT_EQ(Log[0]["status"], 401);
            EXPECT_TRUE(LoggedHeader(Log[1], "Authorization").starts_with(C.Scheme + std::string(" ")))
                << LoggedHeader(Log[1], "Authorization");
            EXPECT_EQ(Log[1]["status"], 200);
        }
    }
    // A wrong password: the Digest-only server is asked with Digest alone,
    // and the failure is its refusal.
    for (const char* Offer : {"digest", "basic"}) {
        SCOPED_TRACE(Offer);
        Server->Reset();
        Fault({{"kind", "auth"}, {"offer", {Offer}}, {"password", "S3cret#Pw"}});
        TIdCustomHTTP Client(nullptr);
        Client.SetHTTPOptions(hoInProcessAuth);
        Client.Request().Username = "admin";
        Client.Request().Password = "faux";
        EXPECT_EQ(GetFailure(Client, Url()), "Le serveur 127.0.0.1 (BrontelStandIn/1.0) a répondu 401 Unauthorized "
                                             "(« Authentification requise »).");
        EXPECT_EQ(Client.ResponseCode(), 401);
        const nlohmann::json Log = Server->Log();
        ASSERT_EQ(Log.size(), 2u);
        const std::string Scheme = std::string(Offer) == "digest" ? "Digest " : "Basic ";
        EXPECT_TRUE(LoggedHeader(Log[1], "Authorization").starts_with(Scheme));
    }
    // A scheme the client does not speak, or no credentials in-process:
    // the 401 is the answer, no credentials go.
    Server->Reset();
    Fault({{"kind", "http-status"}, {"status", 401}, {"count", 2}, {"headers", {{"WWW-Authenticate", "Negotiate"}}}});
    for (const unsigned Options : {unsigned(hoInProcessAuth), 0u}) {
        TIdCustomHTTP Client(nullptr);
        Client.SetHTTPOptions(Options);
        Client.Request().Username = "admin";
        Client.Request().Password = "S3cret#Pw";
        EXPECT_EQ(GetFailure(Client, Url()), "Le serveur 127.0.0.1 (BrontelStandIn/1.0) a répondu 401 Unauthorized.");
    }
    for (const nlohmann::json& Entry : Server->Log())
        EXPECT_FALSE(HasLoggedHeader(Entry, "Authorization"));
}

TEST(HttpRedirects, CredentialsGoAgainToTheSameOriginWhenItAsksAgain)
{
    // The document asks for credentials, then sends the client to another
    // page of the same origin, which asks again; with Basic and with Digest.
    for (const std::string Challenge : {"Basic realm=\"r\"", "Digest realm=\"r\", nonce=\"6f1e\", qop=\"auth\""}) {
        SCOPED_TRACE(Challenge);
        const std::string Scheme = Challenge.substr(0, Challenge.find(' ') + 1);
        TRecordingHttpServer Server([&](const std::string& Head, int) {
            if (!HeaderOf(Head, "Authorization").starts_with(Scheme))
                return TAnswer{
                    TRecordingHttpServer::Reply("401 Unauthorized", "WWW-Authenticate: " + Challenge + "\r\n", "non")};
            if (Head.starts_with("GET /doc.xml "))
                return TAnswer{TRecordingHttpServer::Reply("302 Found", "Location: /moved.xml\r\n", "")};
            return TAnswer{TRecordingHttpServer::Reply("200 OK", "", "ici")};
        });
        TIdCustomHTTP Client(nullptr);
        Client.SetHandleRedirects(true);
        Client.SetHTTPOptions(hoInProcessAuth);
        Client.Request().Username = "admin";
        Client.Request().Password = "S3cretPw";
        EXPECT_EQ(GetFailure(Client, Server.Base() + "/doc.xml"), "");
        const std::vector<std::string> Heads = Server.Heads();
        EXPECT_EQ(HeaderOf(Heads[0], "Authorization"), "");
        EXPECT_TRUE(HeaderOf(Heads[1], "Authorization").starts_with(Scheme));
        EXPECT_TRUE(Heads[2].starts_with("GET /moved.xml "));
        if (Scheme == "Digest ") {
            // The nonce the origin gave answers the redirect's request at
            // once, the count going on, as libcurl does.
            ASSERT_EQ(Heads.size(), 3u);
            EXPECT_NE(HeaderOf(Heads[2], "Authorization").find("nc=00000002"), std::string::npos) << Heads[2];
            continue;
        }
        ASSERT_EQ(Heads.size(), 4u);
        EXPECT_EQ(HeaderOf(Heads[2], "Authorization"), "");
        EXPECT_TRUE(HeaderOf(Heads[3], "Authorization").starts_with(Scheme)) << Heads[3];
    }
}

namespace {

// A loopback listener that answers one request with Head, then the bytes of
// Slow one at a time, Interval apart, then Tail, and holds the connection
// until the client closes it.
class TTrickleServer
{
public:
    TTrickleServer(std::string Head, std::string Slow, std::chrono::milliseconds Interval, std::string Tail)
        : FListener(8), FThread([=, this] { Run(Head, Slow, Interval, Tail); })
    {
    }
    ~TTrickleServer()
    {
        FListener.Shutdown();
        FThread.join();
    }
    std::string Url() const { return "http://" + FListener.Address() + "/x"; }
    std::string Peer() const { return FListener.Address(); }

private:
    void Run(const std::string& Head, const std::string& Slow, std::chrono::milliseconds Interval,
             const std::string& Tail)
    {
        const int C = FListener.Accept();
        if (C < 0)
            return;
        std::string Request;
        char Buf[4096];
        while (Request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t N = recv(C, Buf, sizeof Buf, 0);
            if (N <= 0)
                break;
            Request.append(Buf, static_cast<std::size_t>(N));
        }
        send(C, Head.data(), Head.size(), MSG_NOSIGNAL);
        for (const char Byte : Slow) {
            std::this_thread::sleep_for(Interval);
            if (send(C, &Byte, 1, MSG_NOSIGNAL) != 1)
                break;
        }
        send(C, Tail.data(), Tail.size(), MSG_NOSIGNAL);
        while (recv(C, Buf, sizeof Buf, 0) > 0) {
        }
        close(C);
    }

    TLoopbackListener FListener;
    std::thread FThread;
};

} // namespace

TEST(HttpMessages, ARefusalsPageIsSummarisedOnlyAsTextWithoutControls)
{
    const auto Refusal = [](const std::string& Status, const std::string& Headers, const std::string& Body) {
        return "HTTP/1.1 " + Status + "\r\n" + Headers + "Content-Length: " + std::to_string(Body.size()) +
               "\r\nConnection: close\r\n\r\n" + Body;
    };
    const std::string Png = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10", 20) + "<title>x</title>";
    const struct
    {
        const char* Name;
        std::string Answer, Says;
    } Cases[] = {
        {"control bytes in the title",
         Refusal("404 Not Found", "Content-Type: text/html\r\n",
                 std::string("<html><title>Page") + '\0' + " introu\x01vable\x1b[2J\x7f &#1;!</title></html>"),
         "Le serveur 127.0.0.1 a répondu 404 Not Found (« Page introu vable [2J ! »)."},
        {"an image", Refusal("404 Not Found", "Content-Type: image/png\r\n", Png),
         "Le serveur 127.0.0.1 a répondu 404 Not Found."},
        {"bytes of no type named", Refusal("404 Not Found", "", Png), "Le serveur 127.0.0.1 a répondu 404 Not Found."},
        {"a stream", Refusal("500 Erreur", "Content-Type: application/octet-stream\r\n", "panne\ncomplète"),
         "Le serveur 127.0.0.1 a répondu 500 Erreur."},
        {"JSON", Refusal("500 Erreur", "Content-Type: application/problem+json\r\n", "{\"title\":\n\"panne\"}"),
         "Le serveur 127.0.0.1 a répondu 500 Erreur (« {\"title\": »)."},
        {"text of no type named", Refusal("503 Busy", "", "Revenez\tplus tard.\r\n"),
         "Le serveur 127.0.0.1 a répondu 503 Busy (« Revenez plus tard »)."},
        {"control bytes in the status line and the server's name",
         Refusal("500 Panne\x01 grave", "Server: ngi\x02nx/1.2\r\nContent-Type: text/plain\r\n", ""),
         "Le serveur 127.0.0.1 (ngi nx/1.2) a répondu 500 Panne grave."},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TOneAnswerServer Server(C.Answer);
        TIdCustomHTTP Client(nullptr);
        EXPECT_EQ(GetFailure(Client, Server.Url()), C.Says);
    }
}

TEST_F(HttpReplyTest, AResetAfterTheRequestSaysWhetherTheServerMayHaveCarriedItOut)
{
    // The stand-in reads the request, then resets the connection: the POST
    // may have run, the GET says only the reset; neither goes again, and
    // the number the callers test is the reset's.
    for (const char* Method : {"POST", "GET"}) {
        SCOPED_TRACE(Method);
        Server->Reset();
        Fault({{"kind", "reset"}});
        TIdCustomHTTP Client(nullptr);
        try {
            TStringStream Body("{}");
            TMemoryStream Out;
            Client.Perform(Method, Url(), std::string_view(Method) == "POST" ? &Body : nullptr, &Out);
            ADD_FAILURE() << "no error";
        } catch (const EIdSocketError& E) {
            EXPECT_EQ(E.LastError(), 10054);
            EXPECT_EQ(E.Message(), std::string_view(Method) == "POST"
                                       ? "La connexion à " + Peer() +
                                             " a été réinitialisée avant toute réponse : le serveur a pu exécuter la "
                                             "requête, qui n'est pas renvoyée."
                                       : "La connexion à " + Peer() + " a été réinitialisée avant toute réponse.");
        }
        EXPECT_EQ(Server->Log().size(), 1u);
    }
}

TEST(HttpMessages, TheReadTimeOutIsOneOfSilence)
{
    // Bytes come in well inside the time-out but make up nothing libcurl
    // hands on for a long while: one header line, a chunk's size line.
    using namespace std::chrono_literals;
    const struct { const char* Name; std::string Head, Slow, Tail; } Cases[] = {
        {"a header line", "HTTP/1.1 200 OK\r\nX-Lent: ", std::string(30, 'a'), "\r\nContent-Length: 2\r\n\r\nok"},
        {"a chunk size line", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2;ext=", std::string(30, 'b'),
         "\r\nok\r\n0\r\n\r\n"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TTrickleServer Server(C.Head, C.Slow, 40ms, C.Tail);
        TIdCustomHTTP Client(nullptr);
        Client.SetReadTimeout(400);
        const auto Start = std::chrono::steady_clock::now();
        EXPECT_EQ(GetFailure(Client, Server.Url()), "");
        EXPECT_GT(std::chrono::steady_clock::now() - Start, 800ms) << "the trickle outlasted the time-out";
    }
    // Silence after the reply began.
    TTrickleServer Server("HTTP/1.1 200 OK\r\nX-Lent: ", "a", 1500ms, "\r\nContent-Length: 0\r\n\r\n");
    TIdCustomHTTP Client(nullptr);
    Client.SetReadTimeout(300);
    EXPECT_EQ(GetFailure(Client, Server.Url()), "La réponse de " + Server.Peer() +
                                                    " est incomplète : 0 octets reçus, puis plus rien dans le délai "
                                                    "imparti.");
}

TEST(HttpMessages, AStalledHandshakeSaysSo)
{
    // The connection is made (the system accepts it into the listener's
    // queue) and nothing answers the TLS greeting.
    TLoopbackListener Silent(8);
    TIdCustomHTTP Client(nullptr);
    Client.SetConnectTimeout(500);
    try {
        Client.Get("https://" + Silent.Address() + "/x");
        ADD_FAILURE() << "no error";
    } catch (const EIdConnectTimeout& E) {
        EXPECT_EQ(E.Message(), "Délai dépassé pendant la négociation TLS avec " + Silent.Address() + ".");
    }
    // A connection that is not made still says so.
    TFullBacklog Full;
    if (Full.Full()) {
        try {
            Client.Get("https://127.0.0.1:" + std::to_string(Full.Port()) + "/x");
            ADD_FAILURE() << "no error";
        } catch (const EIdConnectTimeout& E) {
            EXPECT_EQ(E.Message(), "Impossible de joindre le serveur 127.0.0.1:" + std::to_string(Full.Port()) +
                                       " : délai de connexion dépassé.");
        }
    }
}

TEST(HttpKeptConnections, ARequestAKeptConnectionDroppedGoesOnceMoreOnlyWhenItMayGoTwice)
{
    // The server reads the request on the kept connection and closes it
    // without a byte of answer. A request whose method may go twice goes
    // once more on a new connection; dropped again, it fails. Any other
    // (POST, MERGE) is not sent again: the server may have carried it out.
    using S = TScriptedServer;
    const auto Outcome = [](TIdCustomHTTP& Client, const char* Method, const std::string& Url) -> std::string {
        try {
            TStringStream Body("donnees");
            TMemoryStream Out;
            Client.Perform(Method, Url, std::string_view(Method) == "POST" || std::string_view(Method) == "MERGE"
                                             ? static_cast<TStream*>(&Body)
                                             : nullptr,
                           &Out);
            return "ok " + std::to_string(Client.ResponseCode());
        } catch (const EIdException& E) {
            return "failed: " + E.Message();
        }
    };
    for (const char* Method : {"GET", "HEAD", "PUT", "DELETE", "OPTIONS", "TRACE", "POST", "MERGE"}) {
        SCOPED_TRACE(Method);
        const bool Twice = std::string_view(Method) != "POST" && std::string_view(Method) != "MERGE";
        for (const int Drops : {1, 2}) {
            std::vector<S::TAction> Script{S::saAnswer};
            Script.insert(Script.end(), static_cast<std::size_t>(Drops), S::saHangUp);
            Script.push_back(S::saAnswer);
            TScriptedServer Server(Script);
            TIdCustomHTTP Client(nullptr);
            EXPECT_EQ(Outcome(Client, Method, Server.Url()), "ok 200");
            if (Twice) {
                EXPECT_EQ(Outcome(Client, Method, Server.Url()),
                          Drops == 1 ? "ok 200" : "failed: " + EndedUnansweredText(Server.Peer()));
                EXPECT_EQ(Server.Requests(), 3) << "sent twice";
                EXPECT_EQ(Server.Connections(), 2);
                continue;
            }
            EXPECT_EQ(Outcome(Client, Method, Server.Url()), "failed: " + MayHaveRunText(Server.Peer()));
            ASSERT_TRUE(Server.WaitSettled(2));
            EXPECT_EQ(Server.Requests(), 2) << "sent once";
            EXPECT_EQ(Server.Connections(), 1);
            if (Drops == 1) {
                // The next call is a new request, on a new connection.
                EXPECT_EQ(Outcome(Client, Method, Server.Url()), "ok 200");
                EXPECT_EQ(Server.Requests(), 3);
                EXPECT_EQ(Server.Connections(), 2);
            }
        }
    }
}

TEST(HttpKeptConnections, TwoCallsBackToBackSurviveAServerThatClosesAfterEachReply)
{
    // The server closes each connection right after its reply, without
    // "Connection: close", or a little later: the second call may go on
    // the connection before its close reaches the client. The server's
    // system then resets the connection, the request unread in it or
    // reaching it after the close, or its close comes before the request
    // reached it: the POST, never read, goes again on a new connection. The
    // server, now known to close so soon, gets its later POSTs on new
    // connections, from every client. No call is lost, each read once.
    for (const int LateMicroseconds : {0, 300, 1500}) {
        SCOPED_TRACE(LateMicroseconds);
        TRecordingHttpServer Server([&](const std::string&, int I) {
            return TRecordingHttpServer::TAnswer{
                TRecordingHttpServer::Reply("200 OK", "", "reply " + std::to_string(I)), true,
                std::chrono::microseconds(LateMicroseconds)};
        });
        int Succeeded = 0;
        int Lost = 0;
        for (int Round = 0; Round < 50; ++Round) {
            TIdCustomHTTP Client(nullptr);
            const std::string First = PostOutcome(Client, Server.Base() + "/login");
            const std::string Second = PostOutcome(Client, Server.Base() + "/context");
            Succeeded += First.starts_with("reply ") && Second.starts_with("reply ");
            EXPECT_TRUE(First.starts_with("reply ")) << "round " << Round << ": " << First;
            if (!Second.starts_with("reply ")) {
                ++Lost;
                EXPECT_EQ(Second, "failed: " + MayHaveRunText(Server.Base().substr(7))) << "round " << Round;
            }
        }
        EXPECT_EQ(Lost, 0);
        EXPECT_EQ(Succeeded, 50 - Lost);
        EXPECT_EQ(Server.Heads().size(), 100u - static_cast<std::size_t>(Lost)) << "each call was read once";
    }
}

TEST(HttpKeptConnections, CallsAndRedirectsSurviveAServerThatClosesUnannounced)
{
    // A server closing its connection after each reply without
    // "Connection: close": the next request may go on the connection before
    // its close reaches the client. The close comes a little late, so that
    // the race is met in most rounds rather than in a few.
    TRecordingHttpServer Server([](const std::string& Head, int) {
        const std::chrono::microseconds Late(1500);
        if (Head.starts_with("POST /kept "))
            return TAnswer{TRecordingHttpServer::Reply("307 Temporary Redirect", "Location: /moved\r\n", ""), true,
                           Late};
        if (Head.find(" /moved ") == std::string::npos)
            return TAnswer{TRecordingHttpServer::Reply("302 Found", "Location: /moved\r\n", ""), true, Late};
        return TAnswer{TRecordingHttpServer::Reply("200 OK", "", "arrive"), true, Late};
    });
    const auto Post = [&](TIdCustomHTTP& Client, const char* Path = "/x") {
        TStringStream Body("donnees");
        return Client.Post(Server.Base() + Path, &Body);
    };
    TIdCustomHTTP Client(nullptr);
    Client.SetHandleRedirects(true);
    int Failures = 0;
    for (int Round = 0; Round < 50 && Failures < 3; ++Round) {
        try {
            // A new client's POST redirected as a GET, the redirect's close
            // met by its follow-up.
            TIdCustomHTTP Fresh(nullptr);
            Fresh.SetHandleRedirects(true);
            EXPECT_EQ(Post(Fresh), "arrive");
            // A new client's POST redirected as a POST: its follow-up goes
            // on a new connection, never meeting the close.
            TIdCustomHTTP Kept(nullptr);
            Kept.SetHandleRedirects(true);
            EXPECT_EQ(Post(Kept, "/kept"), "arrive");
            // Back to back on one client: a GET, a GET redirected, a POST
            // redirected.
            EXPECT_EQ(Client.Get(Server.Base() + "/moved"), "arrive");
            EXPECT_EQ(Client.Get(Server.Base() + "/x"), "arrive");
            EXPECT_EQ(Post(Client), "arrive");
        } catch (const EIdException& E) {
            ADD_FAILURE() << "round " << Round << ": " << E.Message();
            ++Failures;
        }
    }
    int Posts = 0;
    for (const std::string& Head : Server.Heads())
        Posts += Head.starts_with("POST /moved ");
    EXPECT_EQ(Posts, 50) << "each redirected POST went once";
}

TEST(HttpKeptConnections, ARedirectsFollowUpThatMayNotGoTwiceTakesANewConnection)
{
    // The server keeps its connections: only the follow-up's method decides.
    const struct { const char* Method; const char* Status; int Connections; } Cases[] = {
        {"POST", "307 Temporary Redirect", 2},
        {"POST", "308 Permanent Redirect", 2},
        {"MERGE", "307 Temporary Redirect", 2},
        {"POST", "302 Found", 1},  // followed as a GET
        {"POST", "303 See Other", 1},
        {"PUT", "307 Temporary Redirect", 1},
        {"GET", "301 Moved Permanently", 1},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::string(C.Method) + " " + C.Status);
        TRecordingHttpServer Server([&](const std::string& Head, int) {
            if (Head.find(" /from ") != std::string::npos)
                return TAnswer{TRecordingHttpServer::Reply(C.Status, "Location: /to\r\n", ""), false, {}};
            return TAnswer{TRecordingHttpServer::Reply("200 OK", "", "arrive"), false, {}};
        });
        TIdCustomHTTP Client(nullptr);
        Client.SetHandleRedirects(true);
        TStringStream Body("donnees");
        TMemoryStream Out;
        const bool WithBody = std::string_view(C.Method) != "GET";
        Client.Perform(C.Method, Server.Base() + "/from", WithBody ? &Body : nullptr, &Out);
        EXPECT_EQ(Client.ResponseCode(), 200);
        EXPECT_EQ(Server.Heads().size(), 2u);
        EXPECT_EQ(Server.Connections(), C.Connections);
    }
}

TEST(HttpReplies, OddRepliesSayWhatIsWrong)
{
    const struct { const char* Name; std::string Answer; bool Redirects; std::string Failure;
    } Cases[] = {
        {"a cut body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", false,
         "La réponse de {peer} est incomplète : 3 octets reçus sur 10."},
        {"a cut chunked body", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc", false,
         "La réponse de {peer} est incomplète : 3 octets reçus avant la fermeture."},
        {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 5\r\n\r\nabcde", false,
         "La réponse de {peer} annonce deux longueurs différentes."},
        {"two lengths in one list", "HTTP/1.1 200 OK\r\nContent-Length: 3, 5\r\n\r\nabcde", false,
         "La réponse de {peer} annonce deux longueurs différentes."},
        {"the same length twice", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 3, 3\r\n\r\nabc", false, ""},
        {"a redirect to itself", "HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n", true,
         "Les redirections depuis 127.0.0.1 tournent en rond : plus de 15."},
        {"a redirect to a file", "HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\n\r\n",
         true,
         "La redirection depuis 127.0.0.1 vers une adresse file: est refusée : seules les adresses http:// et "
         "https:// sont suivies."},
        {"a redirect to a script",
         "HTTP/1.1 301 Moved Permanently\r\nLocation: javascript:alert(1)\r\nContent-Length: 0\r\n\r\n", true,
         "La redirection depuis 127.0.0.1 vers une adresse javascript: est refusée : seules les adresses http:// et "
         "https:// sont suivies."},
        {"a redirect to no address",
         "HTTP/1.1 307 Temporary Redirect\r\nLocation: http://[x\r\nContent-Length: 0\r\n\r\n", true,
         "La redirection depuis 127.0.0.1 mène à une adresse illisible."},
        // libcurl reads the status line's "HTTP/" in any case; so does the client.
        {"a lower-case status line", "http/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false, ""},
        {"a lower-case refusal", "http/1.1 503 Service Busy\r\nContent-Length: 0\r\n\r\n", false,
         "Le serveur 127.0.0.1 a répondu 503 Service Busy."},
        {"a mixed-case refusal", "Http/1.0 404 Nowhere\r\nContent-Length: 0\r\n\r\n", false,
         "Le serveur 127.0.0.1 a répondu 404 Nowhere."},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TOneAnswerServer Server(C.Answer);
        TIdCustomHTTP Client(nullptr);
        Client.SetHandleRedirects(C.Redirects);
        EXPECT_EQ(GetFailure(Client, Server.Url()), AtPeer(C.Failure, Server.Peer()));
    }
    // A cut body is still the graceful close callers know.
    TOneAnswerServer Server("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
    TIdCustomHTTP Client(nullptr);
    EXPECT_THROW(Client.Get(Server.Url()), EIdConnClosedGracefully);
}

TEST(HttpBody, Utf16RepliesAreReadWithTheirByteOrderMark)
{
    const std::string Text = "<a>\xC3\xA9\xF0\x9F\x98\x80</a>";  // é and an emoji beyond the BMP
    const std::string Le = TEncoding::Unicode().GetBytes(Text), Be = TEncoding::BigEndianUnicode().GetBytes(Text);
    const std::string Bom = "\xEF\xBB\xBF";
    const struct { std::string Bytes, Type, Text; } Cases[] = {
        {"\xFF\xFE" + Le, "text/xml; charset=utf-16", Bom + Text},
        {"\xFE\xFF" + Be, "text/xml; charset=UTF-16", Bom + Text},
        {Le, "text/xml; charset=\"utf-16\"", Text},
        {Be, "text/xml; charset=utf-16", Text},
        {Le, "text/xml; charset=utf-16le", Text},
        {Be, "text/xml; charset=utf-16be", Text},
        {Le + "x", "text/xml; charset=utf-16le", Text + "\xEF\xBF\xBD"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Type);
        EXPECT_EQ(TIdCustomHTTP::DecodeBody(C.Bytes, C.Type), C.Text);
    }
    // End to end, as a call's text reply.
    TOneAnswerServer Server("HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-16\r\nContent-Length: " +
                            std::to_string(Le.size() + 2) + "\r\n\r\n\xFF\xFE" + Le);
    TIdCustomHTTP Client(nullptr);
    EXPECT_EQ(Client.Get(Server.Url()), Bom + Text);
}

TEST(HttpReplies, AReplyCutWithinItsHeadersSaysSo)
{
    // libcurl alone takes these for a whole reply with no body.
    for (const std::string& Answer : {std::string("HTTP/1.1 200 OK\r\n"), std::string("HTTP/1.0 200 OK\r\n"),
                                     std::string("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nServer: s")}) {
        SCOPED_TRACE(Answer);
        TOneAnswerServer Server(Answer);
        TIdCustomHTTP Client(nullptr);
        const std::string Status = Answer.substr(0, Answer.find('\r'));
        const std::string Expected = "La réponse de " + Server.Peer() +
                                     " est incomplète : la connexion s'est fermée avant la fin de "
                                     "ses en-têtes (ligne d'état « " +
                                     Status + " »).";
        EXPECT_EQ(GetFailure(Client, Server.Url()), Expected);
        TStringStream Body("{}");
        EXPECT_THROW(Client.Post(Server.Url(), &Body), EIdConnClosedGracefully);
    }
    // Headers ended, no body and the close: a whole reply.
    TOneAnswerServer Server("HTTP/1.0 200 OK\r\n\r\n");
    TIdCustomHTTP Client(nullptr);
    EXPECT_EQ(GetFailure(Client, Server.Url()), "");
}

namespace {

std::string TestHash(std::string_view Algorithm, std::string_view Text)
{
    const EVP_MD* Md = Algorithm.starts_with("SHA-256")       ? EVP_sha256()
                       : Algorithm.starts_with("SHA-512-256") ? EVP_sha512_256()
                                                               : EVP_md5();
    unsigned char Out[EVP_MAX_MD_SIZE];
    unsigned Length = 0;
    EVP_Digest(Text.data(), Text.size(), Out, &Length, Md, nullptr);
    std::string Hex;
    char Two[3];
    for (unsigned I = 0; I < Length; ++I) {
        std::snprintf(Two, sizeof Two, "%02x", Out[I]);
        Hex += Two;
    }
    return Hex;
}

// The parameters of a Digest header, by name.
std::map<std::string, std::string> TestDigestParams(std::string_view Text)
{
    std::map<std::string, std::string> Params;
    while (!Text.empty()) {
        while (!Text.empty() && (Text.front() == ' ' || Text.front() == ','))
            Text.remove_prefix(1);
        const std::size_t Eq = Text.find('=');
        if (Eq == std::string_view::npos)
            break;
        const std::string Name(Text.substr(0, Eq));
        Text.remove_prefix(Eq + 1);
        const bool Quoted = Text.starts_with('"');
        const std::size_t End = Quoted ? Text.find('"', 1) : Text.find(',');
        Params[Name] = std::string(Text.substr(Quoted ? 1 : 0, End == std::string_view::npos ? End : End - Quoted));
        Text = End == std::string_view::npos ? std::string_view() : Text.substr(End + 1);
    }
    return Params;
}

// A server (or, with Proxy, a proxy) that checks every Digest answer as RFC
// 7616 computes it, and that each count of its nonce is above the last one
// it took. A server keeps its nonce; a proxy gives a new one with each
// challenge, as common proxies do. With Stale, every answer is told its
// nonce is stale and given a new one.
class TDigestServer
{
public:
    struct TSettings
    {
        std::string Algorithm = "MD5", Qop = "auth";
        bool UserHash = false, Proxy = false, Stale = false;
    };
    explicit TDigestServer(TSettings S)
        : FSettings(std::move(S)),
          FServer([this](const std::string& Head, int) { return TAnswer{Answer(Head)}; })
    {
    }
    std::string Base() const { return FServer.Base(); }
    std::vector<std::string> Heads() const { return FServer.Heads(); }
    int Accepted() const { return FAccepted; }

private:
    std::string Answer(const std::string& Head)
    {
        const std::string Asked = FSettings.Proxy ? "Proxy-Authorization" : "Authorization";
        const std::string Value = HeaderOf(Head, Asked);
        std::scoped_lock Guard(FLock);
        if (!FSettings.Stale && Value.starts_with("Digest ") && Valid(Head, TestDigestParams(Value.substr(7)))) {
            ++FAccepted;
            return TRecordingHttpServer::Reply("200 OK", "", "accepte");
        }
        const bool Stale = FSettings.Stale && Value.starts_with("Digest ");
        if (Stale || FSettings.Proxy) {
            FNonce = "n" + std::to_string(++FNonces);
            FLastCount = 0;
        }
        std::string Offer = "Digest realm=\"moniteur\", nonce=\"" + FNonce + "\", opaque=\"0pq\", algorithm=" +
                                FSettings.Algorithm;
        if (!FSettings.Qop.empty())
            Offer += ", qop=\"" + FSettings.Qop + "\"";
        if (FSettings.UserHash)
            Offer += ", userhash=true";
        if (Stale)
            Offer += ", stale=true";
        return FSettings.Proxy
                   ? TRecordingHttpServer::Reply("407 Proxy Authentication Required",
                                                 "Proxy-Authenticate: " + Offer + "\r\n", "non")
                   : TRecordingHttpServer::Reply("401 Unauthorized", "WWW-Authenticate: " + Offer + "\r\n", "non");
    }

    bool Valid(const std::string& Head, std::map<std::string, std::string> P)
    {
        const std::string& A = FSettings.Algorithm;
        const std::string Method = Head.substr(0, Head.find(' '));
        std::string Target = Head.substr(Head.find(' ') + 1, Head.find(" HTTP/") - Head.find(' ') - 1);
        // A proxy's request names the whole address; its answer the path.
        if (Target.starts_with("http://"))
            Target = Target.substr(Target.find('/', 7));
        const std::string User = FSettings.UserHash ? TestHash(A, "admin:moniteur") : "admin";
        if (P["username"] != User || P["realm"] != "moniteur" || P["nonce"] != FNonce || P["uri"] != Target ||
            P["opaque"] != "0pq")
            return false;
        std::string HA1 = TestHash(A, "admin:moniteur:S3cret#Pw");
        if (A.ends_with("-sess"))
            HA1 = TestHash(A, HA1 + ":" + FNonce + ":" + P["cnonce"]);
        const std::string HA2 = TestHash(A, Method + ":" + Target);
        if (FSettings.Qop.empty())
            return P["response"] == TestHash(A, HA1 + ":" + FNonce + ":" + HA2);
        const unsigned long Count = std::stoul(P["nc"].empty() ? "0" : P["nc"], nullptr, 16);
        if (Count <= FLastCount || P["qop"] != "auth" ||
            P["response"] != TestHash(A, HA1 + ":" + FNonce + ":" + P["nc"] + ":" + P["cnonce"] + ":auth:" + HA2))
            return false;
        FLastCount = Count;
        return true;
    }

    TSettings FSettings;
    std::mutex FLock;
    std::string FNonce = "n0";
    int FNonces = 0;
    unsigned long FLastCount = 0;
    int FAccepted = 0;
    TRecordingHttpServer FServer;
};

std::string DigestAsked(const std::string& Head) { return HeaderOf(Head, "Authorization"); }

} // namespace

TEST(HttpDigest, ANonceServesTheNextCallsWithTheCountGoingOn)
{
    // Three calls, four requests: the first call meets the challenge, the
    // next ones answer the kept nonce at once with nc 2 and 3, which a
    // server that checks the count takes. In every algorithm libcurl
    // answers, with and without qop, with the user name hashed.
    const TDigestServer::TSettings Cases[] = {
        {"MD5", "auth"}, {"SHA-256", "auth"}, {"MD5-sess", "auth"}, {"SHA-256-sess", "auth"},
        {"MD5", ""},     {"SHA-256", ""},     {"SHA-256", "auth", true},
    };
    for (const auto& C : Cases) {
        for (const bool Post : {true, false}) {
            SCOPED_TRACE(C.Algorithm + " qop=" + C.Qop + (C.UserHash ? " userhash" : "") + (Post ? " POST" : " GET"));
            TDigestServer Server(C);
            TIdCustomHTTP Client(nullptr);
            Client.SetHTTPOptions(hoInProcessAuth);
            Client.Request().Username = "admin";
            Client.Request().Password = "S3cret#Pw";
            for (int Call = 0; Call < 3; ++Call) {
                const std::string Path = "/app/rpc.vexa/call" + std::to_string(Call) + "?x=1";
                TStringStream Body("{\"n\":" + std::to_string(Call) + "}");
                try {
                    EXPECT_EQ(Post ? Client.Post(Server.Base() + Path, &Body) : Client.Get(Server.Base() + Path),
                              "accepte");
                } catch (const EIdException& E) {
                    ADD_FAILURE() << "call " << Call << ": " << E.Message();
                }
            }
            const std::vector<std::string> Heads = Server.Heads();
            ASSERT_EQ(Heads.size(), 4u);
            EXPECT_EQ(DigestAsked(Heads[0]), "") << "nothing before the server asks";
            EXPECT_EQ(Server.Accepted(), 3);
            if (!C.Qop.empty()) {
                EXPECT_EQ(TestDigestParams(DigestAsked(Heads[2]).substr(7))["nc"], "00000002");
                EXPECT_EQ(TestDigestParams(DigestAsked(Heads[3]).substr(7))["nc"], "00000003");
            }
        }
    }
}

TEST(HttpDigest, SHA512_256IsAnsweredInItsOwnHash)
{
    // libcurl 7.88 answers SHA-512-256 with a SHA-256 hash, which the server
    // refuses; the client answers again in SHA-512/256, the count going on.
    for (const bool UserHash : {false, true}) {
        SCOPED_TRACE(UserHash ? "userhash" : "user name");
        TDigestServer Server({"SHA-512-256", "auth", UserHash});
        TIdCustomHTTP Client(nullptr);
        Client.SetHTTPOptions(hoInProcessAuth);
        Client.Request().Username = "admin";
        Client.Request().Password = "S3cret#Pw";
        for (int Call = 0; Call < 3; ++Call) {
            TStringStream Body("{}");
            EXPECT_EQ(Client.Post(Server.Base() + "/app/call" + std::to_string(Call), &Body), "accepte");
        }
        const std::vector<std::string> Heads = Server.Heads();
        EXPECT_EQ(Server.Accepted(), 3);
        ASSERT_EQ(Heads.size(), LIBCURL_VERSION_NUM < 0x080800 ? 5u : 4u);
        EXPECT_NE(DigestAsked(Heads.back()).find("algorithm=SHA-512-256"), std::string::npos);
    }
}

TEST(HttpDigest, LibcurlOnOneHandleTakesAsManyRequests)
{
    // The control: libcurl driven directly, one handle for the three calls.
    TDigestServer Server({"MD5", "auth"});
    CURL* H = curl_easy_init();
    ASSERT_NE(H, nullptr);
    const auto Discard = +[](char*, size_t Size, size_t Count, void*) { return Size * Count; };
    for (int Call = 0; Call < 3; ++Call) {
        const std::string Url = Server.Base() + "/app/call" + std::to_string(Call);
        curl_easy_setopt(H, CURLOPT_URL, Url.c_str());
        curl_easy_setopt(H, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_DIGEST));
        curl_easy_setopt(H, CURLOPT_USERNAME, "admin");
        curl_easy_setopt(H, CURLOPT_PASSWORD, "S3cret#Pw");
        curl_easy_setopt(H, CURLOPT_POSTFIELDS, "{}");
        curl_easy_setopt(H, CURLOPT_WRITEFUNCTION, Discard);
        curl_easy_setopt(H, CURLOPT_PROXY, "");
        EXPECT_EQ(curl_easy_perform(H), CURLE_OK);
        long Code = 0;
        curl_easy_getinfo(H, CURLINFO_RESPONSE_CODE, &Code);
        EXPECT_EQ(Code, 200);
    }
    curl_easy_cleanup(H);
    EXPECT_EQ(Server.Heads().size(), 4u);
    EXPECT_EQ(Server.Accepted(), 3);
}

TEST(HttpDigest, AKeptNonceTheServerForgotMeetsItsNewChallenge)
{
    // The server forgets the nonce it gave (a restart): the answer sent at
    // once is refused without "stale", and the call goes on from the new
    // challenge. Credentials for another origin never use the nonce.
    std::atomic<int> Round = 0;
    TRecordingHttpServer Server([&](const std::string& Head, int) {
        const std::string Asked = DigestAsked(Head);
        const std::string Nonce = "n" + std::to_string(Round.load());
        if (Asked.find("nonce=\"" + Nonce + "\"") == std::string::npos)
            return TAnswer{TRecordingHttpServer::Reply(
                "401 Unauthorized", "WWW-Authenticate: Digest realm=\"r\", nonce=\"" + Nonce + "\", qop=\"auth\"\r\n",
                "non")};
        return TAnswer{TRecordingHttpServer::Reply("200 OK", "", "ici")};
    });
    TIdCustomHTTP Client(nullptr);
    Client.SetHTTPOptions(hoInProcessAuth);
    Client.Request().Username = "admin";
    Client.Request().Password = "pw";
    EXPECT_EQ(Client.Get(Server.Base() + "/a"), "ici");
    EXPECT_EQ(Client.Get(Server.Base() + "/b"), "ici");
    EXPECT_EQ(Server.Heads().size(), 3u);
    ++Round;
    EXPECT_EQ(Client.Get(Server.Base() + "/c"), "ici");
    const std::vector<std::string> Heads = Server.Heads();
    ASSERT_EQ(Heads.size(), 6u) << "the refused answer, the challenge, the new answer";
    EXPECT_NE(DigestAsked(Heads[3]).find("nonce=\"n0\""), std::string::npos);
    EXPECT_EQ(DigestAsked(Heads[4]), "");
    EXPECT_NE(DigestAsked(Heads[5]).find("nonce=\"n1\", "), std::string::npos);
    EXPECT_NE(DigestAsked(Heads[5]).find("nc=00000001"), std::string::npos);
    // Other credentials on the same client start from the challenge.
    Client.Request().Password = "autre";
    EXPECT_EQ(Client.Get(Server.Base() + "/d"), "ici");
    EXPECT_EQ(DigestAsked(Server.Heads()[6]), "");
}

TEST(HttpDigest, ANonceCalledStaleForEverEndsWithATrueMessage)
{
    for (const bool Proxy : {false, true}) {
        SCOPED_TRACE(Proxy ? "a proxy" : "a server");
        TDigestServer Server({"MD5", "auth", false, Proxy, /*Stale=*/true});
        TIdCustomHTTP Client(nullptr);
        Client.SetHTTPOptions(hoInProcessAuth);
        std::string Url = Server.Base() + "/app";
        if (Proxy) {
            Client.ProxyParams().ProxyServer = "127.0.0.1";
            Client.ProxyParams().ProxyPort = std::stoi(Server.Base().substr(Server.Base().rfind(':') + 1));
            Client.ProxyParams().ProxyUsername = "admin";
            Client.ProxyParams().ProxyPassword = "S3cret#Pw";
            Url = "http://origin.example/app";
        } else {
            Client.Request().Username = "admin";
            Client.Request().Password = "S3cret#Pw";
        }
        // The proxy is named, not the origin it was asked for.
        EXPECT_EQ(GetFailure(Client, Url), "Identifiants demandés 7 fois dans un même échange par " +
                                               std::string(Proxy ? "le proxy " : "le serveur ") +
                                               Server.Base().substr(7) +
                                               ", chaque réponse refusée ou son nonce déclaré périmé : abandon.");
        EXPECT_LE(Server.Heads().size(), 7u);
        EXPECT_GE(Server.Heads().size(), 3u);
    }
}

TEST(HttpProxy, AProxyIsAnsweredWithTheSchemeItOffersAndOnlyOnceItAsks)
{
    // A Digest proxy checks the answer as RFC 7616 computes it; a Basic one
    // gets Basic; neither gets anything before its 407.
    for (const char* Algorithm : {"MD5", "SHA-256"}) {
        SCOPED_TRACE(Algorithm);
        TDigestServer Proxy({Algorithm, "auth", false, /*Proxy=*/true});
        TIdCustomHTTP Client(nullptr);
        Client.ProxyParams().ProxyServer = "127.0.0.1";
        Client.ProxyParams().ProxyPort = std::stoi(Proxy.Base().substr(Proxy.Base().rfind(':') + 1));
        Client.ProxyParams().ProxyUsername = "admin";
        Client.ProxyParams().ProxyPassword = "S3cret#Pw";
        for (int Call = 0; Call < 2; ++Call) {
            TStringStream Body("{}");
            EXPECT_EQ(Client.Post("http://origin.example/app/rpc.vexa", &Body), "accepte");
        }
        const std::vector<std::string> Heads = Proxy.Heads();
        ASSERT_GE(Heads.size(), 2u);
        EXPECT_TRUE(Heads[0].starts_with("POST http://origin.example/app/rpc.vexa HTTP/1.1")) << Heads[0];
        EXPECT_EQ(HeaderOf(Heads[0], "Proxy-Authorization"), "");
        EXPECT_TRUE(HeaderOf(Heads[1], "Proxy-Authorization").starts_with("Digest ")) << Heads[1];
        EXPECT_EQ(Proxy.Accepted(), 2);
    }
    TRecordingHttpServer Basic([](const std::string& Head, int) {
        if (HeaderOf(Head, "Proxy-Authorization") != "Basic YWRtaW46UzNjcmV0I1B3")
            return TAnswer{TRecordingHttpServer::Reply("407 Proxy Authentication Required",
                                                       "Proxy-Authenticate: Basic realm=\"p\"\r\n", "non")};
        return TAnswer{TRecordingHttpServer::Reply("200 OK", "", "accepte")};
    });
    TIdCustomHTTP Client(nullptr);
    Client.ProxyParams().ProxyServer = "127.0.0.1";
    Client.ProxyParams().ProxyPort = std::stoi(Basic.Base().substr(Basic.Base().rfind(':') + 1));
    Client.ProxyParams().ProxyUsername = "admin";
    Client.ProxyParams().ProxyPassword = "S3cret#Pw";
    EXPECT_EQ(Client.Get("http://origin.example/app"), "accepte");
    ASSERT_EQ(Basic.Heads().size(), 2u);
    EXPECT_EQ(HeaderOf(Basic.Heads()[0], "Proxy-Authorization"), "");
}

namespace {

// A request's header lines as a server received them, in order.
THeaderList HeadersOf(const std::string& Head)
{
    THeaderList Headers;
    for (std::size_t At = Head.find("\r\n"); At != std::string::npos && At + 2 < Head.size();) {
        const std::size_t Eol = Head.find("\r\n", At + 2);
        const std::string Line = Head.substr(At + 2, Eol - At - 2);
        At = Eol;
        const std::size_t Colon = Line.find(':');
        if (Line.empty() || Colon == std::string::npos)
            continue;
        Headers.emplace_back(Line.substr(0, Colon), Line.substr(Line.find_first_not_of(' ', Colon + 1)));
    }
    return Headers;
}

} // namespace

TEST(HttpRequests, TheHeadersTheClientGivesAreTheOnesSent)
{
    // What RequestInfos and the failure lines show of a request is what
    // went: on the way libcurl's lines of text are not asked for, and on
    // the way they are (over a proxy asking for credentials).
    TRecordingHttpServer Server(
        [](const std::string&, int) { return TAnswer{TRecordingHttpServer::Reply("200 OK", "", "ok")}; });
    const struct
    {
        const char* Method;
        bool Body;
        const char* Referer;
    } Cases[] = {{"GET", false, ""}, {"POST", true, "http://ailleurs/"}, {"PUT", true, ""}, {"DELETE", false, ""}};
    int Index = 0;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Method);
        TIdCustomHTTP Client(nullptr);
        Client.Request().UserAgent = "Moniteur";
        Client.Request().Accept = "text/xml";
        Client.Request().ContentType = "application/json";
        Client.Request().Referer = C.Referer;
        Client.Request().CustomHeaders = {{"X-Trace", "1"}};
        TStringStream Body("{}");
        TMemoryStream Out;
        Client.Perform(C.Method, Server.Base() + "/doc?x=1", C.Body ? &Body : nullptr, &Out);
        EXPECT_EQ(Client.Request().RawHeaders, HeadersOf(Server.Heads().at(static_cast<std::size_t>(Index++))));
    }
    // The server in the role of a proxy: the request goes to it whole.
    TIdCustomHTTP Client(nullptr);
    Client.ProxyParams().ProxyServer = "127.0.0.1";
    Client.ProxyParams().ProxyPort = std::stoi(Server.Base().substr(Server.Base().rfind(':') + 1));
    TMemoryStream Out;
    Client.Get("http://origin.example:8080/doc", &Out);
    EXPECT_EQ(Client.Request().RawHeaders, HeadersOf(Server.Heads().back()));
}

TEST(HttpRequests, OneClientSendsEachCallsOwnHeadersAndAddress)
{
    // The engine keeps the last call's header lines and address for the
    // next: every change, of a value of the same length too, goes with the
    // call that makes it, and a call to another address or server goes
    // there.
    TRecordingHttpServer First(
        [](const std::string&, int) { return TAnswer{TRecordingHttpServer::Reply("200 OK", "", "un")}; });
    TRecordingHttpServer Second(
        [](const std::string&, int) { return TAnswer{TRecordingHttpServer::Reply("200 OK", "", "deux")}; });
    const struct
    {
        const TRecordingHttpServer& Server;
        const char* Path;
        const char* Referer;
        const char* Language;
        const char* Type;
        THeaderList Custom;
    } Cases[] = {
        {First, "/a/doc?x=1", "http://ici/1", "fr", "application/json", {{"X-Trace", "1"}}},
        {First, "/a/doc?x=1", "http://ici/2", "fr", "application/json", {{"X-Trace", "2"}}},
        {First, "/a/doc?x=2", "", "fr", "application/xml!", {{"X-Trace", "2"}}},
        {Second, "/a/doc?x=2", "", "", "application/xml!", {}},
        {Second, "/b/autre", "http://ici/3", "de", "text/plain", {{"X-Trace", "3"}, {"X-Autre", "a"}}},
        {First, "/b/autre", "http://ici/3", "de", "text/plain", {{"X-Autre", "a"}}},
    };
    TIdCustomHTTP Client(nullptr);
    Client.Request().UserAgent = "Moniteur";
    Client.Request().Accept = "text/xml";
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::string(C.Path) + " " + C.Referer + " " + C.Type);
        Client.Request().Referer = C.Referer;
        Client.Request().AcceptLanguage = C.Language;
        Client.Request().ContentType = C.Type;
        Client.Request().CustomHeaders = C.Custom;
        TStringStream Body("{}");
        TMemoryStream Out;
        Client.Post(C.Server.Base() + C.Path, &Body, &Out);
        Out.SetPosition(0);
        EXPECT_EQ(ReadToEnd(Out), &C.Server == &First ? "un" : "deux");
        const std::string Head = C.Server.Heads().back();
        EXPECT_EQ(Head.substr(0, Head.find("\r\n")), std::string("POST ") + C.Path + " HTTP/1.1");
        const THeaderList Sent = HeadersOf(Head);
        EXPECT_EQ(Client.Request().RawHeaders, Sent);
        EXPECT_EQ(HeaderOf(Head, "Referer"), C.Referer);
        EXPECT_EQ(HeaderOf(Head, "Accept-Language"), C.Language);
        EXPECT_EQ(HeaderOf(Head, "Content-Type"), C.Type);
        EXPECT_EQ(HeaderOf(Head, "X-Trace"),
                  C.Custom.empty() || C.Custom[0].first != "X-Trace" ? "" : C.Custom[0].second);
    }
}
