#pragma once

// Small text, file and date helpers of the base runtime. The unit's other
// groups have headers of their own, included here so that a unit including
// uq7tools.h for any of them finds it: the guarded list and the stack
// (ucontnrs.h), custom variant kinds (custvariants.h), interfaced bases
// without counting (uncountedintf.h), sorted string lists (sortedstrings.h),
// the variant list (varlist.h), variant and text conversions (varconv.h) and
// RTF text (rtftext.h).

#include "custvariants.h"
#include "rtftext.h"
#include "sortedstrings.h"
#include "ucontnrs.h"
#include "uncountedintf.h"
#include "varconv.h"
#include "varlist.h"

#include "datetime.h"
#include "strlists.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The part of S before the first Ch; "" when Ch does not occur.
std::string TextBeforeChar(std::string_view S, char32_t Ch);
// The position of the last Ch in S counted from 1 (the byte position of its
// first byte); 0 when absent.
std::size_t LastCharPos(char32_t Ch, std::string_view S);
// SplitString under its older name.
int SplitToList(std::string_view S, char32_t Sep, TStrings& Strings);

// 0..15 for 0-9, A-F and a-f; 0 for any other character.
int HexDigitValue(char32_t Ch);
// One byte per pair of hexadecimal digits, the first digit the high nibble;
// an odd last digit gives a byte with a low nibble of 0.
std::string HexToBytes(std::string_view HexText);
// Two upper-case hexadecimal digits per byte.
std::string BytesToHex(std::size_t Count, const void* Data);

// The size of the file in bytes, beyond 4 GiB too; -1 when the file cannot be
// queried (missing, or a folder on its path unreadable).
std::int64_t GetFileSizeByName(std::string_view FileName);

// Name without its version suffixes: the trailing parts of its stem (the
// text before its first ".") made of "_" and an integer, scanned from the
// end; Count is the number of "_" met (the one that stopped the scan
// included) and Total the sum of the integers removed. With KeepExt the
// name's extension (from its last ".") follows the stem, else nothing does.
std::string StripNumericSuffixes(std::string_view Name, bool KeepExt);
std::string StripNumericSuffixes(std::string_view Name, std::int64_t& Total, bool KeepExt);
std::string StripNumericSuffixes(std::string_view Name, int& Count, std::int64_t& Total, bool KeepExt);

// The separator a date text uses: its first character above the space that
// is not a digit; else a space when it holds a space or control character,
// else "/".
char32_t FirstDateSeparator(std::string_view S);
// A date read from S with the given short date format and the separator S
// uses, else with the process's date separator; raises EConvertError when
// neither reads it.
TDateTime StrToDateFmt(std::string_view ShortDateFormat, std::string_view S);

// "+", "-" or a decimal digit.
bool IsSignOrDigit(char32_t Ch);
