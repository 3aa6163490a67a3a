#pragma once

// Registers the HTTP forwarding client kind for ipcRCP; called by the server
// list, never at unit start.

#include <string_view>

#include "interfaces.h"

void RegisterRCPClient();
// A forwarding client posting to Address.
TIntfPtr<IInterface> CreateRCPClient(std::string_view Address);
