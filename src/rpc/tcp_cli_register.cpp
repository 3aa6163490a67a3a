/*
 * Ties the ipcTCP kind to CreateTCPClient, which makes its clients.
 */
#include "tcp_cli_register.h"

#include "fwtcpclientpool.h"
#include "ipc_client.h"

void RegisterTCPClient() { RegisterIPCClient(&CreateTCPClient, ipcTCP); }
