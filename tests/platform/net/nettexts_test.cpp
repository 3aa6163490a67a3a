// Every failure text the network library gives a person: each libcurl code
// in each state an exchange can end in, each system error, the TCP
// client's own, and those of real connections that failed. Each is one of
// the library's French sentences (the translation installed here marks
// them), naming the peer by host and port, with the system's or libcurl's
// words at most inside it; none holds a Windows socket number or a
// control character, and the socket numbers the callers test stay in the
// exceptions.

#include "httpengine_p.h"
#include "httpfailure_p.h"
#include "idhttp.h"
#include "idtcpclient.h"
#include "nettexts.h"

#include "platformtexts.h"
#include "ustring.h"

#include "loopback.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <new>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each translated text between these marks.
const std::string Open = "\u27E6", Close = "\u27E7";

// Has the hook's signature, so every text passed through the translation hook comes back between
// the two marks.
std::string Marked(std::string_view French) { return Open + std::string(French) + Close; }

// Puts Marked in the global hook for a scope and gives the former hook back at its end. Copying is
// deleted because a copy would restore the hook a second time. A test must create it before it
// asks for any text it wants marked.
class TMarkedTranslation
{
public:
    TMarkedTranslation() : FSaved(GlbPlatformTranslateHook) { GlbPlatformTranslateHook = &Marked; }
    ~TMarkedTranslation() { GlbPlatformTranslateHook = FSaved; }
    TMarkedTranslation(const TMarkedTranslation&) = delete;
    TMarkedTranslation& operator=(const TMarkedTranslation&) = delete;

private:
    TPlatformTranslateHook FSaved;
};

std::string Unmarked(std::string Text)
{
    // After an erase the search resumes at the same position, because the rest of the text has
    // moved left into it. Marks of sentences nested inside another go as well.
    for (const std::string& Mark : {Open, Close})
        for (std::size_t At = Text.find(Mark); At != std::string::npos; At = Text.find(Mark, At))
            Text.erase(At, Mark.size());
    return Text;
}

// What is wrong with a failure text, "" when nothing is. Peers: the host
// and port it may name (one of them must be named), none for a text that
// names no peer.
std::string Wrong(const std::string& Text, const std::vector<std::string>& Peers)
{
    // Both marks are required at the ends: a text that went round the translation, or had
    // something added outside it, fails here.
    if (!Text.starts_with(Open) || !Text.ends_with(Close))
        return "not one of the library's sentences: " + Text;
    const std::string Plain = Unmarked(Text);
    // Finds a five-digit number from 10000 to 11999 with no digit on either side: 10061 and 11001
    // match, 8080 and 110610 don't. A peer's port is searched too, so a port given to this check
    // must lie outside that range.
    static const std::regex WindowsNumber(R"((^|[^0-9])1[01][0-9]{3}([^0-9]|$))");
    if (std::regex_search(Plain, WindowsNumber) || Plain.find("Socket Error") != std::string::npos)
        return "a Windows socket number: " + Plain;
    // The cast matters where char is signed: the bytes of an accented letter would be negative
    // there and count as below 0x20.
    for (const char C : Plain)
        if (static_cast<unsigned char>(C) < 0x20 || C == 0x7F)
            return "a control character: " + Plain;
    if (!IsValidUtf8(Plain))
        return "not UTF-8: " + Plain;
    // An empty list makes this true from the start, so no name is asked for; otherwise a single
    // peer found is enough.
    bool Named = Peers.empty();
    for (const std::string& Peer : Peers)
        Named = Named || Plain.find(Peer) != std::string::npos;
    return Named ? std::string() : "no peer named: " + Plain;
}

// No connection is made to these two: the failures are raised from filled-in structures. The ports
// differ, so a text shows which peer it names.
const std::string Server = "127.0.0.1:8080";
const std::string ProxyAuthority = "127.0.0.1:3128";

// The states an exchange may end in, as far as its failure tells them.
struct TState
{
    const char* Name;
    // Receives a fresh exchange and response and the count of body bytes, and changes just what
    // the state needs; the rest keeps its defaults.
    std::function<void(THttpExchange&, TIdHTTPResponse&, std::int64_t&)> Set;
};

