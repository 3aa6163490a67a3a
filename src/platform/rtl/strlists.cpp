/*
 * Keeps ordered lists of text items, each with an optional object, and converts them to and from
 * delimited text, name-value pairs, lines and files. The base class writes these conversions
 * against a few primitives such as Get, Insert and Delete; the vector-backed list supplies the
 * primitives along with sorting, duplicate handling and object ownership. Compound changes run
 * between BeginUpdate and EndUpdate, so listeners hear once at the start and once at the end. A
 * sorted list depends on its order for binary search, so inserting at a chosen place or replacing
 * text raises there.
 */
#include "strlists.h"

#include "encoding.h"
#include "streams.h"
#include "sysutils.h"
#include "ustring.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace {

// Runs Body between BeginUpdate and EndUpdate, also when it raises.
template <class F>
void Updating(TStrings& Strings, F&& Body)
{
    Strings.BeginUpdate();
    try {
        Body();
    } catch (...) {
        Strings.EndUpdate();
        throw;
    }
    // Outside the try, so that an exception from a change handler run by this call does not end
    // the update twice.
    Strings.EndUpdate();
}

bool IsBlank(char C)
{
    // Without the cast, bytes of 0x80 and up, as in UTF-8 text, would be negative where char is
    // signed and would count as blank.
    return static_cast<unsigned char>(C) <= ' ';
}

// An item of delimited text needs quotes when reading it back would not give
// it whole: it holds the quote, the delimiter or, unless Strict, a blank or
// control character.
bool NeedsQuotes(std::string_view S, char Delimiter, char Quote, bool Strict)
{
    return std::any_of(S.begin(), S.end(), [=](char C) {
        return C == Quote || C == Delimiter || C == '\0' || (!Strict && IsBlank(C));
    });
}

std::string DelimitedTextOf(const TStrings& List, char Delimiter, char Quote, bool Strict)
{
    const int Count = List.Count();
    // One empty item is written as a pair of quotes, since empty text reads back as no items at
    // all.
    if (Count == 1 && List.Strings(0).empty())
        return std::string(2, Quote);
    std::string Result;
    for (int I = 0; I < Count; ++I) {
        if (I > 0)
            Result += Delimiter;
        const std::string S = List.Strings(I);
        // With a comma and double quotes, the items a b and c give "a b",c or, when Strict, a b,c
        // without quotes.
        Result += NeedsQuotes(S, Delimiter, Quote, Strict) ? AnsiQuotedStr(S, Quote) : S;
    }
    return Result;
}

// The quoted text starting at Value[P] (the quote), its doubled quotes made
// single; P ends after the closing quote. An unclosed quote runs to the end.
std::string ExtractQuoted(std::string_view Value, std::size_t& P, char Quote)
{
    std::string S;
    ++P;
    // Given "a""b",c with P at the first quote, S becomes a"b and P ends on the comma.
    while (P < Value.size()) {
        if (Value[P] != Quote) {
            S += Value[P++];
            continue;
        }
        if (P + 1 < Value.size() && Value[P + 1] == Quote) {
            S += Quote;
            P += 2;
            continue;
        }
        ++P;
        break;
    }
    return S;
}

void SetDelimitedTextOf(TStrings& List, std::string_view Value, char Delimiter, char Quote, bool Strict)
{
    Updating(List, [&] {
        List.Clear();
        const std::size_t N = Value.size();
        std::size_t P = 0;
        const auto SkipBlanks = [&] {
            if (Strict)
                return;
            while (P < N && IsBlank(Value[P]))
                ++P;
        };
        SkipBlanks();
        // Each pass takes one item and then at most one delimiter. Unless Strict, blanks alone
        // also separate items, so a b gives two. With a comma as delimiter, a,,b gives a, an empty
        // item and b in either mode.
        while (P < N) {
            if (Value[P] == Quote) {
                List.Add(ExtractQuoted(Value, P, Quote));
            } else {
                const std::size_t Start = P;
                while (P < N && Value[P] != Delimiter && (Strict || !IsBlank(Value[P])))
                    ++P;
                List.Add(Value.substr(Start, P - Start));
            }
            SkipBlanks();
            if (P < N && Value[P] == Delimiter) {
                ++P;
                // A delimiter at the very end ends one more, empty, item.
                if (P == N)
                    List.Add("");
                SkipBlanks();
            }
        }
    });
}

} // namespace

