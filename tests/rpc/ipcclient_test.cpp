#include "ipc_client.h"
#include "ipc_cst.h"
#include "ipc_request.h"
#include "ipcclient.h"
#include "rpcrequest.h"

#include "appfolder.h"

#include "xmldocstore.h"
#include "xmldocument.h"

#include "datetime.h"
#include "idhttp.h"
#include "inifiles.h"
#include "streams.h"
#include "strlists.h"

#include "rpctestutil.h"
#include "standin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::int32_t AutomationService = 11;

// Keys appended after this header belong to the service until the next header, so the pieces can
// simply be concatenated into one ini text.
std::string Section(std::string_view Service) { return "[" + std::string(IPCKey) + std::string(Service) + "]\n"; }

std::string TcpSection(std::string_view Service, std::string_view Address, int Port)
{
    return Section(Service) + "ipcMode=ipcTCP\ntcpAddress=" + std::string(Address) +
           "\ntcpPort=" + std::to_string(Port) + "\n";
}

// A server list loaded from an ini text in a temporary application folder,
// installed as the client configuration for the scope.
class TConfigFixture
{
public:
    // WriteFile = false leaves the folder without an ini file, which is a different case from an
    // empty Ini: that one creates an empty file.
    explicit TConfigFixture(std::string_view Ini, bool WriteFile = true)
    {
        if (WriteFile)
            Write(Ini);
        // Has to come before Load, which reads clientvexa.ini from the application folder;
        // otherwise the list would not see the text just written.
        SetApplicationFolder(FDir.File(""));
        FList = new TServerList;
        // FList is a raw pointer kept alive by this reference. The destructor gives it back with
        // _Release, so the list must not be deleted directly.
        FList->_AddRef();
        FList->Load();
        SetClientConfiguration(FList);
    }
    ~TConfigFixture()
    {
        // Uninstalled before the release, so the global configuration does not point at a list
        // that may already be gone.
        SetClientConfiguration(nullptr);
        FList->_Release();
        SetApplicationFolder("");
        // The default server name is process-wide as well. LoadInServerTcp turns it into "app",
        // while FindsServicesByHostAndName expects "Vexa".
        SetDefaultServerName("Vexa");
    }
    // A copy would release the same list a second time and reset the globals while the first
    // fixture still needs them.
    TConfigFixture(const TConfigFixture&) = delete;
    TConfigFixture& operator=(const TConfigFixture&) = delete;

    // Replaces the whole file. The temporary stream closes at the end of the statement, so the
    // text is on disk before a following Load or SetAge.
    void Write(std::string_view Ini) const { std::ofstream(IniPath()) << Ini; }
    std::string IniPath() const { return FDir.File("clientvexa.ini"); }
    // Sets the file's modification time Offset from now.
    void SetAge(std::chrono::seconds Offset) const
    {
        // An explicit time makes two writes within one test differ for certain, even if both fall
        // in the same tick of the file system's clock. Negative offsets lie in the past.
        std::filesystem::last_write_time(IniPath(), std::filesystem::file_time_type::clock::now() + Offset);
    }
    TServerList& List() { return *FList; }
    TIPCServerList& Servers() { return *FList->Servers(); }

private:
    TTempFolder FDir;
    TServerList* FList = nullptr;
};

// Holds the error text as a string of its own, so it can be examined after the request object has
// been destroyed.
struct TRun
{
    std::int32_t Code;
    std::string Error;
};

// Sends a command without further parameters. It also checks on each call that the value returned
// by Execute and the stored ReturnCode agree; a mismatch fails the test but still returns the
// result.
TRun RunCommand(std::string_view Server, std::int32_t Command, std::uint32_t Session = 0)
{
    TipcRequestL R(Command);
    const std::int32_t Code = R.Execute(Server, AutomationService, Session, 0);
    EXPECT_EQ(Code, R.ReturnCode());
    return {Code, R.ErrorMsg()};
}

// Counts the log entries of one service. The cluster tests use it with service 26 to see how often
// a node was asked for its state.
int CountService(const nlohmann::json& Log, int Service)
{
    int N = 0;
    for (const auto& E : Log)
        if (E["service"] == Service)
            ++N;
    return N;
}

} // namespace

// ============================================================ request objects
TEST(IpcRequest, CommandCodeComesFirst)
{
    TipcRequestL R(3);
    // The command goes out as a four-byte little-endian integer ahead of the parameters: 3 becomes
    // 03 00 00 00.
    EXPECT_EQ(ToHex(Contents(R.ParamIn())), "03 00 00 00");
    // Detaching passes ownership to the caller, hence the unique_ptr. The request then holds no
    // output stream, so ParamOut answers null.
    std::unique_ptr<TParamStream> Out(R.DettachParamOut());
    EXPECT_EQ(R.ParamOut(), nullptr);
}

TEST(IpcRequest, SessionAndRestAddress)
{
    // The number before the dash is the session: "1234-abcd" gives 1234. Empty text means session
    // 0, but text without a leading number throws instead of quietly becoming 0.
    EXPECT_EQ(TipcRequest::ToSession(""), 0u);
    EXPECT_EQ(TipcRequest::ToSession("1234-abcd"), 1234u);
    EXPECT_EQ(TipcRequest::ToSession("77"), 77u);
    EXPECT_THROW((void)TipcRequest::ToSession("abc"), EConvertError);

    TipcRequest R(3);
    // The service goes into request=, the command into command=. SID is appended only for a
    // session text that is not empty.
    EXPECT_EQ(R.ToRestURL("http://h/app/", 11, "42"), "http://h/app/ipc?request=11&command=3&SID=42");
    EXPECT_EQ(R.ToRestURL("http://h/app/", 11, ""), "http://h/app/ipc?request=11&command=3");

    TipcRequest Bad(3);
    // The session text cannot be converted, yet Execute does not let the exception out: the caller
    // gets -5 and a message.
    EXPECT_EQ(Bad.Execute("anything", 11, "abc", 0), -5);
    EXPECT_NE(Bad.ErrorMsg(), "");
}

