#pragma once

// General containers of the base runtime, and small text, file and RTF
// helpers used across the system.

#include "syssync.h"

#include "datetime.h"
#include "lists.h"
#include "object.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TStrings;

// A pointer list behind a re-entrant critical section, with hooks that free
// items: FreeItems on Clear and destruction, FreeItem on single removals.
// Bad indices never raise: reads give nullptr, writes and deletions do nothing.
//
// A subclass whose hooks free items calls Clear in its own destructor: the
// base destructor cannot reach the subclass's hooks any more.
class TSafeList : public TObject
{
public:
    // iSpinCount is accepted for tuning and ignored, as for every critical section.
    explicit TSafeList(unsigned iSpinCount = 0);
    ~TSafeList() override;
    TSafeList(const TSafeList&) = delete;
    TSafeList& operator=(const TSafeList&) = delete;

    int Add(void* Item);
    void Delete(int idx);
    void Remove(void* Item);
    virtual void Clear();
    int IndexOf(void* p);

    void* getItem(int Index);
    void setItem(int Index, void* Item);
    // The same without locking, for a caller that holds LockList.
    void* getNotSafeItem(int Index) const;
    void setNotSafeItem(int Index, void* Item);

    // Without locking.
    int Count() const { return FList.Count(); }
    int Capacity() const { return FList.Capacity(); }
    void SetCapacity(int Value);

    // Holds the lock across several operations; returns the inner list.
    TList* LockList();
    void UnlockList();

protected:
    // Frees every item; nothing here.
    virtual void FreeItems();
    // Frees one item; nothing here.
    virtual void FreeItem(void* Item);

private:
    TOSCriticalSection FLock;
    TList FList;
};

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

// The plain text of an RTF text; S unchanged when it holds no "{\rtf".
// Groups opened by a control word (font and colour tables, but also a
// formatted run such as "{\b ...}") are left out; \par gives CR LF. Raises
// EConvertError for a numeric entity beyond a 32-bit integer.
std::string ExtractRtfText(std::string_view S);

// "+", "-" or a decimal digit.
bool IsSignOrDigit(char32_t Ch);