const std::vector<TState>& States()
{
    // Built on the first call and then shared by reference. A state added here runs through every
    // loop of the engine test, without and with a proxy.
    static const std::vector<TState> All = {
        {"nothing sent", [](THttpExchange&, TIdHTTPResponse&, std::int64_t&) {}},
        {"a GET sent, no answer",
         [](THttpExchange& X, TIdHTTPResponse&, std::int64_t&) {
             X.RequestSent = true;
             X.Watch.Written = true;
         }},
        {"a POST sent, no answer",
         [](THttpExchange& X, TIdHTTPResponse&, std::int64_t&) {
             X.RequestSent = true;
             X.Watch.Written = true;
             X.Watch.MayGoTwice = false;
         }},
        {"a POST sent on a kept connection, reset unread",
         [](THttpExchange& X, TIdHTTPResponse&, std::int64_t&) {
             // Differs from the state before by the kept connection and its end: the peer closed
             // with the request left unread.
             X.RequestSent = true;
             X.Watch.Written = true;
             X.Watch.MayGoTwice = false;
             X.Watch.Kept = true;
             X.Watch.End = peLeftUnread;
         }},
        {"a status line with control bytes",
         [](THttpExchange& X, TIdHTTPResponse& R, std::int64_t&) {
             X.RequestSent = true;
             X.StatusSeen = true;
             X.HeaderBytes = 20;
             R.ResponseCode = 200;
             R.ResponseText = std::string("HTTP/1.1 200 O\0K\x1b[2J", 22);
         }},
        {"a body begun",
         [](THttpExchange& X, TIdHTTPResponse& R, std::int64_t& Received) {
             // The head is complete and 10 of the 100 announced body bytes have come, so the
             // exchange ends in the middle of the body.
             X.RequestSent = true;
             X.StatusSeen = true;
             X.HeadEnded = true;
             X.HeaderBytes = 40;
             X.Announced = 100;
             R.ResponseCode = 200;
             Received = 10;
         }},
        {"a refusal whose headers came whole",
         [](THttpExchange& X, TIdHTTPResponse& R, std::int64_t&) {
             // Only the headers of the 407 are here: no length is announced and Received stays 0.
             X.RequestSent = true;
             X.StatusSeen = true;
             X.HeadEnded = true;
             X.HeaderBytes = 40;
             R.ResponseCode = 407;
         }},
        {"a TLS handshake begun",
         [](THttpExchange& X, TIdHTTPResponse&, std::int64_t&) { X.Tls.HandshakeStarted = true; }},
        {"a certificate refused",
         [](THttpExchange& X, TIdHTTPResponse&, std::int64_t&) {
             X.Tls.HandshakeStarted = true;
             X.Tls.VerifyError = "self-signed certificate";
         }},
        {"a resend refused, it may have run",
         [](THttpExchange& X, TIdHTTPResponse&, std::int64_t&) {
             // This state and the next share the refused resend and differ in the reason: here the
             // request may have run, there a byte of a reply had come.
             X.RequestSent = true;
             X.Watch.Refused = true;
             X.Watch.MayHaveRun = true;
         }},
        {"a resend refused after a byte",
         [](THttpExchange& X, TIdHTTPResponse&, std::int64_t&) {
             X.RequestSent = true;
             X.Watch.Refused = true;
             X.Watch.ReplyByte = true;
         }},
    };
    return All;
}

// The text RaiseExchangeFailure gives, "" when it raises none; what it
// raised is also checked to be an EIdException, or the want of memory.
std::string EngineText(TRunOutcome Outcome, CURLcode Result, long OsErrno, std::string_view ErrorText,
                       const TState& State, bool Proxy, THttpExchange::TRefusal Refusal = THttpExchange::rfNone)
{
    // Client, exchange and response are made anew on each call, so nothing one state sets can
    // reach the next combination.
    TIdCustomHTTP Client(nullptr);
    THttpExchange X(&Client, false);
    X.Authority = Server;
    X.Refusal = Refusal;
    TIdHTTPResponse Response;
    TIdProxyConnectionInfo ProxyInfo;
    // Without a proxy the connection details stay empty; with one they spell the same peer as
    // ProxyAuthority.
    if (Proxy) {
        ProxyInfo.ProxyServer = "127.0.0.1";
        ProxyInfo.ProxyPort = 3128;
    }
    std::int64_t Received = 0;
    State.Set(X, Response, Received);
    try {
        RaiseExchangeFailure(Outcome, Result, OsErrno, ErrorText, X, Received, Response, ProxyInfo);
    } catch (const EIdSocketError& E) {
        // The number the callers test stays with the failure.
        if (E.LastError() < 10000)
            return Open + "socket number " + std::to_string(E.LastError()) + Close;
        return E.Message();
    } catch (const EIdException& E) {
        // Any other type of exception but bad_alloc escapes from here, and googletest reports it
        // as a failure.
        return E.Message();
    } catch (const std::bad_alloc&) {
    }
    // Reached both when nothing was raised and after bad_alloc; the caller skips the empty text.
    return {};
}

} // namespace