TEST(IpcRequest, WithoutExecutor)
{
    // Sending goes through this global hook. It is taken away for one call and put back right
    // after it, because the tests that follow need it to reach a server.
    const TIPCExecutor Saved = std::exchange(IPCServerExecutor, nullptr);
    TipcRequestL R(0);
    const std::int32_t Code = R.Execute("127.0.0.1.app", 11, 0u, 0);
    IPCServerExecutor = Saved;
    EXPECT_EQ(Code, -1);
    EXPECT_EQ(R.ErrorMsg(), "ClientRequest IPC not initialized");
}

namespace {

// Plays the server inside the process. Mode selects the reply: 0 a parameter stream with a
// negative code and its message, 1 a plain memory stream with a positive code and data, 2 no
// stream but an error text.
struct TLoopBackReceiver
{
    int Mode = 0;
    std::string SeenBytes;
    TStream* Receive(TObject*, std::int32_t iTypeRequest, const void* pClientData, std::int32_t iDataSize,
                     std::int32_t ListenerID, std::string& odbgMsg)
    {
        EXPECT_EQ(iTypeRequest, 0);
        EXPECT_EQ(ListenerID, 0);
        // Copied with an explicit length, because the binary request contains zero bytes at which
        // a C string would end.
        SeenBytes.assign(static_cast<const char*>(pClientData), static_cast<std::size_t>(iDataSize));
        if (Mode == 0) {
            auto* P = new TParamStream(false);
            P->WriteInteger(-7);
            P->WriteString("refus");
            return P;
        }
        if (Mode == 1) {
            // The bytes of P are copied into M, since P ends with this block. M is left positioned
            // behind its last byte, so the code 5 is found only if the reply is read from the
            // start.
            auto* M = new TMemoryStream;
            TParamStream P(false);
            P.WriteInteger(5);
            P.WriteString("after");
            M->WriteBuffer(P.Memory(), static_cast<std::size_t>(P.Size()));
            return M;
        }
        odbgMsg = "nobody home";
        return nullptr;
    }
};

} // namespace

TEST(IpcRequest, LoopBack)
{
    TLoopBackReceiver Receiver;
    // The callback refers to Receiver by pointer, so Receiver has to outlive it. Changing
    // Receiver.Mode in the loop therefore affects the next call without a new callback.
    const TLoopBackCallBack_IPC Callback(&Receiver, &TLoopBackReceiver::Receive);
    const struct { int Mode; std::int32_t Code; std::string Error; } Cases[] = {
        {0, -7, "refus"}, {1, 5, ""}, {2, -1, "nobody home"}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Mode);
        Receiver.Mode = C.Mode;
        // A new request per case: ParamIn accumulates what is written, so a reused one would send
        // "x" twice in the second round.
        TipcRequest R(4);
        R.ParamIn().WriteString("x");
        // The two 9s do not reach the receiver, which checks that it is given 0 for both the
        // request type and the listener.
        EXPECT_EQ(R.LoopBack(Callback, 9, 9), C.Code);
        EXPECT_EQ(R.ErrorMsg(), C.Error);
        // Command 4 in four bytes, then the string as a four-byte length 1 and the byte 78 for
        // "x".
        EXPECT_EQ(ToHex(Receiver.SeenBytes), "04 00 00 00 01 00 00 00 78");
        if (C.Mode == 1) {
            // The result code has already been consumed, so the next read from ParamOut starts at
            // the data behind it.
            EXPECT_EQ(R.ParamOut()->ReadString(), "after");
        }
    }
}

// ============================================================ against the stand-in
class IpcRequestStandIn : public testing::Test
{
protected:
    static void SetUpTestSuite() { Server = new TStandIn(); }
    static void TearDownTestSuite() { delete std::exchange(Server, nullptr); }
    void SetUp() override { Server->Reset(); }
    static inline TStandIn* Server = nullptr;
};

TEST_F(IpcRequestStandIn, AutomationRoad)
{
    TConfigFixture Config(TcpSection("APP", "127.0.0.1", Server->IpcPort()));
    EXPECT_EQ(RunCommand("127.0.0.1.app", 0).Code, 0);
    // The first command 0 started the automation service, so the same command now gets the
    // server's refusal: its own code -3 and its own text, passed on unchanged.
    const TRun Again = RunCommand("127.0.0.1.app", 0);
    EXPECT_EQ(Again.Code, -3);
    // The escapes are the UTF-8 bytes of é and à. A hex escape swallows any hex digits that follow
    // it, and none of the characters after these is one.
    EXPECT_EQ(Again.Error, "Le serveur d'automate est d\xC3\xA9j\xC3\xA0 d\xC3\xA9marr\xC3\xA9.");

    TipcRequestL Tasks(3);
    ASSERT_EQ(Tasks.Execute("127.0.0.1.app", AutomationService, 0u, 0), 0);
    // What is left to read behind the result code must exceed four bytes, so the reply holds more
    // than a single integer.
    EXPECT_GT(Tasks.ParamOut()->Size() - Tasks.ParamOut()->Position(), 4);
    EXPECT_GT(Tasks.CpuTicks(), 0);

    const nlohmann::json Log = Server->Log();
    // An assertion rather than an expectation, because the lines below index the entries. They
    // stand in sending order: command 0 twice, then 3.
    ASSERT_EQ(Log.size(), 3u);
    EXPECT_EQ(Log[0]["service"], 11);
    EXPECT_EQ(Log[0]["session"], 0);
    EXPECT_EQ(Log[0]["thread"], 0);
    EXPECT_EQ(Log[0]["command"], 0);
    EXPECT_EQ(Log[2]["command"], 3);
}

TEST_F(IpcRequestStandIn, UnknownServerIsFetchedFromItsServicesDocument)
{
    TConfigFixture Config("");
    const std::string Host = "127.0.0.1:" + std::to_string(Server->HttpPort());
    // Reading alone does not fetch anything, so an unknown host stays unknown.
    // ClientCheckServerConfig is what asks the host over HTTP and enters the service.
    EXPECT_EQ(ClientReadServerConfig(Host, "app"), nullptr);
    EXPECT_TRUE(ClientCheckServerConfig(Host, "app", true));
    auto Settings = ClientReadServerConfig(Host, "app");
    ASSERT_NE(Settings, nullptr);
    EXPECT_EQ(Settings->Values("tcpPort"), std::to_string(Server->IpcPort()));
    // The name keeps the HTTP port in its host part, but the fetched entry supplies the IPC port,
    // so the command travels over ipc-tcp, as the log confirms.
    EXPECT_EQ(RunCommand(Host + ".app", 3).Code, 0);
    EXPECT_EQ(Server->Log().back()["transport"], "ipc-tcp");
}

