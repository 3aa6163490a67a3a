#include "registry.h"

#include "fileutil.h"
#include "format.h"
#include "ustring.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace {

// The hive file: a header line, then one line per key followed by the lines
// of its values. Fields are separated by tabs; a field escapes "%", tabs,
// line breaks and other control bytes as %XX, so any name or text survives.
//
//   moniteur-registry	1
//   key	SOFTWARE\Tarvel\Brontel\Preferences\Translate
//   REG_SZ	Language	FRA
//   REG_DWORD	DebugMark	1
//   REG_BINARY	Ratio	000000000000f83f
constexpr std::string_view HiveHeader = "moniteur-registry\t1";

struct TRegValue
{
    std::string Name;
    TRegDataType Type = rdUnknown;
    std::string Data;  // text, 4 little-endian bytes, or raw bytes
};

struct TRegKey
{
    std::string Path;
    std::vector<TRegValue> Values;
};

// Keys by their case-folded path; the root key is "".
using THive = std::map<std::string, TRegKey>;

// The path from the hive's root, without leading or trailing backslash;
// nothing when a component is empty or holds a control character.
std::optional<std::string> NormalizeKey(std::string_view Key)
{
    if (!Key.empty() && Key.front() == '\\')
        Key.remove_prefix(1);
    if (!Key.empty() && Key.back() == '\\')
        Key.remove_suffix(1);
    if (Key.empty())
        return std::string();
    std::size_t Start = 0;
    for (;;) {
        const std::size_t End = Key.find('\\', Start);
        const std::string_view Part = Key.substr(Start, End == std::string_view::npos ? End : End - Start);
        if (Part.empty())
            return std::nullopt;
        for (char C : Part)
            if (static_cast<unsigned char>(C) < 0x20 || C == 0x7F)
                return std::nullopt;
        if (End == std::string_view::npos)
            break;
        Start = End + 1;
    }
    return std::string(Key);
}

constexpr char HexDigits[] = "0123456789abcdef";

std::string Escape(std::string_view S)
{
    std::string Result;
    Result.reserve(S.size());
    for (char C : S) {
        const auto B = static_cast<unsigned char>(C);
        if (B >= 0x20 && B != 0x7F && C != '%') {
            Result += C;
            continue;
        }
        Result += '%';
        Result += HexDigits[B >> 4];
        Result += HexDigits[B & 15];
    }
    return Result;
}

std::optional<std::string> Unescape(std::string_view S)
{
    std::string Result;
    Result.reserve(S.size());
    for (std::size_t I = 0; I < S.size(); ++I) {
        if (S[I] != '%') {
            Result += S[I];
            continue;
        }
        if (I + 2 >= S.size())
            return std::nullopt;
        const int Hi = HexNibble(S[I + 1]);
        const int Lo = HexNibble(S[I + 2]);
        if (Hi < 0 || Lo < 0)
            return std::nullopt;
        Result += static_cast<char>(Hi * 16 + Lo);
        I += 2;
    }
    return Result;
}

std::optional<std::string> FromHex(std::string_view Hex)
{
    if (Hex.size() % 2 != 0)
        return std::nullopt;
    std::string Result;
    Result.reserve(Hex.size() / 2);
    for (std::size_t I = 0; I < Hex.size(); I += 2) {
        const int Hi = HexNibble(Hex[I]);
        const int Lo = HexNibble(Hex[I + 1]);
        if (Hi < 0 || Lo < 0)
            return std::nullopt;
        Result += static_cast<char>(Hi * 16 + Lo);
    }
    return Result;
}

std::string DWordBytes(std::uint32_t V)
{
    std::string Result(4, '\0');
    for (int I = 0; I < 4; ++I)
        Result[static_cast<std::size_t>(I)] = static_cast<char>((V >> (8 * I)) & 0xFF);
    return Result;
}

std::uint32_t DWordOf(std::string_view Bytes)
{
    std::uint32_t V = 0;
    for (int I = 3; I >= 0; --I)
        V = (V << 8) | static_cast<unsigned char>(Bytes[static_cast<std::size_t>(I)]);
    return V;
}

