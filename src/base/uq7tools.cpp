#include "uq7tools.h"

#include "ustrhlp.h"

#include "fileutil.h"
#include "fmtsettings.h"
#include "format.h"
#include "sysutils.h"
#include "ustring.h"

#include <string>
#include <sys/stat.h>
#include <utility>

// ---------------------------------------------------------------- TSafeList

TSafeList::TSafeList(unsigned iSpinCount)
{
    InitCriticalSection(FLock, iSpinCount);
}

TSafeList::~TSafeList()
{
    {
        TCriticalSectionLock Lock(FLock);
        FreeItems();
        FList.Clear();
    }
    DoneCriticalSection(FLock);
}

void TSafeList::FreeItems()
{
}

void TSafeList::FreeItem(void*)
{
}

TList* TSafeList::LockList()
{
    LockCriticalSection(FLock);
    return &FList;
}

void TSafeList::UnlockList()
{
    UnlockCriticalSection(FLock);
}

int TSafeList::Add(void* Item)
{
    TCriticalSectionLock Lock(FLock);
    return FList.Add(Item);
}

void TSafeList::Delete(int idx)
{
    TCriticalSectionLock Lock(FLock);
    if (idx < 0 || idx >= FList.Count())
        return;
    FreeItem(FList.Items(idx));
    // The hook runs under the re-entrant lock and may have changed the list.
    if (idx < FList.Count())
        FList.Delete(idx);
}

void TSafeList::Remove(void* Item)
{
    TCriticalSectionLock Lock(FLock);
    if (FList.IndexOf(Item) < 0)
        return;
    FreeItem(Item);
    FList.Remove(Item);
}

void TSafeList::Clear()
{
    TCriticalSectionLock Lock(FLock);
    FreeItems();
    FList.Clear();
}

int TSafeList::IndexOf(void* p)
{
    TCriticalSectionLock Lock(FLock);
    return FList.IndexOf(p);
}

void* TSafeList::getItem(int Index)
{
    TCriticalSectionLock Lock(FLock);
    return getNotSafeItem(Index);
}

void TSafeList::setItem(int Index, void* Item)
{
    TCriticalSectionLock Lock(FLock);
    setNotSafeItem(Index, Item);
}

void* TSafeList::getNotSafeItem(int Index) const
{
    if (Index < 0 || Index >= FList.Count())
        return nullptr;
    return FList.Items(Index);
}

void TSafeList::setNotSafeItem(int Index, void* Item)
{
    if (Index < 0 || Index >= FList.Count())
        return;
    FList.SetItems(Index, Item);
}

void TSafeList::SetCapacity(int Value)
{
    TCriticalSectionLock Lock(FLock);
    FList.SetCapacity(Value);
}

// ---------------------------------------------------------------- custom variant kinds

TVarType varObject = 0;
TVarType varIscrExecute = 0;
TVarType varIscrEnumerator = 0;
TVarType varRef = 0;
TVarType varIParameter = 0;

namespace {

TObjectVariantType* GlbObjectVariantType = nullptr;
TIscrExecuteVariantType* GlbIscrExecuteVariantType = nullptr;
TIscrEnumeratorVariantType* GlbIscrEnumeratorVariantType = nullptr;
TRefVariantType* GlbRefVariantType = nullptr;
TIParameterVariantType* GlbIParameterVariantType = nullptr;

constexpr std::string_view CustomVariantText = "<CustomVariantType>";

void FinalizeUq7Tools()
{
    delete std::exchange(GlbIParameterVariantType, nullptr);
    delete std::exchange(GlbRefVariantType, nullptr);
    delete std::exchange(GlbIscrEnumeratorVariantType, nullptr);
    delete std::exchange(GlbIscrExecuteVariantType, nullptr);
    delete std::exchange(GlbObjectVariantType, nullptr);
    varObject = varIscrExecute = varIscrEnumerator = varRef = varIParameter = 0;
}

void InitializeUq7Tools()
{
    // Codes follow registration order, which peers rely on.
    try {
        GlbObjectVariantType = new TObjectVariantType;
        varObject = GlbObjectVariantType->VarType();
        GlbIscrExecuteVariantType = new TIscrExecuteVariantType;
        varIscrExecute = GlbIscrExecuteVariantType->VarType();
        GlbIscrEnumeratorVariantType = new TIscrEnumeratorVariantType;
        varIscrEnumerator = GlbIscrEnumeratorVariantType->VarType();
        GlbRefVariantType = new TRefVariantType;
        varRef = GlbRefVariantType->VarType();
        GlbIParameterVariantType = new TIParameterVariantType;
        varIParameter = GlbIParameterVariantType->VarType();
    }
    catch (...) {
        FinalizeUq7Tools();
        throw;
    }
    // Variant arrays of unsigned 64-bit integers need nothing here: the
    // platform's arrays take them as element type already.
}

bool IsCustomCode(const Variant& V)
{
    return (V.VarType() & varTypeMask) >= varFirstCustom;
}

IscrExecute* HeldScrExecute(const Variant& V)
{
    return static_cast<IscrExecute*>(V.VPointer());
}

// The object that an object variant holds; nullptr for any other value.
TObject* HeldObject(const Variant& V)
{
    return VarIsObject(V) ? static_cast<TObject*>(V.VPointer()) : nullptr;
}

} // namespace

