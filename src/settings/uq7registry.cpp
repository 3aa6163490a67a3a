/*
 * Serves registry-style keys and values out of an ini tree, where a key is nothing more than a
 * section path. KeyToSection turns a key into such a path, OpenKey makes it the current section,
 * and the one-name reads and writes then pass that section to the inherited overloads that take a
 * section first. A key therefore has to be open before values can be reached: with no current
 * section, reads give their defaults and writes store nothing. Key operations first ask the
 * configuration behind GlbRegistryConfigClass whether the registry is disabled, while value access
 * depends on the open section and, for writes, on FCanModify.
 */
#include "uq7registry.h"

#include "utranslate.h"

#include "format.h"
#include "sysutils.h"
#include "ustring.h"

#include <utility>
#include <vector>

namespace {

// The base interface's identifier.
constexpr TGUID IID_IInterface = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The configuration in force unless another takes its place.
class TDefaultRegistryConfig final : public TGlbRegistryConfig
{
public:
    constexpr TDefaultRegistryConfig() = default;
};

// Constant initialisation puts this object and the pointer to it in place before any dynamic
// initialiser runs, so start-up code in other units can already ask the configuration.
constinit TDefaultRegistryConfig GlbDefaultRegistryConfig;

// Asks through the pointer at each call and caches nothing, so a configuration put in place later
// counts from the next key operation on.
bool RegistryDisabled()
{
    return GlbRegistryConfigClass->glbDisableRegistry();
}

// Whether Path is Root or lies below it.
bool IsAtOrBelow(std::string_view Path, std::string_view Root)
{
    if (Path.size() < Root.size() || Path.substr(0, Root.size()) != Root)
        return false;
    // The character after the root must be a separator, or a sibling would pass: with root
    // "forms", "forms\main" is below it, but "forms2" is not, as its next character is "2".
    return Path.size() == Root.size() || Path[Root.size()] == '\\';
}

} // namespace

constinit TGlbRegistryConfig* GlbRegistryConfigClass = &GlbDefaultRegistryConfig;

std::string StripRegistryPrefix(std::string_view Key)
{
    std::string Result(Key);
    // The search covers the whole key, not just its start. The prefix ends in "\", so a key that
    // stops before that last separator does not match and is kept whole.
    const std::size_t P = Result.find(RegistryProductPrefix);
    if (P != std::string::npos)
        Result.erase(P, RegistryProductPrefix.size());
    return Result;
}

// The prefix followed by "Forms\Main\" becomes "Forms\Main\", then "Forms\Main", then
// "forms\main". The prefix has to go before the lowering, because it is matched in exact case.
std::string KeyToSection(std::string_view Key)
{
    std::string Section = StripRegistryPrefix(Key);
    if (!Section.empty() && Section.back() == '\\')
        Section.pop_back();
    return StringReplace(LowerCase(Section), "\\\\", "\\", TReplaceFlags{rfReplaceAll});
}

bool IsRelativeKey(std::string_view Key)
{
    return Key.empty() || Key[0] != '\\';
}

void RaiseReadError(std::string_view Name)
{
    // The text is translated with its %s still in place and the name filled in afterwards, so the
    // lookup sees the same string whatever the value is called.
    throw Exception(Format(TranslateString("Echec de lecture de la clé de registre %s"), {Name}));
}

// ---------------------------------------------------------- TGlbRegistryConfig

void TGlbRegistryConfig::LoadConfigFromPrefs(TObject* /*prefs*/) {}

// The default answer is fixed: GlbSetDisableRegistry below ignores its argument, so switching the
// registry off takes a derived class that overrides this method.
bool TGlbRegistryConfig::glbDisableRegistry()
{
    return false;
}

bool TGlbRegistryConfig::glbShareRegistry()
{
    return true;
}

void TGlbRegistryConfig::GlbSetDisableRegistry(bool /*ivalue*/) {}

void TGlbRegistryConfig::GlbSetShareRegistry(bool /*ivalue*/) {}

// ---------------------------------------------------------- TCustomdbmRegistry

TCustomdbmRegistry::TCustomdbmRegistry(std::string_view iName) : TnodeIniFile(iName) {}

TCustomdbmRegistry::~TCustomdbmRegistry()
{
    Clear();
}

int TCustomdbmRegistry::_AddRef()
{
    return ++fRefCount;
}

int TCustomdbmRegistry::_Release()
{
    // The count is kept in a local because the member no longer exists once the object has deleted
    // itself. From the initial 1, an _AddRef gives 2, and two calls here give 1 and then 0, which
    // frees the object.
    const int Count = --fRefCount;
    if (Count == 0)
        delete this;
    return Count;
}

std::int32_t TCustomdbmRegistry::QueryInterface(const TGUID& Iid, void*& Obj)
{
    if (Iid == IRegistry::IID) {
        // The casts matter under multiple inheritance: the interface part lies at another address
        // than the object itself, and a void pointer keeps no type to correct it later.
        Obj = static_cast<IRegistry*>(this);
    } else if (Iid == IID_IInterface) {
        Obj = static_cast<IInterface*>(this);
    } else {
        Obj = nullptr;
        return E_NOINTERFACE;
    }
    // The caller receives a counted reference and must give it back with _Release; the refusal
    // above leaves the count alone.
    _AddRef();
    return S_OK;
}

