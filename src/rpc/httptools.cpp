/*
 * Runs HTTP requests on top of TIdCustomHTTP, with masked logging, credentials and proxy chosen by
 * address, and repeats after some connection failures. A verb logs the address, calls PrepareURL,
 * then runs the exchange inside WithRetry. PrepareURL has to come first, since it leaves
 * credentials, proxy and TLS handler in the client besides returning the address. A failure is
 * reported to the log before it is rethrown or, for some stream verbs, turned into false. Unit
 * initialization creates the trace that clients bind to and registers a loader for XML documents.
 */
#include "httptools.h"

#include <chrono>
#include <thread>
#include <typeinfo>
#include <utility>

#include "proxyconf.h"

#include "uq7dbg.h"
#include "xmldocstore.h"

#include "utranslate.h"

#include "datetime.h"
#include "encoding.h"
#include "format.h"
#include "iduri.h"
#include "streams.h"
#include "strlists.h"
#include "ustring.h"

// Null until the unit is initialized and again once it is finalized. A client looks at it in its
// constructor alone, so one made while it is null gets no handlers from here.
THttpTrace* GlbHttpTrace = nullptr;
// Lines of a lower level are dropped, except httpError and httpProgress. LogMessage sends at level
// 0, so a value of 1 already silences it.
int LogMinLevel = 0;

namespace {

constexpr std::string_view UserAgent =
    "Mozilla/5.0 (Windows; U; Windows NT 5.0; en-US; rv:1.7.10) Gecko/20050716 Firefox/1.0.6";
constexpr std::string_view AcceptText =
    "text/xml,application/xml,application/xhtml+xml,text/html;q=0.9,text/plain;q=0.8,image/png,*/*;q=0.5";
constexpr std::string_view AcceptLanguageText = "en-us,en;q=0.5";
constexpr std::string_view AcceptCharsetText = "ISO-8859-1,utf-8;q=0.7,*;q=0.7";
constexpr const char* ProtocolVersionTexts[] = {"1.0", "1.1"};
constexpr std::uint32_t WebRequestEvent = 128;
constexpr int DefaultConnectTimeoutMs = 10000;
// Waited between attempts for the posting verbs; the rrGet row repeats at once.
constexpr auto RetryPause = std::chrono::milliseconds(1000);
constexpr std::string_view Masked = "***";

// "a=1; b=2" with each value masked.
std::string MaskCookies(std::string_view Text)
{
    std::string Result;
    while (!Text.empty()) {
        // The blank after a semicolon stays at the head of the next piece, which is why a bare ";"
        // is enough to join them: "a=1; b=2" becomes "a=***; b=***".
        std::size_t Semi = Text.find(';');
        std::string_view Piece = Text.substr(0, Semi);
        Text = Semi == std::string_view::npos ? std::string_view() : Text.substr(Semi + 1);
        if (!Result.empty())
            Result += ";";
        // A piece without "=" has no value to hide and is kept, as "HttpOnly" is. Attributes of a
        // Set-Cookie line are masked like cookies, so "Path=/" shows as "Path=***".
        std::size_t Eq = Piece.find('=');
        Result += Eq == std::string_view::npos ? std::string(Piece)
                                               : std::string(Piece.substr(0, Eq + 1)) + std::string(Masked);
    }
    return Result;
}

} // namespace

std::string MaskURLForLog(std::string_view URL)
{
    std::string Masking(URL);
    // A password in the authority part.
    if (std::size_t UserStart = 0, Colon = 0, At = 0; FindURLPassword(Masking, UserStart, Colon, At))
        Masking.replace(Colon + 1, At - Colon - 1, Masked);
    // The value of every "SID" parameter, written in one pass: an address
    // with many of them costs no more than its length.
    const std::string_view Text = Masking;
    std::string Result;
    Result.reserve(Text.size());
    for (std::size_t I = 0; I < Text.size();) {
        Result += Text[I];
        // The length test comes first because Text[I + 4] must exist. In "?SID=abc&x=1" the "?" at
        // 0 is followed by "SID" and by "=" at 4, which gives "?SID=***&x=1".
        if ((Text[I] != '?' && Text[I] != '&') || I + 4 >= Text.size() || !SameText(Text.substr(I + 1, 3), "SID") ||
            Text[I + 4] != '=') {
            ++I;
            continue;
        }
        Result += Text.substr(I + 1, 4);
        Result += Masked;
        // The scan resumes on the delimiter itself, not after it, so that an "&" can open the next
        // SID: "?SID=a&SID=b" has both values masked. Without a delimiter the value ran to the end
        // and nothing is left to copy.
        I = Text.find_first_of("&?#", I + 5);
        if (I == std::string_view::npos)
            break;
    }
    return Result;
}

