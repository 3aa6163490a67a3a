#pragma once

// The HTTP client engine: one libcurl easy handle per client, its connection
// kept alive between requests, driven through the multi interface so that the
// read time-out is a time of silence (any byte received restarts it) and
// another thread can abort a request. Only HTTP/1.0 and 1.1; the request
// carries exactly the headers set here (no "Expect: 100-continue", no default
// form content type, no proxy taken from the environment). Failures are the
// exception classes below. A reply is kept up to MaxReplyBytes of body and
// 256 KiB of headers; one past either, or one that is not HTTP at all, fails
// with an EIdException that says so, the connection then dropped. A kept
// connection that the server has closed, reset or written to unasked is
// replaced before a request goes on it. When a kept connection ends under a
// request before any byte of an answer, the request goes again on a new
// connection when the server cannot have read it: none of it was written,
// or the connection was reset (as a server's system resets a connection
// closed with the request unread in it, or reached by the request after its
// close), or it ended before the request reached the server's system.
// Otherwise it goes once more when its method may go twice (GET, HEAD,
// OPTIONS, TRACE, PUT, DELETE), never a second time; never after a byte of
// an answer, never when it went on a new connection. Otherwise it fails
// with EIdConnClosedGracefully, saying that the server may have carried it
// out (MayHaveRunText). A server seen ending its kept connections soon
// after their replies gets the other methods on new connections, so that
// none meets such a close. With hoInProcessAuth and a user
// name, a 401 is answered with the scheme its challenge offers, Digest or
// Basic. Credentials go only to the origin (scheme, host, port) they were
// given for, wherever redirects lead, and again whenever they lead back.
// A Digest nonce is kept for its origin: the next requests there answer it
// at once, the count going on, and a refusal of such an answer starts again
// from the server's challenge. A proxy is answered the same way: the scheme
// its 407 offers, nothing before it asks. Replies asking for credentials
// are answered at most a few times in one exchange.

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "nettexts.h"

#include "classes.h"
#include "methods.h"
#include "sysutils.h"
#include "units.h"

class TReplyBody;
class TStream;
class TStrings;

// ------------------------------------------------------------ reply bound
// The most a client keeps of one reply, an HTTP body or an inter-process
// frame, whether announced or counted as it arrives: whatever a server
// sends, the process holds no more.
inline constexpr std::int64_t MaxReplyBytes = std::int64_t(256) * 1024 * 1024;

// ---------------------------------------------------------------- failures
RTL_DECLARE_EXCEPTION(EIdException, Exception);
// The server closed the connection before any (or before the whole) reply.
RTL_DECLARE_EXCEPTION(EIdConnClosedGracefully, EIdException);
RTL_DECLARE_EXCEPTION(EIdConnectTimeout, EIdException);
RTL_DECLARE_EXCEPTION(EIdReadTimeout, EIdException);
// The TLS handshake failed.
RTL_DECLARE_EXCEPTION(EIdOSSLConnectError, EIdException);
// The peer's certificate chain or host name was refused.
RTL_DECLARE_EXCEPTION(EIdOSSLCertificateRejected, EIdOSSLConnectError);

// A socket failure with its Windows socket number (10054 reset, 10061
// refused, 10060 timed out, 10053 aborted, 11001 host not found), which
// callers test; the message says in words what failed, and where.
class EIdSocketError : public EIdException
{
public:
    EIdSocketError(int ALastError, std::string_view AMessage);
    int LastError() const { return FLastError; }
    const char* ClassName() const override { return "EIdSocketError"; }
    bool InheritsFrom(std::string_view N) const override
    {
        return N == "EIdSocketError" || EIdException::InheritsFrom(N);
    }

private:
    int FLastError;
};

// A reply status the verb does not accept; the message says who answered
// and how (RefusalText), or why a redirect was not followed.
class EIdHTTPProtocolException : public EIdException
{
public:
    EIdHTTPProtocolException(int ACode, std::string_view AReason, std::string AErrorMessage);
    int ErrorCode() const { return FErrorCode; }
    // The reply body sent with the status.
    const std::string& ErrorMessage() const { return FErrorMessage; }
    const char* ClassName() const override { return "EIdHTTPProtocolException"; }
    bool InheritsFrom(std::string_view N) const override
    {
        return N == "EIdHTTPProtocolException" || EIdException::InheritsFrom(N);
    }

private:
    int FErrorCode;
    std::string FErrorMessage;
};

