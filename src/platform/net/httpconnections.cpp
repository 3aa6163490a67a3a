#include "httpconnections_p.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

std::optional<TTcpCounts> TcpCounts(int Socket)
{
    tcp_info Info{};
    socklen_t Len = sizeof Info;
    if (getsockopt(Socket, IPPROTO_TCP, TCP_INFO, &Info, &Len) != 0 ||
        Len < offsetof(tcp_info, tcpi_data_segs_in) + sizeof Info.tcpi_data_segs_in)
        return std::nullopt;
    return TTcpCounts{Info.tcpi_bytes_received, Info.tcpi_data_segs_in, Info.tcpi_data_segs_out};
}

std::vector<short> PollSockets(const std::vector<int>& Sockets, short Events, int TimeoutMs)
{
    std::vector<pollfd> Polls;
    Polls.reserve(Sockets.size());
    for (const int S : Sockets)
        Polls.push_back({S, Events, 0});
    int Ready;
    do
        Ready = poll(Polls.data(), Polls.size(), TimeoutMs);
    while (Ready < 0 && errno == EINTR);
    std::vector<short> Shown(Sockets.size(), 0);
    for (std::size_t I = 0; Ready > 0 && I < Polls.size(); ++I)
        Shown[I] = Polls[I].revents;
    return Shown;
}

bool Idempotent(std::string_view Method)
{
    for (const std::string_view M : {"GET", "HEAD", "OPTIONS", "TRACE", "PUT", "DELETE"})
        if (Method == M)
            return true;
    return false;
}

void TQuickClosers::Add(const std::string& Key)
{
    std::scoped_lock Guard(FLock);
    if (MoveToEnd(Key))
        return;
    if (FKeys.size() >= MaxKeys)
        FKeys.erase(FKeys.begin());
    FKeys.push_back(Key);
}

bool TQuickClosers::Seen(const std::string& Key)
{
    std::scoped_lock Guard(FLock);
    return MoveToEnd(Key);
}

bool TQuickClosers::MoveToEnd(const std::string& Key)
{
    const auto At = std::find(FKeys.begin(), FKeys.end(), Key);
    if (At == FKeys.end())
        return false;
    std::rotate(At, At + 1, FKeys.end());
    return true;
}

TQuickClosers& QuickClosers()
{
    static TQuickClosers Closers;
    return Closers;
}
