#include "fwtcpclientpool.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <optional>
#include <utility>

#include "ustrhlp.h"
#include "uq7tools.h"
#include "utranslate.h"

#include "format.h"
#include "idhttp.h"
#include "idtcpclient.h"
#include "nettexts.h"
#include "peerend.h"
#include "streams.h"
#include "strlists.h"
#include "sysutils.h"

TTcpRequest* GlbTcpRequest = nullptr;

namespace {

constexpr int DefaultTcpPort = 8090;
constexpr std::size_t ReadChunk = 64 * 1024;

void PutWord(std::string& Frame, std::uint32_t V)
{
    Frame += static_cast<char>(V >> 24);
    Frame += static_cast<char>(V >> 16);
    Frame += static_cast<char>(V >> 8);
    Frame += static_cast<char>(V);
}

// Appends Data to the reply stream, keeping the total within the bound.
void Append(const TIdTCPClient& Connection, TStream& Reply, std::string& Data, std::int64_t& Total)
{
    Total += static_cast<std::int64_t>(Data.size());
    if (Total > MaxReplyBytes)
        throw Exception(ReplyTooLargeText(Connection.Authority()));
    if (!Data.empty())
        Reply.Write(Data.data(), Data.size());
    Data.clear();
}

// A length word that frames no reply: what a server sends when it speaks
// another protocol on the port, or none.
[[noreturn]] void RefuseFrameLength(const std::string& Peer, std::int32_t Length, std::string_view Why)
{
    throw Exception(
        Format(TranslateString("La longueur de trame %d envoyée par %s n'est pas valable : %s."), {Length, Peer, Why}));
}

// A reply the server cut by closing the connection; still the graceful close
// callers know, in words that say how much came.
[[noreturn]] void RaiseCut(const std::string& Peer, std::int64_t Received, std::int64_t Announced)
{
    throw EIdConnClosedGracefully(IncompleteReplyText(Peer, Received, Announced));
}

// The peer ended the connection: it closed it (a write meets the reset or
// the broken pipe) or reset it.
bool EndedByPeer(const EIdSocketError& E)
{
    return E.LastError() == 10054 || E.LastError() == 10058;
}

// The payload that follows a length word; nothing is read for a length that
// frames no reply.
void ReadPayload(TIdTCPClient& Connection, std::int32_t Length, TStream& Reply)
{
    const std::string Peer = Connection.Authority();
    if (Length > MaxReplyBytes)
        throw Exception(ReplyTooLargeText(Peer));
    if (Length == 0)
        RefuseFrameLength(Peer, Length, TranslateString("la réponse est vide"));
    std::int64_t Total = 0;
    std::string Chunk;
    if (Length > 0) {
        // Read as the bytes come: the announced length is never allocated at once.
        while (Total < Length) {
            const std::size_t Want = static_cast<std::size_t>(std::min<std::int64_t>(Length - Total, ReadChunk));
            if (Connection.ReadSome(Want, Chunk) == 0) {
                Connection.Disconnect();
                RaiseCut(Peer, Total, Length);
            }
            Append(Connection, Reply, Chunk, Total);
        }
        return;
    }
    // Any negative length: the payload runs until the server closes.
    while (Connection.ReadSome(ReadChunk, Chunk) > 0)
        Append(Connection, Reply, Chunk, Total);
    Connection.Disconnect();
    if (Total == 0)
        RefuseFrameLength(Peer, Length, TranslateString("le serveur a fermé la connexion sans réponse"));
}

// The length word and the payload. False, with nothing read, when the
// connection ended before the reply's first byte: closed (U.End then says
// how, awaited only where that decides what becomes of the request), or
// reset (Reset then holds the failure, U.End what the end showed). Nothing
// in time, or another failure of the connection, before that byte: the
// failure, saying whether the server may have carried the request out.
bool ReadReply(TIdTCPClient& Connection, TStream& Reply, std::optional<EIdSocketError>& Reset, TUnanswered& U)
{
    std::string Word;
    try {
        if (Connection.ReadSome(4, Word) == 0) {
            U.End = Connection.PeerEnd(EndDecides(U));
            Connection.Disconnect();
            return false;
        }
    } catch (const EIdSocketError& E) {
        if (Connection.Aborted())
            throw;
        if (EndedByPeer(E)) {
            Reset = E;
            // Reset with nothing seen of its end: left in the server's hands
            // as far as this side knows.
            U.End = Connection.PeerEnd(false);
            if (U.End == peOpen)
                U.End = peReset;
            return false;
        }
        // Silence or a broken connection is no end a request goes again from.
        TUnanswered Failed = U;
        Failed.Kept = false;
        const long Errno = Connection.LastErrno();
        throw EIdSocketError(E.LastError(), UnansweredText(Connection.Authority(), Failed,
                                                           Errno == ETIMEDOUT ? ueSilent : ueBroken, Errno));
    }
    while (Word.size() < 4) {
        if (Connection.ReadSome(4 - Word.size(), Word) == 0) {
            Connection.Disconnect();
            RaiseCut(Connection.Authority(), static_cast<std::int64_t>(Word.size()), -1);
        }
    }
    auto B = [&](int I) { return static_cast<std::uint32_t>(static_cast<unsigned char>(Word[static_cast<std::size_t>(I)])); };
    ReadPayload(Connection, static_cast<std::int32_t>((B(0) << 24) | (B(1) << 16) | (B(2) << 8) | B(3)), Reply);
    return true;
}

// The automation service and its commands that only read: the tasks (3)
// and the messages (4). Start (0), Stop (1) and Notify (2) act, and what
// another service does with a request is not known here.
constexpr std::int32_t AutomationService = 11;
constexpr std::int32_t ReadTasks = 3;
constexpr std::int32_t ReadMessages = 4;

// Whether a frame may go twice (RFC 9110 section 9.2.2 holds for these
// requests as for HTTP's): only a command that reads.
bool MayGoTwice(const std::string& Frame)
{
    if (Frame.size() < 20)
        return false;
    auto B = [&](std::size_t I) { return static_cast<std::uint32_t>(static_cast<unsigned char>(Frame[I])); };
    const auto Service = static_cast<std::int32_t>((B(0) << 24) | (B(1) << 16) | (B(2) << 8) | B(3));
    // The parameter stream's integers are little-endian.
    const auto Command = static_cast<std::int32_t>(B(16) | (B(17) << 8) | (B(18) << 16) | (B(19) << 24));
    return Service == AutomationService && (Command == ReadTasks || Command == ReadMessages);
}

} // namespace

