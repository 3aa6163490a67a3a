// The HTTP caller's readers of a reply body, as every window's call reads
// it: the first byte chooses an XML-RPC reply (its fault, else its result
// written as JSON) or a plain "rest" document (its error text). The transfer
// is stood in for, so the input is the whole body a server sent; the HTTP
// framing around it has its own target.

#include "fuzzutil.h"

#include "xmlhttpcaller.h"
#include "xmlrpcprs.h"

#include "xmldocmapper.h"
#include "xmldocument.h"

#include "classes.h"
#include "fmtsettings.h"
#include "replybudget.h"
#include "variants.h"

#include <string>

namespace {

struct TCannedReply
{
    std::string Body;
    std::string Transfer(const std::string&, const std::string&, const std::string&) { return Body; }
};

TCannedReply* Canned = nullptr;
TXMLRPCHttpRequest* Caller = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartUnits({&UnitSysUtils, &UnitClasses, &UnitVariants, &UnitXmlDocMapper});
    // A few kilobytes of reply pass; the refusal past it is walked too.
    SetReplyMemoryBudget(256 * 1024);
    Canned = new TCannedReply;
    Caller = new TXMLRPCHttpRequest;
    Caller->OnTransfer = MakeMethod(Canned, &TCannedReply::Transfer);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    std::string_view Body = FuzzText(Data, Size);
    const int Format = FuzzChoice(Body, 2);
    Canned->Body.assign(Body);
    Caller->Clear();
    Caller->Request()->SetMethodCall("info.configuration");
    if (Format == 0) {
        FuzzRun([&] { Caller->XMLRPCCall("http://127.0.0.1/app/"); });
        FuzzRun([&] { (void)Caller->XMLRPCResponse()->JSONText("", true); });
    } else {
        FuzzRun([&] { Caller->XMLCall("http://127.0.0.1/app/"); });
    }
    return 0;
}
