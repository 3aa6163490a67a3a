/*
 * Runs the Python test server as a child process and drives it over HTTP for end-to-end tests, and
 * separately measures the memory a piece of work takes in a forked child. The constructor writes
 * the key file and calls Launch, which forks, executes the script and reads the ports it took from
 * its stdout; Control then carries the requests of Reset, Inject, Log and Stop. FPid is above 0
 * exactly while there is a child still to be reaped, and the methods that send signals test it
 * first. Stop and Kill both end by reaping the child and closing FOut, after which Launch may run
 * again.
 */
#include "standin.h"

#include <curl/curl.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <random>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// libcurl may hand over one reply in several pieces, hence the append. Returning any count other
// than the bytes received would make the transfer fail.
size_t Collect(char* Data, size_t Size, size_t Count, void* User)
{
    static_cast<std::string*>(User)->append(Data, Size * Count);
    return Size * Count;
}

// Header names are compared without regard to case. The casts matter because tolower is undefined
// for negative char values.
bool IEquals(std::string_view A, std::string_view B)
{
    if (A.size() != B.size())
        return false;
    for (std::size_t I = 0; I < A.size(); ++I)
        if (std::tolower(static_cast<unsigned char>(A[I])) != std::tolower(static_cast<unsigned char>(B[I])))
            return false;
    return true;
}

// A "Vm...:" line of /proc/self/status, in bytes; -1 when absent.
std::int64_t StatusBytes(std::string_view Field)
{
    std::ifstream Status("/proc/self/status");
    std::string Line;
    // The kernel writes the figure in kB after blanks, which atoll skips: "VmRSS:   2048 kB" gives
    // 2048 * 1024 = 2097152.
    while (std::getline(Status, Line))
        if (Line.compare(0, Field.size(), Field) == 0)
            return std::atoll(Line.c_str() + Field.size()) * 1024;
    return -1;
}

// write may take only part of the data, so the loop advances by what was taken. A result of 0 or
// less gives up, and the child in RunInChild then exits with 1.
bool WriteAll(int Fd, const void* Data, std::size_t Size)
{
    const char* P = static_cast<const char*>(Data);
    while (Size) {
        const ssize_t N = write(Fd, P, Size);
        if (N <= 0)
            return false;
        P += N;
        Size -= static_cast<std::size_t>(N);
    }
    return true;
}

} // namespace

// The child reports through a pipe: 8 bytes of growth, 8 bytes of text length, then the text.
// Whatever goes wrong on the way leaves Finished false; an exception from Work does not, it comes
// back as the text.
TChildRun RunInChild(const std::function<std::string()>& Work)
{
    TChildRun Run;
    int Pipe[2];
    if (pipe(Pipe) != 0)
        return Run;
    const pid_t Child = fork();
    if (Child < 0) {
        close(Pipe[0]);
        close(Pipe[1]);
        return Run;
    }
    if (Child == 0) {
        close(Pipe[0]);
        // The peak starts again from what the child holds now (Linux 4.0 on).
        std::int64_t Growth = -1;
        // Read before the peak is reset, so that the difference counts from the moment just ahead
        // of Work.
        const std::int64_t Before = StatusBytes("VmRSS:");
        std::ofstream ClearRefs("/proc/self/clear_refs");
        ClearRefs << "5" << std::flush;
        const bool Reset = static_cast<bool>(ClearRefs);
        std::string Text;
        try {
            Text = Work();
        } catch (const std::exception& E) {
            Text = std::string("exception: ") + E.what();
        } catch (...) {
            Text = "exception";
        }
        // Taken before the report is built, so that sending it adds nothing to the peak.
        const std::int64_t Peak = StatusBytes("VmHWM:");
        if (Reset && Before >= 0 && Peak >= 0)
            Growth = Peak - Before;
        const std::uint64_t Size = Text.size();
        const bool Sent = WriteAll(Pipe[1], &Growth, sizeof Growth) && WriteAll(Pipe[1], &Size, sizeof Size) &&
                          WriteAll(Pipe[1], Text.data(), Text.size());
        // _exit skips the exit handlers and stdio buffers copied from the test process, which
        // would otherwise run or be flushed a second time.
        _exit(Sent ? 0 : 1);
    }
    // The read loop ends at end of file, which comes only when no write end is open, the parent's
    // own included.
    close(Pipe[1]);
    std::string Report;
    char Buf[4096];
    for (ssize_t N; (N = read(Pipe[0], Buf, sizeof Buf)) != 0;) {
        if (N < 0 && errno == EINTR)
            continue;
        if (N < 0)
            break;
        Report.append(Buf, static_cast<std::size_t>(N));
    }
    close(Pipe[0]);
    int Status = 0;
    // Waited for only after the pipe is drained: a child with a text larger than the pipe holds
    // would block in write and never exit.
    while (waitpid(Child, &Status, 0) < 0 && errno == EINTR) {
    }
    std::uint64_t Size = 0;
    if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0 || Report.size() < sizeof Run.PeakGrowth + sizeof Size)
        return Run;
    std::memcpy(&Run.PeakGrowth, Report.data(), sizeof Run.PeakGrowth);
    std::memcpy(&Size, Report.data() + sizeof Run.PeakGrowth, sizeof Size);
    // The length must match exactly: a text of 4 bytes needs a report of 8 + 8 + 4 = 20 bytes.
    if (Report.size() != sizeof Run.PeakGrowth + sizeof Size + Size)
        return Run;
    Run.Text = Report.substr(sizeof Run.PeakGrowth + sizeof Size);
    Run.Finished = true;
    return Run;
}

