#include "fwrpcclient.h"
#include "fwtcpclientpool.h"
#include "fwtcpconst.h"
#include "ipc_client.h"
#include "ipc_cst.h"
#include "ipc_streamutils.h"
#include "rpc_cli_register.h"
#include "tcp_cli_register.h"

#include "uq7tools.h"
#include "utranslate.h"

#include "appfolder.h"

#include "idhttp.h"
#include "idtcpclient.h"
#include "inifiles.h"
#include "streams.h"
#include "strlists.h"

#include "loopback.h"
#include "realpeers.h"
#include "rpctestutil.h"
#include "standin.h"
#include "waiting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <limits>
#include <mutex>
#include <random>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::int32_t AutomationService = 11;

// The client configuration, as the server list would answer it.
class TFakeConfig : public TdummyInterfacedObject, public IClientConfiguration
{
public:
    TIPCMode ServerNameToProtocol(std::string_view, bool) override { return Mode; }
    std::unique_ptr<TStringList> ReadServerConfig(std::string_view Host, std::string_view Service) override
    {
        Asked.push_back(std::string(Host) + "|" + std::string(Service));
        if (Settings.empty())
            return nullptr;
        auto List = std::make_unique<TStringList>();
        for (const auto& [N, V] : Settings)
            List->SetValues(N, V);
        return List;
    }
    bool CheckServerConfig(std::string_view, std::string_view, bool) override { return !Settings.empty(); }
    bool GetClusterConfig(std::string_view, std::string_view, TStrings&) override { return false; }

    TIPCMode Mode = ipcTCP;
    std::vector<std::pair<std::string, std::string>> Settings;
    std::vector<std::string> Asked;
};

struct TConfigScope
{
    explicit TConfigScope(IClientConfiguration* C) { SetClientConfiguration(C); }
    ~TConfigScope() { SetClientConfiguration(nullptr); }
};

int PoolCounter = 0;
std::string UniqueName(std::string_view Stem) { return std::string(Stem) + std::to_string(++PoolCounter); }

IAbsClient* Pool(std::string_view Address)
{
    TIntfPtr<IInterface> P = GlbTcpRequest->CreateIPCClient(UniqueName("srv"), Address);
    return Supports<IAbsClient>(P.Get());
}

// Whether no connection of the pool is both open and quiet: each shows the
// bytes or the close the server sent after its last reply.
bool NoQuietConnection(IAbsClient& Client)
{
    auto& Pool = dynamic_cast<TTcpClientPool&>(Client);
    for (int I = 0; I < Pool.PoolSize(); ++I) {
        auto* Connection = dynamic_cast<TipcTcpClient*>(Pool.getObject(I));
        if (!Connection || !Connection->TCPClient())
            continue;
        try {
            if (Connection->TCPClient()->Probe() == TIdTCPClient::prIdle)
                return false;
        } catch (const Exception&) {
            // Broken: noticed all the same.
        }
    }
    return true;
}

// One request; answers the reply and the error text.
struct TExchange
{
    std::string Reply, Error;
};

// The failure's text read as the request objects read it, from a string
// stream.
TExchange Send(IAbsClient& Client, std::int32_t Command, std::int32_t Service = AutomationService)
{
    TParamStream In(false);
    In.WriteInteger(Command);
    TMemoryStream Out;
    TStringStream Err;
    TStream* O = &Out;
    TStream* E = &Err;
    Client.Request(Service, &In, O, E, 0, 0);
    return {Contents(Out), Err.DataString()};
}

std::int32_t ResultCode(const std::string& Reply)
{
    if (Reply.size() < 4)
        return 999;
    std::int32_t V;
    std::memcpy(&V, Reply.data(), 4);
    return V;
}

// A loopback listener serving scripted exchanges: each connection reads one
// frame (16 bytes and the payload), records it, answers Script(request) and
// closes when asked.
class TLoopback
{
public:
    using TAnswer = std::function<std::string(const std::string& Frame)>;
    // What to send for a frame, and whether the connection then closes.
    struct TStep
    {
        std::string Reply;
        bool Close = false;
    };
    // Index counts the frames from 0, over all connections.
    using TScript = std::function<TStep(const std::string& Frame, std::size_t Index)>;
    explicit TLoopback(TAnswer Answer, bool CloseAfter = true)
        : TLoopback(TScript([A = std::move(Answer), CloseAfter](const std::string& Frame, std::size_t) {
              return TStep{A(Frame), CloseAfter};
          }))
    {
    }
    explicit TLoopback(TScript Script) : FScript(std::move(Script)), FThread([this] { Run(); }) {}
    ~TLoopback()
    {
        FStop = true;
        FListener.Shutdown();
        FThread.join();
    }
    std::string Address() const { return FListener.Address(); }
    int Port() const { return FListener.Port(); }
    std::vector<std::string> Frames() { std::scoped_lock L(FLock); return FFrames; }

private:
    static bool ReadAll(int S, char* P, std::size_t N)
    {
        while (N) {
            ssize_t R = recv(S, P, N, 0);
            if (R <= 0)
                return false;
            P += R;
            N -= static_cast<std::size_t>(R);
        }
        return true;
    }
    void Run()
    {
        while (!FStop) {
            int C = FListener.Accept();
            if (C < 0)
                return;
            for (;;) {
                char Head[16];
                if (!ReadAll(C, Head, 16))
                    break;
                std::uint32_t L = (static_cast<std::uint32_t>(static_cast<unsigned char>(Head[12])) << 24) |
                                  (static_cast<std::uint32_t>(static_cast<unsigned char>(Head[13])) << 16) |
                                  (static_cast<std::uint32_t>(static_cast<unsigned char>(Head[14])) << 8) |
                                  static_cast<unsigned char>(Head[15]);
                std::string Frame(Head, 16);
                std::string Payload(L, '\0');
                if (L && !ReadAll(C, Payload.data(), L))
                    break;
                Frame += Payload;
                std::size_t Index = 0;
                {
                    std::scoped_lock Lk(FLock);
                    Index = FFrames.size();
                    FFrames.push_back(Frame);
                }
                const TStep Step = FScript(Frame, Index);
                send(C, Step.Reply.data(), Step.Reply.size(), MSG_NOSIGNAL);
                if (Step.Close)
                    break;
            }
            close(C);
        }
    }

    TScript FScript;
    TLoopbackListener FListener;
    std::atomic<bool> FStop{false};
    std::mutex FLock;
    std::vector<std::string> FFrames;
    // Last: the thread starts once everything it uses is built.
    std::thread FThread;
};

std::string Word(std::int32_t V)
{
    std::uint32_t U = static_cast<std::uint32_t>(V);
    return {static_cast<char>(U >> 24), static_cast<char>(U >> 16), static_cast<char>(U >> 8), static_cast<char>(U)};
}

std::string OkReply() { return Word(4) + std::string("\0\0\0\0", 4); }

// Text with each "{peer}" as the server's host and port.
std::string AtPeer(std::string Text, const std::string& Peer)
{
    for (std::size_t At = Text.find("{peer}"); At != std::string::npos; At = Text.find("{peer}", At + Peer.size()))
        Text.replace(At, 6, Peer);
    return Text;
}

// The stand-in's inter-process listener by host and port, as messages name it.
std::string IpcPeer(const TStandIn& Server) { return "127.0.0.1:" + std::to_string(Server.IpcPort()); }

} // namespace

// ---------------------------------------------------------------- tables
TEST(IpcSettings, ServerNamesFromTheIni)
{
    TMemIniFile Ini;
    TStringList Lines;
    for (std::string_view L : {"[\\SOFTWARE\\Tarvel\\Brontel\\Administration\\IPC\\]", "a=1",
                               "[\\SOFTWARE\\Tarvel\\Brontel\\Administration\\IPC\\srv.app]", "a=1",
                               "[\\SOFTWARE\\Tarvel\\Brontel\\Administration\\IPC\\a\\b]", "a=1",
                               "[\\software\\tarvel\\brontel\\administration\\ipc\\x]", "a=1",
                               "[\\SOFTWARE\\Tarvel\\Brontel\\Administration\\IPC\\SRV.APP]", "a=1"})
        Lines.Add(L);
    Ini.SetStrings(Lines);
    TStringList Names;
    ReadIPCServerNames(Ini, Names);
    ASSERT_EQ(Names.Count(), 3);
    EXPECT_EQ(Names.Strings(0), "SRV.APP");
    EXPECT_EQ(Names.Strings(1), "X");
    EXPECT_EQ(Names.Strings(2), "Vexa");
}

