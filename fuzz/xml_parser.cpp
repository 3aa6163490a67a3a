// The XML parser over a document's bytes, through the encoding choice of a
// stream (byte-order mark, declared ISO-8859-1 or another encoding the
// converter knows, else UTF-8); what was built is then written, so the
// writer walks whatever a parse leaves behind. The same bytes are then read
// as a server's reply under a small reply budget, which a few kilobytes of
// input pass: the refusal must leave an empty document.

#include "fuzzutil.h"

#include "xmldocmapper.h"
#include "xmldocstore.h"
#include "xmldocument.h"
#include "xmlprs.h"

#include "fmtsettings.h"
#include "replybudget.h"
#include "streams.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartUnits({&UnitSysUtils, &UnitXmlDocMapper});
    SetReplyMemoryBudget(64 * 1024);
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
    TxmlPtr<TxmlDocument> Reply(new TxmlDocument(nullptr));
    bool Refused = false;
    FuzzRun([&] {
        try {
            LoadReplyFromString(*Reply, FuzzText(Data, Size));
        } catch (const EReplyOverBudget&) {
            Refused = true;
            throw;
        }
    });
    if (Refused && Reply->Count() != 0)
        __builtin_trap();
    return 0;
}
