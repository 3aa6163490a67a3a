// The cancel of the call a thread works for, as its HTTP and TCP clients
// take it: a reply that trickles, each byte restarting the read time-out,
// ends at once; a transfer begun after the cancel sends nothing.

#include "idhttp.h"
#include "idtcpclient.h"

#include "callcancel.h"

#include "loopback.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// Answers each connection's first bytes with Reply, one byte every 100 ms:
// 40 s for its 400 bytes, unless the client goes. Counts the connections.
class TTrickler
{
public:
    TTrickler() : FThread([this] { Run(); }) {}
    ~TTrickler()
    {
        FListener.Shutdown();
        FThread.join();
    }
    std::string Address() const { return FListener.Address(); }
    int Connections() const { return FConnections; }

private:
    void Run()
    {
        for (;;) {
            const int C = FListener.Accept();
            if (C < 0)
                return;
            ++FConnections;
            char Buf[4096];
            (void)recv(C, Buf, sizeof Buf, 0);
            const std::string Reply = "HTTP/1.1 200 OK\r\nContent-Length: 400\r\n\r\n" + std::string(400, 'x');
            for (const char Byte : Reply) {
                std::this_thread::sleep_for(100ms);
                if (send(C, &Byte, 1, MSG_NOSIGNAL) != 1)
                    break;
            }
            close(C);
        }
    }

    TLoopbackListener FListener{8};
    std::atomic<int> FConnections{0};
    std::thread FThread;
};

// Runs Transfer on a thread bound to a cancel, cancels once the trickle
// began, and answers how long the transfer went on after the cancel and
// what it raised.
struct TOutcome
{
    TClock::duration AfterCancel;
    std::string Raised;
};

TOutcome CancelledAfter(std::chrono::milliseconds Delay, const std::function<void()>& Transfer)
{
    TCallCancel Cancel;
    std::atomic<bool> Ended{false};
    std::string Raised = "nothing";
    std::thread Worker([&] {
        const TCallCancel::TBinding Bound(Cancel);
        try {
            Transfer();
        } catch (const EIdException& E) {
            Raised = E.Message();
        }
        Ended = true;
    });
    std::this_thread::sleep_for(Delay);
    const auto Cancelled = TClock::now();
    Cancel.Cancel();
    while (!Ended)
        std::this_thread::sleep_for(1ms);
    const auto After = TClock::now() - Cancelled;
    Worker.join();
    return {After, Raised};
}

TEST(CallCancel, EndsATrickledHttpReplyAtOnceAndALaterRequestSendsNothing)
{
    TTrickler Server;
    TIdCustomHTTP Client(nullptr);
    Client.SetReadTimeout(1000);  // each byte comes well inside it
    const TOutcome O = CancelledAfter(600ms, [&] { (void)Client.Get("http://" + Server.Address() + "/x"); });
    EXPECT_LT(O.AfterCancel, 1s);
    const std::string Cancelled = "La requête vers " + Server.Address() + " a été annulée.";
    EXPECT_EQ(O.Raised, Cancelled);
    EXPECT_EQ(Server.Connections(), 1);

    // A second request of the cancelled call (a retry) ends before a byte goes.
    TCallCancel Spent;
    Spent.Cancel();
    std::string Raised;
    std::thread Retry([&] {
        const TCallCancel::TBinding Bound(Spent);
        try {
            (void)Client.Get("http://" + Server.Address() + "/x");
        } catch (const EIdException& E) {
            Raised = E.Message();
        }
    });
    Retry.join();
    EXPECT_EQ(Raised, Cancelled);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(Server.Connections(), 1);
}

TEST(CallCancel, EndsATrickledTcpReadAndConnect)
{
    TTrickler Server;
    const std::size_t Colon = Server.Address().rfind(':');
    TIdTCPClient Client;
    Client.SetHost(Server.Address().substr(0, Colon));
    Client.SetPort(std::stoi(Server.Address().substr(Colon + 1)));
    Client.SetReadTimeout(1000);
    const TOutcome O = CancelledAfter(600ms, [&] {
        Client.Connect();
        Client.Write("GET / HTTP/1.1\r\n\r\n");
        std::string Out;
        Client.ReadExact(1000, Out);
    });
    EXPECT_LT(O.AfterCancel, 1s);
    const std::string Cancelled = "La requête vers " + Server.Address() + " a été annulée.";
    EXPECT_EQ(O.Raised, Cancelled);

    TCallCancel Spent;
    Spent.Cancel();
    std::string Raised;
    std::thread Again([&] {
        const TCallCancel::TBinding Bound(Spent);
        TIdTCPClient Fresh;
        Fresh.SetHost("127.0.0.1");
        Fresh.SetPort(Client.Port());
        try {
            Fresh.Connect();
        } catch (const EIdException& E) {
            Raised = E.Message();
        }
    });
    Again.join();
    EXPECT_EQ(Raised, Cancelled);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(Server.Connections(), 1);
}

} // namespace
