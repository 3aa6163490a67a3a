/*
 * Splits a key path into hive and subkey; both functions scan RootPrefixes in the same order, so
 * they agree on the prefix.
 */
#include "sysregistry.h"

namespace {

constexpr struct
{
    std::string_view Prefix;
    HKEY Root;
} RootPrefixes[] = {
    {"HKEY_LOCAL_MACHINE\\", HKEY_LOCAL_MACHINE},
    {"HKEY_CURRENT_USER\\", HKEY_CURRENT_USER},
    {"HKEY_CLASSES_ROOT\\", HKEY_CLASSES_ROOT},
};

} // namespace

TabsSystemRegistry* GlbSystemRegistry = nullptr;

TabsSystemRegistry::~TabsSystemRegistry() = default;

HKEY TabsSystemRegistry::RootKeyOfPath(std::string_view Key)
{
    for (const auto& P : RootPrefixes)
        if (Key.find(P.Prefix) != std::string_view::npos)
            return P.Root;
    return HKEY_CURRENT_USER;
}

std::string TabsSystemRegistry::StripRootKey(std::string_view Key)
{
    for (const auto& P : RootPrefixes) {
        // Text before the prefix is dropped too: "X\HKEY_CURRENT_USER\Software" becomes
        // "Software".
        const std::size_t At = Key.find(P.Prefix);
        if (At != std::string_view::npos)
            return std::string(Key.substr(At + P.Prefix.size()));
    }
    return std::string(Key);
}