TEST(IpcSettings, ModesErrorsAndTexts)
{
    EXPECT_EQ(StrToIPCMode("ipcTCP"), ipcTCP);
    EXPECT_EQ(StrToIPCMode("ipcRCP"), ipcRCP);
    EXPECT_EQ(StrToIPCMode("ipctcp"), ipcSHM);
    EXPECT_EQ(IPCModeToStr(ipcRCP), "ipcRCP");
    EXPECT_EQ(IpcErrorMessage(-1000, "x"), "La session a expir\xC3\xA9.");
    EXPECT_EQ(IpcErrorMessage(-1001, "x"), "La session est occup\xC3\xA9" "e par l'ex\xC3\xA9" "cution d'un processus long.");
    EXPECT_EQ(IpcErrorMessage(-1002, "x"), "La session est occup\xC3\xA9" "e par l'ex\xC3\xA9" "cution d'un processus long."
                                           "\r\nVous retrouverez le r\xC3\xA9sultat dans la boite \xC3\xA0 message.");
    EXPECT_EQ(IpcErrorMessage(-1003, "x"), "Le serveur Brontel est arr\xC3\xAAt\xC3\xA9.");
    EXPECT_EQ(IpcErrorMessage(-5, "abc"), "abc");
    ASSERT_NE(GlbNotConnectedMessages, nullptr);
    EXPECT_NE(GlbNotConnectedMessages->SessionExpired().find("long moment. \r\nPour des raisons"), std::string::npos);
    EXPECT_EQ(GlbNotConnectedMessages->RPCSessionRequired(), "Le service requiert une authentification.");
    EXPECT_EQ(GlbNotConnectedMessages->RPCServiceNotFound(), "XML-RPC: Le service n'est pas disponible.");
    EXPECT_EQ(GlbNotConnectedMessages->RPCInvalidCall(), "XML-RPC: Appel de service incorrect.");
    EXPECT_EQ(DefaultServerName(), "Vexa");
}

TEST(IpcSettings, RegistryAndTcpSettings)
{
    EXPECT_EQ(FindClientProducer("Vexa"), nullptr);  // no configuration installed
    RegisterRCPClient();
    RegisterTCPClient();
    RegisterTCPClient();
    EXPECT_EQ(GlbIPCProducers->FindClientIPCClass(ipcTCP), &CreateTCPClient);
    EXPECT_EQ(FindRCPProducer(), &CreateRCPClient);
    EXPECT_EQ(GlbIPCProducers->Count(), 2);

    TMemIniFile Ini;
    TStringList Lines;
    Lines.Add("[\\SOFTWARE\\Tarvel\\Brontel\\Administration\\IPC\\S]");
    Lines.Add("tcpPort=douze");
    Lines.Add("tcpSecure=1");
    Ini.SetStrings(Lines);
    TStringList Settings;
    ReadTCPServerSettings(Ini, "S", Settings);
    EXPECT_EQ(Settings.Values("tcpAddress"), "localhost");
    EXPECT_EQ(Settings.Values("tcpPort"), "8090");
    EXPECT_EQ(Settings.Values("tcpTimeOut"), "0");
    EXPECT_EQ(Settings.Values("tcpSecure"), "1");
    EXPECT_EQ(Settings.Values("tcpPoolSize"), "0");
}

TEST(IpcPool, SettingsComeFromTheConfiguration)
{
    TFakeConfig Config;
    TConfigScope Scope(&Config);
    Config.Settings = {{"tcpAddress", "10.0.0.1"}, {"tcpPort", "9000"}, {"tcpTimeOut", "x"},
                       {"tcpSecure", "0"}, {"tcpPoolSize", "10"}};
    auto* Small = GlbTcpRequest->FindPool("");
    EXPECT_EQ(Small, nullptr);
    GlbTcpRequest->CreateIPCClient("192.168.1.5.service", "");
    TTcpClientPool* P = GlbTcpRequest->FindPool("192.168.1.5.service");
    ASSERT_NE(P, nullptr);
    EXPECT_EQ(Config.Asked.back(), "192.168.1.5|service");
    EXPECT_EQ(P->PoolSize(), 50);
    EXPECT_EQ(P->TCPAddress(), "10.0.0.1");
    EXPECT_EQ(P->TCPPort(), 9000);
    EXPECT_EQ(P->TimeOut(), 0);
    Config.Settings.back().second = "80";
    GlbTcpRequest->CreateIPCClient("big", "");
    EXPECT_EQ(GlbTcpRequest->FindPool("big")->PoolSize(), 80);
    Config.Settings.clear();
    GlbTcpRequest->CreateIPCClient("nowhere", "");
    TTcpClientPool* Default = GlbTcpRequest->FindPool("NOWHERE");
    EXPECT_EQ(Default->TCPAddress(), "localhost");
    EXPECT_EQ(Default->TCPPort(), 8090);
    GlbTcpRequest->CreateIPCClient("nowhere", "127.0.0.1:1");
    EXPECT_EQ(GlbTcpRequest->FindPool("nowhere")->serverAddress(), "");
}

