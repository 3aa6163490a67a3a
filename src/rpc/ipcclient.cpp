/*
 * Holds the client's table of known servers and answers which protocol, parameters or cluster node
 * belong to a name. TServerList wraps one TIPCServerList in a read/write lock and replaces it as a
 * whole when the ini file has changed; each entry of that list carries a TIPCServerConfig, and a
 * cluster's entry also carries one TClusterConfig per node. Entries come from the ini file, from
 * direct registration of a single server, or from a server's own description fetched over HTTP.
 * For a cluster, GetServerName queries the nodes and picks the one with the lowest score. Pointers
 * into the table are valid only while the lock is held, because a reload frees them.
 */
#include "ipcclient.h"

#include "fwtcpconst.h"
#include "httptools.h"
#include "ipc_request.h"
#include "rpc_cli_register.h"
#include "rpcrequest.h"
#include "rpcstruct.h"
#include "tcp_cli_register.h"
#include "webconfig.h"

#include "uq7glb.h"

#include "xmldocstore.h"
#include "xmldocument.h"
#include "xmlitem.h"

#include "srwlock.h"
#include "ustrhlp.h"

#include "appfolder.h"

#include "datetime.h"
#include "encoding.h"
#include "fileutil.h"
#include "format.h"
#include "inifiles.h"
#include "streams.h"
#include "sysutils.h"
#include "ustring.h"
#include "ipc_client.h"

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

// Created and loaded by InitializeIpcClientConfig, which takes one reference, and null outside the
// unit's active time.
TServerList* GlbServerList = nullptr;

namespace {

// A mode name compared without regard to case; ipcSHM for none.
TIPCMode ModeOf(std::string_view Name)
{
    for (TIPCMode M : {ipcSHM, ipcTCP, ipcRCP})
        if (SameText(Name, IPCModeToStr(M)))
            return M;
    // An unknown name is not an error: a mistyped or newer mode in a document is treated as shared
    // memory.
    return ipcSHM;
}

// Read and write sides of the server list's lock, released on every path.
class TReadSide
{
public:
    explicit TReadSide(TSharedRWLock& L) : FLock(L) { FLock.BeginRead(); }
    ~TReadSide() { FLock.EndRead(); }
    // Not copyable, because a second object would end the same read twice.
    TReadSide(const TReadSide&) = delete;
    TReadSide& operator=(const TReadSide&) = delete;

private:
    TSharedRWLock& FLock;
};

// Taken wherever the server list is replaced or may gain entries; readers hold TReadSide meanwhile
// and so never see a list half built.
class TWriteSide
{
public:
    explicit TWriteSide(TSharedRWLock& L) : FLock(L) { FLock.BeginWrite(); }
    ~TWriteSide() { FLock.EndWrite(); }
    TWriteSide(const TWriteSide&) = delete;
    TWriteSide& operator=(const TWriteSide&) = delete;

private:
    TSharedRWLock& FLock;
};

} // namespace

// ------------------------------------------------------------ TClusterConfig
void TClusterConfig::Clear()
{
    // Language is kept on purpose: UpdateLoad also clears but does not fetch it again, and
    // ComputedScore needs it right afterwards.
    Active = false;
    Valid = false;
    LoadScore = 0;
    MasterURL.clear();
    Application.clear();
}

// Only the exact text "true" makes the node valid, so a missing attribute leaves it out of the
// choice. A score that is not a number raises from StrToInt.
void TClusterConfig::LoadFromXML(const TxmlItem& itm)
{
    Valid = itm.GetAttribute("valid", "") == "true";
    LoadScore = StrToInt(itm.GetAttribute("score", "0"));
    MasterURL = itm.GetAttribute("masterURL", "");
    Application = itm.GetAttribute("application", "");
    Language = itm.GetAttribute("language", "");
}

void TClusterConfig::SaveToXML(TxmlItem& iconf) const
{
    iconf.AddAttribute("valid", Valid ? "true" : "false");
    iconf.AddAttribute("score", IntToStr(LoadScore));
    iconf.AddAttribute("masterURL", MasterURL);
    iconf.AddAttribute("application", Application);
    iconf.AddAttribute("language", Language);
}

