#pragma once

// What the sources of the page printer share: the inline tokens of table
// lines, the rounding of measures, cutting texts and restoring a value.

#include "pageprnt.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pageprnt_detail {

// Control characters of the inline tokens of table lines.
inline constexpr char TokStyle = 3;
inline constexpr char TokCellBack = 4;
inline constexpr char TokCellText = 5;
inline constexpr char TokRowText = 6;
inline constexpr char TokRowBack = 7;
inline constexpr char TokKind = 2;
inline constexpr char TokIndent = 14;

inline constexpr int FallbackPixelsPerInch = 300;

// Halves to even, as the platform's rounding of measures.
int RoundPixels(double Value);
// The byte offsets at which the code points of Text start, and its length:
// 0 first, one entry per character as CodePointCount counts them (a
// malformed sequence is one character), so that every cut at an entry stays
// inside the text whatever its bytes.
std::vector<std::size_t> CodePointStarts(std::string_view Text);
std::vector<std::string> SplitAt(std::string_view Text, char Separator);
// Takes the first colour token of code Code (the code and 8 upper-case
// hexadecimal digits) out of Text; false when there is none.
bool TakeColorToken(std::string& Text, char Code, TColor& Color);
// The style token, only at the start of a text longer than 9 characters.
bool TakeStyleToken(std::string& Text, TFontStyles& Style);
char AlignmentChar(TAlignment Value);
TAlignment AlignmentOf(char C);

// Restores a value when the scope ends, also on failure.
template <class T>
class TRestore
{
public:
    explicit TRestore(T& Ref) : FRef(Ref), FSaved(Ref) {}
    ~TRestore() { FRef = FSaved; }
    TRestore(const TRestore&) = delete;
    TRestore& operator=(const TRestore&) = delete;

private:
    T& FRef;
    T FSaved;
};

} // namespace pageprnt_detail
