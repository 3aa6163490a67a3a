#include "httpfailure_p.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <new>
#include <optional>

#include "format.h"
#include "httpaddress_p.h"
#include "httpconnections_p.h"
#include "nettexts.h"
#include "netutil_p.h"
#include "ustring.h"

namespace {

// The proxy an exchange went through, as messages name it.
std::string ProxyOf(const TIdProxyConnectionInfo& Proxy)
{
    return ProxyName(HostAndPort(Proxy.ProxyServer, Proxy.ProxyPort));
}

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

// A request that got no byte of an answer, failing: its watch, on a
// connection it does not go again from.
TUnanswered UnansweredOf(const THttpExchange& X)
{
    TUnanswered U = X.Watch.Unanswered();
    U.Kept = false;
    return U;
}

// A request whose connection ended in order before any byte of an answer,
// libcurl having sent it no more: what the verdict on it says.
[[noreturn]] void RaiseUnanswered(const THttpExchange& X, std::string_view Peer)
{
    throw EIdConnClosedGracefully(UnansweredText(Peer, UnansweredOf(X), ueClosed));
}

// A reply the server cut: within its headers, or in its body (how much of
// it came then). Still the graceful close the caller knows.
[[noreturn]] void RaiseCut(const THttpExchange& X, std::int64_t BytesReceived, const TIdHTTPResponse& Response,
                           std::string_view Peer)
{
    if (X.HeadEnded)
        throw EIdConnClosedGracefully(IncompleteReplyText(
            Peer, BytesReceived, X.Announced ? static_cast<std::int64_t>(*X.Announced) : std::int64_t(-1)));
    if (X.StatusSeen)
        throw EIdConnClosedGracefully(
            Format(NetText("La réponse de %s est incomplète : la connexion s'est fermée avant la fin de ses en-têtes "
                           "(ligne d'état « %s »)."),
                   {Peer, Printable(Response.ResponseText)}));
    throw EIdConnClosedGracefully(Format(
        NetText("La réponse de %s est incomplète : la connexion s'est fermée avant la fin de ses en-têtes."), {Peer}));
}

// A transfer stopped from here, refused by a callback, or answered with
// something else than HTTP.
void RaiseStopped(TRunOutcome Outcome, CURLcode Result, const THttpExchange& X, std::int64_t BytesReceived,
                  const TIdHTTPResponse& Response, const TIdProxyConnectionInfo& Proxy, std::string_view Peer)
{
    if (Outcome == roAborted)
        throw EIdSocketError(SocketNumber(ECONNABORTED), CancelledText(Peer));
    if (Outcome == roSilent) {
        // Only once the request went does silence count.
        if (X.HeaderBytes)
            throw EIdReadTimeout(SilentReplyText(Peer, BytesReceived));
        TUnanswered U = UnansweredOf(X);
        U.Written = true;
        throw EIdReadTimeout(UnansweredText(Peer, U, ueSilent));
    }
    if (X.Watch.Refused) {
        if (X.Watch.MayHaveRun)
            throw EIdConnClosedGracefully(MayHaveRunText(Peer));
        if (X.Watch.ReplyByte)
            RaiseCut(X, BytesReceived, Response, Peer);
        throw EIdConnClosedGracefully(EndedUnansweredText(Peer));
    }
    switch (X.Refusal) {
    case THttpExchange::rfBodyTooLarge: throw EIdException(ReplyTooLargeText(Peer));
    case THttpExchange::rfHeadersTooLarge:
        throw EIdException(Format(NetText("Les en-têtes de la réponse de %s dépassent %d Kio."),
                                  {Peer, static_cast<int>(MaxReplyHeaderBytes / 1024)}));
    case THttpExchange::rfNoMemory: throw std::bad_alloc();
    case THttpExchange::rfTwoLengths:
        throw EIdException(Format(NetText("La réponse de %s annonce deux longueurs différentes."), {Peer}));
    case THttpExchange::rfAuthLoop:
        // A 407 is the proxy's: named, not the origin it was asked for.
        throw EIdException(
            Format(NetText("Identifiants demandés %d fois dans un même échange par %s, chaque "
                           "réponse refusée ou son nonce déclaré périmé : abandon."),
                   {MaxAuthReplies + 1,
                    Response.ResponseCode == 407 && !Proxy.ProxyServer.empty() ? ProxyOf(Proxy) : ServerName(Peer)}));
    case THttpExchange::rfNone: break;
    }
    // libcurl's words for these (an "HTTP/0.9" reply, a weird server reply,
    // a folded line with no header to go on) would hide that the server
    // answered something else than HTTP; before the request went they stand
    // for a URL that cannot be asked.
    const bool NotHttp = Result == CURLE_UNSUPPORTED_PROTOCOL || Result == CURLE_WEIRD_SERVER_REPLY ||
                         Result == CURLE_BAD_FUNCTION_ARGUMENT;
    if (NotHttp && X.RequestSent)
        throw EIdException(Format(NetText("La réponse de %s n'est pas du HTTP."), {Peer}));
    // libcurl holds one header line at most CURL_MAX_HTTP_HEADER long and
    // reports a longer one as memory it could not have, before any of its
    // bytes reach the header callback.
    if (HeaderLineTooLong(Result) && X.RequestSent && BytesReceived == 0)
        throw EIdException(Format(NetText("Les en-têtes de la réponse de %s contiennent une ligne de plus de %d Kio."),
                                  {Peer, static_cast<int>(CURL_MAX_HTTP_HEADER / 1024)}));
    if (NotHttp || Result == CURLE_URL_MALFORMAT)
        throw EIdException(InvalidAddressText());
}

// A read or a write that failed on a system error: while the request was
// written, before any byte of its answer, or within the answer.
[[noreturn]] void RaiseBroken(CURLcode Result, long Errno, const THttpExchange& X, std::int64_t BytesReceived,
                              std::string_view Peer)
{
    const int Number = SocketNumber(Errno);
    if (Result == CURLE_SEND_ERROR)
        throw EIdSocketError(Number, SendFailureText(Peer, Errno));
    if (X.HeaderBytes)
        throw EIdSocketError(Number, BrokenReplyText(Peer, Errno, BytesReceived));
    // libcurl reads once the request went.
    TUnanswered U = UnansweredOf(X);
    U.Written = true;
    if (Errno != ECONNRESET)
        throw EIdSocketError(Number, UnansweredText(Peer, U, ueBroken, Errno));
    // A reset with nothing seen of the end still left the request in the
    // server's hands as far as this side knows.
    if (U.End == peOpen)
        U.End = peReset;
    throw EIdSocketError(Number, UnansweredText(Peer, U, ueReset));
}

} // namespace

