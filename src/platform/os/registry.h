#pragma once

// The system registry: typed values under keys, in one store per hive. Each
// hive is a text file in the registry folder, rewritten whole (through a
// temporary file and a rename) on every change, so a reader never sees half
// a write and a crash never loses the previous content.
//
// Key and value names keep their letter case but are found regardless of
// ASCII case, as the Windows registry does.

#include "sysutils.h"

#include <cstdint>
#include <string>
#include <string_view>

enum HKEY : std::uint32_t
{
    HKEY_CLASSES_ROOT = 0x80000000u,
    HKEY_CURRENT_USER = 0x80000001u,
    HKEY_LOCAL_MACHINE = 0x80000002u,
};

enum TRegDataType
{
    rdUnknown,
    rdString,   // REG_SZ: UTF-8 text
    rdInteger,  // REG_DWORD: 32 bits
    rdBinary,   // REG_BINARY: bytes
};

RTL_DECLARE_EXCEPTION(ERegistryException, Exception);

// The folder of the hive files: $MONITEUR_REGISTRY_DIR when set, else
// $XDG_CONFIG_HOME/moniteur/registry, else ~/.config/moniteur/registry.
// Read at every call, so a test may point it elsewhere at any time.
std::string RegistryFolder();

// The file holding a hive, in RegistryFolder().
std::string HiveFileName(HKEY Root);

// An accessor of one key at a time, as the platform's registry class. A key
// opened with full access can be written; opening with full access fails
// when the user cannot write the hive, while a read-only open still reads.
class TRegistry
{
public:
    TRegistry() = default;
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    HKEY RootKey() const { return FRootKey; }
    void SetRootKey(HKEY Value);  // closes the open key

    // The open key's path from the hive's root, empty for the root itself.
    const std::string& CurrentPath() const { return FCurrentPath; }
    bool KeyOpen() const { return FOpen; }

    // Key paths are taken from the hive's root; a leading backslash changes
    // nothing. Each returns false, raising nothing, when the key does not
    // exist (and may not be created), the hive cannot be read, or (full
    // access) the hive cannot be written.
    bool OpenKey(std::string_view Key, bool CanCreate);
    bool OpenKeyReadOnly(std::string_view Key);
    void CloseKey();

    bool ValueExists(std::string_view Name) const;
    // rdUnknown when the value does not exist.
    TRegDataType GetDataType(std::string_view Name) const;

    // The reads raise ERegistryException for a value of another type; a
    // missing value reads as empty text, but as an error for the other types.
    std::string ReadString(std::string_view Name) const;
    std::int32_t ReadInteger(std::string_view Name) const;
    std::string ReadBinaryData(std::string_view Name) const;

    // The writes raise ERegistryException when the key is not open with full
    // access or the hive file cannot be replaced.
    void WriteString(std::string_view Name, std::string_view Value);
    void WriteInteger(std::string_view Name, std::int32_t Value);
    void WriteBinaryData(std::string_view Name, std::string_view Bytes);

private:
    bool Open(std::string_view Key, bool Writable, bool CanCreate);
    std::string ReadData(std::string_view Name, TRegDataType Type) const;
    void WriteData(std::string_view Name, TRegDataType Type, std::string_view Data);

    HKEY FRootKey = HKEY_CURRENT_USER;
    std::string FCurrentPath;
    bool FOpen = false;
    bool FWritable = false;
};
