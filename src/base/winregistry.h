#pragma once

// The registry access over the platform's registry store. It keeps no state:
// every call opens the store afresh and closes it before returning. Strings
// and integers are stored as text values (an integer as its decimal text),
// doubles as 8-byte binary values, Booleans as 32-bit integers (1 or 0).

#include "sysregistry.h"

class TwinSystemRegistry : public TabsSystemRegistry
{
public:
    std::string ReadValue(std::string_view Key, std::string_view Value, std::string_view iDefault) override;
    void WriteValue(std::string_view Key, std::string_view Value, std::string_view NewValue) override;
    double ReadDouble(std::string_view Key, std::string_view Value, double iDefault) override;
    void WriteDouble(std::string_view Key, std::string_view Value, double NewValue) override;
    std::int32_t ReadInteger(std::string_view Key, std::string_view Value, std::int32_t iDefault) override;
    void WriteInteger(std::string_view Key, std::string_view Value, std::int32_t NewValue) override;
    bool ReadBoolean(std::string_view Key, std::string_view Value, bool iDefault) override;
    void WriteBoolean(std::string_view Key, std::string_view Value, bool NewValue) override;
};
