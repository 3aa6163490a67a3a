/*
 * Keeps a process-wide table from transport mode to client factory, and one counted reference to
 * the client configuration. The unit's initializer makes both on the heap and its finalizer
 * deletes them. To reach a server, the configuration first turns its name into a mode, then the
 * table turns that mode into a factory. Outside the unit's lifetime the lookups answer null or
 * false and the setters do nothing, so callers check the result.
 */
#include "ipc_client.h"

#include <utility>

#include "strlists.h"

TInterfaceProducerList* GlbIPCProducers = nullptr;

namespace {

TIntfPtr<IClientConfiguration>* GlbClientConfiguration = nullptr;

} // namespace

void TInterfaceProducerList::RegisterIPCClientClass(TIPCInterfProducer iClass, TIPCMode iProtocol)
{
    // A second registration for a mode overwrites the producer in place: the latest wins and Count
    // stays the same.
    for (auto& Item : FItems) {
        if (Item->Protocol == iProtocol) {
            Item->Producer = iClass;
            return;
        }
    }
    FItems.push_back(std::make_unique<TIPCInterfProducerByProtocol>(TIPCInterfProducerByProtocol{iProtocol, iClass}));
}

TIPCInterfProducer TInterfaceProducerList::FindClientIPCClass(TIPCMode iProtocol) const
{
    for (const auto& Item : FItems)
        if (Item->Protocol == iProtocol)
            return Item->Producer;
    return nullptr;
}

IClientConfiguration* ClientConfiguration()
{
    return GlbClientConfiguration ? GlbClientConfiguration->Get() : nullptr;
}

void SetClientConfiguration(IClientConfiguration* Value)
{
    if (GlbClientConfiguration)
        *GlbClientConfiguration = TIntfPtr<IClientConfiguration>(Value);
}

void RegisterIPCClient(TIPCInterfProducer Producer, TIPCMode Mode)
{
    if (GlbIPCProducers)
        GlbIPCProducers->RegisterIPCClientClass(Producer, Mode);
}

TIPCInterfProducer FindClientProducer(std::string_view ServerName)
{
    IClientConfiguration* Config = ClientConfiguration();
    if (!Config || !GlbIPCProducers)
        return nullptr;
    // A mode nobody registered gives null, just as a missing configuration does, so callers can't
    // tell the two apart.
    return GlbIPCProducers->FindClientIPCClass(Config->ServerNameToProtocol(ServerName, true));
}

// The mode is fixed, so this works even with no configuration installed.
TIPCInterfProducer FindRCPProducer()
{
    return GlbIPCProducers ? GlbIPCProducers->FindClientIPCClass(ipcRCP) : nullptr;
}

std::unique_ptr<TStringList> ClientReadServerConfig(std::string_view Host, std::string_view Service)
{
    IClientConfiguration* Config = ClientConfiguration();
    return Config ? Config->ReadServerConfig(Host, Service) : nullptr;
}

bool ClientCheckServerConfig(std::string_view Host, std::string_view Service, bool iOnlyPing)
{
    IClientConfiguration* Config = ClientConfiguration();
    return Config && Config->CheckServerConfig(Host, Service, iOnlyPing);
}

namespace {

void InitializeIpcClient()
{
    GlbIPCProducers = new TInterfaceProducerList;
    GlbClientConfiguration = new TIntfPtr<IClientConfiguration>;
}

void FinalizeIpcClient()
{
    // The global is null before the delete runs, so code set off by the release finds no
    // configuration rather than one being destroyed.
    delete std::exchange(GlbClientConfiguration, nullptr);
    delete std::exchange(GlbIPCProducers, nullptr);
}

} // namespace

const TUnit UnitIpcClient = {"ipc_client", &InitializeIpcClient, &FinalizeIpcClient};
