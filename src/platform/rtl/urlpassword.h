#pragma once

// The password that an address may carry in its "user:password@" part:
// found, and left out of what is kept or shown.

#include <cstddef>
#include <string>
#include <string_view>

// Where an address's "user:password@" part lies: the user name from
// UserStart to Colon, the password from Colon + 1 to At. False without a
// password. An address without a scheme begins with its authority. The
// password may hold anything, "@", "/", "?" and "#" included: it runs to
// the last "@" that a host follows, so that no part of it is ever left out
// of what is masked (an "@" in a path or a query after a password makes
// more of the address count as the password, never less).
bool FindURLPassword(std::string_view URL, std::size_t& UserStart, std::size_t& Colon, std::size_t& At);
// The address without the password of its "user:password@" part, for
// keeping or showing it: "http://user@host/".
std::string URLWithoutPassword(std::string_view URL);