const TUnit UnitUq7Tools = {"uq7tools", &InitializeUq7Tools, &FinalizeUq7Tools};

void TMyCustomVariantType::CastTo(Variant& Dest, const Variant&, TVarType AVarType)
{
    switch (AVarType) {
    case varOleStr:
        Dest = Variant::FromOleStr(CustomVariantText);
        return;
    case varString:
        Dest = Variant::FromAnsiBytes(CustomVariantText);
        return;
    case varUString:
        Dest = Variant(CustomVariantText);
        return;
    default:
        RaiseCastError();
    }
}

void TObjectVariantType::CastToOle(Variant& Dest, const Variant& Source)
{
    auto* Object = static_cast<TObject*>(Source.VPointer());
    Dest = Variant::FromInterface(Supports<IDispatch>(Object), /*Dispatch=*/true);
}

bool TIscrExecuteVariantType::GetProperty(Variant& Dest, const Variant& V, std::string_view Name)
{
    IscrExecute* Intf = HeldScrExecute(V);
    if (!Intf)
        return false;
    Dest = Intf->scrGetProperty(nullptr, Name);
    return true;
}

bool TIscrExecuteVariantType::SetProperty(const Variant& V, std::string_view Name, const Variant& Value)
{
    IscrExecute* Intf = HeldScrExecute(V);
    if (!Intf)
        return false;
    Intf->scrSetProperty(nullptr, Name, Value);
    return true;
}

bool TIscrExecuteVariantType::DoFunction(Variant& Dest, const Variant& V, std::string_view Name,
                                         std::span<const Variant> Args)
{
    IscrExecute* Intf = HeldScrExecute(V);
    if (!Intf)
        return false;
    Dest = Intf->scrExecMethod(nullptr, Name, Args);
    return true;
}

bool VarIsObject(const Variant& V)
{
    return varObject != 0 && (V.VarType() & varTypeMask) == varObject;
}

bool VarIsRef(const Variant& V)
{
    return varRef != 0 && (V.VarType() & varTypeMask) == varRef;
}

void VarCopyByRef(Variant& Dest, const Variant& Source)
{
    if (!IsCustomCode(Source)) {
        if (IsCustomCode(Dest))
            Dest.ForgetCustom();
        Dest = Source;
        return;
    }
    // Read before clearing: Source may be Dest itself.
    const TVarType Type = Source.VarType();
    void* Data = Source.VPointer();
    Dest.Clear();
    Dest.SetCustom(Type, Data);
}

void VarAssignRefCounted(Variant& Dest, const Variant& Source)
{
    TObject* A = HeldObject(Source);
    TObject* B = HeldObject(Dest);
    if (A != B) {
        if (IInterface* Intf = Supports<IInterface>(A))
            Intf->_AddRef();
        if (IInterface* Intf = Supports<IInterface>(B))
            Intf->_Release();
    }
    VarCopyByRef(Dest, Source);
}

// ---------------------------------------------------------------- interfaced bases without counting

TdummyInterfacedObject::~TdummyInterfacedObject() = default;
TdummyInterfacedPersistent::~TdummyInterfacedPersistent() = default;
TdummyInterfacedStringList::~TdummyInterfacedStringList() = default;

// ---------------------------------------------------------------- sorted string lists

TSortedStringList::TSortedStringList()
{
    SetSorted(true);
    SetDuplicates(dupError);
}

