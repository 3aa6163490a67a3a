/*
 * Turns a project file and registry entries into an ordered folder list, then finds unit files by
 * walking that list. The constructor's order matters: the registry root is read first because
 * AddPaths substitutes it for "$(delphi)", then one loader runs, and the library path goes last so
 * that project folders win. FindUnit passes each line through SearchFolder, ResolveFolder and
 * ResolvePart, going to the disk on every call. The flags in fInProjectDir run parallel to the
 * list's lines and must stay aligned with them.
 */
#include "udoffile.h"

#include "xmldocstore.h"
#include "xmldocument.h"
#include "xmlitem.h"

#include "ustrhlp.h"

#include "registry.h"

#include "inifiles.h"
#include "ustring.h"

#include <dirent.h>
#include <sys/stat.h>

#include <array>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace {

struct TIdeKey {
    const char* Key;
    const char* Version;
};

constexpr std::array<TIdeKey, 4> IdeKeys{{
    {"\\Software\\Borland\\BDS\\5.0", "BDS 5.0"},
    {"\\Software\\Borland\\Delphi\\7.0", "7.0"},
    {"\\Software\\Borland\\Delphi\\6.0", "6.0"},
    {"\\Software\\Borland\\Delphi\\5.0", "5.0"},
}};

// stat follows symbolic links, so a link to a folder counts as a folder. Any failure, a denied
// path included, reads as absent.
bool Exists(const std::string& Path, bool WantDir)
{
    struct stat St {};
    if (::stat(Path.c_str(), &St) != 0)
        return false;
    return WantDir ? S_ISDIR(St.st_mode) : S_ISREG(St.st_mode);
}

// Base + Part as it stands on disk: the exact name when present, else the
// first entry equal to it in ASCII letter case; empty when none.
std::string ResolvePart(const std::string& Base, std::string_view Part, bool WantDir)
{
    // Trying the exact spelling first saves a scan and settles ties: with both "Foo.pas" and
    // "foo.pas" present, asking for "foo.pas" gives "foo.pas".
    std::string Exact = Base + std::string(Part);
    if (Exists(Exact, WantDir))
        return Exact;
    std::unique_ptr<DIR, int (*)(DIR*)> Dir(::opendir(Base.empty() ? "." : Base.c_str()), ::closedir);
    if (!Dir)
        return {};
    while (const dirent* Entry = ::readdir(Dir.get())) {
        if (!SameText(Entry->d_name, Part))
            continue;
        std::string Candidate = Base + Entry->d_name;
        // An entry of the wrong kind does not end the scan, so a folder named like the unit cannot
        // hide a file whose name differs only in case.
        if (Exists(Candidate, WantDir))
            return Candidate;
    }
    return {};
}

// The folder on disk named by Folder ("\" read as "/"), ending with "/";
// empty when it does not exist.
std::string ResolveFolder(std::string_view Folder)
{
    std::string Local(Folder);
    for (char& C : Local)
        if (C == '\\')
            C = '/';
    // The root slash is kept here because the loop drops the empty part before it.
    std::string Result = !Local.empty() && Local.front() == '/' ? "/" : "";
    std::size_t Start = 0;
    // Start passes the size only after the last part. "..\Lib\" yields "..", "Lib" and an empty
    // part, giving "../lib/" if the disk spells it "lib".
    while (Start <= Local.size()) {
        std::size_t End = Local.find('/', Start);
        if (End == std::string::npos)
            End = Local.size();
        std::string_view Part = std::string_view(Local).substr(Start, End - Start);
        Start = End + 1;
        if (Part.empty() || Part == ".")
            continue;
        // Appended without a look-up; a later part fails in ResolvePart if the folder above cannot
        // be opened.
        if (Part == "..") {
            Result += "../";
            continue;
        }
        std::string Next = ResolvePart(Result, Part, /*WantDir=*/true);
        if (Next.empty())
            return {};
        Result = Next + "/";
    }
    return Result.empty() ? "./" : Result;
}