// ------------------------------------------------------------- settings
struct TIdProxyConnectionInfo
{
    std::string ProxyServer;
    int ProxyPort = 0;
    std::string ProxyUsername, ProxyPassword;
    void Clear() { *this = TIdProxyConnectionInfo(); }
};

enum TIdSSLVersion { sslvSSLv2, sslvSSLv23, sslvSSLv3, sslvTLSv1, sslvTLSv1_1, sslvTLSv1_2 };
enum TIdSSLMode { sslmUnassigned, sslmClient, sslmServer, sslmBoth };
const char* SSLVersionName(TIdSSLVersion V);

class TIdSSLOptions : public TPersistent
{
public:
    void Assign(const TPersistent* Source) override;
    TIdSSLVersion Method = sslvTLSv1_2;
    TIdSSLMode Mode = sslmUnassigned;
    int VerifyDepth = 0;
    // A PEM root certificate trusted by this client besides the system's.
    std::string RootCertFile;
    // A client certificate and its key (PEM).
    std::string CertFile, KeyFile;
};

// A cookie as the server set it; Expires is a Unix time, 0 for a session cookie.
struct TIdCookie
{
    std::string CookieName, Value, Domain, Path;
    std::int64_t Expires = 0;
    bool Secure = false;
    bool HostOnly = true;
};

using TIdOnNewCookieEvent = TMethod<void(TObject* Sender, TIdCookie& ACookie, bool& VAccept)>;

// The client's cookies: Set-Cookie lines are offered to OnNewCookie, which
// decides each; accepted ones go back by the usual domain, path, expiry and
// secure rules (RFC 6265). A Domain attribute must match the host that sets
// it: on an IP address only the address itself, which makes a cookie of
// that host alone; a public suffix ("com", "co.uk", by libpsl's list) only
// when it is the host itself, likewise; anything else refuses the cookie.
// A reply over plain http neither sets a Secure cookie nor sets, replaces or
// deletes one whose name a Secure cookie of a matching domain and path holds
// (RFC 6265bis). An expiry in the past deletes the cookie. Bounded as
// libcurl bounds them: a Set-Cookie line over MaxCookieLineBytes, or a name
// and value over MaxCookieBytes together, is ignored; a reply sets at most
// MaxCookiesPerReply; a request carries at most MaxCookiesPerRequest, the
// most specific paths first, in a header under MaxCookieHeaderBytes.
inline constexpr int MaxCookiesPerReply = 50;
inline constexpr int MaxCookiesPerRequest = 150;
inline constexpr std::size_t MaxCookieHeaderBytes = 8190;
inline constexpr std::size_t MaxCookieBytes = 4096;
inline constexpr std::size_t MaxCookieLineBytes = 5000;

class TIdCookieManager : public TComponent
{
public:
    explicit TIdCookieManager(TComponent* AOwner) : TComponent(AOwner) {}

    // Reads one Set-Cookie value received from Host for a request to Path,
    // over https when SecureOrigin. True when the cookie went to the store
    // (set, replaced or deleted), false when it was ignored or refused.
    bool AddServerCookie(std::string_view SetCookie, std::string_view Host, std::string_view RequestPath,
                         bool SecureOrigin);
    // The Set-Cookie headers of one reply, up to MaxCookiesPerReply taken.
    void AddReplyCookies(const std::vector<std::pair<std::string, std::string>>& Headers, std::string_view Host,
                         std::string_view RequestPath, bool SecureOrigin);
    void AddCookie(const TIdCookie& Cookie);
    // The Cookie header value for a request; empty when none applies.
    std::string CookieHeader(std::string_view Host, std::string_view Path, bool Secure) const;
    // Oldest first; a cookie set again moves to the end.
    const std::list<TIdCookie>& Cookies() const { return FCookies; }
    void Clear()
    {
        FIndex.clear();
        FCookies.clear();
    }

