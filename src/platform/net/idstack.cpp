/*
 * Turns a numeric address into a socket address, then asks for its name, and falls back to the
 * text it was given when either step fails.
 */
#include "idstack.h"

#include <netdb.h>
#include <sys/socket.h>

#include <memory>

std::string HostNameOfAddress(std::string_view Address)
{
    // getaddrinfo needs a terminated string, which a view does not promise.
    const std::string Text(Address);
    addrinfo Hints{};
    Hints.ai_family = AF_UNSPEC;
    Hints.ai_flags = AI_NUMERICHOST;
    addrinfo* Found = nullptr;
    if (Text.empty() || getaddrinfo(Text.c_str(), nullptr, &Hints, &Found) != 0 || !Found)
        return Text;
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> Guard(Found, &freeaddrinfo);
    char Host[NI_MAXHOST] = {};
    if (getnameinfo(Found->ai_addr, Found->ai_addrlen, Host, sizeof Host, nullptr, 0, NI_NAMEREQD) != 0)
        return Text;
    return Host;
}
