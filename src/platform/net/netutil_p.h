#pragma once

// Shared by the net library's own sources.

#include <cerrno>
#include <cstring>
#include <string>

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

// The system's text for an errno value, as a sentence.
inline std::string SystemText(long Errno)
{
    return std::string(std::strerror(static_cast<int>(Errno))) + ".";
}

// " (Name)" to follow a message, nothing without a name: no message ends
// with empty brackets.
inline std::string Named(const std::string& Name)
{
    return Name.empty() ? std::string() : " (" + Name + ")";
}
