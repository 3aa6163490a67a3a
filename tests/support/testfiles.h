#pragma once

// Files for tests: a temporary folder removed with its content, whole-file
// reads, and the fixtures kept beside each test binary's sources.

#include <filesystem>
#include <string>
#include <string_view>

// A fresh folder under the system's temporary folder, removed with its
// content at the end.
class TTempFolder
{
public:
    TTempFolder();
    ~TTempFolder();
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::string& Path() const { return FPath; }
    // Path() + "/" + Name; Name may hold sub-folders.
    std::string File(std::string_view Name) const;
    // Writes Bytes to File(Name), replacing it (its sub-folders made), and
    // answers that path.
    std::string Write(std::string_view Name, std::string_view Bytes) const;

private:
    std::string FPath;
};

// A temporary folder that is the current folder for its life, for code that
// looks files up by bare name.
class TCurrentTempFolder : public TTempFolder
{
public:
    TCurrentTempFolder();
    ~TCurrentTempFolder();

private:
    std::filesystem::path FPrevious;
};

// The bytes of a file; "" when it cannot be read.
std::string ReadFileBytes(const std::string& FileName);

// TEST_DATA_DIR is each test binary's own fixture folder (tests/<lib>/data),
// defined by moniteur_add_tests.
#ifdef TEST_DATA_DIR
inline std::string FixturePath(std::string_view Name) { return std::string(TEST_DATA_DIR) + "/" + std::string(Name); }

// The bytes of a fixture; a missing one is a fault of the test.
std::string ReadFixtureAt(const std::string& FileName);
inline std::string ReadFixture(std::string_view Name) { return ReadFixtureAt(FixturePath(Name)); }
#endif
