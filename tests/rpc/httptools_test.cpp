#include "httptools.h"
#include "proxyconf.h"

#include "sysapplication.h"
#include "uq7dbg.h"

#include "xmldocstore.h"

#include "iduri.h"
#include "streams.h"
#include "strlists.h"
#include "units.h"

#include "loopback.h"
#include "rpctestutil.h"
#include "standin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::string_view JsonType = "application/json; charset=utf-8";

// Collects a client's log lines.
class TLogLines : public TObject
{
public:
    void Log(TObject*, ThttplogEventType Kind, const std::string& Msg) { Lines.emplace_back(Kind, Msg); }
    void Attach(TCustomHttpClient& Client) { Client.OnLogEvent = ThttpLogEvent(this, &TLogLines::Log); }
    int Count(std::string_view Fragment) const
    {
        int N = 0;
        for (const auto& L : Lines)
            N += L.second.find(Fragment) != std::string::npos;
        return N;
    }
    bool Has(std::string_view Fragment) const { return Count(Fragment) > 0; }
    bool HasLine(ThttplogEventType Kind, std::string_view Text) const
    {
        for (const auto& L : Lines)
            if (L.first == Kind && L.second == Text)
                return true;
        return false;
    }
    std::string All() const
    {
        std::string R;
        for (const auto& L : Lines)
            R += L.second + "\n";
        return R;
    }
    std::vector<std::pair<ThttplogEventType, std::string>> Lines;
};

class HttpClientTest : public testing::Test
{
protected:
    static void SetUpTestSuite() { Server = new TStandIn(); }
    static void TearDownTestSuite() { delete std::exchange(Server, nullptr); }
    void SetUp() override { Server->Reset(); }

    static std::string Url(std::string_view Tail) { return Server->Base() + "/app/server/rpc.vexa/" + std::string(Tail); }
    // The stand-in by host and port, as messages name it.
    static std::string Peer() { return Server->Base().substr(7); }
    static nlohmann::json LastEntry()
    {
        nlohmann::json Log = Server->Log();
        return Log.empty() ? nlohmann::json() : Log.back();
    }
    static void Fault(nlohmann::json F) { Server->Inject(F); }

    static inline TStandIn* Server = nullptr;
};

std::string Body(const TMemoryStream& S) { return Contents(S); }

TMemoryStream* Source(std::string_view Text)
{
    auto* S = new TMemoryStream;
    S->Write(Text.data(), Text.size());
    S->SetPosition(0);
    return S;
}

} // namespace

// ------------------------------------------------------------------ URLs
TEST(HttpUrl, ParsesAndRebuilds)
{
    TIdURI U("https://bob:p%40ss@host.example:8443/app/server/rpc.vexa/rest/trace.dump?SID=1+2&x=%E9#top");
    EXPECT_EQ(U.Protocol(), "https");
    EXPECT_EQ(U.Username(), "bob");
    EXPECT_EQ(U.Password(), "p%40ss");
    EXPECT_EQ(U.Host(), "host.example");
    EXPECT_EQ(U.Port(), "8443");
    EXPECT_EQ(U.Path(), "/app/server/rpc.vexa/rest/");
    EXPECT_EQ(U.Document(), "trace.dump");
    EXPECT_EQ(U.Params(), "SID=1+2&x=%E9");
    EXPECT_EQ(U.Bookmark(), "top");
    EXPECT_EQ(U.GetFullURI(), "https://host.example:8443/app/server/rpc.vexa/rest/trace.dump?SID=1+2&x=%E9");
    // The first "@" of the authority ends the credentials; one in the query
    // or after an IPv6 address is none.
    const struct { std::string_view Url, User, Pass, Host, Full; } Cases[] = {
        {"http://host:8080/find?mail=a@b.fr", "", "", "host", "http://host:8080/find?mail=a@b.fr"},
        {"https://[::1]/files/a@b", "", "", "[::1]", "https://[::1]/files/a@b"},
        {"http://u:p@h/x?to=a@b#c@d", "u", "p", "h", "http://h/x?to=a@b"},
        // Two in the authority: the second is no host's, and stays encoded.
        {"http://u:p@ss@h/x", "u", "p", "ss@h", "http://ss%40h/x"},
        {"http://u:p@h:8080@x/y", "u", "p", "h", "http://h:8080%40x/y"},
        // One to three slashes after the scheme, as libcurl reads them.
        {"http:/u:p@h:8080/x", "u", "p", "h", "http://h:8080/x"},
        {"HTTP:///u:p@h/x", "u", "p", "h", "HTTP://h/x"},
        {"https:/h/x?a=b", "", "", "h", "https://h/x?a=b"},
        {"http:///h/x", "", "", "h", "http://h/x"},
        // No scheme: all of it is the path.
        {"u:p@h/x", "", "", "", "u:p@h/x"},
        {"h:8080/x", "", "", "", "h:8080/x"},
        // Blanks before the scheme stay in it: libcurl refuses such an address.
        {" http://u:p@h/x", "u", "p", "h", " http://h/x"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Url);
        TIdURI V(C.Url);
        EXPECT_EQ(V.Username(), C.User);
        EXPECT_EQ(V.Password(), C.Pass);
        EXPECT_EQ(V.Host(), C.Host);
        EXPECT_EQ(V.GetFullURI(), C.Full);
    }
}

TEST(HttpUrl, EncodesOnlyWhatARequestLineCannotCarry)
{
    const struct { std::string_view In, Path, Params; } Cases[] = {
        {"a b", "a%20b", "a%20b"},
        {"d\xC3\xA9j\xC3\xA0", "d%C3%A9j%C3%A0", "d%C3%A9j%C3%A0"},
        {"SID=1+2&x=%E9", "SID=1+2&x=%E9", "SID=1+2&x=%E9"},  // already encoded: unchanged
        {"100%", "100%25", "100%25"},
        {"a\"<>\\^`{|}\tb", "a%22%3C%3E%5C%5E%60%7B%7C%7D%09b", "a%22%3C%3E%5C%5E%60%7B%7C%7D%09b"},
        {"/p/q;r=s,t", "/p/q;r=s,t", "/p/q;r=s,t"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.In);
        EXPECT_EQ(TIdURI::PathEncode(C.In), C.Path);
        EXPECT_EQ(TIdURI::ParamsEncode(C.In), C.Params);
    }
    EXPECT_EQ(TIdURI::URLDecode("a%20b%E9%zz"), "a b\xE9%zz");
}

TEST(HttpUrl, CredentialsFromTheUrl)
{
    const struct { std::string_view Url, User, Pass; } Cases[] = {
        {"http://u:p%40ss@host/x", "u", "p@ss"},  // a password holding "@", decoded
        {"http://u%C3%A4:%C3%A4@host/x", "u\xC3\xA4", "\xC3\xA4"},
        {"http://u:p@ss@host/x", "u", "p"},        // the first "@" ends the credentials
        {"http://u:pw@host/x", "u", "pw"},
        {"http://host:8080/find?mail=a@b.fr", "keep", "kept"},  // an "@" in the query
        {"http://host/x?to=u:p@h", "keep", "kept"},
        {"http://host/x", "keep", "kept"},         // no "@"
        {"http://u@host/x", "keep", "kept"},       // no ":"
        {"u:pw@host/x", "keep", "kept"},           // no scheme
        // One to three slashes after the scheme, as libcurl reads them.
        {"http:/u:pw@host/x", "u", "pw"},
        {"HTTP:///u:pw@host/x", "u", "pw"},
        {"http://u:@host/x", "u", ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Url);
        std::string User = "keep", Pass = "kept";
        TCustomHttpClient::AuthenticationFromURL(C.Url, User, Pass);
        EXPECT_EQ(User, C.User);
        EXPECT_EQ(Pass, C.Pass);
    }
}