void RaiseExchangeFailure(TRunOutcome Outcome, CURLcode Result, long OsErrno, std::string_view ErrorText,
                          const THttpExchange& X, std::int64_t BytesReceived, const TIdHTTPResponse& Response,
                          const TIdProxyConnectionInfo& Proxy)
{
    const std::string_view Peer = X.Authority;
    RaiseStopped(Outcome, Result, X, BytesReceived, Response, Proxy, Peer);
    // A refusal whose status and headers came whole is the answer, whatever
    // became of the connection after it: a proxy that refuses credentials
    // resets the connection, as it never read the request's body.
    const bool Failed = Result == CURLE_RECV_ERROR || Result == CURLE_SEND_ERROR || Result == CURLE_PARTIAL_FILE;
    if (Failed && X.HeadEnded && Response.ResponseCode >= 400)
        return;
    // Whom this client connects to: the proxy when there is one.
    const auto Connected = [&] { return Proxy.ProxyServer.empty() ? ServerName(Peer) : ProxyOf(Proxy); };
    // libcurl's words, or its name for the code where it wrote none.
    const std::string_view Words = Printable(ErrorText).empty() ? curl_easy_strerror(Result) : ErrorText;
    const std::string_view Verified = X.Tls.VerifyError.empty() ? Words : std::string_view(X.Tls.VerifyError);
    switch (Result) {
    case CURLE_OK:
        // libcurl takes a reply that ends within its headers for a whole one.
        if (X.StatusSeen && !X.HeadEnded)
            RaiseCut(X, BytesReceived, Response, Peer);
        return;
    case CURLE_COULDNT_RESOLVE_HOST: throw EIdSocketError(11001, NameNotFoundText(ServerName(Peer)));
    case CURLE_COULDNT_RESOLVE_PROXY: throw EIdSocketError(11001, NameNotFoundText(Connected()));
    case CURLE_COULDNT_CONNECT: {
        const long Errno = OsErrno ? OsErrno : ECONNREFUSED;
        throw EIdSocketError(SocketNumber(Errno), ConnectFailureText(Connected(), Errno));
    }
    case CURLE_OPERATION_TIMEDOUT:
        // The connect time-out covers the TLS handshake as well.
        if (X.Tls.HandshakeStarted && !X.Tls.HandshakeDone)
            throw EIdConnectTimeout(TlsTimeoutText(Peer));
        throw EIdConnectTimeout(ConnectTimeoutText(Connected()));
    case CURLE_PARTIAL_FILE: RaiseCut(X, BytesReceived, Response, Peer);
    case CURLE_GOT_NOTHING: RaiseUnanswered(X, Peer);
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        // Over TLS libcurl writes its close alert after a failed read, and
        // the system's answer to that write (a broken pipe, once the peer
        // reset the connection) replaces the read's own error: the read's
        // is the one its message names.
        if (const std::optional<long> ReadErrno = ErrnoNamed(ErrorText); Result == CURLE_RECV_ERROR && ReadErrno)
            OsErrno = *ReadErrno;
        if (OsErrno != 0)
            RaiseBroken(Result, OsErrno, X, BytesReceived, Peer);
        // Without a system error the connection either ended (a TLS stream
        // cut without its closing alert) or libcurl refused bytes that did
        // arrive, as a chunk size that is no number or chunk data without
        // its line end: the server may still hold the connection open, and
        // libcurl's words say what was wrong.
        if (!EndOfStreamText(ErrorText))
            throw EIdException(Result == CURLE_RECV_ERROR ? MalformedReplyText(Peer, ErrorText)
                                                          : ExchangeFailureText(ServerName(Peer), ErrorText));
        if (!X.HeaderBytes)
            RaiseUnanswered(X, Peer);
        RaiseCut(X, BytesReceived, Response, Peer);
    case CURLE_BAD_CONTENT_ENCODING: throw EIdException(MalformedReplyText(Peer, Words));
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: throw EIdOSSLCertificateRejected(CertificateRefusedText(Peer, Verified));
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CLIENTCERT:
        if (!X.Tls.VerifyError.empty())
            throw EIdOSSLCertificateRejected(CertificateRefusedText(Peer, X.Tls.VerifyError));
        throw EIdOSSLConnectError(TlsFailureText(Peer, Words));
    case CURLE_PROXY: throw EIdException(ExchangeFailureText(Connected(), Words));
    default: throw EIdException(ExchangeFailureText(ServerName(Peer), Words));
    }
}

