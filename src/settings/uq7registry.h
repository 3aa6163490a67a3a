#pragma once

// Registry keys of the product ("\SOFTWARE\Tarvel\Brontel\" + a sub-path)
// mapped onto section paths of the in-memory ini tree, so that code written
// against a registry runs on a per-user preferences text. No operating-system
// registry is involved: a key is only a section path of the tree.

#include "intfregistry.h"
#include "unodeinifile.h"

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::string_view RegistryProductPrefix = "\\SOFTWARE\\Tarvel\\Brontel\\";

// The key without the first occurrence of the product prefix (exact case).
std::string StripRegistryPrefix(std::string_view Key);
// The section path of a key: the prefix stripped, one trailing "\" removed,
// ASCII letters lowered and every "\\" made "\".
std::string KeyToSection(std::string_view Key);
// A key is relative when it does not begin with "\".
bool IsRelativeKey(std::string_view Key);
// Raises Exception with the translated "Echec de lecture de la clé de
// registre %s" for the value Name.
[[noreturn]] void RaiseReadError(std::string_view Name);

// The switchboard every guarded key operation asks first. The process holds
// one through GlbRegistryConfigClass; a derived configuration may take its
// place (tests disable the registry that way).
class TGlbRegistryConfig
{
public:
    constexpr TGlbRegistryConfig() = default;

    virtual void LoadConfigFromPrefs(TObject* prefs);
    virtual bool glbDisableRegistry();
    virtual bool glbShareRegistry();
    virtual void GlbSetDisableRegistry(bool ivalue);
    virtual void GlbSetShareRegistry(bool ivalue);

protected:
    // Configurations live for the whole process and are never freed through
    // this type.
    ~TGlbRegistryConfig() = default;
    TGlbRegistryConfig(const TGlbRegistryConfig&) = default;
    TGlbRegistryConfig& operator=(const TGlbRegistryConfig&) = default;
};

// The configuration in force; never nullptr. Constant-initialised with the
// default configuration.
extern TGlbRegistryConfig* GlbRegistryConfigClass;

// The adapter. The interface's reference count starts at 1, the creator's
// own reference, and is not atomic: an instance belongs to one session and
// serves one thread at a time. Its holder frees it explicitly.
class TCustomdbmRegistry : public TnodeIniFile, public IRegistry
{
public:
    explicit TCustomdbmRegistry(std::string_view iName = {});
    ~TCustomdbmRegistry() override;

    // IInterface.
    int _AddRef() override;
    int _Release() override;
    // Answers IRegistry and the base interface only.
    std::int32_t QueryInterface(const TGUID& Iid, void*& Obj);

    std::uintptr_t CurrentKey() const { return FCurrentKey; }
    std::string CurrentPath() const override { return FCurrentPath; }
    const std::string& CurrentSection() const { return FCurrentSection; }
    void SetCurrentSection(std::string_view Value);
    std::uintptr_t RootKey() const override { return FRootKey; }
    void SetRootKey(std::uintptr_t Value) override { FRootKey = Value; }
    std::uint32_t Access() const { return FAccess; }
    void SetAccess(std::uint32_t Value) { FAccess = Value; }
    bool Modify() const { return FModify; }
    bool FileChange() const { return FFileChange; }

    // Keys. OpenKey, OpenKeyReadOnly, KeyExists, DeleteKey and RenameKey
    // answer false and do nothing while the registry is disabled.
    bool OpenKey(std::string_view Key, bool CanCreate) override;
    bool OpenKeyReadOnly(std::string_view Key);
    bool CreateKey(std::string_view Key);
    bool KeyExists(std::string_view Key);
    using TnodeIniFile::DeleteKey;
    bool DeleteKey(std::string_view Key) override;
    // Moves the values of a key and of its sub-keys under another key. The
    // old sections are removed before the values are written again, so a
    // new key that maps to the same section, or lies below the old one,
    // keeps every value.
    bool RenameKey(std::string_view oldKey, std::string_view newKey);
    void CloseKey();
    void Terminate() override;
    void GetKeyNames(TStrings& Strings) override;
    void GetValueNames(TStrings& Strings) override;
    void DeleteIniKey(std::string_view Section, std::string_view Ident);
    void EraseIniSection(std::string_view Section);

    // Values of the open key. A missing value reads as empty, 0 or false;
    // a read that fails raises through RaiseReadError.
    using TnodeIniFile::ValueExists;
    bool ValueExists(std::string_view Name);
    using TnodeIniFile::ReadString;
    std::string ReadString(std::string_view Name) override;
    std::string ReadString(std::string_view iEntry, std::string_view iDefault);
    using TnodeIniFile::ReadInteger;
    std::int32_t ReadInteger(std::string_view Name) override;
    std::int32_t ReadInteger(std::string_view iEntry, std::int32_t iDefault);
    using TnodeIniFile::ReadBool;
    bool ReadBool(std::string_view Name) override;
    bool ReadBool(std::string_view iEntry, bool iDefault);
    using TnodeIniFile::ReadFloat;
    double ReadFloat(std::string_view Name);
    using TnodeIniFile::ReadDate;
    TDateTime ReadDate(std::string_view Name);
    using TnodeIniFile::ReadDateTime;
    TDateTime ReadDateTime(std::string_view Name);
    using TnodeIniFile::ReadTime;
    TDateTime ReadTime(std::string_view Name);

    // Written only while a key is open for writing; FModify is set in any
    // case.
    using TnodeIniFile::WriteString;
    void WriteString(std::string_view Name, std::string_view Value) override;
    using TnodeIniFile::WriteInteger;
    void WriteInteger(std::string_view Name, std::int32_t Value) override;
    using TnodeIniFile::WriteBool;
    void WriteBool(std::string_view Name, bool Value) override;
    using TnodeIniFile::WriteFloat;
    void WriteFloat(std::string_view Name, double Value);
    using TnodeIniFile::WriteDate;
    void WriteDate(std::string_view Name, TDateTime Value);
    using TnodeIniFile::WriteDateTime;
    void WriteDateTime(std::string_view Name, TDateTime Value);
    using TnodeIniFile::WriteTime;
    void WriteTime(std::string_view Name, TDateTime Value);

protected:
    bool CanWrite() const { return !FCurrentSection.empty() && FCanModify; }
    // Whether the open key holds the value; never with no key open.
    bool OpenValueExists(std::string_view Name);

    std::int32_t fRefCount = 1;
    std::uint32_t FAccess = 0;
    std::uintptr_t FRootKey = 0;
    std::string FCurrentPath;
    std::uintptr_t FCurrentKey = 0;
    std::string FCurrentSection;
    bool FCanModify = true;
    bool FModify = false;
    bool FFileChange = false;
};