// ----------------------------------------------------------------- frames
TEST(IpcFrames, WordsAndPayloadInOneFrame)
{
    // The connection stays open as the server keeps it: a listener closing
    // after each reply races the pool's reuse check, which is not what this
    // test is about.
    TLoopback Listener([](const std::string&) { return OkReply(); }, /*CloseAfter=*/false);
    IAbsClient* Client = Pool(Listener.Address());
    TMemoryStream Empty, Out, Err;
    TStream* O = &Out;
    TStream* E = &Err;
    Client->Request(7, &Empty, O, E, 0, 0);
    TParamStream Four(false);
    Four.WriteInteger(3);
    Client->Request(AutomationService, &Four, O, E, 0, 0);
    auto Frames = Listener.Frames();
    ASSERT_EQ(Frames.size(), 2u);
    EXPECT_EQ(ToHex(Frames[0]), "00 00 00 07 00 00 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(ToHex(Frames[1]), "00 00 00 0B 00 00 00 00 00 00 00 00 00 00 00 04 03 00 00 00");
    EXPECT_EQ(Contents(Err), "");
    EXPECT_EQ(ToHex(Contents(Out)), "00 00 00 00");
    TStream* NoError = nullptr;
    try {
        Client->Request(7, &Empty, O, NoError, 0, 0);
        ADD_FAILURE() << "no error";
    } catch (const Exception& X) {
        EXPECT_EQ(X.Message(), "No ERROR Stream");
    }
}

TEST(IpcFrames, ShortAndOversizedRepliesAreReadFailures)
{
    constexpr std::int32_t Bound = 256 * 1024 * 1024;
    const struct { std::string Reply, Error, Payload;
    } Cases[] = {
        // A reply the server cuts says how much of it came.
        {Word(8) + "abcd", "La réponse de {peer} est incomplète : 4 octets reçus sur 8.", ""},
        {Word(Bound) + "abcd", "La réponse de {peer} est incomplète : 4 octets reçus sur 268435456.", ""},
        {"ab", "La réponse de {peer} est incomplète : 2 octets reçus avant la fermeture.", ""},
        {Word(8), "La réponse de {peer} est incomplète : 0 octets reçus sur 8.", ""},
        // Nothing at all on a new connection: the request is not sent again.
        {"", "La connexion à {peer} s'est terminée avant toute réponse.", ""},
        // A length past the bound is refused as an HTTP reply past it is.
        {Word(Bound + 1) + "abcd", "La réponse de {peer} dépasse 256 Mio.", ""},
        {Word(0x7FFFFFFF) + "abcd", "La réponse de {peer} dépasse 256 Mio.", ""},
        // Any negative length: the payload runs until the server closes.
        {Word(-1) + "abcdef", "", "abcdef"},
        {Word(-2) + "abcdef", "", "abcdef"},
        {Word(-5) + "abcdef", "", "abcdef"},
        {Word(std::numeric_limits<std::int32_t>::min()) + "abcdef", "", "abcdef"},
        {"\x89PNG and more", "", " and more"},
        // Lengths that frame no reply: another protocol on the port, or a server with nothing to say.
        {"JUNK and more", "La réponse de {peer} dépasse 256 Mio.", ""},
        {Word(0), "La longueur de trame 0 envoyée par {peer} n'est pas valable : la réponse est vide.", ""},
        {Word(0) + "abcdef", "La longueur de trame 0 envoyée par {peer} n'est pas valable : la réponse est vide.", ""},
        {Word(-1),
         "La longueur de trame -1 envoyée par {peer} n'est pas valable : le serveur a fermé la connexion sans "
         "réponse.",
         ""},
        {Word(-5),
         "La longueur de trame -5 envoyée par {peer} n'est pas valable : le serveur a fermé la connexion sans "
         "réponse.",
         ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(ToHex(C.Reply));
        TLoopback Listener([&](const std::string&) { return C.Reply; });
        IAbsClient* Client = Pool(Listener.Address());
        TExchange X = Send(*Client, 3);
        EXPECT_EQ(X.Error, AtPeer(C.Error, Listener.Address()));
        if (C.Error.empty()) {
            EXPECT_EQ(X.Reply, C.Payload);
        }
        EXPECT_EQ(Listener.Frames().size(), 1u) << "sent once";
    }
}

// The texts of both roads, the network library's and the transport's own,
// follow the language in force: an English "src" dictionary beside the
// program translates those it holds.
TEST(IpcTexts, TheRoadsTextsFollowTheLanguageInForce)
{
    TTempFolder Program;
    Program.Write("Dic_src.ENU.DUT", ReadFixture("net-texts-src.DUT"));
    struct TEnglish
    {
        explicit TEnglish(const std::string& Folder)
        {
            SetApplicationFolder(Folder + "/");
            GlbTranslateDictionaries->SetDefaultLanguageId(1033);
            GlbTranslateDictionaries->ActivateDefaultLanguage();
        }
        ~TEnglish()
        {
            GlbTranslateDictionaries->SetDefaultLanguageId(0);
            GlbTranslateDictionaries->ActivateDefaultLanguage();
            SetApplicationFolder("");
        }
    } English(Program.Path());
    const struct
    {
        std::string Reply, Error;
    } Cases[] = {
        {Word(8) + "abcd", "The reply of {peer} is incomplete: 4 of 8 bytes received."},
        {Word(0), "The frame length 0 sent by {peer} is not valid: the reply is empty."},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(ToHex(C.Reply));
        TLoopback Listener([&](const std::string&) { return C.Reply; });
        EXPECT_EQ(Send(*Pool(Listener.Address()), 3).Error, AtPeer(C.Error, Listener.Address()));
    }
    TRecordingHttpServer Busy([](const std::string&, int) {
        return TRecordingHttpServer::TAnswer{TRecordingHttpServer::Reply("503 Busy", "", "")};
    });
    TIdCustomHTTP Client(nullptr);
    try {
        Client.Get(Busy.Base() + "/x");
        ADD_FAILURE() << "no error";
    } catch (const EIdHTTPProtocolException& E) {
        EXPECT_EQ(E.Message(), "The server 127.0.0.1 answered 503 Busy.");
    }
}

TEST(IpcKeptConnections, ARequestGoesAgainOnlyWhenAKeptConnectionEndedBeforeItsReply)
{
    // Each case: the first request is answered on a connection the server
    // keeps, then the second meets what the step says; a server that never
    // answers is met by a read time-out.
    struct TCase
    {
        const char* Name;
        TLoopback::TStep Second;
        bool Silent;
        std::string Error;
        std::size_t Frames;
    };
    const TCase Cases[] = {
        {"closed before any byte", {"", true}, false, "", 3},
        {"closed after a part of the length word",
         {std::string(2, '\0'), true},
         false,
         "La réponse de {peer} est incomplète : 2 octets reçus avant la fermeture.",
         2},
        {"closed after the length word",
         {Word(4), true},
         false,
         "La réponse de {peer} est incomplète : 0 octets reçus sur 4.",
         2},
        {"closed inside the payload",
         {Word(4) + "ab", true},
         false,
         "La réponse de {peer} est incomplète : 2 octets reçus sur 4.",
         2},
        // A command that reads: nothing to say of whether it ran.
        {"silent", {"", false}, true, "Aucune réponse de {peer} dans le délai imparti.", 2},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TLoopback Listener([&](const std::string&, std::size_t Index) {
            if (Index != 1)
                return TLoopback::TStep{OkReply(), false};
            if (C.Silent)
                std::this_thread::sleep_for(std::chrono::milliseconds(900));
            return C.Second;
        });
        TipcTcpClient Client;
        TTcpClientPool::InitClient(*Client.TCPClient(), "127.0.0.1", Listener.Port(), 300, false);
        TMemoryStream Out;
        TStringStream Err;
        TStream* O = &Out;
        TStream* E = &Err;
        TParamStream In(false);
        In.WriteInteger(3);
        Client.Request(AutomationService, &In, O, E, 0, 0);
        ASSERT_EQ(Err.DataString(), "");
        Out.SetSize(0);
        Client.Request(AutomationService, &In, O, E, 0, 0);
        if (C.Error.empty()) {
            EXPECT_EQ(Err.DataString(), "");
            EXPECT_EQ(ToHex(Contents(Out)), "00 00 00 00");
        } else {
            EXPECT_EQ(Err.DataString(), AtPeer(C.Error, "127.0.0.1:" + std::to_string(Listener.Port())));
        }
        EXPECT_EQ(Listener.Frames().size(), C.Frames);
    }
}

TEST(IpcKeptConnections, TheConnectionsEndSaysWhetherTheServerCanHaveReadTheRequest)
{
    // The server reads the request and closes; closes before the request
    // reaches it; or closes with the request unread in it.
    enum TWay { wRead, wClosedBefore, wUnread };
    for (const TWay Way : {wRead, wClosedBefore, wUnread}) {
        SCOPED_TRACE(Way);
        TLoopbackListener Listener(4);
        std::atomic<bool> Closed{false};
        std::thread Server([&] {
            const int C = Listener.Accept();
            char Buf[64];
            if (Way == wRead)
                (void)!recv(C, Buf, 7, MSG_WAITALL);
            if (Way == wUnread)
                while (recv(C, Buf, 1, MSG_PEEK) <= 0) {
                }
            close(C);
            Closed = true;
        });
        TIdTCPClient Client;
        Client.SetHost("127.0.0.1");
        Client.SetPort(Listener.Port());
        Client.SetReadTimeout(5000);
        Client.Connect();
        if (Way == wClosedBefore) {
            // The close has reached the client before it writes.
            ASSERT_TRUE(WaitUntil([&] { return Closed && Client.Probe() == TIdTCPClient::prClosed; }));
        }
        Client.Write("request");
        std::string Reply;
        try {
            EXPECT_EQ(Client.ReadSome(4, Reply), 0u);
            EXPECT_EQ(Client.PeerEnd(/*Decides=*/true), Way != wRead ? peLeftUnread : peTookAll);
        } catch (const EIdSocketError& E) {
            // A reset met by the read.
            EXPECT_TRUE(E.LastError() == 10054 || E.LastError() == 10058) << E.Message();
            EXPECT_NE(Way, wRead) << "a request read before the close ends the connection in order";
        }
        Server.join();
    }
}

TEST(IpcFrames, SlowRepliesWalkEveryCutAndMutation)
{
    const std::string Frames[] = {OkReply(), Word(12) + std::string(12, 'x'), Word(-1) + "zz"};
    std::mt19937 Random(1234);
    std::vector<std::string> Replies;
    for (const std::string& F : Frames) {
        for (std::size_t Cut = 0; Cut <= F.size(); ++Cut)
            Replies.push_back(F.substr(0, Cut));
        for (int I = 0; I < 40; ++I) {
            std::string M = F;
            switch (Random() % 5) {
            case 0: M.replace(0, 4, Word(0)); break;
            case 1: M.replace(0, 4, Word(-1)); break;
            case 2: M.replace(0, 4, Word(0x7FFFFFFF)); break;
            case 3: M.replace(0, 4, Word(static_cast<std::int32_t>(F.size() + Random() % 100))); break;
            default: M[Random() % M.size()] = static_cast<char>(Random()); break;
            }
            Replies.push_back(M);
        }
    }
    std::size_t Index = 0;
    TLoopback Listener([&](const std::string&) { return Replies[Index]; });
    IAbsClient* Client = Pool(Listener.Address());
    for (Index = 0; Index < Replies.size(); ++Index) {
        SCOPED_TRACE(ToHex(Replies[Index]));
        TExchange X;
        ASSERT_NO_THROW(X = Send(*Client, 3));
    }
}

// --------------------------------------------------------- the stand-in
namespace {

// Start, Stop and Notify act; the tasks (3) and the messages (4) only read.
constexpr std::int32_t StartCommand = 0, StopCommand = 1, NotifyCommand = 2, TasksCommand = 3, MessagesCommand = 4;

// How many requests of each command the stand-in logged.
std::map<std::int32_t, int> LoggedCommands(TStandIn& Server)
{
    std::map<std::int32_t, int> Counts;
    for (const auto& Entry : Server.Log())
        ++Counts[Entry["command"].get<std::int32_t>()];
    return Counts;
}

// The scenarios below say what went wrong first, "" when nothing did: they
// also run in a child process, where only an exit code comes back.
struct TFirstWrong
{
    std::string Text;
    void Check(bool Ok, const std::string& What)
    {
        if (!Ok && Text.empty())
            Text = What;
    }
};

// The server reads an acting command on a kept connection, carries it out
// and ends the connection in order without a reply: the command is not sent
// again and fails saying so; a reading command goes once more. Each step on
// a pool of its own, whose first call leaves its connection kept. (A server
// that resets the connection instead cannot be told from one that drops it
// with the request unread, which its system resets as well: that request
// goes again.)
std::string ActingCommandsAreNotSentAgain(TStandIn& Server, const std::function<IAbsClient*()>& NewPool)
{
    TFirstWrong Wrong;
    const std::string MayHaveRun = MayHaveRunText(IpcPeer(Server));
    for (const std::string Kind : {"ipc-raw"}) {
        Server.Reset();
        // Start, Stop, Start again (answered), Notify.
        const struct { std::int32_t Command; bool Faulted; } Steps[] = {
            {StartCommand, true}, {StopCommand, true}, {StartCommand, false}, {NotifyCommand, true},
            {MessagesCommand, true}};
        for (const auto& Step : Steps) {
            const std::string What = Kind + " " + std::to_string(Step.Command) + ": ";
            IAbsClient* Client = NewPool();
            Wrong.Check(Send(*Client, TasksCommand).Error.empty(), What + "the first call failed");
            if (Step.Faulted)
                Server.Inject({{"kind", Kind}, {"command", Step.Command}, {"payload", ""}});
            const TExchange X = Send(*Client, Step.Command);
            if (Step.Faulted && Step.Command != MessagesCommand)
                Wrong.Check(X.Error == MayHaveRun, What + X.Error);
            else
                Wrong.Check(X.Error.empty() && ResultCode(X.Reply) == 0, What + X.Error);
        }
        // The server carried out each acting command once (Notify found it
        // started); the messages, read once more, went twice.
        std::map<std::int32_t, int> Counts = LoggedCommands(Server);
        Wrong.Check(Counts[StartCommand] == 2 && Counts[StopCommand] == 1 && Counts[NotifyCommand] == 1,
                    Kind + ": an acting command went twice");
        Wrong.Check(Counts[MessagesCommand] == 2,
                    Kind + ": the messages went " + std::to_string(Counts[MessagesCommand]) + " times");
    }
    return Wrong.Text;
}

// The server ends each connection after its reply, at once or a little
// later, reading nothing more; Start, Notify and Stop follow each other on
// one pool: at most one call in fifty is lost, never read, and it says so.
std::string ActingCommandsSurviveAServerClosingAfterEachReply(TStandIn& Server,
                                                               const std::function<IAbsClient*()>& NewPool)
{
    TFirstWrong Wrong;
    for (const double After : {0.0, 0.002}) {
        const std::string What = "after " + std::to_string(After) + ": ";
        Server.Reset();
        Server.Inject({{"kind", "ipc-close-idle"}, {"after", After}, {"count", -1}});
        IAbsClient* Client = NewPool();
        const std::int32_t Cycle[] = {StartCommand, NotifyCommand, StopCommand};
        int Lost = 0;
        for (int I = 0; I < 50; ++I) {
            const TExchange X = Send(*Client, Cycle[I % 3]);
            if (X.Error.empty())
                continue;
            ++Lost;
            Wrong.Check(X.Error == MayHaveRunText(IpcPeer(Server)), What + X.Error);
        }
        Wrong.Check(Lost <= 1, What + std::to_string(Lost) + " calls lost");
        Wrong.Check(Server.Log().size() == static_cast<std::size_t>(50 - Lost),
                    What + std::to_string(Server.Log().size()) + " calls read");
    }
    return Wrong.Text;
}

// The server answers, then drops the connection, unread, as soon as the
// next request arrives on it (its keep-alive time-out running out as the
// request comes): each acting command, sent on the kept connection of a
// pool met anew, goes again on a new connection and is carried once.
std::string NoCommandTheServerNeverReadIsLost(TStandIn& Server, const std::function<IAbsClient*()>& NewPool)
{
    TFirstWrong Wrong;
    Server.Reset();
    Server.Inject({{"kind", "ipc-close-unread"}, {"count", -1}});
    for (const std::int32_t Command : {StartCommand, NotifyCommand, StopCommand}) {
        const std::string What = std::to_string(Command) + ": ";
        IAbsClient* Client = NewPool();
        Wrong.Check(Send(*Client, TasksCommand).Error.empty(), What + "the first call failed");
        const TExchange X = Send(*Client, Command);
        Wrong.Check(X.Error.empty() && ResultCode(X.Reply) == 0,
                    What + X.Error + " (result " + std::to_string(ResultCode(X.Reply)) + ")");
    }
    std::map<std::int32_t, int> Counts = LoggedCommands(Server);
    Wrong.Check(Counts[StartCommand] == 1 && Counts[NotifyCommand] == 1 && Counts[StopCommand] == 1 &&
                    Counts[TasksCommand] == 3,
                "each command read once: " + Server.Log().dump());
    return Wrong.Text;
}

// The server ends a kept connection with its closing alert (over plain
// TCP: a reset, or an end in order), at once, a tenth of a second after the
// alert, or once the client has answered with its own: an acting command
// that meets it unread goes again and is carried once; one the server read
// and then ended in order fails saying so and is never sent twice; a
// reading command goes again. The end a moment after the alert is the
// client's to await before it writes anything: an end judged at once,
// open, would lose the unread command.
std::string TheClosingAlertIsAnEndAndNotAReply(TStandIn& Server, const std::function<IAbsClient*()>& NewPool)
{
    TFirstWrong Wrong;
    const struct
    {
        bool Wait;
        double Pause;
    } Modes[] = {{false, 0}, {false, 0.1}, {true, 0}};
    for (const auto [Wait, Pause] : Modes) {
        const std::string Mode = Wait ? "waiting for the client's alert, " : Pause ? "pausing after the alert, " : "";
        Server.Reset();
        Server.Inject(
            {{"kind", "ipc-close-notify"}, {"command", TasksCommand}, {"wait", Wait}, {"pause", Pause}, {"count", -1}});
        for (const std::int32_t Command : {StartCommand, NotifyCommand, StopCommand}) {
            const std::string What = Mode + "unread " + std::to_string(Command) + ": ";
            IAbsClient* Client = NewPool();
            Wrong.Check(Send(*Client, TasksCommand).Error.empty(), What + "the first call failed");
            const TExchange X = Send(*Client, Command);
            Wrong.Check(X.Error.empty() && ResultCode(X.Reply) == 0, What + X.Error);
        }
        std::map<std::int32_t, int> Counts = LoggedCommands(Server);
        Wrong.Check(Counts[StartCommand] == 1 && Counts[NotifyCommand] == 1 && Counts[StopCommand] == 1 &&
                        Counts[TasksCommand] == 3,
                    Mode + "unread: each command read once: " + Server.Log().dump());

        Server.Reset();
        for (const std::int32_t Command : {StartCommand, NotifyCommand, StopCommand, MessagesCommand}) {
            const std::string What = Mode + "read " + std::to_string(Command) + ": ";
            IAbsClient* Client = NewPool();
            Wrong.Check(Send(*Client, TasksCommand).Error.empty(), What + "the first call failed");
            Server.Inject(
                {{"kind", "ipc-close-notify"}, {"command", Command}, {"read", true}, {"wait", Wait}, {"pause", Pause}});
            const TExchange X = Send(*Client, Command);
            if (Command == MessagesCommand)
                Wrong.Check(X.Error.empty() && ResultCode(X.Reply) == 0, What + X.Error);
            else
                Wrong.Check(X.Error == MayHaveRunText(IpcPeer(Server)), What + X.Error);
        }
        Counts = LoggedCommands(Server);
        Wrong.Check(Counts[StartCommand] == 1 && Counts[NotifyCommand] == 1 && Counts[StopCommand] == 1 &&
                        Counts[MessagesCommand] == 2,
                    Mode + "read: an acting command went twice: " + Server.Log().dump());
    }
    return Wrong.Text;
}

// Cancels, many times over, a call that waits for its reply (the server
// holds it back): each ends as cancelled, none ends the process, and the
// next call passes.
std::string CancelsAwaitingTheirReply(TStandIn& Server, const std::function<IAbsClient*()>& NewPool)
{
    TFirstWrong Wrong;
    Server.Reset();
    IAbsClient* Client = NewPool();
    for (int Round = 0; Round < 20; ++Round) {
        Server.Inject({{"kind", "ipc-delay"}, {"command", TasksCommand}, {"seconds", 30}});
        const std::size_t Before = Server.Log().size();
        TExchange Cancelled;
        std::thread Worker([&] { Cancelled = Send(*Client, TasksCommand); });
        // The stand-in logs the request before it holds the reply back.
        Wrong.Check(WaitUntil([&] { return Server.Log().size() > Before; }), "the request never came");
        GlbTcpRequest->AbortRequestsOf(Worker.get_id());
        Worker.join();
        Wrong.Check(Cancelled.Error == "La requête vers " + IpcPeer(Server) + " a été annulée.",
                    "round " + std::to_string(Round) + ": " + Cancelled.Error);
    }
    const TExchange Next = Send(*Client, MessagesCommand);
    Wrong.Check(Next.Error.empty() && ResultCode(Next.Reply) == 0, "the next call: " + Next.Error);
    return Wrong.Text;
}

} // namespace

class IpcStandInTest : public testing::Test
{
protected:
    static void SetUpTestSuite() { Server = new TStandIn(); }
    static void TearDownTestSuite() { delete std::exchange(Server, nullptr); }
    void SetUp() override { Server->Reset(); }
    static std::string Address() { return "127.0.0.1:" + std::to_string(Server->IpcPort()); }
    static inline TStandIn* Server = nullptr;
};

TEST_F(IpcStandInTest, AutomationCommandsOverOneConnection)
{
    IAbsClient* Client = Pool(Address());
    for (std::int32_t Command : {0, 3, 4, 1}) {
        SCOPED_TRACE(Command);
        TExchange X = Send(*Client, Command);
        EXPECT_EQ(X.Error, "");
        EXPECT_EQ(ResultCode(X.Reply), 0);
    }
    EXPECT_GT(Send(*Client, 3).Reply.size(), 8u);
    nlohmann::json Log = Server->Log();
    ASSERT_EQ(Log.size(), 5u);
    EXPECT_EQ(Log[0]["service"], 11);
    EXPECT_EQ(Log[0]["session"], 0);
    EXPECT_EQ(Log[0]["thread"], 0);
    EXPECT_EQ(Log[1]["command"], 3);
    EXPECT_EQ(Log[0]["transport"], "ipc-tcp");
}

TEST_F(IpcStandInTest, BrokenConnectionsAreNoticedAndRebuilt)
{
    IAbsClient* Client = Pool(Address());
    const nlohmann::json Faults[] = {
        {{"kind", "ipc-close-idle"}, {"command", 3}},
        {{"kind", "ipc-junk"}, {"command", 3}, {"junk", "JUNKJUNK"}},
        {{"kind", "ipc-short"}, {"command", 3}},
        {{"kind", "reset"}, {"command", 3}},
        {{"kind", "ipc-negative-length"}, {"command", 3}},
    };
    for (const auto& F : Faults) {
        SCOPED_TRACE(F.dump());
        Server->Inject(F);
        const std::size_t Logged = Server->Log().size();
        TExchange First = Send(*Client, 3);
        if (F["kind"] == "ipc-short") {
            EXPECT_EQ(First.Error.rfind("La réponse de " + IpcPeer(*Server) + " est incomplète : ", 0), 0u)
                << First.Error;
        } else {
            // A reset before any byte of the reply, on a kept connection,
            // sends the request once more on a new one.
            EXPECT_EQ(First.Error, "");
            EXPECT_EQ(ResultCode(First.Reply), 0);
        }
        EXPECT_EQ(Server->Log().size(), Logged + (F["kind"] == "reset" ? 2 : 1));
        if (F["kind"] == "ipc-close-idle" || F["kind"] == "ipc-junk") {
            // The close or the stray bytes must have reached the client before it asks again.
            ASSERT_TRUE(WaitUntil([&] { return NoQuietConnection(*Client); }));
        }
        TExchange Next = Send(*Client, 4);
        EXPECT_EQ(Next.Error, "");
        EXPECT_EQ(ResultCode(Next.Reply), 0);
    }
}

TEST_F(IpcStandInTest, ListCallsBackToBackSurviveAServerThatClosesAfterEachReply)
{
    // Right after each reply: the close races the next request on the kept
    // connection. One second later: the next request always meets it.
    for (const int After : {0, 1}) {
        SCOPED_TRACE(After);
        Server->Reset();
        Server->Inject({{"kind", "ipc-close-idle"}, {"after", After}, {"count", -1}});
        constexpr int Runs = 30;
        std::atomic<int> Succeeded{0};
        auto Pair = [&](IAbsClient& Client) {
            TExchange Tasks = Send(Client, 3);
            TExchange Messages = Send(Client, 4);
            Succeeded += Tasks.Error.empty() && ResultCode(Tasks.Reply) == 0 && Messages.Error.empty() &&
                         ResultCode(Messages.Reply) == 0;
        };
        if (After == 0) {
            IAbsClient* Client = Pool(Address());
            for (int Run = 0; Run < Runs; ++Run)
                Pair(*Client);
        } else {
            // Each pair on a pool of its own, side by side: a second each.
            std::vector<IAbsClient*> Clients;
            for (int Run = 0; Run < Runs; ++Run)
                Clients.push_back(Pool(Address()));
            std::vector<std::thread> Threads;
            for (IAbsClient* Client : Clients)
                Threads.emplace_back([&Pair, Client] { Pair(*Client); });
            for (std::thread& T : Threads)
                T.join();
        }
        EXPECT_EQ(Succeeded.load(), Runs);
        // Every call reached the server once: a request the server closed
        // its connection on was never read there.
        nlohmann::json Log = Server->Log();
        EXPECT_EQ(Log.size(), 2u * Runs);
        int TaskCalls = 0;
        for (const auto& Entry : Log)
            TaskCalls += Entry["command"] == 3;
        EXPECT_EQ(TaskCalls, Runs);
    }
}

TEST_F(IpcStandInTest, AnActingCommandTheServerReadIsNotSentAgain)
{
    EXPECT_EQ(ActingCommandsAreNotSentAgain(*Server, [] { return Pool(Address()); }), "");
}

TEST_F(IpcStandInTest, ActingCommandsSurviveAServerClosingAfterEachReply)
{
    EXPECT_EQ(ActingCommandsSurviveAServerClosingAfterEachReply(*Server, [] { return Pool(Address()); }), "");
}

TEST_F(IpcStandInTest, ACommandTheServerNeverReadIsSentAgain)
{
    EXPECT_EQ(NoCommandTheServerNeverReadIsLost(*Server, [] { return Pool(Address()); }), "");
}

TEST_F(IpcStandInTest, AServersEndMeetingACommandLosesNoneUnreadAndRepeatsNoneRead)
{
    EXPECT_EQ(TheClosingAlertIsAnEndAndNotAReply(*Server, [] { return Pool(Address()); }), "");
}

TEST_F(IpcStandInTest, AResetOnANewConnectionIsNotSentAgain)
{
    // The server reads the command and resets the connection: a command
    // that reads says only that; one that acts, that it may have run.
    const struct
    {
        std::int32_t Command;
        std::string Says;
    } Cases[] = {
        {TasksCommand, "La connexion à {peer} a été réinitialisée avant toute réponse."},
        {StartCommand, "La connexion à {peer} a été réinitialisée avant toute réponse : le serveur a pu exécuter la "
                       "requête, qui n'est pas renvoyée."},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Command);
        Server->Reset();
        IAbsClient* Client = Pool(Address());
        Server->Inject({{"kind", "reset"}, {"command", C.Command}});
        TExchange First = Send(*Client, C.Command);
        EXPECT_EQ(First.Error, AtPeer(C.Says, IpcPeer(*Server)));
        EXPECT_EQ(Server->Log().size(), 1u);
    }
}

TEST(IpcKeptConnections, AServerStartedAgainOnItsPortAnswersTheNextRequest)
{
    for (const bool CalledWhileDown : {false, true}) {
        SCOPED_TRACE(CalledWhileDown ? "a request while it is down" : "no request while it is down");
        TStandIn Server;
        IAbsClient* Client = Pool("127.0.0.1:" + std::to_string(Server.IpcPort()));
        EXPECT_EQ(Send(*Client, 3).Error, "");
        Server.Kill();
        if (CalledWhileDown) {
            try {
                Send(*Client, 3);
                ADD_FAILURE() << "no error";
            } catch (const EIpcException& E) {
                EXPECT_EQ(E.ErrorCode(), -1003);
            }
        }
        ASSERT_TRUE(Server.Restart());
        TExchange Next = Send(*Client, 4);
        EXPECT_EQ(Next.Error, "");
        EXPECT_EQ(ResultCode(Next.Reply), 0);
        EXPECT_EQ(Server.Log().size(), 1u) << "the new server sees the request";
    }
}

TEST_F(IpcStandInTest, RefusedAndUnknownServers)
{
    Server->Inject({{"kind", "ipc-refuse"}});
    IAbsClient* Client = Pool(Address());
    try {
        Send(*Client, 3);
        ADD_FAILURE() << "no error";
    } catch (const EIpcException& E) {
        // The code the caller tests, the words a person reads.
        EXPECT_EQ(E.ErrorCode(), -1003);
        EXPECT_EQ(E.Message(),
                  "Impossible de joindre le serveur " + IpcPeer(*Server) + " : la connexion a été refusée.");
    }
    Server->Control("DELETE", "/_control/faults");
    IAbsClient* Unknown = Pool("host.invalid:8090");
    try {
        Send(*Unknown, 3);
        ADD_FAILURE() << "no error";
    } catch (const EIdSocketError& E) {
        EXPECT_EQ(E.LastError(), 11001);
        EXPECT_EQ(E.Message(), "Impossible de joindre le serveur host.invalid:8090 : son nom ne correspond à aucune "
                               "adresse.");
    }
}

TEST_F(IpcStandInTest, ThreadsBorrowDistinctClients)
{
    IAbsClient* Client = Pool(Address());
    auto* P = dynamic_cast<TTcpClientPool*>(Client);
    std::atomic<int> Ok{0}, MaxUsed{0};
    std::vector<std::thread> Threads;
    for (int T = 0; T < 6; ++T)
        Threads.emplace_back([&] {
            for (int I = 0; I < 10; ++I) {
                TExchange X = Send(*Client, 3);
                Ok += X.Error.empty() && ResultCode(X.Reply) == 0;
                MaxUsed = std::max(MaxUsed.load(), P->PoolSizeUsed());
            }
        });
    for (auto& T : Threads)
        T.join();
    EXPECT_EQ(Ok, 60);
    EXPECT_GT(MaxUsed, 1);
}

TEST_F(IpcStandInTest, TheConfiguredTimeOutRefusesNoSlowCall)
{
    // "tcpTimeOut" is kept as the configuration holds it and bounds nothing:
    // whatever a stored file says, a call slower than that number of
    // milliseconds is waited for.
    TFakeConfig Config;
    TConfigScope Scope(&Config);
    for (const char* Stored : {"30", "1", "-5", "x"}) {
        SCOPED_TRACE(Stored);
        Config.Settings = {{"tcpAddress", "127.0.0.1"}, {"tcpPort", std::to_string(Server->IpcPort())},
                           {"tcpTimeOut", Stored}};
        std::string Name = UniqueName("h") + ".svc";
        IAbsClient* Client = Supports<IAbsClient>(GlbTcpRequest->CreateIPCClient(Name, "").Get());
        Server->Inject({{"kind", "ipc-delay"}, {"command", 3}, {"seconds", 0.3}});
        TExchange Slow = Send(*Client, 3);
        EXPECT_EQ(Slow.Error, "");
        EXPECT_EQ(ResultCode(Slow.Reply), 0);
        EXPECT_EQ(GlbTcpRequest->FindPool(Name)->TimeOut(), std::string_view(Stored) == "x" ? 0 : std::stoi(Stored));
    }
}

TEST_F(IpcStandInTest, TheReadTimeOutBoundsEachWait)
{
    IAbsClient* Client = Pool(Address());
    dynamic_cast<TTcpClientPool&>(*Client).SetReadTimeOut(500);
    Server->Inject({{"kind", "ipc-delay"}, {"command", 3}, {"seconds", 5}});
    TExchange Late = Send(*Client, 3);
    EXPECT_EQ(Late.Error, "Aucune réponse de " + IpcPeer(*Server) + " dans le délai imparti.");
    TExchange Next = Send(*Client, 4);
    EXPECT_EQ(Next.Error, "");
    EXPECT_EQ(ResultCode(Next.Reply), 0);
}

TEST(IpcTimeOut, AConnectionsOwnConnectAndWriteTimeOutsHold)
{
    // A listener whose backlog is full never completes a connect.
    TFullBacklog Full;
    TipcTcpClient Client;
    TTcpClientPool::InitClient(*Client.TCPClient(), "127.0.0.1", Full.Port(), 0, false);
    Client.TCPClient()->SetConnectTimeout(300);
    TMemoryStream Out, Err;
    TStream* O = &Out;
    TStream* E = &Err;
    TParamStream In(false);
    try {
        Client.Request(11, &In, O, E, 0, 0);
        ADD_FAILURE() << "no error";
    } catch (const EIdSocketError& X) {
        EXPECT_EQ(X.LastError(), 10060);
    }

    // A listener that accepts and never reads: a large payload cannot be written.
    TLoopbackListener Silent(4);
    TipcTcpClient Writer;
    TTcpClientPool::InitClient(*Writer.TCPClient(), "127.0.0.1", Silent.Port(), 0, false);
    Writer.TCPClient()->SetWriteTimeout(300);
    TParamStream Big(false);
    std::string Bytes(48 * 1024 * 1024, 'x');
    Big.Write(Bytes.data(), Bytes.size());
    try {
        Writer.Request(11, &Big, O, E, 0, 0);
        ADD_FAILURE() << "no error";
    } catch (const EIdSocketError& X) {
        EXPECT_EQ(X.LastError(), 10060);
    }
}

// -------------------------------------------------------------------- TLS
class IpcTlsTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Folder = new TTempFolder;
        if (MakeTestCertificate(Folder->Path(), Cert, Key))
            Server = new TStandIn(Cert, Key);
    }
    static void TearDownTestSuite()
    {
        delete std::exchange(Server, nullptr);
        delete std::exchange(Folder, nullptr);
    }
    void SetUp() override
    {
        if (!Server)
            GTEST_SKIP() << "no openssl command";
    }
    static IAbsClient* SecurePool(int Port)
    {
        static TFakeConfig* Config = nullptr;
        delete Config;
        Config = new TFakeConfig;
        Config->Settings = {{"tcpAddress", "127.0.0.1"}, {"tcpPort", std::to_string(Port)}, {"tcpSecure", "1"}};
        TConfigScope Scope(Config);
        return Supports<IAbsClient>(GlbTcpRequest->CreateIPCClient(UniqueName("t") + ".svc", "").Get());
    }
    static inline TTempFolder* Folder = nullptr;
    static inline TStandIn* Server = nullptr;
    static inline std::string Cert, Key;
};

