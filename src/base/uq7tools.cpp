/*
 * Helpers for text, hexadecimal, file sizes and dates, written as free functions that share no
 * state. Text is handled as UTF-8 and positions are in bytes, so a character is turned into its
 * byte sequence before it is searched for. The shorter suffix strippers pass through to the one
 * that reports both count and total, and date reading takes its separator from the text before it
 * falls back on the process's settings.
 */
#include "uq7tools.h"

#include "ustrhlp.h"

#include "datetime.h"
#include "fileutil.h"
#include "fmtsettings.h"
#include "format.h"
#include "sysutils.h"
#include "ustring.h"

#include <cstdint>
#include <string>
#include <sys/stat.h>

// A Ch at the very start also gives "", so the result alone does not tell that case from a missing
// Ch.
std::string TextBeforeChar(std::string_view S, char32_t Ch)
{
    const std::size_t At = S.find(CodePointToUtf8(Ch));
    if (At == std::string_view::npos)
        return {};
    return std::string(S.substr(0, At));
}

std::size_t LastCharPos(char32_t Ch, std::string_view S)
{
    const std::size_t At = S.rfind(CodePointToUtf8(Ch));
    // Adding 1 leaves 0 free to mean absent: in "a_b_c" the last "_" is at offset 3 and gives 4.
    return At == std::string_view::npos ? 0 : At + 1;
}

int SplitToList(std::string_view S, char32_t Sep, TStrings& Strings)
{
    return SplitString(S, Sep, Strings);
}

int HexDigitValue(char32_t Ch)
{
    // The range test must come before the narrowing cast: U+0141 would otherwise be cut to 0x41
    // and read as "A".
    const int Value = Ch < 0x80 ? HexNibble(static_cast<char>(Ch)) : -1;
    return Value < 0 ? 0 : Value;
}

std::string HexToBytes(std::string_view HexText)
{
    std::string Bytes;
    Bytes.reserve((HexText.size() + 1) / 2);
    // "1F3" gives the bytes 1F and 30. A character that is no digit counts as 0 and is not
    // skipped, so the pairs stay aligned.
    for (std::size_t I = 0; I < HexText.size(); I += 2) {
        const int High = HexDigitValue(static_cast<unsigned char>(HexText[I]));
        const int Low = I + 1 < HexText.size() ? HexDigitValue(static_cast<unsigned char>(HexText[I + 1])) : 0;
        Bytes += static_cast<char>(High << 4 | Low);
    }
    return Bytes;
}

std::string BytesToHex(std::size_t Count, const void* Data)
{
    return BinToHex(std::string_view(static_cast<const char*>(Data), Count));
}

std::int64_t GetFileSizeByName(std::string_view FileName)
{
    struct stat Info;
    if (stat(std::string(FileName).c_str(), &Info) != 0)
        return -1;
    return Info.st_size;
}

std::string StripNumericSuffixes(std::string_view Name, int& Count, std::int64_t& Total, bool KeepExt)
{
    Count = 0;
    Total = 0;
    std::string_view Stem = Name;
    std::string Extension;
    if (const std::size_t Dot = Name.find('.'); Dot != std::string_view::npos) {
        Stem = Name.substr(0, Dot);
        if (KeepExt)
            Extension = ExtractFileExt(Name);
    }
    // For "a_1_x_2_3.txt" the scan removes 3 and 2, then stops at "x": Count is 3, Total is 5 and
    // the stem left is "a_1_x".
    for (std::size_t Underscore = Stem.rfind('_'); Underscore != std::string_view::npos;
         Underscore = Stem.rfind('_')) {
        ++Count;
        const std::string_view Suffix = Stem.substr(Underscore + 1);
        if (!IsIntegerText(Suffix))
            break;
        Total += StrToInt(Suffix);
        Stem = Stem.substr(0, Underscore);
    }
    return std::string(Stem) + Extension;
}

std::string StripNumericSuffixes(std::string_view Name, std::int64_t& Total, bool KeepExt)
{
    int Count = 0;
    return StripNumericSuffixes(Name, Count, Total, KeepExt);
}

std::string StripNumericSuffixes(std::string_view Name, bool KeepExt)
{
    int Count = 0;
    std::int64_t Total = 0;
    return StripNumericSuffixes(Name, Count, Total, KeepExt);
}

char32_t FirstDateSeparator(std::string_view S)
{
    bool HasBlank = false;
    for (std::size_t I = 0; I < S.size();) {
        const char32_t C = NextCodePoint(S, I);
        if (C >= '0' && C <= '9')
            continue;
        if (C > ' ')
            return C;
        HasBlank = true;
    }
    return HasBlank ? U' ' : U'/';
}

TDateTime StrToDateFmt(std::string_view ShortDateFormat, std::string_view S)
{
    TFormatSettings Settings;
    Settings.ShortDateFormat = ShortDateFormat;
    Settings.DateSeparator = FirstDateSeparator(S);
    TDateTime Value = 0;
    if (TryStrToDate(S, Value, Settings))
        return Value;
    // The first try does not raise, so this second one decides which error the caller sees. The
    // given date format stays in force.
    Settings.DateSeparator = FormatSettings().DateSeparator;
    return StrToDate(S, Settings);
}

bool IsSignOrDigit(char32_t Ch)
{
    return Ch == '+' || Ch == '-' || (Ch >= '0' && Ch <= '9');
}
