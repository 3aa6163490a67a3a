// The summary a refusal's message gives of the page sent with it (its
// title, else its first line of text), against libxml2's HTML parser
// reading the same page and giving its title or text, on pages of 64 KiB
// (the window the summary reads): 65,000 "&" with no ";", 65,000 "&amp;"
// cut short, a page of tags, plain text, and a page whose title comes last.
// Each case runs many times; the best of five rounds counts.
//
// Usage: page_summary_bench [rounds per case]   (default 200)
// Prints a table, then one "result<TAB>case<TAB>ours ms<TAB>peer ms<TAB>peer"
// line a case for bench/run.

#include "benchcount.h"
#include "httpfailure_p.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

constexpr std::size_t PageBytes = 64 * 1024;

std::string Repeated(const std::string& Piece, std::size_t Bytes)
{
    std::string S;
    while (S.size() + Piece.size() <= Bytes)
        S += Piece;
    return S;
}

// The title's text, else the body's, as libxml2 reads the page.
std::size_t Libxml2Summary(const std::string& Page)
{
    htmlDocPtr Doc = htmlReadMemory(Page.data(), static_cast<int>(Page.size()), nullptr, "UTF-8",
                                    HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    std::size_t Size = 0;
    if (Doc) {
        if (xmlNodePtr Root = xmlDocGetRootElement(Doc)) {
            xmlChar* Text = xmlNodeGetContent(Root);
            Size = Text ? xmlStrlen(Text) : 0;
            xmlFree(Text);
        }
        xmlFreeDoc(Doc);
    }
    return Size;
}

double BestMs(const std::string& Case, const char* Side, int Rounds, const std::function<std::size_t()>& Work)
{
    double Best = 1e300;
    std::size_t Sink = 0;
    // Under callgrind one round is counted: libxml2 takes minutes there on
    // the page of ampersands.
    const int Runs = benchcount::Counting() ? 1 : 5;
    for (int Run = 0; Run < Runs; ++Run) {
        const auto Start = std::chrono::steady_clock::now();
        {
            const benchcount::TSide Counted(Case, Side);
            for (int I = 0; I < Rounds; ++I)
                Sink += Work();
        }
        Best =
            std::min(Best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count());
    }
    if (Sink == 1)
        std::printf(" ");
    return Best / Rounds;
}

} // namespace

int main(int argc, char** argv)
{
    const int Rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    xmlInitParser();
    const struct
    {
        const char* Name;
        std::string Page;
    } Cases[] = {
        {"65,000 & without ;", "<html><body>" + Repeated("&", PageBytes - 12)},
        {"&amp cut short", "<html><body>" + Repeated("&amp", PageBytes - 12)},
        {"tags", Repeated("<p><b>x</b></p>", PageBytes)},
        {"plain text", Repeated("Le service est indisponible. ", PageBytes)},
        {"title last", Repeated("<p>x</p>", PageBytes - 64) + "<title>Panne du service</title>"},
    };
    std::printf("%-24s %12s %12s %9s\n", "page (64 KiB)", "ours ms", "libxml2 ms", "ours/peer");
    for (const auto& C : Cases) {
        const std::string Case = std::string("page summary, ") + C.Name;
        const double Ours = BestMs(Case, "ours", Rounds, [&] { return PageSummary(C.Page, "text/html").size() + 1; });
        const double Peer = BestMs(Case, "libxml2", Rounds, [&] { return Libxml2Summary(C.Page) + 1; });
        std::printf("%-24s %12.4f %12.4f %9.3f\n", C.Name, Ours, Peer, Ours / Peer);
        std::printf("result\t%s\t%.4f\t%.4f\tlibxml2\n", Case.c_str(), Ours, Peer);
    }
    xmlCleanupParser();
    return 0;
}
