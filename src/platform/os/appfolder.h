#pragma once

// Where the program runs from. Files "beside the program" are looked up in
// the application folder: the folder of the running executable, unless
// SetApplicationFolder named another one (tests point it at a temporary
// folder through this same function).

#include <string>
#include <string_view>

// The executable's full file name, in the application folder.
std::string ModuleFileName();

// The application folder, with a trailing "/".
std::string ApplicationFolder();

// Makes Folder the application folder; an empty Folder restores the
// executable's own. Meant for start-up, before other threads read it.
void SetApplicationFolder(std::string_view Folder);

// The user's own folder for temporary files, with a trailing "/": the folder
// MONITEUR_TEMP_DIR names when it is set, else $XDG_CACHE_HOME/moniteur/temp/
// (~/.cache/moniteur/temp/). Made with mode 0700, with its missing parents,
// when it does not exist. The folder that all users share is never used, so
// another user can neither read nor plant these files.
std::string UserTempFolder();
