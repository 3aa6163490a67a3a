// The TCP transport's reply reader: each input is served, as the server's
// whole answer, by a loopback listener that then closes the connection; the
// reply must end as a reply or as a text in the error stream. A pool client
// is reused, so the rebuilding of a connection the last input broke is
// walked too.

#include "fuzzutil.h"

#include "fwtcpclientpool.h"
#include "ipc_client.h"
#include "ipc_cst.h"
#include "ipc_streamutils.h"

#include "fmtsettings.h"
#include "idtcpclient.h"
#include "streams.h"

namespace {

TipcTcpClient* Client = nullptr;

// The request's length word and command come first; the answer needs no more.
bool RequestWhole(std::string_view Request)
{
    return Request.size() >= 16;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartUnits({&UnitSysUtils, &UnitIpcCst, &UnitIpcClient});
    const int ListenPort = FuzzServeAnswers(RequestWhole);
    Client = new TipcTcpClient;
    // The read time-out only guards against a listener gone astray.
    TTcpClientPool::InitClient(*Client->TCPClient(), "127.0.0.1", ListenPort, 2000, false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    FuzzSetAnswer(FuzzText(Data, Size));
    // Each input gets a connection of its own: the listener answers once.
    Client->TCPClient()->Disconnect();
    TParamStream Request(false);
    Request.WriteInteger(3);
    TMemoryStream Reply, Errors;
    TStream* Out = &Reply;
    TStream* Err = &Errors;
    FuzzRun([&] { Client->Request(11, &Request, Out, Err, 0, 0); });
    return 0;
}
