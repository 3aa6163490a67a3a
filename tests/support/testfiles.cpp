/*
 * Creates and removes temporary folders and moves whole files in and out as raw bytes. The order
 * of base and derived class carries the current-folder variant: the base makes the folder before
 * the derived constructor enters it, and the derived destructor leaves it before the base deletes
 * it.
 */
#include "testfiles.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

TTempFolder::TTempFolder()
{
    // mkdtemp writes the chosen name over the six X in place, so FPath is taken only afterwards.
    std::string Template = (fs::temp_directory_path() / "moniteur-test-XXXXXX").string();
    if (!mkdtemp(Template.data()))
        throw std::runtime_error("no temporary folder");
    FPath = Template;
}

TTempFolder::~TTempFolder()
{
    // With an error code remove_all reports a failure instead of throwing out of the destructor.
    std::error_code Ignored;
    fs::remove_all(FPath, Ignored);
}

std::string TTempFolder::File(std::string_view Name) const { return FPath + "/" + std::string(Name); }

std::string TTempFolder::Write(std::string_view Name, std::string_view Bytes) const
{
    std::string FileName = File(Name);
    fs::create_directories(fs::path(FileName).parent_path());
    std::ofstream Out(FileName, std::ios::binary | std::ios::trunc);
    Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    return FileName;
}

// FPrevious is read before the folder changes.
TCurrentTempFolder::TCurrentTempFolder() : FPrevious(fs::current_path()) { fs::current_path(Path()); }

TCurrentTempFolder::~TCurrentTempFolder()
{
    std::error_code Ignored;
    fs::current_path(FPrevious, Ignored);
}

std::string ReadFileBytes(const std::string& FileName)
{
    std::ifstream In(FileName, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

std::string ReadFixtureAt(const std::string& FileName)
{
    std::ifstream In(FileName, std::ios::binary);
    if (!In)
        throw std::runtime_error("missing fixture " + FileName);
    return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}
