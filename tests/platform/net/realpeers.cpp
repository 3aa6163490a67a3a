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
    std::vector<char*> Argv;
    for (const std::string& A : Args)
        Argv.push_back(const_cast<char*>(A.c_str()));
    Argv.push_back(nullptr);
    FPid = fork();
    if (FPid == 0) {
        const int Log = open(LogFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (Log >= 0) {
            dup2(Log, 1);
            dup2(Log, 2);
        }
        execv(Argv[0], Argv.data());
        _exit(127);
    }
    if (FPid < 0)
        return false;
    // Up to ten seconds on a loaded machine; a peer that ended says so at once.
    for (int I = 0; I < 1000; ++I) {
        if (Accepts(FHost, FPort))
            return true;
        int Status = 0;
        if (waitpid(FPid, &Status, WNOHANG) == FPid) {
            FPid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Stop();
    return false;
}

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

TNginx::TNginx(const std::string& Cert, const std::string& Key, int UpstreamPort, int KeepAliveMs)
{
    FPort = FreePort(FHost);
    const std::string Dir = FFolder.Path();
    // One process in the foreground, nothing written outside the folder.
    const std::string Config =
        "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + Dir + "/nginx.pid;\nerror_log " + Dir +
        "/error.log;\nevents { worker_connections 64; }\nhttp {\n  access_log off;\n"
        "  client_body_temp_path " +
        Dir + "/body;\n  proxy_temp_path " + Dir +
        "/proxy;\n"
        "  fastcgi_temp_path " +
        Dir + "/fastcgi;\n  uwsgi_temp_path " + Dir +
        "/uwsgi;\n"
        "  scgi_temp_path " +
        Dir + "/scgi;\n  keepalive_timeout " + std::to_string(KeepAliveMs) +
        "ms;\n"
        "  server {\n    listen 127.0.0.1:" +
        std::to_string(FPort) +
        " ssl;\n"
        "    ssl_certificate " +
        Cert + ";\n    ssl_certificate_key " + Key +
        ";\n"
        "    location / {\n      proxy_pass http://127.0.0.1:" +
        std::to_string(UpstreamPort) +
        ";\n"
        "      proxy_http_version 1.1;\n      proxy_set_header Connection \"\";\n    }\n  }\n}\n";
    const std::string File = FFolder.Write("nginx.conf", Config);
    Start({"/usr/sbin/nginx", "-p", Dir, "-e", Dir + "/error.log", "-c", File}, Dir + "/nginx.out");
}

TTinyproxy::TTinyproxy(const char* Host)
{
    FHost = Host;
    FPort = FreePort(FHost);
    const std::string Dir = FFolder.Path();
    const std::string Config = "Port " + std::to_string(FPort) + "\nListen " + FHost +
                               "\nTimeout 30\nMaxClients 32\n"
                               "LogLevel Error\nLogFile \"" +
                               Dir + "/tinyproxy.log\"\nPidFile \"" + Dir +
                               "/tinyproxy.pid\"\nAllow 127.0.0.1\nAllow ::1\n";
    const std::string File = FFolder.Write("tinyproxy.conf", Config);
    Start({"/usr/bin/tinyproxy", "-d", "-c", File}, Dir + "/tinyproxy.out");
}
