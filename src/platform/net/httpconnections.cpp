/*
 * Follows connections from opening to closing and works out, from the kernel's TCP counters, what
 * became of a request whose connection ended. RequestGoes finds the connection by its local port
 * and takes a snapshot of its counts; MaySendAgain and Closing compare later counts with that
 * snapshot. How a peer ended a connection is settled once and then kept until the next request
 * resets it. Ends soon after a reply go into a process-wide table with its own lock, whereas the
 * connection list has none.
 */
#include "httpconnections_p.h"

#include <algorithm>
#include <cstddef>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace {

// Gives 0 when the port cannot be had, which RequestGoes takes as not yet known and asks again at
// the next request.
int LocalPortOf(int Socket)
{
    sockaddr_storage Address{};
    socklen_t Len = sizeof Address;
    if (getsockname(Socket, reinterpret_cast<sockaddr*>(&Address), &Len) != 0)
        return 0;
    if (Address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(Address).sin_port);
    if (Address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(Address).sin6_port);
    return 0;
}

} // namespace

std::optional<TTcpCounts> TcpCounts(int Socket)
{
    tcp_info Info{};
    socklen_t Len = sizeof Info;
    // The kernel writes back how much of the structure it filled; an older one fills less, and
    // zeros left over must not pass for counts.
    if (getsockopt(Socket, IPPROTO_TCP, TCP_INFO, &Info, &Len) != 0 ||
        Len < offsetof(tcp_info, tcpi_data_segs_in) + sizeof Info.tcpi_data_segs_in)
        return std::nullopt;
    return TTcpCounts{Info.tcpi_bytes_received, Info.tcpi_bytes_acked, Info.tcpi_data_segs_in, Info.tcpi_data_segs_out};
}

bool Idempotent(std::string_view Method)
{
    // The comparison is exact, so "get" in lower case counts as a method that may not go twice,
    // the cautious answer.
    for (const std::string_view M : {"GET", "HEAD", "OPTIONS", "TRACE", "PUT", "DELETE"})
        if (Method == M)
            return true;
    return false;
}

TUnanswered TRequestWatch::Unanswered() const
{
    TUnanswered U;
    U.Kept = Kept;
    U.Written = Written;
    U.MayGoTwice = MayGoTwice;
    U.SentAgain = SentAgain;
    U.ReplyByte = ReplyByte;
    U.End = End;
    return U;
}

// ------------------------------------------------------------ connections
THttpConnections::TConnection* THttpConnections::Find(int Socket)
{
    // The pointer leads into FList and is good only until a connection is added or erased.
    for (TConnection& C : FList)
        if (C.Socket == Socket)
            return &C;
    return nullptr;
}

void THttpConnections::NoteEnded(const TConnection& C)
{
    // A connection that never carried a whole exchange has no LastReply and marks nothing.
    if (C.LastReply && TClock::now() - *C.LastReply < QuickClose)
        QuickClosers().Add(C.Server);
}

std::vector<TShown> THttpConnections::Look() const
{
    std::vector<int> Sockets;
    Sockets.reserve(FList.size());
    for (const TConnection& C : FList)
        Sockets.push_back(C.Socket);
    // Shown[I] belongs to FList[I]; callers pair the two by index, so the list must not change in
    // between.
    std::vector<TShown> Shown(FList.size());
    LookAtSockets(Sockets.data(), Sockets.size(), Shown.data());
    return Shown;
}

bool THttpConnections::Sound()
{
    // One kept connection, the common case, is looked at without a list.
    if (FList.size() == 1) {
        TShown Shown = shQuiet;
        LookAtSockets(&FList.front().Socket, 1, &Shown);
        if (Shown == shQuiet)
            return true;
        NoteEnded(FList.front());
        return false;
    }
    // The loop does not stop at the first ended connection, so that each one gets to mark its
    // server. None is removed here; that is left to Closing.
    bool Sound = true;
    const std::vector<TShown> Shown = Look();
    for (std::size_t I = 0; I < FList.size(); ++I)
        if (Shown[I] != shQuiet) {
            NoteEnded(FList[I]);
            Sound = false;
        }
    return Sound;
}

void THttpConnections::Opened(int Socket, std::string Server)
{
    TConnection C;
    C.Socket = Socket;
    C.Server = std::move(Server);
    FList.push_back(std::move(C));
}

void THttpConnections::RequestGoes(TRequestWatch& W, int LocalPort)
{
    // Only what belongs to one try is reset. SentAgain, Refused and MayHaveRun stay, as they tell
    // of the request across its tries.
    W.Awaiting = true;
    W.Socket = -1;
    W.Kept = false;
    W.Before.reset();
    W.Written = false;
    W.ReplyByte = false;
    W.End = peOpen;
    W.TlsDataRecords = 0;
    W.TlsRecordIsData = false;
    W.AnswerAwaited = false;
    for (TConnection& C : FList) {
        // Each connection's end is forgotten, not just the chosen one's, which is why the loop
        // goes on after a match.
        C.End = peOpen;
        if (W.Socket >= 0)
            continue;
        if (!C.LocalPort)
            C.LocalPort = LocalPortOf(C.Socket);
        if (C.LocalPort != LocalPort)
            continue;
        W.Socket = C.Socket;
        // The count is read before it is raised: the first request sees 0 and is not on a kept
        // connection, the second sees 1 and is.
        W.Kept = C.Requests++ > 0;
    }
    if (W.Socket >= 0)
        W.Before = TcpCounts(W.Socket);
}

