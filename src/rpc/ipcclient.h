#pragma once

// The client configuration: which transport reaches each inter-process
// server, with which settings. Read from "clientvexa.ini" in the program's
// folder, completed at run time from a server's services document, held by
// GlbServerList, which is also the process's IClientConfiguration. A
// configured service may be a cluster whose nodes are other services.

#include "ipc_client.h"
#include "ipc_cst.h"

#include "datetime.h"
#include "interfaces.h"
#include "strlists.h"
#include "units.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

class TMemIniFile;
class TSharedRWLock;
class TxmlDocument;
class TxmlItem;
class TIPCServerList;

// What a cluster node last reported about itself.
class TClusterConfig : public TObject
{
public:
    // Language is kept.
    void Clear();
    // Raises EConvertError for a "score" that is not an integer.
    void LoadFromXML(const TxmlItem& itm);
    void SaveToXML(TxmlItem& iconf) const;
    // LoadScore, plus 10,000 times the rank of Language in iLanguages (the
    // list's count when it is not there); never above the largest 32-bit
    // integer, which the choice never takes.
    std::int32_t ComputedScore(const TStrings* iLanguages) const;
    // Ask the node for "info.configuration"; any failure leaves it not valid.
    void UpdateConfig(std::string_view iServerName);
    void UpdateLoad(std::string_view iServerName);

    bool Active = false;
    bool Valid = false;
    std::int32_t LoadScore = 0;
    std::string MasterURL;
    std::string Application;
    std::string Language;

private:
    void Ask(std::string_view iServerName, bool Full);
};

class TIPCServerConfig : public TObject
{
public:
    TIPCServerConfig(std::string_view iHostName, std::string_view iServiceName);
    ~TIPCServerConfig() override;
    TIPCServerConfig(const TIPCServerConfig&) = delete;
    TIPCServerConfig& operator=(const TIPCServerConfig&) = delete;

    // Always in ASCII lower case.
    const std::string& HostName() const { return fHostName; }
    void SetHostName(std::string_view V);
    const std::string& ServiceName() const { return fServiceName; }
    void SetServiceName(std::string_view V) { fServiceName = V; }
    TIPCMode IPCMode() const { return FIPCMode; }
    void SetIPCMode(TIPCMode V) { FIPCMode = V; }
    TStringList& Configuration() { return *FConfig; }
    const TStringList& Configuration() const { return *FConfig; }
    // The node names, each with its TClusterConfig (none until checked).
    TStringList& ServerList() { return *FServerList; }
    // 0 when absent; raises EConvertError when not an integer.
    std::int32_t TcpPort() const;
    bool isCluster() const { return FServerList->Count() > 0; }
    // Whether the entry was read from the configuration file.
    bool FromFile() const { return FFromFile; }
    void SetFromFile(bool V) { FFromFile = V; }

    void Clear();
    void LoadFromXML(const TxmlItem& itm);
    void SaveToXML(TxmlItem& isrv) const;
    std::string GetParamValue(std::string_view iParamName) const;

    // Clusters.
    void LoadServerList(std::string_view iServerList);
    bool CheckServerList(const TIPCServerList& aOwner, std::string_view iName);
    TClusterConfig* AddClusterNode(std::string_view iServiceName);
    TClusterConfig* Node(int Index) const;
    // The node to use, or empty; refreshes the nodes as needed.
    std::string GetServerName(std::string_view iServerName, const TStrings* iLanguages);
    std::string ChooseNode(const TStrings* iLanguages);
    void UpdateServerConfig();
    void UpdateServerLoad();
    int CurrentIndex() const { return FCurrentIndex; }
    TDateTime LastCheck() const { return FLastCheck; }
    // Lets tests move the last full refresh back instead of waiting.
    void SetLastCheck(TDateTime V) { FLastCheck = V; }

private:
    void ClearNodes();

    std::string fHostName;
    std::string fServiceName;
    TIPCMode FIPCMode = ipcSHM;
    std::unique_ptr<TStringList> FConfig;
    std::int32_t FCurrentIndex = 0;
    std::unique_ptr<TStringList> FServerList;
    TDateTime FLastCheck = 0;
    TDateTime FCheckInterval = 3.0 / (24 * 60);
    std::mutex FLock;
    bool FFromFile = false;
};