constexpr struct
{
    std::string_view Name;
    TRegDataType Type;
} TypeNames[] = {{"REG_SZ", rdString}, {"REG_DWORD", rdInteger}, {"REG_BINARY", rdBinary}};

std::string_view TypeName(TRegDataType Type)
{
    for (const auto& T : TypeNames)
        if (T.Type == Type)
            return T.Name;
    return {};
}

std::vector<std::string_view> SplitFields(std::string_view Line)
{
    std::vector<std::string_view> Fields;
    std::size_t Start = 0;
    for (;;) {
        const std::size_t Tab = Line.find('\t', Start);
        if (Tab == std::string_view::npos) {
            Fields.push_back(Line.substr(Start));
            return Fields;
        }
        Fields.push_back(Line.substr(Start, Tab - Start));
        Start = Tab + 1;
    }
}

TRegKey& EnsureKey(THive& Hive, const std::string& Path)
{
    // Creating a key creates its missing parents, as the registry does.
    for (std::size_t Sep = Path.find('\\'); Sep != std::string::npos; Sep = Path.find('\\', Sep + 1)) {
        const std::string Parent = Path.substr(0, Sep);
        TRegKey& K = Hive[UpperCase(Parent)];
        if (K.Path.empty())
            K.Path = Parent;
    }
    TRegKey& Key = Hive[UpperCase(Path)];
    if (Key.Path.empty())
        Key.Path = Path;
    return Key;
}

bool ParseValueLine(const std::vector<std::string_view>& Fields, TRegKey& Key)
{
    if (Fields.size() != 3)
        return false;
    TRegValue Value;
    for (const auto& T : TypeNames)
        if (T.Name == Fields[0])
            Value.Type = T.Type;
    const std::optional<std::string> Name = Unescape(Fields[1]);
    if (Value.Type == rdUnknown || !Name)
        return false;
    Value.Name = *Name;
    if (Value.Type == rdString) {
        const std::optional<std::string> Text = Unescape(Fields[2]);
        if (!Text)
            return false;
        Value.Data = *Text;
    } else if (Value.Type == rdInteger) {
        std::uint32_t V = 0;
        const std::string_view F = Fields[2];
        const auto [End, Ec] = std::from_chars(F.data(), F.data() + F.size(), V);
        if (F.empty() || Ec != std::errc() || End != F.data() + F.size())
            return false;
        Value.Data = DWordBytes(V);
    } else {
        const std::optional<std::string> Bytes = FromHex(Fields[2]);
        if (!Bytes)
            return false;
        Value.Data = *Bytes;
    }
    Key.Values.push_back(std::move(Value));
    return true;
}

bool ParseHive(std::string_view Text, THive& Hive)
{
    std::size_t Pos = 0;
    bool First = true;
    TRegKey* Current = nullptr;
    while (Pos < Text.size()) {
        std::size_t Eol = Text.find('\n', Pos);
        if (Eol == std::string_view::npos)
            Eol = Text.size();
        std::string_view Line = Text.substr(Pos, Eol - Pos);
        Pos = Eol + 1;
        if (!Line.empty() && Line.back() == '\r')  // edited by hand on Windows
            Line.remove_suffix(1);
        if (First) {
            if (Line != HiveHeader)
                return false;
            First = false;
            continue;
        }
        if (Line.empty())
            continue;
        const std::vector<std::string_view> Fields = SplitFields(Line);
        if (Fields[0] == "key") {
            if (Fields.size() != 2)
                return false;
            const std::optional<std::string> Raw = Unescape(Fields[1]);
            const std::optional<std::string> Path = Raw ? NormalizeKey(*Raw) : std::nullopt;
            if (!Path)
                return false;
            Current = &EnsureKey(Hive, *Path);
            continue;
        }
        if (!Current || !ParseValueLine(Fields, *Current))
            return false;
    }
    return !First;
}

std::string FormatHive(const THive& Hive)
{
    std::string Text(HiveHeader);
    Text += '\n';
    for (const auto& [Folded, Key] : Hive) {
        Text += "key\t";
        Text += Escape(Key.Path);
        Text += '\n';
        for (const TRegValue& V : Key.Values) {
            Text += TypeName(V.Type);
            Text += '\t';
            Text += Escape(V.Name);
            Text += '\t';
            if (V.Type == rdString)
                Text += Escape(V.Data);
            else if (V.Type == rdInteger)
                Text += std::to_string(DWordOf(V.Data));
            else
                Text += BinToHex(V.Data, /*LowerDigits=*/true);
            Text += '\n';
        }
    }
    return Text;
}

