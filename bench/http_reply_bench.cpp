// One large reply (200 MB of XML text by default) posted for and read
// whole on loopback, through THttpClient as the program reads a call's
// reply (PostHTTP's text form, and its stream form into a memory stream),
// and through a bare libcurl easy handle appending to one string, which
// keeps room for the length the reply announces. Each read runs in a
// process of its own, forked for it: the figure is how far that process's
// peak resident memory rose above what it held before (Linux's VmHWM,
// reset through /proc/self/clear_refs), and the read's time. The reply comes
// with its length announced, then chunked without one. Three runs of each,
// alternated; the lowest peak and the best time count. Prints both and the
// ratios, and "result" lines for bench/run.
//
// Usage: http_reply_bench [megabytes]   (default 200)

#include "httptools.h"
#include "proxyconf.h"

#include "idhttp.h"
#include "streams.h"
#include "units.h"

#include "benchcount.h"
#include "benchserver.h"

#include <curl/curl.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace {

// One field of /proc/self/status in kilobytes ("VmRSS", "VmHWM"); -1 when
// the system does not say.
std::int64_t StatusKilobytes(const std::string& Field)
{
    std::ifstream Status("/proc/self/status");
    std::string Line;
    while (std::getline(Status, Line))
        if (Line.rfind(Field + ":", 0) == 0)
            return std::atoll(Line.c_str() + Field.size() + 1);
    return -1;
}

struct TRun
{
    double PeakMB = -1;
    double Ms = -1;
    bool Whole = false; // the whole reply arrived
};

// Work in a forked process: its peak memory growth and time; its
// instructions counted for Side of the current case.
TRun InChild(const std::function<std::size_t()>& Work, std::size_t Expected, const char* Side)
{
    int Pipe[2];
    if (pipe(Pipe) != 0)
        return {};
    const pid_t Child = fork();
    if (Child == 0) {
        close(Pipe[0]);
        const std::int64_t Before = StatusKilobytes("VmRSS");
        std::ofstream("/proc/self/clear_refs") << "5" << std::flush;
        const auto Start = std::chrono::steady_clock::now();
        std::size_t Size = 0;
        try {
            benchcount::Count(benchcount::CurrentCase(), Side, [&] { Size = Work(); });
        } catch (...) {
        }
        TRun Run;
        Run.Ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
        Run.PeakMB = static_cast<double>(StatusKilobytes("VmHWM") - Before) / 1024.0;
        Run.Whole = Size == Expected;
        const bool Sent = write(Pipe[1], &Run, sizeof Run) == static_cast<ssize_t>(sizeof Run);
        _exit(Sent ? 0 : 1);
    }
    close(Pipe[1]);
    TRun Run;
    if (read(Pipe[0], &Run, sizeof Run) != static_cast<ssize_t>(sizeof Run))
        Run = {};
    close(Pipe[0]);
    waitpid(Child, nullptr, 0);
    return Run;
}

// What libcurl's write callback appends to.
struct TCurlSink
{
    CURL* Easy = nullptr;
    std::string Reply;
};

size_t Append(char* Data, size_t Size, size_t Count, void* User)
{
    auto* Sink = static_cast<TCurlSink*>(User);
    // Room for the length the reply announces, as a careful driver keeps.
    if (Sink->Reply.empty()) {
        curl_off_t Length = -1;
        if (curl_easy_getinfo(Sink->Easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &Length) == CURLE_OK && Length > 0)
            Sink->Reply.reserve(static_cast<std::size_t>(Length));
    }
    Sink->Reply.append(Data, Size * Count);
    return Size * Count;
}

std::size_t ReadWithLibcurl(const std::string& Url)
{
    TCurlSink Sink;
    Sink.Easy = curl_easy_init();
    curl_slist* Headers = curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8");
    Headers = curl_slist_append(Headers, "Expect:");
    curl_easy_setopt(Sink.Easy, CURLOPT_URL, Url.c_str());
    curl_easy_setopt(Sink.Easy, CURLOPT_PROXY, "");
    curl_easy_setopt(Sink.Easy, CURLOPT_HTTPHEADER, Headers);
    curl_easy_setopt(Sink.Easy, CURLOPT_POSTFIELDS, "{}");
    curl_easy_setopt(Sink.Easy, CURLOPT_WRITEFUNCTION, &Append);
    curl_easy_setopt(Sink.Easy, CURLOPT_WRITEDATA, &Sink);
    const CURLcode Result = curl_easy_perform(Sink.Easy);
    curl_slist_free_all(Headers);
    curl_easy_cleanup(Sink.Easy);
    return Result == CURLE_OK ? Sink.Reply.size() : 0;
}

std::size_t ReadAsText(const std::string& Url)
{
    THttpClient Client(nullptr);
    Client.OnLogEvent = nullptr;
    Client.Request().ContentType = "application/json; charset=utf-8";
    TStringStream Source("{}");
    return Client.PostHTTP("xmlHTTPRequest", Url, "", &Source).size();
}