// ---------------------------------------------------------------- client
TipcTcpClient::TipcTcpClient() : FTCPClient(std::make_unique<TIdTCPClient>()), FClosesSoon(&FOwnClosesSoon) {}

void TipcTcpClient::ShareServerHabit(std::atomic<bool>* ClosesSoon)
{
    FClosesSoon = ClosesSoon ? ClosesSoon : &FOwnClosesSoon;
}

void TipcTcpClient::NoteEndedConnection()
{
    if (std::chrono::steady_clock::now() - FLastExchange < QuickClose)
        FClosesSoon->store(true);
}

TipcTcpClient::~TipcTcpClient()
{
    if (FTCPClient)
        FTCPClient->Disconnect();
}

void TipcTcpClient::Connect()
{
    try {
        FTCPClient->Connect();
    } catch (const EIdSocketError& E) {
        if (E.LastError() == 10061)
            throw EIpcException(-1003, E.Message());
        throw;
    }
}

void TipcTcpClient::Renew(bool KeepAbort)
{
    auto Fresh = std::make_unique<TIdTCPClient>();
    Fresh->SetHost(FTCPClient->Host());
    Fresh->SetPort(FTCPClient->Port());
    Fresh->SetReadTimeout(FTCPClient->ReadTimeout());
    Fresh->SetWriteTimeout(FTCPClient->WriteTimeout());
    Fresh->SetConnectTimeout(FTCPClient->ConnectTimeout());
    Fresh->SetUseTls(FTCPClient->UseTls());
    FTCPClient->Disconnect();
    std::unique_ptr<TIdTCPClient> Old;
    std::scoped_lock Guard(FLock);
    // An abort that came for the old connection holds for the exchange in progress.
    if (KeepAbort && FTCPClient->Aborted())
        Fresh->Abort();
    Old = std::exchange(FTCPClient, std::move(Fresh));
}

void TipcTcpClient::Abort()
{
    std::scoped_lock Guard(FLock);
    FTCPClient->Abort();
}

bool TipcTcpClient::DropAbortedConnection()
{
    if (!FTCPClient->Aborted())
        return false;
    Renew(/*KeepAbort=*/false);
    return true;
}

