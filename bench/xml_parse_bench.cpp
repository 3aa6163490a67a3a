// Parses two generated documents (a 20 MB trace reply and an XMark-style
// auction site) with this parser, libxml2 (DOM) and pugixml, each in a fresh
// child process so that every parser pays for its own fresh memory, and
// prints time, peak memory and the ratios of this parser's figures to each
// row's (below 1: this parser does better). Then writes each document, loaded
// once, back to memory with this writer (a save in the document's own
// encoding) and with libxml2's xmlDocDumpMemory. Last, removes every child of
// a 200,000-child element one by one with each library, first to last and
// from the middle out (every other child, then the rest).
//
// Usage: xml_parse_bench [megabytes] [runs] [parser]   (defaults: 20, 3, all;
// the parser "write" runs the writers alone)

#include "benchcount.h"
#include "benchdocs.h"

#include "xmldocstore.h"
#include "xmldocument.h"
#include "xmlprs.h"

#include "fmtsettings.h"
#include "streams.h"
#include "units.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <pugixml.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using benchdocs::PeakKilobytes;
using benchdocs::TraceReply;
using benchdocs::XMarkSite;

std::string GeneratedDocument(const std::string& Kind, std::size_t Bytes)
{
    return Kind == "trace" ? TraceReply(Bytes) : XMarkSite(Bytes);
}

// One parse: builds the tree, frees it; answers the element count so the
// work cannot be optimised away.
using TParse = long (*)(const std::string& Text);

long ParseMoniteur(const std::string& Text)
{
    TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
    TxmlParser Parser(Doc.get());
    Parser.ParseString(Text);
    return Doc->Count() ? Doc->Items(0)->Count() : 0;
}

