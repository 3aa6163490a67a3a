// 20,000 small POSTs over one kept-alive connection to an in-process
// responder, through THttpClient and through a bare libcurl easy handle
// sending the same request (the client's fixed headers), in one run, in
// alternating rounds (the best round of each counts). Prints both times and
// the ratio THttpClient over libcurl (1.0: as fast), the calling thread's
// CPU time of each side and its ratio (steadier than the elapsed time on a
// busy machine; the responder's work is no part of it), and a "result" line
// for bench/run. A few hundred posts take a few milliseconds, and their
// ratio swings with the machine's load; 20,000 take about half a second.
// No log handler is attached to the client, so its lines cost what an idle
// collector costs.
//
// Usage: http_post_bench [posts]   (default 20000)

#include "httptools.h"
#include "proxyconf.h"

#include "idhttp.h"
#include "streams.h"
#include "units.h"

#include "benchcount.h"
#include "benchserver.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include <sys/resource.h>

namespace {

constexpr std::string_view Body = "{\"sessionid\":\"1-ABCDEF\",\"count\":10}";
constexpr std::string_view Reply = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\n"
                                   "Content-Length: 22\r\n\r\n<result status=\"0\"/>\r\n";

size_t Discard(char*, size_t Size, size_t Count, void* User)
{
    static_cast<std::string*>(User)->append(Size * Count, ' ');
    return Size * Count;
}

// The calling thread's CPU time, user and system, in seconds.
double ThreadCpu()
{
    rusage U{};
    getrusage(RUSAGE_THREAD, &U);
    return static_cast<double>(U.ru_utime.tv_sec + U.ru_stime.tv_sec) +
           static_cast<double>(U.ru_utime.tv_usec + U.ru_stime.tv_usec) / 1e6;
}

double Seconds(std::chrono::steady_clock::duration D)
{
    return std::chrono::duration<double>(D).count();
}

} // namespace

int main(int argc, char** argv)
{
    int Posts = argc > 1 ? std::atoi(argv[1]) : 20000;
    TUnitsScope Units({&UnitNet, &UnitProxyConf, &UnitHttpTools});
    benchdocs::TLoopbackServer Responder(std::string(Reply), {}, /*CloseAfterReply=*/false);
    std::string Url = "http://127.0.0.1:" + std::to_string(Responder.Port()) + "/app/server/rpc.vexa/rest/trace.refreshtrace";

    THttpClient Client(nullptr);
    Client.OnLogEvent = nullptr;
    Client.Request().ContentType = "application/json; charset=utf-8";

    // Bare libcurl: one easy handle sending the same headers as the client.
    CURL* H = curl_easy_init();
    curl_slist* Headers = nullptr;
    for (const auto& [Name, Value] :
         {std::pair<const char*, const std::string&>{"User-Agent", Client.Request().UserAgent},
          {"Accept", Client.Request().Accept},
          {"Accept-Language", Client.Request().AcceptLanguage},
          {"Accept-Charset", Client.Request().AcceptCharset},
          {"Content-Type", Client.Request().ContentType}})
        Headers = curl_slist_append(Headers, (std::string(Name) + ": " + Value).c_str());
    Headers = curl_slist_append(Headers, "Expect:");
    std::string Sink;
    curl_easy_setopt(H, CURLOPT_URL, Url.c_str());
    curl_easy_setopt(H, CURLOPT_PROXY, "");
    curl_easy_setopt(H, CURLOPT_HTTPHEADER, Headers);
    curl_easy_setopt(H, CURLOPT_POSTFIELDS, Body.data());
    curl_easy_setopt(H, CURLOPT_POSTFIELDSIZE, static_cast<long>(Body.size()));
    curl_easy_setopt(H, CURLOPT_WRITEFUNCTION, &Discard);
    curl_easy_setopt(H, CURLOPT_WRITEDATA, &Sink);

    TMemoryStream Source;
    Source.Write(Body.data(), Body.size());

    // Connections are opened outside the measure; the two take turns in
    // rounds and the best round of each counts, so a busy machine weighs on
    // both alike.
    curl_easy_perform(H);
    Source.SetPosition(0);
    Client.PostHTTP("xmlHTTPRequest", Url, "", &Source);
    constexpr int Rounds = 5;
    const int PerRound = Posts / Rounds;
    const std::string Case = "HTTP POST, " + std::to_string(Posts) + " small posts on one connection";
    double Curl = 1e9, Ours = 1e9, CurlCpu = 1e9, OursCpu = 1e9;
    for (int R = 0; R < Rounds; ++R) {
        double C0 = ThreadCpu();
        auto Start = std::chrono::steady_clock::now();
        bool Failed = false;
        benchcount::Count(Case, "libcurl easy handle", [&] {
            for (int I = 0; I < PerRound && !Failed; ++I) {
                Sink.clear();
                Failed = curl_easy_perform(H) != CURLE_OK;
            }
        });
        if (Failed) {
            std::fprintf(stderr, "libcurl failed\n");
            return 1;
        }
        Curl = std::min(Curl, Seconds(std::chrono::steady_clock::now() - Start) * Rounds);
        CurlCpu = std::min(CurlCpu, (ThreadCpu() - C0) * Rounds);
        C0 = ThreadCpu();
        Start = std::chrono::steady_clock::now();
        benchcount::Count(Case, "ours", [&] {
            for (int I = 0; I < PerRound; ++I) {
                Source.SetPosition(0);
                Client.PostHTTP("xmlHTTPRequest", Url, "", &Source);
            }
        });
        Ours = std::min(Ours, Seconds(std::chrono::steady_clock::now() - Start) * Rounds);
        OursCpu = std::min(OursCpu, (ThreadCpu() - C0) * Rounds);
    }
    curl_slist_free_all(Headers);
    curl_easy_cleanup(H);

    std::printf("%d POSTs over one connection\n", Posts);
    std::printf("  libcurl easy handle: %8.3f s  (%6.1f us/post)\n", Curl, 1e6 * Curl / Posts);
    std::printf("  THttpClient:         %8.3f s  (%6.1f us/post)\n", Ours, 1e6 * Ours / Posts);
    std::printf("  connections opened: %d\n", Responder.Connections());
    std::printf("  ratio THttpClient / libcurl: %.2f\n", Ours / Curl);
    std::printf("  CPU time of the calling thread: libcurl %.3f s, THttpClient %.3f s, ratio %.2f\n", CurlCpu, OursCpu,
                OursCpu / CurlCpu);
    std::printf("result\t%s\t%.3f\t%.3f\tlibcurl easy handle\n", Case.c_str(), Ours * 1000, Curl * 1000);
    return 0;
}
