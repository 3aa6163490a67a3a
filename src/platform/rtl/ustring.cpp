#include "ustring.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

bool IsContinuation(char C)
{
    return (static_cast<unsigned char>(C) & 0xC0) == 0x80;
}

// Code units of C in UTF-16.
std::size_t Utf16Width(char32_t C)
{
    return C >= 0x10000 ? 2 : 1;
}

// A key whose order over code points is the order of their UTF-16 forms:
// supplementary characters (lead surrogates D800..DBFF) come before
// U+E000..U+FFFF. Surrogate code points never reach here (decoded as U+FFFD).
std::uint32_t Utf16OrderKey(char32_t C)
{
    if (C < 0xD800)
        return C;
    if (C >= 0x10000)
        return C - 0x10000 + 0xD800;
    return C + 0x100000;
}

// Case pairs: each upper-case letter U in [First, Last] whose distance from
// First is a multiple of Step has the lower-case letter U + Delta. Direction
// says which way a pair maps when the mapping is one-way (the dotless i, the
// long s and the final sigma have an upper case but are not its lower case).
enum : std::uint8_t { cmBoth = 3, cmToLower = 1, cmToUpper = 2 };

struct TCaseRange
{
    char32_t First;
    char32_t Last;
    std::int32_t Delta;
    std::uint8_t Step;
    std::uint8_t Direction;
};

constexpr TCaseRange CaseRanges[] = {
    // Latin-1 Supplement
    {0x00C0, 0x00D6, 32, 1, cmBoth},
    {0x00D8, 0x00DE, 32, 1, cmBoth},
    {0x039C, 0x039C, 0x00B5 - 0x039C, 1, cmToUpper},   // micro sign -> capital mu
    {0x0178, 0x0178, 0x00FF - 0x0178, 1, cmBoth},      // Y with diaeresis
    // Latin Extended-A
    {0x0100, 0x012E, 1, 2, cmBoth},
    {0x0130, 0x0130, 0x0069 - 0x0130, 1, cmToLower},   // I with dot above -> i
    {0x0049, 0x0049, 0x0131 - 0x0049, 1, cmToUpper},   // dotless i -> I
    {0x0132, 0x0136, 1, 2, cmBoth},
    {0x0139, 0x0147, 1, 2, cmBoth},
    {0x014A, 0x0176, 1, 2, cmBoth},
    {0x0179, 0x017D, 1, 2, cmBoth},
    {0x0053, 0x0053, 0x017F - 0x0053, 1, cmToUpper},   // long s -> S
    // Latin Extended-B, the regular runs
    {0x01CD, 0x01DB, 1, 2, cmBoth},
    {0x01DE, 0x01EE, 1, 2, cmBoth},
    {0x01F8, 0x021E, 1, 2, cmBoth},
    {0x0222, 0x0232, 1, 2, cmBoth},
    {0x0246, 0x024E, 1, 2, cmBoth},
    // Greek
    {0x0370, 0x0372, 1, 2, cmBoth},
    {0x0376, 0x0376, 1, 1, cmBoth},
    {0x0386, 0x0386, 0x03AC - 0x0386, 1, cmBoth},
    {0x0388, 0x038A, 0x03AD - 0x0388, 1, cmBoth},
    {0x038C, 0x038C, 0x03CC - 0x038C, 1, cmBoth},
    {0x038E, 0x038F, 0x03CD - 0x038E, 1, cmBoth},
    {0x0391, 0x03A1, 32, 1, cmBoth},
    {0x03A3, 0x03AB, 32, 1, cmBoth},
    {0x03A3, 0x03A3, 0x03C2 - 0x03A3, 1, cmToUpper},   // final sigma -> capital sigma
    {0x03D8, 0x03EE, 1, 2, cmBoth},
    {0x03F7, 0x03F7, 1, 1, cmBoth},
    {0x03FA, 0x03FA, 1, 1, cmBoth},
    // Cyrillic
    {0x0400, 0x040F, 0x50, 1, cmBoth},
    {0x0410, 0x042F, 32, 1, cmBoth},
    {0x0460, 0x0480, 1, 2, cmBoth},
    {0x048A, 0x04BE, 1, 2, cmBoth},
    {0x04C0, 0x04C0, 15, 1, cmBoth},
    {0x04C1, 0x04CD, 1, 2, cmBoth},
    {0x04D0, 0x052E, 1, 2, cmBoth},
    // Armenian
    {0x0531, 0x0556, 0x30, 1, cmBoth},
    // Latin Extended Additional
    {0x1E00, 0x1E94, 1, 2, cmBoth},
    {0x1E9E, 0x1E9E, 0x00DF - 0x1E9E, 1, cmToLower},   // capital sharp s -> sharp s
    {0x1EA0, 0x1EFE, 1, 2, cmBoth},
    // Greek Extended, the plain letter pairs
    {0x1F08, 0x1F0F, -8, 1, cmBoth},
    {0x1F18, 0x1F1D, -8, 1, cmBoth},
    {0x1F28, 0x1F2F, -8, 1, cmBoth},
    {0x1F38, 0x1F3F, -8, 1, cmBoth},
    {0x1F48, 0x1F4D, -8, 1, cmBoth},
    {0x1F68, 0x1F6F, -8, 1, cmBoth},
    // Fullwidth forms
    {0xFF21, 0xFF3A, 32, 1, cmBoth},
};

