#include "loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace {

sockaddr_in LoopbackAddress(int Port)
{
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    A.sin_port = htons(static_cast<std::uint16_t>(Port));
    return A;
}

// A non-blocking socket whose connect to Port has started.
int StartConnect(int Port)
{
    const sockaddr_in A = LoopbackAddress(Port);
    const int S = socket(AF_INET, SOCK_STREAM, 0);
    fcntl(S, F_SETFL, O_NONBLOCK);
    connect(S, reinterpret_cast<const sockaddr*>(&A), sizeof A);
    return S;
}

} // namespace

TLoopbackListener::TLoopbackListener(int Backlog)
{
    FSocket = socket(AF_INET, SOCK_STREAM, 0);
    const int One = 1;
    setsockopt(FSocket, SOL_SOCKET, SO_REUSEADDR, &One, sizeof One);
    sockaddr_in A = LoopbackAddress(0);
    bind(FSocket, reinterpret_cast<sockaddr*>(&A), sizeof A);
    listen(FSocket, Backlog);
    socklen_t Len = sizeof A;
    getsockname(FSocket, reinterpret_cast<sockaddr*>(&A), &Len);
    FPort = ntohs(A.sin_port);
}

TLoopbackListener::~TLoopbackListener()
{
    Shutdown();
    close(FSocket);
}

std::string TLoopbackListener::Address() const { return "127.0.0.1:" + std::to_string(FPort); }

int TLoopbackListener::Accept() const
{
    const int C = accept(FSocket, nullptr, nullptr);
    if (C < 0)
        return -1;
    timeval T{5, 0};
    setsockopt(C, SOL_SOCKET, SO_RCVTIMEO, &T, sizeof T);
    return C;
}

// close() alone leaves a thread blocked in accept() waiting; shutdown() wakes it.
void TLoopbackListener::Shutdown() { shutdown(FSocket, SHUT_RDWR); }

TFullBacklog::TFullBacklog()
{
    for (int I = 0; I < 8; ++I)
        FFillers.push_back(StartConnect(FListener.Port()));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

TFullBacklog::~TFullBacklog()
{
    for (int S : FFillers)
        close(S);
}

bool TFullBacklog::Full() const
{
    const int S = StartConnect(FListener.Port());
    pollfd P{S, POLLOUT, 0};
    const bool Pending = poll(&P, 1, 300) == 0;
    close(S);
    return Pending;
}

int ClosedLoopbackPort() { return TLoopbackListener().Port(); }