void TSortedStringList::Remove(std::string_view S)
{
    int Index = 0;
    if (Find(S, Index))
        Delete(Index);
}

void TSortedStringList::Rename(std::string_view oldName, std::string_view newName)
{
    int Index = 0;
    if (!Find(oldName, Index))
        return;
    if (!Sorted()) {
        SetStrings(Index, newName);
        return;
    }
    // Refuse a duplicate before the entry leaves the list, so a refused
    // rename loses nothing.
    int Other = 0;
    if (Duplicates() == dupError && Find(newName, Other) && Other != Index)
        throw EStringListError("String list does not allow duplicates");
    // The object changes place with its entry: an owning list must not free it.
    TObject* AObject = Objects(Index);
    SetObjects(Index, nullptr);
    Delete(Index);
    AddObject(newName, AObject);
}

int TStringListCmpText::CompareStrings(std::string_view S1, std::string_view S2) const
{
    return CompareText(S1, S2);
}

// ---------------------------------------------------------------- TStack

TObject* TStack::Push(TObject* Item)
{
    Add(Item);
    return Item;
}

TObject* TStack::Pop()
{
    if (Count() == 0)
        return nullptr;
    auto* Item = static_cast<TObject*>(Last());
    Delete(Count() - 1);
    return Item;
}

TObject* TStack::Top() const
{
    return Count() == 0 ? nullptr : static_cast<TObject*>(First());
}

TObject* TStack::Bottom() const
{
    return Count() == 0 ? nullptr : static_cast<TObject*>(Last());
}

// ---------------------------------------------------------------- TVariantList

namespace {

[[noreturn]] void InvalidIndex(int Index)
{
    throw EListError("Invalid index " + std::to_string(Index));
}

} // namespace

TVariantList::~TVariantList()
{
    OnChange.Clear();
    OnChanging.Clear();
}

void TVariantList::Changed()
{
}

void TVariantList::Changing()
{
}

void TVariantList::CheckIndex(int Index) const
{
    if (Index < 0 || Index >= Count())
        InvalidIndex(Index);
}

void TVariantList::CheckUnsorted() const
{
    if (FSorted)
        throw EListError("Invalid operation in a sorted list");
}

void TVariantList::Grow()
{
    const int Cap = Capacity();
    const int Delta = Cap > 64 ? Cap / 4 : Cap > 8 ? 16 : 4;
    SetCapacity(Cap + Delta);
}

void TVariantList::SetCapacity(int Value)
{
    if (Value < Count())
        Value = Count();
    if (Value == Capacity())
        return;
    if (Value > Capacity()) {
        FList.reserve(static_cast<std::size_t>(Value));
        return;
    }
    std::vector<TVariantItem> Smaller;
    Smaller.reserve(static_cast<std::size_t>(Value));
    for (TVariantItem& Item : FList)
        Smaller.push_back(std::move(Item));
    FList.swap(Smaller);
}

void TVariantList::InsertItem(int Index, const Variant& V, TObject* AObject)
{
    Changing();
    if (Count() == Capacity())
        Grow();
    FList.insert(FList.begin() + Index, TVariantItem{V, AObject});
    Changed();
}

int TVariantList::Add(const Variant& V)
{
    int Index = Count();
    if (FSorted && Find(V, Index)) {
        switch (FDuplicates) {
        case dupIgnore:
            return -1;
        case dupError:
            throw EListError("Duplicate item in list");
        case dupAccept:
            break;
        }
    }
    InsertItem(Index, V, nullptr);
    return Index;
}

int TVariantList::AddObject(const Variant& V, TObject* iObject)
{
    const int Index = Add(V);
    if (Index >= 0)
        FList[static_cast<std::size_t>(Index)].FObject = iObject;
    return Index;
}

void TVariantList::Insert(int Index, const Variant& V)
{
    CheckUnsorted();
    if (Index < 0 || Index > Count())
        InvalidIndex(Index);
    InsertItem(Index, V, nullptr);
}

void TVariantList::Delete(int Index)
{
    CheckIndex(Index);
    FList.erase(FList.begin() + Index);
}

void TVariantList::Clear()
{
    if (FList.empty())
        return;
    std::vector<TVariantItem>().swap(FList);
}

void TVariantList::Exchange(int Index1, int Index2)
{
    CheckIndex(Index1);
    CheckIndex(Index2);
    std::swap(FList[static_cast<std::size_t>(Index1)], FList[static_cast<std::size_t>(Index2)]);
}