bool InRange(const TCaseRange& R, char32_t Upper)
{
    return Upper >= R.First && Upper <= R.Last && (Upper - R.First) % R.Step == 0;
}

std::uint8_t Byte(char C)
{
    return static_cast<std::uint8_t>(C);
}

// Compares A and B code point by code point after Fold, in UTF-16 order.
template <class F>
int CompareFolded(std::string_view A, std::string_view B, F Fold)
{
    const std::size_t Common = std::min(A.size(), B.size());
    std::size_t I = 0;
    while (I < Common && A[I] == B[I])
        ++I;
    if (I == A.size() && I == B.size())
        return 0;
    // Restart at the code point the difference lies in.
    while (I > 0 && ((I < A.size() && IsContinuation(A[I])) || (I < B.size() && IsContinuation(B[I]))))
        --I;
    std::size_t PA = I;
    std::size_t PB = I;
    while (PA < A.size() && PB < B.size()) {
        char32_t CA, CB;
        if ((Byte(A[PA]) | Byte(B[PB])) < 0x80) {
            // ASCII on both sides (names, keys): a byte is a code point.
            CA = Fold(Byte(A[PA++]));
            CB = Fold(Byte(B[PB++]));
        } else {
            CA = Fold(NextCodePoint(A, PA));
            CB = Fold(NextCodePoint(B, PB));
        }
        if (CA != CB)
            return Utf16OrderKey(CA) < Utf16OrderKey(CB) ? -1 : 1;
    }
    if (PA < A.size())
        return 1;
    if (PB < B.size())
        return -1;
    return 0;
}

char32_t NoFold(char32_t C)
{
    return C;
}

char32_t AsciiFold(char32_t C)
{
    return UpCase(C);
}

// Where Pattern matches S at Pos under case folding, the end of the match;
// otherwise npos.
std::size_t MatchFoldedAt(std::string_view S, std::size_t Pos, std::string_view Pattern)
{
    std::size_t P = 0;
    while (P < Pattern.size()) {
        if (Pos >= S.size())
            return std::string_view::npos;
        if (FoldCaseChar(NextCodePoint(S, Pos)) != FoldCaseChar(NextCodePoint(Pattern, P)))
            return std::string_view::npos;
    }
    return Pos;
}

std::vector<char32_t> FoldedCodePoints(std::string_view S)
{
    std::vector<char32_t> Result;
    Result.reserve(S.size());
    for (std::size_t P = 0; P < S.size();)
        Result.push_back(FoldCaseChar(NextCodePoint(S, P)));
    return Result;
}

