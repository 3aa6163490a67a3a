// The XML parser over a document's bytes, through the encoding choice of a
// stream (byte-order mark, declared ISO-8859-1 or another encoding the
// converter knows, else UTF-8); what was built is then written, so the
// writer walks whatever a parse leaves behind.

#include "fuzzutil.h"

#include "xmldocmapper.h"
#include "xmldocstore.h"
#include "xmldocument.h"
#include "xmlprs.h"

#include "fmtsettings.h"
#include "streams.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartUnits({&UnitSysUtils, &UnitXmlDocMapper});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    TMemoryStream Stream;
    FuzzFill(Stream, FuzzText(Data, Size));
    TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
    TxmlParser Parser(Doc.get());
    FuzzRun([&] { Parser.ParseStream(Stream); });
    FuzzRun([&] { SaveToString(*Doc); });
    return 0;
}
