#pragma once

// The in-memory ini tree: sections kept as nested nodes ("a\b\c" is three
// levels), converted to and from an ini-style text. The store never writes
// a file itself; its owner keeps the text (GetStrings/SetStrings).
//
// Text form: for each section holding values, depth-first in sorted order,
// "[" + path + "]", its name=value entries in sorted order, an empty line.
// Nothing is quoted or escaped, so writes refuse a section path, a name or
// a value that holds a line break: such a text would turn into further
// sections and values when read back. For the same reason WriteString
// refuses a value name that the text form would read back as another: one
// beginning with "[" (a section header), holding "=" (the name ends at the
// first one) or with a blank at either end (lines are trimmed, and other
// ini readers trim names too).
//
// The store guards its whole tree with one reader/writer lock: reads and
// writes may come from any thread.

#include "ubaseinifile.h"

#include "strlists.h"
#include "syssync.h"

#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>

class TNodeList;

// Entries name=value kept sorted by their name (the text before the first
// "=", or the whole entry without one), ignoring case; adding a name already
// present keeps the earlier entry.
class TValueList : public TStringList
{
public:
    TValueList();
    // The index of the entry named Name, or -1 (a bisection search). A name
    // holding "=" names no entry: no entry's name holds one.
    int IndexOfName(std::string_view Name) const override;
    int CompareStrings(std::string_view S1, std::string_view S2) const override;
};

// One section. It owns its values and its children.
class TNode : public TObject
{
public:
    TNode(TNode* iParent, std::string_view iName);
    ~TNode() override;
    TNode(const TNode&) = delete;
    TNode& operator=(const TNode&) = delete;

    TNode* Parent() const { return fParent; }
    const std::string& Name() const { return fName; }
    // The children; nullptr until the first sub-section is added.
    TNodeList* Nodes() const { return fNodes.get(); }
    // The names from the top-level ancestor down to this node, joined by "\".
    std::string Section() const;

    void Lock();
    void UnLock();

    TValueList* GetValueList();
    int IndexOfValue(std::string_view Ident) const;
    void AddValue(std::string_view iNameValue);
    std::string GetValue(std::string_view Ident, std::string_view Default) const;
    // Replaces the entry of that name under the node's lock.
    void SetValue(std::string_view Ident, std::string_view Value);
    // Replaces the entry named like the whole entry iNameValue under the
    // node's lock.
    void PutEntry(std::string_view iNameValue);
    bool ValueExists(std::string_view Ident) const;
    void DeleteValue(std::string_view Ident);
    void ClearValues();
    bool HasValues() const { return fValues && fValues->Count() > 0; }
    // Append the name part of every entry, or every entry whole.
    void AssignNames(TStrings& ls) const;
    void AssignValues(TStrings& ls) const;

    // True once the child list exists, even empty.
    bool hasSubSection() const { return fNodes != nullptr; }
    TNode* FindSubSection(std::string_view Path) const;
    TNode* AddSubSection(std::string_view Path);
    bool DeleteSubSection(TNode* iNode);
    void ReadSubSections(std::string_view iPath, TStrings& ls, bool iRecurse) const;
    void GetStrings(TStrings& ls) const;
    void GetSections(TStrings& ls) const;

private:
    TOSCriticalSection fLock;
    std::string fName;
    TNode* fParent;
    std::unique_ptr<TValueList> fValues;
    std::unique_ptr<TNodeList> fNodes;
};

// Child names, sorted ignoring case, each carrying its node; the list owns
// its nodes.
class TNodeList : public TObject
{
public:
    explicit TNodeList(TNode* iOwner);
    ~TNodeList() override;
    TNodeList(const TNodeList&) = delete;
    TNodeList& operator=(const TNodeList&) = delete;

    // Owner is the node whose children these are; nullptr at the top level.
    TNode* Owner() const { return FOwner; }
    int Count() const { return FNames.Count(); }
    TNode* getNode(int Index) const;
    TNode* Find(std::string_view iSection) const;
    // Finds or creates every node along the path; returns the last.
    TNode* Add(std::string_view iSection);
    bool DeleteNode(TNode* iNode);
    void Clear() { FNames.Clear(); }
    void GetStrings(TStrings& ls) const;
    void GetSections(TStrings& ls) const;

    // Splits a path at its first "\" into the head and the rest.
    static void SplitSection(std::string_view Path, std::string_view& Head, std::string_view& Rest);

private:
    TNode* FOwner;
    TStringList FNames;
};

class TnodeIniFile : public TbaseIniFile
{
public:
    explicit TnodeIniFile(std::string_view FileName = {});
    ~TnodeIniFile() override;

    void Clear() override;
    void SetStrings(TStrings& ls) override;
    void GetStrings(TStrings& ls) override;
    std::string ReadString(std::string_view Section, std::string_view Ident, std::string_view Default) override;
    // Raises Exception and writes nothing when a part could not be read back
    // from the text form: "Line break in ini section", "Line break in ini
    // value name" or "Line break in ini value" for CR or LF; "Blank at the
    // start or end of an ini value name", "Ini value name begins with [" or
    // "Equals sign in ini value name" for a name read back as another.
    void WriteString(std::string_view Section, std::string_view Ident, std::string_view Value) override;
    bool SectionExists(std::string_view Section) override;
    void ReadSection(std::string_view Section, TStrings& Strings) override;
    void ReadSectionValues(std::string_view Section, TStrings& Strings) override;
    void ReadSections(TStrings& Strings) override;
    void ReadSections(std::string_view Section, TStrings& Strings) override;
    void ReadSubSections(std::string_view Section, TStrings& Strings, bool Recurse) override;
    // Frees the values; the node goes too unless it has a child list.
    void EraseSection(std::string_view Section) override;
    // Frees the node with its whole subtree; false when there is none.
    bool EraseSectionAndSubSections(std::string_view Section);
    void DeleteKey(std::string_view Section, std::string_view Ident) override;
    // Always raises: the store has no medium of its own.
    void UpdateFile() override;
    bool ValueExists(std::string_view Section, std::string_view Ident) override;

protected:
    // Both are called with the tree's lock held.
    TNode* FindSection(std::string_view Section) const;
    TNode* AddSection(std::string_view Section);
    // Puts a whole entry (as ReadSectionValues gives it) into a section,
    // replacing the entry of the same name.
    void WriteEntry(std::string_view Section, std::string_view Entry);
    // Raises the line-break error for the first part that holds one.
    static void CheckNoLineBreak(std::string_view Section, std::string_view Ident, std::string_view Value);
    // The line-break errors, then the errors of a value name that the text
    // form would read back as another.
    static void CheckWritable(std::string_view Section, std::string_view Ident, std::string_view Value);

private:
    void RemoveNode(TNode* Node);

    // Shared by reads, exclusive for every change of values or structure.
    mutable std::shared_mutex fTreeLock;
    std::unique_ptr<TNodeList> fNodes;
};
