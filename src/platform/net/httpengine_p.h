#pragma once

// The engine of TIdCustomHTTP, shared by its sources: the state of one
// exchange (TTransfer) and the client's libcurl handles, connections and
// callbacks (TEngine). httptransfer.cpp drives an exchange and reads its
// reply, httpresend.cpp follows the connections and decides what goes
// again, httptls.cpp holds the TLS callbacks.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "httpdigest_p.h"
#include "httpreplybody_p.h"
#include "idhttp.h"
#include "iduri.h"
#include "netutil_p.h"

using TClock = std::chrono::steady_clock;

// The index of the engine in the data of each TLS context libcurl makes.
extern int GlbSslCtxIndex;

struct TIdCustomHTTP::TTransfer
{
    // Why a callback ended the transfer.
    enum TRefusal { rfNone, rfBodyTooLarge, rfHeadersTooLarge, rfNoMemory, rfTwoLengths, rfAuthLoop };

    TTransfer(TIdCustomHTTP* AClient, bool ANoBody) : Client(AClient), NoBody(ANoBody) {}

    TIdCustomHTTP* Client;
    bool NoBody; // HEAD: a Content-Length announces no bytes to come
    // The last byte received or sent: the read time-out counts silence.
    TClock::time_point LastActivity = TClock::now();
    // What the connections had received when that was seen.
    std::uint64_t ReceivedSeen = 0;
    bool RequestSent = false;
    // A request is going or went and no byte of its answer came yet; the
    // data segments each connection had received and sent before it went.
    bool AwaitingReply = false;
    struct TBefore
    {
        int Socket;
        std::uint32_t Received, Sent;
    };
    std::vector<TBefore> CountsAtRequest;
    // The connection the request went on ended before any byte of an
    // answer in a way that shows the server cannot have read it: reset, or
    // ended before the request reached the server's system.
    bool Unread = false;
    // A byte came after the request on a connection that then closed.
    bool ReplyByteSeen = false;
    // The connection the request went on, none before it is known.
    curl_socket_t RequestSocket = CURL_SOCKET_BAD;
    // Over TLS: what the records read since the request went held. Only
    // application data is a byte of an answer; the peer's close alert is
    // the connection's end, as a TCP close is.
    bool Tls = false;
    std::uint32_t TlsDataRecords = 0;
    bool TlsRecordIsData = false;
    bool CloseAlertRead = false;
    bool Resent = false;
    // The method may go twice; otherwise only what was never written may.
    bool MayGoTwice = true;
    // Bytes of the request went on the connection it is waiting on (its
    // first or, after a challenge, a later exchange).
    bool WrittenThisTry = false;
    // The server and proxy, as the quick closers are known by.
    std::string ServerKey;
    // libcurl asked for a new connection to send the request again after
    // the one it went on closed, where that may not be done; refused.
    bool ResendRefused = false;
    // ... because the request had been written and may not go twice: the
    // server may have carried it out.
    bool MayHaveRun = false;
    // The TLS handshake began and ended.
    bool HandshakeStarted = false;
    bool HandshakeDone = false;
    // The body length the reply announced, none before its Content-Length.
    std::optional<std::uint64_t> Announced;
    std::string VerifyError;
    TReplyBody Body;
    std::size_t HeaderBytes = 0;
    TRefusal Refusal = rfNone;
    // The replies that asked for credentials (401, 407), interim ones
    // included.
    int AuthReplies = 0;
    // A status line came, and the blank line that ends its headers.
    bool StatusSeen = false;
    bool HeadEnded = false;
};

struct TIdCustomHTTP::TEngine
{
    CURL* Easy = nullptr;
    CURLM* Multi = nullptr;  // holds the live connections between requests
    CURLSH* Share = nullptr; // holds the TLS sessions between requests
    std::mutex Lock;         // guards Busy and Abort against Abort() from another thread
    bool Busy = false;
    bool AbortAsked = false;
    // The reply bytes of the request in progress, read by another thread.
    std::atomic<std::int64_t> BytesReceived{0};
    TTransfer* Current = nullptr; // what the callbacks report to; none between requests
    char ErrorBuffer[CURL_ERROR_SIZE] = {};
    // The connections libcurl holds for this client, the kept ones among
    // them; opened and closed through the callbacks below.
    struct TConnection
    {
        curl_socket_t Socket;
        // The server and proxy it was opened for, as the quick closers are
        // known by.
        std::string Server;
        // When it last carried a whole exchange; none before.
        std::optional<TClock::time_point> LastReply;
        // How its peer ended it, as first seen once a request went on it
        // (before libcurl writes anything more, as a TLS close does).
        TPeerEnd End = peOpen;
    };
    std::vector<TConnection> Connections;

    TConnection* ConnectionOf(curl_socket_t S);

    // Counts the server a kept connection belongs to among the quick
    // closers when it ended within QuickClose of its last exchange.
    static void NoteEndedConnection(const TConnection& C);

    // The events each connection shows now, in the order of Connections.
    std::vector<short> ConnectionEvents(short Events) const;

    // While a request waits for its answer: the first end each connection
    // shows. One look at them all; the system is asked how each one that
    // ended ended.
    void LookAtEnds();

    // The Digest nonces kept, one for each origin.
    TDigestSessions Digests;

    TEngine();
    ~TEngine();

    // A new handle for each request. A handle used again keeps a pointer
    // into the headers of its last reply, which libcurl frees when the next
    // transfer starts: before 8.1 it follows that pointer when the next
    // reply's first header line is folded, and a server could make it read
    // freed memory. The multi handle keeps the connections, the share the
    // TLS sessions, so nothing is lost.
    void Renew();