// ----------------------------------------------------------------- refusals
namespace {

// Only the start of a page is read for its title or first line.
constexpr std::size_t PageScanBytes = 64 * 1024;
// An entity's name runs to its ";" within this many bytes, or it is none.
constexpr std::size_t MaxEntityBytes = 10;

// Where Name starts at or after From, letters compared without case.
std::size_t FindNoCase(std::string_view Text, std::string_view Name, std::size_t From = 0)
{
    for (std::size_t At = From; At + Name.size() <= Text.size(); ++At)
        if (SameText(Text.substr(At, Name.size()), Name))
            return At;
    return std::string_view::npos;
}

// The character an entity of markup stands for, with how many bytes it
// takes; none for one this reader does not know (it stays as written).
// Only the entity's own bytes are looked at, so a page of "&" costs no
// more than its length.
std::optional<std::pair<std::string, std::size_t>> Entity(std::string_view Text)
{
    const std::size_t Semi = Text.substr(0, MaxEntityBytes + 1).find(';');
    if (Semi == std::string_view::npos)
        return std::nullopt;
    const std::string_view Name = Text.substr(1, Semi - 1);
    for (const auto& [N, V] : {std::pair<std::string_view, std::string_view>{"amp", "&"},
                               {"lt", "<"},
                               {"gt", ">"},
                               {"quot", "\""},
                               {"apos", "'"},
                               {"nbsp", " "}})
        if (Name == N)
            return std::make_pair(std::string(V), Semi + 1);
    if (Name.size() < 2 || Name[0] != '#')
        return std::nullopt;
    const bool Hex = Name[1] == 'x' || Name[1] == 'X';
    const std::string_view Digits = Name.substr(Hex ? 2 : 1);
    std::uint32_t Code = 0;
    const auto [End, Error] = std::from_chars(Digits.data(), Digits.data() + Digits.size(), Code, Hex ? 16 : 10);
    if (Error != std::errc() || End != Digits.data() + Digits.size() || Code == 0)
        return std::nullopt;
    return std::make_pair(CodePointToUtf8(Code), Semi + 1);
}

// Text with its markup left out and entities read; each tag, and the end
// of each line, breaks a line. The contents of script and style elements
// are no text.
std::string TextOf(std::string_view Markup)
{
    std::string Text;
    for (std::size_t I = 0; I < Markup.size();) {
        const char C = Markup[I];
        if (C == '<') {
            for (const std::string_view Skipped : {"script", "style"})
                if (SameText(Markup.substr(I + 1, Skipped.size()), Skipped)) {
                    const std::size_t Close = FindNoCase(Markup, std::string("</") + std::string(Skipped), I);
                    I = Close == std::string_view::npos ? Markup.size() : Close;
                    break;
                }
            const std::size_t End = Markup.find('>', I);
            I = End == std::string_view::npos ? Markup.size() : End + 1;
            Text += '\n';
            continue;
        }
        if (C == '&')
            if (const auto E = Entity(Markup.substr(I))) {
                Text += E->first;
                I += E->second;
                continue;
            }
        Text += C;
        ++I;
    }
    return Text;
}

bool EndsWithNoCase(std::string_view Text, std::string_view End)
{
    return Text.size() >= End.size() && SameText(Text.substr(Text.size() - End.size()), End);
}

// Whether a body of that content type is text for a person: any text/,
// XML and JSON of any kind, JavaScript; a body that names no type is, as
// long as it holds no NUL byte (binary data does).
bool IsText(std::string_view ContentType, std::string_view Body)
{
    const std::string_view Type = TrimBlanks(ContentType.substr(0, ContentType.find(';')));
    if (Type.empty())
        return Body.find('\0') == std::string_view::npos;
    const std::size_t Slash = Type.find('/');
    if (Slash == std::string_view::npos)
        return false;
    const std::string_view Top = Type.substr(0, Slash);
    const std::string_view Sub = Type.substr(Slash + 1);
    if (SameText(Top, "text"))
        return true;
    if (!SameText(Top, "application"))
        return false;
    for (const std::string_view Known : {"xml", "json", "javascript", "x-javascript", "ecmascript"})
        if (SameText(Sub, Known))
            return true;
    return EndsWithNoCase(Sub, "+xml") || EndsWithNoCase(Sub, "+json");
}

// The first product a header names ("nginx/1.22.1" of "nginx/1.22.1
// (Debian)", "tinyproxy/1.11.1" of "1.1 vm (tinyproxy/1.11.1)"'s comment).
std::string_view FirstProduct(std::string_view Text)
{
    Text = TrimBlanks(Text);
    return Text.substr(0, std::min(Text.find(' '), Text.size()));
}

// A capital letter first, as a sentence begins.
std::string Capitalized(std::string Text)
{
    if (!Text.empty() && Text[0] >= 'a' && Text[0] <= 'z')
        Text[0] = static_cast<char>(Text[0] - 'a' + 'A');
    return Text;
}

} // namespace

