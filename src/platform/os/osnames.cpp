#include "osnames.h"

#include <netdb.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

std::string HostName()
{
    char Buffer[256] = {};
    if (::gethostname(Buffer, sizeof Buffer - 1) != 0)
        return {};
    return Buffer;
}

} // namespace

std::string OsUserName()
{
    char Buffer[4096];
    passwd Entry{};
    passwd* Found = nullptr;
    if (::getpwuid_r(::geteuid(), &Entry, Buffer, sizeof Buffer, &Found) != 0 || !Found || !Found->pw_name)
        return {};
    return Found->pw_name;
}

std::string OsShortHostName()
{
    std::string Name = HostName();
    if (const auto Dot = Name.find('.'); Dot != std::string::npos)
        Name.resize(Dot);
    return Name;
}

std::string OsFullyQualifiedHostName()
{
    const std::string Name = HostName();
    if (Name.empty())
        return {};
    addrinfo Hints{};
    Hints.ai_family = AF_UNSPEC;
    Hints.ai_flags = AI_CANONNAME;
    addrinfo* Found = nullptr;
    if (::getaddrinfo(Name.c_str(), nullptr, &Hints, &Found) != 0 || !Found)
        return Name;
    std::string Result = Found->ai_canonname && Found->ai_canonname[0] ? Found->ai_canonname : Name;
    ::freeaddrinfo(Found);
    return Result;
}
