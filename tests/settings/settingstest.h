#pragma once

// Small helpers shared by the tests of this library.

#include "fmtsettings.h"
#include "strlists.h"

#include "testfiles.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The items of a string list.
inline std::vector<std::string> Items(const TStrings& List)
{
    std::vector<std::string> Result;
    for (int I = 0; I < List.Count(); ++I)
        Result.push_back(List.Strings(I));
    return Result;
}

// A string list holding Lines.
inline void SetLines(TStringList& List, std::initializer_list<std::string_view> Lines)
{
    List.Clear();
    for (const std::string_view Line : Lines)
        List.Add(Line);
}

// Puts other process-wide format settings in force for a scope.
class TFormatSettingsScope
{
public:
    explicit TFormatSettingsScope(const TFormatSettings& Settings) : FSaved(FormatSettings())
    {
        FormatSettings() = Settings;
    }
    ~TFormatSettingsScope() { FormatSettings() = FSaved; }
    TFormatSettingsScope(const TFormatSettingsScope&) = delete;
    TFormatSettingsScope& operator=(const TFormatSettingsScope&) = delete;

private:
    TFormatSettings FSaved;
};

// ---------------------------------------------------------------- a parameter set

#include "uq7cst.h"
#include "variants.h"

#include <map>

// A parameter set over a map of names to values; absent names read as an
// empty value. Not counted: tests keep it on the stack.
class TMapParameters : public IParameter
{
public:
    int _AddRef() override { return 1; }
    int _Release() override { return 1; }
    int Count() override { return static_cast<int>(FValues.size()); }
    std::string Names(int Index) override
    {
        auto It = FValues.begin();
        std::advance(It, Index);
        return It->first;
    }
    Variant Values(int Index) override
    {
        auto It = FValues.begin();
        std::advance(It, Index);
        return It->second;
    }
    bool Find(std::string_view Name, int& Index) override
    {
        Index = 0;
        for (const auto& Entry : FValues) {
            if (Entry.first == Name)
                return true;
            ++Index;
        }
        Index = -1;
        return false;
    }
    bool Exists(std::string_view Name) override { return FValues.count(std::string(Name)) > 0; }
    Variant GetValue(std::string_view Name) override
    {
        const auto It = FValues.find(std::string(Name));
        return It == FValues.end() ? Variant() : It->second;
    }
    void SetValue(std::string_view Name, const Variant& Value) override { FValues[std::string(Name)] = Value; }

    // Fills the set with the name=value lines of a fixture, as texts.
    void LoadFixture(std::string_view Name)
    {
        TStringList Lines;
        Lines.SetText(ReadFixture(Name));
        for (int I = 0; I < Lines.Count(); ++I)
            if (!Lines.Names(I).empty())
                SetValue(Lines.Names(I), Variant(Lines.ValueFromIndex(I)));
    }

    std::map<std::string, Variant> FValues;
};