TEST_F(IpcTlsTest, AnUntrustedServerIsRefused)
{
    IAbsClient* Client = SecurePool(Server->IpcPort());
    EXPECT_THROW(Send(*Client, 3), EIdOSSLCertificateRejected);
}

TEST_F(IpcTlsTest, SslCertFileMakesItTrusted)
{
    pid_t Child = fork();
    if (Child == 0) {
        ::setenv("SSL_CERT_FILE", Cert.c_str(), 1);
        int Code = 1;
        try {
            IAbsClient* Client = SecurePool(Server->IpcPort());
            TExchange X = Send(*Client, 3);
            Code = X.Error.empty() && ResultCode(X.Reply) == 0 ? 0 : 2;
        } catch (...) {
            Code = 3;
        }
        _exit(Code);
    }
    int Status = 0;
    waitpid(Child, &Status, 0);
    ASSERT_TRUE(WIFEXITED(Status));
    EXPECT_EQ(WEXITSTATUS(Status), 0);
}

TEST_F(IpcTlsTest, NoSignalOfACancelledCallEndsTheProcess)
{
    // In a child, whose SIGPIPE is left as the system sets it: a cancel
    // shuts the socket down under the TLS read, and whatever OpenSSL then
    // writes must not raise it.
    const TChildRun Run = RunInChild([] {
        ::setenv("SSL_CERT_FILE", Cert.c_str(), 1);
        return CancelsAwaitingTheirReply(*Server, [] { return SecurePool(Server->IpcPort()); });
    });
    EXPECT_TRUE(Run.Finished) << "the child process was ended";
    EXPECT_EQ(Run.Text, "");
}

