/*
 * Splits the text at blanks, commas and dashes and tells each token by its shape, not its place,
 * so one loop reads both the spaced and the dashed form. Words that match no month, such as the
 * weekday or "GMT", are passed over, and timegm takes the fields as UTC.
 */
#include "httpdate_p.h"

#include <cstdlib>
#include <ctime>
#include <string>

#include "ustring.h"

std::optional<std::int64_t> ParseHttpDate(std::string_view S)
{
    static constexpr std::string_view Months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                  "jul", "aug", "sep", "oct", "nov", "dec"};
    int Day = -1, Month = -1, Year = -1, H = -1, M = -1, Sec = -1;
    std::size_t I = 0;
    while (I < S.size()) {
        while (I < S.size() && (S[I] == ' ' || S[I] == ',' || S[I] == '-'))
            ++I;
        std::size_t Start = I;
        while (I < S.size() && S[I] != ' ' && S[I] != ',' && S[I] != '-')
            ++I;
        std::string_view Tok = S.substr(Start, I - Start);
        if (Tok.empty())
            continue;
        if (Tok.size() == 8 && Tok[2] == ':' && Tok[5] == ':') {
            H = std::atoi(std::string(Tok.substr(0, 2)).c_str());
            M = std::atoi(std::string(Tok.substr(3, 2)).c_str());
            Sec = std::atoi(std::string(Tok.substr(6, 2)).c_str());
            continue;
        }
        if (Tok[0] >= '0' && Tok[0] <= '9') {
            int V = std::atoi(std::string(Tok).c_str());
            // The first number of one or two digits is the day, the next number the year:
            // "06-Nov-94" gives 6 and 1994, while a year of 37 gives 2037.
            if (Day < 0 && Tok.size() <= 2)
                Day = V;
            else if (Year < 0)
                Year = Tok.size() <= 2 ? (V < 70 ? 2000 + V : 1900 + V) : V;
            continue;
        }
        for (int K = 0; K < 12; ++K)
            if (Tok.size() >= 3 && SameText(Tok.substr(0, 3), Months[K]))
                Month = K;
    }
    // A field still at -1 was never found; H answers for M and Sec too, as the three are set
    // together.
    if (Day < 1 || Month < 0 || Year < 1601 || H < 0)
        return std::nullopt;
    std::tm T{};
    T.tm_year = Year - 1900;
    T.tm_mon = Month;
    T.tm_mday = Day;
    T.tm_hour = H;
    T.tm_min = M;
    T.tm_sec = Sec;
    return static_cast<std::int64_t>(timegm(&T));
}