std::string MaskHeaderForLog(std::string_view Name, std::string_view Value)
{
    if (SameText(Name, "Authorization") || SameText(Name, "Proxy-Authorization")) {
        // The scheme stays readable and the rest goes: "Basic abc" becomes "Basic ***". A value
        // with no blank may be all secret and is masked whole.
        std::size_t Blank = Value.find(' ');
        return Blank == std::string_view::npos ? std::string(Masked)
                                               : std::string(Value.substr(0, Blank + 1)) + std::string(Masked);
    }
    if (SameText(Name, "Cookie") || SameText(Name, "Set-Cookie"))
        return MaskCookies(Value);
    // A redirect's address may carry credentials or a session id.
    if (SameText(Name, "Location"))
        return MaskURLForLog(Value);
    return std::string(Value);
}

// ------------------------------------------------------------------ options
void TIdSSLOptionsEx::Assign(const TPersistent* Source)
{
    // The base class copies what it knows. The key file password is taken over only from a source
    // of this class; from another source the present one stays.
    TIdSSLOptions::Assign(Source);
    if (auto* S = dynamic_cast<const TIdSSLOptionsEx*>(Source))
        FKeyFilePassword = S->FKeyFilePassword;
}

// ------------------------------------------------------------------ logger
void THttpTrace::LogEvent(TObject* Sender, ThttplogEventType, const std::string& iMsg)
{
    dbgMsg(Sender, "HttpClient", WebRequestEvent, iMsg);
}

// Discards the data, so reply bodies passed on by DoDataEvent do not reach the debug output
// through this trace.
void THttpTrace::LogData(TObject*, const std::string&) {}

// ------------------------------------------------------------------ client
TCustomHttpClient::TCustomHttpClient(TComponent* AOwner) : TIdCustomHTTP(AOwner)
{
    fEncodeURL = true;
    // SetSSL copies these options into the TLS handler when it builds one. A change made to them
    // afterwards does not reach a handler that already exists.
    fSSLOptions.Method = sslvTLSv1_2;
    fSSLOptions.Mode = sslmClient;
    fSSLOptions.VerifyDepth = 1;
    if (GlbHttpTrace) {
        OnLogEvent = ThttpLogEvent(GlbHttpTrace, &THttpTrace::LogEvent);
        OnDataEvent = ThttpDataEvent(GlbHttpTrace, &THttpTrace::LogData);
    }
    Request().UserAgent = UserAgent;
    Request().Accept = AcceptText;
    Request().AcceptLanguage = AcceptLanguageText;
    Request().AcceptCharset = AcceptCharsetText;
    SetAllowCookies(true);
    // With 0 no attempt is repeated: the first connection failure goes straight to the caller
    // until a higher count is set.
    fConnectTimeOutRetry = 0;
    SetConnectTimeout(DefaultConnectTimeoutMs);
    CreateCookieManager();
}

TCustomHttpClient::~TCustomHttpClient() = default;

void TCustomHttpClient::CreateCookieManager()
{
    // The cookies of the earlier manager are lost with it. Deleting null does nothing, so this
    // also serves when there is no manager yet.
    delete CookieManager();
    auto* Manager = new TIdCookieManager(this);
    Manager->OnNewCookie = TIdOnNewCookieEvent(this, &TCustomHttpClient::NewCookie);
    SetCookieManager(Manager);
}

void TCustomHttpClient::DoDataEvent(const std::string& Data)
{
    if (OnDataEvent)
        OnDataEvent(this, Data);
}

void TCustomHttpClient::DoNewCookie(TIdCookie& ACookie, bool& VAccept)
{
    std::string Expires;
    // Expires counts seconds from 1970, while the date type counts days and has 1 January 1970 as
    // day 25569. An Expires of 86400 gives 25570.0, 2 January 1970 in UTC, then moved to local
    // time. With 0 or less the text stays empty.
    if (ACookie.Expires > 0)
        Expires = DateToStr(UTCToLocal(25569.0 + static_cast<double>(ACookie.Expires) / 86400.0));
    DispatchLog(httpSetCookie,
                Format("%s=%s;Domain=%s;Expires=%s;Path=%s",
                       {ACookie.CookieName, Masked, ACookie.Domain, Expires, ACookie.Path}),
                0);
    // Set before the handler is called, so the client's own setting is the answer when there is no
    // handler. The log line above is written for refused cookies too.
    VAccept = fAcceptCookies;
    if (OnCookieEvent)
        OnCookieEvent(this, ACookie, VAccept);
}