// Loads a hive; a missing file is an empty hive. False when the file cannot
// be read or is not a hive file: the caller then leaves it untouched.
bool LoadHive(const std::string& FileName, THive& Hive)
{
    Hive.clear();
    std::string Text;
    if (const int Error = ReadFileContent(FileName, Text))
        return Error == ENOENT;
    return ParseHive(Text, Hive);
}

std::string FolderOf(const std::string& FileName)
{
    const std::size_t Slash = FileName.rfind('/');
    return Slash == std::string::npos ? std::string(".") : FileName.substr(0, Slash + 1);
}

// The hive file is replaced whole, so a reader never meets half of it; a
// new one is readable by its owner only, since the registry holds keys and
// passwords.
bool SaveHive(const std::string& FileName, const THive& Hive)
{
    return ReplaceFileContent(FileName, FormatHive(Hive)) == 0;
}

bool CanWrite(const std::string& Path)
{
    return ::faccessat(AT_FDCWD, Path.c_str(), W_OK, AT_EACCESS) == 0;
}

// Creates the registry folder and its parents, for their owner only: the
// hives hold keys and passwords.
bool ForceFolder(const std::string& Folder)
{
    return ForceFolders(Folder, 0700) == 0;
}

const TRegValue* FindValue(const THive& Hive, const std::string& Path, std::string_view Name)
{
    const auto Key = Hive.find(UpperCase(Path));
    if (Key == Hive.end())
        return nullptr;
    for (const TRegValue& V : Key->second.Values)
        if (SameText(V.Name, Name))
            return &V;
    return nullptr;
}

std::string Quoted(std::string_view Text, std::string_view Name)
{
    std::string Result(Text);
    Result += " '";
    Result += Name;
    Result += '\'';
    return Result;
}

} // namespace

std::string RegistryFolder()
{
    std::string Folder;
    if (const char* Dir = std::getenv("MONITEUR_REGISTRY_DIR"); Dir && *Dir) {
        Folder = Dir;
    } else if (const char* Config = std::getenv("XDG_CONFIG_HOME"); Config && *Config == '/') {
        Folder = std::string(Config) + "/moniteur/registry";
    } else {
        const char* Home = std::getenv("HOME");
        if (!Home || !*Home) {
            const passwd* Pw = ::getpwuid(::geteuid());
            Home = Pw && Pw->pw_dir ? Pw->pw_dir : "/tmp";
        }
        Folder = std::string(Home) + "/.config/moniteur/registry";
    }
    if (Folder.back() != '/')
        Folder += '/';
    return Folder;
}

std::string HiveFileName(HKEY Root)
{
    switch (Root) {
    case HKEY_CLASSES_ROOT:
        return RegistryFolder() + "HKEY_CLASSES_ROOT.hive";
    case HKEY_LOCAL_MACHINE:
        return RegistryFolder() + "HKEY_LOCAL_MACHINE.hive";
    case HKEY_CURRENT_USER:
        break;
    }
    return RegistryFolder() + "HKEY_CURRENT_USER.hive";
}

void TRegistry::SetRootKey(HKEY Value)
{
    CloseKey();
    FRootKey = Value;
}

bool TRegistry::OpenKey(std::string_view Key, bool CanCreate)
{
    return Open(Key, /*Writable=*/true, CanCreate);
}

bool TRegistry::OpenKeyReadOnly(std::string_view Key)
{
    return Open(Key, /*Writable=*/false, /*CanCreate=*/false);
}

void TRegistry::CloseKey()
{
    FOpen = false;
    FWritable = false;
    FCurrentPath.clear();
}