// ---------------------------------------------------------------- TStrings

TStrings::~TStrings() = default;

void TStrings::IndexError(int Index)
{
    throw EStringListError("List index out of bounds (" + std::to_string(Index) + ")");
}

TObject* TStrings::GetObject(int) const
{
    return nullptr;
}

void TStrings::Put(int Index, std::string_view S)
{
    // Replaces by deleting and inserting, so the object is fetched first and put back with the new
    // text. TStringList has its own version that writes in place.
    Updating(*this, [&] {
        TObject* Object = GetObject(Index);
        Delete(Index);
        InsertObject(Index, S, Object);
    });
}

void TStrings::PutObject(int, TObject*) {}

void TStrings::SetUpdateState(bool) {}

int TStrings::Add(std::string_view S)
{
    const int Index = GetCount();
    Insert(Index, S);
    return Index;
}

int TStrings::AddObject(std::string_view S, TObject* AObject)
{
    const int Index = Add(S);
    PutObject(Index, AObject);
    return Index;
}

void TStrings::InsertObject(int Index, std::string_view S, TObject* AObject)
{
    Insert(Index, S);
    PutObject(Index, AObject);
}

void TStrings::Exchange(int Index1, int Index2)
{
    Updating(*this, [&] {
        const std::string S1 = Get(Index1);
        TObject* O1 = GetObject(Index1);
        Put(Index1, Get(Index2));
        PutObject(Index1, GetObject(Index2));
        Put(Index2, S1);
        PutObject(Index2, O1);
    });
}

void TStrings::Move(int CurIndex, int NewIndex)
{
    if (CurIndex == NewIndex)
        return;
    // Both indexes checked first, so a bad one loses no item.
    const int N = GetCount();
    if (CurIndex < 0 || CurIndex >= N)
        IndexError(CurIndex);
    if (NewIndex < 0 || NewIndex >= N)
        IndexError(NewIndex);
    Updating(*this, [&] {
        const std::string S = Get(CurIndex);
        TObject* Object = GetObject(CurIndex);
        // Detached first, so that an owning list does not free it.
        PutObject(CurIndex, nullptr);
        // NewIndex is the place after removal: moving index 1 to 3 in A B C D leaves A C D, and
        // inserting at 3 gives A C D B.
        Delete(CurIndex);
        InsertObject(NewIndex, S, Object);
    });
}

void TStrings::AddStrings(const TStrings& Strings)
{
    Updating(*this, [&] {
        // Counted once before adding, so a list added to itself does not chase its own growth.
        const int N = Strings.GetCount();
        for (int I = 0; I < N; ++I)
            AddObject(Strings.Get(I), Strings.GetObject(I));
    });
}

constinit const TClassInfo TStrings::ClassInfo = MakeClassInfo<TStrings>("TStrings", &TPersistent::ClassInfo);

namespace {

// TStringList's constructor takes a Boolean, which a pointer converts to:
// only the plain constructor may serve as the class's virtual constructor.
constexpr TClassInfo MakeStringListClassInfo()
{
    TClassInfo C = MakeClassInfo<TStringList>("TStringList", &TStrings::ClassInfo);
    C.NewComponent = nullptr;
    C.NewItem = nullptr;
    C.NewObject = &typinfo_detail::NewObject<TStringList>;
    return C;
}

} // namespace

constinit const TClassInfo TStringList::ClassInfo = MakeStringListClassInfo();

