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
