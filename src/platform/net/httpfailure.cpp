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

// A request whose connection ended before any byte of an answer, libcurl
// having sent it no more: what the verdict on it says.
[[noreturn]] void RaiseUnanswered(const THttpExchange& X, const std::string& Host)
{
    TUnanswered U = X.Watch.Unanswered();
    U.Kept = false;
    if (JudgeUnanswered(U) == uvMayHaveRun)
        throw EIdConnClosedGracefully(MayHaveRunText(Host));
    throw EIdConnClosedGracefully(EndedUnansweredText(Host));
}

// A reply the server cut: within its headers, or in its body (how much of
// it came then). Still the graceful close the caller knows.
[[noreturn]] void RaiseCut(const THttpExchange& X, std::int64_t BytesReceived, const std::string& Host)
{
    if (X.HeadEnded)
        throw EIdConnClosedGracefully(IncompleteReplyText(
            Host, BytesReceived, X.Announced ? static_cast<std::int64_t>(*X.Announced) : std::int64_t(-1)));
    if (X.StatusSeen)
        throw EIdConnClosedGracefully(
            Format(NetText("La réponse de %s est incomplète : la connexion s'est fermée avant la fin de ses en-têtes "
                           "(ligne d'état « %s »)."),
                   {Host, X.Client->ResponseText()}));
    throw EIdConnClosedGracefully(Format(
        NetText("La réponse de %s est incomplète : la connexion s'est fermée avant la fin de ses en-têtes."), {Host}));
}

// A transfer stopped from here, refused by a callback, or answered with
// something else than HTTP.
void RaiseStopped(TRunOutcome Outcome, CURLcode Result, const THttpExchange& X, std::int64_t BytesReceived,
                  const std::string& Host)
{
    if (Outcome == roAborted)
        throw EIdSocketError(10053, SystemText(ECONNABORTED));
    if (Outcome == roSilent)
        throw EIdReadTimeout("Read timed out.");
    if (X.Watch.Refused) {
        if (X.Watch.MayHaveRun)
            throw EIdConnClosedGracefully(MayHaveRunText(Host));
        if (X.Watch.ReplyByte)
            RaiseCut(X, BytesReceived, Host);
        throw EIdConnClosedGracefully(EndedUnansweredText(Host));
    }
    switch (X.Refusal) {
    case THttpExchange::rfBodyTooLarge: throw EIdException(ReplyTooLargeText());
    case THttpExchange::rfHeadersTooLarge:
        throw EIdException(Format(NetText("Les en-têtes de la réponse de %s dépassent %d Kio."),
                                  {Host, static_cast<int>(MaxReplyHeaderBytes / 1024)}));
    case THttpExchange::rfNoMemory: throw std::bad_alloc();
    case THttpExchange::rfTwoLengths:
        throw EIdException(Format(NetText("La réponse de %s annonce deux longueurs différentes."), {Host}));
    case THttpExchange::rfAuthLoop: {
        // A 407 is the proxy's: named, not the origin it was asked for.
        const TIdProxyConnectionInfo& Proxy = X.Client->ProxyParams();
        throw EIdException(Format(NetText("Identifiants demandés %d fois dans un même échange par %s, chaque "
                                          "réponse refusée ou son nonce déclaré périmé : abandon."),
                                  {MaxAuthReplies + 1, X.Client->ResponseCode() == 407
                                                           ? ProxyName(ProxyHost(Proxy.ProxyServer), Proxy.ProxyPort)
                                                           : Host}));
    }
    case THttpExchange::rfNone: break;
    }
    // libcurl's words for these (an "HTTP/0.9" reply, a weird server reply,
    // a folded line with no header to go on) would hide that the server
    // answered something else than HTTP; before the request went they stand
    // for a URL that cannot be asked.
    const bool NotHttp = Result == CURLE_UNSUPPORTED_PROTOCOL || Result == CURLE_WEIRD_SERVER_REPLY ||
                         Result == CURLE_BAD_FUNCTION_ARGUMENT;
    if (NotHttp && X.RequestSent)
        throw EIdException(Format(NetText("La réponse de %s n'est pas du HTTP."), {Host}));
    // libcurl holds one header line at most CURL_MAX_HTTP_HEADER long and
    // reports a longer one as memory it could not have, before any of its
    // bytes reach the header callback.
    if (HeaderLineTooLong(Result) && X.RequestSent && BytesReceived == 0)
        throw EIdException(Format(NetText("Les en-têtes de la réponse de %s contiennent une ligne de plus de %d Kio."),
                                  {Host, static_cast<int>(CURL_MAX_HTTP_HEADER / 1024)}));
    if (NotHttp || Result == CURLE_URL_MALFORMAT)
        throw EIdException(InvalidAddressText());
}

} // namespace

