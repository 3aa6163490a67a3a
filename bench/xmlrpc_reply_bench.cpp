// An XML-RPC reply of 2 million values ("<value><i4>7</i4></value>" in one
// array, about 50 MB) served on loopback and read as the console reads it:
// posted through THttpClient, then parsed into a TXmlRpcResult with the
// reply budget. Prints the peak growth of the process's resident memory over
// the body's size (goal: at most 8), and the time of the parse and free
// against libxml2 parsing and freeing the same body (goal: at most 1.5),
// with "result" lines for bench/run (the memory one in its own unit). Each
// side runs in a child process of its own, so that each starts from a fresh
// heap and its peak is its own; the parse is timed as the best of three
// children.
//
// Usage: xmlrpc_reply_bench [values]   (default 2000000)

#include "httptools.h"
#include "proxyconf.h"
#include "xmlrpcprs.h"

#include "xmldocstore.h"

#include "idhttp.h"
#include "replybudget.h"
#include "streams.h"
#include "units.h"

#include "benchdocs.h"
#include "benchcount.h"
#include "benchserver.h"

#include <libxml/parser.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

constexpr std::string_view Head = "<?xml version=\"1.0\"?>\n<methodResponse><params><param><value><array><data>";
constexpr std::string_view Value = "<value><i4>7</i4></value>";
constexpr std::string_view Tail = "</data></array></value></param></params></methodResponse>\n";

std::string Reply(long Values)
{
    std::string S;
    S.reserve(Head.size() + Value.size() * static_cast<std::size_t>(Values) + Tail.size());
    S += Head;
    for (long I = 0; I < Values; ++I)
        S += Value;
    S += Tail;
    return S;
}

// One field of /proc/self/status in kilobytes ("VmRSS", "VmHWM").
long StatusKilobytes(const char* Field)
{
    std::ifstream Status("/proc/self/status");
    std::string Line;
    const std::size_t Length = std::strlen(Field);
    while (std::getline(Status, Line))
        if (Line.compare(0, Length, Field) == 0 && Line.size() > Length && Line[Length] == ':')
            return std::atol(Line.c_str() + Length + 1);
    return 0;
}

// Starts the peak of resident memory again from the present.
void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct TMeasure
{
    double Seconds = 0;       // the parse and free
    long GrowthKilobytes = 0; // peak resident growth over the run
    long Values = 0;          // what the reader saw, to check it read all
};

double Since(std::chrono::steady_clock::time_point Start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

std::string ParseCase(long Count) { return "XML-RPC reply, " + std::to_string(Count) + " values: parse and free"; }

// The console's road: the post, the reply text, the document.
TMeasure Ours(long Count)
{
    TUnitsScope Units({&UnitNet, &UnitProxyConf, &UnitHttpTools});
    // Two million values take about 1.1 GB as nodes, past the default budget.
    SetReplyMemoryBudget(std::int64_t(8) << 30);
    const std::string Body = Reply(Count);
    benchdocs::TLoopbackServer Server("HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
                                          std::to_string(Body.size()) + "\r\nConnection: close\r\n\r\n",
                                      Body, /*CloseAfterReply=*/true);
    const std::string Url = "http://127.0.0.1:" + std::to_string(Server.Port()) + "/app/server/rpc.vexa/xmlrpc/m";
    TMeasure M;
    ResetPeak();
    const long Before = StatusKilobytes("VmRSS");
    {
        THttpClient Client(nullptr);
        Client.OnLogEvent = nullptr;
        Client.Request().ContentType = "application/json; charset=utf-8";
        TMemoryStream Source;
        Source.Write("{}", 2);
        Source.SetPosition(0);
        auto Result = std::make_unique<TXmlRpcResult>(nullptr);
        // Instructions from the parse to the free, the values' count between.
        benchcount::TSide Counted;
        {
            const std::string Text = Client.PostHTTP("xmlHTTPRequest", Url, "", &Source);
            Counted.Start(ParseCase(Count), "ours");
            const auto Start = std::chrono::steady_clock::now();
            LoadReplyFromString(*Result, Text);
            M.Seconds = Since(Start);
        }
        if (!Result->IsError())
            if (auto* Array = dynamic_cast<TxmlRpcArray*>(Result->Params()->GetValue(0)))
                M.Values = Array->ValueCount();
        const auto Start = std::chrono::steady_clock::now();
        Result.reset();
        M.Seconds += Since(Start);
        Counted.End();
    }
    M.GrowthKilobytes = StatusKilobytes("VmHWM") - Before;
    return M;
}

TMeasure Libxml2(long Count)
{
    const std::string Body = Reply(Count);
    TMeasure M;
    ResetPeak();
    const long Before = StatusKilobytes("VmRSS");
    const auto Start = std::chrono::steady_clock::now();
    benchcount::Count(ParseCase(Count), "libxml2 xmlReadMemory", [&] {
        xmlDocPtr Doc = xmlReadMemory(Body.data(), static_cast<int>(Body.size()), "reply.xml", nullptr,
                                      XML_PARSE_NONET | XML_PARSE_HUGE);
        if (Doc)
            M.Values = Count;
        xmlFreeDoc(Doc);
    });
    M.Seconds = Since(Start);
    M.GrowthKilobytes = StatusKilobytes("VmHWM") - Before;
    return M;
}

} // namespace