TEST_F(IpcTlsTest, ACommandTheServerNeverReadIsSentAgainAndACutReplySaysSo)
{
    const TChildRun Run = RunInChild([] {
        ::setenv("SSL_CERT_FILE", Cert.c_str(), 1);
        std::string Wrong = NoCommandTheServerNeverReadIsLost(*Server, [] { return SecurePool(Server->IpcPort()); });
        if (!Wrong.empty())
            return Wrong;
        // A reply cut by the server's close says how much of it came, as
        // over plain TCP: a close without the TLS closing alert is an end.
        Server->Reset();
        IAbsClient* Client = SecurePool(Server->IpcPort());
        Server->Inject({{"kind", "ipc-short"}, {"command", TasksCommand}});
        const TExchange Cut = Send(*Client, TasksCommand);
        if (!Cut.Error.starts_with("La réponse de " + IpcPeer(*Server) + " est incomplète : ") ||
            Cut.Error.find(" octets reçus") == std::string::npos)
            return "cut: " + Cut.Error;
        const TExchange Next = Send(*Client, TasksCommand);
        return Next.Error.empty() ? std::string() : "next: " + Next.Error;
    });
    EXPECT_TRUE(Run.Finished);
    EXPECT_EQ(Run.Text, "");
}

TEST_F(IpcTlsTest, TheClosingAlertIsAnEndAndNotAReply)
{
    const TChildRun Run = RunInChild([] {
        ::setenv("SSL_CERT_FILE", Cert.c_str(), 1);
        return TheClosingAlertIsAnEndAndNotAReply(*Server, [] { return SecurePool(Server->IpcPort()); });
    });
    EXPECT_TRUE(Run.Finished);
    EXPECT_EQ(Run.Text, "");
}

