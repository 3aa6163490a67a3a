#include "fuzzutil.h"

#include "uzlib.h"

#include "streams.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <system_error>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Constant-initialised, filled on first use, removed at exit.
char GlbFuzzFolder[256] = {};

void RemoveFuzzFolder()
{
    std::error_code Ignored;
    std::filesystem::remove_all(GlbFuzzFolder, Ignored);
}

std::string FuzzFolder()
{
    if (GlbFuzzFolder[0] == '\0') {
        const char* Tmp = std::getenv("TMPDIR");
        std::snprintf(GlbFuzzFolder, sizeof GlbFuzzFolder, "%s/moniteur-fuzz-XXXXXX", Tmp && *Tmp ? Tmp : "/tmp");
        if (!mkdtemp(GlbFuzzFolder))
            std::abort();
        std::atexit(&RemoveFuzzFolder);
    }
    return GlbFuzzFolder;
}

void WriteWhole(const std::string& Name, std::string_view Bytes, mode_t Mode)
{
    const int Fd = open(Name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, Mode);
    if (Fd < 0)
        std::abort();
    std::size_t Done = 0;
    while (Done < Bytes.size()) {
        const ssize_t N = write(Fd, Bytes.data() + Done, Bytes.size() - Done);
        if (N <= 0)
            std::abort();
        Done += static_cast<std::size_t>(N);
    }
    close(Fd);
}

} // namespace

void FuzzStartUnits(std::initializer_list<const TUnit*> Units)
{
    StartUnits(Units);
    // Whatever road a target's input takes to a decompression (a stored
    // document, a base64 text, a reply), a bomb is refused at a bound well
    // within the fuzzer's memory limits, and the refusal itself is walked.
    SetInflateBound(FuzzInflateBound);
}

int FuzzChoice(std::string_view& Rest, int Count)
{
    if (Rest.empty())
        return 0;
    const int Choice = static_cast<unsigned char>(Rest.front()) % Count;
    Rest.remove_prefix(1);
    return Choice;
}

void FuzzFill(TMemoryStream& Stream, std::string_view Bytes)
{
    Stream.SetSize(0);
    Stream.WriteBuffer(Bytes.data(), Bytes.size());
    Stream.SetPosition(0);
}

std::string FuzzFile(std::string_view Bytes, std::string_view Extension)
{
    const std::string Name = FuzzFolder() + "/input" + std::string(Extension);
    WriteWhole(Name, Bytes, 0600);
    return Name;
}

std::string FuzzKeyFile(std::string_view Name, std::string_view Text)
{
    const std::string Path = FuzzFolder() + "/" + std::string(Name);
    WriteWhole(Path, Text, 0600);
    chmod(Path.c_str(), 0600);
    return Path;
}

// The font configuration library keeps its caches until the process ends;
// LeakSanitizer reports them at exit in every target that draws text.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace {

std::mutex AnswerLock;
std::string* Answer = nullptr;  // what the next connection is answered

// Interrupted calls go on: libFuzzer's alarm (its time-out watch) comes
// as a signal without SA_RESTART, so that any call may end with EINTR.
int AcceptAgain(int Listener)
{
    for (;;) {
        const int C = accept(Listener, nullptr, nullptr);
        if (C >= 0 || (errno != EINTR && errno != ECONNABORTED))
            return C;
    }
}

void SendAll(int C, std::string_view Text)
{
    while (!Text.empty()) {
        const ssize_t N = send(C, Text.data(), Text.size(), MSG_NOSIGNAL);
        if (N < 0 && errno == EINTR)
            continue;
        if (N <= 0)
            return;
        Text.remove_prefix(static_cast<std::size_t>(N));
    }
}

void ServeAnswers(int Listener, bool (*Whole)(std::string_view))
{
    for (;;) {
        const int C = AcceptAgain(Listener);
        if (C < 0)
            return;
        timeval T{2, 0};
        setsockopt(C, SOL_SOCKET, SO_RCVTIMEO, &T, sizeof T);
        std::string Request;
        char Buf[4096];
        while (!Whole(Request)) {
            const ssize_t N = recv(C, Buf, sizeof Buf, 0);
            if (N < 0 && errno == EINTR)
                continue;
            if (N <= 0)
                break;
            Request.append(Buf, static_cast<std::size_t>(N));
        }
        std::string Text;
        {
            std::scoped_lock Guard(AnswerLock);
            Text = *Answer;
        }
        SendAll(C, Text);
        close(C);
    }
}

} // namespace

int FuzzServeAnswers(bool (*Whole)(std::string_view Request))
{
    Answer = new std::string;
    const int Listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(Listener, reinterpret_cast<sockaddr*>(&A), sizeof A);
    listen(Listener, 16);
    socklen_t Len = sizeof A;
    getsockname(Listener, reinterpret_cast<sockaddr*>(&A), &Len);
    std::thread(ServeAnswers, Listener, Whole).detach();
    return ntohs(A.sin_port);
}

void FuzzSetAnswer(std::string_view Text)
{
    std::scoped_lock Guard(AnswerLock);
    Answer->assign(Text);
}
