#pragma once

// The in-memory ini file: "[section]" lines, then name=value lines, read
// whole from a file or a string list. Sections keep their file order; section
// and key names are compared without regard to case.

#include "object.h"
#include "strlists.h"

#include <string>
#include <string_view>

class TEncoding;

class TMemIniFile : public TObject
{
public:
    // An empty ini with no file.
    TMemIniFile();
    // Reads FileName (a missing file reads as empty). Without an encoding, a
    // byte-order mark chooses one, else the 8-bit code page.
    explicit TMemIniFile(std::string_view FileName, const TEncoding* Encoding = nullptr);
    ~TMemIniFile() override;
    TMemIniFile(const TMemIniFile&) = delete;
    TMemIniFile& operator=(const TMemIniFile&) = delete;

    const std::string& FileName() const { return FFileName; }

    // Replaces the content by the ini text in List. Blank lines and lines
    // starting with ";" are skipped; names and values are trimmed; lines
    // before the first section are ignored; a section met again continues
    // the first one.
    void SetStrings(const TStrings& List);

    // The value of Ident, Default when the key is absent.
    std::string ReadString(std::string_view Section, std::string_view Ident, std::string_view Default) const;
    // The value as an integer (decimal, or hexadecimal after "$" or "0x"),
    // Default when the key is absent or its value is not an integer.
    int ReadInteger(std::string_view Section, std::string_view Ident, int Default) const;
    // An integer value other than 0 is true; Default as for ReadInteger.
    bool ReadBool(std::string_view Section, std::string_view Ident, bool Default) const;

    // Replaces Strings by the key names of Section.
    void ReadSection(std::string_view Section, TStrings& Strings) const;
    // Replaces Strings by the section names, in file order.
    void ReadSections(TStrings& Strings) const;
    // Replaces Strings by the name=value lines of Section.
    void ReadSectionValues(std::string_view Section, TStrings& Strings) const;
    bool SectionExists(std::string_view Section) const;
    bool ValueExists(std::string_view Section, std::string_view Ident) const;

private:
    // The lines of Section, nullptr when there is none.
    const TStringList* FindSection(std::string_view Section) const;

    std::string FFileName;
    // Section names, each with its lines as an owned TStringList.
    TStringList FSections{/*AOwnsObjects=*/true};
};