int main(int argc, char** argv)
{
    const long Count = argc > 1 ? std::atol(argv[1]) : 2'000'000;
    const double BodyKilobytes =
        static_cast<double>(Head.size() + Value.size() * static_cast<std::size_t>(Count) + Tail.size()) / 1024;

    TMeasure Our{1e9, 0, 0}, Peer{1e9, 0, 0};
    for (int Run = 0; Run < 3; ++Run) {
        const TMeasure O = benchdocs::InChildProcess<TMeasure>([&] { return Ours(Count); }, "our reply reader");
        const TMeasure P = benchdocs::InChildProcess<TMeasure>([&] { return Libxml2(Count); }, "libxml2");
        if (O.Values != Count || P.Values != Count) {
            std::fprintf(stderr, "a reader did not read the %ld values (ours %ld, libxml2 %ld)\n", Count, O.Values,
                         P.Values);
            return 1;
        }
        Our.Seconds = std::min(Our.Seconds, O.Seconds);
        Our.GrowthKilobytes = std::max(Our.GrowthKilobytes, O.GrowthKilobytes);
        Peer.Seconds = std::min(Peer.Seconds, P.Seconds);
        Peer.GrowthKilobytes = std::max(Peer.GrowthKilobytes, P.GrowthKilobytes);
    }

    std::printf("XML-RPC reply of %ld values, %.1f MB, served on loopback\n", Count, BodyKilobytes / 1024);
    std::printf("  peak memory growth over the body: ours %.2f (transfer, text and document), libxml2 %.2f (its tree)\n",
                static_cast<double>(Our.GrowthKilobytes) / BodyKilobytes,
                static_cast<double>(Peer.GrowthKilobytes) / BodyKilobytes);
    std::printf("  parse and free: ours %.3f s, libxml2 %.3f s, ratio %.2f\n", Our.Seconds, Peer.Seconds,
                Our.Seconds / Peer.Seconds);
    std::printf("result\t%s\t%.3f\t%.3f\tlibxml2 xmlReadMemory\n", ParseCase(Count).c_str(), Our.Seconds * 1000,
                Peer.Seconds * 1000);
    // Not a time: the peak growth over the body's size, against the goal.
    std::printf("result\tXML-RPC reply, %ld values: peak memory\t%.2f\t8\tgoal, at most\tx body\n", Count,
                static_cast<double>(Our.GrowthKilobytes) / BodyKilobytes);
    return 0;
}