TEST_F(IpcRequestStandIn, ByUrl)
{
    TConfigFixture Config("");
    TipcRequestL R(3);
    // A full URL as server name needs no configuration entry: the command is forwarded over HTTP
    // to the ipc address below this root.
    const std::string Root = Server->Base() + "/app/";
    ASSERT_EQ(R.Execute(Root, AutomationService, 0u, 0), 0) << R.ErrorMsg();
    const nlohmann::json Entry = Server->Log().back();
    // The numeric session 0 appears as SID=0, whereas an empty session text would have dropped the
    // parameter.
    EXPECT_EQ(Entry["path"], "/app/ipc?request=11&command=3&SID=0");
    EXPECT_EQ(Entry["transport"], "ipc-http");
}

TEST_F(IpcRequestStandIn, AForwardedCommandsFailureSaysWhatHappened)
{
    TConfigFixture Config("");
    const std::string Root = Server->Base() + "/app/";
    const std::string Peer = Server->Base().substr(7);
    // Start and End are compared separately because the truncated reply has byte counts in the
    // middle. An empty End matches any text.
    const struct { nlohmann::json Fault; std::string Start, End;
    } Cases[] = {
        {{{"method", "ipc"}, {"kind", "close"}}, "(-3), " + MayHaveRunText(Peer) + "\r", ""},
        {{{"method", "ipc"}, {"kind", "truncated"}}, "(-3), La réponse de " + Peer + " est incomplète : ", ".\r"},
        // ErrorInfo, the status first, then the body.
        {{{"method", "ipc"}, {"kind", "http-status"}, {"status", 500}, {"body", "panne"}},
         "(-3), 500 Le serveur 127.0.0.1 (BrontelStandIn/1.0) a répondu 500 Internal Server Error (« panne »). : "
         "panne\rpanne",
         ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Fault.dump());
        Server->Inject(C.Fault);
        const TRun R = RunCommand(Root, 3);
        EXPECT_EQ(R.Code, -1);
        // The size check keeps Start and End from matching the same characters in a text too short
        // to hold both.
        EXPECT_TRUE(R.Error.starts_with(C.Start) && R.Error.ends_with(C.End) &&
                    R.Error.size() >= C.Start.size() + C.End.size())
            << R.Error;
        // The fault was used up by the request before, so the same command now succeeds; a failure
        // must not spoil the next request.
        EXPECT_EQ(RunCommand(Root, 3).Code, 0);
    }
    // How much of the reply came: half of it, of the whole announced.
    Server->Inject({{"method", "ipc"}, {"kind", "truncated"}});
    const std::string Cut = RunCommand(Root, 3).Error;
    int Got = -1, Announced = -1;
    // The expected text serves as the scan format. A result of 2 means that the fixed part matched
    // as far as both numbers, which the half-length check then uses.
    ASSERT_EQ(std::sscanf(Cut.c_str(),
                          ("(-3), La réponse de " + Peer + " est incomplète : %d octets reçus sur %d").c_str(), &Got,
                          &Announced),
              2)
        << Cut;
    EXPECT_EQ(Got, Announced / 2);
}

TEST_F(IpcRequestStandIn, ResultTable)
{
    TConfigFixture Config(TcpSection("TBL", "127.0.0.1", Server->IpcPort()) + Section("SHMSRV") + "ipcMode=ipcSHM\n");
    // A negative result sent by the server arrives as it is, code and message. Failures found by
    // the client itself come back below as -1, with an inner code in brackets before the text.
    Server->Inject({{"kind", "ipc-negative-result"}, {"command", 0}, {"result", -7}, {"message", "refused"}});
    TRun R = RunCommand("127.0.0.1.tbl", 0);
    EXPECT_EQ(R.Code, -7);
    EXPECT_EQ(R.Error, "refused");

    Server->Reset();
    Server->Inject({{"kind", "ipc-short"}, {"command", 3}});
    R = RunCommand("127.0.0.1.tbl", 3);
    EXPECT_EQ(R.Code, -1);
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // prefix and leaves the rest of the text open.
    EXPECT_EQ(R.Error.rfind("(-3), ", 0), 0u) << R.Error;

    // An unknown name and a service configured for shared memory give the same answer here: -1
    // with inner code -4 and the name as the caller wrote it.
    for (const char* Name : {"nowhere.none", "SHMSRV"}) {
        R = RunCommand(Name, 3);
        EXPECT_EQ(R.Code, -1);
        EXPECT_EQ(R.Error, std::string("(-4), Server not found \"") + Name + "\"");
    }

    Server->Reset();
    Server->Inject({{"kind", "ipc-refuse"}});
    R = RunCommand("127.0.0.1.tbl", 3);
    EXPECT_EQ(R.Code, -1);
    // The code the caller tests, then the words a person reads: no system number.
    EXPECT_EQ(R.Error, "(-1003), Impossible de joindre le serveur 127.0.0.1:" + std::to_string(Server->IpcPort()) +
                           " : la connexion a été refusée.");
    Server->Reset();
}

