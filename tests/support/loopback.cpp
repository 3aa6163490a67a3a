/*
 * Provides loopback sockets for tests: a listener on a port the system picks, a listener whose
 * queue is kept full, a port nobody listens on, and a small HTTP server built on the listener. The
 * server runs one accepting thread and one thread per connection, which records each request head,
 * asks the answerer for a reply and sends it. Shutting the listener down is what ends the
 * accepting thread.
 */
#include "loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <thread>

namespace {

// Host must be a dotted IPv4 address, as inet_pton resolves no names. Port 0 lets bind pick a free
// port.
sockaddr_in LoopbackAddress(int Port, const char* Host = "127.0.0.1")
{
    sockaddr_in A{};
    A.sin_family = AF_INET;
    inet_pton(AF_INET, Host, &A.sin_addr);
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

TLoopbackListener::TLoopbackListener(int Backlog, const char* Host) : FHost(Host)
{
    FSocket = socket(AF_INET, SOCK_STREAM, 0);
    const int One = 1;
    setsockopt(FSocket, SOL_SOCKET, SO_REUSEADDR, &One, sizeof One);
    sockaddr_in A = LoopbackAddress(0, Host);
    bind(FSocket, reinterpret_cast<sockaddr*>(&A), sizeof A);
    listen(FSocket, Backlog);
    // bind was given port 0, so the chosen port has to be read back from the socket.
    socklen_t Len = sizeof A;
    getsockname(FSocket, reinterpret_cast<sockaddr*>(&A), &Len);
    FPort = ntohs(A.sin_port);
}

TLoopbackListener::~TLoopbackListener()
{
    Shutdown();
    close(FSocket);
}

std::string TLoopbackListener::Address() const { return FHost + ":" + std::to_string(FPort); }

int TLoopbackListener::Accept() const
{
    const int C = accept(FSocket, nullptr, nullptr);
    if (C < 0)
        return -1;
    // With a receive limit of five seconds, a silent client makes recv fail instead of holding its
    // thread, and the server's destructor, forever.
    timeval T{5, 0};
    setsockopt(C, SOL_SOCKET, SO_RCVTIMEO, &T, sizeof T);
    return C;
}

// close() alone leaves a thread blocked in accept() waiting; shutdown() wakes it.
void TLoopbackListener::Shutdown() { shutdown(FSocket, SHUT_RDWR); }

TFullBacklog::TFullBacklog()
{
    // Nobody accepts these connections, so they use up the listener's queue; the pause lets the
    // handshakes settle.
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
    // poll returns 0 only on timeout: a further connect still undecided after 300 ms means the
    // queue is full.
    const bool Pending = poll(&P, 1, 300) == 0;
    close(S);
    return Pending;
}

int ClosedLoopbackPort() { return TLoopbackListener().Port(); }

// ------------------------------------------------------------ HTTP server
TRecordingHttpServer::TRecordingHttpServer(TAnswerer Answerer, const char* Host)
    : FAnswerer(std::move(Answerer)), FListener(16, Host), FAcceptor([this] {
          for (;;) {
              const int C = FListener.Accept();
              if (C < 0)
                  return;
              ++FConnections;
              FThreads.emplace_back([this, C] { Serve(C); });
          }
      })
{
}

TRecordingHttpServer::~TRecordingHttpServer()
{
    // The order matters: shutdown makes Accept return -1, and the acceptor must end before
    // FThreads is walked, because it appends to that list.
    FListener.Shutdown();
    FAcceptor.join();
    for (std::thread& T : FThreads)
        T.join();
}

std::vector<std::string> TRecordingHttpServer::Heads() const
{
    std::scoped_lock Guard(FLock);
    return FHeads;
}

// Headers must be empty or end with CRLF, since Content-Length follows it directly.
std::string TRecordingHttpServer::Reply(std::string_view Status, std::string_view Headers, std::string_view Body)
{
    return "HTTP/1.1 " + std::string(Status) + "\r\n" + std::string(Headers) +
           "Content-Length: " + std::to_string(Body.size()) + "\r\n\r\n" + std::string(Body);
}

void TRecordingHttpServer::Serve(int C)
{
    std::string Pending;
    char Buf[4096];
    for (;;) {
        std::size_t End;
        while ((End = Pending.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t N = recv(C, Buf, sizeof Buf, 0);
            if (N <= 0) {
                close(C);
                return;
            }
            Pending.append(Buf, static_cast<std::size_t>(N));
        }
        // The head keeps the CRLF of its last line, while Pending loses the whole blank line. For
        // a 14-character request line alone, End is 14, Head gets 16 characters and 18 are erased.
        std::string Head = Pending.substr(0, End + 2);
        Pending.erase(0, End + 4);
        // The body a request announces is read and dropped.
        std::size_t BodyBytes = 0;
        // The text after each CRLF is a new line, so the request line is skipped. At the last
        // CRLF, At + 2 equals the size and substr gives an empty string.
        for (std::size_t At = 0; (At = Head.find("\r\n", At)) != std::string::npos; At += 2) {
            constexpr std::string_view Name = "content-length:";
            std::string Line = Head.substr(At + 2, Name.size());
            for (char& Ch : Line)
                Ch = static_cast<char>(std::tolower(static_cast<unsigned char>(Ch)));
            if (Line == Name)
                BodyBytes = std::stoul(Head.substr(At + 2 + Name.size()));
        }
        while (Pending.size() < BodyBytes) {
            const ssize_t N = recv(C, Buf, sizeof Buf, 0);
            if (N <= 0) {
                close(C);
                return;
            }
            Pending.append(Buf, static_cast<std::size_t>(N));
        }
        Pending.erase(0, BodyBytes);
        int Index;
        {
            std::scoped_lock Guard(FLock);
            // The index and the position in FHeads are taken under one lock, so they agree across
            // connections. The answerer runs after the lock is released and may therefore call
            // Heads().
            Index = static_cast<int>(FHeads.size());
            FHeads.push_back(Head);
        }
        const TAnswer Answer = FAnswerer(Head, Index);
        // MSG_NOSIGNAL makes a send to a client that has gone fail instead of raising SIGPIPE.
        send(C, Answer.Reply.data(), Answer.Reply.size(), MSG_NOSIGNAL);
        if (Answer.Close) {
            std::this_thread::sleep_for(Answer.CloseDelay);
            close(C);
            return;
        }
    }
}
