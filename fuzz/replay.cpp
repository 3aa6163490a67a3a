// The replay driver of the normal build: feeds every file of the corpus
// folders (or files) named on the command line to the target's entry point
// once, as libFuzzer would, so that every input once found stays harmless
// on every test run without clang. A crash, a sanitizer report or an
// uncaught exception ends the run and fails the test.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

std::vector<std::filesystem::path> InputsOf(int argc, char** argv)
{
    std::vector<std::filesystem::path> Inputs;
    for (int I = 1; I < argc; ++I) {
        const std::filesystem::path Path(argv[I]);
        if (!std::filesystem::exists(Path))
            continue;
        if (!std::filesystem::is_directory(Path)) {
            Inputs.push_back(Path);
            continue;
        }
        for (const auto& Entry : std::filesystem::recursive_directory_iterator(Path))
            if (Entry.is_regular_file())
                Inputs.push_back(Entry.path());
    }
    std::sort(Inputs.begin(), Inputs.end());
    return Inputs;
}

} // namespace

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    const std::vector<std::filesystem::path> Inputs = InputsOf(argc, argv);
    if (Inputs.empty()) {
        // A target without seeds yet still starts and takes the empty input.
        std::fprintf(stderr, "replay: no input found, the empty input only\n");
        LLVMFuzzerTestOneInput(nullptr, 0);
        return 0;
    }
    for (const std::filesystem::path& Input : Inputs) {
        std::ifstream In(Input, std::ios::binary);
        const std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
        if (!In.good() && !In.eof()) {
            std::fprintf(stderr, "replay: cannot read %s\n", Input.c_str());
            return 1;
        }
        std::fprintf(stderr, "replay: %s\n", Input.c_str());
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(Bytes.data()), Bytes.size());
    }
    std::fprintf(stderr, "replay: %zu inputs\n", Inputs.size());
    return 0;
}
