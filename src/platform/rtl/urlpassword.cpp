#include "urlpassword.h"

bool FindURLPassword(std::string_view URL, std::size_t& UserStart, std::size_t& Colon, std::size_t& At)
{
    const std::size_t Scheme = URL.find("://");
    UserStart = Scheme == std::string_view::npos ? 0 : Scheme + 3;
    const std::size_t End = URL.find_first_of("/?#", UserStart);
    const std::string_view Authority =
        URL.substr(UserStart, End == std::string_view::npos ? End : End - UserStart);
    const std::size_t AtIn = Authority.rfind('@');
    if (AtIn == std::string_view::npos)
        return false;
    const std::size_t ColonIn = Authority.find(':');
    if (ColonIn == std::string_view::npos || ColonIn > AtIn)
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
