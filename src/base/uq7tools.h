#pragma once

// General containers of the base runtime, the custom variant kinds that
// carry objects and script interfaces, the interfaced bases without
// reference counting, the variant and text conversions, and small text,
// file and RTF helpers.

#include "scrintf.h"
#include "syssync.h"

#include "classes.h"
#include "currency.h"
#include "datetime.h"
#include "fmtsettings.h"
#include "interfaces.h"
#include "lists.h"
#include "methods.h"
#include "object.h"
#include "strlists.h"
#include "typinfo.h"
#include "units.h"
#include "variants.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

// ---------------------------------------------------------------- custom variant kinds

// Codes of the custom kinds, given once when the unit starts and only read
// afterwards. A variant of one of these kinds keeps a reference it does not
// own in its data word: a TObject* for varObject and varRef, an IscrExecute*
// for varIscrExecute. Copying copies the word, clearing forgets it; no
// reference count changes either way.
extern TVarType varObject;
extern TVarType varIscrExecute;
extern TVarType varIscrEnumerator;
extern TVarType varRef;
extern TVarType varIParameter;

// Automation's dispatch interface, as an object that serves OLE clients
// would offer it.
class IDispatch : public virtual IInterface
{
};

// The base of the five kinds: another value never converts into one of them
// (the platform's cast error), and one of them converts only to text, as
// "<CustomVariantType>". Clearing and copying keep the platform's handling
// of the data word; operators raise the platform's invalid-operation error.
class TMyCustomVariantType : public TCustomVariantType
{
public:
    void CastTo(Variant& Dest, const Variant& Source, TVarType AVarType) override;
};

class TObjectVariantType : public TMyCustomVariantType
{
public:
    // An automation dispatch variant: the object's IDispatch with one
    // reference added, or a dispatch variant holding nil when the object is
    // nil or offers none.
    void CastToOle(Variant& Dest, const Variant& Source);
};

// Late-bound property reads and writes and method calls on a variant of
// this kind go to the held interface.
class TIscrExecuteVariantType : public TMyCustomVariantType
{
public:
    bool GetProperty(Variant& Dest, const Variant& V, std::string_view Name) override;
    bool SetProperty(const Variant& V, std::string_view Name, const Variant& Value) override;
    bool DoFunction(Variant& Dest, const Variant& V, std::string_view Name, std::span<const Variant> Args) override;
};

class TIscrEnumeratorVariantType : public TMyCustomVariantType
{
};

class TRefVariantType : public TMyCustomVariantType
{
};

class TIParameterVariantType : public TMyCustomVariantType
{
};

// Whether V is of the kind, whatever its flag bits.
bool VarIsObject(const Variant& V);
bool VarIsRef(const Variant& V);

// Copies Source into Dest without ever running a custom kind's copy: a
// custom Source's code and word are copied as they stand, and a custom Dest
// about to receive a standard value is set empty without its clear running.
void VarCopyByRef(Variant& Dest, const Variant& Source);
// Assigns between object variants keeping the objects' reference counts
// right: the object that Source holds gains a reference and the one Dest
// held loses one, when they differ and count references.
void VarAssignRefCounted(Variant& Dest, const Variant& Source);

// Registers the five kinds (needs UnitVariants).
extern const TUnit UnitUq7Tools;

// ---------------------------------------------------------------- interfaced bases without counting

// Hand out interfaces while their owner frees them: adding and releasing a
// reference answer 1 and do nothing, so no interface frees the object. The
// query is Supports<I>.
class TdummyInterfacedObject : public TObject, public virtual IInterface
{
public:
    TdummyInterfacedObject() = default;
    ~TdummyInterfacedObject() override = default;
    TdummyInterfacedObject(const TdummyInterfacedObject&) = delete;
    TdummyInterfacedObject& operator=(const TdummyInterfacedObject&) = delete;

    int _AddRef() override { return 1; }
    int _Release() override { return 1; }
};

class TdummyInterfacedPersistent : public TPersistent, public virtual IInterface
{
public:
    TdummyInterfacedPersistent() = default;
    ~TdummyInterfacedPersistent() override;
    TdummyInterfacedPersistent(const TdummyInterfacedPersistent&) = delete;
    TdummyInterfacedPersistent& operator=(const TdummyInterfacedPersistent&) = delete;

