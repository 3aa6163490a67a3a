#pragma once

// A blocking TCP client over POSIX sockets, optionally over TLS 1.2 or later
// with the peer verified against the system's store (OpenSSL's SSL_CERT_FILE
// and SSL_CERT_DIR replace it when set) and against the host it was asked
// for. Failures raise EIdSocketError with the Windows socket numbers (10061
// refused, 10060 timed out, 10054 reset, 11001 host not found),
// EIdConnClosedGracefully when the peer closed, EIdOSSLConnectError for a
// failed handshake and EIdOSSLCertificateRejected for a refused peer; their
// messages are the library's texts (nettexts.h), naming the server by its
// host and port. Nothing it writes, over TLS or not, raises SIGPIPE.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "peerend.h"

#include "object.h"

class TIdTCPClient : public TObject
{
public:
    TIdTCPClient() = default;
    ~TIdTCPClient() override;
    TIdTCPClient(const TIdTCPClient&) = delete;
    TIdTCPClient& operator=(const TIdTCPClient&) = delete;

    const std::string& Host() const { return FHost; }
    // The server by host and port, as messages name it ("127.0.0.1:8090").
    std::string Authority() const;
    void SetHost(std::string_view V) { FHost = V; }
    int Port() const { return FPort; }
    void SetPort(int V) { FPort = V; }
    // Milliseconds; 0: the system's own connect time-out. The TLS handshake
    // is part of the connect.
    int ConnectTimeout() const { return FConnectTimeout; }
    void SetConnectTimeout(int V) { FConnectTimeout = V; }
    // The longest wait, in milliseconds, for the socket to give a byte; 0: none.
    int ReadTimeout() const { return FReadTimeout; }
    void SetReadTimeout(int V) { FReadTimeout = V; }
    // The longest wait for the socket to take a byte; 0: none.
    int WriteTimeout() const { return FWriteTimeout; }
    void SetWriteTimeout(int V) { FWriteTimeout = V; }
    bool UseTls() const { return FUseTls; }
    void SetUseTls(bool V) { FUseTls = V; }

    void Connect();
    // Never raises.
    void Disconnect() noexcept;
    // Another thread's way to end the exchange in progress: the socket is shut
    // down, so a blocked connect, read or write returns at once. The client is
    // spent: this and every later connect, read or write raises EIdSocketError
    // 10053. Never raises.
    void Abort() noexcept;
    bool Aborted() const;
    bool Open() const { return FSocket >= 0; }

    enum TProbe { prNotConnected, prIdle, prPending, prClosed };
    // Without waiting: not connected, connected and idle, unread bytes
    // waiting, or closed by the peer. A broken connection raises.
    TProbe Probe();

    void Write(std::string_view Data);
    // The bytes of the last Write that the system took, also when it failed.
    std::size_t Written() const { return FWritten; }
    // Exactly Count bytes appended to Out.
    void ReadExact(std::size_t Count, std::string& Out);
    // Up to Count bytes appended to Out as they come; answers how many, 0
    // when the peer closed.
    std::size_t ReadSome(std::size_t Count, std::string& Out);
    // Once a read met the peer's end, before anything more is written or
    // the client disconnects: how the peer ended the connection (peerend.h).
    // Over TLS the end the read met is the peer's close alert, judged as
    // peerend.h says, this side's own alert answering a peer that awaits it;
    // with Decides false nothing is awaited, and an end still open counts as
    // everything taken. A cancel meanwhile raises EIdSocketError 10053.
    // After a read or write that failed on a system error (the connection
    // then closed): the end it showed as it failed.
    TPeerEnd PeerEnd(bool Decides);
    // The system error of the last read or write that failed on one; 0
    // before any.
    long LastErrno() const { return FLastErrno; }

private:
    struct TTls;
    void ApplyTimeouts(int ReadMs, int WriteMs);
    // A read (or a look at the connection) or a write that failed.
    [[noreturn]] void RaiseIo(long Errno, bool Writing);
    [[noreturn]] void RaiseAborted();
    // The socket Abort may shut down: set under FAbortLock, so that Abort never
    // reaches a descriptor number already closed and reused.
    void SetLive(int Socket);

    std::string FHost;
    int FPort = 0;
    int FConnectTimeout = 0;
    int FReadTimeout = 0;
    int FWriteTimeout = 0;
    bool FUseTls = false;
    int FSocket = -1;
    std::size_t FWritten = 0;
    TTls* FTls = nullptr;
    // The last read met the peer's closing alert, and the end the alert
    // showed as it was read.
    bool FEndedByAlert = false;
    TPeerEnd FEndAtAlert = peOpen;
    // The end a failed read or write showed, and its system error.
    TPeerEnd FEndAtFailure = peOpen;
    long FLastErrno = 0;
    mutable std::mutex FAbortLock;
    int FLive = -1;
    bool FAborted = false;
};
