#include "fuzzutil.h"

#include "streams.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Constant-initialised, filled on first use, removed at exit.
char GlbFuzzFolder[256] = {};

void RemoveFuzzFolder()
{
    std::error_code Ignored;
    std::filesystem::remove_all(GlbFuzzFolder, Ignored);
}

std::string FuzzFolder()
{
    if (GlbFuzzFolder[0] == '\0') {
        const char* Tmp = std::getenv("TMPDIR");
        std::snprintf(GlbFuzzFolder, sizeof GlbFuzzFolder, "%s/moniteur-fuzz-XXXXXX", Tmp && *Tmp ? Tmp : "/tmp");
        if (!mkdtemp(GlbFuzzFolder))
            std::abort();
        std::atexit(&RemoveFuzzFolder);
    }
    return GlbFuzzFolder;
}

void WriteWhole(const std::string& Name, std::string_view Bytes, mode_t Mode)
{
    const int Fd = open(Name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, Mode);
    if (Fd < 0)
        std::abort();
    std::size_t Done = 0;
    while (Done < Bytes.size()) {
        const ssize_t N = write(Fd, Bytes.data() + Done, Bytes.size() - Done);
        if (N <= 0)
            std::abort();
        Done += static_cast<std::size_t>(N);
    }
    close(Fd);
}

} // namespace

void FuzzStartUnits(std::initializer_list<const TUnit*> Units)
{
    StartUnits(Units);
}

int FuzzChoice(std::string_view& Rest, int Count)
{
    if (Rest.empty())
        return 0;
    const int Choice = static_cast<unsigned char>(Rest.front()) % Count;
    Rest.remove_prefix(1);
    return Choice;
}

void FuzzFill(TMemoryStream& Stream, std::string_view Bytes)
{
    Stream.SetSize(0);
    Stream.WriteBuffer(Bytes.data(), Bytes.size());
    Stream.SetPosition(0);
}

std::string FuzzFile(std::string_view Bytes, std::string_view Extension)
{
    const std::string Name = FuzzFolder() + "/input" + std::string(Extension);
    WriteWhole(Name, Bytes, 0600);
    return Name;
}

std::string FuzzKeyFile(std::string_view Name, std::string_view Text)
{
    const std::string Path = FuzzFolder() + "/" + std::string(Name);
    WriteWhole(Path, Text, 0600);
    chmod(Path.c_str(), 0600);
    return Path;
}

// The font configuration library keeps its caches until the process ends;
// LeakSanitizer reports them at exit in every target that draws text.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