// A lower score is better, and each step down the caller's language list costs 10000 load points.
// With the languages "de, fr", a "fr" node with load 300 scores 10300, and a node in an unlisted
// language ranks behind both at 20300. Without a list only the load counts.
std::int32_t TClusterConfig::ComputedScore(const TStrings* iLanguages) const
{
    if (!iLanguages)
        return LoadScore;
    std::int64_t Rank = iLanguages->IndexOf(Language);
    if (Rank < 0)
        Rank = iLanguages->Count();
    // The load comes from the node: a 32-bit sum could wrap into a winning score.
    const std::int64_t Score = std::int64_t{LoadScore} + 10000 * Rank;
    // The sum is cut to the largest 32-bit value before narrowing. ChooseNode starts from that
    // same value and wants something smaller, so a node at the limit is not chosen.
    return static_cast<std::int32_t>(std::min<std::int64_t>(Score, INT32_MAX));
}

void TClusterConfig::UpdateConfig(std::string_view iServerName) { Ask(iServerName, true); }
void TClusterConfig::UpdateLoad(std::string_view iServerName) { Ask(iServerName, false); }

// Asks the node itself through the info.configuration call and fills the fields from the JSON
// reply. Clear runs first, so every early return leaves the node invalid; Valid becomes true only
// once a usable answer has been read. No Exception leaves this method, so one unreachable node
// does not stop the round over the others.
void TClusterConfig::Ask(std::string_view iServerName, bool Full)
{
    Clear();
    try {
        TXmlRpcRequest Request(iServerName);
        THttpRequest Http;
        Http.SetMethodCall("info.configuration");
        Http.SetHeader("Accept", "application/json");
        std::string Session;
        std::unique_ptr<TStream> Body;
        std::unique_ptr<THttpResponse> Response = Request.ExecuteHttpAction(Http, Session, nullptr, Body);
        if (!Response || Response->Status() != 200 || !Body)
            return;
        // The body may have been left at any position by whoever filled it, and the text is read
        // from the current one.
        Body->SetPosition(0);
        const std::string Text = ReadStringFromStream(*Body, Body->Size(), &TEncoding::UTF8());
        TRpcResult Reply;
        Reply.LoadFromString(Text);
        // The reply is expected as a struct in the first parameter with a struct named "result"
        // inside. The casts turn any other shape into null, which ends as an invalid node.
        TRpcStruct* First = Reply.HasParams() && Reply.Params()->ValueCount() > 0
                                ? dynamic_cast<TRpcStruct*>(Reply.Params()->GetValue(0))
                                : nullptr;
        TRpcStruct* Result = First ? dynamic_cast<TRpcStruct*>(First->FindValue("result")) : nullptr;
        if (!Result)
            return;
        LoadScore = Result->GetValuesAsInteger("load");
        // For a load query an answer is enough: UpdateServerLoad asks only nodes that were valid
        // before, so their warning was already examined by the last full query.
        if (!Full) {
            Valid = true;
            return;
        }
        MasterURL = Result->GetValuesAsString("masterbase");
        Application = Result->GetValuesAsString("application");
        // A node that reports any warning is reachable but must not be chosen.
        Valid = Result->GetValuesAsString("warning").empty();
        Language = Result->GetValuesAsString("language");
    } catch (const Exception&) {
        // Needed because the exception may come after Valid was set, for instance while the
        // language is read.
        Valid = false;
    }
}

// ---------------------------------------------------------- TIPCServerConfig
TIPCServerConfig::TIPCServerConfig(std::string_view iHostName, std::string_view iServiceName)
    : fHostName(LowerCase(iHostName)), fServiceName(iServiceName), FConfig(std::make_unique<TStringList>()),
      FServerList(std::make_unique<TStringList>())
{
}

TIPCServerConfig::~TIPCServerConfig() { ClearNodes(); }

// Stored in lower case because FindConfig lowers the host it looks for and then compares exactly.
void TIPCServerConfig::SetHostName(std::string_view V) { fHostName = LowerCase(V); }

// Gives 0 when no port is configured, as for a shared-memory server; a port text that is not a
// number raises.
std::int32_t TIPCServerConfig::TcpPort() const
{
    const std::string Port = FConfig->Values("tcpPort");
    return Port.empty() ? 0 : StrToInt(Port);
}