void TCustomHttpClient::LogMessage(const std::string& Text) { DispatchLog(httpInfo, Text, 0); }

bool TCustomHttpClient::InfoHeard() const
{
    // A class of its own may override LogMessage and read every line.
    const std::type_info& Type = typeid(*this);
    if (Type != typeid(THttpClient) && Type != typeid(TCustomHttpClient))
        return true;
    // The 0 must match the level LogMessage passes to DispatchLog; otherwise lines would be
    // formatted for nobody, or skipped although they are wanted.
    return OnLogEvent && 0 >= LogMinLevel;
}

void TCustomHttpClient::LogURL(std::string_view iActionName, std::string_view iURL)
{
    // The masked address is made only for a line someone reads.
    if (InfoHeard())
        LogMessage(Format("%s URL:%s", {iActionName, MaskURLForLog(iURL)}));
}

void TCustomHttpClient::LogOK(std::string_view iActionName)
{
    if (InfoHeard())
        LogMessage(Format("%s OK :%d", {iActionName, ResponseCode()}));
}

void TCustomHttpClient::DispatchLog(ThttplogEventType Kind, const std::string& Text, int Level)
{
    if (!OnLogEvent)
        return;
    if (Kind == httpError || Kind == httpProgress || Level >= LogMinLevel)
        OnLogEvent(this, Kind, Text);
}

void TCustomHttpClient::AuthenticationFromURL(std::string_view iURL, std::string& aUserName, std::string& aPassword)
{
    // The credentials the request would carry, read as the request reads
    // them: an "@" in the path or the query is no end of a password, and
    // one the password holds is written "%40".
    std::size_t SchemeColon = 0, Start = 0, End = 0;
    FindURLAuthority(iURL, SchemeColon, Start, End);
    const std::string_view Authority = iURL.substr(Start, End - Start);
    const std::size_t At = Authority.find('@');
    const std::size_t Colon = Authority.substr(0, At).find(':');
    if (SchemeColon == std::string_view::npos || At == std::string_view::npos || Colon == std::string_view::npos)
        return;
    // Decoding follows the split, so an encoded "@" or ":" cannot move the borders: "u:p%40x@host"
    // gives "u" and "p@x".
    aUserName = TIdURI::URLDecode(Authority.substr(0, Colon));
    aPassword = TIdURI::URLDecode(Authority.substr(Colon + 1, At - Colon - 1));
}

std::string TCustomHttpClient::URLEncode(std::string_view iURL) { return TIdURI::URLEncode(iURL); }

std::string TCustomHttpClient::URLDecode(std::string_view iURL) { return TIdURI::URLDecode(iURL); }

void TCustomHttpClient::SetAuthentication(std::string_view URL)
{
    // The configured pair is the starting value, and credentials in the address replace it when
    // both name and password parts are present.
    std::string User = fAuthenUserName, Pass = fAuthenPassword;
    AuthenticationFromURL(URL, User, Pass);
    Request().Username = User;
    Request().Password = Pass;
}

void TCustomHttpClient::SetupProxy(std::string_view URL)
{
    // Added to the options in force, so those the caller has set stay.
    SetHTTPOptions(HTTPOptions() | hoInProcessAuth);
    if (TProxyManager* Manager = CurrentProxyManager()) {
        std::string Server, User, Pass;
        std::int32_t Port = 0;
        // ProxyParams changes only when the manager has an answer for this address; otherwise it
        // keeps the values it had.
        if (Manager->getProxyInfos(URL, Server, Port, User, Pass)) {
            ProxyParams().ProxyServer = Server;
            ProxyParams().ProxyPort = Port;
            ProxyParams().ProxyUsername = User;
            ProxyParams().ProxyPassword = Pass;
        }
    }
    // Called after the manager, so the handler sees the proxy chosen for this address.
    if (OnProxyEvent)
        OnProxyEvent(this, std::string(URL), ProxyParams());
}

