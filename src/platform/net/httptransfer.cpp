// The transfer: one libcurl easy handle per exchange on a multi handle that
// keeps the connections; the request as libcurl sends it, the reply's
// headers and body as they come, and libcurl's callbacks, which report
// what the request meets on its connection to the connections
// (httpconnections.cpp).

#include "httpengine_p.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "callcancel.h"
#include "format.h"
#include "httpaddress_p.h"
#include "httpfailure_p.h"
#include "iduri.h"
#include "netutil_p.h"
#include "ustring.h"

namespace {

// How long a poll waits when no read time-out is running; an abort wakes it.
constexpr int IdlePollMs = 1000;
// The read time-out's clock is looked at this often at least.
constexpr int SilencePollMs = 100;

} // namespace

TIdCustomHTTP::TEngine::TEngine()
{
    Multi = curl_multi_init();
    Share = curl_share_init();
    if (!Multi || !Share) {
        Cleanup();
        throw EIdException(NetText("libcurl n'a pas pu être démarré."));
    }
    curl_share_setopt(Share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    Renew();
}

TIdCustomHTTP::TEngine::~TEngine()
{
    Current = nullptr;
    Tls.End();
    Cleanup();
}

bool TIdCustomHTTP::TEngine::HearsStatus() const
{
    const TIdSSLIOHandlerSocketOpenSSL* H = Current ? Current->Client->IOHandler() : nullptr;
    return H && H->OnStatusInfo;
}

void TIdCustomHTTP::TEngine::TlsStatus(std::string_view Line) { Current->Client->IOHandler()->OnStatusInfo(Line); }

bool TIdCustomHTTP::TEngine::HearsCertificates() const
{
    const TIdSSLIOHandlerSocketOpenSSL* H = Current ? Current->Client->IOHandler() : nullptr;
    return H && H->OnVerifyPeer;
}

void TIdCustomHTTP::TEngine::TlsCertificate(const std::string& Line, bool Ok, int Depth)
{
    Current->Client->IOHandler()->OnVerifyPeer(Line, Ok, Depth);
}

CURL* TIdCustomHTTP::TEngine::NewHandle()
{
    CURL* H = curl_easy_init();
    if (!H)
        return nullptr;
    curl_easy_setopt(H, CURLOPT_SHARE, Share);
    curl_easy_setopt(H, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(H, CURLOPT_ERRORBUFFER, ErrorBuffer);
    curl_easy_setopt(H, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(H, CURLOPT_WRITEFUNCTION, &TEngine::OnWrite);
    curl_easy_setopt(H, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(H, CURLOPT_HEADERFUNCTION, &TEngine::OnHeader);
    curl_easy_setopt(H, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(H, CURLOPT_DEBUGFUNCTION, &TEngine::OnDebug);
    curl_easy_setopt(H, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(H, CURLOPT_OPENSOCKETFUNCTION, &TEngine::OnOpenSocket);
    curl_easy_setopt(H, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(H, CURLOPT_CLOSESOCKETFUNCTION, &TEngine::OnCloseSocket);
    curl_easy_setopt(H, CURLOPT_CLOSESOCKETDATA, this);
    curl_easy_setopt(H, CURLOPT_PREREQFUNCTION, &TEngine::OnRequestReady);
    curl_easy_setopt(H, CURLOPT_PREREQDATA, this);
    // Only the client's own settings choose a proxy: the environment's are
    // ignored (its no_proxy too, where the client names one: SetOptions).
    curl_easy_setopt(H, CURLOPT_PROXY, "");
    return H;
}

void TIdCustomHTTP::TEngine::Renew()
{
    CURL* Fresh = std::exchange(Spare, nullptr);
    if (!Fresh)
        Fresh = NewHandle();
    if (!Fresh)
        throw EIdException(NetText("libcurl n'a pas pu être démarré."));
    if (Retired)
        curl_easy_cleanup(Retired);
    Retired = Easy;
    Easy = Fresh;
}

void TIdCustomHTTP::TEngine::WhileAwaiting()
{
    if (Retired)
        curl_easy_cleanup(std::exchange(Retired, nullptr));
    if (!Spare)
        Spare = NewHandle();
}

const TExchangeAddress& TIdCustomHTTP::TEngine::AddressOf(const std::string& URL)
{
    if (!AddressRead || Address.URL != URL) {
        AddressRead = false;
        if (AddressParsed)
            curl_url_cleanup(std::exchange(AddressParsed, nullptr));
        Address = ReadExchangeAddress(URL);
        ServerKey.clear();
        // Read once by libcurl as it reads an address it is given (the
        // flags are its own for CURLOPT_URL), for every request that goes
        // there; one it cannot read it is given as text, to say so itself.
        AddressParsed = curl_url();
        if (AddressParsed && curl_url_set(AddressParsed, CURLUPART_URL, URL.c_str(),
                                          CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
            curl_url_cleanup(std::exchange(AddressParsed, nullptr));
        AddressRead = true;
    }
    return Address;
}

const std::string& TIdCustomHTTP::TEngine::ServerKeyOf(const TExchangeAddress& A, const TIdProxyConnectionInfo& Proxy)
{
    if (ServerKey.empty() || KeyProxy != Proxy.ProxyServer || KeyProxyPort != Proxy.ProxyPort) {
        ServerKey = A.Server + " " + Proxy.ProxyServer + ":" + std::to_string(Proxy.ProxyPort);
        KeyProxy = Proxy.ProxyServer;
        KeyProxyPort = Proxy.ProxyPort;
    }
    return ServerKey;
}

void TIdCustomHTTP::TEngine::DropConnections()
{
    CURLM* Fresh = curl_multi_init();
    if (!Fresh)
        throw EIdException(NetText("libcurl n'a pas pu être démarré."));
    curl_multi_cleanup(Multi);
    Multi = Fresh;
}

void TIdCustomHTTP::TEngine::Cleanup() noexcept
{
    curl_slist_free_all(Headers);
    Headers = nullptr;
    HeadersHeld = false;
    if (AddressParsed)
        curl_url_cleanup(std::exchange(AddressParsed, nullptr));
    AddressRead = false;
    if (Spare)
        curl_easy_cleanup(std::exchange(Spare, nullptr));
    if (Retired)
        curl_easy_cleanup(std::exchange(Retired, nullptr));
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

// ---------------------------------------------------------------- callbacks
size_t TIdCustomHTTP::TEngine::OnWrite(char* Data, size_t Size, size_t Count, void* User)
{
    auto* E = static_cast<TEngine*>(User);
    THttpExchange* X = E->Current;
    if (!X)
        return 0;
    try {
        if (!X->Body.Append(Data, Size * Count)) {
            X->Refusal = THttpExchange::rfBodyTooLarge;
            return 0;
        }
    } catch (const std::bad_alloc&) {
        X->Refusal = THttpExchange::rfNoMemory;
        return 0;
    }
    E->BytesReceived += static_cast<std::int64_t>(Size * Count);
    X->Active = true;
    X->Watch.Awaiting = false;
    return Size * Count;
}

size_t TIdCustomHTTP::TEngine::OnHeader(char* Data, size_t Size, size_t Count, void* User)
{
    THttpExchange* X = static_cast<TEngine*>(User)->Current;
    if (!X)
        return 0;
    X->Active = true;
    X->Watch.Awaiting = false;
    X->HeaderBytes += Size * Count;
    if (X->HeaderBytes > MaxReplyHeaderBytes) {
        X->Refusal = THttpExchange::rfHeadersTooLarge;
        return 0;
    }
    try {
        return OnHeaderLine(*X, TrimBlanks(std::string_view(Data, Size * Count))) ? Size * Count : 0;
    } catch (const std::bad_alloc&) {
        X->Refusal = THttpExchange::rfNoMemory;
        return 0;
    }
}

bool TIdCustomHTTP::TEngine::OnHeaderLine(THttpExchange& X, std::string_view Line)
{
    TIdHTTPResponse& R = X.Client->FResponse;
    // libcurl takes the status line's "HTTP/" in any case.
    if (StartsSameText("HTTP/", Line)) {
        R.Clear(); // a new status line: 1xx answers and retried exchanges start again
        X.Announced.reset();
        X.StatusSeen = true;
        X.HeadEnded = false;
        R.ResponseText = Line;
        std::size_t Sp = Line.find(' ');
        if (Sp != std::string_view::npos) {
            std::string_view Rest = Line.substr(Sp + 1);
            char Digits[4] = {};
            Rest.substr(0, 3).copy(Digits, 3);
            R.ResponseCode = std::atoi(Digits);
            R.ReasonPhrase = Rest.size() > 4 ? TrimBlanks(Rest.substr(4)) : std::string_view();
        }
        if ((R.ResponseCode == 401 || R.ResponseCode == 407) && ++X.AuthReplies > MaxAuthReplies) {
            X.Refusal = THttpExchange::rfAuthLoop;
            return false;
        }
        return true;
    }
    if (Line.empty()) {
        X.HeadEnded = X.StatusSeen;
        return true;
    }
    std::size_t Colon = Line.find(':');
    if (Colon == std::string_view::npos)
        return true;
    const std::string_view Name = TrimBlanks(Line.substr(0, Colon));
    const std::string_view Value = TrimBlanks(Line.substr(Colon + 1));
    const auto Is = [Name](std::string_view Known) { return Name.size() == Known.size() && SameText(Name, Known); };
    if (Is("Location")) {
        R.Location = Value;
    } else if (Is("Server")) {
        R.Server = Value;
    } else if (Is("Connection")) {
        R.Connection = Value;
    } else if (Is("Cache-Control")) {
        R.CacheControl = Value;
    } else if (Is("Content-Type")) {
        R.ContentType = Value;
    } else if (Is("Content-Length") && CarriesBody(X, R.ResponseCode)) {
        if (const std::optional<std::uint64_t> Length = AnnouncedLength(Value)) {
            // Two lengths leave the body's end unknown (RFC 9112
            // section 6.3): the reply is refused, not read by either.
            if (!OneLength(Value, *Length) || (X.Announced && *X.Announced != *Length)) {
                X.Refusal = THttpExchange::rfTwoLengths;
                return false;
            }
            X.Announced = *Length;
            // Refused before a byte of the body is read.
            if (*Length > static_cast<std::uint64_t>(MaxReplyBytes)) {
                X.Refusal = THttpExchange::rfBodyTooLarge;
                return false;
            }
            if (X.Whole)
                X.Body.Expect(*Length);
        }
    }
    R.RawHeaders.emplace_back(Name, Value);
    return true;
}

bool TIdCustomHTTP::TEngine::CarriesBody(const THttpExchange& X, int Code)
{
    return !X.NoBody && Code >= 200 && Code != 204 && Code != 304;
}

int TIdCustomHTTP::TEngine::OnDebug(CURL*, curl_infotype Type, char* Data, size_t Size, void* User)
{
    auto* E = static_cast<TEngine*>(User);
    THttpExchange* X = E->Current;
    if (!X)
        return 0;
    // libcurl reports with a line of text a failed read, a connection
    // that died under a request and the close it then makes, before it
    // writes anything more (a TLS close alert): how the peer ended the
    // connection is seen here as it left it.
    if (Type == CURLINFO_TEXT && X->Watch.Awaiting && X->Watch.Written) {
        E->Connections.LookAtEnds();
        return 0;
    }
    if (Type == CURLINFO_DATA_OUT || Type == CURLINFO_SSL_DATA_OUT) {
        X->Active = true;
        return 0;
    }
    if (Type != CURLINFO_HEADER_OUT)
        return 0;
    X->Watch.Written = true;
    X->Active = true;
    THeaderList& Raw = X->Client->FRequest.RawHeaders;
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

int TIdCustomHTTP::TEngine::OnRequestReady(void* User, char*, char*, int, int LocalPort)
{
    auto* E = static_cast<TEngine*>(User);
    if (THttpExchange* X = E->Current) {
        X->RequestSent = true;
        E->Connections.RequestGoes(X->Watch, LocalPort);
    }
    return CURL_PREREQFUNC_OK;
}

curl_socket_t TIdCustomHTTP::TEngine::OnOpenSocket(void* User, curlsocktype, curl_sockaddr* Address)
{
    auto* E = static_cast<TEngine*>(User);
    THttpExchange* X = E->Current;
    if (X && X->Watch.Awaiting && !E->Connections.MaySendAgain(X->Watch))
        return CURL_SOCKET_BAD;
    const curl_socket_t S = socket(Address->family, Address->socktype | SOCK_CLOEXEC, Address->protocol);
    if (S == CURL_SOCKET_BAD)
        return S;
    try {
        E->Connections.Opened(S, X ? std::string(X->ServerKey) : std::string());
    } catch (const std::bad_alloc&) {
        close(S);
        return CURL_SOCKET_BAD;
    }
    return S;
}

int TIdCustomHTTP::TEngine::OnCloseSocket(void* User, curl_socket_t S)
{
    auto* E = static_cast<TEngine*>(User);
    THttpExchange* X = E->Current;
    E->Connections.Closing(S, X ? &X->Watch : nullptr);
    return close(S);
}

// ------------------------------------------------------------------ client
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
                            bool FollowUp, TReplyBody& Reply, bool AtOrigin, bool Whole)
{
    TEngine& E = *FEngine;
    E.Renew();
    if (!E.Connections.Sound())
        E.DropConnections();
    FResponse.Clear();
    FRequest.Method = Method;
    FRequest.URL = URL;

    const TExchangeAddress& A = E.AddressOf(URL);
    std::string KeyPassword;
    E.SetOptions(*this, A, KeyPassword);
    TEngine::SetMethod(E.Easy, Method, Body, HasBody);
    const TRequestAuth Auth =
        E.SetHeaders(*this, Method, HasBody ? std::optional(Body.size()) : std::nullopt, AtOrigin, A);
    // libcurl tells its account of the request and of a connection's end
    // only through its lines of text, which it builds for nothing else:
    // asked for where they are needed, the credentials libcurl works out
    // itself and the end of a TLS connection, which libcurl answers with
    // its alert before it closes it.
    const bool Accounted = A.Secure || Auth.InProcess || !FProxyParams.ProxyUsername.empty();
    if (Accounted)
        curl_easy_setopt(E.Easy, CURLOPT_VERBOSE, 1L);

    THttpExchange X(this, Method == "HEAD");
    X.Whole = Whole;
    X.Watch.MayGoTwice = Idempotent(Method);
    X.Watch.Tls = A.Secure;
    X.ServerKey = E.ServerKeyOf(A, FProxyParams);
    X.Authority = A.Authority;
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
    const bool QuickCloser = QuickClosers().Seen(X.ServerKey);
    if (!X.Watch.MayGoTwice && (FollowUp || QuickCloser || !FProxyParams.ProxyServer.empty()))
        curl_easy_setopt(E.Easy, CURLOPT_FRESH_CONNECT, 1L);
    CURLcode Result = CURLE_OK;
    long OsErrno = 0;
    TRunOutcome Outcome;
    E.Begin(X);
    {
        // The cancel of the call this thread works for aborts the transfer,
        // and one begun after it before a byte goes.
        const TCancelHook Cancel([this] { Abort(); });
        Outcome = E.Run(X, FReadTimeout, Result, OsErrno);
    }
    E.End();

    // A refusal of CONNECT is the proxy's answer, whatever its status; on
    // the forward road, a reply it did not relay.
    FProxyAnswered = (X.ConnectCode >= 300 && X.ConnectCode == FResponse.ResponseCode) ||
                     (!FProxyParams.ProxyServer.empty() && !A.Secure && ProxysOwnReply(FResponse));
    RaiseExchangeFailure(Outcome, Result, OsErrno, E.ErrorBuffer, X, E.BytesReceived.load(), FResponse, FProxyParams);
    if (FAllowCookies && FCookieManager)
        FCookieManager->AddReplyCookies(FResponse.RawHeaders, A.Host, A.CookiePath, A.SecureOrigin);
    Reply = std::move(X.Body);
    return E.Digests.AnswerAgain(FRequest, FResponse.ResponseCode, Auth);
}

// ------------------------------------------------------------------- steps
void TIdCustomHTTP::TEngine::SetOptions(TIdCustomHTTP& Client, const TExchangeAddress& A, std::string& KeyPassword)
{
    if (AddressParsed)
        curl_easy_setopt(Easy, CURLOPT_CURLU, AddressParsed);
    else
        curl_easy_setopt(Easy, CURLOPT_URL, A.URL.c_str());
    ErrorBuffer[0] = '\0';
    curl_easy_setopt(
        Easy, CURLOPT_HTTP_VERSION,
        static_cast<long>(Client.FProtocolVersion == pv1_0 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1));
    if (Client.FConnectTimeout > 0)
        curl_easy_setopt(Easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(Client.FConnectTimeout));
    // Without a proxy of the client's own the handle keeps none (NewHandle).
    if (!Client.FProxyParams.ProxyServer.empty()) {
        const std::string Proxy =
            "http://" + HostAndPort(Client.FProxyParams.ProxyServer, Client.FProxyParams.ProxyPort);
        curl_easy_setopt(Easy, CURLOPT_PROXY, Proxy.c_str());
        curl_easy_setopt(Easy, CURLOPT_NOPROXY, "");
        if (!Client.FProxyParams.ProxyUsername.empty()) {
            // Two schemes: libcurl sends nothing until the proxy's 407 says
            // which it takes, then answers Digest where Digest is offered.
            curl_easy_setopt(Easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
            curl_easy_setopt(Easy, CURLOPT_PROXYUSERNAME, Client.FProxyParams.ProxyUsername.c_str());
            curl_easy_setopt(Easy, CURLOPT_PROXYPASSWORD, Client.FProxyParams.ProxyPassword.c_str());
        }
    }

    if (!A.Secure)
        return;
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
    curl_easy_setopt(Easy, CURLOPT_SSL_CTX_FUNCTION, &THttpTls::OnSslCtx);
    curl_easy_setopt(Easy, CURLOPT_SSL_CTX_DATA, &Tls);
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

TRequestAuth TIdCustomHTTP::TEngine::SetHeaders(TIdCustomHTTP& Client, std::string_view Method,
                                                std::optional<std::size_t> BodySize, bool AtOrigin,
                                                const TExchangeAddress& A)
{
    // The lines are written over the last request's, in place: most stay
    // as they were, call after call, and so does the list libcurl holds.
    std::size_t Count = 0;
    auto Add = [&](std::string_view Name, std::string_view Value) {
        if (Count == HeaderLines.size())
            HeaderLines.emplace_back();
        std::string& Line = HeaderLines[Count++];
        // "Name:" with nothing after it removes a header libcurl would add itself.
        const std::size_t Size = Name.size() + 1 + (Value.empty() ? 0 : 1 + Value.size());
        if (Line.size() == Size && std::string_view(Line).starts_with(Name) && Line[Name.size()] == ':' &&
            (Value.empty() || (Line[Name.size() + 1] == ' ' && std::string_view(Line).ends_with(Value))))
            return;
        HeadersHeld = false;
        Line.assign(Name);
        Line += ':';
        if (Value.empty())
            return;
        Line += ' ';
        Line += Value;
    };
    const TIdHTTPRequest& Request = Client.FRequest;
    Add("User-Agent", Request.UserAgent);
    Add("Accept", Request.Accept);
    if (!Request.AcceptLanguage.empty())
        Add("Accept-Language", Request.AcceptLanguage);
    if (!Request.AcceptCharset.empty())
        Add("Accept-Charset", Request.AcceptCharset);
    if (!Request.Referer.empty())
        Add("Referer", Request.Referer);
    Add("Content-Type", BodySize ? Request.ContentType : std::string());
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
    const TRequestAuth Auth = Digests.Prepare(Request, Client.FHTTPOptions, Method, A.URL, AtOrigin);
    if (!Auth.Unasked.empty()) {
        Add("Authorization", Auth.Unasked);
    } else if (Auth.InProcess) {
        curl_easy_setopt(Easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
        curl_easy_setopt(Easy, CURLOPT_USERNAME, Request.Username.c_str());
        curl_easy_setopt(Easy, CURLOPT_PASSWORD, Request.Password.c_str());
    }
    if (Client.FAllowCookies && Client.FCookieManager) {
        std::string Cookies = Client.FCookieManager->CookieHeader(A.Host, A.CookiePath, A.SecureOrigin);
        if (!Cookies.empty())
            Add("Cookie", Cookies);
    }
    for (const auto& [N, V] : Request.CustomHeaders)
        if (AtOrigin || !(SameText(N, "Authorization") || SameText(N, "Cookie")))
            Add(N, V);
    if (!HeadersHeld || HeaderCount != Count) {
        HeadersHeld = false;
        curl_slist* Fresh = nullptr;
        for (std::size_t I = 0; I < Count; ++I)
            if (curl_slist* Longer = curl_slist_append(Fresh, HeaderLines[I].c_str()))
                Fresh = Longer;
            else {
                curl_slist_free_all(Fresh);
                throw std::bad_alloc();
            }
        curl_slist_free_all(Headers);
        Headers = Fresh;
        HeaderCount = Count;
        HeadersHeld = true;
    }
    curl_easy_setopt(Easy, CURLOPT_HTTPHEADER, Headers);

    // The headers as libcurl sends them with these lines: the host (its
    // port unless the scheme's own), to a proxy its own line, the lines that
    // carry a value, and the body's length. libcurl's own account replaces them where it is asked
    // for (it adds the credentials it works out).
    // The list is written over in place, its texts' room kept.
    THeaderList& Raw = Client.FRequest.RawHeaders;
    std::size_t Used = 0;
    auto Put = [&](std::string_view Name, std::string_view Value) {
        if (Used == Raw.size())
            Raw.emplace_back();
        auto& [N, V] = Raw[Used++];
        if (N != Name)
            N.assign(Name);
        if (V != Value)
            V.assign(Value);
    };
    Put("Host", A.HostLine);
    // What goes to a proxy whole, not through a tunnel, asks it to keep its
    // connection.
    if (!A.Secure && !Client.FProxyParams.ProxyServer.empty())
        Put("Proxy-Connection", "Keep-Alive");
    for (std::size_t I = 0; I < Count; ++I) {
        const std::string_view Line = HeaderLines[I];
        const std::size_t Colon = Line.find(':');
        if (Colon + 1 < Line.size())
            Put(Line.substr(0, Colon), Line.substr(Colon + 2));
    }
    if (BodySize) {
        char Digits[24];
        const auto [End, Error] = std::to_chars(Digits, Digits + sizeof Digits, *BodySize);
        Put("Content-Length", std::string_view(Digits, static_cast<std::size_t>(End - Digits)));
    }
    Raw.resize(Used);
    return Auth;
}

void TIdCustomHTTP::TEngine::Begin(THttpExchange& X)
{
    std::scoped_lock Guard(Lock);
    Busy = true;
    AbortAsked = false;
    BytesReceived = 0;
    Current = &X;
    Tls.Begin(X.Tls, X.Watch, *this);
}

TRunOutcome TIdCustomHTTP::TEngine::Run(THttpExchange& X, int ReadTimeout, CURLcode& Result, long& OsErrno)
{
    TRunOutcome Outcome = roDone;
    curl_multi_add_handle(Multi, Easy);
    for (;;) {
        {
            std::scoped_lock Guard(Lock);
            if (AbortAsked) {
                Outcome = roAborted;
                break;
            }
        }
        int Running = 0;
        curl_multi_perform(Multi, &Running);
        if (!Running)
            break;
        if (ReadTimeout > 0 && X.RequestSent) {
            // Any byte received, or taken by the peer, restarts the wait,
            // whether or not libcurl has made anything of it yet.
            if (const std::uint64_t Now = Connections.Traffic(); X.Active || Now != X.TrafficSeen) {
                X.Active = false;
                X.TrafficSeen = Now;
                X.LastActivity = TClock::now();
            }
            if (TClock::now() - X.LastActivity >= std::chrono::milliseconds(ReadTimeout)) {
                Outcome = roSilent;
                break;
            }
        }
        WhileAwaiting();
        curl_multi_poll(Multi, nullptr, 0, ReadTimeout > 0 ? SilencePollMs : IdlePollMs, nullptr);
    }
    int Pending = 0;
    while (CURLMsg* Msg = curl_multi_info_read(Multi, &Pending))
        if (Msg->msg == CURLMSG_DONE)
            Result = Msg->data.result;
    if (Result != CURLE_OK)
        curl_easy_getinfo(Easy, CURLINFO_OS_ERRNO, &OsErrno);
    if (Result != CURLE_OK || X.Client->FResponse.ResponseCode >= 300)
        curl_easy_getinfo(Easy, CURLINFO_HTTP_CONNECTCODE, &X.ConnectCode);
    // The connection that carried the exchange, while libcurl keeps it (the
    // request went on it last).
    if (Result == CURLE_OK && X.Watch.Socket >= 0)
        Connections.ExchangeDone(X.Watch.Socket);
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
    Tls.End();
}

// --------------------------------------------------------------------- unit
namespace {

void InitializeNet()
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    InitializeHttpTls();
}

void FinalizeNet() { curl_global_cleanup(); }

} // namespace

const TUnit UnitNet = {"net", &InitializeNet, &FinalizeNet};
