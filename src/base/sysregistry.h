#pragma once

// Reading and writing single registry values, each named by a full key path
// and a value name. A path may name its hive by a prefix: exactly
// "HKEY_LOCAL_MACHINE\", "HKEY_CURRENT_USER\" or "HKEY_CLASSES_ROOT\", in
// upper case, found anywhere in the path; without one the path addresses the
// current user's hive.

#include "registry.h"

#include <cstdint>
#include <string>
#include <string_view>

class TabsSystemRegistry
{
public:
    virtual ~TabsSystemRegistry();

    // Reads return iDefault when the key or the value is missing.
    virtual std::string ReadValue(std::string_view Key, std::string_view Value, std::string_view iDefault) = 0;
    virtual void WriteValue(std::string_view Key, std::string_view Value, std::string_view NewValue) = 0;
    virtual double ReadDouble(std::string_view Key, std::string_view Value, double iDefault) = 0;
    virtual void WriteDouble(std::string_view Key, std::string_view Value, double NewValue) = 0;
    virtual std::int32_t ReadInteger(std::string_view Key, std::string_view Value, std::int32_t iDefault) = 0;
    virtual void WriteInteger(std::string_view Key, std::string_view Value, std::int32_t NewValue) = 0;
    virtual bool ReadBoolean(std::string_view Key, std::string_view Value, bool iDefault) = 0;
    virtual void WriteBoolean(std::string_view Key, std::string_view Value, bool NewValue) = 0;

    // The hive that the path names: local machine, else current user, else
    // classes root, by the first prefix of that order found in the path.
    static HKEY RootKeyOfPath(std::string_view Key);
    // The path after the first occurrence of that prefix; the whole path
    // when it holds none.
    static std::string StripRootKey(std::string_view Key);
};

// The process's registry, made when the uq7cst unit starts.
extern TabsSystemRegistry* GlbSystemRegistry;
