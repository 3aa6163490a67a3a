/*
 * Keeps ini sections in memory as a tree and converts that tree to and from lines of text.
 * TnodeIniFile takes the tree lock, shared for reads and exclusive for changes, and then finds or
 * creates a node by its path. The path is walked by TNodeList and TNode calling each other in
 * turn, each list consuming one part. The node then works on its TValueList, whose order and
 * duplicate test look at entry names alone. Nodes and lists rely on the store's lock for their
 * structure, so node pointers are good only while it is held.
 */
#include "unodeinifile.h"
#include "utranslate.h"

#include "sysutils.h"
#include "ustring.h"

#include <algorithm>
#include <vector>

namespace {

// The deepest section path kept, in parts ("a\b" has two): each part is a
// level of the node tree, which is built, searched and written level by
// level.
constexpr std::size_t MaxSectionDepth = 512;

// The number of parts is one more than the number of backslashes, so 511 backslashes (512 parts)
// still pass and 512 are too many.
bool TooDeep(std::string_view Section)
{
    return static_cast<std::size_t>(std::count(Section.begin(), Section.end(), '\\')) >= MaxSectionDepth;
}

// The name part of an entry: the text before the first "=", or all of it.
std::string_view NamePart(std::string_view Entry)
{
    const std::size_t P = Entry.find('=');
    return P == std::string_view::npos ? Entry : Entry.substr(0, P);
}

bool HasLineBreak(std::string_view S)
{
    return S.find_first_of("\r\n") != std::string_view::npos;
}

} // namespace

// ------------------------------------------------------------------ TValueList

TValueList::TValueList()
{
    // Duplicates are judged by CompareStrings, thus by name: adding "a=2" to a list holding "a=1"
    // changes nothing. Code that replaces a value must delete the old entry first.
    SetDuplicates(dupIgnore);
    SetSorted(true);
}

int TValueList::IndexOfName(std::string_view Name) const
{
    // The comparison sees only the text before "=": "a=b" would find "a".
    if (Name.find('=') != std::string_view::npos)
        return -1;
    int Index = -1;
    return Find(Name, Index) ? Index : -1;
}

// Sorting and searching both use this order, which is why a bare name finds its whole entry:
// "color" equals "Color=red". Comparing the values as well would break IndexOfName.
int TValueList::CompareStrings(std::string_view S1, std::string_view S2) const
{
    return AnsiCompareText(NamePart(S1), NamePart(S2));
}

// ----------------------------------------------------------------------- TNode

TNode::TNode(TNode* iParent, std::string_view iName) : fName(iName), fParent(iParent)
{
    InitCriticalSection(fLock, 0);
}

TNode::~TNode()
{
    // Children and values are freed here, in the body, so that they are gone before the lock is
    // shut down.
    fNodes.reset();
    fValues.reset();
    DoneCriticalSection(fLock);
}

std::string TNode::Section() const
{
    std::vector<const TNode*> Chain;
    // The walk goes upwards, so for "a\b\c" Chain holds c, b, a and is read backwards below. It
    // ends at a top-level node, whose parent is nullptr.
    for (const TNode* N = this; N; N = N->fParent)
        Chain.push_back(N);
    std::string Result;
    for (auto It = Chain.rbegin(); It != Chain.rend(); ++It) {
        if (It != Chain.rbegin())
            Result += '\\';
        Result += (*It)->fName;
    }
    return Result;
}

void TNode::Lock()
{
    LockCriticalSection(fLock);
}

void TNode::UnLock()
{
    UnlockCriticalSection(fLock);
}

TValueList* TNode::GetValueList()
{
    if (!fValues)
        fValues = std::make_unique<TValueList>();
    return fValues.get();
}

int TNode::IndexOfValue(std::string_view Ident) const
{
    return fValues ? fValues->IndexOfName(Ident) : -1;
}

void TNode::AddValue(std::string_view iNameValue)
{
    // If the name is already present, the earlier entry stays, so in a loaded text the first of
    // two equal names wins. SetValue and PutEntry let the last one win.
    GetValueList()->Add(iNameValue);
}

std::string TNode::GetValue(std::string_view Ident, std::string_view Default) const
{
    const int Index = IndexOfValue(Ident);
    if (Index < 0)
        return std::string(Default);
    const std::string Entry = fValues->Strings(Index);
    const std::size_t P = Entry.find('=');
    // An entry without "=" exists but has an empty value, so Default is not used for it. Only the
    // first "=" separates: "a=b=c" gives "b=c".
    return P == std::string::npos ? std::string() : Entry.substr(P + 1);
}