// The list holds the nodes as bare object pointers, so they are deleted here by hand. Each slot is
// set to null at once, so that no entry points to a freed node before the list itself is emptied.
void TIPCServerConfig::ClearNodes()
{
    for (int I = 0; I < FServerList->Count(); ++I) {
        delete FServerList->Objects(I);
        FServerList->SetObjects(I, nullptr);
    }
    FServerList->Clear();
}

void TIPCServerConfig::Clear()
{
    ClearNodes();
    FConfig->Clear();
}

std::string TIPCServerConfig::GetParamValue(std::string_view iParamName) const { return FConfig->Values(iParamName); }

// Null for a name that LoadServerList has added but CheckServerList has not yet confirmed, which
// is why the loops over nodes test the result.
TClusterConfig* TIPCServerConfig::Node(int Index) const
{
    return static_cast<TClusterConfig*>(FServerList->Objects(Index));
}

// Replaces parameters and nodes completely. The service name survives when the item has no "name",
// but a missing "host" empties the host name.
void TIPCServerConfig::LoadFromXML(const TxmlItem& itm)
{
    Clear();
    if (itm.HasAttribute("name"))
        fServiceName = itm.GetAttribute("name", "");
    SetHostName(itm.GetAttribute("host", ""));
    FIPCMode = ModeOf(itm.GetAttribute("IPCMode", "ipcSHM"));
    for (int I = 0; I < itm.Count(); ++I) {
        const TxmlItem* Child = itm.Items(I);
        // Stored as "name=value" lines, the form in which Values, and with it GetParamValue and
        // TcpPort, finds them.
        if (Child->ItemName() == "configuration")
            FConfig->Add(Child->GetAttribute("name", "") + "=" + Child->GetAttribute("value", ""));
        else if (Child->ItemName() == "node")
            AddClusterNode(Child->GetAttribute("name", ""))->LoadFromXML(*Child);
    }
}

void TIPCServerConfig::SaveToXML(TxmlItem& isrv) const
{
    isrv.AddAttribute("name", fServiceName);
    isrv.AddAttribute("host", fHostName);
    isrv.AddAttribute("IPCMode", IPCModeToStr(FIPCMode));
    for (int I = 0; I < FConfig->Count(); ++I) {
        auto* Conf = new TxmlItem(&isrv, "configuration");
        Conf->AddAttribute("name", FConfig->Names(I));
        Conf->AddAttribute("value", FConfig->ValueFromIndex(I));
    }
    if (!isCluster())
        return;
    isrv.AddAttribute("isCluster", "true");
    for (int I = 0; I < FServerList->Count(); ++I) {
        auto* NodeItem = new TxmlItem(&isrv, "node");
        NodeItem->AddAttribute("name", FServerList->Strings(I));
        if (const TClusterConfig* C = Node(I))
            C->SaveToXML(*NodeItem);
    }
}

// Adds bare names without node objects. CheckServerList has to run afterwards, once all servers of
// the file are known, to drop unusable names and create the nodes.
void TIPCServerConfig::LoadServerList(std::string_view iServerList)
{
    TStringList Parts;
    SplitString(iServerList, U',', Parts);
    for (int I = 0; I < Parts.Count(); ++I)
        FServerList->Add(Parts.Strings(I));
}

// Keeps only the names of ordinary servers in aOwner. With the nodes "A, C, X" in a cluster C
// where only A is configured besides, C is dropped as the cluster itself and X as unknown, and A
// gets a fresh node. Nested clusters are dropped too. False means that nothing is left, and the
// caller then removes the cluster.
bool TIPCServerConfig::CheckServerList(const TIPCServerList& aOwner, std::string_view iName)
{
    // Runs backwards, since Delete moves the later entries down and a forward loop would skip one.
    for (int I = FServerList->Count() - 1; I >= 0; --I) {
        const std::string Name = FServerList->Strings(I);
        const int Entry = Name == iName ? -1 : aOwner.IndexOf(Name);
        const TIPCServerConfig* Config = Entry >= 0 ? aOwner.getItem(Entry) : nullptr;
        if (!Config || Config->isCluster()) {
            delete FServerList->Objects(I);
            FServerList->Delete(I);
            continue;
        }
        delete FServerList->Objects(I);
        FServerList->SetObjects(I, new TClusterConfig);
    }
    return FServerList->Count() > 0;
}

