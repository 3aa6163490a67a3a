#pragma once

// String lists. TStrings is the abstract list of strings, each with an
// attached object: it fixes the item access that subclasses implement and
// builds on it the name=value, delimited-text, line-text and file forms.
// TStringList keeps the items itself, optionally sorted.

#include "classes.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TEncoding;
class TStream;

// The change events of a string list (not compared, so a plain callable).
using TStringsChangeEvent = std::function<void(TObject* Sender)>;

enum TDuplicates { dupIgnore, dupAccept, dupError };

// Index errors raise EStringListError "List index out of bounds (%d)".
// A persistent object, so that stored forms can hold string lists and the
// class registry can name list classes.
class TStrings : public TPersistent
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    TStrings() = default;
    ~TStrings() override;
    TStrings(const TStrings&) = delete;
    TStrings& operator=(const TStrings&) = delete;

    int Count() const { return GetCount(); }
    std::string Strings(int Index) const { return Get(Index); }
    void SetStrings(int Index, std::string_view S) { Put(Index, S); }
    TObject* Objects(int Index) const { return GetObject(Index); }
    void SetObjects(int Index, TObject* AObject) { PutObject(Index, AObject); }

    virtual int Add(std::string_view S);
    virtual int AddObject(std::string_view S, TObject* AObject);
    void Append(std::string_view S) { Add(S); }
    void InsertObject(int Index, std::string_view S, TObject* AObject);
    virtual void Insert(int Index, std::string_view S) = 0;
    virtual void Delete(int Index) = 0;
    virtual void Clear() = 0;
    virtual void Exchange(int Index1, int Index2);
    // Takes the item at CurIndex (with its object) out and puts it back at
    // NewIndex.
    virtual void Move(int CurIndex, int NewIndex);
    // Adds every item of Strings, with its object.
    virtual void AddStrings(const TStrings& Strings);
    // Replaces the items by those of Source and takes its delimiter, quote
    // and separator settings.
    virtual void Assign(const TStrings& Source);
    // Another string list is copied as above; other sources as TPersistent.
    void Assign(const TPersistent* Source) override;

    // The first index of an item equal to S (by CompareStrings), or -1.
    virtual int IndexOf(std::string_view S) const;
    // The first index of a name=value item whose name equals Name, or -1.
    virtual int IndexOfName(std::string_view Name) const;
    int IndexOfObject(const TObject* AObject) const;

    // The part before the first separator, "" without one.
    std::string Names(int Index) const;
    // The value of the first item named Name, "" when there is none.
    std::string Values(std::string_view Name) const;
    // Sets the value of the first item named Name, adding an item when there
    // is none; an empty Value deletes the item.
    void SetValues(std::string_view Name, std::string_view Value);
    // The part after the first separator, "" without one.
    std::string ValueFromIndex(int Index) const;
    void SetValueFromIndex(int Index, std::string_view Value);
    char NameValueSeparator() const { return FNameValueSeparator; }
    void SetNameValueSeparator(char Value) { FNameValueSeparator = Value; }

    // Delimited text: items joined by Delimiter; an item holding a blank or
    // control character (any character with StrictDelimiter), the quote or
    // the delimiter is quoted with its quotes doubled. Reading splits at the
    // delimiter and, unless StrictDelimiter, at blanks; quoted parts are
    // taken whole.
    std::string DelimitedText() const;
    void SetDelimitedText(std::string_view Value);
    // The delimited text with "," and '"', whatever the list's settings.
    std::string CommaText() const;
    void SetCommaText(std::string_view Value);
    char Delimiter() const { return FDelimiter; }
    void SetDelimiter(char Value) { FDelimiter = Value; }
    char QuoteChar() const { return FQuoteChar; }
    void SetQuoteChar(char Value) { FQuoteChar = Value; }
    bool StrictDelimiter() const { return FStrictDelimiter; }
    void SetStrictDelimiter(bool Value) { FStrictDelimiter = Value; }

    // Every item followed by CR LF.
    std::string Text() const;
    // Replaces the items by the lines of Value, ended by CR, LF or CR LF.
    // Virtual, and the loaders go through it, so that a list that keeps more
    // than texts can reset its own state on every load.
    virtual void SetText(std::string_view Value);

    // Reads the lines from the stream's position to its end. Without an
    // encoding, a byte-order mark chooses one, else the 8-bit code page;
    // with one, its mark is skipped when present. The encoding used is kept
    // for saving.
    void LoadFromStream(TStream& Stream, const TEncoding* AEncoding = nullptr);
    void LoadFromFile(std::string_view FileName, const TEncoding* AEncoding = nullptr);
    // Writes Text in the encoding (without one, the one kept from loading,
    // else the 8-bit code page), after its byte-order mark when WriteBOM.
    // Virtual, and SaveToFile goes through it, so that a list can write in
    // an encoding of its own.
    virtual void SaveToStream(TStream& Stream, const TEncoding* AEncoding = nullptr) const;
    void SaveToFile(std::string_view FileName, const TEncoding* AEncoding = nullptr) const;
    // The encoding found by the last load, nullptr before any.
    const TEncoding* Encoding() const { return FEncoding; }
    bool WriteBOM() const { return FWriteBOM; }
    void SetWriteBOM(bool Value) { FWriteBOM = Value; }

    // Changes between BeginUpdate and the matching EndUpdate notify once.
    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return FUpdateCount; }

    // The comparison of searches and sorting: 0 when equal.
    virtual int CompareStrings(std::string_view S1, std::string_view S2) const;

