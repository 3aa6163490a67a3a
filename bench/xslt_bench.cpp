// Runs the identity stylesheet on the generated XMark-style document and on
// the trace reply, and a grouping on the XMark-style document, with this
// processor and with libxslt (xsltproc's library), each peer in a fresh child
// process, and prints the mean times of the source parse, the transformation,
// the writing of the result to memory and their total, each child's peak
// memory, and the ratios to libxslt; under bench/run --instructions each
// side's transformation and write are counted as one. Both results must hold
// the same number of elements (the bytes differ: the XML core's writer trims texts). For this
// processor it also times the XML core's writer on the source document: the
// identity result holds the same document, so writing it should cost the same.
//
// It then times two transformations of a one-element document whose results
// nest deep (see DeepStylesheet): building and freeing the result, or
// refusing the run, against libxslt, and stylesheets that evaluate a short
// expression or an instruction once per node inside loops (see TLoopCase):
// grouping, xsl:number, the preceding and following axes, the string value
// of a whole document. Each row's peak memory is printed beside libxslt's
// (rows in MB).
//
// Then "repeated cycles": the identity stylesheet's parse, transformation,
// writing and freeing five times in one process for each peer, with the mean
// time of runs 2-5 and the minor page faults (getrusage) of each of them: the
// memory of one cycle should serve the next.
//
// Usage: xslt_bench [megabytes] [runs] [moniteur|libxslt]
// [identity|identity-trace|grouping|literal-recursion|deep-result|quadratic-grouping|
// number-any|number-single|preceding-axis|following-axis|preceding-first|
// preceding-test|string-root|cycles] (defaults: 20, 3, both peers, every
// stylesheet). Naming one peer runs it alone, in this
// process, without ratios: the mode for a profiler.

#include "benchcount.h"
#include "benchdocs.h"

#include "xslt.h"

#include "xmldocstore.h"
#include "xmldocument.h"
#include "xmlprs.h"

#include "fmtsettings.h"
#include "nodearena.h"
#include "units.h"
#include "variants.h"
#include "xmldocmapper.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr const char* Identity =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:template match=\"@*|node()\"><xsl:copy><xsl:apply-templates select=\"@*|node()\"/></xsl:copy>"
    "</xsl:template></xsl:stylesheet>";

// Muenchian grouping of the items by category, groups sorted by key.
constexpr const char* Grouping =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:key name=\"k\" match=\"item\" use=\"incategory/@category\"/>"
    "<xsl:template match=\"/\"><groups><xsl:for-each select=\"//item[count(. | key('k', "
    "incategory/@category)[1]) = 1]\"><xsl:sort select=\"incategory/@category\"/><g key=\"{incategory/@category}\" "
    "n=\"{count(key('k', incategory/@category))}\"/></xsl:for-each></groups></xsl:template></xsl:stylesheet>";

// Deep results: a template wraps apply-templates on its own node in 40
// nested literal elements. Unbounded, it recurses until the processor's
// bound on template nesting refuses it (this processor stops at 1000
// levels, libxslt at 3000); counted down from 400, it builds a result
// 16,000 elements deep.
std::string DeepStylesheet(bool Finite)
{
    std::string Open, Close;
    for (int I = 0; I < 40; ++I) {
        Open += "<a>";
        Close += "</a>";
    }
    const std::string Apply = Finite ? "<xsl:apply-templates select=\".\"><xsl:with-param name=\"n\" "
                                       "select=\"$n - 1\"/></xsl:apply-templates>"
                                     : "<xsl:apply-templates select=\".\"/>";
    const std::string Body = Open + Apply + Close;
    return "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
           "<xsl:template match=\"/\">" +
           (Finite ? "<xsl:param name=\"n\" select=\"400\"/><xsl:if test=\"$n &gt; 0\">" + Body + "</xsl:if>" : Body) +
           "</xsl:template></xsl:stylesheet>";
}

struct TDeepResult
{
    double TransformMs = 0, FreeMs = 0, TotalMs = 0;
    long Depth = 0;  // of the result; 0 when the run was refused
    long PeakKb = 0;
};

using TDeepRun = void (*)(const std::string& Style, int Runs, TDeepResult& R);

struct TResult
{
    double ParseMs = 0, TransformMs = 0, WriteMs = 0, TotalMs = 0;
    double SourceWriteMs = 0;  // this processor: the source written by the XML core
    long Elements = 0;
    long PeakKb = 0;
};

using TRun = void (*)(const std::string& Style, const std::string& Text, int Runs, TResult& R);

