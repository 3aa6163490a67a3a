#pragma once

// The orders the house quicksort gives, equal items included: each list that
// sorts with it (xml children, variant lists, the editor's sorted lists) is
// run over these keys and must put the items in exactly these places. The
// quicksort is not stable, so this pins which equal item lands where; a
// change of pivot or of the partition loop shows here first.

#include <string>
#include <string_view>
#include <vector>

struct TSortOrderCase
{
    std::string_view Name;
    // One digit a key, the items in their first order.
    std::string_view Keys;
    // The items' first places (0-based), in the order the sort leaves them.
    std::string_view Order;

    std::vector<int> KeyValues() const
    {
        std::vector<int> Result;
        for (char C : Keys)
            Result.push_back(C - '0');
        return Result;
    }
};

inline constexpr TSortOrderCase SortOrderCases[] = {
    {"all equal", "000000000", "6 5 8 7 4 1 0 3 2"},
    {"two keys alternating", "10101010", "3 5 7 1 6 0 4 2"},
    {"sorted in pairs", "112233", "1 0 3 2 5 4"},
    {"reversed in pairs", "332211", "4 5 3 2 0 1"},
    {"random 13", "2133001320132", "5 9 4 10 6 1 0 12 8 11 3 7 2"},
    {"random 20a", "31220102111331321100", "4 6 18 19 9 10 17 16 13 1 5 8 15 3 2 7 0 11 12 14"},
    {"random 20b", "33302130023230030321", "13 14 8 7 16 3 19 5 11 18 4 9 17 2 0 1 6 12 15 10"},
    {"random 31", "2631423053643241464554020041026",
     "24 22 7 28 25 15 27 3 13 5 23 0 29 9 6 12 2 21 4 26 16 14 11 18 20 8 19 17 30 1 10"},
};

// Places as the cases write them: "3 0 2 1".
inline std::string JoinPlaces(const std::vector<int>& Places)
{
    std::string Result;
    for (int P : Places)
        Result += (Result.empty() ? "" : " ") + std::to_string(P);
    return Result;
}
