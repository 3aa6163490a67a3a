#pragma once

// The folders of the server's sources, in search order, taken from a project
// file of those sources and from the library path of the development
// environment installed on the machine, and the look-up of a unit file in
// them. Both belong to an outside tool and are only read.

#include "strlists.h"

#include <string>
#include <string_view>
#include <vector>

// Each line is a folder ending with a backslash (or a slash for the project
// file's own folder written the local way).
class TdofFile : public TStringList
{
public:
    // Builds the list from the ".dproj", ".dof" or ".cfg" file iDofFile; an
    // unreadable or malformed project file raises out of here.
    explicit TdofFile(std::string_view iDofFile);

    // The path of the first listed folder holding iUnitName, else iUnitName
    // unchanged with Found cleared. A relative folder that the project file
    // lists is read from the project file's own folder, wherever the
    // program runs; the environment's folders are read as they stand.
    // Only a bare file name is looked up: a
    // name holding "/", "\", ":", a control character or a ".." part is never
    // joined to a folder,
    // so a server cannot point the program at any other file. Folders are
    // read with "\" as "/" and each path part matched without regard to
    // ASCII letter case, the original file systems not telling case apart.
    std::string FindUnit(std::string_view iUnitName, bool* Found = nullptr) const;

    // A plain file name, with no folder, drive or parent part and no control
    // character (a NUL would end the name early where the file is opened).
    static bool IsBareUnitName(std::string_view iUnitName);

    const std::string& RootDir() const { return fRootDir; }
    const std::string& Delphi() const { return fDelphi; }

private:
    void ReadIDERootDir();
    void LoadDProj(std::string_view iDofFile);
    void LoadDof(std::string_view iDofFile);
    void LoadCfg(std::string_view iDofFile);
    void AddLibraryPath();
    // FromProject: the folders come from the project file.
    void AddPaths(std::string_view iPaths, bool FromProject);
    // Line Index as a folder of the local file system.
    std::string SearchFolder(int Index) const;

    std::string fDelphi;
    std::string fRootDir;
    // The project file's folder, absolute, ending with "/".
    std::string fProjectDir;
    // The line that names the project file's own folder; -1 when none.
    int fOwnFolderLine = -1;
    // By line: a relative folder of the project file, read from fProjectDir.
    std::vector<bool> fInProjectDir;
};
