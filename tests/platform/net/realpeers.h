#pragma once

// Real peers a test starts on loopback: Debian's nginx (TLS in front of
// another server, with a short keep-alive time) and tinyproxy (a forward
// proxy that tunnels CONNECT), each on a free port with a configuration of
// the test's own in a temporary folder, stopped at the end. Started() is
// false when the program is missing or does not come up.

#include "testfiles.h"

#include <string>
#include <vector>

#include <sys/types.h>

class TPeerProcess
{
public:
    TPeerProcess() = default;
    ~TPeerProcess();
    TPeerProcess(const TPeerProcess&) = delete;
    TPeerProcess& operator=(const TPeerProcess&) = delete;

    bool Started() const { return FPid > 0; }
    int Port() const { return FPort; }
    const std::string& Host() const { return FHost; }

protected:
    // Runs Args (the program first) and waits for Host:Port to take
    // connections; the log (its standard output and error) goes to LogFile.
    bool Start(const std::vector<std::string>& Args, const std::string& LogFile);
    void Stop();

    TTempFolder FFolder;
    std::string FHost = "127.0.0.1";
    int FPort = 0;

private:
    pid_t FPid = -1;
};

// nginx answering https on a free port of 127.0.0.1 with Cert and Key,
// passing every request to http://127.0.0.1:UpstreamPort, and ending a kept
// connection after KeepAliveMs of silence (its close alert, then the
// close). An answer the upstream holds back longer than ReadTimeoutMs (0:
// nginx's own 60 s) is nginx's 504; an upstream that refuses the
// connection its 502; "/maintenance" is nginx's own 503. nginx names
// itself "nginx" in its Server header, without its version.
class TNginx : public TPeerProcess
{
public:
    TNginx(const std::string& Cert, const std::string& Key, int UpstreamPort, int KeepAliveMs, int ReadTimeoutMs = 0);
    ~TNginx() { Stop(); }
    std::string Base() const { return "https://127.0.0.1:" + std::to_string(Port()); }
};

// nginx's stream module in front of a TCP server: TLS with Cert and Key on a
// free port of 127.0.0.1, ended there, the bytes passed on in clear to
// 127.0.0.1:UpstreamPort; both connections closed after TimeoutMs without a
// byte either way. Not started where Debian's module is not installed.
class TNginxStream : public TPeerProcess
{
public:
    TNginxStream(const std::string& Cert, const std::string& Key, int UpstreamPort, int TimeoutMs);
    ~TNginxStream() { Stop(); }
};

// tinyproxy on a free port of Host ("127.0.0.1" or "::1"); with a user
// name, asking for Basic credentials (BasicAuth).
class TTinyproxy : public TPeerProcess
{
public:
    explicit TTinyproxy(const char* Host = "127.0.0.1", const std::string& User = {}, const std::string& Password = {});
    ~TTinyproxy() { Stop(); }
    // Its own version ("1.11.1"), as "tinyproxy -v" gives it.
    static std::string Version();
};

// A port of 127.0.0.1 nothing listens on now.
int FreeLoopbackPort();
