#pragma once

// The web server's root address and the table of administration URLs to
// server names, read from the client configuration.

#include "strlists.h"

#include <string>
#include <string_view>

class TMemIniFile;
struct TUnit;

class TWebServerConfig : public TObject
{
public:
    const std::string& ServerName() const { return FServerName; }
    void SetServerName(std::string_view V) { FServerName = V; }

private:
    std::string FServerName;
};

// Each line a URL, its object the TWebServerConfig the list owns.
class TWebServerListConfig : public TStringList
{
public:
    explicit TWebServerListConfig(const TMemIniFile& inifile);
    ~TWebServerListConfig() override;

    void Clear() override;
    const std::string& HttpRoot() const { return fHttpRoot; }
    // The server name of iURL (letter case ignored), else iURL itself.
    std::string GetServerName(std::string_view iURL) const;

private:
    std::string fHttpRoot;
};

// None until the server list first loads its configuration.
extern TWebServerListConfig* GlbWebServerList;

// Creates GlbWebServerList from ini unless it exists.
void CreateWebServerList(const TMemIniFile& ini);
void FreeWebServerList();

extern const TUnit UnitWebConfig;