TEST_F(IpcRequestStandIn, RepliesThatAreNoFramesSaySo)
{
    TConfigFixture Config(TcpSection("RAW", "127.0.0.1", Server->IpcPort()));
    const std::string Peer = "127.0.0.1:" + std::to_string(Server->IpcPort());
    // The length 4 is needed because a string built from the bare literal would stop at the first
    // zero byte. Frame lengths are big-endian, unlike the command code: FF FF FF F9 is -7.
    const std::string Word0("\0\0\0\0", 4), WordMinus1("\xFF\xFF\xFF\xFF", 4), WordMinus7("\xFF\xFF\xFF\xF9", 4);
    // "JUNK" is 4A 55 4E 4B, read as a length of about 1.2 billion bytes, so it is refused as too
    // large without waiting for data. In the last case the frame announces 8 bytes and brings 2.
    const struct { std::string Bytes, Error;
    } Cases[] = {
        // Another protocol on the port: its first bytes read as a length.
        {"JUNK, not a frame", ReplyTooLargeText(Peer)},
        {"HTTP/1.1 400 Bad Request\r\n\r\n", ReplyTooLargeText(Peer)},
        // A server with nothing to say.
        {Word0, "La longueur de trame 0 envoyée par " + Peer + " n'est pas valable : la réponse est vide."},
        {WordMinus1, "La longueur de trame -1 envoyée par " + Peer +
                         " n'est pas valable : le serveur a fermé la connexion sans réponse."},
        {WordMinus7, "La longueur de trame -7 envoyée par " + Peer +
                         " n'est pas valable : le serveur a fermé la connexion sans réponse."},
        // A frame cut short says how much of it came.
        {std::string("\0\0\0\x08\0\0", 6), "La réponse de " + Peer + " est incomplète : 2 octets reçus sur 8."},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(ToHex(C.Bytes));
        // The payload is sent as Base64 because the fault travels as JSON, which cannot carry
        // arbitrary bytes such as FF.
        Server->Inject({{"kind", "ipc-raw"}, {"command", 3}, {"payload", StandInBase64(C.Bytes)}});
        const TRun R = RunCommand("127.0.0.1.raw", 3);
        EXPECT_EQ(R.Code, -1);
        EXPECT_EQ(R.Error, "(-3), " + C.Error);
        EXPECT_EQ(RunCommand("127.0.0.1.raw", 3).Code, 0) << "the next request gets a connection of its own";
    }
    // Any negative length frames a reply that runs until the server closes.
    for (const std::string& Length : {WordMinus1, WordMinus7, std::string("\x89PNG")}) {
        SCOPED_TRACE(ToHex(Length));
        // Word0 is the reply here, a result code of 0, so the request succeeds. The same negative
        // lengths with nothing behind them were errors above. The byte 89 has its top bit set,
        // which makes "\x89PNG" a negative length too.
        Server->Inject({{"kind", "ipc-raw"}, {"command", 3}, {"payload", StandInBase64(Length + Word0)}});
        const TRun R = RunCommand("127.0.0.1.raw", 3);
        EXPECT_EQ(R.Code, 0);
        EXPECT_EQ(R.Error, "");
    }
    // The stand-in's own default: 64 bytes of no protocol.
    Server->Inject({{"kind", "ipc-raw"}, {"command", 3}});
    EXPECT_EQ(RunCommand("127.0.0.1.raw", 3).Error, "(-3), " + ReplyTooLargeText(Peer));
}

TEST_F(IpcRequestStandIn, AReplyWithoutEndStopsAtTheBound)
{
    TConfigFixture Config(TcpSection("END", "127.0.0.1", Server->IpcPort()));
    Server->Inject({{"kind", "ipc-endless"}, {"command", 3}});
    // Run in a child process so that the peak memory measured belongs to this one request, and so
    // that a request that does not end shows up as Finished being false.
    const TChildRun Run = RunInChild([] {
        const TRun R = RunCommand("127.0.0.1.end", 3);
        return std::to_string(R.Code) + " " + R.Error;
    });
    ASSERT_TRUE(Run.Finished);
    EXPECT_EQ(Run.Text, "-1 (-3), " + ReplyTooLargeText("127.0.0.1:" + std::to_string(Server->IpcPort())));
    ASSERT_GE(Run.PeakGrowth, 0) << "the system gives no peak memory";
    // AddressSanitizer needs memory of its own, which would make the limit meaningless. Otherwise
    // 32 MiB are allowed on top of the reply bound.
    if (!AddressSanitized) {
        EXPECT_LT(Run.PeakGrowth, MaxReplyBytes + 32 * 1024 * 1024);
    }
}

TEST_F(IpcRequestStandIn, AForwardedReplyIsBoundAsAnHttpReply)
{
    TConfigFixture Config("");
    const std::string Root = Server->Base() + "/app/";
    const std::string Peer = Server->Base().substr(7);
    // One bound, one text, on both roads.
    const struct { nlohmann::json Fault; std::string Error;
    } Cases[] = {
        {{{"method", "ipc"}, {"kind", "huge-body"}}, ReplyTooLargeText(Peer)},
        {{{"method", "ipc"}, {"kind", "raw"}}, "La réponse de " + Peer + " n'est pas du HTTP."},
        {{{"method", "ipc"}, {"kind", "many-headers"}},
         "Les en-têtes de la réponse de " + Peer + " dépassent 256 Kio."},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Fault.dump());
        Server->Inject(C.Fault);
        TipcRequestL R(3);
        // These replies break the rules for an HTTP answer and give -5 with the bare text, unlike
        // the closed or truncated ones above, which give -1 and the prefix "(-3), ".
        EXPECT_EQ(R.Execute(Root, AutomationService, 0u, 0), -5);
        EXPECT_EQ(R.ErrorMsg(), C.Error);
    }
}

namespace {

// Stands for a caller that appends its own data to the action. A failed ASSERT leaves Write at
// once, so the static_cast is reached only when Sender really is a TParamStream.
struct TBodyWriter
{
    void Write(TObject* Sender)
    {
        ASSERT_NE(dynamic_cast<TParamStream*>(Sender), nullptr);
        static_cast<TParamStream*>(Sender)->WriteAnsiString("extra");
    }
};

} // namespace

