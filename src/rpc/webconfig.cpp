/*
 * Loads the web root address and the table of URLs to server names from the client's ini file into
 * one global list. The list is created on the first request, answers look-ups by URL, and is
 * deleted with its entries when the unit ends.
 */
#include "webconfig.h"

#include "sysinfos.h"

#include "inifiles.h"
#include "units.h"

#include <utility>

namespace {

constexpr std::string_view HttpSection = "\\SOFTWARE\\Tarvel\\Brontel\\Http";
constexpr std::string_view UrlSection = "\\SOFTWARE\\Tarvel\\Brontel\\Administration\\URL\\";

} // namespace

TWebServerListConfig* GlbWebServerList = nullptr;

TWebServerListConfig::TWebServerListConfig(const TMemIniFile& inifile)
{
    fHttpRoot = inifile.ReadString(HttpSection, "httpRoot", "");
    // Without a setting, the root is this machine's short name over http.
    if (fHttpRoot.empty())
        fHttpRoot = "http://" + TSystemInformations::SystemName(false);
    TStringList Lines;
    inifile.ReadSectionValues(UrlSection, Lines);
    for (int I = 0; I < Lines.Count(); ++I) {
        auto* Config = new TWebServerConfig;
        Config->SetServerName(Lines.ValueFromIndex(I));
        AddObject(Lines.Names(I), Config);
    }
}

TWebServerListConfig::~TWebServerListConfig() { Clear(); }

void TWebServerListConfig::Clear()
{
    for (int I = 0; I < Count(); ++I) {
        delete GetObject(I);
        // Cleared at once, so the list holds no pointer to a deleted object while the lines go.
        PutObject(I, nullptr);
    }
    TStringList::Clear();
}

std::string TWebServerListConfig::GetServerName(std::string_view iURL) const
{
    const int Index = IndexOf(iURL);
    if (Index < 0)
        return std::string(iURL);
    // The cast relies on each line's object being a TWebServerConfig, as the constructor adds
    // them.
    return static_cast<const TWebServerConfig*>(GetObject(Index))->ServerName();
}

void CreateWebServerList(const TMemIniFile& ini)
{
    // A later call keeps the first list and ignores its ini.
    if (!GlbWebServerList)
        GlbWebServerList = new TWebServerListConfig(ini);
}

// The global is null before the delete starts, so a second call deletes nothing.
void FreeWebServerList() { delete std::exchange(GlbWebServerList, nullptr); }

namespace {

void InitializeWebConfig() {}
void FinalizeWebConfig() { FreeWebServerList(); }

} // namespace

const TUnit UnitWebConfig = {"webconfig", &InitializeWebConfig, &FinalizeWebConfig};