void TCustomdbmRegistry::SetCurrentSection(std::string_view Value)
{
    FCurrentSection = Value;
    FCurrentPath = std::string(RegistryProductPrefix) + FCurrentSection;
}

// With "forms" open, the relative key "Main" leads to "forms\main", while a key beginning with "\"
// is taken from the top of the tree. A missing section opens only if CanCreate is set, and even
// then nothing is written here: the section becomes current and FModify is set. When the section
// is missing and may not be created, the earlier one stays current.
bool TCustomdbmRegistry::OpenKey(std::string_view Key, bool CanCreate)
{
    if (RegistryDisabled())
        return false;
    // Set before the early return below, so reopening the current section through OpenKey makes it
    // writable again after OpenKeyReadOnly.
    FCanModify = true;
    const std::string Section = KeyToSection(Key);
    std::string Target = Section;
    if (IsRelativeKey(Key) && !FCurrentSection.empty())
        Target = FCurrentSection + "\\" + Section;
    if (Target == FCurrentSection)
        return true;
    const bool Exists = SectionExists(Target);
    if (!Exists && !CanCreate)
        return false;
    SetCurrentSection(Target);
    FModify = FModify || !Exists;
    return true;
}

bool TCustomdbmRegistry::OpenKeyReadOnly(std::string_view Key)
{
    if (RegistryDisabled())
        return false;
    if (!OpenKey(Key, false))
        return false;
    // Must follow OpenKey, which sets the flag to true.
    FCanModify = false;
    return true;
}

bool TCustomdbmRegistry::CreateKey(std::string_view Key)
{
    return OpenKey(Key, true);
}

// The key is resolved from the top of the tree, even a relative one; the open section plays no
// part, unlike in OpenKey.
bool TCustomdbmRegistry::KeyExists(std::string_view Key)
{
    if (RegistryDisabled())
        return false;
    return SectionExists(KeyToSection(Key));
}

bool TCustomdbmRegistry::DeleteKey(std::string_view Key)
{
    if (RegistryDisabled())
        return false;
    return EraseSectionAndSubSections(KeyToSection(Key));
}

bool TCustomdbmRegistry::RenameKey(std::string_view oldKey, std::string_view newKey)
{
    if (RegistryDisabled())
        return false;
    // Compares the keys as given. Two spellings of one section, such as "Forms" and "forms", pass
    // this test and go through the full removal and rewriting.
    if (oldKey == newKey)
        return true;
    const std::string Old = KeyToSection(oldKey);
    const std::string New = KeyToSection(newKey);
    // Refused before anything moves, as the store would refuse the writes.
    CheckNoLineBreak(New, "", "");
    std::string Remembered = FCurrentSection;

    struct TMovedSection
    {
        std::string Path;
        std::vector<std::string> Entries;
    };
    // Holds copies of all the entries to be moved, since the sections they come from are erased
    // before the first write.
    std::vector<TMovedSection> Moved;
    TStringList Sections;
    ReadSections(Sections);
    for (int I = 0; I < Sections.Count(); ++I) {
        const std::string Path = Sections.Strings(I);
        if (!IsAtOrBelow(Path, Old))
            continue;
        TStringList Entries;
        ReadSectionValues(Path, Entries);
        // The part after the old root is kept: renaming "a\b" to "c" takes "a\b\x" to "c" + "\x",
        // and "a\b" itself to "c" with an empty remainder.
        TMovedSection Section{New + Path.substr(Old.size()), {}};
        for (int J = 0; J < Entries.Count(); ++J)
            Section.Entries.push_back(Entries.Strings(J));
        Moved.push_back(std::move(Section));
    }
    // If the open key is among the moved ones, it follows them to the new path, so later reads
    // find the values where they now are.
    if (IsAtOrBelow(Remembered, Old))
        Remembered = New + Remembered.substr(Old.size());

    // Removing first keeps every value when the new key maps to the old
    // section or lies below it: writing first would put the values where
    // the removal then erases them.
    try {
        for (int I = 0; I < Sections.Count(); ++I) {
            const std::string Path = Sections.Strings(I);
            if (IsAtOrBelow(Path, Old))
                EraseSectionAndSubSections(Path);
        }
        for (const TMovedSection& Section : Moved)
            for (const std::string& Entry : Section.Entries)
                WriteEntry(Section.Path, Entry);
    } catch (...) {
        SetCurrentSection(Remembered);
        throw;
    }
    SetCurrentSection(Remembered);
    return true;
}

void TCustomdbmRegistry::CloseKey()
{
    FCurrentKey = 0;
    FCurrentPath.clear();
    FCurrentSection.clear();
}

void TCustomdbmRegistry::Terminate()
{
    CloseKey();
}

void TCustomdbmRegistry::GetKeyNames(TStrings& Strings)
{
    ReadSubSections(FCurrentSection, Strings, false);
}

void TCustomdbmRegistry::GetValueNames(TStrings& Strings)
{
    ReadSection(FCurrentSection, Strings);
}

