// Evaluates XPath expressions on the generated XMark-style document with
// this evaluator (TxmlPath) and with libxml2 (xmlXPathEvalExpression on its
// own tree), each peer in a fresh child process; the parse stays outside the
// clock. Prints the mean time per evaluation, each child's peak memory (tree
// included) and the ratios to libxml2. Predicates that hold paths of their
// own run on a document of 5,000 elements: libxml2 evaluates them once per
// outer node, which a document of the XMark size would not let finish.
//
// Then positional predicates (see Positional): each expression prepared
// once (compiled, for libxml2) and evaluated from 2,000 elements of a
// generated document of 2,000 and of 20,000 elements; the mean time of one
// evaluation on each side and the ratio. Both sides must find the same
// nodes.
//
// Usage: xpath_bench [megabytes] [runs]   (defaults: 20, 5)
//        xpath_bench expression row moniteur|libxml2 [megabytes] [runs]
//        xpath_bench positional elements moniteur|libxml2 row
// The last two forms run one side of one row alone, in this process: the
// mode for a profiler. Under callgrind with --instr-atstart=no only the
// evaluations are counted, each row's side apart (see benchcount.h).

#include "benchcount.h"
#include "benchdocs.h"

#include "xpath.h"

#include "xmldocument.h"
#include "xmlitem.h"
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
#include <iterator>
#include <string>
#include <vector>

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

std::string PositionalCaseName(const char* Expression, int Elements)
{
    char Name[160];
    std::snprintf(Name, sizeof Name, "xpath %s, %d elements (2,000 evaluations)", Expression, Elements);
    return Name;
}

// Whether libxml2 evaluates expression E: under callgrind not the last,
// where it takes over 40 G instructions (45 minutes) on the 5,000 elements.
bool PeerRuns(int E) { return !(benchcount::Counting() && E == ExpressionCount - 1); }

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

// Only: the one expression to evaluate (-1: all of them).
using TRun = void (*)(const std::string& Text, const std::string& Small, int Runs, TResult& R, int Only);

template <class F>
double TimeMs(F&& Work)
{
    const auto Start = std::chrono::steady_clock::now();
    Work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
}