TEST(NetTexts, EveryFailureOfTheEngineIsOneFrenchSentenceNamingThePeer)
{
    // Must come before InvalidAddressText, or Invalid would lack the marks and never equal the
    // marked texts compared with it.
    const TMarkedTranslation Marks;
    const std::string Invalid = InvalidAddressText();
    // Counts the texts raised, so that a run in which nearly all combinations raise nothing can't
    // pass unnoticed.
    int Texts = 0;
    const auto Check = [&](const std::string& Text, bool Proxy, const std::string& What) {
        if (Text.empty())
            return;
        ++Texts;
        // This sentence is accepted as it stands, without looking for a peer in it.
        if (Text == Invalid)
            return;
        // Through a proxy the failure may lie with either peer, so naming one of the two is
        // enough.
        const std::vector<std::string> Peers =
            Proxy ? std::vector<std::string>{Server, ProxyAuthority} : std::vector<std::string>{Server};
        const std::string Why = Wrong(Text, Peers);
        EXPECT_EQ(Why, "") << What;
    };
    // Stand for libcurl's own error words: none, a plain phrase, one with an errno in it, and one
    // ending in a newline. The newline must not reach the text, since Wrong refuses bytes below
    // 0x20.
    const std::string_view Words[] = {"", "Failed writing received data to disk/application",
                                      "OpenSSL SSL_read: Connection reset by peer, errno 104",
                                      "Illegal or missing hexadecimal sequence in chunked-encoding\n"};
    for (const TState& State : States())
        for (const bool Proxy : {false, true}) {
            const std::string Where = std::string(State.Name) + (Proxy ? ", through a proxy" : "");
            // Starts at 1 because 0 is CURLE_OK; CURL_LAST is one past the last code, so codes
            // added by a newer libcurl are covered without a change here.
            for (int Code = 1; Code < CURL_LAST; ++Code)
                for (const std::string_view W : Words)
                    Check(EngineText(roDone, static_cast<CURLcode>(Code), 0, W, State, Proxy), Proxy,
                          Where + ", libcurl code " + std::to_string(Code) + ", words \"" + std::string(W) + "\"");
            // The usual Linux error numbers end at 133, EHWPOISON. They are tried with the three
            // libcurl codes for connecting, receiving and sending.
            for (long Errno = 1; Errno < 134; ++Errno)
                for (const CURLcode Code : {CURLE_COULDNT_CONNECT, CURLE_RECV_ERROR, CURLE_SEND_ERROR})
                    Check(EngineText(roDone, Code, Errno, "", State, Proxy), Proxy,
                          Where + ", libcurl code " + std::to_string(Code) + ", errno " + std::to_string(Errno));
            for (const TRunOutcome Outcome : {roAborted, roSilent})
                Check(EngineText(Outcome, CURLE_OK, 0, "", State, Proxy), Proxy, Where + ", stopped");
            // CURLE_WRITE_ERROR is what libcurl returns when a callback turns data down; the
            // reason for it travels in Refusal.
            for (const auto Refusal : {THttpExchange::rfBodyTooLarge, THttpExchange::rfHeadersTooLarge,
                                       THttpExchange::rfTwoLengths, THttpExchange::rfAuthLoop})
                Check(EngineText(roDone, CURLE_WRITE_ERROR, 0, "", State, Proxy, Refusal), Proxy, Where + ", refused");
        }
    // The errno loop gives at most 11 states x 2 x 133 x 3 = 8778 texts, and the stops and
    // refusals 11 x 2 x 6 = 132 more. Passing 10000 therefore needs texts from the libcurl codes
    // too.
    EXPECT_GT(Texts, 10000);
}