// The 24 random key bytes go to the key file as 48 hex digits. The TLS and extra options must be
// stored before Launch, which builds the command line from them; ports 0, 0 ask for free ones.
TStandIn::TStandIn(std::string_view TlsCert, std::string_view TlsKey, const std::vector<std::string>& Extra)
{
    std::random_device Random;
    for (int I = 0; I < 24; ++I)
        FKey += static_cast<char>(Random() & 0xFF);
    std::string KeyPath = FFolder.File("sid.key");
    {
        std::ofstream File(KeyPath);
        static constexpr char Digits[] = "0123456789abcdef";
        for (unsigned char C : FKey)
            File << Digits[C >> 4] << Digits[C & 15];
        File << "\n";
    }
    chmod(KeyPath.c_str(), 0600);
    FTls = !TlsCert.empty();
    FCert = TlsCert;
    FTlsKey = TlsKey;
    FExtra = Extra;
    Launch(0, 0);
}

void TStandIn::Launch(int HttpPort, int IpcPort)
{
    std::string Script = std::string(TESTSERVER_DIR) + "/testserver.py";
    std::string KeyPath = FFolder.File("sid.key");
    std::string LogPath = FFolder.File("requests.jsonl");
    std::string Http = std::to_string(HttpPort), Ipc = std::to_string(IpcPort);
    int Pipe[2];
    if (pipe(Pipe) != 0)
        throw std::runtime_error("no pipe");
    // Taken before the fork, for the child to compare with its getppid.
    const pid_t Parent = getpid();
    FPid = fork();
    if (FPid == 0) {
        // A process group of its own: frozen (SIGSTOP) in the test's group,
        // the stand-in would be sent SIGHUP and SIGCONT by the system as soon
        // as that group lost its last link to its session (the shell that
        // started ctest ending first), killed or thawed behind the test's
        // back. Out of that group, the death signal ends it with the thread
        // that started it.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // A parent that died before prctl took effect would never trigger the death signal, so the
        // child checks that it still has the same parent.
        if (getppid() != Parent)
            _exit(127);
        dup2(Pipe[1], STDOUT_FILENO);
        close(Pipe[0]);
        close(Pipe[1]);
        std::vector<const char*> Args = {"/usr/bin/python3", Script.c_str(), "--http-port", Http.c_str(),
                                         "--ipc-port", Ipc.c_str(), "--sid-key-file", KeyPath.c_str(),
                                         "--request-log", LogPath.c_str()};
        if (FTls) {
            Args.insert(Args.end(), {"--tls-cert", FCert.c_str(), "--tls-key", FTlsKey.c_str()});
        }
        for (const std::string& E : FExtra)
            Args.push_back(E.c_str());
        Args.push_back(nullptr);
        execv(Args[0], const_cast<char* const*>(Args.data()));
        // Reached only when execv failed. The pipe then closes without a ready line, and the
        // parent raises.
        _exit(127);
    }
    // With the parent's write end closed, a child that dies early shows as end of file instead of
    // using up the 20 seconds.
    close(Pipe[1]);
    std::string Line;
    auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < Deadline) {
        pollfd P{Pipe[0], POLLIN, 0};
        // The short poll lets the loop look at the deadline again at least about every 200 ms
        // while the child is silent.
        if (poll(&P, 1, 200) <= 0)
            continue;
        char Buf[256];
        ssize_t N = read(Pipe[0], Buf, sizeof Buf);
        if (N <= 0)
            break;
        Line.append(Buf, static_cast<std::size_t>(N));
    }
    // Stored before the check below, so that the Stop on failure closes it.
    FOut = Pipe[0];
    const std::size_t Ready = Line.find("testserver ready ");
    int TookHttp = 0;
    int TookIpc = 0;
    if (Ready == std::string::npos
        || std::sscanf(Line.c_str() + Ready, "testserver ready http=%d ipc=%d", &TookHttp, &TookIpc) != 2) {
        Stop();
        throw std::runtime_error("the stand-in did not start: " + Line);
    }
    // Set only after a successful start, so a failed Restart keeps the former ports for another
    // try.
    FHttpPort = TookHttp;
    FIpcPort = TookIpc;
}

