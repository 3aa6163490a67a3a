#pragma once

// The abstract base of the framework's settings stores: sections named by
// backslash paths ("preferences\reporting") holding name=value texts. A
// concrete store provides the string storage and the section handling; every
// typed read and write is built here on ReadString and WriteString.

#include "datetime.h"
#include "object.h"

#include <cstdint>
#include <string>
#include <string_view>

class TStream;
class TStrings;

class TbaseIniFile : public TObject
{
public:
    // The name is ignored here; concrete stores decide what it means.
    explicit TbaseIniFile(std::string_view FileName = {});
    ~TbaseIniFile() override;
    TbaseIniFile(const TbaseIniFile&) = delete;
    TbaseIniFile& operator=(const TbaseIniFile&) = delete;

    virtual void Clear() = 0;
    // Replaces the content with the parse of the lines of ls.
    virtual void SetStrings(TStrings& ls) = 0;
    // Appends the text form to ls.
    virtual void GetStrings(TStrings& ls) = 0;
    virtual std::string ReadString(std::string_view Section, std::string_view Ident, std::string_view Default) = 0;
    virtual void WriteString(std::string_view Section, std::string_view Ident, std::string_view Value) = 0;

    // Typed values, converted with the process-wide format settings (never a
    // thread's own), so that a stored text reads the same on every thread.
    // Malformed text reads as Default.
    virtual std::int32_t ReadInteger(std::string_view Section, std::string_view Ident, std::int32_t Default);
    virtual void WriteInteger(std::string_view Section, std::string_view Ident, std::int32_t Value);
    virtual bool ReadBool(std::string_view Section, std::string_view Ident, bool Default);
    virtual void WriteBool(std::string_view Section, std::string_view Ident, bool Value);
    // Decodes hexadecimal pairs into Value at its position, stopping at the
    // first pair that is not hexadecimal (the bytes left over are zero). A
    // memory stream grows by half the text length and keeps its position;
    // another stream receives the bytes and advances. Returns the bytes put
    // from the position on (0 for an empty value, the stream untouched).
    virtual std::int32_t ReadBinaryStream(std::string_view Section, std::string_view Name, TStream& Value);
    virtual TDateTime ReadDate(std::string_view Section, std::string_view Name, TDateTime Default);
    virtual TDateTime ReadDateTime(std::string_view Section, std::string_view Name, TDateTime Default);
    virtual double ReadFloat(std::string_view Section, std::string_view Name, double Default);
    virtual TDateTime ReadTime(std::string_view Section, std::string_view Name, TDateTime Default);
    // The bytes from Value's position to its end as upper-case hexadecimal;
    // a memory stream keeps its position, another stream is read to its end.
    virtual void WriteBinaryStream(std::string_view Section, std::string_view Name, TStream& Value);
    virtual void WriteDate(std::string_view Section, std::string_view Name, TDateTime Value);
    // The short date, a blank and the long time; the time is left out at
    // midnight.
    virtual void WriteDateTime(std::string_view Section, std::string_view Name, TDateTime Value);
    virtual void WriteFloat(std::string_view Section, std::string_view Name, double Value);
    virtual void WriteTime(std::string_view Section, std::string_view Name, TDateTime Value);

    virtual bool SectionExists(std::string_view Section) = 0;
    // Each of these appends to Strings without clearing it.
    virtual void ReadSection(std::string_view Section, TStrings& Strings) = 0;
    virtual void ReadSectionValues(std::string_view Section, TStrings& Strings) = 0;
    virtual void ReadSections(TStrings& Strings) = 0;
    virtual void ReadSections(std::string_view Section, TStrings& Strings) = 0;
    virtual void ReadSubSections(std::string_view Section, TStrings& Strings, bool Recurse) = 0;
    virtual void EraseSection(std::string_view Section) = 0;
    virtual void DeleteKey(std::string_view Section, std::string_view Ident) = 0;
    virtual void UpdateFile() = 0;
    virtual bool ValueExists(std::string_view Section, std::string_view Ident) = 0;
};
