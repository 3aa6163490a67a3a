#include "urlpassword.h"

#include <algorithm>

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
// digits or nothing more. Close is where Text's first "]" lies (npos
// without one), known to the caller, so that no look runs past Text's first
// character that no host holds.
bool PlausibleHost(std::string_view Text, std::size_t Close)
{
    std::size_t HostEnd = 0;
    if (!Text.empty() && Text.front() == '[') {
        if (Close == std::string_view::npos || Close >= Text.size())
            return false;
        HostEnd = Close + 1;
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
    // No "@" in the authority: a host, with its port, unless a password's
    // raw "/", "?" or "#" ended it early ("admin:S3c#ret@h", "admin:2024#x@h").
    const std::size_t ColonIn = Authority.find(':');
    if (ColonIn == std::string_view::npos || Authority.front() == '[' || End == URL.size())
        return false;
    // Digits after the ":" read as a port too: then only an "@" before a
    // further "/" and before a query's first field ends a password
    // ("admin:1234/abcd@h", "admin:0000?x@h", "admin:2024#S?c@h"), not one
    // deeper in a path or in a field ("h:8080/app/find@b.fr",
    // "h:8080/find?mail=a@b.fr").
    std::size_t Limit = URL.size();
    if (AllDigits(Authority.substr(ColonIn + 1)))
        Limit = std::min({URL.find_first_of("=&", End), URL.find('/', End + 1), URL.size()});
    // One walk from the end, knowing the next "/", "?", "#" and "]" after
    // each place: the work stays linear in the address, whatever it holds.
    std::size_t NextEnd = URL.size(), NextClose = std::string_view::npos;
    for (std::size_t I = URL.size(); I-- > End;) {
        const char C = URL[I];
        if (C == '/' || C == '?' || C == '#') {
            NextEnd = I;
            continue;
        }
        if (C == ']')
            NextClose = I;
        if (C != '@' || I >= Limit)
            continue;
        const std::string_view Host = URL.substr(I + 1, NextEnd - I - 1);
        const std::size_t Close = NextClose == std::string_view::npos ? NextClose : NextClose - (I + 1);
        if (PlausibleHost(Host, Close)) {
            Colon = UserStart + ColonIn;
            At = I;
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