TEST_F(IpcTlsTest, ActingCommandsAreNotSentAgainAndSurviveClosesAfterEachReply)
{
    // In a child: the test certificate is trusted through SSL_CERT_FILE.
    for (const auto Scenario : {&ActingCommandsAreNotSentAgain, &ActingCommandsSurviveAServerClosingAfterEachReply}) {
        int Pipe[2];
        ASSERT_EQ(pipe(Pipe), 0);
        pid_t Child = fork();
        if (Child == 0) {
            close(Pipe[0]);
            ::setenv("SSL_CERT_FILE", Cert.c_str(), 1);
            std::string Wrong;
            try {
                Wrong = Scenario(*Server, [] { return SecurePool(Server->IpcPort()); });
            } catch (const std::exception& E) {
                Wrong = std::string("raised: ") + E.what();
            }
            (void)!write(Pipe[1], Wrong.data(), Wrong.size());
            _exit(Wrong.empty() ? 0 : 1);
        }
        close(Pipe[1]);
        std::string Wrong;
        char Buf[512];
        for (ssize_t N; (N = read(Pipe[0], Buf, sizeof Buf)) > 0;)
            Wrong.append(Buf, static_cast<std::size_t>(N));
        close(Pipe[0]);
        int Status = 0;
        waitpid(Child, &Status, 0);
        EXPECT_EQ(Wrong, "");
        ASSERT_TRUE(WIFEXITED(Status));
        EXPECT_EQ(WEXITSTATUS(Status), 0);
    }
}

