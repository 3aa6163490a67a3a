#include "uq7tools.h"

#include "sysutils.h"
#include "ustring.h"

#include <string>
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
