#include "urlpassword.h"

namespace {

// Where the authority begins: after "scheme://", or at the start of an
// address written without a scheme. A "://" that follows no scheme (as one
// in a query) starts nothing.
std::size_t AuthorityStart(std::string_view URL)
{
    const std::size_t Scheme = URL.find("://");
    if (Scheme == std::string_view::npos || Scheme == 0)
        return 0;
    const auto Alpha = [](char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z'); };
    if (!Alpha(URL[0]))
        return 0;
    for (const char C : URL.substr(0, Scheme))
        if (!Alpha(C) && !(C >= '0' && C <= '9') && C != '+' && C != '-' && C != '.')
            return 0;
    return Scheme + 3;
}

} // namespace

bool FindURLPassword(std::string_view URL, std::size_t& UserStart, std::size_t& Colon, std::size_t& At)
{
    UserStart = AuthorityStart(URL);
    const std::size_t End = URL.find_first_of("/?#", UserStart);
    const std::string_view Authority =
        URL.substr(UserStart, End == std::string_view::npos ? std::string_view::npos : End - UserStart);
    const std::size_t AtIn = Authority.find('@');
    if (AtIn == std::string_view::npos)
        return false;
    const std::size_t ColonIn = Authority.substr(0, AtIn).find(':');
    if (ColonIn == std::string_view::npos)
        return false;
    Colon = UserStart + ColonIn;
    At = UserStart + AtIn;
    return true;
}

std::string URLWithoutPassword(std::string_view URL)
{
    std::size_t UserStart = 0, Colon = 0, At = 0;
    if (!FindURLPassword(URL, UserStart, Colon, At))
        return std::string(URL);
    std::string Result(URL.substr(0, Colon));
    // Without a user name the "@" has nothing left to end.
    if (Colon > UserStart)
        Result += '@';
    Result += URL.substr(At + 1);
    return Result;
}