// Parse, transformation, writing and freeing, again and again in one
// process: the time and the minor page faults of each cycle.
constexpr int Cycles = 5;
struct TCycles
{
    double Ms[Cycles] = {};
    long Faults[Cycles] = {};
    long Elements = 0;
};
using TCycle = long (*)(const std::string& Style, const std::string& Text);

long MinorFaults()
{
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    return Usage.ru_minflt;
}

double Since(std::chrono::steady_clock::time_point Start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
}

long CountElements(IxNode* Node)
{
    long N = Node->GetNodeType() == xnElement ? 1 : 0;
    for (int I = 0, C = Node->GetNodeCount(); I < C; ++I)
        if (IxNode* Child = Node->getxNodeItem(I); Child && Child->GetNodeType() == xnElement)
            N += CountElements(Child);
    return N;
}

long CountElements(xmlNodePtr Node)
{
    long N = 0;
    for (xmlNodePtr C = Node; C; C = C->next)
        if (C->type == XML_ELEMENT_NODE)
            N += 1 + CountElements(C->children);
    return N;
}

void RunMoniteur(const std::string& Style, const std::string& Text, int Runs, TResult& R)
{
    TxmlPtr<TxslTransformer> Sheet(new TxslTransformer(nullptr));
    LoadfromFile(*Sheet, Style, false);
    for (int I = 0; I < Runs; ++I) {
        auto Start = std::chrono::steady_clock::now();
        TxmlPtr<TxmlDocument> Source(new TxmlDocument(nullptr));
        TxmlParser Parser(Source.get());
        Parser.ParseString(Text);
        R.ParseMs += Since(Start);
        auto Transform = std::chrono::steady_clock::now();
        TxmlPtr<TxmlDocument> Target(new TxmlDocument(nullptr));
        // The transformation and the write of its result, counted as one.
        benchcount::TSide Counted(benchcount::CurrentCase(), "ours");
        Sheet->Transform(Source.get(), Target.get());
        R.TransformMs += Since(Transform);
        auto Write = std::chrono::steady_clock::now();
        std::string Out = SaveToString(*Target);
        Counted.End();
        R.WriteMs += Since(Write);
        R.TotalMs += Since(Start);
        R.Elements = CountElements(Target.get());
        auto SourceWrite = std::chrono::steady_clock::now();
        std::string Written = SaveToString(*Source);
        R.SourceWriteMs += Since(SourceWrite);
        if (Out.empty() || Written.empty())
            std::_Exit(2);
    }
}

void RunLibxslt(const std::string& Style, const std::string& Text, int Runs, TResult& R)
{
    xsltStylesheetPtr Sheet = xsltParseStylesheetFile(reinterpret_cast<const xmlChar*>(Style.c_str()));
    if (!Sheet)
        std::_Exit(2);
    for (int I = 0; I < Runs; ++I) {
        auto Start = std::chrono::steady_clock::now();
        xmlDocPtr Source = xmlReadMemory(Text.data(), static_cast<int>(Text.size()), "bench.xml", nullptr,
                                         XML_PARSE_NONET | XML_PARSE_HUGE);
        R.ParseMs += Since(Start);
        auto Transform = std::chrono::steady_clock::now();
        benchcount::TSide Counted(benchcount::CurrentCase(), "libxslt");
        xmlDocPtr Result = xsltApplyStylesheet(Sheet, Source, nullptr);
        R.TransformMs += Since(Transform);
        auto Write = std::chrono::steady_clock::now();
        xmlChar* Out = nullptr;
        int Length = 0;
        xsltSaveResultToString(&Out, &Length, Result, Sheet);
        Counted.End();
        R.WriteMs += Since(Write);
        R.TotalMs += Since(Start);
        R.Elements = CountElements(xmlDocGetRootElement(Result));
        xmlFree(Out);
        xmlFreeDoc(Result);
        xmlFreeDoc(Source);
    }
    xsltFreeStylesheet(Sheet);
}

// The elements on the path of first children below Node.
long DepthOf(IxNode* Node)
{
    auto First = [](IxNode* Of) { return Of->GetNodeCount() > 0 ? Of->getxNodeItem(0) : nullptr; };
    long Depth = 0;
    for (IxNode* Item = First(Node); Item && Item->GetNodeType() == xnElement; Item = First(Item))
        ++Depth;
    return Depth;
}

long DepthOf(xmlNodePtr Node)
{
    long Depth = 0;
    for (xmlNodePtr Item = Node; Item; Item = Item->children)
        ++Depth;
    return Depth;
}

