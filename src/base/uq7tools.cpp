#include "uq7tools.h"

#include "iso8601.h"
#include "ureldate.h"
#include "ustrhlp.h"
#include "ustrtocurr.h"

#include "datetime.h"
#include "fileutil.h"
#include "fmtsettings.h"
#include "format.h"
#include "sysutils.h"
#include "ustring.h"

#include <charconv>
#include <cmath>
#include <cstdint>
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

// ---------------------------------------------------------------- variant and text conversions

TFormatSettingsHook GlbFormatSettingsHook = nullptr;

namespace {

enum class TValueKind { Integer, Currency, Float, Date, String, Boolean, Custom, Other };

TValueKind KindOf(const Variant& V)
{
    if (V.IsCustom())
        return TValueKind::Custom;
    switch (V.VarType()) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varUInt64:
        return TValueKind::Integer;
    case varCurrency:
        return TValueKind::Currency;
    case varSingle:
    case varDouble:
        return TValueKind::Float;
    case varDate:
        return TValueKind::Date;
    case varOleStr:
    case varString:
    case varUString:
        return TValueKind::String;
    case varBoolean:
        return TValueKind::Boolean;
    default:
        return TValueKind::Other;
    }
}

TFormatSettings DotFormat()
{
    TFormatSettings Settings;
    Settings.DecimalSeparator = U'.';
    return Settings;
}

std::uint32_t ReferenceBits(const Variant& V)
{
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(V.VPointer()));
}

std::string IntegerText(const Variant& V)
{
    if (V.VarType() == varUInt64)
        return std::to_string(V.AsUInt64());
    return std::to_string(V.AsInt64());
}

std::int32_t Low32(std::int64_t Value)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(Value));
}

std::int64_t RoundHalfEven(Currency Value)
{
    std::int64_t Whole = Value.Value / Currency::Scale;
    const std::int64_t Rest = Value.Value % Currency::Scale;
    const std::int64_t Half = Currency::Scale / 2;
    const std::int64_t Magnitude = Rest < 0 ? -Rest : Rest;
    if (Magnitude > Half || (Magnitude == Half && Whole % 2 != 0))
        Whole += Rest < 0 ? -1 : 1;
    return Whole;
}

std::int64_t RoundHalfEven(double Value)
{
    const double Rounded = std::nearbyint(Value);
    // 2^63 is the first double beyond the 64-bit range.
    if (!(Rounded >= -9223372036854775808.0 && Rounded < 9223372036854775808.0))
        throw EInvalidOp("Invalid floating point operation");
    return static_cast<std::int64_t>(Rounded);
}

[[noreturn]] void RaiseNotInteger(std::string_view Text)
{
    throw EConvertError("'" + std::string(Text) + "' is not a valid integer value");
}

// Integer texts as the platform reads them, over the whole unsigned range.
std::uint64_t StrToUInt64(std::string_view Text)
{
    std::string_view S = Text;
    while (!S.empty() && S.front() == ' ')
        S.remove_prefix(1);
    const bool Hex = !S.empty() && (S[0] == '$' || S[0] == 'x' || S[0] == 'X' || S.starts_with("0x") ||
                                    S.starts_with("0X"));
    if (Hex) {
        // The digits give the value's bits.
        std::int64_t Bits = 0;
        if (!TryStrToInt64(S, Bits))
            RaiseNotInteger(Text);
        return static_cast<std::uint64_t>(Bits);
    }
    if (!S.empty() && S[0] == '+')
        S.remove_prefix(1);
    std::uint64_t Value = 0;
    const auto [End, Error] = std::from_chars(S.data(), S.data() + S.size(), Value);
    if (S.empty() || S[0] < '0' || S[0] > '9' || Error != std::errc() || End != S.data() + S.size())
        RaiseNotInteger(Text);
    return Value;
}

bool TextMeansTrue(std::string_view Text)
{
    return Text == "1" || Text == "O" || Text == "Y" || UpperCase(Text) == "TRUE" || UpperCase(Text) == "YES" ||
           UpperCase(Text) == "OUI";
}

} // namespace

bool VarIsInt64(const Variant& V)
{
    return V.VarType() == varInt64;
}

bool VarIsOrdinalNotBoolean(const Variant& V, bool ExcludeBoolean)
{
    const TValueKind Kind = KindOf(V);
    return Kind == TValueKind::Integer || (Kind == TValueKind::Boolean && !ExcludeBoolean);
}

bool VarIsCurrency(const Variant& V)
{
    return V.VarType() == varCurrency;
}

bool VarIsDate(const Variant& V)
{
    return V.VarType() == varDate;
}

bool VarIsBoolean(const Variant& V)
{
    return V.VarType() == varBoolean;
}

bool IsStringVarType(TVarType Code)
{
    return Code == varOleStr || Code == varString || Code == varUString;
}