// The list keeps ownership; the returned pointer is only for filling the node in and is valid
// until ClearNodes.
TClusterConfig* TIPCServerConfig::AddClusterNode(std::string_view iServiceName)
{
    auto* Node = new TClusterConfig;
    FServerList->AddObject(UpperCase(iServiceName), Node);
    return Node;
}

// Returns the name of the node to use, or an empty text when this is no cluster or no node is
// valid. The lock is held during the network queries, so a second caller waits for them and then
// works with consistent scores.
std::string TIPCServerConfig::GetServerName(std::string_view, const TStrings* iLanguages)
{
    std::scoped_lock Guard(FLock);
    if (!isCluster())
        return {};
    // The costly full query covers all nodes once per interval; in between only the load of the
    // valid ones is refreshed.
    if (Now() - FLastCheck > FCheckInterval)
        UpdateServerConfig();
    else
        UpdateServerLoad();
    std::string Chosen = ChooseNode(iLanguages);
    // A load round can only lose nodes, never win back an invalid one. When none is left, a full
    // round gives those that have recovered a chance before giving up.
    if (Chosen.empty()) {
        UpdateServerConfig();
        Chosen = ChooseNode(iLanguages);
    }
    return Chosen;
}

// Takes the lowest score; on a tie the earlier node wins, because an equal score is passed over.
// Scores 300, 200 and 200 choose index 1. When no node qualifies, the result is empty and
// FCurrentIndex keeps its old value.
std::string TIPCServerConfig::ChooseNode(const TStrings* iLanguages)
{
    std::int32_t Best = INT32_MAX;
    std::string Chosen;
    for (int I = 0; I < FServerList->Count(); ++I) {
        const TClusterConfig* C = Node(I);
        if (!C || !C->Valid)
            continue;
        const std::int32_t Score = C->ComputedScore(iLanguages);
        if (Score >= Best)
            continue;
        Best = Score;
        FCurrentIndex = I;
        Chosen = FServerList->Strings(I);
    }
    return Chosen;
}

void TIPCServerConfig::UpdateServerConfig()
{
    for (int I = 0; I < FServerList->Count(); ++I)
        if (TClusterConfig* C = Node(I))
            C->UpdateConfig(FServerList->Strings(I));
    // Stamped after the round, so slow answers do not use up part of the next interval.
    FLastCheck = Now();
}

void TIPCServerConfig::UpdateServerLoad()
{
    for (int I = 0; I < FServerList->Count(); ++I)
        if (TClusterConfig* C = Node(I); C && C->Valid)
            C->UpdateLoad(FServerList->Strings(I));
}

// ------------------------------------------------------------ TIPCServerList
void TIPCServerList::CommonStart()
{
    FHttpAliases = std::make_unique<TStringList>();
    RegisterTCPClient();
    RegisterRCPClient();
}

TIPCServerList::TIPCServerList(const TMemIniFile& inifile)
{
    // Comes first because ReadSectionValues in the next line needs the alias list to exist.
    CommonStart();
    inifile.ReadSectionValues("proxy", *FHttpAliases);
    ReadIPCServerNames(inifile, *this);
    LoadFromIni(inifile);
    // Clusters are checked only after LoadFromIni has given every name its configuration, as their
    // nodes may stand later in the file. The loop runs backwards because entries are deleted on
    // the way.
    for (int I = Count() - 1; I >= 0; --I) {
        TIPCServerConfig* Config = getItem(I);
        if (!Config->isCluster() || Config->CheckServerList(*this, Strings(I)))
            continue;
        // Deleting the entry would only drop the pointer, so the object is freed first.
        delete Config;
        Delete(I);
    }
    if (FExistsTCPServers)
        RegisterTCPClient();
    SetDefaultServer(inifile.ReadString(IPCKey, "ServerName", "Vexa"));
}

// Builds a list of exactly one shared-memory server, which also becomes the default, without
// reading any file.
TIPCServerList::TIPCServerList(std::string_view iServiceName, std::string_view shmAddress)
{
    CommonStart();
    AddSHMServer(iServiceName, shmAddress, true);
}

