// The transfer engine: one libcurl easy handle per exchange on a multi
// handle that keeps the connections, the callbacks that follow each
// connection and what came on it, and the resend rule they feed.

#include "idhttp.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>

#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <linux/sockios.h>

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "callcancel.h"
#include "format.h"
#include "httpaddress_p.h"
#include "httpconnections_p.h"
#include "httpdigest_p.h"
#include "httpreplybody_p.h"
#include "iduri.h"
#include "netutil_p.h"
#include "ustring.h"

namespace {

using TClock = std::chrono::steady_clock;

int GlbSslCtxIndex = -1;

// How long a poll waits when no read time-out is running; an abort wakes it.
constexpr int IdlePollMs = 1000;
// The read time-out's clock is looked at this often at least.
constexpr int SilencePollMs = 100;
// How long the TCP end that follows a TLS close alert is awaited: twice the
// connection's round trip, within these bounds.
constexpr int MinAlertEndWaitMs = 20;
constexpr int MaxAlertEndWaitMs = 1000;
// The most header bytes one reply may send (status lines of interim replies
// included), below libcurl's own bound so that ours speaks first.
constexpr std::size_t MaxReplyHeaderBytes = 256 * 1024;

// The system error libcurl's text for a failed read names ("Recv failure:
// Connection reset by peer", "OpenSSL SSL_read: Connection reset by peer,
// errno 104"; 0 for none); nothing where the text names none.
std::optional<long> ErrnoNamed(std::string_view Text)
{
    while (!Text.empty() && (Text.back() == '\n' || Text.back() == ' '))
        Text.remove_suffix(1);
    constexpr std::string_view Mark = ", errno ";
    if (const std::size_t At = Text.rfind(Mark); At != std::string_view::npos) {
        long Errno = 0;
        const char* First = Text.data() + At + Mark.size();
        const char* Last = Text.data() + Text.size();
        const auto [End, Error] = std::from_chars(First, Last, Errno);
        if (Error == std::errc() && End == Last)
            return Errno;
        return std::nullopt;
    }
    for (const int Errno : {ECONNRESET, ETIMEDOUT, ECONNABORTED, ENETUNREACH, EHOSTUNREACH, ENETDOWN})
        if (Text.ends_with(std::strerror(Errno)))
            return Errno;
    return std::nullopt;
}

// Whether libcurl's text for a failed read or write without a system error
// tells of the stream's end: none at all, or TLS ended without its alert.
bool EndOfStreamText(std::string_view Text)
{
    return Text.empty() || LowerCase(Text).find("unexpected eof") != std::string::npos;
}

bool HeaderLineTooLong(CURLcode Result)
{
#if LIBCURL_VERSION_NUM >= 0x080600
    if (Result == CURLE_TOO_LARGE)
        return true;
#endif
    return Result == CURLE_OUT_OF_MEMORY;
}

// The most replies asking for credentials (401 and 407) that one exchange
// answers: a proxy's and a server's challenge, each once more with a stale
// nonce, and room to spare. A peer that keeps calling every nonce stale
// would otherwise be answered for ever.
constexpr int MaxAuthReplies = 6;

} // namespace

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

    TConnection* ConnectionOf(curl_socket_t S)
    {
        for (TConnection& C : Connections)
            if (C.Socket == S)
                return &C;
        return nullptr;
    }

    // Counts the server a kept connection belongs to among the quick
    // closers when it ended within QuickClose of its last exchange.
    static void NoteEndedConnection(const TConnection& C)
    {
        if (C.LastReply && TClock::now() - *C.LastReply < QuickClose)
            QuickClosers().Add(C.Server);
    }

    // The events each connection shows now, in the order of Connections.
    std::vector<short> ConnectionEvents(short Events) const
    {
        std::vector<int> Sockets;
        Sockets.reserve(Connections.size());
        for (const TConnection& C : Connections)
            Sockets.push_back(C.Socket);
        return PollSockets(Sockets, Events);
    }

    // While a request waits for its answer: the first end each connection
    // shows. One look at them all; the system is asked how each one that
    // ended ended.
    void LookAtEnds()
    {
        const std::vector<short> Shown = ConnectionEvents(POLLRDHUP);
        for (std::size_t I = 0; I < Connections.size(); ++I)
            if (Connections[I].End == peOpen && Shown[I])
                Connections[I].End = PeerEndOf(Connections[I].Socket);
    }

    // The Digest nonces kept, one for each origin.
    TDigestSessions Digests;

    TEngine()
    {
        Multi = curl_multi_init();
        Share = curl_share_init();
        if (!Multi || !Share) {
            Cleanup();
            throw EIdException("libcurl could not be started");
        }
        curl_share_setopt(Share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        Renew();
    }
    ~TEngine()
    {
        Current = nullptr;
        Cleanup();
    }

    // A new handle for each request. A handle used again keeps a pointer
    // into the headers of its last reply, which libcurl frees when the next
    // transfer starts: before 8.1 it follows that pointer when the next
    // reply's first header line is folded, and a server could make it read
    // freed memory. The multi handle keeps the connections, the share the
    // TLS sessions, so nothing is lost.
    void Renew()
    {
        CURL* Fresh = curl_easy_init();
        if (!Fresh)
            throw EIdException("libcurl could not be started");
        if (Easy)
            curl_easy_cleanup(Easy);
        Easy = Fresh;
        curl_easy_setopt(Easy, CURLOPT_SHARE, Share);
    }

    // Whether the peer ended the connection or reset it.
    static bool PeerEnded(curl_socket_t S)
    {
        return PollSockets({S}, POLLIN | POLLRDHUP).front() & (POLLRDHUP | POLLHUP | POLLERR);
    }

    // Whether every connection kept since the last request can carry the
    // next one: none the server has closed, reset or written to unasked.
    // libcurl's own look at a kept connection takes one that holds unread
    // bytes, or one in error, for a live one; a request sent on it is lost.
    // Each one ended soon after its last exchange marks its own server.
    bool KeptConnectionsSound() const
    {
        const std::vector<short> Shown = ConnectionEvents(POLLIN | POLLRDHUP);
        bool Sound = true;
        for (std::size_t I = 0; I < Connections.size(); ++I)
            if (Shown[I]) {
                NoteEndedConnection(Connections[I]);
                Sound = false;
            }
        return Sound;
    }

    // What this client's connections have received in all; a connection
    // closed takes its part away, which counts as a change as well.
    std::uint64_t Received() const
    {
        std::uint64_t Sum = 0;
        for (const TConnection& C : Connections)
            if (const std::optional<TTcpCounts> Counts = TcpCounts(C.Socket))
                Sum += Counts->Sequence;
        return Sum;
    }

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
    static TSinceRequest SinceRequest(const TTransfer& T, curl_socket_t S)
    {
        for (const TTransfer::TBefore& Before : T.CountsAtRequest)
            if (Before.Socket == S) {
                const std::optional<TTcpCounts> Now = TcpCounts(S);
                if (!Now)
                    return {};
                bool Received = Now->DataSegments != Before.Received;
                if (T.Tls && S == T.RequestSocket) {
                    int Queued = 0;
                    Received = T.TlsDataRecords > 0 || (Received && (ioctl(S, SIOCINQ, &Queued) != 0 || Queued > 0));
                }
                return {Received, Now->SentSegments != Before.Sent};
            }
        return {};
    }

    // The peer's TLS close alert read on the request's connection while an
    // answer is awaited: how it ended is looked at now, before libcurl
    // writes its own alert (which a peer already gone answers with a
    // reset). Request bytes the alert left unacknowledged had not all
    // reached the server's system when it was sent: the server cannot have
    // read the request. Otherwise the TCP end that follows the alert tells,
    // as it does without TLS; a server that keeps the connection open
    // after its alert, awaiting this client's, took every byte.
    void OnCloseAlert(TTransfer& T)
    {
        T.CloseAlertRead = true;
        TConnection* C = ConnectionOf(T.RequestSocket);
        if (!C || !T.AwaitingReply || !T.WrittenThisTry || C->End != peOpen)
            return;
        int Unacknowledged = 0;
        if (ioctl(C->Socket, SIOCOUTQ, &Unacknowledged) == 0 && Unacknowledged > 0) {
            C->End = peLeftUnread;
            return;
        }
        tcp_info Info{};
        socklen_t Len = sizeof Info;
        const int RoundTripMs =
            getsockopt(C->Socket, IPPROTO_TCP, TCP_INFO, &Info, &Len) == 0 ? static_cast<int>(Info.tcpi_rtt / 1000) : 0;
        PollSockets({C->Socket}, POLLRDHUP, std::clamp(2 * RoundTripMs, MinAlertEndWaitMs, MaxAlertEndWaitMs));
        C->End = PeerEndOf(C->Socket);
        if (C->End == peOpen)
            C->End = peTookAll;
    }

    // Closes every kept connection: the next request opens a new one.
    void DropConnections()
    {
        CURLM* Fresh = curl_multi_init();
        if (!Fresh)
            throw EIdException("libcurl could not be started");
        curl_multi_cleanup(Multi);
        Multi = Fresh;
    }

    void Cleanup() noexcept
    {
        if (Multi)
            curl_multi_cleanup(Multi);
        if (Easy)
            curl_easy_cleanup(Easy);
        if (Share)
            curl_share_cleanup(Share);
        Multi = nullptr;
        Easy = nullptr;
        Share = nullptr;
    }

    // Returning less than was given ends the transfer (CURLE_WRITE_ERROR);
    // the refusal says why.
    static size_t OnWrite(char* Data, size_t Size, size_t Count, void* User)
    {
        auto* T = static_cast<TEngine*>(User)->Current;
        if (!T)
            return 0;
        try {
            if (!T->Body.Append(Data, Size * Count)) {
                T->Refusal = TTransfer::rfBodyTooLarge;
                return 0;
            }
        } catch (const std::bad_alloc&) {
            T->Refusal = TTransfer::rfNoMemory;
            return 0;
        }
        static_cast<TEngine*>(User)->BytesReceived += static_cast<std::int64_t>(Size * Count);
        T->LastActivity = TClock::now();
        T->AwaitingReply = false;
        return Size * Count;
    }

    static size_t OnHeader(char* Data, size_t Size, size_t Count, void* User)
    {
        auto* T = static_cast<TEngine*>(User)->Current;
        if (!T)
            return 0;
        T->LastActivity = TClock::now();
        T->AwaitingReply = false;
        T->HeaderBytes += Size * Count;
        if (T->HeaderBytes > MaxReplyHeaderBytes) {
            T->Refusal = TTransfer::rfHeadersTooLarge;
            return 0;
        }
        try {
            return OnHeaderLine(*T, TrimBlanks(std::string_view(Data, Size * Count))) ? Size * Count : 0;
        } catch (const std::bad_alloc&) {
            T->Refusal = TTransfer::rfNoMemory;
            return 0;
        }
    }

    // False when the header refuses the reply.
    static bool OnHeaderLine(TTransfer& T, std::string_view Line)
    {
        TIdHTTPResponse& R = T.Client->FResponse;
        // libcurl takes the status line's "HTTP/" in any case.
        if (StartsSameText("HTTP/", Line)) {
            R.Clear(); // a new status line: 1xx answers and retried exchanges start again
            T.Announced.reset();
            T.StatusSeen = true;
            T.HeadEnded = false;
            R.ResponseText = Line;
            std::size_t Sp = Line.find(' ');
            if (Sp != std::string_view::npos) {
                std::string_view Rest = Line.substr(Sp + 1);
                R.ResponseCode = std::atoi(std::string(Rest.substr(0, 3)).c_str());
                R.ReasonPhrase = Rest.size() > 4 ? TrimBlanks(Rest.substr(4)) : std::string_view();
            }
            if ((R.ResponseCode == 401 || R.ResponseCode == 407) && ++T.AuthReplies > MaxAuthReplies) {
                T.Refusal = TTransfer::rfAuthLoop;
                return false;
            }
            return true;
        }
        if (Line.empty()) {
            T.HeadEnded = T.StatusSeen;
            return true;
        }
        std::size_t Colon = Line.find(':');
        if (Colon == std::string_view::npos)
            return true;
        std::string Name(TrimBlanks(Line.substr(0, Colon)));
        std::string Value(TrimBlanks(Line.substr(Colon + 1)));
        if (SameText(Name, "Location")) {
            R.Location = Value;
        } else if (SameText(Name, "Server")) {
            R.Server = Value;
        } else if (SameText(Name, "Connection")) {
            R.Connection = Value;
        } else if (SameText(Name, "Cache-Control")) {
            R.CacheControl = Value;
        } else if (SameText(Name, "Content-Type")) {
            R.ContentType = Value;
        } else if (SameText(Name, "Content-Length") && CarriesBody(T, R.ResponseCode)) {
            if (const std::optional<std::uint64_t> Length = AnnouncedLength(Value)) {
                // Two lengths leave the body's end unknown (RFC 9112
                // section 6.3): the reply is refused, not read by either.
                if (!OneLength(Value, *Length) || (T.Announced && *T.Announced != *Length)) {
                    T.Refusal = TTransfer::rfTwoLengths;
                    return false;
                }
                T.Announced = *Length;
                // Refused before a byte of the body is read.
                if (*Length > static_cast<std::uint64_t>(MaxReplyBytes)) {
                    T.Refusal = TTransfer::rfBodyTooLarge;
                    return false;
                }
                T.Body.Expect(*Length);
            }
        }
        R.RawHeaders.emplace_back(std::move(Name), std::move(Value));
        return true;
    }

    // Whether the reply's Content-Length counts bytes that will follow:
    // not for HEAD, nor for interim, 204 and 304 replies.
    static bool CarriesBody(const TTransfer& T, int Code)
    {
        return !T.NoBody && Code >= 200 && Code != 204 && Code != 304;
    }

    static int OnDebug(CURL*, curl_infotype Type, char* Data, size_t Size, void* User)
    {
        auto* E = static_cast<TEngine*>(User);
        auto* T = E->Current;
        if (!T)
            return 0;
        // libcurl reports with a line of text a failed read, a connection
        // that died under a request and the close it then makes, before it
        // writes anything more (a TLS close alert): how the peer ended the
        // connection is seen here as it left it.
        if (Type == CURLINFO_TEXT && T->AwaitingReply && T->WrittenThisTry) {
            E->LookAtEnds();
            return 0;
        }
        if (Type == CURLINFO_DATA_OUT || Type == CURLINFO_SSL_DATA_OUT) {
            T->LastActivity = TClock::now();
            return 0;
        }
        if (Type != CURLINFO_HEADER_OUT)
            return 0;
        T->RequestSent = true;
        T->WrittenThisTry = true;
        T->LastActivity = TClock::now();
        THeaderList& Raw = T->Client->FRequest.RawHeaders;
        Raw.clear();
        std::string_view Text(Data, Size);
        bool First = true;
        while (!Text.empty()) {
            std::size_t Eol = Text.find('\n');
            std::string_view Line = TrimBlanks(Text.substr(0, Eol));
            Text = Eol == std::string_view::npos ? std::string_view() : Text.substr(Eol + 1);
            if (First) { // the request line
                First = false;
                continue;
            }
            std::size_t Colon = Line.find(':');
            if (Colon == std::string_view::npos)
                continue;
            Raw.emplace_back(std::string(TrimBlanks(Line.substr(0, Colon))),
                             std::string(TrimBlanks(Line.substr(Colon + 1))));
        }
        return 0;
    }

    static TEngine* EngineOf(const SSL* Ssl)
    {
        if (!Ssl || GlbSslCtxIndex < 0)
            return nullptr;
        return static_cast<TEngine*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(Ssl), GlbSslCtxIndex));
    }

    static void OnSslInfo(const SSL* Ssl, int Where, int)
    {
        TEngine* E = EngineOf(Ssl);
        if (!E || !E->Current)
            return;
        if (Where & (SSL_CB_HANDSHAKE_START | SSL_CB_LOOP))
            E->Current->HandshakeStarted = true;
        if (Where & SSL_CB_HANDSHAKE_DONE)
            E->Current->HandshakeDone = true;
        if (!(Where & (SSL_CB_LOOP | SSL_CB_ALERT | SSL_CB_HANDSHAKE_DONE)))
            return;
        TIdSSLIOHandlerSocketOpenSSL* H = E->Current->Client->FIOHandler;
        if (!H || !H->OnStatusInfo)
            return;
        try {
            H->OnStatusInfo(Format("SSL status: \"%s\"", {SSL_state_string_long(Ssl)}));
        } catch (...) {
            // a handler's failure must not unwind through OpenSSL
        }
    }

    // Each TLS record read, its type, and the alerts it carries.
    static void OnSslMessage(int Written, int, int ContentType, const void* Buf, size_t Len, SSL* Ssl, void*)
    {
        TEngine* E = EngineOf(Ssl);
        if (Written || !E || !E->Current || !Len)
            return;
        TTransfer& T = *E->Current;
        const auto* Bytes = static_cast<const unsigned char*>(Buf);
        switch (ContentType) {
        case SSL3_RT_HEADER:
            T.TlsRecordIsData = Bytes[0] == SSL3_RT_APPLICATION_DATA;
            T.TlsDataRecords += T.TlsRecordIsData;
            break;
        case SSL3_RT_INNER_CONTENT_TYPE:
            // TLS 1.3 writes every record as application data outside.
            if (T.TlsRecordIsData && Bytes[0] != SSL3_RT_APPLICATION_DATA) {
                T.TlsRecordIsData = false;
                --T.TlsDataRecords;
            }
            break;
        case SSL3_RT_ALERT:
            if (Len >= 2 && Bytes[1] == SSL_AD_CLOSE_NOTIFY)
                E->OnCloseAlert(T);
            break;
        default: break;
        }
    }

    static std::string NameLine(X509_NAME* Name)
    {
        if (!Name)
            return {};
        char* Text = X509_NAME_oneline(Name, nullptr, 0);
        std::string R = Text ? Text : "";
        OPENSSL_free(Text);
        return R;
    }

    static int OnVerify(int PreverifyOk, X509_STORE_CTX* Ctx)
    {
        auto* Ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(Ctx, SSL_get_ex_data_X509_STORE_CTX_idx()));
        TEngine* E = EngineOf(Ssl);
        if (!E || !E->Current)
            return PreverifyOk;
        TTransfer* T = E->Current;
        if (!PreverifyOk && T->VerifyError.empty())
            T->VerifyError = X509_verify_cert_error_string(X509_STORE_CTX_get_error(Ctx));
        TIdSSLIOHandlerSocketOpenSSL* H = T->Client->FIOHandler;
        if (!H || !H->OnVerifyPeer)
            return PreverifyOk;
        try {
            X509* Cert = X509_STORE_CTX_get_current_cert(Ctx);
            std::string Info;
            if (Cert) {
                TIdX509Info X;
                if (const ASN1_TIME* After = X509_get0_notAfter(Cert)) {
                    std::tm Tm{};
                    if (ASN1_TIME_to_tm(After, &Tm) == 1) {
                        char Buf[32];
                        std::strftime(Buf, sizeof Buf, "%Y-%m-%d %H:%M:%S", &Tm);
                        X.NotAfter = Buf;
                    }
                }
                X.Subject = NameLine(X509_get_subject_name(Cert));
                X.Issuer = NameLine(X509_get_issuer_name(Cert));
                X.Signature = OBJ_nid2ln(X509_get_signature_nid(Cert));
                unsigned char Md[EVP_MAX_MD_SIZE];
                unsigned MdLen = 0;
                if (X509_digest(Cert, EVP_sha1(), Md, &MdLen) == 1)
                    for (unsigned I = 0; I < MdLen; ++I)
                        X.FingerPrint += Format(I ? ":%.2X" : "%.2X", {static_cast<int>(Md[I])});
                Info = Format("(%d) Valid:%s Expire:%s Subject:%s Issuer:%s Sig:%s FingerPrint:%s ",
                              {X509_STORE_CTX_get_error_depth(Ctx), PreverifyOk ? "true" : "false", X.NotAfter,
                               X.Subject, X.Issuer, X.Signature, X.FingerPrint});
            }
            H->OnVerifyPeer(Info, PreverifyOk != 0, X509_STORE_CTX_get_error_depth(Ctx));
        } catch (...) {
        }
        return PreverifyOk; // a refused certificate stays refused whatever the handler says
    }

    // Called as a request is about to go, its connection made or taken
    // again: what each connection received so far belongs to earlier
    // exchanges; its answer is still to come.
    static int OnRequestReady(void* User, char*, char*, int, int LocalPort)
    {
        auto* E = static_cast<TEngine*>(User);
        TTransfer* T = E->Current;
        if (!T)
            return CURL_PREREQFUNC_OK;
        T->AwaitingReply = true;
        T->WrittenThisTry = false;
        T->ReplyByteSeen = false;
        T->Unread = false;
        T->TlsDataRecords = 0;
        T->TlsRecordIsData = false;
        T->CloseAlertRead = false;
        T->RequestSocket = CURL_SOCKET_BAD;
        T->CountsAtRequest.clear();
        for (TConnection& C : E->Connections) {
            C.End = peOpen;
            if (const std::optional<TTcpCounts> Counts = TcpCounts(C.Socket))
                T->CountsAtRequest.push_back({C.Socket, Counts->DataSegments, Counts->SentSegments});
            if (LocalPortOf(C.Socket) == LocalPort)
                T->RequestSocket = C.Socket;
        }
        return CURL_PREREQFUNC_OK;
    }

    static int LocalPortOf(curl_socket_t S)
    {
        sockaddr_storage Address{};
        socklen_t Len = sizeof Address;
        if (getsockname(S, reinterpret_cast<sockaddr*>(&Address), &Len) != 0)
            return -1;
        if (Address.ss_family == AF_INET)
            return ntohs(reinterpret_cast<const sockaddr_in&>(Address).sin_port);
        if (Address.ss_family == AF_INET6)
            return ntohs(reinterpret_cast<const sockaddr_in6&>(Address).sin6_port);
        return -1;
    }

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
    static curl_socket_t OnOpenSocket(void* User, curlsocktype, curl_sockaddr* Address)
    {
        auto* E = static_cast<TEngine*>(User);
        if (TTransfer* T = E->Current; T && T->AwaitingReply) {
            for (const TConnection& C : E->Connections)
                if (T->RequestSocket == CURL_SOCKET_BAD || C.Socket == T->RequestSocket)
                    T->ReplyByteSeen = T->ReplyByteSeen || SinceRequest(*T, C.Socket).Received;
            const bool Written = T->WrittenThisTry;
            const bool CannotHaveRead = !T->ReplyByteSeen && (!Written || T->Unread);
            if (!CannotHaveRead && (T->Resent || T->ReplyByteSeen || (Written && !T->MayGoTwice))) {
                T->ResendRefused = true;
                T->MayHaveRun = Written && !T->MayGoTwice;
                return CURL_SOCKET_BAD;
            }
            T->Resent = true;
        }
        const curl_socket_t S = socket(Address->family, Address->socktype | SOCK_CLOEXEC, Address->protocol);
        if (S == CURL_SOCKET_BAD)
            return S;
        try {
            E->Connections.push_back({S, E->Current ? E->Current->ServerKey : std::string(), std::nullopt, peOpen});
        } catch (const std::bad_alloc&) {
            close(S);
            return CURL_SOCKET_BAD;
        }
        return S;
    }

    static int OnCloseSocket(void* User, curl_socket_t S)
    {
        auto* E = static_cast<TEngine*>(User);
        TConnection* C = E->ConnectionOf(S);
        if (TTransfer* T = E->Current; C && T && T->AwaitingReply) {
            const TSinceRequest Since = SinceRequest(*T, S);
            T->ReplyByteSeen = T->ReplyByteSeen || Since.Received;
            // Not a connection this client closes itself (a cancel): its
            // peer ended it (a TLS close alert is such an end).
            if (!Since.Received && (C->End != peOpen || PeerEnded(S))) {
                NoteEndedConnection(*C);
                if (T->WrittenThisTry && Since.Sent) {
                    if (C->End == peOpen)
                        C->End = PeerEndOf(S);
                    T->Unread = T->Unread || C->End == peLeftUnread;
                }
            }
        } else if (C && T && PeerEnded(S)) {
            // libcurl found a kept connection ended as it was about to take
            // it, after this client's own look: the same sign of a server
            // that ends its connections after its replies.
            NoteEndedConnection(*C);
        }
        std::erase_if(E->Connections, [S](const TConnection& Kept) { return Kept.Socket == S; });
        return close(S);
    }

    static CURLcode OnSslCtx(CURL*, void* SslCtx, void* User)
    {
        auto* Ctx = static_cast<SSL_CTX*>(SslCtx);
        SSL_CTX_set_ex_data(Ctx, GlbSslCtxIndex, User);
        SSL_CTX_set_info_callback(Ctx, &OnSslInfo);
        SSL_CTX_set_msg_callback(Ctx, &OnSslMessage);
        SSL_CTX_set_verify(Ctx, SSL_CTX_get_verify_mode(Ctx), &OnVerify);
        return CURLE_OK;
    }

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

