#pragma once

// Loopback TCP listeners for tests that play a server themselves: one on a
// port the system chose, and one whose queue is full so that connecting to
// it hangs.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// A listening socket on 127.0.0.1 (or another loopback address, as
// "127.0.0.2") at a free port, closed at the end.
class TLoopbackListener
{
public:
    explicit TLoopbackListener(int Backlog = 16, const char* Host = "127.0.0.1");
    ~TLoopbackListener();
    TLoopbackListener(const TLoopbackListener&) = delete;
    TLoopbackListener& operator=(const TLoopbackListener&) = delete;

    int Port() const { return FPort; }
    // "<host>:<port>".
    std::string Address() const;
    // The next connection, whose reads give up after five seconds without a
    // byte, so that a client that stops writing cannot hold a test; -1 once
    // the listener is shut down. The caller closes the connection.
    int Accept() const;
    // Makes a thread blocked in Accept return, and every later Accept fail.
    void Shutdown();

private:
    int FSocket = -1;
    int FPort = 0;
    std::string FHost;
};

// A loopback HTTP server that answers each request with what its answerer
// gives for it and keeps the head of every request (request line and
// headers); each connection is served on a thread of its own, so a client
// may hold one open while it opens another. An answer with Close ends its
// connection after the reply, without saying so in the reply.
class TRecordingHttpServer
{
public:
    struct TAnswer
    {
        std::string Reply;
        bool Close = false;
        // How long the close waits after the reply, reading nothing: a
        // request sent meanwhile is never read.
        std::chrono::microseconds CloseDelay{0};
    };
    // Index counts the requests from 0, over all connections.
    using TAnswerer = std::function<TAnswer(const std::string& Head, int Index)>;

    explicit TRecordingHttpServer(TAnswerer Answerer, const char* Host = "127.0.0.1");
    ~TRecordingHttpServer();
    TRecordingHttpServer(const TRecordingHttpServer&) = delete;
    TRecordingHttpServer& operator=(const TRecordingHttpServer&) = delete;

    // "http://<host>:<port>".
    std::string Base() const { return "http://" + FListener.Address(); }
    std::vector<std::string> Heads() const;
    int Connections() const { return FConnections; }
    // A reply with that status line, extra header lines (each ending in
    // CRLF) and body, its length announced.
    static std::string Reply(std::string_view Status, std::string_view Headers, std::string_view Body);

private:
    void Serve(int C);

    TAnswerer FAnswerer;
    TLoopbackListener FListener;
    mutable std::mutex FLock;
    std::vector<std::string> FHeads;
    std::atomic<int> FConnections{0};
    std::vector<std::thread> FThreads;
    std::thread FAcceptor;
};

// A listener that never accepts, its queue filled by pending connections:
// a further connect neither succeeds nor is refused.
class TFullBacklog
{
public:
    TFullBacklog();
    ~TFullBacklog();
    TFullBacklog(const TFullBacklog&) = delete;
    TFullBacklog& operator=(const TFullBacklog&) = delete;

    int Port() const { return FListener.Port(); }
    // Whether a further connection attempt stays pending: on a loaded machine
    // the fillers may not all have been queued yet, and a connection that
    // succeeds would leave the client waiting for a reply that never comes.
    bool Full() const;

private:
    TLoopbackListener FListener{0};
    std::vector<int> FFillers;
};

// A port nothing listens on: one a listener had, released.
int ClosedLoopbackPort();