void TipcTcpClient::Request(std::int32_t iTypeRequest, TStream* iStream, TStream*& oStream, TStream*& oErrorStream,
                            std::uint32_t SessionID, std::int32_t ThreadId)
{
    if (!oErrorStream)
        throw Exception("No ERROR Stream");
    TIdTCPClient::TProbe State;
    try {
        State = FTCPClient->Probe();
    } catch (const Exception&) {
        // A broken connection: a new client with the same settings.
        Renew(/*KeepAbort=*/true);
        NoteEndedConnection();
        State = TIdTCPClient::prNotConnected;
    }
    // Bytes of an earlier exchange waiting unread (a TLS close shows so) are
    // dropped with the old connection.
    if (State == TIdTCPClient::prClosed || State == TIdTCPClient::prPending)
        NoteEndedConnection();

    std::string Frame;
    std::int64_t Length = iStream ? iStream->Size() : 0;
    Frame.reserve(16 + static_cast<std::size_t>(Length));
    PutWord(Frame, static_cast<std::uint32_t>(iTypeRequest));
    PutWord(Frame, SessionID);
    PutWord(Frame, static_cast<std::uint32_t>(ThreadId));
    PutWord(Frame, static_cast<std::uint32_t>(Length));
    if (iStream && Length > 0) {
        iStream->SetPosition(0);
        std::size_t Head = Frame.size();
        Frame.resize(Head + static_cast<std::size_t>(Length));
        Frame.resize(Head + iStream->Read(Frame.data() + Head, static_cast<std::size_t>(Length)));
    }

    const bool Repeatable = MayGoTwice(Frame);
    // A server that ends its connections soon after its replies may end a
    // kept one while a request is on its way, unread: a request that may not
    // go twice takes a new connection there.
    const bool Kept = State == TIdTCPClient::prIdle && (Repeatable || !FClosesSoon->load());
    if (!Kept)
        Connect();

    std::unique_ptr<TMemoryStream> Temporary;
    TStream* Reply = oStream;
    if (!Reply) {
        Temporary = std::make_unique<TMemoryStream>();
        Reply = Temporary.get();
    }
    // A server may close a kept connection while the request is on its way:
    // what becomes of a request whose connection ended before any byte of
    // its reply is judged as the HTTP engine judges it (peerend.h). It goes
    // once more on a new connection from a kept one when the server cannot
    // have read it or when it may go twice; never from a new connection.
    for (bool OnKept = Kept;; OnKept = false) {
        try {
            FTCPClient->Write(Frame);
        } catch (const EIdSocketError& E) {
            // A write fails on a connection the server reset: before it
            // could read the whole request.
            if (!OnKept || !EndedByPeer(E))
                throw;
            NoteEndedConnection();
            Connect();
            continue;
        }
        bool Again = false;
        try {
            std::optional<EIdSocketError> Reset;
            TUnanswered U;
            U.Kept = OnKept;
            U.Written = true;
            U.MayGoTwice = Repeatable;
            if (!ReadReply(*FTCPClient, *Reply, Reset, U)) {
                if (OnKept)
                    NoteEndedConnection();
                if (JudgeUnanswered(U) == uvSendAgain) {
                    Again = true;
                } else if (Reset) {
                    throw EIdSocketError(Reset->LastError(), UnansweredText(FTCPClient->Authority(), U, ueReset));
                } else {
                    throw EIdConnClosedGracefully(UnansweredText(FTCPClient->Authority(), U, ueClosed));
                }
            }
        } catch (const Exception& E) {
            // The rest of a broken reply must never pass for the next request's answer.
            FTCPClient->Disconnect();
            WriteStringToStream(*oErrorStream, E.Message());
        }
        if (!Again)
            break;
        Connect();
    }
    FLastExchange = std::chrono::steady_clock::now();
    Reply->SetPosition(0);
}

// ------------------------------------------------------------------ pool
TTcpClientPool::TTcpClientPool(int iPoolSize, std::string_view ServerName, std::string_view iAddress)
    : TObjectPool(iPoolSize)
{
    FSecure = false;
    FPoolSize = MinTcpPoolSize;
    if (!iAddress.empty()) {
        FserverAddress = iAddress;
    } else {
        std::size_t Dot = ServerName.rfind('.');
        std::string_view Host = Dot == std::string_view::npos ? std::string_view() : ServerName.substr(0, Dot);
        std::string_view Service = Dot == std::string_view::npos ? ServerName : ServerName.substr(Dot + 1);
        if (std::unique_ptr<TStringList> Settings = ClientReadServerConfig(Host, Service)) {
            FserverAddress = Settings->Values("tcpAddress") + ":" + Settings->Values("tcpPort");
            fTimeOut = StrToIntDefault(Settings->Values("tcpTimeOut"), 0);
            FSecure = StrToIntDefault(Settings->Values("tcpSecure"), 0) == 1;
            FPoolSize = std::max(StrToIntDefault(Settings->Values("tcpPoolSize"), MinTcpPoolSize), MinTcpPoolSize);
        }
    }
    fReadTimeOut = 0;
    SetPoolSize(FPoolSize);
}

std::string TTcpClientPool::TCPAddress() const
{
    std::size_t Colon = FserverAddress.find(':');
    return Colon == std::string::npos ? std::string("localhost") : FserverAddress.substr(0, Colon);
}

int TTcpClientPool::TCPPort() const
{
    std::size_t Colon = FserverAddress.find(':');
    if (Colon == std::string::npos)
        return DefaultTcpPort;
    std::string_view Text = std::string_view(FserverAddress).substr(Colon + 1);
    int Port = 0;
    auto [End, Ec] = std::from_chars(Text.data(), Text.data() + Text.size(), Port);
    if (Ec != std::errc() || End != Text.data() + Text.size() || Text.empty())
        throw EConvertError("'" + std::string(Text) + "' is not a valid integer value");
    return Port;
}