void TVariantList::MoveTo(int iNewIndex, int iOldIndex)
{
    if (iNewIndex < 0 || iNewIndex > Count())
        InvalidIndex(iNewIndex);
    CheckIndex(iOldIndex);
    // Everything that could refuse is checked before the pair leaves the
    // list, so a refused move loses nothing. The last place (either count)
    // appends; a sorted list takes no other.
    const int LastPlace = Count() - 1;
    if (FSorted && iNewIndex < LastPlace)
        CheckUnsorted();
    TVariantItem Item = std::move(FList[static_cast<std::size_t>(iOldIndex)]);
    FList.erase(FList.begin() + iOldIndex);
    int Index = iNewIndex < LastPlace ? iNewIndex : LastPlace;
    // A sorted list puts the pair back by value whatever the duplicates
    // policy: it was in the list already.
    if (FSorted)
        Find(Item.FVariant, Index);
    InsertItem(Index, Item.FVariant, Item.FObject);
}

bool TVariantList::Find(const Variant& V, int& Index)
{
    bool Result = false;
    int Lo = 0;
    int Hi = Count() - 1;
    while (Lo <= Hi) {
        const int I = (Lo + Hi) / 2;
        const int Order = Compare(FList[static_cast<std::size_t>(I)].FVariant, V);
        if (Order < 0) {
            Lo = I + 1;
            continue;
        }
        Hi = I - 1;
        if (Order == 0) {
            Result = true;
            // Any equal value will do, unless equal values may repeat: then
            // the search goes on to the first of them.
            if (FDuplicates != dupAccept)
                Lo = I;
        }
    }
    Index = Lo;
    return Result;
}

int TVariantList::IndexOf(const Variant& V)
{
    if (FSorted) {
        int Index = 0;
        return Find(V, Index) ? Index : -1;
    }
    for (int I = 0; I < Count(); ++I)
        if (FList[static_cast<std::size_t>(I)].FVariant == V)
            return I;
    return -1;
}

const Variant& TVariantList::Get(int Index) const
{
    CheckIndex(Index);
    return FList[static_cast<std::size_t>(Index)].FVariant;
}

void TVariantList::Put(int Index, const Variant& V)
{
    CheckUnsorted();
    CheckIndex(Index);
    FList[static_cast<std::size_t>(Index)].FVariant = V;
}

TObject* TVariantList::GetObject(int Index) const
{
    CheckIndex(Index);
    return FList[static_cast<std::size_t>(Index)].FObject;
}

void TVariantList::PutObject(int Index, TObject* AObject)
{
    CheckIndex(Index);
    FList[static_cast<std::size_t>(Index)].FObject = AObject;
}

void TVariantList::StartUpdate()
{
    fChangeCount = 0;
    Changing();
}

void TVariantList::Update(int Index, const Variant& V)
{
    CheckIndex(Index);
    Variant& Item = FList[static_cast<std::size_t>(Index)].FVariant;
    if (Item != V) {
        Item = V;
        ++fChangeCount;
    }
}

void TVariantList::EndUpdate()
{
    if (fChangeCount != 0)
        Sort();
    fChangeCount = 0;
    Changed();
}

int TVariantList::Compare(const Variant& V1, const Variant& V2)
{
    switch (VarCompareValue(V1, V2)) {
    case crLessThan:
        return -fOrderSign;
    case crGreaterThan:
        return fOrderSign;
    case crEqual:
        break;
    }
    return 0;
}

template <class TCompare>
void TVariantList::QuickSort(int L, int R, const TCompare& CompareItems)
{
    int I = 0;
    do {
        I = L;
        int J = R;
        int P = (L + R) / 2;
        do {
            // The bounds only matter for a comparison that is not an order
            // (one that never finds the pivot equal to itself).
            while (I < R && CompareItems(I, P) < 0)
                ++I;
            while (J > L && CompareItems(J, P) > 0)
                --J;
            if (I <= J) {
                if (I != J)
                    std::swap(FList[static_cast<std::size_t>(I)], FList[static_cast<std::size_t>(J)]);
                // The pivot is followed to wherever the exchange put it.
                if (P == I)
                    P = J;
                else if (P == J)
                    P = I;
                ++I;
                --J;
            }
        } while (I <= J);
        if (L < J)
            QuickSort(L, J, CompareItems);
        L = I;
    } while (I < R);
}

