#pragma once

// A bare HTTP responder on loopback for the client benchmarks: every
// connection on a thread of its own, every request (its headers, then
// Content-Length bytes of body) answered with the same bytes. Its threads
// are left out of the instructions counted for either side.

#include "benchcount.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace benchdocs {

class TLoopbackServer
{
public:
    // Answers Head then Body; Body is not copied and must outlive the
    // server. With CloseAfterReply a connection ends after its first reply,
    // else it is kept alive for the next request.
    TLoopbackServer(std::string Head, std::string_view Body, bool CloseAfterReply)
        : FHead(std::move(Head)), FBody(Body), FCloseAfterReply(CloseAfterReply)
    {
        FListener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in A{};
        A.sin_family = AF_INET;
        A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(FListener, reinterpret_cast<sockaddr*>(&A), sizeof A);
        listen(FListener, 16);
        socklen_t Len = sizeof A;
        getsockname(FListener, reinterpret_cast<sockaddr*>(&A), &Len);
        FPort = ntohs(A.sin_port);
        FThread = std::thread([this] {
            benchcount::LeaveOutThisThread();
            Accept();
        });
    }
    ~TLoopbackServer()
    {
        FStop = true;
        shutdown(FListener, SHUT_RDWR);
        close(FListener);
        FThread.join();
        for (auto& T : FConnections)
            T.join();
    }
    TLoopbackServer(const TLoopbackServer&) = delete;
    TLoopbackServer& operator=(const TLoopbackServer&) = delete;

    int Port() const { return FPort; }
    int Connections() const { return FCount; }

private:
    void Accept()
    {
        while (!FStop) {
            const int C = accept(FListener, nullptr, nullptr);
            if (C < 0)
                return;
            int One = 1;
            setsockopt(C, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
            ++FCount;
            FConnections.emplace_back([this, C] {
                benchcount::LeaveOutThisThread();
                Serve(C);
                close(C);
            });
        }
    }

    void Serve(int C) const
    {
        std::string Buf;
        char Chunk[4096];
        for (;;) {
            std::size_t End;
            while ((End = Buf.find("\r\n\r\n")) == std::string::npos)
                if (!Receive(C, Buf, Chunk, sizeof Chunk))
                    return;
            std::size_t Length = 0;
            if (const std::size_t At = Buf.find("Content-Length:"); At != std::string::npos && At < End)
                Length = std::strtoul(Buf.c_str() + At + 15, nullptr, 10);
            while (Buf.size() < End + 4 + Length)
                if (!Receive(C, Buf, Chunk, sizeof Chunk))
                    return;
            Buf.erase(0, End + 4 + Length);
            if (!SendAll(C, FHead) || !SendAll(C, FBody) || FCloseAfterReply)
                return;
        }
    }

    static bool Receive(int C, std::string& Buf, char* Chunk, std::size_t Size)
    {
        const ssize_t N = recv(C, Chunk, Size, 0);
        if (N <= 0)
            return false;
        Buf.append(Chunk, static_cast<std::size_t>(N));
        return true;
    }

    static bool SendAll(int C, std::string_view Bytes)
    {
        while (!Bytes.empty()) {
            const ssize_t N = send(C, Bytes.data(), Bytes.size(), MSG_NOSIGNAL);
            if (N <= 0)
                return false;
            Bytes.remove_prefix(static_cast<std::size_t>(N));
        }
        return true;
    }

    const std::string FHead;
    const std::string_view FBody;
    const bool FCloseAfterReply;
    int FListener = -1;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    std::atomic<int> FCount{0};
    std::thread FThread;
    std::vector<std::thread> FConnections;
};

} // namespace benchdocs