protected:
    virtual std::string Get(int Index) const = 0;
    virtual int GetCount() const = 0;
    virtual TObject* GetObject(int Index) const;
    // Replaces the string, keeping the object.
    virtual void Put(int Index, std::string_view S);
    virtual void PutObject(int Index, TObject* AObject);
    // Called with true by the first BeginUpdate, false by the last EndUpdate.
    virtual void SetUpdateState(bool Updating);

    [[noreturn]] static void IndexError(int Index);

private:
    char FDelimiter = ',';
    char FQuoteChar = '"';
    char FNameValueSeparator = '=';
    bool FStrictDelimiter = false;
    bool FWriteBOM = true;
    int FUpdateCount = 0;
    const TEncoding* FEncoding = nullptr;
};

class TStringList;

// Negative, zero or positive as the item at Index1 sorts before, with or
// after the item at Index2.
using TStringListSortCompare = std::function<int(TStringList& List, int Index1, int Index2)>;

class TStringList : public TStrings
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TStringList(bool AOwnsObjects = false) : FOwnsObjects(AOwnsObjects) {}
    ~TStringList() override;

    int Add(std::string_view S) override;
    int AddObject(std::string_view S, TObject* AObject) override;
    // Insert and Put on a sorted list raise EStringListError.
    void Insert(int Index, std::string_view S) override;
    void Delete(int Index) override;
    void Clear() override;
    void Exchange(int Index1, int Index2) override;
    int IndexOf(std::string_view S) const override;
    int IndexOfName(std::string_view Name) const override;

    // Binary search of a sorted list: true when an equal item exists, Index
    // then being the first of the equal items, else the insertion point.
    virtual bool Find(std::string_view S, int& Index) const;
    virtual void Sort();
    // Orders the items by Compare, equal items keeping their order; does
    // nothing on a sorted list.
    virtual void CustomSort(const TStringListSortCompare& Compare);

    bool Sorted() const { return FSorted; }
    // Sorts the list when turned on.
    void SetSorted(bool Value);
    TDuplicates Duplicates() const { return FDuplicates; }
    void SetDuplicates(TDuplicates Value) { FDuplicates = Value; }
    bool CaseSensitive() const { return FCaseSensitive; }
    // Sorts again a sorted list when changed.
    void SetCaseSensitive(bool Value);
    // An owning list frees an item's object when the item is deleted or the
    // list cleared or destroyed.
    bool OwnsObjects() const { return FOwnsObjects; }
    void SetOwnsObjects(bool Value) { FOwnsObjects = Value; }

    // Without regard to case (simple Unicode case folding, then UTF-16 order)
    // unless CaseSensitive.
    int CompareStrings(std::string_view S1, std::string_view S2) const override;

    TStringsChangeEvent OnChange;
    TStringsChangeEvent OnChanging;

protected:
    std::string Get(int Index) const override;
    int GetCount() const override { return static_cast<int>(FList.size()); }
    TObject* GetObject(int Index) const override;
    void Put(int Index, std::string_view S) override;
    void PutObject(int Index, TObject* AObject) override;
    void SetUpdateState(bool Updating) override;

    virtual void Changed();
    virtual void Changing();
    void InsertItem(int Index, std::string_view S, TObject* AObject);

private:
    struct TStringItem
    {
        std::string FString;
        TObject* FObject;
    };

    void CheckIndex(int Index) const;

    std::vector<TStringItem> FList;
    TDuplicates FDuplicates = dupIgnore;
    bool FSorted = false;
    bool FCaseSensitive = false;
    bool FOwnsObjects;
};
