/*
 * Starts nginx or tinyproxy as child processes for tests and ends them again. Each constructor
 * picks a free port, writes a configuration into its temporary folder and calls Start, which
 * forks, runs the program and probes the port until it answers. FHost and FPort must be set before
 * that, because both the configuration and the probe use them. FPid holds the state: it is
 * positive while there is a child to stop and -1 otherwise, and Stop resets it once the child is
 * reaped.
 */
#include "realpeers.h"

#include <chrono>
#include <csignal>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A socket address of Host (an IPv4 or IPv6 address) and Port.
socklen_t AddressOf(const std::string& Host, int Port, sockaddr_storage& Address)
{
    Address = {};
    // A colon occurs in IPv6 addresses but not in IPv4 ones, so it decides the family. The length
    // returned is that of the family's own structure, not of the whole storage.
    if (Host.find(':') != std::string::npos) {
        auto& A = reinterpret_cast<sockaddr_in6&>(Address);
        A.sin6_family = AF_INET6;
        A.sin6_port = htons(static_cast<std::uint16_t>(Port));
        inet_pton(AF_INET6, Host.c_str(), &A.sin6_addr);
        return sizeof A;
    }
    auto& A = reinterpret_cast<sockaddr_in&>(Address);
    A.sin_family = AF_INET;
    A.sin_port = htons(static_cast<std::uint16_t>(Port));
    inet_pton(AF_INET, Host.c_str(), &A.sin_addr);
    return sizeof A;
}