namespace {

// Scheme, host and port of an address, in lower case, the port written out.
std::string OriginOfURL(const TIdURI& U)
{
    const std::string Scheme = LowerCase(U.Protocol());
    std::string Port = U.Port();
    if (Port.empty())
        Port = Scheme == "https" ? "443" : "80";
    return Scheme + "://" + LowerCase(U.Host()) + ":" + Port;
}

} // namespace

const TCustomHttpClient::TPreparedURL& TCustomHttpClient::Prepared(std::string_view URL)
{
    // A client calls the same address call after call: what is read of it
    // is kept for the last one.
    TPreparedURL& P = fPrepared;
    // The encoding switch is part of the key, because the same address gives another full address
    // when fEncodeURL changes.
    if (P.Ready && P.Address == URL && P.Encoded == fEncodeURL)
        return P;
    // Cleared while the entry is rebuilt. If parsing or encoding throws, the half-filled entry is
    // not taken for a valid one by the next call. The returned reference is to this single entry,
    // so preparing another address changes what an earlier caller holds.
    P.Ready = false;
    TIdURI U(URL);
    P.Origin = OriginOfURL(U);
    if (fEncodeURL) {
        U.SetPath(TIdURI::PathEncode(U.Path()));
        U.SetDocument(TIdURI::PathEncode(U.Document()));
        U.SetParams(TIdURI::ParamsEncode(U.Params()));
    }
    P.HasCredentials = !U.Username().empty();
    // Sent as they stand for (RFC 3986): "p%40ss" is the password "p@ss".
    P.UserName = P.HasCredentials ? TIdURI::URLDecode(U.Username()) : std::string();
    P.Password = P.HasCredentials ? TIdURI::URLDecode(U.Password()) : std::string();
    P.Secure = SameText(U.Protocol(), "HTTPS");
    P.Full = U.GetFullURI();
    P.Address = URL;
    P.Encoded = fEncodeURL;
    P.Ready = true;
    return P;
}

std::string TCustomHttpClient::PrepareURL(std::string_view URL)
{
    const TPreparedURL& P = Prepared(URL);
    // Credentials in the address come first, then the configured pair, then what the request still
    // holds from before.
    std::string User = fAuthenUserName, Pass = fAuthenPassword;
    if (fAuthenUserName.empty()) {
        User = Request().Username;
        Pass = Request().Password;
        // Credentials an earlier address carried belong to its origin
        // alone: an address of another host gets none of them.
        if (!fURLCredentialsOrigin.empty() && User == fURLUserName && Pass == fURLPassword &&
            P.Origin != fURLCredentialsOrigin) {
            User.clear();
            Pass.clear();
        }
    }
    // Writes the final pair into the request on leaving PrepareURL, also when SetupProxy throws.
    // It holds references, so credentials read from the address further down are included. A proxy
    // handler still sees the earlier pair, and a user name or password it sets in the request is
    // overwritten.
    struct TSetCredentials
    {
        TCustomHttpClient* Client;
        std::string& User;
        std::string& Pass;
        ~TSetCredentials()
        {
            Client->Request().Username = User;
            Client->Request().Password = Pass;
        }
    } Finally{this, User, Pass};
    SetupProxy(URL);
    if (P.HasCredentials) {
        User = P.UserName;
        Pass = P.Password;
        // Remembered with the pair so that a later call can tell credentials that came from an
        // address from those the caller has set.
        fURLCredentialsOrigin = P.Origin;
        fURLUserName = User;
        fURLPassword = Pass;
    }
    // A plain address does not undo this: the handler stays in place until SetSSL(false) is
    // called.
    if (P.Secure)
        SetSSL(true);
    return P.Full;
}

void TCustomHttpClient::SetSSL(bool Value)
{
    if (Value == SSL())
        return;
    if (!Value) {
        // The connection is closed and the handler detached before it is deleted; in another order
        // the client would be left pointing at a freed object.
        fIdSSLIOHandlerSocket->Close();
        SetIOHandler(nullptr);
        delete std::exchange(fIdSSLIOHandlerSocket, nullptr);
        return;
    }
    fIdSSLIOHandlerSocket = new TIdSSLIOHandlerSocketOpenSSL(this);
    fIdSSLIOHandlerSocket->SSLOptions().Assign(&fSSLOptions);
    fIdSSLIOHandlerSocket->OnStatusInfo = TIdStatusInfoEvent(this, &TCustomHttpClient::SSLStatus);
    fIdSSLIOHandlerSocket->OnVerifyPeer = TIdVerifyPeerEvent(this, &TCustomHttpClient::SSLVerify);
    // The password is asked for through this callback, which reads fSSLOptions at that moment and
    // not the handler's own options.
    fIdSSLIOHandlerSocket->OnGetPassword = TIdPasswordEvent(this, &TCustomHttpClient::SSLPassword);
    SetIOHandler(fIdSSLIOHandlerSocket);
}

