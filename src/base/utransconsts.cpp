/*
 * Keeps small tables of texts, one column per language, and reads them back in the active
 * language. Initialize registers a table and makes its first column from the French texts;
 * TranslateConsts then adds a column for a further language through AddLanguage and LoadValues.
 * Values are written through SetCurrentValues, which targets the column at FCurrentIndex, so that
 * index has to be set before LoadValues runs. Filling takes the tables' write lock and
 * GetTranslated the read lock.
 */
#include "utransconsts.h"

#include "uq7cst.h"
#include "utranslate.h"

namespace {

constexpr std::int32_t FrenchLCID = 1036;

// The write lock of the tables for a scope.
class TConstsWrite
{
public:
    TConstsWrite() { ConstsBeginWrite(); }
    ~TConstsWrite() { ConstsEndWrite(); }
    TConstsWrite(const TConstsWrite&) = delete;
    TConstsWrite& operator=(const TConstsWrite&) = delete;
};

class TConstsRead
{
public:
    TConstsRead() { ConstsBeginRead(); }
    ~TConstsRead() { ConstsEndRead(); }
    TConstsRead(const TConstsRead&) = delete;
    TConstsRead& operator=(const TConstsRead&) = delete;
};

} // namespace

// ---------------------------------------------------------------- TIndexedStringList

TIndexedStringList::TIndexedStringList() : FList(std::make_unique<TStringList>()) {}

TIndexedStringList::~TIndexedStringList()
{
    Clear();
}

void TIndexedStringList::Initialize() {}

void TIndexedStringList::Clear()
{
    // The list holds plain pointers to the columns, so they are deleted before the entries that
    // lead to them are cleared.
    for (int I = 0; I < FList->Count(); ++I)
        delete FList->Objects(I);
    FList->Clear();
}

int TIndexedStringList::IndexOf(std::int32_t Key) const
{
    // Keys are stored as decimal text, so 1036 is found by comparing with "1036".
    std::string Text = std::to_string(Key);
    for (int I = 0; I < FList->Count(); ++I)
        if (FList->Strings(I) == Text)
            return I;
    return -1;
}

TStrings* TIndexedStringList::AddValue(std::int32_t Key)
{
    if (TStrings* Column = GetItemByValue(Key))
        return Column;
    // The columns of a table hold the same positions; the string list keeps
    // no capacity of its own to copy, so the new column simply grows.
    auto* Column = new TStringList;
    FList->AddObject(std::to_string(Key), Column);
    return Column;
}

void TIndexedStringList::Delete(int Index)
{
    if (Index < 0 || Index >= FList->Count())
        return;
    delete FList->Objects(Index);
    FList->Delete(Index);
}

TStrings* TIndexedStringList::GetItem(int Index) const
{
    if (Index < 0 || Index >= FList->Count())
        return nullptr;
    return static_cast<TStrings*>(FList->Objects(Index));
}

TStrings* TIndexedStringList::GetItemByValue(std::int32_t Key) const
{
    return GetItem(IndexOf(Key));
}

std::string TIndexedStringList::GetValue(int idx, int idy) const
{
    TStrings* Column = GetItem(idx);
    if (!Column || idy < 0 || idy >= Column->Count())
        return {};
    return Column->Strings(idy);
}

void TIndexedStringList::SetValue(int idx, int idy, std::string_view Text)
{
    TStrings* Column = GetItem(idx);
    if (!Column || idy < 0)
        return;
    if (idy < Column->Count()) {
        Column->SetStrings(idy, Text);
        return;
    }
    // With one text in the column and idy 3, two empty texts fill positions 1 and 2 and Text lands
    // at 3.
    while (Column->Count() < idy)
        Column->Add("");
    Column->Add(Text);
}

// ---------------------------------------------------------------- TTranslatedConsts

TTranslatedConsts::~TTranslatedConsts()
{
    if (GlbTranslateDictionaries)
        GlbTranslateDictionaries->UnregisterConsts(this);
}

void TTranslatedConsts::Initialize()
{
    FCurrentIndex = -1;
    if (GlbTranslateDictionaries)
        GlbTranslateDictionaries->RegisterConsts(this);
    // The French column holds the constants as written.
    bool WasSuspended = GlbTranslationSuspended;
    // While suspended, TranslateString returns its argument unchanged. The earlier state is put
    // back on both paths, so a caller that had already suspended translation stays suspended.
    GlbTranslationSuspended = true;
    try {
        TranslateConsts(FrenchLCID);
    }
    catch (...) {
        GlbTranslationSuspended = WasSuspended;
        throw;
    }
    GlbTranslationSuspended = WasSuspended;
    // Read after the suspension is put back, since the active language counts as French while it
    // lasts.
    std::int32_t Active = GetActiveLanguage();
    if (!IsNativeLanguage(Active))
        TranslateConsts(Active);
}

void TTranslatedConsts::LoadValues() {}

int TTranslatedConsts::AddLanguage(std::int32_t LCID)
{
    if (LCID <= 0)
        LCID = FrenchLCID;
    // -1 tells TranslateConsts that the column exists, so a language is not filled twice.
    if (IndexOf(LCID) >= 0)
        return -1;
    AddValue(LCID);
    return IndexOf(LCID);
}

TStrings* TTranslatedConsts::GetLanguageValues(std::int32_t LCID)
{
    if (LCID <= 0)
        LCID = FrenchLCID;
    return AddValue(LCID);
}

void TTranslatedConsts::TranslateConsts(std::int32_t LCID)
{
    TConstsWrite Lock;
    FCurrentIndex = AddLanguage(LCID);
    if (FCurrentIndex >= 0)
        LoadValues();
}

std::string TTranslatedConsts::GetTranslated(int idy) const
{
    std::int32_t LCID = GetActiveLanguage();
    if (IsNativeLanguage(LCID))
        LCID = FrenchLCID;
    TConstsRead Lock;
    int idx = IndexOf(LCID);
    return GetValue(idx < 0 ? 0 : idx, idy);
}

std::string TTranslatedConsts::GetNativeValues(int idy) const
{
    int idx = IndexOf(FrenchLCID);
    return GetValue(idx < 0 ? 0 : idx, idy);
}

void TTranslatedConsts::UnloadLanguage(std::int32_t LCID)
{
    if (IsNativeLanguage(LCID))
        return;
    int idx = IndexOf(LCID);
    // Position 0 is kept because GetTranslated and GetNativeValues fall back to it.
    if (idx > 0)
        Delete(idx);
}

// ---------------------------------------------------------------- TEnumConsts

void TEnumConsts::Initialize()
{
    // The inherited Initialize is not run: the manager keeps these tables in a list of their own,
    // and there is no French text yet to translate.
    FCurrentIndex = -1;
    GlbTranslationSuspended = false;
}

void TEnumConsts::AddNativeValue(std::string_view Text)
{
    GetLanguageValues(FrenchLCID)->Add(Text);
}

void TEnumConsts::LoadValues()
{
    int idx = IndexOf(FrenchLCID);
    TStrings* French = GetItem(idx < 0 ? 0 : idx);
    if (!French)
        return;
    // Texts are carried over by position, so a value keeps the same idy in each language; an empty
    // French column writes nothing.
    for (int I = 0; I < French->Count(); ++I)
        SetCurrentValues(I, TranslateString(GetNativeValues(I)));
}
