#pragma once

// Sorted string lists that refuse duplicates, the base of keyword and
// registry lists.

#include "uncountedintf.h"

#include <string_view>

// Sorted, refusing duplicates with the string list's duplicate error.
class TSortedStringList : public TdummyInterfacedStringList
{
public:
    TSortedStringList();

    // Deletes S when the search finds it.
    void Remove(std::string_view S);
    // Renames the entry oldName, keeping its object: a sorted list moves it
    // to its new place; nothing when oldName is not there.
    void Rename(std::string_view oldName, std::string_view newName);
};

// Ordinal UTF-16 order with only a to z folded to upper case: Name and NAME
// are duplicates, é and É are not, and "_" sorts after every letter.
class TStringListCmpText : public TSortedStringList
{
public:
    int CompareStrings(std::string_view S1, std::string_view S2) const override;
};