TEST(HttpUrl, AddressKeptWithoutItsPassword)
{
    const struct { std::string_view Url, Kept; } Cases[] = {
        {"http://u:secret@h/app", "http://u@h/app"},
        {"https://u:p%40ss@h:8080/app?x=1", "https://u@h:8080/app?x=1"},
        {"https://u:p@ss@h:8080/app?x=1", "https://u@h:8080/app?x=1"},  // the last "@" ends it
        {"http://u:p@h:8080@x/app", "http://u@x/app"},
        {"http://:secret@h/app", "http://h/app"},                       // no user name left
        {"u:secret@h/app", "u@h/app"},                                  // no scheme
        {"http://u@h/app", "http://u@h/app"},
        {"http://h:8080/app", "http://h:8080/app"},
        {"http://h/app?to=a:b@c", "http://h/app?to=a:b@c"},             // "@" past the host
        {"http://h:8080/app?to=a@b&c=d", "http://h:8080/app?to=a@b&c=d"},
        {"http://host:8080/find?mail=a@b.fr", "http://host:8080/find?mail=a@b.fr"},
        {"https://[::1]/files/a@b", "https://[::1]/files/a@b"},
        {"https://[::1]:8443/files/a:b@c", "https://[::1]:8443/files/a:b@c"},
        {"http://h/app#a:b@c", "http://h/app#a:b@c"},
        {"h:8080/x?u=http://a:b@c", "h:8080/x?u=http://a:b@c"},          // no scheme: a "://" in the query
        {"http://u@h:8080/app", "http://u@h:8080/app"},                 // a user without a password
        {"http://[::1]:8080/app", "http://[::1]:8080/app"},
        {"http://u:p@[::1]:8080/app", "http://u@[::1]:8080/app"},
        // A password holding what else ends an authority, encoded.
        {"http://admin:S3c%23retPw@h:8080/app", "http://admin@h:8080/app"},
        {"http://admin:a%2Fb%3Fc%23d%40e@h/app?x=1#top", "http://admin@h/app?x=1#top"},
        {"u:p%2Fw@h.svc", "u@h.svc"},
        // Written unencoded, they end the authority early, leaving no host
        // and port: the credentials run to the last "@" a host follows.
        {"http://admin:S3c#retPw@h:8080/app", "http://admin@h:8080/app"},
        {"http://u:p?w@h", "http://u@h"},
        {"http://u:a/b?c#d@h/app?mail=a@b.fr", "http://u@b.fr"},
        {"http://u:p/w@h:8080/x?to=a@b/c", "http://u@b/c"},
        // A password of digits cut short reads as a port: the "@" before
        // a query's first field still ends it.
        {"http://admin:2024#Secure@host/app", "http://admin@host/app"},
        {"admin:1234/abcd@host", "admin@host"},
        {"admin:0000?x@host/app?y=1", "admin@host/app?y=1"},
        {"http://admin:2024#Se?c#r@host:8080/app?x=1&m=a@b.fr", "http://admin@host:8080/app?x=1&m=a@b.fr"},
        {"https://u:1234#x@[::1]:8443/app", "https://u@[::1]:8443/app"},
        {"http://u:12/a@b@host/c@d", "http://u@host/c@d"},
        {"http://host:8080/find?m=a@b.fr#x@y", "http://host:8080/find?m=a@b.fr#x@y"},
        {"http://host:8080/app/find@b.fr", "http://host:8080/app/find@b.fr"},
        {"http://h:abc/x", "http://h:abc/x"},                            // no "@" anywhere
        {"http://h:8080x/a", "http://h:8080x/a"},
        // One to three slashes after the scheme, blanks before it.
        {"http:/u:pw@h/app", "http:/u@h/app"},
        {"http:///u:pw@h/app", "http:///u@h/app"},
        {"HTTPS:////u:pw@h/app", "HTTPS:////u@h/app"},
        {" http://u:pw@h/app", " http://u@h/app"},
        {"\thttp:/u:pw@h/app", "\thttp:/u@h/app"},
        {"http:/:pw@h/app", "http:/h/app"},
        {"", ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Url);
        EXPECT_EQ(URLWithoutPassword(C.Url), C.Kept);
    }
}

// Addresses far longer than a header line may be, made of what each search
// stops at: masked in one walk (a search per "@" would not end within the
// test's time at this size).
TEST(HttpUrl, MaskingIsLinearInTheAddress)
{
    constexpr std::size_t N = 4'000'000;
    const std::string Ats = "http://a:b/" + std::string(N, '@');
    EXPECT_EQ(URLWithoutPassword(Ats), Ats);
    EXPECT_EQ(MaskHeaderForLog("Location", Ats), Ats);
    std::string Brackets = "http://a:1/";
    for (std::size_t I = 0; I < N / 2; ++I)
        Brackets += "@[";
    EXPECT_EQ(MaskURLForLog(Brackets), Brackets);
    std::string Hosts = "http://a:b/";
    for (std::size_t I = 0; I < N / 4; ++I)
        Hosts += "@a:1";
    Hosts += "/";
    EXPECT_EQ(URLWithoutPassword(Hosts), "http://a@a:1/");
    std::string Sids = "http://h/x?";
    for (std::size_t I = 0; I < N / 8; ++I)
        Sids += "&SID=1";
    std::string Expected = "http://h/x?";
    for (std::size_t I = 0; I < N / 8; ++I)
        Expected += "&SID=***";
    EXPECT_EQ(MaskURLForLog(Sids), Expected);
}

TEST(HttpUrl, LogTextsMaskSecrets)
{
    EXPECT_EQ(MaskURLForLog("http://u:secret@h/x?a=1&SID=12+34&b=2"), "http://u:***@h/x?a=1&SID=***&b=2");
    EXPECT_EQ(MaskURLForLog("http://h/x?sid=abc"), "http://h/x?sid=***");
    EXPECT_EQ(MaskHeaderForLog("Authorization", "Basic YTpi"), "Basic ***");
    EXPECT_EQ(MaskHeaderForLog("Proxy-Authorization", "Basic YTpi"), "Basic ***");
    EXPECT_EQ(MaskHeaderForLog("Cookie", "a=1; b=2"), "a=***; b=***");
    EXPECT_EQ(MaskHeaderForLog("Accept", "text/xml"), "text/xml");
    EXPECT_EQ(MaskHeaderForLog("location", "http://u:pw@h/suite?SID=42&x=1"), "http://u:***@h/suite?SID=***&x=1");
    // An "@" past the authority hides nothing: the host stays as written.
    for (const std::string_view Kept : {"http://host:8080/find?mail=a@b.fr", "https://[::1]/files/a@b",
                                        "http://h:8080/app?to=a:b@c", "https://[::1]:8443/x#a:b@c"}) {
        EXPECT_EQ(MaskURLForLog(Kept), Kept);
        EXPECT_EQ(MaskHeaderForLog("Location", Kept), Kept);
    }
    EXPECT_EQ(MaskURLForLog("https://u:p%40ss@[::1]:8443/files/a@b"), "https://u:***@[::1]:8443/files/a@b");
}

namespace {

// Addresses whose password holds "#", "/", "?" or "@" (encoded, as an
// address carries them), with the password as written.
struct TSecretAddress
{
    std::string Address, Password, Masked;
};

std::vector<TSecretAddress> SecretAddresses(std::string_view Host)
{
    const std::string H(Host);
    return {
        {"http://admin:S3c%23retPw@" + H + "/app/doc.xml", "S3c%23retPw", "http://admin:***@" + H + "/app/doc.xml"},
        {"http://admin:Se3%2Fcr3%3Fet3%23Pw3@" + H + "/app/doc.xml?SID=7&mail=a@b.fr", "Se3%2Fcr3%3Fet3%23Pw3",
         "http://admin:***@" + H + "/app/doc.xml?SID=***&mail=a@b.fr"},
        {"http://admin:Pa3%40h:ss3%2Fwo3%23rd3%3Fxy3@" + H + "/app/doc.xml#top", "Pa3%40h:ss3%2Fwo3%23rd3%3Fxy3",
         "http://admin:***@" + H + "/app/doc.xml#top"},
        {"http://:Wh3%3Fat3%2Fever3%23@" + H + "/", "Wh3%3Fat3%2Fever3%23", "http://:***@" + H + "/"},
        // Written raw after digits, which read as a port.
        {"http://localhost:20249731#Secure@" + H + "/app", "20249731#Secure", "http://localhost:***@" + H + "/app"},
        {"http://localhost:12349731/abcd@" + H + "/app?SID=7", "12349731/abcd",
         "http://localhost:***@" + H + "/app?SID=***"},
        {"http://localhost:00009731?x@" + H + "/", "00009731?x", "http://localhost:***@" + H + "/"},
    };
}

// The parts of a password that a "#", "/", "?" or "@" in it separates.
std::vector<std::string> PasswordPieces(std::string_view Password)
{
    std::vector<std::string> Pieces{std::string(Password)};
    std::string Piece;
    for (char C : Password) {
        if (std::string_view("#/?@%").find(C) == std::string_view::npos) {
            Piece += C;
            continue;
        }
        if (Piece.size() >= 3)
            Pieces.push_back(Piece);
        Piece.clear();
    }
    if (Piece.size() >= 3)
        Pieces.push_back(Piece);
    return Pieces;
}

} // namespace

TEST(HttpUrl, APasswordHoldingAnyCharacterIsMasked)
{
    for (const TSecretAddress& A : SecretAddresses("h.example:8080")) {
        SCOPED_TRACE(A.Address);
        EXPECT_EQ(MaskURLForLog(A.Address), A.Masked);
        EXPECT_EQ(MaskHeaderForLog("Location", A.Address), A.Masked);
        for (const std::string& Piece : PasswordPieces(A.Password))
            EXPECT_EQ(URLWithoutPassword(A.Address).find(Piece), std::string::npos) << Piece;
    }
}

