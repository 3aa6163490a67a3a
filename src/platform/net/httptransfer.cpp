// The transfer: one libcurl easy handle per exchange on a multi handle
// that keeps the connections; the reply's headers and body as they come;
// the failures. How connections end and what goes again is in
// httpresend.cpp, the TLS callbacks in httptls.cpp.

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
#include "httpengine_p.h"
#include "iduri.h"
#include "netutil_p.h"
#include "ustring.h"

namespace {

// How long a poll waits when no read time-out is running; an abort wakes it.
constexpr int IdlePollMs = 1000;
// The read time-out's clock is looked at this often at least.
constexpr int SilencePollMs = 100;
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

TIdCustomHTTP::TEngine::TEngine()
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

TIdCustomHTTP::TEngine::~TEngine()
{
    Current = nullptr;
    Cleanup();
}

void TIdCustomHTTP::TEngine::Renew()
{
    CURL* Fresh = curl_easy_init();
    if (!Fresh)
        throw EIdException("libcurl could not be started");
    if (Easy)
        curl_easy_cleanup(Easy);
    Easy = Fresh;
    curl_easy_setopt(Easy, CURLOPT_SHARE, Share);
}

void TIdCustomHTTP::TEngine::Cleanup() noexcept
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

size_t TIdCustomHTTP::TEngine::OnWrite(char* Data, size_t Size, size_t Count, void* User)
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

size_t TIdCustomHTTP::TEngine::OnHeader(char* Data, size_t Size, size_t Count, void* User)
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

bool TIdCustomHTTP::TEngine::OnHeaderLine(TTransfer& T, std::string_view Line)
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

bool TIdCustomHTTP::TEngine::CarriesBody(const TTransfer& T, int Code)
{
    return !T.NoBody && Code >= 200 && Code != 204 && Code != 304;
}

int TIdCustomHTTP::TEngine::OnDebug(CURL*, curl_infotype Type, char* Data, size_t Size, void* User)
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
                        ? Format("the proxy %s:%d", {ProxyHost(Client.FProxyParams.ProxyServer), Client.FProxyParams.ProxyPort})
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