    TIdOnNewCookieEvent OnNewCookie;

private:
    bool ShadowsSecureCookie(const TIdCookie& C) const;

    std::list<TIdCookie> FCookies;
    // By name, domain and path: a cookie set again is found without a walk
    // over all the others, however many a reply's headers set.
    std::unordered_map<std::string, std::list<TIdCookie>::iterator> FIndex;
};

// The TLS side of a client: its options and the events fed by OpenSSL's
// status and verification callbacks.
using TIdStatusInfoEvent = TMethod<void(std::string_view AMsg)>;
// Called once per certificate of the chain, Ok being OpenSSL's outcome;
// the answer is ignored for a refused certificate (it stays refused).
using TIdVerifyPeerEvent = TMethod<bool(const std::string& CertificateInfo, bool Ok, int Depth)>;
using TIdPasswordEvent = TMethod<void(std::string& Password)>;

class TIdSSLIOHandlerSocketOpenSSL : public TComponent
{
public:
    explicit TIdSSLIOHandlerSocketOpenSSL(TComponent* AOwner) : TComponent(AOwner) {}
    TIdSSLOptions& SSLOptions() { return FSSLOptions; }
    void Close() {}
    TIdStatusInfoEvent OnStatusInfo;
    TIdVerifyPeerEvent OnVerifyPeer;
    TIdPasswordEvent OnGetPassword;

private:
    TIdSSLOptions FSSLOptions;
};

// ------------------------------------------------------------- messages
using THeaderList = std::vector<std::pair<std::string, std::string>>;

class TIdHTTPRequest
{
public:
    std::string Method, URL;
    std::string Referer, Username, Password, ContentType;
    std::string Accept, AcceptLanguage, AcceptCharset, UserAgent;
    THeaderList CustomHeaders;
    // The headers of the last request as really sent (name, value).
    THeaderList RawHeaders;
};

class TIdHTTPResponse
{
public:
    int ResponseCode = 0;
    // The status line ("HTTP/1.1 200 OK").
    std::string ResponseText;
    std::string ReasonPhrase, Location, Server, Connection, CacheControl, ContentType;
    THeaderList RawHeaders;
    // Every field emptied; the room of the texts and of the list is kept
    // for the next reply.
    void Clear()
    {
        ResponseCode = 0;
        for (std::string* Text :
             {&ResponseText, &ReasonPhrase, &Location, &Server, &Connection, &CacheControl, &ContentType})
            Text->clear();
        RawHeaders.clear();
    }
    // The first value of a header (name compared without ASCII case).
    std::string Header(std::string_view Name) const;
};

enum TIdHTTPProtocolVersion { pv1_0, pv1_1 };
enum TIdHTTPOption : unsigned { hoInProcessAuth = 1, hoKeepOrigProtocol = 2, hoForceEncodeParams = 4 };

// ----------------------------------------------------------------- client
class TIdCustomHTTP : public TComponent
{
public:
    explicit TIdCustomHTTP(TComponent* AOwner);
    ~TIdCustomHTTP() override;

    TIdHTTPRequest& Request() { return FRequest; }
    TIdHTTPResponse& Response() { return FResponse; }
    int ResponseCode() const { return FResponse.ResponseCode; }
    const std::string& ResponseText() const { return FResponse.ResponseText; }
    TIdProxyConnectionInfo& ProxyParams() { return FProxyParams; }

    TIdHTTPProtocolVersion ProtocolVersion() const { return FProtocolVersion; }
    void SetProtocolVersion(TIdHTTPProtocolVersion V) { FProtocolVersion = V; }
    unsigned HTTPOptions() const { return FHTTPOptions; }
    void SetHTTPOptions(unsigned V) { FHTTPOptions = V; }
    bool HandleRedirects() const { return FHandleRedirects; }
    void SetHandleRedirects(bool V) { FHandleRedirects = V; }
    bool AllowCookies() const { return FAllowCookies; }
    void SetAllowCookies(bool V) { FAllowCookies = V; }
    // Milliseconds to connect; 0 leaves libcurl's own limit.
    int ConnectTimeout() const { return FConnectTimeout; }
    void SetConnectTimeout(int V) { FConnectTimeout = V; }
    // Milliseconds of silence while a reply is awaited; 0 for none.
    int ReadTimeout() const { return FReadTimeout; }
    void SetReadTimeout(int V) { FReadTimeout = V; }

