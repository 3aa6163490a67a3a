#include "urlpassword.h"

namespace {

bool IsAlpha(char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z'); }
bool IsDigit(char C) { return C >= '0' && C <= '9'; }

bool AllDigits(std::string_view Text)
{
    for (const char C : Text)
        if (!IsDigit(C))
            return false;
    return true;
}

// Whether Text can be the host, with its port, that ends an address's
// authority: a name or an address, a bracketed IPv6 address, then ":" and
// digits or nothing more.
bool PlausibleHost(std::string_view Text)
{
    std::size_t HostEnd = 0;
    if (!Text.empty() && Text.front() == '[') {
        HostEnd = Text.find(']');
        if (HostEnd == std::string_view::npos)
            return false;
        ++HostEnd;
    } else {
        while (HostEnd < Text.size()) {
            const char C = Text[HostEnd];
            if (!(IsAlpha(C) || IsDigit(C) || static_cast<unsigned char>(C) >= 0x80 || C == '.' || C == '-' ||
                  C == '_' || C == '~' || C == '%'))
                break;
            ++HostEnd;
        }
        if (HostEnd == 0)
            return false;
    }
    if (HostEnd == Text.size())
        return true;
    return Text[HostEnd] == ':' && AllDigits(Text.substr(HostEnd + 1));
}

} // namespace

void FindURLAuthority(std::string_view URL, std::size_t& SchemeColon, std::size_t& Start, std::size_t& End)
{
    std::size_t Lead = 0;
    while (Lead < URL.size() && static_cast<unsigned char>(URL[Lead]) <= ' ')
        ++Lead;
    SchemeColon = std::string_view::npos;
    Start = Lead;
    // A scheme is a letter, then letters, digits, "+", "-" or ".", then ":"
    // and at least one "/": "host:8080/x" and "user:pw@host" name none.
    if (Lead < URL.size() && IsAlpha(URL[Lead])) {
        std::size_t I = Lead + 1;
        while (I < URL.size() &&
               (IsAlpha(URL[I]) || IsDigit(URL[I]) || URL[I] == '+' || URL[I] == '-' || URL[I] == '.'))
            ++I;
        if (I + 1 < URL.size() && URL[I] == ':' && URL[I + 1] == '/') {
            SchemeColon = I;
            Start = I + 1;
            while (Start < URL.size() && URL[Start] == '/')
                ++Start;
        }
    }
    End = Start;
    while (End < URL.size() && URL[End] != '/' && URL[End] != '?' && URL[End] != '#')
        ++End;
}

bool FindURLPassword(std::string_view URL, std::size_t& UserStart, std::size_t& Colon, std::size_t& At)
{
    std::size_t SchemeColon = 0, End = 0;
    FindURLAuthority(URL, SchemeColon, UserStart, End);
    const std::string_view Authority = URL.substr(UserStart, End - UserStart);
    if (const std::size_t AtIn = Authority.rfind('@'); AtIn != std::string_view::npos) {
        const std::size_t ColonIn = Authority.substr(0, AtIn).find(':');
        if (ColonIn == std::string_view::npos)
            return false;
        Colon = UserStart + ColonIn;
        At = UserStart + AtIn;
        return true;
    }
    // No "@" in the authority: a host with its port, unless what follows
    // its ":" is no port, as where a password's raw "/", "?" or "#" ended it.
    const std::size_t ColonIn = Authority.find(':');
    if (ColonIn == std::string_view::npos || Authority.front() == '[' || AllDigits(Authority.substr(ColonIn + 1)))
        return false;
    for (std::size_t Candidate = URL.rfind('@'); Candidate != std::string_view::npos && Candidate > UserStart + ColonIn;
         Candidate = URL.rfind('@', Candidate - 1)) {
        std::size_t HostEnd = URL.find_first_of("/?#", Candidate + 1);
        if (HostEnd == std::string_view::npos)
            HostEnd = URL.size();
        if (PlausibleHost(URL.substr(Candidate + 1, HostEnd - Candidate - 1))) {
            Colon = UserStart + ColonIn;
            At = Candidate;
            return true;
        }
    }
    return false;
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
