#include "urlpassword.h"

namespace {

// Whether Text can be the host (with its port) that follows the credentials:
// a name, an address or a bracketed IPv6 address, with no character that
// only a password, a path or a query would hold.
bool PlausibleHost(std::string_view Text)
{
    if (Text.empty())
        return false;
    for (const char C : Text) {
        const unsigned char U = static_cast<unsigned char>(C);
        const bool Kept = (C >= '0' && C <= '9') || (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || U >= 0x80 ||
                          C == '.' || C == '-' || C == '_' || C == '~' || C == '%' || C == ':' || C == '[' || C == ']';
        if (!Kept)
            return false;
    }
    return true;
}

} // namespace

bool FindURLPassword(std::string_view URL, std::size_t& UserStart, std::size_t& Colon, std::size_t& At)
{
    const std::size_t Scheme = URL.find("://");
    UserStart = Scheme == std::string_view::npos ? 0 : Scheme + 3;
    // The user name ends at the first ":"; a "/", "?" or "#" before it
    // means the authority ended without credentials.
    const std::size_t ColonAt = URL.find(':', UserStart);
    if (ColonAt == std::string_view::npos ||
        URL.substr(UserStart, ColonAt - UserStart).find_first_of("/?#") != std::string_view::npos)
        return false;
    // The password may hold "@", "/", "?" and "#": it ends at the last "@"
    // that a host follows. Where a path or a query holds an "@" too, more is
    // taken for the password rather than less.
    for (std::size_t Candidate = URL.rfind('@'); Candidate != std::string_view::npos && Candidate > ColonAt;
         Candidate = URL.rfind('@', Candidate - 1)) {
        const std::size_t HostEnd = URL.find_first_of("/?#", Candidate + 1);
        const std::size_t HostLength = HostEnd == std::string_view::npos ? HostEnd : HostEnd - Candidate - 1;
        if (PlausibleHost(URL.substr(Candidate + 1, HostLength))) {
            Colon = ColonAt;
            At = Candidate;
            return true;
        }
    }
    // No host one could name follows any "@": the authority as far as the
    // first "/", "?" or "#", when its last "@" comes after the colon.
    const std::size_t End = URL.find_first_of("/?#", UserStart);
    const std::size_t AtIn = URL.substr(UserStart, End == std::string_view::npos ? End : End - UserStart).rfind('@');
    if (AtIn == std::string_view::npos || UserStart + AtIn < ColonAt)
        return false;
    Colon = ColonAt;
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