void TCustomHttpClient::SSLStatus(std::string_view Msg)
{
    if (OnSSLInfo)
        OnSSLInfo(this, sslStatus, std::string(Msg));
}

bool TCustomHttpClient::SSLVerify(const std::string& Info, bool Ok, int)
{
    if (OnSSLInfo)
        OnSSLInfo(this, sslCertificate, Info);
    // The engine's verdict is returned unchanged. OnSSLInfo is told about the certificate but has
    // no part in the decision.
    return Ok;
}

void TCustomHttpClient::SSLPassword(std::string& Password) { Password = fSSLOptions.KeyFilePassword(); }

std::string TCustomHttpClient::ErrorInfo() const
{
    // The fields come from the last RecordProtocolError and a verb does not reset them when it
    // starts, so the text has a meaning only right after a protocol failure.
    return Format("%d %s : %s", {fErrorCode, fErrorText, fErrorContent});
}

std::string TCustomHttpClient::RequestInfos()
{
    std::string Result = Format("%s %s HTTP/%s", {Request().Method, Request().URL,
                                                  ProtocolVersionTexts[ProtocolVersion() == pv1_0 ? 0 : 1]});
    // Values stand here as they are, credentials included, unlike the lines of DumpLines, which go
    // through MaskHeaderForLog.
    for (const auto& [N, V] : Request().RawHeaders)
        Result += "\r\n" + Format("%s:%s", {N, V});
    return Result;
}

std::string TCustomHttpClient::ResponseInfos()
{
    std::string Result = Response().ResponseText;
    for (const auto& [N, V] : Response().RawHeaders)
        Result += "\r\n" + Format("%s:%s", {N, V});
    return Result;
}

// ----------------------------------------------------------- failure paths
void TCustomHttpClient::RecordProtocolError(std::string_view iActionName, const EIdHTTPProtocolException& E,
                                            TStream* Response)
{
    // Kept for ErrorInfo, since the exception itself is gone once a verb has answered false.
    fErrorCode = E.ErrorCode();
    fErrorText = E.Message();
    fErrorContent = E.ErrorMessage();
    if (Response) {
        // Emptied first, so no tail of an earlier content stays behind the body.
        Response->SetSize(0);
        Response->SetPosition(0);
        // The stream receives the server's error body converted from UTF-8 to the ANSI code page.
        // An empty body leaves the stream empty.
        std::string Bytes = Utf8ToAnsi(fErrorContent);
        if (!Bytes.empty())
            Response->Write(Bytes.data(), Bytes.size());
    }
    LogMessage(Format("%s FAILED :%d %s", {iActionName, fErrorCode, fErrorContent}));
}

void TCustomHttpClient::DumpLines()
{
    for (const auto& [N, V] : Request().RawHeaders)
        LogMessage(Format("%s Header %s = %s", {"Request", N, MaskHeaderForLog(N, V)}));
    // The Cookie header has already been logged as one line; here each cookie gets a line of its
    // own, so "a=1; b=2" adds two.
    for (const auto& [N, V] : Request().RawHeaders) {
        if (!SameText(N, "Cookie"))
            continue;
        std::string_view Text = V;
        while (!Text.empty()) {
            std::size_t Semi = Text.find(';');
            std::string_view Piece = Text.substr(0, Semi);
            Text = Semi == std::string_view::npos ? std::string_view() : Text.substr(Semi + 1);
            LogMessage(Format("%s Cookie :%s", {"Request", MaskCookies(Piece)}));
        }
    }
    LogMessage(Format("%s Connection=%s", {"Response", Response().Connection}));
    LogMessage(Format("%s CacheControl=%s", {"Response", Response().CacheControl}));
    for (const auto& [N, V] : Response().RawHeaders)
        LogMessage(Format("%s Header %s = %s", {"Response", N, MaskHeaderForLog(N, V)}));
}

void TCustomHttpClient::DumpHeaders() { DumpLines(); }