void TNode::SetValue(std::string_view Ident, std::string_view Value)
{
    std::string Entry(Ident);
    Entry += '=';
    Entry += Value;
    TCriticalSectionLock Guard(fLock);
    TValueList* Values = GetValueList();
    const int Index = Values->IndexOfName(Ident);
    // Without this deletion Add would ignore the new entry and the old value would stay. The new
    // entry also brings its own spelling of the name, as the search ignores case.
    if (Index >= 0)
        Values->Delete(Index);
    Values->Add(Entry);
}

void TNode::PutEntry(std::string_view iNameValue)
{
    TCriticalSectionLock Guard(fLock);
    TValueList* Values = GetValueList();
    // The entry is stored as it came, so one without "=" stays without it, whereas SetValue always
    // puts one in.
    const int Index = Values->IndexOfName(NamePart(iNameValue));
    if (Index >= 0)
        Values->Delete(Index);
    Values->Add(iNameValue);
}

bool TNode::ValueExists(std::string_view Ident) const
{
    return IndexOfValue(Ident) >= 0;
}

void TNode::DeleteValue(std::string_view Ident)
{
    const int Index = IndexOfValue(Ident);
    // An index of 0 or more proves that fValues exists, since IndexOfValue returns -1 without a
    // list.
    if (Index >= 0)
        fValues->Delete(Index);
}

void TNode::ClearValues()
{
    // The list itself is freed, so a pointer obtained earlier from GetValueList is no longer
    // valid.
    fValues.reset();
}

void TNode::AssignNames(TStrings& ls) const
{
    if (!fValues)
        return;
    for (int I = 0; I < fValues->Count(); ++I)
        ls.Add(fValues->Names(I));
}

void TNode::AssignValues(TStrings& ls) const
{
    if (!fValues)
        return;
    for (int I = 0; I < fValues->Count(); ++I)
        ls.Add(fValues->Strings(I));
}

TNode* TNode::FindSubSection(std::string_view Path) const
{
    return fNodes ? fNodes->Find(Path) : nullptr;
}

TNode* TNode::AddSubSection(std::string_view Path)
{
    // The list gets this node as its owner and hands it to each new child as parent; Section and
    // RemoveNode depend on that link.
    if (!fNodes)
        fNodes = std::make_unique<TNodeList>(this);
    return fNodes->Add(Path);
}

bool TNode::DeleteSubSection(TNode* iNode)
{
    // The child list stays when its last node goes, so hasSubSection remains true afterwards.
    return fNodes && fNodes->DeleteNode(iNode);
}

void TNode::ReadSubSections(std::string_view iPath, TStrings& ls, bool iRecurse) const
{
    if (!fNodes)
        return;
    for (int I = 0; I < fNodes->Count(); ++I) {
        const TNode* Child = fNodes->getNode(I);
        // Paths are relative to where the recursion began: started with "" on node "a", it lists
        // "b" and then "b\c". A parent comes before its children, and nodes without values are
        // listed too.
        std::string Path(iPath);
        if (!Path.empty())
            Path += '\\';
        Path += Child->Name();
        ls.Add(Path);
        if (iRecurse)
            Child->ReadSubSections(Path, ls, true);
    }
}

void TNode::GetStrings(TStrings& ls) const
{
    // A section without values gets no header of its own, so it is lost in the text unless a
    // deeper section with values brings it back as part of its path.
    if (HasValues()) {
        ls.Add("[" + Section() + "]");
        AssignValues(ls);
        ls.Add("");
    }
    if (fNodes)
        fNodes->GetStrings(ls);
}

void TNode::GetSections(TStrings& ls) const
{
    // The same test as in GetStrings, so the sections listed are the ones the text form would
    // show, this node included.
    if (HasValues())
        ls.Add(Section());
    if (fNodes)
        fNodes->GetSections(ls);
}

// ------------------------------------------------------------------- TNodeList

TNodeList::TNodeList(TNode* iOwner) : FOwner(iOwner), FNames(/*AOwnsObjects=*/true)
{
    // Two siblings may not share a name, ignoring case. Add searches before it inserts, so
    // dupError only guards against a change that skips the search.
    FNames.SetDuplicates(dupError);
    FNames.SetSorted(true);
}

TNodeList::~TNodeList() = default;

TNode* TNodeList::getNode(int Index) const
{
    return static_cast<TNode*>(FNames.Objects(Index));
}

void TNodeList::SplitSection(std::string_view Path, std::string_view& Head, std::string_view& Rest)
{
    // "a\b\c" splits into "a" and "b\c". Both results are views into Path and live no longer than
    // its text.
    const std::size_t P = Path.find('\\');
    if (P == std::string_view::npos) {
        Head = Path;
        Rest = {};
        return;
    }
    Head = Path.substr(0, P);
    Rest = Path.substr(P + 1);
}

