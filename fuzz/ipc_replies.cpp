// What an application server sends back to the request objects and the
// server list: a services document, the reply of an HTTP action over the
// inter-process channel, and an automation reply (result code, error text).

#include "fuzzutil.h"

#include "ipc_client.h"
#include "ipc_cst.h"
#include "ipc_request.h"
#include "ipcclient.h"

#include "uq7tools.h"

#include "xmldocmapper.h"
#include "xmldocstore.h"
#include "xmldocument.h"

#include "classes.h"
#include "fmtsettings.h"
#include "inifiles.h"
#include "variants.h"

#include <memory>
#include <string>

namespace {

std::string GlbReply;

// Stands in for the transport: the reply is the fuzzer's input.
void ReplyExecutor(std::string_view, std::int32_t, TParamStream&, TParamStream*& ParamOut, std::uint32_t,
                   std::int32_t)
{
    ParamOut->Clear();
    ParamOut->WriteBuffer(GlbReply.data(), GlbReply.size());
    ParamOut->SetPosition(0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartUnits({&UnitSysUtils, &UnitClasses, &UnitVariants, &UnitUq7Tools, &UnitXmlDocMapper, &UnitIpcCst,
                    &UnitIpcClient});
    IPCServerExecutor = &ReplyExecutor;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    std::string_view Text = FuzzText(Data, Size);
    switch (FuzzChoice(Text, 3)) {
    case 0: {
        TMemIniFile Empty;
        TIPCServerList List(Empty);
        TxmlDocument Doc(nullptr);
        FuzzRun([&] {
            LoadfromString(Doc, Text);
            List.LoadServerDocument(Doc, "srv01");
            List.LoadFromXML(Doc);
            (void)List.SaveToXML();
        });
        break;
    }
    case 1: {
        GlbReply.assign(Text);
        TXmlRpcRequest Request("srv01.app");
        THttpRequest Http;
        std::string Session;
        std::unique_ptr<TStream> Body;
        FuzzRun([&] { (void)Request.ExecuteHttpAction(Http, Session, nullptr, Body); });
        break;
    }
    default: {
        GlbReply.assign(Text);
        TipcRequestL Request(3);
        (void)Request.Execute("srv01.app", 11, 0u, 0);
        break;
    }
    }
    return 0;
}
