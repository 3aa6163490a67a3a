/*
 * Creates TipcRpcClient objects for an address and registers that factory under the ipcRCP kind.
 */
#include "rpc_cli_register.h"

#include "fwrpcclient.h"
#include "ipc_client.h"

TIntfPtr<IInterface> CreateRCPClient(std::string_view Address)
{
    return TIntfPtr<IInterface>(static_cast<IAbsClient*>(new TipcRpcClient(Address)));
}

void RegisterRCPClient() { RegisterIPCClient(&CreateRCPClient, ipcRCP); }
