#pragma once

// Text helpers. Strings are UTF-8; the system's text used to be UTF-16, so
// where a length, a cut or an order must agree with UTF-16 code units these
// helpers compute it on UTF-8 without ever producing invalid UTF-8. Indexes
// are 0-based.

#include "sets.h"

#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr char32_t ReplacementChar = 0xFFFD;

// Decodes the code point at Pos and moves Pos past it. A malformed sequence
// (stray or missing continuation byte, overlong form, encoded surrogate,
// beyond U+10FFFF) yields U+FFFD and skips its maximal bad prefix. Pos must be
// below S.size().
char32_t NextCodePoint(std::string_view S, std::size_t& Pos);

// The UTF-8 form of C; a surrogate or a value beyond U+10FFFF gives U+FFFD.
std::string CodePointToUtf8(char32_t C);
void AppendCodePoint(std::string& Dest, char32_t C);

// A text as its code points (malformed sequences as U+FFFD), and back; for
// walking patterns character by character.
std::u32string Utf8ToUtf32(std::string_view S);
std::string Utf32ToUtf8(std::u32string_view S);

bool IsValidUtf8(std::string_view S);
// S with every malformed sequence replaced by U+FFFD.
std::string SanitizeUtf8(std::string_view S);

std::size_t CodePointCount(std::string_view S);
// The byte offset after the first Count code points of S (malformed sequences
// counted as CodePointCount counts them); S.size() past the end.
std::size_t CodePointToByteOffset(std::string_view S, std::size_t Count);

// Lengths and cuts in UTF-16 code units.
std::size_t Utf16Length(std::string_view S);
// The byte offset of the longest prefix of S holding at most Units code units
// (a cut through a surrogate pair stays before the pair); S.size() past the end.
std::size_t Utf16ToByteOffset(std::string_view S, std::size_t Units);
// Count code units from Index. A character whose surrogate pair the cut goes
// through at either end is left out, so the result is always valid UTF-8.
std::string Utf16Copy(std::string_view S, std::size_t Index, std::size_t Count);

std::u16string Utf8ToUtf16(std::string_view S);
// A lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view S);

// Ordinal comparison in UTF-16 code-unit order (which differs from UTF-8 byte
// order between supplementary characters and U+E000..U+FFFF). Returns <0, 0, >0.
int CompareStr(std::string_view A, std::string_view B);
bool SameStr(std::string_view A, std::string_view B);
// Case-insensitive for ASCII letters only (folded to upper case), otherwise
// as CompareStr.
int CompareText(std::string_view A, std::string_view B);
bool SameText(std::string_view A, std::string_view B);
// The original compared these with the user's locale; here it is simple
// Unicode case folding followed by UTF-16 code-unit order, the same on every
// machine.
int AnsiCompareText(std::string_view A, std::string_view B);
bool AnsiSameText(std::string_view A, std::string_view B);
// Case-sensitive counterpart of AnsiCompareText: UTF-16 code-unit order.
int AnsiCompareStr(std::string_view A, std::string_view B);
bool AnsiSameStr(std::string_view A, std::string_view B);

// Simple (one-to-one) Unicode case mapping of one code point.
char32_t UpperCaseChar(char32_t C);
char32_t LowerCaseChar(char32_t C);
char32_t FoldCaseChar(char32_t C);

// ASCII letters only; other bytes are kept as they are.
std::string UpperCase(std::string_view S);
std::string LowerCase(std::string_view S);
// One code unit of any width (char, char16_t, char32_t): an ASCII letter in
// the other case, anything else as it is.
template <class TChar>
constexpr TChar UpCase(TChar C)
{
    return C >= 'a' && C <= 'z' ? static_cast<TChar>(C - 'a' + 'A') : C;
}
template <class TChar>
constexpr TChar LowCase(TChar C)
{
    return C >= 'A' && C <= 'Z' ? static_cast<TChar>(C - 'A' + 'a') : C;
}
// Whether a code unit of any width is an ASCII digit, or an ASCII letter.
template <class TChar>
constexpr bool IsAsciiDigit(TChar C)
{
    return C >= '0' && C <= '9';
}
template <class TChar>
constexpr bool IsAsciiLetter(TChar C)
{
    return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z');
}
// Every character, by simple Unicode case mapping.
std::string AnsiUpperCase(std::string_view S);
std::string AnsiLowerCase(std::string_view S);

// Remove the characters up to U+0020 (control characters and space).
std::string Trim(std::string_view S);
std::string TrimLeft(std::string_view S);
std::string TrimRight(std::string_view S);
// The same as TrimLeft, TrimRight and Trim, as views of S.
constexpr std::string_view TrimLeftView(std::string_view S)
{
    while (!S.empty() && static_cast<unsigned char>(S.front()) <= 0x20)
        S.remove_prefix(1);
    return S;
}
constexpr std::string_view TrimRightView(std::string_view S)
{
    while (!S.empty() && static_cast<unsigned char>(S.back()) <= 0x20)
        S.remove_suffix(1);
    return S;
}
constexpr std::string_view TrimView(std::string_view S)
{
    return TrimRightView(TrimLeftView(S));
}

// The value of a hexadecimal digit (0-9, A-F, a-f); -1 for any other byte.
constexpr int HexNibble(char C)
{
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    return -1;
}

enum class TReplaceFlag { rfReplaceAll, rfIgnoreCase };
using TReplaceFlags = TSet<TReplaceFlag, 2>;
inline constexpr TReplaceFlag rfReplaceAll = TReplaceFlag::rfReplaceAll;
inline constexpr TReplaceFlag rfIgnoreCase = TReplaceFlag::rfIgnoreCase;

// Replaces the first occurrence of OldPattern, or all with rfReplaceAll;
// rfIgnoreCase matches with simple Unicode case folding.
std::string StringReplace(std::string_view S, std::string_view OldPattern, std::string_view NewPattern,
                          TReplaceFlags Flags = {});

// The byte offset of the first SubStr in S at or after Offset, or npos.
// An empty SubStr is never found, as in the original.
std::size_t Pos(std::string_view SubStr, std::string_view S, std::size_t Offset = 0);
// Case-insensitive (simple Unicode folding) prefix and suffix tests.
bool StartsText(std::string_view SubText, std::string_view Text);
bool EndsText(std::string_view SubText, std::string_view Text);
bool StartsStr(std::string_view SubText, std::string_view Text);
// Whether Text starts with SubText compared as SameText does (ASCII letters
// only), for keywords and protocol names.
bool StartsSameText(std::string_view SubText, std::string_view Text);
bool EndsStr(std::string_view SubText, std::string_view Text);

// S between single quotes, inner quotes doubled.
std::string QuotedStr(std::string_view S);
// S between Quote characters, inner Quote characters doubled.
std::string AnsiQuotedStr(std::string_view S, char Quote);
// The reverse of AnsiQuotedStr: when S starts with Quote, the text up to the
// closing Quote (or the end) with doubled quotes made single; otherwise S.
std::string AnsiDequotedStr(std::string_view S, char Quote);

template <std::integral T>
std::string IntToStr(T Value)
{
    char Buffer[24];
    auto Result = std::to_chars(Buffer, Buffer + sizeof(Buffer), Value);
    return std::string(Buffer, Result.ptr);
}
