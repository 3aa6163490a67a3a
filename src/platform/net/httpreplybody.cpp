#include "httpreplybody_p.h"

#include <charconv>

#include "netutil_p.h"

std::optional<std::uint64_t> AnnouncedLength(std::string_view Value)
{
    std::size_t Digits = 0;
    while (Digits < Value.size() && Value[Digits] >= '0' && Value[Digits] <= '9')
        ++Digits;
    if (!Digits)
        return std::nullopt;
    constexpr auto PastTheBound = static_cast<std::uint64_t>(MaxReplyBytes) + 1;
    std::uint64_t Length = 0;
    if (std::from_chars(Value.data(), Value.data() + Digits, Length).ec != std::errc())
        return PastTheBound;
    return std::min(Length, PastTheBound);
}

bool OneLength(std::string_view Value, std::uint64_t First)
{
    for (std::size_t Comma = Value.find(','); Comma != std::string_view::npos; Comma = Value.find(',')) {
        Value = TrimBlanks(Value.substr(Comma + 1));
        const std::optional<std::uint64_t> Next = AnnouncedLength(Value);
        if (Next && *Next != First)
            return false;
    }
    return true;
}