std::string PageSummary(std::string_view Body, std::string_view ContentType)
{
    Body = Body.substr(0, PageScanBytes);
    if (!IsText(ContentType, Body))
        return {};
    if (const std::size_t Open = FindNoCase(Body, "<title"); Open != std::string_view::npos) {
        const std::size_t Start = Body.find('>', Open);
        const std::size_t Close = FindNoCase(Body, "</title", Open);
        if (Start != std::string_view::npos && Close != std::string_view::npos && Start < Close)
            if (std::string Title = Printable(TextOf(Body.substr(Start + 1, Close - Start - 1)), MaxPageSummaryBytes);
                !Title.empty())
                return Title;
    }
    const std::string Text = TextOf(Body);
    for (std::size_t From = 0; From < Text.size();) {
        const std::size_t Eol = std::min(Text.find('\n', From), Text.size());
        if (std::string Line = Printable(std::string_view(Text).substr(From, Eol - From), MaxPageSummaryBytes);
            !Line.empty())
            return Line;
        From = Eol + 1;
    }
    return {};
}

bool ProxysOwnReply(const TIdHTTPResponse& Response)
{
    // The last entry of the last Via header: the relay nearest this client.
    std::string_view Via;
    for (const auto& [Name, Value] : Response.RawHeaders)
        if (SameText(Name, "Via") && !TrimBlanks(Value).empty())
            Via = Value;
    if (Via.empty())
        return true;
    int Depth = 0;
    for (std::size_t I = Via.size(); I-- > 0;) {
        Depth += Via[I] == ')' ? 1 : Via[I] == '(' ? -1 : 0;
        if (Via[I] == ',' && Depth == 0) {
            Via.remove_prefix(I + 1);
            break;
        }
    }
    const std::size_t Open = Via.find('(');
    if (Open == std::string_view::npos)
        return false;
    const std::string_view Comment = Via.substr(Open + 1, Via.find(')', Open) - Open - 1);
    const std::string_view Relay = FirstProduct(Comment);
    return !Relay.empty() && SameText(Relay, FirstProduct(Response.Server));
}