void RaiseExchangeFailure(TRunOutcome Outcome, CURLcode Result, long OsErrno, std::string_view ErrorText,
                          const THttpExchange& X, std::int64_t BytesReceived, const std::string& Host)
{
    RaiseStopped(Outcome, Result, X, BytesReceived, Host);
    // A refusal whose status and headers came whole is the answer, whatever
    // became of the connection after it: a proxy that refuses credentials
    // resets the connection, as it never read the request's body.
    const bool Failed = Result == CURLE_RECV_ERROR || Result == CURLE_SEND_ERROR || Result == CURLE_PARTIAL_FILE;
    if (Failed && X.HeadEnded && X.Client->ResponseCode() >= 400)
        return;
    const TIdProxyConnectionInfo& Proxy = X.Client->ProxyParams();
    switch (Result) {
    case CURLE_OK:
        // libcurl takes a reply that ends within its headers for a whole one.
        if (X.StatusSeen && !X.HeadEnded)
            RaiseCut(X, BytesReceived, Host);
        return;
    case CURLE_COULDNT_RESOLVE_HOST: throw EIdSocketError(11001, "Host not found" + Named(Host) + ".");
    case CURLE_COULDNT_RESOLVE_PROXY:
        throw EIdSocketError(11001,
                             "Host not found" + Named(ProxyName(ProxyHost(Proxy.ProxyServer), Proxy.ProxyPort)) + ".");
    case CURLE_COULDNT_CONNECT: {
        // The system's words, and whom this client could not reach: the
        // proxy when there is one.
        const long Errno = OsErrno ? OsErrno : ECONNREFUSED;
        const std::string Peer = Proxy.ProxyServer.empty() ? std::string(X.Authority)
                                                           : ProxyName(ProxyHost(Proxy.ProxyServer), Proxy.ProxyPort);
        throw EIdSocketError(SocketNumber(Errno), SystemText(Errno, Peer));
    }
    case CURLE_OPERATION_TIMEDOUT:
        // The connect time-out covers the TLS handshake as well.
        if (X.HandshakeStarted && !X.HandshakeDone)
            throw EIdConnectTimeout(Format(NetText("Délai dépassé pendant la négociation TLS avec %s."), {Host}));
        throw EIdConnectTimeout("Connect timed out" + Named(Host) + ".");
    case CURLE_PARTIAL_FILE: RaiseCut(X, BytesReceived, Host);
    case CURLE_GOT_NOTHING: RaiseUnanswered(X, Host);
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        // Over TLS libcurl writes its close alert after a failed read, and
        // the system's answer to that write (a broken pipe, once the peer
        // reset the connection) replaces the read's own error: the read's
        // is the one its message names.
        if (const std::optional<long> ReadErrno = ErrnoNamed(ErrorText); Result == CURLE_RECV_ERROR && ReadErrno)
            OsErrno = *ReadErrno;
        if (OsErrno != 0)
            throw EIdSocketError(SocketNumber(OsErrno), SystemText(OsErrno));
        // Without a system error the connection either ended (a TLS stream
        // cut without its closing alert) or libcurl refused bytes that did
        // arrive, as a chunk size that is no number or chunk data without
        // its line end: the server may still hold the connection open, and
        // libcurl's words say what was wrong.
        if (!EndOfStreamText(ErrorText))
            throw EIdException(Format("%s (%s)", {std::string(ErrorText), Host}));
        if (!X.HeaderBytes)
            RaiseUnanswered(X, Host);
        RaiseCut(X, BytesReceived, Host);
    case CURLE_PEER_FAILED_VERIFICATION:
        throw EIdOSSLCertificateRejected(
            Format(NetText("Le certificat de %s est refusé : %s."),
                   {Host, X.VerifyError.empty() ? std::string(ErrorText) : X.VerifyError}));
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_CACERT_BADFILE:
        if (!X.VerifyError.empty())
            throw EIdOSSLCertificateRejected(
                Format(NetText("Le certificat de %s est refusé : %s."), {Host, X.VerifyError}));
        throw EIdOSSLConnectError(
            Format(NetText("La connexion TLS à %s a échoué : %s."), {Host, std::string(ErrorText)}));
    default: throw EIdException(curl_easy_strerror(Result) + Named(Host));
    }
}

