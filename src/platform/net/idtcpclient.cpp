/*
 * Runs one blocking connection from the name look-up to the close, with OpenSSL reading and
 * writing through a small BIO over the same socket. Connect sets FSocket, and FTls when TLS is
 * asked for; Write, ReadSome and Probe then branch on FTls. A failed read or write goes through
 * RaiseIo, which notes how the peer ended before it closes, so that PeerEnd can still answer
 * afterwards. Abort may come from another thread: it touches only FLive and FAborted, both under
 * FAbortLock, and the call it wakes learns of it from Aborted.
 */
#include "idtcpclient.h"

#include "idhttp.h"
#include "nettexts.h"
#include "netutil_p.h"

#include "callcancel.h"

#include <algorithm>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace {

// Takes the earliest error this thread has queued and drops the rest, because SSL_get_error
// consults the same queue after a later call. The queue may be empty, hence the general wording.
std::string OpenSslReason()
{
    unsigned long E = ERR_get_error();
    ERR_clear_error();
    if (!E)
        return NetText("la négociation a échoué");
    char Buf[256];
    ERR_error_string_n(E, Buf, sizeof Buf);
    return Buf;
}

// The socket under a TLS connection. OpenSSL's own socket BIO writes with
// write(), which raises SIGPIPE on a connection the peer or a cancel ended,
// and OpenSSL writes from every call (a record, an alert as a read fails,
// the close): these writes go with MSG_NOSIGNAL, so that no signal can end
// the program whoever calls, on whichever thread.
struct TSocketBio
{
    int Socket = -1;
    bool Ended = false; // a read met the peer's end
};

int BioWrite(BIO* B, const char* Data, int Size)
{
    auto* S = static_cast<TSocketBio*>(BIO_get_data(B));
    BIO_clear_retry_flags(B);
    ssize_t N;
    do
        N = send(S->Socket, Data, static_cast<std::size_t>(Size), MSG_NOSIGNAL);
    while (N < 0 && errno == EINTR);
    // An expired SO_SNDTIMEO shows here as EAGAIN. The retry flag tells OpenSSL that the
    // connection itself has not failed; errno stays as it is for Write to turn into a time-out.
    if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        BIO_set_retry_write(B);
    return static_cast<int>(N);
}

int BioRead(BIO* B, char* Data, int Size)
{
    auto* S = static_cast<TSocketBio*>(BIO_get_data(B));
    BIO_clear_retry_flags(B);
    ssize_t N;
    do
        N = recv(S->Socket, Data, static_cast<std::size_t>(Size), 0);
    while (N < 0 && errno == EINTR);
    if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        BIO_set_retry_read(B);
    // Under SSL_OP_IGNORE_UNEXPECTED_EOF a bare end and a close alert give the same SSL error.
    // This flag is how ReadSome tells them apart.
    if (N == 0)
        S->Ended = true;
    return static_cast<int>(N);
}

long BioCtrl(BIO* B, int Command, long, void*)
{
    auto* S = static_cast<TSocketBio*>(BIO_get_data(B));
    switch (Command) {
    // Nothing is buffered here, so a flush is done at once; answering 0 would stop the handshake.
    case BIO_CTRL_FLUSH:
        return 1;
    case BIO_CTRL_EOF:
        // S is null until NewSocketBio has attached it.
        return S && S->Ended ? 1 : 0;
    default:
        return 0;
    }
}

// Runs as SSL_free releases the BIO. The descriptor is left alone: Disconnect closes it.
int BioDestroy(BIO* B)
{
    delete static_cast<TSocketBio*>(BIO_get_data(B));
    BIO_set_data(B, nullptr);
    return 1;
}

const BIO_METHOD* SocketBioMethod()
{
    // Built once, by the first caller, as a local static is initialised under the language's own
    // lock. A null result is kept too, and NewSocketBio then fails each time.
    static BIO_METHOD* const Method = [] {
        BIO_METHOD* M = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "socket without SIGPIPE");
        if (M) {
            BIO_meth_set_write(M, &BioWrite);
            BIO_meth_set_read(M, &BioRead);
            BIO_meth_set_ctrl(M, &BioCtrl);
            BIO_meth_set_destroy(M, &BioDestroy);
        }
        return M;
    }();
    return Method;
}