TEST(HttpBody, DecodesByCharsetElseUtf8ElseWindows1252)
{
    EXPECT_EQ(TIdCustomHTTP::DecodeBody("\xE9t\xE9", "text/plain; charset=ISO-8859-1"), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(TIdCustomHTTP::DecodeBody("\x80", "text/plain; charset=windows-1252"), "\xE2\x82\xAC");
    EXPECT_EQ(TIdCustomHTTP::DecodeBody("\xC3\xA9", "text/xml"), "\xC3\xA9");
    EXPECT_EQ(TIdCustomHTTP::DecodeBody("\xE9\x80", ""), "\xC3\xA9\xE2\x82\xAC");
}

// ------------------------------------------------------------ end to end
TEST_F(HttpClientTest, PostCarriesTheFixedHeadersAndNoProxyFromTheEnvironment)
{
    ::setenv("http_proxy", "http://127.0.0.1:9", 1);
    ::setenv("HTTPS_PROXY", "http://127.0.0.1:9", 1);
    THttpClient Client(nullptr);
    Client.Request().ContentType = JsonType;
    std::unique_ptr<TMemoryStream> In(Source("{\"sessionid\":\"x\"}"));
    std::string Reply = Client.PostHTTP("xmlHTTPRequest", Url("rest/trace.refreshtrace"), "", In.get());
    ::unsetenv("http_proxy");
    ::unsetenv("HTTPS_PROXY");
    EXPECT_NE(Reply.find("<result"), std::string::npos);
    nlohmann::json E = LastEntry();
    EXPECT_EQ(E["path"], "/app/server/rpc.vexa/rest/trace.refreshtrace");  // not through a proxy
    EXPECT_EQ(LoggedHeader(E, "User-Agent"),
              "Mozilla/5.0 (Windows; U; Windows NT 5.0; en-US; rv:1.7.10) Gecko/20050716 Firefox/1.0.6");
    EXPECT_EQ(LoggedHeader(E, "Accept"),
              "text/xml,application/xml,application/xhtml+xml,text/html;q=0.9,text/plain;q=0.8,image/png,*/*;q=0.5");
    EXPECT_EQ(LoggedHeader(E, "Accept-Language"), "en-us,en;q=0.5");
    EXPECT_EQ(LoggedHeader(E, "Accept-Charset"), "ISO-8859-1,utf-8;q=0.7,*;q=0.7");
    EXPECT_EQ(LoggedHeader(E, "Content-Type"), JsonType);
    EXPECT_FALSE(HasLoggedHeader(E, "Expect"));
    EXPECT_EQ(E["body"], "{\"sessionid\":\"x\"}");
    EXPECT_NE(Client.RequestInfos().find("POST http://127.0.0.1:"), std::string::npos);
    EXPECT_NE(Client.RequestInfos().find("Accept-Language:en-us,en;q=0.5"), std::string::npos);

    THttpClient Empty(nullptr);
    TStringList Form;
    Form.Add("a=b c");
    Empty.SetHTTPOptions(Empty.HTTPOptions() | hoForceEncodeParams);
    Empty.PostHTTP("xmlHTTPRequest", Url("rest/trace.refreshtrace"), "", Form);
    EXPECT_EQ(LoggedHeader(LastEntry(), "Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(LastEntry()["body"], "a=b%20c");
    std::unique_ptr<TMemoryStream> None(new TMemoryStream);
    Empty.PostHTTP("xmlHTTPRequest", Url("rest/trace.refreshtrace"), "", None.get());
    EXPECT_FALSE(HasLoggedHeader(LastEntry(), "Content-Type"));
}

TEST_F(HttpClientTest, LinesReachTheCollectorAsWebRequestsWithTheSessionMasked)
{
    std::size_t Mark = StartUnits({&UnitSysApplication, &UnitUq7Dbg});
    struct TListener : TObject
    {
        void Got(TObject*, TdbgItem* Msg)
        {
            Sources.emplace_back(Msg->Source());
            Events.push_back(Msg->Event());
            Texts.emplace_back(Msg->Msg());
        }
        std::vector<std::string> Sources, Texts;
        std::vector<std::uint32_t> Events;
    } Listener;
    GlbDbgMsgManager->RegisterListener(&Listener, 0xFFFFFFF0u, TdbgMsgEvent(&Listener, &TListener::Got));
    {
        THttpClient Client(nullptr);
        std::unique_ptr<TMemoryStream> In(Source("{}"));
        Client.PostHTTP("xmlHTTPRequest", Url("rest/trace.refreshtrace?SID=12+34%E9"), "", In.get());
    }
    GlbDbgMsgManager->UnregisterListener(&Listener);
    StopUnits(Mark);
    ASSERT_FALSE(Listener.Texts.empty());
    EXPECT_EQ(Listener.Sources.front(), "HttpClient");
    EXPECT_EQ(Listener.Events.front(), 128u);
    EXPECT_EQ(Listener.Texts.front(),
              "xmlHTTPRequest URL:" + Url("rest/trace.refreshtrace?SID=***"));
    EXPECT_EQ(LastEntry()["sid"], "12 34\xEF\xBF\xBD");  // sent as written: not encoded twice
}

TEST_F(HttpClientTest, AClassOfItsOwnReadsTheVerbsLinesWithoutAHandler)
{
    // The masked address of a verb's line is made only for a reader: a
    // class that overrides LogMessage is one, handler or not; a handler
    // gets the same lines.
    struct TOwnClient : THttpClient
    {
        using THttpClient::THttpClient;
        std::vector<std::string> Lines;

    protected:
        void LogMessage(const std::string& Text) override { Lines.push_back(Text); }
    };
    const std::string Address = Url("rest/trace.refreshtrace?SID=42&x=1");
    const std::string Masked = Url("rest/trace.refreshtrace?SID=***&x=1");
    TOwnClient Own(nullptr);
    Own.OnLogEvent = nullptr;
    THttpClient Plain(nullptr);
    TLogLines Log;
    Log.Attach(Plain);
    for (TCustomHttpClient* Client : {static_cast<TCustomHttpClient*>(&Own), static_cast<TCustomHttpClient*>(&Plain)}) {
        Client->GetHTTP("getx", Address, "");
        std::unique_ptr<TMemoryStream> In(Source("{}"));
        Client->PostHTTP("xmlHTTPRequest", Address, "", In.get());
    }
    const std::vector<std::string> Expected = {"getx URL:" + Masked, "getx OK :200", "xmlHTTPRequest URL:" + Masked};
    EXPECT_EQ(Own.Lines, Expected);
    std::vector<std::string> Heard;
    for (const auto& [Kind, Text] : Log.Lines)
        Heard.push_back(Text);
    EXPECT_EQ(Heard, Expected);
}

TEST_F(HttpClientTest, APasswordHoldingAnyCharacterIsMaskedInEveryLogLine)
{
    const std::string Host = "127.0.0.1:" + std::to_string(Server->HttpPort());
    std::size_t Mark = StartUnits({&UnitSysApplication, &UnitUq7Dbg});
    struct TListener : TObject
    {
        void Got(TObject*, TdbgItem* Msg) { Texts.emplace_back(Msg->Msg()); }
        std::vector<std::string> Texts;
    } Collector;
    GlbDbgMsgManager->RegisterListener(&Collector, 0xFFFFFFF0u, TdbgMsgEvent(&Collector, &TListener::Got));
    TLogLines Log;
    for (const TSecretAddress& A : SecretAddresses(Host)) {
        SCOPED_TRACE(A.Address);
        // The document fetcher logs to the collector; a client of one's own to its handler.
        TMemoryStream Document;
        try {
            FetchDocumentByHTTP(A.Address, Document);
        } catch (const Exception&) {
        }
        THttpClient Client(nullptr);
        Log.Attach(Client);
        try {
            Client.GetHTTP("getDocument", A.Address, "");
        } catch (const Exception&) {
        }
        std::unique_ptr<TMemoryStream> In(Source("{}"));
        try {
            Client.PostHTTP("xmlHTTPRequest", A.Address, "", In.get());
        } catch (const Exception&) {
        }
    }
    GlbDbgMsgManager->UnregisterListener(&Collector);
    StopUnits(Mark);
    std::vector<std::string> Lines = Collector.Texts;
    for (const auto& L : Log.Lines)
        Lines.push_back(L.second);
    for (const TSecretAddress& A : SecretAddresses(Host)) {
        EXPECT_NE(std::find(Lines.begin(), Lines.end(), "getDocument URL:" + A.Masked), Lines.end()) << A.Masked;
        EXPECT_NE(std::find(Lines.begin(), Lines.end(), "xmlHTTPRequest URL:" + A.Masked), Lines.end()) << A.Masked;
        for (const std::string& Piece : PasswordPieces(A.Password))
            for (const std::string& Line : Lines)
                EXPECT_EQ(Line.find(Piece), std::string::npos) << Line;
    }
}

namespace {

// An address form and the password it carries; Asked: libcurl reads it as
// an address and calls it, others it refuses.
struct TAddressForm
{
    std::string Address, Password, Masked;
    bool Asked;
};

std::vector<TAddressForm> AddressForms(const std::string& Host, const std::string& Path)
{
    return {
        {"http:/admin:Pw1secret@" + Host + Path, "Pw1secret", "http:/admin:***@" + Host + Path, true},
        {"http:///admin:Pw2secret@" + Host + Path, "Pw2secret", "http:///admin:***@" + Host + Path, true},
        {"HTTP:/admin:Pw3secret@" + Host + Path + "?SID=42", "Pw3secret",
         "HTTP:/admin:***@" + Host + Path + "?SID=***", true},
        {"http://admin:Pw4@secret@" + Host + Path, "Pw4@secret", "http://admin:***@" + Host + Path, false},
        {"http://admin:S3c#retPw5@" + Host + Path, "S3c#retPw5", "http://admin:***@" + Host + Path, false},
        {"http://admin:Pw6/se?cr#et@" + Host + Path, "Pw6/se?cr#et", "http://admin:***@" + Host + Path, false},
        {" http://admin:Pw7secret@" + Host + Path, "Pw7secret", " http://admin:***@" + Host + Path, false},
        {"http://admin:Pw8@secret@" + Host + ":99999" + Path, "Pw8@secret",
         "http://admin:***@" + Host + ":99999" + Path, false},
    };
}

} // namespace

TEST_F(HttpClientTest, EveryAddressFormIsMaskedInTheLogAndWhatIsShown)
{
    const std::string Host = "127.0.0.1:" + std::to_string(Server->HttpPort());
    const std::string Path = "/app/server/rpc.vexa/rest/trace.refreshtrace";
    std::size_t Mark = StartUnits({&UnitSysApplication, &UnitUq7Dbg});
    struct TListener : TObject
    {
        void Got(TObject*, TdbgItem* Msg) { Texts.emplace_back(Msg->Msg()); }
        std::vector<std::string> Texts;
    } Collector;
    GlbDbgMsgManager->RegisterListener(&Collector, 0xFFFFFFF0u, TdbgMsgEvent(&Collector, &TListener::Got));
    for (const TAddressForm& F : AddressForms(Host, Path)) {
        SCOPED_TRACE(F.Address);
        EXPECT_EQ(MaskURLForLog(F.Address), F.Masked);
        EXPECT_EQ(URLWithoutPassword(F.Address).find(F.Password.substr(0, 3)), std::string::npos);
        std::vector<std::string> Failures;
        const auto Call = [&](const std::function<void()>& Verb) {
            try {
                Verb();
            } catch (const Exception& E) {
                Failures.push_back(E.Message());
            }
        };
        const std::size_t Before = Server->Log().size();
        TMemoryStream Document;
        Call([&] { FetchDocumentByHTTP(F.Address, Document); });
        THttpClient Client(nullptr);
        TLogLines Log;
        Log.Attach(Client);
        Call([&] { Client.GetHTTP("getx", F.Address, ""); });
        std::unique_ptr<TMemoryStream> In(Source("{}")), Out(new TMemoryStream);
        Call([&] { Client.PostHTTP("xmlHTTPRequest", F.Address, "", In.get()); });
        In->SetPosition(0);
        Call([&] { Client.PostHTTP("ipcRCP", F.Address, "", In.get(), Out.get()); });
        EXPECT_TRUE(Log.HasLine(httpInfo, "getx URL:" + F.Masked)) << Log.All();
        EXPECT_TRUE(Log.HasLine(httpInfo, "xmlHTTPRequest URL:" + F.Masked)) << Log.All();
        // Asked as libcurl asks it, the credentials kept for a challenge;
        // else refused as an address, nothing sent.
        const nlohmann::json Entries = Server->Log();
        if (F.Asked) {
            EXPECT_TRUE(Failures.empty()) << Failures.front();
            ASSERT_EQ(Entries.size(), Before + 4);
            for (std::size_t I = Before; I < Entries.size(); ++I)
                EXPECT_FALSE(HasLoggedHeader(Entries[I], "Authorization")) << Entries[I].dump();
        } else {
            EXPECT_EQ(Entries.size(), Before);
            ASSERT_EQ(Failures.size(), 4u);
            for (const std::string& Failure : Failures)
                EXPECT_EQ(Failure, InvalidAddressText());
        }
        for (const std::string& Line : Collector.Texts)
            EXPECT_EQ(Line.find(F.Password.substr(0, 3)), std::string::npos) << Line;
        for (const auto& Line : Log.Lines)
            EXPECT_EQ(Line.second.find(F.Password.substr(0, 3)), std::string::npos) << Line.second;
        Collector.Texts.clear();
    }
    GlbDbgMsgManager->UnregisterListener(&Collector);
    StopUnits(Mark);
}

TEST_F(HttpClientTest, ADigestServerGetsNoPasswordBeforeItAsksWhateverTheAddressForm)
{
    const std::string Host = "127.0.0.1:" + std::to_string(Server->HttpPort());
    const std::string Path = "/app/server/rpc.vexa/xmlrpc/info.configuration";
    for (const TAddressForm& F : AddressForms(Host, Path)) {
        if (!F.Asked)
            continue;
        SCOPED_TRACE(F.Address);
        Fault({{"method", "info.configuration"}, {"kind", "auth"}, {"offer", {"digest"}}, {"user", "admin"},
               {"password", F.Password}});
        const std::size_t Before = Server->Log().size();
        THttpClient Client(nullptr);
        std::unique_ptr<TMemoryStream> In(Source("{}"));
        EXPECT_NE(Client.PostHTTP("xmlHTTPRequest", F.Address, "", In.get()).find("methodResponse"),
                  std::string::npos);
        const nlohmann::json Entries = Server->Log();
        ASSERT_EQ(Entries.size(), Before + 2);
        EXPECT_FALSE(HasLoggedHeader(Entries[Before], "Authorization")) << Entries[Before].dump();
        EXPECT_TRUE(LoggedHeader(Entries[Before + 1], "Authorization").starts_with("Digest ")) << Entries.dump();
        Server->Reset();
    }
}

TEST_F(HttpClientTest, AZeroByteInTheCredentialsRefusesTheRequest)
{
    const std::string Base = "127.0.0.1:" + std::to_string(Server->HttpPort()) + "/app/server/rpc.vexa/rest/x";
    for (const std::string& Address : {"http://admin:Pw%00rest@" + Base, "http://ad%00min:Pw@" + Base}) {
        SCOPED_TRACE(Address);
        THttpClient Client(nullptr);
        std::unique_ptr<TMemoryStream> In(Source("{}"));
        try {
            Client.PostHTTP("xmlHTTPRequest", Address, "", In.get());
            ADD_FAILURE() << "sent";
        } catch (const EIdException& E) {
            EXPECT_EQ(
                E.Message(),
                std::string(Address.find("ad%00") != std::string::npos ? "Le nom d'utilisateur" : "Le mot de passe") +
                    " donné pour 127.0.0.1 contient un octet nul (%00), qu'aucune requête ne peut porter : la "
                    "requête est refusée.");
        }
        EXPECT_TRUE(Server->Log().empty());
    }
}

TEST_F(HttpClientTest, FailuresOfAPost)
{
    // A status the server answers: the protocol error after the failure lines.
    {
        Fault({{"method", "trace.refreshtrace"}, {"kind", "http-status"}, {"status", 500}, {"body", "panne"}});
        THttpClient Client(nullptr);
        TLogLines Log;
        Log.Attach(Client);
        std::unique_ptr<TMemoryStream> In(Source("{}"));
        try {
            Client.PostHTTP("xmlHTTPRequest", Url("rest/trace.refreshtrace"), "", In.get());
            ADD_FAILURE() << "no error";
        } catch (const EIdHTTPProtocolException& E) {
            EXPECT_EQ(E.ErrorCode(), 500);
        }
        EXPECT_EQ(Client.ErrorCode(), 500);
        EXPECT_EQ(Client.ErrorContent(), "panne");
        const std::string Refusal = "Le serveur 127.0.0.1 (BrontelStandIn/1.0) a répondu 500 Internal Server Error "
                                    "(« panne »).";
        // The status leads, then who answered and how, then the body.
        EXPECT_EQ(Client.ErrorInfo(), "500 " + Refusal + " : panne");
        EXPECT_TRUE(Log.HasLine(httpError, "Post failed ExceptionClass:EIdHTTPProtocolException"));
        EXPECT_TRUE(Log.HasLine(httpError, "Post failed :" + Refusal));
        EXPECT_TRUE(Log.Has("Post Request Header User-Agent = Mozilla/5.0"));
        EXPECT_TRUE(Log.HasLine(httpInfo, "xmlHTTPRequest FAILED :500 panne"));
    }
    // A protocol error whose text does not name the status: the same form.
    {
        Fault({{"method", "trace.refreshtrace"},
               {"kind", "http-status"},
               {"status", 302},
               {"location", "ftp://ailleurs/x"},
               {"body", "ailleurs"}});
        THttpClient Client(nullptr);
        Client.SetHandleRedirects(true);
        std::unique_ptr<TMemoryStream> In(Source("{}")), Out(new TMemoryStream);
        EXPECT_FALSE(Client.PostHTTP("ipcRCP", Url("rest/trace.refreshtrace"), "", In.get(), Out.get()));
        EXPECT_EQ(Client.ErrorInfo(), "302 La redirection depuis 127.0.0.1 vers une adresse ftp: est refusée : seules "
                                      "les adresses http:// et https:// sont suivies. : ailleurs");
    }
    // The stream-to-stream form: false, and the body alone in the response stream.
    {
        Fault({{"method", "trace.refreshtrace"}, {"kind", "http-status"}, {"status", 500}, {"body", "panne"}});
        THttpClient Client(nullptr);
        std::unique_ptr<TMemoryStream> In(Source("{}")), Out(Source("un texte plus long"));
        Out->SetPosition(Out->Size());
        EXPECT_FALSE(Client.PostHTTP("ipcRCP", Url("rest/trace.refreshtrace"), "", In.get(), Out.get()));
        EXPECT_EQ(Body(*Out), "panne");
    }
    // A graceful close and a 302: raised from the text forms, false from the stream-to-stream form.
    const nlohmann::json Rows[] = {
        {{"method", "trace.refreshtrace"}, {"kind", "close"}},
        {{"method", "trace.refreshtrace"}, {"kind", "http-status"}, {"status", 302}, {"location", "/ailleurs"}},
    };
    for (const auto& Row : Rows) {
        SCOPED_TRACE(Row.dump());
        Fault(Row);
        THttpClient Text(nullptr);
        std::unique_ptr<TMemoryStream> In(Source("{}"));
        EXPECT_THROW(Text.PostHTTP("xmlHTTPRequest", Url("rest/trace.refreshtrace"), "", In.get()), EIdException);
        Fault(Row);
        THttpClient Lines(nullptr);
        TStringList Form;
        Form.Add("a=1");
        EXPECT_THROW(Lines.PostHTTP("xmlHTTPRequest", Url("rest/trace.refreshtrace"), "", Form), EIdException);
        Fault(Row);
        THttpClient Streams(nullptr);
        std::unique_ptr<TMemoryStream> Out(new TMemoryStream);
        In->SetPosition(0);
        EXPECT_FALSE(Streams.PostHTTP("ipcRCP", Url("rest/trace.refreshtrace"), "", In.get(), Out.get()));
        if (Row["kind"] == "http-status") {
            EXPECT_EQ(Streams.ErrorCode(), 302);
        }
    }
    // A truncated reply, and silence beyond the read time-out.
    {
        Fault({{"method", "trace.refreshtrace"}, {"kind", "truncated"}});
        THttpClient Client(nullptr);
        std::unique_ptr<TMemoryStream> In(Source("{}"));
        EXPECT_THROW(Client.PostHTTP("xmlHTTPRequest", Url("rest/trace.refreshtrace"), "", In.get()), EIdException);
        Fault({{"method", "trace.refreshtrace"}, {"kind", "delay"}, {"seconds", 3}});
        THttpClient Slow(nullptr);
        Slow.SetReadTimeout(300);
        In->SetPosition(0);
        EXPECT_THROW(Slow.PostHTTP("xmlHTTPRequest", Url("rest/trace.refreshtrace"), "", In.get()), EIdReadTimeout);
    }
}

TEST_F(HttpClientTest, RepliesThatAreNotWhatTheyClaimAreFailuresThatSaySo)
{
    const struct { nlohmann::json Fault; std::string Message;
    } Cases[] = {
        {{{"kind", "huge-body"}}, "La réponse de " + Peer() + " dépasse 256 Mio."},
        {{{"kind", "raw"}}, "La réponse de " + Peer() + " n'est pas du HTTP."},
        {{{"kind", "many-headers"}, {"lines", 20000}},
         "Les en-têtes de la réponse de " + Peer() + " dépassent 256 Kio."},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Fault.dump());
        nlohmann::json F = C.Fault;
        F["method"] = "trace.refreshtrace";
        Fault(F);
        THttpClient Client(nullptr);
        // A silent server is waited for until the user gives up.
        EXPECT_EQ(Client.ReadTimeout(), 0);
        TLogLines Log;
        Log.Attach(Client);
        std::unique_ptr<TMemoryStream> In(Source("{}"));
        try {
            Client.PostHTTP("xmlHTTPRequest", Url("rest/trace.refreshtrace"), "", In.get());
            ADD_FAILURE() << "no error";
        } catch (const EIdException& E) {
            EXPECT_EQ(E.Message(), C.Message);
        }
        EXPECT_TRUE(Log.HasLine(httpError, "Post failed :" + C.Message)) << Log.All();
        // Not a protocol error: the stream-to-stream form raises it too.
        Fault(F);
        std::unique_ptr<TMemoryStream> Out(new TMemoryStream);
        In->SetPosition(0);
        EXPECT_THROW(Client.PostHTTP("ipcRCP", Url("rest/trace.refreshtrace"), "", In.get(), Out.get()), EIdException);
        EXPECT_EQ(Out->Size(), 0);
    }
}

TEST_F(HttpClientTest, ABrokenChunkedReplyFailsEveryVerbWithWhatBroke)
{
    // Not the server's close: the stream forms, which pass over a graceful
    // close, fail as well.
    // Our sentence leads, libcurl's words follow.
    const std::string Message =
        "La réponse de " + Peer() + " est mal formée : Illegal or missing hexadecimal sequence in chunked-encoding.";
    const nlohmann::json Broken = {{"method", "trace.refreshtrace"},
                                   {"kind", "raw"},
                                   {"payload", StandInBase64("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                                             "zz\r\n<methodResponse/>\r\n0\r\n\r\n")}};
    const std::function<void(THttpClient&, TStream*)> Verbs[] = {
        [](THttpClient& C, TStream* In) { C.PostHTTP("xmlHTTPRequest", Url("rest/trace.refreshtrace"), "", In); },
        [](THttpClient& C, TStream* In) {
            TMemoryStream Out;
            C.PostHTTP("ipcRCP", Url("rest/trace.refreshtrace"), "", In, &Out);
        },
        [](THttpClient& C, TStream* In) {
            TMemoryStream Out;
            C.PutHTTP("ipcRCP", Url("rest/trace.refreshtrace"), "", In, &Out);
        },
        [](THttpClient& C, TStream*) {
            TMemoryStream Out;
            C.GetHTTP("getx", Url("rest/trace.refreshtrace"), "", &Out);
        },
    };
    for (const auto& Verb : Verbs) {
        Fault(Broken);
        THttpClient Client(nullptr);
        TLogLines Log;
        Log.Attach(Client);
        std::unique_ptr<TMemoryStream> In(Source("{}"));
        try {
            Verb(Client, In.get());
            ADD_FAILURE() << "no error";
        } catch (const EIdConnClosedGracefully&) {
            ADD_FAILURE() << "taken for a close";
        } catch (const EIdException& E) {
            EXPECT_EQ(E.Message(), Message);
        }
        EXPECT_TRUE(Log.Has(Message)) << Log.All();
    }
}

TEST_F(HttpClientTest, ARedirectsAddressIsMaskedInTheTrace)
{
    const nlohmann::json Redirect = {{"method", "trace.refreshtrace"},
                                     {"kind", "http-status"},
                                     {"status", 302},
                                     {"location", "http://u:motdepasse@127.0.0.1/suite?SID=secret42"}};
    const std::string Masked = "http://u:***@127.0.0.1/suite?SID=***";
    THttpClient Client(nullptr);
    TLogLines Log;
    Log.Attach(Client);
    Fault(Redirect);
    std::unique_ptr<TMemoryStream> In(Source("{}"));
    try {
        Client.PostHTTP("xmlHTTPRequest", Url("rest/trace.refreshtrace"), "", In.get());
    } catch (const EIdException&) {
    }
    Fault(Redirect);
    EXPECT_THROW(Client.GetHTTP("getx", Url("rest/trace.refreshtrace"), ""), EIdHTTPProtocolException);
    EXPECT_TRUE(Log.HasLine(httpError, "Post Response location:" + Masked)) << Log.All();
    EXPECT_TRUE(Log.HasLine(httpInfo, "Response Header Location = " + Masked)) << Log.All();
    EXPECT_FALSE(Log.Has("motdepasse"));
    EXPECT_FALSE(Log.Has("secret42"));
}

TEST_F(HttpClientTest, ARefusedConnectionFailsAtOnceWithoutRetry)
{
    THttpClient Client(nullptr);
    Client.SetConnectTimeOutRetry(2);
    TLogLines Log;
    Log.Attach(Client);
    std::unique_ptr<TMemoryStream> In(Source("{}"));
    try {
        Client.PostHTTP("xmlHTTPRequest", "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/x", "", In.get());
        ADD_FAILURE() << "no error";
    } catch (const EIdSocketError& E) {
        EXPECT_EQ(E.LastError(), 10061);
    }
    EXPECT_FALSE(Log.Has("retry"));
}

TEST_F(HttpClientTest, AResetConnectionIsRetriedAsOften)
{
    Fault({{"method", "trace.refreshtrace"}, {"kind", "reset"}, {"count", 3}});
    THttpClient Client(nullptr);
    Client.SetConnectTimeOutRetry(2);
    TLogLines Log;
    Log.Attach(Client);
    std::unique_ptr<TMemoryStream> In(Source("{}"));
    try {
        Client.PostHTTP("xmlHTTPRequest", Url("rest/trace.refreshtrace"), "", In.get());
        ADD_FAILURE() << "no error";
    } catch (const EIdSocketError& E) {
        EXPECT_EQ(E.LastError(), 10054);
    }
    EXPECT_EQ(Log.Count("xmlHTTPRequest #10054 Error, retry"), 2) << Log.All();
    EXPECT_EQ(Server->Log().size(), 3u);

    // A GET is retried too, without a pause, and then succeeds.
    Server->Reset();
    Fault({{"method", "info.configuration"}, {"kind", "reset"}});
    THttpClient Get(nullptr);
    Get.SetConnectTimeOutRetry(1);
    EXPECT_NE(Get.GetHTTP("getx", Url("xmlrpc/info.configuration"), "").find("methodResponse"), std::string::npos);
    EXPECT_EQ(Server->Log().size(), 2u);
}

TEST_F(HttpClientTest, AFormPostIsNotRetriedAfterAConnectTimeOut)
{
    TFullBacklog Listener;
    if (!Listener.Full())
        GTEST_SKIP() << "the listener's queue could not be filled on this machine";
    THttpClient Client(nullptr);
    Client.SetConnectTimeOutRetry(2);
    Client.SetConnectTimeout(300);
    TLogLines Log;
    Log.Attach(Client);
    TStringList Form;
    Form.Add("a=1");
    EXPECT_THROW(Client.PostHTTP("xmlHTTPRequest", "http://127.0.0.1:" + std::to_string(Listener.Port()) + "/x", "",
                                 Form),
                 EIdConnectTimeout);
    EXPECT_FALSE(Log.Has("retry"));
}

TEST_F(HttpClientTest, AnAbortFromAnotherThreadEndsTheCall)
{
    Fault({{"method", "trace.refreshtrace"}, {"kind", "delay"}, {"seconds", 30}});
    THttpClient Client(nullptr);
    TLogLines Log;
    Log.Attach(Client);
    std::atomic<bool> Done{false};
    std::thread Aborter([&] {
        while (!Done) {
            if (!Server->Log().empty()) {
                Client.Abort();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::unique_ptr<TMemoryStream> In(Source("{}"));
    try {
        Client.PostHTTP("xmlHTTPRequest", Url("rest/trace.refreshtrace"), "", In.get());
        ADD_FAILURE() << "no error";
    } catch (const EIdSocketError& E) {
        EXPECT_EQ(E.LastError(), 10053);
    }
    Done = true;
    Aborter.join();
    EXPECT_TRUE(Log.HasLine(httpError, "Post failed ExceptionClass:EIdSocketError"));
    In->SetPosition(0);
    EXPECT_NE(Client.PostHTTP("xmlHTTPRequest", Url("rest/trace.refreshtrace"), "", In.get()).find("<result"),
              std::string::npos);
}

TEST_F(HttpClientTest, GetIgnoresWhatItIsToldToAndDumpsAFailure)
{
    Fault({{"method", "info.configuration"}, {"kind", "http-status"}, {"status", 304}});
    THttpClient Client(nullptr);
    TLogLines Log;
    Log.Attach(Client);
    EXPECT_EQ(Client.GetHTTP("getx", Url("xmlrpc/info.configuration"), ""), "");
    EXPECT_TRUE(Log.HasLine(httpInfo, "getx OK :304"));

    Fault({{"method", "info.configuration"}, {"kind", "http-status"}, {"status", 404}, {"body", "absent"}});
    Client.SetIgnore404(true);
    EXPECT_EQ(Client.GetHTTP("getx", Url("xmlrpc/info.configuration"), ""), "absent");
    EXPECT_TRUE(Log.HasLine(httpInfo, "getx OK :404"));

    Fault({{"method", "info.configuration"}, {"kind", "http-status"}, {"status", 500}, {"body", "panne"},
           {"headers", {{"Cache-Control", "no-cache"}}}});
    EXPECT_THROW(Client.GetHTTP("getx", Url("xmlrpc/info.configuration"), ""), EIdHTTPProtocolException);
    EXPECT_TRUE(Log.HasLine(httpInfo, "getx FAILED :Le serveur 127.0.0.1 (BrontelStandIn/1.0) a répondu 500 Internal "
                                      "Server Error (« panne »)."));
    EXPECT_TRUE(Log.Has("Request Header Accept-Charset = ISO-8859-1,utf-8;q=0.7,*;q=0.7"));
    EXPECT_TRUE(Log.HasLine(httpInfo, "Response CacheControl=no-cache"));
    EXPECT_TRUE(Log.Has("Response Header Server = BrontelStandIn/1.0"));
}

TEST_F(HttpClientTest, AnHttpsUrlToAPlainServerFailsTheHandshake)
{
    THttpClient Client(nullptr);
    TMemoryStream Out;
    std::string Https = Url("xmlrpc/info.configuration");
    Https.replace(0, 4, "https");
    try {
        Client.GetHTTP("getx", Https, "", &Out);
        ADD_FAILURE() << "no error";
    } catch (const EIdOSSLConnectError& E) {
        // The engine's sentence names the server and what TLS met; the
        // version asked for follows it.
        EXPECT_TRUE(E.Message().starts_with("La connexion TLS à " + Peer() + " a échoué : ")) << E.Message();
        EXPECT_TRUE(E.Message().ends_with(". Error connection to SSL server, version \"sslvTLSv1_2\" is required"))
            << E.Message();
    }
}

TEST_F(HttpClientTest, CredentialsAnswerABasicChallengeOnce)
{
    Fault({{"method", "info.configuration"}, {"kind", "http-status"}, {"status", 401}, {"body", "non"},
           {"headers", {{"WWW-Authenticate", "Basic realm=\"essai\""}}}});
    THttpClient Client(nullptr);
    TLogLines Log;
    Log.Attach(Client);
    std::string Address = Url("xmlrpc/info.configuration");
    Address.insert(7, "admin:se%40cret@");
    std::unique_ptr<TMemoryStream> In(Source("{}"));
    std::string Reply = Client.PostHTTP("xmlHTTPRequest", Address, "", In.get());
    EXPECT_NE(Reply.find("methodResponse"), std::string::npos);
    nlohmann::json Entries = Server->Log();
    ASSERT_EQ(Entries.size(), 2u);
    EXPECT_FALSE(HasLoggedHeader(Entries[0], "Authorization"));
    EXPECT_EQ(LoggedHeader(Entries[1], "Authorization"), "Basic YWRtaW46c2VAY3JldA==");
    EXPECT_EQ(Entries[1]["path"], "/app/server/rpc.vexa/xmlrpc/info.configuration");
    EXPECT_FALSE(Log.Has("se@cret")) << Log.All();
    EXPECT_FALSE(Log.Has("se%40cret")) << Log.All();
    EXPECT_TRUE(Log.Has("admin:***@"));
}

TEST_F(HttpClientTest, BothRoadsAnswerTheSchemeTheServerOffers)
{
    // A server call and a document fetch, against a server that asks with
    // the schemes of Offer: the password goes as the scheme it offers,
    // Digest where Digest is offered, never Basic to a Digest-only server.
    const struct
    {
        std::vector<std::string> Offer;
        const char* Algorithm;
        const char* Scheme;
    } Cases[] = {
        {{"digest"}, "MD5", "Digest "},
        {{"digest"}, "SHA-256", "Digest "},
        {{"basic"}, "MD5", "Basic "},
        {{"basic", "digest"}, "SHA-256", "Digest "},
    };
    for (const auto& C : Cases) {
        for (const bool Fetch : {false, true}) {
            SCOPED_TRACE(nlohmann::json(C.Offer).dump() + " " + C.Algorithm + (Fetch ? " document" : " call"));
            Server->Reset();
            Fault({{"method", "info.configuration"}, {"kind", "auth"}, {"offer", C.Offer}, {"algorithm", C.Algorithm},
                   {"user", "admin"}, {"password", "se@cret"}});
            std::string Address = Url("xmlrpc/info.configuration");
            Address.insert(7, "admin:se%40cret@");
            std::string Reply;
            if (Fetch) {
                TMemoryStream Out;
                FetchDocumentByHTTP(Address, Out);
                Reply = Body(Out);
            } else {
                THttpClient Client(nullptr);
                std::unique_ptr<TMemoryStream> In(Source("{}"));
                Reply = Client.PostHTTP("xmlHTTPRequest", Address, "", In.get());
            }
            EXPECT_NE(Reply.find("methodResponse"), std::string::npos) << Reply;
            const nlohmann::json Entries = Server->Log();
            ASSERT_EQ(Entries.size(), 2u);
            EXPECT_FALSE(HasLoggedHeader(Entries[0], "Authorization"));
            EXPECT_TRUE(LoggedHeader(Entries[1], "Authorization").starts_with(C.Scheme))
                << LoggedHeader(Entries[1], "Authorization");
            EXPECT_EQ(Entries[1]["verb"], Fetch ? "GET" : "POST");
        }
    }
}

TEST(HttpClientCalls, TwoCallsBackToBackSurviveAServerThatClosesAfterEachReply)
{
    // Two calls on one client, as the login makes, against a server that
    // closes its connection right after each reply (or a little later)
    // without "Connection: close": a call that meets the close on the kept
    // connection is not sent again, as the server may have carried it out,
    // and says so; the server, then known to close so soon, gets the later
    // calls on new connections. At most one call in fifty is lost, and no
    // call reaches the server twice.
    const std::string Reply = "<?xml version=\"1.0\"?><methodResponse><params><param><value><string>ok"
                              "</string></value></param></params></methodResponse>";
    for (const int LateMicroseconds : {0, 1500}) {
        SCOPED_TRACE(LateMicroseconds);
        TRecordingHttpServer Server([&](const std::string&, int) {
            return TRecordingHttpServer::TAnswer{
                TRecordingHttpServer::Reply("200 OK", "Content-Type: text/xml; charset=utf-8\r\n", Reply), true,
                std::chrono::microseconds(LateMicroseconds)};
        });
        int Succeeded = 0;
        int Lost = 0;
        for (int Round = 0; Round < 50; ++Round) {
            THttpClient Client(nullptr);
            TLogLines Log;
            Log.Attach(Client);
            std::unique_ptr<TMemoryStream> First(Source("{}")), Second(Source("{}"));
            const std::string A = Client.PostHTTP("xmlHTTPRequest", Server.Base() + "/app/server/rpc.vexa/xmlrpc/info.login",
                                                  "", First.get());
            std::string B;
            try {
                B = Client.PostHTTP("xmlHTTPRequest", Server.Base() + "/app/server/rpc.vexa/xmlrpc/info.context", "",
                                    Second.get());
            } catch (const EIdConnClosedGracefully& E) {
                ++Lost;
                EXPECT_EQ(E.Message(), MayHaveRunText(Server.Base().substr(7)));
                continue;
            }
            Succeeded += A == Reply && B == Reply;
            if (B != Reply)
                ADD_FAILURE() << "round " << Round << ":\n" << Log.All();
        }
        EXPECT_LE(Lost, 1);
        EXPECT_EQ(Succeeded, 50 - Lost);
        EXPECT_EQ(Server.Heads().size(), 100u - static_cast<std::size_t>(Lost));
    }
}

TEST(HttpFetcher, ARedirectToAnotherSchemeSaysItIsRefused)
{
    TRecordingHttpServer Server([](const std::string&, int) {
        return TRecordingHttpServer::TAnswer{
            TRecordingHttpServer::Reply("302 Found", "Location: file:///etc/passwd\r\n", "")};
    });
    TMemoryStream Out;
    try {
        FetchDocumentByHTTP(Server.Base() + "/doc.xml", Out);
        ADD_FAILURE() << "no error";
    } catch (const EIdHTTPProtocolException& E) {
        EXPECT_EQ(E.ErrorCode(), 302);
        EXPECT_EQ(E.Message(),
                  "La redirection depuis 127.0.0.1 vers une adresse file: est refusée : seules les adresses http:// et "
                  "https:// sont suivies.");
    }
    EXPECT_EQ(Out.Size(), 0);
}

TEST_F(HttpClientTest, CookiesAreDecidedOneByOne)
{
    nlohmann::json SetCookie = {{"method", "info.configuration"}, {"kind", "add-headers"},
                                {"headers", {{"Set-Cookie", "jeton=abc; Path=/"}}}};
    const std::string Address = Url("xmlrpc/info.configuration");
    // Refused by default.
    {
        THttpClient Client(nullptr);
        Fault(SetCookie);
        Client.GetHTTP("getx", Address, "");
        Client.GetHTTP("getx", Address, "");
        EXPECT_FALSE(HasLoggedHeader(LastEntry(), "Cookie"));
    }
    // Taken when accepted, or when the event changes the answer.
    for (bool ByEvent : {false, true}) {
        SCOPED_TRACE(ByEvent);
        THttpClient Client(nullptr);
        TLogLines Log;
        Log.Attach(Client);
        struct TFlip : TObject
        {
            void Decide(TObject*, TIdCookie&, bool& Accept) { Accept = true; }
        } Flip;
        if (ByEvent)
            Client.OnCookieEvent = ThttpCookieEvent(&Flip, &TFlip::Decide);
        else
            Client.SetAcceptCookies(true);
        Fault(SetCookie);
        Client.GetHTTP("getx", Address, "");
        Client.GetHTTP("getx", Address, "");
        EXPECT_EQ(LoggedHeader(LastEntry(), "Cookie"), "jeton=abc");
        EXPECT_TRUE(Log.HasLine(httpSetCookie, "jeton=***;Domain=127.0.0.1;Expires=;Path=/")) << Log.All();
        std::unique_ptr<THttpClient> Clone(THttpClient::CreateAsClone(&Client, true));
        Clone->GetHTTP("getx", Address, "");
        EXPECT_EQ(LoggedHeader(LastEntry(), "Cookie"), "jeton=abc");
        EXPECT_EQ(Clone->OnLogEvent, Client.OnLogEvent);
    }
}

TEST_F(HttpClientTest, TheFetcherFollowsARedirectAndWritesAtThePosition)
{
    ASSERT_EQ(glbXMLDocumentURLLoader, &FetchDocumentByHTTP);
    Fault({{"method", "info.configuration"}, {"kind", "http-status"}, {"status", 302},
           {"location", "/app/server/rpc.vexa/xmlrpc/info.services"}});
    TMemoryStream Out;
    Out.Write("AB", 2);
    glbXMLDocumentURLLoader(Url("xmlrpc/info.configuration"), Out);
    std::string Text = Body(Out);
    EXPECT_EQ(Text.substr(0, 2), "AB");
    EXPECT_NE(Text.find("<services>"), std::string::npos);
    TMemoryStream Missing;
    EXPECT_THROW(glbXMLDocumentURLLoader(Server->Base() + "/nowhere", Missing), EIdHTTPProtocolException);
}

TEST(HttpFetcher, TheAddressesCredentialsStayWithItsHostAcrossARedirect)
{
    // The document's host sends the fetcher to another host, which asks
    // for Basic credentials; then to a page of its own, which asks too.
    const auto Guarded = [](const std::string& Head, int) {
        const bool Credentials = Head.find("\r\nAuthorization: ") != std::string::npos;
        return TRecordingHttpServer::TAnswer{
            Credentials ? TRecordingHttpServer::Reply("200 OK", "Content-Type: text/xml\r\n", "<doc/>")
                        : TRecordingHttpServer::Reply("401 Unauthorized", "WWW-Authenticate: Basic realm=\"r\"\r\n",
                                                      "non")};
    };
    TRecordingHttpServer Other(Guarded, "127.0.0.2");
    std::string Moved;
    TRecordingHttpServer First([&](const std::string& Head, int I) {
        if (Head.starts_with("GET /doc.xml "))
            return TRecordingHttpServer::TAnswer{
                TRecordingHttpServer::Reply("302 Found", "Location: " + Moved + "\r\n", "")};
        return Guarded(Head, I);
    });
    const std::string Address = "http://admin:S3cretPw@" + First.Base().substr(7) + "/doc.xml";
    Moved = Other.Base() + "/doc.xml";
    TMemoryStream Out;
    EXPECT_THROW(FetchDocumentByHTTP(Address, Out), EIdHTTPProtocolException);
    ASSERT_EQ(Other.Heads().size(), 1u);
    EXPECT_EQ(Other.Heads()[0].find("Authorization"), std::string::npos) << Other.Heads()[0];
    Moved = "/ici.xml";
    TMemoryStream Document;
    FetchDocumentByHTTP(Address, Document);
    EXPECT_EQ(Body(Document), "<doc/>");
    const std::vector<std::string> Heads = First.Heads();
    ASSERT_EQ(Heads.size(), 4u);
    EXPECT_NE(Heads[3].find("\r\nAuthorization: Basic YWRtaW46UzNjcmV0UHc=\r\n"), std::string::npos) << Heads[3];
}

TEST_F(HttpClientTest, TheSystemProxyCarriesTheRequestWithItsCredentials)
{
    ASSERT_EQ(CurrentProxyManager(), GlbProxyManagerSystem);
    GlbProxyManagerSystem->SetAsString("127.0.0.1:" + std::to_string(Server->HttpPort()) + "@puser:ppass");
    // The proxy asks once; the credentials go as it asks, not before.
    Fault({{"kind", "http-status"}, {"status", 407}, {"headers", {{"Proxy-Authenticate", "Basic realm=\"p\""}}}});
    struct TSeen : TObject
    {
        void Proxy(TObject*, const std::string& Url, TIdProxyConnectionInfo& P)
        {
            Urls.push_back(Url);
            Server = P.ProxyServer;
            Port = P.ProxyPort;
        }
        std::vector<std::string> Urls;
        std::string Server;
        int Port = 0;
    } Seen;
    {
        THttpClient Client(nullptr);
        Client.OnProxyEvent = THttpProxyEvent(&Seen, &TSeen::Proxy);
        std::unique_ptr<TMemoryStream> In(Source("{}"));
        Client.PostHTTP("xmlHTTPRequest", "http://example.invalid/app/server/rpc.vexa/xmlrpc/info.configuration", "",
                        In.get());
    }
    GlbProxyManagerSystem->SetAsString("");
    nlohmann::json E = LastEntry();
    EXPECT_EQ(E["path"], "http://example.invalid/app/server/rpc.vexa/xmlrpc/info.configuration");
    EXPECT_EQ(LoggedHeader(E, "Proxy-Authorization"), "Basic cHVzZXI6cHBhc3M=");
    ASSERT_EQ(Server->Log().size(), 2u);
    EXPECT_FALSE(HasLoggedHeader(Server->Log()[0], "Proxy-Authorization"));
    ASSERT_EQ(Seen.Urls.size(), 1u);
    EXPECT_EQ(Seen.Server, "127.0.0.1");
    EXPECT_EQ(Seen.Port, Server->HttpPort());
    EXPECT_FALSE(GlbProxyManagerSystem->Enabled());
}

// ------------------------------------------------------------------ TLS
class HttpsTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Folder = new TTempFolder;
        if (!MakeTestCertificate(Folder->Path(), Cert, Key))
            return;
        Server = new TStandIn(Cert, Key);
    }
    static void TearDownTestSuite()
    {
        delete std::exchange(Server, nullptr);
        delete std::exchange(Folder, nullptr);
    }
    void SetUp() override
    {
        if (!Server)
            GTEST_SKIP() << "no openssl command";
        Server->Reset();
    }
    static std::string Url() { return Server->Base() + "/app/server/rpc.vexa/xmlrpc/info.configuration"; }

    static inline TTempFolder* Folder = nullptr;
    static inline TStandIn* Server = nullptr;
    static inline std::string Cert, Key;
};

struct TSslLines : TObject
{
    void Got(TObject*, TSSLinfoType Kind, const std::string& Msg) { (Kind == sslStatus ? Status : Certs).push_back(Msg); }
    std::vector<std::string> Status, Certs;
};

TEST_F(HttpsTest, AnUntrustedCertificateIsRefused)
{
    THttpClient Client(nullptr);
    TSslLines Ssl;
    Client.OnSSLInfo = TSSLInfoEvent(&Ssl, &TSslLines::Got);
    try {
        Client.GetHTTP("getx", Url(), "");
        ADD_FAILURE() << "no error";
    } catch (const EIdOSSLCertificateRejected& E) {
        EXPECT_NE(E.Message().find("self-signed certificate"), std::string::npos) << E.Message();
        EXPECT_EQ(E.Message().find("/app/"), std::string::npos);
    }
    ASSERT_FALSE(Ssl.Certs.empty());
    EXPECT_NE(Ssl.Certs.front().find("(0) Valid:false"), std::string::npos) << Ssl.Certs.front();
    EXPECT_FALSE(Ssl.Status.empty());
}

TEST_F(HttpsTest, ATrustedCertificatePassesAndTlsStaysOn)
{
    THttpClient Client(nullptr);
    TSslLines Ssl;
    Client.OnSSLInfo = TSSLInfoEvent(&Ssl, &TSslLines::Got);
    Client.SSLOptions().RootCertFile = Cert;
    std::string Mixed = Url();
    Mixed.replace(0, 5, "HtTpS");
    EXPECT_NE(Client.GetHTTP("getx", Mixed, "").find("methodResponse"), std::string::npos);
    EXPECT_TRUE(Client.SSL());
    ASSERT_FALSE(Ssl.Certs.empty());
    EXPECT_NE(Ssl.Certs.front().find("Valid:true"), std::string::npos);
    EXPECT_NE(Ssl.Certs.front().find("Subject:/CN=localhost"), std::string::npos);
    EXPECT_THROW(Client.GetHTTP("getx", "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/", ""), EIdSocketError);
    EXPECT_TRUE(Client.SSL());
}

TEST_F(HttpsTest, ACallMeetingTheServersCloseAlertIsCarriedOnce)
{
    // After each reply the stand-in ends the kept connection with its TLS
    // close alert as the next request arrives, leaving it unread: each
    // POST and GET goes again on a new connection and is read once; one
    // the server read before its alert and close is sent once and says so.
    THttpClient Client(nullptr);
    Client.SSLOptions().RootCertFile = Cert;
    Server->Inject({{"kind", "close-unread"}, {"alert", true}, {"count", -1}});
    for (int I = 0; I < 3; ++I) {
        TStringStream Body("<?xml version=\"1.0\"?><methodCall><methodName>info.configuration</methodName>"
                           "<params/></methodCall>");
        EXPECT_NE(Client.PostHTTP("postx", Url(), "", &Body).find("methodResponse"), std::string::npos) << I;
        EXPECT_NE(Client.GetHTTP("getx", Url(), "").find("methodResponse"), std::string::npos) << I;
    }
    int Posts = 0, Gets = 0;
    for (const auto& Entry : Server->Log()) {
        Posts += Entry["verb"] == "POST";
        Gets += Entry["verb"] == "GET";
    }
    EXPECT_EQ(Posts, 3);
    EXPECT_EQ(Gets, 3);
    Server->Reset();
    Server->Inject({{"kind", "close"}, {"alert", true}});
    TStringStream Body("<methodCall/>");
    try {
        Client.PostHTTP("postx", Url(), "", &Body);
        ADD_FAILURE() << "no error";
    } catch (const EIdConnClosedGracefully& E) {
        EXPECT_EQ(E.Message(), MayHaveRunText(Server->Base().substr(8)));
    }
    EXPECT_EQ(Server->Log().size(), 1u);
}

TEST_F(HttpsTest, SslCertFileReplacesTheSystemStore)
{
    pid_t Child = fork();
    if (Child == 0) {
        ::setenv("SSL_CERT_FILE", Cert.c_str(), 1);
        int Code = 1;
        try {
            THttpClient Client(nullptr);
            Code = Client.GetHTTP("getx", Url(), "").find("methodResponse") != std::string::npos ? 0 : 2;
        } catch (...) {
            Code = 3;
        }
        _exit(Code);
    }
    int Status = 0;
    waitpid(Child, &Status, 0);
    ASSERT_TRUE(WIFEXITED(Status));
    EXPECT_EQ(WEXITSTATUS(Status), 0);
}

TEST(HttpAddresses, ALongAddressIsSaidInTheProgramsWords)
{
    // What the login box may be given: 10,000 characters, without a scheme.
    THttpClient Client(nullptr);
    try {
        Client.GetHTTP("getx", std::string(10000, 'a'), "");
        ADD_FAILURE() << "no error";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), InvalidAddressText());
    }
}

TEST_F(HttpClientTest, AnAddressesCredentialsGoToItsOriginAloneDecoded)
{
    // The address of the first origin carries the credentials, encoded
    // (RFC 3986): they go decoded where that origin asks, and to no other
    // host or port the same client calls afterwards, though it asks too.
    Fault({{"method", "info.configuration"}, {"kind", "auth"}, {"offer", {"basic"}}, {"user", "admin"},
           {"password", "p@ss #/?"}});
    const auto Asking = [](const std::string&, int) {
        return TRecordingHttpServer::TAnswer{
            TRecordingHttpServer::Reply("401 Unauthorized", "WWW-Authenticate: Basic realm=\"r\"\r\n", "non")};
    };
    TRecordingHttpServer OtherHost(Asking, "127.0.0.2");
    TRecordingHttpServer OtherPort(Asking);
    // Lets in "\xC3\xA4dmin:\xC3\xA4" alone.
    TRecordingHttpServer Utf8([](const std::string& Head, int) {
        return TRecordingHttpServer::TAnswer{
            Head.find("\r\nAuthorization: Basic w6RkbWluOsOk\r\n") != std::string::npos
                ? TRecordingHttpServer::Reply("200 OK", "", "accepte")
                : TRecordingHttpServer::Reply("401 Unauthorized", "WWW-Authenticate: Basic realm=\"r\"\r\n", "non")};
    });
    THttpClient Client(nullptr);
    TLogLines Log;
    Log.Attach(Client);
    std::string WithCredentials = Url("xmlrpc/info.configuration");
    WithCredentials.insert(7, "admin:p%40ss%20%23%2F%3F@");
    const auto Post = [&](const std::string& Address) {
        std::unique_ptr<TMemoryStream> In(Source("{}"));
        try {
            return Client.PostHTTP("xmlHTTPRequest", Address, "", In.get());
        } catch (const EIdHTTPProtocolException& E) {
            return std::string(E.Message());
        }
    };
    EXPECT_NE(Post(WithCredentials).find("methodResponse"), std::string::npos);
    EXPECT_EQ(LoggedHeader(LastEntry(), "Authorization"), "Basic YWRtaW46cEBzcyAjLz8=");  // "admin:p@ss #/?"
    // The same origin again, the address without them: the client's own.
    EXPECT_NE(Post(Url("xmlrpc/info.configuration")).find("methodResponse"), std::string::npos);
    EXPECT_EQ(LoggedHeader(LastEntry(), "Authorization"), "Basic YWRtaW46cEBzcyAjLz8=");
    for (const TRecordingHttpServer* Other : {&OtherHost, &OtherPort}) {
        EXPECT_EQ(Post(Other->Base() + "/app/server/rpc.vexa/xmlrpc/info.configuration"),
                  "Le serveur " + Other->Base().substr(7, Other->Base().rfind(':') - 7) +
                      " a répondu 401 Unauthorized (« non »).");
        ASSERT_EQ(Other->Heads().size(), 1u) << "not asked again with credentials";
        EXPECT_EQ(Other->Heads()[0].find("Authorization"), std::string::npos) << Other->Heads()[0];
    }
    EXPECT_FALSE(Log.Has("p%40ss")) << Log.All();
    EXPECT_FALSE(Log.Has("p@ss")) << Log.All();
    EXPECT_TRUE(Log.Has("admin:***@127.0.0.1"));
    // Encoded UTF-8 goes as its bytes.
    EXPECT_EQ(Post("http://%C3%A4dmin:%C3%A4@" + Utf8.Base().substr(7) + "/app"), "accepte");
    EXPECT_EQ(Utf8.Heads().size(), 2u);
}