// The folder of the file FileName, absolute, ending with "/".
std::string AbsoluteFolderOf(std::string_view FileName)
{
    std::string Local(FileName);
    for (char& C : Local)
        if (C == '\\')
            C = '/';
    const std::size_t Cut = Local.rfind('/');
    std::string Folder = Cut == std::string::npos ? std::string() : Local.substr(0, Cut + 1);
    // If the current directory cannot be read, the folder stays relative.
    if (Folder.empty() || Folder.front() != '/') {
        std::error_code Error;
        const std::filesystem::path Current = std::filesystem::current_path(Error);
        if (!Error)
            Folder = Current.string() + "/" + Folder;
    }
    return Folder;
}

// A folder named from where the program runs: no root, no drive letter.
bool IsRelativeFolder(std::string_view Folder)
{
    const std::size_t First = Folder.find_first_not_of(" \t");
    if (First == std::string_view::npos)
        return false;
    Folder.remove_prefix(First);
    if (Folder.front() == '\\' || Folder.front() == '/')
        return false;
    // "c:lib" counts as having a drive, while "..\lib" is relative. The cast keeps bytes above
    // 0x7F valid for isalpha.
    const bool Drive = Folder.size() >= 2 && Folder[1] == ':' &&
                       std::isalpha(static_cast<unsigned char>(Folder.front()));
    return !Drive;
}

// C0 controls, DEL, and the C1 controls as UTF-8 writes them: a NUL would
// cut the name short where the file system reads it.
bool HasControlCharacter(std::string_view Name)
{
    for (std::size_t I = 0; I < Name.size(); ++I) {
        const auto C = static_cast<unsigned char>(Name[I]);
        if (C < 0x20 || C == 0x7F)
            return true;
        // 0xC2 alone is not enough: C2 85 is a control, but C2 A0, a no-break space, passes.
        if (C == 0xC2 && I + 1 < Name.size() && static_cast<unsigned char>(Name[I + 1]) >= 0x80 &&
            static_cast<unsigned char>(Name[I + 1]) <= 0x9F)
            return true;
    }
    return false;
}

} // namespace

TdofFile::TdofFile(std::string_view iDofFile) : fProjectDir(AbsoluteFolderOf(iDofFile))
{
    ReadIDERootDir();
    std::string Lower = LowerCase(iDofFile);
    if (Lower.find(".dproj") != std::string::npos)
        LoadDProj(iDofFile);
    else if (Lower.find(".dof") != std::string::npos)
        LoadDof(iDofFile);
    else if (Lower.find(".cfg") != std::string::npos)
        LoadCfg(iDofFile);
    AddLibraryPath();
}

// When no key opens, both fDelphi and fRootDir stay empty.
void TdofFile::ReadIDERootDir()
{
    TRegistry Reg;
    Reg.SetRootKey(HKEY_LOCAL_MACHINE);
    for (const TIdeKey& Ide : IdeKeys) {
        if (!Reg.OpenKeyReadOnly(Ide.Key))
            continue;
        fDelphi = Ide.Version;
        fRootDir = Reg.ReadString("RootDir");
        return;
    }
}

void TdofFile::LoadDProj(std::string_view iDofFile)
{
    TxmlDocument Doc(nullptr);
    LoadfromFile(Doc, iDofFile, /*CanLoadSecure=*/false);
    TxmlItem* Project = Doc.FindSelfItem("Project");
    if (!Project)
        return;
    for (int I = 0; I < Project->Count(); ++I) {
        TxmlItem* Group = Project->Items(I);
        if (Group->ItemName() != "PropertyGroup" || Group->AttributeValue("Condition").empty())
            continue;
        // Only the first conditional group counts, search path or not.
        if (TxmlItem* Path = Group->FindSelfItem("DCC_UnitSearchPath"))
            AddPaths(Trim(Path->Text()), /*FromProject=*/true);
        return;
    }
}

void TdofFile::LoadDof(std::string_view iDofFile)
{
    std::size_t Cut = iDofFile.find_last_of("\\/:");
    // Recorded even when the name has no folder: the line is then empty, but SearchFolder answers
    // with fProjectDir for this index.
    fOwnFolderLine = Add(LowerCase(Cut == std::string_view::npos ? std::string_view{} : iDofFile.substr(0, Cut + 1)));
    TMemIniFile Ini(iDofFile);
    AddPaths(Ini.ReadString("Directories", "SearchPath", ""), /*FromProject=*/true);
}