// The configured services: each entry a service key (upper case) with its
// TIPCServerConfig, owned.
class TIPCServerList : public TStringList
{
public:
    explicit TIPCServerList(const TMemIniFile& inifile);
    TIPCServerList(std::string_view iServiceName, std::string_view shmAddress);
    TIPCServerList(std::string_view iServiceName, std::string_view tcpAddress, std::int32_t tcpPort);
    ~TIPCServerList() override;

    const std::string& DefaultServer() const { return FDefaultServer_; }
    void SetDefaultServer(std::string_view V);
    bool ExistsTCPServers() const { return FExistsTCPServers; }
    bool ExistsSHMServers() const { return FExistsSHMServers; }
    const TStringList& HttpAliases() const { return *FHttpAliases; }

    TIPCServerConfig* FindConfig(std::string_view iHostName, std::string_view iServiceName) const;
    TIPCServerConfig* FindConfig(std::string_view QualifiedName) const;
    TStringList* FindParams(std::string_view iHostName, std::string_view iServiceName) const;
    TStringList* GetParams(std::string_view QualifiedName) const;
    TIPCMode FindIPCMode(std::string_view QualifiedName, bool& NotFound) const;
    bool HasConfig(std::string_view iHostName, std::string_view iServiceName) const;
    bool HasConfig(std::string_view QualifiedName) const;
    TIPCServerConfig* AddService(std::string_view iHostName, std::string_view iServiceName);
    TIPCServerConfig* NewService(std::string_view iHostName, std::string_view iServiceName);
    TIPCServerConfig* AddSHMServer(std::string_view iServiceName, std::string_view shmAddress, bool iSetDefault);
    TIPCServerConfig* AddTCPServer(std::string_view iServiceName, std::string_view tcpAddress, std::int32_t tcpPort,
                                   bool iSetDefault);
    // Fetches the host's services document; false, silently, on any failure.
    // Only the services of that host are taken, and an entry read from the
    // configuration file is left as it is.
    bool GetServiceConfiguration(std::string_view iHostName, std::string_view iServiceName);
    bool CheckServerConfig(std::string_view iHostName, std::string_view iServiceName, bool iOnlyPing);
    bool GetClusterConfig(std::string_view iServerName, std::string_view iServiceName, TStrings* ls) const;

    void LoadFromXML(const TxmlDocument& doc);
    // A services document fetched from iHostName: only the services of that
    // host are taken, and entries read from the configuration file stay.
    void LoadServerDocument(const TxmlDocument& doc, std::string_view iHostName);
    // A new document, owned by the caller.
    std::unique_ptr<TxmlDocument> SaveToXML();

    TIPCServerConfig* getItem(int Index) const;
    void Clear() override;

private:
    void CommonStart();
    void LoadFromIni(const TMemIniFile& inifile);

    std::string FDefaultServer_;
    bool FExistsTCPServers = false;
    bool FExistsSHMServers = false;
    std::unique_ptr<TStringList> FHttpAliases;
};

class TServerList : public TInterfacedObject, public IClientConfiguration
{
public:
    TServerList();
    ~TServerList() override;

    void Load();
    void LoadInServerSHM(std::string_view iServerName, std::string_view ishmAddress);
    void LoadInServerTCP(std::string_view iServerName, std::string_view iTCPAddress, std::int32_t iTCPPort);

    // The list with the read side of the lock taken; ReleaseServers ends it.
    TIPCServerList* Acquire();
    void ReleaseServers();
    // Unlocked: for the one thread that also adds servers.
    TIPCServerList* Servers() const { return FServers.get(); }

    TIPCMode ServerNameToProtocol(std::string_view ServerName, bool iLock) override;
    std::unique_ptr<TStringList> ReadServerConfig(std::string_view iServerName,
                                                  std::string_view iServiceName) override;
    bool CheckServerConfig(std::string_view iServerName, std::string_view iServiceName, bool iOnlyPing) override;
    bool GetClusterConfig(std::string_view iServerName, std::string_view iServiceName, TStrings& ls) override;

    static std::string IniFileName();
    bool NeedsReload() const;
    // How many times the file was loaded.
    int LoadCount() const { return FLoadCount; }

private:
    TDateTime Fdate = 0;
    std::unique_ptr<TSharedRWLock> FLock;
    std::unique_ptr<TIPCServerList> FServers;
    int FLoadCount = 0;
};

extern TServerList* GlbServerList;

extern const TUnit UnitIpcClientConfig;