void RunMoniteur(const std::string& Text, const std::string& Small, int Runs, TResult& R, int Only)
{
    TxmlPtr<TxmlDocument> Docs[2] = {TxmlPtr<TxmlDocument>(new TxmlDocument(nullptr)),
                                     TxmlPtr<TxmlDocument>(new TxmlDocument(nullptr))};
    TxmlParser(Docs[0].get()).ParseString(Text);
    TxmlParser(Docs[1].get()).ParseString(Small);
    for (int E = 0; E < ExpressionCount; ++E) {
        if (Only >= 0 && E != Only)
            continue;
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

void RunLibxml2(const std::string& Text, const std::string& Small, int Runs, TResult& R, int Only)
{
    xmlDocPtr Docs[2] = {
        xmlReadMemory(Text.data(), static_cast<int>(Text.size()), "bench.xml", nullptr, XML_PARSE_NONET | XML_PARSE_HUGE),
        xmlReadMemory(Small.data(), static_cast<int>(Small.size()), "small.xml", nullptr, XML_PARSE_NONET)};
    if (!Docs[0] || !Docs[1])
        std::_Exit(2);
    for (int E = 0; E < ExpressionCount; ++E) {
        if ((Only >= 0 && E != Only) || !PeerRuns(E))
            continue;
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
            Run(Text, SmallDocument(), Runs, R, -1);
            R.PeakKb = benchdocs::PeakKilobytes();
            return R;
        },
        "an evaluation");
}

// Positional predicates, each from 2,000 context elements of a document of
// groups of twenty elements, a and b in turn, each with its rank n (the
// groups' ranks from 1,000,000).
constexpr const char* Positional[] = {"preceding::a[1]",
                                      "following::a[1]",
                                      "following::a[position()=2]",
                                      "following::a[last()]",
                                      "preceding::a[last()]",
                                      "preceding::a[position()=2]",
                                      "following-sibling::a[last()]",
                                      "preceding-sibling::a[2]",
                                      "ancestor-or-self::*[2]"};
constexpr int PositionalCount = static_cast<int>(std::size(Positional));
constexpr int PositionalSizes[] = {2000, 20000};
constexpr int PositionalContexts = 2000;

std::string PositionalDocument(int Elements)
{
    std::string S = "<doc>";
    int N = 0;
    for (int G = 0; G < Elements / 20; ++G) {
        S += "<g n=\"" + std::to_string(1000000 + G) + "\">";
        for (int J = 0; J < 20; ++J, ++N)
            S += (J % 2 ? "<a n=\"" : "<b n=\"") + std::to_string(N) + "\"/>";
        S += "</g>";
    }
    return S + "</doc>";
}

struct TPositionalResult
{
    double MeanUs[PositionalCount] = {};
    // Nodes found, and the sum of their ranks: both sides must agree.
    long Found[PositionalCount] = {};
    long RankSum[PositionalCount] = {};
};

using TPositionalRun = void (*)(const std::string& Text, int Elements, int Row, int Runs, TPositionalResult& R);

// One row: the expression prepared once, then evaluated from every
// (Elements / 2,000)-th element of the groups, Runs times over.
void RunPositionalMoniteur(const std::string& Text, int Elements, int Row, int Runs, TPositionalResult& R)
{
    TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
    TxmlParser(Doc.get()).ParseString(Text);
    TxmlPath Contexts(Doc.get(), "/doc/g/*");
    const int Step = std::max(1, Contexts.Count() / PositionalContexts);
    std::vector<IxNode*> From;
    for (int I = 0; I < Contexts.Count(); I += Step)
        From.push_back(Contexts.getItem(I));
    TxmlPath Path(nullptr);
    Path.SetPredictat(Positional[Row]);
    Path.Prepare();
    std::vector<IxNode*> Found(From.size());
    double Total = 0;
    for (int Run = 0; Run < Runs; ++Run)
        Total += TimeMs([&] {
            const benchcount::TSide Counted(PositionalCaseName(Positional[Row], Elements), "ours");
            for (std::size_t I = 0; I < From.size(); ++I) {
                const TxmlNodeSet* Set = VarAsNodeSet(Path.Run(From[I], 1, 1));
                Found[I] = Set && Set->Count() > 0 ? Set->getItem(0) : nullptr;
            }
        });
    R.MeanUs[Row] = Total * 1000 / Runs / static_cast<double>(From.size());
    for (IxNode* Node : Found)
        if (Node) {
            ++R.Found[Row];
            R.RankSum[Row] += std::atol(static_cast<TxmlItem*>(Node->GetNodeObject())->GetAttribute("n", "0").c_str());
        }
}

void RunPositionalLibxml2(const std::string& Text, int Elements, int Row, int Runs, TPositionalResult& R)
{
    xmlDocPtr Doc =
        xmlReadMemory(Text.data(), static_cast<int>(Text.size()), "positional.xml", nullptr, XML_PARSE_NONET);
    xmlXPathContextPtr Context = Doc ? xmlXPathNewContext(Doc) : nullptr;
    xmlXPathObjectPtr Contexts =
        Context ? xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>("/doc/g/*"), Context) : nullptr;
    xmlXPathCompExprPtr Compiled = xmlXPathCompile(reinterpret_cast<const xmlChar*>(Positional[Row]));
    if (!Contexts || !Contexts->nodesetval || !Compiled)
        std::_Exit(2);
    const int Count = Contexts->nodesetval->nodeNr;
    const int Step = std::max(1, Count / PositionalContexts);
    std::vector<xmlNodePtr> From;
    for (int I = 0; I < Count; I += Step)
        From.push_back(Contexts->nodesetval->nodeTab[I]);
    std::vector<xmlNodePtr> Found(From.size());
    double Total = 0;
    for (int Run = 0; Run < Runs; ++Run)
        Total += TimeMs([&] {
            const benchcount::TSide Counted(PositionalCaseName(Positional[Row], Elements), "libxml2");
            for (std::size_t I = 0; I < From.size(); ++I) {
                Context->node = From[I];
                xmlXPathObjectPtr Result = xmlXPathCompiledEval(Compiled, Context);
                Found[I] = Result && Result->nodesetval && Result->nodesetval->nodeNr > 0
                               ? Result->nodesetval->nodeTab[0]
                               : nullptr;
                xmlXPathFreeObject(Result);
            }
        });
    R.MeanUs[Row] = Total * 1000 / Runs / static_cast<double>(From.size());
    for (xmlNodePtr Node : Found)
        if (Node) {
            ++R.Found[Row];
            if (xmlChar* N = xmlGetProp(Node, reinterpret_cast<const xmlChar*>("n"))) {
                R.RankSum[Row] += std::atol(reinterpret_cast<const char*>(N));
                xmlFree(N);
            }
        }
    xmlXPathFreeCompExpr(Compiled);
    xmlXPathFreeObject(Contexts);
    xmlXPathFreeContext(Context);
    xmlFreeDoc(Doc);
}

TPositionalResult MeasurePositional(TPositionalRun Run, int Elements, int Runs)
{
    return benchdocs::InChildProcess<TPositionalResult>(
        [&] {
            StartUnits({&UnitSysUtils, &UnitVariants, &UnitXPath});
            const std::string Text = PositionalDocument(Elements);
            TPositionalResult R;
            for (int Row = 0; Row < PositionalCount; ++Row)
                Run(Text, Elements, Row, Runs, R);
            return R;
        },
        "a positional evaluation");
}