long ParseLibxml2(const std::string& Text)
{
    xmlDocPtr Doc = xmlReadMemory(Text.data(), static_cast<int>(Text.size()), "bench.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_HUGE);
    if (!Doc)
        return -1;
    long N = static_cast<long>(xmlChildElementCount(xmlDocGetRootElement(Doc)));
    xmlFreeDoc(Doc);
    return N;
}

long ParsePugixml(const std::string& Text)
{
    pugi::xml_document Doc;
    if (!Doc.load_buffer(Text.data(), Text.size()))
        return -1;
    long N = 0;
    for (pugi::xml_node C = Doc.document_element().first_child(); C; C = C.next_sibling())
        ++N;
    return N;
}

// The side a parser is in the result lines.
const char* SideOf(TParse Parse)
{
    return Parse == &ParseMoniteur ? "ours" : Parse == &ParseLibxml2 ? "libxml2" : "pugixml";
}

struct TResult
{
    double FirstMs = 0, MeanMs = 0;
    long PeakKb = 0;
};

// Runs the parser in a child process: input made there, then Runs parses.
TResult Measure(TParse Parse, const std::string& Kind, std::size_t Bytes, int Runs)
{
    return benchdocs::InChildProcess<TResult>(
        [&] {
            StartUnits({&UnitSysUtils});
            const std::string Text = GeneratedDocument(Kind, Bytes);
            const long Base = PeakKilobytes();
            TResult R;
            double Total = 0;
            for (int I = 0; I < Runs; ++I) {
                const auto Start = std::chrono::steady_clock::now();
                long Parsed = 0;
                benchcount::Count(benchcount::CurrentCase(), SideOf(Parse), [&] { Parsed = Parse(Text); });
                if (Parsed < 0)
                    std::_Exit(2);
                const double Ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
                if (I == 0)
                    R.FirstMs = Ms;
                Total += Ms;
            }
            R.MeanMs = Total / Runs;
            R.PeakKb = PeakKilobytes() - Base;
            return R;
        },
        "a parse");
}

// ---- writing

struct TWriteResult
{
    double MeanMs = 0;
    long Bytes = 0;
};

template <class TFn>
double Timed(TFn Fn)
{
    const auto Start = std::chrono::steady_clock::now();
    Fn();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
}

// The document as a load leaves it (no format options: one line, as libxml2
// writes a tree read without its blank text), saved Runs times.
TWriteResult WriteMoniteur(const std::string& Text, int Runs)
{
    TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
    LoadfromString(*Doc, Text);
    TWriteResult R;
    double Total = 0;
    for (int I = 0; I < Runs; ++I) {
        TMemoryStream Out;
        Total += Timed([&] {
            const benchcount::TSide Counted("ours");
            SaveToStream(*Doc, Out, nullptr);
        });
        R.Bytes = static_cast<long>(Out.Size());
    }
    R.MeanMs = Total / Runs;
    return R;
}

// Blank text is dropped, as this parser drops it, so that both trees hold
// the same nodes.
TWriteResult WriteLibxml2(const std::string& Text, int Runs)
{
    xmlDocPtr Doc = xmlReadMemory(Text.data(), static_cast<int>(Text.size()), "bench.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOBLANKS);
    if (!Doc)
        std::_Exit(2);
    TWriteResult R;
    double Total = 0;
    for (int I = 0; I < Runs; ++I) {
        xmlChar* Out = nullptr;
        int Size = 0;
        Total += Timed([&] {
            const benchcount::TSide Counted("libxml2");
            xmlDocDumpMemory(Doc, &Out, &Size);
        });
        xmlFree(Out);
        R.Bytes = Size;
    }
    xmlFreeDoc(Doc);
    R.MeanMs = Total / Runs;
    return R;
}

void MeasureWriting(std::size_t Bytes, int Runs)
{
    using TWrite = TWriteResult (*)(const std::string& Text, int Runs);
    for (const std::string Kind : {"trace", "xmark"}) {
        benchcount::CurrentCase() = "xml write, " + Kind + " document";
        const auto Measure = [&](TWrite Write) {
            return benchdocs::InChildProcess<TWriteResult>(
                [&] {
                    StartUnits({&UnitSysUtils});
                    return Write(GeneratedDocument(Kind, Bytes), Runs);
                },
                "a write");
        };
        const TWriteResult Own = Measure(&WriteMoniteur);
        const TWriteResult Peer = Measure(&WriteLibxml2);
        std::printf("writing the %s document to memory, %d writes per process\n", Kind.c_str(), Runs);
        std::printf("  %-9s %10s %10s\n", "writer", "mean ms", "output MB");
        std::printf("  %-9s %10.1f %10.1f\n", "moniteur", Own.MeanMs, static_cast<double>(Own.Bytes) / 1048576.0);
        std::printf("  %-9s %10.1f %10.1f\n", "libxml2", Peer.MeanMs, static_cast<double>(Peer.Bytes) / 1048576.0);
        std::printf("  ours/peer %.2f (this writer's time over libxml2's; below 1 is faster)\n",
                    Own.MeanMs / Peer.MeanMs);
        std::printf("result\txml write, %s document\t%.3f\t%.3f\tlibxml2\n", Kind.c_str(), Own.MeanMs, Peer.MeanMs);
    }
}

// ---- removal

constexpr int WideCount = 200000;

std::string WideDocument()
{
    std::string S = "<r>";
    for (int I = 0; I < WideCount; ++I)
        S += "<c n=\"" + std::to_string(I) + "\"/>";
    return S + "</r>";
}

// The order in which the children go: first to last, or every other child
// and then the rest.
std::vector<int> RemovalOrder(bool MiddleOut)
{
    std::vector<int> Order;
    Order.reserve(WideCount);
    if (!MiddleOut) {
        for (int I = 0; I < WideCount; ++I)
            Order.push_back(I);
        return Order;
    }
    for (int I = 1; I < WideCount; I += 2)
        Order.push_back(I);
    for (int I = 0; I < WideCount; I += 2)
        Order.push_back(I);
    return Order;
}

using TRemove = double (*)(const std::string& Text, const std::vector<int>& Order);

double RemoveMoniteur(const std::string& Text, const std::vector<int>& Order)
{
    TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
    TxmlParser(Doc.get()).ParseString(Text);
    TxmlItem* Root = Doc->Items(0);
    std::vector<TxmlItem*> Children;
    for (int I = 0; I < Root->Count(); ++I)
        Children.push_back(Root->Items(I));
    const double Ms = Timed([&] {
        for (int I : Order)
            Children[static_cast<std::size_t>(I)]->Free();
    });
    return Root->Count() == 0 ? Ms : -1;
}

double RemoveLibxml2(const std::string& Text, const std::vector<int>& Order)
{
    xmlDocPtr Doc = xmlReadMemory(Text.data(), static_cast<int>(Text.size()), "wide.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_HUGE);
    xmlNodePtr Root = xmlDocGetRootElement(Doc);
    std::vector<xmlNodePtr> Children;
    for (xmlNodePtr C = Root->children; C; C = C->next)
        Children.push_back(C);
    const double Ms = Timed([&] {
        for (int I : Order) {
            xmlUnlinkNode(Children[static_cast<std::size_t>(I)]);
            xmlFreeNode(Children[static_cast<std::size_t>(I)]);
        }
    });
    const bool Empty = Root->children == nullptr;
    xmlFreeDoc(Doc);
    return Empty ? Ms : -1;
}

double RemovePugixml(const std::string& Text, const std::vector<int>& Order)
{
    pugi::xml_document Doc;
    Doc.load_buffer(Text.data(), Text.size());
    pugi::xml_node Root = Doc.document_element();
    std::vector<pugi::xml_node> Children;
    for (pugi::xml_node C = Root.first_child(); C; C = C.next_sibling())
        Children.push_back(C);
    const double Ms = Timed([&] {
        for (int I : Order)
            Root.remove_child(Children[static_cast<std::size_t>(I)]);
    });
    return Root.first_child() ? -1 : Ms;
}

void MeasureRemoval()
{
    const std::string Text = WideDocument();
    struct
    {
        const char* Name;
        TRemove Remove;
    } const Libraries[] = {{"moniteur", &RemoveMoniteur}, {"libxml2", &RemoveLibxml2}, {"pugixml", &RemovePugixml}};
    for (const bool MiddleOut : {false, true}) {
        const std::vector<int> Order = RemovalOrder(MiddleOut);
        std::printf("removing the %d children of one element one by one, %s\n", WideCount,
                    MiddleOut ? "every other one, then the rest" : "first to last");
        std::printf("  %-9s %10s %12s\n", "library", "ms", "time ratio");
        double Own = 0;
        for (const auto& L : Libraries) {
            const double Ms = L.Remove(Text, Order);
            if (Ms < 0) {
                std::fprintf(stderr, "a removal left children\n");
                std::exit(1);
            }
            if (L.Remove == &RemoveMoniteur)
                Own = Ms;
            std::printf("  %-9s %10.1f %12.2f\n", L.Name, Ms, Own / std::max(Ms, 0.001));
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    const std::size_t Megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20;
    const int Runs = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string Only = argc > 3 ? argv[3] : "";
    const std::size_t Bytes = Megabytes * 1024 * 1024;
    struct
    {
        const char* Name;
        TParse Parse;
    } const Parsers[] = {{"moniteur", &ParseMoniteur}, {"libxml2", &ParseLibxml2}, {"pugixml", &ParsePugixml}};
    if (Only == "write") {
        MeasureWriting(Bytes, Runs);
        return 0;
    }
    for (const std::string Kind : {"trace", "xmark"}) {
        std::printf("%s document, %zu MB, %d parses per process\n", Kind.c_str(), Megabytes, Runs);
        std::printf("  %-9s %10s %10s %10s %12s %12s\n", "parser", "first ms", "mean ms", "peak MB", "time ratio",
                    "memory ratio");
        TResult Own;
        std::vector<std::pair<const char*, TResult>> Peers;
        benchcount::CurrentCase() = "xml parse, " + Kind + " document";
        for (const auto& P : Parsers) {
            if (!Only.empty() && Only != P.Name && P.Parse != &ParseMoniteur)
                continue;
            const TResult R = Measure(P.Parse, Kind, Bytes, Runs);
            if (P.Parse == &ParseMoniteur)
                Own = R;
            else
                Peers.emplace_back(P.Name, R);
            std::printf("  %-9s %10.1f %10.1f %10.1f %12.2f %12.2f\n", P.Name, R.FirstMs, R.MeanMs,
                        static_cast<double>(R.PeakKb) / 1024.0, Own.MeanMs / R.MeanMs,
                        static_cast<double>(Own.PeakKb) / static_cast<double>(R.PeakKb));
        }
        std::printf("  (ratios: this parser's figure over the row's; below 1 means this parser does better)\n");
        // One line a peer for bench/run.
        for (const auto& [Name, R] : Peers)
            std::printf("result\txml parse, %s document\t%.3f\t%.3f\t%s\n", Kind.c_str(), Own.MeanMs, R.MeanMs,
                        Name);
    }
    if (Only.empty()) {
        MeasureWriting(Bytes, Runs);
        StartUnits({&UnitSysUtils});
        MeasureRemoval();
    }
    return 0;
}
