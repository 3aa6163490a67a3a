#pragma once

// The two interfaces through which requests meet transports (IAbsClient)
// and the client configuration (IClientConfiguration), and the registry
// that maps a transport mode to a client factory.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "interfaces.h"
#include "ipc_cst.h"
#include "units.h"

class TStream;
class TStrings;
class TStringList;

inline constexpr std::string_view IID_IAbsClient = "{B77FCFCB-CDE6-4D8C-B082-CB0BCAD9A718}";
inline constexpr std::string_view IID_IClientConfiguration = "{F79FF643-351E-4D1E-9B22-91EDE40D8C8E}";

class IAbsClient : public virtual IInterface
{
public:
    virtual void SetserverAddress(std::string_view Value) = 0;
    virtual std::string GetserverAddress() = 0;
    // Sends iStream under the service code iTypeRequest; the reply goes to
    // oStream, a failure text to oErrorStream.
    virtual void Request(std::int32_t iTypeRequest, TStream* iStream, TStream*& oStream, TStream*& oErrorStream,
                         std::uint32_t SessionID, std::int32_t ThreadId) = 0;
};

class IClientConfiguration : public virtual IInterface
{
public:
    virtual TIPCMode ServerNameToProtocol(std::string_view ServerName, bool iLock) = 0;
    // A copy of the name=value settings of a known server, owned by the
    // caller; none for an unknown one.
    virtual std::unique_ptr<TStringList> ReadServerConfig(std::string_view iServerName,
                                                          std::string_view iServiceName) = 0;
    virtual bool CheckServerConfig(std::string_view iServerName, std::string_view iServiceName, bool iOnlyPing) = 0;
    virtual bool GetClusterConfig(std::string_view iServerName, std::string_view iServiceName, TStrings& ls) = 0;
};

// A client factory: the result answers IAbsClient.
using TIPCInterfProducer = TIntfPtr<IInterface> (*)(std::string_view ServerName);

struct TIPCInterfProducerByProtocol
{
    TIPCMode Protocol;
    TIPCInterfProducer Producer;
};

// At most one entry per mode. No lock: it changes only while the server
// list is made or loaded.
class TInterfaceProducerList : public TObject
{
public:
    void RegisterIPCClientClass(TIPCInterfProducer iClass, TIPCMode iProtocol);
    TIPCInterfProducer FindClientIPCClass(TIPCMode iProtocol) const;
    void Clear() { FItems.clear(); }
    int Count() const { return static_cast<int>(FItems.size()); }

private:
    std::vector<std::unique_ptr<TIPCInterfProducerByProtocol>> FItems;
};

extern TInterfaceProducerList* GlbIPCProducers;

// The configuration in force (a counted reference); none until the server
// list installs itself.
IClientConfiguration* ClientConfiguration();
void SetClientConfiguration(IClientConfiguration* Value);

void RegisterIPCClient(TIPCInterfProducer Producer, TIPCMode Mode);
TIPCInterfProducer FindClientProducer(std::string_view ServerName);
TIPCInterfProducer FindRCPProducer();
std::unique_ptr<TStringList> ClientReadServerConfig(std::string_view Host, std::string_view Service);
bool ClientCheckServerConfig(std::string_view Host, std::string_view Service, bool iOnlyPing);

extern const TUnit UnitIpcClient;