void TCustomdbmRegistry::DeleteIniKey(std::string_view Section, std::string_view Ident)
{
    TnodeIniFile::DeleteKey(Section, Ident);
    FModify = true;
}

void TCustomdbmRegistry::EraseIniSection(std::string_view Section)
{
    EraseSection(KeyToSection(Section));
    FModify = true;
}

bool TCustomdbmRegistry::OpenValueExists(std::string_view Name)
{
    // The test for an open section comes first, so the tree is not searched under an empty section
    // name.
    return !FCurrentSection.empty() && TnodeIniFile::ValueExists(FCurrentSection, Name);
}

bool TCustomdbmRegistry::ValueExists(std::string_view Name)
{
    return OpenValueExists(Name);
}

// The existence test and the read share one try block, so a failure in either reaches the caller
// as the single error RaiseReadError builds. That function does not return, which is why the
// handler needs no return value. The other typed reads follow the same pattern.
std::string TCustomdbmRegistry::ReadString(std::string_view Name)
{
    try {
        if (!OpenValueExists(Name))
            return {};
        return ReadString(FCurrentSection, Name, "");
    } catch (...) {
        RaiseReadError(Name);
    }
}

// The default stands in for a missing value only; a value that exists but cannot be read still
// raises.
std::string TCustomdbmRegistry::ReadString(std::string_view iEntry, std::string_view iDefault)
{
    return ValueExists(iEntry) ? ReadString(iEntry) : std::string(iDefault);
}

std::int32_t TCustomdbmRegistry::ReadInteger(std::string_view Name)
{
    try {
        if (!OpenValueExists(Name))
            return 0;
        return ReadInteger(FCurrentSection, Name, 0);
    } catch (...) {
        RaiseReadError(Name);
    }
}

std::int32_t TCustomdbmRegistry::ReadInteger(std::string_view iEntry, std::int32_t iDefault)
{
    return ValueExists(iEntry) ? ReadInteger(iEntry) : iDefault;
}

bool TCustomdbmRegistry::ReadBool(std::string_view Name)
{
    try {
        if (!OpenValueExists(Name))
            return false;
        return ReadBool(FCurrentSection, Name, false);
    } catch (...) {
        RaiseReadError(Name);
    }
}

bool TCustomdbmRegistry::ReadBool(std::string_view iEntry, bool iDefault)
{
    return ValueExists(iEntry) ? ReadBool(iEntry) : iDefault;
}

double TCustomdbmRegistry::ReadFloat(std::string_view Name)
{
    try {
        if (!OpenValueExists(Name))
            return 0;
        return ReadFloat(FCurrentSection, Name, 0);
    } catch (...) {
        RaiseReadError(Name);
    }
}

TDateTime TCustomdbmRegistry::ReadDate(std::string_view Name)
{
    try {
        if (!OpenValueExists(Name))
            return 0;
        return ReadDate(FCurrentSection, Name, 0);
    } catch (...) {
        RaiseReadError(Name);
    }
}

TDateTime TCustomdbmRegistry::ReadDateTime(std::string_view Name)
{
    try {
        if (!OpenValueExists(Name))
            return 0;
        return ReadDateTime(FCurrentSection, Name, 0);
    } catch (...) {
        RaiseReadError(Name);
    }
}

TDateTime TCustomdbmRegistry::ReadTime(std::string_view Name)
{
    try {
        if (!OpenValueExists(Name))
            return 0;
        return ReadTime(FCurrentSection, Name, 0);
    } catch (...) {
        RaiseReadError(Name);
    }
}

void TCustomdbmRegistry::WriteString(std::string_view Name, std::string_view Value)
{
    // The three-argument call selects the inherited overload that takes a section; the
    // two-argument form would call this method again. The other writes work alike.
    if (CanWrite())
        WriteString(FCurrentSection, Name, Value);
    FModify = true;
}

void TCustomdbmRegistry::WriteInteger(std::string_view Name, std::int32_t Value)
{
    if (CanWrite())
        WriteInteger(FCurrentSection, Name, Value);
    FModify = true;
}

void TCustomdbmRegistry::WriteBool(std::string_view Name, bool Value)
{
    if (CanWrite())
        WriteBool(FCurrentSection, Name, Value);
    FModify = true;
}

void TCustomdbmRegistry::WriteFloat(std::string_view Name, double Value)
{
    if (CanWrite())
        WriteFloat(FCurrentSection, Name, Value);
    FModify = true;
}

void TCustomdbmRegistry::WriteDate(std::string_view Name, TDateTime Value)
{
    if (CanWrite())
        WriteDate(FCurrentSection, Name, Value);
    FModify = true;
}

void TCustomdbmRegistry::WriteDateTime(std::string_view Name, TDateTime Value)
{
    if (CanWrite())
        WriteDateTime(FCurrentSection, Name, Value);
    FModify = true;
}

void TCustomdbmRegistry::WriteTime(std::string_view Name, TDateTime Value)
{
    if (CanWrite())
        WriteTime(FCurrentSection, Name, Value);
    FModify = true;
}
