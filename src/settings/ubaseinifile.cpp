/*
 * Converts the texts of a settings store to integers, booleans, floats, dates and binary data, and
 * back. A read fetches its text through the virtual ReadString with an empty default, so a missing
 * value and an empty one look alike here, and the caller's Default is returned when the text does
 * not parse. Booleans are read through ReadInteger, and binary data travels as pairs of
 * hexadecimal digits. The float, date and time methods pass FormatSettings() in both directions,
 * so reading and writing have to keep using the same settings.
 */
#include "ubaseinifile.h"

#include "fmtsettings.h"
#include "format.h"
#include "streams.h"
#include "ustring.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Decodes pairs of Text into Dest until Count bytes or the first pair that is
// not hexadecimal.
void HexToBin(std::string_view Text, char* Dest, std::size_t Count)
{
    for (std::size_t I = 0; I < Count; ++I) {
        // Text must hold at least 2 * Count characters; the caller ensures it by taking Count as
        // half the length. The pair "4F" gives 4 * 16 + 15 = 79.
        const int High = HexNibble(Text[2 * I]);
        const int Low = HexNibble(Text[2 * I + 1]);
        if (High < 0 || Low < 0)
            return;
        Dest[I] = static_cast<char>(High * 16 + Low);
    }
}

} // namespace

TbaseIniFile::TbaseIniFile(std::string_view /*FileName*/) {}

TbaseIniFile::~TbaseIniFile() = default;

std::int32_t TbaseIniFile::ReadInteger(std::string_view Section, std::string_view Ident, std::int32_t Default)
{
    std::string Text = ReadString(Section, Ident, "");
    // A C-style prefix is turned into "$" before the conversion: "0x1F" is passed on as "$1F",
    // which is 31. The length test leaves a bare "0x" as it is.
    if (Text.size() >= 3 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X'))
        Text.replace(0, 2, "$");
    int Value = 0;
    return TryStrToInt(Text, Value) ? Value : Default;
}

void TbaseIniFile::WriteInteger(std::string_view Section, std::string_view Ident, std::int32_t Value)
{
    WriteString(Section, Ident, std::to_string(Value));
}

bool TbaseIniFile::ReadBool(std::string_view Section, std::string_view Ident, bool Default)
{
    // Default travels as 1 or 0, so text that is no integer gives it back; a number other than 0,
    // such as 2 or -1, reads as true.
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TbaseIniFile::WriteBool(std::string_view Section, std::string_view Ident, bool Value)
{
    WriteString(Section, Ident, Value ? "1" : "0");
}

std::int32_t TbaseIniFile::ReadBinaryStream(std::string_view Section, std::string_view Name, TStream& Value)
{
    const std::string Text = ReadString(Section, Name, "");
    if (Text.empty())
        return 0;
    // An odd last digit is dropped: five characters give 2 bytes.
    const std::size_t Count = Text.size() / 2;
    auto* Memory = dynamic_cast<TMemoryStream*>(&Value);
    std::unique_ptr<TMemoryStream> Temporary;
    // A memory stream is decoded into directly; another kind of stream gets its bytes through a
    // temporary one.
    if (!Memory) {
        Temporary = std::make_unique<TMemoryStream>();
        Memory = Temporary.get();
    }
    const std::int64_t Start = Memory->Position();
    // A position past the end still receives the bytes there.
    Memory->SetSize(std::max(Memory->Size(), Start) + static_cast<std::int64_t>(Count));
    // The pointer is taken only after SetSize, which may move the buffer. With size 10, position 4
    // and six digits, the size becomes 13 and bytes 4 to 6 are overwritten, not inserted.
    char* Dest = Memory->Memory() + Start;
    std::fill(Dest, Dest + Count, '\0');
    HexToBin(Text, Dest, Count);
    // CopyFrom below reads Temporary from its position, so that has to be back at the first
    // decoded byte.
    Memory->SetPosition(Start);
    if (Temporary && Count > 0)
        Value.CopyFrom(*Temporary, static_cast<std::int64_t>(Count));
    return static_cast<std::int32_t>(Memory->Size() - Start);
}

TDateTime TbaseIniFile::ReadDate(std::string_view Section, std::string_view Name, TDateTime Default)
{
    const std::string Text = ReadString(Section, Name, "");
    TDateTime Value = 0;
    // Empty text is caught before the parser sees it, so a missing date gives Default whatever the
    // parser makes of "".
    if (Text.empty() || !TryStrToDate(Text, Value, FormatSettings()))
        return Default;
    return Value;
}

TDateTime TbaseIniFile::ReadDateTime(std::string_view Section, std::string_view Name, TDateTime Default)
{
    const std::string Text = ReadString(Section, Name, "");
    TDateTime Value = 0;
    if (Text.empty() || !TryStrToDateTime(Text, Value, FormatSettings()))
        return Default;
    return Value;
}

double TbaseIniFile::ReadFloat(std::string_view Section, std::string_view Name, double Default)
{
    const std::string Text = ReadString(Section, Name, "");
    double Value = 0;
    if (Text.empty() || !TryStrToFloat(Text, Value, FormatSettings()))
        return Default;
    return Value;
}

TDateTime TbaseIniFile::ReadTime(std::string_view Section, std::string_view Name, TDateTime Default)
{
    const std::string Text = ReadString(Section, Name, "");
    TDateTime Value = 0;
    if (Text.empty() || !TryStrToTime(Text, Value, FormatSettings()))
        return Default;
    return Value;
}

void TbaseIniFile::WriteBinaryStream(std::string_view Section, std::string_view Name, TStream& Value)
{
    std::vector<char> Bytes;
    auto* Memory = dynamic_cast<TMemoryStream*>(&Value);
    if (Memory) {
        // A position past the end is pulled back to the end, which makes the range empty instead
        // of reversed.
        const std::int64_t Start = std::min(Memory->Position(), Memory->Size());
        Bytes.assign(Memory->Memory() + Start, Memory->Memory() + Memory->Size());
    } else {
        char Buffer[4096];
        // Only a read of 0 bytes ends the loop; a short read is appended and the next one tried.
        while (const std::size_t Read = Value.Read(Buffer, sizeof(Buffer)))
            Bytes.insert(Bytes.end(), Buffer, Buffer + Read);
    }
    // With no bytes left to read, an empty text is stored, for which ReadBinaryStream returns 0.
    WriteString(Section, Name, BinToHex(std::string_view(Bytes.data(), Bytes.size())));
}

void TbaseIniFile::WriteDate(std::string_view Section, std::string_view Name, TDateTime Value)
{
    WriteString(Section, Name, DateToStr(Value, FormatSettings()));
}

void TbaseIniFile::WriteDateTime(std::string_view Section, std::string_view Name, TDateTime Value)
{
    WriteString(Section, Name, DateTimeToStr(Value, FormatSettings()));
}

void TbaseIniFile::WriteFloat(std::string_view Section, std::string_view Name, double Value)
{
    WriteString(Section, Name, FloatToStr(Value, FormatSettings()));
}

void TbaseIniFile::WriteTime(std::string_view Section, std::string_view Name, TDateTime Value)
{
    WriteString(Section, Name, TimeToStr(Value, FormatSettings()));
}
