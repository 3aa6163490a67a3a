#pragma once

// The engine of TIdCustomHTTP: the state of one exchange (THttpExchange)
// and the client's libcurl handles and callbacks (TEngine), in
// httptransfer.cpp. It reports to three parts that know nothing of it: the
// connections and what a request met on them (httpconnections_p.h), the TLS
// callbacks (httptls_p.h, which tell their lines back through the
// engine's TTlsListener) and the Digest sessions (httpdigest_p.h). What a
// failed exchange says is in httpfailure_p.h.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <curl/curl.h>

#include "httpaddress_p.h"
#include "httpconnections_p.h"
#include "httpdigest_p.h"
#include "httpreplybody_p.h"
#include "httptls_p.h"
#include "idhttp.h"

// The most header bytes one reply may send (status lines of interim replies
// included), below libcurl's own bound so that ours speaks first.
inline constexpr std::size_t MaxReplyHeaderBytes = 256 * 1024;
// The most replies asking for credentials (401 and 407) that one exchange
// answers: a proxy's and a server's challenge, each once more with a stale
// nonce, and room to spare. A peer that keeps calling every nonce stale
// would otherwise be answered for ever.
inline constexpr int MaxAuthReplies = 6;

// One exchange: a request and its reply, and how it ended.
struct THttpExchange
{
    // Why a callback ended the transfer.
    enum TRefusal { rfNone, rfBodyTooLarge, rfHeadersTooLarge, rfNoMemory, rfTwoLengths, rfAuthLoop };

    THttpExchange(TIdCustomHTTP* AClient, bool ANoBody) : Client(AClient), NoBody(ANoBody) {}

    TIdCustomHTTP* Client;
    bool NoBody; // HEAD: a Content-Length announces no bytes to come
    // The body is taken whole as a text: room is kept for the length a
    // reply announces.
    bool Whole = false;
    // The last byte received or sent, as the read time-out, which counts
    // silence, last looked: a byte since then sets Active, and the clock is
    // read only where a time-out runs.
    TClock::time_point LastActivity = TClock::now();
    bool Active = false;
    // What the connections had received and had acknowledged when that was
    // seen.
    std::uint64_t TrafficSeen = 0;
    // The request went or was about to go, in this exchange's first or a
    // later try.
    bool RequestSent = false;
    // What the request met on its connection.
    TRequestWatch Watch;
    // The server and proxy, as the quick closers know them; the server's
    // host and port, as messages name it (both held by the engine for the
    // exchange's time).
    std::string_view ServerKey;
    std::string_view Authority;
    // What the TLS callbacks learnt of it.
    TTlsFacts Tls;
    // The body length the reply announced, none before its Content-Length.
    std::optional<std::uint64_t> Announced;
    TReplyBody Body;
    std::size_t HeaderBytes = 0;
    TRefusal Refusal = rfNone;
    // The replies that asked for credentials (401, 407), interim ones
    // included.
    int AuthReplies = 0;
    // A status line came, and the blank line that ends its headers.
    bool StatusSeen = false;
    bool HeadEnded = false;
    // The status of the proxy's answer to CONNECT; 0 without one.
    long ConnectCode = 0;
};

// How a transfer's run ended: done (well or not, libcurl says), aborted
// from another thread, or silent past the read time-out.
enum TRunOutcome { roDone, roAborted, roSilent };

// The engine hears the TLS lines for the client's TLS handler.
struct TIdCustomHTTP::TEngine final : TTlsListener
{
    CURL* Easy = nullptr;
    CURL* Spare = nullptr;   // the next request's handle, made ahead
    CURL* Retired = nullptr; // the last request's handle, still to free
    CURLM* Multi = nullptr;  // holds the live connections between requests
    CURLSH* Share = nullptr; // holds the TLS sessions between requests
    std::mutex Lock;         // guards Busy and AbortAsked against Abort() from another thread
    bool Busy = false;
    bool AbortAsked = false;
    // The reply bytes of the request in progress, read by another thread.
    std::atomic<std::int64_t> BytesReceived{0};
    THttpExchange* Current = nullptr; // what the callbacks report to; none between exchanges
    char ErrorBuffer[CURL_ERROR_SIZE] = {};
    THttpConnections Connections;
    THttpTls Tls{Connections};
    TDigestSessions Digests;
    // The last address an exchange went to, as read, and the key the quick
    // closers know its server and proxy by (a client calls the same address
    // call after call).
    TExchangeAddress Address;
    bool AddressRead = false;
    // The address as libcurl read it, which every request there is given;
    // none when libcurl could not read it.
    CURLU* AddressParsed = nullptr;
    std::string ServerKey, KeyProxy;
    int KeyProxyPort = 0;
    // The last request's header lines (the first HeaderCount of them) and,
    // while HeadersHeld, the list libcurl holds of them.
    std::vector<std::string> HeaderLines;
    std::size_t HeaderCount = 0;
    bool HeadersHeld = false;
    curl_slist* Headers = nullptr;

