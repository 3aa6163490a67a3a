#pragma once

// HTTP dates, as cookies' Expires attributes carry them.

#include <cstdint>
#include <optional>
#include <string_view>

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT", or with dashes and a
// two-digit year) as a Unix time, 0 or below for 1970 and before; none when
// it cannot be read.
std::optional<std::int64_t> ParseHttpDate(std::string_view S);
