#pragma once

// Registers the TCP client kind for ipcTCP; called by the server list, never
// at unit start.
void RegisterTCPClient();
