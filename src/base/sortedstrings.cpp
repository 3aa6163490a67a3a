#include "sortedstrings.h"

#include "sysutils.h"
#include "ustring.h"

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