void TCustomHttpClient::ReportGetFailure(std::string_view iActionName, const Exception& E)
{
    // Sent as information at level 0, so LogMinLevel can suppress the report of a failed get; a
    // failed post is reported as httpError, which it cannot suppress.
    LogMessage(Format("%s FAILED :", {iActionName}) + E.Message());
    DumpLines();
}

void TCustomHttpClient::ReportPostFailure(const Exception& E)
{
    // These lines go to DispatchLog directly, so a class that overrides LogMessage does not
    // receive them. The request headers at the end are httpInfo and can be filtered out.
    DispatchLog(httpError, std::string("Post failed ExceptionClass:") + E.ClassName(), 1);
    DispatchLog(httpError, "Post failed :" + E.Message(), 1);
    DispatchLog(httpError, "Post Response text :" + Response().ResponseText, 1);
    DispatchLog(httpError, "Post Response location:" + MaskURLForLog(Response().Location), 1);
    DispatchLog(httpError, "Post Response server :" + Response().Server, 1);
    for (const auto& [N, V] : Request().RawHeaders)
        DispatchLog(httpInfo, Format("%s Header %s = %s", {"Post Request", N, MaskHeaderForLog(N, V)}), 0);
}

// Runs Request until it succeeds or may not be repeated. rrGet and rrPostStream repeat after a
// connect timeout and after a connection reset, rrPostOther only after a reset, rrNone never.
// Other exceptions pass straight through. Request may run several times, so it must restore
// whatever an attempt has used up.
template <class F>
void TCustomHttpClient::WithRetry(std::string_view iActionName, TRetryRow Row, F&& Request)
{
    // One counter serves both kinds of failure. With fConnectTimeOutRetry at 2 there are at most
    // three attempts, however timeouts and resets are mixed.
    std::int32_t Counter = 0;
    for (;;) {
        try {
            Request();
            return;
        } catch (const EIdConnectTimeout&) {
            if ((Row != rrGet && Row != rrPostStream) || Counter >= fConnectTimeOutRetry)
                throw;
            LogMessage(Format(Row == rrGet ? "%s #ConnectTimeout, retry" : "%s ConnectTimeOut Error, retry",
                              {iActionName}));
        } catch (const EIdSocketError& E) {
            // 10054 is the Windows Sockets code for a connection reset by the peer; another socket
            // error is final.
            if (Row == rrNone || E.LastError() != 10054 || Counter >= fConnectTimeOutRetry)
                throw;
            LogMessage(Format("%s #10054 Error, retry", {iActionName}));
        }
        if (Row != rrGet)
            std::this_thread::sleep_for(RetryPause);
        ++Counter;
    }
}

// -------------------------------------------------------------------- verbs
void TCustomHttpClient::GetHead(std::string_view iActionName, std::string_view iURL, std::string_view iReferer)
{
    LogURL(iActionName, iURL);
    Request().Referer = iReferer;
    // Stands outside the try, so an address that cannot be prepared throws without being recorded
    // or reported as a failed exchange.
    std::string URL = PrepareURL(iURL);
    try {
        WithRetry(iActionName, rrGet, [&] { Head(URL); });
    } catch (const EIdHTTPProtocolException& E) {
        // This handler must stand before the general one, which would otherwise take the exception
        // and leave the error fields unset. With no stream given, the body is kept in
        // fErrorContent only.
        RecordProtocolError(iActionName, E, nullptr);
        ReportGetFailure(iActionName, E);
        throw;
    } catch (const Exception& E) {
        ReportGetFailure(iActionName, E);
        throw;
    }
    LogOK(iActionName);
}

std::string TCustomHttpClient::GetHTTP(std::string_view iActionName, std::string_view iURL,
                                       std::string_view iReferer)
{
    LogURL(iActionName, iURL);
    Request().Referer = iReferer;
    std::string URL = PrepareURL(iURL);
    std::string Body;
    try {
        // The listed codes are answers that do not raise an exception. A 304, or a 404 when
        // fIgnore404 is set, therefore returns normally and is logged as OK with its code.
        WithRetry(iActionName, rrGet, [&] { Body = fIgnore404 ? Get(URL, {304, 404}) : Get(URL, {304}); });
    } catch (const EIdHTTPProtocolException& E) {
        RecordProtocolError(iActionName, E, nullptr);
        ReportGetFailure(iActionName, E);
        throw;
    } catch (const Exception& E) {
        ReportGetFailure(iActionName, E);
        throw;
    }
    LogOK(iActionName);
    // Only this overload passes the body to OnDataEvent; the one that writes to a stream does not.
    DoDataEvent(Body);
    return Body;
}

