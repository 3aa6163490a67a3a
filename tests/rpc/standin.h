#pragma once

// The application-server stand-in (tools/testserver) for end-to-end tests:
// started on free loopback ports with a throw-away session-id key, driven
// through its /_control/ requests with a few lines of plain libcurl (never
// the client under test), its request log read with nlohmann-json.

#include "testfiles.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>
#include <sys/types.h>

class TStandIn
{
public:
    // Starts the stand-in; with a certificate and key both listeners speak TLS.
    // Extra: further command-line options (such as the cluster node fields).
    explicit TStandIn(std::string_view TlsCert = {}, std::string_view TlsKey = {},
                      const std::vector<std::string>& Extra = {});
    ~TStandIn();
    TStandIn(const TStandIn&) = delete;
    TStandIn& operator=(const TStandIn&) = delete;

    int HttpPort() const { return FHttpPort; }
    int IpcPort() const { return FIpcPort; }
    // "http://127.0.0.1:P" (or https).
    std::string Base() const;
    const std::string& Folder() const { return FFolder.Path(); }
    // The 24 key bytes the stand-in enciphers session ids with.
    const std::string& Key() const { return FKey; }

    // A control request; answers the parsed JSON reply.
    nlohmann::json Control(std::string_view Verb, std::string_view Path, std::string_view Body = {});
    void Reset();
    void Inject(const nlohmann::json& Faults);
    nlohmann::json Log();
    void Stop();
    // Stops the process (SIGSTOP), as a server that hangs: the system still
    // accepts connections and requests, nothing answers, control requests
    // included, until Thaw.
    void Freeze();
    void Thaw();
    // Ends the process at once (SIGKILL), as a crash would: its connections
    // are closed by the system, nothing is said to the peers.
    void Kill();
    // Starts the stand-in again on the ports it had, with the same key and
    // an emptied request log; false when it does not come up.
    bool Restart();

private:
    // Starts the process on the given ports (0: free ones) and reads the ports
    // it took; raises std::runtime_error when it does not say it is ready.
    void Launch(int HttpPort, int IpcPort);
    void Reap();

    TTempFolder FFolder;
    std::string FKey;
    bool FTls = false;
    std::string FCert, FTlsKey;
    std::vector<std::string> FExtra;
    int FHttpPort = 0;
    int FIpcPort = 0;
    pid_t FPid = -1;
    int FOut = -1;  // the stand-in's stdout, kept open so its last line has a reader
};

// Makes a self-signed certificate for 127.0.0.1 and localhost with the
// openssl command; answers false when the command fails.
bool MakeTestCertificate(const std::string& Folder, std::string& Cert, std::string& Key);

// Bytes as the base64 text of a fault's "payload".
std::string StandInBase64(std::string_view Bytes);

// The value of a header in a log entry's "headers" ("" when absent).
std::string LoggedHeader(const nlohmann::json& Entry, std::string_view Name);
bool HasLoggedHeader(const nlohmann::json& Entry, std::string_view Name);

// Whether AddressSanitizer is in the build: its shadow memory and its
// allocator (which copies on every realloc) change what a peak says.
#if defined(__SANITIZE_ADDRESS__)
#define STANDIN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define STANDIN_ASAN 1
#endif
#endif
#if defined(STANDIN_ASAN)
inline constexpr bool AddressSanitized = true;
#else
inline constexpr bool AddressSanitized = false;
#endif

// What a child process made of Work: the text Work answered, and how far the
// child's peak resident memory rose above what it held when Work began. The
// child starts as a copy of the test, so only what Work itself takes counts,
// whatever the test took before.
struct TChildRun
{
    bool Finished = false;  // the child ran Work to its end and reported
    std::string Text;
    std::int64_t PeakGrowth = -1;  // bytes; -1 where the system cannot say
};
TChildRun RunInChild(const std::function<std::string()>& Work);