// Debian's nginx ends TLS in front of the stand-in's inter-process port
// with its stream module, and closes both connections after 2 s without a
// byte either way: a command whose reply comes 3 s late meets that end. A
// reading command says that the connection ended before a reply came; an
// acting one that the server may have carried it out, which it did, once.
TEST(IpcRealPeers, ACommandCutByAGatewaysTimeOutSaysTheConnectionEnded)
{
    TTempFolder Folder;
    std::string Cert, Key;
    if (!MakeTestCertificate(Folder.Path(), Cert, Key))
        GTEST_SKIP() << "no openssl command";
    TStandIn Server;
    TNginxStream Nginx(Cert, Key, Server.IpcPort(), /*TimeoutMs=*/2000);
    if (!Nginx.Started())
        GTEST_SKIP() << "nginx with its stream module did not start (scripts/deps installs them)";
    const TChildRun Run = RunInChild([&] {
        ::setenv("SSL_CERT_FILE", Cert.c_str(), 1);
        TFirstWrong Wrong;
        const struct
        {
            std::int32_t Command;
            std::string Says;
        } Cases[] = {
            {TasksCommand, EndedUnansweredText("127.0.0.1:" + std::to_string(Nginx.Port()))},
            {StartCommand, MayHaveRunText("127.0.0.1:" + std::to_string(Nginx.Port()))},
        };
        for (const auto& C : Cases) {
            Server.Inject({{"kind", "ipc-delay"}, {"command", C.Command}, {"seconds", 3}});
            TFakeConfig Config;
            TConfigScope Scope(&Config);
            Config.Settings = {
                {"tcpAddress", "127.0.0.1"}, {"tcpPort", std::to_string(Nginx.Port())}, {"tcpSecure", "1"}};
            IAbsClient* Client =
                Supports<IAbsClient>(GlbTcpRequest->CreateIPCClient(UniqueName("g") + ".svc", "").Get());
            const TExchange X = Send(*Client, C.Command);
            Wrong.Check(X.Error == C.Says, std::to_string(C.Command) + ": " + X.Error);
        }
        return Wrong.Text;
    });
    EXPECT_TRUE(Run.Finished);
    EXPECT_EQ(Run.Text, "");
    const std::map<std::int32_t, int> Counts = LoggedCommands(Server);
    EXPECT_EQ(Counts.at(TasksCommand), 1);
    EXPECT_EQ(Counts.at(StartCommand), 1);
}

