#pragma once

// What the engine reads of an address, as libcurl reads it: its origin, its
// scheme, its request target, where a redirect leads.

#include <string>
#include <string_view>

// The origin of an address (RFC 6454): scheme, host and port, the port
// written out when the address leaves it to the scheme; empty when the
// address cannot be read.
std::string OriginOf(const std::string& URL);

// The scheme an absolute address names, in lower case ("file" of
// "file:///x", "javascript" of "javascript:x"); empty for a relative one.
std::string SchemeOf(std::string_view Address);

// The request target of an address as the request line carries it: its
// path and query.
std::string RequestTarget(const std::string& URL);

// The address a redirect from From to Location (absolute or relative)
// leads to, and its scheme in lower case; both empty when it cannot be
// read.
struct TRedirectTarget
{
    std::string URL, Scheme;
};
TRedirectTarget RedirectTarget(const std::string& From, const std::string& Location);

// What an exchange reads of its address.
struct TExchangeAddress
{
    std::string URL;
    std::string Host;
    bool Secure = false;
    // This machine's own addresses count as secure for cookies, as libcurl
    // counts them: no one on the way reads them.
    bool SecureOrigin = false;
    // The server as messages name it: its host and port, the port as a
    // number, as libcurl reads it; the host alone for a port that is none.
    std::string Authority;
    // The Host line libcurl sends: the authority without the scheme's own
    // port.
    std::string HostLine;
    // The path a cookie is matched against.
    std::string CookiePath;
    // Scheme and authority in lower case: the server as the quick closers
    // know it, its proxy aside.
    std::string Server;
};
TExchangeAddress ReadExchangeAddress(const std::string& URL);
