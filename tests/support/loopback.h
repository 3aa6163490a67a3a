#pragma once

// Loopback TCP listeners for tests that play a server themselves: one on a
// port the system chose, and one whose queue is full so that connecting to
// it hangs.

#include <string>
#include <vector>

// A listening socket on 127.0.0.1 at a free port, closed at the end.
class TLoopbackListener
{
public:
    explicit TLoopbackListener(int Backlog = 16);
    ~TLoopbackListener();
    TLoopbackListener(const TLoopbackListener&) = delete;
    TLoopbackListener& operator=(const TLoopbackListener&) = delete;

    int Port() const { return FPort; }
    // "127.0.0.1:<port>".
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
