#pragma once

// The password that an address may carry in its "user:password@" part:
// found, and left out of what is kept or shown.

#include <cstddef>
#include <string>
#include <string_view>

// Where an address's authority lies, as libcurl reads an address: after
// "scheme:" and the slashes that follow it ("http:/h", "http://h" and
// "http:///h" all name the host h), or, for an address without a scheme,
// from its start; blanks leading the address are passed over. It ends at
// the first "/", "?" or "#" (End is the address's size without one).
// SchemeColon is the position of the scheme's ":", npos without a scheme.
void FindURLAuthority(std::string_view URL, std::size_t& SchemeColon, std::size_t& Start, std::size_t& End);
// Where an address's "user:password@" part lies, for masking it: the user
// name from UserStart to Colon, the password from Colon + 1 to At. False
// without a password. As URL parsers read the authority, its last "@" ends
// the credentials ("http://u:p@ss@h/" holds the password "p@ss"); an "@"
// in a path, a query or a fragment ends none. A password holding a raw
// "/", "?" or "#" ends the authority early, leaving neither a host nor a
// port there: its credentials then run to the last "@" a host follows,
// taking more of such an address for the password rather than less.
bool FindURLPassword(std::string_view URL, std::size_t& UserStart, std::size_t& Colon, std::size_t& At);
// The address without the password of its "user:password@" part, for
// keeping or showing it: "http://user@host/"; an address without a
// password comes back byte for byte.
std::string URLWithoutPassword(std::string_view URL);