TIdCustomHTTP::TIdCustomHTTP(TComponent* AOwner) : TComponent(AOwner), FEngine(std::make_unique<TEngine>()) {}

TIdCustomHTTP::~TIdCustomHTTP() = default;

void TIdCustomHTTP::Abort()
{
    std::scoped_lock Guard(FEngine->Lock);
    if (!FEngine->Busy)
        return;
    FEngine->AbortAsked = true;
    curl_multi_wakeup(FEngine->Multi);
}

std::int64_t TIdCustomHTTP::BytesReceived() const { return FEngine->BytesReceived.load(); }

bool TIdCustomHTTP::RunOnce(std::string_view Method, const std::string& URL, std::string_view Body, bool HasBody,
                            bool FollowUp, std::string& Reply, bool AtOrigin)
{
    TEngine& E = *FEngine;
    E.Renew();
    if (!E.KeptConnectionsSound())
        E.DropConnections();
    FResponse.Clear();
    FRequest.RawHeaders.clear();
    FRequest.Method = Method;
    FRequest.URL = URL;

    TIdURI Parsed(URL);
    const std::string Host = Parsed.Host();
    const bool Secure = SameText(Parsed.Protocol(), "https");
    // This machine's own addresses count as secure for cookies, as libcurl
    // counts them: no one on the way reads them. Secure cookies set there
    // go back there.
    const bool SecureOrigin =
        Secure || SameText(Host, "localhost") || Host == "127.0.0.1" || Host == "::1" || Host == "[::1]";
    std::string KeyPassword;
    E.SetOptions(*this, URL, Secure, KeyPassword);
    TEngine::SetMethod(E.Easy, Method, Body, HasBody);
    curl_slist* Headers = nullptr;
    const TEngine::TRequestAuth Auth =
        E.SetHeaders(*this, Method, URL, HasBody, AtOrigin, Host, Parsed, SecureOrigin, Headers);

    TTransfer T(this, Method == "HEAD");
    T.MayGoTwice = Idempotent(Method);
    T.ServerKey = OriginOf(URL) + " " + FProxyParams.ProxyServer + ":" + std::to_string(FProxyParams.ProxyPort);
    T.Tls = Secure;
    // A server that ends its connections soon after its replies may end a
    // kept one while a request is on its way, unread: a request that may not
    // go twice takes a new connection there. So does a redirect's follow-up
    // that may not go twice: it would go on the connection of the redirect
    // just answered, the one a server is most likely to end after a reply.
    // Through a proxy, how the kept connection to it ends tells nothing of
    // whether the server behind it read the request (the proxy reads it
    // either way, and a tunnel ends as the proxy ends it): a request that
    // may not go twice always takes a new connection, and so never meets
    // the end of a kept one.
    const bool QuickCloser = QuickClosers().Seen(T.ServerKey);
    if (!T.MayGoTwice && (FollowUp || QuickCloser || !FProxyParams.ProxyServer.empty()))
        curl_easy_setopt(E.Easy, CURLOPT_FRESH_CONNECT, 1L);
    CURLcode Result = CURLE_OK;
    long OsErrno = 0;
    TEngine::TOutcome Outcome;
    E.Begin(T);
    {
        // The cancel of the call this thread works for aborts the transfer,
        // and one begun after it before a byte goes.
        const TCancelHook Cancel([this] { Abort(); });
        Outcome = E.Perform(T, FReadTimeout, Result, OsErrno);
    }
    curl_slist_free_all(Headers);
    E.End();

    E.RaiseStopped(Outcome, T, *this, Result, Host);
    if (Result == CURLE_OK && FAllowCookies && FCookieManager) {
        std::string Path = Parsed.Path() + Parsed.Document();
        FCookieManager->AddReplyCookies(FResponse.RawHeaders, Host, Path.empty() ? "/" : Path, SecureOrigin);
    }
    // libcurl takes a reply that ends within its headers for a whole one.
    if (Result == CURLE_OK && T.StatusSeen && !T.HeadEnded)
        throw EIdConnClosedGracefully(Format("the reply of %s is incomplete: the connection closed before the end "
                                             "of its headers (status line \"%s\")",
                                             {Host, FResponse.ResponseText}));
    if (Result != CURLE_OK)
        E.RaiseFailure(Result, OsErrno, T, *this, Host);
    Reply = T.Body.Take();
    return Auth.InProcess && !Auth.Origin.empty() && E.DigestAnswerAgain(*this, Auth);
}

