#pragma once

// What a failed exchange says.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "httpengine_p.h"

// Raises the failure of an exchange that was stopped, refused by a
// callback, answered with something else than HTTP, cut, or that libcurl
// ended with Result (OsErrno its system error, ErrorText its words);
// returns for one that ended well. Response is the reply as far as it
// came, Proxy the one the exchange went through, if any. The words name
// the server by its host and port (X.Authority), or the proxy for what
// stopped the connection to it.
void RaiseExchangeFailure(TRunOutcome Outcome, CURLcode Result, long OsErrno, std::string_view ErrorText,
                          const THttpExchange& X, std::int64_t BytesReceived, const TIdHTTPResponse& Response,
                          const TIdProxyConnectionInfo& Proxy);

// The message of a reply whose status the verb does not accept: who
// answered (the server, a gateway for 502 and 504, the proxy for 407 and
// for what it answered itself, ProxyAnswered; its Server header beside it)
// and how (the status, and the title of the page
// sent with it, else its first line of text, where that says more). A
// gateway's time-out for a request that may not go twice says that the
// server may have carried it out. Body is the reply's body as text.
std::string RefusalText(const TIdHTTPResponse& Response, std::string_view Body, const std::string& Host,
                        std::string_view Method, const TIdProxyConnectionInfo& Proxy, bool ProxyAnswered);

// Whether a reply that came over a proxy's forward road (no tunnel) is the
// proxy's own: a proxy names itself in a Via header of each reply it
// relays (RFC 9110 section 7.6.3), and one that marks its own replies so
// too names there the software its Server header names.
bool ProxysOwnReply(const TIdHTTPResponse& Response);

// The title of an HTML page, else its first line of text (markup left
// out), as Printable has it, cut to MaxPageSummaryBytes; empty for a body
// without text, and for one whose content type is not text (an image, a
// binary stream). Linear in the page's length.
inline constexpr std::size_t MaxPageSummaryBytes = 200;
std::string PageSummary(std::string_view Body, std::string_view ContentType);
