#pragma once

// The registry-style key interface: code written against an operating-system
// registry (open a key, read and write named values, close it) runs on any
// store that implements it.

#include "fileutil.h"
#include "interfaces.h"

#include <cstdint>
#include <string>
#include <string_view>

class TStrings;

class IRegistry : public IInterface
{
public:
    static constexpr TGUID IID = {0x1927BF53, 0xA677, 0x476E, {0x82, 0xA5, 0xBC, 0x0B, 0x23, 0xDC, 0x01, 0x4B}};

    virtual std::string CurrentPath() const = 0;
    virtual std::uintptr_t RootKey() const = 0;
    virtual void SetRootKey(std::uintptr_t Value) = 0;
    virtual bool OpenKey(std::string_view Key, bool CanCreate) = 0;
    virtual bool DeleteKey(std::string_view Key) = 0;
    virtual void GetKeyNames(TStrings& Strings) = 0;
    virtual void GetValueNames(TStrings& Strings) = 0;
    virtual void Terminate() = 0;
    virtual std::string ReadString(std::string_view Name) = 0;
    virtual std::int32_t ReadInteger(std::string_view Name) = 0;
    virtual bool ReadBool(std::string_view Name) = 0;
    virtual void WriteString(std::string_view Name, std::string_view Value) = 0;
    virtual void WriteInteger(std::string_view Name, std::int32_t Value) = 0;
    virtual void WriteBool(std::string_view Name, bool Value) = 0;
};