void TCustomHttpClient::GetHTTP(std::string_view iActionName, std::string_view iURL, std::string_view iReferer,
                                TStream* oStream)
{
    LogURL(iActionName, iURL);
    Request().Referer = iReferer;
    std::string URL = PrepareURL(iURL);
    try {
        WithRetry(iActionName, rrGet, [&] {
            if (fIgnore404)
                Get(URL, oStream, {304, 404});
            else
                Get(URL, oStream, {304});
        });
    } catch (const EIdHTTPProtocolException& E) {
        // After a protocol error oStream holds the server's error body in place of the document,
        // so a caller must not read it as a result once this has thrown.
        RecordProtocolError(iActionName, E, oStream);
        ReportGetFailure(iActionName, E);
        throw;
    } catch (const EIdOSSLCertificateRejected& E) {
        // A rejected certificate keeps its own exception type and text; the sentence about the
        // required version is added to other TLS connect failures only.
        ReportGetFailure(iActionName, E);
        throw;
    } catch (const EIdOSSLConnectError& E) {
        ReportGetFailure(iActionName, E);
        // The engine's sentence says whom and why; the version asked for
        // follows it.
        throw EIdOSSLConnectError(
            E.Message() + " " +
            Format("Error connection to SSL server, version \"%s\" is required", {SSLVersionName(fSSLOptions.Method)}));
    } catch (const Exception& E) {
        ReportGetFailure(iActionName, E);
        throw;
    }
    LogOK(iActionName);
}

std::string TCustomHttpClient::PostHTTP(std::string_view iActionName, std::string_view iURL,
                                        std::string_view iReferer, const TStrings& iData)
{
    LogURL(iActionName, iURL);
    Request().Referer = iReferer;
    std::string URL = PrepareURL(iURL);
    std::string Body;
    try {
        // Of the connection failures, only a reset is repeated here; a connect timeout is thrown
        // at once.
        WithRetry(iActionName, rrPostOther, [&] { Body = Post(URL, iData); });
    } catch (const EIdHTTPProtocolException& E) {
        RecordProtocolError(iActionName, E, nullptr);
        ReportPostFailure(E);
        throw;  // a 302 too: an empty text would pass for an empty reply
    } catch (const Exception& E) {
        ReportPostFailure(E);
        throw;  // a graceful close too, for the same reason
    }
    return Body;
}

std::string TCustomHttpClient::PostHTTP(std::string_view iActionName, std::string_view iURL,
                                        std::string_view iReferer, TStream* iSource)
{
    LogURL(iActionName, iURL);
    Request().Referer = iReferer;
    std::string URL = PrepareURL(iURL);
    std::string Body;
    // Each attempt starts from where the caller left the stream. With the position at 10, a second
    // attempt goes back to 10, not to 0 or to where the broken one stopped. A null source is not
    // touched.
    std::int64_t Start = iSource ? iSource->Position() : 0;
    try {
        WithRetry(iActionName, rrPostStream, [&] {
            if (iSource)
                iSource->SetPosition(Start);
            Body = Post(URL, iSource);
        });
    } catch (const EIdHTTPProtocolException& E) {
        RecordProtocolError(iActionName, E, nullptr);
        ReportPostFailure(E);
        throw;
    } catch (const Exception& E) {
        ReportPostFailure(E);
        throw;
    }
    return Body;
}

bool TCustomHttpClient::StreamVerb(std::string_view Method, std::string_view iActionName, std::string_view iURL,
                                   std::string_view iReferer, TStream* iSource, TStream* iResponse, TRetryRow Row)
{
    LogURL(iActionName, iURL);
    Request().Referer = iReferer;
    std::string URL = PrepareURL(iURL);
    std::int64_t Start = iSource ? iSource->Position() : 0;
    // Cleared first so that the text of an earlier call is not read as this one's. It is filled
    // only when the answer is false; when the verb throws it stays empty.
    fFailureText.clear();
    try {
        WithRetry(iActionName, Row, [&] {
            if (iSource)
                iSource->SetPosition(Start);
            Perform(Method, URL, iSource, iResponse);
        });
    } catch (const EIdHTTPProtocolException& E) {
        RecordProtocolError(iActionName, E, iResponse);
        ReportPostFailure(E);
        // A POST answers false for any protocol error, the other methods only for a 302. A 404
        // thus gives false for POST but throws for PUT, and in both cases iResponse, if given,
        // holds the error body.
        if (Method == "POST" || E.ErrorCode() == 302) {
            fFailureText = E.Message();
            return false;
        }
        throw;
    } catch (const EIdConnClosedGracefully& E) {
        // A connection closed by the server in the ordinary way also gives false, for all methods,
        // so a caller has to check the result and not rely on exceptions alone.
        ReportPostFailure(E);
        fFailureText = E.Message();
        return false;
    } catch (const Exception& E) {
        ReportPostFailure(E);
        throw;
    }
    return true;
}

