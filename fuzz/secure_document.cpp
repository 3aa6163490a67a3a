// The secure stored document: the enciphered form alone, and a stored
// document loaded whole (secure, compressed or plain, chosen by its first
// bytes) under a fixed test key.

#include "fuzzutil.h"

#include "xmldocmapper.h"
#include "xmldocstore.h"
#include "xmldocument.h"
#include "xmlsecure.h"

#include "fmtsettings.h"
#include "streams.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartUnits({&UnitSysUtils, &UnitXmlDocMapper});
    setenv("MONITEUR_DOCUMENT_KEY_FILE",
           FuzzKeyFile("document.key", "0123456789ABCDEFfedcba9876543210\n").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    std::string_view Input = FuzzText(Data, Size);
    const int Choice = FuzzChoice(Input, 2);
    TMemoryStream Source;
    FuzzFill(Source, Input);
    if (Choice == 0) {
        TMemoryStream Plain;
        FuzzRun([&] { SecureDecodeStream(Source, Plain); });
        return 0;
    }
    TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
    FuzzRun([&] { LoadStoredStream(*Doc, Source, /*CanLoadSecure=*/true, nullptr); });
    return 0;
}