void RunDeepMoniteur(const std::string& Style, int Runs, TDeepResult& R)
{
    TxmlPtr<TxslTransformer> Sheet(new TxslTransformer(nullptr));
    LoadfromFile(*Sheet, Style, false);
    TxmlPtr<TxmlDocument> Source(new TxmlDocument(nullptr));
    LoadfromString(*Source, "<r/>");
    for (int I = 0; I < Runs; ++I) {
        const benchcount::TSide Counted("ours");
        auto Start = std::chrono::steady_clock::now();
        TxmlPtr<TxmlDocument> Target(new TxmlDocument(nullptr));
        try {
            Sheet->Transform(Source.get(), Target.get());
            R.Depth = DepthOf(Target.get());
        } catch (const Exception&) {
            R.Depth = 0;
        }
        R.TransformMs += Since(Start);
        auto Free = std::chrono::steady_clock::now();
        Target.reset();
        R.FreeMs += Since(Free);
        R.TotalMs += Since(Start);
    }
}

void Silent(void*, const char*, ...) {}

void RunDeepLibxslt(const std::string& Style, int Runs, TDeepResult& R)
{
    xsltSetGenericErrorFunc(nullptr, &Silent);
    xmlSetGenericErrorFunc(nullptr, &Silent);
    xsltStylesheetPtr Sheet = xsltParseStylesheetFile(reinterpret_cast<const xmlChar*>(Style.c_str()));
    if (!Sheet)
        std::_Exit(2);
    xmlDocPtr Source = xmlReadMemory("<r/>", 4, "deep.xml", nullptr, XML_PARSE_NONET);
    for (int I = 0; I < Runs; ++I) {
        const benchcount::TSide Counted("libxslt");
        auto Start = std::chrono::steady_clock::now();
        xmlDocPtr Result = xsltApplyStylesheet(Sheet, Source, nullptr);
        R.Depth = Result ? DepthOf(xmlDocGetRootElement(Result)) : 0;
        R.TransformMs += Since(Start);
        auto Free = std::chrono::steady_clock::now();
        xmlFreeDoc(Result);
        R.FreeMs += Since(Free);
        R.TotalMs += Since(Start);
    }
    xmlFreeDoc(Source);
    xsltFreeStylesheet(Sheet);
}

// One cycle of each peer, the stylesheet read anew as a program would;
// answers the result's element count.
long CycleMoniteur(const std::string& Style, const std::string& Text)
{
    TxmlPtr<TxslTransformer> Sheet(new TxslTransformer(nullptr));
    LoadfromFile(*Sheet, Style, false);
    TxmlPtr<TxmlDocument> Source(new TxmlDocument(nullptr));
    TxmlParser Parser(Source.get());
    Parser.ParseString(Text);
    TxmlPtr<TxmlDocument> Target(new TxmlDocument(nullptr));
    Sheet->Transform(Source.get(), Target.get());
    const std::string Out = SaveToString(*Target);
    if (Out.empty())
        std::_Exit(2);
    return CountElements(Target.get());
}

long CycleLibxslt(const std::string& Style, const std::string& Text)
{
    xsltStylesheetPtr Sheet = xsltParseStylesheetFile(reinterpret_cast<const xmlChar*>(Style.c_str()));
    xmlDocPtr Source = xmlReadMemory(Text.data(), static_cast<int>(Text.size()), "bench.xml", nullptr,
                                     XML_PARSE_NONET | XML_PARSE_HUGE);
    xmlDocPtr Result = Sheet && Source ? xsltApplyStylesheet(Sheet, Source, nullptr) : nullptr;
    if (!Result)
        std::_Exit(2);
    xmlChar* Out = nullptr;
    int Length = 0;
    xsltSaveResultToString(&Out, &Length, Result, Sheet);
    const long Elements = CountElements(xmlDocGetRootElement(Result));
    xmlFree(Out);
    xmlFreeDoc(Result);
    xmlFreeDoc(Source);
    xsltFreeStylesheet(Sheet);
    return Elements;
}

void StartBenchUnits()
{
    StartUnits({&UnitNodeArena, &UnitSysUtils, &UnitVariants, &UnitXmlDocMapper, &UnitXPath, &UnitXslt});
}

