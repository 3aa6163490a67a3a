// The cookie store's bounds, its Secure cookies and its deletions, read from
// replies of a loopback server as the engine reads them.

#include "idhttp.h"

#include "streams.h"

#include "loopback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {

// The value of a request head's header; "" without one.
std::string CookieOf(const std::string& Head)
{
    std::string Lower = Head;
    std::transform(Lower.begin(), Lower.end(), Lower.begin(),
                   [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
    const std::size_t At = Lower.find("\r\ncookie: ");
    if (At == std::string::npos)
        return "";
    const std::size_t From = At + 10;
    return Head.substr(From, Head.find("\r\n", From) - From);
}

std::size_t CountOf(const std::string& Cookie)
{
    return Cookie.empty() ? 0 : static_cast<std::size_t>(std::count(Cookie.begin(), Cookie.end(), ';')) + 1;
}

// A server that answers request N with the Set-Cookie lines Replies[N] gives
// (none past the end), keeping its connections.
class TCookieServer
{
public:
    explicit TCookieServer(std::vector<std::vector<std::string>> Replies, const char* Host = "127.0.0.1")
        : FReplies(std::move(Replies)),
          FServer(
              [this](const std::string&, int I) {
                  std::string Headers;
                  if (static_cast<std::size_t>(I) < FReplies.size())
                      for (const std::string& Line : FReplies[static_cast<std::size_t>(I)])
                          Headers += "Set-Cookie: " + Line + "\r\n";
                  return TRecordingHttpServer::TAnswer{TRecordingHttpServer::Reply("200 OK", Headers, "ok")};
              },
              Host)
    {
    }
    std::string Url(const char* Path = "/app/x") const { return FServer.Base() + Path; }
    std::vector<std::string> Heads() const { return FServer.Heads(); }

private:
    std::vector<std::vector<std::string>> FReplies;
    TRecordingHttpServer FServer;
};

std::vector<std::string> Numbered(int Count, const std::string& Stem, std::size_t ValueBytes)
{
    std::vector<std::string> Lines;
    for (int I = 0; I < Count; ++I)
        Lines.push_back(Stem + std::to_string(I) + "=" + std::string(ValueBytes, 'v') + "; Path=/");
    return Lines;
}

} // namespace

TEST(HttpCookieBounds, OneReplySetsAtMostFiftyAndARequestCarriesABoundedHeader)
{
    // 1,000 cookies in one reply: the first 50 are taken, as libcurl takes them.
    TCookieServer Server({Numbered(1000, "c", 100)});
    TIdCustomHTTP Client(nullptr);
    TIdCookieManager Cookies(nullptr);
    Client.SetCookieManager(&Cookies);
    EXPECT_EQ(Client.Get(Server.Url()), "ok");
    EXPECT_EQ(Cookies.Cookies().size(), static_cast<std::size_t>(MaxCookiesPerReply));
    EXPECT_EQ(Cookies.Cookies().front().CookieName, "c0");
    EXPECT_EQ(Client.Get(Server.Url()), "ok");
    const std::string Sent = CookieOf(Server.Heads()[1]);
    EXPECT_LT(Sent.size(), MaxCookieHeaderBytes);
    EXPECT_EQ(CountOf(Sent), 50u);
}

TEST(HttpCookieBounds, ManyRepliesOfLargeCookiesLeaveLaterCallsWorking)
{
    // 300 cookies of 4 KB over six replies: all kept, a request carries what
    // fits under the header's bound, the longest paths first, and every
    // later call goes through.
    std::vector<std::vector<std::string>> Replies;
    for (int R = 0; R < 6; ++R)
        Replies.push_back(Numbered(50, "r" + std::to_string(R) + "k", 4000));
    Replies.push_back({"narrow=1; Path=/app"});
    TCookieServer Server(Replies);
    TIdCustomHTTP Client(nullptr);
    TIdCookieManager Cookies(nullptr);
    Client.SetCookieManager(&Cookies);
    for (int Call = 0; Call < 12; ++Call) {
        SCOPED_TRACE(Call);
        TStringStream Body("{}");
        ASSERT_EQ(Client.Post(Server.Url(), &Body), "ok");
    }
    EXPECT_EQ(Cookies.Cookies().size(), 301u);
    const std::vector<std::string> Heads = Server.Heads();
    for (std::size_t I = 1; I < Heads.size(); ++I)
        EXPECT_LT(CookieOf(Heads[I]).size(), MaxCookieHeaderBytes) << I;
    const std::string Last = CookieOf(Heads.back());
    EXPECT_TRUE(Last.starts_with("narrow=1; r0k0=")) << Last.substr(0, 40);
    EXPECT_EQ(CountOf(Last), 3u);

    // A cookie over 4 KB of name and value, or a line over 5,000 bytes, is
    // ignored; one just within is kept.
    TIdCookieManager Sized(nullptr);
    EXPECT_TRUE(Sized.AddServerCookie("n=" + std::string(MaxCookieBytes - 1, 'x'), "h.example", "/", true));
    EXPECT_FALSE(Sized.AddServerCookie("n=" + std::string(MaxCookieBytes, 'x'), "h.example", "/", true));
    EXPECT_FALSE(Sized.AddServerCookie("m=1; Comment=" + std::string(MaxCookieLineBytes, 'x'), "h.example", "/",
                                       true));
    ASSERT_EQ(Sized.Cookies().size(), 1u);
    EXPECT_EQ(Sized.Cookies().front().Value.size(), MaxCookieBytes - 1);
}

TEST(HttpCookieBounds, OrdinaryCookiesAllGo)
{
    // What a server ordinarily sets stays whole: 40 cookies of 60 bytes
    // over two replies, all sent, in the order they were set.
    TCookieServer Server({Numbered(20, "a", 60), Numbered(20, "b", 60)});
    TIdCustomHTTP Client(nullptr);
    TIdCookieManager Cookies(nullptr);
    Client.SetCookieManager(&Cookies);
    for (int Call = 0; Call < 3; ++Call)
        ASSERT_EQ(Client.Get(Server.Url()), "ok");
    const std::string Sent = CookieOf(Server.Heads()[2]);
    EXPECT_EQ(CountOf(Sent), 40u);
    EXPECT_TRUE(Sent.starts_with("a0=")) << Sent.substr(0, 20);
    EXPECT_NE(Sent.find("; b19="), std::string::npos);
}

TEST(HttpCookies, PlainHttpNeitherSetsNorTouchesASecureCookie)
{
    struct TCase
    {
        const char* Name;
        std::vector<std::pair<std::string, bool>> SetCookies;  // line, over https
        std::string Kept;                                       // name=value@path, oldest first
    };
    const TCase Cases[] = {
        {"a Secure cookie over http", {{"s=1; Secure", false}}, ""},
        {"a Secure cookie over https", {{"s=1; Secure", true}}, "s=1@/a"},
        {"replaced over http", {{"s=1; Secure; Path=/", true}, {"s=2; Path=/", false}}, "s=1@/"},
        {"replaced on a longer path over http", {{"s=1; Secure; Path=/", true}, {"s=2", false}}, "s=1@/"},
        {"deleted over http", {{"s=1; Secure; Path=/", true}, {"s=; Max-Age=0; Path=/", false}}, "s=1@/"},
        {"shadowed from the parent domain",
         {{"s=1; Secure; Path=/; Domain=h.example", true}, {"s=2; Path=/", false}}, "s=1@/"},
        {"replaced over https", {{"s=1; Secure; Path=/", true}, {"s=2; Path=/", true}}, "s=2@/"},
        {"another name over http", {{"s=1; Secure; Path=/", true}, {"t=2; Path=/", false}}, "s=1@/ t=2@/"},
        {"another path over http", {{"s=1; Secure; Path=/z", true}, {"s=2; Path=/a", false}}, "s=1@/z s=2@/a"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TIdCookieManager Cookies(nullptr);
        for (const auto& [Line, Https] : C.SetCookies)
            Cookies.AddServerCookie(Line, "w.h.example", "/a/b", Https);
        std::string Kept;
        for (const TIdCookie& K : Cookies.Cookies())
            Kept += (Kept.empty() ? "" : " ") + K.CookieName + "=" + K.Value + "@" + K.Path;
        EXPECT_EQ(Kept, C.Kept);
    }

    // Through the engine: a plain-http reply from a host of the network (a
    // loopback address other than this machine's usual one stands for it)
    // sets no Secure cookie; the same reply from 127.0.0.1 does, as libcurl
    // counts this machine's own address as secure, and sends it back there.
    for (const char* Host : {"127.0.0.2", "127.0.0.1"}) {
        SCOPED_TRACE(Host);
        const bool Own = std::string(Host) == "127.0.0.1";
        TCookieServer Server({{"sid=1; Secure; Path=/", "plain=1; Path=/"}}, Host);
        TIdCustomHTTP Client(nullptr);
        TIdCookieManager Cookies(nullptr);
        Client.SetCookieManager(&Cookies);
        EXPECT_EQ(Client.Get(Server.Url()), "ok");
        EXPECT_EQ(Cookies.CookieHeader(Host, "/", true), Own ? "sid=1; plain=1" : "plain=1");
        EXPECT_EQ(Client.Get(Server.Url()), "ok");
        ASSERT_EQ(Server.Heads().size(), 2u);
        EXPECT_EQ(CookieOf(Server.Heads()[1]), Own ? "sid=1; plain=1" : "plain=1");
    }
    // A Secure cookie of the host's, set over https, goes to none of its
    // plain-http addresses but this machine's own.
    for (const char* Host : {"127.0.0.2", "127.0.0.1"}) {
        SCOPED_TRACE(Host);
        TIdCustomHTTP Client(nullptr);
        TIdCookieManager Cookies(nullptr);
        Cookies.AddServerCookie("sid=1; Secure; Path=/", Host, "/", true);
        Client.SetCookieManager(&Cookies);
        TCookieServer Other({}, Host);
        EXPECT_EQ(Client.Get(Other.Url()), "ok");
        EXPECT_EQ(CookieOf(Other.Heads()[0]), std::string(Host) == "127.0.0.1" ? "sid=1" : "");
    }
}

TEST(HttpCookies, AnExpiryInThePastDeletesTheCookie)
{
    const char* const Expired[] = {
        "Thu, 01 Jan 1970 00:00:00 GMT", "Thu, 01-Jan-70 00:00:00 GMT", "Wed, 31 Dec 1969 23:59:59 GMT",
        "Mon, 01 Jan 1601 00:00:00 GMT", "Sun, 06 Nov 1994 08:49:37 GMT",
    };
    for (const char* Date : Expired) {
        SCOPED_TRACE(Date);
        TIdCookieManager Cookies(nullptr);
        Cookies.AddServerCookie("a=1; Path=/", "h.example", "/", false);
        Cookies.AddServerCookie("b=1; Path=/", "h.example", "/", false);
        EXPECT_TRUE(Cookies.AddServerCookie(std::string("a=; Path=/; Expires=") + Date, "h.example", "/", false));
        EXPECT_EQ(Cookies.CookieHeader("h.example", "/", false), "b=1");
        // A new cookie already expired is not kept either.
        Cookies.AddServerCookie(std::string("c=1; Path=/; Expires=") + Date, "h.example", "/", false);
        EXPECT_EQ(Cookies.Cookies().size(), 1u);
    }
    // A date that cannot be read (a year before 1601) is no expiry at all.
    TIdCookieManager Cookies(nullptr);
    Cookies.AddServerCookie("a=1; Expires=Sat, 31 Dec 1600 23:59:59 GMT", "h.example", "/", false);
    EXPECT_EQ(Cookies.CookieHeader("h.example", "/", false), "a=1");
}