void TVariantList::Sort()
{
    if (Count() < 2)
        return;
    Changing();
    QuickSort(0, Count() - 1, [this](int A, int B) {
        return Compare(FList[static_cast<std::size_t>(A)].FVariant, FList[static_cast<std::size_t>(B)].FVariant);
    });
    Changed();
}

void TVariantList::CustomSort(const TListSortCompareObjectFunc& Compare)
{
    if (Count() < 2)
        return;
    Changing();
    QuickSort(0, Count() - 1, [this, &Compare](int A, int B) {
        return Compare(FList[static_cast<std::size_t>(A)].FObject, FList[static_cast<std::size_t>(B)].FObject);
    });
    Changed();
}

void TVariantList::SetSorted(bool Value)
{
    if (Value)
        Sort();
    FSorted = Value;
}

void TVariantList::SetSortDescendant(bool Value)
{
    if (Value == SortDescendant())
        return;
    fOrderSign = -fOrderSign;
    if (FSorted)
        Sort();
}

// ---------------------------------------------------------------- Text and file helpers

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
    return At == std::string_view::npos ? 0 : At + 1;
}

int SplitToList(std::string_view S, char32_t Sep, TStrings& Strings)
{
    return SplitString(S, Sep, Strings);
}

int HexDigitValue(char32_t Ch)
{
    if (Ch >= '0' && Ch <= '9')
        return static_cast<int>(Ch - '0');
    if (Ch >= 'A' && Ch <= 'F')
        return static_cast<int>(Ch - 'A' + 10);
    if (Ch >= 'a' && Ch <= 'f')
        return static_cast<int>(Ch - 'a' + 10);
    return 0;
}

std::string HexToBytes(std::string_view HexText)
{
    std::string Bytes;
    Bytes.reserve((HexText.size() + 1) / 2);
    for (std::size_t I = 0; I < HexText.size(); I += 2) {
        const int High = HexDigitValue(static_cast<unsigned char>(HexText[I]));
        const int Low = I + 1 < HexText.size() ? HexDigitValue(static_cast<unsigned char>(HexText[I + 1])) : 0;
        Bytes += static_cast<char>(High << 4 | Low);
    }
    return Bytes;
}

std::string BytesToHex(std::size_t Count, const void* Data)
{
    constexpr char Digits[] = "0123456789ABCDEF";
    const auto* Bytes = static_cast<const unsigned char*>(Data);
    std::string Hex;
    Hex.reserve(Count * 2);
    for (std::size_t I = 0; I < Count; ++I) {
        Hex += Digits[Bytes[I] >> 4];
        Hex += Digits[Bytes[I] & 15];
    }
    return Hex;
}

std::int64_t GetFileSizeByName(std::string_view FileName)
{
    struct stat Info;
    if (stat(std::string(FileName).c_str(), &Info) != 0)
        return -1;
    return Info.st_size;
}

namespace {

// An optional sign followed by at least one decimal digit; ten characters or
// more must also fit a 32-bit integer.
bool IsIntegerSuffix(std::string_view S, int& Value)
{
    std::size_t Start = !S.empty() && (S[0] == '+' || S[0] == '-') ? 1 : 0;
    if (Start == S.size())
        return false;
    for (std::size_t I = Start; I < S.size(); ++I)
        if (S[I] < '0' || S[I] > '9')
            return false;
    return TryStrToInt(S, Value);
}

} // namespace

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
    for (std::size_t Underscore = Stem.rfind('_'); Underscore != std::string_view::npos;
         Underscore = Stem.rfind('_')) {
        ++Count;
        int Value = 0;
        if (!IsIntegerSuffix(Stem.substr(Underscore + 1), Value))
            break;
        Total += Value;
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
    Settings.DateSeparator = FormatSettings().DateSeparator;
    return StrToDate(S, Settings);
}

bool IsSignOrDigit(char32_t Ch)
{
    return Ch == '+' || Ch == '-' || (Ch >= '0' && Ch <= '9');
}

// ---------------------------------------------------------------- ExtractRtfText

namespace {

// The escapes \'xx that the RTF writers of the product use for French letters.
constexpr std::string_view RtfLetterEscapes[] = {"e0", "e2", "e4", "e7", "e8", "e9", "ea", "eb",
                                                 "ee", "ef", "f4", "f6", "f9", "fb", "fc"};

class TRtfReader
{
public:
    explicit TRtfReader(std::string_view Text) : FText(Text) {}