TCycles MeasureCycles(TCycle Cycle, const std::string& Style, std::size_t Bytes, bool InChild)
{
    auto Once = [&] {
        if (InChild)
            StartBenchUnits();
        const std::string Text = benchdocs::XMarkSite(Bytes);
        TCycles R;
        for (int I = 0; I < Cycles; ++I) {
            const long Faults = MinorFaults();
            const auto Start = std::chrono::steady_clock::now();
            if (I == 0)
                R.Elements = Cycle(Style, Text);
            else
                benchcount::Count("xslt identity repeated cycles, runs 2-5",
                                  Cycle == &CycleMoniteur ? "ours" : "libxslt",
                                  [&] { R.Elements = Cycle(Style, Text); });
            R.Ms[I] = Since(Start);
            R.Faults[I] = MinorFaults() - Faults;
        }
        return R;
    };
    return InChild ? benchdocs::InChildProcess<TCycles>(Once, "repeated cycles") : Once();
}

// The mean time of the cycles after the first.
double LaterMs(const TCycles& R)
{
    double Sum = 0;
    for (int I = 1; I < Cycles; ++I)
        Sum += R.Ms[I];
    return Sum / (Cycles - 1);
}

std::string LaterFaults(const TCycles& R)
{
    std::string Text;
    for (int I = 1; I < Cycles; ++I)
        Text += (I > 1 ? " " : "") + std::to_string(R.Faults[I]);
    return Text;
}

// Runs the cycles of both peers, or of one alone; false when their results
// differ.
bool ReportCycles(std::size_t Megabytes, const std::string& OnlyPeer)
{
    const std::string Style = "/tmp/xslt_bench_" + std::to_string(getpid()) + "_cycles.xsl";
    std::ofstream(Style) << Identity;
    const std::size_t Bytes = Megabytes * 1024 * 1024;
    if (!OnlyPeer.empty()) {
        const TCycles R =
            MeasureCycles(OnlyPeer == "libxslt" ? &CycleLibxslt : &CycleMoniteur, Style, Bytes, /*InChild=*/false);
        std::remove(Style.c_str());
        std::printf("repeated cycles, %s alone: runs 2-5 %.1f ms each, minor page faults %s (run 1: %.1f ms, %ld)\n",
                    OnlyPeer.c_str(), LaterMs(R), LaterFaults(R).c_str(), R.Ms[0], R.Faults[0]);
        return true;
    }
    const TCycles Own = MeasureCycles(&CycleMoniteur, Style, Bytes, /*InChild=*/true);
    const TCycles Peer = MeasureCycles(&CycleLibxslt, Style, Bytes, /*InChild=*/true);
    std::remove(Style.c_str());
    std::printf("repeated cycles: identity parse, transformation, writing and freeing %d times in one process\n",
                Cycles);
    std::printf("  %-10s %16s %28s %14s\n", "peer", "runs 2-5 ms", "minor page faults, runs 2-5", "run 1 faults");
    for (auto [Label, R] : {std::pair{"moniteur", Own}, std::pair{"libxslt", Peer}})
        std::printf("  %-10s %16.1f %28s %14ld\n", Label, LaterMs(R), LaterFaults(R).c_str(), R.Faults[0]);
    std::printf("  ratio (this processor over libxslt): %.2f\n", LaterMs(Own) / LaterMs(Peer));
    std::printf("result\txslt identity repeated cycles, runs 2-5\t%.3f\t%.3f\tlibxslt; minor faults of runs 2-5: "
                "ours %s, libxslt %s\n",
                LaterMs(Own), LaterMs(Peer), LaterFaults(Own).c_str(), LaterFaults(Peer).c_str());
    if (Own.Elements == Peer.Elements)
        return true;
    std::printf("  ELEMENT COUNTS DIFFER\n");
    return false;
}

TResult Measure(TRun Run, const std::string& Style, std::string (*Document)(std::size_t), std::size_t Bytes, int Runs,
                bool InChild)
{
    auto Once = [&] {
        if (InChild)
            StartBenchUnits();
        const std::string Text = Document(Bytes);
        TResult R;
        Run(Style, Text, Runs, R);
        R.ParseMs /= Runs;
        R.TransformMs /= Runs;
        R.WriteMs /= Runs;
        R.TotalMs /= Runs;
        R.SourceWriteMs /= Runs;
        R.PeakKb = benchdocs::PeakKilobytes();
        return R;
    };
    return InChild ? benchdocs::InChildProcess<TResult>(Once, "a transformation") : Once();
}

TDeepResult MeasureDeep(TDeepRun Run, const std::string& Style, int Runs, bool InChild)
{
    auto Once = [&] {
        if (InChild)
            StartBenchUnits();
        TDeepResult R;
        Run(Style, Runs, R);
        R.TransformMs /= Runs;
        R.FreeMs /= Runs;
        R.TotalMs /= Runs;
        R.PeakKb = benchdocs::PeakKilobytes();
        return R;
    };
    return InChild ? benchdocs::InChildProcess<TDeepResult>(Once, "a deep transformation") : Once();
}

