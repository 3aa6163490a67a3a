/*
 * Copies a server's TCP settings from an ini file into name=value text, with a default for each
 * missing key.
 */
#include "fwtcpconst.h"

#include <string>

#include "ipc_cst.h"

#include "inifiles.h"
#include "strlists.h"

void ReadTCPServerSettings(const TMemIniFile& Ini, std::string_view ServerName, TStrings& Settings)
{
    std::string Section = std::string(IPCKey) + std::string(ServerName);
    // With an empty section this gives localhost, 8090, 0, 0 and 0, all stored as text.
    Settings.SetValues("tcpAddress", Ini.ReadString(Section, "tcpAddress", "localhost"));
    Settings.SetValues("tcpPort", std::to_string(Ini.ReadInteger(Section, "tcpPort", 8090)));
    Settings.SetValues("tcpTimeOut", std::to_string(Ini.ReadInteger(Section, "tcpTimeOut", 0)));
    Settings.SetValues("tcpSecure", std::to_string(Ini.ReadInteger(Section, "tcpSecure", 0)));
    Settings.SetValues("tcpPoolSize", std::to_string(Ini.ReadInteger(Section, "tcpPoolSize", 0)));
}