    TEngine();
    ~TEngine();
    TEngine(const TEngine&) = delete;
    TEngine& operator=(const TEngine&) = delete;

    // The TLS lines, to the client's TLS handler.
    bool HearsStatus() const override;
    void TlsStatus(std::string_view Line) override;
    bool HearsCertificates() const override;
    void TlsCertificate(const std::string& Line, bool Ok, int Depth) override;

    // What is read of the exchange's address, and its server's key with
    // the proxy it goes through.
    const TExchangeAddress& AddressOf(const std::string& URL);
    const std::string& ServerKeyOf(const TExchangeAddress& A, const TIdProxyConnectionInfo& Proxy);
    // A new handle for each request. A handle used again keeps a pointer
    // into the headers of its last reply, which libcurl frees when the next
    // transfer starts: before 8.1 it follows that pointer when the next
    // reply's first header line is folded, and a server could make it read
    // freed memory. The multi handle keeps the connections, the share the
    // TLS sessions, so nothing is lost.
    void Renew();
    // While a request awaits its answer: the handle the last one used is
    // freed, and the next one's made with the options every request takes,
    // so that none of it lies on the way of a call.
    void WhileAwaiting();
    // A new handle with the options every request takes (its share, the
    // callbacks, the protocols).
    CURL* NewHandle();
    // Closes every kept connection: the next request opens a new one.
    void DropConnections();
    void Cleanup() noexcept;

    // The steps of one exchange.
    void SetOptions(TIdCustomHTTP& Client, const TExchangeAddress& A, std::string& KeyPassword);
    static void SetMethod(CURL* Easy, std::string_view Method, std::string_view Body, bool HasBody);
    // The request's header lines (BodySize: the request has a body of that
    // size), and their account in the client's RawHeaders.
    TRequestAuth SetHeaders(TIdCustomHTTP& Client, std::string_view Method, std::optional<std::size_t> BodySize,
                            bool AtOrigin, const TExchangeAddress& A);
    void Begin(THttpExchange& X);
    TRunOutcome Run(THttpExchange& X, int ReadTimeout, CURLcode& Result, long& OsErrno);
    void End();

    // libcurl's callbacks. Returning less than was given ends the transfer
    // (CURLE_WRITE_ERROR); the refusal says why.
    static size_t OnWrite(char* Data, size_t Size, size_t Count, void* User);
    static size_t OnHeader(char* Data, size_t Size, size_t Count, void* User);
    // False when the header refuses the reply.
    static bool OnHeaderLine(THttpExchange& X, std::string_view Line);
    // Whether the reply's Content-Length counts bytes that will follow:
    // not for HEAD, nor for interim, 204 and 304 replies.
    static bool CarriesBody(const THttpExchange& X, int Code);
    static int OnDebug(CURL*, curl_infotype Type, char* Data, size_t Size, void* User);
    // Called as a request is about to go, its connection made or taken
    // again.
    static int OnRequestReady(void* User, char*, char*, int, int LocalPort);
    // libcurl opens a new connection for a request when the kept one it
    // went on ended before any byte of an answer, as a server does that
    // closes a kept connection while the request is on its way; the
    // connections judge whether the request may go again.
    static curl_socket_t OnOpenSocket(void* User, curlsocktype, curl_sockaddr* Address);
    static int OnCloseSocket(void* User, curl_socket_t S);
};
