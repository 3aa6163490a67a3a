#pragma once

// What the engine asks of its connections and their servers: the system's
// counts of a TCP connection, one look at many sockets at once, which
// requests may go twice, and the servers that end their kept connections
// soon after their replies.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the system has received and sent on a TCP connection since it
// opened, whatever libcurl made of it yet (a header line in part, chunk
// framing, TLS records): the sequence numbers received (the bytes, and one
// for the peer's close), the segments received that carried data and those
// sent; none where it does not say.
struct TTcpCounts
{
    std::uint64_t Sequence = 0;
    std::uint32_t DataSegments = 0;
    std::uint32_t SentSegments = 0;
};
std::optional<TTcpCounts> TcpCounts(int Socket);

// The events (of Events, and the errors and hang-ups poll always reports)
// each socket shows, in the order given, waiting up to TimeoutMs for one.
std::vector<short> PollSockets(const std::vector<int>& Sockets, short Events, int TimeoutMs = 0);

// Whether a method may go twice (RFC 9110 section 9.2.2): a request of any
// other may be resent only when the server cannot have received it.
bool Idempotent(std::string_view Method);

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
    bool Seen(const std::string& Key);

private:
    bool MoveToEnd(const std::string& Key);

    static constexpr std::size_t MaxKeys = 64;
    std::mutex FLock;
    std::vector<std::string> FKeys;
};

// The process's one table.
TQuickClosers& QuickClosers();