// SIGKILL also ends a frozen process, so no Thaw is needed first.
void TStandIn::Kill()
{
    if (FPid <= 0)
        return;
    kill(FPid, SIGKILL);
    Reap();
}

// The old process must be gone before Launch, since the new one asks for the same ports. The key
// file written by the constructor is used again.
bool TStandIn::Restart()
{
    Stop();
    try {
        Launch(FHttpPort, FIpcPort);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

// Blocks until the child has ended, so the caller must have sent it a signal that ends it.
void TStandIn::Reap()
{
    int Status = 0;
    while (waitpid(FPid, &Status, 0) < 0 && errno == EINTR) {
    }
    FPid = -1;
    close(std::exchange(FOut, -1));
}

TStandIn::~TStandIn()
{
    Stop();
}

std::string TStandIn::Base() const
{
    return std::string(FTls ? "https" : "http") + "://127.0.0.1:" + std::to_string(FHttpPort);
}

// Only a failed transfer raises std::runtime_error. The HTTP status is not looked at, and a reply
// that is not JSON raises the parser's own exception.
nlohmann::json TStandIn::Control(std::string_view Verb, std::string_view Path, std::string_view Body)
{
    CURL* H = curl_easy_init();
    std::string Url = Base() + std::string(Path);
    std::string Reply;
    std::string Data(Body);
    std::string Method(Verb);
    curl_easy_setopt(H, CURLOPT_URL, Url.c_str());
    curl_easy_setopt(H, CURLOPT_PROXY, "");
    curl_easy_setopt(H, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(H, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(H, CURLOPT_CUSTOMREQUEST, Method.c_str());
    if (Method == "POST") {
        // libcurl does not copy this buffer, so Data must outlive curl_easy_perform.
        curl_easy_setopt(H, CURLOPT_POSTFIELDS, Data.c_str());
        curl_easy_setopt(H, CURLOPT_POSTFIELDSIZE, static_cast<long>(Data.size()));
    }
    if (FTls) {
        // The control channel only: the stand-in's certificate is the test's own.
        curl_easy_setopt(H, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(H, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    curl_easy_setopt(H, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(H, CURLOPT_WRITEDATA, &Reply);
    CURLcode Rc = curl_easy_perform(H);
    curl_easy_cleanup(H);
    if (Rc != CURLE_OK)
        throw std::runtime_error(std::string("control request failed: ") + curl_easy_strerror(Rc));
    return nlohmann::json::parse(Reply);
}

void TStandIn::Reset()
{
    Control("POST", "/_control/reset");
    Control("DELETE", "/_control/log");
}

// A refused fault arrives as an ordinary reply with an "error" member, which is raised here so
// that a test does not run on without its fault.
void TStandIn::Inject(const nlohmann::json& Faults)
{
    nlohmann::json Reply = Control("POST", "/_control/faults", Faults.dump());
    if (Reply.contains("error"))
        throw std::runtime_error("fault refused: " + Reply["error"].get<std::string>());
}

nlohmann::json TStandIn::Log()
{
    return Control("GET", "/_control/log")["entries"];
}

namespace {

// Whether every thread of the process has stopped (or the process is gone).
bool AllThreadsStopped(pid_t Pid)
{
    // With the error_code overload, a process that is gone gives an empty listing instead of an
    // exception, and the answer is true.
    std::error_code Error;
    for (const auto& Task : std::filesystem::directory_iterator("/proc/" + std::to_string(Pid) + "/task", Error)) {
        std::ifstream Stat(Task.path() / "stat");
        std::string Line;
        std::getline(Stat, Line);
        // "tid (name) S ...": the name may hold ") ", the state follows the last.
        const std::size_t Close = Line.rfind(')');
        // In "41 (python3) S 1" the last ')' is at index 11 and the state at 13, which is Close +
        // 2.
        if (Close == std::string::npos || Close + 2 >= Line.size())
            continue; // the thread ended meanwhile
        // T is stopped, t stopped by a tracer, Z a zombie and X dead; a thread in another state
        // may still run.
        if (std::string_view("TtZX").find(Line[Close + 2]) == std::string_view::npos)
            return false;
    }
    return true;
}

} // namespace

// Waits until the threads have stopped, but gives up after 5000 checks a millisecond apart and
// returns all the same.
void TStandIn::Freeze()
{
    if (FPid <= 0)
        return;
    kill(FPid, SIGSTOP);
    // The stop reaches each thread of the stand-in in its own time: on a
    // busy machine one still running could answer a request sent meanwhile.
    for (int I = 0; I < 5000 && !AllThreadsStopped(FPid); ++I)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TStandIn::Thaw()
{
    // The test is essential: kill with -1, the value of FPid without a child, would signal every
    // process the user may signal.
    if (FPid > 0)
        kill(FPid, SIGCONT);
}

// Asks for a shutdown, waits up to about 100 * 50 ms = 5 seconds, then sends SIGTERM and waits
// without limit. Calling it again, or after Kill, does nothing.
void TStandIn::Stop()
{
    if (FPid <= 0)
        return;
    Thaw();  // a stopped process would neither answer nor end
    // A failed request does not matter here: the wait and the signal below end the process anyway.
    try {
        Control("POST", "/_control/shutdown");
    } catch (...) {
    }
    for (int I = 0; I < 100; ++I) {
        int Status = 0;
        if (waitpid(FPid, &Status, WNOHANG) == FPid) {
            FPid = -1;
            close(std::exchange(FOut, -1));
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(FPid, SIGTERM);
    Reap();
}

// Bits gathers input and gives off 6 at a time; older bits simply shift out at the top. "A" (0x41)
// gives 16, 'Q', and leaves 2 bits, which shifted left by 4 make 16 again; padding completes
// "QQ==".
std::string StandInBase64(std::string_view Bytes)
{
    static constexpr char Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string Out;
    std::uint32_t Bits = 0;
    int Count = 0;
    for (const unsigned char C : Bytes) {
        Bits = (Bits << 8) | C;
        Count += 8;
        while (Count >= 6) {
            Count -= 6;
            Out += Digits[(Bits >> Count) & 63];
        }
    }
    if (Count)
        Out += Digits[(Bits << (6 - Count)) & 63];
    while (Out.size() % 4)
        Out += '=';
    return Out;
}

// Cert and Key receive their paths even when the command fails. The paths are put in single quotes
// for the shell, so Folder may hold blanks but no single quote. The key is left without a pass
// phrase.
bool MakeTestCertificate(const std::string& Folder, std::string& Cert, std::string& Key)
{
    Cert = Folder + "/cert.pem";
    Key = Folder + "/key.pem";
    std::string Command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost "
                          "-addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '" +
                          Key + "' -out '" + Cert + "' >/dev/null 2>&1";
    return std::system(Command.c_str()) == 0;
}

// Headers are logged as [name, value] pairs and the first match wins. An absent header and an
// empty one both give "", which HasLoggedHeader tells apart.
std::string LoggedHeader(const nlohmann::json& Entry, std::string_view Name)
{
    if (!Entry.contains("headers") || !Entry["headers"].is_array())
        return {};
    for (const auto& Pair : Entry["headers"])
        if (IEquals(Pair[0].get<std::string>(), Name))
            return Pair[1].get<std::string>();
    return {};
}

bool HasLoggedHeader(const nlohmann::json& Entry, std::string_view Name)
{
    // Checked first because operator[] on a const json must not be given a missing key.
    if (!Entry.contains("headers") || !Entry["headers"].is_array())
        return false;
    for (const auto& Pair : Entry["headers"])
        if (IEquals(Pair[0].get<std::string>(), Name))
            return true;
    return false;
}
