#pragma once

// The TLS callbacks of the HTTP engine: OpenSSL's status lines and the
// verification of the peer's certificates, told to whoever listens, the
// handshake's progress, and each record read (application data is a byte
// of an answer, the peer's close alert the end of the connection, which
// the connections judge). They know nothing of the engine above them: it
// hands them what one exchange is to fill and a listener.

#include <string>
#include <string_view>

#include <curl/curl.h>

struct TRequestWatch;
class THttpConnections;

// What the TLS callbacks learn of one exchange.
struct TTlsFacts
{
    // The handshake began and ended.
    bool HandshakeStarted = false;
    bool HandshakeDone = false;
    // The verification's words for the first certificate refused.
    std::string VerifyError;
};

// Who hears the TLS status and certificate lines of an exchange. Each line
// is made only when it is heard.
class TTlsListener
{
public:
    virtual bool HearsStatus() const = 0;
    virtual void TlsStatus(std::string_view Line) = 0;
    virtual bool HearsCertificates() const = 0;
    // A refused certificate stays refused whatever the listener does.
    virtual void TlsCertificate(const std::string& Line, bool Ok, int Depth) = 0;

protected:
    ~TTlsListener() = default;
};

// The TLS callbacks of one client: what they report to for the exchange in
// progress (nothing between exchanges) and the client's connections.
class THttpTls
{
public:
    explicit THttpTls(THttpConnections& Connections) : FConnections(Connections) {}

    // The exchange in progress: the facts to fill, the request's watch and
    // who hears the lines; then none.
    void Begin(TTlsFacts& Facts, TRequestWatch& Watch, TTlsListener& Listener);
    void End();

    // libcurl's CURLOPT_SSL_CTX_FUNCTION: installs the callbacks on each TLS
    // context libcurl makes. User is the THttpTls.
    static CURLcode OnSslCtx(CURL*, void* SslCtx, void* User);

private:
    friend struct TTlsCallbacks;

    THttpConnections& FConnections;
    TTlsFacts* FFacts = nullptr;
    TRequestWatch* FWatch = nullptr;
    TTlsListener* FListener = nullptr;
};

// Takes the place in each TLS context's data where the callbacks find
// their THttpTls; once per process, as libcurl starts.
void InitializeHttpTls();
