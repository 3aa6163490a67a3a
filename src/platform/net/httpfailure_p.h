#pragma once

// What a failed exchange says.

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
