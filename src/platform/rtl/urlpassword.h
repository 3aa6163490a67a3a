#pragma once

// The password that an address may carry in its "user:password@" part:
// found, and left out of what is kept or shown.

#include <cstddef>
#include <string>
#include <string_view>

// Where an address's "user:password@" part lies: the user name from
// UserStart to Colon, the password from Colon + 1 to At. False without a
// password. An address without a scheme begins with its authority. As RFC
// 3986 reads an address, the authority ends at the first "/", "?" or "#"
// and its user part at its first "@": an "@" in a path, a query or a
// fragment, or one after the host, is no end of credentials, and a password
// holding "@", "/", "?" or "#" is written with "%40", "%2F", "%3F", "%23".
bool FindURLPassword(std::string_view URL, std::size_t& UserStart, std::size_t& Colon, std::size_t& At);
// The address without the password of its "user:password@" part, for
// keeping or showing it: "http://user@host/"; an address without a
// password comes back byte for byte.
std::string URLWithoutPassword(std::string_view URL);
