// What a request from outside carries: a session value (its token is read
// back and deciphered), form text, and a request URL with its headers
// parsed into the request model.

#include "fuzzutil.h"

#include "ipc_cst.h"
#include "rpcrequest.h"
#include "wcst.h"

#include "uq7tools.h"

#include "classes.h"
#include "fmtsettings.h"
#include "variants.h"

#include <cstdlib>

// setenv copies the value it is given, so the temporary string holding the key file's path may end
// with the statement.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ::setenv("MONITEUR_SESSION_ENCODER_KEY_FILE",
             FuzzKeyFile("session-encoder.key",
                         "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f\n")
                 .c_str(),
             1);
    FuzzStartUnits({&UnitSysUtils, &UnitClasses, &UnitVariants, &UnitUq7Tools, &UnitIpcCst});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    std::string_view Text = FuzzText(Data, Size);
    switch (FuzzChoice(Text, 3)) {
    case 0:
        // Each decoder has a FuzzRun of its own, so an exception out of the first does not keep
        // the second from seeing the same text.
        FuzzRun([&] { (void)TSessionEncoder::CheckSession(Text, true); });
        FuzzRun([&] { (void)TSessionEncoder::DecodeServiceName(Text); });
        break;
    case 1:
        FuzzRun([&] { (void)THtmlUtility::HTTPFormDecode(Text); });
        FuzzRun([&] { (void)THtmlUtility::HTTPDecode(Text); });
        break;
    default: {
        THttpRequest Request;
        // One FuzzRun holds the whole sequence because the later calls work on what the setters
        // stored: the request is filled first, then read and parsed. An exception on the way skips
        // the remaining steps.
        FuzzRun([&] {
            Request.SetURL(Text);
            Request.SetHeader("Cookie", Text);
            Request.SetHeader("Authorization", Text);
            (void)Request.AccessToken();
            (void)Request.SessionFromCookie();
            Request.ParseRequest(false, false);
            Request.ParseQueryFields(true);
        });
        break;
    }
    }
    return 0;
}