void TdofFile::LoadCfg(std::string_view iDofFile)
{
    TStringList Lines;
    Lines.LoadFromFile(iDofFile);
    for (int I = 0; I < Lines.Count(); ++I) {
        std::string Line = Lines.Strings(I);
        if (Line.size() < 3 || Line.compare(0, 3, "-U\"") != 0)
            continue;
        // The count drops the three-character prefix and the closing quote: -U"c:\a;c:\b" has 13
        // characters, and 9 are taken from position 3. The size test also keeps the subtraction
        // from wrapping on a three-character line.
        if (Line.size() > 4)
            AddPaths(std::string_view(Line).substr(3, Line.size() - 4), /*FromProject=*/true);
        return;
    }
}

void TdofFile::AddLibraryPath()
{
    TRegistry Reg;
    Reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!Reg.OpenKeyReadOnly("\\Software\\Borland\\Delphi\\" + fDelphi + "\\Library"))
        return;
    // The environment spells its value name this way.
    AddPaths(Reg.ReadString("Serach Path"), /*FromProject=*/false);
}

void TdofFile::AddPaths(std::string_view iPaths, bool FromProject)
{
    TStringList Parts;
    SplitString(iPaths, U';', Parts);
    for (int I = 0; I < Parts.Count(); ++I) {
        // Lowering first finds the macro in any letter case. fRootDir goes in afterwards with its
        // own case, and ResolvePart later matches either spelling.
        std::string Part = LowerCase(Parts.Strings(I));
        std::size_t Macro = Part.find("$(delphi)");
        if (Macro != std::string::npos)
            Part.replace(Macro, std::strlen("$(delphi)"), fRootDir);
        if (Trim(Part).empty())
            continue;
        if (Part.back() != '\\')
            Part += '\\';
        // Macro still holds the position found before the replacement, so a part that used the
        // macro is never tied to the project folder, whatever fRootDir contains.
        const bool InProjectDir = FromProject && Macro == std::string::npos && IsRelativeFolder(Part);
        // Pads for lines added outside this method. After LoadDof adds its own line, Count() is 1
        // and the flags are empty: padding to 1 puts the new flag at index 1, where Add places the
        // folder.
        fInProjectDir.resize(static_cast<std::size_t>(Count()), false);
        fInProjectDir.push_back(InProjectDir);
        Add(Part);
    }
}

std::string TdofFile::SearchFolder(int Index) const
{
    if (Index == fOwnFolderLine)
        return fProjectDir;
    const std::string& Line = Strings(Index);
    // The flags can be shorter than the list, as when LoadDof added its line and no path followed,
    // hence the bound check.
    const auto At = static_cast<std::size_t>(Index);
    if (At < fInProjectDir.size() && fInProjectDir[At])
        return fProjectDir + Line;
    return Line;
}

bool TdofFile::IsBareUnitName(std::string_view iUnitName)
{
    // Comparing the whole name is enough: with separators refused below, ".." can climb only when
    // it stands alone, so "a..b.pas" is allowed.
    if (iUnitName.empty() || iUnitName == "." || iUnitName == "..")
        return false;
    if (HasControlCharacter(iUnitName))
        return false;
    return iUnitName.find_first_of("/\\:") == std::string_view::npos;
}

// A refused name and a unit not found both return the name unchanged; only Found tells either from
// a hit, so it is cleared before the first return.
std::string TdofFile::FindUnit(std::string_view iUnitName, bool* Found) const
{
    if (Found)
        *Found = false;
    if (!IsBareUnitName(iUnitName))
        return std::string(iUnitName);
    for (int I = 0; I < Count(); ++I) {
        std::string Folder = ResolveFolder(SearchFolder(I));
        // A listed folder that is absent from this machine is passed over, and the search goes on
        // with the next line.
        if (Folder.empty())
            continue;
        std::string Path = ResolvePart(Folder, iUnitName, /*WantDir=*/false);
        if (Path.empty())
            continue;
        if (Found)
            *Found = true;
        return Path;
    }
    return std::string(iUnitName);
}