void TIdCustomHTTP::TEngine::SetOptions(TIdCustomHTTP& Client, const std::string& URL, bool Secure,
                                        std::string& KeyPassword)
{
    curl_easy_setopt(Easy, CURLOPT_URL, URL.c_str());
    curl_easy_setopt(Easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(Easy, CURLOPT_ERRORBUFFER, ErrorBuffer);
    ErrorBuffer[0] = '\0';
    curl_easy_setopt(Easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(Easy, CURLOPT_HTTP_VERSION,
                     Client.FProtocolVersion == pv1_0 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    if (Client.FConnectTimeout > 0)
        curl_easy_setopt(Easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(Client.FConnectTimeout));
    curl_easy_setopt(Easy, CURLOPT_WRITEFUNCTION, &TEngine::OnWrite);
    curl_easy_setopt(Easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(Easy, CURLOPT_HEADERFUNCTION, &TEngine::OnHeader);
    curl_easy_setopt(Easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(Easy, CURLOPT_DEBUGFUNCTION, &TEngine::OnDebug);
    curl_easy_setopt(Easy, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(Easy, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(Easy, CURLOPT_OPENSOCKETFUNCTION, &TEngine::OnOpenSocket);
    curl_easy_setopt(Easy, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(Easy, CURLOPT_CLOSESOCKETFUNCTION, &TEngine::OnCloseSocket);
    curl_easy_setopt(Easy, CURLOPT_CLOSESOCKETDATA, this);
    curl_easy_setopt(Easy, CURLOPT_PREREQFUNCTION, &TEngine::OnRequestReady);
    curl_easy_setopt(Easy, CURLOPT_PREREQDATA, this);

    // Only the client's own settings choose a proxy: the environment's are ignored.
    curl_easy_setopt(Easy, CURLOPT_NOPROXY, "");
    if (Client.FProxyParams.ProxyServer.empty()) {
        curl_easy_setopt(Easy, CURLOPT_PROXY, "");
    } else {
        std::string Proxy =
            Format("http://%s:%d", {ProxyHost(Client.FProxyParams.ProxyServer), Client.FProxyParams.ProxyPort});
        curl_easy_setopt(Easy, CURLOPT_PROXY, Proxy.c_str());
        if (!Client.FProxyParams.ProxyUsername.empty()) {
            // Two schemes: libcurl sends nothing until the proxy's 407 says
            // which it takes, then answers Digest where Digest is offered.
            curl_easy_setopt(Easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
            curl_easy_setopt(Easy, CURLOPT_PROXYUSERNAME, Client.FProxyParams.ProxyUsername.c_str());
            curl_easy_setopt(Easy, CURLOPT_PROXYPASSWORD, Client.FProxyParams.ProxyPassword.c_str());
        }
    }

    if (Secure) {
        const TIdSSLOptions* O = Client.FIOHandler ? &Client.FIOHandler->SSLOptions() : nullptr;
        curl_easy_setopt(Easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        curl_easy_setopt(Easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(Easy, CURLOPT_SSL_VERIFYHOST, 2L);
        // OpenSSL's own variables replace the system's store, as they do for OpenSSL itself.
        const char* CertFile = std::getenv("SSL_CERT_FILE");
        const char* CertDir = std::getenv("SSL_CERT_DIR");
        if (CertFile && *CertFile)
            curl_easy_setopt(Easy, CURLOPT_CAINFO, CertFile);
        if (CertDir && *CertDir)
            curl_easy_setopt(Easy, CURLOPT_CAPATH, CertDir);
        if (O && !O->RootCertFile.empty()) {
            curl_easy_setopt(Easy, CURLOPT_CAINFO, O->RootCertFile.c_str());
            if (!(CertDir && *CertDir))
                curl_easy_setopt(Easy, CURLOPT_CAPATH, "/etc/ssl/certs");
        }
        if (O && !O->CertFile.empty()) {
            curl_easy_setopt(Easy, CURLOPT_SSLCERT, O->CertFile.c_str());
            curl_easy_setopt(Easy, CURLOPT_SSLKEY, (O->KeyFile.empty() ? O->CertFile : O->KeyFile).c_str());
            if (Client.FIOHandler->OnGetPassword)
                Client.FIOHandler->OnGetPassword(KeyPassword);
            if (!KeyPassword.empty())
                curl_easy_setopt(Easy, CURLOPT_KEYPASSWD, KeyPassword.c_str());
        }
        curl_easy_setopt(Easy, CURLOPT_SSL_CTX_FUNCTION, &TEngine::OnSslCtx);
        curl_easy_setopt(Easy, CURLOPT_SSL_CTX_DATA, this);
    }
}

void TIdCustomHTTP::TEngine::SetMethod(CURL* Easy, std::string_view Method, std::string_view Body, bool HasBody)
{
    if (Method == "GET") {
        curl_easy_setopt(Easy, CURLOPT_HTTPGET, 1L);
    } else if (Method == "HEAD") {
        curl_easy_setopt(Easy, CURLOPT_NOBODY, 1L);
    } else {
        if (Method != "POST")
            curl_easy_setopt(Easy, CURLOPT_CUSTOMREQUEST, std::string(Method).c_str());
        if (HasBody) {
            curl_easy_setopt(Easy, CURLOPT_POST, 1L);
            curl_easy_setopt(Easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(Body.size()));
            curl_easy_setopt(Easy, CURLOPT_POSTFIELDS, Body.data());
        } else {
            curl_easy_setopt(Easy, CURLOPT_HTTPGET, 1L);
        }
    }
}

TIdCustomHTTP::TEngine::TRequestAuth TIdCustomHTTP::TEngine::SetHeaders(TIdCustomHTTP& Client, std::string_view Method,
                                                                        const std::string& URL, bool HasBody,
                                                                        bool AtOrigin, const std::string& Host,
                                                                        const TIdURI& Parsed, bool SecureOrigin,
                                                                        curl_slist*& Headers)
{
    std::vector<std::string> Lines;
    auto Add = [&](std::string_view Name, std::string_view Value) {
        // "Name:" with nothing after it removes a header libcurl would add itself.
        Lines.push_back(Value.empty() ? std::string(Name) + ":" : std::string(Name) + ": " + std::string(Value));
    };
    Add("User-Agent", Client.FRequest.UserAgent);
    Add("Accept", Client.FRequest.Accept);
    if (!Client.FRequest.AcceptLanguage.empty())
        Add("Accept-Language", Client.FRequest.AcceptLanguage);
    if (!Client.FRequest.AcceptCharset.empty())
        Add("Accept-Charset", Client.FRequest.AcceptCharset);
    if (!Client.FRequest.Referer.empty())
        Add("Referer", Client.FRequest.Referer);
    Add("Content-Type", HasBody ? Client.FRequest.ContentType : std::string());
    Add("Expect", "");
    // The request goes without credentials; a 401 is answered, by libcurl
    // within the same exchange, with the scheme its challenges offer:
    // Digest (RFC 7616: MD5, SHA-256 and SHA-512-256, their "-sess" forms,
    // userhash, qop "auth" or none) when one offers it, else Basic when one
    // offers that, never Basic to a server that did not ask for it; nothing
    // when none is offered. Once the origin took a Digest answer, its nonce
    // answers the next requests there at once. libcurl before 8.8 answers
    // SHA-512-256 with a SHA-256 hash: its refused answer gives this
    // client what it needs to answer rightly.
    const bool InProcessAuth = AtOrigin && (Client.FHTTPOptions & hoInProcessAuth) &&
                               !Client.FRequest.Username.empty() &&
                               std::none_of(Client.FRequest.CustomHeaders.begin(), Client.FRequest.CustomHeaders.end(),
                                            [](const auto& Header) { return SameText(Header.first, "Authorization"); });
    const std::string Origin = InProcessAuth ? OriginOf(URL) : std::string();
    bool DigestUnasked = false;
    if (InProcessAuth) {
        if (TDigestSession* Session =
                Origin.empty() ? nullptr : Digests.Find(Origin, Client.FRequest.Username, Client.FRequest.Password)) {
            Add("Authorization", NextDigestAnswer(*Session, Method, RequestTarget(URL)));
            DigestUnasked = true;
        } else {
            curl_easy_setopt(Easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
            curl_easy_setopt(Easy, CURLOPT_USERNAME, Client.FRequest.Username.c_str());
            curl_easy_setopt(Easy, CURLOPT_PASSWORD, Client.FRequest.Password.c_str());
        }
    }
    if (Client.FAllowCookies && Client.FCookieManager) {
        std::string Path = Parsed.Path() + Parsed.Document();
        std::string Cookies = Client.FCookieManager->CookieHeader(Host, Path.empty() ? "/" : Path, SecureOrigin);
        if (!Cookies.empty())
            Add("Cookie", Cookies);
    }
    for (const auto& [N, V] : Client.FRequest.CustomHeaders)
        if (AtOrigin || !(SameText(N, "Authorization") || SameText(N, "Cookie")))
            Add(N, V);
    for (const std::string& L : Lines)
        Headers = curl_slist_append(Headers, L.c_str());
    curl_easy_setopt(Easy, CURLOPT_HTTPHEADER, Headers);
    return {InProcessAuth, Origin, DigestUnasked};
}

void TIdCustomHTTP::TEngine::Begin(TTransfer& T)
{
    std::scoped_lock Guard(Lock);
    Busy = true;
    AbortAsked = false;
    BytesReceived = 0;
    Current = &T;
}

TIdCustomHTTP::TEngine::TOutcome TIdCustomHTTP::TEngine::Perform(TTransfer& T, int ReadTimeout, CURLcode& Result,
                                                                 long& OsErrno)
{
    TOutcome Outcome = toDone;
    curl_multi_add_handle(Multi, Easy);
    for (;;) {
        {
            std::scoped_lock Guard(Lock);
            if (AbortAsked) {
                Outcome = toAborted;
                break;
            }
        }
        int Running = 0;
        curl_multi_perform(Multi, &Running);
        if (!Running)
            break;
        if (ReadTimeout > 0 && T.RequestSent) {
            // Any byte received restarts the wait, whether or not libcurl
            // has made anything of it yet.
            if (const std::uint64_t Now = Received(); Now != T.ReceivedSeen) {
                T.ReceivedSeen = Now;
                T.LastActivity = TClock::now();
            }
            if (TClock::now() - T.LastActivity >= std::chrono::milliseconds(ReadTimeout)) {
                Outcome = toSilent;
                break;
            }
        }
        curl_multi_poll(Multi, nullptr, 0, ReadTimeout > 0 ? SilencePollMs : IdlePollMs, nullptr);
    }
    int Pending = 0;
    while (CURLMsg* Msg = curl_multi_info_read(Multi, &Pending))
        if (Msg->msg == CURLMSG_DONE)
            Result = Msg->data.result;
    curl_easy_getinfo(Easy, CURLINFO_OS_ERRNO, &OsErrno);
    // The connection that carried the exchange, while libcurl keeps it.
    if (curl_socket_t Active = CURL_SOCKET_BAD;
        Result == CURLE_OK && curl_easy_getinfo(Easy, CURLINFO_ACTIVESOCKET, &Active) == CURLE_OK)
        if (TConnection* C = ConnectionOf(Active))
            C->LastReply = TClock::now();
    // Removing an unfinished transfer closes its connection: the next request opens a new one.
    curl_multi_remove_handle(Multi, Easy);
    return Outcome;
}

void TIdCustomHTTP::TEngine::End()
{
    std::scoped_lock Guard(Lock);
    Busy = false;
    AbortAsked = false;
    Current = nullptr;
}

void TIdCustomHTTP::TEngine::RaiseStopped(TOutcome Outcome, const TTransfer& T, const TIdCustomHTTP& Client,
                                          CURLcode Result, const std::string& Host) const
{
    if (Outcome == toAborted)
        throw EIdSocketError(10053, SystemText(ECONNABORTED));
    if (Outcome == toSilent)
        throw EIdReadTimeout("Read timed out.");
    if (T.MayHaveRun)
        throw EIdConnClosedGracefully(MayHaveRunText(Host));
    if (T.ResendRefused)
        throw EIdConnClosedGracefully("Connection Closed Gracefully.");
    switch (T.Refusal) {
    case TTransfer::rfBodyTooLarge: throw EIdException(ReplyTooLargeText());
    case TTransfer::rfHeadersTooLarge:
        throw EIdException(
            Format("the reply headers of %s exceed %d KiB", {Host, static_cast<int>(MaxReplyHeaderBytes / 1024)}));
    case TTransfer::rfNoMemory: throw std::bad_alloc();
    case TTransfer::rfTwoLengths: throw EIdException(Format("the reply of %s announces two different lengths", {Host}));
    case TTransfer::rfAuthLoop:
        // A 407 is the proxy's: named, not the origin it was asked for.
        throw EIdException(
            Format("%s asked for credentials %d times in one exchange, each answer refused or its "
                   "nonce called stale: given up",
                   {Client.FResponse.ResponseCode == 407
                        ? Format("the proxy %s:%d", {Client.FProxyParams.ProxyServer, Client.FProxyParams.ProxyPort})
                        : Host,
                    MaxAuthReplies + 1}));
    case TTransfer::rfNone: break;
    }
    // libcurl's words for these (an "HTTP/0.9" reply, a weird server reply,
    // a folded line with no header to go on) would hide that the server
    // answered something else than HTTP; before the request went they stand
    // for a URL that cannot be asked.
    const bool NotHttp = Result == CURLE_UNSUPPORTED_PROTOCOL || Result == CURLE_WEIRD_SERVER_REPLY ||
                         Result == CURLE_BAD_FUNCTION_ARGUMENT;
    if (NotHttp && T.RequestSent)
        throw EIdException(Format("the reply of %s is not HTTP", {Host}));
    // libcurl holds one header line at most CURL_MAX_HTTP_HEADER long and
    // reports a longer one as memory it could not have, before any of its
    // bytes reach the header callback.
    if (HeaderLineTooLong(Result) && T.RequestSent && BytesReceived.load() == 0)
        throw EIdException(Format("the reply headers of %s hold a line over %d KiB",
                                  {Host, static_cast<int>(CURL_MAX_HTTP_HEADER / 1024)}));
    if (NotHttp || Result == CURLE_URL_MALFORMAT)
        throw EIdException(InvalidAddressText());
}

bool TIdCustomHTTP::TEngine::DigestAnswerAgain(const TIdCustomHTTP& Client, const TRequestAuth& Auth)
{
    const TIdHTTPRequest& Request = Client.FRequest;
    if (Client.FResponse.ResponseCode == 401) {
        Digests.Forget(Auth.Origin);
        if (Auth.DigestUnasked)
            return true;
        for (const auto& [N, V] : Request.RawHeaders)
            if (SameText(N, "Authorization"))
                if (std::optional<TDigestSession> Session =
                        DigestSessionOf(V, Auth.Origin, Request.Username, Request.Password);
                    Session && LibcurlMisanswers(Session->Algorithm)) {
                    Digests.Keep(std::move(*Session));
                    return true;
                }
    } else if (!Auth.DigestUnasked) {
        // The answer libcurl gave the server's challenge, the last request sent.
        for (const auto& [N, V] : Request.RawHeaders)
            if (SameText(N, "Authorization"))
                if (std::optional<TDigestSession> Session =
                        DigestSessionOf(V, Auth.Origin, Request.Username, Request.Password))
                    Digests.Keep(std::move(*Session));
    }
    return false;
}

void TIdCustomHTTP::TEngine::RaiseFailure(CURLcode Result, long OsErrno, const TTransfer& T,
                                          const TIdCustomHTTP& Client, const std::string& Host) const
{
    switch (Result) {
    case CURLE_COULDNT_RESOLVE_HOST: throw EIdSocketError(11001, "Host not found" + Named(Host) + ".");
    case CURLE_COULDNT_RESOLVE_PROXY:
        throw EIdSocketError(11001, "Host not found" + Named("the proxy " + Client.FProxyParams.ProxyServer) + ".");
    case CURLE_COULDNT_CONNECT:
        throw EIdSocketError(SocketNumber(OsErrno ? OsErrno : ECONNREFUSED),
                             SystemText(OsErrno ? OsErrno : ECONNREFUSED));
    case CURLE_OPERATION_TIMEDOUT:
        // The connect time-out covers the TLS handshake as well.
        if (T.HandshakeStarted && !T.HandshakeDone)
            throw EIdConnectTimeout("TLS handshake timed out" + Named(Host) + ".");
        throw EIdConnectTimeout("Connect timed out" + Named(Host) + ".");
    case CURLE_PARTIAL_FILE:
        // Still the graceful close the caller knows, in words that say the
        // reply is cut.
        if (T.Announced)
            throw EIdConnClosedGracefully(Format("the reply of %s is incomplete: %d of %d bytes received",
                                                 {Host, BytesReceived.load(), *T.Announced}));
        throw EIdConnClosedGracefully(
            Format("the reply of %s is incomplete: %d bytes received before the close", {Host, BytesReceived.load()}));
    case CURLE_GOT_NOTHING:
        if (T.RequestSent && !T.MayGoTwice)
            throw EIdConnClosedGracefully(MayHaveRunText(Host));
        throw EIdConnClosedGracefully("Connection Closed Gracefully.");
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        // Over TLS libcurl writes its close alert after a failed read, and
        // the system's answer to that write (a broken pipe, once the peer
        // reset the connection) replaces the read's own error: the read's
        // is the one its message names.
        if (const std::optional<long> ReadErrno = ErrnoNamed(ErrorBuffer); Result == CURLE_RECV_ERROR && ReadErrno)
            OsErrno = *ReadErrno;
        if (OsErrno != 0)
            throw EIdSocketError(SocketNumber(OsErrno), SystemText(OsErrno));
        // Without a system error the connection either ended (a TLS stream
        // cut without its closing alert) or libcurl refused bytes that did
        // arrive, as a chunk size that is no number or chunk data without
        // its line end: the server may still hold the connection open, and
        // libcurl's words say what was wrong.
        if (!EndOfStreamText(ErrorBuffer))
            throw EIdException(Format("%s (%s)", {std::string(ErrorBuffer), Host}));
        if (T.RequestSent && !T.MayGoTwice && !T.HeaderBytes)
            throw EIdConnClosedGracefully(MayHaveRunText(Host));
        throw EIdConnClosedGracefully("Connection Closed Gracefully.");
    case CURLE_PEER_FAILED_VERIFICATION:
        throw EIdOSSLCertificateRejected(Format(
            "Certificate of %s refused: %s", {Host, T.VerifyError.empty() ? std::string(ErrorBuffer) : T.VerifyError}));
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_CACERT_BADFILE:
        if (!T.VerifyError.empty())
            throw EIdOSSLCertificateRejected(Format("Certificate of %s refused: %s", {Host, T.VerifyError}));
        throw EIdOSSLConnectError(Format("TLS connection to %s failed: %s", {Host, std::string(ErrorBuffer)}));
    default: throw EIdException(curl_easy_strerror(Result) + Named(Host));
    }
}

// --------------------------------------------------------------------- unit
namespace {

void InitializeNet()
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    if (GlbSslCtxIndex < 0)
        GlbSslCtxIndex = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
}

void FinalizeNet() { curl_global_cleanup(); }

} // namespace

const TUnit UnitNet = {"net", &InitializeNet, &FinalizeNet};