void TStrings::Assign(const TPersistent* Source)
{
    // A null Source, or one of another kind, fails the cast and goes to the inherited Assign.
    if (const auto* Strings = dynamic_cast<const TStrings*>(Source)) {
        Assign(*Strings);
        return;
    }
    TPersistent::Assign(Source);
}

void TStrings::Assign(const TStrings& Source)
{
    // Clear would otherwise empty the source before it is read.
    if (&Source == this)
        return;
    Updating(*this, [&] {
        Clear();
        FDelimiter = Source.FDelimiter;
        FQuoteChar = Source.FQuoteChar;
        FNameValueSeparator = Source.FNameValueSeparator;
        FStrictDelimiter = Source.FStrictDelimiter;
        AddStrings(Source);
    });
}

int TStrings::IndexOf(std::string_view S) const
{
    const int N = GetCount();
    for (int I = 0; I < N; ++I)
        if (CompareStrings(Get(I), S) == 0)
            return I;
    return -1;
}

int TStrings::IndexOfName(std::string_view Name) const
{
    const int N = GetCount();
    for (int I = 0; I < N; ++I) {
        const std::string S = Get(I);
        const std::size_t P = S.find(FNameValueSeparator);
        // Only the first separator counts, and an item without one never matches, not even for an
        // empty Name.
        if (P != std::string::npos && CompareStrings(std::string_view(S).substr(0, P), Name) == 0)
            return I;
    }
    return -1;
}

int TStrings::IndexOfObject(const TObject* AObject) const
{
    const int N = GetCount();
    for (int I = 0; I < N; ++I)
        if (GetObject(I) == AObject)
            return I;
    return -1;
}

std::string TStrings::Names(int Index) const
{
    const std::string S = Get(Index);
    const std::size_t P = S.find(FNameValueSeparator);
    return P == std::string::npos ? std::string() : S.substr(0, P);
}

std::string TStrings::Values(std::string_view Name) const
{
    const int Index = IndexOfName(Name);
    return Index < 0 ? std::string() : ValueFromIndex(Index);
}

void TStrings::SetValues(std::string_view Name, std::string_view Value)
{
    int Index = IndexOfName(Name);
    // An empty Value removes the item: with '=' as separator, setting a to 1 turns a=0 into a=1,
    // and setting it to nothing deletes the item.
    if (Value.empty()) {
        if (Index >= 0)
            Delete(Index);
        return;
    }
    if (Index < 0)
        Index = Add("");
    std::string S(Name);
    S += FNameValueSeparator;
    S += Value;
    Put(Index, S);
}

std::string TStrings::ValueFromIndex(int Index) const
{
    const std::string S = Get(Index);
    const std::size_t P = S.find(FNameValueSeparator);
    // The value may hold the separator itself: with '=', a=b=c gives b=c.
    return P == std::string::npos ? std::string() : S.substr(P + 1);
}

void TStrings::SetValueFromIndex(int Index, std::string_view Value)
{
    if (Value.empty()) {
        if (Index >= 0)
            Delete(Index);
        return;
    }
    if (Index < 0)
        Index = Add("");
    std::string S = Names(Index);
    S += FNameValueSeparator;
    S += Value;
    Put(Index, S);
}

std::string TStrings::DelimitedText() const
{
    return DelimitedTextOf(*this, FDelimiter, FQuoteChar, FStrictDelimiter);
}

void TStrings::SetDelimitedText(std::string_view Value)
{
    SetDelimitedTextOf(*this, Value, FDelimiter, FQuoteChar, FStrictDelimiter);
}

std::string TStrings::CommaText() const
{
    // The comma and double quote are fixed here, whatever FDelimiter and FQuoteChar say, but the
    // strict setting still applies.
    return DelimitedTextOf(*this, ',', '"', FStrictDelimiter);
}

void TStrings::SetCommaText(std::string_view Value)
{
    SetDelimitedTextOf(*this, Value, ',', '"', FStrictDelimiter);
}