// A port of Host nothing listens on now.
int FreePort(const std::string& Host)
{
    // Binding to port 0 lets the kernel choose, and getsockname reads the choice back. The port is
    // held only until the close below; 0 is returned when a step fails.
    sockaddr_storage Address;
    const socklen_t Len = AddressOf(Host, 0, Address);
    const int S = socket(Address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (S < 0)
        return 0;
    int Port = 0;
    socklen_t Got = sizeof Address;
    if (bind(S, reinterpret_cast<sockaddr*>(&Address), Len) == 0 &&
        getsockname(S, reinterpret_cast<sockaddr*>(&Address), &Got) == 0)
        Port = ntohs(Address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(Address).sin6_port
                                                   : reinterpret_cast<sockaddr_in&>(Address).sin_port);
    close(S);
    return Port;
}

// Makes a real connection and closes it without sending anything, so a peer sees one short empty
// connection when Start finds it ready.
bool Accepts(const std::string& Host, int Port)
{
    sockaddr_storage Address;
    const socklen_t Len = AddressOf(Host, Port, Address);
    const int S = socket(Address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (S < 0)
        return false;
    const bool Connected = connect(S, reinterpret_cast<sockaddr*>(&Address), Len) == 0;
    close(S);
    return Connected;
}

} // namespace

TPeerProcess::~TPeerProcess() { Stop(); }

bool TPeerProcess::Start(const std::vector<std::string>& Args, const std::string& LogFile)
{
    if (access(Args[0].c_str(), X_OK) != 0)
        return false;
    // Built before the fork, so the child allocates nothing before execv. The pointers refer to
    // the strings of Args, which outlive the call.
    std::vector<char*> Argv;
    for (const std::string& A : Args)
        Argv.push_back(const_cast<char*>(A.c_str()));
    Argv.push_back(nullptr);
    FPid = fork();
    if (FPid == 0) {
        const int Log = open(LogFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        // If the log can't be opened, the program still runs and writes to the test's own output.
        if (Log >= 0) {
            dup2(Log, 1);
            dup2(Log, 2);
        }
        execv(Argv[0], Argv.data());
        // Reached only when execv fails. _exit leaves the buffers and exit handlers copied from
        // the test process alone; the parent then finds the child ended and returns false.
        _exit(127);
    }
    if (FPid < 0)
        return false;
    // Up to ten seconds on a loaded machine; a peer that ended says so at once.
    for (int I = 0; I < 1000; ++I) {
        if (Accepts(FHost, FPort))
            return true;
        int Status = 0;
        // With WNOHANG this gives 0 while the child runs and its pid once it has ended. The child
        // is then reaped, so FPid must be cleared: Stop could otherwise signal another process
        // that got the same number.
        if (waitpid(FPid, &Status, WNOHANG) == FPid) {
            FPid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Stop();
    return false;
}

// May be called repeatedly: the derived destructors call it and ~TPeerProcess does so again, when
// FPid is already -1. The child gets 200 x 10 ms, two seconds, to end after SIGTERM, then SIGKILL
// and a wait that reaps it.
void TPeerProcess::Stop()
{
    if (FPid <= 0)
        return;
    kill(FPid, SIGTERM);
    for (int I = 0; I < 200; ++I) {
        int Status = 0;
        if (waitpid(FPid, &Status, WNOHANG) == FPid) {
            FPid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
    FPid = -1;
}

namespace {

// The lines every configuration of nginx starts with: one process in the
// foreground, nothing written outside the folder.
std::string NginxHead(const std::string& Dir)
{
    return "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + Dir + "/nginx.pid;\nerror_log " + Dir +
           "/error.log;\nevents { worker_connections 64; }\n";
}

} // namespace

TNginx::TNginx(const std::string& Cert, const std::string& Key, int UpstreamPort, int KeepAliveMs, int ReadTimeoutMs)
{
    FPort = FreePort(FHost);
    const std::string Dir = FFolder.Path();
    const std::string Upstream = "http://127.0.0.1:" + std::to_string(UpstreamPort);
    std::string Config = NginxHead(Dir) + "http {\n  access_log off;\n  server_tokens off;\n";
    // Moves the scratch folders of these five nginx modules into the test's folder, in place of
    // the paths built into nginx.
    for (const char* Temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        Config += std::string("  ") + Temp + "_temp_path " + Dir + "/" + Temp + ";\n";
    Config += "  keepalive_timeout " + std::to_string(KeepAliveMs) + "ms;\n";
    Config += "  server {\n    listen 127.0.0.1:" + std::to_string(FPort) + " ssl;\n";
    Config += "    ssl_certificate " + Cert + ";\n    ssl_certificate_key " + Key + ";\n";
    Config += "    location /maintenance {\n      return 503;\n    }\n";
    Config += "    location / {\n      proxy_pass " + Upstream + ";\n";
    // An empty value makes nginx leave the Connection header out of the request it passes on.
    Config += "      proxy_http_version 1.1;\n      proxy_set_header Connection \"\";\n";
    if (ReadTimeoutMs > 0)
        Config += "      proxy_read_timeout " + std::to_string(ReadTimeoutMs) + "ms;\n";
    Config += "    }\n  }\n}\n";
    const std::string File = FFolder.Write("nginx.conf", Config);
    // The -e option names the error log for the time before the configuration is read. A failed
    // start isn't raised: Started() tells it.
    Start({"/usr/sbin/nginx", "-p", Dir, "-e", Dir + "/error.log", "-c", File}, Dir + "/nginx.out");
}

TNginxStream::TNginxStream(const std::string& Cert, const std::string& Key, int UpstreamPort, int TimeoutMs)
{
    const std::string Module = "/usr/lib/nginx/modules/ngx_stream_module.so";
    // Leaves before a port is chosen, so Port() stays 0 and Started() false.
    if (access(Module.c_str(), R_OK) != 0)
        return;
    FPort = FreePort(FHost);
    const std::string Dir = FFolder.Path();
    // load_module has to come first: nginx refuses it after the events block, which NginxHead
    // contains.
    const std::string Config = "load_module " + Module + ";\n" + NginxHead(Dir) +
                               "stream {\n  server {\n    listen 127.0.0.1:" + std::to_string(FPort) +
                               " ssl;\n    ssl_certificate " + Cert + ";\n    ssl_certificate_key " + Key +
                               ";\n    proxy_pass 127.0.0.1:" + std::to_string(UpstreamPort) + ";\n    proxy_timeout " +
                               std::to_string(TimeoutMs) + "ms;\n  }\n}\n";
    const std::string File = FFolder.Write("nginx.conf", Config);
    Start({"/usr/sbin/nginx", "-p", Dir, "-e", Dir + "/error.log", "-c", File}, Dir + "/nginx.out");
}

TTinyproxy::TTinyproxy(const char* Host, const std::string& User, const std::string& Password)
{
    // Set before FreePort, so that the port is looked for on the address tinyproxy will listen on,
    // ::1 included.
    FHost = Host;
    FPort = FreePort(FHost);
    const std::string Dir = FFolder.Path();
    std::string Config = "Port " + std::to_string(FPort) + "\nListen " + FHost +
                         "\nTimeout 30\nMaxClients 32\n"
                         "LogLevel Error\nLogFile \"" +
                         Dir + "/tinyproxy.log\"\nPidFile \"" + Dir + "/tinyproxy.pid\"\nAllow 127.0.0.1\nAllow ::1\n";
    if (!User.empty())
        Config += "BasicAuth " + User + " " + Password + "\n";
    const std::string File = FFolder.Write("tinyproxy.conf", Config);
    // The -d option keeps tinyproxy in the foreground. As a daemon its first process would exit,
    // and Start would take that for a failure.
    Start({"/usr/bin/tinyproxy", "-d", "-c", File}, Dir + "/tinyproxy.out");
}

std::string TTinyproxy::Version()
{
    int Pipe[2];
    if (pipe(Pipe) != 0)
        return {};
    const pid_t Child = fork();
    if (Child == 0) {
        dup2(Pipe[1], 1);
        dup2(Pipe[1], 2);
        execl("/usr/bin/tinyproxy", "tinyproxy", "-v", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent's writing end must be closed before the loop: while it is open, read would never
    // report the end of the output.
    close(Pipe[1]);
    std::string Out;
    char Buf[256];
    for (ssize_t N; (N = read(Pipe[0], Buf, sizeof Buf)) > 0;)
        Out.append(Buf, static_cast<std::size_t>(N));
    close(Pipe[0]);
    waitpid(Child, nullptr, 0);
    // "tinyproxy 1.11.1"
    const std::size_t Space = Out.find(' ');
    // Output without a space, such as none at all when the program is missing, gives an empty
    // version.
    if (Space == std::string::npos)
        return {};
    std::string Version = Out.substr(Space + 1);
    while (!Version.empty() && (Version.back() == '\n' || Version.back() == '\r' || Version.back() == ' '))
        Version.pop_back();
    return Version;
}

int FreeLoopbackPort() { return FreePort("127.0.0.1"); }