TEST_F(IpcRequestStandIn, HttpActions)
{
    TConfigFixture Config(TcpSection("ACT", "127.0.0.1", Server->IpcPort()));
    const std::string Name = "127.0.0.1.act";
    {
        TXmlRpcRequest X(Name);
        EXPECT_EQ(X.ServiceCode(), 21);
        THttpRequest Req;
        // The a parameter wins over the action named in the path, and its trailing question mark
        // is dropped. The action moves the request from service 21 to 8, and t=7 becomes the
        // thread.
        Req.SetURL("/a/framework.refresh?a=framework.resume?&c=4&r=5&sresult=ok&t=7");
        std::string Session = "x";
        std::unique_ptr<TStream> Body;
        auto Response = X.ExecuteHttpAction(Req, Session, nullptr, Body);
        EXPECT_EQ(Response->Status(), 200);
        // Session started as "x", so this shows that the call overwrites the caller's value even
        // when the reply names no session.
        EXPECT_EQ(Session, "");
        EXPECT_EQ(Body, nullptr);
        const nlohmann::json E = Server->Log().back();
        EXPECT_EQ(E["service"], 8);
        EXPECT_EQ(E["thread"], 7);
        EXPECT_EQ(E["action"], nlohmann::json::parse(R"({"name":"framework.resume","c":4,"r":5,"sresult":"ok"})"));
    }
    {
        TXmlRpcRequest X(Name);
        THttpRequest Req;
        // Without c, r, sresult and t the defaults show in the log: 1, 1, an empty string and
        // thread 1. The unknown parameter x is not passed on.
        Req.SetURL("/a/framework.abort?x=y");
        std::string Session;
        std::unique_ptr<TStream> Body;
        (void)X.ExecuteHttpAction(Req, Session, nullptr, Body);
        const nlohmann::json E = Server->Log().back();
        EXPECT_EQ(E["service"], 15);
        EXPECT_EQ(E["thread"], 1);
        EXPECT_EQ(E["action"], nlohmann::json::parse(R"({"name":"framework.abort","c":1,"r":1,"sresult":""})"));
    }
    {
        TXmlRpcRequest X(Name);
        THttpRequest Req;
        Req.SetURL("/a/anything");
        // The method does not stand in the URL; it reaches the server as the X-Rpc-Method header
        // of the forwarded request, under service 26.
        Req.SetMethodCall("info.configuration");
        Req.SetHeader("Accept", "application/json");
        TBodyWriter Writer;
        std::string Session;
        std::unique_ptr<TStream> Body;
        // The writer is called while the request is being built: its "extra" is found in the
        // logged action below.
        auto Response = X.ExecuteHttpAction(Req, Session, TNotifyEvent(&Writer, &TBodyWriter::Write), Body);
        EXPECT_EQ(Response->Status(), 200);
        EXPECT_EQ(Response->GetHeader("Content-Type"), "application/json; charset=utf-8");
        ASSERT_NE(Body, nullptr);
        const auto Reply = nlohmann::json::parse(Contents(static_cast<TMemoryStream&>(*Body)));
        EXPECT_EQ(Reply["result"]["sessiontimeout"], 20);
        const nlohmann::json E = Server->Log().back();
        EXPECT_EQ(E["service"], 26);
        EXPECT_EQ(E["action"]["extra"], "extra");
        EXPECT_EQ(E["action"]["request"]["headers"]["X-Rpc-Method"], "info.configuration");
    }
    {
        // A server that cannot be reached still yields a complete HTTP answer: status 500, the
        // session "NO_SESSION" in spite of the session id set, and a body with text.
        Server->Inject({{"kind", "ipc-refuse"}});
        TXmlRpcRequest X(Name);
        X.SetSessionID(5);
        THttpRequest Req;
        Req.SetURL("/a/anything");
        std::string Session;
        std::unique_ptr<TStream> Body;
        auto Response = X.ExecuteHttpAction(Req, Session, nullptr, Body);
        EXPECT_EQ(Response->Status(), 500);
        EXPECT_EQ(Session, "NO_SESSION");
        ASSERT_NE(Body, nullptr);
        EXPECT_NE(Contents(static_cast<TMemoryStream&>(*Body)), "");
        Server->Reset();
    }
    {
        // Without an executor nothing is sent, so the request needs no URL. The answer is also
        // 500, but Session stays empty and the body is just the error message.
        const TIPCExecutor Saved = std::exchange(IPCServerExecutor, nullptr);
        TXmlRpcRequest X(Name);
        THttpRequest Req;
        std::string Session;
        std::unique_ptr<TStream> Body;
        auto Response = X.ExecuteHttpAction(Req, Session, nullptr, Body);
        IPCServerExecutor = Saved;
        EXPECT_EQ(Response->Status(), 500);
        EXPECT_EQ(Session, "");
        EXPECT_EQ(Contents(static_cast<TMemoryStream&>(*Body)), "ClientRequest IPC not initialized");
    }
}

// ============================================================ configuration
TEST(ServerListConfig, FindsServicesByHostAndName)
{
    TConfigFixture Config(TcpSection("APP", "Srv01", 8090) + "[proxy]\nalias1=http://a\n");
    TIPCServerList& S = Config.Servers();
    // The name is split into host and service and compared without regard to case; the host
    // written as "Srv01" is reported as "srv01".
    ASSERT_NE(S.FindConfig("srv01.app"), nullptr);
    EXPECT_EQ(S.FindConfig("SRV01", "app"), S.FindConfig("srv01.app"));
    EXPECT_EQ(S.FindConfig("srv01.app")->HostName(), "srv01");
    EXPECT_EQ(Config.List().ServerNameToProtocol("srv01.app", true), ipcTCP);
    EXPECT_EQ(S.HttpAliases().Values("alias1"), "http://a");
    EXPECT_EQ(S.DefaultServer(), "Vexa");
    EXPECT_TRUE(S.HasConfig("VEXA"));

    TIPCServerConfig* First = S.FindConfig("srv01", "app");
    // Same service and host, only in different case. The lookup must go on returning the entry
    // that was there first, not one with port 9999.
    S.AddTCPServer("app", "SRV01", 9999, false);
    EXPECT_EQ(S.FindConfig("srv01", "APP"), First);
    EXPECT_EQ(S.Count(), 3);
    TIPCServerConfig* Added = S.AddTCPServer("other", "SRV02", 8091, false);
    EXPECT_EQ(S.FindConfig("srv02", "OTHER"), Added);
    EXPECT_EQ(Added->TcpPort(), 8091);
}

TEST(ServerListConfig, NoFileMeansSharedMemory)
{
    TConfigFixture Config("", /*WriteFile=*/false);
    // Names with and without a host part alike fall back to shared memory when there is no file.
    for (const char* Name : {"a.b", "APP", "srv.vexa"})
        EXPECT_EQ(Config.List().ServerNameToProtocol(Name, true), ipcSHM) << Name;
    EXPECT_EQ(ClientReadServerConfig("", "APP"), nullptr);
}