std::string TStrings::Text() const
{
    std::string Result;
    const int N = GetCount();
    for (int I = 0; I < N; ++I) {
        Result += Get(I);
        // The last item gets a line end too, so a closing empty item survives SetText.
        Result += "\r\n";
    }
    return Result;
}

void TStrings::SetText(std::string_view Value)
{
    Updating(*this, [&] {
        Clear();
        const std::size_t N = Value.size();
        std::size_t P = 0;
        while (P < N) {
            const std::size_t Start = P;
            while (P < N && Value[P] != '\r' && Value[P] != '\n')
                ++P;
            Add(Value.substr(Start, P - Start));
            // Takes CR, LF or CR LF as one line end. Two lines parted by CR LF give two items,
            // with or without a final line end.
            if (P < N && Value[P] == '\r')
                ++P;
            if (P < N && Value[P] == '\n')
                ++P;
        }
    });
}

void TStrings::LoadFromStream(TStream& Stream, const TEncoding* AEncoding)
{
    const std::string Bytes = ReadToEnd(Stream);

    std::size_t PreambleLength = 0;
    const TEncoding* Used = AEncoding;
    // Without a given encoding, GetBufferEncoding may find one from the bytes and report the
    // preamble length; Default serves when it finds none.
    if (Used == nullptr) {
        Used = TEncoding::GetBufferEncoding(Bytes, PreambleLength);
        if (Used == nullptr)
            Used = &TEncoding::Default();
    } else {
        const std::string_view Preamble = Used->GetPreamble();
        if (!Preamble.empty() && std::string_view(Bytes).substr(0, Preamble.size()) == Preamble)
            PreambleLength = Preamble.size();
    }
    // Remembered so that SaveToStream uses the same encoding when given none. Only the pointer is
    // kept, so an encoding passed in has to outlive its use by this list.
    FEncoding = Used;
    SetText(Used->GetString(std::string_view(Bytes).substr(PreambleLength)));
}