std::string RefusalText(const TIdHTTPResponse& Response, std::string_view Body, const std::string& Host,
                        std::string_view Method, const TIdProxyConnectionInfo& Proxy, bool ProxyAnswered)
{
    const int Code = Response.ResponseCode;
    const std::string Reason = Printable(Response.ReasonPhrase, MaxPageSummaryBytes);
    std::string Status = std::to_string(Code);
    if (!Reason.empty())
        Status += " " + Reason;
    // The software that answered, by its first product ("nginx/1.22.1"),
    // without the comments and other products that may follow.
    const std::string Product = Printable(FirstProduct(Response.Server), MaxPageSummaryBytes);
    const std::string Server = Product.empty() ? std::string() : " (" + Product + ")";
    std::string Text;
    if ((Code == 407 || ProxyAnswered) && !Proxy.ProxyServer.empty())
        Text = Format(NetText("%s%s a répondu %s"), {Capitalized(ProxyOf(Proxy)), Server, Status});
    else if (Code == 502)
        Text = Format(NetText("La passerelle %s%s a répondu %s : le serveur derrière elle n'a pas donné de réponse "
                              "valable"),
                      {Host, Server, Status});
    else if (Code == 504 && Idempotent(Method))
        Text = Format(NetText("La passerelle %s%s a répondu %s : le serveur derrière elle n'a pas répondu à temps"),
                      {Host, Server, Status});
    else if (Code == 504)
        Text = Format(NetText("La passerelle %s%s a répondu %s : le serveur derrière elle n'a pas répondu à temps ; "
                              "%s"),
                      {Host, Server, Status, MayHaveRunNote()});
    else
        Text = Format(NetText("Le serveur %s%s a répondu %s"), {Host, Server, Status});
    // A page that only repeats the status (as a server's own error pages
    // do) says nothing more.
    const std::string Summary = PageSummary(Body, Response.ContentType);
    if (!Summary.empty() && !SameText(Summary, Status) && !SameText(Summary, Reason))
        Text += " (« " + Summary + " »)";
    return Text + ".";
}