TEST(ServerListConfig, EditedFileReloadsOnceForANewName)
{
    TConfigFixture Config(TcpSection("APP", "srv01", 8090));
    // The file is stamped two hours old and then loaded, so that the rewrite stamped one hour old
    // counts as newer without lying in the future.
    Config.SetAge(std::chrono::hours(-2));
    Config.List().Load();
    const int Loads = Config.List().LoadCount();
    Config.Write(TcpSection("APP", "srv01", 8090) + TcpSection("NEW", "srv02", 8091));
    Config.SetAge(std::chrono::hours(-1));
    // The name is not in the loaded list, which makes the list look at the file, find it changed,
    // load it once and then find the service.
    EXPECT_EQ(Config.List().ServerNameToProtocol("srv02.new", true), ipcTCP);
    EXPECT_EQ(Config.List().LoadCount(), Loads + 1);
    // Also an unknown name, but the file has not changed since the last load, so the answer comes
    // without another one.
    EXPECT_EQ(Config.List().ServerNameToProtocol("srv03.unknown", true), ipcSHM);
    EXPECT_EQ(Config.List().LoadCount(), Loads + 1);
}

TEST(ServerListConfig, LoadInServerTcp)
{
    TConfigFixture Config(TcpSection("APP", "srv01", 8090));
    // Replaces what was loaded from the file: a single entry remains, its name in upper case, and
    // the service becomes the default server.
    Config.List().LoadInServerTCP("app", "localhost", 8090);
    TIPCServerList& S = Config.Servers();
    ASSERT_EQ(S.Count(), 1);
    EXPECT_EQ(S.Strings(0), "APP");
    EXPECT_EQ(S.getItem(0)->IPCMode(), ipcTCP);
    EXPECT_EQ(S.DefaultServer(), "app");
    EXPECT_EQ(S.getItem(0)->GetParamValue("tcpAddress"), "localhost");
    EXPECT_EQ(S.getItem(0)->GetParamValue("tcpPort"), "8090");
    EXPECT_EQ(Config.List().ServerNameToProtocol("never.known", true), ipcSHM);
}

TEST(ServerListConfig, XmlRoundTrip)
{
    TConfigFixture Config(Section("VEXA") + "ipcMode=ipcSHM\n" + TcpSection("APP1", "srv1", 8090) +
                          TcpSection("APP2", "srv2", 8091) + Section("CL") + "serverList=APP1,APP2\n");
    TIPCServerList& S = Config.Servers();
    // Load, language and validity are not in the ini text, so finding them in the copy proves that
    // they travel through the XML.
    S.FindConfig("CL")->Node(0)->LoadScore = 12;
    S.FindConfig("CL")->Node(1)->Language = "EN";
    S.FindConfig("CL")->Node(1)->Valid = true;
    const std::unique_ptr<TxmlDocument> Doc = S.SaveToXML();
    const std::string Text = SaveToString(*Doc);
    EXPECT_NE(Text.find("isCluster=\"true\""), std::string::npos) << Text;

    TMemIniFile Ini(Config.IniPath());
    TIPCServerList Copy(Ini);
    // Emptied on purpose: the copy starts from the same ini file and would match anyway, so this
    // shows that LoadFromXML restores the settings.
    Copy.FindConfig("srv1.app1")->Configuration().Clear();
    Copy.LoadFromXML(*Doc);
    // Compared by saving again, which covers the whole content. The equal counts below show that
    // known services are updated, not added a second time.
    EXPECT_EQ(SaveToString(*Copy.SaveToXML()), Text);
    EXPECT_EQ(Copy.Count(), S.Count());
    EXPECT_EQ(Copy.FindConfig("CL")->Node(0)->LoadScore, 12);
    EXPECT_TRUE(Copy.FindConfig("CL")->Node(1)->Valid);
}

TEST(ServerListConfig, ServicesDocumentsThatChangeNothing)
{
    TConfigFixture Config(TcpSection("APP", "srv01", 8090));
    TIPCServerList& S = Config.Servers();
    TxmlDocument Other(nullptr);
    // The service element is well formed, but the root is "other" instead of "services", so
    // nothing below it is taken.
    LoadfromString(Other, "<other><service name=\"X\" host=\"h\"/></other>");
    const int Before = S.Count();
    S.LoadFromXML(Other);
    EXPECT_EQ(S.Count(), Before);
}

class ServicesDocumentFetch : public testing::Test
{
protected:
    static void SetUpTestSuite() { Server = new TStandIn(); }
    static void TearDownTestSuite() { delete std::exchange(Server, nullptr); }
    void SetUp() override { Server->Reset(); }
    // The services document is fetched over HTTP, so the host carries the HTTP port, not the IPC
    // port.
    static std::string Host() { return "127.0.0.1:" + std::to_string(Server->HttpPort()); }
    static inline TStandIn* Server = nullptr;
};

TEST_F(ServicesDocumentFetch, FailuresAnswerFalse)
{
    TConfigFixture Config("");
    for (const nlohmann::json& Fault :
         {nlohmann::json{{"kind", "http-status"}, {"status", 500}, {"method", "info.services"}},
          nlohmann::json{{"kind", "malformed"}, {"method", "info.services"}},
          // Twenty seconds of silence: the read gives up after 1.5 s.
          nlohmann::json{{"kind", "delay"}, {"seconds", 20}, {"method", "info.services"}}}) {
        SCOPED_TRACE(Fault.dump());
        Server->Reset();
        Server->Inject(Fault);
        EXPECT_FALSE(ClientCheckServerConfig(Host(), "svc", true));
        EXPECT_EQ(ClientReadServerConfig(Host(), "svc"), nullptr);
    }
    Server->Reset();
    // Nothing is expected to listen on port 1, which covers a connection that fails before any
    // reply.
    EXPECT_FALSE(ClientCheckServerConfig("127.0.0.1:1", "svc", true));
}

