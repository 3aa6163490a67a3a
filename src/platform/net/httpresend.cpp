// How the engine follows its connections and decides what goes again: a
// request the server cannot have read goes on a new connection, one it may
// have read only when its method may go twice; never after a byte of an
// answer. What tells them apart is looked at as libcurl meets the end of a
// connection, before it writes anything more.

#include "httpengine_p.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "httpconnections_p.h"

namespace {

// How long the TCP end that follows a TLS close alert is awaited: twice the
// connection's round trip, within these bounds. A server writes its alert
// and closes at once; the floor leaves room for a busy machine to get
// there, and is spent whole only on a server that awaits this client's
// alert before it closes.
constexpr int MinAlertEndWaitMs = 250;
constexpr int MaxAlertEndWaitMs = 2000;

} // namespace

TIdCustomHTTP::TEngine::TConnection* TIdCustomHTTP::TEngine::ConnectionOf(curl_socket_t S)
{
    for (TConnection& C : Connections)
        if (C.Socket == S)
            return &C;
    return nullptr;
}

void TIdCustomHTTP::TEngine::NoteEndedConnection(const TConnection& C)
{
    if (C.LastReply && TClock::now() - *C.LastReply < QuickClose)
        QuickClosers().Add(C.Server);
}

std::vector<short> TIdCustomHTTP::TEngine::ConnectionEvents(short Events) const
{
    std::vector<int> Sockets;
    Sockets.reserve(Connections.size());
    for (const TConnection& C : Connections)
        Sockets.push_back(C.Socket);
    return PollSockets(Sockets, Events);
}

void TIdCustomHTTP::TEngine::LookAtEnds()
{
    const std::vector<short> Shown = ConnectionEvents(POLLRDHUP);
    for (std::size_t I = 0; I < Connections.size(); ++I)
        if (Connections[I].End == peOpen && Shown[I])
            Connections[I].End = PeerEndOf(Connections[I].Socket);
}

bool TIdCustomHTTP::TEngine::PeerEnded(curl_socket_t S)
{
    return PollSockets({S}, POLLIN | POLLRDHUP).front() & (POLLRDHUP | POLLHUP | POLLERR);
}

bool TIdCustomHTTP::TEngine::KeptConnectionsSound() const
{
    const std::vector<short> Shown = ConnectionEvents(POLLIN | POLLRDHUP);
    bool Sound = true;
    for (std::size_t I = 0; I < Connections.size(); ++I)
        if (Shown[I]) {
            NoteEndedConnection(Connections[I]);
            Sound = false;
        }
    return Sound;
}

std::uint64_t TIdCustomHTTP::TEngine::Received() const
{
    std::uint64_t Sum = 0;
    for (const TConnection& C : Connections)
        if (const std::optional<TTcpCounts> Counts = TcpCounts(C.Socket))
            Sum += Counts->Sequence;
    return Sum;
}

TIdCustomHTTP::TEngine::TSinceRequest TIdCustomHTTP::TEngine::SinceRequest(const TTransfer& T, curl_socket_t S)
{
    for (const TTransfer::TBefore& Before : T.CountsAtRequest)
        if (Before.Socket == S) {
            const std::optional<TTcpCounts> Now = TcpCounts(S);
            if (!Now)
                return {};
            bool Received = Now->DataSegments != Before.Received;
            if (T.Tls && S == T.RequestSocket) {
                int Queued = 0;
                Received = T.TlsDataRecords > 0 || (Received && (ioctl(S, SIOCINQ, &Queued) != 0 || Queued > 0));
            }
            return {Received, Now->SentSegments != Before.Sent};
        }
    return {};
}

void TIdCustomHTTP::TEngine::OnCloseAlert(TTransfer& T)
{
    T.CloseAlertRead = true;
    TConnection* C = ConnectionOf(T.RequestSocket);
    if (!C || !T.AwaitingReply || !T.WrittenThisTry || C->End != peOpen)
        return;
    int Unacknowledged = 0;
    if (ioctl(C->Socket, SIOCOUTQ, &Unacknowledged) == 0 && Unacknowledged > 0) {
        C->End = peLeftUnread;
        return;
    }
    tcp_info Info{};
    socklen_t Len = sizeof Info;
    const int RoundTripMs =
        getsockopt(C->Socket, IPPROTO_TCP, TCP_INFO, &Info, &Len) == 0 ? static_cast<int>(Info.tcpi_rtt / 1000) : 0;
    PollSockets({C->Socket}, POLLRDHUP, std::clamp(2 * RoundTripMs, MinAlertEndWaitMs, MaxAlertEndWaitMs));
    C->End = PeerEndOf(C->Socket);
    if (C->End == peOpen)
        C->End = peTookAll;
}