    std::string Extract();

private:
    static constexpr char32_t None = 0xFFFFFFFF;

    bool AtEnd() const { return FPos >= FText.size(); }
    // The next character as is; None at the end.
    char32_t Next() { return AtEnd() ? None : NextCodePoint(FText, FPos); }
    // The next character that is not CR, LF or NUL; None at the end.
    char32_t NextText();
    // The same, without consuming it.
    char32_t PeekText();

    void Append(char32_t C)
    {
        if (FHiddenLevel == 1)
            AppendCodePoint(FResult, C);
    }
    void Text(char32_t C);
    void Escape(char32_t C);
    void ControlWord(char32_t First);
    void HexEscape();
    int Entity();

    std::string_view FText;
    std::size_t FPos = 0;
    std::string FResult;
    int FHiddenLevel = 0;
    int FPlainLevel = 0;
};

char32_t TRtfReader::NextText()
{
    for (;;) {
        const char32_t C = Next();
        if (C != '\r' && C != '\n' && C != 0)
            return C;
    }
}

char32_t TRtfReader::PeekText()
{
    const std::size_t Saved = FPos;
    const char32_t C = NextText();
    FPos = Saved;
    return C;
}

std::string TRtfReader::Extract()
{
    if (NextText() != '{')
        return std::string(FText);
    FHiddenLevel = 1;
    for (char32_t C = NextText(); C != None; C = NextText())
        Text(C);
    return std::move(FResult);
}

void TRtfReader::Text(char32_t C)
{
    switch (C) {
    case '\\':
        if (const char32_t N = NextText(); N != None)
            Escape(N);
        return;
    case '{':
        if (PeekText() == '\\')
            ++FHiddenLevel;
        else
            ++FPlainLevel;
        return;
    case '}':
        if (FPlainLevel > 0)
            --FPlainLevel;
        else
            --FHiddenLevel;
        return;
    case '&':
        Append(static_cast<char32_t>(Entity()));
        return;
    default:
        if (C >= ' ')
            Append(C);
    }
}

void TRtfReader::Escape(char32_t N)
{
    switch (N) {
    case '\\':
    case '{':
    case '}':
        Append(N);
        return;
    case '\'':
        HexEscape();
        return;
    case '&':
        if (const int Code = Entity(); Code == '\'')
            HexEscape();
        else
            Append(static_cast<char32_t>(Code));
        return;
    default:
        ControlWord(N);
    }
}

void TRtfReader::ControlWord(char32_t First)
{
    std::string Word;
    AppendCodePoint(Word, First);
    char32_t T = Next();
    for (; (T >= 'A' && T <= 'Z') || (T >= 'a' && T <= 'z') || (T >= '0' && T <= '9'); T = Next())
        Word += static_cast<char>(T);
    if (FHiddenLevel == 1) {
        if (Word == "par") {
            FResult += "\r\n";
        } else if (Word == "rquote") {
            FResult += '\'';
        } else if (Word == "fi") {
            while (T != None && IsSignOrDigit(T))
                T = Next();
        }
    }
    if (T != None && T != ' ')
        Text(T);
}

void TRtfReader::HexEscape()
{
    const char32_t High = Next();
    if (High == None)
        return;
    const char32_t Low = Next();
    for (std::string_view Pair : RtfLetterEscapes) {
        if (High == static_cast<unsigned char>(Pair[0]) && Low == static_cast<unsigned char>(Pair[1])) {
            Append(static_cast<char32_t>(HexDigitValue(High) << 4 | HexDigitValue(Low)));
            return;
        }
    }
    Append(High);
}

int TRtfReader::Entity()
{
    Next(); // the "#" after "&"
    std::string Digits;
    for (char32_t C = Next(); C >= '0' && C <= '9'; C = Next())
        Digits += static_cast<char>(C);
    if (Digits.empty())
        return 0;
    const int Value = StrToInt(Digits);
    return Value % 256;
}

} // namespace

std::string ExtractRtfText(std::string_view S)
{
    const std::size_t Start = S.find("{\\rtf");
    if (Start == std::string_view::npos)
        return std::string(S);
    return TRtfReader(S.substr(Start)).Extract();
}