    // Whether the peer ended the connection or reset it.
    static bool PeerEnded(curl_socket_t S);

    // Whether every connection kept since the last request can carry the
    // next one: none the server has closed, reset or written to unasked.
    // libcurl's own look at a kept connection takes one that holds unread
    // bytes, or one in error, for a live one; a request sent on it is lost.
    // Each one ended soon after its last exchange marks its own server.
    bool KeptConnectionsSound() const;

    // What this client's connections have received in all; a connection
    // closed takes its part away, which counts as a change as well.
    std::uint64_t Received() const;

    // What a connection received and sent since the request went on it
    // (its close alone is no byte received); none for a connection the
    // request found no count of.
    struct TSinceRequest
    {
        bool Received = false, Sent = false;
    };
    // Over TLS, on the request's connection, only a record of application
    // data counts, or bytes that came and that TLS has not read: the close
    // alert and handshake messages are no part of an answer.
    static TSinceRequest SinceRequest(const TTransfer& T, curl_socket_t S);

    // The peer's TLS close alert read on the request's connection while an
    // answer is awaited: how it ended is looked at now, before libcurl
    // writes its own alert (which a peer already gone answers with a
    // reset). Request bytes the alert left unacknowledged had not all
    // reached the server's system when it was sent: the server cannot have
    // read the request. Otherwise the TCP end that follows the alert tells,
    // as it does without TLS; a server that keeps the connection open
    // after its alert, awaiting this client's, took every byte.
    void OnCloseAlert(TTransfer& T);

    // Closes every kept connection: the next request opens a new one.
    void DropConnections();

    void Cleanup() noexcept;

    // Returning less than was given ends the transfer (CURLE_WRITE_ERROR);
    // the refusal says why.
    static size_t OnWrite(char* Data, size_t Size, size_t Count, void* User);

    static size_t OnHeader(char* Data, size_t Size, size_t Count, void* User);

    // False when the header refuses the reply.
    static bool OnHeaderLine(TTransfer& T, std::string_view Line);

    // Whether the reply's Content-Length counts bytes that will follow:
    // not for HEAD, nor for interim, 204 and 304 replies.
    static bool CarriesBody(const TTransfer& T, int Code);

    static int OnDebug(CURL*, curl_infotype Type, char* Data, size_t Size, void* User);

    static TEngine* EngineOf(const SSL* Ssl);

    static void OnSslInfo(const SSL* Ssl, int Where, int);

    // Each TLS record read, its type, and the alerts it carries.
    static void OnSslMessage(int Written, int, int ContentType, const void* Buf, size_t Len, SSL* Ssl, void*);

    static std::string NameLine(X509_NAME* Name);

    static int OnVerify(int PreverifyOk, X509_STORE_CTX* Ctx);

    // Called as a request is about to go, its connection made or taken
    // again: what each connection received so far belongs to earlier
    // exchanges; its answer is still to come.
    static int OnRequestReady(void* User, char*, char*, int, int LocalPort);

    static int LocalPortOf(curl_socket_t S);

    // libcurl opens a new connection for a request, of any method, when the
    // kept one it went on ended before any byte of an answer, as a server
    // does that closes a kept connection while the request is on its way.
    // The request goes once more when the server cannot have read it: none
    // of it was written, or the connection was reset (a server closing a
    // connection with the request unread in it resets it; so does its
    // system when the request reaches it after the close) or ended before
    // the request reached the server's system; libcurl tries a few times at
    // most. Otherwise it goes once more when it may go twice (RFC 9110
    // section 9.2.2), never a second time. Never once a byte of an answer
    // came (libcurl counts only whole header lines): then the new
    // connection is refused and the request fails as the close left it; a
    // request the server took that may not go twice fails saying the server
    // may have carried it out.
    static curl_socket_t OnOpenSocket(void* User, curlsocktype, curl_sockaddr* Address);

    static int OnCloseSocket(void* User, curl_socket_t S);

    static CURLcode OnSslCtx(CURL*, void* SslCtx, void* User);

    // The steps of one exchange.
    void SetOptions(TIdCustomHTTP& Client, const std::string& URL, bool Secure, std::string& KeyPassword);
    static void SetMethod(CURL* Easy, std::string_view Method, std::string_view Body, bool HasBody);
    // How the request answers a server's challenge: in process, for the
    // origin, with a kept Digest nonce before any challenge.
    struct TRequestAuth
    {
        bool InProcess = false;
        std::string Origin;
        bool DigestUnasked = false;
    };
    TRequestAuth SetHeaders(TIdCustomHTTP& Client, std::string_view Method, const std::string& URL, bool HasBody,
                            bool AtOrigin, const std::string& Host, const TIdURI& Parsed, bool SecureOrigin,
                            curl_slist*& Headers);
    void Begin(TTransfer& T);
    enum TOutcome { toDone, toAborted, toSilent };
    TOutcome Perform(TTransfer& T, int ReadTimeout, CURLcode& Result, long& OsErrno);
    void End();
    // Raises the failure of a transfer that was stopped, refused by a
    // callback, or answered with something else than HTTP.
    void RaiseStopped(TOutcome Outcome, const TTransfer& T, const TIdCustomHTTP& Client, CURLcode Result,
                      const std::string& Host) const;
    // Keeps the Digest nonce an answer opened; true when the request goes
    // again for its answer (see RunOnce).
    bool DigestAnswerAgain(const TIdCustomHTTP& Client, const TRequestAuth& Auth);
    [[noreturn]] void RaiseFailure(CURLcode Result, long OsErrno, const TTransfer& T, const TIdCustomHTTP& Client,
                                   const std::string& Host) const;
};