// ----------------------------------------------------------------- refusals
namespace {

// Only the start of a page is read for its title or first line.
constexpr std::size_t PageScanBytes = 64 * 1024;

bool IsBlank(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n' || C == '\f' || C == '\v'; }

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
std::optional<std::pair<std::string, std::size_t>> Entity(std::string_view Text)
{
    const std::size_t Semi = Text.find(';');
    if (Semi == std::string_view::npos || Semi > 10)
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

// Blanks folded to one space and trimmed, cut to the bound on a
// character's boundary (the text is UTF-8 already).
std::string Folded(std::string_view Text)
{
    std::string Result;
    bool Blank = false;
    for (const char C : Text) {
        if (IsBlank(C)) {
            Blank = !Result.empty();
            continue;
        }
        if (Blank)
            Result += ' ';
        Blank = false;
        Result += C;
    }
    if (Result.size() <= MaxPageSummaryBytes)
        return Result;
    std::size_t Cut = MaxPageSummaryBytes;
    while (Cut > 0 && (static_cast<unsigned char>(Result[Cut]) & 0xC0) == 0x80)
        --Cut;
    Result.resize(Cut);
    return Result + "…";
}

} // namespace

std::string PageSummary(std::string_view Body)
{
    Body = Body.substr(0, PageScanBytes);
    if (const std::size_t Open = FindNoCase(Body, "<title"); Open != std::string_view::npos) {
        const std::size_t Start = Body.find('>', Open);
        const std::size_t Close = FindNoCase(Body, "</title", Open);
        if (Start != std::string_view::npos && Close != std::string_view::npos && Start < Close)
            if (std::string Title = Folded(TextOf(Body.substr(Start + 1, Close - Start - 1))); !Title.empty())
                return Title;
    }
    const std::string Text = TextOf(Body);
    for (std::size_t From = 0; From < Text.size();) {
        const std::size_t Eol = std::min(Text.find('\n', From), Text.size());
        if (std::string Line = Folded(std::string_view(Text).substr(From, Eol - From)); !Line.empty())
            return Line;
        From = Eol + 1;
    }
    return {};
}

std::string RefusalText(const TIdHTTPResponse& Response, std::string_view Body, const std::string& Host,
                        std::string_view Method, const TIdProxyConnectionInfo& Proxy, bool ProxyAnswered)
{
    const int Code = Response.ResponseCode;
    std::string Status = std::to_string(Code);
    if (!Response.ReasonPhrase.empty())
        Status += " " + Response.ReasonPhrase;
    // The software that answered, by its first product ("nginx/1.22.1"),
    // without the comments and other products that may follow.
    const std::string Product = Response.Server.substr(0, Response.Server.find(' '));
    const std::string Server = Product.empty() ? std::string() : " (" + Product + ")";
    std::string Text;
    if ((Code == 407 || ProxyAnswered) && !Proxy.ProxyServer.empty())
        Text = Format(NetText("Le proxy %s:%d%s a répondu %s"),
                      {ProxyHost(Proxy.ProxyServer), Proxy.ProxyPort, Server, Status});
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
    const std::string Summary = PageSummary(Body);
    if (!Summary.empty() && !SameText(Summary, Status) && !SameText(Summary, Response.ReasonPhrase))
        Text += " (« " + Summary + " »)";
    return Text + ".";
}