TIPCServerList::TIPCServerList(std::string_view iServiceName, std::string_view tcpAddress, std::int32_t tcpPort)
{
    CommonStart();
    AddTCPServer(iServiceName, tcpAddress, tcpPort, true);
}

TIPCServerList::~TIPCServerList()
{
    FHttpAliases.reset();
    // The configurations are freed here by this class's own Clear, as they are held as bare object
    // pointers.
    Clear();
}

void TIPCServerList::Clear()
{
    for (int I = 0; I < Count(); ++I) {
        delete GetObject(I);
        PutObject(I, nullptr);
    }
    TStringList::Clear();
}

// Gives each name already in the list a configuration read from its own section, named by IPCKey
// directly followed by the server's name. A non-empty "serverList" makes the entry a cluster, and
// its "ipcMode" is then not read.
void TIPCServerList::LoadFromIni(const TMemIniFile& inifile)
{
    FExistsTCPServers = false;
    FExistsSHMServers = false;
    for (int I = 0; I < Count(); ++I) {
        const std::string Name = Strings(I);
        const std::string Section = std::string(IPCKey) + Name;
        auto* Config = new TIPCServerConfig("", Name);
        // This mark keeps LoadServerDocument from overwriting the entry with what a server says
        // about itself.
        Config->SetFromFile(true);
        const std::string Nodes = Trim(inifile.ReadString(Section, "serverList", ""));
        if (!Nodes.empty()) {
            Config->LoadServerList(Nodes);
        } else {
            Config->SetIPCMode(StrToIPCMode(inifile.ReadString(Section, "ipcMode", "ipcSHM")));
            if (Config->IPCMode() == ipcTCP) {
                FExistsTCPServers = true;
                ReadTCPServerSettings(inifile, Name, Config->Configuration());
                // The address doubles as the host name, so a lookup qualified by host finds the
                // entry.
                Config->SetHostName(Config->GetParamValue("tcpAddress"));
            }
        }
        PutObject(I, Config);
    }
}

void TIPCServerList::SetDefaultServer(std::string_view V)
{
    FDefaultServer_ = V;
    SetDefaultServerName(V);
}

TIPCServerConfig* TIPCServerList::getItem(int Index) const { return static_cast<TIPCServerConfig*>(GetObject(Index)); }

// Returns the first entry whose service matches in upper case, the form NewService stores. An
// empty host matches every entry, and a cluster matches under any host because it spans several.
// Several entries may share a service name and differ only in host.
TIPCServerConfig* TIPCServerList::FindConfig(std::string_view iHostName, std::string_view iServiceName) const
{
    const std::string Host = LowerCase(iHostName);
    const std::string Service = UpperCase(iServiceName);
    for (int I = 0; I < Count(); ++I) {
        if (Strings(I) != Service)
            continue;
        TIPCServerConfig* Config = getItem(I);
        if (!Config)
            continue;
        if (Host.empty() || Config->HostName() == Host || Config->isCluster())
            return Config;
    }
    return nullptr;
}

TIPCServerConfig* TIPCServerList::FindConfig(std::string_view QualifiedName) const
{
    // Split at the last dot, since a host may contain dots itself: "a.b.svc" is service "svc" on
    // host "a.b". A name without a dot is looked up by service alone.
    const auto Dot = QualifiedName.rfind('.');
    if (Dot != std::string_view::npos)
        return FindConfig(QualifiedName.substr(0, Dot), QualifiedName.substr(Dot + 1));
    const int Index = IndexOf(QualifiedName);
    return Index >= 0 ? getItem(Index) : nullptr;
}

// With an empty host the service text goes through the qualified lookup, so it may itself be of
// the form "host.service". The result belongs to the entry and dies with it.
TStringList* TIPCServerList::FindParams(std::string_view iHostName, std::string_view iServiceName) const
{
    TIPCServerConfig* Config = iHostName.empty() ? FindConfig(iServiceName) : FindConfig(iHostName, iServiceName);
    return Config ? &Config->Configuration() : nullptr;
}

TStringList* TIPCServerList::GetParams(std::string_view QualifiedName) const
{
    TIPCServerConfig* Config = FindConfig(QualifiedName);
    return Config ? &Config->Configuration() : nullptr;
}

