// Evaluates XPath expressions on the generated XMark-style document with
// this evaluator (TxmlPath) and with libxml2 (xmlXPathEvalExpression on its
// own tree), each peer in a fresh child process; the parse stays outside the
// clock. Prints the mean time per evaluation, each child's peak memory (tree
// included) and the ratios to libxml2. Predicates that hold paths of their
// own run on a document of 5,000 elements: libxml2 evaluates them once per
// outer node, which a document of the XMark size would not let finish.
//
// Usage: xpath_bench [megabytes] [runs]   (defaults: 20, 5)

#include "benchcount.h"
#include "benchdocs.h"

#include "xpath.h"

#include "xmldocument.h"
#include "xmlprs.h"

#include "fmtsettings.h"
#include "units.h"
#include "variants.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* Expressions[] = {"count(//item)", "count(//item[@featured='yes'])", "count(//*[//*])",
                                       "count(//*[//*[//*]])"};
constexpr int ExpressionCount = 4;
// Expressions from this one on run on the small document, at least this
// many times (each takes a millisecond or two).
constexpr int FirstOnSmall = 2;
constexpr int SmallRuns = 20;

// The case as the result lines name it.
std::string CaseName(int E)
{
    return std::string("xpath ") + Expressions[E] + (E >= FirstOnSmall ? " (5,000 elements)" : "");
}

// Evaluations of expression E: under callgrind, Runs of each.
int Times(int E, int Runs) { return E >= FirstOnSmall && !benchcount::Counting() ? std::max(Runs, SmallRuns) : Runs; }

// 5,000 elements under a root: groups of a, b, c and d, nested two deep.
std::string SmallDocument()
{
    std::string Text = "<r>";
    for (int I = 0; I < 1250; ++I)
        Text += "<a><b/><c><d/></c></a>";
    return Text + "</r>";
}

struct TResult
{
    double MeanMs[ExpressionCount] = {};
    double Value[ExpressionCount] = {};
    long PeakKb = 0;
};

using TRun = void (*)(const std::string& Text, const std::string& Small, int Runs, TResult& R);

template <class F>
double TimeMs(F&& Work)
{
    const auto Start = std::chrono::steady_clock::now();
    Work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
}

void RunMoniteur(const std::string& Text, const std::string& Small, int Runs, TResult& R)
{
    TxmlPtr<TxmlDocument> Docs[2] = {TxmlPtr<TxmlDocument>(new TxmlDocument(nullptr)),
                                     TxmlPtr<TxmlDocument>(new TxmlDocument(nullptr))};
    TxmlParser(Docs[0].get()).ParseString(Text);
    TxmlParser(Docs[1].get()).ParseString(Small);
    for (int E = 0; E < ExpressionCount; ++E) {
        TxmlDocument* Doc = Docs[E >= FirstOnSmall].get();
        double Total = 0;
        for (int I = 0; I < Times(E, Runs); ++I)
            Total += TimeMs([&] {
                const benchcount::TSide Counted(CaseName(E), "ours");
                TxmlPath P(Doc);
                P.Execute(Expressions[E]);
                R.Value[E] = P.AsNumber();
            });
        R.MeanMs[E] = Total / Times(E, Runs);
    }
}

void RunLibxml2(const std::string& Text, const std::string& Small, int Runs, TResult& R)
{
    xmlDocPtr Docs[2] = {
        xmlReadMemory(Text.data(), static_cast<int>(Text.size()), "bench.xml", nullptr, XML_PARSE_NONET | XML_PARSE_HUGE),
        xmlReadMemory(Small.data(), static_cast<int>(Small.size()), "small.xml", nullptr, XML_PARSE_NONET)};
    if (!Docs[0] || !Docs[1])
        std::_Exit(2);
    for (int E = 0; E < ExpressionCount; ++E) {
        xmlDocPtr Doc = Docs[E >= FirstOnSmall];
        double Total = 0;
        for (int I = 0; I < Times(E, Runs); ++I)
            Total += TimeMs([&] {
                const benchcount::TSide Counted(CaseName(E), "libxml2");
                xmlXPathContextPtr Context = xmlXPathNewContext(Doc);
                xmlXPathObjectPtr Result =
                    xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(Expressions[E]), Context);
                R.Value[E] = Result ? xmlXPathCastToNumber(Result) : -1;
                xmlXPathFreeObject(Result);
                xmlXPathFreeContext(Context);
            });
        R.MeanMs[E] = Total / Times(E, Runs);
    }
    xmlFreeDoc(Docs[0]);
    xmlFreeDoc(Docs[1]);
}

TResult Measure(TRun Run, std::size_t Bytes, int Runs)
{
    return benchdocs::InChildProcess<TResult>(
        [&] {
            StartUnits({&UnitSysUtils, &UnitVariants, &UnitXPath});
            const std::string Text = benchdocs::XMarkSite(Bytes);
            TResult R;
            Run(Text, SmallDocument(), Runs, R);
            R.PeakKb = benchdocs::PeakKilobytes();
            return R;
        },
        "an evaluation");
}

} // namespace

int main(int argc, char** argv)
{
    const std::size_t Megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20;
    const int Runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::size_t Bytes = Megabytes * 1024 * 1024;
    const TResult Own = Measure(&RunMoniteur, Bytes, Runs);
    const TResult Peer = Measure(&RunLibxml2, Bytes, Runs);
    std::printf("XMark-style document, %zu MB, %d evaluations per expression (the last %d on 5,000 elements, %d)\n",
                Megabytes, Runs, ExpressionCount - FirstOnSmall, std::max(Runs, SmallRuns));
    std::printf("  %-32s %12s %12s %12s %10s\n", "expression", "moniteur ms", "libxml2 ms", "ratio", "result");
    bool Same = true;
    for (int E = 0; E < ExpressionCount; ++E) {
        std::printf("  %-32s %12.2f %12.2f %12.2f %10.0f\n", Expressions[E], Own.MeanMs[E], Peer.MeanMs[E],
                    Own.MeanMs[E] / Peer.MeanMs[E], Own.Value[E]);
        Same = Same && Own.Value[E] == Peer.Value[E];
    }
    for (int E = 0; E < ExpressionCount; ++E)
        std::printf("result\t%s\t%.3f\t%.3f\tlibxml2\n", CaseName(E).c_str(), Own.MeanMs[E], Peer.MeanMs[E]);
    std::printf("  peak memory (tree included): moniteur %.1f MB, libxml2 %.1f MB, ratio %.2f\n",
                static_cast<double>(Own.PeakKb) / 1024.0, static_cast<double>(Peer.PeakKb) / 1024.0,
                static_cast<double>(Own.PeakKb) / static_cast<double>(Peer.PeakKb));
    std::printf("  (ratios: this evaluator's figure over libxml2's; at most 1 meets the aim)\n");
    if (!Same) {
        std::printf("  RESULTS DIFFER\n");
        return 1;
    }
    return 0;
}
