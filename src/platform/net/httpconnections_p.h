#pragma once

// The connections libcurl holds for one client, followed through the
// engine's callbacks, and what a request met on the one it went on: which
// requests may go twice, what tells a server that ends its kept
// connections soon after its replies, and whether a request whose
// connection ended before its answer goes again (peerend.h judges).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "peerend.h"

using TClock = std::chrono::steady_clock;

// What the system has received and sent on a TCP connection since it
// opened, whatever libcurl made of it yet (a header line in part, chunk
// framing, TLS records): the sequence numbers received (the bytes, and one
// for the peer's close), the bytes the peer acknowledged, the segments
// received that carried data and those sent; none where it does not say.
struct TTcpCounts
{
    std::uint64_t Sequence = 0;
    std::uint64_t Acked = 0;
    std::uint32_t DataSegments = 0;
    std::uint32_t SentSegments = 0;
};
std::optional<TTcpCounts> TcpCounts(int Socket);

// Whether a method may go twice (RFC 9110 section 9.2.2): a request of any
// other may be sent again only when the server cannot have read it.
bool Idempotent(std::string_view Method);

// What one request met on the connection it went on, from the moment it is
// about to go (its connection made or taken again) until a byte of its
// answer comes.
struct TRequestWatch
{
    // Its method may go twice.
    bool MayGoTwice = true;
    // Over TLS, where only a record of application data is a byte of an
    // answer: the peer's close alert is the connection's end, as a TCP close
    // is, and handshake messages are none.
    bool Tls = false;
    // It went once more already.
    bool SentAgain = false;
    // libcurl asked for a new connection to send it again where that may
    // not be done: refused, and the server may have carried it out.
    bool Refused = false;
    bool MayHaveRun = false;

    // For the try in progress: it is going or went and no byte of an
    // answer came yet.
    bool Awaiting = false;
    // The connection it went on, none before it is known; whether an earlier
    // request went on it; its counts as this one went.
    int Socket = -1;
    bool Kept = false;
    std::optional<TTcpCounts> Before;
    // Bytes of it went on that connection: libcurl's account of the
    // request's headers where it gives one, else the system's count of the
    // segments sent, looked at once the connection ended.
    bool Written = false;
    // A byte came after it on a connection that then ended.
    bool ReplyByte = false;
    // How the peer ended the connection under it.
    TPeerEnd End = peOpen;
    // The TLS records read since it went that carried application data;
    // whether the one being read does.
    std::uint32_t TlsDataRecords = 0;
    bool TlsRecordIsData = false;
    // The peer's close alert came and its end is judged once this side's
    // own alert went (libcurl writes it as it closes the connection).
    bool AnswerAwaited = false;

    TUnanswered Unanswered() const;
};

class THttpConnections
{
public:
    // Before a request goes: whether every kept connection can carry it,
    // none ended by its server or written to unasked, in one look at them
    // all. libcurl's own look at a kept connection takes one that holds
    // unread bytes, or one in error, for a live one: a request sent on it is
    // lost. Each one ended soon after its last exchange marks its server.
    bool Sound();

    void Opened(int Socket, std::string Server);
    // A request is about to go on the connection of that local port.
    void RequestGoes(TRequestWatch& W, int LocalPort);
    // While a request awaits its answer, as libcurl meets the end of a
    // connection (a failed read, a connection that died) and before it
    // writes anything more: the end each connection shows, in one look.
    void LookAtEnds();
    // The peer's close alert read on the request's connection (peerend.h):
    // judged now as far as it decides what becomes of the request, before
    // libcurl writes its own alert (which a peer already gone answers with a
    // reset), the rest once libcurl's alert went.
    void AtCloseAlert(TRequestWatch& W);
    // libcurl asks for a new connection to send the request again after
    // the one it went on ended before any byte of an answer (it only does
    // so for a connection an earlier request went on): whether it may go
    // (JudgeUnanswered). A refusal is kept in W.
    bool MaySendAgain(TRequestWatch& W);
    // A connection is about to be closed; W is the request in progress, if
    // any. An end its peer made marks the server when it came soon after the
    // last exchange.
    void Closing(int Socket, TRequestWatch* W);
    // The connection carried a whole exchange.
    void ExchangeDone(int Socket);
    // What the connections have received and had acknowledged in all: a
    // change is a byte that went or came. A connection closed takes its
    // part away, which counts as a change as well.
    std::uint64_t Traffic() const;

private:
    struct TConnection
    {
        int Socket = -1;
        // The server and proxy it was opened for, as the quick closers know
        // them.
        std::string Server;
        // When it last carried a whole exchange; none before.
        std::optional<TClock::time_point> LastReply;
        // Its local port, found when the first request goes on it.
        int LocalPort = 0;
        int Requests = 0;
        // How its peer ended it, as first seen once a request went on it.
        TPeerEnd End = peOpen;
    };
    TConnection* Find(int Socket);
    // What each connection shows now, in the order of the list.
    std::vector<TShown> Look() const;
    static void NoteEnded(const TConnection& C);
    struct TSince
    {
        bool Received = false, Sent = false;
    };
    // What the request's connection received and sent since the request
    // went (its close alone is no byte received). Over TLS only a record of
    // application data counts, or bytes that came and that TLS has not read.
    static TSince SinceRequest(const TRequestWatch& W);

    std::vector<TConnection> FList;
};

// The servers (origin and proxy) seen ending a kept connection within
// QuickClose of a reply, for the process's life: a request that may not go
// twice goes to them on a new connection, whichever client sends it, as a
// client made for one call is common. Past a bound, as a server's address
// may come from anywhere, the one least recently seen (marked again or
// sent a request) is forgotten: a server in use stays known however many
// others come and go.
class TQuickClosers
{
public:
    void Add(const std::string& Key);
    // Whether the server is known for it; a request about to go to it
    // counts as seeing it.
    bool Seen(std::string_view Key);

private:
    bool MoveToEnd(std::string_view Key);

    static constexpr std::size_t MaxKeys = 64;
    std::mutex FLock;
    std::vector<std::string> FKeys;
};

// The process's one table.
TQuickClosers& QuickClosers();