    int _AddRef() override { return 1; }
    int _Release() override { return 1; }
};

class TdummyInterfacedStringList : public TStringList, public virtual IInterface
{
public:
    explicit TdummyInterfacedStringList(bool AOwnsObjects = false) : TStringList(AOwnsObjects) {}
    ~TdummyInterfacedStringList() override;

    int _AddRef() override { return 1; }
    int _Release() override { return 1; }
};

// ---------------------------------------------------------------- sorted string lists

// Sorted, refusing duplicates with the string list's duplicate error.
class TSortedStringList : public TdummyInterfacedStringList
{
public:
    TSortedStringList();

    // Deletes S when the search finds it.
    void Remove(std::string_view S);
    // Renames the entry oldName, keeping its object: a sorted list moves it
    // to its new place; nothing when oldName is not there.
    void Rename(std::string_view oldName, std::string_view newName);
};

// Ordinal UTF-16 order with only a to z folded to upper case: Name and NAME
// are duplicates, é and É are not, and "_" sorts after every letter.
class TStringListCmpText : public TSortedStringList
{
public:
    int CompareStrings(std::string_view S1, std::string_view S2) const override;
};

// ---------------------------------------------------------------- TStack

// Objects in push order. Top is the FIRST pushed item and Bottom the last,
// the one Pop gives back.
class TStack : public TList
{
public:
    TObject* Push(TObject* Item);
    // nullptr when empty.
    TObject* Pop();
    TObject* Top() const;
    TObject* Bottom() const;
};

// ---------------------------------------------------------------- TVariantList

struct TVariantItem
{
    Variant FVariant;
    TObject* FObject = nullptr;  // not owned
};

// Negative, zero or positive as Item1 sorts before, with or after Item2.
using TListSortCompareObjectFunc = std::function<int(TObject* Item1, TObject* Item2)>;

// A list of (value, object) pairs, optionally kept sorted by value. The list
// never frees the objects. Bad indexes and refused operations raise EListError
// and leave the list as it was. OnChange and OnChanging are only kept: no
// operation calls them.
class TVariantList : public TdummyInterfacedObject
{
public:
    TVariantList() = default;
    ~TVariantList() override;

    // The new index, or -1 when a sorted list ignored an equal value.
    int Add(const Variant& V);
    // As Add, storing iObject with the value when it was added.
    int AddObject(const Variant& V, TObject* iObject);
    void Insert(int Index, const Variant& V);
    void Delete(int Index);
    void Clear();
    void Exchange(int Index1, int Index2);
    // Takes the pair at iOldIndex out and puts it back at iNewIndex (0..Count);
    // a sorted list only takes the last place, where the pair goes back by
    // value.
    void MoveTo(int iNewIndex, int iOldIndex);
    // Binary search: true when an equal value exists; Index is where it was
    // found, or where it would be inserted.
    virtual bool Find(const Variant& V, int& Index);
    // Sorted: Find; unsorted: the first value equal by the platform's
    // equality (so 1 finds 1.0). -1 when none.
    int IndexOf(const Variant& V);

    const Variant& Get(int Index) const;
    void Put(int Index, const Variant& V);
    TObject* GetObject(int Index) const;
    void PutObject(int Index, TObject* AObject);

    // Value changes in a batch: EndUpdate sorts again when some Update
    // changed a value.
    void StartUpdate();
    void Update(int Index, const Variant& V);
    void EndUpdate();

    void Sort();
    // Orders the pairs by their OBJECTS; ignores Sorted.
    void CustomSort(const TListSortCompareObjectFunc& Compare);
    // -1, 0 or +1 by the platform's variant order, times the order sign;
    // raises the platform's variant error for values it cannot order.
    virtual int Compare(const Variant& V1, const Variant& V2);