void TStrings::LoadFromFile(std::string_view FileName, const TEncoding* AEncoding)
{
    TFileStream Stream(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(Stream, AEncoding);
}

void TStrings::SaveToStream(TStream& Stream, const TEncoding* AEncoding) const
{
    // The argument comes first, then the encoding remembered from a load, then Default.
    const TEncoding* Used = AEncoding != nullptr ? AEncoding : FEncoding;
    if (Used == nullptr)
        Used = &TEncoding::Default();
    if (FWriteBOM) {
        const std::string_view Preamble = Used->GetPreamble();
        Stream.WriteBuffer(Preamble.data(), Preamble.size());
    }
    const std::string Bytes = Used->GetBytes(Text());
    Stream.WriteBuffer(Bytes.data(), Bytes.size());
}

void TStrings::SaveToFile(std::string_view FileName, const TEncoding* AEncoding) const
{
    TFileStream Stream(FileName, fmCreate);
    SaveToStream(Stream, AEncoding);
}

void TStrings::BeginUpdate()
{
    // Called before the count rises, since TStringList::Changing stays silent while an update is
    // open.
    if (FUpdateCount == 0)
        SetUpdateState(true);
    ++FUpdateCount;
}

void TStrings::EndUpdate()
{
    if (FUpdateCount == 0)
        return;
    // Lowered first, so that the final Changed sees a count of 0 and fires. Inner pairs only move
    // the count: two nested updates announce one change.
    --FUpdateCount;
    if (FUpdateCount == 0)
        SetUpdateState(false);
}

int TStrings::CompareStrings(std::string_view S1, std::string_view S2) const
{
    return AnsiCompareText(S1, S2);
}

// ---------------------------------------------------------------- TStringList

TStringList::~TStringList()
{
    // The handlers go first, so that nothing an object's destructor does reaches a listener of a
    // dying list.
    OnChange = nullptr;
    OnChanging = nullptr;
    if (!FOwnsObjects)
        return;
    // Each slot is emptied before its object goes, so a destructor that looks at the list finds
    // null there and not a freed pointer.
    for (TStringItem& Item : FList)
        delete std::exchange(Item.FObject, nullptr);
}

void TStringList::CheckIndex(int Index) const
{
    if (Index < 0 || Index >= GetCount())
        IndexError(Index);
}

std::string TStringList::Get(int Index) const
{
    CheckIndex(Index);
    return FList[static_cast<std::size_t>(Index)].FString;
}

TObject* TStringList::GetObject(int Index) const
{
    CheckIndex(Index);
    return FList[static_cast<std::size_t>(Index)].FObject;
}

void TStringList::Put(int Index, std::string_view S)
{
    if (FSorted)
        throw EStringListError("Operation not allowed on sorted list");
    CheckIndex(Index);
    Changing();
    FList[static_cast<std::size_t>(Index)].FString = S;
    Changed();
}

void TStringList::PutObject(int Index, TObject* AObject)
{
    CheckIndex(Index);
    Changing();
    // The old object is not freed, even by an owning list; TStrings::Move relies on this to detach
    // one. A sorted list allows the change, as objects play no part in its order.
    FList[static_cast<std::size_t>(Index)].FObject = AObject;
    Changed();
}

void TStringList::SetUpdateState(bool Updating)
{
    if (Updating)
        Changing();
    else
        Changed();
}

void TStringList::Changed()
{
    if (UpdateCount() == 0 && OnChange)
        OnChange(this);
}

void TStringList::Changing()
{
    if (UpdateCount() == 0 && OnChanging)
        OnChanging(this);
}

// Does no checks of its own: Index must lie between 0 and the count, where the count itself
// appends.
void TStringList::InsertItem(int Index, std::string_view S, TObject* AObject)
{
    Changing();
    FList.insert(FList.begin() + Index, TStringItem{std::string(S), AObject});
    Changed();
}

int TStringList::Add(std::string_view S)
{
    return AddObject(S, nullptr);
}

int TStringList::AddObject(std::string_view S, TObject* AObject)
{
    int Index = GetCount();
    // Find sets Index even when it fails, to the place that keeps the order. An unsorted list
    // skips the test, so it appends and takes duplicates whatever FDuplicates says.
    if (FSorted && Find(S, Index)) {
        switch (FDuplicates) {
        case dupIgnore:
            return Index;
        case dupError:
            throw EStringListError("String list does not allow duplicates");
        case dupAccept:
            break;
        }
    }
    InsertItem(Index, S, AObject);
    return Index;
}

void TStringList::Insert(int Index, std::string_view S)
{
    if (FSorted)
        throw EStringListError("Operation not allowed on sorted list");
    if (Index < 0 || Index > GetCount())
        IndexError(Index);
    InsertItem(Index, S, nullptr);
}

void TStringList::Delete(int Index)
{
    CheckIndex(Index);
    Changing();
    TObject* Object = FList[static_cast<std::size_t>(Index)].FObject;
    // Taken out before the object is destroyed, so its destructor sees the list without this item.
    FList.erase(FList.begin() + Index);
    if (FOwnsObjects)
        delete Object;
    Changed();
}

void TStringList::Clear()
{
    if (FList.empty())
        return;
    Changing();
    // Out of the list before any object goes, as a destructor may look at it.
    std::vector<TStringItem> Old;
    Old.swap(FList);
    if (FOwnsObjects) {
        for (TStringItem& Item : Old)
            delete std::exchange(Item.FObject, nullptr);
    }
    Changed();
}

void TStringList::Exchange(int Index1, int Index2)
{
    CheckIndex(Index1);
    CheckIndex(Index2);
    Changing();
    std::swap(FList[static_cast<std::size_t>(Index1)], FList[static_cast<std::size_t>(Index2)]);
    Changed();
}

// Binary search that needs the list in CompareStrings order; on a miss, Index is where S would
// have to be inserted. In a, c, c, e a search for c ends at 1, the first match, and a search for d
// ends at 3 with false.
bool TStringList::Find(std::string_view S, int& Index) const
{
    // The first item not before S.
    int Lo = 0;
    int Hi = GetCount();
    while (Lo < Hi) {
        const int Mid = Lo + (Hi - Lo) / 2;
        if (CompareStrings(FList[static_cast<std::size_t>(Mid)].FString, S) < 0)
            Lo = Mid + 1;
        else
            Hi = Mid;
    }
    Index = Lo;
    return Lo < GetCount() && CompareStrings(FList[static_cast<std::size_t>(Lo)].FString, S) == 0;
}

int TStringList::IndexOf(std::string_view S) const
{
    int Index = -1;
    if (FSorted)
        return Find(S, Index) ? Index : -1;
    const auto It = std::find_if(FList.begin(), FList.end(),
                                 [&](const TStringItem& Item) { return CompareStrings(Item.FString, S) == 0; });
    return It == FList.end() ? -1 : static_cast<int>(It - FList.begin());
}

int TStringList::IndexOfName(std::string_view Name) const
{
    const char Separator = NameValueSeparator();
    // Goes through the items one by one even in a sorted list, and reads the texts in place
    // without the copies that Get makes.
    const auto It = std::find_if(FList.begin(), FList.end(), [&](const TStringItem& Item) {
        const std::size_t P = Item.FString.find(Separator);
        return P != std::string::npos && CompareStrings(std::string_view(Item.FString).substr(0, P), Name) == 0;
    });
    return It == FList.end() ? -1 : static_cast<int>(It - FList.begin());
}

void TStringList::Sort()
{
    CustomSort([](TStringList& List, int Index1, int Index2) {
        return List.CompareStrings(List.FList[static_cast<std::size_t>(Index1)].FString,
                                   List.FList[static_cast<std::size_t>(Index2)].FString);
    });
}

void TStringList::CustomSort(const TStringListSortCompare& Compare)
{
    if (FSorted || FList.size() < 2)
        return;
    Changing();
    // The comparison sees the list unchanged, by index; the new order is
    // applied once it is known.
    std::vector<int> Order(FList.size());
    std::iota(Order.begin(), Order.end(), 0);
    // Order holds old indexes: c, a, b gives 1, 2, 0. The sort is stable, so items that compare
    // equal keep their order, and a Compare that raises here leaves FList as it was.
    std::stable_sort(Order.begin(), Order.end(), [&](int A, int B) { return Compare(*this, A, B) < 0; });
    std::vector<TStringItem> Sorted;
    Sorted.reserve(FList.size());
    for (const int I : Order)
        Sorted.push_back(std::move(FList[static_cast<std::size_t>(I)]));
    FList.swap(Sorted);
    Changed();
}

void TStringList::SetSorted(bool Value)
{
    if (Value == FSorted)
        return;
    // Sorts while FSorted is still false, because CustomSort does nothing once it is set. Turning
    // the flag off keeps the present order.
    if (Value)
        Sort();
    FSorted = Value;
}

void TStringList::SetCaseSensitive(bool Value)
{
    if (Value == FCaseSensitive)
        return;
    FCaseSensitive = Value;
    if (!FSorted)
        return;
    // A new case rule can change the order. SetSorted returns at once when its value is unchanged,
    // so the flag is dropped first to force a sort under the rule set above.
    FSorted = false;
    SetSorted(true);
}

int TStringList::CompareStrings(std::string_view S1, std::string_view S2) const
{
    // Search, name lookup, sorting and duplicate tests in this class all come through here, so
    // they agree on what is equal.
    return FCaseSensitive ? AnsiCompareStr(S1, S2) : AnsiCompareText(S1, S2);
}
