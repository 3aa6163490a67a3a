#pragma once

// Shared by the net library's own sources.

#include <cerrno>
#include <string>
#include <string_view>

#include <arpa/inet.h>
#include <netinet/in.h>

// Windows socket numbers of the errno values a connection meets.
inline int SocketNumber(long Errno)
{
    switch (Errno) {
    case ECONNRESET: return 10054;
    case ECONNREFUSED: return 10061;
    case ETIMEDOUT: return 10060;
    case EAGAIN: return 10060;
    case ECONNABORTED: return 10053;
    case ENETUNREACH: return 10051;
    case EHOSTUNREACH: return 10065;
    case ENETDOWN: return 10050;
    case EPIPE: return 10058;
    default: return 10000 + static_cast<int>(Errno);
    }
}

// A host as an address names it beside a port: an IPv6 address in
// brackets.
inline std::string BracketedHost(std::string_view Host)
{
    if (Host.find(':') != std::string_view::npos && !Host.starts_with('['))
        return "[" + std::string(Host) + "]";
    return std::string(Host);
}

// A peer by host and port, as messages name it ("127.0.0.1:8080",
// "[::1]:3128").
inline std::string HostAndPort(std::string_view Host, int Port)
{
    return BracketedHost(Host) + ":" + std::to_string(Port);
}

// Whether a host is an IP address rather than a name: an IPv4 address in
// dotted-quad form, or an IPv6 one, bracketed or not.
inline bool IsIpAddress(std::string Host)
{
    if (Host.size() >= 2 && Host.front() == '[' && Host.back() == ']')
        Host = Host.substr(1, Host.size() - 2);
    in6_addr Buf;
    return inet_pton(AF_INET, Host.c_str(), &Buf) == 1 || inet_pton(AF_INET6, Host.c_str(), &Buf) == 1;
}

// Text without the blanks (and line ends) around it.
inline std::string_view TrimBlanks(std::string_view S)
{
    while (!S.empty() && (S.front() == ' ' || S.front() == '\t'))
        S.remove_prefix(1);
    while (!S.empty() && (S.back() == ' ' || S.back() == '\t' || S.back() == '\r' || S.back() == '\n'))
        S.remove_suffix(1);
    return S;
}