    bool Sorted() const { return FSorted; }
    // Turning it on sorts first.
    void SetSorted(bool Value);
    // True by default, and then the order is ascending; changing it reverses
    // the order of a sorted list.
    bool SortDescendant() const { return fOrderSign == 1; }
    void SetSortDescendant(bool Value);
    TDuplicates Duplicates() const { return FDuplicates; }
    void SetDuplicates(TDuplicates Value) { FDuplicates = Value; }
    int Capacity() const { return static_cast<int>(FList.capacity()); }
    // Never below Count.
    void SetCapacity(int Value);
    int Count() const { return static_cast<int>(FList.size()); }

    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;

protected:
    // Called after and before a change; nothing here.
    virtual void Changed();
    virtual void Changing();

private:
    void CheckIndex(int Index) const;
    void CheckUnsorted() const;
    void InsertItem(int Index, const Variant& V, TObject* AObject);
    void Grow();
    template <class TCompare>
    void QuickSort(int L, int R, const TCompare& CompareItems);

    std::vector<TVariantItem> FList;
    bool FSorted = false;
    int fOrderSign = 1;
    TDuplicates FDuplicates = dupIgnore;
    int fChangeCount = 0;
};

// ---------------------------------------------------------------- variant and text conversions

// Where data is exchanged (serialised variants, RPC values) numbers use "."
// as decimal separator and dates ISO 8601 whatever the locale; display texts
// follow fixed conventions ("O"/"N" for Booleans) or the process settings.

// Fills Settings with the calling thread's format settings (its user's, when
// it has one). Empty until a higher layer installs it.
using TFormatSettingsHook = void (*)(TFormatSettings& Settings);
extern TFormatSettingsHook GlbFormatSettingsHook;

bool VarIsInt64(const Variant& V);
// Any integer kind, and Boolean unless ExcludeBoolean.
bool VarIsOrdinalNotBoolean(const Variant& V, bool ExcludeBoolean);
bool VarIsCurrency(const Variant& V);
bool VarIsDate(const Variant& V);
bool VarIsBoolean(const Variant& V);
// varOleStr, varString and varUString.
bool IsStringVarType(TVarType Code);

// Display text: integers in decimal, currency and floats with ".", dates in
// the process's short date (and long time when there is a time part),
// Booleans "True"/"False" with BoolAsWords, else "O"/"N", a custom kind the
// upper-case hexadecimal of its reference's low 32 bits; empty otherwise.
std::string VariantToString(const Variant& V, bool BoolAsWords);
// Integers (the low 32 bits of 64-bit ones), currency and floats rounded
// half to even, dates truncated, integer texts (0 for other texts),
// Booleans 1/0, a custom kind its reference's low 32 bits; 0 otherwise.
// Raises EInvalidOp for a float beyond the 64-bit range.
std::int32_t VariantToInteger(const Variant& V);
// Numbers and dates as they are; a text by the process settings when
// IsFloatText accepts it (EConvertError when those settings cannot read it),
// else as a date (StrToDateTimeEx), 0 when that fails; 0 otherwise.
double VariantToFloat(const Variant& V);
// Numbers not 0; a text starting "O" or "Y", "TRUE" in any case, or "1".
bool VariantToBoolean(const Variant& V);

// The locale-independent text of a value and its inverse for a type code.
std::string SerializeVariant(const Variant& V);
// Integer codes raise EConvertError "'%s' is not a valid integer value" for
// other text; an unknown code gives an unsigned 8-bit 0.
Variant UnserializeVariant(TVarType VarType, std::string_view Text);

std::string FloatToStrDot(double Value);
std::string CurrToStrDot(Currency Value);
// 0 when S is no number.
double StrToFloatDot(std::string_view S);
// Read exactly; 0 when S is no amount.
Currency StrToCurrDot(std::string_view S);
// An optional sign and decimal digits only, within 32 bits.
bool IsIntegerText(std::string_view S);
// Digits with separators of either kind and blanks, an optional sign and
// exponent, in the calling thread's format settings.
bool IsFloatText(std::string_view S);
std::int32_t StrToIntDefault(std::string_view S, std::int32_t Default);

// The names of the members of a set value, joined by ","; empty without
// type information. Raises Exception for a type that is not a set.
std::string SetToText(const TTypeInfo* SetTypeInfo, std::uint64_t SetData, bool Brackets);
// The set value of member names separated by blanks, "," or "]", with an
// optional "["; names of no member are ignored. Raises Exception without
// type information or for a type that is not a set.
void TextToSet(const TTypeInfo* SetTypeInfo, std::string_view Text, std::uint64_t& SetData);

// ---------------------------------------------------------------- text, file and RTF helpers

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