    TIdCookieManager* CookieManager() const { return FCookieManager; }
    void SetCookieManager(TIdCookieManager* V) { FCookieManager = V; }
    // The TLS handler; none: https URLs use the defaults (verified).
    TIdSSLIOHandlerSocketOpenSSL* IOHandler() const { return FIOHandler; }
    void SetIOHandler(TIdSSLIOHandlerSocketOpenSSL* V) { FIOHandler = V; }

    // The verbs. Ignore lists statuses that are not errors besides 2xx.
    void Get(std::string_view URL, TStream* AResponseContent, std::initializer_list<int> Ignore = {});
    std::string Get(std::string_view URL, std::initializer_list<int> Ignore = {});
    void Head(std::string_view URL);
    void Post(std::string_view URL, TStream* ASource, TStream* AResponseContent);
    std::string Post(std::string_view URL, TStream* ASource);
    // Posts the lines as a form ("name=value" joined by "&").
    std::string Post(std::string_view URL, const TStrings& ASource);
    void Put(std::string_view URL, TStream* ASource, TStream* AResponseContent);
    void Trace(std::string_view URL, TStream* AResponseContent);
    void Options(std::string_view URL);
    // A request with any method name and an optional body.
    void Perform(std::string_view Method, std::string_view URL, TStream* ASource, TStream* AResponseContent,
                 std::initializer_list<int> Ignore = {});

    // Ends the request in progress as a broken connection would (socket
    // error 10053); the one operation safe from another thread.
    void Abort();
    // The reply bytes received so far by the request in progress (or the
    // last one); safe from another thread.
    std::int64_t BytesReceived() const;

    // The reply body as UTF-8 text, decoded by the byte-order mark it starts
    // with, else by the charset its content type names, else as UTF-8 when
    // valid, else as Windows-1252.
    static std::string DecodeBody(std::string_view Bytes, std::string_view ContentType);

private:
    struct TEngine;
    friend struct TEngine;

    // Whole: the body is taken whole as a text (room is kept for an
    // announced length), not written to a stream.
    void DoRequest(std::string_view Method, std::string_view URL, std::string_view Body, bool HasBody,
                   TReplyBody& Reply, std::initializer_list<int> Ignore, bool Whole);
    // AtOrigin: the address is of the origin the request was given for.
    // FollowUp: the request follows a redirect.
    // True when the request may go again for its Digest answer: one sent
    // unasked, from a nonce kept of an earlier exchange, was refused (401;
    // the nonce is forgotten), or libcurl's answer was refused in an
    // algorithm it does not hash rightly (the nonce is kept for this
    // client's answer).
    bool RunOnce(std::string_view Method, const std::string& URL, std::string_view Body, bool HasBody, bool FollowUp,
                 TReplyBody& Reply, bool AtOrigin, bool Whole);
    // DecodeBody of a reply taken whole: the same bytes when they are
    // UTF-8 already.
    static std::string DecodeReply(std::string&& Bytes, std::string_view ContentType);

    TIdHTTPRequest FRequest;
    TIdHTTPResponse FResponse;
    TIdProxyConnectionInfo FProxyParams;
    TIdHTTPProtocolVersion FProtocolVersion = pv1_1;
    unsigned FHTTPOptions = 0;
    bool FHandleRedirects = false;
    bool FAllowCookies = true;
    int FConnectTimeout = 0;
    int FReadTimeout = 0;
    TIdCookieManager* FCookieManager = nullptr;
    TIdSSLIOHandlerSocketOpenSSL* FIOHandler = nullptr;
    // The last reply is the proxy's own: its answer to CONNECT (no tunnel
    // was made), or on the forward road one it did not relay.
    bool FProxyAnswered = false;
    std::unique_ptr<TEngine> FEngine;
};

// Starts libcurl (curl_global_init) for the process.
extern const TUnit UnitNet;