TEST(NetTexts, EverySystemErrorOfEitherRoadIsOneFrenchSentenceNamingThePeer)
{
    const TMarkedTranslation Marks;
    for (long Errno = 1; Errno < 134; ++Errno) {
        SCOPED_TRACE(Errno);
        // Describes a request that was written and may not be sent a second time, for
        // UnansweredText below.
        TUnanswered U;
        U.Written = true;
        U.MayGoTwice = false;
        // The six texts are built directly, without an exchange. Each must name the one address,
        // whether the sentence calls it a server or a proxy.
        for (const std::string& Text :
             {ConnectFailureText(ServerName(Server), Errno), ConnectFailureText(ProxyName(Server), Errno),
              SendFailureText(Server, Errno), ReadFailureText(Server, Errno), BrokenReplyText(Server, Errno, 12),
              UnansweredText(Server, U, ueBroken, Errno)})
            EXPECT_EQ(Wrong(Text, {Server}), "");
    }
}

TEST(NetTexts, TheTcpClientsFailuresNameTheServerAndKeepTheirNumbers)
{
    const TMarkedTranslation Marks;
    // Runs one step and gives the number and text of its failure: 0 for an exception without a
    // socket number, -1 and no text when nothing was raised. Neither equals a number expected
    // below, and an empty text fails Wrong for want of marks.
    const auto Failure = [](const std::function<void(TIdTCPClient&)>& Step, TIdTCPClient& Client) {
        try {
            Step(Client);
        } catch (const EIdSocketError& E) {
            return std::make_pair(E.LastError(), E.Message());
        } catch (const EIdException& E) {
            return std::make_pair(0, E.Message());
        }
        return std::make_pair(-1, std::string());
    };
    // Refused: a port nothing listens on.
    {
        TIdTCPClient Client;
        Client.SetHost("127.0.0.1");
        Client.SetPort(ClosedLoopbackPort());
        const auto [Number, Text] = Failure([](TIdTCPClient& C) { C.Connect(); }, Client);
        // The exception carries the Windows number while the sentence says the same in words;
        // Wrong checks that the number stays out of the text.
        EXPECT_EQ(Number, 10061);
        EXPECT_EQ(Wrong(Text, {Client.Authority()}), "");
        EXPECT_EQ(Unmarked(Text),
                  "Impossible de joindre le serveur " + Client.Authority() + " : la connexion a été refusée.");
    }
    // A name that matches no address.
    {
        TIdTCPClient Client;
        // The .invalid domain is reserved and has no addresses, so the lookup fails whatever
        // network the machine is on.
        Client.SetHost("serveur.invalid");
        Client.SetPort(8090);
        const auto [Number, Text] = Failure([](TIdTCPClient& C) { C.Connect(); }, Client);
        EXPECT_EQ(Number, 11001);
        EXPECT_EQ(Unmarked(Text),
                  "Impossible de joindre le serveur serveur.invalid:8090 : son nom ne correspond à aucune adresse.");
    }
    // Not connected, to write or to read; an IPv6 host in brackets.
    {
        TIdTCPClient Client;
        // The address has colons of its own, so the brackets expected in the text keep it apart
        // from the port.
        Client.SetHost("::1");
        Client.SetPort(8090);
        // Connect is never called, so both steps must fail on the missing connection, with the
        // same number and sentence.
        for (const std::function<void(TIdTCPClient&)>& Step :
             {std::function<void(TIdTCPClient&)>([](TIdTCPClient& C) { C.Write("x"); }),
              std::function<void(TIdTCPClient&)>([](TIdTCPClient& C) {
                  std::string Out;
                  C.ReadSome(4, Out);
              })}) {
            const auto [Number, Text] = Failure(Step, Client);
            EXPECT_EQ(Number, 10057);
            EXPECT_EQ(Unmarked(Text), "La connexion à [::1]:8090 n'est pas ouverte.");
        }
    }
    // Reset by a server that read the request: the read says so, with the
    // number the callers test.
    {
        TLoopbackListener Listener;
        std::thread Peer([&] {
            const int C = Listener.Accept();
            char Buf[16];
            (void)!recv(C, Buf, 7, MSG_WAITALL);
            // Lingering for zero seconds makes close send a reset instead of an orderly end. All 7
            // bytes of "request" were taken first, so the reset doesn't come from unread input.
            const linger Abort{1, 0};
            setsockopt(C, SOL_SOCKET, SO_LINGER, &Abort, sizeof Abort);
            close(C);
        });
        TIdTCPClient Client;
        Client.SetHost("127.0.0.1");
        Client.SetPort(Listener.Port());
        Client.Connect();
        Client.Write("request");
        // Waits until the peer has closed, so the reset has been sent before ReadSome runs;
        // otherwise the read could start on a live connection.
        Peer.join();
        const auto [Number, Text] = Failure(
            [](TIdTCPClient& C) {
                std::string Out;
                C.ReadSome(4, Out);
            },
            Client);
        EXPECT_EQ(Number, 10054);
        EXPECT_EQ(Unmarked(Text), "La lecture de la réponse de " + Listener.Address() +
                                      " a échoué : la connexion a été réinitialisée.");
        // The end it showed: everything taken, then the reset.
        EXPECT_EQ(Client.PeerEnd(false), peReset);
        // LastErrno keeps the system's own value, while the exception above carries 10054 for the
        // same event.
        EXPECT_EQ(Client.LastErrno(), ECONNRESET);
    }
    // TLS asked of a server that answers something else.
    {
        TLoopbackListener Listener;
        std::thread Peer([&] {
            const int C = Listener.Accept();
            const std::string Junk = "HTTP/1.1 400 Bad Request\r\n\r\n";
            (void)!send(C, Junk.data(), Junk.size(), MSG_NOSIGNAL);
            char Buf[512];
            // Reads on until the client closes. Closing with unread bytes of the client's
            // handshake would send a reset, which could discard the answer before the client reads
            // it.
            while (recv(C, Buf, sizeof Buf, 0) > 0) {
            }
            close(C);
        });
        TIdTCPClient Client;
        Client.SetHost("127.0.0.1");
        Client.SetPort(Listener.Port());
        Client.SetUseTls(true);
        Client.SetConnectTimeout(5000);
        const auto [Number, Text] = Failure([](TIdTCPClient& C) { C.Connect(); }, Client);
        // Comes before the join: the peer's loop ends when the client's side is closed, and with
        // the connection still open the join could wait for ever.
        Client.Disconnect();
        Peer.join();
        EXPECT_EQ(Wrong(Text, {Listener.Address()}), "");
        // Only the start is compared, since the reason that follows may hold the TLS library's
        // words.
        EXPECT_TRUE(Unmarked(Text).starts_with("La connexion TLS à " + Listener.Address() + " a échoué : "))
            << Unmarked(Text);
    }
}