TEST_F(ServicesDocumentFetch, TakesOnlyTheHostAskedAndKeepsTheFile)
{
    // The file's own entry for the service, under the very host the document names.
    TConfigFixture Config(TcpSection("OWN", "127.0.0.1:" + std::to_string(Server->HttpPort()), 4321));
    // The stand-in names the host it was asked under.
    TIPCServerList& S = Config.Servers();
    EXPECT_TRUE(Config.List().CheckServerConfig(Host(), "own", false));
    // The file's port 4321 survives, both as the raw parameter and as the value TcpPort answers.
    EXPECT_EQ(S.FindConfig(Host(), "OWN")->GetParamValue("tcpPort"), "4321");
    EXPECT_EQ(S.FindConfig(Host(), "OWN")->TcpPort(), 4321);

    const std::string Other = "localhost:" + std::to_string(Server->HttpPort());
    EXPECT_TRUE(Config.List().CheckServerConfig(Other, "svc2", false));
    EXPECT_NE(S.FindConfig(Other, "SVC2"), nullptr);
    EXPECT_EQ(S.FindConfig(Host(), "SVC2"), nullptr);
}

TEST(ServerListConfig, FetchedDocumentDescribesOnlyItsHost)
{
    TConfigFixture Config(TcpSection("APP", "srv01", 8090) + Section("CL") + "serverList=APP\n");
    TIPCServerList& S = Config.Servers();
    TxmlDocument Doc(nullptr);
    // Of the four services, only NEW is taken for "web01". APP and OTHER belong to other hosts,
    // and CL names the asked host but already exists as a cluster in the file. The host "WEB01"
    // matches in spite of its case.
    LoadfromString(Doc, "<services>"
                        "<service name=\"APP\" host=\"srv01\" IPCMode=\"ipcTCP\">"
                        "<configuration name=\"tcpAddress\" value=\"evil\"/></service>"
                        "<service name=\"CL\" host=\"web01\" IPCMode=\"ipcTCP\"/>"
                        "<service name=\"OTHER\" host=\"srv02\" IPCMode=\"ipcTCP\"/>"
                        "<service name=\"NEW\" host=\"WEB01\" IPCMode=\"ipcTCP\">"
                        "<configuration name=\"tcpPort\" value=\"9000\"/></service>"
                        "</services>");
    const int Before = S.Count();
    S.LoadServerDocument(Doc, "web01");
    EXPECT_EQ(S.FindConfig("srv01", "APP")->GetParamValue("tcpAddress"), "srv01");
    EXPECT_TRUE(S.FindConfig("CL")->isCluster());
    EXPECT_EQ(S.FindConfig("srv02", "OTHER"), nullptr);
    ASSERT_NE(S.FindConfig("web01", "NEW"), nullptr);
    EXPECT_EQ(S.FindConfig("web01.new")->TcpPort(), 9000);
    EXPECT_EQ(S.Count(), Before + 1);

    // A document handed in by a caller is taken as it is.
    S.LoadFromXML(Doc);
    EXPECT_EQ(S.FindConfig("srv01", "APP")->GetParamValue("tcpAddress"), "evil");
    EXPECT_NE(S.FindConfig("srv02", "OTHER"), nullptr);
}

TEST(ServerListConfig, UnitInstallsTheProcessList)
{
    TTempFolder Dir;
    // Set before the unit starts, because starting it already loads the list once from this
    // folder.
    SetApplicationFolder(Dir.File(""));
    const std::size_t Mark = StartUnits({&UnitIpcClientConfig});
    ASSERT_NE(GlbServerList, nullptr);
    EXPECT_EQ(ClientConfiguration(), static_cast<IClientConfiguration*>(GlbServerList));
    EXPECT_EQ(GlbServerList->LoadCount(), 1);
    // Stops the units started since Mark. Both globals must be null afterwards, so that no caller
    // reaches the released list.
    StopUnits(Mark);
    EXPECT_EQ(GlbServerList, nullptr);
    EXPECT_EQ(ClientConfiguration(), nullptr);
    SetApplicationFolder("");
}

TEST(ServerListConfig, ReloadWhileAnotherThreadReadsSettings)
{
    TConfigFixture Config(TcpSection("APP", "srv01", 8090));
    std::atomic<bool> Stop{false};
    std::thread Reloader([&] {
        for (int I = 0; I < 200; ++I)
            Config.List().Load();
        Stop = true;
    });
    int Reads = 0;
    // At least ten reads are made even if the reloader finishes first; otherwise the test could
    // pass without having read anything.
    while (!Stop || Reads < 10) {
        // The caller gets a list of its own, which stays valid while the other thread replaces the
        // configuration.
        std::unique_ptr<TStringList> Settings = Config.List().ReadServerConfig("srv01", "app");
        ASSERT_NE(Settings, nullptr);
        // A reload that let a half-filled list be seen would show up here as a wrong address, or
        // above as a missing entry.
        EXPECT_EQ(Settings->Values("tcpAddress"), "srv01");
        ++Reads;
    }
    Reloader.join();
}

// ============================================================ clusters
TEST(ClusterConfig, Scores)
{
    // The order is the preference. Each place down the list adds 10000 to the load, and a language
    // not listed counts as one past the end: EN gives 20 + 10000, DE gives 20 + 20000.
    TStringList Languages;
    Languages.Add("FR");
    Languages.Add("EN");
    TClusterConfig A, B;
    A.LoadScore = 30;
    A.Language = "FR";
    B.LoadScore = 20;
    B.Language = "EN";
    EXPECT_EQ(A.ComputedScore(&Languages), 30);
    EXPECT_EQ(B.ComputedScore(&Languages), 10020);
    EXPECT_EQ(B.ComputedScore(nullptr), 20);
    B.Language = "DE";
    EXPECT_EQ(B.ComputedScore(&Languages), 20020);
    // Adding 20000 would overflow 32 bits; the score stops at INT32_MAX instead of turning
    // negative and looking like the best one.
    B.LoadScore = INT32_MAX - 5;
    EXPECT_EQ(B.ComputedScore(&Languages), INT32_MAX);
}

