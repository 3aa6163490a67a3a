#pragma once

// The TLS callbacks of the HTTP engine: OpenSSL's status lines and the
// verification of the peer's certificates for the client's events, the
// handshake's progress, and each record read (application data is a byte
// of an answer, the peer's close alert the end of the connection).

#include <curl/curl.h>

struct THttpExchange;
class THttpConnections;

// What the TLS callbacks of one client report to: the exchange in
// progress (none between exchanges) and the client's connections.
struct THttpTls
{
    THttpExchange* Exchange = nullptr;
    THttpConnections* Connections = nullptr;

    // libcurl's CURLOPT_SSL_CTX_FUNCTION: installs the callbacks on each TLS
    // context libcurl makes. User is the THttpTls.
    static CURLcode OnSslCtx(CURL*, void* SslCtx, void* User);
};

// Takes the place in each TLS context's data where the callbacks find
// their THttpTls; once per process, as libcurl starts.
void InitializeHttpTls();
