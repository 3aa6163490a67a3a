#include "peerend.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include <linux/sockios.h>
#include <netinet/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace {

// The TCP end that follows a peer's close alert is awaited for twice the
// connection's round trip, within these bounds: a server writes its alert
// and closes at once, and the floor leaves room for a busy machine to get
// there. A peer that awaits this side's alert is given this long to end
// after it.
constexpr int MinAlertEndWaitMs = 500;
constexpr int MaxAlertEndWaitMs = 2000;
constexpr int AnsweredAlertEndWaitMs = 1000;

bool TcpInfo(int Socket, tcp_info& Info)
{
    Info = {};
    socklen_t Len = sizeof Info;
    return getsockopt(Socket, IPPROTO_TCP, TCP_INFO, &Info, &Len) == 0;
}

int Unacknowledged(int Socket)
{
    int Bytes = 0;
    return ioctl(Socket, SIOCOUTQ, &Bytes) == 0 ? Bytes : 0;
}

// Whether the connection's TCP end (in order or reset) came within the
// time; nothing is read or written meanwhile. A connection this side shut
// down (a cancel does) stops the wait: its end is no peer's.
bool AwaitTcpEnd(int Socket, int Milliseconds)
{
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Milliseconds);
    for (;;) {
        tcp_info Info;
        if (!TcpInfo(Socket, Info))
            return false;
        if (Info.tcpi_state == TCP_CLOSE || Info.tcpi_state == TCP_CLOSE_WAIT)
            return true;
        if (Info.tcpi_state != TCP_ESTABLISHED)
            return false;
        const auto Left =
            std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
        if (Left.count() <= 0)
            return false;
        pollfd P{Socket, POLLRDHUP, 0};
        if (poll(&P, 1, static_cast<int>(Left.count())) < 0 && errno != EINTR)
            return false;
    }
}

} // namespace

TPeerEnd LookAtEnd(int Socket)
{
    tcp_info Info;
    if (!TcpInfo(Socket, Info))
        return peOpen;
    if (Info.tcpi_state != TCP_CLOSE && Info.tcpi_state != TCP_CLOSE_WAIT)
        return peOpen;
    // The peer's end, in order or reset, acknowledges every byte its system
    // took before it; what it did not stays counted.
    if (Unacknowledged(Socket) > 0)
        return peLeftUnread;
    return Info.tcpi_state == TCP_CLOSE ? peReset : peTookAll;
}

void LookAtSockets(const int* Sockets, std::size_t Count, TShown* Shown)
{
    // A client holds one connection or a few: no list is made for them.
    constexpr std::size_t Few = 8;
    pollfd OnStack[Few];
    std::vector<pollfd> Many(Count > Few ? Count : 0);
    pollfd* Polls = Count > Few ? Many.data() : OnStack;
    for (std::size_t I = 0; I < Count; ++I)
        Polls[I] = {Sockets[I], POLLIN | POLLRDHUP, 0};
    int Ready;
    do
        Ready = poll(Polls, Count, 0);
    while (Ready < 0 && errno == EINTR);
    for (std::size_t I = 0; I < Count; ++I) {
        const short Events = Ready > 0 ? Polls[I].revents : 0;
        Shown[I] = Events & (POLLRDHUP | POLLHUP | POLLERR) ? shEnded : Events & POLLIN ? shBytes : shQuiet;
    }
}

TPeerEnd EndAtAlert(int Socket)
{
    if (Unacknowledged(Socket) > 0)
        return peLeftUnread;
    return LookAtEnd(Socket);
}

TPeerEnd AwaitEndAfterAlert(int Socket)
{
    tcp_info Info;
    const int RoundTripMs = TcpInfo(Socket, Info) ? static_cast<int>(Info.tcpi_rtt / 1000) : 0;
    if (!AwaitTcpEnd(Socket, std::clamp(2 * RoundTripMs, MinAlertEndWaitMs, MaxAlertEndWaitMs)))
        return peOpen;
    return LookAtEnd(Socket);
}

TPeerEnd EndAfterAnswer(int Socket)
{
    if (!AwaitTcpEnd(Socket, AnsweredAlertEndWaitMs))
        return peTookAll; // still open: it had the request and may have read it
    tcp_info Info;
    if (!TcpInfo(Socket, Info) || Info.tcpi_state != TCP_CLOSE)
        return peTookAll;
    int Error = 0;
    socklen_t Len = sizeof Error;
    return getsockopt(Socket, SOL_SOCKET, SO_ERROR, &Error, &Len) == 0 && Error != EPIPE ? peLeftUnread : peTookAll;
}

TUnansweredVerdict JudgeUnanswered(const TUnanswered& U)
{
    if (U.Kept && !U.ReplyByte) {
        if (!U.Written || U.End == peLeftUnread || U.End == peReset)
            return uvSendAgain;
        if (U.MayGoTwice && !U.SentAgain)
            return uvSendAgain;
    }
    if (U.Written && !U.MayGoTwice && (U.ReplyByte || U.End != peLeftUnread))
        return uvMayHaveRun;
    return uvEnded;
}

bool EndDecides(const TUnanswered& U)
{
    TUnanswered Unread = U, Read = U;
    Unread.End = peLeftUnread;
    Read.End = peTookAll;
    return (JudgeUnanswered(Unread) == uvSendAgain) != (JudgeUnanswered(Read) == uvSendAgain);
}
