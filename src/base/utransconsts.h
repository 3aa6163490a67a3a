#pragma once

// Translated constant tables: small tables of fixed French texts that keep
// one column of values per language. The French column is filled when the
// table is made; a language's column the first time the tables are brought
// to that language, each value passing through TranslateString. Reading a
// value takes the active language's column, else the French one. The tables
// register with GlbTranslateDictionaries, whose reader/writer lock guards
// the columns.

#include "object.h"
#include "strlists.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

// Columns of texts keyed by an integer (an LCID), in the order added.
class TIndexedStringList : public TObject
{
public:
    // Makes a table and runs its Initialize once the object is whole (a
    // constructor cannot reach a subclass's override).
    template <class T, class... A>
    static T* Create(A&&... Args)
    {
        auto Table = std::make_unique<T>(std::forward<A>(Args)...);
        static_cast<TIndexedStringList*>(Table.get())->Initialize();
        return Table.release();
    }
    // Use Create, which runs Initialize.
    TIndexedStringList();
    ~TIndexedStringList() override;
    TIndexedStringList(const TIndexedStringList&) = delete;
    TIndexedStringList& operator=(const TIndexedStringList&) = delete;

    int Count() const { return FList->Count(); }
    // Frees every column.
    void Clear();
    // The position of the key's column, -1 when absent.
    int IndexOf(std::int32_t Key) const;
    // The key's column, appended empty when absent (with the first column's
    // capacity).
    TStrings* AddValue(std::int32_t Key);
    // Out of range: ignored.
    void Delete(int Index);
    // nullptr out of range or when absent.
    TStrings* GetItem(int Index) const;
    TStrings* GetItemByValue(std::int32_t Key) const;
    // Empty when the column or the position does not exist.
    std::string GetValue(int idx, int idy) const;
    // Appends (padding with empty texts up to idy) or replaces; nothing when
    // the column does not exist.
    void SetValue(int idx, int idy, std::string_view Text);

protected:
    // Runs at the end of Create; empty here.
    virtual void Initialize();

private:
    std::unique_ptr<TStringList> FList;
};

class TTranslatedConsts : public TIndexedStringList
{
public:
    TTranslatedConsts() = default;
    // Unregisters from the manager.
    ~TTranslatedConsts() override;

    // Adds and fills the language's column, once (under the manager's
    // reader/writer lock taken for writing).
    virtual void TranslateConsts(std::int32_t LCID);
    // The value at idy in the active language, the French value when that
    // language has no column.
    std::string GetTranslated(int idy) const;
    // The value at idy of the French column (key 1036; the first column
    // without one).
    std::string GetNativeValues(int idy) const;
    std::string GetCurrentValues(int idy) const { return GetValue(FCurrentIndex, idy); }
    void SetCurrentValues(int idy, std::string_view Text) { SetValue(FCurrentIndex, idy, Text); }
    // Drops a language's column; never the first (French) one.
    void UnloadLanguage(std::int32_t LCID);
    // The column being filled, -1 otherwise.
    int CurrentIndex() const { return FCurrentIndex; }

protected:
    // Registers with the manager, fills the French column (translation
    // suspended) and, when the active language is not French, its column.
    void Initialize() override;
    // Fills the column being filled: a subclass stores each of its French
    // constants there, through TranslateString, with SetCurrentValues.
    virtual void LoadValues();

    // The column of a language (an LCID at or below 0 counts as French),
    // added when missing.
    TStrings* GetLanguageValues(std::int32_t LCID);

    int FCurrentIndex = -1;

private:
    int AddLanguage(std::int32_t LCID);
};

// A table whose French values are added at run time. The manager makes and
// frees these (RegisterEnumeration, UnregisterEnumeration).
class TEnumConsts : public TTranslatedConsts
{
public:
    TEnumConsts() = default;
    // Appends a value to the French column (added when missing).
    void AddNativeValue(std::string_view Text);

protected:
    void Initialize() override;
    void LoadValues() override;
};