std::size_t ReadIntoStream(const std::string& Url)
{
    THttpClient Client(nullptr);
    Client.OnLogEvent = nullptr;
    Client.Request().ContentType = "application/json; charset=utf-8";
    TStringStream Source("{}");
    TMemoryStream Reply;
    return Client.PostHTTP("ipcRCP", Url, "", &Source, &Reply) ? static_cast<std::size_t>(Reply.Size()) : 0;
}

// A body of XML text of that many bytes.
std::string XmlBody(std::size_t Bytes)
{
    const std::string Value = "<value><i4>7</i4></value>\n";
    std::string Body = "<a>";
    Body.reserve(Bytes);
    while (Body.size() + Value.size() + 4 <= Bytes)
        Body += Value;
    Body.append(Bytes - Body.size() - 4, ' ');
    return Body + "</a>";
}

std::string Chunked(const std::string& Body)
{
    constexpr std::size_t ChunkBytes = 64 * 1024;
    std::string Chunks;
    Chunks.reserve(Body.size() + Body.size() / ChunkBytes * 12 + 16);
    for (std::size_t At = 0; At < Body.size(); At += ChunkBytes) {
        const std::size_t Part = std::min(ChunkBytes, Body.size() - At);
        char Size[16];
        std::snprintf(Size, sizeof Size, "%zx\r\n", Part);
        Chunks += Size;
        Chunks.append(Body, At, Part);
        Chunks += "\r\n";
    }
    return Chunks + "0\r\n\r\n";
}

} // namespace

int main(int argc, char** argv)
{
    const std::size_t Megabytes = argc > 1 ? static_cast<std::size_t>(std::atoi(argv[1])) : 200;
    const std::size_t Bytes = Megabytes * 1000 * 1000;
    TUnitsScope Units({&UnitNet, &UnitProxyConf, &UnitHttpTools});
    constexpr int Runs = 3;
    std::printf("a reply of %zu MB read whole: peak memory growth and time of a process doing nothing else\n",
                Megabytes);
    bool AllWhole = true;
    for (const bool Announced : {true, false}) {
        std::string Body = XmlBody(Bytes);
        const std::string Head = std::string("HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\n") +
                                 (Announced ? "Content-Length: " + std::to_string(Body.size()) + "\r\n"
                                            : std::string("Transfer-Encoding: chunked\r\n")) +
                                 "\r\n";
        const std::string Sent = Announced ? std::move(Body) : Chunked(Body);
        Body = std::string();
        benchdocs::TLoopbackServer Server(Head, Sent, /*CloseAfterReply=*/true);
        const std::string Url = "http://127.0.0.1:" + std::to_string(Server.Port()) + "/app/server/rpc.vexa/xmlrpc/x";
        struct TRoad
        {
            const char* Name;
            const char* Side;
            std::function<std::size_t()> Read;
            TRun Best;
        };
        TRoad Roads[] = {{"libcurl", "libcurl into a string", [&] { return ReadWithLibcurl(Url); }, {}},
                         {"THttpClient text", "ours", [&] { return ReadAsText(Url); }, {}},
                         {"THttpClient stream", "ours", [&] { return ReadIntoStream(Url); }, {}}};
        const char* Kind = Announced ? "announced" : "chunked";
        const auto CaseOf = [&](const TRoad& Road) {
            return "HTTP reply " + std::to_string(Megabytes) + " MB " + Kind + ", " + Road.Name;
        };
        for (int R = 0; R < Runs; ++R)
            for (TRoad& Road : Roads) {
                // libcurl's instructions count for both of our roads.
                benchcount::CurrentCase() =
                    &Road == &Roads[0] ? CaseOf(Roads[1]) + "\t" + CaseOf(Roads[2]) : CaseOf(Road);
                const TRun Run = InChild(Road.Read, Bytes, Road.Side);
                AllWhole = AllWhole && Run.Whole;
                if (Road.Best.PeakMB < 0 || Run.PeakMB < Road.Best.PeakMB)
                    Road.Best.PeakMB = Run.PeakMB;
                if (Road.Best.Ms < 0 || Run.Ms < Road.Best.Ms)
                    Road.Best.Ms = Run.Ms;
            }
        const TRun& Curl = Roads[0].Best;
        for (const TRoad& Road : Roads)
            std::printf("  %-9s %-20s peak %8.1f MB  %8.1f ms\n", Kind, Road.Name, Road.Best.PeakMB, Road.Best.Ms);
        for (int I = 1; I < 3; ++I) {
            const TRun& Ours = Roads[I].Best;
            std::printf("  %-9s %-20s ratio peak %.2f, time %.2f\n", Kind, Roads[I].Name, Ours.PeakMB / Curl.PeakMB,
                        Ours.Ms / Curl.Ms);
            std::printf("result\t%s\t%.3f\t%.3f\tlibcurl into a string\n", CaseOf(Roads[I]).c_str(), Ours.Ms, Curl.Ms);
            std::printf("result\tHTTP reply %zu MB %s, %s, peak\t%.1f\t%.1f\tlibcurl into a string\tMB\n", Megabytes,
                        Kind, Roads[I].Name, Ours.PeakMB, Curl.PeakMB);
        }
    }
    if (!AllWhole) {
        std::fprintf(stderr, "a read did not get the whole reply\n");
        return 1;
    }
    return 0;
}
