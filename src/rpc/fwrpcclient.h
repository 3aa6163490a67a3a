#pragma once

// The HTTP forwarding transport: the base64 text of a request's parameter
// stream posted to an address, the reply body taken as the reply's stream.

#include <string>
#include <string_view>

#include "interfaces.h"
#include "ipc_client.h"

// Reference-counted: it lives as long as interface references to it.
class TipcRpcClient : public TInterfacedObject, public IAbsClient
{
public:
    explicit TipcRpcClient(std::string_view iServerAddress) : fServerAddress(iServerAddress) {}
    const std::string& ServerAddress() const { return fServerAddress; }

    void SetserverAddress(std::string_view Value) override { fServerAddress = Value; }
    std::string GetserverAddress() override { return fServerAddress; }
    void Request(std::int32_t iTypeRequest, TStream* iStream, TStream*& oStream, TStream*& oErrorStream,
                 std::uint32_t SessionID, std::int32_t ThreadId) override;

private:
    std::string fServerAddress;
};