// A BIO over Socket, which stays open when the BIO is freed; none when
// OpenSSL could not make one.
BIO* NewSocketBio(int Socket)
{
    const BIO_METHOD* Method = SocketBioMethod();
    BIO* B = Method ? BIO_new(Method) : nullptr;
    if (!B)
        return nullptr;
    BIO_set_data(B, new TSocketBio{Socket});
    // OpenSSL refuses to read or write through a BIO that is not marked as initialised.
    BIO_set_init(B, 1);
    return B;
}

} // namespace

// Connect fills the handles one after the other, so the destructor must accept null ones. Freeing
// Ssl also frees what Bio points to.
struct TIdTCPClient::TTls
{
    SSL_CTX* Ctx = nullptr;
    SSL* Ssl = nullptr;
    TSocketBio* Bio = nullptr;  // owned by the BIO that Ssl owns
    ~TTls()
    {
        if (Ssl)
            SSL_free(Ssl);
        if (Ctx)
            SSL_CTX_free(Ctx);
    }
};

std::string TIdTCPClient::Authority() const { return HostAndPort(FHost, FPort); }

// A closed socket cannot be asked any more, so the end RaiseIo kept is the answer. Without a close
// alert the socket is looked at now; with one, the end seen as the alert was read stands unless it
// was still peOpen. Only then, and with Decides true, does this wait, first for the peer to end by
// itself and then once more after sending this side's alert.
TPeerEnd TIdTCPClient::PeerEnd(bool Decides)
{
    if (FSocket < 0)
        return FEndAtFailure;
    if (!FTls || !FEndedByAlert)
        return LookAtEnd(FSocket);
    if (FEndAtAlert != peOpen)
        return FEndAtAlert;
    if (!Decides)
        return peTookAll;
    const TCancelHook Cancel([this] { Abort(); });
    TPeerEnd End = AwaitEndAfterAlert(FSocket);
    if (Aborted())
        RaiseAborted();
    if (End != peOpen)
        return End;
    // A peer that awaits this side's alert before it closes.
    SSL_shutdown(FTls->Ssl);
    // Whatever SSL_shutdown queued would otherwise be taken for the error of a later call.
    ERR_clear_error();
    End = EndAfterAnswer(FSocket);
    if (Aborted())
        RaiseAborted();
    return End;
}

TIdTCPClient::~TIdTCPClient() { Disconnect(); }

// The order matters: the closing alert needs the socket still open, and FLive is withdrawn before
// close gives the number back to the system. FEndAtFailure and FLastErrno are left as they are,
// since they are read after a failure has closed the connection. A second call finds nothing to
// do.
void TIdTCPClient::Disconnect() noexcept
{
    FEndedByAlert = false;
    FEndAtAlert = peOpen;
    if (FTls) {
        if (FTls->Ssl)
            SSL_shutdown(FTls->Ssl);
        delete FTls;
        FTls = nullptr;
    }
    if (FSocket >= 0) {
        SetLive(-1);
        close(FSocket);
        FSocket = -1;
    }
}

void TIdTCPClient::SetLive(int Socket)
{
    std::scoped_lock Guard(FAbortLock);
    FLive = Socket;
}

// The socket is shut down, not closed: that wakes the blocked thread while the number stays taken
// until Disconnect. With no live socket, as during the name look-up, only the flag is set, and
// Connect tests it before it uses a socket.
void TIdTCPClient::Abort() noexcept
{
    std::scoped_lock Guard(FAbortLock);
    FAborted = true;
    if (FLive >= 0)
        shutdown(FLive, SHUT_RDWR);  // also ends a connect still waiting for its answer
}

bool TIdTCPClient::Aborted() const
{
    std::scoped_lock Guard(FAbortLock);
    return FAborted;
}

[[noreturn]] void TIdTCPClient::RaiseAborted()
{
    Disconnect();
    throw EIdSocketError(SocketNumber(ECONNABORTED), CancelledText(Authority()));
}

// A cancel is tested first, because a socket shut down by Abort fails just like a broken one.
// Errno comes as a value since the calls made here may change errno itself.
[[noreturn]] void TIdTCPClient::RaiseIo(long Errno, bool Writing)
{
    if (Aborted())
        RaiseAborted();
    // How the peer ended the connection, seen before this side closes it.
    const TPeerEnd End = LookAtEnd(FSocket);
    Disconnect();
    FEndAtFailure = End;
    FLastErrno = Errno;
    throw EIdSocketError(SocketNumber(Errno),
                         Writing ? SendFailureText(Authority(), Errno) : ReadFailureText(Authority(), Errno));
}