TNode* TNodeList::Find(std::string_view iSection) const
{
    std::string_view Head;
    std::string_view Rest;
    SplitSection(iSection, Head, Rest);
    int Index = -1;
    if (!FNames.Find(Head, Index))
        return nullptr;
    TNode* Node = getNode(Index);
    // An empty rest ends the walk, so "a" and "a\" name the same node. A search goes no deeper
    // than the tree itself.
    return Rest.empty() ? Node : Node->FindSubSection(Rest);
}

TNode* TNodeList::Add(std::string_view iSection)
{
    std::string_view Head;
    std::string_view Rest;
    SplitSection(iSection, Head, Rest);
    int Index = -1;
    TNode* Node = nullptr;
    if (FNames.Find(Head, Index)) {
        Node = getNode(Index);
    } else {
        // Made owns the node until the list has taken it, so an exception in AddObject does not
        // leak it; release then leaves the list as the only owner.
        auto Made = std::make_unique<TNode>(FOwner, Head);
        FNames.AddObject(Head, Made.get());
        Node = Made.release();
    }
    return Rest.empty() ? Node : Node->AddSubSection(Rest);
}

bool TNodeList::DeleteNode(TNode* iNode)
{
    int Index = -1;
    // The name finds the slot, and the pointer comparison makes sure it holds this very node and
    // not a namesake from another list.
    if (!iNode || !FNames.Find(iNode->Name(), Index) || getNode(Index) != iNode)
        return false;
    // The list owns its nodes, so this frees the node with its whole subtree and iNode must not be
    // used afterwards.
    FNames.Delete(Index);
    return true;
}

void TNodeList::GetStrings(TStrings& ls) const
{
    for (int I = 0; I < Count(); ++I)
        getNode(I)->GetStrings(ls);
}

void TNodeList::GetSections(TStrings& ls) const
{
    for (int I = 0; I < Count(); ++I)
        getNode(I)->GetSections(ls);
}

// ---------------------------------------------------------------- TnodeIniFile

TnodeIniFile::TnodeIniFile(std::string_view FileName) : TbaseIniFile(FileName) {}

TnodeIniFile::~TnodeIniFile() = default;

void TnodeIniFile::Clear()
{
    std::unique_lock Write(fTreeLock);
    fNodes.reset();
}

void TnodeIniFile::SetStrings(TStrings& ls)
{
    std::unique_lock Write(fTreeLock);
    fNodes = std::make_unique<TNodeList>(nullptr);
    // Lines before the first header have no section to go to and are dropped.
    TNode* Current = nullptr;
    for (int I = 0; I < ls.Count(); ++I) {
        const std::string Line = Trim(ls.Strings(I));
        if (Line.empty())
            continue;
        // There is no comment syntax: a line such as ";note" inside a section is kept as an entry.
        // A header seen again returns the existing node, so its values join the earlier ones.
        if (Line[0] == '[') {
            // The last character goes whatever it is: "[s" names the section "".
            const std::string_view Path = Line.size() < 2 ? std::string_view() : std::string_view(Line).substr(1, Line.size() - 2);
            // A section nested deeper than any program writes is skipped
            // with its values.
            Current = TooDeep(Path) ? nullptr : fNodes->Add(Path);
            continue;
        }
        if (Current)
            Current->AddValue(Line);
    }
}

void TnodeIniFile::GetStrings(TStrings& ls)
{
    std::shared_lock Read(fTreeLock);
    if (fNodes)
        fNodes->GetStrings(ls);
}

std::string TnodeIniFile::ReadString(std::string_view Section, std::string_view Ident, std::string_view Default)
{
    // The result is a string of its own, so it stays valid once the lock is released.
    std::shared_lock Read(fTreeLock);
    const TNode* Node = FindSection(Section);
    return Node ? Node->GetValue(Ident, Default) : std::string(Default);
}

void TnodeIniFile::CheckNoLineBreak(std::string_view Section, std::string_view Ident, std::string_view Value)
{
    if (HasLineBreak(Section))
        throw Exception(TranslateString("Saut de ligne dans un nom de section ini."));
    if (HasLineBreak(Ident))
        throw Exception(TranslateString("Saut de ligne dans un nom de valeur ini."));
    if (HasLineBreak(Value))
        throw Exception(TranslateString("Saut de ligne dans une valeur ini."));
}

void TnodeIniFile::CheckWritable(std::string_view Section, std::string_view Ident, std::string_view Value)
{
    CheckNoLineBreak(Section, Ident, Value);
    if (TrimView(Ident) != Ident)
        throw Exception(TranslateString("Blanc au début ou à la fin d'un nom de valeur ini."));
    if (!Ident.empty() && Ident.front() == '[')
        throw Exception(TranslateString("Nom de valeur ini commençant par « [ »."));
    // The name "a=b" with the value "c" would be stored as "a=b=c" and read back as "a" with the
    // value "b=c".
    if (Ident.find('=') != std::string_view::npos)
        throw Exception(TranslateString("Signe égal dans un nom de valeur ini."));
}

