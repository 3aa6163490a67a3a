#include "httpfailure_p.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <new>
#include <optional>

#include "format.h"
#include "httpaddress_p.h"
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
    U.Written = X.RequestSent;
    if (JudgeUnanswered(U) == uvMayHaveRun)
        throw EIdConnClosedGracefully(MayHaveRunText(Host));
    throw EIdConnClosedGracefully("Connection Closed Gracefully.");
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
        throw EIdConnClosedGracefully("Connection Closed Gracefully.");
    }
    switch (X.Refusal) {
    case THttpExchange::rfBodyTooLarge: throw EIdException(ReplyTooLargeText());
    case THttpExchange::rfHeadersTooLarge:
        throw EIdException(
            Format("the reply headers of %s exceed %d KiB", {Host, static_cast<int>(MaxReplyHeaderBytes / 1024)}));
    case THttpExchange::rfNoMemory: throw std::bad_alloc();
    case THttpExchange::rfTwoLengths:
        throw EIdException(Format("the reply of %s announces two different lengths", {Host}));
    case THttpExchange::rfAuthLoop: {
        // A 407 is the proxy's: named, not the origin it was asked for.
        const TIdProxyConnectionInfo& Proxy = X.Client->ProxyParams();
        throw EIdException(Format("%s asked for credentials %d times in one exchange, each answer refused or its "
                                  "nonce called stale: given up",
                                  {X.Client->ResponseCode() == 407
                                       ? Format("the proxy %s:%d", {ProxyHost(Proxy.ProxyServer), Proxy.ProxyPort})
                                       : Host,
                                   MaxAuthReplies + 1}));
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
        throw EIdException(Format("the reply of %s is not HTTP", {Host}));
    // libcurl holds one header line at most CURL_MAX_HTTP_HEADER long and
    // reports a longer one as memory it could not have, before any of its
    // bytes reach the header callback.
    if (HeaderLineTooLong(Result) && X.RequestSent && BytesReceived == 0)
        throw EIdException(Format("the reply headers of %s hold a line over %d KiB",
                                  {Host, static_cast<int>(CURL_MAX_HTTP_HEADER / 1024)}));
    if (NotHttp || Result == CURLE_URL_MALFORMAT)
        throw EIdException(InvalidAddressText());
}

} // namespace

void RaiseExchangeFailure(TRunOutcome Outcome, CURLcode Result, long OsErrno, std::string_view ErrorText,
                          const THttpExchange& X, std::int64_t BytesReceived, const std::string& Host)
{
    RaiseStopped(Outcome, Result, X, BytesReceived, Host);
    const TIdCustomHTTP& Client = *X.Client;
    const TIdProxyConnectionInfo& Proxy = X.Client->ProxyParams();
    switch (Result) {
    case CURLE_OK:
        // libcurl takes a reply that ends within its headers for a whole one.
        if (X.StatusSeen && !X.HeadEnded)
            throw EIdConnClosedGracefully(Format("the reply of %s is incomplete: the connection closed before the "
                                                 "end of its headers (status line \"%s\")",
                                                 {Host, Client.ResponseText()}));
        return;
    case CURLE_COULDNT_RESOLVE_HOST: throw EIdSocketError(11001, "Host not found" + Named(Host) + ".");
    case CURLE_COULDNT_RESOLVE_PROXY:
        throw EIdSocketError(11001, "Host not found" + Named("the proxy " + Proxy.ProxyServer) + ".");
    case CURLE_COULDNT_CONNECT:
        throw EIdSocketError(SocketNumber(OsErrno ? OsErrno : ECONNREFUSED),
                             SystemText(OsErrno ? OsErrno : ECONNREFUSED));
    case CURLE_OPERATION_TIMEDOUT:
        // The connect time-out covers the TLS handshake as well.
        if (X.HandshakeStarted && !X.HandshakeDone)
            throw EIdConnectTimeout("TLS handshake timed out" + Named(Host) + ".");
        throw EIdConnectTimeout("Connect timed out" + Named(Host) + ".");
    case CURLE_PARTIAL_FILE:
        // Still the graceful close the caller knows, in words that say the
        // reply is cut.
        throw EIdConnClosedGracefully(IncompleteReplyText(
            Host, BytesReceived, X.Announced ? static_cast<std::int64_t>(*X.Announced) : std::int64_t(-1)));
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
        throw EIdConnClosedGracefully("Connection Closed Gracefully.");
    case CURLE_PEER_FAILED_VERIFICATION:
        throw EIdOSSLCertificateRejected(Format(
            "Certificate of %s refused: %s", {Host, X.VerifyError.empty() ? std::string(ErrorText) : X.VerifyError}));
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_CACERT_BADFILE:
        if (!X.VerifyError.empty())
            throw EIdOSSLCertificateRejected(Format("Certificate of %s refused: %s", {Host, X.VerifyError}));
        throw EIdOSSLConnectError(Format("TLS connection to %s failed: %s", {Host, std::string(ErrorText)}));
    default: throw EIdException(curl_easy_strerror(Result) + Named(Host));
    }
}