void THttpConnections::LookAtEnds()
{
    const std::vector<TShown> Shown = Look();
    // An end already settled is not judged again, so the first finding stands.
    for (std::size_t I = 0; I < FList.size(); ++I)
        if (FList[I].End == peOpen && Shown[I] == shEnded)
            FList[I].End = LookAtEnd(FList[I].Socket);
}

void THttpConnections::AtCloseAlert(TRequestWatch& W)
{
    TConnection* C = Find(W.Socket);
    if (!C || !W.Awaiting || !W.Written || C->End != peOpen)
        return;
    C->End = EndAtAlert(C->Socket);
    if (C->End != peOpen)
        return;
    if (!EndDecides(W.Unanswered())) {
        // Whatever the end, the request's fate is the same: it is taken as
        // read, which never sends it twice.
        C->End = peTookAll;
        return;
    }
    // Reached only when the kind of end decides the request's fate. If it is still open
    // afterwards, AnswerAwaited has Closing finish the judgement.
    C->End = AwaitEndAfterAlert(C->Socket);
    W.AnswerAwaited = C->End == peOpen;
}

bool THttpConnections::MaySendAgain(TRequestWatch& W)
{
    // Once Closing has erased the connection its counts are out of reach, and the flags it left in
    // W are used. Both flags are only ever raised, never cleared here.
    if (W.Socket >= 0 && Find(W.Socket)) {
        const TSince Since = SinceRequest(W);
        W.ReplyByte = W.ReplyByte || Since.Received;
        W.Written = W.Written || Since.Sent;
    }
    // libcurl asks again only for a connection an earlier request went on.
    TUnanswered U = W.Unanswered();
    U.Kept = true;
    switch (JudgeUnanswered(U)) {
    // Remembered so that JudgeUnanswered knows of the repeat if this try is lost as well.
    case uvSendAgain: W.SentAgain = true; return true;
    case uvMayHaveRun: W.MayHaveRun = true; break;
    case uvEnded: break;
    }
    W.Refused = true;
    return false;
}

void THttpConnections::Closing(int Socket, TRequestWatch* W)
{
    TConnection* C = Find(Socket);
    if (!C)
        return;
    if (W && W->Awaiting && Socket == W->Socket) {
        const TSince Since = SinceRequest(*W);
        W->ReplyByte = W->ReplyByte || Since.Received;
        W->Written = W->Written || Since.Sent;
        if (!Since.Received) {
            if (C->End == peOpen && W->AnswerAwaited)
                C->End = EndAfterAnswer(Socket);
            if (C->End == peOpen)
                C->End = LookAtEnd(Socket);
            // W keeps peOpen when nothing was sent since the request went, even though the
            // connection itself has an end noted.
            if (Since.Sent)
                W->End = C->End;
        }
    } else if (W && C->End == peOpen) {
        // A kept connection libcurl found ended as it was about to take it,
        // after this client's own look.
        C->End = LookAtEnd(Socket);
    }
    // Not a connection this client closes itself (a cancel, a drop): its
    // peer ended it.
    if (C->End != peOpen)
        NoteEnded(*C);
    // C points into the list, so this comes after its last use.
    std::erase_if(FList, [Socket](const TConnection& Kept) { return Kept.Socket == Socket; });
}

void THttpConnections::ExchangeDone(int Socket)
{
    // Starts the QuickClose period that NoteEnded measures.
    if (TConnection* C = Find(Socket))
        C->LastReply = TClock::now();
}

std::uint64_t THttpConnections::Traffic() const
{
    std::uint64_t Sum = 0;
    for (const TConnection& C : FList)
        if (const std::optional<TTcpCounts> Counts = TcpCounts(C.Socket))
            Sum += Counts->Sequence + Counts->Acked;
    return Sum;
}

THttpConnections::TSince THttpConnections::SinceRequest(const TRequestWatch& W)
{
    // Without a snapshot or present counts both answers are false, which means unknown as much as
    // nothing.
    if (W.Socket < 0 || !W.Before)
        return {};
    const std::optional<TTcpCounts> Now = TcpCounts(W.Socket);
    if (!Now)
        return {};
    // Segments with data are compared, not sequence numbers, because the peer's close alone raises
    // the sequence by one.
    bool Received = Now->DataSegments != W.Before->DataSegments;
    if (W.Tls) {
        int Queued = 0;
        // New segments may hold just an alert. If libcurl has read it, the queue is 0 and no data
        // record was counted, so nothing was received; bytes still queued, or a failed query,
        // count as received.
        Received = W.TlsDataRecords > 0 || (Received && (ioctl(W.Socket, SIOCINQ, &Queued) != 0 || Queued > 0));
    }
    return {Received, Now->SentSegments != W.Before->SentSegments};
}

// ----------------------------------------------------------- quick closers
void TQuickClosers::Add(const std::string& Key)
{
    std::scoped_lock Guard(FLock);
    if (MoveToEnd(Key))
        return;
    // The front is the key longest unseen, so a 65th server pushes that one out.
    if (FKeys.size() >= MaxKeys)
        FKeys.erase(FKeys.begin());
    FKeys.push_back(Key);
}

bool TQuickClosers::Seen(std::string_view Key)
{
    std::scoped_lock Guard(FLock);
    return MoveToEnd(Key);
}

bool TQuickClosers::MoveToEnd(std::string_view Key)
{
    // Takes no lock itself: the caller holds FLock, which cannot be locked twice by one thread.
    const auto At = std::find(FKeys.begin(), FKeys.end(), Key);
    if (At == FKeys.end())
        return false;
    // Moves the found key behind the rest and keeps their order: A B C D with B found becomes A C
    // D B.
    std::rotate(At, At + 1, FKeys.end());
    return true;
}

TQuickClosers& QuickClosers()
{
    static TQuickClosers Closers;
    return Closers;
}
