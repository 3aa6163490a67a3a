#pragma once

// The TCP transport: a request's parameter stream framed by four big-endian
// words on a persistent connection, and a length-prefixed reply. One pool of
// clients per server; each client keeps its connection between requests.
// A reply is kept up to the clients' bound (MaxReplyBytes), announced or as
// it arrives. Its length word is the payload's size, or any negative value
// for a payload that runs until the server closes; an empty payload fails the
// exchange with a text that says the frame length is not valid, and a reply
// the server cuts with a text that says how much of it came. When a kept
// connection ends before any byte of the reply (the server closed it while
// idle), the request goes once more on a new connection if it may go twice
// (the automation commands that only read: tasks and messages) or if the
// server cannot have read it (the connection was reset, or ended before the
// request reached the server's system); otherwise it fails saying that the
// server may have carried it out, and such a request is never sent twice. A server seen ending kept
// connections soon after its replies gets the other requests on new
// connections, so that none meets such a close.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ipc_client.h"
#include "objectpool.h"
#include "syssync.h"

class TIdTCPClient;
class TStringList;

inline constexpr int MinTcpPoolSize = 50;

class TipcTcpClient : public TObject
{
public:
    TipcTcpClient();
    ~TipcTcpClient() override;
    TIdTCPClient* TCPClient() const { return FTCPClient.get(); }
    // One exchange; see the unit's description.
    void Request(std::int32_t iTypeRequest, TStream* iStream, TStream*& oStream, TStream*& oErrorStream,
                 std::uint32_t SessionID, std::int32_t ThreadId);
    // From another thread: ends the exchange in progress as a transport
    // failure (its connection is shut down and never used again).
    void Abort();
    // After an aborted exchange, a new unconnected connection with the same
    // settings takes the spent one's place; true when that happened.
    bool DropAbortedConnection();
    // Where the client notes that its server ends kept connections soon
    // after its replies: the pool's, shared by its clients; none, its own.
    void ShareServerHabit(std::atomic<bool>* ClosesSoon);

private:
    // Notes the server as one that ends connections soon after its replies
    // when the kept connection ended within QuickClose of the last exchange.
    void NoteEndedConnection();
    void Connect();
    // A new unconnected connection with the settings of the current one;
    // with KeepAbort, an abort of the current one holds for the new one.
    void Renew(bool KeepAbort);
    std::mutex FLock;  // the connection may be swapped while Abort reaches for it
    std::unique_ptr<TIdTCPClient> FTCPClient;
    std::atomic<bool> FOwnClosesSoon{false};
    std::atomic<bool>* FClosesSoon;
    std::chrono::steady_clock::time_point FLastExchange{};
};

// Not reference-counted: interface references never free it; GlbTcpRequest does.
class TTcpClientPool : public TObjectPool, public IAbsClient
{
public:
    TTcpClientPool(int iPoolSize, std::string_view ServerName, std::string_view iAddress);

    const std::string& serverAddress() const { return FserverAddress; }
    std::int32_t ReadTimeOut() const { return fReadTimeOut; }
    void SetReadTimeOut(std::int32_t V) { fReadTimeOut = V; }
    // "tcpTimeOut" as the configuration holds it: kept, applied to nothing
    // (the connect waits as long as the system lets it, a reply as long as
    // ReadTimeOut says), so that no stored value refuses slow calls.
    std::int32_t TimeOut() const { return fTimeOut; }
    void SetTimeOut(std::int32_t V) { fTimeOut = V; }
    bool Secure() const { return FSecure; }
    int ConfiguredPoolSize() const { return FPoolSize; }
    std::string TCPAddress() const;
    int TCPPort() const;

    void SetserverAddress(std::string_view Value) override { FserverAddress = Value; }
    std::string GetserverAddress() override { return FserverAddress; }
    void Request(std::int32_t iTypeRequest, TStream* iStream, TStream*& oStream, TStream*& oErrorStream,
                 std::uint32_t SessionID, std::int32_t ThreadId) override;

    static void InitClient(TIdTCPClient& aClient, std::string_view aServer, int aPort, std::int32_t aReadTimeOut,
                           bool aSecure);

    // Aborts the requests of the pool that Thread is running; answers how many.
    int AbortRequestsOf(std::thread::id Thread);

protected:
    TObject* CreateObject() override;

private:
    struct TBusy
    {
        std::thread::id Thread;
        TipcTcpClient* Client;
    };
    std::mutex FBusyLock;
    std::vector<TBusy> FBusy;  // the clients lent to a request, with its thread
    // The server was seen ending kept connections soon after its replies.
    std::atomic<bool> FClosesSoon{false};
    std::string FserverAddress;
    std::int32_t fReadTimeOut = 0;
    std::int32_t fTimeOut = 0;
    bool FSecure = false;
    int FPoolSize = MinTcpPoolSize;
};

class TTcpRequest : public TObject
{
public:
    TTcpRequest();
    ~TTcpRequest() override;
    // The pool of ServerName, made with iAddress when there is none yet.
    TIntfPtr<IInterface> CreateIPCClient(std::string_view ServerName, std::string_view iAddress);
    TTcpClientPool* FindPool(std::string_view ServerName);
    // Aborts every TCP request that Thread is running, in any pool; answers
    // how many. Safe from any thread; a thread that runs none is left alone.
    int AbortRequestsOf(std::thread::id Thread);

private:
    TOSCriticalSection FLook;
    std::unique_ptr<TStringList> FServers;
};

extern TTcpRequest* GlbTcpRequest;

TIntfPtr<IInterface> CreateTCPClient(std::string_view ServerName);

extern const TUnit UnitFwTcpClientPool;