TEST_F(IpcStandInTest, ASecurePoolAgainstAPlainServerFailsTheHandshake)
{
    TFakeConfig Config;
    TConfigScope Scope(&Config);
    Config.Settings = {{"tcpAddress", "127.0.0.1"}, {"tcpPort", std::to_string(Server->IpcPort())}, {"tcpSecure", "1"}};
    IAbsClient* Client = Supports<IAbsClient>(GlbTcpRequest->CreateIPCClient(UniqueName("p") + ".svc", "").Get());
    EXPECT_THROW(Send(*Client, 3), EIdOSSLConnectError);
}

// ------------------------------------------------------------- forwarding
TEST_F(IpcStandInTest, ForwardingPostsTheBase64Stream)
{
    std::string Url = Server->Base() + "/app/ipc?request=11&command=3";
    TIntfPtr<IInterface> Made = CreateRCPClient(Url);
    IAbsClient* Client = Supports<IAbsClient>(Made.Get());
    ASSERT_NE(Client, nullptr);
    EXPECT_EQ(Client->GetserverAddress(), Url);
    TExchange X = Send(*Client, 3);
    EXPECT_EQ(X.Error, "");
    EXPECT_EQ(ResultCode(X.Reply), 0);
    nlohmann::json E = Server->Log().back();
    EXPECT_EQ(E["body"], "AwAAAA==");
    EXPECT_EQ(E["transport"], "ipc-http");

    for (std::size_t Size : {49u, 48u}) {
        TParamStream In(false);
        std::string Bytes(Size, '\x01');
        In.Write(Bytes.data(), Bytes.size());
        TMemoryStream Out, Err;
        TStream* O = &Out;
        TStream* Er = &Err;
        Client->Request(11, &In, O, Er, 0, 0);
        std::string Body = Server->Log().back()["body"];
        EXPECT_EQ(Body.size(), Size == 49 ? 70u : 66u);
        EXPECT_EQ(Body.substr(64, 2), "\r\n");
    }

    Server->Inject({{"method", "ipc"}, {"kind", "http-status"}, {"status", 500}, {"body", "panne"}});
    TExchange Failed = Send(*Client, 3);
    // ErrorInfo: the status leads, then who answered and how, then the body.
    EXPECT_EQ(Failed.Error, "500 Le serveur 127.0.0.1 (BrontelStandIn/1.0) a répondu 500 Internal Server Error "
                            "(« panne »). : panne\rpanne");
    // A connection that ended says so, and that the command may have run.
    Server->Inject({{"method", "ipc"}, {"kind", "close"}});
    TExchange Closed = Send(*Client, 3);
    EXPECT_EQ(Closed.Error, MayHaveRunText(Server->Base().substr(7)) + "\r");

    TMemoryStream NotParams, Out, Err;
    TStream* O = &Out;
    TStream* Er = &Err;
    try {
        Client->Request(11, &NotParams, O, Er, 0, 0);
        ADD_FAILURE();
    } catch (const Exception& Err2) {
        EXPECT_EQ(Err2.Message(), "iStream must be TParamStream");
    }
    TParamStream In(false);
    TStream* NoError = nullptr;
    try {
        Client->Request(11, &In, O, NoError, 0, 0);
        ADD_FAILURE();
    } catch (const Exception& Err2) {
        EXPECT_EQ(Err2.Message(), "No ERROR Stream");
    }
    TIntfPtr<IInterface> Closed2 = CreateRCPClient("http://127.0.0.1:1/app/ipc?request=11&command=3");
    EXPECT_THROW(Send(*Supports<IAbsClient>(Closed2.Get()), 3), EIdSocketError);
}

TEST(IpcAbort, AnotherThreadEndsTheRequestAndTheConnectionLeavesThePool)
{
    // The listener holds its answer until released: the request waits for
    // its reply until it is aborted.
    std::mutex GateLock;
    std::condition_variable GateSignal;
    bool Open = false;
    std::atomic<int> Answered{0};
    TLoopback Listener(
        [&](const std::string&) {
            if (Answered++ == 0) {
                std::unique_lock L(GateLock);
                GateSignal.wait(L, [&] { return Open; });
            }
            return OkReply();
        },
        /*CloseAfter=*/false);
    const std::string Name = UniqueName("abort");
    TIntfPtr<IInterface> P = GlbTcpRequest->CreateIPCClient(Name, Listener.Address());
    IAbsClient* Client = Supports<IAbsClient>(P.Get());
    TExchange Cancelled;
    std::string Raised;
    std::thread Worker([&] {
        try {
            Cancelled = Send(*Client, 0);
        } catch (const Exception& E) {
            Raised = E.Message();
        }
    });
    // Once the listener holds the request, the worker waits for its reply.
    while (Answered.load() == 0)
        std::this_thread::yield();
    EXPECT_EQ(1, GlbTcpRequest->AbortRequestsOf(Worker.get_id()));
    Worker.join();
    EXPECT_EQ("", Raised);
    EXPECT_EQ("La requête vers " + Listener.Address() + " a été annulée.", Cancelled.Error);
    EXPECT_EQ("", Cancelled.Reply);
    {
        std::scoped_lock L(GateLock);
        Open = true;
    }
    GateSignal.notify_all();

    // The next request runs over a new connection and succeeds; a thread
    // that runs no request aborts nothing.
    EXPECT_EQ(0, GlbTcpRequest->AbortRequestsOf(std::this_thread::get_id()));
    TExchange Next = Send(*Client, 1);
    EXPECT_EQ("", Next.Error);
    EXPECT_EQ(0, ResultCode(Next.Reply));
    EXPECT_EQ(2u, Listener.Frames().size());
}

TEST(IpcAbort, ACancelDuringTheTlsHandshakeSaysSo)
{
    // A listener that takes the connection and the client's first
    // handshake bytes and never answers.
    TLoopbackListener Silent(4);
    std::atomic<bool> Greeted{false};
    std::thread Listener([&] {
        const int C = Silent.Accept();
        char Buf[512];
        Greeted = C >= 0 && recv(C, Buf, sizeof Buf, 0) > 0;
        while (C >= 0 && recv(C, Buf, sizeof Buf, 0) > 0) {
        }
        if (C >= 0)
            close(C);
    });
    TipcTcpClient Client;
    TTcpClientPool::InitClient(*Client.TCPClient(), "127.0.0.1", Silent.Port(), 0, true);
    std::string Failure;
    std::thread Worker([&] {
        TMemoryStream Out, Err;
        TStream* O = &Out;
        TStream* E = &Err;
        TParamStream In(false);
        try {
            Client.Request(11, &In, O, E, 0, 0);
        } catch (const Exception& X) {
            Failure = X.Message();
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return Greeted.load(); }));
    Client.Abort();
    Worker.join();
    EXPECT_EQ(Failure, "La requête vers " + Silent.Address() + " a été annulée.");
    Silent.Shutdown();
    Listener.join();
}

TEST(IpcAbort, AConnectWithoutTimeOutEndsAtOnce)
{
    // A listener whose backlog is full never completes a connect.
    TFullBacklog Full;
    TipcTcpClient Client;
    TTcpClientPool::InitClient(*Client.TCPClient(), "127.0.0.1", Full.Port(), 0, false);
    int LastError = 0;
    std::thread Worker([&] {
        TMemoryStream Out, Err;
        TStream* O = &Out;
        TStream* E = &Err;
        TParamStream In(false);
        try {
            Client.Request(11, &In, O, E, 0, 0);
        } catch (const EIdSocketError& X) {
            LastError = X.LastError();
        }
    });
    Client.Abort();
    Worker.join();
    EXPECT_EQ(10053, LastError);
    EXPECT_TRUE(Client.DropAbortedConnection());
    EXPECT_FALSE(Client.TCPClient()->Aborted());
    EXPECT_FALSE(Client.DropAbortedConnection());
}