template <class F>
std::string MapCodePoints(std::string_view S, F Map)
{
    std::string Result;
    Result.reserve(S.size());
    for (std::size_t P = 0; P < S.size();) {
        if (Byte(S[P]) < 0x80) {
            Result += static_cast<char>(Map(static_cast<char32_t>(S[P])));
            ++P;
            continue;
        }
        AppendCodePoint(Result, Map(NextCodePoint(S, P)));
    }
    return Result;
}

} // namespace

char32_t NextCodePoint(std::string_view S, std::size_t& Pos)
{
    const std::uint8_t B0 = Byte(S[Pos]);
    if (B0 < 0x80) {
        ++Pos;
        return B0;
    }
    int Need = 0;
    char32_t C = 0;
    std::uint8_t Lo = 0x80;
    std::uint8_t Hi = 0xBF;
    if (B0 >= 0xC2 && B0 <= 0xDF) {
        Need = 1;
        C = B0 & 0x1F;
    } else if (B0 >= 0xE0 && B0 <= 0xEF) {
        Need = 2;
        C = B0 & 0x0F;
        if (B0 == 0xE0)
            Lo = 0xA0;  // overlong
        else if (B0 == 0xED)
            Hi = 0x9F;  // surrogates
    } else if (B0 >= 0xF0 && B0 <= 0xF4) {
        Need = 3;
        C = B0 & 0x07;
        if (B0 == 0xF0)
            Lo = 0x90;  // overlong
        else if (B0 == 0xF4)
            Hi = 0x8F;  // beyond U+10FFFF
    } else {
        ++Pos;
        return ReplacementChar;
    }
    std::size_t P = Pos + 1;
    for (int K = 0; K < Need; ++K) {
        if (P >= S.size() || Byte(S[P]) < Lo || Byte(S[P]) > Hi) {
            Pos = P;
            return ReplacementChar;
        }
        C = (C << 6) | (Byte(S[P]) & 0x3F);
        ++P;
        Lo = 0x80;
        Hi = 0xBF;
    }
    Pos = P;
    return C;
}

