#pragma once

// The TCP settings of a server in the client configuration file.

#include <string_view>

class TMemIniFile;
class TStrings;

// Reads "tcpAddress", "tcpPort", "tcpTimeOut", "tcpSecure" and "tcpPoolSize"
// from the server's section into Settings as name=value; a value that is not
// an integer gives the default.
void ReadTCPServerSettings(const TMemIniFile& Ini, std::string_view ServerName, TStrings& Settings);