std::string VariantToString(const Variant& V, bool BoolAsWords)
{
    switch (KindOf(V)) {
    case TValueKind::Integer:
        return IntegerText(V);
    case TValueKind::Currency:
        return CurrToStrDot(V.AsCurrency());
    case TValueKind::Float:
        return FloatToStrDot(V.AsDouble());
    case TValueKind::Date: {
        const double Value = V.AsDate();
        if (Value != std::trunc(Value))
            return DateTimeToStr(Value, FormatSettings());
        return DateToStr(Value, FormatSettings());
    }
    case TValueKind::String:
        return V.AsString();
    case TValueKind::Boolean:
        if (BoolAsWords)
            return V.AsBoolean() ? "True" : "False";
        return V.AsBoolean() ? "O" : "N";
    case TValueKind::Custom:
        return Format("%x", {ReferenceBits(V)});
    case TValueKind::Other:
        break;
    }
    return {};
}

std::int32_t VariantToInteger(const Variant& V)
{
    switch (KindOf(V)) {
    case TValueKind::Integer:
        return Low32(V.VarType() == varUInt64 ? static_cast<std::int64_t>(V.AsUInt64()) : V.AsInt64());
    case TValueKind::Currency:
        return Low32(RoundHalfEven(V.AsCurrency()));
    case TValueKind::Float:
        return Low32(RoundHalfEven(V.AsDouble()));
    case TValueKind::Date:
        return Low32(static_cast<std::int64_t>(std::trunc(V.AsDate())));
    case TValueKind::String:
        return StrToIntDef(V.AsString(), 0);
    case TValueKind::Boolean:
        return V.AsBoolean() ? 1 : 0;
    case TValueKind::Custom:
        return static_cast<std::int32_t>(ReferenceBits(V));
    case TValueKind::Other:
        break;
    }
    return 0;
}

double VariantToFloat(const Variant& V)
{
    switch (KindOf(V)) {
    case TValueKind::Integer:
        return V.VarType() == varUInt64 ? static_cast<double>(V.AsUInt64()) : static_cast<double>(V.AsInt64());
    case TValueKind::Currency:
        return V.AsCurrency().ToDouble();
    case TValueKind::Float:
        return V.AsDouble();
    case TValueKind::Date:
        return V.AsDate();
    case TValueKind::String: {
        const std::string Text = V.AsString();
        if (IsFloatText(Text))
            return StrToFloat(Text, FormatSettings());
        if (Text.empty())
            return 0;
        try {
            return StrToDateTimeEx(Text);
        } catch (const Exception&) {
            return 0;
        }
    }
    default:
        return 0;
    }
}

bool VariantToBoolean(const Variant& V)
{
    switch (KindOf(V)) {
    case TValueKind::Integer:
        return V.VarType() == varUInt64 ? V.AsUInt64() != 0 : V.AsInt64() != 0;
    case TValueKind::Currency:
        return V.AsCurrency().Value != 0;
    case TValueKind::Float:
        return V.AsDouble() != 0;
    case TValueKind::String: {
        const std::string Text = V.AsString();
        return (!Text.empty() && (Text[0] == 'O' || Text[0] == 'Y')) || UpperCase(Text) == "TRUE" || Text == "1";
    }
    case TValueKind::Boolean:
        return V.AsBoolean();
    default:
        return false;
    }
}

std::string SerializeVariant(const Variant& V)
{
    switch (KindOf(V)) {
    case TValueKind::Integer:
        return IntegerText(V);
    case TValueKind::Currency:
        return FloatToStrDot(V.AsCurrency().ToDouble());
    case TValueKind::Float:
        return FloatToStrDot(V.AsDouble());
    case TValueKind::Date: {
        const double Value = V.AsDate();
        return DateToISO8601(Value) + "T" + TimeToISO8601(Value, /*WithMs=*/true);
    }
    case TValueKind::String:
        return V.AsString();
    case TValueKind::Boolean:
        return V.AsBoolean() ? "true" : "false";
    case TValueKind::Custom:
        return Format("%x", {ReferenceBits(V)});
    case TValueKind::Other:
        break;
    }
    return {};
}

Variant UnserializeVariant(TVarType VarType, std::string_view Text)
{
    if (IsStringVarType(VarType))
        return Variant(Text);
    switch (VarType) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
        return Variant(StrToInt(Text));
    case varInt64:
        return Variant(static_cast<long long>(StrToInt64(Text)));
    case varUInt64:
        return Variant(static_cast<unsigned long long>(StrToUInt64(Text)));
    case varSingle:
    case varDouble:
        return Variant(StrToFloatDot(Text));
    case varCurrency:
        return Variant(StrToCurrDot(Text));
    case varDate:
        return Variant::FromDate(Text.empty() ? 0 : ISO8601ToDateTime(Text));
    case varBoolean:
        return Variant(TextMeansTrue(Text));
    default:
        return Variant(static_cast<unsigned char>(0));
    }
}