// 2500 ms becomes 2 s and 500000 µs; 0 gives a zero timeval, which means no limit. An expired wait
// makes the call fail with EAGAIN, which Write and ReadSome report as ETIMEDOUT.
void TIdTCPClient::ApplyTimeouts(int ReadMs, int WriteMs)
{
    timeval R{ReadMs / 1000, (ReadMs % 1000) * 1000};
    timeval W{WriteMs / 1000, (WriteMs % 1000) * 1000};
    setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, &R, sizeof R);
    setsockopt(FSocket, SOL_SOCKET, SO_SNDTIMEO, &W, sizeof W);
}

void TIdTCPClient::Connect()
{
    Disconnect();
    FEndAtFailure = peOpen;
    FLastErrno = 0;
    const TCancelHook Cancel([this] { Abort(); });
    if (Aborted())
        RaiseAborted();
    addrinfo Hints{};
    Hints.ai_family = AF_UNSPEC;
    Hints.ai_socktype = SOCK_STREAM;
    addrinfo* Found = nullptr;
    std::string Service = std::to_string(FPort);
    if (getaddrinfo(FHost.c_str(), Service.c_str(), &Hints, &Found) != 0 || !Found)
        throw EIdSocketError(11001, NameNotFoundText(ServerName(Authority())));
    long LastErrno = ECONNREFUSED;
    // Addresses are tried in the resolver's order until one connects, which sets FSocket and ends
    // the loop. If all fail, the error of the last one is reported.
    for (addrinfo* A = Found; A && FSocket < 0; A = A->ai_next) {
        int S = socket(A->ai_family, A->ai_socktype | SOCK_CLOEXEC, A->ai_protocol);
        if (S < 0) {
            LastErrno = errno;
            continue;
        }
        {
            // Testing the flag and publishing the socket under one lock leaves no gap: an earlier
            // Abort is seen here, a later one finds S in FLive.
            std::scoped_lock Guard(FAbortLock);
            if (FAborted) {
                close(S);
                break;
            }
            FLive = S;
        }
        int Flags = fcntl(S, F_GETFL);
        // A blocking connect has no time-out of its own to set, so with a limit the socket is made
        // non-blocking and poll does the waiting.
        if (FConnectTimeout > 0)
            fcntl(S, F_SETFL, Flags | O_NONBLOCK);
        int Rc = connect(S, A->ai_addr, A->ai_addrlen);
        if (Rc != 0 && errno == EINPROGRESS) {
            pollfd P{S, POLLOUT, 0};
            // Each address gets the whole time-out: with 5000 ms, three silent addresses take 15
            // seconds.
            int Ready = poll(&P, 1, FConnectTimeout);
            if (Ready == 0) {
                SetLive(-1);
                close(S);
                LastErrno = ETIMEDOUT;
                continue;
            }
            int Err = 0;
            socklen_t Len = sizeof Err;
            getsockopt(S, SOL_SOCKET, SO_ERROR, &Err, &Len);
            Rc = Err == 0 ? 0 : -1;
            // Puts the result where a direct failure of connect leaves it, so that the test below
            // serves both.
            errno = Err;
        }
        if (Rc != 0) {
            LastErrno = errno;
            SetLive(-1);
            close(S);
            continue;
        }
        // Reads and writes count on a blocking socket, where the time-outs of ApplyTimeouts take
        // effect.
        fcntl(S, F_SETFL, Flags);
        int One = 1;
        // Small writes leave at once instead of waiting for earlier ones to be acknowledged.
        setsockopt(S, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
        FSocket = S;
    }
    freeaddrinfo(Found);
    if (Aborted())
        RaiseAborted();
    if (FSocket < 0)
        throw EIdSocketError(SocketNumber(LastErrno), ConnectFailureText(ServerName(Authority()), LastErrno));
    if (!FUseTls) {
        ApplyTimeouts(FReadTimeout, FWriteTimeout);
        return;
    }

    // The handshake counts as part of the connect.
    ApplyTimeouts(FConnectTimeout, FConnectTimeout);
    FTls = new TTls;
    FTls->Ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(FTls->Ctx, TLS1_2_VERSION);
    // A stream cut without its closing alert reads as the end, as a plain
    // connection's close does: the frame's length says whether the reply
    // came whole, and no alert is written to a peer that has gone.
    SSL_CTX_set_options(FTls->Ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_default_verify_paths(FTls->Ctx);  // honours SSL_CERT_FILE and SSL_CERT_DIR
    SSL_CTX_set_verify(FTls->Ctx, SSL_VERIFY_PEER, nullptr);
    FTls->Ssl = SSL_new(FTls->Ctx);
    X509_VERIFY_PARAM* Param = SSL_get0_param(FTls->Ssl);
    // An address is matched against the certificate's IP entries, a name against its DNS names.
    // Only a name is also sent to the server, as the TLS server name extension does not admit
    // addresses.
    if (IsIpAddress(FHost)) {
        X509_VERIFY_PARAM_set1_ip_asc(Param, FHost.c_str());
    } else {
        X509_VERIFY_PARAM_set1_host(Param, FHost.c_str(), 0);
        SSL_ctrl(FTls->Ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(FHost.c_str()));
    }
    BIO* Bio = NewSocketBio(FSocket);
    FTls->Bio = Bio ? static_cast<TSocketBio*>(BIO_get_data(Bio)) : nullptr;
    if (!Bio) {
        Disconnect();
        throw EIdOSSLConnectError(TlsFailureText(Authority(), OpenSslReason()));
    }
    // Given the same BIO for both directions, SSL_set_bio takes over a single reference, so
    // SSL_free alone releases it.
    SSL_set_bio(FTls->Ssl, Bio, Bio);
    const int Rc = SSL_connect(FTls->Ssl);
    if (Rc != 1) {
        // A cancel shuts the socket down under the handshake: it says so.
        if (Aborted()) {
            ERR_clear_error();
            RaiseAborted();
        }
        // All of this is gathered before Disconnect, which frees Ssl. SSL_get_error must also come
        // before OpenSslReason, which empties the queue it consults.
        long Verify = SSL_get_verify_result(FTls->Ssl);
        int SavedErrno = errno;
        int Kind = SSL_get_error(FTls->Ssl, Rc);
        std::string Reason = OpenSslReason();
        Disconnect();
        // A refused certificate also shows as a failed handshake, so it is tested first to get its
        // own exception.
        if (Verify != X509_V_OK)
            throw EIdOSSLCertificateRejected(
                CertificateRefusedText(Authority(), X509_verify_cert_error_string(Verify)));
        if (Kind == SSL_ERROR_SYSCALL && (SavedErrno == EAGAIN || SavedErrno == EWOULDBLOCK))
            throw EIdSocketError(SocketNumber(ETIMEDOUT), TlsTimeoutText(Authority()));
        throw EIdOSSLConnectError(TlsFailureText(Authority(), Reason));
    }
    ApplyTimeouts(FReadTimeout, FWriteTimeout);
}

TIdTCPClient::TProbe TIdTCPClient::Probe()
{
    if (FSocket < 0)
        return prNotConnected;
    // Bytes OpenSSL has already decrypted are out of the socket, where poll cannot see them.
    if (FTls && SSL_pending(FTls->Ssl) > 0)
        return prPending;
    pollfd P{FSocket, POLLIN, 0};
    int Ready = poll(&P, 1, 0);
    if (Ready < 0)
        RaiseIo(errno, /*Writing=*/false);
    if (Ready == 0)
        return prIdle;
    char Byte;
    // A readable socket may hold data or the peer's end; peeking tells which and leaves the byte
    // for the next read. Over TLS that byte is still encrypted, so it may belong to an alert.
    ssize_t N = recv(FSocket, &Byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (N > 0)
        return prPending;
    if (N == 0)
        return prClosed;
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        return prIdle;
    RaiseIo(errno, /*Writing=*/false);
}

void TIdTCPClient::Write(std::string_view Data)
{
    FWritten = 0;
    if (FSocket < 0)
        throw EIdSocketError(10057, NotConnectedText(Authority()));
    const TCancelHook Cancel([this] { Abort(); });
    FEndedByAlert = false;
    FEndAtAlert = peOpen;
    // Counting straight into FWritten keeps the number right when RaiseIo throws halfway.
    std::size_t& Done = FWritten;
    while (Done < Data.size()) {
        if (FTls) {
            // SSL_write takes its length as an int, so larger data goes in steps of at most 1 GiB.
            int N = SSL_write(FTls->Ssl, Data.data() + Done, static_cast<int>(std::min<std::size_t>(Data.size() - Done, 1 << 30)));
            if (N <= 0) {
                long E = errno ? errno : ECONNRESET;
                ERR_clear_error();
                RaiseIo(E == EAGAIN || E == EWOULDBLOCK ? ETIMEDOUT : E, /*Writing=*/true);
            }
            Done += static_cast<std::size_t>(N);
            continue;
        }
        ssize_t N = send(FSocket, Data.data() + Done, Data.size() - Done, MSG_NOSIGNAL);
        if (N < 0) {
            if (errno == EINTR)
                continue;
            RaiseIo(errno == EAGAIN || errno == EWOULDBLOCK ? ETIMEDOUT : errno, /*Writing=*/true);
        }
        Done += static_cast<std::size_t>(N);
    }
}

// Out is grown by Count first, so that bytes arrive in place, and then cut to what came: with 10
// bytes held, 100 asked and 30 received, its size goes 110, then 40. A failure or an end puts the
// old size back.
std::size_t TIdTCPClient::ReadSome(std::size_t Count, std::string& Out)
{
    if (FSocket < 0)
        throw EIdSocketError(10057, NotConnectedText(Authority()));
    // The cancel of the call this thread works for ends a wait that a byte
    // now and then would keep alive.
    const TCancelHook Cancel([this] { Abort(); });
    std::size_t Old = Out.size();
    Out.resize(Old + Count);
    for (;;) {
        if (FTls) {
            // Cleared so that a 0 found after a failed SSL_read means that no system error was
            // behind it.
            errno = 0;
            int N = SSL_read(FTls->Ssl, Out.data() + Old, static_cast<int>(std::min<std::size_t>(Count, 1 << 30)));
            if (N > 0) {
                Out.resize(Old + static_cast<std::size_t>(N));
                return static_cast<std::size_t>(N);
            }
            // Read before ERR_clear_error, because SSL_get_error looks at the queue.
            int Kind = SSL_get_error(FTls->Ssl, N);
            long E = errno;
            ERR_clear_error();
            Out.resize(Old);
            if (Kind == SSL_ERROR_ZERO_RETURN && FTls->Bio && !FTls->Bio->Ended && !FEndedByAlert) {
                // The alert, not a bare end of the stream: the end it shows
                // as it is read.
                FEndedByAlert = true;
                FEndAtAlert = EndAtAlert(FSocket);
            }
            if (Kind == SSL_ERROR_ZERO_RETURN || (Kind == SSL_ERROR_SYSCALL && E == 0)) {
                if (Aborted())
                    RaiseAborted();
                return 0;
            }
            // A failure inside TLS may carry no system error; it is then reported as a reset.
            RaiseIo(E == EAGAIN || E == EWOULDBLOCK ? ETIMEDOUT : (E ? E : ECONNRESET), /*Writing=*/false);
        }
        ssize_t N = recv(FSocket, Out.data() + Old, Count, 0);
        if (N < 0 && errno == EINTR)
            continue;
        if (N < 0) {
            long E = errno;
            Out.resize(Old);
            RaiseIo(E == EAGAIN || E == EWOULDBLOCK ? ETIMEDOUT : E, /*Writing=*/false);
        }
        if (N == 0 && Aborted())
            RaiseAborted();  // the shut-down socket reads as closed
        Out.resize(Old + static_cast<std::size_t>(N));
        return static_cast<std::size_t>(N);
    }
}

// Asks for at most 64 KiB at a time, so Out grows with what arrives and not at once to an
// announced size. 150000 bytes take at least three reads, of 65536, 65536 and 18928. If the peer
// ends early, the bytes received stay in Out. A Count of 0 returns without touching the socket.
void TIdTCPClient::ReadExact(std::size_t Count, std::string& Out)
{
    std::size_t Got = 0;
    while (Got < Count) {
        std::size_t N = ReadSome(std::min<std::size_t>(Count - Got, 64 * 1024), Out);
        if (N == 0) {
            const std::string Peer = Authority();
            Disconnect();
            throw EIdConnClosedGracefully(
                IncompleteReplyText(Peer, static_cast<std::int64_t>(Got), static_cast<std::int64_t>(Count)));
        }
        Got += N;
    }
}