// The deep-result cases; answers false when the finite result's depth
// differs between the peers.
bool RunDeep(int Runs, const std::string& OnlyPeer, const std::string& OnlySheet)
{
    bool Same = true;
    for (auto [Name, Finite] : {std::pair{"literal-recursion", false}, std::pair{"deep-result", true}}) {
        if (!OnlySheet.empty() && OnlySheet != Name)
            continue;
        const std::string Style = "/tmp/xslt_bench_" + std::to_string(getpid()) + "_" + Name + ".xsl";
        std::ofstream(Style) << DeepStylesheet(Finite);
        if (!OnlyPeer.empty()) {
            const TDeepResult R =
                MeasureDeep(OnlyPeer == "libxslt" ? &RunDeepLibxslt : &RunDeepMoniteur, Style, Runs, false);
            std::remove(Style.c_str());
            std::printf("%s stylesheet, %s alone, %d runs: transform %.1f ms, free %.1f ms, depth %ld\n", Name,
                        OnlyPeer.c_str(), Runs, R.TransformMs, R.FreeMs, R.Depth);
            continue;
        }
        benchcount::CurrentCase() = std::string("xslt ") + Name;
        const TDeepResult Own = MeasureDeep(&RunDeepMoniteur, Style, Runs, true);
        const TDeepResult Peer = MeasureDeep(&RunDeepLibxslt, Style, Runs, true);
        std::remove(Style.c_str());
        std::printf("%s stylesheet (40 literal elements a template level, %s), %d runs per process\n", Name,
                    Finite ? "400 levels" : "until refused", Runs);
        std::printf("  %-10s %12s %10s %10s %10s %12s\n", "peer", "transform ms", "free ms", "total ms", "peak MB",
                    "result depth");
        for (auto [Label, R] : {std::pair{"moniteur", Own}, std::pair{"libxslt", Peer}})
            std::printf("  %-10s %12.1f %10.1f %10.1f %10.1f %12s\n", Label, R.TransformMs, R.FreeMs, R.TotalMs,
                        static_cast<double>(R.PeakKb) / 1024.0, R.Depth ? std::to_string(R.Depth).c_str() : "refused");
        std::printf("  ratio (this processor over libxslt): total %.2f\n", Own.TotalMs / Peer.TotalMs);
        std::printf("result\txslt %s\t%.3f\t%.3f\tlibxslt\n", Name, Own.TotalMs, Peer.TotalMs);
        std::printf("result\txslt %s peak\t%.1f\t%.1f\tlibxslt\tMB\n", Name, static_cast<double>(Own.PeakKb) / 1024.0,
                    static_cast<double>(Peer.PeakKb) / 1024.0);
        if (Finite && Own.Depth != Peer.Depth) {
            std::printf("  RESULT DEPTHS DIFFER\n");
            Same = false;
        }
    }
    return Same;
}

// Stylesheets that spend their time in a short expression or an
// instruction evaluated once per node, inside loops: a quadratic grouping
// (for each of 1,500 rows, a test over all 3,000 rows: 4.5 million tests)
// and xsl:number at level "any" and "single" on 15,000 elements (300
// sections of 50 items). XSLT_BENCH_OUTER sets the outer rows of the
// grouping (1,500) and XSLT_BENCH_SECTIONS the sections (300), for a
// profiler or callgrind.
struct TLoopCase
{
    const char* Name;
    std::string (*Document)();
    const char* Style;
};

int FromEnvironment(const char* Name, int Default)
{
    const char* Text = std::getenv(Name);
    const int N = Text ? std::atoi(Text) : 0;
    return N > 0 ? N : Default;
}

int OuterRows() { return FromEnvironment("XSLT_BENCH_OUTER", 1500); }

std::string RowsDocument()
{
    std::string S = "<rows>";
    for (int I = 0; I < 3000; ++I)
        S += "<row k=\"k" + std::to_string(I % 50) + "\" v=\"" + std::to_string(I % 7) + "\"/>";
    return S + "</rows>";
}

std::string SectionsDocument()
{
    std::string S = "<doc>";
    for (int I = 0, Sections = FromEnvironment("XSLT_BENCH_SECTIONS", 300); I < Sections; ++I) {
        S += "<sec n=\"" + std::to_string(I) + "\">";
        for (int J = 0; J < 50; ++J)
            S += "<item>t" + std::to_string(J) + "</item>";
        S += "</sec>";
    }
    return S + "</doc>";
}