bool TRegistry::Open(std::string_view Key, bool Writable, bool CanCreate)
{
    CloseKey();
    const std::optional<std::string> Path = NormalizeKey(Key);
    if (!Path)
        return false;
    const std::string FileName = HiveFileName(FRootKey);
    THive Hive;
    if (!Writable) {
        if (!LoadHive(FileName, Hive))
            return false;
        const auto Found = Hive.find(UpperCase(*Path));
        if (!Path->empty() && Found == Hive.end())
            return false;
        FCurrentPath = Path->empty() ? *Path : Found->second.Path;
        FOpen = true;
        return true;
    }

    const std::string Folder = FolderOf(FileName);
    if (CanCreate && !ForceFolder(Folder))
        return false;
    if (::access(Folder.c_str(), F_OK) != 0 || !CanWrite(Folder))
        return false;
    if (::access(FileName.c_str(), F_OK) == 0 && !CanWrite(FileName))
        return false;
    TFileLock Lock(FileName);
    if (!Lock.Locked() || !LoadHive(FileName, Hive))
        return false;
    const auto Found = Hive.find(UpperCase(*Path));
    if (!Path->empty() && Found == Hive.end()) {
        if (!CanCreate)
            return false;
        EnsureKey(Hive, *Path);
        if (!SaveHive(FileName, Hive))
            return false;
    }
    // Report the key with the letter case it was created with.
    FCurrentPath = Path->empty() ? *Path : Hive.find(UpperCase(*Path))->second.Path;
    FOpen = true;
    FWritable = true;
    return true;
}

bool TRegistry::ValueExists(std::string_view Name) const
{
    return GetDataType(Name) != rdUnknown;
}

TRegDataType TRegistry::GetDataType(std::string_view Name) const
{
    if (!FOpen)
        return rdUnknown;
    THive Hive;
    if (!LoadHive(HiveFileName(FRootKey), Hive))
        return rdUnknown;
    const TRegValue* V = FindValue(Hive, FCurrentPath, Name);
    return V ? V->Type : rdUnknown;
}

std::string TRegistry::ReadData(std::string_view Name, TRegDataType Type) const
{
    THive Hive;
    const TRegValue* V = nullptr;
    if (FOpen && LoadHive(HiveFileName(FRootKey), Hive))
        V = FindValue(Hive, FCurrentPath, Name);
    if (!V) {
        if (Type == rdString)
            return {};
        throw ERegistryException(Quoted("Failed to get data for", Name));
    }
    if (V->Type != Type || (Type == rdInteger && V->Data.size() != 4))
        throw ERegistryException(Quoted("Invalid data type for", Name));
    return V->Data;
}

std::string TRegistry::ReadString(std::string_view Name) const
{
    return ReadData(Name, rdString);
}

std::int32_t TRegistry::ReadInteger(std::string_view Name) const
{
    return static_cast<std::int32_t>(DWordOf(ReadData(Name, rdInteger)));
}

std::string TRegistry::ReadBinaryData(std::string_view Name) const
{
    return ReadData(Name, rdBinary);
}

void TRegistry::WriteData(std::string_view Name, TRegDataType Type, std::string_view Data)
{
    const std::string FileName = HiveFileName(FRootKey);
    THive Hive;
    const auto Fail = [Name] { return ERegistryException(Quoted("Failed to set data for", Name)); };
    if (!FOpen || !FWritable)
        throw Fail();
    TFileLock Lock(FileName);
    if (!Lock.Locked() || !LoadHive(FileName, Hive))
        throw Fail();
    TRegKey& Key = EnsureKey(Hive, FCurrentPath);
    TRegValue* Target = nullptr;
    for (TRegValue& V : Key.Values)
        if (SameText(V.Name, Name))
            Target = &V;
    if (!Target) {
        Key.Values.emplace_back();
        Target = &Key.Values.back();
        Target->Name = Name;
    }
    Target->Type = Type;
    Target->Data = Data;
    if (!SaveHive(FileName, Hive))
        throw Fail();
}

void TRegistry::WriteString(std::string_view Name, std::string_view Value)
{
    WriteData(Name, rdString, Value);
}

void TRegistry::WriteInteger(std::string_view Name, std::int32_t Value)
{
    WriteData(Name, rdInteger, DWordBytes(static_cast<std::uint32_t>(Value)));
}

void TRegistry::WriteBinaryData(std::string_view Name, std::string_view Bytes)
{
    WriteData(Name, rdBinary, Bytes);
}
