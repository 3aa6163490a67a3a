#pragma once

// The MIME type table: parallel lists of file extensions and their types,
// filled from the system's mime.types at the unit's start.

#include <string>
#include <string_view>
#include <vector>

class TStrings;
struct TUnit;

class TMyMimeTable
{
public:
    // Extensions are stored with their leading "." and in lower case.
    void AddMimeType(std::string_view Ext, std::string_view MimeType);
    // The type of a file name's extension; empty when unknown.
    std::string GetFileMIMEType(std::string_view FileName) const;
    // Adds one entry per extension of each "type ext ext ..." line, in file
    // order; "#" lines are comments. A missing file adds nothing.
    void LoadFromMimeTypesFile(std::string_view FileName);
    int Count() const { return static_cast<int>(FExtensions.size()); }

    // Replaces AStrings by the table's distinct types (ASCII case ignored),
    // in table order, each as first spelt.
    void SaveMimeTypesToStrings(TStrings& AStrings) const;

private:
    std::vector<std::string> FExtensions, FMimeTypes;
};

extern TMyMimeTable* GlbMimeTable;

extern const TUnit UnitMime;
