#pragma once

// What the sources of the tokenizers share: character classes and the
// packing of a range.

#include "uparsers.h"

#include "ustring.h"

#include <array>
#include <cstdint>
#include <string>

namespace uparsers_detail {

// The HTML tag-name hash of each character code: letters 1 to 26, "!" 123,
// "/" 122, any other 0. Filled at unit start.
extern std::uint8_t HtmlHashTable[256];

// Character classes of the tokenizers, for codes 0..255; any character above
// 255 is in no class.
enum : std::uint8_t {
    ckDigit = 1,
    ckLetter = 2,      // ASCII letters
    ckUnderscore = 4,
    ckNumber = 8,      // digits, ".", "E", "e"
    ckHexa = 16,       // digits, "A".."F"
    ckSqlIdent = 32,   // "#", "$", digits, letters, "_"
    ckSeparator = 64,  // look-ahead separators: 0, 8, 9, 10, 13, blank, "}"
};

constexpr std::array<std::uint8_t, 256> MakeCharKinds()
{
    std::array<std::uint8_t, 256> K{};
    for (int C = '0'; C <= '9'; ++C)
        K[C] |= ckDigit | ckNumber | ckHexa | ckSqlIdent;
    for (int C = 'A'; C <= 'Z'; ++C)
        K[C] |= ckLetter | ckSqlIdent;
    for (int C = 'a'; C <= 'z'; ++C)
        K[C] |= ckLetter | ckSqlIdent;
    for (int C = 'A'; C <= 'F'; ++C)
        K[C] |= ckHexa;
    K['_'] |= ckUnderscore | ckSqlIdent;
    K['#'] |= ckSqlIdent;
    K['$'] |= ckSqlIdent;
    K['.'] |= ckNumber;
    K['E'] |= ckNumber;
    K['e'] |= ckNumber;
    for (int C : {0, 8, 9, 10, 13, int(' '), int('}')})
        K[C] |= ckSeparator;
    return K;
}

inline constexpr std::array<std::uint8_t, 256> CharKinds = MakeCharKinds();

inline bool Is(char32_t C, std::uint8_t Kind)
{
    return C < 256 && (CharKinds[C] & Kind) != 0;
}

inline bool IsDigit(char32_t C)
{
    return Is(C, ckDigit);
}

inline bool IsIdentStart(char32_t C)
{
    return Is(C, ckLetter | ckUnderscore);
}

inline bool IsIdent(char32_t C)
{
    return Is(C, ckLetter | ckUnderscore | ckDigit);
}

inline bool IsNumberChar(char32_t C)
{
    return Is(C, ckNumber);
}

// The keyword tokenizers only ever collect ASCII identifier characters.
inline void AddUpper(std::string& Word, char32_t C)
{
    Word += static_cast<char>(UpCase(C));
}

// Range layout: bits 0-7 the state, 8-15 the comment kind, 16-23 the state
// pushed with an open quote or comment, 24 whether one is open, 32-63 its
// character.
constexpr TParserRange PackState(int State, int Comment)
{
    return static_cast<TParserRange>(State & 0xFF) | static_cast<TParserRange>(Comment & 0xFF) << 8;
}

} // namespace uparsers_detail