void TnodeIniFile::WriteString(std::string_view Section, std::string_view Ident, std::string_view Value)
{
    // Checking comes before AddSection, so a refused write leaves no new, empty section behind.
    CheckWritable(Section, Ident, Value);
    std::unique_lock Write(fTreeLock);
    AddSection(Section)->SetValue(Ident, Value);
}

void TnodeIniFile::WriteEntry(std::string_view Section, std::string_view Entry)
{
    // An entry as ReadSectionValues gave it, so its name reads back as it is.
    CheckNoLineBreak(Section, NamePart(Entry), Entry);
    std::unique_lock Write(fTreeLock);
    AddSection(Section)->PutEntry(Entry);
}

bool TnodeIniFile::SectionExists(std::string_view Section)
{
    std::shared_lock Read(fTreeLock);
    // Nodes made only as part of a longer path count too: after a write to "a\b", section "a"
    // exists although ReadSections does not list it.
    return FindSection(Section) != nullptr;
}

void TnodeIniFile::ReadSection(std::string_view Section, TStrings& Strings)
{
    std::shared_lock Read(fTreeLock);
    if (const TNode* Node = FindSection(Section))
        Node->AssignNames(Strings);
}

void TnodeIniFile::ReadSectionValues(std::string_view Section, TStrings& Strings)
{
    std::shared_lock Read(fTreeLock);
    if (const TNode* Node = FindSection(Section))
        Node->AssignValues(Strings);
}

void TnodeIniFile::ReadSections(TStrings& Strings)
{
    std::shared_lock Read(fTreeLock);
    if (fNodes)
        fNodes->GetSections(Strings);
}

void TnodeIniFile::ReadSections(std::string_view Section, TStrings& Strings)
{
    std::shared_lock Read(fTreeLock);
    // Gives full paths, and the section itself if it has values; ReadSubSections gives relative
    // paths and leaves the section itself out.
    if (const TNode* Node = FindSection(Section))
        Node->GetSections(Strings);
}

void TnodeIniFile::ReadSubSections(std::string_view Section, TStrings& Strings, bool Recurse)
{
    std::shared_lock Read(fTreeLock);
    if (const TNode* Node = FindSection(Section))
        Node->ReadSubSections("", Strings, Recurse);
}

void TnodeIniFile::EraseSection(std::string_view Section)
{
    std::unique_lock Write(fTreeLock);
    TNode* Node = FindSection(Section);
    if (!Node)
        return;
    Node->ClearValues();
    // Removing a node that has children would take them along, so such a node stays and only loses
    // its values.
    if (!Node->hasSubSection())
        RemoveNode(Node);
}

bool TnodeIniFile::EraseSectionAndSubSections(std::string_view Section)
{
    std::unique_lock Write(fTreeLock);
    TNode* Node = FindSection(Section);
    if (!Node)
        return false;
    Node->ClearValues();
    RemoveNode(Node);
    return true;
}

void TnodeIniFile::DeleteKey(std::string_view Section, std::string_view Ident)
{
    std::unique_lock Write(fTreeLock);
    // The section stays even when its last value goes: SectionExists still finds it, but
    // GetStrings no longer writes it.
    if (TNode* Node = FindSection(Section))
        Node->DeleteValue(Ident);
}

void TnodeIniFile::UpdateFile()
{
    throw Exception("TnodeIniFile.UpdateFile not implemented");
}

bool TnodeIniFile::ValueExists(std::string_view Section, std::string_view Ident)
{
    std::shared_lock Read(fTreeLock);
    const TNode* Node = FindSection(Section);
    return Node && Node->ValueExists(Ident);
}

TNode* TnodeIniFile::FindSection(std::string_view Section) const
{
    // Takes no lock, because the callers already hold fTreeLock and a shared_mutex must not be
    // locked again by the same thread.
    return fNodes ? fNodes->Find(Section) : nullptr;
}

TNode* TnodeIniFile::AddSection(std::string_view Section)
{
    // Raised before anything is created, so the tree is unchanged. SetStrings skips such a section
    // instead, so that one bad header does not stop a load.
    if (TooDeep(Section))
        throw Exception(TranslateString("Sections ini imbriquées trop profondément."));
    // The tree is absent in a new store and after Clear; the first write creates it.
    if (!fNodes)
        fNodes = std::make_unique<TNodeList>(nullptr);
    return fNodes->Add(Section);
}

void TnodeIniFile::RemoveNode(TNode* Node)
{
    // A top-level node has no parent and is deleted from the store's own list below. A parent left
    // without children is not removed: erasing "a\b" keeps "a".
    if (TNode* Parent = Node->Parent()) {
        Parent->DeleteSubSection(Node);
        return;
    }
    if (fNodes)
        fNodes->DeleteNode(Node);
}