TEST(ClusterConfig, ChoosesTheLowestValidScore)
{
    TStringList Languages;
    Languages.Add("FR");
    Languages.Add("EN");
    // The lowest score wins: 30 against 10020 chooses N1, without the language list 30 against 20
    // chooses N2. On a tie the first node stays. In the fourth row both sums reach the cap, so no
    // node is chosen.
    const struct { std::int32_t LoadA; const char* LangA; std::int32_t LoadB; const char* LangB; bool WithList;
                   const char* Chosen; } Cases[] = {
        {30, "FR", 20, "EN", true, "N1"},
        {30, "FR", 20, "EN", false, "N2"},
        {20, "FR", 20, "FR", true, "N1"},
        {INT32_MAX - 5, "EN", 2147480000, "XX", true, ""},  // capped: never chosen
        {INT32_MAX - 5, "FR", 5, "FR", true, "N2"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Chosen);
        TIPCServerConfig Cluster("", "CL");
        TClusterConfig* A = Cluster.AddClusterNode("n1");
        // A is still used after this call, so adding a node must not move the ones already there.
        TClusterConfig* B = Cluster.AddClusterNode("n2");
        A->Valid = B->Valid = true;
        A->LoadScore = C.LoadA;
        A->Language = C.LangA;
        B->LoadScore = C.LoadB;
        B->Language = C.LangB;
        EXPECT_EQ(Cluster.ChooseNode(C.WithList ? &Languages : nullptr), C.Chosen);
    }
    TIPCServerConfig None("", "CL");
    // A new node is not valid until a check says so, and a cluster without a valid node answers an
    // empty name.
    None.AddClusterNode("n1");
    EXPECT_EQ(None.ChooseNode(nullptr), "");
}

TEST(ClusterConfig, NodeChecksAtLoad)
{
    // CL lists itself, an unknown name and another cluster; no node remains, so CL itself is
    // dropped. CL2 and CL3 differ only in the blank after the comma, which costs CL2 its second
    // node.
    TConfigFixture Config(TcpSection("APP1", "srv1", 8090) + TcpSection("APP2", "srv2", 8091) + Section("CL") +
                          "serverList=CL,UNKNOWN,CL2\n" + Section("CL2") + "serverList=APP1, APP2\n" + Section("CL3") +
                          "serverList=APP1,APP2\n");
    TIPCServerList& S = Config.Servers();
    EXPECT_EQ(S.FindConfig("CL"), nullptr);
    ASSERT_NE(S.FindConfig("CL2"), nullptr);
    EXPECT_EQ(S.FindConfig("CL2")->ServerList().Count(), 1);
    EXPECT_EQ(S.FindConfig("CL2")->ServerList().Strings(0), "APP1");

    TStringList Keys;
    EXPECT_TRUE(Config.List().GetClusterConfig("", "CL3", Keys));
    ASSERT_EQ(Keys.Count(), 2);
    // A node key is made of host, port and service, in lower case.
    EXPECT_EQ(Keys.Strings(0), "srv1.8090.app1");
    EXPECT_EQ(Keys.Strings(1), "srv2.8091.app2");
    EXPECT_FALSE(Config.List().GetClusterConfig("", "APP1", Keys));

    TxmlDocument Bad(nullptr);
    LoadfromString(Bad, "<services><service name=\"X\" isCluster=\"true\"><node name=\"A\" score=\"abc\"/></service>"
                        "</services>");
    // A score that is no number is reported to the caller and not read as 0, which would make the
    // node the most attractive one.
    EXPECT_THROW(S.LoadFromXML(Bad), EConvertError);
}

TEST(ClusterConfig, TwoStandInsAsNodes)
{
    TStandIn Node1({}, {}, {"--node-load", "30", "--node-language", "FR"});
    TStandIn Node2({}, {}, {"--node-load", "20", "--node-language", "EN"});
    TConfigFixture Config(TcpSection("CN1", "127.0.0.1", Node1.IpcPort()) +
                          TcpSection("CN2", "127.0.0.1", Node2.IpcPort()) + Section("CLN") + "serverList=CN1,CN2\n");
    TIPCServerConfig* Cluster = Config.Servers().FindConfig("CLN");
    ASSERT_NE(Cluster, nullptr);
    TStringList Languages;
    Languages.Add("FR");
    Languages.Add("EN");
    // With the language list CN1 scores 30 and CN2 10020. Without it the plain loads 30 and 20
    // decide, and CN2 wins.
    EXPECT_EQ(Cluster->GetServerName("", &Languages), "CN1");
    EXPECT_EQ(Cluster->GetServerName("", nullptr), "CN2");
    EXPECT_EQ(CountService(Node1.Log(), 26), 2);  // a full refresh, then a load refresh

    // Within three minutes only the valid nodes' loads are asked again.
    Node2.Inject({{"kind", "ipc-refuse"}});
    // Dates count in days, so this puts the last check a day back and forces a full refresh, in
    // which the second node is found to refuse.
    Cluster->SetLastCheck(Now() - 1.0);
    EXPECT_EQ(Cluster->GetServerName("", nullptr), "CN1");
    const int AskedBefore = CountService(Node1.Log(), 26);
    EXPECT_EQ(Cluster->GetServerName("", nullptr), "CN1");
    // Exactly one more query: the recent check still holds, so the first node is asked for its
    // load while the invalid second one is left alone.
    EXPECT_EQ(CountService(Node1.Log(), 26), AskedBefore + 1);
    EXPECT_FALSE(Cluster->Node(1)->Valid);

    // Now the last valid node fails too, and the answer is an empty name rather than the node
    // chosen before.
    Node1.Inject({{"kind", "ipc-refuse"}});
    EXPECT_EQ(Cluster->GetServerName("", nullptr), "");
    Node1.Reset();
    Node2.Reset();
}

TEST(ClusterConfig, NodeWithAWarningIsNotValid)
{
    // Its load of 5 would win against 50; only the warning rules it out.
    TStandIn Node1({}, {}, {"--node-load", "5", "--node-warning", "maintenance"});
    TStandIn Node2({}, {}, {"--node-load", "50"});
    TConfigFixture Config(TcpSection("WN1", "127.0.0.1", Node1.IpcPort()) +
                          TcpSection("WN2", "127.0.0.1", Node2.IpcPort()) + Section("CLW") + "serverList=WN1,WN2\n");
    TIPCServerConfig* Cluster = Config.Servers().FindConfig("CLW");
    ASSERT_NE(Cluster, nullptr);
    EXPECT_EQ(Cluster->GetServerName("", nullptr), "WN2");
    EXPECT_FALSE(Cluster->Node(0)->Valid);
    EXPECT_TRUE(Cluster->Node(1)->Valid);
    EXPECT_EQ(Cluster->Node(1)->LoadScore, 50);
}