// The mode is ipcSHM for an unknown name as well, so only NotFound tells the two cases apart.
TIPCMode TIPCServerList::FindIPCMode(std::string_view QualifiedName, bool& NotFound) const
{
    const TIPCServerConfig* Config = FindConfig(QualifiedName);
    NotFound = !Config;
    return Config ? Config->IPCMode() : ipcSHM;
}

bool TIPCServerList::HasConfig(std::string_view iHostName, std::string_view iServiceName) const
{
    return FindConfig(iHostName, iServiceName) != nullptr;
}

bool TIPCServerList::HasConfig(std::string_view QualifiedName) const { return FindConfig(QualifiedName) != nullptr; }

TIPCServerConfig* TIPCServerList::AddService(std::string_view iHostName, std::string_view iServiceName)
{
    if (TIPCServerConfig* Found = FindConfig(iHostName, iServiceName))
        return Found;
    return NewService(iHostName, iServiceName);
}

// Appends without looking for an existing entry; AddService is the way that avoids duplicates.
TIPCServerConfig* TIPCServerList::NewService(std::string_view iHostName, std::string_view iServiceName)
{
    auto* Config = new TIPCServerConfig(iHostName, iServiceName);
    AddObject(UpperCase(iServiceName), Config);
    return Config;
}

// Leaves the host empty, so a lookup that names a host does not find this entry.
TIPCServerConfig* TIPCServerList::AddSHMServer(std::string_view iServiceName, std::string_view shmAddress,
                                               bool iSetDefault)
{
    FExistsSHMServers = true;
    TIPCServerConfig* Config = NewService("", iServiceName);
    Config->SetIPCMode(ipcSHM);
    Config->Configuration().SetValues("shmAddress", shmAddress);
    if (iSetDefault)
        SetDefaultServer(iServiceName);
    return Config;
}

TIPCServerConfig* TIPCServerList::AddTCPServer(std::string_view iServiceName, std::string_view tcpAddress,
                                               std::int32_t tcpPort, bool iSetDefault)
{
    FExistsTCPServers = true;
    TIPCServerConfig* Config = NewService(tcpAddress, iServiceName);
    Config->SetIPCMode(ipcTCP);
    Config->Configuration().SetValues("tcpAddress", tcpAddress);
    Config->Configuration().SetValues("tcpPort", IntToStr(tcpPort));
    if (iSetDefault)
        SetDefaultServer(iServiceName);
    return Config;
}