void TIdCustomHTTP::TEngine::DropConnections()
{
    CURLM* Fresh = curl_multi_init();
    if (!Fresh)
        throw EIdException("libcurl could not be started");
    curl_multi_cleanup(Multi);
    Multi = Fresh;
}

int TIdCustomHTTP::TEngine::OnRequestReady(void* User, char*, char*, int, int LocalPort)
{
    auto* E = static_cast<TEngine*>(User);
    TTransfer* T = E->Current;
    if (!T)
        return CURL_PREREQFUNC_OK;
    T->AwaitingReply = true;
    T->WrittenThisTry = false;
    T->ReplyByteSeen = false;
    T->Unread = false;
    T->TlsDataRecords = 0;
    T->TlsRecordIsData = false;
    T->CloseAlertRead = false;
    T->RequestSocket = CURL_SOCKET_BAD;
    T->CountsAtRequest.clear();
    for (TConnection& C : E->Connections) {
        C.End = peOpen;
        if (const std::optional<TTcpCounts> Counts = TcpCounts(C.Socket))
            T->CountsAtRequest.push_back({C.Socket, Counts->DataSegments, Counts->SentSegments});
        if (LocalPortOf(C.Socket) == LocalPort)
            T->RequestSocket = C.Socket;
    }
    return CURL_PREREQFUNC_OK;
}

int TIdCustomHTTP::TEngine::LocalPortOf(curl_socket_t S)
{
    sockaddr_storage Address{};
    socklen_t Len = sizeof Address;
    if (getsockname(S, reinterpret_cast<sockaddr*>(&Address), &Len) != 0)
        return -1;
    if (Address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(Address).sin_port);
    if (Address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(Address).sin6_port);
    return -1;
}

curl_socket_t TIdCustomHTTP::TEngine::OnOpenSocket(void* User, curlsocktype, curl_sockaddr* Address)
{
    auto* E = static_cast<TEngine*>(User);
    if (TTransfer* T = E->Current; T && T->AwaitingReply) {
        for (const TConnection& C : E->Connections)
            if (T->RequestSocket == CURL_SOCKET_BAD || C.Socket == T->RequestSocket)
                T->ReplyByteSeen = T->ReplyByteSeen || SinceRequest(*T, C.Socket).Received;
        const bool Written = T->WrittenThisTry;
        const bool CannotHaveRead = !T->ReplyByteSeen && (!Written || T->Unread);
        if (!CannotHaveRead && (T->Resent || T->ReplyByteSeen || (Written && !T->MayGoTwice))) {
            T->ResendRefused = true;
            T->MayHaveRun = Written && !T->MayGoTwice;
            return CURL_SOCKET_BAD;
        }
        T->Resent = true;
    }
    const curl_socket_t S = socket(Address->family, Address->socktype | SOCK_CLOEXEC, Address->protocol);
    if (S == CURL_SOCKET_BAD)
        return S;
    try {
        E->Connections.push_back({S, E->Current ? E->Current->ServerKey : std::string(), std::nullopt, peOpen});
    } catch (const std::bad_alloc&) {
        close(S);
        return CURL_SOCKET_BAD;
    }
    return S;
}

int TIdCustomHTTP::TEngine::OnCloseSocket(void* User, curl_socket_t S)
{
    auto* E = static_cast<TEngine*>(User);
    TConnection* C = E->ConnectionOf(S);
    if (TTransfer* T = E->Current; C && T && T->AwaitingReply) {
        const TSinceRequest Since = SinceRequest(*T, S);
        T->ReplyByteSeen = T->ReplyByteSeen || Since.Received;
        // Not a connection this client closes itself (a cancel): its
        // peer ended it (a TLS close alert is such an end).
        if (!Since.Received && (C->End != peOpen || PeerEnded(S))) {
            NoteEndedConnection(*C);
            if (T->WrittenThisTry && Since.Sent) {
                if (C->End == peOpen)
                    C->End = PeerEndOf(S);
                T->Unread = T->Unread || C->End == peLeftUnread;
            }
        }
    } else if (C && T && PeerEnded(S)) {
        // libcurl found a kept connection ended as it was about to take
        // it, after this client's own look: the same sign of a server
        // that ends its connections after its replies.
        NoteEndedConnection(*C);
    }
    std::erase_if(E->Connections, [S](const TConnection& Kept) { return Kept.Socket == S; });
    return close(S);
}