std::string QuadraticStylesheet()
{
    return "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
           "<xsl:template match=\"/\"><groups><xsl:for-each select=\"rows/row[position() &lt;= " +
           std::to_string(OuterRows()) +
           "]\"><xsl:variable name=\"k\" select=\"@k\"/><g k=\"{$k}\"><xsl:for-each select=\"/rows/row\">"
           "<xsl:if test=\"@k = $k and @v &lt; 3\"><m/></xsl:if></xsl:for-each></g></xsl:for-each></groups>"
           "</xsl:template></xsl:stylesheet>";
}

constexpr const char* NumberAny =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:template match=\"/\"><out><xsl:for-each select=\"//item\"><n><xsl:number level=\"any\" "
    "count=\"item\"/></n></xsl:for-each></out></xsl:template></xsl:stylesheet>";

constexpr const char* NumberSingle =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:template match=\"/\"><out><xsl:for-each select=\"//item\"><n><xsl:number/></n></xsl:for-each>"
    "</out></xsl:template></xsl:stylesheet>";

// The preceding and following axes from each of 4,000 elements (a count
// of the elements of one name before or after it), and the string value of
// a 1 MB document taken 40 times.
std::string AxesDocument()
{
    std::string S = "<doc>";
    for (int I = 0; I < 200; ++I) {
        S += "<g>";
        for (int J = 0; J < 20; ++J)
            S += J % 2 ? "<a/>" : "<b/>";
        S += "</g>";
    }
    return S + "</doc>";
}

std::string TextDocument()
{
    std::string S = "<doc>";
    for (int I = 0; I < 8000; ++I)
        S += "<p n=\"" + std::to_string(I) + "\">" + std::string(120, static_cast<char>('a' + I % 26)) + "</p>";
    return S + "</doc>";
}

constexpr const char* PrecedingAxis =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:template match=\"/\"><out><xsl:for-each select=\"//g/*\"><n><xsl:value-of "
    "select=\"count(preceding::a)\"/></n></xsl:for-each></out></xsl:template></xsl:stylesheet>";

constexpr const char* FollowingAxis =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:template match=\"/\"><out><xsl:for-each select=\"//g/*\"><n><xsl:value-of "
    "select=\"count(following::a)\"/></n></xsl:for-each></out></xsl:template></xsl:stylesheet>";

// The nearest preceding element of a name, and a test on the axis: both
// need one node of it.
constexpr const char* PrecedingFirst =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:template match=\"/\"><out><xsl:for-each select=\"//g/*\"><n><xsl:value-of "
    "select=\"name(preceding::a[1])\"/></n></xsl:for-each></out></xsl:template></xsl:stylesheet>";

constexpr const char* PrecedingTest =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:template match=\"/\"><out><xsl:for-each select=\"//g/*\"><n><xsl:if "
    "test=\"preceding::a\">y</xsl:if></n></xsl:for-each></out></xsl:template></xsl:stylesheet>";

constexpr const char* StringRoot =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:template match=\"/\"><out><xsl:for-each select=\"//p[position() &lt;= 40]\"><n><xsl:value-of "
    "select=\"string-length(string(/))\"/></n></xsl:for-each></out></xsl:template></xsl:stylesheet>";

struct TLoopResult
{
    double TransformMs = 0;
    long Elements = 0;
    long PeakKb = 0;
};

using TLoopRun = void (*)(const std::string& Style, const std::string& Text, int Runs, TLoopResult& R);

void RunLoopMoniteur(const std::string& Style, const std::string& Text, int Runs, TLoopResult& R)
{
    TxmlPtr<TxslTransformer> Sheet(new TxslTransformer(nullptr));
    LoadfromFile(*Sheet, Style, false);
    TxmlPtr<TxmlDocument> Source(new TxmlDocument(nullptr));
    LoadfromString(*Source, Text);
    for (int I = 0; I < Runs; ++I) {
        auto Start = std::chrono::steady_clock::now();
        TxmlPtr<TxmlDocument> Target(new TxmlDocument(nullptr));
        benchcount::Count(benchcount::CurrentCase(), "ours", [&] { Sheet->Transform(Source.get(), Target.get()); });
        R.TransformMs += Since(Start);
        R.Elements = CountElements(Target.get());
    }
}

