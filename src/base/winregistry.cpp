/*
 * Stores single settings in the registry, each call opening its own TRegistry on the root and the
 * remaining path taken from Key. Reads give the caller's default when the key cannot be opened or
 * the value is missing; writes do nothing when the key cannot be opened. Integers are kept as
 * text, Booleans as registry integers and doubles as raw bytes, so a value must be read by the
 * method that matches its writer.
 */
#include "winregistry.h"

#include "format.h"

#include <cstring>
#include <string>

namespace {

// Reads open the key read-only, so a user who may not write the store still
// gets the stored values rather than the defaults.
bool OpenForRead(TRegistry& Reg, std::string_view Key)
{
    // The root is set before opening because the path passed on no longer names it.
    Reg.SetRootKey(TabsSystemRegistry::RootKeyOfPath(Key));
    return Reg.OpenKeyReadOnly(TabsSystemRegistry::StripRootKey(Key));
}

bool OpenForWrite(TRegistry& Reg, std::string_view Key)
{
    Reg.SetRootKey(TabsSystemRegistry::RootKeyOfPath(Key));
    return Reg.OpenKey(TabsSystemRegistry::StripRootKey(Key), /*CanCreate=*/true);
}

} // namespace

std::string TwinSystemRegistry::ReadValue(std::string_view Key, std::string_view Value, std::string_view iDefault)
{
    TRegistry Reg;
    if (!OpenForRead(Reg, Key) || !Reg.ValueExists(Value))
        return std::string(iDefault);
    return Reg.ReadString(Value);
}

void TwinSystemRegistry::WriteValue(std::string_view Key, std::string_view Value, std::string_view NewValue)
{
    TRegistry Reg;
    if (OpenForWrite(Reg, Key))
        Reg.WriteString(Value, NewValue);
}

double TwinSystemRegistry::ReadDouble(std::string_view Key, std::string_view Value, double iDefault)
{
    TRegistry Reg;
    if (!OpenForRead(Reg, Key) || !Reg.ValueExists(Value))
        return iDefault;
    const std::string Bytes = Reg.ReadBinaryData(Value);
    double Result = 0;
    // Only a value of exactly the size of a double can be copied into Result; another size raises
    // instead of giving the default.
    if (Bytes.size() != sizeof Result)
        throw ERegistryException("Invalid data type for '" + std::string(Value) + "'");
    std::memcpy(&Result, Bytes.data(), sizeof Result);
    return Result;
}

void TwinSystemRegistry::WriteDouble(std::string_view Key, std::string_view Value, double NewValue)
{
    TRegistry Reg;
    if (!OpenForWrite(Reg, Key))
        return;
    char Bytes[sizeof NewValue];
    std::memcpy(Bytes, &NewValue, sizeof NewValue);
    Reg.WriteBinaryData(Value, std::string_view(Bytes, sizeof Bytes));
}

std::int32_t TwinSystemRegistry::ReadInteger(std::string_view Key, std::string_view Value, std::int32_t iDefault)
{
    // A stored empty text gives the default just as a missing value does; other text goes to
    // StrToInt without a fallback.
    const std::string Text = ReadValue(Key, Value, "");
    if (Text.empty())
        return iDefault;
    return StrToInt(Text);
}

void TwinSystemRegistry::WriteInteger(std::string_view Key, std::string_view Value, std::int32_t NewValue)
{
    WriteValue(Key, Value, std::to_string(NewValue));
}

bool TwinSystemRegistry::ReadBoolean(std::string_view Key, std::string_view Value, bool iDefault)
{
    TRegistry Reg;
    if (!OpenForRead(Reg, Key) || !Reg.ValueExists(Value))
        return iDefault;
    // WriteBoolean stores 1 or 0, but another nonzero number also reads as true.
    return Reg.ReadInteger(Value) != 0;
}

void TwinSystemRegistry::WriteBoolean(std::string_view Key, std::string_view Value, bool NewValue)
{
    TRegistry Reg;
    if (OpenForWrite(Reg, Key))
        Reg.WriteInteger(Value, NewValue ? 1 : 0);
}