void AppendCodePoint(std::string& Dest, char32_t C)
{
    if ((C >= 0xD800 && C <= 0xDFFF) || C > 0x10FFFF)
        C = ReplacementChar;
    if (C < 0x80) {
        Dest += static_cast<char>(C);
    } else if (C < 0x800) {
        Dest += static_cast<char>(0xC0 | (C >> 6));
        Dest += static_cast<char>(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
        Dest += static_cast<char>(0xE0 | (C >> 12));
        Dest += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Dest += static_cast<char>(0x80 | (C & 0x3F));
    } else {
        Dest += static_cast<char>(0xF0 | (C >> 18));
        Dest += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
        Dest += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Dest += static_cast<char>(0x80 | (C & 0x3F));
    }
}

std::u32string Utf8ToUtf32(std::string_view S)
{
    std::u32string Result;
    Result.reserve(S.size());
    for (std::size_t Pos = 0; Pos < S.size();)
        Result += NextCodePoint(S, Pos);
    return Result;
}

std::string Utf32ToUtf8(std::u32string_view S)
{
    std::string Result;
    Result.reserve(S.size());
    for (char32_t C : S)
        AppendCodePoint(Result, C);
    return Result;
}

std::string CodePointToUtf8(char32_t C)
{
    std::string Result;
    AppendCodePoint(Result, C);
    return Result;
}

bool IsValidUtf8(std::string_view S)
{
    for (std::size_t P = 0; P < S.size();) {
        // ASCII, the bulk of most texts, 32 then eight bytes at a time.
        std::uint64_t Word;
        if (S.size() - P >= 4 * sizeof Word) {
            std::uint64_t Words[4];
            std::memcpy(Words, S.data() + P, sizeof Words);
            if (!((Words[0] | Words[1] | Words[2] | Words[3]) & 0x8080808080808080ULL)) {
                P += sizeof Words;
                continue;
            }
        }
        if (S.size() - P >= sizeof Word) {
            std::memcpy(&Word, S.data() + P, sizeof Word);
            if (!(Word & 0x8080808080808080ULL)) {
                P += sizeof Word;
                continue;
            }
        }
        if (Byte(S[P]) < 0x80) {
            ++P;
            continue;
        }
        const std::size_t Start = P;
        // U+FFFD itself is valid: EF BF BD. Any other U+FFFD is a decoding error.
        if (NextCodePoint(S, P) == ReplacementChar && !(Byte(S[Start]) == 0xEF && P - Start == 3))
            return false;
    }
    return true;
}

std::string SanitizeUtf8(std::string_view S)
{
    if (IsValidUtf8(S))
        return std::string(S);
    std::string Result;
    Result.reserve(S.size() + 8);
    for (std::size_t P = 0; P < S.size();)
        AppendCodePoint(Result, NextCodePoint(S, P));
    return Result;
}

namespace {

// The bytes of the run of ASCII, most of any text, that starts at P, read
// eight at a time: a shorter tail is left to the caller.
std::size_t AsciiWords(std::string_view S, std::size_t P)
{
    const std::size_t From = P;
    std::uint64_t Word;
    while (S.size() - P >= sizeof Word) {
        std::memcpy(&Word, S.data() + P, sizeof Word);
        if (Word & 0x8080808080808080u)
            break;
        P += sizeof Word;
    }
    return P - From;
}

} // namespace

std::size_t CodePointCount(std::string_view S)
{
    std::size_t Count = 0;
    for (std::size_t P = 0; P < S.size();) {
        const std::size_t Run = AsciiWords(S, P);
        P += Run;
        Count += Run;
        if (P == S.size())
            break;
        if (Byte(S[P]) < 0x80)
            ++P;
        else
            NextCodePoint(S, P);
        ++Count;
    }
    return Count;
}

std::size_t CodePointToByteOffset(std::string_view S, std::size_t Count)
{
    std::size_t P = 0;
    while (Count > 0 && P < S.size()) {
        std::uint64_t Word;
        if (Count >= sizeof Word && S.size() - P >= sizeof Word) {
            std::memcpy(&Word, S.data() + P, sizeof Word);
            if (!(Word & 0x8080808080808080u)) {
                P += sizeof Word;
                Count -= sizeof Word;
                continue;
            }
        }
        if (Byte(S[P]) < 0x80)
            ++P;
        else
            NextCodePoint(S, P);
        --Count;
    }
    return P;
}

std::size_t Utf16Length(std::string_view S)
{
    std::size_t Units = 0;
    for (std::size_t P = 0; P < S.size();) {
        const std::size_t Run = AsciiWords(S, P);
        P += Run;
        Units += Run;
        if (P == S.size())
            break;
        if (Byte(S[P]) < 0x80) {
            ++P;
            ++Units;
            continue;
        }
        Units += Utf16Width(NextCodePoint(S, P));
    }
    return Units;
}

std::size_t Utf16ToByteOffset(std::string_view S, std::size_t Units)
{
    std::size_t Done = 0;
    std::size_t P = 0;
    while (P < S.size()) {
        std::size_t Next = P;
        const std::size_t Width = Utf16Width(NextCodePoint(S, Next));
        if (Done + Width > Units)
            break;
        Done += Width;
        P = Next;
    }
    return P;
}

std::string Utf16Copy(std::string_view S, std::size_t Index, std::size_t Count)
{
    std::size_t Done = 0;
    std::size_t P = 0;
    // The start rounds up: a pair the cut goes through is left out.
    while (P < S.size() && Done < Index)
        Done += Utf16Width(NextCodePoint(S, P));
    const std::size_t Start = P;
    const std::size_t Target = Count > SIZE_MAX - Index ? SIZE_MAX : Index + Count;
    // The end rounds down.
    while (P < S.size()) {
        std::size_t Next = P;
        const std::size_t Width = Utf16Width(NextCodePoint(S, Next));
        if (Done + Width > Target)
            break;
        Done += Width;
        P = Next;
    }
    return SanitizeUtf8(S.substr(Start, P - Start));
}

std::u16string Utf8ToUtf16(std::string_view S)
{
    std::u16string Result;
    Result.reserve(S.size());
    for (std::size_t P = 0; P < S.size();) {
        const char32_t C = NextCodePoint(S, P);
        if (C < 0x10000) {
            Result += static_cast<char16_t>(C);
            continue;
        }
        Result += static_cast<char16_t>(0xD800 + ((C - 0x10000) >> 10));
        Result += static_cast<char16_t>(0xDC00 + ((C - 0x10000) & 0x3FF));
    }
    return Result;
}

std::string Utf16ToUtf8(std::u16string_view S)
{
    std::string Result;
    Result.reserve(S.size());
    for (std::size_t I = 0; I < S.size(); ++I) {
        const char32_t U = S[I];
        if (U >= 0xD800 && U <= 0xDBFF && I + 1 < S.size() && S[I + 1] >= 0xDC00 && S[I + 1] <= 0xDFFF) {
            AppendCodePoint(Result, 0x10000 + ((U - 0xD800) << 10) + (S[I + 1] - 0xDC00));
            ++I;
            continue;
        }
        AppendCodePoint(Result, U);  // a lone surrogate becomes U+FFFD there
    }
    return Result;
}

int CompareStr(std::string_view A, std::string_view B)
{
    return CompareFolded(A, B, [](char32_t C) { return NoFold(C); });
}

bool SameStr(std::string_view A, std::string_view B)
{
    return A == B;
}

int CompareText(std::string_view A, std::string_view B)
{
    return CompareFolded(A, B, [](char32_t C) { return AsciiFold(C); });
}

bool SameText(std::string_view A, std::string_view B)
{
    if (A.size() != B.size())
        return false;
    for (std::size_t I = 0; I < A.size(); ++I)
        if (AsciiFold(Byte(A[I])) != AsciiFold(Byte(B[I])))
            return false;
    return true;
}

int AnsiCompareText(std::string_view A, std::string_view B)
{
    return CompareFolded(A, B, [](char32_t C) { return FoldCaseChar(C); });
}

bool AnsiSameText(std::string_view A, std::string_view B)
{
    // Names and keys are mostly ASCII: while both sides are, a byte is a
    // code point, so the first letters that differ beyond case settle it,
    // and so does a length that differs once the shorter one ends.
    const std::size_t Common = std::min(A.size(), B.size());
    for (std::size_t I = 0; I < Common; ++I) {
        const unsigned X = Byte(A[I]), Y = Byte(B[I]);
        if ((X | Y) >= 0x80)
            return AnsiCompareText(A.substr(I), B.substr(I)) == 0;
        if (X != Y && AsciiFold(X) != AsciiFold(Y))
            return false;
    }
    return A.size() == B.size();
}

int AnsiCompareStr(std::string_view A, std::string_view B)
{
    return CompareStr(A, B);
}

bool AnsiSameStr(std::string_view A, std::string_view B)
{
    return A == B;
}

char32_t LowerCaseChar(char32_t C)
{
    if (C < 0x80)
        return C >= 'A' && C <= 'Z' ? C + 32 : C;
    for (const TCaseRange& R : CaseRanges)
        if ((R.Direction & cmToLower) && InRange(R, C))
            return static_cast<char32_t>(static_cast<std::int32_t>(C) + R.Delta);
    return C;
}

char32_t UpperCaseChar(char32_t C)
{
    if (C < 0x80)
        return C >= 'a' && C <= 'z' ? C - 32 : C;
    for (const TCaseRange& R : CaseRanges) {
        if (!(R.Direction & cmToUpper))
            continue;
        const auto Upper = static_cast<char32_t>(static_cast<std::int32_t>(C) - R.Delta);
        if (InRange(R, Upper))
            return Upper;
    }
    return C;
}

char32_t FoldCaseChar(char32_t C)
{
    // Simple case folding: lower case, except where the lower case of the
    // upper case differs from the character itself.
    switch (C) {
    case 0x00B5: return 0x03BC;  // micro sign
    case 0x017F: return U's';    // long s
    case 0x03C2: return 0x03C3;  // final sigma
    case 0x0130: return C;       // no simple folding for I with dot above
    default: return LowerCaseChar(C);
    }
}

std::string UpperCase(std::string_view S)
{
    std::string Result(S);
    for (char& C : Result)
        C = UpCase(C);
    return Result;
}

std::string LowerCase(std::string_view S)
{
    std::string Result(S);
    for (char& C : Result)
        C = LowCase(C);
    return Result;
}

std::string AnsiUpperCase(std::string_view S)
{
    return MapCodePoints(S, UpperCaseChar);
}

std::string AnsiLowerCase(std::string_view S)
{
    return MapCodePoints(S, LowerCaseChar);
}

std::string TrimLeft(std::string_view S)
{
    return std::string(TrimLeftView(S));
}

std::string TrimRight(std::string_view S)
{
    return std::string(TrimRightView(S));
}

std::string Trim(std::string_view S)
{
    return std::string(TrimView(S));
}

std::string StringReplace(std::string_view S, std::string_view OldPattern, std::string_view NewPattern,
                          TReplaceFlags Flags)
{
    if (OldPattern.empty())
        return std::string(S);
    const bool All = Flags.Contains(rfReplaceAll);
    const bool IgnoreCase = Flags.Contains(rfIgnoreCase);
    std::string Result;
    Result.reserve(S.size());
    std::size_t P = 0;
    while (P < S.size()) {
        std::size_t MatchEnd = std::string_view::npos;
        if (IgnoreCase)
            MatchEnd = MatchFoldedAt(S, P, OldPattern);
        else if (S.compare(P, OldPattern.size(), OldPattern) == 0)
            MatchEnd = P + OldPattern.size();
        if (MatchEnd != std::string_view::npos) {
            Result += NewPattern;
            P = MatchEnd;
            if (!All)
                break;
            continue;
        }
        // Step a whole character so that a match never starts inside one.
        std::size_t Next = P;
        if (Byte(S[P]) < 0x80)
            ++Next;
        else
            NextCodePoint(S, Next);
        Result += S.substr(P, Next - P);
        P = Next;
    }
    Result += S.substr(std::min(P, S.size()));
    return Result;
}

std::size_t Pos(std::string_view SubStr, std::string_view S, std::size_t Offset)
{
    if (SubStr.empty())
        return std::string_view::npos;
    return S.find(SubStr, Offset);
}

bool StartsText(std::string_view SubText, std::string_view Text)
{
    return MatchFoldedAt(Text, 0, SubText) != std::string_view::npos;
}

bool EndsText(std::string_view SubText, std::string_view Text)
{
    const std::vector<char32_t> Sub = FoldedCodePoints(SubText);
    const std::vector<char32_t> Whole = FoldedCodePoints(Text);
    return Sub.size() <= Whole.size() && std::equal(Sub.begin(), Sub.end(), Whole.end() - Sub.size());
}

bool StartsSameText(std::string_view SubText, std::string_view Text)
{
    return Text.size() >= SubText.size() && SameText(Text.substr(0, SubText.size()), SubText);
}

bool StartsStr(std::string_view SubText, std::string_view Text)
{
    return Text.substr(0, SubText.size()) == SubText;
}

bool EndsStr(std::string_view SubText, std::string_view Text)
{
    return Text.size() >= SubText.size() && Text.substr(Text.size() - SubText.size()) == SubText;
}

std::string QuotedStr(std::string_view S)
{
    return AnsiQuotedStr(S, '\'');
}

std::string AnsiQuotedStr(std::string_view S, char Quote)
{
    std::string Result;
    Result.reserve(S.size() + 2);
    Result += Quote;
    for (char C : S) {
        Result += C;
        if (C == Quote)
            Result += Quote;
    }
    Result += Quote;
    return Result;
}

std::string AnsiDequotedStr(std::string_view S, char Quote)
{
    if (S.empty() || S.front() != Quote)
        return std::string(S);
    std::string Result;
    for (std::size_t I = 1; I < S.size(); ++I) {
        if (S[I] != Quote) {
            Result += S[I];
            continue;
        }
        if (I + 1 < S.size() && S[I + 1] == Quote) {
            Result += Quote;
            ++I;
            continue;
        }
        break;  // the closing quote; what follows it is dropped
    }
    return Result;
}