void RunLoopLibxslt(const std::string& Style, const std::string& Text, int Runs, TLoopResult& R)
{
    xsltStylesheetPtr Sheet = xsltParseStylesheetFile(reinterpret_cast<const xmlChar*>(Style.c_str()));
    xmlDocPtr Source =
        xmlReadMemory(Text.data(), static_cast<int>(Text.size()), "loop.xml", nullptr, XML_PARSE_NONET);
    if (!Sheet || !Source)
        std::_Exit(2);
    for (int I = 0; I < Runs; ++I) {
        auto Start = std::chrono::steady_clock::now();
        xmlDocPtr Result = nullptr;
        benchcount::Count(benchcount::CurrentCase(), "libxslt",
                          [&] { Result = xsltApplyStylesheet(Sheet, Source, nullptr); });
        R.TransformMs += Since(Start);
        if (!Result)
            std::_Exit(2);
        R.Elements = CountElements(xmlDocGetRootElement(Result));
        xmlFreeDoc(Result);
    }
    xmlFreeDoc(Source);
    xsltFreeStylesheet(Sheet);
}

TLoopResult MeasureLoop(TLoopRun Run, const std::string& Style, std::string (*Document)(), int Runs, bool InChild)
{
    auto Once = [&] {
        if (InChild)
            StartBenchUnits();
        const std::string Text = Document();
        TLoopResult R;
        Run(Style, Text, Runs, R);
        R.TransformMs /= Runs;
        R.PeakKb = benchdocs::PeakKilobytes();
        return R;
    };
    return InChild ? benchdocs::InChildProcess<TLoopResult>(Once, "a loop transformation") : Once();
}

// The loop cases; answers false when the result's element counts differ.
bool RunLoops(int Runs, const std::string& OnlyPeer, const std::string& OnlySheet)
{
    const std::string Quadratic = QuadraticStylesheet();
    const TLoopCase Cases[] = {{"quadratic-grouping", &RowsDocument, Quadratic.c_str()},
                               {"number-any", &SectionsDocument, NumberAny},
                               {"number-single", &SectionsDocument, NumberSingle},
                               {"preceding-axis", &AxesDocument, PrecedingAxis},
                               {"following-axis", &AxesDocument, FollowingAxis},
                               {"preceding-first", &AxesDocument, PrecedingFirst},
                               {"preceding-test", &AxesDocument, PrecedingTest},
                               {"string-root", &TextDocument, StringRoot}};
    bool Same = true;
    for (const TLoopCase& Case : Cases) {
        if (!OnlySheet.empty() && OnlySheet != Case.Name)
            continue;
        const std::string Style = "/tmp/xslt_bench_" + std::to_string(getpid()) + "_" + Case.Name + ".xsl";
        std::ofstream(Style) << Case.Style;
        if (!OnlyPeer.empty()) {
            const TLoopResult R = MeasureLoop(OnlyPeer == "libxslt" ? &RunLoopLibxslt : &RunLoopMoniteur, Style,
                                              Case.Document, Runs, false);
            std::remove(Style.c_str());
            std::printf("%s stylesheet, %s alone, %d runs: transform %.1f ms, %ld elements\n", Case.Name,
                        OnlyPeer.c_str(), Runs, R.TransformMs, R.Elements);
            continue;
        }
        benchcount::CurrentCase() = std::string("xslt ") + Case.Name;
        const TLoopResult Own = MeasureLoop(&RunLoopMoniteur, Style, Case.Document, Runs, true);
        const TLoopResult Peer = MeasureLoop(&RunLoopLibxslt, Style, Case.Document, Runs, true);
        std::remove(Style.c_str());
        std::printf("%s stylesheet, %d runs per process\n", Case.Name, Runs);
        std::printf("  %-10s %12s %10s %10s\n", "peer", "transform ms", "peak MB", "elements");
        for (auto [Label, R] : {std::pair{"moniteur", Own}, std::pair{"libxslt", Peer}})
            std::printf("  %-10s %12.1f %10.1f %10ld\n", Label, R.TransformMs, static_cast<double>(R.PeakKb) / 1024.0,
                        R.Elements);
        std::printf("  ratio (this processor over libxslt): transform %.2f\n", Own.TransformMs / Peer.TransformMs);
        std::printf("result\txslt %s\t%.3f\t%.3f\tlibxslt\n", Case.Name, Own.TransformMs, Peer.TransformMs);
        std::printf("result\txslt %s peak\t%.1f\t%.1f\tlibxslt\tMB\n", Case.Name,
                    static_cast<double>(Own.PeakKb) / 1024.0, static_cast<double>(Peer.PeakKb) / 1024.0);
        if (Own.Elements != Peer.Elements) {
            std::printf("  ELEMENT COUNTS DIFFER\n");
            Same = false;
        }
    }
    return Same;
}

} // namespace