std::string FloatToStrDot(double Value)
{
    return FloatToStr(Value, DotFormat());
}

std::string CurrToStrDot(Currency Value)
{
    return CurrToStr(Value, DotFormat());
}

double StrToFloatDot(std::string_view S)
{
    double Value = 0;
    return TryStrToFloat(S, Value, DotFormat()) ? Value : 0;
}

Currency StrToCurrDot(std::string_view S)
{
    Currency Value;
    return TextToCurrExact(S, Value, DotFormat()) ? Value : Currency();
}

bool IsIntegerText(std::string_view S)
{
    if (S.empty())
        return false;
    const std::size_t First = S[0] == '+' || S[0] == '-' ? 1 : 0;
    if (First == S.size())
        return false;
    for (std::size_t I = First; I < S.size(); ++I) {
        if (S[I] < '0' || S[I] > '9')
            return false;
    }
    int Value = 0;
    return S.size() < 10 || TryStrToInt(S, Value);
}

bool IsFloatText(std::string_view S)
{
    TFormatSettings Settings = FormatSettings();
    if (GlbFormatSettingsHook != nullptr)
        GlbFormatSettingsHook(Settings);

    std::size_t Mark = S.find('e');
    if (Mark == std::string_view::npos)
        Mark = S.find('E');
    const std::string_view Mantissa = S.substr(0, Mark);
    if (Mark != std::string_view::npos && !IsIntegerText(S.substr(Mark + 1)))
        return false;
    if (Mantissa.empty())
        return false;

    const auto IsThousands = [&Settings](char32_t C) {
        return Settings.ThousandSeparator != 0 && C == Settings.ThousandSeparator;
    };
    std::size_t Pos = 0;
    if (Mantissa[0] == '+' || Mantissa[0] == '-') {
        ++Pos;
        if (Pos == Mantissa.size())
            return false;
        std::size_t Next = Pos;
        const char32_t C = NextCodePoint(Mantissa, Next);
        if (IsThousands(C) || C == U' ') {
            Pos = Next;
            if (Pos == Mantissa.size())
                return false;
        }
    }
    bool HasDigit = false;
    while (Pos < Mantissa.size()) {
        const char32_t C = NextCodePoint(Mantissa, Pos);
        if (C >= U'0' && C <= U'9') {
            HasDigit = true;
            continue;
        }
        const bool Separator = C == U'.' || C == U',' || C == U' ' || IsThousands(C) ||
                               (Settings.DecimalSeparator != 0 && C == Settings.DecimalSeparator);
        if (!Separator)
            return false;
    }
    return HasDigit;
}

std::int32_t StrToIntDefault(std::string_view S, std::int32_t Default)
{
    return StrToIntDef(S, Default);
}

std::string SetToText(const TTypeInfo* SetTypeInfo, std::uint64_t SetData, bool Brackets)
{
    if (SetTypeInfo == nullptr)
        return {};
    if (SetTypeInfo->Kind != tkSet || SetTypeInfo->CompType == nullptr)
        throw Exception(Format("Le type %s n'est pas a set type", {SetTypeInfo->Name}));
    const TTypeInfo& Element = *SetTypeInfo->CompType;
    std::string Text;
    for (std::int64_t Ordinal = Element.MinValue; Ordinal <= Element.MaxValue && Ordinal < 64; ++Ordinal) {
        if (Ordinal < 0 || (SetData & (std::uint64_t(1) << Ordinal)) == 0)
            continue;
        if (!Text.empty())
            Text += ',';
        Text += GetEnumName(Element, Ordinal);
    }
    return Brackets ? "[" + Text + "]" : Text;
}

void TextToSet(const TTypeInfo* SetTypeInfo, std::string_view Text, std::uint64_t& SetData)
{
    if (SetTypeInfo == nullptr)
        throw Exception("Le type n'est pas defini.");
    if (SetTypeInfo->Kind != tkSet || SetTypeInfo->CompType == nullptr)
        throw Exception(Format("Le type %s n'est pas un type \"set\"", {SetTypeInfo->Name}));
    const TTypeInfo& Element = *SetTypeInfo->CompType;
    SetData = 0;
    std::size_t Pos = 0;
    while (Pos < Text.size() && (Text[Pos] == ' ' || Text[Pos] == '['))
        ++Pos;
    const auto IsSeparator = [](char C) { return C == ' ' || C == ',' || C == ']'; };
    while (Pos < Text.size()) {
        while (Pos < Text.size() && IsSeparator(Text[Pos]))
            ++Pos;
        const std::size_t Start = Pos;
        while (Pos < Text.size() && !IsSeparator(Text[Pos]))
            ++Pos;
        if (Pos == Start)
            continue;
        const std::int64_t Ordinal = GetEnumValue(Element, Text.substr(Start, Pos - Start));
        if (Ordinal >= 0 && Ordinal < 64)
            SetData |= std::uint64_t(1) << Ordinal;
    }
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