bool TCustomHttpClient::PostHTTP(std::string_view iActionName, std::string_view iURL, std::string_view iReferer,
                                 TStream* iSource, TStream* iResponse)
{
    // The one verb built on StreamVerb that is also repeated after a connect timeout.
    return StreamVerb("POST", iActionName, iURL, iReferer, iSource, iResponse, rrPostStream);
}

bool TCustomHttpClient::PutHTTP(std::string_view iActionName, std::string_view iURL, std::string_view iReferer,
                                TStream* iSource, TStream* iResponse)
{
    return StreamVerb("PUT", iActionName, iURL, iReferer, iSource, iResponse, rrPostOther);
}

bool TCustomHttpClient::MergeHTTP(std::string_view iActionName, std::string_view iURL, std::string_view iReferer,
                                  TStream* iSource, TStream* iResponse)
{
    return StreamVerb("MERGE", iActionName, iURL, iReferer, iSource, iResponse, rrPostOther);
}

bool TCustomHttpClient::DeleteHTTP(std::string_view iActionName, std::string_view iURL, std::string_view iReferer,
                                   TStream* iSource, TStream* iResponse)
{
    return StreamVerb("DELETE", iActionName, iURL, iReferer, iSource, iResponse, rrPostOther);
}

bool TCustomHttpClient::TraceHTTP(std::string_view iActionName, std::string_view iURL, std::string_view iReferer,
                                  TStream* iResponse)
{
    // Made in a single attempt, whatever fConnectTimeOutRetry says.
    return StreamVerb("TRACE", iActionName, iURL, iReferer, nullptr, iResponse, rrNone);
}

bool TCustomHttpClient::OptionsHTTP(std::string_view iActionName, std::string_view iURL, std::string_view iReferer)
{
    // There is no stream for the reply, so after a failure the server's text is found in
    // fErrorContent.
    return StreamVerb("OPTIONS", iActionName, iURL, iReferer, nullptr, nullptr, rrNone);
}

THttpClient* THttpClient::CreateAsClone(TCustomHttpClient* iHttp, bool iNeedCookies)
{
    // The clone has the same owner as its source; if that is null, the caller has to delete it.
    // Credentials, TLS options and the retry count are not taken over and start as the constructor
    // sets them.
    auto* Clone = new THttpClient(iHttp->Owner());
    Clone->OnLogEvent = iHttp->OnLogEvent;
    Clone->OnDataEvent = iHttp->OnDataEvent;
    // Without iNeedCookies the clone begins with an empty cookie manager of its own.
    if (iNeedCookies && iHttp->CookieManager())
        for (const TIdCookie& C : iHttp->CookieManager()->Cookies())
            Clone->CookieManager()->AddCookie(C);
    return Clone;
}

void FetchDocumentByHTTP(std::string_view URL, TStream& Output)
{
    // A new client for each document, so no cookies or credentials pass from one fetch to the
    // next. Failures are thrown to the XML loader's caller.
    THttpClient Client(nullptr);
    Client.SetHandleRedirects(true);
    Client.GetHTTP("getDocument", URL, "", &Output);
}

namespace {

void InitializeHttpTools()
{
    GlbHttpTrace = new THttpTrace;
    glbXMLDocumentURLLoader = &FetchDocumentByHTTP;
}

void FinalizeHttpTools()
{
    // Another loader may have been registered since; it is left in place.
    if (glbXMLDocumentURLLoader == &FetchDocumentByHTTP)
        glbXMLDocumentURLLoader = nullptr;
    // The pointer is null before the object goes, so a client made later binds to nothing. Clients
    // bound earlier still refer to the trace and must not log after this point.
    delete std::exchange(GlbHttpTrace, nullptr);
}

} // namespace

const TUnit UnitHttpTools = {"httptools", &InitializeHttpTools, &FinalizeHttpTools};