int main(int argc, char** argv)
{
    const std::size_t Megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20;
    const int Runs = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string OnlyPeer = argc > 3 ? argv[3] : "";
    const std::string OnlySheet = argc > 4 ? argv[4] : "";
    const std::size_t Bytes = Megabytes * 1024 * 1024;
    // Large buffers stay in the heap and are reused (as codec_bench does),
    // in both peers' processes: a text of megabytes built per evaluation
    // would otherwise be timed by the faults of pages the system takes
    // back and gives again, several times the copying on this host.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    if (!OnlyPeer.empty())
        StartBenchUnits();
    bool Same = true;
    struct TSheet
    {
        const char* Name;
        const char* Style;
        std::string (*Document)(std::size_t Bytes);
        const char* DocumentName;
    };
    const TSheet Sheets[] = {{"identity", Identity, &benchdocs::XMarkSite, "XMark-style document"},
                             {"identity-trace", Identity, &benchdocs::TraceReply, "trace reply"},
                             {"grouping", Grouping, &benchdocs::XMarkSite, "XMark-style document"}};
    for (const auto& [Name, Text, Document, DocumentName] : Sheets) {
        if (!OnlySheet.empty() && OnlySheet != Name)
            continue;
        const std::string Style = "/tmp/xslt_bench_" + std::to_string(getpid()) + "_" + Name + ".xsl";
        std::ofstream(Style) << Text;
        if (!OnlyPeer.empty()) {
            const TResult R =
                Measure(OnlyPeer == "libxslt" ? &RunLibxslt : &RunMoniteur, Style, Document, Bytes, Runs, false);
            std::remove(Style.c_str());
            std::printf("%s stylesheet, %s alone, %zu MB, %d runs: parse %.1f ms, transform %.1f ms, write %.1f ms, "
                        "source written by the XML core %.1f ms\n",
                        Name, OnlyPeer.c_str(), Megabytes, Runs, R.ParseMs, R.TransformMs, R.WriteMs,
                        R.SourceWriteMs);
            continue;
        }
        benchcount::CurrentCase() = std::string("xslt ") + Name + " transform and write";
        const TResult Own = Measure(&RunMoniteur, Style, Document, Bytes, Runs, /*InChild=*/true);
        const TResult Peer = Measure(&RunLibxslt, Style, Document, Bytes, Runs, /*InChild=*/true);
        std::remove(Style.c_str());
        std::printf("%s stylesheet, %s of %zu MB, %d runs per process\n", Name, DocumentName, Megabytes, Runs);
        std::printf("  %-10s %10s %12s %10s %10s %10s %10s\n", "peer", "parse ms", "transform ms", "write ms",
                    "total ms", "peak MB", "elements");
        for (auto [Label, R] : {std::pair{"moniteur", Own}, std::pair{"libxslt", Peer}})
            std::printf("  %-10s %10.1f %12.1f %10.1f %10.1f %10.1f %10ld\n", Label, R.ParseMs, R.TransformMs,
                        R.WriteMs, R.TotalMs, static_cast<double>(R.PeakKb) / 1024.0, R.Elements);
        std::printf("  ratios (this processor over libxslt): transform %.2f, total %.2f, peak memory %.2f\n",
                    Own.TransformMs / Peer.TransformMs, Own.TotalMs / Peer.TotalMs,
                    static_cast<double>(Own.PeakKb) / static_cast<double>(Peer.PeakKb));
        std::printf("  the XML core writing the source document: %.1f ms (result written in %.1f ms)\n",
                    Own.SourceWriteMs, Own.WriteMs);
        std::printf("result\txslt %s transform and write\t%.3f\t%.3f\tlibxslt\n", Name, Own.TransformMs + Own.WriteMs,
                    Peer.TransformMs + Peer.WriteMs);
        std::printf("result\txslt %s peak\t%.1f\t%.1f\tlibxslt\tMB\n", Name, static_cast<double>(Own.PeakKb) / 1024.0,
                    static_cast<double>(Peer.PeakKb) / 1024.0);
        if (Own.Elements != Peer.Elements) {
            std::printf("  ELEMENT COUNTS DIFFER\n");
            Same = false;
        }
    }
    Same = RunDeep(Runs, OnlyPeer, OnlySheet) && Same;
    Same = RunLoops(Runs, OnlyPeer, OnlySheet) && Same;
    if (OnlySheet.empty() || OnlySheet == "cycles")
        Same = ReportCycles(Megabytes, OnlyPeer) && Same;
    return Same ? 0 : 1;
}