TEST(NetTexts, OutsideWordsArePrintedWithoutControlsInOneLine)
{
    // The first text is given its length, 22, because a plain literal would stop at the NUL after
    // "Panne". Its NUL and space become one space, \x01 another and the escape byte a third, and
    // the final dot goes; a text of dots alone stays. The literals with \x escapes are split
    // because a following b, c or d would be read as another hexadecimal digit.
    const struct
    {
        std::string Text, Printed;
    } Cases[] = {
        {std::string("Panne\0 du\x01service\x1b[2J.", 22), "Panne du service [2J"},
        {"  deux\r\nlignes\t\x7f ", "deux lignes"},
        // C1 controls and the line separator, as UTF-8.
        {"a\xC2\x85"
         "b\xE2\x80\xA8"
         "c\xC2\x9F"
         "d",
         "a b c d"},
        // Latin-1 bytes read as the server's code page.
        {"caf\xE9 ferm\xE9", "café fermé"},
        {"", ""},
        {"...", "..."},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(Printable(C.Text), C.Printed) << C.Text;
    // Cut on a character's boundary.
    const std::string Long = std::string(199, 'a') + "é" + std::string(50, 'b');
    // The é takes the two bytes at offsets 199 and 200. The cut drops both instead of keeping half
    // a character, and the ellipsis follows the 199 letters.
    EXPECT_EQ(Printable(Long), std::string(199, 'a') + "…");
    // Controls alone leave nothing, and no ellipsis is added however long the input was.
    EXPECT_EQ(Printable(std::string(5000, '\0')), "");
}