// The positional rows at both sizes; false when the two sides found other nodes.
bool PrintPositional(int Runs)
{
    bool Same = true;
    for (int Elements : PositionalSizes) {
        const TPositionalResult Own = MeasurePositional(&RunPositionalMoniteur, Elements, Runs);
        const TPositionalResult Peer = MeasurePositional(&RunPositionalLibxml2, Elements, Runs);
        std::printf("Positional predicates, %d elements, %d evaluations from 2,000 elements, us each\n", Elements,
                    Runs);
        std::printf("  %-32s %12s %12s %12s %10s\n", "expression", "moniteur us", "libxml2 us", "ratio", "found");
        for (int Row = 0; Row < PositionalCount; ++Row) {
            std::printf("  %-32s %12.3f %12.3f %12.2f %10ld\n", Positional[Row], Own.MeanUs[Row], Peer.MeanUs[Row],
                        Own.MeanUs[Row] / Peer.MeanUs[Row], Own.Found[Row]);
            std::printf("result\t%s\t%.3f\t%.3f\tlibxml2\n", PositionalCaseName(Positional[Row], Elements).c_str(),
                        Own.MeanUs[Row] * 2, Peer.MeanUs[Row] * 2);
            if (Own.Found[Row] != Peer.Found[Row] || Own.RankSum[Row] != Peer.RankSum[Row]) {
                std::printf("  %s: moniteur found %ld nodes (ranks %ld), libxml2 %ld (ranks %ld)\n", Positional[Row],
                            Own.Found[Row], Own.RankSum[Row], Peer.Found[Row], Peer.RankSum[Row]);
                Same = false;
            }
        }
    }
    return Same;
}

// One side of one XMark row in this process, for a profiler.
int RunExpressionAlone(int Row, const std::string& Side, std::size_t Megabytes, int Runs)
{
    if (Row < 0 || Row >= ExpressionCount || (Side != "moniteur" && Side != "libxml2")) {
        std::fprintf(stderr, "xpath_bench expression row (0-%d) moniteur|libxml2 [megabytes] [runs]\n",
                     ExpressionCount - 1);
        return 2;
    }
    StartUnits({&UnitSysUtils, &UnitVariants, &UnitXPath});
    TResult R;
    (Side == "moniteur" ? &RunMoniteur : &RunLibxml2)(benchdocs::XMarkSite(Megabytes * 1024 * 1024), SmallDocument(),
                                                      Runs, R, Row);
    std::printf("%s, %s: %.3f ms an evaluation, result %.0f\n", Expressions[Row], Side.c_str(), R.MeanMs[Row],
                R.Value[Row]);
    return 0;
}

// One side of one positional row in this process, for a profiler.
int RunPositionalAlone(int Elements, const std::string& Side, int Row)
{
    if (Row < 0 || Row >= PositionalCount || (Side != "moniteur" && Side != "libxml2")) {
        std::fprintf(stderr, "xpath_bench positional elements moniteur|libxml2 row (0-%d)\n", PositionalCount - 1);
        return 2;
    }
    StartUnits({&UnitSysUtils, &UnitVariants, &UnitXPath});
    TPositionalResult R;
    (Side == "moniteur" ? &RunPositionalMoniteur : &RunPositionalLibxml2)(PositionalDocument(Elements), Elements, Row, 1,
                                                                         R);
    std::printf("%s, %d elements, %s: %.3f us an evaluation, %ld found, ranks %ld\n", Positional[Row], Elements,
                Side.c_str(), R.MeanUs[Row], R.Found[Row], R.RankSum[Row]);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "positional")
        return RunPositionalAlone(argc > 2 ? std::atoi(argv[2]) : 2000, argc > 3 ? argv[3] : "",
                                  argc > 4 ? std::atoi(argv[4]) : -1);
    if (argc > 1 && std::string(argv[1]) == "expression")
        return RunExpressionAlone(argc > 2 ? std::atoi(argv[2]) : -1, argc > 3 ? argv[3] : "",
                                  argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 20,
                                  argc > 5 ? std::atoi(argv[5]) : 5);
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
        Same = Same && (!PeerRuns(E) || Own.Value[E] == Peer.Value[E]);
    }
    for (int E = 0; E < ExpressionCount; ++E)
        std::printf("result\t%s\t%.3f\t%.3f\tlibxml2\n", CaseName(E).c_str(), Own.MeanMs[E], Peer.MeanMs[E]);
    std::printf("  peak memory (tree included): moniteur %.1f MB, libxml2 %.1f MB, ratio %.2f\n",
                static_cast<double>(Own.PeakKb) / 1024.0, static_cast<double>(Peer.PeakKb) / 1024.0,
                static_cast<double>(Own.PeakKb) / static_cast<double>(Peer.PeakKb));
    std::printf("  (ratios: this evaluator's figure over libxml2's; at most 1 meets the aim)\n");
    Same = PrintPositional(Runs) && Same;
    if (!Same) {
        std::printf("  RESULTS DIFFER\n");
        return 1;
    }
    return 0;
}