void TTcpClientPool::InitClient(TIdTCPClient& aClient, std::string_view aServer, int aPort,
                                std::int32_t aReadTimeOut, bool aSecure)
{
    aClient.SetHost(aServer);
    aClient.SetPort(aPort);
    aClient.SetReadTimeout(aReadTimeOut);
    // TLS 1.2 or later with the peer verified: SSL 3.0 is gone from OpenSSL 3.
    aClient.SetUseTls(aSecure);
}

TObject* TTcpClientPool::CreateObject()
{
    auto* Client = new TipcTcpClient;
    Client->ShareServerHabit(&FClosesSoon);
    InitClient(*Client->TCPClient(), TCPAddress(), TCPPort(), fReadTimeOut, FSecure);
    return Client;
}

void TTcpClientPool::Request(std::int32_t iTypeRequest, TStream* iStream, TStream*& oStream,
                             TStream*& oErrorStream, std::uint32_t SessionID, std::int32_t ThreadId)
{
    auto* Client = static_cast<TipcTcpClient*>(WaitAndAcquire());
    if (!Client)
        return;
    {
        std::scoped_lock Guard(FBusyLock);
        FBusy.push_back({std::this_thread::get_id(), Client});
    }
    struct TGiveBack
    {
        TTcpClientPool* Pool;
        TipcTcpClient* Obj;
        ~TGiveBack()
        {
            {
                std::scoped_lock Guard(Pool->FBusyLock);
                std::erase_if(Pool->FBusy, [this](const TBusy& B) { return B.Client == Obj; });
            }
            // An aborted connection never serves another request.
            Obj->DropAbortedConnection();
            Pool->Release(Obj);
        }
    } GiveBack{this, Client};
    Client->Request(iTypeRequest, iStream, oStream, oErrorStream, SessionID, ThreadId);
}

int TTcpClientPool::AbortRequestsOf(std::thread::id Thread)
{
    std::scoped_lock Guard(FBusyLock);
    int Count = 0;
    for (const TBusy& B : FBusy) {
        if (B.Thread != Thread)
            continue;
        B.Client->Abort();
        ++Count;
    }
    return Count;
}

// ---------------------------------------------------------------- servers
TTcpRequest::TTcpRequest() : FServers(std::make_unique<TStringList>(/*AOwnsObjects=*/true))
{
    InitCriticalSection(FLook, 0);
    FServers->SetSorted(true);
    FServers->SetDuplicates(dupIgnore);
    FServers->SetCaseSensitive(false);
}

TTcpRequest::~TTcpRequest()
{
    FServers.reset();
    DoneCriticalSection(FLook);
}

TTcpClientPool* TTcpRequest::FindPool(std::string_view ServerName)
{
    TCriticalSectionLock Guard(FLook);
    int Index = FServers->IndexOf(ServerName);
    return Index < 0 ? nullptr : static_cast<TTcpClientPool*>(FServers->Objects(Index));
}

int TTcpRequest::AbortRequestsOf(std::thread::id Thread)
{
    TCriticalSectionLock Guard(FLook);
    int Count = 0;
    for (int I = 0; I < FServers->Count(); ++I)
        Count += static_cast<TTcpClientPool*>(FServers->Objects(I))->AbortRequestsOf(Thread);
    return Count;
}

TIntfPtr<IInterface> TTcpRequest::CreateIPCClient(std::string_view ServerName, std::string_view iAddress)
{
    TCriticalSectionLock Guard(FLook);
    int Index = FServers->IndexOf(ServerName);
    if (Index >= 0)
        return TIntfPtr<IInterface>(static_cast<TTcpClientPool*>(FServers->Objects(Index)));
    std::unique_ptr<TTcpClientPool> Pool = TObjectPool::Create<TTcpClientPool>(0, 0, ServerName, iAddress);
    TTcpClientPool* Made = Pool.release();
    FServers->AddObject(ServerName, Made);
    return TIntfPtr<IInterface>(Made);
}

TIntfPtr<IInterface> CreateTCPClient(std::string_view ServerName)
{
    if (!GlbTcpRequest)
        return nullptr;
    return GlbTcpRequest->CreateIPCClient(ServerName, "");
}

namespace {

void InitializeFwTcpClientPool() { GlbTcpRequest = new TTcpRequest; }

void FinalizeFwTcpClientPool() { delete std::exchange(GlbTcpRequest, nullptr); }

} // namespace

const TUnit UnitFwTcpClientPool = {"fwtcpclientpool", &InitializeFwTcpClientPool, &FinalizeFwTcpClientPool};
