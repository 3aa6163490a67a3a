/*
 * Derives the program's file name and folder from the link /proc/self/exe, and picks and creates a
 * per-user temporary folder. ModuleFileName and ApplicationFolder read the link on each call, and
 * both give way to the folder held in FolderOverride. That pointer has no lock, so
 * SetApplicationFolder must not run while another thread reads it.
 */
#include "appfolder.h"

#include "fileutil.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <pwd.h>
#include <sys/stat.h>

#include <unistd.h>

namespace {

// Set by SetApplicationFolder; a plain pointer, so nothing runs at exit.
std::string* FolderOverride = nullptr;

std::string ExecutableFileName()
{
    // readlink writes no terminating zero, so the string is cut to the count it returns.
    std::string Name(PATH_MAX, '\0');
    const ssize_t N = ::readlink("/proc/self/exe", Name.data(), Name.size());
    if (N <= 0)
        return {};
    Name.resize(static_cast<std::size_t>(N));
    return Name;
}

} // namespace

std::string ModuleFileName()
{
    const std::string Exe = ExecutableFileName();
    if (!FolderOverride)
        return Exe;
    // With the override "/tmp/t/" and the executable "/opt/app/prog", this gives "/tmp/t/prog".
    return *FolderOverride + Exe.substr(Exe.rfind('/') + 1);
}

std::string ApplicationFolder()
{
    if (FolderOverride)
        return *FolderOverride;
    const std::string Exe = ExecutableFileName();
    // An unreadable link leaves Exe empty: rfind gives npos, npos + 1 wraps to 0, and the result
    // is empty.
    return Exe.substr(0, Exe.rfind('/') + 1);
}

void SetApplicationFolder(std::string_view Folder)
{
    if (Folder.empty()) {
        delete FolderOverride;
        FolderOverride = nullptr;
        return;
    }
    std::string Value(Folder);
    if (Value.back() != '/')
        Value += '/';
    if (FolderOverride)
        *FolderOverride = std::move(Value);
    else
        FolderOverride = new std::string(std::move(Value));
}

namespace {

std::string HomeFolder()
{
    const char* Home = std::getenv("HOME");
    if (Home && *Home)
        return Home;
    const passwd* Pw = ::getpwuid(::geteuid());
    return Pw && Pw->pw_dir ? Pw->pw_dir : "/tmp";
}

} // namespace

std::string UserTempFolder()
{
    std::string Folder;
    if (const char* Dir = std::getenv("MONITEUR_TEMP_DIR"); Dir && *Dir)
        Folder = Dir;
    else if (const char* Cache = std::getenv("XDG_CACHE_HOME"); Cache && *Cache == '/')
        Folder = std::string(Cache) + "/moniteur/temp";
    else
        Folder = HomeFolder() + "/.cache/moniteur/temp";
    while (Folder.size() > 1 && Folder.back() == '/')
        Folder.pop_back();
    // A failure shows where the folder is used, with its reason.
    ForceFolders(Folder, 0700);
    return Folder + '/';
}
