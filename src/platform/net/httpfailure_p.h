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
// returns for one that ended well.
void RaiseExchangeFailure(TRunOutcome Outcome, CURLcode Result, long OsErrno, std::string_view ErrorText,
                          const THttpExchange& X, std::int64_t BytesReceived, const std::string& Host);

// The message of a reply whose status the verb does not accept: who
// answered (the server, a gateway for 502 and 504, the proxy for 407 and
// for what refused CONNECT, ProxyAnswered; its Server header beside it)
// and how (the status, and the title of the page
// sent with it, else its first line of text, where that says more). A
// gateway's time-out for a request that may not go twice says that the
// server may have carried it out. Body is the reply's body as text.
std::string RefusalText(const TIdHTTPResponse& Response, std::string_view Body, const std::string& Host,
                        std::string_view Method, const TIdProxyConnectionInfo& Proxy, bool ProxyAnswered);

// The title of an HTML page, else its first line of text (markup left
// out), blanks folded and cut to MaxPageSummaryBytes on a character's
// boundary; empty for a body without text.
inline constexpr std::size_t MaxPageSummaryBytes = 200;
std::string PageSummary(std::string_view Body);
