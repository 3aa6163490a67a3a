#include "fwrpcclient.h"

#include <memory>

#include "httptools.h"
#include "ipc_streamutils.h"

#include "ustrhlp.h"

#include "streams.h"

void TipcRpcClient::Request(std::int32_t, TStream* iStream, TStream*& oStream, TStream*& oErrorStream,
                            std::uint32_t, std::int32_t)
{
    auto* Params = dynamic_cast<TParamStream*>(iStream);
    if (!Params)
        throw Exception("iStream must be TParamStream");
    if (!oErrorStream)
        throw Exception("No ERROR Stream");
    TMemoryStream Body;
    WriteStringToStream(Body, Params->Serialize());
    Body.SetPosition(0);
    THttpClient Client(nullptr);
    std::unique_ptr<TMemoryStream> Temporary;
    TStream* Reply = oStream;
    if (!Reply) {
        Temporary = std::make_unique<TMemoryStream>();
        Reply = Temporary.get();
    }
    if (Client.PostHTTP("ipcRCP", fServerAddress, "", &Body, Reply))
        return;
    // A status the server answered is told by its code, reason and body;
    // a connection that ended before or within the reply by what it met:
    // whether the server may have carried the request out, how much came.
    WriteStringToStream(*oErrorStream, (Client.ErrorCode() != 0 ? Client.ErrorInfo() : Client.FailureText()) + "\r");
    std::int64_t Size = Reply->Size();
    if (Size <= 0)
        return;
    std::string Bytes(static_cast<std::size_t>(Size), '\0');
    Reply->SetPosition(0);
    Bytes.resize(Reply->Read(Bytes.data(), Bytes.size()));
    oErrorStream->Write(Bytes.data(), Bytes.size());
}
