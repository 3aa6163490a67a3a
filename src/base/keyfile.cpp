/*
 * Finds a key file, checks it and turns its hexadecimal text into raw key bytes. LoadKeyFile asks
 * KeyFileName for the path, opens it, checks the open file's type and permissions, and only then
 * reads and decodes it. The TKeyFile local holds both the handle and the text read, so a return
 * and a throw release them alike. Failures are raised as translated exceptions that name the kind
 * of key and, once a path is known, the file.
 */
#include "keyfile.h"
#include "utranslate.h"

#include "format.h"
#include "sysutils.h"
#include "ustring.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Ends the folder with a slash, because KeyFileName appends the file name directly. An environment
// variable that is set but empty counts as unset.
std::string ConfigurationFolder(const TKeyFileSetting& Setting)
{
    if (const char* Config = std::getenv("XDG_CONFIG_HOME"); Config && *Config)
        return std::string(Config) + "/moniteur/";
    if (const char* Home = std::getenv("HOME"); Home && *Home)
        return std::string(Home) + "/.config/moniteur/";
    // Without HOME, the user's home folder from the password database.
    passwd Entry;
    passwd* Found = nullptr;
    char Buffer[4096];
    // getpwuid_r returns 0 with Found null when the user has no entry, so both are tested. pw_dir
    // points into Buffer and must be copied before returning.
    if (getpwuid_r(getuid(), &Entry, Buffer, sizeof Buffer, &Found) == 0 && Found && Found->pw_dir[0])
        return std::string(Found->pw_dir) + "/.config/moniteur/";
    throw Exception(Format(TranslateString("Aucun dossier personnel pour le fichier de clé %s : définissez %s."),
                           {Setting.Description, Setting.EnvironmentVariable}));
}

bool IsBlank(char C)
{
    return C == ' ' || C == '\t' || C == '\r' || C == '\n' || C == '\f' || C == '\v';
}

// Closes the key file and wipes what was read from it, however the read ends.
struct TKeyFile
{
    int Handle;
    char Content[512];
    ~TKeyFile()
    {
        explicit_bzero(Content, sizeof Content);
        if (Handle >= 0)
            close(Handle);
    }
};

// A message about the key file, its kind and name put in ("Le fichier de clé
// %s « %s » ...").
std::string KeyFileText(std::string_view French, const TKeyFileSetting& Setting, const std::string& FileName)
{
    return Format(TranslateString(French), {Setting.Description, FileName});
}

[[noreturn]] void CannotReadKeyFile(const TKeyFileSetting& Setting, const std::string& FileName, int Error)
{
    char Buffer[256];
    // Uses the pointer strerror_r returns, as the GNU form may leave Buffer untouched.
    throw Exception(KeyFileText("Impossible de lire le fichier de clé %s « %s » : ", Setting, FileName) +
                    strerror_r(Error, Buffer, sizeof Buffer) + ".");
}

} // namespace

std::string KeyFileName(const TKeyFileSetting& Setting)
{
    // The variable gives the whole path, not a folder: nothing is appended to it.
    if (const char* Name = std::getenv(Setting.EnvironmentVariable); Name && *Name)
        return Name;
    return ConfigurationFolder(Setting) + Setting.DefaultFileName;
}

std::string LoadKeyFile(const TKeyFileSetting& Setting)
{
    const std::string FileName = KeyFileName(Setting);
    TKeyFile File{open(FileName.c_str(), O_RDONLY | O_CLOEXEC), {}};
    if (File.Handle < 0)
        CannotReadKeyFile(Setting, FileName, errno);
    struct stat Info;
    // Examines the open handle rather than the path, so the checks apply to the very file that is
    // read.
    if (fstat(File.Handle, &Info) != 0)
        CannotReadKeyFile(Setting, FileName, errno);
    if (!S_ISREG(Info.st_mode))
        throw Exception(KeyFileText("Le fichier de clé %s « %s » n'est pas un fichier ordinaire.", Setting, FileName));
    // A key that other users can read is no longer a secret.
    if ((Info.st_mode & 077) != 0)
        throw Exception(KeyFileText("Le fichier de clé %s « %s » est ouvert à d'autres utilisateurs : rendez-le "
                                    "lisible par son seul utilisateur (chmod 600).",
                                    Setting, FileName));
    // A key file holds some digits and blanks; anything much longer is not one.
    std::size_t Size = 0;
    // A read may return fewer bytes than asked, so it repeats until end of file or a full buffer.
    while (Size < sizeof File.Content) {
        const ssize_t Count = read(File.Handle, File.Content + Size, sizeof File.Content - Size);
        if (Count < 0 && errno == EINTR)
            continue;
        if (Count < 0)
            CannotReadKeyFile(Setting, FileName, errno);
        if (Count == 0)
            break;
        Size += static_cast<std::size_t>(Count);
    }

    std::string_view Text(File.Content, Size);
    while (!Text.empty() && IsBlank(Text.front()))
        Text.remove_prefix(1);
    while (!Text.empty() && IsBlank(Text.back()))
        Text.remove_suffix(1);
    std::string Key(Setting.KeySize, '\0');
    // A full buffer may hide more text, so 512 bytes or more are refused, even if the excess is
    // blanks. KeySize can thus be at most 255 (510 digits).
    bool Valid = Text.size() == Setting.KeySize * 2 && Size < sizeof File.Content;
    for (std::size_t I = 0; Valid && I < Setting.KeySize; ++I) {
        const int High = HexNibble(Text[2 * I]);
        const int Low = HexNibble(Text[2 * I + 1]);
        Valid = High >= 0 && Low >= 0;
        // The first digit is the high half: "4F" gives 4 << 4 | 15, which is 79.
        Key[I] = static_cast<char>(High << 4 | Low);
    }
    if (Valid)
        return Key;
    // Wipes the bytes decoded before the bad digit, since destroying a string does not clear its
    // memory.
    explicit_bzero(Key.data(), Key.size());
    throw Exception(Format(TranslateString("Le fichier de clé %s « %s » doit contenir %d chiffres hexadécimaux."),
                           {Setting.Description, FileName, static_cast<int>(Setting.KeySize * 2)}));
}