// Fetches the services document of a server and merges it into this list. True means that the
// server answered with a readable document, even if none of its entries were accepted; any
// Exception on the way becomes false.
bool TIPCServerList::GetServiceConfiguration(std::string_view iHostName, std::string_view iServiceName)
{
    try {
        THttpClient Client(nullptr);
        Client.SetReadTimeout(1500);
        Client.Request().Accept = "application/xml";
        TMemoryStream Reply;
        const std::string Url = Format("http://%s/%s/server/rpc.vexa/info.services",
                                       {LowerCase(iHostName), LowerCase(iServiceName)});
        Client.GetHTTP("info.services", Url, "", &Reply);
        TxmlDocument Doc(nullptr);
        // The download left the position behind the received bytes; the document has to be read
        // from the start.
        Reply.SetPosition(0);
        LoadfromStream(Doc, Reply, /*CanLoadSecure=*/false);
        LoadServerDocument(Doc, iHostName);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

// A ping reports only whether the server answered, though its entries are merged all the same.
// Otherwise the service must also be in the list afterwards.
bool TIPCServerList::CheckServerConfig(std::string_view iHostName, std::string_view iServiceName, bool iOnlyPing)
{
    const bool Fetched = GetServiceConfiguration(iHostName, iServiceName);
    if (!Fetched || iOnlyPing)
        return Fetched;
    return HasConfig(iHostName, iServiceName);
}

// Without ls this only answers whether the name is a cluster. With it, one key of host, port and
// node name is added per node; nodes that have no entry of their own are passed over, and what ls
// already holds stays.
bool TIPCServerList::GetClusterConfig(std::string_view iServerName, std::string_view iServiceName,
                                      TStrings* ls) const
{
    TIPCServerConfig* Config = FindConfig(iServerName, iServiceName);
    if (!Config || !Config->isCluster())
        return false;
    if (!ls)
        return true;
    TStringList& Nodes = Config->ServerList();
    for (int I = 0; I < Nodes.Count(); ++I) {
        const int Entry = IndexOf(Nodes.Strings(I));
        if (Entry < 0)
            continue;
        const TIPCServerConfig* Node = getItem(Entry);
        ls->Add(FormatHostPortKey(Node->HostName(), Node->TcpPort(), Nodes.Strings(I)));
    }
    return true;
}

namespace {

// The "service" children of a services document; none when its only
// top-level element is not "services".
std::vector<const TxmlItem*> ServiceItems(const TxmlDocument& doc)
{
    std::vector<const TxmlItem*> Items;
    if (doc.Count() != 1 || doc.Items(0)->ItemName() != "services")
        return Items;
    const TxmlItem* Root = doc.Items(0);
    for (int I = 0; I < Root->Count(); ++I)
        if (Root->Items(I)->ItemName() == "service")
            Items.push_back(Root->Items(I));
    return Items;
}

} // namespace

void TIPCServerList::LoadFromXML(const TxmlDocument& doc)
{
    for (const TxmlItem* Child : ServiceItems(doc))
        AddService(Child->GetAttribute("host", ""), Child->GetAttribute("name", ""))->LoadFromXML(*Child);
}

void TIPCServerList::LoadServerDocument(const TxmlDocument& doc, std::string_view iHostName)
{
    for (const TxmlItem* Child : ServiceItems(doc)) {
        const std::string Host = Child->GetAttribute("host", "");
        const std::string Name = Child->GetAttribute("name", "");
        // A server describes only itself; what the file says stays.
        if (!SameText(Host, iHostName))
            continue;
        // Entries learnt earlier from the network are refreshed, while those marked by LoadFromIni
        // are left alone.
        if (const TIPCServerConfig* Known = FindConfig(Host, Name); Known && Known->FromFile())
            continue;
        AddService(Host, Name)->LoadFromXML(*Child);
    }
}

std::unique_ptr<TxmlDocument> TIPCServerList::SaveToXML()
{
    auto Doc = std::make_unique<TxmlDocument>(nullptr);
    Doc->SetEncoding("utf-8");
    auto* Root = new TxmlItem(Doc.get(), "services");
    for (int I = 0; I < Count(); ++I) {
        TIPCServerConfig* Config = getItem(I);
        // The entry writes out its own service name, so the list's name is copied into it first.
        // Saving therefore changes the entries.
        Config->SetServiceName(Strings(I));
        Config->SaveToXML(*new TxmlItem(Root, "service"));
    }
    return Doc;
}

// ---------------------------------------------------------------- TServerList
TServerList::TServerList() : FLock(std::make_unique<TSharedRWLock>()) {}

TServerList::~TServerList() = default;

// Joined without a separator, so it relies on the folder text ending with one.
std::string TServerList::IniFileName() { return ApplicationFolder() + "clientvexa.ini"; }

// Fdate is the file's time at the last load. A file still carrying that time gives false, one
// saved later gives true, and a missing file gives false, so the list in memory stays in use. The
// first test also ends the matter for lists whose Fdate lies in the future.
bool TServerList::NeedsReload() const
{
    if (Now() <= Fdate)
        return false;
    TDateTime Age = 0;
    return FileAge(IniFileName(), Age) && Age > Fdate;
}

void TServerList::Load()
{
    TWriteSide Guard(*FLock);
    // The old list is freed before the new one is built. If building raises, FServers stays null,
    // which is why the other methods test it.
    FServers.reset();
    const std::string FileName = IniFileName();
    TMemIniFile Ini(FileName);
    TDateTime Age = 0;
    Fdate = FileAge(FileName, Age) ? Age : Now();
    FServers = std::make_unique<TIPCServerList>(Ini);
    ++FLoadCount;
    CreateWebServerList(Ini);
}

void TServerList::LoadInServerSHM(std::string_view iServerName, std::string_view ishmAddress)
{
    {
        TWriteSide Guard(*FLock);
        FServers = std::make_unique<TIPCServerList>(iServerName, ishmAddress);
        // A date far ahead makes NeedsReload answer false, so an ini file on the same machine does
        // not replace the list set up here.
        Fdate = Now() + 1000;
    }
    FreeWebServerList();
}

void TServerList::LoadInServerTCP(std::string_view iServerName, std::string_view iTCPAddress, std::int32_t iTCPPort)
{
    {
        TWriteSide Guard(*FLock);
        FServers = std::make_unique<TIPCServerList>(iServerName, iTCPAddress, iTCPPort);
        Fdate = Now() + 1000;
    }
    FreeWebServerList();
}

// Returns with the read side still held, and the pointer is valid until ReleaseServers. Each call
// needs its ReleaseServers, also when the result is null.
TIPCServerList* TServerList::Acquire()
{
    FLock->BeginRead();
    return FServers.get();
}

void TServerList::ReleaseServers() { FLock->EndRead(); }

// Looks the name up and, when it is unknown and the ini file is newer, loads the file and tries
// again. A name that stays unknown gives ipcSHM, as does a missing list. With iLock false no read
// side is taken here.
TIPCMode TServerList::ServerNameToProtocol(std::string_view ServerName, bool iLock)
{
    TIPCMode Mode = ipcSHM;
    bool NotFound = false;
    bool Reload = false;
    if (iLock)
        FLock->BeginRead();
    try {
        if (FServers) {
            Mode = FServers->FindIPCMode(ServerName, NotFound);
            Reload = NotFound && NeedsReload();
        }
    } catch (...) {
        if (iLock)
            FLock->EndRead();
        throw;
    }
    // The read side must be given up before Load, which takes the write side of the same lock.
    if (iLock)
        FLock->EndRead();
    if (!Reload)
        return Mode;
    Load();
    // The repetition ends because Load has set Fdate to the file's time; another reload would need
    // the file to change once more.
    return ServerNameToProtocol(ServerName, iLock);
}

// Null when there is no list or the server is unknown; otherwise the caller owns the copy and may
// keep it without the lock.
std::unique_ptr<TStringList> TServerList::ReadServerConfig(std::string_view iServerName,
                                                           std::string_view iServiceName)
{
    TReadSide Guard(*FLock);
    if (!FServers)
        return nullptr;
    const TStringList* Params = FServers->FindParams(iServerName, iServiceName);
    if (!Params)
        return nullptr;
    // A copy: a reload on another thread frees the list's own.
    auto Copy = std::make_unique<TStringList>();
    Copy->Assign(*Params);
    return Copy;
}

bool TServerList::CheckServerConfig(std::string_view iServerName, std::string_view iServiceName, bool iOnlyPing)
{
    // The write side is needed although this looks like a query, because the fetched document may
    // add or rewrite entries. Readers wait until the HTTP call is over.
    TWriteSide Guard(*FLock);
    return FServers && FServers->CheckServerConfig(iServerName, iServiceName, iOnlyPing);
}

bool TServerList::GetClusterConfig(std::string_view iServerName, std::string_view iServiceName, TStrings& ls)
{
    TReadSide Guard(*FLock);
    return FServers && FServers->GetClusterConfig(iServerName, iServiceName, &ls);
}

namespace {

void InitializeIpcClientConfig()
{
    GlbServerList = new TServerList;
    // The unit's own reference, given back in FinalizeIpcClientConfig; it keeps the object alive
    // whatever other holders release.
    GlbServerList->_AddRef();
    GlbServerList->Load();
    // Published only after Load, so users of the configuration find a filled list.
    SetClientConfiguration(GlbServerList);
}

void FinalizeIpcClientConfig()
{
    // Withdrawn before the release, so nothing can reach the list through the configuration while
    // it goes away. The global is nulled in the same spirit before its reference is dropped.
    SetClientConfiguration(nullptr);
    if (TServerList* List = std::exchange(GlbServerList, nullptr))
        List->_Release();
}

} // namespace

// Loading the list sets the default server's name (ipc_cst).
const TUnit UnitIpcClientConfig = {"ipcclient", &InitializeIpcClientConfig, &FinalizeIpcClientConfig,
                                   {&UnitIpcCst, &UnitIpcClient, &UnitWebConfig}};
