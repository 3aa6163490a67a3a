// The session-id decipher under a fixed test key.

#include "fuzzutil.h"

#include "encode.h"

#include "fmtsettings.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartUnits({&UnitSysUtils});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    // The key stays the same for every input, so only the text to decipher varies and a saved
    // input replays alike.
    static constexpr std::string_view TestKey = "fuzz-test-key-24-bytes!!";
    FuzzRun([&] { TSIDEncode::DecryptSID(FuzzText(Data, Size), TestKey); });
    return 0;
}
